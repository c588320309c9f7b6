/*
 * Simulates a rectangle of water as a grid of heights and draws it in up to two blended passes, a
 * plain colour and a reflection. Init turns the parameters into the grid and its arrays, or leaves
 * no grid at all, which the other methods check through Built. Update runs the wave in fixed
 * steps, then derives normals from heights and texture coordinates and alphas from normals, so
 * that order matters. Render draws at once or queues callbacks that read the same arrays later.
 * The grid's outermost ring never moves, and what the pin parameters decide is whether that ring
 * is drawn.
 */
#include "components/presentation/watercomponent.h"

#include <cmath>
#include <new>
#include <utility>

#include "core/bigendian.h"
#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texture.h"
#include "render/varnis.h"
#include "resources/texromstr.h"

namespace {

using namespace Corvanth::Math;

constexpr u32 kTriangles = 0x90, kFloat = 6, kUnsignedByte = 0, kShort = 2;
constexpr u32 kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
enum : int { kMinX = 0, kMaxX = 1, kMinZ = 2, kMaxZ = 3 };

// The length 18 is written out again in LoadParams and Create, so a new entry means changing all
// three.
ComponentStructDescEntry aWaterComponentStructDesc[18] = {
    {0x8DDAF3EE, kParamInt, WaterComponent::kOnAtReset, 0, nullptr, 0},
    {0x750F694A, kParamInt, 4, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, 8, 0, nullptr, 0},
    {0x214C5EE1, kParamFloat, WaterComponent::kWidth, 0, nullptr, 0},
    {0xCF423FCD, kParamFloat, WaterComponent::kDepth, 0, nullptr, 0},
    {0x17B8B568, kParamFloat, WaterComponent::kCellSize, 0, nullptr, 0},
    {0x700F6884, kParamFloat, WaterComponent::kSpeed, 0, nullptr, 0},
    {0x440E3A6A, kParamFloat, WaterComponent::kDamping, 0, nullptr, 0},
    {0xE46BC7E6, kParamInt, WaterComponent::kPinMinX, 0, nullptr, 0},
    {0x4BD9D7F4, kParamInt, WaterComponent::kPinMaxX, 0, nullptr, 0},
    {0x630F48E1, kParamInt, WaterComponent::kPinMaxZ, 0, nullptr, 0},
    {0x57F9D5FC, kParamInt, WaterComponent::kPinMinZ, 0, nullptr, 0},
    {0x56CB94AF, kParamFloat, WaterComponent::kDropInterval, 0, nullptr, 0},
    {0x99B49ABC, kParamFloat, WaterComponent::kDropStrength, 0, nullptr, 0},
    {0x7786DE28, kParamFloat, WaterComponent::kUnusedRate, 0, nullptr, 0},
    {0x31F79546, kParamInt, WaterComponent::kTexture, 0, nullptr, 0},
    {0xA24EC995, kParamFloat, 64, 0, nullptr, 0},
    {0xAB0D8C66, kParamColourAlpha, WaterComponent::kColour, 0, nullptr, 0},
};

WaterComponentFactory gWaterComponentFactory;

// The index list in draws of whole triangles the graphics chip's 16-bit vertex count holds.
void DrawIndexed(const u16* indices, u32 count) {
  // It must stay a multiple of 3, or a triangle would be split between two draws. 70002 indices go
  // out as 65535 and then 4467.
  constexpr u32 kMaxDraw = 65535;  // a multiple of 3
  for (u32 at = 0; at < count; at += kMaxDraw)
    glDrawElements(kTriangles, count - at < kMaxDraw ? count - at : kMaxDraw, kShort, indices + at);
}

// The drawn lines along one axis of a length at a cell size.
u32 Lines(f32 length, f32 cell) { return (u32)(s32)((length + cell - 0.001f) / cell) + 1; }

}  // namespace

WaterComponent::WaterComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

WaterComponent::~WaterComponent() {
  Free();
  if (mpReflection) mpReflection->Delete(0);
  mpReflection = nullptr;
}

// Zeroing the counts with the pointers is what marks the water as absent. Init calls this first,
// so it can run again without leaking the old arrays.
void WaterComponent::Free() {
  delete[] mpHeights;
  delete[] mpPrevHeights;
  delete[] mpNormals;
  delete[] mpPositions;
  delete[] mpColours;
  delete[] mpTexCoords;
  delete[] mpIndices;
  mpHeights = mpPrevHeights = nullptr;
  mpNormals = mpPositions = nullptr;
  mpColours = nullptr;
  mpTexCoords = nullptr;
  mpIndices = nullptr;
  mNumIndices = 0;
  mColumns = mRows = 0;
}

