// Exact pixels of the graphics stand-in: modulation rounding, the fill rule on shared edges, and
// whole frames against a reference evaluator in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/gx/gxraster.h"
#include "tests/platform/gxscene.h"

namespace {

class GXPixels : public GXScene {
 protected:
  // Draws a frame (a quad of varying colour and depth, then `scene`) with each build of the pixel
  // loops, each with a shortcut (`shortcut`) on and off, and expects each build's colours and depths
  // to be the same either way.
  void ExpectShortcutKeepsPixels(void (*shortcut)(bool), const std::function<void()>& scene) {
    std::vector<u32> colours[4], depths[4];  // (baseline, shortcut off): AVX2 on, off, baseline on, off
    for (int way = 0; way < 4; ++way) {
      SetUp();
      GXStandIn_SetBaselinePixelLoops(way >= 2);
      shortcut(way % 2 == 0);
      textured_ = false;
      GXSetZMode(1, GX_CMP_ALWAYS, 1);
      Draw(GX_PRIM_QUADS, {{0, 0, 0.5f, PackRgba(20, 200, 90)},
                           {640, 0, 0.3f, PackRgba(250, 30, 160)},
                           {640, 480, 0.7f, PackRgba(90, 90, 250)},
                           {0, 480, 0.5f, PackRgba(210, 240, 10)}});
      scene();
      colours[way] = Colours();
      depths[way] = Depths();
    }
    shortcut(true);
    GXStandIn_SetBaselinePixelLoops(false);
    for (int way = 0; way < 4; way += 2) {
      int wrong = 0;
      if (colours[way] != colours[way + 1] || depths[way] != depths[way + 1])
        for (size_t i = 0; i < colours[way].size(); ++i)
          for (const std::vector<u32>* values : {colours, depths})
            if (values[way][i] != values[way + 1][i] && ++wrong <= 3)
              ADD_FAILURE() << (way ? "baseline " : "") << (values == depths ? "depth" : "colour") << " at " << i % 640
                            << "," << i / 640 << ": " << std::hex << values[way][i] << " against "
                            << values[way + 1][i];
      EXPECT_EQ(wrong, 0);
    }
  }
};

const u32 kBlack = PackRgba(0, 0, 0);

// Both builds of the pixel loops, each with the general loops (depth test off) and, where the
// processor has AVX2, the loops for the common opaque state (depth less or equal, written).
struct LoopCase {
  bool baseline, opaque;
};
const LoopCase kLoopCases[] = {{false, false}, {false, true}, {true, false}, {true, true}};

TEST_F(GXPixels, ModulationRoundsEveryPairExactly) {
  // Texel x of a 256-texel row has every channel x; row y of the frame is drawn with colour
  // (y, 255 - y, ...), so the frame holds every texel x colour pair in red and again in green.
  const std::vector<u8> img = MakeRGBA8(256, 4, [](int x, int) { return PackRgba(x, x, x, x); });
  auto want = [](int t, int c) { return (int)std::lround(t * c / 255.0); };
  for (const LoopCase& lc : kLoopCases)
    for (bool varying : {false, true}) {
      SCOPED_TRACE(testing::Message() << "baseline " << lc.baseline << " opaque " << lc.opaque << " varying "
                                      << varying);
      SetUp();
      textured_ = false;
      GXStandIn_SetBaselinePixelLoops(lc.baseline);
      if (lc.opaque) GXSetZMode(1, GX_CMP_LEQUAL, 1);
      GXTexObj obj;
      GXInitTexObj(&obj, (void*)img.data(), 256, 4, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
      GXInitTexObjLOD(&obj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
      UseTexture(&obj, GX_TEV_MODULATE);
      int rows;
      if (!varying) {  // one constant colour per row: 256 rows
        rows = 256;
        for (int y = 0; y < 256; ++y)
          Rect(0, (f32)y, 256, (f32)(y + 1), 0, PackRgba(y, 255 - y, y, 255), 0, 0.25f, 1, 0.25f);
      } else {  // colour varying down the quad, y at the centre of row y: rows 0..254
        rows = 255;
        const u32 top = PackRgba(0, 255, 0, 255), bottom = PackRgba(255, 0, 255, 255);
        Draw(GX_PRIM_QUADS, {{0, 0.5f, 0, top, 0, 0.25f},
                             {256, 0.5f, 0, top, 1, 0.25f},
                             {256, 255.5f, 0, bottom, 1, 0.25f},
                             {0, 255.5f, 0, bottom, 0, 0.25f}});
      }
      int wrong = 0;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 256; ++x) {
          const u32 p = Px(x, y);
          const bool ok = Chan(p, 0) == want(x, y) && Chan(p, 1) == want(x, 255 - y);
          if (!ok && ++wrong <= 5) ADD_FAILURE() << "texel " << x << " colour " << y << ": got " << std::hex << p;
        }
      EXPECT_EQ(wrong, 0);
    }
  GXStandIn_SetBaselinePixelLoops(false);
}

// Sources and destinations of every pair of channel values under alpha a (in red, and reversed in
// green), and the exact blends of each pair: source s over destination d at s | d << 8.
// (Loops of their own over plain pointers, which a sanitizer build keeps in registers: in the test
// body these 2^24 steps took several times as long.)
void BlendTriples(u32 a, u32* src, u32* dst, u32* exact, int n) {
  for (u32 i = 0; i < (u32)n; ++i) {
    const u32 s = i & 0xFF, d = i >> 8;
    src[i] = s | (255 - s) << 8 | (s ^ d) << 16 | a << 24;
    dst[i] = d | (255 - d) << 8 | (d ^ 0x5A) << 16 | (i * 7 & 0xFF) << 24;
    exact[i] = (s * a + d * (255 - a) + 127) / 255;
  }
}

[[gnu::noinline]] void ReportBlend(u32 src, u32 dst, u32 loops, u32 general, u32 expect) {
  ADD_FAILURE() << "source " << std::hex << src << " over " << dst << ": whole numbers " << loops << ", float "
                << general << ", exact " << expect;
}

// The pixels whose blend in whole numbers (`loops`) or in float (`general`) is not the exact one in
// every colour channel and alpha zero; the first few of the test's (`before` already) reported.
long WrongBlends(const u32* src, const u32* dst, const u32* exact, const u32* loops, const u32* general, int n,
                 long before) {
  long wrong = 0;
  for (u32 i = 0; i < (u32)n; ++i) {
    const u32 s = src[i], d = dst[i];
    const u32 expect = exact[(s & 0xFF) | (d & 0xFF) << 8] | exact[(s >> 8 & 0xFF) | (d & 0xFF00)] << 8 |
                       exact[(s >> 16 & 0xFF) | (d >> 8 & 0xFF00)] << 16;
    if ((loops[i] != expect || general[i] != expect) && before + ++wrong <= 5)
      ReportBlend(s, d, loops[i], general[i], expect);
  }
  return wrong;
}

// The blended loops blend by source alpha in whole numbers, the general loop in float. For every
// source, destination and alpha of a channel (2^24 triples, in red and again, reversed, in green)
// both give (s a + d (255 - a)) / 255 rounded to nearest in each colour channel, and alpha zero, in
// both builds (the AVX2 one where the processor has it).
TEST_F(GXPixels, BlendingBySourceAlphaInWholeNumbersGivesTheFloatBlendForEveryTriple) {
  constexpr int kN = 256 * 256;
  std::vector<u32> src(kN), dst(kN), loops(kN), general(kN);
  using Blend = void (*)(const u32*, const u32*, u32*, u32*, int);
  std::vector<std::pair<const char*, Blend>> builds = {{"baseline", gxsi::base::BlendOver}};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) builds.push_back({"avx2", gxsi::avx2::BlendOver});
  std::vector<u32> exact(kN);  // under the alpha in hand: source s over destination d at s | d << 8
  for (const auto& [name, blend] : builds) {
    SCOPED_TRACE(name);
    long wrong = 0;
    for (u32 a = 0; a < 256; ++a) {
      BlendTriples(a, src.data(), dst.data(), exact.data(), kN);
      blend(src.data(), dst.data(), loops.data(), general.data(), kN);
      wrong += WrongBlends(src.data(), dst.data(), exact.data(), loops.data(), general.data(), kN, wrong);
    }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- Fill rule --------------------------------------------------------------------------------

// Pixel centre (px, py) against a convex polygon given clockwise on the screen: 1 inside, 0 on
// the boundary, -1 outside.
int Side(const std::vector<Vtx>& p, double px, double py) {
  int side = 1;
  for (size_t i = 0; i < p.size(); ++i) {
    const Vtx& a = p[i];
    const Vtx& b = p[(i + 1) % p.size()];
    const double e = ((double)b.x - a.x) * (py - a.y) - ((double)b.y - a.y) * (px - a.x);
    if (e < 0) return -1;
    if (e == 0) side = 0;
  }
  return side;
}

TEST_F(GXPixels, TrianglesSharingAnEdgeCoverEachPixelOnce) {
  // The fill rule is top-left in the frame's top-down y: a pixel centre on an edge belongs to the
  // triangle on the edge's right or lower side. Meshes whose edges run through pixel centres
  // (horizontal, vertical and diagonal), with both windings, drawn with additive blending: every
  // pixel inside the mesh is drawn exactly once, and none outside.
  const u32 step = PackRgba(0, 40, 0);
  u32 seed = 99;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 8) % (u32)n);
  };
  struct Mesh {
    const char* name;
    std::vector<std::vector<Vtx>> triangles;
    std::vector<Vtx> hull;  // clockwise
  };
  std::vector<Mesh> meshes;
  for (int jitter = 0; jitter < 2; ++jitter) {
    // A 12 x 9 grid of vertices 6 pixels apart on pixel centres; the inner ones moved by up to
    // 2 pixels in 1/16 steps in the second mesh. Cells split by alternating diagonals.
    const int nx = 12, ny = 9;
    std::vector<Vtx> grid;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        Vtx v{10.5f + 6 * i, 20.5f + 6 * j, 0, step};
        if (jitter && i > 0 && j > 0 && i < nx - 1 && j < ny - 1) {
          v.x += (next(65) - 32) / 16.0f;
          v.y += (next(65) - 32) / 16.0f;
        }
        grid.push_back(v);
      }
    Mesh m{jitter ? "jittered grid" : "grid on pixel centres", {}, {}};
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        const Vtx a = grid[j * nx + i], b = grid[j * nx + i + 1], c = grid[(j + 1) * nx + i + 1],
                  d = grid[(j + 1) * nx + i];
        std::vector<Vtx> t1 = (i + j) % 2 ? std::vector<Vtx>{a, b, c} : std::vector<Vtx>{a, b, d};
        std::vector<Vtx> t2 = (i + j) % 2 ? std::vector<Vtx>{a, c, d} : std::vector<Vtx>{b, c, d};
        if (next(2)) std::swap(t1[1], t1[2]);  // either winding
        if (next(2)) std::swap(t2[1], t2[2]);
        m.triangles.push_back(t1);
        m.triangles.push_back(t2);
      }
    m.hull = {grid[0], grid[nx - 1], grid[nx * ny - 1], grid[nx * (ny - 1)]};
    meshes.push_back(m);
  }
  {
    // A wheel of 16 triangles around a pixel centre, spokes ending on pixel centres: horizontal,
    // vertical, diagonal and steep ones.
    const f32 cx = 200.5f, cy = 100.5f;
    const int ends[16][2] = {{20, 0},  {20, 7},   {14, 14},   {6, 20},   {0, 20},  {-7, 20}, {-14, 14}, {-20, 6},
                             {-20, 0}, {-20, -7}, {-14, -14}, {-6, -20}, {0, -20}, {7, -20}, {14, -14}, {20, -6}};
    Mesh m{"wheel", {}, {}};
    for (int k = 0; k < 16; ++k) {
      const int* e0 = ends[k];
      const int* e1 = ends[(k + 1) % 16];
      const Vtx c{cx, cy, 0, step}, a{cx + e0[0], cy + e0[1], 0, step}, b{cx + e1[0], cy + e1[1], 0, step};
      m.triangles.push_back(k % 2 ? std::vector<Vtx>{c, a, b} : std::vector<Vtx>{c, b, a});
      m.hull.push_back(a);
    }
    meshes.push_back(m);
  }
  for (const Mesh& m : meshes) {
    SCOPED_TRACE(m.name);
    SetUp();
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
    for (const std::vector<Vtx>& t : m.triangles) Draw(GX_PRIM_TRIANGLES, t);
    int inside = 0, wrong = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const u32 p = Px(x, y);
        const int side = Side(m.hull, x + 0.5, y + 0.5);
        if (side == 0) {  // on the mesh's own outline: the fill rule decides, but never twice
          if (p != kBlack && p != step && ++wrong <= 5) ADD_FAILURE() << "twice at " << x << "," << y;
          continue;
        }
        const u32 want = side > 0 ? step : kBlack;
        inside += side > 0;
        if (p != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << (p == kBlack ? " missed" : " drawn twice");
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 300);
  }
}

