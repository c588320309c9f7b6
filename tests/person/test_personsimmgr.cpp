// The person manager over the test disc's persons and bodies, with 26 characters of its
// own that all wear the test body, in a physics world stepped at 60 Hz: the pools, the
// character data pool and its loading limit, the pedestrian set, the frame, the ray
// casts against the world and the persons' capsules, and the "personsimmgr" methods.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "player/vehicle.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

// One more than the 25 records of the character data pool, so that the last character, c25, finds
// the pool full.
constexpr int kCharacters = 26;

// Two digits with a leading zero: 7 gives "c07". Char hashes this same name, so the id matches the
// descriptor added in SetUp.
std::string CharName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "c%02d", i);
  return name;
}
u32 Char(int i) { return Str_Crc32(CharName(i).c_str()); }

class PersonSimMgrTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only; without this check the
    // setup would go on without what it was to provide.
    if (HasFatalFailure()) return;
    std::string xml = "<descriptors>\n";
    // The characters share mesh, skeleton and collision and differ in name alone, which is enough
    // for each to need its own data record.
    for (int i = 0; i < kCharacters; ++i)
      xml += "<character name=\"" + CharName(i) +
             "\" mesh=\"body\" skeleton=\"skel_personbody\" collision=\"body_capsules\">"
             "<skin name=\"body_skin_a\" group=\"0\" billboard=\"body_bb_a\"/></character>\n";
    xml += "<character name=\"ghost\" mesh=\"nosuchmesh\" skeleton=\"skel_personbody\"/>\n";
    xml += "</descriptors>\n";
    DescMgr::AddXML(xml.data(), (int)xml.size(), 5);
    DescMgr::Fixup();
    PersonSimMgr::Create();
    ASSERT_NE(PersonSimMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    // The manager goes first, while the physics world of the base fixture still stands for its
    // persons to leave.
    PersonSimMgr::Destroy();
    PersonFixture::TearDown();
  }

  static PersonSimMgr& Mgr() { return *PersonSimMgr::mpMgr; }
  // The plain Init comes first and the four values go on top. A person key of 0 or one of the kAny
  // values asks for a random pedestrian of the current set.
  static PersonSimCreateParams Params(int pool, u32 personDesc, u32 character) {
    PersonSimCreateParams p;
    p.Init();
    p.Init(pool, (int)personDesc, (int)character, (int)Str_Crc32("animtable_body"));
    return p;
  }
  // The person comes with a reference count of 1, which the tests give back through
  // ReleasePersonSim or Unlock.
  static PersonSim* Get(int pool, int character, V_t at = {0, 0, 0}) {
    return PersonSimMgr::GetPersonSim(&at, 0.0f, Params(pool, Str_Crc32("zoned"), Char(character)));
  }
  // The physics is stepped before the persons, so their update sees the bodies where this frame
  // has put them.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      HavokPhysics::Update(kStep);
      PersonSimMgr::Update(kStep);
    }
  }
  static int InUse(int pool) { return Mgr().maPools[pool].mNumInUse; }
  // The record's place in the manager's array, by pointer difference; -1 stands for no record.
  static int Index(const PersonSimMgr::CharacterData* d) { return d ? (int)(d - Mgr().maCharacterData) : -1; }
  // A thin wall across the x axis at x, centred on the point's y and z.
  static hkRigidBody* Wall(float x, const V_t& centre) { return AddFixedBox({x, centre.y, centre.z}, {0.01f, 2, 2}); }
  static u32 RayFilter() { return HavokPhysics::GetCollisionFilter(18, 0); }
  static VM::VarType Name(u32 crc) { return VM::MakeValue(VM::TYPE_USERDATA, crc); }
};

