// The physics kit's shape phantoms and the character proxy that walks on one.
//
// A shape phantom is a ghost with a shape: it is hit by rays, has no contact response,
// and casts its shape through the world (hits by fraction, and contacts at the start).
// The character proxy moves a shape phantom with a velocity, sliding along the planes of
// what it touches, and tells its listeners about the planes, new contacts and the
// bodies and other proxies it meets. Main thread only.
#pragma once
#include "platform/physkit/hkworld.h"

class btCollisionObject;
class btConvexShape;
class hkCharacterProxy;

// ---- Linear casts -------------------------------------------------------------------------------

// A point between a phantom (A) and what it met (B). The contact's normal points from B
// towards A; its w is a signed distance for start-point contacts (negative inside) and
// the hit fraction for cast hits.
struct hkRootCdPoint {
  hkContactPoint m_contact;
  const hkCollidable* m_rootCollidableA;
  u32 m_shapeKeyA;
  const hkCollidable* m_rootCollidableB;
  u32 m_shapeKeyB;
};

// Receives points; points beyond the early-out distance (or fraction) may be skipped.
class hkCdPointCollector {
 public:
  virtual ~hkCdPointCollector() = default;
  virtual void addCdPoint(const hkRootCdPoint& point) = 0;
  virtual void reset() { m_earlyOutDistance = 3.40282e38f; }
  f32 m_earlyOutDistance = 3.40282e38f;
};

// Keeps every point.
class hkAllCdPointCollector : public hkCdPointCollector {
 public:
  void addCdPoint(const hkRootCdPoint& point) override { m_hits.pushBack(point); }
  void reset() override {
    hkCdPointCollector::reset();
    m_hits.clear();
  }
  const hkArray<hkRootCdPoint>& getHits() const { return m_hits; }
  int getNumHits() const { return m_hits.getSize(); }
  bool hasHit() const { return !m_hits.isEmpty(); }
  // Nearest first (by distance or fraction); equal ones keep their order.
  void sortHits();

 private:
  hkArray<hkRootCdPoint> m_hits;
};

// Keeps the nearest point, and lowers the early-out to it.
class hkClosestCdPointCollector : public hkCdPointCollector {
 public:
  void addCdPoint(const hkRootCdPoint& point) override;
  void reset() override {
    hkCdPointCollector::reset();
    m_hasHit = false;
  }
  bool hasHit() const { return m_hasHit; }
  const hkRootCdPoint& getHit() const { return m_hit; }

 private:
  hkRootCdPoint m_hit{};
  bool m_hasHit = false;
};

struct hkLinearCastInput {
  hkVector4 m_to;                     // where the phantom's origin goes
  f32 m_maxExtraPenetration = 0.01f;  // hits that deepen a contact less than this are not hits
  f32 m_startPointTolerance = 0.01f;  // start-point contacts up to this distance
};

// ---- Shape phantoms ---------------------------------------------------------------------------

// A phantom with a shape in a frame. The shape is also hit by rays. What the phantom meets
// goes through the world's filter; AABB phantoms and body volumes are never met. A contact
// on a triangle mesh's edge or corner whose direction leans into a face there (a flat
// seam, or a crease seen from over the other face) carries that face's normal (a cast hit
// only while that face still stands against the cast); one on an open edge or corner
// keeps its direction, as on a convex body.
class hkShapePhantom : public hkPhantom {
 public:
  // Takes a reference on the shape.
  hkShapePhantom(hkShape* shape, const hkTransform& transform, u32 collisionFilterInfo = 0);
  ~hkShapePhantom() override;

  const hkShape* getShape() const { return m_collidable.m_shape; }
  // Takes a reference on the new shape and drops the old one's.
  void setShape(hkShape* shape);
  const hkTransform& getTransform() const { return m_transform; }
  void setTransform(const hkTransform& transform);
  void setPosition(const hkVector4& position);
  const hkVector4& getPosition() const { return m_transform.m_translation; }

  // Casts the shape from where it is to input.m_to: every hit to castCollector (nearer
  // than its early-out fraction), and every contact within the start-point tolerance at
  // the start to startCollector (either may be null). A cast of no length gives only the
  // start-point contacts. The phantom itself stays where it is. Nothing outside a world.
  void linearCast(const hkLinearCastInput& input, hkCdPointCollector* castCollector,
                  hkCdPointCollector* startCollector) const;
  // Moves the phantom to position, then casts as linearCast.
  void setPositionAndLinearCast(const hkVector4& position, const hkLinearCastInput& input,
                                hkCdPointCollector* castCollector, hkCdPointCollector* startCollector);
  // The contacts within the distance, where the phantom is.
  void getClosestPoints(f32 tolerance, hkCdPointCollector& collector) const;

