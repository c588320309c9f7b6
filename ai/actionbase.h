// The actions of the agents' plans: the base every action derives from, the pool all of
// them live in, and the small steering, facing, road and driving steps they share.
//
// An action works on its agent through the agent's variables and reports one result code
// per update; the plan (AiPlan) maps the codes.
#pragma once
#include <new>
#include <utility>

#include "core/mempool.h"
#include "core/qornmath.h"
#include "core/types.h"

struct AiNpcVariables;
class AiWorldDbEntry;

// Result codes of ActionBase::Update.
enum : int {
  kActionRunning = 0,
  kActionDone = 1,
  kActionFailedBar = 2,  // the plan fails and its goal is barred for a while
  kActionDoneToo = 3,    // done, as kActionDone
  kActionFailed = 4,     // the plan fails, the goal is not barred
  kActionRestart = 5,    // the plan starts again at its first action
};

// What a plan hands from one action to the next: a position-setting action writes a target
// (and maybe the entry it stands for, not locked here) when it is switched from, the move
// that follows reads it when it is switched to.
struct AiPlanSharedData {
  s32 mSet = 0;
  V_t mTarget = {0, 0, 0};
  AiWorldDbEntry* mpTargetEntry = nullptr;
};

class ActionBase {
 public:
  explicit ActionBase(AiNpcVariables* vars) : mpVars(vars) {}
  virtual ~ActionBase() = default;
  ActionBase(const ActionBase&) = delete;
  ActionBase& operator=(const ActionBase&) = delete;

  // Becomes the plan's current action.
  virtual void SwitchTo(const AiPlanSharedData*) {}
  // Stops being current (normally once it reported done); may write the shared data.
  virtual void SwitchFrom(AiPlanSharedData*) {}
  // Reverts a lasting effect when the plan is cut short.
  virtual void Undo() {}
  // One step; a result code.
  virtual int Update() = 0;
  virtual void Render() {}

  AiNpcVariables* mpVars;
  ActionBase* mpNext = nullptr;
  ActionBase* mpPrev = nullptr;
};

// The pool of all agents' actions: kSlots slots of kSlotSize bytes, made and freed with
// the AI manager.
class ActionMemPool {
 public:
  static constexpr int kSlots = 120;
  // The largest action there is; every action checks that it fits (New).
  static constexpr int kSlotSize = 384;

  static void Initialize();
  static void Destroy();
  // An action of type T built in a free slot; null when the pool is missing or empty.
  template <class T, class... Args>
  static T* New(Args&&... args) {
    static_assert(sizeof(T) <= kSlotSize, "an action must fit a slot of the action pool");
    void* slot = mActionMem.AllocDataPage();
    return slot ? new (slot) T(std::forward<Args>(args)...) : nullptr;
  }
  // Runs the action's destructor and gives its slot back.
  static void DeleteAction(ActionBase* action);

  static MemPool mActionMem;
};

// The steering state of a walking action.
struct ActionUtilsMoveToVars {
  V_t mLastDir;    // the move last handed to the person
  V_t mTarget;     // the point steered to
  f32 mDistSq;     // from the person to the target, written by each step
  f32 mSpeed;      // the length of the move handed over
  f32 mBlend;      // not read by the step
  f32 mSpeedScale;
};

// Zero direction and target, a far distance, the speed, blend and scale 1.
void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* mv, float speed);
// One steering step of the agent's person toward the target: straight at it, or along the
// avoidance direction while avoiding; a zero move when the way is too short or the agent
// holds still.
void ActionUtilsMoveTo(AiNpcVariables* vars, ActionUtilsMoveToVars* mv);
// Where the entry's thing is while it can still be located (its own position, or its
// object while it has one), else null.
const V_t* ActionUtilsEntryPos(AiWorldDbEntry* e);
// Lets go of the entry held (one lock) and forgets it.
void ActionUtilsReleaseEntry(AiWorldDbEntry** e);
// The agent's person stops: a zero move.
void ActionUtilsZeroMove(AiNpcVariables* vars);
// A script number made integer: truncated toward zero; NaN and numbers out of the range of
// a 32-bit integer give 0x80000000.
s32 ActionUtilsTruncate(f32 f);
// An angle brought the short way into [-pi, pi] (one turn at the most).
f32 ActionUtilsWrapAngle(f32 a);
// The yaw from one point to another on the level: atan2(dz, dx).
f32 ActionUtilsLookAt(const V_t* from, const V_t* to);
// The current angle moved toward the target by the share step (at most all of it), the
// short way round; both angles are first brought into [-pi, pi].
f32 ActionUtilsInterpAngle(f32 current, f32 target, f32 step);
// Where the position lies on the road map: 0 on an intersection, 1 on a section (its lane
// written), 2 off the road map. Ids still valid are kept without a search.
int ActionUtilsFindRoadId(const V_t* pos, unsigned* intersectionId, unsigned* sectionId, unsigned char* lane);

// A point a driven car steers for, with the direction it should have there.
struct DrivePoint {
  V_t mPos;
  V_t mDir;  // unit
  f32 mSpeed;  // the speed allowed there
};
// One driving step of the agent's car toward the point (steering, hold released, drive,
// throttle); the distance to the point, 0 when it is behind, 99999.99 without a car.
f32 ActionUtilsDriveTo(AiNpcVariables* vars, DrivePoint* point, float maxSpeed, int unused);
