// The fight east of the start (tools/sessions/fight.txt), replayed headless in this process at
// 60 frames a second over the test disc: the hero runs into the guards' yard and punches what
// comes at it. The first wave's guards patrol until they see the hero, then chase it and
// punch it; the hero's punches knock them about and kill them; their bodies fade and go back
// to the pool. Their deaths make the second wave, which a barrel's blast by its homes hurts as
// it sets off (and which pushes the crate beside it and breaks the crate north of it); its fall
// opens the yard's gate. Then the hero takes the stationary gun east of it and shoots the
// board north of the yard down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "anim/character.h"
#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/breakablecomponent.h"
#include "components/gameplay/explosioncomponent.h"
#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/lasercomponent.h"
#include "components/gameplay/meshshockwavecomponent.h"
#include "components/gameplay/physicalcomponents.h"
#include "platform/physkit/hkworld.h"
#include "components/gameplay/stationaryguncomponent.h"
#include "components/gameplay/weaponcomponent.h"
#include "core/qornmath.h"
#include "core/qorncrc32.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/triggercomponent.h"
#include "player/basecamera.h"
#include "player/cartridgemgr.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "player/seekerfume.h"
#include "player/weapon.h"
#include "resources/descmgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "ui/subtitlemgr.h"

namespace {

class Fight : public SessionReplayOf<"fight"> {};

V_t Position(const ComponentContainer* c) {
  const Mtx_t* m = c->GetWorldMtx();
  return V_t{m->m[12], m->m[13], m->m[14]};
}

// What the replay saw of one guard (by the name of the object that made it).
struct Guard {
  int made = -1;       // the frame it was first in play
  int inView = -1;     // the first frame the hero stood in its view (30 units, 60 degrees aside)
  int noticed = -1;    // the first frame its perception saw the hero (vision above 0.3)
  float lowest = 1.0f;  // its lowest health
  float health = 1.0f;  // its health the frame before
  float blasted = -1.0f, blastDamage = 0.0f;  // the barrel's damage: expected from its distance, taken
  bool hit = false, dead = false, dizzy = false, knockedBack = false;
  float nearestGun = 1e9f;  // its least distance from the gun's stand, alive
};

template <class T>
T* Find(const char* object) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32(object));
  return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
}

// What the replay saw of the yard's stationary gun and the board it shoots at.
struct Gun {
  int taken = -1, let = -1;  // the frames the hero took it and let it go
  int shots = 0, firstShot = -1, lastShot = -1;
  V_t firstAim = {0, 0, 0};  // the weapon's aim at its first shot
  V_t heroAt = {0, 0, 0};    // where the hero stood then
  float heroAngle = 0.0f;    // and the way it faced
  bool firedUntaken = false;  // a shot while the hero did not hold it
  std::vector<float> drops;   // each fall of the board's health
  float health = 1.0f;
  int casings = 0;  // cases thrown and drawn at the last shot
  int downFrame = -1;  // the board shot down
  // The token behind the board: where it stood, the highest it flew, where it was when the
  // script heard it land, and when.
  V_t tokenFrom = {0, 0, 0}, tokenLanded = {0, 0, 0};
  float tokenTop = -1.0f;
  int landedFrame = -1;
  float turned = 0.0f;  // its yaw when the hero let it go
};

// The fight as it stood when the gun had been let go (87.5 s in), before the hero walked on
// to the yard's east end.
struct FightOver {
  bool taken = false;
  V_t heroAt{};
  float heroHealth = 0.0f;
  int heroState = -1;
  int persons = -1;      // persons in use
  int agentsLeft = -1;   // agents but the course's dummy, fading ones too
  V_t crate{};           // the loose crate
};

// What the replay saw at the yard's east end: each foe's visits of its states (by the name of
// the object that made it), the hero's, and what the laser, the shockwave, the thrown brute
// and the hero's homing fume did.
struct EastEnd {
  struct Visit {
    int state, from, to;
  };
  std::map<u32, std::vector<Visit>> foes;
  std::map<u32, float> health;  // each foe's health the frame before
  std::map<u32, std::vector<std::pair<int, float>>> drops;  // each foe's falls of health: frame, amount
  std::vector<Visit> hero;
  std::vector<std::pair<int, float>> heroDrops;  // the hero's falls of health: frame, amount
  float heroHealth = -1.0f;
  int gateFrame = -1;  // the hero stepped into the box across the yard
  // The laser: the frames it was on, the beam's length when it met the hero, the hero's move.
  int laserOn = 0, laserFrame = -1;
  float laserLength = -1.0f;
  V_t laserFrom{};
  int laserMove = -1;
  // The alert's frames until it plays its way out.
  int alertHold = 0;
  // The rocks: where each was made, the frame it was launched, its horizontal speed then and
  // the flat distance to where it was thrown.
  std::vector<V_t> rockMade;
  std::vector<int> rockLaunched;
  std::vector<float> rockSpeed, rockReach;
  // The shockwave: the frame it started, its radius a second later, the hero's distance.
  int ringFrom = -1;
  float ringRadius1s = -1.0f;
  float ringHeroDistance = -1.0f;
  // The grapple: the struggle's result.
  int struggleResult = -1;
  // The hammer throw: the spin's largest speed, the brute's flight velocity.
  float spin = 0.0f;
  V_t thrownVel{};
  // The fume: its target's name, the heat there, and the nearer candidates it passed over.
  u32 fumeTarget = 0;
  int fumeFrame = -1;  // the frame it was first seen
  V_t fumeFrom{};
  float fumeFacing = 0.0f;
  V_t fumeLookout{}, fumePitcher{};  // where they stood as it left
  // Each foe's turn to the hero from the frame it appeared until it first entered its own
  // state: the least cosine of the angle between the way it faced and the way to the hero,
  // and the first frame it turned its back (-1: never).
  struct Facing {
    float least = 1.0f;
    int away = -1;
    bool done = false;  // it has entered its own state
  };
  std::map<u32, Facing> facing;
};

u32 NameOf(const AiNpc* a) { return (u32)a->mVars.mNameId; }

void NoteVisit(std::vector<EastEnd::Visit>* visits, int state, int frame) {
  if (!visits->empty() && visits->back().state == state) {
    visits->back().to = frame;
    return;
  }
  visits->push_back({state, frame, frame});
}

const char* const kFoes[] = {"arena_lookout", "arena_gunner", "arena_pitcher", "arena_stomper",
                             "arena_leaper",  "arena_wrestler", "arena_brute"};
