// Zones around persons in a physics world stepped at 60 Hz: the zone list by priority
// (wind from the outer and the inner zone, equal priorities, a ninth zone), turning zones
// off and saving them, the box of a turned object, sound-bank zones against the sound
// manager's banks, the reverb zone, the rail-camera zone and objects deleted with persons
// inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/gameplay/railcamzonecomponent.h"
#include "components/gameplay/reverbzonecomponent.h"
#include "components/gameplay/soundbankzonecomponent.h"
#include "components/gameplay/windzonecomponent.h"
#include "components/gameplay/zonecomponent.h"
#include "platform/os/consolemem.h"
#include "sound/soundbank.h"
#include "sound/soundmgr.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Name;
using containertest::Rom;
using Corvanth::Crc32;
using Corvanth::Sound::SoundBank;
using Corvanth::Sound::SoundMgr;
using Corvanth::Sound::SoundMgrSingleton;

const char* kZoneArchetypes = R"(<archetypes>
  <archetype name="windzone_a" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="wind" type="windzone"><float name="0x97688328" value="1"/></component>
  </archetype>
  <archetype name="windzone_b" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="wind" type="windzone"><float name="0x97688328" value="2"/></component>
  </archetype>
  <archetype name="plainzone" persistent="false">
    <component name="zone" type="zone">
      <bool name="isactive" value="true"/>
      <crc32 name="0x750F694A" value="zone_on"/>
      <crc32 name="0xA3911CA7" value="zone_off"/>
    </component>
  </archetype>
  <archetype name="offzone" persistent="false">
    <component name="zone" type="zone"><crc32 name="0x750F694A" value="zone_on"/></component>
    <component name="wind" type="windzone"/>
  </archetype>
  <archetype name="bankzone_x" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="banks" type="soundbankzone">
      <list name="0x63BD308C"><item value="bank_a"/><item value="bank_b"/></list>
    </component>
  </archetype>
  <archetype name="bankzone_y" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="banks" type="soundbankzone">
      <list name="0x63BD308C"><item value="bank_b"/><item value="bank_c"/></list>
    </component>
  </archetype>
  <archetype name="bankzone_first" persistent="false">
    <component name="banks" type="soundbankzone">
      <list name="0x63BD308C"><item value="bank_a"/></list>
    </component>
    <component name="wind" type="windzone"/>
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
  </archetype>
  <archetype name="reverbzone" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="reverb" type="reverbzone">
      <bool name="isactive" value="true"/>
      <float name="0xFAA31C69" value="0.5"/>
      <crc32 name="0x8CDE5729" value="hall"/>
    </component>
  </archetype>
  <archetype name="quietreverbzone" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="reverb" type="reverbzone"><crc32 name="0x8CDE5729" value="cave"/></component>
  </archetype>
  <archetype name="railzone_on" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="rail" type="railcamzone">
      <bool name="isactive" value="true"/>
      <crc32 name="0x5E237E06" value="cam_bridge"/>
    </component>
  </archetype>
  <archetype name="railzone_off" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="rail" type="railcamzone"><crc32 name="0x5E237E06" value="cam_tunnel"/></component>
  </archetype>
</archetypes>)";

// What the zones did to the persons, in order, as "wind <value>" / "wind null" lines.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// The person calls the person simulation hands over, recording the wind changes.
const ZonePersonCalls* gRealCalls = nullptr;
const ZonePersonCalls kRecordingCalls = {
    [](const PersonSim* p) { return gRealCalls->isPlayer(p); },
    [](const PersonSim* p) { return gRealCalls->isDestroying(p); },
    [](const PersonSim* p) { return gRealCalls->getSoundBankZone(p); },
    [](PersonSim* p, SoundBankZoneComponent* z) { gRealCalls->setSoundBankZone(p, z); },
    [](PersonSim* p, WindZoneComponent* z) {
      Calls().push_back(z ? "wind " + std::to_string((int)z->GetValueA()) : std::string("wind null"));
      gRealCalls->setWind(p, z);
    },
    [](PersonSim* p, unsigned int s) { gRealCalls->setAmbientSound(p, s); },
    [](PersonSim* p, float s) { gRealCalls->setCarMaxSpeed(p, s); },
    [](PersonSim* p, float a, float b) { gRealCalls->setCarStabilizer(p, a, b); },
    [](PersonSim* p, float d, float t) { gRealCalls->setDamageZone(p, d, t); },
    [](PersonSim* p, int a) { gRealCalls->setBreathParticles(p, a); },
    [](PersonSim* p, MirrorZoneComponent* m) { gRealCalls->setMirror(p, m); },
    [](int n, int* a, int* b, int* c, unsigned int* d, int* e, int* f) { gRealCalls->setCurrentSet(n, a, b, c, d, e, f); },
};

