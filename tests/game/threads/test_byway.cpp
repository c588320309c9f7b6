// The byway (tools/sessions/byway.txt), replayed headless in this process at 60 frames a
// second over the test disc: the hero walks from the long street's west end into the byway
// north of the goal court with the HUD shown. Its air sets the mini-map's range, plays the
// breeze round the hero, has it breathe out a puff while it stands; the
// mirror's zone has the hero drawn mirrored in the mirror's plane; the wary pedestrian walks
// the byway's sidewalks away from the hero, and its script moves its marker on the mini-map.
// Walking out ends each of the zones' effects but the map's range, which stays. Back on the
// long street the hero takes the parked taxi and reverses it into the zone behind it, where it
// goes no faster than 1.5 either way and its stabiliser is set, then drives it out forward,
// free of both again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "ai/actionsroad.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "components/gameplay/mirrorzonecomponent.h"
#include "core/qorncrc32.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "tests/game/threads/walkerwatch.h"
#include "ui/minimapelement.h"

namespace {

class Byway : public SessionReplayOf<"byway"> {};

// The byway's air (x 9..20, z 30..41) and the mirror's zone in front of its plane (x 15.5..19.5,
// z 30.1..32), for a person's position (its body 0.4 round).
bool InAir(const V_t& p) { return p.x > 9.4f && p.x < 19.6f && p.z > 30.4f && p.z < 40.6f; }
// Clear of the air by a few frames' run (the zones see a person's body leave a frame or two late).
bool OutOfAir(const V_t& p) { return p.x < 8.2f || p.x > 20.8f || p.z < 29.2f || p.z > 41.8f; }
bool InMirrorZone(const V_t& p) { return p.x > 15.9f && p.x < 19.1f && p.z > 30.5f && p.z < 31.6f; }
// The slow zone behind the taxi (x 17..20.4, z 27.8..30.2), and clear of it east of its edge.
bool InSlowZone(const V_t& p) { return p.x > 17.4f && p.x < 20.0f && p.z > 28.2f && p.z < 29.8f; }
bool EastOfSlowZone(const V_t& p) { return p.x > 21.0f; }

TEST_F(Byway, TheZonesActOnTheHeroAndTheWaryPedestrianWalksAwayItsMarkerFollowing) {
  const bool trace = std::getenv("Z_BYWAY_TRACE") != nullptr;
  const u32 breeze = Str_Crc32("byway_breeze"), breath = Str_Crc32("byway_breath");
  const int walkerName = (int)Str_Crc32("byway_walker");
  // The air: frames inside, and those with the map's range, the breeze playing and the breath
  // wanted; the puffs breathed out; after leaving, the frames with any of
  // them left (the range is kept).
  int airFrames = 0, ranged = 0, breezing = 0, breathing = 0, puffs = 0;
  int outFrames = 0, outBreeze = 0, outBreath = 0, outRanged = 0, outMirror = 0;
  float lastBreathTimer = 0.0f;
  float rangeBefore = -1.0f;
  bool entered = false;
  // The mirror: frames in its zone, those with the zone on the hero, the mirrored draws, and
  // the largest miss of the drawn figure's mirror position from the hero's mirror image.
  int mirrorFrames = 0, mirrored = 0, mirrorDrawsIn = 0;
  float imageMiss = 0.0f;
  const MirrorZoneComponent* zone = nullptr;
  // The wary pedestrian: made or not, its start, the frames its walk away ran, the farthest it
  // went from its start, the least distance from the hero while walking away, and how far its
  // walks took it off the byway's sidewalks.
  V_t walkerStart = {0, 0, 0};
  bool walkerMade = false;
  int walkFrames = 0, firstWalk = -1;
  float walkerFarthest = 0.0f, offSidewalk = 0.0f, heroAtFirstWalk = 0.0f, heroAtWalkEnd = 0.0f;
  // Its marker: the mini-map's markers at the first frame the HUD shows, and the farthest the
  // script's marker ever sat from where the pedestrian stood at the moment of its last move.
  int markersAtShow = -1;
  float markerMiss = 0.0f, markerMoved = 0.0f;
  V_t firstMarker = {0, 0, 0};
  float lastMarked = -1.0f;
  // The taxi while the hero drives it: frames in the slow zone, those with its limit and
  // stabiliser set, those held at the limit, and its fastest there; east of the zone after it
  // (before and after), the frames with the limit or the stabiliser left, and its fastest.
  int slowFrames = 0, slowSet = 0, atLimit = 0, freeFrames = 0, freeSet = 0;
  float fastestSlow = 0.0f, fastestFree = 0.0f;
  WalkerWatch walkers;
  // The frames the hero drove the taxi, and those the taxi was not drawn in (wherever the
  // camera behind it stood).
  int drivenFrames = 0, undrawn = 0;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 80) {
    Frame();
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (!hero || gtheUTGame.mState != UTGame::kRun) continue;
    walkers.Observe(mFrame);
    const V_t at = hero->mPos;
    MinimapElement* map = MinimapElement::mpMinimapElement;
    if (map && markersAtShow < 0 && map->IsVisisble()) markersAtShow = map->NumMarkers();
    if (!entered && OutOfAir(at) && map) rangeBefore = map->mViewRange;
    if (InAir(at)) {
      entered = true;
      ++airFrames;
      ranged += map && map->mViewRange == 16.0f;
      breezing += hero->mAmbientSoundId == breeze && hero->mpAmbientSound != nullptr;
      breathing += hero->mBreathArchetype == breath && hero->mpBreathContainer != nullptr;
      puffs += hero->mBreathTimer < lastBreathTimer;
    } else if (entered && OutOfAir(at)) {
      ++outFrames;
      outRanged += map && map->mViewRange == 16.0f;
      outBreeze += hero->mAmbientSoundId != 0;
      outBreath += hero->mBreathArchetype != 0;
      outMirror += hero->mpMirror != nullptr;
    }
    lastBreathTimer = hero->mBreathTimer;
    if (InMirrorZone(at)) {
      ++mirrorFrames;
      zone = static_cast<const MirrorZoneComponent*>(hero->mpMirror);
      if (zone && zone->mpContainer && zone->mpContainer->GetName() == Str_Crc32("byway_mirror")) {
        ++mirrored;
        Mtx_t m;
        hero->MirrorMtx(&m);
        // The plane x 19.6: the image of the hero's feet lies as far east of it as they lie west.
        const float miss = std::hypot(m.m[12] - (2.0f * 19.6f - at.x), m.m[14] - at.z);
        imageMiss = std::max(imageMiss, miss);
      }
    }
    if (AiNpc* w = AiSpatialMgr::FindAi(walkerName); w && w->mVars.mpPerson) {
      const V_t p = w->mVars.mpPerson->mPos;
      if (!walkerMade) walkerStart = p, walkerMade = true;
      walkerFarthest = std::max(walkerFarthest, std::hypot(p.x - walkerStart.x, p.z - walkerStart.z));
      const ActionBase* now = w->mGoalMgr.mPlan.mpCurrent;
      if (now && typeid(*now) == typeid(MovWalkSectionFrom)) {
        if (firstWalk < 0) firstWalk = mFrame, heroAtFirstWalk = std::hypot(p.x - at.x, p.z - at.z);
        heroAtWalkEnd = std::hypot(p.x - at.x, p.z - at.z);
        ++walkFrames;
        // The sidewalks: z 34.5..36 and 39..40.5, x 10.5..19.5 (their crossing over the lane
        // between is allowed).
        const float off = std::max({10.5f - p.x, p.x - 19.5f, 34.5f - p.z, p.z - 40.5f, 0.0f});
        offSidewalk = std::max(offSidewalk, off);
      }
      const float marked = ScriptNumber("byway_marked");
      if (map && map->NumMarkers() > 0 && marked != lastMarked) {
        // The script moved the marker this frame (or made it): it stands where the pedestrian does.
        const Marker* k = map->GetMarker(map->NumMarkers() - 1);
        if (lastMarked < 0) firstMarker = k->mPosition;
        markerMiss = std::max(markerMiss, std::hypot(k->mPosition.x - p.x, k->mPosition.z - p.z));
        markerMoved = std::max(markerMoved, std::hypot(k->mPosition.x - firstMarker.x, k->mPosition.z - firstMarker.z));
        lastMarked = marked;
      }
      if (trace && mFrame % 30 == 0)
        std::printf("%5d hero %.2f %.2f %.2f walker %.2f %.2f range %.1f snd %08x breath %08x mirror %p draws %d walks %.0f marked %.0f\n",
                    mFrame, at.x, at.y, at.z, p.x, p.z, map ? map->mViewRange : -1.0f, hero->mAmbientSoundId,
                    hero->mBreathArchetype, hero->mpMirror, hero->mMirrorsDrawn, ScriptNumber("byway_walks"), marked);
    }
    mirrorDrawsIn = hero->mMirrorsDrawn;
    if (auto* car = dynamic_cast<Car*>(PlayerMgr::GetVehicle(0)); car && car->mPlayerDrives) {
      ++drivenFrames;
      undrawn += !car->mDrawn;
      const float speed = car->mOwnSim.GetForwardSpeed();
      if (InSlowZone(at)) {
        ++slowFrames;
        slowSet += car->mMaxSpeed == 1.5f && car->maStabilizer[0] == 0.5f && car->maStabilizer[1] == 0.8f;
        atLimit += std::fabs(speed) == 1.5f;
        fastestSlow = std::max(fastestSlow, std::fabs(speed));
      } else if (EastOfSlowZone(at)) {
        ++freeFrames;
        freeSet += car->mMaxSpeed != Vehicle::kNoSpeedLimit || car->maStabilizer[0] != 0.0f || car->maStabilizer[1] != 0.0f;
        fastestFree = std::max(fastestFree, std::fabs(speed));
      }
      if (trace && mFrame % 10 == 0)
        std::printf("%5d car %.2f %.2f hero %.2f %.2f state %d speed %.2f max %.1f stab %.2f %.2f\n", mFrame,
                    car->GetPosition().x, car->GetPosition().z, at.x, at.z, hero->mState, speed, car->mMaxSpeed,
                    car->maStabilizer[0], car->maStabilizer[1]);
    }
  }
  // The wary pedestrian kept to the sidewalk: 0.4 onto the byway's carriageway at the most, and
  // its walks kept within 0.3 of the sidewalks; the taxi was drawn in every frame the hero
  // drove it.
  EXPECT_LT(offSidewalk, 0.3f);
  std::printf("the wary pedestrian: %.2f onto the carriageway at the most\n", walkers.worstOnRoad);
  EXPECT_LE(walkers.worstOnRoad, 0.4f) << "at " << walkers.worstOnRoadAt.x << " " << walkers.worstOnRoadAt.z << " frame "
                                       << walkers.worstOnRoadFrame;
  EXPECT_EQ(undrawn, 0);
  walkers.ExpectInsideTheLevel();

