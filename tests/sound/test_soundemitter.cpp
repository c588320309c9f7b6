// Sound emitters: attenuation, fades, the script class, emitters held across StopAll
// and Flush, and ducking heard in the mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "script/dscriptmgr.h"
#include "sound/soundgroup.h"
#include "sound/soundinfo.h"
#include "tests/sound/soundtestutil.h"

using namespace soundtest;

namespace {

using Corvanth::Math::Vector3;
using Corvanth::Sound::SoundEmitter_pClassTable;
using Corvanth::Sound::SoundInfo;
using Corvanth::Sound::SoundListener;

// The disc's sound descriptors registered and read by Init; the effects bank ready.
class EmitterTest : public SoundDescFixture {
 protected:
  void SetUp() override {
    SoundDescFixture::SetUp();
    InitFromDisc();
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
    ASSERT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
  }
  // One game frame: the stream layer, the sound manager and a frame of output.
  static std::vector<s16> Frame() {
    Mgr()->Update(1.0f / 60);
    return Pull(800);
  }
  static int Peak(const std::vector<s16>& out) {
    int peak = 0;
    for (s16 s : out) peak = std::max(peak, std::abs((int)s));
    return peak;
  }
};

}  // namespace

TEST_F(EmitterTest, AttenuationByDistanceToTheListener) {
  struct Case {
    const char* sound;  // "hum" falls off from 2 to 10, "blip" has no fall-off
    float distance;
    float attenuation;
  };
  const Case cases[] = {{"hum", 0.0f, 1.0f},  {"hum", 2.0f, 1.0f},  {"hum", 6.0f, 0.5f},  {"hum", 8.0f, 0.25f},
                        {"hum", 10.0f, 0.0f}, {"hum", 50.0f, 0.0f}, {"blip", 0.0f, 0.0f}, {"blip", 3.0f, 0.0f}};
  SoundListener ear(Vector3(1, 1, 1), Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sound) + " at " + std::to_string(c.distance));
    SoundEmitter* e = Mgr()->CreateEmitter(Crc32(c.sound), Vector3(1, 1, 1 + c.distance));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IsPositional());
    EXPECT_EQ(e->GetAttenuation(), 0.0f);  // silent until attenuated
    e->CalculatePositional(&ear);
    EXPECT_FLOAT_EQ(e->GetAttenuation(), c.attenuation);
    e->Release();
  }
  SoundEmitter* plain = Mgr()->CreateEmitter(Crc32("hum"));
  EXPECT_FALSE(plain->IsPositional());
  EXPECT_EQ(plain->GetAttenuation(), 1.0f);
  plain->Release();
}

// The game's own sounds (data/scripts/sounds.ddf) are played where they happen: the hero's
// jump and the steps at the person's feet. Each is heard at full loudness beside it and still
// heard from where the camera follows the hero (10 behind and 3.2 above it), not silenced by
// a definition without fall-off distances.
TEST_F(EmitterTest, TheGamesOwnSoundsAreHeardFromTheCamera) {
  Add(DiscText("data/scripts/sounds.ddf"));
  SoundListener ear(Vector3(0, 3.2f, -10), Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3());
  for (const char* sound : {"brumok_jump", "default_step"}) {
    SCOPED_TRACE(sound);
    for (const auto& [at, heard] : {std::pair<Vector3, float>{Vector3(0, 3.2f, -9.5f), 1.0f}, {Vector3(0, 0, 0), 0.2f}}) {
      SoundEmitter* e = Mgr()->CreateEmitter(Crc32(sound), at);
      ASSERT_NE(e, nullptr);
      e->CalculatePositional(&ear);
      EXPECT_GE(e->GetAttenuation(), heard);
      e->Release();
    }
  }
}

TEST_F(EmitterTest, FadesSetTheirRateAndNoTimeActsAtOnce) {
  SoundEmitter* e = Mgr()->CreateEmitter(Crc32("hum"));
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->IsPlaying());  // made unstarted
  e->Start();
  EXPECT_TRUE(e->IsPlaying());
  e->SetVolume(0.8f);
  e->StopWithFade(1.0f);
  ASSERT_NE(Mgr()->GetFade(e), nullptr);
  EXPECT_FLOAT_EQ(Mgr()->GetFade(e)->rate, -0.8f);
  EXPECT_EQ(Mgr()->GetFade(e)->target, 0.0f);
  EXPECT_TRUE(Mgr()->GetFade(e)->stop);
  EXPECT_TRUE(e->IsFading());
  Frames(59);
  EXPECT_TRUE(e->IsPlaying());
  Mgr()->Update(1.0f / 60 + 1e-4f);
  EXPECT_FALSE(e->IsPlaying());
  EXPECT_FALSE(e->IsFading());
  EXPECT_EQ(e->GetVolume(), 0.0f);

  e->Start();
  e->FadeTo(0.6f, 0.5f);
  EXPECT_FLOAT_EQ(Mgr()->GetFade(e)->rate, 1.2f);
  EXPECT_FALSE(Mgr()->GetFade(e)->stop);
  // No time: the target at once, and the running fade is dropped.
  e->FadeTo(0.4f, 0.0f);
  EXPECT_EQ(Mgr()->GetFade(e), nullptr);
  EXPECT_FALSE(e->IsFading());
  EXPECT_EQ(e->GetVolume(), 0.4f);
  EXPECT_TRUE(e->IsPlaying());
  e->StopWithFade(2.0f);
  e->StopWithFade(0.0f);
  EXPECT_EQ(Mgr()->GetFade(e), nullptr);
  EXPECT_EQ(e->GetVolume(), 0.0f);
  EXPECT_FALSE(e->IsPlaying());
  Frames(2);
  e->Release();
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
}

