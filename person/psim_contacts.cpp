// The person's reactions to what its body touches, as the physics listeners ask for
// them inside the world step. Until the reaction states are built these only record.
#include "person/personsim.h"
#include "physics/personlisteners.h"
#include "player/seekerfume.h"

namespace {

int FumeHitPerson(void* fume, PersonSim* person, int hit) { return static_cast<SeekerFume*>(fume)->HitPerson(person, hit); }

}  // namespace

void PersonSim::RegisterContactReactions() {
  static const PersonReactions kReactions = {
      [](PersonSim* p, const V_t* impulse, const V_t* point) { return p->DoBumped(impulse, point); },
      [](PersonSim* p, const V_t* dir, float damage) { return p->DoPushed(dir, damage); },
      [](PersonSim* p, const V_t* dir, const V_t* extra) { return p->DoKnockBack(dir, extra); },
      [](PersonSim* p, const V_t& normal) { return p->DoWallJump(normal); },
      [](PersonSim* p, int hitEnemy) { p->SetChargeRunCollision(hitEnemy); },
      [](PersonSim* p, int hitEnemy) { p->SetAirStompCollision(hitEnemy); },
      [](PersonSim* p, int cause) { p->Kill(cause); },
      [](PersonSim* p, float damage, int fromBehind) { p->HammerThrowHit(damage, fromBehind); },
  };
  PersonListeners_SetReactions(&kReactions);
  PersonListeners_SetFumeHit(FumeHitPerson);
}

// Placeholder: records the push.
int PersonSim::DoPushed(const V_t* dir, float damage) {
  ++mContactCalls.pushed;
  mContactCalls.pushDir = dir ? *dir : V_t{0, 0, 0};
  mContactCalls.pushDamage = damage;
  return 1;
}

// Placeholder: records the knock-back.
int PersonSim::DoKnockBack(const V_t* dir, const V_t* extra) {
  ++mContactCalls.knockBack;
  mContactCalls.knockBackDir = dir ? *dir : V_t{0, 0, 0};
  mContactCalls.knockBackExtra = extra ? *extra : V_t{0, 0, 0};
  return 1;
}

// Placeholder: records the wall and its normal.
int PersonSim::DoWallJump(const V_t& wallNormal) {
  ++mContactCalls.wallJump;
  mContactCalls.wallNormal = wallNormal;
  return 1;
}

// Placeholder: records the collision.
void PersonSim::SetChargeRunCollision(int hitEnemy) {
  ++mContactCalls.chargeRunCollision;
  mContactCalls.chargeRunHitEnemy = hitEnemy;
}

// Placeholder: records the collision.
void PersonSim::SetAirStompCollision(int hitEnemy) {
  ++mContactCalls.airStompCollision;
  mContactCalls.airStompHitEnemy = hitEnemy;
}

// Placeholder: records the hit.
void PersonSim::HammerThrowHit(float damage, int fromBehind) {
  ++mContactCalls.hammerThrowHit;
  mContactCalls.hammerThrowDamage = damage;
  mContactCalls.hammerThrowFromBehind = fromBehind;
}
