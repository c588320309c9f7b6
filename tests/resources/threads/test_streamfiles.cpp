// The level's stream files over a temporary disc, with the real request list and
// reader threads: the per-type files with their two index reads, the duplicated-data
// file with its cell index, cell changes and preloads, records read from either, and
// files with bad data, which answer nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/cdvd.h"
#include "core/qornheap.h"
#include "platform/dvd/dvd.h"
#include "resources/duplic_file.h"
#include "resources/iopstreamer.h"
#include "resources/sifstreamer_ee_stream.h"
#include "resources/streamdataentry.h"
#include "resources/streammgr.h"
#include "resources/vararraycd.h"
#include "tests/resources/threads/streamdisc.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"
#include "tools/streamwriter.h"

namespace {

constexpr u32 kBig = 0xB16B16;                    // 300 bytes, in both files
constexpr u32 kOnlyR = 0x0111;                    // 100 bytes, in the per-type file only
constexpr u32 kMesh = 0x3E5B;                     // in the meshes file
constexpr u32 kStart = 100;                       // the cell the level starts in
constexpr u32 kSide = 7;                          // another origin of cell 5
// Cells run from 1 to 20, so cell 5 lists record 0x5005. The same records are also in the per-type
// file, which lets a test tell by position which of the two files answered.
constexpr u32 kRom(u32 i) { return 0x5000 + i; }  // the record that cell i's block lists

// Size and seed alone fix the content, so a test rebuilds the expected bytes with the same two
// numbers used in AddFiles instead of keeping a copy.
vaps::ByteVec Record(u32 size, u32 seed) {
  const std::string s = TempDisc::Pattern(size, seed);
  return vaps::ByteVec(s.begin(), s.end());
}

std::string Str(const vaps::ByteVec& v) { return std::string(v.begin(), v.end()); }

// An entry class that only holds its record.
class PlainEntry : public StreamDataEntry {
 public:
  PlainEntry(u32 crc, u32 type) : StreamDataEntry(crc, type, 0, 0) {}
  // Returns an entry on which the caller holds a reference, to be given back with Delete(0). An
  // existing entry is shared as it stands, so its file and position are not looked up again; a
  // test that expects a different source must first release the old entry.
  static PlainEntry* Create(u32 crc, u32 type) {
    if (StreamDataEntry* found = StreamMgr::FindEntry(crc, type)) {
      found->AddRef();
      return static_cast<PlainEntry*>(found);
    }
    PlainEntry* e = new PlainEntry(crc, type);
    // A constructor cannot return failure, so the flag it leaves behind says whether a file
    // answered for the record. Without this check callers would get an entry that never loads
    // instead of nullptr.
    if (e->Is(kMissing)) {
      delete e;
      return nullptr;
    }
    return e;
  }
  void Resolve(int) override { SetFlags(kResolved | kReady); }
  // The read size can be larger than the record (384 for 300 bytes), so the caller passes the
  // record's true length and the padding is left out of the comparison.
  std::string Bytes(size_t n) const { return std::string(static_cast<const char*>(GetData()), n); }
};

// Puts three stream files on the temporary disc and keeps the images and layout of two of them, so
// that tests can work out expected positions and spoil copies at exact offsets. Helpers either
// drive the manager or step a CDuplDataFile that the test itself owns.
class StreamFilesTest : public StreamDiscTest {
 protected:
  void AddFiles() override {
    vaps::StreamFileWriter r, m;
    r.Add(kBig, Record(300, 1));
    r.Add(kOnlyR, Record(100, 2));
    // The seed is 10 + i, which is why the tests expect Record(48, 15) for kRom(5) and Record(48,
    // 30) for kRom(20).
    for (u32 i = 1; i <= 20; ++i) r.Add(kRom(i), Record(48, 10 + i));
    m.Add(kMesh, Record(40, 3));
    mRomFile = r.Build();
    mDisc.Add("lvl_r.wii", Str(mRomFile));
    mDisc.Add("lvl_m.wii", Str(m.Build()));

    vaps::DuplFileWriter s;
    s.trailerWord = 0x600D;
    s.AddRecord(1, kBig, Record(300, 1));
    for (u32 i = 1; i <= 20; ++i) s.AddRecord(1, kRom(i), Record(48, 10 + i));
    // Each block holds six lists, one for each kind from 0 to 5, and only kind 1 is filled. Origin
    // 0 stands for the level start, so kStart can be entered only that way.
    s.AddBlock(kStart, 0, {{{}, {kBig}, {}, {}, {}, {}}});
    for (u32 i = 1; i <= 20; ++i) s.AddBlock(i, kStart, {{{}, {kRom(i)}, {}, {}, {}, {}}});
    // Cell 5 now has two blocks: from kStart it lists kRom(5) alone, from kSide also kBig. The
    // file therefore has 22 blocks but only 21 cells.
    s.AddBlock(5, kSide, {{{}, {kRom(5), kBig}, {}, {}, {}, {}}});
    std::string error;
    // Build also fills mLayout with the byte offsets of copies, blocks and index, from which the
    // tests derive positions and the places to spoil.
    ASSERT_TRUE(s.Build(&mDuplFile, &error, &mLayout)) << error;
    mDisc.Add("lvl_s.wii", Str(mDuplFile));
  }

