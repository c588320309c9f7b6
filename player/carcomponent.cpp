/*
 * Ties a pooled vehicle to a game object and carries state both ways between them. Messages and
 * save data change flags, the stored record and a vehicle already held; taking one, and giving it
 * back in normal running, is left to Update, which then settles the lock on the object, applies a
 * pending reset and lets vehicle or object follow the other. The shared base does this through
 * virtual hooks, which the car fills with its record handling and the airplane mostly leaves
 * empty. The vehicle's reference count decides the rest: 1 means that just the component uses it.
 */
#include "player/carcomponent.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/reversecrc32mgr.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "physics/triggercomponent.h"
#include "platform/os/os.h"
#include "player/railairplanecomponent.h"
#include "player/vehicle.h"
#include "player/vehicledesc.h"
#include "render/rendermgr.h"
#include "resources/descmgr.h"

namespace {

// The twins' tables differ in the descriptor, obtained-message and colour keys.
#define VEHICLE_PARAMS(T)                                                                                  \
  {                                                                                                        \
    {T::kKeyActiveAtReset, kParamInt, T::kAtActiveAtReset, 0, nullptr, 0},                                 \
        {T::kKeyActivateMsg, kParamInt, T::kAtActivateMsg, 0, nullptr, 0},                                 \
        {T::kKeyDeactivateMsg, kParamInt, T::kAtDeactivateMsg, 0, nullptr, 0},                             \
        {T::kKeyResetMsg, kParamInt, T::kAtResetMsg, 0, nullptr, 0},                                       \
        {T::kKeyDesc, kParamInt, T::kAtDesc, 0, nullptr, 0},                                               \
        {T::kKeyObtainedMsg, kParamInt, T::kAtObtainedMsg, 0, nullptr, 0},                                 \
        {T::kKeyColour, kParamColour, T::kAtColour, 0, nullptr, 0},                                        \
        {T::kKeyStopMsg, kParamInt, T::kAtStopMsg, 0, nullptr, 0},                                         \
        {T::kKeyStoppedMsg, kParamInt, T::kAtStoppedMsg, 0, nullptr, 0},                                   \
        {T::kKeyExplodeMsg, kParamInt, T::kAtExplodeMsg, 0, nullptr, 0},                                   \
        {T::kKeyRender, kParamInt, T::kAtRender, 0, nullptr, 0},                                           \
        {T::kKeyDestroyedMsg, kParamInt, T::kAtDestroyedMsg, 0, nullptr, 0},                               \
  }

// Both kinds put the same parameter at the same offset, so the base reads mParams without knowing
// which kind it serves. The colour takes three floats, at 24, 28 and 32, which is why the next
// offset is 36.
ComponentStructDescEntry aCarComponentStructDesc[VehicleComponent::kNumParams] = VEHICLE_PARAMS(CarComponent);
ComponentStructDescEntry aAirplaneComponentStructDesc[VehicleComponent::kNumParams] =
    VEHICLE_PARAMS(AirplaneComponent);

NomvexClassTable gCarClass;
NomvexClassTable gAirplaneClass;

// The largest steer angle Chase sets, 45 degrees either way.
constexpr float kQuarterPi = 0.785398163f;

// Takes a bare pointer so that a matrix axis can be passed in place, as Chase does with &m->m[0].
float Dot(const float* a, const V_t& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

// v normalised when its squared length exceeds 1e-5, else as it is.
V_t NormalisedIfLong(V_t v) {
  // The limit is a length of about 0.003. A shorter vector comes back unnormalised, which avoids a
  // division by zero, so callers can't count on unit length.
  const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
  if (l2 > 1e-5f) {
    const float l = std::sqrt(l2);
    v = V_t{v.x / l, v.y / l, v.z / l};
  }
  return v;
}

// A null component, one that holds no vehicle and a vehicle without a script table all give nil,
// so the script functions need no checks of their own.
void ReturnVehicle(const VehicleComponent* c, int result) {
  VM::VMObject* table = c && c->mpVehicle ? c->mpVehicle->GetNomvexTable() : nullptr;
  if (!table) {
    VM::ReturnNil(result);
    return;
  }
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

}  // namespace

// Constructing these globals pre-registers the factories during static initialisation;
// registration under a component type follows in Create.
CarComponentFactory gCarCompFact;
AirplaneComponentFactory gAirplaneCompFact;

// ---- The shared base ----------------------------------------------------------------------------

VehicleComponent::VehicleComponent(int name, ComponentContainer* container, const void* params)
    : mFlags(0), mpVehicle(nullptr) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

// The derived part is already gone here, so the vehicle's state isn't fetched first as GiveBack
// does.
VehicleComponent::~VehicleComponent() { DropVehicle(); }

void VehicleComponent::DropVehicle() {
  Vehicle* v = mpVehicle;
  if (!v) return;
  // Cleared first, so the component no longer refers to the vehicle while the manager takes it
  // back. The trigger lets go of it next, or it would go on naming a vehicle that this object no
  // longer has.
  mpVehicle = nullptr;
  SetTriggerOwner(nullptr);
  VehicleMgr::ReleaseVehicle(v);
  VehicleMgr::DeleteVehicle(v);
}

// Colour parts are stored with 1 as full strength and reported times 255: a part of -0.5 is
// printed as -127.5 and becomes 0 in the component's own block.
void VehicleComponent::CheckParams(int descType) {
  float rgb[3], was[3];
  bool changed = false;
  for (int k = 0; k < 3; ++k) {
    was[k] = rgb[k] = ParamF(kAtColour + 4 * k);
    if (!(rgb[k] >= 0.0f)) rgb[k] = 0.0f;  // below 0, or not a number (above 255 is "brighter")
    // A part that was not a number differs even from itself, so it passes this test and its
    // replacement by 0 is stored and reported.
    if (rgb[k] == was[k]) continue;
    be_store<f32>(mParams + kAtColour + 4 * k, rgb[k]);
    changed = true;
  }
  if (changed)
    OSReport("VehicleComponent - %s: colour %g %g %g has a part below 0, taken as %g %g %g\n", Where(),
             (double)(was[0] * 255.0f), (double)(was[1] * 255.0f), (double)(was[2] * 255.0f), (double)(rgb[0] * 255.0f),
             (double)(rgb[1] * 255.0f), (double)(rgb[2] * 255.0f));
  // A descriptor of 0 asks for any of the current set; another must name one of the kind
  // (while the kind's descriptors are loaded).
  const u32 desc = Param(kAtDesc);
  // This only reports: the parameter stays as it is, and TakeVehicle goes on asking with it.
  if (desc && DescMgr::CountByType(descType) > 0 && !DescMgr::FindID(desc, descType))
    OSReport("VehicleComponent - %s: descriptor '%s' names no %s, the object gets no vehicle\n", Where(),
             Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(desc)),
             VehicleKind() == 3 ? "airplane" : "car");
}

void VehicleComponent::Init() {
  Component_CheckSends(this, "VehicleComponent", mParams);
  CheckParams(VehicleKind() == 3 ? (int)kAirplaneDescType : (int)kCarDescType);
  if (!mpContainer) return;
  auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(TriggerComponent::kType));
  if (!t) {
    OSReport("VehicleComponent: %s has no trigger, persons will not find its vehicle\n", Where());
    return;
  }
  // Added to the pending mask rather than assigned, so kinds the trigger already has pending are
  // kept.
  t->mPendingMask |= kTriggerVehicle;
  t->ApplyMasks();
}

