// The overlay singleton: its life, the states and the operations that move them, the system
// conditions, the element layers and lists, and the flush between worlds.
#include <cstring>

#include "core/input.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "sound/soundmgr.h"
#include "tests/ui/elementtestutil.h"
#include "ui/buttonelement.h"
#include "ui/elasticspring.h"
#include "ui/fadeeffect.h"
#include "ui/minimapelement.h"
#include "ui/overlaydesc.h"

namespace {

using OverlayTest = ElementTest;

// Counts the calls of the "iriscount" script function in the flush test. It sits at file scope
// because that function is a lambda without captures, which can't reach a local of the test.
int sIrisCalls = 0;

// Tests compare this with a value read before the step under test, so a count that was already
// above zero doesn't disturb them.
u32 PauseCount() { return Corvanth::Sound::SoundMgrSingleton::Instance()->PauseCount(); }

TEST_F(OverlayTest, CreateMakesTheRecordTheScriptFaceAndTheMinimapOnce) {
  Overlay* o = Overlay::mpOverlay;
  EXPECT_EQ(o->mPauseEnabled, 1);
  EXPECT_EQ(o->mVisible, 1);
  EXPECT_EQ(o->mHUDMode, 3);
  // -1 means that no state change is waiting. ExitPause writes a state here, while mState itself
  // stays as it is until the next update.
  EXPECT_EQ(o->mNextState, -1);
  EXPECT_EQ(o->mHealthTarget, 1.0f);
  EXPECT_EQ(o->mCustomizeAllowed, 1);
  EXPECT_EQ(o->mIris.state, OverlayIris::kInactive);
  ASSERT_NE(o->mpKeyTable, nullptr);
  // One lock, the overlay's own, is what keeps the key table from the garbage collector.
  EXPECT_EQ(o->mpKeyTable->locks, 1);
  const VM::VarType* face = Global("overlay");
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->type, VM::TYPE_TABLE);
  // The global "overlay" is an instance table; its parent is the class table that carries the
  // script methods.
  EXPECT_NE(VM::GetTable(face)->parent, nullptr);
  MinimapElement* minimap = MinimapElement::mpMinimapElement;
  ASSERT_NE(minimap, nullptr);
  EXPECT_EQ(minimap->mLayer, 1);

  Overlay::Create();  // a second one changes nothing
  EXPECT_EQ(Overlay::mpOverlay, o);
  EXPECT_EQ(MinimapElement::mpMinimapElement, minimap);
}

TEST_F(OverlayTest, DestroyDeletesElementsButtonsAndTheMinimapOnceAndLeaksNothing) {
  Overlay::Destroy();
  ASSERT_EQ(Overlay::mpOverlay, nullptr);
  EXPECT_EQ(MinimapElement::mpMinimapElement, nullptr);
  Heap* heap = Mem_pCore1Heap;
  // The baseline is read while no overlay exists, so whatever Create, the elements and the buttons
  // take from this heap has to be back before each comparison.
  const u32 before = Heap_FreeBytes(heap);
  for (int round = 0; round < 2; ++round) {
    Overlay::Create();
    Overlay* o = Overlay::mpOverlay;
    for (int layer : {0, 3, 7}) Make(0, 0, 1, 1, layer);
    TestElement* e = Make(0, 0, 1, 1);
    e->AddFadeEffect(1.0f, (int)FadeEffect::kDirectionIn, 1);
    // The minimap can now be reached both through its layer and through mpMinimapElement. Destroy
    // has to delete it by one of the two ways, or the same memory would be freed twice.
    Overlay::AddElement(MinimapElement::mpMinimapElement);  // the minimap in a layer
    o->mapButtons[o->mnButtons++] = new ButtonElement(0, 0, 1, 1, 0, 0, 0);
    o->mapButtons[o->mnButtons++] = new ButtonElement(0, 0, 1, 1, 0, 0, 0);
    o->mpHealthFrame = new ElasticPiece(0, 0, 1, 1, 1, 1, 1);
    Overlay::Destroy();
    EXPECT_EQ(Overlay::mpOverlay, nullptr);
    EXPECT_EQ(MinimapElement::mpMinimapElement, nullptr);
    // Script objects left to the collector still occupy the heap, so a collection has to run
    // before the free bytes can be compared with the baseline.
    VM::CollectGarbage();
    EXPECT_EQ(Heap_FreeBytes(heap), before) << round;
  }
  Overlay::Create();  // for the fixture
}

