// Presentation components that draw flat pictures and lights: the projected decal's
// footprint, the decal's life, the blob shadow, the billboard's turn, the lens flare's view
// test and drawing, the halo's fades and the light's registration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "components/presentation/billboardcomponent.h"
#include "components/presentation/decalcomponent.h"
#include "components/presentation/halocomponent.h"
#include "components/presentation/lensflarecomponent.h"
#include "components/presentation/lightcomponent.h"
#include "components/presentation/projecteddecalcomponent.h"
#include "components/presentation/shadowcomponent.h"
#include "physics/havokphysics.h"
#include "platform/gx/gxstandin.h"
#include "platform/physkit/hkshape.h"
#include "platform/physkit/hkworld.h"
#include "render/extlightmgr.h"
#include "render/gl.h"
#include "render/lightmgr.h"
#include "render/texture.h"
#include "render/varnis.h"
#include "resources/texrom.h"
#include "resources/rominstance.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tests/objects/containertestutil.h"
#include "tests/support/fixedbody.h"
#include "tools/texwriter.h"

namespace {

using containertest::Rom;
using presentationtest::Block;
using presentationtest::Prim;

constexpr float kStep = 1.0f / 60.0f;
constexpr u32 kCapLighting = 12, kCapFog = 16, kCapDepthTest = 22, kCapBlend = 30, kCapTexture2D = 40;

class PresentationTest : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    HavokPhysics::Create();
    wiiglInit();
    GXRecord_Start(false, true);
    // The default camera: at the origin looking down -z.
    Varnis_CamEye = {0, 0, 0};
    Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
    Corvanth::Math::Identity(&Varnis_WorldToCamMtx);
    Corvanth::Math::Identity(&Varnis_PerspMtx);
    Varnis_CamFovX = 46.02f;
    Varnis_CamFovY = 34.516f;
  }
  void TearDown() override {
    mComponents.clear();
    mContainers.clear();
    GXRecord_Stop();
    HavokPhysics::Destroy();
    ContainerTest::TearDown();
  }
  // A floor whose top is at y = top.
  static void AddFloor(float top) { AddFixedBody(new hkBoxShape(hkVector4{50, 0.5f, 50, 0}, 0.0f), {0, top - 0.5f, 0}); }
  ComponentContainer* Container(const Mtx_t& m, RomInstanceStr* rom = nullptr) {
    mContainers.push_back(
        std::make_unique<ComponentContainer>(&m, nullptr, rom, nullptr, (int)(0x100 + mContainers.size()), nullptr, 0, 0,
                                             0, 0));
    return mContainers.back().get();
  }
  template <class C, u32 N>
  C* Make(ComponentContainer* in, const Block<N>& params) {
    auto c = std::make_unique<C>(1, in, params.b);
    C* raw = c.get();
    mComponents.push_back(std::move(c));
    raw->Init();
    return raw;
  }
  // A container pointing its z axis straight down from (0, y, 0).
  static Mtx_t Down(float y) {
    Mtx_t m = At(0, y, 0);
    m.m[5] = 0, m.m[6] = 1;    // y axis -> +z
    m.m[9] = -1, m.m[10] = 0;  // z axis -> -y
    return m;
  }

  std::vector<std::unique_ptr<ComponentContainer>> mContainers;
  std::vector<std::unique_ptr<Component>> mComponents;
};

using PD = ProjectedDecalComponent;

Block<PD::kParamBytes> ConeDecal(u32 flags = PD::kFlagCone) {
  Block<PD::kParamBytes> p;
  p.F(PD::kPlacement + 24, 1.0f)
      .U(PD::kFlags, flags)
      .U(PD::kTexture, 0x7E7)
      .U(PD::kColour, 0x80FF4020u)
      .U(PD::kCreateMsg, 0xC1)
      .U(PD::kDestroyMsg, 0xD1)
      .U(PD::kFadeOutMsg, 0xF1)
      .F(PD::kFadeTime, 2.0f)
      .F(PD::kWidth, 2.0f)
      .U(PD::kAliveAtReset, 1)
      .F(PD::kRange, 10.0f)
      .U(PD::kFilter, 5);
  return p;
}

