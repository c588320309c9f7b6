// The listener of a person's attack boxes: told by the physics kit of everything that
// starts to overlap a box, it decides inside the step who is hit and how. Gameplay objects
// with attack listener components receive the attack's kinds, loose bodies are pushed and
// other persons are damaged, stunned, knocked back or handed to their hit reactions.
#pragma once
#include "platform/physkit/hkworld.h"

class Component;
class PersonSim;

class AttackPhantomListener : public hkPhantomOverlapListener {
 public:
  static constexpr int kRecent = 10;
  static constexpr int kMaxListenerComponents = 5;
  static constexpr float kPushImpulse = 5.0f;

  AttackPhantomListener(PersonSim* person, u32 kind) : mpPerson(person), mAttackKind(kind) {}
  void collidableAddedCallback(const hkCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkCollidableRemovedEvent&) override {}

  PersonSim* mpPerson;  // the attacker, not owned
  u32 mAttackKind;
  u32 mNumRecent = 0;            // the next slot of the ring
  void* mapRecent[kRecent] = {};  // what this attack has hit (components and persons)

 private:
  // True when the object was hit already; otherwise it is remembered (the ring forgets the
  // oldest after ten others).
  bool Seen(void* object);
  // The attack-listener components of the hit object's container and the push of its body.
  void HitComponent(Component* component, const hkCollidable* root);
  void HitPerson(PersonSim* victim);
};
