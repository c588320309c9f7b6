#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornrand.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/carcomponent.h"
#include "player/vehicle.h"
#include "player/vehicledesc.h"
#include "resources/descmgr.h"
#include "script/vm.h"
#include "tests/objects/containertestutil.h"
#include "tests/support/fixedbody.h"

namespace {

using namespace containertest;

constexpr float kPi = 3.14159265f;

// A car that counts what the pool and the components ask of it and answers the stop
// and destruction queries a test sets.
class TestCar : public Car {
 public:
  void Place(const Mtx_t* mtx, int id) override {
    Car::Place(mtx, id);
    ++placed;
    placedId = id;
  }
  void Remove() override { ++removed; }
  void FinishSetup() override { ++finished; }
  void Reset() override { ++resets; }
  void Refresh() override { ++refreshes; }
  void Stop() override { ++stops; }
  void StopEngine() override { ++engineStops; }
  void Unstop() override { ++unstops; }
  int IsStopped() const override { return stopped; }
  int IsDestroyed() const override { return destroyed; }
  void Beam(const Mtx_t* mtx) override {
    Car::Beam(mtx);
    ++beams;
  }
  void GetPersistentData(CarPersistentData* out) override { std::memset(out->bytes, fill, sizeof out->bytes); }
  void SetPersistentData(const CarPersistentData* in) override {
    ++dataSets;
    lastData = in->bytes[0];
  }

  int placed = 0, placedId = 0, removed = 0, finished = 0, resets = 0, refreshes = 0, stops = 0, engineStops = 0,
      unstops = 0, beams = 0, dataSets = 0;
  int stopped = 0, destroyed = 0;
  u8 fill = 0xA5, lastData = 0;
};

Mtx_t At(float x, float y, float z) {
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(VehicleRecords, DoorsSeatsTractionAndTheCarsOwnAnswers) {
  const int kDoors[][2] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}, {5, 1}, {-1, 1}};
  for (const auto& d : kDoors) EXPECT_EQ(Vehicle::GetOppositeDoor(d[0]), d[1]) << d[0];

  // Persons still construct and seat plain vehicles.
  Vehicle car;
  PersonSim* someone = reinterpret_cast<PersonSim*>(&car);
  for (int s : {0, 1, 3}) EXPECT_EQ(car.SeatPerson(someone, s), 1);
  EXPECT_EQ(car.GetAvailableSeat(), 2);
  EXPECT_EQ(car.SeatPerson(someone, 2), 1);
  EXPECT_EQ(car.GetAvailableSeat(), -1);
  EXPECT_EQ(car.GetOccupant(3), someone);
  EXPECT_EQ(car.GetOccupant(4), nullptr);

  // Traction: nothing below a speed of 5, then the worst skid over a quarter turn.
  const struct {
    float speed;
    float skids[4];
    float loss;
  } kTraction[] = {
      {4.9f, {kPi / 2, kPi / 2, kPi / 2, kPi / 2}, 0.0f},
      {5.0f, {0.1f, -kPi / 4, 0.0f, 0.2f}, 0.5f},
      {20.0f, {0.0f, 0.0f, -kPi, 0.0f}, 1.0f},
      {20.0f, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
  };
  for (const auto& t : kTraction) {
    CarSim sim;
    sim.mSpeed = t.speed;
    for (int i = 0; i < 4; ++i) sim.maWheels[i].skid = t.skids[i];
    EXPECT_FLOAT_EQ(sim.TractionLoss(), t.loss) << t.speed;
  }
  CarSim sim;
  sim.maWheels[0].onGround = sim.maWheels[3].onGround = 1;
  EXPECT_EQ(sim.GetWheelsOnGround(), 2);
  V_t w;
  sim.GetAngularVelocity(&w);
  EXPECT_EQ(w.x + w.y + w.z, 0.0f);

  // An exploded car stays put; exploding takes the descriptor's gibhealth (0.5 without one).
  Car c;
  const V_t v = {1, 2, 3};
  c.SetVelocity(&v);
  EXPECT_EQ(c.GetVelocity()->z, 3.0f);
  c.mExploded = 1;
  c.SetVelocity(&v);
  EXPECT_EQ(c.GetVelocity()->x + c.GetVelocity()->y + c.GetVelocity()->z, 0.0f);
  c.Explode();
  EXPECT_EQ(c.mHealth, -0.5f);

  RailAirplaneSim rail;
  V_t hit = {0, 0, 0};
  EXPECT_EQ(rail.IsColliding(&hit), 0);
  rail.mColliding = 1;
  rail.mCollisionPoint = V_t{4, 5, 6};
  EXPECT_EQ(rail.IsColliding(&hit), 1);
  EXPECT_EQ(hit.y, 5.0f);
  EXPECT_EQ(rail.IsColliding(&hit), 0);

  // Without the pool nobody gets a vehicle and nothing else happens.
  ASSERT_EQ(VehicleMgr::mpMgr, nullptr);
  const Mtx_t m = At(0, 0, 0);
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("taxi")), nullptr);
  EXPECT_EQ(VehicleMgr::AddCarToDataPool((int)CrcLower("taxi")), nullptr);
  EXPECT_EQ(VehicleMgr::AddAirplaneToDataPool((int)CrcLower("biplane")), nullptr);
  int ids[1] = {(int)CrcLower("taxi")};
  VehicleMgr::SetCurrentCarData(1, ids);
  c.Lock();
  VehicleMgr::ReleaseVehicle(&c);
  VehicleMgr::DeleteVehicle(&c);
  EXPECT_EQ(c.mRefCount, 1);
}

