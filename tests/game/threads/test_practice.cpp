// The practice ground (tools/sessions/practice.txt), replayed headless at 60 frames a second:
// the hero runs up from the start to the ground north of the ledge run. The test checks what
// runs there by itself and what the hero meets: the sentry held to its beat (its person's
// locomotion follows the beat's position track), the spiker's box of spikes (a static attack
// phantom, made again each second) that knocks the hero back, the brass charm that an
// attracting trigger draws, the hero's swing in the air, the searchlight's spot (a ray cast
// moves it to where the beam meets the ground; the searchlight is drawn in the camera's
// picture), the signal's lamps stepped by a timed state control and the poles' flags chosen by
// a random creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "components/gameplay/hotspotcomponent.h"
#include "components/gameplay/randomcreationcomponent.h"
#include "components/gameplay/statectrlcomponent.h"
#include "components/gameplay/timedstatecontrolcomponent.h"
#include "components/presentation/meshcomponent.h"
#include "core/qorncrc32.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/splinelocomotion.h"
#include "physics/triggercomponent.h"
#include "player/basecamera.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "render/renderobjbin.h"
#include "resources/descmgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

class Practice : public SessionReplayOf<"practice"> {
 protected:
  void TearDown() override {
    ObjBin_pDrawnHook = nullptr;
    SessionReplayOf::TearDown();
  }
};

// The agent of that class in play (null when none).
AiNpc* Agent(const char* aiclass) {
  const AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  const auto* c = DescMgr::FindName(aiclass, (int)kAiClassDescType);
  if (!m || !c) return nullptr;
  for (int i = 0; i < m->mActiveCount; ++i)
    if (m->mapActive[i]->mVars.mpClass == c) return m->mapActive[i];
  return nullptr;
}

// The person of the agent of that class (null when not in play).
PersonSim* AgentPerson(const char* aiclass) {
  const AiNpc* a = Agent(aiclass);
  return a ? a->mVars.mpPerson : nullptr;
}

// The agent's world-database entry of that person (null when it has none).
const AiWorldDbEntry* EntryOf(const AiNpc* agent, const PersonSim* person) {
  for (const AiWorldDbEntry* e = agent->mWorldDb.mpFirst; e; e = e->mpNext)
    if (e->Person() == person) return e;
  return nullptr;
}

ComponentContainer* PracObject(const char* name) { return ComponentContainerMgr::FindContainer((int)Str_Crc32(name)); }

V_t PracAt(const ComponentContainer* c) {
  const Mtx_t* m = c->GetWorldMtx();
  return {m->m[12], m->m[13], m->m[14]};
}

// Whether the object's mesh component of that name is shown (false without one).
bool MeshShown(const char* object, const char* component) {
  ComponentContainer* c = PracObject(object);
  auto* mesh = c ? static_cast<MeshComponent*>(c->GetComponentByName((int)Str_Crc32(component))) : nullptr;
  return mesh && mesh->mVisible;
}

// Whether the frame being drawn drew the searchlight's head: its mesh component (gHead) by its
// callback when lit, else a mesh standing where the head stands (gHeadAt).
const void* gHead = nullptr;
V_t gHeadAt = {0, 0, 0};
bool gHeadDrawn = false;

