// Remote-controller reading stand-in: per channel, the samples of the remote (buttons,
// acceleration, pointer) and of its extension (the Nunchuk: stick and acceleration),
// newest first.
#pragma once
#include "core/types.h"

constexpr s32 KPAD_MAX_CHANNELS = 4;
constexpr u32 KPAD_MAX_SAMPLES = 16;  // the ring of samples one read can return

// Remote button bits of KPADStatus::hold, trig and release.
constexpr u32 KPAD_BUTTON_LEFT = 0x0001;
constexpr u32 KPAD_BUTTON_RIGHT = 0x0002;
constexpr u32 KPAD_BUTTON_DOWN = 0x0004;
constexpr u32 KPAD_BUTTON_UP = 0x0008;
constexpr u32 KPAD_BUTTON_PLUS = 0x0010;
constexpr u32 KPAD_BUTTON_2 = 0x0100;
constexpr u32 KPAD_BUTTON_1 = 0x0200;
constexpr u32 KPAD_BUTTON_B = 0x0400;
constexpr u32 KPAD_BUTTON_A = 0x0800;
constexpr u32 KPAD_BUTTON_MINUS = 0x1000;
constexpr u32 KPAD_BUTTON_Z = 0x2000;  // Nunchuk
constexpr u32 KPAD_BUTTON_C = 0x4000;  // Nunchuk
constexpr u32 KPAD_BUTTON_HOME = 0x8000;

// Device types.
constexpr u32 KPAD_DEV_REMOTE = 0;       // the remote alone
constexpr u32 KPAD_DEV_NUNCHUK = 1;      // the remote with the Nunchuk
constexpr u32 KPAD_DEV_CLASSIC = 2;      // another extension
constexpr u32 KPAD_DEV_FUTURE = 251;     // an extension this library does not know
constexpr u32 KPAD_DEV_NOT_SUPPORTED = 252;  // an extension the library knows and does not support
constexpr u32 KPAD_DEV_NOT_FOUND = 253;  // no remote
constexpr u32 KPAD_DEV_UNKNOWN = 255;    // an extension still being identified

// Error codes of a sample.
constexpr s8 KPAD_ERR_NONE = 0;
constexpr s8 KPAD_ERR_NO_CONTROLLER = -1;
constexpr s8 KPAD_ERR_BUSY = -2;
constexpr s8 KPAD_ERR_TRANSFER = -3;
constexpr s8 KPAD_ERR_INVALID = -4;
constexpr s8 KPAD_ERR_NOPERM = -5;
constexpr s8 KPAD_ERR_BROKEN = -6;
constexpr s8 KPAD_ERR_CORRUPTED = -7;

struct KPADVec2 {
  f32 x, y;
};
struct KPADVec3 {
  f32 x, y, z;
};

// One sample of a channel.
struct KPADStatus {
  u32 hold;           // buttons held
  u32 trig;           // buttons pressed since the previous sample
  u32 release;        // buttons released since the previous sample
  KPADVec3 acc;       // remote acceleration in g (1.0 at rest)
  KPADVec2 pos;       // pointer position, -1 to 1 across the screen, (0, 0) in the middle
  KPADVec2 vertical;  // the remote's vertical direction (x, y)
  u32 devType;        // KPAD_DEV_*
  s8 err;             // KPAD_ERR_*
  u8 dpdValid;        // the pointer position is valid
  KPADVec2 exStick;   // Nunchuk stick, -1 to 1, right and up positive
  KPADVec3 exAcc;     // Nunchuk acceleration in g
};

void KPADInit();
void KPADReset();
// Reads up to `count` samples of the channel into `samples`, newest first; returns the
// number read (0 when the channel has nothing to give).
s32 KPADRead(s32 channel, KPADStatus* samples, u32 count);

// Pointer (position), horizon, distance and accelerometer parameters: a play radius and a
// sensitivity per channel.
void KPADSetPosParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetHoriParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetDistParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADGetPosParam(s32 channel, f32* playRadius, f32* sensitivity);
void KPADGetHoriParam(s32 channel, f32* playRadius, f32* sensitivity);
void KPADGetDistParam(s32 channel, f32* playRadius, f32* sensitivity);
void KPADGetAccParam(s32 channel, f32* playRadius, f32* sensitivity);

// Pointer reading on or off (on after KPADInit).
void KPADEnableDPD(s32 channel);
void KPADDisableDPD(s32 channel);
