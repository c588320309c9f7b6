// The skeletal-animation cache over the stream manager and a temporary disc: resident
// animations from a data set, streamed ones arriving later with their callbacks,
// releases, eviction of the least recently released, the refusals when entries or
// callbacks run out, collection across streamed entries, bad stream records and the
// statistics function.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/cs_skelanim.h"
#include "anim/skelanimcache.h"
#include "core/qorncrc32.h"
#include "resources/database.h"
#include "resources/db.h"
#include "resources/skelanimstr.h"
#include "resources/streammgr.h"
#include "script/dscriptmgr.h"
#include "tests/resources/blobs.h"
#include "tests/resources/threads/streamdisc.h"
#include "tests/support/consolecapture.h"
#include "tools/streamwriter.h"
#include "tools/trackwriter.h"

namespace {

constexpr int kAnims = 40;
constexpr u32 kTrackAt = 216 + 12;

std::string Name(int i) { return "anim" + std::to_string(i); }
int Crc(int i) { return (int)CrcExact(Name(i)); }
constexpr int kBad = (int)CrcExact("bad anim");

// A streamed record: one animated bone whose position track (x = i) follows the record.
vaps::ByteVec StreamRecord(int i, u32 posOffset = kTrackAt) {
  vaps::TrackDesc d;
  d.type = kKeyLinV;
  d.keys = {{0, {(double)i, 0, 0}}, {4800, {(double)i, 0, 0}}};
  vaps::ByteVec track;
  std::string error;
  EXPECT_TRUE(vaps::BuildTrack(d, &track, &error)) << error;
  vaps::Bytes b;
  b.Text(Name(i), 64).F32(0).F32(4800).U32(1).U32(0).U32(0xFFFFFFFF).U32(0).U16(30).Zeros(126);
  b.U32(posOffset).U32(0xFFFFFFFF).U32(0xFFFFFFFF).Raw(track);
  return b.bytes;
}

std::string StreamFile() {
  vaps::StreamFileWriter w;
  for (int i = 0; i < kAnims; ++i) w.Add((u32)Crc(i), StreamRecord(i));
  w.Add((u32)kBad, StreamRecord(99, 5000));  // its track lies past the record
  const vaps::ByteVec v = w.Build();
  return std::string(v.begin(), v.end());
}

// A user of the cache: records every call it gets.
struct User {
  std::vector<std::string>* log;
  std::string name;
  SkelAnim* anim = nullptr;
  static void Cb(void* data, SkelAnim* anim) {
    User* u = static_cast<User*>(data);
    u->anim = anim;
    u->log->push_back(u->name);
  }
};

class SkelAnimCacheTest : public StreamDiscTest {
 protected:
  void AddFiles() override { mDisc.Add("lvl_a.wii", StreamFile()); }
  void SetUp() override {
    DScriptMgr::Create();
    StreamDiscTest::SetUp();
    StreamMgr::AddStreamFile(kStreamSkelAnim, "lvl_a", 100);
    ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
    DB_New(nullptr, nullptr);
    ASSERT_NE(DB_pDB, nullptr);
  }
  void TearDown() override {
    {
      ConsoleCapture quiet;  // the references some tests keep are reported
      SkelAnimCache::Destroy();
    }
    DB_Delete();
    StreamDiscTest::TearDown();
    DScriptMgr::Destroy();
  }

  static StreamDataEntry* Stream(int crc) { return StreamMgr::FindEntry((u32)crc, kStreamSkelAnim); }
  static bool Resolved(int crc) {
    StreamDataEntry* e = Stream(crc);
    return e && e->Is(StreamDataEntry::kResolved);
  }
  // Adds the test disc's data set to the data base, as a loaded file would be.
  static void LoadDiscDataset() {
    std::ifstream in(std::string(Z_TEST_DISC) + "/data/anims/skeltest.wii", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    Dataset* ds = LoadDataset(vaps::ByteVec(bytes.begin(), bytes.end()));
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, "skeltest");
    ASSERT_NE(entry, nullptr);
    List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
  }

