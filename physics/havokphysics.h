// The engine's layer over the physics kit: the one physics world, and collision
// shapes built from the level's collision blobs.
//
// For now this holds only what the object model and the collision stream reader ask
// of it: the world in which bodies live, and a shape made from a collision blob (a
// sphere stands in for the blob's geometry until the meshes are read).
//
// Main thread only.
#pragma once
#include "platform/physkit/hkworld.h"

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
