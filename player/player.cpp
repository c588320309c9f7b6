/*
 * Builds, places, saves and tears down the hero, and runs its two-button struggle sequence. The
 * constructor takes settings from a descriptor record and progress from the saved block, then
 * makes the input, the person that reads it, the hooks the person carries and the listeners around
 * it, in that order. The person is reached through the call table in sPersonCalls; without a table
 * or a person the queries answer from the player's own fields, or with zero or null.
 * UpdateGameState writes the block layout that the constructor reads.
 */
#include "player/player.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "core/bigendian.h"
#include "core/console.h"
#include "core/input.h"
#include "core/qornrand.h"
#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/menucomponent.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/persistencemgr.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "player/plunger.h"
#include "player/vehicle.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "ui/overlayelement.h"

// Indexed by the entries of StruggleSequence::choice, 0 or 1.
int (*const gFinishingMoveButtons[2])(PlayerInput*) = {CheckStruggle1, CheckStruggle2};

// Must stay in the order of the Ability enum, because AbilityOfKey returns the position of the
// match as the ability.
const u32 Player::kAbilityKeys[kNumAbilities] = {
    0xA7B30616,  // jump
    0xE8D6AE27,  // double jump
    0xFA9B2692,  // grapple
    0x0906E92E,  // magic
    0xEC789588,  // spin attack
    0xCAD99652,  // melee attack
    0x9DE347FC,  // push box
    0xF30D85AC,  // zip line
    0xB8559FAF,  // air stomp
    0xCEA2612B,  // ledge
    0x631F28E4,  // charge run
    0x4B758CD6,  // wall jump
    0xC42202E3,  // ranged attack
    0x8076F318,  // crouch
    0xDA6634EA,  // dodge roll
};

// The stored order has the push box before the melee attack.
const u8 Player::kSaveOrder[kNumAbilities] = {kJump,      kDoubleJump, kGrapple, kMagic,     kSpinAttack,
                                              kPushBox,   kMeleeAttack, kZipLine, kAirStomp, kLedge,
                                              kChargeRun, kWallJump,   kRangedAttack, kCrouch, kDodgeRoll};

namespace {

constexpr int kRenderBinOverlay = 15;
// Layout of the 104-byte saved block: seven pairs of two words fill bytes 0 to 55, seven world
// words 60 to 87 and fifteen ability bytes 88 to 102. Bytes 56 to 59 and byte 103 are neither read
// nor written here. Changing an offset makes existing saves load wrongly.
constexpr int kPairsOffset = 0;
constexpr int kWorldsOffset = 60;
constexpr int kAbilitiesOffset = 88;

const PlayerPersonCalls* sPersonCalls = nullptr;

// The values a missing "player" record stands for.
const PlayerDesc& DefaultDesc() {
  static const PlayerDesc d = [] {
    PlayerDesc r;
    // Fields not set below stay 0, which means no voice set-up function, no hooks, no aim curve
    // and the normal mode instead of the ride.
    std::memset(&r, 0, sizeof r);
    r.turnSpeed = 5.0f;
    r.angleThreshold = 0.610865f;
    r.acc = 1000.0f;
    r.dec = 1000.0f;
    r.aimFactor = 0.5f;
    r.randomIdleBaseTime = 15.0f;
    r.randomIdleVariance = 5.0f;
    r.lifeCount = 1;
    r.hammerThreshold = 3.14f;
    r.hammerRadius = 8.0f;
    r.listenerRadius = 3.0f;
    return r;
  }();
  return d;
}

// The saved words are big-endian whatever the host: bytes 00 00 01 02 read as 258. Each byte is
// widened to u32 first, so that shifting a high byte by 24 cannot run into an int's sign bit.
u32 ReadU32(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }
void WriteU32(u8* p, u32 v) {
  p[0] = (u8)(v >> 24);
  p[1] = (u8)(v >> 16);
  p[2] = (u8)(v >> 8);
  p[3] = (u8)v;
}

BaseCamera* Camera() { return PlayerMgr::GetBaseCamera(); }

// A listener at pos with its mask, in the broadphase; null (the pool's console line said
// why) when the pool is empty.
TriggerListener* MakeListener(const V_t* pos, float radius, TriggerCallback enter, TriggerCallback exit, void* user,
                              TriggerComponent** list, s32* count, int capacity, u32 mask) {
  TriggerListener* l = TriggerListener::Create(pos, radius, enter, exit, user, list, count, capacity);
  if (!l) return nullptr;
  // The mask is set and applied before Add, so the listener enters the broadphase already
  // filtering.
  l->maMasks[0].pending = mask;
  l->ApplyMasks();
  l->Add();
  return l;
}

}  // namespace

