// Graphics stand-in: texture objects, palettes and the cache of decoded textures.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gx/gxraster.h"
#include "platform/gx/gxstandin.h"
#include "platform/gx/gxstate.h"
#include "platform/gx/gxtexdecode.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/os/oscache.h"

namespace gxsi {

// Decoded textures are kept across draws and decoded again only when their image changes as the
// texture unit sees it: when new contents reach memory the image overlaps (a data-cache flush or
// store of the processor's writes, a device's write such as a disc read: see OSStandIn_MemoryWritten),
// or a texture copy overwrites it. After GXInvalidateTexAll every image is read again as the
// unit sees it: each entry is checked against a hash of the bytes it was decoded from at its next
// use and decoded again only when they differ, so invalidating costs unchanged images one hash. A
// texel written in place and never stored from the data cache stays as it was decoded until then,
// as on the console; the check (GXStandIn_SetTextureStoreCheck, on in builds with assertions)
// hashes each image once a frame in which it is used and reports such a change.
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
  std::vector<u64> rowPairs;  // with rowsUniform (see DecodedTexture)
  const u8* image = nullptr;
  u32 rawSize = 0;
  u32 lastUse = 0;
  std::atomic<bool> stale{true};  // set by whichever thread stores new contents of the image
  u64 decodedHash = 0;            // the hash of the bytes decoded
  u32 invalidation = 0;           // the GXInvalidateTexAll it has been checked against
  // The check of images changed without a store (see sCheckStores).
  u64 rawHash = 0;
  u32 checkedFrame = 0;
  bool checked = false;  // rawHash is the hash of the image as decoded
  bool reported = false;
};

std::unordered_map<Key, std::unique_ptr<Entry>, KeyHash> sCache;

// Host memory for decoded texels that is mapped already. Writing a large texture's texels into
// fresh memory maps its pages one by one, which can cost the host more than the decoding; so
// the texels of a dropped entry are kept for the next entry of about their size, a texture
// expected later (GXStandIn_ReserveDecodedTexture) has its memory mapped ahead, and one image's
// texels as decoded (before the extra column and row) share one buffer.
std::vector<std::vector<u32>> sSpare;
constexpr size_t kSpareBytes = 8u << 20;        // the most kept
constexpr size_t kSpareMinTexels = 16u << 10;  // smaller ones come cheaply from the allocator
std::vector<u32> sScratch;

// The smallest spare that holds n texels, and no more than an eighth over; empty when there is none.
std::vector<u32> TakeSpare(size_t n) {
  auto best = sSpare.end();
  for (auto it = sSpare.begin(); it != sSpare.end(); ++it)
    if (it->capacity() >= n && it->capacity() <= n + n / 8 && (best == sSpare.end() || it->capacity() < best->capacity()))
      best = it;
  if (best == sSpare.end()) return {};
  std::vector<u32> v = std::move(*best);
  sSpare.erase(best);
  return v;
}
void KeepSpare(std::vector<u32>&& v) {
  if (v.capacity() < kSpareMinTexels) return;
  size_t bytes = v.capacity() * 4;
  for (const std::vector<u32>& x : sSpare) bytes += x.capacity() * 4;
  if (bytes > kSpareBytes) return;
  v.clear();
  sSpare.push_back(std::move(v));
}
// A new vector of n texels, its memory mapped.
std::vector<u32> MappedTexels(size_t n) {
  std::vector<u32> v(n);  // written, so mapped
  return v;
}
u32 sSweepFrame = 0;
u32 sInvalidations = 0;  // GXInvalidateTexAll calls so far
#ifdef NDEBUG
constexpr bool kCheckStoresByDefault = false;
#else
constexpr bool kCheckStoresByDefault = true;
#endif
bool sCheckStores = kCheckStoresByDefault;  // hash each image in use once a frame, report changes not stored
u64 sBytesHashed = 0, sUnstoredChanges = 0;
constexpr u32 kKeepFrames = 120;  // entries unused this long are dropped

// The entries' images by address, for the writes to find the entries they touch (any thread).
// Entries are made and dropped on the drawing thread, with the lock held while the index changes.
struct ImageSpan {
  uintptr_t begin, end;
  Entry* entry;
};
std::mutex sIndexLock;
std::vector<ImageSpan> sIndex;  // sorted by begin
uintptr_t sLongest = 0;         // the longest image
std::atomic<uintptr_t> sLowest{UINTPTR_MAX}, sHighest{0};  // every image lies within

