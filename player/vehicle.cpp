/*
 * Gives vehicles their shared seat, door and placement behaviour, answers a few questions about
 * the running simulations, and hands vehicles out of a fixed pool. The pool hangs on one static
 * pointer, so it has to be created before a vehicle can be requested. A request takes a free slot
 * and a data record for the visual, places the vehicle, locks it for the caller and finishes its
 * set-up if the data is ready. Giving a vehicle back takes two separate steps: one drops the use,
 * the other empties the slot for reuse.
 */
#include "player/vehicle.h"

#include <cmath>
#include <cstring>

#include "components/gameplay/carsetzonecomponent.h"
#include "core/qornrand.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkworld.h"
#include "player/vehicledesc.h"
#include "resources/db.h"
#include "resources/descmgr.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Left-hand doors and seats stand on the side axis' negative side.
bool LeftHand(int i) { return i == 0 || i == 2; }

}  // namespace

Vehicle::Vehicle() { Corvanth::Math::Identity(&mMtx); }

int Vehicle::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

// Asks through the virtual seat query, so a vehicle kind that overrides IsSeatTaken changes the
// answer here too.
int Vehicle::GetAvailableSeat() {
  for (int i = 0; i < kMaxSeats; ++i)
    if (!IsSeatTaken(i)) return i;
  return -1;
}

PersonSim* Vehicle::GetOccupant(int seat) const { return seat >= 0 && seat < kMaxSeats ? mapOccupants[seat] : nullptr; }

// A null matrix leaves the vehicle where it is. The id is ignored at this level; DescribedVehicle
// looks it up.
void Vehicle::Place(const Mtx_t* mtx, int) {
  if (mtx) mMtx = *mtx;
}

