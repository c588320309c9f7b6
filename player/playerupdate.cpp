// The hero's frame step: the logical input turned into the person's actions, the scan for
// what the hero can use, the per-mode handling and the stick mapped onto the camera.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/climbablecomponent.h"
#include "components/gameplay/grappletargetcomponent.h"
#include "components/gameplay/interactcomponent.h"
#include "components/gameplay/menucomponent.h"
#include "components/gameplay/pushboxcomponent.h"
#include "components/gameplay/stationaryguncomponent.h"
#include "components/gameplay/swingropecomponent.h"
#include "components/gameplay/usecomponents.h"
#include "components/gameplay/ziplinecomponent.h"
#include "components/presentation/camerashakecomponent.h"
#include "components/presentation/rumblecomponent.h"
#include "core/input.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/pathmgr.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/carcomponent.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/camera.h"
#include "script/dscriptmgr.h"
#include "ui/overlay.h"

namespace {

using Corvanth::Math::MtxRow;

constexpr float kPi = 3.14159265358979f;
// Starting value for the nearest-object searches. They compare squared distances, so this stands
// for about 31,600 units.
constexpr float kFarAway = 1.0e9f;
// How near the hero comes to where a stationary gun's operator stands.
constexpr float kGunStandRadius = 0.15f;

// Trigger kinds the scan looks at.
constexpr u32 kBitUsable = 0x80;
// These bits are tested against a trigger's mActiveMask in Scan. One trigger may carry several of
// them, so the tests there are independent of each other.
constexpr u32 kBitHammerTarget = 0x10000;
constexpr u32 kBitRumble = 0x40;
constexpr u32 kBitCameraShake = 0x2000;
constexpr u32 kBitVehicle = 0x10;

// Sent to the hero's own container when the enemies-near state changes, not on every frame;
// UpdateEnemies keeps that state in mEnemiesNear.
constexpr u32 kMsgEnemiesNear = 0x3EAF1997;
constexpr u32 kMsgEnemiesGone = 0x32432B21;
constexpr u32 kEnemyFactions = 0x40000000;
constexpr float kEnemyRadius = 10.0f;
// How far from the hero's chest a grapple point is reached, and how many are looked at.
constexpr float kGrappleReach = 6.0f;
// Size of the array on the stack in GrappleTargetInReach; points beyond this number are not looked
// at.
constexpr int kGrappleCandidates = 32;

// The person's flags the hero sets and reads.
constexpr u64 kFlagCutScene = 0x200;
constexpr u64 kFlagThrottle = 0x8;
constexpr u64 kFlagLedgeDrop = 0x8000;
constexpr u64 kFlagLedgeUp = 0x10000;
// While the person carries this flag, UpdateNormal takes the facing from the person instead of
// turning the person to the stick's facing.
constexpr u64 kFlagKeepAngle = 0x40000;
constexpr u64 kFlagDirectionalMove = 0x00400000;
constexpr u64 kFlagSmoothTurn = 0x02000000;
// Bit 48 does not fit a 32-bit integer, hence the ull suffix; without it the shift would be
// undefined.
constexpr u64 kFlagRideSteering = 1ull << 48;

// Keys of the input callback's table, in the order of the Input record's buttons.
struct CallbackKey {
  u32 key;
  u32 button;
  // 1 tests the button in Input::held, 0 in Input::pressed.
  int held;
};
// A, Z, B and C appear twice under different keys, once as pressed and once as held; the four
// directions are given as pressed alone.
constexpr CallbackKey kCallbackKeys[] = {
    {0x121E04C6, kInputUp, 0},    {0xDCE586BF, kInputRight, 0}, {0xEEBFC3E9, kInputDown, 0},
    {0x8827B4BA, kInputLeft, 0},  {0xE585980F, kInputA, 0},     {0x6CFF61E4, kInputZ, 0},
    {0x21B7445E, kInputB, 0},     {0x4A1148C9, kInputC, 0},     {0x290FABD5, kInputA, 1},
    {0xD3D08F4B, kInputZ, 1},     {0xAF545D9E, kInputB, 1},     {0xA4E4DE58, kInputC, 1},
};

// The angle brought into [-pi, pi]: one turn off as a step, any further by one remainder (a
// turn speed of the data can carry it many turns, where steps would not end); an angle
// beyond any float becomes 0.
float Wrap(float a) {
  // For example 4.0 becomes 4.0 - 6.283 = -2.283, the same heading.
  if (a > kPi) a -= 2.0f * kPi;
  if (a < -kPi) a += 2.0f * kPi;
  // NaN fails both comparisons and so reaches the isfinite test below, which turns it into 0.
  if (a >= -kPi && a <= kPi) return a;
  return std::isfinite(a) ? std::remainder(a, 2.0f * kPi) : 0.0f;
}

// Used on stick values: it keeps the sign and flattens the middle, so 0.5 gives 0.125. A threshold
// of 0.1 on a cubed value is therefore crossed at a stick deflection of about 0.46.
float Cube(float v) { return v * v * v; }
float Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Squared, so callers compare it with a squared radius and save the root.
float DistSq(const V_t& a, const V_t& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}
V_t Forward(const PersonSim* p) { return MtxRow(p->mMtx, 2); }
V_t Side(const PersonSim* p) { return MtxRow(p->mMtx, 0); }
bool InAir(const PersonSim* p) { return p->mState == PersonSim::kStateAir || p->mState == PersonSim::kStateJump; }

BaseCamera* Camera() { return PlayerMgr::GetBaseCamera(); }

// Without installed calls these helpers report no cut-scene, no braking and no camera, so the
// frame step runs as ordinary play.
int CutScenePlaying() { return Player_pCutSceneCalls && Player_pCutSceneCalls->isPlaying(); }
int CutScenePlayerControl() { return Player_pCutSceneCalls && Player_pCutSceneCalls->isPlayerControl(); }
int CutSceneCarBraking() { return Player_pCutSceneCalls && Player_pCutSceneCalls->isPlayerCarBraking(); }
Cam* CutSceneCamera() { return Player_pCutSceneCalls ? Player_pCutSceneCalls->camera() : nullptr; }

// The vehicle a car or airplane object offers (null: none).
Vehicle* VehicleOf(ComponentContainer* c) {
  if (!c) return nullptr;
  // Both component kinds are read through their shared base VehicleComponent, which holds the
  // vehicle pointer.
  Component* v = c->GetComponentByType(CarComponent::kType);
  if (!v) v = c->GetComponentByType(AirplaneComponent::kType);
  return v ? static_cast<VehicleComponent*>(v)->mpVehicle : nullptr;
}

}  // namespace

const PlayerCutSceneCalls* Player_pCutSceneCalls = nullptr;

// ---- The frame step --------------------------------------------------------------------------------

void Player::ListPrompt(u32 key) {
  // A full list drops further prompts without notice. Equal keys are not merged, so two objects
  // with the same text take two places.
  if (key == InteractComponent::kNoPrompt || mnPrompts >= kMaxPrompts) return;
  maPromptKeys[mnPrompts++] = key;
}

// Hands the script a fresh table of twelve booleans and the frame time. It runs before the hero's
// own handling, so what the script changes in the player is already seen by the rest of the same
// frame.
void Player::CallInputCallback(float dt) {
  if (!mpInputCallback || !VM::IsCreated()) return;
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return;
  // Without a controller record both masks are 0 and the script sees each button as up.
  const Input* in = mpInput->mpInput;
  const u32 held = in ? in->held : 0, pressed = in ? in->pressed : 0;
  for (const CallbackKey& k : kCallbackKeys) {
    VM::VarType v;
    VM::SetBool(&v, ((k.held ? held : pressed) & k.button) != 0);
    VM::SetTableVar(table, k.key, &v);
  }
  VM::VarType args[2];
  VM::SetObject(&args[0], table);
  VM::SetNumber(&args[1], dt);
  DScriptMgr::CallWithArgs(mpInputCallback, args, 2);
}

