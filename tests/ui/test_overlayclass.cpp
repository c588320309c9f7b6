// The "overlay" script class, driven by scripts compiled in the tests: the class table,
// the requests and pause, effects, user bits, fades, iris, menu functions, the element
// creators, and the save-slot, option and language methods over a game state.
#include <cstring>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/movie_avi.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "save/savegame.h"
#include "tests/ui/elementtestutil.h"
#include "tests/ui/overlayupdatetestutil.h"
#include "ui/buttonelement.h"
#include "ui/checkboxelement.h"
#include "ui/minimapelement.h"
#include "ui/overlaydesc.h"
#include "ui/rockingrhythmelement.h"
#include "ui/sliderelement.h"
#include "ui/textelement.h"
#include "ui/virtualkeyboardelement.h"

namespace {

// The id of the record that overlay:setmonoeffect and overlay:setmonoeffectcolor change.
constexpr u32 kMono = 0x8DF0463F;
// The id of the record that overlay:setgeleffectcolor changes.
constexpr u32 kGel = 0xEE57B626;

// An "effect" record named by that CRC, as a compiled file holds it.
EffectDesc* AddEffect(u32 crc) {
  // Four bytes for the magic number, then one record head and its body. The vector starts zeroed,
  // so the strength, colours and other fields of the new record all begin at 0.
  std::vector<u8> file(4 + kDescCompiledRecordHead + sizeof(EffectDesc));
  be_store<u32>(&file[0], kDescCompiledMagic);
  u8* h = &file[4];
  be_store<u32>(h, crc);
  be_store<u32>(h + 4, kEffectDescType);
  // Head numbers go in big-endian byte order whatever machine runs the tests, which is why
  // be_store is used instead of a struct copy.
  be_store<u32>(h + 8, 3);
  be_store<u16>(h + 12, 1);
  be_store<u32>(h + 20, (u32)sizeof(EffectDesc));
  EXPECT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  // Callers assert on this pointer before they use it, so a record that failed to load stops the
  // test there.
  return static_cast<EffectDesc*>(DescMgr::FindID(crc, -1));
}

// Defines the script's functions as globals.
void Script(const std::string& text) {
  // ASSERT leaves just this helper: after a compile error the calling test goes on, and its later
  // checks fail as well. The first failure, which prints the script, is the one to read.
  ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), "overlaytest.ds"), 1) << text;
}

// Adds a record manager with the overlay and effect types to the element fixture, and a game state
// for the tests that ask for one. The teardown runs in the reverse order of the setup.
class OverlayClassTest : public ElementTest {
 protected:
  void SetUp() override {
    ElementTest::SetUp();
    // The manager has to exist before the two record types can be registered with it.
    DescMgr::Create(kDescMgrHeapSize);
    OverlayDesc_Register();
    EffectDesc_Register();
    o = Overlay::mpOverlay;
  }
  void TearDown() override {
    // Runs for every test, also for those that never called StartGameState.
    GameState::Destroy();
    DescMgr::Destroy();
    ElementTest::TearDown();
  }

  // The memory card manager is replaced before the game state is created, so that no save data
  // from an earlier test is met. TearDown leaves the manager in place; the next StartGameState
  // deletes it.
  void StartGameState() {
    McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
    delete storage;
    storage = new McMgr_Wii;
    GameState::Create(nullptr, 256, "title", 10);
    ASSERT_NE(GameState::pGS, nullptr);
  }
  // Checks the type as well as the value, so a method that answers 1 or nil where scripts expect a
  // boolean fails here.
  bool Flag(const char* expr) {
    const VM::VarType v = Eval(expr);
    EXPECT_EQ(v.type, VM::TYPE_BOOLEAN) << expr;
    return v.payload != 0;
  }
  // Tells nil from false, which a plain truth test in a script would treat alike.
  bool IsNil(const char* expr) { return Eval(expr).type == VM::TYPE_NIL; }

  // Read once in SetUp. After Overlay::Destroy it dangles, even if a new overlay is created, so
  // tests that destroy the overlay must not use it afterwards.
  Overlay* o = nullptr;
};

TEST_F(OverlayClassTest, TheClassTableHoldsTheMethodsUnderTheirFunctionNames) {
  VM::VMObject* cls = VM::GetTable(Global("overlay"))->parent;
  ASSERT_NE(cls, nullptr);
  struct Case {
    const char* method;
    const char* function;
    int count;
  };
  // The count includes the table before the colon: setgeleffectcolor takes six colour numbers and
  // so declares 7. Methods that accept a varying number of arguments, such as doquit and
  // userpause, declare -1.
  for (const Case& c : {Case{"enablesaving", "overlay_enablesaving", 2}, Case{"userpause", "userpause", -1},
                        Case{"setgeleffectcolor", "overlay_setgeleffectcolor", 7},
                        Case{"addrhythmmeter", "overlay_addrhythmmeter", 16},
                        Case{"addminimap", "overlay_addminimap", 12}, Case{"doquit", "overlay_doquit", -1},
                        Case{"underwatereffect", "overlay_underwatereffect", 2}}) {
    const VM::VarType* v = VM::GetTableVar(cls, Str_Crc32(c.method));
    ASSERT_NE(v, nullptr) << c.method;
    VM::VMObject* fn = VM::GetFunction(v);
    ASSERT_NE(fn, nullptr) << c.method;
    // The function keeps a name of its own, usually with the "overlay_" prefix, while scripts find
    // it under the shorter method name.
    EXPECT_EQ(fn->func->name, Str_Crc32(c.function)) << c.method;
    EXPECT_EQ(fn->func->params, c.count) << c.method;
  }
  // No method raises the select-world request.
  EXPECT_EQ(VM::GetTableVar(cls, Str_Crc32("doselectworld")), nullptr);
  // Other code adds its methods to the same table, before or after the overlay exists.
  Overlay::RegisterDFun("twice", "overlay_twice", 2, [](int nargs, int result) {
    // The arguments lie on the VM stack from index 0, the table first. For overlay:twice(21) nargs
    // is 2, so the last one, mpStack[1], is the 21.
    VM::ReturnNumber(result, 2 * VM::GetNumber(&VM::mpStack[nargs - 1]));
  }, nullptr);
  EXPECT_EQ(EvalNumber("overlay:twice(21)"), 42.0f);
  const int locks = cls->locks;
  Overlay::Destroy();
  EXPECT_EQ(cls->locks, locks - 1);  // the overlay let go of its class
}

