// The game-flow root, "Game Unittest": a machine of 45 states from the boot screens through
// the title world, world and mission selection, loading, play, pause, restart and mission
// end to the credits and the controller, disc and streaming error screens. Each state is a
// pair of member functions (update, render) in a table indexed by the state number; a
// switch records the new state, its sub-step and the state left, and raises or lowers the
// error screens of the status script. The root also owns the order in which a level's world
// managers are made, updated, drawn and destroyed, the level files queued for a mission and
// the script class "world". Main thread only.
#pragma once
#include <atomic>

#include "core/input.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "game/unittestmgr.h"
#include "script/vm.h"

class CityMgrPub;
class PauseMenu;
class RomInstanceStr;
struct RomInstance;
class Skydome;
class TexRomStr;
struct Database;
struct Movie;
struct WorldDesc;
struct TitleScreenWorldDesc;

// One boot movie: its path below the disc root without extension, its size and whether A or
// PLUS skips it.
struct UTMovieRow {
  const char* path;
  u32 width, height;
  int skippable;
};
constexpr int kBootMovies = 6;
extern const UTMovieRow aMovies[kBootMovies];

// The status values handed to the status script for the error states.
constexpr u32 kStatusBadStreaming = 0x097C9F7F;
constexpr u32 kStatusControllerLost = 0xCA7D3731;
constexpr u32 kStatusController2Lost = 0x5374668B;
constexpr u32 kStatusDVDError = 0x21295E92;
constexpr u32 kStatusNunchukLost = 0x2AE28855;
constexpr u32 kStatusNunchuk2Lost = 0xB3EBD9EF;
constexpr u32 kStatusControllerUnsupported = 0xAB2BB8FA;
constexpr u32 kStatusController2Unsupported = 0x51DE8951;
constexpr u32 kStatusNone = 0xFFFFFFFF;
// The status script and its two functions, called by the CRC of their names.
constexpr const char* kStatusScriptFile = "data/scripts/utiistat.ds";
constexpr u32 kStatusShowFn = 0x04F82ECA;  // (status name, disc error number or nil)
constexpr u32 kStatusHideFn = 0xA1153CFE;  // (status name)

// The status value of a state (kStatusNone for every state that is not an error state).
u32 UTState2Status(unsigned state);
// Whether the state is one of the error states (9, 10, 11, 38 to 42).
bool UTIsErrorState(unsigned state);
// Whether the state is one of the controller states (10, 11, 39 to 42).
bool UTIsControllerState(unsigned state);

// The disc check of the disc-error state: the drive's completion writes the three values,
// the state reads them once a frame. The timer counts down to the next check (seconds), the
// second is raised while a check is under way, the third tells whether the last check found
// the disc.
struct DVDCommandBlock;
extern std::atomic<float> gDvdErrorTimer;
extern std::atomic<int> gDvdErrorCheckDisk;
extern std::atomic<int> gDvdErrorCheckDiskReturn;
extern DVDCommandBlock gDvdErrorCheckDiskCmdBlk;
void Wii_DvdErrorCheckDVDCB(s32 result, DVDCommandBlock* block);

// One method of a game-flow script class that is also a global function under its full name.
struct UTClassMethod {
  const char* method;
  const char* global;
  int nargs;
  VM::Native native;
};
// Binds each method into the class table and under its global name.
void UTGame_AddClassMethods(VM::VMObject* table, const UTClassMethod* methods, int count);

// What the flow calls, step by step, for tests and debugging: fn receives the name of each
// manager call of the world's creation, update and destruction and of the sound calls of the
// error screens. Null: no trace.
typedef void (*UTGameTraceFn)(const char* step);
void UTGame_SetTrace(UTGameTraceFn fn);

// The time each manager call of the world's frame and drawing takes, for the benchmarks: fn
// receives the step's name (as the trace names it; the grid's streaming update is
// "CityMgrPub::Update", the overlay's "Overlay::Update" and "Overlay::Render") and its
// seconds. Null: not timed.
typedef void (*UTGameStepTimeFn)(const char* step, double seconds);
void UTGame_SetStepTime(UTGameStepTimeFn fn);