// The steps depend on their order: the input must be current before Scan reads it, Scan must run
// before the mode handlers and Use, and the listeners move last so that they take the position the
// frame ended with. mpInput must exist, while input may be null.
void Player::Update(Input* input, float dt) {
  PlayerInput* in = mpInput;
  // 1. The logical input.
  in->SetInput(input);
  mFrameTime = dt;
  in->Update(dt);
  // 2. The script's look at the buttons.
  CallInputCallback(dt);

  PersonSim* person = mpPersonSim;
  // Cleared each frame, so FacesAsSteered can hold only for a facing that was set by the stick in
  // this same update.
  mSteered = 0;
  if (!person) {
    // Without a person nothing can be used; clearing the counts keeps last frame's prompts from
    // staying on show.
    mHasUsable = mHasMenu = mHasVehicle = mnPrompts = 0;
    return;
  }
  // 3. What no longer applies.
  if (mMode != kPlayerModeAnimationControl) mpAnimControl = nullptr;
  // Outside its mode the box is forgotten each frame and found again by Scan, so Use cannot start
  // on a box the hero has walked away from. In push-box mode the pointer has to survive, as
  // UpdatePushBox reads it.
  if (mMode != kPlayerModePushBox) mpPushBox = nullptr;
  if (!person->IsStruggling()) mpStruggle = nullptr;

  // 4, 5. What the hero can use nearby.
  mHasUsable = mHasMenu = mHasVehicle = mnPrompts = 0;
  // The result lives for this one frame; no object pointer in it is carried over to the next.
  ScanResult scan;
  Scan(&scan);

  // 6. The hero's voice keeps quiet while a voice line plays at it.
  const int cutscene = CutScenePlaying();
  const int control = cutscene ? CutScenePlayerControl() : 1;
  person->SetDontPlayVO(!cutscene && AiVoManager::IsVoPlaying(&person->mPos) ? 1 : 0);

  // 7. Locked.
  const int dizzy = person->mState == PersonSim::kStateDizzy;
  // Worked out once, before the mode handlers run. When UpdateMenu closes the menu, mLocked
  // therefore stays 1 for the rest of the frame, and the same button press cannot go on to use
  // something in step 10.3.
  mLocked = (cutscene && !control) || mMode == kPlayerModeMenu || mMovementLocked || dizzy ? 1 : 0;

  // 8. A cut-scene holds the hero.
  if (cutscene) {
    // A cut-scene that leaves the player in control skips this block and goes on to the mode
    // handling below, though it still ends a ranged attack and a crouch.
    if (!control) {
      const V_t stop = {0, 0, 0};
      person->SetMoveDirection(&stop);
      person->SetFlag(kFlagCutScene);
      // The wanted facing follows the person while it is held, so the hero does not swing back to
      // an old heading once control returns.
      mDesiredAngle = person->mAngle;
    }
    person->CancelRangedAttack();
    person->UnCrouch();
    if (!control) {
      if (person->IsDead()) mMode = kPlayerModeNoControl;
      // Brake on, throttle and steering at zero: otherwise the car would keep the last values the
      // player gave it, as UpdateVehicle does not run while the hero is held.
      if (CutSceneCarBraking() && mpVehicleController) {
        mpVehicleController->SetBrake(1);
        mpVehicleController->SetThrottle(0.0f);
        mpVehicleController->SetSteering(0.0f);
      }
      if (mMode != kPlayerModeNoControl && scan.usable && scan.usable->IsAuto())
        scan.usable->Activate(InteractComponent::kModeUse, nullptr);
      // The early return still has to do the two closing steps, or the listeners would stay behind
      // when the scene moves the hero.
      UpdateEnemies();
      MoveListeners();
      return;
    }
  }

  // 9. The mode's own handling.
  person->ClrFlag(kFlagCutScene);
  // One handler runs per frame. If it changes mMode, steps 10.1 to 10.3 already see the new mode,
  // while the new mode's own handler first runs on the next frame.
  switch (mMode) {
    case kPlayerModeNormal: UpdateNormal(dt); break;
    case kPlayerModeMenu: UpdateMenu(); break;
    case kPlayerModeVehicle: UpdateVehicle(); break;
    case kPlayerModeNoControl: person->SetAngle(mDesiredAngle, 1); break;
    case kPlayerModePushBox: UpdatePushBox(dt); break;
    case kPlayerModeLedge: UpdateLedge(); break;
    case kPlayerModeSwing: UpdateSwing(dt); break;
    case kPlayerModeAnimationControl: UpdateAnimationControl(); break;
    case kPlayerModeStruggle: UpdateStruggle(dt); break;
    case kPlayerModeHammerThrow: UpdateHammerThrow(); break;
    case kPlayerModeRide: UpdateRide(dt); break;
    default: break;
  }

  // 10.1. An animation control taken over.
  const u32 pressed = input ? input->pressed : 0;
  if (mpAnimControl && (pressed & kInputZ) && mpAnimControl->IsControlEnabled() && !mpAnimControl->IsInteracting() &&
      mMode == kPlayerModeNormal && !InAir(person)) {
    // Scan has left mAnimControlState at 100, the entry state, so UpdateAnimationControl starts
    // from there on the next frame.
    mMode = kPlayerModeAnimationControl;
    mpAnimControl->StartInteraction(this);
  }
  // 10.2. An object used by coming near.
  if (mMode != kPlayerModeNoControl && (!mLocked || cutscene || dizzy) && scan.usable && scan.usable->IsAuto())
    scan.usable->Activate(InteractComponent::kModeUse, nullptr);
  // 10.3. The use button.
  if (mMode != kPlayerModeNoControl && !mLocked && mMode == kPlayerModeNormal) {
    // Use goes before magic: with both pressed, no magic is done, even if Use finds nothing to do.
    if (in->mUse)
      Use(scan);
    else if (in->mMagic && maAbilities[kMagic])
      person->DoMagic();
  }

  // 11, 12.
  UpdateEnemies();
  MoveListeners();
}

