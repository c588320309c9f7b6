/*
 * Runs a playback clock that counts from 0 over the length of an interval. TimeCtrl_Cmd sets a
 * target and a loop count, and TimeCtrl_Update steps towards that target and wraps or stops there.
 * TimeCtrl_Init must come first, since the commands and TimeCtrl_Load rely on the length it sets.
 */
#include "anim/timectrl.h"

#include <cmath>

namespace {

// A loop count from a float that a script or a save game supplies.
s32 LoopCount(float v) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so these cases are
  // caught first. Fractions are cut off: 2.9 becomes 2.
  if (std::isnan(v)) return 0;
  if (v >= 1e9f) return 1000000000;
  if (v <= -1e9f) return -1000000000;
  return (s32)v;
}

}  // namespace

void TimeCtrl_Init(TimeCtrl* tc, float start, float end) {
  tc->flags = kTimeCtrlStopped;
  tc->time = tc->prevTime = 0.0f;
  tc->start = start;
  tc->end = end;
  tc->length = end - start;
  tc->target = end;
  tc->loops = 0;
}

void TimeCtrl_Cmd(TimeCtrl* tc, int command, float value) {
  tc->flags &= ~(kTimeCtrlStopped | kTimeCtrlBackwards | kTimeCtrlFinished);
  switch (command) {
    case kTimeCtrlPlay:
      tc->loops = LoopCount(value);
      tc->target = tc->length;
      break;
    case kTimeCtrlPlayTo:
      tc->loops = 1;
      tc->target = tc->length * value;
      break;
    case kTimeCtrlForward:
      tc->loops = 1;
      tc->target = tc->time + tc->length * value;
      break;
    case kTimeCtrlBack:
      tc->loops = 1;
      tc->target = tc->time - tc->length * value;
      break;
    case kTimeCtrlJump:
      tc->loops = 1;
      // Time already equals the target, so the next update with a dt of 0 or more reports it
      // reached and stops there.
      tc->time = tc->prevTime = tc->target = tc->length * value;
      break;
    case kTimeCtrlStop:
      tc->flags |= kTimeCtrlStopped;
      break;
    default:
      break;
  }
  if (tc->time > tc->target) tc->flags |= kTimeCtrlBackwards;
}

int TimeCtrl_Update(TimeCtrl* tc, float dt) {
  tc->prevTime = tc->time;
  if (tc->flags & kTimeCtrlStopped) return 0;
  const float step = 4800.0f * dt;
  bool reached;
  if (tc->flags & kTimeCtrlBackwards) {
    tc->time -= step;
    reached = tc->time <= tc->target;
  } else {
    tc->time += step;
    reached = tc->time >= tc->target;
  }
  if (!reached) return 0;
  // An empty interval has only the time 0.
  tc->time = tc->length != 0.0f ? std::fmod(tc->time, tc->length) : 0.0f;
  // A count of 0 or less goes on without end. Each wrap keeps the overshoot: with length 9600, a
  // time of 9740 continues at 140. The last pass lands exactly on the target instead.
  if (tc->loops > 0 && --tc->loops <= 0) {
    tc->loops = 0;
    tc->flags |= kTimeCtrlStopped | kTimeCtrlFinished;
    tc->time = tc->target;
  }
  return 1;
}

void TimeCtrl_Save(const TimeCtrl* tc, TimeCtrlSave* save) {
  save->time = tc->time;
  // The value field holds either the count or the target, and the flag tells TimeCtrl_Load which.
  // A single pass needs its target kept, since it may lie anywhere.
  if (tc->loops > 1 || tc->loops == 0) {
    save->flags = tc->flags | kTimeCtrlSavedLoops;
    save->value = (float)tc->loops;
  } else {
    save->flags = tc->flags & ~kTimeCtrlSavedLoops;
    save->value = tc->target;
  }
}

void TimeCtrl_Load(TimeCtrl* tc, const TimeCtrlSave* save) {
  tc->flags = save->flags;
  tc->time = tc->prevTime = save->time;
  if (tc->flags & kTimeCtrlSavedLoops) {
    tc->loops = LoopCount(save->value);
    tc->target = tc->length;
  } else {
    tc->loops = 1;
    tc->target = save->value;
  }
}
