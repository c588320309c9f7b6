// The projection stack: glOrtho, the projection kind of the top, and its upload.
#include "platform/gx/mtx.h"
#include "render/gl.h"

void glOrtho(f32 left, f32 right, f32 bottom, f32 top, f32 nearZ, f32 farZ) {
  MatrixStack* s = __gl.matrix.projection;
  C_MTXOrtho(GL_Rows(s->Top()), top, bottom, left, right, nearZ, farZ);
  s->dirty = 1;
  s->checked = 1;
  __gl.matrix.projKind = GX_PROJ_ORTHOGRAPHIC;
}

void _glMatrix_UpdateProjection() {
  MatrixStack* s = __gl.matrix.projection;
  f32(*top)[4] = GL_Rows(s->Top());
  if (!s->checked) {
    // A top that did not come from glOrtho: a last element of exactly 1 means orthographic,
    // drawn as the unit cube.
    if (top[3][3] == 1.0f) {
      C_MTXOrtho(top, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
      __gl.matrix.projKind = GX_PROJ_ORTHOGRAPHIC;
    } else {
      __gl.matrix.projKind = GX_PROJ_PERSPECTIVE;
    }
    s->checked = 1;
    s->dirty = 1;
  }
  if (!s->dirty) return;
  GXSetProjection(top, __gl.matrix.projKind);
  s->dirty = 0;
  if (__gl.matrix.projKind != GX_PROJ_PERSPECTIVE) return;
  // GX's perspective matrix gives the far and near clip distances back.
  const f32 a = top[2][2], b = top[2][3];
  const f32 farZ = b / a;
  if (farZ >= 0.0f) {
    __gl.fog.farZ = farZ;
    __gl.fog.nearZ = b / (a - 1.0f);
  }
}
