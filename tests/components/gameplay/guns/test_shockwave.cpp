// Ring shockwaves at 60 Hz: the disc's wave from radius 1 to 5 at 2 a second with a trigger
// listener where the front passes, its end after 2 s, a restart while running; the damage
// region's table, also under a moved parent; the rings as drawn (the common texture combine
// mode set again after them); waves that never run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "components/gameplay/shockwavecomponent.h"
#include "core/bigendian.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "render/gl.h"
#include "render/texturestage.h"
#include "tests/components/gameplay/guns/gunfixture.h"

namespace {

using namespace guntest;

class ShockwaveTest : public GunTest {
 protected:
  // A listener for shockwaves at the place: the number of enters and exits it saw.
  struct Watch {
    int enters = 0, exits = 0;
    TriggerListener* listener = nullptr;
  };
  static void Listen(Watch* w, V_t at) {
    w->listener = TriggerListener::Create(
        &at, 0.1f, [](TriggerComponent*, void* u) { ++static_cast<Watch*>(u)->enters; },
        [](TriggerComponent*, void* u) { ++static_cast<Watch*>(u)->exits; }, w, nullptr, nullptr, 0);
    ASSERT_NE(w->listener, nullptr);
    w->listener->maMasks[0].pending = ShockwaveComponent::kShockwaveBit | kTriggerPlayer;
    w->listener->ApplyMasks();
    w->listener->Add();
  }
  static void Set(ShockwaveComponent* w, u32 at, float v) { be_store<f32>(w->mParams + at, v); }
  static void SetInt(ShockwaveComponent* w, u32 at, s32 v) { be_store<s32>(w->mParams + at, v); }
};

TEST_F(ShockwaveTest, TheWaveRunsOutToItsEndRadiusAndRestartsWhenFiredAgain) {
  ComponentContainer* c = Object("shock_wave", "wave1", At(0, 0, 0));
  auto* w = Of<ShockwaveComponent>(c);
  auto* t = Of<TriggerComponent>(c);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mActiveMask & ShockwaveComponent::kShockwaveBit, ShockwaveComponent::kShockwaveBit);
  EXPECT_EQ(w->IsDead(), 1);
  EXPECT_FLOAT_EQ(w->mLifetime, 2.0f);
  EXPECT_FLOAT_EQ(w->mPhaseStep, ShockwaveComponent::kPhaseEnd / 4.0f);
  Watch near, far;
  Listen(&near, {3.2f, 0, 0});  // the front passes it after 1.1 s
  Listen(&far, {6.0f, 0, 0});   // beyond the end radius

  c->SendMsg((int)Name("wave_go"), 0);
  EXPECT_EQ(w->IsDead(), 0);
  EXPECT_EQ(t->mOn, 1);
  EXPECT_FLOAT_EQ(w->mRadius, 1.0f);
  int enteredAt = -1, endedAt = -1;
  for (int f = 1; f <= 150 && endedAt < 0; ++f) {
    Frame();
    if (near.enters && enteredAt < 0) enteredAt = f;
    if (w->IsDead()) endedAt = f;
    if (f == 60) {
      EXPECT_NEAR(w->mRadius, 3.0f, 1e-3f);
      EXPECT_NEAR(t->mRadius, 3.0f, 1e-3f);
      // Ring phases run at a turn a second and stop at three quarters of one.
      EXPECT_NEAR(w->mpPhases[0], ShockwaveComponent::kPhaseEnd + 0.02f, 0.1f);
      EXPECT_NEAR(w->mpPhases[3], -3.0f * w->mPhaseStep + 6.2831853f, 1e-3f);
    }
  }
  EXPECT_NEAR(enteredAt, 66, 2);
  EXPECT_NEAR(endedAt, 120, 1);  // 2 s
  EXPECT_EQ(t->mOn, 0);
  EXPECT_EQ(w->mRadius, 0.0f);
  EXPECT_EQ(t->mRadius, 0.0f);
  EXPECT_EQ(near.exits, 1);
  EXPECT_EQ(far.enters, 0);
  EXPECT_EQ(w->Render(1), 0);  // nothing drawn once over

