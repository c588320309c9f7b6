// Ledges and paths over the path track of their rom instance: the grab test (switched
// off and on, box then curve), the time range, positions, derivatives and the wall
// normal, the path's box test, closest point, direction and links, saved states, the
// times of quantised keys, and objects without a sound curve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animkeys.h"
#include "anim/animtrack.h"
#include "components/gameplay/ledgecomponent.h"
#include "components/gameplay/pathcomponent.h"
#include "core/dynarray.h"
#include "physics/pathmgr.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"
#include "tests/components/gameplay/gameplayfixture.h"
#include "tests/objects/romtext.h"
#include "tools/vapstext.h"

namespace {

using namespace gameplaytest;
using namespace Corvanth::Math;

// Neither archetype carries a curve: that comes from the rom instance record a test loads under
// the object's name. Both components start switched on, and their createmessage and destroymessage
// switch them on and off later.
const char* kPathArchetypes = R"(<archetypes>
  <archetype name="ledgeobj" persistent="false">
    <component name="ledge" type="ledge">
      <bool name="isactive" value="true"/>
      <crc32 name="createmessage" value="grab_on"/>
      <crc32 name="destroymessage" value="grab_off"/>
      <int name="0xCA252094" value="7"/>
      <float name="0x7913BE01" value="0.5"/>
    </component>
  </archetype>
  <archetype name="pathobj" persistent="false">
    <component name="path" type="path">
      <bool name="isactive" value="true"/>
      <crc32 name="createmessage" value="path_on"/>
      <crc32 name="destroymessage" value="path_off"/>
      <int name="type" value="2"/>
    </component>
  </archetype>
</archetypes>)";

using romtext::Straight;

// Tests load records with Load, place the named objects and fetch their components through Of. The
// path manager lives exactly as long as one test, so registrations cannot leak into the next.
class LedgePathTest : public GameplayTest {
 protected:
  // The manager has to exist before a test places a ledge, because the ledge enters itself in
  // mpPaths.
  void SetUp() override {
    GameplayTest::SetUp();
    PathMgr::Create();
    Parse(kPathArchetypes);
  }
  // Runs in the reverse order of SetUp, so the manager is still there for a ledge that goes away
  // during the base teardown.
  void TearDown() override {
    GameplayTest::TearDown();
    PathMgr::Destroy();
  }
  // Loads rom instance records as a data set; they stay for the test.
  void Load(const std::string& records) {
    vaps::ByteVec blob;
    std::string error;
    // A failed ASSERT returns from this helper only. The calling test goes on without its records
    // and fails at its own checks.
    ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + records, &blob, &error)) << error;
    ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);
  }
  // The record of an object of the archetype at the place with a path track of that type.
  static std::string Rom(const char* name, const char* archetype, V_t at, u32 type,
                         const std::vector<vaps::TrackKey>& keys) {
    // Without keys the record gets no track at all and type goes unused, which is how the objects
    // without a curve are made.
    return romtext::Rom(name, archetype, at, keys.empty() ? "" : romtext::Track(kRomEntryPath, type, keys));
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    // The cast is sound only because the lookup uses the kType of the same class. A miss is
    // reported with EXPECT and returned as null, so a test must check before it dereferences.
    T* found = c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
    EXPECT_NE(found, nullptr);
    return found;
  }
  // The pointer may refer to a temporary, which lives until the end of the full expression. Use it
  // directly as a call argument and do not keep it.
  static const V_t* Ptr(const V_t& v) { return &v; }
  // The tolerance applies to each coordinate by itself, not to the distance between the points.
  static void ExpectNear(const V_t& a, const V_t& b, const std::string& what, float e = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, e) << what;
    EXPECT_NEAR(a.y, b.y, e) << what;
    EXPECT_NEAR(a.z, b.z, e) << what;
  }
  static int NumPaths() { return DynArray_NumElements(PathMgr::mpMgr->mpPaths); }
};

