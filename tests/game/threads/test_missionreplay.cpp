// A recorded session into the test mission, the whole program headless over the test disc
// at 20 frames a second: the session that tools/sessions/mission.txt builds boots, opens the
// main menu, starts a new game, runs the hero with the stick, jumps and uses a lever. The run is repeated
// in a fresh process, which must leave the hero at the same place bit for bit. A session
// recorded live from the same script replays in a fresh process with every checkpoint (the
// hero's place, mode and person state) equal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "components/gameplay/climbablecomponent.h"
#include "components/gameplay/ledgecomponent.h"
#include "components/gameplay/shockwavecomponent.h"
#include "components/gameplay/ropecomponent.h"
#include "components/gameplay/splinepathcomponent.h"
#include "components/gameplay/swingropecomponent.h"
#include "components/gameplay/trampolinecomponent.h"
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "components/presentation/meshcomponent.h"
#include "objects/componentcontainer.h"
#include "objects/mapcomponent.h"
#include "person/personsim.h"
#include "physics/pathmgr.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/carcomponent.h"
#include "player/player.h"
#include "player/camerafixed.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "platform/physkit/hkworld.h"
#include "resources/mesh3dstr.h"
#include "script/vm.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/support/tempfiles.h"
#include "tools/padscript.h"
#include "ui/minimapelement.h"

namespace {

constexpr const char* kChildEnv = "ZENDRABO_MISSION_REPLAY_OUT";
const ListedReplay kListed("mission");

class MissionReplay : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    std::string error;
    ASSERT_TRUE(PadScript_Parse(ReadWholeFile(Z_SESSION_SCRIPT), &mScript, &error)) << error;
    ASSERT_EQ(mScript.fps, kFps);
    ASSERT_TRUE(PadHost_StartReplay(Z_SESSION_FILE)) << mCapture->Text();
    CheckHeroInView("mission");
  }
  void TearDown() override {
    PadHost_StopSession();
    BootFixture::TearDown();
  }

  // The session's frame at a time of its script.
  int SessionFrame(float seconds) const { return (int)std::lround(seconds * mScript.fps); }

  PadScript mScript;
};