struct Reverb {
  u32 preset;
  float amount;
};
std::vector<Reverb>& Reverbs() {
  static std::vector<Reverb> r;
  return r;
}

u32 gCameraZone = 0;
bool gMission = true;

class ZoneTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    ArchetypeMgr::ParseFile(kZoneArchetypes, (int)std::strlen(kZoneArchetypes));
    Calls().clear();
    Reverbs().clear();
    gRealCalls = ZoneComponent_pPersonCalls;
    ASSERT_NE(gRealCalls, nullptr);
    ZoneComponent_pPersonCalls = &kRecordingCalls;
    mSavedReverb = ReverbZoneComponent_pSetReverb;
    ReverbZoneComponent_pSetReverb = [](Crc32 preset, float amount) { Reverbs().push_back({preset.Value(), amount}); };
    mSavedCamera = RailCamZoneComponent_pCameraZone;
    RailCamZoneComponent_pCameraZone = []() { return gMission ? &gCameraZone : nullptr; };
    gCameraZone = 0;
    gMission = true;
    Sound()->Flush();
    for (const char* b : {"bank_a", "bank_b", "bank_c", "bank_d"}) Sound()->AddBank(Crc32(b), false, false, b);
  }
  void TearDown() override {
    for (ComponentContainer* c : mObjects) Destroy(c);
    mObjects.clear();
    PersonFixture::TearDown();
    mRoms.clear();
    ZoneComponent_pPersonCalls = gRealCalls;
    ReverbZoneComponent_pSetReverb = mSavedReverb;
    RailCamZoneComponent_pCameraZone = mSavedCamera;
    Sound()->Flush();
  }

  static SoundMgr* Sound() { return SoundMgrSingleton::Instance(); }

  // A zone object of the archetype: its box (local corners) around pos, of that priority;
  // m turns it (null: not turned).
  ComponentContainer* Zone(const char* name, const char* archetype, V_t pos, V_t half, float priority,
                           const Mtx_t* m = nullptr) {
    mRoms.push_back(std::make_unique<Rom>(name, archetype, pos));
    mRoms.back()->Box(priority, V_t{-half.x, -half.y, -half.z}, half);
    RomInstanceStr* e = mRoms.back()->Make();
    EXPECT_NE(e, nullptr) << name;
    if (!e) return nullptr;
    const Mtx_t at = m ? *m : At(pos.x, pos.y, pos.z);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, e, 0, 0, nullptr);
    EXPECT_NE(c, nullptr) << name;
    if (c) mObjects.push_back(c);
    return c;
  }
  void Delete(ComponentContainer* c) {
    std::erase(mObjects, c);
    Destroy(c);
  }
  static ZoneComponent* ZoneOf(ComponentContainer* c) {
    return static_cast<ZoneComponent*>(c->GetComponentByType(ZoneComponent::kType));
  }
  // The person's zone body moved to the point, one world step.
  static void MoveTo(PersonSim* p, V_t at) {
    p->mpZoneBody->setPosition(hkVector4{at.x, at.y, at.z, 0});
    HavokPhysics::Update(kStep);
  }
  PersonSim* Person(int slot, int player) {
    Args a;
    a.player = player;
    a.pos = V_t{100, 0, 100};  // away from every zone
    PersonSim* p = Make(slot, "walker", a);
    EXPECT_NE(p->mpZoneList, nullptr);
    HavokPhysics::Update(kStep);
    return p;
  }
  static float Wind(const PersonSim* p) {
    return p->mpWind ? static_cast<const WindZoneComponent*>(p->mpWind)->GetValueA() : 0.0f;
  }
  static u32 State(const char* bank) { return Sound()->GetBank(Crc32(bank))->GetState(); }
  // The registered banks in list order.
  static std::string Order() {
    std::string s;
    for (SoundBank* b : Sound()->Banks()) {
      for (const char* n : {"a", "b", "c", "d"})
        if (b->GetName() == Crc32((std::string("bank_") + n).c_str())) s += n;
    }
    return s;
  }

  std::vector<std::unique_ptr<Rom>> mRoms;
  std::vector<ComponentContainer*> mObjects;
  void (*mSavedReverb)(Crc32, float) = nullptr;
  u32* (*mSavedCamera)() = nullptr;
};