TEST_F(OverlayTest, PauseMenuPausesSoundAndRumbleOnlyFromTheGame) {
  Overlay* o = Overlay::mpOverlay;
  // A zeroed pad takes the place of the first controller, so that its rumble time can be set and
  // read here. The real pointer goes back at the end, since this one dies with the test.
  Input pad;
  std::memset(&pad, 0, sizeof pad);
  Input* const saved = Sys_Inputs[0];
  Sys_Inputs[0] = &pad;
  const u32 paused = PauseCount();

  // Outside state 1, or with pausing disabled: nothing, the active player included.
  for (int state : {0, 2, 6, 7, 8}) {
    o->mState = state;
    // Raised beforehand because a successful StartPauseMenu clears the quit request: if it is
    // still 1 after the call, the call was refused before it changed anything.
    o->maRequest[Overlay::kRequestQuit] = 1;
    Overlay::StartPauseMenu(1);
    EXPECT_EQ(o->mState, state);
    EXPECT_EQ(o->mActivePlayer, 0);
    EXPECT_EQ(o->maRequest[Overlay::kRequestQuit], 1);
  }
  o->mState = Overlay::kInGame;
  o->mPauseEnabled = 0;
  Overlay::StartPauseMenu(1);
  EXPECT_EQ(o->mState, Overlay::kInGame);
  EXPECT_EQ(PauseCount(), paused);

  o->mPauseEnabled = 1;
  pad.rumbleTime = 2.0f;
  Overlay::StartPauseMenu(1);
  EXPECT_EQ(o->mState, Overlay::kPauseMenu);
  EXPECT_EQ(o->mActivePlayer, 1);
  // The request raised in the loop above was still standing up to here; entering the pause menu is
  // what cleared it.
  EXPECT_FALSE(Overlay::IsQuit());
  EXPECT_EQ(PauseCount(), paused + 1);
  EXPECT_EQ(pad.rumbleTime, 0.0f);
  EXPECT_TRUE(Overlay::IsPauseMenu());

  // Leaving the pause menu resumes the sound; the game comes back at the next update.
  Overlay::ExitPause();
  // The count returns to its starting value, so one ExitPause undoes exactly the one pause that
  // StartPauseMenu added.
  EXPECT_EQ(PauseCount(), paused);
  EXPECT_EQ(o->mNextState, Overlay::kInGame);
  EXPECT_EQ(o->mActivePlayer, 0);
  Sys_Inputs[0] = saved;
}

TEST_F(OverlayTest, ExitPauseFromTheMainMenuOrTheUserPause) {
  Overlay* o = Overlay::mpOverlay;
  const u32 paused = PauseCount();
  o->mState = Overlay::kMainMenu;
  o->mActivePlayer = 1;
  Overlay::ExitPause();
  EXPECT_EQ(PauseCount(), paused);  // no sound touched
  EXPECT_EQ(o->mNextState, Overlay::kInGame);
  EXPECT_EQ(o->mActivePlayer, 0);

  // Without this reset the kInGame left by the first half would still be waiting, and a call that
  // did nothing could go unnoticed.
  o->mNextState = -1;
  o->mState = Overlay::kUserPause;
  // A user pause goes back to the state stored here, not to the game as the main menu and the
  // pause menu do.
  o->mReturnState = Overlay::kMainMenu;
  VM::VMObject* fn = VM::NewTable(nullptr);  // any locked object stands for the function
  // This is the lock the overlay would hold on its pause function. ExitPause has to release it
  // when it clears the pointer, hence the count of 0 below.
  VM::LockObject(fn);
  o->mpUserPauseFunc = fn;
  Overlay::ExitPause();
  EXPECT_EQ(o->mNextState, Overlay::kMainMenu);
  EXPECT_EQ(o->mpUserPauseFunc, nullptr);
  EXPECT_EQ(fn->locks, 0);

  // From these states ExitPause leaves mNextState alone. The world map, state 9, is among them, so
  // it is not left this way.
  for (int state : {0, 1, 2, 5, 9}) {
    o->mState = state;
    o->mNextState = -1;
    Overlay::ExitPause();
    EXPECT_EQ(o->mNextState, -1) << state;
  }
}

