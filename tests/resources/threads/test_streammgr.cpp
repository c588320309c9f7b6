// The stream manager over a temporary disc: stream files, shared entries with their
// reference counts, deferred deletion, city data, disc errors, the cell request
// limits, the memory lock with its read-back and the script switch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/cdvd.h"
#include "core/mempool.h"
#include "core/qornheap.h"
#include "platform/dvd/dvd.h"
#include "resources/citygrid.h"
#include "resources/iopstreamer.h"
#include "resources/sifstreamer_ee_stream.h"
#include "resources/stream_mem_alloc.h"
#include "resources/streamdataentry.h"
#include "resources/streammgr.h"
#include "tests/resources/threads/streamdisc.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"
#include "tools/streamwriter.h"

namespace {

// Small stream files of short texts are put on a test disc, and a counting entry class is streamed
// from them through StreamMgr's static calls. A test registers files, pumps until their indexes
// are in, creates entries by key and type, pumps until the records arrive, then drops its
// references and checks what was destroyed. The drive hooks stop or fail reads, so the states
// between a request and its arrival can be checked too. Destruction is counted in a global,
// because a destroyed entry can no longer be asked.
constexpr u32 kRomA = 0xA0000001, kRomB = 0xA0000002, kMesh = 0xB0000001, kMeshData = 0xC0000001, kTex = 0xD0000001;

// Counts destructor runs, including those of entries that Create throws away as missing. AddFiles
// sets it to 0, and tests that go through several phases reset it between them.
int gDestroyed = 0;

// An entry class that records what the manager does to it.
class ProbeEntry : public StreamDataEntry {
 public:
  ProbeEntry(u32 crc, u32 type, int cityData, u32 priority) : StreamDataEntry(crc, type, cityData, priority) {}
  ~ProbeEntry() override { ++gDestroyed; }

  // The lookup every entry class does: share a registered entry, else make one.
  static ProbeEntry* Create(u32 crc, u32 type, int cityData = 0, u32 priority = 0) {
    if (StreamDataEntry* found = StreamMgr::FindEntry(crc, type)) {
      // The city test comes first, so a city request on a suspended entry marks it without waking
      // it or adding a reference. A suspended entry is resumed instead of getting AddRef; Resume
      // itself brings its count from 0 to 1.
      if (cityData)
        found->SetFlags(kCityData);
      else if (found->Is(kSuspended))
        found->Resume();
      else
        found->AddRef();
      return static_cast<ProbeEntry*>(found);
    }
    ProbeEntry* e = new ProbeEntry(crc, type, cityData, priority);
    // The base constructor has already looked the record up and asked for its memory. When no file
    // knows the key, or the type's table is full, the entry is marked missing and must be deleted
    // here, which also raises gDestroyed.
    if (e->Is(kMissing)) {
      delete e;
      return nullptr;
    }
    return e;
  }

  // A nonzero argument means the same record was read back after a memory lock: the entry was
  // resolved before, so its flags stay as they are and just the reload is counted. The first time,
  // the flags are set before OnObjectReadyToUse, so code run from there finds the entry ready.
  void Resolve(int reloaded) override {
    EXPECT_TRUE(Is(kLoaded)) << "resolved before its record arrived";
    if (reloaded) {
      ++reloads;
      return;
    }
    ++resolves;
    SetFlags(kResolved | kReady);
    OnObjectReadyToUse();
  }
  void OnSuspend() override { ++suspends; }
  void OnResume() override { ++resumes; }
  void OnFlushData() override { ++flushes; }
  // Reads up to the first zero byte, so it relies on the text being shorter than its 40-byte
  // field. It gives "(none)" once the entry has no memory.
  std::string Text() const { return GetData() ? std::string(static_cast<const char*>(GetData())) : "(none)"; }

