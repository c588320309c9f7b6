// Record arrays: CRC-keyed arrays of variable-size records, laid over a loaded
// "vaps" blob and used in place. The blob is a 32-byte header, a read-only hash
// index (HashCompact) and the data area with the records. Data sets and every
// stream file use this format.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

constexpr u32 kVarArrayMagic = 0x76617073;  // "vaps"

// The blob header, big-endian, at the start of every blob.
struct VarArrayHeader {
  be_u32 magic;      // "vaps"
  be_u32 word4;      // carried, not read
  be_s32 count;      // element count
  be_u16 alignment;  // log2 of the data area's byte alignment
  be_u16 word14;     // carried, not read
  be_u32 word16;     // copied into the VarArray record
  be_u32 type;       // section number inside a data set
  be_u32 conversionId;
  be_u32 leadBytes;  // header and index: what a stream file reads first
};
static_assert(sizeof(VarArrayHeader) == 32);
static_assert(offsetof(VarArrayHeader, count) == 8);
static_assert(offsetof(VarArrayHeader, alignment) == 12);
static_assert(offsetof(VarArrayHeader, word16) == 16);
static_assert(offsetof(VarArrayHeader, type) == 20);
static_assert(offsetof(VarArrayHeader, conversionId) == 24);
static_assert(offsetof(VarArrayHeader, leadBytes) == 28);

// The read-only hash index. Elements are stored grouped by bucket (key modulo the
// bucket count); the bucket table gives each bucket's first element, and a bucket
// ends where the next one starts (the last one at the element count).
struct HashCompact {
  be_u32 buckets;        // B
  be_u32 count;          // N
  be_u32 bucketOffset;   // from the index start
  be_u32 elementOffset;  // from the index start
  be_u32 elementSize;    // S; the first word of each element is its key
  u8 unused20[12];
};
static_assert(sizeof(HashCompact) == 32);
static_assert(offsetof(HashCompact, elementSize) == 16);

// The index element of a record array.
struct VarArrayElement {
  be_u32 key;     // name CRC of the record
  be_u32 size;    // record length in bytes
  be_u32 offset;  // record start relative to the data area
};
static_assert(sizeof(VarArrayElement) == 12);

u32 HashCompact_Sizeof(const HashCompact* h);
u32 HashCompact_Size(const HashCompact* h);
u32 HashCompact_NumElements(const HashCompact* h);
void* HashCompact_Element(const HashCompact* h, u32 i);
void* HashCompact_Find(const HashCompact* h, u32 key);
s32 HashCompact_FindAll(const HashCompact* h, u32 key, s32 max, void** out, u32* outIndex);
void HashCompact_Delete(HashCompact* h);

// Checks an index of `size` readable bytes: header, bucket table and element table
// inside them, elements of at least `minElementSize` bytes, and no bucket starting
// past the element count. Returns null when sound, else what is wrong.
const char* HashCompact_Check(const HashCompact* h, u32 size, u32 minElementSize);

enum : u32 {
  kVarArrayInPlace = 1,   // built over a blob
  kVarArrayOwnsBlob = 2,  // frees the blob when flushed
  kVarArrayCompact = 4,   // index is a HashCompact
};

// In-memory record over a blob (allocated from the current heap).
struct VarArray {
  u32 type;
  u32 flags;
  s32 count;
  s32 capacity;
  u32 word16a;
  u32 word16b;
  u32 alignment;
  void* index;  // HashCompact* with kVarArrayCompact, else a table of VarArrayElement
  u8* data;     // null when the data area is not in the blob (a stream file's index)
  void* blob;
  u32 dataOffset;  // start of the data area in bytes from the blob (0xFFFFFFFF past 4 GB)
};

// Checks a blob of `size` bytes: magic, counts, and the header and index inside
// them (not the records). Null when sound, else what is wrong.
const char* VarArray_Check(const void* blob, u32 size);
// Builds a record over a blob of `size` bytes in place; with `own` the record frees
// the blob when flushed. The header and the index are checked against the size
// (records are not: a stream file's index arrives without its data area; when the
// data area starts past the size, data is null and records have no address). A bad
// blob gets a console line and null, and stays the caller's; null as well when
// the record cannot be allocated.
VarArray* VarArray_NewROM(void* blob, u32 size, int own);
// Every record of the array lies inside its blob of `size` bytes and no two share a byte;
// else what is wrong.
const char* VarArray_CheckRecords(const VarArray* va, u32 size);

u32 VarArray_ConvertionID(const void* blob);
s32 VarArray_NumElements(const VarArray* va);
void* VarArray_Element(const VarArray* va, s32 i, u32* key, u32* size);
void* VarArray_Find(const VarArray* va, u32 key, u32* size);
void* VarArray_FindNext(const VarArray* va, s32* index, u32 key, u32* size);
s32 VarArray_FindAll(const VarArray* va, u32 key, s32 max, void** out, u32* outIndex);

typedef int (*VarArrayCallFn)(void* record, u32 key, u32 size, void* user);
void VarArray_Call(const VarArray* va, VarArrayCallFn fn, void* user);

void VarArray_Flush(VarArray* va);
void VarArray_Delete(VarArray* va);
