// Missions and the mission manager: the "mission" and "minigame" records, the mission's states
// and script functions, the end of a mission by its next-mission name, checkpoint records and
// snapshots, agent requests and the dead-agent list, saved-game loading, the countdown and the
// queries of the game flow.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/mapcellmgr.h"
#include "ai/aispatialmgr.h"
#include "core/gameroot_descs.h"
#include "core/qorncrc32.h"
#include "game/mission.h"
#include "objects/persistencemgr.h"
#include "player/playermgr.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "tests/ai/heldblock.h"
#include "tests/game/gametestutil.h"
#include "tools/aimapwriter.h"

namespace {

// The records the tests lean on. "mission_mini" names "game_mini" before that record appears, so
// the link has to be made after the whole text is read. Checkpoint 2 of "mission_a" has no
// savename, and "guardclass" is the name the script's agent function gives as its aiclass.
const char kDescriptors[] = R"(<?xml version="1.0"?>
<descriptors>
  <mission name="mission_a">
    <main preload="a_preload" startup="a_startup" update="a_update" cleanup="a_cleanup" unload="a_unload"
          prestartup="a_prestartup" prestartupdone="a_prestartupdone" camupdate="a_camupdate"/>
    <settings citypath="data/levels/testgrid" cityfile="testgrid" premovie="data/mov/a1" premovieb="data/mov/a2"
              postmovie="data/mov/a_end" globalsaveid="global_a" loadtopscreen="top_a"/>
    <playermgr PlayerDesc="hero_a"/>
    <file name="data/scripts/mission_a.ds"/>
    <lockobject name="door_a"/>
    <checkpoint marker="start_a" carmarker="car_a" spline="spline_a" savename="save_a0"/>
    <checkpoint marker="start_a1" savename="save_a1"/>
    <checkpoint marker="start_a2"/>
    <checkpoint marker="start_a3" savename="save_a3"/>
  </mission>
  <mission name="mission_hub">
    <settings ishub="true"/>
    <checkpoint marker="start_hub"/>
  </mission>
  <mission name="mission_mini">
    <main prestartup="mini_prestartup"/>
    <settings minigamedesc="game_mini"/>
  </mission>
  <minigame name="game_mini">
    <settings minplayers="2" maxplayers="4"/>
    <instructions title="mini_title" line8="mini_line8"/>
  </minigame>
  <minigame name="guardclass"/>
</descriptors>
)";

// The mission functions record what they were called with.
const char kScript[] = R"(
function reset()
  calls = ""
  updates = 0
  minis = 0
  rings = 0
end
function a_preload() calls = calls .. "preload " end
function a_prestartup(m) calls = calls .. "prestartup " end
function a_prestartupdone() calls = calls .. "done? " return ready end
function a_startup(m) calls = calls .. "startup " end
function a_update(m) updates = updates + 1 end
function a_camupdate(zone) lastzone = zone end
function a_cleanup(m) calls = calls .. "cleanup " end
function a_unload() calls = calls .. "unload " end
function mini_prestartup(m) minis = minis + 1 end
function finish(m, next) m:finish(next) end
function checkpoint(m, n) m.save.a = true m:setcheckpoint(n) end
function agent(m, who, tag) m:aicreatetable({name = who, marker = 'spot1', aiclass = 'guardclass', person = 'p1', character = 'c1', physical = tag, cutsceneexclude = true}) end
function agentnamed(m, who) found = m.ai[who] end
function loaded(ok) loadanswer = ok end
function load(slot) missionmgr:loadgame(slot, 7, loaded) end
function rang() rings = rings + 1 end
function countdown(t) missionmgr:setcountdowncallback(rang) missionmgr:startcountdown(t) end
function morecountdown(t) missionmgr:addcountdowntime(t) end
)";

