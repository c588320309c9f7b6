// Script benchmark: a few typical script workloads run in our virtual machine (source
// compiled by the script manager) and the same programs in the system's lua5.4 and, where
// it is installed, in LuaJIT's interpreter (`luajit -joff`, its compiler off), timed in the
// same run with the same clock (processor time), their rounds taking turns. Prints each
// program's best times and the ratios ours / lua5.4 and ours / luajit of every repetition.
//
// Usage: bench_script [rounds [pairs [program]]]: every program is measured as `pairs`
// pairs (15 by default), each the best of `rounds` rounds (3) of ours and of each peer's,
// taking turns; the row gives the median of the pairs' ratios and their range, so noise
// on a shared machine shows. program picks the programs whose names hold that text (all
// by default).
//
// With no arguments (`make bench`'s run): 3 such runs of 7 pairs, each a process of its own, one
// after another, then every row's ratios over the runs and the goals: every row at most 0.66 x
// lua5.4 in every run, and at most 1.0 x luajit -joff in the median of the runs.
//
// Whole processes, for timing from outside (e.g. /usr/bin/time, pairs on one core):
//   bench_script --process <program> <calls>   runs bench() of the first program whose
//                                              name holds the text, calls times, in ours;
//   bench_script --lua <program> <calls>       prints the lua script doing the same (lua5.4, luajit);
//   bench_script --list                        prints each program's calls per round and name.
// bench/script_counts.sh counts both sides' instructions and dispatches with these.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/selfrun.h"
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
  const char* luaPrelude = "";  // what lua runs before the text when it is ours
};

// The text lua5.4 and luajit run for a program.
std::string LuaText(const Program& p) { return p.lua ? p.lua : std::string(p.luaPrelude) + p.ours; }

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
    // Trees of small tables built by recursion and summed by recursion; each call drops
    // its trees (the collection between calls frees them).
    {"tree recursion", 20,
     R"(
function make(d)
  if d == 0 then return {item = 1} end
  return {left = make(d - 1), right = make(d - 1), item = d}
end
function check(t)
  if t.left == nil then return t.item end
  return t.item + check(t.left) + check(t.right)
end
function bench()
  local s = 0
  for i = 1, 6 do s = s + check(make(6)) end
  return s
end
)",
     nullptr},
    // Objects made by one constructor, each carrying its methods; one call site meets
    // every object.
    {"methods of many objects", 20,
     R"(
function mover_step(self, dt)
  self.x = self.x + self.vx * dt
  if self.x > 100 then self.vx = 0 - self.vx end
  if self.x < 0 then self.vx = 0 - self.vx end
end
function mover_energy(self) return self.vx * self.vx * self.mass end
function mover(i) return {x = i, vx = 1 + i / 100, mass = 2, step = mover_step, energy = mover_energy} end
function bench()
  if movers == nil then
    movers = {}
    for i = 1, 200 do movers[i] = mover(i) end
  end
  local ms = movers
  local e = 0
  for r = 1, 10 do
    for i = 1, 200 do
      local m = ms[i]
      m:step(0.5)
      e = e + m:energy()
    end
  end
  return e
end
)",
     nullptr},
    // Events of three kinds sent to every actor through a table of handlers keyed by the
    // event's kind.
    {"event handlers", 60,
     R"(
function on_hit(actor, ev)
  actor.health = actor.health - ev.damage
  if actor.health < 0 then actor.health = 100 end
end
function on_move(actor, ev)
  actor.x = actor.x + ev.dx
  actor.y = actor.y + ev.dy
end
function on_tick(actor, ev) actor.age = actor.age + ev.dt end
function bench()
  if actors == nil then
    handlers = {hit = on_hit, move = on_move, tick = on_tick}
    actors = {}
    for i = 1, 40 do actors[i] = {health = 100, x = i, y = 0, age = 0} end
    events = {}
    for i = 1, 10 do
      events[i * 3 - 2] = {kind = "hit", damage = i}
      events[i * 3 - 1] = {kind = "move", dx = 1, dy = 0 - 1}
      events[i * 3] = {kind = "tick", dt = 2}
    end
  end
  local hs = handlers
  local as = actors
  local es = events
  for e = 1, 30 do
    local ev = es[e]
    local h = hs[ev.kind]
    for a = 1, 40 do h(as[a], ev) end
  end
  return as[1].health + as[40].x + as[7].age
end
)",
     nullptr},
    // Agents weigh a list of actions against their needs and take the best one.
    {"AI plans", 40,
     R"(
function plan(agent, actions, n)
  local best = nil
  local bestScore = 0 - 1000000
  for i = 1, n do
    local a = actions[i]
    local score = agent[a.need] * a.gain - a.cost * agent.fatigue
    if a.range > 0 and agent.distance > a.range then score = score - 50 end
    if score > bestScore then
      best = a
      bestScore = score
    end
  end
  return best
end
function bench()
  if agents == nil then
    actions = {}
    actions[1] = {name = "eat", need = "hunger", gain = 2, cost = 1, range = 0}
    actions[2] = {name = "sleep", need = "fatigue", gain = 3, cost = 0, range = 0}
    actions[3] = {name = "flee", need = "fear", gain = 4, cost = 2, range = 10}
    actions[4] = {name = "fight", need = "anger", gain = 3, cost = 3, range = 2}
    actions[5] = {name = "wander", need = "boredom", gain = 1, cost = 1, range = 0}
    agents = {}
    for i = 1, 50 do
      agents[i] = {hunger = i, fatigue = 50 - i, fear = i / 2, anger = 25 - i / 2, boredom = 10, distance = i / 5}
    end
  end
  local total = 0
  for r = 1, 4 do
    for i = 1, 50 do
      local g = agents[i]
      local a = plan(g, actions, 5)
      g[a.need] = g[a.need] - a.gain
      g.fatigue = g.fatigue + a.cost
      total = total + a.gain
    end
  end
  return total
end
)",
     nullptr},
    // A line of an overlay joined from texts and numbers and handed to the engine.
    {"overlay string joins", 20,
     R"(
function bench()
  local n = 0
  local lives = 3
  for i = 1, 300 do
    local minutes = i / 40 + 0.0125
    n = n + settext("Score: " .. i * 10 .. "   Lives: " .. lives .. "   Time " .. minutes .. ":" .. i .. " / " .. "Stage 2")
  end
  return n
end
)",
     R"(
