/*
 * Lays arrays of keyed records over a loaded blob without copying it, so lookups return addresses
 * inside the blob. VarArray_NewROM first runs VarArray_Check, which in turn runs
 * HashCompact_Check, and the accessors rely on those checks instead of testing offsets again. A
 * keyed lookup in a compact index scans one bucket and turns the hit into an address through
 * RecordOf. Record bounds are checked separately by VarArray_CheckRecords, which needs the data
 * area in memory. Flushing an array that owns its blob ends the life of the addresses it gave out.
 */
#include "resources/vararray.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/qornheap.h"
#include "platform/os/os.h"

// ---------------------------------------------------------------------------
// HashCompact

namespace {

inline const u8* IndexBase(const HashCompact* h) { return reinterpret_cast<const u8*>(h); }

inline u32 BucketStart(const HashCompact* h, u32 b) { return be_load<u32>(IndexBase(h) + h->bucketOffset + 4 * b); }

// The element range [first, end) of the key's bucket; false when there are no buckets.
bool BucketRange(const HashCompact* h, u32 key, u32* first, u32* end) {
  const u32 buckets = h->buckets;
  if (buckets == 0) return false;
  // With 4 buckets, key 10 goes to bucket 2 and its range runs from table[2] to table[3]; key 7
  // goes to bucket 3, the last, which ends at the element count.
  const u32 b = key % buckets;
  *first = BucketStart(h, b);
  *end = b < buckets - 1 ? BucketStart(h, b + 1) : (u32)h->count;
  return true;
}

}  // namespace

u32 HashCompact_Sizeof(const HashCompact* h) {
  return sizeof(HashCompact) + 4 * h->buckets + h->count * h->elementSize;
}

u32 HashCompact_Size(const HashCompact* h) { return h->buckets; }
u32 HashCompact_NumElements(const HashCompact* h) { return h->count; }

void* HashCompact_Element(const HashCompact* h, u32 i) {
  return const_cast<u8*>(IndexBase(h) + h->elementOffset + (u64)i * h->elementSize);
}

// Scans the bucket in stored order, so of several elements with the same key the first is
// returned.
void* HashCompact_Find(const HashCompact* h, u32 key) {
  u32 first, end;
  if (!BucketRange(h, key, &first, &end)) return nullptr;
  for (u32 i = first; i < end; ++i) {
    void* e = HashCompact_Element(h, i);
    if (be_load<u32>(e) == key) return e;
  }
  return nullptr;
}

// Equal keys share a bucket, so one pass finds them, up to max. outIndex may be null; it gets
// positions in the whole element table, not within the bucket.
s32 HashCompact_FindAll(const HashCompact* h, u32 key, s32 max, void** out, u32* outIndex) {
  u32 first, end;
  if (max <= 0 || !BucketRange(h, key, &first, &end)) return 0;
  s32 n = 0;
  for (u32 i = first; i < end && n < max; ++i) {
    void* e = HashCompact_Element(h, i);
    if (be_load<u32>(e) != key) continue;
    out[n] = e;
    if (outIndex) outIndex[n] = i;
    ++n;
  }
  return n;
}

void HashCompact_Delete(HashCompact* h) { Mem_Free(h); }

const char* HashCompact_Check(const HashCompact* h, u32 size, u32 minElementSize) {
  if (size < sizeof(HashCompact)) return "index header cut short";
  // Widened to 64 bits so that a huge count times the element size cannot wrap to a small number
  // and pass the comparisons below.
  const u64 buckets = h->buckets, count = h->count, elementSize = h->elementSize;
  if (elementSize < minElementSize) return "index elements too small";
  if ((u64)h->bucketOffset + 4 * buckets > size) return "bucket table outside the blob";
  if ((u64)h->elementOffset + count * elementSize > size) return "element table outside the blob";
  // Each table could fit on its own while the two overlap; their sizes must also fit together,
  // because DataStart adds them up to find the data area.
  if (sizeof(HashCompact) + 4 * buckets + count * elementSize > size) return "index outside the blob";
  // Runs only once the table is known to lie inside the blob. Starts no larger than the count keep
  // bucket scans inside the element table; a start past the next one just gives an empty range.
  for (u32 b = 0; b < buckets; ++b)
    if (BucketStart(h, b) > count) return "bucket table points past the element count";
  return nullptr;
}

