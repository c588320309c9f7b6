// The rail camera: blends, lag and snapping, the jump arc, the lead ahead of the player,
// shake, frozen time, and the "railcamera" script class over camera rails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "components/presentation/railcameracomponent.h"
#include "player/camerarail.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "resources/descmgr.h"
#include "script/vm.h"
#include "tests/anim/tracktestutil.h"
#include "tests/objects/containertestutil.h"
#include "tests/objects/romtext.h"

namespace {

using containertest::Name;

class CameraRailTest : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    BaseCamDesc_Register();
    RailCamDesc_Register();
    FixedCamDesc_Register();
    PlayerDesc_Register();
    PlayerMgrDesc_Register();
  }
  void TearDown() override {
    CameraRail_pTimeScale = nullptr;
    CameraRail_pUnscaledDelta = nullptr;
    PlayerMgr::Destroy();
    CameraRail::DestroyNomvexClass();
    DescMgr::Destroy();
    ContainerTest::TearDown();
  }
  static void Add(const char* text) { DescMgr::AddXML(text, (int)std::strlen(text), 1); }
  // A "railcamera" record with that lag and lead.
  static void Record(float lag, float forward) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "<descriptors><railcamera name=\"railcamera\"><settings lagfactor=\"%g\" forwardoffset=\"%g\"/>"
                  "</railcamera></descriptors>",
                  (double)lag, (double)forward);
    Add(text);
  }
  static Mtx_t Player(V_t p) { return At(p.x, p.y, p.z); }
  // A straight spline rail from a to b over one second (4800 ticks).
  static TestTrack Rail(V_t a, V_t b) { return MakeTrack(kKeySplV, 0, romtext::Straight({a, b})); }
  static void ExpectNear(const V_t& a, const V_t& b, const std::string& what, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
  }
  // Runs a script text as the body of a function.
  void Run(const std::string& body) {
    const std::string text = "function t() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "railtest.ds"), 1) << body;
    DScriptMgr::Call(Str_Crc32("t"), 0, -1);
  }
};

TEST_F(CameraRailTest, BlendsLagSnapsAndResets) {
  Record(0.5f, 0.0f);
  const Mtx_t at = Player({0, 0, 0});
  CameraRail cam(&at);
  ASSERT_NE(cam.GetCamera(), nullptr);
  EXPECT_EQ(cam.GetCamera()->kind, (u32)kCamLookAt);
  ExpectNear(cam.mEye, {0, 2.8f, 0}, "eye at creation");
  ExpectNear(cam.mLook, {0, 0, 0}, "look at creation");

  // A 5 s blend from another camera's view: each step moves dt / (time left) of the way.
  const Mtx_t elsewhere = Player({50, 0, 0});
  CameraRail other(&elsewhere);
  cam.Blend(&other);
  EXPECT_EQ(cam.mBlendTime, 5.0f);
  EXPECT_NEAR(cam.GetCamera()->eye.x, 50.0f, 1e-4f);  // the other's view at once
  cam.mEyeTarget = {10, 2.8f, 0};
  struct Step {
    float dt;
    float eyeX;  // afterwards
    float blendLeft;
  };
  const Step blend[] = {
      {1.0f, 2.5f, 4.0f},    // 1 / 4 of 10
      {1.0f, 5.0f, 3.0f},    // 1 / 3 of the 7.5 left
      {3.0f, 10.0f, 0.0f},   // to exactly 0: all the way
      {1.0f, 10.0f, 0.0f},   // lag from now on, at the target already
  };
  for (const Step& s : blend) {
    cam.Update(nullptr, s.dt);
    EXPECT_NEAR(cam.mEye.x, s.eyeX, 1e-4f) << s.dt;
    EXPECT_EQ(cam.mBlendTime, s.blendLeft) << s.dt;
    EXPECT_NEAR(cam.GetCamera()->eye.x, cam.mEye.x, 1e-5f);
  }

  // A step past the blend's end moves nothing; the lag (0.5 x dt) moves from the next one.
  cam.mEyeTarget = {20, 2.8f, 0};
  cam.mBlendTime = 1.0f;
  cam.Update(nullptr, 2.0f);
  EXPECT_NEAR(cam.mEye.x, 10.0f, 1e-4f);
  EXPECT_EQ(cam.mBlendTime, 0.0f);
  cam.Update(nullptr, 0.5f);
  EXPECT_NEAR(cam.mEye.x, 10.0f + 0.25f * 10.0f, 1e-4f);

  // "suppressblending" snaps once; Reset five times; then the lag again. Each is one cut of
  // the view, however many updates it places the camera.
  struct Snap {
    void (*ask)(CameraRail&);
    int snaps;
  };
  const Snap snaps[] = {{[](CameraRail& c) { c.mSuppress = 1; }, 1}, {[](CameraRail& c) { c.Reset(); }, 5}};
  for (const Snap& s : snaps) {
    const u32 cuts = cam.mCuts;
    s.ask(cam);
    cam.mBlendTime = 3.0f;  // snapping beats a blend too
    for (int i = 0; i < s.snaps; ++i) {
      cam.mEyeTarget = {30.0f + (float)i, 2.8f, 0};
      cam.Update(nullptr, 0.1f);
      EXPECT_EQ(cam.mEye.x, cam.mEyeTarget.x) << s.snaps << " " << i;
    }
    EXPECT_EQ(cam.mSuppress, 0);
    cam.mEyeTarget = {100, 2.8f, 0};
    const float before = cam.mEye.x;
    cam.Update(nullptr, 0.1f);
    EXPECT_GT(cam.mEye.x, before) << s.snaps;
    EXPECT_LT(cam.mEye.x, 100.0f) << s.snaps;
    EXPECT_EQ(cam.mCuts, cuts + 1) << s.snaps;
    cam.mBlendTime = 0.0f;
  }

  // A held camera stays where it is.
  cam.mHold = 1;
  const V_t held = cam.mEye;
  cam.Update(nullptr, 1.0f);
  ExpectNear(cam.mEye, held, "held");
}

