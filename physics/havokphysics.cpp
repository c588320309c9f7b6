/*
 * Runs the physics kit for the game: its memory, the single world, collision layers, shapes built
 * from collision blobs, rigid bodies, object properties and ray casts. Init gives the kit a heap
 * of its own and comes before Create, which builds the world with its filter and hit collector and
 * passes tables of function pointers to the modules that need physics. Destroy withdraws most of
 * those tables and lets the world go, and Quit then takes the memory down, the heap last.
 * Everything is static, so there is one world at a time, and the calls that need it do nothing or
 * return zero while it is null. Update steps the world and drops the cached lowest ground.
 */
#include "physics/havokphysics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/ragdoll.h"
#include "components/gameplay/physicalcomponents.h"
#include "core/qorncrc32.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "physics/eventmgr.h"
#include "physics/triggercomponent.h"
#include "platform/os/os.h"
#include "resources/havokdata.h"
#include "resources/streamreaders.h"

Heap* HavokPhysics::mpHavokHeap = nullptr;
hkThreadMemory* HavokPhysics::mpHkThreadMemory = nullptr;
void* HavokPhysics::mpHkStackBuffer = nullptr;
hkWorld* HavokPhysics::mpWorld = nullptr;
HavokPhysics::MyGroupFilter* HavokPhysics::mpGroupFilter = nullptr;
HavokPhysics::RayHitCollector* HavokPhysics::mpRayHitCollector = nullptr;
// -1: not looked up since the last Update; 0: looked up, nothing found; 1: mLowestGround is valid.
int HavokPhysics::mLowestGroundKnown = -1;
float HavokPhysics::mLowestGround = 0.0f;

// The index is the layer number, which InitGroupFilter's bit ranges and constants elsewhere rely
// on, such as 18 for layer_player. The CRC of a name stands for its layer outside, so renaming an
// entry changes that identifier too.
const char* const HavokPhysics::mapzLayers[kNumLayers] = {
    "layer_none",
    "layer_static",
    "layer_static_ncc",
    "layer_static_nlc",
    "layer_static_nvlc",
    "layer_dynamic",
    "layer_dynamic_ncc",
    "layer_dynamic_nvlc",
    "layer_dynamic_pushbox",
    "layer_debris",
    "layer_ragdoll",
    "layer_ragdoll_finish",
    "layer_magic",
    "layer_magic_target",
    "layer_grapple",
    "layer_grappletarget",
    "layer_pushbox_ray",
    "layer_projectile",
    "layer_player",
    "layer_ai",
    "layer_car",
    "layer_car_ncc",
    "layer_airplane",
    "layer_airplane_ncc",
    "layer_temptation",
    "layer_trigger_player",
    "layer_trigger_ai",
    "layer_zone",
    "layer_eventbox_player",
    "layer_eventbox_ai",
    "layer_wall_car",
    "layer_wall_camera",
    "layer_wall_player",
    "layer_wall_playercar",
    "layer_wall_person",
    "layer_wall_personcar",
    "layer_wall_personcamera",
    "layer_wall_vision",
    "layer_wall_ragdoll_finish",
    "layer_wall_bullet",
    "layer_wall_airplane",
    "layer_bullet",
    "layer_camera",
    "layer_vision",
    "layer_lockon",
    "layer_wheel",
    "layer_explosion",
};

namespace {

// Kit reports are dropped.
void havokErrorReportFunction(const char*, void*) {}

// Hands the gameplay components their physics services.
void HandOverGameplayCalls();

// A list ray cast is running: its collector is in use.
bool sListCastBusy = false;

// The one is 64 bits wide because layer numbers go beyond 31. Range(5, 10) below is (Bit(11) - 1)
// without the bits under 5, 0x7E0; its upper end 63 is a case apart, as shifting by 64 is
// undefined.
constexpr u64 Bit(int layer) { return u64(1) << layer; }
// Layers a to b, both included.
constexpr u64 Range(int a, int b) { return ((b == 63 ? ~u64(0) : (Bit(b + 1) - 1))) & ~(Bit(a) - 1); }


}  // namespace

// ---- Kit memory -------------------------------------------------------------------------------

void* hkTessikMalloc(int size, int alignment) {
  // A negative size would turn into a huge one in the cast to u32.
  if (!HavokPhysics::mpHavokHeap || size < 0) return nullptr;
  Align_t code = 0;
  // The heap takes the alignment as a power of two: 16 is halved four times and gives code 4,
  // while 1 or less gives 0.
  while (alignment > 1) {
    alignment >>= 1;
    ++code;
  }
  return Heap_AllocAlign(HavokPhysics::mpHavokHeap, (u32)size, code);
}

void hkTessikFree(void* p) {
  if (p) Heap_Free(p);
}