TEST_F(OverlayClassTest, RequestsQuitAbandonAndPause) {
  struct Case {
    const char* call;
    int quit, title;
  };
  // true asks for the title screen, false asks to quit, and no argument raises both requests.
  for (const Case& c : {Case{"overlay:doquit(true)", 0, 1}, Case{"overlay:doquit(false)", 1, 0},
                        Case{"overlay:doquit()", 1, 1}}) {
    // The requests stay raised until something clears them, so each case has to start from none.
    Overlay::ResetAllRequested();
    Run(c.call);
    EXPECT_EQ(Overlay::IsQuit(), c.quit) << c.call;
    EXPECT_EQ(Overlay::IsReturnToTitleRequested(), c.title) << c.call;
  }
  // With a function, it is called and its result is the call's.
  Script("function answer() return 7 end");
  // The function's result passes through to the script, and the quit request is raised all the
  // same.
  EXPECT_EQ(EvalNumber("overlay:doquit(false, answer)"), 7.0f);
  EXPECT_EQ(Overlay::IsQuit(), 1);
  Run("overlay:doabandon()");
  // Abandoning takes back the quit request that the call before it raised, so the two don't stand
  // together.
  EXPECT_EQ(Overlay::IsQuit(), 0);
  EXPECT_EQ(Overlay::IsAbandonMissionRequested(), 1);
  Run("overlay:donewgame() overlay:doresumegame() overlay:docredits()");
  EXPECT_TRUE(Overlay::IsNewGame() && Overlay::IsLoadRequested() && Overlay::IsCreditsRequested());
  EXPECT_FALSE(Overlay::IsSelectWorld());

  // Pausing disabled: only a return-to-title or abandon request lets "pause" through.
  Overlay::ResetAllRequested();
  Run("overlay:enablepause(false) overlay:pause()");
  EXPECT_EQ(o->mState, Overlay::kInGame);
  // doquit(true) raises the return-to-title request, which lets the pause through although pausing
  // is still disabled. The overlay then waits in kPauseRequested instead of opening the pause
  // menu.
  Run("overlay:doquit(true) overlay:pause()");
  EXPECT_EQ(o->mState, Overlay::kPauseRequested);
  Run("overlay:enablepause(true)");
  EXPECT_EQ(o->mPauseEnabled, 1);
}

TEST_F(OverlayClassTest, EffectStrengthRampsAndColours) {
  EffectDesc* mono = AddEffect(kMono);
  EffectDesc* gel = AddEffect(kGel);
  ASSERT_TRUE(mono && gel);
  // A fade time of 0 sets the strength at once and leaves no rate, so there is no division by
  // zero.
  Run("overlay:setmonoeffect(3, 0)");
  EXPECT_EQ((f32)mono->strength, 3.0f);
  EXPECT_EQ((f32)mono->strengthDelta, 0.0f);
  mono->strength = 0.0f;
  Run("overlay:setmonoeffect(3, 2)");
  EXPECT_EQ((f32)mono->strength, 0.0f);
  EXPECT_EQ((f32)mono->strengthDest, 3.0f);
  // The rate is the way to go divided by the time: (3 - 0) / 2 = 1.5 per second. The call itself
  // leaves the strength at 0; the frames move it.
  EXPECT_EQ((f32)mono->strengthDelta, 1.5f);
  Run("overlay:setmonoeffect('x', 2)");
  EXPECT_TRUE(console.Contains("Syntax is overlay:setmonoeffect(strength, fade_time)"));
  // The bad call is reported and dropped whole: the target is still the 3 of the call before.
  EXPECT_EQ((f32)mono->strengthDest, 3.0f);

  Run("overlay:setmonoeffectcolor(255, 51, 0) overlay:setgeleffectcolor(0, 0, 255, 255, 0, 0)");
  EXPECT_EQ((f32)mono->colour[0], 1.0f);
  // Scripts give colours from 0 to 255 and the record holds 0 to 1: 51 / 255 = 0.2.
  EXPECT_EQ((f32)mono->colour[1], 0.2f);
  EXPECT_EQ((f32)gel->colour[2], 1.0f);
  // The gel effect takes two colours in one call, the first three numbers for colour and the last
  // three for fadeColour.
  EXPECT_EQ((f32)gel->fadeColour[0], 1.0f);
  // Without their record the setters change nothing.
  Run("overlay:setblureffect(1, 0) overlay:setstrobeeffect(4, 1)");
  EXPECT_FALSE(console.Contains("Error"));
}

TEST_F(OverlayClassTest, UserBits) {
  Run("overlay:enableuserbit(5)");
  // Without a second argument the bit is set.
  EXPECT_EQ(o->mUserBits, 1u << 5);
  EXPECT_TRUE(Flag("overlay:isuserbitset(5)"));
  Run("overlay:enableuserbit(31, true) overlay:enableuserbit(40) overlay:enableuserbit(5, false)");
  // Bit 31 is the highest of the 32. The 40 is ignored, as shifting by it would be undefined in
  // C++, and bit 5 was cleared by its false.
  EXPECT_EQ(o->mUserBits, 1u << 31);
  EXPECT_FALSE(Flag("overlay:isuserbitset(40)"));
  EXPECT_FALSE(Flag("overlay:isuserbitset(5)"));
  Run("overlay:enableuserbit(31, 2)");  // only exactly 1 sets
  // The 2 not only fails to set the bit, it clears the one set earlier.
  EXPECT_EQ(o->mUserBits, 0u);
}

