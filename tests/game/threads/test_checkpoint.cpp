// The lever's checkpoint (tools/sessions/checkpoint.txt), replayed headless at 60 frames a
// second over the test disc: a new game runs to the lever and uses it (the mission saves
// there), quits to the title and continues the saved game at the lever; the hero takes a few
// steps south by the stream, jumps, turns to face west and stands there for half a minute,
// the camera 10 behind it to the east, looking over the start's objects. The hero stays in
// the camera's view all the while (the fixture's watch) and at its end.
// At the title the DOWN that moves the main menu to Continue is held as a player holds it:
// the title's camera does not move under the menu. A streaming hitch is made as the menu has
// read the save headers (the grid's call, as when the camera looks at cells not yet in): the
// menu is there again after it, and its A on Continue goes on at the lever.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "person/personsim.h"
#include "player/basecamera.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "ui/overlay.h"

namespace {

class Checkpoint : public SessionReplayOf<"checkpoint"> {};

TEST_F(Checkpoint, TheContinuedGameStartsAtTheLeverAndTheHeroStandingByTheStreamStaysInView) {
  UTGame& g = gtheUTGame;
  int runs = 0;  // the times the mission began to run
  bool wasRunning = false;
  V_t continuedAt = {0, 0, 0};
  // The title's main menu after the game was quit: the camera's largest move from one frame
  // to the next, and the streaming hitch made once the save headers are read.
  float titleEyeJump = 0.0f;
  V_t lastEye = {0, 0, 0};
  bool eyeSeen = false, headersRead = false;
  int hitchFrames = -1;  // -1 before the hitch, then its frames left, 0 after it
  int menuAfterHitch = -1;
  while (!PadHost_ReplayFinished() && mFrame < 110 * 60) {
    Frame();
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    const bool running = g.mState == UTGame::kRun && hero;
    if (running && !wasRunning && ++runs == 2) continuedAt = hero->mPos;
    wasRunning = running;
    if (runs != 1 || !Overlay::mpOverlay) continue;
    const int overlay = Overlay::mpOverlay->mState;
    if (g.mState == UTGame::kTitleRunMission && Overlay::IsMainMenu()) {
      if (const BaseCamera* camera = PlayerMgr::GetBaseCamera(); camera && camera->GetCamera()) {
        const V_t eye = camera->GetCamera()->eye;
        if (eyeSeen)
          titleEyeJump = std::max(titleEyeJump, std::sqrt((eye.x - lastEye.x) * (eye.x - lastEye.x) +
                                                          (eye.y - lastEye.y) * (eye.y - lastEye.y) +
                                                          (eye.z - lastEye.z) * (eye.z - lastEye.z)));
        lastEye = eye, eyeSeen = true;
      }
      headersRead = headersRead || overlay == Overlay::kProfileLoad;
      if (headersRead && overlay == Overlay::kMainMenu && hitchFrames < 0) {
        UTGame::OnBadStreamingCB(1, &g);
        hitchFrames = 10;
      }
    } else if (hitchFrames > 0 && --hitchFrames == 0) {
      UTGame::OnBadStreamingCB(0, &g);
      menuAfterHitch = Overlay::mpOverlay->mState;
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  ASSERT_TRUE(PadHost_ReplayFinished()) << Road();
  // DOWN held in the menu does not swing the title's camera round (0.5 a frame is 30 a second).
  ASSERT_TRUE(eyeSeen && headersRead) << Road();
  EXPECT_LT(titleEyeJump, 0.5f) << Road();
  // The hitch came and went under the menu, and the menu was back after it.
  ASSERT_EQ(hitchFrames, 0) << Road();
  EXPECT_EQ(menuAfterHitch, Overlay::kMainMenu) << Road();
  // One frame more, with what it draws between the camera's eye and the hero looked at.
  DrawnMeshView::Arm();
  Frame();
  const std::array<std::string, kHeroViewPoints> drawn = DrawnMeshView::Hit();
  // The new game, then the saved one continued where the lever left the hero.
  ASSERT_EQ(runs, 2) << Road();
  EXPECT_NEAR(continuedAt.x, 11.0f, 0.05f);
  EXPECT_NEAR(continuedAt.z, 19.2f, 0.05f);
  // At the end the hero stands by the stream facing west, the camera east of it: the start's
  // objects (its crates, the hovering one, the barrel) lie between them or about that way.
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  BaseCamera* camera = PlayerMgr::GetBaseCamera();
  ASSERT_TRUE(hero && camera && camera->GetCamera());
  EXPECT_NEAR(hero->mPos.x, 11.0f, 1.0f);
  EXPECT_NEAR(hero->mPos.z, 14.6f, 1.0f);
  const V_t eye = camera->GetCamera()->eye;
  EXPECT_GT(eye.x - hero->mPos.x, 9.0f) << "the camera is not behind the hero facing west";
  EXPECT_LT(std::fabs(eye.z - hero->mPos.z), 2.5f);
  EXPECT_EQ(HeroHiddenBy(drawn), "");
}

}  // namespace
