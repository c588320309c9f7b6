/*
 * Checks the texture palette writer and the palette binder against each other. Pattern images go
 * through Write into a byte buffer, TPLBind validates that buffer, TPLGet hands out a texture's
 * data, and the GX decoder turns it back into texels to compare with what Through predicts. The
 * other tests feed in unwritable images, damaged palettes and PNG files in the temp folder, and
 * look for the reported error text.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "platform/gx/gx.h"
#include "platform/gx/gxtexdecode.h"
#include "platform/tpl/tpl.h"
#include "tests/support/consolecapture.h"
#include "tools/tplwriter.h"

namespace {

typedef std::vector<u8> Bytes;

tplwriter::Image Pattern(u16 w, u16 h, u32 format, u32 seed) {
  tplwriter::Image im;
  im.width = w, im.height = h, im.format = format;
  // The multiplier scatters the bits so that neighbouring texels differ, and the 32-bit product
  // may wrap. Alpha is forced to 255, which keeps RGB5A3 in its opaque form with five bits a
  // channel.
  for (u32 i = 0; i < u32(w) * h; ++i) im.texels.push_back((i * 0x9E3779B1u + seed) | 0xFF000000u);
  return im;
}

// What a texel becomes through a 16-bit format, decoded back to 8 bits a channel.
u32 Through(u32 c, u32 format) {
  // Pattern only supplies a valid 1 x 1 image here; its one texel is replaced by c.
  tplwriter::Image one = Pattern(1, 1, format, 0);
  one.texels[0] = c;
  const Bytes data = tplwriter::Encode(one);
  u32 out = 0;
  gxsi::DecodeTexture(data.data(), 1, 1, format, nullptr, 0, 0, &out);
  return out;
}

TEST(TPLWriter, TexturesDecodeBackFromTheBoundPalette) {
  const std::vector<tplwriter::Image> images = {Pattern(192, 64, GX_TF_RGB5A3, 1), Pattern(48, 48, GX_TF_RGB5A3, 2),
                                                Pattern(10, 6, GX_TF_RGB565, 3)};
  Bytes file;
  std::string error;
  ASSERT_TRUE(tplwriter::Write(images, &file, &error)) << error;
  const TPLPalette* palette = TPLBind(file.data(), u32(file.size()));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(be_load<u32>(file.data()), 0x5A54504Cu);
  EXPECT_EQ(palette->header.count, 3u);
  // Two bytes a texel, with each side rounded up to the 4 x 4 blocks of the 16-bit formats: 192 *
  // 64 * 2 = 24576, 48 * 48 * 2 = 4608, and 10 x 6 grows to 12 x 8.
  const u32 sizes[] = {24576, 4608, 12 * 8 * 2};
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TPLDescriptor t = TPLGet(palette, i);
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.width, images[i].width);
    EXPECT_EQ(t.height, images[i].height);
    EXPECT_EQ(t.format, images[i].format);
    EXPECT_EQ(t.size, sizes[i]);
    EXPECT_EQ((t.data - file.data()) % 32, 0);
    std::vector<u32> texels(images[i].texels.size());
    ASSERT_TRUE(gxsi::DecodeTexture(t.data, t.width, t.height, t.format, nullptr, 0, 0, texels.data()));
    // The formats drop low bits, so the source texel cannot be compared directly. Through converts
    // each texel alone, at position 0, so a mistake in block order still shows up here.
    for (size_t k = 0; k < texels.size(); ++k) ASSERT_EQ(texels[k], Through(images[i].texels[k], t.format)) << k;
  }
  EXPECT_EQ(TPLGet(palette, 3).data, nullptr);
  EXPECT_EQ(TPLGet(nullptr, 0).data, nullptr);
  EXPECT_EQ(TPLBind(file.data(), u32(file.size())), palette);  // binding again is harmless

  // Opaque colours keep five bits a channel; translucent ones three bits of alpha.
  EXPECT_EQ(Through(0xFF0000FFu, GX_TF_RGB5A3), 0xFF0000FFu);
  EXPECT_EQ(Through(0x00FFFFFFu, GX_TF_RGB5A3) >> 24, 0u);
}

TEST(TPLWriter, WriterRefusesWhatItCannotWrite) {
  Bytes file;
  std::string error;
  tplwriter::Image wrongCount = Pattern(4, 4, GX_TF_RGB5A3, 0);
  // Leaves 15 texels for a 4 x 4 image.
  wrongCount.texels.pop_back();
  for (const tplwriter::Image& im : {Pattern(4, 4, GX_TF_CMPR, 0), Pattern(0, 4, GX_TF_RGB565, 0), wrongCount}) {
    EXPECT_FALSE(tplwriter::Write({im}, &file, &error));
    // The message has to give the index of the refused image in the list, which is 0 in these
    // one-image lists.
    EXPECT_NE(error.find("texture 0"), std::string::npos);
  }
}

TEST(TPLBind, BadPalettesAreRefused) {
  Bytes good;
  std::string error;
  ASSERT_TRUE(tplwriter::Write({Pattern(8, 8, GX_TF_RGB5A3, 0), Pattern(4, 4, GX_TF_RGB565, 0)}, &good, &error));
  // One damaged copy of the good palette. When the file is cut, value is the new size instead of a
  // new word; line is a part of the console message expected.
  struct Case {
    const char* what;
    u32 offset;  // word to change, or ~0 to cut the file
    u32 value;
    const char* line;
  };
  // The header takes 16 bytes, with the count at 4 and the table offset at 8; 16-byte descriptors
  // follow. Some values target 32-bit overflow: 0x10000000 descriptors of 16 bytes come to 2^32,
  // which wraps to 0. The 8 x 8 texture needs 8 * 8 * 2 = 128 bytes, so 127 is one too few. The
  // word 0x00000008 is width 0 and height 8.
  const Case cases[] = {
      {"magic", 0, 0x54504C30, "not a texture palette"},
      {"count past the table", 4, 0x10000000, "runs past"},
      {"table past the end", 8, 0xFFFFFFF0, "runs past"},
      {"data offset past the end", 16 + 8, 0xFFFFFFF0, "does not fit"},
      {"data smaller than the format needs", 16 + 12, 127, "does not fit"},
      {"size past the end", 16 + 16 + 12, 0x7FFFFFFF, "does not fit"},
      {"zero width", 16, 0x00000008, "does not fit"},
      {"cut inside the data", ~0u, u32(good.size() - 1), "does not fit"},
      {"cut inside the header", ~0u, 15, "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    // Each case damages its own copy, so changes do not add up.
    Bytes file = good;
    u32 size = u32(file.size());
    // A cut only lowers the size passed on; the buffer itself stays whole.
    if (c.offset == ~0u)
      size = c.value;
    else
      be_store<u32>(file.data() + c.offset, c.value);
    EXPECT_EQ(TPLBind(file.data(), size), nullptr);
    EXPECT_TRUE(console.Contains(c.line));
  }
  EXPECT_EQ(TPLBind(nullptr, 100), nullptr);
}

}  // namespace

namespace {

// The name is appended directly, so this relies on TempDir ending in a path separator.
std::string TempPath(const char* name) { return testing::TempDir() + name; }

TEST(TPLWriter, PngPicturesAreReadAsTexelsAndBadOnesRefused) {
  // A 5 x 3 picture with alpha: every texel differs.
  const int w = 5, h = 3;
  std::vector<u8> rgba;
  for (int i = 0; i < w * h; ++i) {
    // Channels stay within a byte up to i = 14, which gives 140, 157, 42. Texel 4 alone is
    // translucent, so a lost alpha channel is noticed.
    const u8 texel[4] = {u8(10 * i), u8(255 - 7 * i), u8(3 * i), u8(i == 4 ? 128 : 255)};
    rgba.insert(rgba.end(), texel, texel + 4);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGBA;
  const std::string path = TempPath("tplwriter_picture.png");
  // A row stride of 0 tells libpng that the rows are tightly packed.
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr));

  tplwriter::Image im;
  std::string error;
  ASSERT_TRUE(tplwriter::ReadPng(path, &im, &error)) << error;
  ASSERT_EQ(im.width, w);
  ASSERT_EQ(im.height, h);
  ASSERT_EQ(im.texels.size(), size_t(w * h));
  for (int i = 0; i < w * h; ++i) {
    const u8* c = &rgba[4 * i];
    // Red sits in the lowest byte and alpha in the highest, whatever the byte order of the host.
    EXPECT_EQ(im.texels[i], u32(c[0]) | u32(c[1]) << 8 | u32(c[2]) << 16 | u32(c[3]) << 24) << i;
  }
  im.format = GX_TF_RGB5A3;
  Bytes file;
  ASSERT_TRUE(tplwriter::Write({im}, &file, &error)) << error;
  EXPECT_NE(TPLBind(file.data(), u32(file.size())), nullptr);

  // Not a PNG, a missing file, a picture too large for a texture.
  const std::string text = TempPath("tplwriter_text.png");
  FILE* f = std::fopen(text.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a picture", f);
  std::fclose(f);
  const std::string large = TempPath("tplwriter_large.png");
  // One texel over the 1024 limit of a GX texture side. A single row is enough, so the buffer
  // needs just 4 * 1025 bytes.
  png.width = 1025;
  png.height = 1;
  std::vector<u8> row(4 * 1025, 255);
  ASSERT_TRUE(png_image_write_to_file(&png, large.c_str(), 0, row.data(), 0, nullptr));
  for (const std::string& bad : {text, TempPath("tplwriter_missing.png"), large}) {
    // Without this, a message left by the previous file could hide a missing one.
    error.clear();
    EXPECT_FALSE(tplwriter::ReadPng(bad, &im, &error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

}  // namespace
