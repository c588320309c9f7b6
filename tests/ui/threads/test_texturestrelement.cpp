// The streamed-texture element over the stream manager and its reader threads: two level
// textures from the texture builder in a per-type stream file on a test disc; what the
// element does while they load, after they arrive and when it goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/qorncrc32.h"
#include "platform/gx/gxstandin.h"
#include "render/gl.h"
#include "resources/texromstr.h"
#include "tests/support/consolecapture.h"
#include "tests/ui/threads/texturedisc.h"
#include "ui/overlay.h"
#include "ui/texturestrelement.h"

namespace {

constexpr u32 kModeQuad = 0x32C8975D, kModeTopBottom = 0x427D1D44;

std::vector<OverlayElement*> gUnloaded;
void Unloaded(OverlayElement* e) { gUnloaded.push_back(e); }

class TextureStrElementTest : public TextureDiscTest {
 protected:
  void SetUp() override {
    TextureDiscTest::SetUp();
    Overlay::mpOverlay->mState = Overlay::kInGame;
    gUnloaded.clear();
  }

  // A 64 x 32 element at (100, 100) showing kRed, its table in the global "e".
  TextureStrElement* Make() {
    const Corvanth::Crc32 name = Corvanth::Crc32::FromValue(kRed);
    auto* e = new TextureStrElement(&name, 100, 100, 32, 64, 1, Unloaded);
    EXPECT_EQ(Overlay::AddElement(e), 1);
    VM::VarType v;
    VM::SetObject(&v, e->GetNomvexTable());
    VM::SetVar(Str_Crc32("e"), &v);
    return e;
  }
  static void SetName(const char* global, u32 value) {
    const VM::VarType v = VM::MakeValue(VM::TYPE_USERDATA, value);
    VM::SetVar(Str_Crc32(global), &v);
  }
  static void Run(const std::string& body) {
    static int n = 0;
    const std::string name = "f" + std::to_string(++n);
    const std::string text = "function " + name + "() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), (name + ".ds").c_str()), 1) << body;
    DScriptMgr::Call(Str_Crc32(name.c_str()), 0, -1);
  }
  static void Frames(OverlayElement* e, int n) {
    for (int i = 0; i < n; ++i) e->Update(nullptr, 1.0f / 60.0f, 0);
  }
  // The strips the element draws (inside the overlay's 2D projection).
  static int StripsDrawn(OverlayElement* e) {
    GXRecord_Start(false, true);
    GL_PushOrtho();
    glEnable(kGLTexture2D);
    e->RenderElement();
    glDisable(kGLTexture2D);
    GL_PopOrtho();
    int n = 0;
    for (const GXCallRecord& c : GXRecord_Calls()) n += std::string(c.name) == "GXPrimitive";
    GXRecord_Stop();
    return n;
  }
};

TEST_F(TextureStrElementTest, AFadeAddedWhileLoadingStartsOnceTheTextureIsReady) {
  DVDTest_HoldDrive(true);
  TextureStrElement* e = Make();
  Run("e:show() e:addfadeeffect(0.25, 'in')");
  Frames(e, 30);
  EXPECT_EQ(e->IsReady(), 0);
  EXPECT_FLOAT_EQ(e->mAlpha, 0.0f);
  EXPECT_EQ(StripsDrawn(e), 0);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([e] { return e->IsReady() == 1; }));
  Frames(e, 5);
  EXPECT_GT(e->mAlpha, 0.0f);
  EXPECT_LT(e->mAlpha, 1.0f);
  Frames(e, 20);
  EXPECT_FLOAT_EQ(e->mAlpha, 1.0f);
  // Drawn now, in its texture.
  EXPECT_EQ(StripsDrawn(e), 1);
  GL_PushOrtho();
  glEnable(kGLTexture2D);
  e->RenderElement();
  glDisable(kGLTexture2D);
  GL_PopOrtho();
  EXPECT_EQ(GXStandIn_PeekColor(130, 479 - 115) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GXStandIn_PeekColor(170, 479 - 115) & 0xFFFFFF, 0u);
}

TEST_F(TextureStrElementTest, ALoadingElementIsNotReadyToDie) {
  DVDTest_HoldDrive(true);
  TextureStrElement* e = Make();
  // Dies when its (no) effects have ended.
  Run("e:addfadeeffect(1, 'in', true) e:cleareffects()");
  EXPECT_EQ(e->OverlayElement::IsReadyToDie(), 1);
  EXPECT_EQ(e->IsReadyToDie(), 0);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([e] { return e->IsReady() == 1; }));
  EXPECT_EQ(e->IsReadyToDie(), 1);
}

