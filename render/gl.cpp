// Placeholder of the GL layer's start-up: only the frame buffer and the video output.
#include "render/gl.h"

#include "render/framebuffer.h"

void wiiglInit() { _glFrameBuffer_Init(); }
