#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "frontend.h"
#include "platform/os/os.h"
#include "tests/support/consolecapture.h"

using frontend::Accepts;
using frontend::Parse;
using frontend::Program;

namespace {

class Parser : public testing::Test {
 protected:
  void TearDown() override { frontend::Reset(); }

  // The compact tree of the one function f's body, parsed from "function f() <body> end".
  std::string Body(const std::string& body) {
    if (!Accepts("function f() " + body + " end")) return "REJECTED";
    auto* f = static_cast<FunctionNode*>(static_cast<ProgramNode*>(dparser_tree.GetRootNode())->GetNode(0));
    return frontend::Tree(f->GetBody());
  }
};

}  // namespace

TEST_F(Parser, BuildsTheTreeOfEachConstruct) {
  const struct {
    const char* body;
    const char* tree;
  } cases[] = {
      // Operators: one level for and/or, left associative everywhere, not binds tightest.
      {"x = a or b and c", "[(= x (And (Or a b) c))]"},
      {"x = a and b or c", "[(= x (Or (And a b) c))]"},
      {"x = a == b ~= c", "[(= x (NotEqual (Equal a b) c))]"},
      {"x = a < b .. c", "[(= x (Less a (Concat b c)))]"},
      {"x = a .. b + c * d", "[(= x (Concat a (Add b (Mult c d))))]"},
      {"x = a - b - c", "[(= x (Sub (Sub a b) c))]"},
      {"x = a / b * c", "[(= x (Mult (Divide a b) c))]"},
      {"x = a * (b + c)", "[(= x (Mult a (Add b c)))]"},
      {"x = not a == b", "[(= x (Equal (Not a) b))]"},
      {"x = not a + b", "[(= x (Add (Not a) b))]"},
      {"x = a <= b", "[(= x (Not (Greater a b)))]"},
      {"x = a >= b", "[(= x (Not (Less a b)))]"},
      {"x = a > b", "[(= x (Greater a b))]"},
      {"x = 0 - y", "[(= x (Sub 0 y))]"},
      {"x = -5", "[(= x -5)]"},
      // Literals and tables.
      {"x = nil y = true z = false", "[(= x nil) (= y true) (= z false)]"},
      {"x = \"s\" y = 0x10 z = 'a'", "[(= x \"s\") (= y #10) (= z #e8b7be43)]"},
      {"x = {}", "[(= x (table []))]"},
      {"x = {a = 1, b = {c = 2}}", "[(= x (table [a=1 b=(table [c=2])]))]"},
      {"x = {, a = 1}", "[(= x (table [a=1]))]"},
      // Variables, fields and calls.
      {"t.a.b = t[k]", "[(= (field (field t a) b) (index t k))]"},
      {"f(, a)", "[(call f [a])]"},
      {"f()", "[(call f [])]"},
      {"f(a, g(b), c)", "[(call f [a (call g [b]) c])]"},
      {"a:b(1)", "[(call (field a b) this=a [1])]"},
      {"a:b():c()", "[(call (field (call (field a b) this=a []) c) this=(call (field a b) this=a []) [])]"},
      {"f()()", "[(call (call f []) [])]"},
      {"x = f().y", "[(= x (field (call f []) y))]"},
      // Statements.
      {"if a then elseif b then else end", "[(if a [] (if b [] []))]"},
      {"if a then x = 1 end", "[(if a [(= x 1)] -)]"},
      {"if a then elseif b then x = 1 elseif c then end", "[(if a [] (if b [(= x 1)] (if c [] -)))]"},
      {"while a do f() end", "[(while a [(call f [])])]"},
      {"repeat f() until a", "[(repeat [(call f [])] a)]"},
      {"for i = 1, n do end", "[(for i _local1 1 n [])]"},
      {"foreach v in t do end", "[(foreach v _local1 t [])]"},
      {"switch x end", "[(switch x _local1 [])]"},
      {"switch x case 1 f() end case 2 end end", "[(switch x _local1 [(case 1 [(call f [])]) (case 2 [])])]"},
      {"return", "[(return -)]"},
      {"return x y = 1", "[(return x) (= y 1)]"},
      {"return f()", "[(return (call f []))]"},
      {"local a, b local c = 1", "[(= c 1)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Body(c.body), c.tree) << c.body;
}

TEST_F(Parser, RejectsWhatTheGrammarLacks) {
  const char* cases[] = {
      "function f() x = {a = 1,} end",       // trailing comma
      "function f() x = {1, 2} end",         // positional entries
      "function f() x = {[k] = 1} end",      // computed keys
      "function f() x = -y end",             // no unary minus
      "function f() x = - 5 end",            //
      "function f() (f)() end",              // a parenthesised expression is not callable
      "function f() x = (\"s\").x end",      //
      "function f() g \"s\" end",            // no call without parentheses
      "function f() x = a-1 end",            // a and the number -1
      "function f() x = 5-3 end",            //
      "function f() local a, b = 1 end",     // one name per local assignment
      "function f() a, b = 1, 2 end",        //
      "function f() x = 1; end",             // no separator
      "function f() x = a != b end",         //
      "function f() if a then end end end",  //
      "function f() return function() end end",
      "x = 1",                   // statements only inside functions
      "local x",                 //
      "const s = \"text\"",      // only number and userdata constants
      "function f() break end",  //
      "function f()",            // unfinished
      "function f() x = \"unterminated end",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(Accepts(text)) << text;
    EXPECT_TRUE(isParseError) << text;
  }
}

TEST_F(Parser, ProgramsOfFunctionsAndConstants) {
  EXPECT_TRUE(Accepts(""));
  EXPECT_EQ(Program(), "(program )");

  EXPECT_TRUE(Accepts("function f(a, b) end g = function(, c) end"));
  EXPECT_EQ(Program(), "(program (function f (a b) () []) (function g (c) () []))");

  // A constant holds in the whole script, also before its declaration.
  EXPECT_TRUE(Accepts("function f() x = MAX end const MAX = -5 const ID = 'name' const MAX = 7"));
  Symbol* max = dparser_st.Get("MAX");
  ASSERT_NE(max, nullptr);
  ASSERT_NE(max->GetConstant(), nullptr);
  EXPECT_EQ(max->GetConstant()->GetKind(), Symbol::kNumber);
  EXPECT_EQ(max->GetConstant()->GetFloat(), 7.0f);  // the later declaration wins
  EXPECT_EQ(dparser_st.Get("ID")->GetConstant()->GetValue(), CrcLower("name"));
  EXPECT_FALSE(max->IsGlobalVar());
}

TEST_F(Parser, ReadFlagsOfVariablesAndCalls) {
  ASSERT_TRUE(Accepts("function f() t.x = a:m(b) end"));
  auto* fn = static_cast<FunctionNode*>(static_cast<ProgramNode*>(dparser_tree.GetRootNode())->GetNode(0));
  auto* assign = static_cast<AssignStatementNode*>(static_cast<NodeListNode*>(fn->GetBody())->GetNode(0));
  auto* dest = static_cast<TableIndexVarNode*>(assign->GetDest());
  EXPECT_EQ(dest->GetNumRets(), 0);  // written
  EXPECT_EQ(static_cast<IdentifierVarNode*>(dest->GetTable())->GetNumRets(), 1);
  auto* call = static_cast<FunctionCallNode*>(assign->GetSrc());
  EXPECT_EQ(call->GetNumRets(), 1);
  auto* method = static_cast<TableIndexVarNode*>(call->GetFunction());
  EXPECT_EQ(method->GetNumRets(), 1);
  EXPECT_EQ(call->GetObject(), method->GetTable());  // one node, referenced twice
  EXPECT_EQ(static_cast<IdentifierVarNode*>(call->GetObject())->GetNumRets(), 1);
  auto* args = static_cast<NodeListNode*>(call->GetArgs());
  EXPECT_EQ(static_cast<IdentifierVarNode*>(args->GetNode(0))->GetNumRets(), 1);
}

TEST_F(Parser, LinesOfStatementsAndCalls) {
  ASSERT_TRUE(Accepts("function f()\n  x = 1\n\n  if a\n  then g(\n1) end\n  return\nend"));
  auto* fn = static_cast<FunctionNode*>(static_cast<ProgramNode*>(dparser_tree.GetRootNode())->GetNode(0));
  auto* body = static_cast<NodeListNode*>(fn->GetBody());
  EXPECT_EQ(body->GetNode(0)->GetLine(), 2);
  auto* ifs = static_cast<IfStatementNode*>(body->GetNode(1));
  EXPECT_EQ(ifs->GetLine(), 4);
  EXPECT_EQ(static_cast<NodeListNode*>(ifs->GetThen())->GetNode(0)->GetLine(), 5);
  EXPECT_EQ(body->GetNode(2)->GetLine(), 7);
}

TEST_F(Parser, LocalsInTheOrderTheirRulesReduce) {
  ASSERT_TRUE(
      Accepts("function f(p) local a for i = 1, 2 do local b foreach v in t do end end switch x end local c = 1 end\n"
              "function g() local z end"));
  EXPECT_EQ(Program(),
            "(program (function f (p) (a b v _local1 i _local2 _local3 c) "
            "[(for i _local2 1 2 [(foreach v _local1 t [])]) (switch x _local3 []) (= c 1)]) "
            "(function g () (z) []))");
  // Every occurrence of a name is one symbol, in every function.
  EXPECT_TRUE(Accepts("function f() x = 1 end function g() local x x = 2 end"));
  auto* root = static_cast<ProgramNode*>(dparser_tree.GetRootNode());
  auto* f = static_cast<FunctionNode*>(root->GetNode(0));
  auto* g = static_cast<FunctionNode*>(root->GetNode(1));
  auto* fx = static_cast<AssignStatementNode*>(static_cast<NodeListNode*>(f->GetBody())->GetNode(0));
  EXPECT_EQ(static_cast<IdentifierVarNode*>(fx->GetDest())->GetSymbol(),
            *static_cast<Symbol**>(DynArray_Element(g->GetLocals(), 0)));
}

TEST_F(Parser, SixtyFiveLocalsAreACompileError) {
  auto locals = [](int n) {
    std::string s = "function f() local v0";
    for (int i = 1; i < n; ++i) s += ", v" + std::to_string(i);
    return s + " end ";
  };
  EXPECT_TRUE(Accepts(locals(64)));
  {
    ConsoleCapture console;
    EXPECT_FALSE(Accepts(locals(65)));
    EXPECT_EQ(console.Count("Parse error, too many local variables!\n"), 1);
  }
  // Each function has its own 64.
  EXPECT_TRUE(Accepts(locals(64) + locals(64)));
  // A hidden local beyond the limit is refused the same way.
  {
    ConsoleCapture console;
    std::string text = "function f() local v0";
    for (int i = 1; i < 64; ++i) text += ", v" + std::to_string(i);
    EXPECT_FALSE(Accepts(text + " switch x end end"));
    EXPECT_TRUE(console.Contains("too many local variables"));
  }
}

TEST_F(Parser, ErrorRecoveryGoesOnToFindMoreErrors) {
  ConsoleCapture console;
  // Two bad statements in a function: both recovered, the parse completes. Every
  // token discarded while recovering goes through the error statement once more:
  // "x =" and ";", then "z =", "=" and "2".
  EXPECT_EQ(Parse("function f() x = ; y = 1 z = = 2 end function g() end"), 0);
  EXPECT_TRUE(isParseError);
  EXPECT_EQ(console.Count("Error statement\n"), 5);
  EXPECT_EQ(frontend::Program(), "(program (function f () () [(= y 1)]) (function g () () []))");
  // Outside a function nothing can recover: the parser gives up.
  EXPECT_EQ(Parse("x = 1 function g() end"), 1);
  EXPECT_EQ(dparser_tree.GetRootNode(), nullptr);
  // An error at the end of input while recovering gives up too.
  EXPECT_EQ(Parse("function f() x = "), 1);
}

TEST_F(Parser, StackLimit) {
  auto nested = [](int depth) {
    return "function f() x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + " end";
  };
  EXPECT_TRUE(Accepts(nested(1000)));  // beyond the initial 200 entries
  EXPECT_EQ(Parse(nested(10000)), 2);
  EXPECT_TRUE(isParseError);
}

TEST_F(Parser, DeepTreesAreRefused) {
  // Left-associative chains grow the tree without growing the parser's stack.
  std::string chain = "function f() x = a";
  for (int i = 0; i < 20000; ++i) chain += " + a";
  ConsoleCapture console;
  EXPECT_NE(Parse(chain + " end"), 0);
  EXPECT_TRUE(isParseError);
  EXPECT_TRUE(console.Contains("nested too deeply"));
  std::string fields = "function f() x = a";
  for (int i = 0; i < 2000; ++i) fields += ".b";
  EXPECT_TRUE(Accepts(fields + " end"));
}

TEST_F(Parser, LiteralsAreNeverShared) {
  ASSERT_TRUE(Accepts("function f() x = 1 y = 1 z = \"s\" w = 'a' end"));
  const struct {
    const char* name;
    int kind;
  } cases[] = {{"_const1", Symbol::kNumber},
               {"_const2", Symbol::kNumber},
               {"_const3", Symbol::kString},
               {"_const4", Symbol::kUserdata}};
  for (const auto& c : cases) {
    Symbol* s = dparser_st.Get(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->GetKind(), c.kind) << c.name;
    EXPECT_EQ(s->GetLine(), 1);
  }
  EXPECT_STREQ(dparser_st.Get("_const3")->GetString(), "s");
  EXPECT_EQ(nConstantsCounter, 4);
}

TEST_F(Parser, NameCountersStopAtFiveDigits) {
  nConstantsCounter = 99998;
  EXPECT_STREQ(MakeConstName(), "_const99999");
  EXPECT_EQ(MakeConstName(), nullptr);
  nLocalsCounter = 0;
  EXPECT_STREQ(MakeLocalName(), "_local1");

  // A script that needs more names than five digits give is refused.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"function f() x = 1 y = \"s\" z = 'n' end", "too many constants"},
      {"function f() foreach v in t do end end", "too many hidden local variables"},
  };
  for (const auto& c : cases) {
    ConsoleCapture console;
    frontend::Reset();
    nConstantsCounter = 99998;
    nLocalsCounter = 99999;
    EXPECT_NE(Parse(c.text, false), 0) << c.text;
    EXPECT_TRUE(isParseError) << c.text;
    EXPECT_TRUE(console.Contains(c.message)) << c.text;
  }
}

TEST_F(Parser, IdentifiersThatLookLikeGeneratedNames) {
  // The literal's symbol takes the name over; the variable lives on for the tree.
  ASSERT_TRUE(Accepts("function f() _const1 = 2 end"));
  EXPECT_EQ(Program(), "(program (function f () () [(= _const1 2)]))");
  auto* fn = static_cast<FunctionNode*>(static_cast<ProgramNode*>(dparser_tree.GetRootNode())->GetNode(0));
  auto* assign = static_cast<AssignStatementNode*>(static_cast<NodeListNode*>(fn->GetBody())->GetNode(0));
  EXPECT_EQ(static_cast<IdentifierVarNode*>(assign->GetDest())->GetSymbol()->GetKind(), Symbol::kVariable);
  EXPECT_EQ(dparser_st.Get("_const1")->GetKind(), Symbol::kNumber);
}

TEST_F(Parser, RunningOutOfMemoryAnywhereFreesEverything) {
  // A script with every kind of node, parsed in heaps too small for it: each
  // attempt either succeeds or stops with a console line, and flushing the tree
  // and the symbols gives every byte back.
  const std::string text =
      "const K = 5\n"
      "function f(a, b) local c c = {x = 1, y = {z = \"s\"}} t.u[v] = a:m(b, 'n', 0x10)\n"
      "  if a <= b then return not a elseif b then c = a .. b else while a do end end\n"
      "  repeat a = a - 1 until a == 0 or a > b and c ~= nil\n"
      "  for i = 1, K do x = i * 2 / 3 end foreach e in c do f(e)() end\n"
      "  switch a case true g() end case false end end x = ; return\n"
      "end\n"
      "g = function() end\n";
  Corvanth::ReverseCrc32Mgr::Instance();  // made beforehand, outside the test heaps
  // Console lines are counted without allocating: the test heap is current.
  static int outOfMemoryLines;
  auto sink = [](const char* line, void*) {
    if (std::strstr(line, "out of memory")) ++outOfMemoryLines;
  };
  int succeeded = 0, failed = 0;
  for (u32 size = 512; size <= 24 * 1024; size += 8) {
    Heap* heap = Heap_NewInMem1(size, "parser test", 3);
    ASSERT_NE(heap, nullptr);
    const u32 before = Heap_FreeBytes(heap);
    frontend::Reset();
    MyLexer lexer(text.data(), (int)text.size());
    pMyLexer = &lexer;
    outOfMemoryLines = 0;
    OSSetReportSink(sink, nullptr);
    OSSetReportQuiet(true);
    Mem_SetHeap(heap);
    const int result = yyparse();
    Mem_SetHeap(nullptr);
    OSSetReportSink(nullptr, nullptr);
    OSSetReportQuiet(false);
    pMyLexer = nullptr;
    EXPECT_TRUE(isParseError) << size;  // the script has one bad statement
    if (result == 0) {
      ++succeeded;
      EXPECT_NE(dparser_tree.GetRootNode(), nullptr);
    } else {
      ++failed;
      EXPECT_EQ(outOfMemoryLines, 1) << size;
    }
    frontend::Reset();
    EXPECT_EQ(Heap_FreeBytes(heap), before) << size;
    Heap_Delete(heap);
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}
