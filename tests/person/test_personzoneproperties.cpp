// Zone properties through real zones around persons in a physics world: what each kind
// does to the player's person and to any other person on entering and on leaving, and the
// fog, music, pedestrian set, crowd, car set and mini-map they change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/aipopulousmgr.h"
#include "components/gameplay/carmaxspeedzonecomponent.h"
#include "components/gameplay/carstabilizerzonecomponent.h"
#include "components/gameplay/carsetzonecomponent.h"
#include "components/gameplay/mapzonecomponent.h"
#include "components/gameplay/mirrorzonecomponent.h"
#include "components/gameplay/pedestriansetzonecomponent.h"
#include "components/gameplay/zonecomponent.h"
#include "render/rendermgr.h"
#include "sound/musicmgr.h"
#include "tests/person/personfixture.h"
#include "tests/support/consolecapture.h"
#include "ui/minimapelement.h"

namespace {

using namespace persontest;
using containertest::Name;
using containertest::Rom;

// One archetype per kind, and a second pedestrian-set zone. "damage_env_mirror" carries
// the three kinds that act on every person; "player_kinds" the eight others.
const char* kArchetypes = R"(<archetypes>
  <archetype name="fog_on" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="fog" type="fogzone">
      <bool name="isactive" value="true"/>
      <color name="color" value="48 32 16 0"/>
      <float name="0x9F79558F" value="5"/>
      <float name="0x00FC33B1" value="50"/>
      <float name="fadetime" value="2"/>
    </component>
  </archetype>
  <archetype name="fog_nofade" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="fog" type="fogzone">
      <bool name="isactive" value="true"/>
      <float name="0x9F79558F" value="7"/>
      <float name="0x00FC33B1" value="70"/>
      <float name="fadetime" value="-1"/>
    </component>
  </archetype>
  <archetype name="fog_off" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="fog" type="fogzone">
      <color name="color" value="255 255 255 0"/>
      <float name="0x9F79558F" value="1"/>
      <float name="0x00FC33B1" value="2"/>
      <float name="fadetime" value="3"/>
    </component>
  </archetype>
  <archetype name="music" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="music" type="ambientmusiczone">
      <float name="min_time" value="3"/>
      <float name="max_time" value="9"/>
      <list name="music_list">
        <item value="t1"/><item value="t2"/><item value="t3"/><item value="t4"/><item value="t5"/>
        <item value="t6"/><item value="t7"/><item value="t8"/><item value="t9"/><item value="t10"/>
      </list>
    </component>
  </archetype>
  <archetype name="music_none" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="music" type="ambientmusiczone"><float name="min_time" value="4"/></component>
  </archetype>
  <archetype name="peds" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="peds" type="pedestriansetzone">
      <crc32 name="persondesc1" value="pd_a"/>
      <crc32 name="persondesc3" value="pd_c"/>
      <crc32 name="chardesc1" value="cd_a"/>
      <crc32 name="animtable1" value="at_a"/>
      <int name="0x085EDB1A" value="1"/>
      <int name="0xD8438DB8" value="1"/>
      <int name="volf1" value="6"/>
      <int name="0x7E17E459" value="12"/>
      <int name="0x6D36AEDF" value="40"/>
      <float name="fareratio" value="0.25"/>
    </component>
  </archetype>
  <archetype name="cars" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="cars" type="carsetzone">
      <list name="cardescs"><item value="car_a"/><item value="car_b"/></list>
      <int name="0x272A0123" value="7"/>
    </component>
  </archetype>
  <archetype name="cars_none" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="cars" type="carsetzone"><int name="0x272A0123" value="3"/></component>
  </archetype>
  <archetype name="map_near" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="map" type="mapzone"><float name="range" value="2.5"/></component>
  </archetype>
  <archetype name="damage_env_mirror" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="damage" type="damagezone">
      <float name="damage" value="5"/>
      <float name="delay" value="0.5"/>
    </component>
    <component name="env" type="environmentzone">
      <crc32 name="breathparticles" value="breath_fx"/>
      <bool name="israinenabled" value="true"/>
    </component>
    <component name="mirror" type="mirrorzone">
      <bool name="isactive" value="true"/>
      <markmtx name="0xD190728C" pos="1 0 0" quat="0 0.70710678 0 0.70710678"/>
    </component>
  </archetype>
  <archetype name="player_kinds" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="sound" type="ambientsoundzone">
      <bool name="isactive" value="true"/>
      <crc32 name="sound" value="hum"/>
    </component>
    <component name="speed" type="carmaxspeedzone"><float name="speed" value="20"/></component>
    <component name="stab" type="carstabilizerzone">
      <float name="pitchspeed" value="1.5"/>
      <float name="rollspeed" value="2.5"/>
    </component>
    <component name="fog" type="fogzone"><bool name="isactive" value="true"/></component>
    <component name="music" type="ambientmusiczone"><list name="music_list"><item value="t1"/></list></component>
    <component name="peds" type="pedestriansetzone"><crc32 name="persondesc1" value="pd_a"/></component>
    <component name="cars" type="carsetzone"/>
    <component name="map" type="mapzone"><float name="range" value="4"/></component>
  </archetype>
  <archetype name="mirror_off" persistent="false">
    <component name="zone" type="zone"><bool name="isactive" value="true"/></component>
    <component name="mirror" type="mirrorzone"/>
  </archetype>
</archetypes>)";