// Fixture that puts a mission world, the test script and the agent, player and mission managers on
// top of the flow's fixture. Its helpers start a mission, read the script's globals and look
// straight into the persistence stores, so a test can compare what the script saw with what was
// saved.
class MissionTest : public FlowTest {
 protected:
  // The order matters: the descriptors and the persistence stores come first, then the script the
  // mission records name functions of, then the managers. The "- 1" in both sizes leaves out the
  // string's closing zero. "reset" gives the script's counters a value, since the functions append
  // to "calls" and add to the numbers.
  void SetUp() override {
    FlowTest::SetUp();
    MissionWorld_Create(kDescriptors, (int)sizeof kDescriptors - 1);
    ASSERT_NE(GameState::GetGamePersistence(), nullptr);
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "missiontest.ds"), 1) << mCapture.Text();
    CallGlobal("reset");
    AiManager::Create();
    PlayerMgr::Create();
    MissionMgr::Create();
    ASSERT_NE(MissionMgr::mpMgr, nullptr);
    // A static that outlives the manager: a hub mission finished in one test would otherwise still
    // count as finished in the next.
    MissionMgr::sisPreviousMissionFinished = 0;
  }
  // Takes things down in the reverse order of SetUp, the flow's fixture last. The countdown test
  // destroys the mission manager itself, so the Destroy here also has to accept that there is none
  // left.
  void TearDown() override {
    MissionMgr::Destroy();
    PlayerMgr::Destroy();
    AiManager::Destroy();
    MissionWorld_Destroy();
    FlowTest::TearDown();
  }

  // A new game on the mission, its Mission made and started.
  Mission* Start(const char* name) {
    // The id goes into the game's state first, because CreateMission(0) names no mission and takes
    // the one recorded there. Calling this again in a test therefore also replaces the game's
    // mission record.
    MissionMgr::NewMissionGameState((int)Str_Crc32(name));
    MissionMgr::CreateMission(0);
    MissionMgr::StartMission();
    return MissionMgr::CurrentMission();
  }
  // The mission as a script value, for functions that take it as their first argument and call
  // methods on it.
  static VM::VarType Self(Mission* m) { return Obj(m->GetNomvexTable()); }
  // Gives an empty string both for a global that is not set and for one that is no string, so a
  // test on the text fails instead of reading a wrong value.
  static std::string Text(const char* global) {
    const VM::VarType* v = Global(global);
    return v && v->type == VM::TYPE_STRING ? VM::GetString(v) : "";
  }
  // The store hands out a pointer to the data, and the record's header lies directly before it,
  // hence the index -1. The size is left as it was when there is no record. The pointer leads into
  // the store itself, so writing through it changes the saved block.
  static void* Record(PersistenceMgr* store, u32 key, u32* size = nullptr) {
    void* p = store->Load(key);
    if (p && size) *size = static_cast<PersistenceRecord*>(p)[-1].size;
    return p;
  }
  // The mission id in the game store's record, or 0 when there is no record.
  static u32 GameRecordMission() {
    auto* rec = static_cast<MissionGameRecord*>(Record(GameState::GetGamePersistence(), kMissionRecordKey));
    return rec ? (u32)rec->mission : 0;
  }
  // Whether the player manager wrote its block (lives) into the game store.
  static bool PlayerMgrBlockSaved() {
    // Both the presence and the exact size are asked for, so a block cut short does not count as
    // saved.
    u32 size = 0;
    return Record(GameState::GetGamePersistence(), PlayerMgr::kPersistKey, &size) != nullptr &&
           size == (u32)PlayerMgr::kPersistSize;
  }
};

// Reads the parsed records back through the descriptor manager. The two sizes pin the layout of
// the records, so a field added to either shows here.
TEST_F(MissionTest, TheRecordsAreReadWithTheirListsAndTheMinigameIsPutInPlaceOnceOrAgain) {
  const auto* a = static_cast<const MissionDesc*>(DescMgr::FindName("mission_a", (int)kMissionDescType));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DescMgr::GetType((int)kMissionDescType)->size, 2744u);
  EXPECT_EQ(DescMgr::GetType((int)kMinigameDescType)->size, 72u);
  EXPECT_STREQ(a->cityPath, "data/levels/testgrid");
  EXPECT_STREQ(a->preMovieB, "data/mov/a2");
  EXPECT_EQ((s32)a->numFiles, 1);
  EXPECT_STREQ(a->files[0].name, "data/scripts/mission_a.ds");
  EXPECT_EQ((s32)a->numLockObjects, 1);
  EXPECT_EQ((u32)a->lockObjects[0], Str_Crc32("door_a"));
  ASSERT_EQ((s32)a->numCheckpoints, 4);
  EXPECT_EQ((u32)a->checkpoints[0].spline, Str_Crc32("spline_a"));
  EXPECT_EQ((u32)a->checkpoints[3].saveName, Str_Crc32("save_a3"));
  EXPECT_EQ((u32)a->playerDesc, Str_Crc32("hero_a"));
  // The record's settings give no colour, so this is the value left by the defaults.
  EXPECT_EQ((f32)a->g, 100.0f / 255.0f);  // the ambient default
  EXPECT_EQ(a->minigame.get(), nullptr);

  const auto* mini = static_cast<const MissionDesc*>(DescMgr::FindName("mission_mini", (int)kMissionDescType));
  const auto* game = static_cast<const MinigameDesc*>(DescMgr::FindName("game_mini", (int)kMinigameDescType));
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(mini->minigame.get(), game);
  EXPECT_EQ((s32)game->maxPlayers, 4);
  // The attributes count from 1 and the array from 0: "line8" lands in lines[7].
  EXPECT_EQ((u32)game->lines[7], Str_Crc32("mini_line8"));
  // The second pass meets a link that already points at its record and has to leave it so, not
  // look it up as if it were still a name.
  DescMgr::Fixup();  // the registry runs every fix-up again
  EXPECT_EQ(mini->minigame.get(), game);
}

