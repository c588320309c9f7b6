/*
 * Builds the tables that tell DescMgr how to read car and airplane records, with their damage and
 * sim records, from named text fields into structs. Small constexpr helpers make one entry per
 * field, holding its offset, default and range, and macros string those entries into runs that the
 * car and airplane tables share. The four register functions hand the tables to DescMgr and then
 * ask it to keep their values in range. A car or airplane record first holds its damage record's
 * name as a CRC, and its fixup swaps that for a pointer to the record.
 */
#include "player/vehicledesc.h"

#include <cstddef>

#include "player/carcomponent.h"

// A piece's position here is its number. It picks the element of pieceExist and of the damage
// record, and it is the value stored for a damage piece's "parent", so reordering the names
// changes all three together. For example "bumper_f" is 1 and "hood" is 17.
const char* const kCarPieceNames[kCarPieces] = {
    "bumper_b", "bumper_f", "fender_lb", "fender_lf", "fender_rb",     "fender_rf",     "window_b", "window_f", "window_lb",
    "window_lf", "window_rb", "window_rf", "door_lb",  "door_lf",  "door_rb", "door_rf", "grill",     "hood",
    "trunk",    "panel_r",  "roof_obj", "sidemirror_lf", "sidemirror_rf", "tire",     "sign",
};

