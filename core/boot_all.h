// The program's entry point and its run loop: frame time, the per-frame work, the
// HOME-button menu, the buffer swap, and the reset and power buttons.
#pragma once
#include <atomic>

#include "core/types.h"
#include "platform/dvd/dvd.h"

// Run-loop globals.
extern float Kestrune_vFPS;      // fixed frame rate; 0: the frame time is measured
extern float Kestrune_vDelta;    // this frame's time, seconds
extern float Kestrune_vScreenW;  // logical screen size
extern float Kestrune_vScreenH;
extern u32 Kestrune_uPrevFrameTick;  // tick counter at the last frame-time measurement

// Button and reset state. The callbacks that set these run outside the main thread.
extern std::atomic<u32> gbWiiResetButtonPressed;
extern std::atomic<u32> gbWiiPowerButtonPressed;
extern u32 gbWiiShutdown;
extern std::atomic<u32> gbWiiDiscResetChecked;
extern std::atomic<u32> gCheckDiscResult;  // 1: the game disc is in the drive, 2: it is not
extern DVDCommandBlock gDiscCheckCommandBlock;

typedef void (*KestruneFrameFn)();

// The run loop: repeats Kestrune_RunFrame for ever.
[[noreturn]] void Kestrune_Run(KestruneFrameFn frame);
// One iteration of the run loop.
void Kestrune_RunFrame(KestruneFrameFn frame);
// The per-frame work: frame time, debug client, system update, renderer core, jobs.
void Kestrune_Mainloop();

void ResetCallback();
void PowerCallback();
void ReturnToMenuCallback();
// The disc check's answer: 1 (result 1) or 2 goes to the std::atomic<u32> that the block's
// user data points to, then gbWiiDiscResetChecked is set.
void CheckResetDVDCheckCB(s32 result, DVDCommandBlock* block);
// Stops movie, picture, sound and rumble (before every way out of the program).
void Kestrune_MediaStop();

namespace Zendrabo {
// The game's entry function: brings the system up, queues the first jobs and runs the
// loop. Never returns.
[[noreturn]] void main();
}  // namespace Zendrabo