// What the zones asked of persons and of the vehicle manager, in order.
std::vector<std::string>& Calls() {
  // A static inside the function is built on first use, so the list is ready whenever a hook first
  // notes something. It lives as long as the process, which is why SetUp clears it before each
  // test.
  static std::vector<std::string> calls;
  return calls;
}
void Note(const std::string& s) { Calls().push_back(s); }
// %g drops trailing zeros and keeps six significant digits, so the expected lines read "damage 5
// 0.5" and "maxspeed 1000" rather than "5.000000".
std::string Num(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", f);
  return b;
}

// Start of the fixture's person array, set at the end of SetUp. Who subtracts it from a person's
// address to get the slot, so the person must be an element of that array: the one made in slot 1
// is written "p1".
PersonSim* gPersons = nullptr;
std::string Who(const PersonSim* p) { return "p" + std::to_string(p - gPersons); }

// Copy of the last pedestrian set handed over. The n of -1 means that no call has come since
// SetUp, which differs from the 0 that leaving a zone hands over.
struct SetCall {
  int n = -1;
  std::vector<int> persons, characters, anims, inVehicle, special;
  std::vector<unsigned int> voices;
};
SetCall gSet;

// The table that was installed before the test. The lambdas below must convert to plain function
// pointers and so can capture nothing; they reach the real calls through this global, which has to
// be set before any of them runs.
const ZonePersonCalls* gRealCalls = nullptr;
// Filled by position, so the entries must stand in the order of the fields of ZonePersonCalls.
// Each one forwards to the real call, so the persons still change as they would without the
// recording; the first five add no line to the list, and the others note theirs before forwarding.
const ZonePersonCalls kRecordingCalls = {
    [](const PersonSim* p) { return gRealCalls->isPlayer(p); },
    [](const PersonSim* p) { return gRealCalls->isDestroying(p); },
    [](const PersonSim* p) { return gRealCalls->getSoundBankZone(p); },
    [](PersonSim* p, SoundBankZoneComponent* z) { gRealCalls->setSoundBankZone(p, z); },
    [](PersonSim* p, WindZoneComponent* z) { gRealCalls->setWind(p, z); },
    [](PersonSim* p, unsigned int s) {
      Note(Who(p) + " sound " + containertest::Text(s));
      gRealCalls->setAmbientSound(p, s);
    },
    [](PersonSim* p, float s) {
      Note(Who(p) + " maxspeed " + Num(s));
      gRealCalls->setCarMaxSpeed(p, s);
    },
    [](PersonSim* p, float a, float b) {
      Note(Who(p) + " stabilizer " + Num(a) + " " + Num(b));
      gRealCalls->setCarStabilizer(p, a, b);
    },
    [](PersonSim* p, float d, float t) {
      Note(Who(p) + " damage " + Num(d) + " " + Num(t));
      gRealCalls->setDamageZone(p, d, t);
    },
    [](PersonSim* p, int a) {
      Note(Who(p) + " breath " + containertest::Text((u32)a));
      gRealCalls->setBreathParticles(p, a);
    },
    [](PersonSim* p, MirrorZoneComponent* m) {
      // A null mirror gets its own text, because taking the mirror away goes through the same call
      // as giving one.
      Note(Who(p) + (m ? " mirror" : " mirror null"));
      gRealCalls->setMirror(p, m);
    },
    [](int n, int* a, int* b, int* c, unsigned int* d, int* e, int* f) {
      Note("set " + std::to_string(n));
      // Starts from an empty record, since the loop appends and entries of an earlier set would
      // otherwise remain. The values are copied out of the caller's arrays, so a test can look at
      // them after the call has returned. With n at 0 no array is read.
      gSet = SetCall{};
      gSet.n = n;
      for (int i = 0; i < n; ++i) {
        gSet.persons.push_back(a[i]), gSet.characters.push_back(b[i]), gSet.anims.push_back(c[i]);
        gSet.voices.push_back(d[i]), gSet.inVehicle.push_back(e[i]), gSet.special.push_back(f[i]);
      }
      gRealCalls->setCurrentSet(n, a, b, c, d, e, f);
    },
};

