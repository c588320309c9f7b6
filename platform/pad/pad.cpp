// Remote stand-in: the KPAD and WPAD calls over the channels' live state.
#include <cmath>
#include <numbers>

#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/pad/padinternal.h"

namespace PadInternal {

Channel gChannels[KPAD_MAX_CHANNELS];

namespace {

std::vector<ConnEvent> gPending;
u32 gFrameCount = 0;
u8 gDpdSensitivity = 0;
WPADAlloc gAlloc = nullptr;
WPADFree gFree = nullptr;

bool ValidChannel(s32 ch) { return ch >= 0 && ch < KPAD_MAX_CHANNELS; }

// A shaken controller swings along x at 6 Hz.
void Shake(KPADVec3* a, u64 serial) {
  const double phase = 2.0 * std::numbers::pi * 6.0 * (double)serial / kPadSampleRate;
  a->x += (f32)(2.5 * std::sin(phase));
}

// The tilt turns by at most this much a sample, so that a tilt never reads as a flick.
constexpr f32 kTiltStep = 0.02f;

// The remote at rest lies flat, pointing at the screen: 1 g along -z. Tilted by t it reads
// (sin t, 0, -cos t); a motion moves the vector off that and scales it.
KPADVec3 RemoteAcceleration(f32 tilt, const MotionStep& m) {
  const f32 x = std::sin(tilt) + m.remoteX, y = m.remoteY;
  const f32 zz = 1.0f - x * x - y * y;
  return {x * m.remoteScale, y * m.remoteScale, -std::sqrt(zz > 0.0f ? zz : 0.0f) * m.remoteScale};
}

// The Nunchuk at rest reads 1 g along -y.
KPADVec3 NunchukAcceleration(const MotionStep& m) {
  const f32 x = m.nunchukX, yy = 1.0f - x * x;
  return {x * m.nunchukScale, -std::sqrt(yy > 0.0f ? yy : 0.0f) * m.nunchukScale, 0.0f};
}

// `held`: a motion step held through the read being made.
KPADStatus MakeSample(Channel& ch, MotionStep* held) {
  const PadHostState& s = ch.live;
  KPADStatus k = {};
  u32 hold = s.buttons;
  const bool nunchuk = s.nunchuk && !s.unsupported;
  if (!nunchuk) hold &= ~(KPAD_BUTTON_Z | KPAD_BUTTON_C);
  k.hold = hold;
  k.trig = hold & ~ch.prevHold;
  k.release = ch.prevHold & ~hold;
  ch.prevHold = hold;
  MotionStep m = *held;
  if (!held->toReadEnd && !ch.motion.empty()) {
    m = ch.motion.front();
    ch.motion.pop_front();
    if (m.toReadEnd) *held = m;
  }
  const f32 turn = s.tilt - ch.tilt;
  ch.tilt += turn > kTiltStep ? kTiltStep : turn < -kTiltStep ? -kTiltStep : turn;
  k.acc = RemoteAcceleration(ch.tilt, m);
  if (s.shakeRemote) Shake(&k.acc, ch.serial);
  if (s.pointerValid && ch.dpdEnabled) {
    k.dpdValid = 1;
    k.pos = {s.pointerX, s.pointerY};
  }
  k.vertical = {0.0f, 1.0f};
  k.devType = s.unsupported ? KPAD_DEV_NOT_SUPPORTED : s.nunchuk ? KPAD_DEV_NUNCHUK : KPAD_DEV_REMOTE;
  k.err = KPAD_ERR_NONE;
  if (nunchuk) {
    k.exStick = {s.stickX, s.stickY};
    k.exAcc = NunchukAcceleration(m);
    if (s.shakeNunchuk) Shake(&k.exAcc, ch.serial);
  }
  ++ch.serial;
  return k;
}

// The samples that arrived since the channel's last read (at least one, at most `max`).
u32 Generate(Channel& ch, KPADStatus* out, u32 max) {
  const OSTime now = OSGetTime();
  const u64 index = now > 0 ? (u64)((unsigned __int128)now * kPadSampleRate / OS_TIMER_CLOCK) : 0;
  u64 n = 1;
  if (ch.lastSample != kNoSample && index > ch.lastSample) n = index - ch.lastSample;
  ch.lastSample = index;
  if (n > max) n = max;
  MotionStep held;
  for (u64 k = 0; k < n; ++k) out[n - 1 - k] = MakeSample(ch, &held);  // newest first
  return (u32)n;
}

}  // namespace

void Deliver(const ConnEvent& e) {
  Channel& ch = gChannels[e.channel];
  ch.connected = e.reason == WPAD_CONNECTED;
  ch.dropped = false;
  ch.lastSample = kNoSample;
  ch.prevHold = 0;
  SessionRecordConnection(e);
  if (ch.callback) ch.callback(e.channel, e.reason);
}

void QueueConnection(s32 channel, s32 reason) {
  ConsoleMem::HostAllocScope host;
  gPending.push_back({channel, reason});
}

void ResetState() {
  for (Channel& ch : gChannels) ch = Channel{};
  gPending.clear();
  gFrameCount = 0;
  gDpdSensitivity = 0;
  gAlloc = nullptr;
  gFree = nullptr;
  KeyboardReset();
}

void Frame() {
  ++gFrameCount;
  if (SDLIsOpen()) SDLPoll();
  std::vector<ConnEvent> events;
  SessionBeginFrame(&events);
  KeyboardFrame();
  if (SessionReplaying()) {
    gPending.clear();  // the recorded changes stand in for live ones
  } else {
    events.swap(gPending);
  }
  // Callbacks may ask for more changes (a refused remote): those come at the next boundary.
  for (const ConnEvent& e : events) Deliver(e);
  if (SDLIsOpen()) SDLApplyMotors();
  SessionBoundaryWork();
}

u32 FrameCount() { return gFrameCount; }
u8 DpdSensitivity() { return gDpdSensitivity; }
void SetDpdSensitivity(u8 level) { gDpdSensitivity = level; }
void SetAllocator(WPADAlloc a, WPADFree f) {
  gAlloc = a;
  gFree = f;
}
bool Valid(s32 ch) { return ValidChannel(ch); }

u32 Read(s32 channel, KPADStatus* samples, u32 count) {
  Channel& ch = gChannels[channel];
  if (SessionReplaying()) {
    // A remote the game has disconnected (one beyond its player limit) reads nothing, as it
    // does live, whatever the session holds for it.
    const u32 n = SessionTakeRead(channel, samples, count);
    return ch.dropped ? 0 : n;
  }
  u32 n = 0;
  if (!ch.queued.empty()) {
    const std::vector<KPADStatus>& q = ch.queued.front();
    n = (u32)q.size() < count ? (u32)q.size() : count;
    for (u32 i = 0; i < n; ++i) samples[i] = q[i];
    ch.queued.pop_front();
  } else if (ch.connected) {
    n = Generate(ch, samples, count);
  }
  SessionRecordRead(channel, samples, n);
  return n;
}

}  // namespace PadInternal

