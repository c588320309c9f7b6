// Spline paths over their curves: which spline of a network a hanging person is on (the
// 0.15 tolerance, the halves, joined splines, splines that are off or not splines at
// all), the ledge ends, the tangent in the spline's own frame, the flags word, and
// tracks that fail their check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim/animtrack.h"
#include "components/gameplay/splinepathcomponent.h"
#include "core/bigendian.h"
#include "tests/person/splinefixture.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr float kKey = 4800.0f;  // the fixture's keys are a second apart

class SplinePathTest : public SplineFixture {};

TEST_F(SplinePathTest, TheNetworkPicksTheLowestSplineNotAboveThePoint) {
  // "low" runs along x at y 0 (three keys) and is joined at its end to "upper" (1 m up
  // over the same ground), "offy" (0.5 m up, off) and "plain", an object with no spline (a
  // rope).
  const char kPlain[] = R"(<archetypes>
  <archetype name="ropeonly" persistent="false">
    <component name="rope" type="swingrope"/>
  </archetype>
</archetypes>)";
  ArchetypeMgr::ParseFile(kPlain, (int)sizeof kPlain - 1);
  Load(romtext::Rom("plain", "ropeonly", {0, 0, 0}, ""));
  ComponentContainer* plain = Place("plain");
  ASSERT_NE(plain, nullptr);
  const auto paths = Paths({
      {"low", {0, 0, 0}, {{-5, 0, 0}, {0, 0, 0}, {5, 0, 0}}, false, false, {}, {"plain", "offy", "upper"}},
      {"upper", {0, 1, 0}, {{0, 0, 0}, {10, 0, 0}}},
      {"offy", {0, 0.5f, 0}, {{-5, 0, 0}, {5, 0, 0}}, false, true, {}, {}, false},
      {"alone", {0, 0, 20}, {{-5, 0, 0}, {0, 0, 0}, {5, 0, 0}}},
  });
  SplinePathComponent *low = paths[0], *upper = paths[1], *offy = paths[2], *alone = paths[3];
  ASSERT_TRUE(low && upper && offy && alone);
  EXPECT_FALSE(offy->IsOn());

  // 0.15 below still counts (found by the search near the cursor); 0.16 below does not,
  // and with no joined spline it is the spline itself with the cursor reset.
  struct Case {
    V_t p;
    SplinePathComponent* found;
    unsigned short cursor;
    float t;
    V_t out;
  } cases[] = {
      {{1, -0.15f, 20}, alone, 1, 1.2f * kKey, {1, 0, 20}},
      {{1, -0.16f, 20}, alone, 0, 1.2f * kKey, {1, 0, 20}},
      // Past the end, nearer the end half, no joined spline: this one, out at its end.
      {{7, 0.5f, 20}, alone, 0, 2.0f * kKey, {5, 0, 20}},
      {{-7, 0.5f, 20}, alone, 0, 0.0f, {-5, 0, 20}},
  };
  for (const Case& c : cases) {
    unsigned short cursor = 1;
    float t = c.p.x > 6 ? 1.9f * kKey : c.p.x < -6 ? 0.1f * kKey : 0.0f;
    V_t out = {9, 9, 9};
    EXPECT_EQ(alone->FindNearestSpline(&c.p, cursor, t, &out), c.found) << c.p.x << " " << c.p.y;
    EXPECT_EQ(cursor, c.cursor) << c.p.x << " " << c.p.y;
    EXPECT_NEAR(t, c.t, 0.01f) << c.p.x << " " << c.p.y;
    ExpectNear(out, c.out, 1e-4f, "out position");
  }

  // A better height on a joined spline switches to it; the one that is off never answers
  // though it would be better still; the object without a spline is passed over.
  unsigned short cursor = 1;
  float t = 0.0f;
  V_t out;
  const V_t above = {4, 1.2f, 0};
  EXPECT_EQ(low->FindNearestSpline(&above, cursor, t, &out), upper);
  ExpectNear(out, {4, 1, 0}, 1e-4f, "on the upper spline");
  EXPECT_NEAR(t, 0.4f * kKey, 0.01f);
  const V_t between = {4, 0.7f, 0};
  cursor = 1;
  EXPECT_EQ(low->FindNearestSpline(&between, cursor, t, &out), low);
  ExpectNear(out, {4, 0, 0}, 1e-4f, "the off spline skipped");
  // Its ledge end is never grabbed either...
  V_t pos, dir;
  EXPECT_EQ(low->TestLedgeGrab({5, 0.6f, 0}, pos, dir, 0.35f, 1), nullptr);
  // ... but it answers for itself.
  V_t p = {2, 3, 0};
  EXPECT_NEAR(offy->GetSplinePosition(&p, cursor), 0.7f * kKey, 0.01f);
  ExpectNear(p, {2, 0.5f, 0}, 1e-4f, "onto the off spline");
  offy->GetPosVec(0.5f * kKey, &p);
  ExpectNear(p, {0, 0.5f, 0}, 1e-4f, "the off spline's middle");
  offy->GetLedgePosition({4, 0.5f, 0}, pos, dir, 0.0f);
  ExpectNear(pos, {5, 0.5f, 0}, 1e-4f, "the off spline's end");
  ExpectNear(dir, {1, 0, 0}, 1e-4f, "past it");
  // Switched on it takes part.
  offy->Message((int)0);
  offy->mFlags |= SplinePathComponent::kFlagOn;
  cursor = 1;
  EXPECT_EQ(low->FindNearestSpline(&between, cursor, t, &out), offy);
  EXPECT_EQ(low->TestLedgeGrab({5, 0.6f, 0}, pos, dir, 0.35f, 1), offy);

  // A point past an end goes onto that end (not to the start).
  p = {8, 0, 20};
  EXPECT_NEAR(alone->GetSplinePosition(&p, cursor), 2.0f * kKey, 0.01f);
  ExpectNear(p, {5, 0, 20}, 1e-4f, "the end");
}

