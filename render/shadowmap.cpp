// Placeholder of the shadow maps: nothing to set up until texture objects exist.
#include "render/gl.h"

void _glShadowMap_Init() {}
