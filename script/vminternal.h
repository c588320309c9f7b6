// Internals of the script machine that its files share: vm.cpp (objects, globals and
// errors), vmtables.cpp (tables), vmdecode.cpp (the check and the decoded copy of code),
// vminterp.cpp (the interpreter) and vmcalls.cpp (calls). Only those include it.
#pragma once
#include <emmintrin.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "core/mempool.h"
#include "core/qornhash.h"
#include "script/vm.h"

namespace vmi {

constexpr s16 kMaxLocks = 0x7FFF;  // a count that reaches this sticks: the object is kept for good

// Whether the machine takes its shortcuts (see VM::SetFastPaths).
inline bool gFast = true;

// Steps left for script code (see SetStepBudget); practically endless by default.
constexpr s64 kNoStepBound = INT64_MAX;
inline s64 gSteps = kNoStepBound;

// ---- Table lookup index ------------------------------------------------------------------
//
// Every table entry is also entered in one open-addressed index keyed by (table, key),
// so a lookup is one probe sequence however many fields a table has. The bucket chains
// stay as they are: they give the iteration order. A slot packs the key (bits 0-31),
// the table's object index (bits 32-47) and the entry index (bits 48-63); an empty slot
// is all ones.

constexpr u32 kIndexBits = 13;
constexpr u32 kIndexSize = 1u << kIndexBits;  // twice the entry count: load factor 1/2 at most
constexpr u32 kIndexMask = kIndexSize - 1;
constexpr u64 kIndexEmpty = ~(u64)0;
inline u64 gIndex[kIndexSize];

inline u8* gEntryBase = nullptr;  // the entry pool's blocks

// Fields without an entry of the entry pool: held in tables' slots, or in arrays with
// their entries not made yet. Each counts against the pool as an entry would, so a table
// field can be stored exactly when it could if every field were an entry.
inline int gHeldFields = 0;

// Whether one field more can be stored.
inline bool FieldRoom() { return VM::mpTableEntryPool->NumFree() > gHeldFields; }

// Marks a table's slots unused (see VM::kNoKey).
inline void ClearSlots(VM::TableBlock* tb) {
  static_assert(VM::kTableSlots == 8 && VM::kNoKey == 0xFFFFFFFFu);
  const __m128i none = _mm_set1_epi32(-1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tb->keys), none);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tb->keys + 4), none);
}

// Makes a chains block empty.
void InitChains(VM::TableChains* tc, bool inIndex);

// A direct-mapped cache in front of the globals table: name -> storage. A global's
// storage stays where it is while the global exists, so only removal invalidates.
constexpr u32 kVarCacheSize = 1024;
struct VarCacheLine {
  u32 name;
  VM::VarType* slot;  // null: empty line
};
inline VarCacheLine gVarCache[kVarCacheSize];

inline VM::VarType* FindVar(u32 name) {
  VarCacheLine& line = gVarCache[name & (kVarCacheSize - 1)];
  if (__builtin_expect(line.slot && line.name == name, 1)) return line.slot;
  VM::VarType* slot = static_cast<VM::VarType*>(HashTab_Find(VM::mpVars, name));
  if (slot) line = {name, slot};
  return slot;
}

inline void ForgetVar(u32 name) {
  VarCacheLine& line = gVarCache[name & (kVarCacheSize - 1)];
  if (line.name == name) line = {0, nullptr};
}

// Multiplicative hashing: the top bits of the product depend on every key bit, which
// spreads the keys that matter here (name hashes, small numbers, the float patterns of
// whole numbers) over the index.
inline u32 IndexHome(u32 key, u32 table) { return ((key ^ (table * 0x9E3779B9u)) * 0x85EBCA6Bu) >> (32 - kIndexBits); }

inline u64 IndexTag(u32 key, u32 table) { return (u64)key | (u64)table << 32; }

// The entry index of (table, key), or -1.
inline int IndexFind(u32 key, u32 table) {
  const u64 tag = IndexTag(key, table);
  for (u32 i = IndexHome(key, table);; i = (i + 1) & kIndexMask) {
    const u64 s = gIndex[i];
    if ((s & 0xFFFFFFFFFFFFull) == tag) return (int)(s >> 48);
    if (s == kIndexEmpty) return -1;
  }
}

