/*
 * Owns the player slots, the rail and fixed cameras, the sound listener and the lives count, and
 * ties them to the game, the saved state and the scripts. Make puts a player in slot 0 and builds
 * the cameras and the listener around it; UpdateInternal then runs the frame in a fixed order:
 * camera, players, focus point, listener, mini-map, prompts. The focus point mFocus is the shared
 * link between these steps, since the camera and the mini-map work from it rather than from the
 * player's own matrix. The static functions and script methods reach the one manager through mpMgr
 * and have to cope with its absence. Create installs position, velocity and reverb hooks in other
 * modules, and Destroy takes them out again before the manager goes.
 */
#include "player/playermgr.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "components/gameplay/breakablecomponent.h"
#include "components/gameplay/objectlockcomponent.h"
#include "components/gameplay/reverbzonecomponent.h"
#include "components/gameplay/weaponcomponent.h"
#include "components/presentation/flockcomponent.h"
#include "core/bigendian.h"
#include "core/console.h"
#include "objects/persistencemgr.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/scriptargs.h"
#include "player/vehicle.h"
#include "render/gltextmgr.h"
#include "render/rainmgr.h"
#include "render/varnis.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"
#include "save/gamestate.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/minimapelement.h"
#include "ui/overlaydesc.h"

// Set by Create and cleared by Destroy, so it is null before the first and after the second;
// static functions test it before using the manager.
PlayerMgr* PlayerMgr::mpMgr = nullptr;
// Hook that yields the name key of a script function, or 0 for none. CustomizationSetup does
// nothing while it is null.
u32 (*PlayerMgr_pCustomizationFunction)(int n) = nullptr;

namespace {

using Corvanth::Math::Vector3;
using Corvanth::Sound::SoundListener;
using Corvanth::Sound::SoundMgrSingleton;

// Filled on demand by the constructor with the script methods and torn down by the destructor or
// DestroyNomvexClass.
NomvexClassTable sPlayerMgrClass;
// Handed in through SetMgrPersonCalls and possibly null, so each use has to check it first.
const PlayerMgrPersonCalls* sMgrPersonCalls = nullptr;

// The offset is cast to u32 inside the braces of the table entries; the macro is undefined right
// after the table because its name is so short.
#define D(field) (u32) offsetof(PlayerMgrDesc, field)
// The last value of an entry is its default. The two colours are given here unscaled, because
// PlayerMgrDesc_Fixup scales them later.
const DescriptorEntry kPlayerMgrFields[] = {
    DescGroupEntry("settings"),
    DescVectorEntry(D(cameraInitPos), "camerainitpos", 0.0f, 5.0f, 0.0f),
    DescVectorEntry(D(p2RelativePos), "p2relativepos", 1.1f, 0.0f, 0.0f),
    DescFloatEntry(D(camFovRatio), "camfovratio", 1.0f),
    DescFloatEntry(D(createPlayerDis), "createplayerdis", 1.0f),
    DescWordEntry(kDescInt, D(isDebugRender), "isdebugrender", 0),
    DescWordEntry(kDescInt, D(lifeCount), "lifecount", 1),
    DescGroupEntry("activatetext"),
    DescVectorEntry(D(p1Color), "p1color", 65.0f, 85.0f, 212.0f),
    DescVectorEntry(D(p2Color), "p2color", 162.0f, 28.0f, 49.0f),
};
#undef D

using playerscript::Arg;
using playerscript::IsName;
using playerscript::IsNumber;
using playerscript::IsTable;
using playerscript::ReturnObject;
typedef VM::VarType Value;

// Matrices are stored row after row, four floats each, so row 3, the position, comes from elements
// 12, 13 and 14. The fourth element of the row is dropped.
V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
Vector3 Vec(const V_t& v) { return Vector3(v.x, v.y, v.z); }

PersonSim* PersonOf(int n) { return PlayerMgr::GetPersonSim(n); }

// The manager's block of the game store (null: none; one too short is refused with a
// console line).
const u8* LoadBlock() {
  PersistenceMgr* store = GameState::GetGamePersistence();
  const void* data = store ? store->Load(PlayerMgr::kPersistKey) : nullptr;
  if (!data) return nullptr;
  // The store returns a pointer to the data, and the record's header lies directly in front of it.
  // Stepping back by one PersistenceRecord reaches the header and its size.
  const PersistenceRecord* record = static_cast<const PersistenceRecord*>(data) - 1;
  // Only a block that is too short is refused, since the constructor reads the lives from inside
  // it; a longer one is accepted.
  if ((u32)record->size < (u32)PlayerMgr::kPersistSize) {
    OSReport("PlayerMgr - the saved \"playermgr\" block has %u bytes, not %d: the lives start afresh\n",
             (unsigned)(u32)record->size, PlayerMgr::kPersistSize);
    return nullptr;
  }
  return static_cast<const u8*>(data);
}

// Movement locked (or not) on player n of argument 1, or on every player without one.
void LockMovement(int nargs, int result, int locked, const char* badNumber, const char* syntax) {
  PlayerMgr* m = PlayerMgr::mpMgr;
  if (m) {
    // The script object itself is argument 0 and is counted, so a call without a player number
    // arrives with nargs at 1.
    if (nargs <= 1) {
      for (Player* p : m->mapPlayers)
        if (p) p->mMovementLocked = locked;
    } else if (!IsNumber(Arg(nargs, 1))) {
      VM::Error("%s", syntax);
    } else {
      const f32 n = VM::GetNumber(&VM::mpStack[1]);
      // The number is compared as a float before the cast to an index: 0.5 would otherwise become
      // 0 and pass for the first player. A valid number whose slot is empty changes nothing and
      // raises no error.
      if (n != 0.0f && n != 1.0f)
        VM::Error("%s", badNumber);
      else if (Player* p = m->mapPlayers[(int)n])
        p->mMovementLocked = locked;
    }
  }
  VM::ReturnNil(result);
}

// Whether the first player (and, with both, the second) is in the zone of argument 1.
void PlayerInZone(int nargs, int result, bool all, const char* syntax) {
  if (!IsName(Arg(nargs, 1))) {
    VM::Error("%s", syntax);
    VM::ReturnBool(result, 0);
    return;
  }
  // A name value carries its key as payload, and that key is what identifies the zone to isInZone.
  const int zone = (int)VM::mpStack[1].payload;
  PersonSim* first = PersonOf(0);
  // Without a first person the answer is false, even when a second one stands in the zone.
  if (!first || !sMgrPersonCalls) {
    VM::ReturnBool(result, 0);
    return;
  }
  bool in = sMgrPersonCalls->isInZone(first, zone) != 0;
  // With no second person the result rests on the first alone, so the "all" and "one" forms then
  // agree.
  if (PersonSim* second = PersonOf(1)) {
    const bool other = sMgrPersonCalls->isInZone(second, zone) != 0;
    in = all ? in && other : in || other;
  }
  VM::ReturnBool(result, in ? 1 : 0);
}

// The level frame of a vehicle's heading (up straight up, forward its third row across the
// ground) into the rows of `out`; `out` is kept when that row points straight up or down.
void HeadingOf(const Mtx_t& vehicle, Mtx_t* out) {
  const float fx = vehicle.m[8], fz = vehicle.m[10];
  // Dropping the height and dividing by the remaining length gives a level unit direction. A third
  // row of (3, 7, 4) has length 5, so x is 0.6 and z is 0.8, forward becomes (0.6, 0, 0.8) and
  // side (0.8, 0, -0.6).
  const float length = std::sqrt(fx * fx + fz * fz);
  // This also keeps the division below away from a length of zero.
  if (length < 1e-4f) return;
  const float x = fx / length, z = fz / length;
  // Rows side, up and forward of a turn about the up axis (side = up x forward).
  const float rows[3][3] = {{z, 0.0f, -x}, {0.0f, 1.0f, 0.0f}, {x, 0.0f, z}};
  // Rows 0 to 2 are written and row 3 is left alone, so the caller must put in the position
  // itself.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out->m[4 * r + c] = rows[r][c];
    out->m[4 * r + 3] = 0.0f;
  }
}

}  // namespace

