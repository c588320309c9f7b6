// The overlay, the front end of the game: it owns every script-built 2D element of the
// menus and the HUD (in eight layers), the clickable buttons, the two pointer cursors, the
// screen fade, the iris wipe, the loading icon and screens, the full-screen frame-buffer
// effects, the health meter and the interact text, and keeps a front-end state with seven
// request flags that the game flow polls and clears. Scripts drive it through the
// "overlay" script class.
//
// Screen space is 640 x 480 with y = 0 at the bottom edge. Layers 0..4 hold the normal
// elements, 5..7 the system layers (drawn only while a system condition is up); within a
// layer, order is the order of entry, changed by removals (the last element moves into the
// freed slot).
//
// Main thread only.
#pragma once
#include "core/types.h"
#include "script/vm.h"

class OverlayElement;
class ButtonElement;
class ElasticPiece;
class NomvexObject;
class TexRomStr;
class UnderwaterEffect;
struct DynArray;
struct EffectDesc;
struct Input;
struct Movie;
struct OverlayDesc;
namespace Corvanth {
namespace Sound {
class SoundEmitter;
}
}  // namespace Corvanth

// The iris wipe.
struct OverlayIris {
  enum State { kInactive = 0, kOpening = 1, kOpened = 2, kClosing = 3, kClosed = 4 };
  s32 state = kInactive;
  f32 duration = 0.0f;
  u32 texture = 0;
  VM::VMObject* callback = nullptr;  // locked while held
  f32 speed = 0.0f;                  // 1 / duration
  f32 progress = 0.0f;               // 0..1

  // Inactive, no progress (the callback is its holder's to hand on).
  void Reset();
  // Moves the wipe on by dt: a closing wipe starts fast and slows down, an opening one
  // starts slowly and speeds up (the squared term is added once per update, unscaled).
  // The callback is handed to the next script update when the wipe completes; the world
  // is drawn again once an opening runs.
  void Update(float dt);
  // The four bands around the opening in clip coordinates: fully open at t = 0, at the
  // screen's edges at t = 0.75, shut at t = 1. The caller binds the texture.
  void Render(float t);
  // The iris bin's drawing: captures the frozen frame when a close begins, draws it while
  // closing, then the bands.
  void RenderCB();
};

// The frozen frame under the iris: the frame captured when a close begins.
struct FreezeFrameBuffer {
  enum State { kLive = 0, kCaptured = 1, kCovered = 2 };
  u32 texture = 0;        // texture name
  u32 state = kLive;      // kCaptured: only the overlay bins are drawn; kCovered: the iris is closed too
  void* pixels = nullptr;  // screen width x height x 4 bytes, 32-byte aligned

  FreezeFrameBuffer() = default;
  ~FreezeFrameBuffer();  // frees the pixels at exit
  FreezeFrameBuffer(const FreezeFrameBuffer&) = delete;
  FreezeFrameBuffer& operator=(const FreezeFrameBuffer&) = delete;

  // A new texture name over the pixel buffer (made once), live state, every bin drawn.
  // Without the GL layer up no texture is defined (texture stays 0).
  void Prepare();
  // The current frame into the texture; false when there is no texture to copy into.
  bool Capture();
  // The frozen frame over the whole screen.
  void Render();
};
extern FreezeFrameBuffer gFreezeFrameBuffer;

class Overlay {
 public:
  // What draws the interact text; made and updated by the player manager.
  class MessageDisplay {
   public:
    virtual ~MessageDisplay() {}
    virtual void Update() = 0;
    virtual void RenderMessage(float alpha) = 0;
  };

  enum State {
    kInactive = 0,
    kInGame = 1,
    kPauseRequested = 2,
    kMovie = 3,
    kBadStreaming = 4,
    kProfileLoad = 5,
    kMainMenu = 6,
    kPauseMenu = 7,
    kUserPause = 8,
    kWorldMap = 9,
    kCustomization = 10,
  };
  enum Request {
    kRequestNewGame = 0,
    kRequestSelectWorld = 1,
    kRequestLoad = 2,
    kRequestQuit = 3,
    kRequestAbandon = 4,
    kRequestCredits = 5,
    kRequestReturnToTitle = 6,
    kNumRequests = 7,
  };
  static constexpr int kNumLayers = 8;
  static constexpr int kLayerSize = 128;
  static constexpr int kMaxStreamed = 256;
  static constexpr int kMaxPushed = 8;
  static constexpr int kMaxButtons = 20;
  static constexpr int kMaxEffects = 16;
  static constexpr int kMaxUserPauseArgs = 8;

