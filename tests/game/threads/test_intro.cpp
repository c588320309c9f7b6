// The test mission's intro in the running game, headless over the test disc (the mission
// session's road into a new game): the mission script makes the intro's camera, rail and
// scene, the scene starts as it is made (the loading screen is fading out), the hero plays
// its animation in cut-scene mode seen through the intro's camera between letterbox bars, the
// mission's agent walks from one placement to the other, the player's rail camera rides the
// intro's rail meanwhile, and the scene ends when its camera has played, handing the hero back
// where it stood before the session's stick moves it, and the fixed camera takes over. The
// camera rail answers along its track.
#include <gtest/gtest.h>

#include <cmath>

#include "components/presentation/cutscenecomponents.h"
#include "components/presentation/railcameracomponent.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "player/player.h"
#include "player/camerarail.h"
#include "player/playermgr.h"
#include "tests/game/threads/bootfixture.h"

namespace {

class Intro : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    ASSERT_TRUE(PadHost_StartReplay(Z_SESSION_FILE)) << mCapture->Text();
    CheckHeroInView("mission");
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

  // Running: the hero's actor plays, and the agent's plays the mission's agent (made at its
  // marker as the mission started) from its start placement; the view is the intro's camera,
  // its bars sliding in; the player's camera is the rail camera, its eye on the rail beside
  // the hero.
  bool heroPlayed = false, agentPlayed = false, viewed = false, ridden = false;
  float bars = 0.0f;
  int frames = 0;
  PersonSim* walker = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        ++frames;
        if (m->mPhase == CutSceneInGameMgr::kRunning && m->mNumActors == 2) {
          heroPlayed |= hero->mState == PersonSim::kStateUserAnim && m->maActors[0]->mpPerson == hero;
          AiNpc* agent = AiSpatialMgr::FindAi((int)Str_Crc32("testgrid_agent"));
          PersonSim* p = m->maActors[1]->mpPerson;
          if (agent && p == agent->mVars.mpPerson && p->mState == PersonSim::kStateUserAnim) {
            agentPlayed = true;
            walker = p;
          }
          viewed |= CutSceneInGameMgr::IsPlaying() != 0;
          bars = std::max(bars, m->mLetterbox);
          const CameraRail* rail = PlayerMgr::GetRailCamera();
          ridden |= rail && PlayerMgr::GetBaseCamera() == rail && std::fabs(rail->mEyeTarget.x - 10.5f) < 1e-3f &&
                    std::fabs(rail->mEyeTarget.y - 2.5f) < 1e-3f && std::fabs(rail->mEyeTarget.z - hero->mPos.z) < 0.05f;
        }
        return !m->mpScene;
      },
      (int)(5 * kFps)))
      << Road();
  EXPECT_TRUE(heroPlayed);
  EXPECT_TRUE(agentPlayed);
  EXPECT_TRUE(ridden);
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
  // The agent stands at its end placement; the fixed camera follows the hero from here on.
  ASSERT_NE(walker, nullptr);
  EXPECT_NEAR(walker->mPos.x, 13.0f, 1e-3f);
  EXPECT_NEAR(walker->mPos.z, 13.5f, 1e-3f);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), (BaseCamera*)PlayerMgr::GetFixedCamera());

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
