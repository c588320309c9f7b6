// The script machine's tables: fields held in a table's slots, entries in bucket chains,
// arrays of whole-number keys, the shared lookup index, field stores and walks.
#include <algorithm>
#include <cstring>

#include "core/guest.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "script/vminternal.h"

using namespace vmi;

namespace {

// Each entry's place among its table's fields in the order they came: the table's field
// count when it was made (a table never loses a field, so the places are its own).
u16 gEntryStamps[VM::kNumTableEntries];
// Tables with at least this many entries in the index leave it by a rebuild.
constexpr int kRebuildCount = 256;
// Enters the entries of a table outside its array into the shared index, once it holds
// more than a few dozen fields.
void EnterIndex(VM::VMObject* table) {
  VM::TableChains* tc = ChainsOf(table);
  tc->inIndex = 1;
  tc->indexed = 0;
  tc->recentEntry[0] = tc->recentEntry[1] = VM::kNoEntry;
  for (u16 head : tc->heads)
    for (u16 e = head; e != VM::kNoEntry; e = Entry(e)->next)
      if ((u32)ArraySlot(Entry(e)->key) >= tc->arrayCap) {
        IndexInsert(Entry(e)->key, table->index, e);
        ++tc->indexed;
      }
}
// Moves the fields a table holds in its slots into entries, chained oldest first so the
// buckets list them newest first, as if they had been entries from the start. Their
// entries are counted already (see gHeldFields), so the pool has them.
void MoveSlotsToEntries(VM::VMObject* table) {
  VM::TableBlock* tb = table->table;
  VM::TableChains* tc = tb->chains;
  InitChains(tc, false);
  for (int i = 0; i < tb->slots; ++i) {
    const u16 e = (u16)VM::mpTableEntryPool->AllocIndex<sizeof(VM::TableEntry)>();
    VM::TableEntry* te = Entry(e);
    te->key = tb->keys[i];
    te->table = table->index;
    __builtin_memcpy(&te->value, &tb->values[i], 8);
    gEntryStamps[e] = (u16)i;
    u16& head = tc->heads[te->key % VM::kTableBuckets];
    te->next = head;
    head = e;
  }
  gHeldFields -= tb->slots;
  tb->slots = 0;
  tb->mode = VM::kEntries;
  ClearSlots(tb);
}


// The value of a table's own key, or null, and where it lies. A parent is found as a
// parent; the entry of a key that an array could hold is not told (the array may take
// it over).
VM::VarType* FindPlaced(const VM::VMObject* table, u32 key, bool asParent, u32* place) {
  VM::TableBlock* tb = table->table;
  if (tb->mode == VM::kSlots) {
    const int i = FindSlot(tb, key);
    if (i < 0) return nullptr;
    *place = asParent ? Place(kPlaceParentSlot, table->index, (u32)i) : Place(kPlaceSlot, 0, (u32)i);
    return &tb->values[i];
  }
  VM::TableChains* tc = tb->chains;
  if (tc->arrayCap) {
    VM::VarType* v = ArrayField(tc, key);
    if (v != tc->array + tc->arrayCap) return v;
  }
  const u16 e = FindOwnEntry(tb, key);
  if (e == VM::kNoEntry) return nullptr;
  if (ArraySlot(key) < 0 && (asParent || !table->parent))
    *place = Place(asParent ? kPlaceParentEntry : kPlaceEntry, table->index, e);
  return &Entry(e)->value;
}
// Makes the entries of a table's array fields that have none yet, oldest first, each in
// its bucket after every field that came later (the buckets list their fields newest
// first). They are counted already (see gHeldFields), so the pool has them.
__attribute__((noinline)) void MakePendingEntries(VM::VMObject* table) {
  VM::TableChains* tc = ChainsOf(table);
  static u32 order[VM::kNumTableEntries];
  int n = 0;
  for (u32 i = 0; i < tc->arrayCap; ++i)
    if (tc->arrayEntries[i] == VM::kPendingEntry) order[n++] = (u32)tc->arrayStamps[i] << 16 | i;
  std::sort(order, order + n);
  for (int k = 0; k < n; ++k) {
    const u32 slot = order[k] & 0xFFFF;
    const u16 stamp = (u16)(order[k] >> 16);
    const u16 e = (u16)VM::mpTableEntryPool->AllocIndex<sizeof(VM::TableEntry)>();
    VM::TableEntry* te = Entry(e);
    te->key = VM::FloatBits((float)slot);
    te->table = table->index;
    te->value = kNilValue;  // the value lies in the array
    gEntryStamps[e] = stamp;
    u16* link = &tc->heads[te->key % VM::kTableBuckets];
    while (*link != VM::kNoEntry && gEntryStamps[*link] > stamp) link = &Entry(*link)->next;
    te->next = *link;
    *link = e;
    tc->arrayEntries[slot] = e;
  }
  tc->pending = 0;
  gHeldFields -= n;
}

// The entry of a table's own key, whose fields are entries, all made (kNoEntry: none).
inline u16 EntryOfKey(const VM::VMObject* table, u32 key) {
  const VM::TableChains* tc = ChainsOf(table);
  const u32 i = (u32)ArraySlot(key);
  return i < tc->arrayCap ? tc->arrayEntries[i] : FindOwnEntry(table->table, key);
}


}  // namespace

