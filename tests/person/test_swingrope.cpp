// Swing ropes placed as objects (length 4, top at y 10): the grab test, grabs and the
// start of a swing, climbing limits, the pendulum dying down after the person lets go,
// steering against the swing, messages and persistence, the tube drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "components/gameplay/swingropecomponent.h"
#include "physics/pathmgr.h"
#include "platform/gx/gxstandin.h"
#include "render/gl.h"
#include "tests/person/splinefixture.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;

constexpr const char* kRopeArchetypes = R"(<archetypes>
  <archetype name="swingrope" persistent="false">
    <component name="rope" type="swingrope"/>
  </archetype>
</archetypes>)";

class SwingRopeTest : public SplineFixture {
 protected:
  void SetUp() override {
    SplineFixture::SetUp();
    if (HasFatalFailure()) return;
    ArchetypeMgr::ParseFile(kRopeArchetypes, (int)std::strlen(kRopeArchetypes));
    PathMgr::Create();
  }
  void TearDown() override {
    SplineFixture::TearDown();
    PathMgr::Destroy();
  }
  struct Params {
    float length = 4.0f, topGap = 1.0f, maxSpeed = 90.0f, pieceLength = 1.0f, radius = 0.1f;
    bool on = true;
  };
  // A rope object of that name with its top at the place.
  SwingRopeComponent* Rope(const char* name, V_t top) { return Rope(name, top, Params()); }
  SwingRopeComponent* Rope(const char* name, V_t top, const Params& r) {
    using S = SwingRopeComponent;
    auto f = [](float v) {
      u32 w;
      std::memcpy(&w, &v, 4);
      return w;
    };
    std::string records = "entry 14\n" + romtext::Record(CrcLower("rope"), 0, {(u32)S::kType}, false);
    records += romtext::Record(S::kKeyOnAtReset, 2, {r.on ? 1u : 0u}, false);
    records += romtext::Record(S::kKeyOnMsg, 2, {CrcLower("rope_on")}, false);
    records += romtext::Record(S::kKeyOffMsg, 2, {CrcLower("rope_off")}, false);
    records += romtext::Record(S::kKeyRadius, 1, {f(r.radius)}, false);
    records += romtext::Record(S::kKeyLength, 1, {f(r.length)}, false);
    records += romtext::Record(S::kKeyTopGap, 1, {f(r.topGap)}, false);
    records += romtext::Record(S::kKeyPieceLength, 1, {f(r.pieceLength)}, false);
    records += romtext::Record(S::kKeyMaxSpeed, 1, {f(r.maxSpeed)}, true);
    records += "end\n";
    Load(romtext::Rom(name, "swingrope", top, records));
    ComponentContainer* c = Place(name);
    if (!c) return nullptr;
    c->UpdateCompMtx();
    return static_cast<SwingRopeComponent*>(c->GetComponentByType(S::kType));
  }
  // A person standing at the place facing +z (forward axis (0, 0, 1)).
  PersonSim* Holder(V_t at) { return Railed(&mRailed, at, kHalfPi); }
  static void Run(SwingRopeComponent* rope, int frames, float dt = kStep) {
    for (int i = 0; i < frames; ++i) rope->Update(dt);
  }
};

