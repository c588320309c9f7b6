// The overlay's frame: the first frames, the states and their handlers, the element pass,
// the fade, the HUD, the pointers and menu keys, and the multi-frame states.
#include <cstring>

#include "core/qornheap.h"
#include "render/gl.h"
#include "save/gamestate.h"
#include "save/savegame.h"
#include "sound/soundmgr.h"
#include "tests/ui/overlayupdatetestutil.h"
#include "ui/buttonelement.h"
#include "ui/minimapelement.h"

namespace {

using namespace overlaytest;
using OverlayUpdateTest = OverlayFrameTest;

u32 PauseCount() { return Corvanth::Sound::SoundMgrSingleton::Instance()->PauseCount(); }

// An element that counts its updates and may run a script line from its update.
class CountingElement : public TestElement {
 public:
  CountingElement(int layer = 1) : TestElement(0, 0, 1, 1, layer) {}
  void Update(Input* input, float dt, int menuActive) override {
    lastInput = input;
    lastDt = dt;
    if (script) DScriptMgr::Call(Str_Crc32(script), 0, -1);
    OverlayElement::Update(input, dt, menuActive);
    ++updates;  // after the script: the element must still be there
  }
  int updates = 0;
  Input* lastInput = nullptr;
  float lastDt = 0.0f;
  const char* script = nullptr;
};

CountingElement* Counting(int layer = 1) {
  CountingElement* e = new CountingElement(layer);
  EXPECT_EQ(Overlay::AddElement(e), 1);
  return e;
}

TEST_F(OverlayUpdateTest, TheFirstFrameRunsNoHandlerButTheUserPauseMenuStep) {
  // World active in state 0: the first frame leaves it, the next one enters the game.
  O()->mState = Overlay::kInactive;
  Start();
  EXPECT_EQ(O()->mState, Overlay::kInactive);
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInGame);

  // A fresh overlay in the user pause: its function runs in the first frame.
  Overlay::Destroy();
  Overlay::Create();
  O()->mState = Overlay::kUserPause;
  O()->mpUserPauseFunc = Fn("userfn");
  VM::SetNumber(&O()->maUserPauseArgs[0], 5.0f);
  O()->mnUserPauseArgs = 1;
  O()->mCursorEnable[0] = 1;
  Frame();
  ASSERT_EQ(Names(), std::vector<std::string>{"userfn"});
  ASSERT_EQ(gLog[0].args.size(), 1u);
  EXPECT_EQ(Number(gLog[0].args[0]), 5.0f);
  // The found descriptor resets the cursors and gives their textures and size.
  EXPECT_EQ(O()->mCursorEnable[0], 0);
  EXPECT_EQ(O()->mCursorTexture[0], Str_Crc32("hand1"));
  EXPECT_EQ(O()->mCursorHighlightTexture[0], Str_Crc32("hand1hi"));
  EXPECT_FLOAT_EQ(O()->mCursorSize, 0.1f);
}

TEST_F(OverlayUpdateTest, WithoutADescriptorTheFirstFramesGoOnAndWithoutEffectsTheGameStillStarts) {
  O()->mWorldActive = 1;
  O()->mState = Overlay::kInactive;
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(O()->mState, Overlay::kInactive);  // no descriptor: still the first frames
  EXPECT_FLOAT_EQ(O()->mLoadingIconClock, 3 * kFrame);
  // The descriptor arrives, effect records never do.
  Start();
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInGame);
  EXPECT_EQ(O()->mnEffects, 0u);
  // Effect records loaded later are found by a later frame.
  const std::string text = "<descriptors><effect name=\"fx\"><type type=\"blur\"/></effect></descriptors>";
  DescMgr::AddXML(text.data(), (int)text.size(), 3);
  Frame();
  EXPECT_EQ(O()->mnEffects, 1u);
  EXPECT_NE(O()->mapEffects[0], nullptr);
}

