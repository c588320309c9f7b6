// The sounds of a rom-instance animation's notes over the sound manager and the test
// disc's effects bank: a plain sound plays once where the animation is; a streamed one
// keeps one emitter that follows the animation across loops, until a second streamed
// note of the same pass, a stop or the end.
#include <gtest/gtest.h>

#include "anim/animctrl2.h"
#include "tests/anim/tracktestutil.h"
#include "tests/sound/soundtestutil.h"

namespace {

using namespace soundtest;

constexpr float kStep = 1.0f / 60.0f;

vaps::TrackKey Note(float time, const char* sound) {
  return {time, {0, 0, 0, 0x80, (double)Crc32(sound).Value(), 0, 0, 0}};
}

class AnimSoundTest : public SoundDescFixture {
 protected:
  void SetUp() override {
    SoundDescFixture::SetUp();
    InitFromDisc();
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
    // A streamed sound held in the effects bank.
    Mgr()->AddSound(Crc32("flow"), 2, Crc32("sfx"), Crc32("sfx"), true, "hum", Crc32(), 0.0f, 0.0f);
  }

  // A one-second slide from the origin to (10, 0, 0) with the notes, looping.
  AnimStateRom State(TestTrack& slide, TestTrack& notes) {
    AnimStateRom s = {};
    s.start = 0;
    s.end = 4800;
    s.looping = 1;
    s.numTracks = 2;
    s.tracks[0] = slide.get();
    s.tracks[1] = notes.get();
    return s;
  }
};

TEST_F(AnimSoundTest, StreamedNotesKeepOneEmitterAcrossLoops) {
  TestTrack slide = MakeTrack(kKeyLinV, 0x04, {{0, {0, 0, 0}}, {4800, {10, 0, 0}}});
  TestTrack notes = MakeTrack(kKeyNote, 0, {Note(1200, "flow"), Note(2400, "blip")});
  AnimStateRom state = State(slide, notes);
  AnimCtrl2 ctrl(&state, nullptr, nullptr);
  ctrl.Play(0.0f);
  for (int i = 0; i < 20; ++i) ctrl.Update(kStep);  // past 1200
  SoundEmitter* e = ctrl.mpEmitter;
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->IsPlaying());
  EXPECT_EQ(ctrl.mEmitterStarted, 1);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 1u);
  EXPECT_NEAR(e->GetPosition().x, ctrl.mPos.x, 1e-5f);  // it follows the animation
  // The plain sound plays once and is handed back at once.
  const size_t released = Mgr()->ReleasedEmitterCount();
  for (int i = 0; i < 20; ++i) ctrl.Update(kStep);  // past 2400
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), released + 1);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 1u);
  // The next pass keeps the same emitter.
  for (int i = 0; i < 60; ++i) ctrl.Update(kStep);
  EXPECT_EQ(ctrl.mpEmitter, e);
  EXPECT_EQ(ctrl.mEmitterStarted, 0);  // started in an earlier pass
  // A stop hands it back.
  ctrl.Stop();
  EXPECT_EQ(ctrl.mpEmitter, nullptr);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
}

TEST_F(AnimSoundTest, ASecondStreamedNoteOfThePassStopsTheFirst) {
  TestTrack slide = MakeTrack(kKeyLinV, 0, {{0, {0, 0, 0}}, {4800, {10, 0, 0}}});
  TestTrack notes = MakeTrack(kKeyNote, 0, {Note(1200, "flow"), Note(3600, "flow")});
  AnimStateRom state = State(slide, notes);
  state.looping = 0;
  AnimCtrl2 ctrl(&state, nullptr, nullptr);
  ctrl.Play(1.0f);
  for (int i = 0; i < 20; ++i) ctrl.Update(kStep);
  ASSERT_NE(ctrl.mpEmitter, nullptr);
  for (int i = 0; i < 30; ++i) ctrl.Update(kStep);  // past 3600
  EXPECT_EQ(ctrl.mpEmitter, nullptr);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
  // Started again from the start, it lasts until the end of the interval.
  ctrl.Set(0.0f);
  ctrl.Update(kStep);
  ctrl.Play(1.0f);
  for (int i = 0; i < 20; ++i) ctrl.Update(kStep);
  ASSERT_NE(ctrl.mpEmitter, nullptr);
  ctrl.Set(0.9f);  // a jump past the second note fires nothing; the end hands it back
  ctrl.Update(kStep);
  EXPECT_EQ(ctrl.mpEmitter, nullptr);
  // An unknown sound makes nothing.
  TestTrack unknown = MakeTrack(kKeyNote, 0, {Note(100, "nosuchsound")});
  AnimStateRom other = State(slide, unknown);
  AnimCtrl2 quiet(&other, nullptr, nullptr);
  quiet.Play(1.0f);
  for (int i = 0; i < 10; ++i) quiet.Update(kStep);
  EXPECT_EQ(quiet.mpEmitter, nullptr);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
}

}  // namespace
