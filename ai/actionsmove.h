// The movement actions of the agents' plans. They work in pairs: a position-setting action
// (MovSetPos, MovSetPosBackOff, MovSetPosClosest, MovSetPosInteract, ActionSetPosHome) finds
// a target and writes it into the plan's shared data when it is switched from; the move that
// follows (MovMoveTo, MovMoveToFlexible, MovRunAwayTo, ActionDirectMoveTo) reads it when it is
// switched to. MovMoveTo walks the walking map portal by portal along routes it asks for
// piecewise, jumping where the map says so; a route longer than a piece it asks for whole,
// and walks in pieces.
#pragma once
#include "ai/actionbase.h"
#include "ai/mrapath.h"
#include "ai/mrawholepath.h"
#include "core/qornisect.h"

class GenFace;
class ActionSpinAttack;

class MovMoveTo : public ActionBase {
 public:
  enum : u8 {
    kStatePathWait = 0,
    kStateSetupNextPortal = 1,
    kStateMoveToTarget = 2,
    kStateMoveToPortal = 3,
    kStateJumpToPortal = 4,
  };
  enum : u8 { kRunning = 0, kArrived = 1, kFailed = 2, kStuck = 4 };
  enum : u8 { kFlagFace = 0x1 };
  // The whole route: not asked for (the route fits one piece, or is not known yet), being
  // searched (the move waits), found (its pieces are walked), or out of reach for want of
  // memory (the route comes in pieces from the route request, judged by their progress).
  enum : u8 { kWholeNone = 0, kWholeSearching = 1, kWholeFound = 2, kWholeOff = 3 };
  static constexpr int kPathSteps = 12;
  static constexpr f32 kProgressPeriod = 1.1f;
  static constexpr f32 kFarAway = 999999.0f;
  static constexpr f32 kEntryMovedSq = 4.0f;  // a target entry moving farther asks for a new route
  static constexpr f32 kJumpHeight = 1.5f;
  // A route that comes in pieces without a whole route behind it (no memory for one) is
  // judged by its progress along the way: a move whose way left along its route
  // (RemainingLength) has fallen by less than kProgressShare of its walking speed over the
  // last kProgressWindow seconds, on a route that does not yet reach the target, fails. A
  // new piece that shows a detour lengthens the way left; the window gives the agent time to
  // walk back to where it stood. The least way left is sampled every kProgressWindow /
  // kProgressSamples.
  static constexpr f32 kProgressWindow = 12.0f;
  static constexpr int kProgressSamples = 16;
  static constexpr f32 kProgressShare = 0.125f;

  MovMoveTo(AiNpcVariables* vars, float speed, float portalTolerance = 0.5f, float arrivalDistanceSquared = 4.0f);
  ~MovMoveTo() override;

  // Takes the shared target (and a lock on its entry), asks for a route.
  void SwitchTo(const AiPlanSharedData* shared) override;
  // A zero move, no destination, the route request given back.
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  // Starts over from the agent's sector: the target's sector, then a route request.
  void StartPathfinder();
  void StatePathWait();
  void StateSetupNextPortal();
  void StateMoveToTarget();
  void StateMoveToPortal();
  void StateJumpToPortal();
  typedef void (MovMoveTo::*StateFn)();
  static const StateFn saFuncTable[5];

  MRAPath* mpRequest = nullptr;
  MRAPath::AStarPath maPath[kPathSteps] = {};
  s8 mStep = 0;
  u8 mState = kStatePathWait;
  u8 mResult = kRunning;
  u8 mFlags = 0;
  f32 mBestDist = kFarAway;
  f32 mProgressTimer = 0.0f;
  s8 mTargetCloseBy = 0;
  u32 mTargetSector = kAiMapNone;
  f32 mPortalTolerance;
  f32 mArrivalDistSq;
  ActionUtilsMoveToVars mMoveVars;
  AiWorldDbEntry* mpTargetEntry = nullptr;
  V_t mTarget = {0, 0, 0};
  f32 mRouteBest = kFarAway;  // the least way left along the route to the target so far
  // The least ways left of the last window (the oldest at mNearestNext once full), and the
  // time to the next sample.
  f32 maNearest[kProgressSamples] = {};
  int mNearestCount = 0;
  int mNearestNext = 0;
  f32 mSampleIn = 0.0f;
  MRAWholePath* mpWhole = nullptr;  // made when a route first comes in pieces, kept to the end
  u8 mWhole = kWholeNone;
  u8 mPieceComplete = 0;  // the piece being walked ends in the target's sector

 protected:
  // A new route to the target: no progress counted yet.
  void ResetProgress();
  // The frame's progress towards the target; false when a route in pieces has made too little
  // over the last window.
  bool TrackProgress();
  // The way left along the route: to the steering point, through the middles of the portals
  // of the piece still ahead, then straight on to the target (within the target's sector once
  // the route reaches it; past a piece's end, the least the rest of the way can be).
  f32 RemainingLength() const;
  // The progress check of a walk: stuck after a period without 0.01 of progress.
  void CheckProgress();
  // Asks for the route's next piece from the sector; false (result 2) without a request.
  bool Request(u32 fromSector);
  // Asks for the whole route from the sector and the agent's place and waits for it; false
  // (the whole route out of reach) without memory for it.
  bool AskWhole(u32 fromSector);
  // The whole route's answer, once there is one.
  void WaitWhole();
  // Walks on along the whole route from the sector; asks for it again from there when the
  // sector is off it or a portal of its next piece has closed.
  void TakePiece(u32 fromSector);
  // Drops the whole route (a new route starts over).
  void ForgetWhole();
  void ReleaseEntry();
};

