#include "platform/physkit/hkcharacter.h"

#include <algorithm>
#include <cmath>

#include "platform/physkit/hkbullet.h"

using namespace hkbt;

namespace {

// What a phantom may meet: bodies and other shape phantoms that the filter lets through.
bool MayMeet(const hkWorld* world, const btCollisionObject* self, u32 selfInfo, const btCollisionObject* o) {
  if (o == self) return false;
  const int k = Kind(o);
  if (k != kEntity && k != kShapePhantom) return false;
  return world->isCollisionEnabled(selfInfo, Collidable(o)->getCollisionFilterInfo());
}

struct Candidates : btBroadphaseAabbCallback {
  const hkWorld* world;
  const btCollisionObject* self;
  u32 selfInfo;
  hkArray<const btCollisionObject*> found;
  bool process(const btBroadphaseProxy* proxy) override {
    const btCollisionObject* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (MayMeet(world, self, selfInfo, o)) found.pushBack(o);
    return true;
  }
};

// A point this near a triangle lies on it.
constexpr btScalar kOnTriangle = 5e-3f;
// A face leaning further than this from the contact's own normal (cosine) is not taken.
constexpr btScalar kWeldMinCosine = 0.5f;
// A direction whose part along a face points out past the face's edge by more than this
// (of its unit length) leans out of that face.
constexpr btScalar kLeanOut = 1e-3f;

// The faces of a mesh that a contact point lies on and that the contact's direction leans
// into, and among them the one whose normal (turned towards the contact's side) is nearest
// the direction. A face is leant into when the direction's part along it does not point
// out past the edge the point is on, and the phantom's core (the centre of a ball, the
// nearest point of a capsule's segment: reach along the direction from the point) lies
// over the face.
struct FacesAt : btTriangleCallback {
  btVector3 at, normal;  // in the mesh's frame
  btScalar reach = 0;
  btMatrix3x3 basis;  // the mesh's frame in the world
  btScalar best = kWeldMinCosine;
  btVector3 face{0, 0, 0};  // in the world; zero while none is taken
  void processTriangle(btVector3* t, int, int) override {
    btVector3 f = (t[1] - t[0]).cross(t[2] - t[0]);
    const btScalar len = f.length();
    if (!(len > SIMD_EPSILON)) return;
    f /= len;
    if (std::fabs(f.dot(at - t[0])) > kOnTriangle) return;
    const btVector3 along = normal - f * f.dot(normal);
    const btVector3 over = at + along * reach;
    // Within the tolerance of each of its edges, inside the triangle's plane, and so is
    // the core seen from the face; on an edge, the direction must not lean out past it.
    for (int i = 0; i < 3; ++i) {
      const btVector3 out = (t[(i + 1) % 3] - t[i]).cross(f).normalized();
      const btScalar off = out.dot(at - t[i]);
      if (off > kOnTriangle || out.dot(over - t[i]) > kOnTriangle) return;
      if (off > -kOnTriangle && out.dot(along) > kLeanOut) return;
    }
    // Meshes collide from both sides: the face is seen from the contact's side.
    const btScalar c = f.dot(normal);
    if (std::fabs(c) <= best) return;
    best = std::fabs(c);
    face = basis * (c < 0 ? -f : f);
  }
};

void FindFaces(const btCollisionShape* shape, const btTransform& frame, const btVector3& at, const btVector3& normal,
               FacesAt& faces) {
  if (shape->isCompound()) {
    const btCompoundShape* list = static_cast<const btCompoundShape*>(shape);
    for (int i = 0; i < list->getNumChildShapes(); ++i)
      FindFaces(list->getChildShape(i), frame * list->getChildTransform(i), at, normal, faces);
  } else if (shape->isConcave()) {
    faces.at = frame.invXform(at);
    faces.normal = frame.getBasis().transpose() * normal;
    faces.basis = frame.getBasis();
    const btVector3 grow(kOnTriangle, kOnTriangle, kOnTriangle);
    static_cast<const btConcaveShape*>(shape)->processAllTriangles(&faces, faces.at - grow, faces.at + grow);
  }
}

// A contact with a triangle mesh whose nearest point lies on an edge or a corner is welded
// to a face there when the phantom is over that face: the edge then belongs to a
// neighbouring triangle and its direction is no surface of its own. That is a flat seam
// between triangles, or a crease seen from over the other face (the foot of a slope, the
// top of a step seen from the triangle of its front). It takes the normal of that face, as
// the face's own contact has it. A direction that leans out of every face there is an open
// edge or corner, touched as such, and keeps its direction as on a convex body: so a step's
// height decides whether its edge is walkable, not the shape it is made of. A face buried
// behind others (under a coincident one) is never under the phantom, so it takes nothing.
// reach: how far the phantom's core lies from the point along the direction.
btVector3 FaceNormal(const btCollisionObject* other, const btVector3& at, const btVector3& normal, btScalar reach) {
  const btCollisionShape* shape = other->getCollisionShape();
  if (!shape || !(shape->isConcave() || shape->isCompound())) return normal;
  FacesAt faces;
  faces.reach = reach > 0 ? reach : 0;
  FindFaces(shape, other->getWorldTransform(), at, normal, faces);
  return faces.face.isZero() ? normal : faces.face;
}

// How deep the phantom's core lies under its surface: a ball's or capsule's radius, else
// the shape's margin.
btScalar CoreDepth(const btCollisionObject* phantom) {
  const btCollisionShape* shape = phantom->getCollisionShape();
  return shape && shape->isConvex() ? static_cast<const btConvexShape*>(shape)->getMargin() : 0;
}

struct ClosestPoints : btCollisionWorld::ContactResultCallback {
  const hkCollidable* self;
  const btCollisionObject* selfObj;
  f32 tolerance;
  hkCdPointCollector* collector;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int part1, int index1) override {
    if (cp.getDistance() > tolerance) return 0;
    // The normal points from body B towards A: A must be the phantom.
    const bool selfFirst = w0->getCollisionObject() == selfObj;
    const btCollisionObject* other = selfFirst ? w1->getCollisionObject() : w0->getCollisionObject();
    btVector3 n = cp.m_normalWorldOnB;
    btVector3 onOther = cp.m_positionWorldOnB;
    if (!selfFirst) {
      n = -n;
      onOther = cp.m_positionWorldOnA;
    }
    hkRootCdPoint p;
    p.m_contact.m_position = V(onOther);
    p.m_contact.m_separatingNormal = V(FaceNormal(other, onOther, n, cp.getDistance() + CoreDepth(selfObj)));
    p.m_contact.m_separatingNormal.w = cp.getDistance();
    p.m_rootCollidableA = self;
    p.m_shapeKeyA = 0;
    p.m_rootCollidableB = Collidable(other);
    p.m_shapeKeyB = selfFirst && part1 >= 0 && index1 >= 0 ? (u32)((part1 << 21) | index1) : 0u;
    collector->addCdPoint(p);
    return 0;
  }
};

