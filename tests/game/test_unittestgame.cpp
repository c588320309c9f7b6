// The game-flow root: the registry it lives in, the state table and the switch with its
// error screens, the world's frame in its orders and paused branches, the world managers'
// creation and destruction, the level files, the grid feed and the "world" script class.
#include <cmath>
#include <cstring>

#include "core/gameroot.h"
#include "core/gameroot_descs.h"
#include "core/qornsys_wii.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "game/testgridroot.h"
#include "game/unittestchar.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "resources/descmgr.h"
#include "sound/soundmgr.h"
#include "tests/game/gametestutil.h"
#include "ui/subtitlemgr.h"

namespace {

// ---- The registry --------------------------------------------------------------------------

class NamedRoot : public UnittestRoot {
 public:
  // A stub for the registry tests, which use nothing of a root but its name and its address.
  explicit NamedRoot(const char* name) : UnittestRoot(name) {}
  UnittestRoot* Create() override { return this; }
  void Destroy() override {}
  void Update(float) override {}
  void Render() override {}
  Cam* GetCamera() override { return nullptr; }
  int IsDone() override { return 0; }
};

// The registry is shared by the whole program, so the fixture sets its entries aside and puts them
// back afterwards.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Start empty: whatever the program registered goes for the test.
    while (UnittestMgr_NumEntries()) mSaved.push_back(UnittestMgr_Entry(0)), UnittestMgr_Unregister(mSaved.back());
  }
  void TearDown() override {
    while (UnittestMgr_NumEntries()) UnittestMgr_Unregister(UnittestMgr_Entry(0));
    // The entries were taken from the front one by one, so registering them front to back brings
    // back the order they were read in.
    for (UnittestRoot* r : mSaved) UnittestMgr_Register(r);
  }
  std::vector<UnittestRoot*> mSaved;
};

TEST_F(RegistryTest, TheGameRootIsFoundByPartOfItsNameInAnyCase) {
  NamedRoot character("Character Unittest");
  ASSERT_EQ(UnittestMgr_Register(&gtheUTGame), 1);
  ASSERT_EQ(UnittestMgr_Register(&character), 1);
  EXPECT_STREQ(gtheUTGame.Name(), "Game Unittest");
  // A start value no search here can return, so the 0 below proves that the index was written.
  u32 index = 99;
  EXPECT_EQ(UnittestMgr_FindName("game", &index), &gtheUTGame);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(UnittestMgr_FindName("UNIT", nullptr), &gtheUTGame);  // the first containing it
  EXPECT_EQ(UnittestMgr_FindName("character", &index), &character);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(UnittestMgr_Entry(2), nullptr);
}

TEST_F(RegistryTest, AHundredAndFirstRootIsRefusedWithAConsoleLine) {
  std::vector<NamedRoot*> roots;
  for (int i = 0; i < 101; ++i) roots.push_back(new NamedRoot("probe"));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(UnittestMgr_Register(roots[i]), 1) << i;
  ConsoleCapture capture;
  EXPECT_EQ(UnittestMgr_Register(roots[100]), 0);
  EXPECT_TRUE(capture.Contains("no room for the root \"probe\""));
  EXPECT_EQ(UnittestMgr_NumEntries(), 100u);
  EXPECT_EQ(UnittestMgr_Entry(100), nullptr);
  // The 101st root was never registered, so Unregister must accept an unknown one. Each root
  // leaves the registry before it is deleted, or the registry would keep a dangling pointer.
  for (NamedRoot* r : roots) UnittestMgr_Unregister(r), delete r;
}

