// The notice board (tools/sessions/guestbook.txt), replayed headless at 60 frames a second over
// the test disc: the credits from the title world, then in the mission the board's page of
// buttons, a name signed on the on-screen keyboard and one the filter refuses, the rocking
// rhythm meter, the court's gate shut and opened again under its courier's feet, and the
// console's faults one after another (an extension the game cannot use, the nunchuk and the
// remote lost, a second remote, the disc taken out, a disc too slow for the streaming), each
// answered by its screen and play going on once it is mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "components/gameplay/aimapctrlcomponent.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "core/qornsys_wii.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "ui/buttonelement.h"
#include "ui/rockingrhythmelement.h"
#include "ui/virtualkeyboardelement.h"

namespace {

class Guestbook : public SessionReplayOf<"guestbook"> {
 protected:
  // Whether the states entered include these, in this order (others between them).
  bool Entered(const std::vector<unsigned>& seq) const {
    size_t at = 0;
    for (unsigned s : mStates)
      if (at < seq.size() && s == seq[at]) ++at;
    return at == seq.size();
  }
};

std::string ScriptString(const char* name) {
  const VM::VarType* v = VM::GetVar(Str_Crc32(name));
  return v && v->type == VM::TYPE_STRING ? VM::GetString(v) : "";
}
bool ScriptTrue(const char* name) {
  const VM::VarType* v = VM::GetVar(Str_Crc32(name));
  return v && VM::Truth(v);
}

// The goal court (x 0..5, z 32..36) and the lane east of it (x 9..10, z 32..38).
bool InCourt(const V_t& p) { return p.x < 5.0f && p.z > 32.5f && p.z < 35.5f; }
bool InLane(const V_t& p) { return p.x > 8.5f && p.z > 32.5f && p.z < 37.5f; }

TEST_F(Guestbook, TheBoardsPageKeyboardAndMeterRunTheGateTurnsTheCourierAndEveryFaultGivesPlayBack) {
  std::set<int> hoveredItems;
  bool sawRefusedName = false, sawKeyboard = false, sawMeter = false, meterAfterRocked = false;
  float mostProgress = 0.0f;
  int shutFrames = 0, switchMismatches = 0, courtWhileShut = 0, laneWhileShut = 0, courtAfterOpen = 0;
  // The courier's jumps over the court's gap, north (out) and south (back), with where each
  // began; the frames it walked the lane with the gate open.
  int jumpsNorth = 0, jumpsSouth = 0, laneAfterOpen = 0;
  float jumpFromZ = -1.0f;
  int barDownFrames = 0, barUpFrames = 0, secondRemoteFrames = 0, secondRemoteConnected = 0, secondRemoteOutOfPlay = 0;
  bool everShut = false;
  while (!PadHost_ReplayFinished() && mFrame < 120 * 60) {
    Frame();
    // A second remote switched on in play (99.5 s to 101.5 s): the game has room for one
    // player and leaves it out, and play goes on.
    if (mFrame > 99.6f * 60 && mFrame < 101.4f * 60) {
      ++secondRemoteFrames;
      secondRemoteConnected += Sys_Inputs[1] && Sys_Inputs[1]->connected;
      secondRemoteOutOfPlay += gtheUTGame.mState != UTGame::kRun;
    }
    if (!VM::IsCreated() || gtheUTGame.mState != UTGame::kRun) continue;
    // The page's buttons: which item the pointer is over.
    if (const Overlay* o = Overlay::mpOverlay)
      for (int i = 0; i < o->mnButtons; ++i)
        if (const ButtonElement* b = o->mapButtons[i]; b && b->mHovered && b->mUserData.type == VM::TYPE_NUMBER)
          hoveredItems.insert((int)VM::GetNumber(&b->mUserData));
    if (const auto* kb = Shown<VirtualKeyboardElement>()) {
      sawKeyboard = true;
      sawRefusedName |= kb->mRejected && std::string(kb->mText) == "zzz";
    }
    if (const auto* meter = Shown<RockingRhythmElement>()) {
      sawMeter = true;
      mostProgress = std::max(mostProgress, meter->mProgress);
      meterAfterRocked |= ScriptNumber("board_rocked") > 0;
    }

    // The gate: the walking map's switch follows the board; the courier keeps out of the court
    // while it is shut (round by the lane) and goes through it once it is open again.
    const bool shut = ScriptTrue("board_gateshut");
    everShut |= shut;
    shutFrames += shut;
    ComponentContainer* gate = ComponentContainerMgr::FindContainer((int)Str_Crc32("testgrid_gate"));
    auto* sw = gate ? static_cast<AiMapCtrlComponent*>(gate->GetComponentByType(AiMapCtrlComponent::kType)) : nullptr;
    if (sw) switchMismatches += (sw->mActive != 0) == shut;
    if (ComponentContainer* bar = ComponentContainerMgr::FindContainer((int)Str_Crc32("court_bar"))) {
      const float up = Corvanth::Math::MtxRow(*bar->GetWorldMtx(), 1).y;  // the arm's length axis: upright 1, down 0
      barDownFrames += shut && std::fabs(up) < 0.05f;
      barUpFrames += everShut && !shut && up > 0.95f;
    }
    if (AiNpc* courier = AiSpatialMgr::FindAi((int)Str_Crc32("court_courier")); courier && courier->mVars.mpPerson) {
      const V_t at = courier->mVars.mpPerson->mPos;
      if (std::getenv("Z_GUESTBOOK_TRACE") && mFrame % 15 == 0)
        std::printf("%5d %6.2f courier %.2f %.2f %.2f state %d legs %.0f gate %s\n", mFrame, mFrame / 60.0f, at.x, at.y,
                    at.z, courier->mVars.mpPerson->mState, ScriptNumber("courier_legs"), shut ? "shut" : "open");
      if (shut) {
        courtWhileShut += InCourt(at);
        laneWhileShut += InLane(at);
      } else {
        courtAfterOpen += InCourt(at);
        laneAfterOpen += everShut && InLane(at);
      }
      const bool jumping = courier->mVars.mpPerson->mState == PersonSim::kStateJump;
      if (jumping && jumpFromZ < 0.0f) jumpFromZ = at.z;
      if (!jumping && jumpFromZ >= 0.0f) {
        (at.z > jumpFromZ ? jumpsNorth : jumpsSouth) += 1;
        jumpFromZ = -1.0f;
      }
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  const std::string road = Road();

  // The credits from the title world, and back to it.
  EXPECT_TRUE(Entered({UTGame::kTitleEndToCredits, UTGame::kCreditsRunMission, UTGame::kTitleEndToTitle,
                       UTGame::kTitleEndToNewGame, UTGame::kRun}))
      << road;

  // The page's four buttons each had the pointer over them, and their hover function ran.
  EXPECT_EQ(hoveredItems, (std::set<int>{1, 2, 3, 4})) << road;
  EXPECT_GE(ScriptNumber("board_hovers"), 4.0f);
  // One name was signed ("Kai"); the filter refused "zzz", and that keyboard was left with
  // Cancel.
  EXPECT_TRUE(sawKeyboard);
  EXPECT_TRUE(sawRefusedName);
  EXPECT_EQ(ScriptString("board_name"), "Kai");
  EXPECT_EQ(ScriptNumber("board_signatures"), 1.0f);
  EXPECT_EQ(ScriptNumber("board_cancels"), 1.0f);
  // The rhythm meter filled as the stick followed its swing, and went once it was full.
  EXPECT_TRUE(sawMeter);
  EXPECT_GT(mostProgress, 0.95f);
  EXPECT_EQ(ScriptNumber("board_rocked"), 1.0f);
  EXPECT_FALSE(meterAfterRocked);

  // The gate was shut for a while and opened again; the switch and the barrier followed it.
  EXPECT_GT(shutFrames, 20 * 60) << road;
  EXPECT_FALSE(ScriptTrue("board_gateshut"));
  EXPECT_EQ(switchMismatches, 0);
  EXPECT_GT(barDownFrames, shutFrames - 120);
  EXPECT_GT(barUpFrames, 60);
  EXPECT_GE(ScriptNumber("courier_legs"), 4.0f) << road;
  EXPECT_EQ(courtWhileShut, 0);
  EXPECT_GT(laneWhileShut, 60);
  EXPECT_GT(courtAfterOpen, 30) << road;
  // Out through the open gate it jumps the court's gap; back, it always takes the lane.
  EXPECT_GE(jumpsNorth, 2) << road;
  EXPECT_EQ(jumpsSouth, 0) << road;
  EXPECT_GT(laneAfterOpen, 60) << road;

  // Each fault took the game to its screen and back to play: an unsupported extension, the
  // nunchuk pulled out, the remote lost, the disc out, the streaming starved by a slow disc.
  EXPECT_TRUE(Entered({UTGame::kRun, UTGame::kControllerUnsupported, UTGame::kRun, UTGame::kNunchukLost,
                       UTGame::kRun, UTGame::kControllerLost, UTGame::kRun, UTGame::kDVDError, UTGame::kRun,
                       UTGame::kBadStreaming, UTGame::kRun}))
      << road;
  EXPECT_EQ(gtheUTGame.mState, UTGame::kRun) << road;
  EXPECT_TRUE(mErrorScreen);
  // The second remote never joined: no second player's states.
  EXPECT_GT(secondRemoteFrames, 60) << road;
  EXPECT_EQ(secondRemoteConnected, 0);
  EXPECT_EQ(secondRemoteOutOfPlay, 0);
  for (unsigned s : {UTGame::kController2Lost, UTGame::kNunchuk2Lost, UTGame::kController2Unsupported})
    EXPECT_EQ(std::count(mStates.begin(), mStates.end(), s), 0) << s;
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();
}

}  // namespace
