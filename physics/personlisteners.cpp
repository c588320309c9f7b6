/*
 * Turns contacts reported by the physics engine into reactions of persons and of the components
 * they touch. One listener serves persons moved as rigid bodies, the other those moved as
 * character proxies; the latter also adds walls to the solver's input. The reactions are function
 * pointers in sReactions, set from outside, and each is tested before its call because any may be
 * null. Surfaces, owners and persons are looked up from the physics object through HavokPhysics.
 */
#include "physics/personlisteners.h"

#include <cmath>

#include "components/gameplay/collisionlistenercomponent.h"
#include "components/gameplay/listenercomponents.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/trampolinecomponent.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"

using namespace Corvanth::Math;

namespace {

// Empty until PersonListeners_SetReactions fills it; contacts before that still reach the
// components but cause no reaction in a person.
PersonReactions sReactions = {};
FumeHitPersonFn sFumeHit = nullptr;

constexpr float kWallJumpNormalY = 0.2f;
constexpr float kChargeRunNormalY = 0.4f;
constexpr float kDodgeRollNormalY = 0.5f;
constexpr int kStatePushed = 21;
constexpr int kStateChargeRun = 34;
constexpr int kChargeRunRunning = 200;
constexpr int kStateAirStomp = 40;
constexpr int kAirStompLanded = 400;
constexpr int kSwingLetGo = 700;
constexpr int kAttackChargeRun = 0x10, kAttackAirStomp = 0x08;

V_t Forward(const PersonSim* p) { return Vec(p->mMtx.m[8], p->mMtx.m[9], p->mMtx.m[10]); }

// Null for a null object, so callers can pass on whatever a lookup gave them.
PersonSim* PersonOf(const hkWorldObject* object) {
  return object ? static_cast<PersonSim*>(HavokPhysics::GetObjectProperty(object, PersonProxyInteractionListener::kPropPerson))
                : nullptr;
}

bool IsDead(const PersonSim* p) { return p->mState == PersonSim::kStateDead; }

// The container of the body's owning component, or null.
ComponentContainer* OwnerContainer(const hkRigidBody* body) {
  PhysicalBaseComponent* owner = body ? HavokPhysics::GetObjectComponent(body) : nullptr;
  return owner ? owner->mpContainer : nullptr;
}

AttackListenerComponent* AttackListenerOf(ComponentContainer* c) {
  return c ? static_cast<AttackListenerComponent*>(c->GetComponentByType(AttackListenerComponent::kType)) : nullptr;
}

// A pushing person shoves the player's person away from itself.
void PushPlayer(PersonSim* player, PersonSim* pusher) {
  // Both roles are checked here: the first person must be the player, the second alive and
  // described as a pusher. Callers can therefore pass any pair.
  if (!player->Is(PSF_PLAYER) || !pusher->mpDesc || !pusher->mpDesc->pushIspushplayer || IsDead(pusher)) return;
  if (!sReactions.doPushed) return;
  const V_t away = Sub(player->mPos, pusher->mPos);
  sReactions.doPushed(player, &away, pusher->mpDesc->pushDamage);
}

}  // namespace

// The table is copied, so the caller's may go afterwards; null clears all reactions.
void PersonListeners_SetReactions(const PersonReactions* reactions) { sReactions = reactions ? *reactions : PersonReactions{}; }

void PersonListeners_SetFumeHit(FumeHitPersonFn fn) { sFumeHit = fn; }

// ---- Rigid-body mode ----------------------------------------------------------------

void PersonCollisionListener::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  if (!mpPerson || !event.m_bodyA || !event.m_bodyB || !event.m_contactPoint) return;
  const hkRigidBody* own = mpPerson->mpLocoMotion ? mpPerson->mpLocoMotion->GetRigidBody() : nullptr;
  const hkCollidable* a = event.m_bodyA->getRootCollidable();
  const hkCollidable* b = event.m_bodyB->getRootCollidable();
  // The event may name the person's own body as either A or B, so the other one is picked by
  // comparison.
  hkRigidBody* other = hkGetRigidBody(hkGetRigidBody(a) == own ? b : a);
  // In this mode only the player's body causes a bump.
  if (!other || other == own || (u32)HavokPhysics::GetObjectName(other) != PersonSim::kPlayerName) return;
  if (!sReactions.doBumped) return;
  // What is handed on as the impulse is the other body's velocity.
  const V_t impulse = ToV(other->getLinearVelocity()), point = ToV(event.m_contactPoint->m_position);
  sReactions.doBumped(mpPerson, &impulse, &point);
}