TEST_F(LedgePathTest, ALedgeIsGrabbedOnlyWhileOnAndWhereTheSphereTouchesItsCurve) {
  // Along x from 0 to 4, 1 above the object at (10, 0, 0).
  Load(Rom("sill", "ledgeobj", {10, 0, 0}, kKeySplV, Straight({{0, 1, 0}, {2, 1, 0}, {4, 1, 0}})));
  ComponentContainer* c = Place("sill");
  c->UpdateCompMtx();
  LedgeComponent* ledge = Of<LedgeComponent>(c);
  ASSERT_NE(ledge, nullptr);
  ASSERT_NE(ledge->GetPath(), nullptr);
  EXPECT_EQ(NumPaths(), 1);
  EXPECT_TRUE(ledge->IsGrabbable());
  EXPECT_EQ(ledge->mpLedgePerson, nullptr);
  // The box spans the keys and their handles, 2 beyond them.
  ExpectNear(ledge->mBox.min, {-2, -1, -2}, "box min");
  // The keys span x 0 to 4 at y 1 and z 0, so 2 more on each side gives x -2 to 6, y -1 to 3 and z
  // -2 to 2. The box is in the object's own space: the object's x of 10 does not appear in it.
  ExpectNear(ledge->mBox.max, {6, 3, 2}, "box max");

  struct Case {
    const char* what;
    V_t pos;
    int hit;
    // t is in ticks, 4800 for each segment of 2 units, so x 11 lies half way along the first one
    // at 2400. dist is the squared distance: 0.3 above the curve gives 0.09.
    float t, dist;
  };
  // The hits lie at most 0.4 from the curve and the misses 0.6 away, one above it and one past its
  // end at x 14. No radius is passed, so the reach is the ledge's own.
  const Case cases[] = {
      {"at the middle key", {12, 1.3f, 0}, 1, 4800, 0.09f},
      {"over the first segment", {11, 1, 0.4f}, 1, 2400, 0.16f},
      {"out of reach above", {12, 1.6f, 0}, 0, 0, 0},
      {"beyond the end", {14.6f, 1, 0}, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // Both start at -1, which no case expects, so a hit that leaves them unwritten fails.
    float t = -1.0f, dist = -1.0f;
    EXPECT_EQ(ledge->TestPoint(&k.pos, &t, &dist), k.hit) << k.what;
    if (k.hit) {
      EXPECT_NEAR(t, k.t, 1.0f) << k.what;
      EXPECT_NEAR(dist, k.dist, 1e-4f) << k.what;
    }
  }
  // Switched off, no sphere grabs it; on again, it does.
  float t = 0.0f, dist = 0.0f;
  c->SendMsg((int)containertest::Name("grab_off"), 0);
  EXPECT_FALSE(ledge->IsGrabbable());
  for (const Case& k : cases) EXPECT_EQ(ledge->TestPoint(&k.pos, &t, &dist), 0) << k.what;
  u8 block[4];
  // Saved while the ledge is off, and kept for the load further down. The state is one big-endian
  // word.
  ledge->PersistenceSave(block);
  EXPECT_EQ(be_load<u32>(block), 0u);
  // The ledge has to be on again here, or the load of the saved 0 below would prove nothing.
  c->SendMsg((int)containertest::Name("grab_on"), 0);
  EXPECT_EQ(ledge->TestPoint(&cases[0].pos, &t, &dist), 1);
  // Saved states and a fresh start set the flag and the bit together.
  ledge->PersistenceLoad(block);
  EXPECT_EQ(ledge->mActive, 0u);
  EXPECT_EQ(ledge->TestPoint(&cases[0].pos, &t, &dist), 0);
  // The reset ignores the block just loaded and goes back to the archetype's isactive value, which
  // is true.
  ledge->PersistenceReset();
  EXPECT_EQ(ledge->mActive, 1u);
  EXPECT_EQ(ledge->TestPoint(&cases[0].pos, &t, &dist), 1);
  // The other point test is the base's.
  V_t nearest;
  // The V_t pointer as second argument picks the other overload. It answers 0 even at a point
  // where the ledge's own test has just hit.
  EXPECT_EQ(ledge->TestPoint(&cases[0].pos, &nearest, &dist), 0);

  // Times, positions and the wall normal.
  EXPECT_EQ(ledge->GetStart(), 0.0f);
  EXPECT_EQ(ledge->GetStop(), 9600.0f);
  struct Range {
    float t;
    int r;
  };
  // The range is half open: the stop time 9600 already counts as past the end, while 9599 is still
  // inside.
  for (const Range& r : {Range{-1, -1}, Range{0, 0}, Range{5000, 0}, Range{9599, 0}, Range{9600, 1}, Range{1e6f, 1}})
    EXPECT_EQ(ledge->RangeCheck(r.t), r.r) << r.t;
  V_t p;
  ledge->GetPosVec(7200, &p, 0);
  // 7200 is half way along the second segment, local x 3, and the object's 10 makes it 13.
  ExpectNear(p, {13, 1, 0}, "position");
  EXPECT_EQ(ledge->GetPosTime(&p), 0.0f);
  ExpectNear(ledge->GetNormal(), {0, 0, 1}, "normal");
  ExpectNear(ledge->mLastNormal, {0, 0, 1}, "last normal");
  // Turned a quarter about y, the curve runs along -z and the normal along +x.
  Mtx_t turned = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1}};
  // Local and world get the same matrix directly, so the calls below see the turn without an
  // update in between.
  c->SetLocalMtx(&turned);
  c->SetWorldMtx(&turned);
  ExpectNear(ledge->GetNormal(), {1, 0, 0}, "turned normal");
  ledge->GetPosVec(9600, &p, 1);
  // The first matrix row sends local x to -z, so the last key (4, 1, 0) lands at z -4, and the
  // last row adds 10 to x.
  ExpectNear(p, {10, 1, -4}, "turned position");
  EXPECT_EQ(ledge->TestPoint(Ptr(Vec(10, 1.2f, -2)), &t, &dist), 1);

  Destroy(c);
  EXPECT_EQ(NumPaths(), 0);
}

