// Writer of a level's stream files, for tests and the test disc.
//
// A per-type file ("_r", "_m", "_d", "_t", "_c", "_a", "_i") is a "vaps" blob whose
// records each start at a multiple of 16, with at least their size rounded up to 128
// behind their start, since a record is read as that many bytes.
//
// The duplicated-data file ("_s") holds, for every (cell, origin cell) pair, a table
// block of six compact hash tables (kinds 0 cells, 1 rom instances, 2 collision
// shapes, 3 textures, 4 mesh data, 5 meshes) of elements {name CRC, offset, size}
// locating record copies in the file; each block is followed by the copies it is the
// first to list. Then, on whole 2,048-byte sectors, the cell index (a compact hash
// table keyed by cell id, elements {cell id, u16 0, u16 n, three words}, followed per
// element by its n origins, n block offsets and n block sizes), and last a sector
// with the trailer {index length in bytes, a word}. All values are big-endian.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/vapswriter.h"

namespace vaps {

constexpr uint32_t kStreamSectorSize = 2048;
constexpr uint32_t kStreamTableKinds = 6;

// A world-grid cell record (stream type 4): the 108-byte fixed part, the view offsets,
// then planes, neighbours, the six load lists, the six release lists, the extra
// objects and the views; offsets count from the record's start.
constexpr uint32_t kCellRecordFixedSize = 108;
constexpr uint32_t kCellRecordLists = 6;  // cells, rom instances, collision, meshes, mesh data, textures

struct CellRecord {
  std::vector<uint32_t> neighbours;
  uint8_t physicalNeighbours = 0;  // the first ones of the neighbour list
  std::vector<std::vector<uint16_t>> views = {{}, {}, {}, {}};
  std::vector<uint16_t> extras;
  // Per list: its diff part (the first `diff` entries), then the complete list.
  std::array<std::vector<uint32_t>, kCellRecordLists> loads;
  std::array<uint16_t, kCellRecordLists> diff{};
  std::array<std::vector<uint32_t>, kCellRecordLists> releases;
  uint8_t createPerFrame = 15, releasePerFrame = 20, flags = 0;
  std::vector<std::array<float, 4>> planes = {{1, 0, 0, 100}};
};

ByteVec CellRecordBytes(const CellRecord& cell);

// The data type (entry type) whose records a duplicated-data table kind copies.
uint32_t DuplKindDataType(uint32_t kind);

class StreamFileWriter {
 public:
  void Add(uint32_t key, ByteVec record) { blob.Add(key, std::move(record)); }
  ByteVec Build() const;

  BlobWriter blob;  // its alignment is raised to 16 bytes when lower
};

// Turns a built "vaps" blob into a per-type stream file; false with a message when
// the blob is unreadable.
bool StreamFileFromBlob(const ByteVec& blob, ByteVec* out, std::string* error);

class DuplFileWriter {
 public:
  typedef std::array<std::vector<uint32_t>, kStreamTableKinds> Tables;

  // Where Build put things (bytes from the file start).
  struct Layout {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> copies;                       // (kind, key) -> offset
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> blocks;  // (cell, origin) -> offset, size
    uint32_t indexOffset = 0;
    uint32_t indexBytes = 0;
  };

  // A record that blocks may list, by table kind; its copy is written once.
  void AddRecord(uint32_t kind, uint32_t key, ByteVec bytes);
  // The block for entering `cell` from `origin` (0: the level start), listing per
  // table kind the keys of its records.
  void AddBlock(uint32_t cell, uint32_t origin, const Tables& tables);
  // False with a message when a block lists a record that was not added.
  bool Build(ByteVec* out, std::string* error, Layout* layout = nullptr) const;

  uint32_t trailerWord = 0;
  int64_t cellBuckets = -1;   // -1: one per cell
  int64_t tableBuckets = -1;  // -1: one per element (none for an empty table)

 private:
  struct Block {
    uint32_t cell, origin;
    Tables tables;
  };
  std::map<std::pair<uint32_t, uint32_t>, ByteVec> mRecords;
  std::vector<Block> mBlocks;
};

// The text form read by the "streambuild" command's "dupl" mode, line by line
// ('#' starts a comment; names are CRC-32 keys unless given as numbers):
//   trailer 7                  the trailer's second word
//   cell 12                    following blocks belong to cell 12
//   block 0                    a block for entering the cell from cell 0
//   table 1 lamp_01 0x1234     the block's table of kind 1 lists these records
// `sources` maps data types to their per-type stream files, which hold the records.
bool BuildDuplFromText(const std::string& text, const std::map<uint32_t, ByteVec>& sources, ByteVec* out,
                       std::string* error);

}  // namespace vaps
