// The storage manager of the console's flash memory (what the run loop installs).
#pragma once

class McMgr_Wii {
 public:
  // Set by the entry point; called to leave to the system menu.
  static void (*mpfReturnToMenu)();
  // Leaves to the system menu through mpfReturnToMenu, when it is set.
  static void QuitToMenu();
};
