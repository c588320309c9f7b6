/*
 * Drives the Wii input layer one update at a time and checks the fields of the input records
 * afterwards. A test plugs in a remote, sets its state or queues raw samples with
 * PadHost_QueueRead, then calls Frame with the time step to run the update that takes them. A
 * queued read therefore has to come before the Frame meant to use it. The later tests call the
 * descriptor, pointer, shutdown and memory functions directly and look at the state they leave.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/qornsys_wii.h"
#include "platform/pad/wpad.h"
#include "tests/support/systemfixture.h"

namespace {

using SystemTest = SystemFixture;

// Builds a sample of a remote at rest with the Nunchuk's stick at x, y. Everything else stays
// zero, so no button is held and any cross bit seen later must come from the stick.
KPADStatus NunchukSample(f32 x, f32 y) {
  KPADStatus s = {};
  s.devType = KPAD_DEV_NUNCHUK;
  s.exStick = {x, y};
  s.acc = {0.0f, -1.0f, 0.0f};
  return s;
}

TEST_F(SystemTest, RemoteBeyondThePlayerLimitIsDisconnected) {
  Plug(0);
  Plug(2);
  EXPECT_TRUE(PadHost_IsConnected(0));
  EXPECT_FALSE(PadHost_IsConnected(2));
  EXPECT_EQ(mConnection[0], 1u);
  EXPECT_EQ(mConnection[2], 0u);
  for (int i = 0; i < 12; ++i) Frame(1.0f / 60.0f);
  EXPECT_EQ(Sys_Input1->connected, 1u);
  EXPECT_EQ(Sys_Input3->connected, 0u);
  EXPECT_FALSE(PadHost_IsConnected(2));  // the refusal does not echo back into a reconnection
}

TEST_F(SystemTest, FreshConnectionReportsTheNunchukFor31Updates) {
  PadHostState remoteAlone;
  remoteAlone.nunchuk = false;
  Plug(0, remoteAlone);
  std::vector<u16> types;
  for (int i = 0; i < 35; ++i) {
    Frame(1.0f / 60.0f);
    types.push_back(Sys_Input1->deviceType);
  }
  // The remote has no Nunchuk at all, yet updates 0 to 30 report one; the true type shows from the
  // 32nd update on. Tests that depend on the real device type have to run past this period first.
  for (int i = 0; i < 35; ++i) EXPECT_EQ(types[i], i < 31 ? KPAD_DEV_NUNCHUK : KPAD_DEV_REMOTE) << i;
  EXPECT_EQ(Sys_Input1->connected, 1u);
}

TEST_F(SystemTest, StickBecomesAxesAngleAndMagnitude) {
  struct Case {
    f32 x, y;
    f32 axis0, axis1, angle, magnitude;
    u32 cross;  // added by the one-shot conversion of the first update
  };
  // The first 0.16 of the deflection is dead and the remaining 0.84 is stretched back to the full
  // range, so 0.16 gives 0, 1 gives 1 and 0.5 gives 0.34 / 0.84.
  const f32 half = (0.5f - 0.16f) / 0.84f;  // about 0.4048
  const f32 pi = std::numbers::pi_v<f32>;
  const Case cases[] = {
      {0.5f, 0.0f, half, 0.0f, 0.0f, half, 0},
      {0.0f, 1.0f, 0.0f, -1.0f, pi / 2.0f, 1.0f, kInputUp},  // up: axis 1 is -1
      {0.0f, -1.0f, 0.0f, 1.0f, 1.5f * pi, 1.0f, kInputDown},
      {-1.0f, 0.0f, -1.0f, 0.0f, pi, 1.0f, kInputLeft},
      {0.1f, 0.05f, 0.0f, 0.0f, std::atan2(0.05f, 0.1f), 0.0f, 0},  // inside the dead zone
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0},
  };
  Plug(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // The conversion works once per request, so the flags are set again for each case; otherwise
    // only the first case could produce a cross bit. That first case expects none, since a
    // magnitude of about 0.4 is too small to count as a direction.
    Sys_Input1->flags |= kInputStickToCrossX | kInputStickToCrossY;
    const KPADStatus s = NunchukSample(c.x, c.y);
    PadHost_QueueRead(0, &s, 1);
    Frame(1.0f / 60.0f);
    EXPECT_NEAR(Sys_Input1->axes[0].cur, c.axis0, 1e-6f);
    EXPECT_NEAR(Sys_Input1->axes[1].cur, c.axis1, 1e-6f);
    EXPECT_NEAR(Sys_Input1->polar[0], c.angle, 1e-6f);
    EXPECT_NEAR(Sys_Input1->polar[1], c.magnitude, 1e-6f);
    EXPECT_EQ(Sys_Input1->held, c.cross);
  }
  EXPECT_NEAR(half, 0.4048f, 1e-4f);
}

TEST_F(SystemTest, ReadErrorsFollowTheirHysteresis) {
  // A marker of this test, not a KPAD error code; the loop below turns it into a queued read of
  // zero samples.
  constexpr s8 kEmpty = 100;  // a read that returns no sample
  struct Step {
    int repeat;  // reads of this kind in a row
    s8 err;
    u32 devType;
    u32 buttons;     // held KPAD bits of the sample
    u32 connected;   // expected after the last of them
    u16 deviceType;  // expected after the last of them
    u32 held;        // expected after the last of them
  };
  const u32 A = KPAD_BUTTON_A;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The steps of a case run on the same state, so error counts carry over from one step to the
  // next. In the corrupt data case the third bad read in a row replaces the stored type 1 with 0;
  // the good read after it restores 1 and starts the count afresh, so the next corrupt read keeps
  // type 1 again.
  const Case cases[] = {
      {"invalid data counts as connected ten times",
       {{10, KPAD_ERR_INVALID, 0, A, 1, 1, 0}, {1, KPAD_ERR_INVALID, 0, A, 0, 1, 0}}},
      {"corrupt data keeps the stored type twice",
       {{2, KPAD_ERR_CORRUPTED, KPAD_DEV_REMOTE, A, 1, 1, kInputA},
        {1, KPAD_ERR_CORRUPTED, KPAD_DEV_REMOTE, A, 1, 0, kInputA},
        {1, KPAD_ERR_NONE, KPAD_DEV_NUNCHUK, 0, 1, 1, 0},
        {1, KPAD_ERR_CORRUPTED, 40, A, 1, 1, 0}}},  // an unknown device: no buttons, but connected
      {"no controller", {{1, KPAD_ERR_NO_CONTROLLER, 0, A, 0, 1, 0}}},
      {"busy keeps the last state", {{3, KPAD_ERR_BUSY, 0, 0, 1, 1, kInputB}}},
      {"transfer errors give no buttons", {{1, KPAD_ERR_TRANSFER, 0, A, 1, 1, 0}}},
      {"an unknown device type is not connected", {{1, KPAD_ERR_NONE, 7, A, 0, 7, 0}}},
      {"empty reads keep the last state nine times", {{9, kEmpty, 0, 0, 1, 1, kInputB}, {1, kEmpty, 0, 0, 1, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs fresh error counts and a new connection, so the fixture is rebuilt inside
    // the loop. The test framework's own SetUp and TearDown still pair up around the whole test.
    TearDown();
    SetUp();
    // A remote with the Nunchuk, connected long enough to report what it has, holding B.
    PadHostState st;
    st.buttons = KPAD_BUTTON_B;
    Plug(0, st);
    // Forty updates outlast the 31 in which a new connection reports the Nunchuk regardless, so
    // the type checked below comes from the samples. They also leave B held as the last good
    // state, which the busy and empty reads are expected to keep.
    for (int i = 0; i < 40; ++i) Frame(1.0f / 60.0f);
    ASSERT_EQ(Sys_Input1->held, kInputB);
    for (const Step& s : c.steps) {
      for (int i = 0; i < s.repeat; ++i) {
        if (s.err == kEmpty) {
          PadHost_QueueRead(0, nullptr, 0);  // nothing to read
        } else {
          KPADStatus k = {};
          k.err = s.err;
          k.devType = s.devType;
          k.hold = s.buttons;
          PadHost_QueueRead(0, &k, 1);
        }
        Frame(1.0f / 60.0f);
      }
      EXPECT_EQ(Sys_Input1->connected, s.connected);
      EXPECT_EQ(Sys_Input1->deviceType, s.deviceType);
      EXPECT_EQ(Sys_Input1->held, s.held);
    }
  }
}

TEST_F(SystemTest, FullRingOfSamplesLeavesTheHistoriesAlone) {
  Plug(0);
  Frame(1.0f / 60.0f);
  const V_t before = Sys_Input1->acc[1];
  std::vector<KPADStatus> ring(KPAD_MAX_SAMPLES, NunchukSample(0.0f, 0.0f));
  // The value differs from the resting acceleration, so a history entry that took one of these
  // samples would show it.
  for (KPADStatus& s : ring) s.acc = {3.0f, 3.0f, 3.0f};
  PadHost_QueueRead(0, ring.data(), (u32)ring.size());
  Frame(1.0f / 60.0f);
  EXPECT_EQ(Sys_Input1->sampleCount, 0);
  EXPECT_FLOAT_EQ(Sys_Input1->acc[1].x, before.x);
  // A shorter read goes in.
  PadHost_QueueRead(0, ring.data(), 15);
  Frame(1.0f / 60.0f);
  EXPECT_EQ(Sys_Input1->sampleCount, 15);
  EXPECT_FLOAT_EQ(Sys_Input1->acc[1].x, 3.0f);
}

TEST_F(SystemTest, LiveSamplesArriveAtTheRemoteRate) {
  Plug(0);
  Frame(1.0f / 60.0f);
  u32 total = 0;
  for (int i = 0; i < 60; ++i) {
    Frame(1.0f / 60.0f);
    total += Sys_Input1->sampleCount;
  }
  // Sixty frames of 1/60 s make one second, so the sum should match the rate per second; the
  // tolerance of 2 covers samples falling on either side of a frame boundary.
  EXPECT_NEAR((double)total, kPadSampleRate, 2.0);
  // A long stall fills the ring: those samples are lost for the histories.
  Frame(0.5f);
  EXPECT_EQ(Sys_Input1->sampleCount, 0);
}

TEST_F(SystemTest, RumbleRunsTheMotorUntilItsTimeIsUp) {
  Plug(0);
  Frame(0.125f);
  Input_Rumble(Sys_Input1, 0.5f, 1.0f);
  std::vector<bool> motor;
  for (int i = 0; i < 5; ++i) {
    Frame(0.125f);
    motor.push_back(PadHost_MotorOn(0));
    EXPECT_EQ(Sys_Input1->motorOn != 0, PadHost_MotorOn(0));
  }
  // The half second runs down in steps of 0.125: 0.375, 0.25 and 0.125 are left after the first
  // three frames, and the fourth reaches 0 and stops the motor. These steps are exact in binary,
  // so rounding cannot shift the frame in which it stops.
  EXPECT_EQ(motor, (std::vector<bool>{true, true, true, false, false}));

  Input_Rumble(Sys_Input1, 10.0f, 1.0f);
  Frame(0.125f);
  ASSERT_TRUE(PadHost_MotorOn(0));
  System_StopRumbling();
  // No Frame runs in between: stopping has to reach the motor at once and not wait for the next
  // update.
  EXPECT_FALSE(PadHost_MotorOn(0));
  EXPECT_EQ(Sys_Input1->rumbleTime, 0.0f);
  EXPECT_EQ(Sys_Input1->motorOn, 0);
}

TEST_F(SystemTest, DescriptorParametersReachEveryChannel) {
  WiiInputDesc d;
  d.accel = {0.1f, 0.9f};
  d.cursor = {0.2f, 0.8f};
  d.horizon = {0.3f, 0.7f};
  d.distance = {0.4f, 0.6f};
  System_DescriptorReady(nullptr);  // nothing changes
  f32 r, s;
  KPADGetAccParam(3, &r, &s);
  EXPECT_EQ(r, 0.0f);
  EXPECT_EQ(s, 1.0f);
  System_DescriptorReady(&d);
  void (*const getters[4])(s32, f32*, f32*) = {KPADGetAccParam, KPADGetPosParam, KPADGetHoriParam, KPADGetDistParam};
  for (int ch = 0; ch < 4; ++ch) {
    for (int g = 0; g < 4; ++g) {
      getters[g](ch, &r, &s);
      // Getter g belongs to the descriptor's field g, from 0.1 and 0.9 for accel to 0.4 and 0.6
      // for distance. As all the pairs differ, a mixed-up field or a skipped channel shows.
      EXPECT_FLOAT_EQ(r, 0.1f * (g + 1));
      EXPECT_FLOAT_EQ(s, 0.9f - 0.1f * g);
    }
  }
}

TEST_F(SystemTest, PointerSwitchesFollowTheInputsChannel) {
  System_TurnAllWiiPointersOff();
  System_TurnWiiPointerOn(Sys_Input2);
  System_TurnWiiPointerOn(Sys_Mouse);  // not a remote: nothing
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(PadHost_PointerEnabled(ch), ch == 1) << ch;
  System_TurnWiiPointerOff(Sys_Input2);
  EXPECT_FALSE(PadHost_PointerEnabled(1));
}

TEST_F(SystemTest, CreatePadAndShutDown) {
  EXPECT_EQ(Sys_Input1, Sys_Inputs[0]);
  EXPECT_EQ(Sys_Input4, Sys_Inputs[3]);
  EXPECT_EQ(Sys_Input3->index, 2);
  EXPECT_EQ(Sys_Mouse->connected, (u32)kInputTypePointer);
  EXPECT_EQ(Sys_Mouse->index, 4);
  EXPECT_EQ(Sys_Mouse->flags, (u32)kInputHasMotor);
  EXPECT_EQ(Sys_Keyboard->keys[0], 0);
  EXPECT_FLOAT_EQ(Sys_Keyboard->repeatInterval, 0.16f);

  Plug(0);
  Input_Rumble(Sys_Input1, 1.0f, 1.0f);
  Frame(0.1f);
  ASSERT_TRUE(PadHost_MotorOn(0));
  // Only 0.1 s of the one-second rumble has passed, so the motor is stopped by the shutdown and
  // not by its time running out.
  System_ShutDown();
  EXPECT_FALSE(PadHost_MotorOn(0));
  for (Input* in : Sys_Inputs) EXPECT_EQ(in, nullptr);
  EXPECT_EQ(Sys_Input1, nullptr);
  Frame(0.1f);  // the update copes without inputs
}

TEST_F(SystemTest, AllocatorHooksUseTheSecondBank) {
  void* p = MemoryAllocator(64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Heap_Of(p), Mem_pCore2Heap);
  EXPECT_EQ(MemoryDeallocator(p), 1);
}

}  // namespace
