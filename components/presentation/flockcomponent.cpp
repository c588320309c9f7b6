/*
 * Moves a flock of members around a box and draws them with one mesh or a cycle of meshes. Init
 * builds the arrays and scatters the members, messages switch between flying, frozen and hidden,
 * and Update applies the steering rule chosen in the parameters. Update and RenderCallback take
 * turns through mDrawn: a step is made only after the previous one was drawn, so a flock out of
 * view stands still. Positions are relative to the container, whose world matrix is applied when
 * drawing.
 */
#include "components/presentation/flockcomponent.h"

#include <cmath>
#include <new>

#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qornfrustum.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/lightstate.h"
#include "render/mesh3d.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/db.h"
#include "resources/rominstance.h"

namespace {

using namespace Corvanth::Math;

// The count 21 is repeated in LoadParams and in FlockComponentFactory::Create; a new entry has to
// be counted in both.
ComponentStructDescEntry aFlockComponentStructDesc[21] = {
    {0x8DDAF3EE, kParamInt, FlockComponent::kFlyingAtStart, 0, nullptr, 0},
    {0x8541406C, kParamInt, FlockComponent::kStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, FlockComponent::kStopMsg, 0, nullptr, 0},
    {0xA451FE71, kParamInt, FlockComponent::kFreezeMsg, 0, nullptr, 0},
    {0xC798322F, kParamInt, FlockComponent::kHalfHeight, 0, nullptr, 0},
    {0x1F029D0E, kParamInt, FlockComponent::kAvoidPlayer, 0, nullptr, 0},
    {0xFB1F6A0E, kParamInt, 24, 0, nullptr, 0},
    {0x67D725AA, kParamInt, 28, 0, nullptr, 0},
    {0x4B42C563, kParamInt, 32, 0, nullptr, 0},
    {0x96901F54, kParamInt, FlockComponent::kCount, 0, nullptr, 0},
    {0x92552FB6, kParamFloat, FlockComponent::kFrameTime, 0, nullptr, 0},
    {0xBDD7D5B6, kParamFloat, FlockComponent::kCohesion, 0, nullptr, 0},
    {0xD6988B53, kParamFloat, FlockComponent::kAlignment, 0, nullptr, 0},
    {0xDECC6A0E, kParamFloat, FlockComponent::kSeparationRadius, 0, nullptr, 0},
    {0x41B79942, kParamFloat, FlockComponent::kSeparation, 0, nullptr, 0},
    {0x0383CDDA, kParamFloat, FlockComponent::kMaxSpeed, 0, nullptr, 0},
    {0x9DDE9E12, kParamFloat, FlockComponent::kMaxVertical, 0, nullptr, 0},
    {0xCF3B5D4B, kParamFloat, FlockComponent::kPushBack, 0, nullptr, 0},
    {0x163BDAD5, kParamFloat, FlockComponent::kRandomness, 0, nullptr, 0},
    {0x8CDE5729, kParamInt, FlockComponent::kRule, 0, nullptr, 0},
    {0xB63A6DA6, kParamList, FlockComponent::kMeshes, 0, nullptr, 4},
};

FlockComponentFactory gFlockComponentFactory;

// A unit draw (0 to 1) and a signed draw (-1 to 1).
f32 UnitDraw() { return (f32)((u32)QornRand_Rand() % 10001u) * 0.0001f; }
// The remainder is made signed before 50 is taken off, since an unsigned subtraction would wrap.
// Remainders 0, 50 and 100 give -1, 0 and 1, in steps of 0.02.
f32 SignedDraw() { return 0.02f * (f32)((s32)((u32)QornRand_Rand() % 101u) - 50); }

}  // namespace

// May stay null: Update tests the pointer before calling it, and accepts a null position from it
// too.
V_t* (*FlockComponent_pPlayerPos)(int player) = nullptr;

FlockComponent::FlockComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

FlockComponent::~FlockComponent() { Free(); }

// Releases what Init allocated and clears the pointers and counts, so it can run again from Init
// or the destructor. Of the meshes only the pointer array is deleted; the meshes themselves come
// from the resource database.
void FlockComponent::Free() {
  delete mpLightState;
  mpLightState = nullptr;
  delete[] mpMembers;
  mpMembers = nullptr;
  delete[] mpMatrices;
  mpMatrices = nullptr;
  delete[] mpMeshes;
  mpMeshes = nullptr;
  mNumMeshes = 0;
  mCount = 0;
}

u32 FlockComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }
f32 FlockComponent::Float(u32 at) const { return be_load<f32>(mParams + at); }

void FlockComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 21, aFlockComponentStructDesc);
}