TEST_F(PresentationTest, ProjectedDecalConeOnTheFloorBelow) {
  AddFloor(0.0f);
  ComponentContainer* box = Container(Down(4.0f));
  PD* pd = Make<PD>(box, ConeDecal());
  pd->PersistenceReset();
  pd->Update(kStep);
  ASSERT_EQ(pd->mHit, 1u);
  // 0.3 + d tan a with d = 4 and tan a = 1 / 10, on every side.
  for (float e : pd->maExtents) EXPECT_NEAR(e, 0.7f, 1e-4f);
  EXPECT_NEAR(pd->mSurfaceMtx.m[13], 0.075f, 1e-5f);  // lifted off the floor
  EXPECT_NEAR(pd->mSurfaceMtx.m[9], 1.0f, 1e-5f);     // z: the floor's normal
  EXPECT_NEAR(pd->mSurfaceMtx.m[12], 0.0f, 1e-5f);
  EXPECT_NEAR(pd->mSurfaceMtx.m[14], 0.0f, 1e-5f);

  // Drawn as a square in the surface's frame, with the colour's alpha, additive, the
  // blending and texturing it found left as they were.
  glDisable(kCapBlend);
  glEnable(kCapTexture2D);
  GXRecord_Clear();
  EXPECT_EQ(pd->Render(0), 0);
  std::vector<Prim> prims = presentationtest::Primitives();
  ASSERT_EQ(prims.size(), 1u);
  EXPECT_EQ(prims[0].code, 0x98u);
  ASSERT_EQ(prims[0].v.size(), 4u);
  const float want[4][4] = {{-0.7f, -0.7f, 0, 1}, {0.7f, -0.7f, 1, 1}, {-0.7f, 0.7f, 0, 0}, {0.7f, 0.7f, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(prims[0].v[i].x, want[i][0], 1e-4f);
    EXPECT_NEAR(prims[0].v[i].y, want[i][1], 1e-4f);
    EXPECT_EQ(prims[0].v[i].z, 0.0f);
    EXPECT_EQ(prims[0].v[i].s, want[i][2]);
    EXPECT_EQ(prims[0].v[i].t, want[i][3]);
  }
  EXPECT_FALSE(glIsEnabled(kCapBlend));
  EXPECT_TRUE(glIsEnabled(kCapTexture2D));

  // Queued otherwise (here without a render manager); still 0.
  EXPECT_EQ(pd->Render(1), 0);

  // Nothing under the beam (pointing up): no hit, nothing drawn, still alive.
  Mtx_t up = At(0, 4, 0);
  up.m[9] = 1, up.m[10] = 0;
  box->SetLocalMtx(&up);
  box->SetWorldMtx(&up);
  pd->Update(kStep);
  EXPECT_EQ(pd->mHit, 0u);
  EXPECT_EQ(pd->Render(0), 0);
  EXPECT_TRUE(presentationtest::Primitives().empty());
  EXPECT_EQ(pd->IsDead(), 0);

  // Grazing the floor at the cone's half-angle or flatter: no shape, nothing drawn, alive.
  Mtx_t graze = At(0, 0.5f, 0);
  const float a = std::atan(0.05f);  // below the half-angle atan(0.1) above the floor
  graze.m[8] = std::cos(a), graze.m[9] = -std::sin(a), graze.m[10] = 0;
  box->SetWorldMtx(&graze);
  pd->Update(kStep);
  EXPECT_EQ(pd->mHit, 0u);
  EXPECT_EQ(pd->IsDead(), 0);
  for (float e : pd->maExtents) EXPECT_TRUE(std::isfinite(e));
}

TEST_F(PresentationTest, ProjectedDecalStretchedAndPlacedBeams) {
  AddFloor(0.0f);
  // The stretched footprint of a beam straight down: from -0.5 to range - d along, 1.2 to
  // 1.6 + the root across; two strips of nine steps.
  ComponentContainer* box = Container(Down(4.0f));
  PD* pd = Make<PD>(box, ConeDecal(0).F(PD::kWidth, 6.0f));
  pd->OnCreateMessage();
  pd->Update(kStep);
  ASSERT_EQ(pd->mHit, 1u);
  EXPECT_NEAR(pd->maExtents[0], -0.5f, 1e-5f);
  EXPECT_NEAR(pd->maExtents[1], 6.0f, 1e-4f);
  EXPECT_NEAR(pd->maExtents[2], 1.2f, 1e-5f);
  const float across = std::tan(0.087f) * (0.0f - 5.0f * std::sqrt(3.0f));
  EXPECT_NEAR(pd->maExtents[3], 1.6f + std::sqrt(36.0f - across * across), 1e-3f);
  GXRecord_Clear();
  pd->Render(0);
  std::vector<Prim> prims = presentationtest::Primitives();
  ASSERT_EQ(prims.size(), 2u);
  EXPECT_EQ(prims[0].v.size(), 18u);
  EXPECT_EQ(prims[1].v.size(), 18u);
  // A width too narrow for the root: nothing drawn, alive.
  PD* narrow = Make<PD>(box, ConeDecal(0).F(PD::kWidth, 0.1f));
  narrow->OnCreateMessage();
  narrow->Update(kStep);
  EXPECT_EQ(narrow->mHit, 0u);
  EXPECT_EQ(narrow->IsDead(), 0);

  // A placed source: the container looks along +x from (0, 4, 0); the placement turns the
  // beam a quarter turn about the frame's x axis (level, across the container's z), down.
  Mtx_t level = At(0, 4, 0);
  level.m[0] = 0, level.m[2] = -1;  // x -> -z
  level.m[8] = 1, level.m[10] = 0;  // z -> +x
  ComponentContainer* lamp = Container(level);
  const float h = std::sqrt(0.5f);
  auto placed = ConeDecal(PD::kFlagCone | PD::kFlagPlaced);
  placed.F(PD::kPlacement + 0, 0).F(PD::kPlacement + 4, 0).F(PD::kPlacement + 8, 1.0f);
  placed.F(PD::kPlacement + 12, -h).F(PD::kPlacement + 24, h);  // a quarter turn about x, z down
  PD* p2 = Make<PD>(lamp, placed);
  p2->OnCreateMessage();
  p2->Update(kStep);
  ASSERT_EQ(p2->mHit, 1u);
  // The source sits 1 ahead along the container's z (x = 1), and the beam goes straight down.
  EXPECT_NEAR(p2->mSurfaceMtx.m[12], 1.0f, 1e-4f);
  EXPECT_NEAR(p2->mSurfaceMtx.m[13], 0.075f, 1e-4f);
  for (float e : p2->maExtents) EXPECT_NEAR(e, 0.7f, 1e-3f);
}

TEST_F(PresentationTest, DecalLifeAndFading) {
  // Both decals share the rules: run them over one table.
  ComponentContainer* box = Container(At(1, 2, 3));
  DecalComponent* d = Make<DecalComponent>(box, Block<DecalComponent::kParamBytes>()
                                                    .U(DecalComponent::kTexture, 0x7E7)
                                                    .U(DecalComponent::kColour, 0xFF0000FFu)
                                                    .U(DecalComponent::kCreateMsg, 0xC1)
                                                    .U(DecalComponent::kDestroyMsg, 0xD1)
                                                    .U(DecalComponent::kFadeOutMsg, 0xF1)
                                                    .F(DecalComponent::kFadeTime, 2.0f)
                                                    .F(DecalComponent::kSize, 3.0f));
  EXPECT_EQ(d->IsDead(), 1);
  d->Message(0xF1);  // a fade-out while dead is ignored
  EXPECT_EQ(d->mLife.mFadingOut, 0u);
  d->Message(0xC1);
  EXPECT_EQ(d->IsDead(), 0);
  EXPECT_EQ(d->GetFadeAlphaValue(), 1.0f);
  d->Message(0xF1);
  EXPECT_EQ(d->mLife.mFadeTimer, 2.0f);
  for (int i = 0; i < 30; ++i) d->Update(kStep);  // half a second
  EXPECT_NEAR(d->GetFadeAlphaValue(), 0.75f, 1e-4f);
  d->Message(0xF1);  // a second fade-out: fade time less the time left, so alpha jumps
  EXPECT_NEAR(d->mLife.mFadeTimer, 0.5f, 1e-4f);
  u8 saved[4];
  d->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);  // fading out is saved as dead
  for (int i = 0; i < 31; ++i) d->Update(kStep);
  EXPECT_EQ(d->IsDead(), 1);
  EXPECT_EQ(d->mLife.mFadeTimer, 0.0f);

  // Drawn as a square of the size in the container's plane, with the colour.
  d->Message(0xC1);
  d->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  glEnable(kCapBlend);
  glDisable(kCapTexture2D);
  GXRecord_Clear();
  EXPECT_EQ(d->Render(0), 0);
  std::vector<Prim> prims = presentationtest::Primitives();
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0].v.size(), 4u);
  EXPECT_EQ(prims[0].v[0].x, -1.5f);
  EXPECT_EQ(prims[0].v[3].y, 1.5f);
  EXPECT_TRUE(glIsEnabled(kCapBlend));
  EXPECT_FALSE(glIsEnabled(kCapTexture2D));
  d->Message(0xD1);
  EXPECT_EQ(d->Render(0), 0);
  EXPECT_TRUE(presentationtest::Primitives().empty());

  // A fade of no length: alpha 0 meanwhile, dead at the next update.
  DecalComponent* quick = Make<DecalComponent>(box, Block<DecalComponent::kParamBytes>()
                                                        .U(DecalComponent::kFadeByItself, 1)
                                                        .U(DecalComponent::kCreateMsg, 0xC1));
  quick->Message(0xC1);
  EXPECT_EQ(quick->mLife.mFadingOut, 1u);
  EXPECT_EQ(quick->GetFadeAlphaValue(), 0.0f);
  quick->Update(kStep);
  EXPECT_EQ(quick->IsDead(), 1);

  // Reset and load: the fade-by-itself flag starts a fade; a saved 1 brings it back.
  quick->PersistenceReset();
  EXPECT_EQ(quick->IsDead(), 1);
  EXPECT_EQ(quick->mLife.mFadingOut, 1u);
  be_store<u32>(saved, 1);
  d->PersistenceLoad(saved);
  EXPECT_EQ(d->IsDead(), 0);
}