void HavokPhysics::Init() {
  // The heap pointer marks a finished or running setup, so a repeated call changes nothing until
  // Quit has cleared it.
  if (mpHavokHeap) return;
  HandOverGameplayCalls();
  mpHavokHeap = Heap_NewInMem1(kHeapSize, "Havok Heap", 4);
  if (!mpHavokHeap) return;
  // The hooks go in before the pool and the thread memory exist, so that the first block these ask
  // for already comes from the new heap.
  hkSetSystemMemoryHooks(hkTessikMalloc, hkTessikFree);
  // The memory objects themselves are kit objects in host memory; the blocks they hand
  // out come through the hooks.
  hkPoolMemory* pool = new hkPoolMemory();
  mpHkThreadMemory = new hkThreadMemory(pool, 16);
  hkBaseSystem::init(pool, mpHkThreadMemory, havokErrorReportFunction);
  pool->removeReference();
  mpHkStackBuffer = mpHkThreadMemory->allocateChunk((int)kStackSize);
  // If the chunk could not be had, the stack area is set to null with size 0, so no size is
  // claimed for memory that is not there.
  mpHkThreadMemory->setStackArea(mpHkStackBuffer, mpHkStackBuffer ? (int)kStackSize : 0);
}

void HavokPhysics::Quit() {
  if (!mpHavokHeap) return;
  // Undoes Init backwards: the stack area is detached before its chunk is returned, and the chunk
  // goes back while the thread memory that gave it still lives.
  if (mpHkThreadMemory) {
    mpHkThreadMemory->setStackArea(nullptr, 0);
    if (mpHkStackBuffer) mpHkThreadMemory->deallocateChunk(mpHkStackBuffer, (int)kStackSize);
    mpHkThreadMemory->removeReference();
  }
  mpHkStackBuffer = nullptr;
  mpHkThreadMemory = nullptr;
  hkBaseSystem::quit();
  // The kit may free blocks while it shuts down, so the hooks stay until quit has returned and the
  // heap is deleted after both.
  hkSetSystemMemoryHooks(nullptr, nullptr);
  Heap_Delete(mpHavokHeap);
  mpHavokHeap = nullptr;
}

// ---- World ------------------------------------------------------------------------------------

namespace {

void RemoveBodyFromWorld(hkRigidBody* body) {
  if (hkWorld* world = HavokPhysics::GetWorld()) world->removeEntity(body);
}

void RemoveBodyReference(hkRigidBody* body) { body->removeReference(); }

// The collision stream reader's calls.
hkShape* ShapeFromStream(void* record, u32 size, f32 vec[3], f32 diag[3]) {
  // Zeroed first because CreateShapeFromStream returns early on a null blob or a short header
  // without writing them; the reader then gets zeros with the null shape. Of the inertia only the
  // diagonal is passed on.
  hkVector4 v{};
  hkMatrix3 m{};
  hkShape* shape = HavokPhysics::CreateShapeFromStream(record, &v, &m, size);
  vec[0] = v.x, vec[1] = v.y, vec[2] = v.z;
  diag[0] = m.col[0].x, diag[1] = m.col[1].y, diag[2] = m.col[2].z;
  return shape;
}

void RemoveShapeReference(hkShape* shape) { shape->removeReference(); }

// The rag doll's calls.
hkRigidBody* RagDollBody(hkShape* shape, const Mtx_t* m, u32 filterInfo, hkMotion::MotionType motion, float mass,
                         float friction, float restitution, float linearDamping, float angularDamping,
                         const V_t* inertiaDiagonal, const V_t* centreOfMass) {
  // Picks the matrix overload of CreateRigidBody, as the table entry needs a single signature.
  return HavokPhysics::CreateRigidBody(shape, m, filterInfo, motion, mass, friction, restitution, linearDamping,
                                       angularDamping, inertiaDiagonal, centreOfMass);
}

// What the gameplay components reach through this layer (valid for the program's life).
void HandOverGameplayCalls() {
  // Static, since only the table's address is handed over. The entries are matched by position, so
  // their order has to follow the struct's members.
  static const GameplayPhysicsCalls calls = {
      HavokPhysics::GetWorld,
      HavokPhysics::Crc32ToCollisionLayer,
      HavokPhysics::CollisionLayerToCrc32,
      [](hkShape* shape, const V_t* position, const Q_t* rotation, u32 filterInfo, hkMotion::MotionType motion,
         float mass, float friction, float restitution, float linearDamping, float angularDamping,
         const V_t* inertiaDiagonal, const V_t* centreOfMass) {
        return HavokPhysics::CreateRigidBody(shape, position, rotation, filterInfo, motion, mass, friction, restitution,
                                             linearDamping, angularDamping, inertiaDiagonal, centreOfMass);
      },
      HavokPhysics::SetObjectName,
      HavokPhysics::GetObjectName,
      HavokPhysics::SetObjectComponent,
      HavokPhysics::GetObjectComponent,
      HavokPhysics::SetObjectSurfaceComponent,
      HavokPhysics::GetObjectSurfaceComponent,
      HavokPhysics::DoRayCast,
      [](int id, EventMgr::Callback callback, void* user) -> void* {
        // The event is passed on as a plain pointer, which keeps the event manager's types out of
        // the gameplay side.
        return EventMgr::RegisterBulletEvent(id, callback, user);
      },
      EventMgr::UnregisterBulletEvent,
      [](const void* data) { return static_cast<const EventMgr::BulletEventData*>(data)->mDamage; },
      [](Component* trigger) { static_cast<TriggerComponent*>(trigger)->TurnOn(); },
      [](Component* trigger) { static_cast<TriggerComponent*>(trigger)->TurnOff(); },
      [](const Component* trigger) { return static_cast<const TriggerComponent*>(trigger)->mRadius; },
      [](Component* trigger, u32 bits) {
        auto* t = static_cast<TriggerComponent*>(trigger);
        // The bits are only collected here; ApplyMasks puts them into effect.
        t->mPendingMask |= bits;
        t->ApplyMasks();
      },
  };
  GameplayPhysics_SetCalls(&calls);
}

}  // namespace

