/*
 * Runs the two halves of a cut-scene: the scene, which passes start and stop to a table of calls
 * and gathers its cameras, and the actor, which takes a performer through a list of animations
 * using a second table. An actor is driven in order: GetReady loads, Start takes the performer,
 * Update advances each frame, Stop gives the performer back. Animations are requested one ahead of
 * the one playing. When the next is late, the actor raises mHold on the scene of its own container
 * and lowers it again once the animation arrives.
 */
#include "components/presentation/cutscenecomponents.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"

// Null until it is set; meanwhile start, stop and hero visibility requests are dropped without
// error.
const CutsceneSceneCalls* CutsceneComponent_pSceneCalls = nullptr;
// While this is null, LoadAnim counts a requested animation as arrived and Start puts the actor
// back to idle.
const ActorPerformerCalls* ActorComponent_pPerformerCalls = nullptr;

namespace {

using CS = CutsceneComponent;
using AC = ActorComponent;

// Each row gives a parameter's type and its byte offset in mParams. Word reads through the same
// offset constants, so the table and the readers stay in step only if both keep using them.
ComponentStructDescEntry aCutsceneComponentStructDesc[CS::kNumParams] = {
    {0x8DDAF3EE, kParamInt, CS::kAtStartAtReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, CS::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, CS::kAtStopMsg, 0, nullptr, 0},
    {0x18069735, kParamInt, CS::kAtFinishedMsg, 0, nullptr, 0},
    {0xF95780B4, kParamInt, CS::kAtCameraStartMsg, 0, nullptr, 0},
    {0x871641F9, kParamList, CS::kAtCameraObjects, 0, nullptr, 4},
    {0x3356F7D1, kParamInt, CS::kAtDescendants, 0, nullptr, 0},
    {0x62A6DC27, kParamInt, CS::kAtPriority, 0, nullptr, 0},
    {0x5F035624, kParamInt, CS::kAtPausable, 0, nullptr, 0},
    {0xC948BE5B, kParamInt, CS::kAtAlwaysSkippable, 0, nullptr, 0},
    {0xB12E777F, kParamInt, CS::kAtSkippableWhenFinished, 0, nullptr, 0},
    {0xB6848194, kParamInt, CS::kAtEndWithCameras, 0, nullptr, 0},
    {0x82515E40, kParamInt, CS::kAtBlendIn, 0, nullptr, 0},
    {0xC1898C6D, kParamFloat, CS::kAtBlendInTime, 0, nullptr, 0},
    {0x02FB66E2, kParamInt, CS::kAtBlendBack, 0, nullptr, 0},
    {0x1802F71B, kParamFloat, CS::kAtBlendBackTime, 0, nullptr, 0},
    {0xEF228BD3, kParamInt, CS::kAtCameraCollision, 0, nullptr, 0},
    {0xAE1A008A, kParamInt, CS::kAtLetterbox, 0, nullptr, 0},
    {0xC12556CB, kParamInt, CS::kAtLetterboxSlide, 0, nullptr, 0},
    {0x108556E2, kParamInt, CS::kAtOverlayDrawn, 0, nullptr, 0},
    {0x41C3B2CF, kParamInt, CS::kAtStored, 0, nullptr, 0},
    {0x4FF91CFD, kParamInt, CS::kAtCarBraking, 0, nullptr, 0},
    {0x6BEE8BFF, kParamInt, CS::kAtWeaponsDisabled, 0, nullptr, 0},
    {0xF10DDC61, kParamInt, CS::kAtPlayerControl, 0, nullptr, 0},
    {0xA6EB8140, kParamInt, CS::kAtHideHero, 0, nullptr, 0},
    {0x61FFB551, kParamInt, CS::kAtFadeIn, 0, nullptr, 0},
    {0x66FA9DAC, kParamInt, CS::kAtFadeAtEnd, 0, nullptr, 0},
};

ComponentStructDescEntry aActorComponentStructDesc[AC::kNumParams] = {
    {0x992FC97A, kParamInt, AC::kAtPerformer, 0, nullptr, 0},
    {0x7DA2D693, kParamInt, AC::kAtStartPlacement, 0, nullptr, 0},
    {0x79688B67, kParamInt, AC::kAtEndPlacement, 0, nullptr, 0},
    {0xABDEE3D4, kParamInt, AC::kAtOption, 0, nullptr, 0},
    {0x8CD71C63, kParamInt, AC::kAtOptionOnMsg, 0, nullptr, 0},
    {0x44C69FE4, kParamInt, AC::kAtOptionOffMsg, 0, nullptr, 0},
    {0x94E60370, kParamList, AC::kAtAnims, 0, nullptr, 4},
    {0x79EB8D38, kParamList, AC::kAtVoices, 0, nullptr, 4},
    {0x343DCABC, kParamList, AC::kAtStored, 0, nullptr, 4},
    {0x730A7100, kParamInt, AC::kAtHidden, 0, nullptr, 0},
};

// These globals pre-register themselves during static initialization; Create later registers the
// component types and their parameter tables.
CutsceneComponentFactory gCutsceneComponentFactory;
ActorComponentFactory gActorComponentFactory;

const CutsceneSceneCalls* Scenes() { return CutsceneComponent_pSceneCalls; }
const ActorPerformerCalls* Performers() { return ActorComponent_pPerformerCalls; }

void SetHeroDontRender(int on) {
  if (const CutsceneSceneCalls* c = Scenes()) c->setHeroDontRender(on);
}

// The items of the list a parameter word addresses, and their number.
const be_u32* ListAt(const u8* params, u32 at, int* count) {
  const ComponentListHeader* list = Component_List(be_load<u32>(params + at), count);
  return list ? list->Items() : nullptr;
}

// 0 or 1 for the two players' keys, else -1 (an agent's name).
int PlayerIndex(u32 key) {
  if (key == AC::kPlayer1 || key == AC::kPlayer1Alt) return 0;
  if (key == AC::kPlayer2) return 1;
  return -1;
}

}  // namespace

