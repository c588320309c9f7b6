// The overlay's records read from text: defaults, the layout, the prompt colour scaled once,
// the effect type converter and the gamma ramp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/qorncrc32.h"
#include "resources/descmgr.h"
#include "tests/support/consolecapture.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

// Each test gets a fresh registry: SetUp creates it and then registers the record types, an order
// the registrations rely on, and TearDown destroys it, so no record outlives its test. If the
// fatal check on mpMgr fails, the test body is skipped but TearDown still runs.
class OverlayDescTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    OverlayDesc_Register();
    EffectDesc_Register();
  }
  void TearDown() override { DescMgr::Destroy(); }

  // Wraps the records in the root element, so a test writes only the records themselves. Loading
  // does not scale the prompt colour; a test that reads it must call DescMgr::Fixup afterwards.
  static void Add(const std::string& body, int group = 3) {
    const std::string text = "<descriptors>" + body + "</descriptors>";
    DescMgr::AddXML(text.data(), (int)text.size(), group);
  }
  // The type constant is passed both as the record's ID and as its type, so this finds the one
  // overlay record without its name.
  static OverlayDesc* Overlay() {
    return static_cast<OverlayDesc*>(DescMgr::FindID(kOverlayDescType, (int)kOverlayDescType));
  }
  static EffectDesc* Effect(const char* name) {
    return static_cast<EffectDesc*>(DescMgr::FindName(name, (int)kEffectDescType));
  }

  // Being a member, the capture is constructed before SetUp and destroyed after TearDown, so it
  // exists while the registry is created and the types are registered.
  ConsoleCapture console;
};

TEST_F(OverlayDescTest, AnEmptyRecordHoldsTheDefaults) {
  Add("<overlay name=\"overlay\"/>");
  DescMgr::Fixup();
  const OverlayDesc* d = Overlay();
  ASSERT_NE(d, nullptr);
  // The casts turn the stored be_f32 values into native floats before the comparison.
  EXPECT_EQ((f32)d->fadeInRate, 2.0f);
  EXPECT_EQ((f32)d->fadeOutRate, -2.0f);
  EXPECT_EQ((f32)d->fadeFullTime, 0.5f);
  EXPECT_EQ((f32)d->interactSize, 1.0f);
  EXPECT_EQ((f32)d->subtitleY, 0.24f);
  EXPECT_EQ((f32)d->subtitleSpacing, 0.04f);
  EXPECT_EQ((f32)d->healthChangeRate, 1.0f);
  EXPECT_EQ((f32)d->frameSpringX, 1.5f);
  EXPECT_EQ((f32)d->frameSpringY, 1.4f);
  EXPECT_EQ((f32)d->frameSpringMass, 0.025f);
  EXPECT_EQ((f32)d->hudDisplayTime, 2.0f);
  EXPECT_EQ((f32)d->cursorSize, 0.05f);
  EXPECT_EQ((u32)d->healthTexture, 0u);
  EXPECT_EQ((s32)d->hudUseToggle, 0);
  // White and opaque, scaled to 0..1 by the fix-up.
  for (const be_f32& c : d->promptColour) EXPECT_EQ((f32)c, 1.0f);
  EXPECT_EQ((f32)d->promptAlpha, 1.0f);
  EXPECT_EQ(console.Text(), "");
}

