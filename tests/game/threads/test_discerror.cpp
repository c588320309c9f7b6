// The disc-error state and a mission's pre-movies over the drive stand-in: the cover opened during a mission mutes the
// game, the drive is asked about the disc at most once a second and never twice at a time, and
// closing the cover brings the mission back at its sub-step with the sound restored. Two
// pre-movies play in order and cannot be skipped; the first one's seen record skips both later.
// Every frame of a pre-movie, a post-movie and attract mode draws the movie over the screen, as
// the game draws its frames.
#include <string>
#include <utility>
#include <vector>

#include "core/input.h"
#include "core/movie_avi.h"
#include "core/qorncrc32.h"
#include "game/attract.h"
#include "game/mission.h"
#include "objects/persistencemgr.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/ostime.h"
#include "platform/thp/thp.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "resources/blockheap.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "core/qornsys_wii.h"
#include "platform/dvd/dvd.h"
#include "tests/game/gametestutil.h"

namespace {

class DiscError : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    DVDSetRoot(Z_TEST_DISC);
    DVDInit();
  }
  void TearDown() override {
    DVDTest_SetCoverOpen(false);
    DVDTest_WaitIdle(5000);
    DVDTest_Reset();
    FlowTest::TearDown();
  }
  // One frame of the disc-error state, the drive given time to answer.
  void Frame(float dt) {
    mGame.UpdateStateDVDError(dt);
    DVDTest_WaitIdle(2000);
  }
};

TEST_F(DiscError, AnOpenCoverMutesTheMissionAndClosingItResumesAtItsStep) {
  Input pad = {};
  pad.connected = 1;
  pad.deviceType = 1;
  mGame.mpController1 = mGame.mpActiveController = &pad;
  mGame.SwitchState(UTGame::kRun, 1);
  mGame.WatchP1();
  gDvdErrorTimer.store(0.0f);
  gDvdErrorCheckDiskReturn.store(0);
  DVDTest_SetCoverOpen(true);
  UTGame::OnDVDErrorCB(DVD_STATUS_COVER_OPEN, &mGame);
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kDVDError);
  EXPECT_EQ(Steps("SoundMgr::SetGlobalVolumeFactor").back(), "SoundMgr::SetGlobalVolumeFactor(0)");
  for (u32 w : mGame.maControllerWatch) EXPECT_EQ(w, 0u);
  // Three seconds with the cover open: the state stays, a check a second at most.
  for (int i = 0; i < 60; ++i) {
    Frame(0.05f);
    ASSERT_EQ(mGame.mState, (unsigned)UTGame::kDVDError) << i;
    EXPECT_GT(gDvdErrorTimer.load(), 0.0f);
  }
  EXPECT_EQ(gDvdErrorCheckDiskReturn.load(), 0);
  DVDTest_SetCoverOpen(false);
  for (int i = 0; i < 60 && mGame.mState == UTGame::kDVDError; ++i) Frame(0.05f);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mStep, 1u);
  EXPECT_EQ(Steps("SoundMgr::SetGlobalVolumeFactor").back(), "SoundMgr::SetGlobalVolumeFactor(1)");
  EXPECT_EQ(mGame.maControllerWatch[0], 1u);
  EXPECT_EQ(mGame.maControllerWatch[2], 1u);
  EXPECT_EQ(gDvdErrorCheckDisk.load(), 0);
}

}  // namespace

namespace {

const char kPreMovieDescriptors[] = R"(<?xml version="1.0"?>
<descriptors>
  <mission name="mission_movies">
    <settings premovie="data/mov/test" premovieb="data/mov/vexlo"/>
    <checkpoint marker="start_movies"/>
  </mission>
</descriptors>
)";

class PreMovies : public DiscError {
 protected:
  void SetUp() override {
    DiscError::SetUp();
    BlockHeap::Create(4096);  // the movies' memory
    wiiglInit();               // their picture textures
    ASSERT_NE(RenderMgr_New(), nullptr);
    GXStandIn_SetRasterEnabled(true);
    OSSetManualTime(true, 0);
    MissionWorld_Create(kPreMovieDescriptors, (int)sizeof kPreMovieDescriptors - 1);
    MissionMgr::Create();
    MissionMgr::NewMissionGameState((int)Str_Crc32("mission_movies"));
    MissionMgr::CreateMission(0);
    mGame.mMissionMode = 1;
  }
  void TearDown() override {
    if (mGame.mpMovie) Movie_Delete(mGame.mpMovie);
    mGame.mpMovie = nullptr;
    MissionMgr::Destroy();
    MissionWorld_Destroy();
    OSSetManualTime(false);
    THPSimpleQuit();
    RenderMgr_pSingleton = nullptr;
    BlockHeap::Destroy();
    DiscError::TearDown();
  }
  // Draws a frame as the game does (the state's render, then the render bins) over a black
  // screen; true when it drew a movie over the whole screen: the movie drawn once, and at
  // most a tenth of the pixels still black.
  bool DrawsAMovie() {
    glClearColor(0, 0, 0, 1);
    glClear(0);
    const size_t before = Steps("Movie_Render").size();
    mGame.Render();
    RenderMgr_Render();
    if (Steps("Movie_Render").size() != before + 1) return false;
    int black = 0;
    for (int y = 0; y < 480; y += 4)
      for (int x = 0; x < 640; x += 4) black += (GXStandIn_PeekColor(x, y) & 0xFFFFFF) == 0;
    return black * 10 < 160 * 120;
  }
  // Runs state 5 from its pre-movie step until it reaches the level load, A pressed on every
  // frame, each frame drawn; the movies opened, in order, and the frames each played (only
  // frames that drew it count).
  std::vector<std::pair<int, int>> PlayPreMovies() {
    std::vector<std::pair<int, int>> played;  // (pre-movie index, frames)
    Input pad = {};
    pad.connected = 1;
    pad.pressed = kInputA;
    mGame.mpActiveController = &pad;
    mGame.SwitchState(UTGame::kLoadMission, 3);
    for (int i = 0; i < 400 && mGame.mStep != 1111; ++i) {
      const int index = mGame.mPreMovieIndex;
      mGame.UpdateStateLoadMission(1.0f / 30);
      if (mGame.mpMovie) {
        if (played.empty() || played.back().first != index) played.push_back({index, 0});
        OSAdvanceManualTime(OSSecondsToTicks(1.0 / 30));
        if (DrawsAMovie()) ++played.back().second;
      }
    }
    return played;
  }
};