// Stands in for the vehicle manager's function and does not forward to it. The " (null)" ending
// tells a missing array from an empty one: a count of 0 gives "cars" with an array and "cars
// (null)" without.
void RecordCarSet(int count, int* ids) {
  std::string s = "cars";
  for (int i = 0; i < count; ++i) s += " " + containertest::Text((u32)ids[i]);
  Note(s + (ids ? "" : " (null)"));
}

// Puts recording hooks in place of the global ones around each test and owns the zone objects a
// test makes. Zones are built from the archetypes above by Zone, persons by Person, and MoveTo
// carries a person's zone body between them; the tests then read the recorded lines and the
// managers' fields.
class ZonePropertyTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    // The results are not kept: the names are made known here so that the recorders can write an
    // id back as text, such as "hum" or "car_a".
    for (const char* n : {"hum", "breath_fx", "pd_a", "pd_c", "cd_a", "at_a", "car_a", "car_b", "t1"}) Name(n);
    ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
    Calls().clear();
    gSet = SetCall{};
    // Saved before the recording table goes in, because the recording entries call through it.
    // Saving after the swap would make them call themselves without end.
    gRealCalls = ZoneComponent_pPersonCalls;
    ASSERT_NE(gRealCalls, nullptr);
    ZoneComponent_pPersonCalls = &kRecordingCalls;
    ASSERT_NE(CarSetZoneComponent_pSetCurrentCarData, nullptr);
    mSavedCarSet = CarSetZoneComponent_pSetCurrentCarData;
    CarSetZoneComponent_pSetCurrentCarData = RecordCarSet;
    ASSERT_NE(RenderMgr_New(), nullptr);
    AiPopulousMgr::Create();
    MusicMgr::Flush();
    gPersons = mPersons;
  }
  void TearDown() override {
    // The zone objects go first, while the persons still exist and the recording table is still
    // installed, so whatever their removal asks of a person still has a person and a table to
    // reach. The Rom entries are released after the containers made from them, and the hooks are
    // put back last of these.
    for (ComponentContainer* c : mObjects) Destroy(c);
    mObjects.clear();
    PersonFixture::TearDown();
    mRoms.clear();
    ZoneComponent_pPersonCalls = gRealCalls;
    CarSetZoneComponent_pSetCurrentCarData = mSavedCarSet;
    // Runs after tests that never created a mini-map too, and the crowd's Destroy below runs a
    // second time after the pedestrian test, so both have to accept that there is nothing to
    // destroy.
    MinimapElement::Destroy();
    AiPopulousMgr::Destroy();
    MusicMgr::Flush();
    RenderMgr_pSingleton = nullptr;
  }

  // A zone object of the archetype: a box of half size `half` around pos.
  ComponentContainer* Zone(const char* name, const char* archetype, V_t pos, float half = 3.0f, float priority = 1) {
    mRoms.push_back(std::make_unique<Rom>(name, archetype, pos));
    // The half size applies to x and z; the box is 10 up and 10 down whatever it is. With the
    // default of 3, a zone at x 20 spans 17 to 23 and stays well clear of its neighbours at 0 and
    // 40.
    mRoms.back()->Box(priority, V_t{-half, -10, -half}, V_t{half, 10, half});
    RomInstanceStr* e = mRoms.back()->Make();
    EXPECT_NE(e, nullptr) << name;
    // The function returns a value, so the fatal ASSERT macros cannot be used here; the failure is
    // recorded by EXPECT and the caller gets null.
    if (!e) return nullptr;
    const Mtx_t at = At(pos.x, pos.y, pos.z);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, e, 0, 0, nullptr);
    EXPECT_NE(c, nullptr) << name;
    // Null is kept out of the list, as TearDown destroys whatever is in it.
    if (c) mObjects.push_back(c);
    return c;
  }
  // One world step with the zone body at the point.
  static void Step(PersonSim* p, V_t at) {
    p->mpZoneBody->setPosition(hkVector4{at.x, at.y, at.z, 0});
    HavokPhysics::Update(kStep);
  }
  // To the point by way of the air above every zone: a body's box sweeps over the way of
  // one step, so a straight step across could pass through other zones.
  static void MoveTo(PersonSim* p, V_t at) {
    // From (0, 1, 0) to (20, 1, 0) the body goes to (0, 60, 0), then (20, 60, 0), then (20, 1, 0).
    // The old zone is therefore left before the new one is entered, and the leave handling runs
    // between two zones that stand apart. A test that moves twice sees enter, leave, enter.
    const hkVector4 from = p->mpZoneBody->getPosition();
    Step(p, {from(0), kAbove, from(2)});
    Step(p, {at.x, kAbove, at.z});
    Step(p, at);
  }
  // Must stay above the top of the zones' boxes with room for the body: the tests place their
  // zones at height 0, so the tops are at 10.
  static constexpr float kAbove = 60.0f;
  // Makes a person in the given slot; player is 1 for the player's person and 0 for another. The
  // world is stepped once at the far starting point, so the person begins outside the zones and
  // the first MoveTo is a true entry.
  PersonSim* Person(int slot, int player) {
    Args a;
    a.player = player;
    a.pos = V_t{100, 0, 100};  // away from every zone
    PersonSim* p = Make(slot, "walker", a);
    EXPECT_NE(p->mpZoneList, nullptr);
    HavokPhysics::Update(kStep);
    return p;
  }
  static void ExpectFog(float start, float end, float r, float g, float b, const char* where) {
    // The targets are compared, so no fade has to run before the check. Start and end are whole
    // numbers and compare exactly; the colour is a byte divided by 255, such as 48 / 255 = 0.188,
    // and needs a tolerance.
    const RenderMgrFog& f = RenderMgr_aFog[0];
    EXPECT_EQ(f.targetStart, start) << where;
    EXPECT_EQ(f.targetEnd, end) << where;
    EXPECT_NEAR(f.targetColor[0], r / 255.0f, 1e-6f) << where;
    EXPECT_NEAR(f.targetColor[1], g / 255.0f, 1e-6f) << where;
    EXPECT_NEAR(f.targetColor[2], b / 255.0f, 1e-6f) << where;
  }

  std::vector<std::unique_ptr<Rom>> mRoms;
  std::vector<ComponentContainer*> mObjects;
  void (*mSavedCarSet)(int, int*) = nullptr;
};