TEST(VehicleRecords, BeamRaisesTheCarByItsWheelsAndStopsItsBody) {
  HavokPhysics::Create();
  CarDesc desc{};
  desc.frontwheels.radius = 0.5f;
  desc.frontwheels.yoffset = 0.125f;
  desc.healthGibhealth = 0.25f;
  Car car(&desc);
  CarSim sim;
  car.mpSim = &sim;
  hkBoxShape* shape = new hkBoxShape(hkVector4{1, 0.5f, 2, 0}, 0.0f);
  const V_t start = {0, 0, 0};
  car.mpBody = HavokPhysics::CreateRigidBody(shape, &start, nullptr, 0, hkMotion::MOTION_DYNAMIC, 1000.0f, 0.5f, 0.0f,
                                             0.0f, 0.0f, nullptr, nullptr);
  shape->removeReference();
  car.mpBody->setLinearVelocity(hkVector4{3, 0, 0, 0});
  // A quarter turn about y, at (10, 2, -4).
  Mtx_t m = At(10, 2, -4);
  m.m[0] = 0, m.m[2] = -1, m.m[8] = 1, m.m[10] = 0;
  car.Beam(&m);
  EXPECT_EQ(car.GetMtx()->m[13], 2.0f);
  EXPECT_EQ(car.mSimMtx.m[13], 2.375f);
  EXPECT_EQ(sim.mMtx.m[13], 2.375f);
  EXPECT_EQ(car.mPos.x, 10.0f);
  const hkVector4 p = car.mpBody->getPosition();
  EXPECT_FLOAT_EQ(p.x, 10.0f);
  EXPECT_FLOAT_EQ(p.y, 2.375f);
  EXPECT_FLOAT_EQ(p.z, -4.0f);
  EXPECT_EQ(car.mpBody->getLinearVelocity().x, 0.0f);
  // The body turns with the matrix (the kit keeps the conjugate).
  const hkQuaternion q = car.mpBody->getRotation();
  EXPECT_NEAR(std::fabs(q.y), std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(-q.y, car.mOri.y, 1e-5f);
  car.Explode();
  EXPECT_EQ(car.mHealth, -0.25f);
  car.mpBody->removeReference();
  car.mpBody = nullptr;
  HavokPhysics::Destroy();
}

// The pool of a test: two car slots of kind 1 and one airplane slot of kind 3, over the
// test disc's vehicles and archetypes, with the visuals' data loaded for the taxi and the
// biplane.
class VehiclePool : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    TriggerComponentFactoryForceLink();
    VehicleComponentFactories_Link();
    gTriggerCompFact.Create();
    gCarCompFact.Create();
    gAirplaneCompFact.Create();
    TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
    DescMgr::Create(kDescMgrHeapSize);
    CarDesc_Register();
    AirplaneDesc_Register();
    CarSimDesc_Register();
    AirplaneSimDesc_Register();
    const std::string ddf = DiscFile("/data/scripts/vehicles.ddf");
    ASSERT_FALSE(ddf.empty());
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 3);
    const char* more = R"(<descriptors><car name="cab"><desc visual="taxi_visual"/></car>
      <car name="ghost"><desc visual="no_visual"/></car></descriptors>)";
    DescMgr::AddXML(more, (int)std::strlen(more), 3);
    DescMgr::Fixup();
    const std::string at = DiscFile("/data/objects/vehicles.at");
    ASSERT_FALSE(at.empty());
    ArchetypeMgr::ParseFile(at.data(), (int)at.size());
    mGroup = StreamRecords::AddDataset({{7, {CrcLower("taxi_visual"), vaps::ByteVec(16, 1)}},
                                        {7, {CrcLower("biplane_visual"), vaps::ByteVec(16, 2)}}});
    ASSERT_NE(mGroup, 0);
    for (const char* n : {"go", "again", "halt", "boom", "got", "stopped", "destroyed", "off"}) Name(n);
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) Destroy(c);
    VehicleMgr::Destroy();
    for (Vehicle* v : mVehicles) delete v;
    DescMgr::Destroy();
    TriggerMgr::Destroy();
    ContainerTest::TearDown();
  }
  void MakePool() {
    VehicleMgr::Create();
    for (int kind : {1, 1, 3}) {
      TestCar* v = new TestCar;
      mVehicles.push_back(v);
      ASSERT_EQ(VehicleMgr::AddSlot(kind, v), 1);
    }
  }
  TestCar* Car(int i) { return static_cast<TestCar*>(mVehicles[i]); }
  // A pool of one car, the taxi taken from it at the spot and set up.
  static ::Car* TaxiInPlay(float x, float y, float z) {
    VehicleMgr::Create({0, 1, 0, 0});
    const Mtx_t m = At(x, y, z);
    auto* car = static_cast<::Car*>(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("taxi")));
    EXPECT_NE(car, nullptr);
    VehicleMgr::Update(0.0f);
    return car;
  }
  ComponentContainer* Object(const char* archetype, V_t at = {0, 0, 0}) {
    ComponentContainer* c = Make(archetype, archetype, 0, containertest::ContainerTest::At(at.x, at.y, at.z));
    mMade.push_back(c);
    return c;
  }
  template <typename C>
  static C* Of(ComponentContainer* c) {
    return static_cast<C*>(c->GetComponentByType(C::kType));
  }
  static void MoveTo(ComponentContainer* c, float x, float y, float z) {
    const Mtx_t m = containertest::ContainerTest::At(x, y, z);
    c->SetLocalMtx(&m);
    c->SetWorldMtx(&m);
  }

  std::vector<Vehicle*> mVehicles;
  std::vector<ComponentContainer*> mMade;
  int mGroup = 0;
};