TEST_F(OverlayClassTest, FadesStartAsAskedAndASecondFadeInIsRefused) {
  Script("function done() end");
  Run("overlay:fadeout(2, 0, 0, 1)");
  // The speed is the alpha change per second, 1 / 2 for a fade of two seconds.
  EXPECT_EQ(o->mFadeSpeed, 0.5f);
  EXPECT_EQ(o->mFadePending, 1);
  // The script passes red, green, blue as 0, 0, 1, but the overlay stores blue before green, so
  // the 1 lands at index 1.
  EXPECT_EQ(o->mFadeColour[0], 0.0f);  // red, blue, green
  EXPECT_EQ(o->mFadeColour[1], 1.0f);
  EXPECT_EQ(o->mFadeColour[2], 0.0f);
  Run("overlay:fadeout(4, done, 9)");  // a fade runs: nothing
  EXPECT_EQ(o->mFadeSpeed, 0.5f);
  // The refused call must not store its callback either, or the running fade would end by calling
  // it.
  EXPECT_EQ(o->mpFadeOutCB, nullptr);
  // A fade-in during a running fade is reported, whereas the fade-out above was dropped in
  // silence.
  Run("overlay:fadein(1)");
  EXPECT_TRUE(console.Contains("Error, overlay is already fading."));

  // No frames run in this test, so the flag is cleared by hand to let the next fade start.
  o->mFadePending = 0;
  Run("overlay:fadeout(2, done, 1)");
  ASSERT_NE(o->mpFadeOutCB, nullptr);
  EXPECT_EQ(o->mpFadeOutCB->locks, 2);  // the global and the overlay
  // A single number after the callback is the hold time, not a colour.
  EXPECT_EQ(o->mFadeHold, 1.0f);
  EXPECT_EQ(o->mFadeColour[1], 0.0f);  // black again

  o->mFadePending = 0;
  Run("overlay:fadeout(3, done, 0.5, 0.25, 1)");  // callback, then red, green, blue
  // Green 0.25 and blue 1 change places in storage again, which gives 0.5, 1, 0.25.
  EXPECT_EQ(o->mFadeColour[0], 0.5f);
  EXPECT_EQ(o->mFadeColour[2], 0.25f);
  EXPECT_EQ(o->mFadeColour[1], 1.0f);
  EXPECT_EQ(o->mFadeHold, 1.0f);  // kept
  o->mFadePending = 0;
  Run("overlay:fadeout(3, 1, 0, 0, 4)");  // red, green, blue, then the hold
  EXPECT_EQ(o->mFadeColour[0], 1.0f);
  EXPECT_EQ(o->mFadeHold, 4.0f);
  // A call without a function also lets go of the callback left by the previous fade.
  EXPECT_EQ(o->mpFadeOutCB, nullptr);

  o->mFadePending = 0;
  Run("overlay:fadein(1, done)");
  EXPECT_EQ(o->mFadeAlpha, 1.0f);
  // A fade-in starts from full cover and runs downwards, hence alpha 1 and a negative speed of -1
  // / 1.
  EXPECT_EQ(o->mFadeSpeed, -1.0f);
  EXPECT_NE(o->mpFadeInCB, nullptr);
  // No time: over at once, never a rate that a frame time of 0 turns into no number.
  o->mFadePending = 0;
  Run("overlay:fadein(0)");
  EXPECT_EQ(o->mpFadeInCB, nullptr);
  // A division by zero would give an infinite speed, and infinity times 0 is not a number, which
  // equals nothing. This comparison therefore passes only for a finite speed.
  EXPECT_EQ(o->mFadeSpeed * 0.0f, 0.0f);
  EXPECT_LT(o->mFadeSpeed, -1000.0f);
}

TEST_F(OverlayClassTest, IrisOpenAndClose) {
  Script("function first() end function second() end");
  Run("overlay:irisclose(2, 'iris', first)");
  EXPECT_EQ(o->mIris.state, OverlayIris::kClosing);
  // The speed is the progress per second: 1 / 2 for a duration of two seconds.
  EXPECT_EQ(o->mIris.speed, 0.5f);
  EXPECT_EQ(o->mIris.texture, Str_Crc32("iris"));
  VM::VMObject* firstFn = o->mIris.callback;
  ASSERT_NE(firstFn, nullptr);
  // A second close keeps the first one's callback and duration and prints no error; a second open,
  // further down, is reported.
  Run("overlay:irisclose(4, 'other', second)");  // ignored while closing
  EXPECT_EQ(o->mIris.callback, firstFn);
  EXPECT_EQ(o->mIris.duration, 2.0f);
  EXPECT_FALSE(console.Contains("Error"));

  o->mIris.progress = 0.25f;
  Run("overlay:irisopen(1, 'iris', second)");  // the held callback goes to the next update
  EXPECT_EQ(o->mIris.state, OverlayIris::kOpening);
  // Turning round in mid-way mirrors the progress, 1 - 0.25 = 0.75, so the opening goes on from
  // the size the closing had reached instead of jumping.
  EXPECT_EQ(o->mIris.progress, 0.75f);
  EXPECT_NE(o->mIris.callback, firstFn);
  // The iris has dropped its own lock, but the queued call holds one, so the first callback can't
  // be collected before it runs.
  EXPECT_EQ(firstFn->locks, 2);  // the global and the queued call
  Run("overlay:irisopen(1, 'iris')");
  EXPECT_TRUE(console.Contains("Error, overlay is already opening!"));
  // Set by hand because no frames run here; a new open is accepted once the last one has finished.
  o->mIris.state = OverlayIris::kOpened;
  Run("overlay:irisopen(1, 'iris', second, 4)");
  EXPECT_TRUE(console.Contains("Syntax Error: overlay:irisopen - There should be 2 or 3 args!"));
  EXPECT_EQ(o->mIris.state, OverlayIris::kOpening);  // started all the same
}

