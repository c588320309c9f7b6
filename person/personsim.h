// One simulated walking character: the hero, an enemy, a member of the crowd or a
// cut-scene actor. It moves through its locomotion, is seen through its Character and
// runs a state machine of movement, combat and reactions.
//
// So far the record holds what the locomotion reads and writes: placement, ground,
// flags, the frame time and the objects the locomotion reaches through the person.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "physics/locomotion.h"
#include "script/dscriptmgr.h"

class Character;
class ComponentContainer;
class LightState;
struct PersonSimDesc;

// Bits of PersonSim::mFlags.
enum : u64 {
  PSF_CHARGERUN = 1ull << 0,
  PSF_CULLED = 1ull << 1,
  PSF_GROUNDPROBE = 1ull << 2,
  PSF_HOLDDOOR = 1ull << 3,
  PSF_SPECIALSURFACE = 1ull << 4,
  PSF_NODIE = 1ull << 5,
  PSF_FORCERAYCAST = 1ull << 6,
  PSF_STUCKINAIR = 1ull << 7,
  PSF_NODAMAGE = 1ull << 8,
  PSF_INVULNERABLE = 1ull << 9,
  PSF_ZONEBODY = 1ull << 10,
  PSF_FOLLOWGROUND = 1ull << 11,
  PSF_RUNNING = 1ull << 12,
  PSF_PHYSICAL = 1ull << 13,
  PSF_WANTPHYSICAL = 1ull << 14,
  PSF_LEDGEDROP = 1ull << 15,
  PSF_LEDGECLIMBUP = 1ull << 16,
  PSF_CROUCHED = 1ull << 17,
  PSF_ANGLELOCKED = 1ull << 18,
  PSF_ATTACHED = 1ull << 19,
  PSF_DONTPLAYVO = 1ull << 20,
  PSF_ALTSOUNDS = 1ull << 21,
  PSF_DIRECTIONALMOVE = 1ull << 22,
  PSF_ALLOWTURNINGANIMS = 1ull << 23,
  PSF_EXTERNALGROUND = 1ull << 24,
  PSF_SMOOTHTURN = 1ull << 25,
  PSF_POSEFROZEN = 1ull << 26,
  PSF_PENDINGHIT = 1ull << 27,
  PSF_PLAYER = 1ull << 28,
  PSF_SCRIPTFROZEN = 1ull << 30,
  PSF_FROZEN = 1ull << 32,
  PSF_DONTRENDER = 1ull << 33,
  PSF_WALLJUMPABLE = 1ull << 34,
  PSF_STANDINGJUMP = 1ull << 35,
  PSF_DESTROYING = 1ull << 36,
};

class PersonSim : public NomvexObject {
 public:
  static constexpr int kTypeCrc = 0x69F0BC67;
  static constexpr u32 kPlayerName = 0x98197A65;  // Str_Crc32 of "player"

  PersonSim() { Corvanth::Math::Identity(&mMtx); }
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

  bool Is(u64 flags) const { return (mFlags & flags) != 0; }
  void Set(u64 flags, bool on) { mFlags = on ? (mFlags | flags) : (mFlags & ~flags); }

  // Whether the body follows the pelvis position rather than the feet; not yet.
  int IsUsePelvisPosition() const { return 0; }
  // Whether the person hangs on a swing rope; not yet.
  int IsSwinging() const { return 0; }
  // Hands a new collision shape to the locomotion; 1 when it took it.
  int SwapPhantomShape(hkShape* shape, const hkVector4& position) {
    return mpLocoMotion ? mpLocoMotion->SwapPhantomShape(shape, position) : 0;
  }

  const PersonSimDesc* mpDesc = nullptr;
  u32 mName = 0;
  V_t mPos = {0, 0, 0};  // the feet
  V_t mVel = {0, 0, 0};
  Mtx_t mMtx;  // x row the side axis, z row the forward axis, translation row the position
  float mDt = 0.0f;
  float mGroundHeight = 0.0f;
  V_t mGroundNormal = {0, 1, 0};
  V_t mGroundVel = {0, 0, 0};
  u64 mFlags = 0;
  LocoMotion* mpLocoMotion = nullptr;
  Character* mpCharacter = nullptr;
  LightState* mpLightState = nullptr;
  ComponentContainer* mpBodyContainer = nullptr;
};