  int resolves = 0, reloads = 0, suspends = 0, resumes = 0, flushes = 0;
};

// Builds a whole stream file in memory, one 40-byte text record per pair. The string is made from
// a byte range, so zero bytes inside the image are kept.
std::string File(const std::vector<std::pair<u32, std::string>>& records) {
  vaps::StreamFileWriter w;
  for (const auto& [key, text] : records) w.Add(key, vaps::Bytes().Text(text, 40).bytes);
  const vaps::ByteVec v = w.Build();
  return std::string(v.begin(), v.end());
}

// Adds the test files to the disc fixture, along with the steps shared by the tests. Nothing is
// registered with the manager here, so a test can choose its own files and priorities.
class StreamMgrTest : public StreamDiscTest {
 protected:
  void AddFiles() override {
    gDestroyed = 0;
    mDisc.Add("lvl_r.wii", File({{kRomA, "rom A"}, {kRomB, "rom B"}}));
    mDisc.Add("lvl_m.wii", File({{kMesh, "mesh"}}));
    mDisc.Add("lvl_d.wii", File({{kMeshData, "mesh data"}}));
    mDisc.Add("lvl_t.wii", File({{kTex, "texture"}}));
    // The key kRomA is in a_r, b_r and c_r with a different text in each, so the text of a loaded
    // entry tells which file answered.
    mDisc.Add("a_r.wii", File({{kRomA, "a: A"}}));
    mDisc.Add("b_r.wii", File({{kRomA, "b: A"}, {kRomB, "b: B"}}));
    mDisc.Add("c_r.wii", File({{kRomA, "c: A"}}));
  }

  // Registers the level files and runs the updates after which they answer.
  void RegisterLevel() {
    StreamMgr::AddStreamFile(0, "lvl_r", 100);
    StreamMgr::AddStreamFile(1, "lvl_m", 100);
    StreamMgr::AddStreamFile(2, "lvl_d", 100);
    StreamMgr::AddStreamFile(3, "lvl_t", 100);
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
  }
  static bool Loaded(StreamDataEntry* e) { return e->Is(StreamDataEntry::kLoaded); }
  // Holds the drive and lets a batch take everything queued.
  static void SendAndHold() {
    // The drive is held before the update, so the batch sent by that update cannot finish. Once
    // the drive reports busy, the requests belong to the batch and can no longer be taken back
    // from the queue.
    DVDTest_HoldDrive(true);
    StreamMgr::Update(0);
    ASSERT_TRUE(Pump([] { return DVDGetDriveStatus() == DVD_STATUS_BUSY; }));
  }
};

TEST_F(StreamMgrTest, CreateOfARecordFoundNowhereIsNull) {
  RegisterLevel();
  for (u32 type = 0; type < kStreamNumTypes; ++type) {
    EXPECT_EQ(ProbeEntry::Create(0xDEAD0000 + type, type), nullptr) << type;
    EXPECT_EQ(StreamMgr::GetNumEntries((int)type), 0) << type;
  }
  EXPECT_EQ(ProbeEntry::Create(kMesh, 0), nullptr);  // known to another type's file only
  // One discarded entry for each of the 8 types plus the one for kMesh: 8 + 1 = 9. None of them
  // leaves a table entry behind.
  EXPECT_EQ(gDestroyed, 9);
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
}

TEST_F(StreamMgrTest, SharedEntryIsReadOnceAndReleasedByItsType) {
  RegisterLevel();
  struct Case {
    u32 type, crc;
    const char* text;
    bool deferred;
  };
  // The last column tells whether the final Delete puts the entry on the delayed list (returns 1,
  // entry still findable) or destroys it at once (returns 0). Type 0 goes at once, types 1 to 3
  // wait for the flush.
  const Case cases[] = {{0, kRomA, "rom A", false},
                        {1, kMesh, "mesh", true},
                        {2, kMeshData, "mesh data", true},
                        {3, kTex, "texture", true}};
  for (const Case& c : cases) {
    gDestroyed = 0;
    ProbeEntry* e = ProbeEntry::Create(c.crc, c.type);
    ASSERT_NE(e, nullptr) << c.type;
    EXPECT_EQ(ProbeEntry::Create(c.crc, c.type), e);
    EXPECT_EQ(e->GetRefCount(), 2);
    EXPECT_EQ(StreamMgr::GetNumEntries((int)c.type), 1);
    EXPECT_EQ(e->GetSize(), 128u);              // 40 bytes read as 128
    // The top four bits of a position hold the file's number. RegisterLevel adds the files in type
    // order, so the texture in the fourth file gives 3, which is also its type.
    EXPECT_EQ(e->GetPosition() >> 28, c.type);  // the files' numbers follow their slots
    ASSERT_TRUE(Pump([&] { return Loaded(e); })) << c.type;
    EXPECT_EQ(e->Text(), c.text);
    EXPECT_EQ(e->resolves, 1);
    EXPECT_TRUE(e->Is(StreamDataEntry::kReady));
    EXPECT_FALSE(e->Is(StreamDataEntry::kRequested));

    // Two Create calls gave two references, so this drops the count from 2 to 1 and must not
    // destroy anything, whatever the type.
    EXPECT_EQ(e->Delete(0), 0);
    EXPECT_EQ(e->Delete(0), c.deferred ? 1 : 0) << c.type;
    EXPECT_EQ(gDestroyed, c.deferred ? 0 : 1) << c.type;
    EXPECT_EQ(StreamMgr::FindEntry(c.crc, c.type) != nullptr, c.deferred) << c.type;
    // The return value is the number of entries still waiting. It is 0 for type 0 as well, where
    // nothing was put on the list.
    EXPECT_EQ(StreamMgr::FlushDelayedDelete(), 0);
    EXPECT_EQ(gDestroyed, 1) << c.type;
    EXPECT_EQ(StreamMgr::FindEntry(c.crc, c.type), nullptr);
  }
}

TEST_F(StreamMgrTest, QueuedRequestIsTakenBackOnceATakenOneIsDeferred) {
  RegisterLevel();
  // One type that is destroyed at once and one that is normally deferred: while the request is
  // still queued, both must behave alike.
  for (u32 type : {0u, 3u}) {
    gDestroyed = 0;
    const u32 crc = type == 0 ? kRomA : kTex;
    ProbeEntry* e = ProbeEntry::Create(crc, type);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->Is(StreamDataEntry::kRequested));
    EXPECT_EQ(Streamer()->NumRequests(), 1u);
    EXPECT_EQ(e->Delete(0), 0) << type;  // still queued: taken back, destroyed whatever the type
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(Streamer()->NumRequests(), 0u);
    EXPECT_EQ(StreamMgr::FindEntry(crc, type), nullptr);
  }