// ---- Proxy mode -----------------------------------------------------------------------

void PersonProxyInteractionListener::processConstraintsCallback(const hkArray<hkRootCdPoint>& manifold,
                                                                hkSimplexSolverInput& input) {
  input.m_maxSurfaceVelocity.set(kMaxSurfaceVelocity, kMaxSurfaceVelocity, kMaxSurfaceVelocity);
  // A thrown object does not carry the person along.
  bool thrown = false;
  for (const hkRootCdPoint& p : manifold) {
    const hkRigidBody* body = hkGetRigidBody(p.m_rootCollidableB);
    // One thrown body in the manifold is enough to set the flag, which then stills the surface
    // velocity of the planes handled below, not just that body's.
    thrown = thrown || (body && body->hasProperty(kPropThrown));
  }
  // The count is taken before walls are added, so the loop doesn't go on to examine its own
  // additions.
  const int planes = input.m_numConstraints;
  int added = 0;
  bool walkable = false;
  for (int i = 0; i < planes && added < kMaxWalls; ++i) {
    hkSurfaceConstraintInfo& c = input.m_constraints[i];
    if (thrown) c.m_velocity.setZero();
    const hkVector4 n = c.m_plane;
    if (n.y >= kWalkableNormalY) walkable = true;
    // Only slopes between the two limits get a wall: steeper planes already act as one, and
    // walkable ground must stay climbable.
    if (!(n.y > kSlopeNormalY && n.y < kWalkableNormalY)) continue;
    const float across = std::sqrt(n.x * n.x + n.z * n.z);
    // A plane facing almost straight up or down has no horizontal direction, and dividing by its
    // length would blow up.
    if (!(across > 1e-6f)) continue;  // not a plane with a side to it
    // The solver keeps the proxy the keep distance off each plane, so the wall is met
    // where the slope is met (at the slope's distance over the horizontal length, counted
    // beyond the keep distance); else the proxy creeps up the slope.
    hkSurfaceConstraintInfo wall = c;
    // The wall is a copy of the slope's constraint, so its velocity has to be cleared to make it
    // stand still.
    wall.m_velocity.setZero();
    const float keep = HavokLocoMotion::kKeepDistance;
    // Take a slope normal of (0.8, 0.6, 0) at distance 0.5, and suppose a keep distance of 0.1.
    // The wall's normal becomes (1, 0, 0) and its distance 0.4 / 0.8 + 0.1 = 0.6.
    wall.m_plane = hkVector4{n.x / across, 0.0f, n.z / across, (n.w - keep) / across + keep};
    // Only walls the solver accepted count toward the limit.
    if (input.addConstraint(wall)) ++added;
  }
  // Also set to 1 when there are no planes at all.
  mNoWalkableGround = walkable ? 0 : 1;
}

