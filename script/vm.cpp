#include "script/vm.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/guest.h"
#include "core/heapsizes.h"
#include "core/mempool.h"
#include "core/qorncrc32.h"
#include "core/qornhash.h"
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/ostime.h"

// ---- State ---------------------------------------------------------------------------

VM::VMObject VM::maObjects[VM::kNumObjects];
VM::TableBlock VM::maTables[VM::kNumObjects];
u16 VM::mavFreeObjects[VM::kNumObjects];
s32 VM::mnFreeObjects = 0;
u16 VM::mavTempObjects[VM::kNumObjects];
s32 VM::mnTempObjects = 0;
MemPool* VM::mpTablePool = nullptr;
MemPool* VM::mpTableEntryPool = nullptr;
HashTab* VM::mpVars = nullptr;
VM::VarType VM::maFullStack[VM::kStackSize + VM::kStackGuard];
s32 VM::mvBase = 0;
VM::VarType* VM::mpStack = VM::maFullStack;
VM::CallFrame VM::maCallStack[VM::kCallDepth];
s32 VM::mvCallStackPos = -1;
s32 VM::mnSafeStackIndex = 0;
Heap* VM::mpHeap = nullptr;
char VM::macErrorBuffer[VM::kErrorBufferSize];
u32 VM::mnGeneration = 0;

const char* const VM::apzTypes[8] = {"Nil", "Boolean", "Number", "String", "Table", "Function", "Userdata", "Iterator"};

namespace {

constexpr const char* kHeapName = "VM Heap";
constexpr s16 kMaxLocks = 0x7FFF;  // a count that reaches this sticks: the object is kept for good

// Whether the machine takes its shortcuts (see VM::SetFastPaths).
bool gFast = true;

// Steps left for script code (see SetStepBudget); practically endless by default.
constexpr s64 kNoStepBound = INT64_MAX;
s64 gSteps = kNoStepBound;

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
u64 gIndex[kIndexSize];

u8* gEntryBase = nullptr;  // the entry pool's blocks

// Fields without an entry of the entry pool: held in tables' slots, or in arrays with
// their entries not made yet. Each counts against the pool as an entry would, so a table
// field can be stored exactly when it could if every field were an entry.
int gHeldFields = 0;

// Whether one field more can be stored.
inline bool FieldRoom() { return VM::mpTableEntryPool->NumFree() > gHeldFields; }

// Each entry's place among its table's fields in the order they came: the table's field
// count when it was made (a table never loses a field, so the places are its own).
u16 gEntryStamps[VM::kNumTableEntries];

// Marks a table's slots unused (see VM::kNoKey).
inline void ClearSlots(VM::TableBlock* tb) {
  static_assert(VM::kTableSlots == 8 && VM::kNoKey == 0xFFFFFFFFu);
  const __m128i none = _mm_set1_epi32(-1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tb->keys), none);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tb->keys + 4), none);
}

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

// A direct-mapped cache in front of the globals table: name -> storage. A global's
// storage stays where it is while the global exists, so only removal invalidates.
constexpr u32 kVarCacheSize = 1024;
struct VarCacheLine {
  u32 name;
  VM::VarType* slot;  // null: empty line
};
VarCacheLine gVarCache[kVarCacheSize];

inline VM::VarType* FindVar(u32 name) {
  VarCacheLine& line = gVarCache[name & (kVarCacheSize - 1)];
  if (line.slot && line.name == name) return line.slot;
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

// Tables with at least this many entries in the index leave it by a rebuild.
constexpr int kRebuildCount = 256;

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

inline u32 Fetch(const u32* code, int pc) { return __builtin_bswap32(code[pc]); }

// The chains block of a table whose fields are entries.
inline VM::TableChains* ChainsOf(const VM::VMObject* table) { return table->table->chains; }

// Where the value of an entry of the table lies: in the table's array for the keys of
// the whole numbers it maps, else in the entry.
inline VM::VarType* EntryValue(const VM::TableChains* tc, VM::TableEntry* e) {
  const u32 slot = (u32)ArraySlot(e->key);
  return slot < tc->arrayCap ? &tc->array[slot] : &e->value;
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

// The arrays of the tables without parent, by object index: what GETINDEX and SETINDEX
// read first. A capacity of 0 for every other object (and for tables with a parent,
// which look their keys up in the parent first).
struct ArrayView {
  VM::VarType* values;  // followed by the array's cap entries (see GrowArray)
  u64 cap;
  u16* Entries() const { return reinterpret_cast<u16*>(values + cap); }
};
ArrayView gArrays[VM::kNumObjects];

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

// Whether a register in use by a running call names the object.
bool InLiveRegisters(u16 index) {
  const int top = LiveTop();
  for (int i = 0; i < top; ++i) {
    const VM::VarType& v = VM::maFullStack[i];
    if (v.payload == index && NamesObject(v.type)) return true;
  }
  return false;
}

// While a collection runs during calls: by object index, whether a register in use by a
// running call names the object (what InLiveRegisters tells; no register changes while
// a collection runs). Null otherwise.
const bool* gCollectLive = nullptr;

// The instruction the interpreter was running when it went into a path that may
// report an error; error reports take its line from it.
const void* gFaultIp = nullptr;

// Counts the objects made; each object notes its number (VMObject::born), each call
// frame the count when it was pushed. A collection while calls run keeps what engine
// code may hold without the machine seeing it: every temporary made before the
// outermost call began, and every one made since a running native began.
u32 gBirths = 0;

inline bool BornBefore(u32 born, u32 mark) { return (s32)(born - mark) < 0; }

// Counts the objects put on the temporary list (made, or losing their last lock), so a
// full entry pool is not collected again while nothing new could have become free.
u32 gListed = 0;
u32 gListedAtFutileCollect = ~0u;

// Counts the outermost calls; a full entry pool is reported once in each.
u32 gOuterCalls = 0;
u32 gEntryReportCall = ~0u;

// Names of scripts and functions noted by NoteName, so error reports can name them;
// fixed room, no allocation. Longer names are cut.
struct NameSlot {
  u32 crc;
  char text[28];
};
constexpr u32 kNameSlots = 1024;
NameSlot gNames[kNameSlots];

const char* NoteText(u32 crc) {
  for (u32 i = (crc * 0x9E3779B9u) >> 22, n = 0; n < kNameSlots; i = (i + 1) & (kNameSlots - 1), ++n) {
    if (!gNames[i].text[0]) return nullptr;
    if (gNames[i].crc == crc) return gNames[i].text;
  }
  return nullptr;
}

inline const char* NameText(u32 crc) {
  if (const char* text = NoteText(crc)) return text;
  return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc));
}

// An integer as "%d" prints it; returns the length.
int IntText(int i, char (&buf)[64]) {
  char digits[12];
  int n = 0;
  u32 u = i < 0 ? 0u - (u32)i : (u32)i;
  do {
    digits[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  int len = 0;
  if (i < 0) buf[len++] = '-';
  while (n) buf[len++] = digits[--n];
  buf[len] = 0;
  return len;
}

// The text of a value for CONCAT; returns its length.
int ValueText(const VM::VarType* v, char (&buf)[64], const char** out) {
  switch (v->type) {
    case VM::TYPE_STRING: {
      const char* s = VM::GetString(v);
      if (!s) {
        *out = "";
        return 0;
      }
      // A text never changes once made: its length is measured once.
      VM::VMObject& o = VM::maObjects[v->payload];
      if (!o.measured) {
        o.length = (u32)std::strlen(s);
        o.measured = 1;
      }
      *out = s;
      return (int)o.length;
    }
    case VM::TYPE_NUMBER: {
      const double x = VM::BitsFloat(v->payload);
      const double t = std::trunc(x);
      // x - trunc(x) is fmod(x, 1.0) exactly (and NaN for infinities and NaN).
      if (std::fabs(x - t) < 0.01) {
        const int i = t >= 2147483647.0 ? INT_MAX : t <= -2147483648.0 ? INT_MIN : (int)t;
        *out = buf;
        return IntText(i, buf);
      }
      const int n = std::snprintf(buf, sizeof buf, "%f", x);
      *out = buf;
      return n < (int)sizeof buf ? n : (int)sizeof buf - 1;
    }
    case VM::TYPE_NIL:
      *out = "nil";
      return 3;
    case VM::TYPE_BOOLEAN:
      *out = v->payload ? "true" : "false";
      return v->payload ? 4 : 5;
    case VM::TYPE_USERDATA:
      *out = buf;
      return std::snprintf(buf, sizeof buf, "0x%08x", v->payload);
    default:
      *out = VM::TypeName(v->type);
      return (int)std::strlen(*out);
  }
}

int Equal(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != b->type) return 0;
  switch (a->type) {
    case VM::TYPE_NIL:
    case VM::TYPE_ITERATOR:
      return 1;
    case VM::TYPE_NUMBER:
      return VM::BitsFloat(a->payload) == VM::BitsFloat(b->payload);
    case VM::TYPE_STRING: {
      const char* sa = VM::GetString(a);
      const char* sb = VM::GetString(b);
      if (!sa || !sb || a->payload == b->payload) return a->payload == b->payload;
      // Texts whose keys differ differ. The key of a text that stays (a literal, or one
      // something holds) is worked out once for all its comparisons.
      VM::VMObject& oa = VM::maObjects[a->payload];
      VM::VMObject& ob = VM::maObjects[b->payload];
      auto known = [](VM::VMObject& o) {
        if (!o.hashed && (o.kind == VM::KIND_CONST_STRING || o.locks > 0)) {
          o.hash = Str_Crc32(o.text ? o.text : "");
          o.hashed = 1;
        }
        return o.hashed != 0;
      };
      if (known(oa) && known(ob) && oa.hash != ob.hash) return 0;
      return std::strcmp(sa, sb) == 0;
    }
    default:
      return a->payload == b->payload;
  }
}

// The signed byte-wise comparison of two texts (NE's payload for two strings).
int CompareSigned(const char* a, const char* b) {
  const s8* x = reinterpret_cast<const s8*>(a);
  const s8* y = reinterpret_cast<const s8*>(b);
  while (*x && *x == *y) ++x, ++y;
  return (int)*x - (int)*y;
}

// Two string values that are certainly unequal: both name strings whose keys are known
// and differ (Equal's answer, without its checks).
inline bool KnownUnequalStrings(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != VM::TYPE_STRING || b->type != VM::TYPE_STRING || a->payload >= (u32)VM::kNumObjects ||
      b->payload >= (u32)VM::kNumObjects)
    return false;
  const VM::VMObject& oa = VM::maObjects[a->payload];
  const VM::VMObject& ob = VM::maObjects[b->payload];
  return oa.hashed && ob.hashed && oa.hash != ob.hash && oa.kind <= VM::KIND_CONST_STRING &&
         ob.kind <= VM::KIND_CONST_STRING;
}

// Equal's answer; only strings go through it (values of two types, nil, booleans,
// objects and numbers are told apart inline, as Equal tells them).
inline u32 EqualValues(const VM::VarType* a, const VM::VarType* b) {
  const s16 type = a->type;
  if (type != b->type) return 0;
  if (type == VM::TYPE_NUMBER) return VM::BitsFloat(a->payload) == VM::BitsFloat(b->payload);
  if (type == VM::TYPE_STRING) return KnownUnequalStrings(a, b) ? 0u : (u32)Equal(a, b);
  if (type == VM::TYPE_NIL || type == VM::TYPE_ITERATOR) return 1;
  return a->payload == b->payload;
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

// LT and GT: -1, 0 or 1 as a < b, a == b, a > b; 2 when the pair is unordered.
int Order(const VM::VarType* a, const VM::VarType* b) {
  if (a->type == VM::TYPE_STRING) {
    // Two strings of the pool (what GetString checks, once for both).
    if (b->type != VM::TYPE_STRING || a->payload >= (u32)VM::kNumObjects || b->payload >= (u32)VM::kNumObjects)
      return 2;
    const VM::VMObject& oa = VM::maObjects[a->payload];
    const VM::VMObject& ob = VM::maObjects[b->payload];
    if (oa.kind > VM::KIND_CONST_STRING || ob.kind > VM::KIND_CONST_STRING) return 2;
    const char* sa = oa.text ? oa.text : "";
    const char* sb = ob.text ? ob.text : "";
    // As strcmp compares (unsigned bytes), without a call for the short texts of scripts.
    const u8* x = reinterpret_cast<const u8*>(sa);
    const u8* y = reinterpret_cast<const u8*>(sb);
    while (*x && *x == *y) ++x, ++y;
    const int c = (int)*x - (int)*y;
    return c < 0 ? -1 : c > 0;
  }
  const float x = VM::BitsFloat(a->payload);
  const float y = VM::BitsFloat(b->payload);
  if (x < y) return -1;
  if (x > y) return 1;
  return x == y ? 0 : 2;
}

inline u32 Less(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != VM::TYPE_STRING) return VM::BitsFloat(a->payload) < VM::BitsFloat(b->payload);
  return Order(a, b) == -1;
}

inline u32 Greater(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != VM::TYPE_STRING) return VM::BitsFloat(a->payload) > VM::BitsFloat(b->payload);
  return Order(a, b) == 1;
}

// ---- Code check ------------------------------------------------------------------------

struct CodeCheck {
  s64 lo = 0;
  s64 hi = 0;
  void Reg(s64 r) {
    if (r < lo) lo = r;
    if (r + 1 > hi) hi = r + 1;
  }
};

// Register bounds far outside the stack are kept as this, so call checks cannot overflow.
constexpr s64 kRegisterBound = 1 << 20;

// Length in words of the instruction at pc (0 when it does not fit the code), noting
// the registers it touches.
int InstructionLength(const u32* code, int words, int pc, CodeCheck& c) {
  const u32 w = Fetch(code, pc);
  const s32 a = (s32)VM::WordA(w), b = (s32)VM::WordB(w), cc = VM::WordC(w);
  const s32 x = VM::WordX(w), h = VM::WordH(w);
  int len = 1;
  switch (VM::WordOp(w)) {
    case VM::LOADNIL:
    case VM::NEWTABLE:
    case VM::RETVAL:
      c.Reg(x);
      break;
    case VM::LOADNUM:
    case VM::LOADUDATA:
    case VM::GETGLOBAL:
    case VM::SETGLOBAL:
      c.Reg(x);
      len = 2;
      break;
    case VM::LOADSTR: {
      c.Reg(x);
      const char* text = reinterpret_cast<const char*>(code + pc + 1);
      const size_t room = (size_t)(words - pc - 1) * 4;
      const void* nul = std::memchr(text, 0, room);
      if (!nul) return 0;
      len = 1 + (int)(((const char*)nul - text + 4) / 4);
      break;
    }
    case VM::LOADBOOL:
    case VM::JMPIF:
    case VM::JMPIFNOT:
      c.Reg(a);
      break;
    case VM::MOVE:
    case VM::NOT:
    case VM::FORNEXT:
      c.Reg(a);
      c.Reg(h);
      break;
    case VM::GETFIELD:
    case VM::SETFIELD:
      c.Reg(a);
      c.Reg(h);
      len = 2;
      break;
    case VM::COPYGLOBAL:
      len = 3;
      break;
    case VM::ADD:
    case VM::SUB:
    case VM::MUL:
    case VM::DIV:
    case VM::CONCAT:
    case VM::EQ:
    case VM::NE:
    case VM::LT:
    case VM::GT:
    case VM::AND:
    case VM::OR:
    case VM::GETINDEX:
    case VM::SETINDEX:
    case VM::FOREACH:
      c.Reg(a);
      c.Reg(b);
      c.Reg(cc);
      break;
    case VM::CALL: {
      c.Reg(a);
      const s32 n = (s32)VM::WordCUnsigned(w);
      if (n > 0) {
        c.Reg(b);
        c.Reg((s64)b + n - 1);
      }
      len = 2;
      if (pc + 1 < words) {
        const s32 r = (s32)Fetch(code, pc + 1);
        if (r != -1) c.Reg(r);
      }
      break;
    }
    default:  // JMP, RETURN, LINE, and the words that do nothing
      break;
  }
  return pc + len <= words ? len : 0;
}

// Checks a script function's code once: whole instructions, jumps onto instruction
// starts (or the end, where the closing RETURN word lies), and the register range.
// Returns the word where the check failed, or -1.
int CheckCode(VM::Function* f) {
  const int n = f->words;
  u8 local[1024];
  const size_t mapBytes = (size_t)n / 8 + 1;
  u8* starts = mapBytes <= sizeof local ? local : static_cast<u8*>(Heap_Alloc(VM::mpHeap, (u32)mapBytes));
  if (!starts) return 0;
  std::memset(starts, 0, mapBytes);
  CodeCheck c;
  int bad = -1;
  for (int pc = 0; pc < n && bad < 0;) {
    starts[pc >> 3] |= (u8)(1u << (pc & 7));
    const int len = InstructionLength(f->code, n, pc, c);
    if (len == 0) bad = pc;
    pc += len;
  }
  auto target = [&](s32 t) { return t >= 0 && t <= n && (t == n || (starts[t >> 3] >> (t & 7) & 1)); };
  for (int pc = 0; pc < n && bad < 0;) {
    const u32 w = Fetch(f->code, pc);
    const u32 op = VM::WordOp(w);
    if ((op == VM::JMP && !target(VM::WordX(w))) || ((op == VM::JMPIF || op == VM::JMPIFNOT) && !target(VM::WordH(w))))
      bad = pc;
    CodeCheck unused;
    pc += InstructionLength(f->code, n, pc, unused);
  }
  if (starts != local) Heap_Free(starts);
  f->regLow = (s32)(c.lo < -kRegisterBound ? -kRegisterBound : c.lo);
  f->regHigh = (s32)(c.hi > kRegisterBound ? kRegisterBound : c.hi);
  return bad;
}

// ---- Decoded code ----------------------------------------------------------------------
//
// Once a function's code has passed the check, the machine runs it from a decoded copy
// of its own in host memory: one 16-byte instruction per instruction of the code, with
// its fields taken apart, its operand words at hand and jump targets turned into
// positions in the copy. Words that do nothing (NOP and the numbers above 35) are left
// out, and so is every LINE whose line no call can see (see MarkLines); a jump onto a
// word left out lands on the next instruction kept. Common sequences run as one
// instruction: the first instruction of the sequence gets an internal opcode whose
// handler does the work of the whole sequence, while the others keep their own entries,
// so a jump onto any of them still runs it alone.

struct Ins {
  const void* handler;  // where the interpreter runs the instruction
  u8 op;                // the word's opcode, or one of the internal ones below
  // CALL: the argument count. Fused tests: 1 when the jump is taken on a true result,
  // 0 on a false one. OP_FORLOOP: the test's result register.
  u8 n;
  // The register fields (CALL: c is 1 when k2 holds the line; GETFIELD and SETFIELD:
  // c is the shift of the key's bit, see KeyBit).
  s16 a, b, c;
  // The operand word, a name, a key; for jumps, the distance in bytes from this
  // instruction to the one the jump goes to.
  u32 k;
  // COPYGLOBAL: the second name. CALL: the line of the statement. GETFIELD, SETFIELD:
  // where the field lay last, for the instruction's form (see ChooseForm). OP_FORLOOP:
  // the distance to the loop's body.
  u32 k2;
};
static_assert(sizeof(Ins) == 24);

