// Vehicles: the interface persons, the player, the AI and the vehicle components use
// (Vehicle), the car and the airplane with their simulations, and the pool that hands
// them out (VehicleMgr).
//
// Seats 0 and 1 are the front, 2 and 3 the back; each seat has the door of the same
// number. Every operation a caller may make of a vehicle is a virtual one of Vehicle
// with a neutral answer here; the vehicle kinds answer what they know. The world makes
// the pool with the level; without it every request for a vehicle gets none.
#pragma once
#include <memory>
#include <vector>

#include "core/qornisect.h"
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

class ComponentContainer;
class Mesh3dStr;
class PersonSim;
class PlayerInput;
class hkRigidBody;
class CarSim;
class AirplaneSim;
class RailAirplaneSim;
struct CarDesc;
struct AirplaneDesc;
struct CarSimDesc;

// A vehicle's visual: the record the descriptor's "visual" names in the data sets' cars
// section, naming the body's mesh and the wheels' (0: none).
struct VehicleVisual {
  be_u32 body;
  be_u32 wheel;
};
static_assert(sizeof(VehicleVisual) == 8);

// What a car keeps over a save: its own record of 204 bytes, saved as it is.
struct CarPersistentData {
  u8 bytes[204];
};
static_assert(sizeof(CarPersistentData) == 204);

// The driving controls a vehicle shows while the player drives it; drawn by the player's
// overlay.
class VehicleController {
 public:
  virtual ~VehicleController() = default;
  virtual void Render() {}
  // The driver's controls, each frame while the player drives: the switch, throttle (-1 to
  // 1), steering, brake, the vertical and horizontal stick and one more control. So far
  // they are kept as given.
  virtual void SetOn(int on) { mOn = on; }
  virtual void SetThrottle(float v) { mThrottle = v; }
  virtual void SetSteering(float v) { mSteering = v; }
  virtual void SetBrake(int on) { mBrake = on; }
  virtual void SetVertical(float v) { mVertical = v; }
  virtual void SetHorizontal(float v) { mHorizontal = v; }
  virtual void SetExtra(float v) { mExtra = v; }

  int mOn = 0;
  float mThrottle = 0.0f;
  float mSteering = 0.0f;
  int mBrake = 0;
  float mVertical = 0.0f;
  float mHorizontal = 0.0f;
  float mExtra = 0.0f;
};

class Vehicle : public NomvexObject {
 public:
  static constexpr int kMaxSeats = 4;
  static constexpr int kTypeCrc = (int)0x1B80E486;  // "vehicle"

  Vehicle();
  ~Vehicle() override = default;

  int IsNomvexType(int typeCrc) override;

