// Placeholder frame loop of the launcher (see placeholderframes.h).
#include "platform/host/placeholderframes.h"

#include <vector>

#include "platform/gx/gx.h"
#include "platform/vi/vi.h"
#include "platform/vi/vihost.h"

// Returns 0, or 1 when a screenshot was asked for and could not be written.
int PlaceholderFrames_Run(const PlaceholderFrameSettings& settings) {
  static u8 fifo[0x10000];
  // Two bytes a pixel, so 614400 bytes for the whole 640 by 480 picture.
  std::vector<u8> xfb(640 * 480 * 2);
  static const GXRenderModeObj kMode = {0, 640, 480, 480, 30, 0, 660, 480, 1, 0, 0, {}, {8, 8, 10, 12, 10, 8, 8}};

  VIInit();
  const bool window = VIHost_Open(settings.headless, "Zendrabo");
  GXInit(fifo, sizeof fifo);
  VIConfigure(&kMode);
  GXSetDispCopySrc(0, 0, kMode.fbWidth, kMode.efbHeight);
  GXSetDispCopyDst(kMode.fbWidth, kMode.xfbHeight);
  GXSetCopyClear(GXColor{32, 64, 128, 255}, 0xFFFFFF);
  VISetNextFrameBuffer(xfb.data());
  VISetBlack(0);
  VIFlush();

  // A negative count runs until the window is closed; without a window nothing would end the loop,
  // so it becomes one frame. A count of 0 shows none, yet the screenshot is still tried.
  const int frames = settings.frames >= 0 ? settings.frames : (window ? -1 : 1);
  for (int f = 0; frames < 0 || f < frames; ++f) {
    GXCopyDisp(xfb.data(), 1);
    VIWaitForRetrace();
    if (VIHost_QuitRequested()) break;
  }
  int rc = 0;
  if (settings.screenshot) {
    VIHost_SetScreenshot(settings.screenshot, 0);
    rc = VIHost_WriteScreenshot() ? 0 : 1;
  }
  VIHost_Close();
  return rc;
}
