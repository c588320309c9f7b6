#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cdvd.h"
#include "core/file.h"
#include "platform/dvd/dvd.h"
#include "platform/os/osthread.h"
#include "platform/pad/padhost.h"
#include "resources/iopstreamer.h"
#include "resources/sifstreamer_ee_stream.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"
#include "tests/support/tempfiles.h"

namespace {

using Read = DiscReadLog::Read;

constexpr u32 kMB = 1048576;

struct Done {
  int calls = 0;
  int failures = 0;
  static void Callback(void* arg) { ++((Done*)arg)->calls; }
  static void Failure(void* arg) { ++((Done*)arg)->failures; }
};

class ReaderThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    mA = mDisc.AddPattern("a.bin", 65536, 1);
    mB = mDisc.AddPattern("b.bin", 65536, 2);
    mDisc.Mount();
    CDVD_SetStreamCreate(streamCreateEx);
    CDVD_Create(1, 0);  // starts the reader threads, once
    mFileA = File_Open("a.bin", 0);
    mFileB = File_Open("b.bin", 0);
    ASSERT_TRUE(mFileA && mFileB);
    mEntryA = DVDConvertPathToEntrynum("a.bin");
    mEntryB = DVDConvertPathToEntrynum("b.bin");
    mStreamer = new IopStreamer;
    ASSERT_NE(mStreamer, nullptr);
  }
  void TearDown() override {
    DVDTest_Reset();
    delete mStreamer;  // waits until no batch is in flight
    File_Close(mFileA);
    File_Close(mFileB);
  }

  // Runs the main thread's side of streaming, once a millisecond, until done()
  // holds (true) or five seconds have passed (false).
  template <typename F>
  bool Pump(F done, int ms = 5000) {
    for (int i = 0; i < ms; ++i) {
      mStreamer->ReceiveRequests();
      if (done()) return true;
      mStreamer->SendRequests();
      OSSleepTicks(OSMillisecondsToTicks(1));
    }
    return false;
  }
  void Keep(int ms) {
    Pump([] { return false; }, ms);
  }

  TempDisc mDisc;
  std::string mA, mB;
  WiiFile* mFileA = nullptr;
  WiiFile* mFileB = nullptr;
  s32 mEntryA = -1, mEntryB = -1;
  IopStreamer* mStreamer = nullptr;
};

}  // namespace

TEST_F(ReaderThreadTest, RequestsAreServedByPriorityFileAndDiscPosition) {
  struct R {
    WiiFile* file;
    u32 fileNumber;
    u32 byte;
    u32 size;
    int priority;
  };
  const R reqs[5] = {
      {mFileB, 1, 0, 256, 0},     {mFileA, 0, 1024, 256, 0},    {mFileA, 0, 0, 256, 0},
      {mFileB, 1, 16000, 256, 1}, {mFileA, 0, 2 * kMB, 256, 0},  // past the end of the file: zeros
  };
  alignas(32) static u8 dest[5][288];
  std::memset(dest, 0x5A, sizeof dest);
  Done done[5];
  DiscReadLog log;
  for (int i = 0; i < 5; ++i)
    mStreamer->AddRequest(reqs[i].file, 0, (reqs[i].fileNumber << 28) | (reqs[i].byte / 16), reqs[i].size, dest[i],
                          Done::Callback, &done[i], reqs[i].priority);
  EXPECT_EQ(mStreamer->isIdle(0), 0);
  ASSERT_TRUE(Pump([&] {
    for (const Done& d : done)
      if (d.calls == 0) return false;
    return true;
  }));
  // The high-priority request first, then file 0 (the two near requests in one
  // read, the far one alone), then file 1.
  const std::vector<Read> expected = {
      {mEntryB, 16000, 256}, {mEntryA, 0, 1280}, {mEntryA, 2 * kMB, 256}, {mEntryB, 0, 256}};
  EXPECT_EQ(log.Reads(), expected);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(done[i].calls, 1) << i;
    const std::string& file = reqs[i].file == mFileA ? mA : mB;
    const std::string want = reqs[i].byte < file.size() ? file.substr(reqs[i].byte, 256) : std::string(256, '\0');
    EXPECT_EQ(std::memcmp(dest[i], want.data(), 256), 0) << i;
    EXPECT_EQ(dest[i][256], 0x5A) << i;
  }
  EXPECT_EQ(mStreamer->isIdle(0), 1);
  EXPECT_EQ(mStreamer->NumRequests(), 0u);
}