TEST_F(OverlayClassTest, MenuFunctionStack) {
  Script("function menu() end");
  // The same function may be pushed again and again, and each push takes a place and a lock of its
  // own.
  for (int i = 0; i < Overlay::kMaxPushed; ++i) Run("overlay:pushfunction(menu)");
  EXPECT_EQ(o->mnPushed, Overlay::kMaxPushed);
  Run("overlay:pushfunction(menu)");
  EXPECT_TRUE(console.Contains("Syntax Error: overlay:pushfunction - Too many functions pushed!!!"));
  Run("overlay:pushfunction(3)");
  EXPECT_TRUE(console.Contains("Arguement being passed in is not a function."));
  VM::VMObject* fn = o->mapPushed[0];
  // One lock for the global and one for each accepted push. The refused push and the number 3
  // added none.
  EXPECT_EQ(fn->locks, 1 + Overlay::kMaxPushed);
  Run("overlay:popfunction()");
  EXPECT_EQ(o->mnPushed, Overlay::kMaxPushed - 1);
  Run("overlay:clearfunctions() overlay:popfunction()");
  EXPECT_EQ(o->mnPushed, 0);
  // Clearing returns every lock the stack held, which leaves the global's, so the function
  // outlives the stack.
  EXPECT_EQ(fn->locks, 1);
  EXPECT_TRUE(console.Contains("Error, overlay:popfunction - Function call stack is currently empty"));
}

TEST_F(OverlayClassTest, KeptFunctionsSurviveACollectionAndGoWhenForgotten) {
  // setup drops both globals after handing the functions over, and the table never had a name.
  // From then on only the overlay's own locks keep the three alive.
  Script(R"(
function paused(a, b) end
function ready(e) end
function setup()
  overlay:userpause(paused, 1, {x = 1})
  overlay:registertexturestrreadycb(ready)
  paused = nil
  ready = nil
end
)");
  Run("setup()");
  ASSERT_EQ(o->mState, Overlay::kUserPause);
  EXPECT_EQ(o->mReturnState, Overlay::kInGame);
  ASSERT_EQ(o->mnUserPauseArgs, 2);
  // These raw pointers hold no lock. They are read again after the release just to see what became
  // of the objects, so nothing that makes new ones may run in between.
  VM::VMObject* pauseFn = o->mpUserPauseFunc;
  VM::VMObject* readyFn = o->mpTextureReadyCB;
  VM::VMObject* table = VM::GetTable(&o->maUserPauseArgs[1]);
  ASSERT_TRUE(pauseFn && readyFn && table);
  VM::CollectGarbage();
  EXPECT_EQ(pauseFn->kind, VM::KIND_FUNCTION);
  EXPECT_EQ(readyFn->kind, VM::KIND_FUNCTION);
  EXPECT_EQ(table->kind, VM::KIND_TABLE);

  // Let go of, they go at once (the next script made may take their places).
  Run("overlay:unpause()");
  EXPECT_EQ(o->mpUserPauseFunc, nullptr);
  EXPECT_EQ(o->mnUserPauseArgs, 0);
  // The object is free without a collection having run: releasing the last lock is enough. The
  // table among the pause arguments goes the same way.
  EXPECT_EQ(pauseFn->kind, VM::KIND_FREE);
  EXPECT_EQ(table->kind, VM::KIND_FREE);
  Run("overlay:registertexturestrreadycb(false)");
  EXPECT_EQ(o->mpTextureReadyCB, nullptr);
  EXPECT_EQ(readyFn->kind, VM::KIND_FREE);

  // More than eight arguments: the first eight are kept, the rest reported.
  Run("overlay:userpause(setup, 1, 2, 3, 4, 5, 6, 7, 8, 9)");
  EXPECT_EQ(o->mnUserPauseArgs, Overlay::kMaxUserPauseArgs);
  // Index 7 holds the eighth argument; the ninth, the 9, was not stored.
  EXPECT_EQ(VM::GetNumber(&o->maUserPauseArgs[7]), 8.0f);
  // No frame has run since unpause, so the overlay was still in the user pause when this call
  // came, and that is the state it recorded.
  EXPECT_EQ(o->mReturnState, Overlay::kUserPause);
  EXPECT_TRUE(console.Contains("overlay:userpause - Error, 9 arguments given"));
}

