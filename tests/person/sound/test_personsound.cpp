// A person's ambient sound over the sound manager and the test disc's effects bank: it
// fades in over a second, the same sound again changes nothing, and 0 fades it out over
// a second.
#include <gtest/gtest.h>

#include "person/personsim.h"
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

}  // namespace
