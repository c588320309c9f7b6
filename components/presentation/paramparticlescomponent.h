// The particle emitter ("paramparticles"): smoke, sparks, dust, splashes and the like.
//
// A parametric emitter: a particle keeps only its start velocity (and, where needed, its
// start position) and a live mark; where it is at any moment follows from its age by the
// constant-acceleration formula, so nothing is integrated frame by frame. Particles are
// born at a fixed rate into a fixed pool of slots (slot k is born k / rate seconds into a
// cycle); a looping emitter reuses the slots in a ring, a one-shot emitter emits the pool
// once. Each particle is drawn as a textured, coloured quad facing the camera (or lying in
// the container's axes) that grows over its life and passes through four colours.
//
// Started and stopped by its messages, by the script functions "particles_start",
// "particles_stop" and "particles_setlocalposnormal", by the persistence reset and by a
// loaded state; it tells its container once when a started emitter has finished.
//
// An emitter whose count or rate is not above 0 (or a one-shot one whose lifetime is not
// above 0) is refused at Init with a console line: it has no pool, never starts and draws
// nothing.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

// One particle without a start position (its position is relative to the emitter).
struct Particle16 {
  V_t vel;
  f32 live;  // 1.0 live, -1.0 born while stopping (never drawn)
};
static_assert(sizeof(Particle16) == 16);

// One particle with a start position (relative to the emitter, or in world space).
struct Particle32 {
  V_t vel;
  f32 live;
  V_t pos;
  f32 pad;
};
static_assert(sizeof(Particle32) == 32);

class ParamParticlesComponent : public Component {
 public:
  static constexpr int kType = (int)0xBFDF3DDE;  // "paramparticles"
  static constexpr u32 kParamBytes = 164;
  static constexpr int kNumParams = 29;

  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyPlacement = 0x462CE4F5, kAtPlacement = 0;  // position then quaternion
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 28;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 32;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 36;
  static constexpr u32 kKeyFinishedMsg = 0x8C1D1043, kAtFinishedMsg = 40;
  static constexpr u32 kKeyCount = 0x9D762289, kAtCount = 44;
  static constexpr u32 kKeyRate = 0xE7965460, kAtRate = 48;
  static constexpr u32 kKeyLifetime = 0x3DE73088, kAtLifetime = 52;
  static constexpr u32 kKeySpeed = 0x0F26FEF6, kAtSpeed = 56;
  static constexpr u32 kKeySpin = 0x297C98F1, kAtSpin = 60;  // radians a second
  static constexpr u32 kKeyRandomVel = 0x7CB5A078, kAtRandomVel = 64;
  static constexpr u32 kKeySpread = 0xD7943D68, kAtSpread = 76;
  static constexpr u32 kKeyAccel = 0x7A76B57B, kAtAccel = 88;
  static constexpr u32 kKeyWidth = 0x118A27C7, kAtWidth = 100;
  static constexpr u32 kKeyHeight = 0x9C822A32, kAtHeight = 104;
  static constexpr u32 kKeyWidthGrowth = 0x27703ECE, kAtWidthGrowth = 108;
  static constexpr u32 kKeyHeightGrowth = 0xAA78333B, kAtHeightGrowth = 112;
  static constexpr u32 kKeyLooping = 0xC806A61B, kAtLooping = 116;
  static constexpr u32 kKeyFaceCamera = 0xF66C33F6, kAtFaceCamera = 120;
  static constexpr u32 kKeyEllipsoid = 0x3E7E0252, kAtEllipsoid = 124;
  static constexpr u32 kKeyWorldSpace = 0xAA9373F5, kAtWorldSpace = 128;
  static constexpr u32 kKeyHidden = 0x348A8C55, kAtHidden = 132;
  static constexpr u32 kKeyRestricted = 0x20CD3C8E, kAtRestricted = 160;
  static constexpr u32 kKeyColour0 = 0x5A6CE323, kAtColour0 = 136;
  static constexpr u32 kKeyColour1 = 0xC365B299, kAtColour1 = 140;
  static constexpr u32 kKeyColour2 = 0xB462820F, kAtColour2 = 144;
  static constexpr u32 kKeyColour3 = 0x2A0617AC, kAtColour3 = 148;
  static constexpr u32 kKeyTexture = 0x82660D72, kAtTexture = 152;
  static constexpr u32 kKeyBlend = 0x22944C2A, kAtBlend = 156;

