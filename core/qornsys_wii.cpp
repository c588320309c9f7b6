#include "core/qornsys_wii.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/cdvd.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "core/qorntime.h"
#include "platform/dvd/dvd.h"
#include "platform/nand/nand.h"
#include "platform/os/os.h"
#include "platform/pad/kbd.h"
#include "platform/pad/padhost.h"
#include "platform/pad/wpad.h"

Input* Sys_Inputs[4] = {};
Input* Sys_Input1 = nullptr;
Input* Sys_Input2 = nullptr;
Input* Sys_Input3 = nullptr;
Input* Sys_Input4 = nullptr;
Input* Sys_Mouse = nullptr;
Keyboard* Sys_Keyboard = nullptr;

u8 mMaxPlayers = 0;
u32 mConnection[4] = {};
u32 gTransferErrorCount[4] = {};
u32 mInvalidCount[4] = {};
u32 mCorruptCount[4] = {};
u32 m_noReadCount[4] = {};
u32 mPrevInputType[4] = {};
u32 mNunchukReconnectFrames[4] = {};
KPADStatus Wii_ControllerStatus[4][KPAD_MAX_SAMPLES] = {};

namespace {

constexpr u32 kNoReadLimit = 10;     // empty reads before an input is updated as idle
constexpr u32 kInvalidLimit = 10;    // invalid reads before a remote counts as gone
constexpr u32 kCorruptKeepType = 2;  // corrupt reads during which the stored type is kept
constexpr u32 kNunchukReportFrames = 30;

bool sClockStarted = false;
u32 sClockTick = 0;

// One channel's reading of this frame.
struct PadRead {
  u32 connected = 0;
  u32 deviceType = KPAD_DEV_NOT_FOUND;
  bool update = true;
  u32 buttons = 0;
  f32 stickX = 0.0f, stickY = 0.0f;
  f32 angle = 0.0f, magnitude = 0.0f;
  u8 pointerValid = 0;
  f32 pointerX = 0.0f, pointerY = 0.0f;
};

void ReadStick(const KPADStatus& s, f32 deadZone, PadRead* r) {
  const f32 x = s.exStick.x;
  const f32 y = s.exStick.y;  // up positive; the axis is down positive
  const f32 len = std::sqrt(x * x + y * y);
  f32 m = (len - deadZone) / (1.0f - deadZone);
  if (m < 0.0f) m = 0.0f;
  r->magnitude = m > 1.0f ? 1.0f : m;
  f32 angle = std::atan2(y, x);
  if (angle < 0.0f) angle += 2.0f * std::numbers::pi_v<f32>;
  r->angle = angle;
  if (len > 0.0f) {
    r->stickX = std::clamp(m * x / len, -1.0f, 1.0f);
    r->stickY = std::clamp(m * -y / len, -1.0f, 1.0f);
  }
}

void ReadButtons(const KPADStatus& s, PadRead* r) {
  r->buttons = Input_MapButtons(s.hold);
  if (s.dpdValid) {
    r->pointerValid = 1;
    r->pointerX = s.pos.x;
    r->pointerY = s.pos.y;
  }
}

// The reading of sample 0 when the remote reported no error or corrupted data.
void ReadSample(int ch, const KPADStatus& s, const Input* in, PadRead* r) {
  r->connected = 1;
  r->deviceType = s.devType;
  switch (s.devType) {
    case KPAD_DEV_NUNCHUK:
      ReadStick(s, in->deadZone, r);
      ReadButtons(s, r);
      break;
    case KPAD_DEV_REMOTE:
    case KPAD_DEV_CLASSIC:
    case 251:
    case 252:
    case KPAD_DEV_UNKNOWN:
      ReadButtons(s, r);
      break;
    default:
      r->connected = 0;
      break;
  }
  if (s.err == KPAD_ERR_CORRUPTED) {
    ++mCorruptCount[ch];
    r->connected = 1;
    if (mCorruptCount[ch] <= kCorruptKeepType) r->deviceType = in->deviceType;
  }
}

}  // namespace

void ConnectCallback(s32 channel, s32 reason) {
  if (channel < 0 || channel >= 4) return;
  if ((u32)channel < mMaxPlayers) {
    mConnection[channel] = reason == WPAD_CONNECTED ? 1 : 0;
  } else {
    mConnection[channel] = 0;
    WPADDisconnect(channel);
  }
}

void* MemoryAllocator(u32 size) { return _Mem2_Alloc(size); }

