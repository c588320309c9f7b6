/*
 * Turns an object's parameters into one agent and keeps the two linked. Init decodes the
 * parameters; messages and persistence set the create, left and dead flags and adopt or drop an
 * agent. Creation itself happens in Update, which tries again at each call until the object is in
 * range and the pool gives an agent. The link has two ends, mpAgent here and mpCreator in the
 * agent, and both must be undone together. A departing agent does this through the
 * spReleaseCreator hook, which ends in ReleaseAi; the component does it in its destructor and in
 * Forget.
 */
#include "ai/aicreatecomponent.h"

#include <cmath>
#include <new>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "core/reversecrc32mgr.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "platform/os/os.h"
#include "player/carcomponent.h"
#include "player/vehicle.h"
#include "resources/descmgr.h"
#include "script/vm.h"

// The flag rows share the word at kAtFlags, each with its own bit: physics and nomap together give
// 0x202. The four bits add up to 0x606, the mask Update applies.
ComponentStructDescEntry aAiCreateComponentStructDesc[AiCreateComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, AiCreateComponent::kAtIsActive, 0, nullptr, 0},       // isactive
    {0x41F4D233, kParamInt, AiCreateComponent::kAtRespawn, 0, nullptr, 0},        // respawn
    {0x750F694A, kParamInt, AiCreateComponent::kAtCreateMsg, 0, nullptr, 0},      // createmessage
    {0xEEE2EB16, kParamInt, AiCreateComponent::kAtRemoveMsg, 0, nullptr, 0},      // removemessage
    {0xA3911CA7, kParamInt, AiCreateComponent::kAtDestroyMsg, 0, nullptr, 0},     // destroymessage
    {0x992FC97A, kParamInt, AiCreateComponent::kAtAiName, 0, nullptr, 0},         // ainame
    {0xB43F283F, kParamInt, AiCreateComponent::kAtAiClass, 0, nullptr, 0},        // aiclass
    {0x34DCD176, kParamInt, AiCreateComponent::kAtPersonDesc, 0, nullptr, 0},     // persondesc
    {0x937AB034, kParamInt, AiCreateComponent::kAtCharacter, 0, nullptr, 0},      // character
    {0xF23F5E29, kParamInt, AiCreateComponent::kAtAnimTable, 0, nullptr, 0},      // animtable
    {0x2B84BF78, kParamInt, AiCreateComponent::kAtFumesEmitter, 0, nullptr, 0},   // fumesemitter
    {0x20D386A1, kParamInt, AiCreateComponent::kAtFumesCannon, 0, nullptr, 0},    // fumescannon
    {0xDC8182FF, kParamInt, AiCreateComponent::kAtTexture, 0, nullptr, 0},        // texture
    {0x7A34B65C, kParamInt, AiCreateComponent::kAtCreateCb, 0, nullptr, 0},       // createcallback
    {0x510BE2DF, kParamInt, AiCreateComponent::kAtDeathCb, 0, nullptr, 0},        // deathcallback
    {0x81C42366, kParamInt, AiCreateComponent::kAtDeleteCb, 0, nullptr, 0},       // deletecallback
    {0x7A7A8814, kParamInt, AiCreateComponent::kAtVoiceFn, 0, nullptr, 0},        // voicefunction
    {0x743C6F99, kParamInt, AiCreateComponent::kAtPrio, 0, nullptr, 0},           // prio
    {0xBDC2D907, kParamInt, AiCreateComponent::kAtVisionMode, 0, nullptr, 0},     // visionmode
    {0x544FEF92, kParamFlag, AiCreateComponent::kAtFlags, 0, nullptr, 0},         // flags (sets no bit)
    {0x597EBEB0, kParamFlag, AiCreateComponent::kAtFlags, 0x4, nullptr, 0},       // nophysics
    {0x7031C4EF, kParamFlag, AiCreateComponent::kAtFlags, 0x2, nullptr, 0},       // physics
    {0x99147160, kParamFlag, AiCreateComponent::kAtFlags, 0x200, nullptr, 0},     // nomap
    {0xCE7947A0, kParamFlag, AiCreateComponent::kAtFlags, 0x400, nullptr, 0},     // cutsceneexclude
    {0xA9CE86DB, kParamInt, AiCreateComponent::kAtLeaveMsg, 0, nullptr, 0},       // leavemessage
    {0xEA63F65A, kParamInt, AiCreateComponent::kAtSeat, 0, nullptr, 0},           // seat
    {0x90D81130, kParamInt, AiCreateComponent::kAtLeaveCb, 0, nullptr, 0},        // leavecallback
};