// A MovMoveTo that slows down (to half its speed, at least 0.25) for a target nearer than
// the square root of 30.
class MovMoveToFlexible : public MovMoveTo {
 public:
  static constexpr f32 kNearSq = 30.0f;
  using MovMoveTo::MovMoveTo;
  void SwitchTo(const AiPlanSharedData* shared) override;
};

// A MovMoveTo whose speed grows as the target (its entry) comes near: full speed within
// `near`, the least speed beyond `far`, in between linearly.
class MovRunAwayTo : public MovMoveTo {
 public:
  MovRunAwayTo(AiNpcVariables* vars, float speedMin, float nearDist, float farDist, float portalTolerance = 1.0f,
               float arrivalDistanceSquared = 4.0f);
  int Update() override;
  // The speed at a distance from the target.
  f32 SpeedAt(f32 d) const;

  f32 mSpeedMin;
  f32 mNear;
  f32 mFar;
};

// Straight at the shared target, no route.
class ActionDirectMoveTo : public ActionBase {
 public:
  ActionDirectMoveTo(AiNpcVariables* vars, float speed, float tolerance = 1.0f, float arrivalDistanceSquared = 4.0f);
  void SwitchTo(const AiPlanSharedData* shared) override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  ActionUtilsMoveToVars mMoveVars;
  f32 mTolerance;
  f32 mArrivalDistSq;
};

// The target of the next move: an entry (locked while held) or a position.
class MovSetPos : public ActionBase {
 public:
  MovSetPos(AiNpcVariables* vars, AiWorldDbEntry* entry);
  MovSetPos(AiNpcVariables* vars, const V_t* position);
  ~MovSetPos() override;
  // 1; 4 when the entry held can no longer be located.
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  AiWorldDbEntry* mpEntry = nullptr;
  V_t mPos = {0, 0, 0};
};

// A point `distance` away from the entry, to back off to.
class MovSetPosBackOff : public ActionBase {
 public:
  static constexpr int kCandidates = 5;
  MovSetPosBackOff(AiNpcVariables* vars, AiWorldDbEntry* entry, float distance = 10.0f);
  ~MovSetPosBackOff() override;
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  AiWorldDbEntry* mpEntry = nullptr;
  f32 mDistance;
  V_t mPoint = {0, 0, 0};
  // The candidates of the last update and their scores (side, diagonal, straight, other
  // diagonal, other side).
  V_t maCandidates[kCandidates] = {};
  s32 maScores[kCandidates] = {};
};

// The nearest point toward the source that the agent can reach: along its sector's side
// (side mode) or where the ray from the source toward the agent meets the walking map.
class MovSetPosClosest : public ActionBase {
 public:
  MovSetPosClosest(AiNpcVariables* vars, AiWorldDbEntry* entry, int sideMode);
  MovSetPosClosest(AiNpcVariables* vars, const V_t* position, int sideMode);
  ~MovSetPosClosest() override;
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  AiWorldDbEntry* mpEntry = nullptr;
  V_t mPos = {0, 0, 0};
  V_t mPoint = {0, 0, 0};
  s32 mSideMode;
};

// Where a person stands to use the named container's interact component.
class MovSetPosInteract : public ActionBase {
 public:
  MovSetPosInteract(AiNpcVariables* vars, u32 containerCrc) : ActionBase(vars), mContainer(containerCrc) {}
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  u32 mContainer;
  V_t mPoint = {0, 0, 0};
};

// The agent's home.
class ActionSetPosHome : public ActionBase {
 public:
  using ActionBase::ActionBase;
  int Update() override { return kActionDone; }
  void SwitchFrom(AiPlanSharedData* shared) override;
};

// A jump to an entry or a position (optionally onto a container's ledge), done once the
// person has been out of the jump for the recover time.
class MovJumpTo : public ActionBase {
 public:
  MovJumpTo(AiNpcVariables* vars, AiWorldDbEntry* entry, u32 landingCrc, float height, float recoverTime);
  MovJumpTo(AiNpcVariables* vars, const V_t* position, u32 landingCrc, float height, float recoverTime);
  ~MovJumpTo() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  AiWorldDbEntry* mpEntry = nullptr;
  V_t mPos = {0, 0, 0};
  u32 mLanding;
  f32 mHeight;
  f32 mRecoverTime;
  f32 mTimer = 0.0f;
  u8 mResult = kActionFailedBar;
  u8 mBusy = 0;
};

// Uses the named container's interact component; done once the person stops interacting.
class MovInteract : public ActionBase {
 public:
  MovInteract(AiNpcVariables* vars, u32 containerCrc) : ActionBase(vars), mContainer(containerCrc) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  u32 mContainer;
};

// A move with a facing action beside it: the move's result ends the pair.
class MacroMoveToFace : public ActionBase {
 public:
  MacroMoveToFace(AiNpcVariables* vars, MovMoveTo* move, GenFace* face);
  ~MacroMoveToFace() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  void Undo() override;
  int Update() override;

  MovMoveTo* mpMove;
  ActionBase* mpOther;  // the facing action (the spin of MacroMoveToSpin)
  u8 mMoveActive = 1;
  u8 mOtherActive = 1;
  u8 mMoveResult = kActionRunning;
  // A spin beside the move is started again each time it ends.
  u8 mRepeatOther = 0;

 protected:
  MacroMoveToFace(AiNpcVariables* vars, MovMoveTo* move, ActionBase* other, int repeatOther);
};

// A move with a spin attack beside it, the spin repeated until the move ends; the agent
// turns smoothly meanwhile.
class MacroMoveToSpin : public MacroMoveToFace {
 public:
  MacroMoveToSpin(AiNpcVariables* vars, MovMoveTo* move, ActionSpinAttack* spin);
  ~MacroMoveToSpin() override;
};
