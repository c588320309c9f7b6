// Script benchmark: a few typical script workloads run in our virtual machine (source
// compiled by the script manager) and the same programs in the system's lua5.4,
// timed in the same run with the same clock (processor time), their rounds taking
// turns. Prints each program's best times and the ratio ours / lua of every repetition.
//
// Usage: bench_script [rounds [repetitions [program]]]: every program is measured
// `repetitions` times (best of `rounds` each), so noise on a shared machine shows in
// the ratios; program picks the programs whose names hold that text (all by default).
//
// Whole processes, for timing from outside (e.g. /usr/bin/time, pairs on one core):
//   bench_script --process <program> <calls>   runs bench() of the first program whose
//                                              name holds the text, calls times, in ours;
//   bench_script --lua <program> <calls>       prints the lua5.4 script doing the same.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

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
    // Both sides call a native: ours a method bound to an engine object, lua a C
    // function found through a metatable.
    {"native method calls", 20,
     R"(
function bench()
  local c = counter
  for i = 1, 10000 do c:add(1) end
  return 1
end
)",
     R"(
counter = setmetatable({}, {__index = {add = rawequal}})
function bench()
  local c = counter
  for i = 1, 10000 do c:add(1) end
  return 1
end
)"},
    // Both sides run a method written in script.
    {"script method calls", 20,
     R"(
function add(self, n) self.total = self.total + n end
function bench()
  local c = {total = 0, add = add}
  for i = 1, 10000 do c:add(1) end
  return c.total
end
)",
     R"(
local Counter = {}
Counter.__index = Counter
function Counter:add(n) self.total = self.total + n end
function bench()
  local c = setmetatable({total = 0}, Counter)
  for i = 1, 10000 do c:add(1) end
  return c.total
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
    // One field instruction sees a different table every time.
    {"fields of many tables", 20,
     R"(
function bench()
  if particles == nil then
    particles = {}
    for i = 1, 300 do particles[i] = {x = i, vx = 1} end
  end
  local ps = particles
  for step = 1, 20 do
    for i = 1, 300 do
      local p = ps[i]
      p.x = p.x + p.vx
      p.vx = 0 - p.vx
    end
  end
  return ps[7].x
end
)",
     nullptr},
    // String keys, equality and ordering of strings.
    {"string keys and comparisons", 40,
     R"(
function bench()
  if names == nil then
    names = {}
    counts = {}
    for i = 1, 64 do
      names[i] = "name" .. i
      counts["name" .. i] = 0
    end
  end
  local target = "name17"
  local bound = "name4"
  local hits = 0
  local low = 0
  for r = 1, 20 do
    for i = 1, 64 do
      local k = names[i]
      counts[k] = counts[k] + 1
      if k == target then hits = hits + 1 end
      if k < bound then low = low + 1 end
    end
  end
  return hits * 1000 + low
end
)",
     nullptr},
    // Compound conditions in a tight loop: an insertion sort.
    {"insertion sort", 20,
     R"(
function bench()
  local t = {}
  local n = 120
  for i = 1, n do t[i] = n - i end
  for i = 2, n do
    local v = t[i]
    local j = i - 1
    while j >= 1 and t[j] > v do
      t[j + 1] = t[j]
      j = j - 1
    end
    t[j + 1] = v
  end
  return t[1] + t[n] * 1000
end
)",
     nullptr},
    // Arithmetic on numbers with fractions in locals.
    {"float loop", 20,
     R"(
function bench()
  local x = 0.5
  local y = 0.25
  local z = 3
  for i = 1, 5000 do
    x = x * 0.5 + y
    y = y * 0.75 + 0.125
    z = z - (z - 2) / 4
  end
  return (x + y + z) * 1000
end
)",
     nullptr},
    // A new short list every time round: tables and their entries come and go within
    // one call, far more of them than the pools hold.
    {"short lists", 20,
     R"(
function bench()
  local n = 0
  for i = 1, 1000 do
    local t = {}
    t[1] = i
    t[2] = i + 1
    t[3] = i + 2
    t[4] = i + 3
    n = n + t[1] + t[4]
  end
  return n
end
)",
     nullptr},
    {"nested tables", 20,
     R"(
function bench()
  local w = {player = {pos = {x = 0, y = 0}, vel = {x = 1, y = 2}}}
  for i = 1, 5000 do
    w.player.pos.x = w.player.pos.x + w.player.vel.x
    w.player.pos.y = w.player.pos.y + w.player.vel.y
  end
  return w.player.pos.x + w.player.pos.y
end
)",
     nullptr},
};