// ---- The struggle sequence ---------------------------------------------------------------------

void Player::StruggleSequence::Reset() {
  step = 0;
  result = -1;
  cycleTime = 0.0f;
  sinceCorrect = 0.0f;
  started = 0;
  // The cast to unsigned keeps the remainder at 0 or 1 whatever the sign of the random number. If
  // both draws agree the second is flipped, so the pair ends as 0,1 or 1,0.
  choice[0] = (int)((u32)QornRand_Rand() % 2u);
  choice[1] = (int)((u32)QornRand_Rand() % 2u);
  if (choice[1] == choice[0]) choice[1] = 1 - choice[1];
}

// Asks for the two inputs in turn. A correct one gives result 1, which then holds for 0.3 seconds
// without another; after that the result is 0. Before the first correct input the result stays -1
// for the same time. With steps of 0.125 the misses add up to 0.125, 0.25 and 0.375, so the third
// one fails.
void Player::StruggleSequence::Update(PlayerInput* input, float dt) {
  cycleTime += dt;
  if (cycleTime > 1.0f) cycleTime = 0.0f;
  if (started) result = 0;
  const int check = step == 1 ? choice[1] : choice[0];
  if (input && gFinishingMoveButtons[check & 1](input)) {
    // Moves on to the other choice, so repeating the same input does not count as the next correct
    // one.
    step = (step + 1) % 2;
    started = 1;
    result = 1;
    sinceCorrect = 0.0f;
    return;
  }
  sinceCorrect += dt;
  if (sinceCorrect > 0.3f)
    result = 0;
  else if (started)
    result = 1;
}

void Player::StruggleSequence::Render() const {
  if (!graphic || graphic->count < 1) return;
  const StruggleGraphicEntry& e = graphic->array[0];
  // xpos and ypos are the centre of the quad: at 100, 50 with width 40 and height 20 the corners
  // run from 80, 40 to 120, 60.
  const f32 x = e.xpos, y = e.ypos, hw = (f32)e.width * 0.5f, hh = (f32)e.height * 0.5f;
  const f32 corners[4][2] = {{x - hw, y - hh}, {x + hw, y - hh}, {x - hw, y + hh}, {x + hw, y + hh}};
  const f32 tint = graphic->tint, alpha = graphic->alpha;
  const f32 colour[4] = {tint, tint, tint, alpha};
  OverlayElement::DrawQuad(e.texture, corners, colour);
}

// ---- The calls installed from above -------------------------------------------------------------

void Player::SetPersonCalls(const PlayerPersonCalls* calls) { sPersonCalls = calls; }
const PlayerPersonCalls* Player::PersonCalls() { return sPersonCalls; }
const PlayerDesc& Player::Desc() const { return mpDesc ? *mpDesc : DefaultDesc(); }

int Player::AbilityOfKey(u32 key) {
  for (int i = 0; i < kNumAbilities; ++i)
    if (kAbilityKeys[i] == key) return i;
  return -1;
}

// ---- Construction and destruction -----------------------------------------------------------------

const u8* Player::LoadRecord() {
  PersistenceMgr* store = GameState::GetGamePersistence();
  const void* data = store ? store->Load(kPersistKey) : nullptr;
  if (!data) return nullptr;
  // The store keeps its record header directly before the data it hands out, so stepping one
  // record back reaches the size.
  const PersistenceRecord* record = static_cast<const PersistenceRecord*>(data) - 1;
  // A longer block is accepted, and just its first 104 bytes are used.
  if ((u32)record->size < (u32)kPersistSize) {
    OSReport("Player - the saved \"player\" block has %u bytes, not %d: abilities, worlds and words start afresh\n",
             (unsigned)(u32)record->size, kPersistSize);
    return nullptr;
  }
  return static_cast<const u8*>(data);
}

