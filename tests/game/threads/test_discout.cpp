// Power-on with the disc out of the drive (tools/sessions/discout.txt), replayed headless at 60
// frames a second over the test disc: the start-up files cannot be read, so the game's root
// shows the drive's message in the console's own font until the disc is back at 2 s; then the
// start-up goes on as ever and the game flow reaches the title world. A frame drawn while the
// disc is out shows the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/gameroot.h"
#include "game/unittestgame.h"
#include "platform/gx/gxstandin.h"
#include "platform/vi/vihost.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

class DiscOut : public SessionReplayOf<"discout"> {};

// The lit pixels (a channel above 16) of the shown picture: their count and the rows and
// columns they span.
struct Lit {
  int count = 0, top = 480, bottom = -1, left = 640, right = -1;
};
Lit LitPixels() {
  Lit lit;
  std::vector<u8> rgb;
  int w = 0, h = 0;
  if (!VIHost_GetShownFrame(&rgb, &w, &h)) return lit;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const u8* p = &rgb[(size_t)(y * w + x) * 3];
      if (std::max({p[0], p[1], p[2]}) <= 16) continue;
      ++lit.count;
      lit.top = std::min(lit.top, y), lit.bottom = std::max(lit.bottom, y);
      lit.left = std::min(lit.left, x), lit.right = std::max(lit.right, x);
    }
  return lit;
}

TEST_F(DiscOut, TheRootShowsTheDrivesMessageInTheConsoleFontUntilTheDiscIsBackThenStartsUp) {
  int firstOut = -1, lastOut = -1, outFrames = 0;
  double shownShare = -1.0;  // the share of the picture lit, drawn 1.5 s in with the disc out
  Lit shown;
  while (!PadHost_ReplayFinished() && mFrame < 51 * 60) {
    // The frames before the one looked at are drawn as well (the picture shown is the one
    // finished the frame before).
    const bool draw = mFrame + 1 > 90 - 4 && mFrame + 1 <= 90;
    GXStandIn_SetRasterEnabled(draw);
    Frame();
    GXStandIn_SetRasterEnabled(false);
    const bool out = mJob && mJob->update == Game_DvdError;
    if (out) {
      if (firstOut < 0) firstOut = mFrame;
      lastOut = mFrame;
      ++outFrames;
    }
    if (mFrame == 90 && out) {
      shownShare = NonBlack();
      shown = LitPixels();
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  const std::string road = Road();
  // From the first frames until the disc is back (2 s), the root's disc screen runs in place of
  // the start-up (its message in the console's font); once the disc is back it gives the
  // start-up back.
  EXPECT_GE(firstOut, 0) << road;
  EXPECT_LE(firstOut, 40) << road;
  EXPECT_NEAR(lastOut, 120, 6) << road;
  EXPECT_EQ(outFrames, lastOut - firstOut + 1) << road;
  // The picture 1.5 s in holds the message: more than half a percent of it lit, in the lines
  // of text the screen writes from (64, 400) within its 512 wide block.
  EXPECT_GT(shownShare, 0.005) << road;
  EXPECT_GE(shown.left, 60);
  EXPECT_LE(shown.right, 64 + 512 + 8);
  EXPECT_GT(shown.right - shown.left, 200) << "a line of text across the screen";
  // Then the start-up ran on to the title world.
  EXPECT_EQ(gtheUTGame.mState, (unsigned)UTGame::kTitleRunMission) << road;
  EXPECT_FALSE(mErrorScreen);
}

}  // namespace