// ---- The scene --------------------------------------------------------------------------------

CutsceneComponent::CutsceneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void CutsceneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aCutsceneComponentStructDesc);
}

void CutsceneComponent::Init() {
  Component_CheckSends(this, "CutsceneComponent", mParams);
  // Actors raise and lower mHold, so it has to start from zero.
  mHold = mFinished = 0;
}

void CutsceneComponent::Message(int msg) {
  if (!msg) return;
  const CutsceneSceneCalls* c = Scenes();
  // Start is tested before stop, so if both parameters hold the same id, the message starts the
  // scene. The hero's visibility is set even when no call table is present to start anything,
  // though that request is then dropped too.
  if ((u32)msg == Word(kAtStartMsg)) {
    if (c) c->start(this);
    SetHeroDontRender(Word(kAtHideHero) ? 1 : 0);
  } else if ((u32)msg == Word(kAtStopMsg)) {
    if (c) c->stop(0, this);
    SetHeroDontRender(0);
  }
}

void* CutsceneComponent::PersistenceLoad(void* p) {
  // Only ever raises the flag: a saved zero leaves mFinished as it was.
  if (be_load<u32>(p)) mFinished = 1;
  return static_cast<u8*>(p) + kPersistBytes;
}

void* CutsceneComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mFinished);
  return static_cast<u8*>(p) + kPersistBytes;
}

void CutsceneComponent::PersistenceReset() {
  if (Word(kAtStartAtReset))
    if (const CutsceneSceneCalls* c = Scenes()) c->start(this);
}

// The hero is shown again and the scene marked finished even when no message is set or there is no
// container to send it to.
void CutsceneComponent::SendFinishedMessage() {
  SetHeroDontRender(0);
  if (const u32 msg = Word(kAtFinishedMsg); msg && mpContainer) mpContainer->SendMsg((int)msg, 0);
  mFinished = 1;
}

// The always-skippable parameter wins. With only the other one set, the answer is 0 until
// mFinished is set, by SendFinishedMessage or by a load.
int CutsceneComponent::IsSkippable() const {
  if (Word(kAtAlwaysSkippable)) return 1;
  if (Word(kAtSkippableWhenFinished)) return mFinished ? 1 : 0;
  return 0;
}

// Ignores a null camera and a full array, so callers can pass a lookup's result straight in.
void CutsceneComponent::AddCamera(CameraComponent** out, int max, int* count, CameraComponent* camera) {
  if (camera && *count < max) out[(*count)++] = camera;
}

void CutsceneComponent::GetChildCameras(const ComponentContainer* container, CameraComponent** out, int max,
                                        int* count) {
  // Depth first, each child before its own children. The container passed in is not looked at
  // itself; GetCameras has already taken its camera. The count is shared through the recursion, so
  // a full array ends the walk at every level.
  for (ComponentContainer* child = container ? container->GetFirstChild() : nullptr; child && *count < max;
       child = child->GetNextSibling()) {
    AddCamera(out, max, count, static_cast<CameraComponent*>(child->GetComponentByType(CameraComponent::kType)));
    GetChildCameras(child, out, max, count);
  }
}