struct Sweep : btCollisionWorld::ConvexResultCallback {
  const hkWorld* world;
  const btCollisionObject* selfObj;
  const hkCollidable* self;
  btVector3 dir;
  hkCdPointCollector* collector;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return MayMeet(world, selfObj, self->getCollisionFilterInfo(),
                   static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.length2() > SIMD_EPSILON) n.normalize();
    // Moving away from (or along) a surface is no hit.
    if (n.dot(dir) >= 0) return m_closestHitFraction;
    // A face that no longer stands against the move would let the proxy slide into the
    // edge it met: such a hit keeps the edge's direction.
    btVector3 face = FaceNormal(r.m_hitCollisionObject, r.m_hitPointLocal, n, CoreDepth(selfObj));
    if (face.dot(dir) >= 0) face = n;
    hkRootCdPoint p;
    p.m_contact.m_position = V(r.m_hitPointLocal);
    p.m_contact.m_separatingNormal = V(face);
    p.m_contact.m_separatingNormal.w = r.m_hitFraction;
    p.m_rootCollidableA = self;
    p.m_shapeKeyA = 0;
    p.m_rootCollidableB = Collidable(r.m_hitCollisionObject);
    p.m_shapeKeyB =
        r.m_localShapeInfo ? (u32)((r.m_localShapeInfo->m_shapePart << 21) | r.m_localShapeInfo->m_triangleIndex) : 0u;
    collector->addCdPoint(p);
    if (collector->m_earlyOutDistance < m_closestHitFraction) m_closestHitFraction = collector->m_earlyOutDistance;
    return m_closestHitFraction;
  }
};

}  // namespace

// ---- Collectors -------------------------------------------------------------------------------

void hkAllCdPointCollector::sortHits() {
  std::stable_sort(m_hits.begin(), m_hits.end(), [](const hkRootCdPoint& a, const hkRootCdPoint& b) {
    return a.m_contact.getDistance() < b.m_contact.getDistance();
  });
}

void hkClosestCdPointCollector::addCdPoint(const hkRootCdPoint& point) {
  if (m_hasHit && point.m_contact.getDistance() >= m_hit.m_contact.getDistance()) return;
  m_hit = point;
  m_hasHit = true;
  m_earlyOutDistance = point.m_contact.getDistance();
}

// ---- Shape phantoms ---------------------------------------------------------------------------