  gDestroyed = 0;
  ProbeEntry* e = ProbeEntry::Create(kRomB, 0);
  SendAndHold();
  EXPECT_EQ(e->Delete(0), 1);  // a batch has it: the memory is written yet
  // A flush cannot destroy an entry whose read is under way, so it stays on the list and 1 is
  // returned. Once the drive is released it goes during the pumped updates, with no further flush
  // call from the test.
  EXPECT_EQ(StreamMgr::FlushDelayedDelete(), 1);
  EXPECT_EQ(gDestroyed, 0);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([] { return gDestroyed == 1; }));
  EXPECT_EQ(StreamMgr::FindEntry(kRomB, 0), nullptr);
  EXPECT_EQ(StreamMgr::FlushDelayedDelete(), 0);
}

// Resolve callback that releases another entry, passed as the user pointer, while the first one is
// being resolved.
void DropReference(StreamDataEntry*, void* other) { static_cast<StreamDataEntry*>(other)->Delete(0); }

TEST_F(StreamMgrTest, DeferredEntryReferencedAgainLivesAndIsListedOnce) {
  RegisterLevel();
  ProbeEntry* e = ProbeEntry::Create(kMesh, 1);
  ASSERT_TRUE(Pump([&] { return Loaded(e); }));
  EXPECT_EQ(e->Delete(0), 1);
  // The deferred entry is still registered and not suspended, so Create finds it and adds a
  // reference. The flush then takes it off the list without destroying it, because its count is no
  // longer zero.
  EXPECT_EQ(ProbeEntry::Create(kMesh, 1), e);
  EXPECT_EQ(StreamMgr::FlushDelayedDelete(), 0);
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(StreamMgr::FindEntry(kMesh, 1), e);

  // Released, taken again and released again before a flush: one destruction.
  EXPECT_EQ(e->Delete(0), 1);
  EXPECT_EQ(ProbeEntry::Create(kMesh, 1), e);
  EXPECT_EQ(e->Delete(0), 1);
  EXPECT_EQ(StreamMgr::FlushDelayedDelete(), 0);
  EXPECT_EQ(gDestroyed, 1);

  // A rom instance deferred while its read is in flight and referenced again; the
  // arrival of another record releases it within the same frame, before the flush.
  gDestroyed = 0;
  ProbeEntry* r = ProbeEntry::Create(kRomA, 0);
  ProbeEntry* q = ProbeEntry::Create(kRomB, 0);
  SendAndHold();
  EXPECT_EQ(r->Delete(0), 1);
  EXPECT_EQ(ProbeEntry::Create(kRomA, 0), r);
  // The callback sits on q but releases r, whose single reference came from the Create above. So r
  // reaches zero again while its earlier deferral may still be listed; it has to be destroyed
  // exactly once.
  EXPECT_EQ(q->AddResolveCallback(DropReference, r, 1), 1);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([] { return gDestroyed == 1; }));
  EXPECT_EQ(StreamMgr::FlushDelayedDelete(), 0);
  EXPECT_EQ(StreamMgr::FindEntry(kRomA, 0), nullptr);
  q->Delete(0);
}

