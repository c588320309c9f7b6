// The spline mover over rom instances built by the data-set builder: the start at the
// first key through the placement, the dead band, the step of 1/|d| ticks forwards and
// backwards with the clamp at the ends, falling onto the path and following its height,
// the ground tests, jumps, a zero frame time and a flat track, a turned placement, the
// stream entry held for the person's life, and the rom instances it cannot ride.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/animkeys.h"
#include "physics/splinelocomotion.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"
#include "resources/streammgr.h"
#include "tests/objects/romtext.h"
#include "tests/person/personfixture.h"
#include "tools/vapstext.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

// A rom instance at the place, turned by the quaternion, with the entries.
std::string Placed(const char* name, V_t at, Q_t rot, const std::string& entries) {
  using romtext::F;
  std::string t = std::string("record ") + name + "\ncrc " + name + "\nu32 0 0 0\nzero 8\nu32 0\n";
  t += "f32 " + F(at.x) + " " + F(at.y) + " " + F(at.z) + " " + F(rot.x) + " " + F(rot.y) + " " + F(rot.z) + " " +
       F(rot.w) + "\nzero 20\nf32 0 -1 -1 -1 1 1 1\narea\n";
  return t + entries + "end\n";
}

// A position track of linear keys a second apart.
std::string Positions(const std::vector<V_t>& points, u32 type = kKeyLinV) {
  std::vector<vaps::TrackKey> keys;
  for (size_t i = 0; i < points.size(); ++i)
    keys.push_back({4800.0f * (float)i, {points[i].x, points[i].y, points[i].z}});
  return romtext::Track(kRomEntryTrack0, type, keys);
}

constexpr Q_t kNoTurn = {0, 0, 0, 1};

class SplineMoverTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    mMover = *Desc("zoned");
    mMover.movementmodeMode = PersonSim::kModeSpline;
  }
  // Loads the records as a data set; they stay for the test.
  void Load(const std::string& records) {
    vaps::ByteVec blob;
    std::string error;
    ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + records, &blob, &error)) << error;
    ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);
  }
  // A person of the spline mode on the rom instance, created at the place.
  PersonSim* Rider(const char* rom, V_t at = {0, 0, 0}) {
    mMover.movementmodeSpline = CrcLower(rom);
    PersonSim* p = &mPersons[mNext++];
    p->Create(&at, 0.0f, &mMover, nullptr, (int)Str_Crc32("animtable_body"), 0, 0, nullptr, -1, 1, 0, 0, nullptr,
              nullptr, 0);
    return p;
  }
  static SplineLocoMotion* Loco(PersonSim* p) { return static_cast<SplineLocoMotion*>(p->mpLocoMotion); }
  // The mover's half of a frame: the fall, then the path.
  static void Move(PersonSim* p, float dt = kStep) {
    p->mpLocoMotion->UpdateMotion(dt);
    p->mpLocoMotion->CalcNewPosition(dt);
  }
  static void ExpectNear(const V_t& a, const V_t& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
  }

  PersonSimDesc mMover;
  int mNext = 0;
};

TEST_F(SplineMoverTest, StartsAtTheFirstKeyThroughThePlacementAndHoldsTheEntry) {
  // Turned a quarter about up and moved: the first key (1, 0, 0) lands where the
  // placement puts it.
  const float h = std::sqrt(0.5f);
  const Q_t quarter = {0, h, 0, h};
  Load(Placed("rail", {5, 1, -2}, quarter, Positions({{1, 0, 0}, {1, 0, 10}})));
  PersonSim* p = Rider("rail", {40, 40, 40});
  ASSERT_NE(p->mpLocoMotion, nullptr);
  EXPECT_EQ(p->mpLocoMotion->GetMotionType(), 1);
  Mtx_t m;
  Mtx_Q(&m, &quarter);
  m.m[12] += 5, m.m[13] += 1, m.m[14] -= 2;
  V_t first, one = {1, 0, 0};
  Mtx_MulV(&m, &one, &first);
  ExpectNear(p->mPos, first, 1e-5f, "the first key, placed");
  EXPECT_NEAR(first.x, 5.0f, 1e-5f);  // the turn moved it off the x axis
  SplineLocoMotion* loco = Loco(p);
  EXPECT_EQ(loco->mTime, 0.0f);
  EXPECT_EQ(loco->mStartTime, 0.0f);
  EXPECT_EQ(loco->mEndTime, 4800.0f);

  // What the mover answers for the operations it has no use for.
  V_t up = {0, 1, 0};
  EXPECT_EQ(loco->GetVelocity(), SplineLocoMotion::m_zerovec);
  EXPECT_EQ(loco->GetRigidBody(), nullptr);
  EXPECT_EQ(loco->GetPhantomShape(), nullptr);
  EXPECT_EQ(loco->SetCrouch(1), 0);
  EXPECT_EQ(loco->SwapPhantomShape(nullptr, hkVector4{0, 0, 0, 0}), 1);
  loco->SetVelocity(&up);
  loco->CalcAirAcc(nullptr);
  EXPECT_EQ(loco->GetVelocity()->y, 0.0f);
  EXPECT_EQ(loco->GetDirection(), reinterpret_cast<V_t*>(&p->mMtx.m[8]));

  // The person holds the entry, so an unload cannot take the track from under it.
  StreamDataEntry* entry = StreamMgr::FindEntry(CrcLower("rail"), kStreamRomInstance);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetRefCount(), 1);
  p->Destroy();
  entry = StreamMgr::FindEntry(CrcLower("rail"), kStreamRomInstance);
  EXPECT_TRUE(!entry || entry->GetRefCount() == 0);
}