namespace vmi {

void InitChains(VM::TableChains* tc, bool inIndex) {
  for (u16& head : tc->heads) head = VM::kNoEntry;
  tc->arrayCap = 0;
  tc->arrayCount = 0;
  tc->pending = 0;
  tc->arrayObjects = 0;
  tc->indexed = 0;
  tc->inIndex = inIndex;
  tc->recentNext = 0;
  tc->recentKey[0] = tc->recentKey[1] = 0;
  tc->recentEntry[0] = tc->recentEntry[1] = VM::kNoEntry;
  tc->array = nullptr;
  tc->arrayEntries = nullptr;
  tc->arrayStamps = nullptr;
}
// Enters the entries of every live table that uses the index into an empty index again.
void RebuildIndex() {
  for (u64& s : gIndex) s = kIndexEmpty;
  for (const VM::VMObject& o : VM::maObjects) {
    if (o.kind != VM::KIND_TABLE || o.table->mode != VM::kEntries || !ChainsOf(&o)->inIndex) continue;
    const VM::TableChains* tc = ChainsOf(&o);
    for (u16 head : tc->heads)
      for (u16 e = head; e != VM::kNoEntry; e = Entry(e)->next)
        if ((u32)ArraySlot(Entry(e)->key) >= tc->arrayCap) IndexInsert(Entry(e)->key, o.index, e);
  }
}
// Makes room in the array of a table whose fields are entries for the key of the number
// i: the capacity becomes the next power of two above i, and entries already held whose
// keys fall into the new range move over, their values into the array. False (and
// nothing changes) when the table is too sparse for i or there is no memory.
bool GrowArray(VM::VMObject* table, u32 i) {
  VM::TableBlock* tb = table->table;
  VM::TableChains* tc = tb->chains;
  if (i >= kArrayLimit || i >= 2u * tb->count + kMinArray || !gFast) return false;
  u32 cap = kMinArray;
  while (cap <= i) cap *= 2;
  // The values, the entries, then the stamps.
  void* memory = Heap_Alloc(VM::mpHeap, cap * (u32)(sizeof(VM::VarType) + 2 * sizeof(u16)));
  if (!memory) return false;
  VM::VarType* values = static_cast<VM::VarType*>(memory);
  u16* entries = reinterpret_cast<u16*>(values + cap);
  u16* stamps = entries + cap;
  const u32 old = tc->arrayCap;
  if (old) {
    std::memcpy(values, tc->array, old * sizeof(VM::VarType));
    std::memcpy(entries, tc->arrayEntries, old * sizeof(u16));
    std::memcpy(stamps, tc->arrayStamps, old * sizeof(u16));
  }
  // Nil is all zero bits; kNoEntry all ones. (A stamp is written with its field.)
  static_assert(VM::kNoEntry == 0xFFFF && kNilValue.type == 0 && kNilValue.payload == 0);
  std::memset(values + old, 0, (cap - old) * sizeof(VM::VarType));
  std::memset(entries + old, 0xFF, (cap - old) * sizeof(u16));
  for (u16 head : tc->heads) {
    if (tc->arrayCount == tb->count) break;  // nothing left to move over
    for (u16 e = head; e != VM::kNoEntry; e = Entry(e)->next) {
      VM::TableEntry* te = Entry(e);
      const u32 slot = (u32)ArraySlot(te->key);
      if (slot < old || slot >= cap) continue;
      if (tc->inIndex) {
        IndexRemove(te->key, table->index);
        --tc->indexed;
      }
      entries[slot] = e;
      values[slot] = te->value;
      tc->arrayObjects |= HoldsLock(te->value.type);
      te->value = kNilValue;
      ++tc->arrayCount;
    }
  }
  Heap_Free(tc->array);
  tc->array = values;
  tc->arrayEntries = entries;
  tc->arrayStamps = stamps;
  tc->arrayCap = (u16)cap;
  static_assert(sizeof(ArrayView) == 16);
  if (!table->parent) gArrays[table->index] = {values, cap};
  return true;
}
// The value of a table's field as GETFIELD finds it, the parent first, or null; and where
// it lies (kPlaceNone when the field instruction is to look it up again).
VM::VarType* FindField(const VM::VMObject* table, u32 key, u32* place) {
  *place = kPlaceNone;
  const VM::VMObject* p = table->parent;
  if (p && (p->table->keyBits & KeyBit(key)))
    if (VM::VarType* v = FindPlaced(p, key, true, place)) return v;
  VM::VarType* v = FindPlaced(table, key, false, place);
  if (!v && table->table->mode == VM::kSlots) *place = Place(kPlaceSlots, 0, 0);
  return v;
}

}  // namespace vmi

