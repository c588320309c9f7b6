/*
 * Keeps a game object and its rigid body at one pose, with either of them leading. Update builds
 * the body once the collision shape is ready, puts it into or takes it out of the world to match
 * kWanted, and then either key-frames the body towards the object or copies the body's pose onto
 * the object. Messages, persistence and reset change the flags and the mode, and leave insertion
 * to the next Update. An optional action held beside the body enters and leaves the world with it.
 */
#include <cmath>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "platform/os/os.h"
#include "resources/icsstr.h"
#include "resources/rominstance.h"

using Corvanth::Math::MtxRow;

using PD = PhysicalDynamicComponent;

// LoadParams fills mParams by this table. The 14 entries of 4 bytes make up the 56 of kParamBytes,
// so a new parameter has to raise both constants as well.
ComponentStructDescEntry aPhysicalDynamicComponentStructDesc[PD::kNumParams] = {
    {PD::kKeyIsActive, kParamInt, PD::kAtIsActive, 0, nullptr, 0},
    {PD::kKeyIsDynamic, kParamInt, PD::kAtIsDynamic, 0, nullptr, 0},
    {PD::kKeyAsleep, kParamInt, PD::kAtAsleep, 0, nullptr, 0},
    {PD::kKeyCreateMsg, kParamInt, PD::kAtCreateMsg, 0, nullptr, 0},
    {PD::kKeyDestroyMsg, kParamInt, PD::kAtDestroyMsg, 0, nullptr, 0},
    {PD::kKeyDynamicMsg, kParamInt, PD::kAtDynamicMsg, 0, nullptr, 0},
    {PD::kKeyKeyFramedMsg, kParamInt, PD::kAtKeyFramedMsg, 0, nullptr, 0},
    {PD::kKeyShapeName, kParamInt, PD::kAtShapeName, 0, nullptr, 0},
    {PD::kKeyCollisionLayer, kParamInt, PD::kAtCollisionLayer, 0, nullptr, 0},
    {PD::kKeyMass, kParamFloat, PD::kAtMass, 0, nullptr, 0},
    {PD::kKeyFriction, kParamFloat, PD::kAtFriction, 0, nullptr, 0},
    {PD::kKeyRestitution, kParamFloat, PD::kAtRestitution, 0, nullptr, 0},
    {PD::kKeyLinearDamping, kParamFloat, PD::kAtLinearDamping, 0, nullptr, 0},
    {PD::kKeyAngularDamping, kParamFloat, PD::kAtAngularDamping, 0, nullptr, 0},
};

namespace {

PhysicalDynamicComponentFactory gPhysicalDynamicCompFact;

hkWorld* World() {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  return physics ? physics->getWorld() : nullptr;
}

// The object's world matrix, and its own placement made to agree with it (so that the
// next matrix update keeps it there).
void SetObjectPose(ComponentContainer* c, const Mtx_t& world) {
  c->SetWorldMtx(&world);
  Mtx_t local = world;
  if (const ComponentContainer* parent = c->GetParent()) {
    // Matrices act on row vectors, so world = local * parent and local = world * inverse(parent).
    // With an unrotated parent at x 10 and a world x of 12, the local x becomes 12 * 1 + 1 * -10 =
    // 2.
    Mtx_t inverse;
    Mtx_Inverse(&inverse, parent->GetWorldMtx());
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col)
        local.m[4 * row + col] = world.m[4 * row] * inverse.m[col] + world.m[4 * row + 1] * inverse.m[4 + col] +
                                 world.m[4 * row + 2] * inverse.m[8 + col] + world.m[4 * row + 3] * inverse.m[12 + col];
  }
  c->SetLocalMtx(&local);
}

// The matrix of a saved or simulated pose: rotation (engine convention, normalised) and
// position.
Mtx_t PoseMatrix(Q_t q, const V_t& p) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // A zero or NaN length fails the comparison and yields the identity, which avoids a division by
  // zero.
  q = len > 0.0f ? Q_t{q.x / len, q.y / len, q.z / len, q.w / len} : Q_t{0, 0, 0, 1};
  Mtx_t m;
  Mtx_QV(&m, &q, &p);
  return m;
}

}  // namespace

