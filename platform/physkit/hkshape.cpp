/*
 * Builds the Bullet form of each collision shape and ties its lifetime to the kit's object.
 * Constructors create the Bullet shape, keep it in the base's pointer and usually point its user
 * pointer back at the kit shape. A mesh first gathers sub-parts, then makes its Bullet shape in
 * `build`, which the tree shape calls for it. Shapes that borrow a part's Bullet shape hold a
 * reference on that part and clear the ownership flag.
 */
#include "platform/physkit/hkshape.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>

#include "platform/physkit/hkbullet.h"

using namespace hkbt;

// Deletes the Bullet shape only when this object made it; the tree and bounding-volume shapes lend
// out a part's shape, which that part deletes itself.
hkShape::~hkShape() {
  HostScope host;
  if (m_ownsBt) delete m_bt;
}

hkSphereShape::hkSphereShape(f32 radius) : hkShape(SHAPE_SPHERE), m_radius(radius) {
  HostScope host;
  m_bt = new btSphereShape(radius);
  m_bt->setUserPointer(this);
}

hkBoxShape::hkBoxShape(const hkVector4& halfExtents, f32 radius) : hkShape(SHAPE_BOX), m_halfExtents(halfExtents) {
  HostScope host;
  btBoxShape* box = new btBoxShape(V(halfExtents));
  // The radius lies inside the half extents; never more than the box can hold.
  f32 r = radius;
  // Half extents of 1, 0.04 and 1 with a radius of 0.05 end up with a radius of 0.02, half the
  // thinnest side.
  for (int i = 0; i < 3; ++i)
    if (r > halfExtents(i) * 0.5f) r = halfExtents(i) * 0.5f;
  if (r < 0.0f) r = 0.0f;
  box->setMargin(r);
  m_bt = box;
  m_bt->setUserPointer(this);
}

hkCapsuleShape::hkCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, f32 radius)
    : hkShape(SHAPE_CAPSULE), m_a(vertexA), m_b(vertexB), m_radius(radius) {
  HostScope host;
  const btVector3 a = V(vertexA), b = V(vertexB);
  const btVector3 d = b - a;
  const btScalar len = d.length();
  m_centred = new btCapsuleShape(radius, len);
  // The simulation's capsule lies along y about its origin: turn y onto A -> B and move
  // the origin to the middle of the segment.
  btQuaternion turn = btQuaternion::getIdentity();
  // When both ends coincide there is no direction to turn towards, and dividing by the length
  // would fail; the identity turn is kept and the capsule acts as a sphere.
  if (len > SIMD_EPSILON) {
    btVector3 from(0, 1, 0), to = d / len;
    turn = shortestArcQuatNormalize2(from, to);
  }
  btCompoundShape* frame = new btCompoundShape(false, 1);
  frame->addChildShape(btTransform(turn, (a + b) * 0.5f), m_centred);
  m_bt = frame;
  m_bt->setUserPointer(this);
}

// The frame goes with the base; it does not touch its child when it does.
hkCapsuleShape::~hkCapsuleShape() {
  HostScope host;
  delete m_centred;
}

hkConvexVerticesShape::hkConvexVerticesShape(const f32* vertices, int numVertices, int strideBytes, f32 radius)
    : hkShape(SHAPE_CONVEX_VERTICES), m_numVertices(numVertices > 0 && vertices ? numVertices : 0) {
  HostScope host;
  btConvexHullShape* hull = new btConvexHullShape();
  const u8* p = reinterpret_cast<const u8*>(vertices);
  for (int i = 0; i < m_numVertices; ++i) {
    const f32* v = reinterpret_cast<const f32*>(p + (std::size_t)i * (std::size_t)strideBytes);
    // The false puts off recomputing the bounds for each point; the single recalcLocalAabb after
    // the loop does it once.
    hull->addPoint(btVector3(v[0], v[1], v[2]), false);
  }
  hull->recalcLocalAabb();
  // The hull grows by the radius all round.
  hull->setMargin(radius > 0.0f ? radius : 0.0f);
  m_bt = hull;
  m_bt->setUserPointer(this);
}

// ---- Meshes -----------------------------------------------------------------------------------

struct hkMeshShape::Impl {
  btTriangleIndexVertexArray arrays;
  hkArray<f32> vertices[16];
  hkArray<u16> indices[16];
};

hkMeshShape::hkMeshShape() : hkShape(SHAPE_TRIANGLE_MESH) {
  HostScope host;
  m_impl = new (hkHostAlloc(sizeof(Impl))) Impl;
}

hkMeshShape::~hkMeshShape() {
  HostScope host;
  m_impl->~Impl();
  hkHostFree(m_impl);
}