// The state of each foe's one thing (the brute's: stunned, as it waits for the hero's stomp).
const int kOwnState[] = {PersonSim::kStateAlert,     PersonSim::kStateFire,      PersonSim::kStateThrow,
                         PersonSim::kStateShockwaveAttack, PersonSim::kStateJumpAttack, PersonSim::kStateGrapple,
                         PersonSim::kStateStunned};

const PersonSim* Foe(const char* name) {
  const AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  for (int i = 0; m && i < m->mActiveCount; ++i)
    if (NameOf(m->mapActive[i]) == Str_Crc32(name)) return m->mapActive[i]->mVars.mpPerson;
  for (int i = 0; m && i < m->mFadingCount; ++i)
    if (NameOf(m->mapFading[i]) == Str_Crc32(name)) return m->mapFading[i]->mVars.mpPerson;
  return nullptr;
}

float FlatDistance(const V_t& a, const V_t& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// One frame of the east end, after the gun.
void WatchEastEnd(EastEnd* e, int frame) {
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  if (!hero || !AiSpatialMgr::spAiSpatialMgr) return;
  NoteVisit(&e->hero, hero->mState, frame);
  if (e->heroHealth >= 0.0f && hero->mHealth < e->heroHealth - 1e-6f)
    e->heroDrops.push_back({frame, e->heroHealth - hero->mHealth});
  e->heroHealth = hero->mHealth;
  if (e->gateFrame < 0 && ScriptNumber("arena_clock") >= 0.0f) e->gateFrame = frame;
  for (size_t i = 0; i < std::size(kFoes); ++i) {
    const char* name = kFoes[i];
    const PersonSim* p = Foe(name);
    if (!p) continue;
    const u32 key = Str_Crc32(name);
    NoteVisit(&e->foes[key], p->mState, frame);
    EastEnd::Facing& f = e->facing[key];
    f.done = f.done || p->mState == kOwnState[i];
    const float dx = hero->mPos.x - p->mPos.x, dz = hero->mPos.z - p->mPos.z;
    const float ahead = std::hypot(p->mMtx.m[8], p->mMtx.m[10]) * std::hypot(dx, dz);
    if (!f.done && ahead > 1e-6f) {
      const float cosine = (p->mMtx.m[8] * dx + p->mMtx.m[10] * dz) / ahead;
      f.least = std::min(f.least, cosine);
      if (cosine < 0.0f && f.away < 0) f.away = frame;
    }
    auto h = e->health.find(key);
    if (h != e->health.end() && p->mHealth < h->second - 1e-6f) e->drops[key].push_back({frame, h->second - p->mHealth});
    e->health[key] = p->mHealth;
  }
  // The laser's beam meeting the hero.
  if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32("arena_laser")))
    if (auto* l = static_cast<LaserComponent*>(c->GetComponentByType(LaserComponent::kType))) {
      if (l->mOn) ++e->laserOn;
      if (e->laserFrame < 0 && l->mpLastPerson == hero) {
        e->laserFrame = frame;
        e->laserLength = l->mLength;
        e->laserFrom = Position(c);
        e->laserMove = hero->mHitMove;
      }
    }
  // The lookout's alert held (its loop).
  if (const PersonSim* p = Foe("arena_lookout"))
    if (p->mState == PersonSim::kStateAlert && p->mAlertSubState < 200) ++e->alertHold;
  // The pitcher's rocks: made in its hand at the release note (sub-state 3 next), launched the
  // frame after.
  if (const PersonSim* p = Foe("arena_pitcher"); p && p->mState == PersonSim::kStateThrow && p->mpThrownObject) {
    if (p->mThrowSubState == 3) {
      e->rockMade.push_back(Position(p->mpThrownObject));
      e->rockReach.push_back(FlatDistance(e->rockMade.back(), p->mThrowTarget));
    } else if (p->mThrowSubState == 4 && e->rockSpeed.size() < e->rockMade.size()) {
      auto* body = static_cast<PhysicalDynamicComponent*>(
          p->mpThrownObject->GetComponentByType(PhysicalDynamicComponent::kType));
      if (hkRigidBody* b = body ? body->GetRigidBody() : nullptr) {
        const hkVector4 v = b->getLinearVelocity();
        e->rockSpeed.push_back(std::hypot(v.x, v.z));
        e->rockLaunched.push_back(frame);
      }
    }
  }
  // The stomper's shockwave.
  if (const PersonSim* p = Foe("arena_stomper"); p && p->mpAttackEffect)
    if (auto* w = static_cast<MeshShockwaveComponent*>(
            p->mpAttackEffect->GetComponentByType(MeshShockwaveComponent::kType))) {
      if (w->mFiring && e->ringFrom < 0) {
        e->ringFrom = frame;
        e->ringHeroDistance = FlatDistance(Position(p->mpAttackEffect), hero->mPos);
      }
      if (e->ringFrom >= 0 && frame == e->ringFrom + 60) e->ringRadius1s = w->mRadius;
    }
  if (hero->mState == PersonSim::kStateStruggle) e->struggleResult = hero->mStruggleResult;
  if (hero->mState == PersonSim::kStateHammerThrow) e->spin = std::max(e->spin, std::fabs(hero->mHammerSpinVel));
  if (const PersonSim* b = Foe("arena_brute"); b && b->IsHammerThrownFlying() && e->thrownVel.x == 0.0f)
    e->thrownVel = b->mThrownVel;
  // The hero's homing fume and the target it locked on to.
  for (int i = 0; i < SeekerFumeMgr::Count(); ++i) {
    const SeekerFume* f = SeekerFumeMgr::Get(i);
    if (!f || f->mpOwner != hero) continue;
    if (e->fumeFrom.x == 0.0f) {
      e->fumeFrom = f->mLaunchPos;
      e->fumeFrame = frame;
      e->fumeFacing = hero->mAngle;
      if (const PersonSim* p = Foe("arena_lookout")) e->fumeLookout = p->mPos;
      if (const PersonSim* p = Foe("arena_pitcher")) e->fumePitcher = p->mPos;
    }
    if (!e->fumeTarget && f->mpTarget)
      for (const char* name : kFoes)
        if (const PersonSim* p = Foe(name); p && f->mpTarget->mpOwner == p) e->fumeTarget = Str_Crc32(name);
  }
}

