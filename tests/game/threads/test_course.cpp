// The course (tools/sessions/course.txt), replayed headless in this process at 60 frames a
// second over the test disc: into the test mission, where the hero has every move, south and
// east into cell_2_0, a dodge roll under the low tunnel, a double jump ended by an air stomp, a
// melee attack that hurts the training dummy beside the tunnel, a magic attack that reaches it too (its magic callback hurts it), the push box pushed north onto its spot, a running jump onto the
// trampoline that throws the hero onto the high platform, a wall jump off the wall beyond, the
// zip line down from over the platform's edge, the stuck door below it struggled down into the ground, the crank beyond it, turned by the remote's
// tilt, raising its barrier, and the menu terminal beside it worked with the d-pad, whose
// buttons have the hero draw and sheathe its weapon, a charge by shaking the remote, the swing
// rope over a gap, the climbing net beyond it and the grapple to a hook over a crate. The test records
// the hero's states as they are entered, with where; each station is checked where the course
// puts it; and the course replayed in a fresh process passes the same places, bit for bit.
// The stomp lands on the training dummy, hurting it, and bounces the hero back; the course
// ends on the crate under the hook with a plate the hero presses (then cheers) and a post that
// pushes it back onto the far block, where a hot patch hurts it; off the block the hero stands
// in the camera's sight.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "core/qorncrc32.h"
#include "components/gameplay/swingropecomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/havokphysics.h"
#include "player/basecamera.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "player/plunger.h"
#include "render/camera.h"
#include "resources/descmgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/walkerwatch.h"
#include "tests/game/threads/storycheck.h"