TEST_F(VehiclePool, VehiclesAreHandedOutPlacedLockedAndGivenBack) {
  MakePool();
  const Mtx_t m = At(1, 2, 3);
  const int taxi = (int)CrcLower("taxi"), cab = (int)CrcLower("cab");
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 4, taxi), nullptr);
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("nothing")), nullptr);
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("ghost")), nullptr);  // no data for its visual
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 0, taxi), nullptr);                    // kind 0 has no slots

  Vehicle* a = VehicleMgr::GetVehicle(&m, 1, taxi);
  ASSERT_EQ(a, Car(0));
  EXPECT_EQ(Car(0)->placed, 1);
  EXPECT_EQ(Car(0)->placedId, taxi);
  EXPECT_EQ(a->GetMtx()->m[14], 3.0f);
  EXPECT_EQ(a->mRefCount, 1);
  EXPECT_EQ(Car(0)->finished, 0);  // its data is not ready
  // A descriptor of the same visual shares the record.
  Vehicle* b = VehicleMgr::GetVehicle(&m, 1, cab);
  ASSERT_EQ(b, Car(1));
  VehicleMgr* mgr = VehicleMgr::mpMgr;
  EXPECT_EQ(mgr->maSlots[1][0].car, mgr->maSlots[1][1].car);
  EXPECT_EQ(mgr->maSlots[1][0].car->users, 2);
  EXPECT_EQ(mgr->maSlots[1][0].airplane, nullptr);
  EXPECT_EQ(mgr->maInUse[1], 2);
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, taxi), nullptr);  // full

  VehicleMgr::ReleaseVehicle(a);
  EXPECT_EQ(a->mRefCount, 0);
  VehicleMgr::DeleteVehicle(a);
  EXPECT_EQ(Car(0)->removed, 1);
  EXPECT_EQ(mgr->maInUse[1], 1);
  EXPECT_EQ(mgr->maSlots[1][1].car->users, 1);
  VehicleMgr::DeleteVehicle(a);  // no slot holds it now
  EXPECT_EQ(Car(0)->removed, 1);

  // An airplane from the airplane pool; a ready record finishes the set-up.
  VehicleDataRecord* plane = VehicleMgr::AddAirplaneToDataPool((int)CrcLower("biplane"));
  ASSERT_NE(plane, nullptr);
  plane->ready = 1;
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 3, (int)CrcLower("biplane")), Car(2));
  EXPECT_EQ(Car(2)->finished, 1);
  EXPECT_EQ(mgr->maSlots[3][0].airplane, plane);

  // Any car: only ready records of the current set.
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, 0), nullptr);
  int ids[1] = {taxi};
  VehicleMgr::SetCurrentCarData(1, ids);
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, (int)VehicleMgr::kAnyId), nullptr);  // not ready
  mgr->maSlots[1][1].car->ready = 1;
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, (int)VehicleMgr::kAnyId), Car(0));
  EXPECT_EQ(Car(0)->placedId, taxi);
  EXPECT_EQ(Car(0)->finished, 1);
}

TEST_F(VehiclePool, ThirtyVisualsFillTheDataPool) {
  MakePool();
  std::string text = "<descriptors>";
  std::vector<std::pair<s32, std::pair<u32, vaps::ByteVec>>> data;
  for (int i = 0; i < 31; ++i) {
    const std::string n = "car" + std::to_string(i);
    text += "<car name=\"" + n + "\"><desc visual=\"vis" + std::to_string(i) + "\"/></car>";
    data.push_back({7, {CrcLower("vis" + std::to_string(i)), vaps::ByteVec(8, (u8)i)}});
  }
  text += "</descriptors>";
  DescMgr::AddXML(text.data(), (int)text.size(), 5);
  ASSERT_NE(StreamRecords::AddDataset(data), 0);
  for (int i = 0; i < 30; ++i) {
    VehicleDataRecord* r = VehicleMgr::AddCarToDataPool((int)CrcLower("car" + std::to_string(i)));
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r, &VehicleMgr::mpMgr->maCarData[i]);
    EXPECT_EQ(r->one, 1);
    // Asked again: the same record, untouched.
    r->users = 7;
    EXPECT_EQ(VehicleMgr::AddCarToDataPool((int)CrcLower("car" + std::to_string(i))), r);
    EXPECT_EQ(r->users, 7);
  }
  EXPECT_EQ(VehicleMgr::AddCarToDataPool((int)CrcLower("car30")), nullptr);
  const Mtx_t m = At(0, 0, 0);
  EXPECT_EQ(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("car30")), nullptr);
}

