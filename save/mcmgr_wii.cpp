// Placeholder of the storage manager: the return-to-menu hook.
#include "save/mcmgr_wii.h"

void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;

void McMgr_Wii::QuitToMenu() {
  if (mpfReturnToMenu) mpfReturnToMenu();
}
