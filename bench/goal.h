// How the benchmarks state their goals: each a ratio of two figures measured side by side in one
// run (the work beside a peer doing the same work another way, or the slowest step of a run
// beside its mean step), never a time of its own, on a line that `make bench` gathers:
//
//   goal: <what> at most <limit> x <peer> (<how it was measured>): <figure> x: met
//
// ("MISSED" where the figure is over the limit). Machines differ in speed and in what else
// they run; a ratio of two figures taken together holds on any of them.
#pragma once
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace bench {

// Prints the goal line; true when the figure is within the limit.
inline bool GoalAtMost(const char* what, double limit, const char* peer, const char* how, double figure) {
  const bool met = figure <= limit;
  std::printf("goal: %s at most %.2g x %s (%s): %.2f x: %s\n", what, limit, peer, how, figure, met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

// The figure a fraction q of the way up the sorted figures (the one at q x their count, counted
// from 0): 0.5 the median (the upper one of an even count), 0.9 the 90th percentile.
inline double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  const size_t at = std::min(v.size() - 1, (size_t)(q * (double)v.size()));
  std::nth_element(v.begin(), v.begin() + (long)at, v.end());
  return v[at];
}

inline double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// A ratio where the peer took no time at all counts as missed.
inline double Ratio(double figure, double peer) { return peer > 0.0 ? figure / peer : 1e9; }

// The steps of several runs of the same steps (runs[r][s]: step s of run r), each step's time
// the median of its runs, so that a step the host delayed in one run does not count; the
// runs' common length is taken.
inline std::vector<double> StepMedians(const std::vector<std::vector<double>>& runs) {
  size_t steps = runs.empty() ? 0 : runs[0].size();
  for (const std::vector<double>& r : runs) steps = std::min(steps, r.size());
  std::vector<double> medians(steps), column(runs.size());
  for (size_t s = 0; s < steps; ++s) {
    for (size_t r = 0; r < runs.size(); ++r) column[r] = runs[r][s];
    medians[s] = Median(column);
  }
  return medians;
}

// The slowest step of a run beside its mean step.
struct Slowest {
  double mean = 0.0, slowest = 0.0;
  int at = -1;  // which step (0: the first timed)
  double Ratio() const { return bench::Ratio(slowest, mean); }
};

inline Slowest SlowestOverMean(const std::vector<double>& steps) {
  Slowest s;
  for (size_t i = 0; i < steps.size(); ++i) {
    s.mean += steps[i];
    if (steps[i] > s.slowest) s.slowest = steps[i], s.at = (int)i;
  }
  if (!steps.empty()) s.mean /= (double)steps.size();
  return s;
}

}  // namespace bench
