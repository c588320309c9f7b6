#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dvd/dvd.h"
#include "platform/os/osthread.h"
#include "tests/support/tempdisc.h"

namespace {

using Read = DiscReadLog::Read;

// Outcome of one read. It must outlive the read, as the callback reaches it by pointer. The
// starting result 1234 differs from the 64 bytes the tests read, so a callback that never ran
// cannot pass for a good read; the atomics let the test look whichever thread runs the callback.
struct Completion {
  std::atomic<s32> result{1234};
  std::atomic<int> calls{0};
  static void Callback(s32 result, DVDFileInfo* info) {
    Completion* c = (Completion*)info->cb.userData;
    c->result.store(result);
    c->calls.fetch_add(1);
  }
};

// Looks the path up first, since a negative entry means there is no such file, and then ties the
// Completion to the command block. Callers must do this before issuing a read with
// Completion::Callback, which dereferences userData.
bool Open(const char* path, DVDFileInfo* info, Completion* c) {
  const s32 entry = DVDConvertPathToEntrynum(path);
  if (entry < 0 || !DVDFastOpen(entry, info)) return false;
  info->cb.userData = c;
  return true;
}

}  // namespace

TEST(DVD, EntriesFollowTheSortedLowerCasePaths) {
  TempDisc disc;
  disc.AddPattern("b.bin", 40000, 1);
  disc.AddPattern("Data/Levels/Town_R.wii", 10, 2);
  disc.AddPattern("data/a.txt", 0, 3);
  disc.Mount();

  struct Case {
    const char* path;
    s32 entry;
  };
  const Case cases[] = {
      {"b.bin", 0},
      {"data/a.txt", 1},
      {"data/levels/town_r.wii", 2},
      {"/data/levels/town_r.wii", 2},  // a leading slash is the disc's root
      {"Data/Levels/Town_R.wii", -1},  // the disc's names are lower case
      {"data\\a.txt", -1},
      {"data", -1},  // folders are no files
      {"missing.bin", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(DVDConvertPathToEntrynum(c.path), c.entry) << c.path;

  // Disc addresses follow the same order, each file on a 32 KiB boundary past the last.
  DVDFileInfo info[3];
  u32 lastEnd = 0;
  for (s32 e = 0; e < 3; ++e) {
    ASSERT_TRUE(DVDFastOpen(e, &info[e]));
    // startAddr counts units of four bytes; it is widened before the multiplication so that the
    // byte address cannot wrap at 32 bits. With 40000 bytes, b.bin runs past one 32 KiB block
    // (32768), so the next file starts at least 65536 bytes after it.
    const u64 start = (u64)info[e].startAddr * 4;
    EXPECT_EQ(start % 0x8000, 0u);
    EXPECT_GE(start, lastEnd);
    lastEnd = (u32)(start + info[e].length);
  }
  EXPECT_EQ(info[0].length, 40000u);
  EXPECT_EQ(info[2].length, 10u);
  EXPECT_FALSE(DVDFastOpen(3, &info[0]));
}

// The disc's identity is the same for the same files in another folder, and another for a
// change of any file's bytes (its size kept), name or presence; no disc has none.
TEST(DVD, TheDiscsIdentityFollowsItsFilesNamesAndBytes) {
  const auto identity = [](const std::vector<std::pair<std::string, std::string>>& files) {
    TempDisc disc;
    for (const auto& [path, bytes] : files) disc.Add(path, bytes);
    disc.Mount();
    return DVDHost_DiscIdentity();
  };
  const std::string big = TempDisc::Pattern(200000, 7);  // more than one piece of the hashing
  // Flipping one bit three quarters of the way in keeps the size, so only hashing the later
  // contents can tell the two files apart.
  std::string bigChanged = big;
  bigChanged[150000] ^= 1;
  const u32 base = identity({{"data/level.wii", big}, {"system.cnf", "BOOT"}});
  EXPECT_NE(base, 0u);
  EXPECT_EQ(identity({{"system.cnf", "BOOT"}, {"Data/Level.wii", big}}), base);  // another folder, written otherwise
  // The last case keeps the joined bytes of both files the same (the B of BOOT moves to the end of
  // the level), so the identity must also depend on where a file ends. The added file x is empty:
  // its presence alone must count.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  } others[] = {
      {"a byte changed", {{"data/level.wii", bigChanged}, {"system.cnf", "BOOT"}}},
      {"a file renamed", {{"data/level2.wii", big}, {"system.cnf", "BOOT"}}},
      {"a file more", {{"data/level.wii", big}, {"system.cnf", "BOOT"}, {"x", ""}}},
      {"a file less", {{"data/level.wii", big}}},
      {"bytes moved between files", {{"data/level.wii", big + "B"}, {"system.cnf", "OOT"}}},
  };
  for (const auto& c : others) EXPECT_NE(identity(c.files), base) << c.name;
  DVDSetRoot("/nonexistent/zendrabo-disc");
  EXPECT_EQ(DVDHost_DiscIdentity(), 0u);
}

TEST(DVD, ReadsGoByPriorityAndReadZerosPastTheEnd) {
  TempDisc disc;
  const std::string bytes = disc.AddPattern("f.bin", 100, 7);
  disc.Mount();
  DiscReadLog log;

  // With the drive held, all three reads are queued before one can start; otherwise the first one
  // issued could run ahead of its priority.
  DVDTest_HoldDrive(true);
  DVDFileInfo info[3];
  Completion done[3];
  alignas(32) u8 buf[3][128];
  std::memset(buf, 0xAA, sizeof buf);
  const s32 priorities[3] = {3, 1, 2};
  const u32 offsets[3] = {0, 32, 64};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Open("f.bin", &info[i], &done[i]));
    ASSERT_TRUE(DVDReadAsyncPrio(&info[i], buf[i], 64, offsets[i], Completion::Callback, priorities[i]));
  }
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATUS_BUSY);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(DVDTest_WaitIdle(5000));
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATUS_READY);

  // The lowest priority number goes first: priorities 3, 1, 2 belong to offsets 0, 32, 64, so the
  // drive reads at 32, then 64, then 0.
  const std::vector<Read> expected = {{0, 32, 64}, {0, 64, 64}, {0, 0, 64}};
  EXPECT_EQ(log.Reads(), expected);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i].calls.load(), 1);
    EXPECT_EQ(done[i].result.load(), 64);
    EXPECT_EQ(DVDGetCommandBlockStatus(&info[i].cb), DVD_STATUS_READY);
    // The file has 100 bytes: what lies behind them reads as zeros.
    for (u32 k = 0; k < 64; ++k) {
      const u32 at = offsets[i] + k;
      // The read at offset 64 gets 36 bytes of the file and then 28 zeros, yet its result is still
      // the full 64. The 0xAA fill tells a written zero from a byte left alone.
      EXPECT_EQ(buf[i][k], at < 100 ? (u8)bytes[at] : 0) << "read " << i << " byte " << k;
    }
    EXPECT_EQ(buf[i][64], 0xAA);  // nothing beyond the requested length
  }
}