TEST_F(SplineMoverTest, TheDeadBandStandsAndThePathIsSteppedBy1OverD) {
  // Along x at 10 units a segment, then along z.
  Load(Placed("rail", {0, 0, 0}, kNoTurn, Positions({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}})));
  PersonSim* p = Rider("rail");
  SplineLocoMotion* loco = Loco(p);
  const float max = (float)mMover.speedMax;

  // Within +-0.4 along the tangent (sideways parts do not count) the time stays and the
  // velocity is the vertical speed alone.
  for (V_t wanted : {V_t{0, 0, 0}, V_t{0.4f, 0, 0}, V_t{-0.4f, 0, 3}, V_t{0.3f, 0, -5}}) {
    p->mMoveVel = wanted;
    p->mVel = {9, 9, 9};
    Move(p);
    EXPECT_EQ(loco->mTime, 0.0f) << wanted.x << " " << wanted.z;
    ExpectNear(p->mVel, {0, 0, 0}, 0.0f, "standing");
  }
  // Along the path: 1/|d| = 0.1 tick an update, whatever the frame time.
  p->mMoveVel = {0.5f, 0, 0};
  Move(p);
  EXPECT_NEAR(loco->mTime, 0.1f, 1e-6f);
  ExpectNear(p->mVel, {max, 0, 0}, 1e-5f, "forward at the top speed");
  Move(p, 0.1f);
  EXPECT_NEAR(loco->mTime, 0.2f, 1e-6f);
  EXPECT_NEAR(p->mPos.x, 10.0f * 0.2f / 4800.0f, 1e-6f);
  // Back against it.
  p->mMoveVel = {-3, 0, 0};
  Move(p);
  EXPECT_NEAR(loco->mTime, 0.1f, 1e-6f);
  ExpectNear(p->mVel, {-max, 0, 0}, 1e-5f, "backward at the top speed");
  // And back before the start: clamped at the next update.
  Move(p);
  Move(p);
  EXPECT_LT(loco->mTime, 0.0f);
  p->mMoveVel = {0, 0, 0};
  Move(p);
  EXPECT_EQ(loco->mTime, 0.0f);

  // Past the end: clamped back to the end at every update, the person at the end.
  loco->mTime = 9599.95f;
  p->mMoveVel = {0, 0, 2};  // along the second segment
  Move(p);
  EXPECT_NEAR(loco->mTime, 9600.05f, 2e-3f);
  for (int i = 0; i < 3; ++i) {
    Move(p);
    EXPECT_NEAR(loco->mTime, 9600.1f, 2e-3f);  // back to 9600, one step on
  }
  ExpectNear(p->mPos, {10, 0, 10}, 1e-4f, "at the end");
  // And back from there.
  p->mMoveVel = {0, 0, -2};
  Move(p);
  EXPECT_NEAR(loco->mTime, 9599.9f, 2e-3f);
  ExpectNear(p->mVel, {0, 0, -max}, 1e-5f, "turned back at the end");
}

