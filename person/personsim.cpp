/*
 * Builds, places and tears down a person. Create fills the whole record, makes the locomotion,
 * body, containers and damage listener, and enters a first state; Destroy leaves that state and
 * gives everything back. Effects whose data must stream in arrive later through static callbacks
 * that store the container in a field, so Destroy has to cancel pending requests as well as
 * release what has arrived. EnterState and ExitState run the handlers of a state table, and
 * CalcPlayerMtx derives the matrices that effects are placed by. DoAttach and DoDetach exchange
 * physics for riding on a matrix.
 */
#include "person/personsim.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ai/aivomanager.h"
#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/cs_skelanim.h"
#include "anim/notetrack.h"
#include "components/gameplay/heatcomponent.h"
#include "components/gameplay/zonecomponent.h"
#include "core/console.h"
#include "core/dynarray.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "physics/havoksplinelocomotion.h"
#include "physics/splinelocomotion.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "platform/physkit/hkshape.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/lightstate.h"
#include "resources/descmgr.h"
#include "resources/rominstancestr.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kOwnArchetype = (int)0x935FADFC;
constexpr int kGrabArchetype = 0x6966F026;
constexpr int kBodyArchetype = 0x09DB5CDD;
constexpr u32 kGrabMask = 0x40010080;    // "player", "hammerthrow", "interact"
constexpr u32 kDamageMask = 0xF800000A;  // every group, "explosion", "fire"
constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr const char* kReferenceSkeleton = "skel_brumok_01_lod0";
constexpr float kZoneRadius = 0.4f;
constexpr u32 kLayerTriggerPlayer = 25;
constexpr u32 kLayerTriggerAi = 26;
constexpr float kAmbientFade = 1.0f;
// Bone types the person keeps the indices of.
constexpr int kBoneLeftFoot = 77, kBoneRightFoot = 95, kBonePelvis = 31, kBoneSpine1 = 33;
// Markers of the body the effects sit at.
constexpr int kMarkerBody = 0x23, kMarkerEyeCenter = 0x83, kMarkerEyeLeft = 0x81, kMarkerEyeRight = 0x82;
constexpr int kMarkerLeftHand = 0x61, kMarkerRightHand = 0x62;

// The yaw matrix: side (sin a, 0, -cos a), up, forward (cos a, 0, sin a); no translation.
void YawMtx(Mtx_t* m, float a) {
  // At a = 0 forward is +x and side is -z. The angle comes back as atan2(m[10], m[8]), which
  // CalcPlayerMtx and DoAttach both use, so the layout here and those reads must change together.
  const float s = std::sin(a), c = std::cos(a);
  Identity(m);
  m->m[0] = s, m->m[2] = -c;
  m->m[8] = c, m->m[10] = s;
}

void SetTranslation(Mtx_t* m, const V_t& p) { m->m[12] = p.x, m->m[13] = p.y, m->m[14] = p.z, m->m[15] = 1.0f; }

// Places a container that its owner moves every frame.
void PlaceOwned(ComponentContainer* c, const Mtx_t* m) {
  // Callers pass the result of FromRomInstance unchecked, and that can be null.
  if (!c) return;
  c->SetLocalMtx(m);
  c->UpdateCompMtx();
  c->SetFlags(ComponentContainer::kMovable);
}

TriggerComponent* TriggerOf(ComponentContainer* c) {
  return c ? static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::kType)) : nullptr;
}

}  // namespace


// Makes a container from a named resource, calling Delete on the resource object before returning
// whether or not a container came of it. A zero name or a resource that cannot be created gives
// null, so an effect left out of a description simply leaves its field empty.
ComponentContainer* PersonSim::FromRomInstance(u32 name, const Mtx_t* m, int deleteWhenUnlocked) {
  if (!name) return nullptr;
  RomInstanceStr* rom = RomInstanceStr::Create(name, 0, 0);
  if (!rom) return nullptr;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(m, rom, deleteWhenUnlocked, 0, nullptr);
  rom->Delete(0);
  return c;
}

// ---- Lifecycle -----------------------------------------------------------------------