// Fields are read at raw byte offsets rather than by name, so a member that is moved or resized
// fails here even though code using its name would still compile.
TEST_F(OverlayDescTest, FieldsLandAtTheirOffsetsAndThePromptColourIsScaledOnce) {
  // Names in mixed case must give the CRC of their lower-case spelling. The text also gives
  // texture_wii before texture_ps2, while the record holds ps2 at 128 and wii at 132, so attribute
  // order must not decide the layout.
  const std::string body =
      "<overlay name=\"overlay\">"
      "<fading inrate=\"3\"/>"
      "<health texture=\"Health_Bar\" changerate=\"4.5\"/>"
      "<healthframe springmass=\"0.05\" texture=\"frame\"/>"
      "<continueprompt color=\"255 128 0\" alpha=\"51\" texture_wii=\"press_a\" texture_ps2=\"press_x\"/>"
      "<menufunctions pausemenurootfunc=\"PauseMenu\"/>"
      "<customization custumizepreload=\"cust_pre\"/>"
      "<hud usetoggle=\"true\" displaytime=\"7\"/>"
      "<cursor p2tex2=\"hand2\" size=\"0.1\"/>"
      "</overlay>";
  // The second pass loads the same text after the first record was scaled. Its raw 128 must be
  // scaled again, even if the new record lands at the old address.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    Add(body);
    DescMgr::Fixup();
    DescMgr::Fixup();  // the registry runs every fix-up whenever asked
    const OverlayDesc* d = Overlay();
    ASSERT_NE(d, nullptr);
    const u8* raw = reinterpret_cast<const u8*>(d);
    EXPECT_EQ(be_load<f32>(raw + 0), 3.0f);
    EXPECT_EQ(be_load<f32>(raw + 88), 4.5f);
    EXPECT_EQ(be_load<u32>(raw + 52), Str_Crc32("health_bar"));
    EXPECT_EQ(be_load<u32>(raw + 72), Str_Crc32("frame"));
    EXPECT_EQ(be_load<f32>(raw + 84), 0.05f);
    EXPECT_EQ(be_load<u32>(raw + 128), Str_Crc32("press_x"));
    EXPECT_EQ(be_load<u32>(raw + 132), Str_Crc32("press_a"));
    EXPECT_EQ(be_load<u32>(raw + 168), Str_Crc32("pausemenu"));
    EXPECT_EQ(be_load<u32>(raw + 188), Str_Crc32("cust_pre"));
    EXPECT_EQ(be_load<s32>(raw + 208), 1);
    EXPECT_EQ(be_load<f32>(raw + 212), 7.0f);
    EXPECT_EQ(be_load<u32>(raw + 228), Str_Crc32("hand2"));
    EXPECT_EQ(be_load<f32>(raw + 232), 0.1f);
    // Colour and alpha are divided by 255: 255 gives 1, 128 gives about 0.502 and 51 gives 0.2. A
    // second scaling would leave green near 0.002.
    EXPECT_FLOAT_EQ(be_load<f32>(raw + 144), 1.0f);
    EXPECT_NEAR(be_load<f32>(raw + 148), 0.502f, 1e-3f);
    EXPECT_EQ(be_load<f32>(raw + 152), 0.0f);
    EXPECT_FLOAT_EQ(be_load<f32>(raw + 156), 0.2f);
  }
  // Fixing a record by hand a second time changes nothing either.
  const float green = Overlay()->promptColour[1];
  OverlayDesc_Fixup(Overlay());
  EXPECT_EQ((f32)Overlay()->promptColour[1], green);
}

// Found by the descriptor fuzz target: a record made anew at an old record's address takes
// over the old one's memory of its scaling; a record new to it in the same fix-up must not
// take that memory away, or the next fix-up scales the first record a second time.
TEST_F(OverlayDescTest, ARecordAtAnOldAddressIsScaledOnceWhateverComesAfterIt) {
  // One more than the 32 records the memory holds. Record r starts at 100 + r, so the last one
  // starts at 132.
  constexpr int kMany = 33;
  // Static storage keeps these addresses from being reused by another record once the test has
  // returned.
  static be_f32 records[kMany][4];
  for (int r = 0; r < kMany; ++r)
    for (be_f32& v : records[r]) v = 100.0f + (float)r;
  // Thirty-two records fill the memory of scaled records.
  for (int r = 0; r < 32; ++r) ScaleOnce(records[r], records[r], 4);
  // The first is made anew with other values; a new record follows; the first is fixed up
  // again.
  for (be_f32& v : records[0]) v = 200.0f;
  // The address is known but the values are new, so this call must scale: 200 / 255 is about
  // 0.784. The next call needs room for a new address in a full memory, and the last must leave
  // 0.784 alone; scaling again would give about 0.003.
  ScaleOnce(records[0], records[0], 4);
  ScaleOnce(records[32], records[32], 4);
  ScaleOnce(records[0], records[0], 4);
  EXPECT_FLOAT_EQ((float)records[0][0], 200.0f / 255.0f);
  EXPECT_FLOAT_EQ((float)records[32][0], 132.0f / 255.0f);
}

