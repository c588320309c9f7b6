// Texture objects, names and units: the name table, image attachment, frame copies, level-texture
// upload, the per-draw flush and the pixels that the combiner programs give.
#include <algorithm>
#include <cstring>

#include "core/qorncrc32.h"
#include "core/qornhash.h"
#include "tests/render/glfixture.h"
#include "tools/texwriter.h"

namespace {

// Checks the texture half of the GL layer from three sides: the object table and unit state read
// directly, the GX calls recorded as text, and the colours that end up in the frame. A test sets
// up textures by name, then compares recorded calls or draws one quad and reads pixels back. The
// helpers here build level textures from source text, draw that quad and sample it at texel
// centres. GL calls act on the active unit and the bound object, so the order of activating,
// binding and setting parameters matters throughout.
class GLTexture : public GLFixture {
 protected:
  static int Count(const CallList& calls, const std::string& text) {
    return (int)std::count(calls.begin(), calls.end(), text);
  }
  static int CountPrefix(const CallList& calls, const std::string& prefix) {
    // A search from position 0 backwards can match only at index 0, which makes this a starts-with
    // test.
    return (int)std::count_if(calls.begin(), calls.end(),
                              [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
  static TextureStage_t& Unit(u32 u) { return __gl.texturing.stages[u]; }

  // A level texture built from a source text, kept 32-byte aligned.
  struct Record {
    // The builder's output has no promised alignment, so it is copied to storage, and rom points
    // into that copy. Texture objects keep pointers into storage as well, so a record must stay
    // alive and in place while its texture is in use; that is why Build returns it by unique_ptr.
    std::vector<u8> bytes;
    alignas(32) u8 storage[8 * 1024];
    TexRom* rom;
  };
  static std::unique_ptr<Record> Build(const std::string& source) {
    texw::Source src;
    std::string error;
    auto r = std::make_unique<Record>();
    // These are EXPECT and not ASSERT because an ASSERT can't return from a function that returns
    // a value. A bad source is reported and the build goes on.
    EXPECT_TRUE(texw::ParseSource(source, &src, &error)) << error;
    EXPECT_TRUE(texw::Build(src, &r->bytes, &error)) << error;
    EXPECT_LE(r->bytes.size(), sizeof r->storage);
    // The copy is cut to the size of storage, so an oversized texture fails the check above
    // without writing past the array.
    std::memcpy(r->storage, r->bytes.data(), std::min(r->bytes.size(), sizeof r->storage));
    r->rom = reinterpret_cast<TexRom*>(r->storage);
    return r;
  }

  // A 64 x 64 quad at the top left of the frame, texture coordinates 0..1 from the top left.
  static void DrawQuad() {
    GL_PushOrtho();
    _glMatrix_UpdateProjection();
    _glMatrix_UpdateModelViewMtx();
    _glMatrix_UpdateTextureMatrix();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
    GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
    GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
    _glTexStageMgr_ApplyVertexColor(__gl.texturing.activeUnit);
    // The flush has to come before GXBegin, since GX state may not change between GXBegin and
    // GXEnd.
    _glTexStageMgr_Flush();
    // Each row is x, y, s, t. The projection counts y upwards, so the top edge at y = 480 carries
    // t = 0. Stretching 8 texels over 64 pixels gives each texel a block of 8 x 8 pixels.
    const f32 corners[4][4] = {{0, 480, 0, 0}, {64, 480, 1, 0}, {64, 416, 1, 1}, {0, 416, 0, 1}};
    GXBegin(GX_PRIM_QUADS, 0, 4);
    for (const auto& c : corners) {
      GXPosition3f32(c[0], c[1], 0);
      GXColor4u8(255, 255, 255, 255);
      GXTexCoord2f32(c[2], c[3]);
    }
    GXEnd();
    GL_PopOrtho();
  }
  // The drawn colour of texel (x, y) of an 8 x 8 texture drawn by DrawQuad.
  static u32 Drawn(int x, int y) { return GXStandIn_PeekColor(8 * x + 4, 8 * y + 4) & 0xFFFFFF; }
};

TEST_F(GLTexture, GeneratedNamesAreTheCrcOfTheCounterNibbles) {
  u32 names[2];
  // The counter stands at 5 after start-up, so these two names come from 5 and 6.
  glGenTextures(2, names);
  EXPECT_EQ(names[0], CrcExact("00050000"));
  EXPECT_EQ(names[1], CrcExact("00060000"));
  __gl.texturing.nameCounter = 0x12;
  glGenTextures(1, names);
  EXPECT_EQ(names[0], CrcExact("00020001"));
  // With nibbles numbered from the lowest as 0, the text takes them in the order 6, 4, 2, 0, 7, 5,
  // 3, 1, each added to '0'. Here that is 2, 4, B, D, 1, 3, A, C, and since B is 11 it becomes
  // ';', giving "24;=13:<". Nibbles above 9 don't turn into letters.
  __gl.texturing.nameCounter = 0x1234ABCD;
  glGenTextures(1, names);
  EXPECT_EQ(names[0], CrcExact("24;=13:<"));
  EXPECT_EQ(__gl.texturing.nameCounter, 0x1234ABCEu);
}

TEST_F(GLTexture, StartUpMakesObjectsZeroToTwoAndBindingMakesTheRest) {
  // 0, 1 and 2, with the shadow map's 3 and 4.
  EXPECT_EQ(HashTab_NumEntries(__gl.texturing.names), 5u);
  TextureObject_t* def = _glTextureManager_GetTexObject_Default();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->format, GX_TF_I8);
  // The frame-copy set-up after the state start-up binds objects 1 and 2, the last on unit 0.
  EXPECT_EQ(Unit(0).texture, _glTextureManager_Find(2));
  // Looking a name up doesn't create it; binding it below does.
  EXPECT_EQ(_glTextureManager_Find(7), nullptr);

  glBindTexture(kGLTexture2D, 7);
  TextureObject_t* seven = _glTextureManager_Find(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->name, 7u);
  // A new object starts with the default's image and size, so it can be drawn before any upload.
  EXPECT_EQ(seven->image, g_vDefaultTexObj_I8.image);
  EXPECT_EQ(seven->width, 8);
  EXPECT_EQ(__gl.texturing.bound, seven);
  EXPECT_EQ(Unit(0).texture, seven);
  // Binding a known name again reuses its object: the count is the five from start-up plus one.
  glBindTexture(kGLTexture2D, 7);
  EXPECT_EQ(HashTab_NumEntries(__gl.texturing.names), 6u);

  // A second start-up on the same heaps starts the table afresh.
  OpenGL_Reset();
  EXPECT_EQ(HashTab_NumEntries(__gl.texturing.names), 5u);
  EXPECT_EQ(__gl.texturing.nameCounter, 5u);
}

TEST_F(GLTexture, BindingAnUnknownNameDrawsTheDefaultPattern) {
  glBindTexture(kGLTexture2D, 7);
  glEnable(kGLTexture2D);
  DrawQuad();
  u32 want[64];
  // The expected colours are decoded straight from the default image, so the test holds whatever
  // the pattern is.
  ASSERT_TRUE(GXStandIn_DecodeTexture(g_vDefaultTexObj_I8.image, 8, 8, GX_TF_I8, want));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Drawn(x, y), want[y * 8 + x] & 0xFFFFFF) << x << ", " << y;
  EXPECT_NE(Drawn(4, 0), Drawn(0, 0));  // a pattern, not a flat colour
}

TEST_F(GLTexture, DeletingPutsEveryUnitThatUsedTheObjectOnTheDefault) {
  glBindTexture(kGLTexture2D, 7);
  glActiveTexture(2);
  glBindTexture(kGLTexture2D, 7);
  glActiveTexture(1);
  glBindTexture(kGLTexture2D, 9);
  // Name 0 must survive and an unknown name must be skipped without stopping the loop, so 7 comes
  // last to show that it is still reached.
  const u32 names[] = {0, 12345, 7};
  glDeleteTextures(3, names);
  TextureObject_t* def = _glTextureManager_GetTexObject_Default();
  EXPECT_EQ(Unit(0).texture, def);
  EXPECT_EQ(Unit(2).texture, def);
  EXPECT_EQ(Unit(1).texture, _glTextureManager_Find(9));
  // The bound object becomes the default even though the last bind was 9, which stays on unit 1.
  EXPECT_EQ(__gl.texturing.bound, def);
  EXPECT_EQ(_glTextureManager_Find(7), nullptr);
  EXPECT_NE(_glTextureManager_Find(0), nullptr);
  // The bound object itself deleted, with no unit on it.
  glBindTexture(kGLTexture2D, 11);
  // With unit 1 moved off object 11 by hand, only the bound pointer still refers to it, so
  // deletion has to reset that pointer on its own account and not just through the units.
  Unit(1).texture = def;
  const u32 eleven = 11;
  glDeleteTextures(1, &eleven);
  EXPECT_EQ(__gl.texturing.bound, def);
}

TEST_F(GLTexture, ANameThatCannotBeAllocatedDrawsTheDefaultAndTakesNoImage) {
  std::vector<void*> taken;
  // Taking blocks from 1 MiB down to 8 bytes, each size until it fails, leaves no gap in which a
  // texture object could fit.
  for (u32 size = 1 << 20; size >= 8; size /= 2)
    while (void* p = Heap_Alloc(__gl.heap1, size)) taken.push_back(p);
  auto rec = Build("size 8 8\nformat rgba8\nfill 102030ff\n");
  GL_AddTexRom(rec->rom, 77);
  EXPECT_TRUE(mCapture->Contains("no room in the heap \"WiiGL1\" for texture 0000004d"));
  TextureObject_t* def = _glTextureManager_GetTexObject_Default();
  // The unit gets the default so that drawing still works, while bound is null so that later
  // uploads can't change the shared default object.
  EXPECT_EQ(Unit(0).texture, def);
  EXPECT_EQ(__gl.texturing.bound, nullptr);
  EXPECT_EQ(def->image, g_vDefaultTexObj_I8.image);
  // With nothing bound, both calls must leave the default alone; its format is checked afterwards.
  glTexImage2D(40, 0, 0, 8, 8, 0, 6, 1, rec->storage);
  glCopyTexImage2D(40, 0, 6, 0, 0, 8, 8, 0);
  EXPECT_EQ(def->format, GX_TF_I8);
  for (void* p : taken) Heap_Free(p);
}

TEST_F(GLTexture, ImagesParametersAndTheirEdgeCases) {
  alignas(32) static u8 data[64 * 64 + 1024];
  glBindTexture(kGLTexture2D, 20);
  TextureObject_t* obj = __gl.texturing.bound;
  glTexImage2D(40, 0, 4, 16, 8, 0, 4, 8, data);
  EXPECT_EQ(obj->format, GX_TF_RGB5A3);
  EXPECT_EQ(obj->width, 16);
  EXPECT_EQ(obj->image, data);
  EXPECT_EQ(obj->mipmap, 0);
  // Type 3 uses the palette that the object already has. This object has none yet, so palette
  // stays null and a message is logged.
  glTexImage2D(40, 2, 4, 16, 8, 0, 9, 3, data);
  EXPECT_EQ(obj->palette, nullptr);
  EXPECT_NE(mCapture->Text().find("has no palette"), std::string::npos);
  // Type 1 takes the palette from directly behind the texels: 16 x 8 at one byte each puts it at
  // data + 128.
  glTexImage2D(40, 0, 4, 16, 8, 0, 9, 1, data);
  EXPECT_EQ(obj->palette, data + 128);
  // The texels move to data + 64 but the palette stays where the type 1 upload put it.
  glTexImage2D(40, 0, 4, 16, 8, 0, 9, 3, data + 64);
  EXPECT_EQ(obj->palette, data + 128);
  glCompressedTexImage2D(40, 1, 14, 32, 32, 0, 512, data);
  EXPECT_EQ(obj->format, GX_TF_CMPR);
  EXPECT_EQ(obj->mipmap, 1);

  glTexParameteri(40, 43, 1);
  glTexParameteri(40, 44, 1);
  glTexParameteri(40, 45, 0);
  glTexParameteri(40, 46, 2);
  // 47 is not a known parameter and must leave the four fields set above as they are.
  glTexParameteri(40, 47, 9);
  EXPECT_EQ(obj->magFilter, 1u);
  EXPECT_EQ(obj->minFilter, 1u);
  EXPECT_EQ(obj->wrapS, 0u);
  EXPECT_EQ(obj->wrapT, 2u);
  // Mode 1 leaves wrapping alone, while mode 2 below sets both directions to 0.
  glTexGeni(0, 0, 1);
  EXPECT_EQ(obj->wrapT, 2u);
  glTexGeni(0, 0, 2);
  EXPECT_EQ(obj->wrapS, 0u);
  EXPECT_EQ(obj->wrapT, 0u);

  EXPECT_EQ(glPixelFormat(0x10800000), GX_TF_I8);
  EXPECT_EQ(glPixelFormat(0x21000000), GX_TF_IA8);
  EXPECT_EQ(glPixelFormat(0x30800000), GX_TF_C8);
  EXPECT_EQ(glPixelFormat(0x52048888), GX_TF_RGBA8);
  EXPECT_EQ(glPixelFormat(0x80528004), GX_TF_RGBA8);
  EXPECT_EQ(glPixelFormat(0x41044444), GX_TF_RGB565);
  EXPECT_EQ(glPixelFormat(0x60434000), GX_TF_RGB565);
}

TEST_F(GLTexture, FrameCopiesClipTheSourceAndLoadTheActiveUnit) {
  glBindTexture(kGLTexture2D, 1);
  TextureObject_t* obj = __gl.texturing.bound;
  obj->image = __gl.effect.copyBuffer[0];
  // Calls() hands over the recorded calls and empties the record, so this drops those made by the
  // bind.
  Calls();
  glCopyTexImage2D(40, 0, 6, 0, 0, 640, 480, 1);
  const CallList calls = Calls();
  char copy[64];
  std::snprintf(copy, sizeof copy, "GXCopyTex(%p, 1)", obj->image);
  const CallList want = {"GXSetTexCopySrc(0, 0, 640, 480)", "GXSetTexCopyDst(640, 480, 6, 0)", copy,
                         "GXPixModeSync( )"};
  auto at = std::find(calls.begin(), calls.end(), want[0]);
  ASSERT_NE(at, calls.end());
  // Makes sure four calls remain before at + 4 is formed. Comparing the run as a whole checks that
  // the calls come in this order with nothing in between.
  ASSERT_GE(calls.end() - at, 4);
  EXPECT_EQ(CallList(at, at + 4), want);
  EXPECT_EQ(CountPrefix(calls, "GXSetCopyFilter"), 2);
  EXPECT_EQ(CountPrefix(calls, "GXLoadTexObj"), 1);
  EXPECT_EQ(obj->format, GX_TF_RGBA8);

  // None of these three sources touches the 640 x 480 frame: one starts beyond it, one ends at x =
  // -36 and one starts exactly on the right edge. No GX call may result.
  glCopyTexImage2D(40, 0, 6, 700, 0, 64, 64, 0);
  glCopyTexImage2D(40, 0, 6, -100, 0, 64, 64, 0);
  glCopyTexImage2D(40, 0, 6, 640, 0, 64, 64, 0);
  EXPECT_EQ(Calls(), CallList{});

  // Partly outside: the origin is clipped, the size kept; y is turned top-down.
  glCopyTexImage2D(40, 0, 4, -16, 10, 64, 32, 0);
  // x goes from -16 to 0, and the top row is 480 - 10 - 32 = 438.
  EXPECT_EQ(Count(Calls(), "GXSetTexCopySrc(0, 438, 64, 32)"), 1);
}

TEST_F(GLTexture, LevelTexturesTakeFlagsFormatsAndTheirPalette) {
  auto rgba = Build("size 8 8\nformat rgba8\nflags 0x108\nfill 102030ff\n");
  GL_AddTexRom(rgba->rom, 0xABCD);
  TextureObject_t* obj = _glTextureManager_Find(0xABCD);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->wrapS, 1u);
  EXPECT_EQ(obj->wrapT, 0u);
  EXPECT_EQ(obj->magFilter, 1u);
  EXPECT_EQ(obj->minFilter, 1u);
  EXPECT_EQ(obj->format, GX_TF_RGBA8);
  // The texels are used in place behind the header, not copied, so the ROM has to outlive the
  // object.
  EXPECT_EQ(obj->image, rgba->storage + sizeof(TexRom));

