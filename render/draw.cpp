// Immediate mode and vertex arrays.
//
// Both paths draw indexed primitives in vertex format 0 from arrays registered with GX: immediate
// mode from four staging arrays that glVertex3f fills, the array draws from the caller's arrays.
// Array registrations and vertex descriptors reach GX only when they change.
//
// An array draw inside an open immediate-mode primitive is drawn at once, from the caller's arrays;
// it re-registers those arrays and the descriptors it needs, so glEnd registers the staging arrays
// and the immediate-mode descriptors again before it draws.
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "platform/os/oscache.h"
#include "render/gl.h"

namespace {

constexpr u32 kStageVertices = 6144;
constexpr u8 kBitNormal = 1, kBitColor = 2, kBitTexCoord = 4, kBitsUnknown = 128;
enum ArraySlot { kSlotPos, kSlotNrm, kSlotClr, kSlotTex };

// Element sizes of the four arrays: the strides given to GX.
u32 sPosSize = 12;
constexpr u32 kNrmSize = 12, kClrSize = 4, kTexSize = 8;
u8 sCacheFlush = 0;  // client state 8: store the drawn range of each array from the data cache

const u32 kAttr[4] = {GX_ATTR_POS, GX_ATTR_NRM, GX_ATTR_CLR0, GX_ATTR_TEX0};

void Register(ArraySlot slot, const void* base, u32 stride) {
  const void*& last = __gl.vertex.registered[slot];
  if (last == base) return;
  last = base;
  GXSetArray(kAttr[slot], base, (u8)stride);
}

// The state a draw needs: matrices, texture units, combiner, counts.
void PrepareDraw() {
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateModelViewInv();
  _glMatrix_Normal_UpdateMtx();
  _glMatrix_UpdateTextureMatrix();
  _glTexStageMgr_Flush();
}

// Registers the staging arrays and sends the immediate-mode descriptors (all indexed).
void BindStaging() {
  GLState::Vertex& v = __gl.vertex;
  Register(kSlotPos, v.stagePos, sPosSize);
  if (v.descBits != 7) {
    const u8 changed = v.descBits ^ 7;
    v.descBits = 7;
    if (changed & kBitNormal) GXSetVtxDesc(GX_ATTR_NRM, GX_DESC_INDEX16);
    if (changed & kBitTexCoord) GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_INDEX16);
    GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_INDEX16);
  }
  Register(kSlotNrm, v.stageNrm, kNrmSize);
  Register(kSlotClr, v.stageClr, kClrSize);
  Register(kSlotTex, v.stageTex, kTexSize);
}

bool CountFits(u32 primitive, u32 n) {
  switch (primitive) {
    case GX_PRIM_TRIANGLES:
      return n % 3 == 0;
    case GX_PRIM_QUADS:
      return n % 4 == 0;
    case GX_PRIM_LINES:
      return n % 2 == 0;
    case GX_PRIM_LINESTRIP:
      return n != 1;
    case GX_PRIM_TRIANGLESTRIP:
    case GX_PRIM_TRIANGLEFAN:
      return n >= 3;
    default:
      return true;
  }
}

void CopyVertex(u32 to, u32 from) {
  GLState::Vertex& v = __gl.vertex;
  for (int i = 0; i < 3; ++i) {
    v.stagePos[3 * to + i] = v.stagePos[3 * from + i];
    v.stageNrm[3 * to + i] = v.stageNrm[3 * from + i];
  }
  for (int i = 0; i < 4; ++i) v.stageClr[4 * to + i] = v.stageClr[4 * from + i];
  for (int i = 0; i < 2; ++i) v.stageTex[2 * to + i] = v.stageTex[2 * from + i];
}