TEST_F(SplinePathTest, LedgeEndsTangentsFlagsAndBadTracks) {
  const auto paths = Paths({{"edge", {0, 2, 0}, {{-5, 0, 0}, {5, 0, 0}}, true, true}});
  SplinePathComponent* edge = paths[0];
  ASSERT_NE(edge, nullptr);
  // Within 0.15 of the spline's height its own ledge ends are not grabbed (unless skipped).
  V_t pos, dir;
  EXPECT_EQ(edge->TestLedgeGrab({5, 2.1f, 0}, pos, dir, 0.35f, 0), nullptr);
  EXPECT_EQ(edge->TestLedgeGrab({5, 2.2f, 0}, pos, dir, 0.35f, 0), edge);
  ExpectNear(pos, {5, 2, 0}, 1e-5f, "end");
  ExpectNear(dir, {1, 0, 0}, 1e-5f, "past the end");
  EXPECT_EQ(edge->TestLedgeGrab({-5, 1.8f, 0}, pos, dir, 0.35f, 0), edge);
  ExpectNear(dir, {-1, 0, 0}, 1e-5f, "past the start");
  EXPECT_EQ(edge->TestLedgeGrab({5, 2.2f, 0}, pos, dir, 0.35f, 1), nullptr);  // own ends skipped

  // Turned 90 degrees about up: points turn, the tangent is the track's own.
  Mtx_t m = At(0, 2, 0);
  m.m[0] = 0, m.m[2] = -1, m.m[8] = 1, m.m[10] = 0;  // x -> -z, z -> x
  edge->mpContainer->SetLocalMtx(&m);
  edge->mpContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
  edge->mpContainer->UpdateCompMtx();
  V_t t, at;
  unsigned short cursor = 0;
  edge->GetSplineTangent(&t, 0.5f * kKey, cursor);
  ExpectNear(t, {1, 0, 0}, 1e-5f, "own frame");
  edge->GetPosVec(kKey, &at);
  ExpectNear(at, {0, 2, -5}, 1e-4f, "the end turned");

  // The flags word: saved big-endian, restored on even with parameter 1 at 0; a reset
  // takes the on bit from parameter 1 and keeps the rest; a message that is both the on
  // and the off message leaves it off.
  u8 word[4];
  EXPECT_EQ(edge->PersistenceSize(), 4);
  EXPECT_EQ(edge->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 1u);
  be_store<u32>(edge->mParams + SplinePathComponent::kAtOnAtReset, 0);
  be_store<u32>(word, 0x00010003);  // the high half is not the flags'
  edge->PersistenceLoad(word);
  EXPECT_EQ(edge->mFlags, 3);
  EXPECT_TRUE(edge->IsOn());
  edge->PersistenceReset();
  EXPECT_EQ(edge->mFlags, SplinePathComponent::kFlagDebug);
  edge->mFlags = 0;
  const u32 both = CrcLower("switch");
  be_store<u32>(edge->mParams + SplinePathComponent::kAtOnMsg, both);
  be_store<u32>(edge->mParams + SplinePathComponent::kAtOffMsg, both);
  edge->Message((int)both);
  EXPECT_FALSE(edge->IsOn());
  be_store<u32>(edge->mParams + SplinePathComponent::kAtOffMsg, CrcLower("other"));
  edge->Message((int)both);
  EXPECT_TRUE(edge->IsOn());

  // A track that evaluates more keys than it stores fails its check as it is loaded: the
  // spline has no path and finds nothing.
  mConsole->Clear();
  Load(romtext::Rom("broken", "splinepath", {0, 0, 0},
                    "entry 24\ntrack 9\ncount 5\nkey 0 0 0 0 0 0 0 0 0 0\nkey 4800 1 0 0 1 0 0 1 0 0\nend\nend\n"));
  SplinePathComponent* broken = PathOf(Place("broken"));
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(mConsole->Count("track entry 24 is bad"), 1);
  EXPECT_EQ(broken->GetPath(), nullptr);
  broken->mFlags |= SplinePathComponent::kFlagOn;
  EXPECT_EQ(broken->GetDistanceToSpline({0, 0, 0}), SplinePathComponent::kNoDistance);
  EXPECT_EQ(broken->TestLedgeGrab({0, 1, 0}, pos, dir, 5.0f, 0), nullptr);
  V_t p = {1, 2, 3};
  EXPECT_EQ(broken->GetSplinePosition(&p, cursor), 0.0f);
  ExpectNear(p, {1, 2, 3}, 0.0f, "left where it was");
}

}  // namespace