namespace {

// The airplane's two pieces have no names.
const char* const kAirplanePieceNames[kAirplanePieces] = {nullptr, nullptr};
// The position is the value stored in the drive field: 0 for "front", 1 for "rear", 2 for "4wd".
// VEHICLE_SIM passes the count 3 by hand, so a new name needs that number raised too.
const char* const kDriveNames[] = {"front", "rear", "4wd"};

// Opens a named group in a flat table that has no closing entry: the fields that follow belong to
// it until the next group. That is how "radius" can appear under both "frontwheels" and
// "rearwheels". The plain groups below pass offset 0, because their fields carry offsets from the
// start of the record.
constexpr DescriptorEntry Group(u32 offset, const char* tag) { return DescEntry(kDescGroup, offset, tag); }

// A list read element by element into count consecutive elements of `stride` bytes; the
// number read is kept at countOffset.
constexpr DescriptorEntry List(const char* tag, u32 offset, s32 count, u32 countOffset, u32 stride) {
  // A list has the same kind as a plain group and differs by its count, countOffset and length.
  // The fields after it use offsets within one element, not within the record.
  DescriptorEntry e = DescEntry(kDescGroup, offset, tag);
  e.count = count;
  e.countOffset = countOffset;
  // Length holds the byte size of one element here, while in Lod it holds a number of levels.
  e.length = stride;
  return e;
}

// A list whose element is picked by the element's "name".
constexpr DescriptorEntry Named(const char* tag, u32 offset, const char* const* names, s32 count, u32 stride) {
  // No countOffset is set, since elements sit at fixed places given by the name's index. With a
  // stride of 4, "hood" at index 17 lands 68 bytes past the start of the array.
  DescriptorEntry e = DescEntry(kDescGroup, offset, tag);
  e.select = "name";
  // The cast is there because the entry's field is a pointer to non-const. The name arrays
  // themselves are const, so nothing may write through it.
  e.names = const_cast<const char**>(names);
  e.count = count;
  e.length = stride;
  return e;
}

// Every number of the vehicle records has a range: what is read beyond it is clamped to it
// (DescMgr::KeepInRange), so no simulation or drawing meets a number that breaks it.
constexpr DescriptorEntry Float(u32 offset, const char* name, f32 value, f32 lo, f32 hi) {
  return DescRanged(DescFloatEntry(offset, name, value), lo, hi, 0.0f);
}

// An angle given in degrees, kept in radians, with its range in degrees.
constexpr f32 kRad = 0.017453292f;
// The default is already in radians while the two limits are in degrees, so the arguments must not
// be mixed up. The door's maxangle passes 0.785398 (45 degrees) with limits 0 and 180, which
// become 0 and about 3.1416.
constexpr DescriptorEntry Angle(u32 offset, const char* name, f32 radians, f32 loDegrees, f32 hiDegrees) {
  return DescRanged(DescAngleEntry(offset, name, radians), loDegrees * kRad, hiDegrees * kRad, 0.0f);
}
// A plain alias, so an entry has whatever range DescCosAngleEntry itself gives it. The default is
// handed over in degrees, as with the 180 of a damage piece's angle.
constexpr auto CosAngle = DescCosAngleEntry;

// Sets the default as a raw 32-bit word, which Bool, Name and Enum share. Float defaults go
// through DescFloatEntry instead, so a float passed here would be converted to an integer.
constexpr DescriptorEntry Word(u32 kind, u32 offset, const char* name, u32 value) {
  DescriptorEntry e = DescEntry(kind, offset, name);
  e.defaultWord = value;
  return e;
}
constexpr DescriptorEntry Bool(u32 offset, const char* name, u32 value) { return Word(kDescBool, offset, name, value); }
// The field receives the CRC of the name. The default of 0 stands for no name, which is how
// FixDamage reads it.
constexpr DescriptorEntry Name(u32 offset, const char* name, u32 value = 0) {
  return Word(kDescCrc, offset, name, value);
}

// One pair of limits serves all three components, so a vector whose axes need different ranges
// can't be described with this helper.
constexpr DescriptorEntry Vector(u32 offset, const char* name, f32 x, f32 y, f32 z, f32 lo, f32 hi) {
  return DescRanged(DescVectorEntry(offset, name, x, y, z), lo, hi, 0.0f);
}

// The ranges: lengths and offsets in metres, speeds in metres (or degrees) a second.
constexpr f32 kLength = 100.0f, kPositive = 1000.0f, kLarge = 1e6f;

// One "mesh" entry covers kVehicleLods levels, so the field at this offset must have room for that
// many CRCs. No default is set here.
constexpr DescriptorEntry Lod(u32 offset, const char* name) {
  DescriptorEntry e = DescEntry(kDescLodCrc, offset, name);
  e.length = kVehicleLods;
  return e;
}

// The stored value is the index of the matching name, and count must not exceed the length of
// names. The default is not checked against count, which lets "parent" use 0xFFFFFFFF, a value
// that is no index.
constexpr DescriptorEntry Enum(u32 offset, const char* name, const char* const* names, s32 count, u32 value) {
  DescriptorEntry e = Word(kDescEnum, offset, name, value);
  e.names = const_cast<const char**>(names);
  e.count = count;
  return e;
}

// Default CRC for the sound group's "surfacearchetype"; the other names in these tables default to
// 0.
constexpr u32 kSurfaceArchetype = 0xE352E8D5;

// These macros expand to bare comma-separated entries, so they fit only inside an initialiser, and
// T must have members with these exact names. An entry added here lengthens both the car and the
// airplane table, so kCarDescEntries and kAirplaneDescEntries must grow with it: too small a count
// does not compile, and too large a one leaves zeroed entries at the end. The pitch goes through
// Float rather than Angle, so it is not converted to radians.
#define VEHICLE_CAMERA(T)                                                                 \
  Group(0, "camera"), Vector(offsetof(T, camera.lookat), "lookat", 0, 1.5f, 0, -kLength, kLength),                 \
      Float(offsetof(T, camera.pitch), "pitch", 0, -360, 360),                                                    \
      Float(offsetof(T, camera.mindolly), "mindolly", 5, 0, kPositive),                                           \
      Float(offsetof(T, camera.maxdolly), "maxdolly", 5, 0, kPositive),                                           \
      Float(offsetof(T, camera.minfov), "minfov", 0, 0, 180), Float(offsetof(T, camera.maxfov), "maxfov", 0, 0, 180), \
      Float(offsetof(T, camera.maxfovspeed), "maxfovspeed", 200, 0, kPositive),                                   \
      Float(offsetof(T, camera.fovdistred), "fovdistred", 0.05f, 0, kLength)

// W is the member that holds the wheel pair, and z is the default zoffset: 1 for the front and -1
// for the rear. Steering defaults to 0 for both pairs, so a record has to turn it on for the
// wheels that steer.
#define VEHICLE_WHEELS(T, W, tag, z)                                                                        \
  Group(0, tag), Lod(offsetof(T, W.mesh), "mesh"), Float(offsetof(T, W.radius), "radius", 0.5f, 0, 10),       \
      Float(offsetof(T, W.xoffset), "xoffset", 1, -kLength, kLength),                                        \
      Float(offsetof(T, W.yoffset), "yoffset", 0, -kLength, kLength),                                        \
      Float(offsetof(T, W.zoffset), "zoffset", z, -kLength, kLength), Bool(offsetof(T, W.steering), "steering", 0)

// Adds two groups, "door" and "shadow". The second Group entry matters, because without it the
// shadow's width, length and wheel would be read as fields of the door.
#define VEHICLE_DOOR_SHADOW(T)                                                                                \
  Group(0, "door"), Float(offsetof(T, door.openvel), "openvel", 5, 0, kPositive),                                 \
      Float(offsetof(T, door.closevel), "closevel", 5, 0, kPositive),                                                 \
      Float(offsetof(T, door.friction), "friction", 5, 0, kPositive),                                                 \
      Angle(offsetof(T, door.maxangle), "maxangle", 0.785398f, 0, 180),                                               \
      Float(offsetof(T, door.inertia), "inertia", 1, 0, kLarge), Group(0, "shadow"),                                  \
      Float(offsetof(T, shadow.width), "width", 1, 0, kLength), Float(offsetof(T, shadow.length), "length", 2.5f, 0, kLength), \
      Float(offsetof(T, shadow.wheel), "wheel", 0.7f, 0, kLength)

// The colours are a list, so "rgb" has offset 0 within a VehicleV3 and not within the record. With
// two colours, the second lands sizeof(VehicleV3) bytes after the first and color.count becomes 2.
// The "sound" group after it returns to offsets from the start of the record. Colour components
// stay on the 0 to 255 scale.
#define VEHICLE_EFFECTS(T)                                                                                       \
  Group(0, "explode"), Name(offsetof(T, explode.archetype), "archetype"),                                        \
      Float(offsetof(T, explode.push), "push", 10, 0, kLarge), Name(offsetof(T, explode.ics), "ics"), Group(0, "psys"), \
      Name(offsetof(T, psys.fire), "fire"), Name(offsetof(T, psys.window), "window"),                            \
      Name(offsetof(T, psys.body), "body"), Name(offsetof(T, psys.exhaust), "exhaust"),                          \
      Name(offsetof(T, psys.skid), "skid"), Group(0, "ground_halo"),                                             \
      Float(offsetof(T, groundHalo.hlightWidth), "hlight_width", 1.5f, 0, kLength),                              \
      Float(offsetof(T, groundHalo.hlightLength), "hlight_length", 4.5f, 0, kLength),                            \
      Float(offsetof(T, groundHalo.blightWidth), "blight_width", 1, 0, kLength),                                 \
      Float(offsetof(T, groundHalo.blightLength), "blight_length", 1.5f, 0, kLength),                            \
      List("color", offsetof(T, color.rgb), kVehicleMaxColours, offsetof(T, color.count), sizeof(VehicleV3)),   \
      Vector(0, "rgb", 255, 255, 255, 0, 255), Group(0, "sound"), Name(offsetof(T, sound.horn), "horn"),                 \
      Name(offsetof(T, sound.surfacearchetype), "surfacearchetype", kSurfaceArchetype)

// The whole damage record is an array of pieces starting at offset 0, so the fields are offsets
// within one VehicleDamagePieceDesc. The same names pick the piece and its parent: a car's "hood"
// fills element 17, and a parent of "bumper_f" is stored as 1. The default parent, 0xFFFFFFFF,
// matches no piece and so means none. The count n must be the length of names.
#define VEHICLE_DAMAGE(names, n)                                                                                 \
  Named("piece", 0, names, n, sizeof(VehicleDamagePieceDesc)),                                                   \
      Float(offsetof(VehicleDamagePieceDesc, minvel), "minvel", 1, 0, kPositive),                                \
      Float(offsetof(VehicleDamagePieceDesc, maxvel), "maxvel", 30, 0, kPositive),                               \
      Vector(offsetof(VehicleDamagePieceDesc, direction), "direction", 1, 0, 0, -kLength, kLength),              \
      CosAngle(offsetof(VehicleDamagePieceDesc, angle), "angle", 180),                                           \
      Float(offsetof(VehicleDamagePieceDesc, factor), "factor", 0.5f, 0, kPositive),                             \
      Bool(offsetof(VehicleDamagePieceDesc, bullet), "bullet", 0),                                               \
      Bool(offsetof(VehicleDamagePieceDesc, detachable), "detachable", 1),                                       \
      Vector(offsetof(VehicleDamagePieceDesc, upaxis), "upaxis", 0, 0, 0, -kLength, kLength),                    \
      Enum(offsetof(VehicleDamagePieceDesc, parent), "parent", names, n, 0xFFFFFFFFu),                           \
      Bool(offsetof(VehicleDamagePieceDesc, hinged), "hinged", 1)

// P is pasted in front of the member names, so one macro serves a struct that has these fields
// itself and one that holds them in a member. The three curves are lists of at most
// kVehicleSimMaxCurve points, each with its own count field, and their point fields are offsets
// within a point. Mass has a floor of 1, so a record can't give a body no mass. Steer and
// slipangle are written in degrees and kept in radians: a steer of 80 becomes about 1.396.
#define VEHICLE_SIM(T, P)                                                                                         \
  Group(0, "body"), Float(offsetof(T, P mass), "mass", 1000, 1, kLarge),                                           \
      Vector(offsetof(T, P masscenter), "masscenter", 0, 0, 0, -kLength, kLength),                                \
      Vector(offsetof(T, P inertia), "inertia", 1, 1, 1, 0, 1e9f), VEHICLE_SUSPENSION(T, P frontsuspension, "frontsuspension"), \
      VEHICLE_SUSPENSION(T, P rearsuspension, "rearsuspension"),                                                  \
      List("speedcurve", offsetof(T, P speedcurve), kVehicleSimMaxCurve, offsetof(T, P numSpeedcurve),            \
           sizeof(VehicleSpeedPoint)),                                                                            \
      Float(offsetof(VehicleSpeedPoint, speed), "speed", 0, 0, kLength),                                          \
      Float(offsetof(VehicleSpeedPoint, accel), "accel", 0, -kLength, kLength),                                   \
      Angle(offsetof(VehicleSpeedPoint, steer), "steer", 0, -80, 80),                                             \
      List("slipcurve", offsetof(T, P slipcurve), kVehicleSimMaxCurve, offsetof(T, P numSlipcurve),               \
           sizeof(VehicleSlipPoint)),                                                                             \
      Angle(offsetof(VehicleSlipPoint, slipangle), "slipangle", 0, -90, 90),                                      \
      Float(offsetof(VehicleSlipPoint, friction), "friction", 0, 0, kLength),                                     \
      List("handbrakecurve", offsetof(T, P handbrakecurve), kVehicleSimMaxCurve, offsetof(T, P numHandbrakecurve), \
           sizeof(VehicleHandbrakePoint)),                                                                        \
      Float(offsetof(VehicleHandbrakePoint, time), "time", 0, 0, kLength),                                        \
      Float(offsetof(VehicleHandbrakePoint, frontfactor), "frontfactor", 0, 0, kLength),                          \
      Float(offsetof(VehicleHandbrakePoint, rearfactor), "rearfactor", 0, 0, kLength), Group(0, "friction"),      \
      Float(offsetof(T, P frictionAir), "air", 0.002f, 0, kLength),                                               \
      Float(offsetof(T, P frictionBrake), "brake", 0.002f, 0, kLength),                                           \
      Float(offsetof(T, P frictionFixed), "fixed", 0.002f, 0, kLength),                                           \
      Float(offsetof(T, P frictionRoll), "roll", 0.002f, 0, kLength), Group(0, "fake"),                           \
      Float(offsetof(T, P fakeDownforce), "downforce", 0, 0, kLarge),                                             \
      Float(offsetof(T, P fakeSlidefriction), "slidefriction", 0, 0, kLength), Group(0, "settings"),              \
      Enum(offsetof(T, P drive), "drive", kDriveNames, 3, 0), Float(offsetof(T, P steerspeed), "steerspeed", 5, 0, kLength)

// This can stand below VEHICLE_SIM, which uses it, because a macro is expanded where it is used
// and both are defined before the sim tables. S may be a path with a prefix, such as
// car.frontsuspension for the airplane.
#define VEHICLE_SUSPENSION(T, S, tag)                                                                              \
  Group(0, tag), Float(offsetof(T, S.zeroheight), "zeroheight", 0, -10, 10),                                     \
      Float(offsetof(T, S.length), "length", 0.5f, 0, 10), Float(offsetof(T, S.spring), "spring", 70, 0, kLarge), \
      Float(offsetof(T, S.compressdamping), "compressdamping", 8, 0, kLarge),                                     \
      Float(offsetof(T, S.decompressdamping), "decompressdamping", 8.5f, 0, kLarge),                              \
      Float(offsetof(T, S.antiroll), "antiroll", 25, 0, kLarge)

}  // namespace

