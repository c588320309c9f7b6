// A session recorded as the launcher records one: remote 0 connected, read once a frame at
// 60 frames a second.
#pragma once
#include <string>

#include "platform/os/ostime.h"
#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"

// The size of a session's header (versions 1 and 2 have its first 16 bytes only).
constexpr size_t kHeader = 32;

// A session of this version turned into one of version 1 or 2: the settings cut from the
// header (and no checkpoint records to remove: the session must have none).
inline std::string AsVersion(std::string session, int version) {
  session[4] = (char)version;
  return session.erase(16, kHeader - 16);
}

// Records `frames` frames (after the first) into path, the remote holding `buttons`; false
// when the file cannot be made.
inline bool RecordFrames(const std::string& path, int frames, u32 buttons = 0) {
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 60);
  if (!PadHost_StartRecording(path.c_str())) return false;
  PadHost_Connect(0, true);
  if (buttons) PadHost_SetState(0, PadHostState{.buttons = buttons});
  KPADStatus s[KPAD_MAX_SAMPLES];
  for (int f = 0; f < frames; ++f) {
    PadHost_Frame();
    KPADRead(0, s, KPAD_MAX_SAMPLES);
  }
  PadHost_StopSession();
  return true;
}
