// Host side of the remote stand-in: the live state of each channel's remote (from the
// keyboard, the mouse and game pads through SDL2, or set by tests), connection changes,
// the motors, and sessions recorded to a file and replayed frame for frame.
//
// Everything here runs on the main thread. PadHost_Frame marks the boundary between two
// frames (the launcher calls it at every video retrace): it takes the host's input,
// delivers connection changes to the connection callbacks, and, in a recorded or
// replayed session, steps the console clock.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"
#include "platform/os/ostime.h"
#include "platform/pad/kpad.h"

// What a live remote shows at the moment.
struct PadHostState {
  u32 buttons = 0;                   // KPAD_BUTTON_* held
  f32 stickX = 0.0f, stickY = 0.0f;  // Nunchuk stick, -1 to 1, right and up positive
  bool nunchuk = true;               // the Nunchuk is attached
  bool unsupported = false;          // an extension no game supports is attached in its place
  bool shakeRemote = false;          // the remote is being shaken
  bool shakeNunchuk = false;         // the Nunchuk is being shaken
  bool pointerValid = false;
  f32 pointerX = 0.0f, pointerY = 0.0f;  // -1 to 1 across the screen
  f32 tilt = 0.0f;  // radians the remote is turned about its pointing axis, right positive
};

// Motions of a remote or its Nunchuk, each a short run of samples: the remote flicked up,
// towards -x or towards +x (and back), the Nunchuk flicked towards +x or -x (and back), and
// a jolt of the remote or of the Nunchuk.
enum PadGesture : u8 {
  kPadFlickUp,
  kPadFlickNegativeX,
  kPadFlickPositiveX,
  kPadDodgePositiveX,
  kPadDodgeNegativeX,
  kPadJoltRemote,
  kPadJoltNunchuk,
  kPadGestureCount
};

// Samples per second that a live remote delivers.
constexpr u32 kPadSampleRate = 200;

// Puts every channel back to power-on: nothing connected, no callbacks, no session.
void PadHost_Reset();

void PadHost_SetState(s32 channel, const PadHostState& state);
const PadHostState& PadHost_GetState(s32 channel);
// Plugs a remote in or out; the connection callback hears of it at the next frame boundary.
void PadHost_Connect(s32 channel, bool connected);
bool PadHost_IsConnected(s32 channel);
// The next read of the channel returns exactly these samples (newest first), whatever the
// live state; several calls queue several reads.
void PadHost_QueueRead(s32 channel, const KPADStatus* samples, u32 count);
// The channel's next samples carry the motion (after those already asked for).
void PadHost_Gesture(s32 channel, PadGesture gesture);
bool PadHost_MotorOn(s32 channel);
bool PadHost_PointerEnabled(s32 channel);
u8 PadHost_DpdSensitivity();

// The keyboard (kbd.h). A key goes down (repeat: a repeat step of a key already down)
// or up. Codes 8, 9, 13 and 228 to 231 are pressed by going down or repeating; printable
// characters are pressed by text, since the text a key makes depends on shift and layout.
void PadHost_KeyDown(u8 code, bool repeat);
void PadHost_KeyUp(u8 code);
// Presses each character of the text in turn: ASCII 32 to 126 as themselves, '\n' and
// '\r' as 13, '\b' as 8 and '\t' as 9; other bytes are dropped.
void PadHost_TypeText(const char* text);

// The frame boundary.
void PadHost_Frame();
// Number of frame boundaries since the session (or the reset) began.
u32 PadHost_FrameCount();

// Live input from SDL2: keyboard, mouse and the first game pad drive channel 0, further
// game pads channels 1 to 3; the keyboard's keys and text also feed the keyboard. The window's close button presses the power button and F5
// the reset button. Returns false (with a console line) when SDL's input cannot start.
bool PadHost_OpenSDL();
// While on, the host keyboard only types: its keys press no button of remote 0, move no
// stick and make no motion (the mouse and game pads still do). Off at the start.
void PadHost_SetKeyboardTyping(bool on);
bool PadHost_KeyboardTyping();
void PadHost_CloseSDL();
// The key map of that live input: for every button of the remote and its Nunchuk, the stick,
// the pointer and the motions, the keys, mouse buttons and game-pad controls that work them
// (a few lines of text, each ending in a line feed).
std::string PadHost_KeyMap();

// The console clock, stepped at each frame boundary by a fixed frame time (0: the clock
// runs freely, unless a session is recorded or replayed).
void PadHost_SetFixedFrameTime(OSTime ticks);

// The most a session holds, recorded or replayed: frames that begin within an hour of its first
// frame's start, at most an hour's frames at 60 frames a second, and kPadSessionMaxBytes of file
// (an hour of four remotes read at 60 frames a second is some 200 megabytes; a session of play
// with one takes about 250 bytes a frame, some 55 megabytes an hour).
constexpr s64 kPadSessionMaxSeconds = 3600;
constexpr u32 kPadSessionMaxFrames = 216000;
constexpr u64 kPadSessionMaxBytes = 256ull << 20;

