// The file data base driven frame by frame through the job list, reading from a
// temporary disc through the disc stand-in's drive thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/bigendian.h"
#include "core/cdvd.h"
#include "core/job.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornqueue.h"
#include "core/systemcnf.h"
#include "platform/dvd/dvd.h"
#include "platform/tpl/tpl.h"
#include "resources/database.h"
#include "resources/dataset.h"
#include "resources/db.h"
#include "resources/db_fix.h"
#include "resources/descmgr.h"
#include "resources/iopstreamer.h"
#include "resources/sifstreamer_ee_stream.h"
#include "resources/streammgr.h"
#include "resources/stringmgr.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"
#include "tools/vapswriter.h"

namespace {

// Built from the iterators, so zero bytes inside a binary blob are kept.
std::string Str(const vaps::ByteVec& v) { return std::string(v.begin(), v.end()); }

// A data set with one car record (section 7) holding the text.
std::string CarSet(u32 key, const std::string& text) {
  vaps::DatasetWriter w;
  w.Section(kSectionCars).Add(key, vaps::Bytes().Text(text, 16).bytes);
  return Str(w.Build());
}

// Counts the reads that start at the beginning of each disc entry.
struct ReadCounter {
  // Atomic because Observe runs on the drive thread while the test reads the counts. Only offset 0
  // is counted, so a file read in several pieces still counts once.
  std::atomic<int> counts[64] = {};
  static void Observe(s32 entry, u32 offset, u32, void* user) {
    if (offset == 0 && entry >= 0 && entry < 64) ++static_cast<ReadCounter*>(user)->counts[entry];
  }
  // The path must be on the mounted disc, because a missing one converts to -1, which is no index
  // into counts.
  int Of(const char* path) { return counts[DVDConvertPathToEntrynum(path)].load(); }
};

// For a raw file, data is only an address to compare, as Callback has already freed the buffer.
// For a data set, bytes stays empty.
struct Delivery {
  std::string name;  // the user data given at queue time
  std::string bytes;
  void* data;
  u32 size;
  bool dataset;
};

struct Log {
  std::vector<Delivery> deliveries;
  std::vector<Dataset*> fixedUp;
  std::vector<Dataset*> fixedDown;
  std::vector<std::string> handled;  // "ext:name"
};
// Global because the data base takes plain function pointers. SetUp replaces it, so no test sees
// the entries of the one before.
Log gLog;

// The user pointer must be a C string. A delivery counts as a data set if its address was seen by
// Fixup, which relies on the fix-up running before the callback. Raw buffers belong to the
// callback and are freed here, while data sets stay with the data base.
void Callback(Database*, void* data, unsigned int size, void* user) {
  Delivery d{static_cast<const char*>(user), "", data, size, false};
  // A data set arrives as its Dataset record, raw files as their bytes.
  bool raw = true;
  for (Dataset* ds : gLog.fixedUp)
    if (ds == data) raw = false;
  d.dataset = !raw;
  if (raw) {
    d.bytes.assign(static_cast<const char*>(data), size);
    Mem_Free(data);
  }
  gLog.deliveries.push_back(d);
}

void Fixup(Dataset* ds, void*) { gLog.fixedUp.push_back(ds); }
void Fixdown(Dataset* ds, void*) { gLog.fixedDown.push_back(ds); }

// The handler owns the entry's buffer and frees it. The ext it logs is the registered extension
// that matched, which need not be the end of the name.
void Handler(const DBFileQEntry* e, const char* ext, void*) {
  gLog.handled.push_back(std::string(ext) + ":" + e->name + ":" + std::string((const char*)e->buffer, e->length));
  Mem_Free(e->buffer);
}

class DatabaseTest : public testing::Test {
 protected:
  // The data base is not created here but in Mount, because each test first adds its files to the
  // disc.
  void SetUp() override {
    gLog = Log();
    JobLib_Flush();
    CDVD_Create(0, 0);
  }
  void Mount() {
    disc.Mount();
    DVDTest_SetReadObserver(ReadCounter::Observe, &reads);
    DB_New(Fixup, Fixdown);
    ASSERT_NE(DB_pDB, nullptr);
    db = DB_pDB->mpDatabase;
    // Taken before any file is loaded, so a test can compare against it later to show that every
    // buffer came back.
    heapFree = Heap_FreeBytes(db->fileHeap);
  }
  // The data base goes before the job list is flushed. The observer must be cleared because it
  // points at the fixture's own counter, and the loader table is global and would otherwise reach
  // the next test.
  void TearDown() override {
    DB_Delete();
    JobLib_Flush();
    DVDTest_SetReadObserver(nullptr, nullptr);
    DBFix_Loaders = {};
  }
  void Frame() { JobLib_ExecuteUpdateJobs(1.0f / 60); }
  // Runs frames until nothing is pending (at most n); returns how many ran.
  int Settle(int n = 200) {
    int i = 0;
    // Both conditions are needed, since a file is only finished when the count is zero and the
    // loader is back in its waiting state. A result equal to n means that the frames ran out.
    while (i < n && (DB_Pending() || db->state != DB_STATE_WAIT)) {
      Frame();
      ++i;
    }
    return i;
  }
  // Gives a fixed text for a missing record, because a std::string must not be built from null.
  std::string Car(u32 key) {
    const char* r = static_cast<const char*>(DB_GetCar(key));
    return r ? r : "(none)";
  }

  ConsoleCapture console;
  TempDisc disc;
  ReadCounter reads;
  Database* db = nullptr;
  u32 heapFree = 0;
};

}  // namespace

