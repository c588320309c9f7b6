// Graphics stand-in: vertex descriptors, formats, arrays, primitive assembly, transform and clipping.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gx/gxraster.h"
#include "platform/gx/gxstate.h"
#include "platform/os/consolemem.h"

namespace gxsi {

namespace {

struct RawVertex {
  f32 pos[3];
  f32 nrm[3];
  u32 clr[2];  // r | g << 8 | b << 16 | a << 24
  f32 tex[8][2];
};

struct ClipVertex {
  f32 x, y, z, w;
  f32 c[4];
  f32 s, t, q;
  f32 more[kMaxCoordSlots - 1][3];  // further coordinates of a general combiner program
};

// Coordinates carried in `more` by the primitive being drawn.
int sMoreSlots = 0;

bool sOpen = false;
u32 sPrim = 0, sFmt = 0, sCount = 0;
int sNumAttr = 0, sCursor = 0;

// With rasterising off and nothing recorded, nothing reads the vertices of a primitive: its
// values are only counted (gGXValuesToCount) until the primitive is complete.
bool sCountOnly = false;

// Counts one value of a primitive that is only counted; false when the primitive is built.
inline bool CountValue() {
  if (!sCountOnly) return false;
  if (gGXValuesToCount > 1) {
    --gGXValuesToCount;
  } else {
    gGXValuesToCount = 0;
    sOpen = sCountOnly = false;
  }
  return true;
}

// One attribute of the vertex format, in the order the calls send them, with its reader chosen
// once per GXBegin (array, stride and format fixed for the primitive).
enum ReadKind : u8 { kReadScaled, kReadCopy12, kReadCopy8, kReadCopy4 };
struct Slot {
  ReadKind kind;
  u32 to;  // where a copied element goes in the vertex, in bytes
  u32 attr;
  bool indexed;  // the descriptor sends an array index
  const u8* base;
  u32 stride;
};
Slot sSlot[kMaxAttr];

// The vertices of the open primitive: each distinct one once (sVerts), and for each vertex sent the
// distinct vertex it is (sSent). The vertex being written is sWork: direct values go straight into
// it, indices wait in sPendIndex until the vertex is complete (so a vertex seen before is not read
// again). While every value of the vertex is an index of its attribute's array or a direct colour,
// in the descriptor's order and at most four of them, they make its key in sKey; vertices with the
// same key are one, transformed once.
RawVertex sWork;
std::vector<RawVertex> sVerts;
std::vector<u32> sSent;
u32 sPendIndex[kMaxAttr];
u32 sPending = 0;  // bits of the slots whose index waits
constexpr int kKeyWords = 4;
u32 sKey[kKeyWords];
bool sKeyed = false;

// Vertices already made in this primitive, by key (direct-mapped; a later key takes the place).
struct KnownVertex {
  u32 primitive;
  u32 key[kKeyWords];
  u32 vertex;
};
constexpr int kKnownBits = 10;
KnownVertex sKnown[1 << kKnownBits];
u32 sPrimitiveSerial = 0;

// Primitives handed over whole (GXStandIn_DrawIndexed) key their vertices by the array index
// alone: the vertex made for each index in the primitive of that serial.
struct IndexedVertex {
  u32 primitive;
  u32 vertex;
};
IndexedVertex sByIndex[1 << 16];

const RawVertex kDefaultVertex = {{0, 0, 0}, {0, 0, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {}};

// Array elements are host-order values (the arrays are written or converted by this program).
inline u16 Load16(const u8* p) {
  u16 v;
  std::memcpy(&v, p, 2);
  return v;
}
inline f32 LoadF32(const u8* p) {
  f32 f;
  std::memcpy(&f, p, 4);
  return f;
}
inline int CompSize(u32 comp) { return comp == GX_COMP_F32 ? 4 : (comp >= GX_COMP_U16 ? 2 : 1); }
inline f32 ReadComp(const u8* p, u32 comp, f32 scale) {
  switch (comp) {
    case GX_COMP_U8:
      return p[0] * scale;
    case GX_COMP_S8:
      return (s8)p[0] * scale;
    case GX_COMP_U16:
      return Load16(p) * scale;
    case GX_COMP_S16:
      return (s16)Load16(p) * scale;
    default:
      return LoadF32(p);
  }
}
inline u32 Ex4(u32 v) { return v << 4 | v; }
inline u32 Ex6(u32 v) { return v << 2 | v >> 4; }

// Attribute `attr` in format `f` from the array element at p into v.
void ReadElement(u32 attr, const AttrFmt& f, const u8* p, RawVertex& v) {
  if (attr == GX_ATTR_POS) {
    const f32 scale = 1.0f / (f32)(1u << (f.frac & 31));
    const int n = f.count == GX_CNT_POS_XY ? 2 : 3, sz = CompSize(f.comp);
    for (int i = 0; i < 3; ++i) v.pos[i] = i < n ? ReadComp(p + i * sz, f.comp, scale) : 0.0f;
  } else if (attr == GX_ATTR_NRM) {
    const f32 scale = f.comp == GX_COMP_S8 ? 1.0f / 64 : (f.comp == GX_COMP_S16 ? 1.0f / 16384 : 1.0f);
    const int sz = CompSize(f.comp);
    for (int i = 0; i < 3; ++i) v.nrm[i] = ReadComp(p + i * sz, f.comp, scale);
  } else if (attr == GX_ATTR_CLR0 || attr == GX_ATTR_CLR1) {
    u32 c;
    switch (f.comp) {
      case GX_COMP_RGB565: {
        const u16 x = Load16(p);
        c = ((x >> 11) << 3 | (x >> 13)) | (((x >> 5) & 63) << 2 | ((x >> 9) & 3)) << 8 |
            ((x & 31) << 3 | ((x >> 2) & 7)) << 16 | 0xFF000000u;
        break;
      }
      case GX_COMP_RGB8:
      case GX_COMP_RGBX8:
        c = p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u;
        break;
      case GX_COMP_RGBA4: {  // a 16-bit value, red in the top bits
        const u16 x = Load16(p);
        c = Ex4(x >> 12) | Ex4((x >> 8) & 15) << 8 | Ex4((x >> 4) & 15) << 16 | Ex4(x & 15) << 24;
        break;
      }
      case GX_COMP_RGBA6: {  // a 24-bit value in three bytes, low byte first, red in the top bits
        const u32 x = (u32)p[2] << 16 | p[1] << 8 | p[0];
        c = Ex6(x >> 18) | Ex6((x >> 12) & 63) << 8 | Ex6((x >> 6) & 63) << 16 | Ex6(x & 63) << 24;
        break;
      }
      default:
        c = p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24;
        break;
    }
    v.clr[attr - GX_ATTR_CLR0] = c;
  } else if (attr >= GX_ATTR_TEX0 && attr < GX_ATTR_TEX0 + 8) {
    const f32 scale = 1.0f / (f32)(1u << (f.frac & 31));
    const int sz = CompSize(f.comp);
    f32* t = v.tex[attr - GX_ATTR_TEX0];
    t[0] = ReadComp(p, f.comp, scale);
    t[1] = f.count == GX_CNT_TEX_ST ? ReadComp(p + sz, f.comp, scale) : 0.0f;
  }
}

const AttrFmt& Fmt(u32 attr) { return gState.attrFmt[sFmt & 7][attr]; }

// How one array element is read: the common formats copy their values as they are (into the
// attribute's place in the vertex, `to` floats from its start); the others go through ReadElement.
void ChooseReader(Slot& sl) {
  const AttrFmt& f = Fmt(sl.attr);
  const u32 a = sl.attr;
  sl.kind = kReadScaled;
  if (a == GX_ATTR_POS && f.comp == GX_COMP_F32 && f.count == GX_CNT_POS_XYZ) {
    sl.kind = kReadCopy12;
    sl.to = offsetof(RawVertex, pos);
  } else if (a == GX_ATTR_NRM && f.comp == GX_COMP_F32) {
    sl.kind = kReadCopy12;
    sl.to = offsetof(RawVertex, nrm);
  } else if ((a == GX_ATTR_CLR0 || a == GX_ATTR_CLR1) && f.comp == GX_COMP_RGBA8) {
    sl.kind = kReadCopy4;
    sl.to = offsetof(RawVertex, clr) + 4 * (a - GX_ATTR_CLR0);
  } else if (a >= GX_ATTR_TEX0 && a < GX_ATTR_TEX0 + 8 && f.comp == GX_COMP_F32 && f.count == GX_CNT_TEX_ST) {
    sl.kind = kReadCopy8;
    sl.to = offsetof(RawVertex, tex) + 8 * (a - GX_ATTR_TEX0);
  }
}

// Reads the element at p of the slot's array into v.
inline void ReadSlot(const Slot& sl, const u8* p, RawVertex& v) {
  u8* to = reinterpret_cast<u8*>(&v) + sl.to;
  switch (sl.kind) {
    case kReadCopy12:
      std::memcpy(to, p, 12);
      break;
    case kReadCopy8:
      std::memcpy(to, p, 8);
      break;
    case kReadCopy4:
      std::memcpy(to, p, 4);
      break;
    default:
      ReadElement(sl.attr, Fmt(sl.attr), p, v);
      break;
  }
}

void DrawPrimitive();

// The attribute that the next write fills, or `fallback` when the descriptor names another kind.
inline u32 Target(u32 first, u32 last, u32 fallback) {
  if (sCursor < sNumAttr && sSlot[sCursor].attr >= first && sSlot[sCursor].attr <= last) return sSlot[sCursor].attr;
  return fallback;
}

// The "GXPrimitive" record of the primitive just completed.
void RecordPrimitive() {
  ConsoleMem::HostAllocScope host;  // the recorder's text stays out of the game's heaps
  std::string text;
  char buf[160];
  std::snprintf(buf, sizeof buf, "0x%X, %zu:", sPrim, sSent.size());
  text = buf;
  for (size_t i = 0; i < sSent.size(); ++i) {
    const RawVertex& v = sVerts[sSent[i]];
    const u32 c = v.clr[0];
    std::snprintf(buf, sizeof buf, "%s %g %g %g / %g %g / 0x%02X%02X%02X%02X", i ? ";" : "", v.pos[0], v.pos[1],
                  v.pos[2], v.tex[0][0], v.tex[0][1], c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
    text += buf;
  }
  Record("GXPrimitive", "%s", text.c_str());
}

inline u32 KnownSlot(const u32 key[kKeyWords]) {
  const u32 h = key[0] * 0x9E3779B1u ^ key[1] * 0x85EBCA77u ^ key[2] * 0xC2B2AE3Du ^ key[3] * 0x27D4EB2Fu;
  return h >> (32 - kKnownBits);
}

// `colorsOnly`: the vertex before was made of indices and direct colours only (it kept its key),
// so only its colours in sWork differ from the default.
void StartVertex(bool colorsOnly = false) {
  if (colorsOnly) {
    std::memcpy(sWork.clr, kDefaultVertex.clr, sizeof sWork.clr);
  } else {
    // Six 16-byte copies (a plain assignment of the mostly zero default becomes a string store,
    // slow to start, and this runs once per vertex sent).
    static_assert(sizeof(RawVertex) == 96);
    for (int i = 0; i < 6; ++i)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&sWork) + i,
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kDefaultVertex) + i));
  }
  sPending = 0;
  sKeyed = sNumAttr <= kKeyWords;
}