settext = string.len
function bench()
  local n = 0
  local lives = 3
  for i = 1, 300 do
    local minutes = string.format("%.6f", i / 40 + 0.0125)
    n = n + settext("Score: " .. i * 10 .. "   Lives: " .. lives .. "   Time " .. minutes .. ":" .. i .. " / " .. "Stage 2")
  end
  return n
end
)"},
    // The engine calls a script function for each of its objects (script tables of
    // engine objects, with their class as parent), which reads and writes the object's
    // own fields. Lua: a C function (pcall) calls the function for each table.
    {"native-called field reads", 40,
     R"(
function update(self)
  self.pos = self.pos + self.speed * self.scale
  if self.pos > self.limit then self.pos = 0 end
end
function bench()
  if prepared == nil then
    prepared = 1
    for i = 1, 100 do
      local o = objects[i]
      o.pos = 0
      o.speed = i
      o.scale = 0.5
      o.limit = 1000
    end
  end
  for r = 1, 10 do callall(update) end
  return objects[3].pos + objects[100].pos
end
)",
     nullptr,
     R"(
local Class = {__index = {add = rawequal}}
objects = {}
for i = 1, 100 do objects[i] = setmetatable({}, Class) end
function callall(f)
  for i = 1, 100 do pcall(f, objects[i]) end
end
)"},
    // Walks over small tables (one to eight fields, as objects' script tables and the
    // records scripts make hold), each summing the values it meets.
    {"foreach over small tables", 40,
     R"(
function bench()
  if bags == nil then
    bags = {}
    local n = 0
    for size = 1, 8 do
      for copy = 1, 8 do
        local b = {}
        for k = 1, size do b["f" .. k] = k * 3 end
        n = n + 1
        bags[n] = b
      end
    end
  end
  local s = 0
  for r = 1, 10 do
    for i = 1, 64 do
      foreach v in bags[i] do s = s + v end
    end
  end
  return s
end
)",
     R"(
function bench()
  if bags == nil then
    bags = {}
    local n = 0
    for size = 1, 8 do
      for copy = 1, 8 do
        local b = {}
        for k = 1, size do b["f" .. k] = k * 3 end
        n = n + 1
        bags[n] = b
      end
    end
  end
  local s = 0
  for r = 1, 10 do
    for i = 1, 64 do
      for _, v in pairs(bags[i]) do s = s + v end
    end
  end
  return s
end
)"},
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