// The trigger stands for the vehicle while the object holds one: what perceives the trigger
// (an agent's world database) finds the vehicle through it.
void VehicleComponent::SetTriggerOwner(Vehicle* v) {
  if (auto* t = mpContainer ? static_cast<TriggerComponent*>(mpContainer->GetComponentByType(TriggerComponent::kType))
                            : nullptr)
    t->mpOwner = v;
}

// A parameter of 0 means that no message is wanted, matching Message, which ignores 0.
void VehicleComponent::Send(u32 at) {
  if (const u32 msg = Param(at); msg && mpContainer) mpContainer->SendMsg((int)msg, 0);
}

// Needs a container, which Update has checked. When no vehicle comes back nothing changes, so the
// next Update of an active component asks again. The obtained message goes last, when mpVehicle,
// the trigger, the colour and the stored record are all in place for whoever reacts to it.
void VehicleComponent::TakeVehicle() {
  Vehicle* v = VehicleMgr::GetVehicle(mpContainer->GetWorldMtx(), VehicleKind(), (int)Param(kAtDesc));
  if (!v) return;
  mpVehicle = v;
  SetTriggerOwner(v);
  const float r = ParamF(kAtColour), g = ParamF(kAtColour + 4), b = ParamF(kAtColour + 8);
  // White or brighter leaves the vehicle its own colour.
  if (r + g + b < 3.0f) v->SetColour(r, g, b);
  HandOverData();
  Send(kAtObtainedMsg);
}

