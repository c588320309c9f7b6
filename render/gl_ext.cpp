// Extensions of the layer: the depth-write override.
#include "render/gl.h"

void glForceDepthWriteEXT(u8 on) { g_bForceDepthWrite = on; }
u8 doForceDepthWriteEXT() { return g_bForceDepthWrite; }