// The vertex in sWork is complete: it becomes a vertex of the primitive (or is the one made
// before with the same key).
void FinishVertex() {
  KnownVertex* known = nullptr;
  if (sKeyed) {
    known = &sKnown[KnownSlot(sKey)];
    if (known->primitive == sPrimitiveSerial && std::equal(sKey, sKey + kKeyWords, known->key)) {
      sSent.push_back(known->vertex);
      return;
    }
  }
  // The array values are read straight into the new vertex (written where they are read, so
  // the copy of the direct values does not wait on the readers' narrower stores).
  const u32 index = (u32)sVerts.size();
  RawVertex& v = sVerts.emplace_back(sWork);  // within the capacity reserved by GXBegin
  for (u32 bits = sPending; bits; bits &= bits - 1) {
    const Slot& sl = sSlot[__builtin_ctz(bits)];
    if (sl.base) ReadSlot(sl, sl.base + (size_t)sPendIndex[__builtin_ctz(bits)] * sl.stride, v);
  }
  sSent.push_back(index);
  if (known) {
    known->primitive = sPrimitiveSerial;
    std::copy(sKey, sKey + kKeyWords, known->key);
    known->vertex = index;
  }
}

void Advance() {
  if (!sOpen) return;
  if (++sCursor < sNumAttr) return;
  sCursor = 0;
  FinishVertex();
  if (sSent.size() >= sCount) {
    sOpen = false;
    if (gRecording && gRecordPrimitives) RecordPrimitive();
    DrawPrimitive();
  }
  StartVertex(sKeyed);
}

// An array index for attribute `attr`. Where the descriptor expects it, it waits for the vertex to
// be complete (and is part of the key); elsewhere it is read at once.
void IndexWrite(u32 attr, u32 index) {
  if (!sOpen || CountValue()) return;
  const Slot& sl = sSlot[sCursor];
  if (sl.attr == attr && sl.indexed) {
    sPendIndex[sCursor] = index;
    sPending |= 1u << sCursor;
    if (sCursor < kKeyWords) sKey[sCursor] = index;
  } else {
    const u8* base = gState.arrayBase[attr];
    if (base) ReadElement(attr, Fmt(attr), base + (size_t)index * gState.arrayStride[attr], sWork);
    sKeyed = false;
  }
  Advance();
}

// An array index for an attribute from `first` to `last` (one of a kind: the positions, the
// colours, the texture coordinates): the common case, an index the descriptor expects here, taken
// at once; anything else as IndexWrite takes it, for the attribute Target names.
template <u32 kFirst, u32 kLast>
inline void TakeIndex(u32 index) {
  if (sOpen && !sCountOnly) {
    const int cur = sCursor;  // below sNumAttr while a primitive is open
    const Slot& sl = sSlot[cur];
    if (sl.attr - kFirst <= kLast - kFirst && sl.indexed) {
      sPendIndex[cur] = index;
      sPending |= 1u << cur;
      if (cur < kKeyWords) sKey[cur] = index;
      if (cur + 1 < sNumAttr) {
        sCursor = cur + 1;
        return;
      }
      Advance();
      return;
    }
  }
  IndexWrite(kFirst == kLast ? kFirst : Target(kFirst, kLast, kFirst), index);
}

// A direct colour for colour channel attr; it is part of the key where the descriptor sends the
// colour directly.
void ColorWrite(u32 attr, u32 rgba) {
  if (CountValue()) return;
  sWork.clr[attr - GX_ATTR_CLR0] = rgba;
  if (sOpen) {
    if (sSlot[sCursor].attr == attr && !sSlot[sCursor].indexed && sCursor < kKeyWords)
      sKey[sCursor] = rgba;
    else
      sKeyed = false;
  }
  Advance();
}

// Any other direct value: the vertex is made on its own.
inline void DirectWrite() {
  if (CountValue()) return;
  sKeyed = false;
  Advance();
}

// ---- Transform ------------------------------------------------------------------------------
void MulPoint(const f32 m[3][4], const f32 in[4], f32 out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3] * in[3];
}

const f32 (*MatrixById(u32 id))[4] {
  static const f32 kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (id < 30 && id / 3 < 10) return gState.posMtx[id / 3];
  if (id >= GX_TEXMTX0 && id < GX_IDENTITY) return gState.texMtx[(id - GX_TEXMTX0) / 3];
  return kIdentity;
}

typedef f32 f4 __attribute__((vector_size(16)));
typedef s32 i4 __attribute__((vector_size(16)));

// Colour channel 0 and alpha channel 0 as one primitive uses them: for each, whether it is lit,
// where its material and ambient colours come from, and the lights, four to a group with one
// light in each lane.
struct ChannelSetup {
  bool any;     // any colour at all (no channels: the rasterised colour is 0)
  bool lit[2];  // colour, alpha
  bool matVtx[2], ambVtx[2];
  u32 diffFn[2];        // 0 none (full light), 1 signed, 2 clamped at 0
  f32 mat[4], amb[4];   // the registers, 0..255
  const f32 (*nrm)[4];  // normal matrix
  int groups;
  f4 px[2], py[2], pz[2];         // positions
  f4 cr[2], cg[2], cb[2], ca[2];  // colours; 0 for a light outside the channel's mask, or no light
};
ChannelSetup sChan;

void PrepareChannels() {
  const State& s = gState;
  ChannelSetup& cs = sChan;
  cs.any = s.numChans > 0;
  const Channel* ch[2] = {&s.chan[0], &s.chan[2]};
  u32 mask[2];
  for (int k = 0; k < 2; ++k) {
    cs.lit[k] = ch[k]->enable != 0;
    cs.matVtx[k] = ch[k]->matSrc == GX_SRC_VTX;
    cs.ambVtx[k] = ch[k]->ambSrc == GX_SRC_VTX;
    cs.diffFn[k] = ch[k]->diffFn;
    mask[k] = cs.lit[k] ? ch[k]->lightMask & 0xFF : 0;
  }
  cs.groups = 0;
  const GXColor m = s.matColor[0], a = s.ambColor[0];
  const f32 mat[4] = {(f32)m.r, (f32)m.g, (f32)m.b, (f32)m.a}, amb[4] = {(f32)a.r, (f32)a.g, (f32)a.b, (f32)a.a};
  for (int i = 0; i < 4; ++i) cs.mat[i] = mat[i], cs.amb[i] = amb[i];
  if (!mask[0] && !mask[1]) return;
  cs.nrm = s.nrmMtx[s.currentMtx / 3];
  int n = 0;
  for (int g = 0; g < 2; ++g) cs.px[g] = cs.py[g] = cs.pz[g] = cs.cr[g] = cs.cg[g] = cs.cb[g] = cs.ca[g] = f4{};
  for (int l = 0; l < 8; ++l) {
    const bool forColor = (mask[0] >> l) & 1, forAlpha = (mask[1] >> l) & 1;
    if (!forColor && !forAlpha) continue;
    const GXLightObj& src = s.light[l];
    const int g = n >> 2, k = n & 3;
    cs.px[g][k] = src.pos[0], cs.py[g][k] = src.pos[1], cs.pz[g][k] = src.pos[2];
    cs.cr[g][k] = forColor ? src.color.r : 0.0f;
    cs.cg[g][k] = forColor ? src.color.g : 0.0f;
    cs.cb[g][k] = forColor ? src.color.b : 0.0f;
    cs.ca[g][k] = forAlpha ? src.color.a : 0.0f;
    ++n;
  }
  cs.groups = (n + 3) >> 2;
}

inline f4 Diffuse(u32 fn, f4 nl) {
  if (fn == 0) return f4{1.0f, 1.0f, 1.0f, 1.0f};
  return fn == 1 ? nl : (f4)_mm_max_ps((__m128)nl, _mm_setzero_ps());
}

