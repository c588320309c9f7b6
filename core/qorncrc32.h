// CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value all ones,
// final complement), the hash that names everything in code and data.
#pragma once
#include <string_view>

#include "core/types.h"

namespace crc_detail {
constexpr u32 Entry(u32 i) {
  for (int k = 0; k < 8; ++k) i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
  return i;
}
struct Table {
  u32 v[256];
  constexpr Table() : v() {
    for (u32 i = 0; i < 256; ++i) v[i] = Entry(i);
  }
};
inline constexpr Table kTable{};
constexpr u32 Update(u32 state, u8 byte) { return kTable.v[(state ^ byte) & 0xFF] ^ (state >> 8); }
}  // namespace crc_detail

// Continues a CRC-32 over more bytes (0 for null data, crc unchanged for length 0).
u32 qorncrc32(u32 crc, const void* data, u32 length);

// The CRC-32 of a text's bytes as they are; 0 for a null or empty text.
u32 Str_Crc32(const char* text);

// A name's CRC as data files write names: the text's CRC-32, or, for a name written "0x" and
// eight hex digits, that number itself (names known only by their CRC).
u32 Str_NameCrc(const char* name);

// Compile-time forms, for names written in code: the exact bytes, and with ASCII
// capitals folded to lower case (as names given by data files are hashed).
constexpr u32 CrcExact(std::string_view s) {
  if (s.empty()) return 0;
  u32 c = 0xFFFFFFFFu;
  for (char ch : s) c = crc_detail::Update(c, (u8)ch);
  return ~c;
}
constexpr u32 CrcLower(std::string_view s) {
  if (s.empty()) return 0;
  u32 c = 0xFFFFFFFFu;
  for (char ch : s) {
    u8 b = (u8)ch;
    if (b >= 'A' && b <= 'Z') b += 0x20;
    c = crc_detail::Update(c, b);
  }
  return ~c;
}
static_assert(CrcExact("abc") == 0x352441C2u);
static_assert(CrcExact("123456789") == 0xCBF43926u);
