// The engine's single point of contact with the physics kit: the kit's start and stop,
// the one physics world with its collision filter and its 47 named collision layers,
// shapes built from collision blobs, rigid bodies, the engine's tags on kit objects
// (name, owning component, surface), ray casts and the anti-gravity action.
//
// A class of static members only. The game-flow root calls Init and Quit; Create and
// Destroy bracket a level's world managers; the world update calls Update once a frame.
// Everything else reaches the world through GetWorld.
//
// Collision filter word: the collision group in bits 16-31 (0: none) and the layer in
// bits 0-15, of which the low six bits count.
//
// Main thread only. Kit listeners and actions run inside Update, during the step.
#pragma once
#include <cmath>

#include "core/qornheap.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "components/gameplay/physicalcomponents.h"
#include "platform/physkit/hkworld.h"

class PhysicalBaseComponent;
class SurfacePropertiesComponent;

// The kit's allocation hooks: blocks of the "Havok Heap", the byte alignment turned
// into the heap's alignment code (its base-2 logarithm). Null when there is no heap or
// it is full.
void* hkTessikMalloc(int size, int alignment);
void hkTessikFree(void* p);

class HavokPhysics {
 public:
  static constexpr int kNumLayers = 47;
  static constexpr u32 kHeapSize = 0x100000;
  static constexpr u32 kStackSize = 0x20000;

  // Property keys of kit world objects.
  static constexpr u32 kPropName = 0x413BC13C;
  static constexpr u32 kPropComponent = 0x3811A3EA;
  static constexpr u32 kPropSurface = 0x1D4CE8FD;
  // "layer_player": what the persons' ground probes are cast with.
  static constexpr u32 kGroundProbeLayer = 18;

  // One hit of a list ray cast.
  struct RayCastHitObject {
    hkRigidBody* mpBody;
    f32 mFraction;  // 0 at the start point, 1 at the end point
    V_t mNormal;
  };

  // Collidable pairs and world rays: refused when both words carry the same non-zero
  // group, else the layer-pair table answers. Members of one shape never ask.
  class MyGroupFilter : public hkCollisionFilter {
   public:
    // Every pair enabled, the group counter at 0.
    MyGroupFilter();
    bool isCollisionEnabled(u32 infoA, u32 infoB) const override;
    // Symmetric: every change to row A bit B is mirrored to row B bit A.
    void enableCollisionsUsingBitfield(u64 layersA, u64 layersB);
    void disableCollisionsUsingBitfield(u64 layersA, u64 layersB);
    bool isLayerPairEnabled(int a, int b) const { return (mLayerPairs[a & 63] >> (b & 63)) & 1; }

    u64 mLayerPairs[64];
    u32 mNextGroup;
  };

  // The one collector of list ray casts: keeps the nearest hits on rigid bodies in the
  // caller's array.
  class RayHitCollector : public hkRayHitCollector {
   public:
    void reset(RayCastHitObject* hits, int maxHits, const V_t* from, const V_t* to);
    void addRayHit(const hkCdBody& body, const hkShapeRayCastCollectorOutput& hit) override;

    int mNumHits = 0;
    int mMaxHits = 0;
    RayCastHitObject* mpHits = nullptr;
    V_t mFrom = {0, 0, 0};
    V_t mTo = {0, 0, 0};
  };

  // Cancels the world's gravity on one body, step by step.
  class AntiGravityAction : public hkUnaryAction {
   public:
    explicit AntiGravityAction(hkRigidBody* body) : hkUnaryAction(body) {}
    void applyAction(const hkStepInfo& stepInfo) override;
    hkAction* clone() const override { return nullptr; }
  };

  // Starts the kit: its heap, allocation hooks, memory objects and solver stack. A
  // second call does nothing.
  static void Init();
  // Stops the kit and deletes its heap.
  static void Quit();
  // Makes the world and its filter, and hands the object model its physics services.
  static void Create();
  // Releases the ray-hit collector, the filter and the world; entities still in the
  // world lose the world's reference.
  static void Destroy();
  // Steps the world by dt seconds when dt > 0.
  static void Update(float dt);
  static hkWorld* GetWorld() { return mpWorld; }

