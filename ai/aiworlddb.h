// An agent's perception database: one entry for each person, vehicle, explosion, hotspot
// or marked object whose trigger sphere overlaps the agent's listener sphere. Each time
// the agent thinks, the database moves the listener with the agent and updates each
// entry's awareness (global, vision and threat, 0 to 1): sight raises vision, nearness
// and sight raise global awareness, explosions and hotspots set it from distance, traffic
// raises threat, and everything fades with time.
//
// Entries come from one pool of 600 for all agents and are shared by lock count between
// the databases, goals, actions and scripts that hold them: an entry the database drops
// stays allocated (reporting no object) until its last holder lets go.
//
// Main thread only; the listener callbacks run inside the trigger manager's update.
#pragma once
#include "core/mempool.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "script/vm.h"

class ComponentContainer;
class HotspotComponent;
class PersonSim;
class TriggerComponent;
class Vehicle;
class hkRigidBody;
struct AiNpcVariables;
struct TriggerListener;

// One perceived thing. Scripts see it as a userdata value carrying its guest address.
class AiWorldDbEntry {
 public:
  enum Kind : s8 {
    kKindOther = 0,
    kKindPerson = 1,
    kKindVehicle = 2,
    kKindExplosion = 3,
    kKindHotspot = 5,
    kKindGrenade = 6,  // searched for; no trigger makes it
    kKindMarked = 8,   // a trigger of an object marked with the world-database entry component
  };
  enum : u8 {
    kFlagReturned = 0x4,     // back in the pool
    kFlagStays = 0x20,       // stays when its trigger leaves the listener, until its awareness fades
    kFlagOwnPosition = 0x40, // holds its own position in place of an object
    kFlagInformed = 0x80,    // learnt from another agent
  };
  enum : u8 { kFlag2Scored = 0x2 };  // an explosion's awareness was set
  static constexpr int kPoolSize = 600;
  static constexpr float kInformedMemory = 10.0f;  // seconds an informed entry lasts

  // A new entry from the pool with lock count 0 and every awareness, age and memory 0,
  // holding the object (flags 0) or its own copy of the position (flags 0x40 | 0x20); null
  // (with a console line) when the pool is missing or exhausted.
  static AiWorldDbEntry* Create(char kind, float range, ComponentContainer* container, void* object);
  static AiWorldDbEntry* Create(char kind, float range, ComponentContainer* container, const V_t* position);
  // The entry a script's userdata value names, or null when it names no slot of the pool
  // in use (a name, a number, a returned entry).
  static AiWorldDbEntry* FromUserData(u32 payload);
  // One lock more; refused with a console line at the highest count.
  void Lock();
  // One lock less; at 0 the entry is marked returned and its slot goes back to the pool.
  // Refused with a console line at count 0 or on a returned entry.
  void UnLock();

  // Where the thing is: a person's or vehicle's position, a hotspot's stand position or the
  // entry's own position; null when it is gone or has none.
  const V_t* GetPosition();
  // The length of a person's or vehicle's velocity; 0 otherwise.
  float GetSpeed() const;
  // A person's script table; null otherwise.
  VM::VMObject* GetNomvexTable() const;
  // The thing can still be located: it holds its own position or its object is there.
  bool IsValid() const { return (mFlags & kFlagOwnPosition) || mpObject; }
  PersonSim* Person() const { return mKind == kKindPerson && !(mFlags & kFlagOwnPosition) ? (PersonSim*)mpObject : nullptr; }
  Vehicle* GetVehicle() const {
    return mKind == kKindVehicle && !(mFlags & kFlagOwnPosition) ? (Vehicle*)mpObject : nullptr;
  }
  HotspotComponent* Hotspot() const {
    return mKind == kKindHotspot && !(mFlags & kFlagOwnPosition) ? (HotspotComponent*)mpObject : nullptr;
  }

  ComponentContainer* mpContainer;  // first: a free slot's chain overwrites its first bytes
  s8 mKind;
  u8 mLockCount;
  u8 mFlags;
  u8 mFlags2;
  f32 mRange;
  f32 mGlobal;
  f32 mVision;
  f32 mThreat;
  f32 mAge;
  f32 mMemoryTime;
  void* mpObject;  // PersonSim, Vehicle, HotspotComponent or the trigger's owner; null when none
  V_t mPosition;   // with kFlagOwnPosition
  AiWorldDbEntry* mpNext;
  AiWorldDbEntry* mpPrev;
};

class AiWorldDb {
 public:
  enum : u8 { kFlagFactionsChanged = 0x1 };
  enum VisionMode { kVisionNormal = 0, kVisionSimple = 1, kVisionSphere = 2 };
  static constexpr u32 kVisionLayer = 43;    // "layer_vision"
  static constexpr int kHeadMarker = 131;
  static constexpr float kEyeHeight = 1.8f;  // above the person's position without a head marker