// Processor time of this process, the clock lua's os.clock reads too.
double Now() { return (double)std::clock() / CLOCKS_PER_SEC; }

// One round of ours: p.reps calls of bench(), collecting between calls as a frame
// would; returns its time, and the result of the last call in *result.
double RoundOurs(const Program& p, std::string* result) {
  const u32 bench = Str_Crc32("bench");
  const double t0 = Now();
  for (int i = 0; i < p.reps; ++i) {
    DScriptMgr::Call(bench, 0, 0);
    if (i + 1 < p.reps) VM::CollectGarbage();
  }
  const double t = Now() - t0;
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
  return t;
}

// A lua5.4 process running the same program: each line it reads runs one round of
// p.reps calls, timed by the interpreter itself, and it answers with the time and the
// last result. Rounds of both sides take turns, so both meet the same machine load.
class Lua {
 public:
  explicit Lua(const Program& p) {
    std::string script = p.lua ? p.lua : p.ours;
    script += "for line in io.lines() do\n";
    script += "  local last\n";
    script += "  local t0 = os.clock()\n";
    script += "  for i = 1, " + std::to_string(p.reps) + " do last = bench() end\n";
    script += "  local t = os.clock() - t0\n";
    script += "  if type(last) == 'string' then last = #last .. ' chars' else last = string.format('%.0f', last) end\n";
    script += "  io.write(string.format('%.9f %s\\n', t, last))\n";
    script += "  io.flush()\n";
    script += "end\n";
    const int fd = mkstemp(mPath);
    if (fd < 0) return;
    FILE* f = fdopen(fd, "w");
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
    int toLua[2], fromLua[2];
    if (pipe(toLua) != 0) return;
    if (pipe(fromLua) != 0) {
      close(toLua[0]);
      close(toLua[1]);
      return;
    }
    mPid = fork();
    if (mPid == 0) {
      dup2(toLua[0], 0);
      dup2(fromLua[1], 1);
      close(toLua[0]);
      close(toLua[1]);
      close(fromLua[0]);
      close(fromLua[1]);
      execlp("lua5.4", "lua5.4", mPath, (char*)nullptr);
      _exit(127);
    }
    close(toLua[0]);
    close(fromLua[1]);
    mIn = fdopen(toLua[1], "w");
    mOut = fdopen(fromLua[0], "r");
  }
  ~Lua() {
    if (mIn) std::fclose(mIn);
    if (mOut) std::fclose(mOut);
    if (mPid > 0) waitpid(mPid, nullptr, 0);
    std::remove(mPath);
  }
  // One round's time, or -1 when lua5.4 can't be run.
  double Round(std::string* result) {
    if (!mIn || !mOut) return -1.0;
    std::fputs("run\n", mIn);
    std::fflush(mIn);
    double t = -1.0;
    char value[64] = "";
    if (std::fscanf(mOut, "%lf %63[^\n]", &t, value) < 1) return -1.0;
    *result = value;
    return t;
  }

 private:
  char mPath[32] = "/tmp/bench_script_XXXXXX";
  pid_t mPid = -1;
  FILE* mIn = nullptr;
  FILE* mOut = nullptr;
};

}  // namespace

// The script manager with the engine object "counter" that the programs call.
Counter* StartScripts() {
  OSInit();
  Mem_InitMainHeaps();
  DScriptMgr::Create();
  Counter* counter = new Counter;
  VM::VarType table;
  VM::SetObject(&table, counter->GetNomvexTable());
  VM::SetVar(Str_Crc32("counter"), &table);
  return counter;
}

