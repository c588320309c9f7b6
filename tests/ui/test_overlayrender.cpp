// The overlay's drawing: what it queues in which render bin under which condition, and
// what the call-backs draw, read back as pixels of the frame or as recorded strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/movie_avi.h"
#include "render/rendermgr.h"
#include "render/underwatereffect.h"
#include "render/varnis.h"
#include "resources/dataset.h"
#include "resources/db.h"
#include "resources/stringmgr.h"
#include "resources/texromstr.h"
#include "tests/resources/streamrecords.h"
#include "tests/ui/drawtestutil.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

// Colours are packed as Pixel() returns them, with red in the low byte, then green, then blue. Two
// of them can therefore be joined with |, so kRed | kGreen is 0x00FFFF, yellow.
constexpr u32 kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBlack = 0, kWhite = 0xFFFFFF;

// Texture names of the tests.
constexpr u32 kCursorTex = 0xC0750001, kCursorHiTex = 0xC0750002, kIrisTex = 0x1215A001;
constexpr u32 kHealthTex = 0x4EA17001, kFrameTex = 0x4EA17002, kLoadIconTex = 0x10AD1C01;

// One entry of a render bin, reduced to what the queueing tests compare. The defaulted operator==
// lets whole vectors be compared at once, so order, bin, call-back and flags must all agree.
struct Queued {
  u32 bin;
  RenderObjFn fn;
  u32 flags;
  bool operator==(const Queued&) const = default;
};

// Turns a call-back's address into a short word for failure messages. The table is searched from
// the top, and a call-back it does not list comes out as "?", so a new one should get a row here.
std::string NameOf(RenderObjFn fn) {
  const struct {
    RenderObjFn fn;
    const char* name;
  } kNames[] = {
      {Overlay::RenderCB, "hud"},
      {Overlay::RenderElementsCB, "elements"},
      {Overlay::RenderSysElemCB, "system"},
      {Overlay::RenderEffectsCB, "effects"},
      {Overlay::RenderMovieCB, "movie"},
      {Overlay::RenderFadeCB, "fade"},
      {Overlay::RenderIrisCB, "iris"},
      {Overlay::RenderLoadingIconCB, "loadicon"},
      {Overlay::RenderHBMBanIconCB, "ban"},
      {Overlay::RenderCursorCB, "cursor"},
      {UnderwaterEffect::RenderCB, "underwater"},
  };
  for (const auto& n : kNames)
    if (n.fn == fn) return n.name;
  return "?";
}

// Writes each entry as "bin:name/flags", for example "15:hud/2 15:elements/2 ", so that a failed
// comparison can be read without looking up addresses.
std::string Describe(const std::vector<Queued>& q) {
  std::string out;
  for (const Queued& e : q) out += std::to_string(e.bin) + ":" + NameOf(e.fn) + "/" + std::to_string(e.flags) + " ";
  return out;
}

// The world of a frame: a full-screen picture in a world bin, its upper and lower halves
// in their colours; counts how often it is drawn.
struct World {
  f32 top[3], bottom[3];
  int draws = 0;
};

// Runs as an ordinary render object, with the World as its data. Since y grows upwards here, the
// piece starting at y 240 is the upper half. The draw count tells the iris tests whether the bin
// holding the world was drawn or skipped in a frame.
void DrawWorld(void* data) {
  World* w = static_cast<World*>(data);
  // Counted on entry, so a test can tell "drawn, then covered by something" from "not drawn at
  // all", which may give the same pixels.
  ++w->draws;
  GL_PushOrtho();
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
  glColor4f(w->top[0], w->top[1], w->top[2], 1.0f);
  Overlay::RenderPiece(0.0f, 240.0f, 640.0f, 240.0f, 0.0f);
  glColor4f(w->bottom[0], w->bottom[1], w->bottom[2], 1.0f);
  Overlay::RenderPiece(0.0f, 0.0f, 640.0f, 240.0f, 0.0f);
  GL_PopOrtho();
}

// The interact text's display: records the alphas it is drawn with.
class TestMessage : public Overlay::MessageDisplay {
 public:
  void Update() override {}
  void RenderMessage(float alpha) override { alphas.push_back(alpha); }
  std::vector<float> alphas;
};

// Gives each test a render manager and an overlay with a blank descriptor. Queue() shows what
// Render puts in the bins without running it, while Frame() draws everything, so a test can check
// the decision and the picture separately.
class OverlayRenderTest : public DrawElementTest {
 protected:
  void SetUp() override {
    DrawElementTest::SetUp();
    ASSERT_NE(RenderMgr_New(), nullptr);
    mDesc = OverlayDesc{};
    mDesc.loadIconTexture = kLoadIconTex;
    // The overlay keeps a pointer to the fixture's own descriptor, so a test may fill in mDesc
    // fields afterwards and the overlay sees them at its next draw.
    O()->mpDesc = &mDesc;
    // What the first update takes from the descriptor.
    O()->mCursorTexture[0] = kCursorTex;
    O()->mCursorHighlightTexture[0] = kCursorHiTex;
    // The size is a fraction of the screen width: 0.05 * 640 = 32.
    O()->mCursorSize = 0.05f;  // 32 pixels
  }
  // The pointers are cleared before the base class tears down, because they lead to objects of the
  // test: locals such as TestMessage, which are already gone here, and the fixture's mDesc. O() is
  // dereferenced at once, so a test that destroys the overlay has to create another before it
  // ends.
  void TearDown() override {
    O()->mpMovie = nullptr;
    O()->mpMessageDisplay = nullptr;
    O()->mpDesc = nullptr;
    // Each name is taken out of the GL layer while its rom still exists; the clear() below then
    // frees the roms.
    for (auto& t : mTextures) GL_RemoveTex(t.second->rom, t.first);
    mTextures.clear();
    RenderMgr_pSingleton = nullptr;
    DrawElementTest::TearDown();
  }

  static Overlay* O() { return Overlay::mpOverlay; }

  // A one-colour texture known to the GL layer under the name.
  void Texture(u32 name, const char* rrggbbaa) {
    // The texture is described as text, for example "size 8 8", "format rgba8" and "fill 00ff00ff"
    // on lines of their own. The fixture owns the result because the GL layer is handed the rom by
    // pointer.
    mTextures.emplace_back(name, TestTexture::Build(std::string("size 8 8\nformat rgba8\nfill ") + rrggbbaa + "\n"));
    GL_AddTexRom(mTextures.back().second->rom, name);
  }

