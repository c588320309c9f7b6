// The launcher's host settings: where the disc and the flash memory are, the console
// language, and how the session runs (window or headless, frame count, fixed frame rate,
// screenshot, recorded input, random seed).
#pragma once
#include <string>

#include "core/types.h"

struct HostSettings {
  std::string disc;   // empty: the disc stand-in's default
  std::string flash;  // empty: the flash stand-in's default
  s32 language = -1;  // console language code; -1: the default
  bool headless = false;
  s64 frames = -1;         // frames to run, then power off; -1: until the window is closed
  double fps = 0.0;        // fixed frame rate; 0: the frame time is measured (headless: 60 by default)
  std::string screenshot;  // PNG of the last frame (of a frame count, or of a headless replay)
  std::string record;      // input recording written
  std::string replay;      // input recording replayed
  bool replayGoesOn = false;  // a replay that parts from its recording goes on (else it ends there)
  std::string root;        // the root started in place of the game; empty: the game
  bool chooser = false;    // the development chooser: first (unless a root is named) and after every root
  bool demo = false;       // replay a session beside the program over a flash of its own
  std::string demoSession = "demo";  // its name: sessions/<name>.zpad
  s64 seed = -1;           // the engine's random seed; -1: taken from the clock
  s32 rasterThreads = 0;   // threads drawing the pictures; 0: one per core beyond the first, at most 4
  bool help = false;
};

extern const char* const kHostUsage;

// Parses the command line; false with a message in `error` for an unknown option or a bad value.
bool HostSettings_Parse(int argc, const char* const* argv, HostSettings* out, std::string* error);
// Checks the paths of the settings before anything starts: the disc must be a folder, the
// flash a folder or nothing yet (with --demo, given: an empty folder or nothing yet, since the
// demo fills it), and the screenshot's folder must be there; the screenshot, the recording and
// the replayed session, when something is under their names, must be regular files. False with
// a message in `error` otherwise.
bool HostSettings_CheckPaths(const HostSettings& settings, std::string* error);
// The rasterising threads of the settings: their own count, or by default one per core beyond the
// first (of `cores`), at least one and at most four.
s32 HostSettings_RasterThreads(const HostSettings& settings, u32 cores);
// The console language code of a setting: a number, or a name or code such as "english"
// or "en" (codes 0 to 6); -1 when it is neither.
s32 HostSettings_Language(const char* text);