// The "damage" entry writes a CRC into the field that CarDesc_Fixup later turns into a pointer,
// while "visual" and "sim" are left as CRCs by that fixup. Under "piece", the stride of 4 makes
// pieceExist an array of 32-bit flags, and "exist" has offset 0 within one flag. Its default is 1,
// so a piece is present unless the record says otherwise.
const DescriptorEntry aCarDescriptor[kCarDescEntries] = {
    Group(0, "desc"),
    Name(offsetof(CarDesc, visual), "visual"),
    Name(offsetof(CarDesc, sim), "sim"),
    Name(offsetof(CarDesc, damage), "damage"),
    Bool(offsetof(CarDesc, fourdoor), "fourdoor", 1),
    Bool(offsetof(CarDesc, lights), "lights", 1),
    Bool(offsetof(CarDesc, onlylod0), "onlylod0", 0),
    Bool(offsetof(CarDesc, playerallowed), "playerallowed", 0),
    Bool(offsetof(CarDesc, personshootable), "personshootable", 0),
    Bool(offsetof(CarDesc, forkliftanims), "forkliftanims", 0),
    Bool(offsetof(CarDesc, drawhealth), "drawhealth", 0),
    Bool(offsetof(CarDesc, taxisign), "taxisign", 0),
    VEHICLE_CAMERA(CarDesc),
    VEHICLE_WHEELS(CarDesc, frontwheels, "frontwheels", 1),
    VEHICLE_WHEELS(CarDesc, rearwheels, "rearwheels", -1),
    VEHICLE_DOOR_SHADOW(CarDesc),
    Named("piece", offsetof(CarDesc, pieceExist), kCarPieceNames, kCarPieces, 4),
    Bool(0, "exist", 1),
    Group(0, "health"),
    Float(offsetof(CarDesc, healthDamagefactor), "damagefactor", 0.1f, 0, kPositive),
    Float(offsetof(CarDesc, healthCollisiondamage), "collisiondamage", 1, 0, kPositive),
    Float(offsetof(CarDesc, healthGibhealth), "gibhealth", 0.5f, 0, kPositive),
    Float(offsetof(CarDesc, healthSwinghealth), "swinghealth", 0.5f, 0, kPositive),
    Name(offsetof(CarDesc, healthFireparticles), "fireparticles"),
    Float(offsetof(CarDesc, healthBurntime), "burntime", 5, 0, 3600),
    VEHICLE_EFFECTS(CarDesc),
};

