// The time scale: one global multiplier of the frame time. The game-flow root stores the
// unscaled frame time and multiplies it by the multiplier before anything else sees it;
// what must keep moving while the world is frozen (the in-game cut-scene player, the
// cameras) reads the unscaled time. Camera note tracks and the script function
// "timescale_set" change the multiplier. Main thread only.
#pragma once

class TimeScale {
 public:
  // -1 freezes the world (0); a value above 0 is kept as it is; anything else (0, other
  // negative values, NaN) gives normal speed (1).
  static void SetDeltaMultiplier(float value);
  // The global script function "timescale_set" (one number).
  static void RegisterNomvexFunctions();
  static void DSet(int nargs, int result);

  static float mvMultiplier;     // 1.0 at start; 0 freezes the world
  static float mvUnscaledDelta;  // the last frame time before scaling, in seconds
};