// Sessions (see padsession.cpp for the file format). Start one before the game runs.
// Recording: the clock stands still within a frame and moves on at each boundary, and
// every frame's start time, connection change and read is written. Replaying: the clock,
// the connection changes and the reads come from the file; live input is ignored.
bool PadHost_StartRecording(const char* path);
bool PadHost_StartReplay(const char* path);
// Replays a recording held in memory (name: for the console lines).
bool PadHost_StartReplayData(const u8* data, size_t size, const char* name);
// Ends a recording (the file is complete afterwards) or a replay.
void PadHost_StopSession();
// Writes what a recording holds to its file (done at every frame boundary anyway).
void PadHost_FlushRecording();
// The same for a signal handler: only calls that are safe there (nothing while a write is
// under way on the interrupted thread).
void PadHost_FlushRecordingFromSignal();
// True once a replay has used its last frame.
bool PadHost_ReplayFinished();
// The frames the replay holds (0 without one).
size_t PadHost_ReplayFrames();

// What a session carries besides the input: the settings the game had in force, which a
// replay puts back before its first played frame.
struct PadSessionSettings {
  u32 seed;         // the state of the game's random numbers
  f32 aimDeadZone;  // the stick dead-zone option
};
// Recording: the session's header gets the settings (at any time while it records).
void PadHost_SetSessionSettings(const PadSessionSettings& settings);
// Replaying: the settings of the session's header; false when it has none (a session of an
// older version, or one whose game never gave them).
bool PadHost_GetSessionSettings(PadSessionSettings* out);
// Faults of the disc drive that a session carries: from the frame a fault starts the disc is
// out of the drive (every read fails and the drive reports no disc), or the drive is slow
// (the reads of the stream batches are not handed to the game), until a frame where the
// drive is well again. A recording writes each change; a replay makes it at the start of the
// frame it was recorded in (and the drive is well again when the replay ends).
enum PadDiscFault : u8 { kPadDiscWell, kPadDiscOut, kPadDiscSlow };
void PadHost_SetDiscFault(PadDiscFault fault);
PadDiscFault PadHost_DiscFault();
// Called with each change of the fault (the system layer puts the drive in that state).
typedef void (*PadDiscFaultFn)(PadDiscFault fault);
void PadHost_SetDiscFaultHandler(PadDiscFaultFn fn);

// The game's checkpoint: a word summing up its state, taken every `interval` frames at the
// frame boundary. A recording writes it; a replay compares it with the recorded one and
// reports a difference with a console line. Null (or interval 0) takes none.
typedef u32 (*PadCheckpointFn)();
void PadHost_SetCheckpoint(PadCheckpointFn checkpoint, u32 interval);
// Checkpoints of the replay that differed from the recording.
u32 PadHost_CheckpointDifferences();

// Work the host does beside the game whose timing a live run takes as it comes: the disc's
// reads arrive whenever the drive gets them. A session keeps it in step. Each function added
// runs at every frame boundary, once the session has begun the new frame (at most four).
typedef void (*PadBoundaryFn)();
void PadHost_AddBoundaryWork(PadBoundaryFn fn);
// Seconds spent in that work at the boundaries met while stepping, since the start: what a
// session's keeping in step (waiting for the disc's reads and the flash's calls) adds to a frame,
// which a live run does not wait for.
double PadHost_SteppedBoundarySeconds();
// The processor time of the thread that did that work (the one that runs the frame boundary), in
// seconds since the start: a timing of the frame on that thread takes it away as it takes away the
// wall time above.
double PadHost_SteppedBoundaryCpuSeconds();
// True while such work is to be handed to the game only at frame boundaries: while a session
// records, and while one replays (until its end).
bool PadHost_Stepping();
// True while a replay hands the work over in the groups its recording holds. A replay that
// holds none (a session written by hand) is handed all the work under way at each boundary,
// as a run at a fixed frame rate is, so that it plays the same however fast the host is.
bool PadHost_ReplayHoldsDeliveries();
// True when the clock steps by a fixed frame time (PadHost_SetFixedFrameTime): the work under
// way is then waited for at each boundary, as a run at a fixed frame rate keeps the disc in
// step with its frames.
bool PadHost_FixedPace();
// Recording: one group of deliveries handed to the game together at this boundary, by ids of
// the host's choosing (an empty group: nothing handed over, but the work went on).
void PadHost_RecordDeliveries(const u32* ids, u32 count);
// Replaying: the next group recorded at this boundary; false when none is left.
bool PadHost_NextDeliveries(std::vector<u32>* ids);
// Replaying: reports once, with a console line naming the frame, that the game no longer
// does what it did in the recording (the replay parts from it); the replay ends with that
// frame, unless it was asked to go on.
void PadHost_ReportDivergence(const char* what);
// A replay that parts from its recording goes on with the recorded input, the disc's work then
// handed over as it comes, rather than ending there (off at the start and after a reset).
void PadHost_SetReplayGoesOn(bool on);
// True once the replay (the last one started) has parted from its recording.
bool PadHost_ReplayParted();
// The identity of the disc in the drive (0: not known), set before a session starts: a
// recording carries it, and a replay of a recording that carries another is refused at its
// start. A recording without one (written from a script, or before recordings carried it)
// replays on any disc.
void PadHost_SetDiscIdentity(u32 identity);