TEST_F(PresentationTest, ShadowFollowsTheGroundWithinReach) {
  AddFloor(0.0f);
  ComponentContainer* box = Container(At(3, 2, -1));
  ShadowComponent* s = Make<ShadowComponent>(box, Block<ShadowComponent::kParamBytes>()
                                                      .U(ShadowComponent::kOnAtReset, 1)
                                                      .U(ShadowComponent::kShowMsg, 0x51)
                                                      .U(ShadowComponent::kHideMsg, 0x52)
                                                      .F(ShadowComponent::kSize, 1.0f)
                                                      .U(ShadowComponent::kTexture, 0x7E7));
  EXPECT_EQ(s->Render(0), 0);  // off until reset
  s->PersistenceReset();
  s->Update(kStep);
  EXPECT_NEAR(s->mAlpha, 0.6f, 1e-4f);
  EXPECT_NEAR(s->mSize, 0.6f, 1e-4f);
  EXPECT_NEAR(s->mShadowPos.y, ShadowComponent::kLift, 1e-4f);  // just above the floor
  EXPECT_EQ(s->mShadowPos.x, 3.0f);
  EXPECT_EQ(s->mShadowPos.z, -1.0f);
  GXRecord_Clear();
  EXPECT_EQ(s->Render(0), 2);
  std::vector<Prim> prims = presentationtest::Primitives();
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0].v.size(), 4u);
  EXPECT_NEAR(prims[0].v[0].x, 2.7f, 1e-4f);
  EXPECT_NEAR(prims[0].v[0].z, -1.3f, 1e-4f);
  EXPECT_NEAR(prims[0].v[3].x, 3.3f, 1e-4f);
  EXPECT_NEAR(prims[0].v[3].y, ShadowComponent::kLift, 1e-4f);
  // Out of reach: the last placement stays.
  Mtx_t high = At(8, 6, 0);
  box->SetWorldMtx(&high);
  s->Update(kStep);
  EXPECT_NEAR(s->mAlpha, 0.6f, 1e-4f);
  EXPECT_EQ(s->mShadowPos.x, 3.0f);
  // Hidden and shown by message; the on word is what is saved.
  s->Message(0x52);
  EXPECT_EQ(s->Render(0), 0);
  u8 saved[4];
  s->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  s->Message(0x51);
  s->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
}

