// The physics kit's world and what lives in it: collidables, rigid bodies, box phantoms,
// actions, listeners, constraints and ray casts, over the Bullet simulation.
//
// Callbacks (listeners, actions, filter, phantom overlaps) run only inside
// `hkWorld::stepDeltaTime` and inside the world's add and remove calls. Adding or removing
// anything from inside a callback is put off to the end of the step (or of the add or
// remove call that ran the callback), in the order asked.
//
// Sleeping: fixed bodies are never awake, key-framed ones always. A dynamic body falls
// asleep once it and the dynamic bodies touching it have been at rest for two seconds, and
// is woken by a moving body that touches it or by `activate`; a pair of two sleeping (or
// fixed) bodies costs nothing.
#pragma once
#include "platform/physkit/hkbase.h"
#include "platform/physkit/hkshape.h"

class btCollisionObject;
class btRigidBody;
class btTypedConstraint;
class hkWorld;
class hkWorldObject;
class hkEntity;
class hkRigidBody;
class hkPhantom;

// ---- Collidables ------------------------------------------------------------------------------

class hkBroadPhaseHandle {
 public:
  u32 m_id = 0;  // the broadphase's identifier; 0 while outside one
};

class hkTypedBroadPhaseHandle : public hkBroadPhaseHandle {
 public:
  int getType() const { return m_type; }
  s8 m_type = 0;  // hkWorldObject::BroadPhaseType
};

// A shape in a frame, and the chain up to the collidable it is part of.
class hkCdBody {
 public:
  const hkShape* getShape() const { return m_shape; }
  const hkCdBody* getParent() const { return m_parent; }
  const hkCollidable* getRootCollidable() const;

  const hkShape* m_shape = nullptr;
  u32 m_shapeKey = 0xFFFFFFFFu;
  const hkCdBody* m_parent = nullptr;
};

// What a world object collides with: its shape, its filter word and its owner.
class hkCollidable : public hkCdBody {
 public:
  hkWorldObject* getOwner() const { return m_owner; }
  u32 getCollisionFilterInfo() const { return m_collisionFilterInfo; }
  void setCollisionFilterInfo(u32 info) { m_collisionFilterInfo = info; }
  const hkTypedBroadPhaseHandle* getBroadPhaseHandle() const { return &m_broadPhaseHandle; }

  hkWorldObject* m_owner = nullptr;
  u32 m_collisionFilterInfo = 0;
  hkTypedBroadPhaseHandle m_broadPhaseHandle;
  btCollisionObject* m_bt = nullptr;  // the simulation's object
};

// The rigid body a collidable belongs to, or null (a phantom's).
hkRigidBody* hkGetRigidBody(const hkCollidable* collidable);

// ---- Collision filter -------------------------------------------------------------------------

// Asked with the two 32-bit filter words of every pair of collidables, and with the ray's
// word and the collidable's for every ray (as a). Members of one collidable's shape never
// ask. Without a filter everything collides.
class hkCollisionFilter : public hkReferencedObject {
 public:
  virtual bool isCollisionEnabled(u32 infoA, u32 infoB) const = 0;
};

// ---- World objects ----------------------------------------------------------------------------

union hkPropertyValue {
  u64 m_data;
  void setInt(s32 v) { m_data = (u64)(s64)v; }
  void setPtr(const void* p) { m_data = (u64)(uintptr_t)p; }
  s32 getInt() const { return (s32)m_data; }
  void* getPtr() const { return (void*)(uintptr_t)m_data; }
};

struct hkProperty {
  u32 m_key;
  hkPropertyValue m_value;
};

class hkWorldObject : public hkReferencedObject {
 public:
  enum BroadPhaseType { BROAD_PHASE_INVALID = 0, BROAD_PHASE_ENTITY = 1, BROAD_PHASE_PHANTOM = 2 };

  hkWorld* getWorld() const { return m_world; }
  const hkCollidable* getCollidable() const { return &m_collidable; }
  hkCollidable* getCollidableRw() { return &m_collidable; }