  // One use more / less: the owner of a pool slot holds one, so does each person inside
  // or entering.
  void Lock() { ++mRefCount; }
  void Unlock() { --mRefCount; }
  // The first seat the seat query reports free, or -1 when all are taken.
  virtual int GetAvailableSeat();
  // The door across: 0 and 1, 2 and 3 swap; anything else gives 1.
  static int GetOppositeDoor(int door);
  virtual int IsSeatTaken(int seat) const;
  virtual int IsDoorTaken(int door) const { return IsSeatTaken(door); }
  // Seats the person; 0 when the seat is out of range or taken.
  virtual int SeatPerson(PersonSim* person, int seat);
  virtual void RemoveOccupant(PersonSim* person);
  // The person on a seat, or null.
  virtual PersonSim* GetOccupant(int seat) const;
  virtual int GetNumSeats() const { return kMaxSeats; }
  virtual const V_t* GetVelocity() const { return &mVel; }
  virtual const Mtx_t* GetMatrix() const { return &mMtx; }
  // The world matrix (rows side, up, forward, position) and its position row.
  virtual const Mtx_t* GetMtx() const { return &mMtx; }
  virtual V_t GetPosition() const { return V_t{mMtx.m[12], mMtx.m[13], mMtx.m[14]}; }
  virtual hkRigidBody* GetRigidBody() const { return nullptr; }
  virtual int GetDriverSeat() const { return 0; }
  // The moves of a person getting in, sitting and getting out; a key of 0 means the
  // vehicle has no such move. Pairs are left-hand (doors and seats 0 and 2), right-hand.
  struct AnimSet {
    int idle[2];
    int steer, steerReverse;  // the driver's
    int openOutside[2];       // opening the door from outside
    int getIn[2];
    int closeInside[2];  // closing the door from inside
    int openInside[2];
    int getOut[2];
    int closeOutside[2];
    int changeSeat[2];
  };
  // The car's moves.
  virtual const AnimSet* GetAnimSet() const;
  // Where a person stands to open the door, in the world, and its yaw there in the
  // vehicle's frame (0 faces along the vehicle's side axis); by default the door's exit
  // position, facing the vehicle.
  virtual void GetDoorPos(int door, V_t* out) const { GetDoorExitPos(door, out); }
  virtual float GetDoorYaw(int door) const;
  // The seat behind the door.
  virtual int GetDoorSeat(int door) const { return door; }
  // Where a person walks to for a seat: the point of the seat's door.
  virtual void GetSeatDoorPos(int seat, V_t* out) const { GetDoorPos(seat, out); }
  // A seat's point in the world and the yaw of a person on it in the vehicle's frame; by
  // default 0.4 m to the side of the middle, the front seats 0.2 m ahead of it and the
  // back seats 0.7 m behind, facing ahead.
  virtual void GetSeatPos(int seat, V_t* out) const;
  virtual float GetSeatYaw(int seat) const;
  virtual int IsDoorPresent(int door) const { return door >= 0 && door < kMaxSeats; }
  virtual int IsDoorOpen(int door) const { return door >= 0 && door < kMaxSeats && maDoorOpen[door]; }
  virtual void OpenDoor(int door);
  virtual void CloseDoor(int door);
  virtual int IsWrecked() const { return 0; }
  virtual int IsReversing() const { return 0; }
  virtual float GetSteering() const { return 0.0f; }
  // Where a person getting out through the door stands: beside the vehicle, 1.5 m out on
  // the left (doors 0 and 2) or the right.
  virtual void GetDoorExitPos(int door, V_t* out) const;
  // The driving aids zones set while a person drives. The car's driving is held under the
  // maximum speed (kNoSpeedLimit: none); the stabiliser's pitch and roll speeds are kept (a
  // car here drives level on its ground, so nothing pitches or rolls for them to steady).
  static constexpr float kNoSpeedLimit = 1000.0f;
  virtual void SetStabilizer(float a, float b) {
    maStabilizer[0] = a;
    maStabilizer[1] = b;
  }
  virtual void SetMaxSpeed(float speed) { mMaxSpeed = speed; }
  // What scripts know the vehicle by: whether it carries that name, and its script
  // table (null: none). Until vehicles come with their own objects, the fields answer.
  virtual int HasName(int name) const { return mName != 0 && (u32)name == mName; }
  virtual VM::VMObject* GetScriptTable() const { return mpScriptTable; }
  // The game object the vehicle stands for, or null.
  virtual ComponentContainer* GetContainer() const { return nullptr; }
  u32 mName = 0;
  VM::VMObject* mpScriptTable = nullptr;

  // ---- The pool and the vehicle components
  // Puts the vehicle into the world at the matrix as the descriptor of that id.
  virtual void Place(const Mtx_t* mtx, int id);
  // Takes it out of the world again.
  virtual void Remove() {}
  // The rest of the set-up, once the data of its visual is ready.
  virtual void FinishSetup() {}
  // Brings its presentation up to date after its state was restored.
  virtual void Refresh() {}
  virtual void Render() {}
  // One frame of the vehicle in play (the pool's in-use vehicles, each frame).
  virtual void Update(float) {}
  // Back to the state it was placed in.
  virtual void Reset() {}
  virtual void GetPersistentData(CarPersistentData* out);
  virtual void SetPersistentData(const CarPersistentData*) {}
  virtual void Explode() {}
  // The two halves of a stop (brakes on, engine off) and undoing it.
  virtual void Stop() {}
  virtual void StopEngine() {}
  virtual void Unstop() {}
  virtual int IsDestroyed() const { return 0; }
  virtual int IsStopped() const { return 0; }
  virtual void SetColour(float, float, float) {}
  virtual void SetOri(const Q_t*) {}
  virtual void SetVelocity(const V_t* v) { mVel = *v; }
  // Teleports it to the matrix.
  virtual void Beam(const Mtx_t* mtx) { mMtx = *mtx; }