// The registry (and so the chooser) holds the game's two roots; the development roots are
// found only by name, after the registered ones: "Test view (game unittest)" holds the game
// flow's name too.
TEST_F(RegistryTest, TheGameHasTwoRootsAndTheDevelopmentRootsAreFoundByName) {
  Game_RegisterRoots();
  // After sorting, the character viewer comes before the game flow; the two entries below rely on
  // that.
  UnittestMgr_Sort();
  ASSERT_EQ(UnittestMgr_NumEntries(), 2u);
  EXPECT_EQ(UnittestMgr_Entry(0), &gtheUTChar);
  EXPECT_EQ(UnittestMgr_Entry(1), &gtheUTGame);
  EXPECT_EQ(UnittestMgr_FindName(kGameRootName, nullptr), &gtheUTGame);
  u32 count = 0;
  UnittestRoot* const* development = Game_DevelopmentRoots(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(development[0], &gTestGridRoot);
  EXPECT_STREQ(development[1]->Name(), "Test view (game unittest)");
  const struct {
    const char* name;
    UnittestRoot* found;
  } cases[] = {{"game unittest", &gtheUTGame}, {"GAME", &gtheUTGame},   {"character unittest", &gtheUTChar},
               {"Test grid walk", &gTestGridRoot}, {"test view", development[1]}, {"view", development[1]},
               {"No such root", nullptr},          {"", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(Game_FindRoot(c.name), c.found) << c.name;
}

// ---- The state table and the switch ---------------------------------------------------------

TEST(UTGameTable, StatusValuesOfTheErrorStates) {
  // 0xFFFFFFFF stands for a state without an error screen. The states with one form two runs, 9 to
  // 11 and 38 to 42, and the neighbours 8, 12, 37 and 43 pin the ends of both.
  const struct {
    unsigned state;
    u32 status;
  } cases[] = {{9, 0x097C9F7F},  {10, 0xCA7D3731}, {11, 0x5374668B}, {38, 0x21295E92}, {39, 0x2AE28855},
               {40, 0xB3EBD9EF}, {41, 0xAB2BB8FA}, {42, 0x51DE8951}, {0, 0xFFFFFFFF},  {8, 0xFFFFFFFF},
               {12, 0xFFFFFFFF}, {37, 0xFFFFFFFF}, {43, 0xFFFFFFFF}, {44, 0xFFFFFFFF}, {45, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(UTState2Status(c.state), c.status) << c.state;
    // The two functions must agree: a state is an error state exactly when it has a status value.
    EXPECT_EQ(UTIsErrorState(c.state), c.status != 0xFFFFFFFF) << c.state;
  }
}

TEST(UTGameTable, EveryStateHasItsPairAndThePlayingStatesShareTheRunningRender) {
  UTGame game;
  game.InitializeStateTable();
  for (unsigned i = 0; i < UTGame::kNumStates; ++i) {
    EXPECT_NE(game.maStateTable[i].update, nullptr) << i;
    EXPECT_NE(game.maStateTable[i].render, nullptr) << i;
  }
  // State 9 is an error state as well, the one for bad streaming, yet it goes on drawing the
  // running world.
  for (unsigned s : {7u, 8u, 9u, 15u, 17u}) EXPECT_TRUE(game.maStateTable[s].render == &UTGame::RenderGameRunning) << s;
  EXPECT_TRUE(game.maStateTable[12].render == &UTGame::RenderStatePause);
  EXPECT_TRUE(game.maStateTable[29].update == &UTGame::UpdateStateTitleRunMission);
  EXPECT_TRUE(game.maStateTable[44].update == &UTGame::UpdateStateNunchukWarning);
}

// The status script's two functions, as natives that record their calls.
struct StatusCall {
  bool show;
  u32 status;
  // The second argument of the call, or nil when there was none.
  VM::VarType second;
};
// The natives are plain functions without a context, so this pointer leads them to the running
// test's list. It is set only between SetUp and TearDown of SwitchTest.
std::vector<StatusCall>* sStatusCalls = nullptr;

void ShowNative(int nargs, int result) {
  // The arguments lie at the bottom of the VM's stack. The second slot is read only if nargs says
  // it was passed, since otherwise it holds no argument of this call.
  sStatusCalls->push_back({true, VM::mpStack[0].payload, nargs > 1 ? VM::mpStack[1] : VM::MakeValue(VM::TYPE_NIL, 0)});
  EXPECT_EQ(VM::mpStack[0].type, VM::TYPE_USERDATA);
  VM::ReturnNil(result);
}

void HideNative(int, int result) {
  sStatusCalls->push_back({false, VM::mpStack[0].payload, VM::MakeValue(VM::TYPE_NIL, 0)});
  EXPECT_EQ(VM::mpStack[0].type, VM::TYPE_USERDATA);
  VM::ReturnNil(result);
}

// Replaces the status script's two functions by the recording natives, so that the tests see the
// order and the arguments of the calls the switch makes.
class SwitchTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    sStatusCalls = &mCalls;
    VM::SetVarFunction(kStatusShowFn, VM::NewFunction(kStatusShowFn, 2, ShowNative, nullptr));
    VM::SetVarFunction(kStatusHideFn, VM::NewFunction(kStatusHideFn, 1, HideNative, nullptr));
    // Every test starts from the run state, which then is the previous state of its first switch.
    // Calls and log entries made on the way here are dropped.
    mGame.SwitchState(UTGame::kRun, 0);
    mCalls.clear();
    mLog.clear();
  }
  void TearDown() override {
    sStatusCalls = nullptr;
    FlowTest::TearDown();
  }
  // The count is nested and may not start at 0, so the tests compare it with a value taken
  // beforehand.
  static u32 Paused() { return Corvanth::Sound::SoundMgrSingleton::Instance()->PauseCount(); }
  std::vector<StatusCall> mCalls;
};

TEST_F(SwitchTest, RecordsStateStepAndPreviousAndClearsTimerB) {
  mGame.mStateTimerB = 3.0f;
  mGame.SwitchState(UTGame::kPause, 1111);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kPause);
  EXPECT_EQ(mGame.mStep, 1111u);
  EXPECT_EQ(mGame.mPrevState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mStateTimerB, 0.0f);
  // Neither kRun nor kPause has an error screen, so the script is not called.
  EXPECT_TRUE(mCalls.empty());
}

// Follows one error screen in and out: the show call, the overlay's condition and the sound pause
// come with the switch in, and the switch out undoes each of them once.
TEST_F(SwitchTest, ControllerLostShowsOnceAndHidesOnceAndPausesSound) {
  const u32 paused = Paused();
  mGame.SwitchState(UTGame::kControllerLost, 0);
  ASSERT_EQ(mCalls.size(), 1u);
  EXPECT_TRUE(mCalls[0].show);
  EXPECT_EQ(mCalls[0].status, kStatusControllerLost);
  EXPECT_EQ(mCalls[0].second.type, VM::TYPE_NIL);
  EXPECT_EQ(mGame.mErrorScreenShown, 1);
  EXPECT_EQ(Overlay::mpOverlay->mSystemCondition, 1);
  EXPECT_EQ(Paused(), paused + 1);

  mGame.SwitchState(UTGame::kRun, 0);
  ASSERT_EQ(mCalls.size(), 2u);
  EXPECT_FALSE(mCalls[1].show);
  EXPECT_EQ(mCalls[1].status, kStatusControllerLost);
  EXPECT_EQ(mGame.mErrorScreenShown, 0);
  EXPECT_EQ(Overlay::mpOverlay->mSystemCondition, 0);
  EXPECT_EQ(Paused(), paused);
}

TEST_F(SwitchTest, FromOneErrorScreenToAnotherHidesTheFirstThenShowsTheSecond) {
  mGame.SwitchState(UTGame::kNunchukLost, 0);
  // Drops the show call of the Nunchuk screen, so the two calls left are those of the second
  // switch.
  mCalls.clear();
  const u32 paused = Paused();
  mGame.SwitchState(UTGame::kControllerLost, 0);
  ASSERT_EQ(mCalls.size(), 2u);
  EXPECT_FALSE(mCalls[0].show);
  EXPECT_EQ(mCalls[0].status, kStatusNunchukLost);
  EXPECT_TRUE(mCalls[1].show);
  EXPECT_EQ(mCalls[1].status, kStatusControllerLost);
  EXPECT_EQ(Paused(), paused);  // resumed once, paused once
  EXPECT_EQ(Overlay::mpOverlay->mSystemCondition, 1);
}

TEST_F(SwitchTest, DiscErrorMutesByTheVolumeFactorAndPassesTheErrorCode) {
  const u32 paused = Paused();
  // Must be set before the switch, which reads the code while it shows the screen and passes it on
  // as a number.
  mGame.mDiscError = 5;
  mGame.SwitchState(UTGame::kDVDError, 0);
  ASSERT_EQ(mCalls.size(), 1u);
  EXPECT_EQ(mCalls[0].status, kStatusDVDError);
  ASSERT_EQ(mCalls[0].second.type, VM::TYPE_NUMBER);
  // The payload of a number holds the bits of a float, so it has to be converted before comparing.
  EXPECT_EQ(VM::BitsFloat(mCalls[0].second.payload), 5.0f);
  // Unlike the controller screens, the disc error leaves the pause count alone; it sets the global
  // volume factor to 0 and on the way out back to 1.
  EXPECT_EQ(Paused(), paused);
  mGame.SwitchState(UTGame::kRun, 0);
  EXPECT_EQ(Paused(), paused);
  EXPECT_EQ(Steps("SoundMgr"),
            (std::vector<std::string>{"SoundMgr::SetGlobalVolumeFactor(0)", "SoundMgr::SetGlobalVolumeFactor(1)"}));
}

TEST_F(SwitchTest, WithoutTheStatusScriptTheSwitchStillHappensWithAConsoleLine) {
  const VM::VarType nil = Nil();
  // Nil in place of the show function is what the switch finds when no status script is loaded.
  VM::SetVar(kStatusShowFn, &nil);
  mGame.SwitchState(UTGame::kBadStreaming, 0);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kBadStreaming);
  // The flag is set although nothing could be shown: it follows the state, not the success of the
  // call.
  EXPECT_EQ(mGame.mErrorScreenShown, 1);
  EXPECT_TRUE(mCapture.Contains("no status script to show the screen 097c9f7f"));
  mGame.SwitchState(UTGame::kRun, 0);
}