TEST_F(OverlayDescTest, EffectTypesByNameAndTheRecordLayout) {
  Add("<effect name=\"fx_dof\"><type type=\"Depth_Blur\" technique=\"3\"/>"
      "<strength strength=\"1.5\" strengthdest=\"4\" strengthdelta=\"0.25\"/>"
      "<color r=\"0.5\" g=\"0.25\" b=\"1\"/><fadecolor b=\"0.75\"/></effect>"
      "<effect name=\"fx_odd\"><type type=\"sparkle\"/></effect>"
      "<effect name=\"fx_none\"/>");
  const EffectDesc* e = Effect("fx_dof");
  ASSERT_NE(e, nullptr);
  const u8* raw = reinterpret_cast<const u8*>(e);
  // The type name is matched whatever its case, and depth_blur is 4. The delta lands at 12, ahead
  // of the destination strength at 16, though the text gives them the other way round.
  EXPECT_EQ(be_load<s32>(raw + 0), 4);
  EXPECT_EQ(be_load<s32>(raw + 4), 3);
  EXPECT_EQ(be_load<f32>(raw + 8), 1.5f);
  EXPECT_EQ(be_load<f32>(raw + 12), 0.25f);
  EXPECT_EQ(be_load<f32>(raw + 16), 4.0f);
  EXPECT_EQ(be_load<f32>(raw + 20), 0.5f);
  EXPECT_EQ(be_load<f32>(raw + 28), 1.0f);
  EXPECT_EQ(be_load<f32>(raw + 40), 0.75f);
  // An unknown type name is stored as -1, while a record without a type keeps the default 0.
  EXPECT_EQ((s32)Effect("fx_odd")->type, -1);
  EXPECT_EQ((s32)Effect("fx_none")->type, 0);

  // The order is the ID order. IDs start at 1, hence the id - 1 when indexing.
  const char* names[] = {"mono", "blur", "contrast", "depth_blur", "gel", "bloom", "strobe"};
  char buffer[32];
  for (int id = 1; id <= 7; ++id) {
    EXPECT_EQ(EffectNameToID(names[id - 1]), id);
    EffectIDToName(id, buffer);
    EXPECT_STREQ(buffer, names[id - 1]);
  }
  EXPECT_EQ(EffectNameToID("glow"), -1);
  EXPECT_EQ(EffectNameToID(""), -1);
  for (int id : {0, 8, -1}) {
    // The buffer is filled first, so the empty result proves that an ID outside 1 to 7 writes an
    // empty string rather than leaving the buffer untouched.
    std::strcpy(buffer, "x");
    EffectIDToName(id, buffer);
    EXPECT_STREQ(buffer, "") << id;
  }
}

TEST_F(OverlayDescTest, GammaRampsKeepTheirDefaults) {
  Add("<gammaramp name=\"warm\"><params red=\"0.25\"/></gammaramp>");
  const GammaRampDesc* g = static_cast<const GammaRampDesc*>(DescMgr::FindName("warm", (int)kGammaRampDescType));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ((f32)g->gamma, 1.0f);
  EXPECT_EQ((f32)g->red, 0.25f);
  EXPECT_EQ((f32)g->contrast, 0.0f);
  // These counts pin the number of entries in each type's table, so adding or dropping an entry
  // means changing the number here.
  EXPECT_EQ(DescMgr::GetType((int)kGammaRampDescType)->entryCount, 7);
  EXPECT_EQ(DescMgr::GetType((int)kOverlayDescType)->entryCount, 71);
  EXPECT_EQ(DescMgr::GetType((int)kEffectDescType)->entryCount, 15);
}

}  // namespace
