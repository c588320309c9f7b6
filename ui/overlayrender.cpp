// The overlay's drawing: what it queues in the render bins 14 to 18 after the world, and
// what each call-back draws (frame-buffer effects, movie, HUD, element layers, darkened
// frame, fade, iris over the frozen frame, loading icon, ban icon, cursors), plus the
// loading screen and the press-to-continue prompt that the game flow draws itself.
//
// 2D drawing is in the 640 x 480 projection (y up). "Alpha blending" is blending on with
// source alpha over one minus source alpha.
#include <cmath>
#include <cstdlib>

#include "core/boot_all.h"
#include "core/movie_avi.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/rendermgr.h"
#include "render/underwatereffect.h"
#include "resources/db.h"
#include "resources/texromstr.h"
#include "ui/elasticspring.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/overlayelement.h"

namespace {

// Names of the GL layer.
constexpr u32 kMinFilter = 44, kMagFilter = 43, kWrapS = 45, kWrapT = 46;
constexpr u32 kFormatRGBA8 = 6;

// The render bins of the overlay and the flag that keeps a call-back drawn in
// finishing-move mode.
constexpr u32 kBinEffects = 14, kBinOverlay = 15, kBinIris = 17, kBinSystem = 18;
constexpr u32 kDrawAlways = 2;
constexpr u32 kFrozenFirstBin = 15;

constexpr int kNormalLayers = 5;  // layers 0..4; 5..7 are the system layers

void AlphaBlending() {
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
}

struct StripVertex {
  f32 x, y, z, s, t;
};

void Strip(const StripVertex (&v)[4]) {
  glBegin(GX_PRIM_TRIANGLESTRIP);
  for (const StripVertex& p : v) {
    glTexCoord2f(p.s, p.t);
    glVertex3f(p.x, p.y, p.z);
  }
  glEnd();
}

// Identity projection and model-view for drawing in clip coordinates; Restore puts the
// caller's matrices back.
void PushIdentity() {
  glMatrixMode(kGLProjectionAlt);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(kGLModelViewAlt);
  glPushMatrix();
  glLoadIdentity();
}

void PopIdentity() {
  glMatrixMode(kGLProjectionAlt);
  glPopMatrix();
  glMatrixMode(kGLModelViewAlt);
  glPopMatrix();
}

bool GLIsUp() { return __gl.texturing.names != nullptr && __gl.frameBuffer.renderMode != nullptr; }

bool Ready(const TexRomStr* entry) { return entry && entry->Is(StreamDataEntry::kReady); }

Overlay* Of(void* overlay) { return static_cast<Overlay*>(overlay); }

// The size of the frozen frame: the run loop's screen.
u32 ScreenW() { return Kestrune_vScreenW > 0.0f ? (u32)Kestrune_vScreenW : 0; }
u32 ScreenH() { return Kestrune_vScreenH > 0.0f ? (u32)Kestrune_vScreenH : 0; }

u32 sFreezeBytes = 0;  // size of the pixel buffer

// The freeze texture over the pixel buffer, with its filters and clamped edges.
void DefineFreezeTexture(u32 name, void* pixels) {
  glBindTexture(kGLTexture2D, name);
  glTexImage2D(kGLTexture2D, 0, 0, ScreenW(), ScreenH(), 0, kFormatRGBA8, 1, pixels);
  glTexParameteri(kGLTexture2D, kMinFilter, 1);
  glTexParameteri(kGLTexture2D, kMagFilter, 1);
  glTexParameteri(kGLTexture2D, kWrapS, 0);
  glTexParameteri(kGLTexture2D, kWrapT, 0);
}

}  // namespace

// ---- Queueing ----------------------------------------------------------------------------

