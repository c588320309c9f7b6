/*
 * Runs the game's 2D overlay: a state machine that decides whether play, a menu, a movie, the
 * world map or the customization screen gets the frame, and the elements and buttons that go with
 * it. Update is the frame's entry: it applies a state change asked for earlier, runs the state's
 * handler, then updates elements, arrived streams, fades and buttons. Scripts run along the way
 * and may remove elements, so objects removed during a walk over the lists are freed only when the
 * outermost walk ends. Elements in layers, waiting streamed elements and buttons are owned here,
 * except for the mini-map, which is made and deleted by its own class.
 */
#include "ui/overlay.h"

#include <algorithm>
#include <new>

#include "core/dynarray.h"
#include "core/input.h"
#include "core/movie_avi.h"
#include "core/qorncrc32.h"
#include "core/qornsys_wii.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/underwatereffect.h"
#include "resources/citymgr.h"
#include "resources/descmgr.h"
#include "resources/stream_mem_alloc.h"
#include "resources/streammgr.h"
#include "resources/texromstr.h"
#include "save/gamestate.h"
#include "script/dscriptmgr.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/arrowinputelement.h"
#include "ui/barelement.h"
#include "ui/buttonelement.h"
#include "ui/checkboxelement.h"
#include "ui/counterelement.h"
#include "ui/elasticspring.h"
#include "ui/minimapelement.h"
#include "ui/overlaydesc.h"
#include "ui/overlayelement.h"
#include "ui/rockingrhythmelement.h"
#include "ui/sliderelement.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"
#include "ui/texturestrelement.h"
#include "ui/virtualkeyboardelement.h"

Overlay* Overlay::mpOverlay = nullptr;
FreezeFrameBuffer gFreezeFrameBuffer;

namespace {

// Hands a held script callback to the next script update and lets go of it.
void HandOn(VM::VMObject*& callback) {
  if (!callback) return;
  // Without a running script machine neither the call nor the unlock is made. The field is cleared
  // in both cases, so a callback cannot be handed on twice.
  if (VM::IsCreated()) {
    DScriptMgr::DelayedCall(callback, 0, 0);
    VM::UnlockObject(callback);
  }
  callback = nullptr;
}

void Release(VM::VMObject*& object) {
  if (object && VM::IsCreated()) VM::UnlockObject(object);
  object = nullptr;
}

// Takes item out of a list kept without gaps: the last entry moves into its slot.
template <class T, class N>
bool TakeOutOf(T** list, N& count, const T* item) {
  for (int i = 0; i < count; ++i) {
    if (list[i] != item) continue;
    // The order is not kept: taking B out of A, B, C, D leaves A, D, C. A loop that removes entry
    // i therefore has to look at i again before it moves on.
    list[i] = list[--count];
    list[count] = nullptr;
    return true;
  }
  return false;
}

// Sounds, then streams, carry on after the pause menu.
void ResumeSound() {
  Corvanth::Sound::SoundMgr* sound = Corvanth::Sound::SoundMgrSingleton::Instance();
  sound->ResumeAllSounds();
  sound->ResumeAllStreams();
}

void ReleaseEntry(TexRomStr*& entry) {
  if (entry) entry->Delete(0);
  entry = nullptr;
}

}  // namespace

// The callback is left alone here; Flush resets the iris first and then hands the callback on.
void OverlayIris::Reset() {
  state = kInactive;
  duration = 0.0f;
  speed = 0.0f;
  progress = 0.0f;
}

// ---- Life ------------------------------------------------------------------------------

Overlay::Overlay() {
  mIris.Reset();
  gFreezeFrameBuffer.Prepare();
  if (!VM::IsCreated()) return;
  mpKeyTable = VM::NewTable(nullptr);
  // The lock keeps the table alive while only this field refers to it; the destructor releases it.
  if (mpKeyTable) VM::LockObject(mpKeyTable);
  // The script face: a table whose parent is the class table, as the global "overlay".
  VM::VMObject* cls = InitOverlayClassTable();
  if (VM::VMObject* face = VM::NewTable(cls)) {
    VM::VarType v;
    VM::SetObject(&v, face);
    VM::SetVar(Str_Crc32("overlay"), &v);
  }
}

Overlay::~Overlay() {
  ReleaseEntry(mpHBMBanIconEntry);
  ReleaseEntry(mpContinuePrompt);
  for (TexRomStr*& e : mapLoadingScreen) ReleaseEntry(e);
  DestroyOverlayClassTable();
  ForgetUserPause();
  Release(mpTextureReadyCB);
  Release(mpFadeInCB);
  Release(mpFadeOutCB);
  Release(mIris.callback);
  while (mnPushed > 0) Release(mapPushed[--mnPushed]);
  if (mpMovie) Movie_Delete(mpMovie);
  mpMovie = nullptr;
  delete mpHealthFrame;
  delete mpHealthBar;
  mpHealthFrame = mpHealthBar = nullptr;
  for (int layer = 0; layer < kNumLayers; ++layer) {
    // The mini-map may sit in a layer too, but MinimapElement::Destroy below deletes it, so it is
    // passed over here.
    for (int i = 0; i < manLayerCount[layer]; ++i)
      if (mapLayer[layer][i] != MinimapElement::mpMinimapElement) delete mapLayer[layer][i];
    manLayerCount[layer] = 0;
  }
  for (int i = 0; i < mnButtons; ++i) delete mapButtons[i];
  mnButtons = 0;
  // With the count at 0, EndWalk empties the list of put-off objects however many walks were open
  // when the overlay went.
  mnWalks = 0;
  EndWalk();
  DynArray_Delete(mpDoomed);
  mpDoomed = nullptr;
  Release(mpKeyTable);
  // Streamed elements still waiting for their texture are in no layer: they go here.
  while (mnPending > 0) {
    OverlayElement* e = mapPending[--mnPending];
    mapPending[mnPending] = nullptr;
    delete e;
  }
  mnPending = mnStreamed = 0;
  MinimapElement::Destroy();
  // The element classes' tables go only now that the elements using them are deleted.
  MinimapElement::DestroyNomvexClass();
  ArrowInputElement::DestroyNomvexClass();
  BarElement::DestroyNomvexClass();
  CheckBoxElement::DestroyNomvexClass();
  CounterElement::DestroyNomvexClass();
  SliderElement::DestroyNomvexClass();
  TextElement::DestroyNomvexClass();
  TextureElement::DestroyNomvexClass();
  TextureStrElement::DestroyNomvexClass();
  ButtonElement::DestroyNomvexClass();
  VirtualKeyboardElement::DestroyNomvexClass();
  RockingRhythmElement::DestroyNomvexClass();
  mnPushed = 0;
}

