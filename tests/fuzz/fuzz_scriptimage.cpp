// Fuzz target: the compiled script image loader. The input follows the image's magic
// word; whatever loads is then run, each function once, under a step budget.
#include <cstring>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "script/dscriptmgr.h"

namespace {

struct Found {
  std::vector<VM::VMObject*>* fns;
  u32 script;
};

void RunAll(u32 script) {
  std::vector<VM::VMObject*> fns;
  Found found{&fns, script};
  VM::VarCall(
      [](int, VM::VarType* v, void* user) {
        Found* f = static_cast<Found*>(user);
        VM::VMObject* fn = VM::GetFunction(v);
        if (fn && fn->func->script == f->script && f->fns->size() < 64) {
          VM::LockObject(fn);
          f->fns->push_back(fn);
        }
      },
      &found);
  for (VM::VMObject* fn : fns) {
    VM::SetStepBudget(20000);
    for (int i = 0; i < 4; ++i) VM::SetNumber(&VM::maFullStack[i], (float)i);
    DScriptMgr::Call(fn, 4, 8);
    DScriptMgr::Update(0.5f);
    VM::CollectGarbage();
  }
  VM::SetStepBudget(-1);
  for (VM::VMObject* fn : fns) VM::UnlockObject(fn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy behind the magic word, so a read past the end is caught.
  std::vector<char> image(size + 4);
  be_store<u32>(image.data(), DScriptMgr::kImageMagic);
  if (size) std::memcpy(image.data() + 4, data, size);
  DScriptMgr::Create();
  if (DScriptMgr::LoadScript(image.data(), (int)image.size(), "fuzz.ds")) RunAll(Str_Crc32("fuzz.ds"));
  DScriptMgr::Flush();
  DScriptMgr::UnloadScript("fuzz.ds", 0);
  VM::CollectGarbage();
  DScriptMgr::Destroy();
  return 0;
}
