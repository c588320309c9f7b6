// The worlds the flow offers and the "world" script class: the sorted list, the selectable
// worlds and their texts, "worldstart", the object functions' errors and the empty list.
#include <fstream>
#include <iterator>
#include <string>

#include "core/filedev.h"
#include "core/gameroot.h"
#include "core/gameroot_descs.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "objects/component.h"
#include "physics/havokphysics.h"
#include "platform/os/reportfile.h"
#include "render/rendermgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/stringmgr.h"
#include "tests/game/gametestutil.h"

namespace {

class WorldClassTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    DescMgr::Destroy();
    Game_RegisterDesc();
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    UTGame::RegisterWorldClass();
    mSaved = gtheUTGame.mnWorlds;
    gtheUTGame.mnWorlds = 0;
    gtheUTGame.mSelectedWorld = -1;
  }
  void TearDown() override {
    gtheUTGame.mnWorlds = mSaved;
    gtheUTGame.mSelectedWorld = -1;
    gtheUTGame.mRequestedMission = 0;
    DescMgr::Destroy();
    FlowTest::TearDown();
  }
  // World records from text, then the flow's sorted list of them.
  void AddWorlds(const std::string& records) {
    const std::string text = "<descriptors>\n" + records + "</descriptors>\n";
    DescMgr::AddXML(text.c_str(), (int)text.size(), 1);
    gtheUTGame.CollectWorlds();
  }
  static std::string World(const char* name, const char* seq, const char* mission, bool selectable,
                           const char* caption = "cap") {
    return std::string("<world name=\"") + name + "\"><settings caption=\"" + caption + "\" sequence=\"" + seq +
           "\" mission=\"" + mission + "\"/><levelselect selectable=\"" + (selectable ? "true" : "false") +
           "\" missionthumb=\"" + mission + "_thumb\" missionimage=\"" + mission + "_image\"/></world>\n";
  }
  int mSaved = 0;
};

TEST_F(WorldClassTest, WorldsAreSortedBySequenceAndEqualKeysKeepTheLookUpOrder) {
  AddWorlds(World("w5", "5", "m5", true) + World("w1", "1", "m1", true) + World("w3", "3", "m3", true) +
            World("wa", "3", "ma", true));
  void* found[8];
  const int n = DescMgr::FindAllByType((int)Str_Crc32("world"), found, 8);
  ASSERT_EQ(n, 4);
  const void* firstThree = nullptr;  // whichever of the two equal keys the look-up gives first
  for (int i = 0; i < n && !firstThree; ++i)
    if ((f32) static_cast<const WorldDesc*>(found[i])->sequence == 3.0f) firstThree = found[i];
  ASSERT_EQ(gtheUTGame.mnWorlds, 4);
  EXPECT_EQ((f32)gtheUTGame.mapWorlds[0]->sequence, 1.0f);
  EXPECT_EQ((f32)gtheUTGame.mapWorlds[1]->sequence, 3.0f);
  EXPECT_EQ(gtheUTGame.mapWorlds[1], firstThree);
  EXPECT_EQ((f32)gtheUTGame.mapWorlds[2]->sequence, 3.0f);
  EXPECT_EQ((f32)gtheUTGame.mapWorlds[3]->sequence, 5.0f);
}

