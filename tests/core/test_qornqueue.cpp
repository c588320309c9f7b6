#include <gtest/gtest.h>

#include <string>

#include "core/qornqueue.h"

namespace {

std::string Contents(const Queue* q) {
  std::string s;
  for (int i = 0; i < q->count; ++i) s += *static_cast<char*>(Queue_PeekEntry(q, i));
  return s;
}

}  // namespace

TEST(Queue, RefusesWhenFullKeepsFifoOrderAndWraps) {
  Queue* q = Queue_New(2, 1);
  ASSERT_NE(q, nullptr);
  char out = 0;
  EXPECT_EQ(Queue_Get(q, &out), 0);
  EXPECT_EQ(Queue_Peek(q, &out), 0);
  EXPECT_EQ(Queue_PeekLast(q, &out), 0);
  EXPECT_EQ(Queue_PeekEntry(q, 0), nullptr);
  EXPECT_EQ(Queue_Put(q, "A"), 1);
  EXPECT_EQ(Queue_Put(q, "B"), 1);
  EXPECT_EQ(Queue_Put(q, "C"), 0);
  EXPECT_EQ(Contents(q), "AB");
  EXPECT_EQ(Queue_Get(q, &out), 1);
  EXPECT_EQ(out, 'A');
  EXPECT_EQ(Queue_Put(q, "C"), 1);  // wraps to the ring start
  EXPECT_EQ(q->tail, q->head);
  EXPECT_EQ(Queue_PeekLast(q, &out), 1);
  EXPECT_EQ(out, 'C');
  EXPECT_EQ(Queue_Peek(q, &out), 1);
  EXPECT_EQ(out, 'B');
  Queue_DeleteEntry(q, 0);
  EXPECT_EQ(Contents(q), "C");
  EXPECT_EQ(Queue_Get(q, &out), 1);
  EXPECT_EQ(out, 'C');
  EXPECT_EQ(Queue_Get(q, &out), 0);
  Queue_Delete(q);
}

// Deleting an entry closes the gap towards the head, across the ring's end; the
// freed slot at the tail takes the next element.
TEST(Queue, DeleteEntryAcrossTheRingEnd) {
  struct Case {
    int index;
    const char* afterDelete;
    const char* afterPut;
  };
  const Case cases[] = {
      {0, "defg", "defgx"}, {1, "cefg", "cefgx"},  {2, "cdfg", "cdfgx"},
      {4, "cdef", "cdefx"}, {5, "cdefg", "cdefg"},  // out of range: nothing happens, still full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Queue* q = Queue_New(5, 1);
    for (char ch : std::string("abcde")) Queue_Put(q, &ch);
    char out;
    Queue_Get(q, &out);
    Queue_Get(q, &out);
    for (char ch : std::string("fg")) Queue_Put(q, &ch);  // the ring now holds "fgcde"
    Queue_DeleteEntry(q, c.index);
    EXPECT_EQ(Contents(q), c.afterDelete);
    Queue_PeekLast(q, &out);
    EXPECT_EQ(out, std::string(c.afterDelete).back());
    Queue_Put(q, "x");
    EXPECT_EQ(Contents(q), c.afterPut);
    Queue_Flush(q);
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->head, q->ringStart);
    Queue_Delete(q);
  }
}