void Overlay::Render() {
  Overlay* o = mpOverlay;
  if (!o) return;
  if (o->mpMovie) {
    RenderObj_AddCB(kBinOverlay, kDrawAlways, RenderMovieCB, o, nullptr);
    return;
  }
  const bool system = o->mSystemCondition > 0;
  if (!system && o->mVisible) RenderObj_AddCB(kBinEffects, kDrawAlways, RenderEffectsCB, o, nullptr);
  if (o->mElementsEnabled) {
    if (system) {
      RenderObj_AddCB(kBinSystem, kDrawAlways, RenderSysElemCB, o, nullptr);
    } else if (o->mVisible) {
      if (o->mWorldActive) RenderObj_AddCB(kBinOverlay, kDrawAlways, RenderCB, o, nullptr);
      RenderObj_AddCB(kBinOverlay, kDrawAlways, RenderElementsCB, o, nullptr);
    }
  }
  if (o->mpUnderwater) UnderwaterEffect::Render();
  if (o->mIris.state != OverlayIris::kInactive) RenderObj_AddCB(kBinIris, 0, RenderIrisCB, o, nullptr);
  if (o->mLoadingIcon) RenderObj_AddCB(kBinIris, 0, RenderLoadingIconCB, o, nullptr);
  if (o->mFadeAlpha > 0.0f) RenderObj_AddCB(kBinOverlay, kDrawAlways, RenderFadeCB, o, nullptr);
  if (o->mHBMBanIconAlpha > 0.0f && o->mVisible)
    RenderObj_AddCB(kBinSystem, kDrawAlways, RenderHBMBanIconCB, o, nullptr);
  if (!system) RenderObj_AddCB(kBinSystem, 0, RenderCursorCB, o, nullptr);
}

// ---- Pieces ------------------------------------------------------------------------------

void Overlay::RenderPiece(float x, float y, float width, float height, float angle) {
  f32 st[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
  if (angle != 0.0f) {
    const f32 s = std::sin(0.785398f + angle), c = std::cos(0.785398f + angle), r = 0.707106f;
    const f32 rs = r * s, rc = r * c;
    const f32 turned[4][2] = {
        {0.5f - rc, 0.5f + rs}, {0.5f + rs, 0.5f + rc}, {0.5f - rs, 0.5f - rc}, {0.5f + rc, 0.5f - rs}};
    for (int i = 0; i < 4; ++i) st[i][0] = turned[i][0], st[i][1] = turned[i][1];
  }
  Strip({{x, y, 0.0f, st[0][0], st[0][1]},
         {x + width, y, 0.0f, st[1][0], st[1][1]},
         {x, y + height, 0.0f, st[2][0], st[2][1]},
         {x + width, y + height, 0.0f, st[3][0], st[3][1]}});
}

// ---- Effects and movie -------------------------------------------------------------------

void Overlay::RenderEffectsCB(void* overlay) {
  Overlay* o = Of(overlay);
  // The effect numbers of the GL layer for the types 1..7.
  static constexpr int kEffectOfType[kNumEffectTypes + 1] = {0, 1, 2, 3, 4, 5, 8, 9};
  for (const EffectDesc* e : o->mapEffects) {
    if (!e) continue;
    const s32 type = e->type;
    const f32 strength = e->strength;
    if (type == 0 || !(strength > 0.0f)) continue;
    glFrameBufferEffectSetStrengthExt(strength);
    glFrameBufferEffectSetTechniqueExt(e->technique);
    // A type that names no effect (-1) is never drawn.
    if (type < 1 || type > kNumEffectTypes) continue;
    if (type == 1) glColor3f(e->colour[0], e->colour[1], e->colour[2]);
    if (type == 5) {
      glColor4f(e->colour[0], e->colour[1], e->colour[2], 1.0f);
      glFrameBufferEffectSetFadeColorExt(e->fadeColour[0], e->fadeColour[1], e->fadeColour[2], 1.0f);
    }
    glFrameBufferEffectExt(kEffectOfType[type]);
  }
}

void Overlay::RenderMovieCB(void* overlay) {
  Overlay* o = Of(overlay);
  if (o->mpMovie) Movie_Render(o->mpMovie);
}

// ---- HUD, elements, darkened frame, fade -------------------------------------------------

void Overlay::RenderCB(void* overlay) { Of(overlay)->RenderInternal(); }

void Overlay::RenderInternal() {
  if (mpMessageDisplay && mInteractAlpha > 0.0f) {
    GL_PushOrtho();
    mpMessageDisplay->RenderMessage(mInteractAlpha);
    GL_PopOrtho();
  }
  if (!(mHealthAlpha > 0.0f) || !mpDesc) return;
  MakeHealthPieces();
  if (!mpHealthFrame || !mpHealthBar) return;
  GL_PushOrtho();
  AlphaBlending();
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, mpDesc->frameTexture);
  glColor4f(1.0f, 1.0f, 1.0f, mHealthAlpha);
  mpHealthFrame->Render();
  glColor4f(1.0f, 1.0f, 1.0f, mHealthAlpha);
  glBindTexture(kGLTexture2D, mpDesc->healthTexture);
  mpHealthBar->RenderVerticalBar(mHealthShown);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
  GL_PopOrtho();
}