class UTGame : public UnittestRoot {
 public:
  enum State : unsigned {
    kPreStartup = 0,
    kStartup = 1,
    kLanguage = 2,
    kMovies = 3,
    kWorldSelect = 4,
    kLoadMission = 5,
    kStartMission = 6,
    kPreRun = 7,
    kRun = 8,
    kBadStreaming = 9,
    kControllerLost = 10,
    kController2Lost = 11,
    kPause = 12,
    kDebugPause = 13,
    kSave = 14,
    kRestartMission = 15,
    kRestartMissionNow = 16,
    kPreEndMission = 17,
    kEndMission = 18,
    kPostMission = 19,
    kGameoverScreen = 20,
    kDestroy = 21,
    kBootLogos = 22,
    kShowControllerMap = 23,
    kAttract = 24,
    kTitleLoadTitle = 25,
    kTitleLoadMission = 26,
    kTitleStartMission = 27,
    kTitlePreRunMission = 28,
    kTitleRunMission = 29,
    kTitleEndToWorldSelect = 30,
    kTitleEndToNewGame = 31,
    kTitleEndToLoadGame = 32,
    kTitleEndToMinigame = 33,
    kTitleEndToTitle = 34,
    kTitleEndToCredits = 35,
    kTitleEndToBootMovies = 36,
    kCreditsRunMission = 37,
    kDVDError = 38,
    kNunchukLost = 39,
    kNunchuk2Lost = 40,
    kControllerUnsupported = 41,
    kController2Unsupported = 42,
    kStrapWarning = 43,
    kNunchukWarning = 44,
    kNumStates = 45,
  };
  static constexpr int kMaxWorlds = 64;
  static constexpr int kMaxTitleWorlds = 8;
  static constexpr int kPathSize = 256;
  // The title's fades, seconds.
  static constexpr float vTitleFadeInTime = 0.5f;
  static constexpr float vTitleFadeOutTime = 1.0f;
  // The title's wait before attract mode (nothing reads it).
  static constexpr float svTitleScreenTimeoutBeforeAttract = 30.0f;
  // The warning pages: a fade of 0.5 s in and out, 5 s a picture, 20 s in all; a button
  // counts after 1 s of a picture.
  static constexpr float kWarningFade = 0.5f;
  static constexpr float kWarningPage = 5.0f;
  static constexpr float kWarningTotal = 20.0f;
  static constexpr float kWarningMinShown = 1.0f;
  // The boot logos show at least this long.
  static constexpr float kBootLogoTime = 5.0f;
  // The HOME menu's banner icon named when start-up is done.
  static constexpr u32 kHomeMenuIcon = 0xDC7439E7;
  // Pictures by game language (English, German, Spanish, French, Italian, Dutch): the two
  // legal screens and the two title pictures.
  static const u32 sLegalScreens01[6];
  static const u32 sLegalScreens02[6];
  static const u32 sTitleScreens01[6];
  static const u32 sTitleScreens02[6];
  // The four strap-warning pages of a console language; the two Nunchuk-warning pages; the
  // two game-over pictures.
  static const u32* StrapWarningPages(u8 consoleLanguage);
  static const u32 kNunchukWarningPages[2];
  static const u32 kGameOverPictures[2];
  static constexpr u32 kNunchukWarningText = 0x56B343A4;  // string key

  typedef void (UTGame::*UpdateFn)(float dt);
  typedef void (UTGame::*RenderFn)();
  struct StateRow {
    UpdateFn update;
    RenderFn render;
  };

  UTGame();
  ~UTGame() override;

  // ---- The root's face
  UnittestRoot* Create() override;
  void Destroy() override;
  void Update(float dt) override;
  void Render() override;
  // The running in-game cut-scene's camera, else the player camera, else null.
  Cam* GetCamera() override;
  int IsDone() override { return mDone; }

  // ---- The machine
  void InitializeStateTable();
  void SwitchState(unsigned state, unsigned step);
  void UpdateWorld(float dt);
  void RenderGameRunning();
  // The world grid's feed of this frame: false while no grid exists; else the position
  // and direction the grid streams around (see Update).
  bool StreamFeed(V_t* pos, V_t* dir);

  // ---- World managers of a level (the argument is ignored)
  void CreateGameManagers(int);
  void DestroyGameManagers(int);

  // ---- Files
  void SetCityData(const char* path, const char* file);
  void FlushCityData();
  void LoadStaticData();
  void LoadGlobalStreamData();

  // ---- Steps shared by several states
  void StartNewGame();
  void StartMission();
  // true once every marker entry that exists is ready.
  bool CreateStartMarker();
  void DestroyStartMarker();
  void FindStartPos();
  void CreatePlayer();
  void DestroyPlayer();
  void ReleaseTitleTextures();
  // The level's tear-down after its objects are gone, one part a frame (0 destroys the grid,
  // 1 waits until it is dead and destroys the world managers, 2 waits for the delayed deletes
  // and releases the level's memory); the sub-step moves on when the part is done.
  void TearDownLevel(unsigned part);
  // Steps 4 and 5 of a level's start: the cameras and rain once the grid is idle, then half a
  // second of an idle grid; true when that has passed.
  bool SettleLevel(float dt, bool gridIdle);