enum : u8 {
  OP_LT_J = VM::NUM_OPCODES,  // LT, then JMPIF / JMPIFNOT on its result
  OP_GT_J,                    // GT likewise
  OP_EQ_J,                    // EQ likewise
  OP_NE_J,                    // NE likewise
  OP_K_LT_J,                  // LOADNUM, then OP_LT_J
  OP_K_GT_J,                  // LOADNUM, then OP_GT_J
  OP_K_ADD,                   // LOADNUM, then ADD
  OP_K_SUB,                   // LOADNUM, then SUB
  OP_ADD_MOVE,                // ADD into a temporary, then a MOVE of it (k: the MOVE's target; n: a JMP follows)
  OP_FORLOOP,                 // the step and test of a counted loop, see FuseForLoop
  OP_SUB_MOVE,                // SUB into a temporary, then a MOVE of it (k, n as for OP_ADD_MOVE)
  OP_K_ADD_MOVE,              // LOADNUM, then OP_ADD_MOVE
  OP_K_SUB_MOVE,              // LOADNUM, then OP_SUB_MOVE
  OP_LT_NOT,                  // LT, then NOT of its result (k2: the NOT's target), as a >= b is
  OP_GT_NOT,                  // GT likewise (a <= b)
  OP_LT_NOT_J,                // OP_LT_NOT, then JMPIF / JMPIFNOT on the NOT's result
  OP_GT_NOT_J,                // OP_GT_NOT likewise
  OP_K_LT_NOT,                // LOADNUM, then OP_LT_NOT
  OP_K_GT_NOT,                // LOADNUM, then OP_GT_NOT
  OP_K_LT_NOT_J,              // LOADNUM, then OP_LT_NOT_J
  OP_K_GT_NOT_J,              // LOADNUM, then OP_GT_NOT_J
  OP_NOT_J,                   // NOT, then JMPIF / JMPIFNOT on its result
  OP_AND_J,                   // AND, then JMPIF / JMPIFNOT on its result
  OP_OR_J,                    // OR likewise
  OP_LT_AND_J,                // LT, then OP_AND_J with its result as one operand (k2: the other)
  OP_GT_AND_J,                // GT likewise
  OP_LT_OR_J,                 // LT, then OP_OR_J likewise
  OP_GT_OR_J,                 // GT, then OP_OR_J likewise
  OP_K_MUL,                   // LOADNUM, then MUL
  OP_K_DIV,                   // LOADNUM, then DIV
  // Arithmetic that takes one operand from the result of the arithmetic just before it,
  // still in a register of the processor (see ChainArithmetic): _A for operand A, _B for B.
  OP_ADD_A,
  OP_ADD_B,
  OP_SUB_A,
  OP_SUB_B,
  OP_MUL_A,
  OP_MUL_B,
  OP_DIV_A,
  OP_DIV_B,
  OP_ADD_MOVE_A,
  OP_ADD_MOVE_B,
  OP_SUB_MOVE_A,
  OP_SUB_MOVE_B,
  OP_GETINDEX_K,  // GETINDEX whose key is the result of the arithmetic just before
  OP_SETINDEX_K,  // SETINDEX likewise
  // LOADNUM and the arithmetic after it as one instruction that computes with the
  // constant (see DirectConstants): KA takes it as operand A, KB as operand B; the other
  // operand comes from the frame, or with _H it is the number at hand.
  OP_KA_ADD,
  OP_KB_ADD,
  OP_KA_ADD_H,
  OP_KB_ADD_H,
  OP_KA_SUB,
  OP_KB_SUB,
  OP_KA_SUB_H,
  OP_KB_SUB_H,
  OP_KA_MUL,
  OP_KB_MUL,
  OP_KA_MUL_H,
  OP_KB_MUL_H,
  OP_KA_DIV,
  OP_KB_DIV,
  OP_KA_DIV_H,
  OP_KB_DIV_H,
  OP_KA_ADD_MOVE,
  OP_KB_ADD_MOVE,
  OP_KA_ADD_MOVE_H,
  OP_KB_ADD_MOVE_H,
  OP_KA_SUB_MOVE,
  OP_KB_SUB_MOVE,
  OP_KA_SUB_MOVE_H,
  OP_KB_SUB_MOVE_H,
  // A chain of CONCATs and the constant loads among them joined into one string at once
  // (see JoinConcats): n is the number of instructions. OP_JOIN_LOAD: the first is a
  // constant load, whose own opcode is in b.
  OP_JOIN,
  OP_JOIN_LOAD,
  // OP_LT_J and OP_GT_J with both operands from the frame and nothing to keep at hand,
  // jumping on a true (JT) or false (JF) result; then the same after a LOADNUM of
  // operand A (KA) or B (KB), computing with the constant (see DirectConstants).
  OP_LT_JT,
  OP_LT_JF,
  OP_GT_JT,
  OP_GT_JF,
  OP_KA_LT_JT,
  OP_KA_LT_JF,
  OP_KA_GT_JT,
  OP_KA_GT_JF,
  OP_KB_LT_JT,
  OP_KB_LT_JF,
  OP_KB_GT_JT,
  OP_KB_GT_JF,
  OP_GETGLOBAL_CALL,  // GETGLOBAL of a function, then the CALL of it
  OP_K_LT,            // LOADNUM, then LT
  OP_K_GT,            // LOADNUM, then GT
  OP_GETFIELD_CALL,   // GETFIELD of a method, then the CALL of it
  // OP_KA_LT_JF, OP_KA_GT_JF, OP_KB_LT_JF and OP_KB_GT_JF where the other operand is
  // the number at hand (_H). (The compiler's jumps on a true result follow tests of two
  // registers only.)
  OP_KA_LT_JF_H,
  OP_KA_GT_JF_H,
  OP_KB_LT_JF_H,
  OP_KB_GT_JF_H,
  // OP_K_LT, OP_K_GT, OP_K_LT_NOT and OP_K_GT_NOT computing with the constant (see
  // DirectConstants): the constant as operand A (KA) or B (KB), the other operand from
  // the frame or, with _H, the number at hand.
  OP_KA_LT,
  OP_KB_LT,
  OP_KA_LT_H,
  OP_KB_LT_H,
  OP_KA_GT,
  OP_KB_GT,
  OP_KA_GT_H,
  OP_KB_GT_H,
  OP_KA_LT_NOT,
  OP_KB_LT_NOT,
  OP_KA_LT_NOT_H,
  OP_KB_LT_NOT_H,
  OP_KA_GT_NOT,
  OP_KB_GT_NOT,
  OP_KA_GT_NOT_H,
  OP_KB_GT_NOT_H,
  // Two loads or moves in a row run as one instruction (see PairMoves): the first's entry
  // gets the pair's opcode, the second keeps its own, whose fields the pair reads.
  // OP_LT_AND_J and OP_GT_AND_J with operand A at hand, jumping on a false result and
  // running the MOVE they fall onto (while j >= 1 and t[j] > v do t[j + 1] = t[j] ...).
  OP_LT_AND_JF_A,
  OP_GT_AND_JF_A,
  OP_MOVE_MOVE,
  OP_MOVE_LOADNUM,
  OP_LOADNUM_MOVE,
  OP_LOADNUM_LOADNUM,
  OP_LOADNIL_LOADNIL,
  // GETFIELD (no MOVE after it) followed by an instruction that takes its result, which
  // a read from the field's slot goes on to without a dispatch (see GoesOnFromField).
  OP_GETFIELD_GO,
  NUM_DECODED_OPS,
};

constexpr u32 kNoCache = ~0u;

// Bits of Ins::n of a test: the jump is taken on a true result (fused tests and jumps);
// operand A or B is the number at hand (see ChainArithmetic).
constexpr u8 kJumpOnTrue = 1;
constexpr u8 kCarryA = 2;
constexpr u8 kCarryB = 4;
constexpr u8 kKeepA = 8;  // a test that falls through leaves operand A at hand
// Bit of Ins::n of an arithmetic moved on to a local and followed by a JMP: the jump
// keeps the result at hand (bit 0: the JMP follows).
constexpr u8 kJumpKeeps = 2;
// Bit of Ins::n of a SETINDEX: the value stored is the number at hand.
constexpr u8 kValueAtHand = 16;
// Bit of Ins::n of a comparison fused with an AND or OR and its jump: where it falls
// through stands a MOVE, which it runs on its way.
constexpr u8 kMoveFollows = 32;

// The interpreter's handlers by opcode, which it hands out when it is run without a
// function (see VM::Create).
void* const* gHandlers = nullptr;

// A register field of the copy. Registers beyond 16 bits are clamped: the frame check of
// every call refuses code that names them, so such code never runs.
inline s16 Reg16(s32 r) { return (s16)(r < -32768 ? -32768 : r > 32767 ? 32767 : r); }

// The word a jump goes to, or -1 for other instructions.
inline s32 JumpTarget(u32 w) {
  const u32 op = VM::WordOp(w);
  if (op == VM::JMP) return VM::WordX(w);
  if (op == VM::JMPIF || op == VM::JMPIFNOT) return VM::WordH(w);
  return -1;
}

inline bool FallsThrough(u32 op) { return op != VM::JMP && op != VM::RETURN && op != VM::RETVAL; }

// What the decoder notes about each instruction.
enum : u8 {
  kTarget = 1,     // a jump lands here
  kLineKnown = 2,  // a CALL whose statement's line is known where it stands
  kReadsLine = 4,  // a CALL that leaves the frame's line as the code before set it
  kSetsLine = 8,   // a LINE, or a CALL that writes its known line
  kLiveIn = 16,    // a call that reads the line may follow before it is set again
  kLiveOut = 32,   // the same, after the instruction
  kKeep = 64,      // has an entry in the copy
};

// Which LINE instructions matter. A LINE stores the statement's line in the frame, where
// only what a call runs can see it (a native reading its caller's frame). A CALL that a
// LINE precedes in straight code (no jump lands in between) stores that line itself, so
// a LINE is needed only where a CALL without a line of its own may follow before the
// next LINE (kLiveOut). The code has m instructions; pcOf gives the first word of each
// (and pcOf[m] the closing RETURN word), nodeOf the instruction of each word that starts
// one. scratch holds 4 * m + 5 ints.
void MarkLines(const u32* code, int m, const int* pcOf, const int* nodeOf, u8* flags, s32* lines, int* scratch) {
  bool known = false;
  s32 line = 0;
  for (int i = 0; i < m; ++i) {
    const u32 w = Fetch(code, pcOf[i]);
    if (i == 0 || (flags[i] & kTarget)) known = false;
    if (VM::WordOp(w) == VM::CALL) {
      flags[i] |= known ? kLineKnown | kSetsLine : kReadsLine;
      lines[i] = line;
    } else if (VM::WordOp(w) == VM::LINE) {
      flags[i] |= kSetsLine;
      known = true;
      line = VM::WordX(w);
    }
  }
  // Predecessor lists, then a backward walk from each CALL that reads the line, up to
  // the instructions that set it.
  int* start = scratch;             // m + 2
  int* list = start + m + 2;        // 2 * (m + 1)
  int* stack = list + 2 * (m + 1);  // m + 1
  for (int i = 0; i <= m + 1; ++i) start[i] = 0;
  auto each = [&](int i, auto&& visit) {
    if (i == m) return;
    const u32 w = Fetch(code, pcOf[i]);
    if (FallsThrough(VM::WordOp(w))) visit(i + 1);
    const s32 t = JumpTarget(w);
    if (t >= 0) visit(nodeOf[t]);
  };
  for (int i = 0; i <= m; ++i) each(i, [&](int s) { ++start[s + 1]; });
  for (int i = 0; i <= m; ++i) start[i + 1] += start[i];
  for (int i = 0; i <= m; ++i) each(i, [&](int s) { list[start[s]++] = i; });
  for (int i = m; i >= 0; --i) start[i + 1] = start[i];
  start[0] = 0;
  int top = 0;
  for (int i = 0; i < m; ++i) {
    if (flags[i] & kReadsLine) {
      flags[i] |= kLiveIn;
      stack[top++] = i;
    }
  }
  while (top > 0) {
    const int x = stack[--top];
    for (int p = start[x]; p < start[x + 1]; ++p) {
      const int y = list[p];
      flags[y] |= kLiveOut;
      if (!(flags[y] & (kSetsLine | kLiveIn))) {
        flags[y] |= kLiveIn;
        stack[top++] = y;
      }
    }
  }
}

// The distance in bytes from instruction `from` of the copy to instruction `to`.
inline u32 Distance(u32 from, u32 to) { return (u32)(s32)(((s64)to - (s64)from) * (s64)sizeof(Ins)); }

// The step and test of a counted loop as the compiler writes it,
//   LOADNUM s, k; ADD i, s, i; JMP top   with   top: GT i, m, t; JMPIF t, exit,
// run as one instruction at the LOADNUM: a = s, b = i, c = m, n = t, k = the step, k2 =
// the distance to the instruction after the test, where the loop goes on. The distance
// to exit goes in k2 of the ADD's entry, which ADD does not use. (Distances in bytes, as
// for jumps.)
bool FuseForLoop(Ins* d, int count, int j) {
  if (j + 2 >= count) return false;
  const Ins& add = d[j + 1];
  const Ins& jmp = d[j + 2];
  if (add.op != VM::ADD || jmp.op != VM::JMP) return false;
  const s32 s = d[j].a, i = add.a;
  if (add.b != s || add.c != i) return false;
  const u32 top = jmp.k;
  if (top + 2 >= (u32)count) return false;
  const Ins& test = d[top];
  const Ins& branch = d[top + 1];
  if ((test.op != VM::GT && test.op != OP_GT_J) || branch.op != VM::JMPIF) return false;
  const s32 m = test.b, t = test.c;
  if (test.a != i || branch.a != t) return false;
  if (t < -128 || t > 127 || s == i || s == m || s == t || i == m || i == t || m == t) return false;
  d[j].op = OP_FORLOOP;
  d[j].n = (u8)(s8)t;
  d[j].b = (s16)i;
  d[j].c = (s16)m;
  d[j].k2 = Distance(j, top + 2);
  d[j + 1].k2 = Distance(j, branch.k);
  return true;
}

// Whether the copy's instruction holds a jump target in k (an instruction index until
// FuseCode turns it into a distance).
bool HoldsJump(u8 op) {
  switch (op) {
    case VM::JMP:
    case VM::JMPIF:
    case VM::JMPIFNOT:
    case OP_LT_J:
    case OP_GT_J:
    case OP_EQ_J:
    case OP_NE_J:
    case OP_LT_NOT_J:
    case OP_GT_NOT_J:
    case OP_NOT_J:
    case OP_AND_J:
    case OP_OR_J:
    case OP_LT_JT:
    case OP_LT_JF:
    case OP_GT_JT:
    case OP_GT_JF:
      return true;
    default:
      return false;
  }
}

// The register an instruction writes (-1: none; a fused instruction's entry names the
// first one, the entries after it the others), or -2 when it does more than read
// registers and tables and write registers: tests, jumps, arithmetic, moves and reads.
int Writes(const Ins& x) {
  switch (x.op) {
    case VM::JMPIF:
    case VM::JMPIFNOT:
      return -1;
    case VM::NOT:
    case OP_NOT_J:
      return x.b;
    case VM::LOADNUM:
      return x.a;
    case VM::MOVE:
    case VM::GETFIELD:
      return x.b;
    case VM::ADD:
    case VM::SUB:
    case VM::MUL:
    case VM::DIV:
    case OP_ADD_MOVE:
    case OP_SUB_MOVE:
    case VM::GETINDEX:
    case VM::LT:
    case VM::GT:
    case VM::EQ:
    case VM::NE:
    case VM::AND:
    case VM::OR:
    case OP_LT_J:
    case OP_GT_J:
    case OP_EQ_J:
    case OP_NE_J:
    case OP_AND_J:
    case OP_OR_J:
    case OP_LT_AND_J:
    case OP_GT_AND_J:
    case OP_LT_OR_J:
    case OP_GT_OR_J:
      return x.c;
    case OP_LT_NOT:
    case OP_GT_NOT:
    case OP_LT_NOT_J:
    case OP_GT_NOT_J:
      return x.c;  // and the NOT's register, which the NOT's own entry names
    default:
      return -2;
  }
}

// A GETINDEX or GETFIELD that repeats one a few instructions before it reads what the
// first one read when nothing in between changes tables (only tests, jumps, arithmetic,
// moves, reads and stores of other fields) or writes the table's, the key's or the first
// result's register: it becomes a MOVE of that result (while j >= 1 and t[j] > v do
// t[j + 1] = t[j] ...; p.x = p.x + p.vx p.vx = 0 - p.vx). Only where nothing jumps in
// between, so the first always ran.
void ReuseIndexReads(Ins* d, int count) {
  u8* const target = static_cast<u8*>(std::calloc((size_t)count + 1, 1));
  if (!target) return;
  for (int j = 0; j < count; ++j)
    if (HoldsJump(d[j].op) && d[j].k <= (u32)count) target[d[j].k] = 1;
  for (int j = 0; j < count; ++j) {
    const Ins& first = d[j];
    const bool index = first.op == VM::GETINDEX;
    if (!index && first.op != VM::GETFIELD) continue;
    // The table's register, the key's (GETINDEX) and the result's.
    const s16 table = first.a, key = index ? first.b : (s16)-1, out = index ? first.c : first.b;
    if (out == table || out == key) continue;
    for (int m = j + 1; m < count && m <= j + 12 && !target[m]; ++m) {
      Ins& x = d[m];
      if (x.op == first.op && x.a == table && (index ? x.b == key : x.k == first.k)) {
        const s16 to = index ? x.c : x.b;
        x = Ins{nullptr, (u8)VM::MOVE, 0, out, to, 0, 0, 0};
        break;
      }
      // A field stored under another name leaves the field read alone.
      if (!index && x.op == VM::SETFIELD && x.k != first.k) continue;
      const int written = Writes(x);
      if (written == -2 || written == table || written == key || written == out) break;
    }
  }
  std::free(target);
}

// Whether the copy's instruction is an addition or subtraction that moves its result on to a
// local.
bool MovesSum(u8 op) {
  switch (op) {
    case OP_ADD_MOVE:
    case OP_SUB_MOVE:
    case OP_ADD_MOVE_A:
    case OP_ADD_MOVE_B:
    case OP_SUB_MOVE_A:
    case OP_SUB_MOVE_B:
      return true;
    default:
      return false;
  }
}

// Whether the copy's instruction is a LOADNUM, on its own or as the first of a fused
// sequence.
bool LoadsNumber(u8 op) {
  switch (op) {
    case VM::LOADNUM:
    case OP_K_ADD:
    case OP_K_SUB:
    case OP_K_MUL:
    case OP_K_DIV:
    case OP_K_ADD_MOVE:
    case OP_K_SUB_MOVE:
    case OP_K_LT_J:
    case OP_K_GT_J:
    case OP_K_LT_NOT:
    case OP_K_GT_NOT:
    case OP_K_LT_NOT_J:
    case OP_K_GT_NOT_J:
    case OP_K_LT:
    case OP_K_GT:
      return true;
    default:
      return false;
  }
}