  using VisionTest = bool (AiWorldDb::*)(const V_t* body, const V_t* head, const hkRigidBody* ignore,
                                         float* distance);
  using VisionSetup = void (AiWorldDb::*)();

  // The pool of entries of every agent, made and freed with the AI manager.
  static MemPool sMemPoolDBEntries;
  static void MemPoolCreate();
  static void MemPoolDestroy();

  AiWorldDb() = default;
  ~AiWorldDb() { Clear(); }
  AiWorldDb(const AiWorldDb&) = delete;
  AiWorldDb& operator=(const AiWorldDb&) = delete;

  // Stores the agent's variables; no entries, no listener, no vision mode, flags 0.
  void Init(AiNpcVariables* vars);
  // Vision matrix = the person's matrix raised by 1.0.
  void InitVisionMtx();
  // Installs the field-of-view test and vision set-up of the mode (0 normal, 1 simple,
  // 2 sphere); other values install nothing.
  void SetVisionMode(int mode);
  // The perception sphere at pos with that radius and the masks of what counts as friend,
  // enemy and neutral (applied at once); it enters the trigger system. A listener made
  // before is destroyed first.
  void CreateListener(const V_t* pos, float range, unsigned friends, unsigned enemies, unsigned neutral);
  // The listener enters / leaves the trigger system (enter / exit callbacks follow).
  void ListenerAdd();
  void ListenerRemove();
  bool IsListening() const;
  // The wanted mask of a relation (0 friends, 1 enemies, 2 neutral) gains bits, applied by
  // the next update.
  void AddFactions(int relation, u32 bits);
  // The same, the bits cleared.
  void RemFactions(int relation, u32 bits);
  // A new class: the three wanted masks (friends, enemies, neutral) applied at once, and the
  // listener's radius.
  void ChangeListener(float range, u32 friends, u32 enemies, u32 neutral);
  // Destroys the listener and removes every entry.
  void Clear();
  // The perception step of a thinking frame: masks, listener, vision set-up, then every
  // entry's awareness.
  void Update();

  void DBEntryAdd(TriggerComponent* trigger);
  // Learns an entry of another agent: its awareness scaled by its range over the distance
  // from this agent's person, added to an entry of the same container or as a new informed
  // entry that lasts 10 seconds.
  void DBEntryAddExternal(AiWorldDbEntry* e);
  void DBEntryRemove(AiWorldDbEntry* e);
  static void ListenWorldDBEnter(TriggerComponent* trigger, void* db);
  static void ListenWorldDBExit(TriggerComponent* trigger, void* db);

  bool InFOVNormal(const V_t* body, const V_t* head, const hkRigidBody* ignore, float* distance);
  bool InFOVSimple(const V_t* body, const V_t* head, const hkRigidBody* ignore, float* distance);
  bool InFOVSphere(const V_t* body, const V_t* head, const hkRigidBody* ignore, float* distance);
  void SetupVisionMtxNormal();
  void SetupVisionMtxSimple() {}
  void SetupVisionMtxSphere();

  // The number of entries in the list.
  int NumEntries() const;

  AiNpcVariables* mpVars = nullptr;
  AiWorldDbEntry* mpFirst = nullptr;
  AiWorldDbEntry* mpLast = nullptr;
  TriggerListener* mpListener = nullptr;
  VisionTest mpVisionTest = nullptr;
  VisionSetup mpVisionSetup = nullptr;
  Mtx_t mVisionMtx = {};  // rows x axis, y axis, z axis (forward), eye position
  u8 mFlags = 0;
  V_t mLastSightDir = {0, 0, 1};  // from the eye towards the last point the vision test looked at

 private:
  // Takes the database's lock and links the entry at the end.
  void Append(AiWorldDbEntry* e);
  void UpdatePerson(AiWorldDbEntry* e, float dt);
  void UpdateVehicle(AiWorldDbEntry* e, float dt);
  void UpdateHotspot(AiWorldDbEntry* e);
  // The sight line from the eye to the point within the class's range and view cones.
  bool Sight(const V_t* point, const hkRigidBody* ignore, float* distance, bool cones);
  PersonSim* Person() const;
  Vehicle* DrivenVehicle() const;
  float ClassRange() const;
};

// The vision operations of the modes, rows 0 normal, 1 simple, 2 sphere.
struct AiVisionMode {
  AiWorldDb::VisionTest test;
  AiWorldDb::VisionSetup setup;
};
extern const AiVisionMode AiWorldDb_aVisionModes[3];