  auto cmpr = Build("size 8 8\nformat cmpr\nfill 102030ff\n");
  GL_AddTexRom(cmpr->rom, 0xABCD);
  EXPECT_EQ(obj->format, GX_TF_CMPR);
  // Uploading to the same name reuses the object but sets its filters afresh: without the flags,
  // minFilter falls back from 1 to 0.
  EXPECT_EQ(obj->minFilter, 0u);
  auto a5 = Build("size 8 8\nformat rgb5a3\nfill 10203080\n");
  GL_AddTexRom(a5->rom, 0xABCD);
  EXPECT_EQ(obj->format, GX_TF_RGB5A3);

  auto pal = Build("size 8 8\nformat c8\npalette-offset 96\nfill 11223344\nrect 0 0 1 1 55667788\n");
  GL_AddTexRom(pal->rom, 0xABCD);
  EXPECT_EQ(obj->format, GX_TF_C8);
  // The 8 x 8 indices take 64 bytes, and the source asks for a palette offset of 96 after them.
  EXPECT_EQ(obj->palette, pal->storage + sizeof(TexRom) + 64 + 96);
  // The one-texel rect makes 55667788 the first colour met, ahead of the fill. The first bank
  // holds its red and green bytes.
  const u8* bank0 = static_cast<u8*>(obj->palette);
  EXPECT_EQ(bank0[0], 0x66);  // first colour used: green, red
  EXPECT_EQ(bank0[1], 0x55);

