// The town's east edge (tools/sessions/townedge.txt), replayed headless at 60 frames a second
// over the test disc: the hero gets into the parked taxi, drives it east along the long street
// to the level's edge (x 60), where the ground ends and the taxi stops, and gets out there onto
// the street. And, on the session's road into the mission to the hero standing at its start,
// two falls that must not be: a hero walking away from a camera that stays behind keeps its
// ground under it, and a hero put where nothing is under it falls out of the level, dies and
// starts again at the checkpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/qorncrc32.h"
#include "game/mission.h"
#include "person/personsim.h"
#include "platform/pad/padhost.h"
#include "player/basecamera.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "player/vehicledesc.h"
#include "render/camera.h"
#include "resources/citymgr.h"
#include "script/dscriptmgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

class TownEdge : public SessionReplayOf<"townedge"> {
 protected:
  // The session's road into the mission, to the hero standing at its start as the mission
  // runs (about 33.7 s in, before the session's first push of the stick); what the test plays
  // from there is its own, not the session's: the session's watch ends there.
  void ToTheStart() {
    const UTGame& g = gtheUTGame;
    while (!PadHost_ReplayFinished() && mFrame < 60 * 34 && g.mState != UTGame::kRun) Frame();
    PadHost_StopSession();
    mViewedSession.clear();
    ASSERT_EQ(g.mState, (unsigned)UTGame::kRun) << Road();
    const V_t* at = PlayerMgr::GetPos(0);
    ASSERT_NE(at, nullptr);
    ASSERT_NEAR(at->x, 11.0f, 0.1f);
    ASSERT_NEAR(at->z, 10.5f, 0.1f);
  }
  // One frame with the stick held so.
  void FrameWithStick(float x, float y) {
    PadHostState pad = PadHost_GetState(0);
    pad.stickX = x;
    pad.stickY = y;
    PadHost_SetState(0, pad);
    Frame();
  }
};

constexpr float kLevelEast = 60.0f;  // the test grid's east edge: 6 cells of 10

TEST_F(TownEdge, TheTaxiStopsAtTheLevelsEdgeAndTheHeroGetsOutThereOnTheGround) {
  const UTGame& g = gtheUTGame;
  const Car* taxi = nullptr;
  float farthestAxle = 0.0f;  // the taxi's front axle, farthest east
  int inFrames = 0, outFrames = 0, deaths = 0;
  float outLowest = 1.0f, outHighest = -1.0f;  // the hero's height once out of the taxi
  V_t outAt = {0, 0, 0};
  bool wasDead = false;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 80) {
    Frame();
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (!hero || g.mState != UTGame::kRun) continue;
    if (hero->mState == PersonSim::kStateVehicle) {
      taxi = dynamic_cast<const Car*>(hero->mpVehicle);
      ++inFrames;
    } else if (taxi) {
      ++outFrames;
      outLowest = std::min(outLowest, hero->mPos.y);
      outHighest = std::max(outHighest, hero->mPos.y);
      outAt = hero->mPos;
    }
    if (taxi && taxi->mpDesc) {
      const Mtx_t& m = *taxi->GetMtx();
      farthestAxle = std::max(farthestAxle, m.m[12] + m.m[8] * (float)taxi->mpDesc->frontwheels.zoffset);
    }
    const bool dead = hero->mState == PersonSim::kStateDead;
    deaths += dead && !wasDead;
    wasDead = dead;
  }
  // What no session may show: a car's wheels beyond the level's ground.
  EXPECT_LE(farthestAxle, kLevelEast + 0.05f) << "the taxi's front axle left the level";
  Story story;
  // The hero drove the taxi to the edge (its front wheels there, not stopped short of it) and
  // got out there: it stands on the street beside it, on the ground to the end.
  ASSERT_NE(taxi, nullptr) << Road();
  EXPECT_GT(inFrames, 60 * 6);
  EXPECT_GT(farthestAxle, kLevelEast - 0.5f);
  EXPECT_NEAR(taxi->GetPosition().x, farthestAxle - (float)taxi->mpDesc->frontwheels.zoffset, 0.05f);
  EXPECT_GT(outFrames, 60 * 5);
  EXPECT_NEAR(outAt.x, taxi->GetPosition().x, 2.5f);
  EXPECT_GT(outLowest, -0.1f);
  EXPECT_LT(outHighest, 0.1f);
  EXPECT_EQ(deaths, 0);
}

