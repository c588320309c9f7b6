// The test mission's intro in the running game, headless over the test disc (the mission
// session's road into a new game): the mission script makes the intro's camera, rail and
// scene, the scene starts as it is made (the loading screen is fading out), the hero plays
// its animation in cut-scene mode seen
// through the intro's camera between letterbox bars, the agent actor (no agent is made in a
// game) stays idle, and the scene ends when its camera has played, handing the hero back
// where it stood before the session's stick moves it. The camera rail answers along its track.
#include <gtest/gtest.h>

#include <cmath>

#include "components/presentation/cutscenecomponents.h"
#include "components/presentation/railcameracomponent.h"
#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "tests/game/threads/bootfixture.h"

namespace {

class Intro : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    ASSERT_TRUE(PadHost_StartReplay(Z_SESSION_FILE)) << mCapture->Text();
  }
  void TearDown() override {
    PadHost_StopSession();
    BootFixture::TearDown();
  }
  static ComponentContainer* Find(const char* name) {
    return ComponentContainerMgr::FindContainer((int)Str_Crc32(name));
  }
};

TEST_F(Intro, ANewStartPlaysTheIntroOfTheHeroAndHandsItBack) {
  const UTGame& g = gtheUTGame;
  const CutSceneInGameMgr* m = nullptr;
  // The intro starts with the mission (the session's stick moves only at 45 s).
  ASSERT_TRUE(RunUntil(
      [&] {
        m = CutSceneInGameMgr::mpMgr;
        return m && m->mpScene;
      },
      (int)(40 * kFps)))
      << Road();
  ComponentContainer* sceneObject = Find("intro_scene");
  ASSERT_NE(sceneObject, nullptr);
  auto* scene = static_cast<CutsceneComponent*>(sceneObject->GetComponentByType(CutsceneComponent::kType));
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(m->mpScene, scene);
  EXPECT_EQ(m->mNumCameras, 1);
  EXPECT_EQ(m->mNumActors, 2);
  EXPECT_EQ(scene->IsSkippable(), 1);
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  const V_t before = hero->mPos;

  // Running: the hero's actor plays, the agent's has no performer; the view is the intro's
  // camera, its bars sliding in.
  bool heroPlayed = false, viewed = false;
  float bars = 0.0f;
  int frames = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        ++frames;
        if (m->mPhase == CutSceneInGameMgr::kRunning && m->mNumActors == 2) {
          heroPlayed |= hero->mState == PersonSim::kStateUserAnim && m->maActors[0]->mpPerson == hero;
          EXPECT_EQ(m->maActors[1]->mpPerson, nullptr);
          viewed |= CutSceneInGameMgr::IsPlaying() != 0;
          bars = std::max(bars, m->mLetterbox);
        }
        return !m->mpScene;
      },
      (int)(5 * kFps)))
      << Road();
  EXPECT_TRUE(heroPlayed);
  EXPECT_TRUE(viewed);
  EXPECT_GT(bars, 0.5f);
  // About a second of camera; ended by itself, so it counts as finished.
  EXPECT_GE(frames, (int)(0.9f * kFps));
  EXPECT_EQ(scene->mFinished, 1);
  EXPECT_EQ(scene->mHold, 0);
  EXPECT_FALSE(PlayerMgr::IsDead());
  EXPECT_NE(PlayerMgr::GetPlayer(0)->mMode, kPlayerModeNoControl);
  EXPECT_NEAR(hero->mPos.x, before.x, 1e-3f);
  EXPECT_NEAR(hero->mPos.z, before.z, 1e-3f);

  // The rail along the start strip: the point beside the hero, then half-way.
  ComponentContainer* railObject = Find("intro_rail");
  ASSERT_NE(railObject, nullptr);
  auto* rail = static_cast<RailCameraComponent*>(railObject->GetComponentByType(RailCameraComponent::kType));
  ASSERT_NE(rail, nullptr);
  ASSERT_NE(rail->mpTrack, nullptr);
  V_t onRail = {};
  rail->GetClosestPosition(&onRail, &hero->mPos);
  EXPECT_NEAR(onRail.x, 10.5f, 1e-3f);
  EXPECT_NEAR(onRail.y, 2.5f, 1e-3f);
  EXPECT_NEAR(onRail.z, hero->mPos.z, 0.05f);
  EXPECT_NEAR(rail->GetClosestTime(&hero->mPos), (hero->mPos.z - 9.0f) / 6.0f, 0.01f);
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
  // It played while the loading screen faded out, before the run.
  EXPECT_TRUE(g.mState == UTGame::kPreRun || g.mState == UTGame::kRun) << Road();
}

}  // namespace
