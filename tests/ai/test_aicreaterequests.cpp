// Agents made through creation requests, at a fixed 1/60 s: the order of the requests and
// one agent every second frame, a spot taken, the distance from the centre, the physics
// and map flags, markers and fumes emitters that are not there yet, marker entries let go,
// and the person pool running out.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "ai/mapcellmgr.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/vehicle.h"
#include "render/varnis.h"
#include "resources/rominstancestr.h"
#include "script/dscriptmgr.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/heldmap.h"

namespace {

using namespace persontest;

int gCreated = 0;
VM::VMObject* gCreatedTable = nullptr;
void CreateCb(int nargs, int result) {
  ++gCreated;
  gCreatedTable = nargs > 0 ? VM::GetTable(&VM::mpStack[0]) : nullptr;
  VM::ReturnNil(result);
}

class AiCreateRequestTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    Varnis_CamEye = {0, 0, 0};
    Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
    AiSpatialMgr::InitCamera();
    mClass = {};
    mClass.range = 5.0f;
    gCreated = 0;
    gCreatedTable = nullptr;
  }
  AiSpatialMgr::CreateArgs Args(int kind = AiNpc::kPopOwned, unsigned prio = AiNpc::kPrioNormal, int flags = 0x80,
                                int vision = 0) {
    return {&mClass,
            Str_Crc32("zoned"),
            Str_Crc32("personbody"),
            Str_Crc32("animtable_body"),
            0,
            0,
            -1,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            prio,
            kind,
            flags,
            vision};
  }
  // A taken agent queued at the position.
  AiNpc* Queue(int id, V_t at, const AiSpatialMgr::CreateArgs& args, float angle = 0.0f) {
    AiNpc* a = AiSpatialMgr::AiAlloc(id, 4);
    if (a) AiSpatialMgr::AiCreateRequestNormal(a, args, &at, angle);
    return a;
  }
  static bool Pending(const AiNpc* a) {
    for (int i = 0; i < AiSpatialMgr::snRequests; ++i)
      if (AiSpatialMgr::saRequests[i].agent == a) return true;
    return false;
  }

  AiClassDesc mClass;
  Vehicle mCar;  // outlives the persons seated in it
};

// The walk runs from the last request, and priority 0 requests sort first: the others go
// before them. One agent at most every second frame.
TEST_F(AiCreateRequestTest, PriorityZeroComesLastAndOneAgentEverySecondFrame) {
  // All in the centre's cell: a priority-0 mission agent is kept nowhere else.
  AiNpc* late = Queue(1, {1, 0, 1}, Args(AiNpc::kPopOwned, 0));
  AiNpc* first = Queue(2, {5, 0, 1}, Args(AiNpc::kPopOwned, AiNpc::kPrioLow));
  AiNpc* second = Queue(3, {1, 0, 5}, Args(AiNpc::kPopOwned, AiNpc::kPrioCritical));
  ASSERT_TRUE(late && first && second);
  EXPECT_EQ(AiSpatialMgr::saRequests[0].agent, late);
  Frames(1);
  EXPECT_EQ(Mgr()->mActiveCount, 1);
  EXPECT_FALSE(Active(late));
  Frames(1);  // an odd frame makes none
  EXPECT_EQ(Mgr()->mActiveCount, 1);
  Frames(1);
  EXPECT_EQ(Mgr()->mActiveCount, 2);
  EXPECT_TRUE(Active(first) && Active(second));
  EXPECT_TRUE(Pending(late));
  Frames(2);
  EXPECT_TRUE(Active(late));
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
}

