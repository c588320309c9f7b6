/*
 * Keeps and draws the one map on the HUD: map tiles sorted by drawing order whenever one is added,
 * markers made by scripts, and the players' arrows. They are drawn in that order inside a scissor
 * window, through one shared transform that turns world x and z around the camera position into
 * screen coordinates. Map components register through calls that are handed to them only while the
 * map exists, and map zones set the view range through a function pointer. A marker destroyed by a
 * script is only flagged, and RenderElement frees it after drawing.
 */
#include "ui/minimapelement.h"

#include <cmath>
#include <new>

#include "components/gameplay/mapzonecomponent.h"
#include "core/bigendian.h"
#include "core/dynarray.h"
#include "objects/mapcomponent.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/varnis.h"

namespace {

constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kTwoPi = 2.0f * kPi;
// The icons' scale divisor: the players' arrows keep their size whatever the view range.
constexpr f32 kIconDivisor = 100.0f;
// Half the diagonal of the unit texture square.
constexpr f32 kHalfDiagonal = 0.70710677f;

NomvexClassTable gMinimapClass;
NomvexClassTable gMarkerClass;
const MapComponent::MinimapCalls kMinimapCalls = {MinimapElement::AddMapComponent, MinimapElement::RemoveMapComponent};

const MinimapElement::ClassMethod kMinimapMethods[] = {
    {"addmarker", "minimapelement_addmarker", 4, &MinimapElement::DAddMarker},
    {"rotate", "minimapelement_rotate", 2, &MinimapElement::DRotate},
};

const MinimapElement::ClassMethod kMarkerMethods[] = {
    {"setposition", "marker_setposition", 2, &Marker::DSetPosition},
    {"destroy", "marker_destroy", -1, &Marker::DDestroy},
    {"setsize", "marker_setsize", 2, &Marker::DSetSize},
    {"setblink", "marker_setblink", -1, &Marker::DSetBlink},
};

// The mini-map behind argument 0: only the one mini-map answers (another element's table
// is refused with the line).
MinimapElement* Self(int nargs, const char* missingLine) {
  NomvexObject* o = OverlayElement::ScriptSelf(nargs, OverlayElement::kTypeCrc, nullptr);
  MinimapElement* m = MinimapElement::mpMinimapElement;
  // The null test matters when both pointers are null: they would compare equal, and the null
  // would go back without the error line.
  if (o && o == m) return m;
  VM::Error("%s", missingLine);
  return nullptr;
}

Marker* MarkerSelf(int nargs) {
  return static_cast<Marker*>(OverlayElement::ScriptSelf(nargs, Marker::kTypeCrc, nullptr));
}

// The drawing area can run off the right or top of the screen; what the scissor gets never
// starts off the screen nor has a negative size.
void ScissorTo(const MinimapElement::Window& w) {
  int left = w.left, bottom = w.bottom, width = w.width, height = w.height;
  // What is cut off on the left comes out of the width, so the right edge stays put: left -20 with
  // width 100 becomes 0 and 80. The bottom works the same way.
  if (left < 0) width += left, left = 0;
  if (bottom < 0) height += bottom, bottom = 0;
  glScissor(left, bottom, (u32)(width > 0 ? width : 0), (u32)(height > 0 ? height : 0));
}

void Vertex(f32 x, f32 y, f32 s, f32 t) {
  glTexCoord2f(s, t);
  glVertex3f(x, y, 0.0f);
}

// A screen-space quad from (left, bottom), w wide and h high, in corner order with the
// texture coordinates given bottom-left, bottom-right, top-left, top-right.
void Quad(f32 left, f32 bottom, f32 w, f32 h, const f32 (&st)[4][2]) {
  glBegin(GX_PRIM_TRIANGLESTRIP);
  Vertex(left, bottom, st[0][0], st[0][1]);
  Vertex(left + w, bottom, st[1][0], st[1][1]);
  Vertex(left, bottom + h, st[2][0], st[2][1]);
  Vertex(left + w, bottom + h, st[3][0], st[3][1]);
  glEnd();
}

}  // namespace