void FlockComponent::Init() {
  Free();
  if (const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr) {
    mBoxMin = {ri->boxMin[0], ri->boxMin[1], ri->boxMin[2]};
    mBoxMax = {ri->boxMax[0], ri->boxMax[1], ri->boxMax[2]};
  }
  // Counts as drawn already, or the first Update would wait for a draw before moving anybody.
  mDrawn = 1;
  mFrameTimer = 0.0f;

  const s32 count = (s32)Word(kCount);
  if (count > 0) {
    mpMembers = new (std::nothrow) Member[(u32)count];
    mpMatrices = new (std::nothrow) Mtx_t[(u32)count];
    // Members and matrices are kept both or not at all, because RenderCallback writes one matrix
    // per member. delete[] accepts the one that is null.
    if (!mpMembers || !mpMatrices) {
      OSReport("FlockComponent::Init - no room for %d members; an empty flock\n", count);
      delete[] mpMembers;
      delete[] mpMatrices;
      mpMembers = nullptr;
      mpMatrices = nullptr;
    } else {
      mCount = count;
    }
  }
  if (const u32 list = Word(kMeshes)) {
    const auto* header = fromGuest<const ComponentListHeader>(list);
    const u32 n = header->count;
    mpMeshes = n ? new (std::nothrow) Mesh3d*[n] : nullptr;
    // Meshes that are not found are skipped and the rest packed together, so mNumMeshes can be
    // below n and the array has no null among its first mNumMeshes entries.
    for (u32 i = 0; mpMeshes && i < n; ++i)
      if (auto* mesh = static_cast<Mesh3d*>(DB_GetMesh3d(header->Items()[i]))) mpMeshes[mNumMeshes++] = mesh;
  }
  // Has to come after the box, the members and the meshes are set up, since it reads all three.
  ResetBirdPositions();
  const AABB box = {mBoxMin, mBoxMax};
  OBB_AABB(&mBounds, &box);
  mpLightState = new (std::nothrow) LightState;
  mMode = Word(kFlyingAtStart) ? kFlying : kHidden;
}

void FlockComponent::ResetBirdPositions() {
  // Places are drawn inside the box. With the half-height setting everybody starts level in the
  // middle: a box from y 0 to 4 gives y 2.
  const V_t e = Sub(mBoxMax, mBoxMin);
  const bool half = Word(kHalfHeight) != 0;
  const f32 speed = Float(kMaxSpeed), vertical = Float(kMaxVertical);
  for (s32 i = 0; i < Count(); ++i) {
    Member& m = mpMembers[i];
    V_t off;
    off.z = UnitDraw() * e.z;
    off.y = half ? 0.5f * e.y : UnitDraw() * e.y;
    off.x = UnitDraw() * e.x;
    m.pos = Add(mBoxMin, off);
    // The axes are drawn separately, so the first velocity can be longer than the maximum speed;
    // Limit corrects it in the first step of a moving rule.
    m.vel.z = SignedDraw() * speed;
    m.vel.y = SignedDraw() * vertical;
    m.vel.x = SignedDraw() * speed;
    // Without a mesh the counters stay 0 (there is nothing to take them modulo).
    m.frame = mNumMeshes ? (u32)QornRand_Rand() % mNumMeshes : 0;
    m.zero = 0;
  }
}

void FlockComponent::Means(V_t* centre, V_t* velocity) const {
  V_t c = {0, 0, 0}, v = {0, 0, 0};
  const s32 n = Count();
  for (s32 i = 0; i < n; ++i) {
    c = Add(c, mpMembers[i].pos);
    v = Add(v, mpMembers[i].vel);
  }
  // An empty flock gets zero means instead of a division by 0.
  const f32 k = n ? 1.0f / (f32)n : 0.0f;
  *centre = Scale(c, k);
  *velocity = Scale(v, k);
}

void FlockComponent::PlayerPush(const V_t& p, V_t* v) const {
  if (Word(kAvoidPlayer)) {
    const V_t away = Sub(p, mPlayerOffset);
    // The push grows with the distance up to the radius and then stops. With radius 5 and strength
    // 0.1, a member 3 away is pushed by 0.3 and one 6 away not at all.
    if (Length(away) < Float(kSeparationRadius)) *v = Add(*v, Scale(away, Float(kSeparation)));
  }
}

void FlockComponent::Limit(V_t* v) const {
  const f32 speed = Float(kMaxSpeed), vertical = Float(kMaxVertical);
  // Total speed is cut first, then the vertical part, so the result can end below the maximum.
  // With speed 10 and vertical 2, (0, 20, 0) becomes (0, 10, 0) and then (0, 2, 0).
  if (Length(*v) > speed) V_SetLength(v, v, speed);
  if (std::fabs(v->y) > vertical) v->y = v->y < 0.0f ? -vertical : vertical;
}