AiCreateComponentFactory gAiCreateCompFact;
// While this is null, agents are created with a null mission.
Mission* (*AiCreateComponent::spCurrentMission)() = nullptr;

namespace {

// The agents tell their creator when they go.
[[maybe_unused]] const bool kReleaseHanded =
    (AiNpc::spReleaseCreator = [](AiCreateComponent* creator, int dead) { creator->ReleaseAi(dead); }, true);

// The object value of a script global named by a parameter; none for 0 or a global that does
// not exist.
VM::VMObject* Callback(u32 name) {
  // Without a script machine the agent simply gets null callbacks.
  if (!name || !VM::IsCreated()) return nullptr;
  const VM::VarType* v = VM::GetVar(name);
  return v ? VM::GetObject(v) : nullptr;
}

}  // namespace

void AiCreateComponentFactoryForceLink() {}

AiCreateComponent::AiCreateComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

AiCreateComponent::~AiCreateComponent() {
  // The agent is released only if it still names this component: another one with the same agent
  // name may have taken it over through Adopt.
  if (AiNpc* agent = mpAgent) {
    mpAgent = nullptr;
    if (agent->mpCreator == this) agent->ReleaseAiCreateComponent();
  }
}

void AiCreateComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAiCreateComponentStructDesc);
}

void AiCreateComponent::Init() {
  // A class name that names no loaded class (while classes are loaded) makes agents of no
  // class: said once here, naming the object.
  if (const u32 cls = Param(kAtAiClass);
      cls && DescMgr::CountByType((int)kAiClassDescType) > 0 && !DescMgr::FindID(cls, (int)kAiClassDescType))
    OSReport("AiCreateComponent - %s: AI class '%s' names no class, its agents get none\n", Where(),
             Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(cls)));
  // An unknown or missing value leaves mPriority at its initial 0, which gets the same fixed range
  // of 127 in Update as priority 4.
  switch (Param(kAtPrio)) {
    case 0x928878A1: mPriority = 1; break;
    case 0x218568E4: mPriority = 2; break;
    case 0x57451BCB: mPriority = 3; break;
    case 0x10DBBEC4: mPriority = 4; break;
    default: break;
  }
  switch (Param(kAtSeat)) {
    case 0x64E5569A: mSeat = 1; break;
    case 0x9BF8B7E0: mSeat = 2; break;
    case 0x27D99454: mSeat = 3; break;
    default: mSeat = 0; break;  // 0x11667CD9, 0, and an unknown value
  }
  switch (Param(kAtVisionMode)) {
    case 0x8C65590E: mVisionMode = 1; break;
    case 0x78091523: mVisionMode = 2; break;
    default: mVisionMode = 0; break;  // 0x0C751B40 and an unknown value
  }
  mpCar = mpContainer ? mpContainer->GetComponentByType((int)kCarComponentType) : nullptr;
}

// Adopt searches by this name too, so components that share it refer to the same agent. Without a
// name and a container the result is 0.
u32 AiCreateComponent::AgentName() const {
  const u32 name = Param(kAtAiName);
  return name ? name : mpContainer ? mpContainer->GetName() : 0;
}