hkShapePhantom::hkShapePhantom(hkShape* shape, const hkTransform& transform, u32 collisionFilterInfo)
    : m_transform(transform) {
  m_collidable.m_collisionFilterInfo = collisionFilterInfo;
  HostScope host;
  btCollisionObject* o = new btCollisionObject();
  o->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
  o->setActivationState(DISABLE_DEACTIVATION);
  o->setUserPointer(&m_collidable);
  o->setUserIndex(kShapePhantom);
  m_collidable.m_bt = o;
  setShape(shape);
}

hkShapePhantom::~hkShapePhantom() {
  HostScope host;
  delete m_collidable.m_bt;
  if (m_collidable.m_shape) const_cast<hkShape*>(m_collidable.m_shape)->removeReference();
}

void hkShapePhantom::setShape(hkShape* shape) {
  if (shape) shape->addReference();
  if (m_collidable.m_shape) const_cast<hkShape*>(m_collidable.m_shape)->removeReference();
  m_collidable.m_shape = shape;
  m_convex = nullptr;
  m_convexOffset.setZero();
  m_convexTurn = hkQuaternion::identity();
  btCollisionShape* bt = shape ? shape->getBulletShape() : nullptr;
  if (bt && bt->isConvex()) {
    m_convex = static_cast<btConvexShape*>(bt);
  } else if (bt && bt->isCompound()) {
    // A convex shape in a frame of its own (a capsule): cast the convex shape directly.
    btCompoundShape* c = static_cast<btCompoundShape*>(bt);
    if (c->getNumChildShapes() == 1 && c->getChildShape(0)->isConvex()) {
      m_convex = static_cast<btConvexShape*>(c->getChildShape(0));
      m_convexOffset = V(c->getChildTransform(0).getOrigin());
      m_convexTurn = Q(c->getChildTransform(0).getRotation());
    }
  }
  static btEmptyShape sNothing;
  btCollisionObject* o = m_collidable.m_bt;
  o->setCollisionShape(m_convex ? static_cast<btCollisionShape*>(m_convex) : bt ? bt : &sNothing);
  placeObject();
}

void hkShapePhantom::setTransform(const hkTransform& transform) {
  m_transform = transform;
  m_transform.m_translation.w = 0.0f;
  placeObject();
}

void hkShapePhantom::setPosition(const hkVector4& position) {
  m_transform.m_translation = position;
  m_transform.m_translation.w = 0.0f;
  placeObject();
}

namespace {

btTransform ToBt(const hkTransform& t) {
  btMatrix3x3 m;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m[r][c] = t.m_rotation.col[c](r);
  return btTransform(m, V(t.m_translation));
}

}  // namespace

void hkShapePhantom::placeObject() {
  btCollisionObject* o = m_collidable.m_bt;
  o->setWorldTransform(ToBt(m_transform) * btTransform(Q(m_convexTurn), V(m_convexOffset)));
  // The broadphase follows at once, inside a step too: the proxy moves after the step's
  // own box update.
  if (m_world && InSimulation(o)) {
    HostScope host;
    Simulation(m_world)->updateSingleAabb(o);
  }
}

void hkShapePhantom::getClosestPoints(f32 tolerance, hkCdPointCollector& collector) const {
  const btCollisionObject* o = m_collidable.m_bt;
  if (!m_world || !InSimulation(o) || !m_collidable.m_shape) return;
  HostScope host;
  btCollisionWorld* sim = Simulation(m_world);
  btVector3 lo, hi;
  o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
  const btVector3 grow(tolerance, tolerance, tolerance);
  Candidates found;
  found.world = m_world;
  found.self = o;
  found.selfInfo = m_collidable.m_collisionFilterInfo;
  sim->getBroadphase()->aabbTest(lo - grow, hi + grow, found);
  ClosestPoints points;
  points.self = &m_collidable;
  points.selfObj = o;
  points.tolerance = tolerance;
  points.collector = &collector;
  points.m_closestDistanceThreshold = tolerance;
  for (const btCollisionObject* other : found.found)
    sim->contactPairTest(const_cast<btCollisionObject*>(o), const_cast<btCollisionObject*>(other), points);
}

void hkShapePhantom::castFrom(const hkVector4& from, const hkVector4& to, f32 allowedPenetration,
                              hkCdPointCollector& collector) const {
  const btCollisionObject* o = m_collidable.m_bt;
  if (!m_world || !InSimulation(o)) return;
  if (!m_collidable.m_shape) return;
  if (!m_convex) {
    hkBaseSystem::report("hkShapePhantom::linearCast - the phantom's shape is not convex; no cast");
    return;
  }
  const btVector3 a = V(from), b = V(to);
  if ((b - a).length2() < SIMD_EPSILON * SIMD_EPSILON) return;
  HostScope host;
  const btTransform local(Q(m_convexTurn), V(m_convexOffset));
  btTransform t0 = ToBt(m_transform), t1 = t0;
  t0.setOrigin(a);
  t1.setOrigin(b);
  Sweep sweep;
  sweep.world = m_world;
  sweep.selfObj = o;
  sweep.self = &m_collidable;
  sweep.dir = (b - a).normalized();
  sweep.collector = &collector;
  sweep.m_closestHitFraction = collector.m_earlyOutDistance < 1.0f ? collector.m_earlyOutDistance : 1.0f;
  Simulation(m_world)->convexSweepTest(m_convex, t0 * local, t1 * local, sweep, allowedPenetration);
}