// Walks one mission through its whole life. The "calls" string grows by a word for each script
// function, so comparing it checks the order as well as the number of calls; the frequent a_update
// counts separately in "updates".
TEST_F(MissionTest, AMissionLoadsPreStartsStartsAndRunsThroughItsFunctions) {
  MissionMgr::NewMissionGameState((int)Str_Crc32("mission_a"));
  MissionMgr::CreateMission(0);
  Mission* m = MissionMgr::CurrentMission();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mId, Str_Crc32("mission_a"));
  MissionMgr::LoadMission();
  EXPECT_EQ(m->mState, Mission::kLoading);
  EXPECT_FALSE(MissionMgr::IsMissionLoaded());
  MissionMgr::Update(0.1f);  // nothing pending: preload
  MissionMgr::Update(0.1f);  // no person to preload: loaded
  EXPECT_TRUE(MissionMgr::IsMissionLoaded());
  MissionMgr::MissionPreStartup();
  EXPECT_FALSE(MissionMgr::IsMissionPreStartupDone());
  MissionMgr::Update(0.1f);  // "done?" answers nil: not yet
  EXPECT_FALSE(MissionMgr::IsMissionPreStartupDone());
  // The script returns the global "ready", which is nil until it is set here. That is why "done? "
  // stands twice in the text below: one question answered nil, one answered true.
  VM::VarType yes = VM::MakeValue(VM::TYPE_BOOLEAN, 1);
  VM::SetVar(Str_Crc32("ready"), &yes);
  MissionMgr::Update(0.1f);
  EXPECT_TRUE(MissionMgr::IsMissionPreStartupDone());
  EXPECT_EQ(Text("calls"), "preload prestartup done? done? ");

  MissionMgr::StartMission();
  EXPECT_EQ(MissionMgr::mpMgr->mState, MissionMgr::kRunning);
  // The manager's update only queues the function; without the script manager's update after it,
  // "startup" would not be in the text yet.
  MissionMgr::Update(0.1f);  // start-up queued for the script manager's update
  DScriptMgr::Update(0.1f);
  // Set before the next updates because the camera function is handed this zone, and the script
  // keeps the last one it got in "lastzone".
  m->mRailCamZone = Str_Crc32("zone_b");
  MissionMgr::Update(0.25f);
  MissionMgr::Update(0.25f);
  DScriptMgr::Update(0.1f);
  EXPECT_EQ(Text("calls"), "preload prestartup done? done? startup ");
  // Two, not three: the 0.1 update before went to the start-up, and the two of 0.25 ran a_update
  // once each.
  EXPECT_EQ(Number(*Global("updates")), 2.0f);
  EXPECT_EQ(Global("lastzone")->payload, Str_Crc32("zone_b"));
  // The step of the latest update, not a sum: 0.25 after steps of 0.1, 0.25 and 0.25.
  EXPECT_EQ(Number(CallGlobal("mission_getdelta", {Self(m)})), 0.25f);
  EXPECT_EQ(CallGlobal("mission_getname", {Self(m)}).payload, Str_Crc32("mission_a"));
  EXPECT_EQ(GameState::GetGlobalSaveID(), Str_Crc32("global_a"));

  MissionMgr::FinishMission();
  // Finishing goes back to the loaded state and keeps the Mission. It takes DestroyMission for the
  // unload function to have run and the current mission to be gone.
  EXPECT_EQ(m->mState, Mission::kLoaded);
  MissionMgr::DestroyMission();
  EXPECT_EQ(Text("calls"), "preload prestartup done? done? startup cleanup unload ");
  EXPECT_EQ(MissionMgr::CurrentMission(), nullptr);
}

// The name given to finish decides which one flag is raised, so the other flags are checked to be
// down as well.
TEST_F(MissionTest, FinishingToTheTitleRaisesOnlyReturnToTitleAndWritesNoRecord) {
  Mission* m = Start("mission_a");
  CallGlobal("finish", {Self(m), Udata(Str_Crc32("title"))});
  MissionMgr::Update(0.1f);
  EXPECT_TRUE(MissionMgr::IsReturnToTitle());
  EXPECT_FALSE(MissionMgr::IsReturnToTitle());  // read and cleared
  EXPECT_FALSE(MissionMgr::IsNextMission());
  EXPECT_FALSE(MissionMgr::IsGameOver());
  EXPECT_FALSE(MissionMgr::IsGameFailed());
  EXPECT_FALSE(MissionMgr::IsRestarting());
  EXPECT_EQ(Record(GameState::GetMissionPersistence(), kMissionRecordKey), nullptr);
  // This is the record Start made with the new game; the finish to the title has left it alone.
  EXPECT_EQ(GameRecordMission(), Str_Crc32("mission_a"));
  // The player's block goes out together with a written record, so its absence is a second sign
  // that nothing was saved.
  EXPECT_FALSE(PlayerMgrBlockSaved());
  EXPECT_EQ(MissionMgr::mpMgr->mState, MissionMgr::kIdle);
  EXPECT_FALSE(MissionMgr::sisPreviousMissionFinished);
  EXPECT_TRUE(MissionMgr::IsMissionSucceeded());  // a won mission: its post-movie may follow
}