// One pass over the triggers in mapUsable. It raises the mHas flags, lists the prompts, and leaves
// its finds partly in scan and partly in mpPushBox, mpAnimControl and mpStruggle. It can also act
// at once: struggles and the hammer throw start here, before the mode handler of the same frame.
void Player::Scan(ScanResult* scan) {
  PersonSim* person = mpPersonSim;
  const PlayerInput* in = mpInput;
  const PlayerDesc& desc = Desc();
  // Usable objects and vehicles are measured apart, so a close switch does not hide a car standing
  // a little farther off.
  float usableNearest = kFarAway, vehicleNearest = kFarAway;
  const V_t at = *GetPosition();
  for (int i = 0; i < mnUsable && i < kUsableCapacity; ++i) {
    TriggerComponent* t = mapUsable[i];
    // Slots of the list may be empty.
    if (!t) continue;
    const u32 bits = t->mActiveMask;
    ComponentContainer* c = t->mpContainer;
    const float d2 = DistSq(at, t->mCentre);
    // Once an object has been chosen, usableNearest holds its squared distance and farther
    // triggers are passed over, prompts included. With one chosen at distance 1, a trigger at 1.5
    // (squared 2.25) is skipped. The hero must also be inside the trigger's own radius, as the
    // listener reaches wider.
    if ((bits & kBitUsable) && d2 <= usableNearest && d2 <= t->mRadius * t->mRadius && c) {
      const int n = c->GetNumComponents();
      for (int k = 0; k < n; ++k) {
        // A container can offer several things at once, for instance a menu and a box, so the loop
        // goes through its components to the end.
        Component* comp = c->GetComponent((unsigned)k);
        switch (comp->GetType()) {
          case InteractComponent::kType: {
            auto* ic = static_cast<InteractComponent*>(comp);
            if (!ic->mOn) break;
            mHasUsable = 1;
            if (!scan->usable && ic->IsAuto()) {
              scan->usable = ic;
              usableNearest = d2;
            } else {
              ListPrompt(ic->ActivateText());
              // An object that does not work by itself is chosen only while the button of its mode
              // is down; until then it gives just its prompt and the usable flag.
              const int mode = ic->InteractMode();
              if (!scan->usable && ((mode == InteractComponent::kModeUse && in->mUseHeld) ||
                                    (mode == InteractComponent::kModeC && in->mMagic))) {
                scan->usable = ic;
                usableNearest = d2;
              }
            }
            break;
          }
          case MenuComponent::kType:
            mHasMenu = 1;
            scan->menu = static_cast<MenuComponent*>(comp);
            break;
          case PushBoxComponent::kType: {
            auto* box = static_cast<PushBoxComponent*>(comp);
            // A box that already has a user is not offered.
            if (box->mpUser) break;
            if (mMode != kPlayerModePushBox) ListPrompt(box->GetPromptKey());
            // The prompt above is listed without the ability too, but the usable flag needs it.
            if (maAbilities[kPushBox] && !mpPushBox) mHasUsable = 1;
            mpPushBox = box;
            break;
          }
          case AnimationControlComponent::kType:
            if (mMode != kPlayerModeAnimationControl) {
              // Remembered for step 10.1 of Update, where a press of Z takes it over. The state
              // goes back to 100 here so that each takeover begins at the entry state. During an
              // interaction neither may be touched.
              mpAnimControl = static_cast<AnimationControlComponent*>(comp);
              mAnimControlState = 100;
            }
            break;
          case StruggleComponent::kType: {
            auto* s = static_cast<StruggleComponent*>(comp);
            // The first struggle found is kept; a second one in reach cannot replace it.
            if (!s->mOn || mpStruggle) break;
            mHasUsable = 1;
            if (s->IsAutomatic()) {
              mpStruggle = s;
              // This only starts the person's struggle. UpdateNormal notices it through
              // IsStruggling and switches the mode.
              person->DoStruggle(s);
            } else {
              ListPrompt(s->GetPromptKey());
              if (in->mUse) {
                mpStruggle = s;
                person->DoStruggle(s);
              }
            }
            break;
          }
          default:
            break;
        }
      }
      if (bits & kBitHammerTarget) {
        mHasUsable = 1;
        if (mMode != kPlayerModeHammerThrow) {
          int thrown = 0;
          if (in->mUse) {
            // The cast is unchecked: whatever sets kBitHammerTarget must have a PersonSim as its
            // trigger's owner.
            thrown = person->DoHammerThrow(static_cast<PersonSim*>(t->mpOwner), &t->mCentre);
            // Set during the scan, so UpdateHammerThrow already handles this frame.
            if (thrown) mMode = kPlayerModeHammerThrow;
          }
          if (!thrown) {
            // Narrows the search as a chosen object would, so usable triggers farther away than
            // this target are passed over from here on.
            usableNearest = d2;
            ListPrompt(desc.hammerEnterText);
          }
        }
      }
    }
    if (scan->menu) ListPrompt(scan->menu->GetActivateText());
    if ((bits & kBitRumble) && c) {
      if (auto* r = static_cast<RumbleComponent*>(c->GetComponentByType(RumbleComponent::kType)))
        mpInput->Rumble(0.2f, r->CalculateRumbleStrength(&at));
    }
    // A quake shakes the camera only within its range (as its rumble fades out at its edge),
    // not wherever the player's wider listener touches it.
    if ((bits & kBitCameraShake) && c && d2 <= t->mRadius * t->mRadius) {
      auto* s = static_cast<CameraShakeComponent*>(c->GetComponentByType(CameraShakeComponent::kType));
      if (s && Camera()) Camera()->SetShake(s->GetStrength(), s->GetTime());
    }
    if ((bits & kBitVehicle) && d2 < vehicleNearest) {
      // Only a car or airplane object sets the bit; one without its vehicle offers none.
      Vehicle* v = VehicleOf(c);
      // The height test keeps a vehicle on another floor from being offered: with the hero at y 0,
      // one at y 0.9 passes and one at y 1.0 does not.
      if (v && !v->IsWrecked() && !v->IsDestroyed() && std::fabs(v->GetPosition().y - person->mPos.y) < 1.0f) {
        scan->vehicle = v;
        vehicleNearest = d2;
        mHasVehicle = 1;
      }
    }
  }
}

// What one press of the use button does, in fixed order: vehicle, usable object, menu, box,
// grapple. The first kind found takes the press even if its action then fails. Update calls this
// only in the normal mode and while not locked.
void Player::Use(const ScanResult& scan) {
  PersonSim* person = mpPersonSim;
  if (Vehicle* v = scan.vehicle) {
    const V_t vp = v->GetPosition();
    const V_t to = {vp.x - person->mPos.x, vp.y - person->mPos.y, vp.z - person->mPos.z};
    // The vehicle's side axis tells which side the hero stands on. With that axis along +x, the
    // hero at x 0 and the vehicle at x 2, the product is 2 and the side is 1; from x 4 it is -2
    // and the side is 0.
    const int side = Dot(to, MtxRow(*v->GetMatrix(), 0)) < 0.0f ? 0 : 1;
    person->GetIntoVehicle(v, side, 0);
    // The person may refuse, so the state is checked before anything is taken over. Lock, the AI
    // switch and the input pointer set here are undone at the end of UpdateVehicle; the two places
    // must stay in step.
    if (person->mState == PersonSim::kStateVehicle) {
      mpVehicle = v;
      v->Lock();
      v->SetAiControl(0);
      v->SetPlayerInput(mpInput);
      mMode = kPlayerModeVehicle;
    }
  } else if (scan.usable && !scan.usable->IsAuto()) {
    person->UseInteractComponent(scan.usable, scan.usable->InteractMode());
    if (Overlay::mpOverlay) Overlay::mpOverlay->mActivePlayer = mIndex == 0 ? 0 : 1;
  } else if (scan.menu) {
    mpMenu = scan.menu;
    // Held until LeaveMenu releases it, so each way out of the menu mode has to go through there.
    if (mpMenu->mpContainer) mpMenu->mpContainer->Lock();
    mpMenu->StartSelection();
    mMode = kPlayerModeMenu;
  } else if (mpPushBox) {
    if (maAbilities[kPushBox] &&
        !(person->mState == PersonSim::kStatePushBox && person->mPushBoxPhase >= 300)) {
      // UpdatePushBox relies on mpPushBox while the mode lasts; when the person refuses, the
      // pointer is dropped and the mode stays normal.
      if (person->DoPushBox(mpPushBox)) {
        mPushBoxState = 10;
        mMode = kPlayerModePushBox;
      } else {
        mpPushBox = nullptr;
      }
    } else {
      mpPushBox = nullptr;
    }
  } else if (maAbilities[kGrapple] && !InAir(person)) {
    // Nothing else at hand: the grapple reaches the nearest grapple point in reach.
    if (ComponentContainer* target = GrappleTargetInReach()) person->DoGrappleTarget(target);
  }
}