TEST_F(SwingRopeTest, GrabsStartsAndClimbingLimits) {
  SwingRopeComponent* rope = Rope("rope_a", {0, 10, 0});
  ASSERT_NE(rope, nullptr);
  EXPECT_EQ(rope->mOn, 1);
  ExpectNear(rope->maWorld[1], {0, 7, 0}, 1e-5f, "hold point three quarters down");
  ExpectNear(rope->maWorld[2], {0, 6, 0}, 1e-5f, "end");
  PersonSim* p = Holder({0, 0, 0});
  const V_t still = {0, 0, 0};
  // A grab below the end is refused; just above it accepted.
  const V_t below = {0, 5.99f, 0}, above = {0, 6.01f, 0};
  EXPECT_EQ(rope->StartSwinging(p, &below, &still), 0);
  EXPECT_EQ(rope->mpPerson, nullptr);
  EXPECT_EQ(rope->StartSwinging(p, &above, &still), 1);
  EXPECT_EQ(rope->mpPerson, p);
  EXPECT_EQ(rope->mSwinging, 1);
  EXPECT_NEAR(rope->GetHoldingLength(), 3.99f, 1e-4f);

  // A start above the cap (90 degrees a second): exactly the cap, signed by the steering
  // against the person's forward axis.
  struct Case {
    V_t steer;
    float angVel;
  } cases[] = {{{0, 0, 1}, kHalfPi}, {{0, 0, -1}, -kHalfPi}, {{1, 0, 0}, -kHalfPi}};
  const V_t fast = {0, 0, 40};
  for (const Case& c : cases) {
    *p->mpLocoMotion->GetDirection() = c.steer;
    ASSERT_EQ(rope->StartSwinging(p, &above, &fast), 1);
    EXPECT_FLOAT_EQ(rope->mAngVel, c.angVel) << c.steer.x << " " << c.steer.z;
    EXPECT_FLOAT_EQ(rope->mAmplitude, kHalfPi);
  }
  rope->EndSwinging();

  // Climbing (parameter 6 = 1): up is refused 1 below the top, down less than 1 above the end.
  struct Climb {
    float below;  // the hold point under the top
    float speed;
    int taken;
  } climbs[] = {{1.0f, 1.0f, 0}, {1.01f, 1.0f, 1}, {3.01f, -1.0f, 0}, {3.0f, -1.0f, 1}, {2.0f, -1.0f, 1}};
  for (const Climb& c : climbs) {
    rope->maLocal[1] = {0, -c.below, 0};
    rope->mClimbSpeed = 0.0f;
    EXPECT_EQ(rope->SetClimbVel(c.speed), c.taken) << c.below << " " << c.speed;
    EXPECT_EQ(rope->mClimbSpeed, c.taken ? c.speed : 0.0f);
  }
  // A climb moves the hold point towards the top by speed x time, once.
  rope->mSwinging = 0;
  rope->maLocal[1] = {0, -2, 0};
  ASSERT_EQ(rope->SetClimbVel(1.2f), 1);
  Run(rope, 1, 0.5f);
  EXPECT_NEAR(rope->GetHoldingLength(), 1.4f, 1e-5f);
  Run(rope, 1, 0.5f);
  EXPECT_NEAR(rope->GetHoldingLength(), 1.4f, 1e-5f);
  p->Destroy();
}

