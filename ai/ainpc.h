// One computer-driven agent: it drives a person (its body), perceives through its world
// database, decides through its goal manager and shares its state with its actions
// through its variables. So far: its state and reset values, its priority and
// re-evaluation, its frame step on foot (ground, fading, death, re-evaluation and
// facing; in a vehicle its ground, the vehicle's simulation and leaving it), its ties to
// the walking map, the road map and its mission, and giving its body back.
#pragma once
#include "ai/aiclassdesc.h"
#include "ai/aigoalmgr.h"
#include "ai/aispatialreader.h"
#include "ai/aiworlddb.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/qorncrc32.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

class Mission;
class Vehicle;
class PersonSim;
class AiCreateComponent;

class AiNpc : public AiSpatialReader {
 public:
  // Agent flags.
  enum : u32 {
    kFlagFading = 0x1,        // the person's alpha moves toward the target alpha
    kFlagDead = 0x2,          // death handled: perception off, callbacks run
    kFlagReevaluate = 0x4,    // choose the goals afresh at the next update
    kFlagPhysicsOn = 0x8,     // created always physical
    kFlagPhysicsOff = 0x10,   // created non-physical: no map-area tracking
    kFlagForceRayCast = 0x20, // the person finds its own ground
    kFlagInVehicle = 0x40,
    kFlagFetchSim = 0x80,     // the vehicle's simulation handle is still to be fetched
    kFlagOwnsVehicle = 0x100, // the vehicle goes back to the pool when the agent leaves it
    kFlagMoodLocked = 0x400,
    kFlagCutscene = 0x800,
    kFlagNoCutscene = 0x1000,  // excluded from cut-scenes
  };
  // Priorities.
  enum : u8 { kPrioNone = 0, kPrioLow = 1, kPrioNormal = 2, kPrioCritical = 3, kPrioManual = 4 };
  // Population kinds.
  enum : u8 { kPopNone = 0, kPopPedestrian = 1, kPopFare = 2, kPopCar = 3, kPopOwned = 4 };
  // Vehicle states.
  enum : u8 { kVehicleNormal = 1, kVehicleLeaving = 2, kVehicleLeft = 3 };
  static constexpr u32 kSectorCheckMs = 167;
  // The ground under a person on its feet is probed every kRayCastMs of clock, and as well once
  // the person is kGroundStep from where it was last probed, or on its feet again (made, out of
  // the air or a vehicle); every frame while the probe finds no ground to take. Between probes
  // its height follows the plane's slope from the point probed.
  static constexpr u32 kRayCastMs = 4000;
  static constexpr f32 kGroundStep = 0.25f;
  // The first probes under the bodies of agents made together are spread over this many frames
  // by their pool index.
  static constexpr u8 kFirstProbeFrames = 4;
  // The most the ground under a person on its feet drops from one frame to the next as it walks.
  static constexpr f32 kGroundDrop = 0.5f;
  static constexpr u32 kPhysicsCheckMs = 500;
  static constexpr u32 kReevaluateMs = 5000;
  static constexpr u32 kClockSpreadMs = 33;  // the clock starts at pool index x this
  static constexpr f32 kGroundLift = 0.03f;  // the height handed to the person above its plane

  static constexpr u32 kTypeCrc = CrcExact("ai");                      // 0x095191E5
  static constexpr u32 kWorldDbEntryKey = CrcExact("worlddbentry");  // 0x23A7E974

  explicit AiNpc(char index = 0);

  // The script table gets an empty table under "worlddbentry" for the entries scripts hold.
  void InitNomvexFields(VM::VMObject* table) override;
  int IsNomvexType(int typeCrc) override;
  // Shows the agent to scripts; a given death or delete callback replaces the stored one,
  // and a given create callback is called once, later, with the agent's table.
  void CreateNomvex(VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb);

  // What the grid sees of the agent: its body's position, velocity and ball radius (none
  // and 0 without a body).
  const V_t* GetPosition() const override;
  const V_t* GetVelocity() const override;
  f32 GetRadius() const override;

