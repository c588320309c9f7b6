// The rail airplane ("railairplane"): flies the hero's airplane along a rail, the path
// track of its object's rom instance. Each frame the point on the rail moves on by the
// rail speed; the hero steers the plane sideways and up and down inside a square corridor
// round the rail, and the throttle raises the rail speed up to its limit (the brake lowers
// it down to its lower limit). The plane's matrix goes to the rail-flight simulation of
// the vehicle of the object's airplane component, which may push the plane back to where
// it hit something; with "camerabank" set the player camera rolls with the rail's bank.
//
// The flight starts on "createmessage", or at a persistence reset with "isactive"; until
// then an update does nothing of its own. Nothing of the flight is saved (its one-byte
// block is written as 0). Scripts read and change every working value while flying
// through the "railairplane_" functions.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

struct AnimTrack;
class AirplaneComponent;
class PlayerInput;

class RailAirplaneComponent : public Component {
 public:
  static constexpr int kType = (int)0xF64F12B2;     // "railairplane"
  static constexpr int kTypeCrc = (int)0x607A808E;  // "railairplanecomponent"
  static constexpr u32 kParamBytes = 48;
  static constexpr int kNumParams = 12;
  static constexpr int kSaveBytes = 1;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyCreateMessage = 0x750F694A, kAtCreateMessage = 4;
  static constexpr u32 kKeyReserved = 0xEEE2EB16, kAtReserved = 8;
  static constexpr u32 kKeyPlaneWidth = 0x7A5D2418, kAtPlaneWidth = 12;
  static constexpr u32 kKeyRailSpeed = 0x8A2DE1F7, kAtRailSpeed = 16;
  static constexpr u32 kKeyMaxMoveSpeed = 0x038E81EA, kAtMaxMoveSpeed = 20;
  static constexpr u32 kKeyMinMoveSpeed = 0x93FD9100, kAtMinMoveSpeed = 24;
  static constexpr u32 kKeyAcceleration = 0x7A76B57B, kAtAcceleration = 28;
  static constexpr u32 kKeyCameraOffset = 0xACD2C08B, kAtCameraOffset = 32;
  static constexpr u32 kKeyCameraBank = 0x5A98DD19, kAtCameraBank = 36;
  static constexpr u32 kKeyPlayerMoveSpeed = 0x747CB6D9, kAtPlayerMoveSpeed = 40;
  static constexpr u32 kKeyCollisionResponseScale = 0x04518E4D, kAtCollisionResponseScale = 44;
  // The rail's time of the second point that gives the first back direction.
  static constexpr float kStartLookBack = 0.1f;

  RailAirplaneComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  void LoadParams(const ComponentHeader* first, int reused) override;
  // Finds the object's airplane component.
  void Init() override;
  void Update(float dt) override;
  int Render(int) override { return 0; }
  // The create message starts (or restarts) the flight.
  void Message(int msg) override;
  int PersistenceSize() override { return kSaveBytes; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The flight from the rail's beginning with fresh working values; nothing (and a console
  // line) when the object's rom instance has no sound path track.
  void Start();
  bool IsFlying() const { return mpRail != nullptr; }
  // Does nothing: the component holds no lock.
  void ForceUnlock() {}

  // The bank of the rail matrix's side row against the level side of its forward row:
  // 0 to pi, unsigned (0 when level, or when either vector is zero).
  static float BankAngle(const Mtx_t& rail);

  // The brake of the player's input: no input sets one yet, so it answers 0 (tests
  // replace it).
  static int (*spBrake)(const PlayerInput* input);

  // The working values, as scripts and the members below see them.
#define RAIL_AIRPLANE_VALUE(Name, field)           \
  float Get##Name() const { return field; }        \
  void Set##Name(float v) { field = v; }           \
  void Mod##Name(float v) { field += v; }
  RAIL_AIRPLANE_VALUE(RailSpeed, mRailSpeed)
  RAIL_AIRPLANE_VALUE(MaxMoveSpeed, mMaxRailSpeed)
  RAIL_AIRPLANE_VALUE(MinMoveSpeed, mMinRailSpeed)
  RAIL_AIRPLANE_VALUE(Acceleration, mAcceleration)
  RAIL_AIRPLANE_VALUE(CamOffset, mCameraOffset)
  RAIL_AIRPLANE_VALUE(PlaneWidth, mPlaneWidth)
  RAIL_AIRPLANE_VALUE(PlayerMoveSpeed, mPlayerMoveSpeed)
  RAIL_AIRPLANE_VALUE(CollRespScale, mCollisionResponseScale)
#undef RAIL_AIRPLANE_VALUE

  // "railairplane_getrailairplane": the object's own script table (nil, silently, without
  // an object).
  static void DGetRailAirplane(int nargs, int result);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  u8 mParams[kParamBytes];
  float mRailSpeed = 0.0f;
  float mMaxRailSpeed = 0.0f;
  float mMinRailSpeed = 0.0f;
  float mAcceleration = 0.0f;
  float mCameraOffset = 0.0f;
  float mPlaneWidth = 0.0f;
  float mPlayerMoveSpeed = 0.0f;
  float mCollisionResponseScale = 0.0f;

  AirplaneComponent* mpAirplane = nullptr;  // not owned
  const AnimTrack* mpRail = nullptr;        // null until the flight starts
  u16 mKeyCursor = 0;
  float mRailTime = 0.0f;
  V_t mRailPos = {0, 0, 0};
  V_t mBackDir = {0, 0, 0};
  V_t mPlaneOffset = {0, 0, 0};  // in the rail's frame: x sideways, y up, z 0
  V_t mPlanePos = {0, 0, 0};
  float mHalfWidth = 0.0f;
  // A point behind the plane on the rail, camera-offset away; nothing uses it yet.
  V_t mCameraPoint = {0, 0, 0};
  Mtx_t mRailMtx;

 private:
  // The rail at the time in the world.
  V_t RailPoint(float time);
};

class RailAirplaneComponentFactory : public ComponentFactory {
 public:
  RailAirplaneComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 10; }
  // ForceUnlock on every rail airplane of every depth.
  void ForceUnlock();
};

extern RailAirplaneComponentFactory gRailAirplaneCompFact;

void RailAirplaneComponent_ForceUnlockAll();
// Keeps the factory in a program (VehicleComponentFactories_Link calls it).
void RailAirplaneComponentFactory_Link();