  // Per-object values under 32-bit keys: setting replaces the value under an existing key.
  void setProperty(u32 key, hkPropertyValue value);
  bool hasProperty(u32 key) const;
  // The value, or 0 when the key is absent.
  hkPropertyValue getProperty(u32 key) const;
  void removeProperty(u32 key);

  hkWorld* m_world = nullptr;

 protected:
  hkWorldObject() { m_collidable.m_owner = this; }
  hkCollidable m_collidable;
  hkArray<hkProperty> m_properties;
};

// ---- Listeners and actions ----------------------------------------------------------------------

struct hkStepInfo {
  f32 m_startTime = 0.0f;
  f32 m_endTime = 0.0f;
  f32 m_deltaTime = 0.0f;
  f32 m_invDeltaTime = 0.0f;
};

struct hkContactPoint {
  hkVector4 m_position;          // on body B's surface
  hkVector4 m_separatingNormal;  // from B towards A; w the distance (negative inside)
  const hkVector4& getPosition() const { return m_position; }
  const hkVector4& getNormal() const { return m_separatingNormal; }
  f32 getDistance() const { return m_separatingNormal.w; }
};

struct hkContactPointAddedEvent {
  const hkCdBody* m_bodyA;
  const hkCdBody* m_bodyB;
  const hkContactPoint* m_contactPoint;
  u32 m_contactPointId;
  // The speed at which the bodies approach each other along the normal (positive when
  // closing).
  f32 m_projectedVelocity;
};

struct hkContactPointConfirmedEvent {
  const hkCollidable* m_collidableA;
  const hkCollidable* m_collidableB;
  const hkContactPoint* m_contactPoint;
  u32 m_contactPointId;
};

struct hkContactPointRemovedEvent {
  const hkCollidable* m_collidableA;
  const hkCollidable* m_collidableB;
  u32 m_contactPointId;
};

// Once per step for each touching pair that is awake (one of its bodies is), with the
// number of its points.
struct hkContactProcessEvent {
  const hkCollidable* m_collidableA;
  const hkCollidable* m_collidableB;
  int m_numContactPoints;
};

// Contacts of the entities it is added to (or of the whole world). Each new point is
// reported added and then confirmed once, and removed once when it goes.
class hkCollisionListener {
 public:
  virtual ~hkCollisionListener() = default;
  virtual void contactPointAddedCallback(hkContactPointAddedEvent& event) = 0;
  virtual void contactPointConfirmedCallback(hkContactPointConfirmedEvent& event) = 0;
  virtual void contactPointRemovedCallback(hkContactPointRemovedEvent& event) = 0;
  virtual void contactProcessCallback(hkContactProcessEvent&) {}
};

// Runs at the end of every step, after the bodies moved.
class hkWorldPostCollideListener {
 public:
  virtual ~hkWorldPostCollideListener() = default;
  virtual void postCollideCallback(hkWorld* world, const hkStepInfo& stepInfo) = 0;
};

// Something done to bodies every step, before they move: a force applied here acts in the
// same step.
class hkAction : public hkReferencedObject {
 public:
  virtual void applyAction(const hkStepInfo& stepInfo) = 0;
  // The entities the action works on; removing one of them from the world removes the
  // action too.
  virtual void getEntities(hkArray<hkEntity*>& entitiesOut) = 0;
  virtual void entityRemovedCallback(hkEntity*) {}
  virtual hkAction* clone() const { return nullptr; }
  hkWorld* getWorld() const { return m_world; }

  hkWorld* m_world = nullptr;
};

// An action on one entity, on which it holds a reference.
class hkUnaryAction : public hkAction {
 public:
  explicit hkUnaryAction(hkEntity* entity = nullptr);
  ~hkUnaryAction() override;
  hkEntity* getEntity() const { return m_entity; }
  void setEntity(hkEntity* entity);
  void getEntities(hkArray<hkEntity*>& entitiesOut) override;

 protected:
  hkEntity* m_entity = nullptr;
};

