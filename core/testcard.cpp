// The renderer's test card, run as a named root until the renderer's own test view takes its
// place: colour bars and grey steps; a 3D scene with a textured checkerboard floor in
// perspective (linear filtering, repeat) under linear fog, a sphere lit per vertex by two
// coloured lights, a cube turning with the frame count, and translucent squares blended over
// each other; a smooth grey ramp and a hue strip.
//
// The card draws straight through the graphics library before the frame's swap: it sets every
// graphics state it uses and leaves the state of the GL layer alone.
#include "core/testcard.h"

#include <cmath>

#include "platform/gx/gx.h"
#include "platform/gx/mtx.h"
#include "platform/vi/vi.h"

namespace {

constexpr f32 kWidth = 640.0f, kHeight = 480.0f;
constexpr f32 kBarsBottom = 96.0f;    // colour bars from the top down to here
constexpr f32 kRampBottom = 128.0f;   // then the grey steps, then the scene
constexpr f32 kSceneBottom = 416.0f;  // then a smooth grey ramp and a smooth hue strip
constexpr f32 kNear = 0.5f, kFar = 60.0f;
constexpr f32 kFloorFar = -50.0f;  // the floor's far edge (z)
constexpr f32 kFogStart = 8.0f, kFogEnd = 36.0f;
constexpr GXColor kHorizon = {176, 192, 212, 255};
constexpr GXColor kSkyTop = {28, 52, 112, 255};
constexpr f32 kTurnRate = 0.6f;  // radians a second of the turning cube

// The floor's texture: 16 x 16 texels of RGB565 in 4 x 4 tiles (big-endian), four checks of 8 x 8.
alignas(32) u8 sChecker[16 * 16 * 2];
GXTexObj sCheckerObj;

// A unit sphere as strips from pole to pole: position = normal.
constexpr int kSlices = 24, kStacks = 12;
f32 sSphere[kStacks + 1][kSlices + 1][3];

f32 sTime = 0.0f;  // seconds of card time
bool sMade = false;

void MakeChecker() {
  const auto rgb565 = [](u32 r, u32 g, u32 b) { return (u16)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); };
  const u16 light = rgb565(224, 220, 200), dark = rgb565(56, 72, 96);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const u16 v = ((x / 8) ^ (y / 8)) ? dark : light;
      const int at = ((y / 4) * 4 + x / 4) * 16 + (y % 4) * 4 + x % 4;
      sChecker[2 * at] = (u8)(v >> 8);
      sChecker[2 * at + 1] = (u8)v;
    }
  GXInitTexObj(&sCheckerObj, sChecker, 16, 16, GX_TF_RGB565, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  GXInitTexObjLOD(&sCheckerObj, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
}

void MakeSphere() {
  const f32 pi = 3.14159265f;
  for (int i = 0; i <= kStacks; ++i) {
    const f32 lat = pi * (f32)i / kStacks;
    for (int j = 0; j <= kSlices; ++j) {
      const f32 lon = 2.0f * pi * (f32)j / kSlices;
      sSphere[i][j][0] = std::sin(lat) * std::cos(lon);
      sSphere[i][j][1] = std::cos(lat);
      sSphere[i][j][2] = -std::sin(lat) * std::sin(lon);
    }
  }
}

// ---- Matrices -----------------------------------------------------------------------------
void Identity(Mtx m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

void RotateY(Mtx m, f32 a) {
  Identity(m);
  m[0][0] = m[2][2] = std::cos(a);
  m[0][2] = std::sin(a);
  m[2][0] = -m[0][2];
}

void RotateX(Mtx m, f32 a) {
  Identity(m);
  m[1][1] = m[2][2] = std::cos(a);
  m[2][1] = std::sin(a);
  m[1][2] = -m[2][1];
}

// The view from `eye` toward `at`, y up.
void LookAt(Mtx m, const f32 eye[3], const f32 at[3]) {
  f32 back[3] = {eye[0] - at[0], eye[1] - at[1], eye[2] - at[2]};
  const f32 bl = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
  for (f32& v : back) v /= bl;
  f32 right[3] = {back[2], 0.0f, -back[0]};  // up x back with up = y
  const f32 rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
  right[0] /= rl, right[2] /= rl;
  const f32 up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                     back[0] * right[1] - back[1] * right[0]};
  const f32* rows[3] = {right, up, back};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = rows[r][c];
    m[r][3] = -(rows[r][0] * eye[0] + rows[r][1] * eye[1] + rows[r][2] * eye[2]);
  }
}

