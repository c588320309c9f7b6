// The stream-file writer read back through the stream files' own checks and lookups:
// per-type files from a "vaps" description, the duplicated-data file from its text
// layout, and the layout's mistakes named by line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/qornheap.h"
#include "resources/duplic_file.h"
#include "resources/vararraycd.h"
#include "tools/streamwriter.h"
#include "tools/vapstext.h"

namespace {

const char* kRecords = R"(
  array 0
  align 2                  # raised to 16 in a stream file
  record lamp_01
  text 300 "a lamp"
  record lamp_02
  u32 1 2 3
  record post_01
  text 40 "a post"
)";

// EXPECT is used because the fatal ASSERT forms need a function that returns void; after a failure
// the caller gets whatever file holds.
vaps::ByteVec PerTypeFile() {
  vaps::ByteVec blob, file;
  std::string error;
  EXPECT_TRUE(vaps::BuildFromText(kRecords, &blob, &error)) << error;
  EXPECT_TRUE(vaps::StreamFileFromBlob(blob, &file, &error)) << error;
  return file;
}

// A heap copy of n bytes of v from `at` (zeros past its end).
u8* Copy(const vaps::ByteVec& v, size_t at, u32 n) {
  u8* p = static_cast<u8*>(_Mem_AllocAlign(n, 6));
  std::memset(p, 0, n);
  // The test on at keeps v.size() - at from wrapping round. Near the end fewer than n bytes are
  // copied and the zeros stay.
  if (at < v.size()) std::memcpy(p, v.data() + at, std::min<size_t>(n, v.size() - at));
  return p;
}

std::string Text(const vaps::ByteVec& v, size_t at) { return std::string(reinterpret_cast<const char*>(&v[at])); }

TEST(StreamWriter, PerTypeFileRecordsSitOnTheGridWithRoomForTheirReads) {
  const vaps::ByteVec file = PerTypeFile();
  u32 lead = 0;
  // The checks return a message, or null when they pass, and lead comes back as the number of
  // bytes to copy for the index.
  ASSERT_EQ(VarArrayCd_CheckLead(file.data(), (u32)file.size(), &lead), nullptr);
  u8* index = Copy(file, 0, lead);
  VarArray* va = VarArray_NewROM(index, lead, 1);
  ASSERT_NE(va, nullptr);
  EXPECT_EQ(va->dataOffset, (lead + 15) & ~15u);  // the data area lies behind the index
  EXPECT_TRUE(va->data == nullptr || va->data == index + lead);
  ASSERT_EQ(VarArrayCd_CheckIndex(va, (u32)file.size()), nullptr);
  // The sizes are the records' own bytes rounded up to 128: 300 becomes 384, while 12 and 40
  // become 128.
  struct Case {
    const char* name;
    u32 size;
    const char* text;  // null: not text
  };
  for (const Case& c :
       {Case{"lamp_01", 384, "a lamp"}, Case{"lamp_02", 128, nullptr}, Case{"post_01", 128, "a post"}}) {
    unsigned position = 0, size = 0;
    ASSERT_EQ(VarArrayCd_Locate(va, 2, vaps::NameKey(c.name), &position, &size), 1) << c.name;
    EXPECT_EQ(position >> 28, 2u);
    EXPECT_EQ(size, c.size) << c.name;
    // The top four bits give back the 2 passed to VarArrayCd_Locate; the low 28 count units of 16
    // bytes, so 0x20000010 means byte 256.
    const size_t at = (size_t)(position & 0x0FFFFFFF) * 16;
    EXPECT_LE(at + size, file.size()) << c.name;
    if (c.text) {
      EXPECT_EQ(Text(file, at), c.text) << c.name;
    }
    if (!c.text) {
      EXPECT_EQ(vaps::GetU32(file, at + 8), 3u);
    }
  }
  VarArray_Delete(va);
}

