// The HUD's mini-map: its list of map tiles, its window, the map transform of tiles, markers
// and player icons, the markers' blinking and deletion, and its script methods.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/bigendian.h"
#include "objects/mapcomponent.h"
#include "render/varnis.h"
#include "tests/resources/streamrecords.h"
#include "tests/ui/drawtestutil.h"
#include "ui/minimapelement.h"
#include "ui/textureelement.h"

namespace {

constexpr f32 kPi = 3.14159265358979f;
constexpr u32 kFrameTex = 0x0F0F0001, kIcon1 = 0x0F0F0002, kIcon2 = 0x0F0F0003, kTile = 0x0F0F0004;

std::vector<u8> Block(s32 order, u32 texture = kTile, f32 halfX = 1.0f, f32 halfZ = 1.0f) {
  std::vector<u8> block(MapComponent::kParamBytes, 0);
  be_store<u32>(&block[MapComponent::kAtOrder], (u32)order);
  be_store<u32>(&block[MapComponent::kAtIcon], texture);
  const f32 box[6] = {-halfX, 0.0f, -halfZ, halfX, 1.0f, halfZ};
  for (int i = 0; i < 6; ++i) be_store<f32>(&block[MapComponent::kAtBox + 4 * i], box[i]);
  return block;
}

class MinimapTest : public DrawElementTest {
 protected:
  void SetUp() override {
    DrawElementTest::SetUp();
    Varnis_vScreenW = 640.0f;
    Varnis_vScreenH = 480.0f;
    m = MinimapElement::mpMinimapElement;
    ASSERT_NE(m, nullptr);
    Overlay::AddElement(m);
    const VM::VarType v = Obj(m->GetNomvexTable());
    VM::SetVar(Str_Crc32("mm"), &v);
  }

  // A square 100 x 100 map centred on (320, 240), no border, 10 pixels per world unit along
  // both axes at a view range of 1.
  void Place() {
    m->SetMinimap((int)kFrameTex, 0.5f, 0.5f, 100.0f / 480.0f, 100.0f / 640.0f, 0.0f, 1, 10.0f / 480.0f, 10.0f / 640.0f,
                  (int)kIcon1, (int)kIcon2);
  }
  std::vector<std::vector<StripVertex>> Strips() { return DrawnStrips(m); }
  // The number of markers made by script and the global "k" set to the last one.
  void AddMarker(f32 x, f32 z, f32 size, const char* texture = "mark") {
    Run("k = mm:addmarker({x = " + std::to_string(x) + ", y = 5, z = " + std::to_string(z) + "}, " +
        std::to_string(size) + ", '" + texture + "')");
  }

