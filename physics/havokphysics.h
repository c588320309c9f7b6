// The engine's layer over the physics kit: the one physics world, and collision
// shapes built from the level's collision blobs.
//
// For now this holds only what the object model and the collision stream reader ask
// of it: the kit's reference-counted objects (shapes, rigid bodies, the world), the
// world in which bodies live, and a shape made from a collision blob. The shapes have
// no geometry yet and the world does not simulate.
//
// Main thread only.
#pragma once
#include "core/types.h"

struct hkVector4 {
  f32 x, y, z, w;
};

// Three columns.
struct hkMatrix3 {
  hkVector4 col[3];
};

// The kit's reference counting: an object starts with one reference (its creator's);
// dropping the last one deletes it. Objects that were not allocated one by one (a
// memory-size field of 0) are never deleted by their count.
class hkReferencedObject {
 public:
  hkReferencedObject() : m_memSizeAndFlags(1), m_referenceCount(1) {}
  virtual ~hkReferencedObject() = default;
  hkReferencedObject(const hkReferencedObject&) = delete;
  hkReferencedObject& operator=(const hkReferencedObject&) = delete;

  void addReference();
  void removeReference();
  int getReferenceCount() const { return m_referenceCount; }

  u16 m_memSizeAndFlags;
  s16 m_referenceCount;
};

class hkShape : public hkReferencedObject {};

class hkWorld;

// Anything that can be added to a world.
class hkWorldObject : public hkReferencedObject {
 public:
  hkWorld* getWorld() const { return m_world; }
  hkWorld* m_world = nullptr;
  hkWorldObject* m_prevInWorld = nullptr;
  hkWorldObject* m_nextInWorld = nullptr;
};

class hkEntity : public hkWorldObject {};
class hkRigidBody : public hkEntity {};

// The world holds one reference on every entity in it.
class hkWorld : public hkReferencedObject {
 public:
  // Takes every entity still in it out.
  ~hkWorld() override;
  // Adds the entity (one reference taken); an entity already in a world is refused.
  hkEntity* addEntity(hkEntity* entity);
  // Takes the entity out (the world's reference dropped); false when it is not in
  // this world.
  bool removeEntity(hkEntity* entity);
  int getNumEntities() const { return m_numEntities; }

 private:
  hkWorldObject* m_entities = nullptr;
  int m_numEntities = 0;
};

class HavokPhysics {
 public:
  // Makes the one physics world and hands the object model its physics services.
  static void Create();
  // Ends the world (entities still in it lose the world's reference).
  static void Destroy();
  // The one physics world, or null when there is none.
  static hkWorld* GetWorld();

  // The shape of a collision blob, holding one reference for the caller. v receives
  // the blob's centre (w = 0) and m its 3 x 3 inertia when they are given.
  static hkShape* CreateShapeFromStream(void* data, hkVector4* v, hkMatrix3* m);
};
