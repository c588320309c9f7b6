// tplbuild <output.tpl> <texture>...: writes a texture-palette file, one texture per
// argument in order. A texture is "WxH:format:pattern:n", a generated pattern (pattern
// gradient, checker or rings, and n a number that varies its colours, so icons of one
// palette differ), or "picture.png:format", a PNG picture; format is rgb565 or rgb5a3.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/gx/gx.h"
#include "tools/tplwriter.h"

namespace {

// The channels are OR-ed in without masking, so callers must keep them within 0 to 255; a larger
// one would spill into its neighbour.
u32 Rgba(int r, int g, int b, int a) { return u32(r) | u32(g) << 8 | u32(b) << 16 | u32(a) << 24; }

// A colour of the wheel, by step n.
void Hue(int n, int* r, int* g, int* b) {
  static const int kWheel[8][3] = {{230, 60, 40}, {240, 180, 30}, {60, 190, 70},   {40, 160, 220},
                                   {90, 70, 210}, {210, 60, 170}, {120, 220, 200}, {250, 240, 120}};
  // Adding 8 after the first remainder keeps the index in 0 to 7 for a negative n as well: -3
  // gives -3, then 5.
  const int* c = kWheel[((n % 8) + 8) % 8];
  *r = c[0], *g = c[1], *b = c[2];
}

// Needs im's width and height set, as Parse does, and fills its texels. An unknown pattern name is
// noticed at the first texel.
bool Generate(const std::string& pattern, int n, tplwriter::Image* im) {
  const int w = im->width, h = im->height;
  int r, g, b;
  Hue(n, &r, &g, &b);
  im->texels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      u32 c;
      if (pattern == "gradient") {
        // t runs from 0 at the left edge to 255 at the right; a picture one texel wide takes 0, as
        // w - 1 would divide by zero.
        const int t = w > 1 ? 255 * x / (w - 1) : 0;
        c = Rgba(r * t / 255, g * (255 - t) / 255 + t / 4, b, 255);
      } else if (pattern == "checker") {
        const bool on = ((x / 8) + (y / 8)) % 2 == 0;
        c = on ? Rgba(r, g, b, 255) : Rgba(255 - r, 255 - g, 255 - b, 255);
      } else if (pattern == "rings") {
        const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
        // Rings are 4 texels thick, and an odd n swaps lit and dark ones. At distance 9 with n =
        // 1, 2.25 + 1 cuts to 3, which is odd and so lit.
        const int ring = int(std::sqrt(dx * dx + dy * dy) / 4 + n) % 2;
        // Alpha 160 on the dark rings survives in rgb5a3 as 160 >> 5 = 5 of 7; rgb565 drops it.
        c = ring ? Rgba(r, g, b, 255) : Rgba(r / 3, g / 3, b / 3, 160);
      } else {
        return false;
      }
      im->texels[size_t(y) * w + x] = c;
    }
  return true;
}

bool ParseFormat(const char* name, u32* format) {
  if (std::strcmp(name, "rgb565") == 0)
    *format = GX_TF_RGB565;
  else if (std::strcmp(name, "rgb5a3") == 0)
    *format = GX_TF_RGB5A3;
  else
    return false;
  return true;
}

// The position of the colon after "picture.png" in a PNG argument, else npos.
size_t PngColon(const std::string& arg) {
  const size_t colon = arg.rfind(':');
  // The last colon counts, so a path may hold colons itself; colon >= 4 keeps colon - 4 from
  // wrapping below zero.
  return colon != std::string::npos && colon >= 4 && arg.compare(colon - 4, 4, ".png") == 0 ? colon : std::string::npos;
}

bool ParsePng(const std::string& arg, size_t colon, tplwriter::Image* im) {
  if (!ParseFormat(arg.c_str() + colon + 1, &im->format)) return false;
  std::string error;
  if (!tplwriter::ReadPng(arg.substr(0, colon), im, &error)) {
    std::fprintf(stderr, "tplbuild: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool Parse(const char* arg, tplwriter::Image* im) {
  const size_t colon = PngColon(arg);
  if (colon != std::string::npos) return ParsePng(arg, colon, im);
  int w = 0, h = 0, n = 0;
  char format[16] = {}, pattern[16] = {};
  // The width 15 leaves room for the terminator in the 16-byte arrays. "64x32:rgb5a3:rings:2"
  // fills all five fields.
  if (std::sscanf(arg, "%dx%d:%15[^:]:%15[^:]:%d", &w, &h, format, pattern, &n) != 5) return false;
  // Checked while still int, since the casts to u16 below would wrap a negative or large side into
  // a plausible one.
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return false;
  im->width = u16(w);
  im->height = u16(h);
  return ParseFormat(format, &im->format) && Generate(pattern, n, im);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tplbuild <output.tpl> (WxH:format:pattern:n | picture.png:format)...\n");
    return 2;
  }
  std::vector<tplwriter::Image> images;
  for (int i = 2; i < argc; ++i) {
    tplwriter::Image im;
    if (!Parse(argv[i], &im)) {
      std::fprintf(stderr, "tplbuild: bad texture \"%s\"\n", argv[i]);
      return 2;
    }
    images.push_back(std::move(im));
  }
  std::vector<u8> file;
  std::string error;
  if (!tplwriter::Write(images, &file, &error)) {
    std::fprintf(stderr, "tplbuild: %s\n", error.c_str());
    return 1;
  }
  // Opened after every texture has been parsed and encoded, so a bad argument leaves an existing
  // output file as it was.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), (std::streamsize)file.size());
  if (!out) {
    std::fprintf(stderr, "tplbuild: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
