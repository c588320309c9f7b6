// Descriptor-driven firearms: the "weapon" record and the Weapon that fires it.
//
// A Weapon keeps the firing clocks, the clip, the spread, the hit-scan shots with their
// impact marks, effects, sounds and bullet events, the tracers, the muzzle light and
// flash, the spent casings and the aiming laser. Its owner feeds it the matrix it is held
// at and the aim point every frame, presses and releases the trigger, updates it and
// draws its extras; after an update mShot tells whether it fired. A flame weapon fires no
// rays: it carries its flame object along and switches it with the trigger.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "render/lightmgr.h"

class Component;
class ComponentContainer;
class PersonSim;
class SurfacePropertiesComponent;
class hkRigidBody;
struct Mesh3d;
namespace Corvanth::Sound {
class SoundEmitter;
}

// The "weapon" record (stored, big-endian).
struct WeaponDesc {
  be_u32 meshes[4];  // "meshes" "weapon": the name and its "_lod1" to "_lod3" forms
  be_s32 infinite;
  be_s32 clipSize;  // below 1: unlimited
  be_s32 automatic;
  be_f32 maxRate;     // least time between shots
  be_f32 repeatRate;  // interval of a held trigger
  be_f32 maxRateAkimbo;
  be_f32 repeatRateAkimbo;
  be_f32 spreadMin, spreadMax, spreadIncrease, spreadFallRate;
  be_f32 range;
  be_f32 energy;  // what the bullet can pass through
  be_f32 volume;
  be_f32 damage;
  be_u32 soundName, loopName, stopName, reloadName;
  be_u32 grenade;
  be_u32 flame;     // the flame object's archetype; set: a flame weapon
  be_s32 multiple;  // pellets a shot
  be_s32 knockdown;
  be_s32 rumble;
  be_f32 rumbleTime;
  be_f32 shakeStrength;
  be_f32 shakeTime;
  be_f32 tracerColour[4];  // red, green, blue, alpha
  be_u32 muzzleFlash;      // archetype
  be_f32 muzzleOffset[3];  // in weapon space
  be_s32 cartridgesOn;
  be_f32 ejectOffset[3];  // in weapon space
  be_f32 ejectVel[3];     // in weapon space
  be_u32 laserMesh;
  be_s32 laserOn;
  be_f32 laserMinSize, laserMaxSize;
  be_f32 laserScaleDist;  // where the dot reaches its largest size
  be_s32 animType;        // 0 "default" .. 8 "uzi"
  be_u32 meleeAnim, reloadInAnim, reloadAnim, reloadOutAnim, recoilAnim, recoilAkimboAnim;
  be_f32 recoilAngle;  // radians
  be_u32 reloadDropClip;
  be_s32 highCaliber;
};
static_assert(sizeof(WeaponDesc) == 244);
static_assert(offsetof(WeaponDesc, infinite) == 16);
static_assert(offsetof(WeaponDesc, spreadMin) == 44);
static_assert(offsetof(WeaponDesc, soundName) == 76);
static_assert(offsetof(WeaponDesc, multiple) == 100);
static_assert(offsetof(WeaponDesc, tracerColour) == 124);
static_assert(offsetof(WeaponDesc, muzzleFlash) == 140);
static_assert(offsetof(WeaponDesc, cartridgesOn) == 156);
static_assert(offsetof(WeaponDesc, laserMesh) == 184);
static_assert(offsetof(WeaponDesc, animType) == 204);
static_assert(offsetof(WeaponDesc, recoilAngle) == 232);
static_assert(offsetof(WeaponDesc, highCaliber) == 240);

constexpr u32 kWeaponDescType = 0x6933A7E6;  // Str_Crc32 of "weapon"
constexpr int kWeaponDescEntries = 59;

// One hit of a shot: a world body, or a person (body null).
struct WeaponRayHit {
  hkRigidBody* mpBody;
  PersonSim* mpPerson;
  float mFraction;  // 0 at the muzzle, 1 at the end of the range
  V_t mNormal;
};

