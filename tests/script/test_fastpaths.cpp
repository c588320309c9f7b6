// The machine's shortcuts (fused instructions, remembered field places, fields held in
// the table itself, whole-number keys in arrays, joins of `..` in one string) against its
// plain paths: random scripts, made the same way from fixed seeds, run once each way
// into a fresh machine must leave the same globals and print the same lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/script/compilertest.h"

namespace {

// Writes a random script whose function main works on a few locals, globals and
// tables: arithmetic and comparisons, strings and joins, tables made by constructors
// with their fields in varying orders, fields by name and by key, methods, loops,
// iteration (whose order the log keeps), calls and recursion. Everything it computes
// that matters goes into globals, the log among them. Arithmetic and ordering take
// numbers only (n0, n1, the fields x, y and vx, num(...)): on a string or table they
// would read its object's number, which depends on how many objects were made before.
class ScriptMaker {
 public:
  explicit ScriptMaker(u32 seed) : mState(seed * 2654435761u + 12345u) {}

  std::string Make() {
    std::string s;
    s += "function add(a, b) return a + b end\n";
    s += "function join(a, b) return a .. \"/\" .. b end\n";
    s += "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n";
    s += "function getx(self) return self.x end\n";
    s += "function bump(self, d) self.x = self.x + d return self.x end\n";
    s += "function sum(t) local s = 0 foreach v in t do if v == nil then s = s .. \"n\" else s = cap(s .. v) end end "
         "return s end\n";
    for (int f = 0; f < 2; ++f) {
      s += "function helper" + std::to_string(f) + "(p, q)\n  local n0, n1, l0, l1, l2\n  n0 = 1 n1 = 2\n";
      mDepth = 1;
      mLoops = 0;
      mHelpers = false;  // no recursion through the helpers
      for (int i = 0, n = 2 + Below(5); i < n; ++i) s += Statement(1);
      s += "  return " + Exp(2) + "\nend\n";
    }
    mHelpers = true;
    s += "function main()\n  log = \"\"\n  local n0, n1, l0, l1, l2\n  n0 = 1 n1 = 2 l0 = \"s\" l1 = {} l2 = 3\n";
    s += "  t0 = {x = 1, y = 2} t1 = {} t2 = {x = 3, getx = getx, bump = bump} t3 = {y = 4, x = 5, z = 6}\n";
    s += "  g0 = 0 g1 = \"a\" g2 = 1.5 g3 = t0\n";
    // The class table's methods, for the instances inst() makes; for some scripts among
    // more fields than a table holds itself.
    if (Below(2)) s += "  cls.getx = getx cls.bump = bump\n";
    if (Below(3) == 0) s += "  cls.a1 = 1 cls.a2 = 2 cls.a3 = 3 cls.a4 = 4 cls.a5 = 5 cls.a6 = 6 cls.a7 = 7 cls.a8 = 8\n";
    mDepth = 0;
    mLoops = 0;
    for (int i = 0, n = 10 + Below(14); i < n; ++i) s += Statement(1);
    s += "  log = log .. \"|\" .. cap(sum(t0)) .. \"|\" .. cap(sum(t1)) .. \"|\" .. cap(sum(t2)) .. \"|\" .. "
         "cap(sum(t3))\n";
    s += "end\n";
    return s;
  }

 private:
  u32 Next() {
    mState ^= mState << 13;
    mState ^= mState >> 17;
    mState ^= mState << 5;
    return mState;
  }
  int Below(int n) { return (int)(Next() % (u32)n); }
  template <size_t N>
  const char* Pick(const char* const (&names)[N]) {
    return names[Below((int)N)];
  }