// Fog: the colour's bytes, the fade speed, a switched-off zone and leaving into no zone.
TEST_F(ZonePropertyTest, FogZonesSetTheFogAndLeavingGivesTheDefault) {
  PersonSim* p = Person(0, 1);
  Zone("fog_on", "fog_on", {0, 0, 0});
  Zone("fog_nofade", "fog_nofade", {20, 0, 0});
  Zone("fog_off", "fog_off", {40, 0, 0});
  // A value no zone here uses, so the 2 found after the first entry must have been written by that
  // zone.
  RenderMgr_pSingleton->fogColorTime = 77.0f;

  MoveTo(p, {0, 1, 0});
  ExpectFog(5, 50, 0x30, 0x20, 0x10, "colour 0x00102030");
  EXPECT_EQ(RenderMgr_pSingleton->fogColorTime, 2.0f);
  MoveTo(p, {20, 1, 0});
  // This zone gives no colour, which comes out as black. Its fade time of -1 is not taken as it
  // is: the speed becomes 0.01.
  ExpectFog(7, 70, 0, 0, 0, "fade time -1");
  EXPECT_EQ(RenderMgr_pSingleton->fogColorTime, 0.01f);
  // Marks the speed again. The move below first leaves a zone and then enters one that is switched
  // off; both give the default fog, and the 5 has to survive both.
  RenderMgr_pSingleton->fogColorTime = 5.0f;
  MoveTo(p, {40, 1, 0});
  // The zone's own range of 1 to 2 and its white colour must not show: without isactive it gives
  // the same default fog as standing in no zone.
  ExpectFog(10, 400, 24, 20, 22, "switched off");
  EXPECT_EQ(RenderMgr_pSingleton->fogColorTime, 5.0f);  // the defaults leave the speed
  // A visit to the first zone and out again: the entry sets the speed to 2, and leaving brings the
  // default range and colour back while that 2 remains.
  MoveTo(p, {0, 1, 0});
  MoveTo(p, {100, 1, 100});
  ExpectFog(10, 400, 24, 20, 22, "left");
  EXPECT_EQ(RenderMgr_pSingleton->fogColorTime, 2.0f);

  // Another person changes nothing.
  PersonSim* q = Person(1, 0);
  MoveTo(q, {0, 1, 0});
  ExpectFog(10, 400, 24, 20, 22, "a person who is not a player");
}