// The foe's visits of a state (none when it never entered it).
std::vector<EastEnd::Visit> VisitsOf(const EastEnd& e, const char* foe, int state) {
  std::vector<EastEnd::Visit> out;
  const auto f = e.foes.find(Str_Crc32(foe));
  if (f != e.foes.end())
    for (const EastEnd::Visit& v : f->second)
      if (v.state == state) out.push_back(v);
  return out;
}

float Frames(const EastEnd::Visit& v) { return (float)(v.to - v.from + 1); }

// The health the hero lost between two frames (inclusive).
float HeroLost(const EastEnd& e, int from, int to) {
  float lost = 0.0f;
  for (const auto& [frame, amount] : e.heroDrops)
    if (frame >= from && frame <= to) lost += amount;
  return lost;
}

std::string Describe(const EastEnd& e) {
  std::string r = "hero:";
  for (const EastEnd::Visit& v : e.hero) r += " " + std::to_string(v.state) + "@" + std::to_string(v.from);
  r += "\nthe hero's falls of health (from the laser at " + std::to_string(e.laserFrame) + "):";
  for (const auto& [frame, amount] : e.heroDrops) r += " " + std::to_string(amount) + "@" + std::to_string(frame);
  for (const char* name : kFoes) {
    const auto f = e.foes.find(Str_Crc32(name));
    if (f == e.foes.end()) continue;
    r += std::string("\n") + name + ":";
    for (const EastEnd::Visit& v : f->second) r += " " + std::to_string(v.state) + "@" + std::to_string(v.from);
  }
  return r;
}

// The yard's east end: the hero steps into the box across the yard and the foes come, each
// doing its one thing; the values are their descriptors' and components'.
void CheckEastEnd(const EastEnd& e) {
  const std::string road = Describe(e);
  ASSERT_GE(e.gateFrame, 0) << road;
  // Each foe appears facing the hero and keeps it before it (never its back to it) until it
  // does its one thing; each but the brute (whose one thing waits for the hero's stomp) does
  // it within 2 s of appearing.
  for (size_t i = 0; i < std::size(kFoes); ++i) {
    SCOPED_TRACE(kFoes[i]);
    const auto f = e.foes.find(Str_Crc32(kFoes[i]));
    ASSERT_NE(f, e.foes.end()) << road;
    const EastEnd::Facing& facing = e.facing.at(Str_Crc32(kFoes[i]));
    EXPECT_EQ(facing.away, -1) << "appeared at frame " << f->second.front().from << ", facing " << facing.least;
    if (std::string(kFoes[i]) == "arena_brute") continue;
    const auto own = VisitsOf(e, kFoes[i], kOwnState[i]);
    ASSERT_FALSE(own.empty()) << road;
    EXPECT_LE(own[0].from - f->second.front().from, 2 * 60) << road;
  }
  // The laser, lit as the hero steps in, sweeps the yard for 2 s; its beam meets the hero
  // standing 4 or so south of it (the beam's length then the way to the hero's body), which
  // takes the laser's damage once (0.05) and flinches with the laser's move (hitlaser, 80).
  EXPECT_GE(e.laserOn, 2 * 60);
  ASSERT_GE(e.laserFrame, e.gateFrame) << road;
  EXPECT_GT(e.laserLength, 3.6f);
  EXPECT_LT(e.laserLength, 4.6f);
  EXPECT_EQ(e.laserMove, 80);
  EXPECT_NEAR(HeroLost(e, e.laserFrame, e.laserFrame + 1), 0.05f, 1e-4f);
  EXPECT_NEAR(HeroLost(e, e.laserFrame + 2, e.laserFrame + 60), 0.0f, 1e-4f) << road;
  // The lookout raises the alert when it sees the hero: its way in and the alert held for the
  // 1.5 s its action gives, then its way out; then it conjures (its cast, a second: the moves'
  // poses run a second).
  const auto alert = VisitsOf(e, "arena_lookout", PersonSim::kStateAlert);
  ASSERT_EQ(alert.size(), 1u) << road;
  EXPECT_NEAR(e.alertHold / 60.0f, 1.5f, 2.5f / 60.0f);
  const auto conjure = VisitsOf(e, "arena_lookout", PersonSim::kStateConjure);
  ASSERT_EQ(conjure.size(), 1u) << road;
  EXPECT_GT(conjure[0].from, alert[0].to);
  EXPECT_NEAR(Frames(conjure[0]) / 60.0f, 1.0f, 2.5f / 60.0f);
  // The gunner fires at the hero over and over, each shot its firing move (a second).
  const auto fire = VisitsOf(e, "arena_gunner", PersonSim::kStateFire);
  ASSERT_GE(fire.size(), 3u) << road;
  for (size_t i = 0; i + 1 < fire.size(); ++i) EXPECT_NEAR(Frames(fire[i]) / 60.0f, 1.0f, 2.5f / 60.0f) << i;
  // The pitcher throws its rock twice: the rock appears in its hand at the release note and
  // leaves it the frame after at the throw's speed (5 across), at the hero's feet; it bursts
  // as it comes down at the end of the way there (within the last few frames of it), and its
  // blast takes 0.05 off the hero.
  EXPECT_EQ(VisitsOf(e, "arena_pitcher", PersonSim::kStateThrow).size(), 2u) << road;
  ASSERT_EQ(e.rockMade.size(), 2u);
  ASSERT_EQ(e.rockSpeed.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(e.rockSpeed[i], 5.0f, 0.05f) << i;
    EXPECT_GT(e.rockMade[i].y, 0.5f) << i;  // in the hand, not at the feet
    const int flight = (int)std::lround(e.rockReach[i] / 5.0f * 60.0f);
    const int at = e.rockLaunched[i];
    EXPECT_NEAR(HeroLost(e, at, at + flight - 9), 0.0f, 1e-4f) << i << " launched at " << at << "\n" << road;
    EXPECT_NEAR(HeroLost(e, at + flight - 8, at + flight + 2), 0.05f, 1e-4f) << i;
  }
  // The stomper stomps once the hero is within 6: its stomp sends the ring out from radius 1 at
  // 5 a second (6 after a second), and the ring's band (a unit deep) hurts the hero in it by
  // 0.5 a second while it passes: 0.1 in all (besides a rock that bursts at the hero's feet
  // meanwhile, whose 0.05 is checked above).
  ASSERT_EQ(VisitsOf(e, "arena_stomper", PersonSim::kStateShockwaveAttack).size(), 1u) << road;
  ASSERT_GE(e.ringFrom, 0) << road;
  EXPECT_NEAR(e.ringRadius1s, 6.0f, 0.1f);
  EXPECT_LT(e.ringHeroDistance, 6.0f);
  const int ringTo = e.ringFrom + 2 * 60;
  float ringLost = HeroLost(e, e.ringFrom, ringTo);
  for (size_t i = 0; i < 2; ++i) {
    const int burst = e.rockLaunched[i] + (int)std::lround(e.rockReach[i] / 5.0f * 60.0f);
    ringLost -= HeroLost(e, std::max(e.ringFrom, burst - 8), std::min(ringTo, burst + 2));
  }
  EXPECT_NEAR(ringLost, 0.5f * 1.0f / 5.0f, 0.01f);
  // The leaper comes in with its burst (the spawn state first), then jump-attacks once (its
  // move, a second).
  const auto leaper = e.foes.find(Str_Crc32("arena_leaper"));
  ASSERT_NE(leaper, e.foes.end());
  EXPECT_EQ(leaper->second.front().state, PersonSim::kStateSpawn) << road;
  const auto leap = VisitsOf(e, "arena_leaper", PersonSim::kStateJumpAttack);
  ASSERT_EQ(leap.size(), 1u) << road;
  EXPECT_NEAR(Frames(leap[0]) / 60.0f, 1.0f, 2.5f / 60.0f);
  // The wrestler grapples the hero, which struggles against it (the remote and the Nunchuk
  // jolted) and wins.
  const auto grapple = VisitsOf(e, "arena_wrestler", PersonSim::kStateGrapple);
  ASSERT_EQ(grapple.size(), 1u) << road;
  EXPECT_EQ(e.struggleResult, 2);
  // The brute, stunned by the hero's air stomp, is grabbed by it and swung round until the spin
  // reaches a turn a second; let go, it flies at the full throw speed (20 across) and the foe
  // it meets takes its damage (1.1) and falls, as does the brute.
  const auto stunned = VisitsOf(e, "arena_brute", PersonSim::kStateStunned);
  ASSERT_EQ(stunned.size(), 1u) << road;
  const auto thrown = VisitsOf(e, "arena_brute", PersonSim::kStateHammerThrown);
  ASSERT_EQ(thrown.size(), 1u) << road;
  EXPECT_EQ(thrown[0].from, stunned[0].to + 1);
  EXPECT_NEAR(e.spin, 2.0f * 3.14159265f, 1e-3f);
  EXPECT_NEAR(std::hypot(e.thrownVel.x, e.thrownVel.z), 20.0f, 0.05f);
  EXPECT_EQ(VisitsOf(e, "arena_brute", PersonSim::kStateDead).size(), 1u) << road;
  int struck = 0;
  for (const char* name : kFoes) {
    const auto d = e.drops.find(Str_Crc32(name));
    if (d == e.drops.end() || std::string(name) == "arena_brute") continue;
    for (const auto& [frame, amount] : d->second)
      if (frame > thrown[0].from && amount > 0.99f) {
        ++struck;
        EXPECT_EQ(VisitsOf(e, name, PersonSim::kStateDead).size(), 1u) << name;
      }
  }
  EXPECT_EQ(struck, 1) << road;
  // The hero's shot: its homing fume locks on to the lookout (heat 3), though the pitcher (heat
  // 0.5) stands as near and straighter ahead of the hero, and hurts it by the fume's damage
  // (0.1) at each touch: its head's hit and its trail each take it (both in one frame when the
  // head meets it), the trail again every half second the lookout stays in it.
  auto off = [&](const V_t& at) {
    const float a = std::atan2(at.z - e.fumeFrom.z, at.x - e.fumeFrom.x) - e.fumeFacing;
    return std::fabs(std::remainder(a, 2.0f * 3.14159265f));
  };
  ASSERT_NE(e.fumeFrom.x, 0.0f) << road;
  EXPECT_LT(off(e.fumePitcher), off(e.fumeLookout));
  EXPECT_LT(FlatDistance(e.fumeFrom, e.fumePitcher), FlatDistance(e.fumeFrom, e.fumeLookout) + 0.5f);
  EXPECT_EQ(e.fumeTarget, Str_Crc32("arena_lookout")) << road;
  const auto lookoutHit = e.drops.find(Str_Crc32("arena_lookout"));
  ASSERT_NE(lookoutHit, e.drops.end());
  int touches = 0;
  for (const auto& [frame, amount] : lookoutHit->second) {
    if (frame < e.fumeFrame || frame > e.fumeFrame + 3 * 60 + 2) continue;  // within its life
    const float k = std::round(amount / 0.1f);
    EXPECT_TRUE(k == 1.0f || k == 2.0f) << frame << ": " << amount;
    EXPECT_NEAR(amount, k * 0.1f, 1e-4f) << frame;
    ++touches;
  }
  EXPECT_GE(touches, 1);
}

