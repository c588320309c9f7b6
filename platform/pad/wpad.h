// Remote-controller connection stand-in: connection callbacks, motor, pointer sensitivity
// and the library's allocator hooks.
#pragma once
#include "core/types.h"

// Reasons given to a connection callback.
constexpr s32 WPAD_CONNECTED = 0;
constexpr s32 WPAD_DISCONNECTED = -1;

// Motor commands.
constexpr u32 WPAD_MOTOR_STOP = 0;
constexpr u32 WPAD_MOTOR_RUMBLE = 1;

typedef void (*WPADConnectCallback)(s32 channel, s32 reason);
typedef void* (*WPADAlloc)(u32 size);
typedef u8 (*WPADFree)(void* block);

// Installs the channel's connection callback; returns the previous one. Connection changes
// are delivered on the main thread, once a frame.
WPADConnectCallback WPADSetConnectCallback(s32 channel, WPADConnectCallback callback);
void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
void WPADSetDpdSensitivity(u8 level);
void WPADControlMotor(s32 channel, u32 command);
// Drops the channel's remote; its callback hears about it with WPAD_DISCONNECTED.
void WPADDisconnect(s32 channel);