void MulPoint(const Mtx m, const f32 p[3], f32 out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
}

// Loads a model-view matrix and its normal matrix into slot 0.
void LoadModelView(const Mtx mv) {
  Mtx nrm;
  GXLoadPosMtxImm(mv, GX_PNMTX0);
  if (PSMTXInvXpose(mv, nrm)) GXLoadNrmMtxImm(nrm, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
}

// ---- Passes -------------------------------------------------------------------------------
// Flat 2D drawing over the whole frame in pixels (x right, y down, z 0 near .. 1 far): vertex
// colours, no texture, no blending, no fog. The depth test is on (less or equal, updating) only
// because that is the state the rasteriser's fast opaque loops take.
void Begin2D() {
  GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
  GXSetScissor(0, 0, (u32)kWidth, (u32)kHeight);
  const f32 proj[7] = {1.0f, 2.0f / kWidth, -1.0f, -2.0f / kHeight, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(proj);
  Mtx id;
  Identity(id);
  GXLoadPosMtxImm(id, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_CHAN_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, 0, 2);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_PASSCLR);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(1, GX_CMP_LEQUAL, 1);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
  GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
  GXSetFog(0, 0, 0, 0, 0, kHorizon);
  GXSetColorUpdate(1);
}

// A rectangle from colour `top` at y0 to colour `bottom` at y1, at depth z.
void Rect(f32 x0, f32 y0, f32 x1, f32 y1, GXColor top, GXColor bottom, f32 z = 0.0f) {
  GXBegin(GX_PRIM_QUADS, 0, 4);
  GXPosition3f32(x0, y0, z);
  GXColor4u8(top.r, top.g, top.b, top.a);
  GXPosition3f32(x1, y0, z);
  GXColor4u8(top.r, top.g, top.b, top.a);
  GXPosition3f32(x1, y1, z);
  GXColor4u8(bottom.r, bottom.g, bottom.b, bottom.a);
  GXPosition3f32(x0, y1, z);
  GXColor4u8(bottom.r, bottom.g, bottom.b, bottom.a);
  GXEnd();
}
void Rect(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c) { Rect(x0, y0, x1, y1, c, c); }

// A rectangle from colour `left` at x0 to colour `right` at x1.
void RectAcross(f32 x0, f32 y0, f32 x1, f32 y1, GXColor left, GXColor right) {
  GXBegin(GX_PRIM_QUADS, 0, 4);
  const GXColor* c[4] = {&left, &right, &right, &left};
  const f32 xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xy[i][0], xy[i][1], 0.0f);
    GXColor4u8(c[i]->r, c[i]->g, c[i]->b, c[i]->a);
  }
  GXEnd();
}

// At the top seventy-five per cent colour bars, then sixteen grey steps from black to white; at
// the bottom a smooth ramp from black to white, then the hues round the colour circle.
void DrawBarsAndRamps() {
  static const GXColor kBars[8] = {{191, 191, 191, 255}, {191, 191, 0, 255}, {0, 191, 191, 255}, {0, 191, 0, 255},
                                   {191, 0, 191, 255},   {191, 0, 0, 255},   {0, 0, 191, 255},   {0, 0, 0, 255}};
  for (int i = 0; i < 8; ++i) Rect(80.0f * i, 0, 80.0f * (i + 1), kBarsBottom, kBars[i]);
  for (int i = 0; i < 16; ++i) {
    const u8 v = (u8)(17 * i);
    Rect(40.0f * i, kBarsBottom, 40.0f * (i + 1), kRampBottom, GXColor{v, v, v, 255});
  }
  const f32 mid = 0.5f * (kSceneBottom + kHeight);
  RectAcross(0, kSceneBottom, kWidth, mid, GXColor{0, 0, 0, 255}, GXColor{255, 255, 255, 255});
  static const GXColor kHues[7] = {{255, 0, 0, 255}, {255, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 255, 255},
                                   {0, 0, 255, 255}, {255, 0, 255, 255}, {255, 0, 0, 255}};
  const f32 step = kWidth / 6.0f;
  for (int i = 0; i < 6; ++i) RectAcross(step * i, mid, step * (i + 1), kHeight, kHues[i], kHues[i + 1]);
}