  static Overlay* mpOverlay;  // null while no overlay exists

  // ---- Life ----
  // Constructs the overlay (and then the mini-map element) when none exists.
  static void Create();
  static void Destroy();
  // Resets between worlds: health sound, frame-buffer effects, fade and its callbacks,
  // iris, health meter.
  static void Flush();

  // ---- States ----
  static int IsPaused();
  static int IsMainMenu();  // the main menu, or the profile load it runs
  static int IsPauseMenu();
  // True when the overlay's record names a pause-menu function that the scripts define.
  static bool HasPauseMenuFunc();
  static int IsUserPause();
  static int IsWorldMap();
  static int IsNewGame();
  static int IsSelectWorld();
  static int IsLoadRequested();
  static int IsQuit();
  static int IsAbandonMissionRequested();
  static int IsCreditsRequested();
  static int IsReturnToTitleRequested();
  static void ResetAllRequested();
  static void StartPauseMenu(int player);
  static void ExitPause();
  static void StartMainMenu();
  static void ExitMainMenu();
  // A streaming hitch holds whatever state runs (or was about to be entered) and gives it
  // back when the hitch ends.
  static void StartBadStreaming();
  static void EndBadStreaming();
  // Non-zero raises the system-condition count, zero lowers it (never below 0).
  static void SetSystemCondition(int raise);
  static void SetHUD(int shown);
  static void EnableDarkenFrame(int on, float strength);
  static void ClearFrameBufferEffects();
  static void SetCursorEnable(int player, int on);
  // Non-zero while that player's pointer cursor is wanted.
  static int GetCursorEnable(int player);
  static void SetMessageDisplay(MessageDisplay* display);

  // ---- The "overlay" script class ----
  // Adds a method to the class table (made first when it does not exist yet).
  static void RegisterDFun(const char* method, const char* functionName, int argumentCount, VM::Native native,
                           void* userData);
  // Lets go of the user-pause function and its arguments.
  static void ForgetUserPause();

  // ---- Elements ----
  // Appends e to the layer its layer field names, when that layer has room; 1 when entered.
  static int AddElement(OverlayElement* e);
  // Takes e out of the layer its layer field names (the last element into its slot) and
  // deletes it unless it is the mini-map; an element not found there is left alone.
  static void RemoveElement(OverlayElement* e);
  static void RemoveButtonElement(ButtonElement* b);
  // Moves e from its layer to the end of another; 0 (e stays where it was, reported) when
  // that layer is full or no layer. The caller stores the new layer in e.
  static int ChangeLayer(OverlayElement* e, int layer);
  // Deletes every element (the mini-map leaves its layer but stays) and every button.
  static void RemoveAllElements();
  // A streamed texture element waits in the pending list until its texture is resident;
  // 0 (reported) when the list is full: its creator deletes it.
  static int AddPendingStream(OverlayElement* e);
  static void UnloadedStreamCB(OverlayElement* e);

  // ---- The HOME-menu ban icon ----
  // The first call asks for the texture and answers 0; later calls answer 1 once it is
  // resident.
  static int LoadHBMBanIcon(u32 texture);
  static void FreeHBMBanIcon();

  // ---- The frame ----
  // Once a frame with both players' inputs (either may be null) and the scaled frame
  // time: controllers, a pending state change, the pointers, the state's handler, the
  // elements (dying ones deleted), newly streamed elements, the fade, the loading-icon
  // clock, then the buttons.
  static void Update(Input* player1, Input* player2, float dt);
  // Moves the streamed elements whose texture is resident, or on no stream file, into
  // their layers (a full layer keeps its element waiting); 1 when none waits any more.
  static int IsPreloadFinished();
  // One teardown step of layers 0..4 (dying elements deleted, the others stepped); 1
  // once no streamed element is left.
  static int IsDynArrayCleared();
  // The steps of the frame (called by Update).
  void UpdateNormal(float dt);
  void UpdateHUD(float dt);
  void UpdateFading(float dt);
  void UpdateStateMenu(Input* input, float dt);
  void UpdateStateProfileLoad(Input* input, float dt);
  void UpdateStateWorldMap(Input* input, float dt);
  void UpdateStateCustomization(Input* player1, Input* player2, float dt);
  // A menu state (5, 6, 7), a system condition or the cut-scene hold: elements made
  // while playing stand still and the fade holds.
  int IsMenuActive() const;

