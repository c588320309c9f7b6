/*
 * Draws a row of flare quads on the line through the screen centre and the projected position of
 * the container. Init finds how many slots to draw, Update tests the angle to the camera, and
 * Render draws at once or queues RenderCB, which does the projection and the GL work. The on/off
 * state lives in the parameter block itself: messages overwrite the word that LoadParams filled,
 * and both Update and Render read it.
 */
#include "components/presentation/lensflarecomponent.h"

#include <cmath>
#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texture.h"
#include "render/varnis.h"

namespace {

using namespace Corvanth::Math;

constexpr u32 kTriangleStrip = 0x98, kBlendOne = 1, kBlendDstAlpha = 6;
constexpr f32 kPi = 3.14159265358979f;

// Used flags lie at 4 to 16 and textures at 24 to 36, one word per flare, so flare i is found at
// the base offset plus 4 * i.
ComponentStructDescEntry LensFlareDesc[12] = {
    {0x8DDAF3EE, kParamInt, LensFlareComponent::kOn, 0, nullptr, 0},
    {0xC2329090, kParamInt, LensFlareComponent::kUsed, 0, nullptr, 0},
    {0x2B5135A5, kParamInt, LensFlareComponent::kUsed + 4, 0, nullptr, 0},
    {0xC55F5489, kParamInt, LensFlareComponent::kUsed + 8, 0, nullptr, 0},
    {0x22E7798E, kParamInt, LensFlareComponent::kUsed + 12, 0, nullptr, 0},
    {0x6E74D0EC, kParamFloat, LensFlareComponent::kExpansion, 0, nullptr, 0},
    {0x4A52A93C, kParamInt, LensFlareComponent::kTextures, 0, nullptr, 0},
    {0x3D5599AA, kParamInt, LensFlareComponent::kTextures + 4, 0, nullptr, 0},
    {0xA45CC810, kParamInt, LensFlareComponent::kTextures + 8, 0, nullptr, 0},
    {0xD35BF886, kParamInt, LensFlareComponent::kTextures + 12, 0, nullptr, 0},
    {0x8541406C, kParamInt, 40, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, 44, 0, nullptr, 0},
};

LensFlareComponentFactory gLensFlareComponentFactory;

// Centre and half side, with corners in strip order; texture v runs from 1 at the bottom edge to 0
// at the top.
void Quad(f32 cx, f32 cy, f32 s) {
  glBegin(kTriangleStrip);
  glTexCoord2f(0, 1);
  glVertex3f(cx - s, cy - s, 0);
  glTexCoord2f(1, 1);
  glVertex3f(cx + s, cy - s, 0);
  glTexCoord2f(0, 0);
  glVertex3f(cx - s, cy + s, 0);
  glTexCoord2f(1, 0);
  glVertex3f(cx + s, cy + s, 0);
  glEnd();
}

}  // namespace

LensFlareComponent::LensFlareComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 LensFlareComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }
f32 LensFlareComponent::expansionRate() const { return be_load<f32>(mParams + kExpansion); }

V_t LensFlareComponent::Position() const {
  if (!mpContainer) return V_t{0, 0, 0};
  const Mtx_t* w = mpContainer->GetWorldMtx();
  return V_t{w->m[12], w->m[13], w->m[14]};
}

void LensFlareComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 12, LensFlareDesc);
}

// Counts up to the highest used slot, not the number of used ones: flags 1, 0, 1, 0 give 3, so
// slot 1 is drawn as well.
void LensFlareComponent::Init() {
  mCount = 0;
  for (int i = 0; i < kMaxFlares; ++i)
    if (Word(kUsed + 4 * (u32)i)) mCount = (u32)i + 1;
}

void LensFlareComponent::Message(int msg) {
  if (msg == kMsgOn) be_store<u32>(mParams + kOn, 1u);
  if (msg == kMsgOff) be_store<u32>(mParams + kOn, 0u);
}

