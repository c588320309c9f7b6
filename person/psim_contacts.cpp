// The person's reactions to what its body touches, as the physics listeners ask for
// them inside the world step. Those whose states are not built yet only record.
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

// Placeholder: records the hit.
void PersonSim::HammerThrowHit(float damage, int fromBehind) {
  ++mContactCalls.hammerThrowHit;
  mContactCalls.hammerThrowDamage = damage;
  mContactCalls.hammerThrowFromBehind = fromBehind;
}
