// The script functions that build an agent's plan. Until they are built none is
// registered; the setup is only recorded (AiCallRecord).
#pragma once

class AiScriptActions {
 public:
  static void SetupScriptFunctions();
};
