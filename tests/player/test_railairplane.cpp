// The rail airplane: the start (rail, speed limits), the flight along a spline rail with
// normals (corridor, stick, throttle and brake, the bank as camera roll), the airplane's
// rail-flight simulation (plane matrix, collisions), objects without a rail, and the
// "railairplane_" script functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animkeys.h"
#include "components/gameplay/pathcomponent.h"
#include "core/qornheap.h"
#include "core/qorncrc32.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/carcomponent.h"
#include "player/playermgr.h"
#include "player/railairplanecomponent.h"
#include "player/vehicle.h"
#include "render/camera.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"
#include "script/vm.h"
#include "tests/objects/containertestutil.h"
#include "tests/objects/romtext.h"
#include "tools/levelwriter.h"
#include "tools/vapstext.h"
#include "ui/overlay.h"

namespace {

using namespace containertest;
using Corvanth::Math::Length;

constexpr float kPi = 3.14159265f;
constexpr float kStep = 0.125f;  // a step exact in binary

const char* kArchetypes = R"(<archetypes>
  <archetype name="railplane" persistent="true">
    <component name="rail" type="railairplane">
      <crc32 name="0x750F694A" value="takeoff"/>
      <float name="0x7A5D2418" value="2"/>
      <float name="0x8A2DE1F7" value="9600"/>
      <float name="0x038E81EA" value="4800"/>
      <float name="0x93FD9100" value="1200"/>
      <float name="0x7A76B57B" value="800"/>
      <float name="0xACD2C08B" value="3"/>
      <int name="0x5A98DD19" value="1"/>
      <float name="0x747CB6D9" value="4"/>
      <float name="0x04518E4D" value="0.5"/>
    </component>
    <component name="plane" type="airplane"/>
  </archetype>
  <archetype name="lonerail" persistent="false">
    <component name="rail" type="railairplane">
      <bool name="0x8DDAF3EE" value="true"/>
      <float name="0x8A2DE1F7" value="4800"/>
      <float name="0x038E81EA" value="4800"/>
    </component>
  </archetype>
</archetypes>)";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
std::string DiscFile(const char* name) { return ReadFile(std::string(Z_TEST_DISC) + name); }

// Spline keys with normals, a second (4800 ticks) apart, straight from point to point.
std::vector<vaps::TrackKey> RailKeys(const std::vector<V_t>& points, V_t normal) {
  std::vector<vaps::TrackKey> keys;
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const V_t& v = points[i];
    const V_t& a = points[i ? i - 1 : i];
    const V_t& b = points[i + 1 < n ? i + 1 : i];
    const V_t in = {v.x + (a.x - v.x) / 3, v.y + (a.y - v.y) / 3, v.z + (a.z - v.z) / 3};
    const V_t out = {v.x + (b.x - v.x) / 3, v.y + (b.y - v.y) / 3, v.z + (b.z - v.z) / 3};
    keys.push_back({4800.0f * (float)i,
                    {v.x, v.y, v.z, in.x, in.y, in.z, out.x, out.y, out.z, normal.x, normal.y, normal.z}});
  }
  return keys;
}

// An airplane whose rail-flight simulation the test watches.
class RailPlane : public Airplane {
 public:
  RailAirplaneSim* GetRailAirplaneSim() override { return &sim; }
  RailAirplaneSim sim;
};

int sBrake = 0;

class RailAirplaneTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    mHeap = Heap_NewInMem1(64 * 1024, "rail airplane test stores", 3);
    mStores = std::make_unique<GameStores>(mHeap);
    DescMgr::Create(kDescMgrHeapSize);
    BaseCamDesc_Register();
    RailCamDesc_Register();
    FixedCamDesc_Register();
    PlayerDesc_Register();
    PlayerMgrDesc_Register();
    const std::string ddf = DiscFile("/data/scripts/player.ddf");
    ASSERT_FALSE(ddf.empty());
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 1);
    gAirplaneCompFact.Create();
    gRailAirplaneCompFact.Create();
    ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
    Name("takeoff");
    // Along +z from the origin, level; the same banked 0.3 either way; a quarter circle
    // of radius 10 turning from +z to +x; a plane object with no rail at all.
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    const std::vector<V_t> straight = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}};
    std::vector<V_t> arc;
    for (int i = 0; i <= 4; ++i) {
      const float a = kPi / 8 * (float)i;
      arc.push_back({10 - 10 * std::cos(a), 0, 10 * std::sin(a)});
    }
    std::string records = romtext::Rom("level_rail", "railplane", {0, 0, 0},
                                       romtext::Track(kRomEntryPath, kKeySplV, RailKeys(straight, {0, 1, 0})));
    records += romtext::Rom("left_rail", "railplane", {0, 0, 0},
                            romtext::Track(kRomEntryPath, kKeySplV, RailKeys(straight, {s, c, 0})));
    records += romtext::Rom("right_rail", "railplane", {0, 0, 0},
                            romtext::Track(kRomEntryPath, kKeySplV, RailKeys(straight, {-s, c, 0})));
    records += romtext::Rom("arc_rail", "railplane", {5, 1, 2},
                            romtext::Track(kRomEntryPath, kKeySplV, RailKeys(arc, {0, 1, 0})));
    // Climbing at 30 degrees along +z, its key normals straight up.
    const std::vector<V_t> climb = {{0, 0, 0}, {0, 5, 8.660254f}, {0, 10, 17.320508f}};
    records += romtext::Rom("climb_rail", "railplane", {0, 0, 0},
                            romtext::Track(kRomEntryPath, kKeySplV, RailKeys(climb, {0, 1, 0})));
    records += romtext::Rom("no_rail", "lonerail", {0, 0, 0}, "");
    vaps::ByteVec blob;
    std::string error;
    ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + records, &blob, &error)) << error;
    ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);
    sBrake = 0;
    RailAirplaneComponent::spBrake = [](const PlayerInput*) { return sBrake; };
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) {
      if (AirplaneComponent* a = Of<AirplaneComponent>(c)) a->mpVehicle = nullptr;
      Destroy(c);
    }
    mMade.clear();
    if (mTriggers) TriggerMgr::Destroy();
    RailAirplaneComponent::spBrake = [](const PlayerInput*) { return 0; };
    PlayerMgr::Destroy();
    Overlay::Destroy();
    RailAirplaneComponent::DestroyNomvexClass();
    Player::DestroyNomvexClass();
    DescMgr::Destroy();
    mStores.reset();
    ContainerTest::TearDown();
  }

  template <typename C>
  static C* Of(ComponentContainer* c) {
    return static_cast<C*>(c->GetComponentByType(C::kType));
  }
  // The object of the rom instance, its rail component and (unless told otherwise) a
  // vehicle for its airplane component.
  RailAirplaneComponent* Rail(const char* rom, bool vehicle = true) {
    ComponentContainer* c = Place(rom);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    mMade.push_back(c);
    if (vehicle)
      if (AirplaneComponent* a = Of<AirplaneComponent>(c)) a->mpVehicle = &mPlane;
    return Of<RailAirplaneComponent>(c);
  }
  // The hero (no person) with the player cameras; its input for the test to set.
  PlayerInput* Hero() {
    PlayerMgr::Create();
    const V_t at = {0, 0, -5};
    Player* p = PlayerMgr::CreatePlayer(&at, 0, 0, 0, 0);
    EXPECT_NE(p, nullptr);
    return p ? p->mpInput : nullptr;
  }
  static void ExpectNear(const V_t& a, const V_t& b, const char* what, float e = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, e) << what;
    EXPECT_NEAR(a.y, b.y, e) << what;
    EXPECT_NEAR(a.z, b.z, e) << what;
  }
  static V_t Row(const Mtx_t& m, int r) { return Corvanth::Math::MtxRow(m, r); }

  Heap* mHeap = nullptr;
  std::unique_ptr<GameStores> mStores;
  std::vector<ComponentContainer*> mMade;
  RailPlane mPlane;
  bool mTriggers = false;
};