void HavokPhysics::Create() {
  // The world and its helpers are made once, while the tables below are set again on each call.
  if (!mpWorld) {
    hkWorldCinfo info;
    info.setBroadPhaseWorldSize(5000.0f);
    mpWorld = new hkWorld(info);
    // Registers the kit's collision agents before any object enters the world; shape pairs without
    // an agent would not collide.
    hkAgentRegisterUtil::registerAllAgents(mpWorld);
    mpGroupFilter = new MyGroupFilter();
    // A new filter lets all pairs through, so it is narrowed to the game's layers before the world
    // gets it.
    InitGroupFilter();
    mpWorld->setCollisionFilter(mpGroupFilter);
    mpRayHitCollector = new RayHitCollector();
  }
  static const ComponentContainerMgr::PhysicsCalls calls = {
      RemoveBodyFromWorld, RemoveBodyReference,
      [](const V_t* from, const V_t* to, u32 filterInfo, float* fraction, V_t* normal) {
        return DoRayCast(from, to, filterInfo, fraction, normal, nullptr);
      }};
  ComponentContainerMgr::SetPhysicsCalls(&calls);
  static const StreamReaderPhysicsCalls shapes = {ShapeFromStream, RemoveShapeReference};
  StreamReaders_SetPhysicsCalls(&shapes);
  static const RagDollPhysicsCalls ragdoll = {GetWorld, GetNewCollisionGroup, RagDollBody, SetObjectSurfaceComponent};
  RagDoll_SetPhysicsCalls(&ragdoll);
  HandOverGameplayCalls();
}

void HavokPhysics::Destroy() {
  // The tables are withdrawn first, so that these modules cannot call into a world that is being
  // taken down. The gameplay table stays set and its GetWorld then returns null.
  ComponentContainerMgr::SetPhysicsCalls(nullptr);
  StreamReaders_SetPhysicsCalls(nullptr);
  RagDoll_SetPhysicsCalls(nullptr);
  delete mpRayHitCollector;
  mpRayHitCollector = nullptr;
  // This drops only the reference from Create; the world holds its own to the filter until it goes
  // itself.
  if (mpGroupFilter) mpGroupFilter->removeReference();
  mpGroupFilter = nullptr;
  if (mpWorld) mpWorld->removeReference();
  mpWorld = nullptr;
  mLowestGroundKnown = -1;
}

void HavokPhysics::Update(float dt) {
  // A zero or negative time does not step the world, but the lowest ground is still looked up
  // afresh afterwards.
  if (mpWorld && dt > 0.0f) mpWorld->stepDeltaTime(dt);
  mLowestGroundKnown = -1;
}

bool HavokPhysics::GetLowestGround(float* y) {
  // The search runs at most once between two updates, and a fruitless one is remembered as 0 too.
  // When there is no ground, y is left as it was.
  if (mLowestGroundKnown < 0)
    mLowestGroundKnown =
        mpWorld && mpWorld->getLowestFixedPoint(GetCollisionFilter(kGroundProbeLayer, 0), &mLowestGround) ? 1 : 0;
  if (mLowestGroundKnown && y) *y = mLowestGround;
  return mLowestGroundKnown != 0;
}

// ---- Collision filter -------------------------------------------------------------------------

HavokPhysics::MyGroupFilter::MyGroupFilter() : mNextGroup(0) {
  // One row of 64 bits per layer, all set: everything meets everything until InitGroupFilter runs.
  for (u64& row : mLayerPairs) row = ~u64(0);
}

