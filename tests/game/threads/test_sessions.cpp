// Every session of tools/sessions keeps the hero in the view of the player's camera. The
// replays of the other tests here check it as they play their sessions (bootfixture.h); a
// session that no test replays is played here, made from its script, headless at its own
// frame rate over a console that has saved before, and checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pad/padhost.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/support/tempfiles.h"
#include "tools/padscript.h"

namespace {

// The sessions that no other test replays (known once the tests have been listed).
std::vector<std::string> UnlistedSessions() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(Z_SOURCE_DIR) + "/tools/sessions"))
    if (entry.path().extension() == ".txt" && !ReplayedSessions().count(entry.path().stem().string()))
      names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Session : public BootFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(PadScript_Parse(ReadWholeFile(std::string(Z_SOURCE_DIR) + "/tools/sessions/" + GetParam() + ".txt"),
                                &mScript, &error))
        << error;
    mFps = mScript.fps;
    mPath = TempPath("session_");
    ASSERT_TRUE(PadScript_Write(mScript, mPath.c_str(), &error)) << error;
    BootFixture::SetUp();
    ASSERT_TRUE(PadHost_StartReplay(mPath.c_str())) << mCapture->Text();
    CheckHeroInView(GetParam());
  }
  void TearDown() override {
    PadHost_StopSession();
    BootFixture::TearDown();
    std::remove(mPath.c_str());
  }

  PadScript mScript;
  std::string mPath;
};

TEST_P(Session, KeepsTheHeroInView) {
  const int frames = (int)(mScript.length * mScript.fps) + 1;
  while (!PadHost_ReplayFinished() && mFrame < frames) Frame();
  EXPECT_TRUE(PadHost_ReplayFinished()) << Road();
}

INSTANTIATE_TEST_SUITE_P(Unlisted, Session, ::testing::ValuesIn(UnlistedSessions()),
                         [](const ::testing::TestParamInfo<std::string>& session) { return session.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Session);

}  // namespace
