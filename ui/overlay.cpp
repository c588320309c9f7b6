#include "ui/overlay.h"

#include <new>

#include "core/movie_avi.h"
#include "core/qorncrc32.h"
#include "core/qornsys_wii.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "resources/texromstr.h"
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
#include "ui/sliderelement.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"
#include "ui/texturestrelement.h"

Overlay* Overlay::mpOverlay = nullptr;

namespace {

// Hands a held script callback to the next script update and lets go of it.
void HandOn(VM::VMObject*& callback) {
  if (!callback) return;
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
    list[i] = list[--count];
    list[count] = nullptr;
    return true;
  }
  return false;
}

void ReleaseEntry(TexRomStr*& entry) {
  if (entry) entry->Delete(0);
  entry = nullptr;
}

}  // namespace

void OverlayIris::Reset() {
  state = kInactive;
  duration = 0.0f;
  speed = 0.0f;
  progress = 0.0f;
}

// ---- Life ------------------------------------------------------------------------------

Overlay::Overlay() {
  mIris.Reset();
  if (!VM::IsCreated()) return;
  mpKeyTable = VM::NewTable(nullptr);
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
    for (int i = 0; i < manLayerCount[layer]; ++i)
      if (mapLayer[layer][i] != MinimapElement::mpMinimapElement) delete mapLayer[layer][i];
    manLayerCount[layer] = 0;
  }
  for (int i = 0; i < mnButtons; ++i) delete mapButtons[i];
  mnButtons = 0;
  Release(mpKeyTable);
  mnPending = mnStreamed = 0;
  MinimapElement::Destroy();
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
  Release(o->mpFadeInCB);
  Release(o->mpFadeOutCB);
  o->mFadeAlpha = o->mFadeSpeed = o->mFadeHold = 0.0f;
  o->mIris.Reset();
  HandOn(o->mIris.callback);
  o->mHealthTarget = o->mHealthShown = 1.0f;
  o->mHealthAlpha = o->mHealthRate = 0.0f;
}

// ---- States ----------------------------------------------------------------------------

int Overlay::IsPaused() { return mpOverlay && mpOverlay->mState != kInGame; }
int Overlay::IsMainMenu() { return mpOverlay && (mpOverlay->mState == kMainMenu || mpOverlay->mState == kProfileLoad); }
int Overlay::IsPauseMenu() { return mpOverlay && mpOverlay->mState == kPauseMenu; }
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
  ResetAllRequested();
  Corvanth::Sound::SoundMgr* sound = Corvanth::Sound::SoundMgrSingleton::Instance();
  sound->PauseAllSounds();
  sound->PauseAllStreams();
  System_StopRumbling();
  o->mState = kPauseMenu;
  o->mActivePlayer = player;
}

void Overlay::ExitPause() {
  Overlay* o = mpOverlay;
  if (!o || (o->mState != kMainMenu && o->mState != kPauseMenu && o->mState != kUserPause)) return;
  if (o->mState == kPauseMenu) {
    Corvanth::Sound::SoundMgr* sound = Corvanth::Sound::SoundMgrSingleton::Instance();
    sound->ResumeAllSounds();
    sound->ResumeAllStreams();
  }
  if (o->mState == kUserPause) ForgetUserPause();
  o->mActivePlayer = 0;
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
  if (mpOverlay) mpOverlay->mState = kBadStreaming;
}

void Overlay::EndBadStreaming() {
  if (mpOverlay) mpOverlay->mState = kInGame;
}

void Overlay::SetSystemCondition(int raise) {
  Overlay* o = mpOverlay;
  if (!o) return;
  if (raise) {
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
    e->strength = 0.0f;
    e->strengthDelta = 0.0f;
    e->strengthDest = 0.0f;
    for (int i = 0; i < 3; ++i) e->colour[i] = e->fadeColour[i] = 0.0f;
  }
}

void Overlay::SetCursorEnable(int player, int on) {
  if (!mpOverlay || player < 0 || player > 1) return;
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
  if (!o || layer < 0 || layer >= kNumLayers || o->manLayerCount[layer] >= kLayerSize) return 0;
  o->mapLayer[layer][o->manLayerCount[layer]++] = e;
  return 1;
}

