// Script benchmark: a few typical script workloads run in our virtual machine (source
// compiled by the script manager) and the same programs in the system's lua5.4 and, where
// it is installed, in LuaJIT's interpreter (`luajit -joff`, its compiler off), timed in the
// same run with the same clock (processor time), their rounds taking turns on one core: the
// process pins itself to the core it starts on (a process of the default run: to the next of the
// cores it was given), and each peer's process to the same core. Prints each program's best times
// and the ratios ours / lua5.4 and ours / luajit of every repetition.
//
// Usage: bench_script [rounds [pairs [program]]]: every program is measured as `pairs`
// pairs (15 by default), each the best of `rounds` rounds (3) of ours and of each peer's,
// taking turns; the row gives the median of the pairs' ratios and their range, so noise
// on a shared machine shows. program picks the programs whose names hold that text (all
// by default).
//
// With no arguments (`make bench`'s run): 20 such runs of 3 pairs, each a process of its own (with
// its own lua5.4 and luajit process for each row: a peer's process draws its own string-hash seed
// and lands elsewhere in memory, which may set its speed for its life), one after another, on the
// cores given in turn; then every row's paired ratios pooled over the runs, their median and 90th
// percentile, ours' instructions a call (a reading that does not move with the machine), and the
// goals: every row at most 0.66 x lua5.4 in the median with no run's process over 0.75, and at most
// 1.0 x luajit -joff in the median (a row from 1.0 to 1.05 reads "equal", within a shared machine's
// resolution; only a row over 1.05 misses it).
//
// Whole processes, for timing from outside (e.g. /usr/bin/time, pairs on one core):
//   bench_script --process <program> <calls>   runs bench() of the first program whose
//                                              name holds the text, calls times, in ours;
//   bench_script --lua <program> <calls>       prints the lua script doing the same (lua5.4, luajit);
//   bench_script --list                        prints each program's calls per round and name.
// bench/script_counts.sh counts both sides' instructions and dispatches with these.
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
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

// Pins the calling process to one core; false where it may not be.
bool PinTo(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Pins this process to one of the cores it was given and returns that core (-1 where it could not
// be pinned): the nth of them, counted round (nth < 0: the one it runs on now). The peers'
// processes are pinned to it too: ours and a peer take turns on one core, so a round of either
// meets the same core (its caches, its clock, whatever else runs there), and neither runs on a
// core of its own while the other's is shared.
int PinToOneCore(const cpu_set_t& given, int nth) {
  int core = sched_getcpu();
  if (nth >= 0 && CPU_COUNT(&given) > 0) {
    nth %= CPU_COUNT(&given);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &given) && nth-- == 0) {
        core = c;
        break;
      }
  }
  return core >= 0 && PinTo(core) ? core : -1;
}

// The instructions this process runs in user mode between Start and Stop, as the processor counts
// them: a reading of the work that does not move with the machine's load or clock. Not every
// machine offers the counters to a process (a virtual machine may have none); Why() says why.
class UserInstructions {
 public:
  UserInstructions() {
    perf_event_attr a{};
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.disabled = 1;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    a.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    mFd = (int)syscall(SYS_perf_event_open, &a, 0, -1, -1, 0);
    if (mFd < 0) mError = errno;
  }
  ~UserInstructions() {
    if (mFd >= 0) close(mFd);
  }
  UserInstructions(const UserInstructions&) = delete;
  UserInstructions& operator=(const UserInstructions&) = delete;
  bool Available() const { return mFd >= 0; }
  std::string Why() const { return std::string("perf_event_open: ") + std::strerror(mError); }
  void Start() {
    if (mFd < 0) return;
    ioctl(mFd, PERF_EVENT_IOC_RESET, 0);
    ioctl(mFd, PERF_EVENT_IOC_ENABLE, 0);
  }
  // The count since Start; -1 where there is none, or the counter was shared with other counts
  // for part of the time (the figure would be an estimate).
  double Stop() {
    if (mFd < 0) return -1.0;
    ioctl(mFd, PERF_EVENT_IOC_DISABLE, 0);
    u64 v[3] = {};  // the count, the time enabled, the time counting
    if (read(mFd, v, sizeof v) != (ssize_t)sizeof v || v[1] != v[2]) return -1.0;
    return (double)v[0];
  }

 private:
  int mFd = -1;
  int mError = 0;
};