  std::string Number() {
    static const char* const kNumbers[] = {"0", "1", "2", "3", "7", "10", "0.5", "2.25", "100", "1000", "0.01"};
    return Pick(kNumbers);
  }
  std::string NumLocal() { return Pick({"n0", "n1"}); }
  std::string AnyLocal() { return Pick({"l0", "l1", "l2"}); }
  std::string Global() { return "g" + std::to_string(Below(4)); }
  std::string TableName() { return "t" + std::to_string(Below(4)); }
  std::string NumField() { return Pick({"x", "y", "vx"}); }
  std::string AnyField() { return Pick({"z", "item", "left", "kind"}); }
  std::string Key() {
    switch (Below(6)) {
      case 0:
      case 1:
        return std::to_string(Below(20));
      case 2:
        return "\"" + AnyField() + "\"";
      case 3:
        return NumLocal();
      case 4:
        return std::to_string(Below(6)) + " + " + NumLocal();
      default:
        return Pick({"0.5", "0 - 1", "0x10", "'name'", "3 * 7", "l0", "g1"});
    }
  }
  std::string Constructor(int depth) {
    // A table whose parent is the class table cls, which scripts fill too.
    if (Below(5) == 0) return "inst()";
    std::vector<std::string> fields;
    for (int i = 0, n = Below(7); i < n; ++i) {
      switch (Below(4)) {
        case 0:
          fields.push_back(NumField() + " = " + NumExp(depth + 1));
          break;
        case 1:
          fields.push_back(AnyField() + " = " + Exp(depth + 1));
          break;
        case 2:
          fields.push_back(Below(2) ? "getx = getx" : "bump = bump");
          break;
        default:
          fields.push_back(std::string(Pick({"x", "y", "item"})) + " = " + Number());
          break;
      }
    }
    std::string s = "{";
    for (size_t i = 0; i < fields.size(); ++i) s += (i ? ", " : "") + fields[i];
    return s + "}";
  }
  // An expression whose value is a number, or nil where a field or call gives none.
  std::string NumExp(int depth) {
    if (depth > 2) return Below(2) ? Number() : NumLocal();
    switch (Below(14)) {
      case 0:
      case 1:
        return Number();
      case 2:
      case 3:
        return NumLocal();
      case 4:
      case 5:
      case 6:
        return "(" + NumExp(depth + 1) + " " + Pick({"+", "-", "*", "/"}) + " " + NumExp(depth + 1) + ")";
      case 7:
      case 8:
        return TableName() + "." + NumField();
      case 9:
        return "num(" + Exp(depth + 1) + ")";
      case 10:
        return "fib(" + std::to_string(Below(8)) + ")";
      case 11:
        return "add(" + NumExp(depth + 1) + ", " + NumExp(depth + 1) + ")";
      case 12:
        return TableName() + ":getx()";
      default:
        return TableName() + ":bump(" + NumExp(depth + 1) + ")";
    }
  }
  std::string Exp(int depth) {
    if (depth > 2) return Below(2) ? Number() : AnyLocal();
    switch (Below(21)) {
      case 0:
      case 1:
        return NumExp(depth);
      case 2:
        return AnyLocal();
      case 3:
        return Global();
      case 4:
        return Pick({"nil", "true", "false", "\"abc\"", "\"\"", "\"x\"", "0x2A"});
      case 5:
      case 6:
        return "(" + NumExp(depth + 1) + " " + Pick({"<", ">", "<=", ">=", "==", "~="}) + " " + NumExp(depth + 1) + ")";
      case 7:
        return "(" + Exp(depth + 1) + " " + Pick({"==", "~="}) + " " + Exp(depth + 1) + ")";
      case 8:
        return "((\"\" .. " + Exp(depth + 1) + ") " + Pick({"<", ">", "<=", ">=", "==", "~="}) + " (\"\" .. " +
               Exp(depth + 1) + "))";
      case 9:
        return "(" + Exp(depth + 1) + " " + Pick({"and", "or"}) + " " + Exp(depth + 1) + ")";
      case 10:
        return "(not " + Exp(depth + 1) + ")";
      case 11:
      case 12: {
        // A chain of joins.
        std::string s = "(" + Exp(depth + 1);
        for (int i = 0, n = 1 + Below(6); i < n; ++i) s += " .. " + (Below(2) ? Exp(depth + 2) : Number());
        return s + ")";
      }
      case 13:
        return TableName() + "." + AnyField();
      case 14:
        return TableName() + "[" + Key() + "]";
      case 15:
        return Constructor(depth);
      case 16:
        return "join(" + Exp(depth + 1) + ", " + Exp(depth + 1) + ")";
      case 17:
        return "sum(" + TableName() + ")";
      case 18:
        return TableName();
      default:
        if (!mHelpers) return "join(" + Exp(depth + 1) + ", " + Number() + ")";
        return "helper" + std::to_string(Below(2)) + "(" + Exp(depth + 1) + ", " + Exp(depth + 1) + ")";
    }
  }
  std::string Indent(int level) { return std::string((size_t)level * 2, ' '); }
  std::string Block(int level) {
    std::string s;
    for (int i = 0, n = 1 + Below(2); i < n; ++i) s += Statement(level + 1);
    return s;
  }
  // Loops stay small: at most two deep, a few rounds each.
  std::string Statement(int level) {
    const std::string in = Indent(level);
    // Every loop takes locals of its own, of which a function has at most 64.
    const bool loops = mDepth < 2 && mLoops < 12;
    switch (Below(loops ? 21 : 16)) {
      case 0:
        return in + Pick({"l0", "l1", "l2", "g0", "g1", "g2", "g3"}) + " = cap(" + Exp(1) + ")\n";
      case 1:
        return in + TableName() + "." + AnyField() + " = cap(" + Exp(1) + ")\n";
      case 2:
        return in + TableName() + "[" + Key() + "] = cap(" + Exp(1) + ")\n";
      case 3:
        return in + NumLocal() + " = " + NumExp(1) + "\n";
      case 4:
        return in + TableName() + "." + NumField() + " = " + NumExp(1) + "\n";
      case 5:
        return in + TableName() + " = " + (Below(4) ? Constructor(1) : Exp(1)) + "\n";
      case 6:
        return in + "log = cap(log .. \"|\" .. " + Exp(1) + ")\n";
      case 7: {
        const std::string t = TableName(), f = NumField();
        return in + t + "." + f + " = " + t + "." + f + " + " + TableName() + "." + NumField() + "\n";
      }
      case 8:
        return in + "if " + Exp(1) + " then\n" + Block(level) + in + "elseif " + Exp(1) + " then\n" + Block(level) +
               in + "else\n" + Block(level) + in + "end\n";
      case 9:
        return in + AnyLocal() + " = cap(" + AnyLocal() + " .. " + Exp(2) + " .. " + Number() + " .. " + Exp(2) + ")\n";
      case 10:
        return in + TableName() + ":bump(" + NumExp(2) + ")\n";
      case 11:
        return in + "switch " + Exp(2) + " case 1 " + Statement(0) + " end case \"x\" " + Statement(0) + " end end\n";
      case 12:
        return in + (mHelpers ? "log = cap(log .. helper0(" + Exp(2) + ", " + Exp(2) + "))\n" : AnyLocal() + " = p\n");
      case 13:
        // The class table gains a field its instances may hold too.
        if (Below(2)) return in + "cls." + NumField() + " = " + NumExp(2) + "\n";
        return in + "cls." + std::string(Pick({"z", "item", "getx", "bump"})) + " = " + Exp(2) + "\n";
      case 14: {
        // A compound test whose body reads again what the test read.
        const std::string t = Pick({"l1", "l2"}), f = NumField();
        return in + "if " + NumExp(2) + " " + Pick({"<", ">", "<=", ">="}) + " " + NumExp(2) + " " +
               Pick({"and", "or"}) + " " + t + "." + f + " " + Pick({"<", ">"}) + " " + NumExp(2) + " then\n" + in +
               "  " + NumLocal() + " = " + t + "." + f + "\n" + Block(level) + in + "end\n";
      }
      case 15: {
        // A number read from a field or worked out just before, tested against a constant
        // on either side.
        const std::string v = Below(2) ? TableName() + "." + NumField() : "(" + NumLocal() + " + 1)";
        const std::string k = Number(), op = Pick({"<", ">", "<=", ">="});
        return in + "if " + (Below(2) ? k + " " + op + " " + v : v + " " + op + " " + k) + " then\n" + Block(level) +
               in + "end\n";
      }
      default: {
        ++mDepth;
        ++mLoops;
        std::string s;
        const std::string counter = "i" + std::to_string(mLoops);
        switch (Below(8)) {
          case 0:
            s = in + "for " + counter + " = " + std::to_string(Below(3)) + ", " + std::to_string(Below(6)) + " do\n" +
                Block(level) + in + "  n1 = n1 + " + counter + "\n" + in + "end\n";
            break;
          case 1:
            s = in + "local " + counter + " = 0\n" + in + "while " + counter + " < " + std::to_string(1 + Below(5)) +
                " and " + NumExp(2) + " ~= 12345 do\n" + in + "  " + counter + " = " + counter + " + 1\n" + Block(level) +
                in + "end\n";
            break;
          case 2:
            s = in + "local " + counter + " = " + std::to_string(Below(4)) + "\n" + in + "repeat\n" + Block(level) + in +
                "  " + counter + " = " + counter + " - 1\n" + in + "until " + counter + " <= 0\n";
            break;
          case 3:
            s = in + "foreach " + counter + " in " + TableName() + " do\n" + in + "  log = cap(log .. \",\" .. " +
                counter + ")\n" + Block(level) + in + "end\n";
            break;
          case 5:
            // Fields read by string keys, the same key objects every round.
            s = in + "for " + counter + " = 1, 3 do\n" + in + "  " + NumLocal() + " = num(" + TableName() + "[\"" +
                NumField() + "\"]) + num(" + TableName() + "[" + std::string(Pick({"\"z\"", "\"item\"", "l0", "g1"})) +
                "])\n" + Block(level) + in + "end\n";
            break;
          case 4:
            // An insertion step: a compound test of a counter and a field it keys.
            s = in + "local " + counter + " = " + std::to_string(Below(5)) + "\n";
            {
              // The table in a local of the loop's own.
              const std::string t = counter + "t";
              s += in + "local " + t + " = " + TableName() + "\n";
              s += in + "while " + counter + " >= 1 and " + t + "[" + counter + "] " + Pick({">", "<"}) + " " +
                   NumExp(2) + " do\n" + in + "  " + t + "[" + counter + " + 1] = " + t + "[" + counter + "]\n" + in +
                   "  " + counter + " = " + counter + " - 1\n" + Block(level) + in + "end\n";
            }
            break;
          case 6: {
            // An action weighed as scripts plan: fields of a table in a local as keys,
            // operands and tested values, read field after field.
            const std::string a = counter + "a";
            const std::string ops[] = {Pick({"+", "-", "*", "/"}), Pick({"+", "-", "*", "/"}), Pick({"+", "-", "*", "/"})};
            const std::string k = Number(), f = NumField(), test = Pick({"<", ">"});
            // (A table made in the loop names a field of the other one in kind.)
            const std::string made = "{kind = \"" + std::string(Pick({"x", "y"})) + "\", x = " + Number() +
                                     ", y = " + Number() + ", vx = " + Number() + "}";
            s = in + "for " + counter + " = 1, 3 do\n" + in + "  local " + a + " = " + (Below(2) ? made : TableName()) +
                "\n";
            s += in + "  local " + a + "b = " + TableName() + "\n";
            s += in + "  " + NumLocal() + " = num(" + a + "b[" + a + "." + Pick({"kind", "x", "y", "item"}) + "]) " +
                 ops[0] + " " + a + "." + NumField() + " " + ops[1] + " " + a + "." + NumField() + " " + ops[2] + " " +
                 TableName() + "." + NumField() + "\n";
            s += in + "  if " + (Below(2) ? a + "." + f + " " + test + " " + k : k + " " + test + " " + a + "." + f) +
                 " and " + TableName() + "." + NumField() + " " + Pick({"<", ">"}) + " " + a + "." + f + " then " +
                 NumLocal() + " = " + NumLocal() + " - 1 end\n";
            s += in + "  log = cap(log .. \":\" .. num(n0) .. \":\" .. num(n1))\n";
            s += Block(level) + in + "end\n";
            break;
          }
          default:
            // Many fields: the table's array, or its entries in the shared index.
            s = in + "for " + counter + " = 1, " + std::to_string(10 + Below(50)) + " do " + TableName() + "[" +
                Pick({"", "\"k\" .. ", "0.5 + "}) + counter + " * " + std::to_string(1 + Below(3)) + "] = " + counter +
                " end\n";
            break;
        }
        --mDepth;
        return s;
      }
    }
  }

