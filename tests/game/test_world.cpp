// The level's world as the game flow runs it: the managers' creation and destruction
// orders, the world's frame with its hold and paused branches, the level files, the grid
// feed, the sorted worlds and the "world" script class.
#include <cmath>
#include <cstring>

#include "ai/aimanager.h"
#include "core/gameroot.h"
#include "core/gameroot_descs.h"
#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "physics/havokphysics.h"
#include "physics/triggermgr.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/camera.h"
#include "render/rendermgr.h"
#include "resources/descmgr.h"
#include "tests/game/gametestutil.h"
#include "ui/subtitlemgr.h"

namespace {

using Steps_t = std::vector<std::string>;

const Steps_t kCreateOrder = {
    "HavokPhysics::Create",
    "VehicleMgr::Create",
    "SkelAnimCache::Create",
    "AnimTableMgr::Create",
    "EventMgr::Create",
    "DecalMgr::Create",
    "HaloMgr::Create",
    "ComponentContainerMgr::Create",
    "TreeMgr::Create",
    "MapCellMgr::Create",
    "LightMgr::Create",
    "CartridgeMgr::Create",
    "RainMgr::Create",
    "SubtitleMgr::Create",
    "SeekerFumeMgr::Create",
    "MissionMgr::Create",
    "PathMgr::Create",
    "AiManager::Create",
    "PersonSimMgr::Create",
    "PlayerMgr::Create",
    "CutSceneInGameMgr::Create",
    "AiStopLightMgr::Create",
    "DebugObjMenu::Create",
    "AiDbgVisual_Register",
};

const Steps_t kDestroyOrder = {
    "DebugObjMenu::Destroy",
    "AiManager::Flush",
    "AiStopLightMgr::Destroy",
    "CutSceneInGameMgr::Destroy",
    "PersonSimMgr::Destroy",
    "PlayerMgr::Destroy",
    "AiManager::Destroy",
    "PathMgr::Destroy",
    "MissionMgr::Destroy",
    "SeekerFumeMgr::Destroy",
    "SubtitleMgr::Stop",
    "RainMgr::Destroy",
    "CartridgeMgr::Destroy",
    "LightMgr::Destroy",
    "MapCellMgr::Destroy",
    "TreeMgr::Destroy",
    "ComponentContainerMgr::Destroy",
    "HaloMgr::Destroy",
    "DecalMgr::Destroy",
    "EventMgr::Destroy",
    "AnimTableMgr::Destroy",
    "SkelAnimCache::Destroy",
    "VehicleMgr::Destroy",
    "HavokPhysics::Destroy",
    "DScriptMgr::Flush",
    "DScriptMgr::PrintStats",
};

const Steps_t kWorldOrder = {
    "VM::CollectGarbage",
    "DebugObjMenu::Update",
    "CutSceneInGameMgr::Update",
    "MissionMgr::Update",
    "SubtitleMgr::Update",
    "VehicleMgr::Update",
    "HavokPhysics::Update",
    "PersonSimMgr::Update",
    "PlayerMgr::Update",
    "ComponentFactoryMgr::Update",
    "ComponentContainerMgr::Update",
    "MapCellMgr::Update",
    "AiManager::Update",
    "AiStopLightMgr::Update",
    "SeekerFumeMgr::Update",
    "DecalMgr::Update",
    "HaloMgr::Update",
    "TreeMgr::Update",
    "RainMgr::Update",
    "TriggerMgr::Update",
    "PathMgr::Update",
    "CartridgeMgr::Update",
    "TexAnimMgr::Update",
};

// A level's managers made for real, as the flow makes them.
class WorldTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    HavokPhysics::Init();
    TriggerMgr::Create((int)0xF8000000, 0x1FFFF, nullptr, nullptr);
    mGame.CreateGameManagers(0);
  }
  void TearDown() override {
    mGame.DestroyGameManagers(0);
    SubtitleMgr::Destroy();
    TriggerMgr::Destroy();
    HavokPhysics::Quit();
    FlowTest::TearDown();
  }
  Steps_t WorldFrame(unsigned state, int overlayState) {
    mGame.mState = state;
    Overlay::mpOverlay->mState = overlayState;
    mLog.clear();
    mGame.UpdateWorld(1.0f / 60.0f);
    return mLog;
  }
};

