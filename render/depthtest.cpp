// Depth test, depth writes, and where the depth compare runs relative to texturing.
#include "render/gl.h"

// Record and GX get the same start values here; the setters below skip a value the record already
// holds, so the two must agree from the start.
void _glDepthTest_Init() {
  GLState::Depth& d = __gl.depth;
  d.writeEnabled = 1;
  d.testEnabled = 0;
  d.func = GX_CMP_LESS;
  d.compBefore = 1;
  GXSetZMode(0, GX_CMP_LESS, 1);
  GXSetZCompLoc(1);
}

// GXSetZMode takes test, function and write flag together, so a function or write flag that was
// only recorded while the test was off reaches GX here.
static void SetTest(u8 on) {
  GLState::Depth& d = __gl.depth;
  if (d.testEnabled == on) return;
  d.testEnabled = on;
  GXSetZMode(on, d.func, d.writeEnabled);
}

void _glDepthTest_Enable() { SetTest(1); }
void _glDepthTest_Disable() { SetTest(0); }
u8 _glDepthTest_IsEnabled() { return __gl.depth.testEnabled; }

static void SetPreTest(u8 before) {
  if (__gl.depth.compBefore == before) return;
  __gl.depth.compBefore = before;
  GXSetZCompLoc(before);
}

void _glDepthPreTest_Enable() { SetPreTest(1); }
void _glDepthPreTest_Disable() { SetPreTest(0); }

void glDepthFunc(u32 func) {
  GLState::Depth& d = __gl.depth;
  if (d.func == func) return;
  d.func = func;
  if (d.testEnabled) GXSetZMode(1, func, d.writeEnabled);
}

void glDepthMask(u8 flag) {
  // Reduced to 0 or 1, so that 2 after 1 counts as no change.
  flag = flag != 0;
  GLState::Depth& d = __gl.depth;
  if (d.writeEnabled == flag) return;
  d.writeEnabled = flag;
  if (d.testEnabled) GXSetZMode(1, d.func, flag);
}