// Releases the fields and blocks of a table being freed.
__attribute__((noinline)) void VM::FreeTable(VMObject* o) {
  const u32 self = (u32)ObjectIndex(o);
  TableBlock* tb = o->table;
  TableChains* tc = tb->chains;
  o->kind = KIND_FREE;  // out of the index's view before any cascade runs
  const u8 mode = tb->mode;
  const int slots = tb->slots;
  const int count = tb->count;
  tb->mode = kNoTable;
  tb->slots = 0;
  tb->walkSlots = VM::kNoWalkOrder;
  tb->count = 0;
  tb->keyBits = 0;
  tb->parent = kNoParent;
  tb->chains = nullptr;
  ClearSlots(tb);
  if (mode == kSlots) {
    // Nothing to give back but the locks its values hold.
    gHeldFields -= slots;
    for (int i = 0; i < slots; ++i) {
      const VarType v = WholeVar(tb->values[i]);
      if (HoldsLock(v.type)) DecreaseObjectRef(&v);
    }
    mpTablePool->DeletePage(tc);
    return;
  }
  // A large table leaves the index by one rebuild rather than entry by entry.
  const bool rebuild = tc->indexed >= kRebuildCount;
  const bool removeEach = !rebuild && tc->indexed > 0;
  const u32 cap = tc->arrayCap;
  VarType* const array = tc->array;
  MemPool* const pool = mpTableEntryPool;
  // The fields outside the array from the chains (an array field's entry stays there
  // until the walk is past it), then the array's fields, made entries or not.
  if (tc->arrayCount != count) {
    for (u16 head : tc->heads) {
      u16 e = head;
      while (e != kNoEntry) {
        TableEntry* te = Entry(e);
        const u16 next = te->next;
        const u32 slot = (u32)ArraySlot(te->key);
        if (slot >= cap) {
          const VarType v = WholeVar(te->value);
          if (removeEach) IndexRemove(te->key, self);
          te->table = kFreedEntry;
          pool->DeleteIndex<sizeof(TableEntry)>(e);
          if (HoldsLock(v.type)) DecreaseObjectRef(&v);
        }
        e = next;
      }
    }
  }
  const u16* const entries = tc->arrayEntries;
  gHeldFields -= tc->pending;
  // Entries to give back, and locks; an array that never held a value with a lock is
  // left once its made entries are given back.
  int made = tc->arrayCount - tc->pending;
  for (u32 i = 0; i < cap && (made > 0 || tc->arrayObjects); ++i) {
    const u16 e = entries[i];
    if (e == kNoEntry) continue;
    if (e != kPendingEntry) {
      Entry(e)->table = kFreedEntry;
      pool->DeleteIndex<sizeof(TableEntry)>(e);
      --made;
    }
    const VarType v = WholeVar(array[i]);
    if (HoldsLock(v.type)) DecreaseObjectRef(&v);
  }
  Heap_Free(array);
  gArrays[self] = {nullptr, 0};
  mpTablePool->DeletePage(tc);
  if (rebuild) RebuildIndex();
}

