// The duplicated-data stream file: per pair of neighbouring cells, tables locating
// copies of the records a cell needs. Placeholder until the stream files: it opens
// its file and knows no cell, so it answers no lookup.
#pragma once
#include "core/types.h"

struct CDVDFile;
struct WiiFile;

class CDuplDataFile {
 public:
  static constexpr u32 kNameSize = 128;

  explicit CDuplDataFile(const char* name);
  ~CDuplDataFile();
  CDuplDataFile(const CDuplDataFile&) = delete;
  CDuplDataFile& operator=(const CDuplDataFile&) = delete;

  // 1 when the file can answer lookups for its current cell.
  int Update();
  // 1 when the cell's tables are being read.
  int OnCellChange(unsigned cellId, unsigned fromCellId);
  void OnPreloadCellHash(unsigned fromCellId, u32* cellIds, unsigned count);
  // A current cell is set and its tables are present.
  int IsReady() const;
  // Table kinds: 0 cells, 1 rom instances, 2 collision shapes, 3 textures, 4 mesh
  // data, 5 meshes.
  int FindData(u32 kind, unsigned crc, unsigned* position, unsigned* size);
  u32 GetFileSector() const { return 0; }

  u32 GetState() const { return mState; }
  u32 GetCurrentCell() const { return mCurrentCell; }
  void SetFileNumber(u32 n) { mFileNumber = n; }
  WiiFile* GetWiiFile() const { return mpWiiFile; }

 private:
  u32 mState;  // 0 not open, 3 ready
  u32 mCurrentCell;
  CDVDFile* mpHandle;
  u32 mFileNumber;
  char mName[kNameSize];
  WiiFile* mpWiiFile;
};
