// The in-game cut-scene player: plays one cut-scene object at a time inside the running
// world. It idles the hero, takes over the camera (blending in from and back to the player's
// camera when the scene asks for it), starts the actors once their data has streamed in,
// draws letterbox bars and the skip prompt, lets the player skip (Z) or pause (PLUS) the
// scene, fades to black at the end when asked, and holds the world (the world update stops
// after the cut-scene update while mHold is set) while the scene starts, waits, is paused or
// fades out. Player and weapon code ask it about control, weapons and braking.
//
// Phases: 2 idle (at creation and after a stop) -> 0 starting -> 1 running <-> 3 waiting;
// 1 -> 4 fading out -> 2; 1 -> 2 by a stop without fade, a skip or a forced stop.
//
// Script class "cutscene": "isplaying" ("cutscene_isplaying"). Main thread only.
#pragma once
#include "core/types.h"
#include "render/camera.h"
#include "script/dscriptmgr.h"

struct Input;
class ActorComponent;
class CameraComponent;
class CutsceneComponent;

class CutSceneInGameMgr {
 public:
  static constexpr int kMaxCameras = 20;
  static constexpr int kMaxActors = 20;
  enum Phase { kStarting = 0, kRunning = 1, kIdle = 2, kWaiting = 3, kFadingOut = 4 };
  static constexpr float kLetterboxHeight = 72.0f;  // pixels of each bar at full height
  static constexpr float kLetterboxRate = 1.5f;     // of the full height a second
  static constexpr float kWaitTextDelay = 3.0f;     // seconds of waiting before the text shows
  static constexpr float kDarkening = 0.5f;
  static constexpr u32 kCameraLayer = 42;  // "layer_camera"
  static constexpr u32 kRenderBin = 15;
  // String keys: the skip prompt, the waiting text, the paused text.
  static constexpr u32 kTextSkip = 0x80BC5238, kTextWaiting = 0xA1ED0144, kTextPaused = 0xD03D0B4D;

  // The manager with its three camera records, and the script global "cutscene".
  static void Create();
  static void Destroy();
  // Plays the scene unless the hero is dead; a running scene of lower priority is stopped
  // normally first, one of higher or equal priority keeps playing and the new one is dropped.
  static void Start(CutsceneComponent* scene);
  // Stops the running scene (or only the given one). Not forced, a scene that fades at its end
  // first fades to black and stops when the fade is complete; forced, it ends without its
  // finished message.
  static void Stop(int force, CutsceneComponent* scene);
  // With the active and the second controller and the frame time (the unscaled one while the
  // world is frozen).
  static void Update(Input* active, Input* player2, float dt);
  static void Render();
  // The camera to render through, or null (then the player's camera is used).
  static Cam* GetCamera();
  // A scene runs and one of its cameras is active.
  static int IsPlaying();
  // The cuts of the view the scenes made so far (mCuts; 0 without the manager).
  static u32 Cuts() { return mpMgr ? mpMgr->mCuts : 0u; }
  static int IsPlayerControl();
  static int IsWeaponsDisabled();
  static int IsPlayerCarBraking();

  static void RenderCB(void* mgr);
  // What the frame shows: the skip prompt (full letterbox, skippable scene), and the string
  // key of the text over a held scene (the waiting text after 3 s, else the paused text while
  // running; 0 for none).
  bool ShowsSkipPrompt() const;
  u32 HoldTextKey() const;
  // "cutscene:isplaying()": true while a scene is set as running.
  static void DIsPlaying(int nargs, int result);

  static CutSceneInGameMgr* mpMgr;  // null while no level runs

  CutsceneComponent* mpScene = nullptr;
  int mNumCameras = 0;
  CameraComponent* maCameras[kMaxCameras] = {};
  int mNumActors = 0;
  ActorComponent* maActors[kMaxActors] = {};
  u32 mHold = 0;  // the world must not be updated; scripts get no time
  int mSkip = 0;
  int mBlendBack = 0;  // the camera blends back to the player's after the scene
  int mPhase = kIdle;
  float mLetterbox = 0.0f;  // 0 .. 1
  float mBlendTimer = 0.0f;
  float mBlendBackTime = 0.0f;
  float mWaitTimer = 0.0f;
  Cam mBlendCam = {};      // the blend result
  Cam mKeptCam = {};       // the last scene camera, kept for the blend-back
  Cam mConvertedCam = {};  // the scene camera converted to the manager's kind
  Cam* mpCamera = nullptr;  // the camera handed out (one of the three), or null
  int mActiveCamera = 0;    // the scene camera that was active last
  u8 maSavedCursors[2] = {};
  int mResetHalos = 0;     // the halo trails restart at the next running frame
  // The cuts of the view, counted as the cameras are handed out: a scene's first camera taking
  // the view without a blend in, another of its cameras taking it, the player's camera taking
  // it back without a blend back.
  u32 mCuts = 0;
  int mSoundsPaused = 0;   // the player's pause holds one nested pause of all sounds

 private:
  void UpdateStarting(float dt);
  void UpdateRunning(Input* active, Input* player2, float dt);
  void UpdatePause(Input* active, Input* player2);
  void Unpause(int restoreCursors);
};

extern NomvexClassTable CutScene_pClassTable;