using namespace PadInternal;

// KPAD.

void KPADInit() {
  for (Channel& ch : gChannels) {
    ch.dpdEnabled = true;
    for (auto& p : ch.params) p[0] = 0.0f, p[1] = 1.0f;
  }
}

void KPADReset() {
  for (Channel& ch : gChannels) {
    ch.lastSample = kNoSample;
    ch.prevHold = 0;
  }
}

s32 KPADRead(s32 channel, KPADStatus* samples, u32 count) {
  if (!Valid(channel) || !samples || count == 0) return 0;
  if (count > KPAD_MAX_SAMPLES) count = KPAD_MAX_SAMPLES;
  return (s32)Read(channel, samples, count);
}

namespace {
void SetParam(s32 channel, int which, f32 playRadius, f32 sensitivity) {
  if (!Valid(channel)) return;
  gChannels[channel].params[which][0] = playRadius;
  gChannels[channel].params[which][1] = sensitivity;
}
void GetParam(s32 channel, int which, f32* playRadius, f32* sensitivity) {
  if (!Valid(channel)) return;
  if (playRadius) *playRadius = gChannels[channel].params[which][0];
  if (sensitivity) *sensitivity = gChannels[channel].params[which][1];
}
}  // namespace

void KPADSetPosParam(s32 c, f32 r, f32 s) { SetParam(c, 0, r, s); }
void KPADSetHoriParam(s32 c, f32 r, f32 s) { SetParam(c, 1, r, s); }
void KPADSetDistParam(s32 c, f32 r, f32 s) { SetParam(c, 2, r, s); }
void KPADSetAccParam(s32 c, f32 r, f32 s) { SetParam(c, 3, r, s); }
void KPADGetPosParam(s32 c, f32* r, f32* s) { GetParam(c, 0, r, s); }
void KPADGetHoriParam(s32 c, f32* r, f32* s) { GetParam(c, 1, r, s); }
void KPADGetDistParam(s32 c, f32* r, f32* s) { GetParam(c, 2, r, s); }
void KPADGetAccParam(s32 c, f32* r, f32* s) { GetParam(c, 3, r, s); }

