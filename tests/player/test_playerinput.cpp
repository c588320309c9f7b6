// The player's logical input: buttons and stick read from hand-filled controller records,
// the four motion gestures over accelerometer samples, the descriptors, and the gestures
// of the remote stand-in carried through a session and the system layer.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/qornrand.h"
#include "core/qornsys_wii.h"
#include "player/playerinput.h"
#include "resources/descmgr.h"
#include "tests/support/systemfixture.h"
#include "tools/padscript.h"

namespace {

constexpr f32 kPi = std::numbers::pi_v<f32>;

// A controller record with its histories at rest; each Frame hands in the frame's samples,
// given as changes of the remote's x and y and the Nunchuk's x, oldest first.
struct Motion {
  struct Change {
    f32 remoteX = 0.0f, remoteY = 0.0f, nunchukX = 0.0f;
    f32 remoteLength = 1.0f, nunchukLength = 1.0f;  // of this sample only
  };

  Motion() {
    Input_Init(&record, kInputTypeRemote, 0);
    input.SetInput(&record);
    Frame({Change{}});  // a first sample to change from
  }

  // The frame's samples, made from the changes; then the player input reads the record.
  void Frame(const std::vector<Change>& changes) {
    std::vector<KPADStatus> samples(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& c = changes[i];
      remoteX += c.remoteX, remoteY += c.remoteY, nunchukX += c.nunchukX;
      KPADStatus& s = samples[changes.size() - 1 - i];  // newest first
      const f32 rz = -std::sqrt(std::max(0.0f, 1.0f - remoteX * remoteX - remoteY * remoteY));
      s.acc = {remoteX * c.remoteLength, remoteY * c.remoteLength, rz * c.remoteLength};
      const f32 ny = -std::sqrt(std::max(0.0f, 1.0f - nunchukX * nunchukX));
      s.exAcc = {nunchukX * c.nunchukLength, ny * c.nunchukLength, 0.0f};
    }
    Input_Update(&record, 1, 1.0f / 60.0f, nullptr, nullptr, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f,
                 KPAD_DEV_NUNCHUK, samples.data(), (u32)samples.size());
    input.Update(1.0f / 60.0f);
  }

  // Frames of one sample each; the directions reported, frame by frame.
  std::vector<std::pair<int, int>> Each(const std::vector<Change>& changes) {
    std::vector<std::pair<int, int>> seen;
    for (const Change& c : changes) {
      Frame({c});
      seen.push_back({input.mStompDirection, input.mDodgeDirection});
    }
    return seen;
  }