TEST_F(WorldTest, ManagersAreMadeAndDestroyedInTheirOrdersAndTheOverlayKnowsTheWorld) {
  EXPECT_EQ(mLog, kCreateOrder);
  EXPECT_EQ(Overlay::mpOverlay->mWorldActive, 1);
  EXPECT_NE(SubtitleMgr::mpMgr, nullptr);
  EXPECT_NE(PlayerMgr::mpMgr, nullptr);
  EXPECT_NE(HavokPhysics::GetWorld(), nullptr);
  EXPECT_NE(AiStopLightMgr::spAiStopLightMgr, nullptr);  // the traffic lights run with the level
  // The vehicle pool with its cars and airplanes.
  ASSERT_NE(VehicleMgr::mpMgr, nullptr);
  for (int kind = 0; kind < VehicleMgr::kKinds; ++kind)
    EXPECT_EQ(VehicleMgr::mpMgr->maCapacity[kind], VehicleMgr::kGameCapacity[kind]) << kind;
  mLog.clear();
  mGame.DestroyGameManagers(0);
  EXPECT_EQ(mLog, kDestroyOrder);
  EXPECT_EQ(Overlay::mpOverlay->mWorldActive, 0);
  EXPECT_EQ(PlayerMgr::mpMgr, nullptr);
  EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
  EXPECT_EQ(AiStopLightMgr::spAiStopLightMgr, nullptr);
  EXPECT_EQ(VehicleMgr::mpMgr, nullptr);
  // The subtitle manager outlives the others: the states destroy it.
  EXPECT_NE(SubtitleMgr::mpMgr, nullptr);
  mGame.CreateGameManagers(0);  // for the fixture
}

TEST_F(WorldTest, TheWorldRunsInItsOrderAndACutSceneHoldStopsItAfterTheCutScene) {
  EXPECT_EQ(WorldFrame(UTGame::kRun, Overlay::kInGame), kWorldOrder);
  CutSceneInGameMgr::mpMgr->mHold = 1;
  EXPECT_EQ(WorldFrame(UTGame::kRun, Overlay::kInGame),
            (Steps_t{"VM::CollectGarbage", "DebugObjMenu::Update", "CutSceneInGameMgr::Update"}));
  CutSceneInGameMgr::mpMgr->mHold = 0;
}

TEST_F(WorldTest, PausedOverlayRunsOnlyWhatItsStateAllowsButTheTitleWorldRunsUnderTheMenu) {
  const Steps_t head = {"VM::CollectGarbage", "DebugObjMenu::Update"};
  Steps_t state10 = head;
  state10.insert(state10.end(), {"SubtitleMgr::Update", "ComponentContainerMgr::UpdateInternalForCreateContainer",
                                 "AiManager::Update"});
  SubtitleMgr::mpMgr->mWideLayout = 0;
  EXPECT_EQ(WorldFrame(UTGame::kPause, Overlay::kCustomization), state10);
  EXPECT_EQ(SubtitleMgr::mpMgr->mWideLayout, 1);
  for (int overlayState : {Overlay::kMovie, Overlay::kPauseMenu, Overlay::kMainMenu, Overlay::kBadStreaming})
    EXPECT_EQ(WorldFrame(UTGame::kPause, overlayState), head) << overlayState;
  EXPECT_EQ(WorldFrame(UTGame::kTitleRunMission, Overlay::kMainMenu), kWorldOrder);
  EXPECT_EQ(WorldFrame(UTGame::kTitlePreRunMission, Overlay::kMainMenu), head);
}

// The title world runs on under the main menu, but the keys are the menu's: DOWN held there
// (the main menu's next item; its first press has the save headers read) reaches the title's
// hero neither as its stick (the held cross key stands in for it) nor as a menu key, so its
// camera is not turned either. Without the menu the hero reads the controller.
TEST_F(WorldTest, AKeyTheMainMenuTakesDoesNotReachTheTitleHero) {
  const V_t start = {0, 0, 0};
  Player* hero = PlayerMgr::CreatePlayer(&start, 0, 0, 0, 0);
  ASSERT_NE(hero, nullptr);
  Input pad;
  Input_Init(&pad, kInputTypeRemote, 0);
  pad.held = pad.pressed = pad.repeat = kInputDown;
  mGame.mpActiveController = &pad;
  const struct {
    int overlay;
    f32 magnitude;
  } cases[] = {{Overlay::kMainMenu, 0.0f}, {Overlay::kProfileLoad, 0.0f}, {Overlay::kInGame, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overlay);
    WorldFrame(UTGame::kTitleRunMission, c.overlay);
    const PlayerInput* in = hero->mpInput;
    EXPECT_EQ(in->mStickMagnitude, c.magnitude);
    EXPECT_EQ(in->mStickDown, c.magnitude > 0.0f);
    EXPECT_EQ(in->mMenuDirection, c.magnitude > 0.0f ? kInputDown : 0u);
  }
  // The stick held as the menu opens is let go of under it, not kept.
  pad.held = pad.pressed = pad.repeat = 0;
  pad.polar[0] = 0.0f, pad.polar[1] = 1.0f;
  WorldFrame(UTGame::kTitleRunMission, Overlay::kInGame);
  EXPECT_EQ(hero->mpInput->mStickMagnitude, 1.0f);
  WorldFrame(UTGame::kTitleRunMission, Overlay::kMainMenu);
  EXPECT_EQ(hero->mpInput->mStickMagnitude, 0.0f);
  mGame.mpActiveController = nullptr;
}