  // Fired again while it runs: from the start radius with fresh phases.
  c->SendMsg((int)Name("wave_go"), 0);
  for (int f = 0; f < 30; ++f) Frame();
  EXPECT_NEAR(w->mRadius, 2.0f, 1e-3f);
  c->SendMsg((int)Name("wave_go"), 0);
  EXPECT_FLOAT_EQ(w->mRadius, 1.0f);
  EXPECT_EQ(w->mElapsed, 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(w->mpPhases[i], -(float)i * w->mPhaseStep) << i;
  for (int f = 0; f < 119; ++f) Frame();
  EXPECT_EQ(w->IsDead(), 0);  // the restart's own 2 s
  Frame();
  Frame();
  EXPECT_EQ(w->IsDead(), 1);

  // Cancelled: at once, trigger off.
  c->SendMsg((int)Name("wave_go"), 0);
  Frame();
  c->SendMsg((int)Name("wave_stop"), 0);
  EXPECT_EQ(w->IsDead(), 1);
  EXPECT_EQ(t->mOn, 0);
  EXPECT_EQ(t->mRadius, 0.0f);
  near.listener->Destroy();
  far.listener->Destroy();
}

TEST_F(ShockwaveTest, TheDamageRegionLiesUnderTheFrontAndMovesWithTheObject) {
  // Start radius 1, span 4, height 1, exponent 1, front at 1.3 unless the case says else:
  // the height there is cos(3 pi / 2 x 1.3 / 4) = 0.039, less 0.01.
  // The parent's own components bring its world matrix up to date.
  ComponentContainer* parent = Object("shock_wave", "holder", At(0, 0, 0));
  ComponentContainer* c = Object("shock_wave", "wave2", At(0, 0, 0));
  ASSERT_TRUE(parent && c);
  auto* w = Of<ShockwaveComponent>(c);
  ASSERT_NE(w, nullptr);
  c->SendMsg((int)Name("wave_go"), 0);
  struct Case {
    float radius;
    float h, y;
    int in;
  };
  const Case cases[] = {
      {1.3f, 1.2f, 0.0f, 1},  {1.3f, 1.2f, 0.05f, 0},   {1.3f, 1.2f, -2.0f, 1},
      {1.3f, 1.3f, 0.0f, 0},  // at the front
      {1.3f, 1.0f, 0.0f, 0},  // at the start radius
      {4.0f / 3.0f, 1.2f, -1.0f, 0}, {2.0f, 1.5f, -1.0f, 0},  // a third of the span on: no height
      {1.1f, 1.05f, 0.0f, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.radius) + " " + std::to_string(k.h) + " " + std::to_string(k.y));
    w->mRadius = k.radius;
    for (float a : {0.0f, 2.0f, 4.0f}) {
      const V_t p = {k.h * std::cos(a), k.y, k.h * std::sin(a)};
      EXPECT_EQ(w->InDamageRegion(&p), k.in) << a;
    }
  }
  EXPECT_EQ(w->GetDamageValue(), 0.5f);

  // Under a parent moved by (10, 0, 0) the region and the drawn origin move with it.
  ASSERT_EQ(parent->AddChild(c, 0, 1), 1);
  const Mtx_t moved = At(10, 0, 0);
  parent->SetLocalMtx(&moved);
  Frame();
  Frame();
  c->SendMsg((int)Name("wave_go"), 0);
  w->mRadius = 1.3f;
  const V_t there = {11.2f, 0, 0}, here = {1.2f, 0, 0};
  EXPECT_EQ(w->InDamageRegion(&there), 1);
  EXPECT_EQ(w->InDamageRegion(&here), 0);
  EXPECT_FLOAT_EQ(w->mOrigin.m[12], 10.0f);
  // Not running: nothing is hurt.
  w->CancelShockwave();
  EXPECT_EQ(w->InDamageRegion(&there), 0);
}