// ---- Entities and rigid bodies ------------------------------------------------------------------

// A rigid body's motion: its mass, velocities and impulses.
class hkMotion {
 public:
  enum MotionType {
    MOTION_INVALID = 0,
    MOTION_DYNAMIC = 1,  // inertia as given
    MOTION_BOX_INERTIA = 4,
    MOTION_KEYFRAMED = 6,  // moved only by its velocity; pushes, is not pushed
    MOTION_FIXED = 7,
  };

  MotionType getType() const;
  f32 getMass() const;
  f32 getMassInv() const;
  hkVector4 getLinearVelocity() const;
  hkVector4 getAngularVelocity() const;
  void setLinearVelocity(const hkVector4& v);
  void setAngularVelocity(const hkVector4& w);
  void applyLinearImpulse(const hkVector4& impulse);
  void applyPointImpulse(const hkVector4& impulse, const hkVector4& point);
  void applyAngularImpulse(const hkVector4& impulse);
  // The impulse force x deltaTime, at once.
  void applyForce(f32 deltaTime, const hkVector4& force);
  void applyForce(f32 deltaTime, const hkVector4& force, const hkVector4& point);
  void applyTorque(f32 deltaTime, const hkVector4& torque);

 private:
  friend class hkRigidBody;
  hkRigidBody* m_body = nullptr;
};

class hkEntity : public hkWorldObject {
 public:
  // Wakes the entity up if it was put to sleep.
  void activate();
  bool isActive() const;
  void addCollisionListener(hkCollisionListener* listener);
  void removeCollisionListener(hkCollisionListener* listener);
  const hkArray<hkCollisionListener*>& getCollisionListeners() const { return m_collisionListeners; }
  hkMotion* getMotion() { return &m_motion; }
  const hkMotion* getMotion() const { return &m_motion; }

 protected:
  friend class hkWorld;
  hkEntity() = default;
  hkMotion m_motion;
  hkArray<hkCollisionListener*> m_collisionListeners;
};

struct hkRigidBodyCinfo {
  hkRigidBodyCinfo();
  hkShape* m_shape = nullptr;
  u32 m_collisionFilterInfo = 0;
  hkVector4 m_position;
  hkQuaternion m_rotation;
  hkVector4 m_linearVelocity;
  hkVector4 m_angularVelocity;
  hkMatrix3 m_inertiaTensor;  // only the diagonal counts
  hkVector4 m_centerOfMass;   // in the body's frame
  f32 m_mass = 1.0f;
  f32 m_friction = 0.5f;
  f32 m_restitution = 0.4f;
  f32 m_linearDamping = 0.0f;  // velocity lost per second, as a fraction
  f32 m_angularDamping = 0.05f;
  hkMotion::MotionType m_motionType = hkMotion::MOTION_DYNAMIC;
};

class hkRigidBody : public hkEntity {
 public:
  explicit hkRigidBody(const hkRigidBodyCinfo& info);
  ~hkRigidBody() override;

  const hkShape* getShape() const { return m_shape; }
  hkMotion* getRigidMotion() { return &m_motion; }