TEST_F(RailAirplaneTest, TheFlightStartsOnItsMessageAtTheRailsBeginningWithItsSpeedWithinTheLimits) {
  RailAirplaneComponent* r = Rail("level_rail");
  ASSERT_NE(r, nullptr);
  ASSERT_FALSE(r->IsFlying());
  // Before the start an update touches nothing: no rail, no simulation, no roll.
  PlayerInput* in = Hero();
  ASSERT_NE(in, nullptr);
  in->mStickX = 1.0f;
  in->mThrottle = 1.0f;
  Cam* cam = PlayerMgr::GetVarnisCamera();
  ASSERT_NE(cam, nullptr);
  cam->roll = 0.75f;
  mPlane.sim.mResponseScale = -1.0f;
  for (int i = 0; i < 3; ++i) r->Update(kStep);
  EXPECT_EQ(r->mRailTime, 0.0f);
  EXPECT_EQ(r->mPlaneOffset.x, 0.0f);
  EXPECT_EQ(r->mRailSpeed, 0.0f);
  EXPECT_EQ(mPlane.sim.mResponseScale, -1.0f);
  EXPECT_EQ(cam->roll, 0.75f);
  // Another message does not start it.
  r->Message((int)Name("landing"));
  EXPECT_FALSE(r->IsFlying());

  r->Message((int)Name("takeoff"));
  ASSERT_TRUE(r->IsFlying());
  EXPECT_EQ(r->mRailSpeed, 4800.0f);  // 9600 brought down to the max
  EXPECT_EQ(r->mMaxRailSpeed, 4800.0f);
  EXPECT_EQ(r->mMinRailSpeed, 1200.0f);
  EXPECT_EQ(r->mPlaneWidth, 2.0f);
  ExpectNear(r->mRailPos, {0, 0, 0}, "rail at 0");
  ExpectNear(r->mPlanePos, {0, 0, 0}, "plane at 0");
  ExpectNear(r->mBackDir, {0, 0, -1}, "back along the rail");

  // The limits: down to the max first, then up to the min (which wins over the max).
  const struct {
    float speed, max, min, start;
  } kCases[] = {{9600, 4800, 1200, 4800}, {100, 4800, 1200, 1200}, {3000, 4800, 1200, 3000}, {3000, 1000, 2000, 2000}};
  for (const auto& k : kCases) {
    be_store<f32>(r->mParams + RailAirplaneComponent::kAtRailSpeed, k.speed);
    be_store<f32>(r->mParams + RailAirplaneComponent::kAtMaxMoveSpeed, k.max);
    be_store<f32>(r->mParams + RailAirplaneComponent::kAtMinMoveSpeed, k.min);
    r->mRailTime = 999.0f;
    r->mPlaneOffset = {1, 1, 0};
    r->Start();
    EXPECT_EQ(r->mRailSpeed, k.start) << k.speed << " " << k.max << " " << k.min;
    EXPECT_EQ(r->mRailTime, 0.0f);
    EXPECT_EQ(r->mPlaneOffset.x, 0.0f);
  }

  // Saved as one zero byte, nothing read back.
  u8 block[2] = {0xCC, 0xCC};
  EXPECT_EQ(r->PersistenceSave(block), block + 1);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 0xCC);
  EXPECT_EQ(r->PersistenceLoad(block), block + 1);
  EXPECT_TRUE(r->IsFlying());
}

