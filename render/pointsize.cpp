// Point size: fixed at one pixel, with no setter.
#include "render/gl.h"

void _glPointSize_Init() { GXSetPointSize(6, 5); }