TEST_F(OverlayClassTest, StatesCursorsAndFlags) {
  Run("overlay:reloadprofiles()");
  EXPECT_EQ(o->mState, Overlay::kProfileLoad);
  // Without an argument a fixed mode id is used; a string is stored as its CRC, as the next call
  // shows.
  EXPECT_EQ(o->mProfileLoadMode, 0xB9DC3D0Cu);
  EXPECT_EQ(o->mReturnState, Overlay::kInGame);
  Run("overlay:reloadprofiles('other')");
  EXPECT_EQ(o->mProfileLoadMode, Str_Crc32("other"));

  o->mState = Overlay::kInGame;
  Run("overlay:gotocustomization()");
  EXPECT_EQ(o->mState, Overlay::kCustomization);
  EXPECT_EQ(o->mCustomizeStep, 99);
  Run("overlay:leavecustomization() overlay:gotocustomization()");
  // After a leave, the next entry finds step 107 and not the 99 of the first entry.
  EXPECT_EQ(o->mCustomizeStep, 107);
  // The world map: from the game only, from its first step.
  o->mWorldMapStep = 109;
  Run("overlay:gotoworldmap()");
  EXPECT_EQ(o->mState, Overlay::kCustomization);
  EXPECT_EQ(o->mWorldMapStep, 109);
  o->mState = Overlay::kInGame;
  Run("overlay:gotoworldmap()");
  EXPECT_EQ(o->mState, Overlay::kWorldMap);
  EXPECT_EQ(o->mWorldMapStep, 100);

  Run("overlay:setcursorenable(2, true)");
  // Scripts number the cursors 1 and 2 while the arrays start at 0, so cursor 2 is index 1. A 0 or
  // a 3 would fall outside them and is refused below.
  EXPECT_EQ(o->mCursorEnable[1], 1);
  EXPECT_EQ(o->mCursorChanged[1], 1);
  for (const char* bad : {"overlay:setcursorenable(3, true)", "overlay:setcursorenable(0, true)"}) {
    console.Clear();
    Run(bad);
    EXPECT_TRUE(console.Contains("First arguement needs to be 1 or 2.")) << bad;
  }
  Run("overlay:setcursorenable(1, 1)");
  // The number 1 is not taken for true here, and cursor 1 keeps its old setting.
  EXPECT_TRUE(console.Contains("Second arguement needs to be a Bool."));
  EXPECT_EQ(o->mCursorEnable[0], 0);

  Run("overlay:setsystemcondition(true) overlay:setsystemcondition(false) overlay:setsystemcondition(false)");
  // The second false finds the count at 0 already and is ignored, so the condition doesn't go
  // negative.
  EXPECT_EQ(o->mSystemCondition, 0);
  EXPECT_EQ(o->mSystemConditionChanged, 1);

  Run("overlay:setloadingiconenable(1)");
  EXPECT_TRUE(console.Contains("First arguement needs to be true or false."));
  // A clock left from earlier, so that the reset on turning the icon on can be seen.
  o->mLoadingIconClock = 3.0f;
  Run("overlay:setloadingiconenable(true) overlay:disable() overlay:requestcontinue(true)");
  EXPECT_EQ(o->mLoadingIcon, 1);
  EXPECT_EQ(o->mLoadingIconClock, 0.0f);
  EXPECT_EQ(o->mElementsEnabled, 0);
  EXPECT_EQ(o->mContinue, 1);
  Run("overlay:enabledarkenframe()");
  EXPECT_EQ(o->mDarkenFrame, 1);
  // Without arguments the darkening is turned on at a strength of 0.5.
  EXPECT_EQ(o->mDarkenStrength, 0.5f);
  Run("overlay:enabledarkenframe(false, 0.25)");
  EXPECT_EQ(o->mDarkenFrame, 0);
  // The strength is stored even when the same call turns the darkening off.
  EXPECT_EQ(o->mDarkenStrength, 0.25f);
  o->mActivePlayer = 1;
  // The active player is kept from 0 and asked for from 1, so index 1 answers to player 2.
  EXPECT_TRUE(Flag("overlay:iscurrentplayerinput(2)"));
  EXPECT_FALSE(Flag("overlay:ispausemenu()"));
}

TEST_F(OverlayClassTest, WithoutTheOverlayEveryMethodReportsAndChangesNothing) {
  // A second reference to the script table, so that its methods can still be called when the
  // overlay is gone.
  Run("keep = overlay");
  Overlay::Destroy();
  for (const char* call : {"keep:pause()", "keep:doquit(true)", "keep:enableuserbit(3)", "keep:userpause(print)",
                           "keep:fadein(1)", "keep:irisopen(1, 'x')", "keep:addcheckbox('b', 0, 0, 1, 1, 1, 'c', true)",
                           "keep:setnewsave(1, 'Ann')", "keep:getlanguage()", "keep:setsystemcondition(true)"}) {
    console.Clear();
    Run(call);
    // Exactly one report, so a method has to stop at its first check and not go on to others that
    // would report the same again.
    EXPECT_EQ(console.Count("Error, overlay doesn't exist"), 1) << call;
  }
  Overlay::Create();  // for the fixture
}

TEST_F(OverlayClassTest, PlaceholderElementsEnterTheirLayerAndAnswerTheirTable) {
  Run("b = overlay:addcheckbox('box', 0.5, 0.25, 0.5, 0.25, 2, 'tick', true)");
  ASSERT_EQ(o->manLayerCount[2], 1);
  auto* box = static_cast<CheckBoxElement*>(o->mapLayer[2][0]);
  // Scripts place elements in fractions of a 640 by 480 screen: 0.5 x 640 = 320 across and 0.25 x
  // 480 = 120 down.
  EXPECT_EQ(box->mX, 320.0f);
  EXPECT_EQ(box->mY, 120.0f);
  // The height comes before the width in this call: 0.5 x 480 = 240 and then 0.25 x 640 = 160.
  EXPECT_EQ(box->mHeight, 240.0f);
  EXPECT_EQ(box->mWidth, 160.0f);
  EXPECT_EQ(box->mOn, 1);
  EXPECT_EQ(box->mCheckTexture.Value(), Str_Crc32("tick"));
  EXPECT_EQ(EvalNumber("b:getlayer()"), 2.0f);

  Run("s = overlay:addslider('track', 0, 0, 0.1, 0.5, 3.9, 'knob', 0.75, 6)");
  // The layer number 3.9 is cut to 3, not rounded to 4.
  auto* slider = static_cast<SliderElement*>(o->mapLayer[3][0]);
  EXPECT_EQ(slider->mWidth, 320.0f);
  EXPECT_EQ(slider->mValue, 0.75f);
  EXPECT_EQ(slider->mKnobHalfWidth, 6.0f);

  Run("r = overlay:addrhythmmeter('pic', 'off', 'on', 0.5, 0.5, 0.25, 0.1, 0.1, 0.05, 2, 1, 0.5, 0.8, 0.1, 4)");
  auto* rhythm = static_cast<RockingRhythmElement*>(o->mapLayer[4][0]);
  // One size, 0.25, serves both directions, scaled by 640 for the width and by 480 for the height.
  // The lamp size 0.05 works the same way and gives 32 by 24.
  EXPECT_EQ(rhythm->mWidth, 160.0f);
  EXPECT_EQ(rhythm->mHeight, 120.0f);
  EXPECT_FLOAT_EQ(rhythm->maLampOffset[0], 64.0f);
  EXPECT_FLOAT_EQ(rhythm->maLampOffset[1], 48.0f);
  EXPECT_FLOAT_EQ(rhythm->maLampSize[0], 32.0f);
  EXPECT_FLOAT_EQ(rhythm->maLampSize[1], 24.0f);
  EXPECT_EQ(rhythm->mLampOff, Str_Crc32("off"));
  EXPECT_EQ(rhythm->mLampOn, Str_Crc32("on"));
  EXPECT_EQ(rhythm->mGrowthRate, 1.0f);
  EXPECT_EQ(rhythm->mDecayRate, 0.5f);
  EXPECT_EQ(rhythm->mThreshold, 0.8f);
  EXPECT_NEAR(rhythm->mRhythm, 6.2831853f, 1e-5f);
  EXPECT_EQ(rhythm->mProgress, 0.1f);

  Run("k = overlay:addkeyboard(1, 'keys', 'keys2', 1, 0.5, 0, true)");
  auto* keyboard = static_cast<VirtualKeyboardElement*>(o->mapLayer[1][0]);
  EXPECT_EQ(keyboard->mTexture, Str_Crc32("keys"));
  EXPECT_EQ(keyboard->maTextColour[1], 0.5f);

  // A layer that does not exist or is full: no element, nil and a line.
  EXPECT_TRUE(IsNil("overlay:addcheckbox('box', 0, 0, 1, 1, 9, 'tick', true)"));
  EXPECT_TRUE(console.Contains("layer 9 is full or no layer"));
  // Starts from the present count, so the layer ends up exactly full whatever it already held.
  for (int i = o->manLayerCount[0]; i < Overlay::kLayerSize; ++i) Make(0, 0, 1, 1, 0);
  EXPECT_TRUE(IsNil("overlay:addslider('track', 0, 0, 1, 1, 0, 'knob', 0, 0)"));
  EXPECT_EQ(o->manLayerCount[0], Overlay::kLayerSize);
}

