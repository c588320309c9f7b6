// The GL layer's state record, start-up, full re-send, capability switch and queries.
#include "render/gl.h"

#include "core/heapsizes.h"
#include "platform/os/os.h"
#include "render/framebuffer.h"

// Holds the shared state record of the GL layer and the operations that span its modules. Start-up
// builds the heaps, then the frame buffer, then the module defaults, and the effect buffer last.
// Capability switches are passed on to the module concerned, while queries answer from the record
// or the modules and do not read GX back. After other code has driven GX, the record is the
// reference from which the hardware state is restored.
GLState __gl;
u8 g_bForceDepthWrite;

namespace {

const char kHeap1[] = "WiiGL1";
const char kHeap2[] = "WiiGL2";

Heap* NewHeap(bool mem2, const char* name) {
  const u32 size = HeapSize_Get(name);
  Heap* heap = mem2 ? Heap_NewInMem2(size, name, 5) : Heap_NewInMem1(size, name, 5);
  if (!heap) OSPanic(__FILE__, __LINE__, "wiiglInit: cannot create the heap \"%s\" of %u bytes\n", name, size);
  return heap;
}

}  // namespace

// Nothing clamps to 255: a colour of 0.5 arrives as 127.5 and gives 127, but 1.01 arrives as
// 257.55 and wraps to 1. NaN fails the first test and gives 0.
u8 _gl_FloatToByte(f32 v) {
  // Truncation toward zero, then the low byte; out-of-range values saturate first so the
  // conversion stays defined (their low byte is meaningless either way).
  if (!(v > -2147483648.0f)) return 0;
  // This is the largest float below 2 to the 31st, so whatever passes both tests fits in an s32.
  if (v >= 2147483520.0f) return 0xFF;
  return (u8)(s32)v;
}

bool _gl_StoreColor(GXColor* cached, const f32* v) {
  const GXColor c = {_gl_FloatToByte(v[0] * 255.0f), _gl_FloatToByte(v[1] * 255.0f), _gl_FloatToByte(v[2] * 255.0f),
                     _gl_FloatToByte(v[3] * 255.0f)};
  // Bytes are compared, not floats: 0.500 and 0.501 both become 127, so changing one to the other
  // counts as no change and callers such as glFogfv skip the GX write.
  if (c.r == cached->r && c.g == cached->g && c.b == cached->b && c.a == cached->a) return false;
  *cached = c;
  return true;
}

// The fallback serves calls made before a mode is chosen; both render modes also have 480 EFB
// lines.
int _gl_EfbHeight() { return __gl.frameBuffer.renderMode ? __gl.frameBuffer.renderMode->efbHeight : 480; }

void wiiglInit() {
  // The heap handles live in the record, so the heaps must go before the record is cleared below.
  // On the first call both handles are still null from static initialisation.
  Heap_Delete(__gl.heap2);
  Heap_Delete(__gl.heap1);
  __gl = GLState{};
  __gl.heap1 = NewHeap(false, kHeap1);
  __gl.heap2 = NewHeap(true, kHeap2);
  // This must precede OpenGL_Reset: it runs GXInit, and the module defaults are written straight
  // to GX. It also allocates from both heaps, so they have to exist by now.
  _glFrameBuffer_Init();
  OpenGL_Reset();
  _glEffectBuffer_Init();
}

void OpenGL_Reset() {
  _glMatrix_Init();
  _glViewport_Init();
  _glTexturing_Init();
  _glVertexArray_Init();
  _glLineWidth_Init();
  _glPointSize_Init();
  _glClearColor_Init();
  _glAlphaTest_Init();
  _glBlend_Init();
  _glCullFace_Init();
  _glDepthTest_Init();
  _glFog_Init();
  _glLighting_Init();
  _glMaterial_Init();
  _glScissor_Init();
  _glClip_Init();
  _glShadowMap_Init();
}

// Calling the setters again would not do here, because they return early when the value equals the
// cached one. The cached values are therefore written without comparison.
void wiigl_HomeMenu_Reset() {
  _glAlphaTest_Flush();
  _glBlend_Flush();
  GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
  GXSetColorUpdate(__gl.colorUpdate);
  GXSetAlphaUpdate(__gl.alphaUpdate);
  // GX has no separate culling switch, so the enable flag and the stored mode are merged into one
  // value.
  GXSetCullMode(__gl.cullFace.enabled ? __gl.cullFace.mode : GX_CULL_NONE);
  GXSetZCompLoc(__gl.depth.compBefore);
  GXSetZMode(__gl.depth.testEnabled, __gl.depth.func, __gl.depth.writeEnabled);
  _glFrameBuffer_GammaInit();
  GXSetChanAmbColor(GX_CHAN_COLOR0A0, __gl.lighting.ambient);
  _glLighting_FlushChannels();
  _glTexturing_FlushColorVertex();
  _glTexturing_IndirectStagesInit();
  _glTexStageMgr_FlushBlendColor();
  _glTexturing_ColorMaskPalette_Init();
  // The matrices are just marked here; the update functions that run before a draw send them.
  __gl.matrix.projection->dirty = 1;
  __gl.matrix.modelview->dirty = 1;
  for (u32 unit = 0; unit < 3; ++unit) __gl.texturing.stages[unit].Init(unit);
  _glVertexArray_Reset();
  _glVertexBuffer_Reset();
  _glVertexFormat_Flush();
}

