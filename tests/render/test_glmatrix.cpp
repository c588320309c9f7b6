// Matrix stacks, their uploads, the 2D bracket and the depth offset.
#include <cstring>

#include "tests/render/glfixture.h"

namespace {

class GLMatrix : public GLFixture {
 protected:
  // The uploads that precede every draw.
  static void Draw() {
    _glMatrix_UpdateProjection();
    _glMatrix_UpdateModelViewMtx();
    _glMatrix_UpdateModelViewInv();
    _glMatrix_Normal_UpdateMtx();
    _glMatrix_UpdateTextureMatrix();
  }
  static std::vector<f32> Top(MatrixStack* s, int n = 16) { return std::vector<f32>(s->Top(), s->Top() + n); }
};

// A column-major (Mtx_t) translation.
std::vector<f32> Translation(f32 x, f32 y, f32 z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// The unit cube's orthographic projection (its centred x and y offsets come out as -0).
const char kUnitOrtho[] = "GXSetProjection([1 0 0 -0 0 1 0 -0 0 0 -0.5 -0.5 0 0 0 1], 1)";

TEST_F(GLMatrix, ProjectionKindAndFogRangeFromTheTop) {
  glMatrixMode(kGLProjection);
  glLoadIdentity();
  GXRecord_Clear();
  Draw();
  // The lighting start-up placed the lights through the modelview: it is sent already.
  EXPECT_EQ(Calls(), (CallList{kUnitOrtho}));
  Draw();
  EXPECT_EQ(Calls(), CallList{});

  // GX's perspective matrix of near 1 and far 4000.
  f32 persp[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.0f / 3999, -4000.0f / 3999, 0, 0, -1, 0};
  glLoadMatrixf(persp);
  Draw();
  CallList calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(calls[0].size() - 5), "], 0)");
  EXPECT_NEAR(__gl.fog.farZ, 4000.0f, 0.05f);
  EXPECT_NEAR(__gl.fog.nearZ, 1.0f, 1e-4f);
  EXPECT_EQ(__gl.matrix.projKind, GX_PROJ_PERSPECTIVE);

  // An orthographic projection pushed over it and popped again: sent as perspective once more,
  // the fog range derived again.
  __gl.fog.farZ = __gl.fog.nearZ = 7.0f;
  glPushMatrix();
  glOrtho(0, 640, 0, 480, -1000, 1000);
  Draw();
  EXPECT_EQ(Calls(), CallList{"GXSetProjection([0.003125 0 0 -1 0 0.00416667 0 -1 0 0 -0.0005 -0.5 0 0 0 1], 1)"});
  EXPECT_EQ(__gl.fog.farZ, 7.0f);
  glPopMatrix();
  Draw();
  calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(calls[0].size() - 5), "], 0)");
  EXPECT_EQ(std::memcmp(__gl.matrix.projection->Top(), persp, sizeof persp), 0);
  EXPECT_NEAR(__gl.fog.farZ, 4000.0f, 0.05f);

  // A perspective top with a negative far keeps the fog range.
  persp[11] = 4000.0f / 3999;
  glLoadMatrixf(persp);
  __gl.fog.farZ = 7.0f;
  Draw();
  EXPECT_EQ(__gl.fog.farZ, 7.0f);

  // Popping back to a top that glOrtho set: re-checked, drawn as the unit cube.
  glOrtho(0, 640, 0, 480, -1000, 1000);
  glPushMatrix();
  glLoadMatrixf(persp);
  Draw();
  glPopMatrix();
  GXRecord_Clear();
  Draw();
  EXPECT_EQ(Calls(), CallList{kUnitOrtho});
}

TEST_F(GLMatrix, OrthoAlwaysWritesTheProjection) {
  glLoadMatrixf(Translation(1, 2, 3).data());
  const std::vector<f32> modelview = Top(__gl.matrix.modelview);
  glOrtho(0, 640, 0, 480, -1000, 1000);
  EXPECT_EQ(Top(__gl.matrix.modelview), modelview);
  EXPECT_EQ(__gl.matrix.mode, kGLModelView);
  EXPECT_EQ(__gl.matrix.current, __gl.matrix.modelview);
  EXPECT_FLOAT_EQ(__gl.matrix.projection->Top()[0], 2.0f / 640);
  EXPECT_EQ(__gl.matrix.projection->checked, 1);
}