TEST_F(RailAirplaneTest, TheStickMovesThePlaneAtItsSpeedInsideTheCorridorAndEitherButtonThrottlesUp) {
  RailAirplaneComponent* r = Rail("level_rail");
  ASSERT_NE(r, nullptr);
  PlayerInput* in = Hero();
  ASSERT_NE(in, nullptr);
  r->Message((int)Name("takeoff"));
  ASSERT_TRUE(r->IsFlying());
  r->mRailSpeed = 2400.0f;

  // Without its rider the plane takes no stick and no throttle.
  in->mStickX = 1.0f;
  in->mStickY = -1.0f;
  in->mThrottle = 1.0f;
  r->Update(kStep);
  EXPECT_EQ(r->mPlaneOffset.x, 0.0f);
  EXPECT_EQ(r->mPlaneOffset.y, 0.0f);
  EXPECT_EQ(r->mRailSpeed, 2400.0f);
  in->mThrottle = 0.0f;
  // The hero aboard (no person to seat: its vehicle is set).
  Player* hero = PlayerMgr::GetPlayer(0);
  hero->mpVehicle = &mPlane;
  r->Message((int)Name("takeoff"));
  r->mRailSpeed = 2400.0f;

  // Right and pushed forward (up): 4 units a second, each way.
  in->mStickX = 0.3f;
  in->mStickY = -0.2f;
  r->Update(kStep);
  EXPECT_EQ(r->mRailTime, 300.0f);
  EXPECT_FLOAT_EQ(r->mPlaneOffset.x, 0.5f);
  EXPECT_FLOAT_EQ(r->mPlaneOffset.y, 0.5f);
  EXPECT_EQ(r->mPlaneOffset.z, 0.0f);
  // The plane stands at the rail matrix applied to the offset of the frame before.
  ExpectNear(r->mPlanePos, r->mRailPos, "plane on the rail point");
  r->Update(kStep);
  const V_t expect = {r->mRailPos.x + 0.5f * r->mRailMtx.m[0] + 0.5f * r->mRailMtx.m[4],
                      r->mRailPos.y + 0.5f * r->mRailMtx.m[1] + 0.5f * r->mRailMtx.m[5],
                      r->mRailPos.z + 0.5f * r->mRailMtx.m[2] + 0.5f * r->mRailMtx.m[6]};
  ExpectNear(r->mPlanePos, expect, "plane off the rail");

  // However long the stick is held, the offset stays inside the square of half-width 2.
  for (int i = 0; i < 40; ++i) r->Update(kStep);
  EXPECT_EQ(r->mPlaneOffset.x, 2.0f);
  EXPECT_EQ(r->mPlaneOffset.y, 2.0f);
  in->mStickX = -1.0f;
  in->mStickY = 1.0f;
  for (int i = 0; i < 40; ++i) r->Update(kStep);
  EXPECT_EQ(r->mPlaneOffset.x, -2.0f);
  EXPECT_EQ(r->mPlaneOffset.y, -2.0f);
  // A narrower corridor takes effect at the next frame.
  r->SetPlaneWidth(0.5f);
  r->Update(kStep);
  EXPECT_EQ(r->mPlaneOffset.x, -0.5f);
  in->mStickX = in->mStickY = 0.0f;

  // Throttle: A (1.0) and B (-1.0) both raise the speed by 800 a second, up to the max.
  r->mRailSpeed = 2400.0f;
  for (float throttle : {1.0f, -1.0f}) {
    in->mThrottle = throttle;
    r->Update(kStep);
  }
  EXPECT_EQ(r->mRailSpeed, 2600.0f);
  r->mRailSpeed = 4750.0f;
  r->Update(kStep);
  EXPECT_EQ(r->mRailSpeed, 4800.0f);
  // The brake lowers it down to the min; with both, the two cancel.
  in->mThrottle = 0.0f;
  sBrake = 1;
  r->Update(kStep);
  EXPECT_EQ(r->mRailSpeed, 4700.0f);
  in->mThrottle = 1.0f;
  r->Update(kStep);
  EXPECT_EQ(r->mRailSpeed, 4700.0f);
  in->mThrottle = 0.0f;
  r->mRailSpeed = 1250.0f;
  r->Update(kStep);
  EXPECT_EQ(r->mRailSpeed, 1200.0f);
  // A speed set outside the limits stays there while neither is used.
  sBrake = 0;
  r->SetRailSpeed(100.0f);
  r->Update(kStep);
  EXPECT_EQ(r->mRailSpeed, 100.0f);
  hero->mpVehicle = nullptr;
}

TEST_F(RailAirplaneTest, TheSimulationTakesThePlaneMatrixAndACollisionMovesThePlaneWhereItHit) {
  RailAirplaneComponent* r = Rail("level_rail");
  ASSERT_NE(r, nullptr);
  PlayerInput* in = Hero();
  ASSERT_NE(in, nullptr);
  r->Message((int)Name("takeoff"));
  r->mRailSpeed = 2400.0f;
  r->mPlaneOffset = {1.0f, -0.5f, 0.0f};
  mConsole->Clear();
  r->Update(kStep);
  // The plane's matrix: the rail's rows at the plane's position.
  const Mtx_t& m = mPlane.sim.mPlaneMtx;
  for (int row = 0; row < 3; ++row) ExpectNear(Row(m, row), Row(r->mRailMtx, row), "rail row");
  ExpectNear(Row(m, 3), r->mPlanePos, "plane position");
  EXPECT_EQ(mPlane.sim.mResponseScale, 0.5f);
  // The hero, who has no vehicle, is put into the airplane's (a hero without a person
  // cannot get in).
  EXPECT_TRUE(mConsole->Contains("Player::GetIntoVehicle - the player has no person"));

  // A collision: the plane goes to the point, and the next frame flies on from there.
  const V_t railThen = r->mRailPos;
  mPlane.sim.mColliding = 1;
  mPlane.sim.mCollisionPoint = {railThen.x - 1.5f, railThen.y + 0.25f, railThen.z + 2.5f};
  mPlane.sim.mResponseScale = -1.0f;
  mConsole->Clear();
  r->Update(kStep);
  ExpectNear(r->mPlanePos, {railThen.x - 1.5f, railThen.y + 0.25f, railThen.z + 2.5f}, "plane at the hit");
  EXPECT_EQ(mPlane.sim.mResponseScale, -1.0f);  // not handed the matrix this frame
  EXPECT_FALSE(mConsole->Contains("Player::GetIntoVehicle"));
  // The offset in the rail's frame (side, up); the part along the rail is dropped.
  const V_t side = Row(r->mRailMtx, 0), up = Row(r->mRailMtx, 1);
  const V_t d = {-1.5f, 0.25f, 2.5f - (r->mRailPos.z - railThen.z)};
  EXPECT_NEAR(r->mPlaneOffset.x, d.x * side.x + d.y * side.y + d.z * side.z, 1e-4f);
  EXPECT_NEAR(r->mPlaneOffset.y, d.x * up.x + d.y * up.y + d.z * up.z, 1e-4f);
  EXPECT_EQ(r->mPlaneOffset.z, 0.0f);
  const V_t offset = r->mPlaneOffset;
  r->Update(kStep);
  const V_t expect = {r->mRailPos.x + offset.x * side.x + offset.y * up.x,
                      r->mRailPos.y + offset.x * side.y + offset.y * up.y,
                      r->mRailPos.z + offset.x * side.z + offset.y * up.z};
  ExpectNear(r->mPlanePos, expect, "on from the hit");
  ExpectNear(Row(mPlane.sim.mPlaneMtx, 3), expect, "the simulation sees it");
}