inline void IndexInsert(u32 key, u32 table, u16 entry) {
  u32 i = IndexHome(key, table);
  while (gIndex[i] != kIndexEmpty) i = (i + 1) & kIndexMask;
  gIndex[i] = IndexTag(key, table) | (u64)entry << 48;
}

// Removes (table, key) and closes the gap by moving later slots of the run back.
inline void IndexRemove(u32 key, u32 table) {
  const u64 tag = IndexTag(key, table);
  u32 i = IndexHome(key, table);
  for (;; i = (i + 1) & kIndexMask) {
    const u64 s = gIndex[i];
    if (s == kIndexEmpty) return;
    if ((s & 0xFFFFFFFFFFFFull) == tag) break;
  }
  for (u32 j = i;;) {
    j = (j + 1) & kIndexMask;
    const u64 s = gIndex[j];
    if (s == kIndexEmpty) break;
    const u32 home = IndexHome((u32)s, (u32)(s >> 32) & 0xFFFF);
    // The slot at j may move to i unless its home lies cyclically in (i, j].
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!stays) {
      gIndex[i] = s;
      i = j;
    }
  }
  gIndex[i] = kIndexEmpty;
}

// ---- Whole-number keys ----------------------------------------------------------------
//
// A table whose fields are entries keeps the values of the keys made from the numbers
// 0, 1, 2, ... below its array capacity in an array, beside their entries, instead of
// in the entries: counting loops over a table reach its fields without hashing, with
// one load. The entries stay in the bucket chains, so the order of iteration is the
// same either way.

constexpr u32 kArrayLimit = 4096;  // no table holds more entries than the pool
constexpr u16 kMinArray = 16;

// The whole number whose float bits are the key, when it lies below kArrayLimit; -1
// for every other key (-0, fractions, other bit patterns).
static_assert(__builtin_bit_cast(u32, (float)kArrayLimit) == 0x45800000u);
inline int ArraySlot(u32 key) {
  // Below the bits of 4096.0f lie exactly the floats from +0 up to 4096 (negative ones
  // have the sign bit set); among them the whole numbers are those that convert to an
  // integer and back unchanged.
  if (key >= 0x45800000u) return -1;
  const int i = (int)VM::BitsFloat(key);
  return VM::FloatBits((float)i) == key ? i : -1;
}

// Whether a value of the type holds a lock where it is stored (strings, tables,
// functions).
inline bool HoldsLock(s16 type) { return (u16)(type - VM::TYPE_STRING) < 3; }

// The bit of a key in a table's key mask.
inline u64 KeyBit(u32 key) { return 1ull << ((key * 0x9E3779B9u) >> 26); }

// Numbers in the interpreter's arithmetic stay in vector registers from the load of an
// operand to the store of the result: moving them through the integer registers on the
// way costs more than the arithmetic. The result goes out as one 8-byte store (see
// VM::Put), the type in the low half and the number in the high half.
typedef float AliasFloat __attribute__((may_alias));
inline __m128 LoadNumber(const VM::VarType& v) {
  // One load straight into the vector register (a load through a float copy can take
  // a detour through an integer register).
  return _mm_load_ss(reinterpret_cast<const AliasFloat*>(&v.payload));
}

// The value of a number held in a vector register, as the frame holds it.
inline u64 NumberValue(__m128 x) {
  const __m128 type = _mm_castsi128_ps(_mm_cvtsi32_si128(VM::TYPE_NUMBER));
  return (u64)_mm_cvtsi128_si64(_mm_castps_si128(_mm_unpacklo_ps(type, x)));
}

inline void StoreNumber(VM::VarType* v, __m128 x) {
  const __m128 type = _mm_castsi128_ps(_mm_cvtsi32_si128(VM::TYPE_NUMBER));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_castps_si128(_mm_unpacklo_ps(type, x)));
}

// A value read as one 8-byte load into an integer register, kept whole (a narrower read
// of a value stored a moment ago waits longer for the store).
inline u64 WholeValue(const VM::VarType& v) {
  u64 bits;
  __builtin_memcpy(&bits, &v, 8);
  __asm__("" : "+r"(bits));
  return bits;
}

inline VM::VarType WholeVar(const VM::VarType& v) { return __builtin_bit_cast(VM::VarType, WholeValue(v)); }