TEST_F(StreamMgrTest, CityDataIsSuspendedUntilAUserTakesIt) {
  RegisterLevel();
  // Held only as city data: the record arrives and waits unresolved.
  ProbeEntry* e = ProbeEntry::Create(kRomA, 0, 1);
  ASSERT_NE(e, nullptr);
  // A city hold is a flag and not a reference, so the count is 0 and the entry still lives.
  EXPECT_EQ(e->GetRefCount(), 0);
  ASSERT_TRUE(Pump([&] { return Loaded(e); }));
  EXPECT_TRUE(e->Is(StreamDataEntry::kSuspended));
  EXPECT_EQ(e->resolves, 0);
  EXPECT_EQ(ProbeEntry::Create(kRomA, 0), e);
  EXPECT_EQ(e->resolves, 1);
  EXPECT_EQ(e->GetRefCount(), 1);
  EXPECT_FALSE(e->Is(StreamDataEntry::kSuspended));
  // Dropping the last user leaves the city hold, so the entry is suspended instead of destroyed.
  // Delete(1) further down drops that hold, and with no references left the entry goes.
  EXPECT_EQ(e->Delete(0), 0);
  EXPECT_EQ(e->suspends, 1);
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(ProbeEntry::Create(kRomA, 0), e);
  EXPECT_EQ(e->resumes, 1);
  EXPECT_EQ(e->Delete(0), 0);
  EXPECT_EQ(e->Delete(1), 0);
  EXPECT_EQ(gDestroyed, 1);

  // Resumed while its read is in flight: it resolves when the record arrives.
  gDestroyed = 0;
  ProbeEntry* b = ProbeEntry::Create(kRomB, 0, 1);
  EXPECT_EQ(ProbeEntry::Create(kRomB, 0), b);
  b->Delete(0);
  EXPECT_TRUE(b->Is(StreamDataEntry::kSuspended));
  EXPECT_EQ(ProbeEntry::Create(kRomB, 0), b);
  // Resuming cannot resolve an entry whose record has not arrived. It just clears the suspension,
  // and the arrival then resolves it once.
  EXPECT_EQ(b->resolves, 0);
  ASSERT_TRUE(Pump([&] { return Loaded(b); }));
  EXPECT_EQ(b->resolves, 1);
  b->Delete(0);
  EXPECT_EQ(b->Delete(1), 0);
  EXPECT_EQ(gDestroyed, 1);

  // Dropping every city hold destroys what only the grid held.
  ProbeEntry* c = ProbeEntry::Create(kRomA, 0, 1);
  ASSERT_TRUE(Pump([&] { return Loaded(c); }));
  StreamMgr::DeletePrestreamedData(0);
  // The count was not reset after b, so 2 is b plus c.
  EXPECT_EQ(gDestroyed, 2);
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
}

TEST_F(StreamMgrTest, AnEntryWhoseReadTheDiscGivesUpIsLeftUnresolvedAndGivesItsMemoryBack) {
  RegisterLevel();
  ConsoleCapture console;
  DVDTest_FailReads(-1);
  ProbeEntry* e = ProbeEntry::Create(kRomA, 0);
  ASSERT_NE(e, nullptr);
  // Memory is given at creation, before the read is sent, which is why a failed read has something
  // to give back.
  ASSERT_NE(e->GetData(), nullptr);
  // Waits for the request to leave the queue; waiting for Loaded would never end, since the failed
  // entry is never marked loaded.
  ASSERT_TRUE(Pump([] { return Streamer()->NumRequests() == 0; }));
  DVDTest_FailReads(0);
  EXPECT_TRUE(console.Contains("reading 128 bytes of a0000001 (type 0) failed; the record stays missing"))
      << console.Text();
  EXPECT_FALSE(Loaded(e));  // no zeros handed over as its record
  EXPECT_EQ(e->resolves, 0);
  EXPECT_FALSE(e->Is(StreamDataEntry::kReady));
  EXPECT_FALSE(e->Is(StreamDataEntry::kRequested));
  EXPECT_TRUE(e->Is(StreamDataEntry::kMissing));
  EXPECT_EQ(e->GetData(), nullptr);  // the stream memory is free again at once
  // The same memory serves the next read.
  ProbeEntry* b = ProbeEntry::Create(kRomB, 0);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Pump([&] { return Loaded(b); }));
  EXPECT_EQ(b->Text(), "rom B");
  b->Delete(0);
  // A failed entry is still registered and referenced, so its user releases it like one that
  // loaded.
  e->Delete(0);
  EXPECT_EQ(gDestroyed, 2);
}