TEST_F(DatabaseTest, DiscNamesGetTheDatasetSuffixUnlessAKnownExtensionOccurs) {
  struct Case {
    const char* name;
    const char* disc;
  };
  const Case cases[] = {
      {"data/global", "data/global.wii"},
      {"x.DDF", "x.DDF.wii"},  // the test is case-sensitive
      {"data/scripts/universe.ddf", "data/scripts/universe.ddf"},
      {"system.cnf", "system.cnf"},
      {"data/scripts/wiistrus.txt", "data/scripts/wiistrus.txt"},
      {"data/ui.atlas/menu", "data/ui.atlas/menu"},  // ".at" occurs inside
      {"sound/game.brsar", "sound/game.brsar"},
      {"a.ds", "a.ds"},
      {"a.cre", "a.cre"},
      {"a.lmc", "a.lmc"},
      {"a.tpl", "a.tpl"},
      {"a.arc", "a.arc"},
      {"a.csv", "a.csv"},
      {"levels/town_r", "levels/town_r.wii"},
  };
  for (const Case& c : cases) {
    char out[kDBNameSize + 8];
    DB_DiscName(out, c.name);
    EXPECT_STREQ(out, c.disc) << c.name;
  }
}

TEST_F(DatabaseTest, QueuedNamesAreReadUnderTheirDiscNames) {
  disc.Add("x.ddf.wii", "capital extension");
  disc.Add("data/global.wii", CarSet(0x10, "global"));
  disc.Add("data/scripts/universe.ddf", "<descriptors/>");
  Mount();
  DB_RegisterExtension(".ddf", Handler, nullptr);
  // The suffix is chosen from the name as given: the capitals match no known extension, so ".wii"
  // is added and the file is found as x.ddf.wii.
  DB_QFile(10000, "x.DDF", Callback, (void*)"x");
  DB_QFile(10000, "data/global", Callback, (void*)"global");
  DB_QFile(10000, "data/scripts/universe.ddf", nullptr, nullptr);
  Settle();
  EXPECT_EQ(reads.Of("x.ddf.wii"), 1);
  EXPECT_EQ(reads.Of("data/global.wii"), 1);
  EXPECT_EQ(reads.Of("data/scripts/universe.ddf"), 1);
  ASSERT_EQ(gLog.deliveries.size(), 2u);
  // The stored name is lower-cased, so it contains ".ddf": the callback takes it.
  EXPECT_EQ(gLog.deliveries[0].bytes, "capital extension");
  EXPECT_TRUE(gLog.deliveries[1].dataset);
  EXPECT_EQ(Car(0x10), "global");
  ASSERT_EQ(gLog.handled.size(), 1u);
  EXPECT_EQ(gLog.handled[0], ".ddf:data/scripts/universe.ddf:<descriptors/>");
}

TEST_F(DatabaseTest, LoaderTakesOneStepAFrame) {
  disc.Add("data/a.wii", CarSet(1, "a"));
  disc.Add("raw.txt", "abc");
  Mount();
  // Queued in the data base's first frame, as the game does: the callback comes in
  // the fourth frame and the file is finished in the fifth.
  DB_QFile(20, "raw.txt", Callback, (void*)"raw");
  EXPECT_EQ(DB_Pending(), 1u);
  // The size is counted when the file is queued, before any read: "abc" is 3 bytes.
  EXPECT_EQ(db->pendingBytes, 3u);
  // The state after each of the five frames. The first frame of a new data base leaves it waiting,
  // the next three open, read and deliver, and the fifth clears the entry. So the callback shows
  // one frame before the pending count drops.
  const s32 states[] = {DB_STATE_WAIT, DB_STATE_OPEN, DB_STATE_READ, DB_STATE_FINISH, DB_STATE_WAIT};
  for (int f = 0; f < 5; ++f) {
    Frame();
    EXPECT_EQ(db->state, states[f]) << "frame " << f + 1;
    EXPECT_EQ(gLog.deliveries.size(), f >= 3 ? 1u : 0u) << "frame " << f + 1;
    EXPECT_EQ(DB_Pending(), f >= 4 ? 0u : 1u) << "frame " << f + 1;
  }
  EXPECT_EQ(DB_Pending(), 0u);
  EXPECT_EQ(db->pendingBytes, 0u);

  // A file already loaded in its group skips the read: 1 -> 4 -> 1.
  DB_QFile(20, "data/a", nullptr, nullptr);
  // One frame fewer than above, because the data base has had its first frame: open, read, finish,
  // wait.
  EXPECT_EQ(Settle(), 4);
  DB_QFile(20, "data/a", Callback, (void*)"again");
  Frame();
  // The set is already loaded in group 20, so one frame goes straight from waiting to finishing.
  EXPECT_EQ(db->state, DB_STATE_FINISH);
  Frame();
  EXPECT_EQ(DB_Pending(), 0u);
  EXPECT_EQ(db->pendingBytes, 0u);
  // Still only the raw file's delivery: a repeated data set does not reach its callback.
  EXPECT_EQ(gLog.deliveries.size(), 1u);
}

TEST_F(DatabaseTest, SameDatasetInOneGroupIsReadOnceAndCountedTwice) {
  disc.Add("data/level.wii", CarSet(0x20, "level"));
  Mount();
  DB_QFile(20, "data/level", Callback, (void*)"first");
  DB_QFile(20, "data/level", Callback, (void*)"second");
  Settle();
  EXPECT_EQ(reads.Of("data/level.wii"), 1);
  // The second request only adds to the count of the set already loaded, so its callback is not
  // called.
  ASSERT_EQ(gLog.deliveries.size(), 1u);
  EXPECT_EQ(gLog.deliveries[0].name, "first");
  EXPECT_EQ(db->pendingBytes, 0u);

  // The set was queued twice and holds two uses. The first flush of the group takes one away and
  // the record still answers; the second brings it to zero, runs the fix-down and frees the
  // buffer.
  DB_Flush(20);
  EXPECT_EQ(Car(0x20), "level");
  EXPECT_TRUE(gLog.fixedDown.empty());
  DB_Flush(20);
  EXPECT_EQ(Car(0x20), "(none)");
  ASSERT_EQ(gLog.fixedDown.size(), 1u);
  EXPECT_EQ(gLog.fixedDown[0], gLog.fixedUp[0]);
  // Every buffer went back to the file heap.
  EXPECT_EQ(Heap_FreeBytes(db->fileHeap), heapFree);
}