// ---- The use prompts ------------------------------------------------------------------

void (*PlayerInteractText_pPrint)(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align,
                                  const char* text) = &glTextMgr::printNowText;

// A function-local static lives on after the manager, so a pointer to it held by the overlay does
// not dangle.
PlayerInteractText* PlayerInteractText::Instance() {
  static PlayerInteractText sInstance;
  return &sInstance;
}

// Prints one line per prompt key of the first player, whatever the number of players. It leaves
// before touching the text scale if the overlay, its descriptor or the player is absent.
void PlayerInteractText::RenderMessage(float alpha) {
  const Overlay* o = Overlay::mpOverlay;
  const Player* p = PlayerMgr::GetPlayer(0);
  if (!o || !o->mpDesc || !p) return;
  const OverlayDesc& d = *o->mpDesc;
  const f32 scale = d.interactSize;
  // The scale is shared state of the text manager, so it is put back to 1 after the last prompt.
  glTextMgr::SetScale(scale, scale);
  f32 colour[3] = {1.0f, 1.0f, 1.0f};
  const PlayerMgr* m = PlayerMgr::mpMgr;
  // The first player's colour is used only when there is someone to tell apart; a single player's
  // prompts stay white.
  if (m && m->mNumPlayers > 1 && m->mpDesc)
    for (int k = 0; k < 3; ++k) colour[k] = m->mpDesc->p1Color[k];
  // The count is brought into 0 to kMaxPrompts so that the loop cannot index past the key array.
  const int n = p->mnPrompts < 0 ? 0 : (p->mnPrompts > Player::kMaxPrompts ? Player::kMaxPrompts : p->mnPrompts);
  for (int i = 0; i < n; ++i) {
    // Without a string data base a prompt still takes its line, empty.
    const char* text = DB_GetString(p->maPromptKeys[i]);
    if (!text) text = "";
    // The descriptor gives the place as a fraction of a 640 by 480 screen: 0.5 and 0.25 put the
    // first prompt at 320, 120. Each further prompt has a y smaller by kLineStep.
    PlayerInteractText_pPrint(640.0f * d.interactX, 480.0f * d.interactY - kLineStep * (f32)i, colour[0], colour[1],
                              colour[2], alpha, 2, text);
  }
  glTextMgr::SetScale(1.0f, 1.0f);
}