// ---------------------------------------------------------------------------
// VarArray

namespace {

inline const VarArrayElement* ElementAt(const VarArray* va, s32 i) {
  if (va->flags & kVarArrayCompact)
    return static_cast<const VarArrayElement*>(HashCompact_Element(static_cast<const HashCompact*>(va->index), i));
  return static_cast<const VarArrayElement*>(va->index) + i;
}

inline void* RecordOf(const VarArray* va, const VarArrayElement* e) {
  return va->data ? va->data + (u32)e->offset : nullptr;
}

// Start of the data area: header and index, rounded up to the alignment.
inline u64 DataStart(const HashCompact* h, u32 alignment) {
  // The alignment is an exponent: 4 makes a = 16, and an index of 4 buckets and 10 elements of 12
  // bytes gives a lead of 32 + 32 + 16 + 120 = 200, rounded up to 208.
  const u64 a = (u64)1 << alignment;
  const u64 lead =
      sizeof(VarArrayHeader) + (u64)sizeof(HashCompact) + 4 * (u64)h->buckets + (u64)h->count * h->elementSize;
  return (lead + a - 1) / a * a;
}

}  // namespace

const char* VarArray_Check(const void* blob, u32 size) {
  if (size < sizeof(VarArrayHeader)) return "header cut short";
  const VarArrayHeader* hdr = static_cast<const VarArrayHeader*>(blob);
  if (hdr->magic != kVarArrayMagic) return "not a \"vaps\" blob";
  if (hdr->count < 0) return "negative element count";
  // Bounds the shift by this value in DataStart.
  if (hdr->alignment > 31) return "alignment out of range";
  const HashCompact* h = reinterpret_cast<const HashCompact*>(hdr + 1);
  if (const char* why = HashCompact_Check(h, size - sizeof(VarArrayHeader), sizeof(VarArrayElement))) return why;
  // Walks by position run up to the header's count, so it must not exceed the elements the index
  // holds.
  if ((u32)hdr->count > h->count) return "element count larger than the index";
  return nullptr;
}

VarArray* VarArray_NewROM(void* blob, u32 size, int own) {
  if (const char* why = VarArray_Check(blob, size)) {
    OSReport("VarArray_NewROM: bad blob (%s), %u bytes\n", why, size);
    return nullptr;
  }
  VarArray* va = static_cast<VarArray*>(_Mem_Alloc(sizeof(VarArray)));
  if (!va) return nullptr;
  const VarArrayHeader* hdr = static_cast<const VarArrayHeader*>(blob);
  HashCompact* h = reinterpret_cast<HashCompact*>(static_cast<u8*>(blob) + sizeof(VarArrayHeader));
  va->type = hdr->type;
  va->flags = kVarArrayInPlace | kVarArrayCompact | (own ? (u32)kVarArrayOwnsBlob : 0u);
  va->count = hdr->count;
  va->capacity = hdr->count;
  va->word16a = hdr->word16;
  va->word16b = hdr->word16;
  va->alignment = hdr->alignment;
  va->index = h;
  const u64 start = DataStart(h, va->alignment);
  va->dataOffset = start > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)start;
  va->data = start <= size ? static_cast<u8*>(blob) + start : nullptr;
  va->blob = blob;
  return va;
}

const char* VarArray_CheckRecords(const VarArray* va, u32 size) {
  const u64 start = va->dataOffset;
  if (!va->data || start > size) return "data area outside the blob";
  const u64 room = size - start;
  // A lookup walks the whole index, so every element it holds must lie inside, not only the
  // first `count`.
  const s32 n = (va->flags & kVarArrayCompact) ? (s32)HashCompact_NumElements(static_cast<const HashCompact*>(va->index))
                                               : va->count;
  std::vector<std::pair<u32, u32>> spans;  // (start, end) of each record with bytes
  spans.reserve((size_t)n);
  for (s32 i = 0; i < n; ++i) {
    const VarArrayElement* e = ElementAt(va, i);
    const u32 offset = e->offset, bytes = e->size;
    if ((u64)offset + bytes > room) return "record outside the blob";
    // Empty records occupy no bytes, so they cannot overlap and are left out.
    if (bytes) spans.emplace_back(offset, offset + bytes);
  }
  // Records are fixed up in place, so one must not share bytes with another: the fix-up of one
  // would change another after it was checked.
  std::sort(spans.begin(), spans.end());
  // After sorting by start, an overlap shows up between neighbours: (0, 32) and (16, 48) fail
  // because 16 < 32, while (0, 32) and (32, 48) only touch and pass.
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return "records overlap";
  return nullptr;
}