void Vehicle::GetPersistentData(CarPersistentData* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

int Vehicle::GetOppositeDoor(int door) {
  switch (door) {
    case 0:
      return 1;
    case 1:
      return 0;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 1;
  }
}

int Vehicle::IsSeatTaken(int seat) const { return seat >= 0 && seat < kMaxSeats && mapOccupants[seat] ? 1 : 0; }

int Vehicle::SeatPerson(PersonSim* person, int seat) {
  if (seat < 0 || seat >= kMaxSeats || mapOccupants[seat]) return 0;
  mapOccupants[seat] = person;
  return 1;
}

// Clears each seat that holds the person, and does nothing when the person is not aboard.
void Vehicle::RemoveOccupant(PersonSim* person) {
  for (PersonSim*& p : mapOccupants)
    if (p == person) p = nullptr;
}

void Vehicle::OpenDoor(int door) {
  if (door >= 0 && door < kMaxSeats) maDoorOpen[door] = 1;
}

void Vehicle::CloseDoor(int door) {
  if (door >= 0 && door < kMaxSeats) maDoorOpen[door] = 0;
}

void Vehicle::GetDoorExitPos(int door, V_t* out) const {
  const float side = door == 0 || door == 2 ? -1.5f : 1.5f;
  out->x = mMtx.m[12] + side * mMtx.m[0];
  out->y = mMtx.m[13] + side * mMtx.m[1];
  out->z = mMtx.m[14] + side * mMtx.m[2];
}

const Vehicle::AnimSet* Vehicle::GetAnimSet() const {
  // "caridleleft" and on, "carsteer", "carsteerreverse", "caropenenterleft" and on.
  static const AnimSet car = {{50, 51}, 52, 53, {36, 37}, {40, 41}, {44, 45}, {38, 39}, {42, 43}, {46, 47}, {48, 49}};
  return &car;
}

// Yaw 0 looks along the positive side axis, which from the left is toward the vehicle; from the
// right it takes half a turn.
float Vehicle::GetDoorYaw(int door) const { return LeftHand(door) ? 0.0f : kPi; }

void Vehicle::GetSeatPos(int seat, V_t* out) const {
  const float side = LeftHand(seat) ? -0.4f : 0.4f;
  const float ahead = seat < 2 ? 0.2f : -0.7f;
  // Row 0 is the side axis and row 2 the forward axis. Seat 3 ends up 0.4 along the first and 0.7
  // back along the second.
  for (int i = 0; i < 3; ++i) (&out->x)[i] = mMtx.m[12 + i] + side * mMtx.m[i] + ahead * mMtx.m[8 + i];
}

float Vehicle::GetSeatYaw(int) const { return kPi / 2.0f; }

// ---- Car and airplane ---------------------------------------------------------------------------

namespace {

constexpr float kHalfPi = kPi / 2.0f;

// The overload is picked by the pointer's type alone and the pointer is not read, so a null
// descriptor still gives the right type.
constexpr u32 DescType(const CarDesc*) { return kCarDescType; }
constexpr u32 DescType(const AirplaneDesc*) { return kAirplaneDescType; }

}  // namespace

template <typename Desc>
DescribedVehicle<Desc>::DescribedVehicle(const Desc* desc) : mpDesc(desc) {
  Corvanth::Math::Identity(&mSimMtx);
}

template <typename Desc>
void DescribedVehicle<Desc>::Place(const Mtx_t* mtx, int id) {
  Vehicle::Place(mtx, id);
  // When the lookup fails the previous descriptor stays, but the matrix has already been taken.
  if (const void* d = DescMgr::FindID((u32)id, (int)DescType(mpDesc))) mpDesc = static_cast<const Desc*>(d);
}

template <typename Desc>
void DescribedVehicle<Desc>::SetVelocity(const V_t* v) {
  mVel = mExploded ? V_t{0.0f, 0.0f, 0.0f} : *v;
}

template <typename Desc>
void DescribedVehicle<Desc>::Beam(const Mtx_t* mtx) {
  mMtx = *mtx;
  mSimMtx = *mtx;
  // The lift goes straight up in the world, not along the vehicle's own up row.
  mSimMtx.m[13] += WheelLift();
  // Read after the lift, so the body below is set at the raised height and not at the world
  // matrix's.
  mPos = V_t{mSimMtx.m[12], mSimMtx.m[13], mSimMtx.m[14]};
  Q_Mtx(&mOri, mtx);
  if (hkRigidBody* body = mpBody) {
    body->setPosition(ToHk(mPos));
    body->setRotation(ToHkRotation(mOri));
    body->activate();
    body->setLinearVelocity(ToHk(V_t{0.0f, 0.0f, 0.0f}));
  }
}

// A radius of 0.4 with an offset of -0.1 gives a lift of 0.5.
template <typename Desc>
float DescribedVehicle<Desc>::WheelLift() const {
  // Without a descriptor, the tables' front wheels: radius 0.5, no offset.
  return mpDesc ? (float)mpDesc->frontwheels.radius - (float)mpDesc->frontwheels.yoffset : 0.5f;
}

template <typename Desc>
void DescribedVehicle<Desc>::Explode() {
  mHealth = -(mpDesc ? (float)mpDesc->healthGibhealth : 0.5f);
}

template <typename Desc>
void DescribedVehicle<Desc>::SetColour(float r, float g, float b) {
  maColour[0] = r;
  maColour[1] = g;
  maColour[2] = b;
}

// The member templates are defined only in this source file and the header declares these two
// instantiations extern, so without them other users would fail to link.
template class DescribedVehicle<CarDesc>;
template class DescribedVehicle<AirplaneDesc>;

void Car::Beam(const Mtx_t* mtx) {
  // Must come first: it works out the raised simulation matrix that is passed on next.
  DescribedVehicle::Beam(mtx);
  if (mpSim) mpSim->Beam(&mSimMtx);
}

// ---- Simulations --------------------------------------------------------------------------------

CarSim::CarSim() { Corvanth::Math::Identity(&mMtx); }

void CarSim::GetAngularVelocity(V_t* out) const {
  if (!mpChassis) {
    *out = V_t{0.0f, 0.0f, 0.0f};
    return;
  }
  const hkVector4 w = mpChassis->getAngularVelocity();
  *out = V_t{w.x, w.y, w.z};
}

int CarSim::GetWheelsOnGround() const {
  int n = 0;
  for (const Wheel& w : maWheels)
    if (w.onGround) ++n;
  return n;
}

float CarSim::TractionLoss() const {
  if (mSpeed < 5.0f) return 0.0f;
  float skid = 0.0f;
  for (const Wheel& w : maWheels) skid = std::fmax(skid, std::fabs(w.skid));
  // A skid of a quarter turn counts as full loss; 0.785 radians gives about 0.5.
  const float loss = skid / kHalfPi;
  return loss < 0.0f ? 0.0f : loss > 1.0f ? 1.0f : loss;
}

int RailAirplaneSim::IsColliding(V_t* point) {
  if (!mColliding) return 0;
  // Cleared even when the caller passes no point, so a second call answers 0 until a new collision
  // is flagged.
  mColliding = 0;
  if (point) *point = mCollisionPoint;
  return 1;
}

// ---- The pool -----------------------------------------------------------------------------------

VehicleMgr* VehicleMgr::mpMgr = nullptr;

namespace {
// Car-set zones hand the player's current car set.
[[maybe_unused]] const bool kCarSetHanded = (CarSetZoneComponent_pSetCurrentCarData = VehicleMgr::SetCurrentCarData, true);
}  // namespace

void VehicleMgr::Create() {
  if (!mpMgr) mpMgr = new VehicleMgr;
}

void VehicleMgr::Create(const int (&capacity)[kKinds]) {
  // An existing pool is left as it is; otherwise a second call would add its slots on top of the
  // first ones.
  if (mpMgr) return;
  Create();
  for (int kind = 0; kind < kKinds; ++kind) {
    // A capacity above kMaxSlots is cut to it.
    for (int i = 0; i < capacity[kind] && i < kMaxSlots; ++i) {
      std::unique_ptr<Vehicle> v;
      if (kind < 2)
        v = std::make_unique<Car>();
      else
        v = std::make_unique<Airplane>();
      // The slot keeps a plain pointer while mOwned holds the ownership; moving the unique_ptr
      // does not change the vehicle's address.
      AddSlot(kind, v.get());
      mpMgr->mOwned.push_back(std::move(v));
    }
  }
}

void VehicleMgr::CreateForGame() { Create(kGameCapacity); }

// Destroys the vehicles in mOwned with the pool. Those added by a caller through AddSlot are not
// deleted.
void VehicleMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

int VehicleMgr::AddSlot(int kind, Vehicle* vehicle) {
  VehicleMgr* m = mpMgr;
  if (!m || kind < 0 || kind >= kKinds || !vehicle || m->maCapacity[kind] >= kMaxSlots) return 0;
  // The capacity is both the next free index and the count: at 2, the vehicle goes into slot 2 and
  // the capacity becomes 3.
  m->maSlots[kind][m->maCapacity[kind]++] = Slot{vehicle, 0.0f, nullptr, nullptr, 0};
  return 1;
}

namespace {

bool IsCarKind(int kind) { return kind < 2; }

}  // namespace

Vehicle* VehicleMgr::GetVehicle(const Mtx_t* mtx, int kind, int id) {
  VehicleMgr* m = mpMgr;
  if (!m || kind < 0 || kind >= kKinds || m->maInUse[kind] >= m->maCapacity[kind]) return nullptr;
  Slot* slot = nullptr;
  for (int i = 0; i < m->maCapacity[kind] && !slot; ++i)
    if (!m->maSlots[kind][i].inUse) slot = &m->maSlots[kind][i];
  if (!slot) return nullptr;
  VehicleDataRecord* pool = IsCarKind(kind) ? m->maCarData : m->maAirplaneData;
  VehicleDataRecord* record = nullptr;
  if (id == 0 || (u32)id == kAnyId) {
    VehicleDataRecord* candidates[kDataRecords];
    int n = 0;
    // Only ready records of the current set compete, so a vehicle picked this way can finish its
    // set-up at once.
    for (int i = 0; i < kDataRecords; ++i)
      if (pool[i].id && pool[i].ready && pool[i].currentSet) candidates[n++] = &pool[i];
    // Guards the modulo against zero. With no candidate the record stays null and the request
    // fails below.
    if (n > 0) {
      record = candidates[QornRand_Rand() % n];
      // The chosen record's id replaces the wildcard, so that Place can find a descriptor.
      id = (int)record->id;
    }
  } else {
    record = IsCarKind(kind) ? AddCarToDataPool(id) : AddAirplaneToDataPool(id);
  }
  // Nothing has been counted or marked yet, so a failure here leaves the slot free.
  if (!record) return nullptr;
  ++record->users;
  Vehicle* v = slot->vehicle;
  v->Place(mtx, id);
  v->Lock();
  slot->car = IsCarKind(kind) ? record : nullptr;
  slot->airplane = IsCarKind(kind) ? nullptr : record;
  slot->f = 0.0f;
  slot->inUse = 1;
  ++m->maInUse[kind];
  if (record->ready) v->FinishSetup();
  return v;
}

// Drops the caller's use only; the slot stays occupied until DeleteVehicle.
void VehicleMgr::ReleaseVehicle(Vehicle* v) {
  if (mpMgr && v) v->Unlock();
}

void VehicleMgr::DeleteVehicle(Vehicle* v) {
  VehicleMgr* m = mpMgr;
  if (!m || !v) return;
  for (int k = 0; k < kKinds; ++k) {
    for (int i = 0; i < m->maCapacity[k]; ++i) {
      Slot& s = m->maSlots[k][i];
      if (!s.inUse || s.vehicle != v) continue;
      v->Remove();
      s.inUse = 0;
      --m->maInUse[k];
      // The record itself stays in the data pool, ready for the next vehicle with that visual.
      if (VehicleDataRecord* r = s.car ? s.car : s.airplane) --r->users;
      return;
    }
  }
}

VehicleDataRecord* VehicleMgr::AddToDataPool(VehicleDataRecord* pool, int id, u32 type) {
  const void* desc = DescMgr::FindID((u32)id, (int)type);
  // Both descriptor kinds begin with "visual".
  void* data = desc ? DB_GetCar(be_load<u32>(desc)) : nullptr;
  VehicleDataRecord* free = nullptr;
  for (int i = 0; i < kDataRecords; ++i) {
    VehicleDataRecord& r = pool[i];
    // Matches by visual data, not by id: two descriptors with the same visual share one record,
    // which keeps the first one's id. The search runs past free entries, since a match may come
    // later.
    if (r.id && data && r.data == data) return &r;
    if (!r.id && !free) free = &r;
  }
  // A full pool fails only for a new visual. A new record starts without users, outside the
  // current set and not ready.
  if (!free || !desc || !data) return nullptr;
  *free = VehicleDataRecord{(u32)id, desc, data, 0, 0, 1, 0, {}};
  return free;
}

VehicleDataRecord* VehicleMgr::AddCarToDataPool(int id) {
  return mpMgr ? AddToDataPool(mpMgr->maCarData, id, kCarDescType) : nullptr;
}

VehicleDataRecord* VehicleMgr::AddAirplaneToDataPool(int id) {
  return mpMgr ? AddToDataPool(mpMgr->maAirplaneData, id, kAirplaneDescType) : nullptr;
}

void VehicleMgr::SetCurrentCarData(int count, int* ids) {
  VehicleMgr* m = mpMgr;
  if (!m || !ids) return;
  // Records are added first so that the pass below can mark them; an id that gets no record is
  // passed over.
  for (int i = 0; i < count; ++i) AddCarToDataPool(ids[i]);
  for (VehicleDataRecord& r : m->maCarData) {
    if (!r.id) continue;
    // Records of an earlier set stay in the pool but lose their mark, so a count of 0 empties the
    // current set.
    r.currentSet = 0;
    for (int i = 0; i < count && !r.currentSet; ++i) {
      const CarDesc* d = static_cast<const CarDesc*>(DescMgr::FindID((u32)ids[i], (int)kCarDescType));
      // Compares the visual's data because a listed id may share a record stored under another id.
      if (d && DB_GetCar(d->visual) == r.data) r.currentSet = 1;
    }
  }
}
