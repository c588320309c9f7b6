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
#include "tests/physics/componentholder.h"
#include "tests/physics/proxyworld.h"
#include "tools/levelwriter.h"

namespace {

using proxyworld::kStep;

const char kPersons[] = R"(<descriptors>
  <person name="ball"><object proxyradius="0.5"/><health bumpable="true"/>
    <push ispushplayer="true" damage="0.3"/><HammerThrow Damage="0.7" CanBeDamaged="true"/></person>
  <person name="body"><object rigidbody="true" proxyradius="0.5"/><health bumpable="true"/></person>
  <person name="pebble"/>
</descriptors>)";

// A surface with the wall-jump, pushable-by-persons and push flags and a push strength.
struct Surface {
  Surface(int wallJump, int pushable, int push, float strength) : block{}, component(block) {
    be_store<u32>(block + SurfacePropertiesComponent::kAtWallJump, (u32)wallJump);
    be_store<u32>(block + SurfacePropertiesComponent::kAtPushable, (u32)pushable);
    be_store<u32>(block + SurfacePropertiesComponent::kAtPush, (u32)push);
    be_store<u32>(block + SurfacePropertiesComponent::kAtPushStrength, __builtin_bit_cast(u32, strength));
  }
  u8 block[SurfacePropertiesComponent::kParamBytes];
  SurfacePropertiesComponent component;
};

using physicstest::CollisionListen;
using physicstest::Holder;
using physicstest::kHitMsg;
using physicstest::Listen;

