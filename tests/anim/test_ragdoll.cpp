// The rag doll over the physics world: the built-in pieces on a standing and a crouched
// pose with their limit blends, placement and feeding the pose back, the start
// velocities, a fall onto the floor, the finishing layer, the damping action, the
// "ragdoll" descriptor (reading, body-space conversion, compiled form), a descriptor
// doll's cuts and its sensing spheres, and the joint's tolerance against its cone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/cs_skelanim.h"
#include "anim/ragdoll.h"
#include "anim/skelanimcache.h"
#include "core/memdelay.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "physics/havokphysics.h"
#include "render/gl.h"
#include "resources/database.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "tests/resources/streamrecords.h"
#include "tests/anim/ragdolltestutil.h"
#include "tests/support/consolecapture.h"
#include "tools/ddfwriter.h"

namespace {

using namespace ragdolltest;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707963f;

Mtx_t At(float x, float y, float z) {
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

V_t Pos(const hkRigidBody* b) {
  const hkVector4 p = b->getPosition();
  return V_t{p.x, p.y, p.z};
}

void ExpectNearV(const V_t& a, const V_t& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNearMtx(const Mtx_t& a, const Mtx_t& b, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

const hkRagdollConstraintData* RagdollData(const hkConstraintInstance* c) {
  return static_cast<const hkRagdollConstraintData*>(c->getData());
}
const hkLimitedHingeConstraintData* HingeData(const hkConstraintInstance* c) {
  return static_cast<const hkLimitedHingeConstraintData*>(c->getData());
}

// A fixed box of those half extents at a place and layer; the world holds it.
hkRigidBody* AddFixed(V_t at, V_t half, u32 layer, hkMotion::MotionType motion = hkMotion::MOTION_FIXED) {
  hkBoxShape* shape = new hkBoxShape(hkVector4{half.x, half.y, half.z, 0}, 0.0f);
  hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(layer, 0),
                                                    motion, 1.0f, 0.8f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
  shape->removeReference();
  HavokPhysics::GetWorld()->addEntity(body);
  body->removeReference();
  return body;
}

// The test doll: boxes at the bones (the body frame is the transform's, as exporters
// write it), joints at the bones' places, twist along the limbs.
std::string DollText(const char* name = "testdoll") {
  struct Row {
    const char* name;
    V_t at, half;
  } rows[] = {
      {"pelvis", {0, 1.0f, 0}, {0.12f, 0.08f, 0.08f}},
      {"body", {0, 1.35f, 0}, {0.12f, 0.15f, 0.08f}},
      {"head", {0, 1.7f, 0}, {0.08f, 0.08f, 0.08f}},
      {"upperarm_l", {0.32f, 1.45f, 0}, {0.12f, 0.04f, 0.04f}},
      {"upperarm_r", {-0.32f, 1.45f, 0}, {0.12f, 0.04f, 0.04f}},
      {"lowerarm_l", {0.6f, 1.45f, 0}, {0.14f, 0.04f, 0.04f}},
      {"lowerarm_r", {-0.6f, 1.45f, 0}, {0.14f, 0.04f, 0.04f}},
      {"upperleg_l", {0.1f, 0.77f, 0}, {0.05f, 0.17f, 0.05f}},
      {"upperleg_r", {-0.1f, 0.77f, 0}, {0.05f, 0.17f, 0.05f}},
      {"lowerleg_l", {0.1f, 0.4f, 0}, {0.05f, 0.18f, 0.05f}},
      {"lowerleg_r", {-0.1f, 0.4f, 0}, {0.05f, 0.18f, 0.05f}},
  };
  std::string t = std::string("<descriptors><ragdoll name=\"") + name + "\">\n";
  char line[512];
  for (const Row& r : rows) {
    std::snprintf(line, sizeof line,
                  "<body name=\"%s\" mass=\"4\" friction=\"0.6\" restitution=\"0\" lineardamping=\"0.05\" "
                  "angulardamping=\"0.2\" position=\"0 0 0\" rotation=\"0 0 0 1\" inertia=\"0.05 0.05 0.05\" "
                  "centreofmass=\"%g %g %g\" transform1=\"1 0 0\" transform2=\"0 1 0\" transform3=\"0 0 1\" "
                  "transform4=\"%g %g %g\" isbox=\"1\" halfextents=\"%g %g %g\"/>\n",
                  r.name, r.at.x, r.at.y, r.at.z, r.at.x, r.at.y, r.at.z, r.half.x, r.half.y, r.half.z);
    t += line;
  }
  struct Joint {
    const char* kind;
    const char *a, *b;
    V_t pivot, twist;
  } joints[] = {
      {"ragdollconstraint", "body", "pelvis", {0, 1.15f, 0}, {0, 1, 0}},
      {"ragdollconstraint", "head", "body", {0, 1.55f, 0}, {0, 1, 0}},
      {"ragdollconstraint", "upperarm_l", "body", {0.2f, 1.45f, 0}, {1, 0, 0}},
      {"ragdollconstraint", "upperarm_r", "body", {-0.2f, 1.45f, 0}, {-1, 0, 0}},
      {"ragdollconstraint", "upperleg_l", "pelvis", {0.1f, 0.95f, 0}, {0, -1, 0}},
      {"ragdollconstraint", "upperleg_r", "pelvis", {-0.1f, 0.95f, 0}, {0, -1, 0}},
      {"hingeconstraint", "lowerarm_l", "upperarm_l", {0.45f, 1.45f, 0}, {0, 1, 0}},
      {"hingeconstraint", "lowerarm_r", "upperarm_r", {-0.45f, 1.45f, 0}, {0, 1, 0}},
      {"hingeconstraint", "lowerleg_l", "upperleg_l", {0.1f, 0.6f, 0}, {1, 0, 0}},
      {"hingeconstraint", "lowerleg_r", "upperleg_r", {-0.1f, 0.6f, 0}, {1, 0, 0}},
  };
  for (const Joint& j : joints) {
    const V_t p = j.pivot, w = j.twist;
    if (std::string(j.kind) == "ragdollconstraint") {
      // The plane axis: across every twist axis of the doll.
      const V_t plane = {0, 0, 1};
      std::snprintf(line, sizeof line,
                    "<ragdollconstraint bodya=\"%s\" bodyb=\"%s\" pivota=\"%g %g %g\" pivotb=\"%g %g %g\" "
                    "planea=\"%g %g %g\" planeb=\"%g %g %g\" twista=\"%g %g %g\" twistb=\"%g %g %g\" "
                    "conemin=\"0.5\" planemin=\"-0.4\" planemax=\"0.4\" twistmin=\"-0.2\" twistmax=\"0.2\" "
                    "friction=\"0.2\"/>\n",
                    j.a, j.b, p.x, p.y, p.z, p.x, p.y, p.z, plane.x, plane.y, plane.z, plane.x, plane.y, plane.z, w.x,
                    w.y, w.z, w.x, w.y, w.z);
    } else {
      std::snprintf(line, sizeof line,
                    "<hingeconstraint bodya=\"%s\" bodyb=\"%s\" pivota=\"%g %g %g\" pivotb=\"%g %g %g\" "
                    "axlea=\"%g %g %g\" axleb=\"%g %g %g\" perpa1=\"0 0 1\" perpa2=\"0 0 1\" perpb=\"0 0 1\" "
                    "minangle=\"-1.2\" maxangle=\"0.1\" friction=\"0.2\"/>\n",
                    j.a, j.b, p.x, p.y, p.z, p.x, p.y, p.z, w.x, w.y, w.z, w.x, w.y, w.z);
    }
    t += line;
  }
  return t + "</ragdoll></descriptors>\n";
}

class RagDollTest : public testing::Test {
 protected:
  void SetUp() override {
    mConsole = std::make_unique<ConsoleCapture>();
    HavokPhysics::Create();
    DescMgr::Create(kDescMgrHeapSize);
    RagdollDesc_Register();
  }
  void TearDown() override {
    mDolls.clear();
    HavokPhysics::Destroy();
    DescMgr::Destroy();
    mConsole.reset();
  }

  RagDoll* Make(Body& body, const Mtx_t& world, RagdollDesc_t* desc = nullptr, int strong = 0, int finish = 0) {
    mDolls.push_back(
        std::make_unique<RagDoll>(desc, &world, body.Bind(), body.mtx.data(), body.types, strong, finish, nullptr));
    return mDolls.back().get();
  }
  static RagdollDesc_t* Desc(const char* name = "testdoll") {
    return static_cast<RagdollDesc_t*>(DescMgr::FindName(name, (int)kRagdollDescType));
  }
  static RagdollDesc_t* LoadDoll() {
    const std::string text = DollText();
    DescMgr::AddXML(text.data(), (int)text.size(), 3);
    return Desc();
  }
  // Steps the world and the dolls.
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) {
      HavokPhysics::Update(kStep);
      for (auto& d : mDolls) d->Update(kStep);
    }
  }

  std::unique_ptr<ConsoleCapture> mConsole;
  std::vector<std::unique_ptr<RagDoll>> mDolls;
};

TEST_F(RagDollTest, BuiltInPiecesStandOnThePoseAndCloseTheirLimits) {
  Body body;
  RagDoll* doll = Make(body, At(3, 0, 2));
  ASSERT_EQ(HavokPhysics::GetWorld()->getNumEntities(), 11);
  EXPECT_EQ(doll->IsCrouched(), 0);
  EXPECT_FLOAT_EQ(doll->BlendTime(), 0.2f);
  EXPECT_NE(doll->GetCollisionGroup(), 0u);
  ASSERT_NE(doll->GetAction(), nullptr);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumActions(), 1);
  for (int i = 0; i < kRagDollPieces; ++i) {
    const hkRigidBody* b = doll->GetBody(i);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->getCollidable()->getCollisionFilterInfo(), (doll->GetCollisionGroup() << 16) | RagDoll::kLayer);
    EXPECT_EQ(b->getProperty(RagDoll::kProperty).getPtr(), doll);
    EXPECT_EQ(doll->GetParent(i), maPieceInfo[i].parent);
    // On the bind pose every piece stands on its bone frame.
    ExpectNearV(Pos(b), Corvanth::Math::Add(maPieceInfo[i].boneOrigin, V_t{3, 0, 2}), 1e-4f);
  }
  // Hinges at the elbows and knees, rag-doll joints elsewhere; wide open at first.
  EXPECT_EQ(doll->GetRagdollConstraint(kRagPelvis), nullptr);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumConstraints(), 10);
  EXPECT_FLOAT_EQ(RagdollData(doll->GetRagdollConstraint(kRagBody))->getConeAngularLimit(), kPi);
  EXPECT_FLOAT_EQ(HingeData(doll->GetHinge(kRagLowerLegL))->getMinAngularLimit(), -kPi);

  // The first update already narrows them by dt / 0.2.
  doll->Update(0.05f);
  const float s = 0.25f;
  EXPECT_NEAR(RagdollData(doll->GetRagdollConstraint(kRagBody))->getConeAngularLimit(),
              1.7453f + s * (0.2618f - 1.7453f), 1e-5f);
  const hkRagdollConstraintData* head = RagdollData(doll->GetRagdollConstraint(kRagHead));
  EXPECT_NEAR(head->m_twistMin, -kHalfPi + s * (-0.0873f + kHalfPi), 1e-5f);
  EXPECT_NEAR(head->m_planeMax, kHalfPi + s * (1.5708f - kHalfPi), 1e-5f);
  EXPECT_NEAR(head->m_maxFrictionTorque, 50.0f, 1e-5f);
  const hkLimitedHingeConstraintData* knee = HingeData(doll->GetHinge(kRagLowerLegL));
  EXPECT_NEAR(knee->getMinAngularLimit(), -kPi + s * (0.1745f + kPi), 1e-5f);
  EXPECT_NEAR(knee->getMaxAngularLimit(), kPi + s * (1.7453f - kPi), 1e-5f);
  EXPECT_NEAR(RagdollData(doll->GetRagdollConstraint(kRagUpperLegL))->getConeAngularLimit(),
              1.7453f + s * (0.9599f - 1.7453f), 1e-5f);

  // After the blend the limits are the rows' and the timer stops.
  for (int i = 0; i < 10; ++i) doll->Update(0.05f);
  EXPECT_FLOAT_EQ(RagdollData(doll->GetRagdollConstraint(kRagBody))->getConeAngularLimit(), 0.2618f);
  EXPECT_FLOAT_EQ(knee->getMaxAngularLimit(), 1.7453f);
  const float stopped = doll->GetLimitTimer();
  EXPECT_GT(stopped, 0.2f);
  doll->Update(0.05f);
  EXPECT_EQ(doll->GetLimitTimer(), stopped);
}

