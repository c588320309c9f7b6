// The ground under the person, the containers that ride on it and its drawing.
#include <algorithm>
#include <cmath>

#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "anim/ragdoll.h"
#include "components/gameplay/mirrorzonecomponent.h"
#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/drawnground.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "player/playermgr.h"
#include "player/plunger.h"
#include "player/vehicle.h"
#include "render/decalmgr.h"
#include "render/gl.h"
#include "render/lightstate.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/citymgr.h"

using namespace Corvanth::Math;

namespace {

// Rays cast down from the person find the ground's height, normal, velocity and surface, and the
// results stay in members that settling, footprints and the blob shadow read later. A person in a
// user animation gets a second probe under its pelvis, with a height of its own. The containers
// that ride along are placed from the person's matrix and its animation markers. Render queues the
// drawing callbacks using the cull flag left by its previous call, and then works the flag out
// afresh.
constexpr u32 kGroundLayer = HavokPhysics::kGroundProbeLayer;
constexpr float kWorldDepth = 2000.0f;
constexpr float kFootForward = 0.05f;
constexpr float kFootprintSize = 0.35f;
constexpr float kRagDollRadius = 2.0f;
constexpr unsigned kBinPerson = 9, kBinMirror = 4;
// Surface sound keys: the step sound, then the three others.
constexpr int kSurfaceSoundKeys[4] = {(int)0xB795D599, (int)0xF525A5C3, 0x5F7A17C5, (int)0xB2E53D33};
constexpr int kMarkerBody = 0x23, kMarkerEyeCenter = 0x83, kMarkerEyeLeft = 0x81, kMarkerEyeRight = 0x82;
constexpr int kMarkerLeftHand = 0x61, kMarkerRightHand = 0x62, kMarkerHair = 0x86, kMarkerArmBand = 0x27;

V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }
V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

// Places a container that its owner moves: its whole matrix.
void PlaceAt(ComponentContainer* c, const Mtx_t& m) {
  if (!c) return;
  c->SetLocalMtx(&m);
  c->UpdateCompMtx();
  c->SetFlags(ComponentContainer::kMovable);
}

// Only its translation.
void MoveTo(ComponentContainer* c, const V_t& t) {
  if (!c) return;
  // Starting from the container's present local matrix keeps its rotation.
  Mtx_t m = *c->GetLocalMtx();
  m.m[12] = t.x, m.m[13] = t.y, m.m[14] = t.z;
  PlaceAt(c, m);
}

}  // namespace

// ---- Ground probe ------------------------------------------------------------------------------

void PersonSim::TakeSurface(hkRigidBody* body) {
  // A null body, or one without the component, overwrites all these members with zeros, so nothing
  // of the previous surface lingers.
  SurfacePropertiesComponent* s = body ? HavokPhysics::GetObjectSurfaceComponent(body) : nullptr;
  // The surface's values, 0 without a surface.
  Set(PSF_SPECIALSURFACE, s && s->GetPersonFlag());
  mFootprintTexture = s ? s->GetFootprintTexture() : 0;
  mFootprintEffect = s ? s->GetFootprintEffect() : 0;
  for (int i = 0; i < 3; ++i) maSurfaceEffects[i] = s ? s->GetPersonEffect(i) : 0;
  mStepSound = s ? s->GetSound(kSurfaceSoundKeys[0]) : 0;
  // The keys are shifted by one, because the first belongs to mStepSound: maSurfaceSounds[2],
  // which a very hard dizzy landing plays, comes from the fourth key.
  for (int i = 0; i < 3; ++i) maSurfaceSounds[i] = s ? s->GetSound(kSurfaceSoundKeys[i + 1]) : 0;
}

// True just in a user animation, with a known pelvis bone and a detail level below the billboard.
// It does not test the level's bone matrices, so callers check boneMtx before they use it.
int PersonSim::UsesPelvisPosition() const {
  return mpCharacter && mPelvisBone >= 0 && mpCharacter->GetLod() < Character::kBillboardLevel &&
                 mState == kStateUserAnim
             ? 1
             : 0;
}

