// Debug reverse lookup from a name hash to a printable text.
#pragma once
#include <unordered_map>
#include <string>

#include "core/crc32.h"
#include "core/singleton.h"

namespace Corvanth {

class ReverseCrc32Mgr {
 public:
  ReverseCrc32Mgr();
  void Add(Crc32 crc, const char* name);
  void Add(const char* name);
  // A printable text for the hash; it stays intact for the next 15 calls.
  const char* Get(Crc32 crc);

  static ReverseCrc32Mgr* Instance() { return Singleton<ReverseCrc32Mgr, 5>::Instance(); }

 private:
  std::unordered_map<Crc32, std::string> mNames;
  u32 mNextBuffer;
  char mBuffers[16][64];
};

}  // namespace Corvanth