// Returns the container of the nearest enabled grapple point, or null if none is in reach.
ComponentContainer* Player::GrappleTargetInReach() const {
  Component* found[kGrappleCandidates];
  const int n = ComponentContainerMgr::GetAllComponentsByType(GrappleTargetComponent::kType, found, kGrappleCandidates);
  const V_t p = mpPersonSim->mPos;
  // Measured from one unit above the hero's position, not from the feet.
  const V_t from = {p.x, p.y + 1.0f, p.z};
  ComponentContainer* best = nullptr;
  // The reach serves as the first value to beat, so a point farther than 6 units (squared 36)
  // cannot be chosen, while one at exactly 6 still can.
  float nearest = kGrappleReach * kGrappleReach;
  for (int i = 0; i < n && i < kGrappleCandidates; ++i) {
    auto* t = static_cast<GrappleTargetComponent*>(found[i]);
    if (!t || !t->mEnabled || !t->mpContainer) continue;
    Mtx_t m;
    t->GetGrappleMtx(&m);
    // Elements 12 to 14 are the translation of the matrix, the place the grapple goes to.
    const float d2 = DistSq(from, V_t{m.m[12], m.m[13], m.m[14]});
    if (d2 <= nearest) {
      nearest = d2;
      best = t->mpContainer;
    }
  }
  return best;
}

// Turns a per-frame test into one message per change. A hero who stays among enemies gets the
// first message once, and the second once the radius is clear again.
void Player::UpdateEnemies() {
  PersonSim* person = mpPersonSim;
  const int clear = AiSpatialMgr::IsPositionClearOfEnemies(&person->mPos, kEnemyRadius, kEnemyFactions);
  // Without a container the flag stays 0, so the message is still sent as soon as there is a
  // container to receive it.
  if (!clear && person->mpContainer && !mEnemiesNear) {
    mEnemiesNear = 1;
    person->mpContainer->SendMsg((int)kMsgEnemiesNear, 1);
  } else if (clear && mEnemiesNear) {
    // Lowered even without a container, so the next approach of enemies is noticed again.
    mEnemiesNear = 0;
    if (person->mpContainer) person->mpContainer->SendMsg((int)kMsgEnemiesGone, 1);
  }
}

void Player::MoveListeners() {
  const V_t* p = GetPosition();
  // The listeners sit one unit above the hero's position, while mPos keeps the position itself.
  const V_t at = {p->x, p->y + 1.0f, p->z};
  mPos = *p;
  // With no velocity to read, the last one is kept.
  if (const V_t* v = GetVelocity()) mVel = *v;
  for (TriggerListener* l : {mpUsableListener, mpAimListener, mpHammerListener}) {
    if (!l) continue;
    l->mPos = at;
    // The box is renewed only for a listener that has a handle; the position is stored either way.
    if (l->mpHandle) l->UpdateAABB();
  }
}

// ---- The modes ---------------------------------------------------------------------------------------

V_t Player::Steer(float dt) {
  V_t move, out;
  AdjustMovementToCameraView(this, move);
  UpdateAngle(move, out, dt);
  mpPersonSim->SetMoveDirection(&out);
  return move;
}

