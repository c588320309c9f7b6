// The vehicle descriptors: "car" and "airplane" (visual, wheels, doors, camera, damage,
// effects, colours, sounds), "cardamage" and "airplanedamage" (how the detachable pieces
// react to hits) and "carsim" and "airplanesim" (driving and flight tuning).
//
// All six are read by the registry's generic reader from their field tables; the records
// are kept in the stored layout (big-endian), the same bytes as a compiled ".ddf" file
// holds, so every offset below is part of the file format. Fields follow the tables'
// order, group by group. Only "visual", the front wheels' "radius" and "yoffset" and
// "gibhealth" are read by the game; the rest is kept for the vehicles' own simulation
// and presentation.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/types.h"
#include "resources/descmgr.h"

constexpr u32 kCarDescType = 0x773DE69D;       // "car"
constexpr u32 kAirplaneDescType = 0x2636002D;  // "airplane"
constexpr u32 kCarDamageDescType = CrcLower("cardamage");
constexpr u32 kAirplaneDamageDescType = CrcLower("airplanedamage");
constexpr u32 kCarSimDescType = CrcLower("carsim");
constexpr u32 kAirplaneSimDescType = CrcLower("airplanesim");
static_assert(CrcLower("car") == kCarDescType && CrcLower("airplane") == kAirplaneDescType);

constexpr int kCarPieces = 25;      // named, see kCarPieceNames
constexpr int kAirplanePieces = 2;  // without names: no "piece" element selects one
constexpr int kVehicleMaxColours = 10;
constexpr int kVehicleSimMaxCurve = 20;
constexpr int kVehicleLods = 4;  // a LOD name: the name's CRC, then its "_lod1" to "_lod3"

// Entry counts of the field tables (group entries included).
constexpr int kCarDescEntries = 74;
constexpr int kAirplaneDescEntries = 72;
constexpr int kVehicleDamageDescEntries = 11;
constexpr int kCarSimDescEntries = 40;
constexpr int kAirplaneSimDescEntries = 47;

// "bumper_b" ... "sign": the car's pieces in their stored order ("hood" is 17).
extern const char* const kCarPieceNames[kCarPieces];

struct VehicleV3 {
  be_f32 x, y, z;
};
static_assert(sizeof(VehicleV3) == 12);

struct VehicleCameraDesc {
  VehicleV3 lookat;
  be_f32 pitch;
  be_f32 mindolly;
  be_f32 maxdolly;
  be_f32 minfov;
  be_f32 maxfov;
  be_f32 maxfovspeed;
  be_f32 fovdistred;
};
static_assert(sizeof(VehicleCameraDesc) == 40);

struct VehicleWheelDesc {
  be_u32 mesh[kVehicleLods];
  be_f32 radius;
  be_f32 xoffset;
  be_f32 yoffset;
  be_f32 zoffset;
  be_s32 steering;
};
static_assert(sizeof(VehicleWheelDesc) == 36);

struct VehicleDoorDesc {
  be_f32 openvel;
  be_f32 closevel;
  be_f32 friction;
  be_f32 maxangle;  // radians
  be_f32 inertia;
};
static_assert(sizeof(VehicleDoorDesc) == 20);

struct VehicleShadowDesc {
  be_f32 width;
  be_f32 length;
  be_f32 wheel;
};
static_assert(sizeof(VehicleShadowDesc) == 12);

struct VehicleExplodeDesc {
  be_u32 archetype;
  be_f32 push;
  be_u32 ics;
};
static_assert(sizeof(VehicleExplodeDesc) == 12);

struct VehiclePsysDesc {
  be_u32 fire;  // the airplane's "health" "fireparticles" fills this one too
  be_u32 window;
  be_u32 body;
  be_u32 exhaust;
  be_u32 skid;
};
static_assert(sizeof(VehiclePsysDesc) == 20);

struct VehicleHaloDesc {
  be_f32 hlightWidth;
  be_f32 hlightLength;
  be_f32 blightWidth;
  be_f32 blightLength;
};
static_assert(sizeof(VehicleHaloDesc) == 16);

// Colours 0 to 255 per component, as written.
struct VehicleColoursDesc {
  be_s32 count;
  VehicleV3 rgb[kVehicleMaxColours];
};
static_assert(sizeof(VehicleColoursDesc) == 124);

struct VehicleSoundDesc {
  be_u32 horn;
  be_u32 surfacearchetype;
};
static_assert(sizeof(VehicleSoundDesc) == 8);

// One piece of a "cardamage" or "airplanedamage" record.
struct VehicleDamagePieceDesc {
  be_f32 minvel;
  be_f32 maxvel;
  VehicleV3 direction;
  be_f32 angle;  // the cosine of the degrees given
  be_f32 factor;
  be_s32 bullet;
  be_s32 detachable;
  VehicleV3 upaxis;
  be_s32 parent;  // the index of a piece of the same list, -1 for none
  be_s32 hinged;
};
static_assert(sizeof(VehicleDamagePieceDesc) == 56);

struct CarDamageDesc {
  VehicleDamagePieceDesc piece[kCarPieces];
};
static_assert(sizeof(CarDamageDesc) == 1400);

struct AirplaneDamageDesc {
  VehicleDamagePieceDesc piece[kAirplanePieces];
};
static_assert(sizeof(AirplaneDamageDesc) == 112);

