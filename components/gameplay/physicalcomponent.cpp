/*
 * Gives an object a rigid body built from a collision shape and keeps the two in step. Init asks
 * for the shape, and Update retries until the shape is ready and the body made, puts the body in
 * or out of the world to match kWanted, then drives a movable body towards the object's matrix and
 * writes the body's pose back. The factory keeps pending, moving and static lists for each depth
 * and updates the first two. A change of kWanted must therefore be followed by ToPending, or a
 * component on the static list would not act on it.
 */
#include "components/gameplay/physicalcomponent.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "platform/os/os.h"
#include "resources/icsstr.h"
#include "resources/rominstance.h"

using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::SetMtxRow;
using Corvanth::Math::Sub;

PhysicalComponentFactory* PhysicalComponentFactory::mpFactory = nullptr;

ComponentStructDescEntry aPhysicalComponentStructDesc[PhysicalComponent::kNumParams] = {
    {PhysicalComponent::kKeyIsActive, kParamInt, PhysicalComponent::kAtIsActive, 0, nullptr, 0},
    {PhysicalComponent::kKeyCreateMsg, kParamInt, PhysicalComponent::kAtCreateMsg, 0, nullptr, 0},
    {PhysicalComponent::kKeyDestroyMsg, kParamInt, PhysicalComponent::kAtDestroyMsg, 0, nullptr, 0},
    {PhysicalComponent::kKeyShapeName, kParamInt, PhysicalComponent::kAtShapeName, 0, nullptr, 0},
    {PhysicalComponent::kKeyCollisionLayer, kParamInt, PhysicalComponent::kAtCollisionLayer, 0, nullptr, 0},
};

namespace {

PhysicalComponentFactory gPhysicalCompFact;
// Null until GameplayPhysics_SetCalls; code here tests it before use. Only the pointer is kept, so
// the table must outlive its use.
const GameplayPhysicsCalls* sPhysics = nullptr;

}  // namespace

const GameplayPhysicsCalls* GameplayPhysics() { return sPhysics; }

// Reads 28 bytes: three big-endian floats of position, then a quaternion x, y, z, w. The row picks
// an axis of that rotation: with (0, 0, 0, 1) and row 2 the local axis is (0, 0, 1). Either output
// may be null, and without a container the results stay local.
void Gameplay_PlacementInWorld(const Component* c, const u8* placement, int row, V_t* pos, V_t* dir) {
  f32 w[7];
  for (int i = 0; i < 7; ++i) w[i] = be_load<f32>(placement + 4 * i);
  const V_t local = {w[0], w[1], w[2]};
  const Q_t q = {w[3], w[4], w[5], w[6]};
  Mtx_t rotation;
  Mtx_Q(&rotation, &q);
  const V_t axis = MtxRow(rotation, row);
  const ComponentContainer* container = c ? c->mpContainer : nullptr;
  if (container) {
    if (pos) Mtx_MulV(container->GetWorldMtx(), &local, pos);
    if (dir) Mtx_MulV3(container->GetWorldMtx(), &axis, dir);
  } else {
    if (pos) *pos = local;
    if (dir) *dir = axis;
  }
}

// A quaternion can only be taken from a pure rotation, so each axis row is first brought to length
// 1: (0, 0, 2) of an object scaled by 2 becomes (0, 0, 1). The result is normalised again to
// remove rounding, unless its length is 0, which would divide by zero.
Q_t GameplayPhysics_RotationOf(const Mtx_t& m) {
  Mtx_t r = m;
  for (int i = 0; i < 3; ++i) {
    V_t axis = MtxRow(m, i);
    V_Norm(&axis);
    SetMtxRow(&r, i, axis, m.m[4 * i + 3]);
  }
  Q_t q;
  Q_Mtx(&q, &r);
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (len > 0.0f) q = Q_t{q.x / len, q.y / len, q.z / len, q.w / len};
  return q;
}
void GameplayPhysics_SetCalls(const GameplayPhysicsCalls* calls) { sPhysics = calls; }

