// Rain: the "rain" descriptor and the manager that fades a level between dry and rainy
// weather. Its visible effect is the rain fog that scripts choose; a drop emitter runs around
// the world grid's focus while it rains.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"

class NomvexClassTable;

constexpr u32 kRainDescType = 0xB7528AAD;  // Str_Crc32("rain")
constexpr u32 kRainTexture = 0x44BDE87A;   // the drop texture's name CRC

// The stored record: big-endian, read in place.
struct RainDesc {
  be_f32 dropWidth;
  be_f32 dropHeight;
  be_f32 startHeight;
  be_f32 alphaFactor;
  be_f32 splashWidth;
  be_f32 splashHeight;
  be_f32 splashPlaneHeight;
  be_f32 splashLife;
  be_f32 fallDir[3];
  be_f32 maxPerSec;
  be_f32 fallDirRand[3];
  be_f32 fallSpeed;
  be_f32 innerRadius;
  be_f32 outerRadius;
  be_s32 maxSplashes;
  be_s32 maxDrops;
};
static_assert(sizeof(RainDesc) == 80);
static_assert(offsetof(RainDesc, fallDir) == 0x20 && offsetof(RainDesc, maxPerSec) == 0x2C &&
              offsetof(RainDesc, fallDirRand) == 0x30 && offsetof(RainDesc, maxSplashes) == 0x48 &&
              offsetof(RainDesc, maxDrops) == 0x4C);

// Registers the "rain" descriptor type.
void RainDesc_Register();

// The velocity of player n, or null: the player manager hands its lookup in while it
// exists (the rain leads its drops by it); null means no player.
extern V_t* (*RainMgr_pPlayerVel)(int player);

// One drop: offset from the emitter centre, age, unit fall direction.
struct RainDrop {
  V_t offset;
  u32 age;
  V_t fall;
  u32 spare;
};
static_assert(sizeof(RainDrop) == 32);

class RainMgr {
 public:
  static constexpr f32 kFadeRate = 0.25f;  // level per second
  static constexpr f32 kFullLevel = 0.5f;
  static constexpr f32 kFastSpeed = 5.5f;  // player speed above which leaving the rain is "at speed"
  static constexpr u32 kBin = 11;

  // Makes the manager from the rain descriptor named id, or from "default" when id is 0 or not
  // found; nothing when neither exists. A second call does nothing.
  static void Create(u32 id);
  static void Destroy();
  static void Init() {}
  static void Enable();
  static void Disable();
  static void TurnOffAndDisable();
  static void Update(f32 dt);
  static void Render();

  static RainMgr* mpMgr;

  // Fields in the stored order of the manager.
  RainDesc mDesc;
  RainDrop* mpDrops;
  u8* mpSplashes;  // max splashes x 16 bytes
  s32 mnSplashes;
  u32 mDescId;
  s32 mbEnabled;
  s32 mbFirstCycle;
  s32 mbRaining;
  s32 mbTurnedOffAtSpeed;
  s32 mbDisableAfterFadeOut;
  s32 mSpare;
  f32 mClock;
  f32 mLevel;
  f32 mFadeRate;
  f32 mCycleTime;
  s32 mnMaxDrops;  // the descriptor's counts brought into range
  s32 mnMaxSplashes;
  f32 mPerSec;

  void UpdateInternal(f32 dt);
  void TurnOn();
  void TurnOff();
  // raining, enabled and fully faded in
  bool IsRaining() const { return mbRaining && mbEnabled && mFadeRate == 0.0f; }

 private:
  RainMgr() = default;
  void EmitDrop(RainDrop* drop);
};

// The draw callback: sets the drop state up, computes the emitter centre and draws no drops.
void RainMgr_RenderCB(void* mgr);
// The emitter centre of the last draw.
extern V_t RainMgr_vCentre;

extern NomvexClassTable RainMgr_pClassTable;
