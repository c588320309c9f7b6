/*
 * Swaps a temporary folder in as the flash's root and swaps the old root back at the end. Tests
 * plant and inspect files directly on the host, bypassing the NAND calls. NANDRun makes one
 * asynchronous call look synchronous by waiting for the worker and then pumping completions.
 */
#include "tests/support/tempflash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/tempfiles.h"

namespace fs = std::filesystem;

TempFlash::TempFlash() {
  // In memory where the host offers it: the crash tests sync hundreds of times.
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                            : fs::temp_directory_path();
  std::string tmpl = (base / "zendrabo-flash-XXXXXX").string();
  if (char* made = mkdtemp(tmpl.data())) mDir = made;
  // Saved before the new root is set; the destructor needs it, so nested instances unwind in
  // reverse order.
  mPreviousRoot = NANDGetRoot();
  NANDSetRoot(mDir.c_str());
  NANDTest_Reset();
}

TempFlash::~TempFlash() {
  NANDTest_WaitIdle(5000);
  NANDTest_Reset();
  NANDSetRoot(mPreviousRoot.c_str());
  std::error_code ec;
  if (!mDir.empty()) fs::remove_all(mDir, ec);
}

// Joined as text because the flash path starts with a slash: fs::path's operator/ would take it as
// absolute and drop mDir.
std::string TempFlash::Host(const std::string& nandPath) const { return mDir + nandPath; }

void TempFlash::Put(const std::string& nandPath, const std::string& bytes) const {
  std::ofstream out(Host(nandPath), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool TempFlash::Has(const std::string& nandPath) const { return fs::is_regular_file(Host(nandPath)); }

std::string TempFlash::Get(const std::string& nandPath) const { return ReadWholeFile(Host(nandPath)); }

std::vector<std::string> TempFlash::Names(const char* folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a missing folder yields no entries instead of throwing. Directory order
  // is unspecified, hence the sort.
  for (const auto& e : fs::directory_iterator(fs::path(mDir) / folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Reached through the block's userData; calls tells a missing completion from a delivered one.
struct Done {
  int calls = 0;
  s32 result = NANDAnswer::kNone;
  static void Callback(s32 result, NANDCommandBlock* block) {
    Done* d = static_cast<Done*>(block->userData);
    ++d->calls;
    d->result = result;
  }
};
}  // namespace

NANDAnswer NANDRun(const std::function<s32(NANDCallback, NANDCommandBlock*)>& issue) {
  Done done;
  // The block and done live on this stack frame, so the completion has to run before the function
  // returns.
  NANDCommandBlock block;
  block.userData = &done;
  const s32 answer = issue(Done::Callback, &block);
  EXPECT_TRUE(NANDTest_WaitIdle(5000));
  NANDRunCompletions();
  // No completion is accepted too: the immediate answer is then paired with kNone. A second one
  // fails the test.
  EXPECT_LE(done.calls, 1);
  return NANDAnswer{answer, done.calls ? done.result : NANDAnswer::kNone};
}