// Outer and inner zones by priority, equal priorities, a ninth zone and a zone without
// properties; wind acts on a person who is not a player as well.
TEST_F(ZoneTest, ThePriorityDecidesEachKindAndLeavingGivesTheNextZoneOrTheDefault) {
  PersonSim* p = Person(0, 0);
  ComponentContainer* outer = Zone("outer", "windzone_a", {0, 0, 0}, {10, 10, 10}, 5.0f);
  Zone("inner", "windzone_b", {0, 0, 0}, {2, 10, 2}, 2.0f);
  ASSERT_TRUE(outer && ZoneOf(outer)->IsOn());

  MoveTo(p, {6, 1, 0});
  EXPECT_EQ(Wind(p), 1.0f);
  MoveTo(p, {0, 1, 0});
  EXPECT_EQ(Wind(p), 2.0f);
  EXPECT_EQ(p->mpZoneList->mCount, 2);
  EXPECT_EQ(p->IsInZone((int)Name("outer")), 1);
  EXPECT_EQ(p->IsInZone((int)Name("inner")), 1);
  MoveTo(p, {6, 1, 0});
  EXPECT_EQ(Wind(p), 1.0f);
  MoveTo(p, {50, 1, 0});
  EXPECT_EQ(p->mpWind, nullptr);
  EXPECT_EQ(p->IsInZone((int)Name("outer")), 0);
  // Every zone entered or left applies all of them again from the last one: the outer zone's
  // wind under the inner one's each time, and the default exactly once, when the last goes.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"wind 1", "wind 2", "wind 1", "wind null"}));

  // Equal priorities: the later entered decides, and when it is left the earlier again.
  Calls().clear();
  Zone("east", "windzone_b", {30, 0, 0}, {4, 10, 4}, 3.0f);
  Zone("eastwide", "windzone_a", {36, 0, 0}, {4, 10, 4}, 3.0f);
  const struct {
    float x;
    float wind;
  } kWalk[] = {{28, 2}, {33, 1}, {28, 2}, {33, 1}, {38, 1}, {33, 2}, {38, 1}};
  for (const auto& step : kWalk) {
    MoveTo(p, {step.x, 1, 0});
    EXPECT_EQ(Wind(p), step.wind) << "at x " << step.x;
  }
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "wind null"), 0);

  // Nine zones in one place: the eight of the list decide, the ninth changes nothing on
  // entry or exit. Plain zones (no properties) still answer by name.
  MoveTo(p, {100, 1, 100});
  for (int i = 0; i < 7; ++i) Zone(("plain" + std::to_string(i)).c_str(), "plainzone", {-40, 0, 0}, {5, 10, 5}, 1.0f);
  Zone("windfirst", "windzone_a", {-40, 0, 0}, {5, 10, 5}, 9.0f);
  MoveTo(p, {-40, 1, 0});
  ASSERT_EQ(p->mpZoneList->mCount, 8);
  EXPECT_EQ(Wind(p), 1.0f);
  EXPECT_EQ(p->IsInZone((int)Name("plain3")), 1);
  Calls().clear();
  ComponentContainer* ninth = Zone("ninth", "windzone_b", {-40, 0, 0}, {5, 10, 5}, 0.5f);
  HavokPhysics::Update(kStep);
  EXPECT_EQ(Wind(p), 1.0f);
  EXPECT_EQ(p->IsInZone((int)Name("ninth")), 0);
  Delete(ninth);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(p->mpZoneList->mCount, 8);
}