  // The proxy walking on this phantom, if any.
  hkCharacterProxy* getCharacterProxy() const { return m_proxy; }

 protected:
  void worldCollidableRemoved(const hkCollidable* collidable) override;

 private:
  friend class hkCharacterProxy;
  void placeObject();
  void castFrom(const hkVector4& from, const hkVector4& to, f32 allowedPenetration,
                hkCdPointCollector& collector) const;

  hkTransform m_transform;
  btConvexShape* m_convex = nullptr;  // the shape as a convex one in its own frame, when it has one
  hkVector4 m_convexOffset;           // where that frame lies in the phantom's
  hkQuaternion m_convexTurn;
  hkCharacterProxy* m_proxy = nullptr;
};

// A shape phantom that keeps what it overlaps between steps.
class hkCachingShapePhantom : public hkShapePhantom {
 public:
  using hkShapePhantom::hkShapePhantom;
};

// A shape phantom that looks its overlaps up each time.
class hkSimpleShapePhantom : public hkShapePhantom {
 public:
  using hkShapePhantom::hkShapePhantom;
};

// ---- The character proxy's solver ---------------------------------------------------------------

// A plane the proxy must not enter faster than the plane moves. m_plane: the normal
// (pointing out of the surface) and in w the proxy's distance from it.
struct hkSurfaceConstraintInfo {
  hkVector4 m_plane;
  hkVector4 m_velocity;
  f32 m_staticFriction = 0.0f;
  f32 m_extraUpStaticFriction = 0.0f;
  f32 m_extraDownStaticFriction = 0.0f;
  f32 m_dynamicFriction = 1.0f;
  int m_priority = 1;  // planes of lower priority give way when planes disagree
};

struct hkSimplexSolverInput {
  hkVector4 m_position;
  hkVector4 m_velocity;    // the velocity wanted
  f32 m_deltaTime = 0.0f;  // the time the planes are kept for
  hkVector4 m_upVector;
  hkVector4 m_maxSurfaceVelocity;  // plane velocities are clamped to this on each axis
  hkSurfaceConstraintInfo* m_constraints = nullptr;
  int m_numConstraints = 0;
  int m_maxNumConstraints = 0;  // room in m_constraints

  // Appends a plane; refused (false) when there is no room left.
  bool addConstraint(const hkSurfaceConstraintInfo& plane);
};

struct hkSimplexSolverOutput {
  hkVector4 m_velocity;
  hkVector4 m_position;  // the input position moved by the velocity over the time
};

// The velocity nearest the wanted one that enters no plane faster than it may: a plane
// whose distance is d may be approached by (d - keepDistance) / deltaTime relative to its
// own velocity; one nearer than the keep distance is left at up to the recovery speed.
// Plane velocities are clamped first.
void hkSimplexSolverSolve(const hkSimplexSolverInput& input, f32 keepDistance, f32 recoverySpeed,
                          hkSimplexSolverOutput& output);

// ---- Character proxy --------------------------------------------------------------------------

struct hkCharacterObjectInteractionEvent {
  hkVector4 m_position;  // the contact point
  hkVector4 m_normal;    // from the body towards the proxy
  f32 m_objectImpulse;   // the size of the impulse along minus the normal
  f32 m_timestep;
  f32 m_projectedVelocity;  // the proxy's approach speed relative to the body
  f32 m_objectMassInv;
  hkRigidBody* m_body;
};

struct hkCharacterObjectInteractionResult {
  hkVector4 m_objectImpulse;  // applied to the body at the position; writable
  hkVector4 m_impulsePosition;
};

class hkCharacterProxyListener {
 public:
  virtual ~hkCharacterProxyListener() = default;
  // Before every solve: the planes may be changed and planes added (up to the room).
  virtual void processConstraintsCallback(const hkArray<hkRootCdPoint>&, hkSimplexSolverInput&) {}
  // Once for each new point of the proxy's manifold.
  virtual void contactPointAddedCallback(const hkRootCdPoint&) {}
  // Once for each point that left the manifold.
  virtual void contactPointRemovedCallback(const hkRootCdPoint&) {}
  // A new point is on another proxy's phantom.
  virtual void characterInteractionCallback(hkCharacterProxy*, hkCharacterProxy*, const hkContactPoint&) {}
  // The proxy pushes a dynamic body; the result's impulse is what is applied.
  virtual void objectInteractionCallback(hkCharacterProxy*, const hkCharacterObjectInteractionEvent&,
                                         hkCharacterObjectInteractionResult&) {}
};