TEST_F(RagDollTest, AKneeBentPastARightAngleTakesTheCrouchedRows) {
  struct Case {
    float knee;  // radians
    int crouched;
    float blend, legCone, kneeMin;
  } cases[] = {
      {0.0f, 0, 0.2f, 0.9599f, 0.1745f},
      {1.4f, 0, 0.2f, 0.9599f, 0.1745f},    // 80 degrees
      {1.75f, 1, 0.4f, 1.3963f, -1.5708f},  // 100 degrees
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knee);
    Body body;
    body.Bend(kCalfL, c.knee);
    RagDoll* doll = Make(body, At(0, 0, 0));
    EXPECT_EQ(doll->IsCrouched(), c.crouched);
    EXPECT_FLOAT_EQ(doll->BlendTime(), c.blend);
    const float dt = 0.05f, s = dt / c.blend;
    doll->Update(dt);
    EXPECT_NEAR(RagdollData(doll->GetRagdollConstraint(kRagUpperLegL))->getConeAngularLimit(),
                1.7453f + s * (c.legCone - 1.7453f), 1e-5f);
    EXPECT_NEAR(HingeData(doll->GetHinge(kRagLowerLegL))->getMinAngularLimit(), -kPi + s * (c.kneeMin + kPi), 1e-5f);
    mDolls.clear();
  }
  // Without a left calf the body is not crouched, and that piece gets no body.
  std::vector<BoneDef> noCalf = kBones;
  noCalf[kCalfL].type = 40;  // a hand in its place
  Body body(noCalf);
  body.Bend(kCalfL, 2.0f);
  RagDoll* doll = Make(body, At(0, 0, 0));
  EXPECT_EQ(doll->IsCrouched(), 0);
  EXPECT_EQ(doll->GetBody(kRagLowerLegL), nullptr);
  EXPECT_EQ(doll->GetHinge(kRagLowerLegL), nullptr);
  EXPECT_NE(doll->GetBody(kRagUpperLegL), nullptr);
}