void hkShapePhantom::linearCast(const hkLinearCastInput& input, hkCdPointCollector* castCollector,
                                hkCdPointCollector* startCollector) const {
  if (startCollector) getClosestPoints(input.m_startPointTolerance, *startCollector);
  if (castCollector) castFrom(m_transform.m_translation, input.m_to, input.m_maxExtraPenetration, *castCollector);
}

void hkShapePhantom::setPositionAndLinearCast(const hkVector4& position, const hkLinearCastInput& input,
                                              hkCdPointCollector* castCollector, hkCdPointCollector* startCollector) {
  setPosition(position);
  linearCast(input, castCollector, startCollector);
}

void hkShapePhantom::worldCollidableRemoved(const hkCollidable* collidable) {
  if (!m_proxy) return;
  // Out of the world, the proxy hears of nothing that leaves it: it keeps no contacts.
  if (collidable == &m_collidable)
    m_proxy->m_manifold.clear();
  else
    m_proxy->forgetCollidable(collidable);
}

// ---- Solver -----------------------------------------------------------------------------------

bool hkSimplexSolverInput::addConstraint(const hkSurfaceConstraintInfo& plane) {
  if (!m_constraints || m_numConstraints >= m_maxNumConstraints) return false;
  m_constraints[m_numConstraints++] = plane;
  return true;
}

namespace {

// n . v >= rhs.
struct Row {
  btVector3 n;
  btScalar rhs;
  int priority;
};

constexpr btScalar kSlack = 1e-5f;

bool Feasible(const hkArray<Row>& rows, const btVector3& v) {
  for (const Row& r : rows)
    if (r.n.dot(v) < r.rhs - kSlack) return false;
  return true;
}

// The point nearest w on the planes n . v = rhs of the chosen rows, with its multipliers;
// false when the normals are dependent or a multiplier is negative (the row would pull).
bool Project(const hkArray<Row>& rows, const int* pick, int count, const btVector3& w, btVector3& v) {
  btScalar g[3][3], r[3], l[3];
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) g[i][j] = rows[pick[i]].n.dot(rows[pick[j]].n);
    r[i] = rows[pick[i]].rhs - rows[pick[i]].n.dot(w);
  }
  if (count == 1) {
    l[0] = r[0] / g[0][0];
  } else if (count == 2) {
    const btScalar det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
    if (std::fabs(det) < 1e-6f) return false;
    l[0] = (r[0] * g[1][1] - g[0][1] * r[1]) / det;
    l[1] = (g[0][0] * r[1] - r[0] * g[1][0]) / det;
  } else {
    const btMatrix3x3 m(g[0][0], g[0][1], g[0][2], g[1][0], g[1][1], g[1][2], g[2][0], g[2][1], g[2][2]);
    if (std::fabs(m.determinant()) < 1e-6f) return false;
    const btVector3 s = m.inverse() * btVector3(r[0], r[1], r[2]);
    l[0] = s.x(), l[1] = s.y(), l[2] = s.z();
  }
  v = w;
  for (int i = 0; i < count; ++i) {
    if (l[i] < -kSlack) return false;
    v += rows[pick[i]].n * l[i];
  }
  return true;
}

// The nearest point to w that keeps every row: the one projection onto at most three
// rows that keeps all of them with no row pulling.
bool SolveRows(const hkArray<Row>& rows, const btVector3& w, btVector3& v) {
  if (Feasible(rows, w)) {
    v = w;
    return true;
  }
  const int n = rows.getSize();
  int pick[3];
  for (pick[0] = 0; pick[0] < n; ++pick[0])
    if (Project(rows, pick, 1, w, v) && Feasible(rows, v)) return true;
  for (pick[0] = 0; pick[0] < n; ++pick[0])
    for (pick[1] = pick[0] + 1; pick[1] < n; ++pick[1])
      if (Project(rows, pick, 2, w, v) && Feasible(rows, v)) return true;
  for (pick[0] = 0; pick[0] < n; ++pick[0])
    for (pick[1] = pick[0] + 1; pick[1] < n; ++pick[1])
      for (pick[2] = pick[1] + 1; pick[2] < n; ++pick[2])
        if (Project(rows, pick, 3, w, v) && Feasible(rows, v)) return true;
  return false;
}