// Arithmetic whose operand is the result of the arithmetic before it takes that result
// from the processor's register instead of reading it back from the frame, where it
// was stored a moment ago: a chain of arithmetic waits for each result only once. Every
// arithmetic handler keeps its result at hand; the instruction that uses it must follow
// with nothing in between but LOADNUMs of other registers, and no jump may land on it or
// on those LOADNUMs, so the arithmetic before it has always just run. (Only LOADNUMs run
// between: they leave the result at hand.) target marks the instructions jumps land on.
void ChainArithmetic(Ins* d, int count, const u8* target) {
  // The register whose number an instruction leaves at hand; *number: it is sure to be
  // a number (arithmetic), not the number bits of any value (table reads).
  auto result = [](const Ins& x, bool* number) -> int {
    *number = false;
    switch (x.op) {
      case VM::GETINDEX:
      case OP_GETINDEX_K:
        return x.n ? INT_MIN : x.c;  // with a MOVE after it, nothing is kept
      case VM::GETFIELD:
        return x.n ? INT_MIN : x.b;
      default:
        break;
    }
    *number = true;
    switch (x.op) {
      case VM::ADD:
      case VM::SUB:
      case VM::MUL:
      case VM::DIV:
      case OP_ADD_A:
      case OP_ADD_B:
      case OP_SUB_A:
      case OP_SUB_B:
      case OP_MUL_A:
      case OP_MUL_B:
      case OP_DIV_A:
      case OP_DIV_B:
        return x.c;
      default:
        return INT_MIN;
    }
  };
  // Makes the instruction at q take register r from the number at hand, as far as it
  // can (number: r surely holds a number); false when it cannot.
  auto chain = [](Ins& x, int r, bool number) {
    switch (x.op) {
      case VM::LT:
      case VM::GT:
      case OP_LT_J:
      case OP_GT_J:
      case OP_LT_NOT:
      case OP_GT_NOT:
      case OP_LT_NOT_J:
      case OP_GT_NOT_J:
      case OP_LT_AND_J:
      case OP_GT_AND_J:
      case OP_LT_OR_J:
      case OP_GT_OR_J:
        if (x.a == r) x.n |= kCarryA;
        if (x.b == r) x.n |= kCarryB;
        return x.a == r || x.b == r;
      case VM::GETINDEX:
        if (!number || x.b != r || x.a == r) return false;
        x.op = OP_GETINDEX_K;
        return true;
      case VM::SETINDEX:
        // The key, the value stored, or both.
        if (!number || x.a == r || (x.b != r && x.c != r)) return false;
        if (x.b == r) x.op = OP_SETINDEX_K;
        if (x.c == r) x.n |= kValueAtHand;
        return true;
      default:
        break;
    }
    // Arithmetic: its form with operand A or B at hand.
    static constexpr u8 kForms[][3] = {
        {VM::ADD, OP_ADD_A, OP_ADD_B},
        {VM::SUB, OP_SUB_A, OP_SUB_B},
        {VM::MUL, OP_MUL_A, OP_MUL_B},
        {VM::DIV, OP_DIV_A, OP_DIV_B},
        {OP_ADD_MOVE, OP_ADD_MOVE_A, OP_ADD_MOVE_B},
        {OP_SUB_MOVE, OP_SUB_MOVE_A, OP_SUB_MOVE_B},
    };
    const bool a = x.a == r;
    if (!a && x.b != r) return false;
    for (const auto& form : kForms) {
      if (x.op != form[0]) continue;
      x.op = a ? form[1] : form[2];
      return true;
    }
    return false;
  };
  // The instruction that would use what p leaves at hand, skipping LOADNUMs of other
  // registers; -1 when a jump lands on the way.
  auto user = [&](int from, int r) {
    int q = from;
    while (q < count && !target[q] && LoadsNumber(d[q].op) && d[q].a != r) ++q;
    return q >= count || target[q] ? -1 : q;
  };
  // A test that takes operand A from what is at hand can leave it there for the
  // instruction it falls through to (kKeepA), when it does not write that register.
  // first: the test; landing: the instruction it falls through to.
  auto passOn = [&](int first, int r, bool number) {
    Ins& x = d[first];
    int landing;
    switch (x.op) {
      case VM::LT:
      case VM::GT:
        landing = first + 1;
        break;
      case OP_LT_J:
      case OP_GT_J:
      case OP_LT_NOT:
      case OP_GT_NOT:
        landing = first + 2;
        break;
      case OP_LT_NOT_J:
      case OP_GT_NOT_J:
        landing = first + 3;
        break;
      default:
        return;
    }
    const bool notForm = x.op == OP_LT_NOT || x.op == OP_GT_NOT || x.op == OP_LT_NOT_J || x.op == OP_GT_NOT_J;
    if (!(x.n & kCarryA) || x.c == r || (notForm && (s32)x.k2 == r) || landing >= count) return;
    for (int k = first + 1; k <= landing; ++k)
      if (target[k]) return;
    const int q = user(landing, r);
    if (q >= 0 && chain(d[q], r, number)) x.n |= kKeepA;
  };
  // Chains: each instruction that leaves a number at hand, and the one after it that
  // uses it.
  auto follow = [&](int q, int r, bool number) {
    if (q >= 0 && chain(d[q], r, number)) passOn(q, r, number);
  };
  for (int p = 0; p + 1 < count; ++p) {
    bool number;
    const int r = result(d[p], &number);
    if (r == INT_MIN) continue;
    follow(user(p + 1, r), r, number);
  }
  // A counted loop's body begins with the counter at hand: the loop's step leaves it
  // there when it goes round, and the test before the first round when it falls through
  // into the body (kKeepA).
  u8* const body = static_cast<u8*>(std::calloc((size_t)count + 1, 1));
  if (!body) return;
  for (int j = 0; j < count; ++j) {
    if (d[j].op != OP_FORLOOP) continue;
    const int b = j + (s32)d[j].k2 / (s32)sizeof(Ins);
    const int top = b - 2, i = d[j].b;
    if (b >= 0 && b < count) body[b] = 1;
    if (top < 0 || b >= count || d[top].op != OP_GT_J || d[top].a != i || target[top + 1] || target[b]) continue;
    const int q = user(b, i);
    if (q >= 0 && chain(d[q], i, true)) {
      d[top].n |= kKeepA;
      passOn(q, i, true);
    }
  }
  // The top of a loop whose every way in is arithmetic moved on to a local r, falling
  // through or followed by the jump back: the loop begins with r at hand (the jumps
  // back keep it, kJumpKeeps). Typically "local j = i - 1 while j >= 1 ... j = j - 1 end".
  for (int q = 2; q < count; ++q) {
    if (!target[q] || body[q] || !MovesSum(d[q - 2].op) || d[q - 2].n || target[q - 1]) continue;
    const s32 r = (s32)d[q - 2].k;  // the local the fall-through moved the result to
    bool ok = true;
    int ways = 0;
    for (int j = 0; j < count && ok; ++j) {
      if (!HoldsJump(d[j].op) || d[j].k != (u32)q) continue;
      ok = d[j].op == VM::JMP && j >= 2 && MovesSum(d[j - 2].op) && d[j - 2].n && (s32)d[j - 2].k == r &&
           !target[j - 1] && !target[j];
      ++ways;
    }
    if (!ok || ways == 0) continue;
    // The first user may stand at the top itself, a jump target.
    int q2 = q;
    while (q2 < count && (q2 == q || !target[q2]) && LoadsNumber(d[q2].op) && d[q2].a != r) ++q2;
    if (q2 >= count || (q2 != q && target[q2])) continue;
    if (!chain(d[q2], r, true)) continue;
    passOn(q2, r, true);
    for (int j = 0; j < count; ++j)
      if (HoldsJump(d[j].op) && d[j].k == (u32)q) d[j - 2].n |= kJumpKeeps;
  }
  std::free(body);
}

// A LOADNUM fused with the arithmetic after it computes with the constant itself, where
// the constant is one operand of the arithmetic and the other one is not the same
// register: the constant's register is still written, but the arithmetic does not wait
// for it, nor for a dispatch of its own.
void DirectConstants(Ins* d, int count) {
  // Per arithmetic form (plain, operand A at hand, operand B at hand), the constant
  // forms in the order KA, KB, KA_H, KB_H.
  struct Forms {
    u8 loaded;
    u8 plain, a, b;
    u8 direct;  // the first of its four constant forms
  };
  static constexpr Forms kForms[] = {
      {OP_K_ADD, VM::ADD, OP_ADD_A, OP_ADD_B, OP_KA_ADD},
      {OP_K_SUB, VM::SUB, OP_SUB_A, OP_SUB_B, OP_KA_SUB},
      {OP_K_MUL, VM::MUL, OP_MUL_A, OP_MUL_B, OP_KA_MUL},
      {OP_K_DIV, VM::DIV, OP_DIV_A, OP_DIV_B, OP_KA_DIV},
      {OP_K_ADD_MOVE, OP_ADD_MOVE, OP_ADD_MOVE_A, OP_ADD_MOVE_B, OP_KA_ADD_MOVE},
      {OP_K_SUB_MOVE, OP_SUB_MOVE, OP_SUB_MOVE_A, OP_SUB_MOVE_B, OP_KA_SUB_MOVE},
  };
  // A test and jump whose operands both come from the frame and that keeps nothing at
  // hand: the form for its jump's sense; after a LOADNUM of one of its operands, the
  // form that computes with the constant.
  auto plainTest = [](const Ins& x) {
    return (x.op == OP_LT_J || x.op == OP_GT_J) && !(x.n & (kCarryA | kCarryB | kKeepA));
  };
  auto sense = [](const Ins& x) { return (u8)((x.op == OP_GT_J ? 2 : 0) + (x.n & kJumpOnTrue ? 0 : 1)); };
  for (int j = 0; j < count; ++j) {
    Ins& x = d[j];
    if (j + 1 < count) {
      const Ins& next = d[j + 1];
      const bool ka = next.a == x.a, kb = next.b == x.a;
      for (const Forms& f : kForms) {
        if (x.op != f.loaded) continue;
        if (next.op == f.plain && ka != kb) x.op = (u8)(f.direct + (kb ? 1 : 0));
        if (next.op == f.b && ka) x.op = (u8)(f.direct + 2);  // k op (number at hand)
        if (next.op == f.a && kb) x.op = (u8)(f.direct + 3);  // (number at hand) op k
      }
      // The other operand, the number at hand (the constant's own operand never is).
      const u8 carried = next.n & (kCarryA | kCarryB);
      const bool otherAtHand = carried == (ka ? kCarryB : kCarryA);
      if ((x.op == OP_K_LT_J || x.op == OP_K_GT_J) && ka != kb) {
        if (plainTest(next))
          x.op = (u8)((ka ? OP_KA_LT_JT : OP_KB_LT_JT) + sense(next));
        else if ((next.op == OP_LT_J || next.op == OP_GT_J) && otherAtHand && !(next.n & (kKeepA | kJumpOnTrue)))
          x.op = (u8)((ka ? OP_KA_LT_JF_H : OP_KB_LT_JF_H) + (next.op == OP_GT_J ? 1 : 0));
      }
      // Tests without a jump: the form by test (LT, GT, LT_NOT, GT_NOT), then by
      // operands (KA, KB, KA_H, KB_H).
      static constexpr u8 kTests[][3] = {
          {OP_K_LT, VM::LT, OP_KA_LT},
          {OP_K_GT, VM::GT, OP_KA_GT},
          {OP_K_LT_NOT, OP_LT_NOT, OP_KA_LT_NOT},
          {OP_K_GT_NOT, OP_GT_NOT, OP_KA_GT_NOT},
      };
      for (const auto& t : kTests)
        if (x.op == t[0] && next.op == t[1] && ka != kb && (!carried || otherAtHand))
          x.op = (u8)(t[2] + (kb ? 1 : 0) + (carried ? 2 : 0));
    }
    if (plainTest(x)) x.op = (u8)(OP_LT_JT + sense(x));
  }
}

// The most instructions a join covers, and the most texts it joins (its CONCATs and one).
constexpr int kJoinLength = 24;
constexpr int kJoinParts = kJoinLength + 1;

// The constant loads a join runs on its way (see JoinConcats).
inline bool LoadsConstant(u8 op) {
  return op == VM::LOADSTR || op == VM::LOADNUM || op == VM::LOADNIL || op == VM::LOADBOOL || op == VM::LOADUDATA;
}

// A chain of CONCATs, each adding to the string the one before made, as the compiler
// writes a .. b .. c, with the constant loads of its literals among them, runs as one
// instruction that makes only the last string, in one allocation of its length. The
// loads run as they stand, and every text is read where the chain would read it: a
// register the chain's CONCATs have not written. The strings the chain would have made
// on the way are not made: the registers that would have held them keep what they
// held. No jump may land inside the chain.
void JoinConcats(Ins* d, int count, const u8* target) {
  for (int j = 0; j < count; ++j) {
    if (!LoadsConstant(d[j].op) && d[j].op != VM::CONCAT) continue;
    // Registers the chain's CONCATs have written so far: read only as the next CONCAT's
    // operand A.
    s16 made[kJoinLength];
    int nMade = 0, end = j;
    auto madeBefore = [&](s16 r) {
      for (int i = 0; i < nMade; ++i)
        if (made[i] == r) return true;
      return false;
    };
    for (int q = j; q < count && q - j < kJoinLength && (q == j || !target[q]); ++q) {
      const Ins& x = d[q];
      if (LoadsConstant(x.op)) {
        if (madeBefore(x.a)) break;
        continue;
      }
      if (x.op != VM::CONCAT) break;
      // Operand A: the string the CONCAT before made, or for the first a text as B is.
      if (nMade > 0 ? x.a != made[nMade - 1] : madeBefore(x.a)) break;
      if (madeBefore(x.b) || (nMade > 0 && x.b == x.a)) break;
      made[nMade++] = x.c;
      end = q + 1;
    }
    if (nMade < 2) continue;
    if (d[j].op != VM::CONCAT) d[j].b = d[j].op;
    d[j].op = d[j].op == VM::CONCAT ? OP_JOIN : OP_JOIN_LOAD;
    d[j].n = (u8)(end - j);
    j = end - 1;
  }
}

// Two MOVEs, LOADNUMs or LOADNILs in a row, the second no jump's target, run as one
// instruction: a pair reads the second entry's fields and runs the two in order. Made
// last, over what the other fusions left plain, outside joins (whose instruction reads
// the entries inside it).
void PairMoves(Ins* d, int count, const u8* target) {
  static constexpr u8 kPairs[][3] = {
      {VM::MOVE, VM::MOVE, OP_MOVE_MOVE},          {VM::MOVE, VM::LOADNUM, OP_MOVE_LOADNUM},
      {VM::LOADNUM, VM::MOVE, OP_LOADNUM_MOVE},    {VM::LOADNUM, VM::LOADNUM, OP_LOADNUM_LOADNUM},
      {VM::LOADNIL, VM::LOADNIL, OP_LOADNIL_LOADNIL},
  };
  // A MOVE that the instruction before runs itself, going on past it: a pair there would
  // not run; one from the instruction after may.
  auto absorbed = [&](int j) {
    if (d[j].op != VM::MOVE || j == 0) return false;
    const Ins& x = d[j - 1];
    switch (x.op) {
      case VM::GETINDEX:
      case OP_GETINDEX_K:
      case VM::GETFIELD:
        return x.n != 0;
      default:
        if (MovesSum(x.op)) return true;
        break;
    }
    if (j < 3) return false;
    const u8 op = d[j - 3].op;
    return (op == OP_LT_AND_J || op == OP_GT_AND_J || op == OP_LT_OR_J || op == OP_GT_OR_J ||
            op == OP_LT_AND_JF_A || op == OP_GT_AND_JF_A) &&
           (d[j - 3].n & kMoveFollows);
  };
  for (int j = 0; j + 1 < count; ++j) {
    if (d[j].op == OP_JOIN || d[j].op == OP_JOIN_LOAD) {
      j += d[j].n - 1;
      continue;
    }
    if (target[j + 1] || absorbed(j)) continue;
    for (const auto& pair : kPairs) {
      if (d[j].op != pair[0] || d[j + 1].op != pair[1]) continue;
      d[j].op = pair[2];
      ++j;  // the second runs in the pair; it may not start another
      break;
    }
  }
}

// Fuses sequences (the copy's jumps still hold instruction indices).
// The instructions after a GETFIELD that its read from a slot goes on to directly: a
// key (t[o.k]), an operand at hand (o.a * o.b, o.n > 0) or a move of another register.
bool GoesOnFromField(u8 op) {
  switch (op) {
    case VM::GETINDEX:
    case VM::MOVE:
    case OP_ADD_B:
    case OP_SUB_B:
    case OP_MUL_B:
    case OP_DIV_B:
    case OP_KA_LT_H:
    case OP_KB_LT_H:
    case OP_KA_GT_H:
    case OP_KB_GT_H:
      return true;
    default:
      return false;
  }
}

void FuseCode(Ins* d, int count) {
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    const Ins& next = d[j + 1];
    switch (x.op) {
      case VM::LT:
      case VM::GT:
      case VM::EQ:
      case VM::NE:
        if ((next.op == VM::JMPIF || next.op == VM::JMPIFNOT) && next.a == x.c) {
          x.op = x.op == VM::LT ? OP_LT_J : x.op == VM::GT ? OP_GT_J : x.op == VM::EQ ? OP_EQ_J : OP_NE_J;
          x.n = next.op == VM::JMPIF;
          x.k = next.k;
        }
        break;
      case VM::ADD:
      case VM::SUB:
        if (next.op == VM::MOVE && next.a == x.c) {
          x.op = x.op == VM::ADD ? OP_ADD_MOVE : OP_SUB_MOVE;
          x.k = (u32)(s32)next.b;
          x.n = j + 2 < count && d[j + 2].op == VM::JMP;  // a loop's last statement
        }
        break;
      case VM::GETFIELD:
        // The field read into a temporary and moved on to a local: n is the local + 1.
        if (next.op == VM::MOVE && next.a == x.b && next.b >= 0 && next.b < 255) x.n = (u8)(next.b + 1);
        // A method read and called (t:m(...)).
        if (next.op == VM::CALL && next.a == x.b) x.op = OP_GETFIELD_CALL;
        break;
      case VM::GETGLOBAL:
        if (next.op == VM::CALL && next.a == x.a) x.op = OP_GETGLOBAL_CALL;
        break;
      case VM::GETINDEX:
        // Likewise: n is 1 and k the local.
        if (next.op == VM::MOVE && next.a == x.c) {
          x.n = 1;
          x.k = (u32)(s32)next.b;
        }
        break;
      case VM::NOT:
      case VM::AND:
      case VM::OR: {
        // The register the result lands in: NOT's is field H (b here), the others' C.
        const s16 out = x.op == VM::NOT ? x.b : x.c;
        if ((next.op == VM::JMPIF || next.op == VM::JMPIFNOT) && next.a == out) {
          x.op = x.op == VM::NOT ? OP_NOT_J : x.op == VM::AND ? OP_AND_J : OP_OR_J;
          x.n = next.op == VM::JMPIF;
          x.k = next.k;
        }
        break;
      }
      default:
        break;
    }
    if ((x.op == VM::LT || x.op == VM::GT) && next.op == VM::NOT && next.a == x.c) {
      const bool lt = x.op == VM::LT;
      x.k2 = (u32)(s32)next.b;
      const Ins* after = j + 2 < count ? &d[j + 2] : nullptr;
      if (after && (after->op == VM::JMPIF || after->op == VM::JMPIFNOT) && after->a == next.b) {
        x.op = lt ? OP_LT_NOT_J : OP_GT_NOT_J;
        x.n = after->op == VM::JMPIF;
        x.k = after->k;
      } else {
        x.op = lt ? OP_LT_NOT : OP_GT_NOT;
      }
    }
  }
  // A comparison whose result is an operand of the AND or OR and jump after it.
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    const Ins& next = d[j + 1];
    if ((x.op != VM::LT && x.op != VM::GT) || (next.op != OP_AND_J && next.op != OP_OR_J)) continue;
    if (next.a != x.c && next.b != x.c) continue;
    const bool lt = x.op == VM::LT;
    const bool both = next.op == OP_AND_J;
    x.op = lt ? (both ? OP_LT_AND_J : OP_LT_OR_J) : (both ? OP_GT_AND_J : OP_GT_OR_J);
    x.k2 = (u32)(s32)(next.a == x.c ? next.b : next.a);
  }
  ReuseIndexReads(d, count);
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    if (x.op != VM::LOADNUM || FuseForLoop(d, count, j)) continue;
    // The instruction after the LOADNUM, and the form of the pair.
    static constexpr u8 kLoadThen[][2] = {
        {VM::ADD, OP_K_ADD},          {VM::SUB, OP_K_SUB},          {OP_ADD_MOVE, OP_K_ADD_MOVE},
        {OP_SUB_MOVE, OP_K_SUB_MOVE}, {VM::MUL, OP_K_MUL},          {VM::DIV, OP_K_DIV},
        {OP_LT_NOT, OP_K_LT_NOT},     {OP_GT_NOT, OP_K_GT_NOT},     {OP_LT_NOT_J, OP_K_LT_NOT_J},
        {OP_GT_NOT_J, OP_K_GT_NOT_J}, {OP_LT_J, OP_K_LT_J},         {OP_GT_J, OP_K_GT_J},
        {VM::LT, OP_K_LT},            {VM::GT, OP_K_GT},
    };
    for (const auto& pair : kLoadThen)
      if (d[j + 1].op == pair[0]) x.op = pair[1];
  }
  if (u8* const target = static_cast<u8*>(std::calloc((size_t)count + 1, 1))) {
    for (int j = 0; j < count; ++j)
      if (HoldsJump(d[j].op) && d[j].k <= (u32)count) target[d[j].k] = 1;
    // A comparison with AND or OR and the jump that falls through onto a MOVE runs it
    // (while j >= 1 and t[j] > v do t[j + 1] = t[j], whose second t[j] is a MOVE).
    for (int j = 0; j + 3 < count; ++j) {
      const u8 op = d[j].op;
      if ((op == OP_LT_AND_J || op == OP_GT_AND_J || op == OP_LT_OR_J || op == OP_GT_OR_J) && d[j + 3].op == VM::MOVE)
        d[j].n |= kMoveFollows;
    }
    ChainArithmetic(d, count, target);
    JoinConcats(d, count, target);
    std::free(target);
  }
  DirectConstants(d, count);
  // Compound tests in the form for the usual shape.
  for (int j = 0; j + 1 < count; ++j) {
    Ins& x = d[j];
    if ((x.op == OP_LT_AND_J || x.op == OP_GT_AND_J) && (x.n & (kCarryA | kCarryB | kKeepA)) == kCarryA &&
        (x.n & kMoveFollows) && d[j + 1].op == OP_AND_J && d[j + 1].n == 0)
      x.op = x.op == OP_LT_AND_J ? OP_LT_AND_JF_A : OP_GT_AND_JF_A;
  }
  if (u8* const target = static_cast<u8*>(std::calloc((size_t)count + 1, 1))) {
    for (int j = 0; j < count; ++j)
      if (HoldsJump(d[j].op) && d[j].k <= (u32)count) target[d[j].k] = 1;
    PairMoves(d, count, target);
    std::free(target);
  }
  for (int j = 0; j + 1 < count; ++j)
    if (d[j].op == VM::GETFIELD && d[j].n == 0 && GoesOnFromField(d[j + 1].op)) d[j].op = OP_GETFIELD_GO;
}