  hkVector4 getPosition() const;
  hkQuaternion getRotation() const;
  hkTransform getTransform() const;
  void setPosition(const hkVector4& position);
  void setRotation(const hkQuaternion& rotation);
  void setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation);
  hkVector4 getCenterOfMassLocal() const { return m_com; }
  hkVector4 getCenterOfMassInWorld() const;

  hkVector4 getLinearVelocity() const { return m_motion.getLinearVelocity(); }
  hkVector4 getAngularVelocity() const { return m_motion.getAngularVelocity(); }
  void setLinearVelocity(const hkVector4& v) { m_motion.setLinearVelocity(v); }
  void setAngularVelocity(const hkVector4& w) { m_motion.setAngularVelocity(w); }
  // The velocity of a world point carried by the body.
  hkVector4 getPointVelocity(const hkVector4& point) const;
  void applyLinearImpulse(const hkVector4& impulse) { m_motion.applyLinearImpulse(impulse); }
  void applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
    m_motion.applyPointImpulse(impulse, point);
  }
  void applyAngularImpulse(const hkVector4& impulse) { m_motion.applyAngularImpulse(impulse); }

  f32 getMass() const { return m_motion.getMass(); }
  void setMass(f32 mass);
  hkMotion::MotionType getMotionType() const { return m_motionType; }
  void setMotionType(hkMotion::MotionType type);
  bool isFixedOrKeyframed() const {
    return m_motionType == hkMotion::MOTION_FIXED || m_motionType == hkMotion::MOTION_KEYFRAMED;
  }
  f32 getFriction() const;
  void setFriction(f32 f);
  f32 getRestitution() const;
  void setRestitution(f32 r);
  void setLinearDamping(f32 d);
  void setAngularDamping(f32 d);

  btRigidBody* getBulletBody() const { return m_bt; }
  // The frame the simulation moves: the body's frame shifted to its centre of mass.
  bool hasCenterOfMassOffset() const { return m_com.x != 0.0f || m_com.y != 0.0f || m_com.z != 0.0f; }

 private:
  friend class hkMotion;
  friend class hkWorld;
  void applyMassProperties();
  // The activation state a body takes when it enters the world: awake, never sleeping
  // (key-framed) or asleep for good (fixed).
  void applyActivationState();

  hkShape* m_shape;
  btRigidBody* m_bt = nullptr;
  btCollisionShape* m_ownShape = nullptr;  // the shape moved to the centre of mass, or an empty one
  hkMotion::MotionType m_motionType;
  bool m_enterAsleep = false;  // the next insertion leaves a dynamic body asleep
  f32 m_mass;
  hkVector4 m_inertia;
  hkVector4 m_com;
  struct Sensor;
  hkArray<Sensor*> m_sensors;  // bounding volumes with phantom callback shapes
};

// Sets the body's velocities so that it reaches the target position and rotation in
// 1 / invDeltaTime seconds.
class hkKeyFrameUtility {
 public:
  static void applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation, f32 invDeltaTime,
                                hkRigidBody* body);
};

// ---- Phantoms ---------------------------------------------------------------------------------

struct hkCollidableAddedEvent {
  const hkPhantom* m_phantom;
  const hkCollidable* m_collidable;
};

struct hkCollidableRemovedEvent {
  const hkPhantom* m_phantom;
  const hkCollidable* m_collidable;
  // Whether the collidable's start of overlap was reported to the listeners.
  bool m_collidableWasAdded = true;
};

// Told when a collidable starts and stops overlapping a phantom (once each).
class hkPhantomOverlapListener {
 public:
  virtual ~hkPhantomOverlapListener() = default;
  virtual void collidableAddedCallback(const hkCollidableAddedEvent& event) = 0;
  virtual void collidableRemovedCallback(const hkCollidableRemovedEvent& event) = 0;
};

// A world object with no contact response that keeps the collidables overlapping it.
class hkPhantom : public hkWorldObject {
 public:
  void addPhantomOverlapListener(hkPhantomOverlapListener* listener);
  void removePhantomOverlapListener(hkPhantomOverlapListener* listener);
  const hkArray<const hkCollidable*>& getOverlappingCollidables() const { return m_overlapping; }

 protected:
  friend class hkWorld;
  hkPhantom() { m_collidable.m_broadPhaseHandle.m_type = BROAD_PHASE_PHANTOM; }
  void addOverlap(const hkCollidable* other);
  void removeOverlap(const hkCollidable* other);
  // Something left the world (this phantom's world, or the phantom itself): forget
  // anything kept about it.
  virtual void worldCollidableRemoved(const hkCollidable*) {}

  hkArray<hkPhantomOverlapListener*> m_listeners;
  hkArray<const hkCollidable*> m_overlapping;
};

