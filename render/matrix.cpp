// The GL matrix calls over the current stack, and the 2D bracket.
//
// The modelview and texture stacks keep GX's row-major form: callers' column-major matrices are
// transposed on the way in. The projection stack keeps GX's 4 x 4 projection as given.
#include "platform/gx/mtx.h"
#include "platform/os/os.h"
#include "render/gl.h"

namespace {

// The transposed or generated operand of a multiplication.
Mtx44 g_mTmp;

u8 sFogAtPush;  // fog was on at GL_PushOrtho

MatrixStack* Current() { return __gl.matrix.current; }

void Changed(MatrixStack* s) {
  s->dirty = 1;
  s->checked = 0;
}

// Moves the top up one slot. On a full stack the push is refused with a console line, and the
// pop that matches it is absorbed, so the levels below stay as they were.
bool Push(MatrixStack* s, const char* who) {
  if (s->top + 1 >= s->depth) {
    OSReport("%s: the matrix stack is full (%u slots); the push is ignored\n", who, s->depth);
    if (s->refusedPushes < 0xFF) ++s->refusedPushes;
    return false;
  }
  ++s->top;
  return true;
}

}  // namespace

void _glMatrix_Init() {
  GLState::Matrix& m = __gl.matrix;
  m.mode = kGLModelView;
  m.current = nullptr;
  m.projKind = GX_PROJ_PERSPECTIVE;
  // Start-up makes the stacks; a later reset starts them again in place.
  if (m.projection)
    MatrixStack_Reset(m.projection);
  else
    m.projection = MatrixStack_New(0);
  if (m.modelview)
    MatrixStack_Reset(m.modelview);
  else
    m.modelview = MatrixStack_New(0);
  glMatrixMode(kGLModelView);
}

void glMatrixMode(u32 mode) {
  GLState::Matrix& m = __gl.matrix;
  // The game's own numbers for the two stacks.
  if (mode == kGLProjectionAlt)
    mode = kGLProjection;
  else if (mode == kGLModelViewAlt)
    mode = kGLModelView;
  m.mode = mode;
  if (mode == kGLModelView)
    m.current = m.modelview;
  else if (mode == kGLProjection)
    m.current = m.projection;
  else if (mode == kGLTexture)
    m.current = __gl.texturing.stages[__gl.texturing.activeUnit].mtxStack;
}

void glLoadIdentity() {
  MatrixStack* s = Current();
  PSMTX44Identity(GL_Rows(s->Top()));
  Changed(s);
}

void glLoadMatrixf(const f32* m) {
  MatrixStack* s = Current();
  if (__gl.matrix.mode == kGLProjection)
    PSMTX44Copy(GL_Rows(m), GL_Rows(s->Top()));
  else
    PSMTX44Transpose(GL_Rows(m), GL_Rows(s->Top()));
  Changed(s);
}

void glMultMatrixf(const f32* m) {
  MatrixStack* s = Current();
  PSMTX44Transpose(GL_Rows(m), g_mTmp);
  PSMTXConcat(GL_Rows(s->Top()), g_mTmp, GL_Rows(s->Top()));  // the top's fourth row is kept
  Changed(s);
}

void glPushMultMatrixf(const f32* m) {
  MatrixStack* s = Current();
  if (!Push(s, "glPushMultMatrixf")) return;
  PSMTX44Transpose(GL_Rows(m), g_mTmp);
  PSMTXConcat(GL_Rows(s->matrices[s->top - 1]), g_mTmp, GL_Rows(s->Top()));
  Changed(s);
}

void glPushMatrix() {
  MatrixStack* s = Current();
  if (!Push(s, "glPushMatrix")) return;
  PSMTX44Copy(GL_Rows(s->matrices[s->top - 1]), GL_Rows(s->Top()));
}

void glPopMatrix() {
  MatrixStack* s = Current();
  if (s->refusedPushes) {
    --s->refusedPushes;
    return;
  }
  if (s->top == 0) {
    OSReport("glPopMatrix: the matrix stack is at its first slot; the pop is ignored\n");
    return;
  }
  --s->top;
  Changed(s);
}

void glTranslatef(f32 x, f32 y, f32 z) {
  MatrixStack* s = Current();
  PSMTXTrans(g_mTmp, x, y, z);
  PSMTXConcat(GL_Rows(s->Top()), g_mTmp, GL_Rows(s->Top()));
  Changed(s);
}

void glScalef(f32 x, f32 y, f32 z) {
  MatrixStack* s = Current();
  PSMTX44Scale(g_mTmp, x, y, z);
  PSMTX44Concat(GL_Rows(s->Top()), g_mTmp, GL_Rows(s->Top()));
  Changed(s);
}

void GL_PushOrtho() {
  glMatrixMode(kGLProjection);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0f, 640.0f, 0.0f, 480.0f, -1000.0f, 1000.0f);
  glMatrixMode(kGLModelView);
  glPushMatrix();
  glLoadIdentity();
  glDisable(kGLDepthTest);
  sFogAtPush = glIsEnabled(kGLFog);
  glDisable(kGLFog);
}

void GL_PopOrtho() {
  if (sFogAtPush) glEnable(kGLFog);
  glEnable(kGLDepthTest);
  glMatrixMode(kGLProjection);
  glPopMatrix();
  glMatrixMode(kGLModelView);
  glPopMatrix();
}

void _glMatrix_UpdateTextureMatrix() {
  MatrixStack* s = __gl.texturing.stages[0].mtxStack;
  if (!s || !s->dirty) return;
  GXLoadTexMtxImm(GL_Rows(s->Top()), GX_TEXMTX0, GX_MTX_3x4);
  s->dirty = 0;
}
