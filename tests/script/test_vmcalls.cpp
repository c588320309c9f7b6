// Calls: script functions, natives, frames, limits and the checks of loaded code.
#include <functional>
#include <vector>

#include "core/qorncrc32.h"
#include "platform/os/ostime.h"
#include "tests/script/vmtestutil.h"

namespace {

struct NativeSeen {
  int nargs, result, safe, base, line;
  void* userdata;
  float arg0;
};
std::vector<NativeSeen> gSeen;

void DRecord(int nargs, int result) {
  const int line = VM::mvCallStackPos > 0 ? VM::maCallStack[VM::mvCallStackPos - 1].line : -2;
  gSeen.push_back({nargs, result, VM::mnSafeStackIndex, (int)(VM::mpStack - VM::maFullStack), line,
                   VM::GetCurrentFunctionUserdata(), nargs > 0 ? VM::GetNumber(&VM::mpStack[0]) : 0.0f});
  VM::ReturnNumber(result, 10.0f * (float)nargs);
}

void DNothing(int, int) {}

// Calls the global "twice" with its argument from the native's safe slots.
void DCallBack(int, int result) {
  VM::SetNumber(VM::mnSafeStackIndex, VM::GetNumber(&VM::mpStack[0]));
  VM::Call(Str_Crc32("twice"), VM::mnSafeStackIndex, 1, VM::mnSafeStackIndex + 1);
  VM::maFullStack[result] = VM::mpStack[VM::mnSafeStackIndex + 1];
}

class VMCalls : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    gSeen.clear();
  }
  static int userdata;
  VM::VMObject* Native(const char* name, VM::Native fn, int nargs = -1) {
    VM::VMObject* o = VM::NewFunction(Str_Crc32(name), nargs, fn, &userdata);
    VM::SetVarFunction(Str_Crc32(name), o);
    return o;
  }
  // function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
  void DefineFib() {
    WordAsm as;
    WordAsm::Label rec = as.NewLabel();
    as.LoadNum(2, 2).Abc(VM::LT, 0, 2, 1).JmpIfNot(1, rec).RetVal(0);
    as.Bind(rec);
    as.GetGlobal(2, "fib").LoadNum(3, 1).Abc(VM::SUB, 0, 3, 5).Call(2, 5, 1, 1);
    as.GetGlobal(2, "fib").LoadNum(3, 2).Abc(VM::SUB, 0, 3, 5).Call(2, 5, 1, 4);
    as.Abc(VM::ADD, 1, 4, 1).RetVal(1);
    as.Define("fib", 1);
  }
};
int VMCalls::userdata;

TEST_F(VMCalls, NativesSeeTheirFrame) {
  Native("record", &DRecord);
  WordAsm as;
  as.Line(42)
      .GetGlobal(0, "record")
      .LoadNum(5, 7)
      .LoadNum(6, 8)
      .Call(0, 5, 2, 1)  // record(7, 8) into R1
      .LoadNum(2, 99)
      .Call(0, 5, 0, -1)  // no result: R2 keeps 99
      .GetGlobal(3, "nothing")
      .Call(3, 5, 0, 2)  // a native that writes nothing leaves R2
      .Abc(VM::ADD, 1, 2, 1)
      .RetVal(1);
  Native("nothing", &DNothing);
  const VM::VarType r = Run(as.Make("caller"));
  EXPECT_EQ(VM::BitsFloat(r.payload), 20.0f + 99.0f);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].nargs, 2);
  EXPECT_EQ(gSeen[0].result, 10 + 1);  // absolute slot
  EXPECT_EQ(gSeen[0].safe, 2);
  EXPECT_EQ(gSeen[0].base, 10 + 5);
  EXPECT_EQ(gSeen[0].line, 42);
  EXPECT_EQ(gSeen[0].userdata, &userdata);
  EXPECT_EQ(gSeen[0].arg0, 7.0f);
  EXPECT_EQ(gSeen[1].result, -1);
  EXPECT_EQ(VM::mnSafeStackIndex, 0);
  EXPECT_EQ(VM::mvCallStackPos, -1);
  EXPECT_EQ(VM::mvBase, 0);
  EXPECT_EQ(VM::GetCurrentFunctionUserdata(), nullptr);

  // Result helpers ignore slot -1 and slots outside the stack.
  VM::maFullStack[3] = Udata(1);
  VM::ReturnNumber(-1, 5);
  VM::ReturnNil(-1);
  VM::ReturnNumber(VM::kStackSize, 5);
  VM::ReturnNumber(3, 5);
  EXPECT_EQ(VM::BitsFloat(VM::maFullStack[3].payload), 5.0f);
}

