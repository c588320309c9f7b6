/*
 * Tests disc file reading at two levels: the WiiFile functions, and the CDVD table of file slots
 * above them. Each test gets a freshly mounted two-file disc, while the DVDTest_ calls hold the
 * drive, force a status or make reads fail. The error callback and the return-on-error switch are
 * global, so the fixture resets them on both sides of a test. Results are judged by the bytes
 * delivered, the file position, the callback counts and the console text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cdvd.h"
#include "core/file.h"
#include "core/filedev.h"
#include "platform/dvd/dvd.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"

namespace {

using Read = DiscReadLog::Read;

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The returned bytes are the reference for later comparisons. A length of 300 is not a
    // multiple of 32, so the file does not end on a read unit.
    mBytes = mDisc.AddPattern("data/levels/town_r.wii", 300, 5);
    mDisc.AddPattern("system.cnf", 50, 6);
    mDisc.Mount();
    // Entry numbers can be looked up only once the disc is mounted, so this must follow Mount().
    mEntry = DVDConvertPathToEntrynum("data/levels/town_r.wii");
    ASSERT_GE(mEntry, 0);
    File_SetDVDErrorCB(nullptr, nullptr);
    File_SetReturnOnError(0);
  }
  // Tests register a callback whose user pointer is a local ErrorLog. Clearing it here keeps a
  // later read from calling into a dead stack frame.
  void TearDown() override {
    File_SetDVDErrorCB(nullptr, nullptr);
    File_SetReturnOnError(0);
  }

  TempDisc mDisc;
  std::string mBytes;
  s32 mEntry = -1;
};

struct ErrorLog {
  int calls = 0;
  s32 lastStatus = 0;
  // Compared after calls has been raised, so the first call counts as 1 and a value of 0 is not
  // matched.
  int clearAfter = 0;  // clears the drive status on this call (0: never)
  static void Callback(int status, void* user) {
    ErrorLog* log = (ErrorLog*)user;
    ++log->calls;
    log->lastStatus = status;
    if (log->calls == log->clearAfter) DVDTest_SetDriveStatus(0);
  }
};

}  // namespace

// Reads go to the drive in units of 32 bytes. For 100 bytes, 96 are read as whole units and the
// last 4 come from a separate 32-byte read. The call returns 100 but the position moves to 128, so
// a following read without a seek would miss 28 bytes.
TEST_F(FileTest, ReadSplitsIntoWholeUnitsAndATailBuffer) {
  struct Case {
    u32 position;
    u32 length;
    std::vector<Read> reads;  // entry filled in below
    u32 endPosition;
  };
  const Case cases[] = {
      {0, 100, {{0, 0, 96}, {0, 96, 32}}, 128},
      {0, 64, {{0, 0, 64}}, 64},
      {0, 20, {{0, 0, 32}}, 32},
      {64, 40, {{0, 64, 32}, {0, 96, 32}}, 128},
      {0, 0, {}, 0},
  };
  WiiFile* file = File_Open("data/levels/town_r.wii", 0);
  ASSERT_NE(file, nullptr);
  for (const Case& c : cases) {
    DiscReadLog log;
    alignas(32) char dest[256];
    // The fill shows whether anything is written past the requested length, which would happen if
    // the rounded-up tail went directly into dest.
    std::memset(dest, 0x5A, sizeof dest);
    File_Seek(file, c.position, 0);
    EXPECT_EQ(File_Read(file, dest, c.length), c.length) << c.length;
    EXPECT_EQ(file->position, c.endPosition) << c.length;
    std::vector<Read> expected = c.reads;
    // The entry number is known only after mounting, so the zeros in the table are replaced in a
    // copy.
    for (Read& r : expected) r.entry = mEntry;
    EXPECT_EQ(log.Reads(), expected) << c.length;
    EXPECT_EQ(std::memcmp(dest, mBytes.data() + c.position, c.length), 0) << c.length;
    for (u32 k = c.length; k < sizeof dest; ++k) ASSERT_EQ(dest[k], 0x5A) << "byte " << k << " of " << c.length;
  }
  File_Close(file);
}

TEST_F(FileTest, OpenNormalisesThePath) {
  struct Case {
    const char* path;
    bool opens;
  };
  const Case cases[] = {
      {"DATA\\Levels\\Town_R.WII", true},
      {"data/levels/town_r.wii", true},
      {"Data/Levels\\town_r.wii", true},
      {"SYSTEM.CNF", true},
      {"", false},
      {nullptr, false},
      {"data/levels", false},
      {"data/levels/town_m.wii", false},
  };
  for (const Case& c : cases) {
    WiiFile* file = File_Open(c.path, 0);
    EXPECT_EQ(file != nullptr, c.opens) << (c.path ? c.path : "(null)");
    // Also runs for the paths that failed to open, so File_Close must accept null.
    File_Close(file);
  }

  WiiFile* file = File_Open("DATA\\LEVELS\\TOWN_R.WII", 0);
  ASSERT_NE(file, nullptr);
  DVDFileInfo direct;
  // Opens the same entry directly, as an independent reference for the start address and length.
  ASSERT_TRUE(DVDFastOpen(mEntry, &direct));
  EXPECT_EQ(file->entry, mEntry);
  EXPECT_EQ(file->position, 0u);
  EXPECT_EQ(file->info.cb.userData, file);
  EXPECT_EQ(File_Length(file), 300u);
  // The offset is counted in 4-byte words, hence the shift by 2.
  EXPECT_EQ(File_DiskOffset(file), direct.startAddr >> 2);
  DVDFileInfo copy;
  File_CopyDVDFileInfo(file, &copy);
  EXPECT_EQ(copy.startAddr, direct.startAddr);
  EXPECT_EQ(copy.length, 300u);
  EXPECT_EQ(copy.entry, mEntry);
  File_Close(file);
}

TEST_F(FileTest, ReadWaitsOutADriveErrorAndCompletes) {
  for (s32 status : {DVD_STATUS_NO_DISC, DVD_STATUS_WRONG_DISC, DVD_STATUS_RETRY}) {
    ErrorLog errors;
    // The fifth callback clears the drive status, which is what lets the waiting read finish. With
    // 0 here, nothing in this test would end the wait.
    errors.clearAfter = 5;
    File_SetDVDErrorCB(ErrorLog::Callback, &errors);
    WiiFile* file = File_Open("data/levels/town_r.wii", 0);
    ASSERT_NE(file, nullptr);
    DVDTest_SetDriveStatus(status);
    alignas(32) char dest[160];
    EXPECT_EQ(File_Read(file, dest, 150), 150u) << status;
    EXPECT_EQ(std::memcmp(dest, mBytes.data(), 150), 0) << status;
    EXPECT_EQ(errors.calls, 5) << status;  // every pass of the wait, until the disc is back
    EXPECT_EQ(errors.lastStatus, status);
    // 150 bytes take five units, 5 * 32 = 160.
    EXPECT_EQ(file->position, 160u);
    File_Close(file);
  }
}

// With return-on-error set, the first drive error ends the read: one callback, a result of 0 and
// an unchanged position, so the same read can simply be repeated.
TEST_F(FileTest, ReturnOnErrorGivesUpAndNothingLandsAfterwards) {
  ErrorLog errors;
  File_SetDVDErrorCB(ErrorLog::Callback, &errors);
  File_SetReturnOnError(1);
  WiiFile* file = File_Open("data/levels/town_r.wii", 0);
  ASSERT_NE(file, nullptr);
  DVDTest_HoldDrive(true);  // the read stays queued
  DVDTest_SetDriveStatus(DVD_STATUS_RETRY);
  alignas(32) char dest[128];
  std::memset(dest, 0x5A, sizeof dest);
  EXPECT_EQ(File_Read(file, dest, 100), 0u);
  EXPECT_EQ(errors.calls, 1);
  EXPECT_EQ(errors.lastStatus, DVD_STATUS_RETRY);
  // The disc comes back: the abandoned read must not arrive late.
  DVDTest_SetDriveStatus(0);
  DVDTest_HoldDrive(false);
  // Once the drive is idle, a request still in the queue would have been served, so only now does
  // an untouched dest prove that the read was cancelled.
  ASSERT_TRUE(DVDTest_WaitIdle(5000));
  for (char c : dest) ASSERT_EQ(c, 0x5A);
  EXPECT_EQ(file->position, 0u);
  // And the file reads normally again.
  File_SetReturnOnError(0);
  EXPECT_EQ(File_Read(file, dest, 100), 100u);
  EXPECT_EQ(std::memcmp(dest, mBytes.data(), 100), 0);
  File_Close(file);
}

TEST_F(FileTest, FailedReadsAreRetriedAFewTimes) {
  struct Case {
    s32 failures;
    u32 result;
    bool message;
  };
  // One or three failures in a row are absorbed without a message. With -1 the reads keep failing,
  // and File_Read gives up with 0 and reports it.
  const Case cases[] = {{1, 100, false}, {3, 100, false}, {-1, 0, true}};
  for (const Case& c : cases) {
    ConsoleCapture console;
    WiiFile* file = File_Open("data/levels/town_r.wii", 0);
    ASSERT_NE(file, nullptr);
    DVDTest_FailReads(c.failures);
    alignas(32) char dest[128] = {};
    EXPECT_EQ(File_Read(file, dest, 100), c.result) << c.failures;
    DVDTest_FailReads(0);
    ASSERT_TRUE(DVDTest_WaitIdle(5000));
    if (c.result) {
      EXPECT_EQ(std::memcmp(dest, mBytes.data(), 100), 0) << c.failures;
    }
    EXPECT_EQ(console.Contains("File_Read: disc read failed"), c.message) << c.failures;
    File_Close(file);
  }
}

// Slots are handed out from the lowest free index, so the pointers can be compared with the table
// itself. CDVD_nOpen must follow every open and close, and a failed open must not use up a slot.
TEST_F(FileTest, TwentyFileSlots) {
  CDVD_Create(1, 0);
  ASSERT_EQ(CDVD_nOpen, 0);
  EXPECT_EQ(CDVD_Open("data/levels/town_m.wii", 0), nullptr);  // missing: the slot stays free
  EXPECT_EQ(CDVD_aFiles[0].state, (u32)CDVD_STATE_FREE);
  CDVDFile* slots[kCDVDMaxFiles];
  for (int i = 0; i < kCDVDMaxFiles; ++i) {
    slots[i] = CDVD_Open("Data\\Levels\\Town_R.wii", 0);
    ASSERT_EQ(slots[i], &CDVD_aFiles[i]);
    EXPECT_EQ(slots[i]->state, (u32)CDVD_STATE_OPEN);
    EXPECT_EQ(CDVD_Length(slots[i]), 300u);
    EXPECT_EQ(CDVD_Pos(slots[i]), 0u);
    EXPECT_NE(CDVD_GetFileP(slots[i]), nullptr);
    EXPECT_FALSE(CDVD_isDone(slots[i]));
  }
  EXPECT_EQ(CDVD_nOpen, kCDVDMaxFiles);
  {
    ConsoleCapture console;
    EXPECT_EQ(CDVD_Open("system.cnf", 0), nullptr);
    EXPECT_TRUE(console.Contains("CDVD_Open: all 20 file slots are in use"));
  }
  // A closed slot is the next one taken.
  CDVD_Close(slots[7]);
  EXPECT_EQ(CDVD_nOpen, kCDVDMaxFiles - 1);
  EXPECT_EQ(CDVD_aFiles[7].file, nullptr);
  slots[7] = CDVD_Open("system.cnf", 0);
  EXPECT_EQ(slots[7], &CDVD_aFiles[7]);
  EXPECT_EQ(CDVD_Length(slots[7]), 50u);
  // The state is set by hand because this test starts no read; CDVD_isDone was false for the same
  // slots while they were merely open.
  slots[7]->state = CDVD_STATE_DONE;
  EXPECT_TRUE(CDVD_isDone(slots[7]));
  for (CDVDFile* slot : slots) CDVD_Close(slot);
  EXPECT_EQ(CDVD_nOpen, 0);
  // Only the first call sets the table up.
  CDVD_Create(1, 0);
  EXPECT_EQ(CDVD_nOpen, 0);
}
