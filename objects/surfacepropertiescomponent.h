// What a physical surface is made of: a surface id, the collision sounds against other
// surfaces, a grapple point and the values the physics, person and weapon code read
// through the physics layer. SurfaceRefComponent lets an object borrow the surface of a
// shared archetype's single instance instead of carrying its own.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"

// One row of the collision sound table (stored, big-endian).
struct SurfaceSoundRow {
  be_u32 surface;  // the other surface's id
  be_u32 sound;    // sound CRC
  be_f32 minimum;  // least impact strength
};
static_assert(sizeof(SurfaceSoundRow) == 12);

class SurfacePropertiesComponent : public Component {
 public:
  static constexpr int kType = 0x48587B0F;
  static constexpr u32 kParamBytes = 136;
  static constexpr int kNumParams = 28;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyGrapple = 0xF0576111, kAtGrapple = 0;
  static constexpr u32 kKeyWallJump = 0x2901EB63, kAtWallJump = 32;
  static constexpr u32 kKeyPushable = 0x6FFEAFF4, kAtPushable = 48;
  static constexpr u32 kKeyPush = 0x39946666, kAtPush = 72;
  static constexpr u32 kKeyPushStrength = 0xCD810045, kAtPushStrength = 80;
  static constexpr u32 kKeySurfaceId = 0xA5727B0A, kAtSurfaceId = 128;
  // Whether weapons and explosions may leave marks (exit holes, scorch decals) on it.
  static constexpr u32 kKeyMarkable = 0x8CB3373D, kAtMarkable = 60;
  // What a bullet does to it: the energy it takes from the bullet, whether the bullet goes
  // through, the hole it leaves (texture and size) and the object made where it hits.
  static constexpr u32 kKeyBulletAbsorption = 0xF52F49C8, kAtBulletAbsorption = 52;
  static constexpr u32 kKeyPenetrable = 0x0D054473, kAtPenetrable = 56;
  static constexpr u32 kKeyDecalTexture = 0x1548EF48, kAtDecalTexture = 88;
  static constexpr u32 kKeyDecalSize = 0x5EA3E2C3, kAtDecalSize = 92;
  static constexpr u32 kKeyImpactArchetype = 0x19ECE58E, kAtImpactArchetype = 100;
  // The class of bullet impacts in the collision sound table.
  static constexpr u32 kBulletImpact = 0x4320D7F6;
  // What persons standing on the surface take: a flag, the footprint texture and effect,
  // and three effects (the first is the dust a dodge roll raises).
  static constexpr u32 kKeyPersonFlag = 0x2FD4AB25, kAtPersonFlag = 44;
  static constexpr u32 kKeyFootprintTexture = 0xE68B2DCD, kAtFootprintTexture = 96;
  static constexpr u32 kKeyFootprintEffect = 0x8ED1DEEE, kAtFootprintEffect = 104;
  static constexpr u32 kAtPersonEffects[3] = {108, 112, 124};
  static constexpr u32 kKeySounds = 0xF12306F1, kAtSounds = 132;
  // The archetype whose single instance holds the surface of containers without one.
  static constexpr const char* kDefaultSurface = "root|surfaces|default";

  // params: the archetype's block, shared until LoadParams makes a private copy.
  explicit SurfacePropertiesComponent(const void* params) : mpParams(static_cast<const u8*>(params)) {}
  ~SurfacePropertiesComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;

  int GetWallJump() const { return (int)Word(kAtWallJump); }
  int GetPushableByPersons() const { return (int)Word(kAtPushable); }
  int GetPush() const { return (int)Word(kAtPush); }
  float GetPushStrength() const { return __builtin_bit_cast(float, Word(kAtPushStrength)); }
  u32 GetSurfaceId() const { return Word(kAtSurfaceId); }
  int GetMarkable() const { return (int)Word(kAtMarkable); }
  float GetBulletAbsorption() const { return __builtin_bit_cast(float, Word(kAtBulletAbsorption)); }
  int GetPenetrable() const { return (int)Word(kAtPenetrable); }
  u32 GetDecalTexture() const { return Word(kAtDecalTexture); }
  float GetDecalSize() const { return __builtin_bit_cast(float, Word(kAtDecalSize)); }
  u32 GetImpactArchetype() const { return Word(kAtImpactArchetype); }
  int GetPersonFlag() const { return (int)Word(kAtPersonFlag); }
  u32 GetFootprintTexture() const { return Word(kAtFootprintTexture); }
  u32 GetFootprintEffect() const { return Word(kAtFootprintEffect); }
  // Effect 0 to 2 of persons on the surface.
  u32 GetPersonEffect(int i) const { return i >= 0 && i < 3 ? Word(kAtPersonEffects[i]) : 0u; }

  // The row of the sound table for that other surface with the greatest minimum at most
  // `strength` (the first of equals), or -1.
  int GetMaterialIndex(unsigned int surface, float strength) const;
  // The sound of GetMaterialIndex(surface, 1.0), or 0.
  unsigned int GetSound(int surface) const;
  // Plays the row's sound at the position when there is a row.
  void PlayCollisionSound(int surface, float strength, const V_t& position) const;
  // The grapple point as a matrix, in world space when the component has a container.
  void GetGrappleMtx(Mtx_t* out) const;
  // The collision sounds of a new contact: a's sound against b (when the surfaces differ),
  // then b's against a. Nothing when either is null.
  static void LookupAndPlayCollisionSounds(const SurfacePropertiesComponent* a, const SurfacePropertiesComponent* b,
                                           float strength, const V_t& position);
  // The container's own surface component, else that of the single instance of the
  // archetype its surface reference names (or "root|surfaces|default" without one); null
  // when neither exists.
  static SurfacePropertiesComponent* FromComponentContainer(ComponentContainer* c);

  // How sounds are played (the sound manager; tests put their own in).
  typedef void (*PlayFn)(u32 sound, const V_t& position);
  static void SetPlayFn(PlayFn fn);

  const u8* mpParams;  // null: all zero
  u32 mOwnsParams = 0;

 private:
  u32 Word(u32 at) const;
  // The rows of the sound table and their count (0 without a table).
  const SurfaceSoundRow* Rows(u32* count) const;
};

class SurfacePropertiesComponentFactory : public ComponentFactory {
 public:
  SurfacePropertiesComponentFactory();
  static SurfacePropertiesComponentFactory& Instance() { return *mpFactory; }
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  // Surface components are never updated.
  void Update(float, int) override {}

  static SurfacePropertiesComponentFactory* mpFactory;
};

class SurfaceRefComponent : public Component {
 public:
  static constexpr int kType = (int)0xB83F0EA7;
  static constexpr u32 kParamBytes = 4;
  static constexpr u32 kKeyArchetype = 0x7DEF7410;

  // params: the 4-byte block (copied), or null for zero.
  SurfaceRefComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The archetype whose single instance carries the surface.
  u32 GetArchetype() const { return be_load<u32>(mParams); }

  u8 mParams[kParamBytes];
};

class SurfaceRefComponentFactory : public ComponentFactory {
 public:
  SurfaceRefComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  void Update(float, int) override {}

  static SurfaceRefComponentFactory* mpFactory;
};
