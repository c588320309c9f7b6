// A session test's checks are of two kinds. The watch (sessionwatch.h, the hero in view, the
// console's error lines, and what a test watches itself: cars over persons, walkers on the road)
// is what no session may show under any draw of the game's numbers. The story is what this
// recording makes happen: the hero boards the plane, the driver arrives, the foes are beaten.
// Played over other draws (Z_SESSION_SEED), the same input may meet a crowd that moves it
// elsewhere: a story that goes another way is no fault of the game.
//
// A test's story checks stand in the scope of a Story. Under the session's recorded seed, and
// under the seeds CI replays the session with (Z_CI_SEEDS, "Suite:seed ..."), they fail as any
// check does. Under any other seed the Story keeps their failures and, as it ends, prints one
// line for the first of them:
//   story: <Suite.Test> under seed <seed>: <file>:<line>: <the failure, its lines on one>
// (tools/sessionseeds.sh tells by it a story that went another way from a failed watch). A
// fatal check (ASSERT_*) that fails ends the test there as ever: the test's watch checks stand
// before its Story.
#pragma once
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "platform/pad/padhost.h"
#include "tests/game/threads/bootfixture.h"

// Whether a session test's story must hold under the draws it runs with: no seed given, the
// session's recorded seed, or one that CI replays the test's suite with.
inline bool StoryMustHold(const std::string& suite, u32* seedOut = nullptr) {
  u32 seed = 0;
  if (!SessionSeed(&seed)) return true;
  if (seedOut) *seedOut = seed;
  PadSessionSettings recorded{1, 0.0f};  // a session's seed unless its script gives one
  PadHost_GetSessionSettings(&recorded);
  if (recorded.seed == seed) return true;
  std::istringstream ci(Z_CI_SEEDS);
  for (std::string run; ci >> run;)
    if (run == suite + ":" + std::to_string(seed)) return true;
  return false;
}

class Story {
 public:
  static constexpr size_t kToldLength = 240;

  Story() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    mTest = t ? std::string(t->test_suite_name()) + "." + t->name() : "?";
    if (!StoryMustHold(t ? t->test_suite_name() : "", &mSeed))
      mKept.emplace(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &mResults);
  }
  Story(const Story&) = delete;
  Story& operator=(const Story&) = delete;
  ~Story() { End(); }

  // From here on checks fail as ever; the first kept failure, if any, is printed.
  void End() {
    if (!mKept) return;
    mKept.reset();
    for (int i = 0; i < mResults.size(); ++i) {
      const testing::TestPartResult& r = mResults.GetTestPartResult(i);
      if (!r.failed()) continue;
      // The failure's lines on one, spaces run together, cut at kToldLength.
      std::string what;
      for (const char c : std::string(r.message())) {
        if (c == '\n') {
          if (!what.empty() && what.back() != ' ') what += "; ";
        } else if (c != ' ' || (!what.empty() && what.back() != ' ')) {
          what += c;
        }
      }
      if (what.size() > kToldLength) what = what.substr(0, kToldLength) + "...";
      const std::string file = r.file_name() ? r.file_name() : "?";
      std::printf("story: %s under seed %u: %s:%d: %s\n", mTest.c_str(), mSeed,
                  file.substr(file.find_last_of('/') + 1).c_str(), r.line_number(), what.c_str());
      std::fflush(stdout);
      return;
    }
  }

 private:
  std::string mTest;
  u32 mSeed = 0;
  testing::TestPartResultArray mResults;
  std::optional<testing::ScopedFakeTestPartResultReporter> mKept;
};
