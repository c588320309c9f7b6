#include "core/qorncrc32.h"

u32 qorncrc32(u32 crc, const void* data, u32 length) {
  if (!data) return 0;
  if (length == 0) return crc;
  const u8* p = static_cast<const u8*>(data);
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