TEST_F(WorldTest, TheRunningLevelIsDrawnInItsOrderAndOnlySubtitlesDuringAMovie) {
  mGame.mState = UTGame::kRun;
  mLog.clear();
  mGame.RenderGameRunning();
  const Steps_t order = {"AiManager::Render",
                         "DecalMgr::Render",
                         "HaloMgr::Render",
                         "SeekerFumeMgr::Render",
                         "ComponentContainerMgr::Render",
                         "TreeMgr::Render",
                         "CartridgeMgr::Render",
                         "RainMgr::Render",
                         "MapCellMgr::Render",
                         "PathMgr::Render",
                         "MissionMgr::Render",
                         "PersonSimMgr::Render",
                         "VehicleMgr::Render",
                         "DebugObjMenu::Render",
                         "CutSceneInGameMgr::Render",
                         "SubtitleMgr::Render",
                         "PlayerMgr::Render",
                         "CityMgrPub::RenderCell"};
  EXPECT_EQ(mLog, order);
  Overlay::mpOverlay->mState = Overlay::kMovie;
  mLog.clear();
  mGame.RenderGameRunning();
  EXPECT_EQ(mLog, Steps_t{"SubtitleMgr::Render"});
}

// The callbacks of the flow's own in a render bin.
int Queued(u32 bin, RenderObjFn fn) {
  const ObjBin* b = RenderMgr_pSingleton->bins[bin];
  int n = 0;
  for (u32 i = 0; i < b->count; ++i)
    if (b->objs[i]->kind == kRenderObjCallback && b->objs[i]->cb.fn == fn) ++n;
  return n;
}

TEST_F(WorldTest, FadeAndLoadingScreenGoToTheirBins) {
  RenderMgr* const saved = RenderMgr_pSingleton;
  ASSERT_NE(RenderMgr_New(), nullptr);
  mGame.mState = UTGame::kRun;
  mGame.RenderGameRunning();  // clear screen, no loading screen: neither callback
  EXPECT_EQ(Queued(15, UTGame::FadeCB) + Queued(17, UTGame::FadeCB) + Queued(17, UTGame::LoadingScreenCB), 0);
  mGame.mScreenFade = 0.5f;
  mGame.mLoadingShown = 1;
  mGame.RenderGameRunning();
  EXPECT_EQ(Queued(17, UTGame::FadeCB), 1);
  EXPECT_EQ(Queued(17, UTGame::LoadingScreenCB), 1);
  for (unsigned title : {UTGame::kTitlePreRunMission, UTGame::kTitleRunMission}) {
    mGame.mState = title;
    mGame.RenderGameRunning();
  }
  EXPECT_EQ(Queued(15, UTGame::FadeCB), 2);
  EXPECT_EQ(Queued(17, UTGame::FadeCB), 1);
  RenderMgr_pSingleton = saved;
}

TEST_F(WorldTest, PlayerComesAtTheStartAndGoesWithTheLevelsLeftovers) {
  PlayerMgr::mpMgr->mFirst = 0;
  mGame.CreatePlayer();  // no marker: the player stands at the origin
  EXPECT_EQ(PlayerMgr::mpMgr->mFirst, 1);
  ASSERT_NE(PlayerMgr::GetPos(0), nullptr);
  MapCellMgr::SetStartCellID(5);
  Overlay::mpOverlay->mFadeAlpha = 0.5f;
  mGame.DestroyPlayer();
  EXPECT_EQ(PlayerMgr::GetPos(0), nullptr);
  ASSERT_NE(MapCellMgr::spMapCellMgr, nullptr);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumBlocks, 0);  // a start block found nowhere is not kept
  EXPECT_EQ(Overlay::mpOverlay->mFadeAlpha, 0.0f);
  EXPECT_EQ(mGame.mpSkyDome, nullptr);
  // Without markers the start position is left alone.
  mGame.mLastGridPos = {1, 2, 3};
  mGame.FindStartPos();
  EXPECT_EQ(mGame.mLastGridPos.y, 2.0f);
}

// ---- Files and the grid feed ----------------------------------------------------------------