// The array slot of a number value used as a key: the whole number it holds, when that
// is a valid slot; a number far above any capacity otherwise (fractions, -0, negative
// numbers, numbers beyond 2^31 and NaN). Worked out in vector registers, where the
// number is loaded.
inline u32 NumberSlot(__m128 v) {
  // The whole number converted back has the very bits of the number, when the number is
  // one: -0 (whose bits differ from those of 0), fractions and NaN do not. (Negative
  // numbers give slots far above any capacity.)
  const int i = _mm_cvttss_si32(v);
  const __m128 back = _mm_cvtsi32_ss(_mm_setzero_ps(), i);
  if (_mm_cvtsi128_si32(_mm_castps_si128(back)) != _mm_cvtsi128_si32(_mm_castps_si128(v))) return ~0u;
  return (u32)i;
}

// Truth (see VM::Truth) of a value read whole.
inline u32 TruthOf(const VM::VarType& v) {
  const u64 w = WholeValue(v);
  const u16 type = (u16)w;
  return type == VM::TYPE_BOOLEAN ? (u32)(w >> 32) : (u32)(type != VM::TYPE_NIL);
}

constexpr VM::VarType kNilValue = VM::MakeValue(VM::TYPE_NIL, 0);

inline VM::TableEntry* Entry(u32 i) { return reinterpret_cast<VM::TableEntry*>(gEntryBase + (size_t)i * 16); }

// The chains block of a table whose fields are entries.
inline VM::TableChains* ChainsOf(const VM::VMObject* table) { return table->table->chains; }

// Where the value of an entry of the table lies: in the table's array for the keys of
// the whole numbers it maps, else in the entry.
inline VM::VarType* EntryValue(const VM::TableChains* tc, VM::TableEntry* e) {
  const u32 slot = (u32)ArraySlot(e->key);
  return slot < tc->arrayCap ? &tc->array[slot] : &e->value;
}

// Enters the entries of every live table that uses the index into an empty index again.
void RebuildIndex();

// Tables up to this many fields find a key by walking its bucket, without the shared
// index: their buckets hold two entries on average, and the walk touches only the
// table's own memory.
constexpr u16 kWalkLimit = 2 * VM::kTableBuckets;

// The entry of the key in its bucket, or kNoEntry.
inline u16 WalkBucket(const VM::TableChains* tc, u32 key) {
  u16 e = tc->heads[key % VM::kTableBuckets];
  while (e != VM::kNoEntry) {
    const VM::TableEntry* te = Entry(e);
    if (te->key == key) return e;
    e = te->next;
  }
  return e;
}

// The slots among the fields a table holds itself that hold the key, one bit each (at
// most one is set).
inline u32 SlotsHolding(const VM::TableBlock* tb, u32 key) {
  const __m128i k = _mm_set1_epi32((int)key);
  const __m128i* keys = reinterpret_cast<const __m128i*>(tb->keys);
  static_assert(VM::kTableSlots == 8);
  return ((u32)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(keys), k))) |
          (u32)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(keys + 1), k))) << 4) &
         ((1u << tb->slots) - 1);
}

// The slot of a key among the fields a table holds itself, or -1.
inline int FindSlot(const VM::TableBlock* tb, u32 key) {
  const u32 found = SlotsHolding(tb, key);
  return found ? __builtin_ctz(found) : -1;
}

// The object index of a table.
inline u32 IndexOf(const VM::TableBlock* tb) { return (u32)(tb - VM::maTables); }

// The entry of a key outside the array of a table whose fields are entries, or kNoEntry.
inline u16 FindOwnEntry(const VM::TableBlock* tb, u32 key) {
  VM::TableChains* tc = tb->chains;
  if (!tc->inIndex) return WalkBucket(tc, key);
  if (!gFast) {
    const int e = IndexFind(key, IndexOf(tb));
    return e < 0 ? VM::kNoEntry : (u16)e;
  }
  if (tc->recentKey[0] == key && tc->recentEntry[0] != VM::kNoEntry) return tc->recentEntry[0];
  if (tc->recentKey[1] == key && tc->recentEntry[1] != VM::kNoEntry) return tc->recentEntry[1];
  const int e = IndexFind(key, IndexOf(tb));
  if (e < 0) return VM::kNoEntry;
  const u8 r = tc->recentNext;
  tc->recentKey[r] = key;
  tc->recentEntry[r] = (u16)e;
  tc->recentNext = r ^ 1;
  return (u16)e;
}