// The two builds snap, cull and bound triangles apart: under every cull mode and front winding,
// with the scissor on the frame, on block bounds and off them, random triangles of every size (tiny ones
// between pixel centres, ones reaching off the frame) in both windings, drawn with additive
// blending, leave the same frames and triangle counts.
TEST_F(GXPixels, BothBuildsSnapCullAndBoundTrianglesAlike) {
  struct Case {
    u32 cull;
    bool clockwise;
    int scissor;  // 0: the frame, 1: on block bounds, 2: off them
  };
  const Case cases[] = {{GX_CULL_NONE, true, 2},  {GX_CULL_BACK, true, 1},   {GX_CULL_BACK, false, 2},
                        {GX_CULL_FRONT, true, 1}, {GX_CULL_FRONT, false, 0}, {GX_CULL_ALL, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cull " << c.cull << (c.clockwise ? " clockwise" : " anticlockwise")
                                    << ", scissor " << c.scissor);
    std::vector<u32> frames[2];
    u64 counts[2];
    for (int baseline = 0; baseline < 2; ++baseline) {
      SetUp();
      GXStandIn_SetBaselinePixelLoops(baseline != 0);
      GXStandIn_SetFrontFaceClockwise(c.clockwise);
      GXSetCullMode(c.cull);
      if (c.scissor == 1) GXSetScissor(16, 8, 288, 200);
      if (c.scissor == 2) GXSetScissor(13, 7, 290, 205);
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
      u32 seed = 777;
      auto next = [&seed](f32 lo, f32 hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * (f32)((seed >> 8) & 0xFFFF) / 65535.0f;
      };
      const u64 before = GXStandIn_TriangleCount();
      for (int i = 0; i < 400; ++i) {
        const f32 size = i % 4 == 0 ? 400.0f : i % 4 == 1 ? 30.0f : i % 4 == 2 ? 3.0f : 0.4f;
        const f32 cx = next(-60, 700), cy = next(-60, 540);
        std::vector<Vtx> tri(3);
        for (Vtx& v : tri) v = {cx + next(-size, size), cy + next(-size, size), 0.5f, PackRgba(9, 17, 33, 0)};
        Draw(GX_PRIM_TRIANGLES, tri);
      }
      counts[baseline] = GXStandIn_TriangleCount() - before;
      frames[baseline] = Colours();
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(c.cull == GX_CULL_ALL, counts[0] == 0);
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_EQ(c.cull == GX_CULL_ALL, CountColor(kBlack) == 640 * 480);
  }
  GXStandIn_SetBaselinePixelLoops(false);
}

// ---- Reference evaluator ------------------------------------------------------------------------
//
// Draws a scene's primitives per pixel in double precision from the unsnapped vertices, as a
// graphics pipeline of 8-bit stages defines them: perspective-correct colour (rounded to 8 bits)
// and texture coordinates, nearest or bilinear sampling (rounded once), the stage-0 preset
// (rounded), alpha compare, linear fog by the view distance (rounded), source-alpha blending
// (rounded). Left out of the comparison, and so is
// everything drawn over them later: pixels whose centre lies within one pixel of a primitive's
// outline, and texel ties: nearest samples within 1/500 texel of a texel boundary, filtered texel
// values and fogged colours within 1/32 level of the middle between two levels (where the
// stand-in's fixed-point filter and fog may round the other way), and alpha values within one level of the compare
// reference.

// Perspective scenes: eye space through this projection (near 1, far 100).
const f64 kSx = 1.0, kSy = 4.0 / 3.0;
void SetReferencePerspective() {
  const f32 n = 1.0f, f = 100.0f;
  const Mtx44 p = {{(f32)kSx, 0, 0, 0}, {0, (f32)kSy, 0, 0}, {0, 0, -n / (f - n), -f * n / (f - n)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PROJ_PERSPECTIVE);
}

struct Scene {
  const char* name;
  bool perspective;                     // eye-space vertices; else pixel space
  u32 wrap, filter, preset;             // preset GX_TEV_PASSCLR: untextured
  int alphaRef;                         // alpha compare "greater than"; -1: none
  bool blend;                           // source alpha over the frame
  std::vector<std::vector<Vtx>> prims;  // convex polygons, each drawn as a fan from its first vertex
  bool fog = false;                     // linear fog from kFogStart to kFogEnd toward kFogColour
  int depth = 0;  // a depth test (less) and update: 1 before the alpha test, 2 after it; 0 none
};
const f64 kFogStart = 3.0, kFogEnd = 10.0;
const int kFogColour[3] = {40, 90, 200};

struct RefTexture {
  int w, h;
  std::vector<u32> texels;
  u32 At(int x, int y, u32 wrap) const { return texels[Wrap(y, h, wrap) * w + Wrap(x, w, wrap)]; }
  static int Wrap(int i, int n, u32 wrap) {
    if (wrap == GX_WRAP_CLAMP) return std::clamp(i, 0, n - 1);
    const int p = wrap == GX_WRAP_REPEAT ? n : 2 * n;
    int m = i % p;
    if (m < 0) m += p;
    return m < n ? m : p - 1 - m;
  }
};

int Round8(f64 v) { return (int)std::clamp(std::floor(v + 0.5), 0.0, 255.0); }
// Round8 of a value the stand-in works out in fixed point (a filtered texel, a fogged colour); a
// value this close to the middle between two levels is a tie.
int RoundTexel(f64 v, bool* ok) {
  if (std::fabs(v - std::floor(v) - 0.5) < 1.0 / 32) *ok = false;
  return Round8(v);
}

struct RefFrame {
  std::vector<int> rgb;   // 3 per pixel
  std::vector<u8> valid;  // 0: left out of the comparison
  std::vector<u8> drawn;  // covered by a primitive (for the count of compared pixels)
  RefFrame() : rgb(640 * 480 * 3, 0), valid(640 * 480, 1), drawn(640 * 480, 0) {}
};

// Screen position of a scene vertex: x, y in pixels and w.
void ToScreen(const Scene& sc, const Vtx& v, f64* x, f64* y, f64* w) {
  if (!sc.perspective) {
    *x = v.x, *y = v.y, *w = 1.0;
    return;
  }
  *w = -(f64)v.z;
  *x = 320.0 * (1.0 + kSx * v.x / *w);
  *y = 240.0 * (1.0 - kSy * v.y / *w);
}

void DrawReference(const Scene& sc, const RefTexture& tex, RefFrame* fr) {
  // (Through plain pointers, the edges' lengths worked out once: the per-pixel vector calls
  // would be most of a sanitizer build's time.)
  u8* const valid = fr->valid.data();
  u8* const drawn = fr->drawn.data();
  for (const std::vector<Vtx>& prim : sc.prims) {
    const size_t n = prim.size();
    std::vector<f64> xs(n), ys(n), ws(n), lengths(n);
    f64 *X = xs.data(), *Y = ys.data(), *W = ws.data(), *length = lengths.data();
    for (size_t i = 0; i < n; ++i) ToScreen(sc, prim[i], &X[i], &Y[i], &W[i]);
    f64 area = 0;
    for (size_t i = 0; i < n; ++i) area += X[i] * Y[(i + 1) % n] - X[(i + 1) % n] * Y[i];
    for (size_t i = 0; i < n; ++i) length[i] = std::hypot(X[(i + 1) % n] - X[i], Y[(i + 1) % n] - Y[i]);
    const f64 orient = area > 0 ? 1.0 : -1.0;
    const f64 x0 = *std::min_element(xs.begin(), xs.end()), x1 = *std::max_element(xs.begin(), xs.end());
    const f64 y0 = *std::min_element(ys.begin(), ys.end()), y1 = *std::max_element(ys.begin(), ys.end());
    for (int py = std::max(0, (int)y0 - 2); py <= std::min(479, (int)y1 + 2); ++py)
      for (int px = std::max(0, (int)x0 - 2); px <= std::min(639, (int)x1 + 2); ++px) {
        const f64 cx = px + 0.5, cy = py + 0.5;
        f64 dist = 1e30;  // distance inside the outline (negative outside)
        for (size_t i = 0; i < n; ++i) {
          const size_t j = (i + 1) % n;
          const f64 ex = X[j] - X[i], ey = Y[j] - Y[i];
          const f64 e = orient * (ex * (cy - Y[i]) - ey * (cx - X[i])) / length[i];
          if (e < dist) dist = e;
        }
        const int pi = py * 640 + px;
        if (dist < -1.0) continue;
        if (dist <= 1.0) {
          valid[pi] = 0;
          continue;
        }
        drawn[pi] = 1;
        // The fan triangle holding the centre, its barycentric weights made perspective-correct.
        f64 mu[3] = {0, 0, 0}, view = 1;  // view: the view distance w
        size_t k = 1;
        for (; k + 1 < n; ++k) {
          const size_t t[3] = {0, k, k + 1};
          f64 l[3];
          const f64 d = (X[t[1]] - X[t[0]]) * (Y[t[2]] - Y[t[0]]) - (X[t[2]] - X[t[0]]) * (Y[t[1]] - Y[t[0]]);
          for (int a = 0; a < 3; ++a) {
            const size_t b = t[(a + 1) % 3], c = t[(a + 2) % 3];
            l[a] = ((X[c] - X[b]) * (cy - Y[b]) - (Y[c] - Y[b]) * (cx - X[b])) / d;
          }
          if (l[0] >= -1e-9 && l[1] >= -1e-9 && l[2] >= -1e-9) {
            f64 sum = 0;
            for (int a = 0; a < 3; ++a) sum += mu[a] = l[a] / W[t[a]];
            for (f64& m : mu) m /= sum;
            view = 1 / sum;
            break;
          }
        }
        if (k + 1 >= n) {
          valid[pi] = 0;
          continue;
        }
        const Vtx* tv[3] = {&prim[0], &prim[k], &prim[k + 1]};
        auto interp = [&](auto get) { return mu[0] * get(*tv[0]) + mu[1] * get(*tv[1]) + mu[2] * get(*tv[2]); };
        int col[4], out[4];
        for (int c = 0; c < 4; ++c) col[c] = Round8(interp([c](const Vtx& v) { return (f64)Chan(v.rgba, c); }));
        bool ok = true;
        if (sc.preset == GX_TEV_PASSCLR) {
          for (int c = 0; c < 4; ++c) out[c] = col[c];
        } else {
          const f64 s = interp([](const Vtx&v) { return (f64)v.s; }), t = interp([](const Vtx&v) { return (f64)v.t; });
          int tx[4];
          if (sc.filter == GX_FILTER_NEAR) {
            const f64 u = s * tex.w, v = t * tex.h;
            if (std::fabs(u - std::round(u)) < 2e-3 || std::fabs(v - std::round(v)) < 2e-3) ok = false;
            const u32 c = tex.At((int)std::floor(u), (int)std::floor(v), sc.wrap);
            for (int ch = 0; ch < 4; ++ch) tx[ch] = Chan(c, ch);
          } else {
            const f64 u = s * tex.w - 0.5, v = t * tex.h - 0.5;
            const int iu = (int)std::floor(u), iv = (int)std::floor(v);
            const f64 fu = u - iu, fv = v - iv;
            const u32 a = tex.At(iu, iv, sc.wrap), b = tex.At(iu + 1, iv, sc.wrap);
            const u32 c = tex.At(iu, iv + 1, sc.wrap), d = tex.At(iu + 1, iv + 1, sc.wrap);
            for (int ch = 0; ch < 4; ++ch)
              tx[ch] = RoundTexel((1 - fu) * (1 - fv) * Chan(a, ch) + fu * (1 - fv) * Chan(b, ch) +
                                      (1 - fu) * fv * Chan(c, ch) + fu * fv * Chan(d, ch),
                                  &ok);
          }
          for (int ch = 0; ch < 4; ++ch) {
            const f64 cc = col[ch], tt = tx[ch], ta = tx[3];
            switch (sc.preset) {
              case GX_TEV_MODULATE:
                out[ch] = Round8(cc * tt / 255.0);
                break;
              case GX_TEV_DECAL:
                out[ch] = ch == 3 ? col[3] : Round8((cc * (255 - ta) + tt * ta) / 255.0);
                break;
              case GX_TEV_BLEND:
                out[ch] = ch == 3 ? Round8(cc * tt / 255.0) : Round8((cc * (255 - tt) + 255 * tt) / 255.0);
                break;
              default:
                out[ch] = tx[ch];
                break;
            }
          }
        }
        if (sc.alphaRef >= 0) {
          if (std::abs(out[3] - sc.alphaRef) <= 1) ok = false;
          if (out[3] <= sc.alphaRef) {  // dropped
            if (!ok) valid[pi] = 0;
            continue;
          }
        }
        if (sc.fog) {
          const f64 f = std::clamp((view - kFogStart) / (kFogEnd - kFogStart), 0.0, 1.0);
          for (int ch = 0; ch < 3; ++ch) out[ch] = RoundTexel(out[ch] + (kFogColour[ch] - out[ch]) * f, &ok);
        }
        if (!ok) valid[pi] = 0;
        int* dst = fr->rgb.data() + pi * 3;
        for (int ch = 0; ch < 3; ++ch)
          dst[ch] = sc.blend ? Round8((out[ch] * out[3] + dst[ch] * (255.0 - out[3])) / 255.0) : out[ch];
      }
  }
}

// A 16 x 16 texture of unrelated texels (every channel, alpha included).
RefTexture NoiseTexture() {
  RefTexture t{16, 16, {}};
  u32 seed = 7;
  for (int i = 0; i < 256; ++i) {
    seed = seed * 1664525u + 1013904223u;
    t.texels.push_back(seed);
  }
  return t;
}

// A quad on a plane receding to the right and up: eye-space corners, texture coordinates from
// (s0, t0) to (s1, t1), corner colours.
std::vector<Vtx> Receding(f32 s0, f32 t0, f32 s1, f32 t1, const u32 rgba[4]) {
  return {{-2.13f, 1.71f, -2.37f, rgba[0], s0, t0},
          {5.77f, 3.05f, -11.3f, rgba[1], s1, t0},
          {5.91f, -2.89f, -10.7f, rgba[2], s1, t1},
          {-2.29f, -1.53f, -2.11f, rgba[3], s0, t1}};
}

// Scenes under each kind of pixel loop (the alpha-tested opaque ones among them) against a
// reference worked out in double precision, with the usual and the baseline loops.
TEST_F(GXPixels, WholeFramesMatchTheReference) {
  const u32 warm[4] = {PackRgba(255, 230, 180, 255), PackRgba(120, 255, 200, 200), PackRgba(200, 140, 255, 90),
                       PackRgba(255, 255, 255, 160)};
  const u32 white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // Pixel-space quads turned by a third of a radian, corners off the 1/16-pixel grid.
  auto turned = [](f32 cx, f32 cy, f32 r, f32 s0, f32 t0, f32 s1, f32 t1, const u32 rgba[4]) {
    std::vector<Vtx> q;
    const f32 st[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    for (int k = 0; k < 4; ++k) {
      const f64 a = 0.3371 + k * M_PI / 2;
      q.push_back({(f32)(cx + r * std::cos(a)), (f32)(cy + r * std::sin(a)), 0, rgba[k], st[k][0], st[k][1]});
    }
    return q;
  };
  // Overlapping triangles with colours at random, in eye space.
  std::vector<std::vector<Vtx>> gouraud;
  u32 seed = 4242;
  auto next = [&seed](f32 lo, f32 hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (hi - lo) * (f32)((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  for (int i = 0; i < 12; ++i) {
    std::vector<Vtx> t(3);
    const f32 cx = next(-3, 3), cy = next(-2, 2);
    for (Vtx& v : t) {
      const f32 z = -next(2, 9);
      v = {(cx + next(-2, 2)) * -z / 5, (cy + next(-2, 2)) * -z / 5, z,
           PackRgba((u32)next(0, 255), (u32)next(0, 255), (u32)next(0, 255), 255)};
    }
    gouraud.push_back(t);
  }
  const Scene scenes[] = {
      {"perspective, linear, repeat, modulate",
       true,
       GX_WRAP_REPEAT,
       GX_FILTER_LINEAR,
       GX_TEV_MODULATE,
       -1,
       false,
       {Receding(0, 0, 3, 2, warm)}},
      {"perspective, nearest, clamp, modulate",
       true,
       GX_WRAP_CLAMP,
       GX_FILTER_NEAR,
       GX_TEV_MODULATE,
       -1,
       false,
       {Receding(-0.2f, -0.3f, 1.2f, 1.1f, warm)}},
      {"turned quads, linear, repeat below zero",
       false,
       GX_WRAP_REPEAT,
       GX_FILTER_LINEAR,
       GX_TEV_MODULATE,
       -1,
       false,
       {turned(170.37f, 150.71f, 140.3f, -2.3f, -1.1f, 1.7f, 2.2f, warm),
        turned(470.13f, 330.29f, 120.9f, 0.11f, 0.07f, 0.93f, 0.81f, white)}},
      {"perspective, mirror, linear, replace",
       true,
       GX_WRAP_MIRROR,
       GX_FILTER_LINEAR,
       GX_TEV_REPLACE,
       -1,
       false,
       {Receding(-1.5f, -1, 2.5f, 2, white)}},
      {"alpha compare, perspective, nearest",
       true,
       GX_WRAP_REPEAT,
       GX_FILTER_NEAR,
       GX_TEV_REPLACE,
       128,
       false,
       {Receding(0, 0, 2, 2, white)}},
      {"source-alpha blending over colours",
       true,
       GX_WRAP_REPEAT,
       GX_FILTER_LINEAR,
       GX_TEV_MODULATE,
       -1,
       true,
       {Receding(0, 0, 2, 1.5f, warm)}},
      {"decal preset, perspective, linear",
       true,
       GX_WRAP_REPEAT,
       GX_FILTER_LINEAR,
       GX_TEV_DECAL,
       -1,
       false,
       {Receding(0, 0, 2, 2, warm)}},
      {"blend preset, pixel space, nearest",
       false,
       GX_WRAP_REPEAT,
       GX_FILTER_NEAR,
       GX_TEV_BLEND,
       -1,
       false,
       {turned(320.41f, 240.17f, 200.6f, -0.4f, 0.3f, 2.9f, 3.3f, warm)}},
      {"untextured triangles, perspective", true, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_PASSCLR, -1, false, gouraud},
      {"fog, perspective, linear, modulate",
       true,
       GX_WRAP_REPEAT,
       GX_FILTER_LINEAR,
       GX_TEV_MODULATE,
       -1,
       false,
       {Receding(0, 0, 3, 2, warm)},
       true},
      {"alpha compare, fog, depth, perspective, linear, modulate",
       true,
       GX_WRAP_REPEAT,
       GX_FILTER_LINEAR,
       GX_TEV_MODULATE,
       127,
       false,
       {Receding(0, 0, 3, 2, warm)},
       true,
       1},
      {"alpha compare, depth after it, pixel space, nearest, modulate",
       false,
       GX_WRAP_REPEAT,
       GX_FILTER_NEAR,
       GX_TEV_MODULATE,
       90,
       false,
       {turned(320.41f, 240.17f, 200.6f, -0.4f, 0.3f, 2.9f, 3.3f, warm)},
       false,
       2},
      {"fog under source-alpha blending",
       true,
       GX_WRAP_CLAMP,
       GX_FILTER_NEAR,
       GX_TEV_PASSCLR,
       -1,
       true,
       {Receding(0, 0, 1, 1, warm)},
       true},
  };
  const RefTexture tex = NoiseTexture();
  const std::vector<u8> img = MakeRGBA8(16, 16, [&tex](int x, int y) { return tex.texels[y * 16 + x]; });
  // Every scene starts from a frame of varying colour (two pixel-space triangles).
  const std::vector<Vtx> background = {{0, 0, 0, PackRgba(20, 200, 90)},
                                       {640, 0, 0, PackRgba(250, 30, 160)},
                                       {640, 480, 0, PackRgba(90, 90, 250)},
                                       {0, 480, 0, PackRgba(210, 240, 10)}};
  RefFrame backgroundRef;
  DrawReference({"", false, 0, 0, GX_TEV_PASSCLR, -1, false, {background}}, tex, &backgroundRef);
  for (const Scene& sc : scenes) {
    RefFrame ref = backgroundRef;
    DrawReference(sc, tex, &ref);
    for (bool baseline : {false, true}) {
      SCOPED_TRACE(testing::Message() << sc.name << (baseline ? " (baseline loops)" : ""));
      SetUp();
      textured_ = false;
      GXStandIn_SetBaselinePixelLoops(baseline);
      Draw(GX_PRIM_QUADS, background);
      if (sc.perspective) SetReferencePerspective();
      GXTexObj obj;
      GXInitTexObj(&obj, (void*)img.data(), 16, 16, GX_TF_RGBA8, sc.wrap, sc.wrap, 0);
      GXInitTexObjLOD(&obj, sc.filter, sc.filter, 0, 0, 0, 0, 0, 0);
      if (sc.preset != GX_TEV_PASSCLR) UseTexture(&obj, sc.preset);
      if (sc.alphaRef >= 0) GXSetAlphaCompare(GX_CMP_GREATER, (u8)sc.alphaRef, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      if (sc.blend) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
      if (sc.depth) {
        GXSetZMode(1, GX_CMP_LESS, 1);
        GXSetZCompLoc(sc.depth == 1 ? 1 : 0);
      }
      if (sc.fog)
        GXSetFog(2, (f32)kFogStart, (f32)kFogEnd, 1, 100,
                 GXColor{(u8)kFogColour[0], (u8)kFogColour[1], (u8)kFogColour[2], 0});
      for (const std::vector<Vtx>& p : sc.prims) Draw(p.size() == 4 ? GX_PRIM_QUADS : GX_PRIM_TRIANGLES, p);

      int compared = 0, exact = 0, wrong = 0, worst = 0;
      const std::vector<u32> frame = Colours();
      const u32* got = frame.data();
      const u8 *valid = ref.valid.data(), *drawn = ref.drawn.data();
      const int* rgb = ref.rgb.data();
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const int pi = y * 640 + x;
          if (!valid[pi] || !drawn[pi]) continue;
          const u32 p = got[pi];
          const int* want = rgb + pi * 3;
          int diff = 0;
          for (int ch = 0; ch < 3; ++ch) {
            const int d = std::abs((int)(p >> 8 * ch & 0xFF) - want[ch]);
            if (d > diff) diff = d;
          }
          ++compared;
          exact += diff == 0;
          if (diff > worst) worst = diff;
          if (diff > 1 && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << ": got " << Chan(p, 0) << " " << Chan(p, 1) << " "
                          << Chan(p, 2) << ", reference " << want[0] << " " << want[1] << " " << want[2];
        }
      EXPECT_EQ(wrong, 0) << "worst " << worst;
      EXPECT_GT(compared, 200000);
      // All but a few in ten thousand are exact; those are one level off where a value lies close to
      // the middle between two levels.
      EXPECT_GT(exact, compared - compared / 1000) << exact << " of " << compared;
    }
  }
  GXStandIn_SetBaselinePixelLoops(false);
}

// A turned quad over most of the frame whose colour, alpha, depth and texture coordinates vary.
const std::vector<Vtx> kVaryingQuad = {{37.3f, 50.6f, 0.1f, PackRgba(255, 40, 200, 30), -0.4f, 0.1f},
                                       {600.2f, 20, 0.6f, PackRgba(10, 250, 90, 255), 2.6f, -0.3f},
                                       {520, 455.5f, 0.2f, PackRgba(128, 128, 255, 190), 2.2f, 3.1f},
                                       {70, 400, 0.4f, PackRgba(240, 200, 20, 0), -0.2f, 2.7f}};

// Three textured states have loops of their own: blended by source alpha over the frame with no
// depth test, the same over a depth test (less, or less or equal) that does not write depth
// (particles), there also added to the frame (glows), and opaque neither tested against depth nor
// writing it (a sky dome behind everything), with no alpha test or one passing the alphas from some
// value up. The general loop (reached here by a depth test that always passes, depth written, for
// the depth-tested blending by an alpha test failing alpha 0 alone, which blends to the frame as it
// is, and for the adding by the frame's alpha as the destination factor, which is one) and the baseline loops
// draw the same colours, pixel for pixel, and the depths stay as the frame under them had them:
// over a frame of several depths and a patch of one (which the depth-tested quads cross, some of
// their pixels failing, some on a tie), pixel-space quads with constant and varying colour and
// alpha and perspective quads with varying and constant colour, over texels of several formats
// (noise, so the texel alpha varies too), clamped and repeated, nearest and linear, under each
// preset, and fogged; and, drawn with the filter down the rows alone, textures whose every row is
// one colour.
TEST_F(GXPixels, TexturedLoopsOfTheirOwnDrawAsTheGeneralLoops) {
  enum State { kBackdrop, kBlended, kBlendedOverLess, kBlendedOverLequal, kAddedOverLess, kAddedOverLequal };
  struct Case {
    State state;
    u32 format;
    u16 w, h;
    u32 wrap, filter, preset;
    u8 alphaFunc, alphaRef;
    bool fog;
    bool rows = false;  // a gradient, each row one colour (else noise)
  };
  const Case kCases[] = {
      {kBlended, GX_TF_RGBA8, 16, 16, GX_WRAP_CLAMP, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0, false},
      {kBlended, GX_TF_RGB5A3, 16, 8, GX_WRAP_REPEAT, GX_FILTER_NEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0, false},
      {kBlended, GX_TF_IA4, 24, 12, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_DECAL, GX_CMP_ALWAYS, 0, false},
      {kBlended, GX_TF_I8, 8, 8, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_BLEND, GX_CMP_ALWAYS, 0, false},
      {kBlended, GX_TF_RGBA8, 16, 16, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_REPLACE, GX_CMP_ALWAYS, 0, false},
      {kBackdrop, GX_TF_RGBA8, 16, 16, GX_WRAP_CLAMP, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_GREATER, 127, false},
      {kBackdrop, GX_TF_RGB5A3, 16, 8, GX_WRAP_REPEAT, GX_FILTER_NEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0, false},
      {kBackdrop, GX_TF_IA4, 24, 12, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_DECAL, GX_CMP_GEQUAL, 1, false},
      {kBackdrop, GX_TF_I8, 8, 8, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_BLEND, GX_CMP_GREATER, 200, false},
      {kBackdrop, GX_TF_RGBA8, 16, 16, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_REPLACE, GX_CMP_ALWAYS, 0, false},
      {kBackdrop, GX_TF_RGBA8, 4, 64, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_GREATER, 127, true},
      {kBackdrop, GX_TF_RGBA8, 4, 64, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_GREATER, 127, false,
       true},
      {kBackdrop, GX_TF_RGBA8, 8, 12, GX_WRAP_CLAMP, GX_FILTER_LINEAR, GX_TEV_DECAL, GX_CMP_ALWAYS, 0, false, true},
      {kBackdrop, GX_TF_RGBA8, 16, 16, GX_WRAP_REPEAT, GX_FILTER_NEAR, GX_TEV_REPLACE, GX_CMP_ALWAYS, 0, false, true},
      {kBlendedOverLequal, GX_TF_RGBA8, 16, 16, GX_WRAP_CLAMP, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0,
       false},
      {kBlendedOverLess, GX_TF_RGB5A3, 16, 8, GX_WRAP_REPEAT, GX_FILTER_NEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0, false},
      {kBlendedOverLequal, GX_TF_IA4, 24, 12, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_DECAL, GX_CMP_ALWAYS, 0, false},
      {kBlendedOverLess, GX_TF_I8, 8, 8, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_BLEND, GX_CMP_ALWAYS, 0, true},
      {kBlendedOverLequal, GX_TF_RGBA8, 16, 16, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_REPLACE, GX_CMP_ALWAYS, 0,
       true},
      {kBlendedOverLequal, GX_TF_RGBA8, 8, 8, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0,
       true},
      {kAddedOverLequal, GX_TF_RGBA8, 16, 16, GX_WRAP_CLAMP, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0, false},
      {kAddedOverLess, GX_TF_RGB5A3, 16, 8, GX_WRAP_REPEAT, GX_FILTER_NEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0, false},
      {kAddedOverLequal, GX_TF_IA4, 24, 12, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_DECAL, GX_CMP_ALWAYS, 0, false},
      {kAddedOverLess, GX_TF_I8, 8, 8, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_TEV_BLEND, GX_CMP_ALWAYS, 0, false},
      {kAddedOverLequal, GX_TF_RGBA8, 16, 16, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_REPLACE, GX_CMP_ALWAYS, 0,
       false},
      {kAddedOverLess, GX_TF_I8, 8, 8, GX_WRAP_CLAMP, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0, true},
      {kAddedOverLequal, GX_TF_RGBA8, 8, 8, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_TEV_MODULATE, GX_CMP_ALWAYS, 0,
       true}};
  const u32 warm[4] = {PackRgba(255, 230, 180, 255), PackRgba(120, 255, 200, 200), PackRgba(200, 140, 255, 90),
                       PackRgba(255, 255, 255, 0)};
  const u32 dim[4] = {PackRgba(150, 240, 90, 170), PackRgba(150, 240, 90, 170), PackRgba(150, 240, 90, 170),
                      PackRgba(150, 240, 90, 170)};
  const char* const kStateNames[] = {"backdrop",          "blended",
                                     "blended over less", "blended over less or equal",
                                     "added over less",   "added over less or equal"};
  const std::vector<Vtx> background = {{0, 0, 0.5f, PackRgba(20, 200, 90)},
                                       {640, 0, 0.3f, PackRgba(250, 30, 160)},
                                       {640, 480, 0.7f, PackRgba(90, 90, 250)},
                                       {0, 480, 0.5f, PackRgba(210, 240, 10)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << kStateNames[c.state] << " format " << c.format << " preset " << c.preset
                                    << " alpha test " << (int)c.alphaFunc << " " << (int)c.alphaRef
                                    << (c.fog ? " fogged" : "") << (c.rows ? " rows" : ""));
    std::vector<u8> img(GXGetTexBufferSize(c.w, c.h, c.format, 0, 0));
    u32 seed = c.format * 977u + c.preset + c.alphaRef;
    for (u8& b : img) b = (u8)((seed = seed * 1664525u + 1013904223u) >> 24);
    if (c.rows)
      img = MakeRGBA8(c.w, c.h, [](int, int y) {
        return PackRgba((90 + 5 * y) & 255, 250 - 3 * y, 7 * y & 255, (60 + 47 * y) & 255);
      });
    const bool added = c.state == kAddedOverLess || c.state == kAddedOverLequal;
    const bool tested = added || c.state == kBlendedOverLess || c.state == kBlendedOverLequal;
    // Under the depth test the frame lies farther, so that it crosses the perspective quads.
    std::vector<Vtx> ground = background;
    for (Vtx& v : ground) v.z += tested ? 0.25f : 0.0f;
    std::vector<u32> frames[3], depths[3];  // the state's own loops, the general loop, the baseline loops
    for (int way = 0; way < 3; ++way) {
      SetUp();
      textured_ = false;
      GXStandIn_SetBaselinePixelLoops(way == 2);
      GXSetZMode(1, GX_CMP_ALWAYS, 1);
      Draw(GX_PRIM_QUADS, ground);
      Rect(0, 0, 320, 240, 0.75f, PackRgba(60, 70, 80));  // a patch of one depth
      GXTexObj obj;
      GXInitTexObj(&obj, img.data(), c.w, c.h, c.format, c.wrap, c.wrap, 0);
      GXInitTexObjLOD(&obj, c.filter, c.filter, 0, 0, 0, 0, 0, 0);
      UseTexture(&obj, c.preset);
      if (added)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, way == 1 ? GX_BL_DSTALPHA : GX_BL_ONE, 5);
      else if (c.state != kBackdrop)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
      if (tested)
        GXSetZMode(1, c.state == kBlendedOverLess || c.state == kAddedOverLess ? GX_CMP_LESS : GX_CMP_LEQUAL, 0);
      else if (way != 1)
        GXSetZMode(0, GX_CMP_LESS, 1);
      if (tested && !added && way == 1)
        GXSetAlphaCompare(GX_CMP_GREATER, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      else
        GXSetAlphaCompare(c.alphaFunc, c.alphaRef, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      if (c.fog) GXSetFog(2, 0.2f, 0.8f, 0.1f, 1.0f, GXColor{150, 160, 170, 255});
      // (Over the depth test: level with the patch, in front of the frame's lower right, behind its
      // upper right.)
      Rect(0, 0, 640, 480, tested ? 0.75f : 0.9f, PackRgba(255, 255, 255, 128), 0, 0, 1.5f, 1.5f);
      Draw(GX_PRIM_QUADS, kVaryingQuad);
      SetReferencePerspective();
      Draw(GX_PRIM_QUADS, Receding(-0.5f, 0, 3, 2, warm));
      Draw(GX_PRIM_QUADS, Receding(0.3f, -0.2f, 2, 1, dim));
      frames[way] = Colours();
      depths[way] = Depths();
    }
    for (int way = 1; way < 3; ++way) {
      int wrong = 0;
      const bool same = frames[0] == frames[way];
      for (size_t i = 0; !same && i < frames[0].size(); ++i)
        if (frames[0][i] != frames[way][i] && ++wrong <= 3)
          ADD_FAILURE() << (way == 1 ? "general" : "baseline") << " pixel " << i % 640 << "," << i / 640 << ": "
                        << std::hex << frames[0][i] << " against " << frames[way][i];
      EXPECT_EQ(wrong, 0) << (way == 1 ? "general" : "baseline");
    }
    EXPECT_TRUE(depths[0] == depths[2]);
  }
  GXStandIn_SetBaselinePixelLoops(false);
}

// A texture whose texels are all one (a blank texture for flat fills) under a preset gives one
// colour over a triangle of one colour, and such triangles are drawn untextured in that colour. In
// both builds, under each state with loops of its own (opaque with depth, blended over the frame,
// alpha-tested opaque, fogged) and each preset, they give the frame and the depths the textured
// loops give: flat quads of several colours and alphas overlapping at several depths, one in
// perspective, and one whose colour varies, over uniform textures of a few formats, wraps and
// filters (one white).
TEST_F(GXPixels, OneTexelTexturesDrawAsTextured) {
  struct Tex {
    u32 format, wrap, filter;
    u16 w, h;
    std::vector<u8> img;
  };
  const u32 texel = PackRgba(225, 55, 128, 156);
  std::vector<Tex> texes;
  texes.push_back(
      {GX_TF_RGBA8, GX_WRAP_CLAMP, GX_FILTER_LINEAR, 8, 8, MakeRGBA8(8, 8, [&](int, int) { return texel; })});
  texes.push_back({GX_TF_I8, GX_WRAP_REPEAT, GX_FILTER_NEAR, 16, 8, std::vector<u8>(16 * 8, 0xB7)});
  texes.push_back({GX_TF_I8, GX_WRAP_CLAMP, GX_FILTER_LINEAR, 8, 4, std::vector<u8>(8 * 4, 0xFF)});  // white
  texes.push_back({GX_TF_RGB5A3, GX_WRAP_MIRROR, GX_FILTER_LINEAR, 4, 4, {}});
  for (int i = 0; i < 16; ++i) texes.back().img.insert(texes.back().img.end(), {0x3A, 0x5C});
  enum { kOpaque, kBlended, kAlphaTested, kFogged, kNumStates };
  const u32 kPresets[] = {GX_TEV_MODULATE, GX_TEV_DECAL, GX_TEV_BLEND, GX_TEV_REPLACE};
  const u32 flat[4] = {PackRgba(200, 90, 250, 210), PackRgba(200, 90, 250, 210), PackRgba(200, 90, 250, 210),
                       PackRgba(200, 90, 250, 210)};
  // Every texture under every state, and every preset under every state, once each.
  for (size_t ti = 0; ti < texes.size(); ++ti)
    for (int state = 0; state < kNumStates; ++state) {
      Tex& tx = texes[ti];
      const u32 preset = kPresets[(ti + (size_t)state) % 4];
      SCOPED_TRACE(testing::Message() << "format " << tx.format << " state " << state << " preset " << preset);
      ExpectShortcutKeepsPixels(GXStandIn_SetFlatTexels, [&] {
        GXTexObj obj;
        GXInitTexObj(&obj, tx.img.data(), tx.w, tx.h, tx.format, tx.wrap, tx.wrap, 0);
        GXInitTexObjLOD(&obj, tx.filter, tx.filter, 0, 0, 0, 0, 0, 0);
        UseTexture(&obj, preset);
        GXSetZMode(state != kBlended, GX_CMP_LEQUAL, state != kBlended);
        if (state == kBlended) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
        if (state == kAlphaTested) GXSetAlphaCompare(GX_CMP_GREATER, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
        if (state == kFogged) GXSetFog(2, 0.2f, 0.8f, 0.1f, 1.0f, GXColor{150, 160, 170, 255});
        const u32 colours[] = {PackRgba(255, 255, 255, 255), PackRgba(255, 255, 255, 128), PackRgba(37, 190, 255, 99),
                               PackRgba(250, 1, 77, 200), PackRgba(0, 0, 0, 0)};
        for (int i = 0; i < 5; ++i)
          Rect(40.0f + 97.3f * i, 30.0f + 61.7f * i, 300.0f + 71.1f * i, 260.0f + 43.9f * i, 0.9f - 0.17f * i,
               colours[i], -0.3f, 0.2f, 2.4f, 1.7f);
        Draw(GX_PRIM_QUADS, kVaryingQuad);
        SetReferencePerspective();
        Draw(GX_PRIM_QUADS, Receding(-0.5f, 0, 3, 2, flat));
      });
    }
}

// Texel choice at ties under perspective. Nearest sampling takes the texel holding the sample
// position; where that position falls on a texel boundary in exact arithmetic, the single-precision
// planes and the perspective division could land on either side (the whole-frame comparison leaves
// such pixels out). On quads seen in perspective whose positions fall on boundaries at every fourth
// pixel column and row (two facing the eye, at a depth where 1/w is exact in binary and one where it
// is not, and a receding one), every loop build takes the texel that begins at the boundary, as the
// exact position's floor, and elsewhere the texel holding the exact position; a position within
// 1/10000 texel of a boundary but not on it may take either neighbour.
TEST_F(GXPixels, PerspectiveTexelTiesTakeTheTexelBeginningThere) {
  struct Quad {
    f64 c[3], e1[3], e2[3];  // eye-space corner and edges: corner + a e1 + b e2 for a, b in 0..1
    f32 s0, s1, t0, t1;      // texture coordinates along a and b
  };
  const Quad kQuads[] = {
      // Pixels 280..360 x 210..270 at depth 4: positions (x - 279) / 4 and (y - 209) / 4 texels.
      {{-0.5, 0.5, -4}, {1, 0, 0}, {0, -1, 0}, 1 / 128.0f, 20.125f / 16, 1 / 128.0f, 15.125f / 16},
      // Pixels 420..540 x 100..190 at depth 3: (x - 419) / 4 and (y - 99) / 4.
      {{0.9375, 1.75, -3}, {1.125, 0, 0}, {0, -1.125, 0}, 1 / 128.0f, 30.125f / 16, 1 / 128.0f, 22.625f / 16},
      // Receding to the right, lower left.
      {{-2, -1, -2.5}, {1.5, 0.25, -2.5}, {0, -0.5, 0.25}, 0, 3, 0, 1.5f},
  };
  // The projection: x = 320 (1 + X / w), y = 240 (1 - Y / w), w = -Z.
  const f32 n = 1.0f, f = 100.0f;
  const Mtx44 proj = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -n / (f - n), -f * n / (f - n)}, {0, 0, -1, 0}};
  // Texel (x, y) of the 16 x 16 texture: red 16 x, green 16 y, blue 128 (drawn).
  const std::vector<u8> img = MakeRGBA8(16, 16, [](int x, int y) { return PackRgba(16 * x, 16 * y, 128); });
  const u32 white = PackRgba(255, 255, 255);
  for (const LoopCase& lc : kLoopCases) {
    SCOPED_TRACE(testing::Message() << "baseline " << lc.baseline << " opaque " << lc.opaque);
    SetUp();
    textured_ = false;
    GXStandIn_SetBaselinePixelLoops(lc.baseline);
    if (lc.opaque) GXSetZMode(1, GX_CMP_LEQUAL, 1);
    GXSetProjection(proj, GX_PROJ_PERSPECTIVE);
    GXTexObj obj;
    GXInitTexObj(&obj, (void*)img.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
    GXInitTexObjLOD(&obj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
    UseTexture(&obj, GX_TEV_MODULATE);
    for (const Quad& q : kQuads) {
      std::vector<Vtx> v;
      const f64 ab[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto& [a, b] : ab) {
        f64 p[3];
        for (int i = 0; i < 3; ++i) p[i] = q.c[i] + a * q.e1[i] + b * q.e2[i];
        v.push_back({(f32)p[0], (f32)p[1], (f32)p[2], white, a ? q.s1 : q.s0, b ? q.t1 : q.t0});
      }
      Draw(GX_PRIM_QUADS, v);
    }

    int wrong = 0, ties = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        for (const Quad& q : kQuads) {
          // The eye ray through the pixel's centre, (dx w, dy w, -w), meets corner + a e1 + b e2:
          // solved for a, b and w by Cramer's rule.
          const f64 d[3] = {(x + 0.5) / 320 - 1, 1 - (y + 0.5) / 240, -1};
          auto det = [](const f64* c0, const f64* c1, const f64* c2) {
            return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
                   c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
          };
          const f64 me1[3] = {-q.e1[0], -q.e1[1], -q.e1[2]}, me2[3] = {-q.e2[0], -q.e2[1], -q.e2[2]};
          const f64 all = det(me1, me2, d);
          const f64 a = det(q.c, me2, d) / all, b = det(me1, q.c, d) / all;
          if (a < 0.03 || a > 0.97 || b < 0.03 || b > 0.97) continue;  // off the quad or near its outline
          const u32 p = Px(x, y);
          ASSERT_EQ(Chan(p, 2), 128) << "pixel " << x << "," << y << " not drawn";
          const f64 at[2] = {16 * (q.s0 + a * ((f64)q.s1 - q.s0)), 16 * (q.t0 + b * ((f64)q.t1 - q.t0))};
          for (int axis = 0; axis < 2; ++axis) {
            // On a boundary (in exact arithmetic; the double-precision position may be a hair off).
            const f64 off = std::fabs(at[axis] - std::round(at[axis]));
            const bool tie = off < 1e-9;
            ties += tie;
            const int got = Chan(p, axis) / 16,
                      want = ((int)std::floor(tie ? std::round(at[axis]) : at[axis]) % 16 + 16) % 16;
            const bool near = !tie && off < 1e-4;
            const int other = at[axis] < std::round(at[axis]) ? (want + 1) % 16 : (want + 15) % 16;
            if (got != want && !(near && got == other) && ++wrong <= 5)
              ADD_FAILURE() << "pixel " << x << "," << y << (axis ? " row" : " column") << " position " << at[axis]
                            << ": texel " << got << ", want " << want;
          }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ties, 6000);
  }
  GXStandIn_SetBaselinePixelLoops(false);
}

// The levels PlaneLevels gives hold every level the pixel loops make at the pixel centres inside a
// triangle, and meet where its colour is one in exact arithmetic. The loops' arithmetic is worked out
// here as they do it (a float plane at the pixel centre's offset from the origin, in perspective
// times the rounded reciprocal of the 1/w plane's value, packed to a level) over triangles large
// and small, slivers, affine and in perspective with w from 1 to 10000 at the corners, in colours
// alike at the corners (which must come out as one level in most), colours lying near the middle
// between two levels at every corner, 10^-7 to 10^-1 level off it (where the rounding of the steeper
// planes takes some pixels to the other level: a bound that leaves out some rounding fails), and
// colours that vary.
TEST(GXPlaneLevels, BoundEveryLevelThePixelLoopsMake) {
  u32 seed = 12345;
  const auto next = [&seed](f64 lo, f64 hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (f64)(seed >> 8) / (f64)(1u << 24);
  };
  const auto level = [](f32 c) {
    const f32 v = std::min(255.5f, c + 0.5f);  // as the loops pack: truncated, held to 0..255
    return std::clamp(v < 0.0f ? 0 : (int)v, 0, 255);
  };
  int pixels = 0, alike = 0, alikeOneLevel = 0, midwayTwoLevels = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const bool persp = trial % 4 != 0;
    const int kind = trial % 3;  // colours alike, midway between levels, varying
    // Corners on the 1/16-pixel grid: a triangle of 2 to 300 pixels across, every fifth a sliver.
    const f64 size = trial % 2 ? next(2, 40) : next(40, 300);
    const f64 cx = next(0, 640), cy = next(0, 480);
    f64 X[3], Y[3];
    for (int i = 0; i < 3; ++i) X[i] = cx + next(-size, size), Y[i] = cy + next(-size, size);
    if (trial % 5 == 0) X[2] = (X[0] + X[1]) / 2 + next(-0.3, 0.3), Y[2] = (Y[0] + Y[1]) / 2 + next(-0.3, 0.3);
    for (int i = 0; i < 3; ++i) X[i] = std::round(X[i] * 16) / 16, Y[i] = std::round(Y[i] * 16) / 16;
    const f64 area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) continue;
    f32 iw[3], value[3];
    // (Midway: off the middle by 10^-7 to 10^-1 level, either way.)
    const f64 off = (trial % 2 ? 1 : -1) * std::pow(10.0, next(-7, -1));
    const f64 base = kind == 1 ? std::floor(next(0, 255)) + 0.5 + off : std::floor(next(0, 256));
    for (int i = 0; i < 3; ++i) {
      iw[i] = persp ? (f32)std::pow(10.0, -next(0, 4)) : 1.0f;
      const f64 colour = kind == 2 ? next(0, 255) : base;
      value[i] = (f32)colour * iw[i];  // as the vertices carry it
    }
    // The planes over offsets from the first corner, fitted as the triangle set-up fits them.
    const f32 x0 = (f32)X[0], y0 = (f32)Y[0];
    const auto fit = [&](const f32 at[3]) {
      const f64 d1 = (f64)at[1] - at[0], d2 = (f64)at[2] - at[0];
      return gxsi::Plane{at[0], (f32)((d1 * (Y[2] - Y[0]) - d2 * (Y[1] - Y[0])) / area),
                         (f32)((d2 * (X[1] - X[0]) - d1 * (X[2] - X[0])) / area)};
    };
    const gxsi::Plane colour = fit(value), w = fit(iw);
    f64 rx[3], ry[3];
    for (int i = 0; i < 3; ++i) rx[i] = X[i] - x0, ry[i] = Y[i] - y0;
    int lo = 0, hi = 0;
    if (!gxsi::PlaneLevels(&colour, 1, persp ? &w : nullptr, rx, ry, &lo, &hi)) continue;
    if (kind == 0 && size > 8) ++alike, alikeOneLevel += lo == hi;
    const f64 sign = area > 0 ? 1 : -1;
    int wrong = 0, least = 255, most = 0;
    for (int py = (int)std::floor(*std::min_element(Y, Y + 3)); py <= (int)std::ceil(*std::max_element(Y, Y + 3)); ++py)
      for (int px = (int)std::floor(*std::min_element(X, X + 3)); px <= (int)std::ceil(*std::max_element(X, X + 3));
           ++px) {
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
          const int j = (i + 1) % 3;
          inside = inside && sign * ((X[j] - X[i]) * (py + 0.5 - Y[i]) - (Y[j] - Y[i]) * (px + 0.5 - X[i])) >= 0;
        }
        if (!inside) continue;
        const f32 x = ((f32)px + 0.5f) - x0, y = ((f32)py + 0.5f) - y0;
        f32 dx = colour.dx * x, column = colour.a + dx, row = colour.dy * y, c = column + row;
        if (persp) {
          dx = w.dx * x, column = w.a + dx, row = w.dy * y;
          const f32 reciprocal = 1.0f / (column + row);
          c *= reciprocal;
        }
        const int got = level(c);
        ++pixels;
        least = std::min(least, got), most = std::max(most, got);
        if ((got < lo || got > hi) && ++wrong <= 3)
          ADD_FAILURE() << "trial " << trial << " pixel " << px << "," << py << ": level " << got << " outside " << lo
                        << ".." << hi << " (value " << c << ")";
      }
    if (kind == 1 && most > least) ++midwayTwoLevels;
  }
  EXPECT_GT(pixels, 1000000);
  EXPECT_GT(alikeOneLevel, alike * 3 / 4) << alikeOneLevel << " of " << alike;
  EXPECT_GT(midwayTwoLevels, 20);
}

// A colour the loops round to one level over a triangle (white, or any colour alike at the corners
// of a quad in perspective) is drawn as one colour, and an alpha test that every pixel passes (an
// opaque texture, or one whose least alpha passes, modulated by such a colour) is left out: in both
// builds, under each state (the backdrop and the opaque one alpha-tested, fogged or not, opaque
// untested, fogged or not, added or blended over the frame, and the general loop), the frame and the
// depths are those drawn without either. Quads in perspective over an opaque texture: a floor
// receding to the far plane, in white; in colours one level apart at the corners (which round to
// both); with an alpha at one corner that fails, and one alike at every corner that just passes;
// and in colours alike at the corners over a texture whose least alpha passes, over one with
// cut-outs and over one of one texel.
TEST_F(GXPixels, SteadyColoursDrawAsVaryingOnes) {
  enum { kBackdrop, kAlphaTested, kAlphaTestedFogged, kOpaque, kOpaqueFogged, kAdded, kBlended, kGeneral, kStates };
  const u32 alike[4] = {PackRgba(200, 90, 250, 210), PackRgba(200, 90, 250, 210), PackRgba(200, 90, 250, 210),
                        PackRgba(200, 90, 250, 210)};
  const u32 apart[4] = {PackRgba(100, 7, 60), PackRgba(101, 7, 60), PackRgba(101, 8, 61), PackRgba(100, 8, 61)};
  const u32 failing[4] = {PackRgba(255, 255, 255, 127), PackRgba(255, 255, 255), PackRgba(255, 255, 255),
                          PackRgba(255, 255, 255)};
  const u32 passing[4] = {PackRgba(90, 90, 90, 128), PackRgba(90, 90, 90, 128), PackRgba(90, 90, 90, 128),
                          PackRgba(90, 90, 90, 128)};
  // Textures whose least alpha is 255, 200 and 0 (cut-outs), and one of one texel (drawn untextured).
  std::vector<u8> images[4];
  const u32 kLeast[3] = {255, 200, 0};
  images[3] = MakeRGBA8(16, 16, [](int, int) { return PackRgba(180, 220, 60, 230); });
  for (int i = 0; i < 3; ++i)
    images[i] = MakeRGBA8(16, 16, [least = kLeast[i]](int x, int y) {
      const u32 a = least ? 255 - (255 - least) * (u32)((x * 7 + y * 3) % 16) / 15 : (u32)((x * 7) ^ (y * 3)) & 255;
      return PackRgba(16 * x, 255 - 9 * y, 40 + 11 * (x ^ y), a);
    });
  for (int state = 0; state < kStates; ++state) {
    SCOPED_TRACE(testing::Message() << "state " << state);
    ExpectShortcutKeepsPixels(GXStandIn_SetSteadyColours, [&] {
      GXTexObj obj[4];
      for (int i = 0; i < 4; ++i) {
        GXInitTexObj(&obj[i], (void*)images[i].data(), 16, 16, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
        GXInitTexObjLOD(&obj[i], GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
      }
      UseTexture(&obj[0], GX_TEV_MODULATE);
      if (state == kBackdrop)
        GXSetZMode(0, GX_CMP_LESS, 1);
      else if (state == kGeneral)
        GXSetZMode(1, GX_CMP_ALWAYS, 1);
      else if (state == kAdded)
        GXSetZMode(1, GX_CMP_LEQUAL, 0);
      else if (state == kBlended)
        GXSetZMode(0, GX_CMP_ALWAYS, 0);
      else
        GXSetZMode(1, GX_CMP_LEQUAL, 1);
      if (state == kAdded) GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
      if (state == kBlended) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
      if (state == kBackdrop || state == kAlphaTested || state == kAlphaTestedFogged || state == kGeneral)
        GXSetAlphaCompare(GX_CMP_GREATER, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      if (state == kAlphaTestedFogged || state == kOpaqueFogged)
        GXSetFog(2, 2.0f, 30.0f, 1, 100, GXColor{150, 160, 170, 255});
      SetReferencePerspective();
      const u32 white = PackRgba(255, 255, 255);
      Draw(GX_PRIM_QUADS, {{-3, -1, -1.1f, white, 0, 0},
                           {3, -1, -1.1f, white, 4, 0},
                           {90, -1, -99, white, 4, 60},
                           {-90, -1, -99, white, 0, 60}});
      const auto moved = [](std::vector<Vtx> quad, f32 x, f32 y, f32 z) {
        for (Vtx& v : quad) v.x += x, v.y += y, v.z += z;
        return quad;
      };
      Draw(GX_PRIM_QUADS, moved(Receding(0, -0.5f, 2, 3, apart), -3, 1, 0));
      Draw(GX_PRIM_QUADS, moved(Receding(0.2f, 0.1f, 2.5f, 1.5f, failing), 0, -2, 0.5f));
      Draw(GX_PRIM_QUADS, moved(Receding(-1, 0.4f, 1, 2.5f, passing), -1, 3, -1));
      GXLoadTexObj(&obj[1], 0);
      Draw(GX_PRIM_QUADS, Receding(-0.5f, 0, 3, 2, alike));
      GXLoadTexObj(&obj[2], 0);
      Draw(GX_PRIM_QUADS, moved(Receding(-0.5f, 0, 3, 2, alike), 2, -3, -2));
      GXLoadTexObj(&obj[3], 0);
      Draw(GX_PRIM_QUADS, moved(Receding(-0.5f, 0, 3, 2, alike), -2, -3, 1));
    });
  }
}

// A texture modulated by white is drawn as the texture (the preset taken as replace): in both
// builds, under each state (the backdrop, opaque, fogged or not, alpha-tested, blended over the
// frame, blended and added over a depth test, and the general loop), the frame and the depths are
// those of the modulation. White quads flat on the screen and in perspective, over a texture whose
// every row is one colour (a sky's gradient, filtered, as the backdrop draws it row by row), one of
// varying colour and alpha (filtered, repeating) and an intensity map (nearest); with a white of
// alpha below 255 and a colour just off white beside them, which stay modulated.
TEST_F(GXPixels, WhiteModulationDrawsAsTheTexture) {
  enum { kBackdrop, kOpaque, kOpaqueFogged, kAlphaTested, kBlended, kBlendedTested, kAdded, kGeneral, kStates };
  const std::vector<u8> gradient = MakeRGBA8(4, 64, [](int, int y) {
    return y < 32 ? PackRgba(63 + 4 * y, 111 + 3 * y, 184 + y) : PackRgba(196 - y, 212 - y / 2, 228 - 2 * y);
  });
  const std::vector<u8> varied = MakeRGBA8(16, 16, [](int x, int y) {
    return PackRgba(16 * x, 255 - 9 * y, 40 + 11 * (x ^ y), (u32)((x * 7) ^ (y * 3)) & 255);
  });
  std::vector<u8> intensity(16 * 8);
  for (size_t i = 0; i < intensity.size(); ++i) intensity[i] = (u8)(i * 37 + 11);
  const u32 white = PackRgba(255, 255, 255, 255);
  const u32 whites[4] = {white, white, white, white};
  const u32 halfWhites[4] = {PackRgba(255, 255, 255, 128), PackRgba(255, 255, 255, 128),
                             PackRgba(255, 255, 255, 128), PackRgba(255, 255, 255, 128)};
  const u32 offWhites[4] = {PackRgba(255, 254, 255), PackRgba(255, 254, 255), PackRgba(255, 254, 255),
                            PackRgba(255, 254, 255)};
  for (int state = 0; state < kStates; ++state) {
    SCOPED_TRACE(testing::Message() << "state " << state);
    ExpectShortcutKeepsPixels(GXStandIn_SetWhiteModulation, [&] {
      GXTexObj sky, rgba, lum;
      GXInitTexObj(&sky, (void*)gradient.data(), 4, 64, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
      GXInitTexObjLOD(&sky, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
      GXInitTexObj(&rgba, (void*)varied.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
      GXInitTexObjLOD(&rgba, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
      GXInitTexObj(&lum, intensity.data(), 16, 8, GX_TF_I8, GX_WRAP_REPEAT, GX_WRAP_CLAMP, 0);
      GXInitTexObjLOD(&lum, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
      UseTexture(&sky, GX_TEV_MODULATE);
      if (state == kBackdrop || state == kBlended)
        GXSetZMode(0, GX_CMP_LESS, 0);
      else if (state == kGeneral)
        GXSetZMode(1, GX_CMP_ALWAYS, 1);
      else if (state == kBlendedTested || state == kAdded)
        GXSetZMode(1, GX_CMP_LEQUAL, 0);
      else
        GXSetZMode(1, GX_CMP_LEQUAL, 1);
      if (state == kBlended || state == kBlendedTested)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
      if (state == kAdded) GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
      if (state == kAlphaTested || state == kGeneral) GXSetAlphaCompare(GX_CMP_GREATER, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      if (state == kOpaqueFogged || state == kBlendedTested)
        GXSetFog(2, 0.2f, 0.8f, 0.1f, 1.0f, GXColor{150, 160, 170, 255});
      GXTexObj* textures[] = {&sky, &rgba, &lum};
      for (int i = 0; i < 3; ++i) {
        GXLoadTexObj(textures[i], 0);
        Rect(30.0f + 150.3f * i, 20.0f + 41.7f * i, 260.0f + 120.1f * i, 300.0f + 53.9f * i, 0.8f - 0.2f * i, white,
             -0.3f, -0.2f, 1.4f, 1.7f);
        Rect(400.0f - 90.3f * i, 250.0f - 60.7f * i, 600.0f - 70.1f * i, 470.0f - 43.9f * i, 0.3f + 0.1f * i,
             i == 1 ? offWhites[0] : halfWhites[0], 0.1f, 0.2f, 2.4f, 1.7f);
      }
      SetReferencePerspective();
      const auto moved = [](std::vector<Vtx> quad, f32 x, f32 y, f32 z) {
        for (Vtx& v : quad) v.x += x, v.y += y, v.z += z;
        return quad;
      };
      GXLoadTexObj(&sky, 0);
      Draw(GX_PRIM_QUADS, Receding(0, -0.2f, 1, 1.3f, whites));
      GXLoadTexObj(&rgba, 0);
      Draw(GX_PRIM_QUADS, moved(Receding(-0.5f, 0, 3, 2, whites), 2, -3, -1));
      Draw(GX_PRIM_QUADS, moved(Receding(-0.5f, 0, 3, 2, halfWhites), -2, 2, 0.5f));
      GXLoadTexObj(&lum, 0);
      Draw(GX_PRIM_QUADS, moved(Receding(0.3f, -1, 4, 3, whites), -3, -2, 0.7f));
      Draw(GX_PRIM_QUADS, moved(Receding(0, 0, 2, 2, offWhites), 1, 3, -0.5f));
    });
  }
}

// Untextured triangles of one colour blended by alpha over the frame without depth, fog or an alpha
// test are blended in whole numbers: in both builds the frame and the depths are those of the
// general loop's float blend. Quads of several colours and alphas (none, half, whole) flat on the
// screen, one cut by the scissor, and in perspective (one colour, one alike at every corner and
// one that varies, which stays with the general loop); and the same under a depth test and under
// fog, which keep their own loops.
TEST_F(GXPixels, FlatBlendingGivesTheFloatBlend) {
  enum { kOver, kOverTested, kOverFogged, kStates };
  const u32 colours[] = {PackRgba(0, 0, 0, 128), PackRgba(255, 255, 255, 0), PackRgba(37, 190, 255, 99),
                         PackRgba(250, 1, 77, 255), PackRgba(90, 200, 10, 1)};
  const u32 alike[4] = {PackRgba(200, 90, 250, 210), PackRgba(200, 90, 250, 210), PackRgba(200, 90, 250, 210),
                        PackRgba(200, 90, 250, 210)};
  const u32 varying[4] = {PackRgba(10, 90, 250, 30), PackRgba(200, 9, 25, 210), PackRgba(70, 190, 50, 110),
                          PackRgba(255, 255, 255, 255)};
  for (int state = 0; state < kStates; ++state) {
    SCOPED_TRACE(testing::Message() << "state " << state);
    ExpectShortcutKeepsPixels(GXStandIn_SetFlatBlending, [&] {
      GXSetZMode(state == kOverTested, GX_CMP_LEQUAL, 0);
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
      if (state == kOverFogged) GXSetFog(2, 0.2f, 0.8f, 0.1f, 1.0f, GXColor{150, 160, 170, 255});
      for (int i = 0; i < 5; ++i) {
        if (i == 3) GXSetScissor(50, 70, 301, 213);
        Rect(40.0f + 97.3f * i, 30.0f + 61.7f * i, 300.0f + 71.1f * i, 260.0f + 43.9f * i, 0.9f - 0.17f * i,
             colours[i]);
        if (i == 3) GXSetScissor(0, 0, 640, 480);
      }
      SetReferencePerspective();
      const u32 one[4] = {colours[2], colours[2], colours[2], colours[2]};
      Draw(GX_PRIM_QUADS, Receding(0, 0, 1, 1, one));
      const auto moved = [](std::vector<Vtx> quad, f32 x, f32 y, f32 z) {
        for (Vtx& v : quad) v.x += x, v.y += y, v.z += z;
        return quad;
      };
      Draw(GX_PRIM_QUADS, moved(Receding(0, 0, 1, 1, alike), 2, -3, -1));
      Draw(GX_PRIM_QUADS, moved(Receding(0, 0, 1, 1, varying), -2, 2, 0.5f));
    });
  }
}

// Fog weighs each pixel by the reciprocal of its fog plane's value. Both builds take the same
// quotient, so that a fogged frame is the same pixel for pixel: a floor receding from the eye into
// fog of a far colour, over the simple loops (depth less or equal, written) and the general loops,
// untextured and textured, in several colours and fog ranges (a weight one step apart moves a channel
// by a level only now and then, so the frames hold many fogged pixels).
TEST_F(GXPixels, FoggedFramesAreTheSameInBothBuilds) {
  const std::vector<u8> img =
      MakeRGBA8(16, 16, [](int x, int y) { return PackRgba(16 * x, 255 - 9 * y, 40 + 11 * (x ^ y), 255); });
  struct Case {
    bool textured, simple;
    f32 start, end;
    u32 colour;
    GXColor fog;
  };
  const Case kCases[] = {{false, true, 1.5f, 40.0f, PackRgba(0, 0, 0), GXColor{255, 255, 255, 0}},
                         {false, false, 2.0f, 25.0f, PackRgba(30, 60, 90), GXColor{250, 200, 10, 0}},
                         {true, true, 1.0f, 60.0f, PackRgba(255, 255, 255), GXColor{0, 255, 128, 0}},
                         {true, false, 3.0f, 30.0f, PackRgba(200, 180, 160), GXColor{255, 0, 255, 0}},
                         // Fog over a short range, where weights from distances a unit in the last
                         // place apart are several steps apart.
                         {false, true, 10.0f, 10.02f, PackRgba(0, 0, 0), GXColor{255, 255, 255, 0}},
                         {false, false, 6.0f, 6.01f, PackRgba(20, 240, 120), GXColor{230, 10, 250, 0}},
                         {true, true, 12.0f, 12.03f, PackRgba(255, 255, 255), GXColor{10, 20, 30, 0}},
                         {true, false, 8.0f, 8.01f, PackRgba(255, 200, 255), GXColor{250, 250, 5, 0}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.textured ? "textured" : "untextured") << (c.simple ? " simple" : " general")
                                    << " fog " << c.start << ".." << c.end);
    std::vector<u32> frames[2];
    for (int baseline = 0; baseline < 2; ++baseline) {
      SetUp();
      textured_ = false;
      GXStandIn_SetBaselinePixelLoops(baseline != 0);
      SetReferencePerspective();
      GXTexObj obj;
      GXInitTexObj(&obj, (void*)img.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
      GXInitTexObjLOD(&obj, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
      if (c.textured) UseTexture(&obj, GX_TEV_MODULATE);
      GXSetZMode(1, c.simple ? GX_CMP_LEQUAL : GX_CMP_ALWAYS, 1);
      GXSetFog(2, c.start, c.end, 1, 100, c.fog);
      // The floor from eye depth 1.1 to 90 under the whole frame, and a wall over most of the frame
      // from the fog's start on the left to its end on the right.
      Draw(GX_PRIM_QUADS, {{-3, -1, -1.1f, c.colour, 0, 0},
                           {3, -1, -1.1f, c.colour, 4, 0},
                           {90, -1, -90, c.colour, 4, 60},
                           {-90, -1, -90, c.colour, 0, 60}});
      const f32 s = c.start, e = c.end;
      Draw(GX_PRIM_QUADS, {{-1.2f * s, 0.9f * s, -s, c.colour, 0, 0},
                           {1.2f * e, 0.9f * e, -e, c.colour, 9, 0},
                           {1.2f * e, -0.9f, -e, c.colour, 9, 3},
                           {-1.2f * s, -0.9f, -s, c.colour, 0, 3}});
      frames[baseline] = Colours();
    }
    // (Drawn and fogged: neither the cleared frame nor the untextured colour as it is.)
    int wrong = 0, fogged = 0;
    const u32 *f0 = frames[0].data(), *f1 = frames[1].data();
    for (size_t i = 0; i < frames[0].size(); ++i) {
      fogged += f0[i] != kBlack && (c.textured || (f0[i] & 0xFFFFFF) != (c.colour & 0xFFFFFF));
      if (f0[i] != f1[i] && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << i % 640 << "," << i / 640 << ": " << std::hex << f0[i] << " against " << f1[i]
                      << " (baseline)";
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(fogged, 100000);
  }
  GXStandIn_SetBaselinePixelLoops(false);
}


// A backdrop (textured, neither depth test nor update, no blending: a sky) over a frame just
// cleared is held back and drawn when the frame is first read, over the pixels nothing wrote since.
// Each scene, drawn with it held and drawn at once, gives the same colours and depths, and the same
// bytes at every texture copy and display copy on the way: skies of overlapping triangles (the
// later on top), alpha-tested (pixels it discards keep the clear's colour), flat and in
// perspective, cut by the scissor; opaque draws over them, one alpha-tested (what it discards shows
// the sky), one of depth alone; then what reads the frame first: a blended draw, a texture copy, a
// peek, a partial clear, a second sky after other draws, a display copy.
TEST_F(GXPixels, LateBackdropDrawsTheSamePixels) {
  const std::vector<u8> gradient = MakeRGBA8(4, 64, [](int x, int y) {
    return PackRgba(63 + 2 * y, 111 + 2 * y + x, 184 + y, (u32)(y * 29 + x * 70) & 255);
  });
  const std::vector<u8> varied = MakeRGBA8(16, 16, [](int x, int y) {
    return PackRgba(16 * x, 255 - 9 * y, 40 + 11 * (x ^ y), (u32)((x * 7) ^ (y * 3)) * 8 & 255);
  });
  const u32 white = PackRgba(255, 255, 255, 255);
  const u32 whites[4] = {white, white, white, white};
  const u32 tints[4] = {PackRgba(250, 200, 180, 255), PackRgba(90, 255, 120, 230), PackRgba(30, 60, 255, 200),
                        PackRgba(255, 255, 0, 255)};
  GXTexObj sky, rgba;
  GXInitTexObj(&sky, (void*)gradient.data(), 4, 64, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_REPEAT, 0);
  GXInitTexObjLOD(&sky, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  GXInitTexObj(&rgba, (void*)varied.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  GXInitTexObjLOD(&rgba, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
  enum Read { kBlendOver, kTexCopy, kPeek, kPartialClear, kSecondSky, kDisplayCopy, kReads };
  struct Case {
    bool alphaTested, perspective, scissor;
    Read read;
  };
  const Case cases[] = {
      {false, false, false, kDisplayCopy}, {true, false, false, kBlendOver},  {false, true, false, kTexCopy},
      {true, true, false, kPeek},          {false, false, true, kPartialClear}, {true, true, true, kSecondSky},
      {true, false, false, kDisplayCopy},  {false, true, true, kBlendOver},
  };
  std::vector<u8> copied(GXGetTexBufferSize(96, 64, GX_TF_RGBA8, 0, 0));
  std::vector<u8> xfb(640 * 480 * 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha test " << c.alphaTested << ", perspective " << c.perspective
                                    << ", scissor " << c.scissor << ", read " << c.read);
    std::vector<u32> frames[2];
    std::vector<u8> copies[2];
    u64 held[2];
    for (int late = 0; late < 2; ++late) {
      SetUp();
      GXStandIn_SetLateBackdrop(late == 1);
      const u64 heldBefore = GXStandIn_HeldBackdropTriangles();
      const auto drawSky = [&](f32 shift) {
        GXSetZMode(0, GX_CMP_LESS, 0);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
        if (c.alphaTested)
          GXSetAlphaCompare(GX_CMP_GREATER, 100, GX_AOP_AND, GX_CMP_ALWAYS, 0);
        else
          GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
        if (c.scissor) GXSetScissor(37, 21, 511, 397);
        UseTexture(&sky, GX_TEV_MODULATE);
        if (c.perspective) {
          SetReferencePerspective();
          Draw(GX_PRIM_QUADS, Receding(0, -0.2f + shift, 1, 1.3f, whites));
          GXLoadTexObj(&rgba, 0);
          Draw(GX_PRIM_QUADS, Receding(0.5f, shift, 2.5f, 2, tints));
        } else {
          Rect(-20 + shift, -10, 660, 500, 0.5f, white, 0, 0, 1, 1);
          GXLoadTexObj(&rgba, 0);
          Rect(100 + shift, 50, 420, 380, 0.5f, tints[1], 0.3f, 0.1f, 3.7f, 2.9f);
          Rect(300, 200 + shift, 700, 460, 0.5f, white, 0, 0, 2, 2);
        }
        GXSetScissor(0, 0, 640, 480);
        GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
        const f32 ortho[7] = {1.0f, 2.0f / 640, -1.0f, -2.0f / 480, 1.0f, 1.0f, -1.0f};
        GXSetProjectionv(ortho);
      };
      drawSky(0);
      // Opaque draws over it: a ground, an alpha-tested quad, depth alone.
      GXSetZMode(1, GX_CMP_LEQUAL, 1);
      UseTexture(&rgba, GX_TEV_MODULATE);
      Rect(0, 300, 640, 480, 0.6f, tints[0], 0, 0, 6, 2);
      GXSetAlphaCompare(GX_CMP_GREATER, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      Rect(50, 30, 330, 250, 0.4f, white, 0, 0, 3, 3);
      GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      GXSetColorUpdate(0);
      Rect(400, 40, 600, 200, 0.2f, white);
      GXSetColorUpdate(1);
      std::vector<u8>& out = copies[late];
      switch (c.read) {
        case kBlendOver:
          GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
          GXSetZMode(0, GX_CMP_LESS, 0);
          Rect(200, 100, 560, 420, 0.1f, PackRgba(255, 255, 255, 140), 0, 0, 2, 2);
          GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
          break;
        case kTexCopy:
          GXSetTexCopySrc(280, 160, 96, 64);
          GXSetTexCopyDst(96, 64, GX_TF_RGBA8, 0);
          GXCopyTex(copied.data(), 0);
          out.insert(out.end(), copied.begin(), copied.end());
          break;
        case kPeek:
          for (int i = 0; i < 64; ++i) out.push_back((u8)Px(10 * i, 7 * i));
          break;
        case kPartialClear:
          GXSetCopyClear(GXColor{40, 80, 120, 255}, 0x123456);
          GXSetTexCopySrc(100, 80, 200, 160);
          GXSetTexCopyDst(200, 160, GX_TF_RGBA8, 0);
          GXCopyTex(nullptr, 1);
          break;
        case kSecondSky:
          drawSky(0.25f);
          break;
        case kDisplayCopy:
          GXSetDispCopySrc(0, 0, 640, 480);
          GXSetDispCopyDst(640, 480);
          GXCopyDisp(xfb.data(), 0);
          out.insert(out.end(), xfb.begin(), xfb.end());
          break;
        default:
          break;
      }
      // More opaque drawing after the read, then the frame.
      GXSetZMode(1, GX_CMP_LEQUAL, 1);
      Rect(500, 10, 630, 140, 0.3f, tints[2], 0, 0, 1, 1);
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          frames[late].push_back(Px(x, y));
          frames[late].push_back(GXStandIn_PeekZ(x, y));
        }
      held[late] = GXStandIn_HeldBackdropTriangles() - heldBefore;
    }
    GXStandIn_SetLateBackdrop(true);
    EXPECT_EQ(held[0], 0u);
    if (__builtin_cpu_supports("avx2")) EXPECT_GT(held[1], 0u);  // the AVX2 loops hold it
    EXPECT_TRUE(copies[0] == copies[1]);
    int wrong = 0;
    for (size_t i = 0; i < frames[0].size(); ++i)
      if (frames[0][i] != frames[1][i] && ++wrong <= 3)
        ADD_FAILURE() << (i % 2 ? "depth" : "colour") << " at " << i / 2 % 640 << "," << i / 2 / 640 << ": "
                      << std::hex << frames[1][i] << " against " << frames[0][i];
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