void PersonSim::Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* charDesc,
                       int animTable, int textureSet, int throwObject, Vehicle* vehicle, int seat, int physical,
                       int zoneBody, int player, VM::VMObject* voTable, NomvexObject* voOwner, int splineId) {
  // 1. Placement and the state machine at rest.
  mState = mPrevState = mRequestedState = -1;
  mActive = 1;
  mpGroundObject = nullptr;
  mpVoTable = voTable;
  mpVoOwner = voOwner;
  // Needed before step 2, because CalcPlayerMtx reads the movement mode from it. With mState at -1
  // that call takes the plain yaw branch and does not look at mpVehicle, which has no value yet.
  mpDesc = desc;
  // The address of this copy matters too: the damage listener is given it in step 14 and Destroy
  // removes voice lines by it. Streaming requests likewise carry the person's own address, so the
  // record must not be moved in memory while it is in use.
  mPos = *pos;
  mVel = mMoveVel = Vec(0, 0, 0);
  mAngle = mDrawAngle = mTargetAngle = angle;
  mRequestedAngle = angle;
  mAttachAngle = mSteer = mLean = 0.0f;
  mGroundHeight = mPelvisGroundHeight = pos->y;
  mGroundNormal = Vec(0, 1, 0);
  mGroundVel = Vec(0, 0, 0);
  mMoveDirClass = 0;
  mpLeftHandMarkerMtx = mpRightHandMarkerMtx = mpHairMarkerMtx = nullptr;

  // 2.
  CalcPlayerMtx();

  // 3.
  mGrappleRange = desc->meleegrappleRange;
  // A plain assignment that drops whatever flags were there. PSF_ZONEBODY, PSF_PLAYER and
  // PSF_WANTPHYSICAL must therefore be set after this point.
  mFlags = kInitialFlagsLow;
  if (zoneBody) mFlags |= PSF_ZONEBODY;

  // 4. The rest of the record.
  mName = 0;
  // The pointers from here on are nulled without releasing anything, so Create expects a record
  // that holds nothing, such as a fresh one or one that Destroy has emptied.
  mpZoneBody = nullptr;
  mpZoneList = nullptr;
  mpContainer = mpThrowTriggerContainer = mpBodyContainer = nullptr;
  mpAttachContainer = nullptr;
  mpAttachMtx = nullptr;
  mDamageZoneRate = mDamageZoneInterval = mDamageZoneTimer = 0.0f;
  mpBreathContainer = nullptr;
  mBreathArchetype = 0;
  mBreathTimer = 0.0f;
  for (ComponentContainer*& c : maEffectContainers) c = nullptr;
  mpToolContainer = mpWeaponContainer = nullptr;
  mToolId = mWeaponId = 0;
  mpAttackEffect = mpSpinContainer = mpMagicContainer = mpRangedContainer = nullptr;
  mpStunnedContainer = mpDizzyContainer = mpDeathObjectContainer = nullptr;
  for (int i = 0; i < kMaxEffects; ++i) {
    // The info slots are cleared with the containers; RequestEffects fills them again in step 13
    // for the effects the description lists.
    mapMeleeEffects[i] = mapConjureEffects[i] = nullptr;
    maMeleeEffectInfo[i] = maConjureEffectInfo[i] = EffectInfo{};
  }
  mapMoveEffects[0] = mapMoveEffects[1] = nullptr;
  mpEarring = mpHeadGear = mpArmBand = nullptr;
  mpPlungers[0] = mpPlungers[1] = nullptr;
  mSubState = PSS_NONE;
  mSubStateAnimPending = 0;
  mSubStateTimer = 0.0f;
  mRefCount = 0;
  mpAiNpc = nullptr;
  mpConstraintCB = nullptr;
  mpPlayerInput = nullptr;
  mMood = 0;
  for (int i = 0; i < kNumScriptCallbacks; ++i) *ScriptCallback(i) = nullptr;
  mStepSound = 0;
  for (int i = 0; i < 3; ++i) maSurfaceSounds[i] = maSurfaceEffects[i] = 0;
  mFootprintTexture = mFootprintEffect = 0;
  mpAmbientSound = nullptr;
  mAmbientSoundId = 0;
  mpWind = mpMirror = mpTrampoline = mpSwingRope = nullptr;
  mpSoundBankZone = nullptr;
  mNumShockwaves = 0;
  mpHintContainer = nullptr;
  mHintHeight = 0.0f;
  mDodgeCooldown = 0.0f;
  mHitMove = 0;
  mpVehicle = nullptr;
  mVehicleSeat = mVehicleDoor = -1;
  mVehicleSeated = 0;
  mVehicleAngle = 0.0f;
  mVehicleExit = 0;
  mPowerUps = 0;
  mSpinAttackIndex = 0;
  mAirStompMode = 0;
  mStaticAttackTimer = 0.0f;
  for (AttachedObject& a : maAttachedObjects) a = AttachedObject{};
  mNumAttachedObjects = 0;
  mAttachRequest = AttachRequest{};
  mNumAttachRequests = 0;
  mpWeaponMesh = nullptr;
  mpStruggleComponent = nullptr;
  mpStruggleGrappler = nullptr;
  mpStruggleTargetPos = nullptr;
  mStruggleActive = 0;
  mHitSubState = 0;
  mDizzySubState = mStunnedSubState = 0;
  mDizzyTimer = mAirStompTime = 0.0f;
  mpDizzySound = mpMoveSoundEmitter = nullptr;
  mSpinNextRequested = 0;
  mSpinPhantomOn = 0;
  mDodgeDir = Vec(0, 0, 0);
  mChargeRunAnimLeft = mChargeRunTimer = 0.0f;
  mWallJumpSubState = mWallJumpRequest = 0;
  mWallJumpTimer = mWallJumpStallTime = 0.0f;
  mHitTimer = mStunTime = mStunPlayTime = 0.0f;
  mStunAnim = 0;
  mStunKind = 0;
  mpDeadVehicle = nullptr;
  mDeadSubState = 0;
  mDeadTimer = 0.0f;
  mpHammerVictim = nullptr;
  mHammerPhase = mThrownPhase = 0;
  mSwingSubState = mChargeRunPhase = 0;
  mSwingTimer = 0.0f;
  mpLastSwingRope = nullptr;
  mpLastZipLine = nullptr;
  mpSwingSound = mpRopeClimbSound = nullptr;
  mCrouchSubState = mCrouchPlaySound = 0;
  mDodgeRollSide = mDodgeRollSubState = mDodgeRollDustCount = mDodgeRollDustInterval = 0;
  mDodgeRollTimeLeft = mDodgeRollTime = 0.0f;
  mAirStompSubState = 0;
  mShadowKind = 1;
  mShadowOffset[0] = mShadowOffset[1] = 0.0f;
  mHealth = 1.0f;
  ResetMoveFields();
  // Holds container pointers, each with a reference that Destroy releases. The list can be null if
  // it could not be made, which is why its users test it first.
  mSpinHitList = DynArray_New((int)sizeof(ComponentContainer*));
  if (mSpinHitList) DynArray_Grow(mSpinHitList, 4);
  mpLightState = new LightState;
  mDeathCause = kCauseNone;
  mLastDamageCause = kCauseDamage;
  mThrowObjectId = throwObject;
  mRangedCharging = mRangedReleased = mRangedStage = mRangedMove = 0;
  mRangedChargeTime = 0.0f;
  mRangedRefireTime = desc->rangedattackRefirerate;
  mpRangedFumeDesc = nullptr;
  mAlertEnd = 0;
  mpGrappleTargetContainer = nullptr;
  mpGrapplePullSound = nullptr;
  mRopeClimbSpeed = 2.0f;

  // 5. The attack effect.
  if (u32 shockwave = desc->specialeffectsShockwave) mpAttackEffect = FromRomInstance(shockwave, &mMtx);

  // 6.
  if (player) {
    // Flag and name must be in place before step 15: InitPhysical picks the zone body's collision
    // layer by the flag and names the body with mName.
    mFlags |= PSF_PLAYER;
    mName = kPlayerName;
  }

  // 7. The locomotion. A mode outside the three moves like "normal", so that every
  // update has one.
  const u32 mode = desc->movementmodeMode;
  // The locomotion has to exist before InitPhysical in step 15, which passes the physical state on
  // to it. The first mode takes its spline from the description, the proxy mode takes the caller's
  // splineId.
  if (mode == kModeSpline) {
    mpLocoMotion = CreateSplineLocoMotion(this, (int)(u32)desc->movementmodeSpline);
  } else if (mode == kModeSplineProxy) {
    mpLocoMotion = CreateHavokSplineLocoMotion(this, splineId);
  } else {
    if (mode != kModeNormal) OSReport("PersonSim: unknown movement mode %08x, moves as \"normal\"\n", mode);
    mpLocoMotion = CreateHavokLocoMotion(this);
  }

  // 8. The body.
  mpCharDesc = charDesc;
  // SetCharacter deletes what mpCharacter points to and reads mAnimTable, so both need a proper
  // value before the call.
  mpCharacter = nullptr;
  mAnimTable = animTable;
  SetCharacter(charDesc, textureSet);

  // 9. The hair body.
  mpHairCharacter = nullptr;
  mpHairDesc = nullptr;
  if (u32 hair = desc->hairHairdesc) {
    mpHairDesc = static_cast<const PersonSimHairDesc*>(DescMgr::FindID(hair, -1));
    if (mpHairDesc) {
      const auto* hairChar =
          static_cast<const CharacterDesc*>(DescMgr::FindID(mpHairDesc->hairHairchardesc, (int)kCharacterDescType));
      // If the hair description names a character that is not found, mpHairDesc stays set while
      // mpHairCharacter is null. Code that uses the hair body must test the character, not the
      // description.
      if (hairChar)
        mpHairCharacter =
            new Character(hairChar, (int)(u32)mpHairDesc->hairHairanimdesc, kReferenceSkeleton, nullptr, nullptr, -1);
    }
  }

  // 10. The own container: what players, zones and attacks find the person by.
  mpContainer = ComponentContainerMgr::CreateContainer(&mMtx, kOwnArchetype, 1, 0, 0, nullptr);
  // TriggerOf accepts a null container, so a failed creation skips the whole block.
  if (TriggerComponent* t = TriggerOf(mpContainer)) {
    t->mpOwner = this;
    // Added to the bits the trigger already has from its archetype. ApplyMasks must follow each
    // change of the pending mask.
    t->mPendingMask |= (u32)desc->triggersGroup | kTriggerPerson | (desc->triggersAttract ? kTriggerAttract : 0u);
    t->ApplyMasks();
  }
  if (mpContainer)
    if (auto* heat = static_cast<HeatComponent*>(mpContainer->GetComponentByType(HeatComponent::kType)))
      heat->currentheat = desc->triggersHeatfactor;

  // 11. The trigger the hammer throw grabs by.
  mpThrowTriggerContainer = ComponentContainerMgr::CreateContainer(&mMtx, kGrabArchetype, 1, 0, 0, nullptr);
  if (TriggerComponent* t = TriggerOf(mpThrowTriggerContainer)) {
    t->mpOwner = this;
    t->mPendingMask |= kGrabMask;
    t->ApplyMasks();
  }

  // 12. Effects at the body's markers; a marker the skeleton lacks places nothing.
  const u32 markerEffects[kNumMarkerEffects] = {desc->specialeffectsBody, desc->specialeffectsEyecenter,
                                                desc->specialeffectsEyeleft, desc->specialeffectsEyeright};
  // Same order as the effects above, and the index is also the slot in maEffectContainers: 0 body,
  // 1 eye centre, 2 left eye, 3 right eye.
  const int markerIds[kNumMarkerEffects] = {kMarkerBody, kMarkerEyeCenter, kMarkerEyeLeft, kMarkerEyeRight};
  for (int i = 0; i < kNumMarkerEffects; ++i) {
    if (!markerEffects[i]) continue;
    const Mtx_t* marker = GetMarkerMtx(markerIds[i]);
    if (!marker) continue;
    Mtx_t at;
    // Marker matrices are relative to the body, so the product with mMtx brings them into the
    // world. This relies on step 2 for mMtx and on step 8 for the character that owns the markers.
    Anim_MtxMul(&at, marker, &mMtx);
    maEffectContainers[i] = ComponentContainerMgr::CreateContainer(&at, (int)markerEffects[i], 1, 0, 0, nullptr);
    // Of the four, only the body effect is started here; the eye effects are just created.
    if (i == 0 && maEffectContainers[0]) maEffectContainers[0]->SendMsg(kMsgStart, 1);
  }
  const u32 handEffects[2] = {desc->specialeffectsHandleft, desc->specialeffectsHandright};
  const int handMarkers[2] = {kMarkerLeftHand, kMarkerRightHand};
  // The left hand's effect goes to the tool field and the right hand's to the weapon field.
  ComponentContainer** hands[2] = {&mpToolContainer, &mpWeaponContainer};
  for (int i = 0; i < 2; ++i) {
    if (!handEffects[i]) continue;
    const Mtx_t* marker = GetMarkerMtx(handMarkers[i]);
    if (!marker) continue;
    Mtx_t at;
    Anim_MtxMul(&at, marker, &mMtx);
    *hands[i] = FromRomInstance(handEffects[i], &at);
    PlaceOwned(*hands[i], &at);
  }
  // The ids are recorded even when a marker was missing or no container could be made, so a
  // nonzero id does not prove that the container exists.
  mToolId = desc->specialeffectsHandleft;
  mWeaponId = desc->specialeffectsHandright;

  // 13. Effects made once their data has streamed in.
  if (u32 magic = desc->specialeffectsMagiceffect)
    ComponentContainerMgr::CreateContainer((int)magic, &mDrawMtx, 1, MagicSpecialCB, this, 0, nullptr);
  // The person's address and the callback together identify the request. Destroy cancels with the
  // same pair, so changing one here means changing it there.
  if (u32 ranged = desc->specialeffectsRangedeffect)
    ComponentContainerMgr::CreateContainer((int)ranged, &mMtx, 1, RangedAttackSpecialCB, this, 0, nullptr);
  RequestEffects(desc->meleeEffects, desc->meleeEffectsCount, maMeleeEffectInfo, MeleeSpecialCB);
  RequestEffects(desc->conjureEffects, desc->conjureEffectsCount, maConjureEffectInfo, ConjureSpecialCB);
  const int deathObjects = std::min((int)desc->deathObjectsCount, 1);
  // A count of 0 skips the block and with it a modulo by zero.
  if (deathObjects > 0) {
    const u32 death = desc->deathObjects[(u32)QornRand_Rand() % (u32)deathObjects];
    if (death) ComponentContainerMgr::CreateContainer((int)death, &mMtx, 1, DeathObjectCB, this, 0, nullptr);
  }
  if (u32 stunned = desc->specialeffectsStunned)
    ComponentContainerMgr::CreateContainer((int)stunned, &mMtx, 1, StunnedEffectCB, this, 0, nullptr);
  if (u32 spin = desc->spinEffect) {
    if (const Mtx_t* marker = GetMarkerMtx(SkelMarker_GetSkelMarker((int)(u32)desc->spinMarker))) {
      Mtx_t at;
      // Placed by mDrawMtx where the hand effects use mMtx. With no lean yet, the two differ by
      // the small downward shift that CalcPlayerMtx adds.
      Anim_MtxMul(&at, marker, &mDrawMtx);
      mpSpinContainer = FromRomInstance(spin, &at);
      PlaceOwned(mpSpinContainer, &at);
    }
  }

  // 14. The damage listener.
  mpDamageListener = TriggerListener::Create(&mPos, 0.0f, DamageCBEnter, DamageCBExit, this, nullptr, nullptr, 0);
  if (mpDamageListener) {
    // The masks are written and applied before Add, so the listener is not registered while its
    // mask is still unset. The shock wave bit joins only when the description lets shock waves
    // hurt the person.
    mpDamageListener->maMasks[0].pending = kDamageMask | (desc->healthShockwavedamageable ? kTriggerShockWave : 0u);
    mpDamageListener->ApplyMasks();
    mpDamageListener->Add();
  }

  // 15.
  Set(PSF_WANTPHYSICAL, physical != 0);
  // A person who starts in a vehicle is set up without physics, yet PSF_WANTPHYSICAL keeps the
  // caller's wish: physical = 1 with a vehicle sets the flag and passes 0 here.
  InitPhysical(physical && !vehicle ? 1 : 0);

  // 16. The first state.
  if (vehicle) {
    // A negative seat means that the vehicle picks a free one.
    if (seat < 0) seat = vehicle->GetAvailableSeat();
    vehicle->Lock();
    vehicle->SeatPerson(this, seat);
    // The vehicle fields are filled before EnterState, because CalcPlayerMtx follows mpVehicle as
    // soon as mState is kStateVehicle.
    mpVehicle = vehicle;
    mVehicleSeat = seat;
    mVehicleDoor = seat;
    mVehicleInside = 1;
    EnterState(kStateVehicle);
    StateVehicle();
  } else {
    EnterState(desc->specialeffectsSpawneffect ? kStateSpawn : kStateIdle);
  }

  // 17.
  NomvexActivate();
}