  // ---- The AI's driving
  virtual int HasAccident() const { return 0; }
  // Extents along the forward axis from the position, and the width.
  virtual float GetHalfLength() const { return 0.0f; }
  virtual float GetFrontExtent() const { return 0.0f; }
  virtual float GetRearExtent() const { return 0.0f; }
  virtual float GetWidth() const { return 0.0f; }
  // Takes the car simulation (the car turns physical) and gives it back; null when there
  // is none.
  virtual CarSim* AcquireSim() { return nullptr; }
  virtual void ReleaseSim() {}
  // Back under direct control; whether the simulation runs.
  virtual int IsReady() const { return 1; }
  virtual int IsSimActive() const { return 0; }
  virtual void Horn() {}
  // The rail flight of an airplane, or null.
  virtual RailAirplaneSim* GetRailAirplaneSim() { return nullptr; }
  // Whether it stands where its riders may step out: a car always; an airplane flying its
  // rail once it stands on the ground. A rider waiting to get out of one that does not yet
  // asks it each frame to come down (AskToLand).
  virtual int IsGrounded() const { return 1; }
  virtual void AskToLand() {}

  // ---- The player's driving
  // The control switch: 0 hands the vehicle to the player (who entered it), 1 gives it
  // back to its own control (the player left).
  virtual void SetAiControl(int on) { mAiControl = on; }
  // The player's input the vehicle reads while the player drives (null: none).
  virtual void SetPlayerInput(PlayerInput* input) { mpPlayerInput = input; }
  // The object that shows the driving controls while the player drives (null: none), and
  // giving it back.
  virtual VehicleController* GetController() { return nullptr; }
  virtual void ReleaseController(VehicleController*) {}

  int mRefCount = 0;  // the use count
  PersonSim* mapOccupants[kMaxSeats] = {};
  int maDoorOpen[kMaxSeats] = {};
  Mtx_t mMtx;  // the world matrix
  V_t mVel = {0, 0, 0};
  float maStabilizer[2] = {0, 0};
  float mMaxSpeed = kNoSpeedLimit;
  s32 mBraking = 0;         // 1 while the driver brakes hard
  float mSteerAngle = 0.0f;  // the wheels' angle shown, radians
  s32 mAiControl = 1;
  PlayerInput* mpPlayerInput = nullptr;
  s32 mDrawn = 0;  // the pool drew it in the last picture
};

// The driving simulation of a car: its speed, matrix, four wheels and chassis body, and
// the controls a driver sets.
class CarSim {
 public:
  struct Wheel {
    s32 onGround = 0;
    float skid = 0.0f;  // sideways skid angle, radians
  };

  CarSim();
  virtual ~CarSim() = default;

  // The chassis body's angular velocity (zero without a body).
  void GetAngularVelocity(V_t* out) const;
  // How many wheels touch the ground.
  int GetWheelsOnGround() const;
  // 0 below a speed of 5; else the largest skid over a quarter turn, within [0, 1].
  float TractionLoss() const;
  void Beam(const Mtx_t* mtx) { mMtx = *mtx; }

  virtual float GetSpeed() const { return mSpeed; }
  virtual float GetSteeringState() const { return mSteering; }
  // Positive while something blocks the car ahead, negative behind, 0 when free.
  virtual float GetContact() const { return mContact; }
  virtual void SetThrottle(float v) { mThrottle = v; }
  virtual void SetSteering(float v) { mSteering = v; }
  virtual void SetHold(int v) { mHold = v; }
  virtual void SetDrive(int v) { mDrive = v; }

  // The car's own driving over dt seconds, on its matrix: the speed follows the throttle
  // by the tuning's speed curve (the acceleration at the speed), a throttle against the
  // motion and hold brake, the wheels turn toward the steering (positive toward the side
  // axis) up to the curve's lock at the speed, and the car turns about its up axis on its
  // wheelbase. Without tuning, a plain car's. Its speed either way stays under maxSpeed:
  // the throttle pulls it no further, and a car going faster is braked down to it.
  void Drive(float dt, const CarSimDesc* tuning, float wheelbase, float maxSpeed = Vehicle::kNoSpeedLimit);
  // Speed along the forward axis (negative in reverse); sets the speed too.
  float GetForwardSpeed() const { return mForward; }
  void SetForwardSpeed(float s);

  float mSpeed = 0.0f;
  Mtx_t mMtx;
  Wheel maWheels[4];
  hkRigidBody* mpChassis = nullptr;
  float mThrottle = 0.0f;
  float mSteering = 0.0f;
  s32 mHold = 0;
  s32 mDrive = 0;
  float mForward = 0.0f;
  float mWheelAngle = 0.0f;  // the front wheels' angle, radians, toward the side axis
  float mContact = 0.0f;     // what GetContact answers: the car's own driving sets it
};