// The channel colour of a vertex (0..255 per channel) from its eye-space position `eye`. Unlit:
// the material. Lit: material x (ambient + the sum over the lights of light colour x diffuse
// factor of N.L) / 255, the sum clamped to 0..255; N the normal through the normal matrix and L
// toward the light, both normalised; no attenuation.
void ChannelColor(const RawVertex& v, const f32 eye[3], f32 out[4]) {
  const ChannelSetup& cs = sChan;
  if (!cs.any) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  f32 vtx[4];
  for (int i = 0; i < 4; ++i) vtx[i] = (f32)((v.clr[0] >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) out[i] = cs.matVtx[i == 3] ? vtx[i] : cs.mat[i];
  if (!cs.lit[0] && !cs.lit[1]) return;
  f4 sum = {};
  if (cs.groups > 0) {
    const f32(*m)[4] = cs.nrm;
    f32 n[3];
    for (int r = 0; r < 3; ++r) n[r] = m[r][0] * v.nrm[0] + m[r][1] * v.nrm[1] + m[r][2] * v.nrm[2];
    const f32 nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const f32 nk = nn > 0.0f ? 1.0f / std::sqrt(nn) : 0.0f;
    const f4 nx = f4{} + n[0] * nk, ny = f4{} + n[1] * nk, nz = f4{} + n[2] * nk;
    f4 pr = {}, pg = {}, pb = {}, pa = {};
    for (int g = 0; g < cs.groups; ++g) {
      const f4 dx = cs.px[g] - eye[0], dy = cs.py[g] - eye[1], dz = cs.pz[g] - eye[2];
      const f4 dd = dx * dx + dy * dy + dz * dz;
      const f4 len = (f4)_mm_sqrt_ps((__m128)dd);
      // N.L, 0 where the light sits on the vertex (or the lane has no light).
      const f4 nl = dd > 0.0f ? (nx * dx + ny * dy + nz * dz) / len : f4{};
      const f4 fc = Diffuse(cs.diffFn[0], nl), fa = Diffuse(cs.diffFn[1], nl);
      pr += cs.cr[g] * fc, pg += cs.cg[g] * fc, pb += cs.cb[g] * fc, pa += cs.ca[g] * fa;
    }
    // Across the lanes: (red, green, blue, alpha) sums.
    const f4 rg0 = __builtin_shufflevector(pr, pg, 0, 4, 1, 5), rg1 = __builtin_shufflevector(pr, pg, 2, 6, 3, 7);
    const f4 ba0 = __builtin_shufflevector(pb, pa, 0, 4, 1, 5), ba1 = __builtin_shufflevector(pb, pa, 2, 6, 3, 7);
    const f4 rg = rg0 + rg1, ba = ba0 + ba1;  // r0+r2, g0+g2, r1+r3, g1+g3 and likewise
    sum = __builtin_shufflevector(rg, ba, 0, 1, 4, 5) + __builtin_shufflevector(rg, ba, 2, 3, 6, 7);
  }
  for (int i = 0; i < 4; ++i) {
    if (!cs.lit[i == 3]) continue;
    const f32 total = sum[i] + (cs.ambVtx[i == 3] ? vtx[i] : cs.amb[i]);
    out[i] *= std::clamp(total, 0.0f, 255.0f) * (1.0f / 255.0f);
  }
}

// A texture-coordinate generator as one primitive uses it: its matrix, and where its source
// lies in a vertex (`from` floats in, `count` of them: 3 for the position or normal, 2 for a
// texture coordinate, none for anything else, which reads (0, 0)).
struct CoordGen {
  const f32 (*m)[4];
  u32 from, count;
  bool projective;  // a 3 x 4 matrix: q is the third row (else 1)
};

CoordGen MakeCoordGen(u32 coord) {
  const TexGen& g = gState.texGen[coord];
  CoordGen c{MatrixById(g.mtx), 0, 0, g.func == GX_MTX_3x4};
  if (g.src == GX_TG_POS) {
    c.from = offsetof(RawVertex, pos) / 4, c.count = 3;
  } else if (g.src == GX_TG_NRM) {
    c.from = offsetof(RawVertex, nrm) / 4, c.count = 3;
  } else if (g.src >= GX_TG_TEX0 && g.src < GX_TG_TEX0 + 8) {
    c.from = (u32)(offsetof(RawVertex, tex) / 4 + 2 * (g.src - GX_TG_TEX0)), c.count = 2;
  }
  return c;
}

struct Transform {
  int coords;            // texture coordinates made (the first in s, t, q, the others in `more`)
  CoordGen gen[kMaxCoordSlots];
};

// A texture coordinate of a vertex from its generator: s, t and q into out[0..2] (q is 1 unless
// the matrix is 3 x 4).
inline __attribute__((always_inline)) void GenerateCoord(const RawVertex& v, const CoordGen& g, f32 out[3]) {
  f32 src[4] = {0, 0, 1, 1};
  const f32* from = reinterpret_cast<const f32*>(&v) + g.from;
  if (g.count >= 2) src[0] = from[0], src[1] = from[1];
  if (g.count == 3) src[2] = from[2];
  f32 r[3];
  MulPoint(g.m, src, r);
  out[0] = r[0];
  out[1] = r[1];
  out[2] = g.projective ? r[2] : 1.0f;
}

// Writes in place (a returned copy would be read back in wider pieces than it was written).
void TransformVertex(const RawVertex& v, const Transform& tr, bool useColor, ClipVertex& o) {
  const State& s = gState;
  const f32 in[4] = {v.pos[0], v.pos[1], v.pos[2], 1.0f};
  f32 e[3];
  MulPoint(s.posMtx[s.currentMtx / 3], in, e);
  const f32* p = s.proj;
  if (s.projType == GX_PROJ_PERSPECTIVE) {
    o.x = p[0] * e[0] + p[1] * e[2];
    o.y = p[2] * e[1] + p[3] * e[2];
    o.z = p[4] * e[2] + p[5];
    o.w = -e[2];
  } else {
    o.x = p[0] * e[0] + p[1];
    o.y = p[2] * e[1] + p[3];
    o.z = p[4] * e[2] + p[5];
    o.w = 1.0f;
  }
  if (useColor)
    ChannelColor(v, e, o.c);
  else
    o.c[0] = o.c[1] = o.c[2] = o.c[3] = 0.0f;
  o.s = o.t = 0.0f;
  o.q = 1.0f;
  if (tr.coords > 0) GenerateCoord(v, tr.gen[0], &o.s);
  for (int k = 1; k < tr.coords; ++k) GenerateCoord(v, tr.gen[k], o.more[k - 1]);
}

// ---- Clipping and projection --------------------------------------------------------------
struct ClipPlane {
  f32 x, y, z, w;
  f32 Dist(const ClipVertex& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
};

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, f32 t) {
  ClipVertex o;
  o.x = a.x + (b.x - a.x) * t;
  o.y = a.y + (b.y - a.y) * t;
  o.z = a.z + (b.z - a.z) * t;
  o.w = a.w + (b.w - a.w) * t;
  for (int i = 0; i < 4; ++i) o.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
  o.s = a.s + (b.s - a.s) * t;
  o.t = a.t + (b.t - a.t) * t;
  o.q = a.q + (b.q - a.q) * t;
  for (int k = 0; k < sMoreSlots; ++k)
    for (int i = 0; i < 3; ++i) o.more[k][i] = a.more[k][i] + (b.more[k][i] - a.more[k][i]) * t;
  return o;
}

int ClipPlanes(ClipPlane* planes) {
  const State& s = gState;
  int n = 0;
  planes[n++] = {0, 0, 0, 1};  // w > 0 (with a small margin below)
  if (s.clipMode == 0) {
    planes[n++] = {0, 0, 1, 1};   // near: z >= -w
    planes[n++] = {0, 0, -1, 0};  // far: z <= 0
  }
  // Guard band: keeps screen positions well inside the rasteriser's fixed-point range.
  const f32 half = std::fmax(1.0f, std::fmax(std::fabs(s.viewport[2]), std::fabs(s.viewport[3])) * 0.5f);
  const f32 g = 12000.0f / half;
  planes[n++] = {-1, 0, 0, g};
  planes[n++] = {1, 0, 0, g};
  planes[n++] = {0, -1, 0, g};
  planes[n++] = {0, 1, 0, g};
  return n;
}

// Writes in place, like TransformVertex.
void Project(const ClipVertex& v, ScreenVertex& o) {
  const State& s = gState;
  const f32* vp = s.viewport;
  const f32 iw = 1.0f / v.w;
  o.x = vp[0] + vp[2] * 0.5f * (1.0f + v.x * iw);
  o.y = vp[1] + vp[3] * 0.5f * (1.0f - v.y * iw);
  f32 depth = (vp[5] + (vp[5] - vp[4]) * (v.z * iw)) * s.zScale + s.zOffset;
  depth = depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth);
  o.z = depth * 16777215.0f;
  o.iw = iw;
  for (int i = 0; i < 4; ++i) o.c[i] = v.c[i] * iw;
  o.s = v.s * iw;
  o.t = v.t * iw;
  o.q = v.q * iw;
  for (int k = 0; k < sMoreSlots; ++k)
    for (int i = 0; i < 3; ++i) o.more[k][i] = v.more[k][i] * iw;
}
ScreenVertex Project(const ClipVertex& v) {
  ScreenVertex o;
  Project(v, o);
  return o;
}