// ---- Life -----------------------------------------------------------------------------

PlayerMgr::PlayerMgr() {
  mpDesc = static_cast<const PlayerMgrDesc*>(DescMgr::FindName("playermgr", (int)kPlayerMgrDescType));
  // The saved lives come first, then the descriptor's lifecount; with neither, the member's
  // initial value stays. Byte 4 must match the place UpdateGameState writes to.
  if (const u8* block = LoadBlock())
    mLives = be_load<s32>(block + 4);
  else if (mpDesc)
    mLives = mpDesc->lifeCount;
  // The rest only builds the script side, so without a virtual machine the manager still works for
  // the game code.
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = sPlayerMgrClass.Get([](VM::VMObject* table) {
    static const playerscript::Method kMethods[] = {
        {"player", "playermgr_player", 2, &DPlayer},
        {"removeplayer2", "playermgr_removeplayer2", 1, &DRemovePlayer2},
        {"lockmovement", "playermgr_lockmovement", -1, &DLockMovement},
        {"unlockmovement", "playermgr_unlockmovement", -1, &DUnlockMovement},
        {"railcam", "playermgr_railcam", 1, &DRailCam},
        {"fixedcam", "playermgr_fixedcam", 1, &DFixedCam},
        {"setcameramode", "playermgr_setcameramode", 2, &DSetCameraMode},
        {"lockcamera", "playermgr_lockcamera", 1, &DLockCamera},
        {"unlockcamera", "playermgr_unlockcamera", 1, &DUnlockCamera},
        {"beam", "playermgr_beam", -1, &DBeam},
        {"killall", "playermgr_killall", 1, &DKillAll},
        {"allplayerinzone", "playermgr_allplayerinzone", 2, &DAllPlayerInZone},
        {"oneplayerinzone", "playermgr_oneplayerinzone", 2, &DOnePlayerInZone},
        {"addhealth", "playermgr_addhealth", 2, &DAddHealth},
        {"gethealth", "playermgr_gethealth", 2, &DGetHealth},
        {"addlife", "playermgr_addlife", 2, &DAddLife},
        {"getlife", "playermgr_getlife", 1, &DGetLife},
    };
    playerscript::AddMethods(table, kMethods, true);  // each a global function too
  });
  // The global "playermgr" that scripts call is an empty table made from the class table, through
  // which it finds its methods.
  VM::VMObject* face = cls ? VM::NewTable(cls) : nullptr;
  if (!face) return;
  Value v;
  VM::SetObject(&v, face);
  VM::SetVar(Str_Crc32("playermgr"), &v);
}

PlayerMgr::~PlayerMgr() {
  // The message display may be the prompt text, which reads the manager and its players, so it is
  // detached before they are destroyed.
  if (Overlay::mpOverlay) Overlay::SetMessageDisplay(nullptr);
  DestroyCameras();
  for (int i = kMaxPlayers - 1; i >= 0; --i) {
    delete mapPlayers[i];
    mapPlayers[i] = nullptr;
  }
  mNumPlayers = 0;
  sPlayerMgrClass.Destroy();
}

void PlayerMgr::DestroyNomvexClass() { sPlayerMgrClass.Destroy(); }

// The const is cast away because this function is installed as RainMgr's velocity hook, as GetPos
// is for the position hooks.
V_t* PlayerMgr::GetVel(int player) {
  Player* p = GetPlayer(player);
  return p ? const_cast<V_t*>(p->GetVel()) : nullptr;
}

void PlayerMgr::Create() {
  // A second call keeps the existing manager and merely sets the hooks again. If the allocation
  // fails no hook is installed.
  if (!mpMgr) mpMgr = new (std::nothrow) PlayerMgr;
  if (!mpMgr) return;
  RainMgr_pPlayerVel = &GetVel;
  FlockComponent_pPlayerPos = &GetPos;
  BreakableComponent_pPlayerPos = &GetPos;
  ObjectLockComponent_pPlayerPos = &GetPos;
  WeaponComponent_pPlayerPos = &GetPos;
  // Reverb zones set the reverb of the players' listener.
  ReverbZoneComponent_pSetReverb = [](Corvanth::Crc32 preset, float amount) {
    // The listener is looked up at each call instead of being captured, because MakeCameras
    // creates it and DestroyCameras deletes it while the hook stays in place.
    if (SoundListener* l = GetListener()) l->SetReverb(preset, amount);
  };
}

void PlayerMgr::Destroy() {
  if (!mpMgr) return;
  // The hooks go first, so that no component can ask for a player while the destructor is taking
  // the players apart. mpMgr itself is cleared only after the delete.
  RainMgr_pPlayerVel = nullptr;
  FlockComponent_pPlayerPos = nullptr;
  BreakableComponent_pPlayerPos = nullptr;
  ObjectLockComponent_pPlayerPos = nullptr;
  WeaponComponent_pPlayerPos = nullptr;
  ReverbZoneComponent_pSetReverb = nullptr;
  delete mpMgr;
  mpMgr = nullptr;
}