TEST_F(CameraRailTest, ASecondJumpBoostsTheArcOnceAndOnlyMidway) {
  Record(0.0f, 0.0f);
  const Mtx_t at = Player({0, 0, 0});
  // Gravity -9.8: the expected length 2 x 5 / 19.6 is the arc's own.
  const float duration = 10.0f / 19.6f;
  struct Case {
    float share;
    bool boosted;
  };
  const Case cases[] = {{0.2f, false}, {0.4f, true}, {0.6f, true}, {0.8f, false}};
  for (const Case& c : cases) {
    CameraRail cam(&at);
    cam.SetUpJump(5.0f, 3.0f, -9.8f);
    cam.DoAction(kPlayerModeMenu);  // code 1: a jump
    EXPECT_EQ(cam.mJumpOffset, 0.0f);
    EXPECT_NEAR(cam.mJumpDuration, duration, 1e-5f);
    const float dt = c.share * duration;
    cam.Update(nullptr, dt);
    const float offset = 5.0f * dt;
    EXPECT_NEAR(cam.mJumpOffset, offset, 1e-4f) << c.share;
    EXPECT_NEAR(cam.GetCamera()->eye.y, 2.8f + offset, 1e-4f) << c.share;  // the eye rides the arc
    const float velocity = cam.mJumpVelocity;
    cam.DoAction(kPlayerModeMenu);
    cam.DoAction(kPlayerModeMenu);  // never a second boost
    EXPECT_EQ(cam.mDoubleJumped, c.boosted ? 1 : 0) << c.share;
    EXPECT_NEAR(cam.mJumpVelocity, velocity + (c.boosted ? 3.0f : 0.0f), 1e-5f) << c.share;
    EXPECT_NEAR(cam.mJumpOffset, offset, 1e-4f) << c.share;  // the arc runs on, not anew
  }
  // Other actions start nothing; the arc ends when it falls below its start.
  CameraRail cam(&at);
  cam.SetUpJump(5.0f, 3.0f, -9.8f);
  cam.DoAction(kPlayerModeVehicle);
  EXPECT_LT(cam.mJumpOffset, 0.0f);
  cam.DoAction(kPlayerModeMenu);
  for (int i = 0; i < 40 && cam.mJumpOffset >= 0.0f; ++i) cam.Update(nullptr, 1.0f / 60.0f);
  EXPECT_LT(cam.mJumpOffset, 0.0f);
  EXPECT_NEAR(cam.GetCamera()->eye.y, 2.8f, 1e-4f);
}

