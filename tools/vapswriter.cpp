/*
 * Packs records into big-endian blobs and nests such blobs into a data set. Bytes appends the
 * fields of a record, BlobWriter gathers records and works out the layout only in Build, and
 * DatasetWriter builds its sections and adds them as records to a container. ElementOrder and
 * CompactIndex sort separately by the same rule, so an element index holds for the built blob only
 * while both agree and no record or bucket setting changes afterwards.
 */
#include "tools/vapswriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/qorncrc32.h"

namespace vaps {

Bytes& Bytes::U8(uint8_t v) {
  bytes.push_back(v);
  return *this;
}

Bytes& Bytes::U16(uint16_t v) {
  bytes.push_back((uint8_t)(v >> 8));
  bytes.push_back((uint8_t)v);
  return *this;
}

Bytes& Bytes::U32(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) bytes.push_back((uint8_t)(v >> s));
  return *this;
}

Bytes& Bytes::F32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return U32(u);
}

Bytes& Bytes::Zeros(size_t n) {
  bytes.insert(bytes.end(), n, 0);
  return *this;
}

Bytes& Bytes::Text(const std::string& s, size_t n) {
  // Without this, n - 1 below would wrap round to a huge length.
  if (n == 0) return *this;
  // One byte stays for the closing zero: "lamps" in a field of 4 gives "lam" and a zero.
  const size_t len = std::min(s.size(), n - 1);
  bytes.insert(bytes.end(), s.begin(), s.begin() + len);
  return Zeros(n - len);
}

Bytes& Bytes::Raw(const ByteVec& v) {
  bytes.insert(bytes.end(), v.begin(), v.end());
  return *this;
}

Bytes& Bytes::Pad(size_t n) {
  // At size 35 and n 16 this adds 13 bytes; the outer modulo turns 16 into 0 when the size already
  // fits.
  if (n > 1) Zeros((n - bytes.size() % n) % n);
  return *this;
}

// Overwrites bytes that exist already; at() throws std::out_of_range past the end instead of
// growing the vector.
void PutU32(ByteVec& v, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) v.at(at + i) = (uint8_t)(value >> (24 - 8 * i));
}

uint32_t GetU32(const ByteVec& v, size_t at) {
  return (uint32_t)v.at(at) << 24 | (uint32_t)v.at(at + 1) << 16 | (uint32_t)v.at(at + 2) << 8 | v.at(at + 3);
}

uint32_t NameKey(const std::string& name) { return CrcExact(name); }

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Quotes mean nothing here: a '#' cuts the line wherever it stands, and a blank line gives no
// words.
std::vector<std::string> StatementWords(std::string line) {
  const size_t hash = line.find('#');
  if (hash != std::string::npos) line.resize(hash);
  std::istringstream words(line);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  return w;
}

ByteVec CompactIndex(const std::vector<ByteVec>& elements, uint32_t elementSize, uint32_t buckets,
                     std::vector<size_t>* order) {
  const uint32_t n = (uint32_t)elements.size();
  std::vector<size_t> o(n);
  for (size_t i = 0; i < o.size(); ++i) o[i] = i;
  auto key = [&](size_t i) { return GetU32(elements[i], 0); };
  // Keys 5, 2, 3 in 2 buckets come out as 2, 5, 3: the stable sort keeps 5 before 3. Zero buckets
  // must skip the modulo.
  if (buckets > 0)
    std::stable_sort(o.begin(), o.end(), [&](size_t x, size_t y) { return key(x) % buckets < key(y) % buckets; });
  Bytes out;
  out.U32(buckets).U32(n).U32(32).U32(32 + 4 * buckets).U32(elementSize).Zeros(12);
  // Each entry is the position of the bucket's first element. Keys 5, 2, 3 in 4 buckets give 0, 0,
  // 1, 2: an empty bucket repeats the start of the next one.
  for (uint32_t bucket = 0, e = 0; bucket < buckets; ++bucket) {
    while (e < n && key(o[e]) % buckets < bucket) ++e;
    out.U32(e);
  }
  for (size_t i : o) {
    ByteVec element = elements[i];
    // Keeps the stride fixed: short elements are zero-filled, long ones cut.
    element.resize(elementSize);
    out.Raw(element);
  }
  if (order) *order = o;
  return out.bytes;
}

uint32_t BlobWriter::BucketCount() const {
  if (buckets >= 0) return (uint32_t)buckets;
  return mRecords.empty() ? 1 : (uint32_t)mRecords.size();
}

// Record numbers in element order: grouped by bucket, in added order within one.
std::vector<size_t> BlobWriter::ElementOrder() const {
  std::vector<size_t> order(mRecords.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const uint32_t b = BucketCount();
  if (b > 0)
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return mRecords[x].key % b < mRecords[y].key % b; });
  return order;
}

// A number that was not added gives the record count, as find then returns the end.
uint32_t BlobWriter::ElementIndex(size_t n) const {
  const std::vector<size_t> order = ElementOrder();
  return (uint32_t)(std::find(order.begin(), order.end(), n) - order.begin());
}

int64_t BlobWriter::ElementIndexOfKey(uint32_t key) const {
  const std::vector<size_t> order = ElementOrder();
  for (size_t i = 0; i < order.size(); ++i)
    if (mRecords[order[i]].key == key) return (int64_t)i;
  return -1;
}

ByteVec BlobWriter::Build() const {
  const uint32_t b = BucketCount();
  const uint32_t n = (uint32_t)mRecords.size();
  const size_t align = (size_t)1 << alignment;

  // Record offsets in the data area, in added order.
  std::vector<uint32_t> offsets(n);
  size_t dataSize = 0;
  for (uint32_t i = 0; i < n; ++i) {
    offsets[i] = (uint32_t)dataSize;
    dataSize += mRecords[i].bytes.size();
    // Rounds up to the next record's start: after 20 bytes at alignment 16 it is 32.
    dataSize = (dataSize + align - 1) / align * align;
  }

  std::vector<ByteVec> elements(n);
  for (uint32_t i = 0; i < n; ++i)
    elements[i] = Bytes().U32(mRecords[i].key).U32((uint32_t)mRecords[i].bytes.size()).U32(offsets[i]).bytes;
  const ByteVec index = CompactIndex(elements, 12, b);
  Bytes out;
  out.U32(0x76617073).U32(0).S32((int32_t)n).U16(alignment).U16(0);
  // The last word is the end of the index before padding; the data starts at that value rounded up
  // to the alignment.
  out.U32(word16).U32(type).U32(conversionId).U32(32 + (uint32_t)index.size());
  out.Raw(index);
  out.Pad(align);
  const size_t dataStart = out.Size();
  // Laid out as zeros first, so the gaps between the copied records stay zero.
  out.Zeros(dataSize);
  for (uint32_t i = 0; i < n; ++i)
    std::copy(mRecords[i].bytes.begin(), mRecords[i].bytes.end(), out.bytes.begin() + dataStart + offsets[i]);
  out.Pad(16);
  return out.bytes;
}

BlobWriter& DatasetWriter::Section(uint32_t type) {
  auto it = mSections.find(type);
  if (it == mSections.end()) it = mSections.emplace(type, BlobWriter(type)).first;
  return it->second;
}

ByteVec DatasetWriter::Build() const {
  // Works on a copy, so that a second Build does not add the sections twice.
  BlobWriter c = container;
  for (const auto& [type, section] : mSections) c.Add(type, section.Build());
  return c.Build();
}

}  // namespace vaps