namespace {

// The push back into the box, per axis.
V_t BoxPush(const V_t& p, const V_t& lo, const V_t& hi, f32 push) {
  // The push changes the velocity and not the place, so members may overshoot the box and turn
  // back. For a box from 0 to 10 and a push of 0.5, x = -1 gives 0.5 and x = 12 gives -0.5.
  auto axis = [push](f32 x, f32 a, f32 b) { return x < a ? push : (x > b ? -push : 0.0f); };
  return {axis(p.x, lo.x, hi.x), axis(p.y, lo.y, hi.y), axis(p.z, lo.z, hi.z)};
}

}  // namespace

// Compares every member with every other, so the cost grows with the square of the count: 100
// members make 10000 distance tests a step. The steering strengths are not scaled by dt and so act
// per step; only the movement is.
void FlockComponent::Update_Avoid(float dt) {
  V_t c, mean;
  Means(&c, &mean);
  const f32 cohesion = Float(kCohesion), align = Float(kAlignment), sep = Float(kSeparation);
  const f32 r = Float(kSeparationRadius), r2 = r * r, push = Float(kPushBack);
  const s32 n = Count();
  for (s32 i = 0; i < n; ++i) {
    Member& m = mpMembers[i];
    const V_t p = m.pos;
    V_t a = {0, 0, 0};
    for (s32 j = 0; j < n; ++j) {
      const V_t d = Sub(mpMembers[j].pos, p);
      // Compares squares to save the root. The member itself gives d = 0 and adds nothing, so it
      // needs no exception. Members earlier in the array have already moved in this step.
      if (Dot(d, d) < r2) a = Sub(a, d);
    }
    V_t v = m.vel;
    v = Add(v, Scale(Sub(c, p), cohesion));
    v = Add(v, Scale(a, sep));
    PlayerPush(p, &v);
    // Alignment works on the velocity as steered so far: with strength 0.25, 4 against a mean of 8
    // becomes 5.
    v = Add(v, Scale(Sub(mean, v), align));
    v = Add(v, BoxPush(p, mBoxMin, mBoxMax, push));
    Limit(&v);
    m.vel = v;
    m.pos = Add(p, Scale(v, dt));
  }
}

// The random rules: cohesion, the player push, a random push of the rule's, alignment, the
// box push and the limits, member by member.
template <class RandomPush>
void FlockComponent::Wander(float dt, RandomPush randomPush) {
  // Both means are taken before anybody moves, so the whole flock steers by the same centre and
  // velocity.
  V_t c, mean;
  Means(&c, &mean);
  const f32 cohesion = Float(kCohesion), align = Float(kAlignment), push = Float(kPushBack);
  for (s32 i = 0; i < Count(); ++i) {
    Member& m = mpMembers[i];
    const V_t p = m.pos;
    V_t v = Add(m.vel, Scale(Sub(c, p), cohesion));
    PlayerPush(p, &v);
    // The rule sees the velocity after cohesion and the player push, which matters to the smooth
    // rule because it scales that velocity.
    v = Add(v, randomPush(v));
    v = Add(v, Scale(Sub(mean, v), align));
    v = Add(v, BoxPush(p, mBoxMin, mBoxMax, push));
    Limit(&v);
    m.vel = v;
    m.pos = Add(p, Scale(v, dt));
  }
}

void FlockComponent::Update_Random(float dt) {
  // The strength is squared, so 0.5 pushes by at most 0.25 on an axis and the sign of the setting
  // has no effect.
  const f32 strength = Float(kRandomness), s2 = strength * strength;
  Wander(dt, [s2](const V_t&) {
    V_t r;
    r.z = SignedDraw();
    r.y = SignedDraw();
    r.x = SignedDraw();
    return Scale(r, s2);
  });
}

void FlockComponent::Update_RandomSmooth(float dt) {
  const f32 strength = Float(kRandomness);
  Wander(dt, [strength](const V_t& v) {
    // Factors from 0.1 to 1.1 scale the member's own velocity, so an axis at rest gets no push.
    // With strength 0.2, a velocity of 5 and a factor of 0.5 add 0.5.
    const f32 f1 = 0.1f + UnitDraw(), f2 = 0.1f + UnitDraw(), f3 = 0.1f + UnitDraw();
    return Scale(V_t{v.x * f3, v.y * f2, v.z * f1}, strength);
  });
}

