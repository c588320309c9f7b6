// The music manager: changes of track with fade-out and cross-fade, aborted
// cross-fades, one-shots over looping tracks, play lists, Flush and the "musicmgr"
// script class. Frames are driven by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/qornrand.h"
#include "script/dscriptmgr.h"
#include "sound/musicmgr.h"
#include "tests/sound/soundtestutil.h"

using namespace soundtest;

namespace {

u32 Name(const char* text) { return Crc32(text).Value(); }

// Tracks of the "music" group held in memory: the looping hum and the short blip of
// the effects bank under other names (one-shots are ended by hand where it matters).
class MusicTest : public SoundDescFixture {
 protected:
  void SetUp() override {
    SoundDescFixture::SetUp();
    InitFromDisc();
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
    for (const char* loop : {"loopa", "loopb", "loopc"})
      Mgr()->AddSound(Crc32(loop), 2, Crc32("music"), Crc32("sfx"), false, loop, Crc32(), 0.0f, 0.0f);
    for (const char* shot : {"shota", "shotb"})
      Mgr()->AddSound(Crc32(shot), 1, Crc32("music"), Crc32("sfx"), false, shot, Crc32(), 0.0f, 0.0f);
    ASSERT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
    QornRand_Seed(1234);
    MusicMgr::Create();
  }
  void TearDown() override {
    MusicMgr::Destroy();
    EXPECT_EQ(MusicMgr::smMusicID, nullptr);
    EXPECT_EQ(MusicMgr::smXFadeID, nullptr);
    SoundDescFixture::TearDown();
    EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
  }
  static void Run(int frames, float dt) {
    for (int i = 0; i < frames; ++i) MusicMgr::Update(dt);
  }
  // A looping track already playing at full volume.
  static SoundEmitter* Playing(const char* track) {
    MusicMgr::PlayMusic((int)Name(track), 1, -1.0f);
    MusicMgr::Update(0.01f);
    SoundEmitter* e = MusicMgr::smMusicID;
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(MusicMgr::smCurrentMusic, Name(track));
    if (e) e->FadeTo(1.0f, 0.0f);
    return e;
  }
};

}  // namespace

TEST_F(MusicTest, CreateSetsTheDefaultsAndKnownTracksAreNotPlayedAgain) {
  EXPECT_TRUE(MusicMgr::IsCreated());
  EXPECT_EQ(MusicMgr::smFadeTime, 1.0f);
  EXPECT_EQ(MusicMgr::smXfade, 1u);
  EXPECT_EQ(MusicMgr::smnPlaylistEntries, 0);

  MusicMgr::PlayMusic((int)Name("loopa"), 1, -1.0f);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, Name("loopa"));
  EXPECT_EQ(MusicMgr::smFadeTime, 4.0f);  // -1: a quarter of a second
  EXPECT_EQ(MusicMgr::m_initialPlay, 1u);
  // Queued: asking again changes nothing.
  MusicMgr::PlayMusic((int)Name("loopa"), 0, 0.5f);
  EXPECT_EQ(MusicMgr::smFadeTime, 4.0f);
  EXPECT_EQ(MusicMgr::smQueueMusicWillLoop, 1u);

  MusicMgr::Update(0.01f);
  SoundEmitter* a = MusicMgr::smMusicID;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, 0u);
  // Current: nothing either.
  MusicMgr::PlayMusic((int)Name("loopa"), 1, 0.5f);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, 0u);

  // A one-shot over it makes it the main track; the main track is not queued again.
  MusicMgr::smXfade = 0;
  MusicMgr::PlayMusic((int)Name("shota"), 0, 1000.0f);
  MusicMgr::Update(0.01f);
  ASSERT_EQ(MusicMgr::smCurrentMusic, Name("shota"));
  ASSERT_EQ(MusicMgr::smMainMusic, Name("loopa"));
  MusicMgr::PlayMusic((int)Name("loopa"), 1, 0.5f);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, 0u);
  EXPECT_EQ(MusicMgr::smMainMusic, Name("loopa"));
  // Another looping track only replaces the main track, to follow the one-shot.
  MusicMgr::PlayMusic((int)Name("loopb"), 1, 0.5f);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, 0u);
  EXPECT_EQ(MusicMgr::smMainMusic, Name("loopb"));
}