void Overlay::Create() {
  if (mpOverlay) return;
  mpOverlay = new (std::nothrow) Overlay;
  if (mpOverlay) MinimapElement::Create();
}

void Overlay::Destroy() {
  Overlay* o = mpOverlay;
  if (!o) return;
  // The pointer is cleared after the delete and not before, so destructors that call the static
  // functions still find the overlay and its lists.
  delete o;
  mpOverlay = nullptr;
}

void Overlay::Flush() {
  Overlay* o = mpOverlay;
  if (!o) return;
  if (o->mpHealthSound) {
    o->mpHealthSound->Stop();
    o->mpHealthSound->Release();
    o->mpHealthSound = nullptr;
  }
  ClearFrameBufferEffects();
  o->mFadePending = 0;
  // Fade callbacks are dropped without being called, whereas the iris callback below is handed on,
  // so a script waiting for the iris still hears of its end.
  Release(o->mpFadeInCB);
  Release(o->mpFadeOutCB);
  o->mFadeAlpha = o->mFadeSpeed = o->mFadeHold = 0.0f;
  o->mIris.Reset();
  HandOn(o->mIris.callback);
  // Target and shown value are set together, so the meter does not count its way up afterwards.
  o->mHealthTarget = o->mHealthShown = 1.0f;
  o->mHealthAlpha = o->mHealthRate = 0.0f;
}

// ---- States ----------------------------------------------------------------------------

int Overlay::IsPaused() { return mpOverlay && mpOverlay->mState != kInGame; }
int Overlay::IsMainMenu() { return mpOverlay && (mpOverlay->mState == kMainMenu || mpOverlay->mState == kProfileLoad); }
int Overlay::IsPauseMenu() { return mpOverlay && mpOverlay->mState == kPauseMenu; }

bool Overlay::HasPauseMenuFunc() {
  const Overlay* o = mpOverlay;
  if (!o || !o->mpDesc || !o->mpDesc->pauseMenuRootFunc || !VM::IsCreated()) return false;
  // The name in the descriptor is not enough: the script global behind it has to be a function at
  // this moment, which it is not before its script has run.
  const VM::VarType* fn = VM::GetVar(o->mpDesc->pauseMenuRootFunc);
  return fn && fn->type == VM::TYPE_FUNCTION;
}
int Overlay::IsUserPause() { return mpOverlay && mpOverlay->mState == kUserPause; }
int Overlay::IsWorldMap() { return mpOverlay && mpOverlay->mState == kWorldMap; }
int Overlay::IsNewGame() { return mpOverlay && mpOverlay->maRequest[kRequestNewGame]; }
int Overlay::IsSelectWorld() { return mpOverlay && mpOverlay->maRequest[kRequestSelectWorld]; }
int Overlay::IsLoadRequested() { return mpOverlay && mpOverlay->maRequest[kRequestLoad]; }
int Overlay::IsQuit() { return mpOverlay && mpOverlay->maRequest[kRequestQuit]; }
int Overlay::IsAbandonMissionRequested() { return mpOverlay && mpOverlay->maRequest[kRequestAbandon]; }
int Overlay::IsCreditsRequested() { return mpOverlay && mpOverlay->maRequest[kRequestCredits]; }
int Overlay::IsReturnToTitleRequested() { return mpOverlay && mpOverlay->maRequest[kRequestReturnToTitle]; }

void Overlay::ResetAllRequested() {
  if (!mpOverlay) return;
  for (s8& r : mpOverlay->maRequest) r = 0;
}

void Overlay::StartPauseMenu(int player) {
  Overlay* o = mpOverlay;
  if (!o || !o->mPauseEnabled || o->mState != kInGame) return;
  // A request left over from before would keep RunStateHandler from running the new menu's script.
  ResetAllRequested();
  Corvanth::Sound::SoundMgr* sound = Corvanth::Sound::SoundMgrSingleton::Instance();
  // Whatever leaves the pause menu has to undo this: ExitPause does, and so does Update when the
  // world goes inactive under the menu.
  sound->PauseAllSounds();
  sound->PauseAllStreams();
  System_StopRumbling();
  o->mState = kPauseMenu;
  o->mActivePlayer = player;
}

void Overlay::ExitPause() {
  Overlay* o = mpOverlay;
  if (!o || (o->mState != kMainMenu && o->mState != kPauseMenu && o->mState != kUserPause)) return;
  if (o->mState == kPauseMenu) ResumeSound();
  if (o->mState == kUserPause) ForgetUserPause();
  o->mActivePlayer = 0;
  // The change is only asked for here. Update applies it at the start of its next run, so the rest
  // of this frame still sees the menu state. A user pause goes back to the state it came from, the
  // menus to play.
  o->mNextState = o->mState == kUserPause ? o->mReturnState : kInGame;
}

void Overlay::StartMainMenu() {
  Overlay* o = mpOverlay;
  if (!o || o->mState != kInGame) return;
  ResetAllRequested();
  o->mState = kMainMenu;
}

void Overlay::ExitMainMenu() {
  if (mpOverlay && mpOverlay->mState == kMainMenu) mpOverlay->mState = kInGame;
}

void Overlay::StartBadStreaming() {
  Overlay* o = mpOverlay;
  if (!o || o->mState == kBadStreaming) return;
  // A change asked for before the hitch (a menu left) is where the game goes on.
  o->mStreamReturnState = o->mNextState >= 0 ? o->mNextState : o->mState;
  // A change left standing would be applied by the next Update and end the bad streaming state at
  // once.
  o->mNextState = -1;
  o->mState = kBadStreaming;
}

void Overlay::EndBadStreaming() {
  Overlay* o = mpOverlay;
  if (!o || o->mState != kBadStreaming) return;
  o->mState = o->mStreamReturnState;
  o->mStreamReturnState = kInGame;
}

void Overlay::SetSystemCondition(int raise) {
  Overlay* o = mpOverlay;
  if (!o) return;
  if (raise) {
    // Conditions are counted, so two that overlap need two lowerings before the menus and other
    // states run again.
    ++o->mSystemCondition;
  } else if (o->mSystemCondition > 0) {
    --o->mSystemCondition;
  } else {
    // Below 0 the next raise would not show its system screen.
    OSReport("Overlay::SetSystemCondition - no system condition is up, the lowering is ignored\n");
  }
}

void Overlay::SetHUD(int shown) {
  if (mpOverlay) mpOverlay->mHUDShown = shown;
}

