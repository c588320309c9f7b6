/*
 * Runs one cut scene at a time and answers the game's questions about it. Start locks the scene's
 * objects and enters kStarting; Update moves on to kRunning once the actors are ready and to
 * kWaiting while the scene holds itself; Stop returns to kIdle, through kFadingOut when the scene
 * fades at its end. GetCamera picks the view and blends it with the player's, and Render queues
 * the letterbox bars and texts. The static methods work on mpMgr, so Create comes first; it also
 * sets the function pointers by which other systems reach the manager.
 */
#include "game/cutsceneingame.h"

#include <new>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "anim/character.h"
#include "anim/skelanimcache.h"
#include "components/gameplay/stationaryguncomponent.h"
#include "components/presentation/cutscenecomponents.h"
#include "core/crc32.h"
#include "core/input.h"
#include "core/qornsys_wii.h"
#include "game/timescale.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "player/playermgr.h"
#include "player/seekerfume.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/halomgr.h"
#include "render/rendermgr.h"
#include "resources/db.h"
#include "script/vm.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;
NomvexClassTable CutScene_pClassTable;

namespace {

// The halo trails start afresh and record again (a camera that became the view stopped them).
void RestartHaloTrails() {
  HaloMgr::ResetHaloTrailHistory();
  HaloMgr::SetTrailEnabled(1);
}

constexpr u32 kAllGroups = 0xFFFFFFFFu;

void FillClass(VM::VMObject* table) {
  DScriptMgr::AddClassFunction(table, "isplaying", "cutscene_isplaying", -1, &CutSceneInGameMgr::DIsPlaying, nullptr);
}

Corvanth::Sound::SoundMgr* Sounds() { return Corvanth::Sound::SoundMgrSingleton::Instance(); }

// Whether the overlay's fade has reached black; without an overlay nothing can fade, and
// waiting for it would hold the world for good.
bool FadeIsBlack() {
  const Overlay* o = Overlay::mpOverlay;
  return !o || o->mFadeAlpha >= 1.0f;
}

// The overlay neither runs an iris transition nor is black nor fades.
bool OverlayIsFree() {
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return true;
  if (o->mIris.state == OverlayIris::kOpening || o->mIris.state == OverlayIris::kClosing) return false;
  return o->mFadeAlpha < 1.0f && o->mFadeSpeed == 0.0f;
}

// The callers use 0 with rate 1, towards black, and 1 with rate -1, back to the picture;
// FadeIsBlack waits for the value 1.
void StartFade(float value, float rate) {
  if (Overlay* o = Overlay::mpOverlay) {
    o->mFadeAlpha = value;
    o->mFadeSpeed = rate;
  }
}

void SetCutScenePaused(int on) {
  if (Overlay* o = Overlay::mpOverlay) o->mCutSceneHold = (s8)(on ? 1 : 0);
}

// The HUD, the overlay's drawing and its pause permission, as a scene takes them over or gives
// them back.
void OverlayDuringScene(int scene, int overlayDrawn) {
  Overlay::SetHUD(scene ? 0 : 1);
  if (Overlay* o = Overlay::mpOverlay) {
    o->mVisible = (s8)(scene ? (overlayDrawn ? 1 : 0) : 1);
    o->mPauseEnabled = (s8)(scene ? 0 : 1);
  }
}

float Lerp(float a, float b, float w) { return a + (b - a) * w; }

// From the scene camera (weight 0) to the player's (weight 1); a look-at record.
void Blend(Cam* out, const Cam* scene, const Cam* player, float w) {
  *out = *scene;
  out->kind = kCamLookAt;
  out->look = {Lerp(scene->look.x, player->look.x, w), Lerp(scene->look.y, player->look.y, w),
               Lerp(scene->look.z, player->look.z, w)};
  out->eye = {Lerp(scene->eye.x, player->eye.x, w), Lerp(scene->eye.y, player->eye.y, w),
              Lerp(scene->eye.z, player->eye.z, w)};
  out->nearZ = Lerp(scene->nearZ, player->nearZ, w);
  out->farZ = Lerp(scene->farZ, player->farZ, w);
  out->fovY = Lerp(scene->fovY, player->fovY, w);
  out->aspect = Lerp(scene->aspect, player->aspect, w);
  // Written as a negated test so that NaN is replaced as well as zero and negative values.
  if (!(out->aspect > 0.0f)) out->aspect = 0.0001f;
  if (!(out->fovY > 0.0f)) out->fovY = 0.0001f;
}

// Pulls the eye in front of what lies between it and the look point.
void PullInFront(Cam* cam) {
  float fraction = 1.0f;
  V_t normal;
  hkRigidBody* body = nullptr;
  if (!HavokPhysics::GetWorld()) return;
  const u32 filter = HavokPhysics::GetCollisionFilter(CutSceneInGameMgr::kCameraLayer, 0);
  // The ray runs from the look point to the eye, so fraction is measured from the look point: a
  // hit at 0.4 with the eye 10 units away leaves the eye at 4. No hit leaves the camera alone.
  if (!HavokPhysics::DoRayCast(&cam->look, &cam->eye, filter, &fraction, &normal, &body)) return;
  cam->eye = {Lerp(cam->look.x, cam->eye.x, fraction), Lerp(cam->look.y, cam->eye.y, fraction),
              Lerp(cam->look.z, cam->eye.z, fraction)};
}

bool Pressed(const Input* in, u32 button) { return in && (in->pressed & button); }

// ---- What the scene and its actors ask of the game --------------------------------------------

void HeroDontRender(int on) { PlayerMgr::SetDontRender(on); }

const CutsceneSceneCalls kSceneCalls = {&CutSceneInGameMgr::Start, &CutSceneInGameMgr::Stop, &HeroDontRender};

PersonSim* EnterPlayer(const V_t* pos, float yaw, int place, int index) {
  PlayerMgr::EnterCutsceneMode(pos, yaw, place, index);
  return PlayerMgr::GetPersonSim(index);
}

void ExitPlayer(const V_t* pos, float yaw, int place, int index) { PlayerMgr::ExitCutsceneMode(pos, yaw, place, index); }

PersonSim* EnterAgent(u32 name, const V_t* pos, float yaw, int place) {
  AiNpc* agent = AiSpatialMgr::FindAi((int)name);
  if (!agent) return nullptr;
  agent->EnterCutsceneMode(pos, yaw, place);
  return agent->mVars.mpPerson;
}

void ExitAgent(u32 name, const V_t* pos, float yaw, int place) {
  if (AiNpc* agent = AiSpatialMgr::FindAi((int)name)) agent->ExitCutsceneMode(pos, yaw, place);
}

// Filled by position, so the order must follow the members of ActorPerformerCalls. IsInUse is
// asked before IsDead, so that a person no longer in use is not read through p.
const ActorPerformerCalls kPerformerCalls = {
    &EnterPlayer,
    &ExitPlayer,
    &EnterAgent,
    &ExitAgent,
    [](PersonSim* p) { return PersonSimMgr::IsInUse(p) && !p->IsDead() ? 1 : 0; },
    [](PersonSim* p) { return p->mState == PersonSim::kStateUserAnim ? p->mUserAnimSubState : -1; },
    [](PersonSim* p) { return p->Is(PSF_DONTRENDER) ? 1 : 0; },
    [](PersonSim* p) { return p->mpCharacter ? p->mpCharacter->GetNotesMainAnim() : 0; },
    [](PersonSim* p, u32 line) { p->PlayVO((int)line); },
    [](PersonSim* p) { p->StopVO(); },
    [](PersonSim* p, int on) { p->SetDontRender(on); },
    [](PersonSim* p, u32 anim, u32 followUp, int option) {
      return p->PlayUserAnim((int)anim, 0, (int)followUp, 1, option, 1, 0.0f);
    },
    [](PersonSim* p) { p->CancelUserAnim(); },
    [](PersonSim* p) { return p->GetIdleAnim(); },
    [](u32 anim, void (*cb)(void*, SkelAnim*), void* data) { return SkelAnimCache::GetAnim((int)anim, cb, data); },
    [](u32 anim, void (*cb)(void*, SkelAnim*), void* data) { SkelAnimCache::ReleaseAnim((int)anim, cb, data); },
};

}  // namespace

