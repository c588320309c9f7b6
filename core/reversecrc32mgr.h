// Debug reverse lookup from a name hash to a printable text.
#pragma once
#include <string>
#include <unordered_map>

#include "core/crc32.h"
#include "core/singleton.h"
#include "core/sysalloc.h"

namespace Corvanth {

class ReverseCrc32Mgr {
 public:
  ReverseCrc32Mgr();
  void Add(Crc32 crc, const char* name);
  void Add(const char* name);
  // A printable text for the hash: the name added for it, else a text naming the value that
  // stays intact for the next 15 calls.
  const char* Get(Crc32 crc);
  // The name added for the hash, or null.
  const char* Find(Crc32 crc) const;

  // The lookup lives in system memory with its names: it outlives the heaps of the moment.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  static ReverseCrc32Mgr* Instance() { return Singleton<ReverseCrc32Mgr, 5>::Instance(); }

 private:
  typedef std::basic_string<char, std::char_traits<char>, SystemAllocator<char>> Name;
  struct Hash {
    size_t operator()(u32 v) const { return v; }
  };
  std::unordered_map<u32, Name, Hash, std::equal_to<u32>, SystemAllocator<std::pair<const u32, Name>>> mNames;
  u32 mNextBuffer;
  char mBuffers[16][64];
};

}  // namespace Corvanth
