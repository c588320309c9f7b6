// The in-game cut-scene player over cut-scene, camera and actor components on containers of
// the test's own, with the overlay's fade, iris and pause fields set by hand: the start with
// its wait for actors and the fade, the frozen world, priorities and the dead hero, the
// letterbox, skipping and fading out at the end, the player's pause, and the cameras with
// their blends and the pull in front of walls.
#include <gtest/gtest.h>

#include <vector>

#include "components/presentation/cutscenecomponents.h"
#include "core/input.h"
#include "game/cutsceneingame.h"
#include "game/timescale.h"
#include "physics/havokphysics.h"
#include "render/halomgr.h"
#include "resources/rominstance.h"
#include "player/playermgr.h"
#include "sound/soundmgr.h"
#include "tests/game/gametestutil.h"
#include "tests/physics/componentholder.h"
#include "tests/support/fixedbody.h"

namespace {

using physicstest::Holder;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kCameras = 25;

// Remembers the messages its object receives.
class MessageProbe : public Component {
 public:
  void Message(int msg) override { messages.push_back(msg); }
  std::vector<int> messages;
};

struct SceneObject {
  static constexpr int kFinishedMsg = 0x5678;
  Holder object;
  CutsceneComponent scene;
  SceneObject() { object.Add(&scene); }
  // How often the scene's finished message reached its object.
  int Finished() const { return object.log.Count(kFinishedMsg); }
};

using CS = CutsceneComponent;

class CutScene : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    TimeScale::mvMultiplier = 1.0f;
    PlayerMgr::Create();
    const V_t start = {0, 0, 0};
    ASSERT_NE(PlayerMgr::CreatePlayer(&start, 0, 0, 0, 0), nullptr);
    CutSceneInGameMgr::Create();
    ASSERT_NE(CutSceneInGameMgr::mpMgr, nullptr);
    for (int i = 0; i < kCameras; ++i) {
      mCameraObjects[i].Add(&mCameras[i]);
      mCameras[i].mpCam = Cam_New(0, 0, 0);
      ASSERT_NE(mCameras[i].mpCam, nullptr);
      *mCameras[i].mpCam = Eye({(float)i, 0, 10});
    }
    mCameraObjects[0].Add(&mProbe);
    UseCameras(2);
    A().scene.SetWord(CS::kAtCameraStartMsg, 0x1234);
    for (SceneObject& o : mScenes) o.scene.SetWord(CS::kAtFinishedMsg, SceneObject::kFinishedMsg);
    mPad.connected = mPad2.connected = 1;
  }
  void TearDown() override {
    UseCameras(0);
    for (CameraComponent& c : mCameras) {
      if (c.mpCam) Cam_Delete(c.mpCam);
      c.mpCam = nullptr;
    }
    CutSceneInGameMgr::Destroy();
    PlayerMgr::Destroy();
    TimeScale::mvMultiplier = 1.0f;
    FlowTest::TearDown();
  }

  static Cam Eye(V_t eye) {
    Cam c;
    Cam_Init(&c, 0, 0, 0);
    c.kind = kCamLookAt;
    c.eye = eye;
    c.look = {eye.x, eye.y, eye.z - 10};
    c.nearZ = 1, c.farZ = 100, c.fovY = 40, c.aspect = 1.5f;
    return c;
  }
  // The first n camera objects become the children of A's object, in order, and the scene
  // takes the cameras of its descendants.
  void UseCameras(int n) {
    for (Holder& h : mCameraObjects)
      if (h.GetParent()) A().object.RemoveChild(&h);
    for (int i = n - 1; i >= 0; --i) A().object.AddChild(&mCameraObjects[i], 0, 0);
    A().scene.SetWord(CS::kAtDescendants, 1);
  }
  SceneObject& A() { return mScenes[0]; }
  SceneObject& B() { return mScenes[1]; }
  static CutSceneInGameMgr* M() { return CutSceneInGameMgr::mpMgr; }
  static Overlay* O() { return Overlay::mpOverlay; }
  void Frame(float dt = kFrame) {
    CutSceneInGameMgr::Update(&mPad, &mPad2, dt);
    mPad.pressed = mPad2.pressed = 0;
  }
  // The scene started and past its start (no fade, no actor).
  void Running(CutsceneComponent& s) {
    CutSceneInGameMgr::Start(&s);
    Frame();
    ASSERT_EQ(M()->mPhase, CutSceneInGameMgr::kRunning);
  }

  SceneObject mScenes[3];
  Holder mCameraObjects[kCameras];
  CameraComponent mCameras[kCameras];
  MessageProbe mProbe;
  Input mPad = {}, mPad2 = {};
};

