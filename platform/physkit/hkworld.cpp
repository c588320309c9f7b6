/*
 * Runs bodies, phantoms, constraints and actions on a Bullet dynamics world. Adds and removals go
 * through a queue of requests that is worked off when the outermost lock is released, at once if
 * nothing holds it. A step applies actions, detects collisions, reports contacts, solves, moves
 * the bodies and refreshes their broadphase boxes. Bullet's callbacks only note pair changes and
 * dropped contact points; `deliverEvents` later hands them to phantoms and listeners at points
 * where the world can bear a callback. Bullet objects lead back to their collidable by user
 * pointer and carry their kind as user index.
 */
#include "platform/physkit/hkworld.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <cmath>

#include "platform/physkit/hkbroadphase.h"
#include "platform/physkit/hkbullet.h"

using namespace hkbt;

namespace {

constexpr f32 kPi = 3.14159265f;

// The simulation's world with its step cut into the pieces the kit's step orders itself.
class StepWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  // These open protected parts of Bullet's world, so that stepDeltaTime can run listeners between
  // detection and solving; stepSimulation would run everything in one go.
  void predict(btScalar dt) { predictUnconstraintMotion(dt); }
  void islands() { calculateSimulationIslands(); }
  void integrate(btScalar dt) { integrateTransforms(dt); }
  void activation(btScalar dt) { updateActivationState(dt); }
};

// The shape of a box phantom: its box, whatever the frame. The simulation widens every
// box by the contact threshold, so the box is handed over that much smaller.
class AabbShape : public btCollisionShape {
 public:
  AabbShape() { m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE; }
  // With a threshold of 0.02, a side from 0 to 1 is stored as 0.02 to 0.98 and Bullet widens it
  // back to 0 to 1.
  void set(const hkAabb& box) {
    const btVector3 t(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    m_min = V(box.m_min) + t;
    m_max = V(box.m_max) - t;
    for (int i = 0; i < 3; ++i) {
      // A side thinner than twice the threshold would turn inside out, so it shrinks to its
      // middle: 0 to 0.03 becomes 0.015 at both ends.
      if (m_min[i] > m_max[i]) m_min[i] = m_max[i] = (box.m_min(i) + box.m_max(i)) * 0.5f;
    }
  }
  void getAabb(const btTransform&, btVector3& aabbMin, btVector3& aabbMax) const override {
    aabbMin = m_min;
    aabbMax = m_max;
  }
  void setLocalScaling(const btVector3& s) override { m_scaling = s; }
  const btVector3& getLocalScaling() const override { return m_scaling; }
  void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setZero(); }
  const char* getName() const override { return "AabbPhantom"; }
  void setMargin(btScalar) override {}
  btScalar getMargin() const override { return 0; }

 private:
  btVector3 m_min{0, 0, 0}, m_max{0, 0, 0}, m_scaling{1, 1, 1};
};

// Contact points reported as added, until the simulation drops them.
struct PointRecord {
  hkWorld* world;
  const hkCollidable* a;
  const hkCollidable* b;
  u32 id;
  // Index of the next free record while this one is on the free list; -1 ends the list.
  int nextFree;
};
// Shared by all worlds, because Bullet's contact-destroyed callback is global and gets nothing but
// the point's user data. Each record therefore names its world.
hkArray<PointRecord> sPoints;
int sFreePoint = -1;
// Ids are handed out in rising order and skip 0 when the counter wraps, so a reused record still
// gets a new id.
u32 sNextPointId = 1;

bool OnContactDestroyed(void* data);

// The geometric mean of the two: frictions of 0.25 and 1 give 0.5, and a body with friction 0
// slides on everything.
btScalar CombineFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return std::sqrt(a->getFriction() * b->getFriction());
}

btScalar CombineRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return std::sqrt(a->getRestitution() * b->getRestitution());
}

// Damping as velocity lost per second: the simulation keeps (1 - d)^dt of it.
btScalar Damping(f32 perSecond) { return perSecond > 0.0f ? 1.0f - std::exp(-perSecond) : 0.0f; }

}  // namespace

// The bounding volume of a body's phantom callback shape, moved with the body.
struct hkRigidBody::Sensor : btCollisionObject {
  hkBvShape* bv;
  hkPhantomCallbackShape* callback;
  // What the callback has been told is inside. `seen` holds what the current step found;
  // processSensors compares the two to tell enters from leaves, then empties `seen`.
  hkArray<const hkCollidable*> touching;
  hkArray<const hkCollidable*> seen;
};

// ---- The world's simulation ---------------------------------------------------------------------

struct PairEvent {
  // True for a beginning, false for an end. The pointers hold no reference, so forgetCollidable
  // drops the waiting events of an object that leaves the world.
  bool added;
  hkPhantom* phantom;
  const hkCollidable* other;
};

// A copy of what listeners need about a dropped point, because its PointRecord may be reused
// before the event is delivered.
struct RemovedPoint {
  const hkCollidable* a;
  const hkCollidable* b;
  u32 id;
};

struct hkWorld::Impl {
  // Pairs go through the world's filter; phantoms and callbacks shapes never reach the
  // contact stage this way.
  struct Filter : btOverlapFilterCallback {
    const hkWorld* world;
    // Decides which pairs get as far as contact tests. Bullet's own group and mask bits are not
    // consulted. Phantom pairs are turned away here, yet phantoms still learn of them, since the
    // sweep reports pairs to the Pairs callback separately.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
      const btCollisionObject* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
      const btCollisionObject* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
      const int k0 = Kind(o0), k1 = Kind(o1);
      if (IsPhantomKind(k0) || IsPhantomKind(k1)) return false;
      const hkCollidable* c0 = Collidable(o0);
      const hkCollidable* c1 = Collidable(o1);
      if (k0 == kSensor || k1 == kSensor) {
        // Two sensors never meet, nor does a sensor meet the body that carries it, as both share
        // one collidable. The fixed-against-fixed test below is skipped for sensors, so a sensor
        // on a fixed body can still notice other fixed bodies.
        if (k0 == k1 || c0 == c1) return false;
      } else if (o0->isStaticOrKinematicObject() && o1->isStaticOrKinematicObject()) {
        return false;
      }
      return world->isCollisionEnabled(c0->getCollisionFilterInfo(), c1->getCollisionFilterInfo());
    }
  };

  // Every pair the sweep begins or ends; those of phantoms are kept for delivery. While it
  // sorts a box's edges in or along, one axis after the other, the sweep judges each edge it
  // passes by the other two axes as they stand at that moment: a box added next to another
  // that overlaps it on x and y but lies beyond it on z begins a pair as its z minimum
  // passes and ends it as its z maximum follows, and a box moved across two axes at once may
  // do the same. A pair's end that meets its beginning still waiting for delivery takes it
  // back (and the other way round): only the changes that last are delivered, each once.
  struct Pairs : btOverlappingPairCallback {
    Impl* impl;
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) override {
      note(true, p0, p1);
      return nullptr;
    }
    void* removeOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1, btDispatcher*) override {
      note(false, p0, p1);
      return nullptr;
    }
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}
    void note(bool added, btBroadphaseProxy* p0, btBroadphaseProxy* p1) {
      const btCollisionObject* o[2] = {static_cast<btCollisionObject*>(p0->m_clientObject),
                                       static_cast<btCollisionObject*>(p1->m_clientObject)};
      // Both sides are tried, so a pair of two phantoms gives each of them its own event.
      for (int i = 0; i < 2; ++i) {
        if (!IsPhantomKind(Kind(o[i])) || Kind(o[1 - i]) == kSensor) continue;
        const hkCollidable* self = Collidable(o[i]);
        const hkCollidable* other = Collidable(o[1 - i]);
        // Only beginnings ask the filter. An end passes whatever the filter says now, so an
        // overlap begun under other filter settings can still be closed; removeOverlap ignores an
        // end it has no beginning for.
        if (added && !impl->owner->isCollisionEnabled(self->getCollisionFilterInfo(), other->getCollisionFilterInfo()))
          continue;
        hkPhantom* phantom = static_cast<hkPhantom*>(self->getOwner());
        if (!takeBack(added, phantom, other)) impl->pairEvents.pushBack(PairEvent{added, phantom, other});
      }
    }
    // Drops the waiting opposite change of the pair, if there is one.
    bool takeBack(bool added, const hkPhantom* phantom, const hkCollidable* other) {
      // The newest waiting event of the pair decides. A waiting beginning met by an end is removed
      // and nothing is queued. If the waiting event is of the same sort, the new one is queued
      // too, and addOverlap or removeOverlap later ignores the repeat.
      hkArray<PairEvent>& events = impl->pairEvents;
      for (int i = events.getSize() - 1; i >= 0; --i) {
        const PairEvent& e = events[i];
        if (e.phantom != phantom || e.other != other) continue;
        if (e.added == added) return false;
        events.removeAtAndCopy(i);
        return true;
      }
      return false;
    }
  };

  Impl(hkWorld* world, const hkWorldCinfo& info) : owner(world), maxObjects(info.m_maxNumObjects) {
    filter.world = world;
    pairs.impl = this;
    config = new btDefaultCollisionConfiguration();
    dispatcher = new btCollisionDispatcher(config);
    // The world is a cube about the origin: a size of 2000 spans -1000 to 1000 on each axis.
    const btScalar h = info.m_broadPhaseWorldSize * 0.5f;
    // The sweep's handle table has a fixed size, which is why doAddEntity and doAddPhantom count
    // objects against maxObjects before adding.
    broadphase = new bt32BitAxisSweep3(btVector3(-h, -h, -h), btVector3(h, h, h), (unsigned)maxObjects + 1);
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    broadphase->setOverlappingPairUserCallback(&pairs);
    solver = new btSequentialImpulseConstraintSolver();
    sim = new StepWorld(dispatcher, broadphase, solver, config);
    sim->setGravity(V(info.m_gravity));
    // Only awake objects move in a step: the others' boxes are brought up to date when
    // they are placed (see hkWorld::unlock).
    sim->setForceUpdateAllAabbs(false);
    // These three hooks are process-wide in Bullet, not per world. Every world sets the same
    // functions, so having several worlds does no harm.
    gContactDestroyedCallback = OnContactDestroyed;
    gCalculateCombinedFrictionCallback = CombineFriction;
    gCalculateCombinedRestitutionCallback = CombineRestitution;
  }
  // The world goes first, as it still uses the solver, broadphase and dispatcher while it is torn
  // down; the configuration goes last because the dispatcher was built on it.
  ~Impl() {
    delete sim;
    delete solver;
    delete broadphase;
    delete dispatcher;
    delete config;
  }

  hkWorld* owner;
  int maxObjects;
  // Handles in use: one for each simulated body, one for each of its sensors and one for each
  // simulated phantom. Objects turned away by a full broadphase are not counted.
  int numObjects = 0;
  Filter filter;
  Pairs pairs;
  btDefaultCollisionConfiguration* config;
  btCollisionDispatcher* dispatcher;
  bt32BitAxisSweep3* broadphase;
  btSequentialImpulseConstraintSolver* solver;
  StepWorld* sim;
  hkArray<PairEvent> pairEvents;
  hkArray<RemovedPoint> removedPoints;
  hkArray<btCollisionObject*> movedWhileLocked;  // placed inside a step or callback
};