TEST_F(CameraRailTest, TheLookLeadsThePlayerShakesAndMovesWhileTimeIsFrozen) {
  // "forwardoffset" 0: the look target stays on the player whatever the speed.
  Record(0.0f, 0.0f);
  Mtx_t m = Player({3, 1, 4});
  CameraRail still(&m);
  still.SetSpeed(8.0f);
  still.mLookHeight = 1.5f;
  for (int i = 0; i < 30; ++i) still.Update(nullptr, 0.1f);
  ExpectNear(still.mLookTarget, {3, 2.5f, 4}, "no lead");

  // "forwardoffset" 2: running, the lead speed climbs by top speed x dt to the top speed,
  // and the look leads along the player's forward row (+z) by 2 x lead / top; stopping
  // takes it back.
  Record(0.0f, 2.0f);
  CameraRail cam(&m);
  cam.mTopSpeed = 4.0f;
  cam.SetSpeed(3.0f);
  cam.Update(nullptr, 0.25f);
  EXPECT_NEAR(cam.mLeadSpeed, 1.0f, 1e-5f);
  ExpectNear(cam.mLookTarget, {3, 1, 4 + 2.0f * 1.0f / 4.0f}, "lead rising");
  for (int i = 0; i < 10; ++i) cam.Update(nullptr, 0.25f);
  EXPECT_NEAR(cam.mLeadSpeed, 4.0f, 1e-5f);
  ExpectNear(cam.mLookTarget, {3, 1, 6}, "full lead");
  cam.SetSpeed(0.05f);
  for (int i = 0; i < 10; ++i) cam.Update(nullptr, 0.25f);
  EXPECT_EQ(cam.mLeadSpeed, 0.0f);
  ExpectNear(cam.mLookTarget, {3, 1, 4}, "lead gone");
  // A script's look target is not pushed along by the lead, frame after frame.
  cam.SetSpeed(3.0f);
  cam.mLookOverride = 1;
  cam.mLookTarget = {0, 0, 0};
  for (int i = 0; i < 20; ++i) cam.Update(nullptr, 0.25f);
  ExpectNear(cam.mLookTarget, {0, 0, 0}, "script's look target");

  // Shake: within +-strength on each axis of the eye, while its time lasts.
  cam.SetShake(0.5f, 1.0f);
  bool moved = false;
  for (int i = 0; i < 100; ++i) {
    cam.Update(nullptr, 1.0f / 120.0f);
    const V_t d = {cam.GetCamera()->eye.x - cam.mEye.x, cam.GetCamera()->eye.y - cam.mEye.y,
                   cam.GetCamera()->eye.z - cam.mEye.z};
    for (float e : {d.x, d.y, d.z}) {
      EXPECT_LE(std::fabs(e), 0.5f + 1e-5f);
      moved = moved || e != 0.0f;
    }
  }
  EXPECT_TRUE(moved);
  for (int i = 0; i < 30; ++i) cam.Update(nullptr, 1.0f / 60.0f);
  ExpectNear(cam.GetCamera()->eye, cam.mEye, "shake over", 0.0f);

  // Time scale 0: the unscaled frame time moves the camera (lag 0.5 x 0.2 of the way).
  Record(0.5f, 0.0f);
  CameraRail frozen(&m);
  frozen.mEyeTarget = {13, 3.8f, 4};
  const float scale = 0.0f, unscaled = 0.2f;
  CameraRail_pTimeScale = &scale;
  CameraRail_pUnscaledDelta = &unscaled;
  frozen.Update(nullptr, 0.0f);
  EXPECT_NEAR(frozen.mEye.x, 3.0f + 0.1f * 10.0f, 1e-4f);
  const float running = 1.0f;
  CameraRail_pTimeScale = &running;
  frozen.Update(nullptr, 0.0f);
  EXPECT_NEAR(frozen.mEye.x, 4.0f, 1e-4f);
}