// A lost game ("gamefailed") goes back to the title as no success: the post-movie of a won
// mission does not follow it.
TEST_F(MissionTest, FinishingAsALostGameRaisesGameFailedAndNoSuccess) {
  Mission* m = Start("mission_a");
  CallGlobal("finish", {Self(m), Udata(Str_Crc32("gamefailed"))});
  MissionMgr::Update(0.1f);
  EXPECT_TRUE(MissionMgr::IsGameFailed());
  EXPECT_FALSE(MissionMgr::IsMissionSucceeded());
  EXPECT_FALSE(MissionMgr::IsReturnToTitle());
  EXPECT_FALSE(MissionMgr::IsNextMission());
  EXPECT_EQ(GameRecordMission(), Str_Crc32("mission_a"));
}

// The end of a hub leaves two traces: the game's mission becomes the next one, and the hub's own
// end is kept as a place to return to. The second shows only after the abandon, since the mission
// store has been flushed by then.
TEST_F(MissionTest, AHubFinishWritesTheRecordTwiceAndAbandoningLaterReturnsToIt) {
  Mission* m = Start("mission_hub");
  CallGlobal("finish", {Self(m), Udata(Str_Crc32("mission_a"))});
  MissionMgr::Update(0.1f);
  EXPECT_TRUE(PlayerMgrBlockSaved());  // with each record written
  EXPECT_TRUE(MissionMgr::IsNextMission());
  EXPECT_TRUE(MissionMgr::IsMissionSucceeded());
  EXPECT_TRUE(MissionMgr::sisPreviousMissionFinished);
  EXPECT_EQ(GameRecordMission(), Str_Crc32("mission_a"));
  // The mission store was flushed for the next mission.
  EXPECT_EQ(Record(GameState::GetMissionPersistence(), kMissionRecordKey), nullptr);

  // The next mission starts (auto-saving once for the one finished) and is abandoned.
  MissionMgr::DestroyMission();
  Start("mission_a");
  // The start has used the flag up, so a later start does not save again for the same finished
  // mission.
  EXPECT_FALSE(MissionMgr::sisPreviousMissionFinished);
  MissionMgr::AbandonMission();
  // Back to the hub's end: its record and the hub as the game's mission.
  u32 size = 0;
  ASSERT_NE(Record(GameState::GetMissionPersistence(), kMissionRecordKey, &size), nullptr);
  EXPECT_EQ(size, 1032u);
  // The game's mission was "mission_a" a moment ago; the abandon has put the hub back in its
  // place.
  EXPECT_EQ(GameRecordMission(), Str_Crc32("mission_hub"));
}

// A new game's first mission abandoned before any hub mission has ended: the game goes back to
// its start, the mission's checkpoint records gone and the mission still the game's.
TEST_F(MissionTest, AbandoningTheFirstMissionOfANewGameGoesBackToTheGamesStart) {
  // Lives on the stack while mapWorlds points at it, which is why the test sets the world count
  // back to 0 before it ends.
  WorldDesc world{};
  world.mission = Str_Crc32("mission_a");
  mGame.mnWorlds = 1;
  mGame.mapWorlds[0] = &world;
  mGame.mSelectedWorld = 0;
  mGame.StartNewGame();
  MissionMgr::CreateMission(0);
  MissionMgr::StartMission();
  Mission* m = MissionMgr::CurrentMission();
  ASSERT_NE(m, nullptr);
  // Makes a checkpoint record for the abandon to remove; without it the null check after the
  // abandon would prove nothing.
  CallGlobal("checkpoint", {Self(m), Num(1)});
  MissionMgr::Update(0.1f);
  ASSERT_NE(Record(GameState::GetMissionPersistence(), kMissionRecordKey), nullptr);
  MissionMgr::AbandonMission();
  EXPECT_EQ(Record(GameState::GetMissionPersistence(), kMissionRecordKey), nullptr);
  EXPECT_EQ(GameRecordMission(), Str_Crc32("mission_a"));
  // As committed: the next load of the mission finds the same.
  GameState::CancelGame(0);
  // CancelGame drops what was not committed, so the same answer here shows that the abandon
  // committed the game's record.
  EXPECT_EQ(GameRecordMission(), Str_Crc32("mission_a"));
  mGame.mnWorlds = 0;
  mGame.mSelectedWorld = -1;
}

