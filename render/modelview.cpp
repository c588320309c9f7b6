// Modelview upload and the normal matrix.
#include "platform/gx/mtx.h"
#include "render/gl.h"

void _glMatrix_UpdateModelViewMtx() {
  MatrixStack* s = __gl.matrix.modelview;
  if (!s->dirty) return;
  GXLoadPosMtxImm(GL_Rows(s->Top()), GX_PNMTX0);
  s->dirty = 0;
  __gl.matrix.invStale = 1;
}

void _glMatrix_UpdateModelViewInv() {
  if (!__gl.matrix.invStale) return;
  // A singular modelview keeps the previous normal matrix.
  PSMTXInvXpose(GL_Rows(__gl.matrix.modelview->Top()), __gl.texturing.normalMtx);
  __gl.matrix.normalPending = 1;
  __gl.matrix.invStale = 0;
}

void _glMatrix_Normal_UpdateMtx() {
  if (!__gl.lighting.enabled || !__gl.matrix.normalPending) return;
  GXLoadNrmMtxImm(__gl.texturing.normalMtx, GX_PNMTX0);
  __gl.matrix.normalPending = 0;
}
