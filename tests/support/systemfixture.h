// A console system layer brought up for a test: manual clock, remote stand-in reset,
// System_Init with a player limit of 1; everything taken down again afterwards.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "platform/os/ostime.h"
#include "platform/pad/padhost.h"
#include "tests/support/consolecapture.h"

class SystemFixture : public testing::Test {
 protected:
  void SetUp() override {
    mCapture = std::make_unique<ConsoleCapture>();
    PadHost_Reset();
    OSSetManualTime(true, OSSecondsToTicks(100.0));
    System_Init(1, 1, 0, nullptr, 0, 1);
  }

  void TearDown() override {
    System_ShutDown();
    Input_Delete(Sys_Mouse);
    Mem_Free(Sys_Keyboard);
    Sys_Mouse = nullptr;
    Sys_Keyboard = nullptr;
    PadHost_Reset();
    OSSetManualTime(false);
    mCapture.reset();
  }

  // Plugs a remote in with the given live state; the connection arrives at the frame boundary.
  static void Plug(s32 channel, const PadHostState& state = PadHostState{}) {
    PadHost_SetState(channel, state);
    PadHost_Connect(channel, true);
    PadHost_Frame();
  }

  // One frame of the system layer: time passes, the update runs, then the frame boundary.
  static void Frame(f32 dt) {
    OSAdvanceManualTime(OSSecondsToTicks(dt));
    System_Update(dt);
    PadHost_Frame();
  }

  std::unique_ptr<ConsoleCapture> mCapture;
};