// Builds a small map of three sectors in a row with two portals between them, hands it to the cell
// manager as if it had been streamed, and compares the portals' closed bits before and after the
// abandon.
TEST_F(MissionTest, AbandoningOpensTheAiMapPortalsThatHoldNoStoredSwitch) {
  // Portal 0 is closed in the file and never switched; portal 1 is switched off.
  aimap::Map map;
  std::string error;
  ASSERT_TRUE(aimap::Parse("cell gates 7\nbox -1 -5 -5 7 5 5\n"
                           "sector a walk floor 0 ceiling 3 outline 0 -2 2 -2 2 2 0 2\n"
                           "sector b walk floor 0 ceiling 3 outline 2 -2 4 -2 4 2 2 2\n"
                           "sector c walk floor 0 ceiling 3 outline 4 -2 6 -2 6 2 4 2\n"
                           "portal a b 2 0 -2 2 0 2 closed\nportal b c 4 0 -2 4 0 2\nswitch 55 0\nswitch 77 1\n",
                           &map, &error))
      << error;
  const vaps::ByteVec bytes = aimap::BlockBytes(map, 0);
  // The block is built over this memory, so it has to outlive the block: the block is deleted at
  // the end of the test and the array released after that.
  std::unique_ptr<u8[]> record(new u8[bytes.size()]);
  std::memcpy(record.get(), bytes.data(), bytes.size());
  Start("mission_a");
  ASSERT_NE(MapCellMgr::Create(), nullptr);
  HeldAiMapBlock* block = new HeldAiMapBlock(Str_Crc32("gates"), record.get(), (u32)bytes.size());
  block->HandTo(MapCellMgr::spMapCellMgr);
  MapCellMgr::Update(0.0f);
  // The cell's number stands in the upper 16 bits of the key: "cell gates 7" is asked for as 7 <<
  // 16.
  MapAreaData* area = MapCellMgr::GetCellArea(7u << 16);
  ASSERT_NE(area, nullptr);
  // Reads the portal afresh at each call, so the same function serves before and after the
  // abandon.
  const auto closed = [area](u32 portal) { return (u32)MapArea_Portal(area, portal)->closed; };
  EXPECT_EQ(closed(0), 1u);
  // Portals are switched by the switch's id, not their index: 77 is tied to portal 1 in the map
  // text.
  MapCellMgr::DeactivatePortal(77);
  EXPECT_EQ(closed(1), 1u);
  MissionMgr::AbandonMission();
  EXPECT_EQ(closed(0), 0u);
  u32 stored = 1;
  // Portal 1 may stay closed only if a switch value of 0 is stored for 77. With no stored value it
  // has to be open like portal 0, so the expected bit is worked out from the lookup.
  EXPECT_EQ(closed(1), MapCellMgr::LookupSwitch(77, &stored) && stored == 0 ? 1u : 0u);
  // The manager gives the block up before it is deleted, and is destroyed last; the other way
  // round it would still hold a deleted block.
  HeldAiMapBlock::TakeBack(MapCellMgr::spMapCellMgr);
  delete block;
  MapCellMgr::Destroy();
}

// Compares the whole record byte by byte with one built by hand, which pins the saved format:
// big-endian numbers, with the unused bytes zero.
TEST_F(MissionTest, TheRecordOfCheckpointThreeHoldsTheSavedTable) {
  Mission* m = Start("mission_a");
  CallGlobal("checkpoint", {Self(m), Num(3)});
  EXPECT_EQ(m->mCheckpoint, 3);
  MissionMgr::Update(0.1f);
  u32 size = 0;
  const u8* rec = static_cast<const u8*>(Record(GameState::GetMissionPersistence(), kMissionRecordKey, &size));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(size, 1032u);
  u8 want[1032] = {};
  // The record is 8 bytes of head, with the checkpoint's index in the first 4, and 1024 bytes for
  // the saved table.
  be_store<u32>(want, 3);
  // {a = true}: the field, then the end record.
  be_store<u32>(want + 8, Str_Crc32("a"));
  want[12] = DScriptMgr::kSavedBoolean;
  be_store<u32>(want + 16, 1);
  // Table entries are 12 bytes: key, type byte with 3 bytes of padding, value. The first takes
  // bytes 8 to 19, so the end entry starts at 20 and its type byte is at 24.
  want[8 + 12 + 4] = DScriptMgr::kSavedEnd;
  EXPECT_EQ(std::memcmp(rec, want, sizeof want), 0);
  EXPECT_TRUE(PlayerMgrBlockSaved());

  // The next start of the mission takes its checkpoint and saved table back.
  MissionMgr::StartMission();
  EXPECT_EQ(m->mCheckpoint, 3);
  u32 marker, car, plane, spline;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ(marker, Str_Crc32("start_a3"));
  // The table is looked up again after the start, as the script would see it, to check that it was
  // rebuilt from the record.
  VM::VMObject* save = VM::GetTable(VM::GetTableVar(m->GetNomvexTable(), Str_Crc32("save")));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(Field(save, "a").type, VM::TYPE_BOOLEAN);
}

