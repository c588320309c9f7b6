// A session test's story (storycheck.h): under the recorded seed and CI's seeds its checks
// fail as any check does; under another seed its first missed check is told on one line and
// fails nothing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/game/threads/storycheck.h"

namespace {

// Z_SESSION_SEED set for a scope (unset with nullptr), put back as it was after.
struct SeedScope {
  explicit SeedScope(const char* seed) {
    if (const char* was = std::getenv("Z_SESSION_SEED")) mWas = was, mHad = true;
    if (seed)
      setenv("Z_SESSION_SEED", seed, 1);
    else
      unsetenv("Z_SESSION_SEED");
  }
  ~SeedScope() {
    if (mHad)
      setenv("Z_SESSION_SEED", mWas.c_str(), 1);
    else
      unsetenv("Z_SESSION_SEED");
  }
  std::string mWas;
  bool mHad = false;
};

TEST(StoryCheck, AStoryMustHoldUnderTheRecordedSeedAndTheSeedsCiReplaysItsSuiteWith) {
  {
    SeedScope s(nullptr);
    EXPECT_TRUE(StoryMustHold("Town"));
  }
  {
    SeedScope s("1");  // the seed a session records unless its script gives one
    EXPECT_TRUE(StoryMustHold("Town"));
    EXPECT_TRUE(StoryMustHold("Course"));
  }
  struct Case {
    const char* suite;
    const char* seed;
    bool must;
  } cases[] = {{"Town", "5", true}, {"Streets", "5", true}, {"Fight", "10", true}, {"Fight", "5", false},
               {"Town", "10", false}, {"Town", "27", false}, {"Course", "5", false}};
  for (const Case& c : cases) {
    SeedScope s(c.seed);
    EXPECT_EQ(StoryMustHold(c.suite), c.must) << c.suite << " under seed " << c.seed;
  }
}

TEST(StoryCheck, UnderAnotherSeedTheFirstMissedCheckIsToldAndFailsNothing) {
  {
    SeedScope s("1");
    EXPECT_NONFATAL_FAILURE(
        {
          Story story;
          ADD_FAILURE() << "the hero never boarded";
        },
        "the hero never boarded");
  }
  SeedScope s("27");
  testing::internal::CaptureStdout();
  {
    Story story;
    ADD_FAILURE() << "the hero never boarded\nstates: ...";
    ADD_FAILURE() << "the plane never flew";
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("story: StoryCheck.UnderAnotherSeedTheFirstMissedCheckIsToldAndFailsNothing under seed 27: "
                     "test_storycheck.cpp:"),
            0u)
      << out;
  EXPECT_NE(out.find(": Failed; the hero never boarded; states: ...\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("the plane never flew"), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
  // Once the story ends, checks fail as ever.
  Story story;
  story.End();
  EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "a watch check", "a watch check");
}

}  // namespace
