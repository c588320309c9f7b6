// Full-screen effects over copies of the frame: the tinted greyscale fade, the gel filter, the
// motion blur and the frame grabs. Texture name 1 holds the grabs and the effects' copies, name 2
// the previous frame of the motion blur.
//
// Each effect draws one or two quads over the whole screen at depth 0.5. The depth test is off
// while they draw (geometry nearer than that would otherwise poke through the quad).
#include "platform/gx/gxstandin.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/os/oscache.h"
#include "render/gl.h"
#include "render/texture.h"

namespace {

constexpr u32 kFrameCopyTexture = kTexNameFrameCopy0, kPreviousFrameTexture = kTexNameFrameCopy1;

u16 FrameWidth() { return __gl.frameBuffer.renderMode ? __gl.frameBuffer.renderMode->fbWidth : 640; }

void CopyFrame(u32 format) { glCopyTexImage2D(kGLTexture2D, 0, format, 0, 0, FrameWidth(), (u32)_gl_EfbHeight(), 0); }

// One full-screen pass: the state it changes is saved at the start and put back at the end.
struct FrameBufferCopy {
  u8 colorA[4];
  u8 colorB[4];

  u8 alphaTest;
  GLState::Blend blend;
  u8 vertexColor[4];
  GLState::Depth depth;
  u8 texturing;
  u32 matrixMode;

  void Startup(bool blending) {
    alphaTest = __gl.alphaTest.enabled;
    blend = __gl.blend;
    for (int i = 0; i < 4; ++i) vertexColor[i] = __gl.vertex.color[i];
    depth = __gl.depth;
    texturing = __gl.texturing.enabled;
    matrixMode = __gl.matrix.mode;

    glMatrixMode(kGLProjection);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(kGLModelView);
    glPushMatrix();
    glLoadIdentity();
    glEnable(kGLTexture2D);
    glBindTexture(kGLTexture2D, kFrameCopyTexture);
    glDepthMask(0);
    glDisable(kGLDepthTest);
    if (blending) {
      glEnable(kGLBlend);
      glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    } else {
      glDisable(kGLBlend);
    }
  }

  // A quad over the unit square of the identity projection: the lower edge in colour B when
  // `gradient` is set, the upper edge in colour A.
  void Draw(bool gradient) const {
    glColor4ubv(gradient ? colorB : colorA);
    glBegin(GX_PRIM_TRIANGLESTRIP);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glColor4ubv(colorA);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glEnd();
  }

  void Finish() const {
    if (texturing) glEnable(kGLTexture2D);
    __gl.depth = depth;
    GXSetZCompLoc(depth.compBefore);
    GXSetZMode(depth.testEnabled, depth.func, depth.writeEnabled);
    for (int i = 0; i < 4; ++i) __gl.vertex.color[i] = vertexColor[i];
    __gl.blend = blend;
    _glBlend_Flush();
    __gl.alphaTest.enabled = alphaTest;
    _glAlphaTest_Flush();
    glMatrixMode(kGLProjection);
    glPopMatrix();
    glMatrixMode(kGLModelView);
    glPopMatrix();
    glMatrixMode(matrixMode);
  }
};

// 255 - (255 - c) x strength, at most 255, truncated.
u8 GelChannel(u8 c, f32 strength) {
  const f32 v = 255.0f - (255.0f - (f32)c) * strength;
  return v >= 255.0f ? 255 : _gl_FloatToByte(v);
}

void Effects_FrameBufferEffectFade() {
  const u8 alpha = _gl_FloatToByte(255.0f * __gl.effect.strength);
  if (alpha == 0) return;
  FrameBufferCopy pass;
  const u8* c = __gl.vertex.color;
  pass.colorA[0] = c[0];
  pass.colorA[1] = c[1];
  pass.colorA[2] = c[2];
  pass.colorA[3] = alpha;
  pass.Startup(true);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  CopyFrame(GX_TF_IA8);
  pass.Draw(false);
  pass.Finish();
}

void Effects_FrameBufferEffectGel(f32 strength, u8 r1, u8 g1, u8 b1, u8 r2, u8 g2, u8 b2) {
  if (!(strength > 0.0f)) return;
  const u8 alpha = _gl_FloatToByte(255.0f * strength);
  FrameBufferCopy pass;
  const u8 a[4] = {GelChannel(r1, strength), GelChannel(g1, strength), GelChannel(b1, strength), alpha};
  const u8 b[4] = {GelChannel(r2, strength), GelChannel(g2, strength), GelChannel(b2, strength), alpha};
  for (int i = 0; i < 4; ++i) pass.colorA[i] = a[i], pass.colorB[i] = b[i];
  pass.Startup(true);
  glBlendFunc(GX_BL_CLR, GX_BL_ZERO);  // the source times the destination colour
  glBindTexture(kGLTexture2D, kFrameCopyTexture);
  CopyFrame(GX_TF_RGBA8);
  pass.Draw(true);

  // A light veil over the result.
  glDisable(kGLTexture2D);
  pass.colorA[0] = pass.colorA[1] = pass.colorA[2] = 240;
  pass.colorA[3] = 64;
  const u8 forced = __gl.alphaTest.forcedAlphaByte;
  __gl.alphaTest.forcedAlphaByte = 64;
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(kGLBlend);
  pass.Draw(false);
  __gl.alphaTest.forcedAlphaByte = forced;
  pass.Finish();
}

}  // namespace