// The blob seen from above over a lit floor drawn with depth, as the level draws it: where it
// was cast on the floor it darkens the floor's pixels; a shadow over no floor within reach
// changes no pixel.
TEST_F(PresentationTest, TheShadowDarkensTheFloorItWasCastOnAndNothingElse) {
  // Floor (and its body) only left of x 0, 8 by 6 units round the origin.
  AddFixedBody(new hkBoxShape(hkVector4{2, 0.5f, 3, 0}, 0.0f), {-2, -0.5f, 0});
  alignas(32) static u8 storage[sizeof(TexRom) + 4 * 8 * 8];
  {
    texw::Source src;
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(texw::ParseSource("size 8 8\nformat rgba8\nfill 000000c8\n", &src, &error)) << error;
    ASSERT_TRUE(texw::Build(src, &bytes, &error)) << error;
    ASSERT_LE(bytes.size(), sizeof storage);
    std::memcpy(storage, bytes.data(), bytes.size());
    GL_AddTexRom(reinterpret_cast<TexRom*>(storage), 0x7E7);
  }
  const auto shadowOver = [&](float x, float z) {
    ShadowComponent* s = Make<ShadowComponent>(Container(At(x, 1, z)), Block<ShadowComponent::kParamBytes>()
                                                                          .U(ShadowComponent::kOnAtReset, 1)
                                                                          .F(ShadowComponent::kSize, 2.0f)
                                                                          .U(ShadowComponent::kTexture, 0x7E7));
    s->PersistenceReset();
    s->Update(kStep);
    return s;
  };
  ShadowComponent* onFloor = shadowOver(-2, 0);
  ShadowComponent* overNothing = shadowOver(2, 0);

  // Looking straight down from 10 up (world -z up the screen), 8 by 6 units on the screen.
  const auto draw = [&](const std::vector<ShadowComponent*>& shadows) {
    GXRecord_Stop();
    glClearColor(0, 0, 0, 1);
    glClear(0);
    glMatrixMode(kGLProjection);
    glOrtho(-4, 4, -3, 3, 1, 100);
    glMatrixMode(kGLModelView);
    Mtx_t view = At(0, 0, -10);
    view.m[5] = 0, view.m[6] = 1;    // world y -> towards the eye
    view.m[9] = -1, view.m[10] = 0;  // world z -> down the screen
    glLoadMatrixf(view.m);
    glEnable(kGLDepthTest);
    glDepthMask(1);
    glDisable(kGLLighting);
    glDisable(kGLTexture2D);
    glDisable(kGLBlend);
    glColor4f(0.9f, 0.9f, 0.8f, 1);
    glBegin(0x98);
    glVertex3f(-4, 0, -3);
    glVertex3f(-4, 0, 3);
    glVertex3f(0, 0, -3);
    glVertex3f(0, 0, 3);
    glEnd();
    glBlendFunc(4, 5);
    for (ShadowComponent* s : shadows) s->Render(0);
    glDisable(kGLDepthTest);
    std::vector<u32> picture;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) picture.push_back(GXStandIn_PeekColor(x, y) & 0xFFFFFF);
    return picture;
  };
  const std::vector<u32> bare = draw({});
  const std::vector<u32> shaded = draw({onFloor, overNothing});
  // Pixels darkened on the floor (left half) and changed off it (right half).
  int darkened = 0, offTheFloor = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = (size_t)y * 640 + x;
      if (bare[i] == shaded[i]) continue;
      if (x < 318) {
        darkened += (shaded[i] & 0xFF) < (bare[i] & 0xFF);
      } else if (x > 322) {
        ++offTheFloor;
      }
    }
  // The blob under the first shadow: 2 x 0.8 units across, 80 pixels a unit.
  EXPECT_GT(darkened, 80 * 80);
  EXPECT_EQ(offTheFloor, 0);
  EXPECT_EQ(overNothing->mSize, 0.0f);
}

