// Fill-rate benchmark of the software graphics stand-in at 640 x 480, one core (or equal threads).
//
// Frame-like rows draw as the game does: a perspective projection (w varies over every triangle),
// per-vertex colours that vary, textured and depth-tested, and every frame ends with a display copy
// that clears the frame and advances the frame counter (so the texture cache checks its images
// once per frame). Each is timed with the copy included: full-screen layers of a tilted plane (16
// back to front; 1 visible + 15 rejected by depth) and a mesh of 9,600 triangles of 32 pixels.
// The display copy is also timed on its own, and with the vertical filter the video modes use.
// Lit and fogged rows are timed against their plain counterparts in the same run, trials taken in
// turn: the mesh with colour channel 0 lit by three lights (normals varying over it) and the 16
// back-to-front layers with linear fog over the depths they span.
//
// Best-case rows: orthographic, one constant colour, cleared with a texture copy and no display
// copy: full-screen quads and 9,600 small triangles, on and off the rasteriser's 8 x 8 pixel blocks.
// Combiner rows: the 16 back-to-front full-screen quads with a general combiner program, timed
// against the one-stage modulate of the same quads in the same run: the palettised program (a
// 256 x 256 C8 texture through two palettes, four stages) and the movie's YUV program (three I8
// planes, four stages).
//
// Last, frame-like rows of the courtyard's own state (a texture with cut-outs drawn where its alpha
// is above 127, linear fog, opaque): the 16 layers and a mesh of 50-pixel triangles; and plain
// meshes of 50- and 200-pixel triangles; the cost a frame of drawing from a large texture that
// does not change (the texture cache's); the sky's state (a 4 x 64 gradient, each row one colour,
// the courtyard's alpha test, neither tested against depth nor writing it, no fog) in the 16 layers,
// twice: drawn as they come (the sky's pixel loop, every layer's pixels shaded), and held back and
// drawn late as the game's frames draw a sky on one thread (only what nothing else covered: the
// nearest layer's pixels, once); and the particles' state in the 16 layers.
//
// Beside the frame-like rows: single-core llvmpipe (Mesa's OSMesa with LP_NUM_THREADS=0, when the
// build found it: `make bench` installs it) drawing the same frames through OpenGL 1 (the same
// projection, texture, colours, filter, depth test, alpha test, fog and lights; a clear and glFinish
// a frame, no display copy), its trials taken in turn with the stand-in's, and the ratio of the
// speeds; then one more frame of each, and the share of pixels more than two levels apart in any
// colour channel (edges, filtering and fog round differently, so some always are).
//
// Equal threads: the stand-in draws with N rasterising threads and llvmpipe with N threads of its
// own (LP_NUM_THREADS=N), and only the rows beside llvmpipe are run. llvmpipe reads its count once
// a process, so these rows take a process of their own: the default run starts one after its own
// rows, with 4 threads (fewer if the process may use fewer processors; none on one). "threads=N"
// (N from 2 to 8) runs only these rows with N threads, "threads=1" only the one-core rows: pin such
// runs to N cores (taskset) and the one-core run to one.
//
// Each run ends with its goal: every row beside llvmpipe at least 2 x llvmpipe's speed, the lowest
// row named.
//
// A clock-probe reading (bench/clockprobe.h) comes before the rows and another after them.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/selfrun.h"
#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"

#if Z_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

// The texel at (x, y) of the benchmark's textures: red x ^ y, green 3 x, blue 5 y, and alpha 255 or,
// for the alpha-tested rows, a pattern about half of it above 127.
u8 TexelAlpha(int x, int y, bool cutOut) { return cutOut ? (u8)((x * 7) ^ (y * 3)) : 255; }
struct Rgba {
  u8 r, g, b, a;
};
Rgba PlainTexel(int x, int y, bool cutOut) { return Rgba{(u8)(x ^ y), (u8)(x * 3), (u8)(y * 5), TexelAlpha(x, y, cutOut)}; }
// The sky row's texture, 4 x 64: each row one colour, from blue at the top to pale at the bottom,
// alpha 255 but in every eighth row (left out by the alpha test).
constexpr int kSkyW = 4, kSkyH = 64;
Rgba SkyTexel(int, int y) { return Rgba{(u8)(60 + 2 * y), (u8)(110 + y), (u8)(184 + y / 2), (u8)(y % 8 == 7 ? 90 : 255)}; }
// An RGBA8 image in the console's 4 x 4 tiles (alpha and red, then green and blue) of texel(x, y).
template <typename F>
std::vector<u8> TiledTexture(int w, int h, F texel) {
  std::vector<u8> img(GXGetTexBufferSize((u16)w, (u16)h, GX_TF_RGBA8, 0, 0));
  const int tilesX = w / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      u8* tile = &img[((y / 4) * tilesX + x / 4) * 64];
      const int i = (y % 4) * 4 + x % 4;
      const Rgba t = texel(x, y);
      tile[2 * i] = t.a, tile[2 * i + 1] = t.r;
      tile[32 + 2 * i] = t.g, tile[32 + 2 * i + 1] = t.b;
    }
  return img;
}
std::vector<u8> MakeTexture(int w, int h, bool cutOut = false) {
  return TiledTexture(w, h, [cutOut](int x, int y) { return PlainTexel(x, y, cutOut); });
}

void SetUpState(GXTexObj* tex, u32 filter) {
  GXStandIn_Reset();
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
  const f32 proj[7] = {1.0f, 2.0f / 640, -1.0f, -2.0f / 480, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(proj);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, GX_COMP_RGBA8, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_CHAN_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, 0, 2);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXInitTexObjLOD(tex, filter, filter, 0, 0, 0, 0, 0, 0);
  GXLoadTexObj(tex, 0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0, 0, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_MODULATE);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(1, GX_CMP_LESS, 1);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
  GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
}

void Clear() {
  GXSetTexCopySrc(0, 0, 640, 480);
  GXSetTexCopyDst(0, 0, GX_TF_RGBA8, 0);
  GXCopyTex(nullptr, 1);
}

void Vertex(f32 x, f32 y, f32 z, f32 s, f32 t, u32 rgba = 0xFFE6C8FFu) {
  GXPosition3f32(x, y, z);
  GXColor1u32(rgba);
  GXTexCoord2f32(s, t);
}

void FullScreenQuad(f32 z) {
  GXBegin(GX_PRIM_QUADS, 0, 4);
  Vertex(0, 0, z, 0, 0);
  Vertex(640, 0, z, 2.5f, 0);
  Vertex(640, 480, z, 2.5f, 1.875f);
  Vertex(0, 480, z, 0, 1.875f);
}