  // What Render queues in the overlay's bins 14..18, in drawing order; the bins are
  // emptied again.
  static std::vector<Queued> Queue() {
    Overlay::Render();
    RenderMgr* mgr = RenderMgr_pSingleton;
    std::vector<Queued> out;
    for (u32 b = 14; b <= 18; ++b)
      for (u32 i = 0; i < mgr->bins[b]->count; ++i) {
        // Bin, call-back and flags are copied out here, since the objects are given up by the
        // flush below.
        const RenderObj* obj = mgr->bins[b]->objs[i];
        out.push_back({b, obj->cb.fn, obj->flags});
      }
    // Every bin is flushed, not just 14 to 18, and the object pool starts from zero again.
    // Otherwise the entries of one case would show up in the next one, which runs against the same
    // manager.
    for (ObjBin* bin : mgr->bins) ObjBin_Flush(bin);
    mgr->poolUsed = 0;
    return out;
  }

  // One frame: the world (when given) in bin 3, the overlay's call-backs, then every bin
  // drawn.
  static void Frame(World* world = nullptr) {
    // Bin 3 comes before the overlay's bins, so the overlay draws on top of the world, and
    // skipping the first bins leaves the world out.
    if (world) RenderObj_AddCB(3, 0, DrawWorld, world, nullptr);
    Overlay::Render();
    RenderMgr_Render();
  }

  OverlayDesc mDesc{};
  // Held through unique_ptr so that the roms stay at their addresses when the vector grows; the GL
  // layer was given those addresses.
  std::vector<std::pair<u32, std::unique_ptr<TestTexture>>> mTextures;
};

// ---- Queueing ----------------------------------------------------------------------------

TEST_F(OverlayRenderTest, QueuesEachCallBackInItsBinWithItsFlagUnderItsCondition) {
  // Short names for the call-backs keep the expected lists below readable.
  const auto hud = Overlay::RenderCB, elements = Overlay::RenderElementsCB, system = Overlay::RenderSysElemCB,
             effects = Overlay::RenderEffectsCB, movie = Overlay::RenderMovieCB, fade = Overlay::RenderFadeCB,
             iris = Overlay::RenderIrisCB, icon = Overlay::RenderLoadingIconCB, ban = Overlay::RenderHBMBanIconCB,
             cursor = Overlay::RenderCursorCB;
  // Queue() runs no call-back, so the address of a plain int will do as a movie pointer that is
  // not null.
  int movieStandIn = 0;
  // `set` changes the overlay from the fixture's starting state, and `expected` is the full
  // content of bins 14 to 18 in drawing order. An entry too many fails just as a missing one does.
  struct Case {
    const char* name;
    std::function<void(Overlay*)> set;
    std::vector<Queued> expected;
  };
  const Case cases[] = {
      {"in game", [](Overlay*) {}, {{14, effects, 2}, {15, elements, 2}, {18, cursor, 0}}},
      {"world active: the HUD before the elements",
       [](Overlay* o) { o->mWorldActive = 1; },
       {{14, effects, 2}, {15, hud, 2}, {15, elements, 2}, {18, cursor, 0}}},
      {"a movie and nothing else",
       [&](Overlay* o) {
         // World, fade and iris are all switched on as well, to show that a movie suppresses each
         // of them and the cursor too.
         o->mpMovie = reinterpret_cast<Movie*>(&movieStandIn);
         o->mWorldActive = 1;
         o->mFadeAlpha = 1.0f;
         o->mIris.state = OverlayIris::kClosing;
       },
       {{15, movie, 2}}},
      {"system condition: the system layers, no effects and no cursor",
       [](Overlay* o) {
         // The world is active here, yet no HUD is expected: the system condition takes the place
         // of both the HUD and the normal elements.
         o->mSystemCondition = 1;
         o->mWorldActive = 1;
       },
       {{18, system, 2}}},
      {"hidden: neither effects nor elements",
       [](Overlay* o) {
         // The ban icon has an alpha of 0.5 and is still not queued, so hiding the overlay removes
         // it too. The cursor is the one thing left.
         o->mVisible = 0;
         o->mWorldActive = 1;
         o->mHBMBanIconAlpha = 0.5f;
       },
       {{18, cursor, 0}}},
      {"elements disabled",
       [](Overlay* o) {
         // The system condition is set as well, and even so the system layers stay out: disabling
         // the elements outranks it. The cursor is missing because of the system condition, as in
         // the case above, so the list is empty.
         o->mElementsEnabled = 0;
         o->mWorldActive = 1;
         o->mSystemCondition = 1;
       },
       {}},
      {"everything: fade after the elements, the iris before the icon, the ban icon before the cursors",
       [](Overlay* o) {
         // Within a bin the order of the list is the order of queueing. That is what puts the fade
         // over the HUD and the elements in bin 15, and the icon over the iris in bin 17.
         o->mWorldActive = 1;
         o->mIris.state = OverlayIris::kOpening;
         o->mLoadingIcon = 1;
         o->mFadeAlpha = 0.25f;
         o->mHBMBanIconAlpha = 0.5f;
       },
       {{14, effects, 2},
        {15, hud, 2},
        {15, elements, 2},
        {15, fade, 2},
        {17, iris, 0},
        {17, icon, 0},
        {18, ban, 2},
        {18, cursor, 0}}},
      {"everything under a system condition",
       [](Overlay* o) {
         // The value 2 has the same effect as 1 in the earlier case. Fade, iris, loading icon and
         // ban icon stay under a system condition; effects, HUD, normal elements and cursor do
         // not.
         o->mSystemCondition = 2;
         o->mIris.state = OverlayIris::kClosed;
         o->mLoadingIcon = 1;
         o->mFadeAlpha = 1.0f;
         o->mHBMBanIconAlpha = 1.0f;
       },
       {{15, fade, 2}, {17, iris, 0}, {17, icon, 0}, {18, system, 2}, {18, ban, 2}}},
  };
  for (const Case& c : cases) {
    Overlay* o = O();
    // Remembered to check after the case that queueing has left the message display alone.
    const Overlay::MessageDisplay* keep = o->mpMessageDisplay;
    c.set(o);
    const std::vector<Queued> got = Queue();
    EXPECT_EQ(got, c.expected) << c.name << "\n  got:      " << Describe(got)
                               << "\n  expected: " << Describe(c.expected);
    // Back to the state the fixture starts in.
    o->mpMovie = nullptr;
    // All cases share one overlay, so each field a case may set has to be put back here. A case
    // that sets a further field needs a line in this block.
    o->mWorldActive = o->mSystemCondition = o->mLoadingIcon = 0;
    o->mVisible = 1;
    o->mElementsEnabled = 1;
    o->mFadeAlpha = o->mHBMBanIconAlpha = 0.0f;
    o->mIris.state = OverlayIris::kInactive;
    EXPECT_EQ(o->mpMessageDisplay, keep);
  }
}