  GL_RemoveTex(pal->rom, 0xABCD);
  EXPECT_EQ(_glTextureManager_Find(0xABCD), nullptr);
}

TEST_F(GLTexture, EnvModeSixteenResendsTheStateWhenLeft) {
  glTexEnvi(0, 0, 16);
  // Drops the calls made on entering mode 16, so the repeat below is seen to send nothing.
  Calls();
  glTexEnvi(0, 0, 16);
  EXPECT_EQ(Calls(), CallList{});
  glTexEnvi(0, 0, 0);
  const CallList calls = Calls();
  EXPECT_EQ(CountPrefix(calls, "GXSetZMode"), 1);
  EXPECT_EQ(CountPrefix(calls, "GXSetNumIndStages"), 1);
  EXPECT_EQ(Unit(0).combineMode, 0u);
  // A change between modes other than 16 doesn't resend the depth state.
  glTexEnvi(0, 0, 1);
  glTexEnvi(0, 0, 0);
  EXPECT_EQ(CountPrefix(Calls(), "GXSetZMode"), 0);
}

TEST_F(GLTexture, StartUpKonstColoursAndSelections) {
  wiiglInit();
  const CallList calls = Calls();
  EXPECT_EQ(Count(calls, "GXSetTevKColor(0, (255, 255, 0, 0))"), 1);
  EXPECT_EQ(Count(calls, "GXSetTevKColor(1, (0, 0, 255, 255))"), 1);
  EXPECT_EQ(Count(calls, "GXSetTevKColorSel(4, 12)"), 1);
  EXPECT_EQ(Count(calls, "GXSetTevKAlphaSel(5, 29)"), 1);
  EXPECT_EQ(Count(calls, "GXSetTevKColorSel(11, 0)"), 1);
  EXPECT_EQ(Count(calls, "GXSetTevColor(1, (0, 0, 0, 0))"), 1);
}

TEST_F(GLTexture, PerDrawFlushCountsStagesAndCoordinatesPerUnit) {
  // Holds 64 one-byte texels, then 1024 bytes of palette for the C8 cases, whose type 1 upload
  // looks for it there.
  alignas(32) static u8 image[64 + 1024];
  struct Case {
    const char* what;
    u32 format;
    u32 mode;
    bool unit1, unit2;
    u8 shadowFlags;
    const char* stages;
    const char* gens;
  };
  const Case cases[] = {
      {"ordinary modulate", GX_TF_I8, 0, false, false, 0, "GXSetNumTevStages(1)", "GXSetNumTexGens(1)"},
      {"palettised modulate", GX_TF_C8, 0, false, false, 0, "GXSetNumTevStages(4)", "GXSetNumTexGens(1)"},
      {"palettised blend", GX_TF_C8, 2, false, false, 0, "GXSetNumTevStages(0)", "GXSetNumTexGens(1)"},
      {"palettised replace", GX_TF_C8, 3, false, false, 0, "GXSetNumTevStages(2)", "GXSetNumTexGens(1)"},
      {"unit 2 without unit 1", GX_TF_I8, 0, false, true, 0, "GXSetNumTevStages(1)", "GXSetNumTexGens(1)"},
      {"units 1 and 2", GX_TF_I8, 0, true, true, 0, "GXSetNumTevStages(3)", "GXSetNumTexGens(3)"},
      {"shadow projection", GX_TF_I8, 0, false, false, 16, "GXSetNumTevStages(3)", "GXSetNumTexGens(2)"},
      {"shadow capture", GX_TF_I8, 0, false, false, 8, "GXSetNumTevStages(1)", "GXSetNumTexGens(0)"},
      {"movie", GX_TF_I8, 16, false, false, 0, "GXSetNumTevStages(4)", "GXSetNumTexGens(2)"},
  };
  for (const Case& c : cases) {
    // Starting up again for each case keeps units, modes and shadow flags of the last one from
    // leaking in.
    wiiglInit();
    for (u32 u = 0; u < 3; ++u) {
      if ((u == 1 && !c.unit1) || (u == 2 && !c.unit2)) continue;
      glActiveTexture(u);
      glBindTexture(kGLTexture2D, 100 + u);
      glTexImage2D(40, 0, 0, 8, 8, 0, u == 0 ? c.format : GX_TF_I8, 1, image);
      glEnable(kGLTexture2D);
    }
    // The mode goes to the active unit, so unit 0 has to be chosen again after the loop.
    glActiveTexture(0);
    glTexEnvi(0, 0, (int)c.mode);
    Unit(0).flags |= c.shadowFlags;
    // Drops the set-up calls, leaving only what the flush itself sends to be counted.
    Calls();
    _glTexStageMgr_Flush();
    const CallList calls = Calls();
    EXPECT_EQ(Count(calls, c.stages), 1) << c.what;
    EXPECT_EQ(Count(calls, c.gens), 1) << c.what;
    // Without unit 1, unit 2 is left out entirely: it adds no stage and its texture isn't loaded
    // either.
    if (std::string(c.what) == "unit 2 without unit 1") {
      EXPECT_EQ(CountPrefix(calls, "GXLoadTexObj"), 1) << c.what;
    }
    // Swap table 3 names channel 0 in all four places, so a stage using it sees one channel
    // everywhere.
    if (c.shadowFlags == 16) {
      EXPECT_EQ(Count(calls, "GXSetTevSwapModeTable(3, 0, 0, 0, 0)"), 1) << c.what;
      EXPECT_EQ(Count(calls, "GXSetTevColorOp(1, 8, 0, 0, 1, 0)"), 1) << c.what;
    }
    // The colour is split over two palette banks, so the same texels are loaded twice, once for
    // each bank.
    if (c.format == GX_TF_C8 && c.mode == 0) {
      EXPECT_EQ(CountPrefix(calls, "GXLoadTlut"), 2) << c.what;
      EXPECT_EQ(CountPrefix(calls, "GXLoadTexObj"), 2) << c.what;
    }
  }
}

// Each format the texture builder writes, uploaded as a level texture, draws its source colours.
TEST_F(GLTexture, EveryBuilderFormatDrawsItsSourceColours) {
  // Each 4 x 4 block has at most two colours, which CMPR can keep as the block's two end colours.
  // More colours in a block would make that format miss by more than its tolerance.
  const char* pixels =
      "size 8 8\n"
      "key r ff0000ff\nkey g 00ff00ff\nkey b 0000ffff\nkey w ffffffff\nkey k 000000ff\nkey m 8040c0ff\n"
      "row rrrrgggg\nrow rrrrgggg\nrow rrrrgggg\nrow rrrrgggg\n"
      "row bbbbwwww\nrow bbbbwwww\nrow kkkkmmmm\nrow kkkkmmmm\n";
  struct Case {
    const char* format;
    int tolerance;
    bool grey;  // intensity formats draw the red channel
  };
  // The 16-bit formats and CMPR round to 5 or 6 bits per channel. Red 0x80 becomes 16 of 31, which
  // expands to 0x84, hence a tolerance of 4.
  const Case cases[] = {{"rgba8", 0, false}, {"c8", 0, false}, {"rgb565", 4, false}, {"rgb5a3", 4, false},
                        {"cmpr", 4, false},  {"i8", 0, true},  {"ia8", 0, true}};
  texw::Source src;
  std::string error;
  ASSERT_TRUE(texw::ParseSource(pixels, &src, &error)) << error;
  for (const Case& c : cases) {
    wiiglInit();
    auto rec = Build(std::string(pixels) + "format " + c.format + "\n");
    GL_AddTexRom(rec->rom, 0x5000);
    // This has to follow the upload, which binds the name and sets its filters from the flags.
    glTexParameteri(40, 43, GX_FILTER_NEAR);  // texel colours, not their mix at region edges
    glEnable(kGLTexture2D);
    DrawQuad();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        u32 want = src.pixels[y * 8 + x] & 0xFFFFFF;
        // Red is the low byte, and the product copies it to all three channels: 8040c0 is expected
        // as 808080.
        if (c.grey) want = (want & 0xFF) * 0x010101;
        const u32 got = Drawn(x, y);
        // Channels are compared one by one, so a small error in one can't carry into the next.
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_NEAR((int)((got >> (8 * ch)) & 0xFF), (int)((want >> (8 * ch)) & 0xFF), c.tolerance)
              << c.format << " texel " << x << ", " << y << " channel " << ch;
      }
  }
}

