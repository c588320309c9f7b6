// The person manager: owns every person of the game. All 62 person records are built
// once, in three pools (0: agents, 1: the player and agents, 2: one spare), and are
// handed out and taken back, so that no person is allocated during play. Beside them it
// keeps 25 records of character data (the streamed meshes and textures of a body, shared
// by every person wearing it), the current pedestrian set from which crowd persons are
// drawn, and ray casts that see both the world and the persons' collision capsules.
// Scripts reach it as "personsimmgr".
//
// The game flow drives it through the static calls; every operation does nothing (or
// answers null) while no manager exists. Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "platform/physkit/hkworld.h"
#include "script/vm.h"

class NomvexObject;
class PersonSim;
class Mesh3dStr;
class TexRomStr;
class Vehicle;
class hkRigidBody;
struct CharacterDesc;

// What a caller asks a person for. Callers Init with the defaults first, then with their
// values.
struct PersonSimCreateParams {
  // The two person keys that ask for a random pedestrian of the current set (the second
  // one only among the entries marked special).
  static constexpr u32 kAnyPerson = 0x64F3F7B4;
  static constexpr u32 kAnySpecialPerson = 0x902FFFAE;

  void Init(int pool = -1, int personDesc = 0, int character = 0, int animTable = 0, int textureSet = -1,
            int splineId = 0, int throwObject = 0, int zoneBody = 0, VM::VMObject* voTable = nullptr,
            NomvexObject* voOwner = nullptr);

  int mPool = -1;
  int mPersonDesc = 0;  // 0 or one of the any-person keys: a random pedestrian
  int mCharacter = 0;
  int mAnimTable = 0;
  int mTextureSet = -1;
  int mSplineId = 0;
  int mThrowObject = 0;
  int mZoneBody = 0;
  VM::VMObject* mpVoTable = nullptr;
  NomvexObject* mpVoOwner = nullptr;
  int mUnused[2] = {0, 0};
};

// One hit of the list ray cast: a body of the world (person null) or a person's capsule
// (body null, capsule its zone).
struct PersonRayCastHitObject {
  hkRigidBody* mpBody;
  PersonSim* mpPerson;
  float mFraction;
  V_t mNormal;
  int mCapsule;  // -1 for a body
};

// Collects the world's hits of a list ray cast into the caller's array; when the array
// is full a nearer hit takes the place of the farthest, whose fraction becomes the
// early-out fraction.
class PersonRayHitCollector : public hkRayHitCollector {
 public:
  void addRayHit(const hkCdBody& body, const hkShapeRayCastCollectorOutput& hit) override;
  void Reset(PersonRayCastHitObject* hits, int maxHits);
  // Stores a hit by the rule above.
  void Add(const PersonRayCastHitObject& hit);
  // qsort order: by fraction, nearest first.
  static int SortCB(const void* a, const void* b);

  int mNumHits = 0;
  int mMaxHits = 0;
  PersonRayCastHitObject* mpHits = nullptr;
};

class PersonSimMgr {
 public:
  using PersonRayCastHitObject = ::PersonRayCastHitObject;

  static constexpr int kNumPools = 3;
  static constexpr int kPoolCapacity[kNumPools] = {30, 31, 1};
  static constexpr int kNumCharacterData = 25;
  static constexpr int kMaxCharacterLoads = 20;  // records loading or loaded at once
  static constexpr int kMaxSetEntries = 20;
  static constexpr int kMaxTextures = 21;
  static constexpr int kNumMeshes = 4;
  static constexpr float kRayPersonRange = 4.0f;  // persons farther from a ray's line are not tested