TEST_F(Practice, TheSentryWalksItsBeatTheSpikesKnockTheHeroBackThePartnerSparsAndTheGongCountsBlows) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0); }, 60 * 40)) << Road();

  // The sentry: frames seen, the farthest it was off its beat's line, its x range, the
  // times it turned at an end, and whether its locomotion was the spline's throughout.
  int sentryFrames = 0, sentryTurns = 0, sentryOnSpline = 0;
  float sentryOff = 0.0f, sentryMinX = 1e9f, sentryMaxX = -1e9f, lastX = 0.0f, lastDir = 0.0f;
  // The spiker: frames in view with and without its phantom, the hero's knock backs and health.
  int spikeOn = 0, spikeOff = 0, knockedFrom = -1;
  float healthAfterKnock = -1.0f;
  // The charm: the frame it set off, and its place against the hero's at the end.
  // The air attack: the first frame of the hero's swing in the air.
  int airAttack = -1;
  // The searchlight's spot: the frames it was off the ground, and the spread of its places.
  float spotMinX = 1e9f, spotMaxX = -1e9f, spotMinZ = 1e9f, spotMaxZ = -1e9f;
  float spotOff = 0.0f;
  int spotUp = 0;
  int spotFrames = 0;
  // The searchlight in the camera's picture: the frames its head was drawn and stood in the
  // picture, and the first and last of them.
  int lightShown = 0, lightFirst = -1, lightLast = -1;
  ObjBin_pDrawnHook = [](const ObjBin*, const RenderObj* obj) {
    if (obj->kind == kRenderObjCallback) {
      gHeadDrawn = gHeadDrawn || (gHead && obj->cb.data == gHead);
    } else if (obj->kind == kRenderObjMesh) {
      const float* m = obj->m.mtx.m;
      gHeadDrawn = gHeadDrawn || std::hypot(m[12] - gHeadAt.x, m[13] - gHeadAt.y, m[14] - gHeadAt.z) < 1e-3f;
    }
  };
  // The signal: the entries its control stepped through, the frames with a lamp lit other than
  // one, and the lamp order.
  std::set<u32> entries;
  int lampFramesOff = 0, lampFrames = 0, lampChanges = 0, lastLamp = -1;
  // The poles: the flags flown (counted at the end).
  // The partner: the most it saw of the hero, its upper-body punches (the melee phases it
  // went through, the times a punch ran to its end, the hero's health as each ended), where
  // it stood when first struck and whether the bench's area held that place.
  float partnerSaw = 0.0f;
  std::set<int> meleePhases;
  int punchesEnded = 0, lastPartnerSub = PSS_NONE, lastPartnerPhase = 0, struckFrame = -1;
  bool struckInArea = false;
  float heroBeforePunch = -1.0f, heroAfterPunch = -1.0f;
  // The gong: its control's entries in the order they came; the hero's aim as it first
  // locked on a target after the punch was gone (the frame, the angle, and the angle to the
  // gong's trigger then; every B aims, the punches' too).
  std::vector<u32> gongEntries;
  int aimFrame = -1, shotFrame = -1;
  float aimAngle = 0.0f, gongAngle = 0.0f;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 75) {
    ComponentContainer* head = PracObject("prac_lighthead");
    gHead = head ? head->GetComponentByName((int)Str_Crc32("mesh")) : nullptr;
    if (head) gHeadAt = PracAt(head);
    gHeadDrawn = false;
    Frame();
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (!hero) continue;
    if (BaseCamera* camera = PlayerMgr::GetBaseCamera(); head && gHeadDrawn && camera && camera->GetCamera()) {
      float x = 0.0f, y = 0.0f;
      if (ScreenPoint(camera->GetCamera(), gHeadAt, &x, &y) && x >= 0.0f && x < 640.0f && y >= 0.0f && y < 480.0f) {
        ++lightShown;
        if (lightFirst < 0) lightFirst = mFrame;
        lightLast = mFrame;
      }
    }
    if (const PersonSim* s = AgentPerson("aiclass_sentry")) {
      ++sentryFrames;
      if (dynamic_cast<const SplineLocoMotion*>(s->mpLocoMotion)) ++sentryOnSpline;
      sentryOff = std::max(sentryOff, std::fabs(s->mPos.z - 57.5f));
      sentryMinX = std::min(sentryMinX, s->mPos.x);
      sentryMaxX = std::max(sentryMaxX, s->mPos.x);
      const float d = s->mPos.x - lastX;
      if (sentryFrames > 1 && std::fabs(d) > 1e-3f) {
        if (lastDir != 0.0f && (d > 0.0f) != (lastDir > 0.0f)) ++sentryTurns;
        lastDir = d;
      }
      lastX = s->mPos.x;
    }
    // In view only: a spiker out of the view, or where the ground under it is not drawn, is not
    // drawn and makes no spikes.
    if (const PersonSim* s = AgentPerson("aiclass_spiker"); s && !s->Is(PSF_CULLED))
      ++(s->mpStaticAttackPhantom ? spikeOn : spikeOff);
    if (const AiNpc* partner = Agent("aiclass_partner")) {
      const PersonSim* s = partner->mVars.mpPerson;
      if (const AiWorldDbEntry* e = EntryOf(partner, hero)) partnerSaw = std::max(partnerSaw, (float)e->mVision);
      if (s->mSubState == PSS_MELEE) {
        meleePhases.insert(s->mMeleePhase);
        if (lastPartnerSub != PSS_MELEE && heroBeforePunch < 0.0f) heroBeforePunch = hero->mHealth;
      }
      // The sub-state's own end: out of its recovery's last phase, with its time run out.
      if (lastPartnerSub == PSS_MELEE && s->mSubState == PSS_NONE) {
        EXPECT_EQ(lastPartnerPhase, 201) << "frame " << mFrame;
        EXPECT_LE(s->mSubStateTimer, 0.0f) << "frame " << mFrame;
        if (++punchesEnded == 1) heroAfterPunch = hero->mHealth;
      }
      lastPartnerSub = s->mSubState;
      lastPartnerPhase = s->mMeleePhase;
      if (struckFrame < 0 && ScriptNumber("prac_struck") >= 1.0f) {
        struckFrame = mFrame;
        if (ComponentContainer* bench = PracObject("prac_bench"))
          if (auto* spot = static_cast<HotspotComponent*>(bench->GetComponentByType(HotspotComponent::kType)))
            struckInArea = spot->TstArea(&s->mPos) != 0;
      }
    }
    if (ComponentContainer* gong = PracObject("prac_gong"))
      if (auto* c = static_cast<StateCtrlComponent*>(gong->GetComponentByType(StateCtrlComponent::kType)))
        if (gongEntries.empty() ? c->mIndex != 0xFFFFFFFFu : c->mIndex != gongEntries.back()) gongEntries.push_back(c->mIndex);
    if (shotFrame < 0 && hero->IsRangedAttacking()) shotFrame = mFrame;
    if (const Player* player = PlayerMgr::GetPlayer(0);
        player && aimFrame < 0 && mFrame > 60 * 70 && player->mAimLock) {
      aimFrame = mFrame;
      aimAngle = player->mAimAngle;
      if (ComponentContainer* gong = PracObject("prac_gong"))
        if (auto* t = static_cast<TriggerComponent*>(gong->GetComponentByType(TriggerComponent::kType)))
          gongAngle = std::atan2(t->mCentre.z - hero->mPos.z, t->mCentre.x - hero->mPos.x);
    }
    if (knockedFrom < 0 && hero->mState == PersonSim::kStateKnockBack) knockedFrom = mFrame;
    if (knockedFrom >= 0 && healthAfterKnock < 0.0f && hero->mState != PersonSim::kStateKnockBack)
      healthAfterKnock = hero->mHealth;
    if (airAttack < 0 && hero->mSubState == PSS_AIRATTACK &&
        (hero->mState == PersonSim::kStateJump || hero->mState == PersonSim::kStateAir))
      airAttack = mFrame;
    if (const ComponentContainer* spot = PracObject("prac_lightspot")) {
      const V_t at = PracAt(spot);
      ++spotFrames;
      if (at.y >= 0.05f) ++spotUp;
      // Where the beam (from 0.3 before the head, 3.05 up, 70 degrees down) meets the ground.
      if (at.y < 0.05f) spotOff = std::max(spotOff, std::fabs(std::hypot(at.x - 17.5f, at.z - 51.5f) - 1.41f));
      spotMinX = std::min(spotMinX, at.x), spotMaxX = std::max(spotMaxX, at.x);
      spotMinZ = std::min(spotMinZ, at.z), spotMaxZ = std::max(spotMaxZ, at.z);
    }
    if (ComponentContainer* signal = PracObject("prac_signal")) {
      if (auto* c = static_cast<TimedStateControlComponent*>(signal->GetComponentByType(TimedStateControlComponent::kType)))
        entries.insert(c->mEntry);
      const int lit[3] = {MeshShown("prac_signal_0", "mesh"), MeshShown("prac_signal_1", "mesh"), MeshShown("prac_signal_2", "mesh")};
      ++lampFrames;
      if (lit[0] + lit[1] + lit[2] != 1) {
        ++lampFramesOff;
      } else {
        const int lamp = lit[0] ? 0 : (lit[1] ? 1 : 2);
        if (lastLamp >= 0 && lamp != lastLamp) {
          EXPECT_EQ(lamp, (lastLamp + 1) % 3) << "frame " << mFrame;
          ++lampChanges;
        }
        lastLamp = lamp;
      }
    }
  }
  ObjBin_pDrawnHook = nullptr;
  gHead = nullptr;
  // The session's story (storycheck.h).
  Story story;
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);

  // The sentry, made as the hero comes near, rides its beat (z 57.5, x 10 to 15) both ways.
  EXPECT_GT(sentryFrames, 60 * 15);
  EXPECT_EQ(sentryOnSpline, sentryFrames);
  EXPECT_LT(sentryOff, 1e-3f);
  EXPECT_GT(sentryMinX, 9.99f);
  EXPECT_LT(sentryMaxX, 15.01f);
  EXPECT_LT(sentryMinX, 10.3f);
  EXPECT_GT(sentryMaxX, 14.7f);
  EXPECT_GE(sentryTurns, 4);

  // The spikes stay about the spiker in view, gone for a frame each second.
  EXPECT_GT(spikeOn, 60 * 12);
  EXPECT_GE(spikeOff, 10);
  EXPECT_LT(spikeOff, spikeOn / 30);
  // Run into them (about 52.2 s), the hero is knocked back and loses a tenth of its health,
  // once: the step south takes it by them.
  EXPECT_NEAR(knockedFrom, 60 * 52.2, 20);
  EXPECT_NEAR(healthAfterKnock, 0.9f, 1e-4f);
  // The partner's punch took a twentieth more.
  EXPECT_NEAR(hero->mHealth, 0.85f, 1e-4f);

  // The charm set off once and hovers 2.1 above the hero's trigger.
  EXPECT_EQ(ScriptNumber("prac_charm"), 1.0f);
  if (const ComponentContainer* charm = PracObject("prac_charm")) {
    const V_t c = PracAt(charm);
    EXPECT_NEAR(c.x, hero->mPos.x, 0.3f);
    EXPECT_NEAR(c.z, hero->mPos.z, 0.3f);
    EXPECT_GT(c.y, hero->mPos.y + 2.0f);
  } else {
    ADD_FAILURE() << "no charm";
  }

  // B in the air swings the hero's arm.
  EXPECT_NEAR(airAttack, 60 * 62.25, 10);

  // The spot lies on the ground wherever the turning beam meets it, all round the post.
  EXPECT_GT(spotFrames, 60 * 15);
  EXPECT_LE(spotUp, 1) << spotFrames;  // the frame it is made in, before its ray is cast
  EXPECT_LT(spotOff, 0.05f);
  EXPECT_GT(spotMaxX - spotMinX, 2.5f);
  EXPECT_GT(spotMaxZ - spotMinZ, 2.5f);
  // The searchlight is drawn in the camera's picture while the hero runs east and spars (about
  // 56.8 s to 63.8 s), a good seven seconds.
  std::printf("the searchlight's head drawn in the picture in %d frames, from frame %d to %d\n", lightShown, lightFirst,
              lightLast);
  EXPECT_GT(lightShown, 60 * 6);

  // The signal's control stepped its three entries, one lamp lit at a time in turn, twice a
  // second.
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_LT(lampFramesOff, 3);
  EXPECT_GT(lampChanges, 2 * 15);

  // The sparring partner saw the hero (its entry's vision at the full 1), punched it with its
  // upper body: the blow asked for (100) and played (101), its recovery asked for (200) and
  // played (201), untouched by any blow, and the sub-state ran out through its last phase; the first punch took a twentieth of the hero's health.
  EXPECT_EQ(partnerSaw, 1.0f);
  EXPECT_EQ(meleePhases, (std::set<int>{100, 101, 200, 201}));
  EXPECT_GE(punchesEnded, 1);
  EXPECT_NEAR(heroBeforePunch - heroAfterPunch, 0.05f, 1e-4f);
  // Struck by the hero's swing in the air, it took a quarter (its vest halves the hero's
  // half), found the bench's hotspot about the place it stood in,
  // walked to the spot 0.6 before the bench and crouched there (and again each time its
  // crouch is over).
  EXPECT_NEAR(struckFrame, 60 * 62.4, 20);
  EXPECT_TRUE(struckInArea);
  EXPECT_EQ(ScriptNumber("prac_struck"), 1.0f);
  EXPECT_GE(ScriptNumber("prac_rested"), 1.0f);
  if (const PersonSim* partner = AgentPerson("aiclass_partner")) {
    EXPECT_NEAR(partner->mHealth, 0.75f, 1e-4f);
    ComponentContainer* bench = PracObject("prac_bench");
    auto* spot = bench ? static_cast<HotspotComponent*>(bench->GetComponentByType(HotspotComponent::kType)) : nullptr;
    ASSERT_NE(spot, nullptr);
    const V_t at = *spot->GetPersonPos();
    EXPECT_NEAR(at.x, 18.3f, 1e-3f);
    EXPECT_NEAR(at.z, 55.5f, 1e-3f);
    EXPECT_LT(std::hypot(partner->mPos.x - at.x, partner->mPos.z - at.z), 0.15f);
    EXPECT_EQ(partner->mState, PersonSim::kStateUserAnim);
  } else {
    ADD_FAILURE() << "no partner";
  }

  // Three punches on the gong stepped its state control through its three entries in turn
  // (its lamps red, amber, green), each heard by its event script; green is the one lit.
  EXPECT_EQ(gongEntries, (std::vector<u32>{0, 1, 2}));
  EXPECT_EQ(ScriptNumber("prac_gong"), 3.0f);
  EXPECT_EQ(ScriptNumber("prac_lamp"), 3.0f);
  EXPECT_FALSE(MeshShown("prac_gong", "red"));
  EXPECT_FALSE(MeshShown("prac_gong", "amber"));
  EXPECT_TRUE(MeshShown("prac_gong", "green"));
  // Then B shot (its first shot of the session), and the hero's aim took the gong (the hot
  // trigger nearest) as its target.
  EXPECT_NEAR(shotFrame, 60 * 70, 3);
  EXPECT_NEAR(aimFrame, 60 * 70, 3);
  EXPECT_NEAR(aimAngle, gongAngle, 1e-3f);

  // Two of the five poles fly a flag.
  int flags = 0;
  for (const char* pole : {"prac_pole_0", "prac_pole_1", "prac_pole_2", "prac_pole_3", "prac_pole_4"})
    flags += MeshShown(pole, "flag");
  EXPECT_EQ(flags, 2);
}

}  // namespace