// Follows the car's table but has no "forkliftanims" or "taxisign". Here the health group's
// "fireparticles" writes psys.fire, the same field that "fire" in the psys group writes, so the
// two names share one value; the car keeps a separate healthFireparticles.
const DescriptorEntry aAirplaneDescriptor[kAirplaneDescEntries] = {
    Group(0, "desc"),
    Name(offsetof(AirplaneDesc, visual), "visual"),
    Name(offsetof(AirplaneDesc, sim), "sim"),
    Name(offsetof(AirplaneDesc, damage), "damage"),
    Bool(offsetof(AirplaneDesc, fourdoor), "fourdoor", 1),
    Bool(offsetof(AirplaneDesc, lights), "lights", 1),
    Bool(offsetof(AirplaneDesc, onlylod0), "onlylod0", 0),
    Bool(offsetof(AirplaneDesc, playerallowed), "playerallowed", 0),
    Bool(offsetof(AirplaneDesc, personshootable), "personshootable", 0),
    Bool(offsetof(AirplaneDesc, drawhealth), "drawhealth", 0),
    VEHICLE_CAMERA(AirplaneDesc),
    VEHICLE_WHEELS(AirplaneDesc, frontwheels, "frontwheels", 1),
    VEHICLE_WHEELS(AirplaneDesc, rearwheels, "rearwheels", -1),
    VEHICLE_DOOR_SHADOW(AirplaneDesc),
    Named("piece", offsetof(AirplaneDesc, pieceExist), kAirplanePieceNames, kAirplanePieces, 4),
    Bool(0, "exist", 1),
    Group(0, "health"),
    Float(offsetof(AirplaneDesc, healthDamagefactor), "damagefactor", 0.1f, 0, kPositive),
    Float(offsetof(AirplaneDesc, healthCollisiondamage), "collisiondamage", 1, 0, kPositive),
    Float(offsetof(AirplaneDesc, healthGibhealth), "gibhealth", 0.5f, 0, kPositive),
    Float(offsetof(AirplaneDesc, healthSwinghealth), "swinghealth", 0.5f, 0, kPositive),
    Name(offsetof(AirplaneDesc, psys.fire), "fireparticles"),
    Float(offsetof(AirplaneDesc, healthBurntime), "burntime", 5, 0, 3600),
    VEHICLE_EFFECTS(AirplaneDesc),
};