void Overlay::RenderLayers(int first, int last) {
  for (int layer = first; layer <= last; ++layer)
    for (int i = 0; i < manLayerCount[layer]; ++i) {
      OverlayElement* e = mapLayer[layer][i];
      if (!e || !e->IsVisisble()) continue;
      AlphaBlending();
      glEnable(kGLTexture2D);
      e->RenderElement();
      glDisable(kGLTexture2D);
      glDisable(kGLBlend);
    }
}

void Overlay::RenderDarkenFrame() {
  if (!mDarkenFrame) return;
  glColor4f(0.0f, 0.0f, 0.0f, mDarkenStrength);
  glDisable(kGLTexture2D);
  AlphaBlending();
  RenderPiece(0.0f, 0.0f, 640.0f, 480.0f, 0.0f);
  glDisable(kGLBlend);
}

void Overlay::RenderElementsCB(void* overlay) {
  Overlay* o = Of(overlay);
  GL_PushOrtho();
  o->RenderLayers(0, kNormalLayers - 1);
  o->RenderDarkenFrame();
  GL_PopOrtho();
}

void Overlay::RenderSysElemCB(void* overlay) {
  Overlay* o = Of(overlay);
  GL_PushOrtho();
  o->RenderDarkenFrame();
  o->RenderLayers(kNormalLayers, kNumLayers - 1);
  GL_PopOrtho();
}

void Overlay::RenderFadeCB(void* overlay) { Of(overlay)->RenderFade(); }

void Overlay::RenderFade() {
  GL_PushOrtho();
  const u8 blending = glIsEnabled(kGLBlend);
  glColor4f(mFadeColour[0], mFadeColour[2], mFadeColour[1], mFadeAlpha);  // kept as red, blue, green
  glDisable(kGLTexture2D);
  AlphaBlending();
  RenderPiece(0.0f, 0.0f, 640.0f, 480.0f, 0.0f);
  if (!blending) glDisable(kGLBlend);
  GL_PopOrtho();
}

// ---- Loading icon, ban icon, cursors -----------------------------------------------------

void Overlay::RenderLoadingIcon(float time) {
  const Overlay* o = mpOverlay;
  if (!o || !o->mpDesc) return;
  const OverlayDesc* d = o->mpDesc;
  glEnable(kGLTexture2D);
  AlphaBlending();
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBindTexture(kGLTexture2D, d->loadIconTexture);
  RenderPiece(640.0f * d->loadIconX, 480.0f * d->loadIconY, 640.0f * d->loadIconWidth, 480.0f * d->loadIconHeight,
              20.0f * time);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
}

void Overlay::RenderLoadingIconCB(void* overlay) {
  GL_PushOrtho();
  RenderLoadingIcon(Of(overlay)->mLoadingIconClock);
  GL_PopOrtho();
}

void Overlay::RenderHBMBanIconCB(void* overlay) {
  Overlay* o = Of(overlay);
  if (!Ready(o->mpHBMBanIconEntry)) return;  // not resident: nothing to show yet
  GL_PushOrtho();
  glEnable(kGLTexture2D);
  AlphaBlending();
  glColor4f(1.0f, 1.0f, 1.0f, o->mHBMBanIconAlpha);
  glBindTexture(kGLTexture2D, o->mHBMBanIcon);
  RenderPiece(64.0f, 384.0f, 55.68f, 48.0f, 0.0f);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
  GL_PopOrtho();
}