TEST_F(CutScene, StartWaitsForTheActorsAndTheFadeHoldingTheWorld) {
  CutsceneComponent& s = A().scene;
  s.SetWord(CS::kAtFadeIn, 1);
  s.SetWord(CS::kAtOverlayDrawn, 0);
  ActorComponent actors[2];
  for (ActorComponent& a : actors) {
    A().object.Add(&a);
    a.Init();
  }
  CutSceneInGameMgr::Start(&s);
  EXPECT_EQ(M()->mpScene, &s);
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kStarting);
  EXPECT_EQ(M()->mNumActors, 2);
  // Actors with nothing to load are ready at once; the second is made to wait for an
  // animation.
  EXPECT_EQ(actors[0].mState, ActorComponent::kStateReady);
  EXPECT_EQ(actors[1].mState, ActorComponent::kStateReady);
  actors[1].mState = ActorComponent::kStateGettingReady;
  EXPECT_EQ(mCameraObjects[0].GetLockCount(), 1);
  EXPECT_EQ(mCameraObjects[1].GetLockCount(), 1);
  EXPECT_EQ(mCameraObjects[2].GetLockCount(), 0);
  EXPECT_EQ(O()->mFadeAlpha, 0.0f);
  EXPECT_EQ(O()->mFadeSpeed, 1.0f);
  EXPECT_EQ(O()->mHUDShown, 0);
  EXPECT_EQ(O()->mVisible, 0);
  EXPECT_EQ(O()->mPauseEnabled, 0);

  // An actor that is never ready keeps the scene starting and the world held; the waiting
  // text shows after more than 3 s.
  O()->mFadeAlpha = 1.0f;  // the fade has reached black
  O()->mFadeSpeed = 0.0f;
  for (int i = 0; i < 3; ++i) Frame(1.0f);
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kStarting);
  EXPECT_EQ(M()->mHold, 1u);
  EXPECT_EQ(M()->HoldTextKey(), 0u);
  EXPECT_EQ(CutSceneInGameMgr::GetCamera(), nullptr);
  Frame(0.5f);
  EXPECT_EQ(M()->HoldTextKey(), CutSceneInGameMgr::kTextWaiting);

  // Ready, but its end placement has not arrived; then the scene's hold count holds it.
  actors[1].mState = ActorComponent::kStateReady;
  actors[1].SetWord(ActorComponent::kAtEndPlacement, 0xE5D);
  Frame();
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kStarting);
  const RomInstance endPlacement = {};
  actors[1].mpEndPlacement = &endPlacement;
  s.mHold = 1;
  Frame();
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kStarting);
  s.mHold = 0;
  Frame();
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kRunning);
  EXPECT_EQ(M()->mHold, 0u);
  EXPECT_EQ(O()->mFadeSpeed, -1.0f);  // back from black
  // Started: their performer (an agent named 0) is not there, so they are idle again.
  EXPECT_EQ(actors[0].mState, ActorComponent::kStateIdle);
  EXPECT_EQ(actors[1].mState, ActorComponent::kStateIdle);
  EXPECT_EQ(mProbe.messages, std::vector<int>{0x1234});

  // The scene's hold count later: waiting (held) until it is 0.
  s.mHold = 1;
  Frame();
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kWaiting);
  EXPECT_EQ(M()->mHold, 1u);
  s.mHold = 0;
  Frame();
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kRunning);
  EXPECT_EQ(M()->mHold, 0u);

  // With the world frozen the scene still advances, on the unscaled frame time.
  TimeScale::mvMultiplier = 0.0f;
  TimeScale::mvUnscaledDelta = 0.25f;
  const float before = M()->mBlendTimer;
  Frame(0.0f);
  EXPECT_FLOAT_EQ(M()->mBlendTimer, before + 0.25f);
  EXPECT_EQ(M()->mWaitTimer, 0.0f);

  // A forced stop: no finished message, everything given back.
  CutSceneInGameMgr::Stop(1, nullptr);
  EXPECT_EQ(M()->mpScene, nullptr);
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kIdle);
  EXPECT_EQ(A().Finished(), 0);
  EXPECT_EQ(mCameraObjects[0].GetLockCount(), 0);
  EXPECT_EQ(A().object.GetLockCount(), 0);
  EXPECT_EQ(O()->mHUDShown, 1);
  EXPECT_EQ(O()->mVisible, 1);
  EXPECT_EQ(O()->mPauseEnabled, 1);
}