TEST_F(VehiclePool, WithoutAPoolTheComponentsWaitAndSaveTheirBlocks) {
  ComponentContainer* taxi = Object("taxi_parked");
  ComponentContainer* plane = Object("biplane_parked");
  CarComponent* car = Of<CarComponent>(taxi);
  AirplaneComponent* air = Of<AirplaneComponent>(plane);
  ASSERT_TRUE(car && air);
  // Both mark their trigger as a vehicle.
  EXPECT_EQ(Of<TriggerComponent>(taxi)->mActiveMask & 0x10, 0x10u);
  EXPECT_EQ(Of<TriggerComponent>(plane)->mActiveMask & 0x10, 0x10u);
  EXPECT_EQ(car->Param(VehicleComponent::kAtDesc), CrcLower("taxi"));
  EXPECT_EQ(air->Param(VehicleComponent::kAtDesc), CrcLower("biplane"));
  EXPECT_EQ(gCarCompFact.GetPriority(), 10);

  car->PersistenceReset();
  air->PersistenceReset();
  for (int i = 0; i < 3; ++i) {
    car->Update(1.0f / 60.0f);
    air->Update(1.0f / 60.0f);
  }
  EXPECT_EQ(car->mpVehicle, nullptr);
  EXPECT_EQ(car->mFlags & VehicleComponent::kActive, VehicleComponent::kActive);
  // Messages that need a vehicle do nothing; the script function gives nil.
  car->Message((int)CrcLower("halt"));
  car->Message((int)CrcLower("boom"));
  EXPECT_EQ(car->mFlags & (VehicleComponent::kStopped | VehicleComponent::kDestroyed), 0u);
  EXPECT_EQ(Call("car_getcar", {Table(car)}).type, VM::TYPE_NIL);
  EXPECT_EQ(Call("airplane_getairplane", {Table(air)}).type, VM::TYPE_NIL);
  EXPECT_EQ(car->Render(0), 1);
  EXPECT_EQ(car->Render(1), 2);
  EXPECT_EQ(air->Render(1), 0);  // no render flag

  // The asking goes on: a pool made now is used on the next frame.
  MakePool();
  car->Update(1.0f / 60.0f);
  EXPECT_EQ(car->mpVehicle, Car(0));
  Destroy(taxi);
  mMade.erase(mMade.begin());
  EXPECT_EQ(Car(0)->removed, 1);
  EXPECT_EQ(VehicleMgr::mpMgr->maInUse[1], 0);
  VehicleMgr::Destroy();

  // The blocks, big-endian: 212 bytes for the car, 24 for the airplane.
  ComponentContainer* taxi2 = Object("taxi_parked");
  car = Of<CarComponent>(taxi2);
  ASSERT_EQ(car->PersistenceSize(), 212);
  ASSERT_EQ(air->PersistenceSize(), 24);
  std::vector<u8> in(212, 0x3C);
  be_store<u32>(in.data(), 0x7);
  be_store<u32>(in.data() + 4, 1);
  EXPECT_EQ(car->PersistenceLoad(in.data()), in.data() + 212);
  EXPECT_EQ(car->mFlags, VehicleComponent::kActive | VehicleComponent::kStopped | VehicleComponent::kDestroyed |
                             VehicleComponent::kResetPending);
  ASSERT_NE(car->mpData, nullptr);
  std::vector<u8> out(212, 0xEE);
  EXPECT_EQ(car->PersistenceSave(out.data()), out.data() + 212);
  EXPECT_EQ(out, in);
  be_store<u32>(in.data(), 0x2);
  be_store<u32>(in.data() + 4, 0);
  car->PersistenceLoad(in.data());
  EXPECT_EQ(car->mpData, nullptr);
  car->PersistenceSave(out.data());
  EXPECT_EQ(be_load<u32>(out.data()), 0x2u);
  EXPECT_EQ(std::vector<u8>(out.begin() + 4, out.end()), std::vector<u8>(208, 0));

  std::vector<u8> pin(24, 0x77);
  be_store<u32>(pin.data(), 0x5);
  EXPECT_EQ(air->PersistenceLoad(pin.data()), pin.data() + 24);
  std::vector<u8> pout(24, 0xEE);
  EXPECT_EQ(air->PersistenceSave(pout.data()), pout.data() + 24);
  std::vector<u8> expect(24, 0);
  be_store<u32>(expect.data(), 0x5);
  EXPECT_EQ(pout, expect);
}

TEST_F(VehiclePool, AComponentWithoutATriggerSaysSo) {
  const char* at = R"(<archetypes><archetype name="bare_car" persistent="false">
    <component name="car" type="car"/></archetype></archetypes>)";
  ArchetypeMgr::ParseFile(at, (int)std::strlen(at));
  mConsole->Clear();
  ComponentContainer* c = Object("bare_car");
  ASSERT_NE(Of<CarComponent>(c), nullptr);
  EXPECT_NE(mConsole->Text().find("has no trigger"), std::string::npos) << mConsole->Text();
}