void AiCreateComponent::Update(float dt) {
  Component::Update(dt);
  // mDead holds creation back even while mCreate is 1, so a killed agent stays gone despite
  // respawn.
  if (mCreate != 1 || mpAgent || mDead || !mpContainer) return;
  // The cast relies on Init having looked mpCar up by the car component's type.
  Vehicle* vehicle = mpCar ? static_cast<VehicleComponent*>(mpCar)->mpVehicle : nullptr;
  // The car component has no vehicle yet: wait for a later update, or the agent would be created
  // on foot.
  if (mpCar && !vehicle) return;
  AiSpatialMgr* spatial = AiSpatialMgr::spAiSpatialMgr;
  if (!spatial) return;
  int range = 127;
  if (mPriority == 1) range = spatial->Limit(AiSpatialMgr::kLowFreeze);
  if (mPriority == 2) range = spatial->Limit(AiSpatialMgr::kNormalFreeze);
  if (mPriority == 3) range = spatial->Limit(AiSpatialMgr::kCriticalFreeze);
  const Mtx_t* m = mpContainer->GetWorldMtx();
  V_t at = {m->m[12], m->m[13], m->m[14]};
  short dx = 0, dz = 0;
  AiSpatialMgr::DeltaPos2Cam(&at, &dx, &dz);
  // Each axis is tested by itself, which gives a square area: with a range of 10, distances 10 and
  // 10 pass, while 11 and 0 do not.
  if (dx > range || dz > range) return;

  // Only a class record is read as one: a name of another kind of record gives none.
  const auto* cls = static_cast<const AiClassDesc*>(DescMgr::FindID(Param(kAtAiClass), (int)kAiClassDescType));
  AiNpc* agent = AiSpatialMgr::AiAlloc((int)AgentName(), (unsigned)mPriority);
  // The pool gave nothing and no flag has changed, so the next update tries again.
  if (!agent) return;
  AiSpatialMgr::CreateArgs args = {cls,
                                   Param(kAtPersonDesc),
                                   Param(kAtCharacter),
                                   Param(kAtAnimTable),
                                   Param(kAtFumesEmitter),
                                   Param(kAtFumesCannon),
                                   (int)Param(kAtTexture),
                                   Callback(Param(kAtCreateCb)),
                                   Callback(Param(kAtDeathCb)),
                                   Callback(Param(kAtDeleteCb)),
                                   Callback(Param(kAtVoiceFn)),
                                   (unsigned)mPriority,
                                   AiNpc::kPopOwned,
                                   (int)((Param(kAtFlags) & mFlagMask) | AiSpatialMgr::kCreateAreaMap),
                                   mVisionMode};
  if (!vehicle) {
    // The yaw is the angle of the matrix's third axis, measured from x towards z: an axis of (0,
    // 0, 1) gives half pi, (1, 0, 0) gives 0.
    AiSpatialMgr::AiCreateRequestNormal(agent, args, &at, std::atan2(m->m[10], m->m[8]));
  } else if (mLeft) {
    // The agent got out earlier, so its successor starts on foot at the door of the seat instead
    // of sitting in the car again.
    vehicle->GetSeatDoorPos(mSeat, &at);
    AiSpatialMgr::AiCreateRequestNormal(agent, args, &at, vehicle->GetDoorYaw(mSeat));
  } else {
    // Replaces the whole word: the flags from the data and the area map bit do not apply to a
    // seated agent.
    args.flags = AiSpatialMgr::kCreatePhysicsOff;
    AiSpatialMgr::AiCreateRequestAdd2Vehicle(agent, args, vehicle, mSeat, Callback(Param(kAtLeaveCb)));
  }
  agent->UseAiCreateComponent(this);
  agent->AddMission(spCurrentMission ? spCurrentMission() : nullptr);
  agent->NomvexDeactivate();
  // From here on Update makes no further agent until ReleaseAi or Forget clears this.
  mpAgent = agent;
}

// Takes over an agent that already exists under this name, so that Update does not make a second
// one. If none is found mpAgent stays null, and Update creates one once the object is in range.
void AiCreateComponent::Adopt() {
  if (mpAgent) return;
  if (AiNpc* agent = AiSpatialMgr::FindAi((int)AgentName())) {
    agent->UseAiCreateComponent(this);
    mpAgent = agent;
  }
}