void FlockComponent::Update(float dt) {
  Component::Update(dt);
  if (mMode != kFlying) return;
  // Counts time even while the flock waits to be drawn, unlike the movement, which uses only the
  // dt of the update that makes the step.
  mFrameTimer += dt;
  if (!mDrawn) return;
  mDrawn = 0;
  const V_t at = mpContainer ? MtxRow(*mpContainer->GetWorldMtx(), 3) : V_t{0, 0, 0};
  const V_t* player = Word(kAvoidPlayer) && FlockComponent_pPlayerPos ? FlockComponent_pPlayerPos(0) : nullptr;
  mPlayerOffset = player ? Sub(*player, at) : V_t{0, 0, 0};
  if (mpLightState) mpLightState->Update(&at, dt);
  switch (Word(kRule)) {
    case kRuleFlocking:
      Update_Avoid(dt);
      break;
    case kRuleRandom:
    case kRuleRandom2:
      Update_Random(dt);
      break;
    case kRuleSmooth:
      Update_RandomSmooth(dt);
      break;
    default:
      break;  // nobody moves
  }
  const f32 frameTime = Float(kFrameTime);
  // At most one frame is advanced per step and the remainder is kept. After a long wait the
  // backlog is worked off one frame per step.
  if (mFrameTimer >= frameTime) {
    if (mNumMeshes)
      for (s32 i = 0; i < Count(); ++i) ++mpMembers[i].frame;
    mFrameTimer -= frameTime;
  }
}

int FlockComponent::Render(int mode) {
  // Mode 0 draws at once, without looking at the flock's mode or the view.
  if (mode == 0) {
    RenderCallback(this);
    return 1;
  }
  if (mMode != kFlying && mMode != kFrozen) return 0;
  Mtx_t identity;
  Identity(&identity);
  const Mtx_t* w = mpContainer ? mpContainer->GetWorldMtx() : &identity;
  OBB box;
  OBB_Transform(&box, &mBounds, w);
  // Tests the instance's box, not the members, so those that strayed outside it do not count. When
  // the box is out of view nothing is queued, mDrawn stays 0 and the flock waits.
  const int seen = Frustum_x_OBB(&Varnis_ScreenFrustum, &box);
  if (!seen) return 0;
  mDrawPos = MtxRow(*w, 3);
  RenderObj_AddCB(kBin, kBinFlags, [](void* p) { RenderCallback(static_cast<FlockComponent*>(p)); }, this,
                  &mDrawPos);
  return seen;
}

void FlockComponent::Message(int msg) {
  if (msg == 0) return;
  // The tests run in order and the last match wins: a number shared by start and stop leaves the
  // flock hidden. Stop also scatters the members afresh, whereas a start after a freeze carries on
  // from where they were.
  if ((u32)msg == Word(kStartMsg)) mMode = kFlying;
  if ((u32)msg == Word(kFreezeMsg)) mMode = kFrozen;
  if ((u32)msg == Word(kStopMsg)) {
    mMode = kHidden;
    ResetBirdPositions();
  }
}

void FlockComponent::RenderCallback(FlockComponent* f) {
  if (f->mpLightState) f->mpLightState->Render();
  // Set before the return for a flock without meshes, so that such a flock still moves.
  f->mDrawn = 1;
  const s32 n = f->Count();
  for (s32 i = 0; i < n; ++i) {
    const Member& m = f->mpMembers[i];
    V_t d;
    V_SetLength(&d, &m.vel, 1.0f);
    // Level and at right angles to the flight. Flying along (1, 0, 0) gives (0, 0, -1), and the
    // cross product then gives (0, 1, 0) as the up row.
    const V_t third = {d.z, 0.0f, -d.x};
    Mtx_t& out = f->mpMatrices[i];
    SetMtxRow(&out, 0, d, 0.0f);
    SetMtxRow(&out, 1, Cross(d, third), 0.0f);
    SetMtxRow(&out, 2, third, 0.0f);
    SetMtxRow(&out, 3, m.pos, 1.0f);
  }
  // Without a mesh there is nothing to draw (the counters would be taken modulo 0).
  if (!f->mNumMeshes || n == 0) return;
  Mtx_t identity;
  Identity(&identity);
  // The member matrices are relative to the container, so its world matrix goes underneath them.
  glPushMultMatrixf(f->mpContainer ? f->mpContainer->GetWorldMtx()->m : identity.m);
  if (f->mNumMeshes == 1) {
    Mesh3d_RenderInstanceList(f->mpMeshes[0], (u32)n, f->mpMatrices);
  } else {
    for (s32 i = 0; i < n; ++i) {
      glPushMultMatrixf(f->mpMatrices[i].m);
      // The counter runs on without limit and is reduced here: frame 7 of 3 meshes draws mesh 1.
      Mesh3d_Render(f->mpMeshes[f->mpMembers[i].frame % f->mNumMeshes]);
      glPopMatrix();
    }
  }
  glPopMatrix();
}

FlockComponentFactory::FlockComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void FlockComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(FlockComponent::kType, this);
  ArchetypeMgr::RegisterComponent(FlockComponent::kType, (int)FlockComponent::kParamBytes, aFlockComponentStructDesc,
                                  21);
}

Component* FlockComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out instead of throwing.
  return new (std::nothrow) FlockComponent(name, container, params);
}
