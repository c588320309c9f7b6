/*
 * Takes finished blobs apart into records and writes them out again, either as a per-type file
 * with new alignment and tail room or as copies in a duplicated-data file; cell records are
 * encoded on their own. For a duplicated-data file the records and blocks are added first, in
 * whatever order, and Build then resolves the kind and key pairs that the blocks list. The text
 * reader drives that same sequence line by line.
 */
#include "tools/streamwriter.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace vaps {

namespace {

// Indexed by table kind: a table of kind 2 takes its records from the stream file of type 6.
constexpr uint32_t kKindDataType[kStreamTableKinds] = {4, 0, 6, 3, 2, 1};

uint64_t RoundUp(uint64_t v, uint64_t n) { return (v + n - 1) / n * n; }

struct BlobRecord {
  uint32_t key;
  ByteVec bytes;
  uint32_t offset;  // from the blob start
};

// The records of a built blob, in index order.
bool ReadBlobRecords(const ByteVec& blob, std::vector<BlobRecord>* out, uint16_t* alignment, std::string* error) {
  if (blob.size() < 64 || GetU32(blob, 0) != 0x76617073) {
    *error = "not a \"vaps\" blob";
    return false;
  }
  *alignment = (uint16_t)(blob[12] << 8 | blob[13]);
  // The field is an exponent of two, 4 standing for 16 bytes; the limit keeps the shift below in
  // range.
  if (*alignment > 16) {
    *error = "alignment out of range";
    return false;
  }
  const uint64_t buckets = GetU32(blob, 32), count = GetU32(blob, 36), elements = GetU32(blob, 44);
  const uint64_t elementSize = GetU32(blob, 48);
  // Record data begins after the 32-byte header, the 32-byte index header, the buckets and the
  // elements, rounded up: 3 buckets and 3 elements of 12 bytes end at 112, which an alignment of 5
  // moves to 128.
  const uint64_t lead = 32 + 32 + 4 * buckets + count * elementSize;
  if (elementSize < 12 || 32 + elements + count * elementSize > blob.size() || lead > blob.size()) {
    *error = "index outside the blob";
    return false;
  }
  const uint64_t dataStart = RoundUp(lead, (uint64_t)1 << *alignment);
  for (uint64_t i = 0; i < count; ++i) {
    const size_t at = (size_t)(32 + elements + i * elementSize);
    const uint64_t size = GetU32(blob, at + 4), start = dataStart + GetU32(blob, at + 8);
    if (start + size > blob.size()) {
      *error = "record outside the blob";
      return false;
    }
    out->push_back({GetU32(blob, at),
                    ByteVec(blob.begin() + (ptrdiff_t)start, blob.begin() + (ptrdiff_t)(start + size)),
                    (uint32_t)start});
  }
  return true;
}

}  // namespace