void Overlay::EnableDarkenFrame(int on, float strength) {
  if (!mpOverlay) return;
  mpOverlay->mDarkenFrame = on;
  mpOverlay->mDarkenStrength = strength;
}

void Overlay::ClearFrameBufferEffects() {
  Overlay* o = mpOverlay;
  if (!o) return;
  o->mMotionBlur = 0.0f;
  glSetMotionBlurExt(0.0f);
  for (EffectDesc* e : o->mapEffects) {
    if (!e) continue;
    // All three go to 0 together: with a rate or destination left, UpdateNormal would move the
    // strength again in its next run.
    e->strength = 0.0f;
    e->strengthDelta = 0.0f;
    e->strengthDest = 0.0f;
    for (int i = 0; i < 3; ++i) e->colour[i] = e->fadeColour[i] = 0.0f;
  }
}

void Overlay::SetCursorEnable(int player, int on) {
  if (!mpOverlay || player < 0 || player > 1) return;
  // Only the wish is recorded. UpdatePointer switches the pointer itself when it next finds an
  // input for this player and the changed flag set.
  mpOverlay->mCursorEnable[player] = on;
  mpOverlay->mCursorChanged[player] = 1;
}

int Overlay::GetCursorEnable(int player) {
  return mpOverlay && player >= 0 && player < 2 ? mpOverlay->mCursorEnable[player] : 0;
}

void Overlay::SetMessageDisplay(MessageDisplay* display) {
  if (mpOverlay) mpOverlay->mpMessageDisplay = display;
}

// ---- Elements --------------------------------------------------------------------------

int Overlay::AddElement(OverlayElement* e) {
  Overlay* o = mpOverlay;
  const int layer = e->mLayer;
  // A refused element is in no list, so it stays with the caller.
  if (!o || layer < 0 || layer >= kNumLayers || o->manLayerCount[layer] >= kLayerSize) return 0;
  o->mapLayer[layer][o->manLayerCount[layer]++] = e;
  return 1;
}

bool Overlay::TakeOut(OverlayElement* e) {
  const int layer = e->mLayer;
  return layer >= 0 && layer < kNumLayers && TakeOutOf(mapLayer[layer], manLayerCount[layer], e);
}

void Overlay::RemoveElement(OverlayElement* e) {
  // Only an element found in its own layer is discarded; one still waiting for its texture, or
  // taken out before, is left alone.
  if (mpOverlay && mpOverlay->TakeOut(e) && e != MinimapElement::mpMinimapElement) mpOverlay->Discard(e);
}

void Overlay::RemoveButtonElement(ButtonElement* b) {
  if (mpOverlay && TakeOutOf(mpOverlay->mapButtons, mpOverlay->mnButtons, b)) mpOverlay->Discard(b);
}

void Overlay::Discard(NomvexObject* o) {
  if (mnWalks == 0) {
    delete o;
    return;
  }
  // The walk may be inside this object's own update: scripts lose it now, the memory
  // goes when the walk is over.
  o->ClrNomvexTable();
  // The list is made on first need. If it cannot take the object, keeping the memory is preferred
  // to deleting something whose method may still be running further up the stack.
  if (!mpDoomed) mpDoomed = DynArray_New(sizeof(NomvexObject*));
  if (!mpDoomed || !DynArray_Add(mpDoomed, &o))
    OSReport("Overlay - Error, no memory to keep a removed element until the end of the update: it is not freed\n");
}

// Walks nest, since an update can run a script that starts another one; only the outermost EndWalk
// frees what was put off.
void Overlay::BeginWalk() { ++mnWalks; }

void Overlay::EndWalk() {
  if (mnWalks > 0 && --mnWalks > 0) return;
  // Deleting may remove more (an element's destructor tells the overlay): take the list
  // from the back until it is empty.
  while (mpDoomed && DynArray_NumElements(mpDoomed) > 0) {
    const int last = DynArray_NumElements(mpDoomed) - 1;
    NomvexObject* o = *static_cast<NomvexObject**>(DynArray_Element(mpDoomed, last));
    // The entry leaves the list before the delete, so a nested call from the destructor does not
    // meet it again.
    DynArray_Remove(mpDoomed, last);
    delete o;
  }
}

int Overlay::ChangeLayer(OverlayElement* e, int layer) {
  Overlay* o = mpOverlay;
  if (!o) return 0;
  if (layer < 0 || layer >= kNumLayers || o->manLayerCount[layer] >= kLayerSize) {
    OSReport("Overlay::ChangeLayer - layer %d has no room, the element stays in layer %d\n", layer, e->mLayer);
    return 0;
  }
  // TakeOut searches only the layer that mLayer names, so mLayer must still hold the old one here.
  // It is not changed in this function; the caller has to store the new layer when 1 comes back.
  o->TakeOut(e);
  o->mapLayer[layer][o->manLayerCount[layer]++] = e;
  return 1;
}

void Overlay::RemoveAllElements() {
  Overlay* o = mpOverlay;
  if (!o) return;
  for (int layer = 0; layer < kNumLayers; ++layer) {
    while (o->manLayerCount[layer] > 0) {
      // The count goes down and the slot is cleared before anything is called on the element, so
      // code reached from there finds a list without it. The mini-map leaves its layer like the
      // rest but is not deleted, and elements still waiting for a texture are not touched.
      OverlayElement* e = o->mapLayer[layer][--o->manLayerCount[layer]];
      o->mapLayer[layer][o->manLayerCount[layer]] = nullptr;
      e->ClearEffects();
      if (e != MinimapElement::mpMinimapElement) o->Discard(e);
    }
  }
  while (o->mnButtons > 0) {
    ButtonElement* b = o->mapButtons[--o->mnButtons];
    o->mapButtons[o->mnButtons] = nullptr;
    o->Discard(b);
  }
}

int Overlay::AddPendingStream(OverlayElement* e) {
  Overlay* o = mpOverlay;
  if (!o) return 0;
  if (o->mnPending >= kMaxStreamed) {
    OSReport("Overlay::AddPendingStream - %d streamed elements wait already, the element is refused\n", kMaxStreamed);
    return 0;
  }
  o->mapPending[o->mnPending++] = e;
  return 1;
}

void Overlay::UnloadedStreamCB(OverlayElement* e) {
  // Lowers the count that the world map and the customization screen wait on in their steps 108,
  // before they unlock the city memory.
  if (mpOverlay) TakeOutOf(mpOverlay->mapStreamed, mpOverlay->mnStreamed, e);
}

// ---- Streamed pictures: the HOME-menu ban icon, the loading screen, the prompt --------

