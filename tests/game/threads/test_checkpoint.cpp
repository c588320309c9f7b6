// The lever's checkpoint (tools/sessions/checkpoint.txt), replayed headless at 60 frames a
// second over the test disc: a new game runs to the lever and uses it (the mission saves
// there), quits to the title and continues the saved game at the lever; the hero takes a few
// steps south by the stream, jumps, turns to face west and stands there for half a minute,
// the camera 10 behind it to the east, looking over the start's objects. The hero stays in
// the camera's view all the while (the fixture's watch) and at its end.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "person/personsim.h"
#include "player/basecamera.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

class Checkpoint : public SessionReplayOf<"checkpoint"> {};

TEST_F(Checkpoint, TheContinuedGameStartsAtTheLeverAndTheHeroStandingByTheStreamStaysInView) {
  const UTGame& g = gtheUTGame;
  int runs = 0;  // the times the mission began to run
  bool wasRunning = false;
  V_t continuedAt = {0, 0, 0};
  while (!PadHost_ReplayFinished() && mFrame < 110 * 60) {
    Frame();
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    const bool running = g.mState == UTGame::kRun && hero;
    if (running && !wasRunning && ++runs == 2) continuedAt = hero->mPos;
    wasRunning = running;
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  ASSERT_TRUE(PadHost_ReplayFinished()) << Road();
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
