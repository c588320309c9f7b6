// Voice mixer benchmark: 32 voices (rates from 8 to 48 kHz, mono and stereo, loops and
// one-shots) with every volume changed every frame, mixed at 32 kHz in frames of 1/60 s,
// on this one thread. Prints the mean and the slowest frame's mix time of the best round and
// the share of a core the mix takes.
//
// The goal: the slowest frame's mix at most 3 x the mean frame's, each frame's time the median of
// its time in the rounds (every round mixes the same frames), so that a frame the host delayed in
// one round does not count: no frame's mix (a loop's wrap, a rate's step) comes late to the
// output.
//
// Usage: bench_audiomix [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/bigendian.h"
#include "platform/audio/ax.h"

namespace {

constexpr int kVoices = 32;
constexpr int kFrames = 600;  // 10 s of output
constexpr double kGoalSlowestOverMean = 3.0;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const u32 rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  AXInit();
  bench::PrintClockProbe("before");
  std::vector<std::vector<u8>> pcm(kVoices);
  std::vector<s32> voices;
  for (int v = 0; v < kVoices; ++v) {
    AXVoiceSource s;
    s.channels = 1 + v % 2;
    s.rate = rates[v % 7];
    s.loop = v % 3 != 0;
    s.frames = s.loop ? s.rate : s.rate * 20;  // one-shots outlast the run
    pcm[v].resize((size_t)s.frames * s.channels * 2);
    for (u32 i = 0; i < s.frames * s.channels; ++i)
      be_store<s16>(&pcm[v][i * 2], (s16)(3000 * std::sin(i * (0.01 + v * 0.003))));
    s.pcm = pcm[v].data();
    voices.push_back(AXVoiceAcquire(s, 0.5f));
  }
  std::vector<s16> out(2 * 534);
  double bestMean = 1e9, bestWorst = 0.0;
  std::vector<std::vector<double>> frames(rounds);  // every round's
  for (int r = 0; r < rounds; ++r) {
    for (s32 v : voices) AXVoiceFree(v);
    voices.clear();
    for (int v = 0; v < kVoices; ++v) {
      AXVoiceSource s;
      s.channels = 1 + v % 2;
      s.rate = rates[v % 7];
      s.loop = v % 3 != 0;
      s.frames = (u32)(pcm[v].size() / 2 / s.channels);
      s.pcm = pcm[v].data();
      voices.push_back(AXVoiceAcquire(s, 0.5f));
      AXVoiceStart(voices.back());
    }
    double total = 0.0, worst = 0.0, carry = 0.0;
    for (int f = 0; f < kFrames; ++f) {
      carry += 32000.0 / 60.0;
      const u32 n = (u32)(carry + 1e-6);
      carry -= n;
      const auto t0 = std::chrono::steady_clock::now();
      for (int v = 0; v < kVoices; ++v) AXVoiceSetVolume(voices[v], 0.5f + 0.4f * std::sin(f * 0.1f + v));
      AXMix(out.data(), n);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      total += ms;
      worst = std::max(worst, ms);
      frames[r].push_back(ms);
    }
    for (s32 v : voices)
      if (AXVoiceEnded(v)) {
        std::printf("a voice ended early\n");
        return 1;
      }
    if (total / kFrames < bestMean) {
      bestMean = total / kFrames;
      bestWorst = worst;
    }
  }
  std::printf("audiomix: %d voices, 32 kHz, frames of 1/60 s, best of %d rounds\n", kVoices, rounds);
  std::printf("  mean %.4f ms per frame, slowest %.4f ms\n", bestMean, bestWorst);
  std::printf("  %.1f%% of one core\n", bestMean / (1000.0 / 60.0) * 100.0);
  const bench::Slowest s = bench::SlowestOverMean(bench::StepMedians(frames));
  std::printf("  each frame the median of its %d rounds: mean %.4f ms, slowest %.4f ms (frame %d)\n", rounds, s.mean,
              s.slowest, s.at);
  char how[96];
  std::snprintf(how, sizeof how, "each frame the median of its %d rounds, %d frames", rounds, kFrames);
  bench::GoalAtMost("the mix's slowest frame", kGoalSlowestOverMean, "its mean frame", how, s.Ratio());
  bench::PrintClockProbe("after");
  AXQuit();
  return 0;
}
