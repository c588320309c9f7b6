// The time controller: plays a track interval forwards or backwards to a target, a
// number of times, with a save form for persistence. Times are in ticks, relative to
// the interval's start.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

constexpr u32 kTimeCtrlStopped = 0x1;
constexpr u32 kTimeCtrlBackwards = 0x2;
constexpr u32 kTimeCtrlSavedLoops = 0x4;  // save form only: the saved value is the loop count
constexpr u32 kTimeCtrlFinished = 0x8;

enum TimeCtrlCommand {
  kTimeCtrlPlay = 0,     // loops = v; target = length
  kTimeCtrlPlayTo = 1,   // once; target = length x v
  kTimeCtrlForward = 2,  // once; target = time + length x v
  kTimeCtrlBack = 3,     // once; target = time - length x v
  kTimeCtrlJump = 4,     // once; time = previous time = target = length x v
  kTimeCtrlStop = 5,
};

struct TimeCtrl {
  u32 flags;
  float time;
  float prevTime;  // the time before the last update
  float start, end, length;
  float target;
  s32 loops;  // times the target is still to be reached; 0: endless
};

// Stored in save games.
struct TimeCtrlSave {
  be_u32 flags;
  be_f32 time;
  be_f32 value;  // the loop count with kTimeCtrlSavedLoops, else the target
};
static_assert(sizeof(TimeCtrlSave) == 12);
static_assert(offsetof(TimeCtrlSave, value) == 8);

void TimeCtrl_Init(TimeCtrl* tc, float start, float end);
void TimeCtrl_Cmd(TimeCtrl* tc, int command, float value);
// Advances by dt seconds; 1 in the update in which the target is reached.
int TimeCtrl_Update(TimeCtrl* tc, float dt);
void TimeCtrl_Save(const TimeCtrl* tc, TimeCtrlSave* save);
void TimeCtrl_Load(TimeCtrl* tc, const TimeCtrlSave* save);
