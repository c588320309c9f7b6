// The mission states over a mission of a descriptor fixture: the pause and what keeps PLUS
// from opening it, a failed mission's fade and restart at its checkpoint, quitting from the
// pause, and a world without a mission. The controller and streaming interruptions and their
// return to the interrupted state and sub-step.
#include <algorithm>
#include <string>

#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornsys_wii.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "player/playermgr.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "tests/game/gametestutil.h"
#include "ui/overlaydesc.h"

namespace {

const char kDescriptors[] = R"(<?xml version="1.0"?>
<descriptors>
  <mission name="mission_run">
    <settings citypath="data/levels/testgrid" cityfile="testgrid" postmovie="data/mov/run_end"/>
    <checkpoint marker="start_run"/>
    <checkpoint marker="start_run1"/>
  </mission>
</descriptors>
)";

class MissionStates : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    MissionWorld_Create(kDescriptors, (int)sizeof kDescriptors - 1);
    PlayerMgr::Create();
    MissionMgr::Create();
    CutSceneInGameMgr::Create();
    std::copy(std::begin(Sys_Inputs), std::end(Sys_Inputs), mSavedInputs);
    for (Input*& in : Sys_Inputs) in = nullptr;
    mPad.connected = 1;
    mPad.deviceType = 1;  // the Nunchuk plugged in
    Sys_Inputs[0] = &mPad;
    mGame.mpController1 = mGame.mpActiveController = &mPad;
  }
  void TearDown() override {
    std::copy(std::begin(mSavedInputs), std::end(mSavedInputs), Sys_Inputs);
    CutSceneInGameMgr::Destroy();
    MissionMgr::Destroy();
    PlayerMgr::Destroy();
    MissionWorld_Destroy();
    FlowTest::TearDown();
  }

  // The mission running in state 8 (past its first frame).
  Mission* Running() {
    MissionMgr::NewMissionGameState((int)Str_Crc32("mission_run"));
    MissionMgr::CreateMission(0);
    MissionMgr::StartMission();
    mGame.mMissionMode = 1;
    mGame.SwitchState(UTGame::kRun, 1);
    return MissionMgr::CurrentMission();
  }
  void Frame(float dt = 0.05f) {
    mGame.SwitchStateOnControllerLost();
    const UTGame::UpdateFn update = mGame.maStateTable[mGame.mState].update;
    (mGame.*update)(dt);
  }
  int Count(const std::string& step) const {
    const std::vector<std::string> all = Steps(step);
    return (int)std::count(all.begin(), all.end(), step);
  }

  Input mPad = {};
  Input* mSavedInputs[4] = {};
};

TEST_F(MissionStates, PlusOpensThePauseOnlyWhenNothingHoldsTheScreen) {
  Mission* m = Running();
  ASSERT_NE(m, nullptr);
  Overlay* o = Overlay::mpOverlay;
  const struct {
    const char* what;
    void (*hold)(Overlay* o, Mission* m, bool on);
  } holds[] = {
      {"cut-scene hold", [](Overlay*, Mission*, bool on) { CutSceneInGameMgr::mpMgr->mHold = on; }},
      {"fade under way", [](Overlay* ov, Mission*, bool on) { ov->mFadeSpeed = on ? 0.5f : 0.0f; }},
      {"faded out", [](Overlay* ov, Mission*, bool on) { ov->mFadeAlpha = on ? 1.0f : 0.0f; }},
      {"iris", [](Overlay* ov, Mission*, bool on) { ov->mIris.state = on ? OverlayIris::kClosing : OverlayIris::kInactive; }},
      {"locked loading screen", [](Overlay*, Mission* mi, bool on) { mi->mLoadingScreenLocked = on; }},
  };
  for (const auto& h : holds) {
    SCOPED_TRACE(h.what);
    h.hold(o, m, true);
    mPad.pressed = kInputPlus;
    Frame();
    EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
    EXPECT_FALSE(Overlay::IsPauseMenu());
    h.hold(o, m, false);
  }
  // Without a pause-menu function the overlay's pause could never be left: the debug pause
  // menu opens instead, and its "continue" goes back to the run.
  mPad.pressed = kInputPlus;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kDebugPause);
  EXPECT_FALSE(Overlay::IsPauseMenu());
  EXPECT_TRUE(mCapture.Contains("the overlay has no pause-menu function"));
  mPad.pressed = 0;
  Frame();
  ASSERT_NE(mGame.mpPauseMenu, nullptr);
  mPad.pressed = kInputRight;
  Frame();
  mPad.pressed = kInputA;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mpPauseMenu, nullptr);
  mPad.pressed = 0;
  Frame();

  // With the function the overlay's pause menu opens.
  OverlayDesc desc = {};
  desc.pauseMenuRootFunc = Str_Crc32("test_pausemenu");
  DScriptMgr::AddFunction("test_pausemenu", 2, [](int, int) {}, nullptr);
  o->mpDesc = &desc;
  mPad.pressed = kInputPlus;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kPause);
  EXPECT_TRUE(Overlay::IsPauseMenu());
  // Closing the menu goes back to the run.
  o->mState = Overlay::kInGame;
  mPad.pressed = 0;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
  o->mpDesc = nullptr;
}

