// Pad-session writer: turns a text script of what player 1 does with the remote and its
// Nunchuk into a recorded session of the remote stand-in (platform/pad/padsession.cpp), which
// the launcher replays with --replay. The session is made by running the stand-in itself in
// recording mode at the script's frame rate, reading every channel once a frame as the game
// does, so its samples are those a live remote in that state gives.
//
// Script, one statement per line ('#' starts a comment; times in seconds from the first frame):
//   fps 60                      frames a second (the launcher's --fps of the replay)
//   length 40                   seconds the session lasts, at most an hour (its frames, the
//                                 length at the frame rate rounded up, at most
//                                 kPadSessionMaxFrames)
// fps and length are each given once.
//   press A at 3.5              buttons held for one frame from that time
//   hold A B from 3 to 3.5      buttons held over a span
//   stick 0 1 from 10 to 12     the Nunchuk stick (x right, y up, -1 to 1) over a span
//   nunchuk off from 5 to 6     the Nunchuk unplugged over a span (it is plugged in otherwise)
//   unplug from 20 to 21        the remote disconnected over a span
//   flick up at 4               a motion starting in that frame: the remote flicked up,
//   flick -x at 4                 towards -x or towards +x, the Nunchuk flicked towards +x
//   dodge +x at 5                 or -x, a jolt of the remote or of the Nunchuk
//   jolt nunchuk at 6
//   tilt 0.5 from 7 to 8        the remote tilted (radians, right positive) over a span
//   point 0.2 -0.5 from 9 to 10 the remote pointing at the screen over a span (x -1 at the
//                                 left edge to 1 at the right, y -1 at the top to 1 at the
//                                 bottom); it points off the screen otherwise
//   extension unsupported from 11 to 12
//                               an extension no game supports in the Nunchuk's place
//   second remote from 13 to 14 a second remote (on channel 2, with its Nunchuk) connected
//                                 over a span
//   disc out from 15 to 16      the disc out of the drive over a span
//   disc slow from 17 to 18     the drive too slow for the stream's reads over a span
//   seed 1234                   the game's random state the replay starts from (default 1)
//   deadzone 0.65               the stick dead-zone option it starts with (default 0.65)
// Buttons: A B 1 2 PLUS MINUS HOME UP DOWN LEFT RIGHT C Z.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"
#include "platform/pad/padhost.h"

struct PadScriptSpan {
  enum Kind { kButtons, kStick, kNunchukOff, kUnplugged, kGesture, kTilt, kPoint, kUnsupported, kSecondRemote, kDiscOut,
              kDiscSlow };
  Kind kind = kButtons;
  float from = 0.0f, to = 0.0f;  // to < 0: one frame from `from`
  u32 buttons = 0;               // KPAD_BUTTON_*
  float x = 0.0f, y = 0.0f;  // the stick or the pointer; x: the tilt
  PadGesture gesture = kPadFlickUp;
};

struct PadScript {
  float fps = 60.0f;
  float length = 0.0f;
  int lengthLine = 0;      // the line that gave the length
  std::string lengthText;  // and the length as it was written there
  u32 seed = 1;
  float deadZone = 0.65f;
  std::vector<PadScriptSpan> spans;
};

// The frames of the script's session (its length at its frame rate, rounded up); false when
// the session lasts longer or holds more frames than a session may (padhost.h).
bool PadScript_Frames(const PadScript& script, int* frames);
// Reads a script; false with a message naming the line on error.
bool PadScript_Parse(const std::string& text, PadScript* out, std::string* error);
// What player 1's remote shows in that frame of the script (a motion starting then is handed
// to the stand-in at once); false while the remote is unplugged.
bool PadScript_StateAt(const PadScript& script, int frame, PadHostState* state);
// Whether the second remote is connected in that frame of the script.
bool PadScript_SecondRemoteAt(const PadScript& script, int frame);
// The disc drive's state in that frame of the script.
PadDiscFault PadScript_DiscFaultAt(const PadScript& script, int frame);
// Writes the session of the script to path; false with a message on error.
bool PadScript_Write(const PadScript& script, const char* path, std::string* error);