TEST_F(MusicTest, FadeOutThenTheNewTrackStarts) {
  struct Case {
    const char* track;
    int loop;
    float startVolume;
    bool fadesIn;
  };
  const Case cases[] = {{"shota", 0, 1.0f, false}, {"loopb", 1, 0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    MusicMgr::Flush();
    Run(70, 1.0f / 60);  // no play list: nothing starts
    MusicMgr::Create();
    SoundEmitter* old = Playing("loopa");
    ASSERT_NE(old, nullptr);
    MusicMgr::smXfade = 0;
    MusicMgr::PlayMusic((int)Name(c.track), c.loop, 0.25f);
    const float expected[] = {0.75f, 0.5f, 0.25f};
    for (float v : expected) {
      MusicMgr::Update(1.0f);
      EXPECT_EQ(MusicMgr::smMusicID, old);
      EXPECT_EQ(MusicMgr::smXFadeID, nullptr);
      EXPECT_FLOAT_EQ(old->GetVolume(), v);
    }
    // The fade completes: the old emitter goes and the new track starts in this frame.
    MusicMgr::Update(1.0f);
    SoundEmitter* now = MusicMgr::smMusicID;
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->IsPlaying());
    EXPECT_EQ(MusicMgr::smCurrentMusic, Name(c.track));
    EXPECT_EQ(MusicMgr::smMusicOnQueue, 0u);
    EXPECT_EQ(MusicMgr::smFadeValue, 0.0f);
    EXPECT_EQ(now->GetVolume(), c.startVolume);
    const SoundMgr::FadingEmitter* fade = Mgr()->GetFade(now);
    if (c.fadesIn) {
      ASSERT_NE(fade, nullptr);
      EXPECT_EQ(fade->target, 1.0f);
      EXPECT_FLOAT_EQ(fade->rate, 0.25f);  // to full volume over 4 s
      EXPECT_EQ(MusicMgr::m_initialPlay, 0u);
    } else {
      EXPECT_EQ(fade, nullptr);
    }
    // A one-shot over the looping track keeps it as the main track.
    EXPECT_EQ(MusicMgr::smMainMusic, c.loop ? 0u : Name("loopa"));
  }
}

TEST_F(MusicTest, CrossFadeStartsAtOnceAndTheNewTrackKeepsItsLastVolume) {
  SoundEmitter* old = Playing("loopa");
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(MusicMgr::smXfade, 1u);
  MusicMgr::PlayMusic((int)Name("loopb"), 1, 0.3f);
  MusicMgr::Update(1.0f);
  SoundEmitter* next = MusicMgr::smXFadeID;
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->IsPlaying());
  EXPECT_EQ(MusicMgr::smMusicID, old);
  EXPECT_NEAR(old->GetVolume(), 0.7f, 1e-5);
  EXPECT_NEAR(next->GetVolume(), 0.3f, 1e-5);
  Run(2, 1.0f);
  EXPECT_NEAR(old->GetVolume(), 0.1f, 1e-5);
  EXPECT_NEAR(next->GetVolume(), 0.9f, 1e-5);
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("loopa"));
  const size_t held = Mgr()->HeldEmitterCount();

  // Progress 1.2: the old emitter is handed back, the new one goes on at 0.9.
  MusicMgr::Update(1.0f);
  EXPECT_EQ(MusicMgr::smMusicID, next);
  EXPECT_EQ(MusicMgr::smXFadeID, nullptr);
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("loopb"));
  EXPECT_EQ(MusicMgr::smFadeValue, 0.0f);
  EXPECT_NEAR(next->GetVolume(), 0.9f, 1e-5);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), held - 1);
  EXPECT_TRUE(next->IsPlaying());
}

