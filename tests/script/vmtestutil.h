// Shared fixture of the virtual machine tests: a fresh machine per test, console
// lines captured, and helpers that build values and run small functions.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "script/vm.h"
#include "tests/script/wordasm.h"
#include "tests/support/consolecapture.h"

class VMTest : public testing::Test {
 protected:
  void SetUp() override { VM::Create(); }
  void TearDown() override { VM::Destroy(); }

  static VM::VarType Nil() { return VM::MakeValue(VM::TYPE_NIL, 0); }
  static VM::VarType Bool(u32 payload) { return VM::MakeValue(VM::TYPE_BOOLEAN, payload); }
  static VM::VarType Num(float f) { return VM::MakeValue(VM::TYPE_NUMBER, VM::FloatBits(f)); }
  static VM::VarType Udata(u32 v) { return VM::MakeValue(VM::TYPE_USERDATA, v); }
  static VM::VarType Obj(VM::VMObject* o) {
    VM::VarType v;
    VM::SetObject(&v, o);
    return v;
  }
  static VM::VarType Str(const char* text) { return Obj(VM::NewString(text)); }
  static VM::VarType Table() { return Obj(VM::NewTable(nullptr)); }

  static std::string Text(const VM::VarType& v) {
    const char* s = VM::GetString(&v);
    return s ? s : "<not a string>";
  }

  // Runs fn with the given arguments placed at slot 10 and up; the result lands in
  // slot 0, which is cleared to a marker first.
  static VM::VarType Run(VM::VMObject* fn, std::initializer_list<VM::VarType> args = {}) {
    int i = 10;
    for (const VM::VarType& a : args) VM::maFullStack[i++] = a;
    VM::maFullStack[0] = Udata(0xDEADBEEF);
    VM::Call(fn, 10, (int)args.size(), 0);
    return VM::maFullStack[0];
  }

  static int FreeObjects() { return VM::mnFreeObjects; }

  ConsoleCapture console;
};
