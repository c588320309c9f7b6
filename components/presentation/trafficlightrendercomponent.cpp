/*
 * Draws up to three lit lamps as textured squares and moves one halo record per lamp between a
 * spare slot and the halo manager. Messages change the lit flags, Update lets the blink flip them
 * and then fades the halos to match, and Render draws from the flags alone. Init must run before a
 * lamp can glow, since it allocates the records. After Destroy the flags stay dark and messages do
 * nothing until another Init.
 */
#include "components/presentation/trafficlightrendercomponent.h"

#include <new>

#include "anim/animmtx.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/halomgr.h"
#include "render/rendermgr.h"
#include "resources/rominstance.h"

namespace {

using TL = TrafficLightRenderComponent;

constexpr u32 kTriangleStrip = 0x98;

// The name CRCs of the block's entries, in order (the per-lamp entries lamp by lamp).
ComponentStructDescEntry aTrafflicLightRenderStructDesc[TL::kNumParams] = {
    {0x462CE4F5, kParamMarker, TL::kAtPlacement, 0, nullptr, 0},
    {0x166A131C, kParamInt, TL::kAtOnMsg + 0, 0, nullptr, 0},
    {0x8F6342A6, kParamInt, TL::kAtOnMsg + 4, 0, nullptr, 0},
    {0xF8647230, kParamInt, TL::kAtOnMsg + 8, 0, nullptr, 0},
    {0x6C2243C0, kParamInt, TL::kAtOffMsg + 0, 0, nullptr, 0},
    {0xF52B127A, kParamInt, TL::kAtOffMsg + 4, 0, nullptr, 0},
    {0x822C22EC, kParamInt, TL::kAtOffMsg + 8, 0, nullptr, 0},
    {0x3D5599AA, kParamInt, TL::kAtTexture + 0, 0, nullptr, 0},
    {0xA45CC810, kParamInt, TL::kAtTexture + 4, 0, nullptr, 0},
    {0xD35BF886, kParamInt, TL::kAtTexture + 8, 0, nullptr, 0},
    {0x1E8C1EE1, kParamInt, TL::kAtHaloDesc + 0, 0, nullptr, 0},
    {0x87854F5B, kParamInt, TL::kAtHaloDesc + 4, 0, nullptr, 0},
    {0xF0827FCD, kParamInt, TL::kAtHaloDesc + 8, 0, nullptr, 0},
    {0x8C3D8164, kParamFloat, TL::kAtHalfSize, 0, nullptr, 0},
    {0x590ACAD0, kParamFloat, TL::kAtSpacing, 0, nullptr, 0},
    {0xBD45C769, kParamInt, TL::kAtBlinkStartMsg, 0, nullptr, 0},
    {0x8AD93DD3, kParamInt, TL::kAtBlinkStopMsg, 0, nullptr, 0},
    {0x9F3A6E61, kParamFloat, TL::kAtBlinkInterval, 0, nullptr, 0},
    {0xCBFE4F21, kParamInt, TL::kAtDestroyMsg, 0, nullptr, 0},
};

TrafficLightRenderComponentFactory gTrafficLightRenderComponentFactory;

}  // namespace

TrafficLightRenderComponent::TrafficLightRenderComponent(int name, ComponentContainer* container,
                                                         const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  // Gives the lamps valid matrices before Init places them.
  for (Mtx_t& m : maLampMtx) Corvanth::Math::Identity(&m);
}

TrafficLightRenderComponent::~TrafficLightRenderComponent() { Destroy(); }

u32 TrafficLightRenderComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float TrafficLightRenderComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void TrafficLightRenderComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aTrafflicLightRenderStructDesc);
}

void TrafficLightRenderComponent::PlaceLamps() {
  const u8* p = mParams + kAtPlacement;
  const Q_t q = {be_load<f32>(p + 12), be_load<f32>(p + 16), be_load<f32>(p + 20), be_load<f32>(p + 24)};
  for (int i = 0; i < kLamps; ++i) {
    // Lamps are stacked along the object's own y axis; the offset is added before the rotation is
    // combined, so the placement's rotation turns each square but not the row. With y = 3 and a
    // spacing of -0.5 the lamps sit at 3, 2.5 and 2.
    const V_t at = {be_load<f32>(p), be_load<f32>(p + 4) + (f32)i * F(kAtSpacing), be_load<f32>(p + 8)};
    Mtx_t local;
    Mtx_QV(&local, &q, &at);
    if (mpContainer)
      Anim_MtxMul(&maLampMtx[i], &local, mpContainer->GetWorldMtx());
    else
      maLampMtx[i] = local;
  }
}