TEST_F(WorldClassTest, SelectableWorldsAreCountedFromOneAndThePastEndGivesTheLast) {
  AddWorlds(World("a", "1", "m1", true, "c1") + World("b", "2", "m2", false, "c2") + World("c", "3", "m3", true, "c3"));
  EXPECT_EQ(Number(CallGlobal("world_getselworldcount")), 2.0f);
  const struct {
    float n;
    const char* mission;  // null: nil
    const char* caption;
  } cases[] = {{1, "m1", "c1"},  {2, "m3", "c3"},       {3, "m3", "c3"},
               {50, "m3", "c3"}, {0, nullptr, nullptr}, {-1, nullptr, nullptr}};
  for (const auto& c : cases) {
    const VM::VarType mission = CallGlobal("world_getselmission", {Num(c.n)});
    if (!c.mission) {
      EXPECT_EQ(mission.type, VM::TYPE_NIL) << c.n;
      EXPECT_EQ(CallGlobal("world_getselmissiontxt", {Num(c.n)}).type, VM::TYPE_NIL) << c.n;
      continue;
    }
    ASSERT_EQ(mission.type, VM::TYPE_USERDATA) << c.n;
    EXPECT_EQ(mission.payload, Str_Crc32(c.mission)) << c.n;
    EXPECT_EQ(CallGlobal("world_getselmissiontxt", {Num(c.n)}).payload, Str_Crc32(c.caption)) << c.n;
    EXPECT_EQ(CallGlobal("world_getselmissionthumb", {Num(c.n)}).payload,
              Str_Crc32((std::string(c.mission) + "_thumb").c_str()))
        << c.n;
    EXPECT_EQ(CallGlobal("world_getselmissionimage", {Num(c.n)}).payload,
              Str_Crc32((std::string(c.mission) + "_image").c_str()))
        << c.n;
  }
  // As a method of the global table the number follows the table.
  const VM::VarType* world = Global("world");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(CallGlobal("world_getselmission", {*world, Num(1)}).payload, Str_Crc32("m1"));
}

TEST_F(WorldClassTest, WithoutSelectableWorldsTheFunctionsGiveNil) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Number(CallGlobal("world_getselworldcount")), 0.0f);
    for (const char* fn :
         {"world_getselmission", "world_getselmissiontxt", "world_getselmissionthumb", "world_getselmissionimage"})
      EXPECT_EQ(CallGlobal(fn, {Num(1)}).type, VM::TYPE_NIL) << fn;
    AddWorlds(World("x", "1", "m1", false));  // a world, but not selectable
  }
}

TEST_F(WorldClassTest, WorldStartSelectsTheWorldOfTheMissionAndRaisesTheLoadRequest) {
  AddWorlds(World("a", "1", "m1", true) + World("b", "2", "m2", true));
  CallGlobal("world_worldstart", {Udata(Str_Crc32("m2"))});
  EXPECT_EQ(gtheUTGame.mSelectedWorld, 1);
  EXPECT_EQ(gtheUTGame.mRequestedMission, Str_Crc32("m2"));
  EXPECT_TRUE(Overlay::IsLoadRequested());
  ASSERT_NE(gtheUTGame.SelectedWorld(), nullptr);
  EXPECT_EQ((u32)gtheUTGame.SelectedWorld()->mission, Str_Crc32("m2"));

  // No world has the mission: the count is stored, which selects no world.
  Overlay::ResetAllRequested();
  CallGlobal("world_worldstart", {Udata(Str_Crc32("nowhere"))});
  EXPECT_EQ(gtheUTGame.mSelectedWorld, 2);
  EXPECT_EQ(gtheUTGame.mRequestedMission, Str_Crc32("nowhere"));
  EXPECT_TRUE(Overlay::IsLoadRequested());
  EXPECT_EQ(gtheUTGame.SelectedWorld(), nullptr);
}

TEST_F(WorldClassTest, ObjectFunctionsReportTheirSyntaxAndMissingObjects) {
  const struct {
    const char* fn;
    const char* syntax;
  } cases[] = {
      {"world_obj", "*** DGetObject - Error, syntax is world:obj('object_name') ***"},
      {"world_objpos", "*** DGetObjectPos - Error, syntax is world:objpos('name') ***"},
      {"world_objmessage", "*** DObjectMessage - Error, syntax is world:objmessage('object_name', 'message') ***"},
      {"world_changeskybox", "*** DChangeSkybox - Error, syntax is world:changeskybox('skybox_name') ***"},
  };
  for (const auto& c : cases) {
    mCapture.Clear();
    EXPECT_EQ(CallGlobal(c.fn, {Num(3)}).type, VM::TYPE_NIL) << c.fn;
    EXPECT_TRUE(mCapture.Contains(c.syntax)) << c.fn << ": " << mCapture.Text();
  }
  mCapture.Clear();
  EXPECT_EQ(CallGlobal("world_obj", {Udata(Str_Crc32("nobody"))}).type, VM::TYPE_NIL);
  EXPECT_TRUE(mCapture.Contains("*** DGetObject - Error, Object '")) << mCapture.Text();
  mCapture.Clear();
  CallGlobal("world_objmessage", {Udata(Str_Crc32("nobody")), Udata(Str_Crc32("start"))});
  EXPECT_TRUE(mCapture.Contains("*** DObjectMessage - Error, Object '")) << mCapture.Text();
  // A sky dome of name 0 only deletes the current one.
  CallGlobal("world_changeskybox", {Udata(0)});
  EXPECT_EQ(gtheUTGame.mpSkyDome, nullptr);
}

