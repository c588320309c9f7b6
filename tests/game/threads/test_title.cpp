// The first boot (tools/sessions/title.txt), replayed headless in this process at 60 frames a
// second over a console without save files: the warning pages, the storage check's question
// answered, the logo movie, then the title world. Its level (data/levels/title) is loaded
// alone and has no bodies: the title's hero ("player_title") walks the path of the title's
// start marker with no body in the physics, and stands at its start,
// on the walking ground, in every frame the title world runs. The title world is the game's
// first picture: its level shows, lit, between the title's two banners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "person/personsim.h"
#include "physics/splinelocomotion.h"
#include "platform/gx/gxstandin.h"
#include "platform/vi/vihost.h"
#include "player/playermgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

class Title : public SessionReplayOf<"title"> {
 protected:
  bool SavedBefore() const override { return false; }
};

TEST_F(Title, TheTitleWorldsHeroStandsAtTheTitlesStartWhileTheWorldRuns) {
  int running = 0, onPath = 0;
  float lowest = 1e9f, highest = -1e9f, farthest = 0.0f;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 50) {
    // The session's last frames are drawn (the picture shown is the one finished the frame
    // before).
    GXStandIn_SetRasterEnabled(mFrame >= 60 * 48 - 4);
    Frame();
    GXStandIn_SetRasterEnabled(false);
    const unsigned state = gtheUTGame.mState;
    if (state != UTGame::kTitlePreRunMission && state != UTGame::kTitleRunMission) continue;
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    ASSERT_NE(hero, nullptr) << Road();
    ++running;
    onPath += dynamic_cast<const SplineLocoMotion*>(hero->mpLocoMotion) != nullptr;
    lowest = std::min(lowest, hero->mPos.y);
    highest = std::max(highest, hero->mPos.y);
    farthest = std::max(farthest, std::hypot(hero->mPos.x - 11.0f, hero->mPos.z - 14.0f));
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  // The title world ran for the session's last seconds, its hero at the title's start (11 0 14)
  // on the walking ground in every frame.
  EXPECT_EQ(gtheUTGame.mState, (unsigned)UTGame::kTitleRunMission) << Road();
  EXPECT_GT(running, 60 * 5) << Road();
  EXPECT_EQ(onPath, running);
  EXPECT_NEAR(lowest, 0.0f, 0.01f);
  EXPECT_NEAR(highest, 0.0f, 0.01f);
  EXPECT_LT(farthest, 0.01f);
  EXPECT_FALSE(mErrorScreen);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();
  // Between the banners (rows 170 to 400 of the picture) the level shows: its grass, its
  // walk and the sky, not black (no channel above 16) in at least a third of the pixels.
  std::vector<u8> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(VIHost_GetShownFrame(&rgb, &w, &h));
  ASSERT_EQ(h, 480);
  int lit = 0, all = 0;
  for (int y = 170; y <= 400; ++y)
    for (int x = 0; x < w; ++x, ++all) {
      const u8* p = &rgb[(size_t)(y * w + x) * 3];
      lit += std::max({p[0], p[1], p[2]}) > 16;
    }
  EXPECT_GT(lit * 3, all) << lit << " of " << all << " pixels between the banners are lit";
  EXPECT_FALSE(mCapture->Contains("SplineLocoMotion")) << mCapture->Text();  // its path was there
}

}  // namespace