TEST_F(VehiclePool, TheCarFollowsItsObjectAndAnswersMessages) {
  MakePool();
  ComponentContainer* taxi = Object("taxi_parked", {5, 0, 5});
  CarComponent* car = Of<CarComponent>(taxi);
  ASSERT_NE(car, nullptr);
  car->PersistenceReset();
  be_store<u32>(car->mParams + VehicleComponent::kAtObtainedMsg, CrcLower("got"));
  be_store<u32>(car->mParams + VehicleComponent::kAtStoppedMsg, CrcLower("stopped"));
  be_store<u32>(car->mParams + VehicleComponent::kAtDestroyedMsg, CrcLower("destroyed"));
  be_store<u32>(car->mParams + VehicleComponent::kAtDeactivateMsg, CrcLower("off"));

  // Colour: white keeps the car's own, anything darker recolours it.
  const struct {
    float rgb[3];
    float expect[3];
  } kColours[] = {{{1, 1, 1}, {1, 1, 1}}, {{1, 1, 0.99f}, {1, 1, 0.99f}}, {{0, 0.5f, 0}, {0, 0.5f, 0}}};
  for (const auto& k : kColours) {
    for (int i = 0; i < 3; ++i) be_store<f32>(car->mParams + VehicleComponent::kAtColour + 4 * i, k.rgb[i]);
    Car(0)->maColour[0] = Car(0)->maColour[1] = Car(0)->maColour[2] = 1.0f;
    Car(0)->maColour[1] = 1.0f;
    car->Update(1.0f / 60.0f);
    ASSERT_EQ(car->mpVehicle, Car(0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Car(0)->maColour[i], k.expect[i]) << k.rgb[2];
    // The trigger stands for the vehicle while the object holds it (agents find it so).
    EXPECT_EQ(Of<TriggerComponent>(taxi)->mpOwner, Car(0));
    car->Message((int)CrcLower("off"));
    car->Update(1.0f / 60.0f);
    EXPECT_EQ(car->mpVehicle, nullptr);
    EXPECT_EQ(Of<TriggerComponent>(taxi)->mpOwner, nullptr);
    car->Message((int)CrcLower("go"));
  }
  // Given back, the car's record was kept and is handed over with the next vehicle.
  ASSERT_NE(car->mpData, nullptr);
  EXPECT_EQ(car->mpData->bytes[0], 0xA5);
  TestCar* v = Car(0);
  const int handed = v->dataSets;
  car->Update(1.0f / 60.0f);
  ASSERT_EQ(car->mpVehicle, v);
  EXPECT_EQ(v->dataSets, handed + 1);
  EXPECT_EQ(v->lastData, 0xA5);
  EXPECT_EQ(Call("car_getcar", {Table(car)}).type, VM::TYPE_TABLE);
  // The reset pending from the start put the car at the object; the object follows it.
  EXPECT_GE(v->beams, 1);
  EXPECT_EQ(v->GetMtx()->m[12], 5.0f);

  // Animated: 6 units teleports, 2 units drives at ten times the gap.
  taxi->SetFlags(ComponentContainer::kMovable);
  const int beams = v->beams;
  MoveTo(taxi, 11, 0, 5);
  car->Update(1.0f / 60.0f);
  EXPECT_EQ(v->beams, beams + 1);
  EXPECT_EQ(v->GetMtx()->m[12], 11.0f);
  MoveTo(taxi, 13, 0, 5);
  car->Update(1.0f / 60.0f);
  EXPECT_EQ(v->beams, beams + 1);
  EXPECT_EQ(v->GetVelocity()->x, 20.0f);
  // Driving sideways: the wheels turn a quarter of a half turn at most, toward the right.
  EXPECT_NEAR(std::fabs(v->mSteerAngle), 0.785398f, 1e-5f);
  EXPECT_LT(v->mSteerAngle, 0.0f);
  EXPECT_EQ(taxi->GetWorldMtx()->m[12], 11.0f);  // the car object shows its car

  // A second user keeps the object; the last one lets it go.
  v->Lock();
  MoveTo(taxi, 11, 0, 5);
  car->Update(1.0f / 60.0f);
  EXPECT_EQ(car->mFlags & VehicleComponent::kHoldsObject, VehicleComponent::kHoldsObject);
  CarComponent_ForceUnlockAll();  // two users: kept
  EXPECT_EQ(car->mFlags & VehicleComponent::kHoldsObject, VehicleComponent::kHoldsObject);
  v->Unlock();
  car->Update(1.0f / 60.0f);
  EXPECT_EQ(car->mFlags & VehicleComponent::kHoldsObject, 0u);

  // The vehicle reports a stop: flagged, halted, told once.
  v->stopped = 1;
  MoveTo(taxi, 12, 0, 5);
  car->Update(1.0f / 60.0f);
  EXPECT_EQ(car->mFlags & VehicleComponent::kStopped, VehicleComponent::kStopped);
  EXPECT_EQ(v->GetVelocity()->x, 0.0f);
  v->stopped = 0;
  // Stop, explode and reset by message.
  car->Message((int)CrcLower("halt"));
  EXPECT_EQ(v->stops, 1);
  EXPECT_EQ(v->engineStops, 1);
  car->Message((int)CrcLower("boom"));
  EXPECT_EQ(v->mHealth, -0.25f);  // the taxi's gibhealth
  EXPECT_EQ(car->mFlags & VehicleComponent::kDestroyed, VehicleComponent::kDestroyed);
  car->Message((int)CrcLower("again"));
  EXPECT_EQ(v->unstops, 1);
  EXPECT_EQ(v->resets, 1);
  EXPECT_EQ(car->mFlags & (VehicleComponent::kStopped | VehicleComponent::kDestroyed), 0u);
  EXPECT_EQ(car->mFlags & VehicleComponent::kResetPending, VehicleComponent::kResetPending);

  // A destroyed vehicle saved while active loads inactive.
  v->destroyed = 1;
  std::vector<u8> block(212);
  car->PersistenceSave(block.data());
  EXPECT_EQ(be_load<u32>(block.data()) & VehicleComponent::kActive, 0u);
  EXPECT_EQ(be_load<u32>(block.data() + 4), 1u);
  car->PersistenceLoad(block.data());
  EXPECT_EQ(car->mFlags & VehicleComponent::kActive, 0u);
  EXPECT_EQ(v->refreshes, 1);
  EXPECT_EQ(v->dataSets, handed + 2);
}

}  // namespace