bool HavokPhysics::MyGroupFilter::isCollisionEnabled(u32 a, u32 b) const {
  // The upper 16 bits are the group. Objects of one group never meet, whatever their layers:
  // 0x00030005 and 0x0003000A are refused here. Group 0 means no group, so 0x00000005 and
  // 0x0000000A go on to the layer test.
  if (((a ^ b) & 0xFFFF0000u) == 0 && (a & 0xFFFF0000u) != 0) return false;
  return isLayerPairEnabled((int)a, (int)b);
}

void HavokPhysics::MyGroupFilter::enableCollisionsUsingBitfield(u64 layersA, u64 layersB) {
  // Each pair is written into both layers' rows, so the answer does not depend on which object
  // comes first.
  for (int i = 0; i < 64; ++i) {
    if (layersA & Bit(i)) mLayerPairs[i] |= layersB;
    if (layersB & Bit(i)) mLayerPairs[i] |= layersA;
  }
}

void HavokPhysics::MyGroupFilter::disableCollisionsUsingBitfield(u64 layersA, u64 layersB) {
  for (int i = 0; i < 64; ++i) {
    if (layersA & Bit(i)) mLayerPairs[i] &= ~layersB;
    if (layersB & Bit(i)) mLayerPairs[i] &= ~layersA;
  }
}

void HavokPhysics::InitGroupFilter() {
  MyGroupFilter* f = mpGroupFilter;
  if (!f) return;
  // Clears the pairs among layers 1 to 63, then makes layer 0 meet everything, so the result does
  // not depend on what the filter held before.
  f->disableCollisionsUsingBitfield(Range(1, 63), Range(1, 63));
  f->enableCollisionsUsingBitfield(Bit(0), Range(0, 63));

  // What each named layer meets besides layer 0 (each set is mirrored).
  const u64 solidMovers = Range(5, 10) | Bit(12) | Bit(14) | Range(16, 24);
  // Rows are indexed by layer number. As enabling is mirrored, a pair is on when either row names
  // it, and switching one off means clearing it in both. Layers 6 and 18 stay apart because row 6
  // leaves out 18 and row 18 leaves out 6.
  const u64 meets[kNumLayers] = {
      0,
      solidMovers | Range(41, 46),                                                                    // static
      solidMovers | Bit(41) | Range(43, 46),                                                          // static_ncc
      solidMovers | Range(41, 43) | Range(45, 46),                                                    // static_nlc
      solidMovers | Range(41, 42) | Range(45, 46),                                                    // static_nvlc
      Range(1, 10) | Bit(12) | Bit(14) | Range(16, 24) | Range(41, 45),                               // dynamic
      Range(1, 10) | Bit(12) | Bit(14) | Range(16, 17) | Range(19, 24) | Bit(41) | Range(43, 45),     // dynamic_ncc
      Range(1, 10) | Bit(12) | Bit(14) | Range(16, 24) | Range(41, 42) | Bit(45),                     // dynamic_nvlc
      Range(1, 10) | Bit(14) | Range(17, 24) | Range(41, 46),                                         // dynamic_pushbox
      Range(1, 8) | Bit(10) | Bit(12) | Bit(17),                                                      // debris
      Range(1, 10) | Bit(12) | Bit(14) | Range(16, 17) | Range(20, 24) | Bit(41) | Range(44, 45),     // ragdoll
      Bit(38),                                                                                        // ragdoll_finish
      Range(1, 7) | Range(9, 10) | Range(12, 14) | Range(16, 24) | Range(41, 45),                     // magic
      Bit(12),                                                                                        // magic_target
      Range(1, 8) | Bit(10) | Bit(12) | Bit(15) | Bit(17),                                            // grapple
      Bit(14),                                                                                        // grappletarget
      Range(1, 7) | Bit(10) | Bit(12) | Bit(17),                                                      // pushbox_ray
      Range(1, 10) | Bit(12) | Bit(14) | Bit(16) | Range(19, 24) | Bit(41) | Range(43, 45),           // projectile
      Range(1, 5) | Range(7, 8) | Bit(12) | Range(18, 24) | Range(32, 36),                            // player
      Range(1, 8) | Bit(12) | Range(17, 24) | Range(34, 36),                                          // ai
      Range(1, 8) | Bit(10) | Bit(12) | Range(17, 21) | Bit(30) | Bit(33) | Bit(35) | Range(41, 42),  // car
      Range(1, 8) | Bit(10) | Bit(12) | Range(17, 21) | Bit(30) | Bit(33) | Bit(35) | Bit(41),        // car_ncc
      Range(1, 8) | Bit(10) | Bit(12) | Range(17, 19) | Range(22, 23) | Bit(40) | Bit(42),            // airplane
      Range(1, 8) | Bit(10) | Bit(12) | Range(17, 19) | Range(22, 23) | Bit(40),                      // airplane_ncc
      Range(1, 8) | Bit(10) | Bit(12) | Range(17, 19),                                                // temptation
      Range(27, 28),                                                                                  // trigger_player
      Bit(27) | Bit(29),                                                                              // trigger_ai
      Range(25, 26),                                                                                  // zone
      Bit(25),                                                                                        // eventbox_player
      Bit(26),                                                                                        // eventbox_ai
      Range(20, 21),                                                                                  // wall_car
      Bit(42),                                                                                        // wall_camera
      Bit(18),                                                                                        // wall_player
      Bit(18) | Range(20, 21),                                                                        // wall_playercar
      Range(18, 19),                                                                                  // wall_person
      Range(18, 21),                                                                                  // wall_personcar
      Range(18, 19) | Bit(42),                                                               // wall_personcamera
      Bit(43),                                                                               // wall_vision
      Bit(11),                                                                               // wall_ragdoll_finish
      Bit(41),                                                                               // wall_bullet
      Range(22, 23),                                                                         // wall_airplane
      Range(1, 8) | Bit(10) | Bit(12) | Bit(17) | Range(20, 21) | Bit(39),                   // bullet
      Bit(1) | Range(3, 5) | Range(7, 8) | Bit(12) | Bit(20) | Bit(22) | Bit(31) | Bit(36),  // camera
      Range(1, 3) | Range(5, 6) | Bit(8) | Bit(12) | Bit(17) | Bit(37),                      // vision
      Range(1, 2) | Range(5, 6) | Bit(8) | Bit(10) | Bit(12) | Bit(17),                      // lockon
      Range(1, 8) | Bit(10) | Bit(12) | Bit(17),                                             // wheel
      Range(1, 4) | Bit(8),                                                                  // explosion
  };
  // Starts at 1, as layer 0 has been set up above and its row here is empty.
  for (int layer = 1; layer < kNumLayers; ++layer) f->enableCollisionsUsingBitfield(Bit(layer), meets[layer]);
}

