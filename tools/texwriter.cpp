/*
 * Turns a line-based description of a picture into packed RGBA pixels, and those pixels into a
 * tiled texture record. ParseSource runs the statements in order on a Source; Build then checks
 * that Source against the tile size of its type, writes the header, converts the pixels tile by
 * tile and appends the palette if the type needs one. Parsing does not check the size against the
 * format, so a text can parse and still be refused by Build. Both work on local data and hand over
 * a result only on success.
 */
#include "tools/texwriter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace texw {
namespace {

// A pixel keeps red in its lowest byte and alpha in its highest: opaque red is 0xFF0000FF.
inline u32 R(u32 c) { return c & 0xFF; }
inline u32 G(u32 c) { return (c >> 8) & 0xFF; }
inline u32 B(u32 c) { return (c >> 16) & 0xFF; }
inline u32 A(u32 c) { return c >> 24; }

struct Tile {
  u32 w, h, bytes;
};

// Unknown types fall into the default as well, so a result from here does not prove that the type
// is supported; Build checks that separately.
Tile TileOf(PixType_t type) {
  switch (type) {
    case kI8:
    case kC8:
      return {8, 4, 32};
    case kCMPR:
      return {8, 8, 32};
    case kRGBA8:
      return {4, 4, 64};
    default:
      return {4, 4, 32};
  }
}

// Stores the high byte first whatever the byte order of the host.
void Put16(u8* p, u32 v) {
  p[0] = (u8)(v >> 8);
  p[1] = (u8)v;
}

// An 8-bit channel to `bits` bits, rounded to nearest.
inline u32 Q(u32 v, u32 bits) { return (v * ((1u << bits) - 1) + 127) / 255; }

// Alpha is dropped. Opaque red, 0xFF0000FF, gives 31 << 11 = 0xF800.
u32 To565(u32 c) { return Q(R(c), 5) << 11 | Q(G(c), 6) << 5 | Q(B(c), 5); }

// The top bit tells the two layouts apart: set for opaque texels with 5 bits a channel, clear for
// 3 bits of alpha and 4 a channel. Alpha 254 already takes the second layout, where it rounds to
// 7, the highest value.
u32 To5A3(u32 c) {
  if (A(c) == 255) return 0x8000 | Q(R(c), 5) << 10 | Q(G(c), 5) << 5 | Q(B(c), 5);
  return Q(A(c), 3) << 12 | Q(R(c), 4) << 8 | Q(G(c), 4) << 4 | Q(B(c), 4);
}

// The RGB of a 565 value as the hardware expands it.
void From565(u32 v, int rgb[3]) {
  const u32 r = v >> 11, g = (v >> 5) & 63, b = v & 31;
  // Repeating the top bits at the bottom stretches the value to the full range: 31 becomes 248 | 7
  // = 255, and 0 stays 0.
  rgb[0] = (int)(r << 3 | r >> 2);
  rgb[1] = (int)(g << 2 | g >> 4);
  rgb[2] = (int)(b << 3 | b >> 2);
}

// The squared distance is enough, as results are only compared with each other. Alpha plays no
// part.
int Distance(const int a[3], u32 c) {
  const int dr = a[0] - (int)R(c), dg = a[1] - (int)G(c), db = a[2] - (int)B(c);
  return dr * dr + dg * dg + db * db;
}

// One 4 x 4 block of the compressed format: the two texels farthest apart as end colours; a block
// with transparent texels (alpha below 128) uses the three-colour mode with index 3 transparent.
void EncodeCmprBlock(const u32 texels[16], u8 out[8]) {
  bool transparent = false;
  int best = -1;
  u32 e0 = texels[0], e1 = texels[0];
  for (int i = 0; i < 16; ++i) {
    if (A(texels[i]) < 128) {
      transparent = true;
      continue;
    }
    for (int j = i + 1; j < 16; ++j) {
      if (A(texels[j]) < 128) continue;
      int rgb[3] = {(int)R(texels[i]), (int)G(texels[i]), (int)B(texels[i])};
      const int d = Distance(rgb, texels[j]);
      if (d > best) best = d, e0 = texels[i], e1 = texels[j];
    }
    // If best is still negative here, this is the only opaque texel of the block. Without this
    // step the end colours would stay at texel 0, which may be a transparent one.
    if (best < 0) best = 0, e0 = e1 = texels[i];
  }
  u32 c0 = To565(e0), c1 = To565(e1);
  // Four colours need c0 > c1, three (with transparency) c0 <= c1.
  if (transparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  int p[4][3];
  From565(c0, p[0]);
  From565(c1, p[1]);
  int colours = 4;
  // Equal ends take the second branch even in an opaque block, since two near colours can round to
  // the same 565 value. Opaque texels then choose among indices 0 to 2 only, so none of them turns
  // transparent.
  if (c0 > c1) {
    for (int k = 0; k < 3; ++k) {
      // Ends of 255 and 0 give 170 and 85 in between.
      p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
      p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
    }
  } else {
    for (int k = 0; k < 3; ++k) p[2][k] = (p[0][k] + p[1][k]) / 2;
    colours = 3;
  }
  Put16(out, c0);
  Put16(out + 2, c1);
  for (int row = 0; row < 4; ++row) {
    u8 bits = 0;
    for (int x = 0; x < 4; ++x) {
      const u32 t = texels[row * 4 + x];
      int index = 3;
      // Transparent texels keep index 3; the others take the nearest colour, and the lower index
      // on a tie.
      if (!(colours == 3 && A(t) < 128)) {
        int bestD = -1;
        for (int k = 0; k < colours; ++k) {
          const int d = Distance(p[k], t);
          if (bestD < 0 || d < bestD) bestD = d, index = k;
        }
      }
      // The leftmost texel takes the top two bits: indices 0, 1, 2, 3 make 0x1B.
      bits = (u8)(bits | index << (6 - 2 * x));
    }
    out[4 + row] = bits;
  }
}

// Alpha must be given, as exactly eight characters are accepted. The digits come red first while a
// pixel has red lowest, so the bytes are reversed: ff000080 becomes 0x800000FF.
bool ParseColor(const std::string& s, u32* out) {
  if (s.size() != 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end) return false;
  *out = (u32)(v >> 24) | (u32)((v >> 16) & 0xFF) << 8 | (u32)((v >> 8) & 0xFF) << 16 | (u32)(v & 0xFF) << 24;
  return true;
}

bool ParseNumber(const std::string& s, u32* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // Base 0 accepts decimal, 0x and octal with a leading 0, so 010 is 8. The 64-bit read lets the
  // range check refuse 0x100000000 instead of cutting it to 0.
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (*end || v > 0xFFFFFFFFull) return false;
  *out = (u32)v;
  return true;
}

}  // namespace

PixType_t TypeOfName(const std::string& name) {
  static const std::map<std::string, PixType_t> kNames = {{"i8", kI8},         {"ia8", kIA8},       {"c8", kC8},
                                                          {"rgb565", kRGB565}, {"rgb5a3", kRGB5A3}, {"rgba8", kRGBA8},
                                                          {"cmpr", kCMPR}};
  const auto it = kNames.find(name);
  return it == kNames.end() ? 0 : it->second;
}

bool ParseSource(const std::string& text, Source* out, std::string* error) {
  Source src;
  std::map<char, u32> keys;
  // Counts over the whole text, so other statements may stand between rows. Rows that are not
  // given keep what was drawn before.
  u32 nextRow = 0;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string cmd;
    // A '#' starts a comment only in the first word, which leaves it free as a character in key
    // and row.
    if (!(words >> cmd) || cmd[0] == '#') continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    // Reads the first n arguments and tolerates more, because rect has a colour after its numbers;
    // the callers check the exact count.
    auto numbers = [&](size_t n, u32* v) {
      if (args.size() < n) return false;
      for (size_t i = 0; i < n; ++i)
        if (!ParseNumber(args[i], &v[i])) return false;
      return true;
    };
    const bool sized = !src.pixels.empty();
    if (cmd == "size") {
      u32 v[2];
      if (sized) return fail("size given twice");
      if (args.size() != 2 || !numbers(2, v) || v[0] == 0 || v[1] == 0 || v[0] > 1024 || v[1] > 1024)
        return fail("size needs a width and a height from 1 to 1024");
      src.width = v[0];
      src.height = v[1];
      // Pixels start as opaque black. From here on a non-empty vector is the sign that the size is
      // known.
      src.pixels.assign((size_t)v[0] * v[1], 0xFF000000u);
    } else if (cmd == "format") {
      if (args.size() != 1 || !(src.type = TypeOfName(args[0]))) return fail("unknown format");
    } else if (cmd == "flags") {
      u32 v;
      if (args.size() != 1 || !numbers(1, &v) || v > 0xFFFF) return fail("flags needs a 16-bit number");
      src.flags = (u16)v;
    } else if (cmd == "palette-offset") {
      u32 v;
      if (args.size() != 1 || !numbers(1, &v) || v > 0x10000) return fail("palette-offset needs a number up to 65536");
      src.paletteOffset = v;
    } else if (cmd == "key") {
      u32 c;
      if (args.size() != 2 || args[0].size() != 1 || !ParseColor(args[1], &c))
        return fail("key needs one character and a colour");
      // A repeated key changes the colour for later rows only; rows already drawn hold colours,
      // not characters.
      keys[args[0][0]] = c;
    } else {
      // Tested before the statement's name, so an unknown word ahead of size is also reported as
      // pixels before size.
      if (!sized) return fail("pixels before size");
      u32 c = 0, c2 = 0, v[4];
      if (cmd == "fill") {
        if (args.size() != 1 || !ParseColor(args[0], &c)) return fail("fill needs a colour");
        std::fill(src.pixels.begin(), src.pixels.end(), c);
      } else if (cmd == "rect") {
        if (args.size() != 5 || !numbers(4, v) || !ParseColor(args[4], &c)) return fail("rect needs x y w h colour");
        // Comparing the difference avoids x + w or y + h, which could wrap past 32 bits. The
        // rectangle is clipped at the right and bottom: x 14 and w 4 on a width of 16 fill columns
        // 14 and 15.
        for (u32 y = v[1]; y < src.height && y - v[1] < v[3]; ++y)
          for (u32 x = v[0]; x < src.width && x - v[0] < v[2]; ++x) src.pixels[(size_t)y * src.width + x] = c;
      } else if (cmd == "checker") {
        if (args.size() != 3 || !numbers(1, v) || v[0] == 0 || !ParseColor(args[1], &c) || !ParseColor(args[2], &c2))
          return fail("checker needs a cell size and two colours");
        for (u32 y = 0; y < src.height; ++y)
          for (u32 x = 0; x < src.width; ++x)
            src.pixels[(size_t)y * src.width + x] = ((x / v[0] + y / v[0]) & 1) ? c2 : c;
      } else if (cmd == "row") {
        if (args.size() != 1 || args[0].size() != src.width) return fail("row needs one character per pixel");
        if (nextRow >= src.height) return fail("more rows than the height");
        for (u32 x = 0; x < src.width; ++x) {
          const auto it = keys.find(args[0][x]);
          if (it == keys.end()) return fail(std::string("no key for '") + args[0][x] + "'");
          src.pixels[(size_t)nextRow * src.width + x] = it->second;
        }
        ++nextRow;
      } else {
        return fail("unknown statement \"" + cmd + "\"");
      }
    }
  }
  if (src.pixels.empty()) {
    number = 0;
    return fail("no size given");
  }
  *out = std::move(src);
  return true;
}