// ---- Capabilities -------------------------------------------------------------------------

static void Switch(u32 cap, bool on) {
  // Lights take the numbers 0 to 7, so glEnable(3) adds light 3. cap is unsigned, so no lower
  // bound is needed; 8 matches no case below and is ignored.
  if (cap < kGLLight0 + 8) {
    on ? _glLight_Add(cap) : _glLight_Remove(cap);
    return;
  }
  switch (cap) {
    case kGLCameraOffset:
      _glCameraOffset_Set(on);
      break;
    case kGLCullFace:
      on ? _glCullFace_Enable() : _glCullFace_Disable();
      break;
    case kGLLighting:
      on ? _glLighting_Enable() : _glLighting_Disable();
      break;
    case kGLFog:
      on ? _glFog_Enable() : _glFog_Disable();
      break;
    case kGLDepthTest:
      on ? _glDepthTest_Enable() : _glDepthTest_Disable();
      break;
    case kGLAlphaTest:
      _glAlphaTest_Set(on);
      break;
    case kGLDither:
      _glDither_Set(on);
      break;
    case kGLBlend:
      _glBlend_Set(on);
      break;
    case kGLLogicOp:
      _glLogicOp_Set(on);
      break;
    case kGLScissorTest:
      _glScissor_Update(on);
      break;
    case kGLTexGenS:
      on ? _glTexGen_Enable() : _glTexGen_Disable();
      break;
    case kGLTexture2D:
      on ? _glTexturing_Enable() : _glTexturing_Disable();
      break;
    case kGLColorMaterial:
      on ? _glColorMaterial_Enable() : _glColorMaterial_Disable();
      break;
    default:
      break;
  }
}

void glEnable(u32 cap) { Switch(cap, true); }
void glDisable(u32 cap) { Switch(cap, false); }

u8 glIsEnabled(u32 cap) {
  switch (cap) {
    case kGLCameraOffset:
      return _glCameraOffset_IsEnabled();
    case kGLCullFace:
      return _glCullFace_IsEnabled();
    case kGLLighting:
      return _glLighting_IsEnabled();
    case kGLFog:
      return _glFog_IsEnabled();
    case kGLDepthTest:
      return _glDepthTest_IsEnabled();
    case kGLAlphaTest:
      return _glAlphaTest_IsEnabled();
    case kGLDither:
      return _glDither_IsEnabled();
    case kGLBlend:
      return _glBlend_IsEnabled();
    case kGLLogicOp:
      return _glLogicOp_IsEnabled();
    case kGLScissorTest:
      return _glScissor_IsEnabled();
    case kGLTexture2D:
      return _glTexturing_IsEnabled();
    case kGLColorMaterial:
      return _glColorMaterial_IsEnabled();
    default:
      return 0;
  }
}

// ---- Queries ------------------------------------------------------------------------------

void glGetIntegerv(u32 name, int* out) {
  // An unknown name, or a texture query with no texture bound, leaves *out untouched, so the
  // caller should preset it.
  const TextureObject_t* tex = __gl.texturing.bound;
  // Names 12, 16 and 30 equal the capability numbers of lighting, fog and blending.
  switch (name) {
    case 12:
      *out = __gl.lighting.enabled;
      break;
    case 16:
      *out = (__gl.mode & kGLModeFog) != 0;
      break;
    case 30:
      *out = __gl.blend.enabled;
      break;
    case 23:
      glViewport4i_Get(out);
      break;
    case 27:
      *out = (int)__gl.alphaTest.func;
      break;
    case 32:
      *out = 3;
      break;
    case 41:
      if (tex) *out = tex->width;
      break;
    case 42:
      if (tex) *out = tex->height;
      break;
    case 45:
      if (tex) *out = (int)tex->wrapS;
      break;
    case 46:
      if (tex) *out = (int)tex->wrapT;
      break;
    default:
      break;
  }
}

void glGetFloatv(u32 name, f32* out) {
  switch (name) {
    case 23:
      glViewport4f_Get(out);
      break;
    case 24: {
      const f32* top = __gl.matrix.projection->Top();
      for (int i = 0; i < 16; ++i) out[i] = top[i];
      break;
    }
    case 25: {
      // The stack keeps three rows of four, and the constant last row completes a row-major 4 x 4
      // with the translation in out[3], out[7] and out[11]. glLoadMatrixf takes the modelview
      // column-major, so the result must be transposed before it is loaded again.
      const f32* top = __gl.matrix.modelview->Top();
      for (int i = 0; i < 12; ++i) out[i] = top[i];
      out[12] = out[13] = out[14] = 0.0f;
      out[15] = 1.0f;
      break;
    }
    case 28:
      // The reference is kept as a byte, so the value read back is rounded down to a step of
      // 1/255: 0.5 is stored as 127 and returns about 0.498.
      out[0] = __gl.alphaTest.ref / 255.0f;
      break;
    case 35:
      for (int i = 0; i < 4; ++i) out[i] = __gl.vertex.color[i] * (1.0f / 255.0f);
      break;
    default:
      break;
  }
}