// Works in two passes: the first assigns every part its offset, the second writes the parts in
// that same order. A part added or moved in one pass only would make the stored offsets wrong.
// With the default four empty views and one plane, and nothing else, the plane is at 124, the
// neighbours at 140 and the views at 140 to 146, in 148 bytes.
ByteVec CellRecordBytes(const CellRecord& s) {
  const uint32_t nViews = (uint32_t)s.views.size();
  uint32_t at = kCellRecordFixedSize + 4 * nViews;
  const uint32_t planes = at;
  at += 16 * (uint32_t)s.planes.size();
  const uint32_t neighbours = at;
  at += 4 * (uint32_t)s.neighbours.size();
  uint32_t loads[kCellRecordLists], releases[kCellRecordLists];
  for (uint32_t k = 0; k < kCellRecordLists; ++k) loads[k] = at, at += 4 * (uint32_t)s.loads[k].size();
  for (uint32_t k = 0; k < kCellRecordLists; ++k) releases[k] = at, at += 4 * (uint32_t)s.releases[k].size();
  const uint32_t extras = at;
  at += 2 * (uint32_t)s.extras.size();
  std::vector<uint32_t> views;
  for (const auto& v : s.views) views.push_back(at), at += 2 + 2 * (uint32_t)v.size();

  Bytes b;
  b.U8((uint8_t)s.planes.size())
      .U8((uint8_t)s.neighbours.size())
      .U8(s.physicalNeighbours)
      .U8((uint8_t)nViews)
      .U32(planes)
      .U32(neighbours);
  for (uint32_t k = 0; k < kCellRecordLists; ++k) b.U32(loads[k]);
  for (uint32_t k = 0; k < kCellRecordLists; ++k) b.U16(s.diff[k]).U16((uint16_t)s.loads[k].size());
  for (uint32_t k = 0; k < kCellRecordLists; ++k) b.U32(releases[k]);
  b.U8(s.createPerFrame).U8(s.releasePerFrame).U16(0).U8(s.flags).U8(0);
  for (uint32_t k = 0; k < kCellRecordLists; ++k) b.U16((uint16_t)s.releases[k].size());
  // With this count and offset the fixed part reaches 108 bytes, the size the first pass began
  // with.
  b.U16((uint16_t)s.extras.size()).U32(extras);
  for (uint32_t v : views) b.U32(v);
  for (const auto& p : s.planes) b.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
  for (uint32_t n : s.neighbours) b.U32(n);
  for (uint32_t k = 0; k < kCellRecordLists; ++k)
    for (uint32_t c : s.loads[k]) b.U32(c);
  for (uint32_t k = 0; k < kCellRecordLists; ++k)
    for (uint32_t c : s.releases[k]) b.U32(c);
  for (uint16_t e : s.extras) b.U16(e);
  for (const auto& v : s.views) {
    b.U16((uint16_t)v.size());
    for (uint16_t i : v) b.U16(i);
  }
  return b.bytes;
}

uint32_t DuplKindDataType(uint32_t kind) { return kind < kStreamTableKinds ? kKindDataType[kind] : 0xFFFFFFFF; }

// Builds the blob, reads it back to find where the records landed, and lengthens the file where
// needed. A copy is used because raising the alignment must not change the member.
ByteVec StreamFileWriter::Build() const {
  BlobWriter w = blob;
  w.alignment = std::max<uint16_t>(w.alignment, 4);
  ByteVec out = w.Build();
  std::vector<BlobRecord> records;
  uint16_t alignment;
  std::string error;
  ReadBlobRecords(out, &records, &alignment, &error);
  // Every record is read as its size rounded up to 128.
  uint64_t end = out.size();
  // A record of 100 bytes at 112 needs the file to reach 240.
  for (const BlobRecord& r : records) end = std::max<uint64_t>(end, r.offset + RoundUp(r.bytes.size(), 128));
  out.resize((size_t)end);
  return out;
}

// Takes the records and header words out of the blob and builds them anew; Build then supplies the
// alignment and tail. A blob that cannot be read leaves out untouched.
bool StreamFileFromBlob(const ByteVec& blob, ByteVec* out, std::string* error) {
  std::vector<BlobRecord> records;
  StreamFileWriter w;
  if (!ReadBlobRecords(blob, &records, &w.blob.alignment, error)) return false;
  w.blob.type = GetU32(blob, 20);
  w.blob.conversionId = GetU32(blob, 24);
  w.blob.word16 = GetU32(blob, 16);
  w.blob.buckets = GetU32(blob, 32);
  for (BlobRecord& r : records) w.Add(r.key, std::move(r.bytes));
  *out = w.Build();
  return true;
}

void DuplFileWriter::AddRecord(uint32_t kind, uint32_t key, ByteVec bytes) { mRecords[{kind, key}] = std::move(bytes); }

void DuplFileWriter::AddBlock(uint32_t cell, uint32_t origin, const Tables& tables) {
  mBlocks.push_back({cell, origin, tables});
}

