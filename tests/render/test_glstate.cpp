// The GL layer's state record: start-up, cached setters, capabilities, queries and the re-send.
#include <algorithm>
#include <functional>

#include "core/heapsizes.h"
#include "tests/render/glfixture.h"

namespace {

// Checks the GL layer's cached state against the GX calls it produces. Table-driven cases play
// setters on a fresh layer and compare the calls after each step; the other tests cover queries,
// the clear copy, start-up defaults, the HOME-menu re-send, heaps and the alpha-test stack. They
// share the global record __gl and the GX call record, which Calls() returns and empties, so the
// order of steps within a test matters.
struct Step {
  std::function<void()> call;
  CallList want;
};
// Steps of one case depend on each other: each runs on the state its predecessors left, so moving
// one changes what the later ones must send.
struct Case {
  const char* what;
  std::vector<Step> steps;
};

class GLLayer : public GLFixture {
 protected:
  // Each case starts from a fresh layer; each step's GX calls must be exactly `want`.
  void Run(const std::vector<Case>& cases) {
    // Starting the layer for each case keeps a switch left on by one case out of the next. The
    // record is cleared afterwards because start-up sends its defaults.
    for (const Case& c : cases) {
      wiiglInit();
      GXRecord_Clear();
      for (size_t i = 0; i < c.steps.size(); ++i) {
        c.steps[i].call();
        EXPECT_EQ(Calls(), c.steps[i].want) << c.what << ", step " << i;
      }
    }
  }
};

// A setter stores its value, and GX hears of it only when the effective state changes: blend
// factors set while blending is off go out with the enable, and repeats are silent. glColorMask is
// an exception, writing both switches even when they already hold those values; its first argument
// decides colour and its last decides alpha. Blending takes precedence over the logic operation
// when both are on. During shadow capture, disabling culling is ignored, which is why
// glCullFace(1) still sends 1.
TEST_F(GLLayer, SettersWriteOnlyChangesAndOnlyWhileTheirFeatureIsOn) {
  // GL counts y from the bottom and GX from the top, so y becomes 480 - (y + h): 480 - (20 + 50) =
  // 410 for the viewport, 480 - (16 + 64) = 400 for the scissor. Line width is in sixths, cut to a
  // whole number and held to 6..255: 2.01 gives 12, and 100 gives 255. Alpha 0.499 * 255 = 127.245
  // makes the same byte as 0.5. A depth factor of 5 gives 0.001 and 10 gives 0.002; the second
  // argument has no effect.
  Run({
      {"blend factors while blending is off",
       {{[] { glBlendFunc(4, 1); }, {}},
        {[] { glEnable(kGLBlend); }, {"GXSetBlendMode(1, 4, 1, 5)"}},
        {[] { glEnable(kGLBlend); }, {}},
        {[] { glBlendFunc(4, 1); }, {}},
        {[] { glBlendFunc(1, 1); }, {"GXSetBlendMode(1, 1, 1, 5)"}},
        {[] { glDisable(kGLBlend); }, {"GXSetBlendMode(0, 1, 0, 5)"}}}},
      {"logic operation when blending is off",
       {{[] { glEnable(kGLLogicOp); }, {"GXSetBlendMode(2, 4, 5, 5)"}},
        {[] { glEnable(kGLBlend); }, {"GXSetBlendMode(1, 4, 5, 5)"}}}},
      {"depth writes while the depth test is off",
       {{[] { glDepthMask(0); }, {}},
        {[] { glEnable(kGLDepthTest); }, {"GXSetZMode(1, 1, 0)"}},
        {[] { glDepthMask(7); }, {"GXSetZMode(1, 1, 1)"}},
        {[] { glDepthMask(1); }, {}},
        {[] { glDepthFunc(3); }, {"GXSetZMode(1, 3, 1)"}},
        {[] { glDisable(kGLDepthTest); }, {"GXSetZMode(0, 3, 1)"}},
        {[] { glDepthFunc(1); }, {}}}},
      {"viewport on a 480-line frame buffer",
       {{[] { glViewport(0, 0, 320, 240); },
         {"GXSetViewport(0, 240, 320, 240, 0, 1)", "GXSetScissor(0, 240, 320, 240)"}},
        {[] { glViewport(0, 0, 320, 240); }, {}},
        {[] { glEnable(kGLScissorTest); }, {"GXSetScissor(0, 0, 640, 480)"}},
        {[] { glViewport(10, 20, 100, 50); }, {"GXSetViewport(10, 410, 100, 50, 0, 1)"}}}},
      {"scissor follows the viewport while the test is off",
       {{[] { glScissor(8, 16, 32, 64); }, {"GXSetScissor(0, 0, 640, 480)"}},
        {[] { glEnable(kGLScissorTest); }, {"GXSetScissor(8, 400, 32, 64)"}},
        {[] { glScissor(8, 16, 32, 64); }, {}},
        {[] { glScissor(0, 0, 32, 64); }, {"GXSetScissor(0, 416, 32, 64)"}},
        {[] { glDisable(kGLScissorTest); }, {"GXSetScissor(0, 0, 640, 480)"}}}},
      {"alpha test moves the depth compare",
       {{[] { glAlphaFunc(4, 0.5f); }, {"GXSetAlphaCompare(7, 0, 0, 7, 0)"}},
        {[] { glAlphaFunc(4, 0.499f); }, {}},  // the same byte, 127
        {[] { glEnable(kGLAlphaTest); }, {"GXSetAlphaCompare(4, 127, 0, 4, 127)", "GXSetZCompLoc(0)"}},
        {[] { glAlphaFunc(6, 0.5f); }, {"GXSetAlphaCompare(6, 127, 0, 6, 127)"}},
        {[] { glDisable(kGLAlphaTest); }, {"GXSetAlphaCompare(7, 0, 0, 7, 0)", "GXSetZCompLoc(1)"}}}},
      {"line width in sixths",
       {{[] { glLineWidth(0.25f); }, {}},
        {[] { glLineWidth(100.0f); }, {"GXSetLineWidth(255, 5)"}},
        {[] { glLineWidth(2.0f); }, {"GXSetLineWidth(12, 5)"}},
        {[] { glLineWidth(2.01f); }, {}}}},
      {"face culling",
       {{[] { glCullFace(2); }, {"GXSetCullMode(0)"}},
        {[] { glCullFace(2); }, {}},
        {[] { glEnable(kGLCullFace); }, {"GXSetCullMode(2)"}},
        {[] { __gl.mode |= kGLModeShadowCapture; }, {}},
        {[] { glDisable(kGLCullFace); }, {}},
        {[] { glCullFace(1); }, {"GXSetCullMode(1)"}},
        {[] { __gl.mode &= ~kGLModeShadowCapture; }, {}},
        {[] { glDisable(kGLCullFace); }, {"GXSetCullMode(0)"}}}},
      {"clear colour and colour mask",
       {{[] { glClearColor(0, 0, 0, 0.001f); }, {}},
        {[] { glClearColor(1, 0.5f, 0, 1); }, {"GXSetCopyClear((255, 127, 0, 255), 0xFFFFFF)"}},
        {[] { glColorMask(1, 0, 0, 1); }, {"GXSetColorUpdate(1)", "GXSetAlphaUpdate(1)"}},
        {[] { glColorMask(0, 1, 1, 0); }, {"GXSetColorUpdate(0)", "GXSetAlphaUpdate(0)"}}}},
      {"depth offset",
       {{[] { glPolygonOffset(5.0f, 1.0f); }, {}},
        {[] { glEnable(kGLCameraOffset); }, {"GXSetZScaleOffset(1, 0.001)"}},
        {[] { glPolygonOffset(5.0f, 9.0f); }, {}},
        {[] { glPolygonOffset(10.0f, 1.0f); }, {"GXSetZScaleOffset(1, 0.002)"}},
        {[] { glDisable(kGLCameraOffset); }, {"GXSetZScaleOffset(1, 0)"}},
        {[] { glEnable(kGLCameraOffset); }, {"GXSetZScaleOffset(1, 0.002)"}}}},
      {"lighting switches the colour channel",
       {{[] { glEnable(kGLLight0 + 2); }, {"GXSetChanCtrl(0, 0, 1, 1, 0, 0, 2)", "GXSetChanCtrl(2, 0, 1, 1, 0, 0, 2)"}},
        {[] { glEnable(kGLLighting); }, {"GXSetChanCtrl(0, 1, 0, 0, 4, 2, 2)", "GXSetChanCtrl(2, 0, 1, 1, 0, 0, 2)"}}}},
      {"fog switch",
       {{[] { glEnable(kGLFog); }, {"GXSetFog(4, 1, 300, 1, 1, (255, 255, 255, 255))"}},
        {[] { glDisable(kGLFog); }, {"GXSetFog(0, 1, 300, 1, 1, (255, 255, 255, 255))"}}}},
      {"switches without GX state",
       {{[] { glEnable(kGLColorMaterial); }, {}},
        {[] { glEnable(kGLTexture2D); }, {}},
        {[] { glEnable(kGLTexGenS); }, {}},
        {[] { glEnable(99); }, {}}}},
  });
}

TEST_F(GLLayer, CapabilitiesAndQueries) {
  glEnable(kGLLight0);
  glEnable(kGLTexGenS);
  glEnable(kGLColorMaterial);
  glEnable(kGLDither);
  // Lights and texture generation report 0 even when switched on; their state shows only in the
  // lighting mask and the mode bits checked below.
  EXPECT_EQ(glIsEnabled(kGLLight0), 0);
  EXPECT_EQ(glIsEnabled(kGLTexGenS), 0);
  EXPECT_EQ(glIsEnabled(kGLColorMaterial), 1);
  EXPECT_EQ(glIsEnabled(kGLDither), 1);
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  EXPECT_EQ(__gl.lighting.mask, 1u);
  EXPECT_EQ(__gl.mode & kGLModeTexGen, kGLModeTexGen);

  // The -5 marks elements a query did not write: query 22 has no answer and must leave it in
  // place.
  int v[4] = {-5, -5, -5, -5};
  glGetIntegerv(22, v);
  EXPECT_EQ(v[0], -5);
  glGetIntegerv(32, v);
  EXPECT_EQ(v[0], 3);
  glGetIntegerv(41, v);  // start-up binds the frame copies last
  EXPECT_EQ(v[0], 640);
  glEnable(kGLBlend);
  glGetIntegerv(30, v);
  EXPECT_EQ(v[0], 1);

  // The record keeps the y that GX uses, 480 - (0 + 240) = 240, while the query turns it back into
  // GL's 0. The second viewport repeats this with a y that is not zero: 480 - (32 + 240) = 208
  // must read back as 32.
  glViewport(0, 0, 320, 240);
  glGetIntegerv(23, v);
  EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 0, 320, 240}));
  EXPECT_EQ(__gl.viewport.y, 240u);
  glViewport(16, 32, 320, 240);
  glGetIntegerv(23, v);
  EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{16, 32, 320, 240}));
  f32 f[16];
  glGetFloatv(23, f);
  EXPECT_EQ(std::vector<f32>(f, f + 4), (std::vector<f32>{16, 32, 320, 240}));

  glAlphaFunc(4, 0.5f);
  glGetIntegerv(27, v);
  EXPECT_EQ(v[0], 4);
  // The reference is kept as a byte, so 0.5 reads back as 127/255, about 0.498.
  glGetFloatv(28, f);
  EXPECT_FLOAT_EQ(f[0], 127.0f / 255.0f);

  // Only the alpha argument is used, and it lands in the current vertex colour; red, green and
  // blue stay at 255.
  glBlendColorEXT(0.2f, 0.4f, 0.6f, 0.5f);
  EXPECT_EQ(std::vector<u8>(__gl.vertex.color, __gl.vertex.color + 4), (std::vector<u8>{255, 255, 255, 127}));
  glGetFloatv(35, f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[3], 127.0f / 255.0f);

  glLineWidth(0.25f);
  // 0.25 * 6 is 1.5, raised to the minimum of 6.
  EXPECT_EQ(__gl.lineWidth, 6);
  glLineWidth(100.0f);
  EXPECT_EQ(__gl.lineWidth, 255);

  glForceFixedAlphaEXT(0.5f);
  EXPECT_EQ(__gl.alphaTest.forcedAlphaByte, 127);
  // A negative value keeps the byte at 255, opaque, while the getter still returns the -1 it was
  // given.
  glForceFixedAlphaEXT(-1.0f);
  EXPECT_EQ(__gl.alphaTest.forcedAlphaByte, 255);
  EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);
  glForceDepthWriteEXT(1);
  EXPECT_EQ(doForceDepthWriteEXT(), 1);
  // Switched off again so that forced depth writes do not outlast this check.
  glForceDepthWriteEXT(0);
}