bool Finite(const ClipVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Clip planes of the primitive being drawn.
ClipPlane sPlanes[8];
int sNumPlanes = 0;

// The screen polygon left of a triangle clipped to the planes, into sv; its vertex count (0 where
// nothing is left).
int ClipPolygon(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, ScreenVertex sv[16]) {
  if (!Finite(a) || !Finite(b) || !Finite(c)) return 0;
  const ClipPlane* planes = sPlanes;
  const int np = sNumPlanes;
  ClipVertex buf[2][16];
  int n = 3;
  buf[0][0] = a, buf[0][1] = b, buf[0][2] = c;
  int cur = 0;
  for (int p = 0; p < np; ++p) {
    const ClipPlane& pl = planes[p];
    const f32 eps = p == 0 ? 1e-6f : 0.0f;
    bool allIn = true, allOut = true;
    for (int i = 0; i < n; ++i) {
      const bool in = pl.Dist(buf[cur][i]) >= eps;
      allIn &= in;
      allOut &= !in;
    }
    if (allOut) return 0;
    if (allIn) continue;
    int m = 0;
    for (int i = 0; i < n && m < 15; ++i) {
      const ClipVertex& u = buf[cur][i];
      const ClipVertex& v = buf[cur][(i + 1) % n];
      const f32 du = pl.Dist(u) - eps, dv = pl.Dist(v) - eps;
      if (du >= 0) buf[cur ^ 1][m++] = u;
      if ((du >= 0) != (dv >= 0) && m < 16) buf[cur ^ 1][m++] = Lerp(u, v, du / (du - dv));
    }
    cur ^= 1;
    n = m;
    if (n < 3) return 0;
  }
  for (int i = 0; i < n; ++i) Project(buf[cur][i], sv[i]);
  return n;
}

void DrawFan(const DrawContext& ctx, const ScreenVertex* sv, int n) {
  for (int i = 1; i + 1 < n; ++i) RasterTriangle(ctx, sv[0], sv[i], sv[i + 1]);
}

void ClipTriangle(const DrawContext& ctx, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  ScreenVertex sv[16];
  DrawFan(ctx, sv, ClipPolygon(a, b, c, sv));
}

// The vertices of the primitive being drawn after transform, and for each whether it is finite and
// inside every clip plane, with its screen position when it is: a triangle of three such vertices
// needs no clipping.
std::vector<ClipVertex> sClip;
std::vector<u8> sInside;
std::vector<ScreenVertex> sScreen;

// The clip planes in lanes (the same sums as ClipPlane::Dist); lanes past the last plane always
// pass.
struct PlaneLanes {
  f4 px[2], py[2], pz[2], pw[2], eps[2];
};
PlaneLanes MakePlaneLanes() {
  PlaneLanes l;
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 4; ++k) {
      const int p = 4 * g + k;
      const bool used = p < sNumPlanes;
      l.px[g][k] = used ? sPlanes[p].x : 0.0f;
      l.py[g][k] = used ? sPlanes[p].y : 0.0f;
      l.pz[g][k] = used ? sPlanes[p].z : 0.0f;
      l.pw[g][k] = used ? sPlanes[p].w : 0.0f;
      l.eps[g][k] = !used ? -1.0f : (p == 0 ? 1e-6f : 0.0f);
    }
  return l;
}
// Whether a vertex is finite and inside every clip plane.
inline bool InsideClip(const PlaneLanes& l, const ClipVertex& v) {
  const f4 xyzw = {v.x, v.y, v.z, v.w};
  const i4 finite = (xyzw - xyzw) == 0.0f;  // infinity less itself is not a number
  if (!(finite[0] & finite[1] & finite[2] & finite[3])) return false;
  const f4 x = {v.x, v.x, v.x, v.x}, y = {v.y, v.y, v.y, v.y}, z = {v.z, v.z, v.z, v.z}, w = {v.w, v.w, v.w, v.w};
  const i4 in = (l.px[0] * x + l.py[0] * y + l.pz[0] * z + l.pw[0] * w >= l.eps[0]) &
                (l.px[1] * x + l.py[1] * y + l.pz[1] * z + l.pw[1] * w >= l.eps[1]);
  return (in[0] & in[1] & in[2] & in[3]) != 0;
}

void DrawTriangle(const DrawContext& ctx, u32 a, u32 b, u32 c) {
  if (sInside[a] & sInside[b] & sInside[c])
    RasterTriangle(ctx, sScreen[a], sScreen[b], sScreen[c]);
  else
    ClipTriangle(ctx, sClip[a], sClip[b], sClip[c]);
}

// Lines and points are drawn as screen-space rectangles of the set width or size.
void DrawRect(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, f32 ox, f32 oy) {
  ScreenVertex q[4] = {a, b, b, a};
  q[0].x -= ox, q[0].y -= oy;
  q[1].x -= ox, q[1].y -= oy;
  q[2].x += ox, q[2].y += oy;
  q[3].x += ox, q[3].y += oy;
  RasterTriangle(ctx, q[0], q[1], q[2]);
  RasterTriangle(ctx, q[0], q[2], q[3]);
}

bool ClipSegment(ClipVertex& a, ClipVertex& b) {
  if (!Finite(a) || !Finite(b)) return false;
  const ClipPlane* planes = sPlanes;
  const int np = sNumPlanes;
  for (int p = 0; p < np; ++p) {
    const f32 eps = p == 0 ? 1e-6f : 0.0f;
    const f32 da = planes[p].Dist(a) - eps, db = planes[p].Dist(b) - eps;
    if (da < 0 && db < 0) return false;
    if (da < 0)
      a = Lerp(a, b, da / (da - db));
    else if (db < 0)
      b = Lerp(a, b, da / (da - db));
  }
  return true;
}

void DrawLine(const DrawContext& ctx, ClipVertex a, ClipVertex b) {
  if (!ClipSegment(a, b)) return;
  const ScreenVertex sa = Project(a), sb = Project(b);
  const f32 half = gState.lineWidth / 12.0f;
  // Widened across the minor axis.
  if (std::fabs(sb.x - sa.x) >= std::fabs(sb.y - sa.y))
    DrawRect(ctx, sa, sb, 0.0f, half);
  else
    DrawRect(ctx, sa, sb, half, 0.0f);
}

void DrawPoint(const DrawContext& ctx, ClipVertex a) {
  ClipVertex b = a;
  if (!ClipSegment(a, b)) return;
  ScreenVertex s0 = Project(a), s1 = s0;
  const f32 half = gState.pointSize / 12.0f;
  s0.x -= half;
  s1.x += half;
  DrawRect(ctx, s0, s1, 0.0f, half);
}

// ---- Four vertices at a time --------------------------------------------------------------
bool sFourAtATime = true;  // off: one at a time (tests compare them)

// The transform, colour channel, first texture coordinate, clip test and projection of four
// vertices in the lanes of vectors: the same operations in the same order as TransformVertex,
// InsideClip and Project, so the same values.

inline f4 Splat(f32 x) { return f4{x, x, x, x}; }
// The float `at` floats into each of four vertices.
inline f4 Field(const RawVertex* const v[4], u32 at) {
  return f4{reinterpret_cast<const f32*>(v[0])[at], reinterpret_cast<const f32*>(v[1])[at],
            reinterpret_cast<const f32*>(v[2])[at], reinterpret_cast<const f32*>(v[3])[at]};
}
// Row r of a 3 x 4 matrix (each element in every lane) times (x, y, z, 1) in each lane.
inline f4 Row(const f4 m[4], f4 x, f4 y, f4 z) { return m[0] * x + m[1] * y + m[2] * z + m[3] * Splat(1.0f); }

// The values TransformFour reads of the state, each in every lane: made once a primitive.
struct FourLanes {
  f4 pos[3][4];  // the position matrix
  f4 proj[6];
  f4 gen[3][4];  // the first coordinate generator's matrix
  f4 plane[8][4], eps[8];  // the clip planes (x, y, z, w) and the least distance inside each
  f4 left, top, halfW, halfH, depthFar, depthRange, zScale, zOffset;  // the viewport and depth range
};
FourLanes MakeFourLanes(const Transform& tr) {
  const State& s = gState;
  FourLanes l;
  const f32(*m)[4] = s.posMtx[s.currentMtx / 3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) l.pos[r][c] = Splat(m[r][c]);
  for (int k = 0; k < 6; ++k) l.proj[k] = Splat(s.proj[k]);
  if (tr.coords > 0)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) l.gen[r][c] = Splat(tr.gen[0].m[r][c]);
  for (int k = 0; k < sNumPlanes; ++k) {
    const ClipPlane& pl = sPlanes[k];
    l.plane[k][0] = Splat(pl.x), l.plane[k][1] = Splat(pl.y), l.plane[k][2] = Splat(pl.z), l.plane[k][3] = Splat(pl.w);
    l.eps[k] = Splat(k == 0 ? 1e-6f : 0.0f);
  }
  const f32* vp = s.viewport;
  l.left = Splat(vp[0]), l.top = Splat(vp[1]), l.halfW = Splat(vp[2] * 0.5f), l.halfH = Splat(vp[3] * 0.5f);
  l.depthFar = Splat(vp[5]), l.depthRange = Splat(vp[5] - vp[4]);
  l.zScale = Splat(s.zScale), l.zOffset = Splat(s.zOffset);
  return l;
}
inline f4 Select(i4 mask, f4 a, f4 b) { return (f4)(((i4)a & mask) | ((i4)b & ~mask)); }
// Four vectors of four lanes (a vertex each) written as the first four floats of four records.
inline void Transpose4(f4 a, f4 b, f4 c, f4 d, f32* const out[4]) {
  __m128 r0 = (__m128)a, r1 = (__m128)b, r2 = (__m128)c, r3 = (__m128)d;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(out[0], r0);
  _mm_storeu_ps(out[1], r1);
  _mm_storeu_ps(out[2], r2);
  _mm_storeu_ps(out[3], r3);
}