// Takes neither kWanted nor kDynamic from the parameters; PersistenceReset does that. Until
// something sets them, the body is key-framed and stays out of the world.
PhysicalDynamicComponent::PhysicalDynamicComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

PhysicalDynamicComponent::~PhysicalDynamicComponent() {
  if (mpContainer) mpContainer->EnableOcclusion(1);
  RemoveAction();
  ComponentContainerMgr::DeletePhysical(mpBody, mpShape, Is(kInWorld) ? 1 : 0);
  mpBody = nullptr;
  mpShape = nullptr;
}

void PhysicalDynamicComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aPhysicalDynamicComponentStructDesc);
}

// A shape already held ends this early. The new one may not be ready when this returns, so
// CreateBody checks for that itself.
void PhysicalDynamicComponent::Init() {
  if (mpShape) return;
  u32 shape = Param(kAtShapeName);
  const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr;
  if (!shape && ri) shape = RomInstance_IcsName(ri);
  if (!shape) {
    OSReport("PhysicalDynamicComponent::Init - %s names no collision shape, it has no body\n", Where());
    return;
  }
  mpShape = IcsStr::Create(shape, 0, 0);
  if (!mpShape)
    OSReport(
        "PhysicalDynamicComponent::Init - collision shape %08x of %s is found nowhere, the object has no body\n",
        shape, Where());
}

// Update calls this for as long as there is no body, so an early return for a shape that is not
// ready just means another try at the next update.
void PhysicalDynamicComponent::CreateBody() {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  if (!physics || !mpContainer || !mpShape || !mpShape->Is(StreamDataEntry::kReady)) return;
  hkShape* shape = mpShape->GetShape();
  if (!shape) return;
  float mass = ParamF(kAtMass);
  // The negated comparison catches NaN along with zero and negative values; infinity needs the
  // second test.
  if (!(mass > 0.0f) || !std::isfinite(mass)) {
    OSReport("PhysicalDynamicComponent::Update - %s has mass %g, its body takes mass 1\n", Where(), (double)mass);
    mass = 1.0f;
  }
  // The shape's diagonal is scaled by the mass: 0.5 on an axis with mass 20 gives an inertia of
  // 10.
  const f32* unit = mpShape->GetDiagonal();
  const V_t inertia = {unit[0] * mass, unit[1] * mass, unit[2] * mass};
  const V_t centre = {mpShape->GetVector()[0], mpShape->GetVector()[1], mpShape->GetVector()[2]};
  const Mtx_t& m = *mpContainer->GetWorldMtx();
  const V_t position = MtxRow(m, 3);
  const Q_t rotation = GameplayPhysics_RotationOf(m);
  mpBody = physics->createRigidBody(shape, &position, &rotation,
                                    physics->crc32ToCollisionLayer(Param(kAtCollisionLayer)),
                                    hkMotion::MOTION_BOX_INERTIA, mass, ParamF(kAtFriction), ParamF(kAtRestitution),
                                    ParamF(kAtLinearDamping), ParamF(kAtAngularDamping), &inertia, &centre);
  if (!mpBody) return;
  physics->setObjectName(mpBody, (int)mpContainer->GetName());
  physics->setObjectComponent(mpBody, this);
  physics->setObjectSurfaceComponent(mpBody, SurfacePropertiesComponent::FromComponentContainer(mpContainer));
  // The body now stands at the loaded pose, which came from the object's matrix, so Update may run
  // the base update again.
  mFlags &= ~kSavedPose;
  if (!IsDynamic()) mpBody->setMotionType(hkMotion::MOTION_KEYFRAMED);
  if (Is(kWanted))
    if (hkWorld* world = physics->getWorld()) {
      Insert(world);
      // The body was created at the object's present pose, so no placing is due. Without a world
      // the flag stays for Update to handle.
      mFlags &= ~kReplace;
    }
  mpContainer->SetFlags(ComponentContainer::kMovable);
}