TEST_F(RagDollTest, PoseGoesInAndComesBackOut) {
  Body body;
  body.Bend(kUpperArmL, 0.7f);
  body.Bend(kThighR, -0.4f);
  const Mtx_t world = At(-2, 0.5f, 4);
  RagDoll* doll = Make(body, world);
  // Straight back: the bone matrices the doll was built on, bones without a body (the
  // hand) carried by their parents.
  const std::vector<Mtx_t> before = body.mtx;
  std::vector<Mtx_t> out(before.size());
  doll->MapToBoneMtx(&world, body.Working(), out.data(), body.types, 0.25f);
  for (u32 i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectNearMtx(out[i], before[i], 2e-4f);
  }

  // Start velocities: each body heads for the next pose plus the velocity given.
  const V_t v = {1.5f, 0, -1};
  doll->SetBoneVels(&world, &v, before.data(), body.types, 0.04f);
  for (int i = 0; i < kRagDollPieces; ++i) {
    const hkVector4 lin = doll->GetBody(i)->getLinearVelocity();
    EXPECT_NEAR(lin.x, v.x, 1e-3f) << i;
    EXPECT_NEAR(lin.z, v.z, 1e-3f) << i;
  }
  // Moving the pose by 0.1 along x over 0.04 s adds 2.5 per second.
  std::vector<Mtx_t> next = before;
  for (Mtx_t& m : next) m.m[12] += 0.1f;
  doll->SetBoneVels(&world, &v, next.data(), body.types, 0.04f);
  EXPECT_NEAR(doll->GetBody(kRagHead)->getLinearVelocity().x, v.x + 2.5f, 1e-3f);
  // A time step below 0.02 s counts as 0.02 s.
  doll->SetBoneVels(&world, nullptr, next.data(), body.types, 0.001f);
  EXPECT_NEAR(doll->GetBody(kRagHead)->getLinearVelocity().x, 5.0f, 1e-3f);
}