// The car and airplane damage tables have the same number of entries, since the piece count goes
// into the first entry and the parent's names rather than adding entries.
const DescriptorEntry aCarDamageDescriptor[kVehicleDamageDescEntries] = {VEHICLE_DAMAGE(kCarPieceNames, kCarPieces)};
const DescriptorEntry aAirplaneDamageDescriptor[kVehicleDamageDescEntries] = {
    VEHICLE_DAMAGE(kAirplanePieceNames, kAirplanePieces)};

// The second argument is left empty on purpose: CarSimDesc holds the sim fields directly, so the
// members need no prefix.
const DescriptorEntry aCarSimDescriptor[kCarSimDescEntries] = {VEHICLE_SIM(CarSimDesc, )};

// The shared fields are reached through the car member. The entries after VEHICLE_SIM open no
// group of their own, so they continue its last one, "settings", and a record gives onrail,
// wingarea and the rest there, beside drive and steerspeed. A group added at the end of
// VEHICLE_SIM would move them.
const DescriptorEntry aAirplaneSimDescriptor[kAirplaneSimDescEntries] = {
    VEHICLE_SIM(AirplaneSimDesc, car.),
    Bool(offsetof(AirplaneSimDesc, onrail), "onrail", 0),
    Float(offsetof(AirplaneSimDesc, liftcoefficient), "liftcoefficient", 1.5f, 0, kLength),
    Float(offsetof(AirplaneSimDesc, dragcoefficient), "dragcoefficient", 0.2f, 0, kLength),
    Float(offsetof(AirplaneSimDesc, wingarea), "wingarea", 20, 0, kPositive),
    Float(offsetof(AirplaneSimDesc, airacceleration), "airacceleration", 400, 0, kPositive),
    Float(offsetof(AirplaneSimDesc, maxairspeed), "maxairspeed", 45, 0, kPositive),
    Float(offsetof(AirplaneSimDesc, airturnspeed), "airturnspeed", 100, 0, kPositive),
};