  Input record;
  PlayerInput input;
  f32 remoteX = 0.0f, remoteY = 0.0f, nunchukX = 0.0f;
};

Motion::Change R(f32 dx, f32 dy) { return {.remoteX = dx, .remoteY = dy}; }
Motion::Change N(f32 dx) { return {.nunchukX = dx}; }

TEST(PlayerInput, ButtonsAndTheStickOfAHandFilledRecord) {
  struct Case {
    const char* name;
    u32 held, pressed, repeat;
    f32 x, y, angle, magnitude;  // axes 0 and 1, the stick's polar form
    f32 wantMagnitude, wantAngle;
    int down, up, flick, crouch, idle;
  };
  const f32 back = 3.0f * kPi / 2.0f;
  const Case cases[] = {
      {"RIGHT and UP over a stick", kInputRight | kInputUp, 0, 0, -0.3f, 0.9f, back, 0.95f, 1, kPi / 4, 0, 0, 0, 1, 0},
      {"RIGHT and DOWN", kInputRight | kInputDown, 0, 0, 0, 0, 0, 0, 1, 7 * kPi / 4, 0, 0, 0, 1, 0},
      {"RIGHT and LEFT", kInputRight | kInputLeft, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
      {"UP", kInputUp, 0, 0, 0, 0, 0, 0, 1, kPi / 2, 0, 1, 1, 0, 0},
      {"UP and LEFT", kInputUp | kInputLeft, 0, 0, 0, 0, 0, 0, 1, 3 * kPi / 4, 0, 0, 0, 0, 0},
      {"LEFT", kInputLeft, 0, 0, 0, 0, 0, 0, 1, kPi, 0, 0, 0, 0, 0},
      {"LEFT and DOWN", kInputLeft | kInputDown, 0, 0, 0, 0, 0, 0, 1, 5 * kPi / 4, 0, 0, 0, 1, 0},
      {"DOWN", kInputDown, 0, 0, 0, 0, 0, 0, 1, back, 1, 0, 1, 1, 0},
      {"DOWN pressed", kInputDown, kInputDown, 0, 0, 0, 0, 0, 1, back, 1, 0, 1, 1, 0},
      {"UP pressed", kInputUp, kInputUp, 0, 0, 0, 0, 0, 1, kPi / 2, 0, 1, 1, 0, 0},
      {"stick fully back", 0, 0, 0, 0, 1.0f, back, 1.0f, 1.0f, back, 1, 0, 1, 1, 0},
      {"stick back to 0.73", 0, 0, 0, 0, 0.73f, back, 0.73f, 0.73f, back, 1, 0, 1, 0, 0},
      {"stick back to 0.74", 0, 0, 0, 0, 0.74f, back, 0.74f, 0.74f, back, 1, 0, 1, 1, 0},
      {"stick forwards", 0, 0, 0, 0, -0.8f, kPi / 2, 0.8f, 0.8f, kPi / 2, 0, 1, 1, 0, 0},
      {"stick right", 0, 0, 0, 0.8f, 0, 0, 0.8f, 0.8f, 0, 0, 0, 0, 0, 0},
      {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {"a stick x off 0", 0, 0, 0, 1e-6f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"an auto-repeat word", 0, 0, kInputA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"a held button", kInputZ, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input record;
    Input_Init(&record, kInputTypeRemote, 0);
    record.held = c.held;
    record.pressed = c.pressed;
    record.repeat = c.repeat;
    record.axes[0].cur = c.x;
    record.axes[1].cur = c.y;
    record.polar[0] = c.angle;
    record.polar[1] = c.magnitude;
    PlayerInput in;
    in.SetInput(&record);
    in.Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(in.mStickMagnitude, c.wantMagnitude);
    EXPECT_NEAR(in.mStickAngle, c.wantAngle, 1e-6f);
    EXPECT_EQ(in.mStickDown, c.down);
    EXPECT_EQ(in.mStickUp, c.up);
    EXPECT_EQ(in.mStickFlick, c.flick);
    EXPECT_EQ(in.mCrouch, c.crouch);
    EXPECT_EQ(in.mIdle, c.idle);
  }

  // Each button's actions, and the analog values.
  Input record;
  Input_Init(&record, kInputTypeRemote, 0);
  PlayerInput in;
  in.SetInput(&record);
  const struct {
    u32 held, pressed;
    int jump, back, use, useHeld, magic;
    f32 throttle, climb;
    u32 menu;
  } buttons[] = {
      {kInputA, kInputA, 1, 0, 0, 0, 0, 1.0f, 0.0f, 0},
      {kInputA | kInputB, kInputB, 0, 1, 0, 0, 0, 1.0f, 0.0f, 0},
      {kInputB | kInputZ, kInputZ, 0, 0, 1, 1, 0, -1.0f, 0.0f, 0},
      {kInputZ | kInputC, kInputC, 0, 0, 0, 1, 1, 0.0f, 0.0f, 0},
      {kInputUp | kInputDown, kInputUp | kInputLeft | kInputA, 1, 0, 0, 0, 0, 0.0f, 1.0f, kInputUp | kInputLeft},
      {kInputUp, 0, 0, 0, 0, 0, 0, 0.0f, -1.0f, 0},
  };
  for (const auto& b : buttons) {
    record.held = b.held;
    record.pressed = b.pressed;
    record.axes[0].cur = 0.5f;
    record.axes[1].cur = -0.5f;
    in.Update(1.0f / 60.0f);
    EXPECT_EQ(in.mJump, b.jump);
    EXPECT_EQ(in.mMenuAccept, b.jump);
    EXPECT_EQ(in.mMenuBack, b.back);
    EXPECT_EQ(in.mMelee, b.back);
    EXPECT_EQ(in.mFire, b.back);
    EXPECT_EQ(in.mUse, b.use);
    EXPECT_EQ(in.mLeave, b.use);
    EXPECT_EQ(in.mUseHeld, b.useHeld);
    EXPECT_EQ(in.mMagic, b.magic);
    EXPECT_EQ(in.mThrottle, b.throttle);
    EXPECT_EQ(in.mThrottle2, b.throttle);
    EXPECT_EQ(in.mClimb, b.climb == 0.0f ? -0.125f : b.climb);
    EXPECT_EQ(in.mMenuDirection, b.menu);
    EXPECT_EQ(in.mSteer, -0.5f);
    EXPECT_EQ(in.mHorizontal, 0.5f);
    EXPECT_EQ(in.mVertical, -0.5f);
  }

  // The dead zone of the next read: 0.3 of the option (its default without a game state).
  EXPECT_FLOAT_EQ(record.deadZone, 0.195f);
  PlayerInput::spAimDeadZone = [] { return 0.5f; };
  in.Update(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(record.deadZone, 0.15f);
  PlayerInput::spAimDeadZone = nullptr;

  // Without a record nothing is read or rumbled.
  PlayerInput none;
  none.Update(1.0f / 60.0f);
  none.Rumble(1.0f, 1.0f);
  EXPECT_EQ(none.mIdle, 0);
  in.Rumble(0.25f, 0.5f);
  EXPECT_EQ(record.rumbleTime, 0.25f);
  EXPECT_EQ(record.rumbleValue, 0.5f);
}

// Shaking: a strong frame turns the shake on at once; it holds through four weak frames
// (or frames without samples) and goes off at the fifth.
TEST(PlayerInput, TheShakeHoldsThroughTheAllowedWeakFrames) {
  Motion m;
  EXPECT_EQ(m.input.mShake, 0);
  EXPECT_EQ(m.input.mMisses, 5);
  const Motion::Change strong = {.remoteLength = 1.5f}, weak = {.remoteLength = 1.2f};
  m.Frame({strong, Motion::Change{}});  // a mean deviation of 0.25: not enough
  EXPECT_EQ(m.input.mShake, 0);
  m.Frame({strong, strong});
  EXPECT_EQ(m.input.mShake, 1);
  for (int i = 1; i <= 5; ++i) {
    if (i == 2)
      m.Frame({});
    else
      m.Frame({weak});
    EXPECT_EQ(m.input.mShake, i < 5 ? 1 : 0) << i;
  }
  m.Frame({weak});
  EXPECT_EQ(m.input.mShake, 0);
  EXPECT_EQ(m.input.mMisses, 5);
  m.Frame({strong});
  EXPECT_EQ(m.input.mShake, 1);
  EXPECT_EQ(m.input.mMisses, 0);

  // The struggle flags read the newest sample, not the frame's mean.
  const struct {
    std::vector<Motion::Change> samples;
    int remote, nunchuk;
  } jolts[] = {
      {{{.remoteLength = 1.9f}, {}}, 0, 0},  // the mean is 0.45, the newest at rest
      {{{}, {.remoteLength = 1.9f}}, 1, 0},
      {{{}, {.nunchukLength = 1.5f}}, 0, 1},
      {{{}, {.remoteLength = 1.8f, .nunchukLength = 1.4f}}, 0, 0},  // at the thresholds: not above
  };
  for (const auto& j : jolts) {
    m.Frame(j.samples);
    EXPECT_EQ(m.input.mStruggleRemote, j.remote);
    EXPECT_EQ(CheckStruggle1(&m.input), j.remote);
    EXPECT_EQ(m.input.mStruggleNunchuk, j.nunchuk);
    EXPECT_EQ(CheckStruggle2(&m.input), j.nunchuk);
  }
}

TEST(PlayerInput, TheNunchukFlickRollsOnceAndRearmsAfterThirteenCalmSamples) {
  using Seen = std::vector<std::pair<int, int>>;
  Motion m;
  EXPECT_EQ(m.Each({N(0.035f), N(0.045f), N(-0.07f)}), (Seen{{0, 0}, {0, 0}, {0, 1}}));
  // Cooling down: twelve calm samples are not enough, a jolt among them starts the count again.
  EXPECT_EQ(m.Each({N(0.01f), N(-0.015f), N(0.03f)}), (Seen(3, {0, 0})));
  for (int i = 0; i < 12; ++i) m.Frame({N(0.0f)});
  EXPECT_EQ(m.input.mDodgeState, PlayerInput::kDodgeCooling);
  m.Frame({N(0.0f)});
  EXPECT_EQ(m.input.mDodgeState, PlayerInput::kDodgeIdle);
  // The mirror, all in one frame: reported in that frame only.
  m.Frame({N(-0.035f), N(-0.045f), N(0.07f), N(-0.01f)});
  EXPECT_EQ(m.input.mDodgeDirection, 2);
  m.Frame({N(0.0f)});
  EXPECT_EQ(m.input.mDodgeDirection, 0);
  // Turning back before the peak gives up; too weak a peak never completes.
  Motion back, weak;
  EXPECT_EQ(back.Each({N(0.035f), N(-0.045f), N(-0.07f)}), (Seen(3, {0, 0})));
  EXPECT_EQ(back.input.mDodgeState, PlayerInput::kDodgeCooling);
  EXPECT_EQ(weak.Each({N(0.035f), N(0.035f), N(-0.07f)}), (Seen(3, {0, 0})));
  EXPECT_EQ(weak.input.mDodgeState, PlayerInput::kDodgeCooling);
  // A frame without samples changes nothing.
  for (int i = 0; i < 13; ++i) m.Frame({N(0.0f)});
  m.Frame({N(0.035f), N(0.045f)});
  const u8 state = m.input.mDodgeState;
  m.Frame({});
  EXPECT_EQ(m.input.mDodgeState, state);
  m.Frame({N(-0.07f)});
  EXPECT_EQ(m.input.mDodgeDirection, 1);
}

TEST(PlayerInput, TheRemoteFlickStompsInItsThreeDirections) {
  struct Case {
    const char* name;
    std::vector<Motion::Change> changes;
    int direction;  // reported by the last change only
  };
  const Case cases[] = {
      {"up and back", {R(0, 0.2f), R(0, -0.2f)}, 1},
      {"up, turning, then down hard", {R(0, 0.2f), R(0, -0.1f), R(0, -0.2f)}, 1},
      {"up, turning, then up again", {R(0, 0.2f), R(0, -0.1f), R(0, 0.1f), R(0, -0.2f)}, 0},
      {"up just inside the cone", {R(0.2f * std::cos(kPi / 2 - 0.52f), 0.2f * std::sin(kPi / 2 - 0.52f)), R(0, -0.2f)},
       1},
      {"up just outside the cone", {R(0.2f * std::cos(kPi / 2 - 0.53f), 0.2f * std::sin(kPi / 2 - 0.53f)), R(0, -0.2f)},
       0},
      {"up too weakly", {R(0, 0.1f), R(0, -0.2f)}, 0},
      {"towards -x and back", {R(-0.2f, 0), R(0.2f, 0)}, 3},
      {"towards -x, a little below", {R(-0.2f, -0.05f), R(0.2f, 0)}, 3},
      {"towards +x and back", {R(0.2f, 0), R(-0.2f, 0)}, 2},
      {"towards +x, turning, then +x", {R(0.2f, 0), R(-0.1f, 0), R(0.1f, 0), R(-0.2f, 0)}, 0},
      {"towards +x, back too weakly", {R(0.2f, 0), R(-0.14f, 0)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Motion m;
    const auto seen = m.Each(c.changes);
    for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].first, 0) << i;
    EXPECT_EQ(seen.back().first, c.direction);
  }
  // A frame without samples keeps the flick armed and reports nothing.
  Motion m;
  m.Frame({R(0, 0.2f)});
  EXPECT_EQ(m.input.mStompState, PlayerInput::kStompUp);
  m.Frame({});
  EXPECT_EQ(m.input.mStompState, PlayerInput::kStompUp);
  EXPECT_EQ(m.input.mStompDirection, 0);
  m.Frame({R(0, -0.2f), R(0, 0.0f)});
  EXPECT_EQ(m.input.mStompDirection, 1);
  m.Frame({});
  EXPECT_EQ(m.input.mStompDirection, 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PlayerInput, TheDescriptorsOfTheTestDisc) {
  DescMgr::Create(kDescMgrHeapSize);
  PlayerInputDesc_Register();
  const std::string disc = ReadFile(std::string(Z_TEST_DISC) + "/data/scripts/player.ddf");
  ASSERT_FALSE(disc.empty());
  DescMgr::AddXML(disc.data(), (int)disc.size(), 1);
  static const char kOwn[] =
      "<descriptors><PlayerInput name=\"sparse\"><nunchuk Dodgeroll_Reset_Samples=\"3\"/></PlayerInput>"
      "<LM_Group name=\"group\"><livemove device=\"wiimote\" id=\"4\"/></LM_Group></descriptors>";
  DescMgr::AddXML(kOwn, (int)sizeof kOwn - 1, 1);

  const auto* disk = static_cast<const PlayerInputDesc*>(DescMgr::FindName("playerinput", (int)kPlayerInputDescType));
  const auto* sparse = static_cast<const PlayerInputDesc*>(DescMgr::FindName("sparse", (int)kPlayerInputDescType));
  ASSERT_NE(disk, nullptr);
  ASSERT_NE(sparse, nullptr);
  PlayerInput in;
  ASSERT_EQ(in.mpDesc, disk);
  const auto* moves = static_cast<const LiveMoveDesc*>(DescMgr::FindName("livemove", (int)kLiveMoveDescType));
  ASSERT_NE(moves, nullptr);
  EXPECT_EQ(in.mpLiveMoveDesc, moves);
  EXPECT_EQ(moves->count, 2);
  EXPECT_EQ(moves->moves[1].id, 2);
  EXPECT_EQ(moves->moves[1].device, Str_Crc32("nunchuk"));
  const auto* group = static_cast<const LiveMoveGroupDesc*>(DescMgr::FindName("group", (int)kLiveMoveGroupDescType));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->count, 1);
  EXPECT_EQ(group->entries[0].id, 4);

  // The disc's record, a record of defaults and the built-in thresholds agree.
  PlayerInput builtIn;
  builtIn.mpDesc = nullptr;
  for (const PlayerInputDesc* d : {disk, sparse, &builtIn.Desc()}) {
    EXPECT_FLOAT_EQ(d->wiimoteStruggleMinAccel, 0.85f);
    EXPECT_FLOAT_EQ(d->chargerunMinAccel, 0.44f);
    EXPECT_EQ(d->chargerunAllowedMisses, 5);
    EXPECT_FLOAT_EQ(d->airstompAngle, 0.524f);
    EXPECT_FLOAT_EQ(d->airstompKickbackPeak, 0.15f);
    EXPECT_FLOAT_EQ(d->nunchukStruggleMinAccel, 0.45f);
    EXPECT_FLOAT_EQ(d->dodgerollKickbackAccel, 0.06f);
    EXPECT_FLOAT_EQ(d->dodgerollResetAccel, 0.02f);
    EXPECT_EQ(d->dodgerollResetSamples, d == sparse ? 3 : 12);
  }
  DescMgr::Destroy();
}

// ---- Through the remote stand-in and the system layer -----------------------------------------

class PlayerInputSession : public SystemFixture {
 protected:
  void SetUp() override {
    mPath = (std::filesystem::temp_directory_path() / ("zendrabo_gestures_" + std::to_string(getpid()) + ".zpad"))
                .string();
    // A session written by the pad-session tool (which leaves the stand-in reset), before
    // the system layer comes up.
    PadScript script;
    std::string error;
    ASSERT_TRUE(PadScript_Parse("fps 60\nlength 2.5\nseed 4242\ndeadzone 0.5\n"
                                "flick up at 0.1\nflick -x at 0.3\nflick +x at 0.5\ndodge +x at 0.7\n"
                                "dodge -x at 1\njolt remote at 1.3\njolt nunchuk at 1.5\n"
                                "tilt 0.6 from 1.6 to 2.5\nstick 0.5 0 from 0 to 2.5\n",
                                &script, &error))
        << error;
    ASSERT_TRUE(PadScript_Write(script, mPath.c_str(), &error)) << error;
    SystemFixture::SetUp();
    mInput.SetInput(Sys_Input1);
  }
  void TearDown() override {
    std::remove(mPath.c_str());
    SystemFixture::TearDown();
  }

  struct Report {
    int frame, stomp, dodge, struggleRemote, struggleNunchuk;
    bool operator==(const Report&) const = default;
  };

  // Runs frames of the game's input: time, the system layer, the player input, the boundary.
  // What the player input reports, frame by frame.
  std::vector<Report> Run(int frames, const std::function<void(int)>& before = nullptr) {
    std::vector<Report> seen;
    for (int f = 0; f < frames; ++f) {
      if (before) before(f);
      OSAdvanceManualTime(OSSecondsToTicks(1.0f / 60.0f));
      System_Update(1.0f / 60.0f);
      mInput.Update(1.0f / 60.0f);
      const Report r = {f, mInput.mStompDirection, mInput.mDodgeDirection, mInput.mStruggleRemote,
                        mInput.mStruggleNunchuk};
      if (r.stomp || r.dodge || r.struggleRemote || r.struggleNunchuk) seen.push_back(r);
      PadHost_Frame();
    }
    return seen;
  }

  PlayerInput mInput;
  std::string mPath;
};

TEST_F(PlayerInputSession, EachGestureOfAWrittenSessionIsReportedOnceInItsFrame) {
  ASSERT_TRUE(PadHost_StartReplay(mPath.c_str()));
  PadSessionSettings settings;
  ASSERT_TRUE(PadHost_GetSessionSettings(&settings));
  EXPECT_EQ(settings.seed, 4242u);
  EXPECT_EQ(settings.aimDeadZone, 0.5f);
  PlayerInput::spAimDeadZone = [] { return 0.65f; };
  const std::vector<Report> seen = Run(150);
  PlayerInput::spAimDeadZone = nullptr;
  // Each in the frame the script gives it (0.1 s is frame 6 at 60 a second).
  const std::vector<Report> want = {
      {6, 1, 0, 0, 0}, {18, 3, 0, 0, 0}, {30, 2, 0, 0, 0}, {42, 0, 1, 0, 0},
      {60, 0, 2, 0, 0}, {78, 0, 0, 1, 0}, {90, 0, 0, 0, 1},
  };
  EXPECT_EQ(seen, want);
  // The stick, half deflected, reads past the dead zone the player input set.
  EXPECT_FLOAT_EQ(Sys_Input1->deadZone, 0.195f);
  EXPECT_NEAR(Sys_Input1->polar[1], (0.5f - 0.195f) / 0.805f, 1e-5f);
  EXPECT_NEAR(Sys_Input1->axes[0].cur, (0.5f - 0.195f) / 0.805f, 1e-5f);
  // The tilt turned the remote slowly: no flick, and it reads (sin t, 0, -cos t).
  EXPECT_NEAR(Sys_Input1->acc[1].x, std::sin(0.6f), 1e-5f);
  EXPECT_NEAR(Sys_Input1->acc[1].z, -std::cos(0.6f), 1e-5f);
}

TEST_F(PlayerInputSession, LiveGesturesAndTheCheckpointsOfARecording) {
  // Live: each motion asked for at a frame's start is reported once, in that frame or the next.
  static const PadGesture kAll[] = {kPadFlickUp,        kPadFlickNegativeX, kPadFlickPositiveX, kPadDodgePositiveX,
                                    kPadDodgeNegativeX, kPadJoltRemote,     kPadJoltNunchuk};
  Plug(0);
  PadHost_SetFixedFrameTime(OS_TIMER_CLOCK / 60);
  const std::vector<Report> seen = Run(120, [](int f) {
    if (f % 15 == 5 && f / 15 < 7) PadHost_Gesture(0, kAll[f / 15]);
  });
  ASSERT_EQ(seen.size(), 7u);
  const int want[7][4] = {{1, 0, 0, 0}, {3, 0, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0},
                          {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(seen[i].frame, 15 * i + 5);
    EXPECT_LE(seen[i].frame, 15 * i + 6);
    EXPECT_EQ((std::vector<int>{seen[i].stomp, seen[i].dodge, seen[i].struggleRemote, seen[i].struggleNunchuk}),
              (std::vector<int>(want[i], want[i] + 4)));
  }

  // The host's keys ask for the same motions.
  ASSERT_TRUE(PadHost_OpenSDL());
  static const SDL_Scancode kKeys[] = {SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_O,
                                       SDL_SCANCODE_U, SDL_SCANCODE_K, SDL_SCANCODE_M};
  const std::vector<Report> keyed = Run(120, [](int f) {
    if (f % 15 != 4 || f / 15 >= 7) return;
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = kKeys[f / 15];
    e.key.keysym.sym = SDL_GetKeyFromScancode(kKeys[f / 15]);
    SDL_PushEvent(&e);
    PadHost_Frame();  // the key is taken at the frame boundary
  });
  PadHost_CloseSDL();
  ASSERT_EQ(keyed.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keyed[i].frame, 15 * i + 4);
    EXPECT_EQ((std::vector<int>{keyed[i].stomp, keyed[i].dodge, keyed[i].struggleRemote, keyed[i].struggleNunchuk}),
              (std::vector<int>(want[i], want[i] + 4)));
  }

  // A recording keeps the settings given and the game's checkpoints; the replay puts the
  // settings back and reports a checkpoint that differs.
  static u32 sCheckpoint;
  sCheckpoint = 0;
  PadHost_SetCheckpoint([] { return sCheckpoint; }, 10);
  ASSERT_TRUE(PadHost_StartRecording(mPath.c_str()));
  PadHost_SetSessionSettings({77, 0.25f});
  Run(40, [](int f) { sCheckpoint = (u32)f; });
  PadHost_StopSession();

  struct Case {
    int changedFrame;  // the checkpoint value differs from this frame on (-1: never)
    u32 differences;
  } cases[] = {{-1, 0}, {25, 2}};
  for (const Case& c : cases) {
    mCapture.reset();
    mCapture = std::make_unique<ConsoleCapture>();
    ASSERT_TRUE(PadHost_StartReplay(mPath.c_str()));
    PadSessionSettings settings;
    ASSERT_TRUE(PadHost_GetSessionSettings(&settings));
    EXPECT_EQ(settings.seed, 77u);
    EXPECT_EQ(settings.aimDeadZone, 0.25f);
    static int sChanged;
    sChanged = c.changedFrame;
    Run(40, [](int f) { sCheckpoint = (u32)f + (sChanged >= 0 && f >= sChanged ? 1000u : 0u); });
    EXPECT_EQ(PadHost_CheckpointDifferences(), c.differences);
    EXPECT_EQ(mCapture->Contains("the checkpoint of frame 30 differs"), c.differences > 0) << mCapture->Text();
    PadHost_StopSession();
  }
}

}  // namespace