TEST_F(OverlayClassTest, MinimapEntersItsLayerOnce) {
  MinimapElement* m = MinimapElement::mpMinimapElement;
  // There is one minimap, so the second call has to set up the same element again and not enter it
  // in the layer twice.
  for (int round = 0; round < 2; ++round)
    Run("mm = overlay:addminimap('frame', 0.5, 0.5, 0.25, 0.25, 0.01, 3, 1, 2, 'p1', 'p2')");
  EXPECT_EQ(o->manLayerCount[1], 0);
  ASSERT_EQ(o->manLayerCount[3], 1);
  EXPECT_EQ(o->mapLayer[3][0], m);
  EXPECT_EQ(m->mLayer, 3);
  EXPECT_EQ(m->mWidth, 120.0f);  // 480 x a
  EXPECT_EQ(m->mHeight, 160.0f);  // 640 x b
  // The two numbers after the layer are map scales in screen units: 1 x 480 for x and 2 x 640 for
  // z. They follow the same exchange of 480 and 640 as the size.
  EXPECT_EQ(m->mMapXScale, 480.0f);
  EXPECT_EQ(m->mMapZScale, 1280.0f);
  EXPECT_EQ(m->maPlayerIcon[1], Str_Crc32("p2"));
  EXPECT_EQ(VM::GetTable(Global("mm")), m->GetNomvexTable());
}

TEST_F(OverlayClassTest, SaveSlotsGoToTheGameStateOnlyWhenValid) {
  StartGameState();
  GameState* gs = GameState::pGS;
  EXPECT_EQ(EvalNumber("overlay:numsavegames()"), 4.0f);
  for (const char* bad : {"overlay:issaveused(0)", "overlay:issaveused(5)", "overlay:issaveused('one')"}) {
    // Cleared before each call, so that the message found belongs to this call and not to the one
    // before.
    console.Clear();
    EXPECT_FALSE(Flag(bad)) << bad;
    EXPECT_TRUE(console.Contains("the slot must be a number from 1 to 4")) << bad;
  }
  EXPECT_TRUE(IsNil("overlay:getsavename(0)"));
  EXPECT_FALSE(Flag("overlay:setnewsave(9, 'Ann')"));
  // A slot out of range must not leave a request behind, or the game state would go on to save to
  // a slot that doesn't exist.
  EXPECT_EQ(gs->mRequest, (u32)GameState::REQUEST_NONE);
  Run("overlay:deletesave(0)");
  EXPECT_EQ(gs->mRequest, (u32)GameState::REQUEST_NONE);
  // Slot 2 is valid but empty: the answer is false or nil.
  EXPECT_FALSE(Flag("overlay:issaveused(2)"));
  EXPECT_TRUE(IsNil("overlay:getsavename(2)"));  // not used
  EXPECT_FALSE(Flag("overlay:isgamesaved(2)"));

  // A new save in script slot 2: header flushed, profile and default name set, the save
  // asked for in game-state slot 1.
  gs->mSaveNameID = 0x1234;
  Run("ok = overlay:setnewsave(2, \"Ann\")");
  EXPECT_EQ(Global("ok")->type, VM::TYPE_BOOLEAN);
  // Scripts count the slots from 1 and the game state from 0.
  EXPECT_EQ(gs->mCurrentSlot, 1);
  EXPECT_EQ(gs->mSaveNameID, 0u);
  EXPECT_STREQ(gs->mProfileName, "Ann");
  EXPECT_EQ(gs->mRequest, (u32)GameState::REQUEST_SAVE_ASK);
  EXPECT_TRUE(Flag("overlay:isdefaultname(\"Ann\")"));
  EXPECT_FALSE(Flag("overlay:isdefaultname(\"Bob\")"));
  Run("overlay:setdefaultsavename(\"Bob\") overlay:setdefaultsavedesc(77) overlay:setdefaultsaveindex(3)");
  EXPECT_STREQ(gs->mProfileName, "Bob");
  EXPECT_EQ(gs->mDescriptionID, 77u);
  // setdefaultsaveindex stores its number as given, so 3 stays 3; setnewsave above turned 2 into
  // 1.
  EXPECT_EQ(gs->mCurrentSlot, 3);
}