// The channel colour of four vertices (ChannelColor), from their eye-space positions.
void ChannelColorFour(const RawVertex* const v[4], const f4 eye[3], f4 out[4]) {
  const ChannelSetup& cs = sChan;
  if (!cs.any) {
    out[0] = out[1] = out[2] = out[3] = f4{};
    return;
  }
  const i4 packed = {(s32)v[0]->clr[0], (s32)v[1]->clr[0], (s32)v[2]->clr[0], (s32)v[3]->clr[0]};
  f4 vtx[4];
  for (int i = 0; i < 4; ++i) vtx[i] = __builtin_convertvector((packed >> (8 * i)) & 0xFF, f4);
  for (int i = 0; i < 4; ++i) out[i] = cs.matVtx[i == 3] ? vtx[i] : Splat(cs.mat[i]);
  if (!cs.lit[0] && !cs.lit[1]) return;
  f4 sum[4] = {};
  if (cs.groups > 0) {
    const f32(*m)[4] = cs.nrm;
    const f4 n0 = Field(v, offsetof(RawVertex, nrm) / 4), n1 = Field(v, offsetof(RawVertex, nrm) / 4 + 1),
             n2 = Field(v, offsetof(RawVertex, nrm) / 4 + 2);
    f4 n[3];
    for (int r = 0; r < 3; ++r) n[r] = m[r][0] * n0 + m[r][1] * n1 + m[r][2] * n2;
    const f4 nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const f4 nk = Select(nn > 0.0f, 1.0f / (f4)_mm_sqrt_ps((__m128)nn), f4{});
    const f4 nx = f4{} + n[0] * nk, ny = f4{} + n[1] * nk, nz = f4{} + n[2] * nk;
    // Each light's lane of its group (see ChannelColor): the lanes summed as it sums them.
    f4 lane[4][4] = {};  // [lane][red, green, blue, alpha]
    for (int g = 0; g < cs.groups; ++g)
      for (int k = 0; k < 4; ++k) {
        const f4 dx = cs.px[g][k] - eye[0], dy = cs.py[g][k] - eye[1], dz = cs.pz[g][k] - eye[2];
        const f4 dd = dx * dx + dy * dy + dz * dz;
        const f4 len = (f4)_mm_sqrt_ps((__m128)dd);
        const f4 nl = Select(dd > 0.0f, (nx * dx + ny * dy + nz * dz) / len, f4{});
        const f4 fc = Diffuse(cs.diffFn[0], nl), fa = Diffuse(cs.diffFn[1], nl);
        lane[k][0] += cs.cr[g][k] * fc, lane[k][1] += cs.cg[g][k] * fc, lane[k][2] += cs.cb[g][k] * fc;
        lane[k][3] += cs.ca[g][k] * fa;
      }
    for (int i = 0; i < 4; ++i) sum[i] = (lane[0][i] + lane[2][i]) + (lane[1][i] + lane[3][i]);
  }
  for (int i = 0; i < 4; ++i) {
    if (!cs.lit[i == 3]) continue;
    const f4 total = sum[i] + (cs.ambVtx[i == 3] ? vtx[i] : Splat(cs.amb[i]));
    f4 t = Select(total < 0.0f, f4{}, total);  // as std::clamp: not-a-number stays
    t = Select(255.0f < t, Splat(255.0f), t);
    out[i] *= t * (1.0f / 255.0f);
  }
}

// Vertices i to i + 3 of the primitive (the last one standing in for any past n - 1) into their
// clip records, and for triangles whether each is inside the clip planes with its screen record.
// Only for primitives with at most one texture coordinate. Returns the lanes (a bit each) whose q
// is not 1 and, in *outside, those outside the planes.
int TransformFour(u32 i, u32 n, const Transform& tr, const FourLanes& l, bool useColor, bool clip, int* outside) {
  const State& s = gState;
  const RawVertex* v[4];
  for (u32 k = 0; k < 4; ++k) v[k] = &sVerts[std::min(i + k, n - 1)];
  const f4 px = Field(v, 0), py = Field(v, 1), pz = Field(v, 2);
  f4 e[3];
  for (int r = 0; r < 3; ++r) e[r] = Row(l.pos[r], px, py, pz);
  const f4* p = l.proj;
  f4 x, y, z, w;
  if (s.projType == GX_PROJ_PERSPECTIVE) {
    x = p[0] * e[0] + p[1] * e[2];
    y = p[2] * e[1] + p[3] * e[2];
    z = p[4] * e[2] + p[5];
    w = -e[2];
  } else {
    x = p[0] * e[0] + p[1];
    y = p[2] * e[1] + p[3];
    z = p[4] * e[2] + p[5];
    w = Splat(1.0f);
  }
  f4 c[4] = {};
  if (useColor) ChannelColorFour(v, e, c);
  f4 st[3] = {f4{}, f4{}, Splat(1.0f)};
  if (tr.coords > 0) {
    const CoordGen& g = tr.gen[0];
    f4 src[3] = {f4{}, f4{}, Splat(1.0f)};
    for (u32 k = 0; k < g.count; ++k) src[k] = Field(v, g.from + k);
    f4 r[3];
    for (int row = 0; row < 3; ++row) r[row] = Row(l.gen[row], src[0], src[1], src[2]);
    st[0] = r[0], st[1] = r[1];
    st[2] = g.projective ? r[2] : Splat(1.0f);
  }
  f32* clipOut[4];
  for (u32 k = 0; k < 4; ++k) clipOut[k] = &sClip[i + k].x;
  Transpose4(x, y, z, w, clipOut);
  for (u32 k = 0; k < 4; ++k) clipOut[k] = sClip[i + k].c;
  Transpose4(c[0], c[1], c[2], c[3], clipOut);
  for (u32 k = 0; k < 4; ++k) clipOut[k] = &sClip[i + k].s;
  Transpose4(st[0], st[1], st[2], f4{}, clipOut);  // the fourth lands on the first further coordinate, unused
  const int projective = _mm_movemask_ps((__m128)(st[2] != 1.0f));
  *outside = 0;
  if (!clip) return projective;
  // Finite and inside every plane (InsideClip).
  i4 in = ((x - x) == 0.0f) & ((y - y) == 0.0f) & ((z - z) == 0.0f) & ((w - w) == 0.0f);
  for (int k = 0; k < sNumPlanes; ++k) {
    const f4* pl = l.plane[k];
    in &= pl[0] * x + pl[1] * y + pl[2] * z + pl[3] * w >= l.eps[k];
  }
  *outside = ~_mm_movemask_ps((__m128)in) & 15;
  for (u32 k = 0; k < 4; ++k) sInside[i + k] = (in[k] != 0);
  // Projection (Project).
  const f4 iw = 1.0f / w;
  const f4 sx = l.left + l.halfW * (1.0f + x * iw), sy = l.top + l.halfH * (1.0f - y * iw);
  f4 depth = (l.depthFar + l.depthRange * (z * iw)) * l.zScale + l.zOffset;
  depth = Select(depth < 0.0f, f4{}, Select(depth > 1.0f, Splat(1.0f), depth));
  f32* screenOut[4];
  for (u32 k = 0; k < 4; ++k) screenOut[k] = &sScreen[i + k].x;
  Transpose4(sx, sy, depth * 16777215.0f, iw, screenOut);
  for (u32 k = 0; k < 4; ++k) screenOut[k] = sScreen[i + k].c;
  Transpose4(c[0] * iw, c[1] * iw, c[2] * iw, c[3] * iw, screenOut);
  for (u32 k = 0; k < 4; ++k) screenOut[k] = &sScreen[i + k].s;
  Transpose4(st[0] * iw, st[1] * iw, st[2] * iw, f4{}, screenOut);
  return projective;
}

// The triangles of the primitive being drawn, each as the distinct vertices a, b, c, to tri.
template <typename F>
void EachTriangle(F tri) {
  const u32* v = sSent.data();  // the distinct vertex of each vertex sent
  const u32 sent = (u32)sSent.size();
  switch (sPrim) {
    case GX_PRIM_QUADS:
      for (u32 i = 0; i + 3 < sent; i += 4) {
        tri(v[i], v[i + 1], v[i + 2]);
        tri(v[i], v[i + 2], v[i + 3]);
      }
      break;
    case GX_PRIM_TRIANGLES:
      for (u32 i = 0; i + 2 < sent; i += 3) tri(v[i], v[i + 1], v[i + 2]);
      break;
    case GX_PRIM_TRIANGLESTRIP:
      for (u32 i = 0; i + 2 < sent; ++i) {
        if (i & 1)
          tri(v[i + 1], v[i], v[i + 2]);
        else
          tri(v[i], v[i + 1], v[i + 2]);
      }
      break;
    case GX_PRIM_TRIANGLEFAN:
      for (u32 i = 1; i + 1 < sent; ++i) tri(v[0], v[i], v[i + 1]);
      break;
    default:
      break;
  }
}

// ---- Vertices kept across frames ----------------------------------------------------------------
//
// Whole-primitive hand-overs of triangles from static arrays (GXStandIn_SetStaticArrays) keep their
// transformed vertices (as DrawPrimitive leaves them: clip-space and screen vertices, which are
// inside the clip planes, the distinct vertex of each sent, and the clipped polygons of the
// triangles that cross a plane) and draw from them again while everything the transform reads is
// as it was: the matrix, the projection, the viewport and depth range, the colour channels and
// lights, the coordinate generators. A store or device write over the indices
// or the array elements drawn marks them stale; those not used in a frame drawn are dropped (a
// frame with rasterising off draws nothing and drops nothing; its stores still mark). A hand-over
// keeps a few such draws, each under its own state: a mesh drawn at several places in a frame
// keeps each place's vertices.

bool sStaticArrays = false;

