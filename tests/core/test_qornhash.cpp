/*
 * Checks two hash tables from 32-bit keys to pointers: HashTab, and HashFixed with a node limit
 * set at creation. Behaviour they share runs as typed tests through two adapter structs with the
 * same static functions. The remaining tests cover what only HashFixed has: a full table, reuse of
 * nodes, and several values under one key.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "core/hashfixed.h"
#include "core/qornhash.h"

namespace {

// Makes a recognisable pointer value from a number. The tests only compare these values and never
// dereference them; V(0) is null, the answer for an absent key.
void* V(uintptr_t v) { return reinterpret_cast<void*>(v); }

// The two tables behind one interface, so the shared behaviour is tested on both.
struct TabOps {
  static void* New(u32 buckets) { return HashTab_New(buckets); }
  static void Insert(void* t, u32 k, void* v) { HashTab_Insert(static_cast<HashTab*>(t), k, v); }
  static void* Find(void* t, u32 k) { return HashTab_Find(static_cast<HashTab*>(t), k); }
  static void Remove(void* t, u32 k) { HashTab_Remove(static_cast<HashTab*>(t), k); }
  static u32 Count(void* t) { return HashTab_NumEntries(static_cast<HashTab*>(t)); }
  static void Flush(void* t) { HashTab_Flush(static_cast<HashTab*>(t)); }
  static void Delete(void* t) { HashTab_Delete(static_cast<HashTab*>(t)); }
  // Collects every entry, removing each one from inside the callback.
  static std::vector<std::pair<u32, uintptr_t>> DrainByCall(void* t) {
    std::vector<std::pair<u32, uintptr_t>> seen;
    // The callback captures nothing, so the vector reaches it through the user pointer.
    HashTab_Call(
        static_cast<HashTab*>(t),
        [](HashTab* tab, u32 k, void* v, void* user) {
          static_cast<decltype(seen)*>(user)->push_back({k, (uintptr_t)v});
          HashTab_Remove(tab, k);
        },
        &seen);
    return seen;
  }
};
struct FixedOps {
  // 16 nodes are enough for the shared tests, which hold at most 6 entries at once.
  static void* New(u32 buckets) { return HashFixed_New(buckets, 16); }
  static void Insert(void* t, u32 k, void* v) { HashFixed_Insert(static_cast<HashFixed*>(t), k, v); }
  static void* Find(void* t, u32 k) { return HashFixed_Find(static_cast<HashFixed*>(t), k); }
  static void Remove(void* t, u32 k) { HashFixed_Remove(static_cast<HashFixed*>(t), k); }
  static u32 Count(void* t) { return HashFixed_NumEntries(static_cast<HashFixed*>(t)); }
  static void Flush(void* t) { HashFixed_Flush(static_cast<HashFixed*>(t)); }
  static void Delete(void* t) { HashFixed_Delete(static_cast<HashFixed*>(t)); }
  static std::vector<std::pair<u32, uintptr_t>> DrainByCall(void* t) {
    std::vector<std::pair<u32, uintptr_t>> seen;
    HashFixed_Call(
        static_cast<HashFixed*>(t),
        [](HashFixed* tab, u32 k, void* v, void* user) {
          static_cast<decltype(seen)*>(user)->push_back({k, (uintptr_t)v});
          HashFixed_Remove(tab, k);
        },
        &seen);
    return seen;
  }
};

// Empty, as it only carries the adapter type, which each test receives as TypeParam.
template <class Ops>
struct HashTables : testing::Test {};
typedef testing::Types<TabOps, FixedOps> TableKinds;
TYPED_TEST_SUITE(HashTables, TableKinds);

}  // namespace

TYPED_TEST(HashTables, InsertFindReplaceAndRemove) {
  typedef TypeParam Ops;
  void* t = Ops::New(4);
  ASSERT_NE(t, nullptr);
  // Keys 1, 5 and 9 share bucket 1.
  Ops::Insert(t, 1, V(10));
  Ops::Insert(t, 5, V(50));
  Ops::Insert(t, 9, V(90));
  Ops::Insert(t, 2, V(20));
  EXPECT_EQ(Ops::Count(t), 4u);
  Ops::Insert(t, 5, V(55));  // an existing key only gets the new value
  EXPECT_EQ(Ops::Count(t), 4u);
  // Key 13 also falls into bucket 1, so its chain is searched to the end without a match; key 3
  // meets an empty bucket.
  const std::pair<u32, uintptr_t> expect[] = {{1, 10}, {5, 55}, {9, 90}, {2, 20}, {3, 0}, {13, 0}};
  for (auto [k, v] : expect) EXPECT_EQ(Ops::Find(t, k), V(v)) << "key " << k;
  // 5 was inserted between 1 and 9 in the same chain, so the finds below show that both neighbours
  // survive the unlinking.
  Ops::Remove(t, 5);
  Ops::Remove(t, 7);  // absent: nothing happens
  EXPECT_EQ(Ops::Count(t), 3u);
  EXPECT_EQ(Ops::Find(t, 5), nullptr);
  EXPECT_EQ(Ops::Find(t, 1), V(10));
  EXPECT_EQ(Ops::Find(t, 9), V(90));
  Ops::Flush(t);
  EXPECT_EQ(Ops::Count(t), 0u);
  EXPECT_EQ(Ops::Find(t, 1), nullptr);
  Ops::Insert(t, 1, V(11));
  EXPECT_EQ(Ops::Find(t, 1), V(11));
  Ops::Delete(t);
}

// Call walks bucket 0 upwards, each chain from its newest node, and the callback
// may remove the entry it is given.
TYPED_TEST(HashTables, CallVisitsBucketsInOrderAndAllowsRemoval) {
  typedef TypeParam Ops;
  void* t = Ops::New(3);
  // With 3 buckets, 3 and 6 go to bucket 0, then 4, 1 and 7 to bucket 1, and 2 to bucket 2. Newest
  // first within each chain gives 6, 3, 7, 1, 4, 2.
  for (u32 k : {4u, 2u, 1u, 3u, 7u, 6u}) Ops::Insert(t, k, V(k * 10));
  const std::vector<std::pair<u32, uintptr_t>> expect = {{6, 60}, {3, 30}, {7, 70}, {1, 10}, {4, 40}, {2, 20}};
  EXPECT_EQ(Ops::DrainByCall(t), expect);
  EXPECT_EQ(Ops::Count(t), 0u);
  Ops::Delete(t);
}

TEST(HashTab, ZeroBucketsIsRefused) {
  EXPECT_EQ(HashTab_New(0), nullptr);
  EXPECT_EQ(HashFixed_New(0, 4), nullptr);
}

TEST(HashFixed, CapacityIsFixedAndFreedNodesAreReused) {
  HashFixed* t = HashFixed_New(2, 4);
  ASSERT_NE(t, nullptr);
  for (u32 k = 1; k <= 4; ++k) HashFixed_Insert(t, k, V(k));
  // All 4 nodes are taken, so this insert is dropped and the table stays as it was.
  HashFixed_Insert(t, 5, V(5));
  EXPECT_EQ(HashFixed_NumEntries(t), 4u);
  EXPECT_EQ(HashFixed_Find(t, 5), nullptr);
  HashFixed_Insert(t, 4, V(44));  // replacing needs no node
  EXPECT_EQ(HashFixed_Find(t, 4), V(44));
  // The result tells whether an entry was removed: 1 the first time, 0 once the key is gone. The
  // node given back makes room for key 5.
  EXPECT_EQ(HashFixed_Remove(t, 2), 1);
  EXPECT_EQ(HashFixed_Remove(t, 2), 0);
  HashFixed_Insert(t, 5, V(5));
  EXPECT_EQ(HashFixed_Find(t, 5), V(5));
  EXPECT_EQ(HashFixed_NumEntries(t), 4u);
  HashFixed_Flush(t);
  for (u32 k = 10; k < 14; ++k) HashFixed_Insert(t, k, V(k));
  EXPECT_EQ(HashFixed_NumEntries(t), 4u);
  std::set<void*> nodes;
  // A node handed out twice, or returned twice by the removal or the flush, would make the set
  // smaller than 4.
  for (u32 i = 0; i < 4; ++i) nodes.insert(t->pool->stack[i]);
  EXPECT_EQ(nodes.size(), 4u);  // every node of the pool in use exactly once
  HashFixed_Delete(t);
}

TEST(HashFixed, DuplicatesAreFoundNewestFirstAndRemovedOneByOne) {
  HashFixed* t = HashFixed_New(4, 8);
  // Has to come before the inserts; without it, a second insert under 42 would replace the value
  // instead of adding an entry.
  HashFixed_DuplicatesEnable(t);
  for (uintptr_t v : {1, 2, 3}) HashFixed_Insert(t, 42, V(v));
  // 42 and 46 both leave 2 when divided by 4, so the key has to be compared and not just the
  // bucket.
  HashFixed_Insert(t, 46, V(9));  // same bucket, other key
  EXPECT_EQ(HashFixed_NumEntries(t), 4u);
  EXPECT_EQ(HashFixed_Find(t, 42), V(3));

  void* out[4] = {};
  EXPECT_EQ(HashFixed_FindAll(t, 42, out, 4), 3u);
  EXPECT_EQ(out[0], V(3));
  EXPECT_EQ(out[1], V(2));
  EXPECT_EQ(out[2], V(1));
  // The last argument limits how many values are written, and the result counts those written, not
  // all 3 matches.
  EXPECT_EQ(HashFixed_FindAll(t, 42, out, 2), 2u);
  EXPECT_EQ(HashFixed_FindAll(t, 7, out, 4), 0u);

  EXPECT_EQ(HashFixed_RemoveSpecific(t, 42, V(2)), 1);
  EXPECT_EQ(HashFixed_RemoveSpecific(t, 42, V(2)), 0);
  // Key and value must both match: 3 is stored, but under 42.
  EXPECT_EQ(HashFixed_RemoveSpecific(t, 46, V(3)), 0);
  void* removed = nullptr;
  // Removes the newest entry of the key and hands back its value. With 2 already gone, 3 comes out
  // first and then 1.
  EXPECT_EQ(HashFixed_Remove1(t, 42, &removed), 1);
  EXPECT_EQ(removed, V(3));
  EXPECT_EQ(HashFixed_FindAll(t, 42, out, 4), 1u);
  EXPECT_EQ(out[0], V(1));
  EXPECT_EQ(HashFixed_Remove1(t, 42, &removed), 1);
  EXPECT_EQ(removed, V(1));
  EXPECT_EQ(HashFixed_Remove1(t, 42, &removed), 0);
  EXPECT_EQ(HashFixed_NumEntries(t), 1u);
  EXPECT_EQ(HashFixed_Find(t, 46), V(9));
  HashFixed_Delete(t);
}