  // ---- The worlds
  // The world at index, or null outside the list (no world, or an index not selected).
  const WorldDesc* World(int index) const;
  // The selected world, or null when none is (or the index lies outside the list).
  const WorldDesc* SelectedWorld() const { return World(mSelectedWorld); }
  // The index of the n-th selectable world (counting from 1, the last one when n is past
  // them); -1 when n is below 1 or no world is selectable.
  int SelectableWorld(int n) const;

  // ---- Callbacks given to other subsystems
  static void OnBadStreamingCB(int on, void* self);
  static void OnDVDErrorCB(int error, void* self);
  static int OnIsPlayerInWorld(void* self);
  static void StatusFnReadyCB(Database* db, void* data, unsigned size, void* self);

  // ---- The "world" script class
  static VM::VMObject* World_pClassTable;
  // Makes the class table once (locked) and binds a new table over it to the global "world".
  static void RegisterWorldClass();
  // Takes up to 64 "world" records sorted by "sequence" and up to 8 "titlescreenworld" records.
  void CollectWorlds();
  // The worlds' records against the static data, once it has arrived: a world whose mission
  // has no record is taken off the list, a caption the string table lacks is named; one line
  // each, naming universe.ddf and the record.
  void CheckWorlds();
  // Names the selected world's start marker when its level holds no such instance (once per
  // world started).
  void CheckWorldStartMarker();
  // The name of a world's record / of the record of that type at that address.
  static const char* WorldName(const WorldDesc* world);
  static const char* RecordName(const void* data, const char* type);
  // Replaces the sky dome by the mesh of that name (0: none). `owner` names who asks for it
  // (the mission and the script's place, or the title world's record) in the lines about it:
  // one when the mesh is on no disc file, and one (CheckSkyDome) when the camera cannot see it.
  void ChangeSkyDome(u32 name, const char* owner);
  // Once its mesh is ready: a sky the camera of the frame cuts away (past its far plane, too
  // near for its near plane) is named, once a sky.
  void CheckSkyDome(const Cam* cam);
  // Why a mission load found no mission, naming universe.ddf and the selected world (or that
  // it offers none).
  const char* NoMissionReason() const;
  static void DGetObject(int nargs, int result);
  static void DGetObjectPos(int nargs, int result);
  static void DObjectMessage(int nargs, int result);
  static void DChangeSkybox(int nargs, int result);
  static void DWorldStart(int nargs, int result);
  static void DGetSelWorldCount(int nargs, int result);
  static void DGetSelMission(int nargs, int result);
  static void DGetSelMissionTxt(int nargs, int result);
  static void DGetSelMissionThumb(int nargs, int result);
  static void DGetSelMissionImage(int nargs, int result);

  // ---- States
  void UpdateStatePreStartup(float dt);
  void UpdateStateStartup(float dt);
  void UpdateStateLanguage(float dt);
  void UpdateStateMovies(float dt);
  void UpdateStateWorldSelect(float dt);
  void UpdateStateLoadMission(float dt);
  void UpdateStateStartMission(float dt);
  void UpdateStatePreRun(float dt);
  void UpdateStateRun(float dt);
  void UpdateStateBadStreaming(float dt);
  void UpdateStateControllerLost(float dt);
  void UpdateStateController2Lost(float dt);
  void UpdateStatePause(float dt);
  void UpdateStateDebugPause(float dt);
  void UpdateStateSave(float dt);
  void UpdateStateRestartMission(float dt);
  void UpdateStateRestartMissionNow(float dt);
  void UpdateStatePreEndMission(float dt);
  void UpdateStateEndMission(float dt);
  void UpdateStatePostMission(float dt);
  void UpdateStateGameoverScreen(float dt);
  void UpdateStateDestroy(float dt);
  void UpdateStateBootLogos(float dt);
  void UpdateStateShowControllerMap(float dt);
  void UpdateStateAttract(float dt);
  void UpdateStateTitleLoadTitle(float dt);
  void UpdateStateTitleLoadMission(float dt);
  void UpdateStateTitleStartMission(float dt);
  void UpdateStateTitlePreRunMission(float dt);
  void UpdateStateTitleRunMission(float dt);
  void UpdateStateTitleEndToWorldSelect(float dt);
  void UpdateStateTitleEndToNewGame(float dt);
  void UpdateStateTitleEndToLoadGame(float dt);
  void UpdateStateTitleEndToMinigame(float dt);
  void UpdateStateTitleEndToTitle(float dt);
  void UpdateStateTitleEndToCredits(float dt);
  void UpdateStateTitleEndToBootMovies(float dt);
  void UpdateStateCreditsRunMission(float dt);
  void UpdateStateDVDError(float dt);
  void UpdateStateNunchukLost(float dt);
  void UpdateStateNunchuk2Lost(float dt);
  void UpdateStateControllerUnsupported(float dt);
  void UpdateStateController2Unsupported(float dt);
  void UpdateStateStrapWarning(float dt);
  void UpdateStateNunchukWarning(float dt);

