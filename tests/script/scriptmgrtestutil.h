// Shared fixture of the script manager tests: a fresh manager (and machine) per test,
// console lines captured, the machine tests' value helpers, and helpers that call
// globals and read values.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "tests/script/vmtestutil.h"

class ScriptMgrTest : public VMTest {
 protected:
  // The manager makes and ends the machine itself.
  void SetUp() override { DScriptMgr::Create(); }
  void TearDown() override { DScriptMgr::Destroy(); }

  static constexpr int kResultSlot = 40;
  static constexpr u32 kUntouched = 0xDEADBEEF;

  // Calls the global with the arguments in slots 0 and up; the result slot is set to a
  // marker first, so a call that writes nothing returns the marker.
  static VM::VarType CallGlobal(const char* name, std::initializer_list<VM::VarType> args = {}) {
    int i = 0;
    for (const VM::VarType& a : args) VM::mpStack[i++] = a;
    VM::mpStack[kResultSlot] = Udata(kUntouched);
    DScriptMgr::Call(Str_Crc32(name), (int)args.size(), kResultSlot);
    return VM::mpStack[kResultSlot];
  }
  static float Number(const VM::VarType& v) {
    EXPECT_EQ(v.type, VM::TYPE_NUMBER);
    return VM::BitsFloat(v.payload);
  }
  static const VM::VarType* Global(const char* name) { return VM::GetVar(Str_Crc32(name)); }
  static VM::VarType Field(VM::VMObject* table, const char* name) {
    const VM::VarType* v = VM::GetTableVar(table, Str_Crc32(name));
    return v ? *v : Nil();
  }

  // A compiled image of the given functions {name, params, code words (host order)}.
  struct ImageFunction {
    const char* name;
    u32 params;
    std::vector<u32> words;
  };
  static std::vector<char> Image(const std::vector<ImageFunction>& fns) {
    std::vector<u32> w = {DScriptMgr::kImageMagic, (u32)fns.size()};
    for (const ImageFunction& f : fns) {
      w.push_back(Str_Crc32(f.name));
      w.push_back(f.params);
      w.push_back((u32)f.words.size());
      w.insert(w.end(), f.words.begin(), f.words.end());
    }
    std::vector<char> bytes(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i) be_store<u32>(&bytes[i * 4], w[i]);
    return bytes;
  }
  static int Load(const std::vector<char>& bytes, const char* name = "test.ds") {
    return DScriptMgr::LoadScript(bytes.data(), (int)bytes.size(), name);
  }
};