TEST_F(OverlayUpdateTest, WorldActiveForcesStateZeroAndLeavingThePauseMenuSoResumesTheSound) {
  Start();
  Frame();
  const u32 paused = PauseCount();
  Overlay::StartPauseMenu(0);
  ASSERT_EQ(O()->mState, Overlay::kPauseMenu);
  ASSERT_EQ(PauseCount(), paused + 1);
  O()->mWorldActive = 0;
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInactive);
  EXPECT_EQ(PauseCount(), paused);
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInactive);
  EXPECT_EQ(PauseCount(), paused);
  O()->mWorldActive = 1;
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInGame);
  // Other states are forced to 0 without touching the sound.
  for (int state : {(int)Overlay::kMainMenu, (int)Overlay::kUserPause, 23}) {
    O()->mState = state;
    O()->mWorldActive = 0;
    Frame();
    EXPECT_EQ(O()->mState, Overlay::kInactive) << state;
    EXPECT_EQ(PauseCount(), paused);
    O()->mWorldActive = 1;
  }
}

TEST_F(OverlayUpdateTest, UserPauseReturnsOneUpdateAfterExitPauseAndRequestsHoldTheMenus) {
  Start();
  O()->mState = Overlay::kUserPause;
  O()->mReturnState = Overlay::kMainMenu;
  O()->mpUserPauseFunc = Fn("userfn");
  Frame();
  EXPECT_EQ(Names(), std::vector<std::string>{"userfn"});
  Overlay::ExitPause();
  EXPECT_EQ(O()->mState, Overlay::kUserPause);
  gLog.clear();
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kMainMenu);
  EXPECT_EQ(Names(), std::vector<std::string>{"mainroot"});
  // A request flag keeps the menu function from running; the pause menu calls its own.
  O()->maRequest[Overlay::kRequestCredits] = 1;
  gLog.clear();
  Frame();
  EXPECT_TRUE(gLog.empty());
  Overlay::ResetAllRequested();
  O()->mState = Overlay::kPauseMenu;
  Frame();
  EXPECT_EQ(Names(), std::vector<std::string>{"pauseroot"});
  // The pause-requested state returns to the game once the flags are clear.
  O()->mState = Overlay::kPauseRequested;
  O()->maRequest[Overlay::kRequestReturnToTitle] = 1;
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kPauseRequested);
  O()->maRequest[Overlay::kRequestReturnToTitle] = 0;
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInGame);
}

TEST_F(OverlayUpdateTest, BadStreamingWaitsAndAMovieStateWithoutAMovieEnds) {
  Start();
  O()->mState = Overlay::kBadStreaming;
  Frame();
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kBadStreaming);
  Overlay::EndBadStreaming();
  O()->mState = Overlay::kMovie;
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInGame);
}

TEST_F(OverlayUpdateTest, ADyingElementGoesAndTheOneMovedIntoItsSlotIsUpdatedInTheSameFrame) {
  Start();
  MinimapElement* minimap = MinimapElement::mpMinimapElement;
  const int base = O()->manLayerCount[1];
  CountingElement* dying = Counting();
  CountingElement* second = Counting();
  CountingElement* last = Counting();
  dying->mDieWhenEffectsEnd = 1;  // no effects: ready to die
  Frame();
  EXPECT_EQ(O()->manLayerCount[1], base + 2);
  EXPECT_EQ(O()->mapLayer[1][base], last);
  EXPECT_EQ(last->updates, 1);
  EXPECT_EQ(second->updates, 1);
  // The active player's input goes to the elements.
  EXPECT_EQ(last->lastInput, &mPad1);
  O()->mActivePlayer = 1;
  Frame();
  EXPECT_EQ(last->lastInput, &mPad2);
  // A dying mini-map leaves its layer and stays.
  if (minimap) {
    Overlay::AddElement(minimap);
    minimap->mDieWhenEffectsEnd = 1;
    Frame();
    EXPECT_EQ(MinimapElement::mpMinimapElement, minimap);
    for (int i = 0; i < O()->manLayerCount[1]; ++i) EXPECT_NE(O()->mapLayer[1][i], minimap);
    minimap->mDieWhenEffectsEnd = 0;
  }
}