btCollisionWorld* hkbt::Simulation(const hkWorld* world) { return world->getImpl()->sim; }

namespace {

// Wakes every body whose box overlaps the object's: what rested on a body that goes, or
// leaned against it, must not hang in the air asleep. Only bodies that move are woken.
void WakePartners(btBroadphaseInterface* broadphase, btCollisionObject* o) {
  // Partners come from the broadphase's pair cache, so overlapping boxes are enough and no contact
  // is needed. Call this before the object is removed, since removal takes its pairs away.
  const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
  if (!proxy) return;
  btBroadphasePairArray& pairs = broadphase->getOverlappingPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) {
    const btBroadphaseProxy* other = pairs[i].m_pProxy0 == proxy   ? pairs[i].m_pProxy1
                                     : pairs[i].m_pProxy1 == proxy ? pairs[i].m_pProxy0
                                                                   : nullptr;
    // The upcast gives null for anything that is not a rigid body, which leaves out sensors.
    btRigidBody* partner = other ? btRigidBody::upcast(static_cast<btCollisionObject*>(other->m_clientObject)) : nullptr;
    if (partner && !partner->isStaticOrKinematicObject() && Kind(partner) == kEntity) partner->activate(true);
  }
}

bool OnContactDestroyed(void* data) {
  // The user data is the record's index plus one, so that record 0 does not look like a point
  // without a record. A value of 5 means record 4.
  const int i = (int)(intptr_t)data - 1;
  if (i < 0 || i >= sPoints.getSize()) return false;
  PointRecord& r = sPoints[i];
  // Only noted here, because Bullet may call this in the middle of detection or of removing a
  // body; deliverEvents tells the listeners later.
  if (r.world) r.world->getImpl()->removedPoints.pushBack(RemovedPoint{r.a, r.b, r.id});
  r.world = nullptr;
  r.nextFree = sFreePoint;
  sFreePoint = i;
  return true;
}

// Takes the head of the free list, or grows the array when the list is empty. Growing may move the
// records, so callers keep the index and not a reference.
int NewPointRecord(hkWorld* world, const hkCollidable* a, const hkCollidable* b) {
  int i = sFreePoint;
  if (i >= 0) {
    sFreePoint = sPoints[i].nextFree;
  } else {
    i = sPoints.getSize();
    sPoints.pushBack(PointRecord{});
  }
  sPoints[i] = PointRecord{world, a, b, sNextPointId++, -1};
  if (sNextPointId == 0) sNextPointId = 1;
  return i;
}

template <class T>
void AddOnce(hkArray<T*>& list, T* item) {
  if (list.indexOf(item) < 0) list.pushBack(item);
}

template <class T>
void RemoveOnce(hkArray<T*>& list, T* item) {
  const int i = list.indexOf(item);
  if (i >= 0) list.removeAtAndCopy(i);
}

}  // namespace

// ---- Collidables and world objects ----------------------------------------------------------------

const hkCollidable* hkCdBody::getRootCollidable() const {
  // Climbs to the topmost parent. The cast relies on that one being a full hkCollidable.
  const hkCdBody* b = this;
  while (b->m_parent) b = b->m_parent;
  return static_cast<const hkCollidable*>(b);
}

hkRigidBody* hkGetRigidBody(const hkCollidable* collidable) {
  if (!collidable || collidable->getBroadPhaseHandle()->getType() != hkWorldObject::BROAD_PHASE_ENTITY) return nullptr;
  return static_cast<hkRigidBody*>(collidable->getOwner());
}

void hkWorldObject::setProperty(u32 key, hkPropertyValue value) {
  // An existing key has its value replaced, so a key occurs at most once and the lookups can stop
  // at the first match.
  for (hkProperty& p : m_properties) {
    if (p.m_key == key) {
      p.m_value = value;
      return;
    }
  }
  m_properties.pushBack(hkProperty{key, value});
}

bool hkWorldObject::hasProperty(u32 key) const {
  for (const hkProperty& p : m_properties)
    if (p.m_key == key) return true;
  return false;
}

hkPropertyValue hkWorldObject::getProperty(u32 key) const {
  for (const hkProperty& p : m_properties)
    if (p.m_key == key) return p.m_value;
  // A missing key reads as zero data, the same as a stored zero; hasProperty tells the two apart.
  hkPropertyValue none;
  none.m_data = 0;
  return none;
}

void hkWorldObject::removeProperty(u32 key) {
  for (int i = 0; i < m_properties.getSize(); ++i) {
    if (m_properties[i].m_key == key) {
      m_properties.removeAtAndCopy(i);
      return;
    }
  }
}

// ---- Actions ----------------------------------------------------------------------------------

hkUnaryAction::hkUnaryAction(hkEntity* entity) : m_entity(entity) {
  if (m_entity) m_entity->addReference();
}

hkUnaryAction::~hkUnaryAction() {
  if (m_entity) m_entity->removeReference();
}

void hkUnaryAction::setEntity(hkEntity* entity) {
  // The new reference is taken before the old one is dropped, so setting the same entity again
  // cannot destroy it in between.
  if (entity) entity->addReference();
  if (m_entity) m_entity->removeReference();
  m_entity = entity;
}

void hkUnaryAction::getEntities(hkArray<hkEntity*>& entitiesOut) {
  if (m_entity) entitiesOut.pushBack(m_entity);
}

// ---- Motion -----------------------------------------------------------------------------------

hkMotion::MotionType hkMotion::getType() const { return m_body->m_motionType; }

// Reads as zero while the body is fixed or key-framed, but the stored mass stays and applies again
// once the body becomes dynamic.
f32 hkMotion::getMass() const { return m_body->isFixedOrKeyframed() ? 0.0f : m_body->m_mass; }

f32 hkMotion::getMassInv() const { return m_body->m_bt->getInvMass(); }

hkVector4 hkMotion::getLinearVelocity() const { return V(m_body->m_bt->getLinearVelocity()); }

hkVector4 hkMotion::getAngularVelocity() const { return V(m_body->m_bt->getAngularVelocity()); }

void hkMotion::setLinearVelocity(const hkVector4& v) {
  // Fixed bodies ignore velocities. Key-framed ones take them, because the step moves them by
  // their velocity.
  if (m_body->m_motionType != MOTION_FIXED) m_body->m_bt->setLinearVelocity(V(v));
}

void hkMotion::setAngularVelocity(const hkVector4& w) {
  if (m_body->m_motionType != MOTION_FIXED) m_body->m_bt->setAngularVelocity(V(w));
}

void hkMotion::applyLinearImpulse(const hkVector4& impulse) { m_body->m_bt->applyCentralImpulse(V(impulse)); }

void hkMotion::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
  btRigidBody* b = m_body->m_bt;
  // Bullet wants the point as an offset from the centre of mass; an impulse through the centre
  // itself gives no spin.
  b->applyImpulse(V(impulse), V(point) - b->getCenterOfMassPosition());
}

void hkMotion::applyAngularImpulse(const hkVector4& impulse) { m_body->m_bt->applyTorqueImpulse(V(impulse)); }

void hkMotion::applyForce(f32 deltaTime, const hkVector4& force) {
  // The force becomes an impulse straight away instead of waiting for the step: 60 over 1/60 of a
  // second changes momentum by 1.
  m_body->m_bt->applyCentralImpulse(V(force) * deltaTime);
}

void hkMotion::applyForce(f32 deltaTime, const hkVector4& force, const hkVector4& point) {
  btRigidBody* b = m_body->m_bt;
  b->applyImpulse(V(force) * deltaTime, V(point) - b->getCenterOfMassPosition());
}

void hkMotion::applyTorque(f32 deltaTime, const hkVector4& torque) {
  m_body->m_bt->applyTorqueImpulse(V(torque) * deltaTime);
}

// ---- Entities ---------------------------------------------------------------------------------