// What a made agent takes from its request: a physical person lifted 0.025, home and angle,
// class, priority and interval, kind, vision mode, the create callback once with its table.
TEST_F(AiCreateRequestTest, AMadeAgentTakesItsRequest) {
  AiSpatialMgr::CreateArgs args = Args(AiNpc::kPopOwned, AiNpc::kPrioCritical, 0x80 | 0x2 | 0x400, 1);
  args.createCb = VM::NewFunction(Str_Crc32("createcb"), 1, CreateCb, nullptr);
  AiNpc* a = Queue(4, {2, 1, 2}, args, 0.5f);
  ASSERT_NE(a, nullptr);
  Frames(1);
  ASSERT_TRUE(Active(a));
  PersonSim* p = a->mVars.mpPerson;
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->mPos.y, 1.025f);
  EXPECT_FLOAT_EQ(a->mVars.mHome.y, 1.025f);
  EXPECT_EQ(a->mVars.mHomeAngle, 0.5f);
  EXPECT_EQ(p->mAngle, 0.5f);
  EXPECT_EQ(a->mVars.mpClass, &mClass);
  EXPECT_EQ(a->mPrio, AiNpc::kPrioCritical);
  EXPECT_EQ(a->mReevaluateInterval, 500u);
  EXPECT_EQ(a->mPopKind, AiNpc::kPopOwned);
  EXPECT_EQ(a->mFlags & (AiNpc::kFlagPhysicsOn | AiNpc::kFlagNoCutscene),
            AiNpc::kFlagPhysicsOn | AiNpc::kFlagNoCutscene);
  EXPECT_TRUE(a->mWorldDb.mpVisionTest == &AiWorldDb::InFOVSimple);
  EXPECT_EQ(PersonSimMgr::mpMgr->maPools[1].mNumInUse, 1);  // priority 2 and up: pool 1
  EXPECT_EQ(gCreated, 0);  // called later
  DScriptMgr::Update(kStep);
  EXPECT_EQ(gCreated, 1);
  EXPECT_EQ(gCreatedTable, a->GetNomvexTable());
  DScriptMgr::Update(kStep);
  EXPECT_EQ(gCreated, 1);
}

// A spot taken: a mission agent waits and is made once it clears, a crowd pedestrian is
// dropped (its agent back in the pool, the crowd's count lowered). Flag 0x4 is made on the
// taken spot without a test, as a non-physical person on the spot itself.
TEST_F(AiCreateRequestTest, ATakenSpotMakesAMissionAgentWaitAndDropsACrowdOne) {
  auto blocker = std::make_unique<aitest::Registered>(V_t{0, 0, 0});
  AiPopulousMgr::spAiPopulousMgr->mPedestrians = 1;
  AiNpc* mission = Queue(5, {0.3f, 0, 0}, Args());
  AiNpc* crowd = Queue(6, {-0.3f, 0, 0}, Args(AiNpc::kPopPedestrian, AiNpc::kPrioLow));
  ASSERT_TRUE(mission && crowd);
  Frames(8);
  EXPECT_TRUE(Pending(mission));
  EXPECT_TRUE(Free(crowd));
  EXPECT_EQ(AiPopulousMgr::spAiPopulousMgr->mPedestrians, 0);
  AiNpc* ghost = Queue(7, {0, 0, 0.2f}, Args(AiNpc::kPopOwned, AiNpc::kPrioManual, 0x80 | 0x4));
  Frames(2);
  ASSERT_TRUE(Active(ghost));
  EXPECT_TRUE(ghost->mFlags & AiNpc::kFlagPhysicsOff);
  EXPECT_TRUE(ghost->AiSpatialReader::mFlags & AiSpatialReader::kFlagNonPhysical);
  EXPECT_FALSE(ghost->mVars.mpPerson->Is(PSF_WANTPHYSICAL));
  EXPECT_EQ(ghost->mVars.mpPerson->mPos.y, 0.0f);
  EXPECT_TRUE(Pending(mission));  // the non-physical agent does not count against it
  blocker.reset();
  Frames(2);
  EXPECT_TRUE(Active(mission));
}

// A priority-2 mission agent 12 cells from the centre is made frozen; at 17 it is dropped;
// a pedestrian beyond its limit is dropped too.
TEST_F(AiCreateRequestTest, TheDistanceFromTheCentreFreezesOrDrops) {
  struct Case {
    float x;
    int kind;
    const char* what;
  } cases[] = {{12 * 8 + 4.0f, AiNpc::kPopOwned, "frozen"},
               {17 * 8 + 4.0f, AiNpc::kPopOwned, "dropped"},
               {4.0f, AiNpc::kPopOwned, "active"},
               {7 * 8 + 4.0f, AiNpc::kPopPedestrian, "dropped"}};
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    AiNpc* a = Queue(id++, {c.x, 0, 0}, Args(c.kind));
    ASSERT_NE(a, nullptr);
    Frames(2);
    const std::string got = Active(a) ? "active" : Frozen(a) ? "frozen" : Free(a) ? "dropped" : "waiting";
    EXPECT_EQ(got, c.what);
  }
}