btScalar Clamp(btScalar x, btScalar limit) { return x < -limit ? -limit : x > limit ? limit : x; }

// Rows of the input's planes. withDistances: the planes' distances allow approach and
// ask recovery; without, every plane is touching and still.
void MakeRows(const hkSimplexSolverInput& input, f32 keepDistance, f32 recoverySpeed, bool withDistances,
              hkArray<Row>& rows) {
  const f32 dt = input.m_deltaTime;
  for (int i = 0; i < input.m_numConstraints; ++i) {
    const hkSurfaceConstraintInfo& c = input.m_constraints[i];
    btVector3 n(c.m_plane.x, c.m_plane.y, c.m_plane.z);
    const btScalar len = n.length();
    if (!(len > 1e-6f) || !std::isfinite(len)) continue;
    n /= len;
    btScalar rhs = 0;
    if (withDistances) {
      const btVector3 vs(Clamp(c.m_velocity.x, input.m_maxSurfaceVelocity.x),
                         Clamp(c.m_velocity.y, input.m_maxSurfaceVelocity.y),
                         Clamp(c.m_velocity.z, input.m_maxSurfaceVelocity.z));
      const f32 d = c.m_plane.w;
      btScalar rel;
      if (d >= keepDistance)
        rel = dt > 0 ? -(d - keepDistance) / dt : -1e30f;
      else
        rel = dt > 0 ? std::min((keepDistance - d) / dt, recoverySpeed) : recoverySpeed;
      rhs = n.dot(vs) + rel;
    }
    // One row for planes that face the same way: the stricter.
    bool merged = false;
    for (Row& r : rows) {
      if (r.n.dot(n) > 0.9999f) {
        if (rhs > r.rhs) r.rhs = rhs;
        if (c.m_priority > r.priority) r.priority = c.m_priority;
        merged = true;
        break;
      }
    }
    if (!merged) rows.pushBack(Row{n, rhs, c.m_priority});
  }
}

btVector3 Solve(hkArray<Row>& rows, const btVector3& w) {
  btVector3 v;
  // Planes that cannot all be kept: those of the lowest priority give way first, then
  // no plane pushes out any more.
  while (!SolveRows(rows, w, v)) {
    int lowest = 0x7fffffff, highest = -0x7fffffff;
    for (const Row& r : rows) lowest = std::min(lowest, r.priority), highest = std::max(highest, r.priority);
    if (lowest < highest) {
      for (int i = rows.getSize() - 1; i >= 0; --i)
        if (rows[i].priority == lowest) rows.removeAtAndCopy(i);
      continue;
    }
    for (Row& r : rows) r.rhs = std::min(r.rhs, btScalar(0));
    if (!SolveRows(rows, w, v)) v.setZero();
    break;
  }
  return v;
}

}  // namespace

void hkSimplexSolverSolve(const hkSimplexSolverInput& input, f32 keepDistance, f32 recoverySpeed,
                          hkSimplexSolverOutput& output) {
  hkArray<Row> rows;
  MakeRows(input, keepDistance, recoverySpeed, true, rows);
  const btVector3 v = Solve(rows, V(input.m_velocity));
  output.m_velocity = V(v);
  output.m_position = V(V(input.m_position) + v * input.m_deltaTime);
}

// ---- Character proxy --------------------------------------------------------------------------

hkCharacterProxyCinfo::hkCharacterProxyCinfo() {
  m_position.setZero();
  m_velocity.setZero();
  m_up.set(0.0f, 1.0f, 0.0f);
}

hkCharacterProxy::hkCharacterProxy(const hkCharacterProxyCinfo& info)
    : m_dynamicFriction(info.m_dynamicFriction),
      m_staticFriction(info.m_staticFriction),
      m_keepContactTolerance(info.m_keepContactTolerance),
      m_up(info.m_up),
      m_extraUpStaticFriction(info.m_extraUpStaticFriction),
      m_extraDownStaticFriction(info.m_extraDownStaticFriction),
      m_keepDistance(info.m_keepDistance),
      m_contactAngleSensitivity(info.m_contactAngleSensitivity),
      m_userPlanes(info.m_userPlanes > 0 ? info.m_userPlanes : 0),
      m_maxCharacterSpeedForSolver(info.m_maxCharacterSpeedForSolver),
      m_characterStrength(info.m_characterStrength),
      m_characterMass(info.m_characterMass),
      m_maxSlopeCosine(info.m_maxSlope < 1.5707963f ? std::cos(info.m_maxSlope) : 0.0f),
      m_penetrationRecoverySpeed(info.m_penetrationRecoverySpeed),
      m_maxCastIterations(info.m_maxCastIterations),
      m_refreshManifoldInCheckSupport(info.m_refreshManifoldInCheckSupport),
      m_shapePhantom(info.m_shapePhantom) {
  m_velocity = info.m_velocity;
  m_velocity.w = 0.0f;
  if (m_shapePhantom) {
    m_shapePhantom->addReference();
    if (m_shapePhantom->m_proxy)
      hkBaseSystem::report("hkCharacterProxy - phantom %p already carries a proxy; replaced", (void*)m_shapePhantom);
    m_shapePhantom->m_proxy = this;
    m_shapePhantom->setPosition(info.m_position);
  }
}

