// A small disc folder in a temporary directory, for tests of the disc stand-in and
// everything above it.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "core/types.h"

class TempDisc {
 public:
  TempDisc();
  // Clears the drive's test controls and removes the folder.
  ~TempDisc();
  TempDisc(const TempDisc&) = delete;
  TempDisc& operator=(const TempDisc&) = delete;

  // Writes a file (path relative to the disc, any case, forward slashes).
  void Add(const std::string& path, const std::string& bytes);
  // Writes a file of n pattern bytes and returns them.
  std::string AddPattern(const std::string& path, size_t n, u32 seed);
  // Makes the folder the disc and reads it.
  void Mount();
  const std::string& Dir() const { return mDir; }

  static std::string Pattern(size_t n, u32 seed);

 private:
  std::string mDir;
};

// Records the reads the drive carries out while it lives.
class DiscReadLog {
 public:
  struct Read {
    s32 entry;
    u32 offset;
    u32 length;
    bool operator==(const Read& o) const { return entry == o.entry && offset == o.offset && length == o.length; }
  };
  DiscReadLog();
  ~DiscReadLog();
  DiscReadLog(const DiscReadLog&) = delete;
  DiscReadLog& operator=(const DiscReadLog&) = delete;

  std::vector<Read> Reads();
  void Clear();

 private:
  static void Observe(s32 entry, u32 offset, u32 length, void* user);
  std::mutex mMutex;
  std::vector<Read> mReads;
};