  std::vector<std::string> mLog;
};

}  // namespace

TEST_F(SkelAnimCacheTest, ResidentAnimationCallsBackAtOnceAndReleaseChangesNothing) {
  LoadDiscDataset();
  SkelAnimCache::Create();
  EXPECT_EQ(SkelAnimCache::gnStaticEntries, 1);
  const int crc = (int)CrcExact("skeltest_walk");
  User u{&mLog, "u"};
  ConsoleCapture console;
  SkelAnimCache::GetAnim(crc, User::Cb, &u);
  ASSERT_EQ(mLog.size(), 1u);  // before GetAnim returned
  ASSERT_NE(u.anim, nullptr);
  EXPECT_STREQ(SkelAnim_Name(u.anim), "skeltest_walk");
  EXPECT_EQ(SkelAnim_Duration(u.anim), 4800.0f);
  SkelAnimCache::ReleaseAnim(crc, User::Cb, &u);
  SkelAnimCache::ReleaseAnim(crc, User::Cb, &u);  // resident: nothing to count
  EXPECT_EQ(Stream(crc), nullptr);                // never streamed
  EXPECT_EQ(SkelAnimCache::gpMostUsed, nullptr);
  SkelAnimCache::GetAnim(crc, User::Cb, &u);
  EXPECT_EQ(mLog.size(), 2u);
  EXPECT_EQ(console.Text(), "");
}

TEST_F(SkelAnimCacheTest, WaitingUsersAreCalledOnArrivalTheLaterFirst) {
  SkelAnimCache::Create();
  User a{&mLog, "a"}, b{&mLog, "b"}, c{&mLog, "c"};
  DVDTest_HoldDrive(true);  // nothing arrives yet
  SkelAnimCache::GetAnim(Crc(3), User::Cb, &a);
  SkelAnimCache::GetAnim(Crc(3), User::Cb, &b);
  SkelAnimCache::GetAnim(Crc(3), User::Cb, &c);
  StreamMgr::Update(0);
  EXPECT_TRUE(mLog.empty());
  ASSERT_NE(Stream(Crc(3)), nullptr);
  EXPECT_EQ(Stream(Crc(3))->GetRefCount(), 4);       // the cache's and three users'
  SkelAnimCache::ReleaseAnim(Crc(3), User::Cb, &b);  // b gives up before arrival
  EXPECT_EQ(Stream(Crc(3))->GetRefCount(), 3);

  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([] { return Resolved(Crc(3)); }));
  EXPECT_EQ(mLog, (std::vector<std::string>{"c", "a"}));
  ASSERT_NE(a.anim, nullptr);
  EXPECT_EQ(a.anim, c.anim);
  EXPECT_STREQ(SkelAnim_Name(a.anim), "anim3");
  // The track offsets became addresses inside the record.
  ASSERT_NE(SkelAnim_PosAnim(a.anim, 0), nullptr);
  EXPECT_EQ(reinterpret_cast<u8*>(SkelAnim_PosAnim(a.anim, 0)), reinterpret_cast<u8*>(a.anim) + kTrackAt);
  EXPECT_EQ(SkelAnim_RotAnim(a.anim, 0), nullptr);
  u16 cursor = 0;
  float time = 100, out[3] = {};
  AnimTrack_Interp(SkelAnim_PosAnim(a.anim, 0), &cursor, &time, out);
  EXPECT_EQ(out[0], 3.0f);

  // Now resident in the stream memory: a new user is called inside GetAnim.
  User d{&mLog, "d"};
  SkelAnimCache::GetAnim(Crc(3), User::Cb, &d);
  EXPECT_EQ(mLog.back(), "d");
  for (User* u : {&a, &c, &d}) SkelAnimCache::ReleaseAnim(Crc(3), User::Cb, u);
  EXPECT_EQ(Stream(Crc(3))->GetRefCount(), 1);
  EXPECT_EQ(SkelAnimCache::gpMostUsed, SkelAnimCache::gpLeastUsed);
  EXPECT_NE(SkelAnimCache::gpMostUsed, nullptr);
}