void CarDesc_Register() {
  // The components that name these records come along into every program that reads them.
  VehicleComponentFactories_Link();
  // The size and the entry count must belong to the same struct and table as the type number,
  // since the arguments are passed separately and nothing here ties them together. The fixup is
  // given because a car record refers to a damage record.
  DescMgr::RegisterType((int)kCarDescType, "car", nullptr, CarDesc_Fixup, sizeof(CarDesc), aCarDescriptor,
                        kCarDescEntries, nullptr);
  // No fixup is passed, because this code has no reference in a damage record to resolve.
  DescMgr::RegisterType((int)kCarDamageDescType, "cardamage", nullptr, nullptr, sizeof(CarDamageDesc),
                        aCarDamageDescriptor, kVehicleDamageDescEntries, nullptr);
  // KeepInRange is given just the type number, so it comes after that type's registration. The
  // ranges written in the table depend on this call to be applied, so a newly registered type
  // needs one as well.
  DescMgr::KeepInRange((int)kCarDescType);
  DescMgr::KeepInRange((int)kCarDamageDescType);
}

// Works as CarDesc_Register does, with the airplane's own types, but does not call
// VehicleComponentFactories_Link.
void AirplaneDesc_Register() {
  DescMgr::RegisterType((int)kAirplaneDescType, "airplane", nullptr, AirplaneDesc_Fixup, sizeof(AirplaneDesc),
                        aAirplaneDescriptor, kAirplaneDescEntries, nullptr);
  DescMgr::RegisterType((int)kAirplaneDamageDescType, "airplanedamage", nullptr, nullptr, sizeof(AirplaneDamageDesc),
                        aAirplaneDamageDescriptor, kVehicleDamageDescEntries, nullptr);
  DescMgr::KeepInRange((int)kAirplaneDescType);
  DescMgr::KeepInRange((int)kAirplaneDamageDescType);
}

