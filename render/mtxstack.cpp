// Matrix stacks: slots of 4 x 4 floats from the "WiiGL1" heap.
#include "render/mtxstack.h"

#include "platform/gx/mtx.h"
#include "platform/os/os.h"
#include "render/gl.h"

MatrixStack* MatrixStack_New(int depth) {
  // Slot indices must fit the signed byte top, so a depth outside 1 to 127 becomes 32.
  if (depth <= 0 || depth > 127) depth = 32;
  const u32 slots = (u32)depth * sizeof(f32[16]);
  auto* stack = static_cast<MatrixStack*>(Heap_AllocAlign(__gl.heap1, sizeof(MatrixStack), 5));
  auto* matrices = static_cast<f32(*)[16]>(Heap_AllocAlign(__gl.heap1, slots, 5));
  if (!stack || !matrices)
    OSPanic(__FILE__, __LINE__, "MatrixStack_New: no room in the heap \"WiiGL1\" for %u bytes\n",
            (u32)sizeof(MatrixStack) + slots);
  stack->matrices = matrices;
  stack->depth = (u8)depth;
  // Reset writes the identity into slot 0, so the slots must be attached first.
  MatrixStack_Reset(stack);
  return stack;
}

void MatrixStack_Reset(MatrixStack* stack) {
  stack->top = 0;
  stack->dirty = 1;
  // Makes the next projection update work out the kind again; the identity's last element of 1
  // reads as orthographic.
  stack->checked = 0;
  stack->refusedPushes = 0;
  PSMTX44Identity(GL_Rows(stack->matrices[0]));
}