void hkEntity::activate() {
  btRigidBody* b = static_cast<hkRigidBody*>(this)->getBulletBody();
  // Fixed bodies are left asleep. A key-framed body passes this test, but Bullet does not let
  // activate change its never-sleep state.
  if (b && !b->isStaticObject()) b->activate(true);
}

bool hkEntity::isActive() const {
  const btRigidBody* b = static_cast<const hkRigidBody*>(this)->getBulletBody();
  return b && b->isActive();
}

void hkEntity::addCollisionListener(hkCollisionListener* listener) {
  if (!listener) return;
  // In a world the change goes through the request queue, so the list cannot change while contact
  // events are being sent over it. Outside a world nothing walks the list, and the change is made
  // directly.
  if (m_world)
    m_world->request(hkWorld::OP_ADD_ENTITY_LISTENER, this, listener);
  else
    AddOnce(m_collisionListeners, listener);
}

void hkEntity::removeCollisionListener(hkCollisionListener* listener) {
  if (m_world)
    m_world->request(hkWorld::OP_REMOVE_ENTITY_LISTENER, this, listener);
  else
    RemoveOnce(m_collisionListeners, listener);
}

hkRigidBodyCinfo::hkRigidBodyCinfo() {
  m_position.setZero();
  m_rotation = hkQuaternion::identity();
  m_linearVelocity.setZero();
  m_angularVelocity.setZero();
  m_inertiaTensor.setIdentity();
  m_centerOfMass.setZero();
}

namespace {

// Bounding volumes with phantom callback children, on the body's shape or on the members
// of its list.
void FindSensorShapes(const hkShape* shape, hkArray<hkBvShape*>& out, int depth) {
  // The body's own shape is depth 0 and the members of its list are depth 1; a list inside that
  // list is not searched.
  if (!shape || depth > 1) return;
  if (shape->getType() == hkShape::SHAPE_BV) {
    hkBvShape* bv = const_cast<hkBvShape*>(static_cast<const hkBvShape*>(shape));
    if (bv->getChildShape() && bv->getChildShape()->getType() == hkShape::SHAPE_PHANTOM_CALLBACK &&
        bv->getBoundingVolumeShape() && bv->getBoundingVolumeShape()->getBulletShape())
      out.pushBack(bv);
  } else if (shape->getType() == hkShape::SHAPE_LIST) {
    const hkListShape* list = static_cast<const hkListShape*>(shape);
    for (int i = 0; i < list->getNumChildShapes(); ++i) FindSensorShapes(list->getChildShape(i), out, depth + 1);
  }
}

}  // namespace

// Builds the Bullet body with mass zero, then lets applyMassProperties set the real mass and flags
// from the motion type. Placement comes after that and needs m_com, which is why it is set up
// first. The body keeps a reference on its shape.
hkRigidBody::hkRigidBody(const hkRigidBodyCinfo& info)
    : m_shape(info.m_shape), m_motionType(info.m_motionType), m_mass(info.m_mass), m_com(info.m_centerOfMass) {
  m_com.w = 0.0f;
  m_motion.m_body = this;
  m_collidable.m_broadPhaseHandle.m_type = BROAD_PHASE_ENTITY;
  m_collidable.m_collisionFilterInfo = info.m_collisionFilterInfo;
  m_collidable.m_shape = m_shape;
  if (m_shape) m_shape->addReference();
  // Only the diagonal of the tensor is used, as Bullet takes inertia along the body's own axes.
  m_inertia = hkVector4{info.m_inertiaTensor.col[0].x, info.m_inertiaTensor.col[1].y, info.m_inertiaTensor.col[2].z, 0};

  HostScope host;
  btCollisionShape* shape = m_shape ? m_shape->getBulletShape() : nullptr;
  if (!shape) {
    // Bullet needs a shape on every body, so one with none, or whose shape never touches anything
    // by itself, gets an empty one.
    m_ownShape = new btEmptyShape();
    shape = m_ownShape;
  } else if (hasCenterOfMassOffset()) {
    // The simulation moves bodies about their centre of mass: the shape moves the other way.
    btCompoundShape* moved = new btCompoundShape(false, 1);
    moved->addChildShape(btTransform(btQuaternion::getIdentity(), -V(m_com)), shape);
    m_ownShape = moved;
    shape = moved;
  }
  btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, shape);
  ci.m_friction = info.m_friction;
  ci.m_restitution = info.m_restitution;
  // Damping turns a rate of 1 per second into 1 - e^-1, about 0.632. Bullet raises the remaining
  // 0.368 to the step's length, so two steps of half a second slow a body as much as one of a full
  // second.
  ci.m_linearDamping = Damping(info.m_linearDamping);
  ci.m_angularDamping = Damping(info.m_angularDamping);
  m_bt = new btRigidBody(ci);
  m_bt->setUserPointer(&m_collidable);
  m_bt->setUserIndex(kEntity);
  m_collidable.m_bt = m_bt;
  applyMassProperties();
  setPositionAndRotation(info.m_position, info.m_rotation);
  m_bt->setLinearVelocity(V(info.m_linearVelocity));
  m_bt->setAngularVelocity(V(info.m_angularVelocity));

  hkArray<hkBvShape*> volumes;
  FindSensorShapes(m_shape, volumes, 0);
  for (hkBvShape* bv : volumes) {
    Sensor* s = new (hkHostAlloc(sizeof(Sensor))) Sensor;
    s->bv = bv;
    s->callback = static_cast<hkPhantomCallbackShape*>(bv->getChildShape());
    s->setCollisionShape(bv->getBoundingVolumeShape()->getBulletShape());
    s->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // A pair is skipped when both sides sleep. The sensor never sleeps, so a body lying asleep
    // inside it is still tested.
    s->setActivationState(DISABLE_DEACTIVATION);
    // The sensor shares the body's collidable, so it is filtered by the body's filter info and its
    // events name the body.
    s->setUserPointer(&m_collidable);
    s->setUserIndex(kSensor);
    m_sensors.pushBack(s);
  }
}

hkRigidBody::~hkRigidBody() {
  HostScope host;
  for (Sensor* s : m_sensors) {
    // Placement new on the kit's allocation calls for an explicit destructor call followed by
    // hkHostFree. Sensors and the Bullet body go before the shapes they point to.
    s->~Sensor();
    hkHostFree(s);
  }
  delete m_bt;
  delete m_ownShape;
  if (m_shape) m_shape->removeReference();
}

// Fixed bodies never move and stay asleep: a pair of two sleeping bodies is not looked
// at, so what rests on level geometry costs nothing once it sleeps, and wakes when a moving
// body touches it. Key-framed bodies never sleep; dynamic ones are woken and fall asleep
// by the simulation's rules when they come to rest.
void hkRigidBody::applyActivationState() {
  // The forced form is needed because Bullet's plain setter will not leave the never-sleep state,
  // which a body turned from key-framed to dynamic would otherwise keep.
  if (m_motionType == hkMotion::MOTION_FIXED)
    m_bt->forceActivationState(ISLAND_SLEEPING);
  else if (m_motionType == hkMotion::MOTION_KEYFRAMED)
    m_bt->forceActivationState(DISABLE_DEACTIVATION);
  else
    m_bt->forceActivationState(ACTIVE_TAG);
  m_bt->setDeactivationTime(0);
}

void hkRigidBody::applyMassProperties() {
  // Starts with both flags cleared, so a change of motion type leaves no trace of the previous
  // one.
  int flags =
      m_bt->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  if (m_motionType == hkMotion::MOTION_FIXED) {
    flags |= btCollisionObject::CF_STATIC_OBJECT;
    m_bt->setMassProps(0.0f, btVector3(0, 0, 0));
  } else if (m_motionType == hkMotion::MOTION_KEYFRAMED) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    m_bt->setMassProps(0.0f, btVector3(0, 0, 0));
  } else {
    // A dynamic body needs a positive mass, since Bullet takes zero to mean immovable; zero or
    // less is replaced by 1.
    m_bt->setMassProps(m_mass > 0.0f ? m_mass : 1.0f, V(m_inertia));
  }
  // Written after setMassProps, which sets or clears the static flag by itself. Otherwise a
  // key-framed body with mass zero would end up marked static as well as kinematic.
  m_bt->setCollisionFlags(flags);
  m_bt->updateInertiaTensor();
  // Bullet stores gravity as a force scaled by the mass, so it has to be set again whenever the
  // mass changes.
  if (m_world) m_bt->setGravity(V(m_world->getGravity()));
  if (m_motionType == hkMotion::MOTION_FIXED) {
    m_bt->setLinearVelocity(btVector3(0, 0, 0));
    m_bt->setAngularVelocity(btVector3(0, 0, 0));
  }
}

hkTransform hkRigidBody::getTransform() const {
  const btTransform& t = m_bt->getWorldTransform();
  hkTransform r;
  r.m_rotation = M(t.getBasis());
  // Bullet's origin is the centre of mass, so the turned offset is taken off again to give the
  // body's own origin.
  r.m_translation = V(t.getOrigin() - t.getBasis() * V(m_com));
  return r;
}

hkVector4 hkRigidBody::getPosition() const {
  const btTransform& t = m_bt->getWorldTransform();
  return V(t.getOrigin() - t.getBasis() * V(m_com));
}

hkQuaternion hkRigidBody::getRotation() const { return Q(m_bt->getWorldTransform().getRotation()); }

hkVector4 hkRigidBody::getCenterOfMassInWorld() const { return V(m_bt->getCenterOfMassPosition()); }

void hkRigidBody::setPosition(const hkVector4& position) { setPositionAndRotation(position, getRotation()); }

