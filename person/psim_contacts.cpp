// The person's reactions to what its body touches, as the physics listeners ask for
// them inside the world step.
#include "person/personsim.h"
#include "person/personsimdesc.h"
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
  SeekerFume_pHitByFumes = [](PersonSim* p, float damage) {
    if (p->mActive && p->mpDesc) p->HitByFumes(damage);
  };
}

// A flying hammer-thrown person hit this one: persons that may be damaged by it take the
// damage and flinch, backwards when it came from behind.
void PersonSim::HammerThrowHit(float damage, int fromBehind) {
  if (!mpDesc || !mpDesc->hammerThrowCanBeDamaged || mState == kStateDead) return;
  Damage(damage, (int)kCauseHammerThrow);
  if (fromBehind) {
    SetFlag(PSF_HITFROMBEHIND);
    DoHit(kMoveHitMeleeBack, 0);
  } else {
    ClrFlag(PSF_HITFROMBEHIND);
    DoHit(kMoveHitMelee, 0);
  }
}
