// Word code emitted for source texts: registers, operand loads and stores, jumps,
// the calling convention, and the limits that stop a script from compiling.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/script/compilertest.h"

namespace {

// A source text and the words it must compile to. The expected words are written with the same
// assembler calls a reader would use, so a difference in register choice or instruction order
// fails the test, even if the script would behave the same.
struct WordCase {
  const char* what;
  std::string source;
  // Runs inside the test body, so its labels belong to that test's assembler. It returns void,
  // which ASSERT_EQ requires of the function it stands in.
  std::function<void(WordAsm&)> expect;
  // Index in source order of the function to compare, for sources that define more than one.
  int function = 0;
};
// GoogleTest finds this by argument lookup and prints the description for a failing case instead
// of the bytes of the struct.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.what; }

class CodeGen : public testing::TestWithParam<WordCase> {};

TEST_P(CodeGen, EmitsTheExpectedWords) {
  const WordCase& c = GetParam();
  // Holds back the console lines, so that a compile error shows up in the failure message below.
  ConsoleCapture console;
  WordAsm as;
  c.expect(as);
  EXPECT_EQ(compiler::Words(c.source, c.function), compiler::Words(as)) << c.source << console.Text();
}

// Opcodes with their A, B, C fields.
void Abc(WordAsm& as, VM::Opcode op, int a, int b, int c) { as.Abc(op, a, b, c); }

// The register layout behind all the numbers: parameters first, then locals, then temporaries,
// then three scratch registers from F, then the argument slots from F + 3. In g(a) calling
// print(a), a is 0, the call's result 1, F is 2 and slot 0 is 5. Loads name the target first,
// while Move, SetGlobal and the three-operand codes name the source first and the target last.
const WordCase kWordCases[] = {
    {"for loop: index and bound are locals 0 and 1, the test's temporary 2, scratch from 3",
     "function f() for i = 1, 3 do x = i end end",
     [](WordAsm& as) {
       WordAsm::Label top = as.NewLabel(), done = as.NewLabel();
       as.Line(1).LoadNum(0, 1).LoadNum(1, 3);
       as.Bind(top);
       // The test stands before the body and leaves the loop when index > bound, so a start above
       // the bound runs the body zero times.
       Abc(as, VM::GT, 0, 1, 2);
       // The body stores the index straight from register 0, with no scratch load. The step then
       // adds 1 from scratch 3 and has no line word of its own.
       as.JmpIf(2, done).Line(1).SetGlobal(0, "x").LoadNum(3, 1);
       Abc(as, VM::ADD, 0, 3, 0);
       as.Jmp(top);
       as.Bind(done);
       as.Return();
       // 1 line + 2 + 2 loads + 1 GT + 1 jump + 1 line + 2 store + 2 load + 1 ADD + 1 jump + 1
       // RETURN = 15; a jump is one word.
       ASSERT_EQ(as.Size(), 15);
     }},
    {"call: argument slot 0 is register F + 3; the function is loaded into scratch F", "function g(a) print(a) end",
     [](WordAsm& as) { as.Line(1).Move(0, 5).GetGlobal(2, "print").Call(2, 5, 1, 1).Return(); }},
    {"local from an expression: the constant in scratch, the sum in a temporary",
     "function f(a) local b = a + 1 return b end",
     [](WordAsm& as) {
       as.Line(1).LoadNum(3, 1);
       Abc(as, VM::ADD, 0, 3, 2);
       // The sum is made in temporary 2 and then moved to b in register 1. A closing RETURN
       // follows even though the function already ends with a return statement.
       as.Move(2, 1).Line(1).RetVal(1).Return();
       ASSERT_EQ(as.Size(), 8);
     }},
    {"store into a global goes through scratch F", "function f() x = 5 end",
     [](WordAsm& as) { as.Line(1).LoadNum(0, 5).SetGlobal(0, "x").Return(); }},
    {"store into a local loads the constant straight into its register", "function f() local x x = 5 end",
     [](WordAsm& as) { as.Line(1).LoadNum(0, 5).Return(); }},
    {"global to global", "function f() y = x end",
     [](WordAsm& as) { as.Line(1).GetGlobal(0, "x").SetGlobal(0, "y").Return(); }},
    {"indexed store with table, key and value global uses the three scratch registers", "function f() t[k] = v end",
     [](WordAsm& as) {
       // Table, key and value may all need loading at once, which is why the scratch area is three
       // registers wide and the argument slots start at F + 3.
       as.Line(1).GetGlobal(0, "t").GetGlobal(1, "k").GetGlobal(2, "v");
       Abc(as, VM::SETINDEX, 0, 1, 2);
       as.Return();
     }},
    {"a 3-character text takes one word after LOADSTR", "function f() x = \"abc\" end",
     [](WordAsm& as) {
       // The text takes one byte more than its characters, rounded up to whole words: 3 + 1 = 4
       // bytes fill one word, 4 + 1 = 5 bytes need two.
       as.Line(1).LoadStr(0, "abc").SetGlobal(0, "x").Return();
       ASSERT_EQ(as.Size(), 1 + 2 + 2 + 1);
     }},
    {"a 4-character text takes two words", "function f() x = \"abcd\" end",
     [](WordAsm& as) {
       as.Line(1).LoadStr(0, "abcd").SetGlobal(0, "x").Return();
       ASSERT_EQ(as.Size(), 1 + 3 + 2 + 1);
     }},
    {"an empty body is one RETURN", "function f() end", [](WordAsm& as) { as.Return(); }},
    {"true, nil and userdata literals", "function f(a) a = true a = nil a = 0x10 end",
     [](WordAsm& as) { as.Line(1).LoadBool(0, 1).Line(1).LoadNil(0).Line(1).LoadUdata(0, 0x10).Return(); }},
    {"a named constant: storing into it emits nothing, reading it loads the literal",
     "const C = 3 function f() C = 4 x = C end",
     [](WordAsm& as) { as.Line(1).Line(1).LoadNum(0, 3).SetGlobal(0, "x").Return(); }},
    {"a local of the same name hides the parameter: a is register 1", "function f(a) local a = 2 return a end",
     [](WordAsm& as) { as.Line(1).LoadNum(1, 2).Line(1).RetVal(1).Return(); }},
    {"the exit of a while loop jumps to the word after the loop; lines are the statements' own",
     "function f()\nwhile x do\ny = 1\nend\nreturn\nend",
     [](WordAsm& as) {
       WordAsm::Label top = as.NewLabel(), done = as.NewLabel();
       // The line word comes before the label, so it runs once and not on each turn of the loop.
       as.Line(2);
       as.Bind(top);
       as.GetGlobal(0, "x").JmpIfNot(0, done).Line(3).LoadNum(0, 1).SetGlobal(0, "y").Jmp(top);
       as.Bind(done);
       // The first RETURN is the script's own statement, the second the one that closes the
       // function.
       as.Line(5).Return().Return();
     }},
    {"a function name read in another function is a global", "function a() end function b() c = a end",
     [](WordAsm& as) { as.Line(1).GetGlobal(0, "a").SetGlobal(0, "c").Return(); }, 1},
    {"if / else", "function f(a) if a then b = 1 else b = 2 end end",
     [](WordAsm& as) {
       WordAsm::Label other = as.NewLabel(), done = as.NewLabel();
       // The jump over the else part is needed only when there is one; an if without else simply
       // falls through to its end.
       as.Line(1).JmpIfNot(0, other).Line(1).LoadNum(1, 1).SetGlobal(1, "b").Jmp(done);
       as.Bind(other);
       as.Line(1).LoadNum(1, 2).SetGlobal(1, "b");
       as.Bind(done);
       as.Return();
     }},
    {"method call: the object is evaluated twice, once into slot 0 and once for the lookup",
     "function f() o():m(1) end",
     [](WordAsm& as) {
       // Temporaries: 0 the first o(), 1 the second, 2 the method, 3 the result.
       // F = 4: scratch 4 to 6, slots from 7; the second o() starts at slot 2.
       as.Line(1).GetGlobal(4, "o").Call(4, 7, 0, 0).Move(0, 7);
       // The second o() is based at 9, slot 2, because slots 0 and 1 (registers 7 and 8) already
       // hold the object and the 1. The final call counts two arguments, since the object is one
       // of them.
       as.LoadNum(8, 1).GetGlobal(4, "o").Call(4, 9, 0, 1).GetField(1, 2, "m").Call(2, 7, 2, 3).Return();
     }},
    {"nested calls: g's base is the slot after a's, its result goes into that slot",
     "function f(a, b, c) h(a, g(b), c) end",
     [](WordAsm& as) {
       // a, b, c: 0 to 2; g's result 3, h's result 4; F = 5, slots from 8.
       as.Line(1).Move(0, 8).Move(1, 9).GetGlobal(5, "g").Call(5, 9, 1, 3).Move(3, 9).Move(2, 10);
       // h is loaded only now because g used scratch 5 before it; the three arguments wait
       // untouched in registers 8 to 10.
       as.GetGlobal(5, "h").Call(5, 8, 3, 4).Return();
     }},
    {"table constructor, field read and not", "function f() t = {a = 1} x = not t.a end",
     [](WordAsm& as) {
       as.Line(1).NewTable(0).LoadNum(2, 1).SetField(0, 2, "a").SetGlobal(0, "t");
       // Temporaries are numbered from the start again in each statement: the table was in 0
       // before, and now the field is. F is 2 because this statement needs two of them, the most
       // in the function.
       as.Line(1).GetGlobal(2, "t").GetField(2, 0, "a").Not(0, 1).SetGlobal(1, "x").Return();
     }},
    {"foreach: iterator and variable are locals, the loop ends when the iterator is nil",
     "function f(t) foreach v in t do x = v end end",
     [](WordAsm& as) {
       WordAsm::Label top = as.NewLabel(), done = as.NewLabel();
       as.Line(1).ForEach(2, 0, 1);
       as.Bind(top);
       // The iterator is tested, not the variable, so an element whose value is false does not end
       // the loop.
       as.JmpIfNot(2, done).Line(1).SetGlobal(1, "x").ForNext(2, 1).Jmp(top);
       as.Bind(done);
       as.Return();
     }},
    {"switch: the value in a hidden local, each case tested in turn without a jump to the end",
     "function f(a) switch a case 1 x = 1 end case 2 x = 2 end end end",
     [](WordAsm& as) {
       WordAsm::Label second = as.NewLabel(), done = as.NewLabel();
       as.Line(1).Move(0, 1).LoadNum(3, 1);
       Abc(as, VM::EQ, 3, 1, 2);
       // After its body the first case runs on into the second test, so a switch value equal to
       // both cases runs both bodies. Temporary 2 is free again by then and is reused.
       as.JmpIfNot(2, second).Line(1).LoadNum(3, 1).SetGlobal(3, "x");
       as.Bind(second);
       as.LoadNum(3, 2);
       Abc(as, VM::EQ, 3, 1, 2);
       as.JmpIfNot(2, done).Line(1).LoadNum(3, 2).SetGlobal(3, "x");
       as.Bind(done);
       as.Return();
     }},
    {"a local the code may read before setting it is set to nil when the function starts",
     "function f() local x print(x) x = 1 end",
     [](WordAsm& as) {
       // The nil load stands before the first line word. Compare the case above where "local x x =
       // 5" needs none, because x is set before any read.
       as.LoadNil(0).Line(1).Move(0, 5).GetGlobal(2, "print").Call(2, 5, 1, 1).Line(1).LoadNum(0, 1).Return();
     }},
    {"a local first set after a jump is set to nil too", "function f(a) local b if a then b = 1 end return b end",
     [](WordAsm& as) {
       WordAsm::Label skip = as.NewLabel();
       // When a is false the store into b is skipped, and without the nil load the return would
       // deliver whatever the register held before.
       as.LoadNil(1).Line(1).JmpIfNot(0, skip).Line(1).LoadNum(1, 1);
       as.Bind(skip);
       as.Line(1).RetVal(1).Return();
     }},
};

// The tests are numbered by position in the table, so a case inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Words, CodeGen, testing::ValuesIn(kWordCases));

// ---- Limits ------------------------------------------------------------------------

std::string Repeat(const std::string& piece, int n, const std::string& sep) {
  // The index is appended to each piece: Repeat("p", 3, ", ") gives "p0, p1, p2", and an empty
  // piece gives the numbers "0, 1, 2", which serve as literal arguments.
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? sep : "") + piece + std::to_string(i);
  return s;
}

