// The car and airplane components ("car", "airplane"): put a pooled vehicle at a game
// object. While active the component takes a vehicle of its descriptor from VehicleMgr
// (asking every frame until it gets one), keeps it and the object together (the vehicle
// chases the object while something else animates it; a car object follows its car
// otherwise), turns messages into stop, explode and reset, reports the vehicle's stop
// and destruction as messages, keeps the object alive while someone else uses the
// vehicle, and saves the vehicle state with the object. The game makes no vehicle pool,
// so in a running game the components never hold a vehicle.
//
// The two are twins over one base; the airplane keeps no vehicle data of its own and
// leaves its object's matrix alone.
//
// Saved form (big-endian): the active, stopped and destroyed flags as one word; the car
// then a has-data word and its vehicle's 204-byte record, the airplane 20 zero bytes.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class Vehicle;
struct CarPersistentData;

class VehicleComponent : public Component {
 public:
  static constexpr u32 kParamBytes = 56;
  static constexpr int kNumParams = 12;
  // Where the parameters lie in the block (big-endian); their keys are the kinds' own
  // where they differ.
  static constexpr u32 kAtActiveAtReset = 0, kAtActivateMsg = 4, kAtDeactivateMsg = 8, kAtResetMsg = 12,
                       kAtDesc = 16, kAtObtainedMsg = 20, kAtColour = 24, kAtStopMsg = 36, kAtStoppedMsg = 40,
                       kAtExplodeMsg = 44, kAtRender = 48, kAtDestroyedMsg = 52;
  static constexpr u32 kKeyActiveAtReset = 0x8DDAF3EE, kKeyActivateMsg = 0x750F694A,
                       kKeyDeactivateMsg = 0xEEE2EB16, kKeyResetMsg = 0x904EE7FB, kKeyStopMsg = 0x4B53F73D,
                       kKeyStoppedMsg = 0xFBCE9F82, kKeyExplodeMsg = 0xD50F7CEA, kKeyRender = 0x4FB935F3,
                       kKeyDestroyedMsg = 0x6CF15C30;
  // State flags.
  static constexpr u32 kActive = 0x1, kStopped = 0x2, kDestroyed = 0x4, kResetPending = 0x8, kHoldsObject = 0x10;
  static constexpr u32 kSavedFlags = kActive | kStopped | kDestroyed;
  // The trigger kind that makes the object a vehicle to persons ("vehiclepos").
  static constexpr u32 kTriggerVehicle = 0x10;
  static constexpr int kRenderBin = 11;

  // The vehicle is given back and its slot freed.
  ~VehicleComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int Render(int pass) override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Gives up the lock on the object when only the component uses its vehicle.
  void ForceUnlock();
  // Draws nothing: the vehicle draws itself.
  static void RenderCallBack(void* component);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  u32 mFlags;
  Vehicle* mpVehicle;
  u8 mParams[kParamBytes];

 protected:
  VehicleComponent(int name, ComponentContainer* container, const void* params);

  // The pool kind the component asks for (1 a car, 3 an airplane).
  virtual int VehicleKind() const = 0;
  // Takes a colour part below 0 as 0 and says a descriptor name of the given descriptor
  // type that names nothing; one line each, naming the object (Init).
  void CheckParams(int descType);
  // The car's own: the stored vehicle record handed over, fetched, loaded and dropped,
  // and the object following its vehicle.
  virtual void HandOverData() {}
  virtual void FetchData() {}
  virtual void* LoadData(void* p) { return p; }
  virtual void* SaveData(void* p) { return p; }
  virtual void DropData() {}
  virtual void FollowVehicle() {}

 private:
  void TakeVehicle();
  void GiveBack();
  void Chase();
  void Send(u32 at);
  void SetTriggerOwner(Vehicle* v);
  // Lets the vehicle go back to the pool (nothing when none is held).
  void DropVehicle();
};

class CarComponent : public VehicleComponent {
 public:
  static constexpr int kType = 0x773DE69D;     // "car"
  static constexpr int kTypeCrc = (int)0xE808D133;  // "carcomponent"
  static constexpr u32 kKeyDesc = 0x4D79951E, kKeyObtainedMsg = 0x768DB40B, kKeyColour = 0xF0192C5E;
  static constexpr int kSaveBytes = 212;

  CarComponent(int name, ComponentContainer* container, const void* params);
  ~CarComponent() override;

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  void LoadParams(const ComponentHeader* first, int reused) override;
  int PersistenceSize() override { return kSaveBytes; }

  static void DestroyNomvexClass();
  // "car_getcar": the vehicle's script table, or nil.
  static void DGetCar(int nargs, int result);

  CarPersistentData* mpData;  // owned, made on first need

 protected:
  int VehicleKind() const override { return 1; }
  void HandOverData() override;
  void FetchData() override;
  void* LoadData(void* p) override;
  void* SaveData(void* p) override;
  void DropData() override;
  void FollowVehicle() override;
};

class AirplaneComponent : public VehicleComponent {
 public:
  static constexpr int kType = 0x2636002D;     // "airplane"
  static constexpr int kTypeCrc = 0x2006B2E0;  // "airplanecomponent"
  static constexpr u32 kKeyDesc = 0x02FCCF3F, kKeyObtainedMsg = 0x03C1B009, kKeyColour = 0xBC3FB95A;
  static constexpr int kSaveBytes = 24;

  AirplaneComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  void LoadParams(const ComponentHeader* first, int reused) override;
  int PersistenceSize() override { return kSaveBytes; }

  static void DestroyNomvexClass();
  // "airplane_getairplane": the vehicle's script table, or nil.
  static void DGetAirplane(int nargs, int result);

 protected:
  int VehicleKind() const override { return 3; }
  void* LoadData(void* p) override;
  void* SaveData(void* p) override;
};

class CarComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  CarComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 10; }
  // ForceUnlock on every car component.
  void ForceUnlock();
};

class AirplaneComponentFactory : public ComponentFactory {
 public:
  AirplaneComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 10; }
  void ForceUnlock();
};

extern CarComponentFactory gCarCompFact;
extern AirplaneComponentFactory gAirplaneCompFact;

// The factories live in a library that is not linked whole: a program keeps them (and the
// rail airplane's) by calling this (registering the vehicle descriptors does).
void VehicleComponentFactories_Link();

// ForceUnlock on every component of the factory, of every depth.
template <typename C>
void VehicleComponents_ForceUnlockEach(ComponentFactory* factory) {
  for (int d = 0; d < kComponentDepths; ++d)
    for (Component* c = factory->First(d); c; c = c->mpNext) static_cast<C*>(c)->ForceUnlock();
}

void CarComponent_ForceUnlockAll();
void AirplaneComponent_ForceUnlockAll();
