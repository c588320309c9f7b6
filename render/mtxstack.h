// Matrix stacks of the GL layer: modelview, projection and one per texture unit.
#pragma once
#include "core/types.h"

struct MatrixStack {
  f32 (*matrices)[16];  // depth slots of 4 x 4 floats, 32-byte aligned
  s8 top;               // index of the current matrix
  u8 depth;             // number of slots
  u8 dirty;             // the top must be sent to GX before the next draw
  u8 checked;           // projection stack: the projection kind of the top is known
  u8 refusedPushes;     // pushes refused on a full stack; their pops are absorbed

  f32* Top() { return matrices[top]; }
};

// A stack of `depth` slots (32 when 0) from the "WiiGL1" heap, top 0 holding the identity, dirty.
MatrixStack* MatrixStack_New(int depth);
// Puts a stack back as MatrixStack_New leaves it, keeping its slots.
void MatrixStack_Reset(MatrixStack* stack);

// A slot seen as GX rows (a Mtx44, or a Mtx through its first three rows).
inline f32 (*GL_Rows(f32* m))[4] { return reinterpret_cast<f32(*)[4]>(m); }
inline const f32 (*GL_Rows(const f32* m))[4] { return reinterpret_cast<const f32(*)[4]>(m); }
