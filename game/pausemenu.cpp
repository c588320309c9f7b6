#include "game/pausemenu.h"

int PauseMenu::Update(float) { return -1; }

void PauseMenu::Render() {}