// The state must be fetched while the vehicle is still held; the next TakeVehicle hands it to the
// new one. The lock is released here because Update returns early once there is no vehicle and
// would not reach its own release.
void VehicleComponent::GiveBack() {
  FetchData();
  if (mFlags & kHoldsObject) {
    mFlags &= ~kHoldsObject;
    mpContainer->Release();
  }
  DropVehicle();
}

// Expects a held vehicle and a container. The destroyed flag makes the message go out once per
// destruction, and is cleared when the vehicle is whole again so that a later one is told too.
void VehicleComponent::Chase() {
  Vehicle* v = mpVehicle;
  if (v->IsDestroyed()) {
    if (!(mFlags & kDestroyed)) {
      mFlags |= kDestroyed;
      Send(kAtDestroyedMsg);
    }
  } else {
    mFlags &= ~kDestroyed;
  }
  // A stopped or destroyed vehicle is left where it is until its flags are cleared, by a reset for
  // instance.
  if (mFlags & (kStopped | kDestroyed)) return;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  const V_t at = v->GetPosition();
  const V_t d = {w->m[12] - at.x, w->m[13] - at.y, w->m[14] - at.z};
  // Squared distance: more than 5 units away the vehicle jumps to the object instead of driving
  // there.
  if (d.x * d.x + d.y * d.y + d.z * d.z > 25.0f) {
    v->Beam(w);
  } else {
    // Closing the gap in a tenth of a second.
    const V_t vel = {10.0f * d.x, 10.0f * d.y, 10.0f * d.z};
    // Squared speed, so steering starts above about 2.24 units a second. A gap of 0.3 gives speed
    // 3 and 9 > 5, so it steers; a gap of 0.2 gives 4 and the steer angle keeps its last value.
    if (vel.x * vel.x + vel.y * vel.y + vel.z * vel.z > 5.0f) {
      const Mtx_t* m = v->GetMtx();
      const V_t n = NormalisedIfLong(vel);
      const V_t forward = NormalisedIfLong(V_t{m->m[8], m->m[9], m->m[10]});
      const float c = forward.x * n.x + forward.y * n.y + forward.z * n.z;
      // Rounding, or a vector too short to normalise, can put the product outside -1 to 1, where
      // acos gives no number; hence the clamp.
      float steer = std::acos(std::fmax(-1.0f, std::fmin(1.0f, c)));
      if (steer > kQuarterPi) steer = kQuarterPi;
      // acos gives no side, so the vehicle's x axis decides it. With forward (0, 0, 1), x axis (1,
      // 0, 0) and direction (0.6, 0, 0.8), the angle is acos(0.8) = 0.64, under the limit, and
      // becomes -0.64.
      if (Dot(&m->m[0], n) > 0.0f) steer = -steer;
      v->mSteerAngle = steer;
    }
    v->SetVelocity(&vel);
    // The vehicle's orientation is copied from the object, not derived from the steer angle.
    Q_t q;
    Q_Mtx(&q, w);
    v->SetOri(&q);
  }
  // Zero replaces the chase velocity set just above. With kStopped set, later calls return early,
  // so the stopped message isn't repeated until the flag is cleared.
  if (v->IsStopped()) {
    mFlags |= kStopped;
    const V_t zero = {0.0f, 0.0f, 0.0f};
    v->SetVelocity(&zero);
    Send(kAtStoppedMsg);
  }
}

void VehicleComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpContainer) return;
  if ((mFlags & kActive) && !mpVehicle) TakeVehicle();
  // A deactivated component keeps its vehicle while anyone else holds a reference, and tries again
  // each frame.
  if (!(mFlags & kActive) && mpVehicle && mpVehicle->mRefCount == 1) GiveBack();
  Vehicle* v = mpVehicle;
  if (!v) return;
  // The object stays while somebody else uses the vehicle.
  if ((mFlags & kHoldsObject) && v->mRefCount <= 1) {
    mFlags &= ~kHoldsObject;
    mpContainer->Release();
  } else if (!(mFlags & kHoldsObject) && v->mRefCount > 1) {
    mpContainer->Lock();
    mFlags |= kHoldsObject;
  }
  // The flag waits through frames without a vehicle, so one taken later is also put at the object.
  // This has to precede FollowVehicle, which would otherwise move a car's object to the vehicle's
  // old place.
  if (mFlags & kResetPending) {
    v->Beam(mpContainer->GetWorldMtx());
    mFlags &= ~kResetPending;
  }
  if (mpContainer->IsMovable()) Chase();
  FollowVehicle();
}

// The tests are independent, so one message can do several things when parameters share it. If
// activate and deactivate are the same message, the later test wins and the component ends
// inactive.
void VehicleComponent::Message(int msg) {
  const u32 m = (u32)msg;
  if (m == 0) return;
  if (m == Param(kAtActivateMsg)) mFlags |= kActive;
  if (m == Param(kAtDeactivateMsg)) mFlags &= ~kActive;
  if (m == Param(kAtStopMsg) && mpVehicle) {
    mFlags |= kStopped;
    mpVehicle->Stop();
    mpVehicle->StopEngine();
  }
  if (m == Param(kAtExplodeMsg) && mpVehicle) {
    // Set along with the message sent below, so that Chase, finding the vehicle destroyed, doesn't
    // announce it a second time.
    mFlags |= kDestroyed;
    mpVehicle->Explode();
    Send(kAtDestroyedMsg);
  }
  if (m == Param(kAtResetMsg)) {
    mFlags |= kResetPending;
    if (mpVehicle) {
      // kStopped must be read before it is cleared below. Without a vehicle, the reset still
      // clears the flags and leaves the beam pending.
      if (mFlags & kStopped) mpVehicle->Unstop();
      mpVehicle->Reset();
    }
    mFlags &= ~(kStopped | kDestroyed);
  }
}

// Pass 0 gets 1 whatever the state. Other passes queue the callback only for an active component
// whose render parameter isn't 0; a held vehicle isn't required.
int VehicleComponent::Render(int pass) {
  if (pass == 0) return 1;
  if (!(mFlags & kActive) || !Param(kAtRender)) return 0;
  RenderObj_AddCB(kRenderBin, 0, &RenderCallBack, this, nullptr);
  return 2;
}

void VehicleComponent::RenderCallBack(void*) {}

void* VehicleComponent::PersistenceSave(void* p) {
  // This changes the running component as well as the saved word: a wreck is not replaced after
  // loading, and Update gives it back once nobody else uses it.
  if ((mFlags & kActive) && mpVehicle && mpVehicle->IsDestroyed()) mFlags &= ~kActive;
  be_store<u32>(p, mFlags & kSavedFlags);
  return SaveData(static_cast<u8*>(p) + 4);
}

void* VehicleComponent::PersistenceLoad(void* p) {
  const u32 saved = be_load<u32>(p);
  // The lock bit is kept from the running state because it mirrors a lock really held on the
  // object; taking it from the save would break the pairing. Flags 0x11 with a saved word of 0x3
  // become 0x10 | 0x8 | 0x3 = 0x1B.
  mFlags = (mFlags & kHoldsObject) | kResetPending | (saved & kSavedFlags);
  void* end = LoadData(static_cast<u8*>(p) + 4);
  if (mpVehicle) mpVehicle->Refresh();
  return end;
}