TEST_F(PreMovies, TwoPlayInOrderUnskippedOneSeenRecordAndLaterLoadsSkipBoth) {
  const auto played = PlayPreMovies();
  EXPECT_EQ(mGame.mStep, 1111u);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].first, 0);
  EXPECT_EQ(played[1].first, 1);
  EXPECT_GE(played[0].second, 59);  // two seconds of 60 pictures, A notwithstanding
  EXPECT_GE(played[1].second, 29);  // one second
  EXPECT_EQ(mGame.mPreMovieIndex, 0);
  PersistenceMgr* store = GameState::GetGamePersistence();
  const void* seen = store->Load(Str_Crc32("data/mov/test"));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(be_load<u32>(seen), 1u);
  EXPECT_EQ(store->Load(Str_Crc32("data/mov/vexlo")), nullptr);
  // Loaded again: straight to the level.
  mGame.SwitchState(UTGame::kLoadMission, 3);
  mGame.UpdateStateLoadMission(1.0f / 30);
  EXPECT_EQ(mGame.mStep, 1111u);
  EXPECT_EQ(mGame.mpMovie, nullptr);
}

// The post-movie of state 18 plays in its step 6 once the level is gone: every frame of it
// draws the movie.
TEST_F(PreMovies, EveryFrameOfThePostMovieDrawsIt) {
  mGame.SwitchState(UTGame::kEndMission, 6);
  mGame.OpenMissionMovie("data/mov/vexlo", 0);
  ASSERT_NE(mGame.mpMovie, nullptr);
  int frames = 0;
  for (int i = 0; i < 100 && mGame.mpMovie; ++i) {
    ++frames;
    EXPECT_TRUE(DrawsAMovie()) << i;
    OSAdvanceManualTime(OSSecondsToTicks(1.0 / 30));
    mGame.UpdateStateEndMission(1.0f / 30);
  }
  EXPECT_GE(frames, 29);  // a second of pictures
  EXPECT_EQ(mGame.mpMovie, nullptr);
}

}  // namespace

namespace {

using AttractMovie = PreMovies;

TEST_F(AttractMovie, APressEndsThePlayInItsFrameTheRowWrapsAndWithoutAMovieItIsOverAtOnce) {
  Input pad = {};
  pad.connected = 1;
  mGame.mpController1 = mGame.mpActiveController = &pad;
  E3::Attract::mMovieIndex = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    mGame.SwitchState(UTGame::kAttract, 0);
    mGame.UpdateStateAttract(1.0f / 30);
    ASSERT_NE(E3::Attract::mpCurrentMovie, nullptr);
    for (int i = 0; i < 5; ++i) {
      mGame.UpdateStateAttract(1.0f / 30);
      OSAdvanceManualTime(OSSecondsToTicks(1.0 / 30));
      EXPECT_TRUE(DrawsAMovie()) << i;
    }
    EXPECT_EQ(mGame.mStep, 1u);
    pad.pressed = kInputA;
    mGame.UpdateStateAttract(1.0f / 30);
    EXPECT_EQ(mGame.mStep, 2u);  // in the frame of the press
    pad.pressed = 0;
    for (int i = 0; i < 100 && mGame.mState == UTGame::kAttract; ++i) {
      mGame.UpdateStateAttract(1.0f / 30);
      OSAdvanceManualTime(OSSecondsToTicks(1.0 / 30));
      if (E3::Attract::mpCurrentMovie) {
        EXPECT_TRUE(DrawsAMovie()) << i;
      }
    }
    EXPECT_EQ(mGame.mState, (unsigned)UTGame::kTitleRunMission);
    EXPECT_EQ(E3::Attract::mpCurrentMovie, nullptr);
    EXPECT_EQ(E3::Attract::mMovieIndex, 0);  // the one row wraps
  }
  // Without a movie open attract mode is over at once.
  EXPECT_TRUE(E3::Attract::Update(&pad, 1.0f / 30));
}

}  // namespace