// Requests up to kMaxEffects effects; further entries of the description are ignored. The callback
// receives the address of an info slot, so the slots must live as long as the requests do, which
// is why callers pass arrays inside the person.
void PersonSim::RequestEffects(const PersonSimEffectDesc* effects, int count, EffectInfo* infos,
                               EffectCallback callback) {
  count = std::min(count, kMaxEffects);
  for (int i = 0; i < count; ++i) {
    const PersonSimEffectDesc& e = effects[i];
    // Filled before the request, since the callback reads the person and the index from it. An
    // entry without an effect still gets its note flag and marker.
    infos[i] = {this, i, Notetrack_GetNoteFlag((int)(u32)e.note), SkelMarker_GetSkelMarker((int)(u32)e.marker)};
    if (e.effect) ComponentContainerMgr::CreateContainer((int)(u32)e.effect, &mMtx, 1, callback, &infos[i], 0, nullptr);
  }
}

// Runs the state's exit handler first, while the containers, body and locomotion it may need still
// exist, and then releases what Create and the callbacks stored. PSF_DESTROYING stays set until
// step 9, so code called on the way can tell that the person is going.
void PersonSim::Destroy() {
  // 1. A person still held for a hammer throw is taken from the thrower first.
  mFlags |= PSF_DESTROYING;
  // Once the victim is flying the thrower no longer holds it, so there is nothing to abort. The
  // thrower is taken to be person 0 of the player manager.
  if (mState == kStateHammerThrown && !IsHammerThrownFlying())
    if (PersonSim* thrower = PlayerMgr::GetPersonSim(0)) thrower->AbortHammerThrow();

  // 2.
  if (mState >= 0) ExitState();

  // 3. The attack boxes and their listeners (melee boxes an attack left too).
  ReleaseMeleePhantoms();
  ReleaseAttackPhantom();
  ReleaseStaticAttackPhantom();
  mStaticAttackTimer = 0.0f;

  // 4. A voice line keyed by this person's position ends with it.
  AiVoManager::Remove(&mPos);
  delete mpLightState;
  mpLightState = nullptr;
  // Zero fades out and releases the emitter without starting another.
  SetAmbientSound(0);

  // 5.
  for (int i = 0; i < kNumScriptCallbacks; ++i) {
    // Each callback kept in a field is matched by one unlock here; clearing the field afterwards
    // rules out a second one.
    VM::VMObject** cb = ScriptCallback(i);
    if (*cb) VM::UnlockObject(*cb);
    *cb = nullptr;
  }

  // 6. Containers, the damage listener and the pending effect creations.
  ReleaseContainer(mpAttachContainer);
  // The matrix can belong to the container just released, so the pointer must not outlast it.
  mpAttachMtx = nullptr;
  ReleaseContainer(mpContainer);
  ReleaseContainer(mpThrowTriggerContainer);
  if (mpDamageListener) {
    // The field is cleared before the listener goes, so anything called during its Destroy finds
    // null instead of a half-destroyed listener.
    TriggerListener* l = mpDamageListener;
    mpDamageListener = nullptr;
    l->Destroy();
  }
  ReleaseContainer(mpBreathContainer);
  for (ComponentContainer*& c : maEffectContainers) ReleaseContainer(c);
  ReleaseContainer(mpToolContainer);
  ReleaseContainer(mpWeaponContainer);
  ReleaseContainer(mpDizzyContainer);
  // Cancelling comes before releasing, here and for the effects below. A request that finished
  // after the person was gone would write into dead memory and leave a container that nobody
  // releases.
  ComponentContainerMgr::CancelStreamingContainer(this, DeathObjectCB);
  ReleaseContainer(mpDeathObjectContainer);
  ComponentContainerMgr::CancelStreamingContainer(this, MagicSpecialCB);
  ReleaseContainer(mpMagicContainer);
  ComponentContainerMgr::CancelStreamingContainer(this, StunnedEffectCB);
  ReleaseContainer(mpStunnedContainer);
  ReleaseContainer(mpSpinContainer);
  ComponentContainerMgr::CancelStreamingContainer(this, RangedAttackSpecialCB);
  ReleaseContainer(mpRangedContainer);
  for (int i = 0; i < kMaxEffects; ++i) {
    // These requests are keyed by the info slot's address rather than by the person, so they have
    // to be cancelled slot by slot.
    ComponentContainerMgr::CancelStreamingContainer(&maMeleeEffectInfo[i], MeleeSpecialCB);
    ReleaseContainer(mapMeleeEffects[i]);
    ComponentContainerMgr::CancelStreamingContainer(&maConjureEffectInfo[i], ConjureSpecialCB);
    ReleaseContainer(mapConjureEffects[i]);
  }
  for (ComponentContainer*& c : mapMoveEffects) ReleaseContainer(c);
  if (mSpinHitList) {
    // The references held by the list go back before the array that stores the pointers is
    // deleted.
    for (int i = 0; i < DynArray_NumElements(mSpinHitList); ++i)
      if (auto** c = static_cast<ComponentContainer**>(DynArray_Element(mSpinHitList, i)); *c) (*c)->Release();
    DynArray_Delete(mSpinHitList);
    mSpinHitList = nullptr;
  }
  ReleaseContainer(mpAttackEffect);

  // 7. What the person wears, and the objects attached to it (waiting ones included).
  ComponentContainerMgr::CancelStreamingContainer(this, EarringCB);
  ComponentContainerMgr::CancelStreamingContainer(this, HeadGearCB);
  ComponentContainerMgr::CancelStreamingContainer(this, ArmBandCB);
  for (ComponentContainer** worn : {&mpEarring, &mpHeadGear, &mpArmBand}) {
    // Told to stop before the release, in the same order as KeepDress uses when one dress object
    // replaces another.
    if (*worn) (*worn)->SendMsg(kMsgStop, 1);
    ReleaseContainer(*worn);
  }
  ComponentContainerMgr::CancelStreamingContainer(&mAttachRequest, AttachObjectCB);
  // Cancelled requests no longer reach AttachObjectCB, which would have lowered the count, so it
  // is zeroed by hand.
  mNumAttachRequests = 0;
  for (int i = 0; i < mNumAttachedObjects; ++i) {
    if (maAttachedObjects[i].container) maAttachedObjects[i].container->SendMsg(kMsgStop, 1);
    ReleaseContainer(maAttachedObjects[i].container);
  }
  mNumAttachedObjects = 0;

  // 8. The bodies and the physical set-up.
  delete mpCharacter;
  mpCharacter = nullptr;
  delete mpHairCharacter;
  mpHairCharacter = nullptr;
  ReleaseContainer(mpBodyContainer);
  if (mpZoneBody) {
    // Without a world there is nothing to leave, but the person's own reference is dropped in
    // either case.
    if (hkWorld* world = HavokPhysics::GetWorld()) world->removeEntity(mpZoneBody);
    mpZoneBody->removeReference();
    mpZoneBody = nullptr;
  }
  delete mpZoneList;
  mpZoneList = nullptr;

  // 9.
  mFlags &= ~PSF_DESTROYING;
  mActive = 0;
  delete mpLocoMotion;
  mpLocoMotion = nullptr;

  // 10.
  if (mpHintContainer) mpHintContainer->SendMsg(kMsgStop, 1);
  ReleaseContainer(mpHintContainer);
  // The flag marks a request still under way; HintCreationCB clears it on arrival, so there is
  // nothing to cancel once it is off.
  if (Is(PSF_HINTPENDING)) {
    ComponentContainerMgr::CancelStreamingContainer(this, HintCreationCB);
    ClrFlag(PSF_HINTPENDING);
  }

  // 11.
  NomvexDeactivate();
}