class AirplaneSim {
 public:
  virtual ~AirplaneSim() = default;
};

// An airplane flown along a rail: it takes the plane's matrix and reports where it hit
// something.
class RailAirplaneSim : public AirplaneSim {
 public:
  // Reports the collision point once: clears the flag and writes the point; 0 when
  // there was none.
  int IsColliding(V_t* point);
  virtual void SetPlaneMtx(const Mtx_t* mtx) {
    mPlaneMtx = *mtx;
    mFlown = 1;
  }
  virtual void SetCollisionResponseScale(float s) { mResponseScale = s; }
  // A rider waits to get out: the plane is to come down onto the ground under it. Reported
  // once, as a collision is: the rider asks again each frame it waits.
  void AskToLand() { mLandingAsked = 1; }
  int IsLandingAsked() {
    const int asked = mLandingAsked;
    mLandingAsked = 0;
    return asked;
  }

  s32 mColliding = 0;
  V_t mCollisionPoint = {0, 0, 0};  // what the collision object reports
  Mtx_t mPlaneMtx{};
  float mResponseScale = 0.0f;
  s32 mFlown = 0;  // a plane matrix came since the airplane was placed
  s32 mLandingAsked = 0;
};

// What shows a vehicle in the world: the meshes of its visual, drawn at its matrix (the
// wheels at the descriptor's wheel points), and a key-framed body of the body mesh's box
// that persons bump into (none for the layer 0). The body is made once the mesh has loaded.
class VehicleLook {
 public:
  VehicleLook() = default;
  VehicleLook(const VehicleLook&) = delete;
  VehicleLook& operator=(const VehicleLook&) = delete;
  ~VehicleLook() { Drop(); }

  // Asks for the visual's meshes (a visual already taken is kept).
  void Take(const VehicleVisual* visual, u32 layerCrc);
  // Lets go of the meshes and takes the body out of the world.
  void Drop();
  // Makes the body when it can and moves it to the matrix over dt seconds (at once for 0).
  void Follow(const Mtx_t* m, float dt);
  // Queues the body mesh at m and, with wheel points, the wheel mesh at each (the front two
  // turned by the steering angle).
  void Render(const Mtx_t* m, const V_t* wheels, int numWheels, float steer) const;
  // The body mesh's box in the vehicle's frame: 0 until it has loaded.
  int GetBox(V_t* centre, V_t* half) const;

  const VehicleVisual* mpVisual = nullptr;
  Mesh3dStr* mpBodyMesh = nullptr;
  Mesh3dStr* mpWheelMesh = nullptr;
  hkRigidBody* mpRigidBody = nullptr;
  u32 mLayerCrc = 0;
  u32 mGroup = 0;  // the body's collision group: the vehicle's own rays pass it
};

// What a car and an airplane share: placed as a descriptor of their kind, a world and a
// simulation matrix, position, orientation, velocity, the exploded flag, health, colour
// and body.
template <typename Desc>
class DescribedVehicle : public Vehicle {
 public:
  explicit DescribedVehicle(const Desc* desc);

  // Placed as the descriptor of that id (kept while there is none).
  void Place(const Mtx_t* mtx, int id) override;
  void SetOri(const Q_t* q) override { mOri = *q; }
  // Zero while exploded.
  void SetVelocity(const V_t* v) override;
  // World and simulation matrix = mtx, the simulation's raised by WheelLift; the body
  // follows, at rest.
  void Beam(const Mtx_t* mtx) override;
  // How far the simulation's matrix stands over the world matrix: the front wheels' radius
  // minus their offset.
  float WheelLift() const;
  // Health = minus the descriptor's "gibhealth".
  void Explode() override;
  int IsDestroyed() const override { return mExploded; }
  void SetColour(float r, float g, float b) override;
  hkRigidBody* GetRigidBody() const override { return mpBody; }

  Mtx_t mSimMtx;
  V_t mPos = {0, 0, 0};
  Q_t mOri = {0, 0, 0, 1};
  s32 mExploded = 0;
  float mHealth = 1.0f;
  const Desc* mpDesc;
  float maColour[3] = {1, 1, 1};
  hkRigidBody* mpBody = nullptr;
  VehicleLook mLook;
};