TEST_F(SwitchTest, DiscErrorCallbackKeepsTheStateToReturnToAndGoesBackThere) {
  mGame.mStep = 4;
  // Two watches are on beforehand, so the loop below can show that the error turns them off.
  mGame.maControllerWatch[0] = mGame.maControllerWatch[3] = 1;
  UTGame::OnDVDErrorCB(3, &mGame);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kDVDError);
  EXPECT_EQ(mGame.mDVDSavedState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mDVDSavedStep, 4u);
  EXPECT_EQ(mGame.mDiscError, 3);
  for (u32 w : mGame.maControllerWatch) EXPECT_EQ(w, 0u);
  UTGame::OnDVDErrorCB(6, &mGame);  // reported once: a second report changes nothing
  // Had the second report saved the state again, this would be kDVDError, and the all-clear would
  // return into the error screen.
  EXPECT_EQ(mGame.mDVDSavedState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mDiscError, 3);
  EXPECT_EQ(mCalls.size(), 1u);
  // Code 0 reports that the error is over and brings back the saved state and step.
  UTGame::OnDVDErrorCB(0, &mGame);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mStep, 4u);
  // The watches are set anew and not restored: watch 3 was on before the error and ends off, while
  // 0 and 2 end on.
  EXPECT_EQ(mGame.maControllerWatch[0], 1u);
  EXPECT_EQ(mGame.maControllerWatch[1], 0u);
  EXPECT_EQ(mGame.maControllerWatch[2], 1u);
  EXPECT_EQ(mGame.maControllerWatch[3], 0u);
  ASSERT_EQ(mCalls.size(), 2u);
  EXPECT_FALSE(mCalls[1].show);
}