TEST_F(MissionReplay, TheSessionStartsTheTestMissionAndTheStickRunsTheHeroAtFullSpeedTheSameEveryRun) {
  const UTGame& g = gtheUTGame;
  const PadScriptSpan* stick = nullptr;
  for (const PadScriptSpan& s : mScript.spans)
    if (s.kind == PadScriptSpan::kStick) stick = &s;
  ASSERT_NE(stick, nullptr);
  ASSERT_EQ(stick->y, 1.0f);
  ASSERT_NEAR(stick->to - stick->from, 2.0f, 1e-6f);

  // Into the mission, which runs before the stick moves.
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun; }, SessionFrame(stick->from))) << Road();
  const std::vector<unsigned> road = {0, 43, 44, 1, 2, 22, 3, 25, 26, 27, 28, 29, 31, 5, 6, 7, 8};
  EXPECT_EQ(mStates, road) << Road();
  EXPECT_FALSE(mErrorScreen);
  ASSERT_NE(PlayerMgr::GetPersonSim(0), nullptr) << Road();
  const V_t start = *PlayerMgr::GetPos(0);
  EXPECT_NEAR(start.x, 11.0f, 0.05f);
  EXPECT_NEAR(start.z, 10.5f, 0.05f);

  // The hero faces the marker's forward axis (+z).
  EXPECT_NEAR(PlayerMgr::GetPersonSim(0)->mAngle, 1.5707963f, 1e-4f);

  // The loaded cells' map markers are on the HUD's mini-map, shown from the start: the one of
  // the start cell a 4 x 4 square round (15, 18) with the level's icon.
  const MinimapElement* minimap = MinimapElement::mpMinimapElement;
  ASSERT_NE(minimap, nullptr);
  ComponentContainer* markerObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("marker_cell_1_1"));
  ASSERT_NE(markerObject, nullptr);
  auto* marker = static_cast<MapComponent*>(markerObject->GetComponentByType(MapComponent::kType));
  ASSERT_NE(marker, nullptr);
  bool listed = false;
  for (int i = 0; i < minimap->NumMapComponents(); ++i) listed |= minimap->GetMapComponent(i) == marker;
  EXPECT_TRUE(listed) << minimap->NumMapComponents() << " tiles";
  EXPECT_NEAR(marker->mCentreX, 15.0f, 1e-4f);
  EXPECT_NEAR(marker->mCentreZ, 18.0f, 1e-4f);
  EXPECT_NEAR(marker->mHalfX, 2.0f, 1e-4f);
  EXPECT_EQ(be_load<u32>(marker->mParams + MapComponent::kAtIcon), Str_Crc32("tex_icon"));

  // The world's vehicle pool, and in the town the parked taxi's object holding one of its cars,
  // placed where the object stands.
  ASSERT_NE(VehicleMgr::mpMgr, nullptr);
  ComponentContainer* taxiObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("town_car"));
  ASSERT_NE(taxiObject, nullptr);
  auto* taxi = static_cast<CarComponent*>(taxiObject->GetComponentByType(CarComponent::kType));
  ASSERT_NE(taxi, nullptr);
  ASSERT_NE(taxi->mpVehicle, nullptr);
  EXPECT_EQ(VehicleMgr::mpMgr->maInUse[1], 1);
  EXPECT_EQ(taxi->mpVehicle, VehicleMgr::mpMgr->maSlots[1][0].vehicle);
  ASSERT_NE(VehicleMgr::mpMgr->maSlots[1][0].car, nullptr);
  EXPECT_EQ(VehicleMgr::mpMgr->maSlots[1][0].car->id, Str_Crc32("taxi"));
  const V_t taxiAt = taxi->mpVehicle->GetPosition();
  EXPECT_NEAR(taxiAt.x, 21.0f, 0.05f);
  EXPECT_NEAR(taxiAt.z, 29.0f, 0.05f);
  // Its nose to the east, its data record ready, and the car in play: its visual's body and
  // wheel meshes loaded (it draws itself), its body in the world, its simulation free.
  auto* car = static_cast<Car*>(taxi->mpVehicle);
  EXPECT_NEAR(car->GetMtx()->m[8], 1.0f, 1e-4f);
  EXPECT_EQ(VehicleMgr::mpMgr->maSlots[1][0].car->ready, 1);
  ASSERT_NE(car->mLook.mpBodyMesh, nullptr);
  ASSERT_NE(car->mLook.mpWheelMesh, nullptr);
  EXPECT_TRUE(car->mLook.mpBodyMesh->Is(StreamDataEntry::kReady));
  EXPECT_TRUE(car->mLook.mpWheelMesh->Is(StreamDataEntry::kReady));
  ASSERT_NE(car->mpBody, nullptr);
  EXPECT_NE(car->mpBody->getWorld(), nullptr);
  EXPECT_NEAR(car->GetFrontExtent(), 2.1f, 1e-3f);
  EXPECT_EQ(car->IsSimActive(), 0);

  // By the start: the swing rope (top 4.5 up at (13, 12.5), 3 long), on and found by the
  // grab test through the registry, and the ledge spline along the platform's edge.
  ComponentContainer* ropeObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("start_rope"));
  ASSERT_NE(ropeObject, nullptr);
  auto* rope = static_cast<SwingRopeComponent*>(ropeObject->GetComponentByType(SwingRopeComponent::kType));
  ASSERT_NE(rope, nullptr);
  EXPECT_EQ(rope->mOn, 1);
  const V_t byRope = {13.2f, 3.0f, 12.5f};
  float d2 = 0.0f;
  V_t onRope;
  EXPECT_EQ(PathMgr::ISect(&byRope, &d2, &onRope, (int)PathMgr::kTypeSwingRope), rope);
  EXPECT_NEAR(d2, 0.04f, 1e-4f);
  ComponentContainer* ledgeObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("start_ledge"));
  ASSERT_NE(ledgeObject, nullptr);
  auto* ledge = static_cast<SplinePathComponent*>(ledgeObject->GetComponentByType(SplinePathComponent::kType));
  ASSERT_NE(ledge, nullptr);
  unsigned short cursor = 0;
  float t = 0.0f;
  V_t onLedge;
  const V_t hands = {14.5f, 1.6f, 17.0f};
  EXPECT_EQ(ledge->FindNearestSpline(&hands, cursor, t, &onLedge), ledge);
  EXPECT_NEAR(onLedge.y, 1.5f, 1e-4f);
  EXPECT_NEAR(onLedge.z, 17.0f, 1e-3f);
  // The same object's ledge takes a grab along its curve; the climbing net on the wall's
  // face is found through the registry half a unit in front of it.
  auto* grab = static_cast<LedgeComponent*>(ledgeObject->GetComponentByType(LedgeComponent::kType));
  ASSERT_NE(grab, nullptr);
  EXPECT_EQ(grab->TestPoint(&hands, &t, &d2), 1);
  EXPECT_NEAR(d2, 0.01f, 1e-4f);
  EXPECT_EQ(grab->RangeCheck(4800.0f), 1);
  ComponentContainer* netObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("start_net"));
  ASSERT_NE(netObject, nullptr);
  const V_t byNet = {18.5f, 1.0f, 17.0f};
  V_t onNet;
  EXPECT_EQ(PathMgr::ISect(&byNet, &d2, &onNet, (int)PathMgr::kTypeClimbable),
            netObject->GetComponentByType(ClimbableComponent::kType));
  EXPECT_NEAR(d2, 0.5f, 1e-4f);
  EXPECT_NEAR(onNet.x, 19.0f, 1e-4f);

  // By the start: the trampoline, on, throwing a person 2 up along its up axis.
  ComponentContainer* padObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("testgrid_trampoline"));
  ASSERT_NE(padObject, nullptr);
  auto* pad = static_cast<TrampolineComponent*>(padObject->GetComponentByType(TrampolineComponent::kType));
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->mOn, 1);
  EXPECT_EQ(pad->Param(TrampolineComponent::kAtMode), TrampolineComponent::kModeSetHeight);
  EXPECT_EQ(pad->ParamF(TrampolineComponent::kAtHeight), 2.0f);
  EXPECT_NEAR(pad->mBounceDir.y, 1.0f, 1e-6f);

  // West of the start: the hanging rope sags between its pinned ends (2.5 up from (7, 11) to
  // (7, 14), on its posts), and the vision sensor behind the start has seen the hero come into
  // sight.
  ComponentContainer* hangObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("start_hangrope"));
  ASSERT_NE(hangObject, nullptr);
  auto* hang = static_cast<RopeComponent*>(hangObject->GetComponentByType(RopeComponent::kType));
  ASSERT_NE(hang, nullptr);
  EXPECT_EQ(hang->mOn, 1);
  ASSERT_EQ(hang->mNumPoints, 9);
  V_t ropeEnd, ropeMiddle;
  hang->GetPositionOnRope(&ropeEnd, 3.0f);
  hang->GetPositionOnRope(&ropeMiddle, 1.5f);
  EXPECT_NEAR(hang->mpPoints[0].pos.x, 7.0f, 1e-4f);
  EXPECT_NEAR(hang->mpPoints[0].pos.z, 11.0f, 1e-4f);
  EXPECT_NEAR(ropeEnd.z, 14.0f, 1e-4f);
  EXPECT_LT(ropeMiddle.y, 2.4f);
  // Its pinned ends do not hang in the air: each rests on the top of a drawn object standing
  // under it (the rope is drawn as a black ribbon).
  for (const V_t& end : {hang->mpPoints[0].pos, ropeEnd}) {
    int under = 0;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) {
      const Mtx_t* m = c->GetWorldMtx();
      if (c->GetComponentByType(MeshComponent::kType) && std::hypot(m->m[12] - end.x, m->m[14] - end.z) < 0.1f &&
          m->m[13] < end.y)
        ++under;
    }
    EXPECT_EQ(under, 1) << "under the rope's end at " << end.x << ", " << end.y << ", " << end.z;
  }
  EXPECT_EQ(ScriptNumber("testgrid_seen"), 1.0f);
  EXPECT_EQ(ScriptNumber("testgrid_lost"), 0.0f);

  // Under the start: the ring shockwave whose trigger fired it when the hero came in, still
  // running or over with its trigger off (never fired, it would be idle with its trigger on
  // and no time run).
  ComponentContainer* waveObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("start_shockwave"));
  ASSERT_NE(waveObject, nullptr);
  auto* wave = static_cast<ShockwaveComponent*>(waveObject->GetComponentByType(ShockwaveComponent::kType));
  auto* waveTrigger = static_cast<TriggerComponent*>(waveObject->GetComponentByType(TriggerComponent::kType));
  ASSERT_TRUE(wave && waveTrigger);
  EXPECT_FLOAT_EQ(wave->mLifetime, 2.0f);
  EXPECT_GT(wave->mElapsed, 0.0f);
  EXPECT_TRUE(wave->mActive || !waveTrigger->mOn) << wave->mActive << " " << waveTrigger->mOn;

  // The stick's two seconds: the hero's place one second before their end and at it.
  V_t before = {}, end = {};
  float lowest = 1.0f, highest = -1.0f;
  while (PadHost_FrameCount() < (u32)SessionFrame(stick->to) + 2 && mFrame < 4000) {
    Frame();
    const V_t p = *PlayerMgr::GetPos(0);
    lowest = std::min(lowest, p.y);
    highest = std::max(highest, p.y);
    if (PadHost_FrameCount() == (u32)SessionFrame(stick->to - 1.0f) + 1) before = p;
    if (PadHost_FrameCount() == (u32)SessionFrame(stick->to) + 1) end = p;
  }
  EXPECT_EQ(g.mState, (unsigned)UTGame::kRun) << Road();
  // Full speed along the marker's forward axis, on the floor all the way.
  EXPECT_NEAR(end.z - before.z, 4.0f, 0.1f) << Bits(before) << " " << Bits(end);
  EXPECT_NEAR(end.x, start.x, 0.01f);
  EXPECT_LT(std::fabs(lowest), 0.05f);
  EXPECT_LT(std::fabs(highest), 0.05f);
  EXPECT_EQ(PlayerMgr::GetPersonSim(0)->mState, PersonSim::kStateRun);
  // Run out of the sensor's range: out of sight once.
  EXPECT_EQ(ScriptNumber("testgrid_seen"), 1.0f);
  EXPECT_EQ(ScriptNumber("testgrid_lost"), 1.0f);

  // A jumps (the test mission's "player1create" enables every move; A alone is the jump): up, then
  // back on the floor. Z at the lever where the run ends uses it: its script hears the
  // activation, then the "in", loop and "out" phases of the hero's animation, in that order.
  float top = -1.0f;
  while (!PadHost_ReplayFinished() && mFrame < 4000) {
    Frame();
    top = std::max(top, PlayerMgr::GetPos(0)->y);
  }
  const V_t last = *PlayerMgr::GetPos(0);
  EXPECT_GT(top, 0.5f);
  EXPECT_LT(std::fabs(last.y), 0.05f);
  EXPECT_EQ(ScriptNumber("testgrid_lever"), 1234.0f);
  // The lever's activation went down its relay chain once.
  EXPECT_EQ(ScriptNumber("testgrid_relayed"), 1.0f);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();

  // The same session in a fresh process leaves the hero at the same place.
  if (const char* out = std::getenv(kChildEnv)) {
    std::FILE* f = std::fopen(out, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(Bits(last).c_str(), f);
    std::fclose(f);
    return;
  }
  const std::string out = TempPath("mission_replay_");
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = std::string(kChildEnv) + "=" + out + " " + self + " --gtest_filter=MissionReplay.* > " + out + ".log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadWholeFile(out + ".log");
  EXPECT_EQ(ReadWholeFile(out), Bits(last));
  std::remove(out.c_str());
  std::remove((out + ".log").c_str());
}