  // Waits until every queued read has been carried out (not yet collected).
  static bool WaitReads() {
    // Only sends and never receives, so finished requests stay in the list. When the loaded count
    // equals the list's length, each request has been carried out and the next manager update will
    // collect them together. Gives up after 2000 rounds of a millisecond.
    for (int i = 0; i < 2000; ++i) {
      Streamer()->SendRequests();
      if (streamNumOfLoadedReq() == Streamer()->NumRequests()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // A duplicated-data file of our own, outside the manager's slots, advanced by
  // hand: every step collects the finished reads, then updates the file.
  static int Step(CDuplDataFile* f) {
    // The manager's update comes first because it collects finished reads; in the other order the
    // file would see them one step late. The result is the file's own: 0 while the wanted cell's
    // tables are awaited, 1 when it waits for nothing.
    StreamMgr::Update(0);
    return f->Update();
  }
  static bool PumpFile(CDuplDataFile* f, const std::function<bool()>& done) {
    // The condition is tested only after a step, so at least one update takes place even if it
    // already holds. False means that 2000 steps were not enough.
    for (int i = 0; i < 2000; ++i) {
      Step(f);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // kReady means that the file has finished with its trailer and index, not that it has an index:
  // a file whose reads failed or whose data was refused gets here too, with GetCellIndex() null.
  // The caller deletes the file.
  static CDuplDataFile* ReadyDuplFile(const char* name = "lvl_s") {
    CDuplDataFile* f = new CDuplDataFile(name);
    EXPECT_TRUE(PumpFile(f, [f] { return f->GetState() == CDuplDataFile::kReady; }));
    return f;
  }
  // The record copy's position in 16-byte units and read size, as the file answers.
  static std::pair<u32, u32> Found(CDuplDataFile* f, u32 kind, u32 crc) {
    // A record that is not found gives {0, 0}, so the tests may check the size alone.
    unsigned position = 0, size = 0;
    if (!f->FindData(kind, crc, &position, &size)) return {0, 0};
    return {position, size};
  }
  // Layout offsets are in bytes and request positions in units of 16 bytes. The 1 is the kind
  // under which AddFiles stores its copies; at() throws for a copy that was never added.
  u32 CopyPosition(u32 crc) const { return mLayout.copies.at({1, crc}) / 16; }
  u32 BlockPosition(u32 cell, u32 origin) const { return mLayout.blocks.at({cell, origin}).first / 16; }

  vaps::ByteVec mRomFile, mDuplFile;
  vaps::DuplFileWriter::Layout mLayout;
};

// Per-type files --------------------------------------------------------------

TEST_F(StreamFilesTest, PerTypeFileAnswersAfterTwoReadsWithThreeUpdatesEach) {
  StreamMgr::AddStreamFile(0, "lvl_r", 100);
  StreamMgr::AddStreamFile(1, "lvl_m", 100);
  StreamFileEntry* r = StreamMgr::mpMgr->mpFiles[0];
  ASSERT_EQ(r->type, 0u);
  StreamMgr::Update(0);  // the first update only starts the files

  // Each read is done before the next update: header read, three updates, index
  // read, three updates.
  std::vector<u32> states;
  // Waiting for the reads before each update takes the drive's speed out of the count, so the
  // state after each update is fixed: 2 for updates 1 to 3, 3 at the fourth, 4 for 5 to 7, and 5
  // at the eighth, when the entry becomes ready.
  for (int update = 1; update <= 8; ++update) {
    ASSERT_TRUE(WaitReads());
    if (update <= 6) {
      EXPECT_EQ(PlainEntry::Create(kBig, 0), nullptr) << update;  // skipped
    }
    StreamMgr::Update(0);
    states.push_back(r->varArray->GetState());
    EXPECT_EQ(r->ready, update == 8 ? 1u : 0u) << update;
  }
  EXPECT_EQ(states, (std::vector<u32>{2, 2, 2, 3, 4, 4, 4, 5}));
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));

  // Positions carry the file number; a 300-byte record is read as 384 bytes from
  // the data area behind the index.
  unsigned position = 0, size = 0;
  ASSERT_EQ(r->varArray->Find(kBig, &position, &size), 1);
  EXPECT_EQ(size, 384u);
  EXPECT_EQ(position >> 28, 0u);
  // The word at byte 28 of the header is the length of everything before the data area. It is
  // rounded up to a 16-byte unit below, as positions count in those units.
  const u32 lead = vaps::GetU32(mRomFile, 28);
  EXPECT_EQ(position & 0x0FFFFFFF, (lead + 15) / 16);  // the first record
  EXPECT_EQ(StreamMgr::mpMgr->mpFiles[1]->varArray->Find(kMesh, &position, &size), 1);
  EXPECT_EQ(position >> 28, 1u);
  // Read sizes from a per-type file are multiples of 128: the 40-byte mesh takes 128 just as 300
  // bytes take 384.
  EXPECT_EQ(size, 128u);
  position = 77;
  EXPECT_EQ(r->varArray->Find(0xAB5E47, &position, &size), 0);
  // A miss also clears the size, so a caller that looks only at the size does not reuse the 128
  // left by the previous lookup.
  EXPECT_EQ(size, 0u);

  // The manager reads them at those places.
  for (u32 crc : {kBig, kOnlyR, kRom(20)}) {
    PlainEntry* e = PlainEntry::Create(crc, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(Pump([e] { return e->Is(StreamDataEntry::kLoaded); }));
    const vaps::ByteVec want = crc == kBig ? Record(300, 1) : crc == kOnlyR ? Record(100, 2) : Record(48, 30);
    EXPECT_EQ(e->Bytes(want.size()), Str(want)) << std::hex << crc;
    e->Delete(0);
  }

  // Keys and sizes of the whole index, without record addresses.
  struct Walk {
    u32 count = 0, bytes = 0;
    bool addressed = false;
  } walk;
  // The callback has no captures and reaches its totals through the user pointer. Returning 1 lets
  // the walk go on to the next record.
  StreamMgr::Call(
      0,
      [](void* record, u32, u32 recordSize, void* user) {
        Walk* w = static_cast<Walk*>(user);
        ++w->count;
        w->bytes += recordSize;
        w->addressed |= record != nullptr;
        return 1;
      },
      &walk);
  // kBig, kOnlyR and the twenty cell records make 22. The byte total, 1360, uses the records' true
  // sizes, not the rounded read sizes.
  EXPECT_EQ(walk.count, 22u);
  EXPECT_EQ(walk.bytes, 300u + 100u + 20u * 48u);
  EXPECT_FALSE(walk.addressed);
}

TEST_F(StreamFilesTest, RecordComesFromTheDuplicatedFileWhileACellIsCurrent) {
  StreamMgr::AddStreamFile(0, "lvl_r", 100);
  StreamMgr::AddStreamFile(kStreamDuplicatedFile, "lvl_s", 0);
  // The duplicated-data file takes the first place although it was added second, which moves lvl_r
  // to file number 1. Positions carry that number in their top four bits, and the checks below use
  // it to tell the source.
  ASSERT_EQ(StreamMgr::mpMgr->mpFiles[0]->type, kStreamDuplicatedFile);
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
  EXPECT_EQ(StreamMgr::IsBlockCellRequests(), 0);

  // Without a current cell only the per-type file answers.
  PlainEntry* before = PlainEntry::Create(kBig, 0);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetPosition() >> 28, 1u);
  EXPECT_EQ(before->GetSize(), 384u);
  ASSERT_TRUE(Pump([before] { return before->Is(StreamDataEntry::kLoaded); }));
  // Released before the cell changes: Create would otherwise find this entry and return it with
  // its per-type position, and the lookup in the new cell would not be tested.
  before->Delete(0);

  // The block of cell 5 from kSide lists kBig; the one from kStart does not. The origin decides
  // here whether kBig comes from the duplicated file.
  ASSERT_EQ(StreamMgr::SetGameCell(5, kSide), 1);
  EXPECT_EQ(StreamMgr::IsBlockCellRequests(), 1);
  EXPECT_EQ(Streamer()->HasCellData(), 1);
  ASSERT_TRUE(Pump([] { return StreamMgr::IsBlockCellRequests() == 0; }));
  StreamMgr::StopCellReq();

  struct Case {
    u32 crc;
    u32 file, position, size;
    vaps::ByteVec bytes;
  };
  // Copies in the duplicated file are read in multiples of 16, so kBig takes 304 bytes there
  // against 384 in its own file. kOnlyR has no copy and falls back to file 1; its position of 0 is
  // a filler that the loop does not compare.
  const Case cases[] = {
      {kBig, 0, CopyPosition(kBig), 304, Record(300, 1)},
      {kRom(5), 0, CopyPosition(kRom(5)), 48, Record(48, 15)},
      {kOnlyR, 1, 0, 128, Record(100, 2)},
  };
  for (const Case& c : cases) {
    PlainEntry* e = PlainEntry::Create(c.crc, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetPosition() >> 28, c.file) << std::hex << c.crc;
    if (c.file == 0) {
      EXPECT_EQ(e->GetPosition() & 0x0FFFFFFF, c.position) << std::hex << c.crc;
    }
    EXPECT_EQ(e->GetSize(), c.size) << std::hex << c.crc;
    ASSERT_TRUE(Pump([e] { return e->Is(StreamDataEntry::kLoaded); }));
    EXPECT_EQ(e->Bytes(c.bytes.size()), Str(c.bytes)) << std::hex << c.crc;
    e->Delete(0);
  }
  // Records of types without a table, or not in the cell's tables, come from their
  // own files.
  EXPECT_EQ(PlainEntry::Create(kRom(6), 0)->GetPosition() >> 28, 1u);
  // FindEntry takes no reference of its own, so this gives back the one that Create returned
  // above.
  StreamMgr::FindEntry(kRom(6), 0)->Delete(0);
}

// The duplicated-data file ------------------------------------------------------

TEST_F(StreamFilesTest, IndexIsReadFromTheSectorsBeforeTheTrailer) {
  // The log has to exist before the file is created, or the trailer read would not be in it.
  DiscReadLog log;
  CDuplDataFile* f = ReadyDuplFile();
  const std::vector<DiscReadLog::Read> reads = log.Reads();
  ASSERT_GE(reads.size(), 2u);  // the index's last bytes may come in a read of their own
  EXPECT_EQ(reads[0].offset, (u32)mDuplFile.size() - 2048);
  EXPECT_EQ(reads[1].offset, mLayout.indexOffset);
  EXPECT_EQ(f->GetTrailerWord(), 0x600Du);
  ASSERT_NE(f->GetCellIndex(), nullptr);
  // Cells 1 to 20 and kStart. Cell 5 counts once although it has blocks from two origins.
  EXPECT_EQ(HashCompact_NumElements(f->GetCellIndex()), 21u);
  EXPECT_EQ(f->GetPendingReads(), 0u);
  // GetState() and IsReady() answer different questions: the first is kReady once the index is
  // dealt with, the second is 1 only while a current cell's tables are in memory.
  EXPECT_EQ(f->IsReady(), 0);

  // The level start: the block of origin 0.
  EXPECT_EQ(f->OnCellChange(kStart, 0), 1);
  // OnCellChange returns 1 when a block has to be waited for. It returns 0 both when a preloaded
  // block answers at once and when there is no block, so only IsReady() tells those two apart.
  EXPECT_EQ(f->GetState(), CDuplDataFile::kReadingTables);
  EXPECT_EQ(Step(f), 0);
  ASSERT_TRUE(PumpFile(f, [f] { return f->IsReady() == 1; }));
  EXPECT_EQ(f->GetCurrentCell(), kStart);
  EXPECT_EQ(Found(f, 1, kBig), std::make_pair(CopyPosition(kBig), 304u));
  // The file does hold a copy of kRom(1), but lookups go through the current cell's tables, and
  // kStart's list only kBig.
  EXPECT_EQ(Found(f, 1, kRom(1)), std::make_pair(0u, 0u));
  for (u32 kind : {0u, 2u, 3u, 4u, 5u, 6u}) EXPECT_EQ(Found(f, kind, kBig).second, 0u) << kind;  // empty tables
  delete f;
}

TEST_F(StreamFilesTest, PreloadFetchesTheFirstSixteenFoundAndAnArrivedOneAnswersAtOnce) {
  CDuplDataFile* f = ReadyDuplFile();
  std::vector<u32> ids = {999, kStart};  // neither has a block from the start cell
  for (u32 i = 1; i <= 20; ++i) ids.push_back(i);
  f->OnPreloadCellHash(0, ids.data(), (u32)ids.size());  // no origin: nothing
  EXPECT_EQ(f->GetNumPreloads(), 0u);
  f->OnPreloadCellHash(kStart, ids.data(), (u32)ids.size());
  // Of the 22 ids, 999 and kStart are passed over without using up a place, cells 1 to 16 fill the
  // sixteen, and cells 17 to 20 are left out.
  ASSERT_EQ(f->GetNumPreloads(), 16u);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(f->GetPreload(i).cellId, i + 1);
    EXPECT_EQ(f->GetPreload(i).position, BlockPosition(i + 1, kStart));
  }
  EXPECT_EQ(f->GetPendingReads(), 16u);
  ASSERT_TRUE(PumpFile(f, [f] { return f->GetPendingReads() == 0; }));

  const u32 requests = Streamer()->NumRequests();
  EXPECT_EQ(f->OnCellChange(3, kStart), 0);
  EXPECT_EQ(Streamer()->NumRequests(), requests);  // nothing read
  EXPECT_EQ(f->IsReady(), 1);
  EXPECT_EQ(f->GetCurrentCell(), 3u);
  // The block moves from the preload list to the current cell, leaving 15.
  EXPECT_EQ(f->GetNumPreloads(), 15u);
  EXPECT_EQ(Found(f, 1, kRom(3)), std::make_pair(CopyPosition(kRom(3)), 48u));
  // Cell 4's block has arrived as well, but a preload does not answer lookups until its cell
  // becomes current.
  EXPECT_EQ(Found(f, 1, kRom(4)).second, 0u);
  EXPECT_EQ(Step(f), 1);
  delete f;
}

TEST_F(StreamFilesTest, TravellingPreloadIsAwaitedNotReadAgain) {
  CDuplDataFile* f = ReadyDuplFile();
  // With the drive held, neither preload can arrive before the cell change, which makes the block
  // for cell 4 certain to be still on its way.
  DVDTest_HoldDrive(true);
  std::vector<u32> ids = {3, 4};
  f->OnPreloadCellHash(kStart, ids.data(), 2);
  StreamMgr::Update(0);
  const u32 requests = Streamer()->NumRequests();
  EXPECT_EQ(f->OnCellChange(4, kStart), 1);
  EXPECT_EQ(Streamer()->NumRequests(), requests);  // no new read
  EXPECT_EQ(f->GetPendingReads(), 2u);
  // The awaited block has left the preload list but still counts as a pending read, so one preload
  // stands against two reads.
  EXPECT_EQ(f->GetNumPreloads(), 1u);
  // The current cell is set as soon as the change is made, before its tables are there; IsReady()
  // is what tells whether lookups can succeed.
  EXPECT_EQ(f->GetCurrentCell(), 4u);
  EXPECT_EQ(Step(f), 0);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(PumpFile(f, [f] { return f->IsReady() == 1; }));
  EXPECT_EQ(Found(f, 1, kRom(4)).second, 48u);
  EXPECT_EQ(Step(f), 1);
  ASSERT_TRUE(PumpFile(f, [f] { return f->GetPendingReads() == 0; }));
  EXPECT_NE(f->GetPreload(0).buffer, nullptr);  // cell 3's block
  delete f;
}

TEST_F(StreamFilesTest, SecondCellChangeDropsTheFirstBlockWhenItComes) {
  CDuplDataFile* f = ReadyDuplFile();
  DVDTest_HoldDrive(true);
  EXPECT_EQ(f->OnCellChange(5, kSide), 1);
  StreamMgr::Update(0);
  EXPECT_EQ(f->OnCellChange(6, kStart), 1);
  EXPECT_EQ(f->GetState(), CDuplDataFile::kReadingTables);
  // The first block's read is not cancelled. It stays pending and its data is thrown away on
  // arrival, so both reads must be waited for.
  EXPECT_EQ(f->GetPendingReads(), 2u);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(PumpFile(f, [f] { return f->GetPendingReads() == 0 && f->IsReady(); }));
  EXPECT_EQ(f->GetCurrentCell(), 6u);
  EXPECT_EQ(Found(f, 1, kRom(6)).second, 48u);
  EXPECT_EQ(Found(f, 1, kRom(5)).second, 0u);
  // kBig is listed only by cell 5's block from kSide, so finding it here would mean that the late
  // block had replaced cell 6's tables.
  EXPECT_EQ(Found(f, 1, kBig).second, 0u);

  // A cell change that ends without a block while one travels stops waiting for it.
  DVDTest_HoldDrive(true);
  EXPECT_EQ(f->OnCellChange(5, kSide), 1);
  EXPECT_EQ(f->OnCellChange(5, 8), 0);
  // Cell 5 has no block from origin 8, so there is nothing to wait for and the state returns to
  // kReady at once, though the read from the change before is still travelling.
  EXPECT_EQ(f->GetState(), CDuplDataFile::kReady);
  EXPECT_EQ(Step(f), 1);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(PumpFile(f, [f] { return f->GetPendingReads() == 0; }));
  EXPECT_EQ(f->IsReady(), 0);
  EXPECT_EQ(f->GetCurrentCell(), 0u);
  delete f;
}

TEST_F(StreamFilesTest, UnknownCellOrOriginAndAnIndexNotYetReadLeaveNoCell) {
  CDuplDataFile* early = new CDuplDataFile("lvl_s");
  // Opening the file already asks for the trailer, but the state moves on only in Update, which
  // has not been called yet. The calls below therefore certainly meet a file without an index.
  ASSERT_EQ(early->GetState(), CDuplDataFile::kReadingTrailer);
  u32 ids[] = {1, 2};
  early->OnPreloadCellHash(kStart, ids, 2);
  EXPECT_EQ(early->OnCellChange(1, kStart), 0);
  EXPECT_EQ(early->GetCurrentCell(), 0u);
  EXPECT_EQ(early->GetNumPreloads(), 0u);
  ASSERT_TRUE(PumpFile(early, [early] { return early->GetState() == CDuplDataFile::kReadingIndex; }));
  EXPECT_EQ(early->OnCellChange(1, kStart), 0);
  EXPECT_EQ(early->GetCurrentCell(), 0u);
  ASSERT_TRUE(PumpFile(early, [early] { return early->GetState() == CDuplDataFile::kReady; }));
  delete early;

  CDuplDataFile* f = ReadyDuplFile();
  struct Case {
    u32 cell, origin;
  };
  // In order: a known cell from an unknown origin, an unknown cell, cell 0, and kStart from
  // somewhere other than the level start. None may start a read or leave a cell current.
  for (const Case& c : {Case{5, 8}, Case{999, kStart}, Case{0, kStart}, Case{kStart, kSide}}) {
    EXPECT_EQ(f->OnCellChange(c.cell, c.origin), 0) << c.cell << " " << c.origin;
    EXPECT_EQ(f->GetCurrentCell(), 0u);
    EXPECT_EQ(f->IsReady(), 0);
    EXPECT_EQ(f->GetPendingReads(), 0u);
    EXPECT_EQ(Found(f, 1, kBig).second, 0u);
  }
  delete f;

  CDuplDataFile none("lvl_none");
  EXPECT_EQ(none.GetState(), CDuplDataFile::kNotOpen);  // cannot be opened
}

TEST_F(StreamFilesTest, ThirtyThreeReadsCompletingBetweenTwoUpdatesAreAllHandled) {
  // Everything the file allocates comes from a heap of the test's own (nothing
  // else may allocate there meanwhile, so no container of the test's).
  Heap* heap = Heap_NewInMem1(1 << 20, "dupl test", 5);
  ASSERT_NE(heap, nullptr);
  // The lists overlap in cells 5 to 16, yet each call starts 16 reads; with the block of cell 5
  // from kSide that makes 33. That block is not among the preloads, which are from kStart.
  u32 first[16], second[16];
  for (u32 i = 0; i < 16; ++i) {
    first[i] = i + 1;
    second[i] = i + 5;
  }
  {
    HeapScope scope(heap);
    const u32 free = Heap_FreeBytes(heap);
    CDuplDataFile* f = ReadyDuplFile();
    DVDTest_HoldDrive(true);
    f->OnPreloadCellHash(kStart, first, 16);
    f->OnPreloadCellHash(kStart, second, 16);  // the first 16 are on their way
    EXPECT_EQ(f->OnCellChange(5, kSide), 1);
    EXPECT_EQ(f->GetPendingReads(), 33u);
    DVDTest_HoldDrive(false);
    // Every read finishes and is collected before the file's next update.
    for (int i = 0; i < 2000 && Streamer()->NumRequests() != 0; ++i) {
      // Only the manager is updated, not the file, so the completions pile up until the single
      // Update below has to take all 33.
      StreamMgr::Update(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Streamer()->NumRequests(), 0u);
    EXPECT_EQ(f->Update(), 1);
    EXPECT_EQ(f->GetPendingReads(), 0u);
    EXPECT_EQ(f->IsReady(), 1);
    EXPECT_EQ(Found(f, 1, kBig), std::make_pair(CopyPosition(kBig), 304u));
    ASSERT_EQ(f->GetNumPreloads(), 16u);
    // These are the second list's blocks; those of the first were dropped when the second was
    // asked for.
    for (u32 i = 0; i < 16; ++i) EXPECT_NE(f->GetPreload(i).buffer, nullptr) << i;
    EXPECT_EQ(f->OnCellChange(20, kStart), 0);  // arrived
    EXPECT_EQ(Found(f, 1, kRom(20)).second, 48u);
    delete f;
    EXPECT_EQ(Heap_FreeBytes(heap), free);  // every buffer and record freed
  }
  // The scope above has ended by now, so nothing still allocates from this heap when it goes.
  Heap_Delete(heap);
}

TEST_F(StreamFilesTest, FilesDeletedWhileTheirReadsTravelLeaveThemToFinish) {
  Heap* heap = Heap_NewInMem1(1 << 20, "linger test", 5);
  ASSERT_NE(heap, nullptr);
  u32 ids[16];
  for (u32 i = 0; i < 16; ++i) ids[i] = i + 1;
  {
    HeapScope scope(heap);
    const u32 free = Heap_FreeBytes(heap);
    CDuplDataFile* f = ReadyDuplFile();
    DVDTest_HoldDrive(true);
    // Creating the file starts its header read, so with the drive held this object too is deleted
    // while a read is under way.
    VarArrayCd* header = new VarArrayCd("lvl_r");
    f->OnPreloadCellHash(kStart, ids, 16);
    EXPECT_EQ(f->OnCellChange(5, kSide), 1);
    StreamMgr::Update(0);  // a batch takes some of them
    delete header;
    delete f;
    EXPECT_LT(Heap_FreeBytes(heap), free);  // the buffers and files wait for their reads
    DVDTest_HoldDrive(false);
    ASSERT_TRUE(Pump([] { return Streamer()->NumRequests() == 0; }));
    // The last buffers are freed as their requests complete, after both file objects are gone. A
    // completion must therefore not rely on the file that asked for it.
    EXPECT_EQ(Heap_FreeBytes(heap), free);
  }
  Heap_Delete(heap);

  // The same in the manager: files replaced before their indexes arrive.
  DVDTest_HoldDrive(true);
  StreamMgr::AddStreamFile(0, "lvl_r", 100);
  StreamMgr::AddStreamFile(kStreamDuplicatedFile, "lvl_s", 0);
  StreamMgr::Update(0);
  StreamMgr::AddStreamFile(0, "lvl_r", 100);
  StreamMgr::AddStreamFile(kStreamDuplicatedFile, "lvl_s", 0);
  DVDTest_HoldDrive(false);
  // The replaced files' reads are in the request list too, so an empty list shows that they
  // finished without disturbing the new files in the same slots.
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1 && Streamer()->NumRequests() == 0; }));
  PlainEntry* e = PlainEntry::Create(kOnlyR, 0);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(Pump([e] { return e->Is(StreamDataEntry::kLoaded); }));
  EXPECT_EQ(e->Bytes(100), Str(Record(100, 2)));
  e->Delete(0);
}

TEST_F(StreamFilesTest, ReadsTheDiscGivesUpLeaveTheFileOrTheCellAnsweringNothing) {
  ConsoleCapture console;
  DVDTest_FailReads(-1);
  StreamMgr::AddStreamFile(0, "lvl_r", 100);
  // A file that cannot be read still counts as ready, so a level does not wait for it for ever;
  // its records are simply not found.
  ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
  EXPECT_TRUE(console.Contains("VarArrayCd: reading the header of lvl_r.wii failed"));
  EXPECT_EQ(PlainEntry::Create(kOnlyR, 0), nullptr);

  CDuplDataFile* broken = ReadyDuplFile();
  EXPECT_TRUE(console.Contains("CDuplDataFile: reading the trailer of lvl_s.wii failed"));
  EXPECT_EQ(broken->GetCellIndex(), nullptr);
  EXPECT_EQ(broken->GetPendingReads(), 0u);
  delete broken;
  DVDTest_FailReads(0);

  CDuplDataFile* f = ReadyDuplFile();
  DVDTest_FailReads(-1);
  u32 ids[] = {1, 2};
  f->OnPreloadCellHash(kStart, ids, 2);
  // The failure is not known yet, so the change reports a block to wait for. Once the read is
  // given up, the state returns to kReady with no current cell.
  EXPECT_EQ(f->OnCellChange(5, kSide), 1);
  ASSERT_TRUE(PumpFile(f, [f] { return f->GetPendingReads() == 0; }));
  EXPECT_EQ(f->GetState(), CDuplDataFile::kReady);
  EXPECT_EQ(f->GetCurrentCell(), 0u);
  EXPECT_EQ(f->GetNumPreloads(), 0u);  // a cell change reads those blocks itself
  EXPECT_TRUE(console.Contains("reading the tables of cell 00000005 failed"));
  DVDTest_FailReads(0);
  // The failed preload of cell 1 left no trace in the list, so this change starts a read of its
  // own instead of waiting for one that will not come.
  EXPECT_EQ(f->OnCellChange(1, kStart), 1);
  ASSERT_TRUE(PumpFile(f, [f] { return f->IsReady() == 1; }));
  EXPECT_EQ(Found(f, 1, kRom(1)).second, 48u);
  delete f;
}

// Bad data ----------------------------------------------------------------------

TEST_F(StreamFilesTest, FilesWithBadDataSayWhyAndAnswerNothing) {
  const u32 lead = vaps::GetU32(mRomFile, 28);
  const u32 elements = 32 + vaps::GetU32(mRomFile, 44);  // the index's element table
  struct PerType {
    const char* name;
    std::function<void(vaps::ByteVec&)> spoil;
    const char* why;
  };
  // The header is 32 bytes long, so a lead of 31 is just too short. In the first index element,
  // the word at + 4 is the record's size and the one at + 8 its position. The size 0xFFFFFFF0
  // tests the bounds check against wrapping: in 32 bits, 16 + 0xFFFFFFF0 is 0, which would look
  // like a valid end.
  const PerType perType[] = {
      {"short lead", [](vaps::ByteVec& v) { vaps::PutU32(v, 28, 31); }, "shorter than the header"},
      {"lead past the file", [](vaps::ByteVec& v) { vaps::PutU32(v, 28, (u32)v.size() + 1); }, "past the end"},
      {"index past the lead", [lead](vaps::ByteVec& v) { vaps::PutU32(v, 28, lead - 12); }, "bad index"},
      {"record past the file", [elements](vaps::ByteVec& v) { vaps::PutU32(v, elements + 8, (u32)v.size()); },
       "record past the end of the file"},
      {"record off the grid", [elements](vaps::ByteVec& v) { vaps::PutU32(v, elements + 8, 8); },
       "not at a multiple of 16"},
      {"record too long", [elements](vaps::ByteVec& v) { vaps::PutU32(v, elements + 4, 0xFFFFFFF0); },
       "record past the end of the file"},
  };
  const u32 index = mLayout.indexOffset;
  // The index has a 32-byte header and then a four-byte word for each of its 21 cells, so the
  // elements begin 116 bytes in.
  const u32 firstCell = index + 32 + 4 * 21;  // the element table of the cell index
  const u32 block = mLayout.blocks.at({kStart, 0}).first;
  const u32 table1 = block + 32;  // kind 0 is empty: 32 bytes
  struct Dupl {
    const char* name;
    std::function<void(vaps::ByteVec&)> spoil;
    const char* why;
    bool indexKept;  // only the cell's tables are refused
  };
  // The index size is the first word of the trailer, 2048 bytes before the end. Within table1, 32
  // bytes of header and one four-byte word come before its single element, whose second word is
  // the copy's position; hence 32 + 4 + 4.
  const Dupl dupl[] = {
      {"index larger than the file", [](vaps::ByteVec& v) { vaps::PutU32(v, v.size() - 2048, (u32)v.size()); },
       "larger than the file", false},
      {"index shorter than its header", [](vaps::ByteVec& v) { vaps::PutU32(v, v.size() - 2048, 16); },
       "shorter than its header", false},
      {"arrays past the index", [firstCell](vaps::ByteVec& v) { v[firstCell + 6] = 0x40; }, "run past the cell index",
       false},
      {"elements past the index", [index](vaps::ByteVec& v) { vaps::PutU32(v, index + 4, 5000); }, "outside", false},
      {"elements over the header", [index](vaps::ByteVec& v) { vaps::PutU32(v, index + 12, 8); }, "out of place",
       false},
      {"tables past the block", [table1](vaps::ByteVec& v) { vaps::PutU32(v, table1 + 4, 40); }, "cell", true},
      {"copy past the file", [table1](vaps::ByteVec& v) { vaps::PutU32(v, table1 + 32 + 4 + 4, (u32)v.size()); },
       "record copy past the end of the file", true},
      {"copy off the grid", [table1](vaps::ByteVec& v) { vaps::PutU32(v, table1 + 32 + 4 + 4, 24); },
       "not at a multiple of 16", true},
  };

  for (const PerType& c : perType) {
    // Each case spoils a fresh copy, so exactly one thing is wrong in it and the message can be
    // tied to that.
    vaps::ByteVec v = mRomFile;
    c.spoil(v);
    mDisc.Add("bad_r.wii", Str(v));
    mDisc.Mount();
    ConsoleCapture console;
    VarArrayCd f("bad_r");
    for (int i = 0; i < 2000 && !f.Update(); ++i) {
      StreamMgr::Update(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(f.GetState(), VarArrayCd::kReady) << c.name;
    EXPECT_FALSE(f.HasIndex()) << c.name;
    EXPECT_TRUE(console.Contains(c.why)) << c.name << ": " << console.Text();
    // Starts at 1 so that the 0 checked below must have been written by Find.
    unsigned position = 0, size = 1;
    EXPECT_EQ(f.Find(kBig, &position, &size), 0) << c.name;
    EXPECT_EQ(size, 0u);
  }

  for (const Dupl& c : dupl) {
    vaps::ByteVec v = mDuplFile;
    c.spoil(v);
    mDisc.Add("bad_s.wii", Str(v));
    mDisc.Mount();
    ConsoleCapture console;
    CDuplDataFile* f = ReadyDuplFile("bad_s");
    EXPECT_EQ(f->GetCellIndex() != nullptr, c.indexKept) << c.name << ": " << console.Text();
    // A bad table block is noticed only after it has been read, so the change still returns 1 in
    // those cases. Without an index there is nothing to look up and the answer is 0 at once.
    EXPECT_EQ(f->OnCellChange(kStart, 0), c.indexKept ? 1 : 0) << c.name;
    ASSERT_TRUE(PumpFile(f, [f] { return f->GetState() == CDuplDataFile::kReady; }));
    EXPECT_EQ(f->IsReady(), 0) << c.name;
    EXPECT_EQ(f->GetCurrentCell(), 0u) << c.name;
    EXPECT_EQ(Found(f, 1, kBig).second, 0u) << c.name;
    EXPECT_TRUE(console.Contains(c.why)) << c.name << ": " << console.Text();
    // A sound cell of the same file still answers.
    if (c.indexKept && f->OnCellChange(3, kStart)) PumpFile(f, [f] { return f->GetState() == CDuplDataFile::kReady; });
    // The spoiled tables belong to kStart's block alone, so cell 3 still works wherever the index
    // was kept.
    EXPECT_EQ(f->IsReady(), c.indexKept ? 1 : 0) << c.name;
    delete f;
  }

  // A block placed outside the file: that cell from that origin answers nothing.
  {
    vaps::ByteVec v = mDuplFile;
    // Each of the 21 elements takes 20 bytes, so the arrays start 536 bytes into the index. An
    // entry begins with the origin, followed by the position of the block.
    const u32 arrays = index + 32 + 4 * 21 + 20 * 21;  // cell 1's, the first in element order
    // Confirms the offset arithmetic before the next word is overwritten; a change in the layout
    // fails here rather than spoiling some other field.
    ASSERT_EQ(vaps::GetU32(v, arrays), kStart);
    vaps::PutU32(v, arrays + 4, (u32)v.size());
    mDisc.Add("bad_s.wii", Str(v));
    mDisc.Mount();
    ConsoleCapture console;
    CDuplDataFile* f = ReadyDuplFile("bad_s");
    u32 ids[] = {1, 2};
    f->OnPreloadCellHash(kStart, ids, 2);
    EXPECT_EQ(f->GetNumPreloads(), 1u);
    EXPECT_EQ(f->OnCellChange(1, kStart), 0);
    EXPECT_EQ(f->GetCurrentCell(), 0u);
    // One line from the preload, which skipped cell 1, and one from the cell change that asked for
    // it again.
    EXPECT_EQ(console.Count("table block past the end of the file"), 2);
    ASSERT_TRUE(PumpFile(f, [f] { return f->GetPendingReads() == 0; }));
    EXPECT_EQ(f->OnCellChange(2, kStart), 0);
    // Cell 2 was preloaded and has arrived, so the 0 above means an immediate answer, unlike the 0
    // for cell 1.
    EXPECT_EQ(f->IsReady(), 1);
    delete f;
  }

  // Files the disc does not hold: one line naming each, and nothing answers.
  {
    ConsoleCapture missing;
    VarArrayCd r("absent_r");
    CDuplDataFile* d = new CDuplDataFile("absent_s");
    EXPECT_EQ(missing.Count("absent_r.wii is not on the disc"), 1) << missing.Text();
    EXPECT_EQ(missing.Count("absent_s.wii is not on the disc"), 1) << missing.Text();
    unsigned position = 0, size = 1;
    EXPECT_EQ(r.Find(kBig, &position, &size), 0);
    EXPECT_EQ(d->OnCellChange(kStart, 0), 0);
    delete d;
  }

  // Names that leave no room for ".wii".
  ConsoleCapture console;
  // One character over the limit of 123 that the message names, so this is the shortest name to be
  // refused.
  const std::string name(124, 'n');
  StreamMgr::AddStreamFile(0, name.c_str(), 100);
  StreamMgr::AddStreamFile(kStreamDuplicatedFile, name.c_str(), 0);
  // The name is checked before a slot is taken, so neither call leaves an entry behind.
  EXPECT_EQ(StreamMgr::mpMgr->mNumFiles, 0u);
  EXPECT_EQ(console.Count("longer than 123 characters"), 2);
}

}  // namespace
