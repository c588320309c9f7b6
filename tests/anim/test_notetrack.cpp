// Note tracks (firing over an interval, wrap, flags, delayed script calls) and the
// time controller (commands, updates, save and load).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "anim/notetrack.h"
#include "anim/timectrl.h"
#include "core/qorncrc32.h"
#include "core/qornqueue.h"
#include "tests/anim/tracktestutil.h"
#include "tests/script/scriptmgrtestutil.h"

namespace {

using vaps::TrackKey;

// A note key: time, flags and the script function's CRC.
TrackKey Note(float time, u32 flags, u32 script = 0) {
  return {time, {0, 0, 0, (double)flags, 0, 0, (double)script, 0}};
}

struct Fired {
  std::vector<float> times;
  static void Cb(KeyNote* note, void* data) { static_cast<Fired*>(data)->times.push_back(note->time); }
};

std::vector<float> Fire(const AnimTrack* t, float to, float from, float duration, int* flags, int reverse = 0) {
  Fired fired;
  Notetrack_Interp(t, to, from, duration, flags, &Fired::Cb, &fired, reverse);
  return fired.times;
}

typedef std::vector<float> Times;

TEST(Notetrack, FiresTheNotesOfTheIntervalJustPlayed) {
  const TestTrack t = MakeTrack(kKeyNote, 0, {Note(100, 0x80), Note(200, 0x100), Note(4700, 0x400)});
  int flags = -1;
  // Wrapped from 4600 to 150 in a 4800-tick animation: the notes at 4700 and 100.
  EXPECT_EQ(Fire(t, 150, 4600, 4800, &flags), (Times{100, 4700}));
  EXPECT_EQ(flags, 0x480);
  // No time passed: nothing, and the flags are cleared.
  EXPECT_EQ(Fire(t, 150, 150, 4800, &flags), Times{});
  EXPECT_EQ(flags, 0);
  // A note at the old time fires now, one at the new time in the next update.
  EXPECT_EQ(Fire(t, 200, 100, 4800, &flags), Times{100});
  EXPECT_EQ(Fire(t, 300, 200, 4800, &flags), Times{200});
  // Backwards nothing fires.
  flags = -1;
  EXPECT_EQ(Fire(t, 100, 300, 4800, &flags, 1), Times{});
  EXPECT_EQ(flags, 0);
  // Flags and callback may be left out.
  Notetrack_Interp(t, 300, 0, 4800, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Fire(t, 300, 0, 4800, nullptr), (Times{100, 200}));

  // Keys too small for notes fire nothing.
  vaps::TrackDesc d;
  d.type = kKeyNote;
  d.keyWords = 8;
  d.keys = {Note(100, 0x80)};
  EXPECT_EQ(Fire(MakeTrack(d), 300, 0, 4800, &flags), Times{});
  EXPECT_EQ(flags, 0);
}

TEST(Notetrack, NoteFlagsByName) {
  EXPECT_EQ(Notetrack_GetNoteFlag((int)0x1C81873A), 0x200);
  EXPECT_EQ(Notetrack_GetNoteFlag((int)0x2B3D4BB0), 0x80);
  EXPECT_EQ(Notetrack_GetNoteFlag((int)0x75992237), (int)0x80000000u);
  EXPECT_EQ(Notetrack_GetNoteFlag(0x12345678), 0);
}

class NotetrackScript : public ScriptMgrTest {};

TEST_F(NotetrackScript, ScriptNotesCallTheirFunctionAtTheNextUpdate) {
  const std::string text = R"(
function footstep()
  steps = steps + 1
end
function setup()
  steps = 0
end
)";
  ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), "notes.ds"), 1);
  DScriptMgr::Call(Str_Crc32("setup"), 0, -1);
  const u32 footstep = Str_Crc32("footstep");
  const TestTrack t = MakeTrack(kKeyNote, 0, {Note(100, 0x200, footstep), Note(200, 0x80, footstep)});
  int flags = 0;
  EXPECT_EQ(Fire(t, 300, 0, 4800, &flags), (Times{100, 200}));
  EXPECT_EQ(flags, 0x280);
  // Not inside the firing: at the script manager's update, once per note with flag 0x200.
  EXPECT_EQ(VM::BitsFloat(Global("steps")->payload), 0.0f);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(VM::BitsFloat(Global("steps")->payload), 1.0f);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(VM::BitsFloat(Global("steps")->payload), 1.0f);

  // A function that does not exist is reported and skipped.
  const TestTrack missing = MakeTrack(kKeyNote, 0, {Note(100, 0x200, Str_Crc32("nosuchfunction"))});
  EXPECT_EQ(Fire(missing, 300, 0, 4800, &flags), Times{100});
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);
}

TEST(TimeCtrl, PlayToStopsAtTheTargetAndReportsOnce) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 9600);
  EXPECT_EQ(tc.flags, kTimeCtrlStopped);
  EXPECT_EQ(tc.target, 9600.0f);
  EXPECT_EQ(TimeCtrl_Update(&tc, 0.5f), 0);
  EXPECT_EQ(tc.time, 0.0f);

  TimeCtrl_Cmd(&tc, kTimeCtrlPlayTo, 0.5f);
  EXPECT_EQ(tc.flags, 0u);
  EXPECT_EQ(tc.target, 4800.0f);
  int reached = 0;
  for (int frame = 0; frame < 120; ++frame) {
    reached += TimeCtrl_Update(&tc, 1.0f / 60.0f);
    if (frame == 58) {
      EXPECT_EQ(reached, 0);
    }
    if (frame == 59) {
      EXPECT_EQ(reached, 1);  // after 1 s
    }
  }
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(tc.time, 4800.0f);
  EXPECT_EQ(tc.flags, kTimeCtrlStopped | kTimeCtrlFinished);
  EXPECT_EQ(tc.loops, 0);
}

