/*
 * Keeps entries in singly linked chains, one per bucket; HashChain does the lookups, unlinking and
 * walks, while the HashTab functions allocate and free the nodes. Insertion and removal keep
 * numEntries in step with the nodes actually linked. The bucket count must not be zero, as a key's
 * bucket is found by modulo.
 */
#include "core/qornhash.h"

#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"

namespace HashChain {

HashNode* Find(HashNode* const* buckets, u32 numBuckets, u32 key) {
  for (HashNode* n = buckets[key % numBuckets]; n; n = n->next)
    if (n->key == key) return n;
  return nullptr;
}

u32 FindAll(HashNode* const* buckets, u32 numBuckets, u32 key, void** out, u32 max) {
  u32 found = 0;
  for (HashNode* n = buckets[key % numBuckets]; n && found < max; n = n->next)
    if (n->key == key) out[found++] = n->value;
  return found;
}

HashNode* Unlink(HashNode** buckets, u32 numBuckets, u32 key, bool matchValue, const void* value) {
  // Walking the links rather than the nodes lets the same store unlink the first node of a chain
  // or a later one.
  for (HashNode** link = Bucket(buckets, numBuckets, key); *link; link = &(*link)->next) {
    HashNode* n = *link;
    if (n->key == key && (!matchValue || n->value == value)) {
      *link = n->next;
      n->next = nullptr;
      return n;
    }
  }
  return nullptr;
}

}  // namespace HashChain

HashTab* HashTab_New(u32 buckets) {
  // The bound keeps the byte count below from wrapping in 32 bits, which would give a short block
  // and a memset past its end.
  if (buckets == 0 || buckets > (0xFFFFFF00u - sizeof(HashTab)) / sizeof(HashNode*)) {
    OSReport("HashTab_New - bad bucket count %u\n", buckets);
    return nullptr;
  }
  const u32 bytes = sizeof(HashTab) + buckets * sizeof(HashNode*);
  HashTab* t = static_cast<HashTab*>(_Mem_Alloc(bytes));
  if (!t) return nullptr;
  t->flags = 0;
  t->numBuckets = buckets;
  t->numEntries = 0;
  t->buckets = reinterpret_cast<HashNode**>(t + 1);
  std::memset(t->buckets, 0, buckets * sizeof(HashNode*));
  return t;
}

void HashTab_Insert(HashTab* table, u32 key, void* value) {
  table->numEntries += HashChain::Insert(table->buckets, table->numBuckets, table->flags, key, value,
                                         [] { return static_cast<HashNode*>(_Mem_Alloc(sizeof(HashNode))); });
}

void* HashTab_Find(const HashTab* table, u32 key) {
  HashNode* n = HashChain::Find(table->buckets, table->numBuckets, key);
  return n ? n->value : nullptr;
}

void HashTab_Remove(HashTab* table, u32 key) {
  if (HashNode* n = HashChain::Unlink(table->buckets, table->numBuckets, key, false, nullptr)) {
    Mem_Free(n);
    --table->numEntries;
  }
}

void HashTab_Flush(HashTab* table) {
  HashChain::ForEach(table->buckets, table->numBuckets, [](HashNode* n) { Mem_Free(n); });
  // The bucket heads still point at freed nodes until this clears them; the table can be filled
  // again afterwards.
  std::memset(table->buckets, 0, table->numBuckets * sizeof(HashNode*));
  table->numEntries = 0;
}

void HashTab_Delete(HashTab* table) {
  if (!table) return;
  HashTab_Flush(table);
  Mem_Free(table);
}

u32 HashTab_NumEntries(const HashTab* table) { return table->numEntries; }

void HashTab_Call(HashTab* table, HashTabFn fn, void* user) {
  // fn must not remove the entry behind its own, since that node was already read as the next one.
  HashChain::ForEach(table->buckets, table->numBuckets, [&](HashNode* n) { fn(table, n->key, n->value, user); });
}