TEST_F(DatabaseTest, SameDatasetInTwoGroupsIsKeptTwiceAndTheFirstCopyAnswers) {
  disc.Add("data/shared.wii", CarSet(0x30, "shared"));
  Mount();
  DB_QFile(20, "data/shared", nullptr, nullptr);
  DB_QFile(30, "data/shared", nullptr, nullptr);
  Settle();
  // A loaded set is only shared within its group, so the same name in groups 20 and 30 is read
  // twice.
  EXPECT_EQ(reads.Of("data/shared.wii"), 2);
  ASSERT_EQ(gLog.fixedUp.size(), 2u);
  const void* first = DB_GetCar(0x30);
  // Both copies hold the same text, so only the address tells which of them answered.
  EXPECT_EQ(first, Dataset_Find(gLog.fixedUp[0], kSectionCars, 0x30));
  DB_Flush(20);
  EXPECT_EQ(DB_GetCar(0x30), Dataset_Find(gLog.fixedUp[1], kSectionCars, 0x30));
}

TEST_F(DatabaseTest, FlushOfEveryGroupKeepsThePersistentGroupAndForgetsTheQueue) {
  disc.Add("data/global.wii", CarSet(0x40, "global"));
  disc.Add("data/level.wii", CarSet(0x41, "level"));
  disc.Add("data/next.wii", CarSet(0x42, "next"));
  Mount();
  DB_QFile(10000, "data/global", nullptr, nullptr);
  DB_QFile(20, "data/level", nullptr, nullptr);
  Settle();
  DB_QFile(20, "data/next", nullptr, nullptr);
  DB_QFile(21, "data/next", nullptr, nullptr);
  EXPECT_EQ(DB_Pending(), 2u);
  // Group 0 means every group except the persistent 10000. The set in group 20 goes and the one in
  // 10000 stays, and both queued entries are dropped along with their byte count.
  DB_Flush(0);
  EXPECT_EQ(DB_Pending(), 0u);
  EXPECT_EQ(db->pendingBytes, 0u);
  EXPECT_EQ(Car(0x40), "global");
  EXPECT_EQ(Car(0x41), "(none)");
  Settle();
  EXPECT_EQ(Car(0x42), "(none)");  // forgotten, never read
  EXPECT_EQ(reads.Of("data/next.wii"), 0);
}

TEST_F(DatabaseTest, ABlobCarryingOnlySection15IsHandedOverAndDropped) {
  vaps::DatasetWriter w;
  w.Section(kSectionCallbackOnly).Add(0x50, vaps::Bytes().U32(7).bytes);
  disc.Add("data/carrier.wii", Str(w.Build()));
  vaps::DatasetWriter both;
  both.Section(kSectionCallbackOnly).Add(0x51, vaps::Bytes().U32(7).bytes);
  both.Section(kSectionCars).Add(0x52, vaps::Bytes().Text("kept", 16).bytes);
  disc.Add("data/both.wii", Str(both.Build()));
  Mount();
  DB_QFile(20, "data/carrier", Callback, (void*)"carrier");
  DB_QFile(20, "data/both", Callback, (void*)"both");
  Settle();
  ASSERT_EQ(gLog.deliveries.size(), 2u);
  EXPECT_TRUE(gLog.deliveries[0].dataset);
  // The carrier holds no other section and is gone after its callback. The second file has cars as
  // well, so it is kept whole and its section 15 record can still be found.
  EXPECT_EQ(Database_Find(db, kSectionCallbackOnly, 0x50), nullptr);
  EXPECT_NE(Database_Find(db, kSectionCallbackOnly, 0x51), nullptr);
  EXPECT_EQ(Car(0x52), "kept");
  EXPECT_TRUE(gLog.fixedDown.empty());  // deleted without the fix-down
  DB_Flush(20);
  // Only the file that was kept is fixed down, although both were fixed up.
  EXPECT_EQ(gLog.fixedDown.size(), 1u);
  EXPECT_EQ(Heap_FreeBytes(db->fileHeap), heapFree);
}

TEST_F(DatabaseTest, ExtensionsChooseTheHandlerUnlessACallbackWasGiven) {
  disc.Add("data/universe.ddf", "ddf text");
  disc.Add("data/with.ddf", "to the callback");
  disc.Add("data/ui.atlas/menu", "contains .at");
  disc.Add("data/plain.txt", "nobody's");
  Mount();
  DB_RegisterExtension(".ddf", Handler, nullptr);
  // An extension matches anywhere in the name, so ".at" also takes data/ui.atlas/menu.
  DB_RegisterExtension(".at", Handler, nullptr);
  DB_QFile(10, "data/universe.ddf", nullptr, nullptr);
  DB_QFile(10, "data/with.ddf", Callback, (void*)"with");
  DB_QFile(10, "data/ui.atlas/menu", nullptr, nullptr);
  DB_QFile(10, "data/plain.txt", nullptr, nullptr);  // no handler, no callback: freed
  Settle();
  ASSERT_EQ(gLog.handled.size(), 2u);
  EXPECT_EQ(gLog.handled[0], ".ddf:data/universe.ddf:ddf text");
  EXPECT_EQ(gLog.handled[1], ".at:data/ui.atlas/menu:contains .at");
  ASSERT_EQ(gLog.deliveries.size(), 1u);
  EXPECT_EQ(gLog.deliveries[0].bytes, "to the callback");
  // Each of the four buffers is freed by whoever took the file: two by Handler, one by Callback,
  // and the unclaimed one by the data base.
  EXPECT_EQ(Heap_FreeBytes(db->fileHeap), heapFree);
}