TEST(TimeCtrl, BackCommandRunsBackwardsToItsTarget) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 0, 9600);
  TimeCtrl_Cmd(&tc, kTimeCtrlJump, 0.5f);
  EXPECT_EQ(tc.time, 4800.0f);
  EXPECT_EQ(tc.prevTime, 4800.0f);
  TimeCtrl_Cmd(&tc, kTimeCtrlBack, 0.25f);
  EXPECT_EQ(tc.target, 2400.0f);
  EXPECT_EQ(tc.flags, kTimeCtrlBackwards);
  EXPECT_EQ(TimeCtrl_Update(&tc, 0.25f), 0);
  EXPECT_EQ(tc.time, 3600.0f);
  EXPECT_EQ(tc.prevTime, 4800.0f);
  EXPECT_EQ(TimeCtrl_Update(&tc, 0.5f), 1);
  EXPECT_EQ(tc.time, 2400.0f);
  EXPECT_TRUE(tc.flags & kTimeCtrlStopped);

  // Forward from there, then stop: every command clears the direction first.
  TimeCtrl_Cmd(&tc, kTimeCtrlForward, 0.5f);
  EXPECT_EQ(tc.target, 7200.0f);
  EXPECT_EQ(tc.flags, 0u);
  TimeCtrl_Cmd(&tc, kTimeCtrlStop, 0);
  EXPECT_EQ(tc.flags, kTimeCtrlStopped);
  EXPECT_EQ(TimeCtrl_Update(&tc, 1.0f), 0);
}

TEST(TimeCtrl, PlayLoopsACountOrEndlessly) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 100, 4900);
  EXPECT_EQ(tc.length, 4800.0f);
  TimeCtrl_Cmd(&tc, kTimeCtrlPlay, 3);
  std::vector<int> reachedAt;
  for (int i = 1; i <= 20; ++i)
    if (TimeCtrl_Update(&tc, 0.375f)) reachedAt.push_back(i);  // 1800 ticks a step
  EXPECT_EQ(reachedAt, (std::vector<int>{3, 6, 8}));
  EXPECT_EQ(tc.time, 4800.0f);
  EXPECT_EQ(tc.flags, kTimeCtrlStopped | kTimeCtrlFinished);

  TimeCtrl_Cmd(&tc, kTimeCtrlJump, 0);
  TimeCtrl_Cmd(&tc, kTimeCtrlPlay, 0);
  reachedAt.clear();
  for (int i = 1; i <= 20; ++i)
    if (TimeCtrl_Update(&tc, 0.375f)) reachedAt.push_back(i);
  EXPECT_EQ(reachedAt, (std::vector<int>{3, 6, 8, 11, 14, 16, 19}));
  EXPECT_EQ(tc.loops, 0);
  EXPECT_FALSE(tc.flags & kTimeCtrlStopped);
  EXPECT_EQ(tc.time, 2400.0f);  // 36000 ticks into a 4800-tick loop
}

TEST(TimeCtrl, SaveAndLoad) {
  TimeCtrl tc, back;
  TimeCtrlSave save;
  // Endless: the loop count 0 is kept and the target is the length.
  TimeCtrl_Init(&tc, 0, 4800);
  TimeCtrl_Cmd(&tc, kTimeCtrlPlay, 0);
  TimeCtrl_Update(&tc, 0.25f);
  TimeCtrl_Save(&tc, &save);
  const u8* raw = reinterpret_cast<const u8*>(&save);
  EXPECT_EQ(std::vector<u8>(raw, raw + 12), (std::vector<u8>{0, 0, 0, 4, 0x44, 0x96, 0, 0, 0, 0, 0, 0}));
  TimeCtrl_Init(&back, 0, 4800);
  back.target = 1;
  TimeCtrl_Load(&back, &save);
  EXPECT_EQ(back.loops, 0);
  EXPECT_EQ(back.target, 4800.0f);
  EXPECT_EQ(back.time, 1200.0f);
  EXPECT_EQ(back.prevTime, 1200.0f);

  // Once to a target: the target is saved and the loop count comes back as 1.
  TimeCtrl_Cmd(&tc, kTimeCtrlPlayTo, 0.75f);
  TimeCtrl_Save(&tc, &save);
  EXPECT_EQ((u32)save.flags, 0u);
  EXPECT_EQ((f32)save.value, 3600.0f);
  TimeCtrl_Load(&back, &save);
  EXPECT_EQ(back.loops, 1);
  EXPECT_EQ(back.target, 3600.0f);

  // A saved loop count that no int holds is clamped.
  save.flags = kTimeCtrlSavedLoops;
  for (float v : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 5.0f}) {
    save.value = v;
    TimeCtrl_Load(&back, &save);
    EXPECT_EQ(back.loops, v != v ? 0 : v > 1e9f ? 1000000000 : v < -1e9f ? -1000000000 : 5);
  }
}

TEST(TimeCtrl, EmptyIntervalNeverDividesByItsLength) {
  TimeCtrl tc;
  TimeCtrl_Init(&tc, 500, 500);
  TimeCtrl_Cmd(&tc, kTimeCtrlPlay, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.1f), 1);
    EXPECT_EQ(tc.time, 0.0f);
  }
  TimeCtrl_Cmd(&tc, kTimeCtrlPlay, 1);
  EXPECT_EQ(TimeCtrl_Update(&tc, 0.1f), 1);
  EXPECT_EQ(tc.time, 0.0f);
  EXPECT_TRUE(tc.flags & kTimeCtrlFinished);
}

}  // namespace