// A box phantom: overlaps by bounding boxes, never hit by rays or casts.
class hkAabbPhantom : public hkPhantom {
 public:
  hkAabbPhantom(const hkAabb& aabb, u32 collisionFilterInfo = 0);
  ~hkAabbPhantom() override;
  // Moves the box; overlaps change at the next step.
  void setAabb(const hkAabb& aabb);
  const hkAabb& getAabb() const { return m_aabb; }

 private:
  hkAabb m_aabb;
  btCollisionShape* m_boxShape;
};

// ---- Constraints ------------------------------------------------------------------------------

class hkConstraintData : public hkReferencedObject {
 public:
  enum ConstraintType { CONSTRAINT_LIMITED_HINGE = 1, CONSTRAINT_RAGDOLL = 2 };
  virtual ConstraintType getType() const = 0;
};

// A hinge about an axis with an angle range. The angle is body A's turn about its axis
// (right-handed) from where the perpendicular axes of the two bodies agree. Angles in
// radians. A step that would carry the hinge past a limit is held at the limit's side.
class hkLimitedHingeConstraintData : public hkConstraintData {
 public:
  ConstraintType getType() const override { return CONSTRAINT_LIMITED_HINGE; }
  void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA, const hkVector4& axisB,
                      const hkVector4& perpA, const hkVector4& perpB);
  void setMinAngularLimit(f32 a) { m_minAngle = a; }
  void setMaxAngularLimit(f32 a) { m_maxAngle = a; }
  void setMaxFrictionTorque(f32 t) { m_maxFrictionTorque = t; }
  f32 getMinAngularLimit() const { return m_minAngle; }
  f32 getMaxAngularLimit() const { return m_maxAngle; }
  f32 getMaxFrictionTorque() const { return m_maxFrictionTorque; }

  hkVector4 m_pivot[2], m_axis[2], m_perp[2];
  f32 m_minAngle = -3.14159265f;
  f32 m_maxAngle = 3.14159265f;
  f32 m_maxFrictionTorque = 0.0f;
};

// A ball joint: the twist axis of body A may swing within a cone about body B's twist
// axis and tilt towards the plane axis within the plane limits, and turn about itself
// within the twist limits. Angles in radians.
//
// The simulation has no such joint; this one is three angle ranges of A's frame against
// B's (twist about the twist axis, tilt towards the plane axis, swing about the plane
// axis). So the cone is a square of +-cone in tilt and swing rather than a circle (its
// corners reach cone x 1.41), the plane limits bound the tilt angle rather than the twist
// axis's angle to the plane, the tilt never exceeds a quarter turn, a cone of pi or more
// leaves the swing free, and friction is a motor holding each of the three angles with
// the friction torque.
class hkRagdollConstraintData : public hkConstraintData {
 public:
  ConstraintType getType() const override { return CONSTRAINT_RAGDOLL; }
  void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& planeAxisA,
                      const hkVector4& planeAxisB, const hkVector4& twistAxisA, const hkVector4& twistAxisB);
  void setConeAngularLimit(f32 a) { m_cone = a; }
  void setTwistMinAngularLimit(f32 a) { m_twistMin = a; }
  void setTwistMaxAngularLimit(f32 a) { m_twistMax = a; }
  void setPlaneMinAngularLimit(f32 a) { m_planeMin = a; }
  void setPlaneMaxAngularLimit(f32 a) { m_planeMax = a; }
  void setMaxFrictionTorque(f32 t) { m_maxFrictionTorque = t; }
  f32 getConeAngularLimit() const { return m_cone; }

  hkVector4 m_pivot[2], m_plane[2], m_twist[2];
  f32 m_cone = 3.14159265f;
  f32 m_twistMin = -1.5707963f, m_twistMax = 1.5707963f;
  f32 m_planeMin = -1.5707963f, m_planeMax = 1.5707963f;
  f32 m_maxFrictionTorque = 0.0f;
};

