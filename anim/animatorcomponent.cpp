/*
 * Plays an animation on its container and writes the resulting matrix as the container's world
 * matrix each update. Init decides where the controller comes from: a rom instance named in the
 * parameters, the container's own rom instance, or neither, in which case the component delegates
 * to the container's first animator. The operations go through Target, so scripts, messages and
 * the animation control may address any of them and reach the one holding the controller.
 * mFinishedSent and mFinishedMsg on that animator tie a started play to the one message Update
 * sends when it finishes.
 */
#include "anim/animatorcomponent.h"

#include <cmath>

#include "anim/animmtx.h"
#include "components/gameplay/animationcontrolcomponent.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"

// The three mode keys share the word at kAtMode, each with its own bit. More than one may be set:
// TurnOn tests play first, then play-to, and treats the rest as a plain jump to a time.
ComponentStructDescEntry aAnimatorComponentStructDesc[AnimatorComponent::kNumParams] = {
    {AnimatorComponent::kKeyOnAtReset, kParamInt, AnimatorComponent::kAtOnAtReset, 0, nullptr, 0},
    {AnimatorComponent::kKeyStartMsg, kParamInt, AnimatorComponent::kAtStartMsg, 0, nullptr, 0},
    {AnimatorComponent::kKeyStopMsg, kParamInt, AnimatorComponent::kAtStopMsg, 0, nullptr, 0},
    {AnimatorComponent::kKeyFinishedMsg, kParamInt, AnimatorComponent::kAtFinishedMsg, 0, nullptr, 0},
    {AnimatorComponent::kKeyModePlay, kParamFlag, AnimatorComponent::kAtMode, AnimatorComponent::kModePlay, nullptr, 0},
    {AnimatorComponent::kKeyModePlayTo, kParamFlag, AnimatorComponent::kAtMode, AnimatorComponent::kModePlayTo, nullptr,
     0},
    {AnimatorComponent::kKeyModeOther, kParamFlag, AnimatorComponent::kAtMode, AnimatorComponent::kModeOther, nullptr,
     0},
    {AnimatorComponent::kKeyJumpFirst, kParamInt, AnimatorComponent::kAtJumpFirst, 0, nullptr, 0},
    {AnimatorComponent::kKeyValue, kParamFloat, AnimatorComponent::kAtValue, 0, nullptr, 0},
    {AnimatorComponent::kKeyStartPos, kParamFloat, AnimatorComponent::kAtStartPos, 0, nullptr, 0},
    {AnimatorComponent::kKeyRomInstance, kParamInt, AnimatorComponent::kAtRomInstance, 0, nullptr, 0},
};

// Its constructor pre-registers it during static initialisation; the type itself is registered
// later, in Create.
AnimatorComponentFactory gAnimatorCompFact;

namespace {

NomvexClassTable gAnimatorClass;

// Delegates lead to a first animator, which has none; the bound only guards the walk.
constexpr int kMaxDelegates = 32;

// Leaves *out untouched when the rom instance yields no animation state, so callers pass a pointer
// that is already null and test it afterwards.
void ControllerFrom(const RomInstance* ri, AnimCtrl2** out) {
  AnimStateRom state;
  if (AnimStateRom_InitRomInstance(ri, &state) <= 0) return;
  const V_t position = {ri->pos[0], ri->pos[1], ri->pos[2]};
  const Q_t rotation = {ri->rot[0], ri->rot[1], ri->rot[2], ri->rot[3]};
  *out = new AnimCtrl2(&state, &position, &rotation);
}

}  // namespace

// mFinishedSent starts at 1 so that Update sends nothing before an operation has armed it by
// clearing it. mBaseMtx stays the identity unless Init finds a rom instance named in the
// parameters.
AnimatorComponent::AnimatorComponent(int name, ComponentContainer* container, const void* params)
    : mpDelegate(nullptr), mpCtrl(nullptr), mFinishedSent(1), mPlaying(0), mFinishedMsg(0), mpRomEntry(nullptr) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Corvanth::Math::Identity(&mBaseMtx);
}

AnimatorComponent::~AnimatorComponent() {
  // The controller goes before the record entry, because its tracks live in that record.
  // mpDelegate is not owned and is left alone.
  delete mpCtrl;
  mpCtrl = nullptr;
  if (mpRomEntry) mpRomEntry->Delete(0);
  mpRomEntry = nullptr;
}

