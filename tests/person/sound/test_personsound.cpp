// A person's sounds over the sound manager and the test disc's effects bank: the ambient
// sound fades in over a second, the same sound again changes nothing, and 0 fades it out
// over a second; the death scream by cause and the 2D set, only when the descriptor has one.
#include <gtest/gtest.h>

#include <cstring>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "tests/sound/soundtestutil.h"

namespace {

using namespace soundtest;

class PersonSoundTest : public SoundDescFixture {
 protected:
  void SetUp() override {
    SoundDescFixture::SetUp();
    InitFromDisc();
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
  }
};

TEST_F(PersonSoundTest, AmbientSoundFadesInAndOut) {
  PersonSim* p = new PersonSim;
  const u32 hum = Crc32("hum").Value();
  p->SetAmbientSound(hum);
  SoundEmitter* e = p->mpAmbientSound;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(p->mAmbientSoundId, hum);
  EXPECT_TRUE(e->IsPlaying());
  const SoundMgr::FadingEmitter* in = Mgr()->GetFade(e);
  ASSERT_NE(in, nullptr);
  EXPECT_FLOAT_EQ(in->target, 1.0f);
  EXPECT_FLOAT_EQ(in->rate, 1.0f);
  EXPECT_FALSE(in->stop);

  // The current sound again: the same emitter, its fade untouched.
  Frames(6);
  p->SetAmbientSound(hum);
  EXPECT_EQ(p->mpAmbientSound, e);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 1u);

  // 0: the emitter is handed back, fading out over a second and stopping.
  const float volume = e->GetVolume();
  p->SetAmbientSound(0);
  EXPECT_EQ(p->mpAmbientSound, nullptr);
  EXPECT_EQ(p->mAmbientSoundId, 0u);
  const SoundMgr::FadingEmitter* out = Mgr()->GetFade(e);
  ASSERT_NE(out, nullptr);
  EXPECT_FLOAT_EQ(out->target, 0.0f);
  EXPECT_FLOAT_EQ(out->rate, -volume);
  EXPECT_TRUE(out->stop);
  EXPECT_EQ(Mgr()->HeldEmitterCount(), 0u);
  delete p;
}

TEST_F(PersonSoundTest, TheDeathScreamOfTheCause) {
  const u32 blip = Crc32("blip").Value(), hum = Crc32("hum").Value();
  PersonSimDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.soundDeathtemptation = hum;  // heard within its fall-off
  desc.soundDeathspinattack = blip;
  desc.sound2ddeathbottomlesspit = blip;  // "deathbottomlesspit" and "2ddeathtemptation" have none
  PersonSim* p = new PersonSim;
  p->mpDesc = &desc;
  p->mPos = {1, 2, 3};
  // What is played reaches the mix where the listener hears the person: the default
  // cause's hum.
  Corvanth::Sound::SoundListener ear(Corvanth::Math::Vector3(1, 2, 4), Corvanth::Math::Vector3(0, 0, 1),
                                     Corvanth::Math::Vector3(0, 1, 0), Corvanth::Math::Vector3());
  Mgr()->AddListener(&ear);
  EXPECT_TRUE(Silent(Pull(1000)));
  p->mDeathCause = PersonSim::kCauseDamage;
  p->PlayScreamSound();
  Frames(1);
  EXPECT_FALSE(Silent(Pull(1000)));
  Mgr()->RemoveListener(&ear);

  struct Case {
    u32 cause;
    bool alt;
    u32 sound;
  };
  const Case cases[] = {
      {PersonSim::kCauseDamage, false, hum},
      {0xEC789588, false, blip},  // spin attack
      {0x260105EC, false, 0},    // bottomless pit: the field is 0
      {0x260105EC, true, blip},
      {PersonSim::kCauseDamage, true, 0},
      {0xEC789588, true, 0},      // no 2D spin-attack sound
      {0xCAD99652, false, 0},     // melee: no scream of its own
      {0x3BAC798C, false, 0},     // the silent death
      {PersonSim::kCauseNone, false, 0},
  };
  for (const Case& c : cases) {
    p->mDeathCause = c.cause;
    p->Set(PSF_ALTSOUNDS, c.alt);
    EXPECT_EQ(p->ScreamSound(), c.sound) << std::hex << c.cause << " " << c.alt;
    const size_t before = Mgr()->ReleasedEmitterCount();
    p->PlayScreamSound();
    EXPECT_EQ(Mgr()->ReleasedEmitterCount(), before + (c.sound ? 1u : 0u)) << std::hex << c.cause << " " << c.alt;
  }
  delete p;
}

}  // namespace
