#include "core/reversecrc32mgr.h"

#include <cstdio>

namespace Corvanth {

ReverseCrc32Mgr::ReverseCrc32Mgr() : mNextBuffer(0) {
  mNames.max_load_factor(2.0f);
  for (auto& b : mBuffers) b[0] = 0;
}

void ReverseCrc32Mgr::Add(Crc32, const char*) {}

void ReverseCrc32Mgr::Add(const char* name) { (void)Crc32(name); }

const char* ReverseCrc32Mgr::Get(Crc32 crc) {
  char* buf = mBuffers[mNextBuffer];
  std::snprintf(buf, sizeof mBuffers[0], "0x%08x(reverse lookup n/a)", crc.Value());
  mNextBuffer = (mNextBuffer + 1) % 16;
  return buf;
}

}  // namespace Corvanth