// Music: the first eight of ten keys with the zone's pauses; no list changes nothing;
// leaving stops the music.
TEST_F(ZonePropertyTest, MusicZonesPlayTheFirstEightTracksAndLeavingStopsTheMusic) {
  PersonSim* p = Person(0, 1);
  Zone("music", "music", {0, 0, 0});
  Zone("music_none", "music_none", {20, 0, 0});
  // An entry from before the zone. Finding exactly eight tracks with t1 in front shows that the
  // zone replaces the playlist instead of adding to it.
  MusicMgr::AddToPlaylist((int)Name("old"));
  MoveTo(p, {0, 1, 0});
  // Fatal on failure, because the loop below reads eight entries.
  ASSERT_EQ(MusicMgr::smnPlaylistEntries, 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(MusicMgr::smaPlaylist[i], Name(("t" + std::to_string(i + 1)).c_str())) << "entry " << i;
  EXPECT_EQ(MusicMgr::smvMinTimeBetweenEntries, 3.0f);
  EXPECT_EQ(MusicMgr::smvMaxTimeBetweenEntries, 9.0f);
  MoveTo(p, {100, 1, 100});
  EXPECT_EQ(MusicMgr::smnPlaylistEntries, 0);

  // One entry again, so that a zone without a list can be seen to leave it alone. Its min_time of
  // 4 is ignored as well: the pause still reads 3 from the first zone, which also shows that
  // leaving stopped the music without resetting the pauses.
  MusicMgr::AddToPlaylist((int)Name("old"));
  MoveTo(p, {20, 1, 0});
  EXPECT_EQ(MusicMgr::smnPlaylistEntries, 1);
  EXPECT_EQ(MusicMgr::smvMinTimeBetweenEntries, 3.0f);
}

// The pedestrian set: entries up to the first empty person descriptor, the crowd's
// numbers (at most 30) and fare rate; leaving clears the set and targets, not the rate.
TEST_F(ZonePropertyTest, PedestrianSetZonesHandTheSetAndTheCrowdNumbers) {
  PersonSim* p = Person(0, 1);
  Zone("peds", "peds", {0, 0, 0});
  AiPopulousMgr* crowd = AiPopulousMgr::spAiPopulousMgr;
  ASSERT_NE(crowd, nullptr);
  MoveTo(p, {0, 1, 0});
  ASSERT_EQ(gSet.n, 1);  // persondesc2 is empty, persondesc3 does not count
  EXPECT_EQ((u32)gSet.persons[0], Name("pd_a"));
  EXPECT_EQ((u32)gSet.characters[0], Name("cd_a"));
  EXPECT_EQ((u32)gSet.anims[0], Name("at_a"));
  EXPECT_EQ(gSet.voices[0], 6u);
  EXPECT_EQ(gSet.inVehicle[0], 1);
  EXPECT_EQ(gSet.special[0], 1);
  EXPECT_EQ(crowd->mTargetPeds, 12);
  // The zone asks for 40 and gets the limit of 30, while the 12 pedestrians above are under it and
  // pass unchanged.
  EXPECT_EQ(crowd->mTargetFares, 30);
  EXPECT_EQ(crowd->mFareRate, 0.25f);

  MoveTo(p, {100, 1, 100});
  // The record went from 1 to 0, so leaving made a call of its own with an empty set.
  EXPECT_EQ(gSet.n, 0);
  EXPECT_EQ(crowd->mTargetPeds, 0);
  EXPECT_EQ(crowd->mTargetFares, 0);
  EXPECT_EQ(crowd->mFareRate, 0.25f);

  // Without a crowd the set is still handed over.
  AiPopulousMgr::Destroy();
  // The pointer crowd must not be used from here on, as its manager has been destroyed. The count
  // was 0 after leaving, so the 1 below comes from this entry.
  MoveTo(p, {0, 1, 0});
  EXPECT_EQ(gSet.n, 1);
}

// The car set: the list's descriptors and the crowd's cars; a zone without a list and
// leaving hand an empty set (never a null array).
TEST_F(ZonePropertyTest, CarSetZonesHandTheCarsAndAnEmptySetWithoutAList) {
  PersonSim* p = Person(0, 1);
  Zone("cars", "cars", {0, 0, 0});
  Zone("cars_none", "cars_none", {20, 0, 0});
  AiPopulousMgr* crowd = AiPopulousMgr::spAiPopulousMgr;
  MoveTo(p, {0, 1, 0});
  EXPECT_EQ(crowd->mTargetCars, 7);
  MoveTo(p, {100, 1, 100});
  EXPECT_EQ(crowd->mTargetCars, 0);
  MoveTo(p, {20, 1, 0});
  // The number of cars does not depend on the list: this zone names no car and still asks for 3.
  EXPECT_EQ(crowd->mTargetCars, 3);
  // Entry, leaving and entry again; the test ends inside the second zone, so there is no fourth
  // line. A null array would have shown as "cars (null)".
  EXPECT_EQ(Calls(), (std::vector<std::string>{"cars car_a car_b", "cars", "cars"}));
}

// The mini-map: the zone's range in and out (the last zone's range stays); no mini-map:
// nothing.
TEST_F(ZonePropertyTest, MapZonesSetTheRangeAndItStaysAfterLeaving) {
  PersonSim* p = Person(0, 1);
  Zone("map_near", "map_near", {0, 0, 0});
  MoveTo(p, {0, 1, 0});  // no mini-map yet
  MoveTo(p, {100, 1, 100});
  MinimapElement::Create();
  ASSERT_NE(MinimapElement::mpMinimapElement, nullptr);
  // The value of a new mini-map. The visit made before it existed was not remembered, or 2.5 would
  // stand here.
  EXPECT_EQ(MinimapElement::mpMinimapElement->mViewRange, 1.0f);
  MoveTo(p, {0, 1, 0});
  EXPECT_EQ(MinimapElement::mpMinimapElement->mViewRange, 2.5f);
  // A value the zone did not set. Finding 2.5 after leaving shows that leaving writes the last
  // zone's range again, rather than merely not touching it.
  MinimapElement::mpMinimapElement->mViewRange = 9.0f;
  MoveTo(p, {100, 1, 100});
  EXPECT_EQ(MinimapElement::mpMinimapElement->mViewRange, 2.5f);
}

// Damage, environment and mirror act on every person; the eight other kinds only on the
// player's person. The mirror's point and normal come from its plane and the object.
TEST_F(ZonePropertyTest, OnlyDamageEnvironmentAndMirrorActOnOtherPersons) {
  // The other person takes slot 1 and the player slot 0, so their lines begin with "p1" and "p0".
  PersonSim* agent = Person(1, 0);
  PersonSim* hero = Person(0, 1);
  ComponentContainer* all = Zone("all", "damage_env_mirror", {0, 0, 0});
  Zone("kinds", "player_kinds", {20, 0, 0});
  ASSERT_NE(all, nullptr);
  auto* mirror = static_cast<MirrorZoneComponent*>(all->GetComponentByType(MirrorZoneComponent::kType));
  ASSERT_NE(mirror, nullptr);
  EXPECT_NEAR(mirror->GetPoint().x, 1.0f, 1e-6f);  // the plane's (1, 0, 0) at the object's origin
  // The quaternion is a turn of 90 degrees about y, since 0.7071 is both the sine and the cosine
  // of 45 degrees. That turn takes the third row from (0, 0, 1) to (-1, 0, 0).
  EXPECT_NEAR(mirror->mNormal.x, -1.0f, 1e-6f);    // the third row of the plane's rotation
  EXPECT_NEAR(mirror->mNormal.z, 0.0f, 1e-6f);

  MoveTo(agent, {0, 1, 0});
  EXPECT_EQ(agent->mpMirror, mirror);
  MoveTo(agent, {100, 1, 100});
  EXPECT_EQ(agent->mpMirror, nullptr);
  // A visit to the zone with the eight other kinds. It must add no line, so the six lines expected
  // below all come from the first visit: three on entry, in the order of the archetype's
  // components, and three that take the effects back.
  MoveTo(agent, {20, 1, 0});
  MoveTo(agent, {100, 1, 100});
  EXPECT_EQ(Calls(), (std::vector<std::string>{"p1 damage 5 0.5", "p1 breath breath_fx", "p1 mirror",
                                               "p1 damage 0 0", "p1 breath ?", "p1 mirror null"}));

  Calls().clear();
  MoveTo(hero, {20, 1, 0});
  MoveTo(hero, {100, 1, 100});
  // Five lines on entry and five on leaving, both in the order of the archetype's components. Fog,
  // music and map are there too but do not go through the recorded hooks. Leaving gives a speed
  // limit of 1000, not 0, and "?" is the text for the sound id handed over then.
  const std::vector<std::string> kHero = {
      "p0 sound hum", "p0 maxspeed 20", "p0 stabilizer 1.5 2.5", "set 1", "cars", "p0 sound ?",
      "p0 maxspeed 1000", "p0 stabilizer 0 0", "set 0", "cars"};
  EXPECT_EQ(Calls(), kHero);
  // The zone's map part ran without a mini-map and did not create one.
  EXPECT_EQ(MinimapElement::mpMinimapElement, nullptr);
}

// A switched-off mirror zone takes the mirror away like leaving.
TEST_F(ZonePropertyTest, ASwitchedOffMirrorZoneGivesNoMirror) {
  PersonSim* p = Person(0, 0);
  // The smaller priority decides, so the small zone (priority 1, x from -1 to 1) wins over the
  // large one (priority 5, x from -3 to 3) where they overlap. At x 2.5 the body touches only the
  // large zone; at x 0 it is in both.
  Zone("all", "damage_env_mirror", {0, 0, 0}, 3.0f, 5.0f);
  Zone("off", "mirror_off", {0, 0, 0}, 1.0f, 1.0f);
  MoveTo(p, {2.5f, 1, 0});
  EXPECT_NE(p->mpMirror, nullptr);
  MoveTo(p, {0, 1, 0});
  // Both zones were entered on landing, and the large one does offer a mirror. Null shows that the
  // switched-off zone still decides by its priority instead of being passed over.
  EXPECT_EQ(p->mpMirror, nullptr);
  MoveTo(p, {2.5f, 1, 0});
  EXPECT_NE(p->mpMirror, nullptr);
}

// The car zones' values out of range: a speed limit of 0.1 to 1000 and stabiliser speeds of 0
// to 100 are kept; others are clamped or refused with one line naming the parameter.
TEST_F(ZonePropertyTest, CarZoneValuesOutOfRangeAreClampedOrRefusedWithALine) {
  const float nan = std::nanf(""), inf = INFINITY;
  // A value out of range becomes 1000 whichever side it lies on, so -1.5 is not raised to 0.1. The
  // limit of 1000 itself is accepted without a line. Some rows give just the start of the message,
  // which is enough because the check looks for a part of the text.
  const struct {
    float given, kept;
    const char* line;  // null: none
  } speeds[] = {
      {1.5f, 1.5f, nullptr},          {1000.0f, 1000.0f, nullptr},
      {nan, 1000.0f, "speed nan lies outside 0.1 to 1000, 1000 taken"},
      {-1.5f, 1000.0f, "speed -1.5 lies outside 0.1 to 1000, 1000 taken"},
      {0.0f, 1000.0f, "speed 0 lies outside"},  {1e30f, 1000.0f, "speed 1e+30 lies outside"},
      {inf, 1000.0f, "speed inf lies outside 0.1 to 1000, 1000 taken"},
  };
  for (const auto& c : speeds) {
    SCOPED_TRACE(c.given);
    // The zone is built directly on a raw parameter block, with no container or world. Values in
    // the block are big-endian, hence be_store here and be_load when they are read back.
    u8 block[CarMaxSpeedZoneComponent::kParamBytes];
    be_store<f32>(block, c.given);
    CarMaxSpeedZoneComponent zone(1, nullptr, block);
    // Made anew for each row just before Init, so the counts below cover what that one Init
    // printed.
    ConsoleCapture console;
    zone.Init();
    EXPECT_EQ(be_load<f32>(zone.mParams), c.kept);
    EXPECT_EQ(console.Count("ZonePropertiesComponent: "), c.line ? 1 : 0) << console.Text();
    if (c.line) EXPECT_TRUE(console.Contains(c.line)) << console.Text();
  }
  // Unlike the speed, these go to the nearer limit: -5 and minus infinity become 0, 1e30 becomes
  // 100, and nan becomes 0. Both limits are themselves accepted. Pitch and roll are judged
  // separately, so the row with -5 and 1e30 gives two lines and a bad pitch leaves a good roll of
  // 0.8 as it was.
  const struct {
    float pitch, roll, keptPitch, keptRoll;
    int lines;
  } steadies[] = {
      {0.5f, 0.8f, 0.5f, 0.8f, 0}, {nan, 0.8f, 0.0f, 0.8f, 1},  {-5.0f, 1e30f, 0.0f, 100.0f, 2},
      {100.0f, 0.0f, 100.0f, 0.0f, 0}, {0.5f, -inf, 0.5f, 0.0f, 1},
  };
  for (const auto& c : steadies) {
    SCOPED_TRACE(c.pitch);
    u8 block[CarStabilizerZoneComponent::kParamBytes];
    be_store<f32>(block, c.pitch);
    // Roll follows pitch directly, four bytes into the block.
    be_store<f32>(block + 4, c.roll);
    CarStabilizerZoneComponent zone(1, nullptr, block);
    ConsoleCapture console;
    zone.Init();
    EXPECT_EQ(be_load<f32>(zone.mParams), c.keptPitch);
    EXPECT_EQ(be_load<f32>(zone.mParams + 4), c.keptRoll);
    EXPECT_EQ(console.Count(" lies outside 0 to 100, "), c.lines) << console.Text();
  }
}

}  // namespace