u8 MemoryDeallocator(void* block) {
  Mem_Free(block);
  return 1;
}

void System_CreatePad() {
  for (int ch = 0; ch < 4; ++ch) {
    gTransferErrorCount[ch] = mInvalidCount[ch] = mCorruptCount[ch] = 0;
    m_noReadCount[ch] = mPrevInputType[ch] = mNunchukReconnectFrames[ch] = 0;
    Sys_Inputs[ch] = Input_New(kInputTypeRemote, ch);
  }
  Sys_Input1 = Sys_Inputs[0];
  Sys_Input2 = Sys_Inputs[1];
  Sys_Input3 = Sys_Inputs[2];
  Sys_Input4 = Sys_Inputs[3];
  Sys_Mouse = Input_New(kInputTypePointer, 4);
  if (Sys_Mouse) Sys_Mouse->flags &= ~(kInputStickToCrossX | kInputStickToCrossY);
  Sys_Keyboard = Keyboard_New();
}

namespace {

// While a session steps the host's work, the flash's calls under way end before the next frame
// starts, however long the host takes over them: a save's call that ended a frame later in the
// recording than in its replay would send the game another way from there on.
void WaitForFlashWhileStepping() {
  if (!PadHost_Stepping()) return;
  for (u32 waited = 5; !NANDHost_WaitIdle(5000); waited += 5)
    OSReport("NAND: the flash has been busy for %u s; the frame waits for it\n", waited);
}

// A session's disc fault: with the disc out the drive reports no disc and every read fails.
// (A slow drive is the stream reader's: its batches are held back.)
void PutDriveInSessionState(PadDiscFault fault) {
  DVDTest_SetDriveStatus(fault == kPadDiscOut ? DVD_STATUS_NO_DISC : 0);
}

}  // namespace

void System_Init(int useCDROM, int, int, const char**, int cdvdArg, u32 maxPlayers) {
  OSInit();
  DVDInit();
  // The console sets its paired-single quantisation registers here; the host has none.
  mMaxPlayers = (u8)maxPlayers;
  WPADRegisterAllocator(MemoryAllocator, MemoryDeallocator);
  KPADInit();
  NANDInit();
  PadHost_AddBoundaryWork(WaitForFlashWhileStepping);
  PadHost_SetDiscFaultHandler(PutDriveInSessionState);
  KPADReset();
  for (int ch = 0; ch < 4; ++ch) {
    mConnection[ch] = 0;
    KPADSetPosParam(ch, 0.0f, 1.0f);
    KPADSetHoriParam(ch, 0.0f, 1.0f);
    KPADSetDistParam(ch, 0.0f, 1.0f);
    KPADSetAccParam(ch, 0.0f, 1.0f);
    WPADSetConnectCallback(ch, ConnectCallback);
  }
  WPADSetDpdSensitivity(1);
  RealClock_ReadRTC(&Sys_RealTime);
  QornRand_Open();
  CDVD_Create(useCDROM, cdvdArg);
  System_CreatePad();
}

void System_Update(f32 dt) {
  const u32 now = getPerformanceCounter();
  if (!sClockStarted) {
    sClockStarted = true;
    sClockTick = now;
  }
  const s32 diff = (s32)(now - sClockTick);
  sClockTick = now;
  RealClock_Update(&Sys_RealTime, diff < 0 ? (u32) - (s64)diff : (u32)diff);
  System_UpdatePad(dt);
}

