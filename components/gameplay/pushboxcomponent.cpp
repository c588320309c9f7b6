/*
 * Turns a person's push into movement of a box along the ground. SetPushDirection sets the
 * direction, ApplyPushForce scales it into mDisplacement, and Update multiplies that by top speed
 * and frame time, applies the travel limits, takes the height from three ground rays and writes
 * the new placement. ApplyPushForce has to run before each Update of a push, since Update scales
 * mDisplacement in place. The body belongs to the object's physicaldynamic component, which
 * BindBody looks up and switches to key-framed mode so that the body follows the object. Scripts
 * can read and change the two speeds.
 */
#include "components/gameplay/pushboxcomponent.h"

#include <cmath>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;
using PB = PushBoxComponent;

// PushPoint steps through the four marker parameters 28 bytes at a time, so their offsets must
// stay consecutive.
ComponentStructDescEntry aPushBoxComponentStructDesc[PB::kNumParams] = {
    {PB::kKeyIsActive, kParamInt, PB::kAtIsActive, 0, nullptr, 0},
    {PB::kKeyForwardOnly, kParamInt, PB::kAtForwardOnly, 0, nullptr, 0},
    {PB::kKeyStartMsg, kParamInt, PB::kAtStartMsg, 0, nullptr, 0},
    {PB::kKeyStopMsg, kParamInt, PB::kAtStopMsg, 0, nullptr, 0},
    {PB::kKeyPoint0, kParamMarker, PB::kAtPoint0, 0, nullptr, 0},
    {PB::kKeyPoint1, kParamMarker, PB::kAtPoint1, 0, nullptr, 0},
    {PB::kKeyPoint2, kParamMarker, PB::kAtPoint2, 0, nullptr, 0},
    {PB::kKeyPoint3, kParamMarker, PB::kAtPoint3, 0, nullptr, 0},
    {PB::kKeyMaxSpeed, kParamFloat, PB::kAtMaxSpeed, 0, nullptr, 0},
    {PB::kKeySpeedScale, kParamFloat, PB::kAtSpeedScale, 0, nullptr, 0},
    {PB::kKeyFootRadius, kParamFloat, PB::kAtFootRadius, 0, nullptr, 0},
    {PB::kKeyPrompt, kParamInt, PB::kAtPrompt, 0, nullptr, 0},
    {PB::kKeyUnused, kParamInt, PB::kAtUnused, 0, nullptr, 0},
    {PB::kKeyEnterMsg, kParamInt, PB::kAtEnterMsg, 0, nullptr, 0},
    {PB::kKeyExitMsg, kParamInt, PB::kAtExitMsg, 0, nullptr, 0},
    {PB::kKeyPushSound, kParamInt, PB::kAtPushSound, 0, nullptr, 0},
    {PB::kKeyLimitForward, kParamFloat, PB::kAtLimitForward, 0, nullptr, 0},
    {PB::kKeyLimitBackward, kParamFloat, PB::kAtLimitBackward, 0, nullptr, 0},
};

// The build stops if a key no longer matches the CRC of its name. The first is the component type
// the factory registers, the second the type scripts ask for.
static_assert(PB::kType == (int)CrcLower("pushbox"));
static_assert(PB::kScriptType == (int)CrcLower("pushboxcomponent"));

namespace {

PushBoxComponentFactory gPushBoxCompFact;
NomvexClassTable PushBoxComponent_pClassTable;

const VM::VarType kNil = {};
// A call with too few arguments reads kNil here and not whatever lies further up the stack.
const VM::VarType& Arg(int nargs, int i) { return i < nargs ? VM::mpStack[i] : kNil; }

// The cast depends on GetThis being asked for kScriptType; callers handle a null result.
PushBoxComponent* This() { return static_cast<PushBoxComponent*>(NomvexObject::GetThis(PB::kScriptType)); }

const Mtx_t& IdentityMtx() {
  static const Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

V_t Unit(const V_t& v) {
  const float l = Length(v);
  // A zero vector comes back as zero, which avoids dividing by its length.
  return l > 0.0f ? Scale(v, 1.0f / l) : V_t{0, 0, 0};
}

// A setter or adder of a script-visible speed: the object first, then the number.
void ScriptChange(int nargs, int result, const char* name, void (PushBoxComponent::*change)(float)) {
  PushBoxComponent* box = This();
  const VM::VarType& v = Arg(nargs, 1);
  if (!box)
    VM::Error("*** PushBoxComponent::%s - Error, could not find Nomvex Object ***\n", name);
  else if (v.type != VM::TYPE_NUMBER)
    VM::Error("*** PushBoxComponent::%s - Error, value passed in is not a number ***\n", name);
  else
    (box->*change)(VM::GetNumber(&v));
  // Scripts get nil on success and on error alike.
  VM::ReturnNil(result);
}

void ScriptGet(int result, const char* name, float (PushBoxComponent::*get)() const) {
  if (PushBoxComponent* box = This()) {
    VM::ReturnNumber(result, (box->*get)());
  } else {
    VM::Error("*** PushBoxComponent::%s - Error, could not find Nomvex Object ***\n", name);
    VM::ReturnNil(result);
  }
}

}  // namespace

// Update measures the travel limits from mStartPos, which is where the container stands at this
// moment. PersistenceLoad moves the box but leaves this point as it was.
PushBoxComponent::PushBoxComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  mInteract = IdentityMtx();
  if (container) mStartPos = MtxRow(*container->GetWorldMtx(), 3);
}

