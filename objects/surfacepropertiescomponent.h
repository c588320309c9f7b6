// What a physical surface is made of, read by the physics layer and by persons through
// it. For now this holds only what those readers ask: the component under its type, the
// parameters they read, the lookup of a container's surface and the sound calls, which
// play nothing until the sound table is read.
//
// Its factory is not registered on its own yet: whoever needs surface containers calls
// SurfacePropertiesComponentFactory::Instance().Create() after the factory manager.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class SurfacePropertiesComponent : public Component {
 public:
  static constexpr int kType = 0x48587B0F;
  static constexpr u32 kParamBytes = 136;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyWallJump = 0x2901EB63, kAtWallJump = 32;
  static constexpr u32 kKeyPushable = 0x6FFEAFF4, kAtPushable = 48;
  static constexpr u32 kKeyPush = 0x39946666, kAtPush = 72;
  static constexpr u32 kKeyPushStrength = 0xCD810045, kAtPushStrength = 80;
  static constexpr u32 kKeySurfaceId = 0xA5727B0A, kAtSurfaceId = 128;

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

  // The sound against another surface: 0 until the sound table is read.
  unsigned int GetSound(int surface) const;
  // Plays the collision sounds of the two surfaces: nothing yet.
  static void LookupAndPlayCollisionSounds(const SurfacePropertiesComponent* a, const SurfacePropertiesComponent* b,
                                           float speed, const V_t& position);
  // The container's own surface component, else that of the single-instance container
  // "root|surfaces|default"; null when neither exists.
  static SurfacePropertiesComponent* FromComponentContainer(ComponentContainer* c);

  const u8* mpParams;  // null: all zero
  u32 mOwnsParams = 0;

 private:
  u32 Word(u32 at) const;
};

class SurfacePropertiesComponentFactory : public ComponentFactory {
 public:
  static SurfacePropertiesComponentFactory& Instance();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  // Surface components are never updated.
  void Update(float, int) override {}
};