// ---- Life --------------------------------------------------------------------------------

void CutSceneInGameMgr::Create() {
  if (mpMgr) return;
  mpMgr = new (std::nothrow) CutSceneInGameMgr;
  if (!mpMgr) {
    OSReport("CutSceneInGameMgr::Create - Error, no memory for the cut-scene player\n");
    return;
  }
  // Homing fumes end while a scene disables weapons.
  SeekerFume_pWeaponsDisabled = IsWeaponsDisabled;
  // Stationary guns stop firing while a scene disables weapons.
  StationaryGunComponent_pWeaponsDisabled = IsWeaponsDisabled;
  // The agent pool keeps cut-scene agents frozen and reads the camera's own motion.
  AiSpatialMgr::spCutScenePlaying = IsPlaying;
  // The hero's frame step asks about control, braking and the scene's camera.
  static const PlayerCutSceneCalls kPlayerCalls = {IsPlaying, IsPlayerControl, IsPlayerCarBraking, GetCamera};
  // The table is static because the pointer is still used after Create has returned.
  Player_pCutSceneCalls = &kPlayerCalls;
  // Cut-scene objects start and stop through the manager; their actors reach the performers.
  CutsceneComponent_pSceneCalls = &kSceneCalls;
  ActorComponent_pPerformerCalls = &kPerformerCalls;
  for (Cam* c : {&mpMgr->mBlendCam, &mpMgr->mKeptCam, &mpMgr->mConvertedCam}) {
    Cam_Init(c, 0.0f, 0.0f, 0.0f);
    c->kind = kCamLookAt;
  }
  // Without the script machine the manager works all the same; only the script's global cutscene
  // object is left out.
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = CutScene_pClassTable.Get(FillClass);
  VM::VMObject* obj = cls ? VM::NewTable(cls) : nullptr;
  if (!obj) return;
  VM::VarType value;
  VM::SetObject(&value, obj);
  VM::SetVar(Str_Crc32("cutscene"), &value);
}