// A script that must be refused. The test also looks for the function name in the message, so the
// offending function in every source has to be called bad.
struct LimitCase {
  const char* what;
  std::string source;
  const char* message;  // part of the console line
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class CompileLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(CompileLimits, RejectTheScript) {
  const LimitCase& c = GetParam();
  ConsoleCapture console;
  std::vector<compiler::Function> fns;
  EXPECT_FALSE(compiler::Compile(c.source, &fns));
  EXPECT_TRUE(console.Contains(c.message)) << console.Text();
  EXPECT_TRUE(console.Contains("function 'bad'")) << console.Text();
}

// Each statement becomes five words: one for the line, two for the number load and two for the
// global store.
std::string Statements(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "x = 1\n";
  return s;
}

// Makes terms - 1 additions, and each takes a temporary, so Sum(514) needs 513, one above the
// limit.
std::string Sum(int terms) {
  std::string s = "x = 1";
  for (int i = 1; i < terms; ++i) s += " + 1";
  return s;
}

// Each source goes past its limit. Fifteen arguments plus h(1, 2) reach slots 15 and 16, the
// latter being the seventeenth. With 128 parameters in registers 0 to 127 the sum lands in 128.
// 2300 statements make 2300 * 5 + 1 = 11501 words. The function ok with 16 arguments shows that
// the error names the right function.
const LimitCase kLimitCases[] = {
    {"17 arguments",
     "function ok() g(" + Repeat("", 16, ", ") + ") end function bad() g(" + Repeat("", 17, ", ") + ") end",
     "more than 16 argument slots"},
    {"nested calls share the 16 slots",
     "function bad() g(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, h(1, 2)) end", "more than 16 argument slots"},
    {"513 temporaries in one statement", "function bad() " + Sum(514) + " end", "more than 512 temporaries"},
    {"a result register beyond 127", "function bad(" + Repeat("p", 128, ", ") + ") x = p0 + p1 end",
     "register 128 is beyond the range"},
    {"a frame beyond 237 registers", "function bad(" + Repeat("p", 238, ", ") + ") end",
     "238 parameters, locals and temporaries are more than the 237"},
    {"code longer than the emission buffer", "function bad()\n" + Statements(2300) + "end",
     "the code is longer than 11264 words"},
};

INSTANTIATE_TEST_SUITE_P(Limits, CompileLimits, testing::ValuesIn(kLimitCases));

// The suite has its own name because GoogleTest does not allow plain tests in a suite that already
// uses a fixture class.
TEST(CompileLimitsEdges, LimitsThemselvesCompile) {
  ConsoleCapture console;
  std::vector<compiler::Function> fns;
  // 16 arguments; a result in register 127; a frame of 237; 11,261 words. (512
  // temporaries would always take more registers than a frame holds.)
  EXPECT_TRUE(compiler::Compile("function f() g(" + Repeat("", 16, ", ") + ") end", &fns));
  // Parameters fill registers 0 to 126, so the sum gets 127, the last one a result may use.
  EXPECT_TRUE(compiler::Compile("function f(" + Repeat("p", 127, ", ") + ") x = p0 + p1 end", &fns));
  EXPECT_TRUE(compiler::Compile("function f(" + Repeat("p", 237, ", ") + ") end", &fns));
  // 2252 * 5 + 1 = 11261 words fit into 11264; one more statement would make 11266.
  EXPECT_TRUE(compiler::Compile("function f()\n" + Statements(2252) + "end", &fns));
  EXPECT_EQ(fns[0].words.size(), 2252u * 5 + 1);
  EXPECT_EQ(console.Text(), "");
}

}  // namespace