void hkRigidBody::setRotation(const hkQuaternion& rotation) { setPositionAndRotation(getPosition(), rotation); }

void hkRigidBody::setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation) {
  // The centre of mass is placed by carrying its local offset through the new frame. With an
  // offset of (0, 1, 0) and no turn, position (0, 5, 0) puts Bullet's origin at (0, 6, 0), and
  // getPosition returns (0, 5, 0).
  btTransform t(Unit(rotation), V(position));
  t.setOrigin(t * V(m_com));
  m_bt->setCenterOfMassTransform(t);
  // The broadphase follows at once, except inside a step or callback, at whose end it
  // moves.
  if (!m_world || !InSimulation(m_bt)) return;
  if (m_world->isStepping()) {
    hkArray<btCollisionObject*>& moved = m_world->getImpl()->movedWhileLocked;
    // Listed once however often it is placed; unlock then uses its latest transform.
    if (moved.indexOf(m_bt) < 0) moved.pushBack(m_bt);
    return;
  }
  HostScope host;
  m_world->getImpl()->sim->updateSingleAabb(m_bt);
}

hkVector4 hkRigidBody::getPointVelocity(const hkVector4& point) const {
  return V(m_bt->getVelocityInLocalPoint(V(point) - m_bt->getCenterOfMassPosition()));
}

void hkRigidBody::setMass(f32 mass) {
  m_mass = mass;
  applyMassProperties();
}

void hkRigidBody::setMotionType(hkMotion::MotionType type) {
  if (type == m_motionType) return;
  m_motionType = type;
  // In a world the body is taken out and put back, because pairs are filtered when they begin. Two
  // fixed bodies never formed a pair, and changing the flags in place would not bring that pair
  // back. During a step the new type shows at once, while Bullet's flags follow when the request
  // runs.
  if (m_world)
    m_world->request(hkWorld::OP_READD_ENTITY, this);
  else
    applyMassProperties();
}

f32 hkRigidBody::getFriction() const { return m_bt->getFriction(); }
void hkRigidBody::setFriction(f32 f) { m_bt->setFriction(f); }
f32 hkRigidBody::getRestitution() const { return m_bt->getRestitution(); }
void hkRigidBody::setRestitution(f32 r) { m_bt->setRestitution(r); }
// Bullet sets both dampings together, so the other one is passed back as it stands, already
// converted.
void hkRigidBody::setLinearDamping(f32 d) { m_bt->setDamping(Damping(d), m_bt->getAngularDamping()); }
void hkRigidBody::setAngularDamping(f32 d) { m_bt->setDamping(m_bt->getLinearDamping(), Damping(d)); }

void hkKeyFrameUtility::applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation,
                                          f32 invDeltaTime, hkRigidBody* body) {
  // Gives the body the velocities that carry it to the target in one step of 1 / invDeltaTime. A
  // body half a unit away with an inverse step of 60 gets a speed of 30. Nothing moves here; the
  // step does the moving.
  if (!body) return;
  btRigidBody* b = body->getBulletBody();
  const btQuaternion next = Unit(nextOrientation);
  const btTransform target(next, V(nextPosition));
  const btVector3 targetCom = target * V(body->getCenterOfMassLocal());
  b->setLinearVelocity((targetCom - b->getCenterOfMassPosition()) * invDeltaTime);
  // The shorter way round.
  btQuaternion d = next * b->getWorldTransform().getRotation().inverse();
  // A quaternion and its negative are the same turn. A 270 degree turn has w of about -0.707;
  // negated, it becomes 90 degrees the other way.
  if (d.w() < 0) d = -d;
  d.normalize();
  const btScalar s = btSqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
  btVector3 w(0, 0, 0);
  // The angle is twice atan2(s, w). With almost no turn there is no axis to divide out, so the
  // angular velocity stays zero.
  if (s > SIMD_EPSILON) w = btVector3(d.x(), d.y(), d.z()) / s * (2.0f * btAtan2(s, d.w()) * invDeltaTime);
  b->setAngularVelocity(w);
}

// ---- Phantoms ---------------------------------------------------------------------------------

void hkPhantom::addPhantomOverlapListener(hkPhantomOverlapListener* listener) {
  if (listener) AddOnce(m_listeners, listener);
}

void hkPhantom::removePhantomOverlapListener(hkPhantomOverlapListener* listener) { RemoveOnce(m_listeners, listener); }

void hkPhantom::addOverlap(const hkCollidable* other) {
  // A repeated beginning is dropped here, so listeners hear of an object once until it leaves
  // again.
  if (m_overlapping.indexOf(other) >= 0) return;
  m_overlapping.pushBack(other);
  const hkCollidableAddedEvent event{this, other};
  // Listeners join the list at once, even from inside a callback, so the loop goes by index and
  // reads the size each turn.
  for (int i = 0; i < m_listeners.getSize(); ++i) m_listeners[i]->collidableAddedCallback(event);
}

void hkPhantom::removeOverlap(const hkCollidable* other) {
  const int at = m_overlapping.indexOf(other);
  if (at < 0) return;
  // Taken off before the listeners are told, so a listener that looks at the overlaps no longer
  // finds the object.
  m_overlapping.removeAtAndCopy(at);
  const hkCollidableRemovedEvent event{this, other, true};
  for (int i = 0; i < m_listeners.getSize(); ++i) m_listeners[i]->collidableRemovedCallback(event);
}

hkAabbPhantom::hkAabbPhantom(const hkAabb& aabb, u32 collisionFilterInfo) : m_aabb(aabb) {
  m_collidable.m_collisionFilterInfo = collisionFilterInfo;
  HostScope host;
  AabbShape* shape = new AabbShape();
  shape->set(aabb);
  m_boxShape = shape;
  btCollisionObject* o = new btCollisionObject();
  o->setCollisionShape(shape);
  o->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
  // Staying active also means the step's updateAabbs refreshes the phantom's box; objects that are
  // not active are passed over there.
  o->setActivationState(DISABLE_DEACTIVATION);
  o->setUserPointer(&m_collidable);
  o->setUserIndex(kAabbPhantom);
  m_collidable.m_bt = o;
}

hkAabbPhantom::~hkAabbPhantom() {
  HostScope host;
  delete m_collidable.m_bt;
  delete m_boxShape;
}

void hkAabbPhantom::setAabb(const hkAabb& aabb) {
  m_aabb = aabb;
  static_cast<AabbShape*>(m_boxShape)->set(aabb);
  // Inside a step only the stored box changes, and the broadphase picks it up at the next
  // updateAabbs. Outside one it moves at once; the overlaps this causes are noted and delivered
  // later.
  if (m_world && !m_world->isStepping() && InSimulation(m_collidable.m_bt)) {
    HostScope host;
    m_world->getImpl()->sim->updateSingleAabb(m_collidable.m_bt);
  }
}

// ---- Constraints ------------------------------------------------------------------------------

void hkLimitedHingeConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                  const hkVector4& axisA, const hkVector4& axisB,
                                                  const hkVector4& perpA, const hkVector4& perpB) {
  m_pivot[0] = pivotA, m_pivot[1] = pivotB;
  m_axis[0] = axisA, m_axis[1] = axisB;
  m_perp[0] = perpA, m_perp[1] = perpB;
}

void hkRagdollConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                             const hkVector4& planeAxisA, const hkVector4& planeAxisB,
                                             const hkVector4& twistAxisA, const hkVector4& twistAxisB) {
  m_pivot[0] = pivotA, m_pivot[1] = pivotB;
  m_plane[0] = planeAxisA, m_plane[1] = planeAxisB;
  m_twist[0] = twistAxisA, m_twist[1] = twistAxisB;
}

hkConstraintInstance::hkConstraintInstance(hkEntity* entityA, hkEntity* entityB, hkConstraintData* data,
                                           ConstraintPriority priority)
    : m_entities{entityA, entityB}, m_data(data), m_priority(priority) {
  for (hkEntity* e : m_entities)
    if (e) e->addReference();
  if (m_data) m_data->addReference();
}

hkConstraintInstance::~hkConstraintInstance() {
  if (m_data) m_data->removeReference();
  for (hkEntity* e : m_entities)
    if (e) e->removeReference();
}