// A save whose records were cut short (valid images of shorter blocks): each record is
// refused with a console line where it is taken, and the mission starts, keeps its dead
// agents and saves its checkpoint as if there had been none, into whole records.
TEST_F(MissionTest, RecordsOfACutSaveAreRefusedAndTheMissionGoesOnAsWithout) {
  Mission* m = Start("mission_a");
  CallGlobal("checkpoint", {Self(m), Num(3)});
  MissionMgr::Update(0.1f);
  ASSERT_EQ(m->mCheckpoint, 3);
  // Mission store: an 8-byte checkpoint record (index 3) and a 4-byte dead-agent list
  // that claims 200 identities; game store: a 4-byte game record.
  auto image = [](std::initializer_list<std::pair<u32, std::vector<u8>>> blocks) {
    // Builds a store image: a big-endian count of blocks, then for each its key, its size and its
    // data. The mission image below comes to 4 + (8 + 8) + (8 + 4) = 32 bytes.
    std::vector<u8> out(4);
    be_store<u32>(out.data(), (u32)blocks.size());
    for (const auto& [key, data] : blocks) {
      // An offset and not a pointer, because the resize may move the vector's memory.
      const size_t at = out.size();
      out.resize(at + 8);
      be_store<u32>(out.data() + at, key);
      be_store<u32>(out.data() + at + 4, (u32)data.size());
      out.insert(out.end(), data.begin(), data.end());
    }
    return out;
  };
  const std::vector<u8> missionImage =
      image({{kMissionRecordKey, {0, 0, 0, 3, 0, 0, 0, 0}}, {kDeadAgentRecordKey, {0, 0, 0, 200}}});
  const u32 a = Str_Crc32("mission_a");
  const std::vector<u8> gameImage = image({{kMissionRecordKey, {u8(a >> 24), u8(a >> 16), u8(a >> 8), u8(a)}}});
  // The images are well formed and the stores take them; the short blocks can be noticed only by
  // the code that reads a record.
  ASSERT_EQ(GameState::GetMissionPersistence()->SavegameLoad(missionImage.data(), (u32)missionImage.size()), 1);
  ASSERT_EQ(GameState::GetGamePersistence()->SavegameLoad(gameImage.data(), (u32)gameImage.size()), 1);
  GameState::CommitMission(0);
  GameState::CommitGame(0);

  MissionMgr::StartMission();
  // The short record does say 3, yet the mission starts at 0: a record of the wrong size is not
  // used even in part.
  EXPECT_EQ(m->mCheckpoint, 0);
  EXPECT_TRUE(mCapture.Contains("checkpoint record) - the saved block")) << mCapture.Text();
  EXPECT_TRUE(mCapture.Contains("game record) - the saved block")) << mCapture.Text();
  VM::VMObject* save = VM::GetTable(VM::GetTableVar(m->GetNomvexTable(), Str_Crc32("save")));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(Field(save, "a").type, VM::TYPE_NIL);

  // The list claims 200 identities in a block with room for none, so a search that believed the
  // count would read past its end.
  EXPECT_FALSE(m->IsDeadAi(0));
  m->DeadAiSave(77);
  EXPECT_TRUE(m->IsDeadAi(77));
  u32 size = 0;
  auto* dead = static_cast<DeadAgentRecord*>(Record(GameState::GetMissionPersistence(), kDeadAgentRecordKey, &size));
  ASSERT_NE(dead, nullptr);
  // Saving an identity has put a full-sized list in place of the 4-byte one, with a count of 1 and
  // not 201.
  EXPECT_EQ(size, (u32)sizeof(DeadAgentRecord));
  EXPECT_EQ((s32)dead->count, 1);
  // A whole list whose count is beyond what it holds is refused too.
  dead->count = 300;
  EXPECT_FALSE(m->IsDeadAi(77));
  EXPECT_TRUE(mCapture.Contains("holds a count of 300"));

  CallGlobal("checkpoint", {Self(m), Num(2)});
  MissionMgr::Update(0.1f);
  ASSERT_NE(Record(GameState::GetMissionPersistence(), kMissionRecordKey, &size), nullptr);
  EXPECT_EQ(size, (u32)sizeof(MissionCheckpointRecord));
  ASSERT_NE(Record(GameState::GetGamePersistence(), kMissionRecordKey, &size), nullptr);
  EXPECT_EQ(size, (u32)sizeof(MissionGameRecord));
  MissionMgr::StartMission();
  EXPECT_EQ(m->mCheckpoint, 2);
}

// Objects of mission 0 are active at all times here. Those marked kNoMissionId are active just
// while no mission runs, and those of a named mission just while it is the current one.
TEST_F(MissionTest, OnlyObjectsOfTheCurrentMissionOrOfNoneAreActive) {
  const u32 a = Str_Crc32("mission_a"), hub = Str_Crc32("mission_hub");
  EXPECT_TRUE(MissionMgr::IsObjectActive(0));
  EXPECT_TRUE(MissionMgr::IsObjectActive(MissionMgr::kNoMissionId));
  EXPECT_FALSE(MissionMgr::IsObjectActive(a));
  Start("mission_a");
  EXPECT_TRUE(MissionMgr::IsObjectActive(0));
  EXPECT_TRUE(MissionMgr::IsObjectActive(a));
  EXPECT_FALSE(MissionMgr::IsObjectActive(hub));
  EXPECT_FALSE(MissionMgr::IsObjectActive(MissionMgr::kNoMissionId));
}