// Both outputs are written whatever the answer, and Update uses them as the target pose. Every
// position and quaternion component must differ by less than the same limit.
bool GameplayPhysics_BodyAtPose(const hkRigidBody* body, const Mtx_t& m, float limit, V_t* position, Q_t* rotation) {
  *position = MtxRow(m, 3);
  *rotation = GameplayPhysics_RotationOf(m);
  const V_t p = ToV(body->getPosition());
  Q_t q = FromHkRotation(body->getRotation());
  // Without this, (0, 0, 0, 1) against (0, 0, 0, -1) would differ by 2 in w and read as movement.
  Q_MakeClosest(&q, rotation);  // q and -q are one rotation
  auto near = [limit](float a, float b) { return std::fabs(a - b) < limit; };
  return near(p.x, position->x) && near(p.y, position->y) && near(p.z, position->z) && near(q.x, rotation->x) &&
         near(q.y, rotation->y) && near(q.z, rotation->z) && near(q.w, rotation->w);
}

Component* GameplayPhysics_MarkTrigger(Component* offering, const char* what, u32 bits) {
  ComponentContainer* c = offering ? offering->mpContainer : nullptr;
  Component* triggers[ComponentContainerGeneral::kMaxComponents];
  const int n = c ? c->GetAllComponentsByType(kGameplayTriggerType, triggers, ComponentContainerGeneral::kMaxComponents) : 0;
  if (n == 0) {
    OSReport("%s::Init - %s has no trigger component, nothing finds it\n", what, ComponentContainer_Where(c));
    return nullptr;
  }
  // The bits go to each trigger found, but only the first is returned. Without the physics calls
  // the bits are not added, and the first trigger is still returned.
  for (int i = 0; i < n && sPhysics; ++i) sPhysics->triggerAddMask(triggers[i], bits);
  return triggers[0];
}

// ---- PhysicalComponent --------------------------------------------------------------------------

PhysicalComponent::PhysicalComponent(int name, ComponentContainer* container, void* params)
    : mpParams(static_cast<u8*>(params)) {
  // mpParams is borrowed from the caller at this point; kOwnsParams is unset until LoadParams
  // makes a private copy.
  mName = (u32)name;
  mpContainer = container;
}

PhysicalComponent::~PhysicalComponent() {
  ComponentContainerMgr::DeletePhysical(mpBody, mpShapeEntry, Is(kInWorld) ? 1 : 0);
  mpBody = nullptr;
  mpShapeEntry = nullptr;
  // A borrowed block is not this component's to free.
  if (Is(kOwnsParams)) delete[] mpParams;
  mpParams = nullptr;
}

void PhysicalComponent::LoadParams(const ComponentHeader* first, int) {
  // The borrowed block must not be written to, so the first call copies it and later calls write
  // into the same copy. If the copy cannot be made, the method returns before touching the
  // borrowed block.
  if (!Is(kOwnsParams)) {
    u8* copy = new (std::nothrow) u8[kParamBytes];
    if (!copy) {
      OSReport("PhysicalComponent::LoadParams - no room for the parameters of %s, the defaults stay\n", Where());
      return;
    }
    if (mpParams)
      std::memcpy(copy, mpParams, kParamBytes);
    else
      std::memset(copy, 0, kParamBytes);
    mpParams = copy;
    mFlags |= kOwnsParams;
  }
  Component_InitStruct(mpParams, first, kNumParams, aPhysicalComponentStructDesc);
}

void PhysicalComponent::Init() {
  // A repeated Init keeps the shape entry it already holds instead of asking for another.
  if (mpShapeEntry) return;
  u32 shape = Param(kAtShapeName);
  const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr;
  // The shapename parameter wins; the rom instance's own collision name is the fallback.
  if (!shape && ri) shape = RomInstance_IcsName(ri);
  if (!shape) return;  // nothing to collide with: no body
  mpShapeEntry = IcsStr::Create(shape, 0, 0);
  if (!mpShapeEntry)
    OSReport("PhysicalComponent::Init - collision shape %08x of %s is found nowhere, the object has no body\n", shape,
             Where());
}