u32 WaterComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }
f32 WaterComponent::Float(u32 at) const { return be_load<f32>(mParams + at); }

void WaterComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 18, aWaterComponentStructDesc);
}

void WaterComponent::Init() {
  Free();
  if (mpReflection) mpReflection->Delete(0);
  mpReflection = Word(kTexture) ? TexRomStr::Create(Word(kTexture), 0, 0) : nullptr;
  mAccumulator = 0.0f;
  mDropTimer = 0.0f;
  const f32 rate = Float(kUnusedRate);
  mRateReciprocal = rate != 0.0f ? 1.0f / rate : 0.0f;

  // A drop interval shorter than a step (0 included), or no number, lets no drop fall: a drop
  // each step would churn the whole surface and draw on the game's random numbers 50 times
  // a second.
  const f32 interval = Float(kDropInterval);
  // Written as a negated comparison so that a NaN interval is caught too.
  if (!(interval >= kStep)) {
    if (NameCensus::FirstReport(this, 0x56CB94AF, __builtin_bit_cast(u32, interval)))
      OSReport(
          "WaterComponent::Init - %s: drop interval %g s is shorter than a step of the water (%g s) or no "
          "number: no drops fall\n",
          Where(), (double)interval, (double)kStep);
    // The block itself is changed, since Step reads the interval from there; the timer can never
    // exceed infinity.
    be_store<f32>(mParams + kDropInterval, INFINITY);
  }
  const f32 width = Float(kWidth), depth = Float(kDepth), cell = Float(kCellSize);
  // The wave's numbers enter every height: one that is not a finite number would spread
  // over the whole surface.
  const f32 speed = Float(kSpeed), damping = Float(kDamping), strength = Float(kDropStrength);
  if (!std::isfinite(speed) || !std::isfinite(damping) || !std::isfinite(strength)) {
    OSReport("WaterComponent::Init - %s: speed %g, damping %g and drop strength %g must be finite numbers; no water\n",
             Where(), speed, damping, strength);
    return;
  }
  // Negated for the same reason: a NaN size fails each comparison and is refused.
  if (!(cell > 0.0f) || !(width > 0.0f) || !(depth > 0.0f)) {
    OSReport("WaterComponent::Init - %s: width %g, depth %g and cell size %g must be above 0; no water\n", Where(),
             width, depth, cell);
    return;
  }
  // The line counts are worked out in floating point first, because converting a huge or infinite
  // value to an integer in Lines would be undefined. This is a coarse limit; the exact one follows
  // once the real grid size is known.
  const f32 drawnColumnsF = std::floor((width + cell - 0.001f) / cell) + 1.0f,
            drawnRowsF = std::floor((depth + cell - 0.001f) / cell) + 1.0f;
  if (drawnColumnsF + 2.0f > (f32)kMaxVertices || drawnRowsF + 2.0f > (f32)kMaxVertices ||
      (drawnColumnsF + 2.0f) * (drawnRowsF + 2.0f) > (f32)kMaxVertices * 4.0f) {
    OSReport("WaterComponent::Init - %s: a grid of %g x %g lines is over %u vertices; no water\n", Where(),
             drawnColumnsF, drawnRowsF, kMaxVertices);
    return;
  }
  const u32 drawnColumns = Lines(width, cell), drawnRows = Lines(depth, cell);
  // A length under 0.001 can come out as a single line, and the division below would then be by
  // zero.
  if (drawnColumns < 2 || drawnRows < 2) {
    OSReport("WaterComponent::Init - %s: %u x %u lines make no cell; no water\n", Where(), drawnColumns, drawnRows);
    return;
  }
  // The cell size is only a target; the spacing is stretched to fit the length exactly. Length 10
  // at cell size 3 has 4 cells of 2.5.
  mColumnStep = width / (f32)(drawnColumns - 1);
  mRowStep = depth / (f32)(drawnRows - 1);
  f32 startX = -0.5f * width, startZ = -0.5f * depth;
  // An unpinned side gets an extra line outside the drawn area. That line takes over the fixed
  // outer ring, so the drawn edge can move; on a pinned side the drawn edge is the ring and stays
  // at 0.
  mGhost[kMinX] = Word(kPinMinX) == 0;
  mGhost[kMaxX] = Word(kPinMaxX) == 0;
  mGhost[kMinZ] = Word(kPinMinZ) == 0;
  mGhost[kMaxZ] = Word(kPinMaxZ) == 0;
  u32 columns = drawnColumns + (mGhost[kMinX] ? 1 : 0) + (mGhost[kMaxX] ? 1 : 0);
  u32 rows = drawnRows + (mGhost[kMinZ] ? 1 : 0) + (mGhost[kMaxZ] ? 1 : 0);
  // Shifts the origin so the drawn part stays centred: with width 10 and spacing 2.5, the extra
  // line lies at -7.5 and the drawn edge still at -5.
  if (mGhost[kMinX]) startX -= mColumnStep;
  if (mGhost[kMinZ]) startZ -= mRowStep;
  // Past this limit the u16 casts in the index list would wrap to the wrong vertices.
  if ((u64)columns * rows > kMaxVertices) {
    OSReport("WaterComponent::Init - %s: %u x %u vertices are over %u (16-bit indices); no water\n", Where(), columns,
             rows, kMaxVertices);
    return;
  }
  const u32 n = columns * rows;
  mNumIndices = (drawnColumns - 1) * (drawnRows - 1) * 6;
  mpHeights = new (std::nothrow) f32[n];
  mpPrevHeights = new (std::nothrow) f32[n];
  mpNormals = new (std::nothrow) V_t[n];
  mpPositions = new (std::nothrow) V_t[n];
  mpColours = new (std::nothrow) u8[n][4];
  mpTexCoords = new (std::nothrow) f32[n][2];
  mpIndices = new (std::nothrow) u16[mNumIndices];
  if (!mpHeights || !mpPrevHeights || !mpNormals || !mpPositions || !mpColours || !mpTexCoords || !mpIndices) {
    OSReport("WaterComponent::Init - %s: no room for %u vertices; no water\n", Where(), n);
    Free();
    return;
  }
  // Set only after every allocation has succeeded, so a failed build leaves no grid size behind.
  mColumns = columns;
  mRows = rows;
  u32 k = 0;
  for (u32 r = 0; r + 1 < rows; ++r) {
    // Cells that touch an extra line are left out of the index list; their vertices are simulated
    // around but not drawn.
    if ((r == 0 && mGhost[kMinZ]) || (r == rows - 2 && mGhost[kMaxZ])) continue;
    for (u32 c = 0; c + 1 < columns; ++c) {
      if ((c == 0 && mGhost[kMinX]) || (c == columns - 2 && mGhost[kMaxX])) continue;
      const u32 v = r * columns + c;
      // Two triangles sharing a diagonal: in a grid 4 columns wide, the cell at vertex 0 gives 0,
      // 4, 1 and 1, 4, 5.
      const u16 quad[6] = {(u16)v, (u16)(v + columns), (u16)(v + 1), (u16)(v + 1), (u16)(v + columns),
                           (u16)(v + columns + 1)};
      for (u16 i : quad) mpIndices[k++] = i;
    }
  }
  mNumIndices = k;
  for (u32 r = 0; r < rows; ++r)
    for (u32 c = 0; c < columns; ++c) {
      const u32 v = Vertex(c, r);
      mpPositions[v] = {startX + (f32)c * mColumnStep, 0.0f, startZ + (f32)r * mRowStep};
      mpColours[v][0] = mpColours[v][1] = mpColours[v][2] = mpColours[v][3] = 255;
      mpTexCoords[v][0] = mpTexCoords[v][1] = 0.0f;
      mpHeights[v] = mpPrevHeights[v] = 0.0f;
      // The outer ring keeps this upright normal, as CalcSurfaceNormals only writes interior
      // vertices.
      mpNormals[v] = {0.0f, 1.0f, 0.0f};
    }
}