  // The session's story (storycheck.h).
  Story story;
  EXPECT_TRUE(PadHost_ReplayFinished());
  // The air.
  EXPECT_GT(airFrames, 60 * 5);
  EXPECT_NE(rangeBefore, 16.0f);
  EXPECT_GE(ranged, airFrames - 2);
  EXPECT_GE(breezing, airFrames - 2);
  EXPECT_GE(breathing, airFrames - 2);
  EXPECT_GE(puffs, 1);
  // Out of it again: the breeze, the breath and the mirror gone; the map's range kept.
  EXPECT_GT(outFrames, 10);
  EXPECT_EQ(outBreeze, 0);
  EXPECT_EQ(outBreath, 0);
  EXPECT_EQ(outMirror, 0);
  EXPECT_EQ(outRanged, outFrames);
  // The mirror.
  EXPECT_GT(mirrorFrames, 60 * 3);
  EXPECT_GE(mirrored, mirrorFrames - 2);
  EXPECT_LT(imageMiss, 0.01f);
  EXPECT_GT(mirrorDrawsIn, 0);
  // The wary pedestrian and its marker.
  EXPECT_TRUE(walkerMade);
  EXPECT_GE(ScriptNumber("byway_walks"), 1.0f);
  EXPECT_GT(walkFrames, 60 * 3);
  EXPECT_GT(walkerFarthest, 2.0f);
  EXPECT_GT(heroAtWalkEnd, heroAtFirstWalk);
  EXPECT_GE(markersAtShow, 0);
  EXPECT_GE(ScriptNumber("byway_marked"), 1.0f);
  EXPECT_LT(markerMiss, 0.01f);
  EXPECT_GT(markerMoved, 1.0f);
  // The taxi: held under the slow zone's speed both ways (the reverse alone would take it to 5)
  // with its stabiliser set, and free of both east of it, where it outruns the limit.
  EXPECT_GT(slowFrames, 120);
  EXPECT_GE(slowSet, slowFrames - 2);
  EXPECT_GT(atLimit, 90);
  EXPECT_LE(fastestSlow, 1.5f);
  EXPECT_GT(freeFrames, 60);
  EXPECT_EQ(freeSet, 0);
  EXPECT_GT(fastestFree, 4.0f);
  EXPECT_GT(drivenFrames, 300);
}

}  // namespace
