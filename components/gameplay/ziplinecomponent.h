// Zip lines ("zipline"): a path placed in the level (the path track of the object's rom
// instance, in the object's frame) along which persons slide while hanging from it. The
// line registers with the path manager, keeps the list of its riders and answers what the
// person's zip-line state asks: where on the line a time puts the rider, when the line
// ends, which way it runs and whether another rider is in the way. The rider's own motion
// is the person's.
//
// A person hangs on when the player's hero, in the air, brings its hands within the line's
// grab radius (the path manager's timed test reaches TestPoint); PersonSim::DoZipLine links
// it with AddPerson.
//
// A line without a sound path (none, or a track refused by its check) is never testable,
// its times are 0 and its points are the object's place. The on flag is saved as one
// big-endian word.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"
#include "physics/pathisectinterface.h"

class InteractComponent;
class PersonSim;
class ZipLineComponent;

// The person's side of a ride, which the person code hands over (it is linked above the
// components): the links the line keeps in its riders, a rider's time on its line and its
// ball radius.
struct ZipLineRiderCalls {
  ZipLineComponent** (*line)(PersonSim* person);
  PersonSim** (*next)(PersonSim* person);
  float (*time)(const PersonSim* person);
  float (*ballRadius)(const PersonSim* person);
};

class ZipLineComponent : public PathISectInterface {
 public:
  static constexpr int kType = (int)0xF30D85AC;  // "zipline"
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 0;
  static constexpr u32 kKeyOnMsg = 0x750F694A, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xA3911CA7, kAtOffMsg = 8;
  static constexpr u32 kKeySpeed = 0x0F26FEF6, kAtSpeed = 12;  // track time a second
  static constexpr u32 kKeyGrabRadius = 0x7913BE01, kAtGrabRadius = 16;

  // params: a block of kParamBytes to copy, or null for zeros. No riders; on from the
  // block's first word.
  ZipLineComponent(int name, ComponentContainer* container, const void* params);
  // Lets its riders go.
  ~ZipLineComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The interact component, the path, no riders, the direction from the end to the start
  // in the world; registers with the path manager (testable when parameter 1 is set).
  void Init() override;
  // The on message switches the line on and makes it testable; else the off message
  // switches it off and untestable.
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  using PathISectInterface::TestPoint;
  // While testable: the sphere of the grab radius round p (brought into the object's
  // frame, inside the path's box) against the path, with the hit's time and squared
  // distance; 1 on a hit.
  int TestPoint(const V_t* p, float* time, float* distance) override;
  const AnimTrack* GetPath() override { return mpPath; }

  // The times of the path's first and last key.
  float GetStart() const;
  float GetStop() const;
  // 1 at or past the stop time, -1 before the start time, else 0.
  int RangeCheck(float t) const;
  // The world point of the path at t (the key search starting at the cursor).
  void GetPosVec(V_t* out, float t, u16 cursor);
  // Links the person in front of the riders (nothing when it already rides this line; a
  // rider of another line leaves that one first).
  void AddPerson(PersonSim* person);
  // Unlinks the person and clears its line and next rider; a stranger is left alone.
  void RemovePerson(PersonSim* person);
  // The first other rider whose line time differs from the person's by less than the sum
  // of their ball radii (a time against lengths, as the line has always compared them).
  PersonSim* IsBlocked(PersonSim* person) const;
  float GetSpeed() const { return ParamF(kAtSpeed); }
  int IsTestable() const { return IsActive(); }

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  void SetParamF(u32 at, f32 value) { be_store<f32>(mParams + at, value); }

  // Set by the person code; without them no person rides.
  inline static const ZipLineRiderCalls* spRiderCalls = nullptr;

  u8 mParams[kParamBytes];
  s32 mOn = 0;
  InteractComponent* mpInteract = nullptr;
  const AnimTrack* mpPath = nullptr;
  PersonSim* mpRiders = nullptr;
  V_t mDirection = {0, 0, 0};  // unit, from the end point to the start point, world space

 private:
  void SetTestable(int on);
};

class ZipLineComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  ZipLineComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ZipLineComponentFactory gZipLineCompFact;
extern ComponentStructDescEntry aZipLineComponentStructDesc[ZipLineComponent::kNumParams];