int AnimatorComponent::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || Component::IsNomvexType(typeCrc); }

void AnimatorComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAnimatorComponentStructDesc);
}

// A play count is a whole number of plays, 0 (endless) to kMaxPlays: anything else (not a
// number, negative, a fraction, past the bound) would loop for ever where a count was
// meant, so it is refused and the animation plays once.
void AnimatorComponent::CheckPlayCount() {
  if (!(Param(kAtMode) & kModePlay)) return;
  const float plays = ParamF(kAtValue);
  // 3 passes; 2.5 fails the floor test and -1 the first one. A NaN fails every comparison, so it
  // is refused too.
  if (plays >= 0.0f && plays <= (float)kMaxPlays && plays == std::floor(plays)) return;
  OSReport("AnimatorComponent - %s: play count %g is no count (a whole number, 0 for endless, to %d), it plays once\n",
           Where(), (double)plays, kMaxPlays);
  // Written into the component's own parameters, where TurnOn later reads the corrected count.
  be_store<f32>(mParams + kAtValue, 1.0f);
}

// A note exactly at the end of the interval fires only where the time wraps past it: a play
// that ends there stops before the note's turn comes. Its message, like the animator's
// finished message, must be one that something else in the game hears.
void AnimatorComponent::CheckNotes() {
  // Init calls this once the controller exists and the container is known to be non-null; the
  // report below relies on that container.
  const AnimCtrl2* ctrl = mpCtrl;
  if (!ctrl) return;
  const bool endless = (Param(kAtMode) & kModePlay) && ParamF(kAtValue) == 0.0f;
  for (int t = 0; t < ctrl->mNumTracks; ++t) {
    const AnimTrack* track = ctrl->mapTracks[t];
    if (!track || AnimCtrl2::RoleOf(track->keyType) != AnimCtrl2::kRoleNotes) continue;
    // Keys shorter than a KeyNote are skipped, since reading one would run past the key.
    if (track->keyWords < sizeof(KeyNote) / 4) continue;
    // All messages of the track are entered in the census before the second loop checks the first
    // of them. Keys follow the track header, 4 x keyWords bytes apart, which may be more than
    // sizeof(KeyNote).
    for (u32 k = 0; k < track->numKeys; ++k) {
      const KeyNote* note =
          reinterpret_cast<const KeyNote*>(reinterpret_cast<const u8*>(track + 1) + 4u * track->keyWords * k);
      if (const u32 message = note->messageCrc) NameCensus::Add(message, NameCensus::kNoteKey);
    }
    for (u32 k = 0; k < track->numKeys; ++k) {
      const KeyNote* note =
          reinterpret_cast<const KeyNote*>(reinterpret_cast<const u8*>(track + 1) + 4u * track->keyWords * k);
      Component_CheckMessage(this, "AnimatorComponent", "note message", NameCensus::kNoteKey, note->messageCrc);
      const float at = note->time;
      // Endless play is exempt because it wraps past the end. FirstReport comes last in the
      // condition, so it is consulted for late notes alone; its key is made of the container's
      // name, the note key and the index of the note. Times are in ticks of 1/4800 s: 9600 prints
      // as 2 s.
      if (!endless && ctrl->mTime.length > 0.0f && at >= ctrl->mTime.end &&
          NameCensus::FirstReport((u64)mpContainer->GetName() << 32 ^ (u64)NameCensus::kNoteKey << 8 ^ k))
        OSReport(
            "AnimatorComponent - %s: its note at %g s lies at the end of its animation (%g s to %g s): a play "
            "ends before the note sounds, which it does only where the animation loops\n",
            Where(), (double)(at / 4800.0f), (double)(ctrl->mTime.start / 4800.0f),
            (double)(ctrl->mTime.end / 4800.0f));
    }
  }
}