// The on-foot frame: facing, stick, then the moves the abilities allow. The person is turned to
// the mDesiredAngle of the previous frame, because Steer works out the new one afterwards. Several
// moves may be asked for in one frame; those that change the mode take effect in the following
// steps at once.
void Player::UpdateNormal(float dt) {
  PersonSim* person = mpPersonSim;
  PlayerInput* in = mpInput;
  const PlayerDesc& desc = Desc();
  // 1. The camera's side for the person.
  if (!mSkipBasisOnce && (mBasisRight.x != 0.0f || mBasisRight.y != 0.0f || mBasisRight.z != 0.0f))
    person->mCameraSide = {-mBasisRight.x, -mBasisRight.y, -mBasisRight.z};
  // On a climbing net the stick climbs (forward up, sideways along it) and A jumps off.
  if (person->mState == PersonSim::kStateClimb) {
    UpdateClimb();
    return;
  }
  // 2. Facing.
  const int s = person->mState;
  // In these cases the person turns by its own rules. The wanted facing follows it, since
  // otherwise the hero would jump back to the old heading when the state ends.
  const bool follows = s == PersonSim::kStateLand || s == PersonSim::kStateGrappleTarget ||
                       s == PersonSim::kStateDizzy || s == PersonSim::kStateKnockBack ||
                       s == PersonSim::kStateWallJump || s == PersonSim::kStateDodgeRoll ||
                       s == PersonSim::kStateCrouch || s == PersonSim::kStateAirStomp ||
                       s == PersonSim::kStateChargeRun || person->Is(kFlagKeepAngle) || person->IsStruggling() ||
                       (mMoving && person->IsMagicAttacking());
  if (follows) {
    mDesiredAngle = person->mAngle;
  } else {
    // The stick's own turn while nothing else turned the person since the last update (the
    // jump off a climbing net turns it round, and its end gives it back the facing the
    // player held meanwhile).
    const bool unturned = std::fabs(Wrap(person->mAngle - mLeftAngle)) < 1e-3f;
    person->SetAngle(mDesiredAngle, 1);
    // Noted as the stick's turn only if nothing else moved the angle since the last update;
    // FacesAsSteered must not answer yes for a turn that came from elsewhere.
    if (unturned) NoteSteered();
  }
  // Taken after SetAngle, so that the next frame can tell a foreign turn by a difference of 0.001
  // radians or more.
  mLeftAngle = person->mAngle;
  // 3.
  person->ClrFlag(kFlagDirectionalMove);
  person->SetFlag(kFlagSmoothTurn);
  // 4.
  const V_t move = Steer(dt);
  // 5. The moves.
  if (mLocked) {
    // The charge run is told 0 while locked, so a shake of the remote no longer drives it.
    if (maAbilities[kChargeRun]) person->DoChargeRun(0);
  } else {
    if (maAbilities[kChargeRun]) person->DoChargeRun(in->mShake);
    if (person->IsStruggling()) {
      // The sequence starts clean, or input from an earlier struggle would count towards this one.
      mStruggleSequence.Reset();
      mMode = kPlayerModeStruggle;
    }
    if (maAbilities[kCrouch] && (in->mCrouch || mCrouchLock) && person->mState != PersonSim::kStateCrouch) {
      // Counted from 0 for each crouch. DoCrouch may change the state at once, so the block below
      // can already run in this frame.
      mCrouchFrames = 0;
      person->DoCrouch();
    }
    if (person->mState == PersonSim::kStateCrouch) {
      // The turn is looked at on every second frame of the crouch, starting with the first.
      if ((mCrouchFrames & 1) == 0) {
        const V_t fwd = Forward(person);
        // The stick points clearly behind the hero. The test uses the direction returned by Steer,
        // which is not held back by the speed ramp.
        if (Dot(move, fwd) < -0.3f) {
          const V_t* cd = person->GetControlledDirection();
          // Both angles name the same heading, a full turn apart: from 1.0 they are 4.14 and
          // -2.14.
          if (cd && Dot(*cd, fwd) < 0.0f)
            person->SetAngle(mDesiredAngle + kPi, 1);
          else
            person->SetAngle(mDesiredAngle - kPi, 1);
          NoteSteered();
          // The camera comes round behind the hero: while the stick stays where it is, it
          // keeps the meaning it had (else the stick would point behind the hero again as the
          // camera turned, and turn it round again and again).
          mCamBasisHold = 1;
        }
      }
      ++mCrouchFrames;
      if (!in->mCrouch && !mCrouchLock) person->UnCrouch();
    }
    if (maAbilities[kDodgeRoll] && in->mDodgeDirection && person->mState != PersonSim::kStateDodgeRoll)
      person->DoDodgeRoll(in->mDodgeDirection);
    if (in->mJump && maAbilities[kJump]) Jump();
    if (in->mStompDirection && maAbilities[kAirStomp]) person->DoAirStomp(in->mStompDirection);
    if (maAbilities[kLedge]) {
      CheckForLedge(InAir(person) ? 1 : 0);
      // Grabbing may fail, so the mode follows the person's state instead of a result.
      if (person->mState == PersonSim::kStateLedge) mMode = kPlayerModeLedge;
    }
    if (InAir(person) && person->mpDesc) {
      const PersonSimDesc* pd = person->mpDesc;
      const V_t fwd = Forward(person);
      const float up = pd->swingUpOffset, ahead = pd->swingFwdOffset, ball = pd->swingBallRadius;
      // The point that must touch the rope: above the hero's position and a little ahead of it,
      // both offsets from the person's descriptor.
      const V_t probe = {person->mPos.x + fwd.x * ahead, person->mPos.y + up + fwd.y * ahead,
                         person->mPos.z + fwd.z * ahead};
      float d2 = kFarAway;
      V_t point = {0, 0, 0};
      PathISectInterface* rope = PathMgr::ISect(&probe, &d2, &point, (int)PathMgr::kTypeSwingRope);
      // d2 is a squared distance: with a ball radius of 0.5 the rope has to come nearer than 0.25.
      // The mode changes only if the person accepts the swing.
      if (rope && d2 < ball * ball && person->DoSwing(static_cast<SwingRopeComponent*>(rope), &point))
        mMode = kPlayerModeSwing;
    }
    // A zip line within the reach of the hands catches the hero in the air (the zip-line
    // ability allows it): the ride starts where the hands meet the line.
    if (maAbilities[kZipLine] && mMode == kPlayerModeNormal && InAir(person)) {
      const V_t hands = {person->mPos.x, person->mPos.y + person->ZipLineHandsHeight(), person->mPos.z};
      float t = 0.0f;
      if (PathISectInterface* line = PathMgr::ISectTimed(&hands, ZipLineComponent::kType, &t))
        person->DoZipLine(static_cast<ZipLineComponent*>(line), t);
    }
    // A climbing surface the hero meets in the air (the ledge ability allows it) takes it
    // on where its feet are in front of it.
    if (maAbilities[kLedge] && mMode == kPlayerModeNormal && InAir(person)) {
      float d = 0.0f;
      V_t at = {0, 0, 0};
      if (PathISectInterface* net = PathMgr::ISect(&person->mPos, &d, &at, (int)PathMgr::kTypeClimbable))
        person->DoClimb(static_cast<ClimbableComponent*>(net));
    }
    if (maAbilities[kWallJump] && person->mState == PersonSim::kStateWallJump && in->mJump)
      person->mWallJumpRequest = 1;
    if (maAbilities[kMeleeAttack] && in->mMelee) person->DoMeleeAttack(0);
    if (maAbilities[kRangedAttack] && !in->mUse && !in->mUseHeld) {
      if (in->mFire) {
        // Each shot drops the old target; the lock is set again only if the search below finds
        // one.
        mAimLock = 0;
        const V_t* v = GetVelocity();
        const float speed = v ? std::sqrt(Dot(*v, *v)) : 0.0f;
        // Only a hero slower than 1 unit a second is turned to a target; a running one shoots
        // where it faces.
        if (speed < 1.0f && mnAim > 0) {
          const V_t at = *GetPosition();
          TriggerComponent* nearest = nullptr;
          float best = kFarAway;
          for (int i = 0; i < mnAim && i < kAimCapacity; ++i) {
            if (!mapAim[i]) continue;
            const float d2 = DistSq(at, mapAim[i]->mCentre);
            if (d2 < best) {
              best = d2;
              nearest = mapAim[i];
            }
          }
          if (nearest) {
            V_t dir = {nearest->mCentre.x - at.x, nearest->mCentre.y - at.y, nearest->mCentre.z - at.z};
            V_Norm(&dir);
            mAimLock = 1;
            // Only stored here. UpdateAngle turns the hero towards it over the next frames, and
            // only while the stick is at rest.
            mAimAngle = std::atan2(dir.z, dir.x);
          }
        }
        person->DoRangedAttack();
      } else if (person->mRangedCharging && !person->mRangedReleased) {
        person->mRangedReleased = 1;
      }
    }
  }
  // 6. Random idle. Its number comes from the engine's second generator: a recorded session
  // carries its seed and checks its state, while the C library's generator is the host
  // process's, which anything in it may draw from.
  if (in->mIdle && person->mState == PersonSim::kStateIdle) {
    mIdleTimer += dt;
    // A number from 0 to 1 in steps of 0.0001.
    const float u = (float)(QornRand_RandLook() % 10001) * 0.0001f;
    // The limit is drawn anew each frame. With a base of 5 and a variance of 4 it lies between 5
    // and 9 seconds, so the animation can start soon after 5 and must have started just past 9.
    if (mIdleTimer > desc.randomIdleBaseTime + desc.randomIdleVariance * u) {
      person->PlayRandomIdleAnim();
      mIdleTimer = 0.0f;
    }
  } else {
    mIdleTimer = 0.0f;
  }
  // 7.
  if (person->IsDead()) mMode = kPlayerModeNoControl;
}

void Player::UpdateClimb() {
  PersonSim* person = mpPersonSim;
  // The net decides the facing; keeping the wanted angle equal to it avoids a sudden turn when the
  // climb ends.
  mDesiredAngle = person->mAngle;
  if (mpInput->mJump) {
    person->DoClimbJump();
    return;
  }
  person->maClimbInput[0] = mpInput->mStickY;
  person->maClimbInput[1] = mpInput->mStickX;
}

void Player::Jump() {
  PersonSim* person = mpPersonSim;
  // A press while already jumping is a double jump and needs that ability. Other states go on to
  // DoJump, which decides for itself.
  if (person->mState == PersonSim::kStateJump && !maAbilities[kDoubleJump]) return;
  if (person->DoJump())
    if (BaseCamera* cam = Camera()) cam->DoAction(kPlayerModeMenu);  // 1: a jump started
}

void Player::UpdateMenu() {
  PersonSim* person = mpPersonSim;
  mDesiredAngle = person->mAngle;
  if (BaseCamera* cam = Camera()) {
    cam->mHold = 1;
    // The held camera is still given the hero's matrix, so it does not work from an old one.
    cam->SetPlayerMtx(&person->mMtx);
  }
  const V_t stop = {0, 0, 0};
  person->SetMoveDirection(&stop);
  // The menu may close by itself or be gone; in both cases the hero gets control back here.
  if (!mpMenu || mpMenu->IsClosed()) {
    LeaveMenu();
    return;
  }
  // The direction goes in before accept and back, which are exclusive: accept wins if both arrive
  // together.
  mpMenu->UpdateDirInput((int)mpInput->mMenuDirection);
  if (mpInput->mMenuAccept)
    mpMenu->ActivateSelection();
  else if (mpInput->mMenuBack)
    mpMenu->StopSelection();
}

// The way back from the menu mode: releases the container locked in Use and frees the camera. It
// works without a menu too.
void Player::LeaveMenu() {
  if (mpMenu && mpMenu->mpContainer) mpMenu->mpContainer->Release();
  mpMenu = nullptr;
  mMode = kPlayerModeNormal;
  // The camera held still while the menu was open moves again.
  if (BaseCamera* cam = Camera()) cam->mHold = 0;
}

