/*
 * Parses small script sources and compares the printed syntax tree with an exact expected text,
 * then checks that deleting a tree gives back all its heap memory. The parser leaves its result in
 * the global dparser_tree, so each source must be accepted first, then printed or flushed, then
 * cleared with frontend::Reset before the next one. The comparison covers the whole text, so a
 * change in indentation or in the order of child nodes fails it too.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "frontend.h"
#include "tests/support/consolecapture.h"

namespace {

// Returns the printed tree of an accepted source, or "REJECTED", which matches no expected tree
// and so shows up plainly in the failure message.
std::string Dump(const std::string& text) {
  if (!frontend::Accepts(text)) return "REJECTED";
  // Capture starts after parsing, so the text holds what Print writes and nothing the parser may
  // have printed.
  ConsoleCapture console;
  dparser_tree.GetRootNode()->Print("");
  // Copied out before Reset, so nothing printed during the reset can end up in the result.
  const std::string out = console.Text();
  frontend::Reset();
  return out;
}

}  // namespace

// Covers forms that the parser rewrites: a <= b becomes not (a > b), elseif becomes an If
// Statement inside Else, and a:m(...) becomes a call of a.m with a repeated under This.
TEST(SyntaxTree, DumpOfStatementsAndExpressions) {
  const char* expected =
      "Program\n"
      "   Function\n"
      "    Symbol: name='f'\n"
      "    Parameter List:\n"
      "      name='a'\n"
      "      name='b'\n"
      "    Locals:\n"
      "      name='c'\n"
      "    Body:\n"
      "      Statement List\n"
      "         Assign Statement\n"
      "          Dest Expression:\n"
      "            Identifier Variable\n"
      "             Identifier: name='c'\n"
      "          Src Expression:\n"
      "            New Table Expression\n"
      "             Table Init List:\n"
      "               Table Init List\n"
      "                  Table Init\n"
      "                   Dest Identifier: name='x'\n"
      "                   Src Expression:\n"
      "                     Float expression\n"
      "                      float: value='1.5'\n"
      "         Assign Statement\n"
      "          Dest Expression:\n"
      "            Table Index Variable\n"
      "             Table Expression:\n"
      "               Table Index Variable\n"
      "                Table Expression:\n"
      "                  Identifier Variable\n"
      "                   Identifier: name='t'\n"
      "                Identifier: name='u'\n"
      "             Index:\n"
      "               Identifier Variable\n"
      "                Identifier: name='v'\n"
      "          Src Expression:\n"
      "            Function Call\n"
      "             Variable:\n"
      "               Table Index Variable\n"
      "                Table Expression:\n"
      "                  Identifier Variable\n"
      "                   Identifier: name='a'\n"
      "                Identifier: name='m'\n"
      "             This:\n"
      "               Identifier Variable\n"
      "                Identifier: name='a'\n"
      "             Expression List:\n"
      "               Expression List\n"
      "                   String: name='_const2'\n"
      "                  Userdata expression\n"
      "                   userdata: value='31'\n"
      "         If Statement\n"
      "          Expression:\n"
      "            Not expression\n"
      "               Greater expression\n"
      "                Node1:\n"
      "                  Identifier Variable\n"
      "                   Identifier: name='a'\n"
      "                Node2:\n"
      "                  Identifier Variable\n"
      "                   Identifier: name='b'\n"
      "          Then:\n"
      "            Statement List\n"
      "               Return Statement\n"
      "                Expression:\n"
      "          Else:\n"
      "            If Statement\n"
      "             Expression:\n"
      "               Bool expression\n"
      "                Value: true\n"
      "             Then:\n"
      "               Statement List\n"
      "             Else:\n"
      "               Statement List\n";
  // A local without a value adds a name under Locals but no statement. 0x1F comes out as userdata
  // 31, and a bare return keeps an empty Expression heading.
  EXPECT_EQ(Dump("function f(a, b) local c\n"
                 "  c = {x = 1.5} t.u[v] = a:m(\"s\", 0x1F)\n"
                 "  if a <= b then return elseif true then else end\n"
                 "end"),
            expected);
}

// The loop's end value gets a hidden local, _local1, listed after i. The bounds nil and not false
// show that parsing doesn't require numbers there.
TEST(SyntaxTree, DumpOfLoopsAndSwitch) {
  const char* expected =
      "Program\n"
      "   Function\n"
      "    Symbol: name='f'\n"
      "    Parameter List:\n"
      "    Locals:\n"
      "      name='i'\n"
      "      name='_local1'\n"
      "    Body:\n"
      "      Statement List\n"
      "         For Statement\n"
      "          Index: name='i'\n"
      "          Max Index: name='_local1'\n"
      "          Start Expression:\n"
      "            Nil expression\n"
      "          End Expression:\n"
      "            Not expression\n"
      "               Bool expression\n"
      "                Value: false\n"
      "          Block:\n"
      "            Statement List\n";
  EXPECT_EQ(Dump("function f() for i = nil, not false do end end"), expected);
}

TEST(SyntaxTree, FlushDeletesTheTreeOnce) {
  // A method call refers to its object twice; deleting the tree frees it once and
  // frees everything.
  Corvanth::ReverseCrc32Mgr::Instance();
  // Clears what earlier tests left before the baseline is read; otherwise memory freed later could
  // hide a leak.
  frontend::Reset();
  const u32 before = Heap_FreeBytes(Mem_pCore1Heap);
  // The object of :c is itself the call a:b(), so a whole subtree is shared, not just a variable,
  // and d:e() nests another shared object among the arguments.
  ASSERT_TRUE(frontend::Accepts("function f() a:b():c(d:e()) end"));
  ConsoleCapture console;
  dparser_tree.Flush();
  EXPECT_EQ(dparser_tree.GetRootNode(), nullptr);
  dparser_tree.Flush();  // flushing an empty tree does nothing
  // Both heap readings follow a Reset, so they compare the front end in the same state.
  frontend::Reset();
  EXPECT_FALSE(console.Contains("Heap_Free")) << console.Text();
  EXPECT_EQ(Heap_FreeBytes(Mem_pCore1Heap), before);
}
