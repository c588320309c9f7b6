// Avoidance: an agent walking on a flat floor with discs in its way (readers of the test's
// own and other agents) gets a heading around them, or holds still; and the walls of a
// reader's walking-map sector that it stands close to.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/maparea.h"
#include "ai/mapcellmgr.h"
#include "person/personsim.h"
#include "render/varnis.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/heldmap.h"

namespace {

using aitest::Obstacle;
using aitest::Registered;

constexpr float kLookahead = 2.0f;  // an agent without a class
constexpr float kClearance = 0.1f;  // kept between two discs

class AvoidTest : public aitest::AgentFixture {
 protected:
  static constexpr V_t kAt = {4.0f, 0.0f, 4.0f};  // the middle of a grid cell
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    Varnis_CamEye = kAt;
    Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
    AiSpatialMgr::InitCamera();
    mpAgent = Agent(1, kAt);
    ASSERT_NE(mpAgent, nullptr);
  }
  // An agent standing at the spot, in the grid.
  static AiNpc* Agent(int id, V_t at) {
    AiNpc* a = AgentAt(id, at);
    Frames(1);
    return a;
  }
  static V_t Off(float x, float z) { return {kAt.x + x, 0.0f, kAt.z + z}; }
  // One avoidance pass with the agent walking at speed 1 along the heading (a bearing).
  void Pass(float heading, float speed = 1.0f) {
    AiNpcVariables& v = mpAgent->mVars;
    v.mMoveTargetDir = {5.0f * std::cos(heading), 0.0f, 5.0f * std::sin(heading)};
    v.mpPerson->mVel = {speed * std::cos(heading), 0.0f, speed * std::sin(heading)};
    AiSpatialMgr::CalculateFlockAdjustVel();
  }
  bool Avoiding() const { return mpAgent->mVars.mFlags & kAiVarAvoiding; }
  bool Holding() const { return mpAgent->mVars.mFlags & kAiVarHoldStill; }
  // How far the line from the agent along its avoidance direction passes the point
  // (the distance to it when it lies behind).
  float Clears(const V_t& q) const {
    const V_t& d = mpAgent->mVars.mAvoidDir;
    const V_t v = {q.x - kAt.x, 0.0f, q.z - kAt.z};
    const float t = v.x * d.x + v.z * d.z;
    if (t <= 0.0f) return std::sqrt(v.x * v.x + v.z * v.z);
    return std::sqrt(std::fmax(0.0f, v.x * v.x + v.z * v.z - t * t));
  }
  float Reach(float radius) const { return mpAgent->GetRadius() + radius + kClearance; }

  AiNpc* mpAgent = nullptr;
};

// Readers beside, behind, off the line or beyond the look-ahead are not in the way; one in
// the way turns the agent to the side away from it (the nearer edge of its blocked range),
// along a heading that passes it by the reach, also where the range wraps round the back.
TEST_F(AvoidTest, AReaderInTheWayTurnsTheAgentToTheNearerEdge) {
  const float r = Reach(0.5f);
  const float kPi = 3.14159265f;
  const struct {
    const char* what;
    float heading;
    float x, z;  // the reader, from the agent
    int side;    // 0: not avoiding; else the sign of the avoidance direction's z
  } cases[] = {
      {"nothing", 0.0f, 30.0f, 0.0f, 0},
      {"beside (projection 0)", 0.0f, 0.0f, 0.5f, 0},
      {"behind", 0.0f, -1.5f, 0.2f, 0},
      {"off the line", 0.0f, 2.0f, r + 0.05f, 0},
      {"beyond the look-ahead", 0.0f, r + kLookahead + 0.05f, 0.0f, 0},
      {"just within the look-ahead", 0.0f, r + kLookahead - 0.05f, 0.2f, -1},
      {"ahead, a little left", 0.0f, 2.0f, 0.3f, -1},
      {"ahead, a little right", 0.0f, 2.0f, -0.3f, 1},
      {"west, across the back", kPi, -2.0f, 0.3f, -1},
      {"west, across the back, other side", kPi, -2.0f, -0.3f, 1},
      {"north", kPi / 2, 0.3f, 2.0f, 1},  // a reader at +x: the way turns to -x, z stays ahead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Registered q(Off(c.x, c.z));
    Pass(c.heading);
    ASSERT_EQ(Avoiding(), c.side != 0);
    EXPECT_FALSE(Holding());
    EXPECT_EQ(q.reader.mFlags & AiSpatialReader::kFlagSelected, 0);
    if (c.side == 0) continue;
    const V_t& d = mpAgent->mVars.mAvoidDir;
    EXPECT_NEAR(d.x * d.x + d.z * d.z, 1.0f, 1e-5f);
    EXPECT_EQ(d.y, 0.0f);
    if (c.heading == kPi / 2)
      EXPECT_LT(d.x, 0.0f);
    else
      EXPECT_EQ(d.z > 0.0f ? 1 : -1, c.side);
    EXPECT_GT(Clears(q.reader.mAt), r);
    EXPECT_LT(Clears(q.reader.mAt), r + 0.15f);  // the nearer edge, not a wide berth
  }
}