// The sky down to the horizon line, just short of the far end of the depth range (where the
// frame's depth starts: the swap's copy clears it there) and behind everything in the scene.
void DrawSky(f32 horizon) { Rect(0, kRampBottom, kWidth, horizon, kSkyTop, kHorizon, 0.9999f); }

// The scene's camera: the view from `eye` toward `at`, and its perspective projection.
struct Camera {
  Mtx view;
  Mtx44 proj;
};

void MakeCamera(Camera* cam) {
  const f32 eye[3] = {0.0f, 1.5f, 7.0f}, at[3] = {0.0f, 1.3f, 0.0f};
  LookAt(cam->view, eye, at);
  const f32 f = 1.0f / std::tan(0.5f * 0.8f);  // about 46 degrees high
  Mtx44& p = cam->proj;
  for (auto& row : p)
    for (f32& v : row) v = 0.0f;
  p[0][0] = f * (kSceneBottom - kRampBottom) / kWidth;
  p[1][1] = f;
  p[2][2] = -kNear / (kFar - kNear);
  p[2][3] = -kFar * kNear / (kFar - kNear);
  p[3][2] = -1.0f;
}

// Where a world point in front of the camera lands on the screen, in pixels down.
f32 ScreenY(const Camera& cam, const f32 world[3]) {
  f32 e[3];
  MulPoint(cam.view, world, e);
  const f32 ndcY = cam.proj[1][1] * e[1] / -e[2];
  return kRampBottom + (kSceneBottom - kRampBottom) * 0.5f * (1.0f - ndcY);
}

void Begin3D(const Camera& cam) {
  const f32 top = kRampBottom, height = kSceneBottom - kRampBottom;
  GXSetViewport(0, top, kWidth, height, 0, 1);
  GXSetScissor(0, (u32)top, (u32)kWidth, (u32)height);
  GXSetProjection(cam.proj, GX_PROJ_PERSPECTIVE);
  GXSetZMode(1, GX_CMP_LEQUAL, 1);
}

void DrawFloor(const Mtx view) {
  LoadModelView(view);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXLoadTexObj(&sCheckerObj, GX_TEXMAP0);
  GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_MODULATE);
  GXSetFog(2, kFogStart, kFogEnd, kNear, kFar, kHorizon);
  // One texture repeat (two checks) every two units.
  const f32 x0 = -80.0f, x1 = 80.0f, z0 = kFloorFar, z1 = 12.0f;
  const f32 corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
  GXBegin(GX_PRIM_QUADS, 0, 4);
  for (const auto& c : corners) {
    GXPosition3f32(c[0], 0.0f, c[1]);
    GXColor4u8(255, 255, 255, 255);
    GXTexCoord2f32(0.5f * c[0], 0.5f * c[1]);
  }
  GXEnd();
  GXSetFog(0, 0, 0, 0, 0, kHorizon);
  GXSetNumTexGens(0);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_PASSCLR);
}

// Positions with normals, lit by a warm light from the upper left and a cool one from the right
// over a dim ambient; the material comes from its register.
void BeginLit(const Mtx view) {
  const struct {
    f32 pos[3];
    GXColor color;
  } kLights[2] = {{{-5.0f, 6.0f, 5.0f}, {255, 168, 72, 255}}, {{6.0f, 2.0f, 1.0f}, {64, 128, 255, 255}}};
  for (u32 i = 0; i < 2; ++i) {
    f32 eye[3];
    MulPoint(view, kLights[i].pos, eye);
    GXLightObj light;
    GXInitLightPos(&light, eye[0], eye[1], eye[2]);
    GXInitLightColor(&light, kLights[i].color);
    GXLoadLightObjImm(&light, 1u << i);
  }
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_NRM, GX_DESC_DIRECT);
  GXSetChanCtrl(GX_CHAN_COLOR0A0, 1, GX_SRC_REG, GX_SRC_REG, 3, 2, 2);
  GXSetChanAmbColor(GX_CHAN_COLOR0A0, GXColor{36, 36, 44, 255});
  GXSetCullMode(GX_CULL_BACK);
}

