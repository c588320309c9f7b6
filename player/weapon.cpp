/*
 * Turns a held trigger into timed shots, and each shot into ray hits, damage events, decals,
 * sounds, tracers and casings, all tuned by the WeaponDesc fields registered here. In a frame the
 * weapon's matrix must be set first, then the aim, since SetAimPos derives the muzzle and the aim
 * axes from that matrix. Update then advances the clocks, calls Fire once per pellet and refreshes
 * light, flash and laser; RenderExtras draws from the state it leaves. StartFiring and StopFiring
 * change only trigger state, sound and flame, so no shot leaves before the next Update. Weapon
 * mounts reach this code through a table of functions.
 */
#include "player/weapon.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "anim/animmtx.h"
#include "components/gameplay/weaponcomponent.h"
#include "components/presentation/meshanimcomponent.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "player/cartridgemgr.h"
#include "render/decalmgr.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/texture.h"
#include "render/varnis.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

namespace {

using namespace Corvanth::Math;

constexpr u32 kTriangleStrip = 0x98;
constexpr u32 kBlendOne = 1, kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr float kTwoPi = 6.28318530718f;
// Bounds the firing loops in Update; reaching it makes DropBacklog discard the remaining time.
constexpr int kMaxShotsPerUpdate = 64;
constexpr float kNoRepeat = 1000000000.0f;  // taken from the repeat clock of a single-shot weapon
constexpr float kExitHoleReach = 4.0f;      // an exit hole lies at most this far behind the entry
constexpr float kForcePerEnergy = 20.0f;
constexpr float kTracerChance = 0.75f;
constexpr float kTracerWidth = 0.06f;
constexpr float kFlashFade = 25.0f;  // intensity lost a second
constexpr float kLightInner = 5.0f, kLightOuter = 5.5f;
constexpr float kLaserDotLift = 0.02f;

// Shared by all weapons. Each use tests both the table and the entry it needs; without them the
// ray casts go straight to HavokPhysics and a person's hit has no surface.
const WeaponPersonCalls* sPersonCalls = nullptr;

// A uniform draw: 0 to 1 in steps of 0.0001.
float Uniform() { return (float)(QornRand_Rand() % 10001) * 0.0001f; }

V_t Vec3(const be_f32 (&v)[3]) { return V_t{v[0], v[1], v[2]}; }
Corvanth::Math::Vector3 At(const V_t& v) { return Corvanth::Math::Vector3(v.x, v.y, v.z); }
Corvanth::Sound::SoundMgr* Sounds() { return Corvanth::Sound::SoundMgrSingleton::Instance(); }
// A zero id in the descriptor means that no sound is wanted, so callers can pass fields unchecked.
void PlayAt(u32 sound, const V_t& at) {
  if (sound) Sounds()->Play(Corvanth::Crc32::FromValue(sound), At(at));
}
V_t Normalised(V_t v) {
  V_Norm(&v);
  return v;
}
// (-v.z, 0, v.x) when x is v's largest component, else (0, v.z, -v.y): a vector across v.
V_t Across(const V_t& v) {
  // The result is not of unit length, so callers normalise it. Choosing by the largest component
  // keeps it away from zero: for (0, 1, 0) the first form would vanish, while the second gives (0,
  // 0, -1).
  const float ax = std::fabs(v.x);
  if (ax > std::fabs(v.y) && ax > std::fabs(v.z)) return V_t{-v.z, 0.0f, v.x};
  return V_t{0.0f, v.z, -v.y};
}
// Axes take 0 in the last column and the position takes 1, so the translation sits in row 3, where
// the laser code reads the weapon's origin.
void SetRows(Mtx_t* m, const V_t& x, const V_t& y, const V_t& z, const V_t& p) {
  SetMtxRow(m, 0, x, 0.0f);
  SetMtxRow(m, 1, y, 0.0f);
  SetMtxRow(m, 2, z, 0.0f);
  SetMtxRow(m, 3, p, 1.0f);
}

// One triangle strip of four corners with their texture coordinates.
void Strip(const V_t (&corners)[4], const float (&uv)[4][2]) {
  glBegin(kTriangleStrip);
  for (int k = 0; k < 4; ++k) {
    glTexCoord2f(uv[k][0], uv[k][1]);
    glVertex3f(corners[k].x, corners[k].y, corners[k].z);
  }
  glEnd();
}

// ---- The "weapon" descriptor type ------------------------------------------------------------

const char* kAnimTypes[] = {"default", "noweapon", "onehanded", "twohanded", "shotgun",
                            "akimbo",  "grenade",  "knife",     "uzi"};

constexpr auto Group = DescGroupEntry;
constexpr auto Float = DescFloatEntry;
constexpr auto Vector = DescVectorEntry;
constexpr DescriptorEntry Name(u32 offset, const char* name) { return DescWordEntry(kDescCrc, offset, name, 0); }
constexpr DescriptorEntry Bool(u32 offset, const char* name, u32 value) {
  return DescWordEntry(kDescBool, offset, name, value);
}
constexpr DescriptorEntry Int(u32 offset, const char* name, s32 value) {
  return DescWordEntry(kDescInt, offset, name, (u32)value);
}
constexpr auto Angle = DescAngleEntry;
constexpr DescriptorEntry Lod(u32 offset, const char* name) {
  DescriptorEntry e = DescEntry(kDescLodCrc, offset, name);
  e.length = 4;
  return e;
}
constexpr DescriptorEntry Colour(u32 offset, const char* name, u32 argb) {
  return DescWordEntry(kDescColour, offset, name, argb);
}
// The count is taken from kAnimTypes itself, so a name added there is accepted without a change
// here.
DescriptorEntry Enum(u32 offset, const char* name) {
  DescriptorEntry e = DescEntry(kDescEnum, offset, name);
  e.names = kAnimTypes;
  e.count = (s32)(sizeof kAnimTypes / sizeof kAnimTypes[0]);
  return e;
}

#define W(field) (u32) offsetof(WeaponDesc, field)
// Each row ties a data name to a field, with a default where one is given. Names such as "offset",
// "ison" and "name" belong to the Group above them, so a row must stay in its group. The default
// clipsize of -1 gives a weapon that never runs dry, and the default recoilangle of 0.436332 is 25
// degrees in radians.
const DescriptorEntry kWeaponFields[] = {
    Group("meshes"),
    Lod(W(meshes), "weapon"),
    Group("anim"),
    Enum(W(animType), "animtype"),
    Angle(W(recoilAngle), "recoilangle", 0.436332f),
    Name(W(meleeAnim), "meleeanim"),
    Name(W(reloadAnim), "reloadanim"),
    Name(W(reloadInAnim), "reloadinanim"),
    Name(W(reloadOutAnim), "reloadoutanim"),
    Name(W(recoilAnim), "recoilanim"),
    Name(W(recoilAkimboAnim), "recoilakimboanim"),
    Group("type"),
    Name(W(grenade), "grenade"),
    Name(W(flame), "flame"),
    Group("settings"),
    Float(W(maxRate), "maxrate", 0.1f),
    Float(W(repeatRate), "repeatrate", 0.1f),
    Float(W(maxRateAkimbo), "maxrateakimbo", 0.1f),
    Float(W(repeatRateAkimbo), "repeatrateakimbo", 0.1f),
    Float(W(range), "range", 100.0f),
    Float(W(energy), "energy", 1.0f),
    Float(W(damage), "damage", 0.1f),
    Float(W(volume), "volume", 100.0f),
    Bool(W(infinite), "infinite", 1),
    Int(W(clipSize), "clipsize", -1),
    Int(W(multiple), "multiple", 1),
    Bool(W(automatic), "auto", 1),
    Bool(W(knockdown), "knockdown", 0),
    Bool(W(rumble), "rumble", 0),
    Float(W(rumbleTime), "rumbletime", 0.5f),
    Float(W(shakeStrength), "shakestrength", 0.0f),
    Float(W(shakeTime), "shaketime", 0.0f),
    Name(W(reloadDropClip), "reloaddropclip"),
    Bool(W(highCaliber), "highcaliber", 1),
    Group("spread"),
    Float(W(spreadMin), "min", 0.01f),
    Float(W(spreadMax), "max", 0.1f),
    Float(W(spreadIncrease), "increase", 0.05f),
    Float(W(spreadFallRate), "fallrate", 0.05f),
    Group("sound"),
    Name(W(soundName), "name"),
    Name(W(loopName), "loopname"),
    Name(W(stopName), "stopname"),
    Name(W(reloadName), "reloadname"),
    Group("tracers"),
    Colour(W(tracerColour), "color", 0x00FFFFFF),
    Group("muzzleflash"),
    Name(W(muzzleFlash), "particles"),
    Vector(W(muzzleOffset), "offset", 0.0f, 0.0f, 0.0f),
    Group("cartridges"),
    Bool(W(cartridgesOn), "ison", 0),
    Vector(W(ejectOffset), "offset", 0.0f, 0.0f, 0.0f),
    Vector(W(ejectVel), "vel", 1.0f, 3.0f, 0.0f),
    Group("laser"),
    Bool(W(laserOn), "ison", 0),
    Name(W(laserMesh), "mesh"),
    Float(W(laserMinSize), "minsize", 0.07f),
    Float(W(laserMaxSize), "maxsize", 0.15f),
    Float(W(laserScaleDist), "scaledist", 75.0f),
};
#undef W
// Registration passes kWeaponDescEntries as the table's length, so a row added or removed must be
// matched in that constant.
static_assert(sizeof kWeaponFields / sizeof kWeaponFields[0] == kWeaponDescEntries);

// A muzzle flash's mesh animation follows the weapon: the component layer cannot see the
// weapon, so the weapon's layer connects the hook.
void PlaceMeshAnim(Component* meshAnim, const Mtx_t* objectMtx) {
  static_cast<MeshAnimComponent*>(meshAnim)->Place(objectMtx);
}
// The assignment is the point; the bool only gives it an initialiser to run in during static
// initialisation. Update skips the placing step while the hook is null.
[[maybe_unused]] const bool gMeshAnimHooked = (Weapon::spMeshAnimPlaced = PlaceMeshAnim, true);

}  // namespace