void AnimatorComponent::Init() {
  Component_CheckSends(this, "AnimatorComponent", mParams);
  ComponentContainer* c = mpContainer;
  if (!c) return;
  CheckPlayCount();
  // A named rom instance comes first: such an animator gets a controller of its own even when it
  // is not the first in the container.
  if (const u32 name = Param(kAtRomInstance)) {
    RomInstanceStr* entry = RomInstanceStr::Create(name, 0, 0);
    const RomInstance* ri = entry ? entry->RomInstance() : nullptr;
    if (!ri) {
      OSReport("AnimatorComponent - container %08x: rom instance %08x is not resident, nothing plays\n", c->GetName(),
               name);
      // Each way out without a controller gives the entry back here, as the destructor releases
      // only what mpRomEntry holds.
      if (entry) entry->Delete(0);
      return;
    }
    ControllerFrom(ri, &mpCtrl);
    if (!mpCtrl) {
      entry->Delete(0);
      return;
    }
    // The tracks live in the record: the reference stays with the controller.
    mpRomEntry = entry;
    mpCtrl->mpOwner = c;
    c->SetFlags(ComponentContainer::kMovable);
    // The placement at Init is the base for the whole animation: Update multiplies the
    // controller's matrix with it, so the motion is relative to where the container stood.
    mBaseMtx = *c->GetWorldMtx();
    CheckNotes();
    return;
  }
  Component* first = c->GetComponentByType(kType);
  // Without a named rom instance only the container's first animator builds a controller. The
  // later ones drive that one, so two controllers do not write the same matrix from the same rom
  // instance.
  if (first != this) {
    mpDelegate = static_cast<AnimatorComponent*>(first);
    return;
  }
  const RomInstance* ri = c->GetRomInstance();
  if (!ri) return;
  ControllerFrom(ri, &mpCtrl);
  if (!mpCtrl) return;
  mpCtrl->mpOwner = c;
  c->SetFlags(ComponentContainer::kMovable);
  CheckNotes();
}

AnimatorComponent* AnimatorComponent::Target() {
  AnimatorComponent* a = this;
  for (int i = 0; i < kMaxDelegates && a->mpDelegate; ++i) a = a->mpDelegate;
  return a;
}

void AnimatorComponent::Update(float dt) {
  Component::Update(dt);
  // A delegating animator stops here; the first animator's own Update advances the shared
  // controller.
  if (!mpCtrl) return;
  mpCtrl->Update(dt);
  ComponentContainer* c = mpContainer;
  if (!c) return;
  Mtx_t world;
  if (mpRomEntry) {
    // With its own rom instance the animator writes only while playing, which leaves a stopped
    // container free to be moved by others. The branches below write on each update, playing or
    // not.
    if (mPlaying) {
      Anim_MtxMul(&world, &mpCtrl->mMtx, &mBaseMtx);
      c->SetWorldMtx(&world);
    }
  } else if (ComponentContainer* parent = c->GetParent()) {
    // The controller's matrix is taken as relative to the parent here, and as the world matrix
    // itself when there is no parent.
    Anim_MtxMul(&world, &mpCtrl->mMtx, parent->GetWorldMtx());
    c->SetWorldMtx(&world);
  } else {
    c->SetWorldMtx(&mpCtrl->mMtx);
  }
  // The final pose has been written above by the time mPlaying drops. Both fields change before
  // the send, since a receiver that turns the animator on again would otherwise have its new
  // values overwritten. With no finished message set, mPlaying stays as it is.
  if (!mFinishedSent && mFinishedMsg && (mpCtrl->mTime.flags & kTimeCtrlFinished)) {
    mPlaying = 0;
    mFinishedSent = 1;
    // Last: the message may end the object.
    c->SendMsg((int)mFinishedMsg, 0);
  }
}

// ---- Operations ---------------------------------------------------------------------------------

float AnimatorComponent::GetStartTime() const { return Param(kAtJumpFirst) ? ParamF(kAtStartPos) : 0.0f; }

void AnimatorComponent::TurnOn() {
  // The jump comes before the mode is started, so a play-to runs from the start position and not
  // from wherever the last play ended.
  if (Param(kAtJumpFirst)) SetTime(GetStartTime());
  const u32 mode = Param(kAtMode);
  const float value = ParamF(kAtValue);
  if (mode & kModePlay)
    Play(value);
  else if (mode & kModePlayTo)
    PlayTo(value);
  else
    SetTime(value);
  // The message goes to the animator that owns the controller, because its Update does the
  // sending. With several delegates the last one turned on decides the message. Play, PlayTo and
  // SetTime called directly leave the earlier message in place.
  if (mpDelegate)
    Target()->mFinishedMsg = Param(kAtFinishedMsg);
  else if (mpCtrl)
    mFinishedMsg = Param(kAtFinishedMsg);
}

void AnimatorComponent::TurnOff() { Stop(); }