PushBoxComponent::~PushBoxComponent() { StopPushSound(); }

int PushBoxComponent::IsNomvexType(int typeCrc) { return typeCrc == kScriptType || Component::IsNomvexType(typeCrc); }

VM::VMObject* PushBoxComponent::GetNomvexClass() {
  return PushBoxComponent_pClassTable.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "getmaxspeed", "pushboxcomponent_getmaxspeed", 1, &DGetMaxSpeed, nullptr);
    DScriptMgr::AddClassFunction(table, "setmaxspeed", "pushboxcomponent_setmaxspeed", 2, &DSetMaxSpeed, nullptr);
    DScriptMgr::AddClassFunction(table, "modmaxspeed", "pushboxcomponent_modmaxspeed", 2, &DModMaxSpeed, nullptr);
    DScriptMgr::AddClassFunction(table, "getspeedscale", "pushboxcomponent_getspeedscale", 1, &DGetSpeedScale,
                                 nullptr);
    DScriptMgr::AddClassFunction(table, "setspeedscale", "pushboxcomponent_setspeedscale", 2, &DSetSpeedScale,
                                 nullptr);
    DScriptMgr::AddClassFunction(table, "modspeedscale", "pushboxcomponent_modspeedscale", 2, &DModSpeedScale,
                                 nullptr);
  });
}

void PushBoxComponent::DestroyNomvexClass() { PushBoxComponent_pClassTable.Destroy(); }

void PushBoxComponent::DGetMaxSpeed(int, int result) { ScriptGet(result, "DGetMaxSpeed", &PB::GetMaxSpeed); }
void PushBoxComponent::DSetMaxSpeed(int nargs, int result) {
  ScriptChange(nargs, result, "DSetMaxSpeed", &PB::SetMaxSpeed);
}
void PushBoxComponent::DModMaxSpeed(int nargs, int result) {
  ScriptChange(nargs, result, "DModMaxSpeed", &PB::ModMaxSpeed);
}
void PushBoxComponent::DGetSpeedScale(int, int result) { ScriptGet(result, "DGetSpeedScale", &PB::GetSpeedScale); }
void PushBoxComponent::DSetSpeedScale(int nargs, int result) {
  ScriptChange(nargs, result, "DSetSpeedScale", &PB::SetSpeedScale);
}
void PushBoxComponent::DModSpeedScale(int nargs, int result) {
  ScriptChange(nargs, result, "DModSpeedScale", &PB::ModSpeedScale);
}

void PushBoxComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aPushBoxComponentStructDesc);
}

V_t PushBoxComponent::PushPoint(int side) const {
  // The mask wraps the index into 0 to 3, so side 5 reads point 1. The rotation that follows the
  // three position words is not used.
  const u32 at = kAtPoint0 + 28u * (u32)(side & 3);
  return V_t{ParamF(at), ParamF(at + 4), ParamF(at + 8)};
}

void PushBoxComponent::Init() {
  Component_CheckSends(this, "PushBoxComponent", mParams);
  // The script setters are meant for these copies, so calling Init again brings back the speeds of
  // the parameter block.
  mMaxSpeed = ParamF(kAtMaxSpeed);
  mSpeedScale = ParamF(kAtSpeedScale);
  const float r = ParamF(kAtFootRadius);
  constexpr float kThird = 2.0943951f;  // 2 pi / 3
  // Three feet 120 degrees apart on a circle in the box's own space: (0, 0, r), then about
  // (0.866r, 0, -0.5r) and (-0.866r, 0, -0.5r). FollowTerrain casts a ray at each.
  for (int i = 0; i < 3; ++i) maFeet[i] = V_t{r * std::sin(kThird * i), 0.0f, r * std::cos(kThird * i)};
  mGroundOffset = kGroundOffset;
  GameplayPhysics_MarkTrigger(this, "PushBoxComponent", kInteractBit);
  StopPushSound();
}