TEST_F(OverlayRenderTest, TheUnderwaterEffectQueuesItselfAfterTheEffects) {
  O()->mpUnderwater = UnderwaterEffect::Create();
  ASSERT_NE(O()->mpUnderwater, nullptr);
  const std::vector<Queued> got = Queue();
  // Stops the test before got[0] and got[1] are read from a list that is too short.
  ASSERT_GE(got.size(), 2u) << Describe(got);
  EXPECT_EQ(got[0].fn, Overlay::RenderEffectsCB);
  EXPECT_EQ(got[1].fn, UnderwaterEffect::RenderCB);
  // The overlay lets go of the effect before it is destroyed, so it is not left with a pointer to
  // a dead object.
  O()->mpUnderwater = nullptr;
  UnderwaterEffect::Destroy();
}

// ---- What the call-backs draw ------------------------------------------------------------

TEST_F(OverlayRenderTest, ASystemConditionDrawsOnlyTheDarkenedFrameAndTheSystemLayers) {
  Texture(kCursorTex, "00ff00ff");
  TestMessage message;
  // Each row gives the counts expected for one frame. Without the system condition the layer 4
  // element and the message draw once; with it only the layer 5 element does.
  struct Case {
    int system;
    int normalDraws, systemDraws, messages;
    bool cursor;
  } cases[] = {{0, 1, 0, 1, true}, {1, 0, 1, 0, false}};
  for (const Case& c : cases) {
    Overlay* o = O();
    // Elements of the case before must go first, since the new ones are made in the same overlay
    // and would be drawn beside them.
    o->RemoveAllElements();
    TestElement* normal = Make(0, 0, 10, 10, 4);
    TestElement* sys = Make(0, 0, 10, 10, 5);
    for (TestElement* e : {normal, sys}) e->mVisible = 1;
    o->mpMessageDisplay = &message;
    message.alphas.clear();
    o->mInteractAlpha = 0.75f;
    o->mWorldActive = 1;
    o->mDarkenFrame = 1;
    o->mDarkenStrength = 0.5f;
    o->mCursorEnable[0] = o->mPointerOnScreen[0] = 1;
    o->mCursorX[0] = 100.0f;
    o->mCursorY[0] = 200.0f;
    o->mSystemCondition = c.system;
    Clear(1.0f, 1.0f, 1.0f);
    Frame();
    EXPECT_EQ(normal->renders, c.normalDraws) << c.system;
    EXPECT_EQ(sys->renders, c.systemDraws) << c.system;
    EXPECT_EQ((int)message.alphas.size(), c.messages) << c.system;
    // The list is empty when no message is expected, so its first entry may be read only in the
    // other case.
    if (c.messages) {
      EXPECT_EQ(message.alphas[0], 0.75f);
    }
    // Darkened by half either way; the cursor (its top-left corner at the pointer) only
    // without the system condition.
    EXPECT_EQ(Pixel(400, 400), 0x808080u) << c.system;
    // With the pointer at (100, 200) and the cursor reaching right and down from it, (110, 190)
    // lies 10 pixels inside the picture.
    EXPECT_EQ(Pixel(110, 190), c.cursor ? kGreen : 0x808080u) << c.system;
    o->mSystemCondition = 0;
  }
}

TEST_F(OverlayRenderTest, CursorsNeedTheirFlagAndThePointerOnScreenAndShowTheHighlight) {
  Texture(kCursorTex, "00ff00ff");
  Texture(kCursorHiTex, "ff0000ff");
  // The second row differs from the first only in the highlight, which swaps the green texture for
  // the red one. The last two rows each lack one of the two conditions, and either alone is not
  // enough.
  struct Case {
    int enabled, onScreen, highlighted;
    u32 colour;
  } cases[] = {
      {1, 1, 0, kGreen},
      {1, 1, 1, kRed},
      {1, 0, 0, kBlack},
      {0, 1, 0, kBlack},
  };
  for (const Case& c : cases) {
    Overlay* o = O();
    o->mCursorEnable[0] = c.enabled;
    o->mPointerOnScreen[0] = c.onScreen;
    o->mCursorHighlighted[0] = c.highlighted;
    o->mCursorX[0] = 300.0f;
    o->mCursorY[0] = 100.0f;
    Clear(0, 0, 0);
    Frame();
    EXPECT_EQ(Pixel(310, 90), c.colour) << c.enabled << c.onScreen << c.highlighted;
    // The pointer is the top-left corner: nothing above it or left of it.
    EXPECT_EQ(Pixel(310, 110), kBlack);
    EXPECT_EQ(Pixel(290, 90), kBlack);
  }
}

// The texture coordinates of the strips recorded, one "s t" text per vertex.
std::vector<std::string> TexCoords(const std::string& strip) {
  // In the recorded text a ':' or ';' comes before each vertex and '/' separates its parts, so the
  // coordinates stand between the first and second '/' after that mark. The loop ends when no
  // further mark, or no complete vertex after it, is found.
  std::vector<std::string> out;
  size_t at = strip.find(':');
  while (at != std::string::npos) {
    const size_t slash = strip.find('/', at);
    // If the first '/' is missing, slash + 1 wraps round to 0 and this search starts from the
    // front; the check below looks at both results, so the value is not used.
    const size_t end = strip.find('/', slash + 1);
    if (slash == std::string::npos || end == std::string::npos) break;
    float s = 0, t = 0;
    std::sscanf(strip.c_str() + slash + 1, "%f %f", &s, &t);
    char text[32];
    // Adding 0.0f turns an exact -0.0 into 0.0. A tiny negative value such as -0.00000004 still
    // prints as "-0.000", which the caller has to tidy up.
    std::snprintf(text, sizeof text, "%.3f %.3f", s + 0.0f, t + 0.0f);
    out.push_back(text);
    at = strip.find(';', end);
  }
  return out;
}

