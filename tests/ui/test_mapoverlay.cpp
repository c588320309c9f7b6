// The world map's records: registration and defaults, the level references the fix-up
// resolves (unloaded, loaded, flushed, of another type, past the list) and keeps on a second
// run, and the test disc's file in text and compiled form.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/guest.h"
#include "core/qorncrc32.h"
#include "resources/descmgr.h"
#include "tests/fuzz/descfuzz.h"
#include "tests/support/consolecapture.h"
#include "tools/ddfwriter.h"
#include "ui/mapoverlay.h"
#include "ui/pictureviewer.h"

namespace {

// Feeds small XML texts and the test disc's files to the descriptor manager and checks the world
// map records that come out. Records are added under a group number, the fix-up then turns level
// names into references, and the cases look the records up by name and type. The group matters
// because flushing and compiling work on one group at a time, which lets a case drop or rewrite
// some records while others stay loaded. Each case gets a manager of its own, created and
// destroyed around it.
std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WorldMapDescTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    // The types must be known to the manager before a case adds records of them.
    WorldMapDesc_Register();
    PictureViewerDesc_Register();
  }
  void TearDown() override { DescMgr::Destroy(); }

  static void Add(const std::string& body, int group = 3) {
    const std::string text = "<descriptors>" + body + "</descriptors>";
    DescMgr::AddXML(text.data(), (int)text.size(), group);
  }
  // The lookup goes by type as well as name, which is what makes the cast valid. It gives null
  // when there is no such record.
  static WorldMapDesc* Map(const char* name) {
    return static_cast<WorldMapDesc*>(DescMgr::FindName(name, (int)kWorldMapDescType));
  }
  static WorldMapLodDesc* Lod(const char* name) {
    return static_cast<WorldMapLodDesc*>(DescMgr::FindName(name, (int)kWorldMapLodDescType));
  }

  ConsoleCapture console;
};

TEST_F(WorldMapDescTest, BothTypesRegisterAndAnEmptyRecordHoldsTheDefaults) {
  const DescMgr::DescType* lod = DescMgr::GetType((int)Str_Crc32("worldmaplod"));
  ASSERT_NE(lod, nullptr);
  // Size and layout are fixed because a compiled file stores the record by its field offsets; a
  // changed size would no longer fit existing files.
  EXPECT_EQ(lod->size, 276u);
  EXPECT_EQ(lod->entryCount, 7);
  EXPECT_EQ(lod->entries, aWorldMapLodDescriptor);
  EXPECT_EQ(lod->fixup, nullptr);
  EXPECT_EQ(lod->parse, nullptr);
  const DescMgr::DescType* map = DescMgr::GetType((int)Str_Crc32("worldmap"));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->size, 68u);
  EXPECT_EQ(map->entryCount, 9);
  EXPECT_EQ(map->entries, aWorldMapDescriptor);
  EXPECT_EQ(map->fixup, &WorldMapDesc_Fixup);

  Add("<worldmaplod name=\"l\"/><worldmap name=\"m\"/>");
  DescMgr::Fixup();
  const WorldMapLodDesc* l = Lod("l");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ((f32)l->sizeX, 256.0f);
  EXPECT_EQ((f32)l->sizeY, 256.0f);
  EXPECT_EQ((s32)l->rows, 1);
  EXPECT_EQ((s32)l->columns, 1);
  EXPECT_EQ((s32)l->textureCount, 0);
  const WorldMapDesc* m = Map("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ((f32)m->lod0TileSizeX, 500.0f);
  EXPECT_EQ((f32)m->originX, 0.0f);
  EXPECT_EQ((f32)m->originZ, 0.0f);
  EXPECT_EQ((f32)m->scrollSpeed, 1.0f);
  EXPECT_EQ((f32)m->zoomSpeed, 1.0f);
  EXPECT_EQ((f32)m->startZoom, 8.0f);
  EXPECT_EQ((s32)m->lodCount, 0);
}

TEST_F(WorldMapDescTest, TheFixupResolvesLevelsToLoadedRecordsAndKeepsThemOnASecondRun) {
  Add("<worldmaplod name=\"near\"><settings rows=\"2\" columns=\"3\"/><texture name=\"a\"/><texture name=\"b\"/>"
      "</worldmaplod>");
  // Put in group 4 so that it can be flushed later while "near", in group 3, stays loaded.
  Add("<worldmaplod name=\"far\"/>", 4);
  Add("<worldmap name=\"other\"/>");
  Add("<worldmap name=\"m\"><lod name=\"near\"/><lod name=\"missing\"/><lod name=\"far\"/><lod name=\"other\"/>"
      "</worldmap>");
  const WorldMapLodDesc* near = Lod("near");
  ASSERT_NE(near, nullptr);
  EXPECT_EQ((s32)near->textureCount, 2);
  EXPECT_EQ((u32)near->textures[1], Str_Crc32("b"));
  WorldMapDesc* m = Map("m");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ((s32)m->lodCount, 4);
  EXPECT_EQ(m->lods[1].addr(), Str_Crc32("missing"));  // the name until the fix-up
  m->lods[5].setAddr(Str_Crc32("far"));                 // past the count: never looked at

  // On the second run the slots hold addresses or 0 instead of names. The fix-up has to recognise
  // a loaded level's address and keep it, or every later run would clear the good references.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    DescMgr::Fixup();
    // addr() is the guest address stored in the record and get() the host pointer it leads to, so
    // both views are checked.
    EXPECT_EQ(m->lods[0].addr(), toGuest(near));
    EXPECT_EQ(m->lods[0].get(), near);
    EXPECT_EQ(m->lods[1].addr(), 0u);  // not loaded
    EXPECT_EQ(m->lods[2].get(), Lod("far"));
    EXPECT_EQ(m->lods[3].addr(), 0u);  // a "worldmap", not a level
    EXPECT_EQ(m->lods[5].addr(), Str_Crc32("far"));
  }
  // A level flushed since: its address no longer names a loaded level.
  DescMgr::Flush(4);
  DescMgr::Fixup();
  EXPECT_EQ(m->lods[0].get(), near);
  EXPECT_EQ(m->lods[2].addr(), 0u);
}

