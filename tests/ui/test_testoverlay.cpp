// The test view's overlay on the test disc: the front-end script's HUD and menu page as the
// test view's frames build them (the pictures are the scene picture test's).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/qornheap.h"
#include "core/qorncrc32.h"
#include "render/testmeshes.h"
#include "script/vm.h"
#include "ui/barelement.h"
#include "ui/counterelement.h"
#include "ui/elasticeffect.h"
#include "ui/elementeffects.h"
#include "ui/minimapelement.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/testoverlay.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"
#include "tests/ui/testviewfixture.h"

namespace {

class TestOverlayRun : public TestViewFixture {
 protected:
  static void Boot() {
    ASSERT_TRUE(TestMeshes_Boot(Z_TEST_DISC)) << "the courtyard's files from " << Z_TEST_DISC;
    ASSERT_TRUE(TestOverlay_Boot());
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // The elements of a layer of the overlay's script type, in layer order.
  template <typename T>
  static std::vector<T*> Of(const Overlay* o, int layer) {
    std::vector<T*> out;
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (o->mapLayer[layer][i]->IsNomvexType(T::kTypeCrc)) out.push_back(static_cast<T*>(o->mapLayer[layer][i]));
    return out;
  }
  static float GlobalNumber(const char* name) {
    const VM::VarType* v = VM::GetVar(Str_Crc32(name));
    return v && v->type == VM::TYPE_NUMBER ? VM::BitsFloat(v->payload) : -1.0f;
  }
  static const TextElement* TextOf(const std::vector<TextElement*>& texts, const char* text) {
    for (const TextElement* t : texts)
      if (std::strcmp(t->mText, text) == 0) return t;
    return nullptr;
  }
};

TEST_F(TestOverlayRun, TheScriptsHUDFadesInTheMenuPageOpensAtFrame45AndAFreshStartEndsIt) {
  Boot();
  Frames(1);
  const Overlay* o = TestOverlay_Overlay();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(TestOverlay_Frames(), 1);
  EXPECT_EQ(o->mWorldActive, 1);
  ASSERT_NE(o->mpDesc, nullptr) << "the \"overlay\" record of universe.ddf";
  // The seven effect records, one of each type, all off.
  ASSERT_EQ(o->mnEffects, 7u);
  int types = 0;
  for (u32 i = 0; i < o->mnEffects; ++i) {
    const EffectDesc* e = o->mapEffects[i];
    ASSERT_NE(e, nullptr);
    const int type = e->type;
    ASSERT_GE(type, 1);
    ASSERT_LE(type, 7);
    types |= 1 << type;
    EXPECT_EQ((f32)e->strength, 0.0f);
  }
  EXPECT_EQ(types, 0xFE);

  // The HUD, all in layer 1: the bar three-quarters full growing right inside its frame, the
  // counter at 42 with the string table's format, the label from the string table, and the
  // mini-map with its two markers, shown.
  ASSERT_EQ(o->manLayerCount[1], 4);
  const MinimapElement* map = MinimapElement::mpMinimapElement;
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(o->mapLayer[1][3], map);
  EXPECT_EQ(map->mVisible, 1);
  EXPECT_EQ(map->mFrameTexture, Str_Crc32("ov_minimap_frame"));
  EXPECT_EQ(map->maPlayerIcon[0], Str_Crc32("ov_minimap_arrow"));
  EXPECT_NEAR(map->mWidth, 120.0f, 1e-3f);
  EXPECT_NEAR(map->mHeight, 120.0f, 1e-3f);
  EXPECT_NEAR(map->mMapXScale, 120.0f, 1e-3f);
  EXPECT_NEAR(map->mMapZScale, 120.0f, 1e-3f);
  ASSERT_EQ(map->NumMarkers(), 2);
  EXPECT_EQ(map->GetMarker(0)->mTexture, Str_Crc32("ov_minimap_tile"));
  EXPECT_EQ(map->GetMarker(1)->mTexture, Str_Crc32("ov_minimap_marker"));
  const std::vector<BarElement*> bars = Of<BarElement>(o, 1);
  const std::vector<CounterElement*> counters = Of<CounterElement>(o, 1);
  const std::vector<TextElement*> labels = Of<TextElement>(o, 1);
  ASSERT_EQ(bars.size(), 1u);
  ASSERT_EQ(counters.size(), 1u);
  ASSERT_EQ(labels.size(), 1u);
  const BarElement* bar = bars[0];
  EXPECT_FLOAT_EQ(bar->mFill, 0.75f);
  EXPECT_EQ(bar->mDirection, BarElement::kGrowRight);
  EXPECT_EQ(bar->mName.Value(), Str_Crc32("ov_bar_frame"));
  EXPECT_EQ(bar->mFillTexture, Str_Crc32("ov_bar_fill"));
  EXPECT_GT(bar->mFillX, 0.0f);
  EXPECT_GT(bar->mFillY, 0.0f);
  EXPECT_LT(bar->mFillX + bar->mFillWidth, bar->mWidth);
  EXPECT_LT(bar->mFillY + bar->mFillHeight, bar->mHeight);
  const CounterElement* counter = counters[0];
  EXPECT_FLOAT_EQ(counter->mCounter, 42.0f);
  EXPECT_STREQ(counter->mFormat, "%03.0f");
  EXPECT_EQ(counter->mName.Value(), Str_Crc32("ov_counter"));
  EXPECT_STREQ(labels[0]->mText, "Crystals");

  // Faded in over half a second: halfway after 15 frames, whole after 30.
  Frames(14);
  for (const OverlayElement* e : {(const OverlayElement*)bar, (const OverlayElement*)counter,
                                  (const OverlayElement*)labels[0]}) {
    EXPECT_EQ(e->mVisible, 1);
    EXPECT_GT(e->mAlpha, 0.3f);
    EXPECT_LT(e->mAlpha, 0.7f);
  }
  Frames(29);  // frame 44: still playing, no page
  EXPECT_EQ(o->mState, Overlay::kInGame);
  for (const OverlayElement* e : {(const OverlayElement*)bar, (const OverlayElement*)counter})
    EXPECT_FLOAT_EQ(e->mAlpha, 1.0f);
  EXPECT_EQ(o->manLayerCount[2] + o->manLayerCount[3] + o->manLayerCount[4], 0);
  EXPECT_EQ(GlobalNumber("menu_calls"), 0.0f);

  // Frame 45: the main menu, whose root function builds the page on its first call.
  Frames(1);
  EXPECT_EQ(o->mState, Overlay::kMainMenu);
  EXPECT_EQ(GlobalNumber("menu_calls"), 1.0f);
  const std::vector<TextureElement*> backdrop = Of<TextureElement>(o, 2);
  const std::vector<TextureElement*> panel = Of<TextureElement>(o, 3);
  const std::vector<TextElement*> texts = Of<TextElement>(o, 4);
  ASSERT_EQ(o->manLayerCount[2], 1);
  ASSERT_EQ(backdrop.size(), 1u);
  EXPECT_EQ(backdrop[0]->mName.Value(), Str_Crc32("ov_backdrop"));
  EXPECT_FLOAT_EQ(backdrop[0]->mAlpha, 0.5f);  // translucent over the whole screen
  EXPECT_FLOAT_EQ(backdrop[0]->mWidth, 640.0f);
  EXPECT_FLOAT_EQ(backdrop[0]->mHeight, 480.0f);
  ASSERT_EQ(o->manLayerCount[3], 2);
  ASSERT_EQ(panel.size(), 2u);
  EXPECT_EQ(panel[0]->mName.Value(), Str_Crc32("ov_panel"));
  ASSERT_EQ(panel[0]->mnEffects, 1);
  EXPECT_EQ(panel[0]->mapEffects[0]->GetName(), ElasticEffect::kName);
  const TextureElement* highlight = panel[1];
  EXPECT_EQ(highlight->mName.Value(), Str_Crc32("ov_highlight"));
  ASSERT_EQ(o->manLayerCount[4], 5);
  ASSERT_EQ(texts.size(), 5u);
  const TextElement* header = TextOf(texts, "MAIN MENU");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->mFont, 0);  // the header font
  const TextElement* items[4] = {TextOf(texts, "New Game"), TextOf(texts, "Continue"), TextOf(texts, "Options"),
                                 TextOf(texts, "Ledge run")};
  for (const TextElement* item : items) {
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mFont, 1);
    EXPECT_GT(header->mY, item->mY);  // under the header
  }
  EXPECT_GT(items[0]->mY, items[1]->mY);
  EXPECT_GT(items[1]->mY, items[2]->mY);
  EXPECT_GT(items[2]->mY, items[3]->mY);
  // The panel holds them all, the header too.
  EXPECT_LT(panel[0]->mY, items[3]->mY);
  EXPECT_GT(panel[0]->mY + panel[0]->mHeight, header->mY);
  // The highlight lies behind the first item only: a lower layer, and across its line.
  EXPECT_GT(items[0]->mY, highlight->mY);
  EXPECT_LT(items[0]->mY, highlight->mY + highlight->mHeight);
  EXPECT_LT(highlight->mY + highlight->mHeight, header->mY);
  EXPECT_GT(highlight->mY, items[1]->mY);