TEST_F(GLMatrix, ModelviewCallsKeepGXRowsAndIgnoreTheFourthRow) {
  // Loaded column-major, kept transposed: the translation in column 3.
  glLoadMatrixf(Translation(10, 0, 0).data());
  EXPECT_EQ(Top(__gl.matrix.modelview, 12), (std::vector<f32>{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}));

  // The argument's fourth row (elements 3, 7, 11 and 15) plays no part.
  std::vector<f32> odd = Translation(1, 2, 3);
  odd[3] = 5, odd[7] = 6, odd[11] = 7, odd[15] = 2;
  glPushMatrix();
  glMultMatrixf(odd.data());
  const std::vector<f32> withOdd = Top(__gl.matrix.modelview);
  glPopMatrix();
  glPushMatrix();
  glMultMatrixf(Translation(1, 2, 3).data());
  EXPECT_EQ(Top(__gl.matrix.modelview), withOdd);
  EXPECT_EQ(Top(__gl.matrix.modelview, 12), (std::vector<f32>{1, 0, 0, 11, 0, 1, 0, 2, 0, 0, 1, 3}));
  glPopMatrix();

  // Drawing an object at its world matrix: one push-multiply, one pop.
  glPushMultMatrixf(Translation(0, 5, 0).data());
  EXPECT_EQ(__gl.matrix.modelview->top, 1);
  EXPECT_EQ(Top(__gl.matrix.modelview, 12), (std::vector<f32>{1, 0, 0, 10, 0, 1, 0, 5, 0, 0, 1, 0}));
  glTranslatef(0, 0, 4);
  glScalef(2, 3, 4);
  EXPECT_EQ(Top(__gl.matrix.modelview, 12), (std::vector<f32>{2, 0, 0, 10, 0, 3, 0, 5, 0, 0, 4, 4}));
  glPopMatrix();
  EXPECT_EQ(__gl.matrix.modelview->top, 0);
  EXPECT_EQ(Top(__gl.matrix.modelview, 12), (std::vector<f32>{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}));

  f32 out[16];
  glGetFloatv(25, out);
  EXPECT_EQ(std::vector<f32>(out, out + 16), (std::vector<f32>{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(GLMatrix, UploadsOnlyWhatChangedAndNormalsOnlyWhileLit) {
  Draw();
  GXRecord_Clear();
  Draw();
  EXPECT_EQ(Calls(), CallList{});

  glPushMatrix();  // a plain push changes nothing to send
  Draw();
  EXPECT_EQ(Calls(), CallList{});
  glScalef(2, 4, 8);
  Draw();
  EXPECT_EQ(Calls(), CallList{"GXLoadPosMtxImm([2 0 0 0 0 4 0 0 0 0 8 0], 0)"});
  EXPECT_EQ(__gl.matrix.normalPending, 1);
  glEnable(kGLLighting);
  Calls();
  Draw();
  EXPECT_EQ(Calls(), CallList{"GXLoadNrmMtxImm([0.5 0 0 0 0 0.25 0 0 0 0 0.125 0], 0)"});
  Draw();
  EXPECT_EQ(Calls(), CallList{});
  glPopMatrix();

  // Texture matrices: unit 0's stack is sent, unit 1's is kept only.
  __gl.texturing.activeUnit = 1;
  glMatrixMode(kGLTexture);
  glTranslatef(0.5f, 0, 0);
  EXPECT_EQ(__gl.matrix.current, __gl.texturing.stages[1].mtxStack);
  Calls();
  Draw();
  EXPECT_EQ(GXRecord_Count("GXLoadTexMtxImm"), 0);
  __gl.texturing.activeUnit = 0;
  glMatrixMode(kGLTexture);
  glTranslatef(0.25f, 0, 0);
  Calls();
  Draw();
  EXPECT_EQ(Calls(), CallList{"GXLoadTexMtxImm([1 0 0 0.25 0 1 0 0 0 0 1 0], 30, 0)"});
}

TEST_F(GLMatrix, StackBoundsAreKept) {
  for (int i = 0; i < 31; ++i) glPushMatrix();
  EXPECT_EQ(__gl.matrix.modelview->top, 31);
  glTranslatef(1, 2, 3);  // the top slot still multiplies in place
  EXPECT_EQ(__gl.matrix.modelview->Top()[3], 1.0f);
  const std::vector<f32> full = Top(__gl.matrix.modelview);
  // Refused pushes leave the top alone, and their pops are absorbed.
  glPushMatrix();
  glPushMultMatrixf(Translation(1, 1, 1).data());
  EXPECT_EQ(__gl.matrix.modelview->top, 31);
  EXPECT_EQ(Top(__gl.matrix.modelview), full);
  EXPECT_EQ(mCapture->Count("the matrix stack is full"), 2);
  glPopMatrix();
  glPopMatrix();
  EXPECT_EQ(__gl.matrix.modelview->top, 31);
  EXPECT_EQ(Top(__gl.matrix.modelview), full);
  for (int i = 0; i < 31; ++i) glPopMatrix();
  EXPECT_EQ(__gl.matrix.modelview->top, 0);
  EXPECT_FALSE(mCapture->Contains("glPopMatrix"));
  glPopMatrix();
  EXPECT_EQ(__gl.matrix.modelview->top, 0);
  EXPECT_TRUE(mCapture->Contains("glPopMatrix: the matrix stack is at its first slot"));
  glPushMatrix();
  EXPECT_EQ(__gl.matrix.modelview->top, 1);
}

TEST_F(GLMatrix, OrthoBracketTurnsDepthTestOnAndFogBackAsItWas) {
  glEnable(kGLFog);
  glMatrixMode(kGLProjection);
  glLoadMatrixf(Translation(0, 0, 0).data());
  const std::vector<f32> projection = Top(__gl.matrix.projection);
  glMatrixMode(kGLModelView);
  glTranslatef(1, 2, 3);
  const std::vector<f32> modelview = Top(__gl.matrix.modelview);

  for (bool fog : {false, true}) {
    fog ? glEnable(kGLFog) : glDisable(kGLFog);
    glDisable(kGLDepthTest);
    GL_PushOrtho();
    EXPECT_EQ(glIsEnabled(kGLFog), 0);
    EXPECT_EQ(glIsEnabled(kGLDepthTest), 0);
    EXPECT_EQ(__gl.matrix.mode, kGLModelView);
    EXPECT_EQ(__gl.matrix.projKind, GX_PROJ_ORTHOGRAPHIC);
    EXPECT_FLOAT_EQ(__gl.matrix.projection->Top()[0], 2.0f / 640);
    EXPECT_EQ(Top(__gl.matrix.modelview, 12), (std::vector<f32>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    GL_PopOrtho();
    EXPECT_EQ(glIsEnabled(kGLFog), fog ? 1 : 0);
    EXPECT_EQ(glIsEnabled(kGLDepthTest), 1);
    EXPECT_EQ(__gl.matrix.mode, kGLModelView);
    EXPECT_EQ(Top(__gl.matrix.projection), projection);
    EXPECT_EQ(Top(__gl.matrix.modelview), modelview);
  }
}

}  // namespace

namespace {

TEST_F(GLMatrix, TheGamesModeNumbersReachTheProjectionAndModelviewStacks) {
  const struct {
    u32 mode;
    u32 stored;
    MatrixStack* stack;
  } cases[] = {
      {24, kGLProjection, __gl.matrix.projection},
      {25, kGLModelView, __gl.matrix.modelview},
      {kGLProjection, kGLProjection, __gl.matrix.projection},
      {kGLModelView, kGLModelView, __gl.matrix.modelview},
  };
  for (const auto& c : cases) {
    glMatrixMode(c.mode);
    EXPECT_EQ(__gl.matrix.mode, c.stored) << c.mode;
    EXPECT_EQ(__gl.matrix.current, c.stack) << c.mode;
  }
}

}  // namespace