// A rider waiting to get out (its airplane asked down, each frame it waits) brings the plane
// down at the stick's speed whatever the stick does, below its corridor if the ground lies
// lower (the airplane raises a plane handed below the ground onto it); the throttle waits too.
TEST_F(RailAirplaneTest, ARiderWaitingToGetOutBringsThePlaneDownWhateverTheStick) {
  RailAirplaneComponent* r = Rail("level_rail");
  ASSERT_NE(r, nullptr);
  PlayerInput* in = Hero();
  ASSERT_NE(in, nullptr);
  Player* hero = PlayerMgr::GetPlayer(0);
  hero->mpVehicle = &mPlane;
  r->Message((int)Name("takeoff"));
  r->mRailTime = 9600.0f;  // the rail's end
  r->mRailSpeed = 2400.0f;
  r->mPlaneOffset = {0.5f, 1.0f, 0.0f};
  in->mStickX = 1.0f;
  in->mStickY = -1.0f;  // pushed: up
  in->mThrottle = 1.0f;
  for (int i = 0; i < 3; ++i) {
    mPlane.sim.AskToLand();
    r->Update(kStep);
  }
  EXPECT_FLOAT_EQ(r->mPlaneOffset.y, 1.0f - 3 * 4.0f * kStep);
  EXPECT_EQ(r->mPlaneOffset.x, 0.5f);
  EXPECT_EQ(r->mRailSpeed, 2400.0f);
  for (int i = 0; i < 5; ++i) {
    mPlane.sim.AskToLand();
    r->Update(kStep);
  }
  EXPECT_FLOAT_EQ(r->mPlaneOffset.y, 1.0f - 8 * 4.0f * kStep);  // 1 under the corridor's floor
  ExpectNear(Row(mPlane.sim.mPlaneMtx, 3), r->mPlanePos, "handed down there");
  // Asked no more, the stick and the throttle have it again.
  r->Update(kStep);
  EXPECT_EQ(r->mPlaneOffset.x, 1.0f);
  EXPECT_GT(r->mRailSpeed, 2400.0f);
  hero->mpVehicle = nullptr;
}

// The airplane flown (its own rail-flight simulation, not the watched one) faces the way its
// rail goes on, its nose leading, whichever way it was parked facing: along a straight rail, a
// turning one and a climbing one, parked facing each of the four ways.
TEST_F(RailAirplaneTest, TheAirplaneFliesNoseFirstAlongItsRailWhicheverWayItWasParked) {
  using namespace Corvanth::Math;
  const float kAskew = std::cos(10.0f * kPi / 180.0f);  // the nose within 10 degrees of the way on
  for (const char* rom : {"level_rail", "arc_rail", "climb_rail"})
    for (int quarter = 0; quarter < 4; ++quarter) {
      const std::string what = std::string(rom) + " parked turned " + std::to_string(90 * quarter);
      Airplane plane;
      RailAirplaneComponent* r = Rail(rom, false);
      ASSERT_NE(r, nullptr) << what;
      r->mpAirplane->mpVehicle = &plane;
      r->Message((int)Name("takeoff"));
      ASSERT_TRUE(r->IsFlying()) << what;
      const float a = kPi / 2 * (float)quarter, s = std::sin(a), c = std::cos(a);
      Mtx_t parked;
      Identity(&parked);
      SetMtxRow(&parked, 0, V_t{c, 0, -s}, 0.0f);
      SetMtxRow(&parked, 2, V_t{s, 0, c}, 0.0f);
      SetMtxRow(&parked, 3, r->mRailPos, 1.0f);
      plane.Place(&parked, 0);
      plane.mRailSim = RailAirplaneSim();
      plane.mpSim = &plane.mRailSim;
      r->mRailSpeed = 2400.0f;
      int flown = 0;
      for (int i = 0; i < 60; ++i) {
        const V_t was = plane.GetPosition(), railWas = r->mRailPos;
        r->Update(kStep);
        plane.Update(kStep);
        const V_t way = Sub(r->mRailPos, railWas);
        if (Length(way) < 1e-3f) continue;  // past the rail's end
        ++flown;
        const V_t nose = MtxRow(*plane.GetMatrix(), 2);
        EXPECT_GT(Dot(nose, way) / (Length(nose) * Length(way)), kAskew) << what << " at step " << i;
        EXPECT_GT(Dot(nose, Sub(plane.GetPosition(), was)), 0.0f) << what << " at step " << i;
      }
      EXPECT_GT(flown, 10) << what;
      r->mpAirplane->mpVehicle = nullptr;
    }
}