// ---- Players --------------------------------------------------------------------------

Player* PlayerMgr::CreatePlayer(const RomInstance* start, const RomInstance*, const RomInstance*, int descriptorKey,
                                int createParam) {
  if (!mpMgr) return nullptr;
  Mtx_t m;
  if (start) {
    Q_t q = {start->rot[0], start->rot[1], start->rot[2], start->rot[3]};
    const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as a negated "greater than" so that a NaN, which fails every ordering comparison, is
    // caught too; isfinite catches an infinite length.
    if (!(len2 > 1e-8f) || !std::isfinite(len2)) {
      OSReport("PlayerMgr::CreatePlayer - the start marker has no usable rotation, the player faces +z\n");
      q = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
      // Mtx_QV gets a unit quaternion: (0, 2, 0, 0) has a squared length of 4, so k is 0.5 and the
      // result is (0, 1, 0, 0).
      const float k = 1.0f / std::sqrt(len2);
      q = {q.x * k, q.y * k, q.z * k, q.w * k};
    }
    const V_t p = {start->pos[0], start->pos[1], start->pos[2]};
    Mtx_QV(&m, &q, &p);
  } else {
    Corvanth::Math::Identity(&m);
  }
  return mpMgr->Make(m, descriptorKey, createParam);
}

Player* PlayerMgr::CreatePlayer(const V_t* start, int, int, int descriptorKey, int createParam) {
  if (!mpMgr) return nullptr;
  // Rows right, up, forward, position; forward is the start angle's direction.
  const float angle = mpMgr->mStartAngle, c = std::cos(angle), s = std::sin(angle);
  const V_t at = start ? *start : V_t{0, 0, 0};
  // An angle of 0 faces +x, with right at (0, 0, -1). A quarter turn gives s = 1 and c = 0, so the
  // player faces +z with right at +x and the rotation is the identity.
  const Mtx_t m = {{s, 0, -c, 0, 0, 1, 0, 0, c, 0, s, 0, at.x, at.y, at.z, 1}};
  return mpMgr->Make(m, descriptorKey, createParam);
}

Player* PlayerMgr::Make(const Mtx_t& start, int descriptorKey, int createParam) {
  // Players are made in slot 0 only, so a second call returns null until the first player is
  // destroyed.
  if (mNumPlayers >= kMaxPlayers || mapPlayers[0]) return nullptr;
  Player* p = new (std::nothrow) Player(&start, descriptorKey, createParam);
  if (!p) {
    OSReport("PlayerMgr::CreatePlayer - no room for the player\n");
    return nullptr;
  }
  p->mIndex = 0;
  mapPlayers[0] = p;
  ++mNumPlayers;
  mHealth = p->mpPersonSim ? p->GetHealth() : 1.0f;
  // The camera follows the player from where it stands.
  mFocus = *p->GetPos();
  // The player's own matrix is preferred over the start marker's, and its position row is then
  // overwritten with the focus, just as UpdateInternal does each frame. The cameras thus start
  // from the same kind of matrix they are later fed.
  Mtx_t m = p->GetMtx() ? *p->GetMtx() : start;
  m.m[12] = mFocus.x, m.m[13] = mFocus.y, m.m[14] = mFocus.z, m.m[15] = 1.0f;
  MakeCameras(m);
  return p;
}

void PlayerMgr::MakeCameras(const Mtx_t& m) {
  // The current camera is only an alias of one of the two owned cameras, so it is cleared before
  // they are deleted.
  if (mpCurrentCamera == mpRailCamera || mpCurrentCamera == mpFixedCamera) mpCurrentCamera = nullptr;
  delete mpRailCamera;
  mpRailCamera = new (std::nothrow) CameraRail(&m);
  // The jump heights, gravity and top speed come from the person; without a person or its calls
  // the rail camera keeps the values it was constructed with.
  if (mpRailCamera && mapPlayers[0] && mapPlayers[0]->mpPersonSim && sMgrPersonCalls) {
    f32 jump = 0.0f, doubleJump = 0.0f, gravity = 0.0f, top = 0.0f;
    sMgrPersonCalls->cameraValues(mapPlayers[0]->mpPersonSim, &jump, &doubleJump, &gravity, &top);
    mpRailCamera->SetUpJump(jump, doubleJump, gravity);
    mpRailCamera->mTopSpeed = top;
  }
  delete mpFixedCamera;
  mpFixedCamera = new (std::nothrow) CameraFixed(&m);
  mpCurrentCamera = mpRailCamera;
  // Counts a change of view that is a jump and not a movement; the cameras' own cuts and changes
  // of camera mode are added to the same counter.
  ++mViewCuts;
  // An existing listener outlives a rebuild of the cameras, so it is created and registered only
  // once until DestroyCameras removes it.
  if (!mpCurrentCamera || mpListener) return;
  // Row 3 of the camera matrix gives the listener's position, row 2 its forward and row 1 its up
  // direction, the same order as in UpdateInternal.
  const Mtx_t* w = mpCurrentCamera->GetCamToWorldMtx();
  mpListener = new (std::nothrow)
      SoundListener(Vec(Row(*w, 3)), Vec(Row(*w, 2)), Vec(Row(*w, 1)), Vector3(0.0f, 0.0f, 0.0f));
  if (mpListener) SoundMgrSingleton::Instance()->AddListener(mpListener);
}