TEST_F(GLLayer, ClearCopiesBetweenFilterOffAndOn) {
  // One pixel gets a colour and a depth unlike the clear values, so the checks at the end show
  // that both were cleared.
  GXStandIn_PokeColor(5, 5, 0xFFFFFFFF);
  GXStandIn_PokeZ(5, 5, 0x1234);
  glClearColor(0, 0, 1, 1);
  GXRecord_Clear();
  // The clear is done by a texture copy whose last argument asks GX to clear the source. It resets
  // colour and depth even though the mask is 0. The copy filter is off only around the copy and
  // must be on again afterwards.
  glClear(0);
  const CallList calls = Calls();
  // Stops here on a wrong count, since the lines below index the list directly.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], "GXSetCopyFilter(0, null, 0, null)");
  EXPECT_EQ(calls[1], "GXSetTexCopySrc(0, 0, 640, 480)");
  EXPECT_EQ(calls[2], "GXSetTexCopyDst(0, 0, 6, 0)");
  // Only the name and the clear flag are compared, leaving the destination address open.
  EXPECT_EQ(calls[3].rfind("GXCopyTex(", 0), 0u);
  EXPECT_EQ(calls[3].substr(calls[3].size() - 4), ", 1)");
  EXPECT_EQ(calls[4], "GXSetCopyFilter(0, pattern, 1, filter)");
  // Blue is the third byte, so the clear colour (0, 0, 1) reads as 0xFF0000.
  EXPECT_EQ(GXStandIn_PeekColor(5, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(GXStandIn_PeekZ(5, 5), 0xFFFFFFu);
}

// Position of the first call with this name, or -1.
int IndexOf(const CallList& calls, const std::string& name) {
  // The added parenthesis demands the whole name: a search for GXSetFog must not stop at a longer
  // name that begins the same way.
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].rfind(name + "(", 0) == 0) return (int)i;
  return -1;
}

