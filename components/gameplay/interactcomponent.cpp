/*
 * Turns calls of Activate into messages to the owning container and tracks how long each use
 * lasts. Activate raises two flags: mActive, which lasts for the whole use, and
 * mActivatedThisFrame, which Update tests and then lowers once per frame. An Update that finds
 * only mActive raised ends the use and sends the deactivate message. The separate on switch, mOn,
 * is driven by messages and saved data, and switching off goes through TurnOff so that no use
 * stays half open. Parameters stay as big-endian words in mParams and are read in place, so Init
 * and the later calls need LoadParams to have run.
 */
#include "components/gameplay/interactcomponent.h"

#include <cstring>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentbounds.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "person/personsim.h"
#include "platform/os/os.h"
#include "sound/soundmgr.h"

// The mode constants must equal the first two entries of the shared key table, in this order;
// reordering that table stops the build here.
static_assert((u32)InteractComponent::kModeUse == kComponentModeKeys[0] &&
              (u32)InteractComponent::kModeC == kComponentModeKeys[1]);

// Each row binds a parameter key to its byte offset in mParams. LoadParams and the factory both
// pass this table with kNumParams, so a new parameter needs a row, an offset, a larger count and
// room in kParamBytes. A missing row would compile and leave a zeroed entry at the end.
ComponentStructDescEntry aInteractComponentStructDesc[InteractComponent::kNumParams] = {
    {InteractComponent::kKeyIsAuto, kParamInt, InteractComponent::kAtIsAuto, 0, nullptr, 0},
    {InteractComponent::kKeyInAnim, kParamInt, InteractComponent::kAtInAnim, 0, nullptr, 0},
    {InteractComponent::kKeyAnim, kParamInt, InteractComponent::kAtAnim, 0, nullptr, 0},
    {InteractComponent::kKeyOutAnim, kParamInt, InteractComponent::kAtOutAnim, 0, nullptr, 0},
    {InteractComponent::kKeyAnimLoops, kParamInt, InteractComponent::kAtAnimLoops, 0, nullptr, 0},
    {InteractComponent::kKeyAnimPos, kParamMarker, InteractComponent::kAtAnimPos, 0, nullptr, 0},
    {InteractComponent::kKeyIsActive, kParamInt, InteractComponent::kAtIsActive, 0, nullptr, 0},
    {InteractComponent::kKeyFacing, kParamInt, InteractComponent::kAtFacing, 0, nullptr, 0},
    {InteractComponent::kKeyStartMsg, kParamInt, InteractComponent::kAtStartMsg, 0, nullptr, 0},
    {InteractComponent::kKeyStopMsg, kParamInt, InteractComponent::kAtStopMsg, 0, nullptr, 0},
    {InteractComponent::kKeyActivateMsg, kParamInt, InteractComponent::kAtActivateMsg, 0, nullptr, 0},
    {InteractComponent::kKeyDeactivateMsg, kParamInt, InteractComponent::kAtDeactivateMsg, 0, nullptr, 0},
    {InteractComponent::kKeyNoteMsg, kParamInt, InteractComponent::kAtNoteMsg, 0, nullptr, 0},
    {InteractComponent::kKeyInAnimDoneMsg, kParamInt, InteractComponent::kAtInAnimDoneMsg, 0, nullptr, 0},
    {InteractComponent::kKeyLoopAnimDoneMsg, kParamInt, InteractComponent::kAtLoopAnimDoneMsg, 0, nullptr, 0},
    {InteractComponent::kKeyOutAnimDoneMsg, kParamInt, InteractComponent::kAtOutAnimDoneMsg, 0, nullptr, 0},
    {InteractComponent::kKeySound, kParamInt, InteractComponent::kAtSound, 0, nullptr, 0},
    {InteractComponent::kKeyActivateText, kParamInt, InteractComponent::kAtActivateText, 0, nullptr, 0},
    {InteractComponent::kKeyInteractMode, kParamInt, InteractComponent::kAtInteractMode, 0, nullptr, 0},
};

namespace {

using Corvanth::Math::MtxRow;

// Its constructor runs during static initialisation and only pre-registers the factory; the type
// itself is registered later, in Create.
InteractComponentFactory gInteractCompFact;
NomvexClassTable gInteractClass;

}  // namespace

InteractComponent::InteractComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

int InteractComponent::IsNomvexType(int typeCrc) { return typeCrc == kType || NomvexObject::IsNomvexType(typeCrc); }

VM::VMObject* InteractComponent::GetNomvexClass() {
  return gInteractClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "lastinteracter", "interact_lastinteracter", 1, &DGetLastInteracter, nullptr);
  });
}

void InteractComponent::DestroyNomvexClass() { gInteractClass.Destroy(); }

