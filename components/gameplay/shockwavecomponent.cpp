/*
 * Runs one expanding ground wave at a time from a block of big-endian parameter words. Init must
 * come first: it checks the parameters, derives span, ring spacing, lifetime and phase step, makes
 * the ring arrays and sets mUsable, without which FireShockwave does nothing. Message starts or
 * cancels the wave; Update then moves the front, the trigger's radius and the ring phases until
 * the lifetime is over. mActive gates Update, Render and InDamageRegion. Drawing takes its heights
 * from the ring phases, while the damage test works its height out from mRadius.
 */
#include "components/gameplay/shockwavecomponent.h"

#include <cmath>
#include <new>

#include "components/gameplay/meshshockwavecomponent.h"
#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texturestage.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr u32 kTriangleStrip = 0x98;
// Blend factors: inverse destination colour, one.
constexpr u32 kBlendInvDstColour = 3, kBlendOne = 1;

// Ties each parameter key to its byte offset in mParams. Thirteen entries of four bytes fill the
// 52 bytes of kParamBytes, so a new entry means raising kNumParams and kParamBytes with it.
ComponentStructDescEntry aShockwaveDesc[ShockwaveComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, ShockwaveComponent::kAtActive, 0, nullptr, 0},
    {0x8541406C, kParamInt, ShockwaveComponent::kAtFireMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, ShockwaveComponent::kAtCancelMsg, 0, nullptr, 0},
    {0x939B68A0, kParamInt, ShockwaveComponent::kAtUnused, 0, nullptr, 0},
    {0xCEBCBE02, kParamInt, ShockwaveComponent::kAtRings, 0, nullptr, 0},
    {0xE9F8A50E, kParamInt, ShockwaveComponent::kAtPoints, 0, nullptr, 0},
    {0x6BAD9811, kParamFloat, ShockwaveComponent::kAtHeight, 0, nullptr, 0},
    {0x700F6884, kParamFloat, ShockwaveComponent::kAtSpeed, 0, nullptr, 0},
    {0x0B1D7850, kParamFloat, ShockwaveComponent::kAtExponent, 0, nullptr, 0},
    {0x11C8546C, kParamFloat, ShockwaveComponent::kAtDamage, 0, nullptr, 0},
    {0xF11B4790, kParamFloat, ShockwaveComponent::kAtStartRadius, 0, nullptr, 0},
    {0xE060A616, kParamFloat, ShockwaveComponent::kAtEndRadius, 0, nullptr, 0},
    {0xDC8182FF, kParamInt, ShockwaveComponent::kAtTexture, 0, nullptr, 0},
};

// Its constructor pre-registers the factory during static initialisation, before any explicit
// set-up runs.
ShockwaveComponentFactory gShockwaveComponentFactory;

}  // namespace

ShockwaveComponent::ShockwaveComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Corvanth::Math::Identity(&mOrigin);
}

ShockwaveComponent::~ShockwaveComponent() {
  delete[] mpPhases;
  delete[] mpCircle;
}

u32 ShockwaveComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float ShockwaveComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void ShockwaveComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aShockwaveDesc);
}

