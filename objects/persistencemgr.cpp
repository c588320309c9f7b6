/*
 * Keeps saved state in blocks found by id through a hash table, and writes them to and reads them
 * from one flat image. Save hands out a block's data for the caller to fill and Load finds it
 * again; both rest on NewBlock and Find, which keep the table and mTotal in step. To write an
 * image, ask SavegameSizeof for the buffer's size, then call SavegameSave with no change to the
 * store between. The calls at the end choose which store and key an object uses.
 */
#include "objects/persistencemgr.h"

#include <cstring>

#include "core/qornhash.h"
#include "core/qornheap.h"
#include "platform/os/os.h"

namespace {
// The data starts right behind the 8-byte header in the same allocation.
u8* DataOf(PersistenceRecord* r) { return reinterpret_cast<u8*>(r + 1); }
}  // namespace

PersistenceMgr::PersistenceMgr(Heap* heap) : mpHeap(heap), mTotal(0), mpTable(nullptr) {
  // Makes mpHeap the current heap, so the table is allocated there and not on the caller's heap.
  HeapScope scope(mpHeap);
  mpTable = HashTab_New(kBuckets);
}

PersistenceMgr::~PersistenceMgr() {
  Flush();
  HeapScope scope(mpHeap);
  HashTab_Delete(mpTable);
}

u32 PersistenceMgr::GetNumBlocks() const { return mpTable ? HashTab_NumEntries(mpTable) : 0; }

PersistenceRecord* PersistenceMgr::Find(u32 id) const {
  return mpTable ? static_cast<PersistenceRecord*>(HashTab_Find(mpTable, id)) : nullptr;
}

PersistenceRecord* PersistenceMgr::NewBlock(u32 id, u32 size, const PersistenceRecord* old) {
  // Adding the header must not wrap: 0xFFFFFFF7 is the largest size that passes.
  if (!mpTable || size > 0xFFFFFFFFu - sizeof(PersistenceRecord)) return nullptr;
  HeapScope scope(mpHeap);
  // Allocated while the old block still stands, so a failure here leaves the old data and its
  // table entry untouched.
  PersistenceRecord* r = static_cast<PersistenceRecord*>(_Mem_Alloc(sizeof(PersistenceRecord) + size));
  if (!r) {
    OSReport("PersistenceMgr - no room for a block of %u bytes\n", size);
    return nullptr;
  }
  r->id = id;
  r->size = size;
  u32 oldSize = 0;
  if (old) {
    oldSize = old->size;
    std::memcpy(DataOf(r), old + 1, oldSize < size ? oldSize : size);
  }
  // With an old block the table's node only takes the new value; otherwise a node is
  // allocated, and a failure leaves the block out.
  HashTab_Insert(mpTable, id, r);
  // The insert's outcome is read back from the table, because a block that no entry points to
  // would be lost.
  if (HashTab_Find(mpTable, id) != r) {
    OSReport("PersistenceMgr - no room for the table entry of block %08x\n", id);
    Mem_Free(r);
    return nullptr;
  }
  // Growing a block from 16 to 24 bytes takes a total of 100 to 108; for a new id oldSize is 0.
  mTotal = mTotal - oldSize + size;
  if (old) Mem_Free(const_cast<PersistenceRecord*>(old));
  return r;
}

void* PersistenceMgr::Save(unsigned int id, unsigned int size) {
  PersistenceRecord* r = Find(id);
  // A larger block is kept with its old size, so saving 8 bytes into a block of 16 still writes 16
  // to the image. Growing moves the block, and data pointers handed out earlier for this id become
  // invalid.
  if (!r || r->size < size) r = NewBlock(id, size, r);
  return r ? DataOf(r) : nullptr;
}

void* PersistenceMgr::Load(unsigned int id) {
  PersistenceRecord* r = Find(id);
  return r ? DataOf(r) : nullptr;
}

void* PersistenceMgr::Load(unsigned int id, unsigned int size, const char* who) {
  void* data = Load(id);
  if (!data || SizeOf(data) >= size) return data;
  OSReport("%s - the saved block %08x has %u bytes, not %u: it is not used\n", who, id, SizeOf(data), size);
  return nullptr;
}

u32 PersistenceMgr::SizeOf(const void* data) { return static_cast<const PersistenceRecord*>(data)[-1].size; }