  u32 mState;
  int mDepth = 0;
  int mLoops = 0;
  bool mHelpers = true;
};

// num(v): v when it is a number, else 0.
void Num(int nargs, int result) {
  const bool number = nargs > 0 && VM::mpStack[0].type == VM::TYPE_NUMBER;
  VM::ReturnNumber(result, number ? VM::GetNumber(&VM::mpStack[0]) : 0.0f);
}

// cap(v): a string of more than 300 characters cut to its first 300, anything else as it
// is; so that strings that double in a loop stay short.
void Cap(int nargs, int result) {
  const char* text = nargs > 0 ? VM::GetString(&VM::mpStack[0]) : nullptr;
  if (text && std::strlen(text) > 300) {
    VM::VMObject* cut = VM::NewString(301);
    if (cut) {
      std::memcpy(cut->text, text, 300);
      cut->text[300] = 0;
    }
    VM::VarType v;
    VM::SetObject(&v, cut);
    VM::ReturnValue(result, v);
    return;
  }
  VM::ReturnValue(result, nargs > 0 ? VM::mpStack[0] : VM::MakeValue(VM::TYPE_NIL, 0));
}

// inst(): a new table whose parent is the class table of the run, held in the global cls.
VM::VMObject* gClass = nullptr;
void Inst(int, int result) {
  VM::VarType v;
  VM::SetObject(&v, VM::NewTable(gClass));
  VM::ReturnValue(result, v);
}

// The globals a script leaves and the lines it prints (each repeat count line left out:
// when those print depends on the clock).
std::string RunScript(const std::vector<u8>& image, bool fast) {
  VM::SetFastPaths(fast);
  VM::Destroy();
  VM::Create();
  ConsoleCapture console;
  std::string out;
  VM::SetVarFunction(Str_Crc32("cap"), VM::NewFunction(Str_Crc32("cap"), 1, &Cap, nullptr));
  VM::SetVarFunction(Str_Crc32("num"), VM::NewFunction(Str_Crc32("num"), 1, &Num, nullptr));
  VM::SetVarFunction(Str_Crc32("inst"), VM::NewFunction(Str_Crc32("inst"), 0, &Inst, nullptr));
  gClass = VM::NewTable(nullptr);
  VM::VarType cls;
  VM::SetObject(&cls, gClass);
  VM::SetVar(Str_Crc32("cls"), &cls);
  if (DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), (int)image.size(), "test") != 1)
    return "not loaded: " + console.Text();
  VM::SetStepBudget(30000);
  VM::Call(Str_Crc32("main"), 0, 0, -1);
  out += VM::StepBudgetExhausted() ? "stopped\n" : "ran\n";
  VM::SetStepBudget(-1);
  VM::CollectGarbage();
  out += compiler::Globals();
  const std::string lines = console.Text();
  for (size_t at = 0, end; at < lines.size(); at = end + 1) {
    end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    if (line.find(" ... repeated ") == std::string::npos) out += line + "\n";
  }
  return out;
}