TEST_F(SplineMoverTest, FallsOntoThePathFollowsItsHeightAndJumps) {
  // A ramp rising 1 in 10.
  Load(Placed("ramp", {0, 0, 0}, kNoTurn, Positions({{0, 0, 0}, {10, 1, 0}})));
  PersonSim* p = Rider("ramp");
  SplineLocoMotion* loco = Loco(p);

  // Lifted 2 above the path: it keeps its height and falls at 19.6.
  p->mPos.y = 2.0f;
  float y = 2.0f, vy = 0.0f;
  int frames = 0;
  while (p->mPos.y > 0.0f && frames < 100) {
    Move(p);
    vy -= 19.6f * kStep;
    y += kStep * vy;
    ++frames;
    if (y > 0.0f) {
      EXPECT_NEAR(p->mPos.y, y, 1e-4f) << frames;
      EXPECT_NEAR(loco->mVertSpeed, vy, 1e-4f) << frames;
      EXPECT_NEAR(p->mVel.y, vy, 1e-4f) << frames;
    }
  }
  EXPECT_EQ(frames, 27);  // about sqrt(2 x 2 / 19.6) s
  EXPECT_EQ(p->mPos.y, 0.0f);
  EXPECT_EQ(loco->mVertSpeed, 0.0f);
  EXPECT_EQ(p->mGroundHeight, 0.0f);

  // On it, it follows the path's height exactly.
  loco->mTime = 2400.0f;
  p->mMoveVel = {0, 0, 0};
  Move(p);
  EXPECT_NEAR(p->mPos.y, 0.5f, 1e-5f);
  EXPECT_NEAR(p->mPos.x, 5.0f, 1e-5f);
  EXPECT_EQ(loco->mVertSpeed, 0.0f);

  // The ground tests against the path's height: ground within 0.15, air above
  // "maxgrounddist" (1.5) only.
  struct Case {
    float above;
    int ground, air;
  };
  for (const Case& c : {Case{0.0f, 1, 0}, Case{0.12f, 1, 0}, Case{0.18f, 0, 0}, Case{1.45f, 0, 0}, Case{1.55f, 0, 1}}) {
    p->mPos.y = p->mGroundHeight + c.above;
    EXPECT_EQ(loco->IsHitGround(), c.ground) << c.above;
    EXPECT_EQ(loco->IsInAir(0.0f, 0.0f), c.air) << c.above;
    EXPECT_EQ(loco->IsInAir(9.0f, 9.0f), c.air) << c.above;  // the arguments count for nothing
  }
  p->mPos.y = 0.5f;

  // A jump: the upward change lifts it at the next fall step; sideways parts are dropped.
  const V_t jump = {7, 6, -7};
  loco->IncrVelChange(&jump);
  Move(p);
  EXPECT_NEAR(loco->mVertSpeed, 6.0f - 19.6f * kStep, 1e-5f);
  EXPECT_NEAR(p->mPos.y, 0.5f + kStep * loco->mVertSpeed, 1e-5f);
  EXPECT_NEAR(p->mPos.x, 5.0f, 1e-5f);
  EXPECT_NEAR(p->mPos.z, 0.0f, 1e-6f);
  Move(p);  // the change was used up
  EXPECT_NEAR(loco->mVertSpeed, 6.0f - 2 * 19.6f * kStep, 1e-5f);
}

TEST_F(SplineMoverTest, AZeroFrameTimeAndAFlatTrackChangeNothing) {
  Load(Placed("rail", {0, 0, 0}, kNoTurn, Positions({{0, 0, 0}, {10, 0, 0}})) +
       Placed("flat", {0, 0, 0}, kNoTurn, Positions({{3, 0, 3}, {3, 0, 3}})));
  PersonSim* p = Rider("rail");
  SplineLocoMotion* loco = Loco(p);
  loco->mTime = 100.0f;
  p->mMoveVel = {4, 0, 0};
  Move(p, 0.0f);
  EXPECT_EQ(loco->mTime, 100.0f);
  EXPECT_TRUE(std::isfinite(p->mPos.x));
  EXPECT_NEAR(p->mPos.x, 10.0f * 100.0f / 4800.0f, 1e-5f);

  PersonSim* q = Rider("flat");
  ExpectNear(q->mPos, {3, 0, 3}, 0.0f, "the flat track's point");
  q->mMoveVel = {4, 0, 4};
  for (int i = 0; i < 5; ++i) Move(q);
  EXPECT_EQ(Loco(q)->mTime, 0.0f);
  ExpectNear(q->mPos, {3, 0, 3}, 0.0f, "still there");
  ExpectNear(q->mVel, {0, 0, 0}, 0.0f, "no velocity");
}

