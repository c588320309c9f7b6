// Spent casings: the pool of 25 bodies from the test disc's hull and mesh, reuse in turn,
// four seconds of drawing, matrices that put the mesh where the bodies are, the render
// queue, and what a missing hull or mesh leaves.
#include <gtest/gtest.h>

#include <cmath>

#include "core/qorncrc32.h"
#include "player/cartridgemgr.h"
#include "render/rendermgr.h"
#include "render/renderobjbin.h"
#include "tests/player/weapon/weaponfixture.h"

namespace {

using namespace weapontest;

constexpr float kStep = 1.0f / 60.0f;

// The point p of a body's own space in the world, by the kit's rotation.
V_t BodyPoint(const hkRigidBody* body, const V_t& p) {
  const hkQuaternion q = body->getRotation();
  const hkVector4 at = body->getPosition();
  const V_t u = {q.x, q.y, q.z};
  const V_t t = Corvanth::Math::Scale(Corvanth::Math::Cross(u, p), 2.0f);
  const V_t r = Corvanth::Math::Add(Corvanth::Math::Add(p, Corvanth::Math::Scale(t, q.w)), Corvanth::Math::Cross(u, t));
  return {r.x + at.x, r.y + at.y, r.z + at.z};
}

class Cartridges : public WeaponTest {
 protected:
  void TearDown() override {
    CartridgeMgr::Destroy();
    WeaponTest::TearDown();
  }
  static bool Drawn() {
    GXRecord_Clear();
    CartridgeMgr::RenderCB(nullptr);
    const bool drawn = GXRecord_Count("GXBegin") > 0;
    GXRecord_Clear();
    return drawn;
  }
};

TEST_F(Cartridges, ThePoolIsReusedInTurnAndCasesLieOnUndrawn) {
  // The disc's hull is the box the collision writer makes.
  vaps::CollisionData data;
  data.hulls.push_back(vaps::BoxHull({-0.01f, -0.01f, -0.03f}, {0.01f, 0.01f, 0.03f}));
  const vaps::ByteVec hull = vaps::CollisionBlob(data);
  const u8* disc = static_cast<const u8*>(DB_GetICS(Str_Crc32("ics | convex | cartridge")));
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(vaps::ByteVec(disc, disc + hull.size()), hull);

  CartridgeMgr::Create();
  ASSERT_EQ(CartridgeMgr::mnCartridges, 25);
  ASSERT_NE(CartridgeMgr::mpCartridgeMesh, nullptr);
  EXPECT_FALSE(Drawn());  // nothing thrown yet
  for (int i = 0; i < 25; ++i) {
    const V_t at = {(float)i, 5, 0}, vel = {0, 0, 0};
    CartridgeMgr::Add(&at, &vel);
  }
  for (int i = 0; i < 25; ++i) {
    const CartridgeMgr::Cartridge& c = CartridgeMgr::mpCartridges[i];
    EXPECT_EQ(c.mInWorld, 1);
    EXPECT_EQ(c.mpBody->getWorld(), HavokPhysics::GetWorld());
    EXPECT_FLOAT_EQ(c.mLife, 4.0f);
    EXPECT_FLOAT_EQ(c.mpBody->getPosition().x, (float)i);
  }
  // The 26th takes the first body, wherever it lies, with the new velocity.
  const V_t at = {-7, 2, 3}, vel = {1, 2, 0};
  CartridgeMgr::Update(1.0f);
  CartridgeMgr::Add(&at, &vel);
  EXPECT_EQ(CartridgeMgr::mvCartridgePos, 1);
  const hkRigidBody* first = CartridgeMgr::mpCartridges[0].mpBody;
  EXPECT_FLOAT_EQ(first->getPosition().x, -7.0f);
  EXPECT_FLOAT_EQ(first->getLinearVelocity().y, 2.0f);
  EXPECT_FLOAT_EQ(CartridgeMgr::mpCartridges[0].mLife, 4.0f);
  EXPECT_FLOAT_EQ(CartridgeMgr::mpCartridges[1].mLife, 3.0f);

  // Out of time: still in the world, simulated, but not drawn; the life runs on below 0.
  EXPECT_TRUE(Drawn());
  CartridgeMgr::Update(4.5f);
  EXPECT_FALSE(Drawn());
  EXPECT_FLOAT_EQ(CartridgeMgr::mpCartridges[1].mLife, -1.5f);
  EXPECT_EQ(CartridgeMgr::mpCartridges[1].mpBody->getWorld(), HavokPhysics::GetWorld());

  // Drawn through render bin 9, still drawn in finishing-move mode.
  ASSERT_NE(RenderMgr_New(), nullptr);
  CartridgeMgr::Render();
  const ObjBin* bin = RenderMgr_pSingleton->bins[9];
  ASSERT_EQ(bin->count, 1u);
  EXPECT_EQ(bin->objs[0]->kind, kRenderObjCallback);
  EXPECT_EQ(bin->objs[0]->flags, 2u);
  EXPECT_EQ(bin->objs[0]->cb.fn, &CartridgeMgr::RenderCB);
  RenderMgr_pSingleton = nullptr;
}

TEST_F(Cartridges, DrawnMatricesPutTheMeshWhereTheBodiesAre) {
  Box({0, -1, 0}, 1);  // a floor to land on
  CartridgeMgr::Create();
  ASSERT_EQ(CartridgeMgr::mnCartridges, 25);
  for (int i = 0; i < 3; ++i) {
    const V_t at = {0.3f * (float)i, 1, 0}, vel = {1, 2, -0.5f};
    CartridgeMgr::Add(&at, &vel);
    CartridgeMgr::mpCartridges[i].mpBody->setAngularVelocity(hkVector4{3.0f, 1.0f + (float)i, -2.0f, 0.0f});
  }
  for (int f = 0; f < 40; ++f) HavokPhysics::Update(kStep);
  CartridgeMgr::mpCartridges[1].mLife = -1.0f;  // this one is not drawn
  EXPECT_TRUE(Drawn());
  const int drawnCases[2] = {0, 2};
  for (int n = 0; n < 2; ++n) {
    const hkRigidBody* body = CartridgeMgr::mpCartridges[drawnCases[n]].mpBody;
    const hkQuaternion q = body->getRotation();
    EXPECT_LT(std::fabs(q.w), 0.999f) << "the case should have turned";
    for (const V_t& p : {V_t{0.01f, 0, 0}, V_t{0, 0.01f, 0}, V_t{0.01f, -0.01f, 0.03f}}) {
      V_t drawn;
      Mtx_MulV(&CartridgeMgr::mpCartridgeMtx[n], &p, &drawn);
      const V_t want = BodyPoint(body, p);
      EXPECT_NEAR(drawn.x, want.x, 1e-4f) << n;
      EXPECT_NEAR(drawn.y, want.y, 1e-4f) << n;
      EXPECT_NEAR(drawn.z, want.z, 1e-4f) << n;
    }
  }
}

TEST_F(Cartridges, WithoutTheHullThereIsNoPoolAndWithoutTheMeshNothingIsDrawn) {
  DB_Flush(mGlobal);
  mConsole->Clear();
  CartridgeMgr::Create();
  EXPECT_EQ(CartridgeMgr::mnCartridges, 0);
  EXPECT_EQ(CartridgeMgr::mpCartridges, nullptr);
  EXPECT_TRUE(mConsole->Contains("no collision data \"ics | convex | cartridge\""));
  const V_t at = {0, 1, 0}, vel = {0, 0, 0};
  CartridgeMgr::Add(&at, &vel);
  EXPECT_FALSE(Drawn());
  CartridgeMgr::Destroy();

  // The hull alone: the cases fly but are not drawn.
  vaps::CollisionData data;
  data.hulls.push_back(vaps::BoxHull({-0.01f, -0.01f, -0.03f}, {0.01f, 0.01f, 0.03f}));
  ASSERT_NE(
      StreamRecords::AddDataset(kSectionCollision, Str_Crc32("ics | convex | cartridge"), vaps::CollisionBlob(data)),
      0);
  CartridgeMgr::Create();
  ASSERT_EQ(CartridgeMgr::mnCartridges, 25);
  EXPECT_EQ(CartridgeMgr::mpCartridgeMesh, nullptr);
  CartridgeMgr::Add(&at, &vel);
  EXPECT_EQ(CartridgeMgr::mpCartridges[0].mInWorld, 1);
  EXPECT_FALSE(Drawn());
}

}  // namespace
