// Persons in a car's way step out of it: a car driving at people on its line and just off it
// (at a crawl and at a town's speed) and one standing where people stand in its body. A car's
// body never goes more than 0.2 into a person's figure (an upright round of its proxy's radius),
// those beside its way stay where they are, and those it met stand off its line after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "player/vehicle.h"
#include "tests/ai/agentplay.h"

namespace {

using persontest::kStep;

class CarsWayTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    AddFixedBox({0, -0.5f, 0}, {80, 0.5f, 80});
    mDesc = *Desc("zoned");
    mDesc.healthBumpable = 1;
  }
  // A pedestrian an agent owns, standing at the spot.
  PersonSim* Pedestrian(V_t at) {
    AiNpc* a = AgentAt(mNextId++, at);
    EXPECT_NE(a, nullptr);
    if (!a) return nullptr;
    PersonSim* p = a->mVars.mpPerson;
    p->mpDesc = &mDesc;
    return p;
  }
  // How deep the person's round reaches into the car's body (its extents, 2 high), as the
  // session watch measures it.
  static float Depth(const Car& car, const PersonSim* p) {
    const Mtx_t& m = *car.GetMtx();
    const V_t side = {m.m[0], 0, m.m[2]}, fwd = {m.m[8], 0, m.m[10]};
    const float front = car.GetFrontExtent(), rear = car.GetRearExtent(), hx = 0.5f * car.GetWidth();
    const float hz = 0.5f * (front - rear);
    const V_t centre = {m.m[12] + fwd.x * 0.5f * (front + rear), 0, m.m[14] + fwd.z * 0.5f * (front + rear)};
    const V_t d = {p->mPos.x - centre.x, 0, p->mPos.z - centre.z};
    const float r = (float)p->mpDesc->objectProxyradius;
    const float dx = std::fabs(d.x * side.x + d.z * side.z) - hx, dz = std::fabs(d.x * fwd.x + d.z * fwd.z) - hz;
    return dx <= 0.0f && dz <= 0.0f ? r + std::min(-dx, -dz) : r - std::hypot(std::max(dx, 0.0f), std::max(dz, 0.0f));
  }
  // The car and the persons, frame by frame, for the seconds; the deepest the car reached.
  float Run(Car& car, const std::vector<PersonSim*>& persons, float seconds) {
    float deepest = -1e9f;
    for (int i = 0; i < (int)(seconds / kStep); ++i) {
      car.Update(kStep);
      HavokPhysics::Update(kStep);
      for (PersonSim* p : persons) {
        p->Update(kStep);
        deepest = std::max(deepest, Depth(car, p));
      }
    }
    return deepest;
  }

  PersonSimDesc mDesc;
  int mNextId = 1;
};

// Driving along +z through a row of people standing across its way: on its line, just off it
// either side, and past its side (left alone); ahead of it and behind it.
TEST_F(CarsWayTest, ADrivingCarsWayIsClearedAndThoseBesideItStay) {
  for (const float speed : {2.0f, 7.5f, 11.0f}) {
    SCOPED_TRACE(speed);
    Car car;
    Corvanth::Math::Identity(&car.mMtx);
    const V_t v = {0, 0, speed};
    car.SetVelocity(&v);
    const float clear = 0.5f * car.GetWidth() + (float)mDesc.objectProxyradius;
    struct Spot {
      V_t at;
      bool inTheWay;
    } spots[] = {{{0, 0, 9}, true}, {{-0.5f, 0, 11}, true}, {{0.9f, 0, 13}, true},
                 {{clear + 0.6f, 0, 12}, false}, {{0, 0, -4}, false}};
    std::vector<PersonSim*> persons;
    for (const Spot& s : spots) persons.push_back(Pedestrian(s.at));
    ASSERT_EQ(persons.size(), std::size(spots));
    for (PersonSim* p : persons) ASSERT_NE(p, nullptr);
    // Until the car is well past the row.
    EXPECT_LE(Run(car, persons, 20.0f / speed), 0.2f);
    EXPECT_GT(car.GetPosition().z, 17.0f);
    for (size_t i = 0; i < persons.size(); ++i) {
      SCOPED_TRACE(i);
      const V_t& at = persons[i]->mPos;
      if (spots[i].inTheWay) {
        EXPECT_GE(std::fabs(at.x), clear);
        EXPECT_LT(std::fabs(at.x), clear + 1.0f) << "out of the way, not far off it";
        EXPECT_NEAR(at.z, spots[i].at.z, 0.3f) << "sideways";
      } else {
        EXPECT_NEAR(at.x, spots[i].at.x, 0.05f);
        EXPECT_NEAR(at.z, spots[i].at.z, 0.05f);
      }
    }
    AiManager::Flush();
  }
}