// What weapon mounts ask of their weapons.
const WeaponMountCalls kMountCalls = {
    [](const void* desc) { return new (std::nothrow) Weapon(static_cast<const WeaponDesc*>(desc), 0); },
    [](Weapon* w) { delete w; },
    [](Weapon* w, const Mtx_t* m) { w->SetVisualMtx(m); },
    [](Weapon* w, const V_t* aim) { w->SetAimPos(aim); },
    [](Weapon* w) { return w->StartFiring(); },
    [](Weapon* w) { w->StopFiring(); },
    [](Weapon* w, float dt) { w->Update(dt); },
    [](const Weapon* w) { return w->mShot; },
    [](const Weapon* w) { return w->mFiring; },
    [](Weapon* w) { w->RenderExtras(); },
};

// Registers the field table and hands the mounts their functions. Both tables have static storage,
// so the pointers stay valid. The mounts' creation function returns null when memory runs out.
void WeaponDesc_Register() {
  DescMgr::RegisterType((int)kWeaponDescType, "weapon", nullptr, nullptr, (int)sizeof(WeaponDesc), kWeaponFields,
                        kWeaponDescEntries, nullptr);
  WeaponComponent_pWeaponCalls = &kMountCalls;
}

void Weapon::SetPersonCalls(const WeaponPersonCalls* calls) { sPersonCalls = calls; }