TEST_F(GLLayer, StartUpWritesEveryDefaultInModuleOrder) {
  GXRecord_Clear();
  OpenGL_Reset();
  const CallList calls = Calls();
  // Texturing, line width, point size, clear colour, alpha test, blending, culling, depth, fog,
  // lighting, material, clipping: each module's first call in that order.
  const char* order[] = {"GXSetNumChans",     "GXSetLineWidth", "GXSetPointSize",    "GXSetCopyClear",
                         "GXSetAlphaCompare", "GXSetBlendMode", "GXSetCullMode",     "GXSetZMode",
                         "GXSetFog",          "GXSetChanCtrl",  "GXSetChanMatColor", "GXSetClipMode"};
  // Starting at -1 also catches a missing call: IndexOf then returns -1, which is not greater than
  // any earlier position.
  int last = -1;
  for (const char* name : order) {
    const int at = IndexOf(calls, name);
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // These may stand anywhere in the record; just their arguments matter. The width 6 is one unit
  // in sixths.
  for (const char* want :
       {"GXSetLineWidth(6, 5)", "GXSetPointSize(6, 5)", "GXSetCopyClear((0, 0, 0, 0), 0xFFFFFF)",
        "GXSetAlphaCompare(7, 0, 0, 7, 0)", "GXSetBlendMode(0, 1, 0, 5)", "GXSetCullMode(0)", "GXSetZMode(0, 1, 1)",
        "GXSetZCompLoc(1)", "GXSetClipMode(0)", "GXSetChanMatColor(4, (255, 255, 255, 255))"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), want), calls.end()) << want;
  // Texturing forced alpha 1.0 first, alpha test -1.0 later: the byte stays 255.
  EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);
  EXPECT_EQ(__gl.alphaTest.forcedAlphaByte, 255);
  // The stored factors are 4 and 5 although the call sent was GXSetBlendMode(0, 1, 0, 5): with
  // blending off, GX gets neutral factors and the stored ones wait for the enable.
  EXPECT_EQ(__gl.blend.src, 4u);
  EXPECT_EQ(__gl.blend.dst, 5u);
  EXPECT_EQ(__gl.cullFace.mode, 1u);
  EXPECT_EQ(__gl.depth.writeEnabled, 1);
  EXPECT_EQ(__gl.colorUpdate, 1);
  EXPECT_EQ(__gl.scissor.rect.w, 640u);
  EXPECT_EQ(__gl.viewport.h, 480u);
  EXPECT_EQ(__gl.ditherEnabled, 0);
  // Dithering is only a stored switch at start-up; no GX call goes with it.
  EXPECT_EQ(IndexOf(calls, "GXSetDither"), -1);
}

