/*
 * Drives an Input with made-up buttons, stick axes, sensor samples and pointer positions, and
 * checks what each update leaves in it. Most tests take a remote from NewRemote and step it
 * through Input_Update, directly or by way of the helpers Buttons and Samples. The input carries
 * state from one update to the next, such as held buttons, timers and histories, so the order and
 * the time step of the calls decide the results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/input.h"
#include "core/qornheap.h"

namespace {

// Lets a unique_ptr hand the input back through Input_Delete, the partner of Input_New, also when
// a test leaves early.
struct InputDeleter {
  void operator()(Input* in) const { Input_Delete(in); }
};
using InputPtr = std::unique_ptr<Input, InputDeleter>;

// Clears both stick-to-cross flags, so that the first update takes its held word from the buttons
// alone.
InputPtr NewRemote() {
  InputPtr in(Input_New(kInputTypeRemote, 0));
  in->flags &= ~(kInputStickToCrossX | kInputStickToCrossY);
  return in;
}

// One update with buttons and a time step only, without axes or samples.
void Buttons(Input* in, u32 buttons, f32 dt) { Input_Update(in, 1, dt, nullptr, nullptr, buttons, nullptr); }

TEST(Input, NewInputStartsAsTheDataModelSays) {
  InputPtr remote(Input_New(kInputTypeRemote, 2));
  EXPECT_EQ(remote->connected, 1u);
  EXPECT_EQ(remote->flags, 0x1Au);
  EXPECT_EQ(remote->index, 2);
  EXPECT_FLOAT_EQ(remote->repeatInterval, 0.16f);
  // The timer starts at twice the interval, which makes the wait before the first repeat longer
  // than the later ones.
  EXPECT_FLOAT_EQ(remote->repeatTimer, 0.32f);
  EXPECT_FLOAT_EQ(remote->deadZone, 0.16f);
  InputPtr odd(Input_New(7, 1));
  EXPECT_EQ(odd->connected, 0u);  // an unknown type becomes 0
}

TEST(Input, HeldButtonIsPressedOnceThenRepeatsAfterTheDelayAndAtTheInterval) {
  struct Case {
    f32 dt;
    std::vector<int> repeatFrames;  // frames (0 = the press) whose repeat word has A, up to frame 40
  };
  // At 60 Hz, 0.32 s is 19.2 frames, so the first repeat comes at frame 20. The interval of 9.6
  // frames then rounds up to 10 each time, because the timer starts afresh at a repeat and does
  // not carry the overshoot; carrying it would give frame 29 instead of 30. With 1/16 s frames the
  // same rule gives 6 and then steps of 3.
  const Case cases[] = {
      {1.0f / 60.0f, {0, 20, 30, 40}},                               // 0.32 s, then every 0.16 s, at 60 Hz
      {0.0625f, {0, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}},  // 1/16 s frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    InputPtr in = NewRemote();
    Buttons(in.get(), 0, c.dt);
    std::vector<int> repeats;
    for (int f = 0; f <= 40; ++f) {
      Buttons(in.get(), kInputA, c.dt);
      EXPECT_EQ(in->held, kInputA);
      EXPECT_EQ(in->pressed, f == 0 ? kInputA : 0u);
      EXPECT_EQ(in->recent, f < 6 ? kInputA : 0u) << f;  // pressed within the last 6 updates
      if (in->repeat & kInputA) repeats.push_back(f);
    }
    EXPECT_EQ(repeats, c.repeatFrames);
    Buttons(in.get(), 0, c.dt);
    EXPECT_EQ(in->released, kInputA);
    EXPECT_EQ(in->held, 0u);
  }
}

TEST(Input, ResetCombinationIsMaskedFromTheHeldWordsButNotFromTheRawWord) {
  // Masking needs all four buttons down and takes away just those four, so Up held along with them
  // still gets through.
  constexpr u32 kCombo = kInputA | kInputB | kInputPlus | kInputMinus;
  struct Case {
    u32 buttons;
    u32 held;
  };
  const Case cases[] = {
      {kCombo, 0},
      {kCombo | kInputUp, kInputUp},
      {kInputA | kInputB | kInputPlus, kInputA | kInputB | kInputPlus},  // three of four: not the combination
  };
  for (const Case& c : cases) {
    InputPtr in = NewRemote();
    Buttons(in.get(), c.buttons, 0.016f);
    EXPECT_EQ(in->held, c.held);
    EXPECT_EQ(in->pressed, c.held);
    EXPECT_EQ(in->raw, c.buttons);
  }
}

TEST(Input, StickActsAsTheCrossKeyOnlyInUpdatesThatAskForIt) {
  struct Case {
    f32 x, y;
    u32 flags;
    u32 added;
  };
  // Negative y is up and positive y is down. A deflection of 0.6 counts and 0.4 does not, so the
  // threshold lies between them.
  const Case cases[] = {
      {0.6f, 0.0f, kInputStickToCrossX, kInputRight},
      {-0.6f, 0.0f, kInputStickToCrossX, kInputLeft},
      {0.0f, -0.6f, kInputStickToCrossY, kInputUp},
      {0.0f, 0.6f, kInputStickToCrossY, kInputDown},
      {0.4f, -0.4f, kInputStickToCrossX | kInputStickToCrossY, 0},
      {0.6f, 0.6f, kInputStickToCrossY, kInputDown},  // only the axis asked for
      {0.6f, 0.6f, 0, 0},
  };
  for (const Case& c : cases) {
    InputPtr in = NewRemote();
    in->flags |= c.flags;
    const f32 axes[4] = {c.x, c.y, 0.0f, 0.0f};
    Input_Update(in.get(), 1, 0.016f, axes, nullptr, kInputA, nullptr);
    EXPECT_EQ(in->held, kInputA | c.added);
    // The update clears the request even when the stick was too near the centre to count, so a
    // caller must set the flags again before each update that needs them.
    EXPECT_EQ(in->flags & (kInputStickToCrossX | kInputStickToCrossY), 0u);
    Input_Update(in.get(), 1, 0.016f, axes, nullptr, kInputA, nullptr);
    EXPECT_EQ(in->held, kInputA);  // one-shot
  }
}

TEST(Input, AxesKeepPreviousCurrentAndChange) {
  InputPtr in = NewRemote();
  const f32 a1[4] = {0.5f, -0.25f, 0.0f, 0.0f};
  const f32 a2[4] = {0.75f, 0.25f, 0.0f, 0.0f};
  Input_Update(in.get(), 1, 0.016f, a1, nullptr, 0, nullptr);
  Input_Update(in.get(), 1, 0.016f, a2, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(in->axes[0].prev, 0.5f);
  EXPECT_FLOAT_EQ(in->axes[0].cur, 0.75f);
  // The change is current minus previous: 0.75 - 0.5 = 0.25 here, and 0.25 - (-0.25) = 0.5 on the
  // other axis.
  EXPECT_FLOAT_EQ(in->axes[0].delta, 0.25f);
  EXPECT_FLOAT_EQ(in->axes[1].delta, 0.5f);
}

// One sensor sample: ax goes to the remote's acceleration, nx to the nunchuk's and vy to the
// second component of the vertical vector; the rest stays zero.
KPADStatus Sample(f32 ax, f32 nx, f32 vy) {
  KPADStatus s = {};
  s.acc = {ax, 0.0f, 0.0f};
  s.exAcc = {nx, 0.0f, 0.0f};
  s.vertical = {0.0f, vy};
  return s;
}

void Samples(Input* in, const std::vector<KPADStatus>& s, bool pointer = false) {
  Input_Update(in, 1, 0.016f, nullptr, nullptr, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, pointer ? 1 : 0, 0.25f, -0.5f,
               KPAD_DEV_NUNCHUK, s.data(), (u32)s.size());
}

TEST(Input, HistoriesTakeTheSamplesNewestFirstWithTheirAverage) {
  // In each history slot 0 holds the mean of the latest update's samples, and the samples
  // themselves start at slot 1. The first sample in the array passed in counts as the newest.
  InputPtr in = NewRemote();
  Samples(in.get(), {Sample(1.0f, 2.0f, 0.5f), Sample(3.0f, 4.0f, 0.25f)});
  Samples(in.get(), {Sample(5.0f, 6.0f, 1.0f), Sample(7.0f, 8.0f, 0.0f), Sample(9.0f, 10.0f, 0.75f)});
  // Newest first: the second update's samples, then the first's.
  const f32 remote[] = {5, 7, 9, 1, 3};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(in->acc[i + 1].x, remote[i]) << i;
  EXPECT_FLOAT_EQ(in->acc[0].x, 7.0f);    // mean of this update's three
  EXPECT_FLOAT_EQ(in->shake[1], 4.0f);    // |5 - 1|
  // Each new sample is measured against 1, the newest one of the update before: |5 - 1|, |7 - 1|
  // and |9 - 1|.
  EXPECT_FLOAT_EQ(in->shake[0], 6.0f);    // mean of 4, 6, 8
  EXPECT_FLOAT_EQ(in->accDiff.x, -2.0f);  // 5 - 7
  EXPECT_FLOAT_EQ(in->nunchukAcc[4].x, 2.0f);
  EXPECT_FLOAT_EQ(in->nunchukAcc[0].x, 8.0f);
  EXPECT_FLOAT_EQ(in->nunchukShake[2], 7.0f);
  EXPECT_FLOAT_EQ(in->vertical[1], 1.0f);
  EXPECT_FLOAT_EQ(in->vertical[4], 0.5f);
  // (1 + 0 + 0.75) / 3.
  EXPECT_FLOAT_EQ(in->vertical[0], 1.75f / 3.0f);
  EXPECT_EQ(in->sampleCount, 3);
  EXPECT_EQ(in->deviceType, KPAD_DEV_NUNCHUK);

  // No samples: the histories stay, the difference is taken again.
  Samples(in.get(), {});
  EXPECT_FLOAT_EQ(in->acc[1].x, 5.0f);
  // Without samples there is no new mean, so slot 0 keeps the last one.
  EXPECT_FLOAT_EQ(in->acc[0].x, 7.0f);
  EXPECT_EQ(in->sampleCount, 0);

  // Old samples fall off past 32.
  std::vector<KPADStatus> many(15, Sample(2.0f, 2.0f, 0.0f));
  // 45 samples go into 32 slots, which pushes out the five from before; slot 32 is the oldest one
  // kept.
  for (int i = 0; i < 3; ++i) Samples(in.get(), many);
  EXPECT_FLOAT_EQ(in->acc[32].x, 2.0f);
}

TEST(Input, FrozenInputKeepsItsButtonsButNotItsHistoriesOrPointer) {
  InputPtr in = NewRemote();
  Buttons(in.get(), kInputA, 0.016f);
  // The flag is set after A went down, so there is a button to keep: the next update reports B,
  // yet held stays at A, while the pointer is still taken over.
  in->flags |= kInputFrozen;
  Input_Update(in.get(), 1, 0.016f, nullptr, nullptr, kInputB, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 1, 0.25f, -0.5f,
               KPAD_DEV_REMOTE, nullptr, 0);
  EXPECT_EQ(in->held, kInputA);
  EXPECT_EQ(in->pointerValid, 1);
  EXPECT_FLOAT_EQ(in->pointerX, 0.25f);
  EXPECT_FLOAT_EQ(in->pointerY, -0.5f);
  // An invalid pointer keeps the last position.
  Input_Update(in.get(), 1, 0.016f, nullptr, nullptr, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.9f, 0.9f,
               KPAD_DEV_REMOTE, nullptr, 0);
  EXPECT_EQ(in->pointerValid, 0);
  EXPECT_FLOAT_EQ(in->pointerX, 0.25f);
}

TEST(Input, RumbleTimeRunsDownToZero) {
  InputPtr in = NewRemote();
  Input_Rumble(in.get(), 0.25f, 0.8f);
  EXPECT_FLOAT_EQ(in->rumbleValue, 0.8f);
  Buttons(in.get(), 0, 0.125f);
  EXPECT_FLOAT_EQ(in->rumbleTime, 0.125f);
  // 0.5 s is more than the 0.125 s left, and the time stops at zero instead of going to -0.375.
  Buttons(in.get(), 0, 0.5f);
  EXPECT_FLOAT_EQ(in->rumbleTime, 0.0f);
}

TEST(Input, RemoteButtonsMapToTheInputBits) {
  EXPECT_EQ(Input_MapButtons(KPAD_BUTTON_A | KPAD_BUTTON_HOME | KPAD_BUTTON_LEFT), kInputA | kInputHome | kInputLeft);
  u32 all = 0;
  // Joining the remote bits of the whole table gives every input bit the mapping can produce, so a
  // row that brings in a new input bit changes the expected word.
  for (const InputButtonMap& m : Input_aButtonMap) all |= m.remote;
  EXPECT_EQ(Input_MapButtons(all), 0xFC3C9400u);
}

}  // namespace
