/*
 * Keeps a blended, textured square in the level from its create message until it is destroyed or
 * has faded out. Messages and the persistence calls change a DecalLife, Update runs its fade timer
 * down, and Render draws only while that life is alive. The settings stay in a big-endian
 * parameter block, which the shared life code reads through the offsets in Layout. Drawing is
 * either queued with RenderCallBack as the callback or, in mode 0, done by calling it directly.
 */
#include "components/presentation/decalcomponent.h"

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
constexpr u32 kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;

// The count 9 is written out again in LoadParams and in DecalComponentFactory::Create, so a new
// entry means changing both, and kParamBytes as well (9 words of 4 bytes are 36).
ComponentStructDescEntry aDecalComponentStructDesc[9] = {
    {0x80953DE2, kParamInt, DecalComponent::kFadeByItself, 0, nullptr, 0},
    {0x82660D72, kParamInt, DecalComponent::kTexture, 0, nullptr, 0},
    {0xB68B310F, kParamInt, DecalComponent::kColour, 0, nullptr, 0},
    {0x750F694A, kParamInt, DecalComponent::kCreateMsg, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, DecalComponent::kDestroyMsg, 0, nullptr, 0},
    {0xE5057A82, kParamInt, DecalComponent::kFadeOutMsg, 0, nullptr, 0},
    {0xD200C32C, kParamFloat, DecalComponent::kFadeTime, 0, nullptr, 0},
    {0x8C3D8164, kParamFloat, DecalComponent::kSize, 0, nullptr, 0},
    {0xF861EF15, kParamInt, DecalComponent::kAliveAtReset, 0, nullptr, 0},
};

DecalComponentFactory gDecalComponentFactory;

}  // namespace

// ---- Life and fade ----------------------------------------------------------------------------

f32 DecalLife::FadeAlpha(f32 fadeTime) const {
  if (!mFadingOut) return 1.0f;
  return fadeTime > 0.0f ? mFadeTimer / fadeTime : 0.0f;
}

void DecalLife::StartFadeOut(f32 fadeTime) {
  mFadingOut = 1;
  // A timer of 0 stands for no fade under way and takes the full time. With a fade time of 2 and
  // 0.5 left, a repeated fade-out sets 1.5, and the alpha goes from 0.25 to 0.75.
  mFadeTimer = mFadeTimer == 0.0f ? fadeTime : fadeTime - mFadeTimer;
}

void DecalLife::Create(u32 fadeByItself, f32 fadeTime) {
  mAlive = 1;
  mFadingOut = mFadingIn = 0;
  if (fadeByItself) StartFadeOut(fadeTime);
}

void DecalLife::Destroy() {
  mAlive = 0;
  ResetFading();
}

void DecalLife::FadeOut(f32 fadeTime) {
  if (mAlive) StartFadeOut(fadeTime);
}

void DecalLife::Update(f32 dt, f32 fadeTime) {
  if (!mAlive || !(mFadingOut || mFadingIn)) return;
  mFadeTimer -= dt;
  // The test is for below 0, so a timer at exactly 0 lasts one more update, with alpha 0.
  // ResetFading also zeroes the timer, which gives the next fade-out its full length.
  if (mFadeTimer < 0.0f || fadeTime <= 0.0f) {
    if (mFadingOut) mAlive = 0;
    ResetFading();
  }
}

