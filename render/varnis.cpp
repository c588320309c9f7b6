// Placeholder of the renderer core: nothing to do each frame yet.
#include "render/varnis.h"

void Varnis_Update(float) {}