// 9,600 right triangles of 32 pixels: every 8 x 8 cell split in two. The cells either line up with
// the rasteriser's 8 x 8 pixel blocks or sit (3, 5) pixels off them, as most triangles of a mesh do
// (the last row and column then run off the screen).
void SmallTriangles(f32 z, f32 offset = 0) {
  for (int cy = 0; cy < 60; ++cy)
    for (int cx = 0; cx < 80; ++cx) {
      const f32 x = cx * 8.0f + offset * 3, y = cy * 8.0f + offset * 5, s = cx / 32.0f, t = cy / 32.0f, d = 8.0f / 256;
      GXBegin(GX_PRIM_TRIANGLES, 0, 6);
      Vertex(x, y, z, s, t);
      Vertex(x + 8, y, z, s + d, t);
      Vertex(x, y + 8, z, s, t + d);
      Vertex(x + 8, y, z, s + d, t);
      Vertex(x + 8, y + 8, z, s + d, t + d);
      Vertex(x, y + 8, z, s, t + d);
    }
}

// ---- Frame-like scene -------------------------------------------------------------------------
// Eye space looking down -z with a 90-degree horizontal field of view; the drawn surfaces are
// planes tilted 45 degrees about the x axis, at a distance from the eye, so the depth along a
// screen column changes sevenfold from the top to the bottom.
const f32 kSx = 1.0f, kSy = 4.0f / 3.0f, kNear = 0.5f, kFar = 100.0f;

void SetPerspective() {
  const Mtx44 p = {
      {kSx, 0, 0, 0}, {0, kSy, 0, 0}, {0, 0, -kNear / (kFar - kNear), -kFar * kNear / (kFar - kNear)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PROJ_PERSPECTIVE);
}

struct EyePoint {
  f32 x, y, z, s, t;
};
// The point of the tilted plane at distance `dist` seen at screen pixel (px, py), with texture
// coordinates fixed to the plane, scaled so that the middle of the screen shows about one texel
// per pixel (four at the top, half of one at the bottom: the stand-in has no mipmaps).
EyePoint OnPlane(f32 px, f32 py, f32 dist) {
  const f32 c = std::sqrt(0.5f);
  const f32 dx = (px / 320.0f - 1.0f) / kSx, dy = (1.0f - py / 240.0f) / kSy;
  const f32 t = dist / (c - dy * c);  // ray (dx, dy, -1) meets (0, c, c) . p = -dist
  const f32 x = dx * t, y = dy * t, z = -t, k = 0.9f / dist;
  return {x, y, z, x * k, (y - z) * c * k};
}

// Vertex colours as GXColor1u32 takes them (red in the top byte).
u32 VertexColour(int i, int j) {
  const u32 h = (u32)i * 73856093u ^ (u32)j * 19349663u;
  return (160 + ((h >> 16) & 95)) << 24 | (128 + ((h >> 8) & 127)) << 16 | (96 + (h & 127)) << 8 | 0xFF;
}

// A tilted plane over the whole screen (its corners a little outside), colours varying by corner.
void TiltedLayer(f32 dist) {
  const f32 corners[4][2] = {{-8, -8}, {648, -8}, {648, 488}, {-8, 488}};
  GXBegin(GX_PRIM_QUADS, 0, 4);
  for (int k = 0; k < 4; ++k) {
    const EyePoint e = OnPlane(corners[k][0], corners[k][1], dist);
    GXPosition3f32(e.x, e.y, e.z);
    GXColor1u32(VertexColour(k, (int)dist));
    GXTexCoord2f32(e.s, e.t);
  }
}

// A mesh over the tilted plane: cells of 8 x 8 pixels (80 x 60 of them; or of 10 or 20 pixels a
// side), each two triangles, off the pixel blocks by (3, 5) pixels as most meshes are, one draw per
// row of cells; vertex colours vary.
struct MeshVertex {
  EyePoint e;
  u32 rgba;
  f32 n[3];  // the plane's normal, tipped a little differently at each vertex
};
std::vector<MeshVertex> gMesh;
int gMeshCols = 80, gMeshRows = 60;
void BuildMesh(f32 dist, int cell = 8) {
  const f32 c = std::sqrt(0.5f);
  gMeshCols = 640 / cell, gMeshRows = 480 / cell;
  gMesh.resize((size_t)(gMeshCols + 1) * (gMeshRows + 1));
  for (int j = 0; j <= gMeshRows; ++j)
    for (int i = 0; i <= gMeshCols; ++i) {
      const f32 a = 0.3f * std::sin(i * 0.7f), b = 0.3f * std::cos(j * 0.9f);
      gMesh[(size_t)j * (gMeshCols + 1) + i] = {OnPlane((f32)(i * cell) + 3, (f32)(j * cell) + 5, dist),
                                                VertexColour(i, j), {a, c + b, c}};
    }
}
const MeshVertex& MeshAt(int i, int j) { return gMesh[(size_t)j * (gMeshCols + 1) + i]; }
template <bool kNormals>
void MeshVertexOut(int i, int j) {
  const MeshVertex& m = MeshAt(i, j);
  GXPosition3f32(m.e.x, m.e.y, m.e.z);
  if (kNormals) GXNormal3f32(m.n[0], m.n[1], m.n[2]);
  GXColor1u32(m.rgba);
  GXTexCoord2f32(m.e.s, m.e.t);
}
template <bool kNormals = false>
void Mesh() {
  for (int j = 0; j < gMeshRows; ++j) {
    GXBegin(GX_PRIM_TRIANGLES, 0, (u16)(gMeshCols * 6));
    for (int i = 0; i < gMeshCols; ++i) {
      MeshVertexOut<kNormals>(i, j), MeshVertexOut<kNormals>(i + 1, j), MeshVertexOut<kNormals>(i, j + 1);
      MeshVertexOut<kNormals>(i + 1, j), MeshVertexOut<kNormals>(i + 1, j + 1), MeshVertexOut<kNormals>(i, j + 1);
    }
  }
}

// Colour channel 0 lit as the game lights its meshes: ambient and material from their registers,
// three far lights in different directions, clamped diffuse; alpha from the vertex. Normals are
// sent with every vertex. Off: back to the vertex colour, no normals. The ambient and the lights
// add up to less than 255 in every channel wherever they shine: the stand-in clamps the sum before
// it weighs the material, OpenGL the product after, and the two agree only below saturation.
const f32 kLightDirs[3][3] = {{0, 1, 0.3f}, {-0.7f, 0.2f, 0.7f}, {0.8f, 0.5f, 0.1f}};
const GXColor kLightColours[3] = {{110, 100, 90, 255}, {50, 60, 80, 255}, {50, 30, 20, 255}};
const GXColor kAmbient = {30, 30, 40, 255}, kMaterial = {230, 220, 200, 255};
void SetLighting(bool on) {
  if (!on) {
    GXSetVtxDesc(GX_ATTR_NRM, GX_DESC_NONE);
    GXSetChanCtrl(GX_CHAN_COLOR0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, 0, 2);
    return;
  }
  GXSetVtxDesc(GX_ATTR_NRM, GX_DESC_DIRECT);
  GXSetVtxAttrFmt(0, GX_ATTR_NRM, GX_CNT_NRM_XYZ, GX_COMP_F32, 0);
  const Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadNrmMtxImm(id, GX_PNMTX0);
  for (int l = 0; l < 3; ++l) {
    GXLightObj light;
    GXInitLightPos(&light, kLightDirs[l][0] * 100000, kLightDirs[l][1] * 100000, kLightDirs[l][2] * 100000);
    GXInitLightColor(&light, kLightColours[l]);
    GXLoadLightObjImm(&light, 1u << l);
  }
  GXSetChanAmbColor(GX_CHAN_COLOR0A0, kAmbient);
  GXSetChanMatColor(GX_CHAN_COLOR0A0, kMaterial);
  GXSetChanCtrl(GX_CHAN_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, 7, 2, 2);
  GXSetChanCtrl(GX_CHAN_ALPHA0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, 0, 2);
}

// Linear fog over the view distances the tilted layers span (about 2 to 30), toward a grey.
void SetFog(bool on) { GXSetFog(on ? 2 : 0, 4.0f, 24.0f, kNear, kFar, GXColor{150, 160, 170, 255}); }

std::vector<u8> gXfb(640 * 480 * 2);
const u8 kVFilter[7] = {8, 8, 10, 12, 10, 8, 8};
// The end of a frame: display copy with clear.
// With gKeepFrame the frame stays in place (for the comparison with llvmpipe).
bool gKeepFrame = false;
void EndFrame() { GXCopyDisp(gXfb.data(), gKeepFrame ? 0 : 1); }

int gTrials = 7;  // the first argument changes it (1 for instruction counting under a profiler)
int gThreads = 1;  // the stand-in's rasterising threads and llvmpipe's ("threads=N")

// Frames per second of the best of several short runs (the machine may be busy with other work).
// Frame-like frames clear with their display copy, best-case ones with a texture copy first.
template <typename F>
double Run(F frame, int* framesOut, bool clear = true) {
  using clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int trial = 0; trial < gTrials; ++trial) {
    const auto start = clock::now();
    for (int f = 0; f < 4; ++f) {
      if (clear) Clear();
      frame();
    }
    best = std::min(best, std::chrono::duration<double>(clock::now() - start).count());
  }
  *framesOut = 4;
  return best;
}

