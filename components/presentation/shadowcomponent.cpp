/*
 * Casts a ray down from the object each update and draws a textured, blended square where it hits.
 * Update leaves size, opacity and position in members, and RenderCB reads them when the square is
 * drawn, either at once or later from the render bin. Messages, the reset parameter and the saved
 * word all act on the one on flag, which gates both Update and Render.
 */
#include "components/presentation/shadowcomponent.h"

#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texture.h"

namespace {

constexpr u32 kTriangleStrip = 0x98;

ComponentStructDescEntry aShadowComponentStructDesc[5] = {
    {0x8DDAF3EE, kParamInt, ShadowComponent::kOnAtReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, ShadowComponent::kShowMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, ShadowComponent::kHideMsg, 0, nullptr, 0},
    {0x772E3CEA, kParamFloat, ShadowComponent::kSize, 0, nullptr, 0},
    {0xA6FA4154, kParamInt, ShadowComponent::kTexture, 0, nullptr, 0},
};

ShadowComponentFactory gShadowComponentFactory;

}  // namespace

ShadowComponent::ShadowComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 ShadowComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }

void ShadowComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 5, aShadowComponentStructDesc);
}

void ShadowComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn || !mpContainer) return;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  const V_t from = {w->m[12], w->m[13], w->m[14]};
  const V_t to = {from.x, from.y - kReach, from.z};
  f32 f = 1.0f;
  if (!ComponentContainerMgr::RayCast(&from, &to, kRayFilter, &f, nullptr)) return;
  // f is used as the fraction of the ray's length at which it hit. A hit 2 units down gives f =
  // 0.4, so opacity 0.6, 60% of the size parameter and a height of from.y - 2 plus the lift. Until
  // the first hit size and opacity are both 0, so nothing shows.
  mAlpha = 1.0f - f;
  mSize = be_load<f32>(mParams + kSize) * (1.0f - f);
  mShadowPos = {from.x, from.y - kReach * f + kLift, from.z};
}

int ShadowComponent::Render(int mode) {
  if (!mOn) return 0;
  if (mode == 0)
    RenderCB(this);
  else
    RenderObj_AddCB(kBin, 0, [](void* p) { RenderCB(static_cast<ShadowComponent*>(p)); }, this, &mShadowPos);
  return 2;
}

void ShadowComponent::Message(int msg) {
  // Message words left at zero would match message 0, so it is dropped first.
  if (msg == 0) return;
  if ((u32)msg == Word(kShowMsg)) mOn = 1;
  // Tested after the show word, so hide wins if both parameters hold the same message.
  if ((u32)msg == Word(kHideMsg)) mOn = 0;
}

void* ShadowComponent::PersistenceLoad(void* p) {
  mOn = be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

void* ShadowComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mOn);
  return static_cast<u8*>(p) + 4;
}

void ShadowComponent::PersistenceReset() { mOn = Word(kOnAtReset); }

void ShadowComponent::RenderCB(ShadowComponent* s) {
  glColor4f(1, 1, 1, s->mAlpha);
  glEnable(kGLBlend);
  // The blended square is tested against depth but does not write it, so it cannot hide what is
  // drawn after it; writing is turned on again below.
  glDepthMask(0);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, s->Word(kTexture));
  const f32 h = 0.5f * s->mSize;
  const V_t& p = s->mShadowPos;
  glBegin(kTriangleStrip);
  glTexCoord2f(0, 0);
  glVertex3f(p.x - h, p.y, p.z - h);
  glTexCoord2f(0, 1);
  glVertex3f(p.x - h, p.y, p.z + h);
  glTexCoord2f(1, 0);
  glVertex3f(p.x + h, p.y, p.z - h);
  glTexCoord2f(1, 1);
  glVertex3f(p.x + h, p.y, p.z + h);
  glEnd();
  glDepthMask(1);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
}

ShadowComponentFactory::ShadowComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ShadowComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ShadowComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ShadowComponent::kType, (int)ShadowComponent::kParamBytes,
                                  aShadowComponentStructDesc, 5);
}

Component* ShadowComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) ShadowComponent(name, container, params);
}