// A box of the world against a person's body there (its capsule's box, with the margin the
// physics world gives every body).
bool Reaches(const hkAabb& box, const PersonSim* p) {
  const float r = p->mpDesc->objectProxyradius, top = 2.0f * r + p->mpDesc->objectProxylength;
  constexpr float kMargin = 0.1f;
  return box.m_max.x > p->mPos.x - r - kMargin && box.m_min.x < p->mPos.x + r + kMargin &&
         box.m_max.y > p->mPos.y - kMargin && box.m_min.y < p->mPos.y + top + kMargin &&
         box.m_max.z > p->mPos.z - r - kMargin && box.m_min.z < p->mPos.z + r + kMargin;
}

// Whether one of the attacker's attack boxes (its fists', its spin's, its static one) reaches
// the victim's body.
bool BlowReaches(const PersonSim* attacker, const PersonSim* victim) {
  const hkAabbPhantom* boxes[] = {attacker->mapMeleePhantoms[0], attacker->mapMeleePhantoms[1],
                                  attacker->mapMeleePhantoms[2], attacker->mpAttackPhantom,
                                  attacker->mpStaticAttackPhantom};
  for (const hkAabbPhantom* b : boxes)
    if (b && Reaches(b->getAabb(), victim)) return true;
  return false;
}

// A homing fume as the replay saw it: its life, its age when its flight ended (it burst, faded,
// reached its life's end or a hot target; one gone from one frame to the next ended in
// between), and whether the fumes' manager let it go.
struct FumeSeen {
  float lifetime = 0.0f;
  float age = 0.0f;
  float endedAge = -1.0f;
  bool gone = false;
};