void Overlay::RenderCursorCB(void* overlay) {
  Overlay* o = Of(overlay);
  GL_PushOrtho();
  AlphaBlending();
  glEnable(kGLTexture2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  for (int p = 0; p < 2; ++p) {
    if (!o->mpDesc || !o->mCursorEnable[p] || !o->mPointerOnScreen[p]) continue;
    glBindTexture(kGLTexture2D, o->mCursorHighlighted[p] ? o->mCursorHighlightTexture[p] : o->mCursorTexture[p]);
    // The pointer marks the cursor's top-left corner.
    const f32 edge = 640.0f * o->mCursorSize;
    const f32 x = o->mCursorX[p] + o->mpDesc->cursorXOffset, y = o->mCursorY[p] + o->mpDesc->cursorYOffset;
    RenderPiece(x, y - edge, edge, edge, 0.0f);
  }
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
  GL_PopOrtho();
}

// ---- Loading screen and prompt -----------------------------------------------------------

void Overlay::RenderLoadingScreen(float alpha, int) {
  const Overlay* o = mpOverlay;
  if (!o || !Ready(o->mapLoadingScreen[0]) || !Ready(o->mapLoadingScreen[1])) return;
  const u8 texturing = glIsEnabled(kGLTexture2D), blending = glIsEnabled(kGLBlend);
  if (!texturing) glEnable(kGLTexture2D);
  AlphaBlending();
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
  // The top picture over the upper half, the bottom one over the lower half.
  glBindTexture(kGLTexture2D, o->mapLoadingScreen[0]->GetCrc());
  Strip({{0.0f, 240.0f, 0.0f, 0.0f, 1.0f},
         {640.0f, 240.0f, 0.0f, 1.0f, 1.0f},
         {0.0f, 480.0f, 0.0f, 0.0f, 0.125f},
         {640.0f, 480.0f, 0.0f, 1.0f, 0.125f}});
  glBindTexture(kGLTexture2D, o->mapLoadingScreen[1]->GetCrc());
  Strip({{0.0f, 0.0f, 0.0f, 0.0f, 0.875f},
         {640.0f, 0.0f, 0.0f, 1.0f, 0.875f},
         {0.0f, 240.0f, 0.0f, 0.0f, 0.0f},
         {640.0f, 240.0f, 0.0f, 1.0f, 0.0f}});
  if (!texturing) glDisable(kGLTexture2D);
  if (!blending) glDisable(kGLBlend);
}

void Overlay::RenderPressToContinue() {
  Overlay* o = mpOverlay;
  if (!o || !o->mpDesc) return;
  const OverlayDesc* d = o->mpDesc;
  if (d->promptTextureWii || d->promptTexturePs2) {
    if (!o->mpContinuePrompt) {
      o->mpContinuePrompt = TexRomStr::Create(d->promptTextureWii, 0, 0);
    } else if (Ready(o->mpContinuePrompt)) {
      glEnable(kGLTexture2D);
      AlphaBlending();
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
      glBindTexture(kGLTexture2D, d->promptTextureWii);
      RenderPiece(640.0f * d->promptX, 480.0f * d->promptY, 640.0f * d->promptWidth, 480.0f * d->promptHeight, 0.0f);
      glDisable(kGLTexture2D);
      glDisable(kGLBlend);
    }
  }
  if (!d->promptText) return;
  // Shown for the stay time, then a dip to nothing in the middle of the fade time, again
  // and again.
  f32 alpha = d->promptAlpha;
  const f32 clock = o->mLoadingIconClock, stay = d->promptStayTime, fade = d->promptFadeTime;
  if (clock > stay && clock <= stay + fade)
    alpha = alpha * 2.0f * std::fabs(((clock - stay) - 0.5f * fade) / fade);
  else if (clock > stay + fade)
    o->mLoadingIconClock = 0.0f;
  glTextMgr::SetFont(DB_GetFont((int)(u32)d->promptFont));
  glTextMgr::SetScale(d->promptWidth, d->promptHeight);
  const char* text = DB_GetString(d->promptText);
  // The text is printed as it stands: a '%' in it is no format.
  glTextMgr::printWrapNow(640.0f * d->promptX, 480.0f * d->promptY, 20.0f, 512.0f, d->promptColour[0],
                          d->promptColour[1], d->promptColour[2], alpha, 0, "%s", text ? text : "");
  glTextMgr::SetScale(1.0f, 1.0f);
  glTextMgr::SetFont(DB_GetFont("font_ingame"));
}

// ---- Iris over the frozen frame ----------------------------------------------------------

void OverlayIris::Render(float t) {
  const f32 a = 4.0f * t - 4.0f, b = 4.0f - 4.0f * t;
  // Each band drawn with the iris texture's border: bottom t = 1, right s = 1, top t = 0,
  // left s = 0.
  Strip({{-4.0f, -4.0f, 1.0f, 0.0f, 1.0f},
         {4.0f, -4.0f, 1.0f, 1.0f, 1.0f},
         {a, a, 0.0f, 0.0f, 1.0f},
         {b, a, 0.0f, 1.0f, 1.0f}});
  Strip({{b, a, 0.0f, 1.0f, 1.0f},
         {4.0f, -4.0f, 1.0f, 1.0f, 1.0f},
         {b, b, 0.0f, 1.0f, 0.0f},
         {4.0f, 4.0f, 1.0f, 1.0f, 0.0f}});
  Strip({{a, b, 0.0f, 0.0f, 0.0f},
         {b, b, 0.0f, 1.0f, 0.0f},
         {-4.0f, 4.0f, 1.0f, 0.0f, 0.0f},
         {4.0f, 4.0f, 1.0f, 1.0f, 0.0f}});
  Strip({{-4.0f, -4.0f, 1.0f, 0.0f, 1.0f},
         {a, a, 0.0f, 0.0f, 1.0f},
         {-4.0f, 4.0f, 1.0f, 0.0f, 0.0f},
         {a, b, 0.0f, 0.0f, 0.0f}});
}

void OverlayIris::RenderCB() {
  if (state == kInactive) return;
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  FreezeFrameBuffer& freeze = gFreezeFrameBuffer;
  // The frame on which the close begins is kept; from then on only the overlay's bins
  // are drawn under it.
  if (state == kClosing && freeze.state == FreezeFrameBuffer::kLive && freeze.Capture()) {
    freeze.state = FreezeFrameBuffer::kCaptured;
    RenderMgr_SkipFirstBins(kFrozenFirstBin);
  }
  if (state == kClosing && freeze.state != FreezeFrameBuffer::kLive) freeze.Render();
  PushIdentity();
  AlphaBlending();
  glDisable(kGLDepthTest);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, texture);
  if (state == kClosing || state == kClosed)
    Render(progress);
  else if (state == kOpening)
    Render(1.0f - progress);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
  glEnable(kGLDepthTest);
  PopIdentity();
}