TEST_F(ReaderThreadTest, ALoneRequestReadsItsLastBytesThroughATailRecord) {
  alignas(32) static u8 dest[1056];
  std::memset(dest, 0x5A, sizeof dest);
  Done done;
  DiscReadLog log;
  mStreamer->AddRequest(mFileA, 0, 320 / 16, 1000, dest, Done::Callback, &done, 0);
  ASSERT_TRUE(Pump([&] { return done.calls == 1; }));
  const std::vector<Read> expected = {{mEntryA, 320, 992}, {mEntryA, 1312, 32}};
  EXPECT_EQ(log.Reads(), expected);
  EXPECT_EQ(std::memcmp(dest, mA.data() + 320, 1000), 0);
  for (u32 k = 1000; k < sizeof dest; ++k) ASSERT_EQ(dest[k], 0x5A) << k;
}

TEST_F(ReaderThreadTest, ARemovedRequestNeverCompletesAndATakenOneCannotBeRemoved) {
  alignas(32) static u8 dest[4][256];
  Done done[4];
  DiscReadLog log;
  for (int i = 0; i < 3; ++i)
    mStreamer->AddRequest(mFileA, 0x100 + i, (u32)i * 0x10000, 256, dest[i], Done::Callback, &done[i], 0);
  EXPECT_EQ(mStreamer->RemoveRequestBySector(0x101, 0x10000), 1);
  ASSERT_TRUE(Pump([&] { return done[0].calls == 1 && done[2].calls == 1; }));
  Keep(50);
  EXPECT_EQ(done[1].calls, 0);
  for (const Read& r : log.Reads()) EXPECT_NE(r.offset, 0x100000u);

  // Once the request thread has taken a request, it stays.
  DVDTest_HoldDrive(true);
  mStreamer->AddRequest(mFileA, 0x103, 0x30, 256, dest[3], Done::Callback, &done[3], 0);
  mStreamer->SendRequests();
  for (int i = 0; i < 5000 && streamIsIdle(); ++i) OSSleepTicks(OSMillisecondsToTicks(1));
  ASSERT_EQ(streamIsIdle(), 0);
  EXPECT_EQ(mStreamer->RemoveRequestBySector(0x103, 0x30), 0);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([&] { return done[3].calls == 1; }));
  EXPECT_EQ(std::memcmp(dest[3], mA.data() + 0x300, 256), 0);
}

TEST_F(ReaderThreadTest, CellModeReadsOnlyHighPriorityRequests) {
  alignas(32) static u8 dest[3][256];
  Done done[3];
  mStreamer->SetCellMode(1);
  mStreamer->AddRequest(mFileA, 0, 0x00, 256, dest[0], Done::Callback, &done[0], 0);
  mStreamer->AddRequest(mFileA, 0, 0x40, 256, dest[1], Done::Callback, &done[1], 1);
  mStreamer->AddRequest(mFileB, 0, 0x10000000, 256, dest[2], Done::Callback, &done[2], 1);
  EXPECT_EQ(mStreamer->isIdle(1), 0);
  ASSERT_TRUE(Pump([&] { return done[1].calls == 1 && done[2].calls == 1; }));
  Keep(50);
  EXPECT_EQ(done[0].calls, 0);
  EXPECT_EQ(mStreamer->isIdle(1), 1);  // the waiting normal request does not count
  EXPECT_EQ(mStreamer->isIdle(0), 0);
  mStreamer->SetCellMode(0);
  ASSERT_TRUE(Pump([&] { return done[0].calls == 1; }));
  EXPECT_EQ(std::memcmp(dest[0], mA.data(), 256), 0);
  EXPECT_EQ(std::memcmp(dest[1], mA.data() + 0x400, 256), 0);
  EXPECT_EQ(std::memcmp(dest[2], mB.data(), 256), 0);
}