// Counts up before returning, so the first group is 1 and never the 0 that means no group. Objects
// given the same number, such as the parts of one body, ignore each other.
u32 HavokPhysics::GetNewCollisionGroup() { return mpGroupFilter ? ++mpGroupFilter->mNextGroup : 0; }

u32 HavokPhysics::Crc32ToCollisionLayer(u32 crc) {
  // Hashes the names again on each call, up to the whole table. An unknown CRC gives 0, which
  // cannot be told from layer_none and meets all layers.
  for (u32 i = 0; i < (u32)kNumLayers; ++i)
    if (Str_Crc32(mapzLayers[i]) == crc) return i;
  return 0;
}

u32 HavokPhysics::CollisionLayerToCrc32(u32 layer) {
  return layer < (u32)kNumLayers ? Str_Crc32(mapzLayers[layer]) : 0;
}

// ---- Shapes from collision blobs --------------------------------------------------------------

namespace {

// Where the meshes of a blob may lie: up to `size` bytes from its start.
struct BlobBounds {
  const u8* base;
  u64 size;
  bool Holds(const void* p, u64 bytes) const {
    // A pointer before the base wraps to a huge offset and fails the first test. Comparing with
    // size - at avoids a sum that could overflow: with size 100 and offset 96, 4 bytes fit and 8
    // do not.
    const u64 at = (u64)(static_cast<const u8*>(p) - base);
    return at <= size && bytes <= size - at;
  }
};

hkShape* HullShape(HavokDataHullHeader* hull) {
  const u32 groups = hull->numFourVerts, count = hull->numVerts;
  // Each group holds four vertices, so 10 vertices need 3 groups. The product is taken in 64 bits,
  // where a large group count cannot wrap.
  if ((u64)count > 4 * (u64)groups) {
    OSReport("HavokPhysics::CreateShapeFromStream - hull of %u vertices in %u groups, skipped\n", count, groups);
    return nullptr;
  }
  // Groups hold four points as x0..x3, y0..y3, z0..z3.
  std::vector<f32> points(3 * (size_t)count);
  for (u32 i = 0; i < count; ++i) {
    // Vertex 6 is slot 2 of group 1, with x at g[2], y at g[6] and z at g[10]. Reading through
    // be_f32 turns the stored big-endian floats into the host's.
    const be_f32* g = reinterpret_cast<const be_f32*>(HavokDataHull_GetFourVert(hull, i / 4));
    for (int axis = 0; axis < 3; ++axis) points[3 * i + axis] = g[4 * axis + i % 4];
  }
  return new hkConvexVerticesShape(points.data(), (int)count, 12, 0.02f);
}

hkShape* SoupShape(HavokDataSoupHeader* soup) {
  const u32 numVerts = soup->numVerts, numTris = soup->numTris;
  std::vector<f32> verts(3 * (size_t)numVerts);
  for (u32 i = 0; i < numVerts; ++i) {
    const be_f32* v = HavokDataSoup_GetVert(soup, i);
    for (int k = 0; k < 3; ++k) verts[3 * i + k] = v[k];
  }
  std::vector<u16> tris(3 * (size_t)numTris);
  for (u32 t = 0; t < numTris; ++t) {
    const be_u16* tri = HavokDataSoup_GetTri(soup, t);
    for (int k = 0; k < 3; ++k) {
      tris[3 * t + k] = tri[k];
      // A single bad index drops the whole soup before any mesh exists: with 100 vertices, 99 is
      // the last one accepted.
      if (tris[3 * t + k] >= numVerts) {
        OSReport("HavokPhysics::CreateShapeFromStream - soup triangle %u names vertex %u of %u, skipped\n", t,
                 (u32)tris[3 * t + k], numVerts);
        return nullptr;
      }
    }
  }
  hkMeshShape* mesh = new hkMeshShape();
  // The strides are in bytes: 12 for three floats, 6 for three 16-bit indices.
  hkMeshShape::Subpart part = {verts.data(), 12, (int)numVerts, tris.data(), 6, (int)numTris};
  if (!mesh->addSubpart(part)) {
    OSReport("HavokPhysics::CreateShapeFromStream - soup refused by the kit, skipped\n");
    mesh->removeReference();
    return nullptr;
  }
  // The code stays in the blob; the simulation keeps its own tree over the copied
  // triangles.
  hkMoppCode* code = new hkMoppCode(HavokDataSoup_GetMOPPCode(soup), (int)(u32)soup->moppSize);
  hkShape* tree = new hkMoppBvTreeShape(mesh, code);
  // The tree holds references to both, so the creator's are given back and releasing the tree
  // releases all.
  mesh->removeReference();
  code->removeReference();
  return tree;
}

}  // namespace