TEST_F(GLLayer, HomeMenuResetSendsTheCachedStateAgain) {
  // The values set here differ from the start-up defaults wherever possible, so a reset that sent
  // defaults instead of the cached state would fail the comparison.
  glEnable(kGLBlend);
  glBlendFunc(1, 1);
  glCullFace(2);
  glEnable(kGLCullFace);
  glEnable(kGLDepthTest);
  glDepthMask(0);
  glEnable(kGLLighting);
  glEnable(kGLLight0 + 1);
  glClearColor(0, 1, 0, 1);
  glColorMask(0, 1, 1, 1);
  glEnable(kGLAlphaTest);
  glAlphaFunc(3, 1.0f);
  GXRecord_Clear();
  wiigl_HomeMenu_Reset();
  const CallList calls = Calls();
  // Traced from the setters above: reference 1.0 becomes 255, light 1 becomes mask 1 << 1 = 2, the
  // colour mask's first argument 0 turns colour writes off, and glDepthMask(0) is the last 0 of
  // GXSetZMode.
  const CallList head = {"GXSetAlphaCompare(3, 255, 0, 3, 255)",
                         "GXSetBlendMode(1, 1, 1, 5)",
                         "GXSetCopyClear((0, 255, 0, 255), 0xFFFFFF)",
                         "GXSetColorUpdate(0)",
                         "GXSetAlphaUpdate(1)",
                         "GXSetCullMode(2)",
                         "GXSetZCompLoc(0)",
                         "GXSetZMode(1, 1, 0)",
                         "GXSetDispCopyGamma(0)",
                         "GXSetChanAmbColor(4, (0, 0, 0, 0))",
                         "GXSetChanCtrl(0, 1, 0, 0, 2, 2, 2)",
                         "GXSetChanCtrl(2, 0, 1, 1, 0, 0, 2)",
                         "GXSetNumChans(1)",
                         "GXSetNumIndStages(0)"};
  // Guards the range taken below, which would run past the end of a shorter list.
  ASSERT_GE(calls.size(), head.size());
  EXPECT_EQ(CallList(calls.begin(), calls.begin() + (long)head.size()), head);
  EXPECT_EQ(calls.back(), "GXSetMisc(1, 0)");  // the vertex format last
  EXPECT_EQ(__gl.vertex.descBits, 128);

  // The stacks are sent again at the next draw.
  GXRecord_Clear();
  // No matrix has changed since the reset, so these uploads happen only because the reset marked
  // the stacks as unsent.
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  EXPECT_EQ(GXRecord_Count("GXSetProjection"), 1);
  EXPECT_EQ(GXRecord_Count("GXLoadPosMtxImm"), 1);
}