class FastPaths : public VMTest {
 protected:
  void TearDown() override {
    VM::SetFastPaths(true);
    VMTest::TearDown();
  }
};

TEST_F(FastPaths, RandomScriptsComputeWhatThePlainPathsDo) {
  int stopped = 0, errors = 0;
  for (u32 seed = 1; seed <= 300; ++seed) {
    const std::string text = ScriptMaker(seed).Make();
    std::vector<u8> image;
    ASSERT_TRUE(ScriptImage_Compile(text.data(), (int)text.size(), &image)) << text;
    const std::string plain = RunScript(image, false);
    const std::string fast = RunScript(image, true);
    ASSERT_NE(plain.compare(0, 10, "not loaded"), 0) << plain << text;
    ASSERT_EQ(fast, plain) << "seed " << seed << "\n" << text;
    stopped += plain.compare(0, 7, "stopped") == 0;
    errors += plain.find("Error") != std::string::npos || plain.find("Can't") != std::string::npos;
  }
  // The scripts mostly run to their end, and some meet errors on the way.
  EXPECT_LT(stopped, 40);
  EXPECT_GT(errors, 0);
}

// Fields added while a table is walked (by a script's foreach, or by TableCall's
// callback) show or not as they would if every field were an entry, also when the
// additions move the table's fields from its slots into entries half way, and when a walk
// nested in another one over the same table adds them (the outer walk goes on in the
// order made for the fields there are then).
TEST_F(FastPaths, WalksGoOnAcrossTheMoveIntoEntries) {
  const std::string text =
      "function walk(size, adds) "
      "  local t = {} for i = 1, size do t[\"f\" .. i] = i end "
      "  local n = 0 local seen = \"\" "
      "  foreach v in t do "
      "    seen = seen .. v .. \",\" n = n + 1 "
      "    if n <= adds then t[\"g\" .. n] = 100 + n end "
      "  end "
      "  return seen "
      "end "
      "function nested(size, adds) "
      "  local t = {} for i = 1, size do t[\"f\" .. i] = i end "
      "  local seen = \"\" "
      "  foreach v in t do "
      "    local n = 0 "
      "    foreach w in t do "
      "      n = n + 1 "
      "      if n == 2 and adds > 0 then t[\"g\" .. adds] = 100 + adds adds = adds - 1 end "
      "    end "
      "    seen = seen .. v .. \":\" .. n .. \",\" "
      "  end "
      "  return seen "
      "end "
      "function main() "
      "  log = \"\" "
      "  for size = 0, 9 do for adds = 0, 12 do log = log .. size .. \"/\" .. adds .. \":\" .. walk(size, adds) .. \"|\" end "
      "  end "
      "  for size = 1, 8 do for adds = 0, 6 do log = log .. nested(size, adds) .. \"|\" end end "
      "end";
  std::vector<u8> image;
  ASSERT_TRUE(ScriptImage_Compile(text.data(), (int)text.size(), &image));
  const std::string plain = RunScript(image, false);
  EXPECT_EQ(RunScript(image, true), plain);
  EXPECT_EQ(plain.find("Error"), std::string::npos) << plain;

  // The engine's walk.
  struct Walk {
    std::string seen;
    VM::VMObject* table;
    int adds;
  };
  auto walk = [](int size, int adds) {
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::LockObject(t);
    for (int i = 0; i < size; ++i) {
      const VM::VarType v = Num((float)i);
      VM::SetTableVar(t, Str_Crc32(("f" + std::to_string(i)).c_str()), &v);
    }
    Walk w{"", t, adds};
    VM::TableCall(
        t,
        [](int, VM::VarType* value, void* user) {
          Walk* at = static_cast<Walk*>(user);
          at->seen += std::to_string((int)VM::GetNumber(value)) + ",";
          if (at->adds-- > 0) {
            const VM::VarType v = Num(100.0f + (float)at->adds);
            VM::SetTableVar(at->table, Str_Crc32(("g" + std::to_string(at->adds)).c_str()), &v);
          }
        },
        &w);
    VM::UnlockObject(t);
    return w.seen;
  };
  for (int size = 1; size <= 9; ++size) {
    for (int adds = 0; adds <= 12; ++adds) {
      VM::SetFastPaths(false);
      VM::Destroy();
      VM::Create();
      const std::string expect = walk(size, adds);
      VM::SetFastPaths(true);
      VM::Destroy();
      VM::Create();
      EXPECT_EQ(walk(size, adds), expect) << size << " fields, " << adds << " added";
    }
  }
}