// The value of a key in the array of a table whose fields are entries (null: none such),
// or the array's end when the array does not map the key.
inline VM::VarType* ArrayField(const VM::TableChains* tc, u32 key) {
  const u32 i = (u32)ArraySlot(key);
  if (i >= tc->arrayCap) return tc->array + tc->arrayCap;
  return tc->arrayEntries[i] != VM::kNoEntry ? &tc->array[i] : nullptr;
}

// The value of a table's own key, or null.
inline VM::VarType* FindOwn(VM::TableBlock* tb, u32 key) {
  if (tb->mode == VM::kSlots) {
    const int i = FindSlot(tb, key);
    return i >= 0 ? &tb->values[i] : nullptr;
  }
  VM::TableChains* tc = tb->chains;
  if (tc->arrayCap) {
    VM::VarType* v = ArrayField(tc, key);
    if (v != tc->array + tc->arrayCap) return v;
  }
  const u16 e = FindOwnEntry(tb, key);
  return e != VM::kNoEntry ? &Entry(e)->value : nullptr;
}

// ---- Fields by string keys ------------------------------------------------------------
//
// A string used as a key by GETINDEX and SETINDEX remembers where its field lay in the
// last table without parent it keyed (VMObject::keyPlace): tables made alike hold a key
// in the same slot, and a string mostly keys one table's entries. The place is a hint,
// checked every time: a slot in use that holds the key, of a table that holds its fields
// itself; or an entry that belongs to the table and holds the key. Only strings whose keys
// no array could hold remember places (an entry of such a key may not hold its value),
// and a string's place is forgotten when its object is made again.

// Whether an object is a string whose key is known (both bytes tested at once).
inline bool KeyKnown(const VM::VMObject& o) {
  static_assert(VM::KIND_STRING == 0 && VM::KIND_CONST_STRING == 1);
  return ((u32)o.kind | (u32)o.hashed << 8) >> 1 == 0x80;
}

// The value of the field a string whose key is known names in a table without parent,
// where the string found it last; null when it is not there.
inline VM::VarType* KeyPlaceField(VM::TableBlock* tb, u32 table, const VM::VMObject& key) {
  const u32 place = key.keyPlace;
  if (tb->mode == VM::kSlots) {
    const u32 s = place % VM::kTableSlots;
    return __builtin_expect(s < tb->slots && tb->keys[s] == key.hash, 1) ? &tb->values[s] : nullptr;
  }
  if (place >= (u32)VM::kNumTableEntries || tb->mode != VM::kEntries) return nullptr;
  VM::TableEntry* e = Entry(place);
  return __builtin_expect(e->table == table && e->key == key.hash, 1) ? &e->value : nullptr;
}

// FindByString where the string's place misses: the lookup, which the string remembers.
__attribute__((noinline)) inline VM::VarType* FindAndPlaceString(VM::TableBlock* tb, VM::VMObject& key) {
  const u32 k = key.hash;
  const bool remember = gFast && ArraySlot(k) < 0;
  if (tb->mode == VM::kSlots) {
    const u32 found = SlotsHolding(tb, k);
    if (!found) return nullptr;
    const u32 s = (u32)__builtin_ctz(found);
    if (remember) key.keyPlace = (u16)s;
    return &tb->values[s];
  }
  if (!remember) return FindOwn(tb, k);
  const u16 e = FindOwnEntry(tb, k);
  if (e == VM::kNoEntry) return nullptr;
  key.keyPlace = e;
  return &Entry(e)->value;
}

// The value of the field a string whose key is known names in a table without parent
// (slots or entries), or null when the table has no such field; the string remembers
// where it lay.
inline VM::VarType* FindByString(VM::TableBlock* tb, u32 table, VM::VMObject& key) {
  if (VM::VarType* v = KeyPlaceField(tb, table, key)) return v;
  return FindAndPlaceString(tb, key);
}

// The arrays of the tables without parent, by object index: what GETINDEX and SETINDEX
// read first. A capacity of 0 for every other object (and for tables with a parent,
// which look their keys up in the parent first).
struct ArrayView {
  VM::VarType* values;  // followed by the array's cap entries (see GrowArray)
  u64 cap;
  u16* Entries() const { return reinterpret_cast<u16*>(values + cap); }
};
inline ArrayView gArrays[VM::kNumObjects];

// Makes room in the array of a table whose fields are entries for the key of the number i
// (see vmtables.cpp); false when it cannot.
bool GrowArray(VM::VMObject* table, u32 i);