// ---- Life ------------------------------------------------------------------------------------

Weapon::Weapon(const WeaponDesc* desc, int tag) : mpDesc(desc), mTag(tag) {
  // The descriptor is kept by pointer and read throughout the weapon's life, so it must not be
  // null and must outlive the weapon. The aim axes stay zero until the first SetAimPos.
  mMuzzlePos = mAimPos = mAimDir = mSide = mUp = V_t{0, 0, 0};
  Identity(&mVisualMtx);
  mSpread = desc->spreadMin;
  mShotsLeft = desc->clipSize;
  if (!ClocksRun())
    OSReport("Weapon - \"maxrate\" and \"repeatrate\" are both 0 or less: a held trigger fires once a frame\n");
  // The flame is created once and stopped at once; StartFiring and StopFiring then only switch it
  // on and off by message.
  if (const u32 flame = desc->flame) {
    mpFlame = ComponentContainerMgr::CreateContainer(&mVisualMtx, (int)flame, 1, 0, 0, nullptr);
    if (mpFlame) mpFlame->SendMsg(kMsgStop, 1);
  }
  if (const u32 mesh = desc->laserMesh) mpLaserMesh = static_cast<Mesh3d*>(DB_GetMesh3d(mesh));
  Light_Init(&mLight, 1.0f, 0.0f, 0.0f, 0.0f);
  mLight.diffuse[0] = 1.0f;
  mLight.diffuse[1] = 0.6667f;
  mLight.diffuse[2] = 0.3529f;
  mLight.diffuse[3] = 1.0f;
  // Zero radii keep the light dark until a shot raises mFlash; it stays registered for the
  // weapon's whole life.
  mLight.innerRadius = mLight.outerRadius = 0.0f;
  LightMgr::AddLight(&mLight);
  if (const u32 flash = desc->muzzleFlash) {
    mpMuzzleFlash = ComponentContainerMgr::CreateContainer(&mVisualMtx, (int)flash, 1, 0, 0, nullptr);
    if (mpMuzzleFlash) mpMuzzleFlash->SendMsg(kMsgStop, 1);
  }
  // Without the array Fire adds no tracer, so mNumTracers never grows and the loops over it do not
  // touch the null pointer.
  mpTracers = new (std::nothrow) Tracer[kMaxTracers];
  if (!mpTracers) OSReport("Weapon - out of memory for the tracers, none are drawn\n");
}