// The engine objects of "native-called field reads", in the global list "objects".
constexpr int kObjects = 100;
std::vector<Counter*> gObjects;

// callall(fn): calls fn with each engine object's table, as the engine calls a script's
// update function for each of its objects.
void DCallAll(int nargs, int result) {
  VM::VMObject* fn = nargs > 0 ? VM::GetFunction(&VM::mpStack[0]) : nullptr;
  if (fn) {
    for (Counter* c : gObjects) {
      VM::VarType arg;
      VM::SetObject(&arg, c->GetNomvexTable());
      DScriptMgr::CallWithArgs(fn, &arg, 1);
    }
  }
  VM::ReturnNil(result);
}

// settext(text): what an overlay element does with its new text here: the length.
void DSetText(int nargs, int result) {
  const char* text = nargs > 0 ? VM::GetString(&VM::mpStack[0]) : nullptr;
  VM::ReturnNumber(result, text ? (float)std::strlen(text) : 0.0f);
}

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

// A peer's process (lua5.4, or luajit with its compiler off) running the same program:
// each line it reads runs one round of p.reps calls, timed by the interpreter itself, and
// it answers with the time and the last result. Rounds of all sides take turns, so all
// meet the same machine load.
class Lua {
 public:
  // argv: the interpreter and its options, null-ended; the script's path goes last.
  Lua(const Program& p, const char* const* argv) {
    std::string script = LuaText(p);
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
      const char* args[8];
      int n = 0;
      while (argv[n] && n < 6) {
        args[n] = argv[n];
        ++n;
      }
      args[n++] = mPath;
      args[n] = nullptr;
      execvp(args[0], const_cast<char* const*>(args));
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
  // One round's time, or -1 when the interpreter can't be run.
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

// ---- The default run: several processes, one after another ---------------------------------------
// Each run is this program again ("--run K"), its table printed as it comes; then every row's ratios
// over the runs and the goals: every row at most 0.66 x lua5.4 in every run, and at most 1.0 x
// luajit -joff in the median of the runs. A run is a process of its own because where a process
// lands (bench_script's "placement:" line) may slow a row for the whole process.
namespace {

constexpr int kRuns = 3, kPairsEachRun = 7;
constexpr double kGoalVsLua = 0.66, kGoalVsJit = 1.0;
const char* const kRatioLine = "ratios:\t";  // a row's line for the default run: name, / lua, / jit, differs

int RunSeveral(int runs, int rounds, int pairs) {
  struct Row {
    std::string name;
    std::vector<double> lua, jit;  // each run's median (jit: -1 where luajit did not run)
    bool differs = false;
  };
  std::vector<Row> rows;
  bench::PrintClockProbe("before");
  std::printf("%d runs, each a process of its own (one after another) of %d pairs, each the best of %d rounds\n", runs,
              pairs, rounds);
  for (int k = 1; k <= runs; ++k) {
    std::printf("== run %d\n", k);
    std::string out;
    const int status = bench::RunSelf({std::to_string(rounds), std::to_string(pairs), "--run", std::to_string(k)}, &out);
    for (const std::string& line : bench::Lines(out)) {
      if (line.rfind(kRatioLine, 0) != 0) {
        std::printf("%s\n", line.c_str());
        continue;
      }
      char name[64] = {};
      double lua = 0.0, jit = 0.0;
      int differs = 0;
      if (std::sscanf(line.c_str() + std::strlen(kRatioLine), "%63[^\t]\t%lf\t%lf\t%d", name, &lua, &jit, &differs) != 4)
        continue;
      auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
      if (row == rows.end()) row = rows.insert(rows.end(), Row{name, {}, {}, false});
      row->lua.push_back(lua);
      row->jit.push_back(jit);
      row->differs = row->differs || differs;
    }
    if (status != 0) std::printf("(run %d ended with status %d)\n", k, status);
  }
  std::printf("every row over the runs (each run's figure the median of its pairs):\n");
  std::printf("%-30s %-20s %6s   %-20s %7s\n", "program", "/ lua5.4 each run", "most", "/ luajit each run", "median");
  double worstLua = 0.0, worstJit = 0.0;
  std::string worstLuaRow, worstJitRow;
  bool allJit = true, allRuns = !rows.empty(), anyDiffers = false;
  for (Row& r : rows) {
    std::string lua, jit;
    char b[16];
    for (double x : r.lua) {
      std::snprintf(b, sizeof b, "%.2f ", x);
      lua += b;
    }
    bool jitEvery = true;
    for (double x : r.jit) {
      jitEvery = jitEvery && x >= 0;
      std::snprintf(b, sizeof b, "%.2f ", x);
      jit += x >= 0 ? b : "- ";
    }
    const double most = *std::max_element(r.lua.begin(), r.lua.end());
    std::vector<double> sorted = r.jit;
    std::sort(sorted.begin(), sorted.end());
    const double jitMedian = jitEvery ? sorted[sorted.size() / 2] : -1.0;
    std::snprintf(b, sizeof b, "%.2f", jitMedian);
    if (!jitEvery) std::snprintf(b, sizeof b, "-");
    std::printf("%-30s %-20s %6.2f   %-20s %7s%s\n", r.name.c_str(), lua.c_str(), most, jit.c_str(), b,
                r.differs ? "  (results differ!)" : "");
    if (most > worstLua) worstLua = most, worstLuaRow = r.name;
    if (jitEvery && jitMedian > worstJit) worstJit = jitMedian, worstJitRow = r.name;
    allJit = allJit && jitEvery;
    allRuns = allRuns && (int)r.lua.size() == runs;
    anyDiffers = anyDiffers || r.differs;
  }
  const char* incomplete = anyDiffers ? "not judged (results differ)" : "not judged (a run or a row is missing)";
  std::printf("goal: every script row at most %.2f x lua5.4 in every run (%d runs): most %.2f x (%s): %s\n", kGoalVsLua,
              runs, worstLua, worstLuaRow.c_str(),
              !allRuns || anyDiffers ? incomplete : worstLua <= kGoalVsLua ? "met" : "MISSED");
  if (allJit)
    std::printf("goal: every script row at most %.2f x luajit -joff in the median of %d runs: most %.2f x (%s): %s\n",
                kGoalVsJit, runs, worstJit, worstJitRow.c_str(),
                !allRuns || anyDiffers ? incomplete : worstJit <= kGoalVsJit ? "met" : "MISSED");
  else
    std::printf("goal: every script row at most %.2f x luajit -joff in the median: not judged (luajit did not run)\n",
                kGoalVsJit);
  bench::PrintClockProbe("after");
  return 0;
}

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
  VM::VMObject* list = VM::NewTable(nullptr);
  VM::SetObject(&table, list);
  VM::SetVar(Str_Crc32("objects"), &table);
  for (int i = 0; i < kObjects; ++i) {
    gObjects.push_back(new Counter);
    VM::VarType key, object;
    VM::SetNumber(&key, (float)(i + 1));
    VM::SetObject(&object, gObjects.back()->GetNomvexTable());
    VM::SetTableVar(list, VM::MakeTableKey(&key), &object);
  }
  DScriptMgr::AddFunction("callall", 1, &DCallAll, nullptr);
  DScriptMgr::AddFunction("settext", 1, &DSetText, nullptr);
  return counter;
}

void StopScripts(Counter* counter) {
  for (Counter* c : gObjects) delete c;
  gObjects.clear();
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
    std::printf("%s\nfor i = 1, %d do bench() end\n", LuaText(*p).c_str(), calls);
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
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Program& p : kPrograms) std::printf("%d %s\n", p.reps, p.name);
    return 0;
  }
  if (argc == 4 && (std::strcmp(argv[1], "--process") == 0 || std::strcmp(argv[1], "--lua") == 0))
    return RunProcess(argv[1], argv[2], std::atoi(argv[3]));
  if (argc == 1) return RunSeveral(kRuns, 3, kPairsEachRun);
  // "--run K": one of the default run's processes (its rows' ratios also on lines of their own).
  int run = 0;
  if (argc > 2 && std::strcmp(argv[argc - 2], "--run") == 0) {
    run = std::max(1, std::atoi(argv[argc - 1]));
    argc -= 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const char* only = argc > 3 ? argv[3] : nullptr;
  // A lua5.4 that is missing or gone shows as such in the table, not as a broken pipe.
  std::signal(SIGPIPE, SIG_IGN);
  Counter* counter = StartScripts();

  // Where this process landed. With address randomisation on, the C stack starts at a
  // different offset in its page in every process (16-byte steps) and the code, the static
  // data and the heaps in different pages; a row that runs slower for a whole process can be
  // matched to its placement here (bench/script_placement.sh sweeps them one at a time).
  const int onStack = 0;
  std::printf("placement: C stack %p (0x%03x into its page), value stack %p, code %p, script heap %p, engine objects %p\n",
              (const void*)&onStack, (unsigned)((uintptr_t)&onStack & 4095), (void*)VM::maFullStack,
              reinterpret_cast<void*>(&RunProcess), (void*)VM::mpHeap, (void*)counter);
  bench::PrintClockProbe("before");
  static const char* const kLua54[] = {"lua5.4", nullptr};
  static const char* const kLuaJit[] = {"luajit", "-joff", nullptr};
  std::printf("%d pairs, each the best of %d rounds of each; processor time on every side\n", pairs, rounds);
  std::printf("%-30s %9s %9s %9s %7s %-12s %7s %s\n", "program", "ours", "lua5.4", "luajit", "/ lua", "(low, high)",
              "/ jit", "(low, high)");
  double worstMedian = 0.0, worstJit = 0.0;
  bool anyJit = false;
  for (const Program& p : kPrograms) {
    if (only && !std::strstr(p.name, only)) continue;
    double bestOurs = 1e30, bestLua = 1e30, bestJit = 1e30;
    std::vector<double> each, eachJit;
    std::string ourResult, luaResult, jitResult;
    bool failed = !DScriptMgr::LoadScript(p.ours, (int)std::strlen(p.ours), "bench.ds");
    if (failed) std::printf("%-30s %s\n", p.name, "not compiled");
    Lua lua(p, kLua54);
    Lua jit(p, kLuaJit);
    bool jitRuns = true;  // luajit answers (it may not be installed)
    for (int pair = 0; pair < pairs && !failed; ++pair) {
      double ours = 1e30, theirs = 1e30, jits = 1e30;
      for (int r = 0; r < rounds && !failed; ++r) {
        ours = std::min(ours, RoundOurs(p, &ourResult));
        const double t = lua.Round(&luaResult);
        if (t < 0) {
          std::printf("%-30s %s\n", p.name, "no lua5.4");
          failed = true;
        }
        theirs = std::min(theirs, t);
        if (jitRuns) {
          const double tj = jit.Round(&jitResult);
          if (tj < 0) jitRuns = false;
          jits = std::min(jits, tj);
        }
      }
      if (failed) break;
      bestOurs = std::min(bestOurs, ours);
      bestLua = std::min(bestLua, theirs);
      each.push_back(ours / theirs);
      if (jitRuns) {
        bestJit = std::min(bestJit, jits);
        eachJit.push_back(ours / jits);
      }
    }
    DScriptMgr::UnloadScript("bench.ds", 0);
    if (failed) continue;
    std::sort(each.begin(), each.end());
    const double median = each[each.size() / 2];
    worstMedian = std::max(worstMedian, median);
    char range[32];
    std::snprintf(range, sizeof range, "%.2f, %.2f", each.front(), each.back());
    std::printf("%-30s %7.2fms %7.2fms ", p.name, bestOurs * 1e3, bestLua * 1e3);
    if (jitRuns && !eachJit.empty()) {
      anyJit = true;
      std::sort(eachJit.begin(), eachJit.end());
      const double jitMedian = eachJit[eachJit.size() / 2];
      worstJit = std::max(worstJit, jitMedian);
      std::printf("%7.2fms %7.2f %-12s %7.2f %.2f, %.2f", bestJit * 1e3, median, range, jitMedian, eachJit.front(),
                  eachJit.back());
    } else {
      std::printf("%9s %7.2f %-12s %7s", "-", median, range, "-");
    }
    const bool differs = ourResult != luaResult || (jitRuns && ourResult != jitResult);
    std::printf("%s\n", differs ? "  (results differ!)" : "");
    if (run)
      std::printf("%s%s\t%.4f\t%.4f\t%d\n", kRatioLine, p.name, median,
                  jitRuns && !eachJit.empty() ? eachJit[eachJit.size() / 2] : -1.0, differs ? 1 : 0);
    if (differs)
      std::printf("%30s ours: %s, lua5.4: %s, luajit: %s\n", "", ourResult.c_str(), luaResult.c_str(),
                  jitRuns ? jitResult.c_str() : "-");
    std::fflush(stdout);
  }
  if (worstMedian > 0) std::printf("slowest median ours / lua5.4: %.2f\n", worstMedian);
  if (anyJit) std::printf("slowest median ours / luajit -joff: %.2f\n", worstJit);
  bench::PrintClockProbe("after");
  StopScripts(counter);
  return 0;
}