  // Binds the person as the agent's body: locks it, names it with the agent's id, puts
  // the agent's constraint on its moves, lets the agent supply its ground, and shows it
  // (alpha 1.0) or hides it to fade in (0.0, startInvisible).
  void PersonUse(PersonSim* person, int startInvisible);
  // The person turns invisible and fades in at its class's rate (one made or put in the view
  // appears so; it stayed invisible, its blob shadow alone on the ground).
  void FadeIn();
  // The share of the move to dest that stays in the agent's walkable sector (1.0: all of
  // it, also when dest is in a sector joined to it). An agent without a sector (walking
  // without an area map) may make every move.
  static float PersonSimConstraintCB(PersonSim* person, const V_t* dest);
  // The frame step (always 0); level 0 for active agents, 10000 for fading ones.
  int Update(int level, float dt);
  // Ties the agent to the mission that made it: its script table goes into the mission's
  // table of agents under the agent's id. RemMission takes it out and forgets the mission.
  void AddMission(Mission* mission);
  void RemMission();
  // The agent's place on the maps. Area map: the sector at the position and its ground
  // (none: sector -1, level ground through home). Position: no sector, level ground through
  // home. Road map: the nearest section within 5 units (direction 0 when the agent faces
  // along its segment, else 1; fraction and lane 0) and its ground, or none (with level
  // ground through home unless the agent stands in a sector); or the given section,
  // segment, fraction, direction and lane.
  void ConnectToAreaMap(const V_t* pos);
  void ConnectToPosition(const V_t* pos);
  void ConnectToRoadMap(const V_t* pos);
  void ConnectToRoadMap(unsigned int section, unsigned int segment, float fraction, int direction, int lane);
  void Render() {}
  // Gives the body back to the person manager and returns the agent to its reset state.
  void Remove();
  // The walking-map sector at the position: the ground plane of a new sector, and the
  // walls around the agent recomputed in any case.
  void CheckMapSector(const V_t* pos);
  // 1 low: re-evaluates every 2000 ms, 2 normal: 1000, 3 and 4: 500; others keep it.
  void SetPrio(unsigned char prio);
  // Not when physics is fixed either way or the person sits in a vehicle.
  bool CanBePhysical() const;
  // True (and the clock recorded) at most every 500 ms of clock.
  bool ReadyToCheckPhysical();
  // The component that made the agent / telling it the agent is gone, and forgetting it.
  void UseAiCreateComponent(AiCreateComponent* creator) { mpCreator = creator; }
  void ReleaseAiCreateComponent();
  // Takes the vehicle (locked): fetchSim asks for its simulation handle, owned gives it
  // back to the vehicles when the agent leaves it; the goals are chosen afresh.
  void VehicleUse(Vehicle* vehicle, int fetchSim, int owned);
  // Asks the person out of its vehicle by that seat; retried each frame until it leaves.
  void VehicleLeave(char seat);
  // Takes the class: the person's turn animations, the goal functions, and the
  // perception sphere at home with the class's range and masks.
  void CreateClass(const AiClassDesc* cls);
  // Holds the person still and takes the agent out of the trigger system (in cut-scene
  // mode the person itself is not frozen, so the cut-scene can move it) / lets it go.
  void Freeze();
  void UnFreeze();
  // Cut-scene mode: optionally beamed, never culled; on exit the sector is found again,
  // home becomes where the person stands, and the goals are chosen afresh.
  void EnterCutsceneMode(const V_t* pos, float angle, int beam);
  void ExitCutsceneMode(const V_t* pos, float angle, int beam);
  // The script class "ai": made and locked on first use, every method also the global
  // "ai_" + its name; let go with the AI manager.
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  // The class's methods (argument 0 is the agent's own table; a table that is no agent
  // changes nothing and gets no result).
  static void DAiRemoveRequest(int nargs, int result);
  static void DAiRemoveInstant(int nargs, int result);
  static void DAiRemoveMission(int nargs, int result);
  static void DForceUpdate(int nargs, int result);
  static void DChangeClass(int nargs, int result);
  static void DChangeGoal(int nargs, int result);
  static void DSetDeathCB(int nargs, int result);
  static void DSetDeleteCB(int nargs, int result);
  static void DAddFactions(int nargs, int result);
  static void DRemFactions(int nargs, int result);
  static void DIsDead(int nargs, int result);
  static void DIsStuck(int nargs, int result);
  static void DGetHomeAngle(int nargs, int result);
  static void DSetHomeAngle(int nargs, int result);
  static void DHome2AngleDif(int nargs, int result);
  static void DGetHomePosition(int nargs, int result);
  static void DSetHomePosition(int nargs, int result);
  static void DHome2PosLen(int nargs, int result);
  static void DSetPriority(int nargs, int result);
  static void DSetFroceStopVehicle(int nargs, int result);
  static void DSetForceRaycast(int nargs, int result);
  static void DIsForceRaycast(int nargs, int result);
  static void DSetIgnoreAvoidance(int nargs, int result);
  static void DCheckAreaForEnemies(int nargs, int result);
  static void DPersonTable(int nargs, int result);
  static void DIsAlert(int nargs, int result);
  static void DBeam(int nargs, int result);
  static void DPositionTable(int nargs, int result);
  static void DPersonAngle(int nargs, int result);
  static void DInZone(int nargs, int result);
  static void DInCar(int nargs, int result);
  static void DLeaveCar(int nargs, int result);
  static void DEveryoneLeaveCar(int nargs, int result);
  static void DGetVehicle(int nargs, int result);
  static void DSetMood(int nargs, int result);
  static void DForceMood(int nargs, int result);
  static void DAttach(int nargs, int result);
  static void DDetach(int nargs, int result);
  static void DPlayVO(int nargs, int result);
  static void DQueueVO(int nargs, int result);
  static void DFlushVO(int nargs, int result);