void PersonProxyInteractionListener::contactPointAddedCallback(const hkRootCdPoint& point) {
  PersonSim* person = mpPerson;
  if (!person) return;
  const hkRigidBody* own = person->mpLocoMotion ? person->mpLocoMotion->GetRigidBody() : nullptr;
  const hkCollidable* a = point.m_rootCollidableA;
  const hkRigidBody* bodyA = a ? hkGetRigidBody(a) : nullptr;
  // The other side is A if A is a rigid body and not the person's own; in all other cases it is B.
  const hkCollidable* other = bodyA && bodyA != own ? a : point.m_rootCollidableB;
  if (!other) return;
  hkRigidBody* entity = hkGetRigidBody(other);
  const hkWorldObject* object = other->getOwner();
  const V_t n = ToV(point.m_contact.m_separatingNormal);
  // The absolute value treats floors and ceilings alike; small values mean a nearly vertical
  // surface.
  const float up = std::fabs(n.y);

  // Null for anything but a rigid body, such as another person's phantom. The dodge-roll and
  // hammer-throw checks further down run for those contacts too.
  if (entity) {
    // A person that let go of a rope may catch one again at once.
    if (person->mSwingSubState >= kSwingLetGo) person->mSwingTimer = 0.0f;
    if (SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(entity)) {
      if (person->Is(PSF_WALLJUMPABLE) && surface->GetWallJump() && up < kWallJumpNormalY && sReactions.doWallJump)
        sReactions.doWallJump(person, n);
      // A person already in the pushed state isn't pushed again, or lasting contact would restart
      // the push. The direction is opposite to the facing, whatever the contact normal is.
      if (surface->GetPush() && person->mState != kStatePushed && sReactions.doPushed) {
        const V_t back = Scale(Forward(person), -1.0f);
        sReactions.doPushed(person, &back, surface->GetPushStrength());
      }
    }

    ComponentContainer* owner = OwnerContainer(entity);
    if (owner) {
      const V_t relative = Sub(person->mVel, ToV(entity->getLinearVelocity()));
      if (auto* listener =
              static_cast<CollisionListenerComponent*>(owner->GetComponentByType(CollisionListenerComponent::kType))) {
        // The listener gets only the part of the relative velocity along the normal: (3, 0, 4)
        // against a normal of (1, 0, 0) gives speed 3 and the vector (3, 0, 0).
        const float speed = Dot(relative, n);
        const V_t along = Scale(n, speed);
        listener->HitByPerson(speed, &along, person->Is(PSF_PLAYER) ? kLayerPlayer : kLayerAi);
      }
      if (auto* trampoline = static_cast<TrampolineComponent*>(owner->GetComponentByType(TrampolineComponent::kType))) {
        // The bounce isn't made here: the flag, the relative velocity and the trampoline are left
        // in the person.
        person->SetFlag(PSF_TRAMPOLINEBOUNCE);
        person->mTrampolineVel = relative;
        person->mpTrampoline = trampoline;
      }
    }

    // A car's body: the person steps aside from it (a car moves on its key frames, and a
    // proxy that moves once in four steps is carried along far slower than a car drives).
    if ((int)HavokPhysics::GetCollisionFilterLayer(other->getCollisionFilterInfo()) == kLayerCar &&
        sReactions.doBumped) {
      const V_t impulse = ToV(entity->getLinearVelocity()), at = ToV(point.m_contact.m_position);
      sReactions.doBumped(person, &impulse, &at);
    }

    // Contacts with a steeper normal, such as the floor being run on, don't count as a collision.
    // The run's own reaction comes before the listener's hit.
    if (person->mState == kStateChargeRun && person->mChargeRunPhase == kChargeRunRunning && up < kChargeRunNormalY) {
      if (sReactions.setChargeRunCollision) sReactions.setChargeRunCollision(person, 0);
      AttackListenerComponent* l = AttackListenerOf(owner);
      // The mask must equal the attack exactly; a listener that also takes other attacks is not
      // hit.
      if (l && l->GetMask() == kAttackChargeRun) l->Hit(kAttackChargeRun);
    }

    if (person->mState == kStateAirStomp && person->mAirStompSubState < kAirStompLanded) {
      AttackListenerComponent* l = AttackListenerOf(owner);
      // Unlike in the charge run, it is one or the other: hitting a matching listener does not
      // report a stomp collision, and any other body does.
      if (l && l->GetMask() == kAttackAirStomp)
        l->Hit(kAttackAirStomp);
      else if (sReactions.setAirStompCollision)
        sReactions.setAirStompCollision(person, 0);
    }
  }

  if (person->mState == PersonSim::kStateDodgeRoll && up < kDodgeRollNormalY && sReactions.doKnockBack) {
    const V_t back = Scale(person->mVel, -1.0f);
    V_t reach;
    // The contact point is estimated as one proxy radius ahead along the velocity: radius 0.3 and
    // velocity (3, 0, 0) give a point 0.3 further along x. Without a description it is the
    // person's own position.
    V_SetLength(&reach, &person->mVel, person->mpDesc ? (float)person->mpDesc->objectProxyradius : 0.0f);
    const V_t at = Add(person->mPos, reach);
    sReactions.doKnockBack(person, &back, &at);
  }

  PersonSim* hit = PersonOf(object);
  // A thrown person in flight dies on touching anything other than the player's person, plain
  // ground included.
  if (person->IsHammerThrownFlying() && (!hit || !hit->Is(PSF_PLAYER)) && sReactions.kill) sReactions.kill(person, 0);
  if (hit && hit != person && mNumHit < kMaxHit) {
    // Contacts repeat while two persons touch; the list makes each hit person count once. When it
    // is full, further persons are neither recorded nor hurt.
    for (int i = 0; i < mNumHit; ++i)
      if (mapHit[i] == hit) return;
    mapHit[mNumHit++] = hit;
    if (person->IsHammerThrown() && sReactions.hammerThrowHit) {
      // Facing the same way means the back was struck: two facings of (0, 0, 1) give 1, while
      // opposite ones give -1 and so 0.
      const int fromBehind = Dot(Forward(hit), Forward(person)) >= 0.0f ? 1 : 0;
      sReactions.hammerThrowHit(hit, person->mpDesc ? (float)person->mpDesc->hammerThrowDamage : 0.0f, fromBehind);
    }
  }
}