// With update 0 the stored heights and normals stay as they are, but the ground's velocity and
// surface are still refreshed. The result is the last body hit, which is null when nothing was
// met.
hkRigidBody* PersonSim::DoRayCast(int update) {
  const float radius = mpDesc->objectProxyradius;
  // The ray begins one radius above the feet and ends 1 + groundMaxgrounddist below them. A radius
  // of 0.3 and a distance of 2 make it 3.3 long.
  const float length = 1.0f + mpDesc->groundMaxgrounddist + radius;
  const V_t start = Add(mPos, Vec(0, radius, 0));
  const V_t end = Sub(start, Vec(0, length, 0));
  const u32 filter = HavokPhysics::GetCollisionFilter(kGroundLayer, 0);
  float f = 0.0f;
  V_t normal = {0, 1, 0};
  hkRigidBody* body = nullptr;
  hkRigidBody* last = nullptr;
  if (HavokPhysics::DoRayCast(&start, &end, filter, &f, &normal, &body)) {
    if (update) {
      // f is the fraction of the ray covered before the hit. With the feet at 5, a start at 5.3, a
      // length of 3.3 and f = 0.1, the ground is at 4.97.
      mGroundHeight = start.y - f * length;
      mGroundNormal = normal;
    }
    mGroundVel = Vec(0, 0, 0);
    if (body) {
      mGroundVel = ToV(body->getLinearVelocity());
      const V_t spin = ToV(body->getAngularVelocity());
      // A turning body carries the person round its centre of mass as well, so the spin's share is
      // added to the linear velocity. A spin of (0, 1, 0) with the person at (2, 0, 0) from the
      // centre adds (0, 0, -2).
      if (spin.x != 0.0f || spin.y != 0.0f || spin.z != 0.0f)
        mGroundVel = Add(mGroundVel, Cross(spin, Sub(mPos, ToV(body->getCenterOfMassInWorld()))));
    }
    TakeSurface(body);
    last = body;
  } else {
    if (update) {
      // A miss can lower the known ground but not raise it. If the ray ended at 2, a stored height
      // of 4 becomes 2, while a stored 1 stays.
      mGroundHeight = std::min(mGroundHeight, start.y - length);
      mGroundNormal = Vec(0, 1, 0);
    }
    ClrFlag(PSF_SPECIALSURFACE);
    mGroundVel = Vec(0, 0, 0);
    mStepSound = 0;
    mFootprintEffect = 0;
    for (int i = 0; i < 3; ++i) maSurfaceSounds[i] = maSurfaceEffects[i] = 0;
  }
  // The pelvis may be far from mPos in a user animation. A hit here replaces the normal, the
  // surface and the returned body, but mGroundHeight and mGroundVel remain those under mPos; a
  // miss keeps the first ray's results.
  if (update && UsesPelvisPosition()) {
    const Character::Level& L = mpCharacter->GetLevel(mpCharacter->GetLod());
    if (L.boneMtx) {
      V_t pelvis;
      const V_t local = Translation(L.boneMtx[mPelvisBone]);
      Mtx_MulV(&mMtx, &local, &pelvis);
      const V_t down = Sub(pelvis, Vec(0, length, 0));
      hkRigidBody* under = nullptr;
      if (HavokPhysics::DoRayCast(&pelvis, &down, filter, &f, &normal, &under)) {
        mPelvisGroundHeight = pelvis.y - f * length;
        mGroundNormal = normal;
        TakeSurface(under);
        last = under;
      }
    }
  }
  return last;
}

// Casts the same ray as DoRayCast from another place and stores nothing, so it can be asked about
// a spot before the person goes there.
int PersonSim::HasGroundAt(const V_t* at) const {
  const float radius = mpDesc->objectProxyradius;
  const V_t start = Add(*at, Vec(0, radius, 0));
  const V_t end = Sub(start, Vec(0, 1.0f + mpDesc->groundMaxgrounddist + radius, 0));
  float f;
  V_t normal;
  return HavokPhysics::DoRayCast(&start, &end, HavokPhysics::GetCollisionFilter(kGroundLayer, 0), &f, &normal, nullptr)
             ? 1
             : 0;
}

// Tells whether there is any ground within 2000 units below the ray's start, far beyond the reach
// of the normal probe.
int PersonSim::IsInWorld_RayCast() {
  const V_t start = Add(mPos, Vec(0, mpDesc->objectProxyradius, 0));
  const V_t end = Sub(start, Vec(0, kWorldDepth, 0));
  float f;
  V_t normal;
  return HavokPhysics::DoRayCast(&start, &end, HavokPhysics::GetCollisionFilter(kGroundLayer, 0), &f, &normal, nullptr)
             ? 1
             : 0;
}