VM::VarType* VM::GetTableVar(const VMObject* table, u32 key) {
  return table && table->kind == KIND_TABLE ? FindValue(table->table, key) : nullptr;
}

// Writes a field: into the parent when the parent holds the key, else into the table's
// own field, made when missing. Returns the value written (null when nothing was
// stored), and where it lies in *place (see FindField).
VM::VarType* VM::StoreField(VMObject* table, u32 key, const VarType* value, u32* place) {
  const u64 bit = KeyBit(key);
  *place = kPlaceNone;
  const VMObject* p = table->parent;
  if (p && (p->table->keyBits & bit)) {
    if (VarType* v = FindPlaced(p, key, true, place)) {
      StoreLocked(v, value);
      return v;
    }
  }
  TableBlock* tb = table->table;
  if (tb->mode == kSlots) {
    const int i = (tb->keyBits & bit) ? FindSlot(tb, key) : -1;
    if (i >= 0) {
      StoreLocked(&tb->values[i], value);
      *place = Place(kPlaceSlot, 0, (u32)i);
      return &tb->values[i];
    }
    if (FieldRoom()) {
      if (tb->slots < kTableSlots) {
        *place = Place(kPlaceAppend, 0, tb->slots);
        AppendSlot(tb, key, bit, value);
        return &tb->values[tb->slots - 1];
      }
      MoveSlotsToEntries(table);
    }
  }
  TableChains* tc = tb->chains;
  if (tb->mode == kEntries) {
    const u32 a = (u32)ArraySlot(key);
    if (a < tc->arrayCap || (a != ~0u && GrowArray(table, a))) {
      VarType* v = &tc->array[a];
      if (tc->arrayEntries[a] == kNoEntry) {
        if (!FieldRoom()) goto full;
        AddArrayField(tb, tc->arrayEntries, tc->arrayCap, a, key);
      }
      tc->arrayObjects |= HoldsLock(value->type);
      StoreLocked(v, value);
      return v;
    }
    u64 tag = 0;
    u32 slot = 0;
    if (!tc->inIndex) {
      u16 e = WalkBucket(tc, key);
      if (e == kNoEntry) {
        e = NewEntry(tb, table->index, key, value);
        if (e == kNoEntry) goto full;
        if (tb->count > kWalkLimit) EnterIndex(table);
      } else {
        StoreLocked(&Entry(e)->value, value);
      }
      if (!table->parent) *place = Place(kPlaceEntry, table->index, e);
      return &Entry(e)->value;
    }
    for (int r = 0; r < 2 && gFast; ++r) {
      const u16 e = tc->recentEntry[r];
      if (tc->recentKey[r] == key && e != kNoEntry) {
        StoreLocked(&Entry(e)->value, value);
        if (!table->parent) *place = Place(kPlaceEntry, table->index, e);
        return &Entry(e)->value;
      }
    }
    tag = IndexTag(key, table->index);
    slot = IndexHome(key, table->index);
    for (;; slot = (slot + 1) & kIndexMask) {
      const u64 s = gIndex[slot];
      if ((s & 0xFFFFFFFFFFFFull) == tag) {
        const u16 e = (u16)(s >> 48);
        StoreLocked(&Entry(e)->value, value);
        if (!table->parent) *place = Place(kPlaceEntry, table->index, e);
        return &Entry(e)->value;
      }
      if (s == kIndexEmpty) break;
    }
    const u16 e = NewEntry(tb, table->index, key, value);
    if (e == kNoEntry) goto full;
    gIndex[slot] = tag | (u64)e << 48;
    ++tc->indexed;
    if (!table->parent) *place = Place(kPlaceEntry, table->index, e);
    return &Entry(e)->value;
  }
full : {
  // Nothing of this store is kept across the collection: freeing tables may move the
  // slots of the shared index or rebuild it.
  const VarType v = *value;
  return EntryPoolFull() && table->kind == KIND_TABLE ? StoreField(table, key, &v, place) : nullptr;
}
}