void PersonProxyInteractionListener::characterInteractionCallback(hkCharacterProxy*, hkCharacterProxy* other,
                                                                  const hkContactPoint& contact) {
  if (!mpPerson || !other) return;
  const hkShapePhantom* phantom = other->getShapePhantom();
  // Touching the player's proxy bumps this person. With any other proxy it is the reverse case,
  // where this person may be the player and the other one the pusher.
  if (phantom && (u32)HavokPhysics::GetObjectName(phantom) == PersonSim::kPlayerName) {
    if (!sReactions.doBumped) return;
    const V_t impulse = ToV(other->getLinearVelocity()), point = ToV(contact.m_position);
    sReactions.doBumped(mpPerson, &impulse, &point);
    return;
  }
  if (PersonSim* pusher = PersonOf(phantom)) PushPlayer(mpPerson, pusher);
}

void PersonProxyInteractionListener::objectInteractionCallback(hkCharacterProxy*,
                                                               const hkCharacterObjectInteractionEvent& event,
                                                               hkCharacterObjectInteractionResult& result) {
  PersonSim* person = mpPerson;
  hkRigidBody* body = event.m_body;
  if (!person || !body) return;
  SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(body);
  const V_t at = ToV(event.m_position);
  if (surface) {
    const V_t relative = Sub(person->mVel, ToV(body->getLinearVelocity()));
    SurfacePropertiesComponent::LookupAndPlayCollisionSounds(
        surface, SurfacePropertiesComponent::FromComponentContainer(person->mpBodyContainer), Length(relative), at);
  }
  void* fume = HavokPhysics::GetObjectProperty(body, kPropFume);
  // Bodies that are neither fume objects nor marked as pushable get no impulse. A pushable one
  // that is no fume object keeps the impulse the engine worked out.
  if (!fume && !(surface && surface->GetPushableByPersons())) {
    result.m_objectImpulse.setZero();
  } else if (fume) {
    // A nonzero answer means the hit has been dealt with, so the body isn't pushed as well.
    if (sFumeHit && sFumeHit(fume, person, 1)) {
      result.m_objectImpulse.setZero();
    } else {
      V_t dir = Sub(ToV(body->getPosition()), person->mPos);
      // A body right at the person's feet goes along the contact instead.
      if (!(LengthSq(dir) > 1e-12f)) dir = Scale(ToV(event.m_normal), -1.0f);
      const float length = Length(dir);
      // The push has the fixed strength kFumeImpulse and leads from the person to the body,
      // however far apart they are. The length test covers a contact normal that is zero too.
      result.m_objectImpulse = length > 0.0f ? ToHk(Scale(dir, kFumeImpulse / length)) : hkVector4{0, 0, 0, 0};
    }
  }
  // The body may itself be a person in rigid-body mode. That one is bumped with this person's
  // velocity, and may in turn push this person if it is the player.
  if (PersonSim* p = PersonOf(body)) {
    if (sReactions.doBumped) sReactions.doBumped(p, &person->mVel, &at);
    PushPlayer(person, p);
  }
}