TEST_F(CutScene, PrioritiesFadesAtTheEndAndTheDeadHero) {
  // A dead hero's scene is ignored.
  PlayerMgr::GetPlayer(0)->mMode = kPlayerModeNoControl;
  CutSceneInGameMgr::Start(&A().scene);
  EXPECT_EQ(M()->mpScene, nullptr);
  PlayerMgr::GetPlayer(0)->mMode = kPlayerModeNormal;

  A().scene.SetWord(CS::kAtPriority, 1);
  B().scene.SetWord(CS::kAtPriority, 2);
  mScenes[2].scene.SetWord(CS::kAtPriority, 2);
  Running(A().scene);
  CutSceneInGameMgr::Start(&B().scene);  // higher: A ends normally, B starts
  EXPECT_EQ(A().Finished(), 1);
  EXPECT_EQ(M()->mpScene, &B().scene);
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kStarting);
  CutSceneInGameMgr::Start(&mScenes[2].scene);  // equal: dropped
  EXPECT_EQ(M()->mpScene, &B().scene);
  CutSceneInGameMgr::Stop(0, &A().scene);  // not the running one: nothing
  EXPECT_EQ(M()->mpScene, &B().scene);
  CutSceneInGameMgr::Stop(1, nullptr);

  // A running scene that fades at its end only begins its fade; the new one is dropped.
  A().scene.SetWord(CS::kAtFadeAtEnd, 1);
  Running(A().scene);
  CutSceneInGameMgr::Start(&B().scene);
  EXPECT_EQ(M()->mpScene, &A().scene);
  EXPECT_EQ(M()->mPhase, CutSceneInGameMgr::kFadingOut);
  EXPECT_EQ(O()->mFadeAlpha, 0.0f);
  EXPECT_EQ(O()->mFadeSpeed, 1.0f);
  EXPECT_EQ(O()->mHUDShown, 1);
  EXPECT_EQ(O()->mPauseEnabled, 1);
  EXPECT_EQ(A().Finished(), 1);  // still the first one's
  Frame();
  EXPECT_EQ(M()->mHold, 1u);  // the world waits for the fade
  EXPECT_EQ(M()->mpScene, &A().scene);
  O()->mFadeAlpha = 1.0f;
  Frame();
  EXPECT_EQ(M()->mpScene, nullptr);
  EXPECT_EQ(A().Finished(), 2);
  EXPECT_EQ(O()->mFadeSpeed, -1.0f);
  EXPECT_EQ(M()->mHold, 0u);
}