void AiCreateComponent::Forget(bool atOnce) {
  AiNpc* agent = mpAgent;
  if (!agent) return;
  if (atOnce) {
    AiSpatialMgr::AiRemove(agent);  // tells this component through ReleaseAi
  } else {
    AiSpatialMgr::AiRemoveRequest(agent);
  }
  // The agent goes later without its creator: the component may be gone by then.
  if (agent->mpCreator == this) agent->UseAiCreateComponent(nullptr);
  // Needed for the removal by request: with the creator unset, the agent will not report back to
  // clear it.
  mpAgent = nullptr;
}

void AiCreateComponent::Message(int msg) {
  const u32 m = (u32)msg;
  if (m != 0) {
    if (m == Param(kAtCreateMsg)) {
      // A create message also lifts the block left by a death.
      mCreate = 1;
      mDead = 0;
      Adopt();
    } else if (m == Param(kAtRemoveMsg)) {
      // Switched off before the agent is dropped, or the next update would make a new one.
      mCreate = 0;
      Forget(false);
    } else if (m == Param(kAtDestroyMsg)) {
      mCreate = 0;
      Forget(true);
    }
  }
  // Tested apart from the chain above, so one message can serve both as create and as leave.
  if (m == 0 || m != Param(kAtLeaveMsg) || mLeft || !mpAgent) return;
  PersonSim* person = mpAgent->mVars.mpPerson;
  // A leave message that comes while the agent is not seated is ignored and leaves mLeft at 0, so
  // a later one still works.
  if (person && person->mState == PersonSim::kStateVehicle && mpAgent->mVars.mpVehicle) {
    mLeft = 1;
    // The seat is the one the person holds now, which need not be mSeat from the data.
    mpAgent->VehicleLeave((char)person->mVehicleSeat);
  }
}

// With respawn mCreate keeps its value: after a plain removal the next update in range makes a new
// agent, after a death mDead prevents it until a create message or a reset. Without respawn a new
// agent needs a create message or an active reset.
void AiCreateComponent::ReleaseAi(int dead) {
  mpAgent = nullptr;
  if (!Param(kAtRespawn)) mCreate = 0;
  if (dead) mDead = 1;
}

void* AiCreateComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  b[0] = (u8)mCreate;
  b[1] = (u8)mLeft;
  b[2] = (u8)mDead;
  b[3] = 0;
  return b + 4;
}

void* AiCreateComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  // The flags are restored first because the branch below tests mDead. Saved bytes 1, 1, 0, 0 with
  // respawn set give mLeft 1 and mCreate 1, so an agent made afterwards for a car stands at its
  // door.
  mDead = (s8)b[2];
  mLeft = (s8)b[1];
  if (b[0] == 0) {
    mCreate = 0;
    Forget(false);
  } else if (mDead == 0 && Param(kAtRespawn)) {
    mCreate = 1;
    mDead = 0;
    Adopt();
  }
  return static_cast<u8*>(p) + 4;
}

void AiCreateComponent::PersistenceReset() {
  if (Param(kAtIsActive)) {
    mCreate = 1;
    mDead = 0;
    Adopt();
  } else {
    mCreate = 0;
    Forget(false);
  }
  // Cleared in both cases; with mLeft at 0 an agent created for a car starts in its seat again.
  mDead = 0;
  mLeft = 0;
}

// This runs while globals are being constructed, so it only announces the factory; the type and
// its parameter table are registered later, in Create.
AiCreateComponentFactory::AiCreateComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AiCreateComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(AiCreateComponent::kType, this);
  ArchetypeMgr::RegisterComponent(AiCreateComponent::kType, (int)AiCreateComponent::kParamBytes,
                                  aAiCreateComponentStructDesc, AiCreateComponent::kNumParams);
}

Component* AiCreateComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out, so the caller has to check the result.
  return new (std::nothrow) AiCreateComponent(name, container, params);
}