// Run for a plain frame and the same frame with a feature on (`feature` switches it), their trials
// taken in turn so that both see the same load on the machine: the best times of four frames of each.
template <typename A, typename B>
void RunPair(A plainFrame, B featureFrame, void (*feature)(bool), double* plain, double* with) {
  using clock = std::chrono::steady_clock;
  *plain = *with = 1e30;
  for (int trial = 0; trial < gTrials; ++trial)
    for (bool on : {false, true}) {
      feature(on);
      const auto start = clock::now();
      for (int f = 0; f < 4; ++f) on ? featureFrame() : plainFrame();
      double& best = on ? *with : *plain;
      best = std::min(best, std::chrono::duration<double>(clock::now() - start).count());
    }
  feature(false);
}

// ---- The same frames through single-core llvmpipe ------------------------------------------------
namespace lp {

bool gOn = false;

#if Z_HAVE_OSMESA
OSMesaContext gContext = nullptr;
std::vector<u8> gBuffer(640 * 480 * 4);
GLuint gPlain = 0, gCutOut = 0;  // the textures, the second with the alpha-tested rows' alpha
GLuint gSky = 0;                 // the sky row's

bool Open() {
  // Before the first context: llvmpipe reads it once a process. 0 draws on the calling thread, as
  // the stand-in's one thread does; N > 1 draws on N threads beside the calling one, as the
  // stand-in's N workers do.
  const std::string threads = std::to_string(gThreads == 1 ? 0 : gThreads);
  setenv("LP_NUM_THREADS", threads.c_str(), 1);
  gContext = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (!gContext || !OSMesaMakeCurrent(gContext, gBuffer.data(), GL_UNSIGNED_BYTE, 640, 480)) return false;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer || !std::strstr(renderer, "llvmpipe")) return false;
  // The stand-in's textures (MakeTexture, SkyTexel) in rows of RGBA.
  const auto upload = [](GLuint* tex, int w, int h, auto texel) {
    std::vector<Rgba> rgba((size_t)w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rgba[(size_t)y * w + x] = texel(x, y);
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  };
  for (bool cutOut : {true, false})
    upload(cutOut ? &gCutOut : &gPlain, 256, 256, [cutOut](int x, int y) { return PlainTexel(x, y, cutOut); });
  upload(&gSky, kSkyW, kSkyH, SkyTexel);
  glBindTexture(GL_TEXTURE_2D, gPlain);  // the rows' texture but where a state binds another
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_DITHER);
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-kNear / kSx, kNear / kSx, -kNear / kSy, kNear / kSy, kNear, kFar);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  return true;
}

void Filter(u32 filter) {
  const GLint f = filter == GX_FILTER_LINEAR ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}