namespace {

bool Ready(const TexRomStr* entry) { return entry && entry->Is(StreamDataEntry::kReady); }

}  // namespace

int Overlay::LoadHBMBanIcon(u32 texture) {
  Overlay* o = mpOverlay;
  if (!o) return 0;
  // Made to be called again and again: the first call only asks for the texture and returns 0,
  // later ones return 1 once it is ready. While an entry is held the texture argument is not
  // looked at, so another picture needs FreeHBMBanIcon first.
  if (!o->mpHBMBanIconEntry) {
    o->mpHBMBanIconEntry = TexRomStr::Create(texture, 0, 0);
    o->mHBMBanIcon = texture;
    return 0;
  }
  return Ready(o->mpHBMBanIconEntry) ? 1 : 0;
}

void Overlay::FreeHBMBanIcon() {
  Overlay* o = mpOverlay;
  if (!o) return;
  ReleaseEntry(o->mpHBMBanIconEntry);
  o->mHBMBanIcon = 0;
}

void Overlay::LoadLoadingScreen(u32 top, u32 bottom) {
  Overlay* o = mpOverlay;
  if (!o) return;
  // A screen asked for again gives back the pictures it held.
  for (TexRomStr*& e : o->mapLoadingScreen) ReleaseEntry(e);
  const u32 ids[2] = {top, bottom};
  for (int i = 0; i < 2; ++i) o->mapLoadingScreen[i] = TexRomStr::Create(ids[i] ? ids[i] : kDefaultLoadingScreen, 0, 0);
  // The pictures are kept as a pair: if one is not found, the other is given back as well.
  if (!o->mapLoadingScreen[0] || !o->mapLoadingScreen[1]) {
    OSReport("Overlay::LoadLoadingScreen - picture %08x or %08x not found, no loading screen\n",
             top ? top : kDefaultLoadingScreen, bottom ? bottom : kDefaultLoadingScreen);
    for (TexRomStr*& e : o->mapLoadingScreen) ReleaseEntry(e);
  }
}

void Overlay::FreeLoadingScreen() {
  Overlay* o = mpOverlay;
  if (!o) return;
  for (TexRomStr*& e : o->mapLoadingScreen) ReleaseEntry(e);
}

void Overlay::FreeContinuePrompt() {
  if (mpOverlay) ReleaseEntry(mpOverlay->mpContinuePrompt);
}

// ---- The frame -------------------------------------------------------------------------

namespace {

// Menu keys: the key CRCs the menu functions read and the pressed bits behind them.
struct Key {
  u32 crc;
  u32 bit;
};
// Twelve keys share ten buttons: A and B each stand behind two keys, so one press sets both of
// them.
constexpr Key kMenuKeys[] = {
    {0xE585980F, kInputA},     {0x6CFF61E4, kInputB},    {0xD6F303C6, kInputA},    {0x1A308094, kInputZ},
    {0x4A1148C9, kInputC},     {0x21B7445E, kInputB},    {0x121E04C6, kInputUp},   {0xDCE586BF, kInputRight},
    {0xEEBFC3E9, kInputDown},  {0x8827B4BA, kInputLeft}, {0x8B6FCA8C, kInputPlus}, {0x711B4E56, kInputMinus},
};
// The customization keys: pressed (true) or held (false) bits.
struct CustomKey {
  u32 crc;
  u32 bit;
  bool pressed;
};
// The first key follows C here, where the menu table has A. Entries with false read the held bits,
// so scripts see them set for as long as the button is down and not just in the frame it was
// pressed.
constexpr CustomKey kCustomizeKeys[] = {
    {0xE585980F, kInputC, true},      {0x6CFF61E4, kInputB, true},      {0x0862BB0E, 0x00020000, false},
    {0xDC2384D1, 0x00004000, false},  {0x916BEAB4, 0x00010000, false},  {0x452AD56B, 0x00002000, false},
    {0x121E04C6, kInputUp, true},     {0xDCE586BF, kInputRight, true},  {0xEEBFC3E9, kInputDown, true},
    {0x8827B4BA, kInputLeft, true},
};
// The world map's exit: its own bit, which no remote button sets, or B.
constexpr u32 kWorldMapExitBit = 0x00020000;
constexpr u32 kWorldMapExitButtons = kWorldMapExitBit | kInputB;
constexpr u32 kStickAsCross = kInputStickToCrossX | kInputStickToCrossY;

// HUD events.
constexpr u32 kHUDShow = 0xB970C06E;
constexpr u32 kHUDShown = 0x98253578;
constexpr u32 kHUDHide = 0x9409840E;

constexpr u32 kProfileLoadLoading = 0x576038B4;
constexpr u32 kCustomizeReady = 0xCFBDCA1F;  // called once the customization screen has streamed in

void SetKey(VM::VMObject* table, u32 crc, bool on) {
  VM::VarType v;
  VM::SetBool(&v, on ? 1 : 0);
  VM::SetTableVar(table, crc, &v);
}

VM::VarType Number(float f) {
  VM::VarType v;
  VM::SetNumber(&v, f);
  return v;
}

// Without a world grid there is no city to wait for.
bool CityLoaded() {
  CityMgrPub* grid = CityMgrPub_GetCityMgr();
  return !grid || grid->IsCityLoaded();
}

// Whether streamed records may be placed in the locked city memory.
void UseLockedCityMemory(int on) {
  if (StreamMgr::mpMgr && StreamMgr::mpMgr->mpMemory) StreamMgr::mpMgr->mpMemory->SetUseLocked(on);
}

// Takes a held callback out of its field before calling it: the call may set a new one.
void CallOnce(VM::VMObject*& callback) {
  VM::VMObject* fn = callback;
  callback = nullptr;
  if (!fn || !VM::IsCreated()) return;
  DScriptMgr::CallWithArgs(fn, nullptr, 0);
  // The lock is given up only after the call, so the function stays alive while it runs.
  VM::UnlockObject(fn);
}

}  // namespace