void CutSceneInGameMgr::Destroy() {
  if (mpMgr) {
    // The pointers set by Create but not cleared here lead to functions that answer 0 without a
    // manager.
    Player_pCutSceneCalls = nullptr;
    CutsceneComponent_pSceneCalls = nullptr;
    ActorComponent_pPerformerCalls = nullptr;
  }
  delete mpMgr;
  mpMgr = nullptr;
}

// ---- Start and stop ----------------------------------------------------------------------

void CutSceneInGameMgr::Start(CutsceneComponent* scene) {
  CutSceneInGameMgr* m = mpMgr;
  if (!m || !scene) return;
  if (PlayerMgr::IsDead() || PlayerMgr::GetHealth() <= 0.0f) return;
  if (PersonSim* hero = PlayerMgr::GetPersonSim(0)) hero->DoIdle();
  // A larger value wins: 5 stops a running 2, while 2 against 2 leaves the running scene alone.
  if (m->mpScene && scene->Word(CutsceneComponent::kAtPriority) > m->mpScene->Word(CutsceneComponent::kAtPriority)) Stop(0, nullptr);
  // A scene of higher or equal priority plays on, and so does one that has only begun its
  // fade-out: the new scene is dropped.
  if (m->mpScene) return;

  m->mpScene = scene;
  // The scene's object stays alive while it plays.
  if (scene->mpContainer) scene->mpContainer->Lock();
  m->mNumCameras = scene->GetCameras(m->maCameras, kMaxCameras);
  for (int i = 0; i < m->mNumCameras; ++i)
    if (m->maCameras[i] && m->maCameras[i]->mpContainer) m->maCameras[i]->mpContainer->Lock();
  Component* actors[kMaxActors] = {};
  m->mNumActors =
      scene->mpContainer ? scene->mpContainer->GetAllComponentsByType(ActorComponent::kType, actors, kMaxActors) : 0;
  // The actors take no lock of their own: they belong to the scene's container, locked above.
  for (int i = 0; i < m->mNumActors; ++i) {
    m->maActors[i] = static_cast<ActorComponent*>(actors[i]);
    m->maActors[i]->GetReady();
  }
  m->mHold = 0;
  m->mSkip = 0;
  m->mBlendBack = 0;
  m->mPhase = kStarting;
  m->mLetterbox = 0.0f;
  m->mBlendTimer = m->mBlendBackTime = m->mWaitTimer = 0.0f;
  // A null camera tells GetCamera that the scene has not been seen yet, and Stop that there is
  // nothing to blend back from.
  m->mpCamera = nullptr;
  m->mActiveCamera = 0;
  // Fades to black first; UpdateStarting waits for that and then turns the fade round.
  if (scene->Word(CutsceneComponent::kAtFadeIn)) StartFade(0.0f, 1.0f);
  OverlayDuringScene(1, scene->Word(CutsceneComponent::kAtOverlayDrawn));
}