TEST_F(SwingRopeTest, LetGoItDiesDownAndSteeringAgainstItDamps) {
  SwingRopeComponent* rope = Rope("rope_b", {0, 10, 0});
  ASSERT_NE(rope, nullptr);
  PersonSim* p = Holder({0, 0, 0});
  const V_t grab = {0, 7, 0}, v = {0, 0, 1.5f}, steer = {0, 0, 1};
  *p->mpLocoMotion->GetDirection() = steer;
  ASSERT_EQ(rope->StartSwinging(p, &grab, &v), 1);
  EXPECT_FLOAT_EQ(rope->mAngVel, 0.5f);  // 1.5 m/s at 3 m
  Run(rope, 30);
  EXPECT_GT(LengthSq(rope->mHoldVel), 0.0f);
  V_t dir;
  rope->GetSwingDir(&dir);
  EXPECT_NEAR(Length(dir), 1.0f, 1e-5f);
  // Let go: from the next update on the swing is damped by 0.8 at each bottom pass.
  rope->EndSwinging();
  EXPECT_EQ(rope->mpPerson, nullptr);
  float amplitude = rope->mAmplitude;
  int passes = 0, frames = 0;
  for (; frames < 60 * 120 && rope->mSwinging; ++frames) {
    const float before = rope->mAmplitude;
    rope->Update(kStep);
    if (rope->mSwinging && rope->mAmplitude < before) {
      // Both the speed and the amplitude are cut at the pass (the amplitude then follows
      // the speed if that is still above it).
      EXPECT_NEAR(rope->mAmplitude / before, 0.8f, 0.01f) << frames;
      EXPECT_EQ(rope->mDampFactor, 0.8f);
      ++passes;
    }
  }
  EXPECT_EQ(rope->mSwinging, 0) << "still swinging after " << frames << " frames";
  EXPECT_GE(passes, 3);
  EXPECT_EQ(rope->mAmplitude, 0.0f);
  EXPECT_EQ(rope->mAutoCease, 0);
  EXPECT_EQ(rope->maLocal[1].x, rope->maLocal[0].x);
  EXPECT_EQ(rope->maLocal[1].z, rope->maLocal[0].z);
  EXPECT_LT(amplitude, 2.0f);
  ExpectNear(rope->mHoldVel, {0, 0, 0}, 0.0f, "still");

  // Steering against the swing damps it at 0.85; a later cease of 0.95 changes nothing,
  // one of 0.5 lowers it.
  ASSERT_EQ(rope->StartSwinging(p, &grab, &v), 1);
  const V_t against = {0, 0, -1};
  rope->SetSwingVel(&against, 3.0f);
  EXPECT_EQ(rope->mDamping, 1);
  EXPECT_FLOAT_EQ(rope->mDampFactor, 0.85f);
  EXPECT_EQ(rope->mPush, 0.0f);
  rope->CeaseSwing(0.95f);
  EXPECT_FLOAT_EQ(rope->mDampFactor, 0.85f);
  rope->CeaseSwing(0.5f);
  EXPECT_FLOAT_EQ(rope->mDampFactor, 0.5f);
  // Along it: a push, undamped.
  rope->SetSwingVel(&steer, 3.0f);
  EXPECT_EQ(rope->mDamping, 0);
  EXPECT_EQ(rope->mPush, 3.0f);
  // While holding, the person's hands are carried to the hold point.
  Run(rope, 1);
  V_t hands;
  p->GetSwingPos(&hands);
  ExpectNear(rope->mDrawnHold, hands, 1e-5f, "drawn at the hands");
  rope->EndSwinging();
  p->Destroy();
}

TEST_F(SwingRopeTest, TheGrabTestFindsTheNearerSegmentOfATestableRope) {
  SwingRopeComponent* rope = Rope("rope_c", {0, 10, 0});
  Params off;
  off.on = false;
  SwingRopeComponent* hidden = Rope("rope_d", {5, 10, 0}, off);
  ASSERT_NE(rope, nullptr);
  ASSERT_NE(hidden, nullptr);
  // Bend the rope: the hold point out along x, so the two segments differ.
  rope->maWorld[1] = {1, 7, 0};
  struct Case {
    V_t p;
    int hit;
    V_t foot;
    float d2;
  } cases[] = {
      {{0.5f, 8.5f, 1}, 1, {0.5f, 8.5f, 0}, 1.0f},                   // on the upper segment
      {{0.5f, 6.5f, 0.5f}, 1, {0.5f, 6.5f, 0}, 0.25f},               // on the lower one
      {{0, 11, 0}, 0, {}, 0},                                         // above the top
      {{0, 5, 0}, 0, {}, 0},                                          // below the end
      {{0.5f, 7.0f, 0}, 1, {0.75f, 6.75f, 0}, 0.125f},               // by both: the nearer
      {{1.2f, 7.0f, 0}, 0, {}, 0},                                    // outside the bend: past both
  };
  for (const Case& c : cases) {
    V_t foot = {9, 9, 9};
    float d2 = -1.0f;
    EXPECT_EQ(rope->TestPoint(&c.p, &foot, &d2), c.hit) << c.p.x << " " << c.p.y;
    if (c.hit) {
      ExpectNear(foot, c.foot, 1e-4f, "foot");
      EXPECT_NEAR(d2, c.d2, 1e-4f);
    }
  }
  // Through the registry by the rope kind.
  const V_t near = {0.5f, 8.5f, 1};
  float d2 = 0.0f;
  V_t at;
  EXPECT_EQ(PathMgr::ISect(&near, &d2, &at, (int)PathMgr::kTypeSwingRope), rope);
  // A rope off at its set-up is never found, not even after its on message.
  const V_t byHidden = {5, 8, 0.1f};
  EXPECT_EQ(hidden->TestPoint(&byHidden, &at, &d2), 0);
  hidden->Message((int)CrcLower("rope_on"));
  EXPECT_EQ(hidden->mOn, 1);
  EXPECT_EQ(hidden->TestPoint(&byHidden, &at, &d2), 0);
}

