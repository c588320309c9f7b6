// How fast the machine ran a benchmark's thread, for setting the figures of one run beside
// another's: a fixed loop of dependent additions (one a clock cycle on the processors the game
// runs on), timed in 9 short rounds of 2 M additions (about a millisecond each), the median rate
// in billions of additions a second. That is the clock the thread was given, in GHz: lower where
// its core was shared with other work or slowed down. The benchmarks print one reading before
// their figures and one after.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

inline double ClockProbeGHz() {
  constexpr int kRounds = 9, kAddsPerLoop = 8;
  constexpr long kLoops = 1L << 18;
  double rate[kRounds];
  for (double& r : rate) {
    unsigned long x = 0, k = 1;
    asm volatile("" : "+r"(k));  // (not known to the compiler: the additions stay)
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kLoops; ++i) {
      // Each addition waits for the one before.
      for (int a = 0; a < kAddsPerLoop; ++a) {
#if defined(__x86_64__)
        asm volatile("add %1, %0" : "+r"(x) : "r"(k));
#else
        x += k;
        asm volatile("" : "+r"(x));
#endif
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    asm volatile("" : : "r"(x));
    r = (double)kAddsPerLoop * (double)kLoops / seconds / 1e9;
  }
  std::sort(rate, rate + kRounds);
  return rate[kRounds / 2];
}

// One line: "clock probe <when>: 2.95 GHz ...".
inline void PrintClockProbe(const char* when) {
  std::printf("clock probe %s: %.2f GHz (dependent additions a second, the median of 9 rounds)\n", when,
              ClockProbeGHz());
  std::fflush(stdout);
}

}  // namespace bench