// The hero beamed far from the start, a tenth of a unit a frame, while the cells round the
// start unload behind him: the usable triggers the player's listener holds are at every
// frame triggers still in the trigger broadphase (the lever's among them at the start), never
// ones whose cell went away.
class MissionWalkAway : public MissionReplay {};

TEST_F(MissionWalkAway, UsableTriggersLeftBehindLeaveThePlayersList) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun; }, 2000)) << Road();
  PadHost_StopSession();
  Player* player = PlayerMgr::GetPlayer(0);
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(hero, nullptr);
  // Only pointers are compared: a stale entry must not be read.
  const auto live = [](const TriggerComponent* t) {
    for (int i = 0; i < TriggerMgr::scBroadPhaseObjects; ++i) {
      const TriggerMgrHkBroadPhaseHandle* h = TriggerMgr::Handle(i);
      if (h->mpOwner == t && h->mKind == TriggerMgrHkBroadPhaseHandle::kTrigger && h->m_id != 0) return true;
    }
    return false;
  };
  int held = 0;
  const V_t from = *PlayerMgr::GetPos(0);
  const V_t to = {48.0f, from.y, 14.0f};
  const float length = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.z - from.z) * (to.z - from.z));
  const int steps = (int)std::ceil(length / 0.1f);
  for (int i = 1; i <= steps; ++i) {
    const float f = (float)i / (float)steps;
    V_t at = {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
    hero->Beam(&at, 0.0f, 0);
    Frame();
    held += player->mnUsable;
    for (int k = 0; k < player->mnUsable && k < Player::kUsableCapacity; ++k)
      ASSERT_TRUE(live(player->mapUsable[k])) << "step " << i << ", entry " << k << "\n" << Road();
  }
  EXPECT_GT(held, 0);  // the walk began inside a usable trigger
  // Far away, with time for the cells to go.
  for (int i = 0; i < 60; ++i) {
    Frame();
    for (int k = 0; k < player->mnUsable && k < Player::kUsableCapacity; ++k)
      ASSERT_TRUE(live(player->mapUsable[k])) << "entry " << k << "\n" << Road();
  }
}