TEST_F(OverlayRenderTest, RenderPieceTurnsTheTextureAboutItsCentre) {
  // Corners turn about (0.5, 0.5). For a quarter turn the first one, (0, 1), is (-0.5, 0.5) from
  // the centre; that becomes (0.5, 0.5), giving (1, 1). A half turn takes the same corner to (1,
  // 0).
  struct Case {
    float angle;
    std::vector<std::string> st;
  } cases[] = {
      {0.0f, {"0.000 1.000", "1.000 1.000", "0.000 0.000", "1.000 0.000"}},
      {1.5707964f, {"1.000 1.000", "1.000 0.000", "0.000 1.000", "0.000 0.000"}},
      {3.1415927f, {"1.000 0.000", "0.000 0.000", "1.000 1.000", "0.000 1.000"}},
  };
  for (const Case& c : cases) {
    // Only the one piece is drawn between start and stop, so the record must hold exactly one
    // strip.
    GXRecord_Start(false, true);
    GL_PushOrtho();
    Overlay::RenderPiece(10.0f, 20.0f, 30.0f, 40.0f, c.angle);
    GL_PopOrtho();
    const std::vector<std::string> strips = RecordedStrips();
    GXRecord_Stop();
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].substr(0, 8), "0x98, 4:");
    EXPECT_NE(strips[0].find(" 10 20 0 /"), std::string::npos) << strips[0];
    // The far corner is position plus size: 10 + 30 = 40 and 20 + 40 = 60. The angle leaves the
    // positions alone and moves the texture coordinates only.
    EXPECT_NE(strips[0].find(" 40 60 0 /"), std::string::npos) << strips[0];
    std::vector<std::string> st = TexCoords(strips[0]);
    // The angles are rounded floats, so a coordinate that should be 0 may come out very slightly
    // negative. The sign is dropped from s here and from t in the next loop, because the
    // comparison is on text.
    for (std::string& s : st)
      if (s.substr(0, 6) == "-0.000") s.erase(0, 1);
    for (std::string& s : st) {
      const size_t space = s.find(" -0.000");
      if (space != std::string::npos) s.erase(space + 1, 1);
    }
    EXPECT_EQ(st, c.st) << c.angle;
  }
}

// Calls RenderEffectsCB directly with one effect in a slot and tells from the recorded primitives
// whether anything was drawn, and from the GL layer's state how far the call got.
TEST_F(OverlayRenderTest, EffectsDrawTheirTypesOnlyAndTheGelTakesItsColours) {
  EffectDesc unknown{}, gel{}, off{};
  unknown.type = -1;
  unknown.strength = 1.0f;
  gel.type = 5;
  gel.technique = 3;
  gel.strength = 0.5f;
  gel.colour[0] = 1.0f;
  gel.colour[1] = 0.5f;
  gel.colour[2] = 0.0f;
  gel.fadeColour[0] = 0.0f;
  gel.fadeColour[1] = 0.0f;
  gel.fadeColour[2] = 1.0f;
  off.type = 5;
  off.strength = 0.0f;
  Overlay* o = O();
  // The unknown type draws nothing, yet its strength of 1 reaches the GL layer. The effect with
  // strength 0 is passed over earlier: the value set beforehand is still there.
  struct Case {
    EffectDesc* effect;
    bool draws;
    f32 strength;  // of the GL layer afterwards
  } cases[] = {{&unknown, false, 1.0f}, {&off, false, -7.0f}, {&gel, true, 0.5f}};
  for (const Case& c : cases) {
    o->mapEffects[3] = c.effect;
    // A strength that none of the effects uses, so "not written" can be told from "written with
    // 0".
    __gl.effect.strength = -7.0f;
    GXRecord_Start(false, true);
    Overlay::RenderEffectsCB(o);
    const int primitives = GXRecord_Count("GXPrimitive");
    GXRecord_Stop();
    EXPECT_EQ(primitives > 0, c.draws) << (s32)c.effect->type;
    EXPECT_EQ(__gl.effect.strength, c.strength);
  }
  // These values come from the gel, which has to remain the last case for the checks to hold.
  EXPECT_EQ(__gl.effect.technique, 3u);
  EXPECT_EQ(__gl.vertex.color[0], 255);
  // The colour is cut down to a byte, not rounded: 0.5 * 255 = 127.5 becomes 127.
  EXPECT_EQ(__gl.vertex.color[1], 127);
  EXPECT_EQ(__gl.vertex.color[2], 0);
  EXPECT_EQ(__gl.vertex.color[3], 255);
  EXPECT_EQ(__gl.effect.fadeColor.b, 255);
  EXPECT_EQ(__gl.effect.fadeColor.r, 0);
  EXPECT_EQ(__gl.effect.fadeColor.a, 255);
  // The effect descriptors are locals of this test, so the overlay must not keep a pointer to
  // them.
  o->mapEffects[3] = nullptr;
}

TEST_F(OverlayRenderTest, TheFadeCoversTheScreenInItsColourAndLeavesBlendingAsItWas) {
  Overlay* o = O();
  // Kept as red, blue, green.
  o->mFadeColour[0] = 1.0f;
  o->mFadeColour[1] = 0.0f;
  o->mFadeColour[2] = 1.0f;
  // Run with blending off and on beforehand, since the call-back has to restore either state
  // rather than simply switch blending off at the end.
  for (const bool blending : {false, true}) {
    o->mFadeAlpha = 1.0f;
    Clear(0, 0, 1.0f);
    blending ? glEnable(kGLBlend) : glDisable(kGLBlend);
    Overlay::RenderFadeCB(o);
    // Components 0 and 2 are set, which in the order red, blue, green is yellow. Read as red,
    // green, blue the result would be magenta, so a change of order is caught here.
    EXPECT_EQ(Pixel(320, 240), kRed | kGreen);
    EXPECT_EQ(Pixel(1, 1), kRed | kGreen);
    EXPECT_EQ(Pixel(638, 478), kRed | kGreen);
    EXPECT_EQ(glIsEnabled(kGLBlend) != 0, blending);
    o->mFadeAlpha = 0.5f;
    Clear(0, 0, 1.0f);
    Overlay::RenderFadeCB(o);
    const u32 mixed = Pixel(320, 240);
    // Half of the yellow over full blue leaves red at about 255 * 0.5 and blue at the same; the
    // tolerance of 2 allows for rounding either way.
    EXPECT_NEAR((int)(mixed & 0xFF), 128, 2);
    EXPECT_NEAR((int)((mixed >> 16) & 0xFF), 127, 2);
  }
  glDisable(kGLBlend);
}