hkCharacterProxy::~hkCharacterProxy() {
  if (!m_shapePhantom) return;
  if (m_shapePhantom->m_proxy == this) m_shapePhantom->m_proxy = nullptr;
  m_shapePhantom->removeReference();
}

void hkCharacterProxy::setPosition(const hkVector4& position) {
  if (m_shapePhantom) m_shapePhantom->setPosition(position);
}

void hkCharacterProxy::addCharacterProxyListener(hkCharacterProxyListener* listener) {
  if (listener && m_listeners.indexOf(listener) < 0) m_listeners.pushBack(listener);
}

void hkCharacterProxy::removeCharacterProxyListener(hkCharacterProxyListener* listener) {
  const int i = m_listeners.indexOf(listener);
  if (i >= 0) m_listeners.removeAtAndCopy(i);
}

void hkCharacterProxy::forgetCollidable(const hkCollidable* collidable) {
  for (int i = m_manifold.getSize() - 1; i >= 0; --i)
    if (m_manifold[i].m_rootCollidableB == collidable) m_manifold.removeAtAndCopy(i);
}

bool hkCharacterProxy::samePoint(const hkRootCdPoint& a, const hkRootCdPoint& b) const {
  if (a.m_rootCollidableB != b.m_rootCollidableB || a.m_shapeKeyB != b.m_shapeKeyB) return false;
  const hkVector4& n = a.m_contact.m_separatingNormal;
  const hkVector4& m = b.m_contact.m_separatingNormal;
  return n.x * m.x + n.y * m.y + n.z * m.z > 0.99f;
}

namespace {

hkVector4 Vec(f32 x, f32 y, f32 z) { return hkVector4{x, y, z, 0.0f}; }

hkCharacterProxy* ProxyOf(const hkCollidable* c) {
  if (!c || !c->m_bt || Kind(c->m_bt) != kShapePhantom) return nullptr;
  return static_cast<hkShapePhantom*>(c->getOwner())->getCharacterProxy();
}

}  // namespace

// A point joins the manifold (or replaces the one it matches); a new one is reported.
void hkCharacterProxy::addPoint(const hkRootCdPoint& point) {
  for (hkRootCdPoint& p : m_manifold) {
    if (samePoint(p, point)) {
      p = point;
      return;
    }
  }
  m_manifold.pushBack(point);
  for (int i = 0; i < m_listeners.getSize(); ++i) m_listeners[i]->contactPointAddedCallback(point);
  if (hkCharacterProxy* other = ProxyOf(point.m_rootCollidableB))
    for (int i = 0; i < m_listeners.getSize(); ++i)
      m_listeners[i]->characterInteractionCallback(this, other, point.m_contact);
}

void hkCharacterProxy::refreshManifold() {
  hkAllCdPointCollector found;
  m_shapePhantom->getClosestPoints(m_keepContactTolerance, found);
  // One point per body part and direction: the nearest.
  hkArray<hkRootCdPoint> now;
  for (const hkRootCdPoint& p : found.getHits()) {
    bool merged = false;
    for (hkRootCdPoint& q : now) {
      if (samePoint(q, p)) {
        if (p.m_contact.getDistance() < q.m_contact.getDistance()) q = p;
        merged = true;
        break;
      }
    }
    if (!merged) now.pushBack(p);
  }
  for (int i = m_manifold.getSize() - 1; i >= 0; --i) {
    bool kept = false;
    for (const hkRootCdPoint& q : now) kept = kept || samePoint(m_manifold[i], q);
    if (kept) continue;
    const hkRootCdPoint gone = m_manifold[i];
    m_manifold.removeAtAndCopy(i);
    for (int k = 0; k < m_listeners.getSize(); ++k) m_listeners[k]->contactPointRemovedCallback(gone);
  }
  for (const hkRootCdPoint& p : now) addPoint(p);
}