void Colour(u32 rgba) { glColor4ub((u8)(rgba >> 24), (u8)(rgba >> 16), (u8)(rgba >> 8), (u8)rgba); }
// The stand-in's quad as the two triangles it draws (corners 0 1 2 and 0 2 3): OpenGL may split a
// quad along the other diagonal, which changes how the corners' colours blend.
void Layer(f32 dist) {
  const f32 corners[4][2] = {{-8, -8}, {648, -8}, {648, 488}, {-8, 488}};
  glBegin(GL_TRIANGLES);
  for (int k : {0, 1, 2, 0, 2, 3}) {
    const EyePoint e = OnPlane(corners[k][0], corners[k][1], dist);
    Colour(VertexColour(k, (int)dist));
    glTexCoord2f(e.s, e.t);
    glVertex3f(e.x, e.y, e.z);
  }
  glEnd();
}
template <bool kNormals>
void MeshVertexOut(int i, int j) {
  const MeshVertex& m = MeshAt(i, j);
  if (kNormals) glNormal3f(m.n[0], m.n[1], m.n[2]);
  Colour(m.rgba);
  glTexCoord2f(m.e.s, m.e.t);
  glVertex3f(m.e.x, m.e.y, m.e.z);
}
template <bool kNormals = false>
void Mesh() {
  for (int j = 0; j < gMeshRows; ++j) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < gMeshCols; ++i) {
      MeshVertexOut<kNormals>(i, j), MeshVertexOut<kNormals>(i + 1, j), MeshVertexOut<kNormals>(i, j + 1);
      MeshVertexOut<kNormals>(i + 1, j), MeshVertexOut<kNormals>(i + 1, j + 1), MeshVertexOut<kNormals>(i, j + 1);
    }
    glEnd();
  }
}
void Begin() {
  // (A clear leaves the depth as it is while depth writes are off, as in the particles' state.)
  GLboolean depthWrites = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  if (!depthWrites) glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!depthWrites) glDepthMask(GL_FALSE);
}
void End() { glFinish(); }
// The stand-in's lighting (SetLighting): three far lights, ambient and material from registers,
// normals made unit length as the stand-in makes them.
void Lighting(bool on) {
  if (!on) {
    glDisable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);
    return;
  }
  const auto rgba = [](GXColor c, f32 out[4]) {
    out[0] = c.r / 255.f, out[1] = c.g / 255.f, out[2] = c.b / 255.f, out[3] = c.a / 255.f;
  };
  for (int l = 0; l < 3; ++l) {
    const f32 pos[4] = {kLightDirs[l][0], kLightDirs[l][1], kLightDirs[l][2], 0.0f};
    f32 colour[4];
    rgba(kLightColours[l], colour);
    glLightfv(GL_LIGHT0 + l, GL_POSITION, pos);
    glLightfv(GL_LIGHT0 + l, GL_DIFFUSE, colour);
    glEnable(GL_LIGHT0 + l);
  }
  f32 ambient[4], material[4];
  rgba(kAmbient, ambient);
  rgba(kMaterial, material);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
  glEnable(GL_NORMALIZE);
  glEnable(GL_LIGHTING);
}
// The stand-in's fog (SetFog): linear over the view distances 4 to 24, toward a grey.
void Fog(bool on) {
  if (!on) {
    glDisable(GL_FOG);
    return;
  }
  const f32 colour[4] = {150 / 255.f, 160 / 255.f, 170 / 255.f, 1};
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 4.0f);
  glFogf(GL_FOG_END, 24.0f);
  glFogfv(GL_FOG_COLOR, colour);
  glEnable(GL_FOG);
}
// The courtyard's state (CourtyardState): the texture with cut-outs, alpha greater than 127 of 255
// drawn, fogged. Filter() sets the filters of the texture bound.
void Courtyard(bool on) {
  glBindTexture(GL_TEXTURE_2D, on ? gCutOut : gPlain);
  Filter(GX_FILTER_LINEAR);
  if (on) {
    glAlphaFunc(GL_GREATER, 127.0f / 255.0f);
    glEnable(GL_ALPHA_TEST);
  } else {
    glDisable(GL_ALPHA_TEST);
  }
  Fog(on);
}
// The sky's state (SkyState): the sky's texture, alpha greater than 127 drawn, neither tested
// against depth nor writing it, no fog.
void Sky(bool on) {
  Courtyard(on);
  Fog(false);
  if (on) {
    glBindTexture(GL_TEXTURE_2D, gSky);
    Filter(GX_FILTER_LINEAR);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  } else {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
  }
}
// The particles' state (ParticlesState): the texture with cut-outs, its alpha blending it over the
// frame (no alpha test), depth tested but not written, no fog.
void Particles(bool on) {
  glBindTexture(GL_TEXTURE_2D, on ? gCutOut : gPlain);
  Filter(GX_FILTER_LINEAR);
  if (on) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
}
// The pixels of the stand-in's frame (still in its frame buffer) more than two levels from
// llvmpipe's in any colour channel.
long PixelsOff() {
  long off = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const u32 c = GXStandIn_PeekColor(x, y);
      const u8* l = &gBuffer[((size_t)(479 - y) * 640 + x) * 4];
      int most = 0;
      for (int k = 0; k < 3; ++k) most = std::max(most, std::abs((int)((c >> (8 * k)) & 0xFF) - (int)l[k]));
      off += most > 2;
    }
  return off;
}
#else
bool Open() { return false; }
void Filter(u32) {}
void Begin() {}
void End() {}
void Layer(f32) {}
template <bool kNormals = false>
void Mesh() {}
void Lighting(bool) {}
void Fog(bool) {}
void Courtyard(bool) {}
void Sky(bool) {}
void Particles(bool) {}
long PixelsOff() { return -1; }
#endif

}  // namespace lp

long gPixelsOff = -1;  // of the last row drawn beside llvmpipe

// The goal: every row beside llvmpipe at least this many times its speed, on one core and at equal
// threads; the equal-thread rows of the default run take this many threads (or as many processors
// as the process may use, if fewer).
constexpr double kGoalVsLlvmpipe = 2.0;
constexpr int kEqualThreads = 4;

int AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The stand-in's frame and llvmpipe's, their trials taken in turn: the best times of four frames.
// Then one more frame of each, compared pixel by pixel (gPixelsOff).
template <typename A, typename B>
void RunVs(A gxFrame, B lpFrame, double* gx, double* lpBest) {
  using clock = std::chrono::steady_clock;
  *gx = *lpBest = 1e30;
  for (int trial = 0; trial < gTrials; ++trial) {
    auto start = clock::now();
    for (int f = 0; f < 4; ++f) gxFrame();
    *gx = std::min(*gx, std::chrono::duration<double>(clock::now() - start).count());
    if (!lp::gOn) continue;
    start = clock::now();
    for (int f = 0; f < 4; ++f) lpFrame();
    *lpBest = std::min(*lpBest, std::chrono::duration<double>(clock::now() - start).count());
  }
  if (!lp::gOn) return;
  gKeepFrame = true;
  gxFrame();
  gKeepFrame = false;
  lpFrame();
  gPixelsOff = lp::PixelsOff();
  Clear();
}

// Frames against llvmpipe's (RunVs): the mesh (BuildMesh), and 16 tilted layers from eye distance
// `first`, `step` apart.
void MeshVs(double* s, double* lpTime) {
  RunVs(
      [] {
        Mesh();
        EndFrame();
      },
      [] {
        lp::Begin();
        lp::Mesh();
        lp::End();
      },
      s, lpTime);
}
void LayersVs(f32 first, f32 step, double* s, double* lpTime) {
  RunVs(
      [=] {
        for (int l = 0; l < 16; ++l) TiltedLayer(first + l * step);
        EndFrame();
      },
      [=] {
        lp::Begin();
        for (int l = 0; l < 16; ++l) lp::Layer(first + l * step);
        lp::End();
      },
      s, lpTime);
}

