// The ledge run (tools/sessions/ledge.txt), replayed headless in this process at 60 frames a
// second over the test disc: from the title's main menu into the second mission, whose hero
// is held to the run's spline paths. Pushed off its path's way, it runs along the path to
// the block's wall; a jump there catches the ledge of the block's top as it falls back; the
// stick pulled back lets go, a second jump catches it again and the stick pushed forward
// climbs up onto the block, where the path along the top takes the hero on. The test records
// each visit of a state and each phase of the ledge, and checks the places and times the
// spline-held movement and the ledge give.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/gameplay/splinepathcomponent.h"
#include "core/qorncrc32.h"
#include "game/mission.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/havoksplinelocomotion.h"
#include "player/playermgr.h"
#include "resources/descmgr.h"
#include "tests/game/threads/bootfixture.h"

namespace {

class Ledge : public SessionReplay {
 protected:
  Ledge() : SessionReplay(Z_LEDGE_FILE) {}
};

// One visit of a state or of a ledge phase: its frames, where the hero was in its first and
// last frame, and its vertical velocity in its first.
struct Visit {
  int value = -1;
  int from = 0, to = 0;
  V_t first{}, last{};
  float firstVy = 0.0f;
};

void Note(std::vector<Visit>* visits, int value, int frame, const V_t& at, float vy) {
  if (!visits->empty() && visits->back().value == value) {
    visits->back().to = frame;
    visits->back().last = at;
    return;
  }
  Visit v;
  v.value = value;
  v.from = v.to = frame;
  v.first = v.last = at;
  v.firstVy = vy;
  visits->push_back(v);
}

std::string Describe(const std::vector<Visit>& visits) {
  std::string r;
  for (const Visit& v : visits)
    r += " " + std::to_string(v.value) + "@" + std::to_string(v.from) + "(" + std::to_string(v.first.x) + "," +
         std::to_string(v.first.y) + ")";
  return r;
}

const SplinePathComponent* Path(const char* name) {
  const ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32(name));
  return c ? static_cast<const SplinePathComponent*>(
                 const_cast<ComponentContainer*>(c)->GetComponentByType(SplinePathComponent::kType))
           : nullptr;
}

