// Movie benchmark, one core: a 640 x 480 movie of the numbered pattern with stereo sound,
// played from a disc folder. Each frame the clock moves on one movie frame and
// Movie_Render decodes the frame due (its read, the JPEG decode into the three planes) and
// draws it over the whole screen. The decode alone (THPSimpleDecode) is timed in the same
// run, frames taken in turn, and after each decode alone, libjpeg-turbo (the system's JPEG
// library, which the player decodes with) decoding the same picture (the movie writer's JPEG of
// that frame) into its three planes: the bare library beside the player's layer over it (the
// frame's read, the planes laid out as textures). The goal: the player's decode at most 2.5 x
// libjpeg-turbo's alone, the medians of their frames. The drawing (the movie's combiner program
// over the screen) is bench_raster's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>, which it needs

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/movie_avi.h"
#include "core/qornheap.h"
#include "platform/audio/ai.h"
#include "platform/os/os.h"
#include "platform/os/ostime.h"
#include "render/gl.h"
#include "tests/support/tempdisc.h"
#include "tools/thpwriter.h"

namespace {

constexpr double kGoalOverLibjpeg = 2.5;
constexpr int kMovieFrames = 30;

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Movie* Start() { return Movie_New("data/mov/bench", 640, 480, 0, 0, 640, 480, 0, 0, 1, 1, 0); }

// libjpeg-turbo's decode of a JPEG into its three planes, without colour conversion (raw data, a
// band of rows at a time); false where the picture is not 4:2:0.
bool DecodeWithLibjpeg(const std::vector<u8>& jpeg, std::vector<u8> planes[3]) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), (unsigned long)jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.raw_data_out = TRUE;
  cinfo.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&cinfo);
  const bool ok = cinfo.num_components == 3 && cinfo.max_v_samp_factor == 2 && cinfo.comp_info[0].h_samp_factor == 2;
  const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
  for (int c = 0; c < 3; ++c) planes[c].resize((size_t)(c ? w / 2 : w) * (c ? h / 2 : h) + 16 * (size_t)w);
  JSAMPROW rows[3][16];
  JSAMPARRAY bands[3] = {rows[0], rows[1], rows[2]};
  while (ok && cinfo.output_scanline < h) {
    for (int r = 0; r < 16; ++r) {
      rows[0][r] = &planes[0][(size_t)(cinfo.output_scanline + r) * w];
      if (r < 8)
        for (int c = 1; c < 3; ++c) rows[c][r] = &planes[c][(size_t)(cinfo.output_scanline / 2 + r) * (w / 2)];
    }
    jpeg_read_raw_data(&cinfo, bands, 16);
  }
  if (ok) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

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
  // The same pictures as the movie writer encodes them, for libjpeg-turbo.
  std::vector<std::vector<u8>> jpegs(kMovieFrames);
  for (int f = 0; f < kMovieFrames; ++f)
    if (!thpwriter::EncodeJpeg(movie.frames[f].rgb.data(), movie.width, movie.height, movie.quality, &jpegs[f],
                               &error)) {
      std::printf("bench_movie: %s\n", error.c_str());
      return 1;
    }
  std::vector<u8> planes[3];
  TempDisc disc;
  disc.Add("data/mov/bench.thp", std::string(bytes.begin(), bytes.end()));
  disc.Mount();
  wiiglInit();
  OSSetManualTime(true, OSSecondsToTicks(10.0));

  // Frames alternate between the whole render and the decode alone; each takes a new frame.
  bench::PrintClockProbe("before");
  std::vector<double> render, decode, library;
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
      if (f % 2) {
        const double t1 = Now();
        if (!DecodeWithLibjpeg(jpegs[f], planes)) {
          std::printf("bench_movie: libjpeg-turbo did not decode the picture into three planes\n");
          return 1;
        }
        library.push_back(Now() - t1);
      }
    }
    Movie_Delete(m);
  }
  std::sort(render.begin(), render.end());
  std::sort(decode.begin(), decode.end());
  std::sort(library.begin(), library.end());
  const double renderMedian = render[render.size() / 2], decodeMedian = decode[decode.size() / 2],
               libraryMedian = library[library.size() / 2];
  std::printf("bench_movie: %d frames of 640 x 480 each way\n", (int)render.size());
  std::printf("  decode and draw  median %.3f ms  best %.3f ms\n", renderMedian, render[0]);
  std::printf("  decode alone     median %.3f ms  best %.3f ms  (%.0f%% of the whole)\n", decodeMedian, decode[0],
              100.0 * decodeMedian / renderMedian);
  std::printf("  libjpeg-turbo    median %.3f ms  best %.3f ms  (the same pictures into three planes)\n",
              libraryMedian, library[0]);
  char how[96];
  std::snprintf(how, sizeof how, "the medians of %d frames each, taken in turn", (int)decode.size());
  bench::GoalAtMost("the movie player's decode", kGoalOverLibjpeg, "libjpeg-turbo's alone of the same pictures", how,
                    bench::Ratio(decodeMedian, libraryMedian));
  bench::PrintClockProbe("after");
  AIReset();
  return 0;
}