// restoreCursors belongs only to a pause in which UpdatePause saved the cursors; otherwise stale
// values would be put back. mSoundsPaused keeps a second call from resuming sounds the manager did
// not pause.
void CutSceneInGameMgr::Unpause(int restoreCursors) {
  Overlay::EnableDarkenFrame(0, kDarkening);
  if (restoreCursors)
    for (int i = 0; i < 2; ++i) Overlay::SetCursorEnable(i, maSavedCursors[i]);
  if (mSoundsPaused) {
    mSoundsPaused = 0;
    if (Corvanth::Sound::SoundMgr* s = Sounds()) s->ResumeAllSounds();
  }
}

// A scene with kAtFadeAtEnd passes through here twice: the first call starts the fade and returns,
// and Update calls again at black, when the phase lets it through to the clean-up. With force both
// the fade and the finished message are left out. A scene given that is not the current one is
// ignored; null means whichever plays.
void CutSceneInGameMgr::Stop(int force, CutsceneComponent* scene) {
  CutSceneInGameMgr* m = mpMgr;
  if (!m || !m->mpScene || (scene && scene != m->mpScene)) return;
  CutsceneComponent* s = m->mpScene;
  SetCutScenePaused(0);
  if (!force && s->Word(CutsceneComponent::kAtFadeAtEnd) && m->mPhase != kFadingOut) {
    StartFade(0.0f, 1.0f);
    m->mPhase = kFadingOut;
    OverlayDuringScene(0, 1);
    return;
  }
  if (m->mHold) {
    // A scene ended while the player paused it also gives back the cursors and its pause of
    // all sounds.
    m->Unpause(m->mSoundsPaused);
    if (Corvanth::Sound::SoundMgr* snd = Sounds()) {
      snd->ResumeGroup(kAllGroups);
      snd->ResumeAllStreams();
    }
  }
  if (s->Word(CutsceneComponent::kAtBlendBack) && m->mpCamera) {
    m->mBlendBack = 1;
    m->mBlendTimer = 0.0f;
    m->mBlendBackTime = s->Float(CutsceneComponent::kAtBlendBackTime);
    // A copy is needed because mpCamera points at mConvertedCam or mBlendCam, which GetCamera
    // overwrites during the blend back.
    Cam_Copy(&m->mKeptCam, m->mpCamera);
  }
  // With the slide set the bars stay for now, and UpdateRunning moves them out over the following
  // frames.
  if (!s->Word(CutsceneComponent::kAtLetterboxSlide)) m->mLetterbox = 0.0f;
  // All cameras are stopped before the first Release, because a Release may give up the last hold
  // on a camera's object.
  for (int i = 0; i < m->mNumCameras; ++i)
    if (m->maCameras[i]) m->maCameras[i]->AnimStop();
  for (int i = 0; i < m->mNumCameras; ++i)
    if (m->maCameras[i] && m->maCameras[i]->mpContainer) m->maCameras[i]->mpContainer->Release();
  for (int i = 0; i < m->mNumActors; ++i) m->maActors[i]->Stop();
  m->mHold = 0;
  m->mSkip = 0;
  m->mpCamera = nullptr;
  m->mNumCameras = m->mNumActors = 0;
  m->mPhase = kIdle;
  if (!force && s->Word(CutsceneComponent::kAtFadeAtEnd)) StartFade(1.0f, -1.0f);
  // Without a blend back the view jumps to the player's camera, which counts as a cut; the halo
  // trails restart in the next UpdateRunning.
  if (!m->mBlendBack) {
    m->mResetHalos = 1;
    ++m->mCuts;
  }
  // Cleared before the finished message, so code that asks while it is handled finds no scene.
  m->mpScene = nullptr;
  if (!force) s->SendFinishedMessage();
  OverlayDuringScene(0, 1);
  // Comes last, as s may be gone after this.
  if (s->mpContainer) s->mpContainer->Release();
}

