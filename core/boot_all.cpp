#include "core/boot_all.h"

#include "core/debugclient.h"
#include "core/gameroot.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "core/qorntime.h"
#include "core/wii_hbm.h"
#include "platform/audio/ai.h"
#include "platform/audio/ax.h"
#include "platform/audio/mix.h"
#include "platform/os/osreset.h"
#include "platform/thp/thp.h"
#include "platform/vi/vi.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/varnis.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"

float Kestrune_vFPS = 0.0f;
float Kestrune_vDelta = 0.0f;
float Kestrune_vScreenW = 640.0f;
float Kestrune_vScreenH = 480.0f;
u32 Kestrune_uPrevFrameTick = 0;

std::atomic<u32> gbWiiResetButtonPressed{0};
std::atomic<u32> gbWiiPowerButtonPressed{0};
u32 gbWiiShutdown = 0;
std::atomic<u32> gbWiiDiscResetChecked{0};
std::atomic<u32> gCheckDiscResult{0};
// The check's answer goes to the word that the block's user data points to.
DVDCommandBlock gDiscCheckCommandBlock = {0, &gCheckDiscResult, nullptr, 0, 0, 0, nullptr};

namespace {

constexpr float kMaxFrameTime = 0.1f;  // seconds

}  // namespace

void ResetCallback() { gbWiiResetButtonPressed.store(1); }

void PowerCallback() { gbWiiPowerButtonPressed.store(1); }

void CheckResetDVDCheckCB(s32 result, DVDCommandBlock* block) {
  static_cast<std::atomic<u32>*>(block->userData)->store(result == 1 ? 1 : 2);
  gbWiiDiscResetChecked.store(1);
}

void Kestrune_MediaStop() {
  if (THPIsInitialized()) {
    THPSimpleAudioStop();
    THPSimpleLoadStop();
    THPSimpleClose();
    THPSimpleQuit();
  }
  VISetBlack(1);
  VIFlush();
  VIWaitForRetrace();
  MIXQuit();
  AXQuit();
  AIReset();
  System_StopRumbling();
}

void ReturnToMenuCallback() {
  Kestrune_MediaStop();
  OSReturnToMenu();
}

void Kestrune_Mainloop() {
  if (Kestrune_vFPS > 0.0f) {
    Kestrune_vDelta = 1.0f / Kestrune_vFPS;
  } else {
    const u32 now = getPerformanceCounter();
    const u32 diff = now - Kestrune_uPrevFrameTick;  // unsigned: right across a counter wrap
    Kestrune_uPrevFrameTick = now;
    const float dt = (float)diff / (float)getPerformanceFrequency();
    Kestrune_vDelta = dt > kMaxFrameTime ? kMaxFrameTime : dt;
  }
  Corvanth::Debug::DebugClient::Instance()->Update(Kestrune_vDelta);
  System_Update(Kestrune_vDelta);
  Varnis_Update(Kestrune_vDelta);
  JobLib_ExecuteUpdateJobs(Kestrune_vDelta);
  JobLib_ExecuteRenderJobs(0.0f);
}

void Kestrune_RunFrame(KestruneFrameFn frame) {
  // While the HOME-button menu is open the game stands still; only the controllers
  // and the clock are read.
  if (HBMmgr::IsHomeMenuStart())
    System_Update(Kestrune_vDelta);
  else
    frame();

  const int menuReset = HBMmgr::IsStartUpReady() ? HBMmgr::WiiHomeMenuUpdate() : 0;

  wiiglSwapBuffers(HBMmgr::IsHomeMenuStart() != 0);
  glEffectResetFrameBufferEXT();

  // Reset: silence and black out at once, then ask whether the disc is still there.
  if (gbWiiResetButtonPressed.load() || menuReset) {
    gbWiiResetButtonPressed.store(0);
    Kestrune_MediaStop();
    // A check still on its way is not started twice (the disc layer refuses a busy block);
    // its answer serves this press as well.
    DVDCheckDiskAsync(&gDiscCheckCommandBlock, CheckResetDVDCheckCB);
  }

  if (gbWiiPowerButtonPressed.load()) gbWiiShutdown = 1;

  // The restart or the return to the menu waits until no save is being written.
  if (gbWiiDiscResetChecked.load() && !GameState::isSaving()) {
    gbWiiDiscResetChecked.store(0);
    HBMmgr::Destroy();
    if (gCheckDiscResult.load() == 1) {
      gCheckDiscResult.store(0);
      OSRestart(0);
    } else {
      gCheckDiscResult.store(0);
      OSReturnToMenu();
    }
  }

  // Power off, likewise after the save.
  if (gbWiiShutdown && !GameState::isSaving()) {
    gbWiiShutdown = 0;
    Kestrune_MediaStop();
    System_ShutDown();
    OSShutdownSystem();
  }
}

void Kestrune_Run(KestruneFrameFn frame) {
  for (;;) Kestrune_RunFrame(frame);
}

namespace Zendrabo {

void main() {
  Kestrune_vFPS = 0.0f;
  Kestrune_vScreenW = 640.0f;
  Kestrune_vScreenH = 480.0f;

  System_Init(1, 1, 0, nullptr, 0, 1);
  wiiglInit();
  HBMmgr::Create();
  OSSetPowerCallback(PowerCallback);
  OSSetResetCallback(ResetCallback);
  McMgr_Wii::mpfReturnToMenu = ReturnToMenuCallback;
  Spad_Alloc(0);
  Game_RegisterRoots();
  // Equal priorities put the newer job first: the delayed-free job runs before the game job.
  Job__New(Game_New, 0);
  Job__New(MemDelay_New, 0);
  Kestrune_Run(Kestrune_Mainloop);
}

}  // namespace Zendrabo