void OverlayIris::Update(float dt) {
  if (state == kInactive) return;
  const bool opening = state == kOpening;
  // The second term below is added once per update, whatever dt is. Closing measures x from its
  // end, so it starts fast and slows down, while opening starts slowly and speeds up. With speed
  // 0.1 and dt 0.02, the first step of a closing adds 0.002 + 0.1, that of an opening only 0.002.
  const f32 x = state == kClosing ? 1.0f - progress : progress;
  progress += speed * dt + speed * x * x;
  if (progress >= 1.0f) {
    progress = 1.0f;
    if (state == kOpening) {
      HandOn(callback);
      state = kOpened;
    }
    // Opened turns into inactive within the same update, but closed is kept, as the screen has to
    // stay covered until the iris is opened or reset.
    if (state == kOpened) state = kInactive;
    if (state == kClosing) {
      HandOn(callback);
      state = kClosed;
      if (gFreezeFrameBuffer.state == FreezeFrameBuffer::kCaptured) gFreezeFrameBuffer.state = FreezeFrameBuffer::kCovered;
      glClear(1);
    }
  }
  // An opening shows the live world again from its first update, also one that ends it.
  if (opening && gFreezeFrameBuffer.state != FreezeFrameBuffer::kLive) {
    glRegisterFrameCopyFuncEXT(nullptr);
    gFreezeFrameBuffer.state = FreezeFrameBuffer::kLive;
    RenderMgr_SkipFirstBins(0);
  }
}

void Overlay::MakeHealthPieces() {
  const OverlayDesc* d = mpDesc;
  if (!d) return;
  // Runs with each health update and makes only what is missing, so a failed allocation is tried
  // again next time. The descriptor's fractions become units of the 640 x 480 canvas.
  if (!mpHealthFrame)
    mpHealthFrame = new (std::nothrow) ElasticPiece(640.0f * d->frameX, 480.0f * d->frameY, 640.0f * d->frameWidth,
                                                    480.0f * d->frameHeight, d->frameSpringX, d->frameSpringY,
                                                    d->frameSpringMass);
  if (!mpHealthBar)
    mpHealthBar = new (std::nothrow) ElasticPiece(640.0f * d->healthX, 480.0f * d->healthY, 640.0f * d->healthWidth,
                                                  480.0f * d->healthHeight, d->frameSpringX, d->frameSpringY,
                                                  d->frameSpringMass);
}

int Overlay::IsMenuActive() const {
  // User pause, world map and customization do not count as menus here, so fades go on running in
  // them.
  return mState == kProfileLoad || mState == kMainMenu || mState == kPauseMenu || mSystemCondition != 0 ||
         mCutSceneHold != 0;
}

void Overlay::CallFunc(u32 crc, const VM::VarType* args, int nargs) {
  if (crc && VM::IsCreated()) DScriptMgr::CallWithArgs(crc, args, nargs);
}

void Overlay::Update(Input* player1, Input* player2, float dt) {
  Overlay* o = mpOverlay;
  if (!o) return;
  o->mnControllers = 0;
  for (const Input* in : {Sys_Input1, Sys_Input2})
    if (in && in->connected) ++o->mnControllers;
  // A negative value means that no change is waiting. Applying it before anything else lets this
  // frame's handler and elements see the new state.
  if (o->mNextState >= 0) {
    o->mState = o->mNextState;
    o->mNextState = -1;
  }
  if (!o->mpDesc) {
    // The first frames, until the descriptor is found: no pointer, world or state step.
    o->LookUpDescriptors();
    // A user pause can run this early because its function is held by the overlay and not named by
    // the descriptor.
    if (o->mState == kUserPause) o->UpdateStateMenu(o->mActivePlayer == 0 ? player1 : player2, dt);
    if (o->mpDesc) o->ResetCursors();
  } else {
    // Without effect records the lookup goes on, without holding the frame up.
    if (o->mnEffects == 0) o->LookUpDescriptors();
    o->UpdatePointer(0, player1);
    o->UpdatePointer(1, player2);
    if (!o->mWorldActive) {
      // Leaving the pause menu this way resumes what it paused, as ExitPause would.
      if (o->mState == kPauseMenu) ResumeSound();
      // The default case of RunStateHandler turns this into play once the world is active again.
      o->mState = kInactive;
    }
    // While a system condition is up, and for one update after a flagged change, only play goes
    // on; menus, movies and the step-by-step screens stand still.
    if (o->mSystemCondition > 0 || o->mSystemConditionChanged) {
      o->mSystemConditionChanged = 0;
      if (o->mState == kInGame) o->UpdateNormal(dt);
    } else {
      o->RunStateHandler(player1, player2, dt);
    }
  }
  if (mpOverlay != o) return;  // a script took the overlay down
  o->UpdateElements(o->mActivePlayer == 0 ? player1 : player2, dt);
  // Called for what it does, not for its answer: streamed elements whose textures have arrived
  // move into their layers each frame.
  IsPreloadFinished();
  if (o->mpUnderwater) UnderwaterEffect::Update(dt);
  o->UpdateFading(o->IsMenuActive() ? 0.0f : dt);
  o->mLoadingIconClock += dt;
  // A player without a cursor is passed as null, so the buttons are still updated but get no input
  // from that player.
  o->UpdateButtons(o->mCursorEnable[0] ? player1 : nullptr, o->mCursorEnable[1] ? player2 : nullptr, dt);
}

void Overlay::LookUpDescriptors() {
  if (!mpDesc) mpDesc = static_cast<OverlayDesc*>(DescMgr::FindID(kOverlayDescType, (int)kOverlayDescType));
  if (mnEffects == 0)
    mnEffects = (u32)DescMgr::FindAllByType((int)kEffectDescType, reinterpret_cast<void**>(mapEffects), kMaxEffects);
}

void Overlay::ResetCursors() {
  for (int p = 0; p < 2; ++p) {
    mCursorEnable[p] = mPointerOnScreen[p] = mCursorChanged[p] = mCursorHighlighted[p] = 0;
    mCursorTexture[p] = mpDesc->cursorTexture[p][0];
    mCursorHighlightTexture[p] = mpDesc->cursorTexture[p][1];
    mCursorX[p] = mCursorY[p] = -1.0f;
  }
  mCursorSize = mpDesc->cursorSize;
  // The pointers go off to match the cleared flags; UpdatePointer turns one on only after
  // SetCursorEnable has marked a change.
  System_TurnAllWiiPointersOff();
}

void Overlay::UpdatePointer(int p, Input* in) {
  // A missing input returns before the changed flag is looked at, so a pending switch is made once
  // the controller is there. A position of -1 stands for no cursor.
  if (!in) {
    mCursorX[p] = mCursorY[p] = -1.0f;
    return;
  }
  mPointerOnScreen[p] = in->pointerValid;
  if (mCursorEnable[p]) {
    if (mCursorChanged[p]) {
      System_TurnWiiPointerOn(in);
      mCursorChanged[p] = 0;
    }
    if (mPointerOnScreen[p]) {
      // Pointer coordinates run from -1 to 1 with y upwards and become canvas units with y
      // downwards: x 0.5 gives 480, y 1 gives 0 and y -1 gives 480.
      mCursorX[p] = 640.0f * (1.0f + in->pointerX) * 0.5f;
      mCursorY[p] = 480.0f * (in->pointerY - 1.0f) / -2.0f;
    } else {
      mCursorX[p] = mCursorY[p] = -1.0f;
    }
    return;
  }
  if (mCursorChanged[p]) {
    System_TurnWiiPointerOff(in);
    mCursorChanged[p] = 0;
  }
  mCursorX[p] = mCursorY[p] = -1.0f;
}