bool Build(const Source& src, std::vector<u8>* out, std::string* error) {
  const Tile tile = TileOf(src.type);
  const bool known = src.type == kI8 || src.type == kIA8 || src.type == kC8 || src.type == kRGB565 ||
                     src.type == kRGB5A3 || src.type == kRGBA8 || src.type == kCMPR;
  if (!known) {
    *error = "unknown pixel type";
    return false;
  }
  // There is no padding of partial tiles. The pixel count is checked too, because the tile loop
  // below indexes the vector without bounds checks.
  if (src.width == 0 || src.height == 0 || src.width % tile.w || src.height % tile.h ||
      src.pixels.size() != (size_t)src.width * src.height) {
    *error = "the size must be a whole number of " + std::to_string(tile.w) + " x " + std::to_string(tile.h) + " tiles";
    return false;
  }
  // Bits 20 to 27 of the type hold the bits per texel: 0x52048888 gives 0x20 = 32, so 16 x 8
  // texels take 8 * 64 = 512 bytes, the same as 8 tiles of 64.
  const u32 bpp = (src.type >> 20) & 0xFF;
  const size_t level0 = (size_t)src.height * (src.width * bpp / 8);
  std::vector<u8> rec(sizeof(TexRom) + level0, 0);
  TexRom* h = reinterpret_cast<TexRom*>(rec.data());
  h->pixType = src.type;
  h->flags = src.flags;
  h->width = (u16)src.width;
  h->height = (u16)src.height;
  h->paletteOffset = src.type == kC8 ? src.paletteOffset : 0;
  u8* image = rec.data() + sizeof(TexRom);

  // Palettised: the colours in order of first use.
  std::vector<u32> palette;
  // The key is the whole pixel, so colours that differ only in alpha take separate entries.
  std::map<u32, u8> indexOf;
  if (src.type == kC8) {
    for (u32 c : src.pixels) {
      if (indexOf.count(c)) continue;
      if (palette.size() == kTexRomPaletteEntries) {
        *error = "more than 256 colours in a palettised texture";
        return false;
      }
      indexOf[c] = (u8)palette.size();
      palette.push_back(c);
    }
  }

  const u32 tilesX = src.width / tile.w, tilesY = src.height / tile.h;
  for (u32 ty = 0; ty < tilesY; ++ty)
    for (u32 tx = 0; tx < tilesX; ++tx) {
      // Tiles are stored row by row: with 4 tiles across, tile (1, 1) starts 5 tiles into the
      // image.
      u8* t = image + (size_t)(ty * tilesX + tx) * tile.bytes;
      auto px = [&](u32 x, u32 y) { return src.pixels[(size_t)(ty * tile.h + y) * src.width + tx * tile.w + x]; };
      if (src.type == kCMPR) {
        for (u32 sub = 0; sub < 4; ++sub) {
          u32 block[16];
          // An 8 x 8 tile is four 4 x 4 blocks, left to right and then down: block 1 starts at
          // texel (4, 0), block 2 at (0, 4).
          for (u32 i = 0; i < 16; ++i) block[i] = px((sub & 1) * 4 + i % 4, (sub >> 1) * 4 + i / 4);
          EncodeCmprBlock(block, t + 8 * sub);
        }
        continue;
      }
      for (u32 y = 0; y < tile.h; ++y)
        for (u32 x = 0; x < tile.w; ++x) {
          const u32 c = px(x, y), i = y * tile.w + x;
          switch (src.type) {
            case kI8:
              // Intensity comes from red alone; green and blue are ignored, here and in the
              // intensity-alpha case.
              t[i] = (u8)R(c);
              break;
            case kC8:
              t[i] = indexOf[c];
              break;
            case kIA8:
              t[2 * i] = (u8)A(c);
              t[2 * i + 1] = (u8)R(c);
              break;
            case kRGB5A3:
              Put16(t + 2 * i, To5A3(c));
              break;
            case kRGBA8:
              // The tile has two 32-byte halves, alpha-red pairs first and green-blue pairs
              // second: texel 5 fills bytes 10, 11, 42 and 43.
              t[2 * i] = (u8)A(c);
              t[2 * i + 1] = (u8)R(c);
              t[32 + 2 * i] = (u8)G(c);
              t[32 + 2 * i + 1] = (u8)B(c);
              break;
            // Only kRGB565 gets here: unknown types were refused above and kCMPR tiles have
            // already been written.
            default:
              Put16(t + 2 * i, To565(c));
              break;
          }
        }
    }

  if (src.type == kC8) {
    // Two banks of intensity-alpha entries: red and green in the first, blue and alpha in the second.
    rec.resize(rec.size() + src.paletteOffset + 4 * kTexRomPaletteEntries, 0);
    // Must be worked out after the resize, which may move the buffer and leave h and image
    // dangling. Entries beyond the colours in use stay zero.
    u8* bank0 = rec.data() + sizeof(TexRom) + level0 + src.paletteOffset;
    u8* bank1 = bank0 + 2 * kTexRomPaletteEntries;
    for (size_t i = 0; i < palette.size(); ++i) {
      Put16(bank0 + 2 * i, G(palette[i]) << 8 | R(palette[i]));
      Put16(bank1 + 2 * i, A(palette[i]) << 8 | B(palette[i]));
    }
  }
  *out = std::move(rec);
  return true;
}

std::string AsDatasetText(const std::vector<u8>& record) {
  std::string text;
  char buf[8];
  for (size_t i = 0; i < record.size(); ++i) {
    // The break goes before a group, not after it, so a record of exactly 16 bytes leaves no empty
    // last line.
    if (i % 16 == 0) text += i ? "\nu8" : "u8";
    std::snprintf(buf, sizeof buf, " 0x%02x", record[i]);
    text += buf;
  }
  text += '\n';
  return text;
}

}  // namespace texw
