// The plunger: the hook's flight out and back with the moving hand, what Retract refuses,
// a shot at the hand, a speed that would divide by 0, and the hook with its rope strip.
#include <gtest/gtest.h>

#include <memory>

#include "player/plunger.h"
#include "resources/mesh3dstr.h"
#include "tests/player/weapon/weaponfixture.h"

namespace {

using namespace weapontest;

constexpr float kStep = 1.0f / 60.0f;

void ExpectMtx(const Mtx_t& a, const Mtx_t& b, const char* what) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.m[k], b.m[k], 1e-5f) << what << " " << k;
}

using PlungerTest = WeaponTest;

TEST_F(PlungerTest, TheHookFliesOutAndFollowsTheHandBack) {
  std::unique_ptr<Plunger> p(new Plunger(0, 0));
  const Mtx_t hand = At(0, 1, 0);
  p->Update(kStep, &hand);
  ExpectMtx(p->mCurMtx, hand, "at the hand");
  // Pulling back a hook at the hand does nothing.
  p->Retract(30.0f, 0);
  EXPECT_EQ(p->mRetracting, 0);
  EXPECT_EQ(p->IsOut(), 0);

  // 6 units at 30 a second: 0.2 s, half way after 0.1 s, facing the target.
  const Mtx_t target = At(6, 1, 0);
  p->Fire(&target, 30.0f, 0);
  EXPECT_FLOAT_EQ(p->mTotal, 0.2f);
  EXPECT_EQ(p->IsOut(), 1);
  p->Update(0.1f, &hand);
  EXPECT_NEAR(p->mCurMtx.m[12], 3.0f, 1e-5f);
  EXPECT_NEAR(p->mCurMtx.m[8], 1.0f, 1e-5f);   // forward: the third row
  EXPECT_NEAR(p->mCurMtx.m[2], -1.0f, 1e-5f);  // side: (forward.z, 0, -forward.x)
  EXPECT_EQ(p->HasArrived(), 0);
  p->Update(0.15f, &hand);
  EXPECT_EQ(p->HasArrived(), 1);
  EXPECT_EQ(p->mArrived, 1);
  ExpectMtx(p->mCurMtx, target, "hooked");
  p->Update(1.0f, &hand);
  ExpectMtx(p->mCurMtx, target, "stays hooked");

  // Back to a hand that keeps moving: the hook ends at the hand of the arrival frame.
  p->Retract(30.0f, 0);
  EXPECT_EQ(p->mRetracting, 1);
  EXPECT_FLOAT_EQ(p->mTotal, 0.2f);
  const float total = p->mTotal;
  p->Update(0.03f, &hand);
  p->Retract(5.0f, 0);  // already coming back: nothing
  EXPECT_FLOAT_EQ(p->mTotal, total);
  EXPECT_FLOAT_EQ(p->mElapsed, 0.03f);
  EXPECT_NEAR(p->mCurMtx.m[8], 1.0f, 1e-5f);  // still facing the way it flew out
  EXPECT_NEAR(p->mCurMtx.m[12], 6.0f - 0.9f, 1e-5f);
  Mtx_t moving = hand;
  int frames = 1;
  while (p->IsOut() && frames < 100) {
    moving.m[14] += 0.2f;
    p->Update(0.03f, &moving);
    ++frames;
  }
  EXPECT_EQ(frames, 7);  // 0.21 s pass the 0.2 s
  EXPECT_EQ(p->mRetracting, 0);
  EXPECT_EQ(p->mElapsed, 0.0f);
  ExpectMtx(p->mCurMtx, moving, "back at the hand of the arrival frame");
  moving.m[13] += 1.0f;
  p->Update(kStep, &moving);
  ExpectMtx(p->mCurMtx, moving, "at the hand again");
}

