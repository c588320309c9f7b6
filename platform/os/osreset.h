// Operating-system stand-in: the reset and power buttons, and the three ways out of the
// program (restart, return to the system menu, power off).
#pragma once
#include "core/types.h"

typedef void (*OSResetCallback)();
typedef void (*OSPowerCallback)();

// Install the button callbacks; each returns the previous one. The callbacks run in the
// context of whoever presses the button (a stand-in thread or the host's event handling)
// and must only set flags.
OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);

// Starts the program again (the launcher's own command line is run again).
void OSRestart(u32 resetCode);
// Leaves to the system menu: the process ends with status 0.
void OSReturnToMenu();
// Powers off: the process ends with status 0.
void OSShutdownSystem();

// Host side.
// Presses the reset or power button: runs its callback (nothing when none is installed).
void OSHost_PressReset();
void OSHost_PressPower();
// What OSRestart runs again (kept by the launcher from its own arguments).
void OSHost_SetCommandLine(int argc, char** argv);
// The process-level actions behind the three ways out. The launcher puts its own clean-up
// before them; tests replace them so that nothing leaves the test program. Null members
// (or a null record) bring back the defaults.
struct OSProcessActions {
  void (*restart)(u32 resetCode);
  void (*returnToMenu)();
  void (*shutdown)();
};
void OSHost_SetProcessActions(const OSProcessActions* actions);
// The defaults: re-execute the program, and end the process with status 0.
[[noreturn]] void OSHost_Reexecute();
[[noreturn]] void OSHost_Exit();