TEST_F(PresentationTest, BillboardFacesTheCamera) {
  ComponentContainer* box = Container(At(0, 1, 0));
  BillboardComponent* up = Make<BillboardComponent>(box, Block<4>().U(0, 1));
  // About the up axis the camera's height does not count.
  const Mtx_t start = At(0, 1, 0);
  for (float eyeY : {1.0f, 40.0f, -7.0f}) {
    box->SetWorldMtx(&start);
    Varnis_CamEye = {3, eyeY, 4};
    up->Update(kStep);
    const Mtx_t* m = box->GetWorldMtx();
    EXPECT_NEAR(m->m[8], 0.6f, 1e-5f) << eyeY;
    EXPECT_NEAR(m->m[9], 0.0f, 1e-5f) << eyeY;
    EXPECT_NEAR(m->m[10], 0.8f, 1e-5f) << eyeY;
    EXPECT_NEAR(m->m[5], 1.0f, 1e-5f);
    EXPECT_NEAR(m->m[0], 0.8f, 1e-5f);  // up x d
    EXPECT_NEAR(m->m[2], -0.6f, 1e-5f);
    EXPECT_EQ(m->m[13], 1.0f);
  }
  // Straight above: the last turn stays (no direction to normalise).
  Varnis_CamEye = {0, 9, 0};
  box->SetWorldMtx(&start);
  up->Update(kStep);
  const Mtx_t* m = box->GetWorldMtx();
  EXPECT_NEAR(m->m[8], 0.6f, 1e-5f);
  for (float v : m->m) EXPECT_TRUE(std::isfinite(v));

  // Fully: the camera's rows with z toward the eye.
  ComponentContainer* other = Container(At(0, 0, 0));
  BillboardComponent* full = Make<BillboardComponent>(other, Block<4>());
  Varnis_CamEye = {0, 3, 4};
  Varnis_CamToWorldMtx.m[0] = 0.5f;
  full->Update(kStep);
  m = other->GetWorldMtx();
  EXPECT_EQ(m->m[0], 0.5f);
  EXPECT_NEAR(m->m[9], 0.6f, 1e-5f);
  EXPECT_NEAR(m->m[10], 0.8f, 1e-5f);
  EXPECT_EQ(m->m[15], 1.0f);
}