void KPADEnableDPD(s32 channel) {
  if (Valid(channel)) gChannels[channel].dpdEnabled = true;
}
void KPADDisableDPD(s32 channel) {
  if (Valid(channel)) gChannels[channel].dpdEnabled = false;
}

// WPAD.

WPADConnectCallback WPADSetConnectCallback(s32 channel, WPADConnectCallback callback) {
  if (!Valid(channel)) return nullptr;
  WPADConnectCallback old = gChannels[channel].callback;
  gChannels[channel].callback = callback;
  return old;
}

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free) { SetAllocator(alloc, free); }
void WPADSetDpdSensitivity(u8 level) { SetDpdSensitivity(level); }

void WPADControlMotor(s32 channel, u32 command) {
  if (Valid(channel)) gChannels[channel].motor = command == WPAD_MOTOR_RUMBLE;
}

void WPADDisconnect(s32 channel) {
  if (!Valid(channel) || !gChannels[channel].connected) return;
  gChannels[channel].connected = false;
  gChannels[channel].motor = false;
  if (SessionReplaying())
    gChannels[channel].dropped = true;
  else
    QueueConnection(channel, WPAD_DISCONNECTED);
}

// Host side.

void PadHost_Reset() {
  PadHost_SetKeyboardTyping(false);
  SessionReset();
  ResetState();
}

void PadHost_SetState(s32 channel, const PadHostState& state) {
  if (Valid(channel)) gChannels[channel].live = state;
}

const PadHostState& PadHost_GetState(s32 channel) {
  static const PadHostState kNone;
  return Valid(channel) ? gChannels[channel].live : kNone;
}

void PadHost_Connect(s32 channel, bool connected) {
  if (Valid(channel)) QueueConnection(channel, connected ? WPAD_CONNECTED : WPAD_DISCONNECTED);
}

bool PadHost_IsConnected(s32 channel) { return Valid(channel) && gChannels[channel].connected; }

void PadHost_QueueRead(s32 channel, const KPADStatus* samples, u32 count) {
  if (!Valid(channel)) return;
  if (count > KPAD_MAX_SAMPLES) count = KPAD_MAX_SAMPLES;
  gChannels[channel].queued.emplace_back(samples, samples + count);
}

void PadHost_Gesture(s32 channel, PadGesture gesture) {
  if (!Valid(channel) || gesture >= kPadGestureCount) return;
  // Each motion goes out and comes back; the Nunchuk's swing gathers, then snaps back. A
  // jolt lasts to the end of the read it starts in, so that the read's newest sample shows it.
  static const struct {
    int count;
    MotionStep steps[4];
  } kMotions[kPadGestureCount] = {
      {2, {{.remoteY = 0.2f}, {}}},
      {2, {{.remoteX = -0.2f}, {}}},
      {2, {{.remoteX = 0.2f}, {}}},
      {4, {{.nunchukX = 0.035f}, {.nunchukX = 0.08f}, {.nunchukX = 0.01f}, {}}},
      {4, {{.nunchukX = -0.035f}, {.nunchukX = -0.08f}, {.nunchukX = -0.01f}, {}}},
      {1, {{.remoteScale = 1.9f, .toReadEnd = true}}},
      {1, {{.nunchukScale = 1.5f, .toReadEnd = true}}},
  };
  ConsoleMem::HostAllocScope host;
  const auto& motion = kMotions[gesture];
  for (int i = 0; i < motion.count; ++i) gChannels[channel].motion.push_back(motion.steps[i]);
}

bool PadHost_MotorOn(s32 channel) { return Valid(channel) && gChannels[channel].motor; }
bool PadHost_PointerEnabled(s32 channel) { return Valid(channel) && gChannels[channel].dpdEnabled; }
u8 PadHost_DpdSensitivity() { return DpdSensitivity(); }

void PadHost_Frame() { Frame(); }
u32 PadHost_FrameCount() { return FrameCount(); }