TEST_F(Ledge, TheSplineHeldHeroRunsAlongItsPathCatchesTheLedgeLetsGoAndClimbsUp) {
  std::vector<Visit> states, phases;
  // While the hero runs: the farthest it strayed from the path's line (z 46) and from
  // facing along it (+x), and the path it was held to.
  float stray = 0.0f, turned = 0.0f;
  const SplinePathComponent* runPath = nullptr;
  bool spline = true;  // its locomotion was the spline-held one in every frame
  while (!PadHost_ReplayFinished() && mFrame < 60 * 55) {
    Frame();
    const PersonSim* p = PlayerMgr::GetPersonSim(0);
    if (!p || gtheUTGame.mState != UTGame::kRun) continue;
    const auto* loco = dynamic_cast<const HavokSplineLocoMotion*>(p->mpLocoMotion);
    spline = spline && loco;
    Note(&states, p->mState, mFrame, p->mPos, p->mVel.y);
    if (p->mState == PersonSim::kStateLedge) Note(&phases, p->mLedgePhase, mFrame, p->mPos, p->mVel.y);
    if (p->mState == PersonSim::kStateRun) {
      stray = std::max(stray, std::fabs(p->mPos.z - 46.0f));
      turned = std::max(turned, std::fabs(p->mAngle));
      if (loco) runPath = loco->GetSpline();
    }
  }
  const std::string road = Describe(states) + "\nphases:" + Describe(phases) + "\n" + Road();
  const Mission* mission = MissionMgr::CurrentMission();
  ASSERT_NE(mission, nullptr) << road;
  EXPECT_EQ(mission->mId, Str_Crc32("mission_ledge"));
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  EXPECT_TRUE(spline);
  const float up = (float)hero->mpDesc->ledgeAnimupoffset, in = (float)hero->mpDesc->ledgeAniminfwdoffset,
              out = (float)hero->mpDesc->ledgeAnimoutfwdoffset;
  const V_t ledge = {12.0f, 2.5f, 46.0f};  // the top path's start, the block's west edge

  auto find = [&](int state, size_t from) {
    for (size_t i = from; i < states.size(); ++i)
      if (states[i].value == state) return i;
    return states.size();
  };
  // The run: the stick 37 degrees off the path's way, yet held to the ground path the hero
  // runs straight along it, facing along it, up to the wall (its body 0.4 round).
  const size_t run = find(PersonSim::kStateRun, 0);
  ASSERT_LT(run, states.size()) << road;
  EXPECT_EQ(runPath, Path("ledgerun_walk"));
  EXPECT_LT(stray, 0.01f) << road;
  EXPECT_LT(turned, 0.01f) << road;
  EXPECT_NEAR(states[run].last.x, 12.0f - 0.4f, 0.05f) << road;

  // The first jump catches the ledge as the hero falls back from its top: the jump state is
  // left for the ledge with the hero on its way down.
  const size_t catch1 = find(PersonSim::kStateLedge, run);
  ASSERT_LT(catch1, states.size()) << road;
  EXPECT_EQ(states[catch1 - 1].value, PersonSim::kStateJump) << road;
  EXPECT_LT(states[catch1].firstVy, 0.0f) << road;
  // Caught (phase 100), the "ledge_in" move played (101), it hangs (200): its hands at the
  // ledge, its feet "animupoffset" below it and "animinfwdoffset" out from the wall, facing
  // the wall.
  auto phase = [&](int value, int after) -> const Visit* {
    for (const Visit& v : phases)
      if (v.value == value && v.from > after) return &v;
    return nullptr;
  };
  const Visit* hang = phase(200, states[catch1].from - 1);
  ASSERT_NE(hang, nullptr) << road;
  EXPECT_NEAR(hang->last.x, ledge.x - in, 0.02f) << road;
  EXPECT_NEAR(hang->last.y, ledge.y - up, 0.02f) << road;
  EXPECT_NEAR(hang->last.z, ledge.z, 0.01f) << road;
  EXPECT_NE(phase(101, states[catch1].from - 1), nullptr) << road;

  // The stick pulled back lets go (phase 250): the hero drops in the ledge state and, its
  // hands still within reach of the ledge when its feet touch the ground, lands at once.
  const Visit* drop = phase(250, hang->from);
  ASSERT_NE(drop, nullptr) << road;
  ASSERT_LT(catch1 + 1, states.size());
  EXPECT_EQ(states[catch1 + 1].value, PersonSim::kStateLand) << road;
  EXPECT_LT(states[catch1 + 1].first.y, 0.2f) << road;

  // A second jump, a second catch, and the stick forward: the climb (phases 300 and 301)
  // ends in the idle state on the block's top, "animoutfwdoffset" past the ledge less the
  // hanging distance, bound to the top's path; it lasts as long as the pull-up move less a
  // frame.
  const size_t catch2 = find(PersonSim::kStateLedge, catch1 + 1);
  ASSERT_LT(catch2 + 1, states.size()) << road;
  EXPECT_EQ(states[catch2 - 1].value, PersonSim::kStateJump) << road;
  const Visit* climb = phase(301, states[catch2].from);
  ASSERT_NE(climb, nullptr) << road;
  EXPECT_EQ(states[catch2 + 1].value, PersonSim::kStateIdle) << road;
  const V_t top = states[catch2 + 1].first;
  EXPECT_NEAR(top.x, ledge.x + out - in, 0.03f) << road;
  EXPECT_NEAR(top.y, ledge.y, 0.05f) << road;
  EXPECT_NEAR(top.z, ledge.z, 0.01f) << road;
  EXPECT_NEAR((climb->to - climb->from + 1) / 60.0f, hero->mLedgeAnimDuration - 1.0f / 60.0f, 1.5f / 60.0f) << road;
  const auto* loco = dynamic_cast<const HavokSplineLocoMotion*>(hero->mpLocoMotion);
  ASSERT_NE(loco, nullptr);
  EXPECT_EQ(loco->GetSpline(), Path("ledgerun_top"));
  EXPECT_EQ(hero->mState, PersonSim::kStateIdle);
  EXPECT_NEAR(hero->mPos.y, ledge.y, 0.05f);
  EXPECT_FALSE(mErrorScreen);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();
}

}  // namespace