TEST_F(WorldClassTest, ANewGameWithoutAWorldStartsWithoutAMission) {
  gtheUTGame.InitializeStateTable();
  gtheUTGame.mMissionMode = 0;
  gtheUTGame.StartNewGame();
  EXPECT_EQ(gtheUTGame.mState, (unsigned)UTGame::kLoadMission);
  EXPECT_EQ(gtheUTGame.mMissionMode, 0);
  // The mission load that follows says why it finds none.
  EXPECT_EQ(mCapture.Count("UTGame"), 0) << mCapture.Text();
  EXPECT_NE(std::string(gtheUTGame.NoMissionReason()).find("offers no world"), std::string::npos);
  AddWorlds(World("a", "1", "m1", true));
  gtheUTGame.mSelectedWorld = 0;
  gtheUTGame.StartNewGame();
  EXPECT_EQ(gtheUTGame.mMissionMode, 1);
  gtheUTGame.StartNewGame();  // mission mode on: the running level is torn down first
  EXPECT_EQ(gtheUTGame.mState, (unsigned)UTGame::kPreEndMission);
  gtheUTGame.mMissionMode = 0;
  gtheUTGame.mState = gtheUTGame.mPrevState = 0;
}

}  // namespace

namespace {

// World records that name what the disc does not hold, or hold no number where one goes: one
// line each naming universe.ddf and the record, and the result the row gives (the world left
// off the list, or its value defaulted or clamped). Beside each row's world "w" stands a good
// world "good" at sequence 5, which starts a new game.
TEST_F(WorldClassTest, WorldRecordsThatNameNothingGetALineNamingUniverseDdf) {
  const struct {
    const char* seq;
    const char* mission;
    const char* caption;
    const char* marker;
    bool newGame;
    const char* line;  // "": none
    int at;            // where w stands in the sorted list after the checks, -1: left off
    f32 sequence;      // its sequence then
  } cases[] = {
      {"9", "m1", "TXT_W", "start_w", false, "", 1, 9.0f},
      {"9", "nosuchmission", "TXT_W", "start_w", false,
       "UTGame: data/scripts/universe.ddf: world 'w': its mission nosuchmission has no \"mission\" record, the world "
       "is not offered\n",
       -1, 9.0f},
      {"9", "m1", "TXT_NONE", "start_w", false,
       "UTGame: data/scripts/universe.ddf: world 'w': its caption ", 1, 9.0f},
      {"abc", "m1", "TXT_W", "start_w", false,
       "DescMgr: data/scripts/universe.ddf: world 'w': settings sequence \"abc\" is not a number, not taken\n", 1,
       1000.0f},
      {"9 fast", "m1", "TXT_W", "start_w", false, "settings sequence \"9 fast\" is not a number, not taken", 1, 1000.0f},
      {"nan", "m1", "TXT_W", "start_w", false,
       "DescMgr: data/scripts/universe.ddf: world 'w': 1 values out of range were taken into range (settings sequence "
       "nan to 1000)\n",
       1, 1000.0f},
      {"-5", "m1", "TXT_W", "start_w", false, "(settings sequence -5 to 0)", 0, 0.0f},
      {"1e30", "m1", "TXT_W", "start_w", false, "(settings sequence 1e+30 to 1000)", 1, 1000.0f},
      {"9", "m1", "TXT_W", "start_w", true,
       "UTGame: data/scripts/universe.ddf: world 'w' starts a new game as world 'good' does, which comes first in "
       "sequence and is taken\n",
       1, 9.0f},
      {"2", "m1", "TXT_W", "start_w", true,
       "UTGame: data/scripts/universe.ddf: world 'good' starts a new game as world 'w' does, which comes first in "
       "sequence and is taken\n",
       0, 2.0f},
  };
  for (const char* name : {"nosuchmission", "start_w"}) Corvanth::ReverseCrc32Mgr::Instance()->Add(name);
  DB_New(nullptr, nullptr);
  ASSERT_NE(DB_pDB, nullptr);
  const std::string strings = "TXT_GOOD\nGood\n\nTXT_W\nW\n\n";
  DB_pDB->mpStrings->ParseStrings2Mem(strings.data(), (unsigned)strings.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    DescMgr::Destroy();
    Game_RegisterDesc();
    gtheUTGame.mnWorlds = 0;
    const std::string text =
        std::string("<descriptors>\n<mission name=\"m1\"/>\n") +
        "<world name=\"good\"><settings caption=\"TXT_GOOD\" sequence=\"5\" mission=\"m1\" startmarker=\"start_good\" "
        "isnewgamestartworld=\"true\"/></world>\n" +
        "<world name=\"w\"><settings caption=\"" + c.caption + "\" sequence=\"" + c.seq + "\" mission=\"" + c.mission +
        "\" startmarker=\"" + c.marker + "\" isnewgamestartworld=\"" + (c.newGame ? "true" : "false") +
        "\"/></world>\n</descriptors>\n";
    mCapture.Clear();
    {
      ReportFileScope file("data/scripts/universe.ddf");
      DescMgr::AddXML(text.c_str(), (int)text.size(), 1);
    }
    gtheUTGame.CollectWorlds();
    gtheUTGame.CheckWorlds();
    EXPECT_EQ(mCapture.Count("\n"), *c.line ? 1 : 0) << mCapture.Text();
    if (*c.line) EXPECT_EQ(mCapture.Count(c.line), 1) << mCapture.Text();
    int at = -1;
    for (int i = 0; i < gtheUTGame.mnWorlds; ++i)
      if (std::string(UTGame::WorldName(gtheUTGame.mapWorlds[i])) == "w") at = i;
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(gtheUTGame.mnWorlds, c.at < 0 ? 1 : 2);
    if (at >= 0) EXPECT_EQ((f32)gtheUTGame.mapWorlds[at]->sequence, c.sequence);
  }
  // A start marker on no file of the level is named once the world's level is loaded (with no
  // stream manager, nothing holds it), once for the world.
  gtheUTGame.mSelectedWorld = UTGame::WorldName(gtheUTGame.mapWorlds[0]) == std::string("w") ? 0 : 1;
  gtheUTGame.mpStartMarkerChecked = nullptr;
  gtheUTGame.mMissionMode = 1;
  mCapture.Clear();
  gtheUTGame.CheckWorldStartMarker();
  gtheUTGame.CheckWorldStartMarker();
  EXPECT_EQ(mCapture.Count("UTGame: data/scripts/universe.ddf: world 'w': its start marker start_w is on no disc file "
                           "of its level, the mission's checkpoint places the hero\n"),
            1)
      << mCapture.Text();
  EXPECT_EQ(mCapture.Count("\n"), 1);
  gtheUTGame.mMissionMode = 0;
  gtheUTGame.mpStartMarkerChecked = nullptr;
  DB_Delete();
}

// Records of universe.ddf that leave a new game without a mission, or that name one record
// twice: one line each naming the file and the world (the reason the mission load gives, or
// the registry's line as it reads the file), the newer of two records kept.
TEST_F(WorldClassTest, UniverseRecordsOfNoWorldNoMissionOrOneNameTwiceAreNamed) {
  const std::string m1 = "<mission name=\"m1\"/>\n<mission name=\"m2\"/>\n";
  const struct {
    const char* what;
    std::string records;
    const char* line;    // as the file is read; "": none
    const char* reason;  // why the new game's mission load finds no mission
    u32 mission;         // of the world that starts the new game (0: none)
  } rows[] = {
      {"a world", m1 + World("w", "1", "m1", true), "",
       "no mission to load (data/scripts/universe.ddf: world 'w', mission m1)", Str_Crc32("m1")},
      {"two worlds of one name", m1 + World("w", "1", "m1", true) + World("w", "2", "m2", true),
       "DescMgr: data/scripts/universe.ddf: a second record named 'w' (a world after a world): it replaces the first\n",
       "no mission to load (data/scripts/universe.ddf: world 'w', mission m2)", Str_Crc32("m2")},
      {"a world that names no mission", m1 + World("w", "1", "", true), "",
       "no mission to load: data/scripts/universe.ddf: world 'w' names no mission", 0},
      {"no world", m1, "",
       "no mission to load: data/scripts/universe.ddf offers no world (no \"world\" record is left)", 0},
  };
  for (const char* name : {"m1", "m2"}) Corvanth::ReverseCrc32Mgr::Instance()->Add(name);
  gtheUTGame.InitializeStateTable();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    DescMgr::Destroy();
    Game_RegisterDesc();
    gtheUTGame.mnWorlds = 0;
    gtheUTGame.mMissionMode = 0;
    mCapture.Clear();
    {
      ReportFileScope file("data/scripts/universe.ddf");
      AddWorlds(r.records);
    }
    gtheUTGame.CheckWorlds();
    gtheUTGame.mSelectedWorld = gtheUTGame.mnWorlds ? 0 : -1;
    gtheUTGame.StartNewGame();
    // (Lines of the registry and the flow: this fixture has no game state to keep a mission in.)
    EXPECT_EQ(mCapture.Count("DescMgr") + mCapture.Count("UTGame"), *r.line ? 1 : 0) << mCapture.Text();
    if (*r.line) EXPECT_EQ(mCapture.Count(r.line), 1) << mCapture.Text();
    EXPECT_STREQ(gtheUTGame.NoMissionReason(), r.reason);
    const WorldDesc* w = gtheUTGame.SelectedWorld();
    EXPECT_EQ(w ? (u32)w->mission : 0u, r.mission);
    EXPECT_EQ(gtheUTGame.mMissionMode, r.mission ? 1 : 0);
    gtheUTGame.mMissionMode = 0;
  }
  gtheUTGame.mState = gtheUTGame.mPrevState = 0;
}