// There is no room for a field more under a store. While calls run the entry pool is
// collected (registers are roots, see CollectGarbage), unless a collection since the
// last object became a temporary freed nothing; true when there is room then, and the
// store is to be made again from the start. Otherwise the store is refused: reported
// once in each outermost call, and every time for engine code outside calls.
__attribute__((noinline, cold)) bool VM::EntryPoolFull() {
  if (mvCallStackPos >= 0 && gListed != gListedAtFutileCollect) {
    CollectGarbage();
    if (FieldRoom()) return true;
    gListedAtFutileCollect = gListed;
  }
  if (mvCallStackPos < 0 || gEntryReportCall != gOuterCalls) {
    Error("Couldn't allocate memory for table key");
    gEntryReportCall = gOuterCalls;
  }
  return false;
}

// A new entry of the table (its block and object index) holding key and value, at the
// head of its bucket; kNoEntry when there is no room (see EntryPoolFull). The caller
// enters it in the table's array or in the shared index.
inline u16 VM::NewEntry(TableBlock* tb, u32 table, u32 key, const VarType* value) {
  if (__builtin_expect(!FieldRoom(), 0)) return kNoEntry;
  const u16 index = (u16)mpTableEntryPool->AllocIndex<sizeof(TableEntry)>();
  TableEntry* e = Entry(index);
  VarType v;
  __builtin_memcpy(&v, value, 8);
  if (HoldsLock(v.type)) v = LockedValue(v);
  e->key = key;
  e->table = (u16)table;
  __builtin_memcpy(&e->value, &v, 8);
  gEntryStamps[index] = tb->count;
  u16& head = tb->chains->heads[key % kTableBuckets];
  e->next = head;
  head = index;
  tb->keyBits |= KeyBit(key);
  ++tb->count;
  return index;
}

void VM::SetTableVar(VMObject* table, u32 key, const VarType* value) {
  u32 place;
  if (table && table->kind == KIND_TABLE) StoreField(table, key, value, &place);
}

void VM::SetTableUserdata(VMObject* table, u32 key, void* value) {
  VarType v;
  SetUserdata(&v, toGuest(value));
  SetTableVar(table, key, &v);
}

void VM::SetTableOwner(VMObject* table, u32 owner) {
  if (table && table->kind == KIND_TABLE) table->table->chains->owner = owner;
}


namespace {

// The order a walk visits the slots of a table that holds its fields itself (see
// TableBlock::walkOrder): by bucket, and in each bucket from the newest field to the
// oldest, as the buckets list entries.
u32 SlotWalkOrder(const VM::TableBlock* tb) {
  // Each slot ranked by its bucket, then by its age (a later slot is newer).
  u8 rank[VM::kTableSlots];
  const int n = tb->slots;
  for (int i = 0; i < n; ++i) {
    const u8 r = (u8)((tb->keys[i] % VM::kTableBuckets) << 3 | (7 - i));
    int j = i;
    for (; j > 0 && rank[j - 1] > r; --j) rank[j] = rank[j - 1];
    rank[j] = r;
  }
  u32 order = 0;
  for (int j = 0; j < n; ++j) order |= (u32)(7 - (rank[j] & 7)) << (4 * j);
  return order;
}

}  // namespace

// The walk order of a table that holds its fields in slots, made when the table is first
// walked with as many slots as it has now.
u32 vmi::WalkOrderOf(VM::TableBlock* tb) {
  if (tb->walkSlots != tb->slots) {
    tb->walkOrder = SlotWalkOrder(tb);
    tb->walkSlots = tb->slots;
  }
  return tb->walkOrder;
}