void PlayerMgr::DestroyCameras() {
  mpCurrentCamera = nullptr;
  delete mpRailCamera;
  mpRailCamera = nullptr;
  delete mpFixedCamera;
  mpFixedCamera = nullptr;
  if (!mpListener) return;
  // The sound manager keeps a pointer to the listener, so it must let go of it before the delete.
  SoundMgrSingleton::Instance()->RemoveListener(mpListener);
  delete mpListener;
  mpListener = nullptr;
}

void PlayerMgr::DestroyPlayer() {
  if (!mpMgr) return;
  mpMgr->DestroyCameras();
  for (int i = kMaxPlayers - 1; i >= 0; --i) DestroyPlayer(i);
}

void PlayerMgr::DestroyPlayer(int n) {
  if (!mpMgr || n < 0 || n >= kMaxPlayers || !mpMgr->mapPlayers[n]) return;
  delete mpMgr->mapPlayers[n];
  mpMgr->mapPlayers[n] = nullptr;
  --mpMgr->mNumPlayers;
  // The cameras and the listener go with the last player; while one slot is still filled they
  // stay.
  if (!mpMgr->mapPlayers[0] && !mpMgr->mapPlayers[1]) mpMgr->DestroyCameras();
}

void PlayerMgr::SetPersonCalls(const PlayerPersonCalls* calls) {
  Player::SetPersonCalls(calls);
  // Without the call table the person pointers cannot be used, so they are dropped from the
  // players. The persons themselves are not destroyed here.
  if (!calls && mpMgr)
    for (Player* p : mpMgr->mapPlayers)
      if (p) p->mpPersonSim = nullptr;
}

void PlayerMgr::SetMgrPersonCalls(const PlayerMgrPersonCalls* calls) { sMgrPersonCalls = calls; }

// ---- The frame ------------------------------------------------------------------------

void PlayerMgr::Update(Input* first, Input* second, float dt) {
  if (mpMgr) mpMgr->UpdateInternal(first, second, dt);
}

void PlayerMgr::UpdateInternal(Input* first, Input* second, float dt) {
  // 1. A cut-scene that does not give the player control holds the camera's input back.
  const PlayerCutSceneCalls* scenes = Player_pCutSceneCalls;
  // The table and its entries may each be null. A playing scene whose table has no isPlayerControl
  // counts as one that withholds control.
  const bool scene = scenes && scenes->isPlaying && scenes->isPlaying();
  const bool noInput = scene && !(scenes->isPlayerControl && scenes->isPlayerControl());
  Player* p = mapPlayers[0];

  // 2-3. The camera at the player's matrix with the focus as position, then its speed.
  if (p && mpCurrentCamera) {
    Mtx_t m;
    if (const Mtx_t* pm = p->GetMtx())
      m = *pm;
    else
      Corvanth::Math::Identity(&m);
    // Aboard a rail airplane the camera takes the plane's frame: the rider turns to its door
    // and seat as it boards, which would swing the camera round off the rider as the plane
    // sets off, and stands still in the plane as it turns.
    if (p->mpVehicle && p->mpVehicle->GetRailAirplaneSim()) HeadingOf(*p->mpVehicle->GetMatrix(), &m);
    m.m[12] = mFocus.x, m.m[13] = mFocus.y, m.m[14] = mFocus.z, m.m[15] = 1.0f;
    // The camera gets the focus stored at the end of the previous frame, because the players move
    // only after this step.
    mpCurrentCamera->SetPlayerMtx(&m);
    mpCurrentCamera->mOwnTurn = p->FacesAsSteered(m) ? 1 : 0;
    // The camera counts its own cuts, and only the growth during this Update is added: going from
    // 3 to 5 adds 2. This keeps mViewCuts running on when the camera is swapped for one with
    // another count.
    const u32 cuts = mpCurrentCamera->mCuts;
    // A null input holds back the camera only; the players below still receive theirs.
    mpCurrentCamera->Update(noInput ? nullptr : p->mpInput, dt);
    mViewCuts += mpCurrentCamera->mCuts - cuts;
    // Only the speed over the ground counts: a velocity of (3, 10, 4) gives 5, so a fall or a jump
    // does not register as speed.
    const V_t* v = p->GetVel();
    mpCurrentCamera->SetSpeed(v ? std::sqrt(v->x * v->x + v->z * v->z) : 0.0f);
  }

  // 4. The players.
  for (int i = 0; i < kMaxPlayers; ++i)
    if (Player* q = mapPlayers[i]) q->Update(i == 0 ? first : second, dt);
  // Copied after the players have moved, for the mini-map below, for GetPos(-1) and for the next
  // frame's camera.
  if (p) mFocus = *p->GetPos();

  // 5. The listener hears from the camera in use.
  const Mtx_t* view = mpCurrentCamera ? mpCurrentCamera->GetCamToWorldMtx() : nullptr;
  if (mpListener) {
    // During a cut-scene the picture does not come from the player's camera, so the listener takes
    // the renderer's camera matrix instead.
    const Mtx_t* ear = scene ? &Varnis_CamToWorldMtx : view;
    if (ear) mpListener->SetPosition(Vec(Row(*ear, 3)), Vec(Row(*ear, 2)), Vec(Row(*ear, 1)));
  }

  // 6. The mini-map, while it shows.
  MinimapElement* map = MinimapElement::mpMinimapElement;
  if (map && p && view && map->IsVisisble()) {
    // The map gets two matrices: the camera's rotation placed at the focus, and the player's own
    // matrix.
    Mtx_t at = *view;
    at.m[12] = mFocus.x, at.m[13] = mFocus.y, at.m[14] = mFocus.z;
    Mtx_t own;
    if (const Mtx_t* pm = p->GetMtx())
      own = *pm;
    else
      Corvanth::Math::Identity(&own), own.m[12] = mFocus.x, own.m[13] = mFocus.y, own.m[14] = mFocus.z;
    map->SetMtx(&at, 1, &own, nullptr);
  }

  // 7. The use prompts.
  UpdatePrompts(p);
}