TEST_F(PersonSimMgrTest, PoolsAreBuiltOnceAndRefuseBeyondTheirCapacity) {
  for (int p = 0; p < PersonSimMgr::kNumPools; ++p) {
    EXPECT_EQ(Mgr().maPools[p].mCapacity, PersonSimMgr::kPoolCapacity[p]);
    EXPECT_EQ((uintptr_t)Mgr().maPools[p].mpSlots % 16u, 0u);
  }
  PersonSim* first = nullptr;
  // 30 persons fill pool 0, spaced 10 apart so that they do not stand inside each other. Slots are
  // given out from 0 upwards.
  for (int i = 0; i < 30; ++i) {
    PersonSim* p = Get(0, 0, {(float)i * 10.0f, 0, 0});
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(p->mRefCount, 1);
    EXPECT_EQ(p, Mgr().maPools[0].mpSlots[i].mpPerson);
    if (i == 0) first = p;
  }
  // A full pool answers null and its count stays at 30. Pool 2 is counted separately and has room
  // for one person.
  EXPECT_EQ(Get(0, 0), nullptr);
  EXPECT_EQ(InUse(0), 30);
  EXPECT_NE(Get(2, 0), nullptr);
  EXPECT_EQ(Get(2, 0), nullptr);
  EXPECT_EQ(Get(5, 0), nullptr);  // no such pool
  // Released, the first slot's record is handed out again.
  PersonSimMgr::ReleasePersonSim(first);
  EXPECT_EQ(first->mActive, 0);
  EXPECT_EQ(InUse(0), 29);
  // Pool 0 is back at 30 persons, which together with the one in pool 2 makes the 31 users checked
  // next.
  EXPECT_EQ(Get(0, 0), first);
  // All persons share one character record.
  EXPECT_EQ(Mgr().maCharacterData[0].mNumUsers, 31);
}

TEST_F(PersonSimMgrTest, RandomPedestriansComeFromTheLoadedEntriesOfTheSet) {
  // The arrays run in parallel: entry e of the set is element e of each. Entry 1 is the one for
  // vehicles and entry 2 the special one.
  int descs[3] = {(int)Str_Crc32("zoned"), (int)Str_Crc32("attractor"), (int)Str_Crc32("zoned")};
  int chars[3] = {(int)Char(0), (int)Char(1), (int)Char(2)};
  int tables[3] = {(int)Str_Crc32("animtable_body"), (int)Str_Crc32("animtable_body"),
                   (int)Str_Crc32("animtable_body")};
  unsigned vo[3] = {0, 0, 0};
  int inVehicle[3] = {0, 1, 0};
  int special[3] = {0, 0, 1};
  PersonSimMgr::SetCurrentSet(3, descs, chars, tables, vo, inVehicle, special);
  EXPECT_TRUE(Mgr().maCharacterData[0].mbInSet && Mgr().maCharacterData[2].mbInSet);
  const V_t at = {0, 0, 0};
  // Nothing loaded yet.
  EXPECT_EQ(PersonSimMgr::GetPersonSim(&at, 0.0f, Params(0, 0, 0)), nullptr);
  // One frame loads the characters of the set. Before it the request was refused, because the pick
  // is made among loaded entries only.
  Frames(1);
  ASSERT_TRUE(Mgr().maCharacterData[1].mbLoaded);
  struct Case {
    u32 key;
    bool vehicle;
    // Bit e allows entry e. A request with a vehicle may give entry 1 alone, 0b010, while an open
    // request may give all three, the special one included.
    int allowed;  // bit per entry
  } cases[] = {
      {0, false, 0b111},
      {PersonSimCreateParams::kAnyPerson, false, 0b111},
      {0, true, 0b010},
      {PersonSimCreateParams::kAnySpecialPerson, false, 0b100},
  };
  Vehicle car;
  for (const Case& k : cases) {
    int seen = 0;
    // Enough draws for each allowed entry to turn up at least once. If three entries are equally
    // likely, a given one is missed with a chance of (2/3)^24, about 1 in 17000.
    for (int i = 0; i < 24; ++i) {
      PersonSim* p = k.vehicle ? PersonSimMgr::GetPersonSimInVehicle(&car, -1, Params(1, k.key, 0))
                               : PersonSimMgr::GetPersonSim(&at, 0.0f, Params(1, k.key, 0));
      ASSERT_NE(p, nullptr) << k.key;
      // The character descriptor tells which entry the person came from, since entries 0 to 2 lie
      // in data records 0 to 2.
      for (int e = 0; e < 3; ++e)
        if (p->mpCharDesc == Mgr().maCharacterData[e].mpCharDesc) seen |= 1 << e;
      if (k.vehicle) {
        EXPECT_EQ(p->mState, PersonSim::kStateVehicle);
      }
      // Released in each round, so that neither pool 1 nor the car fills up over the 24 draws.
      PersonSimMgr::ReleasePersonSim(p);
    }
    EXPECT_EQ(seen, k.allowed) << k.key << " " << k.vehicle;
  }
  // A new set drops the old entries' in-set marks.
  PersonSimMgr::SetCurrentSet(1, descs, chars, tables, vo, inVehicle, special);
  EXPECT_TRUE(Mgr().maCharacterData[0].mbInSet);
  EXPECT_FALSE(Mgr().maCharacterData[1].mbInSet);
}