// A constraint between entity A and entity B (null: the fixed world). Limits changed on
// the data take effect at the next step.
class hkConstraintInstance : public hkReferencedObject {
 public:
  enum ConstraintPriority { PRIORITY_INVALID = 0, PRIORITY_PSI = 1, PRIORITY_TOI = 2 };
  hkConstraintInstance(hkEntity* entityA, hkEntity* entityB, hkConstraintData* data,
                       ConstraintPriority priority = PRIORITY_PSI);
  ~hkConstraintInstance() override;
  hkEntity* getEntityA() const { return m_entities[0]; }
  hkEntity* getEntityB() const { return m_entities[1]; }
  hkConstraintData* getData() const { return m_data; }
  ConstraintPriority getPriority() const { return m_priority; }
  hkWorld* getWorld() const { return m_world; }

 private:
  friend class hkWorld;
  hkEntity* m_entities[2];
  hkConstraintData* m_data;
  ConstraintPriority m_priority;
  hkWorld* m_world = nullptr;
  btTypedConstraint* m_bt = nullptr;
};

// ---- Ray casts --------------------------------------------------------------------------------

struct hkWorldRayCastInput {
  hkVector4 m_from;
  hkVector4 m_to;
  u32 m_filterInfo = 0;
  bool m_enableShapeCollectionFilter = false;
};

struct hkWorldRayCastOutput {
  f32 m_hitFraction = 1.0f;
  hkVector4 m_normal = {0, 0, 0, 0};
  const hkCollidable* m_rootCollidable = nullptr;
  bool hasHit() const { return m_rootCollidable != nullptr; }
  void reset() { *this = hkWorldRayCastOutput(); }
};

struct hkShapeRayCastCollectorOutput {
  f32 m_hitFraction;
  hkVector4 m_normal;
};

// Receives every hit nearer than its early-out fraction; lowering the fraction skips
// the hits beyond it.
class hkRayHitCollector {
 public:
  virtual ~hkRayHitCollector() = default;
  // body: the collidable hit (its root is the world object).
  virtual void addRayHit(const hkCdBody& body, const hkShapeRayCastCollectorOutput& hit) = 0;
  f32 m_earlyOutHitFraction = 1.0f;
};

// ---- World ------------------------------------------------------------------------------------

struct hkWorldCinfo {
  hkVector4 m_gravity = {0.0f, -9.8f, 0.0f, 0.0f};
  f32 m_broadPhaseWorldSize = 1000.0f;  // a cube of this edge centred on the origin
  int m_maxNumObjects = 8192;           // collidables and phantoms at once
  void setBroadPhaseWorldSize(f32 size) { m_broadPhaseWorldSize = size; }
};

class hkBroadPhase;

// The simulation brings its own collision agents for every pair of shapes: registering
// them is nothing to do.
class hkAgentRegisterUtil {
 public:
  static void registerAllAgents(hkWorld*) {}
};

// Whether a dynamic body enters the world awake or asleep.
enum hkEntityActivation { HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE, HK_ENTITY_ACTIVATION_DO_ACTIVATE };

class hkWorld : public hkReferencedObject {
 public:
  explicit hkWorld(const hkWorldCinfo& info);
  // Takes everything still in it out.
  ~hkWorld() override;

  // Each add takes a reference, each remove drops it. Adding an object that is already in
  // a world is refused (null, false).
  hkEntity* addEntity(hkEntity* entity);
  // The same, a dynamic body asleep (until something touches it or `activate`) when asked.
  hkEntity* addEntity(hkEntity* entity, hkEntityActivation initialActivationState);
  bool removeEntity(hkEntity* entity);
  hkPhantom* addPhantom(hkPhantom* phantom);
  bool removePhantom(hkPhantom* phantom);
  hkAction* addAction(hkAction* action);
  bool removeAction(hkAction* action);
  hkConstraintInstance* addConstraint(hkConstraintInstance* constraint);
  bool removeConstraint(hkConstraintInstance* constraint);
  // Listeners are not reference counted.
  void addCollisionListener(hkCollisionListener* listener);
  void removeCollisionListener(hkCollisionListener* listener);
  void addWorldPostCollideListener(hkWorldPostCollideListener* listener);
  void removeWorldPostCollideListener(hkWorldPostCollideListener* listener);