// Set by Create and cleared by Destroy. The static entry points test it, so a tile, matrix or view
// range handed over while there is no map is dropped.
MinimapElement* MinimapElement::mpMinimapElement = nullptr;

namespace {

// Map zones set the view range of the mini-map there is.
void SetViewRange(float range) {
  if (MinimapElement* m = MinimapElement::mpMinimapElement) m->mViewRange = range;
}
// The comma expression does its work as a static initialiser: it stores SetViewRange in the map
// zones' pointer, and the true only gives the constant a value.
[[maybe_unused]] const bool kViewRangeHanded = (MapZoneComponent_pSetRange = SetViewRange, true);

}  // namespace

// ---- Marker ----------------------------------------------------------------------------

Marker::Marker(const V_t& position, float size, u32 texture) : mPosition(position), mSize(size), mTexture(texture) {}

Marker::~Marker() {}

int Marker::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

VM::VMObject* Marker::GetNomvexClass() {
  return gMarkerClass.Get([](VM::VMObject* table) { OverlayElement::AddClassMethods(table, kMarkerMethods); });
}

void Marker::DestroyNomvexClass() { gMarkerClass.Destroy(); }

void Marker::DSetPosition(int nargs, int) {
  Marker* m = MarkerSelf(nargs);
  if (!m) return;
  const VM::VMObject* table = VM::GetTable(OverlayElement::ScriptArg(nargs, 1));
  if (!table) {
    VM::Error("*** Marker::DSetPosition, Error syntax in marker:setposition(pos from marker object)\n");
    return;
  }
  DScriptMgr::Table2PosAngle(table, &m->mPosition, nullptr);
}

void Marker::DDestroy(int nargs, int) {
  // Only clears the flag, so a script can destroy a marker without changing the list under a
  // running loop. RenderElement takes it out after one last drawing, and a second call before that
  // changes nothing.
  if (Marker* m = MarkerSelf(nargs)) m->mAlive = 0;
}

void Marker::DSetSize(int nargs, int) {
  Marker* m = MarkerSelf(nargs);
  float v;
  if (m && OverlayElement::ScriptNumber(nargs, "*** Marker::DSetSize, Error syntax in marker:setsize(float)\n", &v))
    m->mSize = v;
}

void Marker::DSetBlink(int nargs, int) {
  Marker* m = MarkerSelf(nargs);
  if (!m) return;
  const VM::VarType* flag = OverlayElement::ScriptArg(nargs, 1);
  if (flag->type != VM::TYPE_BOOLEAN) {
    VM::Error("*** Marker::DSetBlink, Error syntax in marker:setblink(true/false)\n");
  } else {
    m->mBlinking = flag->payload != 0;
    // A marker that stops blinking in its off phase would stay hidden for good.
    if (!m->mBlinking) m->mHidden = 0;
  }
  // The times are read only for a marker that blinks now and when both were passed: nargs counts
  // the marker itself, so marker:setblink(true, 0.5, 0.2) arrives with 4. Each time is checked on
  // its own, so a bad one keeps its old value while the other is still taken.
  if (!m->mBlinking || nargs < 4) return;
  static const char kTimesLine[] = "*** Marker::DSetBlink, Error syntax in marker:setsize(true/false, OnTime, OffTime)\n";
  const VM::VarType* on = OverlayElement::ScriptArg(nargs, 2);
  const VM::VarType* off = OverlayElement::ScriptArg(nargs, 3);
  if (on->type == VM::TYPE_NUMBER)
    m->mOnTime = VM::GetNumber(on);
  else
    VM::Error("%s", kTimesLine);
  if (off->type == VM::TYPE_NUMBER)
    m->mOffTime = VM::GetNumber(off);
  else
    VM::Error("%s", kTimesLine);
}

// ---- The mini-map ----------------------------------------------------------------------