void PersistenceMgr::Flush() {
  if (!mpTable) return;
  // Removes the entry being visited during the walk, and frees the block only once the table no
  // longer points to it.
  HashTab_Call(
      mpTable,
      [](HashTab* table, u32 key, void* value, void*) {
        HashTab_Remove(table, key);
        Mem_Free(value);
      },
      nullptr);
  mTotal = 0;
}

// Two blocks of 4 and 12 bytes give 4 + 16 + 16 = 36.
unsigned int PersistenceMgr::SavegameSizeof() { return 4 + sizeof(PersistenceRecord) * GetNumBlocks() + mTotal; }

void PersistenceMgr::SavegameSave(void* out) {
  u8* p = static_cast<u8*>(out);
  be_store<u32>(p, GetNumBlocks());
  p += 4;
  if (!mpTable) return;
  HashTab_Call(
      mpTable,
      [](HashTab*, u32, void* value, void* user) {
        // A reference to the outer p, so each record's advance carries over to the next call.
        u8*& dst = *static_cast<u8**>(user);
        const PersistenceRecord* r = static_cast<const PersistenceRecord*>(value);
        const u32 bytes = sizeof(PersistenceRecord) + r->size;
        // Header and data go out in one copy, as the header fields are already held big-endian.
        std::memcpy(dst, r, bytes);
        dst += bytes;
      },
      &p);
}

int PersistenceMgr::SavegameCheck(const void* in, unsigned int length, const char* who) {
  const u8* image = static_cast<const u8*>(in);
  if (!image || length < 4) {
    OSReport("%s - image of %u bytes is too short\n", who, length);
    return 0;
  }
  const u32 count = be_load<u32>(image);
  // 64 bits wide, so a huge record size cannot wrap round and pass the test. With a length of 20,
  // one record of 8 bytes ends at 20 and passes; one of 9 ends at 21 and is refused. Bytes after
  // the last record are accepted.
  u64 offset = 4;
  for (u32 i = 0; i < count; ++i) {
    if (offset + sizeof(PersistenceRecord) > length) {
      OSReport("%s - record %u of %u lies past the image's %u bytes\n", who, i, count, length);
      return 0;
    }
    const u32 size = be_load<u32>(image + offset + 4);
    offset += sizeof(PersistenceRecord) + u64(size);
    if (offset > length) {
      OSReport("%s - record %u of %u (%u bytes) runs past the image's %u bytes\n", who, i, count, size, length);
      return 0;
    }
  }
  return 1;
}

int PersistenceMgr::SavegameLoad(const void* in, unsigned int length) {
  // Check the whole image before the store lets go of its blocks.
  if (!SavegameCheck(in, length, "PersistenceMgr::SavegameLoad")) return 0;
  const u8* image = static_cast<const u8*>(in);
  const u32 count = be_load<u32>(image);

  Flush();
  const u8* p = image + 4;
  for (u32 i = 0; i < count; ++i) {
    const u32 id = be_load<u32>(p);
    const u32 size = be_load<u32>(p + 4);
    // After the flush this finds something only when the image repeats an id. The later record
    // wins at its own size: 8 bytes followed by 4 leave a block of 4.
    PersistenceRecord* old = Find(id);
    PersistenceRecord* r = (old && old->size == size) ? old : NewBlock(id, size, old);
    // The earlier blocks are gone by now; the records read so far stay in the store.
    if (!r) {
      OSReport("PersistenceMgr::SavegameLoad - stopped at record %u of %u\n", i, count);
      return 0;
    }
    std::memcpy(DataOf(r), p + sizeof(PersistenceRecord), size);
    p += sizeof(PersistenceRecord) + size;
  }
  return 1;
}

namespace {
PersistenceStoreCalls gStoreCalls = {};
}  // namespace

void Persistence_SetStoreCalls(const PersistenceStoreCalls* calls) {
  // Copied, so the caller's struct need not outlive the call.
  gStoreCalls = calls ? *calls : PersistenceStoreCalls{};
}

// The key is written even when the result is null. A name of 0x10 with a global-save id of 0x3
// gives 0x13; without an id call the name is used unchanged.
PersistenceMgr* Persistence_StoreFor(u32 name, int globalSave, u32* key) {
  if (globalSave) {
    *key = name ^ (gStoreCalls.globalSaveId ? gStoreCalls.globalSaveId() : 0);
    return gStoreCalls.gameStore ? gStoreCalls.gameStore() : nullptr;
  }
  *key = name;
  return gStoreCalls.missionStore ? gStoreCalls.missionStore() : nullptr;
}
