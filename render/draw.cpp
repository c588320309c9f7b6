// Placeholder of immediate mode and vertex arrays: the start-up defaults, the vertex format and
// the resets after foreign GX use. Drawing comes later.
#include "render/gl.h"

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

// Immediate mode collects nothing yet.
void glBegin(u32) {}
void glVertex3f(f32, f32, f32) {}
void glColor4f(f32, f32, f32, f32) {}
void glEnd() {}