TEST_F(DatabaseTest, SkippedFilesCostNoCallbackAndNoDrift) {
  disc.Add("empty.txt", "");
  disc.AddPattern("data/huge.wii", kDBFileHeapSize + 1, 3);  // more than the file heap holds
  vaps::ByteVec bad = vaps::DatasetWriter().Build();
  // Overwrites the section count at byte 8, so the blob claims far more sections than it holds and
  // must be refused.
  vaps::PutU32(bad, 8, 1000);  // claims 1000 sections
  disc.Add("data/bad.wii", Str(bad));
  disc.Add("data/ok.wii", CarSet(0x60, "ok"));
  Mount();
  DB_QFile(20, "missing.txt", Callback, (void*)"missing");
  DB_QFile(20, "empty.txt", Callback, (void*)"empty");
  DB_QFile(20, "data/huge", Callback, (void*)"huge");
  DB_QFile(20, "data/bad", Callback, (void*)"bad");
  DB_QFile(20, "data/ok", Callback, (void*)"ok");
  // Files that are missing, empty or too large still take a place in the queue. They are only
  // found out when the loader reaches them.
  EXPECT_EQ(DB_Pending(), 5u);
  Settle();
  EXPECT_EQ(DB_Pending(), 0u);
  // The byte count must return to zero although four of the five files never reached their
  // callback.
  EXPECT_EQ(db->pendingBytes, 0u);
  ASSERT_EQ(gLog.deliveries.size(), 1u);
  EXPECT_EQ(gLog.deliveries[0].name, "ok");
  EXPECT_TRUE(console.Contains("Error NO MEMORY: Heap DB File Heap"));
  // The allocation of one byte more than the heap size fails before the disc is asked, so the file
  // is never read.
  EXPECT_EQ(reads.Of("data/huge.wii"), 0);
  EXPECT_LT(Heap_FreeBytes(db->fileHeap), heapFree);  // the kept data set
  DB_Flush(20);
  EXPECT_EQ(Heap_FreeBytes(db->fileHeap), heapFree);
}

// Every kind of bad file the data base hands on gets a console line that names the file (and
// the line or record where the loader knows it).
TEST_F(DatabaseTest, BadFilesOfEveryKindAreNamedInTheirConsoleLines) {
  // The descriptor files are handed to DescMgr, so it must exist before the first of them is
  // loaded.
  DescMgr::Create(kDescMgrHeapSize);
  vaps::ByteVec badSet = vaps::DatasetWriter().Build();
  vaps::PutU32(badSet, 8, 1000);  // claims 1000 sections
  disc.Add("data/empty.ddf", "");
  disc.Add("data/bad.wii", Str(badSet));
  disc.Add("data/bad.ddf", "<descriptors></descriptors>\nstray words\n");
  // The four-byte magic is followed by only three bytes, so the record header that begins at byte
  // 4 is incomplete.
  disc.Add("data/badc.ddf", Str({0x1B, 0xAD, 0xBA, 0xBE, 1, 2, 3}));
  disc.Add("data/scripts/wiistrfr.txt", "\x80\x01binary");
  // Keys and texts alternate line by line, and the second key is the last line of the file.
  disc.Add("data/scripts/wiistrit.txt", "KEY_ONE\none\nKEY_WITHOUT_TEXT\n");
  // After the magic come the id 1 at byte 4 and the length 99 at byte 8, but only one byte of text
  // follows. The message gives the position of the length, not that of the record.
  disc.Add("data/scripts/wiistrde.txt", Str({0x1B, 0xAD, 0xBA, 0xBE, 0, 0, 0, 1, 0, 0, 0, 99, 'x'}));
  disc.Add("data/icons/bad.tpl", "not a palette at all");
  disc.Add("system.cnf", "VMODE = SECAM\n");
  Mount();
  DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
  // TPLBind is given only data and size, yet its console line must name the file. The callback
  // owns the buffer and frees it after the bind.
  const auto tpl = [](Database*, void* data, unsigned size, void*) {
    TPLBind(data, size);
    Mem_Free(data);
  };
  const auto cnf = [](Database*, void* data, unsigned size, void*) {
    SystemCnf parsed;
    SystemCnf_Init(&parsed);
    SystemCnf_Parse(&parsed, static_cast<char*>(data), size);
    Mem_Free(data);
  };
  struct Case {
    const char* kind;
    std::function<void()> load;
    const char* line;
  };
  const Case cases[] = {
      {"missing file", [] { DB_QFile(20, "data/missing.ddf", nullptr, nullptr); },
       "Database: data/missing.ddf is not on the disc; skipped"},
      {"empty file", [] { DB_QFile(20, "data/empty.ddf", nullptr, nullptr); },
       "Database: data/empty.ddf is empty; skipped"},
      {"data set", [] { DB_QFile(20, "data/bad", nullptr, nullptr); }, "Dataset_NewROM: data/bad.wii: bad data set"},
      {"descriptors", [] { DB_QFile(20, "data/bad.ddf", nullptr, nullptr); },
       "XML: data/bad.ddf: text outside a tag at line 2 skipped"},
      {"compiled descriptors", [] { DB_QFile(20, "data/badc.ddf", nullptr, nullptr); },
       "DescMgr::LoadFile: data/badc.ddf: record header at 4 cut short"},
      {"string table, not text",
       [] {
         // Registering only stores the name for that language. It is DB_SetLanguage that queues
         // the file.
         DB_RegisterLanguageFile(TEXT_LANGUAGE_FRENCH, "data/scripts/wiistrfr.txt");
         DB_SetLanguage(TEXT_LANGUAGE_FRENCH);
       },
       "StringMgr: data/scripts/wiistrfr.txt begins with the byte 0x80 of no string table; not read"},
      {"string table, a key without text",
       [] {
         DB_RegisterLanguageFile(TEXT_LANGUAGE_ITALIAN, "data/scripts/wiistrit.txt");
         DB_SetLanguage(TEXT_LANGUAGE_ITALIAN);
       },
       "StringMgr: data/scripts/wiistrit.txt ends with a key that has no text"},
      {"compiled string table",
       [] {
         DB_RegisterLanguageFile(TEXT_LANGUAGE_GERMAN, "data/scripts/wiistrde.txt");
         DB_SetLanguage(TEXT_LANGUAGE_GERMAN);
       },
       "StringMgr: data/scripts/wiistrde.txt: bad length 99 of string 0x00000001 at byte 8"},
      {"texture palette", [&] { DB_QFile(20, "data/icons/bad.tpl", tpl, nullptr); },
       "TPLBind - data/icons/bad.tpl: not a texture palette"},
      {"system.cnf", [&] { DB_QFile(20, "system.cnf", cnf, nullptr); },
       "system.cnf: video mode \"secam\" is neither pal nor ntsc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A fresh capture for every case, so a line printed by an earlier file cannot satisfy a later
    // one.
    ConsoleCapture lines;
    c.load();
    Settle();
    EXPECT_TRUE(lines.Contains(c.line)) << lines.Text();
  }
  DescMgr::Destroy();
}

TEST_F(DatabaseTest, LimitsAreRefusedWithAConsoleLine) {
  Mount();
  // The same name may be queued again and again, each time taking its own place, and a file that
  // is not on the disc takes one as well.
  for (int i = 0; i < kDBQueueSize; ++i) DB_QFile(20, "a.txt", nullptr, nullptr);
  EXPECT_EQ(DB_Pending(), 32u);
  DB_QFile(20, "thirty-third.txt", nullptr, nullptr);
  EXPECT_EQ(DB_Pending(), 32u);
  EXPECT_TRUE(console.Contains("queue full (32 files), thirty-third.txt not queued"));

  DB_QFile(20, std::string(64, 'n').c_str(), nullptr, nullptr);
  // The limit applies to the disc name: 60 characters and ".wii" make 64, one more than 63. The
  // queue is still full here, so the length must be checked before the room in the queue for this
  // message to appear twice.
  DB_QFile(20, (std::string(60, 'n')).c_str(), nullptr, nullptr);  // 64 with ".wii"
  EXPECT_EQ(console.Count("name longer than 63 characters"), 2);

  // One more than the table holds. Registering the same extension again takes another place
  // instead of replacing the first.
  for (int i = 0; i < kDBMaxExtensions + 1; ++i) DB_RegisterExtension(".x", Handler, nullptr);
  EXPECT_EQ(db->numExtensions, 10u);
  EXPECT_TRUE(console.Contains("table full (10), .x refused"));
}

TEST_F(DatabaseTest, FontSetsAreFoundByNameAndDeletedWithTheirGroup) {
  Mount();
  static std::vector<Fontset*> deleted;
  deleted.clear();
  // The hook is a plain function pointer, hence the static vector. It only records the address and
  // frees nothing, because the two font sets are local arrays.
  DB_pFontsetDelete = [](Fontset* f) { deleted.push_back(f); };
  // Two words are enough for a font set here, since the lookup compares the name's hash with the
  // first word.
  u32 big[2] = {Str_Crc32("Big"), 0};
  u32 small[2] = {Str_Crc32("small"), 0};
  DB_AddFontset(10000, reinterpret_cast<Fontset*>(big));
  DB_AddFontset(40, reinterpret_cast<Fontset*>(small));
  EXPECT_EQ(DB_GetFont("Big"), reinterpret_cast<Fontset*>(big));
  EXPECT_EQ(DB_GetFont((int)Str_Crc32("small")), reinterpret_cast<Fontset*>(small));
  EXPECT_EQ(DB_GetFont("big"), nullptr);  // names are hashed as given
  DB_Flush(0);
  // Group 40 is flushed and its font set handed to the hook, while "Big" in the persistent group
  // 10000 survives.
  EXPECT_EQ(DB_GetFont("small"), nullptr);
  EXPECT_EQ(DB_GetFont("Big"), reinterpret_cast<Fontset*>(big));
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0], reinterpret_cast<Fontset*>(small));
  DB_Delete();  // the persistent group goes with the data base
  EXPECT_EQ(deleted.size(), 2u);
  // The hook is global, so it is cleared for the tests that follow.
  DB_pFontsetDelete = nullptr;
}