TEST_F(WorldClassTest, TheTestDiscsStartUpRecordsGiveTheWorldsAndTheTitleWorld) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/universe.ddf", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DescMgr::AddXML(text.c_str(), (int)text.size(), 1);
  gtheUTGame.CollectWorlds();
  // In the order of their sequence numbers (the world-select screen's): the test world, the
  // ledge run.
  ASSERT_EQ(gtheUTGame.mnWorlds, 2);
  EXPECT_EQ((u32)gtheUTGame.mapWorlds[0]->mission, Str_Crc32("mission_test"));
  EXPECT_EQ((u32)gtheUTGame.mapWorlds[0]->missionThumb, Str_Crc32("thumb_test"));
  EXPECT_EQ((u32)gtheUTGame.mapWorlds[0]->missionImage, Str_Crc32("image_test"));
  EXPECT_EQ((u32)gtheUTGame.mapWorlds[1]->mission, Str_Crc32("mission_ledge"));
  EXPECT_EQ(Number(CallGlobal("world_getselworldcount")), 2.0f);
  EXPECT_EQ(CallGlobal("world_getselmission", {Num(1)}).payload, Str_Crc32("mission_test"));
  EXPECT_EQ(CallGlobal("world_getselmission", {Num(2)}).payload, Str_Crc32("mission_ledge"));
  ASSERT_EQ(gtheUTGame.mnTitleWorlds, 1);
  const TitleScreenWorldDesc* t = gtheUTGame.mapTitleWorlds[0];
  EXPECT_STREQ(t->path, "data/levels/title");
  EXPECT_STREQ(t->file, "title");
  EXPECT_EQ((u32)t->skyDome, Str_Crc32("sky_mesh"));
  // The title world's own hero, on the title's path (the title world has no ground's body).
  EXPECT_EQ((u32)t->playerDesc, Str_Crc32("player_title"));
  // The record's bytes where the offsets say: the player at 264, the sky dome at 276.
  EXPECT_EQ(be_load<u32>(reinterpret_cast<const u8*>(t) + 264), Str_Crc32("player_title"));
  EXPECT_EQ(be_load<u32>(reinterpret_cast<const u8*>(t) + 276), Str_Crc32("sky_mesh"));
  EXPECT_EQ(be_load<u32>(reinterpret_cast<const u8*>(gtheUTGame.mapWorlds[0]) + 20), Str_Crc32("thumb_test"));
  EXPECT_EQ(be_load<s32>(reinterpret_cast<const u8*>(gtheUTGame.mapWorlds[0]) + 28), 1);
}

}  // namespace