void PlayerMgr::UpdatePrompts(const Player* p) {
  Overlay* o = Overlay::mpOverlay;
  if (!o) return;
  // While something can be used the request count rises by one per frame; afterwards it falls by
  // one per frame and stops at zero. Three frames with an item are thus followed by three frames
  // of running down.
  if (p && p->HasItemToActivate()) {
    Overlay::SetMessageDisplay(PlayerInteractText::Instance());
    ++o->mnInteractRequests;
  } else if (o->mnInteractRequests > 0) {
    --o->mnInteractRequests;
  }
}

void PlayerMgr::Render() {
  if (!mpMgr) return;
  for (Player* p : mpMgr->mapPlayers)
    if (p) p->Render();
}

void PlayerMgr::SetDontRender(int on) {
  if (!sMgrPersonCalls) return;
  for (int i = 0; i < kMaxPlayers; ++i)
    if (PersonSim* person = PersonOf(i)) sMgrPersonCalls->setDontRender(person, on);
}

void PlayerMgr::InitCamera() {
  // Advances the camera by one fixed step without input, outside the normal frame.
  if (mpMgr && mpMgr->mpCurrentCamera) mpMgr->mpCurrentCamera->Update(nullptr, kInitCameraStep);
}

// ---- Queries --------------------------------------------------------------------------

V_t* PlayerMgr::GetPos(int n) {
  // Index -1 asks for the focus, which stays as it was at the last update, while 0 and 1 give a
  // player's live position. The pointer leads into the manager and is valid only as long as the
  // manager is.
  if (n == -1) return mpMgr && mpMgr->mNumPlayers > 0 ? &mpMgr->mFocus : nullptr;
  Player* p = GetPlayer(n);
  return p ? const_cast<V_t*>(p->GetPos()) : nullptr;
}

PersonSim* PlayerMgr::GetPersonSim(int n) {
  Player* p = GetPlayer(n);
  return p ? p->mpPersonSim : nullptr;
}

Player* PlayerMgr::GetPlayer(int n) {
  // The index check for the other queries lives here, so they can pass on a number from outside
  // and need to test only for null.
  if (!mpMgr || n < 0 || n >= kMaxPlayers) return nullptr;
  return mpMgr->mapPlayers[n];
}

Vehicle* PlayerMgr::GetVehicle(int n) {
  Player* p = GetPlayer(n);
  return p ? p->mpVehicle : nullptr;
}

BaseCamera* PlayerMgr::GetBaseCamera() { return mpMgr ? mpMgr->mpCurrentCamera : nullptr; }

Cam* PlayerMgr::GetVarnisCamera() {
  BaseCamera* c = GetBaseCamera();
  return c ? c->GetCamera() : nullptr;
}

// Goes by the player's mode and not by health; one player in the no-control mode is enough.
int PlayerMgr::IsDead() {
  if (!mpMgr) return 0;
  for (Player* p : mpMgr->mapPlayers)
    if (p && p->mMode == kPlayerModeNoControl) return 1;
  return 0;
}

// Asks the person and refreshes mHealth on the way, the stored value that the script's gethealth
// returns. A non-null player implies that the manager exists, so mpMgr needs no test of its own.
float PlayerMgr::GetHealth() {
  Player* p = GetPlayer(0);
  if (!p) return 0.0f;
  // A player without a person (none could be made) counts as unhurt.
  mpMgr->mHealth = p->mpPersonSim ? p->GetHealth() : 1.0f;
  return mpMgr->mHealth;
}