TEST_F(DatabaseTest, CallbackWalksEveryDatasetInLoadOrder) {
  disc.Add("data/one.wii", CarSet(0x70, "one"));
  vaps::DatasetWriter two;
  two.Section(kSectionCars).Add(0x71, vaps::Bytes().Text("two", 16).bytes);
  two.Section(kSectionCars).Add(0x72, vaps::Bytes().Text("three", 16).bytes);
  disc.Add("data/two.wii", Str(two.Build()));
  Mount();
  EXPECT_EQ(DB_GetCar(0x70), nullptr);
  DB_QFile(20, "data/one", nullptr, nullptr);
  DB_QFile(20, "data/two", nullptr, nullptr);
  Settle();
  std::vector<std::string> seen;
  DB_Callback(
      kSectionCars,
      [](void* r, u32, u32, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(static_cast<const char*>(r));
        return 0;  // stops the walk of this data set only
      },
      &seen);
  // One record of each data set: the zero result ended only the walk of the second.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "one");
  // The order of records inside a set is not promised, so either one may come first. The order of
  // the sets is.
  EXPECT_TRUE(seen[1] == "two" || seen[1] == "three") << seen[1];
  void* all[4];
  // Up to 4 results are asked for, but the key 0x72 occurs in one loaded set only, so the count is
  // 1.
  EXPECT_EQ(Database_FindAll(db, kSectionCars, 0x72, 4, all), 1);
}