// A car. In play (taken from the pool and set up) it shows its visual and has a body;
// its simulation (mOwnSim) is handed to one driver at a time: an agent (AcquireSim) or the
// player, whose controls (GetController) it reads while the player drives. While the
// simulation is held the car drives on it, on the ground below it (at its height where no
// ground has streamed in), stopping at what stands in its way and telling its driver so (the
// simulation's contact); otherwise its velocity carries it (the traffic driver's way). Either
// way the persons in its way step out of it.
class Car : public DescribedVehicle<CarDesc> {
 public:
  static constexpr float kHornTime = 0.5f;  // seconds one press sounds
  static constexpr float kGroundReach = 3.0f;  // how far below its wheels the ground is looked for

  explicit Car(const CarDesc* desc = nullptr) : DescribedVehicle(desc) {}

  // The simulation goes along.
  void Beam(const Mtx_t* mtx) override;
  void SetGroundPlane(const Plane* p) { mGroundPlane = *p; }
  void GetPersistenceData(CarPersistentData* out) { GetPersistentData(out); }
  void SetPersistenceData(const CarPersistentData* in) { SetPersistentData(in); }
  int IsSimulated() const { return mpSim != nullptr; }

  // ---- In play
  // Placed at rest, its simulation free.
  void Place(const Mtx_t* mtx, int id) override;
  void Remove() override;
  void FinishSetup() override;
  void Reset() override;
  void Update(float dt) override;
  void Render() override;
  void Stop() override;
  void Unstop() override { mStopped = 0; }
  int IsStopped() const override { return mStopped; }
  CarSim* AcquireSim() override;
  void ReleaseSim() override;
  int IsReady() const override { return mpSim == nullptr; }
  int IsSimActive() const override { return mpSim != nullptr; }
  int IsReversing() const override { return mOwnSim.GetForwardSpeed() < -0.1f; }
  float GetSteering() const override;
  void Horn() override;
  // The player takes the simulation on taking control and gives it back, braked, on
  // leaving.
  void SetAiControl(int on) override;
  VehicleController* GetController() override { return &mController; }
  // From the body mesh's box once it has loaded, else the wheel points'.
  float GetHalfLength() const override;
  float GetFrontExtent() const override;
  float GetRearExtent() const override;
  float GetWidth() const override;
  // The tuning of the descriptor's "sim" (null: none).
  const CarSimDesc* SimDesc() const;
  // The body's box in the car's frame (its mesh's, else one of its extents).
  void BodyBox(V_t* centre, V_t* half) const;
  // The persons in its way (those an agent owns) step out of it: after each move, the way
  // beyond its end taken along a chord turned so (ChordTurn).
  void ClearWay(float chordTurn);
  static float ChordTurn(const V_t& from, const V_t& to, float dt);

  Plane mGroundPlane = {{0, 1, 0}, 0};
  CarSim* mpSim = nullptr;
  CarSim mOwnSim;
  VehicleController mController;
  s32 mPlayerDrives = 0;  // the player holds the simulation
  s32 mStopped = 0;
  float mHornTime = 0.0f;  // left of the horn's sound
  s32 mHorns = 0;          // times the horn sounded
  s32 mBlocked = 0;        // something stood in its way this frame
};

// An airplane. Its descriptor's "sim" flying on a rail gives it a rail-airplane
// simulation: the plane's matrix handed to it (whose third row points back along the rail)
// becomes the airplane's turned about its up axis, nose ahead, kept above the ground (a plane
// handed below it is raised onto it and reports the collision). A rider getting out
// (which a rider does only at rest, where the rail ends, and once the plane stands on the
// ground: one asked out above it is brought down first) ends the flight: the plane stays on
// the ground and has no simulation until it is reset. In play it shows its visual
// and has a body, parked or flown, that stops the persons walking into it (its rider, aboard,
// is not in the world).
class Airplane : public DescribedVehicle<AirplaneDesc> {
 public:
  explicit Airplane(const AirplaneDesc* desc = nullptr) : DescribedVehicle(desc) {}

  int IsExploded() const { return mExploded; }
  int IsSimulated() const { return mpSim != nullptr; }