// Clears mUsable before the checks, so an early return leaves a wave that cannot be fired,
// whatever an earlier Init had found.
void ShockwaveComponent::Init() {
  mActive = 0;
  mRadius = 0.0f;
  mUsable = 0;
  mpTrigger = GameplayPhysics_MarkTrigger(this, "ShockwaveComponent", kShockwaveBit);
  const int rings = Rings(), points = Points();
  const float r0 = F(kAtStartRadius), r1 = F(kAtEndRadius), speed = F(kAtSpeed);
  // Each of these is divided by (or sizes the rings): such a wave is never started.
  if (rings < 1 || points < 1) {
    OSReport("ShockwaveComponent - %s: %d rings of %d points, the wave never runs\n", Where(), rings, points);
    return;
  }
  // Written as negated comparisons so that a NaN speed or radius is refused too.
  if (!(speed > 0.0f) || !(r1 > r0)) {
    OSReport("ShockwaveComponent - %s: speed %g and radii %g to %g, the wave never runs\n", Where(), (double)speed, (double)r0, (double)r1);
    return;
  }
  // Radii 1 to 7 with speed 3 and 4 rings give a span of 6, rings 1.5 apart, a lifetime of 2
  // seconds and a phase step of about 1.178.
  mSpan = r1 - r0;
  mRingSpacing = mSpan / (float)rings;
  mLifetime = mSpan / speed;
  mPhaseStep = kPhaseEnd / (float)rings;
  // Init may run again with other counts, so the old arrays go first; the destructor frees the
  // last pair.
  delete[] mpPhases;
  delete[] mpCircle;
  mpPhases = new (std::nothrow) float[(size_t)rings]();
  mpCircle = new (std::nothrow) V_t[(size_t)points];
  if (!mpPhases || !mpCircle) {
    OSReport("ShockwaveComponent - %s: no room for %d rings of %d points, the wave never runs\n", Where(), rings,
             points);
    return;
  }
  for (int j = 0; j < points; ++j) {
    const float a = kTwoPi * (float)j / (float)points;
    mpCircle[j] = V_t{std::cos(a), 0.0f, std::sin(a)};
  }
  // Set last, and only with a trigger: FireShockwave relies on it to use mpTrigger, mpPhases and
  // mpCircle unchecked.
  mUsable = mpTrigger != nullptr;
}

void ShockwaveComponent::SetTriggerRadius(float r) {
  if (const MeshShockwaveTriggerCalls* calls = MeshShockwaveComponent_pTriggerCalls; calls && mpTrigger)
    calls->setRadius(mpTrigger, r);
}

void ShockwaveComponent::FireShockwave() {
  if (!mUsable) return;
  mpTrigger->Message(kMsgTriggerFire);
  // Outer rings start further behind, so the crest travels outwards. With 4 rings the phases are
  // 0, -1.178, -2.356 and -3.534. The last stays above -kPhaseEnd, below which the cosine would be
  // positive again and the ring would stand up too early.
  for (int i = 0; i < Rings(); ++i) mpPhases[i] = -(float)i * mPhaseStep;
  // The world matrix: the wave stays where its object stood when it was fired, also under
  // a parent.
  mOrigin = *mpContainer->GetWorldMtx();
  if (const MeshShockwaveTriggerCalls* calls = MeshShockwaveComponent_pTriggerCalls) calls->turnOn(mpTrigger);
  mElapsed = 0.0f;
  mRadius = F(kAtStartRadius);
  mActive = 1;
}

// Tells the trigger about the cancel, which a wave that simply runs out in Update does not do.
void ShockwaveComponent::CancelShockwave() {
  if (mpTrigger) mpTrigger->Message(kMsgTriggerCancel);
  EndWave();
}

void ShockwaveComponent::EndWave() {
  mRadius = 0.0f;
  mActive = 0;
  SetTriggerRadius(0.0f);
  if (const MeshShockwaveTriggerCalls* calls = MeshShockwaveComponent_pTriggerCalls; calls && mpTrigger)
    calls->turnOff(mpTrigger);
}

// Message 0 is dropped first, since a parameter left at zero would otherwise match it. If both
// parameters hold the same message, firing wins.
void ShockwaveComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == W(kAtFireMsg))
    FireShockwave();
  else if ((u32)msg == W(kAtCancelMsg))
    CancelShockwave();
}

void ShockwaveComponent::Update(float dt) {
  Component::Update(dt);
  if (!mActive) return;
  mElapsed += dt;
  mRadius += dt * F(kAtSpeed);
  SetTriggerRadius(mRadius);
  // The lifetime is span over speed, so the time runs out as the front reaches the end radius.
  if (mElapsed < mLifetime) {
    // A phase gains one full turn a second. Ring 0 starts at its crest, is flat after a quarter of
    // a second and is held from about 0.75 seconds on, because going further would raise it a
    // second time.
    for (int i = 0; i < Rings(); ++i)
      if (mpPhases[i] < kPhaseEnd) mpPhases[i] += kTwoPi * dt;
    return;
  }
  EndWave();
}