// A loop's walk over a table's slots takes its first and last steps as the general step
// does, and a loop whose iterator nothing else names takes it up again once its walk is
// over: walks of every size, tables that change between walks and during them, walks
// left by a return (their iterator still going), the same loop nested in itself through
// recursion, and loops whose iterator register a later local reuses.
TEST_F(FastPaths, LoopsTakeUpTheirFinishedIteratorAgain) {
  const std::string text =
      "function sum(t) local s = 0 foreach v in t do s = s + v end return s end "
      "function first(t) foreach v in t do return v end return 0 - 1 end "
      "function deep(t, d) "
      "  local s = \"\" "
      "  foreach v in t do "
      "    s = s .. v .. \",\" "
      "    if d > 0 then s = s .. \"(\" .. deep(t, d - 1) .. \")\" end "
      "  end "
      "  return s "
      "end "
      "function reuse(t) "
      "  local n = 0 foreach v in t do n = n + v end "
      "  local after = n * 2 "
      "  foreach v in t do after = after + v end "
      "  return after "
      "end "
      "function main() "
      "  log = \"\" "
      "  local tables = {} "
      "  for size = 0, 10 do "
      "    local t = {} for i = 1, size do t[\"f\" .. i] = i * 3 end "
      "    tables[size + 1] = t "
      "  end "
      "  for round = 1, 3 do "
      "    for i = 1, 11 do "
      "      local t = tables[i] "
      "      log = log .. sum(t) .. \"/\" .. first(t) .. \"/\" .. reuse(t) .. \",\" "
      "      t[\"r\" .. round] = round "
      "    end "
      "  end "
      "  log = log .. deep(tables[3], 2) .. \"|\" .. deep({a = 1}, 3) .. \"|\" "
      "  local grow = {a = 1, b = 2} "
      "  foreach v in grow do "
      "    if v < 6 then grow[\"c\" .. v] = v + 4 end "
      "    log = log .. v .. \";\" "
      "  end "
      "  local many = 0 "
      "  for r = 1, 400 do many = many + sum(tables[4]) end "
      "  log = log .. many "
      "end";
  std::vector<u8> image;
  ASSERT_TRUE(ScriptImage_Compile(text.data(), (int)text.size(), &image));
  const std::string plain = RunScript(image, false);
  EXPECT_EQ(RunScript(image, true), plain);
  EXPECT_EQ(plain.find("Error"), std::string::npos) << plain;
  EXPECT_EQ(plain.compare(0, 3, "ran"), 0) << plain;
}

