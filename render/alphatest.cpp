// Alpha test, and where the depth compare runs relative to texturing.
#include "platform/os/os.h"
#include "render/gl.h"

// Both alpha comparators get the same function and reference and are joined with AND, so the pair
// acts as one test. Alpha test and depth order change together here, so a change to the cached
// state must end in this call.
void _glAlphaTest_Flush() {
  GLState::AlphaTest& a = __gl.alphaTest;
  if (a.enabled) {
    GXSetAlphaCompare(a.func, a.ref, GX_AOP_AND, a.func, a.ref);
    _glDepthPreTest_Disable();  // discarded texels must write no depth
  } else {
    // Every pixel passes, so no texel is discarded and the depth compare can run ahead of
    // texturing.
    GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
    _glDepthPreTest_Enable();
  }
}

namespace {

struct SavedAlphaTest {
  u8 enabled;
  u32 func;
  u8 ref;
};
constexpr int kAlphaTestStackSize = 4;
SavedAlphaTest gAlphaTestStack[kAlphaTestStackSize];
int gAlphaTestDepth = 0;

}  // namespace

void _glAlphaTest_Init() {
  gAlphaTestDepth = 0;
  GLState::AlphaTest& a = __gl.alphaTest;
  a.enabled = 0;
  a.func = GX_CMP_ALWAYS;
  a.ref = 0;
  // The forced-alpha byte keeps what the texturing start-up set.
  a.forcedAlpha = -1.0f;
  _glAlphaTest_Flush();
}

// Any non-zero value becomes 1 first, so the compare with the cached flag holds and a repeated
// call costs nothing.
void _glAlphaTest_Set(u8 on) {
  on = on != 0;
  if (__gl.alphaTest.enabled == on) return;
  __gl.alphaTest.enabled = on;
  _glAlphaTest_Flush();
}

u8 _glAlphaTest_IsEnabled() { return __gl.alphaTest.enabled; }

// The reference is reduced to a byte before the compare, so two values that land on the same byte
// count as unchanged.
void glAlphaFunc(u32 func, f32 ref) {
  const u8 byte = _gl_FloatToByte(ref * 255.0f);
  GLState::AlphaTest& a = __gl.alphaTest;
  if (a.func == func && a.ref == byte) return;
  a.func = func;
  a.ref = byte;
  _glAlphaTest_Flush();
}

// Copies function, reference and flag only; the forced alpha is not saved.
void glAlphaTestPushEXT() {
  if (gAlphaTestDepth >= kAlphaTestStackSize) {
    OSReport("glAlphaTestPushEXT: the alpha-test stack is full (%d); the push is ignored\n", kAlphaTestStackSize);
    return;
  }
  const GLState::AlphaTest& a = __gl.alphaTest;
  gAlphaTestStack[gAlphaTestDepth++] = {a.enabled, a.func, a.ref};
}

void glAlphaTestPopEXT() {
  if (gAlphaTestDepth == 0) {
    OSReport("glAlphaTestPopEXT: the alpha-test stack is empty; the pop is ignored\n");
    return;
  }
  const SavedAlphaTest& saved = gAlphaTestStack[--gAlphaTestDepth];
  GLState::AlphaTest& a = __gl.alphaTest;
  // The fields are written directly and flushed once, where the setters could flush twice.
  a.func = saved.func;
  a.ref = saved.ref;
  a.enabled = saved.enabled;
  _glAlphaTest_Flush();
}

// The value -1 means that no alpha is forced and gives the byte 0xFF; any other value is scaled
// from the 0 to 1 range.
void glForceFixedAlphaEXT(f32 a) {
  __gl.alphaTest.forcedAlpha = a;
  __gl.alphaTest.forcedAlphaByte = a == -1.0f ? 0xFF : _gl_FloatToByte(a * 255.0f);
}

f32 glGetFixedAlphaEXT() { return __gl.alphaTest.forcedAlpha; }