TEST(StreamWriter, DuplicatedFileFromItsLayoutReadsBack) {
  // Cell 13 has two blocks, with origin 12 listed before 0, and lamp_02 is named in two blocks.
  // Table kind 1 takes its records from type 0, the one file passed in.
  const char* layout = R"(
    trailer 7
    cell 12
    block 0                # the level start
    table 1 lamp_01 lamp_02
    cell 13
    block 12
    table 1 post_01
    block 0
    table 1 lamp_02 post_01
  )";
  vaps::ByteVec file;
  std::string error;
  ASSERT_TRUE(vaps::BuildDuplFromText(layout, {{0, PerTypeFile()}}, &file, &error)) << error;
  ASSERT_EQ(file.size() % 2048, 0u);
  const u32 bytes = (u32)file.size();
  EXPECT_EQ(vaps::GetU32(file, bytes - 2048 + 4), 7u);

  u32 indexBytes = 0;
  ASSERT_EQ(DuplDataFile_CheckTrailer(&file[bytes - 2048], bytes, &indexBytes), nullptr);
  // The index lies just before the trailer sector and starts on a sector boundary. Its bytes are
  // rounded up to 16 and then to sectors: 100 gives 112, one sector, so it would start 2 x 2048
  // bytes from the end.
  const u32 sectors = (((indexBytes + 15) & ~15u) + 2047) / 2048;
  u8* index = Copy(file, bytes - 2048 * (sectors + 1), (indexBytes + 15) & ~15u);
  ASSERT_EQ(DuplDataFile_SetupCellIndex(index, indexBytes), nullptr);
  const HashCompact* cells = reinterpret_cast<HashCompact*>(index);
  EXPECT_EQ(HashCompact_NumElements(cells), 2u);

  struct Case {
    u32 cell, origin;
    std::vector<const char*> found, absent;
  };
  // The absent names are in the file under other blocks, so not finding them shows that a block's
  // table lists its own records alone.
  const Case cases[] = {{12, 0, {"lamp_01", "lamp_02"}, {"post_01"}},
                        {13, 12, {"post_01"}, {"lamp_01", "lamp_02"}},
                        {13, 0, {"lamp_02", "post_01"}, {"lamp_01"}}};
  for (const Case& c : cases) {
    const DuplCellElement* e = static_cast<const DuplCellElement*>(HashCompact_Find(cells, c.cell));
    ASSERT_NE(e, nullptr) << c.cell;
    // The slot is searched for, so no order of origins is assumed. Without a match it ends at
    // numOrigins, and the assertion stops before offsets and sizes are read out of range.
    u32 slot = 0;
    while (slot < e->numOrigins && e->origins.get()[slot] != c.origin) ++slot;
    ASSERT_LT(slot, (u32)e->numOrigins) << c.cell << " " << c.origin;
    const u32 offset = e->offsets.get()[slot], size = e->sizes.get()[slot];
    ASSERT_EQ(DuplDataFile_CheckBlock(offset, size, bytes), nullptr);
    u8* block = Copy(file, offset, (size + 15) & ~15u);
    HashCompact* tables[kDuplNumTables] = {};
    ASSERT_EQ(DuplDataFile_SetupTables(block, (size + 15) & ~15u, bytes, tables), nullptr);
    for (u32 kind : {0u, 2u, 3u, 4u, 5u}) EXPECT_EQ(HashCompact_Size(tables[kind]), 0u);  // no buckets
    for (const char* name : c.found) {
      const DuplTableElement* t =
          static_cast<const DuplTableElement*>(HashCompact_Find(tables[1], vaps::NameKey(name)));
      ASSERT_NE(t, nullptr) << name;
      // The offset counts from the start of the file, not of the block, as the text lookups below
      // show.
      EXPECT_EQ(t->offset % 16, 0u);
      if (std::string(name) == "lamp_01") {
        EXPECT_EQ(Text(file, t->offset), "a lamp");
      }
      if (std::string(name) == "post_01") {
        EXPECT_EQ(Text(file, t->offset), "a post");
      }
    }
    for (const char* name : c.absent) EXPECT_EQ(HashCompact_Find(tables[1], vaps::NameKey(name)), nullptr) << name;
    // The tables were set up from this copy, so it is freed after the last lookup in them.
    Mem_Free(block);
  }
  Mem_Free(index);
}

TEST(StreamWriter, LayoutMistakesAreNamedByLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Kind 1 looks in type 0 and kind 3 in type 3, which is why the first two messages name
  // different types. Kinds run from 0 to 5, so 6 is the first one refused.
  const Case cases[] = {
      {"cell 1\nblock 0\ntable 1 lamp_09\n", "line 3: no record lamp_09 of type 0"},
      {"cell 1\nblock 0\ntable 3 lamp_01\n", "line 3: no record lamp_01 of type 3"},
      {"table 1 lamp_01\n", "line 1: a table outside a block"},
      {"block 0\n", "line 1: a block outside a cell"},
      {"cell 1\nblock 0\ntable 6 lamp_01\n", "line 3: no table kind 6"},
      {"cell 0x1g\n", "line 1: bad number"},
      {"cells 1\n", "line 1: cannot read"},
  };
  for (const Case& c : cases) {
    vaps::ByteVec file;
    std::string error;
    EXPECT_FALSE(vaps::BuildDuplFromText(c.text, {{0, PerTypeFile()}}, &file, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
