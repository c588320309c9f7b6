// Controller input: one record per controller with button words (held, newly pressed,
// auto-repeat, recently pressed, released), the Nunchuk stick as axes and as angle and
// magnitude, the pointer, accelerometer and shake histories and the rumble timer.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "platform/pad/kpad.h"

// Button bits, the same in every button word.
constexpr u32 kInputLeft = 0x80000000;
constexpr u32 kInputUp = 0x40000000;
constexpr u32 kInputRight = 0x20000000;
constexpr u32 kInputDown = 0x10000000;
constexpr u32 kInputPlus = 0x08000000;
constexpr u32 kInputMinus = 0x04000000;
constexpr u32 kInputB = 0x00200000;
constexpr u32 kInputZ = 0x00100000;  // Nunchuk
constexpr u32 kInputA = 0x00080000;
constexpr u32 kInputC = 0x00040000;  // Nunchuk
constexpr u32 kInput2 = 0x00008000;
constexpr u32 kInput1 = 0x00001000;
constexpr u32 kInputHome = 0x00000400;

// The remote's own button bits and the input bits they become.
struct InputButtonMap {
  u32 remote;
  u32 input;
};
extern const InputButtonMap Input_aButtonMap[13];
// The input bits of a remote button word.
u32 Input_MapButtons(u32 remoteBits);

enum InputType_t : u32 {
  kInputTypeNone = 0,
  kInputTypeRemote = 1,
  kInputTypePointer = 2,  // pointer only (the free camera's mouse)
};

// Input flags.
constexpr u32 kInputFrozen = 0x1;          // the button, axis and stick part of the update is skipped
constexpr u32 kInputHasMotor = 0x2;        // a rumble motor is attached
constexpr u32 kInputStickToCrossX = 0x8;   // next update: stick x adds LEFT or RIGHT (one-shot)
constexpr u32 kInputStickToCrossY = 0x10;  // next update: stick y adds UP or DOWN (one-shot)

constexpr int kInputAccHistory = 32;
constexpr int kInputVerticalHistory = 16;
constexpr int kInputRecentUpdates = 6;

struct InputAxis {
  f32 prev;
  f32 cur;
  f32 delta;  // cur - prev
};

struct Input {
  u32 connected;       // the input type until the first update, then 1 while usable, else 0
  u32 flags;           // kInput* flags
  s32 index;           // channel 0 to 3, 4 for the pointer-only input
  f32 repeatInterval;  // seconds
  f32 repeatTimer;     // seconds
  // Button words.
  u32 prevRaw;
  u32 held;
  u32 pressed;  // newly pressed
  u32 repeat;   // pressed, with auto-repeat
  u32 recent;   // pressed within the last 6 updates
  u32 released;
  u32 raw;
  f32 analog[12];
  InputAxis axes[4];  // 0: stick x (right positive), 1: stick y (down positive)
  u8 bytes[4];
  u32 recentIndex;
  u32 recentRing[kInputRecentUpdates];
  f32 polar[4];      // stick angle, magnitude, two spare values
  f32 prevPolar[4];  // the previous update's four
  f32 rumbleTime;    // seconds; the motor runs while above 0
  f32 rumbleValue;
  f32 rumbleSpare;
  f32 deadZone;
  u8 motorOn;
  u8 pointerValid;
  f32 pointerX, pointerY;  // kept from the last update with a valid pointer
  // Histories: slot 0 holds the average of this update's samples, slots 1.. the samples, newest first.
  V_t acc[1 + kInputAccHistory];
  V_t accDiff;                      // newest sample minus the one before
  f32 shake[1 + kInputAccHistory];  // |length of the sample - 1|
  V_t nunchukAcc[1 + kInputAccHistory];
  V_t nunchukAccDiff;
  f32 nunchukShake[1 + kInputAccHistory];
  u16 deviceType;   // KPAD_DEV_* as reported
  u16 sampleCount;  // samples handed to the last update
  f32 vertical[1 + kInputVerticalHistory];
};

// The keyboard record, filled from the host's keyboard at every pad update (kbd.h):
// flags holds the code of the frame's key press, keys the state of every key code
// (0x08 pressed or repeating this frame, 0x04 held).
struct Keyboard {
  f32 repeatInterval;
  u8 flags;
  u8 keys[256];
};

Input* Input_New(u32 type, s32 index);
void Input_Delete(Input* input);
void Input_Init(Input* input, u32 type, s32 index);
Keyboard* Keyboard_New();

// The per-frame update. Axes (4 values), bytes (4) and analog (12) may be null.
// `samples` holds `sampleCount` status samples, newest first (may be null when the count is 0).
void Input_Update(Input* input, u32 connected, f32 dt, const f32* axes, const u8* bytes, u32 buttons, const f32* analog,
                  f32 angle, f32 magnitude, f32 polar2, f32 polar3, u8 pointerValid, f32 pointerX, f32 pointerY,
                  u16 deviceType, const KPADStatus* samples, u32 sampleCount);
// The short form for an input without samples: buttons, axes, bytes and analog values only.
void Input_Update(Input* input, u32 connected, f32 dt, const f32* axes, const u8* bytes, u32 buttons,
                  const f32* analog);

void Input_Rumble(Input* input, f32 time, f32 value);

// The "WiiInput" descriptor record: four parameter pairs for the remote library.
struct WiiInputParam {
  be_f32 playRadius;   // default 0
  be_f32 sensitivity;  // default 1
};
struct WiiInputDesc {
  WiiInputParam accel;     // group "accel"
  WiiInputParam cursor;    // group "cursor"
  WiiInputParam horizon;   // group "horizon"
  WiiInputParam distance;  // group "distance"
};
static_assert(sizeof(WiiInputDesc) == 32);
static_assert(offsetof(WiiInputDesc, cursor) == 8);
static_assert(offsetof(WiiInputDesc, horizon) == 16);
static_assert(offsetof(WiiInputDesc, distance) == 24);
