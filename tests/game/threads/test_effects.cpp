// The effects walk (tools/sessions/effects.txt), replayed headless in this process at 60 frames
// a second over the test disc: the quakes shake the fixed camera; the walk's rail-camera zone
// hands the view to the rail camera riding the walk's rail (shaken and rumbling at its middle)
// and the zone west of it hands it back to the fixed camera; on the way the frames draw the
// walk's decal, projected decal, turning, blinking and flashing meshes, billboard, and the
// hero's sword with its trail; the gun's bullets and the fumes' contacts with the target reach
// the event dispatcher, ring the target's surface and throw sparks; the cut-scene at the walk's
// end shows the hero through the disc's authored camera "cutcam", which follows its tracks.
// As the scene ends the mission's script turns the rain on, under its own fog, and soon after
// slows the world down for a moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/seekerfumeemittercomponent.h"
#include "components/presentation/billboardcomponent.h"
#include "components/presentation/cameracomponent.h"
#include "components/presentation/cutscenecomponents.h"
#include "components/presentation/decalcomponent.h"
#include "components/presentation/meshanimcomponent.h"
#include "components/presentation/meshblinkingcomponent.h"
#include "components/presentation/meshcomponent.h"
#include "components/presentation/meshrotatecomponent.h"
#include "components/presentation/projecteddecalcomponent.h"
#include "components/presentation/trailcomponent.h"
#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "game/timescale.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "player/seekerfume.h"
#include "render/rainmgr.h"
#include "render/rendermgr.h"
#include "render/renderobjbin.h"
#include "resources/mesh3dstr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"

namespace {

class Effects : public SessionReplayOf<"effects"> {
 protected:
  void TearDown() override {
    ObjBin_pDrawnHook = nullptr;
    SurfacePropertiesComponent::SetPlayFn(nullptr);
    SessionReplay::TearDown();
  }
};

// The surfaces' sounds asked for, with where they ring.
std::vector<std::pair<u32, V_t>> gRung;
// What the event dispatcher handed to the probes subscribed beside the game's own subscribers:
// contacts of the target with anything, bullets into it.
int gCollisions = 0, gBullets = 0;
V_t gLastContact = {0, 0, 0}, gLastBullet = {0, 0, 0};

// What the frame being drawn draws: the data of its callbacks, and its meshes with where each
// is drawn.
struct Drawn {
  std::vector<const void*> callbacks;
  std::vector<std::pair<const Mesh3d*, V_t>> meshes;
  void Clear() {
    callbacks.clear();
    meshes.clear();
  }
  bool Callback(const void* data) const {
    return std::find(callbacks.begin(), callbacks.end(), data) != callbacks.end();
  }
  // A mesh component drawn: lit, by its callback; else its streamed mesh at its place.
  bool Mesh(const MeshComponent* m) const { return m && (Callback(m) || Mesh(m->mpMesh, m->mpContainer)); }
  // The streamed mesh drawn at the container's place (several objects share a mesh).
  bool Mesh(const Mesh3dStr* stream, const ComponentContainer* c) const {
    if (!stream || !c) return false;
    const Mtx_t* m = c->GetWorldMtx();
    for (const auto& [mesh, at] : meshes)
      if (mesh == stream->Mesh3d() && std::fabs(at.x - m->m[12]) < 0.01f && std::fabs(at.y - m->m[13]) < 0.01f &&
          std::fabs(at.z - m->m[14]) < 0.01f)
        return true;
    return false;
  }
};
Drawn gDrawn;

template <class T>
T* Part(const char* object) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32(object));
  return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
}