TEST_F(DatabaseTest, LanguageFilesFillTheStringTable) {
  // In the text form a line starting with # is skipped, then a key line and a text line alternate.
  // TXT_BUT_CONFIRM inside a text is replaced by the single byte 1.
  disc.Add("data/scripts/wiistrus.txt", "# english\nMENU_START\nPress TXT_BUT_CONFIRM\nONE\n!\n");
  vaps::ByteVec compiled = {0x1B, 0xAD, 0xBA, 0xBE};
  vaps::Bytes rec;
  // A compiled record is the hash of the key, a length and the text. The length 7 is six
  // characters and the terminating zero. The literal is split after \xFC because the following "c"
  // would otherwise be read as another hex digit.
  rec.U32(CrcLower("MENU_START"))
      .U32(7)
      .Text(
          "Dr\xFC"
          "cke",
          7);
  compiled.insert(compiled.end(), rec.bytes.begin(), rec.bytes.end());
  disc.Add("data/scripts/wiistrde.txt", Str(compiled));
  Mount();
  DB_RegisterLanguageFile(TEXT_LANGUAGE_ENGLISH, "data/scripts/wiistrus.txt");
  DB_RegisterLanguageFile(TEXT_LANGUAGE_GERMAN, "data/scripts/wiistrde.txt");
  DB_SetLanguage(TEXT_LANGUAGE_FRENCH);  // empty slot: nothing queued
  EXPECT_EQ(DB_Pending(), 0u);
  DB_SetLanguage(TEXT_LANGUAGE_ENGLISH);
  Settle();
  EXPECT_STREQ(DB_GetString(CrcLower("MENU_START")), "Press \x01");
  // Keys are hashed in lower case, so "one" finds the entry written as ONE.
  EXPECT_STREQ(DB_GetString(CrcLower("one")), "!");
  const char* absent = DB_GetString(0xDEADBEEF);
  ASSERT_NE(absent, nullptr);
  // With a data base present, an unknown id gives an empty string, not null.
  EXPECT_STREQ(absent, "");

  DB_SetLanguage(TEXT_LANGUAGE_GERMAN);
  Settle();
  unsigned short wide[kStringLineMax];
  // The result counts the characters without the terminating zero, which is still written to the
  // output and compared below. The byte 0xFC becomes the 16-bit character of the same value.
  EXPECT_EQ(DB_GetStringUnicode(CrcLower("MENU_START"), wide), 6);
  const unsigned short expect[] = {'D', 'r', 0xFC, 'c', 'k', 'e', 0};
  EXPECT_EQ(std::memcmp(wide, expect, sizeof expect), 0);
  EXPECT_STREQ(DB_GetString(CrcLower("one")), "!");  // only in the first file: kept
  // The strings are held outside the file heap, so the buffers of both language files are back.
  EXPECT_EQ(Heap_FreeBytes(db->fileHeap), heapFree);
}

TEST_F(DatabaseTest, FileHandlersPassFilesToTheirLoaders) {
  // Descriptor files of a type with one field "v" (default 5).
  DescMgr::Create(kDescMgrHeapSize);
  // A group "g" holding one integer field "v". The record is 4 bytes, the size given to
  // RegisterType below.
  static DescriptorEntry table[2] = {};
  table[0].kind = kDescGroup, table[0].name = "g";
  table[1].kind = kDescInt, table[1].name = "v", table[1].defaultWord = 5;
  constexpr s32 kThing = (s32)CrcExact("thing");
  DescMgr::RegisterType(kThing, "thing", nullptr, nullptr, 4, table, 2, nullptr);
  disc.Add("data/descs.ddf", "<descriptors><thing name=\"a\"><g v=\"7\"/></thing></descriptors>");
  // The sizes are the magic, a record header of 24 bytes and 4 bytes of data. The header starts at
  // byte 4 with the hash of the name, then the type and the group, and has the data length at byte
  // 24. The value 9 follows at byte 28.
  vaps::ByteVec compiledDesc(4 + 24 + 4);
  be_store<u32>(&compiledDesc[0], kCompiledTextMagic);
  be_store<u32>(&compiledDesc[4], CrcExact("b"));
  be_store<s32>(&compiledDesc[8], kThing);
  be_store<s32>(&compiledDesc[12], 3);  // the group the file gives
  be_store<s16>(&compiledDesc[16], 1);
  be_store<u32>(&compiledDesc[24], 4);
  be_store<s32>(&compiledDesc[28], 9);
  disc.Add("data/compiled.ddf", Str(compiledDesc));
  // The magic and four zero bytes, 8 in all. The .at handler looks for the magic to choose between
  // the compiled and the text loader.
  vaps::ByteVec compiledDdf = {0x1B, 0xAD, 0xBA, 0xBE, 0, 0, 0, 0};
  disc.Add("data/common.ds", "function f() {}");
  disc.Add("data/objects.at", "<archetypes/>");
  disc.Add("data/compiled.at", Str(compiledDdf));
  disc.Add("data/credits.cre", "THANKS");
  Mount();
  static std::vector<std::string> calls;
  calls.clear();
  // The loaders are plain function pointers, so they report into the static list above. Only the
  // script loader is also given the file's name.
  DBFix_Loaders.loadScript = [](const char* d, int n, const char* name) {
    calls.push_back(std::string("script ") + name + " " + std::string(d, n));
    return 1;
  };
  DBFix_Loaders.loadArchetypes = [](const char*, int n) { calls.push_back("at compiled " + std::to_string(n)); };
  DBFix_Loaders.parseArchetypes = [](const char* d, int n) { calls.push_back("at text " + std::string(d, n)); };
  DBFix_Loaders.loadCredits = [](const char* d, unsigned n) { calls.push_back("credits " + std::string(d, n)); };
  DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr);
  DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
  DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr);
  DB_RegisterExtension(".cre", Dataset_ExtensionCB_cre, nullptr);
  for (const char* f : {"data/descs.ddf", "data/compiled.ddf", "data/common.ds", "data/objects.at", "data/compiled.at",
                        "data/credits.cre"})
    DB_QFile(10, f, nullptr, nullptr);
  Settle();
  // The loaders run in queue order. The two descriptor files do not appear because they go to
  // DescMgr and not through this table.
  EXPECT_EQ(calls, (std::vector<std::string>{"script data/common.ds function f() {}", "at text <archetypes/>",
                                             "at compiled 8", "credits THANKS"}));
  ASSERT_NE(DescMgr::FindName("a", kThing), nullptr);
  ASSERT_NE(DescMgr::FindName("b", kThing), nullptr);
  // The descriptor data is stored big-endian, so it is read with be_load. The 7 from the file has
  // replaced the default 5.
  EXPECT_EQ(be_load<s32>(DescMgr::FindName("a", kThing)), 7);
  EXPECT_EQ(be_load<s32>(DescMgr::FindName("b", kThing)), 9);
  DescMgr::Flush(10);  // the text file's descriptors joined the file's group
  EXPECT_EQ(DescMgr::FindName("a", kThing), nullptr);
  // The compiled descriptor brought its own group 3, so flushing group 10 leaves it as the only
  // one of its type.
  EXPECT_EQ(DescMgr::CountByType(kThing), 1);
  DescMgr::Destroy();

  // Without its loader a file is reported and dropped.
  DBFix_Loaders = {};
  DB_QFile(11, "data/credits.cre", nullptr, nullptr);
  Settle();
  EXPECT_TRUE(console.Contains("no credits loader, data/credits.cre dropped"));
  // The buffer is freed even when no loader takes the file.
  EXPECT_EQ(Heap_FreeBytes(db->fileHeap), heapFree);
}