void PhysicalComponent::CreateBody() {
  const GameplayPhysicsCalls* physics = sPhysics;
  hkWorld* world = physics ? physics->getWorld() : nullptr;
  // Returning here is no failure: the shape may still be loading, and Update calls again while
  // mpBody is null.
  if (!world || !mpContainer || !mpShapeEntry || !mpShapeEntry->Is(StreamDataEntry::kReady)) return;
  hkShape* shape = mpShapeEntry->GetShape();
  if (!shape) return;
  const u32 layer = physics->crc32ToCollisionLayer(Param(kAtCollisionLayer));
  // A keyframed body follows the velocities Update gives it and is not pushed by others; a fixed
  // one never moves.
  const hkMotion::MotionType motion = mpContainer->IsMovable() ? hkMotion::MOTION_KEYFRAMED : hkMotion::MOTION_FIXED;
  const Mtx_t& m = *mpContainer->GetWorldMtx();
  const V_t position = MtxRow(m, 3);
  const Q_t rotation = GameplayPhysics_RotationOf(m);
  mpBody = physics->createRigidBody(shape, &position, &rotation, layer, motion, 1.0f, 0.5f, 0.4f, 0.0f, 0.05f, nullptr,
                                    nullptr);
  if (!mpBody) return;
  // The name and component links are set before the body joins the world, so whoever meets it
  // there can already find its object.
  physics->setObjectName(mpBody, (int)mpContainer->GetName());
  physics->setObjectComponent(mpBody, this);
  physics->setObjectSurfaceComponent(mpBody, SurfacePropertiesComponent::FromComponentContainer(mpContainer));
  // An unwanted body is still made, but waits outside the world until Update finds kWanted set.
  if (Is(kWanted)) {
    world->addEntity(mpBody);
    mFlags |= kInWorld;
  }
}

// Jumps straight to the object's pose, with no sweep between. Used where the object itself was put
// somewhere new.
void PhysicalComponent::PlaceBody() {
  if (!mpBody || !mpContainer) return;
  const Mtx_t& m = *mpContainer->GetWorldMtx();
  mpBody->setPositionAndRotation(ToHk(MtxRow(m, 3)), ToHkRotation(GameplayPhysics_RotationOf(m)));
}