  AiNpcVariables mVars;
  AiWorldDb mWorldDb;
  u8 mPrio = kPrioNone;
  u8 mPopKind = kPopNone;
  u8 mVehicleState = kVehicleNormal;
  s8 mLeftSeat = 0;
  s8 mSeatToLeave = 0;
  u32 mFlags = 0;
  Mission* mpMission = nullptr;
  AiCreateComponent* mpCreator = nullptr;
  AiGoalMgr mGoalMgr;
  f32 mTargetAlpha = 1.0f;
  f32 mOffScreenTime = 0.0f;
  u32 mClock = 0;  // ms, advanced by the spatial manager
  u32 mReevaluateInterval = kReevaluateMs;
  u32 mLastRayCast = 0;
  // What the last probe of the ground gave: where the person stood, the height it took there,
  // and whether it found ground (false until the first probe, and in the air or a vehicle).
  V_t mProbedAt = {0.0f, 0.0f, 0.0f};
  f32 mProbedHeight = 0.0f;
  bool mProbed = false;
  u8 mProbeWait = 0;  // frames a new body waits for its first probe
  u32 mLastReevaluate = 0;
  u32 mLastSectorCheck = 0;
  u32 mLastPhysicsCheck = 0;
  int mInUse = 0;  // taken from the pool

  // The agent whose goal manager is being updated (null otherwise).
  static AiNpc* spAiNpc;
  // Records a mission agent's death with its mission; the mission's table of agents (null
  // when it has none); clears the agent of an id from that table (set by the missions,
  // which sit above the AI).
  static void (*spDeadAiSave)(Mission* mission, u32 identity);
  static VM::VMObject* (*spMissionAgents)(Mission* mission);
  static void (*spClrAiTable)(Mission* mission, u32 identity);
  // Tells the component that made the agent that it is gone (dead or not); set by the
  // AI components, which sit above the AI.
  static void (*spReleaseCreator)(AiCreateComponent* creator, int dead);

 private:
  void ResetState();
  void Ground();
  bool GroundProbeDue(const V_t& at) const;
  f32 ProbedHeightAt(const V_t& at) const;
  void Die();
  void VehicleGround();
  void LeftVehicle();
  void LetVehicleGo();
  void DriverGround();
  void ReleaseWorldDbEntries();
  void LevelGroundAtHome();
};