// Chains of `..` joined at once read each text where the chain would: literals, values
// of every type, a register the chain reads after it wrote it, and chains the join does
// not take whole (a jump into them, a register written on the way).
TEST_F(FastPaths, JoinsReadEveryTextWhereTheChainWould) {
  struct Case {
    const char* body;
    const char* r;
  } const cases[] = {
      {"r = \"a\" .. 1 .. \"b\" .. 2.5 .. nil .. true .. false .. 0x2A", "a1b2.500000niltruefalse0x0000002a"},
      {"local t = {} r = \"<\" .. t .. \">\" .. main .. -0.004", "<Table>Function0"},
      {"local s = \"x\" s = s .. s .. \"y\" .. s r = s", "xxyx"},
      {"local a = \"p\" local b = \"q\" a = a .. b .. a b = b .. a .. b r = a .. \"/\" .. b", "pqp/qpqpq"},
      {"r = \"\" for i = 1, 3 do r = r .. i .. (i > 1 and \"+\" or \"-\") .. \"|\" end", "1true|2true|3true|"},
      {"local n = 0 r = \"n\" .. n .. \"m\" .. (n + 1) .. \"k\" .. add(n, 2) .. \"\" .. \"\"", "n0m1k2"},
      {"r = \"\" .. \"\" .. \"\"", ""},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("function add(a, b) return a + b end function main() ") + c.body + " end";
    std::vector<u8> image;
    ASSERT_TRUE(ScriptImage_Compile(text.data(), (int)text.size(), &image)) << text;
    const std::string plain = RunScript(image, false);
    EXPECT_EQ(RunScript(image, true), plain) << text;
    EXPECT_NE(plain.find(std::string("\"") + c.r + "\""), std::string::npos) << text << "\n" << plain;
  }
}

// Runs a script's main both ways: the same globals and lines, with the global r holding
// the text r.
void ExpectBothWays(const std::string& text, const char* r) {
  std::vector<u8> image;
  ASSERT_TRUE(ScriptImage_Compile(text.data(), (int)text.size(), &image)) << text;
  const std::string plain = RunScript(image, false);
  EXPECT_EQ(RunScript(image, true), plain);
  EXPECT_NE(plain.find("\"" + std::string(r) + "\""), std::string::npos) << plain;
}

// One string as the key of many tables: tables that hold the key in different slots,
// in entries chained or in the shared index, a table lacking it until a store adds it,
// an instance whose class holds it, and a table whose fields move from its slots into
// entries. Each read and write reaches the table's own field.
TEST_F(FastPaths, StringKeysReachTheirFieldInEveryTable) {
  const std::string text =
      "function main() "
      "  local k = \"name\" .. 7 "
      "  local a = {name7 = 1, x = 2} "
      "  local b = {x = 5, y = 6, name7 = 3} "
      "  local c = {} for i = 1, 20 do c[\"f\" .. i] = i end c.name7 = 4 "
      "  local d = {} for i = 1, 60 do d[\"g\" .. i] = i end d.name7 = 5 "
      "  local e = {x = 1} "
      "  local f = inst() cls.name7 = 6 "
      "  r = \"\" "
      "  for round = 1, 3 do "
      "    r = r .. a[k] .. b[k] .. c[k] .. d[k] .. \",\" .. e[k] .. f[k] .. \";\" "
      "    a[k] = a[k] + 10 b[k] = b[k] + 20 c[k] = c[k] + 30 d[k] = d[k] + 40 f[k] = f[k] + 1 "
      "    if round == 2 then e[k] = 0 end "
      "  end "
      "  for i = 1, 10 do a[\"h\" .. i] = i end "
      "  r = r .. \"|\" .. a[k] .. b[k] .. c[k] .. d[k] .. e[k] .. f[k] .. cls.name7 "
      "  a[k] = 0 d[k] = 0 "
      "  r = r .. \"|\" .. a[k] .. d[k] .. a.name7 .. d.name7 "
      "end";
  ExpectBothWays(text, "1345,nil6;11233445,nil7;21436485,08;|316394125099|0000");
}