TEST_F(MusicTest, ARequestDuringACrossFadeFadesBothDownThenStartsTheNewest) {
  SoundEmitter* a = Playing("loopa");
  ASSERT_NE(a, nullptr);
  MusicMgr::PlayMusic((int)Name("loopb"), 1, 0.25f);
  Run(2, 1.0f);  // progress 0.5
  SoundEmitter* b = MusicMgr::smXFadeID;
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->GetVolume(), 0.5f);

  MusicMgr::PlayMusic((int)Name("loopc"), 1, 0.25f);
  EXPECT_EQ(MusicMgr::smAbortXfade, 0.01f);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, Name("loopc"));
  MusicMgr::Update(1.0f);  // abort 0.26, the progress stays
  EXPECT_FLOAT_EQ(MusicMgr::smFadeValue, 0.5f);
  EXPECT_NEAR(a->GetVolume(), 0.24f, 1e-5);
  EXPECT_NEAR(b->GetVolume(), 0.24f, 1e-5);
  EXPECT_EQ(MusicMgr::smXFadeID, b);  // no third emitter while aborting

  // Abort 0.51 passes both the progress and what is left of it: both go, the newest starts.
  MusicMgr::Update(1.0f);
  SoundEmitter* c = MusicMgr::smMusicID;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(MusicMgr::smXFadeID, nullptr);
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("loopc"));
  EXPECT_EQ(MusicMgr::smAbortXfade, 0.0f);
  EXPECT_EQ(MusicMgr::smFadeValue, 0.0f);
  EXPECT_TRUE(c->IsPlaying());
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 1u);
}

TEST_F(MusicTest, AOneShotReturnsToTheLoopAndALoopRestartsAFrameAfterItEnds) {
  Playing("loopa");
  MusicMgr::smXfade = 0;
  MusicMgr::PlayMusic((int)Name("shota"), 0, 1000.0f);
  MusicMgr::Update(0.01f);
  SoundEmitter* shot = MusicMgr::smMusicID;
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(MusicMgr::smMainMusic, Name("loopa"));

  // The blip ends in the mix; the loop comes back from its start at full volume.
  for (int i = 0; i < 100 && shot->IsPlaying(); ++i) {
    Mgr()->Update(1.0f / 60);
    Pull(800);
  }
  ASSERT_FALSE(shot->IsPlaying());
  MusicMgr::Update(0.01f);
  SoundEmitter* loop = MusicMgr::smMusicID;
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->IsPlaying());
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("loopa"));
  EXPECT_EQ(MusicMgr::smMainMusic, 0u);
  EXPECT_EQ(loop->GetVolume(), 1.0f);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 1u);

  // A looping request whose sound stops: queued again and the emitter handed back...
  MusicMgr::PlayMusic((int)Name("loopb"), 1, 1000.0f);
  MusicMgr::Update(0.01f);
  SoundEmitter* b = MusicMgr::smMusicID;
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(MusicMgr::smCurrentMusic, Name("loopb"));
  b->Stop();
  MusicMgr::Update(0.01f);
  EXPECT_EQ(MusicMgr::smMusicID, nullptr);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, Name("loopb"));
  // ...and one frame later it plays again, without a fade.
  MusicMgr::Update(0.01f);
  ASSERT_NE(MusicMgr::smMusicID, nullptr);
  EXPECT_TRUE(MusicMgr::smMusicID->IsPlaying());
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("loopb"));
  EXPECT_EQ(MusicMgr::smMusicID->GetVolume(), 1.0f);
  EXPECT_EQ(Mgr()->GetFade(MusicMgr::smMusicID), nullptr);
}