TEST_F(WorldMapDescTest, ACompiledCountBeyondTheListIsCutToTheList) {
  // The level sits in its own group, so flushing group 6 between loads removes the map and leaves
  // the level to resolve against.
  Add("<worldmaplod name=\"near\"/>", 5);
  Add("<worldmap name=\"m\"><lod name=\"near\"/></worldmap>", 6);
  std::vector<u8> file;
  ASSERT_EQ(DdfWriter_Write(file, 6), 1);
  DescMgr::Flush(6);
  // The count in the stored record (data after the magic and the record head).
  const size_t count = 4 + kDescCompiledRecordHead + offsetof(WorldMapDesc, lodCount);
  for (const s32 bad : {1000, -5, 11}) {
    SCOPED_TRACE(bad);
    std::vector<u8> copy = file;
    // Stored big-endian, as the file's fields are, and into a fresh copy so that one bad count
    // does not carry over to the next.
    be_store<s32>(copy.data() + count, bad);
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(copy.data()), (int)copy.size()), 1);
    WorldMapDesc* m = Map("m");
    ASSERT_NE(m, nullptr);
    DescMgr::Fixup();
    // 1000 and 11 are cut to the list's length, which still covers slot 0, so its name resolves.
    // With -5 no slot is visited and slot 0 keeps the name.
    if (bad > 0) {
      EXPECT_EQ(m->lods[0].get(), Lod("near"));
    } else {
      EXPECT_EQ(m->lods[0].addr(), Str_Crc32("near"));
    }
    DescMgr::Flush(6);
  }
}

TEST_F(WorldMapDescTest, TheDiscFileLoadsTheSameRecordsInTextAndCompiledForm) {
  const std::string text = DiscFile("mapviewer.ddf"), compiled = DiscFile("mapviewer_c.ddf");
  ASSERT_FALSE(text.empty());
  DescMgr::AddXML(text.data(), (int)text.size(), 3);
  // Taken before any fix-up, which would overwrite the level names with addresses and spoil the
  // comparison with the compiled load.
  const std::vector<std::vector<u8>> parsed = descfuzz::Take();
  // One map, its two levels and the picture viewer.
  ASSERT_EQ(parsed.size(), 4u);
  // The compiled file is what the writer makes of the text.
  std::vector<u8> written;
  ASSERT_EQ(DdfWriter_Write(written, 3), 4);
  ASSERT_FALSE(compiled.empty());
  EXPECT_EQ(std::string(written.begin(), written.end()), compiled);
  // The parsed records must go first, so that the next Take sees what the compiled file brought
  // and not leftovers of the text.
  DescMgr::Flush(3);
  // The 1 means success and not a count: this file holds four records, which the writer above did
  // count.
  ASSERT_EQ(DescMgr::LoadFile(compiled.data(), (int)compiled.size()), 1);
  EXPECT_EQ(descfuzz::Take(), parsed);

  DescMgr::Fixup();
  const WorldMapDesc* m = Map("worldmap");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ((f32)m->startZoom, 4.0f);
  EXPECT_EQ((f32)m->originZ, 340.0f);
  ASSERT_EQ((s32)m->lodCount, 2);
  EXPECT_EQ(m->lods[0].get(), Lod("worldmap_lod0"));
  EXPECT_EQ(m->lods[1].get(), Lod("worldmap_lod1"));
  EXPECT_EQ((s32)m->lods[1]->rows, 4);
  const auto* v =
      static_cast<const PictureViewerDesc*>(DescMgr::FindName("pictureviewer", (int)kPictureViewerDescType));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ((f32)v->bgColour[0], 1.0f);
  EXPECT_NEAR((f32)v->bgColour[1], 0.502f, 1e-3f);
  ASSERT_EQ((s32)v->pictureCount, 2);
  EXPECT_EQ((u32)v->pictures[1].unlockWorld, Str_Crc32("testgrid"));
  // The console has been captured since the case began, so a complaint by the manager about either
  // form of the file would show here.
  EXPECT_TRUE(console.Text().find("DescMgr") == std::string::npos) << console.Text();
}

}  // namespace
