// Attract mode: a demonstration movie over the whole screen that returns to the title when
// it ends or the player skips it. Static members only; main thread.
#pragma once
#include "core/types.h"

struct Input;
struct Movie;

namespace E3 {

// One movie of attract mode: its path below the disc root without extension, its size and
// the language it plays in.
struct AttractMovieRow {
  const char* path;
  u32 width, height;
  int language;
};

class Attract {
 public:
  static constexpr int kNumMovies = 1;
  static const AttractMovieRow maMovies[kNumMovies];

  // Opens the movie of the current row (on the block heap); none when it is not on the disc.
  static void Start();
  // Deletes the playing movie, if any.
  static void Stop();
  // True when attract mode is over: at once without a movie; else once the movie has ended
  // or was skipped (A or PLUS on the input), when it is deleted and the next row comes up.
  static bool Update(Input* input, float dt);
  // Draws the movie, without blending.
  static void Render();

  static int mMovieIndex;         // the row played next
  static Movie* mpCurrentMovie;  // null while none plays
};

}  // namespace E3
