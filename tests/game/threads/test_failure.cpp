// The second demo, "failure" (tools/sessions/failure.txt), replayed headless in this process
// at 60 frames a second over the test disc: into a new game of the test mission, into the
// damage zone (with the pause menu's Options and Save on the way), a death there, Quit to title
// from the pause menu, Continue from the main menu, and two falls off the grid's south edge.
// The damage zone hurts the hero (its health falls, the HUD's bar and counter show health and
// lives); each death costs a life and restarts the mission at its checkpoint through the
// fade to black (states 15 and 16), without the intro of a new start; Continue after a death
// finds the checkpoint and the lives left; the last life lost is the game over: no
// post-movie, back to the title, where Continue starts again with the lives filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "person/personsim.h"
#include "platform/gx/gxstandin.h"
#include "platform/pad/padhost.h"
#include "platform/vi/vihost.h"
#include "player/playermgr.h"
#include "save/gamestate.h"
#include "script/vm.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "ui/barelement.h"
#include "ui/counterelement.h"
#include "ui/overlay.h"
#include "ui/textelement.h"
#include "ui/texturestrelement.h"

namespace {

class Failure : public SessionReplayOf<"failure"> {};

int Lives() { return PlayerMgr::mpMgr ? PlayerMgr::mpMgr->mLives : -1; }

// Whether the overlay shows a text element of that text.
bool ShowsText(const char* text) {
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return false;
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer)
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (OverlayElement* e = o->mapLayer[layer][i];
          e && e->IsNomvexType(TextElement::kTypeCrc) && e->IsVisisble() &&
          std::strcmp(static_cast<const TextElement*>(e)->mText, text) == 0)
        return true;
  return false;
}

// Whether the overlay shows the streamed picture of that texture, arrived.
bool ShowsPicture(u32 texture) {
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return false;
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer)
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (OverlayElement* e = o->mapLayer[layer][i]; e && e->IsNomvexType(TextureStrElement::kTypeCrc) &&
                                                     e->IsVisisble() && e->mName.Value() == texture &&
                                                     static_cast<TextureStrElement*>(e)->IsReady())
        return true;
  return false;
}