namespace {

// Steps a walk over a table's own fields (an iterator's record, or TableCall's): bucket
// by bucket from 0 to 16, in each from the newest field to the oldest. Returns the next
// field's value, or null when none is left. A walk that began while the table held its
// fields in slots goes on from the same field's entry once they have moved. A walk sees
// the fields added on its way that come after its place in that order, as it would if
// every field were an entry (a field added is newest in its bucket).
VM::VarType* NextField(const VM::VMObject* table, u16* entry, u16* nextBucket, u32* key) {
  VM::TableBlock* tb = table->table;
  u16 e = *entry;
  if (tb->mode == VM::kSlots) {
    // The slots in walk order, each once: the order is made when the table is first
    // walked with as many slots as it has now.
    const u32 slots = tb->slots;
    const u32 order = WalkOrderOf(tb);
    u32 next;
    if (e == VM::kNoEntry) {
      if (*nextBucket != 0) return nullptr;  // the walk is over
      next = 0;
    } else {
      // On from the current slot's place in the order (of them all, when fields were added
      // since the last step). (The interpreter's steps keep the place in nextBucket no
      // longer; see its slotStep.)
      const u32 current = e & 7u;
      next = 0;
      while (next < slots && (order >> (4 * next) & 15u) != current) ++next;
      ++next;
    }
    if (next >= slots) {
      *entry = VM::kNoEntry;
      *nextBucket = VM::kTableBuckets;
      return nullptr;
    }
    const u32 slot = order >> (4 * next) & 15u;
    *entry = (u16)(slot | VM::kSlotMark);
    *nextBucket = (u16)(slots << 4 | next);
    *key = tb->keys[slot];
    return &tb->values[slot];
  }
  VM::TableChains* tc = tb->chains;
  if (tc->pending) MakePendingEntries(const_cast<VM::VMObject*>(table));
  if (e != VM::kNoEntry && (e & VM::kSlotMark)) {
    // The slots moved into entries: on from the current field's entry.
    e = EntryOfKey(table, *key);
    *nextBucket = (u16)(*key % VM::kTableBuckets + 1);
  }
  if (e != VM::kNoEntry) e = Entry(e)->next;
  if (e == VM::kNoEntry) {
    for (int b = *nextBucket; b < VM::kTableBuckets; ++b) {
      if (tc->heads[b] != VM::kNoEntry) {
        e = tc->heads[b];
        *nextBucket = (u16)(b + 1);
        break;
      }
    }
  }
  *entry = e;
  if (e == VM::kNoEntry) {
    *nextBucket = VM::kTableBuckets;
    return nullptr;
  }
  *key = Entry(e)->key;
  return EntryValue(tc, Entry(e));
}

}  // namespace

void VM::TableCall(VMObject* table, VarCallback callback, void* userdata) {
  if (!table || table->kind != KIND_TABLE) return;
  Hold(table);
  u16 entry = kNoEntry, nextBucket = 0;
  u32 key = 0;
  while (VarType* v = NextField(table, &entry, &nextBucket, &key)) callback((int)key, v, userdata);
  Release(table);
}

u32 VM::MakeTableKey(const VarType* v) {
  switch (v->type) {
    case TYPE_NUMBER:
    case TYPE_USERDATA:
      return v->payload;
    case TYPE_STRING: {
      if (!GetString(v)) return 0;
      VMObject* o = &maObjects[v->payload];
      if (!o->hashed) {
        o->hash = Str_Crc32(o->text ? o->text : "");
        o->hashed = 1;
      }
      return o->hash;
    }
    default:
      Error("Don't know how to index a table using a type '%s'", TypeName(v->type));
      return 0;
  }
}

void VM::Step(VMObject* it, VarType* iterReg, VarType* valueReg) {
  const VMObject* t = it->parent;
  const VarType* v = t && t->kind == KIND_TABLE ? NextField(t, &it->iter.entry, &it->iter.nextBucket, &it->iter.key)
                                                : nullptr;
  if (!v) {
    it->iter.entry = kNoEntry;
    it->iter.nextBucket = kTableBuckets;
    it->walkHead = kNoWalkHead;
    SetNil(iterReg);
    SetNil(valueReg);
    return;
  }
  // A walk on over slots keeps the rest of the walk order for the interpreter's next steps
  // (NextField keeps the place of the walk's slot in the order in nextBucket's low bits).
  if ((it->iter.entry & vmi::kSlotWalkMask) == kSlotMark) {
    const TableBlock* tb = t->table;
    it->walkOrder = vmi::WalkRest(tb->walkOrder, tb->slots, it->iter.nextBucket & 15u);
    it->walkHead = vmi::SlotWalkHead(tb);
    it->keyPlace = t->index;
  } else {
    it->walkHead = kNoWalkHead;
  }
  *valueReg = *v;
}

void VM::TableGetNext(int iteratorSlot, int valueSlot) {
  VarType* itReg = &mpStack[iteratorSlot];
  VMObject* it = GetObject(itReg);
  if (!it || it->kind != KIND_ITERATOR) {
    Error("Can't step a value of type '%s' as an iterator", TypeName(itReg->type));
    SetNil(itReg);
    SetNil(&mpStack[valueSlot]);
    return;
  }
  Step(it, itReg, &mpStack[valueSlot]);
}

