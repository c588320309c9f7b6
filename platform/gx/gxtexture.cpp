// Graphics stand-in: texture objects, palettes and the cache of decoded textures.
#include <cstring>

#include "platform/gx/gxstate.h"

namespace gxsi {

void ResetTextureCache() {}
void InvalidateTexturesIn(const void*, const void*) {}

}  // namespace gxsi

using namespace gxsi;

void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, u32 format, u32 wrapS, u32 wrapT, u8 mipmap) {
  std::memset(obj, 0, sizeof *obj);
  obj->image = image;
  obj->width = width;
  obj->height = height;
  obj->format = format;
  obj->wrapS = wrapS;
  obj->wrapT = wrapT;
  obj->mipmap = mipmap;
  obj->minFilter = mipmap ? 5 : GX_FILTER_LINEAR;
  obj->magFilter = GX_FILTER_LINEAR;
  obj->maxLod = 10.0f;
}
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, u32 ciFormat, u32 wrapS, u32 wrapT,
                    u8 mipmap, u32 tlutName) {
  GXInitTexObj(obj, image, width, height, ciFormat, wrapS, wrapT, mipmap);
  obj->colorIndex = 1;
  obj->tlutName = tlutName;
}
void GXInitTexObjLOD(GXTexObj* obj, u32 minFilter, u32 magFilter, f32 minLod, f32 maxLod, f32 lodBias, u8, u8,
                     u32) {
  obj->minFilter = minFilter;
  obj->magFilter = magFilter;
  obj->minLod = minLod;
  obj->maxLod = maxLod;
  obj->lodBias = lodBias;
}
void GXLoadTexObj(const GXTexObj* obj, u32 map) {
  if (gRecording)
    Record("GXLoadTexObj", "%p %ux%u fmt %u wrap %u %u filter %u %u, %u", obj->image, obj->width, obj->height,
           obj->format, obj->wrapS, obj->wrapT, obj->minFilter, obj->magFilter, map);
  if (map >= (u32)kMaxTexMap) return;
  gState.texMap[map] = *obj;
  gState.texMapLoaded[map] = 1;
}
void GXInitTlutObj(GXTlutObj* obj, void* lut, u32 format, u16 entries) {
  obj->lut = lut;
  obj->format = format;
  obj->entries = entries;
}
// 64-bit FNV-1a over a byte range.
static u64 HashBytes(const u8* p, size_t n) {
  u64 h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
void GXLoadTlut(const GXTlutObj* obj, u32 tlutName) {
  if (gRecording) Record("GXLoadTlut", "%p fmt %u n %u, %u", obj->lut, obj->format, obj->entries, tlutName);
  if (tlutName >= (u32)kMaxTlut) return;
  Tlut& t = gTlut[tlutName];
  const u32 n = obj->entries > kMaxTlutEntries ? kMaxTlutEntries : obj->entries;
  t.format = obj->format;
  t.entries = (u16)n;
  t.data.assign(static_cast<const u8*>(obj->lut), static_cast<const u8*>(obj->lut) + (obj->lut ? n * 2 : 0));
  t.hash = HashBytes(t.data.data(), t.data.size()) ^ t.format;
}
void GXInvalidateTexAll() {
  if (gRecording) Record("GXInvalidateTexAll", " ");
  ResetTextureCache();
}