void InteractComponent::DGetLastInteracter(int, int result) {
  auto* c = static_cast<InteractComponent*>(NomvexObject::GetThis(kType));
  if (!c) {
    VM::Error("*** InteractComponent::DGetLastInteracter - Error, could not find Nomvex Object ***\n");
    VM::ReturnNil(result);
    return;
  }
  // A null interacter is normal here: Init clears it and Activate may record null. The script then
  // gets nil, as it does for a person without a table, but with no error printed.
  VM::VMObject* table = c->mpLastInteracter ? c->mpLastInteracter->GetNomvexTable() : nullptr;
  if (!table) {
    VM::ReturnNil(result);
    return;
  }
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

void InteractComponent::LoadParams(const ComponentHeader* first, int) {
  // The old block must be copied before Component_InitStruct writes over it, because the bounds
  // check takes both the new values and the previous ones.
  u8 before[kParamBytes];
  std::memcpy(before, mParams, kParamBytes);
  Component_InitStruct(mParams, first, kNumParams, aInteractComponentStructDesc);
  Component_CheckBounds((u32)kType, aInteractComponentStructDesc, kNumParams, mParams, before);
}

void InteractComponent::Init() {
  Component_CheckSends(this, "InteractComponent", mParams);
  // A missing mode is only reported; the rest of the setup still runs.
  if (InteractMode() == 0) VM::Error("***InteractComponent::Init - No interact mode defined!***\n");
  GameplayPhysics_MarkTrigger(this, "InteractComponent", kInteractBit);
  // A zero word counts as unset for the next two parameters and is replaced in the block itself,
  // so later readers need no special case. A loop count of 3 stays 3, and 0 becomes 1.
  if (ActivateText() == 0) SetParam(kAtActivateText, kDefaultActivateText);
  if (AnimLoops() == 0) SetParam(kAtAnimLoops, 1);
  mpLastInteracter = nullptr;
}

void InteractComponent::Update(float dt) {
  Component::Update(dt);
  // Suppose Activate is called in frame 1 only. That frame's update finds both flags raised and
  // lowers the second; the update of frame 2 finds mActive alone and sends the message. Lowering
  // the flag before this test would end each use in the frame it began.
  if (mActive && !mActivatedThisFrame) {
    mActive = 0;
    Send(Param(kAtDeactivateMsg));
  }
  mActivatedThisFrame = 0;
}

void InteractComponent::Message(int msg) {
  // The start message is compared first, so it wins if both parameters hold the same value. A stop
  // while already off does nothing.
  if ((u32)msg == Param(kAtStartMsg)) {
    mOn = 1;
  } else if ((u32)msg == Param(kAtStopMsg) && mOn) {
    TurnOff();
  }
}

void* InteractComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  // Loading an off state drops a running use silently through TurnOff; loading an on state leaves
  // the activation flags as they are. The returned pointer moves on by the same 4 bytes that
  // PersistenceSize reports.
  if (be_load<u32>(b) != 0)
    mOn = 1;
  else
    TurnOff();
  return b + 4;
}

void* InteractComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  be_store<u32>(b, (u32)mOn);
  return b + 4;
}

void InteractComponent::PersistenceReset() {
  if (Param(kAtIsActive))
    mOn = 1;
  else
    TurnOff();
}

int InteractComponent::Activate(int mode, PersonSim* person) {
  // The mode is the only condition tested; mOn and IsValid are not consulted here. A refused call
  // leaves the last interacter unchanged.
  if (mode != InteractMode()) return 0;
  mpLastInteracter = person;
  if (!mActive) {
    mActive = 1;
    // The sound depends on the activate message: with that word at zero, neither is played or
    // sent. Both happen once per use, since later calls find mActive already set.
    if (const u32 msg = Param(kAtActivateMsg)) {
      if (const u32 sound = Param(kAtSound)) {
        V_t at = {0, 0, 0};
        if (mpContainer) at = MtxRow(*mpContainer->GetWorldMtx(), 3);
        Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32::FromValue(sound),
                                                             Corvanth::Math::Vector3(at.x, at.y, at.z));
      }
      Send(msg);
    }
  }
  // Raised on each accepted call, not just the first, because this is what renews the use for the
  // next Update.
  mActivatedThisFrame = 1;
  return 1;
}

void InteractComponent::Deactivate() {
  // This guard keeps the deactivate message to one per use, whether Update or this call ends it.
  if (!mActive) return;
  mActive = 0;
  Send(Param(kAtDeactivateMsg));
}

void InteractComponent::TurnOff() {
  // Both activation flags go down with the switch, so the next Update finds nothing to end and
  // sends no deactivate message.
  mOn = 0;
  mActive = 0;
  mActivatedThisFrame = 0;
}

void InteractComponent::GetAnimPos(V_t* pos, V_t* dir) {
  Gameplay_PlacementInWorld(this, mParams + kAtAnimPos, 2, pos, dir);
}

int InteractComponent::IsValid(const V_t* pos) {
  if (!Param(kAtFacing)) return 1;
  V_t dir;
  GetAnimPos(nullptr, &dir);
  const V_t at = mpContainer ? MtxRow(*mpContainer->GetWorldMtx(), 3) : V_t{0, 0, 0};
  // Only the sign matters: the point must lie on the side the direction points to, at whatever
  // distance. With the object at z = 5 and direction (0, 0, 1), a point at z = 7 gives 2 and
  // passes, z = 4 gives -1 and fails, and z = 5 gives 0 and passes.
  const float d = dir.x * (pos->x - at.x) + dir.y * (pos->y - at.y) + dir.z * (pos->z - at.z);
  return d >= 0.0f ? 1 : 0;
}

void InteractComponent::Send(u32 msg) {
  // Zero stands for a message that was not set, so callers pass parameter words without testing
  // them.
  if (msg && mpContainer) mpContainer->SendMsg((int)msg, 0);
}

InteractComponentFactory::InteractComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void InteractComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(InteractComponent::kType, this);
  ArchetypeMgr::RegisterComponent(InteractComponent::kType, (int)InteractComponent::kParamBytes,
                                  aInteractComponentStructDesc, InteractComponent::kNumParams);
}

Component* InteractComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out instead of throwing.
  return new (std::nothrow) InteractComponent(name, container, params);
}