// Writes the blocks in the order they were added, then the cell index and trailer. Layout l is
// more than a result: later steps look up copies and blocks in it.
bool DuplFileWriter::Build(ByteVec* out, std::string* error, Layout* layout) const {
  Layout l;
  Bytes file;
  for (const Block& b : mBlocks) {
    for (uint32_t k = 0; k < kStreamTableKinds; ++k) {
      for (uint32_t key : b.tables[k]) {
        if (mRecords.count({k, key})) continue;
        std::ostringstream s;
        s << "the block of cell " << b.cell << " from " << b.origin << " lists record " << std::hex << key
          << " of kind " << std::dec << k << ", which was not added";
        *error = s.str();
        return false;
      }
    }
    // The block first, then the copies it is the first to list.
    file.Pad(16);
    // The block comes before its copies but needs their offsets, so its space is held with zeros
    // here and filled in once they are written.
    const size_t blockAt = file.Size();
    uint64_t blockSize = 0;
    for (const auto& t : b.tables) {
      const uint64_t buckets = tableBuckets >= 0 ? (uint64_t)tableBuckets : t.size();
      // A table of two elements with one bucket each takes 32 + 8 + 24 = 64 bytes. The sum has to
      // match what CompactIndex yields, as the block is later copied over this space.
      blockSize += 32 + 4 * buckets + 12 * t.size();
    }
    file.Zeros((size_t)blockSize);
    for (uint32_t k = 0; k < kStreamTableKinds; ++k) {
      for (uint32_t key : b.tables[k]) {
        // A copy written for an earlier block is shared: only its offset goes into this block.
        if (l.copies.count({k, key})) continue;
        file.Pad(16);
        l.copies[{k, key}] = (uint32_t)file.Size();
        file.Raw(mRecords.at({k, key}));
      }
    }
    Bytes block;
    for (uint32_t k = 0; k < kStreamTableKinds; ++k) {
      std::vector<ByteVec> elements;
      for (uint32_t key : b.tables[k])
        elements.push_back(
            Bytes().U32(key).U32(l.copies.at({k, key})).U32((uint32_t)mRecords.at({k, key}).size()).bytes);
      const uint32_t buckets = tableBuckets >= 0 ? (uint32_t)tableBuckets : (uint32_t)elements.size();
      block.Raw(CompactIndex(elements, 12, buckets));
    }
    std::copy(block.bytes.begin(), block.bytes.end(), file.bytes.begin() + (ptrdiff_t)blockAt);
    l.blocks[{b.cell, b.origin}] = {(uint32_t)blockAt, (uint32_t)blockSize};
  }
  file.Pad(16);

  // The cell index: cells in the order of their first block.
  std::vector<uint32_t> cells;
  for (const Block& b : mBlocks)
    if (std::find(cells.begin(), cells.end(), b.cell) == cells.end()) cells.push_back(b.cell);
  std::vector<ByteVec> elements;
  for (uint32_t cell : cells) {
    uint16_t n = 0;
    for (const Block& b : mBlocks) n = (uint16_t)(n + (b.cell == cell));
    elements.push_back(Bytes().U32(cell).U16(0).U16(n).Zeros(12).bytes);
  }
  const uint32_t buckets = cellBuckets >= 0 ? (uint32_t)cellBuckets : std::max<uint32_t>(1, (uint32_t)cells.size());
  std::vector<size_t> order;
  Bytes index;
  index.Raw(CompactIndex(elements, 20, buckets, &order));
  // The lists follow the elements in the sequence CompactIndex reports through order, not in that
  // of cells.
  for (size_t i : order) {
    std::vector<const Block*> mine;
    for (const Block& b : mBlocks)
      if (b.cell == cells[i]) mine.push_back(&b);
    for (const Block* b : mine) index.U32(b->origin);
    for (const Block* b : mine) index.U32(l.blocks.at({b->cell, b->origin}).first);
    for (const Block* b : mine) index.U32(l.blocks.at({b->cell, b->origin}).second);
  }
  file.Pad(kStreamSectorSize);
  l.indexOffset = (uint32_t)file.Size();
  // The length leaves out the padding: an index of 100 bytes still fills one sector, so it starts
  // 4096 bytes before the file's end.
  l.indexBytes = (uint32_t)index.Size();
  file.Raw(index.bytes);
  file.Pad(kStreamSectorSize);
  file.U32(l.indexBytes).U32(trailerWord).Zeros(kStreamSectorSize - 8);
  *out = std::move(file.bytes);
  if (layout) *layout = l;
  return true;
}