// Walks the meshes one after another and returns one shape with a reference for the caller, or
// null when none could be used; centre and inertia are filled in once the header fits. The code of
// a soup stays in the blob, so the blob has to outlive the shape.
hkShape* HavokPhysics::CreateShapeFromStream(void* blob, hkVector4* centre, hkMatrix3* inertia, u32 size) {
  if (!blob) return nullptr;
  const BlobBounds bounds = {static_cast<const u8*>(blob), size};
  if (!bounds.Holds(blob, sizeof(HavokDataHeader))) {
    OSReport("HavokPhysics::CreateShapeFromStream - collision header cut short\n");
    return nullptr;
  }
  HavokDataHeader* h = HavokData_GetHeader(blob);
  if (centre) *centre = hkVector4{h->centre[0], h->centre[1], h->centre[2], 0.0f};
  if (inertia) {
    // Stored row by row: element (r, c) is float 3r + c.
    for (int c = 0; c < 3; ++c) inertia->col[c] = hkVector4{h->inertia[c], h->inertia[3 + c], h->inertia[6 + c], 0.0f};
  }

  std::vector<hkShape*> shapes;
  const u32 meshes = h->numMeshes;
  be_u32* kind = HavokData_GetFirstMesh(h);
  for (u32 m = 0; m < meshes; ++m) {
    // If not even the kind word fits, it is not read, and the next test ends the walk. A kind
    // other than the soup's is taken for a hull.
    const bool isSoup = bounds.Holds(kind, 4) && *kind == kHavokMeshSoup;
    const u64 headerBytes = isSoup ? sizeof(HavokDataSoupHeader) : sizeof(HavokDataHullHeader);
    if (!bounds.Holds(kind, 4 + headerBytes)) {
      OSReport("HavokPhysics::CreateShapeFromStream - mesh %u of %u lies past the blob, skipped with the rest\n", m,
               meshes);
      break;
    }
    auto* soup = reinterpret_cast<HavokDataSoupHeader*>(kind + 1);
    auto* hull = reinterpret_cast<HavokDataHullHeader*>(kind + 1);
    be_u32* next = isSoup ? HavokData_GetNextMesh(soup) : HavokData_GetNextMesh(hull);
    // The end of the mesh follows from the counts in its header, so it is tested before any vertex
    // is read. An end before the start turns into a huge length and fails too. The walk stops here
    // because the next mesh could not be found.
    if (!bounds.Holds(kind + 1, (u64)(reinterpret_cast<u8*>(next) - reinterpret_cast<u8*>(kind + 1)))) {
      OSReport("HavokPhysics::CreateShapeFromStream - %s %u counts past the blob, skipped with the rest\n",
               isSoup ? "soup" : "hull", m);
      break;
    }
    hkShape* shape = isSoup ? SoupShape(soup) : HullShape(hull);
    // A mesh refused by its reader is left out alone; the ones after it are still read.
    if (shape) shapes.push_back(shape);
    kind = next;
  }

  if (shapes.empty()) {
    OSReport("HavokPhysics::CreateShapeFromStream - no mesh in the collision data\n");
    return nullptr;
  }
  // A single shape goes out as it is, with its one reference. Otherwise the list keeps its own
  // references and the loop gives back the creators', so the caller releases just the list.
  if (shapes.size() == 1) return shapes[0];
  hkShape* list = new hkListShape(shapes.data(), (int)shapes.size());
  for (hkShape* s : shapes) s->removeReference();
  return list;
}

