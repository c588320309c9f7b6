// Zones, so far the list of zones that a person's zone body is in. The zone components
// that fill it (and call the person's wind, mirror, damage and breath setters) come with
// the gameplay components; until then a list holds what its owner adds.
#pragma once
#include "core/types.h"

class PersonSim;
class hkRigidBody;

class ZoneList {
 public:
  static constexpr int kMaxZones = 8;

  ZoneList(hkRigidBody* body, PersonSim* person) : mpBody(body), mpPerson(person) {}

  // 1 when one of the zones has that name CRC.
  int IsInZone(int name) const;
  // Enters (leaves) a zone of that name; a full list takes no more.
  void Enter(int name);
  void Leave(int name);

  hkRigidBody* mpBody;
  PersonSim* mpPerson;
  int maZones[kMaxZones] = {};
  int mNumZones = 0;
};