TEST_F(GLLayer, HeapsAreInTheSizeTableAndStartUpAgainIsClean) {
  ASSERT_NE(__gl.heap1, nullptr);
  ASSERT_NE(__gl.heap2, nullptr);
  EXPECT_STREQ(__gl.heap1->name, "WiiGL1");
  EXPECT_STREQ(__gl.heap2->name, "WiiGL2");
  EXPECT_EQ(__gl.heap2->size, 0x3C7B00u);
  EXPECT_EQ(__gl.heap1->size, 0x70300u * kNativeHeapFactor);
  // Free space is measured after the fixture's start-up. Three more starts must end with the same
  // figures, so each has to give back what the previous one took.
  const u32 free1 = Heap_FreeBytes(__gl.heap1), free2 = Heap_FreeBytes(__gl.heap2);
  for (int i = 0; i < 3; ++i) wiiglInit();
  EXPECT_EQ(Heap_FreeBytes(__gl.heap1), free1);
  EXPECT_EQ(Heap_FreeBytes(__gl.heap2), free2);
  // A reset reuses the stacks.
  OpenGL_Reset();
  EXPECT_EQ(Heap_FreeBytes(__gl.heap1), free1);
}

TEST_F(GLLayer, HeapThatCannotBeMadeStopsTheProgramNamingIt) {
  // EXPECT_DEATH runs the block in a child process, so destroying the heaps and using up the
  // memory does not reach the other tests. Both heaps go first, then blocks from 1 MiB down to 64
  // bytes are taken until each size is refused, which leaves no room for WiiGL1. Its size in the
  // message is 0x70300 * 2 = 919040, the heap factor being 2.
  EXPECT_DEATH(
      {
        Heap_Delete(__gl.heap2);
        Heap_Delete(__gl.heap1);
        __gl.heap1 = __gl.heap2 = nullptr;
        for (u32 size = 1u << 20; size >= 64; size /= 2)
          while (_Mem_Alloc(size)) {
          }
        wiiglInit();
      },
      "cannot create the heap \"WiiGL1\" of 919040 bytes");
}

}  // namespace

