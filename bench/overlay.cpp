// The overlay's part of a frame at 640 x 480 on one core, with the test view's front end from
// the test disc: the update of the overlay, its queued drawing and the drawing of the render
// bins, for the HUD (bar, counter and label) with both players' pointer cursors, then for the
// main menu's page over it (backdrop, elastic panel, highlight, header and three items). The
// reference row is the same frame with nothing in the overlay (the render manager's update
// and bins), measured in the same run; the overlay's own cost is the difference. Timed with
// rasterising off (the overlay's, the renderer's and the graphics stand-in's work) and on (the
// pixels as well). Goals: the HUD under 0.5 ms a frame and the page under 3 ms with rasterising
// on, each under 0.2 ms off. Arguments: frames per trial (240), the disc folder (the build's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/input.h"
#include "core/qornheap.h"
#include "platform/gx/gxstandin.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/testmeshes.h"
#include "render/testview.h"
#include "ui/overlay.h"
#include "ui/testoverlay.h"

namespace {

constexpr f32 kFrameTime = 1.0f / 60.0f;

Input sPlayer[2];

// Both pointers on screen, at fixed places.
void PointAtTheScreen() {
  for (int p = 0; p < 2; ++p) {
    std::memset(&sPlayer[p], 0, sizeof sPlayer[p]);
    sPlayer[p].connected = 1;
    sPlayer[p].pointerValid = 1;
    sPlayer[p].pointerX = p ? 0.4f : -0.3f;
    sPlayer[p].pointerY = p ? 0.2f : -0.1f;
    Overlay::SetCursorEnable(p, 1);
  }
}

// One frame of the overlay (none when `overlay` is false: the reference row).
void Frame(bool overlay) {
  RenderMgr_Update(kFrameTime);
  if (overlay) {
    Overlay::Update(&sPlayer[0], &sPlayer[1], kFrameTime);
    Overlay::Render();
  }
  RenderMgr_Render();
}

// The median time of `frames` frames in milliseconds.
double Trial(int frames, bool overlay) {
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Frame(overlay);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    wiiglSwapBuffers(false);
    glEffectResetFrameBufferEXT();
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

struct Row {
  double off, on;          // the overlay's cost
  double baseOff, baseOn;  // the reference frame
};

// The overlay's cost over the reference frame, rasterising off and on.
Row Measure(int frames) {
  Row r{};
  for (bool raster : {false, true}) {
    GXStandIn_SetRasterEnabled(raster);
    Trial(frames / 4 + 1, true);
    const double base = Trial(frames, false);
    const double with = Trial(frames, true);
    (raster ? r.on : r.off) = with - base;
    (raster ? r.baseOn : r.baseOff) = base;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 240;
  const char* disc = argc > 2 ? argv[2] : Z_DISC_DIR;
  Mem_InitMainHeaps();
  wiiglInit();
  if (!TestMeshes_Boot(disc) || !TestOverlay_Boot()) {
    std::printf("bench_overlay: the test view's files did not load from %s\n", disc);
    return 1;
  }
  // The test view's frames until the HUD has faded in; from then on only the overlay runs.
  for (int i = 0; i < 31; ++i) {
    TestView_Frame(kFrameTime);
    wiiglSwapBuffers(false);
  }
  if (!TestOverlay_Overlay() || TestOverlay_Frames() >= kTestOverlayMenuFrame) {
    std::printf("bench_overlay: the overlay did not start\n");
    return 1;
  }
  PointAtTheScreen();
  const Row hud = Measure(frames);
  // The page, built by the menu's first update, then settled.
  Overlay::StartMainMenu();
  for (int i = 0; i < 60; ++i) Frame(true);
  const Row page = Measure(frames);

  std::printf("reference frame (nothing in the overlay): %.3f ms rasterising off, %.3f ms on\n", hud.baseOff,
              hud.baseOn);
  std::printf("overlay HUD with two cursors, rasterising off: %.3f ms (goal under 0.2 ms)\n", hud.off);
  std::printf("overlay HUD with two cursors, rasterising on:  %.3f ms (goal under 0.5 ms)\n", hud.on);
  std::printf("overlay menu page and HUD, rasterising off:    %.3f ms (goal under 0.2 ms)\n", page.off);
  std::printf("overlay menu page and HUD, rasterising on:     %.3f ms (goal under 3 ms)\n", page.on);
  return 0;
}