// The batch is full: draw it and carry on with the same primitive.
void RestartBatch() {
  GLState::Vertex& v = __gl.vertex;
  glEnd();
  switch (v.primitive) {
    case GX_PRIM_TRIANGLEFAN:
      CopyVertex(1, kStageVertices - 1);
      v.count = 2;
      break;
    case GX_PRIM_TRIANGLESTRIP:
      CopyVertex(0, kStageVertices - 2);
      CopyVertex(1, kStageVertices - 1);
      v.count = 2;
      break;
    case GX_PRIM_LINESTRIP:
      CopyVertex(0, kStageVertices - 1);
      v.count = 1;
      break;
    default:
      v.count = 0;
      break;
  }
}

// The per-vertex colour choice and the descriptors of an array draw.
u8 SetArrays(u32 first, u32 count) {
  GLState::Vertex& v = __gl.vertex;
  if (v.clientBits & kBitNormal) v.clientBits &= (u8)~kBitColor;
  const u8 bits = v.clientBits & (kBitNormal | kBitColor | kBitTexCoord);
  if (bits & (kBitNormal | kBitColor))
    _glTexStageMgr_ApplyVertexColor(__gl.texturing.activeUnit);
  else
    _glTexStageMgr_ApplyCurrentColor(__gl.texturing.activeUnit);

  if (v.descBits != bits) {
    const u8 changed = v.descBits ^ bits;
    v.descBits = bits;
    if (changed & kBitNormal) GXSetVtxDesc(GX_ATTR_NRM, (bits & kBitNormal) ? GX_DESC_INDEX16 : GX_DESC_NONE);
    GXSetVtxDesc(GX_ATTR_CLR0, (bits & kBitColor) ? GX_DESC_INDEX16 : GX_DESC_DIRECT);
    if (changed & kBitTexCoord) GXSetVtxDesc(GX_ATTR_TEX0, (bits & kBitTexCoord) ? GX_DESC_INDEX16 : GX_DESC_NONE);
  }

  struct Used {
    ArraySlot slot;
    const void* base;
    u32 size;
    bool on;
  };
  const Used used[4] = {{kSlotPos, v.clientPos, sPosSize, true},
                        {kSlotNrm, v.clientNrm, kNrmSize, (bits & kBitNormal) != 0},
                        {kSlotClr, v.clientClr, kClrSize, (bits & kBitColor) != 0},
                        {kSlotTex, v.clientTex, kTexSize, (bits & kBitTexCoord) != 0}};
  for (const Used& u : used) {
    if (!u.on) continue;
    Register(u.slot, u.base, u.size);
    if (sCacheFlush && u.base) DCStoreRangeNoSync((const u8*)u.base + first * u.size, count * u.size);
  }
  return bits;
}

// Sends count vertices of an array draw: index(i) gives the i-th vertex's array index. The
// graphics stand-in takes the whole primitive at once (the same writes as below, without a call
// per value); the writes go one by one only where it declines the descriptors GX holds.
template <typename Index>
void SendVertices(u32 primitive, u32 count, u8 bits, const u16* indices, u32 first, Index index) {
  const u8* c = __gl.vertex.color;
  const u32 rgba = c[0] | c[1] << 8 | c[2] << 16 | (u32)c[3] << 24;
  if (GXStandIn_DrawIndexed(primitive, 0, (u16)count, indices, first, rgba)) return;
  GXBegin(primitive, 0, (u16)count);
  switch (bits) {
    case 0:
      for (u32 i = 0; i < count; ++i) {
        GXPosition1x16(index(i));
        GXColor4u8(c[0], c[1], c[2], c[3]);
      }
      break;
    case kBitNormal:
      for (u32 i = 0; i < count; ++i) {
        const u16 k = index(i);
        GXPosition1x16(k);
        GXNormal1x16(k);
        GXColor4u8(c[0], c[1], c[2], c[3]);
      }
      break;
    case kBitColor:
      for (u32 i = 0; i < count; ++i) {
        const u16 k = index(i);
        GXPosition1x16(k);
        GXColor1x16(k);
      }
      break;
    case kBitTexCoord:
      for (u32 i = 0; i < count; ++i) {
        const u16 k = index(i);
        GXPosition1x16(k);
        GXColor4u8(c[0], c[1], c[2], c[3]);
        GXTexCoord1x16(k);
      }
      break;
    case kBitNormal | kBitTexCoord:
      for (u32 i = 0; i < count; ++i) {
        const u16 k = index(i);
        GXPosition1x16(k);
        GXNormal1x16(k);
        GXColor4u8(c[0], c[1], c[2], c[3]);
        GXTexCoord1x16(k);
      }
      break;
    default:  // colour and texture coordinate
      for (u32 i = 0; i < count; ++i) {
        const u16 k = index(i);
        GXPosition1x16(k);
        GXColor1x16(k);
        GXTexCoord1x16(k);
      }
      break;
  }
  GXEnd();
}

