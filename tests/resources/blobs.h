// Helpers of the data-set tests: blobs copied into console memory, and record bytes.
#pragma once
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/qornheap.h"
#include "resources/dataset.h"
#include "tools/vapswriter.h"

// A blob copied into a heap block (128-byte aligned, as the data base reads files).
// Freed at the end of the scope unless something took it.
class HeapBlob {
 public:
  explicit HeapBlob(const vaps::ByteVec& v) : mSize((u32)v.size()) {
    mData = static_cast<u8*>(_Mem_AllocAlign(mSize ? mSize : 1, 7));
    std::memcpy(mData, v.data(), v.size());
  }
  ~HeapBlob() { Mem_Free(mData); }
  HeapBlob(const HeapBlob&) = delete;
  HeapBlob& operator=(const HeapBlob&) = delete;
  u8* data() const { return mData; }
  u32 size() const { return mSize; }
  u8* Release() { return std::exchange(mData, nullptr); }

 private:
  u8* mData;
  u32 mSize;
};

// Builds a data set over a copy of the bytes; null when it is refused.
inline Dataset* LoadDataset(const vaps::ByteVec& v) {
  HeapBlob blob(v);
  Dataset* ds = Dataset_New();
  if (!Dataset_NewROM(ds, blob.data(), blob.size())) {
    Dataset_Delete(ds);
    return nullptr;
  }
  blob.Release();
  return ds;
}

// Records --------------------------------------------------------------------

struct TestEntry {
  u32 tag;
  std::vector<u32> payload;
};

inline vaps::ByteVec RomInstanceBytes(u32 name, const std::vector<TestEntry>& entries, u32 kind = 0, u32 classCrc = 0,
                                      u32 missionId = 0, u32 archetype = 0) {
  vaps::Bytes b;
  b.U32(name).U32(kind).U32(classCrc).U32(missionId).Zeros(8).U32(archetype);
  b.F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(1);
  b.Zeros(20).F32(0.5f).F32(-1).F32(-1).F32(-1).F32(1).F32(1).F32(1);
  u32 words = 0;
  for (const TestEntry& e : entries) words += 2 + (u32)e.payload.size();
  b.U32(words);
  for (const TestEntry& e : entries) {
    b.U32(e.tag).U32(2 + (u32)e.payload.size());
    for (u32 w : e.payload) b.U32(w);
  }
  return b.bytes;
}

// A track of `type` with keys whose time is the given float (key size 2 words).
inline vaps::ByteVec TrackBytes(std::initializer_list<float> times, u8 type = 1) {
  vaps::Bytes b;
  b.U8(type).U8(2).U8(0).U8(0).U16((u16)times.size()).U16((u16)times.size());
  for (float t : times) b.F32(t).U32(0);
  return b.bytes;
}

// A skeletal animation with a note track and per-bone (pos, rot, scale) references.
inline vaps::ByteVec SkelAnimBytes(u32 notetrack, const std::vector<std::vector<u32>>& bones) {
  vaps::Bytes b;
  b.Text("anim", 64).F32(0).F32(0).U32((u32)bones.size()).Zeros(4).U32(notetrack).U32(0).Zeros(128);
  for (const std::vector<u32>& bone : bones)
    for (u32 ref : bone) b.U32(ref);
  return b.bytes;
}