// Drops a person that floats slightly above its ground down onto it and returns 1 if it was moved.
// It relies on the height and normal of the last updating probe.
int PersonSim::SettleOnGround() {
  const float r = mpDesc->objectProxyradius, ny = mGroundNormal.y;
  // Refuses ground steeper than about 66 degrees, which also keeps the later division by ny well
  // away from zero.
  if (!(ny > 0.4f)) return 0;
  // The rays round the middle only raise the ground: a person within kSettleGap of its ground
  // stays as it is without them.
  if (!((mPos.y + r - mGroundHeight) * ny - r > kSettleGap)) return 0;
  // The ground is the highest that a ray down under the middle (the probe's) or round it meets:
  // one round it meets an edge the person stands on, or the ground the probe missed at a seam.
  float ground = mGroundHeight;
  // The four extra rays stay inside the proxy's radius, so they meet what lies beneath its body
  // and not what stands beside it.
  const float a = 0.7f * r;
  const float round[4][2] = {{a, 0.0f}, {-a, 0.0f}, {0.0f, a}, {0.0f, -a}};
  for (const auto& d : round) {
    const V_t from = {mPos.x + d[0], mPos.y + r, mPos.z + d[1]};
    // Ending just below the known ground is enough, since a lower hit could not win the maximum
    // anyway.
    const V_t to = {from.x, mGroundHeight - kSettleGap, from.z};
    float f;
    V_t normal;
    if (HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(kGroundLayer, 0), &f, &normal, nullptr))
      ground = std::max(ground, from.y + (to.y - from.y) * f);
  }
  // The distance from the centre of the proxy's lower sphere to the ground's plane, less its
  // radius. With radius 0.3 and the centre 0.5 above the ground, the gap is 0.2 on level ground,
  // but 0.1 where ny is 0.8.
  const float gap = (mPos.y + r - ground) * ny - r;
  // A gap beyond kSettleReach is left alone as a real drop and not closed by a jump.
  if (!(gap > kSettleGap && gap <= kSettleReach)) return 0;
  // Moving straight down closes the gap at a rate of ny, hence the division: closing 0.08 at ny
  // 0.8 takes a drop of 0.1. kSettleLift is the clearance left over.
  const V_t at = {mPos.x, mPos.y - (gap - kSettleLift) / ny, mPos.z};
  Beam(&at, mAngle, 0);
  // Both heights are stored, so that the shadow and footprints agree with the new ground before
  // the next probe.
  mGroundHeight = mPelvisGroundHeight = ground;
  return 1;
}

void PersonSim::MakeFootprint(int footBone) {
  if (!mpCharacter) return;
  const Character::Level& L = mpCharacter->GetLevel(mpCharacter->GetLod());
  if (!L.boneMtx || !L.skeleton || footBone >= (int)BoneArray_NumBones(L.skeleton)) return;
  V_t r = Translation(mMtx);
  r.y = UsesPelvisPosition() ? mPelvisGroundHeight : mGroundHeight;
  // The ground is taken as a plane through the point below the person, and d0 is that plane's
  // offset along its normal.
  const float d0 = Dot(mGroundNormal, r);
  const V_t forward = Row(mMtx, 2);
  V_t q;
  const V_t foot = Translation(L.boneMtx[footBone]);
  Mtx_MulV(&mMtx, &foot, &q);
  q = Add(q, Scale(forward, kFootForward));
  // Moves the foot's point along the normal onto the plane. On level ground at height 2, a foot at
  // 2.1 is lowered by 0.1.
  q = Sub(q, Scale(mGroundNormal, Dot(mGroundNormal, q) - d0));
  if (mFootprintTexture)
    DecalMgr::AddDecal(&q, &mGroundNormal, &forward, kFootprintSize, (int)mFootprintTexture, 0, 0, 0, 0);
  if (mFootprintEffect) {
    Mtx_t at;
    Identity(&at);
    // The rows become (0, 0, 1), (1, 0, 0) and (0, 1, 0), a fixed orientation that follows neither
    // the person's heading nor the slope.
    at.m[0] = 0, at.m[2] = 1;
    at.m[4] = 1, at.m[5] = 0;
    at.m[9] = 1, at.m[10] = 0;
    at.m[12] = q.x, at.m[13] = q.y, at.m[14] = q.z;
    if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, (int)mFootprintEffect, 1, 0, 0, nullptr))
      c->Release();
  }
}

