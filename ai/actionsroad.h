// The road actions of the agents' plans: the pedestrians walking the sidewalks of the road
// map section by section (ActionWalkRoad), crossing an intersection from waiting point to
// waiting point as its light allows (ActionWalkIntersection), and walking the sidewalks away
// from something for a while, choosing a way at each intersection (MovWalkSectionFrom); a plan
// alternates the first two, and the agent's road variables (section, intersection, segment,
// direction, sidewalk side and fraction) carry the position from one action to the next.
// Driving to a target over a road route is MovDriveTo; traffic driving (ActionDriveSection)
// follows the road map without end. Getting into, out of and stopping vehicles is in
// ai/actionsvehicle.h.
#pragma once
#include "ai/actionbase.h"
#include "ai/aiworlddb.h"
#include "ai/mrrpath.h"
#include "core/types.h"

class AiNpc;
class CarSim;
class Vehicle;
struct AnimTrack;
struct HashTab;
struct MapRoadIntersection;
struct Queue;

// Along the sidewalk, segment by segment and on into the next section; done on reaching an
// intersection. A walker that makes no progress waits (1.5 s and up to 1.0 more the first time,
// 1.2 s after) and after its second wait turns round; one held up again at once after turning
// round waits only the shorter time before it turns again. One held up face to face by a road
// walker coming the other way along its sidewalk gives way: it turns round at once.
class ActionWalkRoad : public ActionBase {
 public:
  enum : u8 { kStateNextSegment = 0, kStateWalk = 1, kStateStuck = 2 };
  static constexpr f32 kStuckPeriod = 1.2f;
  static constexpr f32 kStuckDistance = 1.0f;
  static constexpr f32 kFirstWait = 1.5f;
  static constexpr f32 kFirstWaitJitter = 1.0f;
  static constexpr f32 kLaterWait = 1.2f;
  static constexpr f32 kResumeTimer = 0.6f;

  ActionWalkRoad(AiNpcVariables* vars, float speed);
  void SwitchTo(const AiPlanSharedData* shared) override;
  // A new place across the sidewalk for the next walk.
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;
  void Render() override {}

  void StateNextSegment();
  void StateWalk();
  void StateStuck();
  typedef void (ActionWalkRoad::*StateFn)();
  static const StateFn saFuncTable[3];

  u8 mState = kStateNextSegment;
  u8 mResult = kActionRunning;
  u8 mStuckCount = 0;
  ActionUtilsMoveToVars mMoveVars;
  V_t mForward = {0, 0, 0};
  V_t mSnapshot = {0, 0, 0};
  f32 mStuckTimer = 0.0f;

 private:
  void Aim();
};

// Across an intersection: to the waiting point of the corner it arrives at, then crossings
// while their light is open, then off along an exit section; done once on its sidewalk (or
// held up by someone standing on its target there). A
// walker held up on its way to a waiting point (its place by the point, jittered, may lie
// behind a post or a waiting walker) takes the point as reached and chooses again.
class ActionWalkIntersection : public ActionBase {
 public:
  enum : u8 { kStateEnter = 0, kStateWalk = 1, kStateLeave = 2 };
  static constexpr u8 kArriving = 255;  // the waiting code before the first waiting point
  // Less than this moved in kHeldPeriod seconds on the way to a waiting point is held up.
  static constexpr f32 kHeldPeriod = 2.0f;
  static constexpr f32 kHeldDistance = 0.5f;

  ActionWalkIntersection(AiNpcVariables* vars, float speed);
  void SwitchTo(const AiPlanSharedData* shared) override;
  // The walk over, the person stops until the plan's next action steers it.
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;
  void Render() override {}

  void StateEnter();
  void StateWalk();
  void StateLeave();
  typedef void (ActionWalkIntersection::*StateFn)();
  static const StateFn saFuncTable[3];

  u8 mState = kStateEnter;
  u8 mResult = kActionRunning;
  u8 mWaypoint = 0;
  u8 mWaypointCount = 0;
  u8 mWaitCode = kArriving;
  f32 mJitterRadius = 0.0f;
  ActionUtilsMoveToVars mMoveVars;
  V_t mJitterDir = {0, 0, 0};
  V_t mForward = {0, 0, 0};
  V_t mNextWait = {0, 0, 0};
  V_t mSnapshot = {0, 0, 0};
  f32 mHeldTimer = 0.0f;
  // On its way from one waiting point (the last) to the next (not to the first it enters by).
  V_t mLastWait = {0, 0, 0};
  bool mBetweenWaits = false;

 private:
  // A new place by the waiting points: the jitter's direction and radius drawn.
  void Jitter();
  // A new target: the timer and the snapshot restart with it.
  void Target(const V_t& target);
  // Every kHeldPeriod: whether it moved less than kHeldDistance since the last time.
  bool HeldUp();
};

