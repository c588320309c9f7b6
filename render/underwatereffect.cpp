/*
 * Redraws a copy of the frame through a 16 by 12 grid whose vertices stay fixed while their
 * texture coordinates swing. The constructor lays out positions, indices and random phases. Update
 * then moves the clock and rewrites the coordinates, and Render queues RenderCB, which does the
 * drawing later. Since drawing is deferred, the callback has to check that the queued object is
 * still the current one.
 */
#include "render/underwatereffect.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/rendermgr.h"

namespace {

constexpr f32 kPi = 3.14159265f;
constexpr u32 kBin = 14;
constexpr u32 kFloats = 6;

}  // namespace

UnderwaterEffect* UnderwaterEffect::spThis = nullptr;

UnderwaterEffect::UnderwaterEffect()
    : mColumns(kColumns),
      mRows(kRows),
      mCellW(640.0f / (kColumns - 1)),
      mCellH(480.0f / (kRows - 1)),
      mNumIndices(kIndices),
      mClock(0.0f) {
  mpPositionBuf = static_cast<f32*>(_Mem_AllocAlign(kVerts * 3 * sizeof(f32), 5));
  mpTexCoordBuf = static_cast<f32*>(_Mem_AllocAlign(kVerts * 2 * sizeof(f32), 5));
  mpIndices = static_cast<u16*>(_Mem_AllocAlign(kIndices * sizeof(u16), 5));
  mpPositions = mpPositionBuf;
  mpTexCoords = mpTexCoordBuf;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const int v = r * kColumns + c;
      if (mpPositions) {
        mpPositions[3 * v] = c * mCellW;
        mpPositions[3 * v + 1] = r * mCellH;
        mpPositions[3 * v + 2] = 0.0f;
      }
      // Gives each vertex two values in steps of 0.02; a remainder of 75 becomes 0.5.
      for (f32& phase : mPhase[v]) phase = 0.02f * (f32)(QornRand_Rand() % 101 - 50);
    }
  }
  if (mpIndices) {
    u16* out = mpIndices;
    for (int r = 0; r < kRows - 1; ++r) {
      for (int c = 0; c < kColumns - 1; ++c) {
        const u16 v = (u16)(r * kColumns + c);
        // Two triangles per cell sharing the edge from v + 1 to v + kColumns. The first cell gives
        // 0, 16, 1 and 1, 16, 17.
        const u16 tri[6] = {
            v, (u16)(v + kColumns), (u16)(v + 1), (u16)(v + 1), (u16)(v + kColumns), (u16)(v + kColumns + 1)};
        out = std::copy(tri, tri + 6, out);
      }
    }
  }
  // Fills the texture coordinates, so a draw that comes before the first Update does not read
  // uninitialised memory.
  Step(0.0f);
}

// The frame drawn last may still read the arrays: they go a frame later.
UnderwaterEffect::~UnderwaterEffect() {
  MemDelay_Free(mpPositionBuf);
  MemDelay_Free(mpTexCoordBuf);
  MemDelay_Free(mpIndices);
}

UnderwaterEffect* UnderwaterEffect::Create() {
  if (!spThis) spThis = new (std::nothrow) UnderwaterEffect;
  return spThis;
}

void UnderwaterEffect::Destroy() {
  delete spThis;
  spThis = nullptr;
}

void UnderwaterEffect::Step(float dt) {
  mClock += dt;
  if (!mpTexCoords) return;
  const f32 t = mClock;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const int i = r * kColumns + c;
      const f32 p = mPhase[i][0], q = mPhase[i][1];
      // The rest position: u grows with the column, while v falls from 1 in row 0 to 0 in the last
      // row.
      f32 u = (f32)c / (kColumns - 1), v = 1.0f - (f32)r / (kRows - 1);
      // One phase sets the speed and the other the swing. With p = 1 the cosine repeats every 2
      // seconds; with q = 1 the swing is 0.0045, about 2.9 of 640 pixels.
      u += std::cos(kPi * p * t) * (0.002f * q + 0.0025f);
      v += std::sin(kPi * q * t) * (0.002f * p + 0.0025f);
      // Border vertices would swing outside the 0 to 1 range, so they are held at its edge.
      mpTexCoords[2 * i] = std::clamp(u, 0.0f, 1.0f);
      mpTexCoords[2 * i + 1] = std::clamp(v, 0.0f, 1.0f);
    }
  }
}

void UnderwaterEffect::Update(float dt) {
  if (spThis) spThis->Step(dt);
}

void UnderwaterEffect::Render() {
  if (spThis) RenderObj_AddCB(kBin, 0, RenderCB, spThis, nullptr);
}

void UnderwaterEffect::RenderCB(void* effect) {
  // An effect switched off after it was queued this frame is not drawn.
  UnderwaterEffect* e = static_cast<UnderwaterEffect*>(effect);
  // The pointer is compared with spThis before any member is read, because a destroyed effect's
  // memory must not be touched.
  if (!e || e != spThis || !e->mpPositions || !e->mpTexCoords || !e->mpIndices) return;
  GL_PushOrtho();
  glDisable(kGLCullFace);
  glEnable(kGLTexture2D);
  // Always a fresh copy: what was drawn since an earlier grab this frame belongs in it.
  glEffectResetFrameBufferEXT();
  glEffectAcquireFameBufferEXT();
  // The grid covers the whole screen, so depth writes are off to keep its depth out of the buffer.
  glDepthMask(0);
  glColor3f(1.0f, 1.0f, 1.0f);
  glVertexPointer(3, kFloats, 0, e->mpPositions);
  glEnableClientState(kGLTexCoordArray);
  glTexCoordPointer(2, kFloats, 0, e->mpTexCoords);
  glDrawElements(GX_PRIM_TRIANGLES, (u32)e->mNumIndices, 0, e->mpIndices);
  glDisableClientState(kGLTexCoordArray);
  // These closing calls set fixed states rather than restoring saved ones: depth writes on, 2D
  // texturing off, culling on.
  glDepthMask(1);
  glDisable(kGLTexture2D);
  glEnable(kGLCullFace);
  GL_PopOrtho();
}