MinimapElement::MinimapElement() {
  // Identity matrices put the arrows at the world origin until SetMtx brings real ones.
  for (Mtx_t& m : maPlayerMtx) Corvanth::Math::Identity(&m);
  mpMapComponents = DynArray_New(sizeof(MapComponent*));
  mpMarkers = DynArray_New(sizeof(Marker*));
  if (mpMarkers) DynArray_Grow(mpMarkers, kMarkerCapacity);
}

MinimapElement::~MinimapElement() {
  // The markers belong to the mini-map and are deleted with it. Map components are only pointed
  // to, so their list goes without touching them.
  for (int i = 0; i < NumMarkers(); ++i) delete GetMarker(i);
  DynArray_Delete(mpMarkers);
  DynArray_Delete(mpMapComponents);
  mpMarkers = mpMapComponents = nullptr;
}

void MinimapElement::Create() {
  if (!mpMinimapElement) mpMinimapElement = new (std::nothrow) MinimapElement;
  // The calls are handed over only with a map in place, so a failed allocation leaves the
  // components without one to register with.
  if (mpMinimapElement) MapComponent::SetMinimapCalls(&kMinimapCalls);
}

void MinimapElement::Destroy() {
  // The calls are withdrawn before the delete, so no component registers with a map that is being
  // taken down.
  MapComponent::SetMinimapCalls(nullptr);
  delete mpMinimapElement;
  mpMinimapElement = nullptr;
}

int MinimapElement::NumMapComponents() const { return mpMapComponents ? DynArray_NumElements(mpMapComponents) : 0; }

MapComponent* MinimapElement::GetMapComponent(int i) const {
  // The array holds pointers, so the element address is that of a slot, and one more read gives
  // the component.
  void* p = mpMapComponents ? DynArray_Element(mpMapComponents, i) : nullptr;
  return p ? *static_cast<MapComponent**>(p) : nullptr;
}

int MinimapElement::NumMarkers() const { return mpMarkers ? DynArray_NumElements(mpMarkers) : 0; }

Marker* MinimapElement::GetMarker(int i) const {
  void* p = mpMarkers ? DynArray_Element(mpMarkers, i) : nullptr;
  return p ? *static_cast<Marker**>(p) : nullptr;
}

int MinimapElement::MapSortCB(const void* a, const void* b) {
  // Both arguments point at slots of the list. The orders are compared and not subtracted, because
  // the difference of two far-apart values could overflow and reverse the result.
  const s32 oa = (*static_cast<MapComponent* const*>(a))->GetOrder();
  const s32 ob = (*static_cast<MapComponent* const*>(b))->GetOrder();
  return oa < ob ? -1 : oa > ob ? 1 : 0;
}

void MinimapElement::AddMapComponent(MapComponent* c) {
  MinimapElement* e = mpMinimapElement;
  if (!e || !c) return;
  if (!e->mpMapComponents || !DynArray_Add(e->mpMapComponents, &c)) {
    OSReport("MinimapElement::AddMapComponent - no memory for one more map tile, it is not shown\n");
    return;
  }
  // The newcomer was appended at the end; sorting again puts it in ascending order, so tiles of a
  // higher order are drawn later.
  DynArray_Sort(e->mpMapComponents, MapSortCB);
}

void MinimapElement::RemoveMapComponent(MapComponent* c) {
  MinimapElement* e = mpMinimapElement;
  if (!e) return;
  for (int i = 0; i < e->NumMapComponents(); ++i)
    if (e->GetMapComponent(i) == c) {
      DynArray_Remove(e->mpMapComponents, i);
      return;
    }
}

void MinimapElement::SetMtx(const Mtx_t* view, int count, const Mtx_t* first, const Mtx_t* second) {
  MinimapElement* e = mpMinimapElement;
  if (!e) return;
  // Two players count only if the second matrix came too: a count of 2 with a null second gives 1,
  // so the copy below never reads through null. A null view or first keeps the values of the last
  // call.
  e->mnPlayers = count == 2 && second ? 2 : 1;
  if (view) e->mCameraPos = V_t{view->m[12], view->m[13], view->m[14]};
  if (first) e->maPlayerMtx[0] = *first;
  if (e->mnPlayers == 2) e->maPlayerMtx[1] = *second;
}