TEST_F(SwingRopeTest, MessagesPersistenceAndTheFrameOfNoTime) {
  SwingRopeComponent* rope = Rope("rope_e", {0, 10, 0});
  ASSERT_NE(rope, nullptr);
  const int on = (int)CrcLower("rope_on"), off = (int)CrcLower("rope_off");
  rope->Message(off);
  EXPECT_EQ(rope->mOn, 0);
  EXPECT_EQ(rope->Render(1), 0);
  rope->Message(on);
  EXPECT_EQ(rope->mOn, 1);
  u8 block[4] = {9, 9, 9, 9};
  EXPECT_EQ(rope->PersistenceSize(), 4);
  EXPECT_EQ(rope->PersistenceSave(block), block + 4);
  EXPECT_EQ(be_load<u32>(block), 1u);
  be_store<u32>(block, 0);
  rope->PersistenceLoad(block);
  EXPECT_EQ(rope->mOn, 0);
  rope->PersistenceReset();
  EXPECT_EQ(rope->mOn, 1);

  // Off keeps the swing as it is; on again it goes on.
  PersonSim* p = Holder({0, 0, 0});
  const V_t grab = {0, 7, 0}, v = {0, 0, 1.5f}, steer = {0, 0, 1};
  *p->mpLocoMotion->GetDirection() = steer;
  ASSERT_EQ(rope->StartSwinging(p, &grab, &v), 1);
  rope->EndSwinging();
  Run(rope, 10);
  rope->Message(off);
  const V_t held = rope->maLocal[1];
  const float angVel = rope->mAngVel;
  Run(rope, 10);
  ExpectNear(rope->maLocal[1], held, 0.0f, "held while off");
  EXPECT_EQ(rope->mAngVel, angVel);
  ExpectNear(rope->mHoldVel, {0, 0, 0}, 0.0f, "no velocity while off");
  rope->Message(on);
  Run(rope, 1);
  EXPECT_NE(rope->maLocal[1].z, held.z);
  // A frame of no time: nothing divides by it, the velocity is kept.
  const V_t vel = rope->mHoldVel;
  rope->Update(0.0f);
  ExpectNear(rope->mHoldVel, vel, 0.0f, "kept");
  for (const V_t& w : rope->maWorld) EXPECT_FALSE(std::isnan(w.x + w.y + w.z));
  // The hold point at the very top (a rope that lets the person climb that far): the
  // pendulum rests instead of taking the angle of nothing.
  rope->maLocal[1] = rope->maLocal[0];
  rope->mSwinging = 1;
  Run(rope, 3);
  EXPECT_FALSE(std::isnan(rope->mAngle));
  EXPECT_FALSE(std::isnan(rope->mAngVel));
  for (const V_t& w : rope->maWorld) EXPECT_FALSE(std::isnan(w.x + w.y + w.z));
  // Its upper segment has no length: the grab test takes it as the top.
  const V_t byTop = {0.1f, 10.0f, 0};
  V_t foot;
  float d2 = 0.0f;
  EXPECT_EQ(rope->TestPoint(&byTop, &foot, &d2), 1);
  ExpectNear(foot, {0, 10, 0}, 1e-3f, "the top");
  EXPECT_NEAR(d2, 0.01f, 1e-3f);
  // No steering keeps the pendulum's axis.
  rope->maLocal[1] = {0, -3, 0};
  const V_t none = {0, 0, 0};
  *p->mpLocoMotion->GetDirection() = none;
  ASSERT_EQ(rope->StartSwinging(p, &grab, &v), 1);
  Run(rope, 2);
  ExpectNear(rope->mAxis, {1, 0, 0}, 1e-5f, "axis kept");  // up x (0, 0, 1)
  EXPECT_FALSE(std::isnan(rope->mAngVel));
  rope->EndSwinging();
  p->Destroy();
}

