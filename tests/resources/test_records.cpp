/*
 * Checks the code that reads packed resource records, and the factory that turns rom instances
 * into objects. Most tests compose a record byte by byte, put it in a heap blob, view it through
 * the record type and compare the returned pointers with offsets worked out by hand. Where a
 * record has a check function, it returns null for an accepted record and otherwise a text naming
 * the reason. The factory test instead registers its records as data sets and installs hooks that
 * log each creation, sharing the log and the active mission through globals.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/guest.h"
#include "resources/citygrid.h"
#include "resources/factorymgr.h"
#include "resources/havokdata.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"
#include "resources/texrom.h"
#include "tests/resources/blobs.h"
#include "tests/resources/streamrecords.h"

namespace {

using vaps::Bytes;

template <class T>
T* As(const HeapBlob& b) {
  // The result points into the blob, so the blob must outlive it, and writes through it change the
  // blob. Nothing here compares the blob's size with T.
  return reinterpret_cast<T*>(b.data());
}

// Rom instances --------------------------------------------------------------

TEST(RomInstance, EmptyEntryAreaHasNothing) {
  HeapBlob b(RomInstanceBytes(1, {}));
  const RomInstance* ri = As<RomInstance>(b);
  EXPECT_EQ(RomInstance_Check(ri, b.size()), nullptr);
  for (u32 tag = 0; tag < 30; ++tag) EXPECT_EQ(RomInstance_FindStreamEntry(ri, tag), nullptr) << tag;
  EXPECT_EQ(RomInstance_Camera(ri), nullptr);
  EXPECT_EQ(RomInstance_Light(ri), nullptr);
  EXPECT_EQ(RomInstance_Children(ri), nullptr);
  EXPECT_EQ(RomInstance_LightMeshes(ri), nullptr);
  EXPECT_EQ(RomInstance_ReflectionMeshes(ri), nullptr);
  EXPECT_EQ(RomInstance_CellInfo(ri), nullptr);
  EXPECT_EQ(RomInstance_Components(ri), nullptr);
  // The two name lookups return a value and not a pointer, so a missing entry shows up as 0.
  EXPECT_EQ(RomInstance_MeshName(ri), 0u);
  EXPECT_EQ(RomInstance_IcsName(ri), 0u);
}

TEST(RomInstance, FirstEntryOfATagCounts) {
  HeapBlob b(RomInstanceBytes(1, {
                                     {kRomEntryMesh, {0, 0xAAAA}},
                                     {kRomEntryComponents, {}},
                                     {kRomEntryChildren, {2, 0x10, 0x11}},
                                     {kRomEntryMesh, {0, 0xBBBB}},
                                     {kRomEntryCellInfo, {7, 8}},
                                     {kRomEntryComponents, {1, 2, 3}},
                                     {kRomEntryLightMeshes, {3, 1}},  // claims more names than it holds
                                     {kRomEntryCamera, {9}},
                                 }));
  const RomInstance* ri = As<RomInstance>(b);
  const u8* area = b.data() + sizeof(RomInstance);
  // The check accepts this record although its light mesh entry claims three names and holds one.
  // It is the accessor that turns that entry down below.
  ASSERT_EQ(RomInstance_Check(ri, b.size()), nullptr);
  EXPECT_EQ(RomInstance_MeshName(ri), 0xAAAAu);
  EXPECT_EQ(RomInstance_Components(ri), nullptr);  // the first tag-14 entry is empty
  be_u32* children = RomInstance_Children(ri);
  // An entry is two header words followed by its payload. The mesh entry fills bytes 0 to 16 and
  // the empty components entry 16 to 24, so the children header is at 24 and its payload at 32.
  // Word 0 of that payload is the count, and the names follow.
  ASSERT_EQ(children, reinterpret_cast<const be_u32*>(area + 32));
  EXPECT_EQ((u32)children[2], 0x11u);
  be_u32* cell = RomInstance_CellInfo(ri);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ((u32)cell[1], 8u);
  EXPECT_EQ(RomInstance_LightMeshes(ri), nullptr);
  // The same sum carried on: children end at 44, the second mesh at 60, cell info at 76, the
  // second components at 96 and light meshes at 112. Eight bytes of header then put the camera
  // payload at 120.
  EXPECT_EQ(RomInstance_Camera(ri), area + 120);

  // Walking by hand: each entry's successor.
  be_u32* e = reinterpret_cast<be_u32*>(b.data() + sizeof(RomInstance));
  EXPECT_EQ(reinterpret_cast<u8*>(SkipStreamEntry(e)), area + 16);
}

// The word at 104 gives the entry area's length in words, and the area starts at 108. The two
// entries take four words each, so the length is 8, and the spare word added below makes nine
// available. A length of 10 therefore leaves the record, while 9 stays inside but ends in a lone
// word that cannot hold a header. The word at 108 + 4 is the first entry's own length, header
// included.
TEST(RomInstance, CheckFindsMalformedAreas) {
  struct Case {
    const char* what;
    size_t at;
    u32 value;
    u32 cut;
  } cases[] = {
      {"rom instance cut short", 0, 0, 100},     {"entry area outside the record", 104, 10, 0},
      {"malformed tagged entry", 108 + 4, 1, 0},  // shorter than its header
      {"malformed tagged entry", 108 + 4, 9, 0},  // runs past the area
      {"malformed tagged entry", 104, 9, 0},      // one word left over
  };
  for (const Case& c : cases) {
    vaps::ByteVec v = RomInstanceBytes(1, {{kRomEntryMesh, {1, 1}}, {kRomEntryCellInfo, {1, 2}}});
    v.push_back(0), v.push_back(0), v.push_back(0), v.push_back(0);  // room for a fifth word
    vaps::PutU32(v, c.at, c.value);
    // A cut of 0 keeps the whole record.
    if (c.cut) v.resize(c.cut);
    HeapBlob b(v);
    const char* why = RomInstance_Check(As<RomInstance>(b), b.size());
    ASSERT_NE(why, nullptr) << c.what;
    EXPECT_STREQ(why, c.what);
  }
}

// Grid definitions -----------------------------------------------------------

TEST(GridDefinition, FindsTheFirstRowWithTheName) {
  Bytes bytes;
  bytes.U32(3).U32(0).U16(0).U8(0).U8(0).U32(0);
  // The name 0x20 appears twice so that the test can tell the first match from a later one.
  for (u32 crc : {0x10u, 0x20u, 0x20u}) bytes.U32(crc).U32(0).U32(0);
  HeapBlob b(bytes.bytes);
  GridDefinition* grid = As<GridDefinition>(b);
  ASSERT_EQ(GridDefinition_Check(grid, b.size()), nullptr);
  CityGridInstance* rows = reinterpret_cast<CityGridInstance*>(grid + 1);
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, 0x10), rows);
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, 0x20), rows + 1);
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, 0x30), nullptr);
  // The rows are still in memory, so finding nothing now shows that the count bounds the search.
  grid->numInstances = 0;
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, 0x10), nullptr);
}

// Textures -------------------------------------------------------------------

vaps::ByteVec TextureBytes(u32 type, u16 w, u16 h, u32 paletteOffset, u32 imageBytes) {
  Bytes b;
  // The fields and padding before the image add up to 128 bytes. The palette offset counts from
  // the end of level 0, and imageBytes has to include room for any palette.
  b.U32(type).U16(0).U16(w).U16(h).U16(0).U32(paletteOffset).Zeros(112).Zeros(imageBytes);
  return b.bytes;
}

// Width and height halve freely, while a level's size and address use dimensions raised to the
// format's minimum block. For the 16 x 8 kPixTypeCI8 texture, level 2 is 4 x 2 but takes 8 x 8 =
// 64 bytes. Level 1, 8 x 4, is also stored as 64, so level 2 starts at 128 + 128 + 64 = 320.
TEST(TexRom, MipLevelsKeepTheirMinimumBlock) {
  struct Case {
    u32 type;
    u16 w, h;
    u32 level;
    u32 width, height;  // without the block minimum
    u32 bytes;
    u32 imageAt;  // from the record start
  } cases[] = {
      {kPixTypeCI4, 32, 32, 0, 32, 32, 512, 128},
      {kPixTypeCI4, 32, 32, 3, 4, 4, 32, 128 + 512 + 128 + 32},  // 8 x 8 at 4 bits
      {kPixTypeCI8, 16, 8, 2, 4, 2, 64, 128 + 128 + 64},
      {kPixType24, 8, 8, 2, 2, 2, 48, 128 + 192 + 48},  // 4 x 4 at 24 bits
      {kPixType32, 8, 8, 3, 1, 1, 64, 128 + 256 + 64 + 64},
      {0x01044444, 8, 8, 3, 1, 1, 2, 128 + 128 + 32 + 8},  // 16 bits, no minimum
      {0x00800000, 8, 4, 1, 4, 2, 8, 128 + 32},
  };
  for (const Case& c : cases) {
    // No image bytes are needed, since sizes and addresses follow from the header alone.
    HeapBlob b(TextureBytes(c.type, c.w, c.h, 0, 0));
    const TexRom* t = As<TexRom>(b);
    EXPECT_EQ(TexRom_MipMapWidth(t, c.level), c.width) << std::hex << c.type;
    EXPECT_EQ(TexRom_MipMapHeight(t, c.level), c.height) << std::hex << c.type;
    EXPECT_EQ(TexRom_MipMapSizeofLevel(t, c.level), c.bytes) << std::hex << c.type;
    EXPECT_EQ(TexRom_MipMapImage(t, c.level) - b.data(), c.imageAt) << std::hex << c.type;
  }
  HeapBlob b(TextureBytes(kPixTypeCI4, 8, 8, 0, 0));
  // Shifting a 32-bit value by 40 is undefined in C++, so a level this high needs its own handling
  // to give 0.
  EXPECT_EQ(TexRom_MipMapWidth(As<TexRom>(b), 40), 0u);
}

TEST(TexRom, CopyPaletteCopiesBothBanks) {
  // 8 x 8 at 8 bits: level 0 is 64 bytes; the palettes sit 16 and 32 bytes after it.
  HeapBlob dst(TextureBytes(kPixTypeCI8, 8, 8, 16, 64 + 16 + 1024));
  HeapBlob src(TextureBytes(kPixTypeCI8, 8, 8, 32, 64 + 32 + 1024));
  be_u16* from = TexRom_Palette(As<TexRom>(src));
  ASSERT_EQ(reinterpret_cast<u8*>(from) - src.data(), 128 + 64 + 32);
  // Two banks of 256 two-byte entries make 1,024 bytes. Every entry gets its own value, so a copy
  // from the wrong bank or index would show.
  for (u32 i = 0; i < 512; ++i) from[i] = (u16)(0x1000 + i);

  struct Case {
    s32 first, count;
    u32 lo, hi;  // entries expected copied per bank: [lo, hi)
  } cases[] = {{10, 3, 10, 13}, {250, 20, 250, 256}, {-2, 4, 0, 2}, {300, 4, 0, 0}};
  for (const Case& c : cases) {
    be_u16* to = TexRom_Palette(As<TexRom>(dst));
    // Cleared for each case, so entries copied by the previous one cannot pass as new.
    for (u32 i = 0; i < 512; ++i) to[i] = 0;
    TexRom_Palettized_CopyPalette(As<TexRom>(dst), As<TexRom>(src), c.first, c.count);
    for (u32 i = 0; i < 512; ++i) {
      const u32 entry = i % 256;
      const bool copied = entry >= c.lo && entry < c.hi;
      EXPECT_EQ((u16)to[i], copied ? 0x1000 + i : 0) << c.first << " " << i;
    }
  }
}

TEST(TexRom, CheckKeepsThePaletteOfAPalettisedTextureInsideTheRecord) {
  // 8 x 8 at 8 bits: level 0 is 64 bytes, the palette 1,024 bytes at `offset` after it.
  const u32 kPalettised = 0x30800000;
  // The far offset tests for wraparound: 128 + 64 + 0xFFFFFFF0 is 176 in 32 bits, and a palette
  // there would end at 1200, inside the 1216-byte record. A 32-bit sum would thus accept it.
  struct Case {
    const char* what;
    u32 type, offset, imageBytes;
    const char* why;  // null: accepted
  } cases[] = {
      {"palette right at the end", kPalettised, 16, 64 + 16 + 1024, nullptr},
      {"palette cut by a byte", kPalettised, 16, 64 + 16 + 1023, "texture palette outside the record"},
      {"no palette at all", kPalettised, 0, 64, "texture palette outside the record"},
      {"offset far past the end", kPalettised, 0xFFFFFFF0, 64 + 1024, "texture palette outside the record"},
      {"unpalettised: offset not read", kPixTypeCI8, 0xFFFFFFF0, 64, nullptr},
  };
  for (const Case& c : cases) {
    HeapBlob b(TextureBytes(c.type, 8, 8, c.offset, c.imageBytes));
    const char* why = TexRom_Check(As<TexRom>(b), b.size());
    // EXPECT_STREQ treats two null pointers as equal, so accepted and refused cases share this
    // line.
    EXPECT_STREQ(why, c.why) << c.what;
  }
}

// Collision data -------------------------------------------------------------

Bytes SoupMesh(u32 tris, u32 mopp) {
  Bytes b;
  // The kind word stands before the 28-byte soup header, and the offsets in the test below count
  // from the header, after that word.
  b.U32(kHavokMeshSoup).U32(3).U32(tris).U32(mopp).F32(0).F32(0).F32(0).F32(1);
  b.Zeros(36);
  for (u32 t = 0; t < tris; ++t) b.U16(0).U16(1).U16(2);
  // A triangle is three 16-bit indices, 6 bytes, so an odd number of them ends halfway through a
  // word.
  if (tris & 1) b.Zeros(2);
  // The code is padded to a multiple of 16: 5 bytes take 16, 16 stay 16 and 0 take none.
  b.Zeros((mopp + 15) / 16 * 16);
  return b;
}

TEST(HavokData, SoupPadsItsTrianglesToAWord) {
  struct Case {
    u32 tris;
    u32 mopp;
    u32 codeAt;  // from the soup header
    u32 next;
  } cases[] = {{3, 5, 28 + 36 + 18 + 2, 28 + 36 + 20 + 16},
               {4, 16, 28 + 36 + 24, 28 + 36 + 24 + 16},
               {1, 0, 28 + 36 + 8, 28 + 36 + 8}};
  for (const Case& c : cases) {
    Bytes b;
    // These 64 bytes are the file header, which is why the first mesh's kind word is expected at
    // 64.
    b.Zeros(52).U32(2).Zeros(8);
    b.Raw(SoupMesh(c.tris, c.mopp).bytes);
    // A hull of two groups and three planes follows.
    b.U32(0).U32(2).U32(7).U32(3).Zeros(32).Zeros(96).Zeros(48);
    HeapBlob blob(b.bytes);
    ASSERT_EQ(HavokData_Check(blob.data(), blob.size()), nullptr) << c.tris;
    HavokDataHeader* h = HavokData_GetHeader(blob.data());
    be_u32* kind = HavokData_GetFirstMesh(h);
    EXPECT_EQ(reinterpret_cast<u8*>(kind) - blob.data(), 64);
    ASSERT_EQ((u32)*kind, kHavokMeshSoup);
    auto* soup = reinterpret_cast<HavokDataSoupHeader*>(kind + 1);
    const u8* s = reinterpret_cast<u8*>(soup);
    EXPECT_EQ(HavokDataSoup_GetMOPPCode(soup) - s, c.codeAt) << c.tris;
    EXPECT_EQ(reinterpret_cast<u8*>(HavokDataSoup_GetVert(soup, 2)) - s, 28 + 24);
    EXPECT_EQ(reinterpret_cast<u8*>(HavokDataSoup_GetTri(soup, 1)) - s, 28 + 36 + 6);
    be_u32* next = HavokData_GetNextMesh(soup);
    EXPECT_EQ(reinterpret_cast<u8*>(next) - s, c.next) << c.tris;
    auto* hull = reinterpret_cast<HavokDataHullHeader*>(next + 1);
    const u8* hb = reinterpret_cast<u8*>(hull);
    // Past the hull's 44-byte header come groups of 48 bytes and then planes of 16, so plane 2 is
    // at 44 + 2 * 48 + 2 * 16.
    EXPECT_EQ(HavokDataHull_GetFourVert(hull, 1) - hb, 44 + 48);
    EXPECT_EQ(reinterpret_cast<u8*>(HavokDataHull_GetPlane(hull, 2)) - hb, 44 + 96 + 32);
    // After the last mesh the result is the end of the data and not null, so a walk over the
    // meshes has to know when to stop.
    EXPECT_EQ(reinterpret_cast<u8*>(HavokData_GetNextMesh(hull)) - blob.data(), (long)blob.size());
  }
}

// Halos ----------------------------------------------------------------------

TEST(RomHalo, FadeMovesTowardTheTarget) {
  struct Case {
    f32 from, to, time, dt, start;
    std::vector<f32> after;  // the value after each call
  } cases[] = {
      {0, 1, 2, 0.5f, 0, {0.25f, 0.5f, 0.75f, 1, 1}},
      {1, 0, 0.5f, 0.2f, 1, {0.6f, 0.2f, 0}},
      {0, 1, 2, 0.5f, 1, {1}},  // already there
      {0, 1, 2, 0.5f, 3, {1}},  // past the target
      {0, 1, 0, 0.5f, 0, {1}},  // no fade time: done at once
      {0.5f, 0.5f, 1, 0.1f, 0.2f, {0.5f}},
  };
  for (const Case& c : cases) {
    RomHalo halo = {};
    halo.alpha = c.start;
    for (f32 want : c.after) {
      RomHalo_FadeOn(&halo, c.from, c.to, c.time, c.dt);
      EXPECT_FLOAT_EQ((f32)halo.alpha, want) << c.from << "->" << c.to << " start " << c.start;
    }
  }
  RomHalo halo = {};
  for (int i = 0; i < 4; ++i) RomHalo_FadeOn(&halo, 0, 1, 2, 0.5f);
  EXPECT_EQ((f32)halo.alpha, 1.0f);  // exactly
}

// Object creation ------------------------------------------------------------

struct CreateCall {
  RomInstanceStr* rom;
  CityGridInstance* city;
  int deleteWhenUnlocked, persistenceAllowed;
  ComponentContainer* parent;
  u32 persistenceId;
  int archetype;
};
std::vector<CreateCall> gCreated;
u32 gActiveMission = 0;

ComponentContainer* RecordCreate(RomInstanceStr* rom, CityGridInstance* city, int del, int persist,
                                 ComponentContainer* parent, u32 id, int archetype) {
  gCreated.push_back({rom, city, del, persist, parent, id, archetype});
  // The rom pointer stands in for the new object. It is just compared, never used as a container,
  // and lets the test see that CreateObj returns the hook's result.
  return reinterpret_cast<ComponentContainer*>(rom);
}

// Mission 0 marks a record that belongs to no mission, so it passes whichever mission is active.
int MissionFilter(u32 missionId) { return missionId == 0 || missionId == gActiveMission; }

TEST(FactoryMgr, KindOrArchetypeDecidesTheObject) {
  FactoryMgr::SetCreateContainer(RecordCreate);
  FactoryMgr::RegisterActiveCB(MissionFilter);
  gActiveMission = 0x77;
  // Without an archetype, the kind picks a built-in one, and kinds 0 and 1 also look at the class
  // CRC. A record with its own archetype creates an object even for kinds that otherwise give
  // none, and the hook then receives 0. The mission filter comes before both: kind 5 with mission
  // 0x78 yields nothing despite its archetype. The built-in values here are all positive as int,
  // which leaves -1 free.
  struct Case {
    u32 kind, classCrc, mission, archetype;
    int expected;  // -1: no object
  } cases[] = {
      {0, 0x0378E7DF, 0, 0, (int)0x6B0B9E0C},
      {0, 0x12345678, 0, 0, 0x1708E488},
      {1, 0xDDD33117, 0, 0, 0x20F1D8CB},
      {1, 0xDDD33118, 0, 0, -1},
      {1, 0, 0, 0, -1},
      {2, 0, 0, 0, 0x025179A6},
      {3, 0, 0, 0, -1},
      {4, 0, 0, 0, -1},
      {5, 0, 0, 0, 0x7682B23F},
      {6, 0, 0, 0, -1},
      {7, 0, 0, 0, 0x52D853D9},
      {8, 0, 0, 0, -1},
      {4, 0, 0, 0xABC, 0},
      {1, 0xDDD33118, 0, 0xABC, 0},
      {2, 0, 0x77, 0, 0x025179A6},
      {2, 0, 0x78, 0, -1},
      {5, 0, 0x78, 0xABC, -1},
  };
  StreamRecords stream;
  for (const Case& c : cases) {
    // Every case registers its record under the same id, 1, so the previous group must be flushed
    // before the next is added.
    const int group = StreamRecords::AddDataset(kSectionInstances, 1,
                                                RomInstanceBytes(1, {}, c.kind, c.classCrc, c.mission, c.archetype));
    ASSERT_NE(group, 0);
    RomInstanceStr* entry = RomInstanceStr::Create(1, 0, 0);
    ASSERT_NE(entry, nullptr);
    RomInstanceStr& str = *entry;
    struct Release {
      RomInstanceStr* e;
      int group;
      // As a destructor this also runs on the continue below and when an ASSERT returns early. The
      // entry is given up before the data set holding its record is flushed.
      ~Release() {
        e->Delete(0);
        DB_Flush(group);
      }
    } release{entry, group};
    CityGridInstance cell = {};
    gCreated.clear();
    ComponentContainer* obj = FactoryMgr::CreateObj(&str, &cell, 2);
    if (c.expected < 0) {
      EXPECT_EQ(obj, nullptr) << c.kind << " " << std::hex << c.classCrc;
      EXPECT_TRUE(gCreated.empty());
      continue;
    }
    ASSERT_EQ(gCreated.size(), 1u) << c.kind << " " << std::hex << c.classCrc;
    const CreateCall& call = gCreated[0];
    EXPECT_EQ(obj, reinterpret_cast<ComponentContainer*>(&str));
    EXPECT_EQ(call.city, &cell);
    EXPECT_EQ(call.deleteWhenUnlocked, 1);
    EXPECT_EQ(call.persistenceAllowed, 1);
    EXPECT_EQ(call.parent, nullptr);
    // The last argument of CreateObj arrives as the persistence id.
    EXPECT_EQ(call.persistenceId, 2u);
    EXPECT_EQ(call.archetype, c.expected) << c.kind;
  }
  // Both hooks are static and would otherwise stay installed for the tests that run later.
  FactoryMgr::RegisterActiveCB(nullptr);
  FactoryMgr::SetCreateContainer(nullptr);
}

}  // namespace