void PlayerMgr::UpdateGameState() {
  if (!mpMgr) return;
  if (PersistenceMgr* store = GameState::GetGamePersistence()) {
    if (u8* out = static_cast<u8*>(store->Save(kPersistKey, kPersistSize))) {
      // Stored big-endian with the lives at byte 4, where the constructor reads them back. Moving
      // a field would misread existing saves.
      be_store<s32>(out, mpMgr->mReserved);
      be_store<s32>(out + 4, mpMgr->mLives);
    } else {
      OSReport("PlayerMgr::UpdateGameState - no room for the \"playermgr\" block, the lives are not saved\n");
    }
  }
  // The players save their own state even when the manager's block found no room.
  for (Player* p : mpMgr->mapPlayers)
    if (p) p->UpdateGameState();
}

void PlayerMgr::CustomizationSetup(int n) {
  if (!mpMgr || !VM::IsCreated() || !PlayerMgr_pCustomizationFunction) return;
  const u32 function = PlayerMgr_pCustomizationFunction(1);
  if (!function) return;
  Value arg;
  VM::SetNumber(&arg, (float)n);
  DScriptMgr::CallWithArgs(function, &arg, 1);
}

int PlayerMgr::GetIntoVehicle(Vehicle* vehicle, int player) {
  Player* p = GetPlayer(player);
  return p ? p->GetIntoVehicle(vehicle) : 0;
}

void PlayerMgr::EnterCutsceneMode(const V_t* pos, float angle, int place, int player) {
  if (Player* p = GetPlayer(player)) p->EnterCutsceneMode(pos, angle, place);
}

void PlayerMgr::ExitCutsceneMode(const V_t* pos, float angle, int place, int player) {
  if (Player* p = GetPlayer(player)) p->ExitCutsceneMode(pos, angle, place);
}

// Folds position, mode and person state into a running checksum. The order and the sizes are part
// of the result, so changing either changes the value for an identical game state.
u32 PlayerMgr::Checkpoint(u32 crc) {
  Player* p = GetPlayer(0);
  if (!p) return crc;
  crc = qorncrc32(crc, p->GetPos(), sizeof(V_t));
  const s32 mode = p->mMode;
  crc = qorncrc32(crc, &mode, sizeof mode);
  const PlayerPersonCalls* calls = Player::PersonCalls();
  // A player without a person, or without the call table, contributes -1, so the same number of
  // bytes is hashed either way.
  const s32 state = p->mpPersonSim && calls ? calls->state(p->mpPersonSim) : -1;
  return qorncrc32(crc, &state, sizeof state);
}

// ---- The script object ----------------------------------------------------------------

void PlayerMgr::DPlayer(int nargs, int result) {
  const Value& v = Arg(nargs, 1);
  if (!IsNumber(v)) {
    VM::Error("*** PlayerMgr::DGetPlayer - Error, syntax is playermgr:getplayer(number) ***\n");
    VM::ReturnNil(result);
    return;
  }
  const f32 n = VM::GetNumber(&v);
  if (n != 0.0f && n != 1.0f) {
    VM::Error("*** PlayerMgr::DPlayer - Error, player number is not set to 0 or 1 ***\n");
    VM::ReturnNil(result);
    return;
  }
  Player* p = GetPlayer((int)n);
  ReturnObject(result, p ? p->GetNomvexTable() : nullptr);
}

// Touches only the second slot; the cameras and the listener are left as they are.
void PlayerMgr::DRemovePlayer2(int, int result) {
  if (mpMgr && mpMgr->mapPlayers[1]) {
    delete mpMgr->mapPlayers[1];
    mpMgr->mapPlayers[1] = nullptr;
    --mpMgr->mNumPlayers;
  }
  VM::ReturnNil(result);
}

void PlayerMgr::DLockMovement(int nargs, int result) {
  LockMovement(nargs, result, 1, "*** PlayerMgr::DLockMovement - Error, player number is not set to 0 or 1 ***\n",
               "*** PlayerMgr::DLockMovement - Error, syntax is playermgr:getplayer(number) ***\n");
}

void PlayerMgr::DUnlockMovement(int nargs, int result) {
  LockMovement(nargs, result, 0, "*** PlayerMgr::DLockMovement - Error, player number is not set to 0 or 1 ***\n",
               "*** PlayerMgr::DLockMovement - Error, syntax is playermgr:getplayer(number) ***\n");
}

void PlayerMgr::DRailCam(int, int result) {
  CameraRail* c = GetRailCamera();
  ReturnObject(result, c ? c->GetNomvexTable() : nullptr);
}

void PlayerMgr::DFixedCam(int, int result) {
  CameraFixed* c = GetFixedCamera();
  ReturnObject(result, c ? c->GetNomvexTable() : nullptr);
}

void PlayerMgr::DSetCameraMode(int nargs, int result) {
  const Value& v = Arg(nargs, 1);
  if (mpMgr && IsName(v)) {
    // Remembered so that choosing the camera already in use neither restarts it nor counts as a
    // cut.
    BaseCamera* was = mpMgr->mpCurrentCamera;
    // The name is compared by key, and the camera must exist. An unknown name leaves the current
    // camera in place without an error.
    if (v.payload == kFixedCamKey && mpMgr->mpFixedCamera) {
      // Left where it last showed the view, it starts again at its targets.
      if (was != mpMgr->mpFixedCamera) mpMgr->mpFixedCamera->mTakenUp = 1;
      mpMgr->mpCurrentCamera = mpMgr->mpFixedCamera;
    } else if (v.payload == kRailCamKey && mpMgr->mpRailCamera) {
      // The rail camera was left where it last showed the view: it starts again at its
      // targets, looking at the player.
      if (was && was != mpMgr->mpRailCamera) mpMgr->mpRailCamera->TakeOver(mpMgr->mFocus, was->GetCamera());
      mpMgr->mpCurrentCamera = mpMgr->mpRailCamera;
    }
    if (mpMgr->mpCurrentCamera != was) ++mpMgr->mViewCuts;
  }
  VM::ReturnNil(result);
}