class PersonListenersTest : public proxyworld::ProxyWorldTest {
 protected:
  PersonListenersTest() : ProxyWorldTest(7, kPersons) {}
  void SetUp() override {
    ProxyWorldTest::SetUp();
    PersonSim::RegisterContactReactions();
    SeekerFumeMgr::Create();
  }
  void TearDown() override {
    SeekerFumeMgr::Destroy();
    ProxyWorldTest::TearDown();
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
  const V_t foot = {11.75f, 0.0f, 15.45f};  // the feet on the floor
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
  EXPECT_FALSE(m.person->Is(PSF_PENDINGKNOCKBACK));
  for (int i = 0; i < 30; ++i) {
    m.person->mVel = into;
    Frame(m, into);
  }
  EXPECT_TRUE(m.person->Is(PSF_PENDINGKNOCKBACK));
  EXPECT_EQ(m.person->mKnockBackDir.x, -2.0f);
  EXPECT_LT(m.loco->mpProxy->getPosition().x, 19.0f - 0.49f);  // held off the wall
}

// Rolling into the low step's slanted front face (normal y 0.6): the face and the step's
// top edge just above it, within the contact tolerance, are no wall to be knocked back by,
// nor is the seam of the vertical faces buried behind the slanted one (the ball is over no
// part of them); the face holds the person at its foot.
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
  EXPECT_FALSE(m.person->Is(PSF_PENDINGKNOCKBACK));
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

// ---- Steps of every shape ------------------------------------------------------------------

enum class StepShape { kBox, kHull, kSoup };

// A fixed convex body filling the box from lo to hi: a box shape, or a hull of its corners.
hkRigidBody* AddBlock(StepShape kind, V_t lo, V_t hi) {
  const V_t half = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  if (kind == StepShape::kBox)
    return AddFixedBody(new hkBoxShape(hkVector4{half.x, half.y, half.z, 0}, 0.0f),
                        {lo.x + half.x, lo.y + half.y, lo.z + half.z});
  const f32 v[] = {lo.x, lo.y, lo.z, lo.x, lo.y, hi.z, hi.x, lo.y, hi.z, hi.x, lo.y, lo.z,
                   lo.x, hi.y, lo.z, lo.x, hi.y, hi.z, hi.x, hi.y, hi.z, hi.x, hi.y, lo.z};
  return AddFixedBody(new hkConvexVerticesShape(v, 8, 12, 0.0f), {0, 0, 0});
}

// A fixed step of the height: its face at x 0 facing -x, its top x 0..1.5, z -2..2, on a
// floor whose top is at y 0; the bodies it took. The box and the hull stand on a floor of
// their own kind; the soup is one mesh of the floor and the step's top and four sides, as
// the level builder makes a block.
std::vector<hkRigidBody*> AddStep(StepShape kind, float h) {
  if (kind != StepShape::kSoup)
    return {AddBlock(kind, {-5, -1, -5}, {5, 0, 5}), AddBlock(kind, {0, 0, -2}, {1.5f, h, 2})};
  static f32 v[3 * 12];
  const f32 corners[] = {-5, 0, -5, -5, 0, 5, 5,    0, 5, 5,    0, -5,   // floor
                         0,  0, -2, 0,  0, 2, 1.5f, 0, 2, 1.5f, 0, -2,   // foot
                         0,  h, -2, 0,  h, 2, 1.5f, h, 2, 1.5f, h, -2};  // top
  std::memcpy(v, corners, sizeof v);
  // Quads counter-clockwise seen from their front: floor, top, -x, +x, -z, +z.
  static const u16 quads[][4] = {{0, 1, 2, 3}, {8, 9, 10, 11}, {4, 5, 9, 8}, {7, 11, 10, 6}, {4, 8, 11, 7}, {5, 6, 10, 9}};
  static u16 idx[6 * 6];
  for (int q = 0; q < 6; ++q) {
    const u16* c = quads[q];
    const u16 t[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
    std::memcpy(idx + 6 * q, t, sizeof t);
  }
  hkMeshShape* mesh = new hkMeshShape();
  EXPECT_TRUE(mesh->addSubpart(hkMeshShape::Subpart{v, 12, 12, idx, 6, 12}));
  hkMoppCode* code = new hkMoppCode(nullptr, 0);
  hkShape* tree = new hkMoppBvTreeShape(mesh, code);
  mesh->removeReference();
  code->removeReference();
  return {AddFixedBody(tree, {0, 0, 0})};
}

// A person's ball (radius 0.4, floating 0.01 over the floor) walking into a step climbs it
// while the step's top edge is walkable ground where the ball comes to it, at its keep
// distance of 0.01 (normal y 0.86 or more: (0.41 - h) / 0.41, up to about 0.057 high);
// above that the edge's wall holds the ball there. Whether the step is a box, a hull or a
// triangle soup.
TEST_F(PersonListenersTest, AStepsHeightDecidesTheClimbWhateverItsShape) {
  const struct {
    float h;
    bool climbs;
  } cases[] = {{0.03f, true}, {0.05f, true}, {0.06f, false}, {0.08f, false}, {0.11f, false}, {0.13f, false}};
  for (const auto& c : cases) {
    V_t end[3];
    for (StepShape kind : {StepShape::kBox, StepShape::kHull, StepShape::kSoup}) {
      const std::vector<hkRigidBody*> bodies = AddStep(kind, c.h);
      Made m = Make(true, {-1.0f, 0.01f, 0}, "pebble");
      for (int i = 0; i < 90 && m.person->mPos.x < 0.75f; ++i) Frame(m, {2.0f, -0.5f, 0});
      V_t& at = end[(int)kind];
      at = m.person->mPos;
      if (c.climbs) {
        EXPECT_GE(at.x, 0.75f) << c.h << " " << (int)kind;
        EXPECT_NEAR(at.y, c.h + 0.01f, 0.005f) << c.h << " " << (int)kind;
      } else {
        EXPECT_LT(at.x, -0.2f) << c.h << " " << (int)kind;  // held off the face
        EXPECT_NEAR(at.y, 0.01f, 0.005f) << c.h << " " << (int)kind;
      }
      delete m.loco;
      m.person->mpLocoMotion = nullptr;
      for (hkRigidBody* b : bodies) HavokPhysics::GetWorld()->removeEntity(b);
    }
    // Held at the same place on each.
    for (int k = 1; k < 3 && !c.climbs; ++k) EXPECT_NEAR(end[k].x, end[0].x, 0.01f) << c.h << " " << k;
  }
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
    // Jumping fast enough at a wall it has not clung to.
    m.person->mState = PersonSim::kStateJump;
    m.person->mVel = {3, 0, 0};
    m.person->mWallJumpNormal = {0, 0, 0};
    const V_t n = {-std::sqrt(1 - c.ny * c.ny), c.ny, 0};
    Touch(m, wall->getCollidable(), n);
    EXPECT_EQ(m.person->mState == PersonSim::kStateWallJump, c.jumps == 1) << c.ny;
    if (c.jumps) {
      EXPECT_EQ(m.person->mWallJumpNormal.x, n.x);
    }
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
    m.person->ClrFlag(PSF_PENDINGKNOCKBACK);
    m.person->mKnockBackDir = {0, 0, 0};
    Touch(m, c.with, c.n);
    ASSERT_EQ(m.person->Is(PSF_PENDINGKNOCKBACK), c.knockBacks == 1) << c.n.y;
    if (!c.knockBacks) continue;
    EXPECT_EQ(m.person->mKnockBackDir.x, -3.0f);  // against the roll
    EXPECT_EQ(m.person->mKnockBackDir.z, -4.0f);
  }
  // Running, the person's own state refuses a knock-back.
  m.person->mState = PersonSim::kStateRun;
  m.person->ClrFlag(PSF_PENDINGKNOCKBACK);
  Touch(m, wall->getCollidable(), {-1, 0, 0});
  EXPECT_FALSE(m.person->Is(PSF_PENDINGKNOCKBACK));
}

TEST_F(PersonListenersTest, AHammerThrownPersonDiesOnAWallNotOnThePlayersPerson) {
  Made thrown = Make(false, {0, 0, 0});
  Made player = Make(true, {30, 0, 0});
  hkRigidBody* wall = AddBox({50, 0, 0}, 1.0f);
  thrown.person->mState = PersonSim::kStateHammerThrown;
  thrown.person->mThrownPhase = 4;
  Face(thrown.person, 1);
  Face(player.person, 1);
  Touch(thrown, Collidable(player), {-1, 0, 0});
  EXPECT_EQ(thrown.person->mDeathCause, PersonSim::kCauseNone);
  // The player's person takes the thrown person's "Damage" and flinches backwards (both face +z).
  EXPECT_NEAR(player.person->mHealth, 1.0f - 0.7f, 1e-5f);
  EXPECT_EQ(player.person->mLastDamageCause, PersonSim::kCauseHammerThrow);
  EXPECT_TRUE(player.person->Is(PSF_HITFROMBEHIND));
  EXPECT_TRUE(player.person->Is(PSF_PENDINGHIT));
  EXPECT_EQ(player.person->mHitMove, PersonSim::kMoveHitMeleeBack);
  Touch(thrown, wall->getCollidable(), {-1, 0, 0});
  // Killed with no cause given: the default cause, inside the step only fields written.
  EXPECT_EQ(thrown.person->mDeathCause, PersonSim::kCauseDamage);
  EXPECT_EQ(thrown.person->mLastDamageCause, 0u);
  EXPECT_EQ(thrown.person->mHealth, 0.0f);
  EXPECT_EQ(thrown.person->mState, PersonSim::kStateHammerThrown);
  // Not flying (held, or not thrown at all): nothing kills it.
  thrown.person->mThrownPhase = 2;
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
  // Each of the first four takes the "Damage" once; the fifth and the thrown person none.
  const float health[5] = {0.3f, 0.3f, 0.3f, 0.3f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(others[i].person->mHealth, health[i], 1e-5f) << i;
  EXPECT_EQ(thrown.person->mHealth, 1.0f);
  EXPECT_EQ(others[1].person->mHitMove, PersonSim::kMoveHitMelee);  // it faced the thrown person
  EXPECT_FALSE(others[1].person->Is(PSF_HITFROMBEHIND));
  EXPECT_EQ(Listener(thrown)->mNumHit, 4);
  // Remembered even while not thrown: a person touched before a throw is not hit by it.
  thrown.person->mState = PersonSim::kStateIdle;
  Made late = Make(true, {-20, 0, 0});
  Touch(thrown, Collidable(late), {1, 0, 0});
  EXPECT_EQ(late.person->mHealth, 1.0f);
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
    Listen(listener, c.mask);
    holder.Add(&listener);
    if (c.owned) HavokPhysics::SetObjectComponent(body, &holder.physical);
    m.person->mState = c.state;
    m.person->mAirStompSubState = c.phase;
    m.person->mChargeRunPhase = (s16)c.phase;
    Touch(m, body->getCollidable(), {-std::sqrt(1 - c.ny * c.ny), c.ny, 0});
    EXPECT_EQ(holder.log.Count(kHitMsg), c.listenerHits) << c.state << " " << c.mask;
    // The stomp lands (500) and the charge run hits a wall (450): nothing they hurt.
    if (c.state == 40) {
      EXPECT_EQ(m.person->mAirStompSubState, c.airStompCollisions ? 500 : c.phase) << c.mask;
    }
    if (c.state == 34) {
      EXPECT_EQ(m.person->mChargeRunPhase, c.chargeRunCollisions ? 450 : c.phase) << c.mask;
    }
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
  const CollisionListen listens(collision, {HavokPhysics::CollisionLayerToCrc32(19)}, 4.0f);  // persons not playing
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
  EXPECT_EQ(holder.log.Count(kHitMsg), 1);           // fast enough, on a listed layer
  EXPECT_EQ(collision.mHitDirection.y, -5.0f);      // the normal times the closing speed
  EXPECT_EQ(collision.mHitDirection.x, 0.0f);
  EXPECT_EQ(m.person->mSwingTimer, 0.0f);
  // Pushed against its facing with the surface's strength as damage.
  EXPECT_EQ(m.person->mState, PersonSim::kStatePushed);
  EXPECT_EQ(m.person->mPushDir.z, -1.0f);
  const float pushedHealth = 1.0f - 2.5f * (float)m.person->mpDesc->healthDamagefactor;
  EXPECT_FLOAT_EQ(m.person->mHealth, pushedHealth);
  // Already pushed: not again.
  Touch(m, body->getCollidable(), {0, 0, -1});
  EXPECT_FLOAT_EQ(m.person->mHealth, pushedHealth);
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
  SeekerFumeDesc desc = {};
  desc.speed = 5.0f;
  desc.rayradius = 0.2f;
  desc.damage = 0.1f;
  desc.damagetime = 1.0f;
  SeekerFume* fume = new SeekerFume(&at, &dir, &desc, nullptr);
  HavokPhysics::SetObjectProperty(body, PersonProxyInteractionListener::kPropFume, fume);
  const hkVector4 first = push();
  EXPECT_NEAR(first.x, 3.0f * 0.6f, 1e-5f);
  EXPECT_NEAR(first.z, 3.0f * 0.8f, 1e-5f);
  EXPECT_EQ(first.y, 0.0f);
  ASSERT_NE(fume->FindDamage(m.person), nullptr);  // the fume took the hit
  EXPECT_EQ(fume->FindDamage(m.person)->direct, 1);
  // Its shooter, unless it is the player's person, passes through it.
  fume->mpOwner = m.person;
  m.person->mFlags &= ~(u64)PSF_PLAYER;
  EXPECT_EQ(push().x, 0.0f);
  m.person->mFlags |= PSF_PLAYER;
  EXPECT_NEAR(push().x, 3.0f * 0.6f, 1e-5f);
  // A body at the person's very feet goes along the contact instead.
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
  EXPECT_NE(m.person->mState, PersonSim::kStatePushed);  // the "body" person does not push the player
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
  EXPECT_EQ(player.person->mState, PersonSim::kStatePushed);
  EXPECT_EQ(player.person->mPushDir.x, -1.0f);
  const float pushedHealth = 1.0f - 0.3f * (float)player.person->mpDesc->healthDamagefactor;
  EXPECT_FLOAT_EQ(player.person->mHealth, pushedHealth);
  // Not when the pusher is dead, and never between two other persons.
  player.person->mState = PersonSim::kStateIdle;
  pusher.person->mState = PersonSim::kStateDead;
  Listener(player)->characterInteractionCallback(player.loco->mpProxy, pusher.loco->mpProxy, contact);
  EXPECT_EQ(player.person->mState, PersonSim::kStateIdle);
  Made third = Make(false, {-5, 0, 0});
  pusher.person->mState = PersonSim::kStateIdle;
  Listener(third)->characterInteractionCallback(third.loco->mpProxy, pusher.loco->mpProxy, contact);
  EXPECT_NE(third.person->mState, PersonSim::kStatePushed);
  EXPECT_EQ(third.person->mHealth, 1.0f);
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

// A car's body driving into a bumpable person standing on the floor (west of the walking
// ground's steps) bumps it, to the side away from the car, once it touches; one standing still against the person, a body of another
// layer driving into it, or a person that may not be bumped is not.
TEST_F(PersonListenersTest, ACarsBodyDrivingIntoAPersonBumpsIt) {
  ASSERT_NE(AddTestGridFloor(), nullptr);
  static int sCalls;
  struct Case {
    const char* what;
    u32 layer;
    float speed;
    const char* desc;
    bool bumped;
  } cases[] = {
      {"a car driving", PersonProxyInteractionListener::kLayerCar, 6.7f, "ball", true},
      {"a car standing against it", PersonProxyInteractionListener::kLayerCar, 0.0f, "ball", false},
      {"a box of the static layer driving", 1, 6.7f, "ball", false},
      {"a car driving into one not bumpable", PersonProxyInteractionListener::kLayerCar, 6.7f, "pebble", false},
  };
  float z = 11.0f;  // each case on a line of its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sCalls = 0;
    z += 2.0f;
    Made m = Make(false, {11, 0, z}, c.desc);
    m.person->mpConstraintCB = [](PersonSim*, const V_t*) {
      ++sCalls;
      return 1.0f;
    };
    // The car's body (1.8 wide, 4.2 long, nose to +x) coming from the west, its side 0.3 south
    // of the person's middle; the standing one already touching it.
    hkBoxShape* shape = new hkBoxShape(hkVector4{2.1f, 0.75f, 0.9f, 0}, 0.0f);
    V_t at = {c.speed > 0.0f ? 6.0f : 11.0f - 0.4f - 2.1f, 1.05f, z + 0.6f};
    hkRigidBody* car = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(c.layer, 0),
                                                     hkMotion::MOTION_KEYFRAMED, 1000.0f, 0.5f, 0.1f, 0.0f, 0.05f,
                                                     nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(car);
    int bumpedAt = -1;
    for (int i = 0; i < 60 && bumpedAt < 0; ++i) {
      at.x += c.speed * kStep;
      hkKeyFrameUtility::applyHardKeyFrame(hkVector4{at.x, at.y, at.z, 0}, hkQuaternion::identity(), 1.0f / kStep, car);
      Frame(m, {0, 0, 0});
      if (m.person->mState == PersonSim::kStateBumped) bumpedAt = i;
    }
    HavokPhysics::GetWorld()->removeEntity(car);
    car->removeReference();
    EXPECT_EQ(bumpedAt >= 0, c.bumped);
    EXPECT_EQ(sCalls, c.bumped ? 1 : 0);
    if (!c.bumped) continue;
    // It touched on the person's side of the car's north face: the person (facing +z) steps
    // back and to its left, away from it.
    EXPECT_EQ(m.person->mBumpedSide, 3);
    EXPECT_GT(m.person->mBumpedSpeed, 1.4f);
    // Not before the car's nose reached the person's round.
    EXPECT_GT(6.0f + 2.1f + c.speed * kStep * (float)(bumpedAt + 1), 11.0f - 0.4f - 0.1f);
  }
}

}  // namespace