// The decoded copy of a function's code, after what calls of it need to know.
struct Decoded {
  // The frame bases a call may give the function: its registers stay inside the stack.
  s32 minBase;
  s32 maxBase;
  s32 count;    // instructions of the copy
  s32 regHigh;  // the end of the registers the code touches (see VM::Function)
  Ins* Code() { return reinterpret_cast<Ins*>(this + 1); }
  // Per instruction of the copy, the source line of its statement (-1: unknown), for
  // error reports.
  s32* Lines() { return reinterpret_cast<s32*>(Code() + count); }
};
static_assert(sizeof(Decoded) % alignof(Ins) == 0);

// The decoded code of each script function object that passed the check, by object
// index; null for every other object.
Decoded* gDecoded[VM::kNumObjects];

// The decoded copy of checked code, or null when memory runs out.
Decoded* DecodeCode(const VM::Function* f) {
  const u32* code = f->code;
  const int words = f->words;
  int m = 0;
  for (int pc = 0; pc < words; ++m) {
    CodeCheck unused;
    pc += InstructionLength(code, words, pc, unused);
  }
  const size_t nodes = (size_t)m + 1;
  // Per word: its node. Per node: its word, its index in the copy, its line; the flags;
  // the line analysis' lists.
  int* nodeOf = static_cast<int*>(std::malloc(((size_t)words + 1 + nodes * 7 + 1) * sizeof(int) + nodes));
  if (!nodeOf) return nullptr;
  int* pcOf = nodeOf + words + 1;
  int* index = pcOf + nodes;
  s32* lines = index + nodes;
  int* scratch = lines + nodes;  // 4 * nodes + 1
  u8* flags = reinterpret_cast<u8*>(scratch + 4 * nodes + 1);
  for (int pc = 0; pc <= words; ++pc) nodeOf[pc] = -1;
  for (int i = 0, pc = 0; i < m; ++i) {
    pcOf[i] = pc;
    nodeOf[pc] = i;
    CodeCheck unused;
    pc += InstructionLength(code, words, pc, unused);
  }
  pcOf[m] = words;
  nodeOf[words] = m;
  std::memset(flags, 0, nodes);
  for (int i = 0; i < m; ++i) {
    const s32 t = JumpTarget(Fetch(code, pcOf[i]));
    if (t >= 0) flags[nodeOf[t]] |= kTarget;
  }
  MarkLines(code, m, pcOf, nodeOf, flags, lines, scratch);

  int count = 0;
  for (int i = 0; i < m; ++i) {
    const u32 op = VM::WordOp(Fetch(code, pcOf[i]));
    if ((op != VM::NOP && op < VM::NUM_OPCODES && op != VM::LINE) || (op == VM::LINE && (flags[i] & kLiveOut))) {
      flags[i] |= kKeep;
      index[i] = count++;
    }
  }
  index[m] = count++;  // the closing RETURN
  for (int i = m - 1; i >= 0; --i)
    if (!(flags[i] & kKeep)) index[i] = index[i + 1];

  Decoded* decoded =
      static_cast<Decoded*>(std::malloc(sizeof(Decoded) + (size_t)count * sizeof(Ins) + (size_t)count * sizeof(s32)));
  if (!decoded) {
    std::free(nodeOf);
    return nullptr;
  }
  decoded->count = count;
  decoded->regHigh = f->regHigh;
  Ins* const d = decoded->Code();
  s32* const lineOf = decoded->Lines();
  for (int j = 0; j < count; ++j) lineOf[j] = -1;
  // Statements follow each other in the code, each after its LINE: an instruction's line
  // is that of the last LINE before it.
  s32 sourceLine = -1;
  for (int i = 0; i < m; ++i) {
    const u32 w0 = Fetch(code, pcOf[i]);
    if (VM::WordOp(w0) == VM::LINE) sourceLine = VM::WordX(w0);
    if (!(flags[i] & kKeep)) continue;
    lineOf[index[i]] = sourceLine;
    const int pc = pcOf[i];
    const u32 w = Fetch(code, pc);
    Ins& x = d[index[i]];
    x = Ins{nullptr, (u8)VM::WordOp(w), 0, 0, 0, 0, 0, 0};
    switch (x.op) {
      case VM::LOADNIL:
      case VM::NEWTABLE:
      case VM::RETVAL:
        x.a = Reg16(VM::WordX(w));
        break;
      case VM::LOADNUM:
      case VM::LOADUDATA:
      case VM::GETGLOBAL:
      case VM::SETGLOBAL:
        x.a = Reg16(VM::WordX(w));
        x.k = Fetch(code, pc + 1);
        break;
      case VM::LOADSTR:
        x.a = Reg16(VM::WordX(w));
        x.k = (u32)pc + 1;  // the text, inside the function's code
        x.k2 = kNoCache;    // the string made last
        break;
      case VM::LOADBOOL:
        x.a = (s16)VM::WordA(w);
        x.k = (u32)VM::WordH(w);
        break;
      case VM::GETFIELD:
      case VM::SETFIELD:
        x.k = Fetch(code, pc + 1);
        x.k2 = kNoCache;
        x.c = (s16)((x.k * 0x9E3779B9u) >> 26);  // the shift of the key's bit (see KeyBit)
        [[fallthrough]];
      case VM::MOVE:
      case VM::NOT:
      case VM::FORNEXT:
        x.a = (s16)VM::WordA(w);
        x.b = (s16)VM::WordH(w);
        break;
      case VM::COPYGLOBAL:
        x.k = Fetch(code, pc + 1);
        x.k2 = Fetch(code, pc + 2);
        break;
      case VM::JMP:
        x.k = (u32)index[nodeOf[VM::WordX(w)]];
        break;
      case VM::JMPIF:
      case VM::JMPIFNOT:
        x.a = (s16)VM::WordA(w);
        x.k = (u32)index[nodeOf[VM::WordH(w)]];
        break;
      case VM::CALL:
        x.a = (s16)VM::WordA(w);
        x.b = (s16)VM::WordB(w);
        x.n = (u8)VM::WordCUnsigned(w);
        x.k = Fetch(code, pc + 1);
        if (flags[i] & kLineKnown) {
          x.c = 1;
          x.k2 = (u32)lines[i];
        }
        break;
      case VM::LINE:
        x.k = (u32)VM::WordX(w);
        break;
      case VM::RETURN:
        break;
      default:  // the three-register instructions
        x.a = (s16)VM::WordA(w);
        x.b = (s16)VM::WordB(w);
        x.c = (s16)VM::WordC(w);
        break;
    }
  }
  d[count - 1] = Ins{nullptr, (u8)VM::RETURN, 0, 0, 0, 0, 0, 0};
  std::free(nodeOf);
  if (gFast) FuseCode(d, count);
  for (int j = 0; j < count; ++j)
    if (HoldsJump(d[j].op)) d[j].k = Distance((u32)j, d[j].k);
  for (int j = 0; j < count; ++j) d[j].handler = gHandlers[d[j].op];
  decoded->minBase = -f->regLow;
  decoded->maxBase = VM::kStackSize - f->regHigh;
  return decoded;
}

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
  return tb->parent == VM::kNoParent || !(VM::maTables[tb->parent].keyBits & bit);
}

// kPlaceSlot: the table's own field in slot `place`, which its parent does not hide.
// (Unused slots hold kNoKey, which no instruction with this form looks for.)
inline VM::VarType* SlotField(u64 t, const Ins* ip) {
  const u64 i = TableIndexOf(t);
  if (i >= (u64)VM::kNumObjects) return nullptr;
  // The table's block, then its slot, from one address.
  char* const tb = reinterpret_cast<char*>(VM::maTables) + i * sizeof(VM::TableBlock);
  const u32 s = ip->k2;
  static_assert(sizeof(VM::TableBlock) == 128);
  if (*reinterpret_cast<const u32*>(tb + offsetof(VM::TableBlock, keys) + s * 4) != ip->k ||
      !ParentLacks(reinterpret_cast<VM::TableBlock*>(tb), 1ull << ip->c))
    return nullptr;
  return reinterpret_cast<VM::VarType*>(tb + offsetof(VM::TableBlock, values) + s * 8);
}

// kPlaceSlots: an own field of a table that holds its fields itself, in whichever slot,
// or nil when it has no such field and no parent that might; for instructions that meet
// tables of more than one layout.
inline const VM::VarType* SlotsField(u64 t, const Ins* ip) {
  VM::TableBlock* tb = TableBlockOf(t);
  if (!tb || tb->mode != VM::kSlots || !ParentLacks(tb, 1ull << ip->c)) return nullptr;
  const u32 found = SlotsHolding(tb, ip->k);
  return found ? &tb->values[__builtin_ctz(found)] : &kNilValue;
}

// kPlaceParentSlot: slot `place & 0xFFFF` of the parent `place >> 16`.
inline VM::VarType* ParentSlotField(u64 t, const Ins* ip) {
  const VM::TableBlock* tb = TableBlockOf(t);
  if (!tb || tb->parent != ip->k2 >> 16) return nullptr;
  VM::TableBlock* pb = &VM::maTables[tb->parent];
  const u32 s = ip->k2 & 0xFFFF;
  return pb->keys[s] == ip->k ? &pb->values[s] : nullptr;
}

// kPlaceParentEntry: the entry `place & 0xFFFF` of the parent `place >> 16`.
inline VM::VarType* ParentEntryField(u64 t, const Ins* ip) {
  const VM::TableBlock* tb = TableBlockOf(t);
  if (!tb || tb->parent != ip->k2 >> 16) return nullptr;
  VM::TableEntry* e = Entry(ip->k2 & 0xFFFF);
  return e->table == tb->parent && e->key == ip->k ? &e->value : nullptr;
}

// kPlaceEntry: the entry `place & 0xFFFF` of the table `place >> 16`, which has no parent.
inline VM::VarType* EntryField(u64 t, const Ins* ip) {
  const u32 table = ip->k2 >> 16;
  if (TableIndexOf(t) != table || VM::maTables[table].parent != VM::kNoParent) return nullptr;
  VM::TableEntry* e = Entry(ip->k2 & 0xFFFF);
  return e->table == table && e->key == ip->k ? &e->value : nullptr;
}

// kPlaceAppend (SETFIELD): the table holds `place` fields in its slots, none of them the
// key, nor does its parent hold it, and there is room for a field more.
inline VM::TableBlock* AppendField(u64 t, const Ins* ip) {
  VM::TableBlock* tb = TableBlockOf(t);
  const u64 bit = 1ull << ip->c;
  if (!tb || tb->mode != VM::kSlots || tb->slots != ip->k2 || (tb->keyBits & bit) || !ParentLacks(tb, bit) ||
      !FieldRoom())
    return nullptr;
  return tb;
}

// Sets a field instruction's form from where it found its field (see FindField). A
// GETFIELD that looked in one slot and missed looks in every slot from then on. The key
// kNoKey, which unused slots hold, is looked up the general way.
inline void ChooseForm(Ins* ip, u32 place, const void* const* forms) {
  if (!gFast) return;
  u32 kind = place >> 28;
  if (ip->k == VM::kNoKey && (kind == kPlaceSlot || kind == kPlaceParentSlot)) kind = kPlaceNone;
  if (kind == kPlaceSlot && ip->handler == forms[kPlaceSlot] && forms[kPlaceSlots] != forms[kPlaceNone])
    kind = kPlaceSlots;
  ip->handler = forms[kind];
  ip->k2 = place & 0x0FFFFFFF;
}

// The array of a table value read whole (see WholeValue): that of a table without parent
// (capacity 0 when it has none), or null for other values.
inline const ArrayView* ArrayOf(u64 t) {
  const u64 i = TableIndexOf(t);
  return i < (u64)VM::kNumObjects ? &gArrays[i] : nullptr;
}

// Value forms of the lookups, for values read whole from the frame (see WholeValue).
inline u32 KeyOf(VM::VarType v) { return KeyOf(&v); }
inline u32 EqualValues(VM::VarType a, VM::VarType b) { return EqualValues(&a, &b); }
inline u32 NotEqual(VM::VarType a, VM::VarType b) { return NotEqual(&a, &b); }
inline VM::VMObject* TableOf(VM::VarType v) { return VM::GetTable(&v); }
inline VM::VMObject* ObjectOf(VM::VarType v) { return VM::GetObject(&v); }

struct FlushContext {
  u32 script;
  int functionsOnly;
};

struct VarCallContext {
  VM::VarCallback callback;
  void* userdata;
};

}  // namespace

// ---- Errors --------------------------------------------------------------------------

namespace {

// Where the running code stands, for an error report: the script and function of the
// innermost script call and its line when known, and the native it called, if any.
void ErrorPlace(char* out, size_t size) {
  out[0] = 0;
  if (VM::mvCallStackPos < 0) return;
  const VM::VMObject* native = nullptr;
  for (int i = VM::mvCallStackPos; i >= 0; --i) {
    const VM::CallFrame& frame = VM::maCallStack[i];
    const VM::VMObject* fn = frame.function;
    if (!fn || fn->kind != VM::KIND_FUNCTION || !fn->func) continue;
    if (fn->func->native) {
      if (!native) native = fn;
      continue;
    }
    s32 line = frame.line;
    if (i == VM::mvCallStackPos && gFaultIp) {
      Decoded* d = gDecoded[fn->index];
      const Ins* ip = static_cast<const Ins*>(gFaultIp);
      if (d && ip >= d->Code() && ip < d->Code() + d->count) line = d->Lines()[ip - d->Code()];
    }
    int n =
        std::snprintf(out, size, " (script '%s', function '%s'", NameText(fn->func->script), NameText(fn->func->name));
    if (n > 0 && (size_t)n < size && line >= 0) n += std::snprintf(out + n, size - (size_t)n, ", line %d", (int)line);
    if (n > 0 && (size_t)n < size && native)
      n += std::snprintf(out + n, size - (size_t)n, ", calling '%s'", NameText(native->func->name));
    if (n > 0 && (size_t)n < size) std::snprintf(out + n, size - (size_t)n, ")");
    return;
  }
  if (native) std::snprintf(out, size, " (native '%s')", NameText(native->func->name));
}

}  // namespace

namespace {

// A script that fails every frame would fill the console with one line: each failing place
// (the line's text) has its line printed once, then is counted, and its count is printed at
// most once a second while the repeats go on. The places are held in a table of fixed size: a
// place that has not failed for a second gives its room to a new one (its count printed
// first). While every room holds a place that failed within the last second, the lines of
// further places are counted together, one of them printed with that count at most once a
// second. So the console gets at most a line per place and a line per place and second,
// whatever the number of places.
struct RepeatedLine {
  char text[VM::kErrorBufferSize + 256];
  OSTime lastPrinted;
  OSTime lastSeen;
  u32 hash;  // of the text; the room is free while its text is empty
  u32 unprinted;
};
constexpr int kRepeatedLines = 128;
RepeatedLine gRepeated[kRepeatedLines];
// Lines of the places that found no room: how many went unprinted, and when one last was.
u32 gOverflowUnprinted = 0;
OSTime gOverflowPrinted = 0;
bool gOverflowEver = false;

u32 LineHash(const char* line) {
  u32 h = 2166136261u;
  for (const unsigned char* p = (const unsigned char*)line; *p; ++p) h = (h ^ *p) * 16777619u;
  return h;
}

void PrintCount(const RepeatedLine& r) {
  if (r.text[0] && r.unprinted) OSReport("%s ... repeated %u times\n", r.text, r.unprinted);
}

void PrintErrorLine(const char* line) {
  const OSTime now = OSGetTime();
  const u32 hash = LineHash(line);
  RepeatedLine* room = nullptr;  // a free room, else the one whose place failed longest ago
  for (RepeatedLine& r : gRepeated) {
    if (!r.text[0]) {
      if (!room || room->text[0]) room = &r;
      continue;
    }
    if (r.hash == hash && std::strcmp(r.text, line) == 0) {
      r.lastSeen = now;
      ++r.unprinted;
      if (now - r.lastPrinted >= (OSTime)OS_TIMER_CLOCK) {
        PrintCount(r);
        r.unprinted = 0;
        r.lastPrinted = now;
      }
      return;
    }
    if (!room || (room->text[0] && r.lastSeen < room->lastSeen)) room = &r;
  }
  if (room->text[0] && now - room->lastSeen < (OSTime)OS_TIMER_CLOCK) {
    // Every room is in use by a place still failing.
    if (gOverflowEver && now - gOverflowPrinted < (OSTime)OS_TIMER_CLOCK) {
      ++gOverflowUnprinted;
      return;
    }
    if (gOverflowUnprinted)
      OSReport("%s (and %u more lines from places not followed)\n", line, gOverflowUnprinted);
    else
      OSReport("%s\n", line);
    gOverflowUnprinted = 0;
    gOverflowPrinted = now;
    gOverflowEver = true;
    return;
  }
  PrintCount(*room);
  std::snprintf(room->text, sizeof room->text, "%s", line);
  room->hash = hash;
  room->lastPrinted = room->lastSeen = now;
  room->unprinted = 0;
  OSReport("%s\n", line);
}

}  // namespace