TEST_F(OverlayClassTest, OptionsAndLanguage) {
  // Asked before any game state exists, since the language doesn't depend on one. The script
  // number is one above the game's own.
  EXPECT_EQ(EvalNumber("overlay:getlanguage()"), (f32)GameState::Language() + 1);
  Run("overlay:setvolumebg(0.5)");
  EXPECT_TRUE(console.Contains("overlay:setvolumebg - Error, there is no game state"));
  StartGameState();
  // Three different values, so that a setter writing to the wrong volume would be noticed. All are
  // exact in binary, which allows a plain comparison.
  Run("overlay:setvolumebg(0.25) overlay:setvolumesfx(0.5) overlay:setvolumevoice(0.75)");
  EXPECT_EQ(EvalNumber("overlay:getvolumebg()"), 0.25f);
  EXPECT_EQ(EvalNumber("overlay:getvolumesfx()"), 0.5f);
  EXPECT_EQ(EvalNumber("overlay:getvolumevoice()"), 0.75f);
  Run("overlay:setsubtitles(true) overlay:setvibration(false) overlay:setaudiotype(2)");
  EXPECT_TRUE(Flag("overlay:issubtitles()"));
  EXPECT_FALSE(Flag("overlay:isvibration()"));
  EXPECT_EQ(EvalNumber("overlay:getaudiotype()"), 2.0f);
  Run("overlay:restoreaudiodefaults()");
  EXPECT_EQ(EvalNumber("overlay:getvolumebg()"), 0.6f);
  // The default audio type is taken from the console's output setting, not from a fixed number.
  EXPECT_EQ(EvalNumber("overlay:getaudiotype()"), (f32)GameState::AudioOutput());
}

TEST_F(OverlayClassTest, PlayMovieStartsTheMovieOrSaysWhy) {
  Run("overlay:playmovie(3)");
  EXPECT_TRUE(console.Contains("Error: Syntax is overlay:playmovie(\"filename\")"));
  Run("overlay:playmovie(\"nosuchmovie\")");
  EXPECT_TRUE(console.Contains("overlay:playmovie - the movie 'nosuchmovie' can't be played"));
  EXPECT_EQ(o->mState, Overlay::kInGame);
  // Neither failed call changed the state or left a movie behind, so the game goes on as before.
  EXPECT_EQ(o->mpMovie, nullptr);
}

TEST_F(OverlayClassTest, TextFontsAndNumbers) {
  struct Case {
    const char* font;
    int expected;
    bool reported;
  };
  // An unknown font name is reported and replaced by the in-game font, number 1; the text element
  // is still made.
  for (const Case& c : {Case{"'header'", 0, false}, Case{"'ingame'", 1, false}, Case{"'title'", 1, true}}) {
    console.Clear();
    Run(std::string("t = overlay:addtext(0.5, 0.5, 2, 0, 0.5, 1, 'left', 1, 1, 1, ") + c.font + ")");
    ASSERT_GT(o->manLayerCount[2], 0);
    // A new element goes to the end of its layer, so the last entry is the one just made.
    auto* t = static_cast<TextElement*>(o->mapLayer[2][o->manLayerCount[2] - 1]);
    EXPECT_EQ(t->mFont, c.expected) << c.font;
    EXPECT_EQ(console.Contains("Error, the font set should be either ingame or header."), c.reported) << c.font;
    EXPECT_EQ(t->mX, 320.0f);
    EXPECT_EQ(t->mWidth, 320.0f);
  }
  Run("t = overlay:addusertext(0, 0, 1, \"a@0%2.fb@1%2.f\", 1, 1, 'left', 1, 1, 1, 3, 4)");
  auto* t = static_cast<TextElement*>(o->mapLayer[1][0]);
  // @ and a digit choose the number, and the format after it prints as in C: %2.f gives 3 a width
  // of two and no decimals, hence the space before it.
  EXPECT_STREQ(t->mText, "a 3b 4");
  EXPECT_EQ(t->mFont, 1);
  EXPECT_EQ(VM::GetTable(Global("t")), t->GetNomvexTable());
  // Six numbers (more arguments than a script call can pass): five are used.
  VM::VMObject* method = VM::GetFunction(VM::GetTableVar(VM::GetTable(Global("overlay"))->parent,
                                                         Str_Crc32("addusertext")));
  ASSERT_NE(method, nullptr);
  // Seventeen values: the table, ten fixed arguments and six numbers. They are put on the VM stack
  // by hand.
  const VM::VarType args[] = {*Global("overlay"), Num(0), Num(0), Num(1), Str("@4%2.f@5%2.f"), Num(1), Num(1),
                              Udata(Str_Crc32("left")), Num(1), Num(1), Num(1), Num(0), Num(1), Num(2), Num(3),
                              Num(4), Num(5)};
  for (int i = 0; i < 17; ++i) VM::mpStack[i] = args[i];
  DScriptMgr::Call(method, 17, -1);
  ASSERT_EQ(o->manLayerCount[1], 2);
  // Index 4 is the last of the five numbers kept and prints as " 4". @5 has no number, so its text
  // stays as it was written.
  EXPECT_STREQ(static_cast<TextElement*>(o->mapLayer[1][1])->mText, " 4@5%2.f");
  EXPECT_TRUE(console.Contains("overlay:addusertext - Error, 6 numbers given, the first 5 are shown"));
}

TEST_F(OverlayClassTest, ButtonsByArgumentCountAndAtMostTwenty) {
  Run("b = overlay:addbutton(0.5, 0.25, 0.125, 0.5, 'hover', 'click', 2)");
  ASSERT_EQ(o->mnButtons, 1);
  ButtonElement* b = o->mapButtons[0];
  EXPECT_EQ(b->mX, 320.0f);
  EXPECT_EQ(b->mY, 120.0f);
  // Here the width comes before the height, unlike in addcheckbox: 0.125 x 640 = 80 and 0.5 x 480
  // = 240.
  EXPECT_EQ(b->mWidth, 80.0f);
  EXPECT_EQ(b->mHeight, 240.0f);
  EXPECT_EQ(b->mHoverFunc, Str_Crc32("hover"));
  EXPECT_EQ(b->mClickFunc, Str_Crc32("click"));
  EXPECT_EQ(b->mButtonChoice, 2);
  EXPECT_EQ(VM::GetTable(Global("b")), b->GetNomvexTable());
  EXPECT_FALSE(console.Contains("Error"));
  for (const char* call : {"overlay:addbutton(0, 0, 1)", "overlay:addbutton(0, 0, 1, 1, 'h', 'c', 1, 1)"}) {
    console.Clear();
    Run(call);
    EXPECT_TRUE(console.Contains("Syntax Error: overlay:addbutton - Wrong argument number.")) << call;
  }
  Run("overlay:addbutton(0, 0, 1, 1, 3)");
  EXPECT_TRUE(console.Contains("Syntax Error: overlay:addbutton - param 5 must be a Crc32."));
  // The wrong argument is reported, but the button is still made, with no hover function.
  EXPECT_EQ(o->mapButtons[o->mnButtons - 1]->mHoverFunc, 0u);
  while (o->mnButtons < Overlay::kMaxButtons) Run("overlay:addbutton(0, 0, 1, 1)");
  console.Clear();
  EXPECT_TRUE(IsNil("overlay:addbutton(0, 0, 1, 1)"));
  EXPECT_TRUE(console.Contains("overlay:addbutton - Too many button elements!!"));
  // The refused call left the list at its limit and gave the script nil.
  EXPECT_EQ(o->mnButtons, Overlay::kMaxButtons);
}