void Overlay::RenderIrisCB(void* overlay) { Of(overlay)->mIris.RenderCB(); }

FreezeFrameBuffer::~FreezeFrameBuffer() {
  std::free(pixels);
  pixels = nullptr;
}

void FreezeFrameBuffer::Prepare() {
  const u32 bytes = ScreenW() * ScreenH() * 4;
  if (pixels && sFreezeBytes != bytes) {
    std::free(pixels);
    pixels = nullptr;
  }
  if (!pixels && bytes) {
    pixels = std::aligned_alloc(32, (bytes + 31) & ~31u);
    sFreezeBytes = pixels ? bytes : 0;
    if (!pixels) OSReport("FreezeFrameBuffer: no memory for %u bytes, the iris closes over the live frame\n", bytes);
  }
  texture = 0;
  if (pixels && GLIsUp()) {
    glGenTextures(1, &texture);
    DefineFreezeTexture(texture, pixels);
  }
  glRegisterFrameCopyFuncEXT(nullptr);
  state = kLive;
  RenderMgr_SkipFirstBins(0);
}

bool FreezeFrameBuffer::Capture() {
  if (!GLIsUp()) return false;
  if (!texture) Prepare();
  if (!texture || !pixels) return false;
  // Defined again: the GL layer may have been started afresh since.
  DefineFreezeTexture(texture, pixels);
  glCopyTexImage2D(kGLTexture2D, 0, kFormatRGBA8, 0, 0, ScreenW(), ScreenH(), 0);
  return true;
}

void FreezeFrameBuffer::Render() {
  PushIdentity();
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, texture);
  glDepthMask(0);
  Strip({{-1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
         {1.0f, -1.0f, 0.0f, 1.0f, 1.0f},
         {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
         {1.0f, 1.0f, 0.0f, 1.0f, 0.0f}});
  glDepthMask(1);
  PopIdentity();
}
