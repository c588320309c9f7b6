/*
 * Checks the text language that describes data sets and single arrays. A good text goes through
 * BuildFromText into a byte blob, which is either read at fixed offsets or passed to Load, giving
 * a live data set whose records are found by section and name CRC. Bad texts must be refused with
 * an exact message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/cs_skelanim.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "resources/dataset.h"
#include "resources/rominstance.h"
#include "tools/trackwriter.h"
#include "tools/vapstext.h"

namespace {

// Copies the blob into heap memory and opens a data set on it. If the data set refuses the blob,
// both are released here and the result is null. On success the caller releases the data set with
// Dataset_Delete. Dataset_Fixup is left to the caller, so a test can also look at records as they
// were loaded.
Dataset* Load(const vaps::ByteVec& v) {
  void* blob = _Mem_AllocAlign((u32)v.size(), 7);
  std::memcpy(blob, v.data(), v.size());
  Dataset* ds = Dataset_New();
  if (!Dataset_NewROM(ds, blob, (u32)v.size())) {
    Mem_Free(blob);
    Dataset_Delete(ds);
    return nullptr;
  }
  return ds;
}

TEST(VapsText, DescribedDataSetLoadsAndResolves) {
  const char* text = R"(
    # a level in miniature
    dataset
    section 9
    buckets 1
    record track_a
      u8 1 2 0 0
      u16 1 1
      f32 160
      u32 0
    record "track b"
      u8 1 2 0 0
      u16 1 1
      f32 4000 0
    section 13
    record run
      text 64 "run"
      f32 0 0
      u32 1 0
      index 9 "track b"
      u32 0
      zero 128
      index 9 track_a
      u32 0xffffffff -1
    section 14
    record lamp_01
      crc lamp_01
      u32 0 0 0
      zero 8
      u32 0
      f32 1 2 3 0 0 0 1
      zero 20
      f32 0 -1 -1 -1 1 1 1
      area
        entry 19
          u32 5 6
        end
        entry 20
          u32 1
          crc child   # a child instance
        end
      end
  )";
  vaps::ByteVec blob;
  std::string error;
  ASSERT_TRUE(vaps::BuildFromText(text, &blob, &error)) << error;
  Dataset* ds = Load(blob);
  ASSERT_NE(ds, nullptr);
  // Comes before the animation getters below, which are expected to return pointers to the track
  // records that the text names with index.
  Dataset_Fixup(ds, nullptr);

  auto* ri = static_cast<RomInstance*>(Dataset_Find(ds, kSectionInstances, CrcExact("lamp_01")));
  ASSERT_NE(ri, nullptr);
  EXPECT_EQ((u32)ri->name, CrcExact("lamp_01"));
  // Each entry holds two words of values, 5 6 and 1 child, and counts two words more: 4 + 4 = 8.
  EXPECT_EQ((u32)ri->entryWords, 4u + 4u);
  be_u32* cell = RomInstance_CellInfo(ri);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ((u32)cell[0], 5u);
  be_u32* children = RomInstance_Children(ri);
  ASSERT_NE(children, nullptr);
  // Word 0 is the 1 written before the child's CRC in entry 20.
  EXPECT_EQ((u32)children[1], CrcExact("child"));

  auto* anim = static_cast<SkelAnim*>(Dataset_Find(ds, kSectionSkelAnims, CrcExact("run")));
  ASSERT_NE(anim, nullptr);
  EXPECT_STREQ(anim->name, "run");
  EXPECT_EQ(SkelAnim_Notetrack(anim), Dataset_Find(ds, 9, CrcExact("track b")));
  EXPECT_EQ(SkelAnim_PosAnim(anim, 0), Dataset_Find(ds, 9, CrcExact("track_a")));
  // The words 0xffffffff and -1 after track_a are two spellings of the same value, and both mean
  // that there is no track.
  EXPECT_EQ(SkelAnim_RotAnim(anim, 0), nullptr);
  EXPECT_EQ(SkelAnim_ScaleAnim(anim, 0), nullptr);
  // The run record itself holds no 160. That number occurs only in track_a, so the times come from
  // the position track and not from the 4000 in track b.
  EXPECT_EQ((f32)anim->startTime, 160.0f);
  EXPECT_EQ((f32)anim->endTime, 160.0f);
  Dataset_Delete(ds);
}

TEST(VapsText, SingleArrayCarriesItsSettings) {
  vaps::ByteVec blob;
  std::string error;
  // A numeric record name is taken as the key itself, not hashed; the word at 64 shows it.
  ASSERT_TRUE(vaps::BuildFromText("array 3\nalign 7\nbuckets 0\nconversion 9\nrecord 0x1234\nu32 7\n", &blob, &error))
      << error;
  EXPECT_EQ(vaps::GetU32(blob, 20), 3u);
  EXPECT_EQ(vaps::GetU32(blob, 24), 9u);
  EXPECT_EQ(vaps::GetU32(blob, 32), 0u);         // no buckets
  EXPECT_EQ(vaps::GetU32(blob, 28), 32u + 44u);  // header, index header and one element
  EXPECT_EQ(vaps::GetU32(blob, 64), 0x1234u);    // the element's key
  // The 32 + 44 = 76 bytes before it are padded up to 128, which is 2 to the power 7. The 7 read
  // here is the record's own value, not the align setting.
  EXPECT_EQ(vaps::GetU32(blob, 128), 7u);        // the record at the 128-byte data area
}

TEST(VapsText, TrackBlocksWriteTracksIntoRecords) {
  vaps::ByteVec blob;
  std::string error;
  ASSERT_TRUE(vaps::BuildFromText(R"(
    dataset
    section 9
    record ramp
      track KeyLinF
      flags 0x04     # wraps after the last key
      key 0 1
      key 4800 2
      end
    record steps
      track KeyStpV
      key 160 1 2 3
      end
  )",
                                  &blob, &error))
      << error;
  Dataset* ds = Load(blob);
  ASSERT_NE(ds, nullptr);
  vaps::ByteVec want;
  // The same track built directly: type 0 for KeyLinF, then the flags, then two fields the text
  // leaves unset, then the keys as time and values.
  ASSERT_TRUE(vaps::BuildTrack({0, 0x04, -1, -1, {{0, {1}}, {4800, {2}}}}, &want, &error)) << error;
  const void* ramp = Dataset_Find(ds, 9, CrcExact("ramp"));
  ASSERT_NE(ramp, nullptr);
  // Compares just the length of the expected track, so padding after it in the data set does not
  // matter.
  EXPECT_EQ(std::memcmp(ramp, want.data(), want.size()), 0);
  // Type 17 is KeyStpV. The buffer is reused, so this relies on BuildTrack replacing the old
  // contents instead of appending to them.
  ASSERT_TRUE(vaps::BuildTrack({17, 0, -1, -1, {{160, {1, 2, 3}}}}, &want, &error)) << error;
  const void* steps = Dataset_Find(ds, 9, CrcExact("steps"));
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(std::memcmp(steps, want.data(), want.size()), 0);
  Dataset_Delete(ds);
}

TEST(VapsText, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"record a\n", "line 1: start with 'dataset' or 'array <type>'"},
      {"dataset\narray 2\n", "line 2: 'array' must come first, once"},
      {"dataset\nrecord a\n", "line 2: records of a data set belong to a section"},
      {"array 1\nu32 5\n", "line 2: 'u32' outside a record"},
      {"array 1\nrecord a\nu32 0x100000000\n", "line 3: bad number: 0x100000000"},
      {"array 1\nrecord a\nu8 300\n", "line 3: value out of range for u8: 300"},
      {"array 1\nrecord a\nf32 1.5x\n", "line 3: bad float: 1.5x"},
      {"array 1\nrecord a\nentry 4\nu32 1\n", "line 4: entry without end"},
      {"array 1\nrecord a\nend\n", "line 3: end without entry or area"},
      {"array 1\nrecord a\ntext 4 \"abc\n", "line 3: unterminated quote"},
      {"dataset\nsection 13\nrecord a\nindex 9 missing\n", "line 4: no record 'missing' in that section"},
      {"array 1\nrecord a\nwibble 3\n", "line 3: unknown statement 'wibble'"},
      {"array 9\nrecord a\ntrack KeyLinV\nkey 0 1 2\nend\n", "line 4: track: key 0: takes 3 values, not 2"},
      {"array 9\nrecord a\ntrack KeyLinV\nkey 0 1 2 3\n", "line 4: track without end"},
      {"array 9\nrecord a\ntrack\n", "line 3: track <key type>"},
      {"", "line 0: nothing described"},
  };
  for (const Case& c : cases) {
    vaps::ByteVec blob;
    std::string error;
    EXPECT_FALSE(vaps::BuildFromText(c.text, &blob, &error)) << c.text;
    // Full equality, so changing the wording of a message in the builder means changing it here
    // too.
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
