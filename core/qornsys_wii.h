// The console system layer: starts the console's services in order and, once a frame,
// turns the remote controllers into the Input records.
#pragma once
#include "core/date.h"
#include "core/input.h"
#include "core/types.h"
#include "platform/pad/kpad.h"

// The four remote inputs (players 1 to 4), the pointer-only input and the keyboard record.
extern Input* Sys_Inputs[4];
extern Input* Sys_Input1;
extern Input* Sys_Input2;
extern Input* Sys_Input3;
extern Input* Sys_Input4;
extern Input* Sys_Mouse;
extern Keyboard* Sys_Keyboard;

// Per-channel state of the remote read.
extern u8 mMaxPlayers;
extern u32 mConnection[4];  // written by ConnectCallback
extern u32 gTransferErrorCount[4];
extern u32 mInvalidCount[4];
extern u32 mCorruptCount[4];
extern u32 m_noReadCount[4];
extern u32 mPrevInputType[4];  // connected in the previous update
extern u32 mNunchukReconnectFrames[4];
extern KPADStatus Wii_ControllerStatus[4][KPAD_MAX_SAMPLES];

// Start-up: console, disc, remotes (at most maxPlayers), flash memory, clock, random
// numbers, the disc-file layer and the inputs. The first and fifth arguments go to
// CDVD_Create; the others are not used.
void System_Init(int useCDROM, int unused1, int unused2, const char** unused3, int cdvdArg, u32 maxPlayers);
// Once a frame: the calendar clock, then the remotes.
void System_Update(f32 dt);
void System_UpdatePad(f32 dt);
// Hands the "WiiInput" descriptor's parameters to the remote library (null: nothing).
void System_DescriptorReady(const WiiInputDesc* desc);
void System_TurnWiiPointerOn(Input* input);
void System_TurnWiiPointerOff(Input* input);
void System_TurnAllWiiPointersOff();
void System_StopRumbling();
// Motors off, then the four remote inputs are deleted.
void System_ShutDown();
void System_CreatePad();

// The remote library's connection callback and allocator hooks.
void ConnectCallback(s32 channel, s32 reason);
void* MemoryAllocator(u32 size);
u8 MemoryDeallocator(void* block);