// The ladder object goes through every check, while the second path serves only for the direction
// and the links. It is destroyed last, because its end is itself the final case.
TEST_F(LedgePathTest, APathTestsItsBoxFirstAndAnswersAlongItsCurve) {
  Load(Rom("ladder", "pathobj", {10, 0, 0}, kKeySplV, Straight({{0, 1, 0}, {2, 1, 0}, {4, 1, 0}})) +
       Rom("down", "pathobj", {0, 0, 5}, kKeySplV, Straight({{4, 1, 0}, {0, 1, 0}})));
  ComponentContainer* c = Place("ladder");
  ComponentContainer* d = Place("down");
  c->UpdateCompMtx();
  d->UpdateCompMtx();
  PathComponent* path = Of<PathComponent>(c);
  PathComponent* down = Of<PathComponent>(d);
  ASSERT_TRUE(path && down);
  EXPECT_EQ(NumPaths(), 0);  // not registered
  EXPECT_TRUE(path->IsActive());

  struct Case {
    const char* what;
    V_t pos;
    float radius;
    int hit;
  };
  // The curve is at y 1 and the box ends at y 3. At y 2.9 the distance is 1.9, so radius 1 misses
  // and radius 3 reaches. At y 3.5 the distance of 2.5 is within the radius, yet the box test
  // refuses it: the box is not widened by the radius.
  const Case cases[] = {
      {"near the curve", {12, 1.3f, 0}, 0.5f, 1},
      {"inside the box, out of reach", {12, 2.9f, 0}, 1.0f, 0},
      {"inside the box, reaching", {12, 2.9f, 0}, 3.0f, 1},
      {"outside the box, reaching", {12, 3.5f, 0}, 3.0f, 0},
  };
  for (const Case& k : cases) {
    float t = 0.0f, dist = 0.0f;
    EXPECT_EQ(path->TestPoint(&k.pos, k.radius, &t, &dist), k.hit) << k.what;
  }
  c->SendMsg((int)containertest::Name("path_off"), 0);
  float t = 0.0f, dist = 0.0f;
  EXPECT_EQ(path->TestPoint(&cases[0].pos, 0.5f, &t, &dist), 0);
  u8 block[4];
  path->PersistenceSave(block);
  EXPECT_EQ(be_load<u32>(block), 0u);
  c->SendMsg((int)containertest::Name("path_on"), 0);
  path->PersistenceSave(block);
  // A path that is on saves 4, not 1, so the word must not be read as a plain 0 or 1.
  EXPECT_EQ(be_load<u32>(block), 4u);
  // The path is on at this point, so only the loaded 0 can switch it off.
  be_store<u32>(block, 0u);
  path->PersistenceLoad(block);
  EXPECT_FALSE(path->IsActive());
  path->PersistenceReset();
  EXPECT_TRUE(path->IsActive());

  // Closest point, positions and derivatives in the world.
  EXPECT_EQ(path->FindClosestPoint(Ptr(Vec(13, 1.5f, 0)), &t, &dist), 1);
  // x 13 is local x 3, half way along the second segment. The point is 0.5 above the curve, which
  // gives a squared distance of 0.25.
  EXPECT_NEAR(t, 7200.0f, 1.0f);
  EXPECT_NEAR(dist, 0.25f, 1e-4f);
  float at = 2400.0f;
  unsigned short hint = 0;
  V_t v;
  path->Calc(&at, &hint, &v);
  ExpectNear(v, {11, 1, 0}, "position");
  path->CalcD(2400.0f, &hint, &v);
  // The derivative is per segment, not per tick: a segment covers 2 units of x. The object's
  // position does not enter into it.
  ExpectNear(v, {2, 0, 0}, "first derivative");
  path->CalcD2(2400.0f, &hint, &v);
  ExpectNear(v, {0, 0, 0}, "second derivative");
  path->CalcN(2400.0f, &hint, &v);  // keys without normals
  ExpectNear(v, {0, 0, 0}, "normal");
  EXPECT_EQ(path->GetStart(), 0.0f);
  EXPECT_EQ(path->GetStop(), 9600.0f);
  EXPECT_EQ(path->RangeCheck(9600.0f), 1);
  EXPECT_EQ(path->RangeCheck(0.0f), 0);
  EXPECT_EQ(path->RangeCheck(-0.5f), -1);
  EXPECT_EQ(be_load<f32>(path->GetStartPos()), 0.0f);
  EXPECT_EQ(be_load<f32>(path->GetStopPos()), 9600.0f);
  // The key is handed out raw: big-endian, the time first and x after it, still in the object's
  // space, so 4 and not 14.
  EXPECT_EQ(be_load<f32>(static_cast<const u8*>(path->GetStopPos()) + 4), 4.0f);
  // Both curves are level at y 1, so height plays no part: x running from 0 to 4 counts as up,
  // from 4 to 0 as not.
  EXPECT_EQ(path->IsGoingUp(), 1);
  EXPECT_EQ(down->IsGoingUp(), 0);
  EXPECT_EQ(path->IsMovable(), 0);
  c->SetFlags(ComponentContainer::kMovable);
  EXPECT_EQ(path->IsMovable(), 1);

  // Nobody is refused; the counters never go below none.
  EXPECT_EQ(path->IsLadderBlocked(nullptr, 0.0f, 1.0f), 0);
  EXPECT_EQ(path->IsLadderBlocked(nullptr, 0.0f, 1.0f, 2.0f), 0);
  EXPECT_EQ(path->IsLedgeBlocked(nullptr, 0.0f), 0);
  // The counters are set by hand: up goes from 2 to 1, while down is already 0 and stays there.
  path->mGoingUp = 2;
  path->RemoveGoingUp();
  path->RemoveGoingDown();
  EXPECT_EQ(path->mGoingUp, 1);
  EXPECT_EQ(path->mGoingDown, 0);

  // Links count only with their bits; a destroyed path is forgotten by its neighbours.
  path->mpNextPath = down;
  down->mpPrevPath = path;
  EXPECT_EQ(path->GetNextPath(), nullptr);
  path->mFlags |= PathComponent::kFlagNext;
  down->mFlags |= PathComponent::kFlagPrev;
  EXPECT_EQ(path->GetNextPath(), down);
  EXPECT_EQ(down->GetPrevPath(), path);
  EXPECT_EQ(path->GetPrevPath(), nullptr);
  // The destroyed neighbour must clear both the pointer and the bit in the path that remains, or
  // GetNextPath would hand out a dead object.
  Destroy(d);
  EXPECT_EQ(path->GetNextPath(), nullptr);
  EXPECT_EQ(path->mpNextPath, nullptr);
  EXPECT_EQ(path->mFlags & PathComponent::kFlagNext, 0u);
}

