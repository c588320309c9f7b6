// The sounds of weapons, spent casings and the plunger over the sound manager and the test
// disc's effects bank: the shot, the empty click, the loop and its stop; the casing's clink
// above a contact speed of 3; the hook's travel sound on flights over 0.1 s and its arrival
// sound, once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/cartridgemgr.h"
#include "player/plunger.h"
#include "player/weapon.h"
#include "sound/soundinfo.h"
#include "tests/player/weapon/weapondesctext.h"
#include "tests/sound/soundtestutil.h"

namespace {

using namespace soundtest;

constexpr float kStep = 1.0f / 60.0f;

class WeaponSoundTest : public SoundDescFixture {
 protected:
  void SetUp() override {
    SoundDescFixture::SetUp();
    InitFromDisc();
    ASSERT_TRUE(Pump([] { return Mgr()->GetBank(Crc32("sfx"))->IsReady(); }, true));
    WeaponDesc_Register();
  }
  static const WeaponDesc* Desc(const char* name, const std::string& groups) {
    return weapontest::WeaponDescText(name, groups);
  }
  // Sounds played (and let go) since the last look.
  size_t Played() {
    const size_t now = Mgr()->ReleasedEmitterCount();
    const size_t n = now - mReleased;
    mReleased = now;
    return n;
  }
  static Crc32 NameOf(const SoundEmitter* e) { return e && e->GetInfo() ? e->GetInfo()->GetName() : Crc32(); }

  size_t mReleased = 0;
};

TEST_F(WeaponSoundTest, ShotsTheEmptyClickAndTheLoop) {
  std::unique_ptr<Weapon> w(new Weapon(Desc("one", R"(<settings clipsize="1"/><sound name="gunshot"/>)"), 0));
  const V_t aim = {10, 0, 0};
  w->SetAimPos(&aim);
  Played();
  EXPECT_EQ(w->StartFiring(), 1);
  EXPECT_EQ(Played(), 0u);  // no loop sound named
  w->Update(kStep);
  EXPECT_EQ(Played(), 1u);  // the shot
  for (int i = 0; i < 30; ++i) w->Update(kStep);
  EXPECT_EQ(Played(), 0u);  // out of shots
  w->StopFiring();
  EXPECT_EQ(w->StartFiring(), 0);
  EXPECT_EQ(Played(), 1u);  // "gunshot_empty"
  w->StopFiring();

  // A shot of no pellets still sounds.
  std::unique_ptr<Weapon> none(new Weapon(Desc("none", R"(<settings multiple="0"/><sound name="gunshot"/>)"), 0));
  none->StartFiring();
  none->Update(kStep);
  EXPECT_EQ(Played(), 1u);
  EXPECT_EQ(none->mShot, 0);

  // The loop plays at the muzzle while the trigger is held; the release plays the stop
  // sound and lets the loop go. Running out of shots ends the loop the same way.
  struct Case {
    const char* name;
    const char* settings;
    bool release;  // released by the player, else by the empty clip
  };
  for (const Case& c : {Case{"released", "<settings/>", true}, Case{"emptied", R"(<settings clipsize="2"/>)", false}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Weapon> loop(
        new Weapon(Desc(c.name, std::string(c.settings) + R"(<sound loopname="gun_loop" stopname="gun_stop"/>)"
                                                          R"(<muzzleflash offset="0 0 1"/>)"),
                   0));
    Mtx_t at;
    Corvanth::Math::Identity(&at);
    at.m[12] = 4.0f;
    loop->SetVisualMtx(&at);
    loop->SetAimPos(&aim);
    const size_t held = Mgr()->HeldEmitterCount();
    Played();
    loop->StartFiring();
    ASSERT_NE(loop->mpLoopEmitter, nullptr);
    EXPECT_EQ(NameOf(loop->mpLoopEmitter), Crc32("gun_loop"));
    EXPECT_TRUE(loop->mpLoopEmitter->IsPlaying());
    EXPECT_EQ(Mgr()->HeldEmitterCount(), held + 1);
    loop->Update(kStep);
    EXPECT_FLOAT_EQ(loop->mpLoopEmitter->GetPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(loop->mpLoopEmitter->GetPosition().z, 1.0f);
    if (c.release) {
      loop->StopFiring();
    } else {
      for (int i = 0; i < 30 && loop->mpLoopEmitter; ++i) loop->Update(kStep);
    }
    EXPECT_EQ(loop->mpLoopEmitter, nullptr);
    EXPECT_EQ(Mgr()->HeldEmitterCount(), held);
    EXPECT_EQ(Played(), 1u);  // the stop sound
    loop->StopFiring();
    EXPECT_EQ(Played(), 0u);
  }
}

TEST_F(WeaponSoundTest, ACasingClinksAboveAContactSpeedOfThree) {
  CartridgeMgr::CartridgeListener listener;
  hkContactPoint point = {};
  point.m_position = hkVector4{1, 2, 3, 0};
  struct Case {
    float speed;
    size_t played;
  };
  for (const Case& c : {Case{3.0f, 0}, Case{3.01f, 1}, Case{-3.5f, 1}, Case{0.5f, 0}}) {
    hkContactPointAddedEvent event = {};
    event.m_contactPoint = &point;
    event.m_projectedVelocity = c.speed;
    Played();
    listener.contactPointAddedCallback(event);
    EXPECT_EQ(Played(), c.played) << c.speed;
  }
}

TEST_F(WeaponSoundTest, TheHookSoundsItsTravelAndItsArrivalOnce) {
  const u32 grab = Crc32("torvo_grapple_grab").Value();
  Mtx_t hand;
  Corvanth::Math::Identity(&hand);
  struct Case {
    const char* name;
    float distance;  // from the hand, at speed 30
    Crc32 travel;    // the travel sound, none for flights of 0.1 s or less
    size_t arrival;  // arrival sounds
  };
  const Case kCases[] = {
      {"long", 6.0f, Crc32("torvo_grapple_shoot"), 1},
      {"short", 3.0f, Crc32(), 1},
      {"at the hand", 0.0f, Crc32(), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Plunger> p(new Plunger(0, 0));
    p->Update(kStep, &hand);
    Mtx_t target = hand;
    target.m[12] = c.distance;
    Played();
    p->Fire(&target, 30.0f, (int)grab);
    EXPECT_EQ(NameOf(p->mpEmitter), c.travel);
    if (p->mpEmitter) {
      EXPECT_TRUE(p->mpEmitter->IsPlaying());
    }
    size_t arrivals = 0;
    for (int i = 0; i < 30; ++i) {
      p->Update(kStep, &hand);
      arrivals += Played();
    }
    EXPECT_EQ(arrivals, c.arrival);
    EXPECT_EQ(p->mpEmitter, nullptr);
    if (!p->IsOut()) continue;
    // Back again: the retract sound, no arrival sound.
    p->Retract(30.0f, 0);
    EXPECT_EQ(NameOf(p->mpEmitter), c.distance > 3.0f ? Crc32("torvo_grapple_retract") : Crc32());
    for (int i = 0; i < 30; ++i) p->Update(kStep, &hand);
    EXPECT_EQ(Played(), 0u);
    EXPECT_EQ(p->IsOut(), 0);
    EXPECT_EQ(p->mpEmitter, nullptr);
  }
}

}  // namespace