Weapon::~Weapon() {
  // The manager was given the address of a member, so the light has to leave it before this
  // object's memory goes.
  LightMgr::RemoveLight(&mLight);
  if (mpMuzzleFlash) mpMuzzleFlash->Release();
  if (mpFlame) mpFlame->Release();
  delete[] mpTracers;
  Corvanth::Sound::StopAndRelease(mpLoopEmitter);
}

bool Weapon::Unlimited() const { return mpDesc->clipSize < 1; }

// One positive interval is enough: its clock falls with each shot and ends the firing loop. With
// neither positive, Update breaks out after one pass.
bool Weapon::ClocksRun() const { return mpDesc->maxRate > 0.0f || mpDesc->repeatRate > 0.0f; }

// Intervals of the data far below the frame's (or one that runs backwards) would hold the
// trigger in the firing loop for ever: past kMaxShotsPerUpdate shots the rest of the time
// is let go.
void Weapon::DropBacklog() {
  // Only the credit goes. A clock at 3.0 drops to 0 and fails the loop's test, while one at -0.05
  // keeps its debt and still delays the next shot.
  mShotClock = std::fmin(mShotClock, 0.0f);
  mRepeatClock = std::fmin(mRepeatClock, 0.0f);
}

// ---- Aim -------------------------------------------------------------------------------------

void Weapon::SetVisualMtx(const Mtx_t* m) {
  if (m) mVisualMtx = *m;
}

void Weapon::SetAimPos(const V_t* aim) {
  // Null leaves the muzzle as well as the aim at their last values, even if the matrix has changed
  // since.
  if (!aim) return;
  const V_t offset = Vec3(mpDesc->muzzleOffset);
  Mtx_MulV(&mVisualMtx, &offset, &mMuzzlePos);
  mAimPos = *aim;
  mAimDir = Normalised(Sub(mAimPos, mMuzzlePos));
  // Builds two unit vectors across the aim. Fire spreads pellets along them, and the flame uses
  // them as the rows of its matrix.
  mSide = Across(mAimDir);
  mUp = Normalised(Cross(mAimDir, mSide));
  mSide = Normalised(mSide);
}

// ---- Trigger ---------------------------------------------------------------------------------

int Weapon::StartFiring() {
  // Reports whether there is a round to fire, not whether one was fired. A press on an empty clip
  // still sets mFiring, and the empty click plays once per press because a held trigger returns
  // early.
  const int ready = Unlimited() || mShotsLeft > 0 ? 1 : 0;
  if (mFiring) return ready;
  mFiring = 1;
  // A new press clears the repeat clock's debt, which is how a single-shot weapon becomes ready
  // again.
  mRepeatClock = 0.0f;
  // Idle time must not be saved up, or the first press after a pause would release a burst. A debt
  // is kept, so quick tapping cannot beat maxrate: with 0.5, a tap 0.2 seconds after a shot still
  // waits about 0.3 seconds.
  if (mShotClock > 0.0f) mShotClock = 0.0f;
  if (mpDesc->flame && mpFlame) mpFlame->SendMsg(kMsgStart, 1);
  if (const u32 loop = mpDesc->loopName; loop && !mpLoopEmitter && ready) {
    mpLoopEmitter = Sounds()->CreateEmitter(Corvanth::Crc32::FromValue(loop), At(mMuzzlePos));
    if (mpLoopEmitter) mpLoopEmitter->Start();
  }
  if (!ready) Sounds()->Play(Corvanth::Crc32("gunshot_empty"), At(mMuzzlePos));
  return ready;
}

void Weapon::StopLoop() {
  // Returning here also keeps the stop sound from playing for a weapon whose loop is not running.
  if (!mpLoopEmitter) return;
  PlayAt(mpDesc->stopName, mMuzzlePos);
  Corvanth::Sound::StopAndRelease(mpLoopEmitter);
}

void Weapon::StopFiring() {
  if (mFiring) {
    mFiring = 0;
    if (mpDesc->flame && mpFlame) mpFlame->SendMsg(kMsgStop, 1);
  }
  // Called even when the trigger is already up, so a leftover loop is ended too.
  StopLoop();
}

