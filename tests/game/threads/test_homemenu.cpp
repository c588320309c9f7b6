// The HOME-button menu in play (tools/sessions/home.txt), replayed headless in this process at
// 60 frames a second over the test disc: HOME while the mission gets ready to run shows the
// unavailable-menu icon (the menu stays shut); HOME in play opens the menu over a still copy
// of the frame, the game frozen behind it even with the stick pushed; HOME closes it and the
// game goes on, the stick running the hero north.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/wii_hbm.h"
#include "person/personsim.h"
#include "player/playermgr.h"
#include "render/renderobjbin.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "ui/overlay.h"

namespace {

class HomeMenu : public SessionReplayOf<"home"> {
 protected:
  void TearDown() override {
    ObjBin_pDrawnHook = nullptr;
    SessionReplay::TearDown();
  }
};

int gIconDrawn = 0;  // the icon's draws in the frame being drawn

TEST_F(HomeMenu, IsUnavailableBeforePlayThenFreezesTheGameWhileOpen) {
  ObjBin_pDrawnHook = [](const ObjBin*, const RenderObj* obj) {
    gIconDrawn += obj->kind == kRenderObjCallback && obj->cb.fn == Overlay::RenderHBMBanIconCB;
  };
  const UTGame& g = gtheUTGame;
  // The icon: frames drawn, the phases it passed, its highest alpha, the states it showed in;
  // the menu meanwhile.
  int iconFrames = 0, phases = 0, openWithIcon = 0, iconInRun = 0;
  float iconAlpha = 0.0f;
  // The menu: the frames it was open, the first and last of them, and whether the game moved
  // behind it (its state timer, the hero).
  int openFrames = 0, opened = -1, closed = -1, openings = 0, movedWhileOpen = 0;
  float timerAtOpen = 0.0f;
  V_t heroAtOpen = {0, 0, 0}, heroAtClose = {0, 0, 0};
  bool wasOpen = false;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 60) {
    gIconDrawn = 0;
    Frame();
    const HBMmgr* hbm = HBMmgr::mpMgr;
    ASSERT_NE(hbm, nullptr);
    const Overlay* o = Overlay::mpOverlay;
    if (gIconDrawn) {
      ++iconFrames;
      iconInRun += g.mState == UTGame::kRun;
      openWithIcon += hbm->mMenuOpen;
    }
    if (hbm->mBannerActive) phases |= 1 << hbm->mBannerPhase;
    if (o) iconAlpha = std::max(iconAlpha, o->mHBMBanIconAlpha);
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    const bool open = HBMmgr::IsHomeMenuStart();
    if (open && !wasOpen) {
      ++openings;
      opened = mFrame;
      timerAtOpen = g.mStateTimer;
      if (hero) heroAtOpen = hero->mPos;
    }
    if (open) {
      ++openFrames;
      movedWhileOpen +=
          g.mStateTimer != timerAtOpen || (hero && (hero->mPos.x != heroAtOpen.x || hero->mPos.z != heroAtOpen.z));
    }
    if (!open && wasOpen) {
      closed = mFrame;
      if (hero) heroAtClose = hero->mPos;
    }
    wasOpen = open;
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  const std::string road = Road();
  // Before play the icon faded in, stood at full strength and faded out (phases 1 to 3 of the
  // banner, about 1.5 s), with no menu: the game had it switched off.
  EXPECT_EQ(phases & 0xE, 0xE) << road;
  EXPECT_FLOAT_EQ(iconAlpha, 1.0f);
  EXPECT_GT(iconFrames, (int)(1.2f * 60)) << road;
  EXPECT_LT(iconFrames, (int)(1.8f * 60)) << road;
  EXPECT_EQ(iconInRun, 0);
  EXPECT_EQ(openWithIcon, 0);
  ASSERT_NE(Overlay::mpOverlay, nullptr);
  EXPECT_EQ(Overlay::mpOverlay->mpHBMBanIconEntry, nullptr);  // released after the fade-out
  // In play the menu opened once, for the 3 s between the presses, the game frozen behind it
  // although the stick was pushed; then the game went on with the hero's run north.
  EXPECT_EQ(openings, 1) << road;
  EXPECT_NEAR(openFrames, 3 * 60, 3) << road;
  EXPECT_EQ(movedWhileOpen, 0);
  ASSERT_GT(closed, opened);
  EXPECT_EQ(g.mState, UTGame::kRun) << road;
  EXPECT_GT(g.mStateTimer, timerAtOpen + 3.0f);
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  EXPECT_GT(hero->mPos.z - heroAtClose.z, 2.5f) << hero->mPos.x << " " << hero->mPos.z;
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
}

}  // namespace