TEST_F(SwitchTest, ADiscErrorDuringAControllerScreenReturnsWhereTheControllerScreenWould) {
  // Set by hand because the test calls SwitchState directly. Pause and 7 differ from the run state
  // the switch comes from, so the test can tell which pair the disc error saved.
  mGame.mControllerSavedState = UTGame::kPause;
  mGame.mControllerSavedStep = 7;
  mGame.SwitchState(UTGame::kNunchukLost, 0);
  UTGame::OnDVDErrorCB(1, &mGame);
  // Saving the Nunchuk screen itself would lead back to it after the disc error, so the callback
  // takes over the state and step kept for that screen.
  EXPECT_EQ(mGame.mDVDSavedState, (unsigned)UTGame::kPause);
  EXPECT_EQ(mGame.mDVDSavedStep, 7u);
  UTGame::OnDVDErrorCB(0, &mGame);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kPause);
}

// The callback's first argument switches the condition on with 1 and off with 0. The overlay's own
// state must change together with the flow's, in both directions.
TEST_F(SwitchTest, BadStreamingEntersAndLeavesWithTheOverlay) {
  UTGame::OnBadStreamingCB(1, &mGame);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kBadStreaming);
  EXPECT_EQ(Overlay::mpOverlay->mState, Overlay::kBadStreaming);
  ASSERT_EQ(mCalls.size(), 1u);
  EXPECT_EQ(mCalls[0].status, kStatusBadStreaming);
  UTGame::OnBadStreamingCB(0, &mGame);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
  EXPECT_EQ(Overlay::mpOverlay->mState, Overlay::kInGame);
  // The second call is the hide on the way out; a bad stream that ends must not leave its screen
  // up.
  EXPECT_EQ(mCalls.size(), 2u);
}

}  // namespace