struct CarDesc {
  be_u32 visual;
  be_u32 sim;
  be_ptr<CarDamageDesc> damage;  // the name's CRC until fixed up, then the record or null
  be_s32 fourdoor;
  be_s32 lights;
  be_s32 onlylod0;
  be_s32 playerallowed;
  be_s32 personshootable;
  be_s32 forkliftanims;
  be_s32 drawhealth;
  be_s32 taxisign;
  VehicleCameraDesc camera;
  VehicleWheelDesc frontwheels;
  VehicleWheelDesc rearwheels;
  VehicleDoorDesc door;
  VehicleShadowDesc shadow;
  be_s32 pieceExist[kCarPieces];
  be_f32 healthDamagefactor;
  be_f32 healthCollisiondamage;
  be_f32 healthGibhealth;
  be_f32 healthSwinghealth;
  be_u32 healthFireparticles;
  be_f32 healthBurntime;
  VehicleExplodeDesc explode;
  VehiclePsysDesc psys;
  VehicleHaloDesc groundHalo;
  VehicleColoursDesc color;
  VehicleSoundDesc sound;
};
static_assert(sizeof(CarDesc) == 492);
static_assert(offsetof(CarDesc, camera) == 44 && offsetof(CarDesc, frontwheels) == 84 &&
              offsetof(CarDesc, pieceExist) == 188 && offsetof(CarDesc, healthDamagefactor) == 288 &&
              offsetof(CarDesc, color) == 360);

struct AirplaneDesc {
  be_u32 visual;
  be_u32 sim;
  be_ptr<AirplaneDamageDesc> damage;
  be_s32 fourdoor;
  be_s32 lights;
  be_s32 onlylod0;
  be_s32 playerallowed;
  be_s32 personshootable;
  be_s32 drawhealth;
  VehicleCameraDesc camera;
  VehicleWheelDesc frontwheels;
  VehicleWheelDesc rearwheels;
  VehicleDoorDesc door;
  VehicleShadowDesc shadow;
  be_s32 pieceExist[kAirplanePieces];
  be_f32 healthDamagefactor;
  be_f32 healthCollisiondamage;
  be_f32 healthGibhealth;
  be_f32 healthSwinghealth;
  be_f32 healthBurntime;  // "fireparticles" is psys.fire
  VehicleExplodeDesc explode;
  VehiclePsysDesc psys;
  VehicleHaloDesc groundHalo;
  VehicleColoursDesc color;
  VehicleSoundDesc sound;
};
static_assert(sizeof(AirplaneDesc) == 388);
static_assert(offsetof(AirplaneDesc, camera) == 36 && offsetof(AirplaneDesc, pieceExist) == 180 &&
              offsetof(AirplaneDesc, psys) == 220);

struct VehicleSuspensionDesc {
  be_f32 zeroheight;
  be_f32 length;
  be_f32 spring;
  be_f32 compressdamping;
  be_f32 decompressdamping;
  be_f32 antiroll;
};
static_assert(sizeof(VehicleSuspensionDesc) == 24);

struct VehicleSpeedPoint {
  be_f32 speed;
  be_f32 accel;
  be_f32 steer;  // radians
};
struct VehicleSlipPoint {
  be_f32 slipangle;  // radians
  be_f32 friction;
};
struct VehicleHandbrakePoint {
  be_f32 time;
  be_f32 frontfactor;
  be_f32 rearfactor;
};
static_assert(sizeof(VehicleSpeedPoint) == 12 && sizeof(VehicleSlipPoint) == 8 && sizeof(VehicleHandbrakePoint) == 12);

struct CarSimDesc {
  be_f32 mass;
  VehicleV3 masscenter;
  VehicleV3 inertia;
  VehicleSuspensionDesc frontsuspension;
  VehicleSuspensionDesc rearsuspension;
  be_s32 numSpeedcurve;
  VehicleSpeedPoint speedcurve[kVehicleSimMaxCurve];
  be_s32 numSlipcurve;
  VehicleSlipPoint slipcurve[kVehicleSimMaxCurve];
  be_s32 numHandbrakecurve;
  VehicleHandbrakePoint handbrakecurve[kVehicleSimMaxCurve];
  be_f32 frictionAir;
  be_f32 frictionBrake;
  be_f32 frictionFixed;
  be_f32 frictionRoll;
  be_f32 fakeDownforce;
  be_f32 fakeSlidefriction;
  be_s32 drive;  // 0 "front", 1 "rear", 2 "4wd"
  be_f32 steerspeed;
};
static_assert(sizeof(CarSimDesc) == 760);

struct AirplaneSimDesc {
  CarSimDesc car;  // the same fields, then the flight settings
  be_s32 onrail;
  be_f32 liftcoefficient;
  be_f32 dragcoefficient;
  be_f32 wingarea;
  be_f32 airacceleration;
  be_f32 maxairspeed;
  be_f32 airturnspeed;
};
static_assert(sizeof(AirplaneSimDesc) == 788);

// Register "car" with "cardamage", "airplane" with "airplanedamage", "carsim" and
// "airplanesim".
void CarDesc_Register();
void AirplaneDesc_Register();
void CarSimDesc_Register();
void AirplaneSimDesc_Register();
// The "damage" name becomes the damage record of that name (null when there is none);
// safe to run again over a fixed-up record.
void CarDesc_Fixup(void* record);
void AirplaneDesc_Fixup(void* record);

extern const DescriptorEntry aCarDescriptor[kCarDescEntries];
extern const DescriptorEntry aAirplaneDescriptor[kAirplaneDescEntries];
extern const DescriptorEntry aCarDamageDescriptor[kVehicleDamageDescEntries];
extern const DescriptorEntry aAirplaneDamageDescriptor[kVehicleDamageDescEntries];
extern const DescriptorEntry aCarSimDescriptor[kCarSimDescEntries];
extern const DescriptorEntry aAirplaneSimDescriptor[kAirplaneSimDescEntries];
