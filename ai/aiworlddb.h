// An agent's perception database. Until it is built only the pool of its entries is
// asked for, and that is only recorded (AiCallRecord).
#pragma once

class AiWorldDb {
 public:
  static void MemPoolCreate();
  static void MemPoolDestroy();
};