// ---- Riding containers --------------------------------------------------------------------------

void PersonSim::PlaceAtMarker(ComponentContainer* c, int markerId, const Mtx_t* mtx) {
  if (!c) return;
  const Mtx_t* marker = GetMarkerMtx(markerId);
  // Without the marker the container stays where it was last placed.
  if (!marker) return;
  Mtx_t at;
  // The marker's matrix is relative to the character, so it is combined with the person's matrix
  // to give a place in the world.
  Anim_MtxMul(&at, marker, mtx);
  PlaceAt(c, at);
}

void PersonSim::UpdateContainers(const Mtx_t* mtx) {
  const V_t t = Translation(*mtx);
  const float radius = mpDesc->objectProxyradius;
  MoveTo(mpHintContainer, Add(t, Vec(0, mHintHeight, 0)));
  MoveTo(mpBodyContainer, t);
  // Half the height of the proxy: a lying one is a radius above the ground, while an upright one
  // with radius 0.3 and length 1.2 has its centre at 0.9.
  const float centre = mpDesc->objectHorizontalProxy ? radius : radius + 0.5f * (float)mpDesc->objectProxylength;
  MoveTo(mpContainer, Add(t, Vec(0, centre, 0)));
  // Set ahead of the person along its facing, measured from mPos and not from the matrix's
  // translation.
  MoveTo(mpThrowTriggerContainer, Add(mPos, Scale(Row(*mtx, 2), mpDesc->hammerThrowTriggerOffset)));
  mpLeftHandMarkerMtx = GetMarkerMtx(kMarkerLeftHand);
  mpRightHandMarkerMtx = GetMarkerMtx(kMarkerRightHand);
  const int effectMarkers[kNumMarkerEffects] = {kMarkerBody, kMarkerEyeCenter, kMarkerEyeLeft, kMarkerEyeRight};
  for (int i = 0; i < kNumMarkerEffects; ++i) PlaceAtMarker(maEffectContainers[i], effectMarkers[i], mtx);
  PlaceAtMarker(mpToolContainer, kMarkerLeftHand, mtx);
  PlaceAtMarker(mpWeaponContainer, kMarkerRightHand, mtx);
  if (IsHammerThrowing()) UpdateHammerCarryMtx(mtx);
  PlaceAtMarker(mpEarring, kMarkerHair, mtx);
  PlaceAtMarker(mpArmBand, kMarkerArmBand, mtx);
  for (int i = 0; i < mNumAttachedObjects; ++i)
    PlaceAtMarker(maAttachedObjects[i].container, maAttachedObjects[i].marker, mtx);
  PlaceAtMarker(mapMoveEffects[0], kMarkerLeftHand, mtx);
  PlaceAtMarker(mapMoveEffects[1], kMarkerRightHand, mtx);
}

// ---- Drawing ---------------------------------------------------------------------------------------

int PersonSim::OnDrawnGround() const {
  // The players' persons count as on drawn ground wherever they are, and a person in a vehicle
  // goes by the vehicle. For the rest the city grid decides, and without a grid the answer is yes.
  for (int n = 0; n < PlayerMgr::kMaxPlayers; ++n)
    if (PlayerMgr::GetPersonSim(n) == this) return 1;
  if (mpVehicle) return VehicleMgr::IsDrawn(mpVehicle);
  const CityMgrPub* grid = CityMgrPub_GetCityMgr();
  return !grid || DrawnGround::Of(grid).Under(Translation(mMtx));
}

