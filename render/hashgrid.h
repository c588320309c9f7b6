// A spatial hash of the X-Z plane: cells of 16 x 16 units, each cell a table of items
// keyed by id. Cells are made on first use and deleted when emptied; their tables come
// from the heap current at the insertion.
#pragma once
#include "core/qornhash.h"
#include "core/qornmath.h"
#include "core/types.h"

class HashGrid {
 public:
  HashGrid(f32 sx, f32 sy, f32 sz);
  // Deletes every cell table, then the cell table.
  ~HashGrid();
  HashGrid(const HashGrid&) = delete;
  HashGrid& operator=(const HashGrid&) = delete;

  // The cell key of a position: x and z truncated toward zero, then 16 units a cell.
  static u32 Key(const V_t* pos);

  void Insert(const V_t* pos, u32 id, void* item);
  void Remove(const V_t* pos, u32 id);
  // Nothing when both positions share a cell or the id is not in the cell of `from`.
  void Move(const V_t* from, const V_t* to, u32 id);
  // The cell table of pos, or null.
  HashTab* FindTable(const V_t* pos) const;
  const V_t& GridSize() const { return mSize; }

 private:
  void RemoveFrom(HashTab* cell, u32 key, u32 id);

  HashTab* mpCells;  // cell key -> HashTab of id -> item
  V_t mSize;
};