// Vehicles in play: a car of the pool gets its simulation when a driver takes it and drives
// on it over the ground, stopping short of a wall; given back, its velocity carries it; the
// player drives it through its controls; an airplane flying on a rail takes the plane's
// matrix.
TEST_F(VehiclePool, ACarInUseDrivesOnItsSimulationAndAnAirplaneFliesItsRail) {
  HavokPhysics::Create();
  // Ground whose top is at y 0.5, and a wall across +z at z 40.
  AddFixedBody(new hkBoxShape(hkVector4{100, 0.5f, 100, 0}), V_t{0, 0, 0});
  AddFixedBody(new hkBoxShape(hkVector4{100, 2, 0.5f, 0}), V_t{0, 2, 40.5f});
  VehicleMgr::Create({0, 1, 0, 1});
  const Mtx_t m = At(0, 0.5f, 0);
  auto* car = static_cast<::Car*>(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("taxi")));
  ASSERT_NE(car, nullptr);
  // Without a driver the car has its simulation free; the record becomes ready.
  EXPECT_EQ(car->IsSimActive(), 0);
  EXPECT_EQ(car->IsReady(), 1);
  VehicleMgr::Update(0.0f);
  EXPECT_EQ(VehicleMgr::mpMgr->maSlots[1][0].car->ready, 1);
  // One driver at a time.
  CarSim* sim = car->AcquireSim();
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(car->AcquireSim(), nullptr);
  EXPECT_EQ(car->IsSimActive(), 1);
  EXPECT_EQ(car->IsReady(), 0);
  // Full throttle for two seconds: the taxi's curve pulls 8 units/s2 at rest and 4 at 30
  // (v = 60 (1 - e^(-t / 7.5))), so it reaches 14.06 and covers about 14.7 along +z, on the
  // ground.
  sim->SetThrottle(1.0f);
  for (int i = 0; i < 120; ++i) VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_NEAR(car->GetPosition().z, 14.7f, 0.2f);
  EXPECT_NEAR(car->GetPosition().x, 0.0f, 1e-3f);
  EXPECT_NEAR(car->GetPosition().y, 0.5f, 0.01f);
  EXPECT_NEAR(sim->GetSpeed(), 14.06f, 0.05f);
  EXPECT_NEAR(car->GetVelocity()->z, sim->GetSpeed(), 1e-3f);
  // Standing on the ground, all four wheels touch it (an agent's driving steers only then).
  EXPECT_EQ(sim->GetWheelsOnGround(), 4);
  // Steering +1 turns it toward its side axis (+x).
  sim->SetThrottle(0.0f);
  sim->SetSteering(1.0f);
  for (int i = 0; i < 30; ++i) VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_GT(car->GetMtx()->m[8], 0.2f);
  EXPECT_GT(car->GetPosition().x, 0.3f);
  EXPECT_GT(car->GetSteering(), 0.99f);
  // Straight on into the wall: it stops short of it, its front (1.5 ahead without a mesh)
  // within reach of the wall's face.
  sim->SetSteering(-1.0f);
  for (int i = 0; i < 30 && car->GetMtx()->m[8] > 0.0f; ++i) VehicleMgr::Update(1.0f / 60.0f);
  sim->SetSteering(0.0f);
  sim->SetThrottle(1.0f);
  for (int i = 0; i < 240; ++i) VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_EQ(sim->GetSpeed(), 0.0f);
  EXPECT_EQ(car->mBlocked, 1);
  const float front = car->GetPosition().z + car->GetFrontExtent() * car->GetMtx()->m[10];
  EXPECT_LT(front, 40.0f);
  EXPECT_GT(front, 38.5f);
  // Braking against the motion, then reversing at most 5 units/s.
  sim->SetThrottle(-1.0f);
  for (int i = 0; i < 240; ++i) VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_EQ(car->IsReversing(), 1);
  EXPECT_NEAR(sim->GetForwardSpeed(), -5.0f, 1e-3f);
  // Given back, its velocity carries it as the traffic driver sets it.
  car->ReleaseSim();
  EXPECT_EQ(car->IsReady(), 1);
  const V_t v = {1, 0, 0};
  car->SetVelocity(&v);
  const float x = car->GetPosition().x;
  VehicleMgr::Update(0.5f);
  EXPECT_NEAR(car->GetPosition().x, x + 0.5f, 1e-3f);
  // The player takes control: its controls drive the car, while they are on; the horn
  // sounds; leaving, the player gives the simulation back and the car stands.
  car->SetAiControl(0);
  EXPECT_EQ(car->IsSimActive(), 1);
  EXPECT_EQ(car->AcquireSim(), nullptr);
  VehicleController* c = car->GetController();
  ASSERT_NE(c, nullptr);
  c->SetThrottle(-1.0f);
  for (int i = 0; i < 30; ++i) VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_EQ(car->mOwnSim.GetSpeed(), 0.0f);  // not on: held
  c->SetOn(1);
  for (int i = 0; i < 30; ++i) VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_LT(car->mOwnSim.GetForwardSpeed(), -1.0f);
  car->Horn();
  EXPECT_EQ(car->mHorns, 1);
  car->SetAiControl(1);
  EXPECT_EQ(car->IsSimActive(), 0);
  EXPECT_EQ(Corvanth::Math::Length(*car->GetVelocity()), 0.0f);

  // The biplane flies on a rail: the plane's matrix handed to its simulation is its own.
  const Mtx_t high = At(5, 10, 5);
  auto* plane = static_cast<Airplane*>(VehicleMgr::GetVehicle(&high, 3, (int)CrcLower("biplane")));
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->GetRailAirplaneSim(), nullptr);  // not set up yet
  VehicleMgr::Update(1.0f / 60.0f);
  RailAirplaneSim* rail = plane->GetRailAirplaneSim();
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(plane->IsSimulated(), 1);
  const Mtx_t flown = At(6, 11, 5);
  rail->SetPlaneMtx(&flown);
  VehicleMgr::Update(0.5f);
  EXPECT_EQ(plane->GetPosition().x, 6.0f);
  EXPECT_EQ(plane->GetPosition().y, 11.0f);
  EXPECT_NEAR(plane->GetVelocity()->x, 2.0f, 1e-4f);
  // Handed below the ground (its top at 0.5), the plane is raised onto it and its simulation
  // reports the collision there, once.
  const Mtx_t under = At(7, 0.2f, 5);
  rail->SetPlaneMtx(&under);
  VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_NEAR(plane->GetPosition().y, 0.5f, 0.01f);
  V_t hit;
  ASSERT_EQ(rail->IsColliding(&hit), 1);
  EXPECT_NEAR(hit.x, 7.0f, 1e-5f);
  EXPECT_NEAR(hit.y, 0.5f, 0.01f);
  EXPECT_EQ(rail->IsColliding(&hit), 0);
  // A rider taking it (the control switch 0) flies on; the rider getting out (1) ends the
  // flight: the plane settles on the ground below it and offers no simulation, until reset.
  const Mtx_t landed = At(8, 3, 5);
  rail->SetPlaneMtx(&landed);
  VehicleMgr::Update(1.0f / 60.0f);
  plane->SetAiControl(0);
  EXPECT_EQ(plane->GetRailAirplaneSim(), rail);
  plane->SetAiControl(1);
  EXPECT_EQ(plane->GetRailAirplaneSim(), nullptr);
  EXPECT_NEAR(plane->GetPosition().y, 0.5f, 0.01f);
  EXPECT_EQ(plane->GetPosition().x, 8.0f);
  EXPECT_EQ(Corvanth::Math::Length(*plane->GetVelocity()), 0.0f);
  VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_NEAR(plane->GetPosition().y, 0.5f, 0.01f);  // no longer flown
  plane->Reset();
  EXPECT_NE(plane->GetRailAirplaneSim(), nullptr);
  VehicleMgr::DeleteVehicle(plane);
  VehicleMgr::DeleteVehicle(car);
  EXPECT_EQ(car->IsSimActive(), 0);
  VehicleMgr::Destroy();
  HavokPhysics::Destroy();
}