// The lock bit survives here too. The stored record is dropped so that a vehicle taken later
// doesn't get the old state, and the active flag comes from the parameter alone.
void VehicleComponent::PersistenceReset() {
  mFlags = (mFlags & ~(kStopped | kDestroyed | kActive)) | kResetPending;
  if (mpVehicle) {
    mpVehicle->Reset();
    mpVehicle->Refresh();
  }
  DropData();
  if (Param(kAtActiveAtReset)) mFlags |= kActive;
}

// Does at once what Update would do on its next run, under the same condition on the count.
void VehicleComponent::ForceUnlock() {
  if ((mFlags & kHoldsObject) && mpVehicle && mpVehicle->mRefCount < 2) {
    mFlags &= ~kHoldsObject;
    mpContainer->Release();
  }
}

// ---- The car ------------------------------------------------------------------------------------

CarComponent::CarComponent(int name, ComponentContainer* container, const void* params)
    : VehicleComponent(name, container, params), mpData(nullptr) {}

// The base destructor can't reach this override any more, so the record is freed here.
CarComponent::~CarComponent() { DropData(); }

int CarComponent::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || Component::IsNomvexType(typeCrc); }

void CarComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aCarComponentStructDesc);
}

// Without a record the vehicle stays as the pool gave it. The cast relies on VehicleKind having
// asked for a car.
void CarComponent::HandOverData() {
  if (mpData) static_cast<Car*>(mpVehicle)->SetPersistenceData(mpData);
}

// With no vehicle the last record is kept, so a save made then still writes the last known state.
// If the allocation fails there is no record, and SaveData marks it as absent.
void CarComponent::FetchData() {
  if (!mpVehicle) return;
  if (!mpData) mpData = new (std::nothrow) CarPersistentData;
  if (mpData) static_cast<Car*>(mpVehicle)->GetPersistenceData(mpData);
}

// Setting null lets this run again without harm, as when a reset is followed by destruction.
void CarComponent::DropData() {
  delete mpData;
  mpData = nullptr;
}

// The length is the same with or without a record: 4 for the mark and 204 for the data, which with
// the base's flag word make the 212 of kSaveBytes.
void* CarComponent::SaveData(void* p) {
  FetchData();
  u8* at = static_cast<u8*>(p);
  be_store<u32>(at, mpData ? 1u : 0u);
  if (mpData)
    std::memcpy(at + 4, mpData->bytes, sizeof mpData->bytes);
  else
    std::memset(at + 4, 0, sizeof(CarPersistentData));
  return at + 4 + sizeof(CarPersistentData);
}

void* CarComponent::LoadData(void* p) {
  const u8* at = static_cast<const u8*>(p);
  if (be_load<u32>(at)) {
    if (!mpData) mpData = new (std::nothrow) CarPersistentData;
    if (mpData) std::memcpy(mpData->bytes, at + 4, sizeof mpData->bytes);
  } else {
    DropData();
  }
  // A held vehicle gets the loaded state at once; otherwise the record waits for TakeVehicle. With
  // no record, the vehicle goes back to its reset state.
  if (mpVehicle) {
    if (mpData)
      static_cast<Car*>(mpVehicle)->SetPersistenceData(mpData);
    else
      mpVehicle->Reset();
  }
  return const_cast<u8*>(at) + 4 + sizeof(CarPersistentData);
}

void CarComponent::FollowVehicle() {
  if (!mpVehicle) return;
  const Mtx_t* m = mpVehicle->GetMtx();
  const Mtx_t* was = mpContainer->GetWorldMtx();
  // Compared before SetWorldMtx, since `was` may point at the very matrix that call overwrites.
  // Only the position counts, so a car standing still doesn't update its trigger's box.
  const bool moved = was->m[12] != m->m[12] || was->m[13] != m->m[13] || was->m[14] != m->m[14];
  mpContainer->SetWorldMtx(m);
  // The object stands still to everyone else (it is not movable), so the trigger by which
  // persons find the car is taken along here.
  if (moved)
    if (auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(TriggerComponent::kType)))
      t->UpdateAABB();
}