namespace {

TEST_F(WorldClassTest, CreateLeavesTheRootInStateZeroWithItsServicesAndDestroyTakesThemDown) {
  AddWorlds(World("b", "2", "m2", true) + World("a", "1", "m1", true));
  gtheUTGame.mnWorlds = 0;
  gtheUTGame.mSelectedWorld = 5;
  gtheUTGame.mDone = 1;
  Overlay::Destroy();
  ASSERT_EQ(gtheUTGame.Create(), &gtheUTGame);
  File_SetDVDErrorCB(nullptr, nullptr);  // the test's own reads stay the test's
  EXPECT_EQ(gtheUTGame.mState, (unsigned)UTGame::kPreStartup);
  EXPECT_EQ(gtheUTGame.mStep, 0u);
  EXPECT_EQ(gtheUTGame.mSelectedWorld, -1);
  EXPECT_EQ(gtheUTGame.IsDone(), 0);
  EXPECT_NE(Overlay::mpOverlay, nullptr);
  ASSERT_EQ(gtheUTGame.mnWorlds, 2);
  EXPECT_EQ((u32)gtheUTGame.mapWorlds[0]->mission, Str_Crc32("m1"));
  EXPECT_NE(UTGame::World_pClassTable, nullptr);
  EXPECT_EQ(Global("world")->type, VM::TYPE_TABLE);
  EXPECT_EQ(Global("timescale_set")->type, VM::TYPE_FUNCTION);
  EXPECT_NE(HavokPhysics::mpHavokHeap, nullptr);
  EXPECT_NE(ComponentFactoryMgr::mpMgr, nullptr);
  // The flow's frame with its state table in place: state 0 skips the controller check.
  gtheUTGame.Update(0.1f);
  RenderMgr* const savedMgr = RenderMgr_pSingleton;
  ASSERT_NE(RenderMgr_New(), nullptr);
  gtheUTGame.Render();
  EXPECT_FLOAT_EQ(Overlay::mpOverlay->mLoadingIconClock, 0.1f);  // the overlay's frame ran
  // and it queued its drawing: the cursors last.
  const ObjBin* top = RenderMgr_pSingleton->bins[18];
  ASSERT_GE(top->count, 1u);
  EXPECT_EQ(top->objs[top->count - 1]->cb.fn, Overlay::RenderCursorCB);
  RenderMgr_pSingleton = savedMgr;

  gtheUTGame.Destroy();
  EXPECT_EQ(Overlay::mpOverlay, nullptr);
  EXPECT_EQ(UTGame::World_pClassTable, nullptr);
  EXPECT_EQ(ComponentFactoryMgr::mpMgr, nullptr);
  Overlay::Create();  // for the fixture
}

}  // namespace