  // Fills the filter's layer-pair table.
  static void InitGroupFilter();
  static u32 GetCollisionFilter(u32 layer, u32 group) { return (group << 16) | layer; }
  // 1, 2, 3 ... while the world exists; 0 without one.
  static u32 GetNewCollisionGroup();
  static u32 GetCollisionFilterLayer(u32 filterInfo) { return filterInfo & 63; }
  // The layer whose name has this Str_Crc32, or 0 when none has.
  static u32 Crc32ToCollisionLayer(u32 crc);
  // Str_Crc32 of the layer's name; 0 for a layer without a name.
  static u32 CollisionLayerToCrc32(u32 layer);

  // The shape of a collision blob, with one reference for the caller; null when the blob
  // holds no usable mesh. centre receives the blob's centre of mass (w = 0) and inertia
  // its 3 x 3 inertia tensor when given. size, when the caller knows it, bounds the
  // meshes read; a mesh that would pass it, a soup triangle past its vertices and a hull
  // with more vertices than groups are skipped with a console line.
  static hkShape* CreateShapeFromStream(void* blob, hkVector4* centre, hkMatrix3* inertia, u32 size = 0xFFFFFFFFu);

  // A body with one reference, not in the world. Its rotation is the conjugate of the
  // normalised quaternion (identity when null or zero); the inertia is the diagonal of
  // inertiaDiagonal (identity when null); the centre of mass the kit's default when null.
  static hkRigidBody* CreateRigidBody(hkShape* shape, const V_t* position, const Q_t* rotation, u32 filterInfo,
                                      hkMotion::MotionType motion, float mass, float friction, float restitution,
                                      float linearDamping, float angularDamping, const V_t* inertiaDiagonal,
                                      const V_t* centreOfMass);
  // Position and rotation from the matrix.
  static hkRigidBody* CreateRigidBody(hkShape* shape, const Mtx_t* m, u32 filterInfo, hkMotion::MotionType motion,
                                      float mass, float friction, float restitution, float linearDamping,
                                      float angularDamping, const V_t* inertiaDiagonal, const V_t* centreOfMass);

  static void SetObjectProperty(hkWorldObject* object, u32 key, void* value);
  // All 64 bits of the value under the key, or null when it is absent.
  static void* GetObjectProperty(const hkWorldObject* object, u32 key);
  // The name CRC is stored sign-extended and read back as its low 32 bits.
  static void SetObjectName(hkWorldObject* object, int nameCrc);
  static int GetObjectName(const hkWorldObject* object);
  static void SetObjectComponent(hkWorldObject* object, const PhysicalBaseComponent* component);
  static PhysicalBaseComponent* GetObjectComponent(const hkWorldObject* object);
  static void SetObjectSurfaceComponent(hkWorldObject* object, const SurfacePropertiesComponent* surface);
  // The stored surface, or when there is none that of the single-instance container
  // "root|surfaces|default".
  static SurfacePropertiesComponent* GetObjectSurfaceComponent(const hkWorldObject* object);

  // The closest hit of the ray: 1 when it is on a rigid body (the given outputs receive
  // the fraction, normal and body), else 0 with the outputs untouched.
  static int DoRayCast(const V_t* from, const V_t* to, u32 filterInfo, float* fraction, V_t* normal,
                       hkRigidBody** body);
  // Up to maxHits of the nearest hits on rigid bodies, nearest first; returns their
  // number. Refused (0) from inside another list cast.
  static int DoRayCastList(const V_t* from, const V_t* to, u32 filterInfo, RayCastHitObject* hits, int maxHits);
  // Adds an anti-gravity action on the body to the world.
  static void AddAntiGravityAction(hkRigidBody* body);
  // The height of the level's lowest ground: the bottom of the lowest fixed body in the world
  // that the persons' ground probes meet (the level's standing geometry, as far as the world
  // grid has it in; persons, vehicles and moving objects are not fixed, zones are not met).
  // False without a world or such a body. Looked up once a step.
  static bool GetLowestGround(float* y);

  static Heap* mpHavokHeap;
  static hkThreadMemory* mpHkThreadMemory;
  static void* mpHkStackBuffer;
  static hkWorld* mpWorld;
  static MyGroupFilter* mpGroupFilter;
  static RayHitCollector* mpRayHitCollector;
  static int mLowestGroundKnown;  // -1: not looked up since the last step; 0: none; 1: mLowestGround
  static float mLowestGround;
  static const char* const mapzLayers[kNumLayers];
};
