// Writer of "vaps" record-array blobs and data sets, for tests and the test disc.
//
// A blob is a 32-byte header, a compact hash index (elements grouped by bucket, in
// the order they were added within a bucket) and the data area with the records,
// each at a multiple of the array's alignment. A data set is an array whose records
// are complete arrays, its sections. All values are written big-endian.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vaps {

typedef std::vector<uint8_t> ByteVec;

// Big-endian record bytes.
class Bytes {
 public:
  Bytes& U8(uint8_t v);
  Bytes& U16(uint16_t v);
  Bytes& U32(uint32_t v);
  Bytes& S32(int32_t v) { return U32((uint32_t)v); }
  Bytes& F32(float v);
  Bytes& Zeros(size_t n);
  // A text field of exactly n bytes, zero-padded (cut to n - 1 characters).
  Bytes& Text(const std::string& s, size_t n);
  Bytes& Raw(const ByteVec& v);
  // Zero bytes up to a multiple of n.
  Bytes& Pad(size_t n);
  size_t Size() const { return bytes.size(); }
  ByteVec bytes;
};

void PutU32(ByteVec& v, size_t at, uint32_t value);
uint32_t GetU32(const ByteVec& v, size_t at);

// The CRC-32 that keys records: the name's bytes as they are.
uint32_t NameKey(const std::string& name);

// The whole of a file, read as it is; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out);

// The words of one line of a builder's text form, '#' and what follows left out.
std::vector<std::string> StatementWords(std::string line);

// A compact hash index over elements of one size whose first word is their key:
// header, bucket table, then the elements grouped by bucket (key modulo the bucket
// count), in the given order within a bucket. `order` receives the given element
// numbers in their index order.
ByteVec CompactIndex(const std::vector<ByteVec>& elements, uint32_t elementSize, uint32_t buckets,
                     std::vector<size_t>* order = nullptr);

class BlobWriter {
 public:
  explicit BlobWriter(uint32_t blobType = 0) : type(blobType) {}

  void Add(uint32_t key, ByteVec record) { mRecords.push_back({key, std::move(record)}); }
  size_t Count() const { return mRecords.size(); }
  // The index position (element index) of the record added n-th.
  uint32_t ElementIndex(size_t n) const;
  // The element index of the first record added with the key, or -1.
  int64_t ElementIndexOfKey(uint32_t key) const;
  ByteVec Build() const;

  uint32_t type;
  uint16_t alignment = 4;  // log2 of the byte alignment of the data area and the records
  int64_t buckets = -1;    // -1: one per record (at least one)
  uint32_t conversionId = 0;
  uint32_t word16 = 0;

 private:
  struct Record {
    uint32_t key;
    ByteVec bytes;
  };
  uint32_t BucketCount() const;
  std::vector<size_t> ElementOrder() const;
  std::vector<Record> mRecords;
};

class DatasetWriter {
 public:
  // The array of a section (made on first use).
  BlobWriter& Section(uint32_t type);
  bool Has(uint32_t type) const { return mSections.count(type) != 0; }
  // The container with one record per section, keyed by its section number, in
  // ascending section order.
  ByteVec Build() const;

  BlobWriter container;

 private:
  std::map<uint32_t, BlobWriter> mSections;
};

}  // namespace vaps