using LF = LensFlareComponent;

TEST_F(PresentationTest, LensFlareViewAndDrawing) {
  ComponentContainer* lamp = Container(At(0, 0, -10));
  LF* lf = Make<LF>(lamp, Block<LF::kParamBytes>()
                              .U(LF::kOn, 1)
                              .U(LF::kUsed + 8, 1)  // the third flag alone
                              .F(LF::kExpansion, 0.1f)
                              .U(LF::kTextures, 0xA1)
                              .U(LF::kTextures + 4, 0xA2)
                              .U(LF::kTextures + 8, 0xA3));
  EXPECT_EQ(lf->numHalos(), 3);
  EXPECT_EQ(lf->expansionRate(), 0.1f);

  // In view only inside both half-angles (23.01 across, 17.26 up and down).
  struct Case {
    float degrees;
    bool sideways;
    bool visible;
  } cases[] = {{0, true, true}, {30, true, false}, {20, true, false}, {20, false, false}, {15, false, true}};
  for (const Case& c : cases) {
    const float r = c.degrees * 3.14159265f / 180.0f;
    Mtx_t at = c.sideways ? At(10 * std::sin(r), 0, -10 * std::cos(r)) : At(0, 10 * std::sin(r), -10 * std::cos(r));
    lamp->SetWorldMtx(&at);
    lf->Update(kStep);
    // 20 degrees sideways lies inside the width but outside the height: both must hold.
    EXPECT_EQ(lf->mVisible, c.visible ? 1u : 0u) << c.degrees << (c.sideways ? " sideways" : " up");
  }

  // Drawn: three flares and their mirrors, stepping from the point toward the centre.
  Mtx_t ahead = At(0.4f, 0.2f, -10);
  lamp->SetWorldMtx(&ahead);
  lf->Update(kStep);
  ASSERT_EQ(lf->mVisible, 1u);
  for (bool before : {false, true}) {
    for (u32 cap : {kCapBlend, kCapLighting, kCapFog, kCapDepthTest}) before ? glEnable(cap) : glDisable(cap);
    glMatrixMode(kGLModelViewAlt);
    GXRecord_Clear();
    EXPECT_EQ(lf->Render(0), 1);
    std::vector<Prim> prims = presentationtest::Primitives();
    ASSERT_EQ(prims.size(), 6u);
    for (int i = 0; i < 3; ++i) {
      const float cx = -0.06f * (float)(i + 1), cy = -0.03f * (float)(i + 1), s = 0.1f * (float)(i + 3);
      EXPECT_NEAR(prims[2 * i].v[0].x, cx - s, 1e-4f) << i;
      EXPECT_NEAR(prims[2 * i].v[0].y, cy - s, 1e-4f) << i;
      EXPECT_NEAR(prims[2 * i + 1].v[3].x, -cx + s, 1e-4f) << i;
      EXPECT_NEAR(prims[2 * i + 1].v[3].y, -cy + s, 1e-4f) << i;
    }
    for (u32 cap : {kCapBlend, kCapLighting, kCapFog, kCapDepthTest})
      EXPECT_EQ(glIsEnabled(cap) != 0, before) << cap << " " << before;
    // The model-view stack is the current one again.
    EXPECT_EQ(__gl.matrix.mode, kGLModelView);
  }

  // Off and on by the fixed messages.
  lf->Message(LF::kMsgOff);
  EXPECT_EQ(lf->Render(0), 0);
  lf->Message(LF::kMsgOn);
  EXPECT_EQ(lf->Render(0), 1);
  LF* none = Make<LF>(lamp, Block<LF::kParamBytes>());
  EXPECT_EQ(none->numHalos(), 0);
}

