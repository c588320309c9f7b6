// Helpers of the compiler tests: compile a source text to word code for
// comparison, or compile it into the virtual machine and run it.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "script/intermediate.h"
#include "tests/script/frontend.h"
#include "tests/script/vmtestutil.h"
#include "tools/scriptimage.h"

namespace compiler {

struct Function {
  std::string name;
  int params;
  std::vector<u32> words;  // host order
};

// Runs the front end and the back end as the script manager does; false when the
// text does not parse or code generation fails.
inline bool Compile(const std::string& text, std::vector<Function>* out) {
  out->clear();
  bool ok = frontend::Accepts(text);
  if (ok) {
    IntermediateCode code;
    dparser_tree.CreateIntermediate(&code);
    code.Optimize();
    ok = code.Compile() != 0;
    for (int i = 0; ok && i < code.GetNumFunctions(); ++i) {
      const IntermediateFunction* f = code.GetFunction(i);
      out->push_back(
          {f->GetName(), f->GetNumParams(), std::vector<u32>(f->GetCode(), f->GetCode() + f->GetNumWords())});
    }
  }
  frontend::Reset();
  return ok;
}

// The words of the one function of a text (empty when it fails).
inline std::vector<u32> Words(const std::string& text, int function = 0) {
  std::vector<Function> fns;
  if (!Compile(text, &fns) || function >= (int)fns.size()) return {};
  return fns[function].words;
}

// The assembler's code in host order.
inline std::vector<u32> Words(const WordAsm& as) {
  std::vector<u32> out;
  for (int w : as.Code()) out.push_back(__builtin_bswap32((u32)w));
  return out;
}

// Defines every function of the text as a global of the machine.
inline int Load(const std::string& text, u32 script = Str_Crc32("test")) {
  return Script_Compile(
      text.data(), (int)text.size(), script,
      [](const char* name, VM::VMObject* fn, void*) { VM::SetVarFunction(Str_Crc32(name), fn); }, nullptr);
}

// Every global as text, in the machine's order: values, string texts, tables field by
// field (nested tables to a few levels), functions by name and script.
inline std::string ValueText(const VM::VarType* v, int depth) {
  char buf[64];
  switch (v->type) {
    case VM::TYPE_STRING: {
      const char* s = VM::GetString(v);
      return std::string("\"") + (s ? s : "?") + "\"";
    }
    case VM::TYPE_TABLE: {
      const VM::VMObject* t = VM::GetTable(v);
      if (!t || depth > 3) return "{...}";
      struct Ctx {
        std::string text;
        int depth;
      } ctx{"{", depth};
      VM::TableCall(
          const_cast<VM::VMObject*>(t),
          [](int key, VM::VarType* value, void* user) {
            Ctx* c = static_cast<Ctx*>(user);
            char k[16];
            std::snprintf(k, sizeof k, "%08x=", (u32)key);
            c->text += k + ValueText(value, c->depth + 1) + " ";
          },
          &ctx);
      return ctx.text + "}";
    }
    case VM::TYPE_FUNCTION: {
      const VM::VMObject* f = VM::GetFunction(v);
      std::snprintf(buf, sizeof buf, "fn %08x/%08x", f ? f->func->name : 0, f ? f->func->script : 0);
      return buf;
    }
    default:
      std::snprintf(buf, sizeof buf, "%d:%08x", v->type, v->type == VM::TYPE_ITERATOR ? 0 : v->payload);
      return buf;
  }
}

inline std::string Globals() {
  std::string text;
  VM::VarCall(
      [](int key, VM::VarType* value, void* user) {
        char k[16];
        std::snprintf(k, sizeof k, "%08x=", (u32)key);
        *static_cast<std::string*>(user) += k + ValueText(value, 0) + "\n";
      },
      &text);
  return text;
}

}  // namespace compiler

// A fresh machine per test; scripts compiled into it and run.
class CompilerRun : public VMTest {
 protected:
  // Compiles the text and calls its function main without arguments. The same text
  // then goes through a compiled image into a fresh machine and must leave the same
  // globals; the image's run is the one left for the test to inspect.
  void Run(const std::string& text) {
    ASSERT_EQ(compiler::Load(text), 1) << console.Text();
    VM::Call(Str_Crc32("main"), 0, 0, -1);
    const std::string fromSource = compiler::Globals();
    std::vector<u8> image;
    ASSERT_TRUE(ScriptImage_Compile(text.data(), (int)text.size(), &image));
    VM::Destroy();
    VM::Create();
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), (int)image.size(), "test"), 1);
    VM::Call(Str_Crc32("main"), 0, 0, -1);
    EXPECT_EQ(compiler::Globals(), fromSource) << text;
  }
  static VM::VarType Global(const char* name) {
    const VM::VarType* v = VM::GetVar(Str_Crc32(name));
    return v ? *v : Nil();
  }
  static float Number(const char* name) {
    const VM::VarType v = Global(name);
    return v.type == VM::TYPE_NUMBER ? VM::BitsFloat(v.payload) : -12345.0f;
  }
  static std::string String(const char* name) {
    const VM::VarType v = Global(name);
    return Text(v);
  }
};