TEST_F(MusicTest, APlayListOfOneCurrentEntryRestartsItAfterEachGap) {
  MusicMgr::smnPlaylistEntries = 0;
  MusicMgr::smvMinTimeBetweenEntries = 2.0f;
  MusicMgr::smvMaxTimeBetweenEntries = 6.0f;
  MusicMgr::AddToPlaylist((int)Name("shota"));
  MusicMgr::StartNewPlaylist(0);
  EXPECT_EQ(MusicMgr::smQueueMusicWillLoop, 0u);

  // The pick, then the gap: min + (r mod 10001) x 0.0001 x (max - min), from the seed.
  auto expectedGap = [](u32 seed) {
    QornRand_Seed(seed);
    QornRand_Rand();
    const float gap = 2.0f + (float)(QornRand_Rand() % 10001) * 0.0001f * 4.0f;
    QornRand_Seed(seed);
    return gap;
  };
  // The gap starts at 0: the first update picks the track, the next starts it.
  const float firstGap = expectedGap(99);
  MusicMgr::Update(0.5f);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, Name("shota"));
  EXPECT_FLOAT_EQ(MusicMgr::smvTimeBetweenEntries, firstGap);
  MusicMgr::Update(0.5f);
  SoundEmitter* first = MusicMgr::smMusicID;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("shota"));
  // The gap runs only while nothing plays.
  Run(20, 0.5f);
  EXPECT_FLOAT_EQ(MusicMgr::smvTimeBetweenEntries, firstGap);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SoundEmitter* playing = MusicMgr::smMusicID;
    ASSERT_NE(playing, nullptr);
    playing->Stop();  // the track ends
    const float gap = expectedGap(100 + (u32)round);
    float left = MusicMgr::smvTimeBetweenEntries;
    while (left - 0.25f > 0.0f) {
      MusicMgr::Update(0.25f);
      left -= 0.25f;
      ASSERT_EQ(MusicMgr::smMusicID, playing);
    }
    MusicMgr::Update(0.25f);
    ASSERT_NE(MusicMgr::smMusicID, nullptr);
    EXPECT_TRUE(MusicMgr::smMusicID->IsPlaying());  // made anew: the old one was stopped
    EXPECT_EQ(MusicMgr::smCurrentMusic, Name("shota"));
    EXPECT_EQ(MusicMgr::smMusicOnQueue, 0u);
    EXPECT_FLOAT_EQ(MusicMgr::smvTimeBetweenEntries, gap);
    EXPECT_EQ(Mgr()->HeldEmitterCount(), 1u);
  }

  // Listed: a new play list does nothing.
  SoundEmitter* held = MusicMgr::smMusicID;
  MusicMgr::StartNewPlaylist(1);
  EXPECT_EQ(MusicMgr::smMusicID, held);
  EXPECT_EQ(MusicMgr::smQueueMusicWillLoop, 0u);
}

TEST_F(MusicTest, ThePlayListKeepsEightAndAListOfOnlyTheCurrentTrackDoesNotHang) {
  for (int i = 0; i < 9; ++i) MusicMgr::AddToPlaylist(100 + i);
  EXPECT_EQ(MusicMgr::smnPlaylistEntries, 8);
  EXPECT_EQ(MusicMgr::smaPlaylist[7], 107u);

  // Two entries, both the current track: restarted rather than picked for ever.
  Playing("shota");
  MusicMgr::smnPlaylistEntries = 0;
  MusicMgr::AddToPlaylist((int)Name("shota"));
  MusicMgr::AddToPlaylist((int)Name("shota"));
  SoundEmitter* before = MusicMgr::smMusicID;
  before->Stop();
  MusicMgr::smQueueMusicWillLoop = 0;
  MusicMgr::Update(0.1f);
  ASSERT_NE(MusicMgr::smMusicID, nullptr);
  EXPECT_TRUE(MusicMgr::smMusicID->IsPlaying());

  // A list with another track picks that one.
  MusicMgr::AddToPlaylist((int)Name("shotb"));
  MusicMgr::smMusicID->Stop();
  MusicMgr::smvTimeBetweenEntries = 0.0f;
  MusicMgr::Update(0.1f);
  EXPECT_EQ(MusicMgr::smMusicOnQueue, Name("shotb"));
}