// The order of the steps matters. The abilities are loaded before the person is made because its
// wall-jump flag comes from them, and the position and input must exist before create receives
// them. The listeners come after the person because they are placed at its centre.
Player::Player(const Mtx_t* start, int descriptorKey, int createParam) : AiSpatialReader(kKindPlayer) {
  // 1. The struggle cue and a fresh sequence.
  mStruggleSequence.graphic = static_cast<const StruggleGraphicDesc*>(
      DescMgr::FindName("strugglegraphic", (int)kStruggleGraphicDescType));
  mStruggleSequence.Reset();

  // 2. The record, and the saved block.
  mpDesc = static_cast<const PlayerDesc*>(DescMgr::FindID((u32)descriptorKey, (int)kPlayerDescType));
  if (!mpDesc)
    OSReport("Player - no \"player\" record 0x%08x, the hero takes the defaults\n", (unsigned)(u32)descriptorKey);
  const PlayerDesc& desc = mpDesc ? *mpDesc : DefaultDesc();
  // Null when nothing usable was saved; abilities, pairs and worlds then keep their zero defaults.
  const u8* record = LoadRecord();

  // 3. Defaults are the members' own (angles 0, push-box sub-state -1, skip the first basis,
  // animation-control sub-state 100, no callback, no prompts).

  // 4. The input with the aim curve.
  int points = desc.aimCurveCount;
  // maAimCurve has room for 10 points of two floats, so a count of 12 is cut to 10 and a negative
  // one becomes 0.
  if (points < 0 || points > 10) {
    OSReport("Player - the \"player\" record's aim curve has %d points, 0 to 10 are used\n", points);
    points = points < 0 ? 0 : 10;
  }
  for (int i = 0; i < points; ++i) {
    maAimCurve[2 * i] = desc.aimCurve[i].input;
    maAimCurve[2 * i + 1] = desc.aimCurve[i].response;
  }
  mpInput = new PlayerInput(points, points ? maAimCurve : nullptr);

  // 5. Abilities from the block.
  if (record)
    for (int i = 0; i < kNumAbilities; ++i) maAbilities[kSaveOrder[i]] = (s8)record[kAbilitiesOffset + i];
  // While this is set GetVelocity returns null, which covers calls that come back into the player
  // while its person is being made.
  mConstructing = 1;

  // 6. The facing of the start's forward row.
  mPos = start ? V_t{start->m[12], start->m[13], start->m[14]} : V_t{0, 0, 0};
  // The angle is measured on the ground plane from the x axis towards z: a forward row of (1, 0,
  // 0) gives 0, and (0, 0, 1) gives about 1.571.
  mDesiredAngle = start ? std::atan2(start->m[10], start->m[8]) : 0.0f;
  // Until a player camera gives the stick its axes, up walks along the start's forward and
  // right along its right.
  if (start) {
    mBasisRight = {start->m[0], start->m[1], start->m[2]};
    // mBasisForward holds a backward axis, so the row goes in negated: a start facing (0, 0, 1)
    // stores (0, 0, -1).
    mBasisForward = {-start->m[8], -start->m[9], -start->m[10]};
  }

  // 7. The person.
  if (sPersonCalls) {
    VM::VMObject* voSetup = nullptr;
    if (const u32 fn = desc.voSetupFunction) {
      // The function is looked up only when the script machine exists, and a variable of another
      // type is ignored; voSetup then stays null and the person is still requested.
      const VM::VarType* v = VM::IsCreated() ? VM::GetVar(fn) : nullptr;
      if (v && v->type == VM::TYPE_FUNCTION) voSetup = VM::GetFunction(v);
    }
    // Filled by position in the field order of PlayerPersonParams: pool 1, the three descriptors,
    // texture set 0, createParam as the spline, throw object 0, zone body 1, then the voice
    // function and the owner.
    const PlayerPersonParams params = {1, desc.personDesc, desc.charDesc, desc.animDesc, 0, createParam, 0, 1,
                                       voSetup, this};
    mpPersonSim = sPersonCalls->create(&mPos, mDesiredAngle, params, mpInput);
    if (mpPersonSim) {
      sPersonCalls->setFlags(mpPersonSim, kPlayerPersonTurningAnims, 1);
      // Passes on the ability as it is now; writing maAbilities later does not by itself change
      // the person's flag.
      sPersonCalls->setFlags(mpPersonSim, kPlayerPersonWallJumpable, maAbilities[kWallJump]);
    } else {
      OSReport("Player - no person 0x%08x on the body 0x%08x (no such record, or the player pool is full), the "
               "player has no person\n",
               (unsigned)(u32)desc.personDesc, (unsigned)(u32)desc.charDesc);
    }
  } else {
    OSReport("Player - no person manager, the player has no person\n");
  }
  mConstructing = 0;

  // 8. The ride.
  if (desc.doVundStomp) {
    // A stunned person is not given the turning flag, but the mode becomes the ride either way.
    if (mpPersonSim && sPersonCalls->state(mpPersonSim) != kPlayerPersonStateStunned)
      sPersonCalls->setFlags(mpPersonSim, kPlayerPersonTurnToRequested, 1);
    mMode = kPlayerModeRide;
  } else {
    mMode = kPlayerModeNormal;
  }

  // 9. The pairs and the visited worlds.
  if (record) {
    // Each pair takes 8 bytes, so pair 2 lies at bytes 16 to 23. The worlds follow in steps of 4
    // from byte 60, which puts world 3 at byte 72.
    for (int i = 0; i < kNumPairs; ++i) {
      maPairs[i][0] = ReadU32(record + kPairsOffset + 8 * i);
      maPairs[i][1] = ReadU32(record + kPairsOffset + 8 * i + 4);
    }
    for (int i = 0; i < kNumWorlds; ++i) maWorlds[i] = ReadU32(record + kWorldsOffset + 4 * i);
  }

  // 10. The grapple hooks.
  if (const u32 mesh = desc.plungerMesh) {
    // The player owns both hooks and the person merely borrows them, so the destructor takes them
    // from the person before deleting them.
    mapPlungers[0] = new Plunger((int)mesh, (int)desc.plungerRopeTex);
    mapPlungers[1] = new Plunger((int)mesh, (int)desc.plungerRopeTex);
    if (mpPersonSim) sPersonCalls->setPlungers(mpPersonSim, mapPlungers[0], mapPlungers[1]);
  }

  // 11. The listeners at the person's centre.
  const V_t* at = GetPosition();
  // Only this listener has callbacks, which tell a trigger that the player came or went. The aim
  // and hammer listeners are given just a list and a count.
  mpUsableListener = MakeListener(at, desc.listenerRadius, ListenerCBEnter, ListenerCBExit, this, mapUsable, &mnUsable,
                                  kUsableCapacity, kUsableMask);
  mpAimListener = MakeListener(at, kAimRadius, nullptr, nullptr, this, mapAim, &mnAim, kAimCapacity, kAimMask);
  mpHammerListener = MakeListener(at, desc.hammerRadius, nullptr, nullptr, this, mapHammer, &mnHammer,
                                  kHammerCapacity, kHammerMask);

  // 12. One step of the person.
  if (mpPersonSim) sPersonCalls->update(mpPersonSim, 0.01f);
}

