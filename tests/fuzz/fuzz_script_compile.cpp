// Fuzz target: the whole script compiler over arbitrary source text. Every function
// it makes must pass the virtual machine's check of loaded code, and is then run
// under a step budget (so loops and recursion end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/qorncrc32.h"
#include "script/intermediate.h"
#include "script/vm.h"
#include "tests/fuzz/scriptfuzz.h"

namespace {

Heap* gHeap;

void Define(const char* name, VM::VMObject* fn, void* user) {
  if (!fn->func->valid) std::abort();  // the compiler made code the machine refuses
  VM::SetVarFunction(Str_Crc32(name), fn);
  static_cast<std::vector<VM::VMObject*>*>(user)->push_back(fn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHeap = ScriptFuzz_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeapScope scope(gHeap);
  VM::Create();
  {
    std::vector<VM::VMObject*> made;
    if (Script_Compile(reinterpret_cast<const char*>(data), (int)size, 1, &Define, &made)) {
      for (VM::VMObject* fn : made) {
        VM::SetStepBudget(20000);
        VM::SetNumber(&VM::maFullStack[1], 2.0f);
        VM::SetObject(&VM::maFullStack[2], VM::NewTable(nullptr));
        VM::Call(fn, 1, 2, 0);
      }
    }
  }
  VM::SetStepBudget(-1);
  VM::FlushVars(1, 0);
  VM::CollectGarbage();
  VM::Destroy();
  return 0;
}