// Gives the address of a callback field by index, which lets Create clear them and Destroy unlock
// them in a loop. The index must lie between 0 and kNumScriptCallbacks - 1. A new callback field
// has to be listed here and counted, or Destroy will not unlock it.
VM::VMObject** PersonSim::ScriptCallback(int i) {
  VM::VMObject** all[kNumScriptCallbacks] = {
      &mpHealthChangedCB, &mpChargeRunHitCB, &mpAirStompHitCB, &mpMeleeHitCB,         &mpMagicHitCB,
      &mpShockwaveHitCB,  &mpFumesHitCB,     &mpDeathCB,       &mpGrappleTargetHitCB, &mpGrappleTargetReachedCB};
  return all[i];
}

// Queues a script call with one number as its argument, or hands over to CallLaterWithTable, in
// which case the number is not used. Without a callback or a running VM nothing happens.
void PersonSim::CallLater(VM::VMObject* callback, float number, bool table) {
  if (table) {
    CallLaterWithTable(callback);
    return;
  }
  if (!callback || !VM::IsCreated()) return;
  const int base = VM::mnSafeStackIndex;
  // The argument needs one free stack slot. If mvBase is 0 and base is kStackSize - 1, the sum
  // equals kStackSize and the last slot is used; one higher and the call is dropped silently.
  if (VM::mvBase + base + 1 > VM::kStackSize) return;
  VM::SetNumber(&VM::mpStack[base], number);
  DScriptMgr::DelayedCall(callback, 1, base);
}

