/*
 * Converts 8-bit RGBA texels into big-endian 16-bit GX tiles and lays them out behind a header and
 * a table of entries. A PNG is first brought into the same texel form as a generated picture, so
 * encoding has one input layout. Writing goes in one pass: the space for header and table is
 * reserved first, then each texture's data is appended while its entry is filled in at its place
 * in the table. The caller's output is replaced on success alone.
 */
#include "tools/tplwriter.h"

#include <png.h>

#include <cstring>

#include "core/bigendian.h"
#include "platform/gx/gx.h"
#include "platform/tpl/tpl.h"

namespace tplwriter {

namespace {

constexpr u32 kDataAlign = 32;
constexpr u32 kMaxSide = 1024;

// Keeps the top 5, 6 and 5 bits and ignores alpha: red 230, green 60, blue 40 become 28, 15 and 5,
// the word 0xE1E5.
u16 ToRGB565(u32 c) {
  const u32 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return u16((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

u16 ToRGB5A3(u32 c) {
  const u32 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
  // The top bit marks an opaque texel with 5 bits a channel. Otherwise it stays clear, since a >>
  // 5 is at most 7, and the colours shrink to 4 bits beside 3 bits of alpha.
  if (a == 0xFF) return u16(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
  return u16((a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
}

// The mask works because kDataAlign is a power of two: 32 stays 32 and 33 becomes 64.
u32 AlignUp(u32 v) { return (v + kDataAlign - 1) & ~(kDataAlign - 1); }

}  // namespace

bool CanEncode(u32 format) { return format == GX_TF_RGB565 || format == GX_TF_RGB5A3; }

std::vector<u8> Encode(const Image& image) {
  const int w = image.width, h = image.height;
  std::vector<u8> out(GXGetTexBufferSize(image.width, image.height, image.format, 0, 0), 0);
  // A direct caller with an unfit image gets zero bytes here; Write refuses such an image
  // beforehand.
  if (!CanEncode(image.format) || image.texels.size() < size_t(w) * h) return out;
  // 4 x 4 tiles of 16-bit texels, tiles left to right, then top to bottom.
  u8* p = out.data();
  for (int ty = 0; ty < h; ty += 4)
    for (int tx = 0; tx < w; tx += 4)
      for (int y = ty; y < ty + 4; ++y)
        for (int x = tx; x < tx + 4; ++x, p += 2) {
          // A side that is no multiple of 4 leaves its last tiles partly outside the picture, and
          // those texels are stored as 0.
          const u32 c = (x < w && y < h) ? image.texels[size_t(y) * w + x] : 0;
          be_store<u16>(p, image.format == GX_TF_RGB565 ? ToRGB565(c) : ToRGB5A3(c));
        }
  return out;
}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *error = path + ": " + png.message;
    return false;
  }
  // The size is checked before the pixel buffer is allocated, so a huge picture costs no memory.
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    *error = path + ": " + std::to_string(png.width) + " x " + std::to_string(png.height) +
             " is not a texture size (1 to " + std::to_string(kMaxSide) + " texels a side)";
    png_image_free(&png);
    return false;
  }
  // Makes libpng convert to 8-bit RGBA whatever the file holds. It must precede PNG_IMAGE_SIZE,
  // which works from the format.
  png.format = PNG_FORMAT_RGBA;
  std::vector<u8> rgba(size_t(PNG_IMAGE_SIZE(png)));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    *error = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  image->width = u16(png.width);
  image->height = u16(png.height);
  image->texels.resize(size_t(png.width) * png.height);
  for (size_t i = 0; i < image->texels.size(); ++i) {
    const u8* c = &rgba[4 * i];
    image->texels[i] = u32(c[0]) | u32(c[1]) << 8 | u32(c[2]) << 16 | u32(c[3]) << 24;
  }
  return true;
}

bool Write(const std::vector<Image>& images, std::vector<u8>* out, std::string* error) {
  const u32 tableOffset = sizeof(TPLHeader);
  u32 offset = AlignUp(tableOffset + u32(images.size() * sizeof(TPLImageEntry)));
  std::vector<u8> file(offset, 0);
  TPLHeader header{};
  header.magic = kTPLMagic;
  header.count = u32(images.size());
  header.tableOffset = tableOffset;
  std::memcpy(file.data(), &header, sizeof header);
  for (size_t i = 0; i < images.size(); ++i) {
    const Image& im = images[i];
    if (im.width == 0 || im.height == 0 || !CanEncode(im.format) || im.texels.size() != size_t(im.width) * im.height) {
      *error = "texture " + std::to_string(i) + ": empty, of an unknown format or with the wrong texel count";
      return false;
    }
    const std::vector<u8> data = Encode(im);
    TPLImageEntry e{};
    e.width = im.width;
    e.height = im.height;
    e.format = im.format;
    e.dataOffset = offset;
    e.dataSize = u32(data.size());
    // The address is taken afresh each round, because appending the data below may move the file's
    // buffer.
    std::memcpy(file.data() + tableOffset + i * sizeof e, &e, sizeof e);
    file.insert(file.end(), data.begin(), data.end());
    offset += u32(data.size());
    const u32 padded = AlignUp(offset);
    file.resize(padded, 0);
    offset = padded;
  }
  *out = std::move(file);
  return true;
}

}  // namespace tplwriter