TEST_F(VMCalls, ScriptFunctionsAndCallbacksFromNatives) {
  // function f(a) local b = a + 1 return b end
  WordAsm f;
  f.Line(1).LoadNum(3, 1).Abc(VM::ADD, 0, 3, 2).Move(2, 1).Line(1).RetVal(1).Return();
  ASSERT_EQ(f.Size(), 8);
  EXPECT_EQ(VM::BitsFloat(Run(f.Make("f", 1), {Num(2)}).payload), 3.0f);

  // A parameter without an argument holds what its slot held.
  WordAsm second;
  second.RetVal(1);
  VM::maFullStack[11] = Num(77);
  EXPECT_EQ(VM::BitsFloat(Run(second.Make("second", 2), {Num(1)}).payload), 77.0f);

  WordAsm twice;
  twice.Abc(VM::ADD, 0, 0, 1).RetVal(1);
  twice.Define("twice", 1);
  Native("callback", &DCallBack);
  WordAsm caller;
  caller.GetGlobal(0, "callback").LoadNum(3, 21).Call(0, 3, 1, 1).RetVal(1);
  EXPECT_EQ(VM::BitsFloat(Run(caller.Make("caller")).payload), 42.0f);
  EXPECT_EQ(VM::mvCallStackPos, -1);
}

// A script function made while calls run (so that nothing but its lock and the registers
// keep it), whose lock and last register naming it go while it runs (its global set to
// nil, the caller's register cleared by a native, which then collects), runs on to its
// end, and goes with the first collection after its call.
VM::VMObject* gVictim = nullptr;

void DMakeVictim(int, int) {
  WordAsm victim;
  victim.LoadNil(0).SetGlobal(0, "victim").GetGlobal(1, "clear").Call(1, 2, 0, 3);
  victim.LoadNum(4, 3).LoadNum(5, 4).Abc(VM::ADD, 4, 5, 6).RetVal(6);
  gVictim = victim.Define("victim");
}

void DClearCallerAndCollect(int, int) {
  VM::SetNil(&VM::maFullStack[10]);  // the caller's register holding the function
  VM::CollectGarbage();
}

TEST_F(VMCalls, AFunctionThatLosesItsLastLockWhileItRunsRunsToItsEnd) {
  Native("make", &DMakeVictim);
  Native("clear", &DClearCallerAndCollect);
  WordAsm caller;
  caller.GetGlobal(1, "make").Call(1, 2, 0, 2).GetGlobal(0, "victim").Call(0, 1, 0, 2).RetVal(2);
  EXPECT_EQ(VM::BitsFloat(Run(caller.Make("caller")).payload), 7.0f);
  EXPECT_EQ(VM::mvCallStackPos, -1);
  ASSERT_NE(gVictim, nullptr);
  EXPECT_EQ(gVictim->kind, VM::KIND_FUNCTION);
  VM::CollectGarbage();
  EXPECT_EQ(gVictim->kind, VM::KIND_FREE);
  EXPECT_FALSE(console.Contains("Error"));
}