TEST_F(MusicTest, FlushFadesBothOutOverASecondAndEmptiesTheList) {
  SoundEmitter* a = Playing("loopa");
  MusicMgr::PlayMusic((int)Name("loopb"), 1, 0.25f);
  MusicMgr::Update(1.0f);
  SoundEmitter* b = MusicMgr::smXFadeID;
  ASSERT_NE(b, nullptr);
  MusicMgr::AddToPlaylist((int)Name("shota"));
  MusicMgr::Flush();
  EXPECT_EQ(MusicMgr::smMusicID, nullptr);
  EXPECT_EQ(MusicMgr::smXFadeID, nullptr);
  EXPECT_EQ(MusicMgr::smCurrentMusic | MusicMgr::smMainMusic | MusicMgr::smMusicOnQueue, 0u);
  EXPECT_EQ(MusicMgr::smnPlaylistEntries, 0);
  EXPECT_EQ(MusicMgr::smFadeValue, 0.0f);
  // Handed back while fading: the sound manager lets them go when the fade ends.
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 2u);
  for (SoundEmitter* e : {a, b}) {
    const SoundMgr::FadingEmitter* f = Mgr()->GetFade(e);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->stop);
    EXPECT_FLOAT_EQ(f->rate, -e->GetVolume());
  }
  Frames(61);
  Frames(1);
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 0u);
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
}

TEST_F(MusicTest, MusicHeldAcrossStopAllAndFlushLeavesNothingBehind) {
  Playing("loopa");
  MusicMgr::PlayMusic((int)Name("loopb"), 1, 0.25f);
  MusicMgr::Update(1.0f);
  ASSERT_NE(MusicMgr::smXFadeID, nullptr);
  Mgr()->StopAll();  // both emitters retired under the music manager
  Run(8, 0.5f);      // the change completes; the loop tries to restart
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("loopb"));
  Mgr()->Flush();  // no definitions any more: the loop cannot be made again
  Run(4, 0.5f);
  EXPECT_EQ(MusicMgr::smMusicID, nullptr);
  Mgr()->Init();
  MusicMgr::PlayMusic((int)Name("loopc"), 1, -1.0f);
  Run(4, 0.5f);
  EXPECT_EQ(MusicMgr::smMusicID, nullptr);  // unknown now: silence
  MusicMgr::Flush();
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
}

// ---- The script class --------------------------------------------------------------------------

namespace {

class MusicScriptTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    DScriptMgr::Create();
    MusicMgr::RegisterNomvexInterface();
  }
  void TearDown() override {
    MusicMgr::DestroyNomvexClass();
    EXPECT_FALSE(MusicMgr_pClassTable.IsMade());
    DScriptMgr::Destroy();
    MusicTest::TearDown();
  }
  static void Script(const std::string& text) {
    ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), "music.ds"), 1) << text;
  }
  static void Call(const char* name) { DScriptMgr::Call(Str_Crc32(name), 0, -1); }
  static const VM::VarType* Var(const char* name) { return VM::GetVar(Str_Crc32(name)); }
};

}  // namespace