namespace {

// A frame in the simulation's body frame: x, y, z axes (made orthonormal from x and a
// second axis), origin at the pivot.
btTransform Frame(const hkRigidBody* body, const hkVector4& pivot, const hkVector4& xAxis, const hkVector4& yHint,
                  bool zFromHint) {
  btVector3 x = V(xAxis);
  // An axis of no length cannot be normalised, so x falls back to the world's x direction.
  if (x.length2() < SIMD_EPSILON) x = btVector3(1, 0, 0);
  x.normalize();
  btVector3 h = V(yHint);
  // Removes the part of the hint that lies along x, leaving a perpendicular second axis. A hint
  // parallel to x leaves nothing, and any perpendicular direction is used instead.
  h -= x * x.dot(h);
  if (h.length2() < SIMD_EPSILON) {
    btVector3 a, b;
    btPlaneSpace1(x, a, b);
    h = a;
  }
  h.normalize();
  btVector3 y = h, z = x.cross(h);
  if (zFromHint) {  // the hint is z: y = z x x
    z = h;
    // Keeps the frame right-handed: with x = (1, 0, 0) and z = (0, 0, 1), y comes out as (0, 1,
    // 0).
    y = z.cross(x);
  }
  // The constructor takes rows, so the three axes are written as columns.
  btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
  // Pivots are given from the body's origin, while Bullet measures from the centre of mass.
  // Without a body the pivot is a point in the world.
  const btVector3 com = body ? V(body->getCenterOfMassLocal()) : btVector3(0, 0, 0);
  return btTransform(basis, V(pivot) - com);
}

btRigidBody& BulletBody(hkEntity* e) {
  // A missing entity is replaced by Bullet's shared immovable body, which pins the other one to
  // the world.
  return e ? *static_cast<hkRigidBody*>(e)->getBulletBody() : btTypedConstraint::getFixedBody();
}

// Limits and friction from the data, for the coming step.
void SyncConstraint(btTypedConstraint* bt, const hkConstraintData* data, f32 dt) {
  if (data->getType() == hkConstraintData::CONSTRAINT_LIMITED_HINGE) {
    const hkLimitedHingeConstraintData* d = static_cast<const hkLimitedHingeConstraintData*>(data);
    btHingeConstraint* h = static_cast<btHingeConstraint*>(bt);
    if (d->m_minAngle <= -kPi && d->m_maxAngle >= kPi) {
      // Bullet reads a lower limit above the upper one as no limit.
      h->setLimit(1.0f, -1.0f);  // free
    } else {
      // The simulation's limit acts only once passed, up to a step's turn too late: when
      // the step would carry the hinge past a limit, the limit is held where it is now.
      f32 lo = d->m_minAngle, hi = d->m_maxAngle;
      const btRigidBody& a = h->getRigidBodyA();
      const btRigidBody& b = h->getRigidBodyB();
      btTransform na, nb;
      // Predicts both bodies one step ahead at their current velocities, to compare the hinge's
      // angle then with its angle now.
      btTransformUtil::integrateTransform(a.getWorldTransform(), a.getLinearVelocity(), a.getAngularVelocity(), dt, na);
      btTransformUtil::integrateTransform(b.getWorldTransform(), b.getLinearVelocity(), b.getAngularVelocity(), dt, nb);
      const f32 now = h->getHingeAngle(a.getWorldTransform(), b.getWorldTransform());
      const f32 next = h->getHingeAngle(na, nb);
      // With an upper limit of 1.0, an angle of 0.95 now and 1.05 after the step, the limit moves
      // to 0.9499 for this step. The hinge then counts as past it, and the solver holds it. The
      // last test keeps the lower limit below the upper.
      if (next > hi && now <= hi && now - 1e-4f > lo) hi = now - 1e-4f;
      if (next < lo && now >= lo && now + 1e-4f < hi) lo = now + 1e-4f;
      h->setLimit(lo, hi, 0.9f, 0.3f, 1.0f);
    }
    // A motor with a target speed of zero acts as friction. The hinge wants the largest impulse
    // per step, so the torque is multiplied by the time: 6 over 1/60 of a second is 0.1.
    h->enableAngularMotor(d->m_maxFrictionTorque > 0.0f, 0.0f, d->m_maxFrictionTorque * dt);
  } else {
    const hkRagdollConstraintData* d = static_cast<const hkRagdollConstraintData*>(data);
    btGeneric6DofSpring2Constraint* g = static_cast<btGeneric6DofSpring2Constraint*>(bt);
    // x: twist; z (the middle angle, within a quarter turn): tilt towards the plane axis,
    // bounded by the plane limits and the cone; y: swing within the plane, by the cone.
    const f32 cone = d->m_cone;
    // The tighter of the plane limit and the cone wins: a plane minimum of -1 with a cone of 0.5
    // gives -0.5. The result is then kept just inside a quarter turn, where the middle angle stays
    // well defined.
    f32 lo = d->m_planeMin > -cone ? d->m_planeMin : -cone;
    f32 hi = d->m_planeMax < cone ? d->m_planeMax : cone;
    const f32 quarter = 1.5607963f;
    lo = lo < -quarter ? -quarter : lo;
    hi = hi > quarter ? quarter : hi;
    const bool swingFree = cone >= kPi;
    g->setAngularLowerLimit(btVector3(d->m_twistMin, swingFree ? 1.0f : -cone, lo));
    g->setAngularUpperLimit(btVector3(d->m_twistMax, swingFree ? -1.0f : cone, hi));
    for (int i = 0; i < 3; ++i) {
      // Axes 3 to 5 are the angular ones. Unlike the hinge's motor, this one takes a force and
      // scales it by the step itself, so the torque goes in without the time.
      g->enableMotor(3 + i, d->m_maxFrictionTorque > 0.0f);
      g->setTargetVelocity(3 + i, 0.0f);
      g->setMaxMotorForce(3 + i, d->m_maxFrictionTorque);
    }
  }
}

}  // namespace

// ---- World ------------------------------------------------------------------------------------

hkWorld::hkWorld(const hkWorldCinfo& info) : m_gravity(info.m_gravity), m_broadPhaseSize(info.m_broadPhaseWorldSize) {
  m_gravity.w = 0.0f;
  HostScope host;
  m_impl = new (hkHostAlloc(sizeof(Impl))) Impl(this, info);
}

hkWorld::~hkWorld() {
  // Held locked throughout, so that requests made by callbacks during the teardown only queue up.
  // Those already waiting run first, and the second runPendingOps takes care of those added
  // meanwhile. Constraints and actions go before the bodies they use.
  lock();
  runPendingOps();
  while (!m_constraints.isEmpty()) doRemoveConstraint(m_constraints[m_constraints.getSize() - 1]);
  while (!m_actions.isEmpty()) doRemoveAction(m_actions[m_actions.getSize() - 1]);
  while (!m_phantoms.isEmpty()) doRemovePhantom(m_phantoms[m_phantoms.getSize() - 1]);
  while (!m_entities.isEmpty()) doRemoveEntity(m_entities[m_entities.getSize() - 1]);
  runPendingOps();
  m_locked = 0;
  if (m_filter) m_filter->removeReference();
  if (m_broadPhase) m_broadPhase->removeReference();
  HostScope host;
  m_impl->~Impl();
  hkHostFree(m_impl);
}

void hkWorld::unlock() {
  // Only the outermost unlock does the waiting work. The count drops after that, so requests made
  // by callbacks during this work join the queue and are run by the same loop.
  if (m_locked == 1) {
    // Bodies placed meanwhile are still in the world (removals wait for what follows).
    hkArray<btCollisionObject*>& moved = m_impl->movedWhileLocked;
    if (!moved.isEmpty()) {
      HostScope host;
      for (btCollisionObject* o : moved)
        if (InSimulation(o)) m_impl->sim->updateSingleAabb(o);
      moved.clear();
    }
    runPendingOps();
  }
  --m_locked;
}

bool hkWorld::queued(OpKind kind, void* object) const {
  for (const PendingOp& op : m_pending)
    if (op.kind == kind && op.object == object) return true;
  return false;
}

void hkWorld::runPendingOps() {
  while (!m_pending.isEmpty()) {
    // The request is copied and taken off the queue before it runs, because running it may add
    // others. They run in the order they were made, so an object added and then removed within one
    // callback goes in and comes out.
    const PendingOp op = m_pending[0];
    m_pending.removeAtAndCopy(0);
    switch (op.kind) {
      case OP_ADD_ENTITY:
        doAddEntity(static_cast<hkEntity*>(op.object));
        break;
      case OP_REMOVE_ENTITY:
        doRemoveEntity(static_cast<hkEntity*>(op.object));
        break;
      case OP_READD_ENTITY:
        readdEntity(static_cast<hkRigidBody*>(op.object));
        break;
      case OP_ADD_PHANTOM:
        doAddPhantom(static_cast<hkPhantom*>(op.object));
        break;
      case OP_REMOVE_PHANTOM:
        doRemovePhantom(static_cast<hkPhantom*>(op.object));
        break;
      case OP_ADD_ACTION:
        // The world pointer and the reference were already set by addObject.
        m_actions.pushBack(static_cast<hkAction*>(op.object));
        break;
      case OP_REMOVE_ACTION:
        doRemoveAction(static_cast<hkAction*>(op.object));
        break;
      case OP_ADD_CONSTRAINT:
        doAddConstraint(static_cast<hkConstraintInstance*>(op.object));
        break;
      case OP_REMOVE_CONSTRAINT:
        doRemoveConstraint(static_cast<hkConstraintInstance*>(op.object));
        break;
      case OP_ADD_LISTENER:
        AddOnce(m_collisionListeners, static_cast<hkCollisionListener*>(op.object));
        break;
      case OP_REMOVE_LISTENER:
        RemoveOnce(m_collisionListeners, static_cast<hkCollisionListener*>(op.object));
        break;
      case OP_ADD_POST_COLLIDE:
        AddOnce(m_postCollideListeners, static_cast<hkWorldPostCollideListener*>(op.object));
        break;
      case OP_REMOVE_POST_COLLIDE:
        RemoveOnce(m_postCollideListeners, static_cast<hkWorldPostCollideListener*>(op.object));
        break;
      case OP_ADD_ENTITY_LISTENER:
        AddOnce(static_cast<hkEntity*>(op.object)->m_collisionListeners, static_cast<hkCollisionListener*>(op.extra));
        break;
      case OP_REMOVE_ENTITY_LISTENER:
        RemoveOnce(static_cast<hkEntity*>(op.object)->m_collisionListeners,
                   static_cast<hkCollisionListener*>(op.extra));
        break;
    }
  }
}

// -- Requests --

void hkWorld::request(OpKind kind, void* object, void* extra) {
  m_pending.pushBack(PendingOp{kind, object, extra});
  // Unlocked, the request runs before this returns, but still under a lock, so that callbacks it
  // sets off cannot change the lists being worked on. Locked, it waits for the outermost unlock.
  if (!m_locked) {
    lock();
    unlock();
  }
}