// The same when engine code calls the function (no register of a script names it): what
// keeps it is its call alone.
TEST_F(VMCalls, AFunctionEngineCodeCallsRunsToItsEndWhenItsLastLockGoes) {
  Native("clear", &DClearCallerAndCollect);
  WordAsm victim;
  victim.LoadNil(0).SetGlobal(0, "victim").GetGlobal(1, "clear").Call(1, 2, 0, 3);
  victim.LoadNum(4, 3).LoadNum(5, 4).Abc(VM::ADD, 4, 5, 6).RetVal(6);
  VM::VMObject* fn = victim.Define("victim");
  VM::Call(fn, 20, 0, 0);
  EXPECT_EQ(VM::BitsFloat(VM::maFullStack[0].payload), 7.0f);
  EXPECT_EQ(VM::mvCallStackPos, -1);
  EXPECT_EQ(fn->kind, VM::KIND_FUNCTION);
  VM::CollectGarbage();
  EXPECT_EQ(fn->kind, VM::KIND_FREE);
  EXPECT_FALSE(console.Contains("Error"));
}

TEST_F(VMCalls, RecursionUpToTheFrameLimit) {
  DefineFib();
  struct Case {
    float n, fib;
  } cases[] = {{0, 0}, {1, 1}, {10, 55}, {16, 987}};
  for (const Case& k : cases) {
    VM::maFullStack[10] = Num(k.n);
    VM::Call(Str_Crc32("fib"), 10, 1, 0);
    EXPECT_EQ(VM::BitsFloat(VM::maFullStack[0].payload), k.fib) << k.n;
  }
  EXPECT_FALSE(console.Contains("Error"));
  // fib(17) needs a 17th frame: that call fails with nil, the rest goes on.
  VM::maFullStack[10] = Num(17);
  VM::Call(Str_Crc32("fib"), 10, 1, 0);
  EXPECT_TRUE(console.Contains("calls nested too deep"));
  EXPECT_EQ(VM::mvCallStackPos, -1);
  EXPECT_EQ(VM::mvBase, 0);

  // Endless recursion stops at the limit.
  WordAsm down;
  down.GetGlobal(0, "down").Call(0, 1, 0, 1).RetVal(1);
  down.Define("down");
  console.Clear();
  VM::Call(Str_Crc32("down"), 10, 0, 0);
  EXPECT_EQ(console.Count("calls nested too deep"), 1);
  EXPECT_EQ(VM::maFullStack[0].type, VM::TYPE_NIL);
}

TEST_F(VMCalls, ScriptErrorsReportAndGoOn) {
  WordAsm as;
  as.GetGlobal(0, "x")
      .GetField(0, 1, "a")  // x.a with x nil
      .LoadNum(2, 1)
      .SetField(2, 2, "b")  // a field of a number
      .Abc(VM::GETINDEX, 2, 2, 3)
      .GetGlobal(4, "undefined")
      .LoadNum(5, 6)
      .Call(4, 6, 0, 5)  // an undefined global called
      .LoadNum(6, 1)
      .SetGlobal(6, "reached")
      .Abc(VM::ADD, 1, 5, 7)
      .RetVal(7);
  const VM::VarType r = Run(as.Make("errors"));
  EXPECT_TRUE(console.Contains("Can't read field"));
  EXPECT_TRUE(console.Contains("of a value of type 'Nil'"));
  EXPECT_TRUE(console.Contains("Can't write field"));
  EXPECT_TRUE(console.Contains("Can't index a value of type 'Number'"));
  EXPECT_TRUE(console.Contains("Can't call a value of type 'Nil'"));
  EXPECT_NE(VM::GetVar(Str_Crc32("reached")), nullptr);
  EXPECT_EQ(r.type, VM::TYPE_NUMBER);
  EXPECT_EQ(r.payload, 0u);  // nil + nil: both payloads 0

  console.Clear();
  VM::maFullStack[0] = Num(1);
  VM::Call(Str_Crc32("nosuchfunction"), 10, 0, 0);
  EXPECT_TRUE(console.Contains("could not be found or isn't a valid function"));
  EXPECT_EQ(VM::maFullStack[0].type, VM::TYPE_NIL);
  const VM::VarType notFn = Num(1);
  VM::SetVar(Str_Crc32("notfn"), &notFn);
  VM::Call(Str_Crc32("notfn"), 10, 0, -1);
  EXPECT_EQ(console.Count("could not be found or isn't a valid function"), 2);
  // VM::Error formats and returns.
  VM::Error("value %d of %s", 3, "x");
  EXPECT_STREQ(VM::macErrorBuffer, "value 3 of x");
}