  void Place(const Mtx_t* mtx, int id) override;
  void Remove() override;
  void FinishSetup() override;
  void Reset() override;
  void Update(float dt) override;
  void Render() override;
  RailAirplaneSim* GetRailAirplaneSim() override;
  // On its rail flight: whether the ground is within kGroundedGap under its underside (or
  // none within its settling reach: it has nothing to come down on).
  int IsGrounded() const override;
  void AskToLand() override;
  static constexpr float kGroundedGap = 0.02f;
  void SetAiControl(int on) override;
  // One seat, the open cockpit behind the wings: no door to open or close, the airplane's
  // moves for climbing in, sitting and climbing out, and climbing in from beside it.
  int GetNumSeats() const override { return 1; }
  const AnimSet* GetAnimSet() const override;
  int IsDoorPresent(int) const override { return 0; }
  void GetDoorPos(int door, V_t* out) const override;
  void GetSeatPos(int seat, V_t* out) const override;
  // Beyond the tip of its wing (at least 1.5 m out).
  void GetDoorExitPos(int door, V_t* out) const override;
  // The height of the ground met going down from `above` over the point to `below` under
  // it; false when there is none.
  static int GroundBelow(const V_t& at, float above, float below, float* height);
  // The lowest point of the body under its origin, in its frame (0 until the mesh is in).
  float Underside() const;

  AirplaneSim* mpSim = nullptr;
  RailAirplaneSim mRailSim;
};

extern template class DescribedVehicle<CarDesc>;
extern template class DescribedVehicle<AirplaneDesc>;

// One visual's data shared by the vehicles that show it.
struct VehicleDataRecord {
  u32 id;            // the descriptor name's CRC; 0: free
  const void* desc;  // the "car" or "airplane" record
  void* data;        // the visual's data
  s32 users;         // slots using it
  s32 currentSet;
  s32 one;
  s32 ready;
  u32 pieceState[4];
};

class VehicleMgr {
 public:
  static constexpr int kKinds = 4;  // 0 and 1 cars, 2 and 3 airplanes
  static constexpr int kMaxSlots = 32;
  static constexpr int kDataRecords = 30;
  static constexpr u32 kAnyId = 0x64F3F7B4;

  struct Slot {
    Vehicle* vehicle;
    float f;
    VehicleDataRecord* car;
    VehicleDataRecord* airplane;
    s32 inUse;
  };

  // The pool: made empty; slots are added per kind with their vehicles (which stay the
  // caller's).
  static void Create();
  // The pool with its own vehicles: the capacity of each kind in cars (kinds 0 and 1) or
  // airplanes (2 and 3), made now and destroyed with the pool.
  static void Create(const int (&capacity)[kKinds]);
  // The game's pool, as the world makes it with the level: traffic cars, the cars the
  // agents and the level's car objects take, and the airplanes.
  static void CreateForGame();
  static void Destroy();
  // The game's capacities per kind.
  static constexpr int kGameCapacity[kKinds] = {6, 4, 1, 2};
  // Each frame: data records whose visual is there become ready (their vehicles finish
  // their set-up), and every vehicle in use plays its frame.
  static void Update(float dt);
  // Draws the vehicles in use where the world grid draws, and those a player drives, rides or
  // stands at (its middle within kNearPlayer across the ground: at its door, say).
  static void Render();
  static constexpr float kNearPlayer = 3.0f;
  static int IsByAPlayer(const Vehicle* vehicle);
  // Whether the pool draws the vehicle: where the world grid draws (anywhere without a grid),
  // or by a player.
  static int IsDrawn(const Vehicle* vehicle);
  // A slot more for the kind; 0 when the kind is unknown or full.
  static int AddSlot(int kind, Vehicle* vehicle);

  // A free vehicle of the kind placed at mtx as the descriptor id (0 or kAnyId: one of
  // the current set), locked for the caller; null without the pool or a free slot, or
  // when the descriptor or its visual's data is missing.
  static Vehicle* GetVehicle(const Mtx_t* mtx, int kind, int id);
  static void ReleaseVehicle(Vehicle* v);
  // Frees the vehicle's slot.
  static void DeleteVehicle(Vehicle* v);
  // The cars of the current set: only those are picked for kAnyId.
  static void SetCurrentCarData(int count, int* ids);
  static VehicleDataRecord* AddCarToDataPool(int id);
  static VehicleDataRecord* AddAirplaneToDataPool(int id);

  static VehicleMgr* mpMgr;

  s32 maInUse[kKinds] = {};
  s32 maCapacity[kKinds] = {};
  Slot maSlots[kKinds][kMaxSlots] = {};
  VehicleDataRecord maCarData[kDataRecords] = {};
  VehicleDataRecord maAirplaneData[kDataRecords] = {};
  std::vector<std::unique_ptr<Vehicle>> mOwned;  // the vehicles the pool made itself

 private:
  static VehicleDataRecord* AddToDataPool(VehicleDataRecord* pool, int id, u32 type);
};