void VM::Error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(macErrorBuffer, sizeof macErrorBuffer, format, ap);
  va_end(ap);
  // The message keeps its own text; the console line adds where the code stood.
  char place[256];
  ErrorPlace(place, sizeof place);
  size_t n = std::strlen(macErrorBuffer);
  const bool newline = n > 0 && macErrorBuffer[n - 1] == '\n';
  if (newline) --n;
  char line[kErrorBufferSize + 256];
  std::snprintf(line, sizeof line, "%.*s%s", (int)n, macErrorBuffer, place);
  PrintErrorLine(line);
}

void VM::ForgetRepeatedErrors() {
  for (const RepeatedLine& r : gRepeated) PrintCount(r);
  if (gOverflowUnprinted) OSReport("... and %u more error lines from places not followed\n", gOverflowUnprinted);
  std::memset(gRepeated, 0, sizeof gRepeated);
  gOverflowUnprinted = 0;
  gOverflowPrinted = 0;
  gOverflowEver = false;
}

void VM::NoteName(u32 crc, const char* text) {
  if (!text || !*text) return;
  for (u32 i = (crc * 0x9E3779B9u) >> 22, n = 0; n < kNameSlots; i = (i + 1) & (kNameSlots - 1), ++n) {
    NameSlot& slot = gNames[i];
    if (slot.text[0] && slot.crc != crc) continue;
    slot.crc = crc;
    std::snprintf(slot.text, sizeof slot.text, "%s", text);
    return;
  }
}

// ---- Life ----------------------------------------------------------------------------

void VM::Create() {
  if (mpHeap) Destroy();
  ForgetRepeatedErrors();
  mpHeap = Heap_NewInMem2(HeapSize_Get(kHeapName), kHeapName, 3);
  if (!mpHeap) OSPanic(__FILE__, __LINE__, "VM::Create: no memory for the script heap\n");
  for (int i = 0; i < kNumObjects; ++i) {
    VMObject& o = maObjects[i];
    o.kind = KIND_FREE;
    o.locks = 0;
    o.tempIndex = -1;
    o.index = (u16)i;
    o.parent = nullptr;
    o.data = nullptr;
    mavFreeObjects[i] = (u16)i;
  }
  mnFreeObjects = kNumObjects;
  mnTempObjects = 0;
  {
    HeapScope scope(mpHeap);
    mpVars = HashTab_New(kGlobalBuckets);
    // Blocks of a power of two bytes are told apart by a shift.
    static_assert(sizeof(TableChains) <= 128);
    mpTablePool = new (std::nothrow) MemPool(kNumTables, 128);
    mpTableEntryPool = new (std::nothrow) MemPool(kNumTableEntries, (int)sizeof(TableEntry));
  }
  if (!mpVars || !mpTablePool || !mpTablePool->Blocks() || !mpTableEntryPool || !mpTableEntryPool->Blocks())
    OSPanic(__FILE__, __LINE__, "VM::Create: the script heap is too small for the pools\n");
  gEntryBase = mpTableEntryPool->Blocks();
  for (TableBlock& tb : maTables) {
    tb.mode = kNoTable;
    tb.slots = 0;
    tb.count = 0;
    tb.keyBits = 0;
    ClearSlots(&tb);
    tb.parent = kNoParent;
    tb.chains = nullptr;
  }
  gHeldFields = 0;
  for (u64& s : gIndex) s = kIndexEmpty;
  for (ArrayView& a : gArrays) a = {nullptr, 0};
  for (VarCacheLine& l : gVarCache) l = {0, nullptr};
  std::memset(maFullStack, 0, sizeof maFullStack);
  mvBase = 0;
  mpStack = maFullStack;
  mvCallStackPos = -1;
  mnSafeStackIndex = 0;
  ++mnGeneration;
  if (!gHandlers) Execute(nullptr, -1);
}

void VM::Destroy() {
  if (!mpHeap) return;
  ForgetRepeatedErrors();
  for (VMObject& o : maObjects) {
    std::free(gDecoded[o.index]);
    gDecoded[o.index] = nullptr;
    if (o.kind == KIND_STRING) {
      Heap_Free(o.text);
    } else if (o.kind == KIND_FUNCTION && o.func) {
      Heap_Free(o.func->code);
      Heap_Free(o.func);
    }
    o.kind = KIND_FREE;
    o.locks = 0;
    o.tempIndex = -1;
    o.parent = nullptr;
    o.data = nullptr;
  }
  mnFreeObjects = 0;
  mnTempObjects = 0;
  HashTab_Call(
      mpVars, [](HashTab*, u32, void* value, void*) { Heap_Free(value); }, nullptr);
  HashTab_Delete(mpVars);
  mpVars = nullptr;
  for (VarCacheLine& l : gVarCache) l = {0, nullptr};
  for (ArrayView& a : gArrays) a = {nullptr, 0};
  delete mpTableEntryPool;
  delete mpTablePool;
  mpTableEntryPool = nullptr;
  mpTablePool = nullptr;
  gEntryBase = nullptr;
  Heap_Delete(mpHeap);
  mpHeap = nullptr;
  mvBase = 0;
  mpStack = maFullStack;
  mvCallStackPos = -1;
  mnSafeStackIndex = 0;
}

// ---- Objects ---------------------------------------------------------------------------

// The machine's own holds: like a lock, but dropping the last one makes the object a
// temporary again instead of deleting it, since a register may still name it.
inline void VM::Hold(VMObject* o) {
  if (o->locks == 0) {
    LockObject(o);
    return;
  }
  if (o->locks < kMaxLocks) ++o->locks;
}

inline void VM::Release(VMObject* o) {
  if (o->kind == KIND_FREE || o->locks <= 0 || o->locks == kMaxLocks) return;
  if (--o->locks == 0) {
    o->tempIndex = (s16)mnTempObjects;
    mavTempObjects[mnTempObjects++] = o->index;
    ++gListed;
  }
}

// Takes a temporary out of the list; the last one moves into its place.
inline void VM::Unlist(VMObject* o) {
  const u16 last = mavTempObjects[--mnTempObjects];
  mavTempObjects[o->tempIndex] = last;
  maObjects[last].tempIndex = o->tempIndex;
  o->tempIndex = -1;
}

VM::VMObject* VM::NewObject() {
  // While calls run, a full pool is collected before giving up (see CollectGarbage).
  if (mnFreeObjects <= 0 && mvCallStackPos >= 0) CollectGarbage();
  if (mnFreeObjects <= 0) {
    Error("VM::NewObject - Error, all %d script objects are in use", kNumObjects);
    return nullptr;
  }
  const u16 i = mavFreeObjects[--mnFreeObjects];
  VMObject* o = &maObjects[i];
  o->kind = KIND_STRING;
  o->hashed = 0;
  o->measured = 0;
  o->born = gBirths++;
  o->locks = 0;
  o->tempIndex = (s16)mnTempObjects;
  o->parent = nullptr;
  o->data = nullptr;
  mavTempObjects[mnTempObjects++] = i;
  ++gListed;
  return o;
}

VM::VMObject* VM::NewString(int size) {
  if (size < 1) size = 1;
  char* text = static_cast<char*>(Heap_Alloc(mpHeap, (u32)size));
  if (!text) {
    Error("VM::NewString - Error, no memory for a text of %d bytes", size);
    return nullptr;
  }
  VMObject* o = NewObject();
  if (!o) {
    Heap_Free(text);
    return nullptr;
  }
  o->kind = KIND_STRING;
  o->text = text;
  return o;
}

VM::VMObject* VM::NewString(const char* text) {
  if (!text) text = "";
  const size_t n = std::strlen(text);
  VMObject* o = NewString((int)n + 1);
  if (!o) return nullptr;
  std::memcpy(o->text, text, n + 1);
  o->length = (u32)n;
  o->measured = 1;
  return o;
}

VM::VMObject* VM::NewTable(VMObject* parent) {
  if (parent && parent->kind != KIND_TABLE) {
    Error("VM::NewTable - Error, a parent of type '%s' is not a table", parent->kind == KIND_FREE ? "free" : "object");
    parent = nullptr;
  }
  TableChains* chains = static_cast<TableChains*>(mpTablePool->AllocDataPage());
  if (!chains && mvCallStackPos >= 0) {
    CollectGarbage();
    chains = static_cast<TableChains*>(mpTablePool->AllocDataPage());
  }
  if (!chains) {
    Error("VM::NewTable - Error, all %d tables are in use", kNumTables);
    return nullptr;
  }
  VMObject* o = NewObject();
  if (!o) {
    mpTablePool->DeletePage(chains);
    return nullptr;
  }
  TableBlock* tb = &maTables[o->index];
  tb->keyBits = 0;
  tb->chains = chains;
  tb->count = 0;
  tb->slots = 0;
  ClearSlots(tb);
  tb->parent = parent ? parent->index : kNoParent;
  chains->owner = 0;
  // Without the shortcuts, fields are entries from the start, all in the shared index.
  tb->mode = gFast ? kSlots : kEntries;
  InitChains(chains, !gFast);
  o->kind = KIND_TABLE;
  o->table = tb;
  if (parent) {
    Hold(parent);
    o->parent = parent;
  }
  return o;
}

VM::VMObject* VM::NewIterator() {
  VMObject* o = NewObject();
  if (!o) return nullptr;
  o->kind = KIND_ITERATOR;
  o->iter.entry = kNoEntry;
  o->iter.nextBucket = 0;
  return o;
}

VM::VMObject* VM::NewFunction(u32 name, int params, const int* code, int words, int script) {
  if (words < 0 || (words > 0 && !code)) {
    Error("VM::NewFunction - Error, function '%s' has no code", NameText(name));
    words = 0;
  }
  Function* f = static_cast<Function*>(Heap_Alloc(mpHeap, sizeof(Function)));
  u32* copy = static_cast<u32*>(Heap_Alloc(mpHeap, ((u32)words + 1) * 4));
  VMObject* o = f && copy ? NewObject() : nullptr;
  if (!o) {
    if (!f || !copy) Error("VM::NewFunction - Error, no memory for function '%s'", NameText(name));
    Heap_Free(copy);
    Heap_Free(f);
    return nullptr;
  }
  if (words > 0) std::memcpy(copy, code, (size_t)words * 4);
  copy[words] = __builtin_bswap32((u32)RETURN);
  f->name = name;
  f->params = params;
  f->words = words;
  f->code = copy;
  f->native = nullptr;
  f->userdata = nullptr;
  f->script = (u32)script;
  const int bad = CheckCode(f);
  f->valid = bad < 0;
  o->kind = KIND_FUNCTION;
  o->func = f;
  if (bad >= 0) {
    Error("VM::NewFunction - Error, function '%s' has invalid code at word %d", NameText(name), bad);
  } else if (!(gDecoded[o->index] = DecodeCode(f))) {
    Error("VM::NewFunction - Error, no memory for function '%s'", NameText(name));
    DeleteObject(o);
    return nullptr;
  }
  return o;
}

VM::VMObject* VM::NewFunction(u32 name, int nargs, Native native, void* userdata) {
  Function* f = static_cast<Function*>(Heap_Alloc(mpHeap, sizeof(Function)));
  VMObject* o = f ? NewObject() : nullptr;
  if (!o) {
    if (!f) Error("VM::NewFunction - Error, no memory for function '%s'", NameText(name));
    Heap_Free(f);
    return nullptr;
  }
  f->name = name;
  f->params = nargs;
  f->words = 0;
  f->code = nullptr;
  f->native = native;
  f->userdata = userdata;
  f->script = 0;
  f->regLow = 0;
  f->regHigh = 1;
  f->valid = 1;
  o->kind = KIND_FUNCTION;
  o->func = f;
  return o;
}

void VM::LockObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->locks == 0 && o->tempIndex >= 0) Unlist(o);
  if (o->locks < kMaxLocks) ++o->locks;
}

void VM::UnlockObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->locks <= 0) {
    Error("VM::UnlockObject - Error, object %d holds no lock", ObjectIndex(o));
    return;
  }
  if (o->locks == kMaxLocks) return;
  if (--o->locks > 0) return;
  if (mvCallStackPos >= 0 && (gCollectLive ? gCollectLive[o->index] : InLiveRegisters(o->index))) {
    o->tempIndex = (s16)mnTempObjects;
    mavTempObjects[mnTempObjects++] = o->index;
    ++gListed;
    return;
  }
  FreeObject(o);
}

void VM::DeleteObject(VMObject* o) {
  if (!o || o->kind == KIND_FREE) return;
  if (o->locks > 0) {
    Error("VM::DeleteObject - Error, object %d is still locked %d times", ObjectIndex(o), o->locks);
    return;
  }
  if (o->tempIndex >= 0) Unlist(o);
  FreeObject(o);
}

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

// Releases what the object owns and puts it on the free stack. The object is neither
// locked nor (any longer) a listed temporary.
void VM::FreeObject(VMObject* o) {
  const u32 self = (u32)ObjectIndex(o);
  VMObject* parent = o->parent;
  switch (o->kind) {
    case KIND_STRING:
      Heap_Free(o->text);
      break;
    case KIND_TABLE:
      FreeTable(o);
      break;
    case KIND_FUNCTION:
      std::free(gDecoded[self]);
      gDecoded[self] = nullptr;
      if (o->func) {
        Heap_Free(o->func->code);
        Heap_Free(o->func);
      }
      break;
    default:  // constant strings and iterators own nothing
      break;
  }
  o->kind = KIND_FREE;
  o->locks = 0;
  o->tempIndex = -1;
  o->parent = nullptr;
  o->data = nullptr;
  mavFreeObjects[mnFreeObjects++] = (u16)self;
  if (parent) Release(parent);
}

void VM::CollectGarbage() {
  // While calls run, the temporaries their registers name stay (listed again from the
  // front of the list), and so does whatever engine code may hold (see gBirths).
  static bool live[kNumObjects];
  const int top = LiveTop();
  const bool running = mvCallStackPos >= 0;
  u32 outer = 0, native = 0;
  bool inNative = false;
  if (running) {
    std::memset(live, 0, sizeof live);
    for (int i = 0; i < top; ++i) {
      const VarType& v = maFullStack[i];
      if (NamesObject(v.type) && v.payload < (u32)kNumObjects) live[v.payload] = true;
    }
    outer = maCallStack[0].birth;
    for (int i = 0; i <= mvCallStackPos && !inNative; ++i) {
      const VMObject* fn = maCallStack[i].function;
      if (fn && fn->kind == KIND_FUNCTION && fn->func->native) {
        inNative = true;
        native = maCallStack[i].birth;
      }
    }
  }
  // Deleting a temporary may turn further objects into temporaries (a constant
  // string's function, a table's parent); they go in the same pass. Objects whose last
  // lock goes on the way stay when the registers name them, as told by live.
  if (running) gCollectLive = live;
  int kept = 0;
  for (int i = 0; i < mnTempObjects; ++i) {
    const u16 index = mavTempObjects[i];
    VMObject* o = &maObjects[index];
    if (o->kind == KIND_FREE || o->tempIndex != i) continue;
    if (running && (live[index] || BornBefore(o->born, outer) || (inNative && !BornBefore(o->born, native)))) {
      o->tempIndex = (s16)kept;
      mavTempObjects[kept++] = index;
      continue;
    }
    o->tempIndex = -1;
    FreeObject(o);
  }
  mnTempObjects = kept;
  gCollectLive = nullptr;
}

VM::VMObject* VM::GetObject(const VarType* v) {
  static constexpr u8 kKindOf[8] = {KIND_FREE,  KIND_FREE,     KIND_FREE, KIND_STRING,
                                    KIND_TABLE, KIND_FUNCTION, KIND_FREE, KIND_ITERATOR};
  if ((u16)v->type >= 8 || v->payload >= (u32)kNumObjects) return nullptr;
  const u8 want = kKindOf[v->type];
  if (want == KIND_FREE) return nullptr;
  VMObject* o = &maObjects[v->payload];
  const u8 k = o->kind;
  if (k == want || (want == KIND_STRING && k == KIND_CONST_STRING)) return o;
  return nullptr;
}

const char* VM::GetString(const VarType* v) {
  if (v->type != TYPE_STRING || v->payload >= (u32)kNumObjects) return nullptr;
  const VMObject* o = &maObjects[v->payload];
  if (o->kind != KIND_STRING && o->kind != KIND_CONST_STRING) return nullptr;
  return o->text ? o->text : "";
}

VM::VMObject* VM::GetTable(const VarType* v) {
  if (v->type != TYPE_TABLE || v->payload >= (u32)kNumObjects) return nullptr;
  VMObject* o = &maObjects[v->payload];
  return o->kind == KIND_TABLE ? o : nullptr;
}

VM::VMObject* VM::GetFunction(const VarType* v) {
  if (v->type != TYPE_FUNCTION || v->payload >= (u32)kNumObjects) return nullptr;
  VMObject* o = &maObjects[v->payload];
  return o->kind == KIND_FUNCTION ? o : nullptr;
}

float VM::GetNumber(const VarType* v) { return BitsFloat(v->payload); }

void VM::SetObject(VarType* v, VMObject* o) {
  static constexpr s16 kTypeOf[5] = {TYPE_STRING, TYPE_STRING, TYPE_TABLE, TYPE_ITERATOR, TYPE_FUNCTION};
  if (!o || o->kind > KIND_FUNCTION) {
    SetNil(v);
    return;
  }
  *v = MakeValue(kTypeOf[o->kind], (u32)ObjectIndex(o));
}

void VM::DecreaseObjectRef(const VarType* v) {
  if (!HoldsLock(v->type)) return;
  if (VMObject* o = GetObject(v)) UnlockObject(o);
}

namespace {

// Stores a value where it holds a lock: the new object is locked before the old one
// is released, so storing the value a slot already holds never deletes it. A value
// naming an object that no longer exists is stored as nil.
// A value about to be stored where it holds a lock: its object locked, or nil when the
// object no longer exists.
__attribute__((noinline)) VM::VarType LockObjectOf(VM::VarType v) {
  if (VM::VMObject* o = VM::GetObject(&v)) {
    VM::LockObject(o);
    return v;
  }
  return VM::MakeValue(VM::TYPE_NIL, 0);
}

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
__attribute__((always_inline)) inline void StoreLocked(VM::VarType* dst, const VM::VarType* src) {
  VM::VarType v;
  __builtin_memcpy(&v, src, 8);
  VM::VarType old;
  __builtin_memcpy(&old, dst, 8);
  // Neither holds a lock (a number over a number, say): one test.
  if (__builtin_expect(!(HoldsLock(v.type) | HoldsLock(old.type)), 1)) {
    __builtin_memcpy(dst, &v, 8);
    return;
  }
  if (HoldsLock(v.type)) v = LockedValue(v);
  __builtin_memcpy(dst, &v, 8);
  if (HoldsLock(old.type)) VM::DecreaseObjectRef(&old);
}

}  // namespace

// ---- Globals ----------------------------------------------------------------------------

void VM::SetVar(u32 name, const VarType* value) {
  if (VarType* slot = FindVar(name)) {
    StoreLocked(slot, value);
    return;
  }
  VarType* slot = static_cast<VarType*>(Heap_Alloc(mpHeap, sizeof(VarType)));
  if (!slot) {
    Error("VM::SetVar - Error, no memory for global '%s'", NameText(name));
    return;
  }
  const u32 before = HashTab_NumEntries(mpVars);
  {
    HeapScope scope(mpHeap);
    HashTab_Insert(mpVars, name, slot);
  }
  if (HashTab_NumEntries(mpVars) == before) {
    Heap_Free(slot);
    Error("VM::SetVar - Error, no memory for global '%s'", NameText(name));
    return;
  }
  *slot = MakeValue(TYPE_NIL, 0);
  StoreLocked(slot, value);
}