void AnimatorComponent::Play(float loops) {
  AnimatorComponent* a = Target();
  if (!a->mpCtrl) return;
  a->mPlaying = 1;
  a->mpCtrl->Play(loops);
  // Arms the finished message again for this play; without this a second play would end silently.
  a->mFinishedSent = 0;
}

void AnimatorComponent::PlayTo(float fraction) {
  AnimatorComponent* a = Target();
  if (!a->mpCtrl) return;
  a->mPlaying = 1;
  a->mpCtrl->PlayTo(fraction);
  a->mFinishedSent = 0;
}

// Does not touch mPlaying, so an idle animator with its own rom instance takes the new time
// without moving its container.
void AnimatorComponent::SetTime(float fraction) {
  AnimatorComponent* a = Target();
  if (!a->mpCtrl) return;
  a->mpCtrl->Set(fraction);
  a->mFinishedSent = 0;
}

void AnimatorComponent::Stop() {
  AnimatorComponent* a = Target();
  if (!a->mpCtrl) return;
  // For an animator with its own rom instance this also ends the writing of the world matrix.
  a->mPlaying = 0;
  a->mpCtrl->Stop();
}

void AnimatorComponent::SetSpeed(float speed) {
  AnimatorComponent* a = Target();
  if (!a->mpCtrl) return;
  a->mpCtrl->mSpeed = speed;
  a->mFinishedSent = 0;
}

float AnimatorComponent::GetTime() {
  const AnimCtrl2* ctrl = Target()->mpCtrl;
  // The length is the divisor, so an empty interval reports 0. A time of 2400 in a length of 9600
  // gives 0.25.
  if (!ctrl || ctrl->mTime.length == 0.0f) return 0.0f;
  return ctrl->mTime.time / ctrl->mTime.length;
}

float AnimatorComponent::GetTimeAsTicks() {
  const AnimCtrl2* ctrl = Target()->mpCtrl;
  // Absolute ticks, not a fraction: a start of 4800 and a time of 2400 give 7200, which is 1.5 s.
  return ctrl ? ctrl->mTime.start + ctrl->mTime.time : 0.0f;
}

const AnimTrack* AnimatorComponent::GetPositionTrack() {
  const AnimCtrl2* ctrl = Target()->mpCtrl;
  return ctrl ? ctrl->GetTrackPosition() : nullptr;
}

void AnimatorComponent::Message(int msg) {
  // An unset message parameter is 0 and would match a 0 message. When start and stop share one
  // message, start wins.
  if (msg == 0) return;
  if ((u32)msg == Param(kAtStartMsg))
    TurnOn();
  else if ((u32)msg == Param(kAtStopMsg))
    TurnOff();
}

// ---- Persistence ----------------------------------------------------------------------------------

int AnimatorComponent::PersistenceSize() { return mpCtrl ? 8 + (int)sizeof(TimeCtrlSave) : 8; }

// Layout: mFinishedSent in 4 bytes, mFinishedMsg in 4, then the time control if there is a
// controller. PersistenceSize and PersistenceLoad make the same test on mpCtrl, so the three must
// change together, and a load needs the same controller state as the save or the data after it is
// read from the wrong place.
void* AnimatorComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  be_store<s32>(b, (s32)(s16)mFinishedSent);
  be_store<u32>(b + 4, mFinishedMsg);
  if (!mpCtrl) return b + 8;
  TimeCtrl_Save(&mpCtrl->mTime, reinterpret_cast<TimeCtrlSave*>(b + 8));
  return b + 8 + sizeof(TimeCtrlSave);
}

void* AnimatorComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  mFinishedSent = (u16)be_load<s32>(b);
  mFinishedMsg = be_load<u32>(b + 4);
  if (!mpCtrl) return b + 8;
  TimeCtrl_Load(&mpCtrl->mTime, reinterpret_cast<const TimeCtrlSave*>(b + 8));
  mpCtrl->mDirty = 1;
  // A controller saved while running carries on moving the object.
  mPlaying = (mpCtrl->mTime.flags & kTimeCtrlStopped) ? 0 : 1;
  return b + 8 + sizeof(TimeCtrlSave);
}

void AnimatorComponent::PersistenceReset() {
  // Rewinds a controller of its own only. TurnOn and TurnOff below go through Target, so a
  // delegate being reset still starts or stops the shared controller.
  if (mpCtrl) mpCtrl->Set(0.0f);
  if (Param(kAtOnAtReset))
    TurnOn();
  else
    TurnOff();
}