TEST_F(GLTexture, ADecalLayerOnUnitOneDrawsOverUnitZero) {
  auto base = Build("size 8 8\nformat rgba8\nfill ff0000ff\n");
  // The transparent half is blue too, so only its alpha can let the red base show through.
  auto layer = Build("size 8 8\nformat rgba8\nfill 0000ff00\nrect 0 0 4 8 0000ffff\n");
  GL_AddTexRom(base->rom, 0x100);
  glEnable(kGLTexture2D);
  glActiveTexture(1);
  GL_AddTexRom(layer->rom, 0x101);
  glEnable(kGLTexture2D);
  // Unit 1 is still active here, so the decal mode applies to the layer and not to the base.
  glTexEnvi(0, 0, 1);
  glActiveTexture(0);
  DrawQuad();
  EXPECT_EQ(Drawn(1, 3), 0xFF0000u);  // blue where the layer is opaque
  EXPECT_EQ(Drawn(6, 3), 0x0000FFu);  // red through its transparent half
}

// The units share GX's swap tables: a plain layer over a palettised texture keeps its palette tables.
TEST_F(GLTexture, APlainLayerOverAPalettisedTextureKeepsItsColours) {
  auto base = Build("size 8 8\nformat c8\nfill 20c04080\nrect 4 0 4 8 c0204080\n");
  auto layer = Build("size 8 8\nformat rgba8\nfill 0000ff00\nrect 0 0 2 8 0000ffff\n");
  GL_AddTexRom(base->rom, 0x100);
  glTexParameteri(40, 43, GX_FILTER_NEAR);
  glEnable(kGLTexture2D);
  glActiveTexture(1);
  GL_AddTexRom(layer->rom, 0x101);
  glTexParameteri(40, 43, GX_FILTER_NEAR);
  glEnable(kGLTexture2D);
  glTexEnvi(0, 0, 1);
  glActiveTexture(0);
  // The second draw starts from the GX state that the first one left. A swap table changed for the
  // layer and not put back would spoil the base colours there.
  for (int draw = 0; draw < 2; ++draw) {
    DrawQuad();
    EXPECT_EQ(Drawn(0, 3), 0xFF0000u) << draw;
    // Columns 2 and 3 show the base's fill through the clear part of the layer; 20c040 reads as
    // 0x40C020 because red is the low byte.
    EXPECT_EQ(Drawn(3, 3), 0x40C020u) << draw;
    EXPECT_EQ(Drawn(6, 3), 0x4020C0u) << draw;
  }
}

}  // namespace
