// The level-texture writer: source text, every format decoded back by the graphics stand-in, and
// the errors it reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"
#include "resources/texrom.h"
#include "tools/texwriter.h"

namespace {

// Channel 0 is the low byte, red, followed by green, blue and alpha: for 0xFF0000FF, channels 0
// and 3 are 255.
int Chan(u32 c, int i) { return (int)((c >> (8 * i)) & 0xFF); }

// Decodes a built record as the GL layer would draw it (a palettised one through both banks).
std::vector<u32> Decode(const std::vector<u8>& rec, u32 format) {
  const TexRom* t = reinterpret_cast<const TexRom*>(rec.data());
  const int w = t->width, h = t->height;
  std::vector<u32> out((size_t)w * h);
  const u8* image = rec.data() + sizeof(TexRom);
  if (format != GX_TF_C8) {
    EXPECT_TRUE(GXStandIn_DecodeTexture(image, w, h, format, out.data()));
    return out;
  }
  // Each bank is 256 entries of two bytes, so the second starts 512 bytes on. The same indices are
  // decoded through both, since an IA8 entry carries two of the four channels.
  const u8* bank0 = reinterpret_cast<const u8*>(TexRom_Palette(t));
  std::vector<u32> a(out.size()), b(out.size());
  EXPECT_TRUE(GXStandIn_DecodeTexture(image, w, h, GX_TF_C8, a.data(), bank0, GX_TL_IA8));
  EXPECT_TRUE(GXStandIn_DecodeTexture(image, w, h, GX_TF_C8, b.data(), bank0 + 512, GX_TL_IA8));
  for (size_t i = 0; i < out.size(); ++i)  // red, green from the first; blue, alpha from the second
    out[i] = (a[i] & 0xFF) | (a[i] >> 24) << 8 | (b[i] & 0xFF) << 16 | (b[i] >> 24) << 24;
  return out;
}

TEST(TexWriter, EveryFormatDecodesToItsSourceWithinItsPrecision) {
  // A colour ramp with some translucent texels, in 16 x 8 pixels.
  texw::Source src;
  src.width = 16;
  src.height = 8;
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 16; ++x) {
      // Red differs in each column and green in each row, which makes 128 colours, few enough for
      // the C8 palette to be exact. Alpha 96 in the last two rows is below half, so CMPR must make
      // those texels transparent.
      const u32 r = x * 17, g = y * 36, b = 255 - x * 16, a = y < 6 ? 255 : 96;
      src.pixels.push_back(r | g << 8 | b << 16 | a << 24);
    }
  struct Case {
    PixType_t type;
    u32 format;
    int rgbTol, alphaTol;
    bool grey, opaque;
  };
  // The tolerances follow from the bits kept. Five bits step by about 8, so rounding is off by 4
  // at most; RGB5A3 keeps four bits of colour and three of alpha in translucent texels, steps of
  // 17 and about 36, hence 9 and 19.
  const Case cases[] = {
      {texw::kRGBA8, GX_TF_RGBA8, 0, 0, false, false},  {texw::kC8, GX_TF_C8, 0, 0, false, false},
      {texw::kRGB565, GX_TF_RGB565, 4, 0, false, true}, {texw::kRGB5A3, GX_TF_RGB5A3, 9, 19, false, false},
      {texw::kI8, GX_TF_I8, 0, 0, true, false},         {texw::kIA8, GX_TF_IA8, 0, 0, true, false},
      {texw::kCMPR, GX_TF_CMPR, 40, 0, false, true},
  };
  for (const Case& c : cases) {
    src.type = c.type;
    std::vector<u8> rec;
    std::string error;
    ASSERT_TRUE(texw::Build(src, &rec, &error)) << error;
    const TexRom* t = reinterpret_cast<const TexRom*>(rec.data());
    EXPECT_EQ((u32)t->pixType, c.type);
    EXPECT_EQ(t->width, 16);
    EXPECT_EQ(t->height, 8);
    EXPECT_EQ(TexRom_Check(t, (u32)rec.size()), nullptr);
    const std::vector<u32> got = Decode(rec, c.format);
    for (size_t i = 0; i < got.size(); ++i) {
      const u32 want = src.pixels[i];
      if (c.type == texw::kCMPR) {  // one bit of alpha: below half is transparent
        EXPECT_EQ(Chan(got[i], 3), Chan(want, 3) < 128 ? 0 : 255) << " texel " << i;
        if (Chan(want, 3) < 128) continue;
      }
      for (int ch = 0; ch < 3; ++ch) {
        // The grey formats return one intensity in all three channels, and here it must equal the
        // source's red.
        const int w = c.grey ? Chan(want, 0) : Chan(want, ch);
        EXPECT_NEAR(Chan(got[i], ch), w, c.rgbTol) << std::hex << c.type << std::dec << " texel " << i << " ch " << ch;
      }
      // CMPR alpha was compared above, RGB565 has to come back solid, and kI8 is left out because
      // it stores intensity alone.
      if (c.type == texw::kCMPR) {
      } else if (c.opaque) {
        EXPECT_EQ(Chan(got[i], 3), 255) << std::hex << c.type;
      } else if (c.type != texw::kI8) {
        EXPECT_NEAR(Chan(got[i], 3), Chan(want, 3), c.alphaTol) << std::hex << c.type << std::dec << " texel " << i;
      }
    }
  }
}