// Away from an entity along the sidewalks for `duration` seconds (0: for good), taking a
// random way on at each intersection; done when the time is up.
class MovWalkSectionFrom : public ActionBase {
 public:
  enum : u8 { kStateNextSegment = 0, kStateWalk = 1 };
  enum : u32 { kOnIntersection = 0, kOnSection = 1, kOffRoad = 2 };

  // A null entity makes the action fail at once.
  MovWalkSectionFrom(AiNpcVariables* vars, AiWorldDbEntry* entity, float speed, float duration);
  void SwitchTo(const AiPlanSharedData* shared) override;
  // The walk over, the person stops: its steering would otherwise walk it on for good, off the
  // road map, under whatever the plan does next.
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;
  void Render() override {}

  void StateNextSegment();
  void StateWalk();
  typedef void (MovWalkSectionFrom::*StateFn)();
  static const StateFn saFuncTable[2];
  // Leaves the intersection by a random exit other than the agent's section that has an open
  // sidewalk; without one the agent turns round on its section.
  void UtilFindIsectExit(u32 intersection);

  u8 mState = kStateNextSegment;
  u8 mResult = kActionRunning;
  f32 mTimeLeft;
  u32 mKind = kOffRoad;
  ActionUtilsMoveToVars mMoveVars;
  V_t mForward = {0, 0, 0};
  V_t mEntityPos = {0, 0, 0};
};

// A node of the candidate tree a driving agent grows from its car along its road route.
struct DriveNode {
  V_t mPos;
  f32 mDistance;  // driven from the root
  f32 mCost;      // the turns taken from the root, radians
  DriveNode* mpParent;
  DriveNode* mapChild[2];  // 0: on along the road; 1: around something in the way
};

// Drives the agent's car to a world-database entry (followed while it moves) or a point over
// a road route: the route (a few sections) becomes a short chain of drive points with a speed
// each, rebuilt from the car every 0.5 s; the car brakes ahead of slow points, backs or pulls
// out when stuck, and stops at the target. Speeds in units a second. Each action keeps its
// own pool of tree nodes, so any number of agents may drive at once.
class MovDriveTo : public ActionBase {
 public:
  enum : u16 {
    kFlagRequested = 0x1,     // a route request is running
    kFlagReachesGoal = 0x2,   // the route reaches the goal's section
    kFlagArrived = 0x4,
    kFlagPlayersBlock = 0x8,  // players count as obstacles
    kFlagNearTargetBlocks = 0x10,  // readers near the target entry count as obstacles
    kFlagBraking = 0x20,      // braking toward the current point
    kFlagManoeuvre = 0x40,    // backing or pulling out after getting stuck
    kFlagApproachDefaulted = 0x80,
  };
  enum : s8 { kManoeuvreNone = 0, kManoeuvreBack = 1, kManoeuvreForward = 2 };
  static constexpr int kRouteEntries = 5;
  static constexpr int kMaxLeaves = 5;
  static constexpr int kMaxPoints = 5;
  static constexpr int kNodes = 32;
  static constexpr f32 kRoadSearch = 10000.0f;   // how far a section may be from the car or goal
  static constexpr f32 kTargetStraySq = 25.0f;   // a moving target this far from the goal re-routes
  static constexpr f32 kRebuildPeriod = 0.5f;
  static constexpr f32 kStuckPeriod = 2.0f;
  static constexpr f32 kStuckMovedSq = 0.5f;
  static constexpr f32 kStuckSpeed = 0.5f;
  static constexpr f32 kReached = 1.0f;
  static constexpr f32 kBrakeLead = 2.0f;
  static constexpr f32 kManoeuvreThrottle = 0.3f;
  static constexpr f32 kManoeuvreSpeed = 5.0f;
  static constexpr f32 kManoeuvreTurned = 0.7f;  // forward . remembered forward ending it
  static constexpr f32 kManoeuvreLead = 0.3f;      // how far ahead of its leading end a manoeuvre looks
  static constexpr f32 kManoeuvreStopTime = 0.5f;  // over the way the car rolls on in this while,
  static constexpr f32 kManoeuvreStep = 0.05f;     // in steps of this
  static constexpr f32 kDefaultApproach = 3.0f;
  static constexpr f32 kTreeReach = 100.0f;
  static constexpr int kTreeDepth = 4;
  static constexpr f32 kEdgeInset = 2.0f;
  static constexpr f32 kEdgeOpening = 0.01f;
  static constexpr int kMaxReaders = 32;
  static constexpr f32 kTargetClearance = 5.0f;

