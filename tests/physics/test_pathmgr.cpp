// The registry of paths, surfaces and ropes over small pieces of the test's own: nearest
// queries by kind with ties and inactive pieces, removal and the neighbours' links, the boxes
// of paths and ropes, and the turned derivative of a path.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "anim/animkeys.h"
#include "core/dynarray.h"
#include "core/qorncrc32.h"
#include "physics/pathisectinterface.h"
#include "physics/pathmgr.h"
#include "tests/anim/tracktestutil.h"

namespace {

// A rope hanging straight down from top, of the given length: the distance from a point to
// its axis while the point is beside it.
class TestRope : public PathISectInterface {
 public:
  using PathISectInterface::TestPoint;
  TestRope(V_t top, float length, int active) : PathISectInterface(0, nullptr, nullptr), mTop(top), mLength(length) {
    V_t bottom = {top.x, top.y - length, top.z};
    InitRope(active, &mTop, &bottom, 0.1f);
  }
  int GetType() override { return (int)PathMgr::kTypeSwingRope; }
  int TestPoint(const V_t* p, V_t* nearest, float* distance) override {
    if (!IsActive() || p->y > mTop.y || p->y < mTop.y - mLength) return 0;
    *nearest = {mTop.x, p->y, mTop.z};
    *distance = std::hypot(p->x - mTop.x, p->z - mTop.z);
    return 1;
  }
  V_t mTop;
  float mLength;
};

// A wall facing +x at x = mX: the distance in front of it.
class TestWall : public PathISectInterface {
 public:
  using PathISectInterface::TestPoint;
  explicit TestWall(float x) : PathISectInterface(0, nullptr, nullptr), mX(x) {
    mFlags |= kFlagActive;
    InitSurface(this);
  }
  int GetType() override { return (int)PathMgr::kTypeClimbable; }
  int TestPoint(const V_t* p, V_t* nearest, float* distance) override {
    if (p->x < mX) return 0;
    *nearest = {mX, p->y, p->z};
    *distance = p->x - mX;
    return 1;
  }
  float mX;
};

// A ledge: a path piece that answers only the path form of the test.
class TestLedge : public PathISectInterface {
 public:
  static constexpr int kType = (int)CrcExact("ledge");
  TestLedge() : PathISectInterface(0, nullptr, nullptr) { InitPath(1, nullptr); }
  int GetType() override { return kType; }
};

// A line along x at height y: the timed test answers the time (x in ticks of 480 a unit) and
// the distance of points within 0.5 of it.
class TestLine : public PathISectInterface {
 public:
  static constexpr int kType = (int)CrcExact("zipline");
  using PathISectInterface::TestPoint;
  explicit TestLine(float y) : PathISectInterface(0, nullptr, nullptr), mY(y) { InitPath(1, nullptr); }
  int GetType() override { return kType; }
  int TestPoint(const V_t* p, float* time, float* distance) override {
    const float d = std::hypot(p->y - mY, p->z);
    if (!IsActive() || d > 0.5f) return 0;
    *time = p->x * 480.0f;
    *distance = d;
    return 1;
  }
  float mY;
};

class Paths : public testing::Test {
 protected:
  void SetUp() override {
    PathMgr::Create();
    ASSERT_NE(PathMgr::mpMgr, nullptr);
  }
  void TearDown() override { PathMgr::Destroy(); }
  static int NumPaths() { return DynArray_NumElements(PathMgr::mpMgr->mpPaths); }
  static int NumSurfaces() { return DynArray_NumElements(PathMgr::mpMgr->mpSurfaces); }
};

TEST_F(Paths, NearestPieceByKind) {
  auto ropeA = std::make_unique<TestRope>(V_t{0, 10, 0}, 8.0f, 1);
  auto ropeB = std::make_unique<TestRope>(V_t{2, 10, 0}, 8.0f, 1);
  TestRope inactive(V_t{1, 10, 0}, 8.0f, 0);  // right between them, but never hit
  TestWall wall(-1.0f);
  TestLedge ledge;
  EXPECT_EQ(NumPaths(), 4);  // the inactive rope and the ledge are listed too
  EXPECT_EQ(NumSurfaces(), 1);
  EXPECT_EQ(inactive.mFlags & PathISectInterface::kFlagActive, 0u);

  const int rope = (int)PathMgr::kTypeSwingRope, climb = (int)PathMgr::kTypeClimbable, any = PathMgr::kAnyKind;
  const struct {
    const char* what;
    V_t point;
    int kind;
    PathISectInterface* expected;
    float distance;
  } cases[] = {
      {"equal distances: the first in list order", {1, 5, 0}, rope, ropeA.get(), 1.0f},
      {"the nearer rope", {1.5f, 5, 0}, rope, ropeB.get(), 0.5f},
      {"any kind: the wall is nearer", {-0.6f, 5, 0}, any, &wall, 0.4f},
      {"any kind: the rope is nearer", {-0.2f, 5, 0}, any, ropeA.get(), 0.2f},
      {"ropes only: the wall is not asked", {-0.6f, 5, 0}, rope, ropeA.get(), 0.6f},
      {"surfaces only", {1.5f, 5, 0}, climb, &wall, 2.5f},
      {"below every rope, behind the wall", {-2, 0, 0}, any, nullptr, 0},
      {"the ledges' type tests nothing", {1, 5, 0}, TestLedge::kType, nullptr, 0},
      {"an unknown kind tests nothing", {1, 5, 0}, 12345, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    float distance = -7.0f;
    V_t nearest = {-7, -7, -7};
    EXPECT_EQ(PathMgr::ISect(&c.point, &distance, &nearest, c.kind), c.expected);
    if (c.expected) {
      EXPECT_FLOAT_EQ(distance, c.distance);
      EXPECT_FLOAT_EQ(nearest.y, c.point.y);
    } else {
      EXPECT_EQ(distance, -7.0f);
    }
  }

  // Removing the first of two equal ropes leaves the order of the rest: the second wins.
  ropeA.reset();
  EXPECT_EQ(NumPaths(), 3);
  const V_t middle = {1, 5, 0};
  float distance = 0;
  V_t nearest;
  EXPECT_EQ(PathMgr::ISect(&middle, &distance, &nearest, rope), ropeB.get());
  ropeB.reset();
  EXPECT_EQ(PathMgr::ISect(&middle, &distance, &nearest, rope), nullptr);
}

TEST_F(Paths, DestroyingAMiddleLedgeClearsItsNeighboursLinks) {
  TestLedge first, last;
  auto middle = std::make_unique<TestLedge>();
  first.mpNext = middle.get();
  middle->mpPrev = &first;
  middle->mpNext = &last;
  last.mpPrev = middle.get();
  EXPECT_EQ(NumPaths(), 3);
  middle.reset();
  EXPECT_EQ(first.mpNext, nullptr);
  EXPECT_EQ(last.mpPrev, nullptr);
  EXPECT_EQ(NumPaths(), 2);
  // Without a registry, pieces come and go all the same.
  PathMgr::Destroy();
  TestLedge loose;
  const V_t origin = {0, 0, 0};
  EXPECT_EQ(PathMgr::ISect(&origin, nullptr, nullptr, -1), nullptr);
}

TEST_F(Paths, BoxesOfPathsAndRopesAndTheTurnedDerivative) {
  // Two Bezier keys: points, in and out handles (x from 0 to 3 with handles reaching -1 and 5).
  const TestTrack track = MakeTrack(kKeyBezV, 0,
                                    {{0, {-1, 0, 0, 1, 2, 0, 0, 0, 0}}, {3, {2, 0, 0, 5, 0, 1, 3, 0, -4}}});
  struct Path : PathISectInterface {
    Path() : PathISectInterface(0, nullptr, nullptr) {}
  } path;
  path.InitPath(0, track);
  EXPECT_EQ(path.mFlags & PathISectInterface::kFlagActive, 0u);
  EXPECT_EQ(NumPaths(), 1);
  const float margin = 2.0f;
  EXPECT_FLOAT_EQ(path.mBox.min.x, -1 - margin);
  EXPECT_FLOAT_EQ(path.mBox.max.x, 5 + margin);
  EXPECT_FLOAT_EQ(path.mBox.min.y, 0 - margin);
  EXPECT_FLOAT_EQ(path.mBox.max.y, 2 + margin);
  EXPECT_FLOAT_EQ(path.mBox.min.z, -4 - margin);
  EXPECT_FLOAT_EQ(path.mBox.max.z, 1 + margin);

  TestRope rope(V_t{4, 10, 6}, 5.0f, 1);
  EXPECT_FLOAT_EQ(rope.mBox.min.x, 4 - 0.2f);
  EXPECT_FLOAT_EQ(rope.mBox.max.x, 4 + 0.2f);
  EXPECT_FLOAT_EQ(rope.mBox.min.y, 5 - 0.1f);
  EXPECT_FLOAT_EQ(rope.mBox.max.y, 10 + 0.1f);
  EXPECT_FLOAT_EQ(rope.mBox.max.z, 6 + 0.2f);
  TestRope slack(V_t{4, 10, 6}, 5.0f, 0);  // inactive: no box
  EXPECT_EQ(slack.mBox.max.y, 0.0f);

  // A straight vector track along x: its derivative turned a quarter about y points along -z.
  const TestTrack line = MakeTrack(kKeyLinV, 0, {{0, {0, 0, 0}}, {4, {8, 0, 0}}});
  Mtx_t quarter;
  Corvanth::Math::Identity(&quarter);
  quarter.m[0] = 0, quarter.m[2] = -1, quarter.m[8] = 1, quarter.m[10] = 0;
  quarter.m[12] = 100;  // the translation is not applied
  unsigned short cursor = 0;
  V_t d;
  PathMgr::Calc(line, &quarter, 2.0f, &cursor, &d);
  EXPECT_NEAR(d.x, 0.0f, 1e-5f);
  EXPECT_NEAR(d.z, -8.0f, 1e-5f);
}

TEST_F(Paths, TheNearestLineOfATypeAnswersItsTimeWhereThePointMeetsIt) {
  TestLine low(1.0f), high(1.6f);
  TestLedge ledge;  // another type: never asked
  TestRope rope(V_t{2, 3, 0}, 3.0f, 1);
  float t = -1.0f;
  const V_t between = {2, 1.4f, 0};  // 0.4 above the low line, 0.2 below the high one
  EXPECT_EQ(PathMgr::ISectTimed(&between, TestLine::kType, &t), &high);
  EXPECT_EQ(t, 960.0f);
  const V_t near = {3, 0.8f, 0};
  EXPECT_EQ(PathMgr::ISectTimed(&near, TestLine::kType, &t), &low);
  EXPECT_EQ(t, 1440.0f);
  const V_t away = {3, 5, 0};
  t = -1.0f;
  EXPECT_EQ(PathMgr::ISectTimed(&away, TestLine::kType, &t), nullptr);
  EXPECT_EQ(t, -1.0f);
  EXPECT_EQ(PathMgr::ISectTimed(&between, (int)PathMgr::kTypeSwingRope, &t), nullptr);  // the rope's sphere test is not timed
  EXPECT_EQ(PathMgr::ISectTimed(nullptr, TestLine::kType, &t), nullptr);
}

}  // namespace