VM::VMObject* CarComponent::GetNomvexClass() {
  // The function is registered twice, as a method of the class table and as a global under its
  // full name.
  return gCarClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "getcar", "car_getcar", 1, &DGetCar, nullptr);
    DScriptMgr::AddFunction("car_getcar", 1, &DGetCar, nullptr);
  });
}

void CarComponent::DestroyNomvexClass() { gCarClass.Destroy(); }

void CarComponent::DGetCar(int, int result) {
  ReturnVehicle(static_cast<CarComponent*>(NomvexObject::GetThis(kTypeCrc)), result);
}

// ---- The airplane -------------------------------------------------------------------------------

AirplaneComponent::AirplaneComponent(int name, ComponentContainer* container, const void* params)
    : VehicleComponent(name, container, params) {}

int AirplaneComponent::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || Component::IsNomvexType(typeCrc); }

void AirplaneComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAirplaneComponentStructDesc);
}

void* AirplaneComponent::SaveData(void* p) {
  // Nothing more to keep: zeros rather than whatever the buffer held.
  std::memset(p, 0, kSaveBytes - 4);
  // The base has already written the 4-byte flag word, so 20 of the 24 bytes are left to fill and
  // skip.
  return static_cast<u8*>(p) + kSaveBytes - 4;
}

// The stored bytes are not read; a held airplane simply starts again from its reset state.
void* AirplaneComponent::LoadData(void* p) {
  if (mpVehicle) mpVehicle->Reset();
  return static_cast<u8*>(p) + kSaveBytes - 4;
}

VM::VMObject* AirplaneComponent::GetNomvexClass() {
  return gAirplaneClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "getairplane", "airplane_getairplane", 1, &DGetAirplane, nullptr);
    DScriptMgr::AddFunction("airplane_getairplane", 1, &DGetAirplane, nullptr);
  });
}

void AirplaneComponent::DestroyNomvexClass() { gAirplaneClass.Destroy(); }

void AirplaneComponent::DGetAirplane(int, int result) {
  ReturnVehicle(static_cast<AirplaneComponent*>(NomvexObject::GetThis(kTypeCrc)), result);
}

// ---- Factories ----------------------------------------------------------------------------------

CarComponentFactory::CarComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

// Registers the type and also gives the archetype manager the block size and key table, which must
// match what LoadParams uses.
void CarComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(CarComponent::kType, this);
  ArchetypeMgr::RegisterComponent(CarComponent::kType, (int)VehicleComponent::kParamBytes, aCarComponentStructDesc,
                                  VehicleComponent::kNumParams);
}

Component* CarComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new CarComponent(name, container, params);
}

// The cast inside the template holds because this factory creates nothing but car components.
void CarComponentFactory::ForceUnlock() { VehicleComponents_ForceUnlockEach<CarComponent>(this); }

AirplaneComponentFactory::AirplaneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AirplaneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(AirplaneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(AirplaneComponent::kType, (int)VehicleComponent::kParamBytes,
                                  aAirplaneComponentStructDesc, VehicleComponent::kNumParams);
}

Component* AirplaneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new AirplaneComponent(name, container, params);
}

void AirplaneComponentFactory::ForceUnlock() { VehicleComponents_ForceUnlockEach<AirplaneComponent>(this); }

// A call from outside makes the linker keep this object file, and with it the two global
// factories; the call inside does the same for the rail airplane's.
void VehicleComponentFactories_Link() { RailAirplaneComponentFactory_Link(); }

void CarComponent_ForceUnlockAll() { gCarCompFact.ForceUnlock(); }
void AirplaneComponent_ForceUnlockAll() { gAirplaneCompFact.ForceUnlock(); }