void Overlay::RunStateHandler(Input* player1, Input* player2, float dt) {
  bool anyRequest = false;
  // A request stops the menu scripts until it is cleared, so a menu cannot go on working after it
  // has asked, say, to quit.
  for (s8 r : maRequest) anyRequest = anyRequest || r;
  switch (mState) {
    case kInGame:
      if (player1 && (player1->pressed & kInputMinus) && mHUDShown) {
        // Mode 0 is about to show, 1 shown, 2 about to hide and 3 hidden. The button only turns
        // the settled modes around (1 to 2, 3 to 0); a press during 0 or 2 is ignored, as
        // UpdateHUD is about to leave those.
        if (mHUDMode == 1) {
          mHUDMode = 2;
        } else if (mHUDMode == 3) {
          mHUDMode = 0;
          mHUDTimer = mpDesc ? (f32)mpDesc->hudDisplayTime : 0.0f;
        }
      }
      UpdateNormal(dt);
      break;
    case kPauseRequested:
      if (!anyRequest) {
        mState = kInGame;
        ResetAllRequested();
      }
      break;
    case kMovie:
      // Without a movie held there is nothing to wait for.
      if (mpMovie) Movie_Update(mpMovie, player1, dt, 1);
      // A finished movie keeps the state until streaming is idle, so play does not begin while
      // loads are still under way.
      if (!mpMovie || (Movie_isDone(mpMovie) && StreamMgr::isIdle())) {
        if (mpMovie) Movie_Delete(mpMovie);
        mpMovie = nullptr;
        mState = kInGame;
      }
      break;
    case kProfileLoad:
      UpdateStateProfileLoad(player1, dt);
      break;
    case kMainMenu:
    case kPauseMenu:
    case kUserPause:
      if (!anyRequest) UpdateStateMenu(mActivePlayer == 0 || mState == kMainMenu ? player1 : player2, dt);
      break;
    case kWorldMap:
      UpdateStateWorldMap(player1, dt);
      break;
    case kCustomization:
      UpdateStateCustomization(player1, player2, dt);
      break;
    case kBadStreaming:
      break;
    default:  // inactive, or a state out of range
      if (mWorldActive) mState = kInGame;
      break;
  }
}

void Overlay::UpdateStateMenu(Input* input, float dt) {
  VM::VMObject* table = mpKeyTable;
  if (!table || !VM::IsCreated()) return;
  if (input) {
    input->flags |= kStickAsCross;
    for (const Key& k : kMenuKeys) SetKey(table, k.crc, (input->pressed & k.bit) != 0);
  }
  VM::VarType args[2];
  VM::SetObject(&args[0], table);
  args[1] = Number(dt);
  // The function pushed last takes the whole update; the state's own root function is called again
  // only once the stack is empty.
  if (mnPushed > 0) {
    if (VM::VMObject* fn = mapPushed[mnPushed - 1]) DScriptMgr::CallWithArgs(fn, args, 2);
    return;
  }
  switch (mState) {
    case kMainMenu:
      if (mpDesc) CallFunc(mpDesc->mainMenuRootFunc, args, 2);
      break;
    case kPauseMenu:
      if (mpDesc) CallFunc(mpDesc->pauseMenuRootFunc, args, 2);
      break;
    case kUserPause:
      if (mpUserPauseFunc) {
        // The user pause function gets the arguments stored with it in place of the key table and
        // dt. Their count is held to 0..kMaxUserPauseArgs, so the call stays inside the array.
        const int n = mnUserPauseArgs < 0 ? 0 : mnUserPauseArgs > kMaxUserPauseArgs ? kMaxUserPauseArgs : mnUserPauseArgs;
        DScriptMgr::CallWithArgs(mpUserPauseFunc, maUserPauseArgs, n);
      }
      break;
    default:
      break;
  }
}

void Overlay::UpdateNormal(float dt) {
  mIris.Update(dt);
  const OverlayDesc* d = mpDesc;
  if (d && d->hudFunc) UpdateHUD(dt);
  if (d && mFadeSpeed == 0.0f) {
    // The health meter moves to its target, fades in while it moves and holds, then out.
    const f32 change = dt * (f32)d->healthChangeRate;
    if (mHealthShown != mHealthTarget) {
      // The step is cut at the target, so the value cannot swing around it: from 1.0 towards 0.4,
      // with rate 0.5 and dt 0.1, it goes to 0.95. The hold time is set again in each update that
      // moves the value.
      mHealthShown = mHealthShown > mHealthTarget ? std::max(mHealthTarget, mHealthShown - change)
                                                  : std::min(mHealthTarget, mHealthShown + change);
      mHealthRate = d->fadeInRate;
      mHealthHold = d->fadeFullTime;
    } else if (mpHealthSound) {
      // The sound goes with the movement and ends in the first update that finds the shown value
      // at its target.
      mpHealthSound->Stop();
      mpHealthSound->Release();
      mpHealthSound = nullptr;
    }
    // The rate is added in both directions, so fadeOutRate has to be negative for the meter to
    // disappear. The hold time runs only at full alpha.
    mHealthAlpha = std::clamp(mHealthAlpha + mHealthRate * dt, 0.0f, 1.0f);
    if (mHealthAlpha >= 1.0f) {
      mHealthHold -= dt;
      if (mHealthHold <= 0.0f) mHealthRate = d->fadeOutRate;
    }
    MakeHealthPieces();
    for (ElasticPiece* piece : {mpHealthFrame, mpHealthBar}) {
      if (!piece) continue;
      if (mHealthAlpha > 0.0f)
        piece->Update(dt);
      else
        piece->Reset();
    }
    mInteractRate = mnInteractRequests != 0 ? (f32)d->fadeInRate : (f32)d->fadeOutRate;
    mInteractAlpha = std::clamp(mInteractAlpha + mInteractRate * dt, 0.0f, 1.0f);
  }
  for (EffectDesc* e : mapEffects) {
    if (!e) continue;
    const f32 delta = e->strengthDelta;
    f32 strength = (f32)e->strength + delta * dt;
    // The sign of the rate tells on which side to stop: 0.5 rising by 1 a second towards 0.55
    // stops at 0.55 after an update of 0.1 s. With a rate of 0 the larger of strength and
    // destination is taken.
    strength = delta > 0.0f ? std::min(strength, (f32)e->strengthDest) : std::max(strength, (f32)e->strengthDest);
    e->strength = strength;
  }
}

