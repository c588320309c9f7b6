// Any bytes as an input recording (a "--replay" file): a recording that is accepted is
// replayed frame by frame, every channel read each frame, until it has run out and a
// few frames beyond, its clock going forwards all the while.
#include <cstdint>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/ostime.h"
#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"

namespace {
volatile u32 gSink;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  PadHost_Reset();
  if (PadHost_StartReplayData(data, size, "fuzz input")) {
    KPADStatus s[KPAD_MAX_SAMPLES];
    for (int frame = 0; frame < 4096 && !PadHost_ReplayFinished(); ++frame) {
      for (s32 channel = 0; channel < KPAD_MAX_CHANNELS; ++channel) {
        const s32 n = KPADRead(channel, s, KPAD_MAX_SAMPLES);
        for (s32 i = 0; i < n; ++i) gSink = gSink + s[i].hold;
      }
      // The clock of an accepted recording only goes forwards, past its end too.
      const OSTime before = OSGetTime();
      PadHost_Frame();
      if (OSGetTime() <= before) __builtin_trap();
      gSink = gSink + (u32)OSGetTick();
    }
    for (int frame = 0; frame < 3; ++frame) {
      const OSTime before = OSGetTime();
      PadHost_Frame();
      if (OSGetTime() <= before) __builtin_trap();
    }
  }
  PadHost_Reset();
  return 0;
}