TEST_F(OverlayClassTest, ElementCreatorsScaleAndEnterTheirLayer) {
  Run("overlay:addtexture('pic', 0.5, 0.5, 0.5, 0.25, 3)");
  ASSERT_EQ(o->manLayerCount[3], 1);
  OverlayElement* e = o->mapLayer[3][0];
  EXPECT_EQ(e->mName.Value(), Str_Crc32("pic"));
  // The height comes first here too: 0.5 x 480 = 240, then 0.25 x 640 = 160.
  EXPECT_EQ(e->mHeight, 240.0f);
  EXPECT_EQ(e->mWidth, 160.0f);
  Run("overlay:addbar('frame', 0, 0, 0.5, 0.25, 4, 'fill', 0.5, 'grow_up', 0, 0, 0.25, 0.5)");
  ASSERT_EQ(o->manLayerCount[4], 1);
  EXPECT_EQ(o->mapLayer[4][0]->mHeight, 240.0f);
  EXPECT_EQ(o->mapLayer[4][0]->mWidth, 160.0f);
  Run("overlay:addcountersimple(2, 'back', 0, 0, 0.25, 0.5, 0, 0, 0, 'left')");
  Run("overlay:addcounter(2, 'back', 0, 0, 0.25, 0.5, 0, 0, 0, 'left', 1, 0, 0)");
  EXPECT_EQ(o->manLayerCount[2], 2);
  // The counters take the width first: 0.25 x 640 = 160.
  EXPECT_EQ(o->mapLayer[2][0]->mWidth, 160.0f);
  // The streamed texture waits for its texture outside the layers.
  Run("s = overlay:addtexturestr('pic', 0, 0, 1, 1, 1)");
  EXPECT_EQ(o->manLayerCount[1], 0);
  ASSERT_EQ(o->mnPending, 1);
  // The script gets its table at once, although the element is still in the waiting list and in no
  // layer.
  EXPECT_EQ(VM::GetTable(Global("s")), o->mapPending[0]->GetNomvexTable());
}

// The methods whose effect the overlay's frame carries on.
class OverlayClassFrameTest : public overlaytest::OverlayFrameTest {};

TEST_F(OverlayClassFrameTest, FadesEndAndCallBackAsScriptsAskedThem) {
  Start();
  Script("function done() hits = hits + 1 end");
  // Out in 2 s, then 1 s of full cover before the callback.
  Run("hits = 0 overlay:fadeout(2, done, 1)");
  // Eleven frames make 2.75 s: two for the fade and 0.75 of the one-second hold. The twelfth
  // reaches 3 s and calls back.
  for (int i = 0; i < 11; ++i) Frame(0.25f);
  EXPECT_EQ(EvalNumber("hits"), 0.0f);
  EXPECT_EQ(O()->mFadeAlpha, 1.0f);
  Frame(0.25f);
  EXPECT_EQ(EvalNumber("hits"), 1.0f);
  // In over 1 s: the frame that lands on 0 calls nothing, the one that goes below does.
  Run("overlay:fadein(1, done)");
  Frame(0.5f);
  Frame(0.5f);
  // The alpha goes 1, 0.5, 0 and would then be -0.5; that third frame calls back, sets the alpha
  // to 0 and stops the fade.
  EXPECT_EQ(O()->mFadeAlpha, 0.0f);
  EXPECT_EQ(EvalNumber("hits"), 1.0f);
  Frame(0.5f);
  EXPECT_EQ(EvalNumber("hits"), 2.0f);
  EXPECT_EQ(O()->mFadeAlpha, 0.0f);
  EXPECT_EQ(O()->mFadeSpeed, 0.0f);
  Frame(0.5f);
  // With the speed at 0 the fade is over, so later frames don't call the function again.
  EXPECT_EQ(EvalNumber("hits"), 2.0f);
}

TEST_F(OverlayClassFrameTest, TheMonoEffectRampsToItsTarget) {
  // The record is loaded before the overlay is started, so it is there to be found from the first
  // frame on.
  EffectDesc* mono = AddEffect(kMono);
  ASSERT_NE(mono, nullptr);
  Start();
  Run("overlay:setmonoeffect(3, 2)");
  // Each half-second frame adds 1.5 x 0.5 = 0.75. The fourth reaches the target of 3, and the
  // fifth must not go past it.
  for (f32 expected : {0.75f, 1.5f, 2.25f, 3.0f, 3.0f}) {
    Frame(0.5f);
    EXPECT_FLOAT_EQ((f32)mono->strength, expected);
  }
}

TEST_F(OverlayClassFrameTest, APauseAskedForByARequestWaitsUntilTheFlagsClear) {
  Start();
  Run("overlay:enablepause(false) overlay:doquit(true) overlay:pause()");
  Frame();
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kPauseRequested);
  Overlay::ResetAllRequested();
  Frame();
  // With the request gone and pausing still disabled, the waiting ends in the game and not in the
  // pause menu.
  EXPECT_EQ(O()->mState, Overlay::kInGame);
}

}  // namespace