// The flag tested here dates from the previous call, so a person coming into view is queued one
// call later.
void PersonSim::Render() {
  const V_t at = Translation(mMtx);
  const bool onDrawnGround = OnDrawnGround() != 0;
  if (!Is(PSF_DONTRENDER) && !Is(PSF_CULLED) && onDrawnGround) {
    RenderObj_AddCB(
        kBinPerson, 1, [](void* p) { RenderCB(static_cast<PersonSim*>(p)); }, this, &at);
    if (WantsMirror())
      RenderObj_AddCB(
          kBinMirror, 1, [](void* p) { RenderMirrorCB(static_cast<PersonSim*>(p)); }, this, &at);
  }
  // Clearing the flag before returning keeps such a person out of both the frustum test and the
  // drawn-ground culling below.
  if (Is(PSF_NEVERCULL)) {
    ClrFlag(PSF_CULLED);
    return;
  }
  // The sphere stands on the feet and spans the proxy: length 1.2 and radius 0.3 give r = 0.9,
  // covering heights 0 to 1.8.
  const float r = 0.5f * (float)mpDesc->objectProxylength + (float)mpDesc->objectProxyradius;
  Sphere sphere = {Add(at, Vec(0, r, 0)), r};
  // A ragdoll can lie away from mMtx, so the sphere is centred on it with a fixed radius. The
  // pelvis case moves the centre but keeps r.
  if (mpCharacter && mpCharacter->GetRagDoll()) {
    mpCharacter->GetRagDoll()->GetPos(&sphere.centre);
    sphere.radius = kRagDollRadius;
  } else if (UsesPelvisPosition()) {
    const Character::Level& L = mpCharacter->GetLevel(mpCharacter->GetLod());
    if (L.boneMtx) {
      const V_t local = Translation(L.boneMtx[mPelvisBone]);
      Mtx_MulV(&mMtx, &local, &sphere.centre);
    }
  }
  switch (Frustum_x_Sphere(&Varnis_ScreenFrustum, &sphere)) {
    case 0:
      SetFlag(PSF_CULLED);
      break;
    case 1:
    case 2:
      ClrFlag(PSF_CULLED);
      break;
    default:
      break;
  }
  // Not drawn where its ground is not: out of view as much as outside the frustum (the AI's
  // time off screen runs, and its removal off screen applies).
  if (!onDrawnGround) SetFlag(PSF_CULLED);
}

int PersonSim::WantsMirror() const { return mpDesc->specialeffectsMirrorcharacter && mpMirror ? 1 : 0; }

// The centre and height are in the person's own space, because RenderCB draws the quad under
// mDrawMtx.
PersonSim::BlobShadow PersonSim::CalcBlobShadow() const {
  BlobShadow b;
  float h;
  if (UsesPelvisPosition() && mpCharacter->GetLevel(mpCharacter->GetLod()).boneMtx) {
    const Mtx_t& bone = mpCharacter->GetLevel(mpCharacter->GetLod()).boneMtx[mPelvisBone];
    V_t world;
    const V_t local = Translation(bone);
    Mtx_MulV(&mMtx, &local, &world);
    // Subtracting the bone's local height leaves the height of the person's origin above the
    // pelvis ground, as long as the person is upright. A pelvis at 3, ground at 1.9 and a bone
    // height of 1 give 0.1, so the shadow lies at -0.1.
    h = (world.y - mPelvisGroundHeight) - bone.m[13];
    b.centreX = bone.m[12];
    b.centreZ = bone.m[14];
    b.height = -h;
    // Limits how much the shadow can grow and keeps 1 + h above zero: the largest scale is 0.7 /
    // 0.875 = 0.8. b.height was taken before this, so the quad still lies on the ground.
    h = std::max(h, -0.125f);
  } else {
    h = mPos.y - mGroundHeight;
    b.centreX = mShadowOffset[0];
    b.centreZ = mShadowOffset[1];
    b.height = -h;
    if (h < 0.0f) h = b.height = 0.0f;
  }
  // The shadow shrinks with height, from 0.7 on the ground to 0.35 at one unit up.
  b.scale = 0.7f / (1.0f + h);
  // Fades to nothing where the ground probe ends: with groundMaxgrounddist 2, a height of 1.5
  // gives half strength and 3 gives 0.
  b.alpha = 1.0f - std::clamp(h / (1.0f + (float)mpDesc->groundMaxgrounddist), 0.0f, 1.0f);
  b.halfX = b.scale * (float)mpDesc->shadowScalex;
  b.halfZ = b.scale * (float)mpDesc->shadowScalez;
  return b;
}