TEST_F(PersonSimMgrTest, AFullDataPoolEvictsTheHighestNumberedRecordNobodyUses) {
  PersonSim* persons[25];
  for (int i = 0; i < 25; ++i) {
    // Pool 0 takes the first 20 and pool 1 the other five, so person 22 sits in slot 2 of pool 1.
    // Each wears a different character, which puts all 25 records in use.
    persons[i] = Get(i < 20 ? 0 : 1, i, {(float)i * 10.0f, 0, 0});
    ASSERT_NE(persons[i], nullptr) << i;
    ASSERT_EQ(Index(Mgr().maPools[i < 20 ? 0 : 1].mpSlots[i < 20 ? i : i - 20].mpData), i);
  }
  // With a user on each record nothing can be evicted, so the 26th character gets neither a record
  // nor a person.
  EXPECT_EQ(PersonSimMgr::AddCharacterToDataPool(Char(25)), nullptr);
  EXPECT_EQ(Get(1, 25), nullptr);
  PersonSimMgr::ReleasePersonSim(persons[3]);
  PersonSimMgr::ReleasePersonSim(persons[7]);
  PersonSimMgr::CharacterData* d = PersonSimMgr::AddCharacterToDataPool(Char(25));
  // Records 3 and 7 are both without users; the higher number goes first, so c25 takes over record
  // 7.
  EXPECT_EQ(Index(d), 7);
  EXPECT_EQ(d->mCharacter, Char(25));
  EXPECT_EQ(d->mbLoadPending, 1);
  // Once worn, the new character's record stays; the next one nobody uses goes.
  ASSERT_NE(Get(1, 25), nullptr);
  // c07 lost its record to c25 and asks for a new one. Record 7 is worn now, which leaves 3.
  EXPECT_EQ(Index(PersonSimMgr::AddCharacterToDataPool(Char(7))), 3);
  // A character without a descriptor takes no record.
  EXPECT_EQ(PersonSimMgr::AddCharacterToDataPool(Str_Crc32("nobody")), nullptr);
}

TEST_F(PersonSimMgrTest, TwentyCharactersLoadAtOnceAndTheNextAfterADeletion) {
  PersonSimMgr::CharacterData* d[21];
  // 21 records, one over the limit of 20 loads. Adding a record only marks its load as pending;
  // the manager's update starts it.
  for (int i = 0; i < 21; ++i) d[i] = PersonSimMgr::AddCharacterToDataPool(Char(i));
  Frames(1);
  EXPECT_EQ(Mgr().mNumCharacterLoads, 20);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(d[i]->mbLoaded) << i;
  EXPECT_EQ(d[20]->mbLoadPending, 1);
  // A second frame changes nothing: loaded characters go on counting towards the limit, so d[20]
  // waits until one is deleted.
  Frames(1);
  EXPECT_EQ(d[20]->mbLoadPending, 1);
  PersonSimMgr::DeleteCharacterData(d[4]);
  EXPECT_EQ(Mgr().mNumCharacterLoads, 19);
  Frames(1);
  EXPECT_EQ(d[20]->mbLoadPending, 0);
  EXPECT_TRUE(d[20]->mbLoaded);
  EXPECT_EQ(Mgr().mNumCharacterLoads, 20);
  // A body whose mesh exists nowhere never loads.
  PersonSimMgr::DeleteCharacterData(d[5]);
  // Deleting c05 has made room for one more load. Without it the ghost would stay pending and
  // never be found missing.
  PersonSimMgr::CharacterData* ghost = PersonSimMgr::AddCharacterToDataPool(Str_Crc32("ghost"));
  Frames(2);
  EXPECT_TRUE(ghost->mbMissing);
  EXPECT_FALSE(ghost->mbLoaded);
}