void Player::UpdateVehicle() {
  PersonSim* person = mpPersonSim;
  PlayerInput* in = mpInput;
  // Only asks the person to get out. The mode ends further down, once the person's state is no
  // longer kStateVehicle, which also covers being thrown out by something else.
  if (in->mLeave) person->LeaveVehicle(-1);
  mDesiredAngle = person->mAngle;
  Vehicle* v = mpVehicle;
  if (v && person->IsDriver()) {
    // Fetched once per ride and given back with ReleaseController at the end.
    if (!mpVehicleController) mpVehicleController = v->GetController();
    if (VehicleController* vc = mpVehicleController) {
      // Until the hero is seated the controller stays off, so the stick cannot drive the car
      // during the getting in.
      if (person->mState == PersonSim::kStateVehicle && person->mVehicleSeated) {
        vc->SetOn(1);
        vc->SetThrottle(in->mThrottle);
        // The sign is turned round and the middle softened: a stick at 0.5 steers by -0.125.
        vc->SetSteering(Cube(-in->mStickX));
        vc->SetBrake(0);
        vc->SetThrottle(in->mThrottle);
        vc->SetVertical(in->mVertical);
        vc->SetHorizontal(in->mHorizontal);
        vc->SetExtra(0.0f);
      } else {
        vc->SetOn(0);
      }
    }
  }
  const float m = Cube(in->mStickMagnitude);
  // The plain stick direction, without the camera's axes used on foot.
  const V_t move = {m * std::cos(in->mStickAngle), 0.0f, m * std::sin(in->mStickAngle)};
  person->SetMoveDirection(&move);
  if (in->mThrottle != 0.0f)
    person->SetFlag(kFlagThrottle);
  else
    person->ClrFlag(kFlagThrottle);
  if (person->mState != PersonSim::kStateVehicle) {
    if (mpVehicleController) {
      mpVehicleController->SetOn(0);
      if (v) v->ReleaseController(mpVehicleController);
      mpVehicleController = nullptr;
    }
    // Undoes what Use set up, in the same three parts: player input, AI control, lock. The
    // controller was given back before, while the vehicle was still ours.
    if (v) {
      v->SetPlayerInput(nullptr);
      v->SetAiControl(1);
      v->Unlock();
    }
    mpVehicle = nullptr;
    mMode = kPlayerModeNormal;
  }
}

void Player::UpdatePushBox(float dt) {
  PersonSim* person = mpPersonSim;
  // State 10 is pushing, 20 is letting go. The change to 20 takes effect on the next frame, which
  // returns to the normal mode, so the hero does not start anything new in the frame that ends the
  // push.
  if (mPushBoxState == 10) {
    if (mLocked || !maAbilities[kPushBox] ||
        (person->mState == PersonSim::kStatePushBox && person->mPushBoxPhase >= 200 && mpInput->mUse)) {
      person->StopPushingBox();
      mPushBoxState = 20;
    } else if (person->IsDead()) {
      mMode = kPlayerModeNoControl;
    }
    if (mpPushBox) ListPrompt(mpPushBox->GetPromptKey());
    mHasUsable = 1;
    Steer(dt);
  } else if (mPushBoxState == 20) {
    mpPushBox = nullptr;
    // The box set the hero's facing; without this the hero would turn back to the heading wanted
    // before.
    mDesiredAngle = person->mAngle;
    mMode = kPlayerModeNormal;
  }
}

void Player::UpdateLedge() {
  PersonSim* person = mpPersonSim;
  if (person->IsDead()) {
    mMode = kPlayerModeNoControl;
    return;
  }
  // The person leaves the ledge by its own rules, by climbing up, dropping or jumping; the mode
  // just follows.
  if (person->mState != PersonSim::kStateLedge) {
    mMode = kPlayerModeNormal;
    mDesiredAngle = person->mAngle;
    return;
  }
  // Both flags are written each frame, set or cleared, so a stick that was let go does not leave
  // an old request standing.
  if (mpInput->mStickUp)
    person->SetFlag(kFlagLedgeUp);
  else
    person->ClrFlag(kFlagLedgeUp);
  if (mpInput->mStickDown)
    person->SetFlag(kFlagLedgeDrop);
  else
    person->ClrFlag(kFlagLedgeDrop);
  // Straight to the person, not through Jump: the double-jump rule and the camera's notice do not
  // apply here.
  if (mpInput->mJump) person->DoJump();
}

void Player::UpdateSwing(float dt) {
  PersonSim* person = mpPersonSim;
  PlayerInput* in = mpInput;
  if (person->IsDead()) {
    mMode = kPlayerModeNoControl;
    return;
  }
  // The facing is not copied here, so the hero goes back to the mDesiredAngle that Steer kept up
  // during the swing.
  if (person->mState != PersonSim::kStateSwing) {
    mMode = kPlayerModeNormal;
    return;
  }
  if (in->mJump) {
    person->JumpFromRope();
    mMode = kPlayerModeNormal;
    return;
  }
  if (in->mStickFlick) person->CeaseSwing();
  const float v = Cube(in->mStickY);
  // The cubed value must pass 0.4, which takes a stick beyond about 0.74: 0.7 gives 0.343 and no
  // movement, 0.8 gives 0.512.
  person->MoveOnRope(std::fabs(v) > 0.4f ? v : 0.0f);
  Steer(dt);
}

// Runs an object taken over with Z in three states: 100 waits until the press that started it is
// over, 101 passes the input on, 102 ends the interaction. Without the first state the same press
// could end it at once.
void Player::UpdateAnimationControl() {
  PersonSim* person = mpPersonSim;
  const Input* input = mpInput->mpInput;
  const u32 pressed = input ? input->pressed : 0;
  AnimationControlComponent* a = mpAnimControl;
  StationaryGunComponent* gun = a ? a->Gun() : nullptr;
  if (gun && mAnimControlState != 102) {
    // At a stationary gun the hero walks to where its operator stands (which turns with it)
    // and faces the way it points.
    V_t at;
    gun->GetInteractPos(&at);
    const float dx = at.x - person->mPos.x, dz = at.z - person->mPos.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // Full speed from half a unit outwards, then slower: at 2 units the step has length 1, at 0.25
    // it has 0.5. Within the radius it is 0, and the hero stands and turns instead of trembling
    // around the spot.
    const float pace = d > kGunStandRadius ? std::min(1.0f, 2.0f * d) / d : 0.0f;
    const V_t step = {dx * pace, 0.0f, dz * pace};
    person->SetMoveDirection(&step);
    if (pace == 0.0f) person->SetAngle(gun->GetInteractAngle(), 0);
  }
  switch (mAnimControlState) {
    case 100: {
      const V_t stop = {0, 0, 0};
      if (!gun) person->SetMoveDirection(&stop);
      if (!(pressed & kInputZ)) mAnimControlState = 101;
      break;
    }
    case 101: {
      // False if the object is gone, has stopped, or is used by another player; in each case the
      // mode ends.
      const bool busy = a && a->IsInteracting() && a->GetInteractingPlayer() == this;
      // The order matters: if a is null, busy is false and the call after it is not reached. Past
      // this test a is known to exist.
      if (!busy || ((pressed & kInputZ) && a->IsControlEnabled())) {
        mAnimControlState = 102;
        break;
      }
      // At a stationary gun the stick aims it (right turns, pushed up tilts up) and B held
      // fires it.
      if (gun) {
        a->UpdateGunInput(mpInput->mStickX, -mpInput->mStickY, input && (input->held & kInputB));
        break;
      }
      // The remote's tilt: a roll beyond pi/10 drives the object, up to pi/3.
      const float ax = input ? input->acc[1].x : 0.0f, az = input ? input->acc[1].z : 0.0f;
      // For example x 0.577 with z -1 gives -0.524, or -pi/6, which below becomes an input of
      // -0.5.
      float t = -std::atan(ax / -az);
      // Without input both values are 0 and the quotient is NaN, so it counts as no tilt. So do a
      // roll under 18 degrees and a positive z.
      if (std::isnan(t) || std::fabs(t) < kPi / 10.0f || az > 0.0f) t = 0.0f;
      if (t > kPi / 3.0f) t = kPi / 3.0f;
      if (t < -kPi / 3.0f) t = -kPi / 3.0f;
      // After the limits above the value lies between -1 and 1.
      a->UpdateDirInput(t / (kPi / 3.0f), 0.0f);
      break;
    }
    case 102:
      if (gun) {
        const V_t stop = {0, 0, 0};
        person->SetMoveDirection(&stop);
        mDesiredAngle = person->mAngle;  // goes on facing the way the gun pointed
      }
      // Called also when the object had already stopped by itself.
      if (a) a->StopInteraction(this);
      mpAnimControl = nullptr;
      mMode = kPlayerModeNormal;
      break;
    default:
      break;
  }
}

