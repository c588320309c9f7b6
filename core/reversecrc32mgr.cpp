/*
 * Remembers names by their CRC so that a bare hash can be shown as text. Add fills the table, Find
 * reports a miss as null, and Get substitutes a formatted hexadecimal text instead.
 */
#include "core/reversecrc32mgr.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace Corvanth {

void* ReverseCrc32Mgr::operator new(size_t size) {
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}

void ReverseCrc32Mgr::operator delete(void* p) { std::free(p); }

ReverseCrc32Mgr::ReverseCrc32Mgr() : mNextBuffer(0) {
  mNames.max_load_factor(2.0f);
  for (auto& b : mBuffers) b[0] = 0;
}

void ReverseCrc32Mgr::Add(Crc32 crc, const char* name) {
  // try_emplace keeps the first name stored for a CRC; later ones are ignored.
  if (name && *name) mNames.try_emplace(crc.Value(), name);
}

void ReverseCrc32Mgr::Add(const char* name) {
  if (name) Add(Crc32(name), name);
}

const char* ReverseCrc32Mgr::Find(Crc32 crc) const {
  const auto it = mNames.find(crc.Value());
  return it == mNames.end() ? nullptr : it->second.c_str();
}

const char* ReverseCrc32Mgr::Get(Crc32 crc) {
  if (const char* name = Find(crc)) return name;
  char* buf = mBuffers[mNextBuffer];
  std::snprintf(buf, sizeof mBuffers[0], "0x%08x(reverse lookup n/a)", crc.Value());
  // The buffers rotate, so a fallback text is overwritten by the sixteenth miss after it.
  mNextBuffer = (mNextBuffer + 1) % 16;
  return buf;
}

}  // namespace Corvanth