TEST_F(RagDollTest, ADollDroppedOnTheFloorComesToRestNearIt) {
  AddFixed({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
  Body body;
  RagDoll* doll = Make(body, At(0, 0.5f, 0));
  V_t p;
  doll->GetPos(&p);
  EXPECT_NEAR(p.y, 1.57f, 1e-4f);  // the pelvis piece
  Run(240);
  doll->GetPos(&p);
  EXPECT_GT(p.y, 0.05f);
  EXPECT_LT(p.y, 0.6f);
  for (int i = 0; i < kRagDollPieces; ++i) {
    const hkRigidBody* b = doll->GetBody(i);
    EXPECT_GT(Pos(b).y, -0.05f) << i;
    const hkVector4 v = b->getLinearVelocity();
    EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.5f) << i;
  }
  // Every body feeds the pose: the pelvis bone sits on the pelvis piece.
  const Mtx_t world = At(0, 0.5f, 0);
  doll->MapToBoneMtx(&world, body.Working(), body.mtx.data(), body.types, 0.0f);
  const V_t pelvis = {body.mtx[kPelvis].m[12] + 0.0f, body.mtx[kPelvis].m[13] + 0.5f, body.mtx[kPelvis].m[14]};
  EXPECT_LT(Corvanth::Math::Length(Corvanth::Math::Sub(pelvis, p)), 0.2f);
}

TEST_F(RagDollTest, FinishingLayerPassesThroughAllButTheFinishingWalls) {
  // A layer-5 slab under each doll and a finishing wall lower down.
  AddFixed({0, -0.25f, 0}, {10, 0.25f, 10}, 5);
  AddFixed({0, -2.25f, 0}, {10, 0.25f, 10}, 38);
  Body a, b;
  RagDoll* plain = Make(a, At(-3, 0.1f, 0));
  RagDoll* finish = Make(b, At(3, 0.1f, 0), nullptr, 0, 1);
  for (int i = 0; i < kRagDollPieces; ++i) {
    EXPECT_EQ(finish->GetBody(i)->getCollidable()->getCollisionFilterInfo() & 0xFFFF, RagDoll::kFinishLayer);
    EXPECT_EQ(plain->GetBody(i)->getCollidable()->getCollisionFilterInfo() & 0xFFFF, RagDoll::kLayer);
  }
  EXPECT_NE(plain->GetCollisionGroup(), finish->GetCollisionGroup());
  Run(180);
  V_t p, q;
  plain->GetPos(&p);
  finish->GetPos(&q);
  EXPECT_GT(p.y, 0.0f);   // held by the slab
  EXPECT_LT(q.y, -1.5f);  // through the slab, onto the wall
  EXPECT_GT(q.y, -2.1f);
}

TEST_F(RagDollTest, DampingSlowsAFastTorso) {
  // One body with the action, in the air, with identity inertia.
  struct Case {
    int strong;
    V_t v, w;
    float vx, wy;  // after one step
  } cases[] = {
      {0, {5, 0, 0}, {0, 5, 0}, 5 - 5 * 5 * kStep, 5 - 25 * 5 * kStep},
      {1, {5, 0, 0}, {0, 2, 0}, 5 - 30 * 5 * kStep, 2 - 5 * 2 * kStep},
      {0, {3, 0, 0}, {0, 1, 0}, 3 - 3 * kStep, 1},
      {1, {3, 0, 0}, {0, 1, 0}, 3 - 5 * 3 * kStep, 1},
      {1, {1.5f, 0, 0}, {0, 0, 0}, 1.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.x);
    hkSphereShape* shape = new hkSphereShape(0.1f);
    const V_t at = {0, 50, 0};
    hkRigidBody* torso = HavokPhysics::CreateRigidBody(shape, &at, nullptr, 0, hkMotion::MOTION_DYNAMIC, 2.0f, 0.5f,
                                                       0.0f, 0.0f, 0.0f, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(torso);
    torso->setLinearVelocity(hkVector4{c.v.x, c.v.y, c.v.z, 0});
    torso->setAngularVelocity(hkVector4{c.w.x, c.w.y, c.w.z, 0});
    RagDollAction* action = new RagDollAction(torso, c.strong);
    HavokPhysics::GetWorld()->addAction(action);
    HavokPhysics::Update(kStep);
    EXPECT_NEAR(torso->getLinearVelocity().x, c.vx, 1e-3f);
    EXPECT_NEAR(torso->getAngularVelocity().y, c.wy, 1e-3f);
    HavokPhysics::GetWorld()->removeEntity(torso);  // takes the action with it
    EXPECT_EQ(HavokPhysics::GetWorld()->getNumActions(), 0);
    action->removeReference();
    torso->removeReference();
  }
}

TEST_F(RagDollTest, DescriptorIsReadIntoBodySpace) {
  const char* text = R"(<descriptors><ragdoll name="Turned">
    <body name="upperarm_l" mass="3" position="1 0 0" rotation="0 0 0 1" centreofmass="0 2 0"
          transform1="0 0 -1" transform2="0 1 0" transform3="1 0 0" transform4="5 0 0" isbox="yes"
          halfextents="0.1 0.2 0.3"/>
    <body name="nobody" mass="7"/>
    <hingeconstraint bodya="upperarm_l" bodyb="pelvis" pivota="5 1 0" pivotb="0 1 0" axlea="1 0 0"
          axleb="1 0 0" perpa1="0 1 0" perpa2="0 0 1" perpb="0 0 1" minangle="-1" maxangle="1"/>
    <unknown><body name="head" mass="9"/></unknown>
  </ragdoll></descriptors>)";
  DescMgr::AddXML(text, (int)std::strlen(text), 3);
  const RagdollDesc_t* d = Desc("turned");
  ASSERT_NE(d, nullptr);
  // The transform turns a quarter about y and moves 5 along x: the body frame is it
  // followed by the offset (1, 0, 0).
  const RagdollBodyRow& arm = d->bodies[kRagUpperArmL];
  EXPECT_EQ((f32)arm.mass, 3.0f);
  EXPECT_EQ((u32)arm.isBox, 1u);
  EXPECT_NEAR(arm.position.x, 6.0f, 1e-5f);
  EXPECT_NEAR(arm.position.y, 0.0f, 1e-5f);
  Mtx_t f;
  const Q_t q = arm.rotation.get();
  Mtx_Q(&f, &q);
  EXPECT_NEAR(f.m[2], -1.0f, 1e-5f);  // x goes to -z
  EXPECT_NEAR(f.m[8], 1.0f, 1e-5f);   // z goes to x
  // The centre of mass and the joint's points and axes in the body's frame.
  EXPECT_NEAR(arm.centreOfMass.y, 2.0f, 1e-5f);
  ASSERT_EQ((u32)d->numHingeConstraints, 1u);
  const RagdollHingeRow& h = d->hingeConstraints[0];
  EXPECT_EQ((u32)h.bodyA, (u32)kRagUpperArmL);
  EXPECT_EQ((u32)h.bodyB, (u32)kRagPelvis);
  EXPECT_NEAR(h.pivotA.x, 0.0f, 1e-5f);
  EXPECT_NEAR(h.pivotA.y, 1.0f, 1e-5f);
  EXPECT_NEAR(h.pivotA.z, 0.0f, 1e-5f);
  EXPECT_NEAR(h.axleA.z, 1.0f, 1e-5f);  // x seen from the turned frame
  EXPECT_NEAR(h.perpA2.x, -1.0f, 1e-5f);
  // The pelvis row was named by no body but the unknown one ("nobody" picks row 0); the
  // head inside the unknown section is not read.
  EXPECT_EQ((f32)d->bodies[kRagPelvis].mass, 7.0f);
  EXPECT_EQ((f32)d->bodies[kRagHead].mass, 0.0f);
  EXPECT_EQ((u32)d->numRagdollConstraints, 0u);

  // Twelve joints of a kind: the twelfth is ignored.
  std::string many = "<ragdoll name=\"many\">";
  for (int i = 0; i < 12; ++i) many += "<ragdollconstraint bodya=\"head\" bodyb=\"body\" conemin=\"0.5\"/>";
  many += "</ragdoll>";
  DescMgr::AddXML(many.data(), (int)many.size(), 3);
  EXPECT_EQ((u32)Desc("many")->numRagdollConstraints, 11u);
}

TEST_F(RagDollTest, TextCompiledAndLoadedRecordsAreByteIdentical) {
  const DescMgr::DescType* t = DescMgr::GetType((int)CrcExact("ragdoll"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, 3968u);
  EXPECT_EQ(t->parse, RagdollDesc_XML);
  EXPECT_EQ(t->fixup, nullptr);
  EXPECT_EQ(t->flip, Ragdoll_FlipEndian);
  const RagdollDesc_t* text = LoadDoll();
  ASSERT_NE(text, nullptr);
  const std::vector<u8> bytes(reinterpret_cast<const u8*>(text), reinterpret_cast<const u8*>(text) + 3968);
  EXPECT_EQ(be_load<u32>(bytes.data() + 1672), 6u);  // stored big-endian
  EXPECT_EQ(be_load<u32>(bytes.data() + 2820), 4u);
  std::vector<u8> file;
  ASSERT_EQ(DdfWriter_Write(file, -1), 1);
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  RagdollDesc_Register();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  const RagdollDesc_t* loaded = Desc();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::vector<u8>(reinterpret_cast<const u8*>(loaded), reinterpret_cast<const u8*>(loaded) + 3968), bytes);
}

TEST_F(RagDollTest, CuttingTheTorsoTakesHeadAndArmsAlong) {
  RagdollDesc_t* desc = LoadDoll();
  ASSERT_NE(desc, nullptr);
  Body body;
  RagDoll* doll = Make(body, At(0, 0, 0), desc);
  ASSERT_EQ(HavokPhysics::GetWorld()->getNumEntities(), 11);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumConstraints(), 10);
  const int parents[kRagDollPieces] = {-1, 0, 1, 1, 1, 3, 4, 0, 0, 7, 8};
  for (int i = 0; i < kRagDollPieces; ++i) EXPECT_EQ(doll->GetParent(i), parents[i]) << i;
  // Bodies stand on their descriptor frames on the bind pose, with their masses.
  ExpectNearV(Pos(doll->GetBody(kRagHead)), {0, 1.7f, 0}, 1e-4f);
  EXPECT_FLOAT_EQ(doll->GetBody(kRagHead)->getMass(), 4.0f);
  // The descriptor's joints blend from wide open to their rows.
  doll->Update(0.1f);
  EXPECT_NEAR(RagdollData(doll->GetRagdollConstraint(1))->getConeAngularLimit(), 1.7453f + 0.5f * (0.5f - 1.7453f),
              1e-5f);
  EXPECT_NEAR(HingeData(doll->GetHinge(0))->getMaxAngularLimit(), kPi + 0.5f * (0.1f - kPi), 1e-5f);

  doll->RemoveRigidBody(kRagBody);
  for (int i = 0; i < kRagDollPieces; ++i) {
    const bool gone = i >= kRagBody && i <= kRagLowerArmR;
    EXPECT_EQ(doll->GetBody(i) == nullptr, gone) << i;
  }
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumEntities(), 5);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumConstraints(), 4);  // the legs'
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumActions(), 0);      // the torso's damping went with it
  V_t p;
  doll->GetPos(&p);
  ExpectNearV(p, {0, 1.0f, 0}, 1e-4f);
  doll->Update(kStep);  // later updates leave the missing pieces alone
}

