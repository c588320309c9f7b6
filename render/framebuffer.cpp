// Placeholder of the frame buffer: one external frame buffer shown through VI; each frame
// is copied out at the swap, which clears the embedded buffer to a start-up colour.
#include "render/framebuffer.h"

#include "platform/vi/vi.h"
#include "render/gl.h"

namespace {
u8 sFifo[0x10000];
u8 sXfb[640 * 480 * 2];
const GXRenderModeObj kMode = {0, 640, 480, 480, 30, 0, 660, 480, 1, 0, 0, {}, {8, 8, 10, 12, 10, 8, 8}};
const GXColor kStartUpColor = {32, 64, 128, 255};
}  // namespace

void _glFrameBuffer_Init() {
  __gl.frameBuffer.renderMode = &kMode;
  __gl.frameBuffer.fifoObj = GXInit(sFifo, sizeof sFifo);
  VIInit();
  VIConfigure(&kMode);
  GXSetDispCopySrc(0, 0, kMode.fbWidth, kMode.efbHeight);
  GXSetDispCopyDst(kMode.fbWidth, kMode.xfbHeight);
  VISetNextFrameBuffer(sXfb);
  VISetBlack(0);
  VIFlush();
}

void _glFrameBuffer_GammaInit() { GXSetDispCopyGamma(0); }

const GXRenderModeObj* wiiglGetRenderModePtr() { return __gl.frameBuffer.renderMode; }

void wiiglSwapBuffers(bool) {
  GXDrawDone();
  GXSetCopyClear(kStartUpColor, 0xFFFFFF);
  GXCopyDisp(sXfb, 1);
  GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
  GXFlush();
  VIWaitForRetrace();
}

void glEffectResetFrameBufferEXT() {}
