// Graphics stand-in: texture objects, palettes and the cache of decoded textures.
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/gx/gxraster.h"
#include "platform/gx/gxstate.h"
#include "platform/gx/gxtexdecode.h"
#include "platform/os/consolemem.h"

namespace gxsi {

// Decoded textures are kept across draws. An entry is checked against the bytes of its image
// once per frame in which it is used (a hash of the whole image: the texture unit reads memory
// as it is, so a texel written in place anywhere must show), so memory changed or reused for
// another image is decoded again; texture copies mark the entries they overwrite at once, and
// GXInvalidateTexAll drops everything.
namespace {

struct Key {
  const void* image;
  u32 format;
  u32 size;  // width << 16 | height
  u64 tlutHash;
  u32 wrap;  // wrapS << 4 | wrapT: decides the extra column and row
  bool operator==(const Key& o) const {
    return image == o.image && format == o.format && size == o.size && tlutHash == o.tlutHash && wrap == o.wrap;
  }
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    u64 h = (u64)(uintptr_t)k.image * 0x9E3779B97F4A7C15ull;
    h ^= (u64)k.format << 40 ^ (u64)k.wrap << 48 ^ (u64)k.size * 0xC2B2AE3D27D4EB4Full ^ k.tlutHash;
    return (size_t)(h ^ (h >> 29));
  }
};
struct Entry {
  DecodedTexture view;
  std::vector<u32> texels;
  std::vector<u32> scratch;
  u32 rawSize = 0;
  u64 rawHash = 0;
  u32 checkedFrame = 0;
  u32 lastUse = 0;
  bool stale = true;
};

std::unordered_map<Key, std::unique_ptr<Entry>, KeyHash> sCache;
u32 sSweepFrame = 0;
constexpr u32 kKeepFrames = 120;  // entries unused this long are dropped

}  // namespace
// Four independent lanes of 8-byte words (so the multiplies overlap), folded at the end.
u64 HashWords(const u8* p, size_t n) {
  constexpr u64 kMul = 0x9E3779B97F4A7C15ull;
  u64 lane[4] = {0x84222325CBF29CE4ull ^ n, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (int k = 0; k < 4; ++k) {
      u64 w;
      std::memcpy(&w, p + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * kMul;
      lane[k] ^= lane[k] >> 29;
    }
  u64 h = lane[0] ^ std::rotl(lane[1], 17) ^ std::rotl(lane[2], 31) ^ std::rotl(lane[3], 47);
  for (; i + 8 <= n; i += 8) {
    u64 w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h ^ (h >> 32);
}

namespace {
// The entry found by the last lookup (draws in a row mostly use the same texture), valid within
// the frame it was found in until an entry is dropped or marked stale.
struct LastLookup {
  Key key;
  u32 frame = 0;
  Entry* entry = nullptr;
};
LastLookup sLast;
}  // namespace

void ResetTextureCache() {
  RasterSync();  // queued draws may point at the decoded textures
  ++gTextureDecodes;
  sCache.clear();
  sLast.entry = nullptr;
}

void InvalidateTexturesIn(const void* begin, const void* end) {
  RasterSync();
  const u8* b = static_cast<const u8*>(begin);
  const u8* e = static_cast<const u8*>(end);
  for (auto& kv : sCache) {
    const u8* img = static_cast<const u8*>(kv.first.image);
    if (img < e && img + kv.second->rawSize > b) kv.second->stale = true;
  }
  sLast.entry = nullptr;
}

const DecodedTexture* LookupTexture(const GXTexObj& obj, u32 wrapS, u32 wrapT) {
  if (!obj.image || obj.width == 0 || obj.height == 0) return nullptr;
  const bool ci = obj.format == GX_TF_C4 || obj.format == GX_TF_C8 || obj.format == GX_TF_C14X2;
  const Tlut* tlut = nullptr;
  if (ci) {
    if (obj.tlutName >= (u32)kMaxTlut) return nullptr;
    tlut = &gTlut[obj.tlutName];
  }
  const Key key{obj.image, obj.format, (u32)obj.width << 16 | obj.height, tlut ? tlut->hash : 0, wrapS << 4 | wrapT};
  if (sLast.entry && sLast.frame == gFrameCounter && sLast.key == key) return &sLast.entry->view;
  sLast.entry = nullptr;
  ConsoleMem::HostAllocScope host;  // decoded texels stay out of the game's heaps
  if (sSweepFrame != gFrameCounter) {
    sSweepFrame = gFrameCounter;
    // Queued draws point at entries used in this frame (every display copy syncs); an entry
    // dropped here was not, but it is dropped only once they are all drawn, to be sure.
    for (auto it = sCache.begin(); it != sCache.end();)
      it = gFrameCounter - it->second->lastUse > kKeepFrames ? (RasterSync(), ++gTextureDecodes, sCache.erase(it))
                                                             : std::next(it);
  }
  std::unique_ptr<Entry>& slot = sCache[key];
  if (!slot) {
    slot = std::make_unique<Entry>();
    slot->rawSize = GXGetTexBufferSize(obj.width, obj.height, obj.format, 0, 0);
  }
  Entry& e = *slot;
  e.lastUse = gFrameCounter;
  if (e.stale || e.checkedFrame != gFrameCounter) {
    const u64 hash = HashWords(static_cast<const u8*>(obj.image), e.rawSize);
    if (e.stale || hash != e.rawHash) {
      if (!e.texels.empty()) RasterSync();  // queued draws may still sample the texels decoded before
      const int w = obj.width, h = obj.height, stride = w + 1;
      e.scratch.resize((size_t)w * h);
      if (!DecodeTexture(obj.image, w, h, obj.format, tlut ? tlut->data.data() : nullptr, tlut ? tlut->format : 0,
                         tlut ? tlut->entries : 0, e.scratch.data())) {
        sCache.erase(key);
        return nullptr;
      }
      // The extra column and row: the first texels again when repeating, the last ones otherwise.
      e.texels.resize((size_t)stride * (h + 1));
      for (int y = 0; y <= h; ++y) {
        const int sy = y < h ? y : (wrapT == GX_WRAP_REPEAT ? 0 : h - 1);
        std::memcpy(&e.texels[(size_t)y * stride], &e.scratch[(size_t)sy * w], (size_t)w * 4);
        e.texels[(size_t)y * stride + w] = e.scratch[(size_t)sy * w + (wrapS == GX_WRAP_REPEAT ? 0 : w - 1)];
      }
      e.rawHash = hash;
      e.stale = false;
      ++gTextureDecodes;
      ++gTexturesDecoded;
      e.view = DecodedTexture{e.texels.data(), obj.width, obj.height, obj.width + 1};
    }
    e.checkedFrame = gFrameCounter;
  }
  sLast = LastLookup{key, gFrameCounter, &e};
  return &e.view;
}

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
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, u32 ciFormat, u32 wrapS, u32 wrapT, u8 mipmap,
                    u32 tlutName) {
  GXInitTexObj(obj, image, width, height, ciFormat, wrapS, wrapT, mipmap);
  obj->colorIndex = 1;
  obj->tlutName = tlutName;
}
void GXInitTexObjLOD(GXTexObj* obj, u32 minFilter, u32 magFilter, f32 minLod, f32 maxLod, f32 lodBias, u8, u8, u32) {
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
void GXLoadTlut(const GXTlutObj* obj, u32 tlutName) {
  if (gRecording) Record("GXLoadTlut", "%p fmt %u n %u, %u", obj->lut, obj->format, obj->entries, tlutName);
  if (tlutName >= (u32)kMaxTlut) return;
  Tlut& t = gTlut[tlutName];
  const u32 n = obj->entries > kMaxTlutEntries ? kMaxTlutEntries : obj->entries;
  t.format = obj->format;
  t.entries = (u16)n;
  ConsoleMem::HostAllocScope host;
  t.data.assign(static_cast<const u8*>(obj->lut), static_cast<const u8*>(obj->lut) + (obj->lut ? n * 2 : 0));
  t.hash = HashWords(t.data.data(), t.data.size()) ^ (u64)t.format << 56 ^ 1;
}
void GXInvalidateTexAll() {
  if (gRecording) Record("GXInvalidateTexAll", " ");
  ResetTextureCache();
}
