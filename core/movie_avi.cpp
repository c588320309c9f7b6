/*
 * Plays a THP movie full screen with sound, with a fade-out when a button skips it. Movie_New
 * opens the file, gives the player one work buffer, starts the audio and makes textures of the
 * three picture planes inside that buffer. Each frame Movie_Update runs the fade and looks for a
 * skip press, and Movie_Render decodes and draws; Movie_isDone reports the end, after which
 * Movie_Delete releases everything. The player calls take no movie handle, so only one movie can
 * be open at a time.
 */
#include "core/movie_avi.h"

#include <cstdio>

#include "core/filedev.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "platform/audio/ai.h"
#include "platform/os/os.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/texture.h"

const char* const aMoviesLanguageExt[kMovieLanguages] = {"",    "_DE", "_SP", "_FR", "_IT", "_DU",
                                                         "_DA", "_NO", "_FI", "_SW", "_JP"};

namespace {

constexpr u32 kPlaneTexture = 8;  // Y; U and V follow

// GL layer codes.
constexpr u32 kTexMagFilter = 43, kTexMinFilter = 44, kTexWrapS = 45, kTexWrapT = 46;
constexpr int kFilterLinear = 1, kWrapClamp = 0;
constexpr u32 kTexFormatI8 = 1;
constexpr int kCombineModulate = 0, kCombineYuv = 16;
constexpr u32 kBlendSrcAlpha = GX_BL_SRCALPHA, kBlendInvSrcAlpha = GX_BL_INVSRCALPHA;

// The full-screen strip, corner by corner: screen x, y and the texture coordinates.
void Strip() {
  // The order forms two triangles, corners 0, 1, 2 and 1, 2, 3. Texture row 0 goes to y = 480, the
  // last row to y = 0.
  static const f32 kCorners[4][4] = {{0, 480, 0, 0}, {640, 480, 1, 0}, {0, 0, 0, 1}, {640, 0, 1, 1}};
  glBegin(GX_PRIM_TRIANGLESTRIP);
  for (const auto& c : kCorners) {
    glTexCoord2f(c[2], c[3]);
    glVertex3f(c[0], c[1], 0.0f);
  }
  glEnd();
}

// Gives up a movie that could not be started: the player closed, its memory freed.
Movie* Fail(Movie* movie) {
  THPSimpleClose();
  THPSimpleQuit();
  if (movie->workBuffer) Mem_Free(movie->workBuffer);
  Mem_Free(movie);
  // Movie_New turns this mode on before it opens the file and reaches its own reset only on
  // success, so a failure has to turn it off here.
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
  // Name "intro" with language 3 gives "intro_FR.thp". snprintf returns the full length even when
  // it cuts the text, so 256 or more means a truncated path, which is refused below.
  const int len = std::snprintf(path, sizeof path, "%s%s.thp", name ? name : "", suffix);
  if (!name || len <= 0 || len >= (int)sizeof path || !THPSimpleOpen(path)) return Fail(movie);

  THPSimpleGetVideoInfo(&movie->videoInfo);
  THPSimpleGetAudioInfo(&movie->audioInfo);
  // The size depends on the opened movie, so the order is open, size, buffer, preload, and only
  // then audio. A need of 0 fails like a refused allocation.
  const u32 need = THPSimpleCalcNeedMemory();
  movie->workBuffer = need ? _Mem_AllocAlign(need, 5) : nullptr;  // 32 bytes
  if (!movie->workBuffer || !THPSimpleSetBuffer(movie->workBuffer) || !THPSimplePreLoad(0)) return Fail(movie);

  THPSimpleAudioStart();
  movie->fadeTime = 0.0f;
  movie->level = 1.0f;
  movie->totalFrames = THPSimpleGetTotalFrame();

  // The planes become textures 8, 9 and 10, their images right in the player's buffer.
  const u32 w = movie->renderMode ? movie->renderMode->fbWidth : 640;
  const u32 h = movie->renderMode ? movie->renderMode->efbHeight : 480;
  // Colour has half the resolution both ways: at 640 by 480, Y is 640 by 480 and U and V are 320
  // by 240 each, one byte per texel.
  for (u32 i = 0; i < 3; ++i) {
    movie->textures[i] = kPlaneTexture + i;
    glBindTexture(kGLTexture2D, movie->textures[i]);
    glTexParameteri(kGLTexture2D, kTexMinFilter, kFilterLinear);
    glTexParameteri(kGLTexture2D, kTexMagFilter, kFilterLinear);
    glTexParameteri(kGLTexture2D, kTexWrapS, kWrapClamp);
    glTexParameteri(kGLTexture2D, kTexWrapT, kWrapClamp);
    movie->planes[i] = THPSimpleGetBuffer(i);
    glTexImage2D(kGLTexture2D, 0, 0, i ? w / 2 : w, i ? h / 2 : h, 0, kTexFormatI8, 0, movie->planes[i]);
  }

  File_SetReturnOnError(0);
  return movie;
}

void Movie_Update(Movie* movie, Input* input, f32 dt, int allowSkip) {
  if (!movie) return;
  if (movie->fadeTime != 0.0f) {
    // With a fadeTime of 1 second and a dt of 1/60, level falls from 1 to 0 in about 60 updates;
    // at level 0.5 a saved volume of 100 plays at 50.
    movie->level -= dt / movie->fadeTime;
    if (movie->level < 0.0f) movie->level = 0.0f;
    THPSimpleSetVolume((s32)(movie->level * (f32)movie->savedVolume), 0);
    if (movie->level == 0.0f) {
      movie->fadeTime = 0.0f;
      THPSimpleAudioStop();
      THPSimpleLoadStop();
    }
  }
  // The fade is handled above this return, so one already running goes on when skipping is no
  // longer allowed.
  if (!allowSkip) return;
  u32 pressed = 0;
  if (input) {
    pressed = input->pressed;
  } else {
    for (Input* in : Sys_Inputs)
      if (in) pressed |= in->pressed;
  }
  if (pressed & kMovieSkipButtons) {
    // The fade scales this volume, so it is read before the first step, which comes with the next
    // update.
    movie->savedVolume = THPSimpleGetVolume();
    movie->skipped = 1;
    movie->fadeTime = 1.0f;
  }
}

// Returns 0 while the player is still busy, then 1 for a movie that ran through or 2 when a skip
// was pressed.
int Movie_isDone(const Movie* movie) {
  if (!movie || !THPSimpleIsDone()) return 0;
  THPSimpleAudioStop();
  return movie->skipped ? 2 : 1;
}

void Movie_Render(const Movie* movie) {
  if (!movie) return;
  THPSimpleDecode(0);

  GL_PushOrtho();
  glDisable(kGLAlphaTest);
  glDisable(kGLBlend);
  glDisable(kGLLighting);
  glDisable(kGLCullFace);
  glDisable(kGLDepthTest);
  glDepthMask(0);
  glEnable(kGLTexture2D);
  GXInvalidateTexAll();  // the player has written new pictures into the planes
  // Units 0, 1 and 2 take Y, U and V for the YUV combine. Counting down leaves unit 0 active for
  // the code that follows.
  for (int unit = 2; unit >= 0; --unit) {
    glActiveTexture((u32)unit);
    glEnable(kGLTexture2D);
    glBindTexture(kGLTexture2D, movie->textures[unit]);
    glTexEnvi(0, 0, kCombineYuv);
  }
  glColor3f(movie->level, movie->level, movie->level);
  Strip();
  // Texturing goes off on all three units and modulate comes back, so the black strip below is
  // drawn in plain colour.
  for (int unit = 2; unit >= 0; --unit) {
    glActiveTexture((u32)unit);
    glTexEnvi(0, 0, kCombineModulate);
    glDisable(kGLTexture2D);
  }
  // The YUV program takes no colour, so the fade darkens the picture with black laid over it.
  if (movie->level < 1.0f) {
    const u32 src = __gl.blend.src, dst = __gl.blend.dst;
    glEnable(kGLBlend);
    glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    // At level 0.25 the black has alpha 0.75 and leaves a quarter of the picture's brightness.
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f - movie->level);
    Strip();
    glDisable(kGLBlend);
    glBlendFunc(src, dst);
  }
  GL_PopOrtho();
  // Depth writes, depth test and culling are switched on whatever their state was before the call.
  glDepthMask(1);
  glEnable(kGLDepthTest);
  glEnable(kGLCullFace);
}

void Movie_Delete(Movie* movie) {
  if (!movie) return;
  // The player is closed before its work buffer is freed, since it loads and decodes into that
  // memory.
  THPSimpleClose();
  THPSimpleQuit();
  // The plane textures show the player's buffer: they go with it.
  glDeleteTextures(3, movie->textures);
  if (movie->workBuffer) Mem_Free(movie->workBuffer);
  Mem_Free(movie);
  wiigl_HomeMenu_Reset();
}
