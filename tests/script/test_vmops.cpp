// Instruction words and the effect of each opcode.
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "tests/script/vmtestutil.h"

namespace {

TEST(WordCode, FieldsDecodeAndEncode) {
  struct Case {
    u32 word;
    u32 op, a, b;
    s32 c, x, h;
  } cases[] = {
      {0x00020A1E, VM::JMPIF, 10, 2, 0, 0x020A, 2},
      {0x80FF0520, VM::CALL, 5, 255, -128, -8323323, -32513},
      {0xFFFFFF01, VM::LOADNIL, 255, 255, -1, -1, -1},
      {0x7F000010, VM::EQ, 0, 0, 127, 0x7F0000, 0x7F00},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    EXPECT_EQ(VM::WordOp(k.word), k.op);
    EXPECT_EQ(VM::WordA(k.word), k.a);
    EXPECT_EQ(VM::WordB(k.word), k.b);
    EXPECT_EQ(VM::WordC(k.word), k.c);
    EXPECT_EQ(VM::WordX(k.word), k.x);
    EXPECT_EQ(VM::WordH(k.word), k.h);
  }
  EXPECT_EQ(VM::WordCUnsigned(0x80FF0520), 128u);
  EXPECT_EQ(VM::MakeWordAH(VM::JMPIF, 10, 2), 0x00020A1Eu);
  EXPECT_EQ(VM::MakeWordX(VM::LOADNIL, -1), 0xFFFFFF01u);
  EXPECT_EQ(VM::MakeWordABC(VM::CALL, 5, 255, -128), 0x80FF0520u);
}

class VMOps : public VMTest {
 protected:
  // R[2] = R[0] op R[1], returned.
  VM::VarType Binary(VM::Opcode op, VM::VarType a, VM::VarType b) {
    WordAsm as;
    as.Abc(op, 0, 1, 2).RetVal(2);
    return Run(as.Make("binary"), {a, b});
  }
};

TEST_F(VMOps, ConcatFormatsNumbersAndStrings) {
  struct Case {
    std::function<VM::VarType()> right;
    const char* text;
  } cases[] = {
      {[] { return Num(2.0f); }, "a2"},
      {[] { return Num(2.5f); }, "a2.500000"},
      {[] { return Num(2.004f); }, "a2"},
      {[] { return Num(-0.004f); }, "a0"},
      {[] { return Num(-2.5f); }, "a-2.500000"},
      {[] { return Num(1e10f); }, "a2147483647"},
      {[] { return Num(-1e10f); }, "a-2147483648"},
      {[] { return Str("bc"); }, "abc"},
      {[] { return Str(""); }, "a"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const VM::VarType r = Binary(VM::CONCAT, Str("a"), k.right());
    ASSERT_EQ(r.type, VM::TYPE_STRING);
    EXPECT_EQ(Text(r), k.text);
    EXPECT_EQ(VM::maObjects[r.payload].kind, VM::KIND_STRING);
    EXPECT_EQ(VM::maObjects[r.payload].locks, 0);  // a temporary
  }
}

// A number with a fraction joins as printf's "%f" writes it, six decimals rounded half to
// even: random bit patterns of every size, and numbers whose sixth decimal is a tie.
TEST_F(VMOps, ConcatWritesFractionsAsPrintfDoes) {
  WordAsm as;
  as.Abc(VM::CONCAT, 0, 1, 2).RetVal(2);
  VM::VMObject* join = as.Make("join");
  VM::LockObject(join);
  const VM::VarType empty = Str("");
  VM::LockObject(VM::GetObject(&empty));
  std::vector<float> numbers = {0.0078125f, -0.0078125f, 0.5f, 1.5000005f, 0.0000005f, 1e-30f, -3e-7f,
                                8e12f, 8.7e12f, 9e12f, 1e13f, 3.4e38f, 1.401298e-45f, 123456.789f};
  for (int i = 1; i <= 20; ++i) numbers.push_back((float)i / 128.0f + 1.0f / 4194304.0f * (float)(i & 3));
  u32 state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    numbers.push_back(VM::BitsFloat(state));
  }
  for (float x : numbers) {
    const double t = std::trunc((double)x);
    if (!(std::fabs((double)x - t) >= 0.01)) continue;  // whole numbers and NaN join otherwise
    char expect[64];
    std::snprintf(expect, sizeof expect, "%f", (double)x);
    const VM::VarType r = Run(join, {empty, Num(x)});
    ASSERT_EQ(Text(r), expect) << VM::FloatBits(x);
    VM::CollectGarbage();
  }
}

TEST_F(VMOps, ComparisonsAndLogic) {
  VM::VMObject* t1 = VM::NewTable(nullptr);
  VM::VMObject* t2 = VM::NewTable(nullptr);
  struct Case {
    const char* what;
    VM::Opcode op;
    std::function<VM::VarType()> a, b;
    int truth;
  } cases[] = {
      {"0 == nil", VM::EQ, [] { return Num(0); }, [] { return Nil(); }, 0},
      {"nil == nil", VM::EQ, [] { return Nil(); }, [] { return Nil(); }, 1},
      {"1 == 1.0", VM::EQ, [] { return Num(1); }, [] { return Num(1.0f); }, 1},
      {"NaN == NaN", VM::EQ, [] { return Num(NAN); }, [] { return Num(NAN); }, 0},
      {"bool 2 == bool 1", VM::EQ, [] { return Bool(2); }, [] { return Bool(1); }, 0},
      {"same texts", VM::EQ, [] { return Str("abc"); }, [] { return Str("abc"); }, 1},
      {"texts differ in case", VM::EQ, [] { return Str("abc"); }, [] { return Str("ABC"); }, 0},
      {"distinct tables", VM::EQ, [&] { return Obj(t1); }, [&] { return Obj(t2); }, 0},
      {"same table", VM::EQ, [&] { return Obj(t1); }, [&] { return Obj(t1); }, 1},
      {"userdata", VM::EQ, [] { return Udata(7); }, [] { return Udata(7); }, 1},
      {"number vs userdata", VM::EQ, [] { return Num(0); }, [] { return Udata(0); }, 0},
      {"NE texts", VM::NE, [] { return Str("abc"); }, [] { return Str("abd"); }, 1},
      {"NE equal texts", VM::NE, [] { return Str("x"); }, [] { return Str("x"); }, 0},
      {"NE 0 nil", VM::NE, [] { return Num(0); }, [] { return Nil(); }, 1},
      {"abc < abd", VM::LT, [] { return Str("abc"); }, [] { return Str("abd"); }, 1},
      {"B < a", VM::LT, [] { return Str("B"); }, [] { return Str("a"); }, 1},
      {"a > B", VM::GT, [] { return Str("a"); }, [] { return Str("B"); }, 1},
      {"high byte > a", VM::GT, [] { return Str("\xE9"); }, [] { return Str("a"); }, 1},
      // Texts longer than eight bytes, told apart before, at and after the eighth.
      {"differ at the eighth byte", VM::GT, [] { return Str("abcdefg\xE9x"); }, [] { return Str("abcdefgzx"); }, 1},
      {"differ after the eighth byte", VM::LT, [] { return Str("abcdefghij"); }, [] { return Str("abcdefghik"); }, 1},
      {"high byte after the eighth", VM::GT, [] { return Str("abcdefghi\xE9"); }, [] { return Str("abcdefghia"); }, 1},
      {"eight bytes < nine", VM::LT, [] { return Str("abcdefgh"); }, [] { return Str("abcdefghi"); }, 1},
      {"nine bytes > eight", VM::GT, [] { return Str("abcdefghi"); }, [] { return Str("abcdefgh"); }, 1},
      {"same long texts, LT", VM::LT, [] { return Str("abcdefghijk"); }, [] { return Str("abcdefghijk"); }, 0},
      {"same long texts, GT", VM::GT, [] { return Str("abcdefghijk"); }, [] { return Str("abcdefghijk"); }, 0},
      {"same eight bytes", VM::GT, [] { return Str("abcdefgh"); }, [] { return Str("abcdefgh"); }, 0},
      {"empty < a", VM::LT, [] { return Str(""); }, [] { return Str("a"); }, 1},
      {"a > empty", VM::GT, [] { return Str("a"); }, [] { return Str(""); }, 1},
      {"same long texts ==", VM::EQ, [] { return Str("abcdefghijk"); }, [] { return Str("abcdefghijk"); }, 1},
      {"text < number", VM::LT, [] { return Str("a"); }, [] { return Num(1); }, 0},
      {"1 < 2", VM::LT, [] { return Num(1); }, [] { return Num(2); }, 1},
      {"2 > 1", VM::GT, [] { return Num(2); }, [] { return Num(1); }, 1},
      {"NaN < 1", VM::LT, [] { return Num(NAN); }, [] { return Num(1); }, 0},
      {"NaN > 1", VM::GT, [] { return Num(NAN); }, [] { return Num(1); }, 0},
      {"0 and empty text", VM::AND, [] { return Num(0); }, [] { return Str(""); }, 1},
      {"true and nil", VM::AND, [] { return Bool(1); }, [] { return Nil(); }, 0},
      {"false or bool 7", VM::OR, [] { return Bool(0); }, [] { return Bool(7); }, 1},
      {"nil or false", VM::OR, [] { return Nil(); }, [] { return Bool(0); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const VM::VarType r = Binary(k.op, k.a(), k.b());
    ASSERT_EQ(r.type, VM::TYPE_BOOLEAN);
    EXPECT_EQ(r.payload != 0, k.truth != 0);
    if (k.op != VM::NE || k.truth == 0) {
      EXPECT_EQ(r.payload, (u32)k.truth);
    }
  }
}

// A string's object made again for another text is compared, ordered and used as a key
// by its new text.
TEST_F(VMOps, StringsMadeAgainAreReadAgain) {
  WordAsm order, equal, get;
  order.Abc(VM::LT, 0, 1, 2).RetVal(2);
  equal.Abc(VM::EQ, 0, 1, 2).RetVal(2);
  get.Abc(VM::GETINDEX, 0, 1, 2).RetVal(2);
  VM::VMObject* lt = order.Make("lt");
  VM::VMObject* eq = equal.Make("eq");
  VM::VMObject* index = get.Make("index");
  for (VM::VMObject* f : {lt, eq, index}) VM::LockObject(f);
  VM::VMObject* bound = VM::NewString("mmmmmmmmm");
  VM::LockObject(bound);
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::LockObject(t);
  const VM::VarType one = Num(1), two = Num(2);
  VM::SetTableVar(t, Str_Crc32("zzzzzzzzz"), &one);
  VM::SetTableVar(t, Str_Crc32("aaaaaaaaa"), &two);
  VM::VMObject* first = VM::NewString("zzzzzzzzz");
  const int index0 = VM::ObjectIndex(first);
  EXPECT_EQ(Run(lt, {Obj(first), Obj(bound)}).payload, 0u);
  EXPECT_EQ(Run(eq, {Obj(first), Obj(bound)}).payload, 0u);
  EXPECT_EQ(VM::BitsFloat(Run(index, {Obj(t), Obj(first)}).payload), 1.0f);
  VM::CollectGarbage();
  VM::VMObject* again = VM::NewString("aaaaaaaaa");
  ASSERT_EQ(VM::ObjectIndex(again), index0);
  EXPECT_EQ(Run(lt, {Obj(again), Obj(bound)}).payload, 1u);
  EXPECT_EQ(VM::BitsFloat(Run(index, {Obj(t), Obj(again)}).payload), 2.0f);
  VM::CollectGarbage();
  VM::VMObject* same = VM::NewString("mmmmmmmmm");
  ASSERT_EQ(VM::ObjectIndex(same), index0);
  EXPECT_EQ(Run(eq, {Obj(same), Obj(bound)}).payload, 1u);
  EXPECT_EQ(Run(index, {Obj(t), Obj(same)}).type, VM::TYPE_NIL);
}

TEST_F(VMOps, NotFollowsTheTruthRule) {
  struct Case {
    VM::VarType v;
    u32 result;
  } cases[] = {{Num(0), 0}, {Nil(), 1}, {Bool(0), 1}, {Bool(7), 0}, {Udata(0), 0}, {Str(""), 0}};
  for (const Case& k : cases) {
    WordAsm as;
    as.Not(0, 1).RetVal(1);
    const VM::VarType r = Run(as.Make("not"), {k.v});
    EXPECT_EQ(r.type, VM::TYPE_BOOLEAN);
    EXPECT_EQ(r.payload, k.result) << "type " << k.v.type << " payload " << k.v.payload;
  }
}

TEST_F(VMOps, ArithmeticReadsPayloadsAsFloats) {
  struct Case {
    VM::Opcode op;
    VM::VarType a, b;
    float result;
  } cases[] = {
      {VM::ADD, Num(1.5f), Num(2), 3.5f},
      {VM::SUB, Num(1), Num(3), -2},
      {VM::MUL, Num(0.5f), Num(6), 3},
      {VM::DIV, Num(1), Num(4), 0.25f},
      {VM::DIV, Num(1), Num(0), INFINITY},
      {VM::ADD, Nil(), Num(2), 2},                            // nil's payload 0 reads as 0.0
      {VM::ADD, Udata(VM::FloatBits(1.25f)), Num(1), 2.25f},  // untyped
  };
  for (const Case& k : cases) {
    const VM::VarType r = Binary(k.op, k.a, k.b);
    EXPECT_EQ(r.type, VM::TYPE_NUMBER);
    EXPECT_EQ(VM::BitsFloat(r.payload), k.result) << "opcode " << (int)k.op;
  }
  const VM::VarType nan = Binary(VM::DIV, Num(0), Num(0));
  EXPECT_TRUE(std::isnan(VM::BitsFloat(nan.payload)));
}

TEST_F(VMOps, LoadsMovesAndGlobals) {
  WordAsm as;
  as.LoadStr(0, "abc")     // 1 operand word
      .LoadStr(1, "abcd")  // 2 operand words
      .LoadNum(2, 4.5f)
      .LoadBool(3, -1)
      .LoadUdata(4, 0xCAFEF00D)
      .LoadNil(5)
      .Move(2, 6)
      .SetGlobal(0, "s3")
      .SetGlobal(1, "s4")
      .SetGlobal(6, "n")
      .SetGlobal(3, "b")
      .SetGlobal(4, "u")
      .CopyGlobal("n", "n2")
      .CopyGlobal("missing", "m")
      .GetGlobal(7, "n2")
      .RetVal(7);
  // LOADSTR of 3 bytes takes 2 words, of 4 bytes 3.
  EXPECT_EQ(as.Size(), 2 + 3 + 2 + 1 + 2 + 1 + 1 + 5 * 2 + 2 * 3 + 2 + 1);
  const VM::VarType r = Run(as.Make("loads"));
  EXPECT_EQ(VM::BitsFloat(r.payload), 4.5f);
  EXPECT_EQ(Text(*VM::GetVar(Str_Crc32("s3"))), "abc");
  EXPECT_EQ(Text(*VM::GetVar(Str_Crc32("s4"))), "abcd");
  EXPECT_EQ(VM::GetVar(Str_Crc32("b"))->payload, 0xFFFFFFFFu);  // sign-extended
  EXPECT_EQ(VM::GetVar(Str_Crc32("u"))->payload, 0xCAFEF00Du);
  EXPECT_EQ(VM::GetVar(Str_Crc32("m"))->type, VM::TYPE_NIL);
  EXPECT_EQ(VM::GetVar(Str_Crc32("s3"))->reserved, 0);
  // A constant string points into the function's code.
  const VM::VMObject* s = VM::GetObject(VM::GetVar(Str_Crc32("s3")));
  EXPECT_EQ(s->kind, VM::KIND_CONST_STRING);
}

TEST_F(VMOps, JumpsTestTruth) {
  struct Case {
    VM::Opcode op;
    VM::VarType cond;
    bool jumps;
  } cases[] = {
      {VM::JMPIF, Bool(7), true},    {VM::JMPIF, Bool(0), false},    {VM::JMPIF, Num(0), true},
      {VM::JMPIF, Nil(), false},     {VM::JMPIFNOT, Nil(), true},    {VM::JMPIFNOT, Num(0), false},
      {VM::JMPIFNOT, Bool(0), true}, {VM::JMPIFNOT, Str(""), false},
  };
  for (const Case& k : cases) {
    WordAsm as;
    WordAsm::Label taken = as.NewLabel();
    if (k.op == VM::JMPIF)
      as.JmpIf(0, taken);
    else
      as.JmpIfNot(0, taken);
    as.LoadNum(1, 1).RetVal(1);
    as.Bind(taken);
    as.LoadNum(1, 2).RetVal(1);
    const VM::VarType r = Run(as.Make("jump"), {k.cond});
    EXPECT_EQ(VM::BitsFloat(r.payload), k.jumps ? 2.0f : 1.0f) << "opcode " << (int)k.op << " type " << k.cond.type;
  }
}

// An instruction that a jump lands on reads its operands from the frame, even right
// after arithmetic whose result it names.
TEST_F(VMOps, ArithmeticAfterAJumpReadsTheFrame) {
  WordAsm as;
  WordAsm::Label join = as.NewLabel();
  as.LoadNum(1, 1).LoadNum(2, 5).Jmp(join);
  as.Abc(VM::ADD, 1, 1, 2);  // never runs
  as.Bind(join);
  as.Abc(VM::ADD, 2, 1, 3).RetVal(3);
  const VM::VarType r = Run(as.Make("join"));
  EXPECT_EQ(VM::BitsFloat(r.payload), 6.0f);
}

// The loop "for i = 1, 3 do x = i end" as the code generator emits it.
TEST_F(VMOps, CountedLoopRunsToItsBound) {
  WordAsm as;
  WordAsm::Label top = as.NewLabel(), end = as.NewLabel();
  as.Line(1).LoadNum(0, 1).LoadNum(1, 3);
  as.Bind(top);
  as.Abc(VM::GT, 0, 1, 2).JmpIf(2, end).Line(1).SetGlobal(0, "x").LoadNum(3, 1).Abc(VM::ADD, 0, 3, 0).Jmp(top);
  as.Bind(end);
  as.Return();
  ASSERT_EQ(as.Size(), 15);
  const VM::VarType r = Run(as.Make("f"));
  EXPECT_EQ(r.type, VM::TYPE_NIL);
  EXPECT_EQ(VM::BitsFloat(VM::GetVar(Str_Crc32("x"))->payload), 3.0f);
  EXPECT_EQ(VM::BitsFloat(VM::maFullStack[10].payload), 4.0f);  // i ends above the bound
}

// Common pairs (a constant load and its use, a comparison and its jump) run through
// shortcuts; each must behave exactly as its two instructions.
TEST_F(VMOps, PairsBehaveAsTheirParts) {
  const VM::Opcode compares[] = {VM::LT, VM::GT, VM::EQ};
  const VM::Opcode jumps[] = {VM::JMPIF, VM::JMPIFNOT};
  const float values[] = {1, 2, 3};
  for (VM::Opcode cmp : compares) {
    for (VM::Opcode jmp : jumps) {
      for (bool constant : {false, true}) {
        for (float x : values) {
          // flag = R0 cmp R1 (R1 = 2, loaded as a constant or passed); jump on flag.
          WordAsm as;
          WordAsm::Label taken = as.NewLabel();
          if (constant) as.LoadNum(1, 2);
          as.Abc(cmp, 0, 1, 2);
          if (jmp == VM::JMPIF)
            as.JmpIf(2, taken);
          else
            as.JmpIfNot(2, taken);
          as.SetGlobal(2, "flag").LoadNum(3, 1).RetVal(3);
          as.Bind(taken);
          as.SetGlobal(2, "flag").LoadNum(3, 2).RetVal(3);
          const bool flag = cmp == VM::LT ? x < 2 : cmp == VM::GT ? x > 2 : x == 2;
          const bool jumped = jmp == VM::JMPIF ? flag : !flag;
          const VM::VarType r = Run(as.Make("pair"), {Num(x), Num(2)});
          SCOPED_TRACE(testing::Message()
                       << "op " << (int)cmp << " jump " << (int)jmp << " const " << constant << " x " << x);
          EXPECT_EQ(VM::BitsFloat(r.payload), jumped ? 2.0f : 1.0f);
          EXPECT_EQ(VM::GetVar(Str_Crc32("flag"))->payload, (u32)flag);
        }
      }
    }
  }
  // A jump onto the second instruction of a pair runs it alone; the pair not followed
  // by a jump goes on with the next instruction.
  WordAsm as;
  WordAsm::Label second = as.NewLabel();
  as.JmpIf(0, second).LoadNum(1, 5);
  as.Bind(second);
  as.Abc(VM::ADD, 0, 1, 2).LoadNum(3, 10).Abc(VM::SUB, 2, 3, 2).RetVal(2);
  VM::VMObject* fn = as.Make("middle");
  EXPECT_EQ(VM::BitsFloat(Run(fn, {Num(1), Num(7)}).payload), 1.0f + 7.0f - 10.0f);
  EXPECT_EQ(VM::BitsFloat(Run(fn, {Bool(0), Num(7)}).payload), 0.0f + 5.0f - 10.0f);
  // A loop whose step is reached by its own jump and whose test is jumped to directly.
  WordAsm loop;
  WordAsm::Label top = loop.NewLabel(), end = loop.NewLabel();
  loop.LoadNum(2, 0).Jmp(top);
  loop.Bind(top);
  loop.Abc(VM::LT, 0, 1, 3).JmpIfNot(3, end).Abc(VM::ADD, 2, 0, 2).LoadNum(4, 1).Abc(VM::ADD, 0, 4, 0).Jmp(top);
  loop.Bind(end);
  loop.RetVal(2);
  EXPECT_EQ(VM::BitsFloat(Run(loop.Make("sum"), {Num(1), Num(5)}).payload), 1.0f + 2 + 3 + 4);
  // A sum into a temporary and its move: both registers get it; a jump onto the move
  // runs the move alone.
  WordAsm addMove;
  addMove.Abc(VM::ADD, 1, 2, 3).Move(3, 4).RetVal(4);
  EXPECT_EQ(VM::BitsFloat(Run(addMove.Make("addmove"), {Nil(), Num(1), Num(2), Num(9)}).payload), 3.0f);
  EXPECT_EQ(VM::BitsFloat(VM::maFullStack[13].payload), 3.0f);
  WordAsm intoMove;
  WordAsm::Label move = intoMove.NewLabel();
  intoMove.JmpIf(0, move).Abc(VM::ADD, 1, 2, 3);
  intoMove.Bind(move);
  intoMove.Move(3, 4).RetVal(4);
  VM::VMObject* into = intoMove.Make("intomove");
  EXPECT_EQ(VM::BitsFloat(Run(into, {Bool(1), Num(1), Num(2), Num(9)}).payload), 9.0f);
  EXPECT_EQ(VM::BitsFloat(Run(into, {Bool(0), Num(1), Num(2), Num(9)}).payload), 3.0f);
}

// The counted loop the compiler writes (test i > m at the top, step i = i + 1 at the
// end) runs as one instruction; loops that only look like it must still run word by
// word: a jump onto the step, other registers, another test.
TEST_F(VMOps, CountedLoopsRunAsWritten) {
  struct Case {
    const char* what;
    bool jumpOntoStep;  // the body jumps straight to the step's ADD
    VM::Opcode test;
    int stepTarget;  // the register the step writes (0 = the index)
    float result;
  } cases[] = {
      {"as compiled", false, VM::GT, 0, 10},
      {"a jump onto the step's addition skips its constant", true, VM::GT, 0, 5},
      {"a less-than test", false, VM::LT, 0, 0},
      {"a step into another register never ends by itself", false, VM::GT, 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // R0 = 1, R1 = 10, R3 (the step's constant register) starts at 2, count in R4.
    WordAsm as;
    WordAsm::Label top = as.NewLabel(), end = as.NewLabel(), add = as.NewLabel();
    as.LoadNum(0, 1).LoadNum(1, 10).LoadNum(3, 2).LoadNum(4, 0).LoadBool(6, 1);
    as.Bind(top);
    as.Abc(c.test, 0, 1, 2).JmpIf(2, end);
    as.LoadNum(5, 1).Abc(VM::ADD, 4, 5, 4);
    if (c.jumpOntoStep) as.JmpIf(6, add);
    as.LoadNum(3, 1);
    as.Bind(add);
    as.Abc(VM::ADD, 0, 3, c.stepTarget).Jmp(top);
    as.Bind(end);
    as.RetVal(4);
    VM::SetStepBudget(1000);
    const VM::VarType r = Run(as.Make("loop"));
    VM::SetStepBudget(-1);
    if (c.result < 0) {
      EXPECT_TRUE(console.Contains("used up its step budget"));
    } else {
      EXPECT_EQ(VM::BitsFloat(r.payload), c.result);
      EXPECT_EQ(VM::BitsFloat(VM::maFullStack[10].payload), c.result > 0 ? 11.0f : 1.0f);  // i after the loop
      EXPECT_EQ(VM::maFullStack[12].type, VM::TYPE_BOOLEAN);
      EXPECT_EQ(VM::maFullStack[12].payload, 1u);
    }
  }
}

TEST_F(VMOps, TableKeysFromValues) {
  // t[3] = "three" (number key), read back with 3.0 and through the string key path.
  WordAsm as;
  as.NewTable(0)
      .LoadNum(1, 3)
      .LoadStr(2, "three")
      .Abc(VM::SETINDEX, 0, 1, 2)
      .LoadNum(1, 3.0f)
      .Abc(VM::GETINDEX, 0, 1, 3)
      .SetGlobal(3, "byNumber")
      .LoadStr(1, "x")
      .LoadNum(2, 9)
      .Abc(VM::SETINDEX, 0, 1, 2)  // t["x"] = 9
      .GetField(0, 3, "x")         // t.x
      .SetGlobal(3, "byName")
      .LoadNum(1, -0.0f)
      .Abc(VM::GETINDEX, 0, 1, 3)  // t[-0] is another key than t[0]
      .SetGlobal(3, "negZero")
      .LoadBool(1, 1)
      .Abc(VM::GETINDEX, 0, 1, 3)  // bad key type: key 0
      .RetVal(0);
  const VM::VarType t = Run(as.Make("keys"));
  EXPECT_EQ(Text(*VM::GetVar(Str_Crc32("byNumber"))), "three");
  EXPECT_EQ(VM::BitsFloat(VM::GetVar(Str_Crc32("byName"))->payload), 9.0f);
  EXPECT_EQ(VM::GetVar(Str_Crc32("negZero"))->type, VM::TYPE_NIL);
  EXPECT_TRUE(console.Contains("Don't know how to index a table using a type 'Boolean'"));

  struct KeyCase {
    VM::VarType v;
    u32 key;
  } keys[] = {
      {Num(3), VM::FloatBits(3.0f)},
      {Udata(0x1234), 0x1234},
      {Str("name"), Str_Crc32("name")},
      {Str(""), 0},
      {Nil(), 0},
  };
  for (const KeyCase& k : keys) EXPECT_EQ(VM::MakeTableKey(&k.v), k.key) << "type " << k.v.type;
  EXPECT_NE(VM::MakeTableKey(&keys[0].v), VM::MakeTableKey(&keys[2].v));
  ASSERT_EQ(t.type, VM::TYPE_TABLE);
}

// t.x read and written by the same code for one table after another: a table that went
// and a new one in its place, one whose class holds x, one without x, a number.
TEST_F(VMOps, FieldAccessFollowsTheTableGiven) {
  WordAsm get, set;
  get.GetField(0, 1, "x").RetVal(1);
  set.SetField(0, 1, "x").RetVal(1);
  VM::VMObject* getX = get.Make("get");
  VM::VMObject* setX = set.Make("set");
  VM::LockObject(getX);
  VM::LockObject(setX);
  const u32 x = Str_Crc32("x");

  VM::VMObject* first = VM::NewTable(nullptr);
  VM::LockObject(first);
  Run(setX, {Obj(first), Num(1)});
  EXPECT_EQ(VM::BitsFloat(Run(getX, {Obj(first)}).payload), 1.0f);
  Run(setX, {Obj(first), Num(2)});
  EXPECT_EQ(VM::BitsFloat(Run(getX, {Obj(first)}).payload), 2.0f);
  const int firstIndex = VM::ObjectIndex(first);
  VM::VMObject* cls = VM::NewTable(nullptr);
  VM::LockObject(cls);
  VM::UnlockObject(first);

  // The next table takes the freed object and entry; its class gets x afterwards.
  VM::VMObject* instance = VM::NewTable(cls);
  VM::LockObject(instance);
  const VM::VarType three = Num(3), five = Num(5);
  VM::SetTableVar(instance, x, &three);
  VM::SetTableVar(cls, x, &five);
  EXPECT_EQ(VM::ObjectIndex(instance), firstIndex);
  EXPECT_EQ(VM::BitsFloat(Run(getX, {Obj(instance)}).payload), 5.0f);
  Run(setX, {Obj(instance), Num(6)});
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(cls, x)->payload), 6.0f);
  EXPECT_EQ(VM::BitsFloat(Run(getX, {Obj(cls)}).payload), 6.0f);

  VM::VMObject* other = VM::NewTable(nullptr);
  EXPECT_EQ(Run(getX, {Obj(other)}).type, VM::TYPE_NIL);
  EXPECT_EQ(Run(getX, {Num(1)}).type, VM::TYPE_NIL);
  EXPECT_TRUE(console.Contains("Can't read field"));
  EXPECT_EQ(VM::BitsFloat(Run(getX, {Obj(instance)}).payload), 6.0f);
}

// Whole-number keys through GETINDEX and SETINDEX: a table filled and read in a counted
// loop, and an instance whose class holds some of the keys.
TEST_F(VMOps, WholeNumberIndexes) {
  // t = {}; for i = 0, 99 do t[i] = i * 2 end; s = 0; for j = 0, 99 do s = s + t[j] end
  WordAsm as;
  WordAsm::Label fill = as.NewLabel(), filled = as.NewLabel(), sum = as.NewLabel(), done = as.NewLabel();
  as.NewTable(0).LoadNum(1, 0).LoadNum(2, 99);
  as.Bind(fill);
  as.Abc(VM::GT, 1, 2, 3).JmpIf(3, filled).Abc(VM::ADD, 1, 1, 4).Abc(VM::SETINDEX, 0, 1, 4);
  as.LoadNum(5, 1).Abc(VM::ADD, 1, 5, 1).Jmp(fill);
  as.Bind(filled);
  as.LoadNum(6, 0).LoadNum(1, 0);
  as.Bind(sum);
  as.Abc(VM::GT, 1, 2, 3).JmpIf(3, done).Abc(VM::GETINDEX, 0, 1, 4).Abc(VM::ADD, 6, 4, 7).Move(7, 6);
  as.LoadNum(5, 1).Abc(VM::ADD, 1, 5, 1).Jmp(sum);
  as.Bind(done);
  as.SetGlobal(0, "t").RetVal(6);
  EXPECT_EQ(VM::BitsFloat(Run(as.Make("fillsum")).payload), 9900.0f);
  VM::VMObject* t = VM::GetTable(VM::GetVar(Str_Crc32("t")));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->table->count, 100);
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(t, VM::FloatBits(99.0f))->payload), 198.0f);

  // inst[1] reads and writes the class's 1; inst[2] is its own; inst[2.5] and inst[-0]
  // are other keys.
  VM::VMObject* cls = VM::NewTable(nullptr);
  VM::LockObject(cls);
  VM::VMObject* inst = VM::NewTable(cls);
  VM::LockObject(inst);
  const VM::VarType ten = Num(10), twenty = Num(20);
  VM::SetTableVar(cls, VM::FloatBits(1.0f), &ten);
  VM::SetTableVar(inst, VM::FloatBits(2.0f), &twenty);
  struct Case {
    float key;
    bool write;
    float expect;  // read back through the instance; -1: nil
  } cases[] = {{1, false, 10},    {1, true, 11},    {2, false, 20},     {2, true, 21},
               {2.5f, false, -1}, {2.5f, true, 25}, {-0.0f, false, -1}, {0, true, 30}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.key << (k.write ? " write" : " read"));
    WordAsm op;
    if (k.write) op.Abc(VM::SETINDEX, 0, 1, 2);
    op.Abc(VM::GETINDEX, 0, 1, 3).RetVal(3);
    const VM::VarType r = Run(op.Make("index"), {Obj(inst), Num(k.key), Num(k.expect)});
    if (k.expect < 0)
      EXPECT_EQ(r.type, VM::TYPE_NIL);
    else
      EXPECT_EQ(VM::BitsFloat(r.payload), k.expect);
  }
  EXPECT_EQ(VM::BitsFloat(VM::GetTableVar(cls, VM::FloatBits(1.0f))->payload), 11.0f);
  EXPECT_EQ(cls->table->count, 1);
  EXPECT_EQ(inst->table->count, 3);  // 2, 2.5 and 0
}

