// The ledge run (tools/sessions/ledge.txt), replayed headless in this process at 60 frames a
// second over the test disc: from the title's main menu into the second mission, whose hero
// is held to the run's spline paths. Pushed off its path's way, it runs along the path to
// the block's wall; a jump there catches the ledge of the block's top as it falls back; the
// stick pulled back lets go, a second jump catches it again and the stick pushed forward
// climbs up onto the block, where the path along the top takes the hero on. The test records
// each visit of a state and each phase of the ledge, and checks the places and times the
// spline-held movement and the ledge give. On the block's top the hero then takes the key the
// mission laid there (its lock given back, it goes, and the key rides in the hero's hand),
// opens the door with it and rides the ferry east of the block out and back; no frame moves
// the hero farther than its speed allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anim/animmtx.h"
#include "components/gameplay/objectlockcomponent.h"
#include "components/gameplay/splinepathcomponent.h"
#include "core/qorncrc32.h"
#include "game/mission.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/havoksplinelocomotion.h"
#include "player/playermgr.h"
#include "resources/descmgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

class Ledge : public SessionReplayOf<"ledge"> {};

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

// The object locks in play (every container depth).
std::vector<const ObjectLockComponent*> Locks() {
  std::vector<const ObjectLockComponent*> out;
  if (ComponentFactory* f = ComponentFactoryMgr::FindFactory(ObjectLockComponent::kType))
    for (int depth = 0; depth < kComponentDepths; ++depth)
      for (Component* c = f->First(depth); c; c = c->mpNext) out.push_back(static_cast<const ObjectLockComponent*>(c));
  return out;
}

V_t At(const Mtx_t& m) { return {m.m[12], m.m[13], m.m[14]}; }

// The block's top after the climb: the key, the door and the ferry.
struct Top {
  // The key on the path: the frames it lay there held by its lock alone, its place, the last
  // frame it was there and the hero's place then.
  int keyFrames = 0, keyHeldByLockAlone = 0, keyLast = -1;
  V_t keyAt{}, heroAtKey{};
  // The key in the hand: its first and last frame, and the farthest it was from the hand's
  // place while the hero stood still.
  int handFrom = -1, handTo = -1, handStill = 0;
  float handOff = 0.0f;
  // The door: the frame it began to turn, the frame it stood open, the hero's x then.
  int doorFrom = -1, doorOpen = -1;
  float heroXAtDoor = 0.0f;
  // The ferry: the frames the hero was held to it, its farthest x, the farthest the hero was
  // from it, and where the hero stood when let go.
  int rideFrom = -1, rideTo = -1, rideSteady = 0, rideOn = 0;
  float ferryFar = 0.0f, rideOff = 0.0f;
  V_t letGo{};
  int stateAfterRide = -1;
};

