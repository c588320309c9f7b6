/*
 * Computes a CRC-32 over bytes, optionally folding ASCII capitals to lower case; the text
 * constructor always folds, so strings differing only in such case get equal values.
 */
#include "core/crc32.h"

#include <cstring>

namespace Corvanth {

Crc32::Crc32(const char* text) : mValue(0) {
  if (text) Set(text, (unsigned long)std::strlen(text), true);
}

Crc32::Crc32(const void* data, unsigned long length, bool foldCase) : mValue(0) { Set(data, length, foldCase); }

void Crc32::Set(const void* data, unsigned long length, bool foldCase) {
  // Zero matches the formula below for no bytes: ~0xFFFFFFFF is 0.
  if (!data || length == 0) {
    mValue = 0;
    return;
  }
  const u8* p = static_cast<const u8*>(data);
  u32 c = 0xFFFFFFFFu;
  for (unsigned long i = 0; i < length; ++i) {
    u8 b = p[i];
    if (foldCase && b >= 'A' && b <= 'Z') b += 0x20;
    c = crc_detail::Update(c, b);
  }
  mValue = ~c;
}

}  // namespace Corvanth