int ShockwaveComponent::InDamageRegion(const V_t* point) const {
  if (!mActive || !point || !mpContainer) return 0;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  const V_t d = {point->x - w->m[12], point->y - w->m[13], point->z - w->m[14]};
  // Distance across the ground only; height is compared separately below, with no lower limit.
  const float h = std::sqrt(d.x * d.x + d.z * d.z);
  if (!(F(kAtStartRadius) < h && h < mRadius)) return 0;
  // With a span of 12 and the front at 2, the angle is 0.785 and c is 0.707. An exponent of 2 and
  // a height of 4 then give 2, so a point in range must be lower than 1.99. mSpan is above zero
  // here, because an active wave has passed Init's checks.
  const float c = std::cos(kPhaseEnd * mRadius / mSpan);
  // Also keeps a negative base out of pow, which gives NaN for a fractional exponent.
  if (!(c > 0.0f)) return 0;
  return d.y < F(kAtHeight) * std::pow(c, F(kAtExponent)) - 0.01f ? 1 : 0;
}

int ShockwaveComponent::Render(int pass) {
  if (!mActive) return 0;
  if (pass == 0)
    RenderInternal();
  else
    RenderObj_AddCB(kBin, 0, [](void* c) { RenderCB(static_cast<ShockwaveComponent*>(c)); }, this, nullptr);
  return 1;
}

void ShockwaveComponent::RenderCB(ShockwaveComponent* c) {
  if (c) c->RenderInternal();
}

void ShockwaveComponent::RenderInternal() {
  if (!mpPhases || !mpCircle) return;
  const int rings = Rings(), points = Points();
  const float height = F(kAtHeight), exponent = F(kAtExponent);
  glMatrixMode(kGLModelViewAlt);
  glPushMultMatrixf(mOrigin.m);
  glEnable(kGLTexture2D);
  glEnable(kGLBlend);
  // The rings are tested against depth but do not write it, so they do not hide one another.
  glDepthMask(0);
  glBindTexture(kGLTexture2D, W(kAtTexture));
  glTexEnvi(0, 0, TEV_DECAL);
  // The result is source * (1 - destination) + destination, which brightens without passing full
  // white: 0.5 drawn over 0.6 gives 0.8.
  glBlendFunc(kBlendInvDstColour, kBlendOne);
  // Each ring is an upright wall seen from inside and outside, so both faces are drawn.
  glDisable(kGLCullFace);
  for (int i = 0; i < rings; ++i) {
    const float c = std::cos(mpPhases[i]);
    // A ring at or below the limit gets height 0: its top and bottom edges fall together and its
    // triangles cover nothing.
    const float y = c > 0.01f ? height * std::pow(c, exponent) : 0.0f;
    const float r = (float)i * mRingSpacing;
    glBegin(kTriangleStrip);
    // One pair of vertices more than there are points: 8 points make 9 pairs and 16 triangles.
    for (int j = 0; j <= points; ++j) {
      // The last pair closes the ring at point 0 with the parity of the point count.
      const V_t& p = mpCircle[j < points ? j : 0];
      const float u = (j & 1) ? 1.0f : 0.0f;
      glTexCoord2f(u, 0.0f);
      glVertex3f(p.x * r, y, p.z * r);
      glTexCoord2f(u, 1.0f);
      glVertex3f(p.x * r, 0.0f, p.z * r);
    }
    glEnd();
  }
  glEnable(kGLCullFace);
  glDepthMask(1);
  glDisable(kGLBlend);
  // Back to the common combine mode: what is drawn after the rings (the subtitles' letters
  // among it) would otherwise lose its texture's alpha and show as solid blocks.
  glTexEnvi(0, 0, TEV_MODULATE);
  glPopMatrix();
}

ShockwaveComponentFactory::ShockwaveComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ShockwaveComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ShockwaveComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ShockwaveComponent::kType, (int)ShockwaveComponent::kParamBytes, aShockwaveDesc,
                                  ShockwaveComponent::kNumParams);
}

// Returns null when there is no memory for the component.
Component* ShockwaveComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) ShockwaveComponent(name, container, params);
}