TEST_F(PresentationTest, HaloFadesAndSnaps) {
  ComponentContainer* lamp = Container(At(0, 3, 0));
  HaloComponent* h = Make<HaloComponent>(lamp, Block<HaloComponent::kParamBytes>()
                                                   .F(HaloComponent::kPlacement + 4, 0.5f)
                                                   .F(HaloComponent::kPlacement + 24, 1.0f)
                                                   .U(HaloComponent::kOnMsg, 0x0A)
                                                   .U(HaloComponent::kOffMsg, 0x0B)
                                                   .U(HaloComponent::kDesc, 0xDE5));
  ASSERT_NE(h->mpHalo, nullptr);
  EXPECT_EQ((float)h->mpHalo->alpha, 0.0f);
  EXPECT_EQ((float)h->mpHalo->dir[2], 1.0f);
  EXPECT_EQ((u32)h->mpHalo->desc, 0xDE5u);
  EXPECT_EQ(h->mWorldMtx.m[13], 3.5f);  // the placement over the container
  for (int round = 0; round < 2; ++round) {
    h->Message(0x0A);
    for (int i = 0; i < 15; ++i) h->Update(kStep);
    EXPECT_NEAR((float)h->mpHalo->alpha, 0.5f, 1e-4f) << round;
    for (int i = 0; i < 15; ++i) h->Update(kStep);
    EXPECT_NEAR((float)h->mpHalo->alpha, 1.0f, 1e-4f) << round;
  }
  h->Message(ComponentContainer::kMsgRenderingOff);
  h->Update(kStep);
  EXPECT_EQ((float)h->mpHalo->alpha, 0.0f);
  h->Message(ComponentContainer::kMsgRenderingOn);
  h->Update(kStep);
  EXPECT_EQ((float)h->mpHalo->alpha, 1.0f);
  u8 saved[4];
  h->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  h->Message(0x0B);
  for (int i = 0; i < 30; ++i) h->Update(kStep);
  EXPECT_NEAR((float)h->mpHalo->alpha, 0.0f, 1e-4f);
  // Unlit, the rendering switch changes nothing.
  h->Message(ComponentContainer::kMsgRenderingOn);
  h->Update(kStep);
  EXPECT_NEAR((float)h->mpHalo->alpha, 0.0f, 1e-4f);
  // Switched off while dark it stays dark.
  h->PersistenceReset();
  h->Update(kStep);
  EXPECT_EQ((float)h->mpHalo->alpha, 0.0f);
}