TEST_F(Effects, TheWalksCamerasShakeSwitchAndPlayTheAuthoredCutScene) {
  bool fixedShaken = false;  // the fixed camera drew a jittered eye by a quake
  float shakeOff = 0.0f;     // the largest jitter seen, as a share of the shake's strength
  float shakeOver = -1.0f;   // the most a jitter went beyond the shake's strength (units)
  bool railShaken = false, rumbled = false;
  // Each frame a quake asked the current camera to shake (its shake time renewed rather than
  // run down by the frame): the hero's distance from the nearest quake's edge then (positive:
  // outside its range), the farthest seen.
  int shakeAsks = 0;
  float farthestAsk = -1e9f, lastFixedShake = 0.0f, lastRailShake = 0.0f;
  const BaseCamera* lastCurrent = nullptr;
  int railFrames = 0, railOnTrack = 0;  // frames on the rail camera in the stretch, its eye on the rail
  int fixedAgain = -1;                  // the frame the fixed camera came back west of the stretch
  int sceneStart = -1, sceneEnd = -1, sceneViewed = 0, onTrack = 0, heroActed = 0;
  float firstEyeX = 0.0f, lastEyeX = 100.0f;
  int heroOut = 0;  // the hero's points (feet, chest, head) out of the scene's picture
  const u32 railZone = Str_Crc32("fx_rail"), fixedZone = Str_Crc32("fx_fixed");
  // Frames (on the stretch) in which each of the walk's pieces was drawn, and those in which
  // the steady ones were all drawn at once.
  enum { kPoster, kSpot, kRotor, kSign, kBlinker, kFlash, kSword, kTrail, kPieces };
  const char* const names[kPieces] = {"decal",         "projected decal", "rotating mesh", "billboard",
                                      "blinking mesh", "mesh animation",  "sword",         "sword's trail"};
  int drawnFrames[kPieces] = {}, allSteady = 0, stretchFrames = 0;
  ObjBin_pDrawnHook = [](const ObjBin*, const RenderObj* obj) {
    if (obj->kind == kRenderObjCallback)
      gDrawn.callbacks.push_back(obj->cb.data);
    else
      gDrawn.meshes.push_back({obj->m.mesh, V_t{obj->m.mtx.m[12], obj->m.mtx.m[13], obj->m.mtx.m[14]}});
  };
  // The target's events, seen by probes of the test beside the game's own subscribers (the
  // target's health, the fumes), and every surface sound asked for.
  const int target = (int)Str_Crc32("fx_target");
  bool probing = false;
  float lowestHealth = 1.0f;
  int explodedFumes = 0;
  std::vector<const ComponentContainer*> sparks;
  gRung.clear();
  gCollisions = gBullets = 0;
  SurfacePropertiesComponent::SetPlayFn([](u32 sound, const V_t& at) { gRung.push_back({sound, at}); });
  auto contact = [](void*, void* data) {
    ++gCollisions;
    gLastContact = static_cast<EventMgr::CollisionEventData*>(data)->mPosition;
  };
  auto bullet = [](void*, void* data) {
    ++gBullets;
    gLastBullet = static_cast<EventMgr::BulletEventData*>(data)->mPosition;
  };
  // The rain after the scene: the frame it set in, the frames after the emitter's first cycle
  // and those of them it was drawn in, the drops not set around the emitter's centre within
  // its ring, the frames under its fog; the slow motion:
  // the frames at 0.4, those whose game time was 0.4 of the frame's, the hero's frames in its
  // jump meanwhile.
  int rainFrame = -1, rainCycled = 0, rainDrawn = 0, rainFog = 0, dropsOut = 0;
  int slowFrames = 0, slowDelta = 0, slowAir = 0;
  int slowFirst = -1, slowLast = -1;
  while (!PadHost_ReplayFinished() && mFrame < 60 * 60) {
    if (!probing && EventMgr::mpMgr && gtheUTGame.mState == UTGame::kRun) {
      EventMgr::RegisterCollisionEvent(target, (int)HavokPhysics::CollisionLayerToCrc32(0), contact, nullptr);
      EventMgr::RegisterBulletEvent(target, bullet, nullptr);
      probing = true;
    }
    gDrawn.Clear();
    Frame();
    if (const RainMgr* rain = RainMgr::mpMgr; rain && rain->mbEnabled && rain->mbRaining) {
      if (rainFrame < 0) rainFrame = mFrame;
      if (!rain->mbFirstCycle) {
        ++rainCycled;
        rainDrawn += gDrawn.Callback(rain);
      }
      rainFog += RenderMgr_pSingleton && RenderMgr_pSingleton->fogSet == 1;
      const float inner = rain->mDesc.innerRadius, outer = rain->mDesc.outerRadius;
      for (int i = 0; i < rain->mnMaxDrops; ++i) {
        const RainDrop& d = rain->mpDrops[i];
        const float r = std::hypot(d.offset.x, d.offset.z);
        dropsOut += (r != 0.0f || d.offset.y != 0.0f) &&
                    (r < inner - 1e-3f || r > outer + 1e-3f || std::fabs(d.offset.y - rain->mDesc.startHeight) > 1e-3f);
      }
    }
    if (TimeScale::mvMultiplier != 1.0f) {
      if (slowFirst < 0) slowFirst = mFrame;
      slowLast = mFrame;
      slowFrames += TimeScale::mvMultiplier == 0.4f;
      if (const Mission* m = MissionMgr::CurrentMission())
        slowDelta += std::fabs(m->mLastDelta - 0.4f / 60.0f) < 1e-5f;
      if (const PersonSim* p = PlayerMgr::GetPersonSim(0))
        slowAir += p->mState == PersonSim::kStateJump || p->mState == PersonSim::kStateAir;
    }
    if (auto* h = Part<HealthComponent>("fx_target")) lowestHealth = std::min(lowestHealth, h->mHealth);
    if (auto* e = Part<SeekerFumeEmitterComponent>("fx_fumes"))
      for (int i = 0; i < e->NumListed(); ++i)
        if (const SeekerFume* f = e->Listed(i); f && (f->mFlags & SeekerFume::kExploded)) ++explodedFumes;
    for (const ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext())
      if (c->GetArchetype() && c->GetArchetype()->name == Str_Crc32("fx_sparks") &&
          std::find(sparks.begin(), sparks.end(), c) == sparks.end())
        sparks.push_back(c);
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (!hero || gtheUTGame.mState != UTGame::kRun) continue;
    CameraFixed* fixed = PlayerMgr::GetFixedCamera();
    CameraRail* rail = PlayerMgr::GetRailCamera();
    const BaseCamera* current = PlayerMgr::GetBaseCamera();
    const Mission* mission = MissionMgr::CurrentMission();
    ASSERT_NE(mission, nullptr);
    for (auto [cam, last] : {std::pair<BaseCamera*, float*>{fixed, &lastFixedShake}, {rail, &lastRailShake}}) {
      if (!cam) continue;
      if (cam == current && cam == lastCurrent && cam->mShakeTime > 0.0f && cam->mShakeTime > *last - 0.5f / 60.0f) {
        ++shakeAsks;
        float outside = 1e9f;
        for (const char* quake : {"start_quake", "fx_quake"})
          if (auto* t = Part<TriggerComponent>(quake))
            outside = std::min(outside, std::hypot(hero->mPos.x - t->mCentre.x, hero->mPos.z - t->mCentre.z) - t->mRadius);
        farthestAsk = std::max(farthestAsk, outside);
      }
      *last = cam->mShakeTime;
    }
    lastCurrent = current;
    if (fixed && current == fixed && fixed->mShaken && fixed->mpCamera) {
      fixedShaken = true;
      const V_t d = {fixed->mpCamera->eye.x - fixed->mSteadyEye.x, fixed->mpCamera->eye.y - fixed->mSteadyEye.y,
                     fixed->mpCamera->eye.z - fixed->mSteadyEye.z};
      const float most = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
      shakeOff = std::max(shakeOff, most / fixed->mShakeStrength);
      shakeOver = std::max(shakeOver, most - fixed->mShakeStrength);
    }
    // Over the stretch (x 3.5..8.5) the zone's camera is the rail camera, its eye's target on
    // the rail (3 up along z -2).
    if (hero->mPos.x > 3.5f && hero->mPos.x < 8.5f && std::fabs(hero->mPos.z - 4.65f) < 1.0f) {
      EXPECT_EQ(mission->mRailCamZone, railZone) << mFrame;
      ++stretchFrames;
      bool drawn[kPieces] = {};
      if (auto* d = Part<DecalComponent>("fx_poster")) drawn[kPoster] = gDrawn.Callback(d);
      if (auto* d = Part<ProjectedDecalComponent>("fx_spot")) drawn[kSpot] = gDrawn.Callback(d);
      if (auto* r = Part<MeshRotateComponent>("fx_rotor")) drawn[kRotor] = gDrawn.Mesh(r->mpMesh, r->mpContainer);
      if (auto* m = Part<MeshComponent>("fx_sign"))
        drawn[kSign] = Part<BillboardComponent>("fx_sign") && gDrawn.Mesh(m);
      if (auto* b = Part<MeshBlinkingComponent>("fx_blinker")) drawn[kBlinker] = gDrawn.Mesh(b->mpMesh, b->mpContainer);
      if (auto* f = Part<MeshAnimComponent>("fx_flash")) drawn[kFlash] = gDrawn.Callback(f);
      drawn[kSword] = gDrawn.Mesh(hero->mpWeaponMesh);
      if (hero->mpWeaponTrail) drawn[kTrail] = gDrawn.Callback(hero->mpWeaponTrail);
      for (int i = 0; i < kPieces; ++i) drawnFrames[i] += drawn[i];
      allSteady += drawn[kPoster] && drawn[kSpot] && drawn[kRotor] && drawn[kSign] && drawn[kSword] && drawn[kTrail];
      if (rail && current == rail) {
        ++railFrames;
        railOnTrack += std::fabs(rail->mEyeTarget.y - 3.0f) < 1e-3f && std::fabs(rail->mEyeTarget.z + 2.0f) < 1e-3f;
        railShaken |= rail->mShakeTime > 0.0f;
        const Input* in = PlayerMgr::GetPlayer(0)->mpInput->mpInput;
        rumbled |= in && in->rumbleValue > 0.0f;
      }
    }
    if (fixedAgain < 0 && mission->mRailCamZone == fixedZone && current == fixed) fixedAgain = mFrame;
    // The cut-scene: while it runs, the view is the authored camera's record once its cut
    // track has made it live (after half a second); its eye and look point keep to their
    // tracks: the eye from (6.5 3.2 0.3) to (1 3 0.3), the look point from (2.8 1 5) to
    // (2.8 0.9 5), both in the same 4 seconds. The hero it films is in its picture between the
    // letterbox bars, head to feet, in every frame.
    const CutSceneInGameMgr* m = CutSceneInGameMgr::mpMgr;
    if (m && m->mpScene && sceneStart < 0) sceneStart = mFrame;
    if (sceneStart >= 0 && sceneEnd < 0) {
      if (!m->mpScene) {
        sceneEnd = mFrame;
      } else if (m->mPhase == CutSceneInGameMgr::kRunning) {
        heroActed += hero->mState == PersonSim::kStateUserAnim;
        ASSERT_EQ(m->mNumCameras, 1);
        const CameraComponent* cam = m->maCameras[0];
        if (const Cam* view = CutSceneInGameMgr::GetCamera(); view && cam->IsView()) {
          ++sceneViewed;
          const float t = (6.5f - view->eye.x) / 5.5f;  // the share of the track played
          const bool eye = std::fabs(view->eye.y - (3.2f - 0.2f * t)) < 0.01f && std::fabs(view->eye.z - 0.3f) < 1e-3f;
          const bool look = std::fabs(view->look.x - 2.8f) < 1e-3f && std::fabs(view->look.y - (1.0f - 0.1f * t)) < 0.01f &&
                            std::fabs(view->look.z - 5.0f) < 1e-3f;
          onTrack += eye && look && t >= 0.0f && t <= 1.0f;
          firstEyeX = std::max(firstEyeX, view->eye.x);
          lastEyeX = std::min(lastEyeX, view->eye.x);
          Cam shown = *view;
          float x, y;
          const float bar = CutSceneInGameMgr::kLetterboxHeight;
          for (float up : {0.0f, 1.0f, 1.84f})
            heroOut += !ScreenPoint(&shown, {hero->mPos.x, hero->mPos.y + up, hero->mPos.z}, &x, &y) || x < 0 ||
                       x >= 640 || y < bar || y >= 480.0f - bar;
        }
      }
    }
  }
  // The session's story (storycheck.h): what its input makes happen.
  Story story;
  const std::string road = Road();
  // The quakes (the start's, the stretch's) shook the fixed camera, within their strength on
  // each axis.
  EXPECT_TRUE(fixedShaken) << road;
  EXPECT_GT(shakeOff, 0.5f);
  // (The eye's coordinates, some units from the origin, round a jitter by a few millionths.)
  EXPECT_LE(shakeOver, 1e-5f);
  // They asked for it only while the hero stood within their range.
  EXPECT_GT(shakeAsks, 30);
  EXPECT_LE(farthestAsk, 0.01f);
  // Over the stretch the rail camera rode the walk's rail, shaken and rumbling at its middle.
  EXPECT_GT(railFrames, 30) << road;
  EXPECT_EQ(railOnTrack, railFrames);
  EXPECT_TRUE(railShaken);
  EXPECT_TRUE(rumbled);
  // On the stretch every piece was drawn: the steady ones all in the same frames (nearly
  // every one), the lamp while lit (half the time) and the flash in single frames.
  ASSERT_GT(stretchFrames, 30);
  for (int i = 0; i < kPieces; ++i) EXPECT_GT(drawnFrames[i], 0) << names[i];
  EXPECT_GT(allSteady, stretchFrames / 2);
  EXPECT_LT(drawnFrames[kBlinker], stretchFrames);
  EXPECT_LT(drawnFrames[kFlash], stretchFrames / 4);
  // The gun's bullets reached the dispatcher: the target's health heard them (and healed
  // again), each rang the target's surface where it struck (its south face, z 2.5); so did
  // the fumes, which burst at their first contact with the target, the dispatcher telling
  // them; bullets and bursts threw sparks.
  EXPECT_GT(gBullets, 3) << road;
  EXPECT_LT(lowestHealth, 1.0f);
  EXPECT_GT(gCollisions, 0) << road;
  EXPECT_GT(explodedFumes, 0);
  const u32 blip = Str_Crc32("blip");
  auto rungAt = [&](const V_t& p) {
    return std::any_of(gRung.begin(), gRung.end(), [&](const auto& r) {
      return r.first == blip && std::fabs(r.second.x - p.x) < 0.01f && std::fabs(r.second.y - p.y) < 0.01f &&
             std::fabs(r.second.z - p.z) < 0.01f;
    });
  };
  EXPECT_NEAR(gLastBullet.z, 2.5f, 0.05f);
  EXPECT_TRUE(rungAt(gLastBullet));
  EXPECT_NEAR(gLastContact.z, 2.5f, 0.2f);
  EXPECT_TRUE(rungAt(gLastContact));
  EXPECT_GT(sparks.size(), 1u);
  // West of it the fixed camera took over again, before the scene.
  ASSERT_GE(fixedAgain, 0) << road;
  ASSERT_GE(sceneStart, fixedAgain) << road;
  // The scene played the authored camera to its end (4 s), on its tracks all the way, the
  // hero acting in it, and told the mission's script once.
  ASSERT_GE(sceneEnd, 0) << road;
  EXPECT_GE(sceneEnd - sceneStart, (int)(4.0f * 60));
  EXPECT_LT(sceneEnd - sceneStart, (int)(5.0f * 60));
  EXPECT_GT(sceneViewed, (int)(3.0f * 60));
  EXPECT_EQ(onTrack, sceneViewed);
  EXPECT_GT(firstEyeX, 5.7f);  // live half a second in: an eighth of the way
  EXPECT_LT(lastEyeX, 1.5f);
  EXPECT_EQ(heroOut, 0);
  EXPECT_GT(heroActed, 0);
  EXPECT_EQ(ScriptNumber("fx_scenes"), 1.0f);
  ComponentContainer* sceneObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("fx_scene"));
  ASSERT_NE(sceneObject, nullptr);
  auto* scene = static_cast<CutsceneComponent*>(sceneObject->GetComponentByType(CutsceneComponent::kType));
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->mFinished, 1);
  // As the scene ended the rain set in under its own fog, its drops emitted (the whole buffer
  // in its first cycle) in the ring around the centre at their start height, drawn in every
  // frame after that cycle, and fully faded in by the end.
  ASSERT_GE(rainFrame, 0) << road;
  EXPECT_NEAR(rainFrame, sceneEnd, 2);
  const RainMgr* rain = RainMgr::mpMgr;
  ASSERT_NE(rain, nullptr);
  EXPECT_GT(rainCycled, 60);
  EXPECT_EQ(rainDrawn, rainCycled);
  EXPECT_GT(rainFog, mFrame - rainFrame - 3);
  EXPECT_FALSE(rain->mbFirstCycle);
  int emitted = 0;
  for (int i = 0; i < rain->mnMaxDrops; ++i) emitted += rain->mpDrops[i].offset.y != 0.0f;
  EXPECT_EQ(emitted, rain->mnMaxDrops);
  EXPECT_EQ(dropsOut, 0);
  EXPECT_TRUE(rain->IsRaining());
  // 1.5 s of game time into it the world ran at 0.4 of its speed for a second of its time
  // (2.5 s seen, the game's time 0.4 of each frame's), the hero jumping; then at full speed.
  EXPECT_NEAR(slowFirst - rainFrame, 90, 3) << road;
  EXPECT_NEAR(slowLast - slowFirst + 1, 150, 3);
  EXPECT_EQ(slowFrames, slowLast - slowFirst + 1);
  EXPECT_GT(slowDelta, slowFrames - 3);
  EXPECT_GT(slowAir, 40);
  EXPECT_EQ(TimeScale::mvMultiplier, 1.0f);
  EXPECT_NEAR(MissionMgr::CurrentMission()->mLastDelta, 1.0f / 60.0f, 1e-5f);
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
}

}  // namespace