// Every check, including the one over all indices, comes before the first copy, so a refused part
// leaves the mesh as it was. Parts are also refused once the mesh is built or holds sixteen.
bool hkMeshShape::addSubpart(const Subpart& part) {
  if (m_bt || m_numParts >= 16 || part.m_numVertices < 0 || part.m_numTriangles < 0 || part.m_numVertices > 65536)
    return false;
  if ((part.m_numVertices && !part.m_vertexBase) || (part.m_numTriangles && !part.m_indexBase)) return false;
  const u8* ib = reinterpret_cast<const u8*>(part.m_indexBase);
  for (int t = 0; t < part.m_numTriangles; ++t) {
    const u16* tri = reinterpret_cast<const u16*>(ib + (std::size_t)t * (std::size_t)part.m_indexStriding);
    for (int k = 0; k < 3; ++k)
      if (tri[k] >= part.m_numVertices) return false;
  }
  HostScope host;
  hkArray<f32>& verts = m_impl->vertices[m_numParts];
  hkArray<u16>& idx = m_impl->indices[m_numParts];
  const u8* vb = reinterpret_cast<const u8*>(part.m_vertexBase);
  for (int i = 0; i < part.m_numVertices; ++i) {
    const f32* v = reinterpret_cast<const f32*>(vb + (std::size_t)i * (std::size_t)part.m_vertexStriding);
    for (int k = 0; k < 3; ++k) verts.pushBack(v[k]);
  }
  for (int t = 0; t < part.m_numTriangles; ++t) {
    const u16* tri = reinterpret_cast<const u16*>(ib + (std::size_t)t * (std::size_t)part.m_indexStriding);
    for (int k = 0; k < 3; ++k) idx.pushBack(tri[k]);
  }
  btIndexedMesh mesh;
  mesh.m_numTriangles = part.m_numTriangles;
  // The pointers are taken after the last pushBack, since growing an array may move it. Each part
  // has its own pair of arrays, which are not touched again, so Bullet's pointers stay valid.
  mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(idx.begin());
  mesh.m_triangleIndexStride = 3 * sizeof(u16);
  mesh.m_numVertices = part.m_numVertices;
  mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(verts.begin());
  mesh.m_vertexStride = 3 * sizeof(f32);
  mesh.m_indexType = PHY_SHORT;
  mesh.m_vertexType = PHY_FLOAT;
  m_impl->arrays.addIndexedMesh(mesh, PHY_SHORT);
  ++m_numParts;
  m_numTriangles += part.m_numTriangles;
  return true;
}

void hkMeshShape::build() {
  if (m_bt) return;
  HostScope host;
  // Bullet's tree cannot be built over nothing, so a mesh without triangles becomes an empty
  // shape.
  if (m_numTriangles == 0) {
    m_bt = new btEmptyShape();
  } else {
    m_bt = new btBvhTriangleMeshShape(&m_impl->arrays, true, true);
  }
  m_bt->setUserPointer(this);
}

hkMoppBvTreeShape::hkMoppBvTreeShape(hkMeshShape* mesh, hkMoppCode* code)
    : hkShape(SHAPE_BV_TREE), m_mesh(mesh), m_code(code) {
  // The mesh is built here if it was not already, which closes it to further sub-parts. The
  // reference keeps the borrowed Bullet shape alive.
  if (m_mesh) {
    m_mesh->addReference();
    m_mesh->build();
    m_bt = m_mesh->getBulletShape();
  }
  if (m_code) m_code->addReference();
  m_ownsBt = false;
}

hkMoppBvTreeShape::~hkMoppBvTreeShape() {
  if (m_code) m_code->removeReference();
  if (m_mesh) m_mesh->removeReference();
}

// ---- Composites -------------------------------------------------------------------------------

hkListShape::hkListShape(hkShape* const* shapes, int numShapes) : hkShape(SHAPE_LIST) {
  HostScope host;
  btCompoundShape* list = new btCompoundShape(true, numShapes > 0 ? numShapes : 0);
  for (int i = 0; i < numShapes; ++i) {
    hkShape* s = shapes[i];
    if (!s) continue;
    s->addReference();
    m_children.pushBack(s);
    // A child without a Bullet shape, such as a bare phantom callback, stays in the child list but
    // adds nothing to the compound.
    if (s->getBulletShape()) list->addChildShape(btTransform::getIdentity(), s->getBulletShape());
  }
  m_bt = list;
  m_bt->setUserPointer(this);
}

hkListShape::~hkListShape() {
  for (hkShape* s : m_children) s->removeReference();
}

hkBvShape::hkBvShape(hkShape* boundingVolume, hkShape* child)
    : hkShape(SHAPE_BV), m_volume(boundingVolume), m_child(child) {
  if (m_volume) m_volume->addReference();
  if (m_child) m_child->addReference();
  // A solid child collides as itself; a phantom callback child only through the volume.
  m_bt = m_child ? m_child->getBulletShape() : nullptr;
  m_ownsBt = false;
}

hkBvShape::~hkBvShape() {
  if (m_child) m_child->removeReference();
  if (m_volume) m_volume->removeReference();
}