TEST(DatabaseFacade, EveryCallIsHarmlessWithoutADataBase) {
  // The test depends on the fixtures before it having deleted their data base.
  ASSERT_EQ(DB_pDB, nullptr);
  DB_QFile(1, "x", Callback, nullptr);
  DB_Flush(0);
  DB_SetLanguage(TEXT_LANGUAGE_ENGLISH);
  EXPECT_EQ(DB_Pending(), 0u);
  EXPECT_EQ(DB_GetTex(1), nullptr);
  EXPECT_EQ(DB_GetFont("x"), nullptr);
  // Without a data base the string lookup gives null, unlike the empty string for an unknown id
  // when one exists.
  EXPECT_EQ(DB_GetString(1), nullptr);
  unsigned short out[4] = {9, 9, 9, 9};
  EXPECT_EQ(DB_GetStringUnicode(1, out), 0);
}

TEST(TestDisc, EveryLanguageFileHoldsTheMenuStrings) {
  ConsoleCapture console;
  JobLib_Flush();
  DVDSetRoot(Z_TEST_DISC);
  DVDInit();
  CDVD_Create(0, 0);
  DB_New(nullptr, nullptr);
  const char* files[] = {"data/scripts/wiistrus.txt", "data/scripts/wiistrde.txt", "data/scripts/wiistrsp.txt",
                         "data/scripts/wiistrfr.txt", "data/scripts/wiistrit.txt", "data/scripts/wiistrdu.txt"};
  // The index is used as the TextLanguage_t value, so the order of the file names must follow that
  // enum.
  for (int lang = 0; lang < 6; ++lang) DB_RegisterLanguageFile((TextLanguage_t)lang, files[lang]);
  for (int lang = 0; lang < 6; ++lang) {
    DB_SetLanguage((TextLanguage_t)lang);
    // Eight frames are more than one file needs, which is five in a new data base and four
    // afterwards.
    for (int f = 0; f < 8; ++f) JobLib_ExecuteUpdateJobs(1.0f / 60);
    EXPECT_EQ(DB_Pending(), 0u) << files[lang];
    EXPECT_STREQ(DB_GetString(kTitleNameId), "Zendrabo") << files[lang];
    // A missing string comes back as an empty one, not as null, so building the std::string works
    // and the checks below fail in the ordinary way.
    const std::string start = DB_GetString(CrcLower("MENU_START"));
    EXPECT_NE(start.find('\x01'), std::string::npos) << files[lang];
    EXPECT_NE(start.find("Zendrabo"), std::string::npos) << files[lang];
    EXPECT_EQ(DB_GetString(CrcLower("MENU_BACK"))[0], '\x02') << files[lang];
  }
  // Index 5 was set last, so the string from wiistrdu.txt answers here.
  EXPECT_STREQ(DB_GetString(CrcLower("MENU_LOADING")), "Laden...");
  DB_Delete();
  JobLib_Flush();
}

TEST(DatabaseStream, StreamedReadCompletionMarksTheSlotDone) {
  struct Case {
    u32 length, position, endPosition;
    u32 endState;
  };
  // Whatever position the slot had, it must end at the full length: 60 moves up to 100 and 150
  // comes back down to 100.
  const Case cases[] = {
      {100, 0, 100, CDVD_STATE_DONE},
      {100, 60, 100, CDVD_STATE_DONE},
      {100, 150, 100, CDVD_STATE_DONE},
  };
  for (const Case& c : cases) {
    CDVDFile slot = {};
    slot.state = CDVD_STATE_OPEN;
    slot.length = c.length;
    slot.position = c.position;
    DBFileQEntry_StreamCallback(&slot);
    EXPECT_EQ(slot.position, c.endPosition) << c.position;
    EXPECT_EQ(slot.state, c.endState) << c.position;
    EXPECT_EQ(slot.file, nullptr);
  }
}