void StopScripts(Counter* counter) {
  delete counter;
  Counter::sClass.Destroy();
  DScriptMgr::Destroy();
}

// The whole-process forms (see the top of the file); the exit status.
int RunProcess(const char* mode, const char* name, int calls) {
  const Program* p = nullptr;
  for (const Program& q : kPrograms)
    if (!p && std::strstr(q.name, name)) p = &q;
  if (!p || calls < 0) {
    std::fprintf(stderr, "bench_script: no program '%s'\n", name);
    return 2;
  }
  if (std::strcmp(mode, "--lua") == 0) {
    std::printf("%s\nfor i = 1, %d do bench() end\n", p->lua ? p->lua : p->ours, calls);
    return 0;
  }
  Counter* counter = StartScripts();
  int status = 0;
  if (!DScriptMgr::LoadScript(p->ours, (int)std::strlen(p->ours), "bench.ds")) {
    status = 1;
  } else {
    const u32 bench = Str_Crc32("bench");
    for (int i = 0; i < calls; ++i) {
      DScriptMgr::Call(bench, 0, 0);
      VM::CollectGarbage();
    }
  }
  StopScripts(counter);
  return status;
}

int main(int argc, char** argv) {
  if (argc == 4 && (std::strcmp(argv[1], "--process") == 0 || std::strcmp(argv[1], "--lua") == 0))
    return RunProcess(argv[1], argv[2], std::atoi(argv[3]));
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* only = argc > 3 ? argv[3] : nullptr;
  // A lua5.4 that is missing or gone shows as such in the table, not as a broken pipe.
  std::signal(SIGPIPE, SIG_IGN);
  Counter* counter = StartScripts();

  std::printf("best of %d rounds, %d repetitions; processor time on both sides\n", rounds, repetitions);
  std::printf("%-30s %10s %10s %7s  %s\n", "program", "ours", "lua5.4", "median", "ours / lua per repetition");
  double worst = 0.0, worstMedian = 0.0;
  for (const Program& p : kPrograms) {
    if (only && !std::strstr(p.name, only)) continue;
    double bestOurs = 1e30, bestLua = 1e30, worstRatio = 0.0;
    std::vector<double> each;
    std::string ratios, ourResult, luaResult;
    bool failed = !DScriptMgr::LoadScript(p.ours, (int)std::strlen(p.ours), "bench.ds");
    if (failed) std::printf("%-30s %s\n", p.name, "not compiled");
    Lua lua(p);
    for (int rep = 0; rep < repetitions && !failed; ++rep) {
      double ours = 1e30, theirs = 1e30;
      for (int r = 0; r < rounds && !failed; ++r) {
        ours = std::min(ours, RoundOurs(p, &ourResult));
        const double t = lua.Round(&luaResult);
        if (t < 0) {
          std::printf("%-30s %s\n", p.name, "no lua5.4");
          failed = true;
        }
        theirs = std::min(theirs, t);
      }
      if (failed) break;
      bestOurs = std::min(bestOurs, ours);
      bestLua = std::min(bestLua, theirs);
      const double ratio = ours / theirs;
      worstRatio = std::max(worstRatio, ratio);
      each.push_back(ratio);
      char buf[16];
      std::snprintf(buf, sizeof buf, " %.2f", ratio);
      ratios += buf;
    }
    DScriptMgr::UnloadScript("bench.ds", 0);
    if (failed) continue;
    if (worstRatio > worst) worst = worstRatio;
    std::sort(each.begin(), each.end());
    const double median = each[each.size() / 2];
    worstMedian = std::max(worstMedian, median);
    std::printf("%-30s %8.2fms %8.2fms %7.2f %s%s\n", p.name, bestOurs * 1e3, bestLua * 1e3, median, ratios.c_str(),
                ourResult == luaResult ? "" : "  (results differ!)");
    if (ourResult != luaResult) std::printf("%30s ours: %s, lua: %s\n", "", ourResult.c_str(), luaResult.c_str());
  }
  if (worst > 0) std::printf("slowest ratio ours / lua: %.2f, slowest median: %.2f\n", worst, worstMedian);
  StopScripts(counter);
  return 0;
}