bool WaterComponent::Step() {
  const f32 c = Float(kSpeed);
  const f32 k = (kStep * c / mColumnStep) * (kStep * c / mColumnStep);
  // The wave scheme is stable only while k is at most 0.5, where the centre weight 2 - 4k reaches
  // 0. A faster wave or finer grid would blow up, so the surface is left still and the drop timer
  // does not advance.
  if (!(kStep <= mColumnStep / (c * std::sqrt(2.0f)))) return false;
  const u32 cols = mColumns, rows = mRows;
  mDropTimer += kStep;
  if (mDropTimer > Float(kDropInterval)) {
    mDropTimer = 0.0f;
    // A grid under 3 x 3 has no interior vertex to drop on.
    if (cols >= 3 && rows >= 3) {
      // Gives 1 to cols - 2, keeping drops off the fixed ring. The unsigned cast keeps the
      // remainder from being negative.
      const u32 column = 1 + (u32)QornRand_Rand() % (cols - 2);
      const u32 row = 1 + (u32)QornRand_Rand() % (rows - 2);
      // The previous height is subtracted below, so a positive strength pushes the water down: on
      // flat water with damping 1, a strength of 0.2 makes the next height -0.2.
      mpPrevHeights[Vertex(column, row)] += Float(kDropStrength);
    }
  }
  const f32 damping = Float(kDamping), centre = 2.0f - 4.0f * k;
  const f32* h = mpHeights;
  for (u32 r = 1; r + 1 < rows; ++r)
    for (u32 col = 1; col + 1 < cols; ++col) {
      const u32 v = r * cols + col;
      // Neighbours are read only from the current heights, and the previous array only at v
      // itself. That is why the new height can overwrite the previous one in place, with no third
      // array.
      f32 next = damping * (centre * h[v] + k * (h[v - 1] + h[v + 1] + h[v - cols] + h[v + cols]) - mpPrevHeights[v]);
      next = next > -1.0f ? (next < 1.0f ? next : 1.0f) : -1.0f;  // not a number: -1
      mpPositions[v].y = next;
      mpPrevHeights[v] = next;
    }
  // The array just written becomes the current one, and the former current heights become the
  // previous ones for the next step.
  std::swap(mpHeights, mpPrevHeights);
  return true;
}

