/*
 * Builds a throw-away folder, fills it with chosen or generated bytes and hands it to the DVD
 * layer as its root. Files are put in place before Mount, which sets the root and then starts the
 * drive. A separate log hooks the read observer for its lifetime.
 */
#include "tests/support/tempdisc.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dvd/dvd.h"

namespace fs = std::filesystem;

TempDisc::TempDisc() {
  std::string tmpl = (fs::temp_directory_path() / "zendrabo-disc-XXXXXX").string();
  if (char* made = mkdtemp(tmpl.data())) mDir = made;
}

TempDisc::~TempDisc() {
  // Let outstanding reads finish before the controls are reset and the folder goes.
  DVDTest_WaitIdle(5000);
  DVDTest_Reset();
  std::error_code ec;
  if (!mDir.empty()) fs::remove_all(mDir, ec);
}

void TempDisc::Add(const std::string& path, const std::string& bytes) {
  const fs::path p = fs::path(mDir) / path;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string TempDisc::AddPattern(const std::string& path, size_t n, u32 seed) {
  std::string bytes = Pattern(n, seed);
  Add(path, bytes);
  return bytes;
}

void TempDisc::Mount() {
  DVDSetRoot(mDir.c_str());
  DVDInit();
}

std::string TempDisc::Pattern(size_t n, u32 seed) {
  std::string s(n, '\0');
  u32 x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly. Seed 0
    // starts x at 1, the first step gives 0x41C67EA6, so the first byte is 0xC6.
    x = x * 1103515245u + 12345u;
    s[i] = (char)(x >> 16);
  }
  return s;
}

DiscReadLog::DiscReadLog() { DVDTest_SetReadObserver(&DiscReadLog::Observe, this); }

DiscReadLog::~DiscReadLog() { DVDTest_SetReadObserver(nullptr, nullptr); }

void DiscReadLog::Observe(s32 entry, u32 offset, u32 length, void* user) {
  DiscReadLog* log = (DiscReadLog*)user;
  std::lock_guard<std::mutex> lock(log->mMutex);
  log->mReads.push_back(Read{entry, offset, length});
}

// Returns a copy made under the lock, so the caller can walk it while Observe appends.
std::vector<DiscReadLog::Read> DiscReadLog::Reads() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReads;
}

void DiscReadLog::Clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mReads.clear();
}