TEST_F(MissionStates, AFailedMissionFadesOverThreeSecondsMutedAndRestartsAtItsCheckpoint) {
  Mission* m = Running();
  ASSERT_NE(m, nullptr);
  m->mCheckpoint = 1;  // reached and saved
  MissionMgr::mpMgr->WriteCheckpointRecord();
  MissionMgr::mpMgr->mRestart = 1;  // what the mission's failure raises
  Frame();
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kRestartMission);
  mLog.clear();
  float seconds = 0.0f;
  while (mGame.mState == UTGame::kRestartMission && mGame.mStep == 0 && seconds < 10.0f) {
    Frame(0.1f);
    seconds += 0.1f;
    if (seconds > 1.45f && seconds < 1.55f) {
      EXPECT_NEAR(mGame.mScreenFade, 0.5f, 0.02f);
    }
  }
  EXPECT_NEAR(seconds, 3.0f, 0.11f);
  EXPECT_EQ(mGame.mScreenFade, 1.0f);
  EXPECT_GE(Count("SoundMgr::SetGlobalVolumeFactor(0)"), 1);
  EXPECT_EQ(Steps("SoundMgr::SetGlobalVolumeFactor").back(), "SoundMgr::SetGlobalVolumeFactor(1)");
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRestartMissionNow);
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kStartMission);
  EXPECT_EQ(mGame.mLoadingShown, 1);
  // The level stays: nothing of it is queued again or torn down.
  EXPECT_TRUE(Steps("DB_QFile").empty());
  EXPECT_TRUE(Steps("StreamMgr::AddStreamFile").empty());
  EXPECT_TRUE(Steps("HavokPhysics::Destroy").empty());
  // The same mission starts again at its checkpoint.
  Frame();
  ASSERT_EQ(MissionMgr::CurrentMission(), m);
  u32 marker = 0, car = 0, plane = 0, spline = 0;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ(marker, Str_Crc32("start_run1"));
}

TEST_F(MissionStates, QuitFromThePauseTearsDownWithoutThePostMovieAndSetsDone) {
  Mission* m = Running();
  ASSERT_NE(m, nullptr);
  MissionMgr::mpMgr->mSucceeded = 1;  // a post-movie would be allowed at a normal end
  Overlay::StartPauseMenu(0);
  Frame();
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kPause);
  Overlay::mpOverlay->maRequest[Overlay::kRequestQuit] = 1;
  Frame();
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kDestroy);
  int frames = 0;
  while (!mGame.IsDone() && frames < 50) {
    Frame();
    EXPECT_EQ(mGame.mpMovie, nullptr);
    ++frames;
  }
  EXPECT_EQ(mGame.IsDone(), 1);
  EXPECT_EQ(MissionMgr::CurrentMission(), nullptr);
  EXPECT_EQ(Count("HavokPhysics::Destroy"), 1);
}

TEST_F(MissionStates, AWorldWithoutAMissionGoesBackToTheTitleWithAConsoleLine) {
  mGame.mMissionMode = 0;
  mGame.SwitchState(UTGame::kLoadMission, 0);
  for (int i = 0; i < 4 && mGame.mState == UTGame::kLoadMission; ++i) Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kPreEndMission);
  EXPECT_TRUE(mCapture.Contains("UTGame: no mission to load: data/scripts/universe.ddf offers no world"));
  EXPECT_EQ(mGame.mReturnToTitle, 1);
  for (int i = 0; i < 200 && mGame.mState != UTGame::kTitleLoadTitle; ++i) Frame(0.1f);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kTitleLoadTitle);
  EXPECT_EQ(mGame.mReturnToTitle, 0);
  // That line alone: the way back asks no mission for its movie.
  EXPECT_EQ(mCapture.Count("MissionMgr::"), 0) << mCapture.Text();
}