struct hkCharacterProxyCinfo {
  hkCharacterProxyCinfo();
  hkVector4 m_position;
  hkVector4 m_velocity;
  f32 m_dynamicFriction = 1.0f;
  f32 m_staticFriction = 0.0f;
  f32 m_keepContactTolerance = 0.1f;
  hkVector4 m_up;
  f32 m_extraUpStaticFriction = 0.0f;
  f32 m_extraDownStaticFriction = 0.0f;
  hkShapePhantom* m_shapePhantom = nullptr;
  f32 m_keepDistance = 0.01f;
  f32 m_contactAngleSensitivity = 10.0f;
  int m_userPlanes = 4;
  f32 m_maxCharacterSpeedForSolver = 10.0f;
  f32 m_characterStrength = 3.40282e38f;
  f32 m_characterMass = 0.0f;
  f32 m_maxSlope = 1.5707963f;
  f32 m_penetrationRecoverySpeed = 1.0f;
  int m_maxCastIterations = 10;
  bool m_refreshManifoldInCheckSupport = false;
};

struct hkSurfaceInfo {
  enum SupportedState { UNSUPPORTED = 0, SLIDING = 1, SUPPORTED = 2 };
  SupportedState m_supportedState = UNSUPPORTED;
  hkVector4 m_surfaceNormal = {0, 0, 0, 0};
  hkVector4 m_surfaceVelocity = {0, 0, 0, 0};
};

// Takes a reference on its phantom, which must already be in a world to move.
class hkCharacterProxy : public hkReferencedObject {
 public:
  explicit hkCharacterProxy(const hkCharacterProxyCinfo& info);
  ~hkCharacterProxy() override;

  const hkVector4& getPosition() const { return m_shapePhantom->getPosition(); }
  void setPosition(const hkVector4& position);
  const hkVector4& getLinearVelocity() const { return m_velocity; }
  void setLinearVelocity(const hkVector4& velocity) { m_velocity = velocity, m_velocity.w = 0.0f; }
  hkShapePhantom* getShapePhantom() const { return m_shapePhantom; }
  const hkArray<hkRootCdPoint>& getManifold() const { return m_manifold; }

  void addCharacterProxyListener(hkCharacterProxyListener* listener);
  void removeCharacterProxyListener(hkCharacterProxyListener* listener);

  // Moves the proxy by its velocity over the step. The gravity only weighs on what the
  // proxy stands on, by the proxy's mass.
  void integrate(const hkStepInfo& stepInfo, const hkVector4& gravity);
  // How the proxy stands when moving in the direction (usually down), from the planes it
  // touches now.
  void checkSupport(const hkVector4& direction, hkSurfaceInfo& info);

  f32 m_dynamicFriction, m_staticFriction, m_keepContactTolerance;
  hkVector4 m_up;
  f32 m_extraUpStaticFriction, m_extraDownStaticFriction, m_keepDistance, m_contactAngleSensitivity;
  int m_userPlanes;
  f32 m_maxCharacterSpeedForSolver, m_characterStrength, m_characterMass, m_maxSlopeCosine;
  f32 m_penetrationRecoverySpeed;
  int m_maxCastIterations;
  bool m_refreshManifoldInCheckSupport;

 private:
  friend class hkShapePhantom;
  void refreshManifold();
  void addPoint(const hkRootCdPoint& point);
  void forgetCollidable(const hkCollidable* collidable);
  bool samePoint(const hkRootCdPoint& a, const hkRootCdPoint& b) const;
  void makePlanes(hkArray<hkSurfaceConstraintInfo>& planes, hkSimplexSolverInput& input, bool withDistances);
  void pushBodies(const hkVector4& wanted, const hkStepInfo& stepInfo, const hkVector4& gravity);

  hkShapePhantom* m_shapePhantom;
  hkVector4 m_velocity;
  hkArray<hkRootCdPoint> m_manifold;
  hkArray<hkCharacterProxyListener*> m_listeners;
};