// The slots of a whole-primitive hand-over that read an array.
Slot sArraySlot[kMaxAttr];
int sNumArraySlots = 0;

struct KeptDraw {
  std::vector<u32> state;  // what the transform read, as words (KeptState)
  std::vector<u32> sent;
  std::vector<ClipVertex> clip;
  std::vector<u8> inside;
  std::vector<ScreenVertex> screen;
  // The screen polygons of the triangles that needed clipping, in the order drawn: each one's
  // vertex count, and their vertices one after another.
  std::vector<u8> fanSizes;
  std::vector<ScreenVertex> fans;
  u32 verts = 0;
  bool allInside = false, texProjective = false;
  u8 moreProjective = 0;          // a bit for each further coordinate slot whose q is not 1
  u64 lastUse = 0;                // sKeptUses when last drawn
  std::atomic<bool> stale{true};  // set by whichever thread stores over what it was made from
};
// The draws kept for one hand-over, the least recently used made again when none matches.
constexpr size_t kKeptStates = 8;
struct KeptGroup {
  std::vector<std::unique_ptr<KeptDraw>> draws;
  u32 lastFrame = 0;  // gFramesDrawn when last drawn
};
u64 sKeptUses = 0;
// The hand-over that names a kept draw: the primitive, its indices (or first index and count),
// the direct colour, and each slot's array, stride and format.
struct KeptKey {
  u32 words[6 + 4 * kMaxAttr];
  int size;
  bool operator==(const KeptKey& o) const {
    return size == o.size && std::memcmp(words, o.words, sizeof(u32) * size) == 0;
  }
};
struct KeptKeyHash {
  size_t operator()(const KeptKey& k) const {
    u64 h = 0xCBF29CE484222325ull;
    for (int i = 0; i < k.size; ++i) h = (h ^ k.words[i]) * 0x100000001B3ull;
    return (size_t)(h ^ (h >> 32));
  }
};
std::unordered_map<KeptKey, std::unique_ptr<KeptGroup>, KeptKeyHash> sKept;
u32 sKeptSweep = 0;
// The memory each kept draw was made from, for the stores that mark it stale.
struct KeptSpan {
  uintptr_t begin, end;
  KeptDraw* draw;
};
std::mutex sKeptLock;
std::vector<KeptSpan> sKeptSpans;
// Below and above every span (stores elsewhere, most of them, take no lock).
std::atomic<uintptr_t> sKeptLow{UINTPTR_MAX}, sKeptHigh{0};

void PutWords(std::vector<u32>& out, const void* p, size_t bytes) {
  const size_t at = out.size();
  out.resize(at + bytes / 4);
  std::memcpy(out.data() + at, p, bytes);
}

// What the transform, the clip planes and the projection read for the primitive being drawn
// (after PrepareChannels where it lights), into `out`.
void KeptState(const Transform& tr, bool useColor, std::vector<u32>& out) {
  const State& s = gState;
  out.clear();
  PutWords(out, s.posMtx[s.currentMtx / 3], sizeof(f32) * 12);
  PutWords(out, s.proj, sizeof s.proj);
  PutWords(out, s.viewport, sizeof s.viewport);
  const u32 misc[4] = {s.projType, s.clipMode, (u32)useColor, (u32)tr.coords};
  PutWords(out, misc, sizeof misc);
  const f32 z[2] = {s.zScale, s.zOffset};
  PutWords(out, z, sizeof z);
  if (useColor) {
    const ChannelSetup& cs = sChan;
    const u32 flags[9] = {cs.any, cs.lit[0], cs.lit[1], cs.matVtx[0], cs.matVtx[1], cs.ambVtx[0], cs.ambVtx[1],
                          (u32)cs.groups, cs.diffFn[0] << 8 | cs.diffFn[1]};
    PutWords(out, flags, sizeof flags);
    PutWords(out, cs.mat, sizeof cs.mat);
    PutWords(out, cs.amb, sizeof cs.amb);
    if (cs.groups > 0) {
      PutWords(out, cs.nrm, sizeof(f32) * 12);
      for (const f4* lanes : {cs.px, cs.py, cs.pz, cs.cr, cs.cg, cs.cb, cs.ca}) PutWords(out, lanes, sizeof(f4) * 2);
    }
  }
  for (int k = 0; k < tr.coords; ++k) {
    const CoordGen& g = tr.gen[k];
    PutWords(out, g.m, sizeof(f32) * 12);
    const u32 gen[3] = {g.from, g.count, g.projective};
    PutWords(out, gen, sizeof gen);
  }
}

void ForgetKeptSpans(const KeptDraw* d) {
  std::lock_guard<std::mutex> lock(sKeptLock);
  sKeptSpans.erase(
      std::remove_if(sKeptSpans.begin(), sKeptSpans.end(), [d](const KeptSpan& x) { return x.draw == d; }),
      sKeptSpans.end());
}

void ClearKept() {
  {
    std::lock_guard<std::mutex> lock(sKeptLock);
    sKeptSpans.clear();
    sKeptLow.store(UINTPTR_MAX, std::memory_order_relaxed);
    sKeptHigh.store(0, std::memory_order_relaxed);
  }
  sKept.clear();
}