// A car standing where people stand in its body: they step out of it by the shorter way (over
// its side, or its end), and one beside it stays.
TEST_F(CarsWayTest, PeopleInAStandingCarsBodyStepOutOfIt) {
  Car car;
  Corvanth::Math::Identity(&car.mMtx);
  const float hx = 0.5f * car.GetWidth(), r = (float)mDesc.objectProxyradius;
  PersonSim* side = Pedestrian({hx + r - 0.3f, 0, 0.2f});
  PersonSim* end = Pedestrian({0.2f, 0, car.GetFrontExtent() + r - 0.25f});
  PersonSim* beside = Pedestrian({-(hx + r + 0.1f), 0, 0});
  ASSERT_NE(side, nullptr);
  ASSERT_NE(end, nullptr);
  ASSERT_NE(beside, nullptr);
  const V_t besideAt = beside->mPos;
  Run(car, {side, end, beside}, 1.0f);
  EXPECT_LE(Depth(car, side), 0.0f);
  EXPECT_GT(side->mPos.x, hx);
  EXPECT_LE(Depth(car, end), 0.0f);
  EXPECT_GT(end->mPos.z, car.GetFrontExtent());
  EXPECT_NEAR(beside->mPos.x, besideAt.x, 0.05f);
  EXPECT_NEAR(beside->mPos.z, besideAt.z, 0.05f);
}

// A car turning at a town's speed, a person standing just inside the line straight ahead of
// it, on the side it turns to, but outside the arc it drives: the person steps away from the
// turn, out of the arc's way, never across it (stepped toward the turn, as off the line
// straight ahead, it went on being stepped across the car's way as its line swung round, out
// over a kerb onto the carriageway).
TEST_F(CarsWayTest, APersonOutsideATurningCarsArcStepsAwayFromTheTurn) {
  const float speed = 6.0f, rate = 1.2f;  // a turn of radius 5 toward +x
  Car car;
  Corvanth::Math::Identity(&car.mMtx);
  PersonSim* p = Pedestrian({0.3f, 0, 5.5f});
  ASSERT_NE(p, nullptr);
  const V_t start = p->mPos;
  float deepest = -1e9f, inward = 0.0f, heading = 0.0f;
  // A quarter of a turn.
  for (int i = 0; i < (int)(1.57f / rate / kStep); ++i) {
    heading += rate * kStep;
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[0] = std::cos(heading);
    m.m[2] = -std::sin(heading);
    m.m[8] = std::sin(heading);
    m.m[10] = std::cos(heading);
    Q_t q;
    Q_Mtx(&q, &m);
    car.SetOri(&q);
    const V_t v = {speed * std::sin(heading), 0, speed * std::cos(heading)};
    car.SetVelocity(&v);
    car.Update(kStep);
    ASSERT_GT(car.GetMtx()->m[8], 0.0f) << "the car turns toward +x";
    HavokPhysics::Update(kStep);
    p->Update(kStep);
    deepest = std::max(deepest, Depth(car, p));
    inward = std::max(inward, p->mPos.x - start.x);
  }
  EXPECT_GT(car.GetPosition().x, 3.0f) << "the car drove its turn";
  EXPECT_LE(deepest, 0.2f);
  EXPECT_LE(inward, 0.05f) << "stepped toward the turn, into the car's way";
  EXPECT_LT(std::hypot(p->mPos.x - start.x, p->mPos.z - start.z), 1.0f) << "stepped far";
}

}  // namespace
