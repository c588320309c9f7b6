// The agent pool and the AI's spatial grid. The manager owns the 30 agents and decides every
// frame which of them think, which are frozen and which go back to the pool. Agents, players
// and other registered readers sit in a hash grid of 8-unit cells; each agent's distance in
// cells from a level-of-detail centre that runs ahead of the camera, together with its
// priority, its population kind and how long it has been off screen, keeps it active,
// freezes it, hands it back to the crowd or removes it. The grid answers the AI's spatial
// questions (is a spot clear, is a lane clear, is an enemy near), agents are found by id,
// reclaimed when the pool is empty, removed on request once off screen, and the creation
// requests are run from here.
//
// Cell rule (used by every user of the grid): cell = integer part of x * 0.125, minus 1 when
// x < 0 (so -8.0 lands in cell -2); the same for z; cells are 16-bit.
//
// Agent states: free stack -> a pending creation request -> active or frozen <-> (distance)
// -> fading (dead) -> free; active, frozen or fading -> free by full removal. Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "script/vm.h"

class AiNpc;
class PersonSim;
class AiSpatialReader;
class RomInstanceStr;
class Vehicle;
struct AiClassDesc;
class Mission;
struct HashFixed;

class AiSpatialMgr {
 public:
  static constexpr int kMaxAgents = 30;
  static constexpr int kMaxReaders = 255;
  static constexpr int kGridBuckets = 251;
  static constexpr int kGridNodes = 300;
  static constexpr int kQueryMax = 25;        // readers read by a 3 x 3 query
  static constexpr int kEnemyQueryMax = 50;   // readers read by the enemy query
  static constexpr u32 kClassTableKey = 0x24E11A31;
  static constexpr float kFallLimit = -1000.0f;
  static constexpr float kRemovalOffScreenTime = 2.0f;
  static constexpr float kPhysicalClearRadius = 0.6f;
  static constexpr u16 kFarCells = 25;  // every agent but a manual one goes beyond it
  static constexpr u16 kManualLimit = 65535;

  // Distance thresholds in cells, in their stored order.
  enum Threshold {
    kCarLimit,
    kCarOffScreenLimit,
    kPedLimit,
    kPedOffScreenLimit,
    kFareLimit,
    kFareOffScreenLimit,  // never shifted by the look-ahead
    kLowRemove,
    kNormalRemove,
    kCriticalRemove,
    kLowFreeze,
    kNormalFreeze,
    kCriticalFreeze,
    kLookAhead,
    kLod0,
    kLod1,
    kLod2,
    kLod3,
    kNumThresholds
  };
  static const s8 kBaseThresholds[kNumThresholds];

  // ---- Life -------------------------------------------------------------------------------
  // Builds the manager when there is none (the agents in one block from the heaps, the grid,
  // the thresholds, the "prio_" script globals and the empty class table); returns it (null
  // when the memory is not there, with a console line).
  static AiSpatialMgr* Create();
  // Flushes, destroys the agents, frees their block and the grid, lets the class table go.
  static void Destroy();
  // Every agent in play goes back to the pool, every request is dropped, the grid is emptied
  // and the frame counter starts again.
  static void Flush();
  // The frame of the pool (nothing at all for a zero time step).
  static void Update(float dt);
  // Queues the agents' drawing in bin 9.
  static void Render();
  static void RenderCB(void* data);
  // The level-of-detail centre jumps to the camera (a mission starts).
  static void InitCamera();

  // ---- Readers ------------------------------------------------------------------------------
  // Registers a reader (an obstacle) and places it in the grid; a 256th is refused with a
  // console line.
  static void ReaderAdd(AiSpatialReader* reader);
  static void ReaderRemove(AiSpatialReader* reader);
  // Only takes the reader out of the grid (a player that goes away).
  static void RemoveReaderFromCell(AiSpatialReader* reader);

  // ---- Agents -------------------------------------------------------------------------------
  // A free agent named with the id (reclaiming one of priority up to maxPriority when the
  // pool is empty), or null.
  static AiNpc* AiAlloc(int id, unsigned int maxPriority);
  // Frees up to count agents of priority 1 to maxPriority, cheapest first; returns how many.
  static int TryToReclaimAi(int count, unsigned int maxPriority);
  // Full removal of the agent from whichever list holds it (its pending request dropped).
  static int AiRemove(AiNpc* agent);
  // Full removal of every agent of the population kind; returns how many.
  static int AiRemove(unsigned char kind);
  // The agent goes once it has been off screen for more than 2 seconds.
  static void AiRemoveRequest(AiNpc* agent);
  // The first active agent with the id, else the first frozen one, else null.
  static AiNpc* FindAi(int id);
  // The agent of pool index i (null outside 0..29 or without a manager).
  static AiNpc* GetAgent(int i);