void MinimapElement::SetMinimap(int frameTexture, float x, float y, float a, float b, float border, int layer,
                                float c, float d, int player1Icon, int player2Icon) {
  mX = kScreenW * x;
  UpdateEffects();
  mY = kScreenH * y;
  UpdateEffects();
  // The size fractions are crossed with the screen's axes: the width is a share of the screen
  // height and the height a share of its width. On the 640 x 480 canvas a = 0.25 and b = 0.1875
  // both give 120, a square.
  mWidth = kScreenH * a;
  UpdateEffects();
  mHeight = kScreenW * b;
  UpdateEffects();
  SetLayer(layer);
  mMapXScale = kScreenH * c;
  mMapZScale = kScreenW * d;
  mBorder = kScreenW * border;
  // Placing the map also turns it back, so a script's rotate has to come after this call.
  mRotation = 0.0f;
  mFrameTexture = (u32)frameTexture;
  maPlayerIcon[0] = (u32)player1Icon;
  maPlayerIcon[1] = (u32)player2Icon;
}

void MinimapElement::Update(Input*, float dt, int menuActive) {
  // A step of 0 keeps each blinking marker in its phase while a menu is up.
  const f32 step = menuActive && mFrozenInMenus ? 0.0f : dt;
  for (int i = 0; i < NumMarkers(); ++i) {
    Marker* m = GetMarker(i);
    if (!m->mBlinking) continue;
    // With 0.5 on and 0.2 off the marker shows until the timer passes 0.5, hides until it passes
    // 0.7, and then starts again from 0. The test comes before the step, so a phase lasts until
    // the first frame that finds its limit passed.
    if (m->mBlinkTimer <= m->mOnTime) {
      m->mBlinkTimer += step;
      m->mHidden = 0;
    } else if (m->mBlinkTimer <= m->mOnTime + m->mOffTime) {
      m->mBlinkTimer += step;
      m->mHidden = 1;
    } else {
      m->mBlinkTimer = 0.0f;  // the hidden flag stays as it is for this frame
    }
  }
}

// ---- Drawing ---------------------------------------------------------------------------

MinimapElement::Window MinimapElement::MapWindow(float sw, float sh) const {
  const f32 w = mWidth, h = mHeight, m = mBorder;
  // The horizontal offset takes the height and the vertical one the width: with a square
  // element the window is centred on (x, y).
  Window win;
  // Element units are scaled to the real screen. A map at x 320 with width and height 120 and
  // border 10 starts at 270 and is 100 wide on a screen of 640 pixels, and at 540 and 200 on one
  // of 1280.
  win.left = (int)(sw * (mX - h / 2.0f + m) / kScreenW);
  win.width = (int)(sw * (w - 2.0f * m) / kScreenW);
  win.bottom = (int)(sh * (mY - w / 2.0f + m) / kScreenH);
  win.height = (int)(sh * (h - 2.0f * m) / kScreenH);
  // Only the right and top edges are cut here. A window wholly past them gets a negative size,
  // which ScissorTo turns into 0 along with its own cut at the left and bottom.
  if (win.left + win.width > (int)sw) win.width = (int)sw - win.left;
  if (win.bottom + win.height > (int)sh) win.height = (int)sh - win.bottom;
  return win;
}

