// A flash folder in a temporary directory for tests of the flash stand-in and the storage
// manager, with a helper that runs one call to its completion.
#pragma once
#include <functional>
#include <string>

#include "core/types.h"
#include "platform/nand/nand.h"

class TempFlash {
 public:
  // Makes the folder the flash and starts it afresh (faults, log and free space cleared).
  TempFlash();
  // Waits for the worker, clears the test controls, removes the folder and gives the flash
  // its previous folder back (not started: the next NANDInit makes it).
  ~TempFlash();
  TempFlash(const TempFlash&) = delete;
  TempFlash& operator=(const TempFlash&) = delete;

  // Host files by flash path ("/home/x", "/tmp/x").
  void Put(const std::string& nandPath, const std::string& bytes) const;
  bool Has(const std::string& nandPath) const;
  std::string Get(const std::string& nandPath) const;
  // The names in the host folder "home" or "tmp", sorted, hidden ones too.
  std::vector<std::string> Names(const char* folder) const;
  const std::string& Dir() const { return mDir; }

 private:
  std::string Host(const std::string& nandPath) const;
  std::string mDir;
  std::string mPreviousRoot;
};

// The answers of one call.
struct NANDAnswer {
  static constexpr s32 kNone = 0x7FFFFFFF;  // no completion came
  s32 answer;
  s32 result;  // the completion's, or kNone
};

// Issues a call (given the callback and block to pass), waits for the worker, pumps, and
// answers the immediate answer and the completion's result.
NANDAnswer NANDRun(const std::function<s32(NANDCallback, NANDCommandBlock*)>& issue);

namespace nandcalls {

inline NANDAnswer Status(const char* path, NANDStatus* status) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDGetStatusAsync(path, status, cb, b); });
}
inline NANDAnswer Check(u32 blocks, u32 files, u32* answer) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDCheckAsync(blocks, files, answer, cb, b); });
}
inline NANDAnswer Create(const char* path) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDCreateAsync(path, 0x30, 0, cb, b); });
}
inline NANDAnswer Open(const char* path, NANDFileInfo* file, u8 mode) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDOpenAsync(path, file, mode, cb, b); });
}
inline NANDAnswer Seek(NANDFileInfo* file, s32 offset, s32 origin) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDSeekAsync(file, offset, origin, cb, b); });
}
inline NANDAnswer Read(NANDFileInfo* file, void* buf, u32 length) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDReadAsync(file, buf, length, cb, b); });
}
inline NANDAnswer Write(NANDFileInfo* file, const std::string& bytes) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) {
    return NANDWriteAsync(file, bytes.data(), (u32)bytes.size(), cb, b);
  });
}
inline NANDAnswer Close(NANDFileInfo* file) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDCloseAsync(file, cb, b); });
}
inline NANDAnswer Move(const char* path, const char* dir) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDMoveAsync(path, dir, cb, b); });
}
inline NANDAnswer Delete(const char* path) {
  return NANDRun([&](NANDCallback cb, NANDCommandBlock* b) { return NANDDeleteAsync(path, cb, b); });
}

}  // namespace nandcalls