// Counted loops that sum a table's values as one instruction (s = s + t[i], s = s - t[i])
// against the plain paths: an array, one with holes, one whose last keys lie past its
// array, a short list the table holds itself, an instance of a class, a value that is no
// table, a counter with a fraction, a loop that does not run, and loops whose step and
// test registers are read again or not (the registers the loop leaves, as it stores them).
TEST_F(FastPaths, SumLoopsAddWhatTheirInstructionsWould) {
  const std::string text =
      "function sum(t, a, b) local s = 0 for i = a, b do s = s + t[i] end return s end "
      "function less(t, a, b) local s = 1000 for i = a, b do s = s - t[i] end return s end "
      "function main() "
      "  local t = {} for i = 1, 40 do t[i] = i * 3 end "
      "  local h = {} for i = 1, 40 do h[i] = i end h[7] = nil h[14] = nil h[40] = nil "
      "  local p = {} for i = 1, 20 do p[i] = i end p[30] = 5 p[31] = 6 "
      "  local short = {} short[1] = 2 short[2] = 4 short[3] = 6 "
      "  local o = inst() o[1] = 1 o[2] = 2 cls[3] = 3 "
      "  r = sum(t, 1, 40) .. \"|\" .. sum(h, 1, 40) .. \"|\" .. sum(p, 1, 31) .. \"|\" .. sum(short, 1, 3) .. "
      "\"|\" .. sum(o, 1, 3) .. \"|\" .. sum(t, 0.5, 4) .. \"|\" .. sum(t, 5, 1) .. \"|\" .. less(t, 2, 4) "
      "  local q = {} for i = 1, 8 do q[i] = 1 end "
      "  local s = 0 for i = 1, 8 do s = s + q[i] end "
      "  r = r .. \"|\" .. s "
      "  r = r .. \"|\" .. sum(5, 1, 3) "
      "end";
  ExpectBothWays(text, "2460|759|221|12|6|0|0|973|8|0");
}

// Stores keyed by a sum of a constant, t[i + 1] = v, run as one instruction with the sum,
// against the plain paths: a shift up an array that grows past its end, an instance,
// keys with fractions and below 1, a store over a string, and a value that is no table.
TEST_F(FastPaths, StoresKeyedBySumsStoreWhatTheirInstructionsWould) {
  const std::string text =
      "function main() "
      "  local a = {} for i = 1, 5 do a[i] = i * 10 end "
      "  local i = 5 while i >= 1 do a[i + 1] = a[i] i = i - 1 end "
      "  local o = inst() for k = 1, 3 do o[k + 1] = k end "
      "  local f = {} for k = 1, 3 do local x = k / 2 f[x + 1] = k f[x - 3 + 1] = k end "
      "  local s = {} s[2] = \"text\" local one = 1 s[one + 1] = 7 "
      "  local n = 5 n[n + 1] = 3 "
      "  r = a[1] .. \",\" .. a[2] .. \",\" .. a[6] .. \"|\" .. o[2] .. o[4] .. \"|\" .. f[1.5] .. f[2] .. f[2.5] .. "
      "\"|\" .. f[0 - 1.5] .. f[0 - 1] .. \"|\" .. s[2] "
      "end";
  ExpectBothWays(text, "10,10,50|13|123|12|7");
}

// Arithmetic of two fields read one after the other, stored into a field: in slots, with
// the second table's fields moved into entries half way, with a first table that has a
// parent, and numbers stored over a string and a table, whose locks they drop.
TEST_F(FastPaths, FieldArithmeticReadsAndStoresWhatItsInstructionsWould) {
  const std::string text =
      "function step(a, b) "
      "  a.x = a.x + b.d  a.y = a.y - b.e  a.z = a.z * b.m  a.w = a.w / b.n "
      "  return a.x .. \",\" .. a.y .. \",\" .. a.z .. \",\" .. a.w "
      "end "
      "function main() "
      "  local a = {x = 1, y = 2, z = 3, w = 4} local b = {d = 2, e = 3, m = 0.5, n = 4} "
      "  r = \"\" for i = 1, 3 do r = r .. step(a, b) .. \";\" end "
      "  b.f1 = 1 b.f2 = 2 b.f3 = 3 b.f4 = 4 b.f5 = 5 b.f6 = 6 b.f7 = 7 "
      "  r = r .. step(a, b) .. \";\" "
      "  local o = inst() o.x = 10 o.y = 20 o.z = 1 o.w = 1 "
      "  r = r .. step(o, b) .. \";\" .. step(a, {d = 1, e = 2, m = 2, n = 0.5}) .. \";\" "
      "  local s = {n = 1, v = \"a\" .. 1, t = {}} "
      "  for i = 1, 3 do s.v = s.n + i  s.t = s.n * i end "
      "  r = r .. s.v .. \",\" .. s.t "
      "end";
  ExpectBothWays(text, "3,-1,1.500000,1;5,-4,0.750000,0.250000;7,-7,0.375000,0.062500;9,-10,0.187500,0.015625;12,17,0.500000,0.250000;10,-12,0.375000,0.031250;4,3");
}

