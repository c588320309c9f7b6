// Video-interface stand-in.
#include "platform/vi/vi.h"

#include "platform/vi/vihost.h"

namespace {

struct Settings {
  void* xfb = nullptr;
  u8 black = 1;
  u32 gamma = 10;
};

// Setters write sPending, VIFlush copies it whole to sFlushed, and a retrace moves that to
// sActive; a setting made after the flush waits for another one.
Settings sPending, sFlushed, sActive;
bool sFlushPending = false;
VIRetraceCallback sPreRetrace = nullptr;
u32 sRetraceCount = 0;
int sWidth = 640, sHeight = 480;

}  // namespace

void VIInit() {
  sPending = sFlushed = sActive = Settings{};
  sFlushPending = false;
  sPreRetrace = nullptr;
  sRetraceCount = 0;
  sWidth = 640;
  sHeight = 480;
}

u32 VIGetTvFormat() { return VIHost_GetTvFormat(); }

void VIConfigure(const GXRenderModeObj* mode) {
  // The size is kept outside Settings, so it takes effect at the next retrace without a flush.
  if (!mode) return;
  sWidth = mode->fbWidth;
  sHeight = mode->xfbHeight;
}

void VISetNextFrameBuffer(void* xfb) { sPending.xfb = xfb; }
void VISetBlack(u8 black) { sPending.black = black ? 1 : 0; }
void VISetGamma(u32 gamma) { sPending.gamma = gamma; }

void VIFlush() {
  sFlushed = sPending;
  sFlushPending = true;
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback) {
  VIRetraceCallback old = sPreRetrace;
  sPreRetrace = callback;
  return old;
}

u32 VIGetRetraceCount() { return sRetraceCount; }

void VIWaitForRetrace() {
  VIHost_Pace();
  ++sRetraceCount;
  // Runs with the count already raised and before the latch, so a VIFlush made in the callback
  // still shows in this retrace.
  if (sPreRetrace) sPreRetrace(sRetraceCount);
  if (sFlushPending) {
    sActive = sFlushed;
    sFlushPending = false;
  }
  VIHost_Retrace(sActive.xfb, sWidth, sHeight, sActive.black != 0, sActive.gamma, sRetraceCount);
  VIHost_RunRetraceHook(sRetraceCount);
}
