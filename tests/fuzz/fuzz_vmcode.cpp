// Word code from arbitrary bytes, as a compiled script image could hand it over: the
// function is checked when it is made and, when it passes, run with a few arguments.
// Code with a backward jump is skipped (it may loop for ever); the function is stored
// in no global, so it cannot call itself.
#include <cstring>
#include <vector>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "script/vm.h"

namespace {

void DNumber(int nargs, int result) { VM::ReturnNumber(result, (float)nargs); }

bool JumpsBack(const std::vector<int>& code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const u32 w = __builtin_bswap32((u32)code[i]);
    const u32 op = VM::WordOp(w);
    if ((op == VM::JMP && VM::WordX(w) <= (s32)i) ||
        ((op == VM::JMPIF || op == VM::JMPIFNOT) && VM::WordH(w) <= (s32)i))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static bool init = [] {
    OSInit();
    Mem_InitMainHeaps();
    OSSetReportQuiet(true);
    return true;
  }();
  (void)init;
  if (size < 1) return 0;
  std::vector<int> code((size - 1) / 4);
  if (!code.empty()) std::memcpy(code.data(), data + 1, code.size() * 4);
  if (JumpsBack(code)) return 0;

  VM::Create();
  VM::SetVarFunction(Str_Crc32("n"), VM::NewFunction(Str_Crc32("n"), -1, &DNumber, nullptr));
  VM::VMObject* fn = VM::NewFunction(Str_Crc32("f"), 2, code.data(), (int)code.size(), 0);
  const int nargs = data[0] % 4;
  VM::SetNumber(&VM::maFullStack[20], 1.5f);
  VM::SetObject(&VM::maFullStack[21], VM::NewString("text"));
  VM::SetObject(&VM::maFullStack[22], VM::NewTable(nullptr));
  VM::Call(fn, 20, nargs, data[0] & 0x80 ? -1 : 0);
  VM::FlushVars(0, 0);
  VM::CollectGarbage();
  VM::Destroy();
  return 0;
}