TEST_F(MissionTest, AgentRequestsCarryTheirFlagsAndADeadIdentityIsNotRequestedAgain) {
  Mission* m = Start("mission_a");
  CallGlobal("agent", {Self(m), Udata(Str_Crc32("guard1")), Udata(Str_Crc32("always"))});
  ASSERT_EQ(AiSpatialMgr::snRequests, 1);
  const AiSpatialMgr::Request& r = AiSpatialMgr::saRequests[0];
  // The two requests differ in one bit: "always" gives 0x2 and "never" gives 0x4, while 0x80 and
  // 0x400 are in both.
  EXPECT_EQ(r.flags, 0x80 | 0x2 | 0x400);
  EXPECT_EQ(r.kind, 4);
  EXPECT_EQ(r.priority, 2);
  EXPECT_EQ(r.marker, (int)Str_Crc32("spot1"));
  EXPECT_EQ(r.animTable, 0x75EB13FF);
  EXPECT_EQ(r.agent->mVars.mNameId, Str_Crc32("guard1"));
  EXPECT_EQ(r.agent->mpMission, m);
  CallGlobal("agent", {Self(m), Udata(Str_Crc32("guard2")), Udata(Str_Crc32("never"))});
  ASSERT_EQ(AiSpatialMgr::snRequests, 2);
  EXPECT_EQ(AiSpatialMgr::saRequests[1].flags, 0x80 | 0x4 | 0x400);

  m->DeadAiSave((int)Str_Crc32("guard1"));
  CallGlobal("agent", {Self(m), Udata(Str_Crc32("guard1")), Udata(Str_Crc32("always"))});
  // Still the two requests from before: the dead guard1 added none, and the next check shows it
  // was not turned down for a bad class.
  EXPECT_EQ(AiSpatialMgr::snRequests, 2);
  EXPECT_FALSE(mCapture.Contains("Problems with AiClassDesc"));

  // The list holds 255 identities; one more is refused with a console line.
  for (int i = 1; i < kMaxDeadAgents; ++i) m->DeadAiSave(1000 + i);
  auto* dead = static_cast<DeadAgentRecord*>(Record(GameState::GetMissionPersistence(), kDeadAgentRecordKey));
  ASSERT_NE(dead, nullptr);
  // guard1 from above and the identities 1001 to 1254 make 1 + 254 = 255.
  EXPECT_EQ((s32)dead->count, kMaxDeadAgents);
  m->DeadAiSave(5000);
  EXPECT_EQ((s32)dead->count, kMaxDeadAgents);
  EXPECT_TRUE(mCapture.Contains("the list of dead agents is full"));
  EXPECT_FALSE(m->IsDeadAi(5000));
  // 1000 + 255 - 1 = 1254, the last one that fitted; the refused one has not pushed it out.
  EXPECT_TRUE(m->IsDeadAi(1000 + kMaxDeadAgents - 1));
}

// The mission's table of agents: an agent tied to the mission is found by scripts under its
// name; untied it leaves the table without touching an agent of a close identity (a number
// key would round both to one); a mission that goes away is forgotten by its agents.
TEST_F(MissionTest, AgentsOfTheMissionAreFoundInItsTableUnderTheirNames) {
  Mission* m = Start("mission_a");
  ASSERT_NE(m->AiTable(), nullptr);
  // Neighbouring identities, chosen because a single-precision number has steps of 32 at this
  // size: both would become 0x12345680.
  const u32 ids[] = {0x12345678, 0x12345679};
  AiNpc* agents[2];
  for (int i = 0; i < 2; ++i) {
    agents[i] = AiSpatialMgr::AiAlloc((int)ids[i], 1);
    ASSERT_NE(agents[i], nullptr);
    agents[i]->CreateNomvex(nullptr, nullptr, nullptr);
    agents[i]->AddMission(m);
    EXPECT_EQ(agents[i]->mpMission, m);
  }
  // Asks through the script, as a mission's own function would. A name that is not in the table
  // sets "found" to nil, which comes back as a null pointer.
  const auto found = [m](u32 id) {
    CallGlobal("agentnamed", {Self(m), Udata(id)});
    const VM::VarType* v = Global("found");
    return v ? VM::GetTable(v) : nullptr;
  };
  EXPECT_EQ(found(ids[0]), agents[0]->GetNomvexTable());
  EXPECT_EQ(found(ids[1]), agents[1]->GetNomvexTable());
  agents[0]->RemMission();
  EXPECT_EQ(agents[0]->mpMission, nullptr);
  EXPECT_EQ(found(ids[0]), nullptr);
  EXPECT_EQ(found(ids[1]), agents[1]->GetNomvexTable());

  // The second agent outlives its mission; its removal later reaches no freed mission.
  MissionMgr::DestroyMission();
  EXPECT_EQ(agents[1]->mpMission, nullptr);
  AiManager::Flush();
  EXPECT_EQ(agents[1]->mInUse, 0);
}