TEST_F(CutScene, LetterboxSkipAndTheEndOfTheCameras) {
  CutsceneComponent& s = A().scene;
  const struct {
    const char* what;
    int letterbox, slide, frames;
    float during, afterStop;  // amounts after the frames, and right after the stop
  } cases[] = {
      {"sliding: full after 2/3 s", 1, 1, 41, 1.0f, 1.0f},
      {"sliding: three quarters after 1/2 s", 1, 1, 31, 0.75f, 0.75f},
      {"not sliding: full at once, gone at the stop", 1, 0, 2, 1.0f, 0.0f},
      {"no letterbox", 0, 0, 10, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s.SetWord(CS::kAtLetterbox, (u32)(c.letterbox));
    s.SetWord(CS::kAtLetterboxSlide, (u32)(c.slide));
    Running(s);  // one frame of the start, then running frames
    for (int i = 1; i < c.frames; ++i) Frame();
    EXPECT_NEAR(M()->mLetterbox, c.during, 1e-4f);
    CutSceneInGameMgr::Stop(1, nullptr);
    EXPECT_NEAR(M()->mLetterbox, c.afterStop, 1e-4f);
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_EQ(M()->mLetterbox, 0.0f);
  }

  // Z on a skippable scene: the request this frame, the stop the next.
  for (int i = 0; i < 2; ++i) mCameras[i].AnimPlay(0.0f);
  s.SetWord(CS::kAtLetterbox, 1);
  s.SetWord(CS::kAtLetterboxSlide, 0);
  Running(s);
  mPad.pressed = kInputZ;
  Frame();
  EXPECT_FALSE(M()->ShowsSkipPrompt());  // not skippable: no prompt and no request
  EXPECT_EQ(M()->mSkip, 0);
  s.SetWord(CS::kAtAlwaysSkippable, 1);
  EXPECT_TRUE(M()->ShowsSkipPrompt());
  mPad2.pressed = kInputZ;  // player 2's Z counts too
  Frame();
  EXPECT_EQ(M()->mSkip, 1);
  EXPECT_EQ(M()->mpScene, &s);
  Frame();
  EXPECT_EQ(M()->mpScene, nullptr);
  EXPECT_EQ(A().Finished(), 1);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(mCameras[i].mTime.flags & kTimeCtrlStopped) << i;

  // A scene that ends by itself once every camera's animation is done.
  s.SetWord(CS::kAtEndWithCameras, 1);
  for (int i = 0; i < 2; ++i) mCameras[i].mTime.flags &= ~kTimeCtrlFinished;
  Running(s);
  mCameras[0].mTime.flags |= kTimeCtrlFinished;
  Frame();
  EXPECT_EQ(M()->mpScene, &s);
  mCameras[1].mTime.flags |= kTimeCtrlFinished;
  Frame();
  EXPECT_EQ(M()->mpScene, nullptr);
  EXPECT_EQ(A().Finished(), 2);
}

TEST_F(CutScene, PlusPausesAndRestoresEverything) {
  Corvanth::Sound::SoundMgr* sound = Corvanth::Sound::SoundMgrSingleton::Instance();
  const u32 pauses = sound->PauseCount();
  CutsceneComponent& s = A().scene;
  s.SetWord(CS::kAtPausable, 1);
  Running(s);
  Overlay::SetCursorEnable(0, 1);
  Overlay::SetCursorEnable(1, 1);
  mPad.pressed = kInputPlus;
  Frame();
  EXPECT_EQ(M()->mHold, 1u);
  EXPECT_EQ(O()->mCutSceneHold, 1);
  EXPECT_EQ(O()->mDarkenFrame, 1);
  EXPECT_EQ(O()->mDarkenStrength, 0.5f);
  EXPECT_EQ(Overlay::GetCursorEnable(0), 0);
  EXPECT_EQ(Overlay::GetCursorEnable(1), 0);
  EXPECT_EQ(sound->PauseCount(), pauses + 1);
  EXPECT_EQ(M()->HoldTextKey(), CutSceneInGameMgr::kTextPaused);
  const float timer = M()->mBlendTimer;
  Frame();
  EXPECT_EQ(M()->mHold, 1u);
  EXPECT_EQ(M()->mBlendTimer, timer);  // held: no blend time
  mPad2.pressed = kInputPlus;          // no second player: ignored
  Frame();
  EXPECT_EQ(M()->mHold, 1u);
  mPad.pressed = kInputPlus;
  Frame();
  EXPECT_EQ(M()->mHold, 0u);
  EXPECT_EQ(O()->mCutSceneHold, 0);
  EXPECT_EQ(O()->mDarkenFrame, 0);
  EXPECT_EQ(Overlay::GetCursorEnable(0), 1);
  EXPECT_EQ(Overlay::GetCursorEnable(1), 1);
  EXPECT_EQ(sound->PauseCount(), pauses);

  // A fade under way takes the pause away, leaving the cursors hidden.
  mPad.pressed = kInputPlus;
  Frame();
  O()->mFadeSpeed = 0.5f;
  mPad.pressed = kInputPlus;
  Frame();
  EXPECT_EQ(M()->mHold, 0u);
  EXPECT_EQ(O()->mCutSceneHold, 0);
  EXPECT_EQ(O()->mDarkenFrame, 0);
  EXPECT_EQ(sound->PauseCount(), pauses);
  EXPECT_EQ(Overlay::GetCursorEnable(0), 0);
  O()->mFadeSpeed = 0.0f;
  Overlay::SetCursorEnable(0, 1);

  // A scene stopped while paused gives back the cursors and its pause of the sounds.
  mPad.pressed = kInputPlus;
  Frame();
  ASSERT_EQ(M()->mHold, 1u);
  CutSceneInGameMgr::Stop(0, nullptr);
  EXPECT_EQ(M()->mpScene, nullptr);
  EXPECT_EQ(O()->mDarkenFrame, 0);
  EXPECT_EQ(Overlay::GetCursorEnable(0), 1);
  EXPECT_EQ(sound->PauseCount(), pauses);

  // An iris transition keeps PLUS from pausing.
  Running(s);
  O()->mIris.state = OverlayIris::kClosing;
  mPad.pressed = kInputPlus;
  Frame();
  EXPECT_EQ(M()->mHold, 0u);
  O()->mIris.state = OverlayIris::kInactive;
}

TEST_F(CutScene, CamerasBlendsAndThePullInFrontOfWalls) {
  CutsceneComponent& s = A().scene;
  UseCameras(kCameras);  // plays with the first 20
  Running(s);
  EXPECT_EQ(M()->mNumCameras, CutSceneInGameMgr::kMaxCameras);
  EXPECT_EQ(mCameraObjects[19].GetLockCount(), 1);
  EXPECT_EQ(mCameraObjects[20].GetLockCount(), 0);
  EXPECT_FALSE(CutSceneInGameMgr::IsPlaying());
  EXPECT_EQ(CutSceneInGameMgr::GetCamera(), nullptr);  // no camera active, none handed out yet
  mCameras[22].mActive = 1;                            // not among the scene's twenty
  EXPECT_EQ(CutSceneInGameMgr::GetCamera(), nullptr);
  // Each camera of the scene that takes the view is one cut of it, and so is the player's
  // camera taking it back without a blend; a blend is none.
  const u32 cuts = CutSceneInGameMgr::Cuts();
  mCameras[3].mActive = 1;
  EXPECT_TRUE(CutSceneInGameMgr::IsPlaying());
  Cam* cam = CutSceneInGameMgr::GetCamera();
  EXPECT_EQ(CutSceneInGameMgr::GetCamera(), cam);
  EXPECT_EQ(CutSceneInGameMgr::Cuts(), cuts + 1);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->kind, (u32)kCamLookAt);
  EXPECT_NEAR(cam->eye.x, 3.0f, 1e-4f);
  EXPECT_EQ(M()->mActiveCamera, 3);
  // A camera that is not live (its cut track is at 0) is passed over; the change of view
  // restarts the halo trails that the camera's cut stopped.
  HaloMgr::Create();
  HaloMgr::SetTrailEnabled(0);
  mCameras[5].mActive = 1;
  mCameras[3].mLive = 0;
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.x, 5.0f, 1e-4f);
  EXPECT_EQ(M()->mActiveCamera, 5);
  EXPECT_EQ(HaloMgr::IsTrailEnabled(), 1);
  mCameras[5].mActive = 0;
  mCameras[3].mLive = 1;
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.x, 3.0f, 1e-4f);
  EXPECT_EQ(CutSceneInGameMgr::Cuts(), cuts + 3);  // to camera 5, back to 3
  mCameras[3].mActive = 0;  // all inactive: the last camera stays
  EXPECT_FALSE(CutSceneInGameMgr::IsPlaying());
  EXPECT_EQ(CutSceneInGameMgr::GetCamera(), cam);
  EXPECT_NEAR(cam->eye.x, 3.0f, 1e-4f);
  CutSceneInGameMgr::Stop(1, nullptr);
  EXPECT_EQ(CutSceneInGameMgr::GetCamera(), nullptr);  // no blend-back asked
  EXPECT_EQ(CutSceneInGameMgr::Cuts(), cuts + 4);
  EXPECT_EQ(mCameraObjects[19].GetLockCount(), 0);

  // Blending in from the player's camera over 1 s, and back to it over 2 s.
  Cam player = Eye({100, 0, 10});
  ASSERT_NE(PlayerMgr::GetVarnisCamera(), nullptr);
  *PlayerMgr::GetVarnisCamera() = player;
  UseCameras(2);
  mCameras[0].mActive = 1;
  s.SetWord(CS::kAtBlendIn, 1);
  s.SetFloat(CS::kAtBlendInTime, 1.0f);
  s.SetWord(CS::kAtBlendBack, 1);
  s.SetFloat(CS::kAtBlendBackTime, 2.0f);
  Running(s);
  const u32 blendCuts = CutSceneInGameMgr::Cuts();
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.x, 100.0f, 1e-3f);  // timer 0: the player's
  Frame(0.5f);
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.x, 50.0f, 1e-3f);
  Frame(0.5f);
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.x, 0.0f, 1e-3f);  // the scene's own
  CutSceneInGameMgr::Stop(0, nullptr);
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.x, 0.0f, 1e-3f);
  Frame(1.0f);
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.x, 50.0f, 1e-3f);
  HaloMgr::SetTrailEnabled(0);  // a camera's cut stopped the trails: they record again after the blend
  Frame(1.0f);
  EXPECT_EQ(CutSceneInGameMgr::GetCamera(), nullptr);  // the blend-back is over
  EXPECT_EQ(CutSceneInGameMgr::Cuts(), blendCuts);
  EXPECT_EQ(HaloMgr::IsTrailEnabled(), 1);
  HaloMgr::Destroy();

  // A wall between the look point and the eye: the eye moves onto it.
  HavokPhysics::Create();
  AddFixedBody(new hkBoxShape(hkVector4{5, 5, 0.5f, 0}, 0.0f), V_t{0, 0, 5});  // faces z 4.5 .. 5.5
  s.SetWord(CS::kAtBlendIn, 0);
  s.SetWord(CS::kAtBlendBack, 0);
  s.SetWord(CS::kAtCameraCollision, 1);
  Running(s);
  cam = CutSceneInGameMgr::GetCamera();
  ASSERT_NE(cam, nullptr);
  EXPECT_NEAR(cam->eye.z, 4.5f, 0.05f);
  s.SetWord(CS::kAtCameraCollision, 0);
  EXPECT_NEAR(CutSceneInGameMgr::GetCamera()->eye.z, 10.0f, 1e-4f);
  CutSceneInGameMgr::Stop(1, nullptr);
  HavokPhysics::Destroy();
}

