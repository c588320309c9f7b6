// Movie playback: one movie played through the movie player, drawn as a full-screen
// quad from its three colour planes, skippable with A or PLUS (a one-second fade of
// picture and sound).
#pragma once
#include "core/input.h"
#include "core/types.h"
#include "platform/gx/gx.h"
#include "platform/thp/thp.h"

struct Movie {
  s16 skipped;       // the player pressed a skip button
  f32 fadeTime;      // seconds; 0.0 while no fade runs
  f32 level;         // 1.0 to 0.0: the picture's brightness and the sound's volume factor
  u32 totalFrames;   // from the player
  s32 savedVolume;   // the player's volume when the fade began
  u32 layout[2];     // the fifth and sixth layout values (not used further)
  void* workBuffer;  // the player's, 32-byte aligned
  const GXRenderModeObj* renderMode;
  THPVideoInfo videoInfo;
  THPAudioInfo audioInfo;
  u32 textures[3];  // the planes' texture names: 8, 9 and 10
  u8* planes[3];    // the player's Y, U and V planes
};

// File-name suffixes by text language (0 English to 10 Japanese).
constexpr int kMovieLanguages = 11;
extern const char* const aMoviesLanguageExt[kMovieLanguages];

// Skip buttons: A or PLUS.
constexpr u32 kMovieSkipButtons = kInputA | kInputPlus;

// Opens, preloads and starts the movie `name` (a path below "data/mov" without its
// extension) in the given language; null when that version is missing or cannot be
// played. The sizes and the layout values are not used by the playback.
Movie* Movie_New(const char* name, u32 width, u32 height, f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1,
                 f32 v1, int language);
// The fade, and a skip by A or PLUS newly pressed on `input` (or, without one, on any
// remote) while allowSkip is set.
void Movie_Update(Movie* movie, Input* input, f32 dt, int allowSkip);
// 0 while the movie plays; then (the sound stopped) 2 when it was skipped, 1 when it ran
// to its end.
int Movie_isDone(const Movie* movie);
// Decodes and draws the current picture over the whole screen.
void Movie_Render(const Movie* movie);
// Closes the player, frees the movie and sends the GL layer's state to GX again.
void Movie_Delete(Movie* movie);
