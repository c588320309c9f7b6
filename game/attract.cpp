/*
 * Plays the movies of a fixed table in turn: Start opens the current row, Update runs it and, when
 * it is done, frees it and moves the index on for the next Start.
 */
#include "game/attract.h"

#include "core/movie_avi.h"
#include "core/qornheap.h"
#include "render/gl.h"
#include "resources/blockheap.h"

namespace E3 {

const AttractMovieRow Attract::maMovies[kNumMovies] = {{"data/mov/m02_a", 640, 480, 0}};
int Attract::mMovieIndex = 0;
Movie* Attract::mpCurrentMovie = nullptr;

void Attract::Start() {
  // A movie still playing is deleted first, as its pointer is about to be overwritten.
  Stop();
  if (mMovieIndex < 0 || mMovieIndex >= kNumMovies) mMovieIndex = 0;
  const AttractMovieRow& row = maMovies[mMovieIndex];
  Mem_SetHeap(BlockHeap::GetHeapPointer());
  mpCurrentMovie = Movie_New(row.path, row.width, row.height, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, (f32)row.width,
                             (f32)row.height, row.language);
  Mem_SetHeap(nullptr);
}

void Attract::Stop() {
  if (!mpCurrentMovie) return;
  Movie_Delete(mpCurrentMovie);
  mpCurrentMovie = nullptr;
}

bool Attract::Update(Input* input, float dt) {
  if (!mpCurrentMovie) return true;
  Movie_Update(mpCurrentMovie, input, dt, 1);
  const int done = Movie_isDone(mpCurrentMovie);
  if (done != 1 && done != 2) return false;
  Stop();
  // With one row the index wraps from 1 back to 0 at once.
  if (++mMovieIndex >= kNumMovies) mMovieIndex = 0;
  return true;
}

void Attract::Render() {
  if (!mpCurrentMovie) return;
  glDisable(kGLBlend);
  Movie_Render(mpCurrentMovie);
}

}  // namespace E3