// Works in stages: make the body, settle whether it is in the world, then follow the object. A
// body outside the world, or one that is not movable, leaves before the last stage.
void PhysicalComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpBody) CreateBody();
  if (mpBody) {
    if (Is(kInWorld) && !Is(kWanted)) {
      if (hkWorld* world = mpBody->getWorld()) world->removeEntity(mpBody);
      mFlags &= ~kInWorld;
    } else if (!Is(kInWorld) && Is(kWanted)) {
      hkWorld* world = sPhysics ? sPhysics->getWorld() : nullptr;
      if (world) {
        // A movable object may have moved while its body was out of the world, so the body is
        // placed before it returns.
        if (mpContainer && mpContainer->IsMovable()) PlaceBody();
        world->addEntity(mpBody);
        mFlags |= kInWorld;
      }
    }
  }
  if (!Is(kInWorld) || !mpContainer) return;
  const bool movable = mpContainer->IsMovable() != 0;
  // After a load or reset the body is placed at the object directly, since following would sweep
  // it there. The return leaves the object's matrix untouched in this update.
  if (Is(kPlacePending)) {
    if (movable) PlaceBody();
    mFlags &= ~kPlacePending;
    return;
  }
  if (!movable) return;

  const Mtx_t& m = *mpContainer->GetWorldMtx();
  V_t position;
  Q_t rotation;
  const bool still = GameplayPhysics_BodyAtPose(mpBody, m, kStillLimit, &position, &rotation);
  const V_t bodyPosition = ToV(mpBody->getPosition());
  // Any difference restarts the timer. The body has to match for more than kStillTime of summed dt
  // before its velocities are zeroed, because the velocity from the last key frame would otherwise
  // carry it on.
  if (!still) {
    mFlags |= kMoving;
    mStillTimer = kStillTime;
  } else if (Is(kMoving)) {
    mStillTimer -= dt;
    if (mStillTimer < 0.0f) {
      mpBody->activate();
      mpBody->setLinearVelocity(hkVector4{0, 0, 0, 0});
      mpBody->setAngularVelocity(hkVector4{0, 0, 0, 0});
      mFlags &= ~kMoving;
    }
  }
  if (Is(kMoving)) {
    // Squared lengths save a root. A gap beyond kJumpDistance is treated as a jump, as covering it
    // in one step would need a huge velocity.
    if (LengthSq(Sub(bodyPosition, position)) > kJumpDistance * kJumpDistance) {
      mpBody->setPositionAndRotation(ToHk(position), ToHkRotation(rotation));
    } else {
      // The key frame velocity is the gap divided by the step: 0.5 units in 0.02 s gives 25 units
      // per second. The lower limit keeps a dt of 0 from dividing by zero.
      const float step = dt <= kMinKeyFrameStep ? kMinKeyFrameStep : dt;
      hkKeyFrameUtility::applyHardKeyFrame(ToHk(position), ToHkRotation(rotation), 1.0f / step, mpBody);
    }
  }

  // The object is where its body is, at its own scale.
  const Q_t r = FromHkRotation(mpBody->getRotation());
  const V_t p = ToV(mpBody->getPosition());
  Mtx_t back;
  Mtx_QV(&back, &r, &p);
  // A body has no scale, so its matrix rows have length 1; each gets the length of the object's
  // row, (0, 0, 1) becoming (0, 0, 2) at scale 2. m refers to the object's own matrix, so the
  // lengths are read before SetWorldMtx.
  for (int i = 0; i < 3; ++i) {
    V_t axis = MtxRow(back, i);
    V_SetLength(&axis, &axis, Length(MtxRow(m, i)));
    SetMtxRow(&back, i, axis, back.m[4 * i + 3]);
  }
  mpContainer->SetWorldMtx(&back);
}

// Hands the component back to the factory under its object's depth, or 0 without an object, so
// that the next factory update looks at it again.
void PhysicalComponent::ToPending() {
  if (PhysicalComponentFactory::mpFactory)
    PhysicalComponentFactory::mpFactory->ToPending(this, mpContainer ? mpContainer->GetDepth() : 0);
}

// Records the wish only; the body is made and added in Update.
void PhysicalComponent::CreatePhysical() {
  mFlags |= kWanted;
  ToPending();
}

void PhysicalComponent::DestroyPhysical() {
  mFlags &= ~kWanted;
  ToPending();
}

void PhysicalComponent::Message(int msg) {
  if ((u32)msg == Param(kAtCreateMsg))
    CreatePhysical();
  else if ((u32)msg == Param(kAtDestroyMsg))
    DestroyPhysical();
}

// Ignores its argument and reads the container's world matrix, which must already hold the new
// pose. Placing the body now keeps the next Update from sweeping it across the gap.
void PhysicalComponent::Beam(const Mtx_t*) {
  if (mpBody && mpContainer && mpContainer->IsMovable()) PlaceBody();
}

// Without messages there is no switched state to keep, so nothing is saved. Save and load test the
// same condition, which keeps their pointers in step with this size.
int PhysicalComponent::PersistenceSize() { return HasMessages() ? 4 : 0; }

