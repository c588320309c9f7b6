// The ambient crowd and traffic. The crowd keeps 100 lightweight dummies, invisible walkers
// and cars that only follow the road map of the AI map block under the camera: they appear
// on the streets around the camera, wander along the sidewalks and lanes, and disappear 150
// units away. A dummy standing where the camera would see a newcomer at the right distance
// (a band around the view), on a clear lane, is promoted: an agent is taken from the pool and
// a creation request turns it into a pedestrian, a fare (a pedestrian waiting at the kerb) or
// a car with its driver, connected to the road map at the dummy's place. A crowd agent that
// left the crowd's range is beamed onto a dummy about to be promoted instead of dying.
//
// The pedestrian-set and car-set zones and the script table "aipopulousmgr" set how many of
// each kind the crowd aims for (at most 30 each, nothing until they do). The AI manager
// creates, updates and destroys the crowd. The crowd never allocates after construction.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

class AiNpc;
struct AiClassDesc;

class AiPopulousMgr {
 public:
  static constexpr int kNumDummies = 100;
  static constexpr int kMaxTarget = 30;
  static constexpr int kMaxSpawns = 25;     // per frame
  static constexpr int kSpawnReach = 3;     // squares of the road grid around the camera's
  static constexpr f32 kFreeDistance = 150.0f;
  static constexpr f32 kDummySpeed = 5.0f;  // units a second, both kinds
  // Population kinds (the agent's).
  enum : u8 { kKindNone = 0, kKindPedestrian = 1, kKindFare = 2, kKindCar = 3 };
  // Dummy states.
  enum : u8 { kStateChoose = 0, kStateMoving = 1, kStateReached = 2, kStateIdle = 3 };
  // Flag bits: a kind switched off by a target below 1 (0 to 2) and stopped by script (3 to 5).
  enum : u8 {
    kPedsOff = 0x01, kFaresOff = 0x02, kCarsOff = 0x04,
    kPedsStopped = 0x08, kFaresStopped = 0x10, kCarsStopped = 0x20,
  };
  static constexpr u8 kPedsBlocked = kPedsOff | kPedsStopped;
  static constexpr u8 kFaresBlocked = kFaresOff | kFaresStopped;
  static constexpr u8 kCarsBlocked = kCarsOff | kCarsStopped;
  // The crowd classes' name CRCs and the agents' ids.
  static constexpr u32 kCarClass = 0x91FCEACB, kFareClass = 0x64F808DE, kPedClass = 0xACEE5E79;
  static constexpr u32 kIdFare = 0x06FDD57E, kIdPed = 0xCC19BE91, kIdCar = 0x42C1D3ED;  // "popfare" ...
  static constexpr u32 kTableName = 0x8A830C3F;                                         // "aipopulousmgr"
  // The script globals whose values a fare gets as its create and death/delete callbacks.
  static constexpr u32 kFareCreateCb = 0x6C76A113, kFareDeathCb = 0xD3CECAA3;

  struct AiDummy {
    V_t position;
    V_t target;   // the point walked or driven to next
    V_t forward;  // the road's forward vector here (reversed for direction 1)
    u32 road;     // MapRoadSection id
    u8 segment;
    u8 direction;  // 0 along the section's points, 1 against them
    s8 lane;       // pedestrians: the sidewalk side +2 or -2; cars: the lane value
    u8 state : 2;
    u8 level : 2;  // the promotion band the last check found (0 in view)
    u8 kind : 3;   // 0 while free
    u8 inView : 1;
  };

  static AiPopulousMgr* Create();
  static void Destroy();
  // dt 0 keeps the crowd still (a paused game).
  static void Update(float dt);
  // 1 when the agent was moved onto a dummy (which is freed), else 0.
  static int BeamAi2AiDummy(AiNpc* agent);
  // A crowd agent of the population kind (1 pedestrian, 2 fare, 3 car) went away.
  static void LowerCount(int kind);
  // The wanted numbers (at most 30; below 1 switches the kind off and stores 0; nothing
  // without a manager).
  static void SetTargetPeds(int n);
  static void SetTargetFares(int n);
  static void SetTargetCars(int n);

  // The script table's functions (argument 0 is the table).
  static void DSetAiClass(int nargs, int result);
  static void DNumberOfPeds(int nargs, int result);
  static void DNumberOfFares(int nargs, int result);
  static void DNumberOfCars(int nargs, int result);
  static void DSpawnPedestrians(int nargs, int result);
  static void DSpawnFares(int nargs, int result);
  static void DSpawnTraffic(int nargs, int result);
  static void DClearPedestrians(int nargs, int result);
  static void DClearTraffic(int nargs, int result);

  static AiPopulousMgr* spAiPopulousMgr;  // null while no level runs

  // ---- The frame's parts ------------------------------------------------------------------
  void UpdateInt();
  // Fills the budgets on the road map around the camera (at most 25 spawns).
  void AiDummySpawn();
  // May a new agent appear at the dummy? Sets its band and in-view bit when it may.
  int AiDummyCheck(AiDummy* d);
  // Requests an agent for the dummy at that active index; 1 when one was requested.
  int AiDummyTransform2Ai(int index);
  // Moves the dummy at that active index; 0 when it is to be freed.
  int AiDummyUpdate(int index);
  int BeamAi2AiDummyInt(AiNpc* agent);
  // Takes a free dummy (there must be one) as an active one of the kind, cleared, moving.
  AiDummy* TakeDummy(u8 kind);
  // Frees the dummy at that active index (the last active one takes its slot).
  void FreeDummy(int index);

  AiDummy* mpDummies = nullptr;
  AiDummy* mapFree[kNumDummies] = {};
  AiDummy* mapActive[kNumDummies] = {};
  f32 mFrameTime = 0.0f;
  f32 mFareTimer = 0.0f;
  f32 mFareRate = 0.0f;  // the pedestrian-set zone of the player's person sets it
  s16 mFreeCount = 0;
  s16 mActiveCount = 0;
  u8 mPedDummies = 0;
  u8 mCarDummies = 0;
  u8 mPedBudget = 0;
  u8 mCarBudget = 0;
  u8 mPedestrians = 0;
  u8 mFares = 0;
  u8 mCars = 0;
  u8 mTargetPeds = 0;
  u8 mTargetFares = 0;
  u8 mTargetCars = 0;
  u8 mFlags = 0;
  const AiClassDesc* mpCarClass = nullptr;
  const AiClassDesc* mpFareClass = nullptr;
  const AiClassDesc* mpPedClass = nullptr;

 private:
  AiPopulousMgr();
  ~AiPopulousMgr();
  AiPopulousMgr(const AiPopulousMgr&) = delete;
  AiPopulousMgr& operator=(const AiPopulousMgr&) = delete;

  bool PlaceCar(AiDummy* d, u32 road, u32 segment);
  void SetBudgets();
};

// The whole part of a count given as a number: toward zero, NaN gives 0, values past the int
// range are clamped. The one way scripts' numbers become counts here.
int AiPopulous_Count(float v);