namespace {

StreamMgr::DataTypeInfo gStreamTable[kStreamNumTypes] = {{4000, 36}, {4000, 40}, {2000, 232}, {500, 36},
                                                         {150, 40},  {50, 36},   {2000, 64},  {50, 36}};

// The data base beside a running stream manager and its reader threads.
class DatabaseStreamTest : public DatabaseTest {
 protected:
  // The creator has to be set first, because the base class calls CDVD_Create, which uses it to
  // start the reader threads. The stream manager is created after those threads exist.
  void SetUp() override {
    CDVD_SetStreamCreate(streamCreateEx);
    DatabaseTest::SetUp();  // CDVD_Create starts the reader threads
    StreamMgr::Create(13812, 8192, gStreamTable);
    ASSERT_NE(StreamMgr::mpMgr, nullptr);
  }
  // The drive is released first, as a test may have stopped while holding it and a read could then
  // never finish. The data base goes before the stream manager that carries its reads.
  void TearDown() override {
    DVDTest_HoldDrive(false);
    DatabaseTest::TearDown();
    StreamMgr::Destroy();
  }
  static IopStreamer* Streamer() { return StreamMgr::mpMgr->mpStreamer; }
  // Runs the loader up to the step that waits for the next file's read.
  void ReachRead() {
    // A new data base needs three frames to get here: one waiting, one to open and one to read.
    // The limit of four leaves one to spare.
    for (int i = 0; i < 4 && db->state != DB_STATE_READ; ++i) Frame();
    ASSERT_EQ(db->state, DB_STATE_READ);
  }
  // Runs frames of the stream manager until done() holds (at most two seconds).
  template <typename F>
  static bool Pump(F done) {
    // The stream manager's update is what moves the reads on, so it runs in every pass, with a
    // pause of 1 ms for the reader threads. The data base is not stepped here; a test that needs
    // it calls Frame inside done().
    for (int i = 0; i < 2000; ++i) {
      StreamMgr::Update(0);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

}  // namespace

TEST_F(DatabaseStreamTest, WholeFilesAreReadThroughTheRequestList) {
  // Sizes with and without a tail shorter than the disc's 32-byte unit, one above
  // the disc thread's batch buffer.
  const size_t sizes[] = {3, 4096, 100003, 1500001};
  disc.Add("data/a.wii", CarSet(7, "streamed set"));
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(sizes); ++i)
    files.push_back(disc.AddPattern("raw" + std::to_string(i) + ".wii", sizes[i], (u32)i + 1));
  Mount();
  DB_QFile(20, "data/a", Callback, (void*)"set");
  for (size_t i = 0; i < files.size(); ++i) DB_QFile(20, ("raw" + std::to_string(i)).c_str(), Callback, (void*)"raw");

  // The open step queues the read; nothing arrives before the stream manager's update.
  DVDTest_HoldDrive(true);
  ReachRead();
  // Five files are queued, but the data base has only one read under way at a time.
  EXPECT_EQ(Streamer()->NumRequests(), 1u);
  EXPECT_FALSE(CDVD_isDone(db->current.file));
  Frame();
  EXPECT_EQ(db->state, DB_STATE_READ);  // waits for the read
  DVDTest_HoldDrive(false);

  ASSERT_TRUE(Pump([&] {
    Frame();
    return DB_Pending() == 0 && db->state == DB_STATE_WAIT;
  }));
  ASSERT_EQ(gLog.deliveries.size(), files.size() + 1);
  EXPECT_TRUE(gLog.deliveries[0].dataset);
  EXPECT_EQ(Car(7), "streamed set");
  // Files are delivered in queue order, and the data set took the first place, hence i + 1.
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole file.
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(gLog.deliveries[i + 1].bytes == files[i]) << sizes[i];
  EXPECT_EQ(Streamer()->NumRequests(), 0u);
  EXPECT_EQ(db->pendingBytes, 0u);
}

TEST_F(DatabaseStreamTest, AReadTheDiscGivesUpSkipsTheFileAndTheNextOneLoads) {
  disc.Add("data/bad.wii", CarSet(7, "never"));
  disc.Add("data/good.wii", CarSet(8, "after"));
  Mount();
  DB_QFile(20, "data/bad", Callback, (void*)"bad");
  DB_QFile(20, "data/good", Callback, (void*)"good");
  DVDTest_FailReads(-1);  // every attempt fails: the disc thread gives up after 8
  ReachRead();
  // Kept aside because the entry in db->current is cleared once the read has failed, while the
  // slot's state is still to be checked.
  CDVDFile* slot = db->current.file;
  ASSERT_TRUE(Pump([&] {
    Frame();
    return db->state != DB_STATE_READ;
  }));
  // No frame runs between leaving the read state and this call, so the second file has not started
  // and its reads succeed.
  DVDTest_FailReads(0);
  EXPECT_TRUE(console.Contains("XBoxStreamMgr: disc read failed"));  // the body, and a tail if any
  EXPECT_EQ(console.Count("Database: reading data/bad.wii failed"), 1);
  EXPECT_FALSE(CDVD_isDone(slot));  // nothing reports the file loaded
  EXPECT_EQ(db->current.buffer, nullptr);
  EXPECT_EQ(Heap_FreeBytes(db->fileHeap), heapFree);  // the failed file's buffer went back
  ASSERT_TRUE(Pump([&] {
    Frame();
    return DB_Pending() == 0 && db->state == DB_STATE_WAIT;
  }));
  // The failed file never reaches its callback, and its bytes are taken off the pending count all
  // the same.
  ASSERT_EQ(gLog.deliveries.size(), 1u);
  EXPECT_EQ(gLog.deliveries[0].name, "good");
  EXPECT_EQ(Car(7), "(none)");
  EXPECT_EQ(Car(8), "after");
  EXPECT_EQ(db->pendingBytes, 0u);
}

TEST_F(DatabaseStreamTest, DeletedDataBaseLeavesAReadInFlightToFinish) {
  const std::string big = disc.AddPattern("big.wii", 200000, 9);
  Mount();
  // The first round deletes the data base while the request is still in the list, the second after
  // the disc thread has taken it. Each round ends without a data base, so the second has to create
  // one.
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken by a batch" : "still queued");
    if (!DB_pDB) {
      DB_New(Fixup, Fixdown);
      ASSERT_NE(DB_pDB, nullptr);
      db = DB_pDB->mpDatabase;
    }
    DVDTest_HoldDrive(true);
    DB_QFile(20, "big", Callback, (void*)"big");
    ReachRead();
    // Both pointers are saved because the data base that holds them is deleted below, while the
    // read goes on using them.
    CDVDFile* slot = db->current.file;
    void* buffer = db->current.buffer;
    if (taken) {
      // The drive is held, so a busy status shows that the request has left the list and is in a
      // batch that cannot finish yet.
      ASSERT_TRUE(Pump([] { return DVDGetDriveStatus() == DVD_STATUS_BUSY; }));
    }
    // Cleared so that the count below covers this round only.
    console.Clear();
    DB_Delete();
    JobLib_Flush();
    EXPECT_EQ(console.Count("still being read"), 1);
    DVDTest_HoldDrive(false);
    // The read lands in the buffer it was given and closes its disc file.
    ASSERT_TRUE(Pump([&] { return CDVD_isDone(slot); }));
    EXPECT_EQ(slot->file, nullptr);
    // The buffer must stay valid after DB_Delete until the read has landed, so all 200000 bytes
    // are compared.
    EXPECT_EQ(std::memcmp(buffer, big.data(), big.size()), 0);
    EXPECT_TRUE(gLog.deliveries.empty());
    // The data base that would have closed the slot is gone, so the test closes it and leaves it
    // free for the next round.
    CDVD_Close(slot);
  }
}