// ---- Script class ---------------------------------------------------------------------------------

VM::VMObject* AnimatorComponent::GetNomvexClass() {
  // The argument counts include the receiver: stop and gettime take nothing more and are
  // registered with 1.
  return gAnimatorClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "playto", "animator_playto", 2, &DPlayTo, nullptr);
    DScriptMgr::AddClassFunction(table, "stop", "animator_stop", 1, &DStop, nullptr);
    DScriptMgr::AddClassFunction(table, "setat", "animator_setat", 2, &DSetAt, nullptr);
    DScriptMgr::AddClassFunction(table, "setspeed", "animator_setspeed", 2, &DSetSpeed, nullptr);
    DScriptMgr::AddClassFunction(table, "gettime", "animator_gettime", 1, &DGetTime, nullptr);
  });
}

void AnimatorComponent::DestroyNomvexClass() { gAnimatorClass.Destroy(); }

namespace {

// May be null, so each script function tests it before use.
AnimatorComponent* Receiver() {
  return static_cast<AnimatorComponent*>(NomvexObject::GetThis(AnimatorComponent::kTypeCrc));
}
// Slot 1 is the first argument after the receiver. A missing one reads as 0, so a bare setspeed
// sets the speed to 0.
float Argument(int nargs) { return nargs >= 2 ? VM::GetNumber(&VM::mpStack[1]) : 0.0f; }

}  // namespace

void AnimatorComponent::DPlayTo(int nargs, int result) {
  if (AnimatorComponent* a = Receiver()) a->PlayTo(Argument(nargs));
  VM::ReturnNil(result);
}

void AnimatorComponent::DStop(int, int result) {
  if (AnimatorComponent* a = Receiver()) a->Stop();
  VM::ReturnNil(result);
}

void AnimatorComponent::DSetAt(int nargs, int result) {
  if (AnimatorComponent* a = Receiver()) a->SetTime(Argument(nargs));
  VM::ReturnNil(result);
}

void AnimatorComponent::DSetSpeed(int nargs, int result) {
  if (AnimatorComponent* a = Receiver()) a->SetSpeed(Argument(nargs));
  VM::ReturnNil(result);
}

void AnimatorComponent::DGetTime(int, int result) {
  // Nil means there was no animator to ask; an animator without a controller answers the number 0.
  if (AnimatorComponent* a = Receiver())
    VM::ReturnNumber(result, a->GetTime());
  else
    VM::ReturnNil(result);
}

// ---- Factory ------------------------------------------------------------------------------------

namespace {

// An unchecked cast: whoever uses the call table must pass animator components.
AnimatorComponent* AsAnimator(Component* c) { return static_cast<AnimatorComponent*>(c); }

// What the animation control drives an animator by.
const AnimatorDriveCalls kAnimatorDriveCalls = {
    [](Component* c) { return AsAnimator(c)->GetTime(); },
    [](Component* c, float t) { AsAnimator(c)->SetTime(t); },
    [](Component* c, float speed) { AsAnimator(c)->SetSpeed(speed); },
    [](Component* c, float t) { AsAnimator(c)->PlayTo(t); },
    [](Component* c) { AsAnimator(c)->Stop(); },
    [](Component* c) { AsAnimator(c)->TurnOn(); },
    [](Component* c) { AsAnimator(c)->TurnOff(); },
    [](Component* c) { return AsAnimator(c)->GetStartTime(); },
};

}  // namespace

AnimatorComponentFactory::AnimatorComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AnimatorComponentFactory::Create() {
  ComponentFactory::Create();
  // The table is a constant with static lifetime, so the pointer handed over stays valid.
  AnimationControlComponent_SetAnimatorCalls(&kAnimatorDriveCalls);
  ComponentFactoryMgr::Register(AnimatorComponent::kType, this);
  // Registers the same description table that LoadParams reads with, so a new parameter needs its
  // entry there and kNumParams and kParamBytes to match.
  ArchetypeMgr::RegisterComponent(AnimatorComponent::kType, (int)AnimatorComponent::kParamBytes,
                                  aAnimatorComponentStructDesc, AnimatorComponent::kNumParams);
}

Component* AnimatorComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new AnimatorComponent(name, container, params);
}
