// The debug object menu: every operation is empty.
#include "script/debugobjmenu.h"

void DebugObjMenu::Create() {}
void DebugObjMenu::Destroy() {}
void DebugObjMenu::Register(Callback, Callback, const char**, Callback, void*) {}
void DebugObjMenu::RegisterDefaultMenu(const char**, Callback) {}
void DebugObjMenu::Update(float) {}
void DebugObjMenu::Render() {}