class VMForeach : public VMTest {
 protected:
  static inline std::vector<float> seen;
  static void DCollect(int nargs, int) {
    if (nargs >= 1) seen.push_back(VM::GetNumber(&VM::mpStack[0]));
  }
  // foreach v in t do collect(v) end; returns v after the loop.
  VM::VMObject* Loop() {
    VM::SetVarFunction(Str_Crc32("collect"), VM::NewFunction(Str_Crc32("collect"), 1, &DCollect, nullptr));
    WordAsm as;
    WordAsm::Label top = as.NewLabel(), end = as.NewLabel();
    as.ForEach(1, 0, 2);
    as.Bind(top);
    as.JmpIfNot(1, end).GetGlobal(3, "collect").Move(2, 4).Call(3, 4, 1, -1).ForNext(1, 2).Jmp(top);
    as.Bind(end);
    as.RetVal(2);
    seen.clear();
    return as.Make("loop");
  }
};

TEST_F(VMForeach, EmptyTableEndsAtOnce) {
  WordAsm as;
  as.ForEach(1, 0, 2).RetVal(0);
  VM::maFullStack[11] = Num(5);
  VM::maFullStack[12] = Num(6);
  Run(as.Make("empty"), {Table()});
  EXPECT_EQ(VM::maFullStack[11].type, VM::TYPE_NIL);
  EXPECT_EQ(VM::maFullStack[12].type, VM::TYPE_NIL);
}

