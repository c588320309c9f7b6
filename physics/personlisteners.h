// The listeners a person's body carries in the physics world: on the rigid body of a
// person in rigid-body mode, and on the character proxy of a person in proxy mode.
// Until the person's reactions to contacts are built they react to nothing; the proxy
// listener reports walkable ground, which the support tests read.
#pragma once
#include "platform/physkit/hkcharacter.h"

class PersonSim;

class PersonCollisionListener : public hkCollisionListener {
 public:
  explicit PersonCollisionListener(PersonSim* person) : mpPerson(person) {}
  void contactPointAddedCallback(hkContactPointAddedEvent&) override {}
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkContactPointRemovedEvent&) override {}

  PersonSim* mpPerson;
};

class PersonProxyInteractionListener : public hkCharacterProxyListener {
 public:
  static constexpr int kMaxHit = 4;

  explicit PersonProxyInteractionListener(PersonSim* person) : mpPerson(person) {}

  PersonSim* mpPerson;
  int mNoWalkableGround = 0;  // support counts only while 0
  int mNumHit = 0;            // persons a hammer-thrown person has hit
  PersonSim* mapHit[kMaxHit] = {};
};
