// Script benchmark: a few typical script workloads run in our virtual machine (source
// compiled by the script manager) and the same programs in the system's lua5.4,
// timed in the same run. Prints each program's best time and the ratio ours / lua.
//
// Usage: bench_script [rounds [program]]: program picks the programs whose names hold
// that text (all by default).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "script/dscriptmgr.h"

namespace {

// An engine object with two bound methods, as game objects expose themselves.
class Counter : public NomvexObject {
 public:
  static constexpr int kTypeCrc = (int)CrcLower("counter");
  float total = 0.0f;
  int IsNomvexType(int crc) override { return crc == kTypeCrc || NomvexObject::IsNomvexType(crc); }
  VM::VMObject* GetNomvexClass() override {
    return sClass.Get([](VM::VMObject* table) {
      DScriptMgr::AddClassFunction(table, "add", "counter_add", 2, &DAdd, nullptr);
      DScriptMgr::AddClassFunction(table, "get", "counter_get", 1, &DGet, nullptr);
    });
  }
  static void DAdd(int nargs, int result) {
    Counter* c = static_cast<Counter*>(GetThis(kTypeCrc));
    if (!c) return;
    if (nargs > 1 && VM::mpStack[1].type == VM::TYPE_NUMBER) c->total += VM::GetNumber(&VM::mpStack[1]);
    VM::ReturnNil(result);
  }
  static void DGet(int, int result) {
    Counter* c = static_cast<Counter*>(GetThis(kTypeCrc));
    if (c) VM::ReturnNumber(result, c->total);
  }
  static NomvexClassTable sClass;
};
NomvexClassTable Counter::sClass;

struct Program {
  const char* name;
  int reps;  // calls of bench() per timed round
  const char* ours;
  const char* lua;  // defines bench(), timed by the harness below; null: the same text as ours
};

const Program kPrograms[] = {
    {"recursive fibonacci", 20,
     R"(
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function bench()
  local s = 0
  for i = 1, 40 do s = s + fib(13) end
  return s
end
)",
     nullptr},
    {"table fill and sum", 200,
     R"(
function bench()
  local t = {}
  for i = 1, 3000 do t[i] = i end
  local s = 0
  for j = 1, 3000 do s = s + t[j] end
  return s
end
)",
     nullptr},
    {"string building", 200,
     R"(
function bench()
  local s = ""
  for i = 1, 400 do s = s .. "x" .. i end
  return s
end
)",
     nullptr},
    {"method calls on an engine object", 20,
     R"(
function bench()
  local c = counter
  for i = 1, 10000 do c:add(1) end
  return c:get()
end
)",
     R"(
local Counter = {}
Counter.__index = Counter
function Counter:add(n) self.total = self.total + n end
function Counter:get() return self.total end
counter = setmetatable({total = 0}, Counter)
function bench()
  local c = counter
  for i = 1, 10000 do c:add(1) end
  return c:get()
end
)"},
    {"field get and set", 20,
     R"(
function bench()
  local t = {}
  t.x = 0
  t.y = 1
  for i = 1, 10000 do t.x = t.x + t.y end
  return t.x
end
)",
     nullptr},
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Best time of `rounds` rounds of p.reps calls; the result of the last call in *result.
double TimeOurs(const Program& p, int rounds, std::string* result) {
  if (!DScriptMgr::LoadScript(p.ours, (int)std::strlen(p.ours), "bench.ds")) return -1.0;
  const u32 bench = Str_Crc32("bench");
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = Now();
    for (int i = 0; i < p.reps; ++i) {
      DScriptMgr::Call(bench, 0, 0);
      if (i + 1 < p.reps) VM::CollectGarbage();
    }
    const double t = Now() - t0;
    if (t < best) best = t;
    const VM::VarType& v = VM::maFullStack[0];
    char buf[64];
    if (v.type == VM::TYPE_NUMBER)
      std::snprintf(buf, sizeof buf, "%.0f", VM::GetNumber(&v));
    else if (const char* s = VM::GetString(&v))
      std::snprintf(buf, sizeof buf, "%zu chars", std::strlen(s));
    else
      std::snprintf(buf, sizeof buf, "a %s", VM::TypeName(v.type));
    *result = buf;
    VM::CollectGarbage();
  }
  DScriptMgr::UnloadScript("bench.ds", 0);
  return best;
}

// Best time in lua5.4, measured by the interpreter itself; -1 when it can't be run.
double TimeLua(const Program& p, int rounds, std::string* result) {
  std::string script = p.lua ? p.lua : p.ours;
  script += "local best, last = 1e30\n";
  script += "for r = 1, " + std::to_string(rounds) + " do\n";
  script += "  local t0 = os.clock()\n";
  script += "  for i = 1, " + std::to_string(p.reps) + " do last = bench() end\n";
  script += "  local t = os.clock() - t0\n";
  script += "  if t < best then best = t end\n";
  script += "end\n";
  script += "if type(last) == 'string' then last = #last .. ' chars' else last = string.format('%.0f', last) end\n";
  script += "print(string.format('%.9f', best), last)\n";
  char path[] = "/tmp/bench_script_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1.0;
  FILE* f = fdopen(fd, "w");
  std::fwrite(script.data(), 1, script.size(), f);
  std::fclose(f);
  const std::string cmd = std::string("lua5.4 ") + path + " 2>/dev/null";
  FILE* out = popen(cmd.c_str(), "r");
  double t = -1.0;
  char value[64] = "";
  if (out) {
    if (std::fscanf(out, "%lf %63[^\n]", &t, value) < 1) t = -1.0;
    pclose(out);
  }
  std::remove(path);
  *result = value;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  OSInit();
  Mem_InitMainHeaps();
  DScriptMgr::Create();
  Counter* counter = new Counter;
  VM::VarType table;
  VM::SetObject(&table, counter->GetNomvexTable());
  VM::SetVar(Str_Crc32("counter"), &table);

  std::printf("%-34s %12s %12s %8s\n", "program (best of rounds)", "ours", "lua5.4", "ratio");
  double worst = 0.0;
  const char* only = argc > 2 ? argv[2] : nullptr;
  for (const Program& p : kPrograms) {
    if (only && !std::strstr(p.name, only)) continue;
    std::string ourResult, luaResult;
    const double ours = TimeOurs(p, rounds, &ourResult);
    const double lua = TimeLua(p, rounds, &luaResult);
    if (ours < 0) {
      std::printf("%-34s %12s\n", p.name, "not compiled");
      continue;
    }
    if (lua < 0) {
      std::printf("%-34s %10.4f s %12s\n", p.name, ours, "no lua5.4");
      continue;
    }
    const double ratio = ours / lua;
    if (ratio > worst) worst = ratio;
    std::printf("%-34s %10.4f s %10.4f s %8.2f%s\n", p.name, ours, lua, ratio,
                ourResult == luaResult ? "" : "  (results differ!)");
    if (ourResult != luaResult) std::printf("%34s ours: %s, lua: %s\n", "", ourResult.c_str(), luaResult.c_str());
  }
  if (worst > 0) std::printf("slowest ratio ours / lua: %.2f\n", worst);
  counter->total = 0.0f;
  delete counter;
  Counter::sClass.Destroy();
  DScriptMgr::Destroy();
  return 0;
}