TEST_F(SplineMoverTest, ATurnedPlacementIsRiddenAlongItsWorldDirection) {
  // The track runs along its own x; turned a quarter about up it runs along the world's
  // z or -z, and pushing along that way rides it.
  const float h = std::sqrt(0.5f);
  const Q_t quarter = {0, h, 0, h};
  Load(Placed("turned", {0, 0, 0}, quarter, Positions({{0, 0, 0}, {10, 0, 0}})));
  PersonSim* p = Rider("turned");
  Mtx_t m;
  Mtx_Q(&m, &quarter);
  V_t along, x = {1, 0, 0};
  Mtx_MulV3(&m, &x, &along);
  ASSERT_NEAR(std::fabs(along.z), 1.0f, 1e-5f);
  p->mMoveVel = Scale(along, 2.0f);
  Move(p);
  EXPECT_NEAR(Loco(p)->mTime, 0.1f, 1e-6f);
  ExpectNear(p->mVel, Scale(along, (float)mMover.speedMax), 1e-5f, "along the turned path");
  // Along the track's own (untransformed) axis is now sideways: it stands.
  p->mMoveVel = Scale(x, 2.0f);
  Move(p);
  EXPECT_NEAR(Loco(p)->mTime, 0.1f, 1e-6f);
}

TEST_F(SplineMoverTest, RomInstancesThatCannotBeRiddenLeaveThePersonWhereItIs) {
  Load(Placed("notrack", {0, 0, 0}, kNoTurn, "") +
       Placed("turns", {0, 0, 0}, kNoTurn,
              romtext::Track(kRomEntryTrack0, kKeyLinQ, {{0, {0, 0, 0, 1}}, {4800, {0, 1, 0, 0}}})) +
       Placed("waiting", {0, 0, 0}, kNoTurn, Positions({{0, 0, 0}, {10, 0, 0}})));
  // An entry whose record has not arrived yet.
  RomInstanceStr* waiting = RomInstanceStr::Create(CrcLower("waiting"), 0, 0);
  ASSERT_NE(waiting, nullptr);
  waiting->ClearFlags(StreamDataEntry::kReady);
  struct Case {
    const char* rom;
    const char* line;
  };
  const Case cases[] = {
      {"nowhere", "SplineLocoMotion: rom instance %08x is unknown; the person stays where it is\n"},
      {"waiting", "SplineLocoMotion: rom instance %08x is not resolved yet; the person stays where it is\n"},
      {"notrack", "SplineLocoMotion: rom instance %08x has no position track; the person stays where it is\n"},
      {"turns", "SplineLocoMotion: rom instance %08x has a track of no positions; the person stays where it is\n"},
  };
  for (const Case& c : cases) {
    mConsole->Clear();
    PersonSim* p = Rider(c.rom, {1, 2, 3});
    char line[160];
    std::snprintf(line, sizeof line, c.line, CrcLower(c.rom));
    EXPECT_EQ(mConsole->Count(line), 1) << c.rom << "\n" << mConsole->Text();
    ASSERT_NE(p->mpLocoMotion, nullptr);
    EXPECT_EQ(Loco(p)->mpTrack, nullptr);
    // Held where it was created, through whole person updates.
    p->mMoveVel = {3, 0, 0};
    for (int i = 0; i < 10; ++i) p->Update(kStep);
    ExpectNear(p->mPos, {1, 2, 3}, 0.0f, c.rom);
    ExpectNear(p->mVel, {0, 0, 0}, 0.0f, c.rom);
    p->Destroy();
  }
  EXPECT_EQ(waiting->GetRefCount(), 1);  // the person gave its reference back at once
  waiting->SetFlags(StreamDataEntry::kReady);
  waiting->Delete(0);
}

TEST_F(SplineMoverTest, APersonOfTheSplineModeRidesThroughItsUpdates) {
  Load(Placed("rail", {0, 0, 0}, kNoTurn, Positions({{0, 0, 0}, {0.5f, 0, 0}})));
  PersonSim* p = Rider("rail", {7, 7, 7});
  ExpectNear(p->mPos, {0, 0, 0}, 0.0f, "at the start");
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  // Pushed along the path: 1/|d| = 2 ticks an update.
  p->mMoveVel = {1, 0, 0};
  for (int i = 0; i < 60; ++i) p->Update(kStep);
  EXPECT_NEAR(Loco(p)->mTime, 120.0f, 1e-3f);
  EXPECT_NEAR(p->mPos.x, 0.5f * 120.0f / 4800.0f, 1e-5f);
  EXPECT_EQ(p->mPos.y, 0.0f);
  EXPECT_NE(p->mState, PersonSim::kStateAir);
  EXPECT_EQ(p->mMtx.m[12], p->mPos.x);
}

}  // namespace