// A file replaced while reads of its records travel (and wait behind them) stays open until
// they are back: they arrive from the file as it was, and the file closes afterwards.
TEST_F(StreamMgrTest, AFileReplacedWhileItsReadsTravelClosesWhenTheyAreBack) {
  StreamMgr::AddStreamFile(0, "b_r", 5);
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
  const int openBefore = CDVD_nOpen;
  ProbeEntry* a = ProbeEntry::Create(kRomA, 0);
  ASSERT_NE(a, nullptr);
  SendAndHold();  // a's read travels
  ProbeEntry* b = ProbeEntry::Create(kRomB, 0);
  ASSERT_NE(b, nullptr);                  // b's read waits
  StreamMgr::AddStreamFile(0, "c_r", 5);  // the same type and priority: b_r goes
  // One more than before: c_r is open as its replacement while b_r stays open. When b_r closes,
  // the count is back at openBefore.
  EXPECT_EQ(CDVD_nOpen, openBefore + 1);  // b_r is still open for the two reads
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([&] { return Loaded(a) && Loaded(b) && StreamMgr::isReady() == 1; }));
  EXPECT_EQ(a->Text(), "b: A");
  EXPECT_EQ(b->Text(), "b: B");
  ASSERT_TRUE(Pump([&] { return CDVD_nOpen == openBefore; }));  // b_r closed, c_r open
  // New entries come from the new file.
  a->Delete(0);
  b->Delete(0);
  ProbeEntry* c = ProbeEntry::Create(kRomA, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(Pump([&] { return Loaded(c); }));
  EXPECT_EQ(c->Text(), "c: A");
  // kRomB is in b_r alone, so after the replacement no registered file knows it.
  EXPECT_EQ(ProbeEntry::Create(kRomB, 0), nullptr);
  c->Delete(0);
}

TEST_F(StreamMgrTest, ResolveCallbacksRunNewestFirst) {
  RegisterLevel();
  std::vector<int> calls;
  auto fn = [](StreamDataEntry*, void* user) {
    auto* log = static_cast<std::pair<std::vector<int>*, int>*>(user);
    log->first->push_back(log->second);
  };
  // The pairs are passed by address and live on the stack, so the entry has to resolve before the
  // test returns. Key 20 is removed before the arrival, which leaves 3 and then 1.
  std::pair<std::vector<int>*, int> one{&calls, 1}, two{&calls, 2}, three{&calls, 3}, four{&calls, 4};
  ProbeEntry* e = ProbeEntry::Create(kRomA, 0);
  EXPECT_EQ(e->AddResolveCallback(fn, &one, 10), 1);
  EXPECT_EQ(e->AddResolveCallback(fn, &two, 20), 1);
  EXPECT_EQ(e->AddResolveCallback(fn, &three, 30), 1);
  EXPECT_EQ(e->DeleteResolveCallback(20), 1);
  EXPECT_EQ(e->DeleteResolveCallback(20), 0);
  ASSERT_TRUE(Pump([&] { return Loaded(e); }));
  EXPECT_EQ(calls, (std::vector<int>{3, 1}));
  EXPECT_EQ(e->AddResolveCallback(fn, &four, 40), 0);  // resolved: at once
  EXPECT_EQ(calls, (std::vector<int>{3, 1, 4}));
  e->Delete(0);
}

TEST_F(StreamMgrTest, DiscErrorIsReportedOncePerEpisodeAndItsEnd) {
  std::vector<int> codes;
  StreamMgr::SetDVDErrorCB([](int code, void* user) { static_cast<std::vector<int>*>(user)->push_back(code); }, &codes);
  struct Step {
    s32 status;
    std::vector<int> codes;
  };
  // Each row holds the full log up to that step. Repeated RETRY adds nothing after the first 11,
  // and a good status adds one 0. NO_DISC turning into WRONG_DISC is the same episode, so no
  // second code follows the 4.
  const Step steps[] = {
      {0, {}},
      {DVD_STATUS_RETRY, {11}},
      {DVD_STATUS_RETRY, {11}},
      {DVD_STATUS_RETRY, {11}},
      {0, {11, 0}},
      {0, {11, 0}},
      {DVD_STATUS_NO_DISC, {11, 0, 4}},
      {DVD_STATUS_WRONG_DISC, {11, 0, 4}},
      {0, {11, 0, 4, 0}},
  };
  int i = 0;
  for (const Step& s : steps) {
    DVDTest_SetDriveStatus(s.status);
    StreamMgr::Update(0);
    EXPECT_EQ(codes, s.codes) << "step " << i++;
  }
}

