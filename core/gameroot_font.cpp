// Game_InitFonts: the two text fonts from their "font" descriptors.
#include "core/gameroot.h"
#include "render/mffontdesc.h"

void Game_InitFonts() { MFFontDesc_InitTextFonts((int)kGameStartupGroup); }
