// Scripts compiled into the virtual machine and run: statement semantics,
// evaluation order and the calling convention as a script sees them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/script/compilertest.h"

namespace {

// Number results: each script's main leaves its answer in the global r.
struct NumberCase {
  const char* what;
  const char* source;
  // Compared exactly, so the scripts are built to give values a float holds without rounding. Many
  // pack several observations into the digits: 4123 means that the index ended at 4 and the body
  // saw 1, 2, 3.
  float r;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.what; }

// CompilerRun is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class CompiledNumbers : public CompilerRun, public testing::WithParamInterface<NumberCase> {};

TEST_P(CompiledNumbers, LeaveTheResult) {
  Run(GetParam().source);
  EXPECT_EQ(Number("r"), GetParam().r) << GetParam().source;
}

// Some expected values say more than their titles. For NaN the 4 means that < and > are false but
// >= is true. In the insertion sort "and" evaluates both sides, so at j = 0 the loop still reads
// t[0], which is nil, and comparing it must not disturb the exit. In the <=, or, not case the loop
// runs for i = 0 to 4, so n and i are 5, only c is true, and r = 5000 + 500 + 2. A changed index
// counts: adding 1 in the body of 1 to 10 gives five turns.
const NumberCase kNumberCases[] = {
    // Arithmetic that uses the result of the arithmetic or table read just before it.
    {"a chain of arithmetic", "function main() local a a = 3 r = ((a * 2 + 1) / 7 - a) * 100 end", -200},
    {"NaN orders with nothing, whichever operand comes from the arithmetic before",
     "function main() local n n = 0 / 0 r = 0 if n + 0 < 1 then r = 1 end if 1 > n * 1 then r = r + 2 end "
     "if n - 0 >= 1 then r = r + 4 end end",
     4},
    {"-0 made by arithmetic is a key of its own",
     "function main() local t t = {} t[0] = 5 t[0 * (0 - 1)] = 7 r = t[0] * 10 + t[0 * (0 - 1)] end", 57},
    {"a table read tested as a string",
     "function main() local t t = {} t[1] = \"b\" r = 0 if t[1] < \"c\" then r = 1 end if t[1] > \"a\" then r = r + 2 end "
     "end",
     3},
    {"counted loops whose bodies start with the counter",
     "function main() local t t = {} t[2] = \"dropped\" s = 0 for i = 1, 5 do t[i] = i * 2 end "
     "for i = 1, 5 do s = s + t[i] end "
     "for i = 3, 1 do s = 0 end r = s end",
     30},
    {"fields read and added",
     "function main() local p p = {x = 1, vx = 2} p.x = p.x + p.vx p.vx = 0 - p.vx r = p.x * 10 + p.vx end", 28},
    {"for 1, 0 runs the body 0 times and leaves the index at 1",
     "function main() n = 0 for i = 1, 0 do n = n + 1 end r = i * 100 + n end", 100},
    {"for 1, 3 runs three times with 1, 2, 3 and leaves 4",
     "function main() s = 0 for i = 1, 3 do s = s * 10 + i end r = i * 1000 + s end", 4123},
    {"the bound is evaluated once",
     "function main() local e e = 3 n = 0 for i = 1, e do e = 10 n = n + 1 end r = n end", 3},
    {"an assignment to the index changes the iteration",
     "function main() n = 0 for i = 1, 10 do i = i + 1 n = n + 1 end r = n end", 5},
    {"repeat ... until true runs once", "function main() r = 0 repeat r = r + 1 until true end", 1},
    {"while runs until its condition is false", "function main() r = 0 while r < 5 do r = r + 2 end end", 6},
    {"elseif: the first true branch runs, later conditions are not evaluated",
     "function c(v) calls = calls + 1 return v end "
     "function main() calls = 0 if c(false) then r = 1 elseif c(true) then r = 2 elseif c(true) then r = 3 "
     "else r = 4 end r = r * 10 + calls end",
     22},
    {"else runs when nothing matched", "function main() if false then r = 1 elseif nil then r = 2 else r = 3 end end",
     3},
    {"statements after a return are not run", "function f() r = 1 return 5 r = 2 end function main() f() end", 1},
    {"a switch value matching two cases runs both, first to last",
     "function main() r = 0 switch 2 case 2 r = r * 10 + 1 end case 3 r = r * 10 + 2 end "
     "case 1 + 1 r = r * 10 + 3 end end end",
     13},
    {"no case runs when none matches; case values are all evaluated",
     "function c(v) r = r + 100 return v end "
     "function main() r = 0 switch 5 case c(1) r = r + 1 end case c(2) r = r + 1 end end end",
     200},
    {"the number 1 does not match the string 1",
     "function main() r = 0 switch 1 case \"1\" r = 1 end case 1 r = r + 2 end end end", 2},
    {"foreach delivers the values",
     "function main() t = {a = 1, b = 20, c = 300} r = 0 foreach v in t do r = r + v end end", 321},
    {"a later entry of the same name wins; fields by name and by text are one",
     "function main() t = {a = 1, a = 2} r = t.a * 10 + t[\"a\"] end", 22},
    {"indexed store and load with number keys", "function main() t = {} t[3] = 5 r = t[3.0] end", 5},
    {"obj:m(1) passes the object first",
     "function m(self, v) return self.k + v end function main() o = {k = 10, m = m} r = o:m(1) end", 11},
    {"the result of a function without return is nil",
     "function f() end function main() r = 7 if f() == nil then r = 8 end end", 8},
    {"division, subtraction and comparisons",
     "function main() r = 0 if 7 / 2 - 3 == 0.5 and 1 <= 1 and 2 >= 1 and 1 ~= 2 then r = 1 end end", 1},
    {"an insertion sort: a compound loop condition over table reads",
     "function main() t = {} for i = 1, 7 do t[i] = 8 - i end "
     "for i = 2, 7 do local v = t[i] local j = i - 1 "
     "while j >= 1 and t[j] > v do t[j + 1] = t[j] j = j - 1 end t[j + 1] = v end "
     "r = 0 for i = 1, 7 do r = r * 10 + t[i] end end",
     1234567},
    {"loop conditions with <=, or and not, and their values kept",
     "function main() i = 0 n = 0 while i <= 3 or not (i ~= 4) do i = i + 1 n = n + 1 end "
     "a = i >= 7 b = 5 < i or false c = not (i < 2) and i > 1 r = n * 1000 + i * 100 "
     "if a then r = r + 10 end if b then r = r + 1 end if c then r = r + 2 end end",
     5502},
    {"a field read again after another field is stored, and after the same field is",
     "function main() local p = {x = 1, vx = 2} p.x = p.x + p.vx p.vx = 0 - p.vx local a = p.vx "
     "p.vx = 7 local b = p.vx local t = {} t[1] = 1 local c = t[1] t[1] = 2 local d = t[1] "
     "r = p.x * 1000 + a * 100 + b * 10 + c + d * 0.5 end",
     3000 - 200 + 70 + 1 + 1},
    {"a comparison and its or decide a loop",
     "function main() i = 10 n = 0 while i < 3 or i > 5 do i = i - 1 n = n + 1 end r = n * 10 + i end", 55},
};

// The descriptions in the table reach the output only through PrintTo; the test names themselves
// carry just the index.
INSTANTIATE_TEST_SUITE_P(Statements, CompiledNumbers, testing::ValuesIn(kNumberCases));

// Text results: the order things run in, recorded into the global log.
struct OrderCase {
  const char* what;
  const char* source;
  // The expected content of log after main, one mark for each noted step in the order the steps
  // ran.
  const char* log;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class CompiledOrder : public CompilerRun, public testing::WithParamInterface<OrderCase> {};

TEST_P(CompiledOrder, RunsInOrder) {
  // note appends its mark and passes its second argument through, so it can wrap any operand
  // without changing the value. The sources that use it set log to an empty text first, so there
  // is something to append to.
  Run(std::string("function note(s, v) log = log .. s return v end ") + GetParam().source);
  EXPECT_EQ(String("log"), GetParam().log) << GetParam().source;
}

// The last two cases mark the difference between an operand and an argument. In g .. f() the
// global is loaded when the concatenation runs, after f has changed it, so "new!" results. In h(g,
// f()) the value 1 is already in its slot when f sets g to 2, so h computes 1 * 10 + 3 = 13. Since
// and / or run both sides, a script cannot use the left operand to guard the right one.
const OrderCase kOrderCases[] = {
    {"getobj():m() calls getobj twice",
     "function m(self) note(\"m\") end function getobj() note(\"g\") return {m = m} end "
     "function main() log = \"\" getobj():m() end",
     "ggm"},
    {"t[k()] = v() evaluates v, then t, then k",
     "function t() note(\"t\") return tab end function main() log = \"\" tab = {} "
     "t()[note(\"k\", 1)] = note(\"v\", 2) end",
     "vtk"},
    {"t.x = v() evaluates v, then t",
     "function t() note(\"t\") return tab end function main() log = \"\" tab = {} t().x = note(\"v\", 2) end", "vt"},
    {"and / or evaluate both operands, left first",
     "function main() log = \"\" x = note(\"a\", false) and note(\"b\", true) "
     "y = note(\"c\", true) or note(\"d\", true) end",
     "abcd"},
    {"arguments left to right, then the function expression",
     "function f() note(\"f\") return g end function g() end "
     "function main() log = \"\" f()(note(\"1\"), note(\"2\")) end",
     "12f"},
    {"a global operand is read when the consuming instruction runs",
     "function f() g = \"new\" return \"!\" end function main() g = \"old\" log = g .. f() end", "new!"},
    {"an argument is copied before later arguments run",
     "function f() g = 2 return 3 end function h(a, b) return a * 10 + b end "
     "function main() g = 1 log = \"\" .. h(g, f()) end",
     "13"},
};

INSTANTIATE_TEST_SUITE_P(Order, CompiledOrder, testing::ValuesIn(kOrderCases));

// Both operators give a boolean and not one of their operands: 1 and 2 is true, not 2. A script
// therefore cannot write "x or default" to pick a value.
TEST_F(CompilerRun, AndOrYieldBooleans) {
  Run("function main() x = 1 and 2 y = nil or 0 z = false or nil end");
  const VM::VarType x = Global("x"), y = Global("y"), z = Global("z");
  EXPECT_EQ(x.type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(x.payload, 1u);
  EXPECT_EQ(y.type, VM::TYPE_BOOLEAN);
  // The number 0 counts as true; only the false and nil operands of z make the result false.
  EXPECT_EQ(y.payload, 1u);
  EXPECT_EQ(z.type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(z.payload, 0u);
}

// The callee's first registers are the arguments: a, g's result and c.
TEST_F(CompilerRun, NestedCallFillsCalleeSlotsInOrder) {
  // The three values differ, so any mix-up shows: if g's argument or result landed in the wrong
  // slot, p or s would change, and if the result were not moved to slot 1, q would not be 20.
  Run("function f(p, q, s) s0 = p s1 = q s2 = s end function g(b) return b * 10 end "
      "function main() a = 1 b = 2 c = 3 f(a, g(b), c) end");
  EXPECT_EQ(Number("s0"), 1);
  EXPECT_EQ(Number("s1"), 20);
  EXPECT_EQ(Number("s2"), 3);
}

TEST_F(CompilerRun, ForEachLeavesTheVariableNil) {
  // The first loop has nothing to visit, and yet v loses its 5, because starting a loop already
  // sets the variable. The second loop runs once and leaves w nil when the iterator finds no
  // further entry.
  Run("function main() v = 5 n = 0 foreach v in {} do n = n + 1 end r = v foreach w in {a = 1} do end q = w end");
  EXPECT_EQ(Number("n"), 0);
  EXPECT_EQ(Global("r").type, VM::TYPE_NIL);
  EXPECT_EQ(Global("q").type, VM::TYPE_NIL);
}

// A register keeps what an earlier call left there; a local starts as nil anyway.
TEST_F(CompilerRun, LocalsStartNil) {
  // The expected 1 stands for success and is not a count, since the text defines two functions.
  ASSERT_EQ(compiler::Load("function f(a) local x if a then x = 5 end r = x end "
                           "function main() f(true) f(false) end"),
            1);
  // The two calls to f start at the same base, so x has the same register in both. The first
  // leaves 5 there, the second skips the assignment; without the nil load at the start of f, r
  // would be 5.
  VM::Call(Str_Crc32("main"), 0, 0, -1);
  EXPECT_EQ(Global("r").type, VM::TYPE_NIL);
}

TEST_F(CompilerRun, RecursionAndReturnValues) {
  // The first result has to survive the second recursive call. It is kept in a temporary of the
  // caller, below the argument slots where the callee's registers begin, so the deeper calls
  // cannot overwrite it.
  Run("function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
      "function main() r = fib(15) end");
  EXPECT_EQ(Number("r"), 610);
}

TEST_F(CompilerRun, StringsAndConstants) {
  // A number joined to a text is written without a fraction, so K adds "4". The assignment K = 9
  // compiles but has no effect, which is why k still gets 4.
  Run("const K = 4 const U = 0x7 function main() s = \"abc\" .. \"defg\" .. K u = U K = 9 k = K end");
  EXPECT_EQ(String("s"), "abcdefg4");
  EXPECT_EQ(Global("u").type, VM::TYPE_USERDATA);
  EXPECT_EQ(Global("u").payload, 7u);
  EXPECT_EQ(Number("k"), 4);
}

// The entry: functions are made in source order, tagged with the script, and
// nothing is handed out when the text fails.
TEST_F(CompilerRun, CompileEntryAllOrNothing) {
  // Collects what the compiler hands out, in order of arrival; the two lists run in parallel.
  struct Seen {
    std::vector<std::string> names;
    std::vector<u32> scripts;
  } seen;
  // The lambda captures nothing, so that it can serve as a plain callback; the collector travels
  // through the user pointer instead.
  auto sink = [](const char* name, VM::VMObject* fn, void* user) {
    // The name is stored as a std::string copy, so the list does not depend on how long the
    // compiler keeps the characters.
    static_cast<Seen*>(user)->names.push_back(name);
    static_cast<Seen*>(user)->scripts.push_back(fn->func->script);
  };
  // The middle function has no name of its own and is reported under the variable it is assigned
  // to, x. It must arrive between b and a.
  const std::string good = "function b() end x = function() end function a(p, q) end";
  // The result is 1 for three functions, so it signals success and does not count them.
  EXPECT_EQ(Script_Compile(good.data(), (int)good.size(), 0x1234, sink, &seen), 1);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"b", "x", "a"}));
  EXPECT_EQ(seen.scripts, (std::vector<u32>{0x1234, 0x1234, 0x1234}));

  // Emptied, so that the check after the failing texts sees only what those texts delivered.
  seen = {};
  // The two texts fail at different stages: the first does not parse, while the second parses but
  // has 17 arguments, which is found only when code is emitted. Both begin with a correct
  // function, so handing functions out one by one as they are finished would leave "ok" in the
  // list.
  const std::string bad[] = {
      "function ok() end function broken( end",
      "function ok() end function bad() g(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16) end",
  };
  for (const std::string& text : bad) EXPECT_EQ(Script_Compile(text.data(), (int)text.size(), 1, sink, &seen), 0);
  EXPECT_TRUE(seen.names.empty());
  // Shows that the second text failed for the intended reason and not because of a syntax error.
  EXPECT_TRUE(console.Contains("more than 16 argument slots"));

  // The compiler's state is left clean: a following compile starts from line 1.
  const std::string again = "function f() end";
  // A left-over error flag or symbol from the failed texts could make this correct text fail. The
  // list was still empty before the call, so it must now hold f alone.
  EXPECT_EQ(Script_Compile(again.data(), (int)again.size(), 1, sink, &seen), 1);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"f"}));
}

}  // namespace
