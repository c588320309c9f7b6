// The listeners a person's body carries in the physics world: on the rigid body of a
// person in rigid-body mode, and on the character proxy of a person in proxy mode. They
// shape the proxy's movement (steep slopes become walls, and the walkable-ground report
// the support tests read) and turn contacts into the person's reactions.
//
// Everything runs inside the world step, on the main thread: the reactions only record
// requests on the persons, which act on them in their next update. The person library
// hands the reactions in through PersonListeners_SetReactions (the listeners react to
// nothing until it has).
#pragma once
#include "core/qornmath.h"
#include "platform/physkit/hkcharacter.h"

class PersonSim;

// The person actions the listeners call.
struct PersonReactions {
  int (*doBumped)(PersonSim* person, const V_t* impulse, const V_t* point);
  int (*doPushed)(PersonSim* person, const V_t* dir, float damage);
  int (*doKnockBack)(PersonSim* person, const V_t* dir, const V_t* extra);
  int (*doWallJump)(PersonSim* person, const V_t& wallNormal);
  void (*setChargeRunCollision)(PersonSim* person, int hitEnemy);
  void (*setAirStompCollision)(PersonSim* person, int hitEnemy);
  void (*kill)(PersonSim* person, int cause);
  void (*hammerThrowHit)(PersonSim* person, float damage, int fromBehind);
};
// Copies the table (null: no reactions).
void PersonListeners_SetReactions(const PersonReactions* reactions);

// A homing fume's hit on a person (non-zero: the fume took the hit, the body is not
// pushed); null until the fumes register it.
typedef int (*FumeHitPersonFn)(void* fume, PersonSim* person, int hit);
void PersonListeners_SetFumeHit(FumeHitPersonFn fn);

class PersonCollisionListener : public hkCollisionListener {
 public:
  explicit PersonCollisionListener(PersonSim* person) : mpPerson(person) {}
  // A body named "player" that touches the person bumps it.
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override;
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkContactPointRemovedEvent&) override {}

  PersonSim* mpPerson;
};

class PersonProxyInteractionListener : public hkCharacterProxyListener {
 public:
  static constexpr int kMaxHit = 4;
  static constexpr int kMaxWalls = 4;
  static constexpr float kMaxSurfaceVelocity = 10.0f;
  static constexpr float kWalkableNormalY = 0.86f;  // flatter than about 30.7 degrees
  static constexpr float kSlopeNormalY = 0.01f;     // steeper planes are walls already
  static constexpr float kFumeImpulse = 3.0f;
  // Object property keys: the thrown-object mark and a homing fume's body.
  static constexpr u32 kPropThrown = 0x007269B7;
  static constexpr u32 kPropFume = 0x836D8BD9;
  static constexpr u32 kPropPerson = 0x34DCD176;
  // The layers a collision listener is told of; a car's body.
  static constexpr int kLayerPlayer = 18, kLayerAi = 19, kLayerCar = 20;

  explicit PersonProxyInteractionListener(PersonSim* person) : mpPerson(person) {}

  // Before each solve: plane velocities capped, a thrown object carries nothing along,
  // and each slope too steep to walk gets a vertical wall facing the same way (at most
  // four); then whether any plane seen was walkable.
  void processConstraintsCallback(const hkArray<hkRootCdPoint>& manifold, hkSimplexSolverInput& input) override;
  // A new contact: wall jumps, rope let-go, pushing surfaces, collision listeners,
  // trampolines, charge runs and air stomps ending, dodge-roll knock-backs, the hits of a
  // hammer-thrown person, and a car's body meeting the person bumps it (by the car's
  // velocity: one standing still does not).
  void contactPointAddedCallback(const hkRootCdPoint& point) override;
  // Another proxy: the player's bumps this person; a pushing person shoves the player's.
  void characterInteractionCallback(hkCharacterProxy* proxy, hkCharacterProxy* other,
                                    const hkContactPoint& contact) override;
  // The proxy pushes a body: collision sounds, bodies that persons may not push, homing
  // fumes, and persons in rigid-body mode bumped.
  void objectInteractionCallback(hkCharacterProxy* proxy, const hkCharacterObjectInteractionEvent& event,
                                 hkCharacterObjectInteractionResult& result) override;

  PersonSim* mpPerson;
  int mNoWalkableGround = 0;  // support counts only while 0
  int mNumHit = 0;            // persons a hammer-thrown person has hit
  PersonSim* mapHit[kMaxHit] = {};
};