VM::VarType* VM::GetVar(u32 name) { return FindVar(name); }

void VM::SetVarFunction(u32 name, VMObject* fn) {
  VarType v;
  SetObject(&v, fn && fn->kind == KIND_FUNCTION ? fn : nullptr);
  SetVar(name, &v);
}

void VM::VarCall(VarCallback callback, void* userdata) {
  VarCallContext ctx{callback, userdata};
  HashTab_Call(
      mpVars,
      [](HashTab*, u32 key, void* value, void* user) {
        const VarCallContext* c = static_cast<const VarCallContext*>(user);
        c->callback((int)key, static_cast<VarType*>(value), c->userdata);
      },
      &ctx);
}

void VM::FlushVars(int script, int functionsOnly) {
  FlushContext ctx{(u32)script, functionsOnly};
  HashTab_Call(
      mpVars,
      [](HashTab*, u32 key, void* value, void* user) {
        const FlushContext* c = static_cast<const FlushContext*>(user);
        VarType* v = static_cast<VarType*>(value);
        if (v->type == TYPE_FUNCTION) {
          const VMObject* fn = GetFunction(v);
          if (fn && fn->func->script == c->script) {
            const VarType nil = MakeValue(TYPE_NIL, 0);
            StoreLocked(v, &nil);
          }
        } else if (!c->functionsOnly && (v->type == TYPE_NIL || v->type == TYPE_BOOLEAN || v->type == TYPE_NUMBER)) {
          HashTab_Remove(mpVars, key);
          ForgetVar(key);
          Heap_Free(v);
        }
      },
      &ctx);
}

// ---- Tables -------------------------------------------------------------------------------