TEST_F(ShockwaveTest, RingsAreDrawnAsClosedStripsAtTheirPhaseHeights) {
  ComponentContainer* c = Object("shock_wave", "wave3", At(0, 0, 0));
  auto* w = Of<ShockwaveComponent>(c);
  ASSERT_NE(w, nullptr);
  SetInt(w, ShockwaveComponent::kAtPoints, 7);  // odd: the closing pair's u is 1
  w->Init();
  c->SendMsg((int)Name("wave_go"), 0);
  EXPECT_EQ(w->Render(1), 1);
  GXRecord_Clear();
  w->Render(0);
  // The rings are drawn in decal mode; what comes after them finds the common mode again.
  EXPECT_EQ(__gl.texturing.stages[0].combineMode, (u32)TEV_MODULATE);
  std::vector<std::string> strips;
  for (const GXCallRecord& call : GXRecord_Calls())
    if (std::string(call.name) == "GXPrimitive") strips.push_back(call.args);
  ASSERT_EQ(strips.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    unsigned code = 0, n = 0;
    int used = 0;
    const char* a = strips[(size_t)i].c_str();
    ASSERT_GE(std::sscanf(a, "0x%X, %u:%n", &code, &n, &used), 2);
    EXPECT_EQ(code, 0x98u);
    ASSERT_EQ(n, 16u);  // 7 points and point 0 again, top and bottom
    a += used;
    float v[16][5];
    unsigned rgba = 0;
    for (unsigned k = 0; k < n; ++k) {
      ASSERT_GE(std::sscanf(a, " %f %f %f / %f %f / 0x%X%n", &v[k][0], &v[k][1], &v[k][2], &v[k][3], &v[k][4], &rgba,
                            &used),
                6);
      a += used;
      if (*a == ';') ++a;
    }
    // Ring i at radius i x 1, its height cos(-i x step) while above 0.01.
    const float c0 = std::cos(-(float)i * w->mPhaseStep);
    const float height = c0 > 0.01f ? c0 : 0.0f;
    EXPECT_NEAR(v[0][0], (float)i, 1e-4f);
    EXPECT_NEAR(v[0][1], height, 1e-4f);
    EXPECT_NEAR(v[1][1], 0.0f, 1e-6f);
    EXPECT_EQ(v[0][4], 0.0f);
    EXPECT_EQ(v[1][4], 1.0f);
    EXPECT_EQ(v[2][3], 1.0f);  // point 1
    EXPECT_EQ(v[14][3], 1.0f);  // the closing pair: point 0 with the count's parity
    EXPECT_NEAR(v[14][0], v[0][0], 1e-5f);
    EXPECT_NEAR(v[14][2], v[0][2], 1e-5f);
  }
}

TEST_F(ShockwaveTest, WavesThatCannotRunSayWhyAndNeverFire) {
  struct Case {
    const char* what;
    s32 rings, points;
    float speed, r0, r1;
    const char* line;
  };
  const Case cases[] = {
      {"no rings", 0, 16, 2, 1, 5, "0 rings of 16 points, the wave never runs"},
      {"no points", 4, 0, 2, 1, 5, "4 rings of 0 points, the wave never runs"},
      {"still", 4, 16, 0, 1, 5, "speed 0 and radii 1 to 5, the wave never runs"},
      {"backwards", 4, 16, -1, 1, 5, "speed -1 and radii 1 to 5, the wave never runs"},
      {"no span", 4, 16, 2, 5, 5, "speed 2 and radii 5 to 5, the wave never runs"},
      {"inside out", 4, 16, 2, 5, 1, "speed 2 and radii 5 to 1, the wave never runs"},
  };
  ComponentContainer* c = Object("shock_wave", "wave4", At(0, 0, 0));
  auto* w = Of<ShockwaveComponent>(c);
  auto* t = Of<TriggerComponent>(c);
  ASSERT_TRUE(w && t);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetInt(w, ShockwaveComponent::kAtRings, k.rings);
    SetInt(w, ShockwaveComponent::kAtPoints, k.points);
    Set(w, ShockwaveComponent::kAtSpeed, k.speed);
    Set(w, ShockwaveComponent::kAtStartRadius, k.r0);
    Set(w, ShockwaveComponent::kAtEndRadius, k.r1);
    w->Init();
    EXPECT_TRUE(mConsole->Contains(k.line));
    c->SendMsg((int)Name("wave_go"), 0);
    Frame();
    EXPECT_EQ(w->IsDead(), 1);
    EXPECT_EQ(t->mOn, 0);
    EXPECT_EQ(w->Render(0), 0);
    const V_t p = {1.2f, 0, 0};
    EXPECT_EQ(w->InDamageRegion(&p), 0);
  }

  // Without a trigger: a line, and the wave never runs either.
  ShockwaveComponent bare(0, Object("quiet", "lonely", At(0, 0, 0)), w->mParams);
  SetInt(&bare, ShockwaveComponent::kAtRings, 4);
  SetInt(&bare, ShockwaveComponent::kAtPoints, 16);
  Set(&bare, ShockwaveComponent::kAtSpeed, 2);
  Set(&bare, ShockwaveComponent::kAtStartRadius, 1);
  Set(&bare, ShockwaveComponent::kAtEndRadius, 5);
  bare.Init();
  EXPECT_TRUE(mConsole->Contains("ShockwaveComponent::Init - object"));
  bare.FireShockwave();
  bare.Update(kStep);
  EXPECT_EQ(bare.IsDead(), 1);
  bare.CancelShockwave();
}

}  // namespace