void Player::UpdateStruggle(float dt) {
  PersonSim* person = mpPersonSim;
  if (person->IsDead()) {
    mMode = kPlayerModeNoControl;
    return;
  }
  if (!person->IsStruggling()) {
    mMode = kPlayerModeNormal;
    return;
  }
  // The struggle turns the person; the wanted facing follows so that nothing snaps back at its
  // end.
  mDesiredAngle = person->mAngle;
  // Input counts only in phases 2 and 3; in the others the mode just waits.
  if (person->mStrugglePhase >= 2 && person->mStrugglePhase <= 3) {
    if (mpStruggle && !mpStruggle->IsAutomatic()) {
      ListPrompt(mpStruggle->GetSecondPromptKey());
      mHasUsable = 1;
    }
    mStruggleSequence.Update(mpInput, dt);
    // The sequence judges the buttons and the person turns its result into progress, so Update has
    // to run first.
    person->SetStruggleProgress(mStruggleSequence.result, dt);
    if (mpInput->mUse) person->CancelStruggle();
  }
}

void Player::UpdateHammerThrow() {
  PersonSim* person = mpPersonSim;
  PlayerInput* in = mpInput;
  const PlayerDesc& desc = Desc();
  if (person->IsDead()) {
    mMode = kPlayerModeNoControl;
    return;
  }
  if (!person->IsHammerThrowing()) {
    mMode = kPlayerModeNormal;
    return;
  }
  mDesiredAngle = person->mAngle;
  mHasUsable = 1;
  ListPrompt(desc.hammerExitText);
  // The stick's angle goes in as it is, without the camera's axes; the cubed magnitude softens
  // small pushes.
  person->SetHammerThrowAngle(Cube(in->mStickMagnitude), in->mStickAngle);
  // Below here the throw is let go: it needs a person that is really spinning and a press of the
  // use button.
  if (!person->IsHammerThrowSpinning() || !in->mUse) return;
  const float spin = person->mHammerAngle;
  const float turn = person->GetHammerThrowSpinVel();
  const float threshold = desc.hammerThreshold;
  // Without a fitting target the throw goes along the present spin angle. The first limit is a
  // squared distance, about 942 units.
  float best = 888888.0f, angle = spin;
  for (int i = 0; i < mnHammer && i < kHammerCapacity; ++i) {
    TriggerComponent* t = mapHammer[i];
    // Neither the person held nor the hero's own trigger is a target.
    if (!t || t->mpOwner == person || (person->mpHammerVictim && t->mpOwner == person->mpHammerVictim)) continue;
    const float dx = t->mCentre.x - person->mPos.x, dz = t->mCentre.z - person->mPos.z;
    const float a = std::atan2(dz, dx);
    // Wrapped so that targets across the half turn count as near: from spin 3.0 to -3.0 the
    // difference is 0.283, not -6.0.
    const float d = Wrap(a - spin);
    // On the side the spin turns towards (or straight ahead), within the threshold.
    const bool side = turn >= 0.0f ? d >= 0.0f : d <= 0.0f;
    if (!side || std::fabs(d) > threshold) continue;
    const float d2 = dx * dx + dz * dz;
    // Of the targets within the threshold the nearest wins, not the one closest to the spin angle.
    if (d2 < best) {
      best = d2;
      angle = a;
    }
  }
  person->ExecuteHammerThrow(angle);
}

// Riding: the stick's y changes a lasting speed, mRideSpeed, and its sideways part bends the
// heading. Unlike on foot, the hero goes on moving with the stick at rest.
void Player::UpdateRide(float dt) {
  PersonSim* person = mpPersonSim;
  PlayerInput* in = mpInput;
  const PlayerDesc& desc = Desc();
  if (person->IsDead()) {
    mMode = kPlayerModeNoControl;
    return;
  }
  if (in->mJump && maAbilities[kJump]) Jump();
  person->UnCrouch();
  if (maAbilities[kDodgeRoll] && in->mDodgeDirection && person->mState != PersonSim::kStateDodgeRoll)
    person->DoDodgeRoll(in->mDodgeDirection);
  if (maAbilities[kChargeRun]) person->DoChargeRun(in->mShake);

  const float accel = desc.rideAcceleration, idle = desc.rideIdleSpeed;
  // A person without a descriptor rides with a top speed of 1 and no lower limit from walking.
  const float maxSpeed = person->mpDesc ? (float)person->mpDesc->speedMax : 1.0f;
  const float walk = person->mpDesc ? (float)person->mpDesc->speedWalk : 0.0f;
  const float y = Cube(in->mStickY);
  bool changing = true;
  // A negative y speeds up. With y -0.5 after cubing, an acceleration of 4 and a frame of 0.05 s,
  // the speed grows by 0.1.
  if (y < -0.1f) {
    mRideSpeed += dt * -y * accel;
    if (mRideSpeed > maxSpeed) mRideSpeed = maxSpeed;
  } else if (y > 0.1f) {
    mRideSpeed -= dt * y * accel;
    // Slowing down with the stick ends at walking speed; it does not stop the ride.
    if (mRideSpeed < walk) mRideSpeed = walk;
  } else {
    changing = false;
    // With the stick at rest the speed drifts to the idle speed by whole steps, so it stays within
    // about a step of it.
    mRideSpeed += mRideSpeed < idle ? dt * accel : -dt * accel;
  }
  if (mRideSpeed < 0.0f) mRideSpeed = 0.0f;

  V_t move;
  AdjustMovementToCameraView(this, move);
  const V_t fwd = Forward(person), side = Side(person);
  // Only the part of the stick along the hero's side counts; the forward part has already gone
  // into the speed.
  const float along = Dot(move, side);
  // Forward plus a share of the side axis: 0.5 along the side bends the heading by about 27
  // degrees.
  V_t heading = {fwd.x + side.x * along, fwd.y + side.y * along, fwd.z + side.z * along};
  V_t out;
  // The person takes a direction whose length is the share of its top speed: 3 of 6 gives 0.5. The
  // test avoids a division by zero.
  V_SetLength(&out, &heading, maxSpeed > 0.0f ? mRideSpeed / maxSpeed : 0.0f);
  person->SetMoveDirection(&out);
  // atan2(0, 0) would give 0 and turn the hero to +x, so a heading without a horizontal part keeps
  // the present angle.
  mDesiredAngle = heading.x == 0.0f && heading.z == 0.0f ? person->mAngle : std::atan2(heading.z, heading.x);
  const bool steering = std::fabs(Cube(in->mStickX)) > 0.1f;
  if (steering || changing)
    person->SetFlag(kFlagRideSteering);
  else
    person->ClrFlag(kFlagRideSteering);
  person->SetAngle(mDesiredAngle, 1);
  NoteSteered();
}