TEST(TexWriter, CompressedBlocksKeepTransparencyAndFlatColoursExactly) {
  texw::Source src;
  src.width = src.height = 8;
  src.type = texw::kCMPR;
  src.pixels.assign(64, 0xFF0000FFu);             // red
  // The row cuts through the two upper 4 x 4 blocks, so each must code red and transparent
  // together. Full red survives 565 storage unchanged, which allows the exact comparison below.
  for (int i = 0; i < 8; ++i) src.pixels[i] = 0;  // a transparent top row
  std::vector<u8> rec;
  std::string error;
  ASSERT_TRUE(texw::Build(src, &rec, &error)) << error;
  const std::vector<u32> got = Decode(rec, GX_TF_CMPR);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Chan(got[i], 3), 0) << i;
  for (int i = 8; i < 64; ++i) EXPECT_EQ(got[i], 0xFF0000FFu) << i;
}

TEST(TexWriter, SourceTextStatementsAndPaletteOffset) {
  // Colours are written RRGGBBAA but packed with red lowest, so 00ff00ff becomes 0xFF00FF00. Later
  // statements paint over earlier ones: the rectangle covers the checker, and the row then
  // replaces the top row. A # opens a comment at the start of a line, yet is an ordinary character
  // after key and row.
  const char* text =
      "# a small map\n"
      "size 8 4\nformat c8\nflags 0x118\npalette-offset 32\n"
      "checker 2 000000ff ffffffff\n"
      "rect 6 0 9 9 ff0000ff\n"
      "key # 00ff00ff\nkey . 0000ffff\n"
      "row #.#.#.#.\n";
  texw::Source src;
  std::string error;
  ASSERT_TRUE(texw::ParseSource(text, &src, &error)) << error;
  EXPECT_EQ(src.flags, 0x118);
  EXPECT_EQ(src.pixels[0], 0xFF00FF00u);  // row 0 from the map
  EXPECT_EQ(src.pixels[1], 0xFFFF0000u);
  EXPECT_EQ(src.pixels[8 + 0], 0xFF000000u);  // checker
  EXPECT_EQ(src.pixels[8 + 2], 0xFFFFFFFFu);
  EXPECT_EQ(src.pixels[8 + 7], 0xFF0000FFu);  // the rectangle, cut at the edge
  std::vector<u8> rec;
  ASSERT_TRUE(texw::Build(src, &rec, &error)) << error;
  const TexRom* t = reinterpret_cast<const TexRom*>(rec.data());
  EXPECT_EQ((u32)t->paletteOffset, 32u);
  // The header, 32 image bytes for 8 x 4 texels, the palette offset of 32 counted from the end of
  // the image, then two banks of 512 bytes.
  EXPECT_EQ(rec.size(), sizeof(TexRom) + 32 + 32 + 1024);
  EXPECT_EQ(reinterpret_cast<const u8*>(TexRom_Palette(t)), rec.data() + sizeof(TexRom) + 32 + 32);
  const std::vector<u32> got = Decode(rec, GX_TF_C8);
  EXPECT_EQ(got, src.pixels);

  const std::string lines = texw::AsDatasetText(rec);
  EXPECT_EQ(lines.substr(0, 23), "u8 0x30 0x80 0x00 0x00 ");
  // Sixteen bytes go on a line and a shorter rest gets its own, so 20 bytes would make 2 lines.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), (long)(rec.size() + 15) / 16);
}

TEST(TexWriter, ErrorsNameTheLineOrTheProblem) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"fill ff0000ff\n", "line 1: pixels before size"},
      {"size 8 8\nformat png\n", "line 2: unknown format"},
      {"size 8 8\nrow ab\n", "line 2: row needs one character per pixel"},
      {"size 8 1\nrow aaaaaaaa\n", "line 2: no key for 'a'"},
      {"size 0 8\n", "line 1: size needs a width and a height from 1 to 1024"},
      {"size 8 8\nfill red\n", "line 2: fill needs a colour"},
      {"size 8 8\nblur 2\n", "line 2: unknown statement \"blur\""},
      {"format i8\n", "line 0: no size given"},
  };
  for (const Case& c : cases) {
    texw::Source src;
    std::string error;
    EXPECT_FALSE(texw::ParseSource(c.text, &src, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  texw::Source src;
  src.width = 12;
  src.height = 8;
  src.type = texw::kI8;
  src.pixels.assign(96, 0);
  std::vector<u8> rec;
  std::string error;
  EXPECT_FALSE(texw::Build(src, &rec, &error));
  EXPECT_EQ(error, "the size must be a whole number of 8 x 4 tiles");
  // 256 colours fit the palette, 257 do not.
  src.width = 16;
  src.height = 20;
  src.type = texw::kC8;
  src.pixels.assign(16 * 20, 0xFF000000u);
  // These 255 colours and the black of the other texels make 256. Texel 300 is one of many black
  // ones, so changing it adds a 257th colour and takes none away.
  for (u32 i = 0; i < 255; ++i) src.pixels[i] = (i + 1) | 0xFF000000u;
  EXPECT_TRUE(texw::Build(src, &rec, &error)) << error;
  src.pixels[300] = 0x12345678;
  EXPECT_FALSE(texw::Build(src, &rec, &error));
  EXPECT_EQ(error, "more than 256 colours in a palettised texture");
}

}  // namespace