// ---- The frame -------------------------------------------------------------------------------

void CutSceneInGameMgr::Update(Input* active, Input* player2, float dt) {
  CutSceneInGameMgr* m = mpMgr;
  if (!m) return;
  // While the time scale is 0 the unscaled step is used, so the wait timer and the letterbox bars
  // still advance.
  if (TimeScale::mvMultiplier == 0.0f) dt = TimeScale::mvUnscaledDelta;
  switch (m->mPhase) {
    case kStarting:
      m->UpdateStarting(dt);
      break;
    case kRunning:
    // kIdle runs the same step because bars may still slide out and a blend back may still run
    // after the scene has gone.
    case kIdle:
      m->UpdateRunning(active, player2, dt);
      break;
    case kWaiting:
      m->mWaitTimer += dt;
      if (!m->mpScene || !m->mpScene->mHold) {
        m->mHold = 0;
        m->mPhase = kRunning;
      }
      break;
    case kFadingOut:
      m->mHold = 1;
      if (FadeIsBlack()) Stop(0, m->mpScene);
      break;
    default:
      break;
  }
}

void CutSceneInGameMgr::UpdateStarting(float dt) {
  mHold = 1;
  mWaitTimer += dt;
  CutsceneComponent* s = mpScene;
  if (!s) return;
  // With a fade in, the scene begins only under a black screen, so the change of view is not seen.
  bool ready = !s->Word(CutsceneComponent::kAtFadeIn) || FadeIsBlack();
  // The loop has no early exit: every actor's streaming is checked each frame, even after one was
  // found unready.
  for (int i = 0; i < mNumActors; ++i) {
    ActorComponent* a = maActors[i];
    a->CheckRomInstanceStreaming();
    if (a->mState != ActorComponent::kStateReady || !a->PlacementsReady())
      ready = false;
  }
  if (!ready || s->mHold) return;
  for (int i = 0; i < mNumActors; ++i) maActors[i]->Start();
  for (int i = 0; i < mNumCameras; ++i)
    if (maCameras[i] && maCameras[i]->mpContainer) maCameras[i]->mpContainer->SendMsg((int)s->Word(CutsceneComponent::kAtCameraStartMsg), 0);
  if (!s->Word(CutsceneComponent::kAtBlendIn)) mResetHalos = 1;
  mPhase = kRunning;
  if (s->Word(CutsceneComponent::kAtFadeIn) && Overlay::mpOverlay) Overlay::mpOverlay->mFadeSpeed = -1.0f;
  mHold = 0;
}

// Needs mpScene, which UpdateRunning has checked. PLUS toggles the hold; when the scene is not
// pausable or the overlay becomes busy, a hold still in force is lifted, with the cursors left as
// they are.
void CutSceneInGameMgr::UpdatePause(Input* active, Input* player2) {
  CutsceneComponent* s = mpScene;
  if (s->Word(CutsceneComponent::kAtPausable) && OverlayIsFree()) {
    const bool plus = Pressed(active, kInputPlus) || (PlayerMgr::GetPlayer(1) && Pressed(player2, kInputPlus));
    if (!plus) return;
    mHold = mHold ? 0 : 1;
    SetCutScenePaused((int)mHold);
    if (mHold) {
      for (int i = 0; i < 2; ++i) {
        maSavedCursors[i] = (u8)Overlay::GetCursorEnable(i);
        Overlay::SetCursorEnable(i, 0);
      }
      System_StopRumbling();
      if (Corvanth::Sound::SoundMgr* snd = Sounds()) {
        snd->PauseAllSounds();
        mSoundsPaused = 1;
      }
      Overlay::EnableDarkenFrame(1, kDarkening);
    } else {
      Unpause(1);
    }
  } else if (mHold) {
    mHold = 0;
    SetCutScenePaused(0);
    Unpause(0);
  }
}