  // Frame 90: the same page (built once), the panel settled on its rectangle, the HUD kept.
  Frames(45);
  EXPECT_EQ(TestOverlay_Frames(), 90);
  EXPECT_EQ(o->mState, Overlay::kMainMenu);
  EXPECT_EQ(GlobalNumber("menu_calls"), 46.0f);
  EXPECT_EQ(o->manLayerCount[1], 4);
  EXPECT_EQ(o->manLayerCount[2], 1);
  EXPECT_EQ(o->manLayerCount[3], 2);
  EXPECT_EQ(o->manLayerCount[4], 5);
  TextureElement* p = panel[0];
  for (int corner = 0; corner < 4; ++corner) {
    f32 restX, restY, x, y;
    ElementEffects_RectCorner(p->mX, p->mY, p->mWidth, p->mHeight, corner, &restX, &restY);
    x = restX, y = restY;
    p->GetPostEffectPos(corner, &x, &y);
    EXPECT_NEAR(x, restX, 2.0f) << corner;
    EXPECT_NEAR(y, restY, 2.0f) << corner;
  }
  for (const TextElement* item : items) EXPECT_FLOAT_EQ(item->mAlpha, 1.0f);

  // Started afresh, the view destroys the overlay it made and makes the next only once no
  // file is pending (the script's texts come from the string table); it leaves an overlay
  // that it did not make alone.
  TestView_Start();
  ASSERT_TRUE(TestOverlay_Start());
  EXPECT_EQ(Overlay::mpOverlay, nullptr);
  EXPECT_EQ(TestOverlay_Frames(), 0);
  DB_QFile(1, "system.cnf", [](Database*, void* data, unsigned, void*) { Mem_Free(data); }, nullptr);
  ASSERT_NE(DB_Pending(), 0u);
  Frames(2);
  EXPECT_EQ(Overlay::mpOverlay, nullptr);
  for (int i = 0; i < 5000 && DB_Pending(); ++i) {
    JobLib_ExecuteUpdateJobs(kFrameTime);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(DB_Pending(), 0u);
  Frames(1);
  ASSERT_NE(TestOverlay_Overlay(), nullptr);
  EXPECT_EQ(TestOverlay_Frames(), 1);
  EXPECT_EQ(TestOverlay_Overlay()->manLayerCount[1], 4);
  TestOverlay_Stop();
  EXPECT_EQ(Overlay::mpOverlay, nullptr);
  TestView_Start();
  ASSERT_TRUE(TestOverlay_Start());
  Overlay::Create();
  Overlay* other = Overlay::mpOverlay;
  ASSERT_NE(other, nullptr);
  Frames(3);
  EXPECT_EQ(TestOverlay_Overlay(), nullptr);
  EXPECT_EQ(TestOverlay_Frames(), 0);
  EXPECT_EQ(Overlay::mpOverlay, other);
  EXPECT_EQ(other->mWorldActive, 0);
  EXPECT_EQ(other->manLayerCount[1], 0);
  TestOverlay_Stop();
  EXPECT_EQ(Overlay::mpOverlay, other);
  Overlay::Destroy();
}

}  // namespace
