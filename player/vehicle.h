// The vehicle interface that persons use (so far the operations the person's vehicle
// code calls; nothing in the game creates a vehicle yet). Seats 0 and 1 are the front,
// 2 and 3 the back; each seat has the door of the same number.
#pragma once
#include "core/qornmath.h"
#include "script/vm.h"

class PersonSim;
class hkRigidBody;

class Vehicle {
 public:
  static constexpr int kMaxSeats = 4;

  Vehicle();
  virtual ~Vehicle() = default;

  // One reference more / less.
  void Lock() { ++mRefCount; }
  void Unlock() { --mRefCount; }
  // The first free seat, or -1 when all are taken.
  virtual int GetAvailableSeat();
  // The door across: 0 and 1, 2 and 3 swap; anything else gives 1.
  static int GetOppositeDoor(int door);
  virtual int IsSeatTaken(int seat) const;
  virtual int IsDoorTaken(int door) const { return IsSeatTaken(door); }
  // Seats the person; 0 when the seat is out of range or taken.
  virtual int SeatPerson(PersonSim* person, int seat);
  virtual void RemoveOccupant(PersonSim* person);
  virtual const V_t* GetVelocity() const { return &mVel; }
  virtual const Mtx_t* GetMatrix() const { return &mMtx; }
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
  // The driving aids zones set while a person drives: kept for the vehicle's handling.
  virtual void SetStabilizer(float a, float b) {
    maStabilizer[0] = a;
    maStabilizer[1] = b;
  }
  virtual void SetMaxSpeed(float speed) { mMaxSpeed = speed; }
  // What scripts know the vehicle by: whether it carries that name, and its script
  // table (null: none). Until vehicles come with their own objects, the fields answer.
  virtual int HasName(int name) const { return mName != 0 && (u32)name == mName; }
  virtual VM::VMObject* GetScriptTable() const { return mpScriptTable; }
  u32 mName = 0;
  VM::VMObject* mpScriptTable = nullptr;

  int mRefCount = 0;
  PersonSim* mapOccupants[kMaxSeats] = {};
  int maDoorOpen[kMaxSeats] = {};
  Mtx_t mMtx;
  V_t mVel = {0, 0, 0};
  float maStabilizer[2] = {0, 0};
  float mMaxSpeed = 0.0f;
};