TEST_F(MusicScriptTest, PlayMusicReadsItsArgumentsAndReportsWrongOnes) {
  struct Case {
    const char* args;  // after musicmgr:playmusic(
    u32 track;
    u32 loop;
    float speed;
    u32 xfade;
    const char* error;  // null: none
  };
  const u32 b = Name("loopb");
  const Case cases[] = {
      {"'loopb')", b, 1, 0.25f, 0, nullptr},
      {"'loopb', true)", b, 0, 0.25f, 0, nullptr},
      {"'loopb', false, 2)", b, 1, 0.5f, 0, nullptr},
      {"'loopb', true, 0, true)", b, 0, 1000000000.0f, 1, nullptr},
      {"'loopb', false, -3, false)", b, 1, 1000000000.0f, 0, nullptr},
      {"'loopb', false, 0.5, 1)", b, 1, 2.0f, 0, "musicmgr:playmusic parameter 4 must be a boolean (true or false)"},
      {"'loopb', true, 'x')", b, 0, 0.25f, 0, "musicmgr:playmusic parameter 3 music be a number"},
      {"'loopb', 1, 1)", b, 1, 1.0f, 0, "musicmgr:playmusic parameter 2 music be boolean (true or false) [IsOneShot?]"},
      // Without a name the call asks for track 0, which is never played: what the
      // running track queued stays.
      {"\"loopb\", true)", 0, 1, 4.0f, 0, "musicmgr:playmusic: First parameter must be crc32 name of the music stream"},
      {")", 0, 1, 4.0f, 0, "musicmgr:playmusic needs at least the name of the music stream as a parameter"},
      {"'loopb', true, 1, true, 5)", 0, 1, 4.0f, 0,
       "musicmgr:playmusic needs at least the name of the music stream as a parameter"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    MusicMgr::Destroy();
    MusicMgr::Create();
    Playing("loopa");
    mCapture->Clear();
    const std::string fn = "f" + std::to_string(n++);
    Script("function " + fn + "() r = musicmgr:playmusic(" + c.args + " end");
    Call(fn.c_str());
    EXPECT_EQ(MusicMgr::smMusicOnQueue, c.track);
    EXPECT_EQ(MusicMgr::smQueueMusicWillLoop, c.loop);
    EXPECT_FLOAT_EQ(MusicMgr::smFadeTime, c.speed);
    EXPECT_EQ(MusicMgr::smXfade, c.xfade);
    EXPECT_TRUE(!Var("r") || Var("r")->type == VM::TYPE_NIL);
    if (c.error)
      EXPECT_TRUE(mCapture->Contains(c.error)) << mCapture->Text();
    else
      EXPECT_EQ(mCapture->Text().find("musicmgr"), std::string::npos) << mCapture->Text();
  }
}

TEST_F(MusicScriptTest, NegativeFadeSecondsStillLetTheTrackStart) {
  Playing("loopa");
  Script("function go() musicmgr:playmusic('shota', true, -2) end");
  Call("go");
  MusicMgr::Update(1.0f / 60);
  EXPECT_EQ(MusicMgr::smCurrentMusic, Name("shota"));
  ASSERT_NE(MusicMgr::smMusicID, nullptr);
  EXPECT_TRUE(MusicMgr::smMusicID->IsPlaying());
}

TEST_F(MusicScriptTest, IsPlayingAndStopMusic) {
  Script(R"(
function check()
  a = musicmgr:isplaying('loopa')
  b = musicmgr:isplaying('loopb')
end
function odd()
  c = musicmgr:isplaying(7)
end
function stop()
  r = musicmgr:stopmusic()
end
)");
  Call("check");
  EXPECT_EQ(Var("a")->payload, 0u);
  Playing("loopa");
  Call("check");
  ASSERT_EQ(Var("a")->type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(Var("a")->payload, 1u);
  EXPECT_EQ(Var("b")->payload, 0u);
  EXPECT_FALSE(mCapture->Contains("Param 1"));
  Call("odd");
  EXPECT_TRUE(mCapture->Contains("musicmgr:isplaying() - Param 1 must be a crc32")) << mCapture->Text();
  ASSERT_EQ(Var("c")->type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(Var("c")->payload, 0u);

  MusicMgr::AddToPlaylist((int)Name("shota"));
  Call("stop");
  EXPECT_TRUE(!Var("r") || Var("r")->type == VM::TYPE_NIL);
  EXPECT_EQ(MusicMgr::smMusicID, nullptr);
  EXPECT_EQ(MusicMgr::smCurrentMusic, 0u);
  EXPECT_EQ(MusicMgr::smnPlaylistEntries, 0);
  EXPECT_EQ(Mgr()->ReleasedEmitterCount(), 1u);  // fading out
  Call("check");
  EXPECT_EQ(Var("a")->payload, 0u);
}
