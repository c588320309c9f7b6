// Rain: the descriptor and its fallback, the fade between dry and rainy weather, the rain fog,
// the drop emitter, the draw request and the "rainmgr" script object.
#include <cmath>
#include <cstring>
#include <string>

#include "core/qorncrc32.h"
#include "core/qornrand.h"
#include "render/rainmgr.h"
#include "render/rendermgr.h"
#include "resources/descmgr.h"
#include "script/dscriptmgr.h"
#include "tests/render/descxml.h"
#include "tests/render/glfixture.h"

namespace {

class Rain : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    RainDesc_Register();
    AddDescriptors(R"(<rain name="default"/>
<rain name="storm">
  <drops max="100" maxpersec="50" startheight="20"/>
  <area innerradius="1" outerradius="2"/>
</rain>
<rain name="broken"><drops max="0" maxpersec="0"/></rain>)");
    ASSERT_NE(RenderMgr_New(), nullptr);
    DScriptMgr::Create();
    QornRand_Seed(7);
  }
  void TearDown() override {
    RainMgr::Destroy();
    DScriptMgr::Destroy();
    RenderMgr_pSingleton = nullptr;
    DescMgr::Destroy();
    GLFixture::TearDown();
  }
  static void Run(int steps, f32 dt) {
    for (int i = 0; i < steps; ++i) RainMgr::Update(dt);
  }
  static void Script(const char* text) {
    ASSERT_EQ(DScriptMgr::LoadScript(text, (int)std::strlen(text), "rain.ds"), 1);
  }
  static void Call(const char* name) { DScriptMgr::Call(Str_Crc32(name), 0, -1); }
  static int Flag(const char* name) {
    const VM::VarType* v = VM::GetVar(Str_Crc32(name));
    return v && v->type == VM::TYPE_BOOLEAN ? (int)v->payload : 99;
  }
};

TEST_F(Rain, TheDescriptorHasItsDefaultsAndDefaultIsTheFallback) {
  const RainDesc* d = static_cast<const RainDesc*>(DescMgr::FindName("default", (int)kRainDescType));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(kRainDescType, Str_Crc32("rain"));
  EXPECT_EQ((f32)d->dropWidth, 0.025f);
  EXPECT_EQ((s32)d->maxDrops, 600);
  EXPECT_EQ((f32)d->maxPerSec, 250.0f);
  EXPECT_EQ((s32)d->maxSplashes, 40);
  EXPECT_EQ((f32)d->fallDir[1], 1.0f);
  EXPECT_EQ((f32)d->fallDirRand[2], 0.09f);
  EXPECT_EQ((f32)d->fallSpeed, -15.0f);
  EXPECT_EQ((f32)d->outerRadius, 9.0f);

  struct Case {
    u32 id;
    f32 cycle;
  };
  // 600 drops at 250 a second; the storm's 100 at 50; an unknown name falls back to "default";
  // a record without drops or rate gets the smallest counts of the ranges.
  const Case cases[] = {
      {0, 2.4f}, {Str_Crc32("storm"), 2.0f}, {Str_Crc32("nosuchrain"), 2.4f}, {Str_Crc32("broken"), 0.1f}};
  for (const Case& c : cases) {
    RainMgr::Create(c.id);
    ASSERT_NE(RainMgr::mpMgr, nullptr);
    EXPECT_FLOAT_EQ(RainMgr::mpMgr->mCycleTime, c.cycle) << c.id;
    EXPECT_EQ(RainMgr::mpMgr->mLevel, 0.5f);
    EXPECT_EQ(RainMgr::mpMgr->mbEnabled, 0);
    RainMgr::Destroy();
  }
}

TEST_F(Rain, WithoutAnyDescriptorThereIsNoManager) {
  DescMgr::Flush(1);
  RainMgr::Create(0);
  EXPECT_EQ(RainMgr::mpMgr, nullptr);
  EXPECT_NE(mCapture->Text().find("no rain"), std::string::npos);
  RainMgr::Update(1.0f);
  RainMgr::Render();
}

TEST_F(Rain, TurningOnFadesInForTwoSecondsAndTurningOffFadesOut) {
  RainMgr::Create(0);
  RainMgr* m = RainMgr::mpMgr;
  ASSERT_NE(m, nullptr);
  RainMgr::Enable();
  // Dry: a full fade-out first (the manager starts at level 0.5).
  m->TurnOff();
  Run(21, 0.1f);
  EXPECT_EQ(m->mLevel, 0.0f);
  EXPECT_EQ(m->mbRaining, 0);
  EXPECT_EQ(m->mbEnabled, 1);

  m->TurnOn();
  Run(19, 0.1f);
  EXPECT_FALSE(m->IsRaining());
  Run(2, 0.1f);
  EXPECT_TRUE(m->IsRaining());
  EXPECT_EQ(m->mLevel, 0.5f);

  // Leaving the rainy zone: it fades out and the emitter stops.
  RainMgr::TurnOffAndDisable();
  EXPECT_FALSE(m->IsRaining());
  Run(21, 0.1f);
  EXPECT_EQ(m->mbRaining, 0);
  EXPECT_EQ(m->mbEnabled, 0);
  // Not enabled: nothing more to turn off.
  m->mFadeRate = 0.0f;
  RainMgr::TurnOffAndDisable();
  EXPECT_EQ(m->mFadeRate, 0.0f);
}