TEST_F(PersonSimMgrTest, APersonLetGoDuringItsOwnUpdateIsDeletedAtItsEnd) {
  PersonSim* held = Get(0, 0, {0, 0, 0});
  PersonSim* dropped = Get(0, 0, {10, 0, 0});
  ASSERT_TRUE(held && dropped);
  // held now has two references and dropped has one. The frame below takes one from each, leaving
  // 1 and 0.
  held->Lock();
  // The idle state's step lets go once.
  PersonSim::maFuncTable[PersonSim::kStateIdle].state = &PersonSim::Unlock;
  Frames(1);
  EXPECT_EQ(dropped->mActive, 0);
  // Deleting the person frees its slot, the pool's count and its use of the character record
  // together; the next lines check that each of them went down by one.
  EXPECT_EQ(Mgr().maPools[0].mpSlots[1].mInUse, 0);
  EXPECT_EQ(held->mActive, 1);
  EXPECT_EQ(held->mRefCount, 1);
  EXPECT_EQ(InUse(0), 1);
  EXPECT_EQ(Mgr().maCharacterData[0].mNumUsers, 1);
  // The body of the one left is handed its data once loaded.
  PersonSim::maFuncTable[PersonSim::kStateIdle].state = nullptr;
  // The function table is shared by all persons, so its entry has to be null again before this
  // frame, or held would lose its last reference too.
  Frames(1);
  ASSERT_NE(held->mpCharacter, nullptr);
  EXPECT_TRUE(held->mpCharacter->IsLoaded());
}

TEST_F(PersonSimMgrTest, RestartDeletePersonSimAndTheSetLimit) {
  PersonSim* kept = Get(0, 0);
  PersonSim* loose = Get(1, 1, {10, 0, 0});
  // Dropping the last reference does not delete the person at once. Restart clears it away, while
  // the reference on kept keeps that one alive.
  loose->Unlock();
  PersonSimMgr::Restart();
  EXPECT_EQ(loose->mActive, 0);
  EXPECT_EQ(kept->mActive, 1);
  // A person in no pool: a console line and nothing else.
  PersonSimMgr::DeletePersonSim(loose);
  EXPECT_TRUE(mConsole->Contains("PersonSimMgr::DeletePersonSim - the person is in no pool"));
  EXPECT_EQ(InUse(0), 1);
  EXPECT_EQ(InUse(1), 0);
  // A missing person descriptor gives its count on the character data back.
  const V_t at = {0, 0, 0};
  EXPECT_EQ(PersonSimMgr::GetPersonSim(&at, 0, Params(0, Str_Crc32("nobody"), Char(2))), nullptr);
  // The record must end without users, as one that still counted a user could no longer be
  // evicted.
  EXPECT_EQ(Mgr().maCharacterData[2].mNumUsers, 0);
  // At most 20 entries are kept.
  int v[25];
  unsigned u[25];
  // One array stands in for descriptors, characters, tables and both flag lists, since only the
  // number of entries matters here.
  for (int i = 0; i < 25; ++i) v[i] = (int)Char(i), u[i] = 0;
  PersonSimMgr::SetCurrentSet(25, v, v, v, u, v, v);
  EXPECT_EQ(Mgr().mNumSetEntries, 20);
  EXPECT_TRUE(mConsole->Contains("only the first 20 are kept"));
}