  // Takes a reference on the filter (null: everything collides). Pairs already found keep
  // their state until they separate.
  void setCollisionFilter(hkCollisionFilter* filter);
  hkCollisionFilter* getCollisionFilter() const { return m_filter; }
  bool isCollisionEnabled(u32 infoA, u32 infoB) const;

  // One step of deltaTime seconds (no sub-steps); nothing without a positive time.
  void stepDeltaTime(f32 deltaTime);
  bool isStepping() const { return m_locked > 0; }

  // The closest hit of the ray (output untouched apart from a hit).
  void castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const;
  // Every hit to the collector, in no particular order.
  void castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const;

  const hkVector4& getGravity() const { return m_gravity; }
  int getNumEntities() const { return m_entities.getSize(); }
  // The bottom of the lowest box of the fixed bodies the world simulates that collide with
  // what carries the filter word; false when it simulates none.
  bool getLowestFixedPoint(u32 collisionFilterInfo, f32* y) const;
  int getNumPhantoms() const { return m_phantoms.getSize(); }
  int getNumActions() const { return m_actions.getSize(); }
  int getNumConstraints() const { return m_constraints.getSize(); }
  // A broadphase of the world's size for the caller's own boxes, apart from the world's
  // objects.
  hkBroadPhase* getBroadPhase();

  struct Impl;
  Impl* getImpl() const { return m_impl; }

 private:
  enum OpKind {
    OP_ADD_ENTITY,
    OP_REMOVE_ENTITY,
    OP_READD_ENTITY,
    OP_ADD_PHANTOM,
    OP_REMOVE_PHANTOM,
    OP_ADD_ACTION,
    OP_REMOVE_ACTION,
    OP_ADD_CONSTRAINT,
    OP_REMOVE_CONSTRAINT,
    OP_ADD_LISTENER,
    OP_REMOVE_LISTENER,
    OP_ADD_POST_COLLIDE,
    OP_REMOVE_POST_COLLIDE,
    OP_ADD_ENTITY_LISTENER,
    OP_REMOVE_ENTITY_LISTENER
  };
  struct PendingOp {
    OpKind kind;
    void* object;
    void* extra;
  };
  friend class hkEntity;
  friend class hkAabbPhantom;
  friend class hkShapePhantom;
  friend class hkRigidBody;
  // Runs the request now, or at the end of the step or call that is running.
  void request(OpKind kind, void* object, void* extra = nullptr);
  template <class T>
  T* addObject(T* object, OpKind kind);
  template <class T>
  bool removeObject(T* object, OpKind kind);
  void lock() { ++m_locked; }
  void unlock();
  void runPendingOps();
  bool queued(OpKind kind, void* object) const;
  void readdEntity(hkRigidBody* body);
  void doAddEntity(hkEntity* entity);
  void doRemoveEntity(hkEntity* entity);
  void doAddPhantom(hkPhantom* phantom);
  void doRemovePhantom(hkPhantom* phantom);
  void doRemoveAction(hkAction* action);
  void doAddConstraint(hkConstraintInstance* constraint);
  void doRemoveConstraint(hkConstraintInstance* constraint);
  void deliverEvents();
  void processContacts();
  void processSensors();
  void forgetCollidable(const hkCollidable* collidable);

  Impl* m_impl;
  hkVector4 m_gravity;
  hkCollisionFilter* m_filter = nullptr;
  int m_locked = 0;
  f32 m_time = 0.0f;
  hkArray<PendingOp> m_pending;
  hkArray<hkEntity*> m_entities;
  hkArray<hkPhantom*> m_phantoms;
  hkArray<hkAction*> m_actions;
  hkArray<hkConstraintInstance*> m_constraints;
  hkArray<hkCollisionListener*> m_collisionListeners;
  hkArray<hkWorldPostCollideListener*> m_postCollideListeners;
  hkBroadPhase* m_broadPhase = nullptr;
  f32 m_broadPhaseSize;
};