// Whole-number keys of a table's array: -0 is a key of its own beside 0, and fractions,
// negative numbers and numbers past the array are not slots of it.
TEST_F(FastPaths, ArraySlotsAreTheWholeNumbersOnly) {
  const std::string text =
      "function main() "
      "  local t = {} "
      "  for i = 0, 40 do t[i] = i end "
      "  local mz = 0 * (0 - 1) "
      "  t[mz] = \"minus zero\" t[2.5] = \"half\" t[0 - 3] = \"minus three\" t[5000] = \"far\" "
      "  r = t[0] .. \"|\" .. t[mz] .. \"|\" .. t[2.5] .. \"|\" .. t[0 - 3] .. \"|\" .. t[5000] .. \"|\" .. t[40] "
      "  local n = 0 foreach v in t do n = n + 1 end "
      "  r = r .. \"|\" .. n "
      "end";
  ExpectBothWays(text, "0|minus zero|half|minus three|far|40|45");
}

}  // namespace

namespace {

// Values left in registers that no instruction reads before writing them again, but a
// native, a collection, a dropped lock or the caller may see: the shortcuts must store
// each exactly as the plain paths do. Each program stores a constant that a fused
// instruction takes directly (LOADNUM and ADD) into a register written again before any
// instruction reads it, and something else looks at that register in between.

// peek(k): the register k above its one argument, in its own frame.
void Peek(int nargs, int result) {
  const int k = nargs > 0 && VM::mpStack[0].type == VM::TYPE_NUMBER ? (int)VM::GetNumber(&VM::mpStack[0]) : 0;
  VM::ReturnValue(result, VM::mpStack[1 + k]);
}

// isfree(): whether the object noted before the run is free again.
int gWatched = -1;
void IsFree(int, int result) {
  VM::ReturnBool(result, gWatched >= 0 && VM::maObjects[gWatched].kind == VM::KIND_FREE);
}

// Runs main (base 10, its result in slot 0) of the program `define` makes, in a fresh
// machine with or without the shortcuts; what it returns and the console's lines.
std::string RunWords(void (*define)(), bool fast) {
  VM::SetFastPaths(fast);
  VM::Destroy();
  VM::Create();
  ConsoleCapture console;
  VM::SetVarFunction(Str_Crc32("peek"), VM::NewFunction(Str_Crc32("peek"), 1, &Peek, nullptr));
  VM::SetVarFunction(Str_Crc32("isfree"), VM::NewFunction(Str_Crc32("isfree"), 0, &IsFree, nullptr));
  define();
  VM::maFullStack[0] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
  VM::Call(Str_Crc32("main"), 10, 0, 0);
  return compiler::ValueText(&VM::maFullStack[0], 0) + "\n" + console.Text();
}

TEST_F(FastPaths, StoresThatOnlyNativesCollectionsAndCallersSeeAreKept) {
  struct Case {
    const char* what;
    void (*define)();
    const char* result;  // as the plain paths give it
  } const cases[] = {
      {"a native reading above its arguments",
       [] {
         WordAsm as;
         as.LoadNum(4, 42).Abc(VM::ADD, 6, 4, 5);  // r4 = 42, taken by the ADD directly
         as.GetGlobal(2, "peek").LoadNum(3, 0).Call(2, 3, 1, 7);  // peek sees r4
         as.LoadNum(4, 0).RetVal(7);
         as.Define("main");
       },
       "2:42280000"},
      {"a collection while the calls run",
       [] {
         WordAsm as;
         as.NewTable(4);                            // the last free object, named by r4 only
         as.LoadNum(4, 2).Abc(VM::ADD, 6, 4, 5);    // r4 names it no longer
         as.NewTable(7);                            // none free: the collection frees the first
         as.LoadNum(4, 0).RetVal(7);
         as.Define("main");
         for (int free = VM::mnFreeObjects; free > 1; --free) VM::LockObject(VM::NewString("held"));
       },
       "{}"},
      {"an object losing its last lock",
       [] {
         WordAsm as;
         as.GetGlobal(4, "g");                      // r4 names the table only g holds
         as.LoadNum(4, 3).Abc(VM::ADD, 6, 4, 5);    // r4 names it no longer
         as.LoadNum(8, 0).SetGlobal(8, "g");        // its last lock goes: it is freed at once
         as.LoadNum(4, 0);
         as.GetGlobal(2, "isfree").Call(2, 3, 0, 7).RetVal(7);
         as.Define("main");
         VM::VMObject* t = VM::NewTable(nullptr);
         gWatched = VM::ObjectIndex(t);
         VM::VarType v;
         VM::SetObject(&v, t);
         VM::SetVar(Str_Crc32("g"), &v);
       },
       "1:00000001"},
      {"the caller, after the call returns",
       [] {
         WordAsm f;
         f.LoadNum(1, 42).Abc(VM::ADD, 2, 1, 0).Return();  // f reads its r1 no more
         f.Define("f");
         WordAsm as;
         as.GetGlobal(2, "f").Call(2, 3, 0, -1);
         as.GetGlobal(2, "peek").LoadNum(3, 0).Call(2, 3, 1, 7);  // f's r1 is main's r4
         as.RetVal(7);
         as.Define("main");
       },
       "2:42280000"},
  };
  for (const Case& c : cases) {
    const std::string plain = RunWords(c.define, false);
    EXPECT_EQ(plain.substr(0, plain.find('\n')), c.result) << c.what << "\n" << plain;
    EXPECT_EQ(RunWords(c.define, true), plain) << c.what;
  }
}

}  // namespace