TEST_F(PersonSimMgrTest, TheNearerOfWorldAndCapsuleAnswersTheRayCast) {
  PersonSim* p = Get(0, 0);
  ASSERT_NE(p, nullptr);
  // The frames let the body load and its capsules take their place before they are measured.
  Frames(3);
  V_t c;
  p->GetBodyPosition(&c);
  // The ray is 10 units long along x with the body at its middle, so a fraction of 0.1 is one
  // unit.
  const V_t from = {c.x - 5, c.y, c.z}, to = {c.x + 5, c.y, c.z};
  float tc = -1;
  int zone = -1;
  V_t n;
  // The person's own capsule test supplies the fraction and zone that DoRayCast has to give back
  // below.
  ASSERT_EQ(p->IntersectSegmentCapsules(&from, &to, &tc, &zone, &n), 1);
  // Keeps the nearer wall, at tc - 0.1, clearly past the start of the ray.
  ASSERT_GT(tc, 0.15f);
  struct Case {
    float wallAt;  // fraction of the ray
    bool person;
  } cases[] = {{tc + 0.1f, true}, {tc - 0.1f, false}};
  for (const Case& k : cases) {
    hkRigidBody* wall = Wall(from.x + 10.0f * k.wallAt, c);
    float f = -1;
    V_t normal;
    // Both results start as junk pointers, so a null afterwards proves that the cast wrote it.
    hkRigidBody* body = reinterpret_cast<hkRigidBody*>(1);
    PersonSim* who = reinterpret_cast<PersonSim*>(1);
    int capsule = -1;
    ASSERT_EQ(PersonSimMgr::DoRayCast(&from, &to, RayFilter(), &f, &normal, &body, &who, &capsule), 1);
    if (k.person) {
      EXPECT_EQ(who, p);
      EXPECT_EQ(body, nullptr);
      EXPECT_FLOAT_EQ(f, tc);
      EXPECT_EQ(capsule, zone);
    } else {
      EXPECT_EQ(who, nullptr);
      EXPECT_EQ(body, wall);
      // The ray meets the wall's face slightly before its middle; the tolerance of 0.01, which is
      // 0.1 units, covers that.
      EXPECT_NEAR(f, k.wallAt, 0.01f);
      EXPECT_EQ(capsule, 0);
    }
    HavokPhysics::GetWorld()->removeEntity(wall);
  }
  // Persons farther than 4.0 from the ray's line are not tested.
  const V_t far0 = {c.x - 5, c.y + 5, c.z}, far1 = {c.x + 5, c.y + 5, c.z};
  // All five result pointers may be null. This ray passes 5.0 above the body position, beyond the
  // reach of 4.0.
  EXPECT_EQ(PersonSimMgr::DoRayCast(&far0, &far1, RayFilter(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(PersonSimMgrTest, TheListRayCastKeepsTheNearestHitsSorted) {
  const V_t centre = {0, 1, 50};
  // Made out of order along the ray, so a sorted result cannot come from the order of creation.
  hkRigidBody* walls[3] = {Wall(2, centre), Wall(-2, centre), Wall(0, centre)};  // fractions 0.7, 0.3, 0.5
  const V_t from = {-5, 1, 50}, to = {5, 1, 50};
  PersonRayCastHitObject hits[3];
  // There is room for two of the three walls, so the farthest one, at fraction 0.7, drops out.
  ASSERT_EQ(PersonSimMgr::DoRayCastList(&from, &to, RayFilter(), hits, 2), 2);
  EXPECT_EQ(hits[0].mpBody, walls[1]);
  EXPECT_EQ(hits[1].mpBody, walls[2]);
  EXPECT_LT(hits[0].mFraction, hits[1].mFraction);
  EXPECT_EQ(hits[0].mpPerson, nullptr);
  // A hit on the world has capsule -1 in the list, whereas DoRayCast reports 0 for it.
  EXPECT_EQ(hits[0].mCapsule, -1);
  // A person in the ray's way is one more record among them.
  PersonSim* p = Get(0, 0, {3.5f, 0, 50});
  Frames(3);
  V_t c;
  p->GetBodyPosition(&c);
  // The walls at -2, 0 and 2 come before the person at 3.5, so with three places the person is the
  // one left out.
  const V_t a = {-5, c.y, 50}, b = {5, c.y, 50};
  ASSERT_EQ(PersonSimMgr::DoRayCastList(&a, &b, RayFilter(), hits, 3), 3);
  EXPECT_EQ(hits[2].mpPerson, nullptr);
  EXPECT_EQ(hits[2].mpBody, walls[0]);
  // Cast the other way, the ray meets the person first and the wall at -2 drops out.
  ASSERT_EQ(PersonSimMgr::DoRayCastList(&b, &a, RayFilter(), hits, 3), 3);
  EXPECT_EQ(hits[0].mpPerson, p);
  EXPECT_EQ(hits[0].mpBody, nullptr);
}

TEST_F(PersonSimMgrTest, PreloadAndUnloadFromScripts) {
  const u32 a = Char(0), b = Char(1);
  struct Case {
    const char* global;
    VM::VarType arg;
    const char* text;  // null: no error
  } cases[] = {
      {"personsimmgr_preload", Name(a), nullptr},
      {"personsimmgr_preload", Name(a), "it is already preloaded!"},
      {"personsimmgr_unload", Name(b), "it's not currently loaded!"},
      {"personsimmgr_preload", VM::MakeValue(VM::TYPE_NUMBER, 0), "syntax is personsimmgr:preload('character_name')"},
      {"personsimmgr_unload", VM::MakeValue(VM::TYPE_NIL, 0), "syntax is personsimmgr:unload('character_name')"},
      {"personsimmgr_printstats", VM::MakeValue(VM::TYPE_NIL, 0), nullptr},
  };
  // The cases share one manager and depend on their order: the second preload of c00 is refused
  // because of the first. Only text added since "before" is searched, so an earlier message cannot
  // satisfy a later case.
  for (const Case& k : cases) {
    const size_t before = mConsole->Text().size();
    const VM::VarType r = Call(k.global, {k.arg});
    // Mistakes are reported on the console alone; the script gets nil either way.
    EXPECT_EQ(r.type, VM::TYPE_NIL) << k.global;
    const std::string said = mConsole->Text().substr(before);
    if (k.text)
      EXPECT_NE(said.find(k.text), std::string::npos) << k.global << ": " << said;
    else
      EXPECT_EQ(said, "") << k.global;
  }
  PersonSimMgr::CharacterData* d = &Mgr().maCharacterData[0];
  EXPECT_EQ(d->mbPreloaded, 1);
  // The preload itself counts as a user, which keeps the record from being evicted until the
  // unload.
  EXPECT_EQ(d->mNumUsers, 1);
  // Preloading is done only once a frame has loaded the character, not when the script call
  // returns.
  EXPECT_EQ(PersonSimMgr::IsPreloadingDone(), 0);
  Frames(1);
  EXPECT_EQ(PersonSimMgr::IsPreloadingDone(), 1);
  // A record that exists but was never preloaded.
  PersonSimMgr::AddCharacterToDataPool(b);
  const size_t before = mConsole->Text().size();
  // The table above made this same call while c01 had no record and got a different message; both
  // refusals leave the manager usable for the unload that follows.
  Call("personsimmgr_unload", {Name(b)});
  EXPECT_NE(mConsole->Text().find("it was never preloaded!", before), std::string::npos);
  Call("personsimmgr_unload", {Name(a)});
  // d points into the manager's own array, so the record may still be read after the unload has
  // cleared its mark and its user.
  EXPECT_EQ(d->mbPreloaded, 0);
  EXPECT_EQ(d->mNumUsers, 0);
}

}  // namespace
