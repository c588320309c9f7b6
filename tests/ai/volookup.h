// A voice lookup function for tests of speakers: a native that records every line it is
// asked for (the line id and the speaker's table) and answers a set sound (nil while the
// answer is 0), and the voice manager made for the test.
#pragma once
#include <vector>

#include "ai/aivomanager.h"
#include "core/qorncrc32.h"
#include "script/vm.h"

namespace aitest {

struct VoAsk {
  u32 line;
  VM::VMObject* table;
};

inline std::vector<VoAsk>& VoAsked() {
  static std::vector<VoAsk> asked;
  return asked;
}

// The sound the lookup answers (0: nil).
inline u32& VoAnswer() {
  static u32 answer = 0;
  return answer;
}

inline void VoLookupNative(int nargs, int result) {
  const VM::VarType& line = VM::mpStack[0];
  VM::VMObject* table = nargs > 1 ? VM::GetTable(&VM::mpStack[1]) : nullptr;
  VoAsked().push_back({line.type == VM::TYPE_USERDATA ? line.payload : 0u, table});
  if (VoAnswer() == 0) {
    VM::ReturnNil(result);
    return;
  }
  VM::VarType v;
  VM::SetUserdata(&v, VoAnswer());
  VM::ReturnValue(result, v);
}

// A locked lookup function; the voice manager exists from here on.
inline VM::VMObject* MakeVoLookup() {
  AiVoManager::Create();
  VoAsked().clear();
  VoAnswer() = 0;
  VM::VMObject* fn = VM::NewFunction(Str_Crc32("test_volookup"), 2, VoLookupNative, nullptr);
  if (fn) VM::LockObject(fn);
  return fn;
}

}  // namespace aitest