// A driver takes a car over where nothing lies under it (where the ground has not streamed
// in, say): the car keeps the height it stood at, driving on as well, not its wheels' height
// lower.
TEST_F(VehiclePool, ACarTakenOverWhereNoGroundIsUnderItKeepsItsHeight) {
  HavokPhysics::Create();
  ::Car* car = TaxiInPlay(3, 0.5f, 2);
  ASSERT_NE(car, nullptr);
  CarSim* sim = car->AcquireSim();
  ASSERT_NE(sim, nullptr);
  VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_NEAR(car->GetPosition().y, 0.5f, 1e-4f);
  sim->SetThrottle(1.0f);
  for (int i = 0; i < 60; ++i) VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_GT(car->GetPosition().z, 4.0f);
  EXPECT_NEAR(car->GetPosition().y, 0.5f, 1e-4f);
  // Given back and taken again, the same.
  car->ReleaseSim();
  ASSERT_NE(car->AcquireSim(), nullptr);
  VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_NEAR(car->GetPosition().y, 0.5f, 1e-4f);
  VehicleMgr::DeleteVehicle(car);
  VehicleMgr::Destroy();
  HavokPhysics::Destroy();
}

// What holds a car (a wall ahead, one behind in reverse) is what its driver learns as the
// contact ahead (positive) or behind (negative); free, the contact is 0. A driver whose car is
// stuck backs or pulls out by it.
TEST_F(VehiclePool, ACarHeldByWhatStandsInItsWayTellsItsDriverWhichWay) {
  HavokPhysics::Create();
  AddFixedBody(new hkBoxShape(hkVector4{100, 0.5f, 100, 0}), V_t{0, 0, 0});
  AddFixedBody(new hkBoxShape(hkVector4{100, 2, 0.5f, 0}), V_t{0, 2, 20.5f});
  AddFixedBody(new hkBoxShape(hkVector4{100, 2, 0.5f, 0}), V_t{0, 2, 5.5f});
  ::Car* car = TaxiInPlay(0, 0.5f, 13);
  ASSERT_NE(car, nullptr);
  CarSim* sim = car->AcquireSim();
  ASSERT_NE(sim, nullptr);
  const auto run = [&](float throttle, int frames) {
    sim->SetThrottle(throttle);
    for (int i = 0; i < frames; ++i) VehicleMgr::Update(1.0f / 60.0f);
  };
  EXPECT_EQ(sim->GetContact(), 0.0f);
  run(1.0f, 240);
  EXPECT_EQ(car->mBlocked, 1);
  EXPECT_EQ(sim->GetSpeed(), 0.0f);
  EXPECT_GT(sim->GetContact(), 0.0f);
  run(-1.0f, 20);
  EXPECT_LT(sim->GetForwardSpeed(), 0.0f);
  EXPECT_EQ(sim->GetContact(), 0.0f);  // backing away, free
  run(-1.0f, 300);
  EXPECT_EQ(car->mBlocked, 1);
  EXPECT_LT(sim->GetContact(), 0.0f);
  EXPECT_GT(car->GetPosition().z + car->GetRearExtent(), 6.0f);
  run(0.0f, 1);
  EXPECT_EQ(sim->GetContact(), 0.0f);  // no throttle, nothing pushed against
  VehicleMgr::DeleteVehicle(car);
  VehicleMgr::Destroy();
  HavokPhysics::Destroy();
}

