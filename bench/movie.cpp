// Movie benchmark, one core: a 640 x 480 movie of the numbered pattern with stereo sound,
// played from a disc folder. Each frame the clock moves on one movie frame and
// Movie_Render decodes the frame due (its read, the JPEG decode into the three planes) and
// draws it over the whole screen. The decode alone (THPSimpleDecode) is timed in the same
// run, frames taken in turn.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/movie_avi.h"
#include "core/qornheap.h"
#include "platform/audio/ai.h"
#include "platform/os/os.h"
#include "platform/os/ostime.h"
#include "render/gl.h"
#include "tests/support/tempdisc.h"
#include "tools/thpwriter.h"

namespace {

constexpr double kBudgetMs = 4.0;
constexpr int kMovieFrames = 30;

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Movie* Start() { return Movie_New("data/mov/bench", 640, 480, 0, 0, 640, 480, 0, 0, 1, 1, 0); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  thpwriter::Movie movie;
  std::string error;
  std::vector<u8> bytes;
  if (!thpwriter::ParseText("size 640 480\nrate 30\nsound 32000 2\npattern " + std::to_string(kMovieFrames) + "\n", ".",
                            &movie, &error) ||
      !thpwriter::Write(movie, &bytes, &error)) {
    std::printf("bench_movie: %s\n", error.c_str());
    return 1;
  }
  TempDisc disc;
  disc.Add("data/mov/bench.thp", std::string(bytes.begin(), bytes.end()));
  disc.Mount();
  wiiglInit();
  OSSetManualTime(true, OSSecondsToTicks(10.0));

  // Frames alternate between the whole render and the decode alone; each takes a new frame.
  std::vector<double> render, decode;
  for (int r = 0; r < rounds; ++r) {
    Movie* m = Start();
    if (!m) {
      std::printf("bench_movie: the movie does not open\n");
      return 1;
    }
    for (int f = 0; f < kMovieFrames; ++f) {
      const double t0 = Now();
      if (f % 2)
        THPSimpleDecode(0);
      else
        Movie_Render(m);
      (f % 2 ? decode : render).push_back(Now() - t0);
      OSAdvanceManualTime(OSSecondsToTicks(1.0 / 30));
    }
    Movie_Delete(m);
  }
  std::sort(render.begin(), render.end());
  std::sort(decode.begin(), decode.end());
  const double renderMedian = render[render.size() / 2], decodeMedian = decode[decode.size() / 2];
  std::printf("bench_movie: %d frames of 640 x 480 each way\n", (int)render.size());
  std::printf("  decode and draw  median %.3f ms  best %.3f ms  (budget %.1f ms: %s)\n", renderMedian, render[0],
              kBudgetMs, renderMedian <= kBudgetMs ? "fits" : "OVER");
  std::printf("  decode alone     median %.3f ms  best %.3f ms  (%.0f%% of the whole)\n", decodeMedian, decode[0],
              100.0 * decodeMedian / renderMedian);
  AIReset();
  return 0;
}