TEST_F(ReaderThreadTest, ADriveErrorIsReportedAndTheReadCompletesOnceItClears) {
  for (s32 status : {DVD_STATUS_NO_DISC, DVD_STATUS_WRONG_DISC, DVD_STATUS_RETRY}) {
    alignas(32) static u8 dest[2][256];
    std::memset(dest, 0, sizeof dest);
    Done done[2];
    DVDTest_SetDriveStatus(status);
    // Two near requests (one batch read) and a lone one.
    mStreamer->AddRequest(mFileA, 0, 0x00, 256, dest[0], Done::Callback, &done[0], 0);
    mStreamer->AddRequest(mFileA, 0, 0x20, 256, dest[1], Done::Callback, &done[1], 0);
    Done lone;
    alignas(32) static u8 loneDest[100];
    mStreamer->AddRequest(mFileB, 0, 0x10000000, 100, loneDest, Done::Callback, &lone, 1);
    int reported = 0;
    bool inError = false;
    Pump(
        [&] {
          // As the stream manager does: once per error episode.
          const int code = mStreamer->IsDVDError();
          if (code && !inError) ++reported;
          inError = code != 0;
          return false;
        },
        100);
    EXPECT_EQ(reported, 1) << status;
    EXPECT_EQ(mStreamer->IsDVDError(), status);
    EXPECT_EQ(done[0].calls + done[1].calls + lone.calls, 0) << status;
    DVDTest_SetDriveStatus(DVD_STATUS_WAITING);  // commands waiting: the last error stands
    EXPECT_EQ(mStreamer->IsDVDError(), status);
    DVDTest_SetDriveStatus(0);
    ASSERT_TRUE(Pump([&] { return done[0].calls == 1 && done[1].calls == 1 && lone.calls == 1; })) << status;
    EXPECT_EQ(mStreamer->IsDVDError(), 0);
    EXPECT_EQ(std::memcmp(dest[0], mA.data(), 256), 0);
    EXPECT_EQ(std::memcmp(dest[1], mA.data() + 0x200, 256), 0);
    EXPECT_EQ(std::memcmp(loneDest, mB.data(), 100), 0);
  }
}

TEST_F(ReaderThreadTest, ReadsThatKeepFailingAreRetriedThenReportedAsFailed) {
  struct Case {
    s32 failures;
    bool givenUp;
  };
  // Two requests of one batch (read through the batch buffer) and a lone one with a
  // tail record.
  for (const Case& c : {Case{2, false}, Case{-1, true}}) {
    SCOPED_TRACE(c.failures);
    ConsoleCapture console;
    alignas(32) static u8 dest[3][256];
    std::memset(dest, 0x5A, sizeof dest);
    Done done[3];
    DVDTest_FailReads(c.failures);
    mStreamer->AddRequest(mFileA, 0, 0x00, 256, dest[0], Done::Callback, &done[0], 0, Done::Failure);
    mStreamer->AddRequest(mFileA, 0, 0x20, 256, dest[1], Done::Callback, &done[1], 0, Done::Failure);
    ASSERT_TRUE(Pump([&] { return done[0].calls + done[0].failures == 1 && done[1].calls + done[1].failures == 1; }));
    mStreamer->AddRequest(mFileB, 0x77, 0x10000000, 100, dest[2], Done::Callback, &done[2], 1);
    ASSERT_TRUE(Pump([&] { return done[2].calls == 1 || mStreamer->NumRequests() == 0; }));
    DVDTest_FailReads(0);
    EXPECT_EQ(console.Contains("XBoxStreamMgr: disc read failed"), c.givenUp);
    const std::string untouched(256, '\x5A');
    for (int i = 0; i < 2; ++i) {
      // A failed read calls the failure callback in place of the other and writes nothing.
      EXPECT_EQ(done[i].calls, c.givenUp ? 0 : 1) << i;
      EXPECT_EQ(done[i].failures, c.givenUp ? 1 : 0) << i;
      EXPECT_EQ(std::memcmp(dest[i], c.givenUp ? untouched.data() : mA.data() + 0x200 * i, 256), 0) << i;
    }
    // Without a failure callback a failed request is answered by nobody, with a console line.
    EXPECT_EQ(done[2].calls, c.givenUp ? 0 : 1);
    EXPECT_EQ(console.Contains("bytes of 00000077 failed; the request is left unanswered"), c.givenUp);
    EXPECT_EQ(std::memcmp(dest[2], c.givenUp ? untouched.data() : mB.data(), 100), 0);
  }
}

// A session that records from before the first frame boundary: a request queued then waits for
// the boundary (nothing is read before it, so nothing arrives that no group names), and reaches
// the game at a later one.
TEST_F(ReaderThreadTest, ARecordingStepsTheReadsFromBeforeItsFirstBoundary) {
  const std::string path = TempPath("reader_session_");
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 60);
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  alignas(32) static u8 dest[256];
  Done done;
  DiscReadLog log;
  mStreamer->AddRequest(mFileA, 0, 0, 256, dest, Done::Callback, &done, 0);
  mStreamer->SendRequests();
  Keep(50);
  EXPECT_TRUE(log.Reads().empty());
  EXPECT_EQ(done.calls, 0);
  for (int f = 0; f < 4 && done.calls == 0; ++f) {
    PadHost_Frame();
    mStreamer->ReceiveRequests();
  }
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(log.Reads().size(), 1u);
  PadHost_StopSession();
  PadHost_Frame();  // out of step again
  PadHost_Reset();
  std::remove(path.c_str());
}