  // ---- Drawing ----
  // Queues the overlay's call-backs in the render bins 14 to 18 (nothing is drawn here).
  static void Render();
  // The call-backs; each takes the overlay.
  static void RenderCB(void* overlay);          // the HUD: interact text and health meter
  static void RenderElementsCB(void* overlay);  // layers 0..4, then the darkened frame
  static void RenderSysElemCB(void* overlay);   // the darkened frame, then layers 5..7
  static void RenderEffectsCB(void* overlay);   // the full-screen frame-buffer effects
  static void RenderMovieCB(void* overlay);
  static void RenderFadeCB(void* overlay);
  static void RenderIrisCB(void* overlay);
  static void RenderLoadingIconCB(void* overlay);
  static void RenderHBMBanIconCB(void* overlay);
  static void RenderCursorCB(void* overlay);
  void RenderInternal();
  void RenderFade();
  // One quad as a triangle strip; the texture turns about its centre by angle radians
  // (t = 0 is the image's top row). The caller sets texture, blending and colour.
  static void RenderPiece(float x, float y, float width, float height, float angle);
  // The loading icon, turning at 20 radians a second, inside the caller's 2D projection.
  static void RenderLoadingIcon(float time);
  // The two halves of the loading screen (0: the default picture); none is kept when
  // either is missing.
  static void LoadLoadingScreen(u32 top, u32 bottom);
  static void FreeLoadingScreen();
  // Both halves once both are resident; the integer is not used.
  static void RenderLoadingScreen(float alpha, int flag);
  // The title's press-to-continue picture and blinking text, inside the caller's 2D
  // projection.
  static void RenderPressToContinue();
  static void FreeContinuePrompt();
  static constexpr u32 kDefaultLoadingScreen = 0x44BDE87A;

