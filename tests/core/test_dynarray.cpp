/*
 * Exercises an array of fixed-size elements through adding, removal, growth, sorting and a heap
 * that runs out. Most tests share a fixture with one-byte elements, so that a string can both fill
 * the array and state what it should hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/dynarray.h"
#include "core/qornheap.h"

namespace {

struct ArrayFixture : testing::Test {
  void SetUp() override { a = DynArray_New(sizeof(char)); }
  void TearDown() override { DynArray_Delete(a); }
  void Fill(const std::string& s) {
    // A failed ASSERT leaves only Fill, not the test that called it.
    for (char c : s) ASSERT_EQ(DynArray_Add(a, &c), 1);
  }
  std::string Contents() const {
    std::string s;
    for (int i = 0; i < DynArray_NumElements(a); ++i) s += *static_cast<char*>(DynArray_Element(a, i));
    return s;
  }
  DynArray* a = nullptr;
};

}  // namespace

TEST_F(ArrayFixture, RemoveMovesTheLastElementIntoTheGap) {
  struct Case {
    int index;
    const char* expect;
  };
  // Removing index 0 from "ABC" puts C in its place and gives "CB", so order is not kept. The
  // indices 3 and -1 are out of range and change nothing.
  for (const Case& c : {Case{0, "CB"}, Case{1, "AC"}, Case{2, "AB"}, Case{3, "ABC"}, Case{-1, "ABC"}}) {
    DynArray_Empty(a);
    Fill("ABC");
    DynArray_Remove(a, c.index);
    EXPECT_EQ(Contents(), c.expect) << "remove " << c.index;
  }
}

TEST_F(ArrayFixture, GrowsByTenWhenFullAndKeepsItsElements) {
  EXPECT_EQ(a->capacity, 0);
  EXPECT_EQ(a->data, nullptr);
  EXPECT_EQ(DynArray_Element(a, 0), nullptr);
  Fill("0123456789");
  EXPECT_EQ(a->capacity, 10);
  Fill("a");
  EXPECT_EQ(a->capacity, 20);
  EXPECT_EQ(Contents(), "0123456789a");
  EXPECT_EQ((uintptr_t)a->data % 16, 0u);
  EXPECT_EQ(DynArray_Grow(a, 0), 0);
  // Grow adds to the capacity: 20 + 108 = 128.
  EXPECT_EQ(DynArray_Grow(a, 108), 1);
  EXPECT_EQ(a->capacity, 128);
  EXPECT_EQ(Contents(), "0123456789a");
  EXPECT_EQ(DynArray_Element(a, 11), nullptr);

  // Empty drops the elements but keeps the storage; Flush gives up the storage too, and the array
  // can still be filled afterwards.
  DynArray_Empty(a);
  EXPECT_EQ(DynArray_NumElements(a), 0);
  EXPECT_EQ(a->capacity, 128);
  DynArray_Flush(a);
  EXPECT_EQ(a->capacity, 0);
  EXPECT_EQ(a->data, nullptr);
  Fill("z");
  EXPECT_EQ(Contents(), "z");
}

TEST_F(ArrayFixture, SortOrdersTheElements) {
  DynArray_Sort(a, [](const void*, const void*) { return 0; });  // empty: nothing happens
  Fill("dbeac");
  DynArray_Sort(a, [](const void* x, const void* y) { return *(const char*)x - *(const char*)y; });
  EXPECT_EQ(Contents(), "abcde");
}

TEST(DynArray, FullHeapRefusesTheElementAndKeepsTheArray) {
  Heap* heap = Heap_NewInMem1(512, "dynarray test", 3);
  {
    // The scope ends before Heap_Delete, and the array is deleted inside it.
    HeapScope scope(heap);
    DynArray* a = DynArray_New(16);
    ASSERT_NE(a, nullptr);
    u8 element[16] = {1};
    int added = 0;
    while (DynArray_Add(a, element)) ++added;
    EXPECT_GT(added, 0);
    EXPECT_EQ(DynArray_NumElements(a), added);
    // An add fails only when the array is full and cannot grow, so the count equals the capacity.
    EXPECT_EQ(a->capacity, added);
    EXPECT_EQ(*static_cast<u8*>(DynArray_Element(a, added - 1)), 1);
    DynArray_Delete(a);
  }
  Heap_Delete(heap);
}