void CutSceneInGameMgr::UpdateRunning(Input* active, Input* player2, float dt) {
  mWaitTimer = 0.0f;
  if (mpScene && mpScene->mHold) {
    mHold = 1;
    mPhase = kWaiting;
    return;
  }
  if (mResetHalos) {
    mResetHalos = 0;
    RestartHaloTrails();
  }
  if (!mpScene || !mpScene->Word(CutsceneComponent::kAtLetterbox))
    mLetterbox -= kLetterboxRate * dt;
  else if (mpScene->Word(CutsceneComponent::kAtLetterboxSlide))
    mLetterbox += kLetterboxRate * dt;
  else
    mLetterbox = 1.0f;
  mLetterbox = mLetterbox < 0.0f ? 0.0f : mLetterbox > 1.0f ? 1.0f : mLetterbox;
  // Acts on a skip noted in an earlier update. Stop may clear mpScene, which is why it is read
  // afresh below.
  if (mSkip) Stop(0, nullptr);
  if (CutsceneComponent* s = mpScene) {
    if (s->IsSkippable() && (Pressed(active, kInputZ) || Pressed(player2, kInputZ))) mSkip = 1;
    UpdatePause(active, player2);
    // The scene ends when no camera is still moving; a scene without cameras ends on its first
    // running update.
    if (s->Word(CutsceneComponent::kAtEndWithCameras)) {
      bool done = true;
      for (int i = 0; i < mNumCameras && done; ++i)
        if (maCameras[i] && !maCameras[i]->AnimIsDone()) done = false;
      if (done) Stop(0, nullptr);
    }
  }
  if (mHold) {
    if (Corvanth::Sound::SoundMgr* snd = Sounds()) snd->PauseGroup(kAllGroups);
  } else {
    // The blend timer stands still during a hold, so a pause does not eat into a blend.
    mBlendTimer += dt;
  }
  if (mBlendBack && mBlendTimer >= mBlendBackTime) {
    mBlendBack = 0;
    // A camera's cut may have stopped the trails; they start afresh from the player's camera.
    if (!HaloMgr::IsTrailEnabled()) RestartHaloTrails();
  }
}

// ---- The camera and the questions -----------------------------------------------------------

Cam* CutSceneInGameMgr::GetCamera() {
  CutSceneInGameMgr* m = mpMgr;
  if (!m) return nullptr;
  CutsceneComponent* s = m->mpScene;
  // While a scene is starting the answer is null: Start has cleared mBlendBack, so the second test
  // does not let it through either.
  if (!(s && m->mPhase != kStarting) && !m->mBlendBack) return nullptr;
  const Cam* player = PlayerMgr::GetVarnisCamera();
  Cam* result;
  if (s) {
    int index = -1;
    for (int i = 0; i < m->mNumCameras && index < 0; ++i)
      if (m->maCameras[i] && m->maCameras[i]->IsView()) index = i;
    if (index < 0) return m->mpCamera;  // the last one stays in use
    const bool changed = index != m->mActiveCamera;
    if (changed) {
      RestartHaloTrails();
      m->mActiveCamera = index;
    }
    // Works on a copy, so that the pull-in further down does not move the scene's own camera.
    Cam_CopyWithConvert(&m->mConvertedCam, m->maCameras[index]->mpCam);
    result = &m->mConvertedCam;
    const bool blending =
        s->Word(CutsceneComponent::kAtBlendIn) && m->mBlendTimer < s->Float(CutsceneComponent::kAtBlendInTime) && player;
    if (blending) {
      // With a blend-in time of 2 and the timer at 0.5 the player's weight is 1 - 0.25 = 0.75; it
      // falls to 0 as the time runs out.
      Blend(&m->mBlendCam, &m->mConvertedCam, player, 1.0f - m->mBlendTimer / s->Float(CutsceneComponent::kAtBlendInTime));
      result = &m->mBlendCam;
    }
    // Another camera of the scene takes the view, or its first one without a blend in: a cut.
    if (changed || (!m->mpCamera && !blending)) ++m->mCuts;
    if (s->Word(CutsceneComponent::kAtCameraCollision)) PullInFront(result);
  } else {
    // Here the weight runs the other way: the timer at 0.5 of 2 gives the player 0.25, growing to
    // 1.
    Cam_CopyWithConvert(&m->mConvertedCam, &m->mKeptCam);
    result = &m->mConvertedCam;
    if (player) {
      // A blend-back of no length is over at once.
      const float w = m->mBlendBackTime > 0.0f ? m->mBlendTimer / m->mBlendBackTime : 1.0f;
      Blend(&m->mBlendCam, &m->mConvertedCam, player, w < 1.0f ? w : 1.0f);
      result = &m->mBlendCam;
    }
  }
  // Remembered for frames in which no camera is the view and for Stop. Together with mActiveCamera
  // it also keeps a second call in the same frame from counting a cut again.
  m->mpCamera = result;
  return result;
}