u32 VarArray_ConvertionID(const void* blob) { return static_cast<const VarArrayHeader*>(blob)->conversionId; }

s32 VarArray_NumElements(const VarArray* va) { return va->count; }

void* VarArray_Element(const VarArray* va, s32 i, u32* key, u32* size) {
  if (i < 0 || i >= va->count) return nullptr;
  const VarArrayElement* e = ElementAt(va, i);
  if (key) *key = e->key;
  if (size) *size = e->size;
  return RecordOf(va, e);
}

void* VarArray_Find(const VarArray* va, u32 key, u32* size) {
  if (!(va->flags & kVarArrayCompact)) {
    s32 index = 0;
    return VarArray_FindNext(va, &index, key, size);
  }
  const VarArrayElement* e =
      static_cast<const VarArrayElement*>(HashCompact_Find(static_cast<const HashCompact*>(va->index), key));
  if (!e) return nullptr;
  if (size) *size = e->size;
  // A hit whose data area is not in memory fills size but returns null, so a null pointer alone
  // does not prove the key absent.
  return RecordOf(va, e);
}

// The index argument is the cursor of the walk: start it at 0 and pass it back unchanged. A hit at
// element 3 leaves 4, so the next call goes on behind it; a miss leaves the element count.
void* VarArray_FindNext(const VarArray* va, s32* index, u32 key, u32* size) {
  for (s32 i = *index < 0 ? 0 : *index; i < va->count; ++i) {
    const VarArrayElement* e = ElementAt(va, i);
    if (e->key != key) continue;
    if (size) *size = e->size;
    *index = i + 1;
    return RecordOf(va, e);
  }
  *index = va->count;
  return nullptr;
}

s32 VarArray_FindAll(const VarArray* va, u32 key, s32 max, void** out, u32* outIndex) {
  if (va->flags & kVarArrayCompact) {
    const s32 n = HashCompact_FindAll(static_cast<const HashCompact*>(va->index), key, max, out, outIndex);
    for (s32 i = 0; i < n; ++i) out[i] = RecordOf(va, static_cast<const VarArrayElement*>(out[i]));
    return n;
  }
  s32 n = 0, index = 0;
  while (n < max) {
    void* record = VarArray_FindNext(va, &index, key, nullptr);
    if (!record) break;
    out[n] = record;
    if (outIndex) outIndex[n] = index - 1;
    ++n;
  }
  return n;
}

// A zero return from fn ends the walk early.
void VarArray_Call(const VarArray* va, VarArrayCallFn fn, void* user) {
  for (s32 i = 0; i < va->count; ++i) {
    const VarArrayElement* e = ElementAt(va, i);
    if (!fn(RecordOf(va, e), e->key, e->size, user)) break;
  }
}

void VarArray_Flush(VarArray* va) {
  // An in-place array's index and data point into the blob, so they are not freed separately;
  // without the ownership flag the blob stays the caller's.
  if (va->flags & kVarArrayInPlace) {
    if (va->flags & kVarArrayOwnsBlob) Mem_Free(va->blob);
  } else {
    Mem_Free(va->data);
    if (va->flags & kVarArrayCompact)
      HashCompact_Delete(static_cast<HashCompact*>(va->index));
    else
      Mem_Free(va->index);
  }
  va->count = 0;
  va->capacity = 0;
  va->word16a = 0;
  va->word16b = 0;
  va->index = nullptr;
  va->data = nullptr;
  va->blob = nullptr;
}

void VarArray_Delete(VarArray* va) {
  if (!va) return;
  VarArray_Flush(va);
  Mem_Free(va);
}