  void RenderNothing() {}
  void RenderStateStartup();
  void RenderStateLanguage() {}
  void RenderStateMovie();
  void RenderStateWorldSelect();
  void RenderStateMovieOrLoading();
  void RenderStatePause() { RenderGameRunning(); }
  void RenderStateDebugPause();
  void RenderStateEndMovie();
  void RenderStateTitleMission();
  void RenderStateBootLogos();
  void RenderStateShowControllerMap() {}
  void RenderStateAttract();
  void RenderStateTitleMissionLoading();
  void RenderStateCredits();
  void RenderStateStrapWarning();
  void RenderStateNunchukWarning();

  // ---- Controllers
  // Player 1 takes the first connected remote that is not player 2's when it has none.
  void PretendWeClickedStartOnFirstAvailableController();
  // Player 2 takes the first connected remote that is not player 1's when it has none.
  void AttemptToGetSecondAvailableController();
  // The player's controller becomes the active one when it exists and is connected.
  int SwitchToPlayer1Controller();
  int SwitchToPlayer2Controller();
  // Both players claim a remote, player 1's becomes the active controller.
  void ClaimControllers();
  // Whether A was newly pressed on player 1's controller (one that shows A is taken when
  // player 1 has none).
  int CheckForStartButtonController1();
  // Whether A was newly pressed on the slot's connected controller; else the slot takes the
  // first remote that is neither player's and shows A (the lost one only, when one is lost).
  int CheckForControllerInput(Input** slot);
  // Player 1 has no controller or it is disconnected; player 2's is disconnected.
  int wasController1Lost();
  int wasController2Lost();
  // The per-frame controller check: a lost remote, an unsupported extension or a missing
  // Nunchuk interrupts the state (saved with its sub-step) for its error state.
  void SwitchStateOnControllerLost();
  // The end of a controller interruption: back to the saved state and sub-step.
  void ResumeAfterControllerLoss();
  // The four watch switches: watch player 1, watch player 2, require Nunchuk 1 and 2.
  void SetControllerWatch(u32 p1, u32 p2, u32 nunchuk1, u32 nunchuk2);
  void WatchP1() { SetControllerWatch(1, 0, 1, 0); }
  void WatchNone() { SetControllerWatch(0, 0, 0, 0); }

  // ---- Steps shared by the boot and title states
  // The warning pages of states 43 and 44 (four pages in two pictures, or two pages), then next.
  void UpdateWarningPages(float dt, const u32* pages, int count, unsigned next);
  // The title end of states 30 to 36, one step a frame: true in the frame the title world is gone.
  bool internalUpdateTitleEnd(float dt);

  // ---- Steps shared by the mission states
  // The mission's tear-down of states 18 and 21 (with the post-movie when allowMovie is set),
  // one step a frame: true when done.
  bool internalUpdateMissionDelete(float dt, bool allowMovie);
  // Opens a mission movie at the voice volume, with its subtitle (0: none).
  void OpenMissionMovie(const char* name, u32 subtitle);
  // A frame of the open mission movie (it cannot be skipped): true once it has ended, when
  // the music volume is back and the movie deleted.
  bool UpdateMissionMovie(float dt);
  // The current mission's loading-screen pictures, shown.
  void LoadMissionLoadingScreen();
  bool MissionHoldsLoadingScreen() const;
  // A mission that cannot be loaded: a console line, then back to the title through 17.
  void AbortMissionLoad(const char* why);
  // The loading screen fades over two seconds of timer B, then goes.
  void FadeLoadingScreen(float dt);
  // Whether PLUS may open the pause menu: no cut-scene, fade, iris or locked loading screen.
  bool PauseAllowed() const;
  // Switches the controls when the mission manager asks and reports the answer; true when it asked.
  bool SwitchControlsAsked();
  // States 13 (mode 0) and 14 (mode 1) over the debug pause menu.
  void RunDebugPause(float dt, int mode);
  // The record of the title world: the credits world in credits mode, else the chosen title
  // world; null when there is none.
  const TitleScreenWorldDesc* TitleRecord() const;
  // The level's objects and the player let go (the title end's and DestroyPlayer's common part).
  void ReleaseLevelObjects(bool flushOverlay);
  // Makes textures 0 to n - 1 from the names (those that exist are kept); false with a
  // console line naming the first that cannot be made.
  bool CreatePictures(const u32* names, int n, const char* what);
  // Whether textures 0 to n - 1 all exist and are ready.
  bool PicturesReady(int n) const;

