/*
 * Holds a weapon at an offset from a game object and drives it through a table of function
 * pointers. Init looks up the descriptor, turns the mount parameters into a matrix and creates the
 * weapon; Update then places it again if the container can move, aims it, steps it and reports a
 * shot. Messages and the persistence calls only start or stop the firing. Each use tests both the
 * weapon and the call table, so a mount lacking either stays inert. The parameter block must be
 * filled, by the constructor or LoadParams, before Init reads it.
 */
#include "components/gameplay/weaponcomponent.h"

#include <cmath>
#include <new>

#include "anim/animmtx.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "render/rendermgr.h"
#include "resources/descmgr.h"

const WeaponMountCalls* WeaponComponent_pWeaponCalls = nullptr;
V_t* (*WeaponComponent_pPlayerPos)(int player) = nullptr;

namespace {

// Ties parameter keys to byte offsets in mParams. The marker takes seven floats (28 bytes) and the
// six words after it 4 bytes each, which makes the 52 of kParamBytes; offsets and table must
// change together.
ComponentStructDescEntry aWeaponComponentStructDesc[WeaponComponent::kNumParams] = {
    {0x462CE4F5, kParamMarker, WeaponComponent::kAtMount, 0, nullptr, 0},
    {0x8DDAF3EE, kParamInt, WeaponComponent::kAtFiringAtReset, 0, nullptr, 0},
    {0x2151D27E, kParamInt, WeaponComponent::kAtAimAtPlayer, 0, nullptr, 0},
    {0x8541406C, kParamInt, WeaponComponent::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, WeaponComponent::kAtStopMsg, 0, nullptr, 0},
    {0x5E237E06, kParamInt, WeaponComponent::kAtWeapon, 0, nullptr, 0},
    {0x4068594C, kParamInt, WeaponComponent::kAtFiredMsg, 0, nullptr, 0},
};

WeaponComponentFactory gWeaponComponentFactory;

}  // namespace

WeaponComponent::WeaponComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Corvanth::Math::Identity(&mMountMtx);
}

WeaponComponent::~WeaponComponent() {
  if (Weapon* w = mpWeapon) {
    mpWeapon = nullptr;
    if (const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls) calls->destroy(w);
  }
}

// The block stays big-endian in memory, so values are converted at each read; the offset counts
// bytes, not words.
u32 WeaponComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float WeaponComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void WeaponComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aWeaponComponentStructDesc);
}

// The mount matrix is applied first, then the container's. Row three of the result is the forward
// axis and row four the position: a weapon at (5, 0, 2) facing (0, 0, 1) aims at (5, 0, 102).
// mpContainer is not tested here, so callers must have done it.
void WeaponComponent::Place(Mtx_t* weaponMtx, V_t* ahead) const {
  Anim_MtxMul(weaponMtx, &mMountMtx, mpContainer->GetWorldMtx());
  const Mtx_t& m = *weaponMtx;
  *ahead = V_t{m.m[12] + kAimDistance * m.m[8], m.m[13] + kAimDistance * m.m[9], m.m[14] + kAimDistance * m.m[10]};
}

// On false the output is left untouched. Init relies on that: it passes the point ahead and
// ignores the result, so the point stands when there is no player to aim at.
bool WeaponComponent::PlayerAim(V_t* out) const {
  if (!W(kAtAimAtPlayer) || !WeaponComponent_pPlayerPos) return false;
  const V_t* p = WeaponComponent_pPlayerPos(0);
  if (!p) return false;
  *out = V_t{p->x, p->y + kPlayerAimHeight, p->z};
  return true;
}