// The level's light record: flags, position, ambient, diffuse, specular, radii.
std::vector<u8> LightEntry(u32 flags) {
  std::vector<u8> b(76);
  be_store<u32>(b.data(), flags);
  for (int i = 1; i < 17; ++i) be_store<f32>(b.data() + 4 * i, 0.5f);
  be_store<f32>(b.data() + 68, 2.0f);
  be_store<f32>(b.data() + 72, 6.0f);
  return b;
}

TEST_F(PresentationTest, LightIsRegisteredOnlyWhileOn) {
  LightMgr::Create(50);
  ExtLightMgr::Create();
  Rom rom("lamp", nullptr, {4, 5, 6});
  rom.Entry(kRomEntryLight, LightEntry(LightComponent::kLightGroupFlag));
  RomInstanceStr* entry = rom.Make();
  ASSERT_NE(entry, nullptr);
  ComponentContainer* box = Container(At(4, 5, 6), entry);
  auto params =
      Block<LightComponent::kParamBytes>().U(LightComponent::kOnMsg, 0x0A).U(LightComponent::kOffMsg, 0x0B);
  {
    LightComponent* l = Make<LightComponent>(box, params);
    ASSERT_EQ(l->mpLight, &l->mLight);
    EXPECT_EQ(l->mLight.position[0], 4.0f);
    EXPECT_EQ(l->mLight.outerRadius, 6.0f);
    ASSERT_NE(l->mpGroup, nullptr);
    EXPECT_EQ(ExtLightMgr::Find(containertest::Name("lamp")), l->mpGroup);
    EXPECT_EQ(gpActiveLights->numLights, 0u);
    l->Message(0x0A);
    l->Message(0x0A);  // once only
    EXPECT_EQ(gpActiveLights->numLights, 1u);
    EXPECT_TRUE(l->mpGroup->IsOn());
    // A movable container carries its light.
    box->SetFlags(ComponentContainer::kMovable);
    Mtx_t moved = At(30, 5, 6);
    box->SetWorldMtx(&moved);
    box->SetLocalMtx(&moved);
    l->Update(kStep);
    EXPECT_EQ(l->mLight.position[0], 30.0f);
    l->Message(0x0B);
    EXPECT_EQ(gpActiveLights->numLights, 0u);
    EXPECT_FALSE(l->mpGroup->IsOn());
    l->PersistenceReset();  // off by the parameter
    EXPECT_EQ(gpActiveLights->numLights, 0u);
    u8 on[4];
    be_store<u32>(on, 1);
    l->PersistenceLoad(on);
    EXPECT_EQ(gpActiveLights->numLights, 1u);
    mComponents.clear();  // lit when it goes: taken out and its group let go of
    EXPECT_EQ(gpActiveLights->numLights, 0u);
    EXPECT_EQ(ExtLightMgr::Find(containertest::Name("lamp")), nullptr);
  }
  // No rom instance: no light, and switching calls nothing.
  LightComponent* bare = Make<LightComponent>(Container(At(0, 0, 0)), params);
  EXPECT_EQ(bare->mpLight, nullptr);
  bare->Message(0x0A);
  EXPECT_EQ(bare->mOn, 1u);
  EXPECT_EQ(gpActiveLights->numLights, 0u);
  bare->Message(0x0B);
  mComponents.clear();
  mContainers.clear();
  ExtLightMgr::Destroy();
  LightMgr::Destroy();
}

}  // namespace
