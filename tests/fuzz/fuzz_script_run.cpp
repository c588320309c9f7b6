// Fuzz target: source text through the script manager (compiler, loader, natives,
// timers, delayed calls), every function it defines run under a step budget, so
// loops and recursion are run too; then the same text through a compiled image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"
#include "script/dscriptmgr.h"
#include "tools/scriptimage.h"

namespace {

constexpr s64 kSteps = 20000;

struct Found {
  std::vector<VM::VMObject*>* fns;
  u32 script;
};

// Runs every function of the script once (a few updates after each), then drops it.
void RunScript(const char* name) {
  const u32 script = Str_Crc32(name);
  std::vector<VM::VMObject*> fns;
  Found found{&fns, script};
  VM::VarCall(
      [](int, VM::VarType* v, void* user) {
        Found* f = static_cast<Found*>(user);
        VM::VMObject* fn = VM::GetFunction(v);
        if (fn && fn->func->script == f->script && f->fns->size() < 32) {
          VM::LockObject(fn);
          f->fns->push_back(fn);
        }
      },
      &found);
  for (VM::VMObject* fn : fns) {
    VM::SetStepBudget(kSteps);
    VM::SetNumber(&VM::maFullStack[0], 2.0f);
    VM::SetObject(&VM::maFullStack[1], VM::NewTable(nullptr));
    VM::SetObject(&VM::maFullStack[2], VM::NewString("text"));
    DScriptMgr::Call(fn, 3, 4);
    for (int i = 0; i < 3; ++i) DScriptMgr::Update(0.4f);
    VM::CollectGarbage();
  }
  VM::SetStepBudget(-1);
  for (VM::VMObject* fn : fns) VM::UnlockObject(fn);
  DScriptMgr::Flush();
  DScriptMgr::UnloadScript(name, 0);
  VM::CollectGarbage();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  Corvanth::ReverseCrc32Mgr::Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  // Source text never starts with the image's magic word; such input is the image
  // target's business.
  if (size >= 4 && data[0] == 0x1B && data[1] == 0xAD && data[2] == 0xBA && data[3] == 0xBE) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  DScriptMgr::Create();
  if (DScriptMgr::LoadScript(text, (int)size, "fuzz.ds")) RunScript("fuzz.ds");
  std::vector<u8> image;
  if (ScriptImage_Compile(text, (int)size, &image)) {
    if (DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), (int)image.size(), "image.ds"))
      RunScript("image.ds");
  }
  DScriptMgr::Destroy();
  return 0;
}