TEST_F(OverlayRenderTest, TheHudShowsTheInteractTextAndTheHealthMeterFadingTogether) {
  Texture(kFrameTex, "0000ffff");
  Texture(kHealthTex, "ff0000ff");
  mDesc.frameTexture = kFrameTex;
  mDesc.healthTexture = kHealthTex;
  mDesc.frameX = 0.1f;
  mDesc.frameY = 0.1f;
  mDesc.frameWidth = 0.1f;
  mDesc.frameHeight = 0.5f;  // 64..128 x 48..288
  mDesc.healthX = 0.3f;
  mDesc.healthY = 0.1f;
  mDesc.healthWidth = 0.1f;
  mDesc.healthHeight = 0.5f;  // 192..256 x 48..288
  TestMessage message;
  Overlay* o = O();
  o->mpMessageDisplay = &message;
  // Half health fills half of the 240 pixel bar, from y 48 to 168. The two probes at y 100 and y
  // 250 lie inside and above that part.
  o->mHealthShown = 0.5f;
  // Text and meter each follow an alpha of their own: the second row shows the text without the
  // meter, the third the meter without the text.
  struct Case {
    f32 interact, health;
    size_t messages;
    u32 frame, barLow, barHigh;
  } cases[] = {
      {0.0f, 0.0f, 0, kBlack, kBlack, kBlack},
      {0.5f, 0.0f, 1, kBlack, kBlack, kBlack},
      {0.0f, 1.0f, 0, kBlue, kRed, kBlack},
  };
  for (const Case& c : cases) {
    message.alphas.clear();
    o->mInteractAlpha = c.interact;
    o->mHealthAlpha = c.health;
    Clear(0, 0, 0);
    Overlay::RenderCB(o);
    EXPECT_EQ(message.alphas.size(), c.messages);
    EXPECT_EQ(Pixel(96, 100), c.frame);
    EXPECT_EQ(Pixel(224, 100), c.barLow);  // the lower half of the bar: health 0.5
    EXPECT_EQ(Pixel(224, 250), c.barHigh);
  }
  EXPECT_NE(o->mpHealthFrame, nullptr);  // made on first need
  EXPECT_NE(o->mpHealthBar, nullptr);
}

TEST_F(OverlayRenderTest, ElementsDrawInLayerOrderWhenVisibleThenTheDarkenedFrame) {
  Overlay* o = O();
  std::vector<TestElement*> made;
  // Layers 3, 0 and 4 belong to the normal call-back and 6 to the system one. The element in layer
  // 0 is hidden below, so a count of 0 means "invisible" for made[1] and "not this call-back's
  // layer" for made[3].
  for (int layer : {3, 0, 4, 6}) {
    TestElement* e = Make(0, 0, 10, 10, layer);
    e->mVisible = 1;
    made.push_back(e);
  }
  made[1]->mVisible = 0;
  Clear(1.0f, 1.0f, 1.0f);
  Overlay::RenderElementsCB(o);
  EXPECT_EQ(made[0]->renders, 1);
  EXPECT_EQ(made[1]->renders, 0);
  EXPECT_EQ(made[2]->renders, 1);
  EXPECT_EQ(made[3]->renders, 0);
  EXPECT_EQ(Pixel(320, 240), kWhite);  // not darkened
  o->mDarkenFrame = 1;
  o->mDarkenStrength = 1.0f;
  Overlay::RenderSysElemCB(o);
  EXPECT_EQ(made[3]->renders, 1);
  // Still 1: the system call-back has not drawn the normal layer a second time.
  EXPECT_EQ(made[0]->renders, 1);
  EXPECT_EQ(Pixel(320, 240), kBlack);
  // Darkening draws an untextured, blended piece over the frame; both switches must be off
  // afterwards, or whatever is drawn next would inherit them.
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  EXPECT_EQ(glIsEnabled(kGLTexture2D), 0);
}

// ---- Iris over the frozen frame ----------------------------------------------------------

TEST_F(OverlayRenderTest, TheFreezeTextureIsPreparedWithTheOverlay) {
  FreezeFrameBuffer& f = gFreezeFrameBuffer;
  // Leaves the buffer and the render manager as a covered frame would, with the first 15 bins
  // skipped, to show that a new overlay starts live and with every bin drawn.
  RenderMgr_SkipFirstBins(15);
  f.state = FreezeFrameBuffer::kCovered;
  Overlay::Destroy();
  Overlay::Create();
  ASSERT_NE(f.pixels, nullptr);
  // GX expects texture memory to be aligned to 32 bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.pixels) % 32, 0u);
  EXPECT_EQ(f.state, (u32)FreezeFrameBuffer::kLive);
  EXPECT_EQ(RenderMgr_pSingleton->firstBin, 0u);
  ASSERT_NE(f.texture, 0u);
  const TextureObject_t* t = _glTextureManager_Find(f.texture);
  ASSERT_NE(t, nullptr);
  // The texture points straight at the buffer, so a frame captured into it can be drawn without
  // another copy.
  EXPECT_EQ(t->image, f.pixels);
  EXPECT_EQ(t->format, (u32)GX_TF_RGBA8);
  EXPECT_EQ(t->width, 640);
  EXPECT_EQ(t->height, 480);
  EXPECT_EQ(t->minFilter, 1u);
  EXPECT_EQ(t->magFilter, 1u);
  EXPECT_EQ(t->wrapS, 0u);
  EXPECT_EQ(t->wrapT, 0u);
  // Another overlay keeps the buffer and names a new texture.
  void* pixels = f.pixels;
  const u32 name = f.texture;
  Overlay::Destroy();
  Overlay::Create();
  EXPECT_EQ(f.pixels, pixels);
  EXPECT_NE(f.texture, name);
  // The descriptor was set on the overlay that has been destroyed; the new one needs it for the
  // rest of the fixture.
  O()->mpDesc = &mDesc;
}

