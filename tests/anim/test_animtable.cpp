// Animation tables: the test disc's anim tables, blend mask and capsules read as text
// and as compiled files; lookups with their random picks and fall-backs; the move data
// and transition kinds; the manager's caches of tables, mask weights and translation
// tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animtable.h"
#include "anim/cs_skelanim.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "core/qornrand.h"
#include "resources/descmgr.h"
#include "tests/anim/posetestutil.h"
#include "tests/support/consolecapture.h"
#include "tools/ddfwriter.h"

namespace {

// Group number that Add gives to loaded text by default; no test here passes another.
constexpr int kGroup = 9;

// Reads the whole file in binary, so its bytes reach the parser unchanged. If the file can't be
// opened the result is an empty string and nothing fails here; the failure shows later, as a null
// descriptor in the test that asked for one.
std::string DiscText() {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/chars/animtest.ddf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Finds a move's number by a linear search over the names, so the tests can name moves without
// fixing their numbers. An unknown name marks the test as failed but does not stop it: the 0
// returned is the number of "default", which keeps expected[Move(m)] and similar indexing within
// bounds.
int Move(const char* name) {
  for (int i = 0; i < kAnimNumMoves; ++i)
    if (std::strcmp(AnimTable::Move2String(i), name) == 0) return i;
  ADD_FAILURE() << "no move " << name;
  return 0;
}

// Gives each test a fresh descriptor manager and a fresh table manager, so the cache limits
// checked below are counted from empty.
class AnimTableTest : public testing::Test {
 protected:
  // The descriptor types must be registered before any text is added. If the manager can't be
  // created, the fatal assertion leaves SetUp early and googletest skips the test body, though
  // TearDown still runs.
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    AnimTableDesc_Register();
    AnimTableMgr::Create();
    // A fixed seed makes the random picks repeat from run to run, so a test that draws many times
    // can't pass once and fail the next time.
    QornRand_Seed(1234);
  }
  // Takes the managers down in the reverse order of their creation, so the descriptors outlive the
  // tables built from them.
  void TearDown() override {
    AnimTableMgr::Destroy();
    DescMgr::Destroy();
  }

  // Parses text into descriptor records but does not fix them up. A test that needs real mask
  // pointers has to call DescMgr::Fixup itself afterwards.
  static void Add(const std::string& text, int group = kGroup) {
    DescMgr::AddXML(text.data(), (int)text.size(), group);
  }
  static AnimTableDesc* Desc(const char* name) {
    return static_cast<AnimTableDesc*>(DescMgr::FindName(name, (int)kAnimTableDescType));
  }
  // The manager is asked by the hash of the descriptor's name, not by the name. The table it hands
  // out belongs to the manager, so tests don't free it.
  static AnimTable* Table(const char* name) { return AnimTableMgr::GetAnimTable((int)Str_Crc32(name)); }
  // Copies the bytes of every loaded record, in the manager's order. Because they are copies, they
  // stay usable after DescMgr::Destroy and can be compared with a later load.
  static std::vector<std::vector<u8>> All() {
    std::vector<std::vector<u8>> out;
    // The callback captures nothing, so the output vector travels through the user pointer. A
    // record whose type is not registered has no known size and gives an empty copy instead of a
    // read of unknown length.
    DescMgr::ForEachRecord(
        [](const DescMgr::DescRecord* r, void* user) {
          const DescMgr::DescType* t = DescMgr::GetType(r->typeId);
          const u8* p = static_cast<const u8*>(r->data);
          static_cast<std::vector<std::vector<u8>>*>(user)->emplace_back(p, p + (t ? t->size : 0));
        },
        &out);
    return out;
  }
};

// A type is read either by its own parse function or through a table of entries: animation tables
// and blend masks have a parser and no capsule-style entry check, while capsules have six entries
// and no parser. Only the animation table needs a fix-up, since its rows refer to masks by name.
// The sizes are exact, so a change to a struct's layout shows up here.
TEST_F(AnimTableTest, RegistersTheThreeTypes) {
  const DescMgr::DescType* a = DescMgr::GetType((int)CrcExact("animtable"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 1964u);
  EXPECT_EQ(a->parse, AnimTableDesc_ParseXML);
  EXPECT_EQ(a->fixup, AnimTableDesc_Fixup);
  EXPECT_EQ(a->entryCount, 0);
  const DescMgr::DescType* c = DescMgr::GetType((int)CrcExact("charactercollision"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->size, 324u);
  EXPECT_EQ(c->parse, nullptr);
  EXPECT_EQ(c->fixup, nullptr);
  EXPECT_EQ(c->entryCount, 6);
  EXPECT_EQ(c->entries, aCharacterCollisionDescriptor);
  const DescMgr::DescType* m = DescMgr::GetType((int)CrcExact("characterblendmask"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->size, 452u);
  EXPECT_EQ(m->parse, CharacterBlendMaskDesc_XML);
  EXPECT_EQ(m->fixup, nullptr);
}

// Looks at the records as the parser leaves them, without a fix-up. The indices follow the order
// of the rows in the text, so inserting a row in the disc file shifts the expectations after it.
TEST_F(AnimTableTest, ReadsTheDiscTable) {
  Add(DiscText());
  const AnimTableDesc* d = Desc("animtable_test");
  ASSERT_NE(d, nullptr);
  // 23 rows; the one with an empty "anim" is skipped.
  ASSERT_EQ((u32)d->count, 22u);
  const AnimTableDescEntry& def = d->entries[0];
  EXPECT_EQ(def.move, 0);
  // Animation names are kept as hashes, so the expected values are hashed the same way.
  EXPECT_EQ((u32)def.anim, CrcExact("test_idle"));
  EXPECT_EQ((f32)def.velocity, 1.0f);
  EXPECT_EQ((f32)def.blendRate, 0.0f);

  const AnimTableDescEntry& run1h = d->entries[1];
  EXPECT_EQ(run1h.move, Move("runfwd"));
  EXPECT_EQ(run1h.weaponType, 2);
  // The rate is one over the blend time: 15/30 is 0.5 s, and 1/0.5 is 2 per second.
  EXPECT_EQ((f32)run1h.blendRate, 2.0f);  // 15 frames of 1/30 s
  EXPECT_EQ((f32)run1h.velocity, 4.5f);
  // A row without "move" keeps the row before's.
  const AnimTableDescEntry& run = d->entries[2];
  EXPECT_EQ(run.move, Move("runfwd"));
  // The weapon type is 0 although the row before has 2; the carry-over seen above concerns the
  // move.
  EXPECT_EQ(run.weaponType, 0);

  const AnimTableDescEntry& walk = d->entries[3];
  EXPECT_EQ((u32)walk.maskAnim, CrcExact("test_walk_aim"));
  // Until the fix-up, the field meant for the mask's address holds the hash of its name. Following
  // it as a pointer at this stage would read from a meaningless address.
  EXPECT_EQ(walk.mask.addr(), CrcExact("mask_upper"));  // the fix-up has not run
  EXPECT_EQ(walk.maskAiming, 1);
  EXPECT_EQ(walk.randomRekick, 1);
  EXPECT_EQ(d->entries[4].mood, 2);
  EXPECT_EQ(d->entries[5].mood, 0);
  // An unknown move name falls to "default".
  EXPECT_EQ(d->entries[9].move, 0);
  EXPECT_EQ((u32)d->entries[9].anim, CrcExact("test_unknown"));
  EXPECT_EQ(d->entries[10].move, Move("spawn"));

  // Rows past 70 entries are dropped, each with a console line.
  std::string many = "<animtable name=\"big\">\n";
  for (int i = 0; i < 75; ++i) many += "<set move=\"idle\" anim=\"a" + std::to_string(i) + "\"/>\n";
  // The capture has to exist before Add, because the messages are printed while the text is
  // parsed.
  ConsoleCapture console;
  Add(many + "</animtable>\n");
  // 75 rows less the 70 that fit leaves five dropped, a70 to a74. The last one kept is therefore
  // a69, at index 69.
  EXPECT_EQ(console.Count("animtable big: more than 70 moves"), 5) << console.Text();
  EXPECT_TRUE(console.Contains("(a74) is dropped")) << console.Text();
  const AnimTableDesc* big = Desc("big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ((u32)big->count, 70u);
  EXPECT_EQ((u32)big->entries[69].anim, CrcExact("a69"));
}

TEST_F(AnimTableTest, BlendMaskAndCapsules) {
  Add(DiscText());
  const auto* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("mask_upper", (int)kCharacterBlendMaskType));
  ASSERT_NE(mask, nullptr);
  EXPECT_STREQ(mask->name, "mask_upper");
  // The unknown bone and the row without a value are skipped.
  ASSERT_EQ((s32)mask->count, 4);
  EXPECT_EQ((s16)mask->boneTypes[0], SkelBone_StringToType("spine"));
  EXPECT_EQ((s16)mask->boneTypes[1], SkelBone_StringToType("head"));
  EXPECT_EQ((s16)mask->boneTypes[2], SkelBone_StringToType("r upperarm"));
  // This fourth row names the spine a second time. The descriptor keeps both rows; which one wins
  // is settled when weights are built for a skeleton, as MaskWeightsPerSkeleton shows.
  EXPECT_EQ((f32)mask->weights[3], 0.75f);

  const auto* col =
      static_cast<const CharacterCollisionDesc*>(DescMgr::FindName("hero_capsules", (int)kCharacterCollisionType));
  ASSERT_NE(col, nullptr);
  ASSERT_EQ((s32)col->count, 3);
  EXPECT_EQ((s32)col->capsules[0].bone, SkelBone_StringToType("head"));
  EXPECT_EQ((s32)col->capsules[0].zone, 2);
  // 0.15 has no exact binary form, so it is compared with a small tolerance. Values such as 0.75
  // and 0 are exact and can use plain equality.
  EXPECT_FLOAT_EQ((f32)col->capsules[0].radius, 0.15f);
  EXPECT_EQ((s32)col->capsules[1].zone, 1);
  EXPECT_EQ((f32)col->capsules[1].offset, 0.0f);
  EXPECT_EQ((s32)col->capsules[2].bone, SkelBone_StringToType("l thigh"));
  EXPECT_EQ((s32)col->capsules[2].zone, 3);
  EXPECT_FLOAT_EQ((f32)col->capsules[2].offset, -0.1f);
}

// The fix-up replaces a name hash with an address in the same field. A second run therefore meets
// an address where the first met a hash, and must not look it up as if it were a name.
TEST_F(AnimTableTest, FixupResolvesMasksAndGivesTheSameRecordTwice) {
  Add(DiscText());
  DescMgr::Fixup();
  const AnimTableDesc* d = Desc("animtable_test");
  ASSERT_NE(d, nullptr);
  const void* mask = DescMgr::FindName("mask_upper", (int)kCharacterBlendMaskType);
  ASSERT_NE(mask, nullptr);
  // The record holds the address in guest form, so the host pointer is converted before the
  // comparison.
  EXPECT_EQ(d->entries[3].mask.addr(), toGuest(mask));
  EXPECT_EQ(d->entries[0].mask.addr(), 0u);
  // d points at the live record, which the next fix-up may write to, so the bytes are copied out
  // first.
  const std::vector<u8> once(reinterpret_cast<const u8*>(d), reinterpret_cast<const u8*>(d) + sizeof *d);
  DescMgr::Fixup();
  EXPECT_EQ(once, std::vector<u8>(reinterpret_cast<const u8*>(d), reinterpret_cast<const u8*>(d) + sizeof *d));

  // A mask that is not loaded resolves to null.
  Add("<animtable name=\"lost\"><set move=\"idle\" anim=\"x\" mask=\"nowhere\"/></animtable>\n");
  DescMgr::Fixup();
  EXPECT_EQ(Desc("lost")->entries[0].mask.addr(), 0u);
}

// Takes the records from text to a compiled file in memory and back through a new manager. No
// fix-up runs on either side, so the mask fields hold name hashes in both copies; real addresses
// could differ between the two loads.
TEST_F(AnimTableTest, CompiledFormIsByteIdentical) {
  Add(DiscText());
  const auto text = All();
  // The four are animtable_test, animtable_nodefault, mask_upper and hero_capsules.
  ASSERT_EQ(text.size(), 4u);
  std::vector<u8> file;
  ASSERT_EQ(DdfWriter_Write(file, -1), 4);
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  // The new manager needs the types registered again before it can load the file. The table
  // manager is left as it is, since this test has asked it for no table.
  AnimTableDesc_Register();
  ASSERT_NE(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 0);
  EXPECT_EQ(All(), text);
}

// Draws 400 times and collects the distinct results, so the sets show which rows can be picked at
// all. With ten equally likely rows, the chance of missing a given one is 0.9 to the 400th power,
// which is negligible.
TEST_F(AnimTableTest, SeveralEntriesOfAKeyArePickedAtRandomAmongTheFirstTen) {
  Add(DiscText());
  DescMgr::Fixup();
  const AnimTable* t = Table("animtable_test");
  ASSERT_NE(t, nullptr);
  std::set<u32> idle, spawn;
  for (int i = 0; i < 400; ++i) {
    idle.insert(t->SearchHash(Move("idle"), 0, 0, 0)->anim);
    spawn.insert(t->SearchHash(Move("spawn"), 0, 0, 0)->anim);
  }
  EXPECT_EQ(idle, (std::set<u32>{CrcExact("test_idle_a"), CrcExact("test_idle_b"), CrcExact("test_idle_c")}));
  // "spawn" has more rows than can be candidates: spawn_10 is the last that can come up, and
  // spawn_11 and spawn_12 stay out of reach.
  EXPECT_EQ(spawn.size(), 10u);
  EXPECT_EQ(spawn.count(CrcExact("spawn_10")), 1u);
  EXPECT_EQ(spawn.count(CrcExact("spawn_11")), 0u);
  EXPECT_EQ(spawn.count(CrcExact("spawn_12")), 0u);
  // SearchHash looks for the exact key and has no fall-back. GetAnimData, given the same move in
  // the next test, ends at the default row instead.
  EXPECT_EQ(t->SearchHash(Move("jump"), 0, 0, 0), nullptr);
  EXPECT_TRUE(t->IsAnimInTable(Move("walkfwd")));
  EXPECT_FALSE(t->IsAnimInTable(Move("jump")));
}

// The arguments after the record are the move, weapon type, weapon action and mood, then the class
// of the move being left. The lookup starts from the full key and gives up parts of it until a row
// matches.
TEST_F(AnimTableTest, LookupFallsBackThroughNineKeys) {
  Add(DiscText());
  DescMgr::Fixup();
  const AnimTable* t = Table("animtable_test");
  ASSERT_NE(t, nullptr);
  const int runfwd = Move("runfwd");
  AnimTable::AnimData d{};
  // ("runfwd", "onehanded", "firing", "afraid") finds ("runfwd", "onehanded", default, default).
  ASSERT_TRUE(t->GetAnimData(&d, runfwd, 2, 2, 2, 0, 0));
  EXPECT_EQ(d.anim, CrcExact("test_run_1h"));
  EXPECT_EQ(d.key, AnimTable::MakeKey(runfwd, 2, 2, 2));  // the key asked for
  EXPECT_EQ(d.moveClass, 2);
  EXPECT_EQ(d.speedScaled, 1);
  EXPECT_EQ(d.loop, 1);
  EXPECT_EQ(d.weaponAction, 2);
  EXPECT_EQ(d.blendRate, 2.0f);
  EXPECT_EQ(d.velocity, 4.5f);
  EXPECT_EQ(d.transition, 3);  // from class 0
  // Another weapon type falls to the move's own row, an unknown move to the default.
  ASSERT_TRUE(t->GetAnimData(&d, runfwd, 3, 0, 0, 1, 0));
  EXPECT_EQ(d.anim, CrcExact("test_run"));
  // Here the move being left has class 1 and runfwd has class 2; the transition table holds 2 for
  // that pair.
  EXPECT_EQ(d.transition, 2);  // walking to running keeps the phase
  ASSERT_TRUE(t->GetAnimData(&d, Move("jump"), 0, 0, 0, 0, 0));
  EXPECT_EQ(d.anim, CrcExact("test_idle"));
  // Only the animation comes from the default row. The class and loop flag still belong to "jump",
  // 8 and 0, whereas "default" itself has class 0 and loops.
  EXPECT_EQ(d.moveClass, 8);
  EXPECT_EQ(d.loop, 0);
  // The mood row and the mask.
  ASSERT_TRUE(t->GetAnimData(&d, Move("walkfwd"), 0, 0, 2, 0, 0));
  EXPECT_EQ(d.anim, CrcExact("test_walk_afraid"));
  ASSERT_TRUE(t->GetAnimData(&d, Move("walkfwd"), 0, 0, 0, 0, 0));
  // This comparison depends on the fix-up above; without it the row would still hold the name's
  // hash.
  EXPECT_EQ(d.mask, DescMgr::FindName("mask_upper", (int)kCharacterBlendMaskType));
  EXPECT_EQ(d.maskAnim, CrcExact("test_walk_aim"));
  EXPECT_EQ(d.maskAiming, 1);
  EXPECT_EQ(d.randomRekick, 1);
  // No cross-fade out of a class-12 move.
  ASSERT_TRUE(t->GetAnimData(&d, runfwd, 2, 0, 0, 12, 0));
  // The row's own rate is 2, as seen earlier, so the 0 comes from the class being left.
  EXPECT_EQ(d.blendRate, 0.0f);
  EXPECT_EQ(d.transition, 3);
  ASSERT_TRUE(t->GetAnimData(&d, Move("hitmelee"), 0, 0, 0, 0, 0));
  EXPECT_EQ(d.moveClass, 12);
  // Entering a class-12 move keeps the row's rate: the rule looks at the class being left, not the
  // one being entered. A rate of 5 means a blend of 0.2 s.
  EXPECT_EQ(d.blendRate, 5.0f);

  // Without a default row an unknown move answers 0 and leaves the record alone.
  const AnimTable* nd = Table("animtable_nodefault");
  ASSERT_NE(nd, nullptr);
  AnimTable::AnimData untouched{};
  // A marker value no lookup here would produce, so any write to the record on a failed lookup is
  // noticed.
  untouched.anim = 77;
  EXPECT_EQ(nd->GetAnimData(&untouched, Move("idle"), 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(untouched.anim, 77u);
  // A move number past the move table finds nothing, not even the default row.
  EXPECT_EQ(t->GetAnimData(&untouched, kAnimNumMoves, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(t->GetAnimData(&untouched, -1, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(untouched.anim, 77u);
  // The same table does answer for a move it has, which shows that the 0 above came from the
  // missing row and not from an unusable table.
  EXPECT_EQ(nd->GetAnimData(&untouched, runfwd, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(untouched.anim, CrcExact("nd_run"));
}

TEST_F(AnimTableTest, MoveDataAndTransitionKinds) {
  EXPECT_STREQ(AnimTable::Move2String(199), "throw");
  EXPECT_STREQ(AnimTable::Move2String(153), "dodge_roll_fwd");
  EXPECT_STREQ(AnimTable::WeaponType2String(8), "uzi");
  EXPECT_STREQ(AnimTable::WeaponAction2String(2), "firing");
  EXPECT_STREQ(AnimTable::Mood2String(6), "raining");
  EXPECT_STREQ(Character_mazCollisionZones[4], "arm");

  struct ClassRow {
    int cls;
    std::vector<const char*> moves;
  };
  // Lists moves by class and by name. Class 10 is filled in by number below, and no move is
  // expected in class 3 or 4, although the transition table has rows for them.
  const std::vector<ClassRow> classes = {
      {1,
       {"walkfwd", "walkbwd", "walkleft", "walkright", "climb_in", "climb_down", "climb_left", "climb_right",
        "climb_up", "swing_swing", "swing_down", "swing_up"}},
      {2, {"runfwd", "runbwd", "runleft", "runright", "chargerun_run"}},
      {5,
       {"land", "landhard", "landveryhard", "landglide", "deploycapehorizontal", "deploycapevertical", "dizzyland",
        "dizzylandhard"}},
      {6, {"landwalk"}},
      {7, {"landrun"}},
      {8,
       {"jump",
        "jumpfwd",
        "jumpdouble",
        "airhit",
        "morphin",
        "undeploycape",
        "pushbox_in",
        "pushbox_out",
        "zipline_in",
        "zipline_out",
        "climb_jump_away",
        "climb_jump_down",
        "climb_jump_left",
        "climb_jump_right",
        "climb_jump_up",
        "ledge_jump_away",
        "ledge_jump_down",
        "ledge_jump_left",
        "ledge_jump_right",
        "ledge_jump_up",
        "walljump_in",
        "walljump_jump"}},
      {9, {"fall", "fallfar", "fallveryfar", "deadfall", "deathwater", "walljump_fall"}},
      {11, {"deathtemptation", "deathback"}},
      {12, {"shockwaveattack", "hitmelee", "hitmeleeback", "hitroll", "hitswing"}},
      {13,
       {"hitfront", "hitback", "hitleft", "hitright", "damage", "capedeploycapehorizontal", "capedeploycapevertical",
        "capeundeploycape"}},
      {14, {"trampolinejump"}},
  };
  // Starting from 0 means a move that is not listed must really have class 0, so a class given to
  // an unlisted move is caught as well.
  std::vector<int> expected(kAnimNumMoves, 0);
  // Each of the two ranges covers 18 moves, both ends included. The named lists are applied after
  // them and would win where they overlap.
  for (int m = 36; m <= 53; ++m) expected[m] = 10;
  for (int m = 112; m <= 129; ++m) expected[m] = 10;
  for (const ClassRow& r : classes)
    for (const char* m : r.moves) expected[Move(m)] = r.cls;

  const std::vector<const char*> loops = {"default",
                                          "idle",
                                          "turnleft",
                                          "turnright",
                                          "walkfwd",
                                          "walkbwd",
                                          "walkleft",
                                          "walkright",
                                          "runfwd",
                                          "runbwd",
                                          "runleft",
                                          "runright",
                                          "fall",
                                          "fallfar",
                                          "fallveryfar",
                                          "deadfall",
                                          "alert",
                                          "glide",
                                          "slingshotfly",
                                          "slingshotholdshort",
                                          "slingshotholdmedium",
                                          "slingshotholdlong",
                                          "slingshotstepbackall",
                                          "grapplepulledloop",
                                          "monitoridle",
                                          "monitortalk",
                                          "rangedattack_charge",
                                          "dizzyair",
                                          "capeglide",
                                          "pushbox_forward",
                                          "pushbox_right",
                                          "pushbox_backward",
                                          "pushbox_left",
                                          "pushbox_idle",
                                          "zipline",
                                          "climb_idle",
                                          "climb_left_idle",
                                          "climb_right_idle",
                                          "climb_down",
                                          "climb_left",
                                          "climb_right",
                                          "climb_up",
                                          "ledge_idle",
                                          "ledge_move_left",
                                          "ledge_move_right",
                                          "swing_swing",
                                          "swing_down",
                                          "swing_idle",
                                          "swing_rotate_left",
                                          "swing_rotate_right",
                                          "swing_up",
                                          "airstomp_down",
                                          "airstomp_down_diag",
                                          "stunned",
                                          "walljump_stall",
                                          "chargerun_charging",
                                          "chargerun_run",
                                          "crouch_idle",
                                          "grapplewon"};
  // The loop and hold flags are separate columns, and a move may have both: slingshotstepbackall
  // is in both lists.
  std::vector<int> loop(kAnimNumMoves, 0), hold(kAnimNumMoves, 0);
  for (const char* m : loops) loop[Move(m)] = 1;
  for (const char* m : {"carsteer", "carsteerreverse", "slingshotstepbackall", "airplanesteer", "airplanesteerreverse"})
    hold[Move(m)] = 1;
  for (int m = 0; m < kAnimNumMoves; ++m) {
    SCOPED_TRACE(AnimTable::Move2String(m));
    EXPECT_EQ(AnimTable_avMoves[m][0], expected[m]);
    EXPECT_EQ(AnimTable_avMoves[m][1], loop[m]);
    EXPECT_EQ(AnimTable_avMoves[m][2], hold[m]);
  }

  // The table is not symmetric, so the order of the indices matters: row 8, column 9 is 1, but row
  // 9, column 8 is 3. Kind 2, which keeps the phase, occurs only between classes 1, 2 and 4.
  const char* rows[kAnimNumMoveClasses] = {
      "0 3 3 3 3 3 3 3 3 3 3 3 3 3 3", "3 0 2 3 2 3 3 3 3 3 3 3 3 3 3", "3 2 0 3 2 3 3 3 3 3 3 3 3 3 3",
      "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "3 2 2 3 0 3 3 3 3 3 3 3 3 3 3", "1 3 3 3 3 3 3 3 3 3 3 3 3 3 3",
      "3 1 1 3 3 3 3 3 3 3 3 3 3 3 3", "3 1 1 3 3 3 3 3 3 3 3 3 3 3 3", "3 3 3 3 3 3 3 3 0 1 3 3 3 3 3",
      "3 3 3 3 3 3 3 3 3 0 3 3 3 3 3", "3 3 3 3 3 3 3 3 3 3 3 3 3 1 3", "3 3 3 3 3 3 3 3 3 3 3 0 3 3 3",
      "3 3 3 3 3 3 3 3 3 3 3 3 3 3 3", "1 1 1 1 1 3 3 3 3 1 3 3 3 3 3", "3 3 3 3 3 3 3 3 3 1 3 3 3 3 3",
  };
  for (int r = 0; r < kAnimNumMoveClasses; ++r) {
    std::string got;
    // Joins the row into one string, so a mismatch prints the whole row rather than a single cell.
    for (int c = 0; c < kAnimNumMoveClasses; ++c) got += (c ? " " : "") + std::to_string(AnimTable_avTransitions[r][c]);
    EXPECT_EQ(got, rows[r]) << "row " << r;
  }
}

TEST_F(AnimTableTest, TablesAreSharedAndTheTwentyFirstIsNull) {
  std::string text;
  for (int i = 0; i < 21; ++i)
    text += "<animtable name=\"t" + std::to_string(i) + "\"><set move=\"idle\" anim=\"a\"/></animtable>\n";
  Add(text);
  AnimTable* first = Table("t0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Table("t0"), first);
  // A failed request must not use up a place. If it did, t19 would be the twenty-first and the
  // loop below would fail.
  EXPECT_EQ(Table("missing"), nullptr);
  for (int i = 1; i < 20; ++i) EXPECT_NE(Table(("t" + std::to_string(i)).c_str()), nullptr) << i;
  EXPECT_EQ(Table("t20"), nullptr);
  EXPECT_EQ(Table("t5"), Table("t5"));  // cached ones are still handed out
  AnimTableMgr::Create();               // a second call keeps the manager
  EXPECT_EQ(Table("t0"), first);
}

TEST_F(AnimTableTest, MaskWeightsPerSkeleton) {
  Add(DiscText());
  const auto* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("mask_upper", (int)kCharacterBlendMaskType));
  ASSERT_NE(mask, nullptr);
  const int spine = SkelBone_StringToType("spine"), head = SkelBone_StringToType("head");
  const int root = SkelBone_StringToType("root"), pelvis = SkelBone_StringToType("pelvis");
  // The second argument tells skeletons apart for the cache. The spine is listed twice on purpose,
  // to show which of two equal bones receives the weight.
  TestPose skel({root, pelvis, spine, head, spine}, 0x1111);
  const f32* w = AnimTableMgr::GetMask(mask, skel.get());
  ASSERT_NE(w, nullptr);
  // The later spine row overwrites the first; only the first spine bone takes it; the
  // arm the skeleton lacks changes nothing.
  EXPECT_EQ(std::vector<f32>(w, w + 5), (std::vector<f32>{0, 0, 0.75f, 1, 0}));
  EXPECT_EQ(AnimTableMgr::GetMask(mask, skel.get()), w);
  TestPose other({head}, 0x2222);
  const f32* w2 = AnimTableMgr::GetMask(mask, other.get());
  ASSERT_NE(w2, nullptr);
  EXPECT_NE(w2, w);
  EXPECT_EQ(w2[0], 1.0f);
  // Sixteen arrays at most.
  std::vector<TestPose> skels;
  // The sixteen skeletons have the same single bone and differ only in the second argument, yet
  // each counts as new. Their pointers are taken in the next loop, once the vector has stopped
  // growing, because growth moves its elements.
  for (u32 i = 0; i < 16; ++i) skels.emplace_back(std::vector<int>{head}, 0x3000 + i);
  int made = 0;
  for (TestPose& s : skels) made += AnimTableMgr::GetMask(mask, s.get()) != nullptr;
  // Two of the sixteen places were taken by skel and other, which leaves 14.
  EXPECT_EQ(made, 14);
  EXPECT_EQ(AnimTableMgr::GetMask(mask, skel.get()), w);
}

TEST_F(AnimTableTest, TranslationTables) {
  const int root = SkelBone_StringToType("root"), pelvis = SkelBone_StringToType("pelvis");
  const int spine = SkelBone_StringToType("spine"), head = SkelBone_StringToType("head");
  TestPose a({root, pelvis, spine, head}, 0xA);
  TestPose b({head, spine, spine, root}, 0xB);
  const s16* t = AnimTableMgr::GetTranslationTable(a.get(), b.get());
  ASSERT_NE(t, nullptr);
  // There is one entry per bone of the first skeleton, giving the index of the same bone in the
  // second or -1. Root is at 3, pelvis is absent, head is at 0, and the spine takes 1, the first
  // of its two places.
  EXPECT_EQ(std::vector<s16>(t, t + 4), (std::vector<s16>{3, -1, 1, 0}));
  EXPECT_EQ(AnimTableMgr::GetTranslationTable(a.get(), b.get()), t);

  const s16* types = AnimTableMgr::GetTypesToBoneTranslationTable(b.get(), "skel_b");
  ASSERT_NE(types, nullptr);
  // This table is indexed by bone type instead of by bone index, and it too gives the first of two
  // equal bones.
  EXPECT_EQ(types[spine], 1);
  EXPECT_EQ(types[head], 0);
  EXPECT_EQ(types[pelvis], -1);
  EXPECT_EQ(types[kSkelBoneTypes - 1], -1);

  // A zeroed buffer stands for an animation record, with just the fields set that the lookup
  // needs: the bone count, the hash and the bone types. The hash differs from those of the two
  // skeletons, so the cache can't mix them up.
  std::vector<u8> animBytes(sizeof(SkelAnim), 0);
  SkelAnim* anim = reinterpret_cast<SkelAnim*>(animBytes.data());
  anim->numAnims = 2;
  anim->boneTypesHash = 0xC;
  anim->boneTypes[0] = (u16)head;
  anim->boneTypes[1] = (u16)root;
  const s16* ta = AnimTableMgr::GetTranslationTable(a.get(), anim);
  ASSERT_NE(ta, nullptr);
  // The animation has head at 0 and root at 1, so pelvis and spine have no match.
  EXPECT_EQ(std::vector<s16>(ta, ta + 4), (std::vector<s16>{1, -1, -1, 0}));

  // Sixty-four tables at most; the cached ones are still found.
  int made = 3;
  std::vector<TestPose> skels;
  for (u32 i = 0; i < 70; ++i) skels.emplace_back(std::vector<int>{root}, 0x100 + i);
  for (TestPose& s : skels) made += AnimTableMgr::GetTranslationTable(a.get(), s.get()) != nullptr;
  EXPECT_EQ(made, 64);
  EXPECT_EQ(AnimTableMgr::GetTranslationTable(a.get(), b.get()), t);
}

}  // namespace
