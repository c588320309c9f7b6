// The time scale: the multiplier's rule, the script function and the scaled frame time
// that the game flow hands on.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "game/timescale.h"
#include "resources/db.h"
#include "resources/stringmgr.h"
#include "tests/game/gametestutil.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"
#include "ui/subtitlemgr.h"

namespace {

// An overlay element that keeps the input its update gets.
class InputProbe : public OverlayElement {
 public:
  InputProbe() : OverlayElement(nullptr, 0, 0, 1, 1, 1) {}
  VM::VMObject* GetNomvexClass() override { return nullptr; }
  void RenderElement() override {}
  void Update(Input* input, float dt, int) override {
    seen = input;
    time += dt;
  }
  Input* seen = nullptr;
  float time = 0.0f;
};

class TimeScaleTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    TimeScale::mvMultiplier = 1.0f;
    TimeScale::RegisterNomvexFunctions();
  }
  void TearDown() override {
    TimeScale::mvMultiplier = 1.0f;
    FlowTest::TearDown();
  }
};

TEST_F(TimeScaleTest, MultiplierRule) {
  const struct {
    float value, expected;
  } cases[] = {{-1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 0.5f}, {-0.5f, 1.0f}, {2.0f, 2.0f}, {NAN, 1.0f}};
  for (const auto& c : cases) {
    TimeScale::mvMultiplier = 3.0f;
    TimeScale::SetDeltaMultiplier(c.value);
    EXPECT_EQ(TimeScale::mvMultiplier, c.expected) << c.value;
  }
}

TEST_F(TimeScaleTest, ScriptFunctionFollowsTheRuleAndRefusesAString) {
  const struct { float value, expected; } cases[] = {{-1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 0.5f}, {-0.5f, 1.0f}};
  for (const auto& c : cases) {
    TimeScale::mvMultiplier = 3.0f;
    EXPECT_EQ(CallGlobal("timescale_set", {Num(c.value)}).type, VM::TYPE_NIL);
    EXPECT_EQ(TimeScale::mvMultiplier, c.expected) << c.value;
  }
  TimeScale::mvMultiplier = 0.25f;
  CallGlobal("timescale_set", {Str("fast")});
  EXPECT_EQ(TimeScale::mvMultiplier, 0.25f);
  EXPECT_TRUE(mCapture.Contains("*** TimeScale::DSet - Error, syntax is timescale:set(number)"));
  // Called as a method the number follows the table.
  CallGlobal("timescale_set", {Table(), Num(0.5f)});
  EXPECT_EQ(TimeScale::mvMultiplier, 0.5f);
}

TEST_F(TimeScaleTest, TheWorldGetsTheScaledTimeAndTheUnscaledOneIsKept) {
  // A subtitle of the test disc's English strings.
  DB_New(nullptr, nullptr);
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/wiistrus.txt", std::ios::binary);
  std::stringstream strings;
  strings << in.rdbuf();
  DB_pDB->mpStrings->ParseStrings2Mem(strings.str().data(), (u32)strings.str().size());
  SubtitleMgr::Create();
  SubtitleMgr::Start((int)CrcLower("SUB_COURTYARD"));
  ASSERT_EQ(SubtitleMgr::mpMgr->mCurrentLine, 0);
  mGame.mState = UTGame::kRun;
  mGame.mStep = 1;  // past the run's first frame
  Input active = {}, second = {};
  active.connected = 1;
  active.deviceType = 1;  // with its Nunchuk: no controller screen
  mGame.mpActiveController = mGame.mpController1 = &active;
  mGame.mpController2 = &second;
  InputProbe* probe = new InputProbe;
  ASSERT_EQ(Overlay::AddElement(probe), 1);
  TimeScale::SetDeltaMultiplier(0.5f);
  mGame.Update(0.1f);
  // The overlay gets the scaled time, the active controller and player 2's.
  EXPECT_EQ(probe->seen, &active);
  EXPECT_FLOAT_EQ(probe->time, 0.05f);
  EXPECT_FLOAT_EQ(TimeScale::mvUnscaledDelta, 0.1f);
  EXPECT_FLOAT_EQ(mGame.mStateTimer, 0.05f);
  EXPECT_FLOAT_EQ(SubtitleMgr::mpMgr->mLineTimer, 0.05f);
  // Frozen: the world gets no time, the unscaled time still arrives.
  TimeScale::SetDeltaMultiplier(-1.0f);
  mGame.Update(0.2f);
  EXPECT_FLOAT_EQ(TimeScale::mvUnscaledDelta, 0.2f);
  EXPECT_FLOAT_EQ(SubtitleMgr::mpMgr->mLineTimer, 0.05f);
  // With player 2 active the overlay's elements read player 2's controller.
  Overlay::mpOverlay->mActivePlayer = 1;
  mGame.Update(0.1f);
  EXPECT_EQ(probe->seen, &second);
  Overlay::mpOverlay->mActivePlayer = 0;
  SubtitleMgr::Destroy();
  DB_Delete();
}

}  // namespace
