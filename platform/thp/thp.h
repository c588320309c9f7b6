// Movie-player stand-in: plays our movie files (platform/thp/thpfile.h) from the disc.
//
// One movie at a time. The player reads the file through the disc-file layer on the
// calling (main) thread, so File_SetReturnOnError decides whether a drive error ends a
// read or waits for the disc; a read that gives up leaves the movie where it is and is
// tried again at the next decode. Pictures are decoded into three planes in GX's tiled
// intensity-8 layout, sized from the render mode given to THPSimpleInit (the frame width
// by the EFB height, the colour planes half each way): a movie of another size is scaled
// to fill them. The sound goes to the audio interface's movie source.
//
// Every call may be repeated and may come in any order: what has nothing to act on
// does nothing.
#pragma once
#include "core/types.h"
#include "platform/gx/gx.h"

struct THPVideoInfo {
  u32 width, height;
  f32 framesPerSecond;
};

struct THPAudioInfo {
  u32 channels;  // 0 for a movie without sound
  u32 rate;      // Hz
};

enum : s32 {
  THP_DECODE_NEW = 0,       // a new picture is in the planes
  THP_DECODE_SAME = 1,      // the picture due is the one already shown
  THP_DECODE_STALLED = -1,  // the picture due could not be read yet
  THP_DECODE_FAILED = -2,   // no movie plays, or the picture is corrupt
};

enum { THP_PLANE_Y = 0, THP_PLANE_U = 1, THP_PLANE_V = 2 };
constexpr s32 kTHPMaxVolume = 127;

// Starts the player for pictures of the render mode's size (640 x 480 without one). The
// first argument (whether the player feeds the sound itself) is always taken as 1.
bool THPSimpleInit(s32 ownSound, const GXRenderModeObj* renderMode);
// Closes a movie that is open and stops the player.
void THPSimpleQuit();
bool THPIsInitialized();

// Opens a movie file (a disc path) and reads its header and frame table. False, with a
// console line for a bad file, when the file is missing, unreadable or not a movie.
bool THPSimpleOpen(const char* path);
// Stops sound and loading and closes the file. The work buffer goes back to its owner.
void THPSimpleClose();
bool THPSimpleGetVideoInfo(THPVideoInfo* info);
bool THPSimpleGetAudioInfo(THPAudioInfo* info);
u32 THPSimpleGetTotalFrame();
// Bytes of work buffer the open movie needs (its read buffers and the three planes).
u32 THPSimpleCalcNeedMemory();
// Hands over the work buffer (32-byte aligned, THPSimpleCalcNeedMemory bytes); the planes
// start out black.
bool THPSimpleSetBuffer(void* buffer);
// Reads the first frames ahead (looping is not offered: the argument is not used). False
// when they cannot be read.
bool THPSimplePreLoad(s32 loop);
// The sound starts playing; it stops with THPSimpleAudioStop.
void THPSimpleAudioStart();
void THPSimpleAudioStop();
// Stops loading: no further picture is decoded and the movie counts as done.
void THPSimpleLoadStop();

// Brings the planes to the picture due by the movie's rate on the console clock, counted
// from the first decode. Reads ahead what the sound needs. The track argument is not used.
s32 THPSimpleDecode(s32 track);
// A plane of the work buffer (THP_PLANE_*), or null without one.
u8* THPSimpleGetBuffer(u32 plane);
// True once the last picture's time has passed, after THPSimpleLoadStop, or without a movie.
bool THPSimpleIsDone();

// The sound's volume, 0 to 127 (127 at open). A change is reached over timeMs
// milliseconds of sound; 0 sets it at once.
s32 THPSimpleGetVolume();
bool THPSimpleSetVolume(s32 volume, s32 timeMs);