TEST_F(RagDollTest, ACutArmKeepsItsLastLocalPoseCarriedByTheTorso) {
  RagdollDesc_t* desc = LoadDoll();
  Body body;
  body.Bend(kUpperArmL, 0.5f);
  const Mtx_t world = At(0, 0, 0);
  RagDoll* doll = Make(body, world, desc);
  Run(5);
  doll->MapToBoneMtx(&world, body.Working(), body.mtx.data(), body.types, 0.0f);
  const SkelBone before = *body.Bone(kUpperArmL);
  const SkelBone forearm = *body.Bone(kForeArmL);

  doll->RemoveRigidBody(kRagUpperArmL);
  EXPECT_EQ(doll->GetBody(kRagLowerArmL), nullptr);
  // The torso turns and moves; the arm rides along in its last local pose.
  const float a = 0.6f;
  doll->GetBody(kRagBody)->setPositionAndRotation(hkVector4{1, 2, 0.5f, 0},
                                                  hkQuaternion{0, std::sin(a / 2), 0, std::cos(a / 2)});
  doll->MapToBoneMtx(&world, body.Working(), body.mtx.data(), body.types, 0.0f);
  const SkelBone after = *body.Bone(kUpperArmL);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
  EXPECT_EQ(std::memcmp(body.Bone(kForeArmL), &forearm, sizeof forearm), 0);
  for (u32 b : {kUpperArmL, kForeArmL, kHandL}) {
    SCOPED_TRACE(b);
    const SkelBone* bone = body.Bone(b);
    const Q_t q = bone->rot.get();
    const V_t p = bone->pos.get();
    Mtx_t local, want;
    Mtx_QV(&local, &q, &p);
    Anim_MtxMul(&want, &local, &body.mtx[bone->parent]);
    ExpectNearMtx(body.mtx[b], want, 1e-5f);
  }
  // The spine follows the torso: its world place moved to the body's.
  EXPECT_GT(body.mtx[kSpine].m[12], 0.5f);
}

