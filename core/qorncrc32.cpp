/*
 * Runs the shared table step over raw bytes or text; a name written as a full hexadecimal number
 * skips the hashing.
 */
#include "core/qorncrc32.h"

u32 qorncrc32(u32 crc, const void* data, u32 length) {
  if (!data) return 0;
  if (length == 0) return crc;
  const u8* p = static_cast<const u8*>(data);
  // Undoes the final complement of an earlier call, so a CRC taken in pieces equals one over the
  // whole; 0 starts a new one.
  u32 c = ~crc;
  for (u32 i = 0; i < length; ++i) c = crc_detail::Update(c, p[i]);
  return ~c;
}

u32 Str_Crc32(const char* text) {
  if (!text || !*text) return 0;
  u32 c = 0xFFFFFFFFu;
  for (const u8* p = (const u8*)text; *p; ++p) c = crc_detail::Update(c, *p);
  return ~c;
}

u32 Str_NameCrc(const char* name) {
  if (!name) return 0;
  if (name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    u32 v = 0;
    int i = 2;
    for (; i < 10; ++i) {
      const char c = name[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) break;
      v = (v << 4) | (u32)d;
    }
    // A short number such as "0x12", or one with text behind it, is hashed as text.
    if (i == 10 && name[10] == 0) return v;
  }
  return Str_Crc32(name);
}