// ---- The frame step --------------------------------------------------------------------------

void Weapon::Update(float dt) {
  const WeaponDesc& d = *mpDesc;
  // Both clocks gain the frame's time and each shot pays its interval back, so the rate does not
  // depend on the frame rate. From 0 with both intervals at 0.1, a frame of 0.25 seconds fires at
  // 0.25, 0.15 and 0.05 and ends at -0.05: three shots.
  mShotClock += dt;
  mRepeatClock += dt;
  mShot = 0;
  if (d.flame) {
    if (mpFlame) {
      Mtx_t m;
      SetRows(&m, mSide, mUp, mAimDir, mMuzzlePos);
      mpFlame->SetLocalMtx(&m);
      mpFlame->SetFlags(ComponentContainer::kMovable);
    }
    // A flame weapon pays its clocks like the others, but casts no ray and spends no round. mShot
    // stays 0, so there is no muzzle flash either.
    for (int shots = 0; mFiring && mShotClock > 0.0f && mRepeatClock > 0.0f; ++shots) {
      if (shots == kMaxShotsPerUpdate) {
        DropBacklog();
        break;
      }
      mShotClock -= d.maxRate;
      mRepeatClock -= d.repeatRate;
      if (!ClocksRun()) break;
    }
  } else {
    for (int shots = 0; mFiring && mShotClock > 0.0f && mRepeatClock > 0.0f; ++shots) {
      if (shots == kMaxShotsPerUpdate) {
        DropBacklog();
        break;
      }
      if (Unlimited() || mShotsLeft > 0) {
        // Spread widens before the pellets leave, so even the first shot is wider than the
        // minimum. With the defaults it is 0.01 + 0.05 = 0.06, and an immediate second shot is
        // capped at 0.1.
        mSpread = std::fmin(mSpread + (float)d.spreadIncrease, (float)d.spreadMax);
        // A shot costs one round and plays one sound however many pellets it throws.
        if (!Unlimited()) --mShotsLeft;
        PlayAt(d.soundName, mMuzzlePos);
        const s32 pellets = d.multiple;
        for (s32 i = 0; i < pellets; ++i) Fire(0, i == 0 ? 1 : 0);
      } else {
        // The clip ran dry with the trigger held: the loop sound ends here, while the clocks below
        // are still paid so that the loop can finish.
        StopLoop();
      }
      mShotClock -= d.maxRate;
      mRepeatClock -= d.repeatRate;
      // At about minus a billion a float moves in steps of 64, so a frame's time no longer changes
      // the clock. Only the next StartFiring, which sets it to 0, allows another shot.
      if (!d.automatic) mRepeatClock -= kNoRepeat;
      // With both intervals at 0 or less, paying them would never bring a clock down to 0, so one
      // shot a frame is the limit.
      if (!ClocksRun()) break;
    }
    // Spread recovery.
    mSpread = std::fmax(mSpread - (float)d.spreadFallRate * dt, (float)d.spreadMin);
    // Tracers age; a spent one takes the last one's place, which ages in turn.
    for (int i = 0; i < mNumTracers;) {
      Tracer& t = mpTracers[i];
      t.age += dt;
      if (t.age >= t.life) {
        t = mpTracers[--mNumTracers];
        continue;
      }
      ++i;
    }
  }
  // Muzzle light and flash.
  mFlash = std::fmax(0.0f, mFlash - kFlashFade * dt);
  // The muzzle is worked out afresh from the matrix, so light and flash follow the weapon even in
  // a frame without SetAimPos.
  const V_t offset = Vec3(d.muzzleOffset);
  V_t muzzle;
  Mtx_MulV(&mVisualMtx, &offset, &muzzle);
  LightMgr::UpdateLight(&mLight, &muzzle);
  // Set after the fade, so the frame of the shot shows full strength. At 60 frames a second the
  // following frames show about 0.58, 0.17 and 0.
  if (mShot) mFlash = 1.0f;
  if (mpMuzzleFlash) {
    Mtx_t m = mVisualMtx;
    SetMtxRow(&m, 3, muzzle, 1.0f);
    mpMuzzleFlash->SetLocalMtx(&m);
    mpMuzzleFlash->SetFlags(ComponentContainer::kMovable);
    if (Component* anim = mpMuzzleFlash->GetComponentByType(kMeshAnimType); anim && spMeshAnimPlaced)
      spMeshAnimPlaced(anim, &m);
    if (mShot) mpMuzzleFlash->SendMsg(kMsgStart, 1);
  }
  mLight.innerRadius = kLightInner * mFlash;
  mLight.outerRadius = kLightOuter * mFlash;
  if (mpLoopEmitter) mpLoopEmitter->SetPosition(At(mMuzzlePos));
  // The aiming laser.
  if (d.laserOn) {
    // The laser starts at the weapon's origin, not at the muzzle, and runs through the aim point
    // to the full range.
    const V_t from = MtxRow(mVisualMtx, 3);
    const V_t to = Add(from, Scale(Normalised(Sub(mAimPos, from)), d.range));
    float fraction = 0.0f;
    V_t normal = {0, 0, 0};
    int hit;
    if (sPersonCalls && sPersonCalls->rayCast)
      hit = sPersonCalls->rayCast(&from, &to, kFilterInfo, &fraction, &normal);
    else
      hit = HavokPhysics::DoRayCast(&from, &to, kFilterInfo, &fraction, &normal, nullptr);
    mLaserHit = hit ? 1 : 0;
    // A miss leaves distance and normal at their last values. mLaserHit hides the dot, and the
    // beam keeps its last length.
    if (hit) {
      mLaserDist = fraction * d.range;
      mLaserNormal = normal;
    }
  }
}