void IndexAdd(Entry* e) {
  ConsoleMem::HostAllocScope host;
  std::lock_guard<std::mutex> lock(sIndexLock);
  const ImageSpan span{(uintptr_t)e->image, (uintptr_t)e->image + e->rawSize, e};
  sIndex.insert(std::upper_bound(sIndex.begin(), sIndex.end(), span,
                                 [](const ImageSpan& x, const ImageSpan& y) { return x.begin < y.begin; }),
                span);
  sLongest = std::max<uintptr_t>(sLongest, e->rawSize);
  if (span.begin < sLowest.load(std::memory_order_relaxed)) sLowest.store(span.begin, std::memory_order_relaxed);
  if (span.end > sHighest.load(std::memory_order_relaxed)) sHighest.store(span.end, std::memory_order_relaxed);
}
void IndexRemove(const Entry* e) {
  std::lock_guard<std::mutex> lock(sIndexLock);
  sIndex.erase(std::remove_if(sIndex.begin(), sIndex.end(), [e](const ImageSpan& x) { return x.entry == e; }),
               sIndex.end());
}
void IndexClear() {
  std::lock_guard<std::mutex> lock(sIndexLock);
  sIndex.clear();
  sLongest = 0;
  sLowest.store(UINTPTR_MAX, std::memory_order_relaxed);
  sHighest.store(0, std::memory_order_relaxed);
}

// Marks the entries whose images overlap [begin, end) stale; true when there were any.
bool MarkStale(uintptr_t begin, uintptr_t end) {
  if (end <= sLowest.load(std::memory_order_relaxed) || begin >= sHighest.load(std::memory_order_relaxed))
    return false;
  std::lock_guard<std::mutex> lock(sIndexLock);
  const uintptr_t from = begin > sLongest ? begin - sLongest : 0;
  auto it = std::lower_bound(sIndex.begin(), sIndex.end(), from,
                             [](const ImageSpan& x, uintptr_t at) { return x.begin < at; });
  bool any = false;
  for (; it != sIndex.end() && it->begin < end; ++it)
    if (it->end > begin) {
      it->entry->stale.store(true, std::memory_order_release);
      any = true;
    }
  return any;
}

void MemoryWritten(const void* start, u32 bytes) {
  MarkStale((uintptr_t)start, (uintptr_t)start + bytes);
  InvalidateVerticesIn(start, static_cast<const u8*>(start) + bytes);
}
// Every store from the data cache and every device write reaches the cache from here on.
[[maybe_unused]] const bool sObserving = (OSStandIn_SetMemoryObserver(MemoryWritten), true);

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
  IndexClear();
  ConsoleMem::HostAllocScope host;  // the spares' list stays out of the game's heaps
  for (auto& [key, entry] : sCache) KeepSpare(std::move(entry->texels));
  sCache.clear();
  sLast.entry = nullptr;
}

void ReserveDecodedTexture(int width, int height) {
  if (width <= 0 || height <= 0) return;
  ConsoleMem::HostAllocScope host;
  const size_t texels = (size_t)(width + 1) * (height + 1);
  for (const std::vector<u32>& x : sSpare)
    if (x.capacity() >= texels && x.capacity() <= texels + texels / 8) return;  // one is there
  KeepSpare(MappedTexels(texels));
  if (sScratch.size() < (size_t)width * height) sScratch = MappedTexels((size_t)width * height);
}

void ResetTextureChecks() {
  sCheckStores = kCheckStoresByDefault;
  sBytesHashed = sUnstoredChanges = 0;
}

void InvalidateTexturesIn(const void* begin, const void* end) { MarkStale((uintptr_t)begin, (uintptr_t)end); }

