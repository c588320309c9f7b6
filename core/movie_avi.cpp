#include "core/movie_avi.h"

#include <cstdio>

#include "core/filedev.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "platform/audio/ai.h"
#include "platform/os/os.h"
#include "render/framebuffer.h"
#include "render/gl.h"

const char* const aMoviesLanguageExt[kMovieLanguages] = {"",    "_DE", "_SP", "_FR", "_IT", "_DU",
                                                         "_DA", "_NO", "_FI", "_SW", "_JP"};

namespace {

constexpr u32 kPlaneTexture = 8;  // Y; U and V follow

// Gives up a movie that could not be started: the player closed, its memory freed.
Movie* Fail(Movie* movie) {
  THPSimpleClose();
  THPSimpleQuit();
  if (movie->workBuffer) Mem_Free(movie->workBuffer);
  Mem_Free(movie);
  File_SetReturnOnError(0);
  return nullptr;
}

}  // namespace

Movie* Movie_New(const char* name, u32, u32, f32, f32, f32, f32, f32 u0, f32 v0, f32, f32, int language) {
  Movie* movie = static_cast<Movie*>(_Mem_Alloc(sizeof(Movie)));
  if (!movie) return nullptr;
  *movie = Movie{};
  movie->skipped = 0;
  movie->layout[0] = (u32)u0;
  movie->layout[1] = (u32)v0;

  // A drive error while the movie opens ends the read instead of waiting for the disc.
  File_SetReturnOnError(1);
  AIInit(nullptr);
  movie->renderMode = wiiglGetRenderModePtr();
  THPSimpleInit(1, movie->renderMode);

  char path[256];
  const char* suffix = language >= 0 && language < kMovieLanguages ? aMoviesLanguageExt[language] : "";
  const int len = std::snprintf(path, sizeof path, "%s%s.thp", name ? name : "", suffix);
  if (!name || len <= 0 || len >= (int)sizeof path || !THPSimpleOpen(path)) return Fail(movie);

  THPSimpleGetVideoInfo(&movie->videoInfo);
  THPSimpleGetAudioInfo(&movie->audioInfo);
  const u32 need = THPSimpleCalcNeedMemory();
  movie->workBuffer = need ? _Mem_AllocAlign(need, 5) : nullptr;  // 32 bytes
  if (!movie->workBuffer || !THPSimpleSetBuffer(movie->workBuffer) || !THPSimplePreLoad(0)) return Fail(movie);

  THPSimpleAudioStart();
  movie->fadeTime = 0.0f;
  movie->level = 1.0f;
  movie->totalFrames = THPSimpleGetTotalFrame();

  for (u32 i = 0; i < 3; ++i) {
    movie->textures[i] = kPlaneTexture + i;
    movie->planes[i] = THPSimpleGetBuffer(i);
  }

  File_SetReturnOnError(0);
  return movie;
}

void Movie_Update(Movie* movie, Input* input, f32 dt, int allowSkip) {
  if (!movie) return;
  if (movie->fadeTime != 0.0f) {
    movie->level -= dt / movie->fadeTime;
    if (movie->level < 0.0f) movie->level = 0.0f;
    THPSimpleSetVolume((s32)(movie->level * (f32)movie->savedVolume), 0);
    if (movie->level == 0.0f) {
      movie->fadeTime = 0.0f;
      THPSimpleAudioStop();
      THPSimpleLoadStop();
    }
  }
  if (!allowSkip) return;
  u32 pressed = 0;
  if (input) {
    pressed = input->pressed;
  } else {
    for (Input* in : Sys_Inputs)
      if (in) pressed |= in->pressed;
  }
  if (pressed & kMovieSkipButtons) {
    movie->savedVolume = THPSimpleGetVolume();
    movie->skipped = 1;
    movie->fadeTime = 1.0f;
  }
}

int Movie_isDone(const Movie* movie) {
  if (!movie || !THPSimpleIsDone()) return 0;
  THPSimpleAudioStop();
  return movie->skipped ? 2 : 1;
}

void Movie_Render(const Movie* movie) {
  if (!movie) return;
  THPSimpleDecode(0);
}

void Movie_Delete(Movie* movie) {
  if (!movie) return;
  THPSimpleClose();
  THPSimpleQuit();
  if (movie->workBuffer) Mem_Free(movie->workBuffer);
  Mem_Free(movie);
  wiigl_HomeMenu_Reset();
}