void PersonSim::CallLater(VM::VMObject* callback) {
  // No arguments, so no slot is written and no room has to be checked.
  if (callback && VM::IsCreated()) DScriptMgr::DelayedCall(callback, 0, VM::mnSafeStackIndex);
}

void PersonSim::ChangeDesc(const PersonSimDesc* desc) {
  // Replaced before InitPhysical, which reads the height of the zone body from the description.
  // Passing the present PSF_PHYSICAL state keeps the person physical or not, as it was.
  mpDesc = desc;
  InitPhysical(Is(PSF_PHYSICAL) ? 1 : 0);
  if (TriggerComponent* t = TriggerOf(mpContainer)) {
    // Assigned rather than added to, so the groups of the former description do not linger.
    t->mPendingMask = (u32)desc->triggersGroup | kTriggerPerson;
    t->ApplyMasks();
  }
}

void PersonSim::ChangeAnimTable(int table) {
  // Kept in the record as well, so that a body made later by SetCharacter starts with this table.
  mAnimTable = table;
  if (mpCharacter) mpCharacter->ChangeAnimTable(table);
}

void PersonSim::Loaded() {
  if (mpCharacter) mpCharacter->Loaded();
  if (mpHairCharacter) mpHairCharacter->Loaded();
}

// Changes the looping sound with a crossfade: the old emitter fades out over the same time as the
// new one fades in. Asking for the current id does nothing, so the sound runs on without a
// restart. The id is recorded even when no emitter could be made.
void PersonSim::SetAmbientSound(unsigned int sound) {
  if (sound == mAmbientSoundId) return;
  if (mpAmbientSound) {
    mpAmbientSound->StopWithFade(kAmbientFade);
    mpAmbientSound->Release();
    mpAmbientSound = nullptr;
  }
  mAmbientSoundId = sound;
  if (sound) StartAmbientSound();
}