// Notes the fumes in flight this frame; those no longer there have gone.
void WatchFumes(std::map<const SeekerFume*, FumeSeen>* live, std::vector<FumeSeen>* gone) {
  std::set<const SeekerFume*> now;
  for (int i = 0; i < SeekerFumeMgr::Count(); ++i) {
    const SeekerFume* f = SeekerFumeMgr::Get(i);
    if (!f) continue;
    now.insert(f);
    FumeSeen& seen = (*live)[f];
    if (f->mpDesc) seen.lifetime = f->mpDesc->lifetime;
    seen.age = f->mAge;
    if (seen.endedAge < 0.0f && (f->mFlags & SeekerFume::kShutDown)) seen.endedAge = f->mAge;
  }
  for (auto it = live->begin(); it != live->end();) {
    if (now.count(it->first)) {
      ++it;
      continue;
    }
    it->second.gone = true;
    if (it->second.endedAge < 0.0f) it->second.endedAge = it->second.age + 1.0f / 60.0f;
    gone->push_back(it->second);
    it = live->erase(it);
  }
}

// One line of what stands in the yard (Z_FIGHT_TRACE): the hero, the way the camera's back
// axis points (the stick's basis: behind a hero that stands), then every agent but the
// course's dummy, each with its place, state and health, and the fumes in flight.
void TraceFrame(int frame) {
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  const AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  if (!hero || !m) return;
  std::printf("%5d %6.2f hero %.2f %.2f %.2f a %.2f s %d h %.2f", frame, frame / 60.0f, hero->mPos.x, hero->mPos.y,
              hero->mPos.z, hero->mAngle, hero->mState, hero->mHealth);
  if (const BaseCamera* eye = PlayerMgr::GetBaseCamera()) {
    const Mtx_t* e = eye->GetCamToWorldMtx();
    std::printf(" cam %.2f", std::atan2(e->m[10], e->m[8]));
  }
  for (AiNpc* const* list : {m->mapActive, m->mapFading}) {
    const int count = list == m->mapActive ? m->mActiveCount : m->mFadingCount;
    for (int i = 0; i < count; ++i) {
      const PersonSim* p = list[i]->mVars.mpPerson;
      if (!p || p->mPos.x < 30.0f) continue;
      std::printf(" | %08x %.2f %.2f s %d h %.2f", NameOf(list[i]), p->mPos.x, p->mPos.z, p->mState, p->mHealth);
    }
  }
  for (int i = 0; i < SeekerFumeMgr::Count(); ++i) {
    const SeekerFume* f = SeekerFumeMgr::Get(i);
    const V_t at = {f->mMtx.m[12], f->mMtx.m[13], f->mMtx.m[14]};
    std::printf(" | fume %.2f %.2f %.2f age %.2f flags %x", at.x, at.y, at.z, f->mAge, f->mFlags);
  }
  std::printf("\n");
}

