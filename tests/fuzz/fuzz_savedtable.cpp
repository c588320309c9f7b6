// Any bytes as a saved script table (a save game's table of booleans and numbers): the
// table loaded from them must save to records that load back to a table that saves the
// same number of bytes again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  DScriptMgr::Create();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // The bytes alone, so a read past them is caught.
  std::vector<char> in(data, data + size);
  VM::VMObject* table = DScriptMgr::LoadTable(in.data(), (int)in.size());
  if (!table) return 0;
  VM::LockObject(table);
  // No more fields than records, and the end record.
  std::vector<char> out((size / DScriptMgr::kSavedRecordSize + 1) * DScriptMgr::kSavedRecordSize);
  const int used = DScriptMgr::SaveTable(table, out.data(), (int)out.size());
  if (used <= 0 || used > (int)out.size()) __builtin_trap();
  VM::VMObject* back = DScriptMgr::LoadTable(out.data(), used);
  if (!back) __builtin_trap();
  VM::LockObject(back);
  std::vector<char> again(out.size());
  if (DScriptMgr::SaveTable(back, again.data(), (int)again.size()) != used) __builtin_trap();
  VM::UnlockObject(back);
  VM::UnlockObject(table);
  VM::CollectGarbage();
  return 0;
}