TEST_F(VMForeach, ValuesComeBucketByBucketNewestFirst) {
  VM::VMObject* parent = VM::NewTable(nullptr);
  const VM::VarType inParent = Num(500);
  VM::SetTableVar(parent, 5, &inParent);  // the parent's fields are not visited
  VM::VMObject* t = VM::NewTable(parent);
  // Keys 0, 17 and 34 share bucket 0; key 1 is bucket 1; key 16 bucket 16.
  for (u32 key : {16u, 0u, 1u, 17u, 34u}) {
    const VM::VarType v = Num((float)key);
    VM::SetTableVar(t, key, &v);
  }
  const VM::VarType r = Run(Loop(), {Obj(t)});
  EXPECT_EQ(seen, (std::vector<float>{34, 17, 0, 1, 16}));
  EXPECT_EQ(r.type, VM::TYPE_NIL);

  std::vector<int> keys;
  VM::TableCall(
      t, [](int key, VM::VarType*, void* user) { static_cast<std::vector<int>*>(user)->push_back(key); }, &keys);
  EXPECT_EQ(keys, (std::vector<int>{34, 17, 0, 1, 16}));
}

// One loop walks table after table with the iterator it made first: each walk holds the
// table it walks and lets go of the one before (their other holders keep theirs), and a
// table that took a field since its last walk is walked in its new order.
TEST_F(VMForeach, OneLoopWalksTableAfterTable) {
  VM::VMObject* fn = Loop();
  auto make = [](std::initializer_list<u32> keys) {
    VM::VMObject* t = VM::NewTable(nullptr);
    for (u32 key : keys) {
      const VM::VarType v = Num((float)key);
      VM::SetTableVar(t, key, &v);
    }
    return t;
  };
  VM::VMObject* a = make({1, 2, 3});
  VM::VMObject* b = make({4});
  VM::VMObject* c = make({6, 7});  // a temporary: only its walk holds it
  VM::LockObject(a);
  VM::LockObject(b);
  const VM::VarType five = Num(5);
  struct Walk {
    VM::VMObject* table;
    std::vector<float> values;
    bool addFive;  // a field more before the walk
  } walks[] = {
      {a, {1, 2, 3}, false}, {b, {4}, false}, {a, {1, 2, 3}, false}, {a, {1, 2, 3, 5}, true},
      {b, {4}, false},       {a, {1, 2, 3, 5}, false}, {c, {6, 7}, false}, {b, {4}, false},
  };
  for (const Walk& w : walks) {
    if (w.addFive) VM::SetTableVar(w.table, 5, &five);
    seen.clear();
    Run(fn, {Obj(w.table)});
    EXPECT_EQ(seen, w.values);
  }
  EXPECT_EQ(a->locks, 1);
  EXPECT_EQ(b->locks, 2);  // its holder's and the iterator's
  EXPECT_EQ(c->locks, 0);
  VM::CollectGarbage();
  EXPECT_EQ(c->kind, VM::KIND_FREE);
  EXPECT_EQ(a->kind, VM::KIND_TABLE);
  EXPECT_FALSE(console.Contains("Error"));
}

TEST_F(VMForeach, WrongTypesReportAndEndTheLoop) {
  Run(Loop(), {Num(3)});
  EXPECT_TRUE(console.Contains("Can't iterate over a value of type 'Number'"));
  EXPECT_TRUE(seen.empty());

  WordAsm as;
  as.LoadNum(1, 2).ForNext(1, 2).RetVal(1);
  const VM::VarType r = Run(as.Make("fornext"));
  EXPECT_TRUE(console.Contains("Can't step a value of type 'Number' as an iterator"));
  EXPECT_EQ(r.type, VM::TYPE_NIL);
}

}  // namespace