// Follows one close and one open from end to end. The state of the freeze buffer and the world's
// draw count say whether the live world or the frozen picture is being shown, and the pixels
// confirm it.
TEST_F(OverlayRenderTest, TheIrisClosesOverTheFrameWhereItBeganAndOpensOnTheLiveWorld) {
  Texture(kIrisTex, "0000ffff");
  Overlay* o = O();
  OverlayIris& iris = o->mIris;
  // Red above, green below; each frame's world is drawn in other colours from then on.
  World first{{1, 0, 0}, {0, 1, 0}}, later{{1, 1, 1}, {1, 1, 1}};
  Frame(&first);
  ASSERT_EQ(Pixel(320, 400), kRed);
  ASSERT_EQ(Pixel(320, 100), kGreen);

  Run("overlay:irisclose(10, 'irisband')");
  // Replaces the texture named in the script call with the plain blue one registered above, so a
  // band pixel is known by its colour.
  iris.texture = kIrisTex;
  ASSERT_EQ(iris.state, (s32)OverlayIris::kClosing);
  Frame(&first);  // the close begins on this frame
  EXPECT_EQ(gFreezeFrameBuffer.state, (u32)FreezeFrameBuffer::kCaptured);
  EXPECT_EQ(first.draws, 2);
  // While closing the world is no longer drawn; the frozen frame shows, the bands close in.
  int frames = 0;
  while (iris.progress < 0.85f && frames++ < 100) iris.Update(1.0f / 60.0f);
  // The loops share one frame counter with limits of 100, 200 and 400, so an iris that stops
  // moving ends in a failed check and not in an endless loop.
  ASSERT_EQ(iris.state, (s32)OverlayIris::kClosing);
  Frame(&later);
  // The white world was queued in bin 3 and not drawn. Red and green in the pixels below can
  // therefore come only from the frozen frame.
  EXPECT_EQ(later.draws, 0);
  // At a progress of 0.85 this is 320 * 0.6 = 192 pixels. The probes at half that distance fall in
  // the opening, while (320, 476) and (636, 240), at 236 and 316 from the centre, fall on the
  // bands.
  const f32 edge = 320.0f * (4.0f - 4.0f * iris.progress);  // half the opening, in pixels
  EXPECT_EQ(Pixel(320, 240 + edge * 0.5f), kRed);
  EXPECT_EQ(Pixel(320, 240 - edge * 0.5f), kGreen);
  EXPECT_EQ(Pixel(3, 3), kBlue);
  EXPECT_EQ(Pixel(320, 476), kBlue);
  EXPECT_EQ(Pixel(636, 240), kBlue);

  // Closed: all band, the frozen frame covered.
  while (iris.state == OverlayIris::kClosing && frames++ < 200) iris.Update(1.0f / 60.0f);
  ASSERT_EQ(iris.state, (s32)OverlayIris::kClosed);
  EXPECT_EQ(gFreezeFrameBuffer.state, (u32)FreezeFrameBuffer::kCovered);
  Frame(&later);
  EXPECT_EQ(later.draws, 0);
  EXPECT_EQ(Pixel(320, 240), kBlue);
  EXPECT_EQ(Pixel(320, 100), kBlue);

  // Opening: the first update lets every bin draw again.
  Run("overlay:irisopen(10, 'irisband')");
  iris.texture = kIrisTex;
  ASSERT_EQ(iris.state, (s32)OverlayIris::kOpening);
  // Drawn before the first update on purpose: the world is still held back, because it is Update
  // and not the script call that releases the bins.
  Frame(&later);
  EXPECT_EQ(later.draws, 0);
  iris.Update(1.0f / 60.0f);
  EXPECT_EQ(gFreezeFrameBuffer.state, (u32)FreezeFrameBuffer::kLive);
  Frame(&later);
  EXPECT_EQ(later.draws, 1);
  while (iris.state != OverlayIris::kInactive && frames++ < 400) iris.Update(1.0f / 60.0f);
  Frame(&later);
  EXPECT_EQ(later.draws, 2);
  // White at the centre and in the corner: no band and nothing of the frozen picture is left.
  EXPECT_EQ(Pixel(320, 240), kWhite);
  EXPECT_EQ(Pixel(3, 3), kWhite);
}

TEST_F(OverlayRenderTest, IrisBandsFollowTheProgress) {
  Texture(kIrisTex, "0000ffff");
  OverlayIris& iris = O()->mIris;
  iris.texture = kIrisTex;
  // With the half opening at 320 * (4 - 4 * shown), opening at 0.1 shows 0.9 and leaves 128
  // pixels: the corner is covered, the centre free. The last row is closed at 0.5, which gives
  // 640, beyond the screen, so the bands follow the progress and not the state.
  struct Case {
    s32 state;
    f32 progress;
    bool edgeCovered, centreCovered;
  } cases[] = {
      {OverlayIris::kOpening, 1.0f, false, false},  // opening shows 1 - progress
      {OverlayIris::kOpening, 0.1f, true, false},
      {OverlayIris::kOpening, 0.0f, true, true},
      {OverlayIris::kClosed, 0.5f, false, false},
  };
  gFreezeFrameBuffer.state = FreezeFrameBuffer::kCovered;  // nothing captured while not closing
  for (const Case& c : cases) {
    iris.state = c.state;
    iris.progress = c.progress;
    Clear(0, 0, 0);
    Overlay::RenderIrisCB(O());
    EXPECT_EQ(Pixel(3, 3), c.edgeCovered ? kBlue : kBlack) << c.state << " " << c.progress;
    EXPECT_EQ(Pixel(320, 240), c.centreCovered ? kBlue : kBlack) << c.state << " " << c.progress;
  }
  // The freeze buffer is global and outlives this test, so its state is put back by hand.
  gFreezeFrameBuffer.state = FreezeFrameBuffer::kLive;
  iris.state = OverlayIris::kInactive;
}

// ---- Loading icon, loading screen, prompt, ban icon --------------------------------------