// `calls` calls of the loaded script's bench(), collecting between calls as a frame would. A
// function of its own, never inlined: callgrind counts the instructions run inside it alone.
__attribute__((noinline)) void RunCalls(int calls) {
  const u32 bench = Str_Crc32("bench");
  for (int i = 0; i < calls; ++i) {
    DScriptMgr::Call(bench, 0, 0);
    if (i + 1 < calls) VM::CollectGarbage();
  }
}

// One round of ours: p.reps calls of bench(); returns its time, the result of the last call in
// *result, and the instructions a call in *perCall (-1 where they are not counted).
double RoundOurs(const Program& p, std::string* result, UserInstructions* count, double* perCall) {
  count->Start();
  const double t0 = Now();
  RunCalls(p.reps);
  const double t = Now() - t0;
  const double n = count->Stop();
  *perCall = n >= 0 ? n / p.reps : -1.0;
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

// Whether two sides' results are the same: texts alike, or numbers (printed as whole numbers) at
// most 1 apart, as a number halfway between two whole numbers is printed as either (LuaJIT's
// string.format rounds it up, the C library and lua5.4 to the even one).
bool SameResult(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  return endA != a.c_str() && *endA == '\0' && endB != b.c_str() && *endB == '\0' && std::fabs(x - y) <= 1.0;
}

// A peer's process (lua5.4, or luajit with its compiler off) running the same program:
// each line it reads runs one round of p.reps calls, timed by the interpreter itself, and
// it answers with the time and the last result. Rounds of all sides take turns, on one core
// (where `core` is not -1), so all meet the same machine load.
class Lua {
 public:
  // argv: the interpreter and its options, null-ended; the script's path goes last.
  Lua(const Program& p, const char* const* argv, int core) {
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
      if (core >= 0) PinTo(core);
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
// Each run is this program again ("--run K"), its lines other than its table's rows printed as they
// come (where it ran, its clock probes, its slowest rows); then every row's pairs pooled over the
// runs and the goals. A run is a process of its own because where a process
// lands (bench_script's "placement:" line) may slow a row for the whole process, and so may the
// string-hash seed a peer's process draws: each run starts its own peers, so a row meets as many
// peer processes of each kind as there are runs.
namespace {

constexpr int kRuns = 20, kPairsEachRun = 3;
constexpr double kGoalVsLua = 0.66, kMostRunVsLua = 0.75, kGoalVsJit = 1.0, kEqualVsJit = 1.05;
// A row's line for the default run: name, the pairs' ratios / lua5.4 and / luajit (a list with
// commas, "-" where luajit did not run), whether the results differ, and ours' instructions a
// call ("-" where they were not counted).
const char* const kRatioLine = "ratios:\t";

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t end = text.find(by, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

std::string JoinRatios(const std::vector<double>& ratios) {
  std::string text;
  char b[32];
  for (double r : ratios) {
    std::snprintf(b, sizeof b, "%s%.4f", text.empty() ? "" : ",", r);
    text += b;
  }
  return text.empty() ? "-" : text;
}

std::vector<double> ParseRatios(const std::string& text) {
  std::vector<double> ratios;
  if (text == "-") return ratios;
  for (const std::string& r : Split(text, ',')) ratios.push_back(std::atof(r.c_str()));
  return ratios;
}

// Ours' instructions a call of a program counted by callgrind, for a machine that offers no
// instruction counter: p.reps calls in a process of its own under valgrind, counted inside
// RunCalls only. -1 where valgrind did not run.
double CallgrindPerCall(const Program& p) {
  char file[] = "/tmp/bench_script_cg_XXXXXX";
  const int fd = mkstemp(file);
  if (fd < 0) return -1.0;
  close(fd);
  std::string out;  // (what the process prints, not wanted here)
  const int status = bench::Run("valgrind",
                                {"-q", "--tool=callgrind", "--toggle-collect=*RunCalls*",
                                 std::string("--callgrind-out-file=") + file, bench::SelfPath(), "--process", p.name,
                                 std::to_string(p.reps)},
                                &out);
  double total = -1.0;
  if (FILE* f = status == 0 ? std::fopen(file, "r") : nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "summary:", 8) == 0) total = std::atof(line + 8);
    std::fclose(f);
  }
  std::remove(file);
  return total > 0 ? total / p.reps : -1.0;
}

void PrintLoad(const char* when) {
  char load[128] = "?";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(load, sizeof load, f)) std::snprintf(load, sizeof load, "?");
    std::fclose(f);
  }
  load[std::strcspn(load, "\n")] = '\0';
  std::printf("load %s: %s (/proc/loadavg)\n", when, load);
}

int RunSeveral(int runs, int rounds, int pairs) {
  struct Row {
    std::string name;
    std::vector<double> lua, jit;  // every pair's ratio, over the runs
    std::vector<double> luaRun;    // each run's median: one lua5.4 process each
    std::vector<double> perCall;   // ours' instructions a call, from each run that counted them
    int jitRuns = 0;               // the runs where luajit ran
    bool differs = false;
  };
  std::vector<Row> rows;
  PrintLoad("before");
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
      const std::vector<std::string> f = Split(line.substr(std::strlen(kRatioLine)), '\t');
      const std::vector<double> lua = f.size() == 5 ? ParseRatios(f[1]) : std::vector<double>{};
      if (lua.empty()) continue;
      const std::vector<double> jit = ParseRatios(f[2]);
      auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == f[0]; });
      if (row == rows.end()) row = rows.insert(rows.end(), Row{f[0], {}, {}, {}, {}, 0, false});
      row->lua.insert(row->lua.end(), lua.begin(), lua.end());
      row->luaRun.push_back(bench::Median(lua));
      row->jit.insert(row->jit.end(), jit.begin(), jit.end());
      row->jitRuns += jit.empty() ? 0 : 1;
      row->differs = row->differs || f[3] == "1";
      if (f[4] != "-") row->perCall.push_back(std::atof(f[4].c_str()));
    }
    if (status != 0) std::printf("(run %d ended with status %d)\n", k, status);
  }
  PrintLoad("after the runs");

  // Ours' instructions a call: counted by the runs where the processor's counter is offered,
  // else by callgrind (where valgrind is installed).
  const bool counted = !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const Row& r) {
    return (int)r.perCall.size() == (int)r.luaRun.size();
  });
  const char* perCallHow = "the processor's count of user instructions (the median of the runs)";
  if (!counted) {
    perCallHow = "counted by callgrind (this machine offers no instruction counter)";
    for (Row& r : rows) {
      r.perCall.clear();
      for (const Program& p : kPrograms)
        if (r.name == p.name) {
          const double n = CallgrindPerCall(p);
          if (n > 0) r.perCall.push_back(n);
        }
    }
    if (std::none_of(rows.begin(), rows.end(), [](const Row& r) { return !r.perCall.empty(); }))
      perCallHow = "not available (no instruction counter on this machine, and valgrind did not run)";
  }

  std::printf("every row over the runs: the pairs of every run pooled (each run with its own lua5.4 and luajit\n"
              "process for each row, on its run's core), their median and 90th percentile; \"most\": the highest\n"
              "of the runs' medians ours / lua5.4; ours' instructions a call (the collections between calls\n"
              "included): %s\n",
              perCallHow);
  std::printf("%-30s %6s %6s %6s %6s %8s   %6s %6s %6s %-7s %12s\n", "program", "pairs", "/ lua", "p90", "most", "",
              "/ jit", "p90", "pairs", "", "instr/call");
  double worstLua = 0.0, worstRun = 0.0, worstJit = 0.0;
  std::string worstLuaRow, worstRunRow, worstJitRow;
  int equalRows = 0, jitMissed = 0;
  bool allJit = true, allRuns = !rows.empty(), anyDiffers = false;
  for (const Row& r : rows) {
    const double luaMedian = bench::Median(r.lua), luaP90 = bench::Percentile(r.lua, 0.9);
    const double mostRun = *std::max_element(r.luaRun.begin(), r.luaRun.end());
    const bool luaMet = luaMedian <= kGoalVsLua && mostRun <= kMostRunVsLua;
    const bool jitEvery = r.jitRuns == (int)r.luaRun.size();
    std::printf("%-30s %6zu %6.2f %6.2f %6.2f %-8s   ", r.name.c_str(), r.lua.size(), luaMedian, luaP90, mostRun,
                luaMet ? "met" : "MISSED");
    if (jitEvery) {
      const double jitMedian = bench::Median(r.jit), jitP90 = bench::Percentile(r.jit, 0.9);
      const char* verdict = jitMedian <= kGoalVsJit ? "met" : jitMedian <= kEqualVsJit ? "equal" : "MISSED";
      std::printf("%6.2f %6.2f %6zu %-7s", jitMedian, jitP90, r.jit.size(), verdict);
      if (jitMedian > worstJit) worstJit = jitMedian, worstJitRow = r.name;
      equalRows += jitMedian > kGoalVsJit && jitMedian <= kEqualVsJit;
      jitMissed += jitMedian > kEqualVsJit;
    } else {
      std::printf("%6s %6s %6s %-7s", "-", "-", "-", "");
    }
    if (r.perCall.empty())
      std::printf(" %12s", "-");
    else
      std::printf(" %12.0f", bench::Median(r.perCall));
    std::printf("%s\n", r.differs ? "  (results differ!)" : "");
    if (luaMedian > worstLua) worstLua = luaMedian, worstLuaRow = r.name;
    if (mostRun > worstRun) worstRun = mostRun, worstRunRow = r.name;
    allJit = allJit && jitEvery;
    allRuns = allRuns && (int)r.luaRun.size() == runs;
    anyDiffers = anyDiffers || r.differs;
  }
  const char* incomplete = anyDiffers ? "not judged (results differ)" : "not judged (a run or a row is missing)";
  const bool judged = allRuns && !anyDiffers;
  std::printf("goal: every script row at most %.2f x lua5.4 in the median of its pairs (%d runs of %d pairs, each run "
              "its own lua5.4 process), no run's median over %.2f: most median %.2f x (%s), most run %.2f x (%s): %s\n",
              kGoalVsLua, runs, pairs, kMostRunVsLua, worstLua, worstLuaRow.c_str(), worstRun, worstRunRow.c_str(),
              !judged ? incomplete : worstLua <= kGoalVsLua && worstRun <= kMostRunVsLua ? "met" : "MISSED");
  if (allJit) {
    char verdict[96];
    if (!judged)
      std::snprintf(verdict, sizeof verdict, "%s", incomplete);
    else if (jitMissed > 0)
      std::snprintf(verdict, sizeof verdict, "MISSED (%d row%s over %.2f)", jitMissed, jitMissed > 1 ? "s" : "",
                    kEqualVsJit);
    else if (equalRows > 0)
      std::snprintf(verdict, sizeof verdict, "equal (%d row%s from %.2f to %.2f)", equalRows, equalRows > 1 ? "s" : "",
                    kGoalVsJit, kEqualVsJit);
    else
      std::snprintf(verdict, sizeof verdict, "met");
    std::printf("goal: every script row at most %.2f x luajit -joff in the median of its pairs (%d runs of %d pairs, "
                "each run its own luajit process; a row up to %.2f reads equal, within a shared machine's "
                "resolution): most %.2f x (%s): %s\n",
                kGoalVsJit, runs, pairs, kEqualVsJit, worstJit, worstJitRow.c_str(), verdict);
  } else {
    std::printf("goal: every script row at most %.2f x luajit -joff in the median: not judged (luajit did not run)\n",
                kGoalVsJit);
  }
  bench::PrintClockProbe("after");
  PrintLoad("after");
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
    RunCalls(calls);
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
  // The default run's processes take the cores given in turn, so that each is measured as often.
  cpu_set_t given;
  CPU_ZERO(&given);
  sched_getaffinity(0, sizeof given, &given);
  const int core = PinToOneCore(given, run > 0 ? run - 1 : -1);
  const int pinError = errno;
  UserInstructions count;
  Counter* counter = StartScripts();

  // Where this process landed. With address randomisation on, the C stack starts at a
  // different offset in its page in every process (16-byte steps) and the code, the static
  // data and the heaps in different pages; a row that runs slower for a whole process can be
  // matched to its placement here (bench/script_placement.sh sweeps them one at a time).
  const int onStack = 0;
  std::printf("placement: C stack %p (0x%03x into its page), value stack %p, code %p, script heap %p, engine objects %p\n",
              (const void*)&onStack, (unsigned)((uintptr_t)&onStack & 4095), (void*)VM::maFullStack,
              reinterpret_cast<void*>(&RunProcess), (void*)VM::mpHeap, (void*)counter);
  if (core >= 0)
    std::printf("core: %d, of the %d this process was given; ours and every peer's process run on it alone\n", core,
                CPU_COUNT(&given));
  else
    std::printf("core: not pinned (%s); ours and the peers' processes run where the system puts them\n",
                std::strerror(pinError));
  if (!count.Available()) std::printf("instructions: not counted (%s)\n", count.Why().c_str());
  bench::PrintClockProbe("before");
  static const char* const kLua54[] = {"lua5.4", nullptr};
  static const char* const kLuaJit[] = {"luajit", "-joff", nullptr};
  // A run of the default run leaves its table's rows to the table over all the runs.
  FILE* table = run ? std::fopen("/dev/null", "w") : stdout;
  if (!table) table = stdout;
  std::fprintf(table, "%d pairs, each the best of %d rounds of each; processor time on every side\n", pairs, rounds);
  std::fprintf(table, "%-30s %9s %9s %9s %7s %-12s %7s %s\n", "program", "ours", "lua5.4", "luajit", "/ lua",
               "(low, high)", "/ jit", "(low, high)");
  double worstMedian = 0.0, worstJit = 0.0;
  bool anyJit = false;
  for (const Program& p : kPrograms) {
    if (only && !std::strstr(p.name, only)) continue;
    double bestOurs = 1e30, bestLua = 1e30, bestJit = 1e30;
    std::vector<double> each, eachJit;
    std::string ourResult, luaResult, jitResult;
    bool failed = !DScriptMgr::LoadScript(p.ours, (int)std::strlen(p.ours), "bench.ds");
    if (failed) std::printf("%-30s %s\n", p.name, "not compiled");
    Lua lua(p, kLua54, core);
    Lua jit(p, kLuaJit, core);
    double perCall = -1.0;
    bool jitRuns = true;  // luajit answers (it may not be installed)
    for (int pair = 0; pair < pairs && !failed; ++pair) {
      double ours = 1e30, theirs = 1e30, jits = 1e30;
      for (int r = 0; r < rounds && !failed; ++r) {
        ours = std::min(ours, RoundOurs(p, &ourResult, &count, &perCall));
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
    const std::string pairRatios = JoinRatios(each), jitPairRatios = jitRuns ? JoinRatios(eachJit) : "-";
    std::sort(each.begin(), each.end());
    const double median = each[each.size() / 2];
    worstMedian = std::max(worstMedian, median);
    char range[32];
    std::snprintf(range, sizeof range, "%.2f, %.2f", each.front(), each.back());
    std::fprintf(table, "%-30s %7.2fms %7.2fms ", p.name, bestOurs * 1e3, bestLua * 1e3);
    if (jitRuns && !eachJit.empty()) {
      anyJit = true;
      std::sort(eachJit.begin(), eachJit.end());
      const double jitMedian = eachJit[eachJit.size() / 2];
      worstJit = std::max(worstJit, jitMedian);
      std::fprintf(table, "%7.2fms %7.2f %-12s %7.2f %.2f, %.2f", bestJit * 1e3, median, range, jitMedian,
                   eachJit.front(), eachJit.back());
    } else {
      std::fprintf(table, "%9s %7.2f %-12s %7s", "-", median, range, "-");
    }
    const bool differs = !SameResult(ourResult, luaResult) || (jitRuns && !SameResult(ourResult, jitResult));
    std::fprintf(table, "%s\n", differs ? "  (results differ!)" : "");
    if (run) {
      char instructions[32] = "-";
      if (perCall >= 0) std::snprintf(instructions, sizeof instructions, "%.0f", perCall);
      std::printf("%s%s\t%s\t%s\t%d\t%s\n", kRatioLine, p.name, pairRatios.c_str(), jitPairRatios.c_str(),
                  differs ? 1 : 0, instructions);
    }
    if (differs)
      std::printf("%-30s results differ: ours %s, lua5.4 %s, luajit %s\n", p.name, ourResult.c_str(),
                  luaResult.c_str(), jitRuns ? jitResult.c_str() : "-");
    std::fflush(stdout);
  }
  if (worstMedian > 0) std::printf("slowest median ours / lua5.4: %.2f\n", worstMedian);
  if (anyJit) std::printf("slowest median ours / luajit -joff: %.2f\n", worstJit);
  bench::PrintClockProbe("after");
  if (table != stdout) std::fclose(table);
  StopScripts(counter);
  return 0;
}