void WeaponComponent::Init() {
  Component_CheckSends(this, "WeaponComponent", mParams);
  const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls;
  // A repeated Init keeps the weapon it already has; creating another would lose the owned
  // pointer.
  if (mpWeapon || !calls || !mpContainer) return;
  const void* desc = DescMgr::FindID(W(kAtWeapon), kWeaponDescType);
  if (!desc) {
    OSReport("WeaponComponent - %s: weapon %08x is found nowhere, the mount has no weapon\n", Where(),
             W(kAtWeapon));
    return;
  }
  // The mount: its position and rotation in the container's frame (a zero rotation is none).
  const V_t p = {F(kAtMount), F(kAtMount + 4), F(kAtMount + 8)};
  Q_t q = {F(kAtMount + 12), F(kAtMount + 16), F(kAtMount + 20), F(kAtMount + 24)};
  const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Written as a negated comparison so that a NaN length is refused too; infinity needs the second
  // test. A usable quaternion is brought to unit length: (0, 0, 0, 2) has len2 4 and k 0.5, giving
  // (0, 0, 0, 1).
  if (!(len2 > 1e-12f) || !std::isfinite(len2)) {
    q = Q_t{0.0f, 0.0f, 0.0f, 1.0f};
  } else {
    const float k = 1.0f / std::sqrt(len2);
    q = Q_t{q.x * k, q.y * k, q.z * k, q.w * k};
  }
  Mtx_QV(&mMountMtx, &q, &p);
  Mtx_t m;
  V_t aim;
  Place(&m, &aim);
  PlayerAim(&aim);
  mpWeapon = calls->create(desc);
  if (!mpWeapon) return;
  // Matrix and aim are set at once because Update places the weapon again only on a movable
  // container; a fixed mount gets its matrix nowhere else.
  calls->setVisualMtx(mpWeapon, &m);
  calls->setAimPos(mpWeapon, &aim);
}

void WeaponComponent::Message(int msg) {
  const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls;
  // Message 0 is dropped first, so a start or stop parameter left at zero matches nothing.
  if (msg == 0 || !mpWeapon || !calls) return;
  if ((u32)msg == W(kAtStartMsg))
    calls->startFiring(mpWeapon);
  else if ((u32)msg == W(kAtStopMsg))
    calls->stopFiring(mpWeapon);
}

void WeaponComponent::Update(float dt) {
  Component::Update(dt);
  const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls;
  if (!mpWeapon || !calls || !mpContainer) return;
  if (mpContainer->IsMovable()) {
    Mtx_t m;
    V_t ahead;
    Place(&m, &ahead);
    calls->setVisualMtx(mpWeapon, &m);
    calls->setAimPos(mpWeapon, &ahead);
  }
  V_t player;
  // Comes after the point ahead so that the player wins. On a fixed container the last aim simply
  // stays when the player is gone.
  if (PlayerAim(&player)) calls->setAimPos(mpWeapon, &player);
  calls->update(mpWeapon, dt);
  // Asked after the step, since the answer concerns the latest update; at most one message goes
  // out per update.
  if (calls->shot(mpWeapon)) mpContainer->SendMsg((int)W(kAtFiredMsg), 0);
}

// Outside pass 0 the queue holds a bare pointer to this component, so it must live until the bin
// is drawn.
int WeaponComponent::Render(int pass) {
  if (pass == 0)
    RenderCallBack(this);
  else if (mpWeapon)
    RenderObj_AddCB(kBin, 0, [](void* c) { RenderCallBack(static_cast<WeaponComponent*>(c)); }, this, nullptr);
  return 2;
}

void WeaponComponent::RenderCallBack(WeaponComponent* c) {
  const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls;
  if (c && c->mpWeapon && calls) calls->renderExtras(c->mpWeapon);
}

void* WeaponComponent::PersistenceSave(void* p) {
  const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls;
  // Without a weapon the word is still written (0), so the saved block is never stale.
  be_store<u32>(p, mpWeapon && calls && calls->firing(mpWeapon) ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

// The pointer moves on by 4 even without a weapon, in step with PersistenceSize, or the data after
// this word would be read from the wrong place.
void* WeaponComponent::PersistenceLoad(void* p) {
  const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls;
  if (mpWeapon && calls) {
    if (be_load<u32>(p))
      calls->startFiring(mpWeapon);
    else
      calls->stopFiring(mpWeapon);
  }
  return static_cast<u8*>(p) + 4;
}

void WeaponComponent::PersistenceReset() {
  const WeaponMountCalls* calls = WeaponComponent_pWeaponCalls;
  if (!mpWeapon || !calls) return;
  if (W(kAtFiringAtReset))
    calls->startFiring(mpWeapon);
  else
    calls->stopFiring(mpWeapon);
}

WeaponComponentFactory::WeaponComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void WeaponComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(WeaponComponent::kType, this);
  ArchetypeMgr::RegisterComponent(WeaponComponent::kType, (int)WeaponComponent::kParamBytes,
                                  aWeaponComponentStructDesc, WeaponComponent::kNumParams);
}

Component* WeaponComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) WeaponComponent(name, container, params);
}
