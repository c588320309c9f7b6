// The pool of agents and their creation requests (so far the operations that the game
// flow, missions and persons call). Until the spatial grid is built a request is only
// kept: no agent gets its body from it, and nothing is reclaimed.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "script/vm.h"

class AiNpc;
class Mission;

class AiSpatialMgr {
 public:
  static constexpr int kMaxAgents = 30;

  // A free agent with that identity, or null when all 30 are taken.
  static AiNpc* AiAlloc(int identity, unsigned int priority);
  // Queues the making of the agent's body at a marker; 1 when queued.
  static int AiCreateRequestNormal(AiNpc* agent, u32 classDesc, u32 person, u32 character, u32 animTable,
                                   u32 fumesEmitter, u32 fumesCannon, int texIndex, VM::VMObject* createCb,
                                   VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voLookup,
                                   unsigned int priority, int kind, int flags, int visionMode, int marker);
  // The agents of the requests made for that mission are no longer tied to it.
  static void AiCreateRequestPurgeMission(Mission* mission);
  // A mission going away: no agent keeps pointing at it.
  static void ForgetMission(Mission* mission);
  // The level-of-detail centre jumps to the camera (a mission starts).
  static void InitCamera();

  // The manager's life with the AI's (recorded, AiCallRecord): the pool is fixed, so
  // creation only records and destruction gives every agent back as Flush does.
  static void Create();
  static void Destroy();
  // The agents in use, given back (their persons released); the requests dropped.
  static void Flush();
  // Runs every agent in use.
  static void Update(float dt);
  // Draws nothing yet (recorded).
  static void Render();
  static AiNpc* GetAgent(int i);
  // Whether no enemy of the faction bits stands within radius of pos. Until the agents are
  // placed in the grid the answer is snEnemiesNear's: 0 says clear.
  static int IsPositionClearOfEnemies(const V_t* pos, float radius, u32 factions);
  static int snEnemiesNear;

  // A queued request (what the grid will build it from).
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
  static int snInitCamera;
};
