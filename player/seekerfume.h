// Homing fumes (so far what the persons ask of them) and their manager.
#pragma once
#include "core/qornmath.h"

class PersonSim;
struct SeekerFumeDesc;

class SeekerFume {
 public:
  // A fume owned by the person; the manager owns it from then on.
  SeekerFume(const Mtx_t* start, const V_t* direction, const SeekerFumeDesc* desc, PersonSim* owner);
  // Non-zero when the fume lets the person pass; 0 after recording it as touching.
  int HitPerson(PersonSim* person, int);

  Mtx_t mMtx;
  V_t mDirection;
  const SeekerFumeDesc* mpDesc;
  PersonSim* mpOwner;
  PersonSim* mpTouching = nullptr;
  SeekerFume* mpNext = nullptr;
};

// The fumes of a level.
class SeekerFumeMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render() {}
  // Lets every fume go.
  static void Flush();
  static int Count();

  static SeekerFume* spFirst;
  static int sCreated;
};