TEST_F(StreamMgrTest, FilesAnswerInPriorityOrderOnceTheirIndexesAreRead) {
  EXPECT_EQ(StreamMgr::isReady(), 1);  // none registered
  StreamMgr::AddStreamFile(0, "b_r", 200);
  StreamMgr::AddStreamFile(0, "a_r", 100);
  {
    ConsoleCapture console;
    StreamMgr::AddStreamFile(0, "none_r", 300);  // cannot be opened: not kept
  }
  EXPECT_EQ(StreamMgr::mpMgr->mNumFiles, 2u);
  EXPECT_EQ(StreamMgr::isReady(), 0);
  StreamMgr::Update(0);
  EXPECT_EQ(StreamMgr::mpMgr->mFilesActive, 1u);
  EXPECT_EQ(StreamMgr::isReady(), 0);  // the first update only starts the files
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));

  struct Case {
    u32 crc;
    const char* text;
    u32 file;
  };
  // The lower priority number is asked first, whatever the order of registration: a_r (100)
  // becomes file 0 and b_r (200) file 1. Both have kRomA, so a_r answers; kRomB is found in file
  // 1.
  for (const Case& c : {Case{kRomA, "a: A", 0}, Case{kRomB, "b: B", 1}}) {
    ProbeEntry* e = ProbeEntry::Create(c.crc, 0);
    ASSERT_TRUE(Pump([&] { return Loaded(e); }));
    EXPECT_EQ(e->Text(), c.text);
    EXPECT_EQ(e->GetPosition() >> 28, c.file);
    e->Delete(0);
  }
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);

  // The same type and priority replaces the file.
  StreamMgr::AddStreamFile(0, "c_r", 100);
  EXPECT_EQ(StreamMgr::mpMgr->mNumFiles, 2u);
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
  ProbeEntry* e = ProbeEntry::Create(kRomA, 0);
  ASSERT_TRUE(Pump([&] { return Loaded(e); }));
  EXPECT_EQ(e->Text(), "c: A");
  e->Delete(0);
}

TEST_F(StreamMgrTest, FullTableRefusesNewEntries) {
  // The fixture's manager must go first, because Create does nothing while one exists.
  StreamMgr::Destroy();
  // The first number of a pair is the number of entries that type can hold: two for type 0, so a
  // and b fill it.
  StreamMgr::DataTypeInfo small[kStreamNumTypes] = {{2, 36}, {1, 40}, {1, 232}, {1, 36},
                                                    {1, 40}, {1, 36}, {1, 64},  {1, 36}};
  StreamMgr::Create(13812, 8192, small);
  StreamMgr::AddStreamFile(0, "b_r", 100);
  StreamMgr::AddStreamFile(0, "c_r", 200);
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
  ProbeEntry* a = ProbeEntry::Create(kRomA, 0);
  ProbeEntry* b = ProbeEntry::Create(kRomB, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  {
    ConsoleCapture console;
    EXPECT_EQ(ProbeEntry::Create(0xC0FFEE, 0), nullptr);  // unknown anyway
    EXPECT_EQ(ProbeEntry::Create(kRomA + 100, 0), nullptr);
    // Both refusals are reported as a full table although no file has these keys, so the room is
    // checked whether or not the record exists.
    EXPECT_EQ(console.Count("is full"), 2);
  }
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 2);
  a->Delete(0);
  // Releasing a frees its slot, and the same key can be created again.
  EXPECT_EQ(ProbeEntry::Create(kRomA, 0) != nullptr, true);
  StreamMgr::FindEntry(kRomA, 0)->Delete(0);
  b->Delete(0);
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
}