void MinimapElement::RenderElement() {
  // The caller's blend state is noted here and put back at the end, because the drawing switches
  // blending on and off on its way.
  const u8 blending = glIsEnabled(kGLBlend);
  const f32 w = mWidth, h = mHeight, m = mBorder;

  // The window over black.
  ScissorTo(MapWindow(Varnis_vScreenW, Varnis_vScreenH));
  glEnable(kGLScissorTest);
  if (blending) glDisable(kGLBlend);
  glDisable(kGLTexture2D);
  glColor3f(0.0f, 0.0f, 0.0f);
  static const f32 kPlain[4][2] = {};
  Quad(mX - h / 2.0f + m, mY - w / 2.0f + m, w - 2.0f * m, h - 2.0f * m, kPlain);

  glEnable(kGLTexture2D);
  RenderMap(mX, mY, mMapXScale, mMapZScale);
  // The scissor ends before the frame is drawn: the frame reaches one border further out on each
  // side and would lose just that edge.
  glDisable(kGLScissorTest);

  // The frame over it.
  glEnable(kGLBlend);
  glEnable(kGLTexture2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBindTexture(kGLTexture2D, mFrameTexture);
  static const f32 kFrame[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  Quad(mX - h / 2.0f, mY - w / 2.0f, w, h, kFrame);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);

  // Destroyed markers have had their last drawing.
  for (int i = 0; i < NumMarkers();) {
    Marker* marker = GetMarker(i);
    if (marker->mAlive) {
      ++i;
      continue;
    }
    DynArray_Remove(mpMarkers, i);  // the last one moves here and is looked at next
    delete marker;
  }
  if (blending) glEnable(kGLBlend);
}

void MinimapElement::Project(float x, float z, float* sx, float* sy) const {
  const Transform& t = mTransform;
  // Works on the offset from the centre, turned about y and then scaled. Screen x is subtracted,
  // so world +x runs to the left, while +z runs up: without a turn, with the centre at x 100 and
  // kx 2, a point at x 110 lands 20 units left of cx.
  const V_t d{x - t.centre.x, 0.0f, z - t.centre.z};
  V_t turned;
  Mtx_MulV3(&t.turn, &d, &turned);
  *sx = t.cx - turned.x * t.kx;
  *sy = t.cy + turned.z * t.kz;
}

void MinimapElement::RenderMapTile(float x, float z, float hx, float hz, float angle, u32 texture) {
  // The quad stays put and the texture coordinates turn about the texture's middle instead. At
  // angle 0 theta is -45 degrees, c is 0.5 and s is -0.5, which gives the corners (0,0), (0,1),
  // (1,0) and (1,1). At 45 degrees they run from about -0.21 to 1.21, so what shows at the corners
  // depends on how the texture wraps.
  const f32 theta = angle - kPi / 4.0f;
  const f32 c = kHalfDiagonal * std::cos(theta), s = kHalfDiagonal * std::sin(theta);
  const f32 corners[4][4] = {
      {x + hx, z - hz, 0.5f - c, 0.5f + s},
      {x - hx, z - hz, 0.5f + s, 0.5f + c},
      {x + hx, z + hz, 0.5f - s, 0.5f - c},
      {x - hx, z + hz, 0.5f + c, 0.5f - s},
  };
  glBindTexture(kGLTexture2D, texture);
  glBegin(GX_PRIM_TRIANGLESTRIP);
  for (const f32(&v)[4] : corners) {
    f32 px, py;
    Project(v[0], v[1], &px, &py);
    Vertex(px, py, v[2], v[3]);
  }
  glEnd();
}

void MinimapElement::RenderMap(float cx, float cy, float sx, float sz) {
  // A view range a zone left at zero (or worse) would blow the map up: it counts as 1.
  const f32 range = mViewRange > 0.0f ? mViewRange : 1.0f;
  mTransform.cx = cx;
  mTransform.cy = cy;
  // A smaller range enlarges the map: a scale of 200 at range 50 gives 4 screen units for each
  // world unit.
  mTransform.kx = sx / range;
  mTransform.kz = sz / range;
  Mtx_EulerY(&mTransform.turn, mRotation);
  mTransform.centre = mCameraPos;
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

  for (int i = 0; i < NumMapComponents(); ++i) {
    MapComponent* c = GetMapComponent(i);
    if (!c->IsResolved()) continue;
    // The component's half-size along z spans world x, and the other way round.
    RenderMapTile(c->mCentreX, c->mCentreZ, c->mHalfZ, c->mHalfX, 0.0f,
                  be_load<u32>(c->mParams + MapComponent::kAtIcon));
  }

  glEnable(kGLBlend);
  for (int i = 0; i < NumMarkers(); ++i) {
    const Marker* m = GetMarker(i);
    if (m->mHidden) continue;
    RenderMapTile(m->mPosition.x, m->mPosition.z, m->mSize / 2.0f, m->mSize / 2.0f, 0.0f, m->mTexture);
  }

  // The players' arrows at a fixed scale, the second under the first.
  mTransform.kx = mTransform.kz = sx / kIconDivisor;
  for (int p = mnPlayers == 2 ? 1 : 0; p >= 0; --p) {
    const Mtx_t& mtx = maPlayerMtx[p];
    // The heading is taken from the x and z of the matrix's third axis; an unturned player has (0,
    // 1) there and gets 90 degrees.
    RenderMapTile(mtx.m[12], mtx.m[14], mIconSize, mIconSize, std::atan2(mtx.m[10], mtx.m[8]), maPlayerIcon[p]);
  }
  glDisable(kGLBlend);
}

// ---- Script class ----------------------------------------------------------------------

void MinimapElement::DestroyNomvexClass() {
  gMinimapClass.Destroy();
  Marker::DestroyNomvexClass();
}

VM::VMObject* MinimapElement::GetNomvexClass() {
  return gMinimapClass.Get([](VM::VMObject* table) {
    AddClassMethods(table, kMinimapMethods);
    AddBaseNomvexFunctions(table, "minimapelement");
  });
}

void MinimapElement::DAddMarker(int nargs, int result) {
  static const char kSyntax[] = "Error: Syntax is MinimapElement::addmarker(position, size, isOn, 'texture')";
  // Nil is set first, so the early returns hand it to the script; only a marker that has joined
  // the list and has a table replaces it.
  VM::ReturnNil(result);
  MinimapElement* e = Self(nargs, "*** MinimapElement::DAddMarker - Error, could not find Nomvex Object ***\n");
  if (!e) return;
  const VM::VMObject* table = VM::GetTable(ScriptArg(nargs, 1));
  const VM::VarType* size = ScriptArg(nargs, 2);
  const VM::VarType* texture = ScriptArg(nargs, 3);
  if (!table || size->type != VM::TYPE_NUMBER || texture->type != VM::TYPE_USERDATA) {
    VM::Error("%s", kSyntax);
    return;
  }
  V_t pos;
  DScriptMgr::Table2PosAngle(table, &pos, nullptr);
  Marker* m = new (std::nothrow) Marker(pos, VM::GetNumber(size), texture->payload);
  if (!m || !e->mpMarkers || !DynArray_Add(e->mpMarkers, &m)) {
    OSReport("MinimapElement::DAddMarker - no memory for one more marker, none is made\n");
    // Covers both failures: deleting null does nothing, and a marker the list did not take has no
    // other owner.
    delete m;
    return;
  }
  if (VM::VMObject* t = m->GetNomvexTable()) {
    VM::VarType v;
    VM::SetObject(&v, t);
    VM::ReturnValue(result, v);
  }
}

void MinimapElement::DRotate(int nargs, int) {
  MinimapElement* e = Self(nargs, "*** MinimapElement::DRotate - Error, could not find Nomvex Object ***\n");
  float degrees;
  if (!e || !ScriptNumber(nargs, "Error: Syntax is MinimapElement::rotate(angle)", &degrees)) return;
  // One full turn is added or taken off at most, so inputs from -540 to 540 degrees end within
  // half a turn either way: 270 becomes -90 degrees, stored in radians.
  f32 r = degrees * kPi / 180.0f;
  if (r > kPi)
    r -= kTwoPi;
  else if (r < -kPi)
    r += kTwoPi;
  e->mRotation = r;
}