void PushBoxComponent::Message(int msg) {
  const u32 m = (u32)msg;
  if (!m) return;
  // Starting also ends a push in progress and presumes ground until FollowTerrain finds none. If
  // both parameters hold the same message, start wins.
  if (m == Param(kAtStartMsg)) {
    mFlags = (mFlags | kEnabled | kOnGround) & ~kPushing;
  } else if (m == Param(kAtStopMsg)) {
    mFlags &= ~kEnabled;
  }
}

void* PushBoxComponent::PersistenceSave(void* p) {
  u8* out = static_cast<u8*>(p);
  const V_t at = mpContainer ? MtxRow(*mpContainer->GetWorldMtx(), 3) : V_t{0, 0, 0};
  be_store<u32>(out, Param(kAtIsActive));
  be_store<f32>(out + 4, at.x);
  be_store<f32>(out + 8, at.y);
  be_store<f32>(out + 12, at.z);
  return out + kSaveBytes;
}

void* PushBoxComponent::PersistenceLoad(void* p) {
  const u8* in = static_cast<const u8*>(p);
  const u32 enabled = be_load<u32>(in);
  // The saved word goes into the parameter block because PersistenceReset, called below, derives
  // kEnabled from there.
  be_store<u32>(mParams + kAtIsActive, enabled);
  const V_t at = {be_load<f32>(in + 4), be_load<f32>(in + 8), be_load<f32>(in + 12)};
  // A NaN or infinite coordinate would spoil the whole matrix, so such a position is refused.
  // Rotation is not saved; the present one is kept.
  if (mpContainer && std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) {
    Mtx_t m = *mpContainer->GetWorldMtx();
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z, m.m[15] = 1.0f;
    mpContainer->SetWorldMtx(&m);
    if (!mpContainer->GetParent()) mpContainer->SetLocalMtx(&m);
  } else if (mpContainer) {
    OSReport("PushBoxComponent::PersistenceLoad - %s: saved position is not a number, it stays\n", Where());
  }
  PersistenceReset();
  return static_cast<u8*>(p) + kSaveBytes;
}

void PushBoxComponent::PersistenceReset() {
  if (Param(kAtIsActive))
    mFlags = (mFlags | kEnabled | kOnGround) & ~kPushing;
  else
    mFlags &= ~kEnabled;
}

// ---- For the person ----------------------------------------------------------------------------

const Mtx_t* PushBoxComponent::GetBoxMatrix() const { return mpContainer ? mpContainer->GetWorldMtx() : &IdentityMtx(); }

const Mtx_t* PushBoxComponent::GetNearestInteract(const V_t* p) {
  // The side is chosen anew only while nobody pushes, so the grip cannot jump to another side
  // during a push. A null point keeps the last side too.
  if (!IsPushing() && p) {
    const Mtx_t& box = *GetBoxMatrix();
    float d[4];
    for (int i = 0; i < 4; ++i) {
      const V_t local = PushPoint(i);
      V_t world;
      Mtx_MulV(&box, &local, &world);
      d[i] = LengthSq(Sub(world, *p));
    }
    // Squared distances are enough for finding the smallest. The comparisons are strict, so a tie
    // goes to the later side: distances 4, 1, 1, 9 give side 2.
    if (d[0] < d[1] && d[0] < d[2] && d[0] < d[3])
      mSide = 0;
    else if (d[1] < d[2] && d[1] < d[3])
      mSide = 1;
    else if (d[2] < d[3])
      mSide = 2;
    else
      mSide = 3;
  }
  UpdateInteractPositions();
  return &mInteract;
}

void PushBoxComponent::UpdateInteractPositions() {
  const Mtx_t& box = *GetBoxMatrix();
  const V_t local = PushPoint(mSide);
  V_t q;
  Mtx_MulV(&box, &local, &q);
  // The frame at the push point faces the box. For a box at the origin and a point at (0, 0, -2),
  // d is (0, 0, 1), and the rows become x (1, 0, 0), y up and z (0, 0, 1).
  const V_t d = Unit(Sub(MtxRow(box, 3), q));
  const V_t up = {0, 1, 0};
  SetMtxRow(&mInteract, 0, Unit(Cross(up, d)), 0.0f);
  SetMtxRow(&mInteract, 1, up, 0.0f);
  SetMtxRow(&mInteract, 2, V_t{d.x, 0.0f, d.z}, 0.0f);
  SetMtxRow(&mInteract, 3, q, 1.0f);
}