namespace {

TEST_F(GLLayer, AlphaTestPushAndPopRestoreEnableFunctionAndReference) {
  glEnable(kGLAlphaTest);
  glAlphaFunc(4, 0.5f);
  glAlphaTestPushEXT();
  // Function, reference and switch are all changed after the push, so the pop has to bring back
  // each of them.
  glAlphaFunc(6, 0.25f);
  glDisable(kGLAlphaTest);
  // Empties the record, so the comparison below sees the pop's own calls: the compare first, then
  // the depth-compare position.
  Calls();
  glAlphaTestPopEXT();
  EXPECT_EQ(__gl.alphaTest.enabled, 1);
  EXPECT_EQ(__gl.alphaTest.func, 4u);
  EXPECT_EQ(__gl.alphaTest.ref, 127);
  EXPECT_EQ(Calls(), (CallList{"GXSetAlphaCompare(4, 127, 0, 4, 127)", "GXSetZCompLoc(0)"}));

  // Four levels hold; a fifth push and a pop past the first are refused.
  for (int i = 0; i < 4; ++i) glAlphaTestPushEXT();
  EXPECT_FALSE(mCapture->Contains("stack is full"));
  glAlphaTestPushEXT();
  EXPECT_TRUE(mCapture->Contains("glAlphaTestPushEXT: the alpha-test stack is full"));
  // The refused fifth push is not counted: four pops empty the stack and the fifth is already one
  // too many. The matrix stacks differ, absorbing one pop for each refused push.
  for (int i = 0; i < 4; ++i) glAlphaTestPopEXT();
  EXPECT_FALSE(mCapture->Contains("stack is empty"));
  glAlphaTestPopEXT();
  EXPECT_TRUE(mCapture->Contains("glAlphaTestPopEXT: the alpha-test stack is empty"));
  // A refused pop leaves the current alpha test untouched.
  EXPECT_EQ(__gl.alphaTest.func, 4u);
}

}  // namespace
