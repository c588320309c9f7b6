// Start-up shared by the script compiler's fuzz targets.
#pragma once
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"

// Brings up console memory, silences the console and returns a heap of its own for
// the compiles, as the script manager's, apart from the fuzzer's own allocations.
inline Heap* ScriptFuzz_Init() {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  Corvanth::ReverseCrc32Mgr::Instance();
  return Heap_NewInMem2(16u << 20, "fuzz script heap", 3);
}

#include <vector>

#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"

// Runs every function the named script defined (at most 64), each once with the
// arguments 2, a table and a text and a few manager updates after it, under a step
// budget so that loops and recursion end; then drops the script, its timers and
// queued calls.
inline void ScriptFuzz_RunScript(const char* name, s64 steps) {
  struct Found {
    std::vector<VM::VMObject*> fns;
    u32 script;
  } found{{}, Str_Crc32(name)};
  VM::VarCall(
      [](int, VM::VarType* v, void* user) {
        Found* f = static_cast<Found*>(user);
        VM::VMObject* fn = VM::GetFunction(v);
        if (fn && fn->func->script == f->script && f->fns.size() < 64) {
          VM::LockObject(fn);
          f->fns.push_back(fn);
        }
      },
      &found);
  for (VM::VMObject* fn : found.fns) {
    VM::SetStepBudget(steps);
    VM::SetNumber(&VM::maFullStack[0], 2.0f);
    VM::SetObject(&VM::maFullStack[1], VM::NewTable(nullptr));
    VM::SetObject(&VM::maFullStack[2], VM::NewString("text"));
    DScriptMgr::Call(fn, 3, 4);
    for (int i = 0; i < 3; ++i) DScriptMgr::Update(0.4f);
    VM::CollectGarbage();
  }
  VM::SetStepBudget(-1);
  for (VM::VMObject* fn : found.fns) VM::UnlockObject(fn);
  DScriptMgr::Flush();
  DScriptMgr::UnloadScript(name, 0);
  VM::CollectGarbage();
}
