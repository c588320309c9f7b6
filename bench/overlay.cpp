// The overlay's part of a frame at 640 x 480 on one core, with the test view's front end from
// the test disc: the update of the overlay, its queued drawing and the drawing of the render
// bins, for the HUD (bar, counter and label) with both players' pointer cursors, then for the
// main menu's page over it (backdrop, elastic panel, highlight, header and three items). The
// reference row is the same frame with nothing in the overlay (the render manager's update
// and bins); the overlay's own cost is the difference. Timed with rasterising off (the overlay's,
// the renderer's and the graphics stand-in's work) and on (the pixels as well).
//
// The peer: the frame the overlay is drawn over, the test view's courtyard (its frame as
// bench_render_scene times it, but for the swap; the test view's overlay pass stopped). The three
// frames (the reference, the overlay's and the courtyard's) are taken in turn, and each figure is
// the median of its frames. The goals: the menu page with the HUD (the most the overlay draws here)
// at most 0.3 x the courtyard's frame with rasterising on, and at most 0.75 x with it off.
// Arguments: frames per trial (240), the disc folder (the build's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/benchview.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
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
constexpr double kGoalOverCourtyardOn = 0.3, kGoalOverCourtyardOff = 0.75;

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

// The courtyard's frame: the test view's, once its overlay pass has stopped.
void CourtyardFrame() { TestView_Frame(kFrameTime); }

// The milliseconds of one frame (the swap after it not counted).
template <typename F>
double TimeFrame(F frame) {
  const auto t0 = std::chrono::steady_clock::now();
  frame();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  wiiglSwapBuffers(false);
  glEffectResetFrameBufferEXT();
  return ms;
}

struct Row {
  double off, on;                    // the overlay's cost
  double baseOff, baseOn;            // the reference frame
  double courtyardOff, courtyardOn;  // the courtyard's frame
};

// The overlay's cost over the reference frame, and the courtyard's frame, rasterising off and on.
Row Measure(int frames) {
  Row r{};
  for (bool raster : {false, true}) {
    GXStandIn_SetRasterEnabled(raster);
    std::vector<double> base, with, courtyard;
    for (int i = -(frames / 4 + 1); i < frames; ++i) {  // the first ones not counted
      const double b = TimeFrame([] { Frame(false); });
      const double w = TimeFrame([] { Frame(true); });
      const double c = TimeFrame(CourtyardFrame);
      if (i < 0) continue;
      base.push_back(b);
      with.push_back(w);
      courtyard.push_back(c);
    }
    (raster ? r.on : r.off) = benchview::Median(with) - benchview::Median(base);
    (raster ? r.baseOn : r.baseOff) = benchview::Median(base);
    (raster ? r.courtyardOn : r.courtyardOff) = benchview::Median(courtyard);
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
  bench::PrintClockProbe("before");
  // The test view's frames until the HUD has faded in; from then on only the overlay runs.
  for (int i = 0; i < 31; ++i) {
    TestView_Frame(kFrameTime);
    wiiglSwapBuffers(false);
  }
  if (!TestOverlay_Overlay() || TestOverlay_Frames() >= kTestOverlayMenuFrame) {
    std::printf("bench_overlay: the overlay did not start\n");
    return 1;
  }
  // From here on the benchmark drives the overlay itself, and the test view's frame is the
  // courtyard's alone: the test view's overlay pass stops for good when a frame finds the overlay
  // not its own.
  Overlay* overlay = Overlay::mpOverlay;
  Overlay::mpOverlay = nullptr;
  TimeFrame(CourtyardFrame);
  Overlay::mpOverlay = overlay;
  if (TestOverlay_Overlay()) {
    std::printf("bench_overlay: the test view's overlay pass did not stop\n");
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
  std::printf("overlay HUD with two cursors, rasterising off: %.3f ms\n", hud.off);
  std::printf("overlay HUD with two cursors, rasterising on:  %.3f ms\n", hud.on);
  std::printf("overlay menu page and HUD, rasterising off:    %.3f ms\n", page.off);
  std::printf("overlay menu page and HUD, rasterising on:     %.3f ms\n", page.on);
  std::printf("the courtyard's frame, beside the page:         %.3f ms rasterising off, %.3f ms on\n",
              page.courtyardOff, page.courtyardOn);
  char how[96];
  std::snprintf(how, sizeof how, "the medians of %d frames of each, taken in turn", frames);
  bench::GoalAtMost("the overlay's menu page and HUD, rasterising on,", kGoalOverCourtyardOn, "the courtyard's frame",
                    how, bench::Ratio(page.on, page.courtyardOn));
  bench::GoalAtMost("the overlay's menu page and HUD, rasterising off,", kGoalOverCourtyardOff,
                    "the courtyard's frame", how, bench::Ratio(page.off, page.courtyardOff));
  bench::PrintClockProbe("after");
  return 0;
}