void MarkKeptStale(uintptr_t begin, uintptr_t end) {
  if (end <= sKeptLow.load(std::memory_order_relaxed) || begin >= sKeptHigh.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(sKeptLock);
  for (const KeptSpan& x : sKeptSpans)
    if (x.begin < end && x.end > begin) x.draw->stale.store(true, std::memory_order_release);
}

// The kept draws of a whole-primitive hand-over (the slots open), made empty where new.
KeptGroup* FindKept(u32 primitive, u32 format, u16 count, const u16* indices, u32 first, u32 rgba) {
  ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
  if (sKeptSweep != gFramesDrawn) {
    sKeptSweep = gFramesDrawn;
    for (auto it = sKept.begin(); it != sKept.end();) {
      if (gFramesDrawn - it->second->lastFrame <= 1) {
        ++it;
        continue;
      }
      for (const std::unique_ptr<KeptDraw>& d : it->second->draws) ForgetKeptSpans(d.get());
      it = sKept.erase(it);
    }
  }
  KeptKey key;
  const uintptr_t at = (uintptr_t)indices;
  key.words[0] = primitive << 8 | format;
  key.words[1] = count;
  key.words[2] = indices ? (u32)at : first;
  key.words[3] = (u32)((u64)at >> 32);
  key.words[4] = rgba;
  key.words[5] = (u32)sNumAttr;
  key.size = 6;
  for (int n = 0; n < sNumAttr; ++n) {
    const Slot& sl = sSlot[n];
    const AttrFmt& f = Fmt(sl.attr);
    const uintptr_t base = (uintptr_t)sl.base;
    key.words[key.size++] = sl.attr << 24 | (u32)sl.indexed << 16 | sl.stride;
    key.words[key.size++] = (u32)base;
    key.words[key.size++] = (u32)((u64)base >> 32);
    key.words[key.size++] = f.count << 16 | f.comp << 8 | f.frac;
  }
  std::unique_ptr<KeptGroup>& slot = sKept[key];
  if (!slot) slot = std::make_unique<KeptGroup>();
  slot->lastFrame = gFramesDrawn;
  return slot.get();
}

// The draw of `group` kept under `state` when it is still good (*hit), else the one to make again
// (an empty state, for a draw that is not kept, matches none).
KeptDraw* ChooseKept(KeptGroup* group, const std::vector<u32>& state, bool* hit) {
  KeptDraw* oldest = nullptr;
  for (const std::unique_ptr<KeptDraw>& d : group->draws) {
    if (!state.empty() && !d->stale.load(std::memory_order_acquire) && d->state == state) {
      *hit = true;
      oldest = d.get();
      break;
    }
    if (!oldest || d->lastUse < oldest->lastUse) oldest = d.get();
  }
  if (!*hit && group->draws.size() < kKeptStates) {
    ConsoleMem::HostAllocScope host;
    group->draws.push_back(std::make_unique<KeptDraw>());
    oldest = group->draws.back().get();
  }
  oldest->lastUse = ++sKeptUses;
  return oldest;
}

// Records what a kept draw was made from: the indices and the array elements they name.
void KeepSpans(KeptDraw* d, const u16* indices, u32 count, u32 first) {
  u32 lo = first, hi = first + count - 1;
  if (indices) {
    lo = 0xFFFF, hi = 0;
    for (u32 i = 0; i < count; ++i) lo = std::min<u32>(lo, indices[i]), hi = std::max<u32>(hi, indices[i]);
  }
  ForgetKeptSpans(d);
  std::lock_guard<std::mutex> lock(sKeptLock);
  const size_t from = sKeptSpans.size();
  if (indices) sKeptSpans.push_back({(uintptr_t)indices, (uintptr_t)(indices + count), d});
  for (int n = 0; n < sNumArraySlots; ++n) {
    const Slot& sl = sArraySlot[n];
    const uintptr_t base = (uintptr_t)sl.base;
    sKeptSpans.push_back(
        {base + (uintptr_t)lo * sl.stride, base + (uintptr_t)hi * sl.stride + std::max<u32>(sl.stride, 16), d});
  }
  for (size_t i = from; i < sKeptSpans.size(); ++i) {
    if (sKeptSpans[i].begin < sKeptLow.load(std::memory_order_relaxed))
      sKeptLow.store(sKeptSpans[i].begin, std::memory_order_relaxed);
    if (sKeptSpans[i].end > sKeptHigh.load(std::memory_order_relaxed))
      sKeptHigh.store(sKeptSpans[i].end, std::memory_order_relaxed);
  }
}

// Draws the primitive open. With `group` (a whole-primitive hand-over from static arrays whose
// vertices are not read yet), from the vertices kept where they are still good; else they are read
// (readVertices, given the kept draw they are for) and made, and kept when the primitive is
// triangles (with the polygons drawn of those that needed clipping).
template <typename Read>
void DrawPrimitive(KeptGroup* group, Read readVertices) {
  if (!gRasterEnabled || (!group && sVerts.empty())) return;
  const State& s = gState;
  const TevStage& st = s.tev[0];
  Transform tr;
  tr.coords = 0;
  DrawContext ctx;
  const bool usesTexture = st.coord < (u32)s.numTexGens && st.map < (u32)kMaxTexMap;
  if (!RasterPrepare(&ctx, usesTexture ? st.map : 0xFF)) return;
  const bool useColor = ctx.colorChannel;
  TevProgram* program = const_cast<TevProgram*>(ctx.program);
  if (program) {
    tr.coords = program->numSlots;
    for (int k = 0; k < program->numSlots; ++k) tr.gen[k] = MakeCoordGen(program->slotCoord[k]);
    sMoreSlots = program->numSlots > 1 ? program->numSlots - 1 : 0;
  } else {
    sMoreSlots = 0;
    if (ctx.textured && usesTexture) {
      tr.coords = 1;
      tr.gen[0] = MakeCoordGen(st.coord);
    }
  }
  if (useColor) PrepareChannels();

  const bool lines = sPrim == GX_PRIM_LINES || sPrim == GX_PRIM_LINESTRIP || sPrim == GX_PRIM_POINTS;
  // Triangles take each vertex's screen position at once where it is inside every clip plane.
  const bool triangles = sPrim == GX_PRIM_QUADS || sPrim == GX_PRIM_TRIANGLES || sPrim == GX_PRIM_TRIANGLESTRIP ||
                         sPrim == GX_PRIM_TRIANGLEFAN;
  const bool keep = group && triangles;
  static std::vector<u32> state;  // what this draw's transform reads
  bool hit = false;
  KeptDraw* kept = nullptr;
  if (group) {
    if (keep) {
      ConsoleMem::HostAllocScope host;
      KeptState(tr, useColor, state);
    } else {
      state.clear();
    }
    kept = ChooseKept(group, state, &hit);
  }
  if (kept && !hit) {
    kept->state.clear();  // matches nothing until the vertices are kept again below
    readVertices(kept);
  }
  const u32 n = hit ? kept->verts : (u32)sVerts.size();
  if (n == 0) return;
  if (!hit) gVerticesTransformed += n;

  std::vector<ClipVertex>& cv = sClip;
  bool allInside = true;
  u8 moreProjective = 0;
  if (hit) {
    cv.swap(kept->clip);
    sInside.swap(kept->inside);
    sScreen.swap(kept->screen);
    sSent.swap(kept->sent);
    allInside = kept->allInside;
    ctx.texProjective = kept->texProjective;
    for (int k = 1; k < tr.coords; ++k)
      if ((kept->moreProjective >> k) & 1) program->slotProjective[k] = true;
  } else {
    {
      ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
      const u32 padded = (n + 3) & ~3u;  // room for the last four at a time
      cv.resize(padded);
      sInside.resize(padded);
      sScreen.resize(padded);
    }
  }
  sNumPlanes = ClipPlanes(sPlanes);
  if (hit) {
    // Kept: transformed, tested against the planes and projected when they were made.
  } else if (tr.coords <= 1 && sFourAtATime) {
    const FourLanes lanes = MakeFourLanes(tr);
    for (u32 i = 0; i < n; i += 4) {
      int outside;
      if (TransformFour(i, n, tr, lanes, useColor, triangles, &outside)) ctx.texProjective = true;
      allInside &= outside == 0;
    }
  } else {
    const PlaneLanes planes = MakePlaneLanes();
    for (u32 i = 0; i < n; ++i) {
      ClipVertex& c = cv[i];
      TransformVertex(sVerts[i], tr, useColor, c);
      if (c.q != 1.0f) ctx.texProjective = true;
      for (int k = 1; k < tr.coords; ++k)
        if (c.more[k - 1][2] != 1.0f) program->slotProjective[k] = true, moreProjective |= (u8)(1 << k);
      if (triangles) {
        const bool inside = InsideClip(planes, c);
        sInside[i] = inside;
        allInside &= inside;
        if (inside) Project(c, sScreen[i]);
      }
    }
  }
  if (program) program->slotProjective[0] = ctx.texProjective;
  ctx.cull = lines ? GX_CULL_NONE : s.cullMode;  // lines and points draw with no culling
  RasterSetModes(&ctx);
  const DrawContext& dc = RasterQueueContext(ctx);
  const u32* v = sSent.data();  // the distinct vertex of each vertex sent
  const u32 sent = (u32)sSent.size();
  if (triangles && allInside) {
    const ScreenVertex* sv = sScreen.data();
    EachTriangle([&](u32 a, u32 b, u32 c) { RasterTriangle(dc, sv[a], sv[b], sv[c]); });
  } else if (triangles && hit) {
    // The triangles that needed clipping draw the polygons kept of them.
    const ScreenVertex* sv = sScreen.data();
    const u8* in = sInside.data();
    const ScreenVertex* fan = kept->fans.data();
    const u8* size = kept->fanSizes.data();
    EachTriangle([&](u32 a, u32 b, u32 c) {
      if (in[a] & in[b] & in[c]) {
        RasterTriangle(dc, sv[a], sv[b], sv[c]);
      } else {
        DrawFan(dc, fan, *size);
        fan += *size++;
      }
    });
  } else if (triangles && keep) {
    kept->fanSizes.clear();
    kept->fans.clear();
    EachTriangle([&](u32 a, u32 b, u32 c) {
      if (sInside[a] & sInside[b] & sInside[c]) {
        RasterTriangle(dc, sScreen[a], sScreen[b], sScreen[c]);
        return;
      }
      ScreenVertex poly[16];
      const int m = ClipPolygon(cv[a], cv[b], cv[c], poly);
      DrawFan(dc, poly, m);
      ConsoleMem::HostAllocScope host;
      kept->fanSizes.push_back((u8)m);
      kept->fans.insert(kept->fans.end(), poly, poly + m);
    });
  } else if (triangles) {
    EachTriangle([&](u32 a, u32 b, u32 c) { DrawTriangle(dc, a, b, c); });
  } else if (sPrim == GX_PRIM_LINES) {
    for (u32 i = 0; i + 1 < sent; i += 2) DrawLine(dc, cv[v[i]], cv[v[i + 1]]);
  } else if (sPrim == GX_PRIM_LINESTRIP) {
    for (u32 i = 0; i + 1 < sent; ++i) DrawLine(dc, cv[v[i]], cv[v[i + 1]]);
  } else if (sPrim == GX_PRIM_POINTS) {
    for (u32 i = 0; i < sent; ++i) DrawPoint(dc, cv[v[i]]);
  }
  RasterEndPrimitive();
  if (!keep) return;
  if (!hit) {
    kept->state.swap(state);
    kept->verts = n;
    kept->allInside = allInside;
    kept->texProjective = ctx.texProjective;
    kept->moreProjective = moreProjective;
  }
  // The vertices go to the kept draw (or back to it); the buffers it held are used next.
  cv.swap(kept->clip);
  sInside.swap(kept->inside);
  sScreen.swap(kept->screen);
  sSent.swap(kept->sent);
}
void DrawPrimitive() {
  DrawPrimitive(nullptr, [](KeptDraw*) {});
}

// The slots of the vertex descriptor for a new primitive (GXBegin without its record).
void OpenPrimitive(u32 primitive, u32 format, u16 count) {
  sVerts.clear();
  sSent.clear();
  sCursor = 0;
  sNumAttr = 0;
  sPrim = primitive;
  sFmt = format;
  sCount = count;
  // Matrix-index attributes (0..8) are not taken by this stand-in.
  for (u32 a = GX_ATTR_POS; a < (u32)kMaxAttr; ++a) {
    const u32 desc = gState.vtxDesc[a];
    if (desc == GX_DESC_NONE) continue;
    Slot& sl = sSlot[sNumAttr++];
    sl.attr = a;
    sl.indexed = desc != GX_DESC_DIRECT;
    sl.base = gState.arrayBase[a];
    sl.stride = gState.arrayStride[a];
    ChooseReader(sl);
  }
  std::fill(sKey, sKey + kKeyWords, 0u);
  if (++sPrimitiveSerial == 0) {  // the serial came round: forget every known vertex
    for (KnownVertex& k : sKnown) k.primitive = 0;
    for (IndexedVertex& k : sByIndex) k.primitive = 0;
    sPrimitiveSerial = 1;
  }
  StartVertex();
}

// The per-vertex writes of a whole-primitive hand-over as the recorder keeps them: each the call
// the vertex descriptor would have taken.
void RecordIndexedWrites(u32 count, const u16* indices, u32 first, u32 rgba) {
  for (u32 i = 0; i < count; ++i) {
    const u32 k = indices ? indices[i] : (first + i) & 0xFFFF;
    for (int n = 0; n < sNumAttr; ++n) {
      const u32 attr = sSlot[n].attr;
      if (!sSlot[n].indexed) {
        Record("GXColor4u8", "%u, %u, %u, %u", rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF, rgba >> 24);
        continue;
      }
      const char* name = attr == GX_ATTR_POS   ? "GXPosition1x16"
                         : attr == GX_ATTR_NRM ? "GXNormal1x16"
                         : attr <= GX_ATTR_CLR1 ? "GXColor1x16"
                                                : "GXTexCoord1x16";
      Record(name, "%u", k);
    }
  }
}


// A new vertex of the primitive from element k of every array read.
__attribute__((noinline)) u32 VertexFromArrays(u32 k) {
  const u32 index = (u32)sVerts.size();
  RawVertex& v = sVerts.emplace_back(sWork);  // within the capacity reserved
  for (int n = 0; n < sNumArraySlots; ++n) {
    const Slot& sl = sArraySlot[n];
    ReadSlot(sl, sl.base + (size_t)k * sl.stride, v);
  }
  return index;
}

// The distinct vertex of each index sent, made the first time its index comes.
void VerticesOfIndices(const u16* indices, u32 count, u32* sent) {
  const u32 serial = sPrimitiveSerial;
  IndexedVertex* const byIndex = sByIndex;
  for (u32 i = 0; i < count; ++i) {
    IndexedVertex& known = byIndex[indices[i]];
    if (known.primitive != serial) {
      known.primitive = serial;
      known.vertex = VertexFromArrays(indices[i]);
    }
    sent[i] = known.vertex;
  }
}

}  // namespace