// Tears down in an order that keeps borrowed pointers valid: the hooks leave the person before
// they are deleted, and the vehicle and the person let go of the input before it is deleted.
Player::~Player() {
  // Voice lines are keyed by the speaker's position, which goes with the player; a grid
  // cell must not keep a player that is gone.
  AiVoManager::Remove(GetPosition());
  // Without a person GetPosition hands out the address of mPos, so lines may be keyed by either
  // address.
  AiVoManager::Remove(&mPos);
  AiSpatialMgr::RemoveReaderFromCell(this);
  if (mpPersonSim && sPersonCalls) sPersonCalls->setPlungers(mpPersonSim, nullptr, nullptr);
  for (Plunger*& p : mapPlungers) {
    delete p;
    p = nullptr;
  }
  // Needs mpVehicle to take the controller back, so this comes before the vehicle is let go.
  if (mpVehicleController) {
    if (mpVehicle) mpVehicle->ReleaseController(mpVehicleController);
    mpVehicleController = nullptr;
  }
  if (mpVehicle) {
    // Undoes GetIntoVehicle: the input is taken away, the AI drives again and the lock is dropped.
    mpVehicle->SetPlayerInput(nullptr);
    mpVehicle->SetAiControl(1);
    mpVehicle->Unlock();
    mpVehicle = nullptr;
  }
  // Only a menu in use holds its container.
  if (mpMenu && mpMenu->mpContainer) mpMenu->mpContainer->Release();
  mpMenu = nullptr;
  if (mpPersonSim && sPersonCalls) sPersonCalls->release(mpPersonSim);
  mpPersonSim = nullptr;
  delete mpInput;
  mpInput = nullptr;
  for (TriggerListener** l : {&mpUsableListener, &mpAimListener, &mpHammerListener}) {
    if (*l) (*l)->Destroy();
    *l = nullptr;
  }
  if (mpMissionVehicle) {
    VehicleMgr::ReleaseVehicle(mpMissionVehicle);
    VehicleMgr::DeleteVehicle(mpMissionVehicle);
    mpMissionVehicle = nullptr;
  }
  if (mpInputCallback) VM::UnlockObject(mpInputCallback);
  mpInputCallback = nullptr;
  // The script class is shared between players. With two still counted it stays for the other one;
  // with one or none it goes too.
  if (!PlayerMgr::mpMgr || PlayerMgr::mpMgr->mNumPlayers <= 1) DestroyNomvexClass();
}