TEST_F(SkelAnimCacheTest, TheLeastRecentlyReleasedIsEvicted) {
  SkelAnimCache::Create();
  for (int i = 0; i < SkelAnimCache::kStreamEntries; ++i) SkelAnimCache::GetAnim(Crc(i), nullptr, nullptr);
  ASSERT_TRUE(Pump([] {
    for (int i = 0; i < SkelAnimCache::kStreamEntries; ++i)
      if (!Resolved(Crc(i))) return false;
    return true;
  }));
  // Released from the last to the first: the last one got is the first released.
  for (int i = SkelAnimCache::kStreamEntries - 1; i >= 0; --i) SkelAnimCache::ReleaseAnim(Crc(i), nullptr, nullptr);
  for (int i = 0; i < SkelAnimCache::kStreamEntries; ++i) ASSERT_NE(Stream(Crc(i)), nullptr);

  User u{&mLog, "u"};
  SkelAnimCache::GetAnim(Crc(32), User::Cb, &u);
  EXPECT_EQ(Stream(Crc(31)), nullptr);  // evicted: its stream entry is gone
  EXPECT_NE(Stream(Crc(30)), nullptr);
  EXPECT_NE(Stream(Crc(0)), nullptr);
  ASSERT_TRUE(Pump([] { return Resolved(Crc(32)); }));
  EXPECT_EQ(mLog, (std::vector<std::string>{"u"}));

  // A released animation got again leaves the list and is not the next victim.
  SkelAnimCache::GetAnim(Crc(30), nullptr, nullptr);
  SkelAnimCache::GetAnim(Crc(33), nullptr, nullptr);
  EXPECT_NE(Stream(Crc(30)), nullptr);
  EXPECT_EQ(Stream(Crc(29)), nullptr);
}

TEST_F(SkelAnimCacheTest, RefusalsWhenEntriesOrCallbacksRunOut) {
  SkelAnimCache::Create();
  DVDTest_HoldDrive(true);
  // 33 users of one animation: the 33rd callback finds no node and is dropped.
  std::vector<User> users(SkelAnimCache::kResolveCallbacks + 1, User{&mLog, "w"});
  {
    ConsoleCapture console;
    for (User& u : users) SkelAnimCache::GetAnim(Crc(0), User::Cb, &u);
    EXPECT_EQ(console.Count("callback for"), 1) << console.Text();
  }
  // Every streamed entry in use: a new animation is refused, with no reference and no call.
  for (int i = 1; i < SkelAnimCache::kStreamEntries; ++i) SkelAnimCache::GetAnim(Crc(i), nullptr, nullptr);
  User late{&mLog, "late"};
  {
    ConsoleCapture console;
    SkelAnimCache::GetAnim(Crc(35), User::Cb, &late);
    EXPECT_TRUE(console.Contains("in use")) << console.Text();
    EXPECT_EQ(Stream(Crc(35)), nullptr);
    // Releases of what was never got: a line each and nothing else.
    SkelAnimCache::ReleaseAnim(Crc(35), User::Cb, &late);
    SkelAnimCache::ReleaseAnim(Crc(36), nullptr, nullptr);
    EXPECT_EQ(console.Count("never got"), 2) << console.Text();
    // An animation no stream file holds is refused as well.
    SkelAnimCache::ReleaseAnim(Crc(1), nullptr, nullptr);
    SkelAnimCache::GetAnim((int)CrcExact("nowhere"), User::Cb, &late);
    EXPECT_TRUE(console.Contains("found nowhere")) << console.Text();
  }
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([] { return Resolved(Crc(0)); }));
  EXPECT_EQ(mLog.size(), (size_t)SkelAnimCache::kResolveCallbacks);
  EXPECT_EQ(std::count(mLog.begin(), mLog.end(), "late"), 0);
  EXPECT_EQ(Stream(Crc(0))->GetRefCount(), 1 + users.size());
}