void DrawFromArrays(u32 primitive, u32 first, u32 count, const u16* indices) {
  const u8 bits = SetArrays(first, count);
  PrepareDraw();
  if (sCacheFlush) PPCSync();
  if (indices)
    SendVertices(primitive, count, bits, indices, 0, [indices](u32 i) { return indices[i]; });
  else
    SendVertices(primitive, count, bits, nullptr, first, [first](u32 i) { return (u16)(first + i); });
}

}  // namespace

// ---- Start-up and resets -------------------------------------------------------------------

void _glVertexFormat_Flush() {
  GXClearVtxDesc();
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_NRM, GX_CNT_NRM_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, GX_COMP_RGBA8, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
  GXSetMisc(1, 0);
}

void _glVertexBuffer_Reset() { __gl.vertex.descBits = kBitsUnknown; }

void _glVertexArray_Reset() { GXInvalidateVtxCache(); }

void _glVertexArray_Init() {
  GLState::Vertex& v = __gl.vertex;
  // The staging arrays are made once per heap: wiiglInit starts with fresh heaps and a fresh record.
  f32* pos = v.stagePos;
  f32* nrm = v.stageNrm;
  u8* clr = v.stageClr;
  f32* tex = v.stageTex;
  v = GLState::Vertex{};
  v.color[0] = v.color[1] = v.color[2] = v.color[3] = 0xFF;
  v.normal[2] = 1.0f;
  v.descBits = kBitsUnknown;
  v.primitive = GX_PRIM_POINTS;
  const auto alloc = [](u32 size) {
    void* p = Heap_AllocAlign(__gl.heap1, size, 5);
    if (!p)
      OSPanic(__FILE__, __LINE__, "_glVertexArray_Init: no room in the heap \"WiiGL1\" for %u bytes of staging\n",
              size);
    return p;
  };
  v.stagePos = pos ? pos : (f32*)alloc(kStageVertices * 12);
  v.stageNrm = nrm ? nrm : (f32*)alloc(kStageVertices * 12);
  v.stageClr = clr ? clr : (u8*)alloc(kStageVertices * 4);
  v.stageTex = tex ? tex : (f32*)alloc(kStageVertices * 8);
  sPosSize = 12;
  sCacheFlush = 0;
  _glVertexFormat_Flush();
}

// ---- Immediate mode ------------------------------------------------------------------------

void glBegin(u32 primitive) {
  BindStaging();
  _glTexStageMgr_ApplyVertexColor(__gl.texturing.activeUnit);
  __gl.vertex.primitive = primitive;
  __gl.vertex.count = 0;
  PrepareDraw();
}

void glBeginEx(u32 primitive, u32, int) { glBegin(primitive); }
void glEndEx() { glEnd(); }

void glVertex3f(f32 x, f32 y, f32 z) {
  GLState::Vertex& v = __gl.vertex;
  const u32 n = v.count;
  f32* p = v.stagePos + 3 * n;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  f32* q = v.stageNrm + 3 * n;
  q[0] = v.normal[0];
  q[1] = v.normal[1];
  q[2] = v.normal[2];
  u8* c = v.stageClr + 4 * n;
  c[0] = v.color[0];
  c[1] = v.color[1];
  c[2] = v.color[2];
  c[3] = v.color[3];
  const f32* t = v.texCoord[__gl.texturing.activeUnit];
  v.stageTex[2 * n] = t[0];
  v.stageTex[2 * n + 1] = t[1];
  v.count = (u16)(n + 1);
  if (v.count == kStageVertices) RestartBatch();
}