// The session watch's ground check at the mission's start, the hero beamed (no frame runs
// between a beam and the look): a body sunk into the floor is below the ground, in the open or
// in a box's footprint; one standing on the floor inside a fixed trampoline (0.3 high) or the
// key-framed push box (0.8 high), as a beam may leave it, is not, though a ray down its middle
// meets their tops over its feet.
class MissionWatch : public MissionReplay {
 protected:
  // The watch's findings, the hero at `at`.
  std::string Findings(PersonSim* hero, V_t at) {
    hero->Beam(&at, 0.0f, 0);
    SessionWatch watch;
    watch.Observe((int)PadHost_FrameCount(), SessionWatch::kGroundEvery, true);
    return watch.Report();
  }
};

TEST_F(MissionWatch, ABodySunkIntoTheFloorIsBelowTheGroundOneStandingInsideABoxIsNot) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun; }, 2000)) << Road();
  PadHost_StopSession();
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  const V_t open = {11.0f, 0.03f, 9.0f}, trampoline = {13.5f, 0.03f, 11.0f}, pushbox = {17.3f, 0.03f, 11.0f};
  const auto sunk = [](V_t at) { return V_t{at.x, -0.35f, at.z}; };
  EXPECT_EQ(Findings(hero, open), "");
  EXPECT_EQ(Findings(hero, trampoline), "");
  EXPECT_EQ(Findings(hero, pushbox), "");
  // At least as deep as it sank under the floor (under the trampoline's top, deeper).
  for (const V_t& at : {open, trampoline, pushbox}) {
    const std::string found = Findings(hero, sunk(at));
    const size_t worst = found.find("worst ");
    EXPECT_EQ(found.rfind("more than 0.1 below the ground under it: the hero: 1 frames", 0), 0u)
        << "at " << at.x << " " << at.z << ": " << found;
    ASSERT_NE(worst, std::string::npos) << found;
    EXPECT_GE(std::atof(found.c_str() + worst + 6), 0.35f) << found;
  }
  hero->Beam(&open, 0.0f, 0);
}