TEST_F(StreamMgrTest, CityRequestsStopAtTheListLimits) {
  struct Case {
    u32 normal, high;  // queued requests of 1,024 bytes
    int hasCellData;
    int expected;
  };
  // Without cell data both lists count together: 1,399 + 200 = 1,599 is accepted and 1,400 + 200 =
  // 1,600 is refused. With cell data the high-priority list has its own limit, 200 accepted and
  // 201 refused; the case with 201 and no cell data shows that this limit is then ignored.
  const Case cases[] = {
      {1599, 0, 0, 1}, {1600, 0, 0, 0},   {1300, 200, 1, 1}, {1300, 201, 1, 0},
      {0, 201, 0, 1},  {1399, 200, 0, 1}, {1400, 200, 0, 0},
  };
  for (const Case& c : cases) {
    IopStreamer* s = Streamer();
    // One byte is enough as a target, because the requests are queued and removed again with no
    // update between, so no batch reads into it.
    static u8 sink[1];
    for (u32 i = 0; i < c.normal; ++i) s->AddRequest(nullptr, 1, i, 1024, sink, nullptr, nullptr, 0);
    for (u32 i = 0; i < c.high; ++i) s->AddRequest(nullptr, 2, i, 1024, sink, nullptr, nullptr, 1);
    s->SetHasCellData(c.hasCellData);
    EXPECT_EQ(StreamMgr::IsAddCityRequest(), c.expected) << c.normal << " " << c.high << " " << c.hasCellData;
    for (u32 i = 0; i < c.normal; ++i) s->RemoveRequestBySector(1, i);
    for (u32 i = 0; i < c.high; ++i) s->RemoveRequestBySector(2, i);
  }
}