// A table key from a value: numbers and userdata inline, the rest through MakeTableKey.
inline u32 KeyOf(const VM::VarType* v) {
  if (v->type == VM::TYPE_NUMBER || v->type == VM::TYPE_USERDATA) return v->payload;
  // A string whose key is known already.
  if (v->type == VM::TYPE_STRING && v->payload < (u32)VM::kNumObjects) {
    const VM::VMObject& o = VM::maObjects[v->payload];
    if (o.hashed && (o.kind == VM::KIND_STRING || o.kind == VM::KIND_CONST_STRING)) return o.hash;
  }
  return VM::MakeTableKey(v);
}


// Whether a value of the type names a pooled object.
inline bool NamesObject(s16 type) { return HoldsLock(type) || type == VM::TYPE_ITERATOR; }

// The end of the registers in use by the running calls (0 when none runs).
inline int LiveTop() { return VM::mvCallStackPos >= 0 ? VM::maCallStack[VM::mvCallStackPos].top : 0; }

// The end of the registers in use once a call with the frame base and register count
// is pushed over calls whose registers end at below.
inline int FrameTop(int below, int base, int count) {
  const int top = base + count;
  return top > below ? (top < VM::kStackSize ? top : VM::kStackSize) : below;
}

// Whether a register in use by a running call names the object, or a running call runs
// it (the interpreter's calls hold no lock of the function they run: a function whose last
// lock goes while it runs stays, as a temporary, until its calls are over).
bool InLiveRegisters(u16 index);

// While a collection runs during calls: by object index, whether a register in use by a
// running call names the object or a running call runs it (what InLiveRegisters tells; no
// register changes while a collection runs). Null otherwise.
inline const bool* gCollectLive = nullptr;

// The instruction the interpreter was running when it went into a path that may
// report an error; error reports take its line from it.
inline const void* gFaultIp = nullptr;

// Counts the objects made; each object notes its number (VMObject::born), each call
// frame the count when it was pushed. A collection while calls run keeps what engine
// code may hold without the machine seeing it: every temporary made before the
// outermost call began, and every one made since a running native began.
inline u32 gBirths = 0;

inline bool BornBefore(u32 born, u32 mark) { return (s32)(born - mark) < 0; }

// Counts the objects put on the temporary list (made, or losing their last lock), so a
// full entry pool is not collected again while nothing new could have become free.
inline u32 gListed = 0;
inline u32 gListedAtFutileCollect = ~0u;

// Counts the outermost calls; a full entry pool is reported once in each.
inline u32 gOuterCalls = 0;
inline u32 gEntryReportCall = ~0u;

// The text of a script or function name for messages, or null (see VM::NoteName).
const char* NameText(u32 crc);

// Where a field instruction found its field (the forms of GETFIELD and SETFIELD look
// there first): a kind (bits 28-31) and what the kind needs (see FieldForm).
enum : u32 {
  kPlaceNone = 0,
  kPlaceSlot = 1,         // the slot of the table's own field (bits 0-15)
  kPlaceParentSlot = 2,   // the parent's object index (bits 16-27) and the slot in the parent
  kPlaceParentEntry = 3,  // the parent's object index and its entry
  kPlaceEntry = 4,        // the object index of a table without parent and its own entry
  kPlaceAppend = 5,       // SETFIELD: the slot a new field of the table took
  kPlaceSlots = 6,        // GETFIELD: no own field of a table that holds its fields itself
  kPlaceKinds = 7,
};
inline u32 Place(u32 kind, u32 table, u32 where) { return kind << 28 | table << 16 | where; }

// The forms of GETFIELD and SETFIELD that look where the instruction found its field
// last (see FindField and StoreField): the instruction's handler is its form, and k2
// holds the place without its kind. Each form checks that the field is still there: a
// slot that holds the key in the table read (or its parent, for the parent's forms), an
// entry that still belongs to that table (freeing an entry clears its table, and no
// entry leaves a live table). Any other table misses and goes the general way, which
// chooses the form again. c holds the shift of the key's bit (see KeyBit).

// The object index of a value of the type read whole (see WholeValue), or kNumObjects or
// more for any other value: a value of the type with its reserved word 0 and its index
// in the pool turns, halves swapped, into the index itself.
inline u64 ObjectIndexOf(u64 v, u16 type) {
  const u64 x = v ^ type;
  return x >> 32 | x << 32;
}
inline u64 TableIndexOf(u64 t) { return ObjectIndexOf(t, VM::TYPE_TABLE); }