// Fills at most kMaxHits entries and returns their number. Fire walks them as ordered from the
// muzzle outwards, so a replacement cast has to keep that order. The plain world cast leaves
// mpPerson null.
int Weapon::CastList(const V_t& from, const V_t& to, WeaponRayHit* hits) {
  if (sPersonCalls && sPersonCalls->rayCastList)
    return sPersonCalls->rayCastList(&from, &to, kFilterInfo, hits, kMaxHits);
  HavokPhysics::RayCastHitObject world[kMaxHits];
  const int n = HavokPhysics::DoRayCastList(&from, &to, kFilterInfo, world, kMaxHits);
  for (int i = 0; i < n; ++i) hits[i] = {world[i].mpBody, nullptr, world[i].mFraction, world[i].mNormal};
  return n;
}

void Weapon::ImpactMtx(Mtx_t* out, const V_t& dir, const V_t& n, const V_t& at) {
  // Row 2 is the surface normal and x lies across the bullet's path. For unit vectors the
  // product's length is the sine of the angle between them, so 0.01 means within about 0.6 degrees
  // of head-on, where x would be unreliable. The second choice vanishes for a normal along y,
  // which the third covers.
  V_t x = Cross(dir, n);
  if (V_Norm(&x) <= 0.01f) {
    x = {n.z, 0.0f, -n.x};
    if (V_Norm(&x) <= 0.01f) x = {0.0f, n.z, -n.y};
  }
  SetRows(out, x, Cross(n, x), n, at);
}