TEST_F(StreamMgrTest, LockedGridMemoryIsReadBackOneTypeAtATime) {
  RegisterLevel();
  vaps::Bytes grid;
  grid.U32(0).U32(0).U16(1).U8(1).U8(0).U32(0).U32(128).U16(40).U16(0);
  u8* g = static_cast<u8*>(_Mem_AllocAlign((u32)grid.Size(), 3));
  std::memcpy(g, grid.bytes.data(), grid.Size());
  // The grid image is given its pointers before the manager sees it. The block must outlive the
  // city memory, so it is freed after ReleaseCityMemory at the end.
  GridDefinition_SetPointers(reinterpret_cast<GridDefinition*>(g));
  StreamMgr::InitCityMemory(reinterpret_cast<GridDefinition*>(g));
  StreamMgrMemory* mem = StreamMgr::mpMgr->mpMemory;

  std::vector<ProbeEntry*> city = {ProbeEntry::Create(kRomA, 0, 1), ProbeEntry::Create(kRomB, 0, 1),
                                   ProbeEntry::Create(kMesh, 1, 1)};
  ProbeEntry* plain = ProbeEntry::Create(kTex, 3);  // block heap, untouched by the lock
  // The lock is taken with no read under way, and with the three city entries in the pools and the
  // texture outside them.
  ASSERT_TRUE(Pump([&] { return StreamMgr::isIdle() && Loaded(plain); }));
  EXPECT_EQ(mem->GetNumEntriesInPools(), 3u);

  EXPECT_EQ(StreamMgr::LockCityMemory(0, 1, 0), nullptr);
  u8* low = static_cast<u8*>(StreamMgr::LockCityMemory(3u << 20, 1, 0));
  ASSERT_EQ(low, mem->GetRegionStart());
  for (ProbeEntry* e : city) EXPECT_EQ(e->flushes, 1);
  EXPECT_EQ(plain->flushes, 0);
  EXPECT_EQ(StreamMgr::mpMgr->mNumReload, 3u);

  // While locked every new record lives in the locked memory.
  ProbeEntry* screen = ProbeEntry::Create(kMeshData, 2);
  EXPECT_EQ(screen->GetData(), low);
  ASSERT_TRUE(Pump([&] { return Loaded(screen); }));
  EXPECT_EQ(screen->Text(), "mesh data");
  // Wipes the old records, so the right texts after the unlock can only come from a new read.
  std::memset(low, 0xEE, 3u << 20);  // the screen uses all of it
  screen->Delete(0);
  // Type 2 is deferred, so without this flush the screen's entry would still occupy the locked
  // memory when the unlocking starts.
  StreamMgr::FlushDelayedDelete();

  // Call 1 reads the meshes back, call 2 the rom instances, call 3 finds it done.
  int calls = 0, done = 0;
  for (int frame = 0; frame < 2000 && !done; ++frame) {
    const u32 before = StreamMgr::mpMgr->mNumReload;
    done = StreamMgr::UnlockCityMemory();
    // UnlockCityMemory is called once a frame and mostly just waits for reads. Calls that change
    // the number left to reload, or that finish, are counted, which gives 3 however many frames
    // the disc needs.
    if (StreamMgr::mpMgr->mNumReload != before || done) ++calls;
    StreamMgr::Update(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(done, 1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(city[0]->Text(), "rom A");
  EXPECT_EQ(city[1]->Text(), "rom B");
  EXPECT_EQ(city[2]->Text(), "mesh");
  for (ProbeEntry* e : city) EXPECT_EQ(e->reloads, 1);
  EXPECT_FALSE(mem->IsLocked());

  StreamMgr::DeletePrestreamedData(0);
  plain->Delete(0);
  // The mesh and the texture are of deferred types, so they leave the table here, before the city
  // memory is released.
  StreamMgr::FlushDelayedDelete();
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
  StreamMgr::ReleaseCityMemory();
  Mem_Free(g);
}

TEST_F(StreamMgrTest, CellRequestModeEndsWhenTheCellChangeIsDone) {
  RegisterLevel();
  StreamMgr* m = StreamMgr::mpMgr;
  // Without a duplicated-data file the request list has no cell data.
  EXPECT_EQ(StreamMgr::SetGameCell(7, 0), 1);
  EXPECT_EQ(m->mCellRequestMode, 1u);
  EXPECT_EQ(Streamer()->IsCellMode(), 1);
  EXPECT_EQ(Streamer()->HasCellData(), 0);
  StreamMgr::Update(0);
  EXPECT_EQ(m->mCellRequestMode, 1u);  // the change is still pending
  StreamMgr::StopCellReq();
  EXPECT_EQ(m->mCellRequestMode, 0u);  // nothing was issued: ends at once
  EXPECT_EQ(Streamer()->IsCellMode(), 0);

  // With city requests issued it ends once the high-priority reads are done, and
  // normal reads wait meanwhile.
  StreamMgr::SetGameCell(8, 7);
  // Set by hand, as no city grid issues requests in this test. A nonzero value makes StopCellReq
  // wait for the reads instead of ending the mode at once.
  m->mCityRequestsIssued = 1;
  // City data with priority 1, so its read goes to the high-priority list; the normal entry below
  // uses priority 0.
  ProbeEntry* cell = ProbeEntry::Create(kRomA, 0, 1, 1);
  ProbeEntry* normal = ProbeEntry::Create(kRomB, 0);
  StreamMgr::StopCellReq();
  EXPECT_EQ(m->mCellRequestMode, 1u);
  ASSERT_TRUE(Pump([&] { return m->mCellRequestMode == 0; }));
  EXPECT_TRUE(Loaded(cell));
  EXPECT_EQ(m->mCityRequestsIssued, 0u);
  ASSERT_TRUE(Pump([&] { return Loaded(normal); }));
  normal->Delete(0);
  cell->Delete(1);
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
}

// Global because the script and render hooks are plain function pointers, whose lambdas cannot
// capture anything.
struct ScriptLog {
  std::vector<std::string> names;
  StreamMgrNativeFn fn = nullptr;
  std::vector<int> nils;
  int made = 0, ended = 0;
} gScript;

TEST_F(StreamMgrTest, ScriptSwitchAndHelperManagers) {
  const StreamMgrScriptCalls calls = {[](const char* name, StreamMgrNativeFn fn) {
                                        gScript.names.push_back(name);
                                        gScript.fn = fn;
                                      },
                                      [](int slot) { gScript.nils.push_back(slot); }};
  StreamMgr_SetScriptCalls(&calls);
  StreamMgr::RegisterNomvexFunctions();
  ASSERT_EQ(gScript.names, (std::vector<std::string>{"citymgr_streaming"}));
  EXPECT_EQ(StreamMgr::mpMgr->mShowInfo, 0u);
  // Each call flips the switch. Slot -1 means there is no result to fill, so no nil is written;
  // the second call writes one to slot 7.
  gScript.fn(0, -1);
  EXPECT_EQ(StreamMgr::mpMgr->mShowInfo, 1u);
  gScript.fn(0, 7);
  EXPECT_EQ(StreamMgr::mpMgr->mShowInfo, 0u);
  EXPECT_EQ(gScript.nils, (std::vector<int>{7}));
  StreamMgr_SetScriptCalls(nullptr);

  // The hooks of a pair add 1 and 10, so a sum of 11 proves that both ran exactly once.
  const StreamMgrRenderCalls render = {[] { ++gScript.made; }, [] { ++gScript.ended; }, [] { gScript.made += 10; },
                                       [] { gScript.ended += 10; }};
  StreamMgr_SetRenderCalls(&render);
  StreamMgr::Create(13812, 8192, gStreamTable);  // exists: nothing
  EXPECT_EQ(gScript.made, 0);
  StreamMgr::Destroy();
  EXPECT_EQ(gScript.ended, 11);
  StreamMgr::Create(13812, 8192, gStreamTable);
  EXPECT_EQ(gScript.made, 11);
  // The manager was given the address of a local table, so it is unhooked before the test returns.
  StreamMgr_SetRenderCalls(nullptr);
}

}  // namespace
