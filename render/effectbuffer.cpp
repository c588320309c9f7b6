// Placeholder of the full-screen effects: only the two frame-copy buffers, which glClear uses.
#include "platform/os/os.h"
#include "render/gl.h"

void _glEffectBuffer_Init() {
  GLState::EffectBuffer& e = __gl.effect;
  e.copyBufferSize = GXGetTexBufferSize(640, 480, GX_TF_RGBA8, 0, 0);
  for (void*& buffer : e.copyBuffer) {
    if (buffer) continue;
    buffer = Heap_AllocAlign(__gl.heap2, e.copyBufferSize, 5);
    if (!buffer)
      OSPanic(__FILE__, __LINE__, "_glEffectBuffer_Init: no room in the heap \"WiiGL2\" for a frame copy of %u bytes\n",
              e.copyBufferSize);
  }
  e.blurAmount = 0.0f;
  e.blurAlpha = 0;
  e.blurHistory = 0;
}