template <class T>
T* hkWorld::addObject(T* object, OpKind kind) {
  // Refuses null and anything already in a world. The world pointer is set before the request
  // runs, so a second add is refused even while the first still waits.
  if (!object || object->m_world) return nullptr;
  object->m_world = this;
  // This is the world's reference; it keeps a queued object alive and is dropped by the matching
  // doRemove function.
  object->addReference();
  request(kind, object);
  return object;
}

template <class T>
bool hkWorld::removeObject(T* object, OpKind kind) {
  // A removal already waiting refuses the next, or the world's single reference would be dropped
  // twice.
  if (!object || object->m_world != this || queued(kind, object)) return false;
  request(kind, object);
  return true;
}

hkEntity* hkWorld::addEntity(hkEntity* entity) { return addObject(entity, OP_ADD_ENTITY); }

hkEntity* hkWorld::addEntity(hkEntity* entity, hkEntityActivation initialActivationState) {
  // The wish is noted only when the entity is free to be added, so a refused add does not change
  // how a body enters later.
  if (entity && !entity->m_world)
    static_cast<hkRigidBody*>(entity)->m_enterAsleep = initialActivationState == HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE;
  return addEntity(entity);
}
bool hkWorld::removeEntity(hkEntity* entity) { return removeObject(entity, OP_REMOVE_ENTITY); }
hkPhantom* hkWorld::addPhantom(hkPhantom* phantom) { return addObject(phantom, OP_ADD_PHANTOM); }
bool hkWorld::removePhantom(hkPhantom* phantom) { return removeObject(phantom, OP_REMOVE_PHANTOM); }
hkAction* hkWorld::addAction(hkAction* action) { return addObject(action, OP_ADD_ACTION); }
bool hkWorld::removeAction(hkAction* action) { return removeObject(action, OP_REMOVE_ACTION); }

hkConstraintInstance* hkWorld::addConstraint(hkConstraintInstance* constraint) {
  // The first entity and the data are required; the second may be null, which ties the first to
  // the world.
  if (!constraint || !constraint->m_data || !constraint->getEntityA()) return nullptr;
  return addObject(constraint, OP_ADD_CONSTRAINT);
}

bool hkWorld::removeConstraint(hkConstraintInstance* constraint) {
  return removeObject(constraint, OP_REMOVE_CONSTRAINT);
}

void hkWorld::addCollisionListener(hkCollisionListener* listener) {
  if (listener) request(OP_ADD_LISTENER, listener);
}

void hkWorld::removeCollisionListener(hkCollisionListener* listener) { request(OP_REMOVE_LISTENER, listener); }

void hkWorld::addWorldPostCollideListener(hkWorldPostCollideListener* listener) {
  if (listener) request(OP_ADD_POST_COLLIDE, listener);
}

void hkWorld::removeWorldPostCollideListener(hkWorldPostCollideListener* listener) {
  request(OP_REMOVE_POST_COLLIDE, listener);
}

// -- Entities --

void hkWorld::doAddEntity(hkEntity* entity) {
  hkRigidBody* body = static_cast<hkRigidBody*>(entity);
  // Listed even if the broadphase turns it away below, so it can still be removed and its
  // reference dropped in the usual way.
  m_entities.pushBack(entity);
  const int needed = 1 + body->m_sensors.getSize();
  // The body and its sensors go in together or not at all: with room for 100 and 99 in use, a body
  // with one sensor needs 2 and is not simulated.
  if (m_impl->numObjects + needed > m_impl->maxObjects) {
    hkBaseSystem::report("hkWorld::addEntity - the broadphase is full (%d objects); entity %p not simulated",
                         m_impl->maxObjects, (void*)entity);
    return;
  }
  m_impl->numObjects += needed;
  {
    HostScope host;
    btRigidBody* b = body->m_bt;
    // Must come before addRigidBody, which files the body by its static flag. The activation state
    // is set after it, as adding a static body touches that state too.
    body->applyMassProperties();
    m_impl->sim->addRigidBody(b);
    body->applyActivationState();
    if (body->m_enterAsleep && !body->isFixedOrKeyframed()) b->forceActivationState(ISLAND_SLEEPING);
    body->m_enterAsleep = false;
    for (hkRigidBody::Sensor* s : body->m_sensors) {
      // Sensors sit in the body's own frame, so the centre-of-mass offset is taken off Bullet's
      // transform. stepDeltaTime does the same before each detection.
      s->setWorldTransform(b->getWorldTransform() * btTransform(btQuaternion::getIdentity(), -V(body->m_com)));
      m_impl->sim->addCollisionObject(s);
    }
  }
  deliverEvents();
}

bool hkWorld::getLowestFixedPoint(u32 collisionFilterInfo, f32* y) const {
  bool any = false;
  f32 lowest = 0.0f;
  for (const hkEntity* e : m_entities) {
    const hkRigidBody* body = static_cast<const hkRigidBody*>(e);
    if (body->getMotionType() != hkMotion::MOTION_FIXED || !InSimulation(body->m_bt) ||
        !isCollisionEnabled(body->getCollidable()->getCollisionFilterInfo(), collisionFilterInfo))
      continue;
    // From the shape where the body stands (a broadphase handle handed out again keeps the
    // box of the object it had before until the body moves).
    btVector3 low, high;
    body->m_bt->getCollisionShape()->getAabb(body->m_bt->getWorldTransform(), low, high);
    const f32 bottom = low.y();
    if (!any || bottom < lowest) lowest = bottom;
    any = true;
  }
  // With no matching fixed body the caller's value is left alone and false is returned; y may be
  // null.
  if (any && y) *y = lowest;
  return any;
}

void hkWorld::readdEntity(hkRigidBody* body) {
  // The request may have waited while the body left the world, or the broadphase may never have
  // taken it. Then only the mass and flags need to change.
  if (body->m_world != this || !InSimulation(body->m_bt)) {
    body->applyMassProperties();
    return;
  }
  {
    HostScope host;
    // Removing and adding again makes the broadphase form the body's pairs anew under the new
    // flags.
    m_impl->sim->removeRigidBody(body->m_bt);
    body->applyMassProperties();
    m_impl->sim->addRigidBody(body->m_bt);
    body->applyActivationState();
  }
  deliverEvents();
}

void hkWorld::doRemoveEntity(hkEntity* entity) {
  hkRigidBody* body = static_cast<hkRigidBody*>(entity);
  // Walks backwards, because doRemoveConstraint takes entries out of the same list.
  for (int i = m_constraints.getSize() - 1; i >= 0; --i) {
    hkConstraintInstance* c = m_constraints[i];
    if (c->getEntityA() == entity || c->getEntityB() == entity) doRemoveConstraint(c);
  }
  for (int i = m_actions.getSize() - 1; i >= 0; --i) {
    hkArray<hkEntity*> used;
    m_actions[i]->getEntities(used);
    if (used.indexOf(entity) >= 0) {
      // The action hears about it while it still belongs to the world; after that it is removed
      // too, as it can no longer work on this entity.
      m_actions[i]->entityRemovedCallback(entity);
      doRemoveAction(m_actions[i]);
    }
  }
  // False for a body the broadphase had no room for; it was never counted, so nothing is given
  // back.
  if (InSimulation(body->m_bt)) {
    HostScope host;
    // Must come before the removal, which destroys the pairs this looks through.
    WakePartners(m_impl->broadphase, body->m_bt);
    for (hkRigidBody::Sensor* s : body->m_sensors) m_impl->sim->removeCollisionObject(s);
    m_impl->sim->removeRigidBody(body->m_bt);
    m_impl->numObjects -= 1 + body->m_sensors.getSize();
  }
  // Removing the body drops its contact points. Their events name the body, so they are delivered
  // while it is still alive.
  deliverEvents();
  for (hkRigidBody::Sensor* s : body->m_sensors) {
    // The body's own sensors report a leave for all they still hold, so each enter gets its leave.
    // Every entry comes off the list before its callback runs.
    while (!s->touching.isEmpty()) {
      const hkCollidable* other = s->touching[s->touching.getSize() - 1];
      s->touching.removeAt(s->touching.getSize() - 1);
      s->callback->phantomLeaveEvent(&body->m_collidable, other);
    }
  }
  forgetCollidable(&entity->m_collidable);
  const int i = m_entities.indexOf(entity);
  if (i >= 0) m_entities.removeAtAndCopy(i);
  // The pointer is cleared before the reference is dropped, since that may destroy the entity. It
  // must not be used afterwards.
  entity->m_world = nullptr;
  entity->removeReference();
}

// -- Phantoms --

void hkWorld::doAddPhantom(hkPhantom* phantom) {
  m_phantoms.pushBack(phantom);
  // As with bodies, a phantom that finds no room stays listed but is not simulated, so it will
  // meet nothing.
  if (m_impl->numObjects + 1 > m_impl->maxObjects) {
    hkBaseSystem::report("hkWorld::addPhantom - the broadphase is full (%d objects); phantom %p not simulated",
                         m_impl->maxObjects, (void*)phantom);
    return;
  }
  ++m_impl->numObjects;
  {
    HostScope host;
    m_impl->sim->addCollisionObject(phantom->m_collidable.m_bt);
  }
  deliverEvents();
}

void hkWorld::doRemovePhantom(hkPhantom* phantom) {
  if (InSimulation(phantom->m_collidable.m_bt)) {
    HostScope host;
    m_impl->sim->removeCollisionObject(phantom->m_collidable.m_bt);
    --m_impl->numObjects;
  }
  deliverEvents();
  forgetCollidable(&phantom->m_collidable);
  const int i = m_phantoms.indexOf(phantom);
  if (i >= 0) m_phantoms.removeAtAndCopy(i);
  phantom->m_world = nullptr;
  phantom->removeReference();
}