void Overlay::UpdateHUD(float dt) {
  const OverlayDesc* d = mpDesc;
  if (!d) return;
  const auto call = [&](u32 event) {
    VM::VarType args[2];
    args[0] = Number(mHUDTimer);
    VM::SetUserdata(&args[1], event);
    CallFunc(d->hudFunc, args, 2);
  };
  if (!mHUDShown) {
    // Switching the HUD off tells the script once and leaves mode 3. Switching it on again does
    // not bring it back by itself: something has to set mode 0, as the Minus button does.
    if (mHUDMode == 1) {
      call(kHUDHide);
      mHUDMode = 3;
      mHUDTimer = 0.0f;
    }
    return;
  }
  switch (mHUDMode) {
    case 0:
      mHUDTimer = d->hudDisplayTime;
      call(kHUDShow);
      mHUDMode = 1;
      break;
    case 1:
      mHUDTimer -= dt;
      // With hudUseToggle the timer runs on below zero and the HUD stays up until it is toggled.
      // Otherwise mode 2 is set here, and the hide event goes out in the next update.
      if (mHUDTimer >= 0.0f || d->hudUseToggle)
        call(kHUDShown);
      else
        mHUDMode = 2;
      break;
    case 2:
      call(kHUDHide);
      mHUDMode = 3;
      break;
    default:
      break;
  }
}

void Overlay::UpdateFading(float dt) {
  if (mFadeSpeed == 0.0f) return;
  mFadeAlpha += mFadeSpeed * dt;
  if (mFadeAlpha < 0.0f) {
    mFadeAlpha = 0.0f;
    mFadeSpeed = 0.0f;
    if (mFadePending) {
      // Speed, flag and colour are settled before the callback runs, because it may start the next
      // fade, whose values must stand.
      mFadePending = 0;
      for (f32& c : mFadeColour) c = 0.0f;
      CallOnce(mpFadeInCB);
    }
  } else if (mFadeAlpha > 1.0f) {
    // The alpha is put back to 1 and the next update pushes it past 1 again, which is how the hold
    // time counts down. With speed 2, dt 0.1 and a hold of 0.25 the remainder goes 0.15, 0.05,
    // -0.05, and the fade ends in the third such update.
    mFadeAlpha = 1.0f;
    mFadeHold -= dt;
    if (mFadeHold <= 0.0f) {
      mFadeSpeed = 0.0f;
      if (mFadePending) {
        mFadePending = 0;
        CallOnce(mpFadeOutCB);
      }
    }
  }
}

void Overlay::UpdateStateProfileLoad(Input*, float) {
  // Without a game state there is nothing to check or load: the steps run through.
  const bool gs = GameState::pGS != nullptr;
  switch (mProfileLoadStep) {
    case 0: {
      const int ready = !gs || (mProfileLoadMode == kProfileLoadLoading ? GameState::McStatusLoading()
                                                                        : GameState::McStatusNewGame());
      if (ready) ++mProfileLoadStep;
      break;
    }
    case 1:
      // The load is started only with a good save status, but the step goes on either way, so a
      // missing save does not hold the game here.
      if (gs && GameState::IsSaveStatusOK()) GameState::McLoadGlobal(1);
      ++mProfileLoadStep;
      break;
    case 2:
      if (!gs || GameState::isIdle()) {
        if (gs) GameState::CancelGlobal();
        ++mProfileLoadStep;
      }
      break;
    case 3:
      ++mProfileLoadStep;
      mState = mReturnState;
      break;
    case 4:
      // Reached when the state is entered again without the step being set back; it just leaves.
      mState = mReturnState;
      break;
    default:
      break;
  }
}

void Overlay::UpdateStateWorldMap(Input* input, float) {
  ResetAllRequested();
  const OverlayDesc* d = mpDesc;
  // Each update does at most one step, and a waiting step is tried again in the next. Whoever
  // enters the state has to set the step to 100, since values outside 100..109 do nothing.
  switch (mWorldMapStep) {
    case 100:
      if (StreamMgr::isIdle() && CityLoaded()) ++mWorldMapStep;
      break;
    case 101:
      ++mWorldMapStep;
      break;
    case 102:
      // The lock comes only after step 100 has seen streaming idle and the city loaded.
      StreamMgr::LockCityMemory(1600000, 1, 400000);
      ++mWorldMapStep;
      break;
    case 103:
      if (d) CallFunc(d->mapPreloadFunc, nullptr, 0);
      ++mWorldMapStep;
      break;
    case 104:
      if (IsPreloadFinished()) ++mWorldMapStep;
      break;
    case 105:
      if (d) CallFunc(d->mapEnterFunc, nullptr, 0);
      ++mWorldMapStep;
      break;
    case 106:
      if (input && (input->pressed & kWorldMapExitButtons)) ++mWorldMapStep;
      break;
    case 107:
      if (d) CallFunc(d->mapExitFunc, nullptr, 0);
      ++mWorldMapStep;
      break;
    case 108:
      // The map's streamed elements have to be gone before step 109 gives the memory back;
      // UnloadedStreamCB counts them down.
      if (mnStreamed == 0) ++mWorldMapStep;
      break;
    case 109:
      // The unlock may not succeed at once. The step then repeats, and play resumes only when the
      // memory is really returned.
      if (StreamMgr::UnlockCityMemory()) mState = kInGame;
      break;
    default:
      break;
  }
}