void Weapon::Fire(int side, int firstPellet) {
  const WeaponDesc& d = *mpDesc;
  mShot = 1;
  // Spread: uniform in the radius, so pellets gather towards the centre.
  const float angle = kTwoPi * Uniform();
  // The spread is an offset per unit of forward distance: at 0.1 a pellet can land about 10 units
  // aside at a distance of 100.
  const float radius = mSpread * Uniform();
  const V_t dir =
      Normalised(Add(mAimDir, Add(Scale(mSide, radius * std::cos(angle)), Scale(mUp, radius * std::sin(angle)))));
  const float range = d.range;
  const V_t end = Add(mMuzzlePos, Scale(dir, range));
  WeaponRayHit hits[kMaxHits];
  const int n = CastList(mMuzzlePos, end, hits);

  // Energy is what the bullet has left, length is where its tracer ends, and entry is the distance
  // of the last surface it went through.
  float energy = d.energy, length = range, entry = 0.0f;
  bool through = false;
  for (int i = 0; i < n; ++i) {
    const WeaponRayHit& h = hits[i];
    const float dist = h.mFraction * range;
    const V_t at = Add(mMuzzlePos, Scale(Sub(end, mMuzzlePos), h.mFraction));
    SurfacePropertiesComponent* surface = nullptr;
    if (h.mpBody)
      surface = HavokPhysics::GetObjectSurfaceComponent(h.mpBody);
    else if (h.mpPerson && sPersonCalls && sPersonCalls->surface)
      surface = sPersonCalls->surface(h.mpPerson);
    // The exit hole behind a surface the bullet went through.
    if (through) {
      // Too far behind the entry to be its other side, so no exit hole is made. A nearer hit that
      // cannot be marked leaves the search open for the next one.
      if (dist > entry + kExitHoleReach) {
        through = false;
      } else if (surface && surface->GetMarkable()) {
        // About one exit hole in four gets the drip texture; its speed is drawn from 0.05 to 0.35
        // and its limit from 0.5 to 1.
        const u32 drip = Uniform() > 0.75f ? kHoleTexture : 0u;
        const float speed = 0.05f + 0.3f * Uniform();
        const float limit = 0.5f + 0.5f * Uniform();
        DecalMgr::AddDecal(&at, &h.mNormal, nullptr, 0.4f, kHoleTexture, drip, 0.1f, speed, limit);
        through = false;
      }
    }
    // Once the energy is spent, later hits can only receive an exit hole: no event, push, decal or
    // sound.
    if (energy > 0.0f) {
      // Events carry the weapon's full damage at each body, but the force shrinks with the energy
      // left: 20 at energy 1, 12 at 0.6. A hit without a body gets neither event nor push here,
      // only its surface's effects.
      if (h.mpBody) {
        EventMgr::BulletEventData e = {h.mpBody, this,      d.damage,   kForcePerEnergy * energy,
                                       at,       h.mNormal, mMuzzlePos, dir};
        EventMgr::CallBulletEvents(&e);
        const int motion = (int)h.mpBody->getMotionType();
        if (motion == 1 || motion == 2 || motion == 4) {
          // A sleeping Havok body is not simulated, so it is woken before the push.
          h.mpBody->activate();
          const V_t impulse = Scale(dir, kForcePerEnergy * energy);
          h.mpBody->applyPointImpulse(hkVector4{impulse.x, impulse.y, impulse.z, 0.0f},
                                      hkVector4{at.x, at.y, at.z, 0.0f});
        }
      }
      if (surface && surface->GetPenetrable()) {
        through = true;
        entry = dist;
      }
      if (surface) {
        if (const u32 decal = surface->GetDecalTexture())
          DecalMgr::AddDecal(&at, &h.mNormal, nullptr, surface->GetDecalSize(), decal, 0, 0.0f, 0.0f, 0.0f);
        // The weapon keeps no pointer to the impact effect, so it gives up its hold right after
        // creating it.
        if (const u32 impact = surface->GetImpactArchetype()) {
          Mtx_t m;
          ImpactMtx(&m, dir, h.mNormal, at);
          if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)impact, 0, 0, 0, nullptr))
            c->Release();
        }
      }
      // The minimum keeps the first hit's distance, so the tracer ends there even when the bullet
      // goes on.
      length = std::fmin(length, dist);
      // Limited to the first pellet, so a shotgun blast does not stack one impact sound per
      // pellet.
      if (surface && firstPellet) surface->PlayCollisionSound((int)SurfacePropertiesComponent::kBulletImpact, 0.0f, at);
      // A hit without a surface costs a full 1.0, which stops a bullet of the default energy.
      energy -= surface ? surface->GetBulletAbsorption() : 1.0f;
    }
    // A spent bullet that has just gone through something looks on for its exit hole, and stops
    // once that is made or out of reach.
    if (energy <= 0.0f && !through) break;
  }
  // Tracer.
  if (Uniform() < kTracerChance && mpTracers && mNumTracers < kMaxTracers)
    mpTracers[mNumTracers++] = {mMuzzlePos, Add(mMuzzlePos, Scale(dir, length)), 0.0f, kTracerLife,
                                0.5f + 0.5f * Uniform()};
  // Casing.
  if (d.cartridgesOn) {
    const V_t offset = Vec3(d.ejectOffset), vel = Vec3(d.ejectVel);
    V_t pos, v;
    Mtx_MulV(&mVisualMtx, &offset, &pos);
    Mtx_MulV3(&mVisualMtx, &vel, &v);
    if (side == 0) v.x = -v.x;
    // Each axis gets a random change of -0.4 to 0.4 in steps of 0.008, so casings do not all fly
    // alike.
    v.x += (float)(QornRand_Rand() % 101 - 50) * 0.02f * 0.4f;
    v.y += (float)(QornRand_Rand() % 101 - 50) * 0.02f * 0.4f;
    v.z += (float)(QornRand_Rand() % 101 - 50) * 0.02f * 0.4f;
    CartridgeMgr::Add(&pos, &v);
  }
}

// ---- Drawing ---------------------------------------------------------------------------------