void TrafficLightRenderComponent::DeleteHalos() {
  for (int i = 0; i < kLamps; ++i) {
    // An active record must leave the manager before it is deleted, or the manager would be left
    // with a dead record. A spare one is not registered and is simply deleted.
    if (RomHalo* h = mpActiveHalo[i]) {
      mpActiveHalo[i] = nullptr;
      HaloMgr::RemoveHalo(h);
      delete h;
    }
    if (RomHalo* h = mpSpareHalo[i]) {
      mpSpareHalo[i] = nullptr;
      delete h;
    }
  }
}

void TrafficLightRenderComponent::Init() {
  DeleteHalos();  // a second Init starts over without leaking the records
  mDestroyed = 0;
  mBlinking = 0;
  mBlinkTimer = 0.0f;
  for (int i = 0; i < kLamps; ++i) mLit[i] = mLitBeforeBlink[i] = 0;
  PlaceLamps();
  for (int i = 0; i < kLamps; ++i) {
    // A zero descriptor means the lamp has no glow: it gets no record, and ActivateHalo then does
    // nothing for it.
    if (!W(kAtHaloDesc + 4 * (u32)i)) continue;
    mpSpareHalo[i] = new (std::nothrow) RomHalo;
    if (!mpSpareHalo[i])
      OSReport("TrafficLightRenderComponent::Init - no room for the halo of lamp %d, it lights without one\n", i + 1);
  }
}

void TrafficLightRenderComponent::InitHalo(unsigned int descriptor, RomHalo*& record, const Mtx_t& matrix) {
  if (!record) return;
  for (be_f32& v : record->pos) v = 0.0f;
  record->alpha = 1.0f;
  record->dir[0] = 0.0f;
  record->dir[1] = 0.0f;
  record->dir[2] = 1.0f;
  record->desc = descriptor;
  // The manager is given the address of the lamp's matrix inside this component, which is one more
  // reason to remove the halo before the component goes away.
  HaloMgr::AddHalo(record, const_cast<Mtx_t*>(&matrix), nullptr);
}

void TrafficLightRenderComponent::ActivateHalo(unsigned int lamp) {
  // A lamp relit while its glow is still fading keeps its active record, and UpdateHalo turns the
  // fade round. Moving the pointer rather than copying it keeps each record in just one of the two
  // slots.
  if (mpActiveHalo[lamp] || !mpSpareHalo[lamp]) return;
  mpActiveHalo[lamp] = mpSpareHalo[lamp];
  mpSpareHalo[lamp] = nullptr;
  InitHalo(W(kAtHaloDesc + 4 * lamp), mpActiveHalo[lamp], maLampMtx[lamp]);
}

void TrafficLightRenderComponent::ToggleLight(bool on, unsigned int lamp) {
  if (mDestroyed || lamp >= (unsigned)kLamps) return;
  if (on) ActivateHalo(lamp);
  mLit[lamp] = on ? 1 : 0;
  // While blinking, the message also decides whether the lamp takes part. Without this an off
  // message in the dark phase would be undone by the next flip.
  if (mBlinking) mLitBeforeBlink[lamp] = on ? 1 : 0;
}

void TrafficLightRenderComponent::Destroy() {
  mDestroyed = 1;
  for (int i = 0; i < kLamps; ++i) mLit[i] = mLitBeforeBlink[i] = 0;
  DeleteHalos();
}

void TrafficLightRenderComponent::Message(int msg) {
  if (msg == 0 || mDestroyed) return;
  const u32 m = (u32)msg;
  // The tests are independent, so one message can light one lamp and darken another if their
  // parameters share it. Where a lamp's on and off words are equal, off wins because it is tested
  // second.
  for (unsigned i = 0; i < (unsigned)kLamps; ++i) {
    if (m == W(kAtOnMsg + 4 * i)) ToggleLight(true, i);
    if (m == W(kAtOffMsg + 4 * i)) ToggleLight(false, i);
  }
  if (m == W(kAtBlinkStartMsg)) {
    mBlinking = 1;
    // The lamps keep their present state for one full interval before the first flip; a repeated
    // start message begins that wait again.
    mBlinkTimer = F(kAtBlinkInterval);
  }
  if (m == W(kAtBlinkStopMsg)) {
    // Cleared before the loop so that ToggleLight sees normal mode. Lamps caught in the dark phase
    // are lit again here.
    mBlinking = 0;
    for (unsigned i = 0; i < (unsigned)kLamps; ++i)
      if (mLitBeforeBlink[i]) ToggleLight(true, i);
  }
  // Comes last because it clears every lamp, whatever the same message did above.
  if (m == W(kAtDestroyMsg)) Destroy();
}