TEST_F(EmitterTest, TheScriptClassComesAndGoesWithTheEmitters) {
  DScriptMgr::Create();
  SoundEmitter* e = Mgr()->CreateEmitter(Crc32("hum"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->IsNomvexType(SoundEmitter::kTypeCrc), 1);
  EXPECT_EQ(e->IsNomvexType(NomvexObject::kTypeCrc), 1);
  EXPECT_EQ(e->IsNomvexType(0x1234), 0);
  VM::VMObject* table = e->GetNomvexTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->parent, e->GetNomvexClass());
  EXPECT_TRUE(SoundEmitter_pClassTable.IsMade());

  // Calls a method with the emitter's table; the result slot starts as a marker.
  constexpr int kSlot = 40;
  auto call = [table](const char* method) {
    const VM::VarType* fn = VM::GetTableVar(table, Str_Crc32(method));
    EXPECT_NE(fn, nullptr) << method;
    VM::SetObject(&VM::mpStack[0], table);
    VM::mpStack[kSlot] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    if (fn) DScriptMgr::Call(VM::GetFunction(fn), 1, kSlot);
    return VM::mpStack[kSlot];
  };
  VM::VarType r = call("isplaying");
  EXPECT_EQ(r.type, VM::TYPE_BOOLEAN);
  EXPECT_EQ(r.payload, 0u);
  call("play");
  EXPECT_TRUE(e->IsPlaying());
  EXPECT_EQ(call("isplaying").payload, 1u);
  call("stop");
  EXPECT_FALSE(e->IsPlaying());
  VM::LockObject(table);  // the script keeps the table
  call("release");        // not playing: destroyed at once
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
  EXPECT_FALSE(SoundEmitter_pClassTable.IsMade());
  call("release");  // no object behind the table: nothing
  EXPECT_EQ(call("isplaying").payload, 0u);
  VM::UnlockObject(table);

  // The next emitter builds the class again.
  SoundEmitter* next = Mgr()->CreateEmitter(Crc32("blip"));
  EXPECT_FALSE(SoundEmitter_pClassTable.IsMade());
  ASSERT_NE(next->GetNomvexClass(), nullptr);
  EXPECT_TRUE(SoundEmitter_pClassTable.IsMade());
  next->Release();
  DScriptMgr::Destroy();
}

TEST_F(EmitterTest, AnEmitterHeldAcrossStopAllAndFlushDoesNothing) {
  SoundEmitter* held = Mgr()->CreateEmitter(Crc32("hum"), Vector3(0, 0, 0));
  ASSERT_NE(held, nullptr);
  held->Start();
  Mgr()->Play(Crc32("hum"));  // released while it loops, in the "sfx" group
  held->FadeTo(0.5f, 1.0f);
  Frames(1);
  EXPECT_FALSE(Silent(Pull(1000)));

  Mgr()->StopAll();
  EXPECT_TRUE(held->IsRetired());
  EXPECT_FALSE(held->IsPlaying());
  Mgr()->Flush();  // the released emitter goes before its group and definition
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 1u);
  Pull(2000);

  // The holder goes on as if nothing happened.
  held->Start();
  EXPECT_FALSE(held->IsPlaying());
  held->SetVolume(1.0f);
  held->StopWithFade(0.5f);
  held->FadeTo(1.0f, 0.0f);
  held->Pause();
  held->Resume();
  EXPECT_EQ(Mgr()->GetFade(held), nullptr);
  SoundListener ear(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3());
  held->CalculatePositional(&ear);
  held->Release();
  EXPECT_EQ(SoundEmitter::g_SoundEmitterRefCount, 0u);
  EXPECT_TRUE(Silent(Pull(1000)));
}

TEST_F(EmitterTest, DuckedMusicAtHalfVolumePlaysAtAQuarter) {
  Mgr()->LoadBank(Crc32("voice"));
  ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("voice"))->IsReady(); }, true));
  // A voice line as the dialogue file of the language defines it, and a music loop
  // held in memory (a streamed track depends on the disc thread keeping up with the
  // test's pulls).
  Mgr()->AddSound(Crc32("vo_hello"), 1, Crc32("dialog"), Crc32("voice"), false, "hello", Crc32("sub_hello"), 0.0f,
                  0.0f);
  Mgr()->AddSound(Crc32("theme"), 2, Crc32("music"), Crc32("sfx"), false, "theme", Crc32(), 0.0f, 0.0f);
  Mgr()->SetGroupVolume(2, 1.0f);
  SoundEmitter* music = Mgr()->CreateEmitter(Crc32("theme"));
  ASSERT_NE(music, nullptr);
  music->Start();
  for (int i = 0; i < 20; ++i) Frame();
  const int full = Peak(Frame());
  EXPECT_GT(full, 5000);  // the hum's amplitude is 6000

  Mgr()->SetGroupVolume(2, 0.5f);
  SoundEmitter* line = Mgr()->CreateEmitter(Crc32("vo_hello"));
  ASSERT_NE(line, nullptr);
  line->Start();
  // The line (0.4 s) ends; held, it keeps the music ducked.
  for (int i = 0; i < 40 && (line->IsPlaying() || i < 30); ++i) Frame();
  EXPECT_FALSE(line->IsPlaying());
  EXPECT_EQ(Mgr()->GetGroupByName(Crc32("music"))->GetDuckingLevel(), 0.5f);
  Frame();
  const int ducked = Peak(Frame());
  EXPECT_NEAR((double)ducked / full, 0.25, 0.02);

  line->Release();
  music->Stop();
  music->Release();
}
