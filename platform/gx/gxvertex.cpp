// Graphics stand-in: vertex descriptors, formats, arrays, primitive assembly, transform and clipping.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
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
struct Slot {
  void (*read)(const Slot&, const u8*, RawVertex&);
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

// Readers of one array element. The common formats copy their values as they are; the others go
// through ReadElement.
void ReadScaled(const Slot& sl, const u8* p, RawVertex& v) {
  ReadElement(sl.attr, Fmt(sl.attr), p, v);
}
void ReadPosF32(const Slot&, const u8* p, RawVertex& v) { std::memcpy(v.pos, p, 12); }
void ReadNrmF32(const Slot&, const u8* p, RawVertex& v) { std::memcpy(v.nrm, p, 12); }
void ReadClrRGBA8(const Slot& sl, const u8* p, RawVertex& v) { std::memcpy(&v.clr[sl.attr - GX_ATTR_CLR0], p, 4); }
void ReadTexF32(const Slot& sl, const u8* p, RawVertex& v) { std::memcpy(v.tex[sl.attr - GX_ATTR_TEX0], p, 8); }

void ChooseReader(Slot& sl) {
  const AttrFmt& f = Fmt(sl.attr);
  sl.read = ReadScaled;
  const u32 a = sl.attr;
  if (a == GX_ATTR_POS && f.comp == GX_COMP_F32 && f.count == GX_CNT_POS_XYZ)
    sl.read = ReadPosF32;
  else if (a == GX_ATTR_NRM && f.comp == GX_COMP_F32)
    sl.read = ReadNrmF32;
  else if ((a == GX_ATTR_CLR0 || a == GX_ATTR_CLR1) && f.comp == GX_COMP_RGBA8)
    sl.read = ReadClrRGBA8;
  else if (a >= GX_ATTR_TEX0 && a < GX_ATTR_TEX0 + 8 && f.comp == GX_COMP_F32 && f.count == GX_CNT_TEX_ST)
    sl.read = ReadTexF32;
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
    if (sl.base) sl.read(sl, sl.base + (size_t)sPendIndex[__builtin_ctz(bits)] * sl.stride, v);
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

struct Transform {
  u32 coord;  // texture coordinate used by the first stage, or 0xFF
  bool projective;
  const TevProgram* program;  // a general combiner program: its coordinates instead
};

// Texture coordinate `coord` of a vertex from its generator: s, t and q into out[0..2] (q is 1
// unless the matrix is 3 x 4).
inline __attribute__((always_inline)) void GenerateCoord(const RawVertex& v, u32 coord, f32 out[3]) {
  const TexGen& g = gState.texGen[coord];
  f32 src[4] = {0, 0, 1, 1};
  if (g.src == GX_TG_POS) {
    src[0] = v.pos[0], src[1] = v.pos[1], src[2] = v.pos[2];
  } else if (g.src == GX_TG_NRM) {
    src[0] = v.nrm[0], src[1] = v.nrm[1], src[2] = v.nrm[2];
  } else if (g.src >= GX_TG_TEX0 && g.src < GX_TG_TEX0 + 8) {
    src[0] = v.tex[g.src - GX_TG_TEX0][0], src[1] = v.tex[g.src - GX_TG_TEX0][1];
  }
  f32 r[3];
  MulPoint(MatrixById(g.mtx), src, r);
  out[0] = r[0];
  out[1] = r[1];
  out[2] = g.func == GX_MTX_3x4 ? r[2] : 1.0f;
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
  if (tr.program) {
    const TevProgram& pg = *tr.program;
    GenerateCoord(v, pg.slotCoord[0], &o.s);
    for (int k = 1; k < pg.numSlots; ++k) GenerateCoord(v, pg.slotCoord[k], o.more[k - 1]);
  } else if (tr.coord < (u32)kMaxTexGen) {
    GenerateCoord(v, tr.coord, &o.s);
  }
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

void ClipTriangle(const DrawContext& ctx, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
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
    if (allOut) return;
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
    if (n < 3) return;
  }
  ScreenVertex sv[16];
  for (int i = 0; i < n; ++i) Project(buf[cur][i], sv[i]);
  for (int i = 1; i + 1 < n; ++i) RasterTriangle(ctx, sv[0], sv[i], sv[i + 1]);
}

// The vertices of the primitive being drawn after transform, and for each whether it is finite and
// inside every clip plane, with its screen position when it is: a triangle of three such vertices
// needs no clipping.
std::vector<ClipVertex> sClip;
std::vector<u8> sInside;
std::vector<ScreenVertex> sScreen;

void PrepareVertices(u32 n) {
  // The planes in lanes (the same sums as ClipPlane::Dist); lanes past the last plane always pass.
  f4 px[2], py[2], pz[2], pw[2], eps[2];
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 4; ++k) {
      const int p = 4 * g + k;
      const bool used = p < sNumPlanes;
      px[g][k] = used ? sPlanes[p].x : 0.0f;
      py[g][k] = used ? sPlanes[p].y : 0.0f;
      pz[g][k] = used ? sPlanes[p].z : 0.0f;
      pw[g][k] = used ? sPlanes[p].w : 0.0f;
      eps[g][k] = !used ? -1.0f : (p == 0 ? 1e-6f : 0.0f);
    }
  for (u32 i = 0; i < n; ++i) {
    const ClipVertex& v = sClip[i];
    bool inside = Finite(v);
    if (inside) {
      const f4 x = {v.x, v.x, v.x, v.x}, y = {v.y, v.y, v.y, v.y}, z = {v.z, v.z, v.z, v.z}, w = {v.w, v.w, v.w, v.w};
      const i4 in = (px[0] * x + py[0] * y + pz[0] * z + pw[0] * w >= eps[0]) &
                    (px[1] * x + py[1] * y + pz[1] * z + pw[1] * w >= eps[1]);
      inside = (in[0] & in[1] & in[2] & in[3]) != 0;
    }
    sInside[i] = inside;
    if (inside) Project(v, sScreen[i]);
  }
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

void DrawPrimitive() {
  const u32 n = (u32)sVerts.size();  // distinct vertices
  if (!gRasterEnabled || n == 0) return;
  const State& s = gState;
  const TevStage& st = s.tev[0];
  Transform tr{0xFF, false, nullptr};
  DrawContext ctx;
  const bool usesTexture = st.coord < (u32)s.numTexGens && st.map < (u32)kMaxTexMap;
  if (!RasterPrepare(&ctx, usesTexture ? st.map : 0xFF)) return;
  const bool useColor = ctx.colorChannel;
  TevProgram* program = const_cast<TevProgram*>(ctx.program);
  if (program) {
    tr.program = program;
    sMoreSlots = program->numSlots > 1 ? program->numSlots - 1 : 0;
  } else {
    sMoreSlots = 0;
    if (ctx.textured) tr.coord = usesTexture ? st.coord : 0xFF;
  }
  if (useColor) PrepareChannels();

  std::vector<ClipVertex>& cv = sClip;
  {
    ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
    cv.resize(n);
    sInside.resize(n);
    sScreen.resize(n);
  }
  for (u32 i = 0; i < n; ++i) {
    TransformVertex(sVerts[i], tr, useColor, cv[i]);
    if (cv[i].q != 1.0f) ctx.texProjective = true;
    if (program)
      for (int k = 1; k < program->numSlots; ++k)
        if (cv[i].more[k - 1][2] != 1.0f) program->slotProjective[k] = true;
  }
  if (program) program->slotProjective[0] = ctx.texProjective;
  const bool lines = sPrim == GX_PRIM_LINES || sPrim == GX_PRIM_LINESTRIP || sPrim == GX_PRIM_POINTS;
  ctx.cull = lines ? GX_CULL_NONE : s.cullMode;  // lines and points draw with no culling
  const DrawContext& dc = RasterQueueContext(ctx);
  sNumPlanes = ClipPlanes(sPlanes);
  const bool triangles = sPrim == GX_PRIM_QUADS || sPrim == GX_PRIM_TRIANGLES || sPrim == GX_PRIM_TRIANGLESTRIP ||
                         sPrim == GX_PRIM_TRIANGLEFAN;
  if (triangles) PrepareVertices(n);
  const u32* v = sSent.data();  // the distinct vertex of each vertex sent
  const u32 sent = (u32)sSent.size();
  switch (sPrim) {
    case GX_PRIM_QUADS:
      for (u32 i = 0; i + 3 < sent; i += 4) {
        DrawTriangle(dc, v[i], v[i + 1], v[i + 2]);
        DrawTriangle(dc, v[i], v[i + 2], v[i + 3]);
      }
      break;
    case GX_PRIM_TRIANGLES:
      for (u32 i = 0; i + 2 < sent; i += 3) DrawTriangle(dc, v[i], v[i + 1], v[i + 2]);
      break;
    case GX_PRIM_TRIANGLESTRIP:
      for (u32 i = 0; i + 2 < sent; ++i) {
        if (i & 1)
          DrawTriangle(dc, v[i + 1], v[i], v[i + 2]);
        else
          DrawTriangle(dc, v[i], v[i + 1], v[i + 2]);
      }
      break;
    case GX_PRIM_TRIANGLEFAN:
      for (u32 i = 1; i + 1 < sent; ++i) DrawTriangle(dc, v[0], v[i], v[i + 1]);
      break;
    case GX_PRIM_LINES:
      for (u32 i = 0; i + 1 < sent; i += 2) DrawLine(dc, cv[v[i]], cv[v[i + 1]]);
      break;
    case GX_PRIM_LINESTRIP:
      for (u32 i = 0; i + 1 < sent; ++i) DrawLine(dc, cv[v[i]], cv[v[i + 1]]);
      break;
    case GX_PRIM_POINTS:
      for (u32 i = 0; i < sent; ++i) DrawPoint(dc, cv[v[i]]);
      break;
    default:
      break;
  }
  RasterEndPrimitive();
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

// The distinct vertex of array index k in the primitive being built, made from the arrays when it
// is new (every indexed attribute takes element k, direct colours are in sWork already).
inline u32 VertexOfIndex(u32 k) {
  IndexedVertex& known = sByIndex[k];
  if (known.primitive == sPrimitiveSerial) return known.vertex;
  const u32 index = (u32)sVerts.size();
  RawVertex& v = sVerts.emplace_back(sWork);  // within the capacity reserved
  for (int n = 0; n < sNumAttr; ++n) {
    const Slot& sl = sSlot[n];
    if (sl.indexed && sl.base) sl.read(sl, sl.base + (size_t)k * sl.stride, v);
  }
  known.primitive = sPrimitiveSerial;
  known.vertex = index;
  return index;
}

}  // namespace

void ResetVertexState() {
  sOpen = sCountOnly = false;
  gGXValuesToCount = 0;
  sVerts.clear();
  sSent.clear();
  sCursor = 0;
  sNumAttr = 0;
  StartVertex();
}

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
  for (int n = 0; n < sNumAttr; ++n)
    if (!sSlot[n].indexed) sWork.clr[sSlot[n].attr - GX_ATTR_CLR0] = rgba;
  {
    ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
    sVerts.reserve(count);
    sSent.resize(count);
  }
  u32* sent = sSent.data();
  if (indices) {
    for (u32 i = 0; i < count; ++i) sent[i] = VertexOfIndex(indices[i]);
  } else {
    // Indices that follow one another are all different.
    for (u32 i = 0; i < count; ++i) {
      RawVertex& v = sVerts.emplace_back(sWork);
      const u32 k = (first + i) & 0xFFFF;
      for (int n = 0; n < sNumAttr; ++n) {
        const Slot& sl = sSlot[n];
        if (sl.indexed && sl.base) sl.read(sl, sl.base + (size_t)k * sl.stride, v);
      }
      sent[i] = i;
    }
  }
  if (gRecording && gRecordPrimitives) RecordPrimitive();
  DrawPrimitive();
  StartVertex();
  return true;
}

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