// The off message, saving and loading, the reset state and a zone turned 45 degrees.
TEST_F(ZoneTest, TurningAZoneOffGivesTheLeaveHandlingAndItsStateIsSaved) {
  PersonSim* p = Person(0, 0);
  ComponentContainer* plain = Zone("plain", "plainzone", {0, 0, 0}, {3, 10, 3}, 1.0f);
  ComponentContainer* windy = Zone("windy", "windzone_a", {0, 0, 0}, {3, 10, 3}, 4.0f);
  ComponentContainer* off = Zone("off", "offzone", {0, 0, 0}, {3, 10, 3}, 2.0f);
  ASSERT_TRUE(plain && windy && off);
  EXPECT_FALSE(ZoneOf(off)->IsOn());
  MoveTo(p, {0, 1, 0});
  EXPECT_EQ(p->mpZoneList->mCount, 2);
  EXPECT_EQ(Wind(p), 1.0f);

  // On by its message (the off zone's wind has no value: it decides, being of smaller
  // priority); off by the other; a message that is neither does nothing.
  off->SendMsg((int)Name("zone_on"), 0);
  HavokPhysics::Update(kStep);
  EXPECT_EQ(p->mpZoneList->mCount, 3);
  EXPECT_NE(p->mpWind, nullptr);
  EXPECT_EQ(Wind(p), 0.0f);
  plain->SendMsg((int)Name("zone_off"), 0);
  EXPECT_FALSE(ZoneOf(plain)->IsOn());
  EXPECT_EQ(p->IsInZone((int)Name("plain")), 0);
  plain->SendMsg((int)Name("something"), 0);
  EXPECT_FALSE(ZoneOf(plain)->IsOn());

  // Saving: one big-endian word, 1 on and 0 off; loading 0 turns a zone off with the leave
  // handling, loading 1 turns it on again.
  u8 word[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ZoneOf(windy)->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 1u);
  ZoneOf(plain)->PersistenceSave(word);
  EXPECT_EQ(be_load<u32>(word), 0u);
  EXPECT_EQ(ZoneOf(windy)->PersistenceLoad(word), word + 4);
  EXPECT_FALSE(ZoneOf(windy)->IsOn());
  EXPECT_EQ(p->IsInZone((int)Name("windy")), 0);
  Calls().clear();
  ZoneOf(off)->PersistenceLoad(word);
  EXPECT_EQ(p->mpWind, nullptr);
  EXPECT_EQ(Calls(), std::vector<std::string>{"wind null"});
  be_store<u32>(word, 1);
  ZoneOf(windy)->PersistenceLoad(word);
  HavokPhysics::Update(kStep);
  EXPECT_EQ(Wind(p), 1.0f);
  ZoneOf(windy)->PersistenceReset();  // on after a reset: stays on
  EXPECT_TRUE(ZoneOf(windy)->IsOn());
  ZoneOf(off)->PersistenceReset();
  EXPECT_FALSE(ZoneOf(off)->IsOn());

  // Turned 45 degrees about y: the box is that of the two transformed corners only.
  const float c = std::sqrt(0.5f);
  const Mtx_t turned = {{c, 0, -c, 0, 0, 1, 0, 0, c, 0, c, 0, 20, 0, 0, 1}};
  ComponentContainer* t = Zone("turned", "plainzone", {20, 0, 0}, {2, 1, 2}, 1.0f, &turned);
  ASSERT_NE(t, nullptr);
  V_t lo, hi, a, b;
  ZoneOf(t)->CalcMinMax(&lo, &hi);
  const V_t ca = {-2, -1, -2}, cb = {2, 1, 2};
  Mtx_MulV(&turned, &ca, &a);
  Mtx_MulV(&turned, &cb, &b);
  EXPECT_NEAR(lo.x, std::min(a.x, b.x), 1e-4f);
  EXPECT_NEAR(hi.x, std::max(a.x, b.x), 1e-4f);
  EXPECT_NEAR(lo.z, std::min(a.z, b.z), 1e-4f);
  EXPECT_NEAR(hi.z, std::max(a.z, b.z), 1e-4f);
  EXPECT_NEAR(hi.y - lo.y, 2.0f, 1e-4f);
  EXPECT_NEAR(hi.x - lo.x, 4.0f * c * 2.0f, 1e-3f);  // the corners' spread, not the turned box's
  EXPECT_NEAR(hi.z - lo.z, 0.0f, 1e-4f);
}