// The maps an agent is joined to: 0x80 the walking map, 0x100 the road map (no road here:
// its lane and sidewalk are reset), both, or with 0x200 neither.
TEST_F(AiCreateRequestTest, TheMapFlagsConnectTheAgent) {
  ASSERT_NE(MapCellMgr::Create(), nullptr);
  {
    aitest::HeldMap map;
    ASSERT_TRUE(map.Hold("cell yard 5\nbox -10 -5 -10 10 10 10\n"
                         "sector west walk floor 0 ceiling 3 outline -4 -2 0 -2 0 2 -4 2\n"));
    const s32 kWest = 5 << 16;
    struct Case {
      int flags;
      s32 sector;
      s8 lane;
    } cases[] = {{0x80, kWest, 3}, {0x100, -1, 0}, {0x80 | 0x100, kWest, 0}, {0x200 | 0x80 | 0x100, -1, 3}};
    int id = 20;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.flags);
      AiNpc* a = AiSpatialMgr::AiAlloc(id++, 4);
      ASSERT_NE(a, nullptr);
      a->mVars.mAreaSector = -1;
      a->mVars.mLane = 3;
      const V_t at = {-2, 0, 0};
      AiSpatialMgr::AiCreateRequestNormal(a, Args(AiNpc::kPopOwned, AiNpc::kPrioNormal, c.flags), &at, 0.0f);
      // Looked at in the frame it is made: its own update finds its sector later.
      for (int i = 0; i < 2 && Pending(a); ++i) Frames(1);
      ASSERT_TRUE(Active(a));
      EXPECT_EQ(a->mVars.mAreaSector, c.sector);
      EXPECT_EQ(a->mVars.mLane, c.lane);
      AiSpatialMgr::AiRemove(a);
    }
    map.Release();
  }
  MapCellMgr::Destroy();
}

// A marker not streamed in and a fumes emitter not yet made keep the request waiting; the
// agent stands at the marker facing along its forward axis.
TEST_F(AiCreateRequestTest, AMissingMarkerOrFumesEmitterMakesItWait) {
  AiSpatialMgr::CreateArgs args = Args();
  args.fumesEmitter = Str_Crc32("smoker");
  AiNpc* a = AiSpatialMgr::AiAlloc(30, 4);
  ASSERT_NE(a, nullptr);
  AiSpatialMgr::AiCreateRequestNormal(a, args, (int)Str_Crc32("spot_a"));
  Frames(4);
  EXPECT_TRUE(Pending(a));
  containertest::Rom marker("spot_a", nullptr, {4, 0, 5});
  ASSERT_NE(marker.Make(), nullptr);
  Frames(4);
  EXPECT_TRUE(Pending(a));  // the emitter is still missing
  const Mtx_t at = At(0, 0, 0);
  ComponentContainer* smoker =
      ComponentContainerMgr::CreateContainer(&at, (int)CrcLower("quiet"), 0, (int)Str_Crc32("smoker"), 0, nullptr);
  ASSERT_NE(smoker, nullptr);
  Frames(2);
  ASSERT_TRUE(Active(a));
  EXPECT_FLOAT_EQ(a->mVars.mpPerson->mPos.x, 4.0f);
  EXPECT_FLOAT_EQ(a->mVars.mpPerson->mPos.z, 5.0f);
  // The marker's third row is +z: its yaw atan2(z, x) is a quarter turn.
  EXPECT_FLOAT_EQ(a->mVars.mHomeAngle, std::numbers::pi_v<float> / 2);
  AiSpatialMgr::AiRemove(a);
  Destroy(smoker);
}