// ---- The stick, the facing and the ledge --------------------------------------------------------------

void Player::AdjustMovementToCameraView(Player* p, V_t& out) {
  const Mtx_t* m = nullptr;
  Mtx_t worldToCam, camToWorld;
  if (CutScenePlaying()) {
    // A playing cut-scene's camera goes first, since that is the view on screen; without one the
    // player camera is used.
    if (Cam* cam = CutSceneCamera()) {
      Cam_Mtx(cam, &worldToCam, &camToWorld);
      m = &camToWorld;
    }
  }
  if (!m) {
    if (BaseCamera* cam = PlayerMgr::GetBaseCamera()) m = cam->GetCamToWorldMtx();
  }
  // With no camera at all the axes of the last one stay in use.
  if (m) {
    V_t forward = MtxRow(*m, 2);
    // An axis pointing almost straight up has hardly any horizontal part, so the turned-round up
    // axis stands in for forward.
    if (forward.y > 0.99f) {
      const V_t up = MtxRow(*m, 1);
      forward = {-up.x, -up.y, -up.z};
    }
    const float d = Dot(forward, p->mPrevCamForward);
    p->mPrevCamForward = forward;
    // A turn of about 37 to 90 degrees within one update is taken as a cut. The old axes are then
    // held, or a hero running with a steady stick would suddenly change direction.
    if (d > 0.0f && d < 0.8f) p->mCamBasisHold = 1;
    if (!p->mCamBasisHold) {
      if (p->mSkipBasisOnce) {
        // Leaves out one renewal of the axes, then things go on as usual.
        p->mSkipBasisOnce = 0;
      } else {
        p->mBasisForward = forward;
        p->mBasisRight = MtxRow(*m, 0);
      }
    }
  }
  const PlayerInput* in = p->mpInput;
  // Moving the stick's angle by more than 0.1 radians ends the hold. This comes after the axes
  // were dealt with, so the new ones first apply on the next update.
  if (std::fabs(in->mStickAngle - p->mPrevStickAngle) > 0.1f) p->mCamBasisHold = 0;
  p->mPrevStickAngle = in->mStickAngle;
  const float mag = Cube(in->mStickMagnitude), c = std::cos(in->mStickAngle), s = std::sin(in->mStickAngle);
  const V_t& r = p->mBasisRight;
  const V_t& f = p->mBasisForward;
  // Angle 0 moves along the camera's right axis, pi/2 against its forward axis and -pi/2 along it.
  // The length is the cubed magnitude, so 0.8 gives 0.512.
  out = {mag * (c * r.x - s * f.x), mag * (c * r.y - s * f.y), mag * (c * r.z - s * f.z)};
}

// Must be called after SetAngle, as it stores the angle the person really has.
void Player::NoteSteered() {
  mSteered = 1;
  mSteeredAngle = mpPersonSim->mAngle;
}

bool Player::FacesAsSteered(const Mtx_t& m) const {
  // Elements 8 and 10 are x and z of the matrix's forward row, read in the same angle convention
  // as mAngle. Wrap makes headings just either side of the half turn compare as equal.
  return mSteered && std::fabs(Wrap(std::atan2(m.m[10], m.m[8]) - mSteeredAngle)) < 1e-3f;
}

// Turns mDesiredAngle towards the stick and ramps the speed. A standing hero first turns on the
// spot, with out at zero, and sets off once it roughly faces the way to go; a moving one turns
// while it runs. It does not turn the person itself; the callers do that.
void Player::UpdateAngle(const V_t& move, V_t& out, float dt) {
  PersonSim* person = mpPersonSim;
  const PlayerDesc& desc = Desc();
  out = {0, 0, 0};
  const float mag = Cube(mpInput->mStickMagnitude);
  if (!person || person->mState == PersonSim::kStateInteract || mMovementLocked || mFacingHold) {
    if (person) mDesiredAngle = person->mAngle;
    // The hold on the facing ends only when the stick comes back near its middle, so a stick still
    // pushed from before does not turn the hero at once.
    if (mag < 0.1f) mFacingHold = 0;
    return;
  }
  mDesiredAngle = Wrap(mDesiredAngle);
  const float target = std::atan2(move.z, move.x);
  const float diff = Wrap(target - mDesiredAngle);
  if (mMoving) {
    if (mag > 0.1f) {
      // A share of the remaining angle: at 1/60 s and 0.6 radians to go, the turn is 0.1.
      mDesiredAngle = Wrap(mDesiredAngle + 10.0f * dt * diff);
      // With an acceleration of 4 the full speed is reached after a quarter of a second.
      mSpeedFactor += desc.acc * dt;
      if (mSpeedFactor > 1.0f) mSpeedFactor = 1.0f;
      out = {move.x * mSpeedFactor, move.y * mSpeedFactor, move.z * mSpeedFactor};
      mLastMove = out;
    } else {
      mSpeedFactor -= desc.dec * dt;
      if (mSpeedFactor < 0.0f) mSpeedFactor = 0.0f;
      // The stick no longer gives a direction, so the hero runs out along the last one.
      out = {mLastMove.x * mSpeedFactor, mLastMove.y * mSpeedFactor, mLastMove.z * mSpeedFactor};
      // The comparison with 0 is exact because the line above sets it to 0.
      if (mSpeedFactor == 0.0f) {
        mMoving = 0;
        mLastMove = {0, 0, 0};
      }
    }
  } else if (mag > 0.1f) {
    mDesiredAngle = Wrap(mDesiredAngle + desc.turnSpeed * diff * dt);
    // diff is the angle before this frame's turn, so the hero sets off on the update after it came
    // within the threshold.
    if (std::fabs(diff) < desc.angleThreshold) mMoving = 1;
  } else if (person->mControlMode == 4 && mAimLock) {
    mDesiredAngle = Wrap(mDesiredAngle + desc.turnSpeed * Wrap(mAimAngle - mDesiredAngle) * dt);
  }
}

// Looks for a ledge to grab and returns what GrabLedge answers, or 0 if nothing fits. In the air
// it catches a ledge ahead while falling; on the ground it lets a slow hero go over the edge to
// hang from it.
int Player::CheckForLedge(int inAir) {
  PersonSim* person = mpPersonSim;
  if (!person || !person->mpDesc) return 0;
  const PersonSimDesc* pd = person->mpDesc;
  V_t point = {0, 0, 0}, normal = {0, 0, 0};
  SplinePathComponent* ledge = nullptr;
  if (inAir) {
    // On the way up no ledge is caught, so a jump can carry the hero past it. A NaN velocity is
    // refused as well.
    if (!(person->mVel.y < 0.0f)) return 0;
    ledge = person->TestLedgeGrab(point, normal, pd->ledgeGrabradius, 1);
    // The ledge's normal must point against the hero's facing, which means the hero looks at it.
    if (!ledge || !(Dot(normal, Forward(person)) < 0.0f)) return 0;
  } else {
    // Horizontal speed alone; the limit keeps a running hero from being caught at each edge it
    // passes.
    const float speed = std::sqrt(person->mVel.x * person->mVel.x + person->mVel.z * person->mVel.z);
    if (!(speed < (float)pd->ledgeGrabspeedlimit)) return 0;
    ledge = person->TestLedgeGrab(point, normal, pd->ledgeGrabradius, 0);
    const V_t to = {person->mPos.x - point.x, person->mPos.y - point.y, person->mPos.z - point.z};
    // The hero must be on the side of the ledge its normal points to.
    if (!ledge || !(Dot(to, normal) > 0.0f)) return 0;
  }
  return person->GrabLedge(ledge, &point, &normal, inAir);
}