TEST_F(MissionTest, LoadingAnEmptyOrAMissingSlotCallsBackFalse) {
  Start("mission_a");
  for (int slot : {1, 0, 5}) {
    SCOPED_TRACE(slot);
    // Clears the answer of the slot before; otherwise its false would pass for this one's.
    VM::VarType nil = Nil();
    VM::SetVar(Str_Crc32("loadanswer"), &nil);
    CallGlobal("load", {Num((float)slot)});
    // The answer comes through the manager's updates and not from the call itself, so a few frames
    // are run before looking.
    for (int i = 0; i < 3; ++i) MissionMgr::Update(0.1f);
    ASSERT_EQ(Global("loadanswer")->type, VM::TYPE_BOOLEAN);
    EXPECT_EQ(Global("loadanswer")->payload, 0u);
    EXPECT_EQ(MissionMgr::mpMgr->mState, MissionMgr::kRunning);  // back where it was
    // The callback is dropped once it has been called, so the next load starts with none left
    // over.
    EXPECT_EQ(MissionMgr::mpMgr->mpLoadCB, nullptr);
  }
  EXPECT_TRUE(mCapture.Contains("no slot 0: the slots are 1 to 4"));
  EXPECT_TRUE(mCapture.Contains("no slot 5: the slots are 1 to 4"));
}

TEST_F(MissionTest, TheCountdownCallsBackOnceAndAddedTimeStartsItAgain) {
  Start("mission_a");
  CallGlobal("countdown", {Num(0.5f)});
  // Of 0.5 seconds 0.2 are left after this step; the next 0.3 goes past zero and rings, and the
  // third rings no more.
  MissionMgr::Update(0.3f);
  EXPECT_EQ(Number(*Global("rings")), 0.0f);
  MissionMgr::Update(0.3f);
  EXPECT_EQ(Number(*Global("rings")), 1.0f);
  MissionMgr::Update(0.3f);
  EXPECT_EQ(Number(*Global("rings")), 1.0f);
  CallGlobal("morecountdown", {Num(1.0f)});
  EXPECT_TRUE(MissionMgr::mpMgr->mCountdownActive);
  // Four steps of 0.3 make 1.2, enough for the added second.
  for (int i = 0; i < 4; ++i) MissionMgr::Update(0.3f);
  EXPECT_EQ(Number(*Global("rings")), 2.0f);
  EXPECT_EQ(Number(CallGlobal("missionmgr_countdown")), MissionMgr::mpMgr->mCountdown);
  // Without a manager the functions say so.
  MissionMgr::Destroy();
  CallGlobal("missionmgr_stopcountdown");
  EXPECT_TRUE(mCapture.Contains("Error, missionmgr doesn't exist"));
}

TEST_F(MissionTest, QueriesWithoutAMissionOrPastTheCheckpointsAnswerEmptyWithAConsoleLine) {
  // Starting from 1 shows that the call really writes zeros; the OR of the four is zero only if
  // all of them are.
  u32 marker = 1, car = 1, plane = 1, spline = 1;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ(marker | car | plane | spline, 0u);
  EXPECT_TRUE(mCapture.Contains("GetMissionCheckpointMarker - no mission"));
  EXPECT_EQ(MissionMgr::GetMissionPreMovie(0), nullptr);
  EXPECT_EQ(MissionMgr::CurrentPlayerDesc(), 0u);

  Mission* m = Start("mission_a");
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ(marker, Str_Crc32("start_a"));
  EXPECT_EQ(car, Str_Crc32("car_a"));
  EXPECT_EQ(spline, Str_Crc32("spline_a"));
  EXPECT_STREQ(MissionMgr::GetMissionPreMovie(1), "data/mov/a2");
  // The record has two pre-movies, at 0 and 1; an index beyond them gives null.
  EXPECT_EQ(MissionMgr::GetMissionPreMovie(2), nullptr);
  EXPECT_EQ(MissionMgr::CurrentPlayerDesc(), Str_Crc32("hero_a"));
  char path[64], file[64];
  MissionMgr::GetMissionCityData(path, file);
  EXPECT_STREQ(file, "testgrid");
  // Written straight into the mission, past the four checkpoints of the record, to reach the range
  // check.
  m->mCheckpoint = 9;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ(marker | car | plane | spline, 0u);
  EXPECT_TRUE(mCapture.Contains("has no checkpoint 9 (it has 4)"));

  // A mission id without a record: said once, and every answer is empty.
  MissionMgr::DestroyMission();
  // A given id is used as it is, without asking the game's state as 0 does.
  MissionMgr::CreateMission((int)Str_Crc32("mission_nowhere"));
  EXPECT_TRUE(mCapture.Contains("no \"mission\" record"));
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ(marker, 0u);
  MissionMgr::LoadMission();
  MissionMgr::Update(0.1f);
  // A mission without a record still gets through its loading, so a flow that waits for it does
  // not hang.
  EXPECT_TRUE(MissionMgr::IsMissionLoaded());
}

// The pre-startup is asked for twice on the same mission and the script counts one call. The
// record names no prestartupdone function, so nothing has to answer before it counts as done.
TEST_F(MissionTest, AMinigameRunsItsPreStartupOnlyTheFirstTime) {
  MissionMgr::NewMissionGameState((int)Str_Crc32("mission_mini"));
  MissionMgr::CreateMission(0);
  for (int i = 0; i < 2; ++i) {
    MissionMgr::MissionPreStartup();
    MissionMgr::Update(0.1f);
  }
  EXPECT_EQ(Number(*Global("minis")), 1.0f);
  EXPECT_TRUE(MissionMgr::IsMissionPreStartupDone());
}

}  // namespace