TEST_F(CameraRailTest, TheScriptClassPutsTheTargetsOnRails) {
  const char kRails[] = R"(<archetypes>
  <archetype name="rail" persistent="false">
    <component name="rail" type="railcamera"/>
  </archetype>
</archetypes>)";
  ArchetypeMgr::ParseFile(kRails, (int)sizeof kRails - 1);
  auto make = [](const char* name) {
    const Mtx_t m = At(0, 0, 0);
    return ComponentContainerMgr::CreateContainer(&m, (int)Name("rail"), 0, (int)Name(name), 0, nullptr);
  };
  ComponentContainer* a = make("rail_a");
  ComponentContainer* b = make("rail_b");
  ComponentContainer* c = make("rail_c");
  ASSERT_TRUE(a && b && c);
  auto* ra = static_cast<RailCameraComponent*>(a->GetComponentByType(RailCameraComponent::kType));
  auto* rb = static_cast<RailCameraComponent*>(b->GetComponentByType(RailCameraComponent::kType));
  auto* rc = static_cast<RailCameraComponent*>(c->GetComponentByType(RailCameraComponent::kType));
  ASSERT_TRUE(ra && rb && rc);
  // Two parallel rails along z, 10 apart, and a third lying on the first: straight spline
  // tracks of one second.
  const TestTrack along0 = Rail({0, 0, 0}, {0, 0, 10}), along10 = Rail({10, 0, 0}, {10, 0, 10});
  ra->mpTrack = along0;
  rb->mpTrack = along10;
  rc->mpTrack = along0;
  be_store<f32>(ra->mParams + RailCameraComponent::kLength, 10.0f);
  // Each query below starts from rails whose times are unset (they follow at rate 0).
  auto fresh = [&] {
    for (RailCameraComponent* r : {ra, rb, rc}) r->ResetTimes();
  };

  PlayerMgr::Create();
  const V_t start = {0, 0, 0};
  ASSERT_NE(PlayerMgr::CreatePlayer(&start, 0, 0, 0, 0), nullptr);
  CameraRail* cam = PlayerMgr::GetRailCamera();
  ASSERT_NE(cam, nullptr);
  Run("cam = playermgr:railcam()");
  auto focus = [](V_t p) { PlayerMgr::mpMgr->mFocus = p; };

  // "setcrossblend": between the two nearest points by the focus's share, before the
  // first and past the second held at them; coincident rails give the first's point.
  struct Cross {
    const char* call;
    V_t focus;
    V_t target;
  };
  const Cross cross[] = {
      {"cam:setcrossblend('rail_a', 'rail_b')", {-2, 0, 5}, {0, 0, 5}},
      {"cam:setcrossblend('rail_a', 'rail_b')", {4, 0, 5}, {4, 0, 5}},
      {"cam:setcrossblend('rail_a', 'rail_b', 3)", {4, 0, 5}, {7, 0, 5}},
      {"cam:setcrossblend('rail_a', 'rail_b')", {12, 0, 5}, {10, 0, 5}},
      {"cam:setcrossblend('rail_a', 'rail_c')", {4, 0, 5}, {0, 0, 5}},
      {"cam:lookat_setcrossblend('rail_a', 'rail_b')", {6, 0, 2}, {6, 0, 2}},
  };
  for (const Cross& x : cross) {
    fresh();
    focus(x.focus);
    cam->mEyeTarget = cam->mLookTarget = {99, 99, 99};
    Run(x.call);
    const bool look = std::strncmp(x.call, "cam:lookat", 10) == 0;
    ExpectNear(look ? cam->mLookTarget : cam->mEyeTarget, x.target, x.call);
  }
  EXPECT_EQ(cam->mLookOverride, 1);
  Run("cam:lookat_reset()");
  EXPECT_EQ(cam->mLookOverride, 0);

  // The other rail methods and numbers.
  fresh();
  focus({3, 1, 4});
  Run("cam:setclosest('rail_a')");
  ExpectNear(cam->mEyeTarget, {0, 0, 4}, "setclosest");
  Run("cam:setclosestoffset('rail_a', 3)");  // 0.4 + 3 / 10
  ExpectNear(cam->mEyeTarget, {0, 0, 7}, "setclosestoffset");
  Run("cam:setclosestoffset('rail_a', 30)");  // held at the end
  ExpectNear(cam->mEyeTarget, {0, 0, 10}, "setclosestoffset past the end");
  Run("cam:settotime('rail_b', 0.25)");
  ExpectNear(cam->mEyeTarget, {10, 0, 2.5f}, "settotime");
  Run("cam:lookat_settotime('rail_b', 0.5)");
  ExpectNear(cam->mLookTarget, {10, 0, 5}, "lookat_settotime");
  Run("cam:reset('rail_b') t = cam:getclosesttime('rail_b')");
  const VM::VarType* t = VM::GetVar(Str_Crc32("t"));
  ASSERT_TRUE(t && t->type == VM::TYPE_NUMBER);
  EXPECT_NEAR(VM::GetNumber(t), 0.4f, 1e-5f);
  Run("cam:reset('rail_b')");
  EXPECT_EQ(rb->mCurrentTime, -1.0f);
  EXPECT_EQ(rb->mTargetTime, -1.0f);
  Run("cam:setfwdoffset(2.5) cam:lookat_offset(1.25) cam:setblend(4) cam:suppressblending()");
  EXPECT_EQ(cam->mForwardOffset, 2.5f);
  EXPECT_EQ(cam->mLookHeight, 1.25f);
  EXPECT_EQ(cam->mBlendTime, 4.0f);
  EXPECT_EQ(cam->mSuppress, 1);
  // A missing object leaves the target.
  const V_t kept = cam->mEyeTarget;
  Run("cam:setclosest('nothing_here')");
  ExpectNear(cam->mEyeTarget, kept, "missing rail");

  // Misuse reports its line and changes nothing.
  struct Bad {
    const char* call;
    const char* line;
  };
  const Bad bad[] = {
      {"cam:setfwdoffset('x')", "*** DSetFwdOffset() : Bad parameter - Must be a number "},
      {"cam:setclosest(1)", "*** DSetClosest - Error, syntax is railcam:setclosest('rail_name') ***"},
      {"cam:setclosestoffset('rail_a')",
       "*** DSetClosestOffset - Error, syntax is railcam:setclosestoffset('rail_name', offset) ***"},
      {"cam:settotime('rail_a')", "*** DSetToTime - Error, syntax is railcam:settotime('rail_name', <time>) ***"},
      {"cam:setcrossblend('rail_a')",
       "*** DSetCrossBlend - Error, syntax is railcam:setcrossblend('rail_name_1', 'rail_name_2', <offset>) ***"},
      {"cam:lookat_offset(nil)", "*** DLookAtReset - Error, syntax is railcam:lookatoffset(<offset>) ***"},
      {"cam:setblend('x')", "*** DSetBlend - Error, syntax is railcam:setblend(<time>) ***"},
      {"cam:reset(3)", "railcam:reset('rail_name')"},
      {"cam:getclosesttime(2)", "*** DGetClosestTime - Error, syntax is railcam:getclosesttime('rail_name') ***"},
  };
  for (const Bad& x : bad) {
    VM::ForgetRepeatedErrors();
    mConsole->Clear();
    const V_t eye = cam->mEyeTarget;
    const float forward = cam->mForwardOffset, blend = cam->mBlendTime;
    Run(x.call);
    EXPECT_TRUE(mConsole->Contains(x.line)) << x.call << "\n" << mConsole->Text();
    ExpectNear(cam->mEyeTarget, eye, x.call);
    EXPECT_EQ(cam->mForwardOffset, forward) << x.call;
    EXPECT_EQ(cam->mBlendTime, blend) << x.call;
  }
  // The methods are global functions too.
  VM::VarType* fn = VM::GetTableVar(cam->GetNomvexClass(), CrcExact("setfwdoffset"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(VM::GetFunction(fn)->func->name, Str_Crc32("railcam_setforwardoffset"));
  EXPECT_EQ(cam->IsNomvexType(CameraRail::kTypeCrc), 1);
}

TEST_F(CameraRailTest, TheRecordOfTheDiscAndTheDefaults) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/player.ddf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string ddf = s.str();
  ASSERT_FALSE(ddf.empty());
  DescMgr::AddXML(ddf.data(), (int)ddf.size(), 1);
  const auto* disc = static_cast<const RailCamDesc*>(DescMgr::FindName("railcamera", (int)kRailCamDescType));
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ((float)disc->forwardOffset, 2.0f);
  Add(R"(<descriptors><railcamera name="bare"/></descriptors>)");
  const auto* bare = static_cast<const RailCamDesc*>(DescMgr::FindName("bare", (int)kRailCamDescType));
  ASSERT_NE(bare, nullptr);
  const float defaults[4] = {0.0f, 0.1f, 1.0f, 1.0f};
  const be_f32* values = &bare->forwardOffset;
  for (int i = 0; i < 4; ++i) EXPECT_EQ((float)values[i], defaults[i]) << i;
}

}  // namespace