const DecodedTexture* LookupTexture(const GXTexObj& obj, u32 wrapS, u32 wrapT) {
  if (!obj.image || obj.width == 0 || obj.height == 0) return nullptr;
  const bool ci = obj.format == GX_TF_C4 || obj.format == GX_TF_C8 || obj.format == GX_TF_C14X2;
  const Tlut* tlut = nullptr;
  if (ci) {
    if (obj.tlutName >= (u32)kMaxTlut) return nullptr;
    tlut = &gTlut[obj.tlutName];
  }
  const Key key{obj.image, obj.format, (u32)obj.width << 16 | obj.height, tlut ? tlut->hash : 0, wrapS << 4 | wrapT};
  if (sLast.entry && sLast.frame == gFrameCounter && sLast.key == key &&
      !sLast.entry->stale.load(std::memory_order_acquire))
    return &sLast.entry->view;
  sLast.entry = nullptr;
  ConsoleMem::HostAllocScope host;  // decoded texels stay out of the game's heaps
  if (sSweepFrame != gFrameCounter) {
    sSweepFrame = gFrameCounter;
    // Queued draws point at entries used in this frame (every display copy syncs); an entry
    // dropped here was not, but it is dropped only once they are all drawn, to be sure.
    for (auto it = sCache.begin(); it != sCache.end();) {
      if (gFrameCounter - it->second->lastUse <= kKeepFrames) {
        ++it;
        continue;
      }
      RasterSync();
      ++gTextureDecodes;
      IndexRemove(it->second.get());
      KeepSpare(std::move(it->second->texels));
      it = sCache.erase(it);
    }
  }
  std::unique_ptr<Entry>& slot = sCache[key];
  if (!slot) {
    slot = std::make_unique<Entry>();
    slot->image = static_cast<const u8*>(obj.image);
    slot->rawSize = GXGetTexBufferSize(obj.width, obj.height, obj.format, 0, 0);
    IndexAdd(slot.get());
  }
  Entry& e = *slot;
  e.lastUse = gFrameCounter;
  // Since the last invalidation the unit reads the image afresh: decoded again if it changed.
  if (e.invalidation != sInvalidations) {
    e.invalidation = sInvalidations;
    // (An entry already stale is decoded again anyway.)
    if (!e.texels.empty() && !e.stale.load(std::memory_order_acquire) &&
        HashWords(e.image, e.rawSize) != e.decodedHash)
      e.stale.store(true, std::memory_order_release);
  }
  // Cleared before the image is read: a store that lands while it is decoded marks it again.
  if (e.stale.exchange(false, std::memory_order_acq_rel)) {
    if (!e.texels.empty()) RasterSync();  // queued draws may still sample the texels decoded before
    const int w = obj.width, h = obj.height, stride = w + 1;
    if (sScratch.size() < (size_t)w * h) sScratch.resize((size_t)w * h);
    const u32* const scratch = sScratch.data();
    if (!DecodeTexture(obj.image, w, h, obj.format, tlut ? tlut->data.data() : nullptr, tlut ? tlut->format : 0,
                       tlut ? tlut->entries : 0, sScratch.data())) {
      IndexRemove(&e);
      KeepSpare(std::move(e.texels));
      sCache.erase(key);
      return nullptr;
    }
    // The extra column and row: the first texels again when repeating, the last ones otherwise.
    const size_t texels = (size_t)stride * (h + 1);
    if (e.texels.capacity() < texels) e.texels = TakeSpare(texels);
    e.texels.resize(texels);
    for (int y = 0; y <= h; ++y) {
      const int sy = y < h ? y : (wrapT == GX_WRAP_REPEAT ? 0 : h - 1);
      std::memcpy(&e.texels[(size_t)y * stride], &scratch[(size_t)sy * w], (size_t)w * 4);
      e.texels[(size_t)y * stride + w] = scratch[(size_t)sy * w + (wrapS == GX_WRAP_REPEAT ? 0 : w - 1)];
    }
    ++gTextureDecodes;
    ++gTexturesDecoded;
    e.view = DecodedTexture{e.texels.data(), obj.width, obj.height, obj.width + 1};
    // One colour down each row; one colour in all when the rows' colours are the first row's too.
    e.view.rowsUniform = true;
    e.view.uniform = true;
    for (int y = 0; y < h && e.view.rowsUniform; ++y) {
      const u32* row = &scratch[(size_t)y * w];
      e.view.rowsUniform = std::all_of(row, row + w, [row](u32 t) { return t == row[0]; });
      e.view.uniform = e.view.uniform && row[0] == scratch[0];
    }
    e.view.uniform = e.view.uniform && e.view.rowsUniform;
    if (e.view.rowsUniform) {
      e.rowPairs.resize((size_t)h);
      for (int y = 0; y < h; ++y)
        e.rowPairs[(size_t)y] = e.texels[(size_t)y * stride] | (u64)e.texels[(size_t)(y + 1) * stride] << 32;
      e.view.rowPairs = e.rowPairs.data();
    }
    u32 minAlpha = 255;
    for (size_t i = 0; i < (size_t)w * h; ++i) minAlpha = std::min(minAlpha, scratch[i] >> 24);
    e.view.minAlpha = (u8)minAlpha;
    e.decodedHash = HashWords(e.image, e.rawSize);
    e.invalidation = sInvalidations;
    e.checked = sCheckStores;
    if (e.checked) {
      e.rawHash = e.decodedHash;
      e.checkedFrame = gFrameCounter;
      sBytesHashed += e.rawSize;
    }
  }
  // The check: the image as decoded, unless something wrote it without storing it from the cache.
  if (sCheckStores && e.checkedFrame != gFrameCounter) {
    e.checkedFrame = gFrameCounter;
    const u64 hash = HashWords(e.image, e.rawSize);
    sBytesHashed += e.rawSize;
    if (!e.checked) {
      e.rawHash = hash, e.checked = true;  // the check was off when it was decoded
    } else if (hash != e.rawHash) {
      e.rawHash = hash;
      ++sUnstoredChanges;
      if (!e.reported)
        OSReport("GX: texture image %p (%u x %u, format %u) changed in memory without a data-cache store; it "
                 "is drawn as it was\n",
                 obj.image, obj.width, obj.height, obj.format);
      e.reported = true;
    }
  }
  sLast = LastLookup{key, gFrameCounter, &e};
  return &e.view;
}

}  // namespace gxsi

using namespace gxsi;

void GXStandIn_ReserveDecodedTexture(int width, int height) { ReserveDecodedTexture(width, height); }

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
  ++sInvalidations;
  sLast.entry = nullptr;
}

void GXStandIn_SetTextureStoreCheck(bool on) { sCheckStores = on; }
u64 GXStandIn_TextureBytesHashed() { return sBytesHashed; }
u64 GXStandIn_UnstoredTextureChanges() { return sUnstoredChanges; }