TEST_F(Fight, TheGuardsSeeChaseAndHitTheHeroAndDieTheSecondWaveFollowsAndTheGateOpens) {
  std::map<u32, Guard> guards;
  int before = -1, firstNoticed = -1, heroHurt = -1;
  bool heroHit = false, heroKnockedBack = false;
  // The barrel by the second wave's homes and the loose crate beside it.
  ExplosionComponent* blast = nullptr;
  int blastFrame = -1;
  V_t crateBefore = {0, 0, 0};
  // The crate north of the barrel: the blast's damage expected at its distance, the frame it
  // broke, and where each piece was made.
  float crateBlast = -1.0f;
  float gateShutTurn = 1.0f;  // the least x axis of the gate along x while guards were left
  int brokeFrame = -1;
  std::map<const ComponentContainer*, V_t> pieceMade;
  V_t alarmedAt = {0, 0, 0};  // where the hero stood when the yard's lookout raised the alarm
  bool alarmed = false;
  V_t knockedFrom = {0, 0, 0};
  float knockedBy = 0.0f;  // how far the hero's first knock-back moved it
  Gun gun;
  // The box across the way in (x 40..41, z 3..10): the first frame the mission script heard
  // of a person stepping in, and where the hero stood then.
  int enteredFrame = -1;
  V_t enteredAt = {0, 0, 0};
  int guardCalls = 0;  // the frames in which a guard's call ("spot") showed its subtitle
  std::set<u32> heroBodies, guardBodies;  // the bodies the hero and the guards were drawn with
  FightOver over;
  EastEnd east;
  // The blows that took health off the hero or a guard (the barrel's blast aside), and those
  // of them that no attack box of anyone else in the yard reached.
  std::map<const PersonSim*, float> healthBefore;
  int blows = 0;
  std::string unreached;
  std::map<const SeekerFume*, FumeSeen> fumesLive;
  std::vector<FumeSeen> fumes;
  const bool trace = std::getenv("Z_FIGHT_TRACE") != nullptr;
  while (!PadHost_ReplayFinished() && mFrame < 125 * 60) {
    Frame();
    if (trace && mFrame % 15 == 0) TraceFrame(mFrame);
    WatchFumes(&fumesLive, &fumes);
    if (mFrame == (int)(87.5f * 60) && PlayerMgr::GetPersonSim(0) && AiSpatialMgr::spAiSpatialMgr) {
      const PersonSim* h = PlayerMgr::GetPersonSim(0);
      over.taken = true;
      over.heroAt = h->mPos;
      over.heroHealth = h->mHealth;
      over.heroState = h->mState;
      over.persons = PersonsInUse();
      const AiSpatialMgr* agents = AiSpatialMgr::spAiSpatialMgr;
      const auto* dummyClass = DescMgr::FindName("aiclass_dummy", (int)kAiClassDescType);
      over.agentsLeft = agents->mFadingCount;
      for (int i = 0; i < agents->mActiveCount; ++i) over.agentsLeft += agents->mapActive[i]->mVars.mpClass != dummyClass;
      if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_crate"))) over.crate = Position(c);
    }
    if (mFrame > (int)(87.5f * 60)) {
      WatchEastEnd(&east, mFrame);
      continue;
    }
    if (const SubtitleMgr* s = SubtitleMgr::mpMgr)
      if (s->mCurrentLine >= 0 && std::string(s->maLines[s->mCurrentLine].text) == "Halt! Who goes there?") ++guardCalls;
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    if (!hero || !m || gtheUTGame.mState != UTGame::kRun) continue;
    const auto* guardClass = DescMgr::FindName("aiclass_guard", (int)kAiClassDescType);
    if (auto* take = Find<AnimationControlComponent>("fight_gun")) {
      Player* player = PlayerMgr::GetPlayer(0);
      const bool held = take->IsInteracting() && player && take->GetInteractingPlayer() == player;
      if (held && gun.taken < 0) gun.taken = mFrame;
      if (!held && gun.taken >= 0 && gun.let < 0) {
        gun.let = mFrame;
        if (auto* g = Find<StationaryGunComponent>("fight_gun")) gun.turned = g->mYaw;
      }
      auto* mount = Find<WeaponComponent>("fight_gunmount");
      if (const Weapon* w = mount ? mount->GetWeapon() : nullptr; w && w->mShot) {
        ++gun.shots;
        if (gun.firstShot < 0) {
          gun.firstShot = mFrame;
          gun.firstAim = w->mAimDir;
          gun.heroAt = hero->mPos;
          gun.heroAngle = hero->mAngle;
        }
        gun.lastShot = mFrame;
        gun.firedUntaken = gun.firedUntaken || !held;
        gun.casings = 0;
        for (int i = 0; i < CartridgeMgr::mnCartridges; ++i) gun.casings += CartridgeMgr::mpCartridges[i].mLife > 0.0f;
      }
    }
    if (auto* board = Find<HealthComponent>("fight_target")) {
      if (board->mHealth < gun.health) gun.drops.push_back(gun.health - board->mHealth);
      gun.health = board->mHealth;
      if (gun.health <= 0.0f && gun.downFrame < 0) gun.downFrame = mFrame;
    }
    if (ComponentContainer* token = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_token"))) {
      const V_t at = Position(token);
      if (gun.downFrame < 0) gun.tokenFrom = at;
      gun.tokenTop = std::max(gun.tokenTop, at.y);
      if (gun.landedFrame < 0 && ScriptNumber("fight_token") == 1.0f) gun.landedFrame = mFrame, gun.tokenLanded = at;
    }
    heroHit = heroHit || hero->mState == PersonSim::kStateHit;
    if (const u32 body = DrawnBody(hero)) heroBodies.insert(body);
    if (enteredFrame < 0 && ScriptNumber("fight_entered") >= 1.0f) {
      enteredFrame = mFrame;
      enteredAt = hero->mPos;
    }
    if (!alarmed && ScriptNumber("fight_alarm") == 1.0f) {
      alarmed = true;
      alarmedAt = hero->mPos;
    }
    const bool knockedBack = hero->mState == PersonSim::kStateKnockBack;
    if (knockedBack && !heroKnockedBack) knockedFrom = hero->mPos;
    if (!knockedBack && heroKnockedBack && knockedBy == 0.0f)
      knockedBy = std::hypot(hero->mPos.x - knockedFrom.x, hero->mPos.z - knockedFrom.z);
    heroKnockedBack = heroKnockedBack || knockedBack;
    if (heroHurt < 0 && hero->mHealth < 1.0f) heroHurt = mFrame;
    ComponentContainer* crate = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_crate"));
    ComponentContainer* barrel = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_barrel"));
    blast = barrel ? static_cast<ExplosionComponent*>(barrel->GetComponentByType(ExplosionComponent::kType)) : nullptr;
    if (blast && blast->mActive && blastFrame < 0) blastFrame = mFrame;
    {
      std::vector<const PersonSim*> yard = {hero};
      for (int i = 0; i < m->mActiveCount; ++i)
        if (m->mapActive[i]->mVars.mpClass == guardClass && m->mapActive[i]->mVars.mpPerson)
          yard.push_back(m->mapActive[i]->mVars.mpPerson);
      const bool blasting = blast && blast->mActive;
      for (const PersonSim* victim : yard) {
        const auto was = healthBefore.find(victim);
        if (was != healthBefore.end() && victim->mHealth < was->second - 1e-6f && !blasting) {
          ++blows;
          bool reached = false;
          for (const PersonSim* attacker : yard) reached = reached || (attacker != victim && BlowReaches(attacker, victim));
          if (!reached) unreached += " frame " + std::to_string(mFrame) + (victim == hero ? " (the hero)" : "");
        }
        healthBefore[victim] = victim->mHealth;
      }
    }
    if (crate && blastFrame < 0) crateBefore = Position(crate);
    if (ComponentContainer* gate = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_gate")))
      if (ScriptNumber("fight_down") < 4.0f) gateShutTurn = std::min(gateShutTurn, gate->GetWorldMtx()->m[0]);
    if (ComponentContainer* box = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_breakcrate"))) {
      auto* b = static_cast<BreakableComponent*>(box->GetComponentByType(BreakableComponent::kType));
      if (b && b->mBroken && brokeFrame < 0) brokeFrame = mFrame;
      if (blast && blast->mActive && crateBlast < 0.0f) {
        const V_t at = Position(box), centre = Position(barrel);
        const float dx = at.x - centre.x, dy = at.y - centre.y, dz = at.z - centre.z;
        crateBlast = blast->CalcExplosionDamage(dx * dx + dy * dy + dz * dz);
      }
      for (const ComponentContainer* piece = box->GetFirstChild(); piece; piece = piece->GetNextSibling())
        pieceMade.emplace(piece, Position(piece));
    }
    for (AiNpc** list : {m->mapActive, m->mapFading}) {
      const int count = list == m->mapActive ? m->mActiveCount : m->mFadingCount;
      for (int i = 0; i < count; ++i) {
        AiNpc* a = list[i];
        PersonSim* p = a->mVars.mpPerson;
        if (!p || a->mVars.mpClass != guardClass) continue;
        if (const u32 body = DrawnBody(p)) guardBodies.insert(body);
        if (before < 0) before = PersonsInUse() - 1;  // the count before the first guard
        Guard& g = guards[(u32)a->mVars.mNameId];
        if (g.made < 0) g.made = mFrame;
        g.lowest = std::min(g.lowest, p->mHealth);
        // Hurt while the barrel's blast lasts: by its damage (0.6) in full within 1 unit of its
        // middle, falling off with the squared distance of the body's middle to none at 4.
        if (blast && blast->mActive && p->mHealth < g.health && g.blasted < 0.0f && p->mpCharacter) {
          V_t local, body;
          p->mpCharacter->GetCapsulePosition(&local, 1);
          Mtx_MulV(&p->mDrawMtx, &local, &body);
          V_t centre;
          static_cast<TriggerComponent*>(blast->mpTrigger)->GetPos(&centre);
          const float dx = body.x - centre.x, dy = body.y - centre.y, dz = body.z - centre.z;
          const float d2 = dx * dx + dy * dy + dz * dz;
          g.blasted = 0.6f * std::clamp(1.0f - (d2 - 1.0f) / (16.0f - 1.0f), 0.0f, 1.0f);
          g.blastDamage = g.health - p->mHealth;
        }
        g.health = p->mHealth;
        if (p->mState != PersonSim::kStateDead) {
          const float gx = p->mPos.x - 48.6f, gz = p->mPos.z - 7.4f;
          const float d = std::sqrt(gx * gx + gz * gz);
          g.nearestGun = std::min(g.nearestGun, d);
        }
        g.hit = g.hit || p->mState == PersonSim::kStateHit;
        g.dead = g.dead || p->mState == PersonSim::kStateDead;
        g.dizzy = g.dizzy || p->mState == PersonSim::kStateDizzy;
        g.knockedBack = g.knockedBack || p->mState == PersonSim::kStateKnockBack;
        // The hero in the guard's view: within its perception's range, at most 60 degrees
        // to either side of where it faces.
        const float dx = hero->mPos.x - p->mPos.x, dz = hero->mPos.z - p->mPos.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        const float facing = (dx * p->mMtx.m[8] + dz * p->mMtx.m[10]) /
                             (d * std::sqrt(p->mMtx.m[8] * p->mMtx.m[8] + p->mMtx.m[10] * p->mMtx.m[10]) + 1e-6f);
        if (g.inView < 0 && d < 30.0f && facing > 0.5f) g.inView = mFrame;
        for (AiWorldDbEntry* e = a->mWorldDb.mpFirst; e && g.noticed < 0; e = e->mpNext)
          if (e->Person() == hero && e->mVision > 0.3f) g.noticed = mFrame;
        if (g.noticed >= 0 && (firstNoticed < 0 || g.noticed < firstNoticed)) firstNoticed = g.noticed;
      }
    }
  }
  const std::string road = Road();
  // Every blow landed where an attack box reached its victim's body.
  if (trace) std::printf("blows: %d\n%s\n", blows, Describe(east).c_str());
  EXPECT_EQ(unreached, "") << blows << " blows";
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();

  // The session's story (storycheck.h).
  Story story;
  EXPECT_GT(blows, 8);
  // The blast broke the crate north of the barrel: its four pieces were made and thrown.
  ASSERT_GE(brokeFrame, blastFrame) << road;
  EXPECT_LE(brokeFrame - blastFrame, 60);
  ComponentContainer* box = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_breakcrate"));
  ASSERT_NE(box, nullptr);
  auto* breakable = static_cast<BreakableComponent*>(box->GetComponentByType(BreakableComponent::kType));
  ASSERT_NE(breakable, nullptr);
  EXPECT_EQ(breakable->mBroken, 1);
  EXPECT_EQ(breakable->mLaunched, 1);
  EXPECT_EQ(breakable->mRemoved, 0);
  // Its health took the blast's damage at its distance twice over, to below nothing, and it
  // told of its death (its break) once.
  auto* health = static_cast<HealthComponent*>(box->GetComponentByType(HealthComponent::kType));
  ASSERT_NE(health, nullptr);
  EXPECT_GT(crateBlast, 0.5f);
  EXPECT_NEAR(health->mHealth, 1.0f - 2.0f * crateBlast, 0.01f);
  EXPECT_EQ(health->mActive, 0);
  EXPECT_EQ(pieceMade.size(), 4u);
  int pieces = 0;
  for (const ComponentContainer* piece = box->GetFirstChild(); piece; piece = piece->GetNextSibling(), ++pieces) {
    EXPECT_EQ(breakable->maPieceFlags[pieces], 1);
    const V_t at = Position(piece), made = pieceMade[piece];
    EXPECT_GT(std::hypot(at.x - made.x, at.z - made.z), 0.3f) << "piece " << pieces;
    EXPECT_GT(at.y, -0.5f);  // on the ground, not through it
  }
  EXPECT_EQ(pieces, 4);
  // Four guards, two waves: the second made only once the first two had fallen.
  ASSERT_EQ(guards.size(), 4u) << road;
  std::vector<int> made;
  for (const auto& [name, g] : guards) made.push_back(g.made);
  std::sort(made.begin(), made.end());
  EXPECT_GT(made[2] - made[1], 60) << "the second wave came with the first";
  // Each guard noticed the hero within a second of it coming into view, was hit by the hero's
  // punches (its health down, its being-hit state entered) and died.
  for (const auto& [name, g] : guards) {
    SCOPED_TRACE(std::to_string(name));
    ASSERT_GE(g.inView, 0);
    ASSERT_GE(g.noticed, 0);
    EXPECT_LE(g.noticed - g.inView, 60);
    EXPECT_TRUE(g.hit);
    EXPECT_LE(g.lowest, 0.0f);
    EXPECT_TRUE(g.dead);
    // The gun's stand, on their way to the hero, is an obstacle 0.35 round that they steer
    // round: none came nearer than its radius and their own (left to themselves, one passed
    // 0.33 from its middle).
    EXPECT_GT(g.nearestGun, 0.75f);
  }
  // A guard's second blow is a spin: the first wave's knocks back whoever it touches (the
  // other guard too), the second wave's leaves the guard reeling dizzy (and the hero's punches
  // find it).
  EXPECT_TRUE(std::any_of(guards.begin(), guards.end(), [](const auto& g) { return g.second.dizzy; }));
  EXPECT_TRUE(std::any_of(guards.begin(), guards.end(), [](const auto& g) { return g.second.knockedBack; }));
  // The hero, caught standing by a spin, was thrown back most of the 2 units a knock-back
  // covers.
  EXPECT_TRUE(heroKnockedBack);
  // A guard that came to know of the hero called out, its subtitle shown while its line (1.5 s)
  // played, once or more (each guard calls once).
  EXPECT_GE(guardCalls, 85);
  EXPECT_GT(knockedBy, 1.0f);
  EXPECT_LT(knockedBy, 2.2f);
  // The lookout south of the way in (an eye 2 up at (42, 0.5), looking along +z 8 far in a
  // cone 90 degrees wide) raised the alarm once the hero came into its sight.
  ASSERT_TRUE(alarmed);
  const float ax = alarmedAt.x - 42.0f, ay = alarmedAt.y + 1.0f - 2.0f, az = alarmedAt.z - 0.5f;
  EXPECT_LT(std::sqrt(ax * ax + ay * ay + az * az), 8.0f);
  EXPECT_GT(az, std::fabs(ax));
  // The second wave came in with the barrel's blast, which hurt both its guards by their
  // distance, short of its full damage, and pushed the crate beside it.
  ASSERT_GE(blastFrame, 0);
  int blasted = 0;
  for (const auto& [name, g] : guards) {
    if (g.blasted < 0.0f) continue;
    ++blasted;
    EXPECT_GT(g.blasted, 0.05f);
    EXPECT_LT(g.blasted, 0.55f);
    EXPECT_NEAR(g.blastDamage, g.blasted, 0.01f) << name;
  }
  EXPECT_EQ(blasted, 2);
  ASSERT_TRUE(over.taken) << road;
  const V_t crateAfter = over.crate;
  EXPECT_GT(std::hypot(crateAfter.x - crateBefore.x, crateAfter.z - crateBefore.z), 0.05f);
  EXPECT_LT(crateAfter.x, crateBefore.x);  // away from the barrel, west of it
  // The guards all have one body of their own, not the hero's: a fight can be followed.
  ASSERT_EQ(heroBodies.size(), 1u);
  ASSERT_EQ(guardBodies.size(), 1u);
  EXPECT_NE(*heroBodies.begin(), *guardBodies.begin());
  // The guards' punches hit the hero within 5 seconds of the first sight of it; the hero,
  // hit, was never killed (when it lets the gun go it stands in the yard).
  ASSERT_GE(heroHurt, 0);
  EXPECT_LE(heroHurt - firstNoticed, 5 * 60);
  EXPECT_TRUE(heroHit);
  EXPECT_GT(over.heroHealth, 0.0f);
  EXPECT_NE(over.heroState, PersonSim::kStateDead);
  EXPECT_GT(over.heroAt.x, 40.0f);
  EXPECT_LT(over.heroAt.x, 50.0f);
  EXPECT_NEAR(over.heroAt.z, 7.0f, 1.0f);
  // Every guard's body faded and went back to the pool; no agent is left but the course's
  // training dummy, made as the hero passed it on the way in.
  EXPECT_EQ(over.persons, before);
  EXPECT_EQ(over.agentsLeft, 0);
  // The mission's script counted the four deaths; the gate, shut while guards were left, asked
  // it at the last fall and opened: its hinge turned a quarter (its x axis now along +z).
  EXPECT_EQ(ScriptNumber("fight_down"), 4.0f);
  EXPECT_GT(gateShutTurn, 0.999f);
  ComponentContainer* gate = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_gate"));
  ASSERT_NE(gate, nullptr);
  const Mtx_t* at = gate->GetWorldMtx();
  EXPECT_NEAR(at->m[0], 0.0f, 0.05f);
  EXPECT_NEAR(std::fabs(at->m[2]), 1.0f, 0.05f);
  // The box across the way in heard the hero step in, once, as it crossed it, and out again.
  // (Made with its cell while the hero was far off, it heard nothing then: the ground it
  // stands on is of the static layer, which event boxes do not sense.)
  ASSERT_GE(enteredFrame, 0);
  EXPECT_GT(enteredAt.x, 39.0f);
  EXPECT_LT(enteredAt.x, 42.0f);
  EXPECT_GT(enteredAt.z, 3.0f);
  EXPECT_LT(enteredAt.z, 10.0f);
  EXPECT_EQ(ScriptNumber("fight_entered"), 1.0f);
  EXPECT_EQ(ScriptNumber("fight_left"), 1.0f);
  // The hero took the gun by its stand (Z) and stepped behind it, and while it held B the
  // gun fired a shot every 0.15 s north, each casting a case out; none fired unheld. The board
  // took the gun's damage (0.25) a hit until shot down, and fell back flat; the stick turned
  // the gun right, short of its 60 degrees; Z let it go.
  ASSERT_GE(gun.taken, 0) << road;
  EXPECT_GT(gun.let, gun.taken);
  EXPECT_FALSE(gun.firedUntaken);
  EXPECT_GE(gun.shots, 8);
  EXPECT_LE(gun.shots, 11);
  EXPECT_GT(gun.firstAim.z, 0.99f);
  EXPECT_LT(std::hypot(gun.heroAt.x - 48.6f, gun.heroAt.z - 6.4f), 0.3f);  // 1 behind the stand
  EXPECT_NEAR(gun.heroAngle, 0.5f * 3.14159265f, 0.1f);                    // facing north
  EXPECT_EQ(gun.casings, std::min(gun.shots, CartridgeMgr::kPoolSize));
  ASSERT_EQ(gun.drops.size(), 4u);
  for (float d : gun.drops) EXPECT_NEAR(d, 0.25f, 0.001f);
  EXPECT_LE(gun.health, 0.001f);
  ComponentContainer* board = ComponentContainerMgr::FindContainer((int)Str_Crc32("fight_target"));
  ASSERT_NE(board, nullptr);
  EXPECT_LT(std::fabs(board->GetWorldMtx()->m[5]), 0.05f);  // its up axis lies flat
  // The board down, the token behind it hopped 5 south over it on an arc 2 high and landed
  // there, telling the script.
  ASSERT_GE(gun.landedFrame, gun.downFrame);
  EXPECT_NEAR(gun.tokenLanded.x, gun.tokenFrom.x, 0.01f);
  EXPECT_NEAR(gun.tokenLanded.y, gun.tokenFrom.y, 0.05f);
  EXPECT_NEAR(gun.tokenLanded.z, gun.tokenFrom.z - 5.0f, 0.05f);
  EXPECT_NEAR(gun.tokenTop, gun.tokenFrom.y + 2.0f, 0.1f);
  EXPECT_GT(gun.turned, 0.02f);
  EXPECT_LT(gun.turned, 1.0f / 6.0f + 0.001f);
  auto* g = Find<StationaryGunComponent>("fight_gun");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->mMode, StationaryGunComponent::kIdle);
  CheckEastEnd(east);
  // Every homing fume of the fight ended within its life and was let go by the session's end.
  for (const auto& [f, seen] : fumesLive) fumes.push_back(seen);
  EXPECT_EQ(fumes.size(), 1u);
  for (const FumeSeen& f : fumes) {
    EXPECT_GE(f.endedAge, 0.0f);
    EXPECT_LE(f.endedAge, f.lifetime + 1.5f / 60.0f);
    EXPECT_TRUE(f.gone);
  }
}

}  // namespace