TEST_F(VehiclePool, TheCarIsHeldUnderItsMaximumSpeedBothWays) {
  HavokPhysics::Create();
  AddFixedBody(new hkBoxShape(hkVector4{100, 0.5f, 100, 0}), V_t{0, 0, 0});
  VehicleMgr::Create({0, 1, 0, 0});
  const Mtx_t m = At(0, 0.5f, 0);
  auto* car = static_cast<::Car*>(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("taxi")));
  ASSERT_NE(car, nullptr);
  VehicleMgr::Update(0.0f);
  EXPECT_EQ(car->mMaxSpeed, Vehicle::kNoSpeedLimit);
  CarSim* sim = car->AcquireSim();
  ASSERT_NE(sim, nullptr);
  auto run = [&](float throttle, int frames) {
    sim->SetThrottle(throttle);
    float most = 0.0f;
    for (int i = 0; i < frames; ++i) {
      VehicleMgr::Update(1.0f / 60.0f);
      most = std::max(most, std::fabs(sim->GetForwardSpeed()));
    }
    return most;
  };
  // Unlimited, a second's full throttle takes it to about 7.5; held under 6 it goes no
  // faster than 6 and covers less ground.
  car->SetMaxSpeed(6.0f);
  EXPECT_FLOAT_EQ(run(1.0f, 120), 6.0f);
  EXPECT_FLOAT_EQ(sim->GetForwardSpeed(), 6.0f);
  EXPECT_NEAR(Corvanth::Math::Length(*car->GetVelocity()), 6.0f, 1e-4f);
  // A lower limit brakes it down at the brakes' rate (12 a second): 6 to 2 in a third of a
  // second, and never below the limit while the throttle pulls.
  car->SetMaxSpeed(2.0f);
  VehicleMgr::Update(1.0f / 60.0f);
  EXPECT_NEAR(sim->GetForwardSpeed(), 5.8f, 1e-3f);
  run(1.0f, 30);
  EXPECT_FLOAT_EQ(sim->GetForwardSpeed(), 2.0f);
  // Reversing is held under it too (the reverse alone would reach 5).
  run(-1.0f, 30);
  EXPECT_LE(run(-1.0f, 120), 2.0f);
  EXPECT_FLOAT_EQ(sim->GetForwardSpeed(), -2.0f);
  // The zones' default lifts the limit; a car handed out again has none.
  car->SetMaxSpeed(Vehicle::kNoSpeedLimit);
  run(1.0f, 60);
  EXPECT_GT(run(1.0f, 60), 6.0f);
  car->SetMaxSpeed(3.0f);
  car->SetStabilizer(0.5f, 0.25f);
  VehicleMgr::DeleteVehicle(car);
  auto* again = static_cast<::Car*>(VehicleMgr::GetVehicle(&m, 1, (int)CrcLower("taxi")));
  ASSERT_EQ(again, car);
  EXPECT_EQ(again->mMaxSpeed, Vehicle::kNoSpeedLimit);
  EXPECT_EQ(again->maStabilizer[0], 0.0f);
  EXPECT_EQ(again->maStabilizer[1], 0.0f);
  VehicleMgr::DeleteVehicle(again);
  VehicleMgr::Destroy();
  HavokPhysics::Destroy();
}