int CutSceneInGameMgr::IsPlaying() {
  const CutSceneInGameMgr* m = mpMgr;
  if (!m || !m->mpScene) return 0;
  // Stricter than the script's isplaying, which asks only for a scene: here one of its cameras
  // must be active as well.
  for (int i = 0; i < m->mNumCameras; ++i)
    if (m->maCameras[i] && m->maCameras[i]->mActive) return 1;
  return 0;
}

int CutSceneInGameMgr::IsPlayerControl() { return mpMgr && mpMgr->mpScene ? (mpMgr->mpScene->Word(CutsceneComponent::kAtPlayerControl) ? 1 : 0) : 1; }

int CutSceneInGameMgr::IsWeaponsDisabled() { return mpMgr && mpMgr->mpScene ? (mpMgr->mpScene->Word(CutsceneComponent::kAtWeaponsDisabled) ? 1 : 0) : 0; }

int CutSceneInGameMgr::IsPlayerCarBraking() { return mpMgr && mpMgr->mpScene ? (mpMgr->mpScene->Word(CutsceneComponent::kAtCarBraking) ? 1 : 0) : 0; }

void CutSceneInGameMgr::DIsPlaying(int, int result) { VM::ReturnBool(result, mpMgr && mpMgr->mpScene ? 1 : 0); }

// ---- Drawing ------------------------------------------------------------------------------------

void CutSceneInGameMgr::Render() {
  CutSceneInGameMgr* m = mpMgr;
  // The bars may outlast the scene, so drawing also goes on until they have slid out.
  if (m && (m->mpScene || m->mLetterbox > 0.0f)) RenderObj_AddCB(kRenderBin, 0, &RenderCB, m, nullptr);
}

// A scene without letterbox bars never shows the prompt, though Z still skips it.
bool CutSceneInGameMgr::ShowsSkipPrompt() const { return mLetterbox >= 1.0f && mpScene && mpScene->IsSkippable(); }

u32 CutSceneInGameMgr::HoldTextKey() const {
  if (!mpScene || !mHold) return 0;
  if (mWaitTimer > kWaitTextDelay) return kTextWaiting;
  return mPhase == kRunning ? kTextPaused : 0;
}

void CutSceneInGameMgr::RenderCB(void* mgr) {
  const CutSceneInGameMgr* m = static_cast<const CutSceneInGameMgr*>(mgr);
  // The callback runs after Render has queued it; comparing the address first avoids reading a
  // manager that was deleted in between.
  if (!m || m != mpMgr) return;
  GL_PushOrtho();
  if (m->mLetterbox > 0.0f) {
    // With mLetterbox at 0.5 each bar has half its height; the lower one begins at 480 - h, so
    // both grow in from the screen's edges.
    const float h = kLetterboxHeight * m->mLetterbox;
    glDisable(kGLTexture2D);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    Overlay::RenderPiece(0.0f, 0.0f, 640.0f, h, 0.0f);
    Overlay::RenderPiece(0.0f, 480.0f - h, 640.0f, h, 0.0f);
    if (m->ShowsSkipPrompt())
      if (const char* text = DB_GetString(kTextSkip)) glTextMgr::print(576.0f, 432.0f, 1, 1, 1, 1, 2, "%s", text);
  }
  if (const u32 key = m->HoldTextKey())
    if (const char* text = DB_GetString(key)) glTextMgr::print(320.0f, 240.0f, 0.941f, 0.749f, 0.0f, 1.0f, 0, "%s", text);
  GL_PopOrtho();
}