// The order of the result matters to a caller that takes the first usable camera: the scene's own
// object, then its descendants if asked for, then the named objects in list order. With max 2, an
// own camera and one descendant camera fill the array and the names are not looked up.
int CutsceneComponent::GetCameras(CameraComponent** out, int max) const {
  int count = 0;
  if (!out || max <= 0 || !mpContainer) return 0;
  AddCamera(out, max, &count, static_cast<CameraComponent*>(mpContainer->GetComponentByType(CameraComponent::kType)));
  if (Word(kAtDescendants)) GetChildCameras(mpContainer, out, max, &count);
  int n = 0;
  const be_u32* names = ListAt(mParams, kAtCameraObjects, &n);
  for (int i = 0; i < n && count < max; ++i)
    if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)(u32)names[i]))
      AddCamera(out, max, &count, static_cast<CameraComponent*>(c->GetComponentByType(CameraComponent::kType)));
  return count;
}

// ---- The actor --------------------------------------------------------------------------------

ActorComponent::ActorComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  mOption = Word(kAtOption) ? 1 : 0;
}

ActorComponent::~ActorComponent() {
  ReleaseHeldAnim();
  Clear();
}

void ActorComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aActorComponentStructDesc);
}

const be_u32* ActorComponent::Anims(int* count) const { return ListAt(mParams, kAtAnims, count); }
const be_u32* ActorComponent::Voices(int* count) const { return ListAt(mParams, kAtVoices, count); }

// Forgets the performer without taking it out of the scene; Stop does that beforehand. The
// placement pointers come from the streams, so they are dropped together with them.
void ActorComponent::Clear() {
  // The placements' streams are held until here, so the records stay while they are used.
  for (RomInstanceStr** s : {&mpStartStream, &mpEndStream}) {
    if (*s) (*s)->Delete(0);
    *s = nullptr;
  }
  mpPerson = nullptr;
  mpStartPlacement = mpEndPlacement = nullptr;
}

// Resets the counters but leaves mRequested alone and does not lower the scene's mHold. A caller
// with an animation outstanding must therefore run ReleaseHeldAnim first, while mAnimIndex still
// names it.
void ActorComponent::Init() {
  Clear();
  mState = kStateIdle;
  mWaiting = 0;
  mAnimIndex = mLoadedCount = mVoiceIndex = 0;
  mHidden = mHiddenBefore = 0;
  mOption = Word(kAtOption) ? 1 : 0;
  mpScene = mpContainer ? static_cast<CutsceneComponent*>(mpContainer->GetComponentByType(CutsceneComponent::kType))
                        : nullptr;
}

void ActorComponent::Message(int msg) {
  if (!msg) return;
  if ((u32)msg == Word(kAtOptionOnMsg))
    mOption = 1;
  else if ((u32)msg == Word(kAtOptionOffMsg))
    mOption = 0;
}

void ActorComponent::ReleaseHeldAnim() {
  // The animation asked of the cache and not yet played: held when it has arrived, else still
  // awaited with this actor's callback, which must not come after the actor is gone.
  if (!mRequested) return;
  mRequested = 0;
  int n = 0;
  const be_u32* anims = Anims(&n);
  if (mAnimIndex < 0 || mAnimIndex >= n) return;
  if (const ActorPerformerCalls* c = Performers()) c->releaseAnim(anims[mAnimIndex], &AnimLoadedCB, this);
}

// The actor reads nothing from the saved data: p comes back unmoved and the actor starts again
// from idle.
void* ActorComponent::PersistenceLoad(void* p) {
  ReleaseHeldAnim();
  Init();
  return p;
}

void ActorComponent::PersistenceReset() {
  ReleaseHeldAnim();
  Init();
}

void ActorComponent::LoadAnim(int index) {
  int n = 0;
  const be_u32* anims = Anims(&n);
  // An index past the end is normal: after the last animation starts, Update asks for one more,
  // which makes no request and leaves mLoadedCount unchanged.
  if (index < 0 || index >= n) return;
  const ActorPerformerCalls* c = Performers();
  mRequested = c && c->getAnim(anims[index], &AnimLoadedCB, this) ? 1 : 0;
  // An animation the cache refuses (it says why) never arrives: it counts as arrived, so the
  // scene does not wait for it for ever; the performer is asked to play it all the same.
  if (!mRequested) AnimLoadedCB(this, nullptr);
}

