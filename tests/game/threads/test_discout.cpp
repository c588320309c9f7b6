// Power-on with the disc out of the drive (tools/sessions/discout.txt), replayed headless at 60
// frames a second over the test disc: the start-up files cannot be read, so the game's root
// shows the drive's message in the console's own font until the disc is back at 0.4 s; then the
// start-up goes on as ever and the game flow reaches the title world.
#include <gtest/gtest.h>

#include <string>

#include "core/gameroot.h"
#include "game/unittestgame.h"
#include "tests/game/threads/bootfixture.h"

namespace {

class DiscOut : public SessionReplayOf<"discout"> {};

TEST_F(DiscOut, TheRootShowsTheDrivesMessageInTheConsoleFontUntilTheDiscIsBackThenStartsUp) {
  int firstOut = -1, lastOut = -1, outFrames = 0;
  while (!PadHost_ReplayFinished() && mFrame < 51 * 60) {
    Frame();
    const bool out = mJob && mJob->update == Game_DvdError;
    if (out) {
      if (firstOut < 0) firstOut = mFrame;
      lastOut = mFrame;
      ++outFrames;
    }
  }
  const std::string road = Road();
  // From the first frames until the disc is back (0.4 s), the root's disc screen runs in place of
  // the start-up (its message in the console's font); once the disc is back it gives the
  // start-up back.
  EXPECT_GE(firstOut, 0) << road;
  EXPECT_LE(firstOut, 10) << road;
  EXPECT_NEAR(lastOut, 24, 6) << road;
  EXPECT_EQ(outFrames, lastOut - firstOut + 1) << road;
  // Then the start-up ran on to the title world.
  EXPECT_EQ(gtheUTGame.mState, (unsigned)UTGame::kTitleRunMission) << road;
  EXPECT_FALSE(mErrorScreen);
}

}  // namespace
