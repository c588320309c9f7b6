// Triggers: which trigger spheres the moving things are inside.
//
// Trigger spheres (TriggerComponent) and the spheres of moving things (TriggerListener)
// are boxes in one private broadphase, apart from the physics world. A pair of a listener
// and a trigger that begins or stops overlapping calls the listener's enter or exit
// callback with the trigger, once per mask entry of the listener that shares a group bit
// and a kind bit with the trigger's active mask.
//
// Masks are 32 trigger bits: the high five are groups (who a trigger is for, which side a
// listener is on), the low seventeen trip kinds (what a trigger offers). Names and CRCs
// of the bits: TriggerMgr_apzParse and TriggerMgr_apiParse, index = bit number.
//
// Callbacks run inside TriggerMgr::Update and, at once, inside every call that adds a
// handle to the broadphase or takes one out (listener Add, Remove and Destroy, a trigger
// switching on or off, every mask change). A callback may remove or destroy listeners and
// triggers, its own included: handles are never freed while the manager lives, a pair that
// began is skipped once one of its handles left the broadphase or was taken again, and the
// exits of pairs that ended are paid before either handle changes, so a listener's touched
// list never keeps a trigger it has left.
//
// Mask protocol (owners that change masks, listeners and triggers alike): write the
// pending masks; with a handle, take it out of the broadphase, copy pending to active
// and add it back, so that old pairs exit and new pairs enter within the call; without
// one, just copy. Pairing reads only the active masks.
//
// Main thread only.
#pragma once
#include "core/mempool.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "platform/physkit/hkbroadphase.h"

class TriggerComponent;

// The names of the 32 trigger bits and their Str_Crc32 values (0 for the unnamed bits 17
// to 26).
extern const char* const TriggerMgr_apzParse[32];
extern const int TriggerMgr_apiParse[32];
const char* const* TriggerMgr_GetParseArrayString();
const int* TriggerMgr_GetParseArrayCrc32();

// Bits the engine names in code.
enum : u32 {
  kTriggerPerson = 0x00000001,
  kTriggerExplosion = 0x00000002,
  kTriggerHeat = 0x00000004,
  kTriggerVehiclePos = 0x00000010,
  kTriggerRumble = 0x00000040,
  kTriggerInteract = 0x00000080,
  kTriggerAttract = 0x00000100,
  kTriggerHotSpot = 0x00000600,  // hot spot and cover
  kTriggerCameraShake = 0x00002000,
  kTriggerShockWave = 0x00004000,
  kTriggerPlayerCallback = 0x00008000,
  kTriggerEnemies = 0x08000000,
  kTriggerPlayer = 0x40000000,
};

// One of the manager's preallocated broadphase handles.
class TriggerMgrHkBroadPhaseHandle : public hkBroadPhaseHandle {
 public:
  enum Kind { kListener = 1, kTrigger = 2 };

  // The handle at the end of the packed ones, with its kind and owner, outside the
  // broadphase; null (with a console line) when all are taken or there is no manager.
  static TriggerMgrHkBroadPhaseHandle* Create(int kind, void* owner);
  // Takes the handle out of the broadphase (exit callbacks) and frees its slot: the last
  // handle moves into it with its box.
  void Destroy();
  // Puts the handle in with the box of its slot (enter callbacks for the pairs it begins);
  // nothing when it is in already.
  void AddToBroadPhase();
  // Takes it out (exit callbacks for the pairs it ends); it stays allocated.
  void RemoveFromBroadPhase();
  // The box of its slot, to write.
  hkAabb& GetAABB();

  // The pairing rule over pairs that began (ended).
  static void DoEnterCallbacks(const hkArray<hkBroadPhaseHandlePair>& pairs);
  static void DoExitCallbacks(const hkArray<hkBroadPhaseHandlePair>& pairs);
  // Both, enters first, for one update's pairs.
  static void DoCallbacks(const hkArray<hkBroadPhaseHandlePair>& began, const hkArray<hkBroadPhaseHandlePair>& ended);
  // Runs at once the exit callbacks still owed (by a walk under way) for pairs of the
  // handle, or of the listener when it is given.
  static void PayOwedExits(const TriggerMgrHkBroadPhaseHandle* h, const void* listener);

  static u32 sGroupMask;
  static u32 sTripMask;

  int mKind;
  int mIndex;     // its slot in the handle and box arrays
  void* mpOwner;  // the TriggerListener or the TriggerComponent
  u32 mStamp;     // the change count when it was last taken, taken out or freed