  MovDriveTo(AiNpcVariables* vars, AiNpc* agent, AiWorldDbEntry* target, float normalSpeed, float approachSpeed,
             short flags);
  MovDriveTo(AiNpcVariables* vars, AiNpc* agent, const V_t* target, float normalSpeed, float approachSpeed,
             short flags);
  ~MovDriveTo() override;
  // Takes a route request (none free: one is taken when a route is asked for).
  void SwitchTo(const AiPlanSharedData* shared) override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;
  void Render() override {}

  // Asks for a route from the point to the goal (a moving target's current place), by the
  // sections nearest to both; result 2 when either has none.
  void RequestRoadPath(const V_t* from);
  // A node of the candidate tree and, below it, the way on along the route from it (or around
  // something in its way); null when five leaves are recorded, the pool is empty or the route
  // entry's road map is gone (result 2).
  DriveNode* AddNode(const V_t* pos, const V_t* dir, float distance, float cost, int depth, char routePos,
                     unsigned char segment, int offRoad, int terminal);
  // Gives the node and everything below it back to the pool.
  void FreeNode(DriveNode* node);
  // The drive points from the leaf up to (not including) the root: the leaf is point 0, the
  // point nearest the car the last; the point index.
  int BuildDrivePath(DriveNode* node);

  MRRPath* mpRequest = nullptr;
  MRRPath::AStarPath maRoute[kRouteEntries] = {};
  s8 mRouteIndex = -1;  // the route entry the car is on
  s8 mRoutePos = -1;    // the entry the tree starts from
  u8 mSegment = 0;      // the next point of that entry's section the car drives toward
  u8 mStartSegment = 0;
  u8 mGoalSegment = 0;
  u8 mResult = kActionRunning;
  s8 mManoeuvre = kManoeuvreNone;
  s8 mManoeuvreCode = 0;  // the steering side of the last manoeuvres (0 to 4)
  u16 mFlags;
  u8 mLeafCount = 0;
  u32 mStartSection = kNoSection;
  u32 mGoalSection = kNoSection;
  f32 mRebuildTimer = 0.0f;
  f32 mStuckTimer = kStuckPeriod;
  V_t mBrakePoint = {0, 0, 0};
  AiNpc* mpAgent;
  DriveNode* mpRoot = nullptr;
  DriveNode* mapLeaves[kMaxLeaves] = {};
  DrivePoint maPoints[kMaxPoints] = {};
  s32 mPointIndex = -1;  // the next point to reach; points are reached from the highest down
  AiWorldDbEntry* mpTarget;
  V_t mGoal = {0, 0, 0};
  V_t mLastPos = {0, 0, 0};
  V_t mRememberedForward = {0, 0, 0};
  f32 mManoeuvreHeading = 0.0f;  // the car's heading in the manoeuvre's last frame (radians)
  f32 mNormalSpeed;
  f32 mApproachSpeed;
  MemPool* mpNodePool;

 private:
  static constexpr u32 kNoSection = 0xFFFFFFFFu;
  void Drive(CarSim* car);
  void Manoeuvre(CarSim* car);
  // The end the car leads with in its manoeuvre (its tail backing) reaches off the carriageways.
  bool LeadsOverAKerb(const CarSim* car) const;
  int TakeRoute();
  void Rebuild(CarSim* car);
  void CheckStuck(CarSim* car);
  bool TargetMoves() const;
  struct Ahead;
  bool LookAhead(const V_t& pos, const V_t& dir, int routePos, int segment, int offRoad, Ahead* out);
  DriveNode* Detour(DriveNode* node, const V_t& dir, const V_t& ahead, int depth, int routePos, int segment,
                    int offRoad);
  bool WayOnRoad(const V_t& from, const V_t& to, int routePos, int offRoad) const;
  void Record(DriveNode* child);
};

// A traffic car's driving along the road map, without end: a short queue of the sections and
// intersections ahead, a dummy point running ahead along the lanes and over the intersections'
// car tracks, and the car moved after it by orientation and velocity. It keeps each segment's
// speed limit, stops behind cars ahead in its lane and at closed lights, and after an accident
// lets the car's simulation take over until the car has settled and turned back onto its lane.
// Every driving action is registered with MapCellMgr under the element its car is on. Result 2
// when the road is lost; never done.
class ActionDriveSection : public ActionBase {
 public:
  // One element of the road ahead.
  struct RoadEntry {
    ActionDriveSection* owner;
    u32 id;          // section id, or intersection id with bit 31
    s8 lane;         // section: the lane driven; intersection: the car track's number
    s8 prevLane;     // section: the lane come from; intersection: the track's number
    s8 direction;    // section: 0 along the points, 1 against; intersection: its lane code
    u8 isSection;    // 1 section, 0 intersection
    f32 progress;    // driven along it so far (the first entry only)
    f32 window;      // how far the stopping window reaches into it
    f32 length;      // lane length, or the track's duration
  };
  enum : u8 { kStateNormal = 0, kStateRecoveryEnter = 1, kStateRecovery = 2, kStateRecoveryExit = 3 };
  enum : s8 { kDummySegMove = 0, kDummySegWait = 1, kDummyIsecNext = 2, kDummyIsecWait = 3, kDummyIsecMove = 4 };
  enum : u8 { kFlagInIntersection = 0x1, kFlagHardBraking = 0x2 };
  static constexpr int kQueueSize = 5;
  static constexpr f32 kNothingAdded = 100000000.0f;
  static constexpr f32 kIntersectionSpeed = 10.0f;
  static constexpr f32 kSteerLead = 2.0f;
  static constexpr int kSteerTrackKeys = 16;  // a longer track: the car heads for the dummy point
  static const f32 tblSpeedLimits[6];

