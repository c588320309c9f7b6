// Level-texture writer: builds "TexRom" records (128-byte header, level 0 in GX's tiled big-endian
// layout, then the palette of a palettised texture) from RGBA pixels, and reads the text sources
// that describe those pixels.
//
// Source text, one statement per line (a line whose first word starts with '#' is a comment):
//   size 16 8                 width and height (multiples of the format's tile)
//   format rgba8              i8 | ia8 | c8 | rgb565 | rgb5a3 | rgba8 | cmpr
//   flags 0x118               the record's flags (8: repeat S, 16: repeat T, 256: linear filter)
//   palette-offset 32         bytes between the end of level 0 and the palette (c8)
//   fill ff0000ff             every pixel (colours are RRGGBBAA)
//   rect 0 0 4 4 00ff00ff     a rectangle: x y w h colour
//   checker 2 000000ff ffffffff   cells of 2 x 2 pixels, the first colour at the top left
//   key # ffffffff            a pixel-map character and its colour
//   row ##..##..              the next pixel-map row from the top (one character per pixel)
#pragma once
#include <string>
#include <vector>

#include "core/types.h"
#include "resources/texrom.h"

namespace texw {

// Pixel types the writer produces.
constexpr PixType_t kI8 = 0x10800000, kIA8 = 0x21000000, kC8 = 0x30800000, kRGB565 = 0x41000000, kRGB5A3 = 0x41044444,
                    kRGBA8 = 0x52048888, kCMPR = 0x60434000;

struct Source {
  u32 width = 0, height = 0;
  PixType_t type = kRGBA8;
  u16 flags = 0;
  u32 paletteOffset = 0;
  std::vector<u32> pixels;  // r | g << 8 | b << 16 | a << 24, top row first
};

// The pixel type of a format name, or 0.
PixType_t TypeOfName(const std::string& name);

// Reads a source text; false with a message naming the line on error.
bool ParseSource(const std::string& text, Source* out, std::string* error);

// Builds the record; false with a message when the size does not fit the format's tiles or a
// palettised texture has more than 256 colours.
bool Build(const Source& src, std::vector<u8>* out, std::string* error);

// The record as lines of the data-set builder's text ("u8 ..." lines of 16 bytes).
std::string AsDatasetText(const std::vector<u8>& record);

}  // namespace texw