TEST_F(OverlayTest, MainMenuAndStateQueries) {
  Overlay* o = Overlay::mpOverlay;
  o->mState = Overlay::kPauseMenu;
  // The main menu opens from the game and not over a pause menu. Start and Exit both write mState
  // at once, unlike ExitPause, which goes through mNextState.
  Overlay::StartMainMenu();
  EXPECT_EQ(o->mState, Overlay::kPauseMenu);
  Overlay::ExitMainMenu();
  EXPECT_EQ(o->mState, Overlay::kPauseMenu);
  o->mState = Overlay::kInGame;
  o->maRequest[Overlay::kRequestNewGame] = 1;
  Overlay::StartMainMenu();
  EXPECT_EQ(o->mState, Overlay::kMainMenu);
  EXPECT_FALSE(Overlay::IsNewGame());
  Overlay::ExitMainMenu();
  EXPECT_EQ(o->mState, Overlay::kInGame);

  for (int state = 0; state <= 10; ++state) {
    o->mState = state;
    // State 1 alone counts as running; every other value from 0 to 10, waiting states included,
    // reads as paused.
    EXPECT_EQ(Overlay::IsPaused(), state != 1) << state;
    EXPECT_EQ(Overlay::IsMainMenu(), state == 5 || state == 6) << state;
    EXPECT_EQ(Overlay::IsUserPause(), state == 8) << state;
    EXPECT_EQ(Overlay::IsWorldMap(), state == 9) << state;
  }
  o->mState = Overlay::kInGame;
  Overlay::StartBadStreaming();
  EXPECT_EQ(o->mState, Overlay::kBadStreaming);
  Overlay::EndBadStreaming();
  EXPECT_EQ(o->mState, Overlay::kInGame);

  // The order has to follow the request indexes, since query i is checked against maRequest[i]. A
  // new request needs its query at the same place in this table.
  int (*const queries[])() = {&Overlay::IsNewGame,
                              &Overlay::IsSelectWorld,
                              &Overlay::IsLoadRequested,
                              &Overlay::IsQuit,
                              &Overlay::IsAbandonMissionRequested,
                              &Overlay::IsCreditsRequested,
                              &Overlay::IsReturnToTitleRequested};
  for (int i = 0; i < Overlay::kNumRequests; ++i) {
    o->maRequest[i] = 1;
    // One raised request must answer its own query and no other, so all pairs are checked: with i
    // = 2 only queries[2] may be non-zero.
    for (int j = 0; j < Overlay::kNumRequests; ++j) EXPECT_EQ(queries[j]() != 0, i == j) << i << " " << j;
    Overlay::ResetAllRequested();
    EXPECT_FALSE(queries[i]());
  }
}