TEST_F(OverlayRenderTest, TheLoadingIconTurnsWithItsClock) {
  // Red left half, green right half.
  mTextures.emplace_back(kLoadIconTex,
                         TestTexture::Build("size 8 8\nformat rgba8\nfill 00ff00ff\nrect 0 0 4 8 ff0000ff\n"));
  GL_AddTexRom(mTextures.back().second->rom, kLoadIconTex);
  mDesc.loadIconX = 0.25f;
  mDesc.loadIconY = 0.25f;
  mDesc.loadIconWidth = 0.5f;
  mDesc.loadIconHeight = 0.5f;  // 160..480 x 120..360
  O()->mLoadingIcon = 1;
  // The second clock value amounts to half a turn, which makes the two halves change places. The
  // probes at x 200 and 440 are both 120 pixels from the icon's centre at 320.
  struct Case {
    f32 clock;
    u32 left, right;
  } cases[] = {{0.0f, kRed, kGreen}, {3.1415927f / 20.0f, kGreen, kRed}};
  for (const Case& c : cases) {
    O()->mLoadingIconClock = c.clock;
    Clear(0, 0, 0);
    Frame();
    EXPECT_EQ(Pixel(200, 240), c.left) << c.clock;
    EXPECT_EQ(Pixel(440, 240), c.right) << c.clock;
  }
}

// Adds streamed textures to the fixture, for the pictures the overlay asks for by id: loading
// screen, continue prompt and ban icon.
class OverlayStreamTest : public OverlayRenderTest {
 protected:
  void SetUp() override {
    OverlayRenderTest::SetUp();
    mRecords = std::make_unique<StreamRecords>();
    Varnis_InstallDatasetCalls();  // textures of data sets are known to the GL layer
  }
  // The overlay's entries are released first, while both the overlay and the records behind them
  // exist. The records go after the base class is done, and the data set calls installed in SetUp
  // are removed last.
  void TearDown() override {
    Overlay::FreeLoadingScreen();
    Overlay::FreeContinuePrompt();
    Overlay::FreeHBMBanIcon();
    OverlayRenderTest::TearDown();
    mRecords.reset();
    Dataset_SetRenderCalls(nullptr);
  }
  // A texture record in a data set of its own: resident at once.
  static void Stream(u32 name, const char* source) {
    const std::vector<u8> bytes = TestTexture::Bytes(source);
    // A failed ASSERT leaves just this helper; the calling test goes on and will then fail at its
    // own checks.
    ASSERT_TRUE(StreamRecords::AddDataset(kSectionTextures, name, vaps::ByteVec(bytes.begin(), bytes.end())));
  }
  std::unique_ptr<StreamRecords> mRecords;
};

TEST_F(OverlayStreamTest, ALoadingScreenDrawsBothHalvesAndAZeroIdTakesTheDefaultPicture) {
  constexpr u32 kTop = 0x70F70F01;
  Stream(kTop, "size 8 8\nformat rgba8\nfill ff0000ff\n");
  Stream(Overlay::kDefaultLoadingScreen, "size 8 8\nformat rgba8\nfill 0000ffff\n");
  // Slot 0 is the upper half and slot 1 the lower. The second id is 0, so that slot gets the
  // default picture.
  Overlay::LoadLoadingScreen(kTop, 0);
  Overlay* o = O();
  ASSERT_NE(o->mapLoadingScreen[0], nullptr);
  ASSERT_NE(o->mapLoadingScreen[1], nullptr);
  EXPECT_EQ(o->mapLoadingScreen[0]->GetCrc(), kTop);
  EXPECT_EQ(o->mapLoadingScreen[1]->GetCrc(), Overlay::kDefaultLoadingScreen);
  // RenderLoadingScreen is called here without a frame around it, so the test sets up the screen
  // projection itself.
  GL_PushOrtho();
  Clear(0, 0, 0);
  glEnable(kGLTexture2D);  // left on as it was
  Overlay::RenderLoadingScreen(1.0f, 0);
  EXPECT_EQ(glIsEnabled(kGLTexture2D), 1);
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  glDisable(kGLTexture2D);
  GL_PopOrtho();
  EXPECT_EQ(Pixel(320, 400), kRed);
  EXPECT_EQ(Pixel(320, 100), kBlue);
  // A half that is not resident yet: nothing at all.
  o->mapLoadingScreen[1]->ClearFlags(StreamDataEntry::kReady);
  Clear(0, 0, 0);
  GL_PushOrtho();
  Overlay::RenderLoadingScreen(1.0f, 0);
  GL_PopOrtho();
  EXPECT_EQ(Pixel(320, 400), kBlack);
  o->mapLoadingScreen[1]->SetFlags(StreamDataEntry::kReady);
  // A missing half: neither is kept.
  Overlay::LoadLoadingScreen(kTop, 0x0BADF00D);
  EXPECT_EQ(o->mapLoadingScreen[0], nullptr);
  EXPECT_EQ(o->mapLoadingScreen[1], nullptr);
  EXPECT_NE(mCapture->Text().find("Overlay::LoadLoadingScreen"), std::string::npos);
}

TEST_F(OverlayStreamTest, TheOverlayGivesBackTheLoadingScreenItHoldsWhenItGoes) {
  constexpr u32 kTop = 0x70F70F01;
  Stream(kTop, "size 8 8\nformat rgba8\nfill ff0000ff\n");
  // The test holds a reference of its own, so the count can still be read after the overlay has
  // released its share.
  TexRomStr* mine = TexRomStr::Create(kTop, 0, 0);
  ASSERT_NE(mine, nullptr);
  Overlay::LoadLoadingScreen(kTop, kTop);
  // One reference of the test and one for each half, as both halves use the same picture.
  EXPECT_EQ(mine->GetRefCount(), 3);
  Overlay::LoadLoadingScreen(kTop, kTop);  // asked again: the old references go back
  // Two new references taken and two old ones returned; keeping the old ones would make it 5.
  EXPECT_EQ(mine->GetRefCount(), 3);
  Overlay::Destroy();
  EXPECT_EQ(mine->GetRefCount(), 1);
  mine->Delete(0);
  // TearDown reaches through O(), so an overlay must exist again before the test ends.
  Overlay::Create();
  O()->mpDesc = &mDesc;
}