constexpr const char* kRecordingEnv = "ZENDRABO_MISSION_RECORDING";
constexpr const char* kRecordingOutEnv = "ZENDRABO_MISSION_RECORDING_OUT";

// The same script played live while the session is recorded; in the child, the recording
// replayed.
class MissionRecording : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    std::string error;
    ASSERT_TRUE(PadScript_Parse(ReadWholeFile(Z_SESSION_SCRIPT), &mScript, &error)) << error;
    ASSERT_EQ(mScript.fps, kFps);
    if (const char* recorded = std::getenv(kRecordingEnv)) {
      ASSERT_TRUE(PadHost_StartReplay(recorded)) << mCapture->Text();
    } else {
      mPath = TempPath("mission_recording_");
      // The recorded clock steps as the script's frames do.
      PadHost_SetFixedFrameTime((OSTime)std::llround(OS_TIMER_CLOCK / mScript.fps));
      ASSERT_TRUE(PadHost_StartRecording(mPath.c_str())) << mCapture->Text();
    }
  }
  void TearDown() override {
    PadHost_StopSession();
    BootFixture::TearDown();
    if (!mPath.empty()) std::remove(mPath.c_str());
  }

  PadScript mScript;
  std::string mPath;
};

TEST_F(MissionRecording, ALiveSessionIntoTheMissionReplaysWithEqualCheckpoints) {
  const UTGame& g = gtheUTGame;
  if (const char* out = std::getenv(kRecordingOutEnv)) {
    while (!PadHost_ReplayFinished() && mFrame < 4000) Frame();
    std::FILE* f = std::fopen(out, "w");
    ASSERT_NE(f, nullptr);
    const V_t* p = PlayerMgr::GetPos(0);
    std::fprintf(f, "%u %s", (unsigned)PadHost_CheckpointDifferences(), p ? Bits(*p).c_str() : "none");
    std::fclose(f);
    // What differed, for the parent's message.
    std::istringstream lines(mCapture->Text());
    for (std::string line; std::getline(lines, line);)
      if (line.find("pad:") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  // Played live: into the mission, the walk and the jump.
  const int frames = (int)std::ceil(mScript.length * mScript.fps);
  bool ran = false;
  float top = -1.0f;
  for (int f = 0; f < frames; ++f) {
    PadHostState live;
    PadScript_StateAt(mScript, f, &live);
    PadHostState pad = PadHost_GetState(0);
    pad.stickX = live.stickX, pad.stickY = live.stickY;
    PadHost_SetState(0, pad);
    Frame(live.buttons);
    ran = ran || g.mState == UTGame::kRun;
    if (const V_t* p = PlayerMgr::GetPos(0)) top = std::max(top, p->y);
  }
  ASSERT_TRUE(ran) << Road();
  ASSERT_NE(PlayerMgr::GetPos(0), nullptr);
  EXPECT_GT(top, 0.5f);
  // The mission is seen through the player's camera: the fixed one its start selects.
  ASSERT_NE(PlayerMgr::GetBaseCamera(), nullptr);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), (BaseCamera*)PlayerMgr::GetFixedCamera());
  EXPECT_EQ(gtheUTGame.GetCamera(), PlayerMgr::GetVarnisCamera());
  EXPECT_NE(PlayerMgr::GetListener(), nullptr);
  const V_t last = *PlayerMgr::GetPos(0);
  PadHost_StopSession();

  // Replayed in a fresh process: no checkpoint differs, the hero ends where it did.
  const std::string out = TempPath("mission_recording_out_");
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = std::string(kRecordingEnv) + "=" + mPath + " " + kRecordingOutEnv + "=" + out + " " + self +
                          " --gtest_filter=MissionRecording.* > " + out + ".log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadWholeFile(out + ".log");
  const std::string log = ReadWholeFile(out + ".log");
  EXPECT_EQ(ReadWholeFile(out), "0 " + Bits(last)) << log.substr(log.find("pad:") == std::string::npos ? 0 : log.find("pad:"), 2000);
  std::remove(out.c_str());
  std::remove((out + ".log").c_str());
}

}  // namespace