// ---- Rigid bodies -----------------------------------------------------------------------------

hkRigidBody* HavokPhysics::CreateRigidBody(hkShape* shape, const V_t* position, const Q_t* rotation, u32 filterInfo,
                                           hkMotion::MotionType motion, float mass, float friction, float restitution,
                                           float linearDamping, float angularDamping, const V_t* inertiaDiagonal,
                                           const V_t* centreOfMass) {
  // The new body is not in the world yet, and its reference belongs to the caller. A null
  // position, rotation or centre of mass leaves the kit's default in place, and a null inertia
  // gives the identity.
  hkRigidBodyCinfo info;
  info.m_collisionFilterInfo = filterInfo;
  info.m_shape = shape;
  if (position) info.m_position = ToHk(*position);
  if (rotation) info.m_rotation = ToHkRotation(*rotation);
  info.m_mass = mass;
  info.m_friction = friction;
  info.m_restitution = restitution;
  info.m_linearDamping = linearDamping;
  info.m_angularDamping = angularDamping;
  info.m_motionType = motion;
  if (inertiaDiagonal)
    info.m_inertiaTensor.setDiagonal(inertiaDiagonal->x, inertiaDiagonal->y, inertiaDiagonal->z);
  else
    info.m_inertiaTensor.setIdentity();
  if (centreOfMass) info.m_centerOfMass = ToHk(*centreOfMass);
  return new hkRigidBody(info);
}

hkRigidBody* HavokPhysics::CreateRigidBody(hkShape* shape, const Mtx_t* m, u32 filterInfo, hkMotion::MotionType motion,
                                           float mass, float friction, float restitution, float linearDamping,
                                           float angularDamping, const V_t* inertiaDiagonal, const V_t* centreOfMass) {
  Q_t q;
  Q_Mtx(&q, m);
  // The translation is the matrix's fourth row, floats 12 to 14; the rotation goes through a
  // quaternion.
  const V_t position = {m->m[12], m->m[13], m->m[14]};
  return CreateRigidBody(shape, &position, &q, filterInfo, motion, mass, friction, restitution, linearDamping,
                         angularDamping, inertiaDiagonal, centreOfMass);
}

// ---- Object properties ------------------------------------------------------------------------

void HavokPhysics::SetObjectProperty(hkWorldObject* object, u32 key, void* value) {
  // The bare pointer is stored without ownership, so what it points to has to stay alive as long
  // as someone may read the property.
  hkPropertyValue v;
  v.setPtr(value);
  object->setProperty(key, v);
}

void* HavokPhysics::GetObjectProperty(const hkWorldObject* object, u32 key) {
  return object->getProperty(key).getPtr();
}

void HavokPhysics::SetObjectName(hkWorldObject* object, int nameCrc) {
  hkPropertyValue v;
  // Kept as an integer rather than a pointer, so names have to be read through GetObjectName and
  // not GetObjectProperty.
  v.setInt(nameCrc);
  object->setProperty(kPropName, v);
}

int HavokPhysics::GetObjectName(const hkWorldObject* object) { return object->getProperty(kPropName).getInt(); }

void HavokPhysics::SetObjectComponent(hkWorldObject* object, const PhysicalBaseComponent* component) {
  SetObjectProperty(object, kPropComponent, const_cast<PhysicalBaseComponent*>(component));
}

PhysicalBaseComponent* HavokPhysics::GetObjectComponent(const hkWorldObject* object) {
  return static_cast<PhysicalBaseComponent*>(GetObjectProperty(object, kPropComponent));
}

void HavokPhysics::SetObjectSurfaceComponent(hkWorldObject* object, const SurfacePropertiesComponent* surface) {
  SetObjectProperty(object, kPropSurface, const_cast<SurfacePropertiesComponent*>(surface));
}

SurfacePropertiesComponent* HavokPhysics::GetObjectSurfaceComponent(const hkWorldObject* object) {
  // An object without a surface of its own gets what FromComponentContainer gives for no
  // container, so callers need not handle that case themselves.
  if (auto* s = static_cast<SurfacePropertiesComponent*>(GetObjectProperty(object, kPropSurface))) return s;
  return SurfacePropertiesComponent::FromComponentContainer(nullptr);
}

// ---- Ray casts --------------------------------------------------------------------------------

