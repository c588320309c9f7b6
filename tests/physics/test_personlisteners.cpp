// The person physics listeners: proxies on the test level's soup floor stepped at 60 Hz
// (slopes turned into walls, walkable ground, the support test), and the callbacks driven
// with built contacts where the world cannot easily make the case (wall jumps, dodge
// rolls, hammer-thrown persons, air stomps and charge runs, trampolines, collision
// listeners, pushing surfaces, pushed bodies and homing fumes, proxies meeting).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "components/gameplay/collisionlistenercomponent.h"
#include "components/gameplay/listenercomponents.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/trampolinecomponent.h"
#include "core/bigendian.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "physics/personlisteners.h"
#include "platform/physkit/hkshape.h"
#include "tests/support/testgridfloor.h"
#include "player/seekerfume.h"
#include "resources/descmgr.h"
#include "tests/physics/proxyworld.h"
#include "tools/levelwriter.h"

// The folder's test sources are compiled together: this file keeps its helpers to itself.
namespace test_personlisteners {

namespace {

using proxyworld::kStep;

const char kPersons[] = R"(<descriptors>
  <person name="ball"><object proxyradius="0.5"/><health bumpable="true"/>
    <push ispushplayer="true" damage="0.3"/><HammerThrow Damage="0.7"/></person>
  <person name="body"><object rigidbody="true" proxyradius="0.5"/><health bumpable="true"/></person>
</descriptors>)";

// A surface with the wall-jump, pushable-by-persons and push flags and a push strength.
struct Surface {
  Surface(int wallJump, int pushable, int push, float strength) : component(block) {
    std::memset(block, 0, sizeof block);
    be_store<u32>(block + SurfacePropertiesComponent::kAtWallJump, (u32)wallJump);
    be_store<u32>(block + SurfacePropertiesComponent::kAtPushable, (u32)pushable);
    be_store<u32>(block + SurfacePropertiesComponent::kAtPush, (u32)push);
    be_store<u32>(block + SurfacePropertiesComponent::kAtPushStrength, __builtin_bit_cast(u32, strength));
  }
  u8 block[SurfacePropertiesComponent::kParamBytes];
  SurfacePropertiesComponent component;
};

// A container holding the given components, owned by a body through its physical
// component.
class Holder : public ComponentContainer {
 public:
  Holder() : ComponentContainer(&Identity(), nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {
    physical.mpContainer = this;
    list.push_back(&physical);
  }
  void Add(Component* c) {
    c->mpContainer = this;
    list.push_back(c);
  }
  int GetNumComponents() override { return (int)list.size(); }
  Component* GetComponent(unsigned int i) override { return list[i]; }
  static const Mtx_t& Identity() {
    static Mtx_t m = [] {
      Mtx_t i;
      Corvanth::Math::Identity(&i);
      return i;
    }();
    return m;
  }

  PhysicalBaseComponent physical;
  std::vector<Component*> list;
};

class PersonListenersTest : public proxyworld::ProxyWorldTest {
 protected:
  PersonListenersTest() : ProxyWorldTest(7, kPersons) {}
  void SetUp() override {
    ProxyWorldTest::SetUp();
    PersonSim::RegisterContactReactions();
  }
  void TearDown() override {
    ProxyWorldTest::TearDown();
    SeekerFumeMgr::Flush();
  }