TEST_F(OverlayUpdateTest, ScriptsRemovingElementsDuringTheElementPassRunClean) {
  Start();
  // "remove" of itself and "removeallelement" from element updates, and a removal of an
  // element earlier in the layer.
  DScriptMgr::AddFunction(
      "removeall", 0, [](int, int) { Overlay::RemoveAllElements(); }, nullptr);
  const char* text = "function selfremove() me:remove() end function wipe() removeall() end";
  ASSERT_EQ(DScriptMgr::LoadScript(text, (int)std::strlen(text), "t.ds"), 1);
  CountingElement* a = Counting(2);
  CountingElement* b = Counting(2);
  CountingElement* c = Counting(2);
  const VM::VarType self = Obj(b->GetNomvexTable());
  VM::SetVar(Str_Crc32("me"), &self);
  b->script = "selfremove";
  Frame();
  EXPECT_EQ(O()->manLayerCount[2], 2);
  EXPECT_EQ(O()->mapLayer[2][0], a);
  EXPECT_EQ(O()->mapLayer[2][1], c);
  EXPECT_EQ(c->updates, 1);  // moved into b's slot and still updated
  // The removed element's table finds nothing any more.
  EXPECT_FALSE(NomvexObject::IsCreated(Global("me")));

  CountingElement* d = Counting(3);
  a->script = "wipe";
  ButtonElement* button = new ButtonElement(0, 0, 10, 10, 0, 0, 0);
  O()->mapButtons[O()->mnButtons++] = button;
  Frame();
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer) EXPECT_EQ(O()->manLayerCount[layer], 0) << layer;
  EXPECT_EQ(O()->mnButtons, 0);
  (void)d;
  // The script face of the overlay stays usable; nothing is left over for later.
  Frame();
}

TEST_F(OverlayUpdateTest, TheFadeHoldsInMenusAndCallsBackAfterItsHold) {
  Start();
  Frame();
  // Held while the pause menu is up, running in the user pause.
  O()->mFadeAlpha = 0.5f;
  O()->mFadeSpeed = 1.0f;
  O()->mState = Overlay::kPauseMenu;
  Frame(0.1f);
  EXPECT_FLOAT_EQ(O()->mFadeAlpha, 0.5f);
  O()->mState = Overlay::kUserPause;
  Frame(0.1f);
  EXPECT_FLOAT_EQ(O()->mFadeAlpha, 0.6f);
  O()->mState = Overlay::kInGame;

  // A fade-out with a hold of 2 s: the callback in the first update after 2 s of cover.
  O()->mFadeAlpha = 0.9f;
  O()->mFadeHold = 2.0f;
  O()->mFadePending = 1;
  O()->mpFadeOutCB = Fn("fadedone");
  VM::VMObject* cb = O()->mpFadeOutCB;
  gLog.clear();
  const int expected[] = {0, 0, 0, 1, 1};
  for (int i = 0; i < 5; ++i) {
    Frame(0.5f);
    EXPECT_EQ((int)gLog.size(), expected[i]) << i;
  }
  EXPECT_FLOAT_EQ(O()->mFadeAlpha, 1.0f);
  EXPECT_EQ(O()->mFadeSpeed, 0.0f);
  EXPECT_EQ(O()->mFadePending, 0);
  EXPECT_EQ(O()->mpFadeOutCB, nullptr);
  EXPECT_EQ(cb->locks, 1);  // only the global's
  // A fade-in ends at 0 with a black fade colour and its callback.
  for (f32& c : O()->mFadeColour) c = 0.5f;
  O()->mFadeSpeed = -1.0f;
  O()->mFadePending = 1;
  O()->mpFadeInCB = Fn("fadedone");
  gLog.clear();
  Frame(0.5f);
  EXPECT_TRUE(gLog.empty());
  Frame(0.6f);
  EXPECT_EQ(gLog.size(), 1u);
  EXPECT_EQ(O()->mFadeAlpha, 0.0f);
  EXPECT_EQ(O()->mFadeColour[0], 0.0f);
  EXPECT_EQ(O()->mpFadeInCB, nullptr);
}

