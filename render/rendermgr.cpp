#include "render/rendermgr.h"

// Until the render manager lands there is no manager, and without one nothing is queued.
int RenderObj_AddCB(unsigned int, unsigned int, RenderObjFn, void*, const V_t*) { return 0; }

void RenderMgr_New() {}
void RenderMgr_Update(float) {}
void RenderMgr_Render() {}