void PersonSim::StartAmbientSound() {
  mpAmbientSound =
      Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(Corvanth::Crc32::FromValue(mAmbientSoundId));
  if (!mpAmbientSound) return;
  mpAmbientSound->Start();
  // Silenced first, so that the fade rises from 0 to full volume.
  mpAmbientSound->SetVolume(0.0f);
  mpAmbientSound->FadeTo(1.0f, kAmbientFade);
}

// ---- State machine ---------------------------------------------------------------------

void PersonSim::EnterState(int state) {
  // Set before the handler runs, so the handler already sees the new state. A value outside the
  // table is stored but has no handler, which makes -1 the resting state. The former state is not
  // left here: ExitState has to be called first.
  mState = state;
  if (state < 0 || state >= kNumStates) return;
  if (auto fn = maFuncTable[state].enter) (this->*fn)();
}

// The exit handler still sees its own state in mState; only afterwards does the value move to
// mPrevState. Called at rest, it sets mPrevState to -1.
void PersonSim::ExitState() {
  if (mState >= 0 && mState < kNumStates)
    if (auto fn = maFuncTable[mState].exit) (this->*fn)();
  mPrevState = mState;
  mState = -1;
}

const char* PersonSim::GetStateName(int state) {
  return state >= 0 && state < kNumStates ? maFuncTable[state].name : "none";
}

// ---- Set-up and placement ---------------------------------------------------------------

void PersonSim::CalcPlayerMtx() {
  // In a vehicle the person's yaw is relative to it, so mAngle is a result, read back from the
  // forward row of the product. In the other branch mAngle is the input.
  if (mState == kStateVehicle && mpVehicle) {
    Mtx_t yaw;
    YawMtx(&yaw, mVehicleAngle);
    Anim_MtxMul(&mMtx, &yaw, mpVehicle->GetMatrix());
    mAngle = std::atan2(mMtx.m[10], mMtx.m[8]);
  } else {
    YawMtx(&mMtx, mAngle);
  }
  // Overwrites the translation in both branches, so in a vehicle the position still comes from
  // mPos and not from the matrix product.
  SetTranslation(&mMtx, mPos);
  // In this mode the body is drawn facing mTargetAngle and without lean, while mMtx keeps mAngle.
  if (mpDesc && (u32)mpDesc->movementmodeMode == kModeSplineProxy) {
    YawMtx(&mDrawMtx, mTargetAngle);
    SetTranslation(&mDrawMtx, mPos);
  } else {
    // mLean is used as a sine, so it must stay within -1 to 1 for the root to be real: 0.6 gives c
    // = 0.8. The matrix mixes the side and forward rows, which turns the drawn body about its up
    // axis.
    const float s = mLean, c = std::sqrt(1.0f - s * s);
    Mtx_t lean;
    Identity(&lean);
    lean.m[0] = c, lean.m[2] = s;
    lean.m[8] = -s, lean.m[10] = c;
    // Draws the body 0.01 lower along its up axis than mMtx places it.
    lean.m[13] = -0.01f;
    Anim_MtxMul(&mDrawMtx, &lean, &mMtx);
  }
  mDrawAngle = mAngle;
}

