// The "aiclass" descriptor (the tuning of a kind of agent: how it sees, how far it
// perceives, how fast it fades, how far ahead it avoids, whom it counts as friend, enemy or
// neutral and which script functions choose its goals) and the block of per-agent state
// that the agent, its goals, its perception and its actions share.
#pragma once
#include "core/bigendian.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/qorncrc32.h"
#include "core/types.h"
#include "script/vm.h"

class ActionBase;
class CarSim;
class PersonSim;
class Vehicle;
struct XML;

constexpr u32 kAiClassDescType = CrcExact("aiclass");        // 0xB43F283F
constexpr u32 kAiStopLightDescType = CrcExact("aistoplight");  // 0xEDFF2DF3
constexpr u32 kAiStopLightDescSize = 3592;
static_assert(kAiClassDescType == 0xB43F283F && kAiStopLightDescType == 0xEDFF2DF3);

struct AiClassDesc {
  be_f32 hfov;       // "vision" "hfov": cosine of half the full horizontal view angle
  be_f32 vfovUpper;  // "vision" "vfovupper": cosine of the view angle above the horizon
  be_f32 vfovLower;  // "vision" "vfovlower": cosine of the view angle below the horizon
  be_f32 range;      // "worlddb" "range": radius of the perception listener
  be_f32 fadeTime;   // "fade" "time": alpha change a second while fading
  be_f32 lookahead;  // "avoidance" "lookahead"
  be_s32 useTurnAnimations;  // "animation" "useturnanimations"
  be_u32 friendsFaction;     // "friends" "faction" (trigger bits)
  be_u32 enemiesFaction;
  be_u32 neutralFaction;
  be_u32 friendsObjects;  // "friends" "objects"
  be_u32 enemiesObjects;
  be_u32 neutralObjects;
  be_u32 function;  // "goals" "function": the script function that proposes goals
  be_u32 init;      // "goals" "init": run once when the goal manager starts
};
static_assert(sizeof(AiClassDesc) == 60);

// Registers "aiclass" and "aistoplight".
void AiDesc_Register();
// The traffic light record's reader (ai/aistoplight.cpp): the light's key and up to 32 states
// of an "aistoplight" element; returns the CRC of its name.
int AiStopLightDesc_ParseXML(XML* xml, void* record);
void AiStopLightDesc_FlipEndian(void* record);

// Flag word of the agent variables.
enum AiNpcVarFlag : u16 {
  kAiVarStopOnce = 0x1,         // another car is on a collision course
  kAiVarForceStopVehicle = 0x2,  // the script stops the agent's vehicle
  kAiVarCrashed = 0x4,           // the traffic car crashed and became physical
  kAiVarBusy = 0x8,              // busy with a person action: goal re-evaluation waits
  kAiVarHoldGoals = 0x10,        // holds the goal re-evaluation back too
  kAiVarAvoiding = 0x20,         // avoidance steering active
  kAiVarIgnoreAvoidance = 0x40,
  kAiVarHoldStill = 0x80,
  kAiVarStuck = 0x100,       // the last move got stuck
  kAiVarSmoothTurn = 0x200,  // turning smoothly toward the target yaw
};

struct AiNpcVariables {
  AiNpcVariables() {}
  // Every field to its start value, but the pool index and the two directions the
  // steering writes.
  void Init();
  void Clear() { Init(); }

  CarSim* mpCarSim;
  Vehicle* mpVehicle;
  PersonSim* mpPerson;
  s32 mAreaSector;
  s32 mMapId;
  s32 mRoadSection;
  s32 mIntersection;
  f32 mSidewalk;  // across the sidewalk, 0 to 1
  u8 mSegment;
  u8 mDirection;  // 0 towards the section's end, 1 towards its start
  s8 mLane;
  s8 mPrevLane;
  u16 mFlags;  // AiNpcVarFlag
  u8 mPoolIndex = 0;
  u32 mNameId;
  ActionBase* mpTurnOwner;
  f32 mTurnRate;  // rad/s
  f32 mTargetYaw;
  f32 mHomeAngle;
  V_t mHome;
  V_t mDestination;
  V_t mAvoidDir = {0, 0, 0};
  f32 mFrameTime;
  s32 mUpdateLevel;
  const AiClassDesc* mpClass;
  VM::VMObject* mpDeathCB;
  VM::VMObject* mpLeaveVehicleCB;
  VM::VMObject* mpDeleteCB;
  VM::VMObject* mpVoLookup;
  Plane mGndPlane;
  V_t mMoveTargetDir = {0, 0, 0};
};