void PushBoxComponent::StartPushSound() {
  const u32 sound = Param(kAtPushSound);
  // An emitter already held is left as it is, even one that Update stopped at the limit;
  // StopPushSound has to release it before a new one can start.
  if (!sound || mpPushSound) return;
  const V_t at = MtxRow(*GetBoxMatrix(), 3);
  mpPushSound = Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(
      Corvanth::Crc32::FromValue(sound), Corvanth::Math::Vector3(at.x, at.y, at.z));
  if (mpPushSound) mpPushSound->Start();
}

void PushBoxComponent::StopPushSound() { Corvanth::Sound::StopAndRelease(mpPushSound); }

void PushBoxComponent::SetPushDirection(const V_t*, const V_t* dir) {
  const V_t d = dir ? *dir : V_t{0, 0, 0};
  // A missing or tiny direction counts as no push. Returning here also keeps noise in the input
  // from being scaled up to full length by Unit.
  if (Dot(d, d) <= kMinPushSq) {
    mPushDirection = V_t{0, 0, 0};
    StopPushSound();
    return;
  }
  const V_t u = Unit(d);
  if (Param(kAtForwardOnly)) {
    const V_t forward = MtxRow(*GetBoxMatrix(), 2);
    // Just the part of the push along the box's z axis counts. With a unit axis, a push 60 degrees
    // off it moves the box at half speed, and one from the front gives a negative factor and moves
    // it backwards.
    mPushDirection = Scale(forward, Dot(u, forward));
    StartPushSound();
  } else {
    mPushDirection = u;
    if (!Is(kAtLimit)) StartPushSound();
  }
}

// Despite the name, this yields a displacement per unit of top speed and time. With direction
// length 1, scale 0.5, top speed 2 and dt 0.02, Update moves the box 0.5 * 2 * 0.02 = 0.02.
// Without a fresh call, the next Update would scale that 0.02 again.
void PushBoxComponent::ApplyPushForce() { mDisplacement = Scale(mPushDirection, mSpeedScale); }

// The body may appear long after the component, as its shape has to be ready first, so Update
// repeats this until there is one. The pointer is borrowed; the physicaldynamic component owns the
// body.
void PushBoxComponent::BindBody() {
  if (mpBody) return;
  if (!mpPhysical && mpContainer)
    mpPhysical =
        static_cast<PhysicalDynamicComponent*>(mpContainer->GetComponentByType(PhysicalDynamicComponent::kType));
  if (!mpPhysical) {
    if (!mNoPhysicalTold)
      OSReport("PushBoxComponent - %s has no physicaldynamic component, it cannot be pushed\n", Where());
    // Keeps the console line from being repeated at every update.
    mNoPhysicalTold = 1;
    return;
  }
  mpBody = mpPhysical->GetRigidBody();
  mpPhysical->SetDynamic(0);
  if (mpBody && IsPushing()) {
    mpBody->setMotionType(hkMotion::MOTION_KEYFRAMED);
    mpBody->activate();
  }
}

// Switches the motion type on the body itself; the physicaldynamic component's own mode is not
// touched here. A push may begin before the body exists, and BindBody then key-frames it later.
void PushBoxComponent::SetPushing(int on) {
  if (on) {
    BindBody();
    if (!mpPhysical) return;  // never pushed
    mFlags |= kPushing;
    if (mpBody) {
      mpBody->setMotionType(hkMotion::MOTION_KEYFRAMED);
      mpBody->activate();
    }
  } else {
    mFlags &= ~kPushing;
    if (mpBody) {
      mpBody->setMotionType(hkMotion::MOTION_DYNAMIC);
      mpBody->activate();
    }
  }
}

// kPushing stays set, so Update goes on moving the box until that flag is cleared.
void PushBoxComponent::StopPushing() {
  mFlags |= kStopped;
  StopPushSound();
}

void PushBoxComponent::SendEnterMessage() {
  // A parameter of 0 means that no message is sent.
  if (const u32 msg = Param(kAtEnterMsg))
    if (mpContainer) mpContainer->SendMsg((int)msg, 1);
}

void PushBoxComponent::SendExitMessage() {
  if (const u32 msg = Param(kAtExitMsg))
    if (mpContainer) mpContainer->SendMsg((int)msg, 1);
}

void PushBoxComponent::FindPushDirection(V_t* out, const V_t* p) const {
  if (!out) return;
  const Mtx_t& box = *GetBoxMatrix();
  // The result points from the box towards p, along whichever horizontal box axis lies closer to
  // that line. Offsets of 3 along x and -1 along z give +x, while 1 and -3 give -z. A tie, or a
  // null p, falls to z.
  const V_t to = p ? Sub(*p, MtxRow(box, 3)) : V_t{0, 0, 0};
  const V_t x = MtxRow(box, 0), z = MtxRow(box, 2);
  const float dx = Dot(x, to), dz = Dot(z, to);
  const bool useX = std::fabs(dx) > std::fabs(dz);
  const float d = useX ? dx : dz;
  *out = Scale(useX ? x : z, d < 0.0f ? -1.0f : 1.0f);
}