bool Overlay::TakeOut(OverlayElement* e) {
  const int layer = e->mLayer;
  return layer >= 0 && layer < kNumLayers && TakeOutOf(mapLayer[layer], manLayerCount[layer], e);
}

void Overlay::RemoveElement(OverlayElement* e) {
  if (mpOverlay && mpOverlay->TakeOut(e) && e != MinimapElement::mpMinimapElement) delete e;
}

void Overlay::RemoveButtonElement(ButtonElement* b) {
  if (mpOverlay && TakeOutOf(mpOverlay->mapButtons, mpOverlay->mnButtons, b)) delete b;
}

int Overlay::ChangeLayer(OverlayElement* e, int layer) {
  Overlay* o = mpOverlay;
  if (!o) return 0;
  if (layer < 0 || layer >= kNumLayers || o->manLayerCount[layer] >= kLayerSize) {
    OSReport("Overlay::ChangeLayer - layer %d has no room, the element stays in layer %d\n", layer, e->mLayer);
    return 0;
  }
  o->TakeOut(e);
  o->mapLayer[layer][o->manLayerCount[layer]++] = e;
  return 1;
}

void Overlay::RemoveAllElements() {
  Overlay* o = mpOverlay;
  if (!o) return;
  for (int layer = 0; layer < kNumLayers; ++layer) {
    while (o->manLayerCount[layer] > 0) {
      OverlayElement* e = o->mapLayer[layer][--o->manLayerCount[layer]];
      o->mapLayer[layer][o->manLayerCount[layer]] = nullptr;
      e->ClearEffects();
      if (e != MinimapElement::mpMinimapElement) delete e;
    }
  }
  while (o->mnButtons > 0) {
    delete o->mapButtons[--o->mnButtons];
    o->mapButtons[o->mnButtons] = nullptr;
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
  if (mpOverlay) TakeOutOf(mpOverlay->mapStreamed, mpOverlay->mnStreamed, e);
}

// ---- Placeholders of the rendering -----------------------------------------------------

int Overlay::LoadHBMBanIcon(u32 texture) {
  Overlay* o = mpOverlay;
  if (!o) return 0;
  // No texture streaming here yet: the request is remembered and never arrives.
  if (o->mHBMBanIcon != texture) {
    o->mHBMBanIcon = texture;
    o->mHBMBanIconLoaded = 0;
  }
  return o->mHBMBanIconLoaded ? 1 : 0;
}

void Overlay::FreeHBMBanIcon() {
  Overlay* o = mpOverlay;
  if (!o) return;
  o->mHBMBanIcon = 0;
  o->mHBMBanIconLoaded = 0;
}

// ---- The game flow's calls -------------------------------------------------------------

void Overlay::Update(Input* input1, Input* input2, float) {
  Overlay* o = mpOverlay;
  if (!o) return;
  ++o->mnFlowUpdates;
  o->mpFlowInput[0] = input1;
  o->mpFlowInput[1] = input2;
}

void Overlay::Render() {
  if (mpOverlay) ++mpOverlay->mnFlowRenders;
}

void Overlay::LoadLoadingScreen(u32 top, u32 bottom) {
  if (!mpOverlay) return;
  mpOverlay->maLoadingScreenName[0] = top;
  mpOverlay->maLoadingScreenName[1] = bottom;
}

void Overlay::FreeLoadingScreen() {
  Overlay* o = mpOverlay;
  if (!o) return;
  o->maLoadingScreenName[0] = o->maLoadingScreenName[1] = 0;
  for (TexRomStr*& e : o->mapLoadingScreen) ReleaseEntry(e);
}

void Overlay::RenderLoadingScreen(float, int) {}
void Overlay::RenderLoadingIcon(float) {}
void Overlay::RenderPressToContinue() {}

void Overlay::FreeContinuePrompt() {
  if (mpOverlay) ReleaseEntry(mpOverlay->mpContinuePrompt);
}

int Overlay::IsPreloadFinished() { return mpOverlay ? mpOverlay->mPreloadFinished : 1; }
int Overlay::IsDynArrayCleared() { return mpOverlay ? mpOverlay->mDynArrayCleared : 1; }

void WorldMapDesc_Register() {}
void PictureViewerDesc_Register() {}
void VirtualKeyboardElementDesc_Register() {}