// What a weapon asks of the persons; the person manager hands these over while it exists
// (Weapon::SetPersonCalls). Without them shots and the laser see only the world's bodies.
struct WeaponPersonCalls {
  // The nearest maxHits hits of world bodies and persons, nearest first; their number.
  int (*rayCastList)(const V_t* from, const V_t* to, u32 filter, WeaponRayHit* hits, int maxHits);
  // The nearest hit of the world or a person: 1 with its fraction and normal.
  int (*rayCast)(const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal);
  // The surface a person is made of, or null.
  SurfacePropertiesComponent* (*surface)(PersonSim* person);
};

class Weapon {
 public:
  static constexpr int kMaxTracers = 5;
  static constexpr int kMaxHits = 10;
  static constexpr u32 kFilterInfo = 0x29;  // "layer_bullet", group 0
  static constexpr float kTracerLife = 0.164f;
  static constexpr u32 kHoleTexture = 0x44BDE87A;  // exit holes, tracers and the laser dot
  static constexpr int kMsgStart = (int)0x9F79558F;
  static constexpr int kMsgStop = (int)0xB95616B6;
  static constexpr int kMeshAnimType = (int)0x9559F1E5;

  struct Tracer {
    V_t start, end;
    float age;         // seconds
    float life;        // seconds
    float brightness;  // 0.5 to 1
  };

  Weapon(const WeaponDesc* desc, int tag);
  ~Weapon();
  Weapon(const Weapon&) = delete;
  Weapon& operator=(const Weapon&) = delete;

  // The matrix the weapon is held at.
  void SetVisualMtx(const Mtx_t* m);
  // The muzzle from the held matrix, the aim point and the unit way to it with a basis
  // around it for the spread.
  void SetAimPos(const V_t* aim);
  // The trigger pressed: 1 when the clip is unlimited or shots are left.
  int StartFiring();
  void StopFiring();
  void Update(float dt);
  // One pellet; side 0 mirrors the casing's ejection. Called by Update.
  void Fire(int side, int firstPellet);
  // The tracers, the laser beam and its dot (inside a render callback).
  void RenderExtras();

  static void SetPersonCalls(const WeaponPersonCalls* calls);
  // Places a muzzle flash's mesh animation after the weapon moved the object (weapon.cpp
  // sets it to the mesh animation's Place).
  inline static void (*spMeshAnimPlaced)(Component* meshAnim, const Mtx_t* objectMtx) = nullptr;

  const WeaponDesc* mpDesc;
  int mTag;
  V_t mMuzzlePos;
  V_t mAimPos;
  V_t mAimDir;  // unit, from the muzzle to the aim point
  V_t mSide, mUp;
  Mtx_t mVisualMtx;
  int mFiring = 0;  // the trigger is held
  float mShotClock = 0.0f, mRepeatClock = 0.0f;
  float mSpread;
  int mShot = 0;  // fired in the last update
  s32 mShotsLeft;
  Corvanth::Sound::SoundEmitter* mpLoopEmitter = nullptr;
  ComponentContainer* mpFlame = nullptr;
  int mLaserHit = 0;
  float mLaserDist = 0.0f;
  V_t mLaserNormal = {0, 0, 0};
  Mesh3d* mpLaserMesh = nullptr;
  ComponentContainer* mpMuzzleFlash = nullptr;
  float mFlash = 0.0f;  // flash intensity, 0 to 1
  Light mLight;
  int mNumTracers = 0;
  Tracer* mpTracers = nullptr;

 private:
  bool Unlimited() const;
  // Positive intervals; without any a held trigger fires once an update.
  bool ClocksRun() const;
  void DropBacklog();
  void StopLoop();
  int CastList(const V_t& from, const V_t& to, WeaponRayHit* hits);
  static void ImpactMtx(Mtx_t* out, const V_t& dir, const V_t& normal, const V_t& at);
};

// Registers the "weapon" descriptor type.
void WeaponDesc_Register();