void PhysicalDynamicComponent::Insert(hkWorld* world) {
  if (mpAction && !Is(kActionAdded)) {
    world->addAction(mpAction);
    mFlags |= kActionAdded;
  }
  world->addEntity(mpBody,
                   Param(kAtAsleep) ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  mFlags |= kInWorld;
}

// The worlds are asked of the action and the body themselves, so either may be in none. kWanted is
// left alone, which lets Update insert the body again after a mode change.
void PhysicalDynamicComponent::TakeOut() {
  if (mpAction && Is(kActionAdded)) {
    if (hkWorld* world = mpAction->getWorld()) world->removeAction(mpAction);
    mFlags &= ~kActionAdded;
  }
  if (mpBody)
    if (hkWorld* world = mpBody->getWorld()) world->removeEntity(mpBody);
  mFlags &= ~kInWorld;
}

void PhysicalDynamicComponent::PlaceBody() {
  if (!mpBody || !mpContainer) return;
  const Mtx_t& m = *mpContainer->GetWorldMtx();
  mpBody->setPositionAndRotation(ToHk(MtxRow(m, 3)), ToHkRotation(GameplayPhysics_RotationOf(m)));
}

void PhysicalDynamicComponent::StopBody() {
  if (!mpBody) return;
  mpBody->activate();
  mpBody->setLinearVelocity(hkVector4{0, 0, 0, 0});
  mpBody->activate();
  mpBody->setAngularVelocity(hkVector4{0, 0, 0, 0});
}

void PhysicalDynamicComponent::Update(float dt) {
  if (!Is(kSavedPose)) Component::Update(dt);
  if (!mpBody) {
    CreateBody();
  } else if (Is(kInWorld) && !Is(kWanted)) {
    TakeOut();
  } else if (!Is(kInWorld) && Is(kWanted)) {
    if (hkWorld* world = World()) {
      // The request to take the object's pose is dropped once there is a world to enter; until
      // then it stands.
      if (Is(kReplace)) PlaceBody();
      mFlags &= ~kReplace;
      Insert(world);
    }
  }
  if (!mpBody || !mpContainer) return;

  if (!IsDynamic()) {
    if (!Is(kInWorld)) return;
    V_t position;
    Q_t rotation;
    if (GameplayPhysics_BodyAtPose(mpBody, *mpContainer->GetWorldMtx(), kRestLimit, &position, &rotation)) {
      // A key-framed body keeps the velocity of its last step, so without this stop it would drift
      // on past the object. kMoved limits the stop to the first update at rest.
      if (Is(kMoved)) StopBody();
      mFlags &= ~kMoved;
    } else {
      // At 60 frames a second dt is about 0.0167 and is raised to 0.02, so the rate handed over is
      // at most 50 and a very short frame cannot cause an extreme velocity.
      const float step = dt > kMinKeyFrameStep ? dt : kMinKeyFrameStep;
      hkKeyFrameUtility::applyHardKeyFrame(ToHk(position), ToHkRotation(rotation), 1.0f / step, mpBody);
      mFlags |= kMoved;
    }
    return;
  }
  SetObjectPose(mpContainer, PoseMatrix(FromHkRotation(mpBody->getRotation()), ToV(mpBody->getPosition())));
}

void PhysicalDynamicComponent::Message(int msg) {
  const u32 m = (u32)msg;
  // An unset message parameter reads as 0 and would otherwise match.
  if (!m) return;
  if (m == Param(kAtCreateMsg))
    CreatePhysical();
  else if (m == Param(kAtDestroyMsg))
    DestroyPhysical();
  // Tested apart from the create and destroy pair, so one message can both ask for the body and
  // make it dynamic.
  if (m == Param(kAtDynamicMsg)) {
    SetDynamic(1);
    // SetDynamic returns early when the mode stays, so this wakes a body that was dynamic already.
    if (mpBody) mpBody->activate();
  } else if (m == Param(kAtKeyFramedMsg)) {
    SetDynamic(0);
  }
}

void PhysicalDynamicComponent::SetDynamic(int dynamic) {
  const bool on = dynamic != 0;
  if (on == IsDynamic()) return;
  if (on)
    mFlags |= kDynamic;
  else
    mFlags &= ~kDynamic;
  if (mpContainer) mpContainer->EnableOcclusion(on ? 0 : 1);
  if (!mpBody) return;
  mpBody->setMotionType(on ? hkMotion::MOTION_DYNAMIC : hkMotion::MOTION_KEYFRAMED);
  mpBody->activate();
  if (!on && Is(kInWorld)) {
    TakeOut();
    mFlags |= kReplace;
  }
}

void PhysicalDynamicComponent::AddAction(hkAction* action) {
  if (mpAction || !action) return;
  mpAction = action;
  // Without a world the action is just held, and Insert adds it later.
  if (hkWorld* world = World()) {
    world->addAction(action);
    mFlags |= kActionAdded;
  }
}

void PhysicalDynamicComponent::RemoveAction() {
  if (!mpAction) return;
  if (Is(kActionAdded))
    if (hkWorld* world = mpAction->getWorld()) world->removeAction(mpAction);
  mFlags &= ~kActionAdded;
  // Comes after the removal from the world, since dropping the reference may destroy the action.
  mpAction->removeReference();
  mpAction = nullptr;
}

// The matrix argument is not read: PlaceBody uses the container's world matrix, so the container
// has to be moved first.
void PhysicalDynamicComponent::Beam(const Mtx_t*) { PlaceBody(); }

void* PhysicalDynamicComponent::PersistenceSave(void* p) {
  u8* out = static_cast<u8*>(p);
  // A pose is saved from a dynamic body that leads its object; with kReplace set, the body has yet
  // to take the object's pose.
  const bool valid = mpBody && IsDynamic() && !Is(kReplace);
  Q_t q = {0, 0, 0, 0};
  V_t at = {0, 0, 0};
  if (valid) {
    q = FromHkRotation(mpBody->getRotation());
    at = ToV(mpBody->getPosition());
  }
  // Rotation fills bytes 0 to 15 and position 16 to 27; the wanted, dynamic and valid bytes
  // follow. PersistenceLoad reads the same offsets.
  const f32 words[7] = {q.x, q.y, q.z, q.w, at.x, at.y, at.z};
  for (int i = 0; i < 7; ++i) be_store<f32>(out + 4 * i, words[i]);
  out[28] = Is(kWanted) ? 1 : 0;
  out[29] = IsDynamic() ? 1 : 0;
  out[30] = valid ? 1 : 0;
  out[31] = 0;
  return out + kSaveBytes;
}

void* PhysicalDynamicComponent::PersistenceLoad(void* p) {
  const u8* in = static_cast<const u8*>(p);
  if (in[28])
    mFlags |= kWanted;
  else
    mFlags &= ~kWanted;
  // Has to precede the pose handling, which tests the loaded mode. It may itself take the body
  // out, hence the kInWorld check below.
  SetDynamic(in[29]);
  if (mpBody) {
    StopBody();
    if (Is(kInWorld)) TakeOut();
  }
  const Q_t q = {be_load<f32>(in), be_load<f32>(in + 4), be_load<f32>(in + 8), be_load<f32>(in + 12)};
  const V_t at = {be_load<f32>(in + 16), be_load<f32>(in + 20), be_load<f32>(in + 24)};
  const bool valid = in[30] != 0;
  if (mpBody && valid && IsDynamic()) {
    mpBody->setPositionAndRotation(ToHk(at), ToHkRotation(q));
  } else {
    // The object leads here: there is no valid pose, the mode is key-framed, or no body exists
    // yet. In the last case a valid dynamic pose goes onto the object, and CreateBody later builds
    // the body from it.
    mFlags |= kReplace;
    if (valid && IsDynamic() && mpContainer) {
      mFlags |= kSavedPose;
      SetObjectPose(mpContainer, PoseMatrix(q, at));
    }
  }
  return static_cast<u8*>(p) + kSaveBytes;
}

void PhysicalDynamicComponent::PersistenceReset() {
  if (Param(kAtIsActive))
    mFlags |= kWanted;
  else
    mFlags &= ~kWanted;
  SetDynamic((int)Param(kAtIsDynamic));
  if (mpBody) {
    StopBody();
    if (Is(kInWorld)) TakeOut();
  }
  // The next insertion starts from the object's pose, whatever the mode.
  mFlags |= kReplace;
}

// ---- PhysicalDynamicComponentFactory -----------------------------------------------------------

PhysicalDynamicComponentFactory::PhysicalDynamicComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void PhysicalDynamicComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(PD::kType, this);
  ArchetypeMgr::RegisterComponent(PD::kType, (int)PD::kParamBytes, aPhysicalDynamicComponentStructDesc,
                                  PD::kNumParams);
}

Component* PhysicalDynamicComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) PhysicalDynamicComponent(name, container, params);
}
