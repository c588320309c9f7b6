// The records of the player's data files: "player" (the hero's set-up), "strugglegraphic"
// (the struggle move's on-screen cue) and "torvoobjects" (read by nothing; registered so
// that files holding it parse). playermgr.h declares their registration functions.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/types.h"

struct PlayerAimCurvePoint {
  be_f32 input;     // "input"
  be_f32 response;  // "response"
};

// The "player" record, grouped as the files group it.
struct PlayerDesc {
  // person
  be_u32 personDesc;  // "persondesc"
  be_u32 charDesc;    // "chardesc"
  be_u32 animDesc;    // "animdesc"
  // face
  be_f32 turnSpeed;       // "turnspeed"
  be_f32 angleThreshold;  // "anglethreshold"
  // movement
  be_f32 acc;        // "acc"
  be_f32 dec;        // "dec"
  be_f32 aimFactor;  // "aimfactor"
  be_s32 aimCurveCount;
  PlayerAimCurvePoint aimCurve[10];  // "aimcurve"
  // plunger
  be_u32 plungerMesh;     // "mesh"
  be_u32 plungerRopeTex;  // "ropetex"
  // pickuptotals
  be_s32 notes;       // "notes"
  be_s32 sheetMusic;  // "sheetmusic"
  be_s32 kids;        // "kids"
  // randomidle
  be_f32 randomIdleBaseTime;  // "basetime"
  be_f32 randomIdleVariance;  // "variance"
  // vosetup
  be_u32 voSetupFunction;  // "function"
  // Input
  be_u32 moveAdjustment;  // "moveadjustment"
  // Life
  be_u32 lifeCount;  // "lifecount"
  // hammerthrow
  be_u32 hammerEnterText;   // "EnterText"
  be_u32 hammerExitText;    // "ExitText"
  be_f32 hammerThreshold;   // "Threshold"
  be_f32 hammerRadius;      // "Radius"
  // listener
  be_f32 listenerRadius;  // "Radius"
  // VundStomp (the ride)
  be_s32 doVundStomp;       // "DoVundStomp"
  be_f32 rideAcceleration;  // "Acceleration"
  be_f32 rideIdleSpeed;     // "IdleSpeed"
  u8 reserved[8];
};
static_assert(sizeof(PlayerDesc) == 196);

struct StruggleGraphicEntry {
  be_u32 texture;  // "texture"
  be_f32 xpos, ypos, width, height;
};

// The "strugglegraphic" record: only "tint", "alpha" and the first entry are drawn.
struct StruggleGraphicDesc {
  be_f32 tint;     // "tint"
  be_f32 alpha;    // "alpha"
  be_f32 hiTint;   // "hitint"
  be_f32 hiAlpha;  // "hialpha"
  be_s32 count;
  StruggleGraphicEntry array[2];  // "array"
};
static_assert(sizeof(StruggleGraphicDesc) == 60);

// The "torvoobjects" record.
struct TorvoObjectsDesc {
  be_s32 heavyCount;
  be_u32 heavyObjects[32];  // "heavyobject" "name"
  be_s32 energyCount;
  be_u32 energyObjects[32];  // "energyobject" "name"
};
static_assert(sizeof(TorvoObjectsDesc) == 264);

constexpr u32 kPlayerDescType = CrcLower("player");
constexpr u32 kStruggleGraphicDescType = CrcLower("strugglegraphic");
constexpr u32 kTorvoObjectsDescType = CrcLower("torvoobjects");
