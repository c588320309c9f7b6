// Placeholder of immediate mode and vertex arrays: the start-up defaults, the vertex format and
// the resets after foreign GX use, and a small immediate mode of coloured, untextured vertices
// sent directly. The full drawing paths come later.
#include "render/gl.h"

namespace {

constexpr int kMaxVertices = 64;  // more in one primitive are dropped
f32 sPos[kMaxVertices][3];
u8 sColor[kMaxVertices][4];

}  // namespace

void _glVertexFormat_Flush() {
  GXClearVtxDesc();
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_NRM, GX_CNT_NRM_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, GX_COMP_RGBA8, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
  GXSetMisc(1, 0);
}

void _glVertexBuffer_Reset() { __gl.vertex.descBits = 128; }

void _glVertexArray_Reset() { GXInvalidateVtxCache(); }

void _glVertexArray_Init() {
  GLState::Vertex& v = __gl.vertex;
  v = GLState::Vertex{};
  v.color[0] = v.color[1] = v.color[2] = v.color[3] = 0xFF;
  v.normal[2] = 1.0f;
  v.descBits = 128;
  v.primitive = GX_PRIM_POINTS;
  _glVertexFormat_Flush();
}

void glColor4f(f32 r, f32 g, f32 b, f32 a) {
  u8* c = __gl.vertex.color;
  c[0] = _gl_FloatToByte(r * 255.0f);
  c[1] = _gl_FloatToByte(g * 255.0f);
  c[2] = _gl_FloatToByte(b * 255.0f);
  c[3] = _gl_FloatToByte(a * 255.0f);
}

void glColor4fv(const f32* c) { glColor4f(c[0], c[1], c[2], c[3]); }

void glBegin(u32 primitive) {
  __gl.vertex.primitive = primitive;
  __gl.vertex.count = 0;
}

void glVertex3f(f32 x, f32 y, f32 z) {
  GLState::Vertex& v = __gl.vertex;
  if (v.count >= kMaxVertices) return;
  sPos[v.count][0] = x;
  sPos[v.count][1] = y;
  sPos[v.count][2] = z;
  for (int i = 0; i < 4; ++i) sColor[v.count][i] = v.color[i];
  ++v.count;
}

void glEnd() {
  GLState::Vertex& v = __gl.vertex;
  if (v.count == 0) return;
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_PASSCLR);
  GXBegin(v.primitive, 0, v.count);
  for (int i = 0; i < v.count; ++i) {
    GXPosition3f32(sPos[i][0], sPos[i][1], sPos[i][2]);
    GXColor4u8(sColor[i][0], sColor[i][1], sColor[i][2], sColor[i][3]);
  }
  GXEnd();
  // Back to the layer's own vertex format.
  _glVertexFormat_Flush();
  v.descBits = 128;
}