TEST_F(PlungerTest, AShotAtTheHandOrWithoutSpeedStaysAtTheHand) {
  struct Case {
    const char* name;
    Mtx_t target;
    float speed;
    bool line;  // the console says why
  };
  const Mtx_t hand = At(2, 1, 0);
  for (const Case& c : {Case{"at the hand", hand, 30.0f, false}, Case{"speed 0", At(9, 1, 0), 0.0f, true},
                        Case{"speed below 0", At(9, 1, 0), -30.0f, true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Plunger> p(new Plunger(0, 0));
    p->Update(kStep, &hand);
    mConsole->Clear();
    p->Fire(&c.target, c.speed, 0);
    EXPECT_EQ(p->mTotal, 0.0f);
    EXPECT_EQ(p->IsOut(), 0);
    EXPECT_EQ(mConsole->Contains("Plunger::Fire - speed"), c.line);
    p->Update(kStep, &hand);
    ExpectMtx(p->mCurMtx, hand, "at the hand");
  }
}

TEST_F(PlungerTest, TheHookAndItsRopeAreDrawnOnlyWithTheMesh) {
  const u32 rope = 0x1234;
  std::unique_ptr<Plunger> p(new Plunger((int)Str_Crc32("mesh | data | cartridge"), (int)rope));
  ASSERT_NE(p->mpMesh, nullptr);
  ASSERT_TRUE(p->mpMesh->Is(StreamDataEntry::kReady));
  Mtx_t hand = At(0, 1, 0);
  hand.m[0] = 2.0f;  // a stretched first axis shows which axis the ring offsets use
  p->Update(kStep, &hand);
  Primitives();
  GXRecord_Clear();
  p->RenderMesh();
  EXPECT_GT(GXRecord_Count("GXBegin"), 0);                                                // the hook
  for (const presentationtest::Prim& prim : Primitives()) EXPECT_NE(prim.v.size(), 14u);  // but no rope

  const Mtx_t target = At(0, 1, 6);
  p->Fire(&target, 30.0f, 0);
  p->Update(0.1f, &hand);
  GXRecord_Clear();
  p->RenderMesh();
  EXPECT_GT(GXRecord_Count("GXBegin"), 1);  // the hook mesh and the rope
  std::vector<presentationtest::Prim> strips;
  for (const presentationtest::Prim& prim : Primitives())
    if (prim.code == 0x98) strips.push_back(prim);
  ASSERT_EQ(strips.size(), 1u);
  ASSERT_EQ(strips[0].v.size(), 14u);
  // The ring round the hand (a = (2, 0, 0), b = (0, 1, 0)) and round the hook, flying
  // along +z (a = (1, 0, 0), b = forward x side).
  const float ringA[7] = {-0.01f, -0.02f, -0.01f, 0.01f, 0.02f, 0.01f, -0.01f};
  const float ringB[7] = {-0.04f, 0.0f, 0.04f, 0.04f, 0.0f, -0.04f, -0.04f};
  const float u[7] = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
  const V_t a = Corvanth::Math::MtxRow(p->mCurMtx, 0), b = Corvanth::Math::MtxRow(p->mCurMtx, 1);
  for (int i = 0; i < 7; ++i) {
    const presentationtest::Vtx& h = strips[0].v[2 * i];
    const presentationtest::Vtx& k = strips[0].v[2 * i + 1];
    EXPECT_NEAR(h.x, 2.0f * ringA[i], 1e-5f) << i;
    EXPECT_NEAR(h.y, 1.0f + ringB[i], 1e-5f) << i;
    EXPECT_NEAR(h.z, 0.0f, 1e-5f) << i;
    EXPECT_NEAR(k.x, ringA[i] * a.x + ringB[i] * b.x, 1e-5f) << i;
    EXPECT_NEAR(k.y, 1.0f + ringA[i] * a.y + ringB[i] * b.y, 1e-5f) << i;
    EXPECT_NEAR(k.z, 3.0f + ringA[i] * a.z + ringB[i] * b.z, 1e-5f) << i;
    EXPECT_FLOAT_EQ(h.s, u[i]);
    EXPECT_FLOAT_EQ(k.s, u[i]);
    EXPECT_EQ(h.t, 0.0f);
    EXPECT_EQ(k.t, 1.0f);
    EXPECT_EQ(h.rgba, 0xFFFFFFFFu);
  }
  EXPECT_FLOAT_EQ(a.x, 1.0f);

  // Without its mesh neither hook nor rope is drawn, though the hook flies.
  std::unique_ptr<Plunger> bare(new Plunger(0, (int)rope));
  bare->Update(kStep, &hand);
  bare->Fire(&target, 30.0f, 0);
  bare->Update(0.1f, &hand);
  GXRecord_Clear();
  bare->RenderMesh();
  EXPECT_EQ(GXRecord_Calls().size(), 0u);
  EXPECT_NEAR(bare->mCurMtx.m[14], 3.0f, 1e-5f);
}

}  // namespace
