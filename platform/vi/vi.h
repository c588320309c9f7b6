// Video-interface stand-in: scans the external frame buffer (YUYV 4:2:2) out to the host window,
// or keeps it for screenshots when headless. Settings made with VISetBlack, VISetNextFrameBuffer
// and VISetGamma take effect at the first retrace after VIFlush.
#pragma once
#include "core/types.h"
#include "platform/gx/gx.h"

constexpr u32 VI_TVFORMAT_NTSC = 0, VI_TVFORMAT_PAL = 1, VI_TVFORMAT_MPAL = 2, VI_TVFORMAT_EURGB60 = 5;

typedef void (*VIRetraceCallback)(u32 retraceCount);

void VIInit();
u32 VIGetTvFormat();
void VIConfigure(const GXRenderModeObj* mode);
void VISetNextFrameBuffer(void* xfb);
// Installs the function run at every retrace before the new settings are latched; returns the previous one.
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
// Waits for the next retrace: runs the pre-retrace callback once, latches the flushed settings and
// shows the frame. Paced to 60 Hz while a window is shown (unless pacing is off); at once otherwise.
void VIWaitForRetrace();
void VISetBlack(u8 black);
void VIFlush();
// Gamma in tenths (10 = 1.0).
void VISetGamma(u32 gamma);
u32 VIGetRetraceCount();
