// Shared state of the remote stand-in's modules (not for use outside platform/pad).
#pragma once
#include <deque>
#include <vector>

#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"
#include "platform/pad/wpad.h"

namespace PadInternal {

constexpr u64 kNoSample = ~0ull;

// One sample's part of a motion: the remote's vector moved off its rest by (x, y) and
// scaled, the Nunchuk's moved along x and scaled.
struct MotionStep {
  f32 remoteX = 0.0f, remoteY = 0.0f, remoteScale = 1.0f;
  f32 nunchukX = 0.0f, nunchukScale = 1.0f;
  bool toReadEnd = false;  // held through the rest of the read it starts in
};

struct Channel {
  bool connected = false;
  bool dropped = false;  // replaying: the game disconnected the remote, which then reads nothing
  PadHostState live;
  std::deque<std::vector<KPADStatus>> queued;  // reads queued by PadHost_QueueRead
  std::deque<MotionStep> motion;               // steps of the motions asked for, one a sample
  f32 tilt = 0.0f;                             // the tilt shown, following the live tilt
  u64 lastSample = kNoSample;                  // index (at kPadSampleRate) of the last sample delivered
  u64 serial = 0;                              // samples made so far (drives the shake motion)
  u32 prevHold = 0;
  bool dpdEnabled = true;
  f32 params[4][2] = {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}};  // pos, hori, dist, acc
  bool motor = false;
  WPADConnectCallback callback = nullptr;
};

struct ConnEvent {
  s32 channel;
  s32 reason;
};

extern Channel gChannels[KPAD_MAX_CHANNELS];

// Sets the channel's state and runs its connection callback.
void Deliver(const ConnEvent& e);

// Sessions (padsession.cpp).
bool SessionReplaying();
bool SessionRecording();
// The frame boundary: steps the clock and starts the next frame's record; while replaying,
// fills `events` with the frame's connection changes.
void SessionBeginFrame(std::vector<ConnEvent>* events);
// The next recorded read of the channel in this frame (replay).
u32 SessionTakeRead(s32 channel, KPADStatus* out, u32 max);
void SessionRecordRead(s32 channel, const KPADStatus* samples, u32 count);
void SessionRecordConnection(const ConnEvent& e);
void SessionReset();
// Runs the work added with PadHost_AddBoundaryWork (at the end of the frame boundary).
void SessionBoundaryWork();

// The keyboard's state in one frame.
struct KeyboardState {
  u8 keys[256] = {};
  u8 last = 0;
};
bool operator==(const KeyboardState& a, const KeyboardState& b);

// The keyboard (padkeyboard.cpp): the frame boundary builds the new frame's state from
// the keys down and the waiting presses.
void KeyboardFrame();
void KeyboardReset();
// Session side of the keyboard: the state read in this frame is recorded once; a replay
// gives the recorded state (all zero for a frame without one).
void SessionRecordKeyboard(const KeyboardState& state);
void SessionTakeKeyboard(KeyboardState* out);

// Host input (padsdl.cpp).
void SDLPoll();
void SDLApplyMotors();
bool SDLIsOpen();

}  // namespace PadInternal
