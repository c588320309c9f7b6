#include <gtest/gtest.h>

#include <string>

#include "core/console.h"
#include "core/qornheap.h"
#include "platform/os/os.h"

namespace {

std::string Rows(const Console* con) {
  std::string s;
  for (int i = 0; i < Console_NumRows(con); ++i) s += std::string("[") + Console_Row(con, i) + "]";
  return s;
}

TEST(Console, PrintWrapsAtTheColumnCountAndScrollsOnLineBreaks) {
  Console* con = Console_New(3, 10, 4);
  ASSERT_NE(con, nullptr);
  Console_Print(con, "abcdefghijklmnopqrstuvwxy");  // 25 characters
  EXPECT_EQ(Rows(con), "[abcdefghij][klmnopqrst][uvwxy]");
  EXPECT_STREQ(Console_CurrentRow(con), "uvwxy");

  Console_Print(con, "\nl1\r\nl3\n");
  EXPECT_EQ(Rows(con), "[][l3][]");  // "\r\n" gives two breaks, so "l1" has scrolled away
  EXPECT_EQ(Console_Row(con, 3), nullptr);
  EXPECT_EQ(Console_Row(con, -1), nullptr);
  Console_Delete(con);
}

TEST(Console, TypedKeysEditTheRowAndFeedTheHistory) {
  Console* con = Console_New(4, 5, 2);
  ASSERT_NE(con, nullptr);
  for (const char* line : {"ONE\n", "\n", "two\n", "Three\n"})
    for (const char* c = line; *c; ++c) Console_AddKey(con, *c);
  EXPECT_EQ(Rows(con), "[][two][three][]");  // keys are lower-cased; every line break scrolls
  // The empty line was not stored, and the oldest entry made room for the newest.
  EXPECT_EQ(con->historyCount, 2);

  // History of 2 after three entries: the two newest, newest first going up.
  const struct {
    void (*key)(Console*);
    const char* row;
  } steps[] = {{Console_HistoryUp, "three"},   {Console_HistoryUp, "two"}, {Console_HistoryUp, "two"},
               {Console_HistoryDown, "three"}, {Console_HistoryDown, ""},  {Console_HistoryDown, ""}};
  for (const auto& step : steps) {
    step.key(con);
    EXPECT_STREQ(Console_CurrentRow(con), step.row);
  }

  // The edit row holds at most the column count and never scrolls on typing.
  for (const char* c = "abcdefgh"; *c; ++c) Console_AddKey(con, *c);
  EXPECT_STREQ(Console_CurrentRow(con), "abcde");
  Console_DelKey(con);
  Console_DelKey(con);
  EXPECT_STREQ(Console_CurrentRow(con), "abc");
  Console_SetCurrentRow(con, "");
  Console_DelKey(con);
  EXPECT_STREQ(Console_CurrentRow(con), "");
  Console_SetCurrentRow(con, "much too long");
  EXPECT_STREQ(Console_CurrentRow(con), "much ");
  Console_AddHistory(con, "0123456789");
  Console_HistoryUp(con);
  EXPECT_STREQ(Console_CurrentRow(con), "01234");

  EXPECT_FALSE(Console_isOn(con));
  con->flags |= CONSOLE_SHOWN | 1u;
  EXPECT_TRUE(Console_isOn(con));
  Console_TurnOff(con);
  EXPECT_FALSE(Console_isOn(con));
  EXPECT_EQ(con->flags, 1u);
  Console_Delete(con);
}

TEST(Console, MemoryComesFromTheCurrentHeapAndIsAllReturned) {
  OSSetReportQuiet(true);  // the heap's "no memory" line; a capture would allocate inside the scope
  Heap* heap = Heap_NewInMem1(2048, "console test", 3);
  const u32 free = Heap_FreeBytes(heap);
  Heap* owner = nullptr;
  u32 afterDelete = 0, afterFailure = 0;
  Console* tooBig = nullptr;
  Console* empty = nullptr;
  {
    HeapScope scope(heap);  // nothing that may allocate elsewhere inside
    Console* con = Console_New(3, 30, 3);
    owner = con ? Heap_Of(con) : nullptr;
    Console_Delete(con);
    afterDelete = Heap_FreeBytes(heap);
    tooBig = Console_New(30, 90, 20);  // more than the heap holds
    afterFailure = Heap_FreeBytes(heap);
    empty = Console_New(0, 10, 1);
  }
  OSSetReportQuiet(false);
  EXPECT_EQ(owner, heap);
  EXPECT_EQ(afterDelete, free);
  EXPECT_EQ(tooBig, nullptr);
  EXPECT_EQ(afterFailure, free);  // nothing stays allocated
  EXPECT_EQ(empty, nullptr);
  Heap_Delete(heap);
}

}  // namespace