void WaterComponent::Update(float dt) {
  if (!Built()) return;
  mAccumulator += dt;
  // Whole steps are taken and the remainder is carried over, so the wave's speed does not depend
  // on the frame rate. When Step refuses, the time is still used up and the loop ends.
  while (mAccumulator >= kStep) {
    mAccumulator -= kStep;
    Step();
  }
  CalcSurfaceNormals();
  Mtx_t toLocal;
  if (mpContainer)
    Mtx_FastInverse(&toLocal, mpContainer->GetWorldMtx());
  else
    Identity(&toLocal);
  const V_t eyeWorld = MtxRow(Varnis_CamToWorldMtx, 3);
  V_t eye;
  // The grid's positions and normals are in the container's space, so the eye is brought there
  // too.
  Mtx_MulV(&toLocal, &eyeWorld, &eye);
  if (mpReflection) CalcReflectionMap(&eye);
}

void WaterComponent::CalcSurfaceNormals() {
  const u32 cols = mColumns, rows = mRows;
  const f32 sx = 1.0f / (2.0f * mColumnStep), sz = 1.0f / (2.0f * mRowStep);
  const f32* h = mpHeights;
  for (u32 r = 1; r + 1 < rows; ++r) {
    const f32 *row = h + r * cols, *up = row - cols, *down = row + cols;
    V_t* out = mpNormals + r * cols;
    for (u32 c = 1; c + 1 < cols; ++c) {
      // Central differences across two cells; the normal leans away from the higher side. With
      // spacing 0.5, a left neighbour at 0.1 and a right one at 0 give x = 0.1 before scaling to
      // unit length.
      const f32 x = (row[c - 1] - row[c + 1]) * sx, z = (up[c] - down[c]) * sz;
      const f32 k = 1.0f / std::sqrt(x * x + 1.0f + z * z);
      out[c] = {x * k, k, z * k};
    }
  }
}

void WaterComponent::CalcReflectionMap(const V_t* eye) {
  const u32 n = mColumns * mRows;
  const V_t e = *eye;
  for (u32 v = 0; v < n; ++v) {
    const V_t nrm = mpNormals[v], p = mpPositions[v];
    f32 dx = e.x - p.x, dy = e.y - p.y, dz = e.z - p.z;
    const f32 len2 = dx * dx + dy * dy + dz * dz;
    // An eye exactly on a vertex has no direction; 0 here avoids dividing by zero.
    const f32 k = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
    dx *= k, dy *= k, dz *= k;
    const f32 twice = 2.0f * (dx * nrm.x + dy * nrm.y + dz * nrm.z);
    // The direction to the eye mirrored about the normal. Its x and z, from -1 to 1, are mapped to
    // texture coordinates from 0 to 1.
    const f32 rx = twice * nrm.x - dx, ry = twice * nrm.y - dy, rz = twice * nrm.z - dz;
    mpTexCoords[v][0] = 0.5f * rx + 0.5f;
    mpTexCoords[v][1] = 0.5f * rz + 0.5f;
    // The reflection strengthens at shallow angles as (1 - c) to the fourth power. Seen from
    // straight above, c is 1 and the alpha is 51; edge on, c is 0 and it is 255. From below the
    // surface c is negative and the power exceeds 1, hence the clamp.
    const f32 c = nrm.x * rx + nrm.y * ry + nrm.z * rz, g = (1.0f - c) * (1.0f - c);
    f32 f = g * g;
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;  // not a number (an eye at infinity): 0
    mpColours[v][3] = (u8)(s32)(255.0f * (0.8f * f + 0.2f));
  }
}