// A broken script that fails every frame: the same line from the same place is printed
// once, then counted, the count printed at most once a second while the repeats go on.
TEST_F(VMCalls, AnErrorRepeatedFromOnePlaceIsPrintedOnceThenCounted) {
  OSSetManualTime(true, OSSecondsToTicks(100.0));
  for (int frame = 0; frame < 100; ++frame) VM::Call(Str_Crc32("nosuchfunction"), 10, 0, -1);
  EXPECT_EQ(console.Count("could not be found or isn't a valid function"), 1);
  EXPECT_FALSE(console.Contains("repeated"));
  OSSetManualTime(true, OSSecondsToTicks(100.5));
  VM::Call(Str_Crc32("nosuchfunction"), 10, 0, -1);
  EXPECT_FALSE(console.Contains("repeated"));  // not yet a second
  OSSetManualTime(true, OSSecondsToTicks(101.0));
  VM::Call(Str_Crc32("nosuchfunction"), 10, 0, -1);
  EXPECT_TRUE(console.Contains("could not be found or isn't a valid function ... repeated 101 times"))
      << console.Text();
  // Another line is printed at once; the held-back count comes out when the machine goes.
  VM::Error("another line");
  EXPECT_TRUE(console.Contains("another line\n"));
  for (int i = 0; i < 3; ++i) VM::Call(Str_Crc32("nosuchfunction"), 10, 0, -1);
  console.Clear();
  VM::Destroy();
  EXPECT_TRUE(console.Contains("... repeated 3 times")) << console.Text();
  VM::Create();
  OSSetManualTime(false);
}

// Many places failing every frame: each place's line once, then counts at most once a
// second a place, however many places fail; past the places the filter follows, the other
// lines are counted together and one is printed at most once a second.
TEST_F(VMCalls, ErrorsFromManyPlacesArePrintedOnceAPlaceThenCounted) {
  struct Case {
    int places, frames;
    int mostLines;  // at most this many console lines
  } cases[] = {
      // 20 places, 15 s at 60 frames a second: 20 lines and at most 15 counts a place.
      {20, 900, 20 + 20 * 15},
      // Far more places than followed, 10 s: still a few lines a second, not one a failure.
      {1000, 600, 11 * 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.places);
    VM::ForgetRepeatedErrors();
    console.Clear();
    for (int frame = 0; frame < c.frames; ++frame) {
      OSSetManualTime(true, OSSecondsToTicks(200.0 + frame / 60.0));
      for (int place = 0; place < c.places; ++place) VM::Error("failure at place %d", place);
    }
    const std::string text = console.Text();
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_LE(lines, c.mostLines);
    if (c.places <= 20) {
      // Every place's line printed once on its own, and its repeats counted.
      for (int place = 0; place < c.places; ++place) {
        const std::string line = "failure at place " + std::to_string(place);
        EXPECT_EQ(console.Count((line + "\n").c_str()), 1) << line;
        EXPECT_GE(console.Count((line + " ... repeated").c_str()), 13) << line;
      }
    } else {
      EXPECT_TRUE(console.Contains("more lines from places not followed")) << text.substr(0, 2000);
    }
  }
  OSSetManualTime(false);
}