  static PersonProxyInteractionListener* Listener(Made m) { return m.loco->mpInteraction; }
  static const hkCollidable* Collidable(Made m) { return m.loco->GetPhantomShape()->getCollidable(); }
  // An idle person of the descriptor, physical.
  Made Make(bool player, V_t feet, const char* desc = "ball") {
    Made m = ProxyWorldTest::Make(desc, player, feet);
    m.person->mState = PersonSim::kStateIdle;
    return m;
  }
  static hkRigidBody* AddBox(V_t at, float half, hkMotion::MotionType motion = hkMotion::MOTION_FIXED) {
    return ProxyWorldTest::AddBox(at, {half, half, half}, motion);
  }
  // A new contact of the person's proxy with the collidable, its normal pointing at the
  // person.
  static void Touch(Made m, const hkCollidable* other, V_t normal, V_t at = {0, 0, 0}) {
    hkRootCdPoint point = {};
    point.m_contact.m_position = hkVector4{at.x, at.y, at.z, 0};
    point.m_contact.m_separatingNormal = hkVector4{normal.x, normal.y, normal.z, 0};
    point.m_rootCollidableA = Collidable(m);
    point.m_rootCollidableB = other;
    Listener(m)->contactPointAddedCallback(point);
  }
  static void Face(PersonSim* p, float z) {
    p->mMtx.m[8] = 0, p->mMtx.m[9] = 0, p->mMtx.m[10] = z;
  }
};

// Records the planes the solver gets, after the person's own listener changed them.
struct PlaneSpy : hkCharacterProxyListener {
  void processConstraintsCallback(const hkArray<hkRootCdPoint>&, hkSimplexSolverInput& input) override {
    planes.assign(input.m_constraints, input.m_constraints + input.m_numConstraints);
  }
  std::vector<hkSurfaceConstraintInfo> planes;
  int Walls() const {
    int n = 0;
    for (const auto& p : planes) n += p.m_plane.y == 0.0f;
    return n;
  }
};

// ---- Through the world, on the test level's soup floor --------------------------------

// A ball resting on the 45-degree slope alone (x 12..13.5 rising to 1.5, z 15..16.5)
// gets a wall, finds no walkable ground, does not hit the ground and slides down while
// its unsupported time grows; at the foot of the slope, touching the floor as well, the
// ground is walkable.
TEST_F(PersonListenersTest, OnlyOnTheSlopeThereIsAWallAndNoWalkableGround) {
  ASSERT_NE(AddTestGridFloor(), nullptr);
  const float r = 0.5f, s = std::sqrt(0.5f);
  // The sphere touches the slope at x 13 (height 1), 0.005 off.
  // Where the slope's far triangle and its sides are out of reach.
  const V_t centre = {13.0f - (r + 0.005f) * s, 1.0f + (r + 0.005f) * s, 15.45f};
  Made m = Make(true, {centre.x, centre.y - r, centre.z});
  PlaneSpy spy;
  m.loco->mpProxy->addCharacterProxyListener(&spy);
  Frame(m, {0, 0, 0});
  ASSERT_FALSE(spy.planes.empty());
  EXPECT_EQ(spy.Walls(), 1);
  EXPECT_EQ(Listener(m)->mNoWalkableGround, 1);
  EXPECT_EQ(m.loco->IsHitGround(), 0);
  const float startY = m.loco->mpProxy->getPosition().y;
  for (int i = 1; i <= 30; ++i) {
    Frame(m, {0, -2.0f, 0});
    m.loco->CheckSupport(kStep);
    if (m.loco->mpProxy->getPosition().y < 0.5f + r) break;  // near the foot: the floor is in reach
    ASSERT_NEAR(m.loco->mUnsupportedTime, i * kStep, 1e-4f) << i;
  }
  EXPECT_LT(m.loco->mpProxy->getPosition().y, startY);  // it slid down, not through

  // At the foot, on the floor and against the slope: walkable.
  const V_t foot = {11.75f, r, 15.45f};
  m.loco->Beam(const_cast<V_t*>(&foot));
  for (int i = 0; i < 3; ++i) Frame(m, {0, 0, 0});
  m.loco->CheckSupport(kStep);
  EXPECT_EQ(Listener(m)->mNoWalkableGround, 0);
  EXPECT_EQ(m.loco->IsHitGround(), 1);
  EXPECT_EQ(m.loco->mUnsupportedTime, 0.0f);
  EXPECT_GE(spy.Walls(), 1);  // the slope still is a wall (each of its triangles in reach)
  m.loco->mpProxy->removeCharacterProxyListener(&spy);
}

// Walking into the 45-degree slope from its foot: its wall holds the person at the foot.
TEST_F(PersonListenersTest, TheSlopeCannotBeWalkedUp) {
  ASSERT_NE(AddTestGridFloor(), nullptr);
  Made m = Make(true, {11.0f, 0.0f, 15.45f});
  float highest = 0.0f;
  for (int i = 0; i < 120; ++i) {
    Frame(m, {3.0f, -0.5f, 0});
    highest = std::max(highest, m.loco->mpProxy->getPosition().y - 0.5f);
  }
  EXPECT_LT(highest, 0.05f);
}

// Rolling along the floor between the ledge and the soup's vertical wall (x 19) and then
// into the wall: the floor does not knock the person back, the wall does, once.
TEST_F(PersonListenersTest, ADodgeRollIntoTheSoupWallIsKnockedBack) {
  ASSERT_NE(AddTestGridFloor(), nullptr);
  Made m = Make(true, {18.25f, 0.0f, 17.0f});
  m.person->mState = PersonSim::kStateDodgeRoll;
  const V_t along = {0, 0, 1.0f}, into = {2.0f, 0, 0};
  for (int i = 0; i < 30; ++i) {
    m.person->mVel = along;
    Frame(m, along);
  }
  EXPECT_EQ(m.person->mContactCalls.knockBack, 0);
  for (int i = 0; i < 30; ++i) {
    m.person->mVel = into;
    Frame(m, into);
  }
  EXPECT_EQ(m.person->mContactCalls.knockBack, 1);
  EXPECT_EQ(m.person->mContactCalls.knockBackDir.x, -2.0f);
  EXPECT_LT(m.loco->mpProxy->getPosition().x, 19.0f - 0.49f);  // held off the wall
}

// Rolling into the low step's slanted front face (normal y 0.6): the face and the step's
// top edge just above it, within the contact tolerance, are no wall to be knocked back by;
// the face holds the person at its foot.
TEST_F(PersonListenersTest, ADodgeRollIntoTheLowStepsSlantedFaceIsNotKnockedBack) {
  ASSERT_NE(AddTestGridFloor(), nullptr);
  Made m = Make(true, {11.0f, 0.0f, 17.25f});
  m.person->mState = PersonSim::kStateDodgeRoll;
  const V_t into = {2.0f, 0, 0};
  int contacts = 0;
  for (int i = 0; i < 60; ++i) {
    m.person->mVel = into;
    Frame(m, into);
    for (const hkRootCdPoint& p : m.loco->mpProxy->getManifold())
      if (p.m_contact.m_position.x > 11.9f) {
        ++contacts;
        EXPECT_GE(p.m_contact.getNormal().y, 0.5f) << i;
      }
  }
  EXPECT_GT(contacts, 0);
  EXPECT_EQ(m.person->mContactCalls.knockBack, 0);
  EXPECT_LT(m.loco->mpProxy->getPosition().x, 12.0f);
}

// Falling beside the soup's wall (x 19) and touching it all the way down: the wall is no
// ground until the floor is reached.
TEST_F(PersonListenersTest, FallingAlongTheSoupWallFindsGroundOnlyOnTheFloor) {
  ASSERT_NE(AddTestGridFloor(), nullptr);
  Made m = Make(true, {18.49f, 2.0f, 17.5f});
  const V_t fall = {0.5f, -4.0f, 0};
  float hitAt = -1.0f;
  for (int i = 0; i < 60 && hitAt < 0.0f; ++i) {
    Frame(m, fall);
    if (m.loco->IsHitGround()) hitAt = m.loco->mpProxy->getPosition().y - 0.5f;
  }
  EXPECT_NEAR(hitAt, 0.0f, 0.05f);
}

// The proxy pushes a dynamic box: a box persons may not push gets no impulse, a pushable
// one moves.
TEST_F(PersonListenersTest, OnlyPushableBodiesArePushed) {
  AddBox({0, -1, 0}, 1.0f);
  AddBox({10, -1, 0}, 1.0f);
  Surface still(0, 0, 0, 0), pushable(0, 1, 0, 0);
  struct Case {
    float x;
    Surface* surface;
    bool moves;
  } cases[] = {{0.0f, &still, false}, {10.0f, &pushable, true}};
  for (const Case& c : cases) {
    hkRigidBody* crate = AddBox({c.x + 0.9f, 0.3f, 0}, 0.3f, hkMotion::MOTION_DYNAMIC);
    HavokPhysics::SetObjectSurfaceComponent(crate, &c.surface->component);
    Made m = Make(true, {c.x - 0.2f, 0.0f, 0});
    for (int i = 0; i < 20; ++i) Frame(m, {2.0f, 0, 0});
    const float moved = crate->getPosition().x - (c.x + 0.9f);
    if (c.moves)
      EXPECT_GT(moved, 0.05f);
    else
      EXPECT_NEAR(moved, 0.0f, 0.01f);
  }
}

// ---- The constraint planes ----------------------------------------------------------------

TEST_F(PersonListenersTest, SlopesBecomeWallsFourAtMost) {
  Made m = Make(false, {0, 0, 0});
  auto plane = [](float nx, float ny, float d) {
    hkSurfaceConstraintInfo c;
    c.m_plane = hkVector4{nx, ny, 0, d};
    c.m_velocity = hkVector4{1, 2, 3, 0};
    c.m_dynamicFriction = 0.25f;
    c.m_priority = 3;
    return c;
  };
  auto run = [&](std::vector<hkSurfaceConstraintInfo> planes, const hkArray<hkRootCdPoint>& manifold) {
    const int given = (int)planes.size();
    planes.resize(given + 4);
    hkSimplexSolverInput in;
    in.m_constraints = planes.data();
    in.m_numConstraints = given;
    in.m_maxNumConstraints = (int)planes.size();
    Listener(m)->processConstraintsCallback(manifold, in);
    EXPECT_EQ(in.m_maxSurfaceVelocity.x, 10.0f);
    EXPECT_EQ(in.m_maxSurfaceVelocity.z, 10.0f);
    planes.resize(in.m_numConstraints);
    return planes;
  };
  const hkArray<hkRootCdPoint> none;
  // One plane each: whether it gets a wall, and whether the ground is walkable.
  const struct {
    float ny;
    int walls;
    int noWalkable;
  } cases[] = {{0.0f, 0, 1}, {0.01f, 0, 1}, {0.02f, 1, 1}, {0.7071f, 1, 1}, {0.859f, 1, 1}, {0.86f, 0, 0}, {1.0f, 0, 0}};
  for (const auto& c : cases) {
    const float nx = -std::sqrt(1 - c.ny * c.ny);
    const auto out = run({plane(nx, c.ny, 0.02f)}, none);
    ASSERT_EQ((int)out.size(), 1 + c.walls) << c.ny;
    EXPECT_EQ(Listener(m)->mNoWalkableGround, c.noWalkable) << c.ny;
    if (!c.walls) continue;
    const hkSurfaceConstraintInfo& wall = out[1];
    EXPECT_FLOAT_EQ(wall.m_plane.x, -1.0f);
    EXPECT_EQ(wall.m_plane.y, 0.0f);
    EXPECT_FLOAT_EQ(wall.m_plane.w, (0.02f - 0.01f) / -nx + 0.01f);  // met where the slope is
    EXPECT_EQ(wall.m_velocity.x, 0.0f);
    EXPECT_EQ(wall.m_priority, 3);
    EXPECT_EQ(wall.m_dynamicFriction, 0.25f);
    EXPECT_EQ(out[0].m_velocity.y, 2.0f);  // the slope itself keeps its velocity
  }
  // Five slopes and then flat ground: four walls, and the flat plane is never looked at.
  std::vector<hkSurfaceConstraintInfo> many(5, plane(-0.7071f, 0.7071f, 0.1f));
  many.push_back(plane(0, 1, 0));
  EXPECT_EQ(run(many, none).size(), 10u);
  EXPECT_EQ(Listener(m)->mNoWalkableGround, 1);
  // The flat ground first: walkable, and still four walls.
  many.insert(many.begin(), plane(0, 1, 0));
  EXPECT_EQ(run(many, none).size(), 11u);
  EXPECT_EQ(Listener(m)->mNoWalkableGround, 0);
  // A sloped normal without a side to it (not unit) adds nothing and divides by nothing.
  EXPECT_EQ(run({plane(0, 0.5f, 0.1f)}, none).size(), 1u);
  // Touching a thrown object: no plane carries the person along.
  hkRigidBody* thrown = AddBox({50, 50, 50}, 0.5f);
  thrown->setProperty(PersonProxyInteractionListener::kPropThrown, hkPropertyValue{1});
  hkArray<hkRootCdPoint> manifold;
  hkRootCdPoint p = {};
  p.m_rootCollidableB = thrown->getCollidable();
  manifold.pushBack(p);
  const auto out = run({plane(0, 1, 0), plane(-0.7071f, 0.7071f, 0)}, manifold);
  for (const auto& c : out) EXPECT_EQ(c.m_velocity.y, 0.0f);
}

// ---- New contacts ---------------------------------------------------------------------------

TEST_F(PersonListenersTest, AWallJumpNeedsANearVerticalWallJumpableSurfaceAndPerson) {
  Made m = Make(true, {0, 0, 0});
  hkRigidBody* wall = AddBox({50, 0, 0}, 1.0f);
  Surface jumpable(1, 0, 0, 0), plain(0, 0, 0, 0);
  const struct {
    float ny;
    Surface* surface;
    bool person;
    int jumps;
  } cases[] = {
      {0.0f, &jumpable, true, 1},   {0.19f, &jumpable, true, 1}, {-0.19f, &jumpable, true, 1},
      {0.2f, &jumpable, true, 0},   {-0.2f, &jumpable, true, 0}, {0.0f, &plain, true, 0},
      {0.0f, &jumpable, false, 0},
  };
  for (const auto& c : cases) {
    HavokPhysics::SetObjectSurfaceComponent(wall, &c.surface->component);
    m.person->Set(PSF_WALLJUMPABLE, c.person);
    m.person->mContactCalls = {};
    const V_t n = {-std::sqrt(1 - c.ny * c.ny), c.ny, 0};
    Touch(m, wall->getCollidable(), n);
    EXPECT_EQ(m.person->mContactCalls.wallJump, c.jumps) << c.ny;
    if (c.jumps) EXPECT_EQ(m.person->mContactCalls.wallNormal.x, n.x);
  }
}

TEST_F(PersonListenersTest, ADodgeRollKnockBackWithOrWithoutABody) {
  Made m = Make(true, {1, 0, 2});
  Made other = Make(false, {40, 0, 0});
  hkRigidBody* wall = AddBox({50, 0, 0}, 1.0f);
  m.person->mState = PersonSim::kStateDodgeRoll;
  m.person->mVel = {3, 0, 4};
  const struct {
    const hkCollidable* with;
    V_t n;
    int knockBacks;
  } cases[] = {
      {wall->getCollidable(), {-0.8f, 0.6f, 0}, 0},  // a low step's edge
      {wall->getCollidable(), {-1, 0, 0}, 1},
      {wall->getCollidable(), {0, 0.49f, -0.87f}, 1},
      {Collidable(other), {-1, 0, 0}, 1},  // a phantom: no body, still knocked back
  };
  for (const auto& c : cases) {
    m.person->mContactCalls = {};
    Touch(m, c.with, c.n);
    ASSERT_EQ(m.person->mContactCalls.knockBack, c.knockBacks) << c.n.y;
    if (!c.knockBacks) continue;
    EXPECT_EQ(m.person->mContactCalls.knockBackDir.x, -3.0f);
    EXPECT_EQ(m.person->mContactCalls.knockBackDir.z, -4.0f);
    // The feet plus the velocity scaled to the ball radius (0.5).
    EXPECT_NEAR(m.person->mContactCalls.knockBackExtra.x, 1.3f, 1e-5f);
    EXPECT_NEAR(m.person->mContactCalls.knockBackExtra.z, 2.4f, 1e-5f);
  }
  m.person->mState = PersonSim::kStateRun;
  m.person->mContactCalls = {};
  Touch(m, wall->getCollidable(), {-1, 0, 0});
  EXPECT_EQ(m.person->mContactCalls.knockBack, 0);
}

TEST_F(PersonListenersTest, AHammerThrownPersonDiesOnAWallNotOnThePlayersPerson) {
  Made thrown = Make(false, {0, 0, 0});
  Made player = Make(true, {30, 0, 0});
  hkRigidBody* wall = AddBox({50, 0, 0}, 1.0f);
  thrown.person->mState = PersonSim::kStateHammerThrown;
  thrown.person->mHammerThrownFlying = 1;
  Face(thrown.person, 1);
  Face(player.person, 1);
  Touch(thrown, Collidable(player), {-1, 0, 0});
  EXPECT_EQ(thrown.person->mDeathCause, PersonSim::kCauseNone);
  EXPECT_EQ(player.person->mContactCalls.hammerThrowHit, 1);
  EXPECT_FLOAT_EQ(player.person->mContactCalls.hammerThrowDamage, 0.7f);  // the thrown person's "Damage"
  EXPECT_EQ(player.person->mContactCalls.hammerThrowFromBehind, 1);       // both face +z
  Touch(thrown, wall->getCollidable(), {-1, 0, 0});
  // Killed with no cause given: the default cause, inside the step only fields written.
  EXPECT_EQ(thrown.person->mDeathCause, PersonSim::kCauseDamage);
  EXPECT_EQ(thrown.person->mLastDamageCause, 0u);
  EXPECT_EQ(thrown.person->mHealth, 0.0f);
  EXPECT_EQ(thrown.person->mState, PersonSim::kStateHammerThrown);
  // Not flying (held, or not thrown at all): nothing kills it.
  thrown.person->mHammerThrownFlying = 0;
  thrown.person->mDeathCause = PersonSim::kCauseNone;
  thrown.person->mHealth = 1.0f;
  Touch(thrown, wall->getCollidable(), {-1, 0, 0});
  EXPECT_EQ(thrown.person->mDeathCause, PersonSim::kCauseNone);
  EXPECT_EQ(thrown.person->mHealth, 1.0f);
}

TEST_F(PersonListenersTest, AThrownPersonHitsEachPersonOnceAndFourAtMost) {
  Made thrown = Make(false, {0, 0, 0});
  thrown.person->mState = PersonSim::kStateHammerThrown;
  Face(thrown.person, 1);
  std::vector<Made> others;
  for (int i = 0; i < 5; ++i) {
    others.push_back(Make(false, {10.0f * (i + 1), 0, 0}));
    Face(others.back().person, i == 1 ? -1.0f : 1.0f);  // the second faces the thrown person
  }
  Touch(thrown, Collidable(others[0]), {-1, 0, 0});
  Touch(thrown, Collidable(others[0]), {0, 0, -1});
  Touch(thrown, Collidable(thrown), {-1, 0, 0});  // itself: never
  for (int i = 1; i < 5; ++i) Touch(thrown, Collidable(others[i]), {-1, 0, 0});
  const int hits[5] = {1, 1, 1, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(others[i].person->mContactCalls.hammerThrowHit, hits[i]) << i;
  EXPECT_EQ(thrown.person->mContactCalls.hammerThrowHit, 0);
  EXPECT_EQ(others[1].person->mContactCalls.hammerThrowFromBehind, 0);
  EXPECT_EQ(Listener(thrown)->mNumHit, 4);
  // Remembered even while not thrown: a person touched before a throw is not hit by it.
  thrown.person->mState = PersonSim::kStateIdle;
  Made late = Make(true, {-20, 0, 0});
  Touch(thrown, Collidable(late), {1, 0, 0});
  EXPECT_EQ(late.person->mContactCalls.hammerThrowHit, 0);
}

// Air stomps and charge runs end on what they touch, unless an attack listener that wants
// exactly their kind takes the hit.
TEST_F(PersonListenersTest, AirStompAndChargeRunEndings) {
  Made m = Make(true, {0, 0, 0});
  const struct {
    int state, phase, mask;
    bool owned;
    float ny;
    int listenerHits, airStompCollisions, chargeRunCollisions;
  } cases[] = {
      {40, 100, 8, true, 1.0f, 1, 0, 0},    // a listener of mask 8: hit, the stomp goes on
      {40, 100, 0, false, 1.0f, 0, 1, 0},   // a plain crate: the stomp lands
      {40, 100, 24, true, 1.0f, 0, 1, 0},   // another mask: lands
      {40, 400, 8, true, 1.0f, 0, 0, 0},    // landed already
      {34, 200, 16, true, 0.0f, 1, 0, 1},   // a charge run into a wall with a listener of mask 16
      {34, 200, 8, true, 0.0f, 0, 0, 1},    // into another listener
      {34, 200, 16, true, 0.4f, 0, 0, 0},   // not near-horizontal
      {34, 100, 16, true, 0.0f, 0, 0, 0},   // not running yet
  };
  for (const auto& c : cases) {
    hkRigidBody* body = AddBox({50, 0, 0}, 1.0f);
    Holder holder;
    AttackListenerComponent listener;
    listener.mAttackMask = c.mask;
    holder.Add(&listener);
    if (c.owned) HavokPhysics::SetObjectComponent(body, &holder.physical);
    m.person->mState = c.state;
    m.person->mAirStompSubState = c.phase;
    m.person->mChargeRunPhase = (s16)c.phase;
    m.person->mContactCalls = {};
    Touch(m, body->getCollidable(), {-std::sqrt(1 - c.ny * c.ny), c.ny, 0});
    EXPECT_EQ(listener.mHits, c.listenerHits) << c.state << " " << c.mask;
    EXPECT_EQ(m.person->mContactCalls.airStompCollision, c.airStompCollisions) << c.state << " " << c.mask;
    EXPECT_EQ(m.person->mContactCalls.chargeRunCollision, c.chargeRunCollisions) << c.state << " " << c.mask;
    if (c.airStompCollisions) EXPECT_EQ(m.person->mContactCalls.airStompHitEnemy, 0);
    if (c.chargeRunCollisions) EXPECT_EQ(m.person->mContactCalls.chargeRunHitEnemy, 0);
    HavokPhysics::GetWorld()->removeEntity(body);
  }
}

TEST_F(PersonListenersTest, TrampolinesCollisionListenersPushingSurfacesAndRopes) {
  Made m = Make(false, {0, 0, 0});
  Face(m.person, 1);
  m.person->mVel = {1, -4, 0};
  hkRigidBody* body = AddBox({50, 0, 0}, 1.0f, hkMotion::MOTION_KEYFRAMED);
  body->setLinearVelocity(hkVector4{0, 1, 0, 0});
  Holder holder;
  TrampolineComponent trampoline;
  CollisionListenerComponent collision;
  holder.Add(&trampoline);
  holder.Add(&collision);
  HavokPhysics::SetObjectComponent(body, &holder.physical);
  Surface pushing(0, 0, 1, 2.5f);
  HavokPhysics::SetObjectSurfaceComponent(body, &pushing.component);
  m.person->mSwingSubState = 700;
  m.person->mSwingTimer = 1.0f;
  Touch(m, body->getCollidable(), {0, 1, 0});
  EXPECT_TRUE(m.person->Is(PSF_TRAMPOLINEBOUNCE));
  EXPECT_EQ(m.person->mpTrampoline, &trampoline);
  EXPECT_EQ(m.person->mTrampolineVel.y, -5.0f);  // relative to the body
  EXPECT_EQ(collision.mDirection.y, -5.0f);      // the normal times the closing speed
  EXPECT_EQ(collision.mDirection.x, 0.0f);
  EXPECT_EQ(m.person->mSwingTimer, 0.0f);
  EXPECT_EQ(m.person->mContactCalls.pushed, 1);
  EXPECT_EQ(m.person->mContactCalls.pushDir.z, -1.0f);  // against the facing
  EXPECT_EQ(m.person->mContactCalls.pushDamage, 2.5f);
  // Already pushed: not again.
  m.person->mState = 21;
  Touch(m, body->getCollidable(), {0, 0, -1});
  EXPECT_EQ(m.person->mContactCalls.pushed, 1);
}

// ---- Proxies pushing bodies, homing fumes and other persons ----------------------------

TEST_F(PersonListenersTest, PushedBodiesFumesAndPersons) {
  Made m = Make(true, {0, 0, 0});
  hkRigidBody* body = AddBox({3, 0, 4}, 0.5f, hkMotion::MOTION_DYNAMIC);
  hkCharacterObjectInteractionEvent event = {};
  event.m_position = hkVector4{0.5f, 0, 0.5f, 0};
  event.m_normal = hkVector4{-1, 0, 0, 0};
  event.m_body = body;
  auto push = [&]() {
    hkCharacterObjectInteractionResult r;
    r.m_objectImpulse = hkVector4{1, 2, 3, 0};
    r.m_impulsePosition = event.m_position;
    Listener(m)->objectInteractionCallback(m.loco->mpProxy, event, r);
    return r.m_objectImpulse;
  };
  Surface still(0, 0, 0, 0), pushable(0, 1, 0, 0);
  HavokPhysics::SetObjectSurfaceComponent(body, &still.component);
  EXPECT_EQ(push().z, 0.0f);
  HavokPhysics::SetObjectSurfaceComponent(body, &pushable.component);
  EXPECT_EQ(push().z, 3.0f);  // the kit's own
  // A homing fume: pushed away from the person at 3, until the fume takes the hit.
  HavokPhysics::SetObjectSurfaceComponent(body, &still.component);
  Mtx_t at;
  Corvanth::Math::Identity(&at);
  const V_t dir = {1, 0, 0};
  SeekerFume* fume = new SeekerFume(&at, &dir, nullptr, nullptr);
  HavokPhysics::SetObjectProperty(body, PersonProxyInteractionListener::kPropFume, fume);
  const hkVector4 first = push();
  EXPECT_NEAR(first.x, 3.0f * 0.6f, 1e-5f);
  EXPECT_NEAR(first.z, 3.0f * 0.8f, 1e-5f);
  EXPECT_EQ(first.y, 0.0f);
  EXPECT_EQ(fume->mpTouching, m.person);
  EXPECT_EQ(push().x, 0.0f);  // touching already: the fume lets it pass
  // A body at the person's very feet goes along the contact instead.
  fume->mpTouching = nullptr;
  m.person->mPos = {3, 0, 4};
  const hkVector4 along = push();
  EXPECT_NEAR(along.x, 3.0f, 1e-5f);
  EXPECT_EQ(along.z, 0.0f);

  // A person in rigid-body mode pushed by the player's proxy is bumped; one that pushes
  // the player shoves it back.
  m.person->mPos = {0, 0, 0};
  m.person->mVel = {3, 0, 0};
  Made bumped = Make(false, {5, 0, 0}, "body");
  int constraintCalls = 0;
  static int* sCalls;
  sCalls = &constraintCalls;
  bumped.person->mpConstraintCB = [](PersonSim*, const V_t*) {
    ++*sCalls;
    return 1.0f;
  };
  event.m_body = bumped.loco->GetRigidBody();
  push();
  EXPECT_EQ(bumped.person->mState, PersonSim::kStateBumped);
  EXPECT_EQ(constraintCalls, 1);
  EXPECT_EQ(m.person->mContactCalls.pushed, 0);  // the "body" person does not push the player
  event.m_body = nullptr;  // a null body is ignored
  EXPECT_EQ(push().z, 3.0f);
}

TEST_F(PersonListenersTest, ProxiesMeeting) {
  Made player = Make(true, {0, 0, 0});
  Made pusher = Make(false, {1, 0, 0});
  hkContactPoint contact = {};
  // The player's proxy touches a person: the person is bumped by the player's velocity.
  static int sCalls;
  sCalls = 0;
  pusher.person->mpConstraintCB = [](PersonSim*, const V_t*) {
    ++sCalls;
    return 1.0f;
  };
  player.loco->mpProxy->setLinearVelocity(hkVector4{3, 0, 0, 0});
  Listener(pusher)->characterInteractionCallback(pusher.loco->mpProxy, player.loco->mpProxy, contact);
  EXPECT_EQ(pusher.person->mState, PersonSim::kStateBumped);
  EXPECT_EQ(sCalls, 1);
  // A pushing person touching the player's: the player is pushed away from it.
  Listener(player)->characterInteractionCallback(player.loco->mpProxy, pusher.loco->mpProxy, contact);
  EXPECT_EQ(player.person->mContactCalls.pushed, 1);
  EXPECT_EQ(player.person->mContactCalls.pushDir.x, -1.0f);
  EXPECT_FLOAT_EQ(player.person->mContactCalls.pushDamage, 0.3f);
  // Not when the pusher is dead, and never between two other persons.
  pusher.person->mState = PersonSim::kStateDead;
  Listener(player)->characterInteractionCallback(player.loco->mpProxy, pusher.loco->mpProxy, contact);
  EXPECT_EQ(player.person->mContactCalls.pushed, 1);
  Made third = Make(false, {-5, 0, 0});
  pusher.person->mState = PersonSim::kStateIdle;
  Listener(third)->characterInteractionCallback(third.loco->mpProxy, pusher.loco->mpProxy, contact);
  EXPECT_EQ(third.person->mContactCalls.pushed, 0);
}

// Rigid-body mode: a body named "player" that touches the person bumps it; others do not.
TEST_F(PersonListenersTest, ARigidBodyPersonIsBumpedByThePlayerOnly) {
  Made m = Make(false, {0, 0, 0}, "body");
  static int sCalls;
  sCalls = 0;
  m.person->mpConstraintCB = [](PersonSim*, const V_t*) {
    ++sCalls;
    return 1.0f;
  };
  hkRigidBody* own = m.loco->GetRigidBody();
  ASSERT_NE(own, nullptr);
  hkRigidBody* other = AddBox({50, 0, 0}, 0.5f, hkMotion::MOTION_DYNAMIC);
  other->setLinearVelocity(hkVector4{0, 0, 4, 0});
  hkContactPoint cp = {};
  cp.m_position = hkVector4{1, 0, 0, 0};
  for (u32 name : {0x1234u, (u32)PersonSim::kPlayerName}) {
    HavokPhysics::SetObjectName(other, (int)name);
    hkContactPointAddedEvent event = {other->getCollidable(), own->getCollidable(), &cp, 1, 0.0f};
    m.loco->mpCollisionListener->contactPointAddedCallback(event);
  }
  EXPECT_EQ(sCalls, 1);
  EXPECT_EQ(m.person->mState, PersonSim::kStateBumped);
}

}  // namespace

}  // namespace test_personlisteners