void TrafficLightRenderComponent::UpdateBlinking(float dt) {
  mBlinkTimer -= dt;
  if (mBlinkTimer > 0.0f) return;
  // The timer is reloaded in full, not carried over, so there is at most one flip per update. With
  // an interval of 0.5 and steps of 0.2 it runs 0.3, 0.1, -0.1 and flips after 0.6 seconds.
  mBlinkTimer = F(kAtBlinkInterval);
  for (unsigned i = 0; i < (unsigned)kLamps; ++i) {
    // A lit lamp is marked before it is flipped, since once it is dark only the mark tells it from
    // a lamp that was off all along. Unmarked lamps are skipped.
    if (mLit[i]) mLitBeforeBlink[i] = 1;
    if (!mLitBeforeBlink[i]) continue;
    mLit[i] = mLit[i] ? 0 : 1;
    // Relit by the blink: its glow comes back with it.
    if (mLit[i]) ActivateHalo(i);
  }
}

void TrafficLightRenderComponent::UpdateHalo(float dt, int lamp) {
  RomHalo* h = mpActiveHalo[lamp];
  if (!h) return;
  if (mLit[lamp]) {
    RomHalo_FadeOn(h, 0.0f, 1.0f, kHaloFadeTime, dt);
    return;
  }
  RomHalo_FadeOn(h, 1.0f, 0.0f, kHaloFadeTime, dt);
  // The exact comparison relies on the fade landing on 0 itself; until then the record stays
  // registered. Afterwards it goes back to the spare slot, so relighting needs no allocation.
  if ((f32)h->alpha != 0.0f) return;
  HaloMgr::RemoveHalo(h);
  mpActiveHalo[lamp] = nullptr;
  mpSpareHalo[lamp] = h;
}

void TrafficLightRenderComponent::Update(float dt) {
  Component::Update(dt);
  // An object that cannot move keeps the matrices from Init. The blink runs before the halos so
  // that a lamp flipped in this step starts its fade in the same step.
  if (mpContainer && mpContainer->IsMovable()) PlaceLamps();
  if (mBlinking) UpdateBlinking(dt);
  for (int i = 0; i < kLamps; ++i) UpdateHalo(dt, i);
}

int TrafficLightRenderComponent::Render(int mode) {
  if (mode == 0) {
    RenderCallBack(this);
    return 0;
  }
  // Names each lamp by hand, so it has to change along with kLamps.
  if (!mLit[0] && !mLit[1] && !mLit[2]) return 0;  // nothing to draw
  const Mtx_t* world = mpContainer ? mpContainer->GetWorldMtx() : nullptr;
  const V_t at = world ? V_t{world->m[12], world->m[13], world->m[14]} : V_t{0, 0, 0};
  RenderObj_AddCB(kBin, 0, [](void* p) { RenderCallBack(static_cast<TrafficLightRenderComponent*>(p)); }, this, &at);
  return 0;
}

void TrafficLightRenderComponent::RenderCallBack(TrafficLightRenderComponent* c) {
  for (unsigned i = 0; i < (unsigned)kLamps; ++i) c->RenderLightDecal(i);
}

void TrafficLightRenderComponent::RenderLightDecal(unsigned int lamp) {
  if (lamp >= (unsigned)kLamps || !mLit[lamp]) return;
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, W(kAtTexture + 4 * lamp));
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  // The lamp matrix places a square centred on the origin of its xy plane, so the corners are plus
  // and minus the half size. The push must stay paired with the pop below.
  glPushMultMatrixf(maLampMtx[lamp].m);
  const f32 s = F(kAtHalfSize);
  glBegin(kTriangleStrip);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-s, -s, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(s, -s, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-s, s, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(s, s, 0.0f);
  glEnd();
  glPopMatrix();
  glDisable(kGLTexture2D);
}

TrafficLightRenderComponentFactory::TrafficLightRenderComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void TrafficLightRenderComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(TrafficLightRenderComponent::kType, this);
  ArchetypeMgr::RegisterComponent(TrafficLightRenderComponent::kType, (int)TrafficLightRenderComponent::kParamBytes,
                                  aTrafflicLightRenderStructDesc, TrafficLightRenderComponent::kNumParams);
}

Component* TrafficLightRenderComponentFactory::CreateComponent(int name, ComponentContainer* container,
                                                               void* params) {
  return new (std::nothrow) TrafficLightRenderComponent(name, container, params);
}