TEST_F(OverlayUpdateTest, TheMinusKeyAndTheHUDModes) {
  Start();
  Frame();
  // MINUS in modes 0 and 2 does what no key does; in mode 1 it asks to hide, in 3 to show.
  struct Row {
    int mode;
    bool minus;
    int modeAfter;
    std::vector<u32> events;
  } rows[] = {
      {0, true, 1, {0xB970C06E}},  {0, false, 1, {0xB970C06E}}, {2, true, 3, {0x9409840E}},
      {2, false, 3, {0x9409840E}}, {1, true, 3, {0x9409840E}},  {3, true, 1, {0xB970C06E}},
      {3, false, 3, {}},
  };
  for (const Row& r : rows) {
    O()->mHUDMode = r.mode;
    O()->mHUDTimer = 1.0f;
    gLog.clear();
    mPad1.pressed = r.minus ? kInputMinus : 0;
    Frame(0.1f);
    std::vector<u32> events;
    for (const Logged& l : gLog) {
      EXPECT_EQ(l.name, "hudfn");
      ASSERT_EQ(l.args.size(), 2u);
      EXPECT_EQ(l.args[1].type, VM::TYPE_USERDATA);
      events.push_back(l.args[1].payload);
    }
    EXPECT_EQ(O()->mHUDMode, r.modeAfter) << r.mode << r.minus;
    EXPECT_EQ(events, r.events) << r.mode << r.minus;
  }
  // From hidden the HUD shows for "displaytime" (2 s): the three events in order.
  O()->mHUDMode = 3;
  gLog.clear();
  mPad1.pressed = kInputMinus;
  Frame(0.75f);
  for (int i = 0; i < 4; ++i) Frame(0.75f);
  std::vector<std::pair<u32, float>> seen;
  for (const Logged& l : gLog) seen.push_back({l.args[1].payload, Number(l.args[0])});
  const std::vector<std::pair<u32, float>> expected = {
      {0xB970C06E, 2.0f}, {0x98253578, 1.25f}, {0x98253578, 0.5f}, {0x9409840E, -0.25f}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(O()->mHUDMode, 3);
  // Shown while the flag is cleared: hidden at once.
  O()->mHUDMode = 1;
  Overlay::SetHUD(0);
  gLog.clear();
  Frame();
  EXPECT_EQ(O()->mHUDMode, 3);
  EXPECT_EQ(O()->mHUDTimer, 0.0f);
  EXPECT_EQ(Names(), std::vector<std::string>{"hudfn"});
}

TEST_F(OverlayUpdateTest, PointersMenuKeysAndThePushedFunction) {
  Start();
  Overlay::SetCursorEnable(0, 1);
  struct Row {
    u8 valid;
    float px, py, x, y;
  } rows[] = {{1, 0.0f, 0.0f, 320.0f, 240.0f}, {1, -1.0f, -1.0f, 0.0f, 480.0f}, {1, 1.0f, 1.0f, 640.0f, 0.0f},
              {0, 0.5f, 0.5f, -1.0f, -1.0f}};
  for (const Row& r : rows) {
    mPad1.pointerValid = r.valid;
    mPad1.pointerX = r.px;
    mPad1.pointerY = r.py;
    Frame();
    EXPECT_EQ(O()->mCursorX[0], r.x) << r.px;
    EXPECT_EQ(O()->mCursorY[0], r.y) << r.py;
    EXPECT_EQ(O()->mPointerOnScreen[0], r.valid);
  }
  EXPECT_EQ(O()->mCursorChanged[0], 0);
  // Player 2's cursor is off: no position (player 1's pointer is still off screen).
  mPad2.pointerValid = 1;
  Frame(kFrame, false);
  EXPECT_EQ(O()->mCursorX[1], -1.0f);
  EXPECT_EQ(O()->mCursorX[0], -1.0f);

  // Menu keys: A sets both A keys and the stick flags; a null input keeps them.
  O()->mState = Overlay::kMainMenu;
  mPad1.pressed = kInputA | kInputLeft;
  Frame();
  EXPECT_TRUE(Key(0xE585980F));
  EXPECT_TRUE(Key(0xD6F303C6));
  EXPECT_TRUE(Key(0x8827B4BA));
  EXPECT_FALSE(Key(0x6CFF61E4));
  EXPECT_EQ(mPad1.flags & 0x18u, 0x18u);
  ASSERT_EQ(Names(), std::vector<std::string>{"mainroot"});
  ASSERT_EQ(gLog[0].args.size(), 2u);
  EXPECT_EQ(gLog[0].args[0].type, VM::TYPE_TABLE);
  EXPECT_FLOAT_EQ(Number(gLog[0].args[1]), kFrame);
  // The pause menu of player 2 reads player 2's input; a null one keeps the keys.
  O()->mState = Overlay::kPauseMenu;
  O()->mActivePlayer = 1;
  mPad2.flags = 0;
  Frame(kFrame, false);
  EXPECT_TRUE(Key(0xE585980F));
  EXPECT_EQ(mPad2.flags, 0u);
  mPad2.pressed = kInputB;
  Frame();
  EXPECT_FALSE(Key(0xE585980F));
  EXPECT_TRUE(Key(0x6CFF61E4));
  EXPECT_TRUE(Key(0x21B7445E));
  // A pushed function runs instead of the root function.
  O()->mapPushed[O()->mnPushed++] = Fn("pushedfn");
  gLog.clear();
  Frame();
  EXPECT_EQ(Names(), std::vector<std::string>{"pushedfn"});
  VM::UnlockObject(O()->mapPushed[--O()->mnPushed]);
}

TEST_F(OverlayUpdateTest, TheInGameWorkMovesTheIrisTheHealthMeterAndTheEffects) {
  Start("<overlay name=\"overlay\"><fading inrate=\"2\" outrate=\"-4\" fulltime=\"0.5\"/></overlay>"
        "<effect name=\"fx\"><strength strength=\"1\" strengthdest=\"2\" strengthdelta=\"4\"/></effect>");
  Frame();
  EffectDesc* fx = O()->mapEffects[0];
  ASSERT_NE(fx, nullptr);
  EXPECT_FLOAT_EQ((f32)fx->strength, 1.0f + 4 * kFrame);
  Frame(1.0f);
  EXPECT_EQ((f32)fx->strength, 2.0f);  // stops at the target
  // The meter: health below the shown value fades it in, holds, then fades it out.
  O()->mHealthShown = 1.0f;
  O()->mHealthTarget = 0.5f;
  Frame(0.25f);
  EXPECT_FLOAT_EQ(O()->mHealthShown, 0.75f);
  EXPECT_FLOAT_EQ(O()->mHealthAlpha, 0.5f);
  ASSERT_NE(O()->mpHealthFrame, nullptr);
  ASSERT_NE(O()->mpHealthBar, nullptr);
  O()->mHealthTarget = O()->mHealthShown;
  Frame(0.25f);  // full, 0.25 s of hold left
  EXPECT_EQ(O()->mHealthAlpha, 1.0f);
  EXPECT_EQ(O()->mHealthRate, 2.0f);
  Frame(0.25f);  // the hold is over
  EXPECT_EQ(O()->mHealthRate, -4.0f);
  Frame(0.25f);
  EXPECT_EQ(O()->mHealthAlpha, 0.0f);
  // While a fade runs the meter and the interact text stand still.
  O()->mnInteractRequests = 1;
  O()->mFadeSpeed = 0.5f;
  Frame(0.25f);
  EXPECT_EQ(O()->mInteractAlpha, 0.0f);
  O()->mFadeSpeed = 0.0f;
  Frame(0.25f);
  EXPECT_FLOAT_EQ(O()->mInteractAlpha, 0.5f);
}

TEST_F(OverlayUpdateTest, TheIrisOpensSpeedingUpAndClosesOverTheFrozenFrame) {
  wiiglInit();  // a closed iris clears the screen
  Start();
  Frame();
  // An opening speeds up (the squared term is not scaled by the frame time).
  OverlayIris& iris = O()->mIris;
  iris.state = OverlayIris::kOpening;
  iris.speed = 1.0f;
  iris.progress = 0.5f;
  gFreezeFrameBuffer.state = FreezeFrameBuffer::kCovered;
  Frame(0.1f);
  EXPECT_FLOAT_EQ(iris.progress, 0.5f + 0.1f + 0.25f);
  EXPECT_EQ(gFreezeFrameBuffer.state, (u32)FreezeFrameBuffer::kLive);  // the world is drawn again
  Frame(0.1f);
  EXPECT_EQ(iris.state, OverlayIris::kInactive);
  EXPECT_EQ(iris.progress, 1.0f);
  // A closing one starts fast and ends closed over the captured frame.
  iris.state = OverlayIris::kClosing;
  iris.progress = 0.0f;
  gFreezeFrameBuffer.state = FreezeFrameBuffer::kCaptured;
  Frame(0.1f);
  EXPECT_EQ(iris.progress, 1.0f);
  EXPECT_EQ(iris.state, OverlayIris::kClosed);
  EXPECT_EQ(gFreezeFrameBuffer.state, (u32)FreezeFrameBuffer::kCovered);
  gFreezeFrameBuffer.state = FreezeFrameBuffer::kLive;
}

TEST_F(OverlayUpdateTest, ProfileLoadStepsWaitForTheGameState) {
  GameState::Create(nullptr, 256, "title", 10);
  GameState* gs = GameState::pGS;
  ASSERT_NE(gs, nullptr);
  Start();
  for (u32 mode : {0x576038B4u, 0xB9DC3D0Cu}) {
    SCOPED_TRACE(mode);
    O()->mState = Overlay::kProfileLoad;
    O()->mReturnState = Overlay::kMainMenu;
    O()->mProfileLoadStep = 0;
    O()->mProfileLoadMode = mode;
    const bool loading = mode == 0x576038B4u;
    gs->mRequest = GameState::REQUEST_NONE;
    gs->mpSaveGame->mStatus = loading ? 0 : 1;
    // Each row: the game state's busy flag for the frame, the step after it, the request.
    struct Row {
      u32 busy;
      int step;
      u32 request;
    } rows[] = {
        {1, 0, GameState::REQUEST_NONE},  // a save runs: the status check is refused
        {0, 1, loading ? GameState::REQUEST_CHECK_LOADING : GameState::REQUEST_CHECK_SAVING},
        {0, 2, loading ? GameState::REQUEST_LOAD_GLOBALS : GameState::REQUEST_CHECK_SAVING},
        {1, 2, loading ? GameState::REQUEST_LOAD_GLOBALS : GameState::REQUEST_CHECK_SAVING},  // not idle
        {0, 3, loading ? GameState::REQUEST_LOAD_GLOBALS : GameState::REQUEST_CHECK_SAVING},
    };
    for (const Row& r : rows) {
      gs->mBusy = r.busy;
      EXPECT_TRUE(Overlay::IsMainMenu());
      Frame();
      EXPECT_EQ(O()->mProfileLoadStep, r.step);
      EXPECT_EQ(gs->mRequest, r.request);
      EXPECT_EQ(O()->mState, Overlay::kProfileLoad);
    }
    EXPECT_EQ(gs->mLoadMode, loading ? 1u : 0u);
    Frame();
    EXPECT_EQ(O()->mProfileLoadStep, 4);
    EXPECT_EQ(O()->mState, Overlay::kMainMenu);
    // Step 4 keeps sending the profile load back to where it came from.
    O()->mState = Overlay::kProfileLoad;
    Frame();
    EXPECT_EQ(O()->mState, Overlay::kMainMenu);
    gs->mLoadMode = 0;
  }
  gs->mBusy = 0;
  gs->mRequest = GameState::REQUEST_NONE;
  GameState::Destroy();
  // Without a game state the steps run through.
  O()->mState = Overlay::kProfileLoad;
  O()->mProfileLoadStep = 0;
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(O()->mState, Overlay::kMainMenu);
}

TEST_F(OverlayUpdateTest, WorldMapSteps) {
  Start();
  O()->mState = Overlay::kWorldMap;
  O()->mWorldMapStep = 100;
  // Each row: what holds the step (0: nothing), the step after the frame, the calls.
  enum Hold { kNone, kNoExitKey, kStreamed };
  struct Row {
    Hold hold;
    int step;
    std::vector<std::string> calls;
  } rows[] = {
      {kNone, 101, {}},        {kNone, 102, {}},      {kNone, 103, {}},      {kNone, 104, {"mappre"}},
      {kNone, 105, {}},        {kNone, 106, {"mapenter"}}, {kNoExitKey, 106, {}}, {kNone, 107, {}},
      {kNone, 108, {"mapexit"}}, {kStreamed, 108, {}}, {kNone, 109, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    gLog.clear();
    O()->maRequest[Overlay::kRequestLoad] = 1;  // cleared by every update of this state
    O()->mnStreamed = r.hold == kStreamed ? 1 : 0;
    mPad1.pressed = r.hold == kNoExitKey ? kInputA : 0x00020000;
    Frame();
    EXPECT_EQ(O()->mWorldMapStep, r.step);
    EXPECT_EQ(Names(), r.calls);
    EXPECT_EQ(O()->maRequest[Overlay::kRequestLoad], 0);
    EXPECT_EQ(O()->mState, Overlay::kWorldMap);
  }
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInGame);
  // B also leaves the map (no remote button sets its own exit bit).
  O()->mState = Overlay::kWorldMap;
  O()->mWorldMapStep = 106;
  mPad1.pressed = kInputB;
  Frame();
  EXPECT_EQ(O()->mWorldMapStep, 107);
}

// The map's streamed picture names a texture that no stream file holds: it is said once, by the
// name the script gave and where the script asked for it (script, function and line), and the
// map opens without it, closes on B and gives the game back. A script that gives the name's key
// (as a compiled script does: it keeps no text of its quoted names) has the key said.
TEST_F(OverlayUpdateTest, AWorldMapPictureOnNoStreamFileIsSaidAndTheMapOpensWithoutIt) {
  const struct {
    const char* picture;  // as the script gives it
    const char* line;
  } cases[] = {
      {"'map_nowhere'",
       "TextureStrElement: texture 'map_nowhere' is on no stream file, the element is shown without it (script "
       "'map.ds', function 'pic_pre', line 2, calling 'overlay_addtexture')\n"},
      {"0x5EA6E8D1",
       "TextureStrElement: texture 0x5ea6e8d1 is on no stream file, the element is shown without it (script "
       "'map.ds', function 'pic_pre', line 2, calling 'overlay_addtexture')\n"},
  };
  Start("<overlay name=\"overlay\"><worldmap mappreloadfunc=\"pic_pre\" mapexitfunc=\"pic_exit\"/></overlay>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string script = std::string("function pic_pre()\n  pic = overlay:addtexturestr(") + c.picture +
                               ", 0.3, 0.16, 0.6, 0.4, 3) pic:show()\nend\nfunction pic_exit() pic:remove() pic = nil end";
    ASSERT_EQ(DScriptMgr::LoadScript(script.data(), (int)script.size(), "map.ds"), 1);
    mConsole.Clear();
    O()->mState = Overlay::kWorldMap;
    O()->mWorldMapStep = 100;
    int frames = 0;
    for (; frames < 60 && O()->mWorldMapStep != 106; ++frames) Frame();
    ASSERT_EQ(O()->mWorldMapStep, 106) << "the map's preload still waits";
    EXPECT_LT(frames, 10);
    EXPECT_EQ(mConsole.Count(c.line), 1) << mConsole.Text();
    EXPECT_EQ(O()->mnPending, 0);
    EXPECT_EQ(O()->manLayerCount[3], 1);
    mPad1.pressed = kInputB;
    for (frames = 0; frames < 60 && O()->mState == Overlay::kWorldMap; ++frames) Frame();
    mPad1.pressed = 0;
    EXPECT_EQ(O()->mState, Overlay::kInGame) << "the map could not close, step " << O()->mWorldMapStep;
    EXPECT_EQ(O()->mnStreamed, 0);
    EXPECT_EQ(mConsole.Count("TextureStrElement: "), 1);
  }
}

TEST_F(OverlayUpdateTest, CustomizationStepsAndKeys) {
  Start();
  O()->mState = Overlay::kCustomization;
  O()->mCustomizeStep = 99;
  O()->mActivePlayer = 1;
  struct Row {
    int step;
    int icon;
    std::vector<std::string> calls;
  } rows[] = {
      {100, 1, {}}, {101, 1, {}}, {102, 1, {"cpre"}}, {103, 1, {}}, {104, 1, {}}, {105, 1, {"cstart"}},
      {106, 0, {"custready"}}, {106, 0, {"cupd"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    gLog.clear();
    mPad1.flags = mPad2.flags = 0;
    mPad2.pressed = kInputC | kInputUp;
    mPad2.held = 0x00004000;
    Frame();
    EXPECT_EQ(O()->mCustomizeStep, r.step);
    EXPECT_EQ(O()->mLoadingIcon, r.icon);
    EXPECT_EQ(Names(), r.calls);
    EXPECT_EQ(mPad1.flags & 0x18u, 0x18u);
    EXPECT_EQ(mPad2.flags & 0x18u, 0x18u);
    for (const Logged& l : gLog)
      if (l.name == "cpre" || l.name == "cstart") {
        ASSERT_EQ(l.args.size(), 1u);
        EXPECT_EQ(Number(l.args[0]), 2.0f);  // player 2
      }
  }
  // The keys of the active player: pressed C and UP, held 0x4000.
  EXPECT_TRUE(Key(0xE585980F));
  EXPECT_TRUE(Key(0x121E04C6));
  EXPECT_TRUE(Key(0xDC2384D1));
  EXPECT_FALSE(Key(0x6CFF61E4));
  EXPECT_FALSE(Key(0x0862BB0E));
  EXPECT_FLOAT_EQ(O()->mLoadingIconClock, 2 * kFrame);  // set to 0 by step 105, two frames since
  // Player 2's controller gone: the screen is left.
  Frame(kFrame, false);
  EXPECT_EQ(O()->mCustomizeStep, 107);
  // The exit waits a second of the loading-icon clock (counted twice in this step).
  O()->mLoadingIconClock = 0.0f;
  gLog.clear();
  Frame(0.25f);
  Frame(0.25f);
  EXPECT_EQ(O()->mCustomizeStep, 107);
  EXPECT_TRUE(gLog.empty());
  Frame(0.25f);  // 1.25 > 1
  EXPECT_EQ(O()->mCustomizeStep, 108);
  EXPECT_EQ(Names(), std::vector<std::string>{"cexit"});
  EXPECT_EQ(O()->mLoadingIcon, 1);
  O()->mnStreamed = 1;
  Frame();
  EXPECT_EQ(O()->mCustomizeStep, 108);
  O()->mnStreamed = 0;
  Frame();
  Frame();
  EXPECT_EQ(O()->mState, Overlay::kInGame);
  EXPECT_EQ(O()->mActivePlayer, 0);
  EXPECT_EQ(O()->mLoadingIcon, 0);
}

TEST_F(OverlayUpdateTest, IsDynArrayClearedStepsTheNormalLayersOnly) {
  Start();
  CountingElement* normal = Counting(4);
  CountingElement* system = Counting(5);
  CountingElement* dying = Counting(0);
  CountingElement* moved = Counting(0);
  dying->mDieWhenEffectsEnd = 1;
  EXPECT_EQ(Overlay::IsDynArrayCleared(), 1);
  EXPECT_EQ(normal->updates, 1);
  EXPECT_FLOAT_EQ(normal->lastDt, 0.01f);
  EXPECT_EQ(normal->lastInput, nullptr);
  EXPECT_EQ(system->updates, 0);
  EXPECT_EQ(O()->manLayerCount[0], 1);
  EXPECT_EQ(moved->updates, 0);  // moved into the dead one's slot: looked at next time
  Overlay::IsDynArrayCleared();
  EXPECT_EQ(moved->updates, 1);
  // Streamed elements left: not cleared.
  O()->mapStreamed[O()->mnStreamed++] = normal;
  EXPECT_EQ(Overlay::IsDynArrayCleared(), 0);
  O()->mnStreamed = 0;
}

}  // namespace
