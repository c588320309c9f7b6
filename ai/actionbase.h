// The actions of the agents' plans. Until they are built only the pool that all of them
// come from is asked for, and that is only recorded (AiCallRecord).
#pragma once

class ActionMemPool {
 public:
  static void Initialize();
  static void Destroy();
};
