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
class AiSpatialReader;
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
  // 0 remove, 1 hand back to the crowd, 2 freeze, 3 keep active.
  static char EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char kind, char offScreen,
                             float offScreenTime);
  // The level of detail 0..3, or -1 beyond the level 3 limit.
  static char EvalCellDeltas2LOD(unsigned short dx, unsigned short dz);
  // The absolute cell distances of pos from the level-of-detail centre.
  static void DeltaPos2Cam(const V_t* pos, short* dx, short* dz);
  static unsigned int GetCellsAlongLine(const V_t* from, const V_t* to, AiSpatialReader** out, unsigned int max,
                                        float width);
  // The cell of a coordinate, and the grid key of a cell.
  static s16 Cell(float v);
  static u32 CellKey(int cx, int cz) { return ((u32)cx << 16) + ((u32)cz & 0xFFFF); }

  // ---- Creation requests (kept until the request processing is built) ----------------------
  // Queues the making of the agent's body at a marker; 1 when queued. A refused request
  // gives the agent back to the pool.
  static int AiCreateRequestNormal(AiNpc* agent, u32 classDesc, u32 person, u32 character, u32 animTable,
                                   u32 fumesEmitter, u32 fumesCannon, int texIndex, VM::VMObject* createCb,
                                   VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voLookup,
                                   unsigned int priority, int kind, int flags, int visionMode, int marker);
  // Builds at most one agent from the pending requests (none yet: requests wait).
  static void AiCreateRequestProcess();
  // Drops request i; with giveBack its agent returns to the pool.
  static void AiCreateRequestRemove(int i, int giveBack);
  // The agents of the requests made for that mission are no longer tied to it.
  static void AiCreateRequestPurgeMission(Mission* mission);
  // A mission going away: no agent keeps pointing at it.
  static void ForgetMission(Mission* mission);

  // Avoidance among the readers (built with the avoidance pass; nothing yet).
  static void CalculateFlockAdjustVel();

  // A cut-scene plays (set by the game flow, which sits above the AI; null: none plays).
  static int (*spCutScenePlaying)();

  // A queued request (what the body will be built from).
  struct Request {
    AiNpc* agent;
    u32 classDesc, person, character, animTable;
    int marker;
    unsigned int priority;
    int kind, flags;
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
  static u32 CollectCells(int cx, int cz, int n, AiSpatialReader** out, u32 max);
  static bool IsPlayer(const AiSpatialReader* reader);
};