TEST_F(RagDollTest, SensingSpheresCutLimbsTouchingScenery) {
  RagdollDesc_t* desc = LoadDoll();
  Body body;
  // Scenery through the left forearm, a parked car through the right one, a fixed body
  // of a layer the doll does not meet through the left shin.
  AddFixed({0.6f, 1.45f, 0}, {0.1f, 0.1f, 0.1f}, 1);
  hkRigidBody* car = AddFixed({-0.6f, 1.45f, 0}, {0.1f, 0.1f, 0.1f}, 1);
  hkPropertyValue component;
  component.setPtr(this);
  car->setProperty(TestPhantomCallbackShape::kCarProperty, component);
  AddFixed({0.1f, 0.4f, 0}, {0.1f, 0.1f, 0.1f}, 27);
  RagDoll* doll = Make(body, At(0, 0, 0), desc);
  HavokPhysics::Update(kStep);
  EXPECT_EQ(doll->IsHit(kRagLowerArmL), 1);
  EXPECT_EQ(doll->IsHit(kRagLowerArmR), 0);
  EXPECT_EQ(doll->IsHit(kRagLowerLegL), 0);
  EXPECT_NE(doll->GetBody(kRagLowerArmL), nullptr);  // cut in the doll's update
  doll->Update(kStep);
  EXPECT_EQ(doll->GetBody(kRagLowerArmL), nullptr);
  EXPECT_EQ(doll->IsHit(kRagLowerArmL), 1);  // the flag stays
  Run(30);
  EXPECT_NE(doll->GetBody(kRagLowerArmR), nullptr);
  EXPECT_NE(doll->GetBody(kRagUpperArmL), nullptr);

  // The built-in doll senses too, but keeps its pieces.
  Body other;
  AddFixed({10.6f, 1.45f, 0}, {0.1f, 0.1f, 0.1f}, 1);
  RagDoll* plain = Make(other, At(10, 0, 0));
  Run(2);
  EXPECT_EQ(plain->IsHit(kRagLowerArmL), 1);
  EXPECT_NE(plain->GetBody(kRagLowerArmL), nullptr);
}