void System_UpdatePad(f32 dt) {
  for (int ch = 0; ch < 4; ++ch) {
    Input* in = Sys_Inputs[ch];
    if (!in) continue;
    PadRead r;
    if (mConnection[ch]) {
      r.connected = 1;
      r.deviceType = in->deviceType;
    }
    KPADStatus* status = Wii_ControllerStatus[ch];
    s32 n = KPADRead(ch, status, KPAD_MAX_SAMPLES);
    if (n <= 0) {
      n = 0;
      if (++m_noReadCount[ch] < kNoReadLimit) r.update = false;
    } else {
      m_noReadCount[ch] = 0;
      const KPADStatus& s = status[0];
      switch (s.err) {
        case KPAD_ERR_NONE:
          mInvalidCount[ch] = 0;
          mCorruptCount[ch] = 0;
          ReadSample(ch, s, in, &r);
          break;
        case KPAD_ERR_CORRUPTED:
          ReadSample(ch, s, in, &r);
          break;
        case KPAD_ERR_NO_CONTROLLER:
          r.connected = 0;
          break;
        case KPAD_ERR_BUSY:
          r.update = false;
          r.connected = 1;
          r.deviceType = in->deviceType;
          break;
        case KPAD_ERR_TRANSFER:
          ++gTransferErrorCount[ch];
          r.connected = 1;
          r.deviceType = in->deviceType;
          break;
        case KPAD_ERR_INVALID:
          if (++mInvalidCount[ch] <= kInvalidLimit) {
            r.connected = 1;
            r.deviceType = in->deviceType;
          } else {
            r.connected = 0;
          }
          break;
        default:  // -5, -6: the start values stand
          break;
      }
    }

    // A fresh connection reports the Nunchuk for a while, whatever is attached.
    if (!mPrevInputType[ch]) {
      if (r.connected) r.deviceType = KPAD_DEV_NUNCHUK;
      mNunchukReconnectFrames[ch] = 0;
    } else if (mNunchukReconnectFrames[ch] < kNunchukReportFrames) {
      ++mNunchukReconnectFrames[ch];
      r.deviceType = KPAD_DEV_NUNCHUK;
    }
    mPrevInputType[ch] = r.connected;

    if (r.update) {
      // A full ring means samples were lost: the histories are left alone.
      const u32 count = n == (s32)KPAD_MAX_SAMPLES ? 0 : (u32)n;
      const f32 axes[4] = {r.stickX, r.stickY, 0.0f, 0.0f};
      Input_Update(in, r.connected, dt, axes, nullptr, r.buttons, nullptr, r.angle, r.magnitude, 0.0f, 0.0f,
                   r.pointerValid, r.pointerX, r.pointerY, (u16)r.deviceType, status, count);
    }

    if (in->flags & kInputHasMotor) {
      if (!in->motorOn && in->rumbleTime > 0.0f) {
        WPADControlMotor(ch, WPAD_MOTOR_RUMBLE);
        in->motorOn = 1;
      } else if (in->motorOn && in->rumbleTime <= 0.0f) {
        WPADControlMotor(ch, WPAD_MOTOR_STOP);
        in->motorOn = 0;
      }
    }
  }
  // The host's keyboard (the script console types with it).
  if (Sys_Keyboard) KBDRead(Sys_Keyboard->keys, &Sys_Keyboard->flags);
}

void System_DescriptorReady(const WiiInputDesc* desc) {
  if (!desc) return;
  for (int ch = 0; ch < 4; ++ch) {
    KPADSetAccParam(ch, desc->accel.playRadius, desc->accel.sensitivity);
    KPADSetPosParam(ch, desc->cursor.playRadius, desc->cursor.sensitivity);
    KPADSetHoriParam(ch, desc->horizon.playRadius, desc->horizon.sensitivity);
    KPADSetDistParam(ch, desc->distance.playRadius, desc->distance.sensitivity);
  }
}

namespace {
int ChannelOf(const Input* input) {
  if (!input) return -1;
  for (int ch = 0; ch < 4; ++ch)
    if (Sys_Inputs[ch] == input) return ch;
  return -1;
}
}  // namespace

void System_TurnWiiPointerOn(Input* input) {
  const int ch = ChannelOf(input);
  if (ch >= 0) KPADEnableDPD(ch);
}

void System_TurnWiiPointerOff(Input* input) {
  const int ch = ChannelOf(input);
  if (ch >= 0) KPADDisableDPD(ch);
}

void System_TurnAllWiiPointersOff() {
  for (int ch = 0; ch < 4; ++ch) KPADDisableDPD(ch);
}

void System_StopRumbling() {
  for (int ch = 0; ch < 4; ++ch) {
    Input* in = Sys_Inputs[ch];
    if (!in) continue;
    in->rumbleTime = 0.0f;
    WPADControlMotor(ch, WPAD_MOTOR_STOP);
    in->motorOn = 0;
  }
}

void System_ShutDown() {
  for (int ch = 0; ch < 4; ++ch) {
    Input* in = Sys_Inputs[ch];
    if (in && in->motorOn) {
      WPADControlMotor(ch, WPAD_MOTOR_STOP);
      in->motorOn = 0;
    }
  }
  for (int ch = 0; ch < 4; ++ch) {
    if (Sys_Inputs[ch]) Input_Delete(Sys_Inputs[ch]);
    Sys_Inputs[ch] = nullptr;
  }
  Sys_Input1 = Sys_Input2 = Sys_Input3 = Sys_Input4 = nullptr;
}