// A request dropped or flushed while its marker still loads lets the marker's entry go.
TEST_F(AiCreateRequestTest, ADroppedOrFlushedRequestLetsItsMarkerGo) {
  containertest::Rom marker("spot_b", nullptr, {0, 0, 0});
  RomInstanceStr* entry = marker.Make();
  ASSERT_NE(entry, nullptr);
  entry->ClearFlags(StreamDataEntry::kReady);  // still loading
  const u16 before = entry->GetRefCount();
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush);
    AiNpc* a = AiSpatialMgr::AiAlloc(31, 4);
    ASSERT_NE(a, nullptr);
    AiSpatialMgr::AiCreateRequestNormal(a, Args(), (int)Str_Crc32("spot_b"));
    Frames(2);
    EXPECT_TRUE(Pending(a));
    EXPECT_EQ(entry->GetRefCount(), before + 1);
    if (flush)
      AiSpatialMgr::Flush();
    else
      AiSpatialMgr::AiRemove(a);
    EXPECT_EQ(entry->GetRefCount(), before);
    EXPECT_TRUE(Free(a));
  }
  entry->SetFlags(StreamDataEntry::kReady);
}

// No person left in the pool: the request is dropped and its agent returned.
TEST_F(AiCreateRequestTest, AnExhaustedPersonPoolDropsTheRequest) {
  PersonSimMgr::Pool& pool = PersonSimMgr::mpMgr->maPools[1];
  const int used = pool.mNumInUse;
  pool.mNumInUse = pool.mCapacity;
  AiNpc* a = Queue(32, {1, 0, 1}, Args());
  ASSERT_NE(a, nullptr);
  Frames(2);
  pool.mNumInUse = used;
  EXPECT_TRUE(Free(a));
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
  EXPECT_EQ(a->mInUse, 0);
}

// Into a vehicle that exists: seated in it without owning it; a vehicle under the player's
// control drops the request.
TEST_F(AiCreateRequestTest, AnAgentIntoAnExistingVehicle) {
  Vehicle& car = mCar;
  Corvanth::Math::Identity(&car.mMtx);
  car.mMtx.m[12] = 6.0f;
  for (int control : {0, 1}) {
    SCOPED_TRACE(control);
    car.mAiControl = control;
    AiNpc* a = AiSpatialMgr::AiAlloc(40, 4);
    ASSERT_NE(a, nullptr);
    AiSpatialMgr::AiCreateRequestAdd2Vehicle(a, Args(), &car, 1, nullptr);
    Frames(2);
    if (!control) {
      EXPECT_TRUE(Free(a));
      continue;
    }
    ASSERT_TRUE(Active(a));
    EXPECT_EQ(a->mVars.mpVehicle, &car);
    EXPECT_FALSE(a->mFlags & AiNpc::kFlagOwnsVehicle);
    ASSERT_NE(a->mVars.mpPerson, nullptr);
    EXPECT_EQ(a->mVars.mpPerson->mpVehicle, &car);
    const int held = car.mRefCount;
    AiSpatialMgr::AiRemove(a);
    // The agent's use let go, and its person's seat with the person; not given to the pool.
    EXPECT_EQ(car.mRefCount, held - 2);
  }
}

// An agent's body is its own: made on foot or seated in a vehicle through a request and
// removed again, the agent gives its person back, and forty agents later the persons in use
// are what they were at the start.
TEST_F(AiCreateRequestTest, MadeAndRemovedAgentsGiveTheirPersonsBack) {
  Vehicle& car = mCar;
  Corvanth::Math::Identity(&car.mMtx);
  car.mAiControl = 1;
  auto inUse = [] {
    int n = 0;
    for (const PersonSimMgr::Pool& pool : PersonSimMgr::mpMgr->maPools) n += pool.mNumInUse;
    return n;
  };
  const int start = inUse();
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    AiNpc* a = AiSpatialMgr::AiAlloc(100 + i, 4);
    ASSERT_NE(a, nullptr);
    const bool seated = i % 4 == 3;
    if (seated) {
      AiSpatialMgr::AiCreateRequestAdd2Vehicle(a, Args(), &car, 1, nullptr);
    } else {
      const V_t at = {1.0f + (float)(i % 3), 0, 1};
      AiSpatialMgr::AiCreateRequestNormal(a, Args(), &at, 0.0f);
    }
    Frames(2);
    ASSERT_TRUE(Active(a));
    PersonSim* p = a->mVars.mpPerson;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mRefCount, 1);  // the agent's one lock
    EXPECT_EQ(inUse(), start + 1);
    AiSpatialMgr::AiRemove(a);
    EXPECT_TRUE(Free(a));
    EXPECT_EQ(inUse(), start);
  }
}

}  // namespace