// ---- The reader ---------------------------------------------------------------------------------

int Player::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || AiSpatialReader::IsNomvexType(typeCrc); }

const V_t* Player::GetPosition() const {
  // The result points into the person or at mPos, so it must not be kept past the release of the
  // person.
  return mpPersonSim && sPersonCalls ? sPersonCalls->position(mpPersonSim) : &mPos;
}

const V_t* Player::GetVelocity() const {
  // Callers must be ready for null while the player is being constructed.
  if (mConstructing) return nullptr;
  return mpPersonSim && sPersonCalls ? sPersonCalls->velocity(mpPersonSim) : &mVel;
}

f32 Player::GetRadius() const { return mpPersonSim && sPersonCalls ? sPersonCalls->radius(mpPersonSim) : 0.0f; }

const Mtx_t* Player::GetMtx() const {
  return mpPersonSim && sPersonCalls ? sPersonCalls->matrix(mpPersonSim) : nullptr;
}

const V_t* Player::GetVel() const { return mpVehicle ? mpVehicle->GetVelocity() : GetVelocity(); }

float Player::GetHealth() const { return mpPersonSim && sPersonCalls ? sPersonCalls->health(mpPersonSim) : 0.0f; }

// ---- Operations -----------------------------------------------------------------------------------

void Player::Render() { RenderObj_AddCB(kRenderBinOverlay, 2, &Player::RenderOverlayCB, this, nullptr); }

void Player::RenderOverlayCB(void* data) {
  // Render queued the bare pointer, so the player must still exist when the render bin is drawn.
  const Player* p = static_cast<const Player*>(data);
  GL_PushOrtho();
  if (p->mpVehicleController) p->mpVehicleController->Render();
  // Both the mode and the person must be struggling before the cue shows.
  if (p->mMode == kPlayerModeStruggle && p->mpPersonSim && sPersonCalls && sPersonCalls->isStruggling(p->mpPersonSim))
    p->mStruggleSequence.Render();
  GL_PopOrtho();
}