void ActorComponent::AnimLoadedCB(void* actor, SkelAnim*) {
  ActorComponent* a = static_cast<ActorComponent*>(actor);
  if (!a) return;
  // Only the first animation moves the state; later ones arrive during play and just end a wait
  // and raise the count.
  if (a->mState == kStateGettingReady) a->mState = kStateReady;
  a->StopWaiting();
  ++a->mLoadedCount;
}

void ActorComponent::GetReady() {
  // Set before LoadAnim, because a refused animation runs the callback inside that call, and the
  // callback moves only this state on to ready.
  mState = kStateGettingReady;
  int n = 0;
  Anims(&n);
  // Nothing to load: ready at once (no callback would ever come).
  if (n <= 0)
    mState = kStateReady;
  else
    LoadAnim(0);
  struct Wanted {
    u32 at;
    RomInstanceStr** stream;
    const RomInstance* placement;
  } wanted[] = {{kAtStartPlacement, &mpStartStream, mpStartPlacement}, {kAtEndPlacement, &mpEndStream, mpEndPlacement}};
  // Opens a stream only for a placement that is named and has neither a stream nor a record yet,
  // so a repeated call does not open a second one.
  for (const Wanted& w : wanted)
    if (Word(w.at) && !*w.stream && !w.placement) *w.stream = RomInstanceStr::Create(Word(w.at), 0, 0);
}

// Polled from Update while getting ready or ready, before the performer check there, since no
// performer exists yet at that stage.
void ActorComponent::CheckRomInstanceStreaming() {
  if (!mpStartPlacement && mpStartStream) mpStartPlacement = mpStartStream->RomInstance();
  if (!mpEndPlacement && mpEndStream) mpEndPlacement = mpEndStream->RomInstance();
}

// A placement that is not named counts as ready. This is separate from kStateReady, which covers
// only the first animation.
int ActorComponent::PlacementsReady() const {
  return (!Word(kAtStartPlacement) || mpStartPlacement) && (!Word(kAtEndPlacement) || mpEndPlacement);
}

bool ActorComponent::Placement(const RomInstance* ri, V_t* pos, float* yaw) {
  *pos = {0, 0, 0};
  *yaw = 0.0f;
  if (!ri) return false;
  *pos = {ri->pos[0], ri->pos[1], ri->pos[2]};
  const Q_t q = {ri->rot[0], ri->rot[1], ri->rot[2], ri->rot[3]};
  const V_t forward = {0, 0, 1};
  V_t row;
  Q_RotateV(&q, &forward, &row);
  *yaw = std::atan2(row.z, row.x);
  return true;
}

void ActorComponent::Start() {
  V_t pos;
  float yaw;
  // Without a placement the position and yaw are zero and place is 0, which tells the call that
  // they carry no placement.
  const int place = Placement(mpStartPlacement, &pos, &yaw) ? 1 : 0;
  const u32 key = Word(kAtPerformer);
  const int player = PlayerIndex(key);
  const ActorPerformerCalls* c = Performers();
  mpPerson = nullptr;
  if (c) mpPerson = player >= 0 ? c->enterPlayer(&pos, yaw, place, player) : c->enterAgent(key, &pos, yaw, place);
  // A performer that is not there (an agent of that name is missing) leaves the actor idle.
  if (!mpPerson) {
    ReleaseHeldAnim();
    Init();
    return;
  }
  mHidden = Word(kAtHidden) ? 1 : 0;
  // Read before the actor's own setting is applied, so that Stop can restore what the performer
  // had.
  mHiddenBefore = c->isDontRender(mpPerson) ? 1 : 0;
  c->setDontRender(mpPerson, mHidden);
  mState = kStatePlaying;
}

// A missing performer or call table counts as done, so a caller waiting on this is not held up by
// an actor that never started.
int ActorComponent::IsDone() const {
  const ActorPerformerCalls* c = Performers();
  return !mpPerson || !c || c->userAnimPhase(mpPerson) < 0;
}