// A streaming hitch holds the overlay in its waiting state; when it ends the overlay is back
// in the state it interrupted: the main menu goes on answering its keys, the pause menu stays
// open, a movie plays on. A change asked for just before the hitch is made at its end.
TEST_F(OverlayTest, AStreamingHitchGivesBackTheStateItInterrupted) {
  Overlay* o = Overlay::mpOverlay;
  // state and next are what the overlay holds when the hitch begins, and back is the state
  // expected after it. In the last two rows a change was already waiting, so back equals next and
  // not state.
  const struct {
    const char* name;
    int state, next, back;
  } cases[] = {
      {"in game", Overlay::kInGame, -1, Overlay::kInGame},
      {"main menu", Overlay::kMainMenu, -1, Overlay::kMainMenu},
      {"main menu reading the save headers", Overlay::kProfileLoad, -1, Overlay::kProfileLoad},
      {"pause menu", Overlay::kPauseMenu, -1, Overlay::kPauseMenu},
      {"user pause", Overlay::kUserPause, -1, Overlay::kUserPause},
      {"movie", Overlay::kMovie, -1, Overlay::kMovie},
      {"pause requested", Overlay::kPauseRequested, -1, Overlay::kPauseRequested},
      {"world map", Overlay::kWorldMap, -1, Overlay::kWorldMap},
      {"customization", Overlay::kCustomization, -1, Overlay::kCustomization},
      {"pause menu just left", Overlay::kPauseMenu, Overlay::kInGame, Overlay::kInGame},
      {"user pause just left for the main menu", Overlay::kUserPause, Overlay::kMainMenu, Overlay::kMainMenu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    o->mState = c.state;
    o->mNextState = c.next;
    // Set to a known value so that a hitch which kept its interrupted state in this field, instead
    // of in one of its own, would show up.
    o->mReturnState = Overlay::kMainMenu;
    Overlay::StartBadStreaming();
    EXPECT_EQ(o->mState, Overlay::kBadStreaming);
    EXPECT_EQ(o->mNextState, -1);  // the next update does not leave the waiting state
    // A second start must not record kBadStreaming as the interrupted state, or the end would put
    // the overlay back into waiting for good.
    Overlay::StartBadStreaming();  // the grid tells of the hitch again: still the same state to go back to
    Overlay::EndBadStreaming();
    EXPECT_EQ(o->mState, c.back);
    EXPECT_EQ(o->mReturnState, Overlay::kMainMenu);  // the profile load's and user pause's own
    // The end told again, with no hitch running, changes nothing.
    Overlay::EndBadStreaming();
    EXPECT_EQ(o->mState, c.back);
  }
}

// The condition is a count, not a flag. Here it goes 1, 2, 1, 0; the next lowering is reported and
// ignored, and the last raise gives 1. Had the count gone to -1, that raise would have given 0.
TEST_F(OverlayTest, SystemConditionsNestAndNeverGoBelowZero) {
  Overlay* o = Overlay::mpOverlay;
  Overlay::SetSystemCondition(1);
  Overlay::SetSystemCondition(1);
  Overlay::SetSystemCondition(0);
  EXPECT_EQ(o->mSystemCondition, 1);
  Overlay::SetSystemCondition(0);
  EXPECT_EQ(console.Text(), "");
  Overlay::SetSystemCondition(0);
  EXPECT_EQ(o->mSystemCondition, 0);
  EXPECT_TRUE(console.Contains("the lowering is ignored"));
  Overlay::SetSystemCondition(1);
  EXPECT_EQ(o->mSystemCondition, 1);
}

TEST_F(OverlayTest, LayersHoldAHundredAndTwentyEightAndAFullLayerKeepsAMovingElementOut) {
  Overlay* o = Overlay::mpOverlay;
  for (int i = 0; i < Overlay::kLayerSize; ++i) Make(0, 0, 1, 1, 4);
  // Built by hand rather than with Make because the layer will refuse it. A refused element still
  // belongs to the caller, so the test deletes it.
  TestElement* extra = new TestElement(0, 0, 1, 1, 4);
  EXPECT_EQ(Overlay::AddElement(extra), 0);
  EXPECT_EQ(o->manLayerCount[4], 128);
  delete extra;

  TestElement* e = Make(0, 0, 1, 1, 2);
  // The room in the new layer has to be checked before the element leaves the old one; otherwise a
  // refused move would leave it in no layer, neither drawn nor deleted with the others.
  Run("e:setlayer(4)");
  EXPECT_EQ(e->mLayer, 2);
  EXPECT_EQ(o->manLayerCount[2], 1);
  EXPECT_EQ(o->mapLayer[2][0], e);
  EXPECT_TRUE(console.Contains("layer 4 has no room"));
}

TEST_F(OverlayTest, TheMinimapSurvivesRemovalAndRemoveAll) {
  Overlay* o = Overlay::mpOverlay;
  MinimapElement* minimap = MinimapElement::mpMinimapElement;
  ASSERT_TRUE(Overlay::AddElement(minimap));
  minimap->AddFadeEffect(1.0f, (int)FadeEffect::kDirectionIn, 0);
  Overlay::RemoveElement(minimap);
  EXPECT_EQ(o->manLayerCount[1], 0);
  EXPECT_EQ(MinimapElement::mpMinimapElement, minimap);
  // Removing the minimap from its layer keeps its effects, while RemoveAllElements below clears
  // them and still keeps the minimap itself.
  EXPECT_EQ(minimap->mnEffects, 1);

  Overlay::AddElement(minimap);
  TestElement* e = Make(0, 0, 1, 1, 6);
  e->AddFadeEffect(1.0f, (int)FadeEffect::kDirectionIn, 0);
  Make(0, 0, 1, 1, 1);
  o->mapButtons[o->mnButtons++] = new ButtonElement(0, 0, 1, 1, 0, 0, 0);
  ButtonElement* b = new ButtonElement(0, 0, 1, 1, 0, 0, 0);
  o->mapButtons[o->mnButtons++] = b;
  Overlay::RemoveButtonElement(b);
  EXPECT_EQ(o->mnButtons, 1);
  // The script variable keeps a hold on the element's table, so that iscreated can still be asked
  // about it once the element is deleted.
  Run("keep = e");
  Overlay::RemoveAllElements();
  for (int layer = 0; layer < Overlay::kNumLayers; ++layer) EXPECT_EQ(o->manLayerCount[layer], 0);
  EXPECT_EQ(o->mnButtons, 0);
  EXPECT_EQ(MinimapElement::mpMinimapElement, minimap);
  EXPECT_EQ(minimap->mnEffects, 0);
  EXPECT_EQ(Eval("iscreated(keep)").payload, 0u);  // the element went
}

TEST_F(OverlayTest, AnUnloadedStreamLeavesTheStreamedList) {
  Overlay* o = Overlay::mpOverlay;
  // These elements live on the stack, so both lists have to be emptied by setting their counts to
  // 0 before the test returns; otherwise the overlay would be left with dangling pointers.
  TestElement a(0, 0, 1, 1), b(0, 0, 1, 1), c(0, 0, 1, 1);
  o->mapStreamed[0] = &a;
  o->mapStreamed[1] = &b;
  o->mapStreamed[2] = &c;
  o->mnStreamed = 3;
  // The last entry fills the hole: a, b, c with a removed becomes c, b. The order of the streamed
  // list is therefore not kept.
  Overlay::UnloadedStreamCB(&a);
  EXPECT_EQ(o->mnStreamed, 2);
  EXPECT_EQ(o->mapStreamed[0], &c);
  EXPECT_EQ(o->mapStreamed[1], &b);
  Overlay::UnloadedStreamCB(&a);  // absent: nothing
  EXPECT_EQ(o->mnStreamed, 2);
  o->mnStreamed = 0;

  // At most 256 wait for their textures.
  for (int i = 0; i < Overlay::kMaxStreamed; ++i) EXPECT_EQ(Overlay::AddPendingStream(&a), 1);
  EXPECT_EQ(console.Text(), "");
  // The 257th entry is refused and reported. The loop above filled the list with the same element
  // 256 times, so duplicates take up room too.
  EXPECT_EQ(Overlay::AddPendingStream(&b), 0);
  EXPECT_EQ(o->mnPending, 256);
  EXPECT_TRUE(console.Contains("the element is refused"));
  o->mnPending = 0;
}

TEST_F(OverlayTest, FlushClearsFadesCallbacksAndHealthButKeepsTheFadeColour) {
  Overlay* o = Overlay::mpOverlay;
  // Makes an object with exactly one lock, standing for the one the overlay holds on a callback;
  // Flush must bring it to 0.
  auto locked = [] {
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::LockObject(t);
    return t;
  };
  VM::VMObject* in = locked();
  VM::VMObject* out = locked();
  o->mpFadeInCB = in;
  o->mpFadeOutCB = out;
  o->mFadePending = 1;
  o->mFadeAlpha = 0.5f;
  o->mFadeSpeed = 2.0f;
  o->mFadeHold = 1.0f;
  o->mFadeColour[0] = 0.25f;
  o->mFadeColour[1] = 0.5f;
  o->mHealthTarget = 0.2f;
  o->mHealthShown = 0.3f;
  o->mHealthAlpha = 1.0f;
  o->mHealthRate = 3.0f;
  o->mMotionBlur = 0.7f;
  EffectDesc effect;
  std::memset(&effect, 0, sizeof effect);
  effect.type = 2;
  effect.strength = 3.0f;
  effect.colour[1] = 0.5f;
  // The overlay now points at a local, so the entry has to be cleared again before the test ends.
  o->mapEffects[0] = &effect;
  // An iris closing with a callback: a function that counts its calls.
  DScriptMgr::AddFunction(
      "iriscount", 0, [](int, int) { ++sIrisCalls; }, nullptr);
  VM::VMObject* cb = VM::GetFunction(Global("iriscount"));
  ASSERT_NE(cb, nullptr);
  // The iris holds its own lock besides the global's. It has to pass to the queued call, or the
  // function could be collected before it runs.
  VM::LockObject(cb);
  o->mIris.callback = cb;
  o->mIris.state = OverlayIris::kClosing;
  o->mIris.progress = 0.5f;
  sIrisCalls = 0;

  Overlay::Flush();
  EXPECT_EQ(o->mpFadeInCB, nullptr);
  EXPECT_EQ(o->mpFadeOutCB, nullptr);
  EXPECT_EQ(in->locks, 0);
  EXPECT_EQ(out->locks, 0);
  EXPECT_EQ(o->mFadePending, 0);
  EXPECT_EQ(o->mFadeAlpha, 0.0f);
  EXPECT_EQ(o->mFadeSpeed, 0.0f);
  EXPECT_EQ(o->mFadeHold, 0.0f);
  EXPECT_EQ(o->mFadeColour[0], 0.25f);
  EXPECT_EQ(o->mFadeColour[1], 0.5f);
  EXPECT_EQ(o->mHealthTarget, 1.0f);
  EXPECT_EQ(o->mHealthShown, 1.0f);
  EXPECT_EQ(o->mHealthAlpha, 0.0f);
  EXPECT_EQ(o->mHealthRate, 0.0f);
  EXPECT_EQ(o->mMotionBlur, 0.0f);
  EXPECT_EQ((f32)effect.strength, 0.0f);
  EXPECT_EQ((f32)effect.colour[1], 0.0f);
  // The type says what kind of effect the record is, so Flush leaves it and clears strength and
  // colour.
  EXPECT_EQ((s32)effect.type, 2);
  EXPECT_EQ(o->mIris.state, OverlayIris::kInactive);
  EXPECT_EQ(o->mIris.progress, 0.0f);
  EXPECT_EQ(o->mIris.callback, nullptr);
  // Flush queues the callback instead of calling it, so no script runs while the overlay is half
  // reset.
  EXPECT_EQ(sIrisCalls, 0);
  DScriptMgr::Update(0.0f);  // the callback runs with the next script update
  EXPECT_EQ(sIrisCalls, 1);
  o->mapEffects[0] = nullptr;
}

}  // namespace