TEST_F(LedgePathTest, QuantisedKeysTimesAndCurvesThatAreMissingOrBad) {
  // Quantised rotation keys carry their time in byte 7, in steps of 160 ticks.
  Load(Rom("turns", "pathobj", {0, 0, 0}, kKeyLinQ14, {{0, {0, 0, 0, 1}}, {480, {0, 0, 0, 1}}}) +
       Rom("bare", "ledgeobj", {0, 0, 0}, 0, {}) + Rom("barepath", "pathobj", {3, 0, 0}, 0, {}) +
       Rom("cut", "ledgeobj", {0, 0, 0}, kKeySplV, Straight({{0, 1, 0}, {2, 1, 0}})));
  PathComponent* turns = Of<PathComponent>(Place("turns"));
  ASSERT_NE(turns, nullptr);
  ASSERT_NE(turns->GetCurve(), nullptr);
  EXPECT_EQ(AnimTrack_Key(turns->GetCurve(), 1)[7], 3);
  // The key stores 480 / 160 = 3, and the stop time is 3 * 160 = 480 again. The half-open range
  // holds for these keys too.
  EXPECT_EQ(turns->GetStop(), 480.0f);
  EXPECT_EQ(turns->RangeCheck(480.0f), 1);
  EXPECT_EQ(turns->RangeCheck(479.0f), 0);
  float t = 0.0f, dist = 0.0f;
  turns->TestPoint(Ptr(Vec(0, 0, 0)), 1.0f, &t, &dist);  // no positions: whatever it answers, safely

  // A track that claims more keys than its entry holds is refused.
  RomInstanceStr* e = RomInstanceStr::Create(CrcLower("cut"), 0, 0);
  ASSERT_NE(e, nullptr);
  // The change goes into the loaded record itself, so it must be made before the object is placed,
  // when its component checks the track.
  RomInstance* ri = const_cast<RomInstance*>(e->RomInstance());
  ASSERT_NE(static_cast<void*>(ri->path), nullptr);
  auto* track = static_cast<AnimTrack*>(static_cast<void*>(ri->path));
  // Both counts grow by one together, so they do not contradict each other and only the size of
  // the record gives the track away.
  track->numStoredKeys = (u16)(track->numStoredKeys + 1);
  track->numKeys = (u16)(track->numKeys + 1);
  mConsole->Clear();
  LedgeComponent* cut = Of<LedgeComponent>(Place("cut"));
  // The entry is held until the object has been placed, so it stays in use while the component
  // starts up.
  e->Delete(0);
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(mConsole->Contains("LedgeComponent::Init - object"));
  EXPECT_TRUE(mConsole->Contains("bad path (track keys outside the record)"));

  // Without a curve both stay inert.
  LedgeComponent* bare = Of<LedgeComponent>(Place("bare"));
  PathComponent* barePath = Of<PathComponent>(Place("barepath"));
  ASSERT_TRUE(bare && barePath);
  // A refused track must leave a ledge in the same state as a record that never had one.
  for (LedgeComponent* l : {cut, bare}) {
    EXPECT_EQ(l->GetPath(), nullptr);
    EXPECT_EQ(l->TestPoint(Ptr(Vec(1, 1, 0)), &t, &dist), 0);
    EXPECT_EQ(l->GetStart(), 0.0f);
    EXPECT_EQ(l->GetStop(), 0.0f);
    // Start and stop are both 0 here, so the usual rule would give 1 and -1. Without a curve the
    // answer is 0 on either side.
    EXPECT_EQ(l->RangeCheck(10.0f), 0);
    EXPECT_EQ(l->RangeCheck(-10.0f), 0);
    // Starts away from zero, so the expected zeros have to be written by the call.
    V_t p = {9, 9, 9};
    l->GetPosVec(100.0f, &p, 0);
    ExpectNear(p, {0, 0, 0}, "the object's place");
    const V_t n = l->GetNormal();
    // Only the unit length is required. The direction is left open when there is no curve.
    EXPECT_NEAR(Length(n), 1.0f, 1e-5f);
  }
  EXPECT_EQ(barePath->GetCurve(), nullptr);
  // The point is the object's own place and the radius is 5, so only the missing curve can make
  // this a miss.
  EXPECT_EQ(barePath->TestPoint(Ptr(Vec(3, 0, 0)), 5.0f, &t, &dist), 0);
  EXPECT_EQ(barePath->FindClosestPoint(Ptr(Vec(3, 0, 0)), &t, &dist), 0);
  EXPECT_EQ(barePath->GetStartPos(), nullptr);
  EXPECT_EQ(barePath->IsGoingUp(), 0);
  float at = 50.0f;
  V_t p;
  // Without a curve a null hint is accepted, and the position falls back to the object's place
  // while the derivative is zero.
  barePath->Calc(&at, nullptr, &p);
  ExpectNear(p, {3, 0, 0}, "the path's object");
  barePath->CalcD(50.0f, nullptr, &p);
  ExpectNear(p, {0, 0, 0}, "no derivative");
}

}  // namespace