void PlayerMgr::DLockCamera(int, int result) {
  if (mpMgr) mpMgr->mCameraLock = 1;
  VM::ReturnNil(result);
}

void PlayerMgr::DUnlockCamera(int, int result) {
  if (mpMgr) mpMgr->mCameraLock = 0;
  VM::ReturnNil(result);
}

void PlayerMgr::DBeam(int nargs, int result) {
  // The count includes the script object, so one position makes two arguments and two positions
  // make three.
  const bool two = nargs > 2;
  if (!IsTable(Arg(nargs, 1)) || (two && !IsTable(Arg(nargs, 2)))) {
    VM::Error(two ? "Error: Syntax is playermgr:beam(position1, position2) ***\n"
                  : "Error: Syntax is playermgr:beam(position) ***\n");
  } else if (Player* p = GetPlayer(0)) {
    V_t pos;
    f32 angle = 0.0f;
    DScriptMgr::Table2PosAngle(VM::GetTable(&VM::mpStack[1]), &pos, &angle);
    p->Beam(&pos, angle);
  }
  VM::ReturnNil(result);
}

// Asks each player's person to die through the call table; a player without a person is skipped.
void PlayerMgr::DKillAll(int, int result) {
  if (sMgrPersonCalls)
    for (int i = 0; i < kMaxPlayers; ++i)
      if (PersonSim* person = PersonOf(i)) sMgrPersonCalls->kill(person, 0);
  VM::ReturnNil(result);
}

void PlayerMgr::DAllPlayerInZone(int nargs, int result) {
  PlayerInZone(nargs, result, true, "Error: Syntax is playermgr:allplayerinzone('zone_name') ***\n");
}

void PlayerMgr::DOnePlayerInZone(int nargs, int result) {
  PlayerInZone(nargs, result, false, "Error: Syntax is playermgr:oneplayerinzone('zone_name') ***\n");
}

void PlayerMgr::DAddHealth(int nargs, int result) {
  if (!IsNumber(Arg(nargs, 1))) {
    VM::Error("*** DAddHealth - Error, syntax is playermgr:addhealth(amount) ***\n");
    VM::ReturnNil(result);
    return;
  }
  PersonSim* first = PersonOf(0);
  // Only the first player's person receives the health. mHealth is not updated here but at the
  // next GetHealth.
  if (!first || !sMgrPersonCalls) {
    VM::ReturnBool(result, 0);
    return;
  }
  sMgrPersonCalls->addHealth(first, VM::GetNumber(&VM::mpStack[1]));
  VM::ReturnNil(result);
}

// Returns the stored mHealth without asking the person, so it is as fresh as the last GetHealth
// call. The arguments are ignored.
void PlayerMgr::DGetHealth(int, int result) {
  if (mpMgr)
    VM::ReturnNumber(result, mpMgr->mHealth);
  else
    VM::ReturnNil(result);
}

void PlayerMgr::DAddLife(int nargs, int result) {
  // The amount is cut towards zero before it is added: 1.9 gives one life, and -1.9 takes one
  // away.
  if (!IsNumber(Arg(nargs, 1)))
    VM::Error("*** DAddLife - Error, syntax is playermgr:addlife(amount) ***\n");
  else if (mpMgr)
    mpMgr->mLives += (s32)VM::GetNumber(&VM::mpStack[1]);
  VM::ReturnNil(result);
}

void PlayerMgr::DGetLife(int, int result) {
  if (mpMgr)
    VM::ReturnNumber(result, (float)mpMgr->mLives);
  else
    VM::ReturnNil(result);
}

// ---- The descriptor -------------------------------------------------------------------

void PlayerMgrDesc_Fixup(void* record) {
  // Works directly on the loaded record. ScaleOnce is keyed by the address of each colour, so
  // running the fixup again on the same record does not scale it twice.
  PlayerMgrDesc* d = static_cast<PlayerMgrDesc*>(record);
  // Each colour is scaled once, known by its own address.
  ScaleOnce(d->p1Color, d->p1Color, 3);
  ScaleOnce(d->p2Color, d->p2Color, 3);
}

// Ties the type key, field table and fixup together, with the entry count taken from the table
// itself. The constructor looks up its record under the same type key.
void PlayerMgrDesc_Register() {
  DescMgr::RegisterType((int)kPlayerMgrDescType, "playermgr", nullptr, &PlayerMgrDesc_Fixup,
                        (int)sizeof(PlayerMgrDesc), kPlayerMgrFields,
                        (int)(sizeof kPlayerMgrFields / sizeof kPlayerMgrFields[0]), nullptr);
}