// Bank zones: the banks follow the player's current bank zone; overlapping zones that share
// a bank keep it; re-entering the current zone loads nothing; a destroying person or one who
// is not a player loads nothing.
TEST_F(ZoneTest, BankZonesUnloadTheCurrentZonesBanksBeforeLoadingTheirOwn) {
  PersonSim* hero = Person(0, 1);
  PersonSim* other = Person(1, 0);
  Zone("x", "bankzone_x", {0, 0, 0}, {10, 10, 10}, 5.0f);
  Zone("y", "bankzone_y", {0, 0, 0}, {2, 10, 2}, 2.0f);
  Zone("w", "windzone_a", {0, 0, 0}, {1, 10, 1}, 8.0f);
  const u32 kIdle = SoundBank::kIdle, kAsked = SoundBank::kRequested;

  MoveTo(other, {0, 1, 0});
  EXPECT_EQ(State("bank_a") | State("bank_b") | State("bank_c"), kIdle);

  MoveTo(hero, {6, 1, 0});
  EXPECT_EQ(State("bank_a"), kAsked);
  EXPECT_EQ(State("bank_b"), kAsked);
  EXPECT_EQ(hero->mpSoundBankZone, ZoneOf(mObjects[0])->mapProperties[0]);
  MoveTo(hero, {1.5f, 1, 0});
  EXPECT_EQ(State("bank_a"), kIdle);
  EXPECT_EQ(State("bank_b"), kAsked);  // unloaded with x's, then loaded with y's
  EXPECT_EQ(State("bank_c"), kAsked);
  EXPECT_EQ(Order(), "dabc");

  // The wind zone re-applies y, which is current: nothing is loaded again (bank_d, loaded
  // meanwhile, stays last).
  Sound()->LoadBank(Crc32("bank_d"));
  MoveTo(hero, {0, 1, 0});
  EXPECT_EQ(Order(), "abcd");
  EXPECT_EQ(Wind(hero), 1.0f);

  // Back to x alone, then out: x's banks, then none.
  MoveTo(hero, {6, 1, 0});
  EXPECT_EQ(State("bank_a"), kAsked);
  EXPECT_EQ(State("bank_c"), kIdle);
  MoveTo(hero, {50, 1, 0});
  EXPECT_EQ(State("bank_a") | State("bank_b"), kIdle);
  EXPECT_EQ(hero->mpSoundBankZone, nullptr);

  // A player being destroyed loads nothing.
  hero->Set(PSF_DESTROYING, 1);
  MoveTo(hero, {6, 1, 0});
  EXPECT_EQ(State("bank_a") | State("bank_b"), kIdle);
  EXPECT_EQ(hero->mpSoundBankZone, nullptr);
  hero->Set(PSF_DESTROYING, 0);
}

// Deleting the object of the zone the player stands in, whichever component goes first,
// unloads its banks, clears the person's fields and gives the reverb default.
TEST_F(ZoneTest, DeletingAZoneWithThePlayerInsideRunsTheLeaveHandlingFirst) {
  PersonSim* hero = Person(0, 1);
  for (const char* archetype : {"bankzone_x", "bankzone_first"}) {
    SCOPED_TRACE(archetype);
    ComponentContainer* z = Zone((std::string(archetype) + "_z").c_str(), archetype, {0, 0, 0}, {4, 10, 4}, 1.0f);
    ComponentContainer* r = Zone((std::string(archetype) + "_r").c_str(), "reverbzone", {0, 0, 0}, {4, 10, 4}, 1.0f);
    ASSERT_TRUE(z && r);
    MoveTo(hero, {0, 1, 0});
    ASSERT_EQ(State("bank_a"), (u32)SoundBank::kRequested);
    ASSERT_NE(hero->mpSoundBankZone, nullptr);
    Delete(z);
    EXPECT_EQ(State("bank_a"), (u32)SoundBank::kIdle);
    EXPECT_EQ(hero->mpSoundBankZone, nullptr);
    EXPECT_EQ(hero->mpWind, nullptr);
    EXPECT_EQ(hero->mpZoneList->mCount, 1);
    Reverbs().clear();
    Delete(r);
    ASSERT_EQ(Reverbs().size(), 1u);
    EXPECT_EQ(Reverbs()[0].preset, Crc32("none").Value());
    EXPECT_EQ(Reverbs()[0].amount, 0.0f);
    EXPECT_EQ(hero->mpZoneList->mCount, 0);
    HavokPhysics::Update(kStep);
  }

  // The person destroyed inside a zone: its leave handling unloads the banks; a leave
  // reported after the list went finds none.
  Zone("last", "bankzone_x", {0, 0, 0}, {4, 10, 4}, 1.0f);
  HavokPhysics::Update(kStep);
  ASSERT_EQ(State("bank_a"), (u32)SoundBank::kRequested);
  hero->Destroy();
  EXPECT_EQ(State("bank_a"), (u32)SoundBank::kIdle);
  HavokPhysics::Update(kStep);
}