void* PhysicalComponent::PersistenceSave(void* p) {
  if (!HasMessages()) return p;
  be_store<u32>(p, Is(kWanted) ? 4u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* PhysicalComponent::PersistenceLoad(void* p) {
  if (!HasMessages()) {
    // Nothing was saved for this component, so it takes its starting state and leaves the pointer
    // where it is.
    PersistenceReset();
    return p;
  }
  if (be_load<u32>(p))
    mFlags |= kWanted;
  else
    mFlags &= ~kWanted;
  ToPending();
  mFlags |= kPlacePending;
  return static_cast<u8*>(p) + 4;
}

void PhysicalComponent::PersistenceReset() {
  if (Param(kAtIsActive))
    mFlags |= kWanted;
  else
    mFlags &= ~kWanted;
  ToPending();
  mFlags |= kPlacePending;
}

// ---- PhysicalComponentFactory -------------------------------------------------------------------

PhysicalComponentFactory::PhysicalComponentFactory() {
  for (int i = 0; i < kComponentDepths; ++i) maMoving[i] = maStatic[i] = nullptr;
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void PhysicalComponentFactory::Create() {
  ComponentFactory::Create();
  // Each list starts with a plain Component as its head, so linking and unlinking need no case for
  // an empty list. Where a head could not be made, Move leaves the component where it is.
  for (Component** heads : {maMoving, maStatic}) {
    for (int i = 0; i < kComponentDepths; ++i) {
      if (heads[i]) continue;  // made by an earlier manager: the lists stay as they are
      heads[i] = new (std::nothrow) Component;
      if (!heads[i]) OSReport("PhysicalComponentFactory::Create: no room for a list head\n");
    }
  }
  ComponentFactoryMgr::Register(PhysicalComponent::kType, this);
  ArchetypeMgr::RegisterComponent(PhysicalComponent::kType, (int)PhysicalComponent::kParamBytes,
                                  aPhysicalComponentStructDesc, PhysicalComponent::kNumParams);
}

Component* PhysicalComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) PhysicalComponent(name, container, params);
}

void PhysicalComponentFactory::Update(float dt, int depth) {
  if (depth < 0 || depth >= kComponentDepths || !maHeads[depth]) return;
  for (Component* c = maHeads[depth]->mpNext; c;) {
    c->Update(dt);
    // Read after the component's Update but before it is moved, since moving rewrites mpNext.
    Component* next = c->mpNext;
    auto* p = static_cast<PhysicalComponent*>(c);
    // A component whose body is not in the world stays pending and is tried again at the next
    // call.
    if (p->Is(PhysicalComponent::kInWorld)) {
      if (p->Is(PhysicalComponent::kPlacePending) || (p->mpContainer && p->mpContainer->IsMovable()))
        ToMoving(p, depth);
      else
        ToStatic(p, depth);
    }
    c = next;
  }
  if (!maMoving[depth]) return;
  // Walked second, so a component just moved here is updated again in this call. The next link is
  // read after Update, so an Update that relinked its own component would lead the walk into
  // another list.
  for (Component* c = maMoving[depth]->mpNext; c;) {
    c->Update(dt);
    c = c->mpNext;
  }
}

// Unlinks the component and puts it right behind the head. A depth out of range is clamped, -1
// becoming 0, rather than losing the component.
void PhysicalComponentFactory::Move(Component* c, Component* const* heads, int depth) {
  if (depth < 0) depth = 0;
  if (depth >= kComponentDepths) depth = kComponentDepths - 1;
  Component* head = heads[depth];
  if (!c || !head || c == head) return;
  if (c->mpPrev) c->mpPrev->mpNext = c->mpNext;
  if (c->mpNext) c->mpNext->mpPrev = c->mpPrev;
  c->mpPrev = head;
  c->mpNext = head->mpNext;
  if (head->mpNext) head->mpNext->mpPrev = c;
  head->mpNext = c;
}

// Unlike Move, a depth out of range is not clamped but gives null, as does an empty list.
Component* PhysicalComponentFactory::FirstIn(Component* const* heads, int depth) {
  if (depth < 0 || depth >= kComponentDepths || !heads[depth]) return nullptr;
  return heads[depth]->mpNext;
}