void ActorComponent::PlayAnim(int index) {
  int n = 0;
  const be_u32* anims = Anims(&n);
  const ActorPerformerCalls* c = Performers();
  if (!c || !mpPerson || index < 0 || index >= n) return;
  // Only the last animation is given the performer's idle to follow it; earlier ones pass 0
  // because the next list entry comes after them.
  const u32 followUp = index == n - 1 ? c->idleAnim(mpPerson) : 0;
  c->playUserAnim(mpPerson, anims[index], followUp, mOption);
  // Released only after the play request, so the cache's hold lasts until the performer has been
  // asked. A refused animation has no request to release.
  if (mRequested) c->releaseAnim(anims[index], &AnimLoadedCB, this);
  mRequested = 0;
}

void ActorComponent::Update(float dt) {
  Component::Update(dt);
  if (mState == kStateGettingReady || mState == kStateReady) CheckRomInstanceStreaming();
  const ActorPerformerCalls* c = Performers();
  if (!mpPerson || !c) return;
  // Checked before the other performer calls of this frame, so none of them gets a performer that
  // is gone.
  if (!c->isLive(mpPerson)) {
    // Gone: the actor does nothing more, and holds the scene no longer.
    mpPerson = nullptr;
    StopWaiting();
    return;
  }
  const bool inAnim = c->userAnimPhase(mpPerson) >= 0;
  if (mState == kStatePlaying && inAnim) {
    const int notes = c->notes(mpPerson);
    int voices = 0;
    const be_u32* lines = Voices(&voices);
    // Each voice note plays the next line of the list; once the lines are used up, further notes
    // do nothing.
    if ((notes & kNoteVoice) && mVoiceIndex < voices) c->playVO(mpPerson, lines[mVoiceIndex++]);
    if (notes & kNoteHide) {
      // Each hide note flips the state, so a second one shows the performer again.
      mHidden = mHidden ? 0 : 1;
      c->setDontRender(mpPerson, mHidden);
    }
  } else if (mState == kStatePlaying && !mWaiting) {
    int n = 0;
    Anims(&n);
    if (mAnimIndex >= n) {
      mState = kStateIdle;
    } else if (mAnimIndex != mLoadedCount) {
      PlayAnim(mAnimIndex);
      ++mAnimIndex;
      LoadAnim(mAnimIndex);
    } else {
      // Raised once per wait: mWaiting keeps later updates out of this branch until the callback
      // calls StopWaiting.
      if (mpScene) ++mpScene->mHold;
      mWaiting = 1;
    }
  } else if (mState == kStateStopping) {
    Stop();
  }
}

// May take several frames. While an animation other than the trailing idle runs, it is cancelled
// and the state becomes stopping, and Update calls this again until the performer is free to
// leave.
void ActorComponent::Stop() {
  const ActorPerformerCalls* c = Performers();
  if (!mpPerson || !c) return;
  c->setDontRender(mpPerson, mHiddenBefore);
  const int phase = c->userAnimPhase(mpPerson);
  if (phase >= 0 && phase != kTrailingIdle) {
    c->cancelUserAnim(mpPerson);
    mState = kStateStopping;
    return;
  }
  // The placement is copied out here because the Init at the end deletes the stream it comes from.
  V_t pos;
  float yaw;
  const int place = Placement(mpEndPlacement, &pos, &yaw) ? 1 : 0;
  const u32 key = Word(kAtPerformer);
  const int player = PlayerIndex(key);
  if (player >= 0)
    c->exitPlayer(&pos, yaw, place, player);
  else
    c->exitAgent(key, &pos, yaw, place);
  c->stopVO(mpPerson);
  // Both this and StopWaiting must come before Init, which clears the index and the waiting flag
  // they depend on.
  ReleaseHeldAnim();
  StopWaiting();
  Init();
}

void ActorComponent::StopWaiting() {
  // Lowers the hold only if this actor raised it, so repeated calls do not take away another
  // actor's hold.
  if (mWaiting && mpScene) --mpScene->mHold;
  mWaiting = 0;
}

// ---- Factories --------------------------------------------------------------------------------

CutsceneComponentFactory::CutsceneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void CutsceneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(CutsceneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(CutsceneComponent::kType, (int)CutsceneComponent::kParamBytes,
                                  aCutsceneComponentStructDesc, CutsceneComponent::kNumParams);
}

Component* CutsceneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) CutsceneComponent(name, container, params);
}

ActorComponentFactory::ActorComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ActorComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ActorComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ActorComponent::kType, (int)ActorComponent::kParamBytes, aActorComponentStructDesc,
                                  ActorComponent::kNumParams);
}

Component* ActorComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // The parameter block is copied by the constructor, so the actor does not keep the pointer
  // passed in here.
  return new (std::nothrow) ActorComponent(name, container, params);
}