  // ---- Queries ------------------------------------------------------------------------------
  static int IsPositionClear(const V_t* pos, float radius, int ignorePlayers, unsigned int ignoreFlags);
  static int IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned int bits);
  static int IsLaneClear(const V_t* pos, float radius, int lane);
  // Where a car is made in a lane: the lane clear, and no agent on foot within
  // kCarBodyClearRadius of the point (its round added), whatever its lane: the car's body would
  // stand over it (a walker on a crossing counts its sidewalk's side as its lane, which no lane
  // of a narrow road has).
  static int IsLaneClearForACar(const V_t* pos, float radius, int lane);
  // Both in one pass over the cells: IsLaneClear, and with forCar IsLaneClearForACar.
  static int LaneClear(const V_t* pos, float radius, int lane, bool forCar);
  // 0 remove, 1 hand back to the crowd, 2 freeze, 3 keep active.
  static char EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char kind, char offScreen,
                             float offScreenTime);
  // The level of detail 0..3, or -1 beyond the level 3 limit.
  static char EvalCellDeltas2LOD(unsigned short dx, unsigned short dz);
  // The absolute cell distances of pos from the level-of-detail centre.
  static void DeltaPos2Cam(const V_t* pos, short* dx, short* dz);
  static unsigned int GetCellsAlongLine(const V_t* from, const V_t* to, AiSpatialReader** out, unsigned int max,
                                        float width);
  // The readers of the cells from -n to +n around the cell (x outer, z inner), at most max.
  static u32 CollectCells(int cx, int cz, int n, AiSpatialReader** out, u32 max);
  // The cell of a coordinate, and the grid key of a cell.
  static s16 Cell(float v);
  static u32 CellKey(int cx, int cz) { return ((u32)cx << 16) + ((u32)cz & 0xFFFF); }

  // ---- Creation requests ----------------------------------------------------------------
  // A creator takes a free agent (AiAlloc) and queues a request holding it and what its body
  // is made of; every second frame the oldest-waiting request that can be made is made
  // (at most one). Each request takes a script lock on each callback and function given.
  // Creation flags.
  enum : u16 {
    kCreatePhysicsOn = 0x2,     // always physical
    kCreatePhysicsOff = 0x4,    // non-physical, no free-spot test
    kCreateNoZoneBody = 0x8,    // the person is made without its zone body
    kCreateInvisible = 0x10,    // starts with alpha 0
    kCreateFetchSim = 0x20,     // takes the vehicle's simulation
    kCreateAreaMap = 0x80,
    kCreateRoadMap = 0x100,
    kCreateNoMap = 0x200,       // position only; overrides both maps
    kCreateNoCutscene = 0x400,  // excluded from cut-scenes
  };
  // Request types.
  enum : s8 {
    kRequestMarker = 1,
    kRequestPosition = 2,
    kRequestVehicleMarker = 3,
    kRequestVehicleMatrix = 4,
    kRequestIntoVehicle = 5,
  };
  static constexpr float kSpotClearRadius = 0.6f;
  static constexpr float kVehicleClearRadius = 10.0f;
  // About a car's middle: its body (1.8 wide and 4.2 long) and a step beyond it.
  static constexpr float kCarBodyClearRadius = 2.6f;
  static constexpr float kCreateLift = 0.025f;
  static constexpr int kNoLane = 15;

  // What the body is made from, common to every request.
  struct CreateArgs {
    const AiClassDesc* cls;
    u32 person, character, animTable, fumesEmitter, fumesCannon;
    int texIndex;
    VM::VMObject *createCb, *deathCb, *deleteCb, *voLookup;
    unsigned int priority;
    int kind, flags, visionMode;
  };
  // On foot at a marker (type 1) / at a position (type 2).
  static void AiCreateRequestNormal(AiNpc* agent, const CreateArgs& args, int marker);
  static void AiCreateRequestNormal(AiNpc* agent, const CreateArgs& args, const V_t* position, float angle);
  // In a new vehicle of the pool at the matrix (type 4); a lane other than 15 given with
  // laneGiven makes the free-spot test one of the lane.
  static void AiCreateRequestInVehicle(AiNpc* agent, const CreateArgs& args, const Mtx_t* matrix, int vehicleDesc,
                                       int seat, VM::VMObject* leaveCallback, int laneGiven, int lane);
  // Into a vehicle that exists (type 5).
  static void AiCreateRequestAdd2Vehicle(AiNpc* agent, const CreateArgs& args, Vehicle* vehicle, int seat,
                                         VM::VMObject* leaveCallback);
  // The request order: priority 0 first, the others after them.
  static int AiCreateRequestSort(const void* a, const void* b);
  // Makes at most one agent from the pending requests, walking them from the last.
  static void AiCreateRequestProcess();
  // Drops request i (its marker entry let go); with returnAgent its agent returns to the
  // pool. The last request takes its slot.
  static void AiCreateRequestRemove(unsigned int i, int returnAgent);
  // The agents of the requests made for that mission are no longer tied to it.
  static void AiCreateRequestPurgeMission(Mission* mission);
  // A mission going away: no agent keeps pointing at it.
  static void ForgetMission(Mission* mission);

  // Avoidance, once a frame before the agents think: every moving active agent gets an
  // avoidance direction around the readers in its way (variables' flag 0x20), or holds still
  // (0x80).
  static void CalculateFlockAdjustVel();

  // A cut-scene plays (set by the game flow, which sits above the AI; null: none plays).
  static int (*spCutScenePlaying)();

  // A queued request.
  struct Request {
    AiNpc* agent;
    VM::VMObject* createCb;
    VM::VMObject* deathCb;
    VM::VMObject* leaveCb;
    VM::VMObject* deleteCb;
    VM::VMObject* voLookup;
    RomInstanceStr* markerStream;  // the marker's entry while it loads
    const AiClassDesc* cls;
    s32 person, character, animTable, fumesEmitter, fumesCannon;
    s8 texIndex;
    u8 kind;
    u8 priority;
    u16 flags;
    s8 visionMode;
    s8 type;
    // Placement: the marker (types 1, 3); position and angle (2); matrix, vehicle
    // descriptor, seat, vehicle kind, lane and lane check (4); vehicle and seat (5).
    s32 marker;
    V_t position;
    f32 angle;
    Mtx_t matrix;
    s32 vehicleDesc;
    u8 seat;
    u8 vehicleKind;
    s8 lane;
    u8 laneCheck;
    Vehicle* vehicle;
    s32 vehicleSeat;
  };
  static constexpr int kMaxRequests = 30;
  static Request saRequests[kMaxRequests];
  static int snRequests;

  static AiSpatialMgr* spAiSpatialMgr;
  static HashFixed* mpHashGrid;
  static VM::VMObject* spClassTable;

  // ---- State --------------------------------------------------------------------------------
  u8 mFreeCount = 0;
  u8 mActiveCount = 0;
  u8 mReaderCount = 0;
  u8 mFrozenCount = 0;
  u8 mFadingCount = 0;
  u8 mRequestCount = 0;
  u8 mRemovalCount = 0;
  u32 mFrame = 0;
  f32 mFrameTime = 0.0f;
  AiSpatialReader* mapReaders[kMaxReaders] = {};
  AiNpc* mpAgentBlock = nullptr;
  AiNpc* mapFree[kMaxAgents] = {};
  AiNpc* mapActive[kMaxAgents] = {};
  AiNpc* mapFrozen[kMaxAgents] = {};
  AiNpc* mapFading[kMaxAgents] = {};
  AiNpc* mapRemoval[kMaxAgents] = {};
  V_t mCamEye = {0, 0, 0};
  V_t mPrevCamEye = {0, 0, 0};
  V_t mLodCentre = {0, 0, 0};
  f32 mForwardSpeed = 0.0f;
  f32 mSideSpeed = 0.0f;
  s8 maThresholds[kNumThresholds] = {};

  s8 Limit(Threshold t) const { return maThresholds[t]; }

 private:
  AiSpatialMgr() = default;
  void UpdateInt();
  void FlushInt();
  void CameraLookAhead(float dt);
  void FullRemove(AiNpc* agent);
  // Moves the reader to the cell of its position when it changed (or it is out of the grid).
  static void UpdateCell(AiSpatialReader* reader);
  static void GridInsert(AiSpatialReader* reader, s16 cx, s16 cz);
  static void GridRemove(AiSpatialReader* reader);
  void CellDeltas(const AiSpatialReader* reader, u16* dx, u16* dz) const;
  static bool IsPlayer(const AiSpatialReader* reader);
  // The request queued: locks taken, sorted; a full queue refuses it and the agent returns.
  static void Queue(const Request& r);
  // The steps of making request i's agent; each returns whether the agent was made (the
  // request is then gone), and drops or keeps a request it cannot make.
  bool MakeOnFoot(int i);
  bool MakeInVehicle(int i);
  bool MakeIntoVehicle(int i);
  // The agent takes the vehicle (owned or not) and a person on the seat; false without one.
  bool SeatAgent(int i, Vehicle* vehicle, int seat, int owned);
  // Request i dropped (false) / its agent put in play, shown to scripts, the request gone
  // (true).
  bool Drop(int i);
  bool Made(int i, char reach);
  // The marker's matrix once its entry is ready (the entry then let go); false while it loads.
  static bool MarkerReady(Request& r, Mtx_t* out);
  // The agent takes its body, class and settings from the request.
  static void TakeRequest(AiNpc* agent, const Request& r, PersonSim* person);
  // Into the grid and the active (r 3) or frozen (r 2) list.
  void PutInPlay(AiNpc* agent, char r);
};