TEST_F(SkelAnimCacheTest, CollectionKeepsStreamedEntries) {
  SkelAnimCache::Create();
  SkelAnimCache::GetAnim(Crc(5), nullptr, nullptr);
  LoadDiscDataset();
  SkelAnimCache::CollectAnim();
  EXPECT_EQ(SkelAnimCache::gnStaticEntries, 1);
  ConsoleCapture console;
  SkelAnimCache::ReleaseAnim(Crc(5), nullptr, nullptr);
  EXPECT_EQ(console.Text(), "");
  ASSERT_NE(Stream(Crc(5)), nullptr);
  EXPECT_EQ(Stream(Crc(5))->GetRefCount(), 1);
  EXPECT_NE(SkelAnimCache::gpLeastUsed, nullptr);
  User u{&mLog, "u"};
  SkelAnimCache::GetAnim((int)CrcExact("skeltest_walk"), User::Cb, &u);
  EXPECT_EQ(mLog.size(), 1u);
}

TEST_F(SkelAnimCacheTest, ABadStreamRecordNeverArrives) {
  SkelAnimCache::Create();
  User u{&mLog, "u"};
  ConsoleCapture console;
  SkelAnimCache::GetAnim(kBad, User::Cb, &u);
  ASSERT_TRUE(Pump([] { return Stream(kBad)->Is(StreamDataEntry::kLoaded); }));
  StreamMgr::Update(0);
  EXPECT_TRUE(console.Contains("is bad")) << console.Text();
  EXPECT_FALSE(Stream(kBad)->Is(StreamDataEntry::kResolved));
  EXPECT_EQ(static_cast<SkelAnimStr*>(Stream(kBad))->SkelAnim(), nullptr);
  EXPECT_TRUE(mLog.empty());
  SkelAnimCache::ReleaseAnim(kBad, User::Cb, &u);
  EXPECT_EQ(Stream(kBad)->GetRefCount(), 1);
}

TEST_F(SkelAnimCacheTest, StatisticsAndDestroy) {
  LoadDiscDataset();
  SkelAnimCache::Create();
  SkelAnimCache::GetAnim(Crc(1), nullptr, nullptr);
  SkelAnimCache::GetAnim(Crc(2), nullptr, nullptr);
  ASSERT_TRUE(Pump([] { return Resolved(Crc(1)) && Resolved(Crc(2)); }));
  SkelAnimCache::ReleaseAnim(Crc(2), nullptr, nullptr);
  {
    ConsoleCapture console;
    DScriptMgr::Call(Str_Crc32("skelanimcache_printstats"), 0, -1);
    EXPECT_TRUE(console.Contains("1 resident, 1 streamed in use")) << console.Text();
    EXPECT_TRUE(console.Contains("1 unused, 30 free")) << console.Text();
  }
  SkelAnimCache::ReleaseAnim(Crc(1), nullptr, nullptr);
  SkelAnimCache::Destroy();
  EXPECT_EQ(Stream(Crc(1)), nullptr);
  EXPECT_EQ(Stream(Crc(2)), nullptr);
  ConsoleCapture console;
  SkelAnimCache::GetAnim(Crc(1), nullptr, nullptr);
  EXPECT_TRUE(console.Contains("no cache")) << console.Text();
}

TEST_F(SkelAnimCacheTest, ACallbackMayReleaseItsAnimationOnArrival) {
  SkelAnimCache::Create();
  struct Quitter {
    int calls = 0;
    static void Cb(void* data, SkelAnim*) {
      ++static_cast<Quitter*>(data)->calls;
      SkelAnimCache::ReleaseAnim(Crc(7), Cb, data);
    }
  } q;
  SkelAnimCache::GetAnim(Crc(7), Quitter::Cb, &q);
  ASSERT_TRUE(Pump([] { return Resolved(Crc(7)); }));
  EXPECT_EQ(q.calls, 1);
  EXPECT_EQ(Stream(Crc(7))->GetRefCount(), 1);
  EXPECT_NE(SkelAnimCache::gpMostUsed, nullptr);  // on the eviction list
}