int PushBoxComponent::FindTFColPoint(V_t* out, const V_t* p, float depth) const {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  V_t world = {0, 0, 0};
  if (p) Mtx_MulV(GetBoxMatrix(), p, &world);
  // The ray starts above the point so that ground slightly higher than the foot is still found. If
  // kRayAbove were 1, a foot at height 0 with depth 3 would cast from 1 to -3, and a fraction of
  // 0.25 would put the hit at 0.
  const V_t from = {world.x, world.y + kRayAbove, world.z};
  const V_t to = {world.x, world.y - depth, world.z};
  float fraction = 1.0f;
  V_t normal = {0, 1, 0};
  hkRigidBody* hit = nullptr;
  if (physics && physics->rayCast(&from, &to, kRayFilter, &fraction, &normal, &hit)) {
    if (out) *out = Add(from, Scale(Sub(to, from), fraction));
    return 1;
  }
  if (out) *out = V_t{0, 0, 0};
  return 0;
}

// Averages the feet that hit: heights 1.0 and 1.2 with one miss give 1.1. With no hit
// mGroundHeight keeps its old value, so callers must check the count. The rays use the box's
// current matrix, before this frame's move.
int PushBoxComponent::FollowTerrain() {
  float sum = 0.0f;
  int hits = 0;
  for (const V_t& foot : maFeet) {
    V_t at;
    if (FindTFColPoint(&at, &foot, kRayBelow)) {
      sum += at.y;
      ++hits;
    }
  }
  if (hits == 0)
    mFlags &= ~kOnGround;
  else
    mGroundHeight = sum / (float)hits;
  return hits;
}

void PushBoxComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpBody) BindBody();
  if (!IsPushing() || !mpContainer) return;

  mDisplacement = Scale(mDisplacement, mMaxSpeed * dt);
  const V_t position = MtxRow(*mpContainer->GetWorldMtx(), 3);
  V_t target = Add(position, mDisplacement);
  const float forwardLimit = ParamF(kAtLimitForward), backwardLimit = ParamF(kAtLimitBackward);
  // Two zero limits mean free travel. Once either is positive both apply, so a forward limit of 5
  // with a backward limit of 0 lets the box go no further back than its start.
  if (forwardLimit > 0.0f || backwardLimit > 0.0f) {
    const V_t off = Sub(target, mStartPos);
    const float dist = Length(off);
    const float limit = Dot(off, MtxRow(*mpContainer->GetWorldMtx(), 2)) > 0.0f ? forwardLimit : backwardLimit;
    const bool moving = LengthSq(mDisplacement) > 0.0f;
    if (moving && dist > limit) {
      // For a box pushed straight away from its start, this puts it exactly on the limit: at 4.9
      // with a step of 0.2 and a limit of 5, the target would be 5.1 and becomes 5.
      mDisplacement = Scale(Unit(mDisplacement), limit);
      target = Add(mStartPos, mDisplacement);
      if (mpPushSound) {
        mpPushSound->Stop();
        mFlags |= kAtLimit;
      }
    } else if (moving && dist < limit) {
      // Moving back inside the limit lifts the flag, which lets SetPushDirection start the sound
      // again.
      mFlags &= ~kAtLimit;
    }
  }
  // With no ray hitting the box keeps its height (and the person lets go).
  if (FollowTerrain() > 0) target.y = mGroundHeight + mGroundOffset;

  // Only the translation changes, so the box neither turns nor tilts with the ground.
  Mtx_t local = *mpContainer->GetLocalMtx();
  local.m[12] = target.x, local.m[13] = target.y, local.m[14] = target.z, local.m[15] = 1.0f;
  mpContainer->SetLocalMtx(&local);
  mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);  // the body follows in this frame
  mpContainer->SetFlags(ComponentContainer::kMovable);
}

// ---- PushBoxComponentFactory -------------------------------------------------------------------

PushBoxComponentFactory::PushBoxComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void PushBoxComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(PB::kType, this);
  ArchetypeMgr::RegisterComponent(PB::kType, (int)PB::kParamBytes, aPushBoxComponentStructDesc, PB::kNumParams);
}

// Gives null when the allocation fails.
Component* PushBoxComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) PushBoxComponent(name, container, params);
}
