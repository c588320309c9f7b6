// The boot road over the test disc, the whole program headless at 20 frames a second: the
// warning pages (the Nunchuk page's whole text), start-up, the storage check, the legal screens, the logo movie and the title
// world, with the pages' timing, the presses that count and those that do not, a skipped
// movie, and discs that lack the status script or the pages of the console's language.
#include <gtest/gtest.h>

#include <filesystem>

#include "anim/cs_skelanim.h"
#include "core/movie_avi.h"
#include "player/playermgr.h"
#include "resources/skelanimstr.h"
#include "resources/texromstr.h"
#include "tests/game/threads/bootfixture.h"

namespace {

using Boot = BootFixture;

// Frames of a given number of seconds.
constexpr int Secs(float s) { return (int)(s * BootFixture::kFps + 0.5f); }

// Runs until the flow enters the state (true), at most the given frames.
bool ReachState(BootFixture* f, unsigned state, int frames) {
  return f->RunUntil([&] { return gtheUTGame.mState == state; }, frames);
}

TEST_F(Boot, TheBootRoadEndsInTheTitleWorldWithAPressTwoSecondsIntoEachWarning) {
  const UTGame& g = gtheUTGame;
  std::string page;  // the Nunchuk page's text as its last text pass drew it
  for (unsigned warning : {UTGame::kStrapWarning, UTGame::kNunchukWarning}) {
    ASSERT_TRUE(ReachState(this, warning, Secs(20))) << warning << Road();
    for (int i = 0; i < Secs(2.0f); ++i) Frame();
    for (int i = 0; const glTextBase* item = glTextMgr::DrawnItem(i); ++i)
      if (warning == UTGame::kNunchukWarning && item->mColour[0] == 0.0f && item->mColour[3] == 1.0f)
        page += (page.empty() ? "" : " ") + std::string(item->mText);
    Frame(KPAD_BUTTON_A);
    Frame();
  }
  float logos = 0.0f;
  int movieFrames = 0;
  bool skipped = false;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (g.mState == UTGame::kBootLogos && g.mBootLogoTimer > logos) logos = g.mBootLogoTimer;
        if (g.mState == UTGame::kMovies && g.mpMovie) {
          ++movieFrames;
          skipped = skipped || g.mpMovie->skipped;
        }
        return g.mState == UTGame::kTitleRunMission;
      },
      Secs(60)))
      << Road();
  const std::vector<unsigned> road = {0, 43, 44, 1, 2, 22, 3, 25, 26, 27, 28, 29};
  EXPECT_EQ(mStates, road);
  // The Nunchuk page shows its whole text, line by line.
  EXPECT_EQ(page, "Attach the Nunchuk to the Wii Remote. Hold both firmly and keep the strap on your wrist while you "
                  "play.");
  EXPECT_FALSE(mErrorScreen);
  EXPECT_GT(logos, 5.0f);
  // The one movie on the disc (a second long) played to its end; the other five are not there.
  EXPECT_FALSE(skipped);
  EXPECT_GE(movieFrames, Secs(1.0f));
  // The presses ended both warnings early: 2.5 s of page and fade-in and the fade-out.
  EXPECT_LT(FramesIn(UTGame::kStrapWarning), Secs(4.0f));
  EXPECT_LT(FramesIn(UTGame::kNunchukWarning), Secs(4.0f));
  // The title world runs with its pictures, its player and its grid.
  EXPECT_TRUE(g.PicturesReady(2));
  EXPECT_NE(g.mpCityMgr, nullptr);
  EXPECT_NE(PlayerMgr::GetPos(0), nullptr);
  EXPECT_EQ(g.mpActiveController, Sys_Input1);
  EXPECT_TRUE(HBMmgr::IsStartUpReady());
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  EXPECT_EQ(g.mState, (unsigned)UTGame::kTitleRunMission);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();
  if (getenv("BOOT_CONSOLE")) std::printf("%s\n%s\n", Road().c_str(), mCapture->Text().c_str());
}

