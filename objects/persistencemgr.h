// Persistence stores: saved state blocks of game objects by 32-bit id, on a heap of
// their own, that turn into a flat save-game image and back.
//
// A block is one heap allocation laid out exactly like a record of the image (id, size,
// then the data), so the image is the block count followed by the blocks one after the
// other. Everything in the image is big-endian.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

struct Heap;
struct HashTab;

// One block, and one record of the save-game image.
struct PersistenceRecord {
  be_u32 id;
  be_u32 size;  // bytes of data after the record header
};
static_assert(sizeof(PersistenceRecord) == 8);
static_assert(offsetof(PersistenceRecord, size) == 4);

class PersistenceMgr {
 public:
  static constexpr u32 kBuckets = 123;

  explicit PersistenceMgr(Heap* heap);
  // Frees what blocks are left, then the table.
  ~PersistenceMgr();
  PersistenceMgr(const PersistenceMgr&) = delete;
  PersistenceMgr& operator=(const PersistenceMgr&) = delete;

  // The data of the block of `id`, to be filled by the caller; a new block of `size`
  // bytes (not cleared) when there is none. An existing block smaller than `size`
  // grows, keeping its bytes. Null when the heap is exhausted.
  void* Save(unsigned int id, unsigned int size);
  // The data of the block of `id`, or null.
  void* Load(unsigned int id);
  // The data of the block of `id` when it holds at least `size` bytes, or null. A shorter
  // block (a save whose records were cut) is refused with a console line naming `who`;
  // it stays in the store, and a later Save of `size` grows it.
  void* Load(unsigned int id, unsigned int size, const char* who);
  // The bytes of data of the block whose data is at `data` (as Load or Save gave it).
  static u32 SizeOf(const void* data);
  // Frees every block.
  void Flush();

  // Length of the image: 4 + 8 per block + the bytes of all blocks.
  unsigned int SavegameSizeof();
  // Writes the image (SavegameSizeof bytes).
  void SavegameSave(void* out);
  // Replaces the store's blocks with those of an image of `length` bytes. An image
  // whose counts or sizes run past its length is refused with the store unchanged.
  // A repeated id replaces the earlier record. 1 when the image was taken.
  int SavegameLoad(const void* in, unsigned int length);
  // 1 when an image of `length` bytes holds its count of records within its length
  // (what SavegameLoad checks first); else 0 after a console line naming `who`.
  static int SavegameCheck(const void* in, unsigned int length, const char* who);

  Heap* GetHeap() const { return mpHeap; }
  u32 GetTotal() const { return mTotal; }
  u32 GetNumBlocks() const;

 private:
  PersistenceRecord* Find(u32 id) const;
  // A new block for `id` in the table (replacing the entry of an old one, whose data
  // it starts with up to its size); null when the heap is exhausted.
  PersistenceRecord* NewBlock(u32 id, u32 size, const PersistenceRecord* old);

  Heap* mpHeap;
  u32 mTotal;  // data bytes of all blocks
  HashTab* mpTable;
};

// The game state's two stores and its global-save id, which the object model reaches
// through calls the game state installs (it lies above this library).
struct PersistenceStoreCalls {
  PersistenceMgr* (*missionStore)();
  PersistenceMgr* (*gameStore)();
  u32 (*globalSaveId)();
};
// Installs the calls (null: none; there are then no stores).
void Persistence_SetStoreCalls(const PersistenceStoreCalls* calls);
// The store and key of an object's saved state: `name` in the mission store, or for a
// global-save object `name` XOR the global-save id in the game store. Null when the
// store does not exist.
PersistenceMgr* Persistence_StoreFor(u32 name, int globalSave, u32* key);