TEST_F(OverlayStreamTest, TheBanIconIsAskedForFirstThenReadyThenDrawnWithItsAlpha) {
  constexpr u32 kBan = 0xBA41C0A1;
  Overlay* o = O();
  EXPECT_EQ(Overlay::LoadHBMBanIcon(kBan), 0);  // not streamed at all: asked again next time
  EXPECT_EQ(o->mpHBMBanIconEntry, nullptr);
  Stream(kBan, "size 8 8\nformat rgba8\nfill ff0000ff\n");
  // The record is resident by now, but the call that creates the entry reports 0 all the same;
  // readiness is reported from a later call on.
  EXPECT_EQ(Overlay::LoadHBMBanIcon(kBan), 0);  // the first call asks
  ASSERT_NE(o->mpHBMBanIconEntry, nullptr);
  EXPECT_EQ(o->mHBMBanIcon, kBan);
  // Clearing the flag plays the part of a texture still being loaded: the entry is there, and the
  // answer stays 0 until the flag returns.
  o->mpHBMBanIconEntry->ClearFlags(StreamDataEntry::kReady);
  EXPECT_EQ(Overlay::LoadHBMBanIcon(kBan), 0);
  o->mpHBMBanIconEntry->SetFlags(StreamDataEntry::kReady);
  EXPECT_EQ(Overlay::LoadHBMBanIcon(kBan), 1);
  o->mHBMBanIconAlpha = 1.0f;
  Clear(0, 0, 0);
  Frame();
  EXPECT_EQ(Pixel(90, 400), kRed);  // 64..119.68 x 384..432
  EXPECT_EQ(Pixel(130, 400), kBlack);
  o->mHBMBanIconAlpha = 0.5f;
  Clear(0, 0, 0);
  Frame();
  EXPECT_NEAR((int)(Pixel(90, 400) & 0xFF), 128, 2);
  Overlay::FreeHBMBanIcon();
  EXPECT_EQ(o->mpHBMBanIconEntry, nullptr);
  Clear(0, 0, 0);
  Frame();  // still queued by its alpha, but nothing resident to draw
  EXPECT_EQ(Pixel(90, 400), kBlack);
}

// The brightest red value within the box.
int Brightest(int x0, int y0, int x1, int y1) {
  // Rows are counted from the top when the frame is peeked and from the bottom in these tests,
  // hence 479 - y. Red alone is enough, as the text is white on black.
  int best = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) best = std::max(best, (int)(GXStandIn_PeekColor(x, 479 - y) & 0xFF));
  return best;
}

TEST_F(OverlayStreamTest, ThePromptTextStaysThenDipsToNothingHalfwayThroughItsFadeAndRepeats) {
  // The first line is the key, the second its text. The descriptor refers to the string by the
  // lower-case CRC of the key.
  const char* strings = "PRESS\nPress 100%%\n";
  DB_pDB->mpStrings->ParseStrings2Mem(strings, (u32)std::strlen(strings));
  mDesc.promptText = CrcLower("PRESS");
  mDesc.promptX = 0.25f;
  mDesc.promptY = 0.5f;
  mDesc.promptWidth = 1.0f;
  mDesc.promptHeight = 1.0f;
  mDesc.promptColour[0] = mDesc.promptColour[1] = mDesc.promptColour[2] = 1.0f;
  mDesc.promptAlpha = 1.0f;
  mDesc.promptStayTime = 1.0f;
  mDesc.promptFadeTime = 2.0f;
  Overlay* o = O();
  // The text stays for 1 and fades for 2. At clock 1.5 a quarter of the fade has passed, so the
  // level is 1 - 2 * 0.25 = 0.5, about 128; at 2.0 it is 0, and at 3.0 full again. Clock 3.25 is
  // past 1 + 2, so it goes back to 0 with the text at full strength.
  struct Case {
    f32 clock;
    int level;  // 0..255
    f32 after;  // the clock afterwards
  } cases[] = {
      {0.5f, 255, 0.5f}, {1.0f, 255, 1.0f}, {1.5f, 128, 1.5f},  {2.0f, 0, 2.0f},
      {2.5f, 128, 2.5f}, {3.0f, 255, 3.0f}, {3.25f, 255, 0.0f},  // past the fade: from the start again
  };
  for (const Case& c : cases) {
    o->mLoadingIconClock = c.clock;
    Clear(0, 0, 0);
    Rewind();
    GL_PushOrtho();
    Overlay::RenderPressToContinue();
    GL_PopOrtho();
    EXPECT_NEAR(Brightest(0, 0, 639, 479), c.level, 2) << c.clock;  // nothing else is drawn
    EXPECT_EQ(o->mLoadingIconClock, c.after) << c.clock;
    // The text as it stands, "%%" no format: ten glyphs (the space draws none).
    EXPECT_EQ(Glyphs(), 10) << c.clock;
  }
  // The text scale back to 1.
  f32 sx = 0, sy = 0;
  // The prompt sets a text scale of its own; if it stayed, later text would be drawn in the wrong
  // size.
  glTextMgr::GetScale(sx, sy);
  EXPECT_EQ(sx, 1.0f);
  EXPECT_EQ(sy, 1.0f);
}

TEST_F(OverlayStreamTest, ThePromptPictureIsAskedForThenDrawnOnceResident) {
  constexpr u32 kPrompt = 0x9407C0DE;
  Stream(kPrompt, "size 8 8\nformat rgba8\nfill 00ff00ff\n");
  mDesc.promptTextureWii = kPrompt;
  mDesc.promptX = 0.25f;
  mDesc.promptY = 0.25f;
  mDesc.promptWidth = 0.5f;
  mDesc.promptHeight = 0.5f;
  Overlay* o = O();
  // The same call is made twice. The first creates the entry and draws nothing, the second finds
  // it resident and draws the picture over 160..480 x 120..360, with the probe in its middle.
  for (u32 expected : {kBlack, kGreen}) {
    Clear(0, 0, 0);
    GL_PushOrtho();
    Overlay::RenderPressToContinue();
    GL_PopOrtho();
    EXPECT_EQ(Pixel(320, 240), expected);
    ASSERT_NE(o->mpContinuePrompt, nullptr);
  }
  Overlay::FreeContinuePrompt();
  EXPECT_EQ(o->mpContinuePrompt, nullptr);
}

}  // namespace
