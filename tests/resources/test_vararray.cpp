#include <gtest/gtest.h>

#include <string>

#include "resources/vararray.h"
#include "tests/resources/blobs.h"
#include "tests/support/consolecapture.h"
#include "tools/vapswriter.h"

namespace {

vaps::ByteVec Text(const std::string& s) { return vaps::ByteVec(s.begin(), s.end()); }

std::string RecordText(const void* record, u32 size) { return std::string(static_cast<const char*>(record), size); }

// Four buckets: bucket 0 empty; bucket 1 holds keys 1, 5, 1 in that order; bucket 2
// key 2; bucket 3 key 7.
vaps::ByteVec FiveRecords(int64_t buckets = 4) {
  vaps::BlobWriter w(6);
  w.buckets = buckets;
  w.conversionId = 0x11223344;
  w.word16 = 0xABCD0001;
  w.Add(1, Text("a"));
  w.Add(5, Text("bb"));
  w.Add(1, Text("ccc"));
  w.Add(2, Text("d"));
  w.Add(7, Text("e"));
  return w.Build();
}

struct Array {
  explicit Array(const vaps::ByteVec& v, int own = 0) : blob(v) { va = VarArray_NewROM(blob.data(), blob.size(), own); }
  ~Array() { VarArray_Delete(va); }
  HeapBlob blob;
  VarArray* va;
};

TEST(VarArray, RecordIsLaidOverTheBlob) {
  Array a(FiveRecords());
  ASSERT_NE(a.va, nullptr);
  EXPECT_EQ(a.va->type, 6u);
  EXPECT_EQ(a.va->flags, kVarArrayInPlace | kVarArrayCompact);
  EXPECT_EQ(a.va->count, 5);
  EXPECT_EQ(a.va->capacity, 5);
  EXPECT_EQ(a.va->word16a, 0xABCD0001u);
  EXPECT_EQ(a.va->word16b, 0xABCD0001u);
  EXPECT_EQ(a.va->index, a.blob.data() + 32);
  EXPECT_EQ(VarArray_ConvertionID(a.blob.data()), 0x11223344u);
  // Header 32, index 32 + 4 x 4 + 5 x 12 = 108: the data area starts at 140 rounded to 16.
  EXPECT_EQ(HashCompact_Sizeof(static_cast<HashCompact*>(a.va->index)), 108u);
  EXPECT_EQ(a.va->data, a.blob.data() + 144);
}

TEST(VarArray, DataAreaFollowsTheAlignment) {
  struct Case {
    u16 alignment;
    u32 start;
  } cases[] = {{2, 80}, {4, 80}, {5, 96}, {7, 128}};
  for (const Case& c : cases) {
    vaps::BlobWriter w;
    w.alignment = c.alignment;
    w.Add(9, Text("x"));  // index: 32 + 4 + 12 bytes
    Array a(w.Build());
    ASSERT_NE(a.va, nullptr);
    EXPECT_EQ(a.va->data - a.blob.data(), c.start) << "alignment " << c.alignment;
    u32 size = 0;
    void* r = VarArray_Find(a.va, 9, &size);
    EXPECT_EQ(RecordText(r, size), "x");
  }
}

TEST(HashCompact, LookupScansOnlyTheKeysBucket) {
  Array a(FiveRecords());
  ASSERT_NE(a.va, nullptr);
  const HashCompact* h = static_cast<const HashCompact*>(a.va->index);
  EXPECT_EQ(HashCompact_Size(h), 4u);
  EXPECT_EQ(HashCompact_NumElements(h), 5u);
  struct Case {
    u32 key;
    const char* record;  // null: absent
  } cases[] = {
      {4, nullptr}, {8, nullptr},                                                  // bucket 0 is empty
      {1, "a"},     {5, "bb"},    {2, "d"}, {7, "e"}, {9, nullptr}, {3, nullptr},  // buckets 1 and 3 do not hold them
  };
  for (const Case& c : cases) {
    u32 size = 0;
    void* r = VarArray_Find(a.va, c.key, &size);
    if (!c.record) {
      EXPECT_EQ(r, nullptr) << c.key;
      EXPECT_EQ(HashCompact_Find(h, c.key), nullptr) << c.key;
    } else {
      ASSERT_NE(r, nullptr) << c.key;
      EXPECT_EQ(RecordText(r, size), c.record);
    }
  }
}

TEST(HashCompact, KeyStoredSeveralTimes) {
  Array a(FiveRecords());
  ASSERT_NE(a.va, nullptr);
  void* out[4];
  u32 index[4];
  ASSERT_EQ(VarArray_FindAll(a.va, 1, 4, out, index), 2);
  EXPECT_EQ(RecordText(out[0], 1), "a");
  EXPECT_EQ(RecordText(out[1], 3), "ccc");
  EXPECT_EQ(index[0], 0u);  // elements of bucket 1: keys 1, 5, 1
  EXPECT_EQ(index[1], 2u);
  ASSERT_EQ(VarArray_FindAll(a.va, 1, 1, out, nullptr), 1);
  EXPECT_EQ(RecordText(out[0], 1), "a");
  EXPECT_EQ(VarArray_FindAll(a.va, 1, 0, out, nullptr), 0);
  EXPECT_EQ(VarArray_FindAll(a.va, 4, 4, out, nullptr), 0);

  // FindNext walks the elements in order and picks up where it stopped.
  s32 i = 0;
  auto next = [&]() -> std::string {
    u32 size = 0;
    void* r = VarArray_FindNext(a.va, &i, 1, &size);
    return r ? RecordText(r, size) : "(none)";
  };
  EXPECT_EQ(next(), "a");
  EXPECT_EQ(i, 1);
  EXPECT_EQ(next(), "ccc");
  EXPECT_EQ(i, 3);
  EXPECT_EQ(next(), "(none)");
  EXPECT_EQ(i, 5);
}

TEST(HashCompact, NoBucketsFindsNothing) {
  Array a(FiveRecords(0));
  ASSERT_NE(a.va, nullptr);
  void* out[2];
  for (u32 key : {1u, 2u, 7u}) {
    EXPECT_EQ(VarArray_Find(a.va, key, nullptr), nullptr);
    EXPECT_EQ(VarArray_FindAll(a.va, key, 2, out, nullptr), 0);
  }
  EXPECT_NE(VarArray_Element(a.va, 0, nullptr, nullptr), nullptr);  // the records are still there
}

TEST(VarArray, ElementOutsideTheCountIsNull) {
  Array a(FiveRecords());
  ASSERT_NE(a.va, nullptr);
  for (s32 i : {-1, 5, 1000}) {
    u32 key = 77, size = 88;
    EXPECT_EQ(VarArray_Element(a.va, i, &key, &size), nullptr) << i;
    EXPECT_EQ(key, 77u);
    EXPECT_EQ(size, 88u);
  }
  u32 key = 0, size = 0;
  void* r = VarArray_Element(a.va, 4, &key, &size);
  EXPECT_EQ(key, 7u);
  EXPECT_EQ(RecordText(r, size), "e");
}

TEST(VarArray, CallWalksInElementOrderUntilZero) {
  Array a(FiveRecords());
  ASSERT_NE(a.va, nullptr);
  std::vector<u32> seen;
  auto fn = [](void*, u32 key, u32, void* user) {
    auto* v = static_cast<std::vector<u32>*>(user);
    v->push_back(key);
    return key == 2 ? 0 : 1;
  };
  VarArray_Call(a.va, fn, &seen);
  EXPECT_EQ(seen, (std::vector<u32>{1, 5, 1, 2}));
}

TEST(VarArray, OwnedBlobIsFreedWithTheRecord) {
  Heap* heap = Heap_NewInMem1(4096, "vararray test", 3);
  {
    HeapScope scope(heap);
    HeapBlob blob(FiveRecords());
    VarArray* va = VarArray_NewROM(blob.Release(), blob.size(), 1);
    ASSERT_NE(va, nullptr);
    EXPECT_NE(heap->used, 0u);
    VarArray_Delete(va);
  }
  EXPECT_EQ(heap->used, 0u);
  Heap_Delete(heap);
}

TEST(VarArray, BadBlobsAreRefused) {
  const vaps::ByteVec good = FiveRecords();
  struct Case {
    const char* what;
    size_t at;  // word to overwrite
    u32 value;
    u32 size;  // bytes handed over (0: all)
  } cases[] = {
      {"not a \"vaps\" blob", 0, 0x76617074, 0},
      {"header cut short", 0, 0x76617073, 31},
      {"index header cut short", 0, 0x76617073, 40},
      {"negative element count", 8, 0xFFFFFFFF, 0},
      {"element count larger than the index", 8, 6, 0},
      {"alignment out of range", 12, 0x00200000, 0},
      {"bucket table outside the blob", 32, 0x40000000, 0},
      {"bucket table outside the blob", 40, 0xFFFFFFF0, 0},
      {"element table outside the blob", 44, 0xFFFFFFF0, 0},
      {"element table outside the blob", 36, 0x20000000, 0},
      {"index elements too small", 48, 8, 0},
      {"bucket table points past the element count", 64 + 4, 6, 0},
  };
  for (const Case& c : cases) {
    vaps::ByteVec v = good;
    vaps::PutU32(v, c.at, c.value);
    if (c.size) v.resize(c.size);
    ConsoleCapture console;
    Array a(v);
    EXPECT_EQ(a.va, nullptr) << c.what;
    EXPECT_TRUE(console.Contains(c.what)) << c.what << ": " << console.Text();
  }
}

// A lookup walks the whole index, so an element the header's count leaves out is still found:
// its record must lie inside the blob as well.
TEST(VarArray, RecordsCheckCoversTheWholeIndex) {
  vaps::ByteVec v = FiveRecords();
  vaps::PutU32(v, 8, 4);  // the header counts four of the index's five elements
  {
    Array a(v);
    ASSERT_NE(a.va, nullptr);
    EXPECT_EQ(VarArray_CheckRecords(a.va, (u32)a.blob.size()), nullptr);
    u32 size = 0;
    const void* record = VarArray_Find(a.va, 7, &size);
    EXPECT_EQ(RecordText(record, size), "e");
  }
  vaps::PutU32(v, 80 + 4 * 12 + 8, 0x7FFFFFF0);  // the fifth element (key 7) points far past the end
  Array a(v);
  ASSERT_NE(a.va, nullptr);
  const char* why = VarArray_CheckRecords(a.va, (u32)a.blob.size());
  ASSERT_NE(why, nullptr);
  EXPECT_STREQ(why, "record outside the blob");
}

// Records are fixed up in place: two that share bytes are refused, since the fix-up of one would
// change the other after it was checked. Records that only touch are sound.
TEST(VarArray, OverlappingRecordsAreRefused) {
  struct Case {
    u32 offset;  // of the second element's record ("bb"; the first, "a", is at 0)
    const char* why;
  } cases[] = {{0, "records overlap"}, {31, "records overlap"}, {1, nullptr}, {8, nullptr}};
  for (const Case& c : cases) {
    vaps::ByteVec v = FiveRecords();
    vaps::PutU32(v, 80 + 12 + 8, c.offset);
    Array a(v);
    ASSERT_NE(a.va, nullptr);
    const char* why = VarArray_CheckRecords(a.va, (u32)a.blob.size());
    EXPECT_STREQ(why ? why : "", c.why ? c.why : "") << c.offset;
  }
}

}  // namespace