void Weapon::RenderExtras() {
  const WeaponDesc& d = *mpDesc;
  if (mNumTracers > 0) {
    // Tracers add their light to the picture, so their order does not matter, and leaving depth
    // unwritten keeps them from hiding one another. Culling is off because a strip may face either
    // way.
    glDepthMask(0);
    glEnable(kGLBlend);
    glBlendFunc(kBlendOne, kBlendOne);
    glEnable(kGLTexture2D);
    glBindTexture(kGLTexture2D, kHoleTexture);
    glDisable(kGLCullFace);
    const V_t eye = MtxRow(Varnis_CamToWorldMtx, 2);
    for (int i = 0; i < mNumTracers; ++i) {
      const Tracer& t = mpTracers[i];
      // The head runs the path in the first half of the life and the tail follows in the second.
      // At a quarter the streak covers 0 to 0.5 of the path, at half all of it, at three quarters
      // 0.5 to 1.
      const float f = t.life > 0.0f ? t.age / t.life : 1.0f;
      const V_t run = Sub(t.end, t.start);
      const V_t tail = Add(t.start, Scale(run, std::clamp(2.0f * f - 1.0f, 0.0f, 1.0f)));
      const V_t head = Add(t.start, Scale(run, std::clamp(2.0f * f, 0.0f, 1.0f)));
      const V_t axis = Sub(head, tail);
      // Crossing with the camera's z axis gives a width across both the view and the path, which
      // turns the flat strip towards the viewer. Half of it is then taken off the base to centre
      // the strip on the path.
      V_t w = Cross(eye, axis);
      V_SetLength(&w, &w, kTracerWidth);
      const V_t base = Sub(tail, Scale(w, 0.5f));
      glColor3f(d.tracerColour[0] * t.brightness, d.tracerColour[1] * t.brightness, d.tracerColour[2] * t.brightness);
      Strip({base, Add(base, axis), Add(base, w), Add(Add(base, w), axis)}, {{0, 1}, {1, 1}, {0, 0}, {1, 0}});
    }
    // Puts back the drawing state changed above, so that it does not leak into what is drawn next.
    glEnable(kGLCullFace);
    glDisable(kGLTexture2D);
    glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    glDisable(kGLBlend);
    glDepthMask(1);
  }
  // Fog would add its own colour to the additively blended dot. The old state is remembered so
  // that fog is switched back on only if it was on.
  const u8 fog = glIsEnabled(kGLFog);
  if (fog) glDisable(kGLFog);
  if (d.laserOn) {
    const V_t from = MtxRow(mVisualMtx, 3);
    const V_t a = Normalised(Sub(mAimPos, from));
    const V_t beamEnd = Add(from, Scale(a, mLaserDist));
    const V_t side = Normalised(V_t{a.z, 0.0f, -a.x});
    const V_t up = Normalised(Cross(a, side));
    Mtx_t m;
    SetRows(&m, side, up, a, from);
    glPushMultMatrixf(m.m);
    // Scaling along z stretches the mesh along the beam, so a mesh one unit long reaches exactly
    // to the measured distance.
    glScalef(1.0f, 1.0f, mLaserDist);
    if (mpLaserMesh) Mesh3d_Render(mpLaserMesh);
    glPopMatrix();
    if (mLaserHit) {
      const float lo = d.laserMinSize, hi = d.laserMaxSize, reach = d.laserScaleDist;
      // The dot grows with distance to stay visible. With the defaults, 37.5 units gives 0.07 +
      // 0.04 = 0.11, and from 75 units on it stays at 0.15. A zero scaledist would divide by zero,
      // so it means no growth.
      const float grow = reach != 0.0f ? mLaserDist * (hi - lo) / reach : 0.0f;
      // std::clamp needs its bounds in order, and the data may give a minsize above maxsize. The
      // size is half the dot's width, since the corners lie that far either side of the centre.
      const float size = std::clamp(lo + grow, std::fmin(lo, hi), std::fmax(lo, hi));
      const V_t n = mLaserNormal;
      const V_t s = Scale(Normalised(Across(n)), size);
      const V_t u = Scale(Cross(n, Normalised(Across(n))), size);
      // Lifted slightly off the surface along its normal, so that the two do not fight in the
      // depth test.
      const V_t c = Add(beamEnd, Scale(n, kLaserDotLift));
      glBlendFunc(kBlendOne, kBlendOne);
      glEnable(kGLBlend);
      glDepthMask(0);
      glEnable(kGLTexture2D);
      glBindTexture(kGLTexture2D, kHoleTexture);
      glColor3f(1.0f, 1.0f, 1.0f);
      Strip({Sub(Sub(c, s), u), Sub(Add(c, s), u), Add(Sub(c, s), u), Add(Add(c, s), u)},
            {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
      glDisable(kGLTexture2D);
      glDisable(kGLBlend);
      glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
      glDepthMask(1);
    }
  }
  if (fog) glEnable(kGLFog);
}