  // The streamed data of one body.
  struct CharacterData {
    u32 mCharacter;  // "character" descriptor CRC; 0 = free
    const CharacterDesc* mpCharDesc;
    s16 mNumUsers;  // persons wearing it, plus 1 while a script preloads it
    u8 mbInSet;
    u8 mbLoadPending;
    u8 mbLoaded;
    u8 mbMissing;
    u8 mbPreloaded;
    Mesh3dStr* mapMeshes[kNumMeshes];
    TexRomStr* mapTextures[kMaxTextures];
    TexRomStr* mapAltTextures[kMaxTextures];
  };
  struct Slot {
    PersonSim* mpPerson;
    CharacterData* mpData;
    int mInUse;
  };
  struct Pool {
    int mNumInUse;
    int mCapacity;
    Slot* mpSlots;
  };
  // One pedestrian kind of the current set.
  struct SetEntry {
    u32 mPersonDesc;
    u32 mCharacter;
    int mAnimTable;
    u32 mVoTable;  // the CRC of the script global holding the voice table; 0 = none
    s16 mInVehicle;
    s16 mSpecial;
    CharacterData* mpData;
  };

  static void Create();
  static void Destroy();

  // The four getters: a person from the params' pool, or null (pool full, no pedestrian
  // to pick, no room for its character data, no such person descriptor).
  static PersonSim* GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams& params);
  static PersonSim* GetPersonSimPlayer(const V_t* pos, float angle, const PersonSimCreateParams& params);
  static PersonSim* GetPersonSimNonPhysical(const V_t* pos, float angle, const PersonSimCreateParams& params);
  static PersonSim* GetPersonSimInVehicle(Vehicle* vehicle, int seat, const PersonSimCreateParams& params);
  static PersonSim* GetPersonSimInternal(const V_t* pos, float angle, int pool, int personDesc, int character,
                                         int animTable, int textureSet, int throwObject, Vehicle* vehicle, int seat,
                                         int physical, int zoneBody, int player, VM::VMObject* voTable,
                                         NomvexObject* voOwner, int splineId);
  // Unlocks the person; deletes it when nobody holds it any more.
  static void ReleasePersonSim(PersonSim* person);
  // The person holds a slot of a pool (0 without a manager).
  static int IsInUse(const PersonSim* person);
  // Brings the person to rest and frees its slot.
  static void DeletePersonSim(PersonSim* person);
  // Deletes every person nobody holds.
  static void Restart();

  // The pedestrian set: n entries (at most 20) of the parallel arrays.
  static void SetCurrentSet(int n, int* personDescs, int* characters, int* animTables, unsigned int* voTables,
                            int* inVehicle, int* special);
  // 1 when every character preloaded by script is loaded.
  static int IsPreloadingDone();

  // The character data pool.
  static CharacterData* AddCharacterToDataPool(u32 character);
  static void StartCharacterDataLoad(CharacterData* data);
  static bool IsCharacterDataLoaded(const CharacterData* data);
  static void DeleteCharacterData(CharacterData* data);
  // A loaded entry of the set (for a vehicle only those that may sit in one, special
  // only those marked special), or null.
  static const SetEntry* GetRandomPersonData(int inVehicle, int special);

  // The nearest hit of the world or a person; 1 on a hit.
  static int DoRayCast(const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal, hkRigidBody** body,
                       PersonSim** person, int* capsule);
  // The nearest maxHits hits of world bodies and persons, nearest first; their number.
  static int DoRayCastList(const V_t* from, const V_t* to, u32 filter, PersonRayCastHitObject* hits, int maxHits);

  static void Update(float dt);
  static void Render();

  // The script class's methods.
  static void DPreload(int nargs, int result);
  static void DUnload(int nargs, int result);
  static void DPrintStats(int nargs, int result);

  static PersonSimMgr* mpMgr;  // null while no level runs

  PersonRayHitCollector* mpRayHitCollector = nullptr;
  Pool maPools[kNumPools] = {};
  CharacterData maCharacterData[kNumCharacterData] = {};
  int mNumCharacterLoads = 0;
  int mNumSetEntries = 0;
  SetEntry maSet[kMaxSetEntries] = {};

 private:
  PersonSimMgr();
  ~PersonSimMgr();
  Slot* FindSlot(const PersonSim* person, int* pool);
  CharacterData* FindCharacterData(u32 character);
  // Tests the persons' capsules against the ray, calling hit for each person hit.
  template <class Hit>
  void RayCastPersons(const V_t* from, const V_t* to, Hit hit);
};