TEST_F(Boot, StrapPagesFlipEveryFiveSecondsAndEndAtTwentyWhileEarlyPressesAndHomeAreIgnored) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kStrapWarning && g.mStep == 3; }, Secs(20)));
  const int shown = mFrame;
  std::vector<int> flips;
  s32 page = g.mWarningPage;
  EXPECT_EQ(page, 1);
  int step4 = -1;
  for (int i = 0; i < Secs(21.0f) && g.mState == UTGame::kStrapWarning; ++i) {
    // A before the first second of a picture, HOME after it: neither ends the pages.
    const int t = mFrame - shown;
    Frame(t == Secs(0.5f) || t == Secs(10.5f) ? KPAD_BUTTON_A : t == Secs(3.0f) ? KPAD_BUTTON_HOME : 0);
    if (g.mWarningPage != page) {
      page = g.mWarningPage;
      flips.push_back(mFrame - shown);
    }
    if (step4 < 0 && g.mStep == 4) step4 = mFrame - shown;
  }
  EXPECT_EQ(flips, (std::vector<int>{Secs(5), Secs(10), Secs(15)}));
  EXPECT_EQ(step4, Secs(20));
  EXPECT_FALSE(HBMmgr::mpMgr->mMenuOpen);
  EXPECT_TRUE(ReachState(this, UTGame::kNunchukWarning, Secs(2)));
  // The Nunchuk page leaves by itself after five seconds.
  EXPECT_TRUE(ReachState(this, UTGame::kStartup, Secs(7)));
  EXPECT_GE(FramesIn(UTGame::kNunchukWarning), Secs(6.0f));
}

TEST_F(Boot, APressSkipsTheLogoMovie) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kMovies && g.mpMovie; }, Secs(60)));
  Frame(KPAD_BUTTON_A);
  Frame();
  ASSERT_NE(g.mpMovie, nullptr);
  EXPECT_TRUE(g.mpMovie->skipped);
  EXPECT_TRUE(ReachState(this, UTGame::kTitleLoadTitle, Secs(3)));
}

// The disc's global stream files, registered on the boot road, answer what they hold: the
// game-over pictures streamed from "data/gtex_s", an animation from "data/a_strm_s".
TEST_F(Boot, TheGlobalStreamFilesAnswerTheirRecords) {
  ASSERT_TRUE(ReachState(this, UTGame::kTitleRunMission, Secs(80))) << Road();
  EXPECT_FALSE(mCapture->Contains("not on the disc")) << mCapture->Text();
  StreamDataEntry* entries[] = {TexRomStr::Create(0x9A99391D, 0, 0), TexRomStr::Create(0xC490F618, 0, 0),
                                SkelAnimStr::Create(Str_Crc32("plyr_nod"), 0, 0)};
  for (StreamDataEntry* e : entries) ASSERT_NE(e, nullptr);
  EXPECT_TRUE(RunUntil(
      [&] {
        for (StreamDataEntry* e : entries)
          if (!e->Is(StreamDataEntry::kReady)) return false;
        return true;
      },
      Secs(5)))
      << mCapture->Text();
  const SkelAnim* nod = static_cast<SkelAnimStr*>(entries[2])->SkelAnim();
  ASSERT_NE(nod, nullptr);
  EXPECT_EQ(SkelAnim_NumAnims(nod), 1u);
  EXPECT_NE(SkelAnim_RotAnim(nod, 0), nullptr);
  for (StreamDataEntry* e : entries) e->Delete(0);
}

// The test disc without its status script.
class BootWithoutStatusScript : public BootFixture {
 protected:
  std::string Disc() const override { return mDisc; }
  void SetUp() override {
    mDisc = (std::filesystem::temp_directory_path() / ("zendrabo_boot_" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(mDisc);
    std::filesystem::copy(Z_TEST_DISC, mDisc, std::filesystem::copy_options::recursive);
    std::filesystem::remove(mDisc + "/data/scripts/utiistat.ds");
    BootFixture::SetUp();
  }
  void TearDown() override {
    BootFixture::TearDown();
    std::filesystem::remove_all(mDisc);
  }
  std::string mDisc;
};

TEST_F(BootWithoutStatusScript, TheBootGoesOnWithAConsoleLine) {
  ASSERT_TRUE(ReachState(this, UTGame::kTitleRunMission, Secs(80)));
  EXPECT_TRUE(mCapture->Contains("no status script after start-up"));
  EXPECT_EQ(gtheUTGame.mStatusScriptLoaded, 0);
}

TEST_F(Boot, PagesThatAreNotOnTheDiscAreSkipped) {
  // German pages, legal screens and title pictures are not on the test disc.
  SCSetLanguage(SC_LANG_GERMAN);
  ASSERT_TRUE(ReachState(this, UTGame::kTitleRunMission, Secs(60)));
  SCSetLanguage(SC_LANG_ENGLISH);
  EXPECT_EQ(FramesIn(UTGame::kStrapWarning), 1);
  EXPECT_TRUE(mCapture->Contains("strap warning picture ba43afb1 is on no disc file"));
  EXPECT_TRUE(mCapture->Contains("legal screen picture"));
  EXPECT_TRUE(mCapture->Contains("title picture"));
  EXPECT_FALSE(gtheUTGame.PicturesReady(2));
}

}  // namespace
