// The actions of the agents' plans. Until they are built only the pool that all of them
// come from is asked for, and that is only recorded (AiCallRecord).
#pragma once
#include "core/types.h"

// The current angle moved toward the target by the share step (at most all of it), the
// short way round; both angles are first brought into [-pi, pi].
f32 ActionUtilsInterpAngle(f32 current, f32 target, f32 step);

class ActionMemPool {
 public:
  static void Initialize();
  static void Destroy();
};
