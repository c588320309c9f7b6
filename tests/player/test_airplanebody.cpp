// A parked airplane's body: the box of its body mesh (the test level's biplane, its wings 4.8
// across) stands in the world as a key-framed body that stops the persons walking into it
// outside it, wherever they come from (its wing tip, its wing's edge, past the tip into the
// gap behind the wing), and its rider gets out past it beyond the wing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/bigendian.h"
#include "player/vehicle.h"
#include "player/vehicledesc.h"
#include "render/varnis.h"
#include "resources/dataset.h"
#include "resources/streamreaders.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tests/person/ridefixture.h"
#include "tests/resources/streamrecords.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr const char* kPlaneDescs = R"(<descriptors>
  <airplane name="parkedplane"><desc visual="parkedplane_visual" sim="parkedplanesim"/></airplane>
  <airplanesim name="parkedplanesim"><settings onrail="true"/></airplanesim>
</descriptors>)";

// The mesh data of the test level's biplane: a box for each of its blocks.
std::string BiplaneMeshText() {
  std::ifstream in(Z_LEVEL_SOURCE);
  std::string line, text = "arrays 3\nkind unlit\ngroup base 0 1 0 0\n";
  int blocks = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string soup, name, block;
    float a[3], b[3];
    if (!(words >> soup >> name >> block >> a[0] >> a[1] >> a[2] >> b[0] >> b[1] >> b[2]) || soup != "soup" ||
        name != "town_biplane" || block != "block")
      continue;
    char box[160];
    std::snprintf(box, sizeof box, "box %g %g %g %g %g %g\n", (a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2,
                  b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    text += box;
    ++blocks;
  }
  EXPECT_GT(blocks, 5) << "the level's biplane";
  return text;
}

class AirplaneBody : public RideFixture {
 protected:
  void SetUp() override {
    RideFixture::SetUp();
    if (HasFatalFailure()) return;
    Varnis_InstallDatasetCalls();
    Varnis_InstallStreamCalls();
    CarDesc_Register();
    AirplaneDesc_Register();
    CarSimDesc_Register();
    AirplaneSimDesc_Register();
    DescMgr::AddXML(kPlaneDescs, (int)std::strlen(kPlaneDescs), 3);
    DescMgr::Fixup();
    const std::string mesh = BiplaneMeshText();
    vaps::ByteVec visual(8, 0);
    be_store<u32>(visual.data(), vaps::NameKey("parkedplane_mesh"));
    mGroup = StreamRecords::AddDataset({{kSectionMeshData, {vaps::NameKey("parkedplane_data"),
                                                            presentationtest::MeshData(mesh.c_str())}},
                                        {kSectionMeshes, {vaps::NameKey("parkedplane_mesh"),
                                                          presentationtest::MeshRecord("parkedplane_data")}},
                                        {7, {CrcLower("parkedplane_visual"), visual}}});
    ASSERT_NE(mGroup, 0);
    VehicleMgr::Create({0, 0, 0, 1});
    // Parked as the level parks it: 0.16 up, the underside of its wheels just over the floor.
    const Mtx_t at = At(0, 0.16f, 0);
    mPlane = static_cast<Airplane*>(VehicleMgr::GetVehicle(&at, 3, (int)CrcLower("parkedplane")));
    ASSERT_NE(mPlane, nullptr);
    VehicleMgr::Update(kStep);
    ASSERT_TRUE(mPlane->mLook.GetBox(&mCentre, &mHalf)) << "the body mesh has not loaded";
    HavokPhysics::Update(kStep);
  }
  void TearDown() override {
    if (mPlane) VehicleMgr::DeleteVehicle(mPlane);
    VehicleMgr::Destroy();
    if (mGroup) DB_Flush(mGroup);
    StreamReaders_SetRenderCalls(nullptr);
    StreamMgr_SetRenderCalls(nullptr);
    Dataset_SetRenderCalls(nullptr);
    RideFixture::TearDown();
  }
  // How deep a person's round reaches across the ground into the plane's box (the plane
  // unturned; negative: apart by that much).
  float Depth(const PersonSim* p) const {
    const V_t c = Add(mPlane->GetPosition(), mCentre);
    const float r = p->mpDesc->objectProxyradius;
    const float dx = std::fabs(p->mPos.x - c.x) - mHalf.x, dz = std::fabs(p->mPos.z - c.z) - mHalf.z;
    if (dx <= 0.0f && dz <= 0.0f) return r + std::min(-dx, -dz);
    return r - std::hypot(std::max(dx, 0.0f), std::max(dz, 0.0f));
  }

  Airplane* mPlane = nullptr;
  V_t mCentre{}, mHalf{};
  int mGroup = 0;
};

TEST_F(AirplaneBody, APersonWalkingIntoAParkedPlaneIsStoppedOutsideItsBody) {
  // The plane's nose to +z, its wings across x at z 0.55..1.3 (their tips at x +-2.4), the
  // open cockpit behind them and the tail plane at the back (z -1.5).
  ASSERT_NEAR(mHalf.x, 2.4f, 1e-3f);
  ASSERT_NEAR(mHalf.z, 1.5f, 1e-3f);
  struct Case {
    const char* what;
    V_t from, way;
  } cases[] = {
      {"into the wing's tip along its span", {5, 0, 0.9f}, {-1, 0, 0}},
      {"into the wing's leading edge", {1.8f, 0, 4.5f}, {0, 0, -1}},
      {"past the wing's tip into the gap behind the wing", {4.2f, 0, -3.2f}, {-0.8f, 0, 0.6f}},
      {"into the tail from behind", {0.3f, 0, -4.5f}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = Rider(c.from);
    Frames(p, 2);
    float deepest = -1e9f;
    for (int i = 0; i < 120; ++i) {
      p->mMoveVel = Scale(c.way, 4.0f);
      Frames(p, 1);
      deepest = std::max(deepest, Depth(p));
    }
    // It came up to the body and stayed outside it (the proxy keeps 0.01 off what it meets).
    EXPECT_GT(deepest, -0.05f) << "never came to the plane";
    EXPECT_LT(deepest, 0.03f) << "in the plane's body at " << p->mPos.x << " " << p->mPos.z;
    p->Destroy();
  }
}

TEST_F(AirplaneBody, ItsRiderGetsOutPastItsOwnBodyBeyondTheWing) {
  PersonSim* p = Rider({0, 0, 0}, false, 1, mPlane, 0);
  ASSERT_EQ(p->mState, PersonSim::kStateVehicle);
  Frames(p, 3);
  ASSERT_EQ(p->mVehicleSeated, 1);
  ASSERT_EQ(p->LeaveVehicle(-1), 1);
  for (int i = 0; i < 60 && p->mState == PersonSim::kStateVehicle; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_TRUE(p->Is(PSF_PHYSICAL));
  EXPECT_LT(Depth(p), 0.0f) << "out at " << p->mPos.x << " " << p->mPos.z;
  Frames(p, 30);
  EXPECT_LT(Depth(p), 0.0f) << "pushed to " << p->mPos.x << " " << p->mPos.z;
}

// Asked out while its rail flight holds the plane 0.4 over where it took off (its rail's end
// reached, the stick having left it there), the rider stays in its seat while the plane comes
// down, and gets out once it stands on the floor: left empty, it stands where it came down,
// never having moved farther in a frame than its way down (a plane settled from up there at
// once dropped 0.4 in a frame). The test plays the rail airplane (which brings the plane down
// at its stick's speed while its rider asks, and flies on from where the floor held it) and
// the player (which gives the plane back to its own control once its person is out).
TEST_F(AirplaneBody, ItsRiderAskedOutAboveTheGroundStaysSeatedUntilThePlaneStandsOnIt) {
  PersonSim* p = Rider({0, 0, 0}, false, 1, mPlane, 0);
  Frames(p, 3);
  ASSERT_EQ(p->mVehicleSeated, 1);
  const float parked = mPlane->GetPosition().y;
  Mtx_t flown = At(0, parked + 0.4f, 0);
  for (int i = 0; i < 2; ++i) {  // brought there, then standing still
    mPlane->mRailSim.SetPlaneMtx(&flown);
    VehicleMgr::Update(kStep);
  }
  ASSERT_FALSE(mPlane->IsGrounded());
  ASSERT_EQ(p->LeaveVehicle(-1), 1);
  constexpr float kDownSpeed = 2.0f;
  float overFloorOut = -1.0f, farthestStep = 0.0f;
  int asked = 0;
  bool given = false;
  V_t last = mPlane->GetPosition();
  for (int i = 0; i < 120; ++i) {
    VehicleMgr::Update(kStep);
    const V_t at = mPlane->GetPosition();
    farthestStep = std::max(farthestStep, Length(Sub(at, last)));
    last = at;
    const bool seated = p->mState == PersonSim::kStateVehicle && p->mVehicleSeated;
    Frames(p, 1);
    if (seated && !(p->mState == PersonSim::kStateVehicle && p->mVehicleSeated) && overFloorOut < 0.0f)
      overFloorOut = at.y + mPlane->Underside();
    if (p->mState != PersonSim::kStateVehicle && !given) {
      mPlane->SetAiControl(1);
      given = true;
    }
    V_t hit;
    if (mPlane->mRailSim.IsColliding(&hit)) flown.m[13] = hit.y;
    if (mPlane->mRailSim.IsLandingAsked()) {
      ++asked;
      flown.m[13] -= kDownSpeed * kStep;
    }
    if (!given) mPlane->mRailSim.SetPlaneMtx(&flown);
  }
  EXPECT_GT(asked, 0) << "the rider never asked the plane down";
  ASSERT_TRUE(given) << "the rider never got out";
  EXPECT_GE(overFloorOut, 0.0f);
  EXPECT_LT(overFloorOut, Airplane::kGroundedGap) << "left its seat with the plane's underside that far over the floor";
  EXPECT_LT(farthestStep, kDownSpeed * kStep + 1e-3f);
  EXPECT_NEAR(mPlane->GetPosition().y, parked, Airplane::kGroundedGap);
}

}  // namespace
