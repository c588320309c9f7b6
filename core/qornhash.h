// Chained hash tables from 32-bit keys (usually name hashes) to pointers.
//
// HashTab allocates one node per entry from the heap current at the insertion;
// HashFixed (hashfixed.h) takes its nodes from a pool fixed at creation. In both the
// bucket of a key is key modulo the bucket count, and a new node goes to the front
// of its bucket's chain, so among equal keys the newest is found first.
#pragma once
#include "core/types.h"

struct HashNode {
  HashNode* next;
  u32 key;
  void* value;
};

struct HashTab {
  u32 flags;  // bit 0: duplicate keys allowed
  u32 numBuckets;
  u32 numEntries;
  HashNode** buckets;  // the bucket array behind the header
};

constexpr u32 kHashDuplicates = 1;

typedef void (*HashTabFn)(HashTab* table, u32 key, void* value, void* user);

// Header and zeroed buckets in one allocation; null when it cannot be allocated or
// the bucket count is 0.
HashTab* HashTab_New(u32 buckets);
// Without the duplicates flag an existing key only gets the new value; otherwise a
// node goes to the front of the bucket (nothing happens when it cannot be allocated).
void HashTab_Insert(HashTab* table, u32 key, void* value);
// The value of the newest node with the key, or null.
void* HashTab_Find(const HashTab* table, u32 key);
// Unlinks and frees the newest node with the key.
void HashTab_Remove(HashTab* table, u32 key);
void HashTab_Flush(HashTab* table);
void HashTab_Delete(HashTab* table);
u32 HashTab_NumEntries(const HashTab* table);
// Calls fn for every entry, bucket by bucket, each chain from its front; fn may
// remove the entry it is given.
void HashTab_Call(HashTab* table, HashTabFn fn, void* user);

// Chain operations shared by both tables.
namespace HashChain {
// The bucket of the key.
inline HashNode** Bucket(HashNode** buckets, u32 numBuckets, u32 key) { return &buckets[key % numBuckets]; }
// The first node with the key, or null.
HashNode* Find(HashNode* const* buckets, u32 numBuckets, u32 key);
// Writes the values of up to max nodes with the key, in chain order; returns how many.
u32 FindAll(HashNode* const* buckets, u32 numBuckets, u32 key, void** out, u32 max);
// Unlinks the first node with the key (and the value, when matchValue is set).
HashNode* Unlink(HashNode** buckets, u32 numBuckets, u32 key, bool matchValue, const void* value);
// Inserts under the table's rules: without the duplicates flag an existing key only
// gets the new value; otherwise the node that newNode() gives (none: nothing
// happens) goes to the front of the bucket. Returns 1 when a node was added.
template <class NewNode>
int Insert(HashNode** buckets, u32 numBuckets, u32 flags, u32 key, void* value, NewNode newNode) {
  if (!(flags & kHashDuplicates)) {
    if (HashNode* n = Find(buckets, numBuckets, key)) {
      n->value = value;
      return 0;
    }
  }
  HashNode* n = newNode();
  if (!n) return 0;
  HashNode** bucket = Bucket(buckets, numBuckets, key);
  n->key = key;
  n->value = value;
  n->next = *bucket;
  *bucket = n;
  return 1;
}
// Calls fn(node) for every node; the next node is read before each call.
template <class Fn>
void ForEach(HashNode** buckets, u32 numBuckets, Fn fn) {
  for (u32 b = 0; b < numBuckets; ++b) {
    for (HashNode* n = buckets[b]; n;) {
      HashNode* next = n->next;
      fn(n);
      n = next;
    }
  }
}
}  // namespace HashChain