// The table of a table value read whole (see WholeValue), or null.
inline VM::TableBlock* TableBlockOf(u64 t) {
  const u64 i = TableIndexOf(t);
  return i < (u64)VM::kNumObjects ? &VM::maTables[i] : nullptr;
}

// Whether a table's parent, if it has one, certainly lacks a key with this bit.
inline bool ParentLacks(const VM::TableBlock* tb, u64 bit) {
  // (Most tables have none: that way runs straight on.)
  return __builtin_expect(tb->parent == VM::kNoParent, 1) || !(VM::maTables[tb->parent].keyBits & bit);
}

}  // namespace vmi

// The machine's own holds: like a lock, but dropping the last one makes the object a
// temporary again instead of deleting it, since a register may still name it.
inline void VM::Hold(VMObject* o) {
  if (o->locks == 0) {
    LockObject(o);
    return;
  }
  if (o->locks < vmi::kMaxLocks) ++o->locks;
}

inline void VM::Release(VMObject* o) {
  if (o->kind == KIND_FREE || o->locks <= 0 || o->locks == vmi::kMaxLocks) return;
  if (--o->locks == 0) {
    o->tempIndex = (s16)mnTempObjects;
    mavTempObjects[mnTempObjects++] = o->index;
    ++vmi::gListed;
  }
}

// Takes a temporary out of the list; the last one moves into its place.
inline void VM::Unlist(VMObject* o) {
  const u16 last = mavTempObjects[--mnTempObjects];
  mavTempObjects[o->tempIndex] = last;
  maObjects[last].tempIndex = o->tempIndex;
  o->tempIndex = -1;
}

