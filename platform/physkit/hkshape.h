// The physics kit's collision shapes. Each shape owns the simulation's form of itself;
// composite shapes hold a reference on their parts.
#pragma once
#include "platform/physkit/hkbase.h"

class btCollisionShape;
class hkCollidable;

// The convex radius shapes get when the caller names none.
constexpr f32 hkConvexShapeDefaultRadius = 0.05f;

class hkShape : public hkReferencedObject {
 public:
  enum ShapeType {
    SHAPE_INVALID = 0,
    SHAPE_SPHERE,
    SHAPE_BOX,
    SHAPE_CAPSULE,
    SHAPE_CONVEX_VERTICES,
    SHAPE_TRIANGLE_MESH,
    SHAPE_BV_TREE,
    SHAPE_LIST,
    SHAPE_BV,
    SHAPE_PHANTOM_CALLBACK,
  };

  ~hkShape() override;
  ShapeType getType() const { return m_type; }
  // The simulation's shape; null for a shape that never touches anything by itself.
  btCollisionShape* getBulletShape() const { return m_bt; }

 protected:
  explicit hkShape(ShapeType type) : m_type(type) {}
  ShapeType m_type;
  btCollisionShape* m_bt = nullptr;
  bool m_ownsBt = true;
};

class hkSphereShape : public hkShape {
 public:
  explicit hkSphereShape(f32 radius);
  f32 getRadius() const { return m_radius; }

 private:
  f32 m_radius;
};

// A box of the given half extents; the convex radius rounds its edges inside them.
class hkBoxShape : public hkShape {
 public:
  explicit hkBoxShape(const hkVector4& halfExtents, f32 radius = hkConvexShapeDefaultRadius);
  const hkVector4& getHalfExtents() const { return m_halfExtents; }

 private:
  hkVector4 m_halfExtents;
};

// The points within the radius of the segment from A to B. The simulation's capsule is
// centred on its own origin, so it sits in a frame offset to the segment's middle.
class hkCapsuleShape : public hkShape {
 public:
  hkCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, f32 radius);
  ~hkCapsuleShape() override;
  const hkVector4& getVertex(int i) const { return i ? m_b : m_a; }
  f32 getRadius() const { return m_radius; }

 private:
  hkVector4 m_a, m_b;
  f32 m_radius;
  btCollisionShape* m_centred = nullptr;
};

// The convex hull of the vertices, grown by the radius.
class hkConvexVerticesShape : public hkShape {
 public:
  // numVertices points of three floats, strideBytes apart.
  hkConvexVerticesShape(const f32* vertices, int numVertices, int strideBytes, f32 radius);
  int getNumVertices() const { return m_numVertices; }

 private:
  int m_numVertices;
};

// Triangles of 16-bit vertex indices over one or more sub-parts. The vertex and index
// arrays are copied. Triangles collide from both sides, without a convex radius.
class hkMeshShape : public hkShape {
 public:
  struct Subpart {
    const f32* m_vertexBase;  // three floats per vertex
    int m_vertexStriding;     // bytes
    int m_numVertices;
    const u16* m_indexBase;  // three indices per triangle
    int m_indexStriding;     // bytes
    int m_numTriangles;
  };

  hkMeshShape();
  ~hkMeshShape() override;
  // Refused (false, nothing kept) when an index is out of range or a count is negative.
  bool addSubpart(const Subpart& part);
  int getNumSubparts() const { return m_numParts; }
  int getNumTriangles() const { return m_numTriangles; }
  // Builds the search tree over the triangles once; later calls do nothing.
  void build();

 private:
  struct Impl;
  Impl* m_impl;
  int m_numParts = 0;
  int m_numTriangles = 0;
};

// Code of the kit's own mesh search structure. Unused here: the simulation keeps its own
// tree over the triangles; the bytes are neither copied nor freed.
class hkMoppCode : public hkReferencedObject {
 public:
  hkMoppCode(const void* data, int size) : m_data(data), m_size(size) {}
  const void* m_data;
  int m_size;
};

// A mesh under its search tree: what a mesh collides as.
class hkMoppBvTreeShape : public hkShape {
 public:
  hkMoppBvTreeShape(hkMeshShape* mesh, hkMoppCode* code);
  ~hkMoppBvTreeShape() override;
  hkMeshShape* getShapeCollection() const { return m_mesh; }

 private:
  hkMeshShape* m_mesh;
  hkMoppCode* m_code;
};

class hkBvShape;

// A list of shapes in one frame.
class hkListShape : public hkShape {
 public:
  hkListShape(hkShape* const* shapes, int numShapes);
  ~hkListShape() override;
  int getNumChildShapes() const { return m_children.getSize(); }
  hkShape* getChildShape(int i) const { return m_children[i]; }

 private:
  hkArray<hkShape*> m_children;
};

// Reports, instead of colliding, what enters and leaves a bounding volume
// (`hkBvShape`). One enter per touching object, one leave when it no longer touches.
class hkPhantomCallbackShape : public hkShape {
 public:
  hkPhantomCallbackShape() : hkShape(SHAPE_PHANTOM_CALLBACK) {}
  // phantom: the collidable that carries this shape; input unused.
  virtual void phantomEnterEvent(const hkCollidable* phantom, const hkCollidable* other, const void* input) = 0;
  virtual void phantomLeaveEvent(const hkCollidable* phantom, const hkCollidable* other) = 0;
};

// A child shape tested only where its bounding volume touches. With a phantom callback
// shape as the child, the volume reports and never collides. Works on a body's own shape
// and on the members of its list shape.
class hkBvShape : public hkShape {
 public:
  hkBvShape(hkShape* boundingVolume, hkShape* child);
  ~hkBvShape() override;
  hkShape* getBoundingVolumeShape() const { return m_volume; }
  hkShape* getChildShape() const { return m_child; }

 private:
  hkShape* m_volume;
  hkShape* m_child;
};
