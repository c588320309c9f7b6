// Graphics stand-in: vertex descriptors, formats, arrays and primitive assembly.
#include "platform/gx/gxstate.h"

namespace gxsi {
void ResetVertexState() {}
}  // namespace gxsi

using namespace gxsi;

void GXClearVtxDesc() {
  if (gRecording) Record("GXClearVtxDesc", " ");
  for (u32& d : gState.vtxDesc) d = GX_DESC_NONE;
}
void GXSetVtxDesc(u32 attr, u32 type) {
  if (gRecording) Record("GXSetVtxDesc", "%u, %u", attr, type);
  if (attr < (u32)kMaxAttr) gState.vtxDesc[attr] = type & 3;
}
void GXSetVtxAttrFmt(u32 format, u32 attr, u32 count, u32 compType, u8 fracBits) {
  if (gRecording) Record("GXSetVtxAttrFmt", "%u, %u, %u, %u, %u", format, attr, count, compType, fracBits);
  if (format < 8 && attr < (u32)kMaxAttr) gState.attrFmt[format][attr] = AttrFmt{count, compType, fracBits};
}
void GXSetArray(u32 attr, const void* base, u8 stride) {
  if (gRecording) Record("GXSetArray", "%u, %p, %u", attr, base, stride);
  if (attr < (u32)kMaxAttr) {
    gState.arrayBase[attr] = static_cast<const u8*>(base);
    gState.arrayStride[attr] = stride;
  }
}
void GXBegin(u32 primitive, u32 format, u16 count) {
  if (gRecording) Record("GXBegin", "0x%X, %u, %u", primitive, format, count);
}
void GXEnd() {}
void GXPosition3f32(f32, f32, f32) {}
void GXPosition2f32(f32, f32) {}
void GXPosition3s16(s16, s16, s16) {}
void GXPosition1x16(u16) {}
void GXPosition1x8(u8) {}
void GXNormal3f32(f32, f32, f32) {}
void GXNormal1x16(u16) {}
void GXColor4u8(u8, u8, u8, u8) {}
void GXColor1u32(u32) {}
void GXColor1x16(u16) {}
void GXTexCoord2f32(f32, f32) {}
void GXTexCoord2s16(s16, s16) {}
void GXTexCoord1x16(u16) {}