void PersonSim::RenderCB(PersonSim* p) {
  if (p->mpLightState) p->mpLightState->Render();
  // The plungers are drawn before the person's matrix is pushed, and before the early return for
  // vehicles.
  for (Plunger* plunger : p->mpPlungers)
    if (plunger) plunger->RenderMesh();
  glPushMultMatrixf(p->mDrawMtx.m);
  if (p->mShadowKind == 1 && p->mState != kStateDead && p->mState != kStateVehicle) {
    const BlobShadow b = p->CalcBlobShadow();
    ++p->mShadowsDrawn;
    const float y = b.height + (float)p->mpDesc->shadowOffsety;
    glEnable(kGLBlend);
    // The blended quad must not write depth, or it could hide things drawn later close to the
    // ground. Writing is turned back on below, as the character's own drawing follows.
    glDepthMask(0);
    glEnable(kGLTexture2D);
    glBindTexture(kGLTexture2D, (u32)p->mpDesc->shadowTexture);
    glColor4f(1.0f, 1.0f, 1.0f, b.alpha);
    glBegin(GX_PRIM_TRIANGLESTRIP);
    glTexCoord2f(0, 0), glVertex3f(b.centreX - b.halfX, y, b.centreZ - b.halfZ);
    glTexCoord2f(0, 1), glVertex3f(b.centreX - b.halfX, y, b.centreZ + b.halfZ);
    glTexCoord2f(1, 0), glVertex3f(b.centreX + b.halfX, y, b.centreZ - b.halfZ);
    glTexCoord2f(1, 1), glVertex3f(b.centreX + b.halfX, y, b.centreZ + b.halfZ);
    glEnd();
    glDepthMask(1);
    glDisable(kGLTexture2D);
    glDisable(kGLBlend);
  }
  glPopMatrix();
  if (p->mState == kStateVehicle && p->mpCharacter && p->mpCharacter->GetLod() == 2) return;
  if (p->mpCharacter) p->mpCharacter->Render(&p->mDrawMtx);
  if (p->mpHairCharacter) p->mpHairCharacter->Render(&p->mHairMtx);
}

// Needs a mirror, which RenderMirrorCB checks before calling, and a normal of unit length for the
// reflection to keep sizes.
void PersonSim::MirrorMtx(Mtx_t* out) const {
  const auto* mirror = static_cast<const MirrorZoneComponent*>(mpMirror);
  const V_t n = mirror->mNormal;
  *out = mDrawMtx;
  for (int r = 0; r < 3; ++r) {
    const V_t row = Row(mDrawMtx, r);
    // Turns round the part of the axis that lies along the normal: with normal (0, 0, 1), the row
    // (0, 0, 1) becomes (0, 0, -1) and (1, 0, 0) is unchanged.
    const V_t m = Sub(row, Scale(n, 2.0f * Dot(row, n)));
    out->m[4 * r] = m.x, out->m[4 * r + 1] = m.y, out->m[4 * r + 2] = m.z;
  }
  // Goes twice the distance to the mirror's plane: a person at z = 3 before a mirror at z = 5
  // appears at z = 7.
  const V_t t = Add(mPos, Scale(n, 2.0f * Dot(n, Sub(mirror->GetPoint(), mPos))));
  out->m[12] = t.x, out->m[13] = t.y, out->m[14] = t.z, out->m[15] = 1.0f;
}

void PersonSim::RenderMirrorCB(PersonSim* p) {
  if (p->mpLightState) p->mpLightState->Render();
  // Tested again although Render asked WantsMirror, because this runs as a callback and reads the
  // members at that time.
  if (!p->mpCharacter || !p->mpMirror) return;
  if (p->mState == kStateVehicle && p->mpCharacter->GetLod() == 2) return;
  Mtx_t mirrored;
  p->MirrorMtx(&mirrored);
  ++p->mMirrorsDrawn;
  p->mpCharacter->Render(&mirrored);
  if (p->mpHairCharacter) {
    Mtx_t hair = mirrored;
    // mHairMtx belongs to the unmirrored person, so the hair's place is built anew from its marker
    // and the mirrored body. Without the marker the hair takes the body's matrix.
    if (const Mtx_t* marker = p->GetMarkerMtx(kMarkerHair)) Anim_MtxMul(&hair, marker, &mirrored);
    p->mpHairCharacter->Render(&hair);
  }
}