  // Blend modes: source alpha over, additive, darkening; anything else draws opaque with
  // the alpha test.
  static constexpr u32 kBlendNormal = 0x218568E4, kBlendAdditive = 0xE63BC309, kBlendSubtractive = 0xC7836129;

  // Flag bits.
  static constexpr u8 kFlagPositions = 1, kFlagSpin = 2, kFlagRandomVel = 4, kFlagSpread = 8, kFlagStarted = 16;

  // The render bin and the flag the restricted parameter asks for.
  static constexpr u32 kBin = 11, kRestrictedFlag = 2;

  // params: a block of kParamBytes to copy, or null for zeros.
  ParamParticlesComponent(int name, ComponentContainer* container, const void* params);
  // Hands the pool to the delayed free (a queued draw may still read it this frame).
  ~ParamParticlesComponent() override;

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  int Render(int mode) override;
  void Message(int msg) override;
  int IsDead() override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void Start();
  void Stop();
  // False for a one-shot emitter; a looping one is on while running or restarting.
  bool IsOn() const;
  void SetLocalMtx(const Mtx_t* m);
  // The emitter's world position and velocity from the local matrix and the container.
  void UpdateMtx();
  void EstimateRadius();
  void CalcInitialVelPos(Particle32* p);
  void CalcInitialVel(Particle16* p);
  // Splits the lifetime into n age bands and writes, for each band that has one, the
  // position of the first drawn particle in slot order whose age lies in the band (as
  // the particle is drawn: relative to the emitter unless the particles live in world
  // space). Returns how many positions were written.
  int GetParticlePositionList(V_t* out, int n);
  static void RenderCB(ParamParticlesComponent* p);
  // Draws every live particle through the GL layer.
  void RenderInternal();

  // "particles_start", "particles_stop", "particles_setlocalposnormal".
  static void RegisterNomvexFunctions();
  static void DStart(int nargs, int result);
  static void DStop(int nargs, int result);
  static void DSetLocalPosNormal(int nargs, int result);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  s32 ParamInt(u32 at) const { return be_load<s32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  V_t ParamV(u32 at) const { return V_t{ParamF(at), ParamF(at + 4), ParamF(at + 8)}; }
  bool IsLooping() const { return Param(kAtLooping) != 0; }
  bool IsWorldSpace() const { return Param(kAtWorldSpace) != 0; }
  // The age of slot k's particle, and whether it is drawn at that age.
  float AgeOf(int k) const;
  bool IsDrawn(int k, float* age) const;
  // Where slot k's particle is drawn, at that age.
  V_t PositionOf(int k, float age) const;

  u8 mParams[kParamBytes];
  void* mpPool = nullptr;  // count Particle16 or Particle32 records, 32-byte aligned
  Mtx_t mLocalMtx;
  V_t mPos = {0, 0, 0};  // emitter position in the world
  f32 mClock = 0.0f;
  V_t mVel = {0, 0, 0};  // emitter velocity in the world
  u8 mFlags = 0;
  s8 mStopping = 0;
  s8 mOff = 0;
  s8 mRestartPending = 0;
  s8 mFirstCycle = 1;
  s8 mRefused = 0;  // refused at Init: no pool, never runs
  f32 mSpin = 0.0f;
  f32 mReachRadius = 0.0f;
  f32 mMotionRadius = 0.0f;
  f32 mLifetime = 1.0f;
  s32 mCount = 0;  // the pool's size (0 without a pool)
  f32 mRate = 0.0f;

 private:
  void ComputeEmitterMtx();
  void Restart();
  // No pool: the emitter never runs and draws nothing.
  void Refuse();
  V_t RandomUnits();
  Particle16* Slot16(int k) const { return static_cast<Particle16*>(mpPool) + k; }
  Particle32* Slot32(int k) const { return static_cast<Particle32*>(mpPool) + k; }
  f32 LiveOf(int k) const;
};

class ParamParticlesComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  ParamParticlesComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ParamParticlesComponentFactory gParamParticlesComponentFactory;
extern ComponentStructDescEntry aParamParticlesComponentStructDesc[ParamParticlesComponent::kNumParams];
