/*
 * Turns each frame of controller state into the actions the player code reads: stick, buttons,
 * struggle jolts, a held shake and the dodge and stomp flicks. Update does the work on the Input
 * given to SetInput, then feeds the frame's motion samples one by one to StepDodge and StepStomp.
 * These two are state machines whose state lasts between frames, so a flick may span several
 * updates, while the direction it reports is cleared at the next one. Thresholds come from the
 * descriptor found at construction, or from the registered defaults if there was none; one loaded
 * later is not picked up.
 */
#include "player/playerinput.h"

#include <cmath>
#include <numbers>

#include "core/input.h"
#include "resources/descmgr.h"

namespace {

constexpr f32 kPi = std::numbers::pi_v<f32>;
constexpr u32 kDpad = kInputLeft | kInputUp | kInputRight | kInputDown;
constexpr int kMaxFrameSamples = kInputAccHistory - 1;  // each change needs the sample before it

// ---- Descriptors ------------------------------------------------------------------------------

constexpr DescriptorEntry Group(const char* tag) { return DescEntry(kDescGroup, 0, tag); }

constexpr DescriptorEntry Float(u32 offset, const char* name, f32 value) {
  DescriptorEntry e = DescEntry(kDescFloat, offset, name);
  e.defaultFloat = value;
  return e;
}

constexpr DescriptorEntry Word(u32 kind, u32 offset, const char* name, u32 value) {
  DescriptorEntry e = DescEntry(kind, offset, name);
  e.defaultWord = value;
  return e;
}

#define P(field) (u32) offsetof(PlayerInputDesc, field)
const DescriptorEntry kPlayerInputFields[] = {
    Group("wiimote"),
    Float(P(wiimoteMinAccel), "WiiMote_Min_Accel", 0.85f),
    Float(P(wiimoteStruggleMinAccel), "wiimote_struggle_min_accel", 0.85f),
    Float(P(chargerunMinAccel), "Chargerun_Min_Accel", 0.44f),
    Word(kDescInt, P(chargerunAllowedMisses), "Chargerun_Allowed_Misses", 5),
    Float(P(airstompMinYAccel), "Airstomp_Min_Y_Accel", 0.1f),
    Float(P(airstompMinXAccel), "Airstomp_Min_X_Accel", 0.1f),
    Float(P(airstompAngle), "Airstomp_Angle", 0.524f),
    Float(P(airstompKickbackPeak), "Airstomp_Kickback_Peak", 0.15f),
    Group("nunchuk"),
    Float(P(nunchukMinAccel), "Nunchuk_Min_Accel", 0.45f),
    Float(P(nunchukStruggleMinAccel), "nunchuk_struggle_min_accel", 0.45f),
    Float(P(dodgerollStartAccel), "Dodgeroll_Start_Accel", 0.03f),
    Float(P(dodgerollPeakAccel), "Dodgeroll_Peak_Accel", 0.04f),
    Float(P(dodgerollKickbackAccel), "Dodgeroll_Kickback_Accel", 0.06f),
    Float(P(dodgerollResetAccel), "Dodgeroll_Reset_Accel", 0.02f),
    Word(kDescInt, P(dodgerollResetSamples), "Dodgeroll_Reset_Samples", 12),
};
#undef P

#define M(field) (u32) offsetof(LiveMoveEntry, field)
const DescriptorEntry kLiveMoveFields[] = {
    DescListEntry("move", (u32)offsetof(LiveMoveDesc, moves), sizeof(LiveMoveEntry), 8, (u32)offsetof(LiveMoveDesc, count)),
    Word(kDescCrc, M(name), "name", 0),
    Word(kDescCrc, M(ability), "ability", 0),
    Word(kDescInt, M(id), "id", 0),
    Word(kDescCrc, M(device), "device", 0),
    Word(kDescBool, M(useButton), "usebutton", 0),
};
#undef M

#define G(field) (u32) offsetof(LiveMoveGroupEntry, field)
const DescriptorEntry kLiveMoveGroupFields[] = {
    DescListEntry("livemove", (u32)offsetof(LiveMoveGroupDesc, entries), sizeof(LiveMoveGroupEntry), 4,
         (u32)offsetof(LiveMoveGroupDesc, count)),
    Word(kDescCrc, G(device), "device", 0),
    Word(kDescInt, G(id), "id", 0),
};
#undef G

template <size_t N>
constexpr int Count(const DescriptorEntry (&)[N]) {
  return (int)N;
}

// The thresholds when no "playerinput" descriptor is loaded: the registered defaults.
const PlayerInputDesc& DefaultDesc() {
  // Built once, on the first call, from the same table that is registered, so the fallback and the
  // registered defaults cannot drift apart.
  static const PlayerInputDesc desc = [] {
    PlayerInputDesc d{};
    for (const DescriptorEntry& e : kPlayerInputFields) {
      // Stored big-endian because the record's fields are read that way. Float and int are the
      // value kinds in this table; a field of another kind would stay zero here.
      if (e.kind == kDescFloat) be_store<f32>(reinterpret_cast<u8*>(&d) + e.offset, e.defaultFloat);
      if (e.kind == kDescInt) be_store<u32>(reinterpret_cast<u8*>(&d) + e.offset, e.defaultWord);
    }
    return d;
  }();
  return desc;
}

// A count of frames or samples from the data, as the byte counters that hold it can.
u8 ByteCount(s32 v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Whether the angles a and b (radians) lie strictly within `width` of each other.
bool Within(f32 a, f32 b, f32 width) { return a > b - width && a < b + width; }

}  // namespace

void PlayerInputDesc_Register() {
  DescMgr::RegisterType((int)kPlayerInputDescType, "PlayerInput", nullptr, nullptr, (int)sizeof(PlayerInputDesc),
                        kPlayerInputFields, Count(kPlayerInputFields), nullptr);
  DescMgr::RegisterType((int)kLiveMoveDescType, "LiveMove", nullptr, nullptr, (int)sizeof(LiveMoveDesc),
                        kLiveMoveFields, Count(kLiveMoveFields), nullptr);
  DescMgr::RegisterType((int)kLiveMoveGroupDescType, "LM_Group", nullptr, nullptr, (int)sizeof(LiveMoveGroupDesc),
                        kLiveMoveGroupFields, Count(kLiveMoveGroupFields), nullptr);
}

// ---- PlayerInput ------------------------------------------------------------------------------

f32 (*PlayerInput::spAimDeadZone)() = nullptr;

// mpDesc has to be set before Desc() is used. Starting mMisses at its limit means the shake counts
// as already run out, so a weak first frame reports none.
PlayerInput::PlayerInput(int curveCount, float* curvePoints) : mnAimCurve(curveCount), mpAimCurve(curvePoints) {
  mpLiveMoveDesc = static_cast<const LiveMoveDesc*>(DescMgr::FindName("livemove", (int)kLiveMoveDescType));
  mpDesc = static_cast<const PlayerInputDesc*>(DescMgr::FindName("playerinput", (int)kPlayerInputDescType));
  mMisses = ByteCount(Desc().chargerunAllowedMisses);
}

const PlayerInputDesc& PlayerInput::Desc() const { return mpDesc ? *mpDesc : DefaultDesc(); }

void PlayerInput::SetInput(Input* input) { mpInput = input; }

void PlayerInput::Rumble(float a, float b) {
  if (mpInput) Input_Rumble(mpInput, a, b);
}

// Without an Input, the results stay as the last update left them. The time step is unused: the
// shake is timed in frames and the flicks in samples.
void PlayerInput::Update(float) {
  Input* in = mpInput;
  if (!in) return;
  const PlayerInputDesc& d = Desc();

  // 1. The dead zone of the next controller read.
  in->deadZone = 0.3f * (spAimDeadZone ? spAimDeadZone() : kDefaultAimDeadZone);

  // 2. The stick, the held d-pad standing in for it.
  const u32 held = in->held, pressed = in->pressed;
  mStickMagnitude = in->polar[1];
  mStickAngle = in->polar[0];
  // The d-pad replaces the stick's angle and magnitude but not mStickX and mStickY. Angles run
  // from right = 0 through up = pi/2. Right wins over left and up over down, so right with up
  // gives pi/4.
  if (held & kDpad) {
    mStickMagnitude = 1.0f;
    if (held & kInputRight)
      mStickAngle = held & kInputUp ? kPi / 4.0f : held & kInputDown ? 7.0f * kPi / 4.0f : 0.0f;
    else if (held & kInputUp)
      mStickAngle = held & kInputLeft ? 3.0f * kPi / 4.0f : kPi / 2.0f;
    else if (held & kInputLeft)
      mStickAngle = held & kInputDown ? 5.0f * kPi / 4.0f : kPi;
    else
      mStickAngle = 3.0f * kPi / 2.0f;
  }

  // 3. Buttons and analog values.
  mStickX = in->axes[0].cur;
  mStickY = in->axes[1].cur;
  // Cubing keeps the sign and flattens small tilts: 0.7 gives 0.343 and no crouch, 0.75 gives 0.42
  // and a crouch. Positive is downward, matching the 1.0 that d-pad Down gives mClimb.
  const f32 y3 = mStickY * mStickY * mStickY;
  mJump = mMenuAccept = (pressed & kInputA) != 0;
  mMenuDirection = pressed & kDpad;
  mMenuBack = mMelee = mFire = (pressed & kInputB) != 0;
  mLeave = mUse = (pressed & kInputZ) != 0;
  mUseHeld = (held & kInputZ) != 0;
  mMagic = (pressed & kInputC) != 0;
  const bool moved = mStickMagnitude > 0.0f;
  // The limits are strict, so a d-pad diagonal at exactly 7pi/4 falls outside the wedge and counts
  // as down just on the frame Down is pressed. Straight Down, at 3pi/2, counts for as long as it
  // is held.
  mStickDown = (moved && mStickAngle > 5.0f * kPi / 4.0f && mStickAngle < 7.0f * kPi / 4.0f) ||
               (pressed & kInputDown) != 0;
  mStickUp = (moved && mStickAngle > kPi / 4.0f && mStickAngle < 3.0f * kPi / 4.0f) || (pressed & kInputUp) != 0;
  mStickFlick = mStickDown || mStickUp;
  mCrouch = y3 > 0.4f || (held & kInputDown) != 0;
  mClimb = held & kInputDown ? 1.0f : held & kInputUp ? -1.0f : y3;
  mThrottle = held & kInputA ? 1.0f : held & kInputB ? -1.0f : 0.0f;
  mThrottle2 = mThrottle;
  mSteer = -mStickX;
  mVertical = mStickY;
  mHorizontal = mStickX;

  // 4. The struggle jolts: the newest sample of each.
  mStruggleRemote = in->shake[1] > d.wiimoteStruggleMinAccel;
  mStruggleNunchuk = in->nunchukShake[1] > d.nunchukStruggleMinAccel;

  // 5. The shake holds through the allowed weak frames after the last strong one; a frame
  // without samples is a weak one.
  const int n = in->sampleCount < kMaxFrameSamples ? in->sampleCount : kMaxFrameSamples;
  const u8 allowed = ByteCount(d.chargerunAllowedMisses);
  // With 5 allowed misses, a strong frame sets the shake, the next four weak ones count 1 to 4 and
  // keep it, and the fifth ends it. The count stops at the limit, so it cannot wrap round and
  // revive the shake.
  if (n > 0 && in->shake[0] > d.chargerunMinAccel) {
    mMisses = 0;
    mShake = 1;
  } else {
    if (mMisses < allowed) ++mMisses;
    if (mMisses >= allowed) {
      mMisses = allowed;
      mShake = 0;
    }
  }

  // 6-8. The flicks over this frame's samples, oldest first, each against the one before.
  mStompDirection = 0;
  mDodgeDirection = 0;
  // Sample 1 is the newest. With n = 3 the pairs are 3 against 4, 2 against 3 and 1 against 2, so
  // the first reaches back to the sample before this frame's.
  for (int i = n; i >= 1; --i) {
    StepDodge(in->nunchukAcc[i].x - in->nunchukAcc[i + 1].x);
    StepStomp(in->acc[i].x - in->acc[i + 1].x, in->acc[i].y - in->acc[i + 1].y);
  }

  // 9. Idle.
  mIdle = mStickX == 0.0f && mStickY == 0.0f && pressed == 0 && held == 0 && in->repeat == 0;
}

// A flick must start, peak and kick back on separate samples. With the default thresholds, changes
// of 0.035, 0.05 and -0.07 go from idle to positive to peaked and then report direction 1; the
// mirror image reports 2. Whether it fires or is given up, a flick ends in kDodgeCooling.
void PlayerInput::StepDodge(f32 dd) {
  const PlayerInputDesc& desc = Desc();
  const f32 start = desc.dodgerollStartAccel, peak = desc.dodgerollPeakAccel;
  const f32 kickback = desc.dodgerollKickbackAccel, reset = desc.dodgerollResetAccel;
  const u8 state = mDodgeState;
  switch (state) {
    case kDodgeIdle:
      if (dd > start)
        mDodgeState = kDodgePositive;
      else if (dd < -start)
        mDodgeState = kDodgeNegative;
      break;
    case kDodgePositive:
      // kDodgePeaked is an offset added to either direction's state, which the case labels below
      // repeat.
      if (dd > peak)
        mDodgeState += kDodgePeaked;
      else if (dd < 0.0f && mDodgeLastSign > 0)
        mDodgeState = kDodgeCooling;
      break;
    case kDodgePositive + kDodgePeaked:
      // A weaker return keeps the flick waiting, but turning forward again gives it up: -0.03 and
      // then 0.01 ends in cooling with no dodge.
      if (dd < -kickback) {
        mDodgeDirection = 1;
        mDodgeState = kDodgeCooling;
      } else if (dd > 0.0f && mDodgeLastSign < 0) {
        mDodgeState = kDodgeCooling;
      }
      break;
    case kDodgeNegative:
      if (dd < -peak)
        mDodgeState += kDodgePeaked;
      else if (dd > 0.0f && mDodgeLastSign < 0)
        mDodgeState = kDodgeCooling;
      break;
    case kDodgeNegative + kDodgePeaked:
      if (dd > kickback) {
        mDodgeDirection = 2;
        mDodgeState = kDodgeCooling;
      } else if (dd < 0.0f && mDodgeLastSign > 0) {
        mDodgeState = kDodgeCooling;
      }
      break;
    case kDodgeCooling:
      // Counts quiet samples in a row, and a change above the reset level starts the count again.
      // With 12 reset samples, the 13th quiet one returns to idle. This keeps the swing after one
      // flick from starting the next.
      ++mDodgeResetCount;
      if (std::fabs(dd) > reset) mDodgeResetCount = 0;
      if (mDodgeResetCount > desc.dodgerollResetSamples) {
        mDodgeResetCount = 0;
        mDodgeState = kDodgeIdle;
      }
      break;
    default:
      mDodgeState = kDodgeIdle;
      break;
  }
  // Tests the state from before the switch, so the change that starts a flick is not recorded as
  // the last sign. A zero change leaves the sign alone.
  if (state != kDodgeIdle) {
    if (dd < 0.0f) mDodgeLastSign = -1;
    if (dd > 0.0f) mDodgeLastSign = 1;
  }
}

void PlayerInput::StepStomp(f32 dx, f32 dy) {
  const PlayerInputDesc& desc = Desc();
  const f32 cone = desc.airstompAngle;
  switch (mStompState) {
    case kStompIdle: {
      // atan2 gives -pi to pi, so the negative x direction sits at both ends and is tested against
      // each: -3.0 is within 0.524 of -pi but far from pi. If a wide cone makes directions
      // overlap, up wins, being tested first.
      const f32 a = std::atan2(dy, dx);
      if (dy > desc.airstompMinYAccel && Within(a, kPi / 2.0f, cone)) {
        mStompState = kStompUp;
        mStompTurned = 0;
      } else if (dx < -desc.airstompMinXAccel && (Within(a, kPi, cone) || Within(a, -kPi, cone))) {
        mStompState = kStompNegativeX;
        mStompTurned = 0;
      } else if (dx > desc.airstompMinXAccel && Within(a, 0.0f, cone)) {
        mStompState = kStompPositiveX;
        mStompTurned = 0;
      }
      break;
    }
    // Armed: the change back along the flick marks it turned and completes it once strong
    // enough; a change along the flick after the turn gives it up.
    case kStompUp:
      // Each state passes its change so that positive means back against the flick: -dy for up, dx
      // for negative x, -dx for positive x.
      StepArmedStomp(-dy, 1);
      break;
    case kStompNegativeX:
      StepArmedStomp(dx, 3);
      break;
    case kStompPositiveX:
      StepArmedStomp(-dx, 2);
      break;
    default:
      mStompState = kStompIdle;
      break;
  }
}

// With a peak of 0.15, a back change of 0.05 marks the turn and a following 0.2 completes the
// stomp, while -0.05 in between drops it. Before the turn, negative values are ignored, as the
// flick is still going. Both endings return straight to idle, with no cooling as in the dodge.
void PlayerInput::StepArmedStomp(f32 back, int direction) {
  if (back < 0.0f && mStompTurned) {
    mStompState = kStompIdle;
    return;
  }
  if (back > 0.0f) mStompTurned = 1;
  if (back > Desc().airstompKickbackPeak) {
    mStompDirection = direction;
    mStompState = kStompIdle;
  }
}

// A null input reads as no struggle.
int CheckStruggle1(PlayerInput* input) { return input ? input->mStruggleRemote : 0; }
int CheckStruggle2(PlayerInput* input) { return input ? input->mStruggleNunchuk : 0; }