TEST_F(SwingRopeTest, TheTubesArePiecesOfTextureAlongTheRope) {
  SwingRopeComponent* rope = Rope("rope_f", {0, 10, 0});
  ASSERT_NE(rope, nullptr);
  // Each piece is four faces of four vertices; the last, shorter piece is whole too.
  struct Case {
    V_t a, b;
    int vertices;
  } cases[] = {{{0, 10, 0}, {0, 7, 0}, 3 * 16}, {{0, 7, 0}, {0, 6.5f, 0}, 16}, {{0, 7, 0}, {0, 7, 0}, 0},
               {{0, 7, 0}, {0, 4.5f, 0}, 3 * 16}};
  for (const Case& c : cases) {
    wiiglInit();
    GXRecord_Start(false, true);
    SwingRopeComponent::RenderSegment(rope, c.a, c.b);
    int vertices = 0;
    for (const GXCallRecord& call : GXRecord_Calls()) {
      if (std::string(call.name) != "GXPrimitive") continue;
      unsigned code = 0, n = 0;
      if (std::sscanf(call.args.c_str(), "0x%X, %u", &code, &n) == 2) {
        EXPECT_EQ(code, 0x98u);
        vertices += (int)n;
      }
    }
    GXRecord_Stop();
    EXPECT_EQ(vertices, c.vertices) << c.b.y;
  }
  // Without a piece length a tube is one piece (and no top speed reads the middle phase).
  Params plain;
  plain.pieceLength = 0.0f;
  plain.maxSpeed = 0.0f;
  SwingRopeComponent* bare = Rope("rope_g", {5, 10, 0}, plain);
  ASSERT_NE(bare, nullptr);
  wiiglInit();
  GXRecord_Start(false, true);
  SwingRopeComponent::RenderSegment(bare, {5, 10, 0}, {5, 7, 0});
  int primitives = 0;
  std::string last;
  for (const GXCallRecord& call : GXRecord_Calls()) {
    if (std::string(call.name) != "GXPrimitive") continue;
    ++primitives;
    last = call.args;
  }
  GXRecord_Stop();
  EXPECT_EQ(primitives, 1);
  EXPECT_NE(last.find("0x98, 16:"), std::string::npos) << last;
  bare->mAngle = 1.0f;
  EXPECT_EQ(bare->GetSwingingPosition(), 0.5f);
}

// Values of the disc that would draw without bound: a piece of 1e-9 or a rope of 1e9 make
// a tube of at most kMaxPieces pieces; a rope beyond any float draws nothing.
TEST_F(SwingRopeTest, APieceTooShortForItsRopeIsStretchedToABoundedTube) {
  Params tiny;
  tiny.pieceLength = 1e-9f;
  SwingRopeComponent* fine = Rope("rope_h", {0, 10, 0}, tiny);
  Params huge;
  huge.length = 1e9f;
  SwingRopeComponent* tall = Rope("rope_i", {0, 10, 0}, huge);
  ASSERT_TRUE(fine && tall);
  constexpr int kMost = SwingRopeComponent::kMaxPieces * 16;
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    SwingRopeComponent* rope;
    V_t a, b;
    int vertices;
  } cases[] = {{fine, {0, 10, 0}, {0, 7, 0}, kMost},
               {tall, {0, 10, 0}, {0, -1e9f, 0}, kMost},
               {tall, {0, 10, 0}, {0, -inf, 0}, 0}};
  for (const Case& c : cases) {
    wiiglInit();
    GXRecord_Start(false, true);
    SwingRopeComponent::RenderSegment(c.rope, c.a, c.b);
    int vertices = 0;
    for (const GXCallRecord& call : GXRecord_Calls()) {
      unsigned code = 0, n = 0;
      if (std::string(call.name) == "GXPrimitive" && std::sscanf(call.args.c_str(), "0x%X, %u", &code, &n) == 2)
        vertices += (int)n;
    }
    GXRecord_Stop();
    EXPECT_EQ(vertices, c.vertices) << c.b.y;
  }
}

}  // namespace
