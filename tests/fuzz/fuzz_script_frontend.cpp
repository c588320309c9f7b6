// Fuzz target: the script front end (lexer, parser, symbol table, syntax tree and
// its dump) over arbitrary source text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/scriptfuzz.h"
#include "tests/script/frontend.h"

namespace {
// The compile runs in a heap of its own, as the script manager's does, apart from
// the fuzzer's own allocations.
Heap* gHeap;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHeap = ScriptFuzz_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeapScope scope(gHeap);
  {
    const std::string text(reinterpret_cast<const char*>(data), size);
    frontend::Parse(text);
    if (SyntaxTreeNode* root = dparser_tree.GetRootNode()) {
      root->Print("");
      frontend::Tree(root);
    }
    frontend::Reset();
  }
  return 0;
}
