// The frame buffer: video render mode, graphics FIFO, the one external frame buffer (XFB), the
// black start-up period, the end of frame and the copy of each finished frame into the XFB at the
// next retrace.
#include "render/framebuffer.h"

#include "platform/os/os.h"
#include "platform/os/oscache.h"
#include "platform/vi/vi.h"
#include "render/gl.h"

namespace {

// Brings up GX and VI and paces the frames. Start-up allocates the FIFO and the XFB, picks a
// render mode from the TV format and programs both units from it. From then on wiiglSwapBuffers
// finishes the drawing and sets copyPending, and the pre-retrace callback, which runs in an
// interrupt, issues the copy and clears the flag.
constexpr u32 kFifoSize = 0x10000;
constexpr u32 kXfbSize = 640 * 574 * 2;  // enough for the PAL mode
constexpr s32 kBlackSwaps = 30;

#define Z_RENDER_MODE(tv, xfbH, viH)                                                                        \
  {                                                                                                         \
    tv, 640, 480, xfbH, 30, 0, 660, viH, 1, 0, 0,                                                           \
        {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}}, { \
      8, 8, 10, 12, 10, 8, 8                                                                                \
    }                                                                                                       \
  }
const GXRenderModeObj kNtscMode = Z_RENDER_MODE(0, 480, 480);
// Both modes draw 480 lines; for PAL the display copy stretches them to 574, a factor of about
// 1.196.
const GXRenderModeObj kPalMode = Z_RENDER_MODE(4, 574, 574);
#undef Z_RENDER_MODE

void (*g_pFrameCopyCallback)(void*) = nullptr;

void* Alloc(Heap* heap, u32 size, const char* what) {
  void* p = Heap_AllocAlign(heap, size, 5);
  if (!p) OSPanic(__FILE__, __LINE__, "_glFrameBuffer_Init: no room for the %s (%u bytes)\n", what, size);
  return p;
}

void VideoPreRetraceCopyFrame_Callback(u32) {
  if (g_pFrameCopyCallback) g_pFrameCopyCallback(nullptr);
  GLState::FrameBuffer& fb = __gl.frameBuffer;
  // With no finished frame waiting, the XFB keeps showing the last one. The registered callback
  // above has run by then, so it ticks on each retrace regardless.
  if (!fb.copyPending) return;
  // The 1 clears the EFB after the copy, ready for the next frame.
  GXCopyDisp(fb.xfb, 1);
  GXFlush();
  fb.copyPending = 0;
}

void updateDisplayMode() {
  GLState::FrameBuffer& fb = __gl.frameBuffer;
  const GXRenderModeObj* m = fb.renderMode;
  VIConfigure(m);
  GXSetDispCopySrc(0, 0, m->fbWidth, m->efbHeight);
  GXSetDispCopyDst(m->fbWidth, m->xfbHeight);
  GXSetDispCopyYScale(GXGetYScaleFactor(m->efbHeight, m->xfbHeight));
  GXSetCopyFilter(m->aa, m->samplePattern, 1, m->vfilter);
  if (m->aa)
    GXSetPixelFmt(GX_PF_RGB565_Z16, fb.depthFormat);
  else
    GXSetPixelFmt(fb.pixelFormat, fb.depthFormat);
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  glViewport(0, 0, m->fbWidth, m->efbHeight);
  VISetNextFrameBuffer(fb.xfb);
  VISetPreRetraceCallback(VideoPreRetraceCopyFrame_Callback);
  // VI settings are held back until VIFlush and take effect at a retrace, hence the waits.
  VIFlush();
  VIWaitForRetrace();
  VIWaitForRetrace();
}

}  // namespace

void _glFrameBuffer_Init() {
  GLState::FrameBuffer& fb = __gl.frameBuffer;
  fb.renderMode = nullptr;
  fb.pixelFormat = fb.depthFormat = GX_PF_RGB8_Z24;
  fb.xfb = nullptr;
  fb.copyPending = 0;

  fb.fifo = Alloc(__gl.heap1, kFifoSize, "graphics FIFO");
  DCFlushRange(fb.fifo, kFifoSize);
  fb.fifoObj = GXInit(fb.fifo, kFifoSize);

  fb.xfb = Alloc(__gl.heap2, kXfbSize, "external frame buffer");
  GXSetDispCopyGamma(0);
  VIInit();
  const u32 tv = VIGetTvFormat();
  fb.renderMode = (tv == VI_TVFORMAT_PAL || tv == VI_TVFORMAT_EURGB60) ? &kPalMode : &kNtscMode;

  // Black hides the XFB, which holds no picture yet, until the countdown in wiiglSwapBuffers ends.
  VISetBlack(1);
  VIFlush();
  VIWaitForRetrace();
  updateDisplayMode();

  __gl.blackScreen = 1;
  __gl.blackCountdown = kBlackSwaps;
  VISetGamma(10);
  VIFlush();
}

void _glFrameBuffer_GammaInit() { GXSetDispCopyGamma(0); }

const GXRenderModeObj* wiiglGetRenderModePtr() { return __gl.frameBuffer.renderMode; }

void glRegisterFrameCopyFuncEXT(void (*callback)(void*)) { g_pFrameCopyCallback = callback; }

void wiiglSwapBuffers(bool noEffects) {
  if (!noEffects) _glEffectBuffer_MotionBlur();
  if (__gl.blackScreen) {
    // The test sees the value before the decrement: starting from 30, the 31st swap finds 0 and
    // shows the picture.
    if (__gl.blackCountdown-- == 0) {
      VISetBlack(0);
      VIFlush();
      __gl.blackScreen = 0;
    }
  }
  // The copy must not be requested before the graphics processor has finished, or it could catch a
  // half-drawn frame.
  GXDrawDone();
  __gl.frameBuffer.copyPending = 1;
  // Waiting lets the callback issue the copy first; its clear would otherwise wipe drawing already
  // begun for the next frame.
  VIWaitForRetrace();
  _glVertexArray_Reset();
}