TEST_F(TextureStrElementTest, ASecondTextureIsRequestedAndBothMustArrive) {
  TextureStrElement* e = Make();
  ASSERT_TRUE(Pump([e] { return e->IsReady() == 1; }));
  DVDTest_HoldDrive(true);
  SetName("quad", kModeQuad);
  SetName("split", kModeTopBottom);
  SetName("blue", kBlue);
  Run("e:settexturemode(quad, blue)");  // a mode of one texture: nothing requested
  EXPECT_EQ(e->mpSecondStream, nullptr);
  Run("e:settexturemode(split, blue)");
  ASSERT_NE(e->mpSecondStream, nullptr);
  EXPECT_EQ(e->mSecondTexture, kBlue);
  EXPECT_EQ(e->IsReady(), 0);
  EXPECT_EQ(StripsDrawn(e), 0);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([e] { return e->IsReady() == 1; }));
  EXPECT_EQ(StripsDrawn(e), 2);
  // The mode alone keeps the second texture.
  Run("e:settexturemode(split)");
  EXPECT_EQ(e->mSecondTexture, kBlue);
}

TEST_F(TextureStrElementTest, DeletionReleasesBothTexturesAndTellsItsCallbackOnce) {
  TextureStrElement* e = Make();
  SetName("split", kModeTopBottom);
  SetName("blue", kBlue);
  Run("e:settexturemode(split, blue)");
  ASSERT_TRUE(Pump([e] { return e->IsReady() == 1; }));
  EXPECT_EQ(StreamMgr::FindEntry(kRed, kStreamTexture)->GetRefCount(), 1);
  Run("e:remove()");
  ASSERT_EQ(gUnloaded.size(), 1u);
  EXPECT_EQ(gUnloaded[0], static_cast<OverlayElement*>(e));
  ASSERT_TRUE(Pump([] {
    return StreamMgr::FindEntry(kRed, kStreamTexture) == nullptr && StreamMgr::FindEntry(kBlue, kStreamTexture) == nullptr;
  }));
}

// A texture on no stream file: said once with its name (its key when no text names it) and
// where a script asked for it; the element is never ready and draws nothing, but awaits
// nothing either, so it can go like any other.
TEST_F(TextureStrElementTest, ATextureFoundNowhereIsSaidNeverReadyYetSettled) {
  ConsoleCapture console;
  const Corvanth::Crc32 name = Corvanth::Crc32::FromValue(0x0BADBAD0);
  TextureStrElement e(&name, 0, 0, 10, 10, 1, Unloaded);
  EXPECT_EQ(e.mpTexStream, nullptr);
  // Made by no script: the line says no place.
  EXPECT_EQ(console.Count("texture 0x0badbad0 is on no stream file, the element is shown without it\n"), 1)
      << console.Text();
  EXPECT_EQ(e.IsReady(), 0);
  EXPECT_EQ(e.IsSettled(), 1);
  EXPECT_EQ(StripsDrawn(&e), 0);
  EXPECT_EQ(e.IsReadyToDie(), e.OverlayElement::IsReadyToDie());
  // A second texture found nowhere is said too; a resident first one then waits for nothing.
  TextureStrElement* red = Make();
  ASSERT_TRUE(Pump([red] { return red->IsReady() == 1; }));
  SetName("split", kModeTopBottom);
  SetName("nowhere", 0x0BADBAD1);
  Run("e:settexturemode(split, nowhere)");
  // Asked for by a script: where it asked, whole names of its function and the method it called.
  EXPECT_EQ(console.Count("texture 0x0badbad1 is on no stream file, the element is shown without it (script '"), 1)
      << console.Text();
  EXPECT_EQ(console.Count(", line 1, calling 'texturestrelement_settexturemode')\n"), 1) << console.Text();
  EXPECT_EQ(red->IsReady(), 0);
  EXPECT_EQ(red->IsSettled(), 1);
}

}  // namespace

TEST_F(TextureStrElementTest, TheOverlaysStreamedElementWaitsThenEntersItsLayerOnce) {
  DVDTest_HoldDrive(true);
  SetName("red", kRed);
  Run("s = overlay:addtexturestr(red, 0.25, 0.25, 0.1, 0.1, 2)");
  Overlay* o = Overlay::mpOverlay;
  ASSERT_EQ(o->mnPending, 1);
  auto* e = static_cast<TextureStrElement*>(o->mapPending[0]);
  EXPECT_EQ(VM::GetTable(VM::GetVar(Str_Crc32("s"))), e->GetNomvexTable());
  EXPECT_EQ(Overlay::IsPreloadFinished(), 0);
  EXPECT_EQ(o->manLayerCount[2], 0);
  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([e] { return e->IsReady() == 1; }));
  EXPECT_EQ(Overlay::IsPreloadFinished(), 1);
  EXPECT_EQ(Overlay::IsPreloadFinished(), 1);
  ASSERT_EQ(o->manLayerCount[2], 1);
  EXPECT_EQ(o->mapLayer[2][0], e);
  EXPECT_EQ(o->mnPending, 0);
  EXPECT_EQ(o->mnStreamed, 1);
  Overlay::RemoveElement(e);  // its unload callback takes it out of the streamed list
  EXPECT_EQ(o->mnStreamed, 0);
}