// Clears every trace of an object that is leaving, since waiting events, overlap lists and sensors
// hold bare pointers to it. Both doRemoveEntity and doRemovePhantom call it before dropping the
// world's reference.
void hkWorld::forgetCollidable(const hkCollidable* collidable) {
  hkWorldObject* owner = collidable->getOwner();
  for (int i = m_impl->pairEvents.getSize() - 1; i >= 0; --i) {
    const PairEvent& e = m_impl->pairEvents[i];
    if (e.other == collidable || e.phantom == owner) m_impl->pairEvents.removeAtAndCopy(i);
  }
  // Those that overlap it see it go; a phantom sees its own overlaps go.
  for (hkPhantom* p : m_phantoms) {
    if (p == owner) {
      while (!p->m_overlapping.isEmpty()) p->removeOverlap(p->m_overlapping[p->m_overlapping.getSize() - 1]);
      p->worldCollidableRemoved(collidable);
    } else {
      p->removeOverlap(collidable);
      p->worldCollidableRemoved(collidable);
    }
  }
  for (hkEntity* e : m_entities) {
    for (hkRigidBody::Sensor* s : static_cast<hkRigidBody*>(e)->m_sensors) {
      const int at = s->touching.indexOf(collidable);
      if (at < 0) continue;
      s->touching.removeAtAndCopy(at);
      s->callback->phantomLeaveEvent(e->getCollidable(), collidable);
    }
  }
}

// -- Actions --

void hkWorld::doRemoveAction(hkAction* action) {
  const int i = m_actions.indexOf(action);
  // Several paths lead here, from a request, from the removal of an entity and from the world's
  // destructor; each ends the world's hold on the action.
  if (i >= 0) m_actions.removeAtAndCopy(i);
  action->m_world = nullptr;
  action->removeReference();
}

// -- Constraints --

void hkWorld::doAddConstraint(hkConstraintInstance* c) {
  m_constraints.pushBack(c);
  HostScope host;
  hkRigidBody* a = static_cast<hkRigidBody*>(c->getEntityA());
  hkRigidBody* b = static_cast<hkRigidBody*>(c->getEntityB());
  if (c->m_data->getType() == hkConstraintData::CONSTRAINT_LIMITED_HINGE) {
    const hkLimitedHingeConstraintData* d = static_cast<const hkLimitedHingeConstraintData*>(c->m_data);
    // The hinge turns about z; the angle is measured from x.
    const btTransform fa = Frame(a, d->m_pivot[0], d->m_perp[0], d->m_axis[0], true);
    const btTransform fb = Frame(b, d->m_pivot[1], d->m_perp[1], d->m_axis[1], true);
    c->m_bt = new btHingeConstraint(BulletBody(a), BulletBody(b), fa, fb, false);
  } else {
    // Any data that is not a limited hinge is handled as a ragdoll, here and in SyncConstraint.
    const hkRagdollConstraintData* d = static_cast<const hkRagdollConstraintData*>(c->m_data);
    const btTransform fa = Frame(a, d->m_pivot[0], d->m_twist[0], d->m_plane[0], false);
    const btTransform fb = Frame(b, d->m_pivot[1], d->m_twist[1], d->m_plane[1], false);
    btGeneric6DofSpring2Constraint* g =
        new btGeneric6DofSpring2Constraint(BulletBody(a), BulletBody(b), fa, fb, RO_XZY);
    // Equal lower and upper limits lock an axis, so the two pivots stay together and only turning
    // is left.
    g->setLinearLowerLimit(btVector3(0, 0, 0));
    g->setLinearUpperLimit(btVector3(0, 0, 0));
    c->m_bt = g;
  }
  // The step length is only a starting value; stepDeltaTime syncs every constraint again with the
  // real one.
  SyncConstraint(c->m_bt, c->m_data, 1.0f / 60.0f);
  // The false lets the joined bodies go on colliding with each other unless the world's filter
  // forbids it.
  m_impl->sim->addConstraint(c->m_bt, false);
}

void hkWorld::doRemoveConstraint(hkConstraintInstance* c) {
  {
    HostScope host;
    if (c->m_bt) {
      // Bullet's world must let go of the constraint before it is deleted, and both must happen
      // before the reference on the bodies can go.
      m_impl->sim->removeConstraint(c->m_bt);
      delete c->m_bt;
      c->m_bt = nullptr;
    }
  }
  const int i = m_constraints.indexOf(c);
  if (i >= 0) m_constraints.removeAtAndCopy(i);
  c->m_world = nullptr;
  c->removeReference();
}

// -- Listeners and filter --

void hkWorld::setCollisionFilter(hkCollisionFilter* filter) {
  // The new reference comes first, so setting the current filter again does not destroy it.
  if (filter) filter->addReference();
  if (m_filter) m_filter->removeReference();
  m_filter = filter;
}

bool hkWorld::isCollisionEnabled(u32 infoA, u32 infoB) const {
  // Without a filter everything may collide.
  return !m_filter || m_filter->isCollisionEnabled(infoA, infoB);
}

hkBroadPhase* hkWorld::getBroadPhase() {
  if (!m_broadPhase) m_broadPhase = new hkBroadPhase(m_broadPhaseSize, 1024);
  return m_broadPhase;
}

// -- Step --

void hkWorld::deliverEvents() {
  Impl& im = *m_impl;
  for (int i = 0; i < im.pairEvents.getSize(); ++i) {
    // Copied, with the size read again each turn, so an event appended by a callback neither
    // invalidates this one nor gets lost: the same loop delivers it.
    const PairEvent e = im.pairEvents[i];
    if (e.added)
      e.phantom->addOverlap(e.other);
    else
      e.phantom->removeOverlap(e.other);
  }
  im.pairEvents.clear();
  for (int i = 0; i < im.removedPoints.getSize(); ++i) {
    const RemovedPoint r = im.removedPoints[i];
    hkContactPointRemovedEvent event{r.a, r.b, r.id};
    for (int k = 0; k < m_collisionListeners.getSize(); ++k)
      m_collisionListeners[k]->contactPointRemovedCallback(event);
    // After the world's listeners, those of both bodies are told. The cast to hkEntity holds
    // because records are made only for pairs of bodies.
    for (const hkCollidable* c : {r.a, r.b}) {
      hkEntity* e = static_cast<hkEntity*>(c->getOwner());
      for (int k = 0; k < e->m_collisionListeners.getSize(); ++k)
        e->m_collisionListeners[k]->contactPointRemovedCallback(event);
    }
  }
  im.removedPoints.clear();
}

void hkWorld::processContacts() {
  btCollisionDispatcher* d = m_impl->dispatcher;
  const int n = d->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = d->getManifoldByIndexInternal(i);
    const int np = m->getNumContacts();
    // Skips pairs without points and those with a sensor, which processSensors deals with.
    if (!np || Kind(m->getBody0()) != kEntity || Kind(m->getBody1()) != kEntity) continue;
    // A pair asleep is not looked at.
    if (!m->getBody0()->isActive() && !m->getBody1()->isActive()) continue;
    const hkCollidable* ca = Collidable(m->getBody0());
    const hkCollidable* cb = Collidable(m->getBody1());
    hkEntity* ea = static_cast<hkEntity*>(ca->getOwner());
    hkEntity* eb = static_cast<hkEntity*>(cb->getOwner());
    const btRigidBody* ba = btRigidBody::upcast(m->getBody0());
    const btRigidBody* bb = btRigidBody::upcast(m->getBody1());
    for (int j = 0; j < np; ++j) {
      btManifoldPoint& pt = m->getContactPoint(j);
      // The user data marks a point already reported. Bullet carries it along while the point
      // lasts, so a resting contact is announced once, not on every step.
      if (pt.m_userPersistentData) continue;
      const int rec = NewPointRecord(this, ca, cb);
      pt.m_userPersistentData = (void*)(intptr_t)(rec + 1);
      const u32 id = sPoints[rec].id;
      // Listeners get a local copy of the point; nothing in it is written back to Bullet's
      // manifold.
      hkContactPoint cp;
      cp.m_position = V(pt.m_positionWorldOnB);
      cp.m_separatingNormal = V(pt.m_normalWorldOnB);
      // Holds the distance along the normal, negative when the bodies overlap.
      cp.m_separatingNormal.w = pt.m_distance1;
      const btVector3 va = ba->getVelocityInLocalPoint(pt.m_positionWorldOnA - ba->getCenterOfMassPosition());
      const btVector3 vb = bb->getVelocityInLocalPoint(pt.m_positionWorldOnB - bb->getCenterOfMassPosition());
      // The normal points from B to A, so approach comes out positive: A falling at 3 onto a
      // resting floor gives 3. The relative velocity is taken at the contact, spin included.
      hkContactPointAddedEvent added{ca, cb, &cp, id, (vb - va).dot(pt.m_normalWorldOnB)};
      hkContactPointConfirmedEvent confirmed{ca, cb, &cp, id};
      for (int k = 0; k < m_collisionListeners.getSize(); ++k)
        m_collisionListeners[k]->contactPointAddedCallback(added);
      for (hkEntity* e : {ea, eb})
        for (int k = 0; k < e->m_collisionListeners.getSize(); ++k)
          e->m_collisionListeners[k]->contactPointAddedCallback(added);
      // Confirmed follows only after every added callback for the point has run.
      for (int k = 0; k < m_collisionListeners.getSize(); ++k)
        m_collisionListeners[k]->contactPointConfirmedCallback(confirmed);
      for (hkEntity* e : {ea, eb})
        for (int k = 0; k < e->m_collisionListeners.getSize(); ++k)
          e->m_collisionListeners[k]->contactPointConfirmedCallback(confirmed);
    }
    // Sent once a step for each awake pair with contacts, after its new points have been
    // announced.
    hkContactProcessEvent process{ca, cb, np};
    for (int k = 0; k < m_collisionListeners.getSize(); ++k) m_collisionListeners[k]->contactProcessCallback(process);
    for (hkEntity* e : {ea, eb})
      for (int k = 0; k < e->m_collisionListeners.getSize(); ++k)
        e->m_collisionListeners[k]->contactProcessCallback(process);
  }
}