TEST_F(Rain, TheEmitterFillsTheCycleAroundTheCentre) {
  RainMgr::Create(Str_Crc32("storm"));
  RainMgr* m = RainMgr::mpMgr;
  ASSERT_NE(m, nullptr);
  RainMgr::Enable();
  m->TurnOn();
  // 50 a second: drops 1 to 5 in the first 0.1 s.
  RainMgr::Update(0.1f);
  for (int i = 0; i < 100; ++i) {
    const RainDrop& d = m->mpDrops[i];
    const bool emitted = i >= 1 && i <= 5;
    EXPECT_EQ(d.fall.x != 0.0f || d.fall.y != 0.0f, emitted) << i;
    if (!emitted) continue;
    const f32 r = std::sqrt(d.offset.x * d.offset.x + d.offset.z * d.offset.z);
    EXPECT_GE(r, 1.0f - 1e-5f);
    EXPECT_LE(r, 2.0f + 1e-5f);
    EXPECT_EQ(d.offset.y, 20.0f);
    EXPECT_NEAR(std::sqrt(d.fall.x * d.fall.x + d.fall.y * d.fall.y + d.fall.z * d.fall.z), 1.0f, 1e-5f);
  }
  // Not drawn before the first cycle ends, then drawn while it rains; the callback draws no drops.
  GXRecord_Clear();
  RainMgr::Render();
  RenderMgr_Render();
  EXPECT_EQ(GXRecord_Count("GXSetBlendMode"), 0);
  Run(19, 0.1f);
  EXPECT_EQ(m->mbFirstCycle, 0);
  EXPECT_NEAR(m->mClock, 0.0f, 1e-4f);
  GXRecord_Clear();
  RainMgr::Render();
  RenderMgr_Render();
  EXPECT_GT(GXRecord_Count("GXSetBlendMode"), 0);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 0);
  // A huge step rewrites the buffer once at most.
  RainMgr::Update(1000.0f);
  EXPECT_GE(m->mClock, 0.0f);
  EXPECT_LT(m->mClock, m->mCycleTime);
}

TEST_F(Rain, ScriptsDriveTheRainAndItsFog) {
  RainMgr::Create(0);
  ASSERT_NE(RainMgr::mpMgr, nullptr);
  Script(R"(
function start()
  rainmgr:enable()
  rainmgr:setfog(5, 50, 0.5, 0.5, 0.6)
  rainmgr:turnon()
  on = rainmgr:israining()
end
function check()
  on = rainmgr:israining()
  cell = rainmgr:israincell()
end
function stop()
  rainmgr:turnoff()
end
function plainfog()
  rainmgr:setfog(1, 2, 3, 4)
end
function restart()
  rainmgr:restart()
  rainmgr:enable()
  rainmgr:turnon()
end
)");
  Call("start");
  EXPECT_EQ(Flag("on"), 0);  // fading in
  EXPECT_EQ(RenderMgr_pSingleton->fogSet, 1u);
  EXPECT_EQ(RenderMgr_aFog[1].targetStart, 5.0f);
  RainMgr::Update(0.01f);  // from level 0.5 it is at once fully in
  Call("check");
  EXPECT_EQ(Flag("on"), 1);
  EXPECT_EQ(Flag("cell"), 0);  // no world grid

  // Off: fog set 0 at once, gliding from the rain fog's live values.
  RenderMgr_aFog[1].start = 7.0f;
  Call("stop");
  EXPECT_EQ(RenderMgr_pSingleton->fogSet, 0u);
  EXPECT_EQ(RenderMgr_aFog[0].start, 7.0f);
  Run(19, 0.1f);
  EXPECT_EQ(RainMgr::mpMgr->mbRaining, 1);
  Run(2, 0.1f);
  EXPECT_EQ(RainMgr::mpMgr->mbRaining, 0);

  // Four numbers choose fog set 0.
  RenderMgr_ChooseFogSet(1, 0);
  Call("plainfog");
  EXPECT_EQ(RenderMgr_pSingleton->fogSet, 0u);

  // A restart from a script returns normally and the new manager works.
  const RainMgr* before = RainMgr::mpMgr;
  Call("restart");
  ASSERT_NE(RainMgr::mpMgr, nullptr);
  EXPECT_NE(RainMgr::mpMgr, before);
  RainMgr::Update(0.01f);
  Call("check");
  EXPECT_EQ(Flag("on"), 1);
  EXPECT_EQ(mCapture->Text().find("Error"), std::string::npos) << mCapture->Text();
}

TEST_F(Rain, ChangeTakesADescriptorAndMethodsReportAMissingManager) {
  RainMgr::Create(0);
  Script(R"(
function change(d)
  rainmgr:change(d)
end
function late()
  rainmgr:enable()
  gone = rainmgr:israining()
end
)");
  VM::mpStack[0] = VM::MakeValue(VM::TYPE_USERDATA, Str_Crc32("storm"));
  DScriptMgr::Call(Str_Crc32("change"), 1, -1);
  ASSERT_NE(RainMgr::mpMgr, nullptr);
  EXPECT_EQ(RainMgr::mpMgr->mDescId, Str_Crc32("storm"));
  EXPECT_FLOAT_EQ(RainMgr::mpMgr->mCycleTime, 2.0f);
  // Not a descriptor: nothing changes.
  const RainMgr* kept = RainMgr::mpMgr;
  VM::mpStack[0] = VM::MakeValue(VM::TYPE_NUMBER, VM::FloatBits(3.0f));
  DScriptMgr::Call(Str_Crc32("change"), 1, -1);
  EXPECT_EQ(RainMgr::mpMgr, kept);

  RainMgr::Destroy();
  Call("late");
  EXPECT_EQ(Flag("gone"), 0);
  EXPECT_NE(mCapture->Text().find("Error: RainMgr doesn't exist!"), std::string::npos);
}

}  // namespace
