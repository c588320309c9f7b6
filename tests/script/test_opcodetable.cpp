// The table of decoded instructions (script/vmops.h) against the interpreter it drives.
#include <map>
#include <set>
#include <string>

#include "script/vmdecode.h"
#include "tests/script/vmtestutil.h"

namespace {

using vmi::kOps;
using vmi::NUM_DECODED_OPS;

class OpcodeTable : public VMTest {};

// Every opcode has a handler and, when it has a lean form, a second one; rows that name
// the same handler run the same code, and rows that name different ones do not (so the
// table tells which handler runs each instruction, and two names for one place are
// caught).
TEST_F(OpcodeTable, EveryOpcodeRunsTheHandlerItsRowNames) {
  ASSERT_NE(vmi::gHandlers, nullptr);
  ASSERT_NE(vmi::gLeanHandlers, nullptr);
  std::map<std::string, const void*> byName;
  std::map<const void*, std::string> byPlace;
  auto check = [&](int op, const char* name, const void* place) {
    EXPECT_NE(place, nullptr) << kOps[op].name;
    const auto named = byName.emplace(name, place).first;
    EXPECT_EQ(named->second, place) << kOps[op].name << ": " << name << " is not where the other rows naming it go";
    const auto placed = byPlace.emplace(place, name).first;
    EXPECT_EQ(placed->second, name) << kOps[op].name << ": " << name << " and " << placed->second << " are one handler";
  };
  for (int op = 0; op < NUM_DECODED_OPS; ++op) {
    check(op, kOps[op].handler, vmi::gHandlers[op]);
    check(op, kOps[op].lean, vmi::gLeanHandlers[op]);
    EXPECT_EQ(kOps[op].unstored != 0, std::string(kOps[op].lean) != kOps[op].handler) << kOps[op].name;
  }
}

// The first rows are the word code's own instructions; every other row lists the
// instructions of the word code it runs, as many as its span, and leaves out only the
// writes of entries inside that span.
TEST_F(OpcodeTable, FusedInstructionsListTheInstructionsTheyRun) {
  std::set<std::string> words, names;
  for (int op = 0; op < NUM_DECODED_OPS; ++op) EXPECT_TRUE(names.insert(kOps[op].name).second) << kOps[op].name;
  for (int op = 0; op < VM::NUM_OPCODES; ++op) {
    EXPECT_STREQ(kOps[op].fuses, kOps[op].name);
    EXPECT_EQ(kOps[op].span, 1) << kOps[op].name;
    EXPECT_EQ(kOps[op].unstored, 0) << kOps[op].name;
    EXPECT_EQ(kOps[op].jumps, op == VM::JMP || op == VM::JMPIF || op == VM::JMPIFNOT) << kOps[op].name;
    words.insert(kOps[op].name);
  }
  for (int op = VM::NUM_OPCODES; op < NUM_DECODED_OPS; ++op) {
    SCOPED_TRACE(kOps[op].name);
    // "A, B or C, D (, E)": the entries A, B or C, D, and E when it is there.
    std::string list = kOps[op].fuses;
    if (const size_t optional = list.find(" (, "); optional != std::string::npos) list.erase(optional);
    int entries = 0;
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(", ", at);
      if (end == std::string::npos) end = list.size();
      const std::string entry = list.substr(at, end - at);
      ++entries;
      for (size_t w = 0; w <= entry.size();) {
        size_t sep = entry.find(" or ", w);
        if (sep == std::string::npos) sep = entry.size();
        const std::string word = entry.substr(w, sep - w);
        if (kOps[op].span) {
          EXPECT_TRUE(words.count(word)) << word;
        }
        w = sep + 4;
      }
      at = end + 2;
    }
    if (kOps[op].span) {
      EXPECT_EQ(entries, kOps[op].span) << kOps[op].fuses;
      EXPECT_LT(kOps[op].unstored, 1 << kOps[op].span);
    }
  }
}

}  // namespace
