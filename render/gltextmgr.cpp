// Placeholder of the text manager: no fonts, so nothing is queued or drawn.
#include "render/gltextmgr.h"

void glTextMgr::Create() {}
void glTextMgr::Destroy() {}
void glTextMgr::AddFont(Fontset*) {}
void glTextMgr::SetFont(Fontset*) {}
void glTextMgr::print(f32, f32, f32, f32, f32, f32, u32, const char*, ...) {}
void glTextMgr::Render(void*) {}