// The sim record is named by a car's "sim" field but is a type of its own, and CarDesc_Register
// does not register it. A program that reads sim records must call this too.
void CarSimDesc_Register() {
  DescMgr::RegisterType((int)kCarSimDescType, "carsim", nullptr, nullptr, sizeof(CarSimDesc), aCarSimDescriptor,
                        kCarSimDescEntries, nullptr);
  DescMgr::KeepInRange((int)kCarSimDescType);
}

void AirplaneSimDesc_Register() {
  // The size is that of the whole AirplaneSimDesc, which includes the embedded car part that the
  // shared entries fill.
  DescMgr::RegisterType((int)kAirplaneSimDescType, "airplanesim", nullptr, nullptr, sizeof(AirplaneSimDesc),
                        aAirplaneSimDescriptor, kAirplaneSimDescEntries, nullptr);
  DescMgr::KeepInRange((int)kAirplaneSimDescType);
}

namespace {

// FindRef takes the name's CRC on the first run and the record's guest address on a
// later one, so the same record comes back.
template <typename D, typename R>
void FixDamage(void* record, u32 type) {
  // The casts from void* are unchecked, so D must be the struct registered with this fixup, and R
  // must be the struct that belongs to type.
  D* desc = static_cast<D*>(record);
  // The same field holds the reference going in and the pointer coming out, so the value is saved
  // before the field is cleared.
  const u32 ref = desc->damage.addr();
  desc->damage.setAddr(0);
  // A reference of 0 means the record names no damage record, and the pointer stays null without a
  // lookup. Otherwise type limits the search to car or airplane damage records. On a first run a
  // CRC goes in and the record's address is stored; on a second run that address goes in and is
  // stored again.
  if (ref) desc->damage = static_cast<R*>(DescMgr::FindRef(ref, (int)type));
}

}  // namespace

// Pairs the car with its own damage struct and type number. The two must change together, since
// the result of FindRef is cast to the struct without a check.
void CarDesc_Fixup(void* record) { FixDamage<CarDesc, CarDamageDesc>(record, kCarDamageDescType); }
// The airplane has its own damage type, so a damage record registered as "cardamage" is not what
// this lookup asks for.
void AirplaneDesc_Fixup(void* record) {
  FixDamage<AirplaneDesc, AirplaneDamageDesc>(record, kAirplaneDamageDescType);
}
