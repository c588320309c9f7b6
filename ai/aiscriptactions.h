// The AI's vocabulary for scripts: the native functions that an agent class's goal functions
// call to build the plan of the agent being updated (AiNpc::spAiNpc), one action per call,
// and the numeric globals those scripts compare and pass (moods, stances, what the last plan
// did). Outside a goal function there is no agent and the functions do nothing; misuse is
// reported through the script error function with the agent's name.
#pragma once
#include "core/types.h"
#include "script/vm.h"

class AiScriptActions {
 public:
  struct Native {
    const char* name;
    int nargs;  // -1: any number (the function checks its own)
    VM::Native function;
  };
  struct Global {
    const char* name;
    int value;
  };
  // The vocabulary, in one table; SetupScriptFunctions registers every row.
  static const Native saNatives[];
  static const int sNumNatives;
  static const Global saGlobals[];
  static const int sNumGlobals;

  // 'sequential' and 'random', the orders of "mov_playanimations".
  static constexpr u32 kSequential = 0xD3281BB0;
  static constexpr u32 kRandom = 0x163BDAD5;
  static constexpr f32 kRadPerDegree = 0.0174533f;
  static constexpr f32 kDriveSpeedDivisor = 3.6f;  // driving speeds are given in km/h

  // Registers every native and sets every global (once the script machine is there).
  static void SetupScriptFunctions();
};