TEST_F(Failure, DeathsCostLivesRestartAtTheCheckpointAndTheLastOneEndsTheGame) {
  const UTGame& g = gtheUTGame;
  const bool trace = std::getenv("ZENDRABO_FAILURE_TRACE") != nullptr;
  // What happens, frame by frame: the states entered (with the lives then), the deaths (with
  // their cause and the lives before the mission takes one), the hero's health in the zone,
  // the HUD's values, the pause menu's visit, and the fade to black before a restart.
  std::string trace8;  // the states from the first run of the mission on, as "state(lives)"
  std::vector<u32> causes;
  std::vector<int> livesAtDeath;
  float lowestHealth = 2.0f;
  int hudFrames = 0, hudWrong = 0;
  float hudLowest = 2.0f, health = 1.0f;
  const PersonSim* hudHero = nullptr;  // the hero running in the frame before
  std::string firstWrong;
  bool pauseMenu = false;
  float fadedOut = 0.0f;  // the screen fade's most in state 15
  int subtitles = -1;     // the subtitles' setting as the pause menu closed the first time
  int resumedAt = 0;      // the frame the game went on after it
  bool savedBefore = true, savedAfter = false;  // a saved game in the first slot before, and after
  int continueCheckpoint = -1, continueLives = -1;
  unsigned last = g.mState;
  bool wasDead = false, inMission = false, continued = false;
  bool restarted = false;  // since a restart after a death (not a new load of the mission)
  int restartedFrames = 0, introFrames = 0;
  int menuFrames = 0, pauseAtMenu = -1;  // the main menu's frames after the mission, the first with the pause's header
  int loadingFrames = 0, hudOverLoading = -1;  // frames of the loading picture, the first with the HUD over it
  std::vector<int> gameOverShown;  // for each mission's end: its frames with the game-over pictures
  // The picture 35.4 s in (drawn over 4 frames): the hero stands at (9, 10.8) having run west
  // from the start, the camera behind it looking west over the level's west edge 9 units on.
  // Where the edge's fence stands in it (its top rail, 1 out over the drop, at points along it
  // either side of the hero), the colours are the fence's (red or white, more red than blue),
  // not the blue haze.
  constexpr int kEdgeFrame = 2124;
  int fenceSeen = -1, fenceLooked = 0;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 200) {
    GXStandIn_SetRasterEnabled(mFrame + 1 > kEdgeFrame - 4 && mFrame + 1 <= kEdgeFrame);
    Frame();
    GXStandIn_SetRasterEnabled(false);
    if (mFrame == kEdgeFrame) {
      std::vector<u8> rgb;
      int w = 0, h = 0;
      BaseCamera* camera = PlayerMgr::GetBaseCamera();
      if (camera && camera->GetCamera() && VIHost_GetShownFrame(&rgb, &w, &h) && w == 640 && h == 480) {
        fenceSeen = 0;
        for (float z : {5.5f, 7.0f, 8.5f, 13.5f, 15.0f, 16.5f}) {
          float x, y;
          if (!ScreenPoint(camera->GetCamera(), {-1.0f, 0.95f, z}, &x, &y) || x < 1 || x >= 639 || y < 1 || y >= 479)
            continue;
          ++fenceLooked;
          const u8* p = &rgb[(size_t)((int)y * w + (int)x) * 3];
          fenceSeen += p[0] > p[2] + 2;
        }
      }
    }
    if (g.mState != last) {
      if (g.mState == UTGame::kRun) inMission = true;
      if (g.mState == UTGame::kRestartMissionNow) restarted = true;
      if (g.mState == UTGame::kLoadMission) restarted = false;
      if (inMission)
        trace8 += " " + std::to_string(g.mState) + (PlayerMgr::mpMgr ? "(" + std::to_string(Lives()) + ")" : "");
      if (last == UTGame::kPause && pauseMenu && subtitles < 0) {
        subtitles = GameState::isSubtitlesDisplayed();
        resumedAt = mFrame;
      }
      if (last == UTGame::kTitleEndToLoadGame) continued = true;
      if (g.mState == UTGame::kPostMission) gameOverShown.push_back(0);
      last = g.mState;
    }
    if (restarted && g.mState == UTGame::kRun) {
      ++restartedFrames;
      introFrames += CutSceneInGameMgr::IsPlaying() != 0;
    }
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    const bool dead = hero && hero->mState == PersonSim::kStateDead;
    if (dead && !wasDead) {
      causes.push_back(hero->mDeathCause);
      livesAtDeath.push_back(Lives());
    }
    wasDead = dead;
    if (hero && !dead && g.mState == UTGame::kRun) lowestHealth = std::min(lowestHealth, hero->mHealth);
    if (g.mState == UTGame::kPause && Overlay::IsPauseMenu() && !pauseMenu) {
      pauseMenu = true;
      savedBefore = GameState::isSaveUsed(0);
    }
    if (resumedAt && mFrame == resumedAt + 60) savedAfter = GameState::isSaveUsed(0);
    // After Quit to title the main menu shows its own page, nothing of the pause menu's.
    if (inMission && Overlay::IsMainMenu()) {
      ++menuFrames;
      if (ShowsText("PAUSED") && pauseAtMenu < 0) pauseAtMenu = mFrame;
    }
    if (g.mState == UTGame::kRestartMission) fadedOut = std::max(fadedOut, g.mScreenFade);
    if (g.mState == UTGame::kPostMission && ShowsPicture(0x9A99391D) && ShowsPicture(0xC490F618))
      ++gameOverShown.back();
    if (inMission && g.mLoadingShown) {
      ++loadingFrames;
      if (hudOverLoading < 0 && (Shown<BarElement>() || Shown<CounterElement>())) hudOverLoading = mFrame;
    }
    // The HUD's bar and counter: the health and lives of the frame before (the overlay runs
    // before the world in a frame).
    if (g.mState == UTGame::kRun && hero && !dead) {
      const BarElement* bar = Shown<BarElement>();
      const CounterElement* counter = Shown<CounterElement>();
      if (bar && counter && hero == hudHero) {
        ++hudFrames;
        if (std::fabs(bar->mFill - std::max(health, 0.0f)) > 0.001f || counter->mCounter != (float)Lives()) {
          if (hudWrong++ == 0)
            firstWrong = "frame " + std::to_string(mFrame) + ": bar " + std::to_string(bar->mFill) + " health " +
                         std::to_string(health) + ", counter " + std::to_string(counter->mCounter) + " lives " +
                         std::to_string(Lives());
        }
        hudLowest = std::min(hudLowest, bar->mFill);
      }
      health = hero->mHealth;
    }
    hudHero = g.mState == UTGame::kRun && !dead ? hero : nullptr;
    if (continued && continueCheckpoint < 0 && g.mState == UTGame::kRun && MissionMgr::CurrentMission()) {
      continueCheckpoint = MissionMgr::CurrentMission()->mCheckpoint;
      continueLives = Lives();
    }
    if (trace && mFrame % 30 == 0) {
      const V_t* p = PlayerMgr::GetPos(0);
      std::printf("%6.2f s state %u step %u lives %d health %.2f at %.2f %.2f %.2f\n", mFrame / 60.0f, g.mState,
                  g.mStep, Lives(), hero ? hero->mHealth : -1.0f, p ? p->x : 0.0f, p ? p->y : 0.0f, p ? p->z : 0.0f);
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  if (trace) std::printf("%s\n", Road().c_str());
  // The level's west edge showed in the picture looking west: its fence, not the haze.
  EXPECT_GE(fenceLooked, 4) << Road();
  EXPECT_GE(fenceSeen * 4, fenceLooked * 3) << fenceSeen << " of " << fenceLooked << " points on the fence";
  // The zone hurt the hero to death; then two falls into the pit.
  ASSERT_EQ(causes.size(), 3u) << trace8 << "\n" << Road();
  EXPECT_EQ(causes[0], PersonSim::kCauseDamage);
  EXPECT_EQ(causes[1], Str_Crc32("bottomlesspit"));
  EXPECT_EQ(causes[2], Str_Crc32("bottomlesspit"));
  EXPECT_LT(lowestHealth, 0.5f);
  // Lives 3 -> 2, Continue with 2, -> 1, -> 0: the game is over (and saved so).
  EXPECT_EQ(livesAtDeath, (std::vector<int>{3, 2, 1}));
  // The death restarts the mission through the fade; Quit to title from the pause menu; the
  // Continue; a restart; the game over's end of the mission (no post-movie) and the title.
  EXPECT_EQ(trace8,
            " 8(3) 12(3) 8(3) 15(2) 16(2) 6(2) 7(2) 8(2) 12(2) 17(2) 18(2) 19 25 26 27(2) 28(2) 29(2) 32(2) 5 6(2)"
            " 7(2) 8(2) 15(1) 16(1) 6(1) 7(1) 8(1) 17(0) 18(0) 19 25 26 27(0) 28(0) 29(0)");
  EXPECT_EQ(fadedOut, 1.0f);
  // Quit to title goes on past the mission's end at once; the game over shows its pictures
  // (GAME above OVER) for more than a second on the way to the title.
  ASSERT_EQ(gameOverShown.size(), 2u);
  EXPECT_EQ(gameOverShown[0], 0);
  EXPECT_GT(gameOverShown[1], 60);
  // The loading picture of each new load and restart shows without the HUD over it.
  EXPECT_GT(loadingFrames, 60);
  EXPECT_EQ(hudOverLoading, -1) << "the HUD drawn over the loading picture";
  // A restart after a death plays no intro (a new start and a Continue do).
  EXPECT_GT(restartedFrames, 60);
  EXPECT_EQ(introFrames, 0);
  EXPECT_TRUE(pauseMenu);
  EXPECT_GT(menuFrames, 60);
  EXPECT_EQ(pauseAtMenu, -1) << "the pause menu's header shown over the main menu";
  EXPECT_EQ(g.mState, (unsigned)UTGame::kTitleRunMission) << Road();
  // Continue after the death: at its checkpoint (the start) with the lives left.
  EXPECT_EQ(continueCheckpoint, 0);
  EXPECT_EQ(continueLives, 2);
  // The HUD showed the hero's health (falling in the zone) and lives.
  EXPECT_GT(hudFrames, 60 * 5);
  EXPECT_EQ(hudWrong, 0) << firstWrong;
  EXPECT_LT(hudLowest, 0.5f);
  // The pause menu's Options page turned the subtitles on (the title turns them off again);
  // its Save saved the new game as it went on.
  EXPECT_EQ(subtitles, 1);
  EXPECT_FALSE(savedBefore);
  EXPECT_TRUE(savedAfter);

  // Continue after the game over: at the last checkpoint with the lives filled again.
  PadHost_StopSession();
  Frame(KPAD_BUTTON_PLUS);
  for (int i = 0; i < 60; ++i) Frame();
  ASSERT_TRUE(Overlay::IsMainMenu()) << Road();
  Frame(KPAD_BUTTON_DOWN);
  for (int i = 0; i < 60; ++i) Frame();
  Frame(KPAD_BUTTON_A);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0); }, 60 * 20)) << Road();
  ASSERT_NE(MissionMgr::CurrentMission(), nullptr);
  EXPECT_EQ(MissionMgr::CurrentMission()->mCheckpoint, 0);
  EXPECT_EQ(Lives(), 3);
  EXPECT_FALSE(mErrorScreen);
  for (const char* complaint : {"rror", "ERROR", "not found", "did not compile"})
    EXPECT_EQ(mCapture->Text().find(complaint), std::string::npos) << complaint << "\n" << mCapture->Text();
}

}  // namespace