  // ---- The record ----
  u32 mnEffects = 0;  // "effect" records held in the effect table
  s32 mnInteractRequests = 0;
  MessageDisplay* mpMessageDisplay = nullptr;
  s8 mContinue = 0;
  s8 mPauseEnabled = 1;
  s8 maRequest[kNumRequests] = {};
  s8 mVisible = 1;
  s8 mCutSceneHold = 0;
  VM::VMObject* mpUserPauseFunc = nullptr;                // locked while held
  VM::VarType maUserPauseArgs[kMaxUserPauseArgs] = {};  // their objects locked while held
  VM::VMObject* mpTextureReadyCB = nullptr;               // locked while held
  s32 mnUserPauseArgs = 0;
  s32 mProfileLoadStep = 0;
  s32 mDarkenFrame = 0;
  f32 mDarkenStrength = 0.0f;
  s32 mReturnState = 0;
  f32 mHUDTimer = 0.0f;
  s32 mHUDMode = 3;  // 0 show requested, 1 shown, 2 hide requested, 3 hidden
  s32 mHUDShown = 1;
  OverlayDesc* mpDesc = nullptr;
  s32 mElementsEnabled = 1;
  s32 mState = kInactive;
  s32 mNextState = -1;
  // The state a streaming hitch interrupted, entered again when the hitch ends.
  s32 mStreamReturnState = kInGame;
  // Raised and lowered while a system message is up; scripts then get no time.
  s32 mSystemCondition = 0;
  s32 mSystemConditionChanged = 0;
  s32 mWorldActive = 0;
  u32 mProfileLoadMode = 0;
  TexRomStr* mapLoadingScreen[2] = {};
  f32 mFadeColour[3] = {};  // red, blue, green
  f32 mFadeAlpha = 0.0f;
  f32 mFadeSpeed = 0.0f;
  f32 mFadeHold = 0.0f;
  s32 mFadePending = 0;
  VM::VMObject* mpFadeOutCB = nullptr;
  VM::VMObject* mpFadeInCB = nullptr;
  u32 mHBMBanIcon = 0;          // the name of the requested ban icon, 0 for none
  f32 mHBMBanIconAlpha = 0.0f;  // written every frame of the HOME menu's disabled banner
  TexRomStr* mpHBMBanIconEntry = nullptr;
  OverlayIris mIris;
  UnderwaterEffect* mpUnderwater = nullptr;
  f32 mHealthTarget = 1.0f;
  f32 mHealthShown = 1.0f;
  f32 mHealthRate = 0.0f;
  f32 mHealthAlpha = 0.0f;
  f32 mHealthHold = 0.0f;
  ElasticPiece* mpHealthFrame = nullptr;
  ElasticPiece* mpHealthBar = nullptr;
  Corvanth::Sound::SoundEmitter* mpHealthSound = nullptr;
  f32 mInteractRate = 0.0f;
  f32 mInteractAlpha = 0.0f;
  VM::VMObject* mpKeyTable = nullptr;
  s32 mLoadingIcon = 0;
  f32 mLoadingIconClock = 0.0f;
  s32 mCustomizeStep = 0;
  s32 mActivePlayer = 0;
  s8 mCustomizeAllowed = 1;
  u8 mWorldMapStep = 0;
  u8 mnControllers = 0;
  OverlayElement* mapPending[kMaxStreamed] = {};
  OverlayElement* mapStreamed[kMaxStreamed] = {};
  s16 mnPending = 0;
  s16 mnStreamed = 0;
  OverlayElement* mapLayer[kNumLayers][kLayerSize] = {};
  s32 manLayerCount[kNumLayers] = {};
  VM::VMObject* mapPushed[kMaxPushed] = {};
  s32 mnPushed = 0;
  ButtonElement* mapButtons[kMaxButtons] = {};
  s32 mnButtons = 0;
  s32 mCursorEnable[2] = {};
  s32 mPointerOnScreen[2] = {};
  s32 mCursorChanged[2] = {};
  s32 mCursorHighlighted[2] = {};
  u32 mCursorTexture[2] = {};
  u32 mCursorHighlightTexture[2] = {};
  f32 mCursorSize = 0.0f;
  f32 mCursorX[2] = {-1.0f, -1.0f};
  f32 mCursorY[2] = {-1.0f, -1.0f};
  u32 mUserBits = 0;
  TexRomStr* mpContinuePrompt = nullptr;
  EffectDesc* mapEffects[kMaxEffects] = {};
  f32 mMotionBlur = 0.0f;
  Movie* mpMovie = nullptr;

  // Walks of the layers or the buttons under way: elements and buttons removed meanwhile
  // (a script run by an element, a hover or a click function) leave their lists at once
  // and are deleted when the last walk ends.
  s32 mnWalks = 0;
  DynArray* mpDoomed = nullptr;  // NomvexObject* waiting for the end of the walks

 private:
  Overlay();
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;
  // Takes e out of its layer; false when it is not there.
  bool TakeOut(OverlayElement* e);
  // Deletes an element or button taken out of its list, at once or after the walks.
  void Discard(NomvexObject* o);
  void BeginWalk();
  void EndWalk();
  // The element pass: every layer, dying elements deleted, the others updated.
  void UpdateElements(Input* input, float dt);
  void UpdateButtons(Input* player1, Input* player2, float dt);
  // The pointer of player p (x, y -1 when off screen or without input).
  void UpdatePointer(int p, Input* in);
  // The descriptor and the effect records, each looked up while not found.
  void LookUpDescriptors();
  // Both cursors off and at (-1, -1), their textures and size from the descriptor.
  void ResetCursors();
  // The health frame and bar pieces, made on first need from the descriptor.
  void MakeHealthPieces();
  // The elements of layers first..last that are visible, each with blending and texturing.
  void RenderLayers(int first, int last);
  // The black quad over the elements while the frame is darkened.
  void RenderDarkenFrame();
  void RunStateHandler(Input* player1, Input* player2, float dt);
  // Calls the descriptor's script function crc (0: none) with the arguments.
  static void CallFunc(u32 crc, const VM::VarType* args, int nargs);
};

// The "overlay" class table with the overlay's script methods: made once and locked; the
// overlay's destructor lets it go.
VM::VMObject* InitOverlayClassTable();
void DestroyOverlayClassTable();

// Descriptor types of the overlay and its screens (the world map's and the picture
// viewer's are in ui/mapoverlay.h and ui/pictureviewer.h).
void OverlayDesc_Register();
void EffectDesc_Register();
void VirtualKeyboardElementDesc_Register();