void* DecalLife::Save(void* p) const {
  // A decal in mid-fade is saved as dead; the saved word has no room for the timer.
  be_store<u32>(p, (mAlive && !mFadingOut) ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* DecalLife::Load(void* p) {
  mAlive = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void DecalLife::Reset(u32 fadeByItself, u32 aliveAtReset, f32 fadeTime) {
  mFadingOut = fadeByItself ? 1 : 0;
  mAlive = aliveAtReset ? 1 : 0;
  if (fadeByItself) mFadeTimer = fadeTime;
}

void Decal_UnpackColour(u32 word, f32 out[4]) {
  // 0x80FF0000 gives red 0, green 0, blue 1 and alpha 128 / 255, about 0.5.
  for (int i = 0; i < 4; ++i) out[i] = (f32)((word >> (8 * i)) & 0xFF) / 255.0f;
}

u32 DecalLifeComponent::Param(u32 at) const { return be_load<u32>(mpBlock + at); }
f32 DecalLifeComponent::FadeTime() const { return be_load<f32>(mpBlock + mLayout.fadeTime); }

void DecalLifeComponent::Message(int msg) {
  // Message 0 is dropped first, so a message word of 0 in the parameters matches nothing.
  if (msg == 0) return;
  const u32 m = (u32)msg;
  // The tests are not exclusive: one number used for both create and fade-out creates the decal
  // and starts its fade in the same call.
  if (m == Param(mLayout.createMsg)) OnCreateMessage();
  if (m == Param(mLayout.destroyMsg)) OnDestroyMessage();
  if (m == Param(mLayout.fadeOutMsg)) OnFadeOutMessage();
}

void DecalLifeComponent::PersistenceReset() {
  mLife.Reset(Param(mLayout.fadeByItself), Param(mLayout.aliveAtReset), FadeTime());
}

// ---- Decal ------------------------------------------------------------------------------------

DecalComponent::DecalComponent(int name, ComponentContainer* container, const void* params)
    : DecalLifeComponent(mParams, {kFadeByItself, kCreateMsg, kDestroyMsg, kFadeOutMsg, kFadeTime, kAliveAtReset}) {
  // The base class already holds the address of mParams but has not read through it, so filling
  // the block in this body is early enough.
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 DecalComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }
f32 DecalComponent::Float(u32 at) const { return be_load<f32>(mParams + at); }

void DecalComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 9, aDecalComponentStructDesc);
}

void DecalComponent::Init() {
  // The colour is unpacked only here, so a later change of the parameter word shows after the next
  // Init. Whether the decal is alive is left as it was.
  Decal_UnpackColour(Word(kColour), mColour);
  mLife.ResetFading();
}

void DecalComponent::Update(float dt) {
  Component::Update(dt);
  mLife.Update(dt, FadeTime());
}

int DecalComponent::Render(int mode) {
  if (!mLife.mAlive) return 0;
  if (mode == 0) {
    RenderCallBack(this);
    return 0;
  }
  const Mtx_t* world = mpContainer ? mpContainer->GetWorldMtx() : nullptr;
  const V_t at = world ? V_t{world->m[12], world->m[13], world->m[14]} : V_t{0, 0, 0};
  // The queue gets a bare pointer to this decal, which therefore has to outlive the queued draw.
  RenderObj_AddCB(kBin, 0, [](void* p) { RenderCallBack(static_cast<DecalComponent*>(p)); }, this, &at);
  return 0;
}

void DecalComponent::RenderCallBack(DecalComponent* d) {
  Mtx_t identity;
  Corvanth::Math::Identity(&identity);
  const Mtx_t* world = d->mpContainer ? d->mpContainer->GetWorldMtx() : &identity;
  glPushMultMatrixf(world->m);
  glDepthMask(0);
  const bool blendWas = glIsEnabled(kGLBlend) != 0;
  glEnable(kGLBlend);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  const bool textureWas = glIsEnabled(kGLTexture2D) != 0;
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, d->Word(kTexture));
  const f32 h = 0.5f * d->Float(kSize);
  // The fade scales the colour's own alpha: 0.5 halfway through a fade draws at 0.25.
  const f32 a = d->mColour[3] * d->GetFadeAlphaValue();
  // Texture u, v, then x, y in half sizes, in strip order: a size of 2 gives corners at -1 and 1.
  static const f32 kCorners[4][4] = {{0, 1, -1, -1}, {1, 1, 1, -1}, {0, 0, -1, 1}, {1, 0, 1, 1}};
  glBegin(kTriangleStrip);
  for (const auto& c : kCorners) {
    glColor4f(d->mColour[0], d->mColour[1], d->mColour[2], a);
    glTexCoord2f(c[0], c[1]);
    glVertex3f(c[2] * h, c[3] * h, 0.0f);
  }
  glEnd();
  // Texturing and blending go back to what they were on entry, whereas depth writing is simply
  // switched on and the blend function stays as set here.
  if (!textureWas) glDisable(kGLTexture2D);
  if (!blendWas) glDisable(kGLBlend);
  glDepthMask(1);
  glPopMatrix();
}

DecalComponentFactory::DecalComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void DecalComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(DecalComponent::kType, this);
  ArchetypeMgr::RegisterComponent(DecalComponent::kType, (int)DecalComponent::kParamBytes, aDecalComponentStructDesc,
                                  9);
}

Component* DecalComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) DecalComponent(name, container, params);
}