namespace {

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
inline void AddArrayField(VM::TableBlock* tb, u32 slot, u32 key) {
  VM::TableChains* tc = tb->chains;
  tc->arrayEntries[slot] = VM::kPendingEntry;
  tc->arrayStamps[slot] = tb->count;
  ++tb->count;
  tb->keyBits |= KeyBit(key);
  ++tc->arrayCount;
  ++tc->pending;
  ++gHeldFields;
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
        AddArrayField(tb, a, key);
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

u32 VM::GetTableOwner(const VMObject* table) {
  return table && table->kind == KIND_TABLE ? table->table->chains->owner : 0;
}

namespace {

// Steps a walk over a table's own fields (an iterator's record, or TableCall's): bucket
// by bucket from 0 to 16, in each from the newest field to the oldest. Returns the next
// field's value, or null when none is left. A walk that began while the table held its
// fields in slots goes on from the same field's entry once they have moved.
VM::VarType* NextField(const VM::VMObject* table, u16* entry, u16* nextBucket, u32* key) {
  VM::TableBlock* tb = table->table;
  u16 e = *entry;
  if (tb->mode == VM::kSlots) {
    // The slots of a bucket, newest first: below the current one, then in the buckets
    // after it.
    int b = e == VM::kNoEntry ? VM::kTableBuckets : *nextBucket - 1;
    for (int i = e == VM::kNoEntry ? -1 : (e & ~VM::kSlotMark) - 1; i >= 0; --i) {
      if (tb->keys[i] % VM::kTableBuckets != (u32)b) continue;
      *entry = (u16)(i | VM::kSlotMark);
      *key = tb->keys[i];
      return &tb->values[i];
    }
    for (b = *nextBucket; b < VM::kTableBuckets; ++b) {
      for (int i = tb->slots - 1; i >= 0; --i) {
        if (tb->keys[i] % VM::kTableBuckets != (u32)b) continue;
        *nextBucket = (u16)(b + 1);
        *entry = (u16)(i | VM::kSlotMark);
        *key = tb->keys[i];
        return &tb->values[i];
      }
    }
    *entry = VM::kNoEntry;
    *nextBucket = VM::kTableBuckets;
    return nullptr;
  }
  VM::TableChains* tc = tb->chains;
  if (tc->pending) MakePendingEntries(const_cast<VM::VMObject*>(table));
  if (e != VM::kNoEntry && (e & VM::kSlotMark)) e = EntryOfKey(table, *key);  // the slots moved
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
    SetNil(iterReg);
    SetNil(valueReg);
    return;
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

// ---- Results ------------------------------------------------------------------------------

void VM::ReturnNil(int slot) {
  if ((u32)slot < (u32)kStackSize) SetNil(&maFullStack[slot]);
}

void VM::ReturnNumber(int slot, float value) {
  if ((u32)slot < (u32)kStackSize) SetNumber(&maFullStack[slot], value);
}

void VM::ReturnBool(int slot, int value) {
  if ((u32)slot < (u32)kStackSize) SetBool(&maFullStack[slot], value);
}

void VM::ReturnValue(int slot, const VarType& value) {
  if ((u32)slot < (u32)kStackSize) maFullStack[slot] = value;
}

// ---- Step budget ----------------------------------------------------------------------------

void VM::SetFastPaths(bool on) { gFast = on; }

void VM::SetStepBudget(s64 steps) { gSteps = steps < 0 ? kNoStepBound : steps; }

bool VM::StepBudgetExhausted() { return gSteps < 0; }

namespace {
// Takes one step; false once the budget is used up (reported the first time).
__attribute__((noinline, cold)) bool StepsUsedUp() {
  if (gSteps == -1) VM::Error("VM - Error, the script used up its step budget and was stopped");
  return false;
}

inline bool TakeStep() {
  gSteps -= 1;
  return __builtin_expect(gSteps >= 0, 1) ? true : StepsUsedUp();
}

}  // namespace

// ---- Calls --------------------------------------------------------------------------------

// Reports why a call can't be made. A result slot outside the stack only loses the
// result (true, with *absResult -1); anything else refuses the call, and the caller's
// result slot, when there is one, gets nil.
bool VM::RefuseCall(VMObject* fn, int base, int nargs, int result, int* absResult) {
  int abs = -1;
  if (result != -1) {
    abs = mvBase + result;
    if ((u32)abs >= (u32)kStackSize) {
      Error("VM::Call - Error, result register %d lies outside the value stack", result);
      abs = -1;
    }
  }
  *absResult = abs;
  const char* why = nullptr;
  const Function* f = fn->func;
  const int newBase = mvBase + base;
  if (gSteps < 0)
    why = "the step budget is used up";
  else if (mvCallStackPos + 1 >= kCallDepth)
    why = "calls nested too deep";
  else if (!f->valid)
    why = "its code is invalid";
  else if (nargs < 0 || newBase < 0 || newBase + nargs > kStackSize || newBase + f->regLow < 0 ||
           newBase + f->regHigh > kStackSize)
    why = "the frame lies outside the value stack";
  if (!why) return true;
  if (gSteps >= 0) Error("VM::Call - Error, can't call function '%s': %s", NameText(f->name), why);
  if (abs != -1) SetNil(&maFullStack[abs]);
  return false;
}

inline void VM::CallFunction(VMObject* fn, int base, int nargs, int result) {
  const Function* f = fn->func;
  const int oldBase = mvBase;
  const int newBase = oldBase + base;
  int abs = result == -1 ? -1 : oldBase + result;
  // Natives count as touching register 0, so their frame starts inside the stack.
  if (__builtin_expect(!TakeStep() || mvCallStackPos + 1 >= kCallDepth || !f->valid || nargs < 0 || newBase < 0 ||
                           newBase + nargs > kStackSize || newBase + f->regLow < 0 ||
                           newBase + f->regHigh > kStackSize || abs < -1 || abs >= kStackSize,
                       0)) {
    if (!RefuseCall(fn, base, nargs, result, &abs)) return;
  }
  const int below = LiveTop();
  if (mvCallStackPos < 0) ++gOuterCalls;
  CallFrame& frame = maCallStack[++mvCallStackPos];
  frame.function = fn;
  frame.line = -1;
  frame.top = FrameTop(below, newBase, f->native ? (nargs > f->regHigh ? nargs : f->regHigh) : f->regHigh);
  frame.birth = gBirths;
  Hold(fn);
  mvBase = newBase;
  mpStack = maFullStack + newBase;
  if (f->native) {
    const s32 safe = mnSafeStackIndex;
    mnSafeStackIndex = nargs;
    f->native(nargs, abs);
    mnSafeStackIndex = safe;
  } else {
    Execute(fn, abs);
  }
  mvBase = oldBase;
  mpStack = maFullStack + oldBase;
  --mvCallStackPos;
  Release(fn);
}

void VM::Call(VMObject* fn, int base, int nargs, int result) {
  if (!fn || fn->kind != KIND_FUNCTION) {
    Error("VM::Call - Error, the value called isn't a function");
    const int abs = mvBase + result;
    if (result != -1 && (u32)abs < (u32)kStackSize) SetNil(&maFullStack[abs]);
    return;
  }
  CallFunction(fn, base, nargs, result);
}

void VM::Call(u32 name, int base, int nargs, int result) {
  const VarType* v = GetVar(name);
  VMObject* fn = v ? GetFunction(v) : nullptr;
  if (!fn) {
    Error("VM::Call - Error, function '%s' could not be found or isn't a valid function", NameText(name));
    const int abs = mvBase + result;
    if (result != -1 && (u32)abs < (u32)kStackSize) SetNil(&maFullStack[abs]);
    return;
  }
  Call(fn, base, nargs, result);
}

void VM::RunCode(const int* code, int result) {
  VMObject* fn = mvCallStackPos >= 0 ? maCallStack[mvCallStackPos].function : nullptr;
  if (!fn || fn->kind != KIND_FUNCTION || fn->func->native || reinterpret_cast<const int*>(fn->func->code) != code ||
      !fn->func->valid) {
    Error("VM::RunCode - Error, the code isn't that of the running function");
    return;
  }
  if ((u32)result >= (u32)kStackSize) result = -1;
  Execute(fn, result);
}

void* VM::GetCurrentFunctionUserdata() {
  if (mvCallStackPos < 0) return nullptr;
  const VMObject* fn = maCallStack[mvCallStackPos].function;
  return fn->kind == KIND_FUNCTION ? fn->func->userdata : nullptr;
}

// ---- Interpreter ----------------------------------------------------------------------------

VM::VMObject* VM::MakeConcat(const VarType* a, const VarType* b) {
  char ba[64], bb[64];
  const char *ta, *tb;
  const int la = ValueText(a, ba, &ta);
  const int lb = ValueText(b, bb, &tb);
  VMObject* s = NewString(la + lb + 1);
  if (!s) return nullptr;
  std::memcpy(s->text, ta, (size_t)la);
  std::memcpy(s->text + la, tb, (size_t)lb);
  s->text[la + lb] = 0;
  s->length = (u32)(la + lb);
  s->measured = 1;
  return s;
}

// Runs the decoded code of a script function in the current frame. The code was checked
// when the function was made and the frame when the call was pushed, so registers are
// addressed without further tests; the closing RETURN stops code that runs off its end.
// Calls of script functions that can go ahead run in this same loop: the caller's place
// is kept in `saved` and the callee's code runs until its return brings it back.
// Every handler ends in its own indirect jump, which the branch predictor learns per
// opcode; the compiler must not merge them into one.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_SEPARATE_DISPATCH __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define VM_SEPARATE_DISPATCH
#endif
VM_SEPARATE_DISPATCH void VM::Execute(VMObject* fn, int result) {
  static void* const kDispatch[NUM_DECODED_OPS] = {
      &&op_nop,        &&op_loadnil,   &&op_loadbool,   &&op_loadnum,  &&op_loadstr,  &&op_loadudata,  &&op_move,
      &&op_getglobal,  &&op_setglobal, &&op_copyglobal, &&op_add,      &&op_sub,      &&op_mul,        &&op_div,
      &&op_concat,     &&op_not,       &&op_eq,         &&op_ne,       &&op_lt,       &&op_gt,         &&op_and,
      &&op_or,         &&op_newtable,  &&op_getfield,   &&op_getindex, &&op_setfield, &&op_setindex,   &&op_foreach,
      &&op_fornext,    &&op_jmp,       &&op_jmpif,      &&op_jmpifnot, &&op_call,     &&op_return,     &&op_retval,
      &&op_line,       &&op_lt_j,      &&op_gt_j,       &&op_eq_j,     &&op_ne_j,     &&op_k_lt_j,     &&op_k_gt_j,
      &&op_k_add,      &&op_k_sub,     &&op_add_move,   &&op_forloop,  &&op_sub_move, &&op_k_add_move, &&op_k_sub_move,
      &&op_lt_not,     &&op_gt_not,    &&op_lt_not_j,   &&op_gt_not_j, &&op_k_lt_not, &&op_k_gt_not,   &&op_k_lt_not_j,
      &&op_k_gt_not_j, &&op_not_j,     &&op_and_j,      &&op_or_j,     &&op_lt_and_j, &&op_gt_and_j,   &&op_lt_or_j,
      &&op_gt_or_j,    &&op_k_mul,     &&op_k_div,      &&op_add_a,    &&op_add_b,    &&op_sub_a,      &&op_sub_b,
      &&op_mul_a,      &&op_mul_b,     &&op_div_a,      &&op_div_b,    &&op_add_move_a, &&op_add_move_b, &&op_sub_move_a,
      &&op_sub_move_b, &&op_getindex_k, &&op_setindex_k,
      &&op_ka_add,     &&op_kb_add,    &&op_ka_add_h,   &&op_kb_add_h, &&op_ka_sub,   &&op_kb_sub,     &&op_ka_sub_h,
      &&op_kb_sub_h,   &&op_ka_mul,    &&op_kb_mul,     &&op_ka_mul_h, &&op_kb_mul_h, &&op_ka_div,     &&op_kb_div,
      &&op_ka_div_h,   &&op_kb_div_h,  &&op_ka_add_move, &&op_kb_add_move, &&op_ka_add_move_h, &&op_kb_add_move_h,
      &&op_ka_sub_move, &&op_kb_sub_move, &&op_ka_sub_move_h, &&op_kb_sub_move_h, &&op_join, &&op_join_load,
      &&op_lt_jt,      &&op_lt_jf,     &&op_gt_jt,      &&op_gt_jf,    &&op_ka_lt_jt, &&op_ka_lt_jf,   &&op_ka_gt_jt,
      &&op_ka_gt_jf,   &&op_kb_lt_jt,  &&op_kb_lt_jf,   &&op_kb_gt_jt, &&op_kb_gt_jf, &&op_getglobal_call,
      &&op_k_lt,       &&op_k_gt,      &&op_getfield,
      &&op_ka_lt_jf_h, &&op_ka_gt_jf_h, &&op_kb_lt_jf_h, &&op_kb_gt_jf_h,
      &&op_ka_lt,      &&op_kb_lt,      &&op_ka_lt_h,    &&op_kb_lt_h,
      &&op_ka_gt,      &&op_kb_gt,      &&op_ka_gt_h,    &&op_kb_gt_h,
      &&op_ka_lt_not,  &&op_kb_lt_not,  &&op_ka_lt_not_h, &&op_kb_lt_not_h,
      &&op_ka_gt_not,  &&op_kb_gt_not,  &&op_ka_gt_not_h, &&op_kb_gt_not_h,
      &&op_lt_and_jf_a, &&op_gt_and_jf_a,
      &&op_move_move,  &&op_move_loadnum, &&op_loadnum_move, &&op_loadnum_loadnum, &&op_loadnil_loadnil,
      &&op_getfield,
  };
  // The forms of the field instructions by the kind of place (see FindField).
  static const void* const kGetFieldForms[kPlaceKinds] = {
      &&op_getfield,       &&op_getfield_slot, &&op_getfield_parent_slot, &&op_getfield_parent_entry,
      &&op_getfield_entry, &&op_getfield,      &&op_getfield_slots,
  };
  // The same for a GETFIELD whose MOVE to a local follows: a hit runs it.
  static const void* const kGetFieldMoveForms[kPlaceKinds] = {
      &&op_getfield,            &&op_getfield_move_slot, &&op_getfield_move_parent_slot,
      &&op_getfield_move_parent_entry, &&op_getfield_move_entry, &&op_getfield,
      &&op_getfield_move_slots,
  };
  // The same for a GETFIELD whose CALL follows (OP_GETFIELD_CALL): a hit goes on to it.
  static const void* const kGetFieldCallForms[kPlaceKinds] = {
      &&op_getfield,            &&op_getfield_call_slot, &&op_getfield_call_parent_slot,
      &&op_getfield_call_parent_entry, &&op_getfield_call_entry, &&op_getfield,
      &&op_getfield_call_slots,
  };
  static const void* const kSetFieldForms[kPlaceKinds] = {
      &&op_setfield,       &&op_setfield_slot,   &&op_setfield_parent_slot, &&op_setfield_parent_entry,
      &&op_setfield_entry, &&op_setfield_append, &&op_setfield,
  };
  static_assert(sizeof kDispatch / sizeof kDispatch[0] == NUM_DECODED_OPS);
  // OP_GETFIELD_GO's forms by the instruction after it (see GoesOnFromField): only a field
  // in its slot goes on directly.
#define GO_FORMS(name, label)                                                                   \
  static const void* const name[kPlaceKinds] = {                                                \
      &&op_getfield,       &&label,       &&op_getfield_parent_slot, &&op_getfield_parent_entry, \
      &&op_getfield_entry, &&op_getfield, &&op_getfield_slots,                                   \
  }
  GO_FORMS(kGoGetIndex, op_getfield_go_getindex);
  GO_FORMS(kGoMove, op_getfield_go_move);
  GO_FORMS(kGoAddB, op_getfield_go_add_b);
  GO_FORMS(kGoSubB, op_getfield_go_sub_b);
  GO_FORMS(kGoMulB, op_getfield_go_mul_b);
  GO_FORMS(kGoDivB, op_getfield_go_div_b);
  GO_FORMS(kGoKaLtH, op_getfield_go_ka_lt_h);
  GO_FORMS(kGoKbLtH, op_getfield_go_kb_lt_h);
  GO_FORMS(kGoKaGtH, op_getfield_go_ka_gt_h);
  GO_FORMS(kGoKbGtH, op_getfield_go_kb_gt_h);
#undef GO_FORMS
  auto goForms = [&](u8 next) -> const void* const* {
    switch (next) {
      case GETINDEX: return kGoGetIndex;
      case MOVE: return kGoMove;
      case OP_ADD_B: return kGoAddB;
      case OP_SUB_B: return kGoSubB;
      case OP_MUL_B: return kGoMulB;
      case OP_DIV_B: return kGoDivB;
      case OP_KA_LT_H: return kGoKaLtH;
      case OP_KB_LT_H: return kGoKbLtH;
      case OP_KA_GT_H: return kGoKaGtH;
      case OP_KB_GT_H: return kGoKbGtH;
      default: return kGetFieldForms;
    }
  };
  // Where a caller goes on once the function it called returns.
  struct Resume {
    Ins* ip;
    VMObject* fn;
    s32 result;
    s32 base;
  };
  if (!fn) {
    gHandlers = kDispatch;
    return;
  }
  Resume saved[kCallDepth];
  int depth = 0;
  // LOADSTR: a constant string of the text inside the running function's code. The
  // string the instruction made last serves again while it lives: it points at the same
  // text.
  auto loadString = [&](Ins* x, VarType* to) {
    const char* const text = reinterpret_cast<char*>(fn->func->code + x->k);
    if (x->k2 < (u32)kNumObjects && gFast) {
      const VMObject& last = maObjects[x->k2];
      if (last.kind == KIND_CONST_STRING && last.text == text) {
        Put(to, TYPE_STRING, x->k2);
        return;
      }
    }
    gFaultIp = x;
    VMObject* s = NewObject();
    if (s) {
      s->kind = KIND_CONST_STRING;
      s->text = const_cast<char*>(text);
      x->k2 = s->index;
      s->parent = fn;
      Hold(fn);
    }
    SetObject(to, s);
  };
  // The result of the last arithmetic, for the arithmetic chained to it.
  __m128 carry = _mm_setzero_ps();
  Ins* ip = gDecoded[fn->index]->Code();
  VarType* R = mpStack;
  CallFrame* frame = &maCallStack[mvCallStackPos];

// Every handler but the arithmetic's lets go of the result at hand as it goes on, so
// the compiler need not keep it across the calls those handlers make and can hold it
// in a register.
#define GO_ON() goto * ip->handler
#define DISPATCH()                \
  do {                            \
    carry = _mm_setzero_ps();     \
    GO_ON();                      \
  } while (0)
#define NEXT()  \
  do {          \
    ++ip;       \
    DISPATCH(); \
  } while (0)
#define JUMP(distance)                                                          \
  do {                                                                          \
    if (!TakeStep()) goto stop;                                                 \
    ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)(distance)); \
    DISPATCH();                                                                 \
  } while (0)
#define RA R[ip->a]
#define RB R[ip->b]
#define RC R[ip->c]

  DISPATCH();

op_nop:
  NEXT();
op_loadnil:
  Put(&RA, TYPE_NIL, 0);
  NEXT();
op_loadbool:
  Put(&RA, TYPE_BOOLEAN, ip->k);
  NEXT();
op_loadnum:
  // Leaves the number at hand alone (see ChainArithmetic).
  Put(&RA, TYPE_NUMBER, ip->k);
  ++ip;
  GO_ON();
op_loadstr:
  loadString(ip, &RA);
  NEXT();
op_loadudata:
  Put(&RA, TYPE_USERDATA, ip->k);
  NEXT();
op_move:
  RB = RA;
  NEXT();
  // Pairs (see PairMoves): the second's fields are those of the entry after this one.
op_move_move:
  RB = RA;
  R[ip[1].b] = R[ip[1].a];
  ip += 2;
  DISPATCH();
op_move_loadnum:
  RB = RA;
  Put(&R[ip[1].a], TYPE_NUMBER, ip[1].k);
  ip += 2;
  DISPATCH();
op_loadnum_move:
  Put(&RA, TYPE_NUMBER, ip->k);
  R[ip[1].b] = R[ip[1].a];
  ip += 2;
  DISPATCH();
op_loadnum_loadnum:
  // Leaves the number at hand alone, as LOADNUM does.
  Put(&RA, TYPE_NUMBER, ip->k);
  Put(&R[ip[1].a], TYPE_NUMBER, ip[1].k);
  ip += 2;
  GO_ON();
op_loadnil_loadnil:
  Put(&RA, TYPE_NIL, 0);
  Put(&R[ip[1].a], TYPE_NIL, 0);
  ip += 2;
  DISPATCH();
op_getglobal : {
  const VarType* g = FindVar(ip->k);
  RA = g ? *g : MakeValue(TYPE_NIL, 0);
  NEXT();
}
op_getglobal_call : {
  const VarType* g = FindVar(ip->k);
  RA = g ? *g : MakeValue(TYPE_NIL, 0);
  ++ip;
  goto op_call;
}
op_setglobal:
  SetVar(ip->k, &RA);
  NEXT();
op_copyglobal : {
  const VarType* g = GetVar(ip->k);
  const VarType v = g ? *g : MakeValue(TYPE_NIL, 0);
  SetVar(ip->k2, &v);
  NEXT();
}
  // Arithmetic: the result is stored and kept at hand for a chained instruction.
#define ARITH(fn, lhs, rhs)   \
  do {                        \
    carry = fn((lhs), (rhs)); \
    StoreNumber(&RC, carry);  \
    ++ip;                     \
    GO_ON();                  \
  } while (0)
  // Each arithmetic in its three forms: operands from the frame, or A or B at hand.
#define THREE_FORMS(form, plain, a, b, fn)  \
  plain:                                    \
  form(fn, LoadNumber(RA), LoadNumber(RB)); \
  a:                                        \
  form(fn, carry, LoadNumber(RB));          \
  b:                                        \
  form(fn, LoadNumber(RA), carry)
  THREE_FORMS(ARITH, op_add, op_add_a, op_add_b, _mm_add_ss);
  THREE_FORMS(ARITH, op_sub, op_sub_a, op_sub_b, _mm_sub_ss);
  THREE_FORMS(ARITH, op_mul, op_mul_a, op_mul_b, _mm_mul_ss);
  THREE_FORMS(ARITH, op_div, op_div_a, op_div_b, _mm_div_ss);
op_concat : {
  gFaultIp = ip;
  SetObject(&RC, MakeConcat(&RA, &RB));
  NEXT();
}
op_join:
op_join_load : {
  // A chain of CONCATs (see JoinConcats): its constant loads run, its texts are taken in
  // order, then one string of them all is made.
  gFaultIp = ip;
  const char* texts[kJoinParts];
  int lengths[kJoinParts];
  char numbers[kJoinParts][64];
  int parts = 0, total = 0;
  const Ins* const end = ip + ip->n;
  s16 to = 0;
  for (const Ins* x = ip; x < end; ++x) {
    const u8 op = x != ip ? x->op : x->op == OP_JOIN ? (u8)CONCAT : (u8)x->b;
    VarType* const a = &R[x->a];
    // (Tests, not a switch: a jump table would take an indirect jump of its own.)
    if (op != CONCAT) {
      if (op == LOADSTR)
        loadString(const_cast<Ins*>(x), a);
      else
        Put(a, op == LOADNUM ? TYPE_NUMBER : op == LOADBOOL ? TYPE_BOOLEAN : op == LOADUDATA ? TYPE_USERDATA : TYPE_NIL,
            op == LOADNIL ? 0u : x->k);
      continue;
    }
    if (parts == 0) {
      total += lengths[parts] = ValueText(a, numbers[parts], &texts[parts]);
      ++parts;
    }
    total += lengths[parts] = ValueText(&R[x->b], numbers[parts], &texts[parts]);
    ++parts;
    to = x->c;
  }
  VMObject* joined = NewString(total + 1);
  if (joined) {
    char* out = joined->text;
    for (int i = 0; i < parts; ++i) {
      std::memcpy(out, texts[i], (size_t)lengths[i]);
      out += lengths[i];
    }
    *out = 0;
    joined->length = (u32)total;
    joined->measured = 1;
  }
  SetObject(&R[to], joined);
  ip = const_cast<Ins*>(end);
  DISPATCH();
}
op_not:
  Put(&RB, TYPE_BOOLEAN, TruthOf(RA) ? 0u : 1u);
  NEXT();
op_eq:
  Put(&RC, TYPE_BOOLEAN, EqualValues(WholeVar(RA), WholeVar(RB)));
  NEXT();
op_ne:
  Put(&RC, TYPE_BOOLEAN, NotEqual(WholeVar(RA), WholeVar(RB)));
  NEXT();
  // Order tests; an operand may be the number at hand (see ChainArithmetic). The
  // operands' types are read from the frame, which only a branch waits for.
#define OPERAND_A (ip->n & kCarryA ? carry : LoadNumber(RA))
#define OPERAND_B (ip->n & kCarryB ? carry : LoadNumber(RB))
// (a < b as b > a: the greater-than test is false for NaN on every compiler.)
#define LESS() (RA.type != TYPE_STRING ? (u32)_mm_comigt_ss(OPERAND_B, OPERAND_A) : (u32)(Order(&RA, &RB) == -1))
#define GREATER() (RA.type != TYPE_STRING ? (u32)_mm_comigt_ss(OPERAND_A, OPERAND_B) : (u32)(Order(&RA, &RB) == 1))
  // A test that falls through may leave operand A at hand (kKeepA).
#define KEEP_A_AND_GO_ON(length) \
  do {                           \
    if (ip->n & kKeepA) {        \
      carry = OPERAND_A;         \
      ip += (length);            \
      GO_ON();                   \
    }                            \
    ip += (length);              \
    DISPATCH();                  \
  } while (0)
op_lt:
  Put(&RC, TYPE_BOOLEAN, LESS());
  KEEP_A_AND_GO_ON(1);
op_gt:
  Put(&RC, TYPE_BOOLEAN, GREATER());
  KEEP_A_AND_GO_ON(1);
op_and:
  Put(&RC, TYPE_BOOLEAN, TruthOf(RA) && TruthOf(RB));
  NEXT();
op_or:
  Put(&RC, TYPE_BOOLEAN, TruthOf(RA) || TruthOf(RB));
  NEXT();
op_newtable : {
  gFaultIp = ip;
  SetObject(&RA, NewTable(nullptr));
  NEXT();
}
// GETFIELD and GETINDEX go on with the MOVE of their result to a local when one follows
// (see FuseCode); otherwise they keep their result's number at hand for chained
// arithmetic and tests, read from where the value came from (src), not from the
// register just written.
#define READ_DONE(local, result, src) \
  do {                               \
    if (ip->n) {                     \
      (local) = (result);            \
      ip += 2;                       \
      DISPATCH();                    \
    }                                \
    carry = LoadNumber(src);         \
    ++ip;                            \
    GO_ON();                         \
  } while (0)
#define FIELD_DONE(src) READ_DONE(R[ip->n - 1], RB, src)
#define INDEX_DONE(src) READ_DONE(R[(s32)ip->k], RC, src)
op_getfield : {
  // The general way, which chooses the form that looks where the field lay.
  const VarType t = WholeVar(RA);
  gFaultIp = ip;
  const VMObject* table = GetTable(&t);
  if (!table) {
    Error("Can't read field '%s' of a value of type '%s'", NameText(ip->k), TypeName(t.type));
    Put(&RB, TYPE_NIL, 0);
    FIELD_DONE(kNilValue);
  }
  u32 place;
  const VarType* v = FindField(table, ip->k, &place);
  ChooseForm(ip, place,
             ip->op == OP_GETFIELD_CALL ? kGetFieldCallForms
             : ip->n                    ? kGetFieldMoveForms
             : ip->op == OP_GETFIELD_GO ? goForms(ip[1].op)
                                        : kGetFieldForms);
  if (!v) {
    Put(&RB, TYPE_NIL, 0);
    FIELD_DONE(kNilValue);
  }
  RB = *v;
  FIELD_DONE(*v);
}
  // (Chosen only for a GETFIELD without a MOVE after it: the number is kept at hand.)
#define FIELD_FORM(label, find)                       \
  label : {                                           \
    if (const VarType* v = find(WholeValue(RA), ip)) { \
      RB = *v;                                        \
      carry = LoadNumber(*v);                         \
      ++ip;                                           \
      GO_ON();                                        \
    }                                                 \
    goto op_getfield;                                 \
  }
  FIELD_FORM(op_getfield_slot, SlotField);
  FIELD_FORM(op_getfield_parent_slot, ParentSlotField);
  FIELD_FORM(op_getfield_parent_entry, ParentEntryField);
  FIELD_FORM(op_getfield_entry, EntryField);
  FIELD_FORM(op_getfield_slots, SlotsField);
#undef FIELD_FORM
  // The forms whose MOVE to a local follows (n is the local + 1).
#define FIELD_FORM(label, find)                        \
  label : {                                            \
    if (const VarType* v = find(WholeValue(RA), ip)) { \
      const u64 value = WholeValue(*v);                \
      __builtin_memcpy(&RB, &value, 8);                \
      __builtin_memcpy(&R[ip->n - 1], &value, 8);      \
      ip += 2;                                         \
      DISPATCH();                                      \
    }                                                  \
    goto op_getfield;                                  \
  }
  FIELD_FORM(op_getfield_move_slot, SlotField);
  FIELD_FORM(op_getfield_move_parent_slot, ParentSlotField);
  FIELD_FORM(op_getfield_move_parent_entry, ParentEntryField);
  FIELD_FORM(op_getfield_move_entry, EntryField);
  FIELD_FORM(op_getfield_move_slots, SlotsField);
#undef FIELD_FORM
#define FIELD_FORM(label, find)                       \
  label : {                                           \
    if (const VarType* v = find(WholeValue(RA), ip)) { \
      RB = *v;                                        \
      ++ip;                                           \
      goto op_call;                                   \
    }                                                 \
    goto op_getfield;                                 \
  }
  FIELD_FORM(op_getfield_call_slot, SlotField);
  FIELD_FORM(op_getfield_call_parent_slot, ParentSlotField);
  FIELD_FORM(op_getfield_call_parent_entry, ParentEntryField);
  FIELD_FORM(op_getfield_call_entry, EntryField);
  FIELD_FORM(op_getfield_call_slots, SlotsField);
#undef FIELD_FORM
  // OP_GETFIELD_GO's forms for a field in its slot: as op_getfield_slot, then the next
  // instruction's handler, named here rather than looked up.
#define FIELD_GO(label, next)                                 \
  label : {                                                   \
    if (const VarType* v = SlotField(WholeValue(RA), ip)) {   \
      RB = *v;                                                \
      carry = LoadNumber(*v);                                 \
      ++ip;                                                   \
      goto next;                                              \
    }                                                         \
    goto op_getfield;                                         \
  }
  FIELD_GO(op_getfield_go_getindex, op_getindex);
  FIELD_GO(op_getfield_go_move, op_move);
  FIELD_GO(op_getfield_go_add_b, op_add_b);
  FIELD_GO(op_getfield_go_sub_b, op_sub_b);
  FIELD_GO(op_getfield_go_mul_b, op_mul_b);
  FIELD_GO(op_getfield_go_div_b, op_div_b);
  FIELD_GO(op_getfield_go_ka_lt_h, op_ka_lt_h);
  FIELD_GO(op_getfield_go_kb_lt_h, op_kb_lt_h);
  FIELD_GO(op_getfield_go_ka_gt_h, op_ka_gt_h);
  FIELD_GO(op_getfield_go_kb_gt_h, op_kb_gt_h);
#undef FIELD_GO
  // A whole-number key of a table without parent: straight from the array.
#define INDEX_FROM_ARRAY(keyIsNumber, key)             \
  do {                                                 \
    if (!(keyIsNumber)) break;                         \
    const ArrayView* const a = ArrayOf(WholeValue(RA)); \
    if (!a) break;                                     \
    const u32 slot = NumberSlot(key);                  \
    if (slot >= a->cap) break;                         \
    const VarType& found = a->values[slot];            \
    RC = found;                                        \
    INDEX_DONE(found);                                 \
  } while (0)
  // GETINDEX and SETINDEX each have two entries into the array path: the key at hand
  // (the result of the arithmetic just before, see ChainArithmetic) or read from the
  // frame. Both go on to the general path when the array does not serve.
#define KEY_FORMS(atHand, fromFrame, general, arrayPath) \
  atHand:                                                \
  arrayPath(true, carry);                                \
  goto general;                                          \
  fromFrame:                                             \
  arrayPath(RB.type == TYPE_NUMBER, LoadNumber(RB))
  KEY_FORMS(op_getindex_k, op_getindex, op_getindex_general, INDEX_FROM_ARRAY);
op_getindex_general : {
  gFaultIp = ip;
  TableBlock* const t = TableBlockOf(WholeValue(RA));
  if (!t || t->mode == kNoTable) {
    Error("Can't index a value of type '%s'", TypeName(RA.type));
    Put(&RC, TYPE_NIL, 0);
    INDEX_DONE(kNilValue);
  }
  const VarType* v = FindValue(t, KeyOf(WholeVar(RB)));
  const VarType& found = v ? *v : kNilValue;
  RC = found;
  INDEX_DONE(found);
}
#undef FIELD_DONE
#undef INDEX_DONE
#undef READ_DONE
#undef INDEX_FROM_ARRAY
op_setfield : {
  // The general way, which chooses the form that looks where the field lay.
  const VarType t = WholeVar(RA);
  gFaultIp = ip;
  VMObject* table = GetTable(&t);
  if (!table) {
    Error("Can't write field '%s' of a value of type '%s'", NameText(ip->k), TypeName(t.type));
    NEXT();
  }
  u32 place;
  StoreField(table, ip->k, &RB, &place);
  ChooseForm(ip, place, kSetFieldForms);
  NEXT();
}
#define FIELD_FORM(label, find)                  \
  label : {                                      \
    if (VarType* v = find(WholeValue(RA), ip)) { \
      StoreLocked(v, &RB);                       \
      NEXT();                                    \
    }                                            \
    goto op_setfield;                            \
  }
  FIELD_FORM(op_setfield_slot, SlotField);
  FIELD_FORM(op_setfield_parent_slot, ParentSlotField);
  FIELD_FORM(op_setfield_parent_entry, ParentEntryField);
  FIELD_FORM(op_setfield_entry, EntryField);
#undef FIELD_FORM
op_setfield_append : {
  if (TableBlock* tb = AppendField(WholeValue(RA), ip)) {
    AppendSlot(tb, ip->k, 1ull << ip->c, &RB);
    NEXT();
  }
  goto op_setfield;
}
  // A whole-number key of a table without parent, inside its array.
#define STORE_IN_ARRAY(keyIsNumber, key)                                                  \
  do {                                                                                    \
    if (!(keyIsNumber)) break;                                                            \
    const u64 table = WholeValue(RA);                                                     \
    const ArrayView* const a = ArrayOf(table);                                            \
    if (!a) break;                                                                        \
    const u32 slot = NumberSlot(key);                                                     \
    if (slot >= a->cap) break;                                                            \
    VarType* const value = &a->values[slot];                                              \
    if (a->Entries()[slot] == kNoEntry) {                                                 \
      /* A new field, keyed by the whole number slot; its value lies in the array. */     \
      /* No room: the general store below collects and tries again. */                   \
      if (!FieldRoom()) break;                                                            \
      AddArrayField(&maTables[table >> 32], slot, FloatBits((float)slot));                \
    }                                                                                     \
    if (ip->n & kValueAtHand) {                                                           \
      const VarType old = WholeVar(*value);                                               \
      StoreNumber(value, carry);                                                          \
      if (HoldsLock(old.type)) DecreaseObjectRef(&old);                                   \
      NEXT();                                                                             \
    }                                                                                     \
    const u64 bits = WholeValue(RC);                                                      \
    if (!(HoldsLock((s16)bits) | HoldsLock(value->type))) {                               \
      __builtin_memcpy(value, &bits, 8);                                                  \
      NEXT();                                                                             \
    }                                                                                     \
    if (HoldsLock((s16)bits)) maTables[table >> 32].chains->arrayObjects = 1;             \
    StoreLocked(value, &RC);                                                              \
    NEXT();                                                                               \
  } while (0)
  KEY_FORMS(op_setindex_k, op_setindex, op_setindex_general, STORE_IN_ARRAY);
#undef KEY_FORMS
op_setindex_general : {
  gFaultIp = ip;
  TableBlock* const tb = TableBlockOf(WholeValue(RA));
  if (!tb || tb->mode == kNoTable) {
    Error("Can't index a value of type '%s'", TypeName(RA.type));
    NEXT();
  }
  const u32 key = KeyOf(WholeVar(RB));
  // A table without parent that holds its fields itself: the key's slot, or the next.
  if (tb->mode == kSlots && tb->parent == kNoParent) {
    const u64 bit = KeyBit(key);
    if (const u32 found = (tb->keyBits & bit) ? SlotsHolding(tb, key) : 0) {
      StoreLocked(&tb->values[__builtin_ctz(found)], &RC);
      NEXT();
    }
    if (tb->slots < kTableSlots && FieldRoom()) {
      AppendSlot(tb, key, bit, &RC);
      NEXT();
    }
  } else if (tb->mode == kEntries && tb->parent == kNoParent && ArraySlot(key) < 0) {
    // A key no array holds, of a table without parent whose fields are entries: its
    // entry, when it has one.
    const u16 e = FindOwnEntry(tb, key);
    if (e != kNoEntry) {
      StoreLocked(&Entry(e)->value, &RC);
      NEXT();
    }
  }
  u32 place;
  StoreField(&maObjects[IndexOf(tb)], key, &RC, &place);
  NEXT();
}
#undef STORE_IN_ARRAY
op_foreach : {
  gFaultIp = ip;
  VMObject* t = TableOf(WholeVar(RB));
  VMObject* it = nullptr;
  if (!t) {
    Error("Can't iterate over a value of type '%s'", TypeName(RB.type));
  } else {
    it = NewIterator();
  }
  if (!it) {
    Put(&RA, TYPE_NIL, 0);
    Put(&RC, TYPE_NIL, 0);
    NEXT();
  }
  Hold(t);
  it->parent = t;
  SetObject(&RA, it);
  Step(it, &RA, &RC);
  NEXT();
}
op_fornext : {
  VMObject* it = ObjectOf(WholeVar(RA));
  if (!it || it->kind != KIND_ITERATOR) {
    gFaultIp = ip;
    Error("Can't step a value of type '%s' as an iterator", TypeName(RA.type));
    Put(&RA, TYPE_NIL, 0);
    Put(&RB, TYPE_NIL, 0);
    NEXT();
  }
  Step(it, &RA, &RB);
  NEXT();
}
op_jmp:
  JUMP(ip->k);
op_jmp_keep:
  // The jump back to a loop that begins with the number at hand (see ChainArithmetic).
  if (!TakeStep()) goto stop;
  ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k);
  GO_ON();
op_jmpif:
  if (TruthOf(RA)) JUMP(ip->k);
  NEXT();
op_jmpifnot:
  if (!TruthOf(RA)) JUMP(ip->k);
  NEXT();
op_call : {
  if (ip->c) frame->line = (s32)ip->k2;
  const s32 res = (s32)ip->k;
  const u64 calledBits = WholeValue(RA);
  const int newBase = mvBase + ip->b;
  const int abs = res == -1 ? -1 : mvBase + res;
  // A script function value (only those have decoded code) whose call goes ahead: it
  // runs here. Its code was checked with its result and argument registers, and its
  // frame when it was called: those lie inside the stack.
  if (const u64 i = ObjectIndexOf(calledBits, TYPE_FUNCTION); i < (u64)kNumObjects) {
    if (Decoded* const callee_code = gDecoded[i]; callee_code && gSteps > 0 && mvCallStackPos + 1 < kCallDepth &&
                                                  newBase >= callee_code->minBase && newBase <= callee_code->maxBase) {
      VMObject* const callee = &maObjects[i];
      --gSteps;
      saved[depth++] = Resume{ip + 1, fn, result, mvBase};
      const int below = frame->top;
      frame = &maCallStack[++mvCallStackPos];
      frame->function = callee;
      frame->line = -1;
      frame->top = FrameTop(below, newBase, callee_code->regHigh);
      frame->birth = gBirths;
      // A function calling itself is held already, by its own call: while the call it
      // makes runs, its own cannot end.
      if (callee != fn) Hold(callee);
      mvBase = newBase;
      mpStack = R = maFullStack + newBase;
      fn = callee;
      result = abs;
      ip = callee_code->Code();
      DISPATCH();
    }
  }
  const VarType called = __builtin_bit_cast(VarType, calledBits);
  VMObject* callee = GetFunction(&called);
  if (!callee) {
    gFaultIp = ip;
    Error("Can't call a value of type '%s'", TypeName(RA.type));
    if (res != -1) Put(&R[res], TYPE_NIL, 0);
    NEXT();
  }
  const Function* f = callee->func;
  if (!gDecoded[callee->index] && f->native && gSteps > 0 && mvCallStackPos + 1 < kCallDepth && f->valid && newBase + f->regLow >= 0 &&
             newBase + f->regHigh <= kStackSize) {
    // As CallFunction does, without its checks.
    --gSteps;
    CallFrame& nf = maCallStack[++mvCallStackPos];
    nf.function = callee;
    nf.line = -1;
    nf.top = FrameTop(frame->top, newBase, ip->n > f->regHigh ? ip->n : f->regHigh);
    nf.birth = gBirths;
    Hold(callee);
    const int oldBase = mvBase;
    mvBase = newBase;
    mpStack = maFullStack + newBase;
    const s32 safe = mnSafeStackIndex;
    mnSafeStackIndex = ip->n;
    f->native(ip->n, abs);
    mnSafeStackIndex = safe;
    mvBase = oldBase;
    mpStack = R;
    --mvCallStackPos;
    Release(callee);
    NEXT();
  }
  gFaultIp = ip;  // a refused call reports this line
  CallFunction(callee, ip->b, ip->n, res);
  NEXT();
}
op_return:
  if (result != -1) Put(&maFullStack[result], TYPE_NIL, 0);
  goto leave;
op_retval:
  if (result != -1) maFullStack[result] = RA;
  goto leave;
stop:
  if (result != -1) Put(&maFullStack[result], TYPE_NIL, 0);
leave:
  if (depth == 0) return;
  {
    VMObject* done = fn;
    const Resume& back = saved[--depth];
    mvBase = back.base;
    mpStack = R = maFullStack + back.base;
    frame = &maCallStack[--mvCallStackPos];
    ip = back.ip;
    fn = back.fn;
    result = back.result;
    if (done != fn) Release(done);  // (see the call: a function calling itself took no hold)
    DISPATCH();
  }
op_line:
  frame->line = (s32)ip->k;
  NEXT();

  // Fused sequences (see FuseCode).
  // A test and the conditional jump on its result.
#define TEST_JUMP(test)                             \
  do {                                              \
    const u32 r = (test);                           \
    Put(&RC, TYPE_BOOLEAN, r);                      \
    if ((r != 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k); \
    KEEP_A_AND_GO_ON(2);                            \
  } while (0)
op_lt_j:
  TEST_JUMP(LESS());
op_gt_j:
  TEST_JUMP(GREATER());
  // The same for two numbers, in the forms that need no look at what is at hand, nor at
  // the jump's sense (a string as operand A goes the general way).
#define NUMBER_TEST_JUMP(general, test, lhs, rhs, onTrue) \
  do {                                                    \
    if (RA.type == TYPE_STRING) goto general;             \
    const bool r = test(lhs, rhs);                        \
    Put(&RC, TYPE_BOOLEAN, r ? 1u : 0u);                  \
    if (r == (onTrue)) JUMP(ip->k);                       \
    ip += 2;                                              \
    DISPATCH();                                           \
  } while (0)
#define LESS_THAN(a, b) _mm_comigt_ss((b), (a))
#define GREATER_THAN(a, b) _mm_comigt_ss((a), (b))
  // After a LOADNUM of the operand the constant is (see DirectConstants): the constant
  // is written to its register and taken straight from the instruction.
#define LOADED_CONSTANT(then)                                                  \
  do {                                                                         \
    const __m128 constant = _mm_castsi128_ps(_mm_cvtsi32_si128((int)ip->k)); \
    Put(&RA, TYPE_NUMBER, ip->k);                                              \
    ++ip;                                                                      \
    then;                                                                      \
  } while (0)
#define CONSTANT_TEST_JUMP(general, test, lhs, rhs, onTrue) LOADED_CONSTANT(NUMBER_TEST_JUMP(general, test, lhs, rhs, onTrue))
#define TEST_FORMS(op, general, test)                                                   \
  op_##op##_jt:                                                                         \
  NUMBER_TEST_JUMP(general, test, LoadNumber(RA), LoadNumber(RB), true);                \
  op_##op##_jf:                                                                         \
  NUMBER_TEST_JUMP(general, test, LoadNumber(RA), LoadNumber(RB), false);               \
  op_ka_##op##_jt:                                                                      \
  CONSTANT_TEST_JUMP(general, test, constant, LoadNumber(RB), true);                    \
  op_ka_##op##_jf:                                                                      \
  CONSTANT_TEST_JUMP(general, test, constant, LoadNumber(RB), false);                   \
  op_kb_##op##_jt:                                                                      \
  CONSTANT_TEST_JUMP(general, test, LoadNumber(RA), constant, true);                    \
  op_kb_##op##_jf:                                                                      \
  CONSTANT_TEST_JUMP(general, test, LoadNumber(RA), constant, false);                   \
  op_ka_##op##_jf_h:                                                                    \
  CONSTANT_TEST_JUMP(general, test, constant, carry, false);                            \
  op_kb_##op##_jf_h:                                                                    \
  CONSTANT_TEST_JUMP(general, test, carry, constant, false)
  TEST_FORMS(lt, op_lt_j, LESS_THAN);
  TEST_FORMS(gt, op_gt_j, GREATER_THAN);
#undef TEST_FORMS
#undef CONSTANT_TEST_JUMP
  // A test without a jump after a LOADNUM of one operand, computing with the constant;
  // the NOT forms also store the complement where the NOT puts it (as TEST_NOT does).
  // A string as operand A goes the general way.
#define CONSTANT_TEST(general, test, lhs, rhs, notForm)             \
  do {                                                              \
    if (RA.type == TYPE_STRING) goto general;                       \
    const __m128 left = (lhs);                                      \
    const u32 r = test(left, (rhs)) ? 1u : 0u;                      \
    Put(&RC, TYPE_BOOLEAN, r);                                      \
    if (notForm) Put(&R[(s32)ip->k2], TYPE_BOOLEAN, r ^ 1u);        \
    if (ip->n & kKeepA) {                                           \
      carry = left;                                                 \
      ip += (notForm) ? 2 : 1;                                      \
      GO_ON();                                                      \
    }                                                               \
    ip += (notForm) ? 2 : 1;                                        \
    DISPATCH();                                                     \
  } while (0)
#define CONSTANT_TEST_FORMS(op, general, test, notForm)                             \
  op_ka_##op:                                                                       \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, constant, LoadNumber(RB), notForm)); \
  op_kb_##op:                                                                       \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, LoadNumber(RA), constant, notForm)); \
  op_ka_##op##_h:                                                                   \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, constant, carry, notForm));          \
  op_kb_##op##_h:                                                                   \
  LOADED_CONSTANT(CONSTANT_TEST(general, test, carry, constant, notForm))
  CONSTANT_TEST_FORMS(lt, op_lt, LESS_THAN, false);
  CONSTANT_TEST_FORMS(gt, op_gt, GREATER_THAN, false);
  CONSTANT_TEST_FORMS(lt_not, op_lt_not, LESS_THAN, true);
  CONSTANT_TEST_FORMS(gt_not, op_gt_not, GREATER_THAN, true);
#undef CONSTANT_TEST_FORMS
#undef CONSTANT_TEST
#undef LESS_THAN
#undef GREATER_THAN
#undef NUMBER_TEST_JUMP
op_eq_j:
  TEST_JUMP(EqualValues(WholeVar(RA), WholeVar(RB)));
op_ne_j:
  TEST_JUMP(NotEqual(WholeVar(RA), WholeVar(RB)));
#undef TEST_JUMP
  // LOADNUM, then the handler of the instruction after it.
#define LOAD_THEN(handler)        \
  do {                            \
    Put(&RA, TYPE_NUMBER, ip->k); \
    ++ip;                         \
    goto handler;                 \
  } while (0)
op_k_lt_j:
  LOAD_THEN(op_lt_j);
op_k_gt_j:
  LOAD_THEN(op_gt_j);
  // Arithmetic goes on through its own entry's handler, which may be chained.
#define LOAD_THEN_ENTRY()         \
  do {                            \
    Put(&RA, TYPE_NUMBER, ip->k); \
    ++ip;                         \
    GO_ON();                      \
  } while (0)
op_k_add:
op_k_sub:
op_k_mul:
op_k_div:
op_k_add_move:
op_k_sub_move:
  LOAD_THEN_ENTRY();
#undef LOAD_THEN_ENTRY
op_k_lt:
  LOAD_THEN(op_lt);
op_k_gt:
  LOAD_THEN(op_gt);
op_k_lt_not:
  LOAD_THEN(op_lt_not);
op_k_gt_not:
  LOAD_THEN(op_gt_not);
op_k_lt_not_j:
  LOAD_THEN(op_lt_not_j);
op_k_gt_not_j:
  LOAD_THEN(op_gt_not_j);
#undef LOAD_THEN
  // A comparison and NOT of its result, then maybe the jump on that.
#define TEST_NOT(test, jumps)                            \
  do {                                                   \
    const u32 r = (test);                                \
    Put(&RC, TYPE_BOOLEAN, r);                           \
    Put(&R[(s32)ip->k2], TYPE_BOOLEAN, !r);              \
    if (!jumps) KEEP_A_AND_GO_ON(2);                     \
    if ((r == 0) == (ip->n & kJumpOnTrue)) JUMP(ip->k);  \
    KEEP_A_AND_GO_ON(3);                                 \
  } while (0)
op_lt_not:
  TEST_NOT(LESS(), false);
op_gt_not:
  TEST_NOT(GREATER(), false);
op_lt_not_j:
  TEST_NOT(LESS(), true);
op_gt_not_j:
  TEST_NOT(GREATER(), true);
#undef TEST_NOT
  // A boolean result, then the conditional jump on it.
#define BOOL_JUMP(out, value)           \
  do {                                  \
    const u32 r = (value);              \
    Put(&out, TYPE_BOOLEAN, r);         \
    if ((r != 0) == ip->n) JUMP(ip->k); \
    ip += 2;                            \
    DISPATCH();                         \
  } while (0)
op_not_j:
  BOOL_JUMP(RB, TruthOf(RA) ? 0u : 1u);
op_and_j:
  BOOL_JUMP(RC, (u32)(TruthOf(RA) && TruthOf(RB)));
op_or_j:
  BOOL_JUMP(RC, (u32)(TruthOf(RA) || TruthOf(RB)));
#undef BOOL_JUMP
  // A comparison into RC, then AND or OR of it with R[k2] and the jump (the entry after
  // this one holds the AND's or OR's own fields and jump).
#define TEST_LOGIC_JUMP(test, op)                                  \
  do {                                                             \
    const u32 r = (test);                                          \
    Put(&RC, TYPE_BOOLEAN, r);                                     \
    const u32 v = (u32)((r != 0) op(TruthOf(R[(s32)ip->k2]) != 0)); \
    const u8 moves = ip->n & kMoveFollows;                         \
    ++ip;                                                          \
    Put(&RC, TYPE_BOOLEAN, v);                                     \
    if ((v != 0) == ip->n) JUMP(ip->k);                            \
    ip += 2;                                                       \
    if (moves) {                                                   \
      RB = RA;                                                     \
      ++ip;                                                        \
    }                                                              \
    DISPATCH();                                                    \
  } while (0)
op_lt_and_j:
  TEST_LOGIC_JUMP(LESS(), &&);
op_gt_and_j:
  TEST_LOGIC_JUMP(GREATER(), &&);
op_lt_or_j:
  TEST_LOGIC_JUMP(LESS(), ||);
op_gt_or_j:
  TEST_LOGIC_JUMP(GREATER(), ||);
#undef TEST_LOGIC_JUMP
  // The same in the usual shape (see FuseCode): the number at hand against a number from
  // the frame, AND, the jump on false, the MOVE after it; a string goes the general way.
#define NUMBER_LOGIC_JUMP(general, test)                          \
  do {                                                            \
    if (RA.type == TYPE_STRING) goto general;                     \
    const u32 r = test;                                           \
    Put(&RC, TYPE_BOOLEAN, r);                                    \
    const u32 v = (u32)(r && TruthOf(R[(s32)ip->k2]));            \
    ++ip;                                                         \
    Put(&RC, TYPE_BOOLEAN, v);                                    \
    if (!v) JUMP(ip->k);                                          \
    ip += 2;                                                      \
    RB = RA;                                                      \
    ++ip;                                                         \
    DISPATCH();                                                   \
  } while (0)
op_lt_and_jf_a:
  NUMBER_LOGIC_JUMP(op_lt_and_j, (u32)_mm_comigt_ss(LoadNumber(RB), carry));
op_gt_and_jf_a:
  NUMBER_LOGIC_JUMP(op_gt_and_j, (u32)_mm_comigt_ss(carry, LoadNumber(RB)));
#undef NUMBER_LOGIC_JUMP
#undef LESS
#undef GREATER
#undef OPERAND_A
#undef OPERAND_B
#undef KEEP_A_AND_GO_ON
  // Arithmetic into a temporary and its move on to a local, maybe then a JMP.
#define ARITH_MOVE(fn, lhs, rhs)          \
  do {                                    \
    carry = fn((lhs), (rhs));             \
    StoreNumber(&RC, carry);              \
    StoreNumber(&R[(s32)ip->k], carry);   \
    const u8 jumps = ip->n;               \
    ip += 2;                              \
    if (jumps & kJumpKeeps) goto op_jmp_keep; \
    if (jumps) goto op_jmp;               \
    GO_ON();                              \
  } while (0)
  THREE_FORMS(ARITH_MOVE, op_sub_move, op_sub_move_a, op_sub_move_b, _mm_sub_ss);
  THREE_FORMS(ARITH_MOVE, op_add_move, op_add_move_a, op_add_move_b, _mm_add_ss);
#undef THREE_FORMS
  // A LOADNUM and the arithmetic after it (see DirectConstants).
#define CONSTANT_FORMS(form, op, fn)                                \
  op_ka_##op:                                                       \
  LOADED_CONSTANT(form(fn, constant, LoadNumber(RB)));              \
  op_kb_##op:                                                       \
  LOADED_CONSTANT(form(fn, LoadNumber(RA), constant));              \
  op_ka_##op##_h:                                                   \
  LOADED_CONSTANT(form(fn, constant, carry));                       \
  op_kb_##op##_h:                                                   \
  LOADED_CONSTANT(form(fn, carry, constant))
  CONSTANT_FORMS(ARITH, add, _mm_add_ss);
  CONSTANT_FORMS(ARITH, sub, _mm_sub_ss);
  CONSTANT_FORMS(ARITH, mul, _mm_mul_ss);
  CONSTANT_FORMS(ARITH, div, _mm_div_ss);
  CONSTANT_FORMS(ARITH_MOVE, add_move, _mm_add_ss);
  CONSTANT_FORMS(ARITH_MOVE, sub_move, _mm_sub_ss);
#undef LOADED_CONSTANT
#undef CONSTANT_FORMS
#undef ARITH
#undef ARITH_MOVE
op_forloop : {
  // The step i = i + k (its constant loaded into s first), the jump back, then the test
  // i > m into t and the jump out when it holds.
  const u32 k = ip->k;
  Put(&RA, TYPE_NUMBER, k);
  VarType* const ri = &RB;
  const __m128 v = _mm_add_ss(LoadNumber(*ri), _mm_castsi128_ps(_mm_cvtsi32_si128((int)k)));
  StoreNumber(ri, v);
  if (!TakeStep()) goto stop;
  // (The test's result is stored on each way as a constant.)
  if (_mm_comigt_ss(v, LoadNumber(RC))) {
    Put(&R[(s8)ip->n], TYPE_BOOLEAN, 1);
    JUMP(ip[1].k2);
  }
  Put(&R[(s8)ip->n], TYPE_BOOLEAN, 0);
  // The body may begin with the counter at hand (see ChainArithmetic).
  carry = v;
  ip = reinterpret_cast<Ins*>(reinterpret_cast<char*>(ip) + (s32)ip->k2);
  GO_ON();
}

#undef GO_ON
#undef DISPATCH
#undef NEXT
#undef JUMP
#undef RA
#undef RB
#undef RC
}