TEST_F(RailAirplaneTest, TheRailFliesWithoutAVehicleAndAnObjectWithoutARailDoesNotStart) {
  // No vehicle: nothing is handed over, but the plane flies the rail.
  RailAirplaneComponent* r = Rail("arc_rail", false);
  ASSERT_NE(r, nullptr);
  r->Message((int)Name("takeoff"));
  ASSERT_TRUE(r->IsFlying());
  // The rail is in the object's frame: it starts where the object stands.
  ExpectNear(r->mRailPos, {5, 1, 2}, "start at the object");
  r->mRailSpeed = 4800.0f;
  for (int i = 0; i < 16; ++i) r->Update(kStep);  // two keys along: half way round
  const float h = std::sqrt(0.5f);
  ExpectNear(r->mRailPos, {5 + 10 - 10 * h, 1, 2 + 10 * h}, "half way", 1e-3f);
  // The rail runs along the chords between its keys. Along it the rows stay a frame:
  // forward against the way flown (the chord from the second key), side level.
  const V_t forward = Row(r->mRailMtx, 2);
  EXPECT_NEAR(forward.x, -std::sin(3 * kPi / 16), 1e-3f);
  EXPECT_NEAR(forward.z, -std::cos(3 * kPi / 16), 1e-3f);
  EXPECT_NEAR(Row(r->mRailMtx, 0).y, 0.0f, 1e-5f);
  EXPECT_NEAR(Length(Row(r->mRailMtx, 1)), 1.0f, 1e-3f);
  EXPECT_EQ(mPlane.sim.mResponseScale, 0.0f);

  // Past the rail's end the rail point stops; the frame keeps its last direction.
  for (int i = 0; i < 40; ++i) r->Update(kStep);
  r->Update(kStep);
  EXPECT_TRUE(std::isfinite(r->mRailMtx.m[0]) && std::isfinite(r->mPlanePos.x));
  EXPECT_NEAR(Length(r->mBackDir), 1.0f, 1e-4f);

  // An object whose rom instance has no path does not start, even when active at reset.
  mConsole->Clear();
  RailAirplaneComponent* lone = Rail("no_rail", false);
  ASSERT_NE(lone, nullptr);
  lone->PersistenceReset();
  EXPECT_FALSE(lone->IsFlying());
  EXPECT_TRUE(mConsole->Contains("has no rail, the flight does not start"));
  lone->Update(kStep);
  EXPECT_EQ(lone->mRailSpeed, 0.0f);
  // A started one restarts at a reset only when active.
  r->mRailTime = 50.0f;
  r->PersistenceReset();
  EXPECT_EQ(r->mRailTime, 50.0f);
}

// Where the rail climbs, the frame handed to the simulation is still a rotation: its rows
// are unit and at right angles, the side level and the forward row against the climb.
TEST_F(RailAirplaneTest, TheRailsFrameIsARotationWhereTheRailClimbs) {
  RailAirplaneComponent* r = Rail("climb_rail");
  ASSERT_NE(r, nullptr);
  r->Message((int)Name("takeoff"));
  ASSERT_TRUE(r->IsFlying());
  for (int i = 0; i < 20; ++i) {
    r->Update(kStep);
    const Mtx_t& m = mPlane.sim.mPlaneMtx;
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(Length(Row(m, a)), 1.0f, 1e-4f) << "row " << a << " at " << i;
      for (int b = a + 1; b < 3; ++b)
        EXPECT_NEAR(Corvanth::Math::Dot(Row(m, a), Row(m, b)), 0.0f, 1e-4f) << a << " " << b << " at " << i;
    }
  }
  ExpectNear(Row(r->mRailMtx, 0), {-1, 0, 0}, "side");
  ExpectNear(Row(r->mRailMtx, 2), {0, -0.5f, -0.866025f}, "forward", 1e-3f);
}

