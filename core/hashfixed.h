// A chained hash table over a node pool fixed at creation: it never allocates after
// HashFixed_New, and an insertion beyond the pool's capacity is refused.
#pragma once
#include "core/qornhash.h"
#include "core/types.h"

struct HashFixedPool {
  u32 capacity;
  u32 used;          // nodes in use
  HashNode** stack;  // free-node stack: entries [used, capacity) are free
  HashNode* nodes;   // node storage
};

struct HashFixed {
  u32 flags;  // bit 0: duplicate keys allowed
  u32 numBuckets;
  u32 numEntries;
  HashNode** buckets;  // the bucket array behind the header
  HashFixedPool* pool;
};

typedef void (*HashFixedFn)(HashFixed* table, u32 key, void* value, void* user);

// The table with room for maxEntries entries; null when an allocation fails or the
// bucket count is 0.
HashFixed* HashFixed_New(u32 buckets, u32 maxEntries);
void HashFixed_DuplicatesEnable(HashFixed* table);
// Without the duplicates flag an existing key only gets the new value; otherwise a
// pool node goes to the front of the bucket. Refused (nothing changes) when every
// node is in use.
void HashFixed_Insert(HashFixed* table, u32 key, void* value);
// The value of the newest node with the key, or null.
void* HashFixed_Find(const HashFixed* table, u32 key);
// The values of up to max nodes with the key, newest first; returns how many.
u32 HashFixed_FindAll(const HashFixed* table, u32 key, void** out, u32 max);
// Remove the newest node with the key: 1 when one was removed, else 0. Remove1 also
// writes the removed value; RemoveSpecific removes the newest node with exactly
// that key and value.
int HashFixed_Remove(HashFixed* table, u32 key);
int HashFixed_Remove1(HashFixed* table, u32 key, void** value);
int HashFixed_RemoveSpecific(HashFixed* table, u32 key, void* value);
void HashFixed_Flush(HashFixed* table);
void HashFixed_Delete(HashFixed* table);
u32 HashFixed_NumEntries(const HashFixed* table);
// Calls fn for every entry, bucket by bucket, each chain from its front; fn may
// remove the entry it is given.
void HashFixed_Call(HashFixed* table, HashFixedFn fn, void* user);
