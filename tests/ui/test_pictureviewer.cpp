// The picture viewer's record: registration, defaults, the pictures list, and the background
// colour scaled to 0..1 once per loaded record however often the fix-ups run.
#include <gtest/gtest.h>

#include <string>

#include "core/qorncrc32.h"
#include "resources/descmgr.h"
#include "tests/support/consolecapture.h"
#include "ui/overlaydesc.h"
#include "ui/pictureviewer.h"

namespace {

// Loads small XML descriptor texts into a descriptor manager and checks the picture viewer records
// that come out. Each test gets its own manager: SetUp creates it and registers the record type,
// and TearDown destroys it. Tests load records through Add and look them up with Viewer. The
// colour test also runs the fix-ups by hand, since the scaling happens there.
class PictureViewerDescTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    // A fatal failure here leaves SetUp before the registration and keeps the test body from
    // running; TearDown still runs.
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    PictureViewerDesc_Register();
  }
  void TearDown() override { DescMgr::Destroy(); }

  // Wraps the records in the root element, so callers pass only the records. The default group 3
  // is the one the colour test flushes.
  static void Add(const std::string& body, int group = 3) {
    const std::string text = "<descriptors>" + body + "</descriptors>";
    DescMgr::AddXML(text.data(), (int)text.size(), group);
  }
  // The cast is unchecked and relies on the type passed to the lookup. An unknown name gives null,
  // so callers assert before reading.
  static PictureViewerDesc* Viewer(const char* name) {
    return static_cast<PictureViewerDesc*>(DescMgr::FindName(name, (int)kPictureViewerDescType));
  }

  ConsoleCapture console;
};

TEST_F(PictureViewerDescTest, TheTypeRegistersAndReadsItsPictures) {
  const DescMgr::DescType* t = DescMgr::GetType((int)0x09BEC787);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ((u32)t->id, Str_Crc32("pictureviewer"));
  EXPECT_EQ(t->size, 1308u);
  EXPECT_EQ(t->entryCount, 16);
  EXPECT_EQ(t->entries, aPictureViewerDescriptor);
  EXPECT_EQ(t->fixup, &PictureViewerDesc_Fixup);

  Add("<pictureviewer name=\"empty\"/>"
      "<pictureviewer name=\"v\"><settings textx=\"0.25\" lockedtexture=\"lock\"/>"
      "<picture texture=\"t0\" name=\"n0\" x=\"0.1\" width=\"0.5\"/>"
      "<picture texture=\"t1\" unlockworld=\"w\" unlocknumnotes=\"7\" unlocknumsheet=\"8\" unlocknumkids=\"9\"/>"
      "</pictureviewer>");
  const PictureViewerDesc* empty = Viewer("empty");
  ASSERT_NE(empty, nullptr);
  // A record without a settings element keeps zero defaults.
  for (const be_f32& c : empty->bgColour) EXPECT_EQ((f32)c, 0.0f);
  EXPECT_EQ((s32)empty->pictureCount, 0);
  EXPECT_EQ((u32)empty->lockedTexture, 0u);
  const PictureViewerDesc* v = Viewer("v");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ((f32)v->textX, 0.25f);
  EXPECT_EQ((u32)v->lockedTexture, Str_Crc32("lock"));
  ASSERT_EQ((s32)v->pictureCount, 2);
  EXPECT_EQ((u32)v->pictures[0].texture, Str_Crc32("t0"));
  EXPECT_EQ((u32)v->pictures[0].name, Str_Crc32("n0"));
  EXPECT_EQ((f32)v->pictures[0].x, 0.1f);
  EXPECT_EQ((f32)v->pictures[0].width, 0.5f);
  // The first picture gives no unlock attributes, so its count stays 0 while the second reads 7.
  EXPECT_EQ((s32)v->pictures[0].unlockNumNotes, 0);
  EXPECT_EQ((u32)v->pictures[1].unlockWorld, Str_Crc32("w"));
  EXPECT_EQ((s32)v->pictures[1].unlockNumNotes, 7);
  EXPECT_EQ((s32)v->pictures[1].unlockNumSheet, 8);
  EXPECT_EQ((s32)v->pictures[1].unlockNumKids, 9);
  // The list ends at 32 pictures.
  std::string many = "<pictureviewer name=\"many\">";
  // Eight more pictures than the list holds; the count must stop at 32, not reach 40.
  for (int i = 0; i < 40; ++i) many += "<picture x=\"0.5\"/>";
  Add(many + "</pictureviewer>");
  const PictureViewerDesc* m = Viewer("many");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ((s32)m->pictureCount, 32);
}

TEST_F(PictureViewerDescTest, TheBackgroundColourIsScaledOncePerRecord) {
  Add("<pictureviewer name=\"v\"><settings bgcolor=\"255 128 0\"/></pictureviewer>"
      "<pictureviewer name=\"w\"><settings bgcolor=\"51 0 255\"/></pictureviewer>");
  // Dividing again on a second run would turn 255 into 1 and then about 0.0039, so the same values
  // are expected after each run.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    DescMgr::Fixup();
    const PictureViewerDesc* v = Viewer("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ((f32)v->bgColour[0], 1.0f);
    EXPECT_NEAR((f32)v->bgColour[1], 0.50196f, 1e-5f);
    EXPECT_EQ((f32)v->bgColour[2], 0.0f);
    // 51 / 255 = 0.2: the second record is scaled on its own, not skipped because the first was
    // done.
    EXPECT_NEAR((f32)Viewer("w")->bgColour[0], 0.2f, 1e-6f);
  }
  // A record loaded again later, in the place of the first: scaled once more, as new.
  DescMgr::Flush(3);
  Add("<pictureviewer name=\"v\"><settings bgcolor=\"255 128 0\"/></pictureviewer>");
  DescMgr::Fixup();
  // The second run shows that the reloaded record, too, is scaled only once.
  DescMgr::Fixup();
  EXPECT_EQ((f32)Viewer("v")->bgColour[0], 1.0f);
  EXPECT_NEAR((f32)Viewer("v")->bgColour[1], 0.50196f, 1e-5f);
}

}  // namespace