void DrawSphere(const Mtx view) {
  Mtx place, mv;
  PSMTXTrans(place, -1.4f, 1.0f, 0.0f);
  PSMTXConcat(view, place, mv);
  LoadModelView(mv);
  GXSetChanMatColor(GX_CHAN_COLOR0A0, GXColor{240, 240, 240, 255});
  for (int i = 0; i < kStacks; ++i) {
    GXBegin(GX_PRIM_TRIANGLESTRIP, 0, 2 * (kSlices + 1));
    for (int j = 0; j <= kSlices; ++j)
      for (int k = 1; k >= 0; --k) {
        const f32* p = sSphere[i + k][j];
        GXPosition3f32(p[0], p[1], p[2]);
        GXNormal3f32(p[0], p[1], p[2]);
      }
    GXEnd();
  }
}

// The moving element: a cube turning about the vertical at a steady rate of card time.
void DrawCube(const Mtx view) {
  Mtx place, spin, tilt, m, mv;
  PSMTXTrans(place, 1.6f, 1.1f, 0.4f);
  RotateY(spin, kTurnRate * sTime);
  RotateX(tilt, 0.45f);
  PSMTXConcat(tilt, spin, m);
  PSMTXConcat(place, m, m);
  PSMTXConcat(view, m, mv);
  LoadModelView(mv);
  GXSetCullMode(GX_CULL_NONE);
  GXSetChanMatColor(GX_CHAN_COLOR0A0, GXColor{255, 224, 168, 255});
  static const f32 kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const f32 h = 0.6f;
  GXBegin(GX_PRIM_QUADS, 0, 24);
  for (const auto& n : kFaces) {
    // Two axes across the face: the corners go round it.
    const int a = n[0] != 0 ? 1 : 0, b = n[2] != 0 ? 1 : 2;
    static const f32 kRound[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& r : kRound) {
      f32 p[3] = {n[0] * h, n[1] * h, n[2] * h};
      p[a] = r[0] * h;
      p[b] = r[1] * h;
      GXPosition3f32(p[0], p[1], p[2]);
      GXNormal3f32(n[0], n[1], n[2]);
    }
  }
  GXEnd();
}

// Three translucent squares over the sky, half covering each other.
void DrawTranslucent() {
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
  Rect(468, 148, 548, 228, GXColor{255, 32, 32, 144});
  Rect(508, 172, 588, 252, GXColor{32, 255, 32, 144});
  Rect(538, 144, 618, 224, GXColor{48, 64, 255, 144});
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
}

void DrawCard() {
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_NRM, GX_CNT_NRM_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, GX_COMP_RGBA8, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
  Camera cam;
  MakeCamera(&cam);
  Begin2D();
  DrawBarsAndRamps();
  // The sky reaches a pixel past the floor's far edge, which the floor then covers.
  const f32 farEdge[3] = {0.0f, 0.0f, kFloorFar};
  DrawSky(std::ceil(ScreenY(cam, farEdge)) + 1.0f);

  Begin3D(cam);
  DrawFloor(cam.view);
  BeginLit(cam.view);
  DrawSphere(cam.view);
  DrawCube(cam.view);

  Begin2D();
  DrawTranslucent();
}

// The card's clock counts the frames shown since the program started, at sixty a second, so
// that a run at a fixed rate shows the same picture in the same frame however long the
// start-up took.
class TestCardRoot : public UnittestRoot {
 public:
  TestCardRoot() : UnittestRoot("Test card (game unittest)") {}
  UnittestRoot* Create() override {
    if (!sMade) {
      sMade = true;
      MakeChecker();
      MakeSphere();
    }
    return this;
  }
  void Destroy() override {}
  void Update(float) override { sTime = (f32)VIGetRetraceCount() / 60.0f; }
  void Render() override { DrawCard(); }
  Cam* GetCamera() override { return nullptr; }
  int IsDone() override { return 0; }
};

}  // namespace

UnittestRoot* TestCard_Root() {
  static TestCardRoot root;
  return &root;
}
