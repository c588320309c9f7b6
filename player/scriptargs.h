// What the player side's script methods share: reading their arguments, handing back an
// object's table, and filling a class table from a list of methods.
#pragma once
#include "script/dscriptmgr.h"
#include "script/vm.h"

namespace playerscript {

typedef VM::VarType Value;

// Argument i of the running native (nil past the arguments).
inline const Value& Arg(int nargs, int i) {
  static const Value kNil = {VM::TYPE_NIL, 0, 0};
  return i < nargs ? VM::mpStack[i] : kNil;
}
// Name arguments (written in single quotes) arrive as their CRC.
inline bool IsName(const Value& v) { return v.type == VM::TYPE_USERDATA; }
inline bool IsNumber(const Value& v) { return v.type == VM::TYPE_NUMBER; }
inline bool IsTable(const Value& v) { return v.type == VM::TYPE_TABLE && VM::GetTable(&v) != nullptr; }

// The table as the result, or nil for none.
inline void ReturnObject(int result, VM::VMObject* obj) {
  if (!obj) {
    VM::ReturnNil(result);
    return;
  }
  Value v;
  VM::SetObject(&v, obj);
  VM::ReturnValue(result, v);
}

struct Method {
  const char* name;
  const char* global;  // the function's own name
  int count;           // arguments, self included; -1 any
  VM::Native native;
};

// Adds the methods to the class table; with globals, each is also a global function under
// its own name.
template <int N>
void AddMethods(VM::VMObject* table, const Method (&methods)[N], bool globals) {
  for (const Method& m : methods) {
    VM::VMObject* fn = DScriptMgr::AddClassFunction(table, m.name, m.global, m.count, m.native, nullptr);
    if (fn && globals) VM::SetVarFunction(Str_Crc32(m.global), fn);
  }
}

}  // namespace playerscript