  // ---- Shared render callbacks
  static void FadeCB(void* self);
  static void LoadingCB(void* self);
  static void LoadingScreenCB(void* self);
  static void TitlePicturesCB(void* self);
  static void WarningPagesCB(void* self);
  static void StartupCB(void* self);
  static void MovieCB(void* self);
  static void AttractMovieCB(void* self);

  // ---- The record
  RomInstanceStr* mpStartMarker = nullptr;
  RomInstanceStr* mpCarMarker = nullptr;
  u32 mCheckpointSpline = 0;
  // Watch player 1's and player 2's controller, require player 1's and player 2's Nunchuk.
  u32 maControllerWatch[4] = {};
  u32 mControllerSavedState = 0;
  u32 mControllerSavedStep = 0;
  Input* mpLostController = nullptr;
  // The state and sub-step a streaming interruption left.
  u32 mStreamSavedState = 0;
  u32 mStreamSavedStep = 0;
  s32 mLastDriveStatus = 0;
  u32 mDVDSavedState = 0;
  u32 mDVDSavedStep = 0;
  s32 mDone = 0;
  u32 mRequestedMission = 0;
  u32 mSkyDomeName = 0;
  Skydome* mpSkyDome = nullptr;
  char macSkyDomeOwner[320] = {};
  bool mSkyDomeReported = false;
  Movie* mpMovie = nullptr;
  s32 mPreMovieIndex = 0;
  s32 mPreMoviePlaying = 0;
  V_t mLastGridPos = {0, 0, 0};
  CityMgrPub* mpCityMgr = nullptr;
  unsigned mState = 0;
  unsigned mStep = 0;
  unsigned mPrevState = 0;
  StateRow maStateTable[kNumStates] = {};
  s32 mReturnToTitle = 0;
  f32 mScreenFade = 0.0f;
  f32 mStateTimerB = 0.0f;
  f32 mLoadingAlpha = 0.0f;
  u8 mLoadingShown = 0;
  s32 mnWorlds = 0;
  const WorldDesc* mapWorlds[kMaxWorlds] = {};
  s32 mnTitleWorlds = 0;
  const TitleScreenWorldDesc* mapTitleWorlds[kMaxTitleWorlds] = {};
  s32 mSelectedWorld = -1;
  const WorldDesc* mpStartMarkerChecked = nullptr;  // the world whose start marker was checked last
  s32 mMinigameWorld = 0;
  s32 mTitleWorld = 0;
  s32 mLanguage = 0;
  s32 mBootMovie = 0;
  f32 mTimerA = 0.0f;
  f32 mStateTimer = 0.0f;
  u8 mMissionMode = 0;
  u8 mGameOver = 0;
  u8 mCredits = 0;
  u8 mCreditsMission = 0;
  char macLevelPath[kPathSize] = {};
  char macLevelFile[kPathSize] = {};
  TexRomStr* mapTextures[4] = {};
  s32 mWarningPage = 0;
  f32 mWarningTime = 0.0f;
  s32 mDiscError = 0;
  f32 mBootLogoTimer = 0.0f;
  Input* mpActiveController = nullptr;
  Input* mpController1 = nullptr;
  Input* mpController2 = nullptr;
  s32 mErrorScreenShown = 0;
  PauseMenu* mpPauseMenu = nullptr;
  f32 mSavedMusicVolume = 0.0f;
  s32 mStatusScriptLoaded = 0;

 private:
  // Clears the per-level fields, as Create does.
  void ClearLevelFields();
  void ShowStatus(unsigned state);
  void HideStatus(unsigned state);
};

// The one game-flow root.
extern UTGame gtheUTGame;
