// The overlay's preload of streamed texture elements over the stream manager and its
// reader threads: pending elements move into their layers once their textures are
// resident (or on no stream file), the others keep waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/qorncrc32.h"
#include "tests/ui/threads/texturedisc.h"
#include "tests/support/consolecapture.h"
#include "ui/texturestrelement.h"

namespace {

constexpr u32 kMissing = 0x7E570013;

std::vector<u32> gReady;  // name CRCs of the elements the ready callback was told about
void ReadyCB(int nargs, int) {
  NomvexObject* o = nargs > 0 ? NomvexObject::GetThis(&VM::mpStack[0], OverlayElement::kTypeCrc) : nullptr;
  gReady.push_back(o ? static_cast<OverlayElement*>(o)->mName.Value() : 0);
}

class OverlayPreloadTest : public TextureDiscTest {
 protected:
  void SetUp() override {
    TextureDiscTest::SetUp();
    gReady.clear();
  }

  // A streamed element of that texture waiting in the overlay's pending list.
  static TextureStrElement* Pending(u32 texture, int layer = 1) {
    const Corvanth::Crc32 name = Corvanth::Crc32::FromValue(texture);
    auto* e = new TextureStrElement(&name, 0, 0, 10, 10, layer, &Overlay::UnloadedStreamCB);
    EXPECT_EQ(Overlay::AddPendingStream(e), 1);
    return e;
  }
  static bool InLayer(OverlayElement* e, int layer) {
    const Overlay* o = Overlay::mpOverlay;
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (o->mapLayer[layer][i] == e) return true;
    return false;
  }

  ConsoleCapture mConsole;
};

TEST_F(OverlayPreloadTest, ThreePendingTheLastStillLoadingTwoMoveAndTheResultIsFalse) {
  Overlay* o = Overlay::mpOverlay;
  DScriptMgr::AddFunction("ready", -1, &ReadyCB, nullptr);
  o->mpTextureReadyCB = VM::GetFunction(VM::GetVar(Str_Crc32("ready")));
  VM::LockObject(o->mpTextureReadyCB);
  TextureStrElement* red = Pending(kRed);
  TextureStrElement* blue = Pending(kBlue, 3);
  ASSERT_TRUE(Pump([&] { return red->IsReady() && blue->IsReady(); }));
  // The held drive keeps the third one's read waiting.
  DVDTest_HoldDrive(true);
  TextureStrElement* loading = Pending(kGreen, 2);
  EXPECT_EQ(Overlay::IsPreloadFinished(), 0);
  // Walked from the last: the loading one waits; blue, then red, each told to the script.
  EXPECT_EQ(gReady, (std::vector<u32>{kBlue, kRed}));
  ASSERT_EQ(o->mnPending, 1);
  EXPECT_EQ(o->mapPending[0], loading);
  EXPECT_EQ(o->mnStreamed, 2);
  EXPECT_TRUE(InLayer(red, 1));
  EXPECT_TRUE(InLayer(blue, 3));
  EXPECT_FALSE(InLayer(loading, 2));
  EXPECT_EQ(Overlay::IsPreloadFinished(), 0);
  EXPECT_EQ(gReady.size(), 2u);
  // Deleting a streamed element takes it out of the streamed list; the teardown step is
  // done once none is left.
  Overlay::RemoveElement(red);
  EXPECT_EQ(o->mnStreamed, 1);
  EXPECT_EQ(Overlay::IsDynArrayCleared(), 0);
  Overlay::RemoveElement(blue);
  EXPECT_EQ(Overlay::IsDynArrayCleared(), 1);
  // Once its read lands it follows.
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([&] { return loading->IsReady() != 0; }));
  EXPECT_EQ(Overlay::IsPreloadFinished(), 1);
  EXPECT_EQ(gReady, (std::vector<u32>{kBlue, kRed, kGreen}));
  VM::UnlockObject(o->mpTextureReadyCB);
  o->mpTextureReadyCB = nullptr;
}

// A texture on no stream file is said by name when it is asked for; its element waits for
// nothing: the preload moves it into its layer (where it draws nothing) and is finished.
TEST_F(OverlayPreloadTest, AnElementOnNoStreamFileJoinsItsLayerAndThePreloadEnds) {
  Overlay* o = Overlay::mpOverlay;
  TextureStrElement* red = Pending(kRed);
  TextureStrElement* missing = Pending(kMissing, 2);
  EXPECT_EQ(mConsole.Count("texture 0x7e570013 is on no stream file"), 1) << mConsole.Text();
  ASSERT_TRUE(Pump([&] { return red->IsReady() != 0; }));
  EXPECT_EQ(Overlay::IsPreloadFinished(), 1);
  EXPECT_TRUE(InLayer(red, 1));
  EXPECT_TRUE(InLayer(missing, 2));
  EXPECT_EQ(o->mnPending, 0);
  EXPECT_EQ(o->mnStreamed, 2);
  EXPECT_EQ(mConsole.Count("7e570013"), 1);
  // A record that is no texture is said when it arrives, and waited for no longer.
  TextureStrElement* bad = Pending(kBad, 3);
  ASSERT_TRUE(Pump([&] { return bad->IsSettled() != 0; }));
  EXPECT_EQ(bad->IsReady(), 0);
  EXPECT_EQ(mConsole.Count("texture 7e570004 is bad"), 1) << mConsole.Text();
  EXPECT_EQ(Overlay::IsPreloadFinished(), 1);
  EXPECT_TRUE(InLayer(bad, 3));
}

TEST_F(OverlayPreloadTest, AReadyElementWaitsWhileItsLayerIsFull) {
  Overlay* o = Overlay::mpOverlay;
  std::vector<TextureStrElement*> fillers;
  for (int i = 0; i < Overlay::kLayerSize; ++i) {
    const Corvanth::Crc32 name = Corvanth::Crc32::FromValue(kMissing);
    auto* e = new TextureStrElement(&name, 0, 0, 1, 1, 4, nullptr);
    ASSERT_EQ(Overlay::AddElement(e), 1);
    fillers.push_back(e);
  }
  TextureStrElement* red = Pending(kRed, 4);
  ASSERT_TRUE(Pump([&] { return red->IsReady() != 0; }));
  // The overlay's frame runs the preload step too.
  Overlay::Update(nullptr, nullptr, 1.0f / 60);
  EXPECT_EQ(o->mnPending, 1);
  EXPECT_EQ(o->manLayerCount[4], Overlay::kLayerSize);
  EXPECT_TRUE(mConsole.Contains("Overlay::IsPreloadFinished - no room in layer 4"));
  EXPECT_EQ(Overlay::IsPreloadFinished(), 0);
  Overlay::RemoveElement(fillers.back());
  EXPECT_EQ(Overlay::IsPreloadFinished(), 1);
  EXPECT_TRUE(InLayer(red, 4));
  EXPECT_EQ(o->mnPending, 0);
}

}  // namespace