TEST_F(CutScene, ScriptAsksWhetherASceneRuns) {
  const VM::VarType* table = Global("cutscene");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->type, VM::TYPE_TABLE);
  const VM::VarType method = Field(VM::GetTable(table), "isplaying");
  ASSERT_EQ(method.type, VM::TYPE_FUNCTION);
  // "cutscene:isplaying()": the table is the only argument.
  auto isPlaying = [&] {
    VM::mpStack[0] = *table;
    VM::mpStack[kResultSlot] = Udata(kUntouched);
    DScriptMgr::Call(VM::GetFunction(&method), 1, kResultSlot);
    return VM::mpStack[kResultSlot];
  };
  VM::VarType v = isPlaying();
  EXPECT_EQ(v.type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(v.payload, 0u);
  CutSceneInGameMgr::Start(&A().scene);  // set as running, though no camera is active yet
  v = isPlaying();
  EXPECT_EQ(v.type, VM::TYPE_BOOLEAN);
  EXPECT_NE(v.payload, 0u);
  EXPECT_FALSE(CutSceneInGameMgr::IsPlaying());
  // The player and weapon questions follow the running scene's flags.
  A().scene.SetWord(CS::kAtPlayerControl, 0);
  A().scene.SetWord(CS::kAtWeaponsDisabled, 1);
  A().scene.SetWord(CS::kAtCarBraking, 1);
  EXPECT_EQ(CutSceneInGameMgr::IsPlayerControl(), 0);
  EXPECT_EQ(CutSceneInGameMgr::IsWeaponsDisabled(), 1);
  EXPECT_EQ(CutSceneInGameMgr::IsPlayerCarBraking(), 1);
  CutSceneInGameMgr::Stop(1, nullptr);
  EXPECT_EQ(CutSceneInGameMgr::IsPlayerControl(), 1);
  EXPECT_EQ(CutSceneInGameMgr::IsWeaponsDisabled(), 0);
  EXPECT_EQ(CutSceneInGameMgr::IsPlayerCarBraking(), 0);
}

}  // namespace