void LensFlareComponent::Update(float dt) {
  Component::Update(dt);
  // While off, mVisible keeps its last value; Render tests the on word first, so the old value is
  // not acted on.
  if (!Word(kOn)) return;
  V_t d = Sub(Position(), Varnis_CamEye);
  V_Norm(&d);
  // The viewing direction: the camera's forward axis (minus its backward axis).
  const V_t look = {-Varnis_CamToWorldMtx.m[8], -Varnis_CamToWorldMtx.m[9], -Varnis_CamToWorldMtx.m[10]};
  const f32 c = Dot(d, look);
  // Both vectors have unit length, so c is the cosine of the angle off the view axis, and a larger
  // c means closer to it. Both limits apply to that one angle, so the narrower field decides: with
  // 80 and 60 degrees, c must exceed cos 30 = 0.866.
  mVisible = (c > std::cos(0.5f * Varnis_CamFovX * kPi / 180.0f) && c > std::cos(0.5f * Varnis_CamFovY * kPi / 180.0f))
                 ? 1
                 : 0;
}

int LensFlareComponent::Render(int mode) {
  if (!Word(kOn) || !mVisible) return 0;
  if (mode == 0)
    RenderCB(this);
  else
    RenderObj_AddCB(kBin, 0, [](void* p) { RenderCB(static_cast<LensFlareComponent*>(p)); }, this, nullptr);
  return 1;
}

void LensFlareComponent::RenderCB(LensFlareComponent* lf) {
  const V_t pos = lf->Position();
  V_t cam;
  Mtx_MulV(&Varnis_WorldToCamMtx, &pos, &cam);
  const f32 in[4] = {cam.x, cam.y, cam.z, 1.0f};
  f32 clip[4];
  Mtx_MulV4(&Varnis_PerspMtx, in, clip);
  // A zero w has no projection and would divide by zero below.
  if (clip[3] == 0.0f) return;
  const f32 sx = clip[0] / clip[3], sy = clip[1] / clip[3];
  // The minus sign leads through the centre to the far side. A source at (0.8, 0.4) gives a step
  // of (-0.12, -0.06): flare 0 sits there, flare 3 at (-0.48, -0.24), and each twin has both signs
  // flipped.
  const f32 stepX = -0.15f * sx, stepY = -0.15f * sy;

  // These five switches are noted here so that the end of the function can put back the ones it
  // changed.
  const bool blendWas = glIsEnabled(kGLBlend) != 0;
  const bool lightingWas = glIsEnabled(kGLLighting) != 0;
  const bool fogWas = glIsEnabled(kGLFog) != 0;
  const bool depthWas = glIsEnabled(kGLDepthTest) != 0;
  const bool textureWas = glIsEnabled(kGLTexture2D) != 0;
  glDisable(kGLDepthTest);
  glDisable(kGLLighting);
  glEnable(kGLTexture2D);
  glDisable(kGLFog);
  glEnable(kGLBlend);
  glMatrixMode(kGLModelViewAlt);
  glLoadIdentity();
  glMatrixMode(kGLProjectionAlt);
  glPushMatrix();
  glOrtho(-1, 1, -1, 1, 0, 2);
  for (u32 i = 0; i < lf->mCount && i < (u32)kMaxFlares; ++i) {
    glBindTexture(kGLTexture2D, lf->Word(kTextures + 4 * i));
    glBlendFunc(kBlendOne, kBlendDstAlpha);
    const f32 cx = (f32)(i + 1) * stepX, cy = (f32)(i + 1) * stepY;
    // Half sides grow by one rate per flare: a rate of 0.02 gives 0.06, 0.08, 0.10 and 0.12.
    const f32 s = (f32)(i + 3) * lf->expansionRate();
    Quad(cx, cy, s);
    Quad(-cx, -cy, s);
  }
  if (!blendWas) glDisable(kGLBlend);
  if (!textureWas) glDisable(kGLTexture2D);
  if (lightingWas) glEnable(kGLLighting);
  if (fogWas) glEnable(kGLFog);
  if (depthWas) glEnable(kGLDepthTest);
  glMatrixMode(kGLProjectionAlt);
  glPopMatrix();
  glMatrixMode(kGLModelViewAlt);
}

LensFlareComponentFactory::LensFlareComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void LensFlareComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(LensFlareComponent::kType, this);
  // The 12 here and in LoadParams must match the number of rows in LensFlareDesc.
  ArchetypeMgr::RegisterComponent(LensFlareComponent::kType, (int)LensFlareComponent::kParamBytes, LensFlareDesc, 12);
}

Component* LensFlareComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) LensFlareComponent(name, container, params);
}