// Replaces the body and looks up the bones the person needs by type. The indices refer to the
// skeleton of level 0.
void PersonSim::SetCharacter(const CharacterDesc* desc, int textureSet) {
  delete mpCharacter;
  mpCharacter = nullptr;
  // Reset before the early returns, so that no description, a failed allocation or a missing
  // skeleton leaves -1 rather than indices into the old skeleton.
  mLeftFootBone = mRightFootBone = mPelvisBone = mSpine1Bone = -1;
  if (!desc) return;
  mpCharacter = new (std::nothrow) Character(desc, mAnimTable, kReferenceSkeleton, NoteTrackCB, this, textureSet);
  if (!mpCharacter) return;
  const BoneArray* skel = mpCharacter->GetLevel(0).skeleton;
  if (!skel) return;
  for (u32 i = 0; i < BoneArray_NumBones(skel); ++i) {
    // The loop runs through all bones, so if a type occurs twice the last one counts.
    switch ((int)BoneArray_Bone(skel, i)->type) {
      case kBoneLeftFoot:
        mLeftFootBone = (int)i;
        break;
      case kBoneRightFoot:
        mRightFootBone = (int)i;
        break;
      case kBonePelvis:
        mPelvisBone = (int)i;
        break;
      case kBoneSpine1:
        mSpine1Bone = (int)i;
        break;
      default:
        break;
    }
  }
}

// Can be called again at any time, as ChangeDesc does: the old body container, zone body and zone
// list are given up before new ones are made. The zone part is rebuilt just for persons with
// PSF_ZONEBODY.
void PersonSim::InitPhysical(int physical) {
  ReleaseContainer(mpBodyContainer);
  hkWorld* world = HavokPhysics::GetWorld();
  if (mpZoneBody) {
    if (world) world->removeEntity(mpZoneBody);
    mpZoneBody->removeReference();
    mpZoneBody = nullptr;
  }
  delete mpZoneList;
  mpZoneList = nullptr;

  mpBodyContainer = ComponentContainerMgr::CreateContainer(&mMtx, kBodyArchetype, 1, 0, 0, nullptr);
  RegisterContactReactions();
  if (mpLocoMotion) mpLocoMotion->InitPhysical(physical);
  if (!Is(PSF_ZONEBODY)) return;

  hkSphereShape* shape = new hkSphereShape(kZoneRadius);
  // The sphere's centre is raised by the proxy radius. With a radius of 0.5 and kZoneRadius of 0.4
  // it reaches from 0.1 to 0.9 above mPos.
  const V_t at = Add(mPos, Vec(0, mpDesc ? (float)mpDesc->objectProxyradius : 0.0f, 0));
  const u32 layer = Is(PSF_PLAYER) ? kLayerTriggerPlayer : kLayerTriggerAi;
  // Keyframed, so forces and contacts do not move it; it goes where the code puts it.
  mpZoneBody =
      HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(layer, 0),
                                    hkMotion::MOTION_KEYFRAMED, 1.0f, 0.5f, 0.4f, 0.0f, 0.05f, nullptr, nullptr);
  // Gives back the reference that came with new. From here the shape lives through the body, and
  // if no body was made it is freed now.
  shape->removeReference();
  if (!mpZoneBody) return;
  HavokPhysics::SetObjectName(mpZoneBody, (int)mName);
  mpZoneList = new ZoneList(mpZoneBody, this);
  if (world) {
    world->addEntity(mpZoneBody);
    mpZoneBody->activate();
  }
}

// Finds a marker by a linear search in the skeleton of the level now shown. The result points into
// the character's own data, relative to the body, so it must not be kept once SetCharacter
// replaces the character. Null means no character, no skeleton or no such marker.
const Mtx_t* PersonSim::GetMarkerMtx(int markerId) const {
  if (!mpCharacter) return nullptr;
  int level = mpCharacter->GetLod();
  // The billboard level and anything above it fall back to the last level below it.
  if (level >= Character::kBillboardLevel) level = Character::kBillboardLevel - 1;
  const Character::Level& L = mpCharacter->GetLevel(level);
  if (!L.skeleton || !L.markerMtx) return nullptr;
  for (u32 j = 0; j < BoneArray_NumMarkers(L.skeleton); ++j)
    if (BoneArray_Marker(L.skeleton, j)->id == (u32)markerId) return &L.markerMtx[j];
  return nullptr;
}

// ---- Callbacks ----------------------------------------------------------------------------

void PersonSim::MagicSpecialCB(void* person, ComponentContainer* c) {
  // Stored without releasing an earlier container, unlike the hint and dress callbacks, so the
  // field must be empty when the request finishes.
  static_cast<PersonSim*>(person)->mpMagicContainer = c;
}

void PersonSim::RangedAttackSpecialCB(void* person, ComponentContainer* c) {
  static_cast<PersonSim*>(person)->mpRangedContainer = c;
}

void PersonSim::MeleeSpecialCB(void* info, ComponentContainer* c) {
  const EffectInfo* e = static_cast<EffectInfo*>(info);
  // The index was written by RequestEffects and is therefore below kMaxEffects.
  e->person->mapMeleeEffects[e->index] = c;
}

void PersonSim::ConjureSpecialCB(void* info, ComponentContainer* c) {
  const EffectInfo* e = static_cast<EffectInfo*>(info);
  e->person->mapConjureEffects[e->index] = c;
}

void PersonSim::DeathObjectCB(void* person, ComponentContainer* c) {
  static_cast<PersonSim*>(person)->mpDeathObjectContainer = c;
}

void PersonSim::StunnedEffectCB(void* person, ComponentContainer* c) {
  static_cast<PersonSim*>(person)->mpStunnedContainer = c;
}