TEST(DVD, DriveErrorsCoverAndInjectedFailuresFailReads) {
  TempDisc disc;
  disc.AddPattern("f.bin", 64, 1);
  disc.Mount();

  struct Case {
    const char* what;
    s32 status;     // forced drive status
    bool cover;     // cover open
    s32 failReads;  // injected failures
    s32 expectedResult;
    s32 expectedBlockState;
    s32 expectedDiscCheck;
  };
  const Case cases[] = {
      {"ready", 0, false, 0, 64, DVD_STATUS_READY, 1},
      {"no disc", DVD_STATUS_NO_DISC, false, 0, DVD_RESULT_FAILED, DVD_STATUS_NO_DISC, 0},
      {"wrong disc", DVD_STATUS_WRONG_DISC, false, 0, DVD_RESULT_FAILED, DVD_STATUS_WRONG_DISC, 0},
      {"retry", DVD_STATUS_RETRY, false, 0, DVD_RESULT_FAILED, DVD_STATUS_RETRY, 1},
      {"cover open", 0, true, 0, DVD_RESULT_FAILED, DVD_STATUS_COVER_OPEN, 0},
      {"injected", 0, false, 1, DVD_RESULT_FAILED, DVD_STATUS_FATAL, 1},
  };
  for (const Case& c : cases) {
    DVDTest_SetDriveStatus(c.status);
    DVDTest_SetCoverOpen(c.cover);
    DVDTest_FailReads(c.failReads);
    // An injected failure does not show in the drive status: the drive reports ready, and only the
    // read's own block ends as fatal.
    const s32 drive = c.status ? c.status : c.cover ? DVD_STATUS_COVER_OPEN : DVD_STATUS_READY;
    EXPECT_EQ(DVDGetDriveStatus(), drive) << c.what;

    DVDFileInfo info;
    Completion done;
    alignas(32) u8 buf[64];
    ASSERT_TRUE(Open("f.bin", &info, &done));
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 64, 0, Completion::Callback, 2));
    // Static, so that the lambda needs no capture and still converts to a plain callback pointer.
    // It is set to -1 for each case because the expected answers are 0 and 1.
    static std::atomic<s32> sCheck;
    sCheck = -1;
    DVDCommandBlock check{};
    ASSERT_TRUE(DVDCheckDiskAsync(&check, [](s32 result, DVDCommandBlock*) { sCheck = result; }));
    ASSERT_TRUE(DVDTest_WaitIdle(5000));
    EXPECT_EQ(done.result.load(), c.expectedResult) << c.what;
    EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), c.expectedBlockState) << c.what;
    EXPECT_EQ(sCheck.load(), c.expectedDiscCheck) << c.what;

    // The failure does not outlive its cause: the next read goes through.
    DVDTest_Reset();
    Completion again;
    // A fresh Completion keeps the first read's result from being taken for this one. The file is
    // not opened again: the same info must work after a failure.
    info.cb.userData = &again;
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 64, 0, Completion::Callback, 2));
    ASSERT_TRUE(DVDTest_WaitIdle(5000));
    EXPECT_EQ(again.result.load(), 64) << c.what;
  }

  // A disc folder that is not there: no disc.
  DVDSetRoot((disc.Dir() + "/absent").c_str());
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATUS_NO_DISC);
  EXPECT_EQ(DVDConvertPathToEntrynum("f.bin"), -1);
  disc.Mount();
}

TEST(DVD, CancelTakesBackAQueuedRead) {
  TempDisc disc;
  disc.AddPattern("f.bin", 64, 1);
  disc.Mount();
  // Keeps the read in the queue, so the cancel below cannot race with its completion.
  DVDTest_HoldDrive(true);
  DVDFileInfo info;
  Completion done;
  alignas(32) u8 buf[64];
  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_TRUE(Open("f.bin", &info, &done));
  ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 64, 0, Completion::Callback, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&info, buf, 64, 0, Completion::Callback, 2));  // still busy
  EXPECT_TRUE(DVDCancel(&info.cb));
  EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), DVD_STATUS_CANCELED);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(DVDTest_WaitIdle(5000));
  // A cancelled read neither calls back nor touches the buffer, even once the drive runs again.
  EXPECT_EQ(done.calls.load(), 0);
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_FALSE(DVDCancel(&info.cb));  // nothing left to take back
}