// The reverb zone sets the player's reverb and "none" when the last one is left; a person
// who is not a player never changes it. The rail-camera zone sets the mission's camera
// argument only when it is on, and leaving changes nothing.
TEST_F(ZoneTest, ReverbAndRailCameraZonesActOnlyForThePlayer) {
  PersonSim* hero = Person(0, 1);
  PersonSim* other = Person(1, 0);
  Zone("hall", "reverbzone", {0, 0, 0}, {4, 10, 4}, 3.0f);
  Zone("cave", "quietreverbzone", {20, 0, 0}, {4, 10, 4}, 3.0f);
  Zone("bridge", "railzone_on", {40, 0, 0}, {4, 10, 4}, 3.0f);
  Zone("tunnel", "railzone_off", {60, 0, 0}, {4, 10, 4}, 3.0f);

  MoveTo(other, {0, 1, 0});
  MoveTo(other, {50, 1, 0});
  MoveTo(other, {40, 1, 0});
  EXPECT_TRUE(Reverbs().empty());
  EXPECT_EQ(gCameraZone, 0u);

  MoveTo(hero, {0, 1, 0});
  ASSERT_EQ(Reverbs().size(), 1u);
  EXPECT_EQ(Reverbs()[0].preset, Crc32("hall").Value());
  EXPECT_EQ(Reverbs()[0].amount, 0.5f);
  MoveTo(hero, {10, 1, 0});
  ASSERT_EQ(Reverbs().size(), 2u);
  EXPECT_EQ(Reverbs()[1].preset, Crc32("none").Value());
  EXPECT_EQ(Reverbs()[1].amount, 0.0f);
  // A reverb zone that is not on sets nothing on entry; leaving it gives "none" all the same.
  MoveTo(hero, {20, 1, 0});
  EXPECT_EQ(Reverbs().size(), 2u);
  MoveTo(hero, {30, 1, 0});
  ASSERT_EQ(Reverbs().size(), 3u);
  EXPECT_EQ(Reverbs()[2].preset, Crc32("none").Value());

  MoveTo(hero, {40, 1, 0});
  EXPECT_EQ(gCameraZone, Name("cam_bridge"));
  MoveTo(hero, {50, 1, 0});
  EXPECT_EQ(gCameraZone, Name("cam_bridge"));
  gCameraZone = Name("cam_start");
  MoveTo(hero, {60, 1, 0});
  EXPECT_EQ(gCameraZone, Name("cam_start"));
  MoveTo(hero, {70, 1, 0});
  EXPECT_EQ(gCameraZone, Name("cam_start"));
  gMission = false;  // no mission: nothing to set
  MoveTo(hero, {40, 1, 0});
  EXPECT_EQ(gCameraZone, Name("cam_start"));
}

// The zones' shared listener outlives every heap: made while a level's heap is current, it is
// still not in it.
TEST(ZoneFactory, TheSharedListenerIsMadeOutsideTheCurrentHeap) {
  ZoneComponentFactory factory;
  ZoneListener* listener = factory.RequestListener();
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(ConsoleMem::Contains(listener));
  EXPECT_EQ(factory.RequestListener(), listener);
}

}  // namespace