void glVertex3fv(const f32* p) { glVertex3f(p[0], p[1], p[2]); }

void glColor4f(f32 r, f32 g, f32 b, f32 a) {
  u8* c = __gl.vertex.color;
  c[0] = _gl_FloatToByte(r * 255.0f);
  c[1] = _gl_FloatToByte(g * 255.0f);
  c[2] = _gl_FloatToByte(b * 255.0f);
  c[3] = _gl_FloatToByte(a * 255.0f);
}

void glColor3f(f32 r, f32 g, f32 b) { glColor4f(r, g, b, 1.0f); }
void glColor4fv(const f32* c) { glColor4f(c[0], c[1], c[2], c[3]); }

void glColor4ubv(const u8* c) {
  for (int i = 0; i < 4; ++i) __gl.vertex.color[i] = c[i];
}

void glTexCoord2f(f32 s, f32 t) {
  f32* tc = __gl.vertex.texCoord[__gl.texturing.activeUnit];
  tc[0] = s;
  tc[1] = t;
}

void glVertex_V3f_C3f_T2f(f32 x, f32 y, f32 z, f32 r, f32 g, f32 b, f32 s, f32 t) {
  glColor3f(r, g, b);
  glTexCoord2f(s, t);
  glVertex3f(x, y, z);
}

void glEnd() {
  GLState::Vertex& v = __gl.vertex;
  const u32 n = v.count;
  if (n == 0) return;
  GXInvalidateVtxCache();
  if (!CountFits(v.primitive, n)) return;
  // An array draw since glBegin may have registered its own arrays.
  BindStaging();
  DCStoreRangeNoSync(v.stagePos, n * 12);
  DCStoreRangeNoSync(v.stageNrm, n * 12);
  DCStoreRangeNoSync(v.stageClr, n * 4);
  DCStoreRangeNoSync(v.stageTex, n * 8);
  PPCSync();
  // Every vertex as one index into each staging array: the stand-in takes them all at once.
  if (!GXStandIn_DrawIndexed(v.primitive, 0, (u16)n, nullptr, 0, 0)) {
    GXBegin(v.primitive, 0, (u16)n);
    for (u32 i = 0; i < n; ++i) {
      GXPosition1x16((u16)i);
      GXNormal1x16((u16)i);
      GXColor1x16((u16)i);
      GXTexCoord1x16((u16)i);
    }
    GXEnd();
  }
  GXDrawDone();
}

// ---- Vertex arrays -------------------------------------------------------------------------

void glVertexPointer(int size, u32 type, u32, const void* data) {
  __gl.vertex.clientPos = data;
  switch (type) {
    case 0:
      sPosSize = (u32)size;
      break;
    case 2:
      sPosSize = (u32)size * 2;
      break;
    case 6:
      sPosSize = (u32)size * 4;
      break;
    default:
      break;
  }
}

void glNormalPointer(u32, u32, const void* data) { __gl.vertex.clientNrm = data; }
void glColorPointer(int, u32, u32, const void* data) { __gl.vertex.clientClr = data; }
void glTexCoordPointer(int, u32, u32, const void* data) { __gl.vertex.clientTex = data; }

void glEnableClientState(u32 cap) {
  if (cap == 8)
    sCacheFlush = 1;
  else if (cap != 0)
    __gl.vertex.clientBits |= (u8)cap;
}

void glDisableClientState(u32 cap) {
  if (cap == 8)
    sCacheFlush = 0;
  else if (cap != 0)
    __gl.vertex.clientBits &= (u8)~cap;
}

void glDrawArrays(u32 primitive, int first, u32 count) {
  if (count == 0) return;
  DrawFromArrays(primitive, (u32)first, count, nullptr);
}

void glDrawElements(u32 primitive, u32 count, u32, const u16* indices) {
  if (count == 0) return;
  DrawFromArrays(primitive, 0, count, indices);
}