// Works out enters and leaves by comparing what each sensor touches now with what it touched
// before. The first loop fills `seen` from the manifolds; the second sends leaves before enters
// and empties it for the next step.
void hkWorld::processSensors() {
  btCollisionDispatcher* d = m_impl->dispatcher;
  const int n = d->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = d->getManifoldByIndexInternal(i);
    const btCollisionObject* o[2] = {m->getBody0(), m->getBody1()};
    for (int side = 0; side < 2; ++side) {
      if (Kind(o[side]) != kSensor || Kind(o[1 - side]) != kEntity) continue;
      bool touching = false;
      // Bullet also keeps points that are slightly apart, so only a distance of zero or less
      // counts as touching.
      for (int j = 0; j < m->getNumContacts() && !touching; ++j) touching = m->getContactPoint(j).getDistance() <= 0.0f;
      if (!touching) continue;
      // The cast is sound because only hkRigidBody's constructor marks objects as sensors, and
      // those are all of this type.
      hkRigidBody::Sensor* s = static_cast<hkRigidBody::Sensor*>(const_cast<btCollisionObject*>(o[side]));
      const hkCollidable* other = Collidable(o[1 - side]);
      if (s->seen.indexOf(other) < 0) s->seen.pushBack(other);
    }
  }
  for (int i = 0; i < m_entities.getSize(); ++i) {
    hkRigidBody* body = static_cast<hkRigidBody*>(m_entities[i]);
    for (hkRigidBody::Sensor* s : body->m_sensors) {
      // Walks backwards because entries are removed on the way.
      for (int k = s->touching.getSize() - 1; k >= 0; --k) {
        const hkCollidable* other = s->touching[k];
        if (s->seen.indexOf(other) >= 0) continue;
        s->touching.removeAtAndCopy(k);
        s->callback->phantomLeaveEvent(&body->m_collidable, other);
      }
      for (const hkCollidable* other : s->seen) {
        if (s->touching.indexOf(other) >= 0) continue;
        s->touching.pushBack(other);
        s->callback->phantomEnterEvent(&body->m_collidable, other, nullptr);
      }
      s->seen.clear();
    }
  }
}

void hkWorld::stepDeltaTime(f32 deltaTime) {
  // Bullet cannot be stepped from within a step, and this is also refused whenever a callback runs
  // under the lock.
  if (m_locked) {
    hkBaseSystem::report("hkWorld::stepDeltaTime - called inside a step or a callback; ignored");
    return;
  }
  // Written as a negated test so that NaN is turned away along with zero and negative times;
  // infinity is caught by the second test.
  if (!(deltaTime > 0.0f) || !std::isfinite(deltaTime)) return;  // no time passes
  // From here on, requests from actions and listeners wait until the unlock at the end.
  lock();
  hkStepInfo info;
  info.m_startTime = m_time;
  info.m_endTime = m_time + deltaTime;
  info.m_deltaTime = deltaTime;
  info.m_invDeltaTime = deltaTime > 0.0f ? 1.0f / deltaTime : 0.0f;
  StepWorld* sim = m_impl->sim;

  // Overlaps of boxes moved since the last step.
  deliverEvents();
  // Actions run before detection and solving, so the impulses they give count in this same step.
  // Constraints are synced after them, because the hinge's prediction reads the velocities.
  for (int i = 0; i < m_actions.getSize(); ++i) m_actions[i]->applyAction(info);
  for (hkConstraintInstance* c : m_constraints)
    if (c->m_bt) SyncConstraint(c->m_bt, c->m_data, deltaTime);
  for (hkEntity* e : m_entities) {
    hkRigidBody* body = static_cast<hkRigidBody*>(e);
    if (body->m_sensors.isEmpty()) continue;
    const btTransform t = body->m_bt->getWorldTransform() * btTransform(btQuaternion::getIdentity(), -V(body->m_com));
    // Sensors are separate Bullet objects and do not follow their body by themselves; without this
    // they would be tested where it stood earlier.
    for (hkRigidBody::Sensor* s : body->m_sensors) s->setWorldTransform(t);
  }
  {
    HostScope host;
    btDispatcherInfo& dispatch = sim->getDispatchInfo();
    // Normally set by Bullet's stepSimulation, which is not used here.
    dispatch.m_timeStep = deltaTime;
    dispatch.m_stepCount = 0;
    // Gravity is added as a force, which clearForces wipes at the end of the step so that it does
    // not pile up.
    sim->applyGravity();
    sim->predict(deltaTime);
    sim->performDiscreteCollisionDetection();
  }
  // Overlap changes and dropped points go out before new contacts are reported. The call after
  // processSensors delivers what those callbacks set off, ahead of the solve.
  deliverEvents();
  processContacts();
  processSensors();
  deliverEvents();
  {
    HostScope host;
    // The solver works island by island, so the islands must be found from this step's contacts
    // first.
    sim->islands();
    sim->getSolverInfo().m_timeStep = deltaTime;
    sim->solveConstraints(sim->getSolverInfo());
    // Moves only the dynamic bodies; Bullet expects the program to move kinematic ones, which the
    // loop below does.
    sim->integrate(deltaTime);
    // Key-framed bodies move by their velocities.
    for (hkEntity* e : m_entities) {
      hkRigidBody* body = static_cast<hkRigidBody*>(e);
      if (body->m_motionType != hkMotion::MOTION_KEYFRAMED || !InSimulation(body->m_bt)) continue;
      btRigidBody* b = body->m_bt;
      btTransform next;
      btTransformUtil::integrateTransform(b->getWorldTransform(), b->getLinearVelocity(), b->getAngularVelocity(),
                                          deltaTime, next);
      b->setWorldTransform(next);
      // Both transforms are moved together, so no gap is left between the body's place and its
      // interpolated one.
      b->setInterpolationWorldTransform(next);
    }
    sim->activation(deltaTime);
    sim->clearForces();
    // Brings the boxes to the new places, so that the deliverEvents after it reports overlaps as
    // they stand at the end of this step.
    sim->updateAabbs();
  }
  deliverEvents();
  for (int i = 0; i < m_postCollideListeners.getSize(); ++i) m_postCollideListeners[i]->postCollideCallback(this, info);
  // Set after the post-collide listeners, who still find the step's start in the world's time and
  // both ends in the step info.
  m_time = info.m_endTime;
  // Runs everything that was requested during the step, in order.
  unlock();
}

// -- Ray casts --

namespace {

// Serves both castRay forms: with a collector every hit is passed on, without one the nearest is
// kept in `best`.
struct RayCallback : btCollisionWorld::RayResultCallback {
  const hkWorld* world;
  u32 filterInfo;
  hkRayHitCollector* collector = nullptr;
  hkWorldRayCastOutput best;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const btCollisionObject* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    const int k = Kind(o);
    // Box phantoms and sensors let rays through, while other phantoms are hit if the filter allows
    // it.
    if (k == kAabbPhantom || k == kSensor) return false;
    return world->isCollisionEnabled(filterInfo, Collidable(o)->getCollisionFilterInfo());
  }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    m_collisionObject = r.m_collisionObject;
    const hkCollidable* c = Collidable(r.m_collisionObject);
    if (collector) {
      hkShapeRayCastCollectorOutput hit{r.m_hitFraction, V(n)};
      collector->addRayHit(*c, hit);
      // The collector steers the cast: once it lowers its early-out fraction to 0.4, Bullet
      // ignores whatever lies beyond 0.4 of the ray.
      m_closestHitFraction = collector->m_earlyOutHitFraction;
    } else if (r.m_hitFraction < best.m_hitFraction || !best.m_rootCollidable) {
      // The first hit is taken whatever its fraction, and later ones only when nearer.
      best.m_hitFraction = r.m_hitFraction;
      best.m_normal = V(n);
      best.m_rootCollidable = c;
      m_closestHitFraction = r.m_hitFraction;
    }
    return m_closestHitFraction;
  }
};

}  // namespace

void hkWorld::castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const {
  RayCallback cb;
  cb.world = this;
  cb.filterInfo = input.m_filterInfo;
  m_impl->sim->rayTest(V(input.m_from), V(input.m_to), cb);
  // A ray that hits nothing leaves the caller's output as it was, so it should be fresh or checked
  // for a collidable.
  if (cb.best.m_rootCollidable) output = cb.best;
}

void hkWorld::castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const {
  RayCallback cb;
  cb.world = this;
  cb.filterInfo = input.m_filterInfo;
  cb.collector = &collector;
  // A collector that already has a lowered early-out starts the cast with it, so one reused over
  // several rays keeps cutting them short until it is reset.
  cb.m_closestHitFraction = collector.m_earlyOutHitFraction;
  m_impl->sim->rayTest(V(input.m_from), V(input.m_to), cb);
}