void hkCharacterProxy::makePlanes(hkArray<hkSurfaceConstraintInfo>& planes, hkSimplexSolverInput& input,
                                  bool withDistances) {
  planes.clear();
  for (const hkRootCdPoint& p : m_manifold) {
    hkSurfaceConstraintInfo c;
    c.m_plane = p.m_contact.m_separatingNormal;
    c.m_velocity.setZero();
    c.m_staticFriction = m_staticFriction;
    c.m_extraUpStaticFriction = m_extraUpStaticFriction;
    c.m_extraDownStaticFriction = m_extraDownStaticFriction;
    c.m_dynamicFriction = m_dynamicFriction;
    c.m_priority = 1;
    if (hkRigidBody* body = hkGetRigidBody(p.m_rootCollidableB)) {
      if (withDistances) c.m_velocity = body->getPointVelocity(p.m_contact.m_position);
      c.m_velocity.w = 0.0f;
      if (body->getMotionType() != hkMotion::MOTION_FIXED && !body->isFixedOrKeyframed()) c.m_priority = 0;
    }
    planes.pushBack(c);
    // A slope steeper than the proxy may climb is also a wall facing the same way.
    const hkVector4& n = c.m_plane;
    const f32 up = n.x * m_up.x + n.y * m_up.y + n.z * m_up.z;
    if (up > 0.0f && up < m_maxSlopeCosine) {
      hkSurfaceConstraintInfo wall = c;
      const hkVector4 side = Vec(n.x - up * m_up.x, n.y - up * m_up.y, n.z - up * m_up.z);
      const f32 len = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
      if (len > 1e-4f) {
        wall.m_plane = Vec(side.x / len, side.y / len, side.z / len);
        // Reached when the slope is at the keep distance, not nearer (else the proxy
        // creeps up the slope, pushed out of it while it closes on the wall).
        wall.m_plane.w = (n.w - m_keepDistance) / len + m_keepDistance;
        wall.m_velocity.setZero();
        planes.pushBack(wall);
      }
    }
  }
  const int used = planes.getSize();
  planes.setSize(used + m_userPlanes);
  input.m_position = getPosition();
  input.m_upVector = m_up;
  input.m_maxSurfaceVelocity.set(m_maxCharacterSpeedForSolver, m_maxCharacterSpeedForSolver,
                                 m_maxCharacterSpeedForSolver);
  input.m_constraints = planes.begin();
  input.m_numConstraints = used;
  input.m_maxNumConstraints = planes.getSize();
  for (int i = 0; i < m_listeners.getSize(); ++i) m_listeners[i]->processConstraintsCallback(m_manifold, input);
  if (input.m_numConstraints < 0) input.m_numConstraints = 0;
  if (input.m_numConstraints > input.m_maxNumConstraints) input.m_numConstraints = input.m_maxNumConstraints;
}

void hkCharacterProxy::integrate(const hkStepInfo& stepInfo, const hkVector4& gravity) {
  hkWorld* world = m_shapePhantom ? m_shapePhantom->getWorld() : nullptr;
  if (!world) {
    m_manifold.clear();
    return;
  }
  const f32 dt = stepInfo.m_deltaTime;
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  refreshManifold();
  const hkVector4 wanted = m_velocity;
  hkArray<hkSurfaceConstraintInfo> planes;
  hkSimplexSolverInput input;
  hkSimplexSolverOutput out;
  btVector3 pos = V(getPosition());
  f32 remaining = dt;
  btVector3 v(0, 0, 0);
  for (int cast = 0; cast <= m_maxCastIterations; ++cast) {
    makePlanes(planes, input, true);
    input.m_position = V(pos);
    input.m_velocity = wanted;
    input.m_deltaTime = remaining;
    hkSimplexSolverSolve(input, m_keepDistance, m_penetrationRecoverySpeed, out);
    v = V(out.m_velocity);
    if (cast == m_maxCastIterations) break;  // no casts left: stay
    const btVector3 to = pos + v * remaining;
    if ((to - pos).length2() < 1e-14f) break;
    hkClosestCdPointCollector hit;
    m_shapePhantom->castFrom(V(pos), V(to), 0.0f, hit);
    btScalar f = hit.hasHit() ? hit.getHit().m_contact.getDistance() : 1.0f;
    if (f < 0) f = 0;
    const btVector3 moved = (to - pos) * f;
    pos += moved;
    remaining *= (1.0f - f);
    // What the proxy touched moved nearer or away.
    for (hkRootCdPoint& p : m_manifold) {
      hkVector4& n = p.m_contact.m_separatingNormal;
      n.w += moved.dot(btVector3(n.x, n.y, n.z));
    }
    if (!hit.hasHit()) break;
    hkRootCdPoint touch = hit.getHit();
    touch.m_contact.m_separatingNormal.w = 0.0f;
    addPoint(touch);
    if (!(remaining > 1e-7f)) break;
  }
  m_shapePhantom->setPosition(V(pos));
  m_velocity = V(v);
  pushBodies(wanted, stepInfo, gravity);
}