void WatchTop(Top* t, const PersonSim* p, int frame) {
  for (const ObjectLockComponent* l : Locks()) {
    const V_t at = At(*l->mpContainer->GetWorldMtx());
    if (std::fabs(at.y - 2.5f) > 0.01f) continue;
    ++t->keyFrames;
    t->keyAt = at;
    t->keyLast = frame;
    t->heroAtKey = p->mPos;
    if (l->messagelocked && !l->distancelocked && l->mpContainer->GetLockCount() == 1) ++t->keyHeldByLockAlone;
  }
  if (p->mNumAttachedObjects == 1) {
    if (t->handFrom < 0) t->handFrom = frame;
    t->handTo = frame;
    if (const Mtx_t* marker = const_cast<PersonSim*>(p)->GetMarkerMtx(0x62); marker && p->mState == PersonSim::kStateIdle) {
      Mtx_t hand;
      Anim_MtxMul(&hand, marker, &p->mDrawMtx);
      const V_t d = Corvanth::Math::Sub(At(*p->maAttachedObjects[0].container->GetWorldMtx()), At(hand));
      t->handOff = std::max(t->handOff, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
      ++t->handStill;
    }
  }
  if (const ComponentContainer* door = ComponentContainerMgr::FindContainer((int)Str_Crc32("ledgerun_door"))) {
    const float swung = door->GetWorldMtx()->m[8];  // its length's x: 0 shut, 1 open (east)
    if (t->doorFrom < 0 && swung > 1e-4f) {
      t->doorFrom = frame;
      t->heroXAtDoor = p->mPos.x;
    }
    if (t->doorOpen < 0 && swung > 0.9999f) t->doorOpen = frame;
  }
  if (const ComponentContainer* ferry = ComponentContainerMgr::FindContainer((int)Str_Crc32("ledgerun_ferry"))) {
    const V_t at = At(*ferry->GetWorldMtx());
    t->ferryFar = std::max(t->ferryFar, at.x);
    if (p->Is(PSF_ATTACHED)) {
      if (t->rideFrom < 0) t->rideFrom = frame;
      t->rideTo = frame;
      // Once the stick has let go (the first 10 frames), on the ferry's place; in every
      // frame within two frames' travel of it (the hero moves on at the ferry's speed from
      // the place it read, which overshoots where the ferry turns back).
      const V_t d = Corvanth::Math::Sub(p->mPos, at);
      const float off = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (frame > t->rideFrom + 10) {
        t->rideOff = std::max(t->rideOff, off);
        ++t->rideSteady;
        if (off < 1e-3f) ++t->rideOn;
      }
    } else if (t->rideTo >= 0 && t->stateAfterRide < 0) {
      t->letGo = p->mPos;
      t->stateAfterRide = p->mState;
    }
  }
}

// The key, the door and the ferry (data/scripts/ledgerun.ds).
void CheckTop(const Top& t, const std::string& road) {
  // The key lay on the top path at (13, 2.5, 46), kept there by its lock alone in every frame
  // (the mission took the lock and let go of its own hold), until the hero came within half
  // a unit of it: the mission gave the lock back and the key went at once.
  ASSERT_GT(t.keyFrames, 60) << road;
  EXPECT_EQ(t.keyHeldByLockAlone, t.keyFrames);
  EXPECT_NEAR(t.keyAt.x, 13.0f, 1e-4f);
  EXPECT_NEAR(t.keyAt.z, 46.0f, 1e-4f);
  const float reach = std::hypot(t.heroAtKey.x - 13.0f, t.heroAtKey.z - 46.0f);
  EXPECT_NEAR(reach, 0.5f, 0.07f);  // the last frame it lay there: within a run's step of it
  EXPECT_GT(t.keyLast, 0);
  // The key rode in the hero's right hand from the next frame (its streamed creation), on the
  // hand's place while the hero stood, until the door opened.
  ASSERT_GE(t.handFrom, 0) << road;
  EXPECT_LE(t.handFrom - t.keyLast, 2);
  EXPECT_GT(t.handStill, 30);
  EXPECT_LT(t.handOff, 1e-3f);
  // The hero, key in hand, came within 1.3 of the door (x 14.8): the key left the hand and
  // the door began to turn (its animator's first step after the message); it stood open a
  // quarter turn a second later.
  ASSERT_GE(t.doorFrom, 0) << road;
  EXPECT_GT(t.heroXAtDoor, 14.8f - 1.3f);
  EXPECT_GT(t.doorFrom, t.handTo);
  EXPECT_LE(t.doorFrom, t.handTo + 3);
  ASSERT_GE(t.doorOpen, 0) << road;
  EXPECT_NEAR((t.doorOpen - t.doorFrom) / 60.0f, 1.0f, 2.5f / 60.0f);
  // On the ferry the hero was held to it (on its middle) while it slid 6 east and back in
  // 6 s, and let go standing on the top path where the ferry had come back to.
  ASSERT_GE(t.rideFrom, 0) << road;
  EXPECT_GT(t.rideFrom, t.doorOpen);
  EXPECT_NEAR((t.rideTo - t.rideFrom + 1) / 60.0f, 6.0f, 2.5f / 60.0f);
  EXPECT_LT(t.rideOff, 2.0f * 2.0f / 60.0f + 1e-3f);
  EXPECT_GE(t.rideOn, t.rideSteady - 4);
  EXPECT_NEAR(t.ferryFar, 16.1f + 6.0f, 0.05f);
  EXPECT_NEAR(t.letGo.x, 16.1f, 0.1f);
  EXPECT_NEAR(t.letGo.y, 2.5f, 0.05f);
  EXPECT_EQ(t.stateAfterRide, PersonSim::kStateIdle);
}

// The hero's step from one frame to the next, against what its speed allows: a frame's travel
// at its top speed on the ground ("max"), at its jump's speed ("jumpspeed") or at its own speed
// when that is greater, plus 0.1.
struct Steps {
  int lastFrame = -1;
  V_t last{};
  float lastSpeed = 0.0f;
  float worst = 0.0f;
  int worstFrame = -1;
  std::string over;  // a line for each frame that moved it farther
};

void WatchSteps(Steps* s, const PersonSim* p, int frame) {
  const float speed = std::sqrt(Corvanth::Math::Dot(p->mVel, p->mVel));
  if (s->lastFrame == frame - 1) {
    const V_t d = Corvanth::Math::Sub(p->mPos, s->last);
    const float step = std::sqrt(Corvanth::Math::Dot(d, d));
    const float top = std::max((float)p->mpDesc->speedMax, (float)p->mpDesc->airJumpspeed);
    const float allowed = std::max({top, speed, s->lastSpeed}) / 60.0f + 0.1f;
    if (step > s->worst) {
      s->worst = step;
      s->worstFrame = frame;
    }
    if (step > allowed)
      s->over += "frame " + std::to_string(frame) + " (state " + std::to_string(p->mState) + "): " +
                 std::to_string(step) + " from x " + std::to_string(s->last.x) + " to " + std::to_string(p->mPos.x) +
                 ", allowed " + std::to_string(allowed) + "\n";
  }
  s->lastFrame = frame;
  s->last = p->mPos;
  s->lastSpeed = speed;
}

TEST_F(Ledge, TheSplineHeldHeroRunsAlongItsPathCatchesTheLedgeClimbsUpTakesTheKeyAndRidesTheFerry) {
  std::vector<Visit> states, phases;
  Top top;
  Steps steps;
  // While the hero runs: the farthest it strayed from the path's line (z 46) and from
  // facing along it (+x), and the path it was held to.
  float stray = 0.0f, turned = 0.0f;
  const SplinePathComponent* runPath = nullptr;
  bool spline = true;  // its locomotion was the spline-held one in every frame
  while (!PadHost_ReplayFinished() && mFrame < 60 * 65) {
    Frame();
    const PersonSim* p = PlayerMgr::GetPersonSim(0);
    if (!p || gtheUTGame.mState != UTGame::kRun) continue;
    WatchTop(&top, p, mFrame);
    WatchSteps(&steps, p, mFrame);
    const auto* loco = dynamic_cast<const HavokSplineLocoMotion*>(p->mpLocoMotion);
    spline = spline && loco;
    Note(&states, p->mState, mFrame, p->mPos, p->mVel.y);
    if (p->mState == PersonSim::kStateLedge) Note(&phases, p->mLedgePhase, mFrame, p->mPos, p->mVel.y);
    if (p->mState == PersonSim::kStateRun) {
      stray = std::max(stray, std::fabs(p->mPos.z - 46.0f));
      turned = std::max(turned, std::fabs(p->mAngle));
      if (loco && phases.empty()) runPath = loco->GetSpline();
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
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
  const V_t up_there = states[catch2 + 1].first;
  EXPECT_NEAR(up_there.x, ledge.x + out - in, 0.03f) << road;
  EXPECT_NEAR(up_there.y, ledge.y, 0.05f) << road;
  EXPECT_NEAR(up_there.z, ledge.z, 0.01f) << road;
  EXPECT_NEAR((climb->to - climb->from + 1) / 60.0f, hero->mLedgeAnimDuration - 1.0f / 60.0f, 1.5f / 60.0f) << road;
  const auto* loco = dynamic_cast<const HavokSplineLocoMotion*>(hero->mpLocoMotion);
  ASSERT_NE(loco, nullptr);
  EXPECT_EQ(loco->GetSpline(), Path("ledgerun_top"));
  EXPECT_EQ(hero->mState, PersonSim::kStateIdle);
  EXPECT_NEAR(hero->mPos.y, ledge.y, 0.05f);
  CheckTop(top, road);
  // No frame moved the hero farther than its speed allows: it boards the ferry where it
  // stands, on the ferry's middle, and the ferry takes it on from there.
  EXPECT_EQ(steps.over, "") << "the worst step: " << steps.worst << " in frame " << steps.worstFrame;
  EXPECT_GT(steps.worst, 0.0f);
  EXPECT_FALSE(mErrorScreen);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();
}

}  // namespace
