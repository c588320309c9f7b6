/*
 * Files items by id in cells of the X-Z plane, using a hash table whose values are themselves hash
 * tables. Key turns a position into a cell number, and the other methods go through it, so an item
 * can be found again only with a position in the cell it was inserted into.
 */
#include "render/hashgrid.h"

namespace {

constexpr u32 kBuckets = 15;

s32 Truncate(f32 v) {
  // Far outside the world: clamp rather than overflow the conversion.
  if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
  if (v > 2147483520.0f) return INT32_MAX;
  return (s32)v;
}

void DeleteCell(HashTab*, u32, void* value, void*) { HashTab_Delete(static_cast<HashTab*>(value)); }

}  // namespace

HashGrid::HashGrid(f32 sx, f32 sy, f32 sz) : mpCells(HashTab_New(kBuckets)), mSize{sx, sy, sz} {}

HashGrid::~HashGrid() {
  if (!mpCells) return;
  HashTab_Call(mpCells, DeleteCell, nullptr);
  HashTab_Delete(mpCells);
}

u32 HashGrid::Key(const V_t* pos) {
  const s32 x = Truncate(pos->x), z = Truncate(pos->z);
  // The shift rounds down, also for negatives: x = 35.7 gives cell 2, z = -20 gives -2, stored as
  // 0xFFFE, so the key is 0x0002FFFE. Cells 65536 apart share a key.
  return ((u32)(x >> 4) & 0xFFFF) << 16 | ((u32)(z >> 4) & 0xFFFF);
}

void HashGrid::Insert(const V_t* pos, u32 id, void* item) {
  if (!mpCells) return;
  const u32 key = Key(pos);
  HashTab* cell = static_cast<HashTab*>(HashTab_Find(mpCells, key));
  if (!cell) {
    cell = HashTab_New(kBuckets);
    if (!cell) return;
    HashTab_Insert(mpCells, key, cell);
    if (HashTab_Find(mpCells, key) != cell) {  // no room for the cell's node
      HashTab_Delete(cell);
      return;
    }
  }
  HashTab_Insert(cell, id, item);
}

void HashGrid::RemoveFrom(HashTab* cell, u32 key, u32 id) {
  HashTab_Remove(cell, id);
  if (HashTab_NumEntries(cell) == 0) {
    // The entry goes before the table it points to. The caller's cell pointer may be dangling
    // afterwards.
    HashTab_Remove(mpCells, key);
    HashTab_Delete(cell);
  }
}

void HashGrid::Remove(const V_t* pos, u32 id) {
  if (!mpCells) return;
  const u32 key = Key(pos);
  if (HashTab* cell = static_cast<HashTab*>(HashTab_Find(mpCells, key))) RemoveFrom(cell, key, id);
}

void HashGrid::Move(const V_t* from, const V_t* to, u32 id) {
  if (!mpCells) return;
  const u32 key = Key(from);
  if (key == Key(to)) return;
  HashTab* cell = static_cast<HashTab*>(HashTab_Find(mpCells, key));
  // Fetched before the removal, which may delete the cell.
  void* item = cell ? HashTab_Find(cell, id) : nullptr;
  if (!item) return;
  RemoveFrom(cell, key, id);
  Insert(to, id, item);
}

HashTab* HashGrid::FindTable(const V_t* pos) const {
  return mpCells ? static_cast<HashTab*>(HashTab_Find(mpCells, Key(pos))) : nullptr;
}