int HavokPhysics::DoRayCast(const V_t* from, const V_t* to, u32 filterInfo, float* fraction, V_t* normal,
                            hkRigidBody** body) {
  if (!mpWorld) return 0;
  hkWorldRayCastInput in;
  in.m_from = ToHk(*from);
  in.m_to = ToHk(*to);
  in.m_filterInfo = filterInfo;
  in.m_enableShapeCollectionFilter = false;
  hkWorldRayCastOutput out;
  mpWorld->castRay(in, out);
  // A hit on something that is not a rigid body, such as a phantom, counts as no hit. On 0 none of
  // the outputs is written.
  hkRigidBody* hit = out.hasHit() ? hkGetRigidBody(out.m_rootCollidable) : nullptr;
  if (!hit) return 0;
  // The share of the way from start to end: for a ray from y 0 to y -10, 0.25 means a hit at y
  // -2.5. Each output may be null when it is not wanted.
  if (fraction) *fraction = out.m_hitFraction;
  if (normal) *normal = V_t{out.m_normal.x, out.m_normal.y, out.m_normal.z};
  if (body) *body = hit;
  return 1;
}

void HavokPhysics::RayHitCollector::reset(RayCastHitObject* hits, int maxHits, const V_t* from, const V_t* to) {
  // 1 covers the whole ray; addRayHit lowers it once the array is full.
  m_earlyOutHitFraction = 1.0f;
  mNumHits = 0;
  mMaxHits = maxHits;
  mpHits = hits;
  mFrom = *from;
  mTo = *to;
}

void HavokPhysics::RayHitCollector::addRayHit(const hkCdBody& body, const hkShapeRayCastCollectorOutput& hit) {
  hkRigidBody* rb = hkGetRigidBody(body.getRootCollidable());
  if (!rb || mMaxHits <= 0) return;
  const RayCastHitObject h = {rb, hit.m_hitFraction, {hit.m_normal.x, hit.m_normal.y, hit.m_normal.z}};
  // While there is room hits are stored in the order the cast reports them, and the early-out
  // fraction stays at 1 so nothing is cut off.
  if (mNumHits < mMaxHits) {
    mpHits[mNumHits++] = h;
    return;
  }
  // Full: the farthest stored hit gives way to a nearer one only.
  auto farthest = [this] {
    int at = 0;
    // Below any fraction, so the first entry is taken at once; on a tie the earlier entry stays.
    float largest = -1.0f;
    for (int i = 0; i < mNumHits; ++i) {
      if (mpHits[i].mFraction > largest) {
        largest = mpHits[i].mFraction;
        at = i;
      }
    }
    return at;
  };
  int at = farthest();
  // With room for two and 0.2 and 0.7 stored, a hit at 0.4 replaces 0.7. The farthest is then
  // looked up again, as it may be another entry now, and 0.4 becomes the early-out fraction, which
  // lets the cast pass over anything beyond it.
  if (h.mFraction < mpHits[at].mFraction) {
    mpHits[at] = h;
    at = farthest();
  }
  m_earlyOutHitFraction = mpHits[at].mFraction;
}

int HavokPhysics::DoRayCastList(const V_t* from, const V_t* to, u32 filterInfo, RayCastHitObject* hits, int maxHits) {
  if (!mpWorld || !mpRayHitCollector || !hits || maxHits <= 0) return 0;
  // There is a single collector for all list casts. A second cast started while one runs would
  // reset it and send the remaining hits of the first into the wrong array.
  if (sListCastBusy) {
    OSReport("HavokPhysics::DoRayCastList - refused inside another list ray cast\n");
    return 0;
  }
  sListCastBusy = true;
  RayHitCollector& c = *mpRayHitCollector;
  c.reset(hits, maxHits, from, to);
  hkWorldRayCastInput in;
  in.m_from = ToHk(*from);
  in.m_to = ToHk(*to);
  in.m_filterInfo = filterInfo;
  mpWorld->castRay(in, c);
  // Hits arrive in any order and replacements land in the middle, so they are sorted here, nearest
  // first. Only the first mNumHits entries are valid.
  std::sort(hits, hits + c.mNumHits,
            [](const RayCastHitObject& a, const RayCastHitObject& b) { return a.mFraction < b.mFraction; });
  sListCastBusy = false;
  return c.mNumHits;
}

// ---- Anti-gravity -----------------------------------------------------------------------------

void HavokPhysics::AntiGravityAction::applyAction(const hkStepInfo& stepInfo) {
  hkRigidBody* body = static_cast<hkRigidBody*>(getEntity());
  if (!body) return;
  // Keeps the body from falling asleep while the action is attached.
  body->activate();
  // Equal and opposite to a gravity of 9.8: a mass of 2 is pushed up with 19.6. It scales with the
  // mass, so the body hovers whatever it weighs.
  const hkVector4 force = {0.0f, 9.8f * body->getMass(), 0.0f, 0.0f};
  body->getMotion()->applyForce(stepInfo.m_deltaTime, force);
}

void HavokPhysics::AddAntiGravityAction(hkRigidBody* body) {
  if (!mpWorld || !body) return;
  AntiGravityAction* action = new AntiGravityAction(body);
  mpWorld->addAction(action);
  // The world keeps the action from here on, so the creator's reference is dropped.
  action->removeReference();
}