TEST_F(FlowTest, LevelFilesHaveTheirNamesTypesAndPriorities) {
  mGame.SetCityData("data/levels/town", "town");
  const Steps_t expected = {
      "DB_QFile 20 data/levels/town/town",
      "StreamMgr::AddStreamFile 0 data/levels/town/town_r 100",
      "StreamMgr::AddStreamFile 1 data/levels/town/town_m 100",
      "StreamMgr::AddStreamFile 2 data/levels/town/town_d 100",
      "StreamMgr::AddStreamFile 3 data/levels/town/town_t 100",
      "StreamMgr::AddStreamFile 4 data/levels/town/town_c 100",
      "StreamMgr::AddStreamFile 5 data/levels/town/town_a 100",
      "StreamMgr::AddStreamFile 6 data/levels/town/town_i 100",
      "StreamMgr::AddStreamFile 9 data/levels/town/town_s 0",
  };
  EXPECT_EQ(mLog, expected);
  mLog.clear();
  mGame.LoadGlobalStreamData();
  mGame.FlushCityData();
  EXPECT_EQ(mLog, (Steps_t{"StreamMgr::AddStreamFile 7 data/a_strm_s 200", "DB_Flush 20"}));
  mLog.clear();
  mGame.LoadStaticData();
  ASSERT_EQ(mLog.size(), 13u);
  EXPECT_EQ(mLog[0], "DB_QFile 10 data/a_plyr");
  EXPECT_EQ(mLog[7], "DB_QFile 10 data/scripts/vehicles.ddf");  // the vehicles' descriptors
  EXPECT_EQ(mLog[11], "DB_QFile 10 data/scripts/archetyp.at");
  EXPECT_EQ(mLog[12], "DB_QFile 5 data/scripts/ruvovid.ds");
}

TEST_F(FlowTest, GridFeedFollowsTheCameraOnlyWhilePlayerOneExists) {
  V_t pos, dir;
  EXPECT_FALSE(mGame.StreamFeed(&pos, &dir));  // no grid: no feed
  alignas(8) static char grid[64];
  mGame.mpCityMgr = reinterpret_cast<CityMgrPub*>(grid);  // only its presence is read
  mGame.mLastGridPos = {1, 2, 3};
  PlayerMgr::Create();
  CutSceneInGameMgr::Create();

  // No player (and so no camera): the remembered position, direction (1, 0, 0).
  ASSERT_TRUE(mGame.StreamFeed(&pos, &dir));
  EXPECT_EQ(pos.x, 1.0f);
  EXPECT_EQ(pos.z, 3.0f);
  EXPECT_EQ(dir.x, 1.0f);
  EXPECT_EQ(dir.y, 0.0f);

  // A player and a camera: the eye and the camera's forward direction.
  const V_t start = {5, 6, 7};
  ASSERT_NE(PlayerMgr::CreatePlayer(&start, 0, 0, 0, 0), nullptr);
  const V_t* player = PlayerMgr::GetPos(0);
  ASSERT_NE(player, nullptr);
  Cam* cam = PlayerMgr::GetVarnisCamera();
  ASSERT_NE(cam, nullptr);
  Mtx_t view, camToWorld;
  Cam_Mtx(cam, &view, &camToWorld);
  ASSERT_TRUE(mGame.StreamFeed(&pos, &dir));
  EXPECT_FLOAT_EQ(pos.x, camToWorld.m[12]);
  EXPECT_FLOAT_EQ(pos.y, camToWorld.m[13]);
  EXPECT_FLOAT_EQ(pos.z, camToWorld.m[14]);
  EXPECT_NEAR(std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z), 1.0f, 1e-5f);
  const float len = std::sqrt(camToWorld.m[8] * camToWorld.m[8] + camToWorld.m[9] * camToWorld.m[9] +
                              camToWorld.m[10] * camToWorld.m[10]);
  EXPECT_NEAR(dir.x, -camToWorld.m[8] / len, 1e-5f);
  EXPECT_NEAR(dir.z, -camToWorld.m[10] / len, 1e-5f);

  // A player without a camera: the player's position, and it is remembered.
  BaseCamera* current = PlayerMgr::mpMgr->mpCurrentCamera;
  PlayerMgr::mpMgr->mpCurrentCamera = nullptr;
  ASSERT_TRUE(mGame.StreamFeed(&pos, &dir));
  EXPECT_EQ(pos.x, 5.0f);
  EXPECT_EQ(pos.z, 7.0f);
  EXPECT_EQ(dir.x, 1.0f);
  PlayerMgr::mpMgr->mpCurrentCamera = current;
  PlayerMgr::DestroyPlayer(0);
  EXPECT_EQ(PlayerMgr::GetVarnisCamera(), nullptr);  // the cameras go with the last player
  ASSERT_TRUE(mGame.StreamFeed(&pos, &dir));
  EXPECT_EQ(pos.x, 5.0f);

  CutSceneInGameMgr::Destroy();
  PlayerMgr::Destroy();
  mGame.mpCityMgr = nullptr;
}

}  // namespace