TEST_F(VMCalls, LoadedCodeIsCheckedBeforeItRuns) {
  struct Case {
    const char* what;
    std::function<void(WordAsm&)> build;
    bool loads;  // passes the load check
  } cases[] = {
      {"jump into an operand", [](WordAsm& a) { a.LoadNum(0, 1).Word(VM::MakeWordX(VM::JMP, 1)); }, false},
      {"jump past the end", [](WordAsm& a) { a.Word(VM::MakeWordAH(VM::JMPIF, 0, 5)).Return(); }, false},
      {"negative jump", [](WordAsm& a) { a.Word(VM::MakeWordX(VM::JMP, -1)); }, false},
      {"operand missing", [](WordAsm& a) { a.Return().Word(VM::MakeWordX(VM::LOADNUM, 0)); }, false},
      {"text without an end", [](WordAsm& a) { a.Word(VM::MakeWordX(VM::LOADSTR, 0)).Word(0x41414141); }, false},
      {"call without its result word", [](WordAsm& a) { a.Return().Word(VM::MakeWordABC(VM::CALL, 0, 1, 0)); }, false},
      {"register beyond the stack", [](WordAsm& a) { a.LoadNil(300).Return(); }, true},
      {"register before the stack", [](WordAsm& a) { a.LoadNil(-100).Return(); }, true},
      {"arguments beyond the stack", [](WordAsm& a) { a.Call(0, 250, 200, -1).Return(); }, true},
      {"result register at the 32-bit limit", [](WordAsm& a) { a.Call(0, 1, 0, 0x7FFFFFFF).Return(); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    VM::ForgetRepeatedErrors();  // each case's lines from the same place, printed anew
    console.Clear();
    WordAsm as;
    k.build(as);
    VM::VMObject* fn = as.Make("bad");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(console.Contains("has invalid code"), !k.loads);
    VM::maFullStack[0] = Num(1);
    VM::Call(fn, 10, 0, 0);
    EXPECT_TRUE(console.Contains("VM::Call - Error, can't call function"));
    EXPECT_EQ(VM::maFullStack[0].type, VM::TYPE_NIL);
    EXPECT_EQ(VM::mvCallStackPos, -1);
  }

  // Unknown opcodes do nothing; code that runs off its end returns nil; a jump to the
  // end is allowed.
  console.Clear();
  WordAsm odd;
  WordAsm::Label end = odd.NewLabel();
  odd.Word(0).Word(36).Word(0xFFFFFFFF).LoadNum(0, 4).SetGlobal(0, "odd").Jmp(end);
  odd.Bind(end);
  EXPECT_EQ(Run(odd.Make("odd")).type, VM::TYPE_NIL);
  EXPECT_EQ(VM::BitsFloat(VM::GetVar(Str_Crc32("odd"))->payload), 4.0f);
  WordAsm empty;
  EXPECT_EQ(Run(empty.Make("empty")).type, VM::TYPE_NIL);
  EXPECT_EQ(console.Text(), "");

  // RunCode only runs the code of the function in the top frame.
  const int junk[2] = {0, 0};
  VM::RunCode(junk, -1);
  EXPECT_TRUE(console.Contains("isn't that of the running function"));
}

TEST_F(VMCalls, StepBudgetStopsEndlessCode) {
  Native("record", &DRecord);
  // top: record(); goto top -- and a counted loop of 100 steps.
  WordAsm endless;
  WordAsm::Label top = endless.NewLabel();
  endless.Bind(top);
  endless.GetGlobal(0, "record").Call(0, 1, 0, -1).Jmp(top);
  WordAsm counted;
  WordAsm::Label loop = counted.NewLabel(), done = counted.NewLabel();
  counted.LoadNum(0, 1).LoadNum(1, 100);
  counted.Bind(loop);
  counted.Abc(VM::GT, 0, 1, 2).JmpIf(2, done).LoadNum(3, 1).Abc(VM::ADD, 0, 3, 0).Jmp(loop);
  counted.Bind(done);
  counted.RetVal(0);
  VM::VMObject* fn = endless.Make("endless");
  VM::VMObject* count = counted.Make("counted");

  VM::SetStepBudget(1000);
  EXPECT_EQ(Run(fn).type, VM::TYPE_NIL);
  // Every call and every jump taken is a step.
  EXPECT_EQ(gSeen.size(), 500u);
  EXPECT_EQ(console.Count("used up its step budget"), 1);
  EXPECT_TRUE(VM::StepBudgetExhausted());
  EXPECT_EQ(Run(count).type, VM::TYPE_NIL);  // refused while the budget is used up
  EXPECT_EQ(VM::mvCallStackPos, -1);
  VM::SetStepBudget(102);  // the call and 101 jumps back
  EXPECT_EQ(VM::BitsFloat(Run(count).payload), 101.0f);
  VM::SetStepBudget(-1);
  EXPECT_FALSE(VM::StepBudgetExhausted());
  EXPECT_EQ(VM::BitsFloat(Run(count).payload), 101.0f);
  EXPECT_EQ(console.Count("used up its step budget"), 1);
}

TEST_F(VMCalls, FramesBeyondTheStackAreRefused) {
  Native("record", &DRecord);
  VM::VMObject* rec = VM::GetFunction(VM::GetVar(Str_Crc32("record")));
  struct Case {
    int base, nargs, result;
    bool runs;
  } cases[] = {
      {250, 6, -1, true},  {250, 7, -1, false}, {256, 0, -1, false}, {-1, 0, -1, false},
      {10, -1, -1, false}, {10, 0, 255, true},  {10, 0, 256, true},  // a bad result slot is dropped
  };
  for (const Case& k : cases) {
    gSeen.clear();
    VM::Call(rec, k.base, k.nargs, k.result);
    EXPECT_EQ(gSeen.size(), k.runs ? 1u : 0u) << k.base << " " << k.nargs;
    if (k.runs && k.result == 256) {
      EXPECT_EQ(gSeen[0].result, -1);
    }
  }
  // A script function (registers 0 and 1) called by engine code: it runs where its
  // registers and arguments lie inside the stack, its result where the slot lies inside.
  WordAsm one;
  one.LoadNum(1, 5).Abc(VM::ADD, 0, 1, 1).RetVal(1);
  VM::VMObject* fn = one.Make("one", 1);
  struct ScriptCase {
    int base, nargs, result;
    bool runs;
  } scriptCases[] = {
      {254, 1, 0, true},    {255, 1, 0, false}, {254, 3, 0, false}, {-1, 1, 0, false}, {10, -1, 0, false},
      {10, 1, 255, true},   {10, 1, 256, true},  {10, 1, -2, true},
  };
  for (const ScriptCase& k : scriptCases) {
    console.Clear();
    for (VM::VarType& v : VM::maFullStack) v = Num(1);
    VM::Call(fn, k.base, k.nargs, k.result);
    const bool ran = k.result >= 0 && k.result < VM::kStackSize ? VM::BitsFloat(VM::maFullStack[k.result].payload) == 6.0f
                                                                 : !console.Contains("can't call");
    EXPECT_EQ(ran, k.runs) << k.base << " " << k.nargs << " " << k.result;
    if (!k.runs && k.result >= 0) EXPECT_EQ(VM::maFullStack[k.result].type, VM::TYPE_NIL);
    EXPECT_EQ(VM::mvCallStackPos, -1);
    EXPECT_EQ(VM::mvBase, 0);
  }
}

// The line a native sees in its caller's frame is the line of the last statement the
// caller started, whichever way control reached the call.
TEST_F(VMCalls, NativesSeeTheLineOfTheCallingStatement) {
  Native("record", &DRecord);
  // sub: line 9, then record(): its own frame's line, not its caller's.
  WordAsm sub;
  sub.Line(9).GetGlobal(0, "record").Call(0, 1, 0, -1).Return();
  sub.Define("sub");
  // line 1: if not arg then line 2 end; record()
  const auto meet = [](WordAsm& a) {
    WordAsm::Label at = a.NewLabel();
    a.Line(1).JmpIf(0, at).Line(2);
    a.Bind(at);
    a.GetGlobal(1, "record").Call(1, 2, 0, -1);
  };
  struct Case {
    const char* what;
    std::function<void(WordAsm&)> build;
    VM::VarType arg;
    std::vector<int> lines;  // seen by record, call by call
  } cases[] = {
      {"a statement's call", [](WordAsm& a) { a.Line(5).GetGlobal(1, "record").Call(1, 2, 0, -1); }, Nil(), {5}},
      {"no line yet", [](WordAsm& a) { a.GetGlobal(1, "record").Call(1, 2, 0, -1); }, Nil(), {-1}},
      {"a call where two ways meet, the jump taken", meet, Bool(1), {1}},
      {"a call where two ways meet, the jump not taken", meet, Bool(0), {2}},
      {"a loop test that calls, after the body's statements",
       [](WordAsm& a) {
         // line 3: while record() and n < 2 do line 4: n = n + 1 end
         WordAsm::Label top = a.NewLabel(), end = a.NewLabel();
         a.Line(3).LoadNum(0, 0);
         a.Bind(top);
         a.GetGlobal(1, "record").Call(1, 2, 0, -1).LoadNum(2, 2).Abc(VM::LT, 0, 2, 3).JmpIfNot(3, end);
         a.Line(4).LoadNum(2, 1).Abc(VM::ADD, 0, 2, 0).Jmp(top);
         a.Bind(end);
       },
       Nil(),
       {3, 4, 4}},
      {"lines of a called script function stay in its frame",
       [](WordAsm& a) { a.Line(7).GetGlobal(1, "sub").Call(1, 2, 0, -1).GetGlobal(1, "record").Call(1, 2, 0, -1); },
       Nil(),
       {9, 7}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gSeen.clear();
    WordAsm as;
    k.build(as);
    as.Return();
    Run(as.Make("caller"), {k.arg});
    std::vector<int> lines;
    for (const NativeSeen& seen : gSeen) lines.push_back(seen.line);
    EXPECT_EQ(lines, k.lines);
  }
}

// Every call and every jump taken is a step, also where a script function calls
// another and where a counted loop runs as one instruction.
TEST_F(VMCalls, StepsAreCountedAcrossScriptCalls) {
  WordAsm callee;
  callee.LoadNum(0, 1).RetVal(0);
  callee.Define("callee");
  // for i = 0, 4 do callee() end: the caller's call, 5 calls, 5 jumps back, the exit.
  WordAsm caller;
  WordAsm::Label top = caller.NewLabel(), end = caller.NewLabel();
  caller.LoadNum(0, 0).LoadNum(1, 4);
  caller.Bind(top);
  caller.Abc(VM::GT, 0, 1, 2).JmpIf(2, end).GetGlobal(3, "callee").Call(3, 5, 0, -1);
  caller.LoadNum(4, 1).Abc(VM::ADD, 0, 4, 0).Jmp(top);
  caller.Bind(end);
  caller.RetVal(0);
  VM::VMObject* fn = caller.Make("caller");
  struct Case {
    s64 budget;
    bool finishes;
  } cases[] = {{12, true}, {11, false}, {6, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.budget);
    VM::ForgetRepeatedErrors();
    console.Clear();
    VM::SetStepBudget(k.budget);
    const VM::VarType r = Run(fn);
    EXPECT_EQ(VM::StepBudgetExhausted(), !k.finishes);
    VM::SetStepBudget(-1);
    if (k.finishes) {
      EXPECT_EQ(VM::BitsFloat(r.payload), 5.0f);
    } else {
      EXPECT_EQ(r.type, VM::TYPE_NIL);
      EXPECT_EQ(console.Count("used up its step budget"), 1);
    }
    EXPECT_EQ(VM::mvCallStackPos, -1);
    EXPECT_EQ(VM::mvBase, 0);
  }
}

}  // namespace