 private:
  struct OwedExit;
  struct OwedExits;
  static OwedExits* spOwed;  // innermost batch of exits under way
  static void WalkEnters(const hkArray<hkBroadPhaseHandlePair>& pairs);
  static void Pay(OwedExit& o);
};

typedef void (*TriggerCallback)(TriggerComponent* trigger, void* user);

// A moving sphere, from the manager's pool (no constructor). Owners move it by writing
// mPos and calling UpdateAABB each frame.
struct TriggerListener {
  static constexpr int kMaxMasks = 3;
  struct Mask {
    u32 pending;
    u32 active;
  };

  // A record of the pool, outside the broadphase, with one mask entry of 0; the radius is
  // at least 0.1. The touched list (may be null) receives the triggers entered, up to
  // capacity; *count is the caller's. Null (with a console line) when the pool is empty.
  static TriggerListener* Create(const V_t* pos, float radius, TriggerCallback enter, TriggerCallback exit, void* user,
                                 TriggerComponent** list, int* count, int capacity);
  // Enters the broadphase with its box (enter callbacks at once); nothing when in.
  void Add();
  // Leaves it (exit callbacks for every trigger it is in).
  void Remove();
  // Moves its box to its position and radius; the pairs change at the next update.
  void UpdateAABB();
  // Leaves the broadphase when in it and goes back to the pool.
  void Destroy();
  // The mask protocol for the pending masks written.
  void ApplyMasks();
  void CallEnter(TriggerComponent* trigger);
  void CallExit(TriggerComponent* trigger);

  V_t mPos;
  f32 mRadius;
  TriggerMgrHkBroadPhaseHandle* mpHandle;
  TriggerCallback mpEnter;
  TriggerCallback mpExit;
  void* mpUser;
  TriggerComponent** mpList;
  int* mpCount;
  int mCapacity;
  Mask maMasks[kMaxMasks];
  int mNumMasks;  // 1 to 3
};

class TriggerMgr {
 public:
  static constexpr int kMaxHandles = 400;
  static constexpr int kMaxListeners = 200;
  static constexpr f32 kWorldSize = 5000.0f;
  static constexpr f32 kMinRadius = 0.1f;

  // Makes the manager once (later calls return it): the group and trip-kind masks, the
  // name and CRC tables of the 32 bits (null: the built-in ones).
  static TriggerMgr* Create(int groupMask, int tripMask, const char* const* names, const int* crcs);
  // Every handle and listener must be gone.
  static void Destroy();
  // Moves every box in the broadphase at once and runs the enter, then the exit callbacks.
  // Nothing for dt <= 0, so a paused frame changes no overlap.
  static void Update(float dt);
  static void Flush() {}

  // Names separated by '|', ',' or ' ' (any letter case) to bits; unknown names are
  // ignored.
  static u32 ParseCollisionFilterStr(const char* text);
  // CRCs to bits; a CRC of 0 sets bit 17 (the first unnamed bit), unknown CRCs are ignored.
  static u32 ParseCollisionFilterCrc32(const int* crcs, int count);
  // The names of the set bits in bit order joined by "|" ("" for 0), cut to outSize bytes
  // with a console line.
  static void ParseCollisionFilterToStr(u32 mask, char* out, int outSize);

  // The box of a sphere (w = 0).
  static void SphereBox(hkAabb* box, const V_t& centre, f32 radius);

  static TriggerMgr* spTriggerMgr;
  static hkBroadPhase* spBroadPhase;
  // The first scBroadPhaseObjects are in use, packed; box i belongs to handle i. Every
  // entry is a TriggerMgrHkBroadPhaseHandle (kept as the kit's type, which the
  // broadphase reads): Handle(i).
  static hkBroadPhaseHandle* sapBroadPhaseObjects[kMaxHandles];
  static int scBroadPhaseObjects;
  static hkAabb saAABBs[kMaxHandles];
  static MemPool sMemPoolListeners;

  static TriggerMgrHkBroadPhaseHandle* Handle(int i) {
    return static_cast<TriggerMgrHkBroadPhaseHandle*>(sapBroadPhaseObjects[i]);
  }

  const char* const* mpNames;
  const int* mpCrcs;

 private:
  TriggerMgr(const char* const* names, const int* crcs) : mpNames(names), mpCrcs(crcs) {}
  ~TriggerMgr() = default;

  friend class TriggerMgrHkBroadPhaseHandle;
  static TriggerMgrHkBroadPhaseHandle* spHandleBlock;  // the 400 handle objects
  static bool sHandlesFromKit;
  static u32 sChanges;  // counts handles taken, taken out and freed
};