void _glEffectBuffer_Init() {
  GLState::EffectBuffer& e = __gl.effect;
  e.copyBufferSize = GXGetTexBufferSize(640, 480, GX_TF_RGBA8, 0, 0);
  const u16 w = FrameWidth();
  const u16 h = (u16)_gl_EfbHeight();
  for (u32 i = 0; i < 2; ++i) {
    void*& buffer = e.copyBuffer[i];
    if (!buffer) buffer = Heap_AllocAlign(__gl.heap2, e.copyBufferSize, 5);
    if (!buffer)
      OSPanic(__FILE__, __LINE__, "_glEffectBuffer_Init: no room in the heap \"WiiGL2\" for a frame copy of %u bytes\n",
              e.copyBufferSize);
    ConsoleMem::MapNow(buffer, e.copyBufferSize);  // first written in some frame much later
    DCInvalidateRange(buffer, e.copyBufferSize);
    glBindTexture(kGLTexture2D, kTexNameFrameCopy0 + i);
    glTexImage2D(kGLTexture2D, 0, GX_TF_RGBA8, w, h, 0, GX_TF_RGBA8, 1, buffer);
    glTexParameteri(kGLTexture2D, 44, GX_FILTER_LINEAR);
    glTexParameteri(kGLTexture2D, 43, GX_FILTER_LINEAR);
    glTexParameteri(kGLTexture2D, 45, GX_WRAP_CLAMP);
    glTexParameteri(kGLTexture2D, 46, GX_WRAP_CLAMP);
  }
  GXStandIn_ReserveDecodedTexture(w, h);  // the copies' texels as the rasteriser samples them
  e.blurAmount = 0.0f;
  e.blurAlpha = 0;
  e.blurHistory = 0;
}

void glFrameBufferEffectSetStrengthExt(f32 strength) { __gl.effect.strength = strength; }

void glFrameBufferEffectSetFadeColorExt(f32 r, f32 g, f32 b, f32 a) {
  __gl.effect.fadeColor = GXColor{_gl_FloatToByte(r * 255.0f), _gl_FloatToByte(g * 255.0f), _gl_FloatToByte(b * 255.0f),
                                  _gl_FloatToByte(a * 255.0f)};
}

void glFrameBufferEffectSetTechniqueExt(int technique) { __gl.effect.technique = (u32)technique; }

void glFrameBufferEffectExt(int effect) {
  if (effect == 1) {
    Effects_FrameBufferEffectFade();
  } else if (effect == 5) {
    const u8* c = __gl.vertex.color;
    const GXColor& f = __gl.effect.fadeColor;
    Effects_FrameBufferEffectGel(__gl.effect.strength, c[0], c[1], c[2], f.r, f.g, f.b);
  }
}

void glSetMotionBlurExt(f32 amount) {
  GLState::EffectBuffer& e = __gl.effect;
  e.blurAmount = amount;
  if (amount > 0.0f) e.blurHistory = -1;
  e.blurAlpha = _gl_FloatToByte(232.0f * amount);
}

void _glEffectBuffer_MotionBlur() {
  GLState::EffectBuffer& e = __gl.effect;
  if (!(e.blurAmount > 0.0f)) return;
  if (e.blurHistory != -1) {
    FrameBufferCopy pass;
    pass.colorA[0] = pass.colorA[1] = pass.colorA[2] = 255;
    pass.colorA[3] = (u8)e.blurAlpha;
    pass.Startup(true);
    glBindTexture(kGLTexture2D, kPreviousFrameTexture);
    pass.Draw(false);
    pass.Finish();
  }
  e.blurHistory = 0;
  glBindTexture(kGLTexture2D, kPreviousFrameTexture);
  CopyFrame(GX_TF_RGBA8);
}

void glEffectCopyFrameBufferEXT() {
  glBindTexture(kGLTexture2D, kFrameCopyTexture);
  CopyFrame(GX_TF_RGBA8);
}

void glEffectAcquireFameBufferEXT() {
  glBindTexture(kGLTexture2D, kFrameCopyTexture);
  if (__gl.effect.acquired) return;
  CopyFrame(GX_TF_RGBA8);
  __gl.effect.acquired = 1;
}

void glEffectResetFrameBufferEXT() { __gl.effect.acquired = 0; }
