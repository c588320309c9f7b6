// The script functions on an agent's perception database and on its entries. Until they
// are built none is registered; the setup is only recorded (AiCallRecord).
#pragma once

class AiWorldDbScript {
 public:
  static void SetupScriptFunctions();
};

class AiWorldDbEntryScript {
 public:
  static void SetupScriptFunctions();
};