void ResetVertexState() {
  ClearKept();
  sStaticArrays = false;
  sOpen = sCountOnly = false;
  gGXValuesToCount = 0;
  sVerts.clear();
  sSent.clear();
  sCursor = 0;
  sNumAttr = 0;
  StartVertex();
}

void InvalidateVerticesIn(const void* begin, const void* end) { MarkKeptStale((uintptr_t)begin, (uintptr_t)end); }

}  // namespace gxsi

using namespace gxsi;

u32 gGXValuesToCount = 0;

#define REC(name, ...) \
  if (gRecording) Record(name, __VA_ARGS__)
#define RECV(name, ...) \
  if (gRecording && gRecordVertices) Record(name, __VA_ARGS__)

void GXClearVtxDesc() {
  REC("GXClearVtxDesc", " ");
  for (u32& d : gState.vtxDesc) d = GX_DESC_NONE;
}
void GXSetVtxDesc(u32 attr, u32 type) {
  REC("GXSetVtxDesc", "%u, %u", attr, type);
  if (attr < (u32)kMaxAttr) gState.vtxDesc[attr] = type & 3;
}
void GXSetVtxAttrFmt(u32 format, u32 attr, u32 count, u32 compType, u8 fracBits) {
  REC("GXSetVtxAttrFmt", "%u, %u, %u, %u, %u", format, attr, count, compType, fracBits);
  if (format < 8 && attr < (u32)kMaxAttr) gState.attrFmt[format][attr] = AttrFmt{count, compType, fracBits};
}
void GXSetArray(u32 attr, const void* base, u8 stride) {
  REC("GXSetArray", "%u, %p, %u", attr, base, stride);
  if (attr < (u32)kMaxAttr) {
    gState.arrayBase[attr] = static_cast<const u8*>(base);
    gState.arrayStride[attr] = stride;
  }
}

void GXBegin(u32 primitive, u32 format, u16 count) {
  REC("GXBegin", "0x%X, %u, %u", primitive, format, count);
  OpenPrimitive(primitive, format, count);
  sOpen = count > 0 && sNumAttr > 0;
  sCountOnly = sOpen && !gRasterEnabled && !gRecording;
  gGXValuesToCount = sCountOnly ? (u32)count * (u32)sNumAttr : 0;
  if (sOpen && !sCountOnly) {
    ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
    sVerts.reserve(count);
    sSent.reserve(count);
  }
}
void GXEnd() {}

bool GXStandIn_DrawIndexed(u32 primitive, u32 format, u16 count, const u16* indices, u32 first, u32 rgba) {
  for (u32 a = GX_ATTR_POS; a < (u32)kMaxAttr; ++a) {
    const u32 desc = gState.vtxDesc[a];
    if (desc == GX_DESC_INDEX8 || (desc == GX_DESC_DIRECT && a != GX_ATTR_CLR0 && a != GX_ATTR_CLR1)) return false;
  }
  REC("GXBegin", "0x%X, %u, %u", primitive, format, count);
  OpenPrimitive(primitive, format, count);
  sOpen = sCountOnly = false;
  gGXValuesToCount = 0;
  if (count == 0 || sNumAttr == 0 || (!gRasterEnabled && !gRecording)) return true;
  if (gRecording && gRecordVertices) RecordIndexedWrites(count, indices, first, rgba);
  sNumArraySlots = 0;
  for (int n = 0; n < sNumAttr; ++n) {
    const Slot& sl = sSlot[n];
    if (!sl.indexed)
      sWork.clr[sl.attr - GX_ATTR_CLR0] = rgba;
    else if (sl.base)
      sArraySlot[sNumArraySlots++] = sl;
  }
  {
    ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
    sVerts.reserve(count);
    sSent.resize(count);
  }
  const auto readVertices = [&] {
    u32* sent = sSent.data();
    if (indices) {
      VerticesOfIndices(indices, count, sent);
    } else {
      // Indices that follow one another are all different.
      for (u32 i = 0; i < count; ++i) sent[i] = VertexFromArrays((first + i) & 0xFFFF);
    }
  };
  if (sStaticArrays && gRasterEnabled && !gRecording) {
    DrawPrimitive(FindKept(primitive, format, count, indices, first, rgba), [&](KeptDraw* kept) {
      KeepSpans(kept, indices, count, first);
      // Cleared before the vertices are read: a store that lands meanwhile marks them again.
      kept->stale.store(false, std::memory_order_release);
      readVertices();
    });
  } else {
    readVertices();
    if (gRecording && gRecordPrimitives) RecordPrimitive();
    DrawPrimitive();
  }
  StartVertex();
  return true;
}

void GXStandIn_SetStaticArrays(bool on) { sStaticArrays = on; }

void GXTakePosition3f32(f32 x, f32 y, f32 z) {
  RECV("GXPosition3f32", "%g, %g, %g", x, y, z);
  sWork.pos[0] = x, sWork.pos[1] = y, sWork.pos[2] = z;
  DirectWrite();
}
void GXTakePosition2f32(f32 x, f32 y) {
  RECV("GXPosition2f32", "%g, %g", x, y);
  sWork.pos[0] = x, sWork.pos[1] = y, sWork.pos[2] = 0.0f;
  DirectWrite();
}
void GXTakePosition3s16(s16 x, s16 y, s16 z) {
  RECV("GXPosition3s16", "%d, %d, %d", x, y, z);
  const f32 scale = 1.0f / (f32)(1u << (Fmt(GX_ATTR_POS).frac & 31));
  sWork.pos[0] = x * scale, sWork.pos[1] = y * scale, sWork.pos[2] = z * scale;
  DirectWrite();
}
void GXTakePosition1x16(u16 index) {
  RECV("GXPosition1x16", "%u", index);
  TakeIndex<GX_ATTR_POS, GX_ATTR_POS>(index);
}
void GXTakePosition1x8(u8 index) {
  RECV("GXPosition1x8", "%u", index);
  TakeIndex<GX_ATTR_POS, GX_ATTR_POS>(index);
}
void GXTakeNormal3f32(f32 x, f32 y, f32 z) {
  RECV("GXNormal3f32", "%g, %g, %g", x, y, z);
  sWork.nrm[0] = x, sWork.nrm[1] = y, sWork.nrm[2] = z;
  DirectWrite();
}
void GXTakeNormal1x16(u16 index) {
  RECV("GXNormal1x16", "%u", index);
  TakeIndex<GX_ATTR_NRM, GX_ATTR_NRM>(index);
}
void GXTakeColor4u8(u8 r, u8 g, u8 b, u8 a) {
  RECV("GXColor4u8", "%u, %u, %u, %u", r, g, b, a);
  ColorWrite(Target(GX_ATTR_CLR0, GX_ATTR_CLR1, GX_ATTR_CLR0), r | g << 8 | b << 16 | (u32)a << 24);
}
void GXTakeColor1u32(u32 rgba) {
  RECV("GXColor1u32", "0x%08X", rgba);
  ColorWrite(Target(GX_ATTR_CLR0, GX_ATTR_CLR1, GX_ATTR_CLR0),
             (rgba >> 24) | ((rgba >> 16) & 0xFF) << 8 | ((rgba >> 8) & 0xFF) << 16 | (rgba & 0xFF) << 24);
}
void GXTakeColor1x16(u16 index) {
  RECV("GXColor1x16", "%u", index);
  TakeIndex<GX_ATTR_CLR0, GX_ATTR_CLR1>(index);
}
void GXTakeTexCoord2f32(f32 s, f32 t) {
  RECV("GXTexCoord2f32", "%g, %g", s, t);
  f32* tc = sWork.tex[Target(GX_ATTR_TEX0, GX_ATTR_TEX0 + 7, GX_ATTR_TEX0) - GX_ATTR_TEX0];
  tc[0] = s, tc[1] = t;
  DirectWrite();
}
void GXTakeTexCoord2s16(s16 s, s16 t) {
  RECV("GXTexCoord2s16", "%d, %d", s, t);
  const u32 attr = Target(GX_ATTR_TEX0, GX_ATTR_TEX0 + 7, GX_ATTR_TEX0);
  const f32 scale = 1.0f / (f32)(1u << (Fmt(attr).frac & 31));
  f32* tc = sWork.tex[attr - GX_ATTR_TEX0];
  tc[0] = s * scale, tc[1] = t * scale;
  DirectWrite();
}
void GXTakeTexCoord1x16(u16 index) {
  RECV("GXTexCoord1x16", "%u", index);
  TakeIndex<GX_ATTR_TEX0, GX_ATTR_TEX0 + 7>(index);
}

void GXStandIn_SetVertexLanes(bool on) { gxsi::sFourAtATime = on; }