// A wall by the agent on the side it would turn to sends it round the other edge; walls on
// both sides make it hold still. A reader's own walls count as well.
TEST_F(AvoidTest, AWallOnTheNearerSideTurnsItTheOtherWay) {
  const V_t kWallRight = {0, 0, 1};  // inward normal of a wall on the -z side
  const V_t kWallLeft = {0, 0, -1};
  const struct {
    const char* what;
    std::vector<V_t> agentWalls, readerWalls;
    bool holds;
    int side;
  } cases[] = {
      {"no wall", {}, {}, false, -1},
      {"a wall where it would turn", {kWallRight}, {}, false, 1},
      {"a wall on the far side", {kWallLeft}, {}, false, -1},
      {"the reader's wall where it would turn", {}, {kWallRight}, false, 1},
      {"walls on both sides", {kWallRight, kWallLeft}, {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Registered q(Off(2.0f, 0.3f));
    mpAgent->mEdgeCount = (u8)c.agentWalls.size();
    for (size_t i = 0; i < c.agentWalls.size(); ++i) mpAgent->mEdges[i] = c.agentWalls[i];
    q.reader.mEdgeCount = (u8)c.readerWalls.size();
    for (size_t i = 0; i < c.readerWalls.size(); ++i) q.reader.mEdges[i] = c.readerWalls[i];
    Pass(0.0f);
    EXPECT_EQ(Holding(), c.holds);
    EXPECT_EQ(Avoiding(), !c.holds);
    if (!c.holds) {
      EXPECT_EQ(mpAgent->mVars.mAvoidDir.z > 0.0f ? 1 : -1, c.side);
      EXPECT_GT(Clears(q.reader.mAt), Reach(0.5f));
    }
  }
  mpAgent->mEdgeCount = 0;
}

// Two readers whose blocked ranges overlap are passed as one: the heading clears both,
// whichever of them is met first.
TEST_F(AvoidTest, OverlappingReadersMergeIntoOneRange) {
  for (int first = 0; first < 2; ++first) {
    SCOPED_TRACE(first);
    const V_t a = Off(2.0f, -0.35f), b = Off(2.0f, 0.45f);
    auto one = std::make_unique<Registered>(first == 0 ? a : b);
    auto two = std::make_unique<Registered>(first == 0 ? b : a);
    Pass(0.0f);
    ASSERT_TRUE(Avoiding());
    EXPECT_FALSE(Holding());
    EXPECT_GT(Clears(a), Reach(0.5f));
    EXPECT_GT(Clears(b), Reach(0.5f));
  }
}

// Readers all round: the agent holds still, and keeps looking while it stands (a standing
// agent otherwise is left alone); once the way is free it walks on.
TEST_F(AvoidTest, ReadersAllRoundMakeItHoldStill) {
  std::vector<std::unique_ptr<Registered>> ring;
  for (int i = 0; i < 8; ++i) {
    const float a = (float)i * 0.785398f;
    ring.push_back(std::make_unique<Registered>(Off(1.4f * std::cos(a), 1.4f * std::sin(a))));
  }
  Pass(0.3f);
  EXPECT_TRUE(Holding());
  Pass(0.3f, 0.0f);  // standing, holding still: looked at again
  EXPECT_TRUE(Holding());
  ring.clear();
  Pass(0.3f, 0.0f);
  EXPECT_FALSE(Holding());
  EXPECT_FALSE(Avoiding());
  // Standing without holding still: not looked at, whatever is in the way.
  Registered q(Off(2.0f, 0.3f));
  Pass(0.0f, 0.0f);
  EXPECT_FALSE(Avoiding());
}

// Another agent is avoided like any reader, but not once it is dead; an agent in a vehicle
// or ignoring avoidance avoids nothing.
TEST_F(AvoidTest, ADeadAgentIsNoObstacleAndSomeAgentsAvoidNothing) {
  AiNpc* other = Agent(2, Off(2.0f, 0.3f));
  ASSERT_NE(other, nullptr);
  const struct {
    const char* what;
    u32 otherFlags, agentFlags;
    u16 varFlags;
    bool avoids;
  } cases[] = {
      {"an agent in the way", 0, 0, 0, true},
      {"a dead agent in the way", AiNpc::kFlagDead, 0, 0, false},
      {"the agent in a vehicle", 0, AiNpc::kFlagInVehicle, 0, false},
      {"the agent ignoring avoidance", 0, 0, kAiVarIgnoreAvoidance, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    other->mFlags = c.otherFlags;
    mpAgent->mFlags = c.agentFlags;
    mpAgent->mVars.mFlags = (u16)(kAiVarAvoiding | c.varFlags);  // cleared by every pass
    Pass(0.0f);
    EXPECT_EQ(Avoiding(), c.avoids);
    EXPECT_EQ(static_cast<AiSpatialReader*>(other)->mFlags & AiSpatialReader::kFlagSelected, 0);
  }
  other->mFlags = 0;
  mpAgent->mFlags = 0;
  mpAgent->mVars.mFlags = 0;
}

// ---- Walls ----------------------------------------------------------------------------------

// A one-cell walking map: "strip", one unit wide; "room" with two portals on its east side,
// a long one into "side" and a short one (shorter than twice a disc's reach) into "nook".
class EdgesTest : public aitest::AgentFixture {
 protected:
  static constexpr u32 kStrip = 5u << 16, kRoom = kStrip | 1;
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    ASSERT_TRUE(mMap.Hold("cell yard 5\nbox -10 -5 -10 20 10 20\n"
                          "sector strip walk floor 0 ceiling 3 outline 0 0 1 0 1 10 0 10\n"
                          "sector room walk floor 0 ceiling 3 outline 2 -2 6 -2 6 6 2 6\n"
                          "sector side walk floor 0 ceiling 3 outline 6 0 10 0 10 4 6 4\n"
                          "sector nook walk floor 0 ceiling 3 outline 6 4.5 8 4.5 8 5.7 6 5.7\n"
                          "portal room side 6 0 0 6 0 4\n"
                          "portal room nook 6 0 4.5 6 0 5.7\n"));
  }
  void TearDown() override {
    mMap.Release();
    MapCellMgr::Destroy();
    AgentFixture::TearDown();
  }
  aitest::HeldMap mMap;
};

// A reader with a hull of the test's own.
struct HullReader : Obstacle {
  HullReader(V_t at, std::vector<AiHullPoint> hull) : Obstacle(at, 0.0f), mHull(std::move(hull)) {}
  const AiHullPoint* GetHullPoints() override { return mHull.data(); }
  int GetNumOfHullPoints() override { return (int)mHull.size(); }
  std::vector<AiHullPoint> mHull;
};

TEST_F(EdgesTest, TheClosedSidesNearAReader) {
  const V_t kIntoX = {1, 0, 0}, kBackX = {-1, 0, 0}, kIntoZ = {0, 0, 1};
  const struct {
    const char* what;
    u32 sector;
    V_t at;
    int done;
    std::vector<V_t> edges;  // in any order; three wrap the count to 0
  } cases[] = {
      {"in the strip's middle: both long sides", kStrip, {0.5f, 0, 5}, 1, {kIntoX, kBackX}},
      {"at the strip's end: three sides, the count wraps", kStrip, {0.5f, 0, 0.5f}, 1, {}},
      {"in the room's middle", kRoom, {4, 0, 2}, 1, {}},
      {"by the long portal, room on both sides", kRoom, {5.8f, 0, 2}, 1, {}},
      {"just outside, by the long portal", kRoom, {6.4f, 0, 2}, 1, {}},
      {"too near the portal's south end", kRoom, {5.8f, 0, 0.5f}, 1, {kBackX}},
      {"too near the portal's north end", kRoom, {5.8f, 0, 3.5f}, 1, {kBackX}},
      {"by the short portal", kRoom, {5.8f, 0, 5.1f}, 1, {kBackX}},
      {"by the room's south wall", kRoom, {4, 0, -1.5f}, 1, {kIntoZ}},
      {"outside the room", kRoom, {6.6f, 0, 2}, 0, {}},
      {"no sector", kAiMapNone, {4, 0, 2}, 0, {}},
      {"a cell not loaded", 9u << 16, {4, 0, 2}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Obstacle r(c.at, 0.3f);
    r.mEdgeCount = 2;
    EXPECT_EQ(r.UpdateMapAreaEdges((int)c.sector), c.done);
    if (c.what == std::string("at the strip's end: three sides, the count wraps")) {
      // The three walls are still there, only the count is back at 0.
      float sum = 0.0f;
      for (const V_t& e : r.mEdges) sum += e.x + 2.0f * e.z;
      EXPECT_FLOAT_EQ(sum, 2.0f);
    }
    ASSERT_EQ((size_t)r.mEdgeCount, c.edges.size());
    for (const V_t& want : c.edges) {
      bool found = false;
      for (int i = 0; i < r.mEdgeCount; ++i)
        found = found || (r.mEdges[i].x == want.x && r.mEdges[i].y == want.y && r.mEdges[i].z == want.z);
      EXPECT_TRUE(found) << want.x << " " << want.z;
    }
  }
}

TEST_F(EdgesTest, AClosedPortalIsAWallAndHullsAreTestedPointByPoint) {
  Obstacle r({5.8f, 0, 2}, 0.3f);
  MapAreaPortalNew* portal = mMap.PortalBetween(kRoom, kRoom + 1);
  ASSERT_NE(portal, nullptr);
  portal->closed = 1;
  EXPECT_EQ(r.UpdateMapAreaEdges((int)kRoom), 1);
  EXPECT_EQ(r.mEdgeCount, 1);
  portal->closed = 0;
  EXPECT_EQ(r.UpdateMapAreaEdges((int)kRoom), 1);
  EXPECT_EQ(r.mEdgeCount, 0);

  // Hull points 0.4 either side of the strip's middle are near both long sides; one that
  // reaches past a side puts the reader outside.
  HullReader inside({0.5f, 0, 5}, {{0.4f, 0.0f}, {0.4f, 3.14159265f}});
  EXPECT_EQ(inside.UpdateMapAreaEdges((int)kStrip), 1);
  EXPECT_EQ(inside.mEdgeCount, 2);
  HullReader across({0.5f, 0, 5}, {{0.6f, 0.0f}});
  EXPECT_EQ(across.UpdateMapAreaEdges((int)kStrip), 0);
}

}  // namespace