namespace vmi {

// A value about to be stored where it holds a lock: its object locked, or nil when the
// object no longer exists.
VM::VarType LockObjectOf(VM::VarType v);

inline VM::VarType LockedValue(VM::VarType v) {
  // The usual case inline: a table or string that is a temporary or holds locks.
  static constexpr u8 kKindOf[3] = {VM::KIND_STRING, VM::KIND_TABLE, VM::KIND_FUNCTION};
  if (v.payload < (u32)VM::kNumObjects) {
    VM::VMObject* o = &VM::maObjects[v.payload];
    const u8 want = kKindOf[v.type - VM::TYPE_STRING];
    if ((o->kind == want || (want == VM::KIND_STRING && o->kind == VM::KIND_CONST_STRING)) && o->locks < kMaxLocks) {
      if (o->locks == 0 && o->tempIndex >= 0) {
        // Out of the temporary list: the last one takes its place.
        const u16 last = VM::mavTempObjects[--VM::mnTempObjects];
        VM::mavTempObjects[o->tempIndex] = last;
        VM::maObjects[last].tempIndex = o->tempIndex;
        o->tempIndex = -1;
      }
      ++o->locks;
      return v;
    }
  }
  return LockObjectOf(v);
}


// Values move as whole 8-byte words, see VM::Put. Inlined in every store of the
// interpreter, where the stored value is mostly a number over a number.
// Stores a value where it holds a lock: the new object is locked before the old one
// is released, so storing the value a slot already holds never deletes it. A value
// naming an object that no longer exists is stored as nil.
__attribute__((always_inline)) inline void StoreLocked(VM::VarType* dst, const VM::VarType* src) {
  VM::VarType v;
  __builtin_memcpy(&v, src, 8);
  VM::VarType old;
  __builtin_memcpy(&old, dst, 8);
  // Neither holds a lock (a number over a number, say): one test.
  if (__builtin_expect(!((int)HoldsLock(v.type) | (int)HoldsLock(old.type)), 1)) {
    __builtin_memcpy(dst, &v, 8);
    return;
  }
  if (HoldsLock(v.type)) v = LockedValue(v);
  __builtin_memcpy(dst, &v, 8);
  if (HoldsLock(old.type)) VM::DecreaseObjectRef(&old);
}


// ---- Values (vm.cpp) -----------------------------------------------------------------

// The text of a value for CONCAT, in buf when it has to be made; returns its length.
int ValueText(const VM::VarType* v, char (&buf)[64], const char** out);

// Copies n bytes (at least sizeof(W), at most twice that) as two words that may overlap.
template <class W>
inline void CopyEnds(char* to, const char* from, int n) {
  W head, tail;
  __builtin_memcpy(&head, from, sizeof(W));
  __builtin_memcpy(&tail, from + n - sizeof(W), sizeof(W));
  __builtin_memcpy(to, &head, sizeof(W));
  __builtin_memcpy(to + n - sizeof(W), &tail, sizeof(W));
}

// Copies n bytes, most of them a few: short copies take two overlapping loads and stores
// (a library copy's branches on the length mispredict on the pieces of a joined line).
inline void CopyShort(char* to, const char* from, int n) {
  if (n > 16) {
    std::memcpy(to, from, (size_t)n);
  } else if (n >= 8) {
    CopyEnds<u64>(to, from, n);
  } else if (n >= 4) {
    CopyEnds<u32>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Whether two values are equal (EQ): 1 or 0.
int Equal(const VM::VarType* a, const VM::VarType* b);
// The signed byte-wise comparison of two texts (NE's payload for two strings).
int CompareSigned(const char* a, const char* b);
// LT and GT: -1, 0 or 1 as a < b, a == b, a > b; 2 when the pair is unordered.
int Order(const VM::VarType* a, const VM::VarType* b);

// EQ of two values read whole (see WholeValue): 1 or 0, as Equal tells. Values of two
// types, nil, booleans, objects and numbers are told apart inline; so are two strings
// whose keys are known and differ.
inline u32 EqualWhole(u64 a, u64 b) {
  const s16 type = (s16)a;
  if (type != (s16)b) return 0;
  const u32 pa = (u32)(a >> 32), pb = (u32)(b >> 32);
  if (type == VM::TYPE_NUMBER) return VM::BitsFloat(pa) == VM::BitsFloat(pb);
  if (type == VM::TYPE_STRING) {
    if (pa == pb) return 1;
    if (pa < (u32)VM::kNumObjects && pb < (u32)VM::kNumObjects) {
      const VM::VMObject& oa = VM::maObjects[pa];
      const VM::VMObject& ob = VM::maObjects[pb];
      if ((oa.hashed & ob.hashed) && oa.hash != ob.hash && oa.kind <= VM::KIND_CONST_STRING &&
          ob.kind <= VM::KIND_CONST_STRING)
        return 0;
    }
    const VM::VarType va = __builtin_bit_cast(VM::VarType, a), vb = __builtin_bit_cast(VM::VarType, b);
    return (u32)Equal(&va, &vb);
  }
  if (type == VM::TYPE_NIL || type == VM::TYPE_ITERATOR) return 1;
  return pa == pb;
}

// NE: for two strings, the signed comparison of their texts; else the complement of EQ.
inline u32 NotEqual(const VM::VarType* a, const VM::VarType* b) {
  const s16 type = a->type;
  if (type != b->type) return 1;
  if (type == VM::TYPE_NUMBER) return VM::BitsFloat(a->payload) != VM::BitsFloat(b->payload);
  if (type != VM::TYPE_STRING) return type == VM::TYPE_NIL || type == VM::TYPE_ITERATOR ? 0u : a->payload != b->payload;
  const char* sa = VM::GetString(a);
  const char* sb = sa ? VM::GetString(b) : nullptr;
  if (sa && sb) return a->payload == b->payload ? 0u : (u32)CompareSigned(sa, sb);
  return (u32)!Equal(a, b);
}

// Value forms of the lookups, for values read whole from the frame (see WholeValue).
inline u32 KeyOf(VM::VarType v) { return KeyOf(&v); }
inline u32 NotEqual(VM::VarType a, VM::VarType b) { return NotEqual(&a, &b); }
inline VM::VMObject* TableOf(VM::VarType v) { return VM::GetTable(&v); }
inline VM::VMObject* ObjectOf(VM::VarType v) { return VM::GetObject(&v); }


// ---- Fields (vmtables.cpp) ----------------------------------------------------------

// The value of a table's field as GETFIELD finds it, the parent first, or null; and where
// it lies (kPlaceNone when the field instruction is to look it up again).
VM::VarType* FindField(const VM::VMObject* table, u32 key, u32* place);

// The walk order of a table that holds its fields in slots (see TableBlock::walkOrder),
// made when the table is first walked with as many slots as it has now.
u32 WalkOrderOf(VM::TableBlock* tb);

// What a step of a walk over a table's slots did (see the interpreter's FORNEXT).
enum : int { kWalkNot = 0, kWalkOn = 1, kWalkOver = 2 };
// An iterator's entry while it walks a table's slots: the slot (0 to 7) | kSlotMark.
constexpr u16 kSlotWalkMask = (u16) ~(VM::kTableSlots - 1);
static_assert(VM::kTableSlots == 8 && (VM::kSlotMark & kSlotWalkMask) == VM::kSlotMark);

// The two bytes of a table block that say how it holds its fields: its count of slots and
// its mode. While they stay as a walk over its slots found them, the slots it walks hold
// the same keys in the same places (slots are only added, and only until the fields move
// into entries, which sets the count to 0).
inline u32 SlotWalkHead(const VM::TableBlock* tb) {
  static_assert(offsetof(VM::TableBlock, slots) == 2 && offsetof(VM::TableBlock, mode) == 3);
  u16 head;
  __builtin_memcpy(&head, reinterpret_cast<const char*>(tb) + 2, 2);
  return head;
}
// What an iterator walking a table's slots keeps of the table's walk order (see
// TableBlock::walkOrder, of `slots` slots): the slots after place `at` in it, the next one
// in bits 0-3, then 0xF, which is no slot (and ends the walk).
// (An order holds 0 past its slots, so the places after the last slot shift in as 0.)
inline u32 WalkRest(u32 order, u32 slots, u32 at) {
  static_assert(VM::kTableSlots == 8);
  const u32 left = slots - at - 1;  // 0 to 7
  return (u32)((u64)order >> (4 * (at + 1))) | 0xFu << (4 * left);
}

// The head of a table that holds `slots` fields in its slots.
constexpr u32 SlotsHead(u32 slots) { return slots | (u32)VM::kSlots << 8; }

// The value of a table's field, the parent first, or null.
inline VM::VarType* FindValue(VM::TableBlock* tb, u32 key) {
  if (tb->parent != VM::kNoParent) {
    VM::TableBlock* pb = &VM::maTables[tb->parent];
    if (pb->keyBits & KeyBit(key))
      if (VM::VarType* v = FindOwn(pb, key)) return v;
  }
  return FindOwn(tb, key);
}

// A new field in the next slot of a table that holds its fields itself and has room.
inline void AppendSlot(VM::TableBlock* tb, u32 key, u64 bit, const VM::VarType* value) {
  const int i = tb->slots;
  VM::VarType v = WholeVar(*value);
  if (HoldsLock(v.type)) v = LockedValue(v);
  tb->keys[i] = key;
  __builtin_memcpy(&tb->values[i], &v, 8);
  tb->slots = (u8)(i + 1);
  ++tb->count;
  tb->keyBits |= bit;
  ++gHeldFields;
}

// A new field of a table's array, at a slot without one (its value is stored by the
// caller); its entry is made when a walk needs it. The caller has made sure of room.
// (The array's entries and stamps follow its values; see GrowArray.)
inline void AddArrayField(VM::TableBlock* tb, u16* entries, u32 cap, u32 slot, u32 key) {
  VM::TableChains* tc = tb->chains;
  const u16 count = tb->count;
  entries[slot] = VM::kPendingEntry;
  entries[cap + slot] = count;
  tb->count = (u16)(count + 1);
  if (tb->keyBits != ~0ull) tb->keyBits |= KeyBit(key);  // (long arrays set every bit soon)
  // Both counts at once, in an integer register (the compiler would add them as one
  // vector, whose round trip through memory from one field to the next takes several
  // times as long). Neither count exceeds the entry pool, so neither carries into the other.
  static_assert(offsetof(VM::TableChains, pending) == offsetof(VM::TableChains, arrayCount) + 2);
  u32 counts;
  __builtin_memcpy(&counts, &tc->arrayCount, 4);
  __asm__("" : "+r"(counts));
  counts += 1u | 1u << 16;
  __builtin_memcpy(&tc->arrayCount, &counts, 4);
  ++gHeldFields;
}

// Takes one step; false once the budget is used up (reported the first time).
__attribute__((noinline, cold)) bool StepsUsedUp();

inline bool TakeStep() {
  gSteps -= 1;
  return __builtin_expect(gSteps >= 0, 1) ? true : StepsUsedUp();
}


}  // namespace vmi