TEST_F(RailAirplaneTest, TheCameraRollsWithTheUnsignedBankOfTheRail) {
  Hero();
  Cam* cam = PlayerMgr::GetVarnisCamera();
  ASSERT_NE(cam, nullptr);
  const struct {
    const char* rom;
    float bank;
  } kCases[] = {{"level_rail", 0.0f}, {"left_rail", 0.3f}, {"right_rail", 0.3f}};
  for (const auto& k : kCases) {
    RailAirplaneComponent* r = Rail(k.rom);
    ASSERT_NE(r, nullptr);
    r->Message((int)Name("takeoff"));
    cam->roll = 9.0f;
    r->Update(kStep);
    EXPECT_NEAR(cam->roll, k.bank, 1e-5f) << k.rom;
    EXPECT_NEAR(RailAirplaneComponent::BankAngle(r->mRailMtx), k.bank, 1e-5f) << k.rom;
    // With "camerabank" off the roll is left alone.
    be_store<u32>(r->mParams + RailAirplaneComponent::kAtCameraBank, 0);
    cam->roll = 9.0f;
    r->Update(kStep);
    EXPECT_EQ(cam->roll, 9.0f) << k.rom;
  }
  // The angle's edges: 0 when the side row points against the level side (forward x up),
  // pi along it, 0 for a zero row.
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  EXPECT_EQ(RailAirplaneComponent::BankAngle(m), 0.0f);
  m.m[0] = -1.0f;
  EXPECT_NEAR(RailAirplaneComponent::BankAngle(m), kPi, 1e-6f);
  m.m[0] = 0.0f;
  EXPECT_EQ(RailAirplaneComponent::BankAngle(m), 0.0f);
  Corvanth::Math::Identity(&m);
  m.m[8] = 0.0f, m.m[9] = 1.0f, m.m[10] = 0.0f;  // forward straight up: no level side
  EXPECT_EQ(RailAirplaneComponent::BankAngle(m), 0.0f);
}

TEST_F(RailAirplaneTest, ScriptsReadAndChangeTheWorkingValues) {
  RailAirplaneComponent* r = Rail("level_rail");
  ASSERT_NE(r, nullptr);
  r->Message((int)Name("takeoff"));
  ASSERT_NE(r->GetNomvexTable(), nullptr);  // the class and its globals
  const VM::VarType self = Table(r);
  auto number = [](float v) {
    VM::VarType n;
    VM::SetNumber(&n, v);
    return n;
  };
  VM::VarType got = Call("railairplane_getmaxrailspeed", {self});
  ASSERT_EQ(got.type, VM::TYPE_NUMBER);
  EXPECT_EQ(VM::GetNumber(&got), 4800.0f);
  Call("railairplane_setmaxrailspeed", {self, number(20)});
  got = Call("railairplane_getmaxrailspeed", {self});
  EXPECT_EQ(VM::GetNumber(&got), 20.0f);
  EXPECT_EQ(r->GetMaxMoveSpeed(), 20.0f);

  // Every value: set, then add; the getter answers the sum.
  const char* kValues[] = {"railspeed",  "maxrailspeed", "minrailspeed",    "acceleration",
                           "camoffset", "planewidth",   "playermovespeed", "collrespscale"};
  float* const kFields[] = {&r->mRailSpeed,    &r->mMaxRailSpeed, &r->mMinRailSpeed,      &r->mAcceleration,
                            &r->mCameraOffset, &r->mPlaneWidth,   &r->mPlayerMoveSpeed, &r->mCollisionResponseScale};
  for (int i = 0; i < 8; ++i) {
    const std::string v = kValues[i];
    Call(("railairplane_set" + v).c_str(), {self, number(1.5f + i)});
    Call(("railairplane_mod" + v).c_str(), {self, number(-0.25f)});
    EXPECT_EQ(*kFields[i], 1.25f + i) << v;
    got = Call(("railairplane_get" + v).c_str(), {self});
    EXPECT_EQ(VM::GetNumber(&got), 1.25f + i) << v;
  }

  // A string is no number: the text names the native, and nothing changes.
  VM::VarType text;
  VM::SetObject(&text, VM::NewString("fast"));
  mConsole->Clear();
  Call("railairplane_setrailspeed", {self, text});
  EXPECT_TRUE(
      mConsole->Contains("*** RailAirplaneComponent::DSetRailSpeed - Error, value passed in is not a number ***"));
  EXPECT_EQ(r->mRailSpeed, 1.25f);
  VM::ForgetRepeatedErrors();
  Call("railairplane_modcollrespscale", {self, text});
  EXPECT_TRUE(mConsole->Contains(
      "*** RailAirplaneComponent::DModCollRespScale - Error, value passed in is not a number ***"));
  EXPECT_EQ(r->mCollisionResponseScale, 8.25f);

  // Without an object: the could-not-find text and nil; the object's own table otherwise,
  // and nil without a word for "getrailairplane".
  const VM::VarType nil = VM::MakeValue(VM::TYPE_NIL, 0);
  mConsole->Clear();
  got = Call("railairplane_getmaxrailspeed", {nil});
  EXPECT_EQ(got.type, VM::TYPE_NIL);
  EXPECT_TRUE(
      mConsole->Contains("*** RailAirplaneComponent::DGetMaxMoveSpeed - Error, could not find Nomvex Object ***"));
  got = Call("railairplane_getrailairplane", {self});
  ASSERT_EQ(got.type, VM::TYPE_TABLE);
  EXPECT_EQ(VM::GetTable(&got), r->GetNomvexTable());
  mConsole->Clear();
  got = Call("railairplane_getrailairplane", {nil});
  EXPECT_EQ(got.type, VM::TYPE_NIL);
  EXPECT_TRUE(mConsole->Text().empty()) << mConsole->Text();
}

}  // namespace