void PersonSim::HintCreationCB(void* person, ComponentContainer* c) {
  PersonSim* p = static_cast<PersonSim*>(person);
  // A hint still held is let go of before the new one takes its field. The pending flag is cleared
  // even when no container came.
  ReleaseContainer(p->mpHintContainer);
  p->mpHintContainer = c;
  if (c) c->SendMsg(kMsgStart, 1);
  p->ClrFlag(PSF_HINTPENDING);
}

namespace {

// A dress object's container kept in its field (one still held is let go of) and started.
void KeepDress(ComponentContainer*& field, ComponentContainer* c) {
  // The old object is stopped while its pointer is still valid, since ReleaseContainer nulls the
  // field. A null c just takes off what was worn.
  if (field) field->SendMsg(kMsgStop, 1);
  PersonSim::ReleaseContainer(field);
  field = c;
  if (c) c->SendMsg(kMsgStart, 1);
}

}  // namespace

void PersonSim::EarringCB(void* person, ComponentContainer* c) { KeepDress(static_cast<PersonSim*>(person)->mpEarring, c); }

void PersonSim::HeadGearCB(void* person, ComponentContainer* c) {
  KeepDress(static_cast<PersonSim*>(person)->mpHeadGear, c);
}

void PersonSim::ArmBandCB(void* person, ComponentContainer* c) { KeepDress(static_cast<PersonSim*>(person)->mpArmBand, c); }

// Takes over the container's reference: each path either stores it in the table or releases it.
void PersonSim::AttachObjectCB(void* request, ComponentContainer* c) {
  const AttachRequest* r = static_cast<AttachRequest*>(request);
  PersonSim* p = r->person;
  if (!p) {
    if (c) c->Release();
    return;
  }
  // Lowered whether or not a container came, because the request is finished either way.
  if (p->mNumAttachRequests > 0) --p->mNumAttachRequests;
  if (!c) return;
  // Derived from the array itself, so the limit follows if its size changes.
  const int room = (int)(sizeof p->maAttachedObjects / sizeof p->maAttachedObjects[0]);
  if (p->mNumAttachedObjects >= room) {
    OSReport("PersonSim - no room for another attached object; archetype %08X let go of\n", r->archetype);
    c->Release();
    return;
  }
  p->maAttachedObjects[p->mNumAttachedObjects] = AttachedObject{c, r->archetype, r->marker};
  c->SendMsg(kMsgStart, 1);
  ++p->mNumAttachedObjects;
}

// The entries at the marker stopped and let go of, the last entry moved into each freed
// place (and examined next). A marker name the table lacks stands for marker 0.
void PersonSim::RemoveAttachedObject(int marker, int archetype) {
  // With archetype 0 everything at the marker goes; with a nonzero one just the first match does.
  const int index = SkelMarker_GetSkelMarker(marker);
  for (int i = 0; i < mNumAttachedObjects;) {
    AttachedObject& a = maAttachedObjects[i];
    if (a.marker != index || (archetype && a.archetype != (u32)archetype)) {
      ++i;
      continue;
    }
    if (a.container) a.container->SendMsg(kMsgStop, 1);
    ReleaseContainer(a.container);
    // With entries A, B, C and A removed, C moves to place 0, the count falls to 2, place 2 is
    // cleared and i stays 0 so that C is tested next. The order of the entries is therefore not
    // kept.
    a = maAttachedObjects[--mNumAttachedObjects];
    maAttachedObjects[mNumAttachedObjects] = AttachedObject{};
    if (archetype) return;
  }
}

// ---- Riding -------------------------------------------------------------------------------------

void PersonSim::DoAttach(ComponentContainer* c, int rotate, int move, const V_t* offset) {
  if (!c) {
    OSReport("PersonSim::DoAttach - no container to ride on; %08x stays where it is\n", mName);
    return;
  }
  // The container stays alive while it is ridden.
  c->Lock();
  // This call releases the container ridden before. Locking the new one first keeps it alive when
  // both are the same, and mpAttachContainer is set afterwards because the call nulls it.
  DoAttach(c->GetWorldMtx(), rotate, move, offset);
  mpAttachContainer = c;
}

// Keeps the address of the matrix, not a copy, so it must stay valid until DoDetach or the next
// attachment. A null matrix changes nothing.
void PersonSim::DoAttach(const Mtx_t* m, int rotate, int move, const V_t* offset) {
  if (!m) {
    OSReport("PersonSim::DoAttach - no matrix to ride on; %08x stays where it is\n", mName);
    return;
  }
  ReleaseContainer(mpAttachContainer);  // a second attachment replaces the first
  // 1. Out of the physics.
  mpAttachMtx = m;
  // The wish is recorded before the locomotion is told to process the change.
  ClrFlag(PSF_WANTPHYSICAL);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
  // 2.-5.
  mAttachAngle = mPrevAngle = std::atan2(m->m[10], m->m[8]);
  mAttachOffset = offset ? *offset : V_t{0, 0, 0};
  SetFlag(PSF_ATTACHED);
  // Like the yaw above, this is the state of the matrix at the moment of attaching.
  mAttachPrevPos = V_t{m->m[12], m->m[13], m->m[14]};
  Set(PSF_ATTACHROTATE, rotate != 0);
  Set(PSF_ATTACHMOVE, move != 0);
}

// Undoes DoAttach and asks for physics again, whatever the person had before it was attached.
void PersonSim::DoDetach() {
  ClrFlag(PSF_ATTACHED);
  SetFlag(PSF_WANTPHYSICAL);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
  ClrFlag(PSF_ATTACHROTATE | PSF_ATTACHMOVE);
  mAttachAngle = 0.0f;
  // Dropped before the container is released, since the matrix may lie inside it.
  mpAttachMtx = nullptr;
  ReleaseContainer(mpAttachContainer);
}

// Takes the field by reference and clears it before the release, so code that runs during Release
// finds null and a second call does nothing. Pass the field itself: a local copy would leave the
// field pointing at a released container.
void PersonSim::ReleaseContainer(ComponentContainer*& c) {
  if (!c) return;
  ComponentContainer* held = c;
  c = nullptr;
  held->Release();
}
