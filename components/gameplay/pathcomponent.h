// Paths ("path"): a curve through the level that persons climb along (ladders, ledges),
// taken from the path track of the object's rom instance, in the object's frame. The
// component answers point and closest-point tests against the curve inside its box,
// positions, derivatives and normals along it, its time range and direction, and keeps
// the links to the paths before and after it. The person bookkeeping and the blocking
// queries are empty: no person is ever refused.
//
// Curve times are the keys' times (ticks); a path without a sound curve (none, or a track
// that does not fit its entry) fails every test and answers times of 0.
//
// The active bit is saved as one big-endian word (4 or 0). Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

struct AnimTrack;
class PersonSim;

// The curve of an object: the path track of its rom instance, checked against the length
// of its entry; null (with a console line naming `who` when there is a bad one) otherwise.
const AnimTrack* PathComponent_Curve(const ComponentContainer* container, const char* who);
// The time of the first and of the last key of a curve (0.0 without a curve or keys).
float PathComponent_StartTime(const AnimTrack* curve);
float PathComponent_StopTime(const AnimTrack* curve);
// 1 when t is at or past the last key's time, -1 before the first key's, else 0 (also
// without a curve).
int PathComponent_RangeCheck(const AnimTrack* curve, float t);
// What a message does to a curve switched by the create and destroy messages at bytes 4
// and 8 of its parameters: 1 switches it on, 0 off, -1 nothing.
int PathComponent_SwitchByMessage(const u8* params, int msg);
// Sets or clears the bits of a flag word.
inline void PathComponent_SetBits(u32* flags, u32 bits, int on) { *flags = on ? *flags | bits : *flags & ~bits; }
// The object's world matrix (the identity without an object), and a world point brought
// into the object's frame.
const Mtx_t* PathComponent_WorldMtx(const ComponentContainer* container);
V_t PathComponent_ToLocal(const ComponentContainer* container, const V_t& p);
// The curve time closest to a world point and its squared distance (both written whenever
// the curve was searched), as AnimTrack_FindClosest answers over the whole curve; 0 without a
// curve or point.
int PathComponent_FindClosest(const ComponentContainer* container, const AnimTrack* curve, const V_t* pos, float* t,
                              float* dist);
// The world point of the curve at *t (written back as the track's modes map it) with the key
// cursor hint (none: a scratch cursor); the object's origin without a curve.
void PathComponent_Calc(const ComponentContainer* container, const AnimTrack* curve, float* t, unsigned short* hint,
                        V_t* out);

class PathComponent : public Component {
 public:
  static constexpr int kType = 0x0B548B0F;  // "path"
  static constexpr u32 kParamBytes = 16;
  static constexpr int kNumParams = 4;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyCreateMessage = 0x750F694A, kAtCreateMessage = 4;
  static constexpr u32 kKeyDestroyMessage = 0xA3911CA7, kAtDestroyMessage = 8;
  static constexpr u32 kKeyType = 0x8CDE5729, kAtType = 12;
  // Flag bits.
  static constexpr u32 kFlagPrev = 1, kFlagNext = 2, kFlagActive = 4;

  // params: a block of kParamBytes to copy, or null for zeros.
  PathComponent(int name, ComponentContainer* container, const void* params);
  // Its neighbours forget it.
  ~PathComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The curve and its box (grown by the path margin); not registered with the paths.
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Active, the position (in the object's frame) inside the box, and the sphere of the
  // radius round it touching the curve: the curve time and squared distance there.
  int TestPoint(const V_t* pos, float radius, float* t, float* dist);
  // The closest point of the curve to pos, searched from the first key: its time and
  // squared distance; the search's result.
  int FindClosestPoint(const V_t* pos, float* t, float* dist);
  // Position at *t in the world; first and second derivative and the keys' normal at t
  // turned into the world. Without a curve: the object's origin, and zero vectors.
  void Calc(float* t, unsigned short* hint, V_t* out);
  void CalcD(float t, unsigned short* hint, V_t* out);
  void CalcD2(float t, unsigned short* hint, V_t* out);
  void CalcN(float t, unsigned short* hint, V_t* out);
  int RangeCheck(float t) const { return PathComponent_RangeCheck(mpCurve, t); }
  float GetStart() const { return PathComponent_StartTime(mpCurve); }
  float GetStop() const { return PathComponent_StopTime(mpCurve); }
  // The first and the last key of the curve (its time word first), or null.
  const void* GetStartPos() const;
  const void* GetStopPos() const;
  // Whether the first value after the time word is greater in the last key than in the
  // first.
  int IsGoingUp() const;
  PathComponent* GetNextPath() const { return (mFlags & kFlagNext) ? mpNextPath : nullptr; }
  PathComponent* GetPrevPath() const { return (mFlags & kFlagPrev) ? mpPrevPath : nullptr; }
  // One person fewer going up or down (never below none).
  void RemoveGoingUp();
  void RemoveGoingDown();
  void AddLadderPerson(PersonSim*) {}
  void RemoveLadderPerson(PersonSim*) {}
  void AddLedgePerson(PersonSim*) {}
  void RemoveLedgePerson(PersonSim*) {}
  int IsLadderBlocked(const PersonSim*, float, float) { return 0; }
  int IsLadderBlocked(const PersonSim*, float, float, float) { return 0; }
  int IsLedgeBlocked(PersonSim*, float) { return 0; }
  int IsMovable() const;
  int IsActive() const { return (mFlags & kFlagActive) != 0; }
  const AnimTrack* GetCurve() const { return mpCurve; }

  u8 mParams[kParamBytes];
  u32 mFlags = 0;
  const AnimTrack* mpCurve = nullptr;
  PathComponent* mpPrevPath = nullptr;
  PathComponent* mpNextPath = nullptr;
  u8 mGoingUp = 0;
  u8 mGoingDown = 0;
  AABB mBox = {};

 private:
  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
};

class PathComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  PathComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aPathComponentStructDesc[PathComponent::kNumParams];
