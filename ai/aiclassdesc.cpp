/*
 * Tells DescMgr how an "aiclass" element fills an AiClassDesc, and gives an agent's variables
 * their start values. The constexpr helpers each build one table row; a group row names the tag
 * that the field rows after it belong to, so the order of rows matters and "faction" can stand
 * under three groups. AiDesc_Register hands the table over. The stop light type has no table and
 * brings its own parser instead.
 */
#include "ai/aiclassdesc.h"

#include <numbers>

#include "core/xmlparse.h"
#include "physics/triggermgr.h"
#include "resources/descmgr.h"

namespace {

constexpr DescriptorEntry Group(const char* tag) { return DescEntry(kDescGroup, 0, tag); }

constexpr DescriptorEntry Float(u32 kind, u32 offset, const char* name, f32 value) {
  DescriptorEntry e = DescEntry(kind, offset, name);
  e.defaultFloat = value;
  return e;
}

// A distance, a rate or a length in its range: what is read beyond it is clamped to it, and
// what is not a number takes the default (DescMgr::KeepInRange), so no listener, fade or
// avoidance meets a radius that is not one.
constexpr DescriptorEntry Ranged(u32 offset, const char* name, f32 value, f32 lo, f32 hi) {
  return DescRanged(Float(kDescFloat, offset, name, value), lo, hi, 0.0f);
}

constexpr DescriptorEntry Word(u32 kind, u32 offset, const char* name) { return DescEntry(kind, offset, name); }

unsigned ParseBits(const char* text) { return TriggerMgr::ParseCollisionFilterStr(text); }
// The formatter is told that out holds XML_BUFFER_SIZE characters, so the caller's buffer must be
// at least that large.
void PrintBits(int value, char* out) { TriggerMgr::ParseCollisionFilterToStr((u32)value, out, XML_BUFFER_SIZE); }

constexpr DescriptorEntry Bits(u32 offset, const char* name) {
  DescriptorEntry e = DescEntry(kDescConverted, offset, name);
  e.convert = ParseBits;
  e.reverseConvert = PrintBits;
  return e;
}

#define C(field) (u32) offsetof(AiClassDesc, field)
// The vision defaults are degrees, while the record holds cosines: hfov 90 is halved and gives cos
// 45, about 0.707, and vfovlower 60 gives 0.5.
const DescriptorEntry aAiClassDesc[] = {
    Group("worlddb"),
    Ranged(C(range), "range", 50.0f, 0.0f, 1000.0f),
    Group("fade"),
    Ranged(C(fadeTime), "time", 1.0f, 0.0f, 1000.0f),
    Group("avoidance"),
    Ranged(C(lookahead), "lookahead", 2.0f, 0.0f, 100.0f),
    Group("animation"),
    Word(kDescBool, C(useTurnAnimations), "useturnanimations"),
    Group("friends"),
    Bits(C(friendsFaction), "faction"),
    Bits(C(friendsObjects), "objects"),
    Group("enemies"),
    Bits(C(enemiesFaction), "faction"),
    Bits(C(enemiesObjects), "objects"),
    Group("neutral"),
    Bits(C(neutralFaction), "faction"),
    Bits(C(neutralObjects), "objects"),
    Group("vision"),
    Float(kDescCosHalfAngle, C(hfov), "hfov", 90.0f),
    Float(kDescCosAngle, C(vfovUpper), "vfovupper", 30.0f),
    Float(kDescCosAngle, C(vfovLower), "vfovlower", 60.0f),
    Group("goals"),
    Word(kDescCrc, C(function), "function"),
    Word(kDescCrc, C(init), "init"),
};
#undef C
// The registration below passes the row count as a plain 24; this stops the build when rows are
// added or removed without changing it.
static_assert(sizeof aAiClassDesc / sizeof aAiClassDesc[0] == 24);

}  // namespace

void AiDesc_Register() {
  DescMgr::RegisterType((int)kAiClassDescType, "aiclass", nullptr, nullptr, (int)sizeof(AiClassDesc), aAiClassDesc,
                        24, nullptr);
  // Puts the limits of the Ranged rows into force for this type: a lookahead of 250 is read as
  // 100.
  DescMgr::KeepInRange((int)kAiClassDescType);
  DescMgr::RegisterType((int)kAiStopLightDescType, "aistoplight", AiStopLightDesc_ParseXML, nullptr,
                        (int)kAiStopLightDescSize, nullptr, 0, AiStopLightDesc_FlipEndian);
}

void AiStopLightDesc_FlipEndian(void*) {}

// Pointers are set to null without releasing what they refer to, so whoever owns the car, person
// or callbacks must have let go of them before a Clear.
void AiNpcVariables::Init() {
  mpCarSim = nullptr;
  mpVehicle = nullptr;
  mpPerson = nullptr;
  mAreaSector = -1;
  mMapId = -1;
  mRoadSection = -1;
  mIntersection = -1;
  mSidewalk = 0.5f;
  mSegment = 0;
  mDirection = 0;
  mLane = 0;
  mPrevLane = 0;
  mFlags = 0;
  mNameId = 0;
  mpTurnOwner = nullptr;
  // One full turn a second, so turning right round takes half a second.
  mTurnRate = 2.0f * std::numbers::pi_v<f32>;
  mTargetYaw = 0.0f;
  mHomeAngle = 0.0f;
  mHome = {0, 0, 0};
  mDestination = {0, 0, 0};
  mFrameTime = 0.0f;
  mUpdateLevel = 0;
  mpClass = nullptr;
  mpDeathCB = nullptr;
  mpLeaveVehicleCB = nullptr;
  mpDeleteCB = nullptr;
  mpVoLookup = nullptr;
  // A level plane through the origin, with its normal straight up.
  mGndPlane = {{0.0f, 1.0f, 0.0f}, 0.0f};
}