bool WaterComponent::ReflectionReady() const {
  return mpReflection && mpReflection->Is(StreamDataEntry::kReady);
}

int WaterComponent::Render(int mode) {
  if (!Built()) return 0;
  // A colour alpha of 0 skips that pass, and the reflection waits until its texture has loaded.
  const bool colour = Float(kColour + 12) != 0.0f, reflection = ReflectionReady();
  if (mode == 0) {
    if (colour) RenderColor();
    if (reflection) RenderReflection();
    return 1;
  }
  // Kept in a member because its address is handed to the queue, where a local would be gone after
  // Render returns.
  mDrawPos = mpContainer ? MtxRow(*mpContainer->GetWorldMtx(), 3) : V_t{0, 0, 0};
  const f32 w = Float(kWidth), d = Float(kDepth);
  // The radius is half the rectangle's diagonal: 6 by 8 gives 5.
  const Sphere s = {mDrawPos, std::sqrt(0.25f * (w * w + d * d))};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  if (!seen) return 0;
  if (colour) RenderObj_AddCB(kColourBin, 0, RenderColorCB, this, &mDrawPos);
  if (reflection) RenderObj_AddCB(kReflectionBin, 0, RenderReflectionCB, this, &mDrawPos);
  return seen;
}

void WaterComponent::RenderColorCB(void* water) { static_cast<WaterComponent*>(water)->RenderColor(); }
void WaterComponent::RenderReflectionCB(void* water) { static_cast<WaterComponent*>(water)->RenderReflection(); }

void WaterComponent::RenderColor() {
  // Checked again because a queued callback runs after Render, and Init may have dropped the grid
  // in between.
  if (!Built()) return;
  Mtx_t identity;
  Identity(&identity);
  glPushMultMatrixf(mpContainer ? mpContainer->GetWorldMtx()->m : identity.m);
  // The water is tested against depth but does not write it, so the second pass over the same
  // triangles is not affected by the first. Writing is turned back on for whatever draws next.
  glDepthMask(0);
  glEnable(kGLBlend);
  glColor4f(Float(kColour), Float(kColour + 4), Float(kColour + 8), Float(kColour + 12));
  glVertexPointer(3, kFloat, sizeof(V_t), mpPositions);
  DrawIndexed(mpIndices, mNumIndices);
  glDisable(kGLBlend);
  glDepthMask(1);
  glPopMatrix();
}

void WaterComponent::RenderReflection() {
  if (!Built()) return;
  Mtx_t identity;
  Identity(&identity);
  glPushMultMatrixf(mpContainer ? mpContainer->GetWorldMtx()->m : identity.m);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, Word(kTexture));
  glDepthMask(0);
  glEnable(kGLBlend);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glVertexPointer(3, kFloat, sizeof(V_t), mpPositions);
  glTexCoordPointer(2, kFloat, 2 * sizeof(f32), mpTexCoords);
  // The colours stay white and only the alpha varies per vertex, so the texture keeps its own hue.
  glColorPointer(4, kUnsignedByte, 4, mpColours);
  glEnableClientState(kGLTexCoordArray);
  glEnableClientState(kGLColorArray);
  DrawIndexed(mpIndices, mNumIndices);
  // The arrays are switched off again, or later draws would read texture coordinates and colours
  // from this grid.
  glDisableClientState(kGLColorArray);
  glDisableClientState(kGLTexCoordArray);
  glDisable(kGLBlend);
  glDepthMask(1);
  glDisable(kGLTexture2D);
  glPopMatrix();
}

void* WaterComponent::PersistenceLoad(void* p) {
  mOn = be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

// Only the on word is saved; the ripples are not, and neither is the drop timer.
void* WaterComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mOn);
  return static_cast<u8*>(p) + 4;
}

void WaterComponent::PersistenceReset() { mOn = Word(kOnAtReset); }

// Runs while the global factory is being constructed, before Create does the actual registration.
WaterComponentFactory::WaterComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void WaterComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(WaterComponent::kType, this);
  ArchetypeMgr::RegisterComponent(WaterComponent::kType, (int)WaterComponent::kParamBytes, aWaterComponentStructDesc,
                                  18);
}

Component* WaterComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Returns null when memory runs out instead of throwing.
  return new (std::nothrow) WaterComponent(name, container, params);
}