// The llvmpipe column of a row: its rate, the stand-in's speed over it, and the share of the
// pixels of a frame more than two levels from llvmpipe's.
// The row beside llvmpipe with the lowest speed over it so far, for the goal.
double gLowestVs = 1e30;
std::string gLowestRow;
void PrintVs(const std::string& row, double gx, double lpTime, double perFrame, const char* unit) {
  if (!lp::gOn) {
    std::printf("\n");
    return;
  }
  const double rate = perFrame * 4 / lpTime / 1e6;
  if (lpTime / gx < gLowestVs) gLowestVs = lpTime / gx, gLowestRow = row;
  std::printf("  llvmpipe %7.*f %s: %.2f x; %.2f %% of pixels more than 2 levels off\n", rate < 10 ? 3 : 1, rate, unit,
              lpTime / gx, 100.0 * (double)gPixelsOff / (640.0 * 480.0));
}

// The courtyard's state: a texture with cut-outs (alpha greater than 127 drawn), linear fog,
// opaque, depth tested and written. Off: back to the plain texture, no alpha test, no fog.
GXTexObj* gCutOutTex = nullptr;
GXTexObj* gPlainTexObj = nullptr;
void CourtyardState(bool on) {
  GXLoadTexObj(on ? gCutOutTex : gPlainTexObj, 0);
  if (on)
    GXSetAlphaCompare(GX_CMP_GREATER, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
  else
    GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
  SetFog(on);
  lp::Courtyard(on);
}

// The sky's state, as a sky dome is drawn behind everything: a gradient down the texture
// (SkyTexel), the courtyard's alpha test, no fog, neither tested against depth nor writing it.
GXTexObj* gSkyTex = nullptr;
void SkyState(bool on) {
  CourtyardState(on);
  if (on) GXLoadTexObj(gSkyTex, 0);
  SetFog(false);
  GXSetZMode(on ? 0 : 1, GX_CMP_LESS, on ? 0 : 1);
  lp::Sky(on);
}

// The sky's state with its triangles drawn as they come, not held back to be drawn late.
void SkyLoopState(bool on) {
  GXStandIn_SetLateBackdrop(!on);
  SkyState(on);
}

// The particles' state, as smoke and sparks are drawn over the scene: the texture with cut-outs,
// its alpha blending it over the frame (one minus it) with no alpha test, depth tested (less) but
// not written, no fog.
void ParticlesState(bool on) {
  GXLoadTexObj(on ? gCutOutTex : gPlainTexObj, 0);
  GXSetBlendMode(on ? GX_BM_BLEND : GX_BM_NONE, on ? GX_BL_SRCALPHA : GX_BL_ONE, on ? GX_BL_INVSRCALPHA : GX_BL_ZERO,
                 5);
  GXSetZMode(1, GX_CMP_LESS, on ? 0 : 1);
  lp::Particles(on);
}

// ---- Combiner programs ---------------------------------------------------------------------------
struct CombinerTextures {
  std::vector<u8> indices, planes[3];
  std::vector<u8> palettes[2];
  GXTlutObj tlut[2];
  GXTexObj ci[2], plane[3];
};
CombinerTextures* gComb = nullptr;
GXTexObj* gPlainTex = nullptr;

void MakeCombinerTextures(CombinerTextures* c) {
  c->indices.resize(GXGetTexBufferSize(256, 256, GX_TF_C8, 0, 0));
  for (size_t i = 0; i < c->indices.size(); ++i) c->indices[i] = (u8)(i * 7 ^ i >> 5);
  for (int p = 0; p < 2; ++p) {
    c->palettes[p].resize(512);
    for (int e = 0; e < 256; ++e) c->palettes[p][2 * e] = (u8)(e * (p + 3)), c->palettes[p][2 * e + 1] = (u8)(255 - e);
    GXInitTlutObj(&c->tlut[p], c->palettes[p].data(), GX_TL_IA8, 256);
    GXInitTexObjCI(&c->ci[p], c->indices.data(), 256, 256, GX_TF_C8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0, (u32)p);
  }
  for (int p = 0; p < 3; ++p) {
    c->planes[p].resize(GXGetTexBufferSize(256, 256, GX_TF_I8, 0, 0));
    for (size_t i = 0; i < c->planes[p].size(); ++i) c->planes[p][i] = (u8)(i * (p + 1) >> 3);
    GXInitTexObj(&c->plane[p], c->planes[p].data(), 256, 256, GX_TF_I8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  }
}

void SetStage(u32 stage, u32 coord, u32 map, u32 chan, const u32 c[4], const u32 a[4], u8 clamp, u32 cop = GX_TEV_ADD,
              u32 aop = GX_TEV_ADD, u32 scale = GX_CS_SCALE_1) {
  GXSetTevOrder(stage, coord, map, chan);
  GXSetTevColorIn(stage, c[0], c[1], c[2], c[3]);
  GXSetTevAlphaIn(stage, a[0], a[1], a[2], a[3]);
  GXSetTevColorOp(stage, cop, GX_TB_ZERO, scale, clamp, GX_TEVPREV);
  GXSetTevAlphaOp(stage, aop, GX_TB_ZERO, GX_CS_SCALE_1, clamp, GX_TEVPREV);
}

// Back to the one-stage modulate of the plain rows.
void PlainProgram() {
  GXLoadTexObj(gPlainTex, 0);
  GXSetNumChans(1);
  GXSetNumTexGens(1);
  for (u32 s = 0; s < 4; ++s) GXSetTevSwapMode(s, 0, 0);
  GXSetTevOrder(0, 0, 0, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_MODULATE);
  GXSetNumTevStages(1);
}

void SetPalettised(bool on) {
  if (!on) return PlainProgram();
  const CombinerTextures& c = *gComb;
  GXLoadTlut(&c.tlut[0], 0);
  GXLoadTlut(&c.tlut[1], 1);
  GXLoadTexObj(&c.ci[0], 0);
  GXLoadTexObj(&c.ci[1], 1);
  GXSetTevSwapModeTable(1, 0, 3, 3, 3);
  GXSetTevSwapModeTable(2, 2, 2, 2, 3);
  GXSetTevSwapMode(0, 0, 1);
  GXSetTevSwapMode(1, 0, 2);
  GXSetTevKColor(0, GXColor{255, 255, 0, 0});
  GXSetTevKColor(1, GXColor{0, 0, 255, 255});
  GXSetTevColor(GX_TEVREG2, GXColor{255, 255, 255, 255});
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  GXSetTevKColorSel(1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(1, GX_TEV_KASEL_K1_A);
  const u32 zeroA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
  const u32 a0[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO};
  const u32 b0[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV};
  const u32 b1[4] = {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO};
  const u32 c0[4] = {GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO};
  const u32 c1[4] = {GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO};
  const u32 d0[4] = {GX_CC_ZERO, GX_CC_CPREV, GX_CC_C2, GX_CC_ZERO};
  const u32 d1[4] = {GX_CA_ZERO, GX_CA_APREV, GX_CA_A2, GX_CA_ZERO};
  SetStage(0, 0, 0, GX_COLOR_NULL, a0, zeroA, 0);
  SetStage(1, 0, 1, GX_COLOR_NULL, b0, b1, 1);
  SetStage(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0, c0, c1, 1);
  SetStage(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, d0, d1, 1);
  GXSetNumTevStages(4);
}

void SetYuv(bool on) {
  if (!on) return PlainProgram();
  const CombinerTextures& c = *gComb;
  GXLoadTexObj(&c.plane[0], 0);
  GXLoadTexObj(&c.plane[1], 2);
  GXLoadTexObj(&c.plane[2], 4);
  GXSetNumChans(0);
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(1, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXSetTevColorS10(GX_TEVREG0, GXColorS10{-90, 0, -114, 135});
  GXSetTevKColor(0, GXColor{0, 0, 226, 88});
  GXSetTevKColor(1, GXColor{179, 0, 0, 182});
  GXSetTevKColor(2, GXColor{255, 0, 255, 128});
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel(1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(1, GX_TEV_KASEL_K1_A);
  GXSetTevKColorSel(3, GX_TEV_KCSEL_K2);
  const u32 a0[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0};
  const u32 a1[4] = {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0};
  const u32 b0[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV};
  const u32 b1[4] = {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV};
  const u32 c0[4] = {GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV};
  const u32 c1[4] = {GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV};
  const u32 d0[4] = {GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO};
  const u32 d1[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
  SetStage(0, 1, 2, GX_COLOR_NULL, a0, a1, 0, GX_TEV_ADD, GX_TEV_SUB);
  SetStage(1, 1, 4, GX_COLOR_NULL, b0, b1, 0, GX_TEV_ADD, GX_TEV_SUB, GX_CS_SCALE_2);
  SetStage(2, 0, 0, GX_COLOR_NULL, c0, c1, 1);
  SetStage(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, d0, d1, 1);
  GXSetNumTevStages(4);
}

}  // namespace

// Arguments (all optional): the number of timed trials per row (1 for counting instructions under
// a profiler), the one row to run (1..27, in the order printed; 0 runs them all), and "alone" to
// leave llvmpipe out (the stand-in's instructions under a profiler without llvmpipe's set-up);
// "hash" after them hashes the frame's colours at every display copy (the frame-like rows) and
// prints the hash at the end: two builds that draw alike print the same; "threads=N" runs only the
// equal-thread rows with N threads, "threads=1" only the one-core rows (see the top of this file).
int main(int argc, char** argv) {
  if (argc > 1) gTrials = std::max(1, std::atoi(argv[1]));
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  const bool alone = argc > 3 && std::strcmp(argv[3], "alone") == 0;
  const bool hash = std::any_of(argv + std::min(argc, 3), argv + argc, [](const char* a) { return std::strcmp(a, "hash") == 0; });
  bool threadsGiven = false;
  for (int a = 3; a < argc; ++a)
    if (std::strncmp(argv[a], "threads=", 8) == 0) {
      gThreads = std::clamp(std::atoi(argv[a] + 8), 1, 8);
      threadsGiven = true;
    }
  GXStandIn_SetRasterThreads(gThreads);
  const bool allRows = only == 0 && gThreads == 1;  // with threads, only the rows beside llvmpipe
  GXStandIn_SetFrameHash(hash);
  std::vector<u8> texels = MakeTexture(256, 256);
  GXTexObj tex;
  GXInitTexObj(&tex, texels.data(), 256, 256, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  const double px = 640.0 * 480.0;
  int row = 0;
  int frames;
  double s;
  lp::gOn = !alone && lp::Open();
  bench::PrintClockProbe("before");
  if (gThreads == 1)
    std::printf("software rasteriser, 640 x 480, one core, 256 x 256 RGBA8 texture, modulate, depth less\n");
  else
    std::printf("software rasteriser, 640 x 480, %d rasterising threads, 256 x 256 RGBA8 texture, modulate, depth less\n",
                gThreads);
  std::printf("frame-like: perspective, varying vertex colours, display copy with clear in every frame\n");
  if (!lp::gOn)
    std::printf("(no llvmpipe column: OSMesa with llvmpipe was not found when building; `make bench` installs it)\n");
  else if (gThreads == 1)
    std::printf("beside them single-core llvmpipe drawing the same frames, and the stand-in's speed over it\n");
  else
    std::printf("beside them llvmpipe with %d threads drawing the same frames, and the stand-in's speed over it\n",
                gThreads);
  double lpTime = 0.0;
  for (u32 filter : {GX_FILTER_LINEAR, GX_FILTER_NEAR}) {
    const char* fname = filter == GX_FILTER_LINEAR ? "linear" : "nearest";
    SetUpState(&tex, filter);
    SetPerspective();
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    lp::Filter(filter);
    if (only == 0 || only == ++row) {
      LayersVs(12.0f, -0.5f, &s, &lpTime);
      std::printf("  16 full-screen layers back to front (%s): %7.1f Mpixels/s  (%.1f frames/s)", fname,
                  16 * px * 4 / s / 1e6, 4 / s);
      PrintVs(std::string("16 layers, ") + fname, s, lpTime, 16 * px, "Mpixels/s");
    }
    if (only == 0 || only == ++row) {
      LayersVs(2.0f, 0.5f, &s, &lpTime);
      std::printf("  1 visible + 15 rejected by depth (%s):  %7.1f Mpixels/s  (%.1f frames/s)", fname,
                  16 * px * 4 / s / 1e6, 4 / s);
      PrintVs(std::string("1 visible + 15 rejected, ") + fname, s, lpTime, 16 * px, "Mpixels/s");
    }
    if (only == 0 || only == ++row) {
      BuildMesh(3.0f);
      MeshVs(&s, &lpTime);
      std::printf("  mesh of 9,600 triangles of 32 pixels (%s): %7.2f Mtriangles/s, %7.1f Mpixels/s  (%.1f frames/s)",
                  fname, 9600.0 * 4 / s / 1e6, px * 4 / s / 1e6, 4 / s);
      PrintVs(std::string("mesh of 32-pixel triangles, ") + fname, s, lpTime, 9600.0, "Mtriangles/s");
    }
  }
  if (allRows || only == ++row) {
    // A drawn frame (every pixel different), copied without clear; then a frame of one colour (as
    // with rasterising off) copied with clear.
    SetUpState(&tex, GX_FILTER_LINEAR);
    SetPerspective();
    BuildMesh(3.0f);
    Mesh();
    s = Run([] { GXCopyDisp(gXfb.data(), 0); }, &frames, false);
    const double copy = s / frames * 1e3;
    s = Run([] { GXCopyDisp(gXfb.data(), 1); }, &frames, false);
    std::printf("  display copy to YUYV: drawn frame %.3f ms; one-colour frame, with clear %.3f ms\n", copy,
                s / frames * 1e3);
    Mesh();
    GXSetCopyFilter(0, nullptr, 1, kVFilter);
    s = Run([] { GXCopyDisp(gXfb.data(), 0); }, &frames, false);
    GXSetCopyFilter(0, nullptr, 0, kVFilter);
    std::printf("  display copy with the vertical filter: drawn frame %.3f ms\n", s / frames * 1e3);
  }
  if (only == 0 || only == ++row) {
    SetUpState(&tex, GX_FILTER_LINEAR);
    SetPerspective();
    BuildMesh(3.0f);
    double plain, lit;
    RunPair(
        [] {
          Mesh<false>();
          EndFrame();
        },
        [] {
          Mesh<true>();
          EndFrame();
        },
        SetLighting, &plain, &lit);
    std::printf("  mesh of 9,600 triangles lit by 3 lights (linear): %5.2f Mtriangles/s, unlit %5.2f: %3.0f%%",
                9600.0 * 4 / lit / 1e6, 9600.0 * 4 / plain / 1e6, 100.0 * plain / lit);
    SetLighting(true);
    lp::Filter(GX_FILTER_LINEAR);
    lp::Lighting(true);
    RunVs(
        [] {
          Mesh<true>();
          EndFrame();
        },
        [] {
          lp::Begin();
          lp::Mesh<true>();
          lp::End();
        },
        &s, &lpTime);
    lp::Lighting(false);
    SetLighting(false);
    PrintVs("lit mesh", s, lpTime, 9600.0, "Mtriangles/s lit");
  }
  if (only == 0 || only == ++row) {
    SetUpState(&tex, GX_FILTER_LINEAR);
    SetPerspective();
    double plain, fogged;
    auto layers = [] {
      for (int l = 0; l < 16; ++l) TiltedLayer(12.0f - l * 0.5f);
      EndFrame();
    };
    RunPair(layers, layers, SetFog, &plain, &fogged);
    std::printf("  16 full-screen layers back to front, fogged (linear): %6.1f Mpixels/s, plain %6.1f: %3.0f%%",
                16 * px * 4 / fogged / 1e6, 16 * px * 4 / plain / 1e6, 100.0 * plain / fogged);
    SetFog(true);
    lp::Filter(GX_FILTER_LINEAR);
    lp::Fog(true);
    RunVs(layers,
          [] {
            lp::Begin();
            for (int l = 0; l < 16; ++l) lp::Layer(12.0f - l * 0.5f);
            lp::End();
          },
          &s, &lpTime);
    lp::Fog(false);
    SetFog(false);
    PrintVs("fogged layers", s, lpTime, 16 * px, "Mpixels/s fogged");
  }
  if (gThreads == 1) std::printf("best case: orthographic, one constant colour, no display copy\n");
  for (u32 filter : {GX_FILTER_LINEAR, GX_FILTER_NEAR}) {
    const char* fname = filter == GX_FILTER_LINEAR ? "linear" : "nearest";
    SetUpState(&tex, filter);
    if (allRows || only == ++row) {
      s = Run(
          [] {
            for (int l = 0; l < 16; ++l) FullScreenQuad(0.9f - l * 0.05f);
          },
          &frames);
      std::printf("  16 full-screen layers back to front (%s): %7.1f Mpixels/s  (%.1f frames/s)\n", fname,
                  16 * px * frames / s / 1e6, frames / s);
    }
    if (allRows || only == ++row) {
      s = Run(
          [] {
            for (int l = 0; l < 16; ++l) FullScreenQuad(0.1f + l * 0.05f);
          },
          &frames);
      std::printf("  1 visible + 15 rejected by depth (%s):  %7.1f Mpixels/s  (%.1f frames/s)\n", fname,
                  16 * px * frames / s / 1e6, frames / s);
    }
    if (allRows || only == ++row) {
      s = Run([] { SmallTriangles(0.5f); }, &frames);
      std::printf("  9,600 triangles of 32 pixels (%s):      %7.2f Mtriangles/s, %7.1f Mpixels/s  (%.1f frames/s)\n",
                  fname, 9600.0 * frames / s / 1e6, px * frames / s / 1e6, frames / s);
    }
    if (allRows || only == ++row) {
      s = Run([] { SmallTriangles(0.5f, 1); }, &frames);
      std::printf("  9,600 triangles of 32 pixels off the blocks (%s): %7.2f Mtriangles/s  (%.1f frames/s)\n", fname,
                  9600.0 * frames / s / 1e6, frames / s);
    }
  }
  // Rows added later (their numbers follow the combiner rows).
  std::vector<u8> cutOutTexels = MakeTexture(256, 256, true);
  GXTexObj cutOut;
  GXInitTexObj(&cutOut, cutOutTexels.data(), 256, 256, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  GXInitTexObjLOD(&cutOut, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  gCutOutTex = &cutOut;
  gPlainTexObj = &tex;
  std::vector<u8> skyTexels = TiledTexture(kSkyW, kSkyH, SkyTexel);
  GXTexObj sky;
  GXInitTexObj(&sky, skyTexels.data(), kSkyW, kSkyH, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  GXInitTexObjLOD(&sky, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  gSkyTex = &sky;
  const auto meshRow = [&](int cell, bool courtyard) {
    SetUpState(&tex, GX_FILTER_LINEAR);
    SetPerspective();
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    lp::Filter(GX_FILTER_LINEAR);
    CourtyardState(courtyard);
    BuildMesh(3.0f, cell);
    MeshVs(&s, &lpTime);
    CourtyardState(false);
    const double tris = 2.0 * gMeshCols * gMeshRows;
    std::printf("  %s mesh of %.0f triangles of %d pixels (linear): %6.2f Mtriangles/s  (%.1f frames/s)",
                courtyard ? "courtyard state:" : "perspective", tris, cell * cell / 2, tris * 4 / s / 1e6, 4 / s);
    PrintVs(std::string(courtyard ? "courtyard mesh of " : "mesh of ") + std::to_string(cell * cell / 2) +
                "-pixel triangles",
            s, lpTime, tris, "Mtriangles/s");
  };
  // The 16 layers back to front under a state of their own (set by `state`), beside llvmpipe.
  const auto layersRow = [&](void (*state)(bool), const char* name, const char* label) {
    SetUpState(&tex, GX_FILTER_LINEAR);
    SetPerspective();
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    state(true);
    LayersVs(12.0f, -0.5f, &s, &lpTime);
    state(false);
    std::printf("  %s: %6.1f Mpixels/s  (%.1f frames/s)", name, 16 * px * 4 / s / 1e6, 4 / s);
    PrintVs(label, s, lpTime, 16 * px, "Mpixels/s");
  };
  const auto laterRows = [&](int first) {
    int r = first;
    if (only == 0 || only >= first)
      std::printf("the courtyard's state (a texture with cut-outs, alpha test greater than 127, fog, opaque), and\n"
                  "meshes of 50 and 200 pixels; frame-like, beside llvmpipe\n");
    if (only == 0 || only == r++)
      layersRow(CourtyardState, "courtyard state: 16 full-screen layers back to front", "courtyard layers");
    if (only == 0 || only == r++) meshRow(10, true);
    if (only == 0 || only == r++) meshRow(10, false);
    if (only == 0 || only == r++) meshRow(20, false);
    if (allRows || only == r++) {
      // The texture cache: frames of one 8 x 8 quad from a 1024 x 1024 image that does not change
      // (the display copy of a few pixels only), against the same from a 4 x 4 image; the trials
      // short enough for neither to be dropped from the cache in the other's.
      std::vector<u8> bigTexels = MakeTexture(1024, 1024), smallTexels = MakeTexture(4, 4);
      static GXTexObj big, small;
      GXInitTexObj(&big, bigTexels.data(), 1024, 1024, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
      GXInitTexObj(&small, smallTexels.data(), 4, 4, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
      SetUpState(&small, GX_FILTER_LINEAR);
      GXInitTexObjLOD(&big, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
      GXSetDispCopySrc(0, 0, 16, 2);
      GXSetDispCopyDst(16, 2);
      static bool useBig = false;
      const auto quadFrame = [] {
        GXLoadTexObj(useBig ? &big : &small, 0);
        GXBegin(GX_PRIM_QUADS, 0, 4);
        Vertex(0, 0, 0.5f, 0, 0);
        Vertex(8, 0, 0.5f, 1, 0);
        Vertex(8, 8, 0.5f, 1, 1);
        Vertex(0, 8, 0.5f, 0, 1);
        GXCopyDisp(gXfb.data(), 1);
      };
      double plain = 0, with = 0;
      for (bool b : {true, false}) {  // the first decode of each
        useBig = b;
        quadFrame();
      }
      RunPair([&] { for (int k = 0; k < 16; ++k) quadFrame(); }, [&] { for (int k = 0; k < 16; ++k) quadFrame(); },
              [](bool on) { useBig = on; }, &plain, &with);
      std::printf("  an unchanged 1024 x 1024 texture, each frame: %.2f us a frame more than a 4 x 4 one\n",
                  (with - plain) / (4 * 16) * 1e6);
    }
    // The sky's pixel loop: the layers drawn as they come. Then the same frames as the game draws
    // them on one thread, the sky held back and drawn last over what nothing else covered: here the
    // nearest layer's pixels once, the rest of the 16 hidden (no row with rasterising threads, which
    // draw a sky as it comes).
    if (only == 0 || only == r++)
      layersRow(SkyLoopState, "sky state (no depth test or write), drawn as it comes: 16 full-screen layers",
                "sky layers");
    if ((only == 0 && gThreads == 1) || only == r++)
      layersRow(SkyState, "sky state, held and drawn late over what nothing covers: 16 full-screen layers",
                "sky layers held");
    if (only == 0 || only == r++)
      layersRow(ParticlesState, "particles' state (blended, depth tested, not written): 16 full-screen layers",
                "particles' layers");
  };
  if (gThreads == 1) std::printf("combiner programs: 16 full-screen layers back to front (linear), against one-stage modulate\n");
  CombinerTextures comb;
  MakeCombinerTextures(&comb);
  gComb = &comb;
  gPlainTex = &tex;
  const struct {
    const char* name;
    void (*set)(bool);
  } programs[] = {{"palettised modulate, 4 stages", SetPalettised}, {"YUV, 4 stages, 3 planes", SetYuv}};
  for (const auto& p : programs) {
    if (!(allRows || only == ++row)) continue;
    SetUpState(&tex, GX_FILTER_LINEAR);
    double plain, with;
    auto layers = [] {
      Clear();
      for (int l = 0; l < 16; ++l) FullScreenQuad(0.9f - l * 0.05f);
    };
    RunPair(layers, layers, p.set, &plain, &with);
    std::printf("  %-30s %7.1f Mpixels/s, one stage %7.1f: %3.0f%%\n", p.name, 16 * px * 4 / with / 1e6,
                16 * px * 4 / plain / 1e6, 100.0 * plain / with);
  }
  laterRows(row + 1);
  if (hash) std::printf("frame hash %016llx\n", (unsigned long long)GXStandIn_FrameHash());
  if (lp::gOn && only == 0) {
    char threads[32];
    std::snprintf(threads, sizeof threads, gThreads == 1 ? "one core" : "%d threads each", gThreads);
    std::printf("goal: raster rows at least %.1f x llvmpipe, %s: lowest %.2f x (%s): %s\n", kGoalVsLlvmpipe, threads,
                gLowestVs, gLowestRow.c_str(), gLowestVs >= kGoalVsLlvmpipe ? "met" : "MISSED");
  }
  bench::PrintClockProbe("after");
  // The rows at equal threads in a process of their own (llvmpipe reads its count once a process).
  if (lp::gOn && only == 0 && !hash && !threadsGiven) {
    const int n = std::min(kEqualThreads, AllowedProcessors());
    if (n < 2) {
      std::printf("(no equal-thread rows: this process may run on one processor only)\n");
      return 0;
    }
    std::printf("== the same rows at equal threads (a process of its own):\n");
    const int status = bench::RunSelf({std::to_string(gTrials), "0", "threads=" + std::to_string(n)});
    if (status != 0) std::printf("(the equal-thread run ended with status %d)\n", status);
  }
  return 0;
}