  MinimapElement* m = nullptr;
};

void ExpectVertex(const StripVertex& v, f32 x, f32 y, f32 s, f32 t) {
  EXPECT_NEAR(v.x, x, 1e-3f);
  EXPECT_NEAR(v.y, y, 1e-3f);
  EXPECT_NEAR(v.s, s, 1e-5f);
  EXPECT_NEAR(v.t, t, 1e-5f);
}

TEST_F(MinimapTest, TilesAreSortedOnAdditionAndTheLastTakesTheSlotOfARemovedOne) {
  const std::vector<u8> b3 = Block(3), b1 = Block(1), b2 = Block(2), b0 = Block(0), bNeg = Block(-7);
  MapComponent c3(MapComponent::kType, nullptr, b3.data()), c1(MapComponent::kType, nullptr, b1.data()),
      c2(MapComponent::kType, nullptr, b2.data()), c0(MapComponent::kType, nullptr, b0.data()),
      cNeg(MapComponent::kType, nullptr, bNeg.data());
  auto order = [&] {
    std::vector<s32> out;
    for (int i = 0; i < m->NumMapComponents(); ++i) out.push_back(m->GetMapComponent(i)->GetOrder());
    return out;
  };
  c3.Enable();
  c1.Enable();
  c2.Enable();
  cNeg.Enable();  // signed: lower than all
  EXPECT_EQ(order(), (std::vector<s32>{-7, 1, 2, 3}));
  c1.Disable();  // the last moves into its slot, out of order
  EXPECT_EQ(order(), (std::vector<s32>{-7, 3, 2}));
  MinimapElement::RemoveMapComponent(&c1);  // not listed: nothing
  EXPECT_EQ(order(), (std::vector<s32>{-7, 3, 2}));
  c0.Enable();  // the next addition sorts again
  EXPECT_EQ(order(), (std::vector<s32>{-7, 0, 2, 3}));

  // No cap on the number of tiles.
  std::vector<std::unique_ptr<MapComponent>> many;
  for (int i = 0; i < 100; ++i) {
    many.push_back(std::make_unique<MapComponent>(MapComponent::kType, nullptr, b2.data()));
    many.back()->Enable();
  }
  EXPECT_EQ(m->NumMapComponents(), 104);
  many.clear();  // their destructors take them out
  EXPECT_EQ(m->NumMapComponents(), 4);

  // Tiles outliving the mini-map: adding and removing do nothing then.
  Overlay::Destroy();
  ASSERT_EQ(MinimapElement::mpMinimapElement, nullptr);
  MinimapElement::AddMapComponent(&c1);
  MinimapElement::RemoveMapComponent(&c3);
  MinimapElement::SetMtx(nullptr, 2, nullptr, nullptr);
  c3.Disable();
  Overlay::Create();
  Overlay::mpOverlay->mState = 1;
  EXPECT_EQ(MinimapElement::mpMinimapElement->NumMapComponents(), 0);
  c0.Disable();
  c2.Disable();
  cNeg.Disable();
}

TEST_F(MinimapTest, SetMinimapAndSetMtxKeepWhatTheyAreGiven) {
  EXPECT_EQ(m->mnPlayers, 1);
  EXPECT_EQ(m->mViewRange, 1.0f);
  EXPECT_EQ(m->mIconSize, 6.4f);
  m->SetMinimap((int)kFrameTex, 0.25f, 0.5f, 0.5f, 0.25f, 0.125f, 3, 2.0f, 3.0f, (int)kIcon1, (int)kIcon2);
  EXPECT_EQ(m->mX, 160.0f);
  EXPECT_EQ(m->mY, 240.0f);
  EXPECT_EQ(m->mWidth, 240.0f);   // 480 a
  EXPECT_EQ(m->mHeight, 160.0f);  // 640 b
  EXPECT_EQ(m->mLayer, 3);
  EXPECT_EQ(m->mMapXScale, 960.0f);
  EXPECT_EQ(m->mMapZScale, 1920.0f);
  EXPECT_EQ(m->mBorder, 80.0f);
  EXPECT_EQ(m->mFrameTexture, kFrameTex);
  EXPECT_EQ(m->maPlayerIcon[1], kIcon2);
  m->SetMinimap((int)kFrameTex, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0);  // no such layer: it stays
  EXPECT_EQ(m->mLayer, 3);

  Mtx_t view, p1, p2;
  Corvanth::Math::Identity(&view);
  p1 = p2 = view;
  view.m[12] = 5, view.m[13] = 6, view.m[14] = 7;
  p1.m[12] = 1;
  p2.m[12] = 2;
  MinimapElement::SetMtx(&view, 2, &p1, &p2);
  EXPECT_EQ(m->mnPlayers, 2);
  EXPECT_EQ(m->mCameraPos.y, 6.0f);
  EXPECT_EQ(m->mCameraPos.z, 7.0f);
  EXPECT_EQ(m->maPlayerMtx[1].m[12], 2.0f);
  p2.m[12] = 3;
  MinimapElement::SetMtx(&view, 1, &p1, &p2);  // one player: the second is not taken
  EXPECT_EQ(m->mnPlayers, 1);
  EXPECT_EQ(m->maPlayerMtx[1].m[12], 2.0f);
  MinimapElement::SetMtx(nullptr, 2, nullptr, nullptr);  // nothing to take
  EXPECT_EQ(m->mnPlayers, 1);
  EXPECT_EQ(m->mCameraPos.x, 5.0f);
  EXPECT_EQ(m->maPlayerMtx[0].m[12], 1.0f);
}

TEST_F(MinimapTest, TheWindowIsCutAtTheRightAndTopEdgesOnly) {
  struct Case {
    const char* what;
    f32 x, y, size, border;
    MinimapElement::Window want;
  };
  const Case cases[] = {
      {"inside", 320, 240, 100, 0, {270, 190, 100, 100}},
      {"past the right edge", 600, 240, 100, 0, {550, 190, 90, 100}},
      {"past the left edge", 40, 240, 100, 0, {-10, 190, 100, 100}},
      {"past the top edge", 320, 460, 100, 0, {270, 410, 100, 70}},
      {"past the bottom edge", 320, 20, 100, 0, {270, -30, 100, 100}},
      {"a border", 320, 240, 100, 10, {280, 200, 80, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m->mX = c.x, m->mY = c.y, m->mWidth = m->mHeight = c.size, m->mBorder = c.border;
    const MinimapElement::Window w = m->MapWindow(640, 480);
    EXPECT_EQ(w.left, c.want.left);
    EXPECT_EQ(w.bottom, c.want.bottom);
    EXPECT_EQ(w.width, c.want.width);
    EXPECT_EQ(w.height, c.want.height);
  }
  // An element wider than high: the horizontal offset takes the height, the vertical one the
  // width, as the element's sizes are laid out.
  m->mX = 320, m->mY = 240, m->mWidth = 200, m->mHeight = 100, m->mBorder = 0;
  const MinimapElement::Window odd = m->MapWindow(640, 480);
  EXPECT_EQ(odd.left, 270);
  EXPECT_EQ(odd.width, 200);
  EXPECT_EQ(odd.bottom, 140);
  EXPECT_EQ(odd.height, 100);
  // On a screen of another size the window scales with it.
  m->mWidth = m->mHeight = 100;
  const MinimapElement::Window half = m->MapWindow(320, 240);
  EXPECT_EQ(half.left, 135);
  EXPECT_EQ(half.width, 50);

  // Drawn: the scissor never starts off the screen (a window past the left edge keeps its
  // part on the screen) and is switched off again.
  auto frame = TestTexture::Build("size 8 8\nformat rgba8\nfill 00000000\n");
  GL_AddTexRom(frame->rom, kFrameTex);
  Place();
  m->mX = 40;
  Run("mm:show() mm:setalpha(1)");
  Clear(1, 1, 1);
  Draw(m);
  EXPECT_EQ(Pixel(5, 240), 0u);          // the window's part on the screen is black
  EXPECT_EQ(Pixel(45, 240), 0u);
  EXPECT_EQ(Pixel(95, 240), 0xFFFFFFu);  // beyond it nothing is drawn
  EXPECT_EQ(glIsEnabled(kGLScissorTest), 0);
  GL_RemoveTex(frame->rom, kFrameTex);
}

TEST_F(MinimapTest, TilesMarkersAndIconsGoThroughTheMapTransform) {
  Place();
  m->mCameraPos = V_t{100.0f, 50.0f, 200.0f};
  // Player 1 at (102, 203) facing +z (forward in the third row), player 2 at (98, 200)
  // facing +x.
  Corvanth::Math::Identity(&m->maPlayerMtx[0]);
  Corvanth::Math::Identity(&m->maPlayerMtx[1]);
  m->maPlayerMtx[0].m[12] = 102, m->maPlayerMtx[0].m[14] = 203;
  m->maPlayerMtx[1].m[8] = 1, m->maPlayerMtx[1].m[10] = 0, m->maPlayerMtx[1].m[12] = 98,
  m->maPlayerMtx[1].m[14] = 200;
  AddMarker(101, 202, 2);

  // One player: black window, marker, player 1's icon, frame.
  std::vector<std::vector<StripVertex>> s = Strips();
  ASSERT_EQ(s.size(), 4u);
  ASSERT_EQ(s[1].size(), 4u);
  // The marker: world x runs to the left on the map, z upward; texture coordinates of an
  // unturned tile (0, 0), (0, 1), (1, 0), (1, 1).
  ExpectVertex(s[1][0], 320 - 20, 240 + 10, 0, 0);  // (x + 1, z - 1)
  ExpectVertex(s[1][1], 320 - 0, 240 + 10, 0, 1);   // (x - 1, z - 1)
  ExpectVertex(s[1][2], 320 - 20, 240 + 30, 1, 0);  // (x + 1, z + 1)
  ExpectVertex(s[1][3], 320 - 0, 240 + 30, 1, 1);   // (x - 1, z + 1)
  // Player 1's icon: 6.4 either way at 10 / 100 pixels a unit round (320 - 0.2, 240 + 0.3),
  // its image turned by atan2(1, 0) = pi / 2: the coordinates run round by a corner.
  ASSERT_EQ(s[2].size(), 4u);
  ExpectVertex(s[2][0], 320 - 0.2f - 0.64f, 240 + 0.3f - 0.64f, 0, 1);
  ExpectVertex(s[2][3], 320 - 0.2f + 0.64f, 240 + 0.3f + 0.64f, 1, 0);
  // The frame over the window.
  ExpectVertex(s[3][0], 270, 190, 0, 1);
  ExpectVertex(s[3][3], 370, 290, 1, 0);

  // Two players: player 2's icon first (under player 1's), facing +x: unturned.
  Mtx_t view;
  Corvanth::Math::Identity(&view);
  view.m[12] = 100, view.m[14] = 200;
  MinimapElement::SetMtx(&view, 2, &m->maPlayerMtx[0], &m->maPlayerMtx[1]);
  s = Strips();
  ASSERT_EQ(s.size(), 5u);
  ExpectVertex(s[2][0], 320 + 0.2f - 0.64f, 240 - 0.64f, 0, 0);
  ExpectVertex(s[3][3], 320 - 0.2f + 0.64f, 240 + 0.3f + 0.64f, 1, 0);

  // Turned by a script by 90 degrees and with a view range of 2: the marker 1 along x and 2
  // along z from the camera lands at (-2, 1) once turned, then at half the scale.
  Run("mm:rotate(90)");
  m->mViewRange = 2.0f;
  s = Strips();
  const f32 cx = 0.5f * (s[1][0].x + s[1][3].x), cy = 0.5f * (s[1][0].y + s[1][3].y);
  V_t turned;
  Mtx_t turn;
  Mtx_EulerY(&turn, kPi / 2.0f);
  const V_t d{1.0f, 0.0f, 2.0f};
  Mtx_MulV3(&turn, &d, &turned);
  EXPECT_NEAR(cx, 320 - turned.x * 5, 1e-3f);
  EXPECT_NEAR(cy, 240 + turned.z * 5, 1e-3f);
  EXPECT_NEAR(std::fabs(s[1][0].x - s[1][3].x), 10.0f, 1e-3f);  // the quad keeps its size
  // The icons keep their fixed scale whatever the view range.
  EXPECT_NEAR(std::fabs(s[3][0].x - s[3][3].x), 1.28f, 1e-3f);
  // A view range of 0 would blow the map up: it draws as 1.
  m->mViewRange = 0.0f;
  s = Strips();
  EXPECT_NEAR(std::fabs(s[1][0].x - s[1][3].x), 20.0f, 1e-3f);
}

TEST_F(MinimapTest, ResolvedTilesAreDrawnWithTheirSizesCrossedAndPixelsStayInTheWindow) {
  StreamRecords records;
  Varnis_InstallDatasetCalls();
  const std::vector<u8> red = TestTexture::Bytes("size 8 8\nformat rgba8\nfill ff0000ff\n");
  ASSERT_TRUE(StreamRecords::AddDataset(kSectionTextures, kTile, vaps::ByteVec(red.begin(), red.end())));
  auto frame = TestTexture::Build("size 8 8\nformat rgba8\nfill 00000000\n");
  GL_AddTexRom(frame->rom, kFrameTex);
  Place();
  // A tile 12 along x and 2 along z round (0, 0); one whose texture is nowhere.
  const std::vector<u8> wide = Block(0, kTile, 6.0f, 1.0f), missing = Block(1, 0x0BADF00D);
  MapComponent tile(MapComponent::kType, nullptr, wide.data()), none(MapComponent::kType, nullptr, missing.data());
  tile.Init();
  none.Init();
  ASSERT_TRUE(tile.IsResolved());
  ASSERT_FALSE(none.IsResolved());
  tile.Enable();
  none.Enable();
  std::vector<std::vector<StripVertex>> s = Strips();
  ASSERT_EQ(s.size(), 4u);  // window, the resolved tile, player 1, frame
  // Its half-size along z spans world x and its half-size along x world z.
  EXPECT_NEAR(std::fabs(s[1][0].x - s[1][3].x), 20.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(s[1][0].y - s[1][3].y), 120.0f, 1e-3f);

  Run("mm:show() mm:setalpha(1)");
  Clear(1, 1, 1);
  Draw(m);
  EXPECT_EQ(Pixel(320, 270), 0x0000FFu);  // the red tile (as the frame stores it) in the window
  EXPECT_EQ(Pixel(320, 285), 0x0000FFu);
  EXPECT_EQ(Pixel(320, 295), 0xFFFFFFu);  // above the window: cut off
  EXPECT_EQ(Pixel(360, 240), 0u);         // black around the tile
  // Blending is left as it was found.
  GL_PushOrtho();
  for (const u8 blending : {0, 1}) {
    if (blending) glEnable(kGLBlend);
    glEnable(kGLTexture2D);
    m->RenderElement();
    EXPECT_EQ(glIsEnabled(kGLBlend), blending);
    glDisable(kGLBlend);
  }
  GL_PopOrtho();
  tile.Disable();
  none.Disable();
  GL_RemoveTex(frame->rom, kFrameTex);
  Dataset_SetRenderCalls(nullptr);
}

TEST_F(MinimapTest, MarkersBlinkAndADestroyedOneIsDrawnOnceMoreThenDeleted) {
  Place();
  AddMarker(0, 0, 2);
  Run("k:setblink(true, 1, 0.5)");
  Marker* k = m->GetMarker(0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->mBlinking, 1);
  EXPECT_EQ(k->mOnTime, 1.0f);
  EXPECT_EQ(k->mOffTime, 0.5f);
  // At 60 frames a second: shown for about 1 s, hidden for about 0.5 s, shown again the frame
  // after the timer passes 1.5 s (the frame that resets it still hides).
  std::vector<int> hidden;
  for (int frame = 1; frame <= 200; ++frame) {
    m->Update(nullptr, kFrame, 0);
    hidden.push_back(k->mHidden);
  }
  int firstHidden = -1, firstShownAgain = -1;
  for (int i = 0; i < (int)hidden.size(); ++i) {
    if (firstHidden < 0 && hidden[i]) firstHidden = i + 1;
    if (firstHidden > 0 && firstShownAgain < 0 && !hidden[i]) firstShownAgain = i + 1;
  }
  EXPECT_NEAR(firstHidden * kFrame, 1.0f, 3 * kFrame);
  EXPECT_NEAR((firstShownAgain - firstHidden) * kFrame, 0.5f, 3 * kFrame);
  // The frame that resets the timer still hides; the next one shows.
  EXPECT_EQ(hidden[firstShownAgain - 2], 1);
  // Frozen in a menu (the element's flag is set): the timer stands still.
  const f32 t = k->mBlinkTimer;
  m->Update(nullptr, kFrame, 1);
  EXPECT_EQ(k->mBlinkTimer, t);
  // Hidden markers are not drawn; one that stops blinking in its off phase shows again.
  k->mBlinkTimer = 1.2f;
  m->Update(nullptr, kFrame, 0);
  ASSERT_EQ(k->mHidden, 1);
  EXPECT_EQ(Strips().size(), 3u);
  Run("k:setblink(false, 5, 5)");
  EXPECT_EQ(k->mHidden, 0);
  EXPECT_EQ(k->mOnTime, 1.0f);  // the times only go with blinking on
  EXPECT_EQ(Strips().size(), 4u);
  // An off time of 0 (as a new marker has): blinking never hides.
  Run("k:setblink(true, 1, 0)");
  for (int i = 0; i < 300; ++i) {
    m->Update(nullptr, kFrame, 0);
    ASSERT_EQ(k->mHidden, 0) << i;
  }

  // Destroyed: drawn once more, then deleted; its table then does nothing.
  AddMarker(3, 0, 2);
  Run("j = k");
  AddMarker(6, 0, 2);
  ASSERT_EQ(m->NumMarkers(), 3);
  Run("j:destroy()");
  EXPECT_EQ(m->NumMarkers(), 3);
  EXPECT_EQ(Strips().size(), 6u);  // window, three markers, icon, frame
  EXPECT_EQ(m->NumMarkers(), 2);
  EXPECT_EQ(Strips().size(), 5u);
  mCapture->Clear();
  Run("j:setsize(9) j:setposition({x = 1, y = 2, z = 3}) j:setblink(true) j:destroy()");
  for (int i = 0; i < m->NumMarkers(); ++i) EXPECT_EQ(m->GetMarker(i)->mSize, 2.0f);
  EXPECT_EQ(m->NumMarkers(), 2);
  // Two destroyed at once, the last among them: both go in one drawing.
  Run("k:destroy()");
  m->GetMarker(0)->mAlive = 0;
  Strips();
  EXPECT_EQ(m->NumMarkers(), 0);
}

TEST_F(MinimapTest, ScriptMethodsAndTheirMisuse) {
  struct Turn {
    f32 degrees, radians;
  };
  const Turn turns[] = {{90, kPi / 2}, {270, -kPi / 2}, {720, 2 * kPi}, {-270, kPi / 2}, {180, kPi}, {0, 0}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.degrees);
    Run("mm:rotate(" + std::to_string(t.degrees) + ")");
    EXPECT_NEAR(m->mRotation, t.radians, 1e-5f);
  }

  AddMarker(1, 2, 3, "flag");
  Marker* k = m->GetMarker(0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->mPosition.x, 1.0f);
  EXPECT_EQ(k->mPosition.z, 2.0f);
  EXPECT_EQ(k->mSize, 3.0f);
  EXPECT_EQ(k->mTexture, Str_Crc32("flag"));
  EXPECT_EQ(k->mAlive, 1);
  EXPECT_EQ(k->mBlinking, 0);
  Run("k:setposition({x = 7, y = 8, z = 9}) k:setsize(4)");
  EXPECT_EQ(k->mPosition.x, 7.0f);
  EXPECT_EQ(k->mPosition.z, 9.0f);
  EXPECT_EQ(k->mSize, 4.0f);

  Make(0, 0, 10, 10);
  Run("t = e");
  ExpectLines({
      {"r = mm:addmarker(5, 1, 'flag')", "Error: Syntax is MinimapElement::addmarker(position, size, isOn, 'texture')"},
      {"r = mm:addmarker({x = 1, y = 1, z = 1}, 'big', 'flag')", "Error: Syntax is MinimapElement::addmarker"},
      {"r = mm:addmarker({x = 1, y = 1, z = 1}, 1, 7)", "Error: Syntax is MinimapElement::addmarker"},
      {"mm:rotate('left')", "Error: Syntax is MinimapElement::rotate(angle)"},
      {"k:setposition(3)", "*** Marker::DSetPosition, Error syntax in marker:setposition(pos from marker object)"},
      {"k:setsize({})", "*** Marker::DSetSize, Error syntax in marker:setsize(float)"},
      {"k:setblink(1)", "*** Marker::DSetBlink, Error syntax in marker:setblink(true/false)"},
      {"k:setblink(true, 'a', 2)", "*** Marker::DSetBlink, Error syntax in marker:setsize(true/false, OnTime, OffTime)"},
      // Another element's table handed to the mini-map's methods: refused.
      {"mm.rotate(t, 45)", "MinimapElement::DRotate - Error, could not find Nomvex Object"},
      {"r = mm.addmarker(t, {x = 1, y = 1, z = 1}, 1, 'flag')",
       "MinimapElement::DAddMarker - Error, could not find Nomvex Object"},
  });
  EXPECT_EQ(Eval("r").type, VM::TYPE_NIL);  // addmarker answered nothing
  EXPECT_EQ(m->NumMarkers(), 1);
  EXPECT_NEAR(m->mRotation, 0.0f, 1e-6f);
  EXPECT_EQ(k->mPosition.x, 7.0f);
  EXPECT_EQ(k->mSize, 4.0f);
  EXPECT_EQ(k->mBlinking, 1);  // the flag was good, the on time was not
  EXPECT_EQ(k->mOnTime, 1.0f);
  EXPECT_EQ(k->mOffTime, 2.0f);
  // The shared element methods follow under the class's name; removing the mini-map from its
  // layer keeps it.
  EXPECT_EQ(EvalNumber("mm:getlayer()"), 1.0f);
  Run("mm:remove()");
  EXPECT_EQ(MinimapElement::mpMinimapElement, m);
  EXPECT_EQ(m->NumMarkers(), 1);
}

TEST_F(MinimapTest, TheOverlayLetsGoOfTheMapsAndTheMarkersClassTables) {
  const std::string text =
      "function mark() k = mm:addmarker({x = 0, y = 0, z = 0}, 1, 'flag') end "
      "function forget() k = nil mm = nil end";
  ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), "marks.ds"), 1);
  DScriptMgr::Call(Str_Crc32("forget"), 0, -1);
  Overlay::Destroy();
  VM::CollectGarbage();
  const s32 freeBefore = VM::mnFreeObjects;
  for (int round = 0; round < 2; ++round) {
    Overlay::Create();
    Overlay::mpOverlay->mState = 1;
    m = MinimapElement::mpMinimapElement;
    const VM::VarType v = Obj(m->GetNomvexTable());
    VM::SetVar(Str_Crc32("mm"), &v);
    DScriptMgr::Call(Str_Crc32("mark"), 0, -1);
    ASSERT_EQ(m->NumMarkers(), 1);
    DScriptMgr::Call(Str_Crc32("forget"), 0, -1);
    Overlay::Destroy();
    VM::CollectGarbage();
    EXPECT_EQ(VM::mnFreeObjects, freeBefore) << round;
  }
  Overlay::Create();
}

}  // namespace
