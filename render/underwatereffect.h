// The underwater effect: the finished frame drawn again over the whole screen through
// a grid whose texture coordinates wobble, while the overlay keeps it switched on.
#pragma once
#include "core/types.h"

class UnderwaterEffect {
 public:
  static constexpr int kColumns = 16, kRows = 12;
  static constexpr int kVerts = kColumns * kRows;
  static constexpr int kIndices = (kColumns - 1) * (kRows - 1) * 6;  // 990

  // The effect, made on the first call.
  static UnderwaterEffect* Create();
  // Frees the effect and its buffers.
  static void Destroy();
  // Moves the grid's texture coordinates on by dt seconds.
  static void Update(float dt);
  // Queues the redraw of the frame (bin 14).
  static void Render();
  static void RenderCB(void* effect);

  static UnderwaterEffect* spThis;

  f32* mpPositionBuf;  // kVerts x (x, y, z), 32-byte aligned
  f32* mpTexCoordBuf;  // kVerts x (u, v)
  f32* mpPositions;
  f32* mpTexCoords;
  f32 mPhase[kVerts][2];  // -1 to 1 each
  int mColumns;
  int mRows;
  f32 mCellW;
  f32 mCellH;
  int mNumIndices;
  u16* mpIndices;
  f32 mClock;

 private:
  UnderwaterEffect();
  ~UnderwaterEffect();
  void Step(float dt);
};