void hkCharacterProxy::pushBodies(const hkVector4& wanted, const hkStepInfo& stepInfo, const hkVector4& gravity) {
  hkArray<hkRigidBody*> pushed;
  const f32 dt = stepInfo.m_deltaTime;
  for (const hkRootCdPoint& p : m_manifold) {
    hkRigidBody* body = hkGetRigidBody(p.m_rootCollidableB);
    if (!body || body->isFixedOrKeyframed() || pushed.indexOf(body) >= 0) continue;
    btRigidBody* bt = body->getBulletBody();
    if (!InSimulation(bt)) continue;
    const btVector3 n(p.m_contact.m_separatingNormal.x, p.m_contact.m_separatingNormal.y,
                      p.m_contact.m_separatingNormal.z);
    const btVector3 at = V(p.m_contact.m_position);
    const btVector3 vb = V(body->getPointVelocity(p.m_contact.m_position));
    // The proxy's approach along the normal beyond what the gap allows.
    const btScalar gap = std::max(btScalar(0), btScalar(p.m_contact.getDistance() - m_keepDistance));
    const btScalar approach = -n.dot(V(wanted) - vb) - gap / dt;
    btVector3 impulse(0, 0, 0);
    f32 size = 0.0f;
    if (approach > 0) {
      const btScalar denominator = bt->computeImpulseDenominator(at, n);
      if (denominator > SIMD_EPSILON) {
        size = approach / denominator;
        if (size > m_characterStrength * dt) size = m_characterStrength * dt;
        impulse = -n * size;
      }
    }
    // The proxy's weight on what it stands on.
    const btScalar down = n.dot(V(gravity));
    if (m_characterMass > 0.0f && down < 0) impulse += n * (down * m_characterMass * dt);
    if (impulse.length2() == 0) continue;
    pushed.pushBack(body);
    hkCharacterObjectInteractionEvent event;
    event.m_position = p.m_contact.m_position;
    event.m_normal = p.m_contact.m_separatingNormal;
    event.m_normal.w = 0.0f;
    event.m_objectImpulse = size;
    event.m_timestep = dt;
    event.m_projectedVelocity = approach;
    event.m_objectMassInv = bt->getInvMass();
    event.m_body = body;
    hkCharacterObjectInteractionResult result;
    result.m_objectImpulse = V(impulse);
    result.m_impulsePosition = p.m_contact.m_position;
    for (int i = 0; i < m_listeners.getSize(); ++i) m_listeners[i]->objectInteractionCallback(this, event, result);
    const btVector3 applied = V(result.m_objectImpulse);
    if (applied.length2() == 0) continue;
    body->activate();
    body->applyPointImpulse(V(applied), result.m_impulsePosition);
  }
}

void hkCharacterProxy::checkSupport(const hkVector4& direction, hkSurfaceInfo& info) {
  info = hkSurfaceInfo();
  if (!m_shapePhantom || !m_shapePhantom->getWorld()) {
    m_manifold.clear();
    return;
  }
  if (m_refreshManifoldInCheckSupport) refreshManifold();
  hkArray<hkSurfaceConstraintInfo> planes;
  hkSimplexSolverInput input;
  makePlanes(planes, input, false);
  input.m_velocity = direction;
  input.m_deltaTime = 1.0f;
  hkArray<Row> rows;
  MakeRows(input, m_keepDistance, m_penetrationRecoverySpeed, false, rows);
  const btVector3 w = V(direction);
  const btVector3 v = Solve(rows, w);
  if (v.length2() < 1e-6f)
    info.m_supportedState = hkSurfaceInfo::SUPPORTED;
  else if ((v - w).length2() > 1e-6f)
    info.m_supportedState = hkSurfaceInfo::SLIDING;
  else
    return;
  // The planes that held the direction back.
  btVector3 normal(0, 0, 0), velocity(0, 0, 0);
  int count = 0;
  for (int i = 0; i < m_manifold.getSize(); ++i) {
    const btVector3 n(m_manifold[i].m_contact.m_separatingNormal.x, m_manifold[i].m_contact.m_separatingNormal.y,
                      m_manifold[i].m_contact.m_separatingNormal.z);
    if (n.dot(w) >= 0) continue;
    normal += n;
    if (hkRigidBody* body = hkGetRigidBody(m_manifold[i].m_rootCollidableB))
      velocity += V(body->getPointVelocity(m_manifold[i].m_contact.m_position));
    ++count;
  }
  if (count) {
    if (normal.length2() > SIMD_EPSILON) normal.normalize();
    info.m_surfaceNormal = V(normal);
    info.m_surfaceVelocity = V(velocity / btScalar(count));
  }
}
