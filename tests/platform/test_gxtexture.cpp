// Texture formats, sampling, palettes and the decode cache of the graphics stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/os/oscache.h"
#include "tests/platform/gxscene.h"

namespace {

struct Texel {
  int x, y;
  u32 rgba;
};

struct FormatCase {
  const char* name;
  u32 format;
  int width, height;
  std::vector<std::pair<int, std::vector<u8>>> bytes;  // (offset, bytes) written over zeros
  std::vector<Texel> want;
  std::vector<u8> tlut;  // IA8 entries (alpha, intensity), big-endian
};

TEST(GXTextureFormats, KnownTilesDecodeToKnownColours) {
  const FormatCase cases[] = {
      {"I4",
       GX_TF_I4,
       8,
       8,
       {{0, {0x1F}}, {31, {0x80}}},
       {{0, 0, PackRgba(0x11, 0x11, 0x11, 0x11)},
        {1, 0, PackRgba(255, 255, 255, 255)},
        {6, 7, PackRgba(0x88, 0x88, 0x88, 0x88)},
        {7, 7, 0}},
       {}},
      {"I8",
       GX_TF_I8,
       8,
       8,
       {{9, {0x80}}, {32, {0x40}}},
       {{1, 1, PackRgba(0x80, 0x80, 0x80, 0x80)}, {0, 4, PackRgba(0x40, 0x40, 0x40, 0x40)}, {0, 0, 0}},
       {}},
      {"IA4",
       GX_TF_IA4,
       8,
       8,
       {{0, {0x3C}}, {39, {0xF0}}},
       {{0, 0, PackRgba(0xCC, 0xCC, 0xCC, 0x33)}, {7, 4, PackRgba(0, 0, 0, 255)}},
       {}},
      {"IA8",
       GX_TF_IA8,
       8,
       8,
       {{32, {0x40, 0x90}}, {2, {0xFF, 0x10}}},
       {{4, 0, PackRgba(0x90, 0x90, 0x90, 0x40)}, {1, 0, PackRgba(0x10, 0x10, 0x10, 255)}},
       {}},
      {"RGB565",
       GX_TF_RGB565,
       8,
       8,
       {{64, {0xF8, 0x00}}, {30, {0x07, 0xE0}}, {32, {0x00, 0x1F}}},
       {{0, 4, PackRgba(255, 0, 0)}, {3, 3, PackRgba(0, 255, 0)}, {4, 0, PackRgba(0, 0, 255)}},
       {}},
      {"RGB5A3",
       GX_TF_RGB5A3,
       8,
       8,
       {{0, {0x7F, 0x00}}, {2, {0x80, 0x1F}}, {4, {0x30, 0x48}}},
       {{0, 0, PackRgba(255, 0, 0, 255)}, {1, 0, PackRgba(0, 0, 255, 255)}, {2, 0, PackRgba(0, 0x44, 0x88, 0x6D)}},
       {}},
      {"RGBA8",
       GX_TF_RGBA8,
       8,
       8,
       {{0, {0x80, 0x11}}, {32, {0x22, 0x33}}, {64 + 10, {0x01, 0x02}}, {64 + 42, {0x03, 0x04}}},
       {{0, 0, PackRgba(0x11, 0x22, 0x33, 0x80)}, {5, 1, PackRgba(0x02, 0x03, 0x04, 0x01)}},
       {}},
      {"CMPR four colours",
       GX_TF_CMPR,
       8,
       8,
       {{0, {0xF8, 0x00, 0x00, 0x1F, 0x1B, 0, 0, 0xFF}}},
       {{0, 0, PackRgba(255, 0, 0)},
        {1, 0, PackRgba(0, 0, 255)},
        {2, 0, PackRgba(170, 0, 85)},
        {3, 0, PackRgba(85, 0, 170)},
        {0, 3, PackRgba(85, 0, 170)},
        {0, 1, PackRgba(255, 0, 0)}},
       {}},
      {"CMPR three colours and transparent",
       GX_TF_CMPR,
       8,
       8,
       {{24, {0x00, 0x1F, 0xF8, 0x00, 0xE4, 0, 0, 0}}},
       // The transparent entry keeps the average colour.
       {{4, 4, PackRgba(127, 0, 127, 0)},
        {5, 4, PackRgba(127, 0, 127)},
        {6, 4, PackRgba(255, 0, 0)},
        {7, 4, PackRgba(0, 0, 255)}},
       {}},
      {"C8 with an IA8 palette",
       GX_TF_C8,
       8,
       8,
       {{0, {5, 1}}, {32, {2}}},
       {{0, 0, PackRgba(0x20, 0x20, 0x20, 0x80)},
        {1, 0, PackRgba(0x77, 0x77, 0x77, 0xFF)},
        {0, 4, PackRgba(0, 0, 0, 0x33)},
        {2, 0, PackRgba(0x99, 0x99, 0x99, 0x11)}},
       {0x11, 0x99, 0xFF, 0x77, 0x33, 0x00, 0, 0, 0, 0, 0x80, 0x20}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image(GXGetTexBufferSize((u16)c.width, (u16)c.height, c.format, 0, 0), 0);
    for (const auto& b : c.bytes) std::memcpy(&image[b.first], b.second.data(), b.second.size());
    std::vector<u32> out(c.width * c.height);
    ASSERT_TRUE(GXStandIn_DecodeTexture(image.data(), c.width, c.height, c.format, out.data(),
                                        c.tlut.empty() ? nullptr : c.tlut.data(), GX_TL_IA8, (u32)c.tlut.size() / 2));
    for (const Texel& t : c.want) EXPECT_EQ(out[t.y * c.width + t.x], t.rgba) << "texel " << t.x << "," << t.y;
  }
}

// Overwrites an image in place (the texture object keeps pointing at it).
void Rewrite(std::vector<u8>* img, const std::vector<u8>& bytes) {
  std::memcpy(img->data(), bytes.data(), img->size());
}

const u32 kWhiteVtx = 0xFFFFFFFFu;

u32 Columns(int x, int) { return x == 0 ? PackRgba(255, 0, 0) : (x == 3 ? PackRgba(0, 0, 255) : PackRgba(0, 255, 0)); }

using GXTexturing = GXScene;

TEST_F(GXTexturing, ClampAndRepeatAtTheEdge) {
  // A 4 x 4 texture: red first column, blue last column, green between; the quad shows s from 0 to 2.
  std::vector<u8> img = MakeRGBA8(4, 4, Columns);
  struct Case {
    u32 wrap;
    u32 at[8];  // one sample per texel-wide step of 2 pixels
  } cases[] = {
      {GX_WRAP_CLAMP,
       {PackRgba(255, 0, 0), PackRgba(0, 255, 0), PackRgba(0, 255, 0), PackRgba(0, 0, 255), PackRgba(0, 0, 255),
        PackRgba(0, 0, 255), PackRgba(0, 0, 255), PackRgba(0, 0, 255)}},
      {GX_WRAP_REPEAT,
       {PackRgba(255, 0, 0), PackRgba(0, 255, 0), PackRgba(0, 255, 0), PackRgba(0, 0, 255), PackRgba(255, 0, 0),
        PackRgba(0, 255, 0), PackRgba(0, 255, 0), PackRgba(0, 0, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrap);
    SetUp();
    GXTexObj obj;
    GXInitTexObj(&obj, img.data(), 4, 4, GX_TF_RGBA8, c.wrap, c.wrap, 0);
    GXInitTexObjLOD(&obj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
    UseTexture(&obj, GX_TEV_REPLACE);
    Rect(0, 0, 16, 8, 0, PackRgba(255, 255, 255), 0, 0, 2, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Px(2 * i, 4), c.at[i]) << "step " << i;
  }
}

TEST_F(GXTexturing, PresetsCombineTextureAndVertexColour) {
  std::vector<u8> img = MakeRGBA8(4, 4, [](int, int) { return PackRgba(200, 100, 0, 128); });
  const u32 vc = PackRgba(128, 255, 64, 255);
  struct Case {
    u32 preset;
    u32 want;
  } cases[] = {
      {GX_TEV_MODULATE, PackRgba(100, 100, 0)},
      {GX_TEV_DECAL, PackRgba(164, 177, 32)},  // texture over the colour by texture alpha 128/255
      {GX_TEV_BLEND, PackRgba(228, 255, 64)},  // colour x (1 - texture) + texture
      {GX_TEV_REPLACE, PackRgba(200, 100, 0)},
      {GX_TEV_PASSCLR, PackRgba(128, 255, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    SetUp();
    GXTexObj obj;
    GXInitTexObj(&obj, img.data(), 4, 4, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
    UseTexture(&obj, c.preset);
    Rect(0, 0, 8, 8, 0, vc);
    EXPECT_TRUE(Near(Px(3, 3), c.want, 1)) << std::hex << Px(3, 3);
  }
}

TEST_F(GXTexturing, LinearFilteringBlendsNeighbours) {
  // 2 x 1 texture stretched over 64 pixels: black to white across the middle.
  std::vector<u8> img = MakeRGBA8(2, 1, [](int x, int) { return x ? PackRgba(255, 255, 255) : PackRgba(0, 0, 0); });
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), 2, 1, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  UseTexture(&obj, GX_TEV_REPLACE);
  Rect(0, 0, 64, 4, 0, PackRgba(255, 255, 255));
  EXPECT_EQ(Chan(Px(2, 1), 0), 0);  // clamped before the first texel centre
  EXPECT_NEAR(Chan(Px(31, 1), 0), 124, 2);
  EXPECT_NEAR(Chan(Px(32, 1), 0), 131, 2);
  EXPECT_EQ(Chan(Px(62, 1), 0), 255);
}

TEST_F(GXTexturing, LinearFilteringLooksTheSameInEveryRepeat) {
  // A repeated 4 x 4 texture magnified 16 times: strips showing the repeats at 0, 1, -2 and 5 (in
  // both directions) must match the first one pixel for pixel.
  std::vector<u8> img = MakeRGBA8(4, 4, [](int x, int y) { return PackRgba(x * 80, y * 80, 255 - x * 50 - y * 10); });
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), 4, 4, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  UseTexture(&obj, GX_TEV_REPLACE);
  const f32 repeats[] = {0, 1, -2, 5};
  for (int i = 0; i < 4; ++i)
    Rect(0, 64.0f * i, 64, 64.0f * (i + 1), 0, PackRgba(255, 255, 255), repeats[i], repeats[i], repeats[i] + 1,
         repeats[i] + 1);
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(repeats[i]);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) differing += Px(x, 64 * i + y) != Px(x, y);
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(GXTexturing, PerspectiveCorrectTextureCoordinates) {
  // A quad whose right edge is 4 times farther away: the texture's middle lies at 1/5 of the width.
  const f32 n = 1.0f, f = 100.0f;
  Mtx44 p = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -n / (f - n), -f * n / (f - n)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PROJ_PERSPECTIVE);
  std::vector<u8> img = MakeRGBA8(2, 1, [](int x, int) { return x ? PackRgba(0, 0, 255) : PackRgba(255, 0, 0); });
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), 2, 1, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
  UseTexture(&obj, GX_TEV_REPLACE);
  // Left edge at x = -1, z = -2 (screen x 160); right edge at x = 4, z = -8 (screen x 480).
  Draw(GX_PRIM_QUADS, {{-1, 0.5f, -2, kWhiteVtx, 0, 0},
                       {4, 2, -8, kWhiteVtx, 1, 0},
                       {4, -2, -8, kWhiteVtx, 1, 1},
                       {-1, -0.5f, -2, kWhiteVtx, 0, 1}});
  // s = 0.5 where the eye-space point is (1.5, z = -5): screen x = 320 + 320 x 1.5 / 5 = 416.
  EXPECT_EQ(Px(412, 240), PackRgba(255, 0, 0));
  EXPECT_EQ(Px(420, 240), PackRgba(0, 0, 255));
}

TEST_F(GXTexturing, BaselineAndAvx2PixelLoopsDrawTheSame) {
  // Overlapping triangles of every size with varying colour, depth and texture coordinates, under
  // each texture and pixel setting: both builds of the pixel loops give the same frame. The AVX2
  // build has loops of its own for the common opaque state (the first cases and the last) and for
  // the opaque state with an alpha test that passes from some alpha up (with and without fog,
  // depth written before or after the test), which the baseline build draws with its general ones.
  // On a processor without AVX2 both runs take the baseline loops.
  std::vector<u8> img =
      MakeRGBA8(12, 8, [](int x, int y) { return PackRgba(x * 21, y * 31, (x ^ y) * 17, 40 + x * 17); });
  struct Case {
    const char* name;
    u32 wrap, filter, preset;
    bool perspective;
    u32 blend, zFunc;
    u32 alphaRef;  // alpha compare "greater than" this; 0: no alpha compare
    bool fog = false, lateDepth = false;
  } cases[] = {
      {"repeat linear modulate", GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_MODULATE, false, GX_BM_NONE, GX_CMP_LESS, 0},
      {"perspective clamp", GX_WRAP_CLAMP, GX_FILTER_LINEAR, GX_TEV_MODULATE, true, GX_BM_NONE, GX_CMP_LEQUAL, 0},
      {"mirror nearest decal", GX_WRAP_MIRROR, GX_FILTER_NEAR, GX_TEV_DECAL, true, GX_BM_NONE, GX_CMP_GREATER, 0},
      {"blend preset, alpha blending", GX_WRAP_REPEAT, GX_FILTER_NEAR, GX_TEV_BLEND, false, GX_BM_BLEND, GX_CMP_ALWAYS,
       0},
      {"replace, alpha test, subtract", GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_REPLACE, true, GX_BM_SUBTRACT,
       GX_CMP_LESS, 100},
      {"untextured, logic op", GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_PASSCLR, false, GX_BM_LOGIC, GX_CMP_NEQUAL, 0},
      {"untextured opaque", GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_PASSCLR, true, GX_BM_NONE, GX_CMP_LESS, 0},
      {"alpha-tested opaque, fog", GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_MODULATE, true, GX_BM_NONE, GX_CMP_LEQUAL,
       127, true},
      {"alpha-tested opaque, depth after the test", GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_MODULATE, true, GX_BM_NONE,
       GX_CMP_LESS, 127, true, true},
      {"alpha-tested opaque, nearest, clamp, no fog", GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_REPLACE, false, GX_BM_NONE,
       GX_CMP_LESS, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u32> frames[2];
    for (int baseline = 0; baseline < 2; ++baseline) {
      SetUp();
      textured_ = false;
      GXStandIn_SetBaselinePixelLoops(baseline != 0);
      if (c.perspective) {
        Mtx44 p = {{1, 0, 0, 0}, {0, 1.3f, 0, 0}, {0, 0, -1.0f / 99, -100.0f / 99}, {0, 0, -1, 0}};
        GXSetProjection(p, GX_PROJ_PERSPECTIVE);
      }
      GXTexObj obj;
      GXInitTexObj(&obj, img.data(), 12, 8, GX_TF_RGBA8, c.wrap, c.wrap, 0);
      GXInitTexObjLOD(&obj, c.filter, c.filter, 0, 0, 0, 0, 0, 0);
      if (c.preset != GX_TEV_PASSCLR) UseTexture(&obj, c.preset);
      GXSetZMode(1, c.zFunc, 1);
      GXSetBlendMode(c.blend, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 6);
      GXSetAlphaCompare(c.alphaRef ? GX_CMP_GREATER : GX_CMP_ALWAYS, (u8)c.alphaRef, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      GXSetZCompLoc(c.lateDepth ? 0 : 1);
      GXSetFog(c.fog ? 2 : 0, 2.0f, 15.0f, 1, 100, GXColor{150, 160, 170, 255});
      RandomTriangles(12345, c.perspective, 60);
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          frames[baseline].push_back(Px(x, y));
          frames[baseline].push_back(GXStandIn_PeekZ(x, y));
        }
    }
    GXStandIn_SetBaselinePixelLoops(false);
    size_t differing = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) differing += frames[0][i] != frames[1][i];
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(GXStandIn_TriangleCount(), 30u);
  }
}

TEST_F(GXTexturing, PaletteTexturesThroughTheTlut) {
  // 8 x 4 C8 texture, every index 1; palette entry 1 = intensity 0x60, alpha 0xFF.
  alignas(32) u8 indices[32];
  std::memset(indices, 1, sizeof indices);
  alignas(32) u8 palette[512] = {};
  palette[2] = 0xFF, palette[3] = 0x60;
  GXTlutObj tlut;
  GXInitTlutObj(&tlut, palette, GX_TL_IA8, 256);
  GXLoadTlut(&tlut, 2);
  GXTexObj obj;
  GXInitTexObjCI(&obj, indices, 8, 4, GX_TF_C8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0, 2);
  UseTexture(&obj, GX_TEV_REPLACE);
  Rect(0, 0, 8, 8, 0, PackRgba(255, 255, 255));
  EXPECT_EQ(Px(4, 4), PackRgba(0x60, 0x60, 0x60));
  // A new palette is seen at the next draw.
  palette[3] = 0x30;
  GXLoadTlut(&tlut, 2);
  Rect(0, 0, 8, 8, 0, PackRgba(255, 255, 255));
  EXPECT_EQ(Px(4, 4), PackRgba(0x30, 0x30, 0x30));
}

TEST_F(GXTexturing, ChangedImagesAreDecodedAgain) {
  std::vector<u8> img = MakeRGBA8(4, 4, [](int, int) { return PackRgba(255, 0, 0); });
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), 4, 4, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  UseTexture(&obj, GX_TEV_REPLACE);
  Rect(0, 0, 8, 8, 0, PackRgba(255, 255, 255));
  EXPECT_EQ(Px(1, 1), PackRgba(255, 0, 0));

  // Rewritten in place: seen after GXInvalidateTexAll.
  Rewrite(&img, MakeRGBA8(4, 4, [](int, int) { return PackRgba(0, 255, 0); }));
  GXInvalidateTexAll();
  Rect(0, 0, 8, 8, 0, PackRgba(255, 255, 255));
  EXPECT_EQ(Px(1, 1), PackRgba(0, 255, 0));

  // Rewritten by a texture copy: seen at once.
  GXStandIn_PokeColor(100, 100, PackRgba(0, 0, 255));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) GXStandIn_PokeColor(100 + x, 100 + y, PackRgba(0, 0, 255));
  GXSetTexCopySrc(100, 100, 4, 4);
  GXSetTexCopyDst(4, 4, GX_TF_RGBA8, 0);
  GXCopyTex(img.data(), 0);
  Rect(0, 0, 8, 8, 0, PackRgba(255, 255, 255));
  EXPECT_EQ(Px(1, 1), PackRgba(0, 0, 255));

  // Rewritten by the processor and stored from the data cache: seen from the next frame on.
  Rewrite(&img, MakeRGBA8(4, 4, [](int, int) { return PackRgba(255, 255, 0); }));
  DCFlushRange(img.data(), (u32)img.size());
  std::vector<u8> xfb(640 * 480 * 2);
  GXCopyDisp(xfb.data(), 0);
  Rect(0, 0, 8, 8, 0, PackRgba(255, 255, 255));
  EXPECT_EQ(Px(1, 1), PackRgba(255, 255, 0));
}

// Writes one texel of an RGBA8 image of the given width in place; returns its 4 x 4 tile (64 bytes).
u8* WriteTexel(std::vector<u8>* img, int width, int x, int y, u32 rgba) {
  u8* tile = &(*img)[(size_t)((y / 4) * (width / 4) + x / 4) * 64];
  const int i = (y % 4) * 4 + x % 4;
  tile[2 * i] = (u8)(rgba >> 24), tile[2 * i + 1] = (u8)rgba;
  tile[32 + 2 * i] = (u8)(rgba >> 8), tile[32 + 2 * i + 1] = (u8)(rgba >> 16);
  return tile;
}

TEST_F(GXTexturing, ImagesAreDecodedOnceAndStoredWritesShowNextFrame) {
  // A 1024 x 1024 texture, a 256 x 256 window of it drawn texel for texel. Frames drawn again
  // decode nothing and, without the check, read none of the image. A texel written in place and
  // stored from the data cache (its tile only) shows from the next frame on, wherever it lies in
  // the image; written without a store it is drawn as it was, and the check reports it once.
  constexpr int kSize = 1024;
  const auto plain = [](int x, int y) { return PackRgba(x & 255, y & 255, 100); };
  std::vector<u8> img = MakeRGBA8(kSize, kSize, plain);
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), kSize, kSize, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
  UseTexture(&obj, GX_TEV_REPLACE);
  std::vector<u8> xfb(640 * 480 * 2);
  // The window whose top-left texel is (ox, oy).
  const auto frame = [&](int ox, int oy) {
    const f32 k = 1.0f / kSize;
    Rect(0, 0, 256, 256, 0, PackRgba(255, 255, 255), ox * k, oy * k, (ox + 256) * k, (oy + 256) * k);
    GXCopyDisp(xfb.data(), 0);
  };
  GXStandIn_SetTextureStoreCheck(false);
  const u64 before = GXStandIn_TextureDecodeCount();
  for (int i = 0; i < 5; ++i) frame(0, 0);
  EXPECT_EQ(GXStandIn_TextureDecodeCount() - before, 1u);
  EXPECT_EQ(GXStandIn_TextureBytesHashed(), 0u);
  EXPECT_EQ(Px(128, 128), PackRgba(128, 128, 100));

  struct Change {
    int x, y;
    u32 rgba;
  } changes[] = {{128, 128, PackRgba(1, 2, 3)}, {77, 201, PackRgba(250, 0, 9)}, {1023, 1023, PackRgba(7, 7, 7)},
                 {600, 515, PackRgba(0, 90, 200)}};
  for (const Change& c : changes) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const int ox = c.x & ~255, oy = c.y & ~255;
    frame(ox, oy);
    const u64 was = GXStandIn_TextureDecodeCount();
    DCFlushRange(WriteTexel(&img, kSize, c.x, c.y, c.rgba), 64);
    frame(ox, oy);
    EXPECT_EQ(Px(c.x - ox, c.y - oy), c.rgba);
    if (c.x - ox < 255) {
      EXPECT_EQ(Px(c.x - ox + 1, c.y - oy), plain(c.x + 1, c.y));
    }
    frame(ox, oy);
    EXPECT_EQ(GXStandIn_TextureDecodeCount() - was, 1u);
    DCStoreRange(WriteTexel(&img, kSize, c.x, c.y, plain(c.x, c.y)), 64);
  }
  EXPECT_EQ(GXStandIn_TextureBytesHashed(), 0u);

  GXStandIn_SetTextureStoreCheck(true);
  frame(0, 0);
  const u64 hashed = GXStandIn_TextureBytesHashed();
  EXPECT_EQ(hashed, img.size());
  WriteTexel(&img, kSize, 10, 20, PackRgba(255, 0, 255));
  frame(0, 0);
  frame(0, 0);
  EXPECT_EQ(Px(10, 20), plain(10, 20));
  EXPECT_EQ(GXStandIn_UnstoredTextureChanges(), 1u);
  EXPECT_EQ(GXStandIn_TextureBytesHashed() - hashed, 2 * img.size());
  DCStoreRange(img.data() + img.size() / 2, 64);  // another tile: the image is decoded again
  frame(0, 0);
  EXPECT_EQ(Px(10, 20), PackRgba(255, 0, 255));
  EXPECT_EQ(GXStandIn_UnstoredTextureChanges(), 1u);
}

}  // namespace
