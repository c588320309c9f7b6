// The in-game cut-scene player (so far what the game job and the game flow ask of it: its
// life with a level's world managers, its frame, its drawing, its hold, its camera, whether one
// plays and its stop).
#pragma once
#include "core/types.h"

struct Cam;
struct Input;

class CutSceneInGameMgr {
 public:
  static void Create();
  static void Destroy();
  // Runs with the active and the second controller and the frame time.
  static void Update(Input* input1, Input* input2, float dt);
  static void Render();
  // Stops the running cut-scene (at once when now is set), then calls back (nothing runs yet).
  static void Stop(int now, void* callback);
  // Whether a cut-scene is playing (none plays yet: 0).
  static int IsPlaying();
  // The running cut-scene's camera, or null.
  static Cam* GetCamera();

  static CutSceneInGameMgr* mpMgr;  // null while no cut-scene manager exists

  u32 mHold = 0;            // non-zero while a cut-scene holds the game: scripts get no time
  Cam* mpCamera = nullptr;  // the camera of the running cut-scene
};
