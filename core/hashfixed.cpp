/*
 * Keeps a hash table whose nodes come from a pool filled at creation. HashChain does the work on
 * the bucket chains, while this code supplies the nodes and keeps the counts. A node leaves the
 * free stack in HashFixed_Insert and goes back through Release, whichever way it is removed.
 * Stored values stay the caller's: none of these functions frees them.
 */
#include "core/hashfixed.h"

#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"

namespace {

// Pushes the node back on the free stack, so it is the next one handed out: with used at 3 it goes
// to stack[2] and used becomes 2. The node must be out of its chain already, or the chains be
// cleared afterwards as in HashFixed_Flush.
void Release(HashFixed* table, HashNode* node) {
  HashFixedPool* pool = table->pool;
  pool->stack[--pool->used] = node;
  --table->numEntries;
}

int RemoveNode(HashFixed* table, u32 key, bool matchValue, void* value, void** removed) {
  HashNode* n = HashChain::Unlink(table->buckets, table->numBuckets, key, matchValue, value);
  if (!n) return 0;
  if (removed) *removed = n->value;
  Release(table, n);
  return 1;
}

}  // namespace

HashFixed* HashFixed_New(u32 buckets, u32 maxEntries) {
  constexpr u32 kMax = 0x0FFFFFFFu / sizeof(HashNode);
  // The limit keeps the node array's byte size at or below 0x0FFFFFFF.
  if (buckets == 0 || buckets > kMax || maxEntries > kMax) {
    OSReport("HashFixed_New - bad size buckets=%u entries=%u\n", buckets, maxEntries);
    return nullptr;
  }
  HashFixed* t = static_cast<HashFixed*>(_Mem_Alloc(sizeof(HashFixed) + buckets * sizeof(HashNode*)));
  HashFixedPool* pool = static_cast<HashFixedPool*>(_Mem_Alloc(sizeof(HashFixedPool)));
  HashNode** stack = static_cast<HashNode**>(_Mem_Alloc(maxEntries * sizeof(HashNode*)));
  HashNode* nodes = static_cast<HashNode*>(_Mem_Alloc(maxEntries * sizeof(HashNode)));
  if (!t || !pool || !stack || !nodes) {
    Mem_Free(nodes);
    Mem_Free(stack);
    Mem_Free(pool);
    Mem_Free(t);
    return nullptr;
  }
  t->flags = 0;
  t->numBuckets = buckets;
  t->numEntries = 0;
  // The bucket array shares the header's allocation, so it is freed with the table.
  t->buckets = reinterpret_cast<HashNode**>(t + 1);
  std::memset(t->buckets, 0, buckets * sizeof(HashNode*));
  t->pool = pool;
  pool->capacity = maxEntries;
  pool->used = 0;
  pool->stack = stack;
  pool->nodes = nodes;
  for (u32 i = 0; i < maxEntries; ++i) stack[i] = &nodes[i];
  return t;
}

void HashFixed_DuplicatesEnable(HashFixed* table) { table->flags |= kHashDuplicates; }

void HashFixed_Insert(HashFixed* table, u32 key, void* value) {
  HashFixedPool* pool = table->pool;
  table->numEntries += HashChain::Insert(
      table->buckets, table->numBuckets, table->flags, key, value,
      [pool]() -> HashNode* { return pool->used < pool->capacity ? pool->stack[pool->used++] : nullptr; });
}

// A stored null value looks the same as a missing key.
void* HashFixed_Find(const HashFixed* table, u32 key) {
  HashNode* n = HashChain::Find(table->buckets, table->numBuckets, key);
  return n ? n->value : nullptr;
}

u32 HashFixed_FindAll(const HashFixed* table, u32 key, void** out, u32 max) {
  return HashChain::FindAll(table->buckets, table->numBuckets, key, out, max);
}

int HashFixed_Remove(HashFixed* table, u32 key) { return RemoveNode(table, key, false, nullptr, nullptr); }

// *value is written only when a node was removed.
int HashFixed_Remove1(HashFixed* table, u32 key, void** value) { return RemoveNode(table, key, false, nullptr, value); }

int HashFixed_RemoveSpecific(HashFixed* table, u32 key, void* value) {
  return RemoveNode(table, key, true, value, nullptr);
}

void HashFixed_Flush(HashFixed* table) {
  HashChain::ForEach(table->buckets, table->numBuckets, [&](HashNode* n) { Release(table, n); });
  std::memset(table->buckets, 0, table->numBuckets * sizeof(HashNode*));
}

void HashFixed_Delete(HashFixed* table) {
  if (!table) return;
  // Needs the pool and its stack, so it runs before they are freed.
  HashFixed_Flush(table);
  Mem_Free(table->pool->stack);
  Mem_Free(table->pool->nodes);
  Mem_Free(table->pool);
  Mem_Free(table);
}

u32 HashFixed_NumEntries(const HashFixed* table) { return table->numEntries; }

void HashFixed_Call(HashFixed* table, HashFixedFn fn, void* user) {
  HashChain::ForEach(table->buckets, table->numBuckets, [&](HashNode* n) { fn(table, n->key, n->value, user); });
}