TEST_F(MissionStates, AnUnpluggedRemoteWaitsForAOnItAndResumesAtTheSameStep) {
  mGame.WatchP1();
  mGame.SwitchState(UTGame::kTitleRunMission, 3);
  mPad.connected = 0;
  mGame.SwitchStateOnControllerLost();
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kControllerLost);
  mPad.connected = 1;  // back, but no press yet
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kControllerLost);
  mPad.pressed = kInputA;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kTitleRunMission);
  EXPECT_EQ(mGame.mStep, 3u);
  EXPECT_EQ(mGame.mpActiveController, &mPad);
  // Another remote that shows A while player 1's is away is not the one that was lost.
  Input other = {};
  other.connected = 1;
  other.deviceType = 1;
  Sys_Inputs[1] = &other;
  mPad.connected = 0;
  mPad.pressed = 0;
  mGame.SwitchStateOnControllerLost();
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kControllerLost);
  other.pressed = kInputA;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kControllerLost);
}

TEST_F(MissionStates, TheNunchukAndTheUnsupportedExtensionInterruptAMission) {
  ASSERT_NE(Running(), nullptr);
  mGame.WatchP1();
  mPad.deviceType = 0;  // the Nunchuk pulled out
  Frame();
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kNunchukLost);
  mPad.pressed = kInputA;  // A without the Nunchuk does not end it
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kNunchukLost);
  mPad.connected = 0;  // the remote goes too: its screen, the mission still saved
  mPad.pressed = 0;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kControllerLost);
  mPad.connected = 1;
  mPad.deviceType = 1;
  mPad.pressed = kInputA;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mStep, 1u);
  mPad.pressed = 0;
  mPad.deviceType = 252;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kControllerUnsupported);
  mPad.pressed = kInputA;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kControllerUnsupported);
  mPad.deviceType = 1;
  Frame();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
}

TEST_F(MissionStates, ADiscErrorDuringTheControllerScreenReturnsToTheStateBeforeIt) {
  mGame.WatchP1();
  mGame.SwitchState(UTGame::kTitleRunMission, 2);
  mPad.connected = 0;
  mGame.SwitchStateOnControllerLost();
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kControllerLost);
  UTGame::OnDVDErrorCB(-1, &mGame);
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kDVDError);
  EXPECT_EQ(Steps("SoundMgr::SetGlobalVolumeFactor").back(), "SoundMgr::SetGlobalVolumeFactor(0)");
  UTGame::OnDVDErrorCB(0, &mGame);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kTitleRunMission);
  EXPECT_EQ(mGame.mStep, 2u);
  EXPECT_EQ(Steps("SoundMgr::SetGlobalVolumeFactor").back(), "SoundMgr::SetGlobalVolumeFactor(1)");
  // The remote is still away: the next frame's check raises its screen again.
  mGame.SwitchStateOnControllerLost();
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kControllerLost);
}

// The overlay goes back to its own state too: the title's main menu (or its reading of the
// save headers) and the mission's pause menu are there again, answering their keys.
TEST_F(MissionStates, BadStreamingReturnsToTheTitleStateItInterruptedElseToTheRun) {
  const struct {
    unsigned state, step, back, backStep;
    int overlay = Overlay::kInGame;
  } cases[] = {{UTGame::kTitleRunMission, 1, UTGame::kTitleRunMission, 1},
               {UTGame::kTitleRunMission, 0, UTGame::kTitleRunMission, 0, Overlay::kMainMenu},
               {UTGame::kTitleRunMission, 0, UTGame::kTitleRunMission, 0, Overlay::kProfileLoad},
               {UTGame::kCreditsRunMission, 0, UTGame::kCreditsRunMission, 0},
               {UTGame::kRun, 1, UTGame::kRun, 0},
               {UTGame::kPause, 0, UTGame::kRun, 0, Overlay::kPauseMenu},
               {UTGame::kPreRun, 5, UTGame::kRun, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " overlay " << c.overlay);
    mGame.SwitchState(c.state, c.step);
    Overlay::mpOverlay->mState = c.overlay;
    UTGame::OnBadStreamingCB(1, &mGame);
    EXPECT_EQ(mGame.mState, (unsigned)UTGame::kBadStreaming);
    EXPECT_EQ(Overlay::mpOverlay->mState, Overlay::kBadStreaming);
    UTGame::OnBadStreamingCB(0, &mGame);
    EXPECT_EQ(mGame.mState, c.back);
    EXPECT_EQ(mGame.mStep, c.backStep);
    EXPECT_EQ(Overlay::mpOverlay->mState, c.overlay);
  }
}

}  // namespace
