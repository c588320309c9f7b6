// The test view's text.
#include "render/testtext.h"

#include "render/gltextmgr.h"
#include "render/testview.h"

namespace {

// Passes run before RenderMgr_Render draws the bins, so text printed here is in time for the same
// frame.
void Pass(f32, void*) {
  glTextMgr::print(16.0f, 464.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0x11, "Zendrabo test view");
  glTextMgr::printWrap(16.0f, 64.0f, 16.0f, 320.0f, 1.0f, 0.92f, 0.6f, 1.0f, 0x11,
                       "The courtyard at dusk: a lamp by the left wall, a statue in its shadow and the far wall "
                       "fading into the haze.");
}

}  // namespace

// TestView_Start zeroes the pass count, which would drop a pass added earlier.
void TestText_Start() { TestView_AddPass(Pass, nullptr); }