TEST_F(RagDollTest, BadDescriptorRowsAreSkipped) {
  RagdollDesc_t* desc = LoadDoll();
  // As a corrupt compiled file could hold them.
  desc->numRagdollConstraints = 50;
  desc->ragdollConstraints[0].bodyA = 99;
  desc->ragdollConstraints[1].bodyB = desc->ragdollConstraints[1].bodyA;
  desc->numHingeConstraints = 0xFFFFFFFFu;
  Body body;
  RagDoll* doll = Make(body, At(0, 0, 0), desc);
  EXPECT_EQ(doll->GetRagdollConstraint(0), nullptr);
  EXPECT_EQ(doll->GetRagdollConstraint(1), nullptr);
  EXPECT_NE(doll->GetRagdollConstraint(2), nullptr);
  Run(3);
  mDolls.clear();
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumEntities(), 0);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumConstraints(), 0);
}

TEST_F(RagDollTest, WithoutAWorldTheDollKeepsItsPlace) {
  HavokPhysics::Destroy();
  Body body;
  RagDoll* doll = Make(body, At(4, 5, 6));
  EXPECT_EQ(doll->GetBody(kRagPelvis), nullptr);
  V_t p;
  doll->GetPos(&p);
  ExpectNearV(p, {4, 5, 6}, 0.0f);
  doll->Update(kStep);
  const std::vector<Mtx_t> before = body.mtx;
  const Mtx_t world = At(4, 5, 6);
  doll->MapToBoneMtx(&world, body.Working(), body.mtx.data(), body.types, 0.0f);
  for (u32 i = 0; i < before.size(); ++i) ExpectNearMtx(body.mtx[i], before[i], 1e-6f);
  HavokPhysics::Create();
}