// Ends the modes that tie the person to an object before moving it. With a null pos the person is
// not moved, but the angle is still set and the camera still reset.
void Player::PlaceOnPerson(const V_t* pos, float angle) {
  if (mMode == kPlayerModeAnimationControl) {
    // The component is told while the pointer is still held; the pointer and the mode are cleared
    // afterwards.
    if (mpAnimControl) mpAnimControl->StopInteraction(this);
    mpAnimControl = nullptr;
    mMode = kPlayerModeNormal;
  }
  if (mMode == kPlayerModePushBox) mMode = kPlayerModeNormal;
  if (mpPersonSim && sPersonCalls && pos) sPersonCalls->beam(mpPersonSim, pos, angle, 1);
  mDesiredAngle = angle;
  if (BaseCamera* cam = Camera()) {
    // Handed over after the beam and before the reset, so that the camera starts again from the
    // new place.
    if (const Mtx_t* m = GetMtx()) cam->SetPlayerMtx(m);
    cam->Reset();
  }
  mFacingHold = 1;
}

void Player::Beam(const V_t* pos, float angle) {
  PlaceOnPerson(pos, angle);
  // Without a person mPos is the position GetPosition reports, so it has to be moved itself.
  if (!mpPersonSim && pos) mPos = *pos;
}

// With place 0 the hero stays where it is. Culling stays off until ExitCutsceneMode turns it on
// again, so the two calls belong in pairs.
void Player::EnterCutsceneMode(const V_t* pos, float angle, int place) {
  if (place) Beam(pos, angle);
  if (mpPersonSim && sPersonCalls) sPersonCalls->setNeverCull(mpPersonSim, 1);
}

void Player::ExitCutsceneMode(const V_t* pos, float angle, int place) {
  if (place) Beam(pos, angle);
  if (mpPersonSim && sPersonCalls) sPersonCalls->setNeverCull(mpPersonSim, 0);
}

int Player::GetIntoVehicle(Vehicle* vehicle) {
  if (!vehicle || !mpPersonSim || !sPersonCalls) {
    OSReport("Player::GetIntoVehicle - %s, nothing is entered\n", vehicle ? "the player has no person" : "no vehicle");
    return 0;
  }
  sPersonCalls->getIntoVehicle(mpPersonSim, vehicle, 0, 0);
  // Success is read from the person's state, not from the call's result. On failure neither the
  // player's fields nor the vehicle's lock, control and input are touched here.
  if (sPersonCalls->state(mpPersonSim) != kPlayerPersonStateVehicle) return 0;
  mpVehicle = vehicle;
  vehicle->Lock();
  vehicle->SetAiControl(0);
  vehicle->SetPlayerInput(mpInput);
  mMode = kPlayerModeVehicle;
  return 1;
}

void Player::UpdateGameState() {
  PersistenceMgr* store = GameState::GetGamePersistence();
  if (!store) return;
  // Asked before Save, because once Save has made the block a new one could no longer be told from
  // an old one.
  const bool fresh = store->Load(kPersistKey) == nullptr;
  u8* out = static_cast<u8*>(store->Save(kPersistKey, kPersistSize));
  if (!out) {
    OSReport("Player::UpdateGameState - no room for the \"player\" block, it is not saved\n");
    return;
  }
  // A new block starts cleared, so the bytes not written are not left over from the heap.
  if (fresh) std::memset(out, 0, kPersistSize);
  // An existing block keeps the bytes that are not written here.
  for (int i = 0; i < kNumPairs; ++i) {
    WriteU32(out + kPairsOffset + 8 * i, maPairs[i][0]);
    WriteU32(out + kPairsOffset + 8 * i + 4, maPairs[i][1]);
  }
  for (int i = 0; i < kNumWorlds; ++i) WriteU32(out + kWorldsOffset + 4 * i, maWorlds[i]);
  // Uses the same table as the constructor, so a save reads back into the same fields:
  // kSaveOrder[5] is the push box, which goes to byte 93, and the melee attack goes to byte 94.
  for (int i = 0; i < kNumAbilities; ++i) out[kAbilitiesOffset + i] = (u8)maAbilities[kSaveOrder[i]];
}

// The user pointer is ignored: the message goes to the trigger, which needs nothing from the
// player here.
void Player::ListenerCBEnter(TriggerComponent* trigger, void*) {
  if (trigger) trigger->SendEnterMessage();
}

void Player::ListenerCBExit(TriggerComponent* trigger, void*) {
  if (trigger) trigger->SendExitMessage();
}