  explicit ActionDriveSection(AiNpcVariables* vars);
  ~ActionDriveSection() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  // 0 still in the given intersection or on the given section's segment; 1 inside another
  // intersection; 2 on a section open to traffic (section and segment written); 3 off the road.
  int FindRoadId(const V_t* pos, unsigned* intersection, unsigned* section, unsigned char* segment);
  void RoadQueueFrist();
  f32 RoadQueueAdd();
  void CheckRoad();
  void CheckBraking();
  void ObtainDesiredSpeed();
  void CarUpdate();
  void CarDrive();
  static void HashTraversal(HashTab* table, unsigned key, void* action, void* entry);

  void DummyStateSegMove();
  void DummyStateSegWait() {}
  void DummyStateIsecNext();
  void DummyStateIsecWait();
  void DummyStateIsecMove();
  void StateNormal();
  void StateRecoveryEnter();
  void StateRecovery();
  void StateRecoveryExit();
  typedef void (ActionDriveSection::*StateFn)();
  static const StateFn saDummyFuncTable[5];
  static const StateFn saFuncTable[4];

  RoadEntry* Entry(int i) const;
  // The speed limit of a section's segment (codes past the table take its last value).
  static f32 SpeedLimit(u32 section, u32 segment);

  CarSim* mpCarSim = nullptr;
  Vehicle* mpVehicle;
  V_t mDummyPos = {0, 0, 0};
  V_t mDummyTarget = {0, 0, 0};
  u8 mDummySegment = 0;
  s8 mDummyState = kDummySegMove;
  s8 mDummyIndex = 0;
  f32 mDesiredSpeed = 0.0f;
  f32 mTargetSpeed = 0.0f;
  f32 mCurrentSpeed = 0.0f;
  Queue* mpRoadQueue;
  u8 mState = kStateNormal;
  u8 mResult = kActionRunning;
  u8 mCrashed = 0;
  u8 mLeftRoad = 0;
  u8 mFlags = 0;
  u8 mSimCount = 0;
  u16 mTrackKey = 0;
  f32 mTrackTime = 0.0f;
  f32 mMoved = 0.0f;
  f32 mStoppingWindow = 0.0f;
  f32 mBrakeTimer = 0.0f;
  f32 mRecoveryTimer = 0.0f;
  AnimTrack* mpTrack = nullptr;
  MapRoadIntersection* mpIntersection = nullptr;
  V_t mRoadUp = {0, 1, 0};
  V_t mRoadForward = {0, 0, 1};
  V_t mLanePoint = {0, 0, 0};
  s32 mAccident = 0;

 private:
  void Fail() { mResult = kActionFailedBar; }
  // The simulation given back to the vehicle; the crashed flag of the variables cleared.
  void GiveSimBack();
  void EmptyQueue();
  // FindRoadId at the car's place from the agent's road position; the agent's section and
  // segment follow what it finds.
  int LocateCar();
  // The dummy point's target: the entry's lane point ahead of the dummy segment.
  bool AimDummy(const RoadEntry* e);
  // The point the car heads for from where it stands: kSteerLead along its lane and the
  // crossroads' tracks (through the lane points and track keys between it and the dummy
  // point), or the dummy point when that is nearer.
  V_t SteerPoint(const V_t& at) const;
};

static_assert(sizeof(ActionWalkRoad) <= ActionMemPool::kSlotSize, "an action must fit a slot of the action pool");
static_assert(sizeof(ActionWalkIntersection) <= ActionMemPool::kSlotSize, "an action must fit a slot of the action pool");
static_assert(sizeof(MovWalkSectionFrom) <= ActionMemPool::kSlotSize, "an action must fit a slot of the action pool");
static_assert(sizeof(MovDriveTo) <= ActionMemPool::kSlotSize, "an action must fit a slot of the action pool");
static_assert(sizeof(ActionDriveSection) <= ActionMemPool::kSlotSize, "an action must fit a slot of the action pool");