namespace {

constexpr const char* kChildEnv = "ZENDRABO_COURSE_OUT";

class Course : public SessionReplayOf<"course"> {};

// The course's training dummy: the person of the agent of its class (null when not in play).
const PersonSim* Dummy() {
  const AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  const auto* dummyClass = DescMgr::FindName("aiclass_dummy", (int)kAiClassDescType);
  if (!m || !dummyClass) return nullptr;
  for (int i = 0; i < m->mActiveCount; ++i)
    if (m->mapActive[i]->mVars.mpClass == dummyClass) return m->mapActive[i]->mVars.mpPerson;
  return nullptr;
}

// A blow the dummy took: its health lost, the hero's state then and whether the hero was
// casting its magic.
struct Blow {
  int heroState;
  float damage;
  bool magic;
};

// One visit of a state: where the hero was in its first and its last frame, and when.
struct Visit {
  int state = -1;
  int from = 0, to = 0;  // frames
  V_t first{}, last{};
  float top = -1e9f;  // the highest the hero was in it
};

TEST_F(Course, TheHeroRunsTheCourseThroughInputAloneTheSameEveryRun) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0); }, 60 * 40)) << Road();
  std::vector<Visit> visits;
  std::string checkpoints, road;
  int magicFrames = 0, crankFrames = 0, menuFrames = 0;
  float zipFrom = -1.0f;  // the ride's time on the zip line's track when caught
  // The swing rope as the hero last held it (its place in the swing and the hold point's
  // velocity), and the jump off it: its horizontal speed as set and as flown.
  float ropePhase = -1.0f, releaseSpeed = -1.0f, flownSpeed = -1.0f, swingSpan[2] = {1e9f, -1e9f};
  V_t ropeVel{};
  V_t releasedAt{};
  int releaseFrame = -1;
  float climbRate = 0.0f, lastY = 0.0f;  // the fastest rise on the net, a frame's
  int lastState = -1;
  // The stuck door's drop and the barrier's turn, taken as the charge starts beside them, and the
  // push box's place, taken as the hero lets it go (the course goes on far enough north for
  // their cells to be let go of).
  float doorDrop = 0.0f, barrierTurn = 0.0f;
  V_t boxAt{};  // where the push box is once the hero has let it go
  bool magicEnded = false;
  std::vector<Blow> blows;
  // The hero's health a frame before, and what the post's push and the hot patch took off it.
  float heroHealth = -1.0f, pushDrop = -1.0f, hitDrop = -1.0f;
  float dummyHealth = -1.0f;
  V_t dummyAt{};
  u32 heroBody = 0, dummyBody = 0;  // the bodies the hero and the training dummy were drawn with
  // The grapple's hook (the hero's second plunger): the frames it left the hand, reached its
  // target and was back, the flight time it was given and where it stuck.
  int hookOut = -1, hookThere = -1, hookBack = -1;
  float hookFlight = 0.0f;
  V_t hookAt{};
  WalkerWatch walkers;  // the town's walkers beside the course
  while (!PadHost_ReplayFinished() && mFrame < 60 * 135) {
    Frame();
    walkers.Observe(mFrame);
    const PersonSim* p = PlayerMgr::GetPersonSim(0);
    if (!p) continue;
    const V_t at = *PlayerMgr::GetPos(0);
    if (!heroBody) heroBody = DrawnBody(p);
    if (!dummyBody) dummyBody = DrawnBody(Dummy());
    if (const PersonSim* d = Dummy()) {
      if (dummyHealth >= 0.0f && d->mHealth < dummyHealth)
        blows.push_back({p->mState, dummyHealth - d->mHealth, p->IsMagicAttacking() != 0});
      dummyHealth = d->mHealth;
      dummyAt = d->mPos;
    }
    if (visits.empty() || visits.back().state != p->mState) {
      Visit v;
      v.state = p->mState;
      v.from = mFrame;
      v.first = at;
      visits.push_back(v);
      if (p->mState == PersonSim::kStateZipLine && zipFrom < 0.0f) zipFrom = p->mZipLineDist;
      if (p->mState == PersonSim::kStatePushed && pushDrop < 0.0f) pushDrop = heroHealth - p->mHealth;
      if (p->mState == PersonSim::kStateHit && hitDrop < 0.0f) hitDrop = heroHealth - p->mHealth;
      if (visits.size() > 1 && visits[visits.size() - 2].state == PersonSim::kStatePushBox)
        if (const ComponentContainer* box = ComponentContainerMgr::FindContainer((int)Str_Crc32("course_pushbox")))
          boxAt = {box->GetWorldMtx()->m[12], box->GetWorldMtx()->m[13], box->GetWorldMtx()->m[14]};
      if (p->mState == PersonSim::kStateChargeRun) {
        const ComponentContainer* door = ComponentContainerMgr::FindContainer((int)Str_Crc32("course_door"));
        const ComponentContainer* barrier = ComponentContainerMgr::FindContainer((int)Str_Crc32("course_barrier"));
        if (door) doorDrop = -door->GetWorldMtx()->m[13];
        if (barrier) barrierTurn = std::atan2(-barrier->GetWorldMtx()->m[1], -barrier->GetWorldMtx()->m[0]);
      }
      char line[96];
      std::snprintf(line, sizeof line, " %d@%.2f(%.2f %.2f %.2f)", p->mState, mFrame / 60.0f, at.x, at.y, at.z);
      road += line;
    }
    if (p->mState == PersonSim::kStateSwing) {
      if (const ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32("course_rope")))
        if (auto* rope = static_cast<SwingRopeComponent*>(
                const_cast<ComponentContainer*>(c)->GetComponentByType(SwingRopeComponent::kType))) {
          ropePhase = rope->GetSwingingPosition();
          rope->GetSwingVel(&ropeVel);
        }
      swingSpan[0] = std::min(swingSpan[0], at.z);
      swingSpan[1] = std::max(swingSpan[1], at.z);
    } else if (p->mState == PersonSim::kStateJump && ropePhase >= 0.0f && releaseFrame < 0) {
      releaseFrame = mFrame;
      releaseSpeed = p->mJumpHorizSpeed;
      releasedAt = at;
    } else if (releaseFrame >= 0 && mFrame == releaseFrame + 6) {
      flownSpeed = std::hypot(at.x - releasedAt.x, at.z - releasedAt.z) * 10.0f;
    }
    if (p->mState == PersonSim::kStateClimb && lastState == PersonSim::kStateClimb && mFrame > visits.back().from + 30)
      climbRate = std::max(climbRate, (at.y - lastY) * 60.0f);
    lastState = p->mState;
    lastY = at.y;
    heroHealth = p->mHealth;
    Visit& v = visits.back();
    v.to = mFrame;
    v.last = at;
    v.top = std::max(v.top, at.y);
    if (const Plunger* hook = p->mpPlungers[1]) {
      if (hookOut < 0 && hook->IsOut()) hookOut = mFrame, hookFlight = hook->mTotal;
      if (hookOut >= 0 && hookThere < 0 && hook->IsOut() && hook->HasArrived()) {
        hookThere = mFrame;
        hookAt = {hook->mCurMtx.m[12], hook->mCurMtx.m[13], hook->mCurMtx.m[14]};
      }
      if (hookThere >= 0 && hookBack < 0 && !hook->IsOut()) hookBack = mFrame;
    }
    if (p->IsMagicAttacking()) ++magicFrames;
    if (PlayerMgr::GetPlayer(0)->mMode == kPlayerModeAnimationControl) ++crankFrames;
    if (PlayerMgr::GetPlayer(0)->mMode == kPlayerModeMenu) ++menuFrames;
    magicEnded = magicEnded || (magicFrames > 0 && !p->IsMagicAttacking());
    if (mFrame % 60 == 0) checkpoints += Bits(at) + "\n";
  }
  // The session's story (storycheck.h): what its input makes happen.
  walkers.ExpectInsideTheLevel();
  Story story;
  EXPECT_EQ(g.mState, (unsigned)UTGame::kRun) << Road();
  // The training dummy has a body of its own, not the hero's.
  EXPECT_NE(heroBody, 0u);
  EXPECT_NE(dummyBody, 0u);
  EXPECT_NE(dummyBody, heroBody);
  // The first visit of a state (null when the course never entered it).
  const auto first = [&](int state) -> const Visit* {
    for (const Visit& v : visits)
      if (v.state == state) return &v;
    return nullptr;
  };
  // Every state the course is to enter, entered.
  for (int s : {PersonSim::kStateIdle, PersonSim::kStateRun, PersonSim::kStateAir, PersonSim::kStateJump,
                PersonSim::kStateLand, PersonSim::kStateDodgeRoll, PersonSim::kStateCrouch, PersonSim::kStateAirStomp,
                PersonSim::kStateMelee, PersonSim::kStatePushBox, PersonSim::kStateWallJump,
                PersonSim::kStateStruggle, PersonSim::kStateZipLine, PersonSim::kStateSheatheWeapon,
                PersonSim::kStateUnsheatheWeapon, PersonSim::kStateChargeRun, PersonSim::kStateSwing,
                PersonSim::kStateClimb, PersonSim::kStateClimbJump, PersonSim::kStateGrappleTarget,
                PersonSim::kStateKnockBack, PersonSim::kStateInteract, PersonSim::kStateUserAnim,
                PersonSim::kStatePushed, PersonSim::kStateHit})
    EXPECT_NE(first(s), nullptr) << "state " << s << " never entered:" << road;
  std::set<int> entered;
  for (const Visit& v : visits) entered.insert(v.state);
  EXPECT_GE(entered.size(), 25u) << road;

  // The dodge roll, from standing before the tunnel, covers 3.75 (the descriptor's dodge speed
  // over the roll's half second) straight along the hero's way (+x), under the roof (x 22.5
  // to 24) on the ground, and ends crouched, far enough past the roof to stand up again.
  const Visit* roll = first(PersonSim::kStateDodgeRoll);
  ASSERT_NE(roll, nullptr) << road;
  EXPECT_LT(roll->first.x, 22.5f - 0.4f) << road;
  ASSERT_LT(roll - visits.data() + 2, (long)visits.size());
  EXPECT_EQ(roll[1].state, PersonSim::kStateCrouch) << road;
  EXPECT_NEAR(roll[1].first.x - roll->first.x, 3.75f, 0.13f) << road;
  EXPECT_NEAR(roll[1].first.z, roll->first.z, 0.05f);
  EXPECT_LT(roll->top, roll->first.y + 0.05f);
  EXPECT_EQ(roll[2].state, PersonSim::kStateIdle) << road;
  EXPECT_GT(roll[1].last.x, 24.0f + 0.4f);

  // The double jump rises higher than one jump (0.5): A again in the flight's middle; a flick
  // of the remote upward turns it into an air stomp, which dives straight down onto the
  // training dummy (1 east, within the stomp's radius) and bounces off it: the hero is knocked
  // back, away from the dummy, and lands on the ground west of where it jumped.
  const Visit* jump = first(PersonSim::kStateJump);
  ASSERT_NE(jump, nullptr) << road;
  EXPECT_GT(jump->top - jump->first.y, 1.2f) << road;
  ASSERT_LT(jump - visits.data() + 4, (long)visits.size());
  EXPECT_EQ(jump[1].state, PersonSim::kStateAirStomp) << road;
  EXPECT_EQ(jump[2].state, PersonSim::kStateKnockBack) << road;
  EXPECT_NEAR(jump[1].last.x, jump->first.x, 0.01f);  // straight down
  EXPECT_GT(jump[1].last.y, jump->first.y + 0.5f);     // onto the dummy, not the ground
  const Visit* bounced = jump + 2;
  while (bounced < visits.data() + visits.size() - 1 && bounced->state != PersonSim::kStateLand) ++bounced;
  EXPECT_NEAR(bounced->first.y, jump->first.y, 0.05f) << road;
  EXPECT_LT(bounced->first.x, jump->first.x - 0.3f) << road;

  // B: a melee attack; C: a magic attack of the upper body, cast and over (its notes ran).
  EXPECT_NE(first(PersonSim::kStateMelee), nullptr) << road;
  EXPECT_GT(magicFrames, 30);
  EXPECT_TRUE(magicEnded);

  // The training dummy east of the tunnel stands where it was made; the stomp hurts it by the
  // hero's stomp damage, then a step and the hero's punch by its melee damage, then the
  // hero's magic reaches it: its magic callback (the mission script's) takes 0.15 off it.
  ASSERT_GE(dummyHealth, 0.0f) << "the dummy never came into play";
  EXPECT_NEAR(dummyAt.x, 25.9f, 0.05f);
  EXPECT_NEAR(dummyAt.z, 7.1f, 0.05f);
  const float melee = (float)PlayerMgr::GetPersonSim(0)->mpDesc->meleeDamage;
  const float stomp = (float)PlayerMgr::GetPersonSim(0)->mpDesc->airstompDamage;
  std::string took;
  for (const Blow& b : blows) took += " " + std::to_string(b.heroState) + ":" + std::to_string(b.damage);
  ASSERT_EQ(blows.size(), 3u) << took;
  EXPECT_EQ(blows[0].heroState, PersonSim::kStateAirStomp) << took;
  EXPECT_NEAR(blows[0].damage, stomp, 1e-4f) << took;
  EXPECT_EQ(blows[1].heroState, PersonSim::kStateMelee) << took;
  EXPECT_NEAR(blows[1].damage, melee, 1e-4f) << took;
  EXPECT_TRUE(blows[2].magic) << took;
  EXPECT_NEAR(blows[2].damage, 0.15f, 1e-4f) << took;

  // Z by the push box, the stick forward: the hero pushes it north onto its spot (25, 12),
  // 2.5 from where it stood, as far as it goes; Z lets it go.
  const Visit* push = first(PersonSim::kStatePushBox);
  ASSERT_NE(push, nullptr) << road;
  EXPECT_NEAR(boxAt.x, 25.0f, 0.1f);
  EXPECT_NEAR(boxAt.z, 12.0f, 0.1f);
  ASSERT_LT(push - visits.data() + 1, (long)visits.size());
  EXPECT_EQ(push[1].state, PersonSim::kStateIdle) << road;

  // A running jump onto the trampoline, which throws the hero over the high platform (1.5
  // high, x 31.5..34.5) carrying it on along +x: it lands on the platform.
  const Visit* land = push;
  while (land < visits.data() + visits.size() - 1 && land->state != PersonSim::kStateLand) ++land;
  EXPECT_GT(land[-1].top, 2.0f) << road;
  EXPECT_NEAR(land->first.y, 1.5f, 0.05f) << road;
  EXPECT_GT(land->first.x, 31.5f);

  // Off the platform's north edge and into the wall (z 16): the hero clings to it and A jumps
  // it off, back over the platform, where it lands.
  const Visit* cling = first(PersonSim::kStateWallJump);
  ASSERT_NE(cling, nullptr) << road;
  EXPECT_NEAR(cling->first.z, 16.0f - 0.4f, 0.1f) << road;
  EXPECT_GT(cling->first.y, 1.5f);
  ASSERT_LT(cling - visits.data() + 1, (long)visits.size());
  EXPECT_EQ(cling[1].state, PersonSim::kStateJump) << road;
  EXPECT_GT(cling[1].top, cling->first.y + 2.5f);

  // Falling from the wall jump past the platform's south edge, the hero's hands meet the zip
  // line (from 3.4 high over the edge, a quarter west of the hero's way, down towards the
  // door): it rides it at the line's speed (2400 ticks of track a second) to its end, from
  // which it drops to the floor.
  const Visit* zip = first(PersonSim::kStateZipLine);
  ASSERT_NE(zip, nullptr) << road;
  ASSERT_GE(zipFrom, 0.0f);
  EXPECT_NEAR((zip->to - zip->from + 1) / 60.0f, (4800.0f - zipFrom) / 2400.0f, 2.5f / 60.0f) << zipFrom;
  ASSERT_LT(zip - visits.data() + 1, (long)visits.size());
  const V_t hands = {zip[1].first.x, zip[1].first.y + PlayerMgr::GetPersonSim(0)->ZipLineHandsHeight(), zip[1].first.z};
  EXPECT_NEAR(hands.x, 33.25f, 0.1f);
  EXPECT_NEAR(hands.y, 3.4f - 1.4f, 0.1f);
  EXPECT_NEAR(hands.z, 9.4f - 1.5f, 0.1f);
  EXPECT_EQ(zip[1].state, PersonSim::kStateAir) << road;

  // To the stuck door (z 7): Z starts the struggle, which puts the hero
  // at its stand point (33.5, 7.8) facing the door; both the remote and the Nunchuk jolted
  // four times a second win it (the door's script hears so once) and sink the door 2.25 into
  // the ground; the hero walks over it.
  const Visit* struggle = first(PersonSim::kStateStruggle);
  ASSERT_NE(struggle, nullptr) << road;
  EXPECT_NEAR(struggle->last.x, 33.5f, 0.05f);
  EXPECT_NEAR(struggle->last.z, 7.8f, 0.05f);
  EXPECT_EQ(ScriptNumber("course_door"), 1.0f);
  EXPECT_NEAR(doorDrop, 2.25f, 0.03f);
  const Visit* through = struggle;
  while (through < visits.data() + visits.size() - 1 && through->state != PersonSim::kStateRun) ++through;
  EXPECT_LT(through->last.z, 6.5f) << road;
  EXPECT_NEAR(through->last.x, 33.5f, 0.1f);

  // Z by the crank beyond the door hands it the hero; the remote tilted left drives the barrier
  // it works up 80 degrees about its pivot (from lying along -x to pointing nearly straight
  // up), where its track ends; Z lets the crank go.
  EXPECT_GT(crankFrames, 4 * 60);
  EXPECT_NEAR(barrierTurn, 100.0f * 3.14159265f / 180.0f, 0.02f);  // the arm's way

  // A step east to the menu terminal: Z opens it (the first button lit), RIGHT twice moves
  // the light to the third button, A presses it, which closes the terminal and has the hero
  // draw its weapon; Z opens it again (the first button lit), RIGHT and A press the second,
  // which has it sheathe the weapon.
  EXPECT_GT(menuFrames, 120);
  EXPECT_EQ(ScriptNumber("course_lit"), 5.0f);
  EXPECT_EQ(ScriptNumber("course_menu"), 1.0f);
  const Visit* draw = first(PersonSim::kStateUnsheatheWeapon);
  const Visit* sheathe = first(PersonSim::kStateSheatheWeapon);
  ASSERT_NE(draw, nullptr) << road;
  ASSERT_NE(sheathe, nullptr) << road;
  EXPECT_LT(draw, sheathe);
  EXPECT_NEAR(sheathe->first.x, 35.0f, 0.1f);

  // Half a turn, and the remote shaken ten times a second while the hero runs: it charges
  // for as long as the shaking lasts (1.5 s), then runs on.
  const Visit* charge = first(PersonSim::kStateChargeRun);
  ASSERT_NE(charge, nullptr) << road;
  EXPECT_GT(charge, sheathe) << road;
  EXPECT_NEAR((charge->to - charge->from + 1) / 60.0f, 1.5f, 0.1f) << road;
  ASSERT_LT(charge - visits.data() + 1, (long)visits.size());
  EXPECT_EQ(charge[1].state, PersonSim::kStateIdle) << road;

  // North of the trampoline, up the ramp and off the block's end over the gap (z 17..21): the
  // hero's hands meet the swing rope hanging over its middle, and held, the stick forward
  // swings it out over both edges of the gap. A at the swing's far end lets go: the jump off
  // is as fast as the rope's place in its arc and its speed then give (the descriptor's
  // "jumpoffhorizspeed" in full at the arc's ends, none at its middle, plus the hold point's
  // speed), along the swing, and lands the hero on the far block (z 21..23.5).
  const Visit* swing = first(PersonSim::kStateSwing);
  ASSERT_NE(swing, nullptr) << road;
  EXPECT_GT(swing->first.z, 17.0f) << road;
  EXPECT_LT(swingSpan[0], 17.5f);
  EXPECT_GT(swingSpan[1], 20.5f);
  ASSERT_GE(releaseFrame, 0) << road;
  const float expected = 2.0f * std::fabs(0.5f - ropePhase) * PlayerMgr::GetPersonSim(0)->mpDesc->swingJumpoffhorizspeed +
                         std::sqrt(ropeVel.x * ropeVel.x + ropeVel.y * ropeVel.y + ropeVel.z * ropeVel.z);
  EXPECT_NEAR(releaseSpeed, expected, 0.01f) << ropePhase;
  EXPECT_GT(ropePhase, 0.6f);  // towards the far end of the arc: more than the hold point's speed alone
  EXPECT_NEAR(flownSpeed, releaseSpeed, 0.15f);
  const Visit* landed = first(PersonSim::kStateLand);
  while (landed && landed < visits.data() + visits.size() - 1 && (landed->state != PersonSim::kStateLand || landed < swing)) ++landed;
  EXPECT_NEAR(landed->first.y, 1.2f, 0.05f) << road;
  EXPECT_GT(landed->first.z, 21.0f) << road;

  // A step and a jump into the climbing net on the wall beyond (its face at z 23.5, from the
  // block's top at 1.2 to 4.2): the hero takes hold of it, the stick forward climbs it at the
  // net's vertical speed (1.5 a second, the descriptor's climb speed 1) until a metre below
  // its top edge, where it stops; A jumps off it, away from the net, back onto the block.
  const Visit* climb = first(PersonSim::kStateClimb);
  ASSERT_NE(climb, nullptr) << road;
  EXPECT_NEAR(climb->first.z, 23.5f - 0.45f, 0.06f) << road;
  EXPECT_NEAR(climbRate, 1.5f, 0.02f);
  EXPECT_NEAR(climb->last.y, 4.2f - 1.0f, 0.05f) << road;
  ASSERT_LT(climb - visits.data() + 2, (long)visits.size());
  EXPECT_EQ(climb[1].state, PersonSim::kStateClimbJump) << road;
  EXPECT_GT(climb[1].top, climb->last.y + 0.5f);
  EXPECT_LT(climb[1].last.z, climb->last.z - 0.5f);
  const Visit* down = climb + 1;
  while (down < visits.data() + visits.size() - 1 && down->state != PersonSim::kStateLand) ++down;
  EXPECT_NEAR(down->first.y, 1.2f, 0.05f) << road;
  EXPECT_GT(down->first.z, 21.0f) << road;

  // Z on the block, with nothing else at hand: the grapple reaches the hook over the crate
  // beside the block (5 up at (27, 23)) and pulls the hero at 10 a second until it is within
  // half a metre of 2 below the hook; it lets go there and drops onto the crate (2 high).
  const Visit* grapple = first(PersonSim::kStateGrappleTarget);
  ASSERT_NE(grapple, nullptr) << road;
  const V_t hook = {27.0f, 3.0f, 23.0f};
  const float dx = grapple->last.x - hook.x, dy = grapple->last.y - hook.y, dz = grapple->last.z - hook.z;
  EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5f + 10.0f / 60.0f) << road;
  const float fx = hook.x - grapple->first.x, fy = hook.y - grapple->first.y, fz = hook.z - grapple->first.z;
  const float pull = (std::sqrt(fx * fx + fy * fy + fz * fz) - 0.5f) / 10.0f;
  // The grapple first shoots its hook (the "player" record's hook mesh and rope) from the hand
  // at 30 a second to just below the hook's point; the pull starts once it has struck there,
  // and the hook comes back to the hand once the hero has arrived.
  ASSERT_GE(hookOut, grapple->from) << road;
  EXPECT_LE(hookOut, grapple->from + 1);
  EXPECT_GT(hookFlight, 0.1f);
  EXPECT_NEAR((hookThere - hookOut) / 60.0f, hookFlight, 1.5f / 60.0f);
  EXPECT_NEAR(hookAt.x, hook.x, 0.01f);
  EXPECT_NEAR(hookAt.y, hook.y + 2.0f - 0.26f, 0.05f);
  EXPECT_NEAR(hookAt.z, hook.z, 0.01f);
  EXPECT_GT(hookBack, grapple->to);
  // Not faster than the pull's speed, and over before its time runs out (half a second more).
  EXPECT_GT((grapple->to - grapple->from + 1) / 60.0f, hookFlight + pull - 2.0f / 60.0f) << road;
  EXPECT_LT((grapple->to - grapple->from + 1) / 60.0f, hookFlight + pull + 0.25f) << road;
  const Visit* crate = grapple;
  while (crate < visits.data() + visits.size() - 1 && crate->state != PersonSim::kStateLand) ++crate;
  EXPECT_NEAR(crate->first.y, 2.0f, 0.05f) << road;
  EXPECT_NEAR(crate->first.x, 27.0f, 1.0f) << road;

  // On the crate Z presses the plate there (27.2, 22.9): the hero is drawn onto it, turned to
  // face -x, and pushes (in and out half a second, the loop a second); the plate's script hears
  // the activation and the three phases' ends in order, and has the hero cheer (its cast,
  // a second, twice) where it stands.
  const Visit* use = first(PersonSim::kStateInteract);
  ASSERT_NE(use, nullptr) << road;
  EXPECT_GT(use, crate);
  EXPECT_NEAR(use->last.x, 27.2f, 0.02f) << road;
  EXPECT_NEAR(use->last.z, 22.9f, 0.02f) << road;
  EXPECT_NEAR((use->to - use->from + 1) / 60.0f, 2.0f, 0.1f) << road;
  EXPECT_EQ(ScriptNumber("course_switch"), 1234.0f);
  ASSERT_LT(use - visits.data() + 2, (long)visits.size());
  EXPECT_EQ(use[1].state, PersonSim::kStateUserAnim) << road;
  EXPECT_NEAR((use[1].to - use[1].from + 1) / 60.0f, 2.0f, 0.1f) << road;
  EXPECT_NEAR(use[1].last.x, use->last.x, 0.01f);
  EXPECT_NEAR(use[1].last.z, use->last.z, 0.01f);
  EXPECT_EQ(use[2].state, PersonSim::kStateIdle) << road;

  // Forward (-x) from the plate into the post beside it (its face at x 26.45): the post's
  // surface pushes the hero back east the hero's pushed distance (2), off the crate onto the
  // far block, and hurts it by the push's strength (0.05).
  const Visit* pushed = first(PersonSim::kStatePushed);
  ASSERT_NE(pushed, nullptr) << road;
  EXPECT_GT(pushed, use);
  EXPECT_NEAR(pushed->first.x, 26.45f + 0.4f, 0.06f) << road;
  ASSERT_LT(pushed - visits.data() + 1, (long)visits.size());
  const float pushX = pushed[1].first.x - pushed->first.x, pushZ = pushed[1].first.z - pushed->first.z;
  EXPECT_NEAR(std::hypot(pushX, pushZ), (float)PlayerMgr::GetPersonSim(0)->mpDesc->healthPusheddistance, 0.1f)
      << road;
  EXPECT_GT(pushX, 0.99f * std::hypot(pushX, pushZ)) << road;  // east, away from the post
  EXPECT_NEAR(pushDrop, 0.05f, 1e-4f);

  // Landed on the block, half a turn to face +x and a few steps: the hero's body (0.4 round it)
  // meets the hot patch along the block's east edge (x 29.27..29.47), whose damage zone takes
  // 0.05 at once, and the hero flinches (its hit pose, a second). Walking on, it drops off
  // the block's edge to the floor east of it, out of the patch, and stands there.
  const Visit* burnt = first(PersonSim::kStateHit);
  ASSERT_NE(burnt, nullptr) << road;
  EXPECT_GT(burnt, pushed);
  EXPECT_GT(burnt->first.x + 0.4f, 29.27f) << road;
  EXPECT_LT(burnt->first.x, 29.27f) << road;
  EXPECT_NEAR(burnt->first.y, 1.2f, 0.05f) << road;
  EXPECT_NEAR((burnt->to - burnt->from + 1) / 60.0f, 1.0f, 0.1f) << road;
  EXPECT_NEAR(hitDrop, 0.05f, 1e-4f);
  EXPECT_NEAR(visits.back().first.y, 0.0f, 0.05f) << road;
  EXPECT_GT(visits.back().first.x, 29.5f + 0.4f) << road;
  EXPECT_EQ(PlayerMgr::GetPlayer(0)->mMode, (s16)kPlayerModeNormal);
  EXPECT_EQ(PlayerMgr::GetPersonSim(0)->mState, PersonSim::kStateIdle) << road;
  // The last picture shows the hero: on the floor it faces +x, the camera following it from the
  // west, and nothing of the level the camera sees (not the crate west of the block) stands
  // between the eye and the hero's chest.
  EXPECT_GT(PlayerMgr::GetPersonSim(0)->mMtx.m[8], 0.95f);
  const V_t chest = {visits.back().last.x, visits.back().last.y + 1.0f, visits.back().last.z};
  const V_t eye = PlayerMgr::GetBaseCamera()->GetCamera()->eye;
  const u32 cameraLayer = HavokPhysics::Crc32ToCollisionLayer(Str_Crc32("layer_camera"));
  float fraction = 1.0f;
  V_t normal{};
  hkRigidBody* in = nullptr;
  EXPECT_EQ(HavokPhysics::DoRayCast(&eye, &chest, HavokPhysics::GetCollisionFilter(cameraLayer, 0), &fraction, &normal, &in),
            0)
      << "the eye at " << eye.x << ", " << eye.y << ", " << eye.z << " sees a wall " << fraction << " of the way";
  EXPECT_FALSE(mErrorScreen);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();

  // The same course in a fresh process passes the same places at every checkpoint.
  if (WriteChildCheckpoints(kChildEnv, checkpoints)) return;
  ExpectSameInFreshProcess(kChildEnv, "Course.*", checkpoints);
}

}  // namespace