// Collects the records of every source first, then reads the layout lines, adding to the writer
// only those records that a table names.
bool BuildDuplFromText(const std::string& text, const std::map<uint32_t, ByteVec>& sources, ByteVec* out,
                       std::string* error) {
  // The records of every source, by data type and key.
  std::map<std::pair<uint32_t, uint32_t>, ByteVec> records;
  for (const auto& [type, bytes] : sources) {
    std::vector<BlobRecord> list;
    uint16_t alignment;
    std::string why;
    if (!ReadBlobRecords(bytes, &list, &alignment, &why)) {
      *error = "the stream file of type " + std::to_string(type) + ": " + why;
      return false;
    }
    for (BlobRecord& r : list) records.emplace(std::make_pair(type, r.key), std::move(r.bytes));
  }

  DuplFileWriter w;
  auto key = [](const std::string& word) -> uint32_t {
    // A word that starts with a digit is a number whose prefix sets the base: 0x10 is 16 and 010
    // is 8. Anything else is hashed as a name.
    if (word.empty() || !std::isdigit((unsigned char)word[0])) return NameKey(word);
    size_t end = 0;
    const unsigned long v = std::stoul(word, &end, 0);
    if (end != word.size() || v > 0xFFFFFFFFul) throw std::invalid_argument(word);
    return (uint32_t)v;
  };
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool haveCell = false, haveBlock = false;
  uint32_t cell = 0, origin = 0;
  DuplFileWriter::Tables tables;
  // Hands the open block to the writer. It has to run before cell or origin changes, as it uses
  // both; with no open block it only clears the tables.
  auto flush = [&] {
    if (haveBlock) w.AddBlock(cell, origin, tables);
    haveBlock = false;
    tables = {};
  };
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    std::vector<std::string> args;
    for (std::string a; words >> a;) args.push_back(a);
    try {
      if (word == "trailer" && args.size() == 1) {
        w.trailerWord = key(args[0]);
      } else if (word == "cell" && args.size() == 1) {
        flush();
        cell = key(args[0]);
        haveCell = true;
      } else if (word == "block" && args.size() == 1) {
        if (!haveCell) return fail("a block outside a cell");
        flush();
        origin = key(args[0]);
        haveBlock = true;
      } else if (word == "table" && !args.empty()) {
        if (!haveBlock) return fail("a table outside a block");
        const uint32_t kind = key(args[0]);
        if (kind >= kStreamTableKinds) return fail("no table kind " + args[0]);
        for (size_t i = 1; i < args.size(); ++i) {
          const uint32_t k = key(args[i]);
          // Records are filed by data type, so the kind is translated first: kind 5 looks in type
          // 1.
          auto it = records.find({DuplKindDataType(kind), k});
          if (it == records.end())
            return fail("no record " + args[i] + " of type " + std::to_string(DuplKindDataType(kind)));
          w.AddRecord(kind, k, it->second);
          tables[kind].push_back(k);
        }
      } else {
        return fail("cannot read \"" + line + "\"");
      }
    } catch (const std::exception&) {
      return fail("bad number in \"" + line + "\"");
    }
  }
  // No later line closes the last block, so it is done here.
  flush();
  return w.Build(out, error);
}

}  // namespace vaps