// The simulation's rag-doll joint bounds swing and tilt separately (a square of +-cone
// rather than a circle): across a fall onto the floor, no twist axis leaves its parent's
// by more than the square's corner, cone x 1.42, with 0.05 rad of solver slack. Measured:
// the torso, started bent past its cone, reaches the corner (0.372 rad for a cone of
// 0.262); the arms stay within 1.01 x their cone, the thighs within 1.10 x.
TEST_F(RagDollTest, JointsStayWithinTheirConesToleranceStated) {
  AddFixed({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
  Body body;
  body.Bend(kSpine, 0.3f);
  RagDoll* doll = Make(body, At(0, 0.3f, 0));
  Run(12);  // past the blend
  float worst[kRagDollPieces] = {};
  for (int f = 0; f < 180; ++f) {
    Run(1);
    for (int i = 1; i < kRagDollPieces; ++i) {
      const hkConstraintInstance* c = doll->GetRagdollConstraint(i);
      if (!c) continue;
      const hkRagdollConstraintData* d = RagdollData(c);
      const hkTransform ta = doll->GetBody(i)->getTransform();
      const hkTransform tb = doll->GetBody(doll->GetParent(i))->getTransform();
      auto world = [](const hkTransform& t, const hkVector4& v) {
        return V_t{t.m_rotation.col[0].x * v.x + t.m_rotation.col[1].x * v.y + t.m_rotation.col[2].x * v.z,
                   t.m_rotation.col[0].y * v.x + t.m_rotation.col[1].y * v.y + t.m_rotation.col[2].y * v.z,
                   t.m_rotation.col[0].z * v.x + t.m_rotation.col[1].z * v.y + t.m_rotation.col[2].z * v.z};
      };
      const V_t a = world(ta, d->m_twist[0]), b = world(tb, d->m_twist[1]);
      const float cosine = Corvanth::Math::Dot(a, b) / (Corvanth::Math::Length(a) * Corvanth::Math::Length(b));
      const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, cosine)));
      worst[i] = std::fmax(worst[i], angle / d->getConeAngularLimit());
    }
  }
  for (int i = 1; i < kRagDollPieces; ++i) {
    if (!doll->GetRagdollConstraint(i)) continue;
    const float cone = RagdollData(doll->GetRagdollConstraint(i))->getConeAngularLimit();
    EXPECT_LT(worst[i] * cone, cone * 1.42f + 0.05f) << i;
  }
}

// The test disc's hero (its body "hero_body" of data/scripts/char.ddf over data/a_plyr.wii)
// handed to the physics as the game hands a dead person over: the built-in pieces find every
// bone they ask for, so all eleven fall together and come to rest on the floor.
class HeroRagDollTest : public RagDollTest {
 protected:
  void SetUp() override {
    RagDollTest::SetUp();
    Mem_InitMainHeaps();
    wiiglInit();
    MemDelay_New(&mFreeJob, nullptr);
    AnimTableDesc_Register();
    CharacterDesc_Register();
    const std::string ddf = File("/data/scripts/char.ddf");
    ASSERT_FALSE(ddf.empty()) << "the test disc's char.ddf is missing";
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 5);
    DescMgr::Fixup();
    AnimTableMgr::Create();
    mStream = std::make_unique<StreamRecords>();
    const std::string wii = File("/data/a_plyr.wii");
    ASSERT_FALSE(wii.empty()) << "the test disc's a_plyr.wii is missing";
    Dataset* ds = LoadDataset(vaps::ByteVec(wii.begin(), wii.end()));
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, "a_plyr");
    ASSERT_NE(entry, nullptr);
    List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
    SkelAnimCache::Create();
  }
  void TearDown() override {
    mHero.reset();
    mDolls.clear();
    SkelAnimCache::Destroy();
    mStream.reset();
    AnimTableMgr::Destroy();
    RagDollTest::TearDown();
    MemDelay_Clean(&mFreeJob, mFreeJob.userData);
  }
  static std::string File(const char* name) {
    std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Job mFreeJob = {};
  std::unique_ptr<StreamRecords> mStream;
  std::unique_ptr<Character> mHero;
};

TEST_F(HeroRagDollTest, TheHerosDollHoldsTogetherAndComesToRest) {
  AddFixed({0, -0.5f, 0}, {10, 0.5f, 10}, 1);
  const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindName("hero_body", (int)kCharacterDescType));
  ASSERT_NE(desc, nullptr);
  mHero = std::make_unique<Character>(desc, (int)Str_Crc32("animtable_hero"), "skel", nullptr, nullptr, 0);
  mHero->Loaded();
  const Mtx_t world = At(0, 0, 0);
  mHero->Update(&world, kStep, 1.0f, 0);
  const V_t still = {0, 0, 0};
  mHero->ActivateRagDoll(&world, &still, 0, 0, nullptr);
  const RagDoll* doll = mHero->GetRagDoll();
  ASSERT_NE(doll, nullptr);
  int bodies = 0;
  for (int i = 0; i < kRagDollPieces; ++i) bodies += doll->GetBody(i) != nullptr;
  EXPECT_EQ(bodies, 11);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumConstraints(), 10);
  for (int i = 0; i < 300; ++i) {
    HavokPhysics::Update(kStep);
    mHero->Update(&world, kStep, 1.0f, 0);
  }
  for (int i = 0; i < kRagDollPieces; ++i) {
    const hkRigidBody* b = doll->GetBody(i);
    if (!b) continue;
    const hkVector4 v = b->getLinearVelocity();
    EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.05f) << i;
    EXPECT_GT(Pos(b).y, -0.05f) << i;
  }
}

}  // namespace