void Overlay::UpdateStateCustomization(Input* player1, Input* player2, float dt) {
  for (Input* in : {player1, player2})
    if (in) in->flags |= kStickAsCross;
  const OverlayDesc* d = mpDesc;
  // Scripts count the players from 1, the overlay from 0.
  VM::VarType player[1] = {Number((float)(mActivePlayer + 1))};
  switch (mCustomizeStep) {
    case 99:
      if (StreamMgr::isIdle() && CityLoaded()) {
        ++mCustomizeStep;
        mLoadingIcon = 1;
      }
      break;
    case 100:
      ++mCustomizeStep;
      break;
    case 101:
      if (d) CallFunc(d->customizePreload, player, 1);
      ++mCustomizeStep;
      break;
    case 102:
      // Repeats until no delayed delete is left, so the lock in the next step comes after the old
      // records are gone.
      if (StreamMgr::FlushDelayedDelete() == 0) ++mCustomizeStep;
      break;
    case 103:
      StreamMgr::LockCityMemory(3145728, 1, 9344);
      ++mCustomizeStep;
      break;
    case 104:
      if (d) CallFunc(d->customizeStartup, player, 1);
      ++mCustomizeStep;
      break;
    case 105:
      if (IsPreloadFinished()) {
        CallFunc(kCustomizeReady, nullptr, 0);
        // The screen's own elements have arrived by now, so later loads are kept out of the locked
        // memory until step 107 allows it again for the exit.
        UseLockedCityMemory(0);
        mLoadingIconClock = 0.0f;
        mLoadingIcon = 0;
        ++mCustomizeStep;
      }
      break;
    case 106: {
      // A player whose controller is gone leaves the screen.
      Input* in = mActivePlayer == 0 ? player1 : player2;
      if (!in || !mpKeyTable) {
        ++mCustomizeStep;
        break;
      }
      for (const CustomKey& k : kCustomizeKeys)
        SetKey(mpKeyTable, k.crc, ((k.pressed ? in->pressed : in->held) & k.bit) != 0);
      VM::VarType args[2];
      VM::SetObject(&args[0], mpKeyTable);
      args[1] = Number(dt);
      if (d) CallFunc(d->customizeUpdate, args, 2);
      break;
    }
    case 107:
      mLoadingIconClock += dt;
      // The clock was set to 0 in step 105 and Update has added to it since, so the one-second
      // wait is felt only when the screen is left soon after it opened. The exit script runs once
      // no load, waiting element or delayed delete is left.
      if (mLoadingIconClock > 1.0f && StreamMgr::isIdle() && mnPending == 0 && StreamMgr::FlushDelayedDelete() == 0) {
        mLoadingIcon = 1;
        UseLockedCityMemory(1);
        if (d) CallFunc(d->customizeExit, nullptr, 0);
        ++mCustomizeStep;
      }
      break;
    case 108:
      if (mnStreamed == 0) ++mCustomizeStep;
      break;
    case 109:
      if (StreamMgr::UnlockCityMemory()) {
        mActivePlayer = 0;
        mLoadingIcon = 0;
        mState = kInGame;
      }
      break;
    default:
      break;
  }
}

void Overlay::UpdateElements(Input* input, float dt) {
  // Read once, so the elements of one update get the same answer even if a script changes the
  // state on the way.
  const int menuActive = IsMenuActive();
  BeginWalk();
  for (int layer = 0; layer < kNumLayers; ++layer) {
    OverlayElement** list = mapLayer[layer];
    for (int i = 0; i < manLayerCount[layer];) {
      OverlayElement* e = list[i];
      if (e->IsReadyToDie()) {
        // The last element moves into the slot and is looked at next.
        TakeOutOf(list, manLayerCount[layer], e);
        if (e != MinimapElement::mpMinimapElement) Discard(e);
        continue;
      }
      e->Update(input, dt, menuActive);
      // A script run by the update may have taken this element (or others) out of the
      // layer: the slot is looked at again when it holds another element now.
      if (i < manLayerCount[layer] && list[i] == e) ++i;
    }
  }
  EndWalk();
}

void Overlay::UpdateButtons(Input* player1, Input* player2, float dt) {
  BeginWalk();
  for (int i = 0; i < mnButtons;) {
    ButtonElement* b = mapButtons[i];
    b->Update(player1, player2, dt);
    // A button that left during its update was replaced by the last one, so the slot is looked at
    // again.
    if (i < mnButtons && mapButtons[i] == b) ++i;
  }
  EndWalk();
}

int Overlay::IsPreloadFinished() {
  Overlay* o = mpOverlay;
  if (!o || o->mnPending == 0) return 1;
  // Drops to 0 as soon as one element is not settled or finds no room. Step 104 of the world map
  // and step 105 of the customization go on only with 1.
  int finished = 1;
  // Goes from the back because TakeOutOf fills a freed slot with the last entry, which has then
  // been looked at already.
  for (int i = o->mnPending - 1; i >= 0; --i) {
    if (i >= o->mnPending) continue;  // a callback took entries out
    OverlayElement* e = o->mapPending[i];
    // An element whose texture is on no stream file joins its layer too, drawing nothing.
    if (!static_cast<TextureStrElement*>(e)->IsSettled()) {
      finished = 0;
      continue;
    }
    const int layer = e->mLayer;
    if (layer < 0 || layer >= kNumLayers || o->manLayerCount[layer] >= kLayerSize ||
        o->mnStreamed >= kMaxStreamed) {
      // Kept waiting until there is room: the layer (or the streamed list) is full.
      OSReport("Overlay::IsPreloadFinished - no room in layer %d for a streamed element, it waits\n", layer);
      finished = 0;
      continue;
    }
    if (o->mpTextureReadyCB && VM::IsCreated()) {
      VM::VarType arg;
      VM::SetObject(&arg, e->GetNomvexTable());
      DScriptMgr::CallWithArgs(o->mpTextureReadyCB, &arg, 1);
      // The callback may have taken the overlay down, and nothing of it can be read after that.
      if (mpOverlay != o) return 0;
    }
    o->mapStreamed[o->mnStreamed++] = e;
    o->mapLayer[layer][o->manLayerCount[layer]++] = e;
    TakeOutOf(o->mapPending, o->mnPending, e);
  }
  return finished;
}

int Overlay::IsDynArrayCleared() {
  Overlay* o = mpOverlay;
  if (!o) return 1;
  const int menuActive = o->IsMenuActive();
  o->BeginWalk();
  // Winds the elements down one step for each call, in layers 0 to 4 only; the caller repeats it
  // until it returns 1.
  for (int layer = 0; layer < 5; ++layer) {
    OverlayElement** list = o->mapLayer[layer];
    for (int i = 0; i < o->manLayerCount[layer]; ++i) {
      OverlayElement* e = list[i];
      if (e->IsReadyToDie()) {
        // The element moved into the slot waits for the next step.
        TakeOutOf(list, o->manLayerCount[layer], e);
        if (e != MinimapElement::mpMinimapElement) o->Discard(e);
        continue;
      }
      // There is no input and no frame time here, so a fixed step lets running effects and timers
      // come to their end.
      e->Update(nullptr, 0.01f, menuActive);
    }
  }
  o->EndWalk();
  // Only streamed elements hold the answer at 0; others still in the layers do not.
  return o->mnStreamed == 0 ? 1 : 0;
}