// The player's camera stays behind, at the end of the effects walk's rail south-west of the
// start, while the hero runs away from it (the stick pushed forward: north along x 8.5 from
// north-west of the start, away from the camera on the screen). The world grid, which streams the level in around the
// camera, keeps the hero's ground in however far it runs: the hero never drops through it.
TEST_F(TownEdge, AHeroRunningAwayFromACameraLeftBehindKeepsItsGround) {
  ToTheStart();
  const char kRailCam[] = R"(
function townedge_railcam()
  playermgr:setcameramode('railcam')
  local cam = playermgr:railcam()
  cam:setfwdoffset(0)
  cam:setclosest('fx_rail')
end
)";
  ASSERT_EQ(DScriptMgr::LoadScript(kRailCam, (int)std::strlen(kRailCam), "townedge.ds"), 1) << mCapture->Text();
  // West of the start's walking ground (whose wall stops a run north at z 19.5), north of the
  // damage zone, facing north: the run passes east of the crates of the cells along the
  // level's west edge.
  const V_t from = {8.5f, 0.0f, 18.2f};
  PlayerMgr::GetPlayer(0)->Beam(&from, PlayerMgr::GetPersonSim(0)->mAngle);
  float lowest = 1.0f, farthest = 0.0f;
  bool died = false;
  for (int i = 0; i < 60 * 9; ++i) {
    DScriptMgr::Call(Str_Crc32("townedge_railcam"), 0, -1);
    FrameWithStick(0.0f, i >= 10 && i < 60 * 8 ? 1.0f : 0.0f);  // let go first: a beam holds the facing
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    Cam* cam = PlayerMgr::GetVarnisCamera();
    if (!hero || !cam) continue;  // none while the mission starts again
    died = died || hero->mState == PersonSim::kStateDead;
    Mtx_t view, eye;
    Cam_Mtx(cam, &view, &eye);
    lowest = std::min(lowest, hero->mPos.y);
    farthest = std::max(farthest, std::hypot(eye.m[12] - hero->mPos.x, eye.m[14] - hero->mPos.z));
  }
  // The hero ran on the ground all the way and stands on it, where the grid has the world in.
  EXPECT_GT(lowest, -0.1f);
  EXPECT_FALSE(died);
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  EXPECT_NEAR(hero->mPos.y, 0.0f, 0.1f);
  EXPECT_TRUE(CityMgrPub_GetCityMgr() && CityMgrPub_GetCityMgr()->HasWorldAt(&hero->mPos));
  // It got far from the camera (its cells three or more from the hero's): unless pedestrians
  // of other draws stood in its way, to the north-west cells.
  Story story;
  EXPECT_GT(farthest, 35.0f);
  EXPECT_GT(hero->mPos.z, 45.0f);
}

// A hero put where no ground is under it (east of the level, beyond the pits that catch a fall
// off its edges) falls out of the level: about a second on, 10 below the level's lowest ground,
// it dies as in a bottomless pit, and the mission starts again at its checkpoint, a life less.
TEST_F(TownEdge, AHeroFallenOutOfTheLevelDiesAndStartsAgainAtTheCheckpoint) {
  ToTheStart();
  const UTGame& g = gtheUTGame;
  const int lives = PlayerMgr::mpMgr->mLives;
  const V_t over = {83.0f, 0.0f, 29.0f};
  PlayerMgr::GetPlayer(0)->Beam(&over, 0.0f);
  int diedAfter = -1;
  float diedAt = 0.0f;
  for (int i = 0; i < 60 * 10 && diedAfter < 0; ++i) {
    Frame();
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    ASSERT_NE(hero, nullptr);
    if (hero->mState == PersonSim::kStateDead) {
      diedAfter = i;
      diedAt = hero->mPos.y;
      EXPECT_EQ(hero->mDeathCause, Str_Crc32("bottomlesspit"));
    }
  }
  ASSERT_GE(diedAfter, 0) << "the hero falls on, y " << PlayerMgr::GetPos(0)->y;
  EXPECT_LT(diedAfter, 90);
  EXPECT_LT(diedAt, -10.0f);
  EXPECT_GT(diedAt, -12.0f);
  // The mission starts again at its checkpoint (the start): the hero stands there, a life less.
  ASSERT_TRUE(RunUntil(
      [&] {
        const PersonSim* hero = PlayerMgr::GetPersonSim(0);
        return g.mState == UTGame::kRun && hero && hero->mState != PersonSim::kStateDead &&
               std::hypot(hero->mPos.x - 11.0f, hero->mPos.z - 10.5f) < 0.5f;
      },
      60 * 20))
      << Road();
  EXPECT_EQ(PlayerMgr::mpMgr->mLives, lives - 1);
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_NEAR(PlayerMgr::GetPos(0)->y, 0.0f, 0.1f);
  ASSERT_NE(MissionMgr::CurrentMission(), nullptr);
  EXPECT_EQ(MissionMgr::CurrentMission()->mCheckpoint, 0);
}

}  // namespace