namespace {

// The test level's rail airplane: its archetype from the disc and its instance's rail from
// the level's source, as the level builder writes them.
TEST_F(RailAirplaneTest, TheTestLevelsRailAirplaneFliesItsRoundOnceBoardedAndLandsWhereItTookOff) {
  TriggerComponentFactoryForceLink();
  gTriggerCompFact.Create();
  TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
  mTriggers = true;
  const std::string at = DiscFile("/data/objects/testgrid.at");
  const size_t from = at.find("<archetype name=\"testgrid_railplane\"");
  ASSERT_NE(from, std::string::npos);
  const size_t to = at.find("</archetype>", from);
  ASSERT_NE(to, std::string::npos);
  const std::string one = "<archetypes>" + at.substr(from, to + 12 - from) + "</archetypes>";
  ArchetypeMgr::ParseFile(one.data(), (int)one.size());

  vaps::LevelInstance inst;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(ReadFile(Z_LEVEL_SOURCE), "rail_plane", &inst, &error)) << error;
  ASSERT_FALSE(inst.path.empty());
  std::string entry = "entry " + std::to_string(kRomEntryPath) + "\n";
  for (u8 b : inst.path) entry += "u8 " + std::to_string(b) + "\n";
  entry += "end\n";
  const V_t place = {inst.pos[0], inst.pos[1], inst.pos[2]};
  vaps::ByteVec blob;
  ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + romtext::Rom("rail_plane", "testgrid_railplane", place, entry),
                                  &blob, &error))
      << error;
  ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);

  RailAirplaneComponent* r = Rail("rail_plane", false);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->mpAirplane, nullptr);
  r->PersistenceReset();  // parked at the start...
  EXPECT_FALSE(r->IsFlying());
  r->Message((int)Str_Crc32("town_board"));  // ...until its trigger sees the hero come
  ASSERT_TRUE(r->IsFlying());
  // (In the object's frame: the level turns the object, this test does not.)
  auto local = [r](const V_t& p) { return PathComponent_ToLocal(r->mpContainer, p); };
  ExpectNear(r->mRailPos, place, "the rail starts at its object");
  EXPECT_EQ(r->mRailSpeed, 2400.0f);
  for (int i = 0; i < 32; ++i) r->Update(kStep);  // half the rail's 8 s: its far side, 3.84 up
  ExpectNear(local(r->mRailPos), {-10, 3.84f, 6}, "the middle key", 1e-3f);
  EXPECT_NEAR(Length(r->mBackDir), 1.0f, 1e-4f);
  for (int i = 0; i < 40; ++i) r->Update(kStep);
  ExpectNear(r->mRailPos, place, "the end, where it took off", 1e-3f);
  // Level and upright there, so that the hero can get out.
  EXPECT_GT(Row(r->mRailMtx, 1).y, 0.99f);
}

}  // namespace
