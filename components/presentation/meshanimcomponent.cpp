/*
 * Draws a mesh from a short list under its container's matrix, turned by a random roll. Messages,
 * a reset or loaded state call Start, which leaves just a pending flag. The next Update turns that
 * flag into the running state, tests the current frame against the screen frustum and follows a
 * movable container. Render then queues a callback that draws the frame later, or draws at once
 * for mode 0. Init has to run first, since it picks the roll and looks up the meshes.
 */
#include "components/presentation/meshanimcomponent.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "anim/animmtx.h"
#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qornfrustum.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/db.h"

namespace {

using MA = MeshAnimComponent;

// Each row ties a parameter key to its byte offset in mParams. LoadParams fills the block through
// this table and Create registers the same one, so an offset changed here must still match what W
// and F read.
ComponentStructDescEntry aMeshAnimComponentStructDesc[MA::kNumParams] = {
    {0x8DDAF3EE, kParamInt, MA::kAtStartOnReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, MA::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, MA::kAtStopMsg, 0, nullptr, 0},
    {0xB63A6DA6, kParamList, MA::kAtMeshes, 0, nullptr, 4},
    {0xD4538CAC, kParamFloat, MA::kAtFrameTime, 0, nullptr, 0},
    {0x926BEDFC, kParamFloat, MA::kAtRollRange, 0, nullptr, 0},
    {0xC806A61B, kParamInt, MA::kAtLoop, 0, nullptr, 0},
};

// The object's existence is what matters: its constructor pre-registers the factory during static
// initialisation.
MeshAnimComponentFactory gMeshAnimComponentFactory;

}  // namespace

MeshAnimComponent::MeshAnimComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Corvanth::Math::Identity(&mWorldMtx);
  Corvanth::Math::Identity(&mRollMtx);
}

u32 MeshAnimComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float MeshAnimComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void MeshAnimComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aMeshAnimComponentStructDesc);
}

// The roll is applied in the object's own frame, before the object's matrix. Without a matrix the
// roll alone is the placement.
void MeshAnimComponent::Place(const Mtx_t* objectMtx) {
  if (objectMtx)
    Anim_MtxMul(&mWorldMtx, &mRollMtx, objectMtx);
  else
    mWorldMtx = mRollMtx;
}

void MeshAnimComponent::Init() {
  // For a non-negative draw the remainder is 0 to 100, so the factor runs from -1 to 1. A
  // remainder of 75 gives 25 * 0.02 = 0.5, half the roll range. The roll stays the same for later
  // starts until Init runs again.
  const float roll = F(kAtRollRange) * 0.02f * (float)(QornRand_RandLook() % 101 - 50);
  Mtx_EulerZ(&mRollMtx, roll);
  Place(mpContainer ? mpContainer->GetWorldMtx() : nullptr);
  // Cleared first, so that either early return below leaves no frames to draw.
  mNumFrames = 0;
  const u32 at = W(kAtMeshes);
  const auto* list = Guest_IsValidRange(at, 4) ? fromGuest<const ComponentListHeader>(at) : nullptr;
  if (!list) return;
  u32 n = list->count;
  // Clamping comes before the second range check: it bounds the writes to mpFrames and keeps 4 + 4
  // * n at 68 or less, so a huge count can't overflow the size.
  if (n > kMaxFrames) {
    OSReport("MeshAnimComponent::Init - %u meshes listed, only the first %u are frames\n", n, kMaxFrames);
    n = kMaxFrames;
  }
  if (!Guest_IsValidRange(at, 4 + 4 * n)) {
    OSReport("MeshAnimComponent::Init - the mesh list lies outside memory, no frames\n");
    return;
  }
  // A lookup that gives null still takes its slot, which keeps the frame numbers in list order.
  // Update and RenderInternal test the slot before using it.
  for (u32 i = 0; i < n; ++i) mpFrames[i] = static_cast<Mesh3d*>(DB_GetMesh3d(list->Items()[i]));
  mNumFrames = n;
}

void MeshAnimComponent::Start() {
  if (mRunning && W(kAtLoop)) return;
  // mRunning is left alone, so nothing new is drawn until the next Update takes up the pending
  // start.
  mStartPending = 1;
  mFrameTimer = 0.0f;
  mFrame = 0;
}

void MeshAnimComponent::Stop() {
  mRunning = 0;
  // Clearing the pending flag too cancels a start that no Update has taken up yet.
  mStartPending = 0;
}

void MeshAnimComponent::Message(int msg) {
  // A message parameter left at 0 would match message 0, so that value is dropped before the
  // comparisons.
  if (msg == 0) return;
  if ((u32)msg == W(kAtStartMsg))
    Start();
  else if ((u32)msg == W(kAtStopMsg))
    Stop();
}

void MeshAnimComponent::Update(float dt) {
  Component::Update(dt);
  // The pending start is consumed here. After one Start, this update sets mRunning to 1 and the
  // next one sets it back to 0, unless Start was called again in between.
  mRunning = mStartPending;
  mStartPending = 0;
  if (!mRunning) return;
  // Culled until proven otherwise: a missing mesh or missing mesh data keeps the frame out of the
  // queue.
  mCulled = 1;
  if (mFrame < mNumFrames && mpFrames[mFrame]) {
    if (const Mesh3dData* d = Mesh3d_Data(mpFrames[mFrame])) {
      // The sphere is centred on the placement's translation (elements 12 to 14), and just the
      // radius comes from the mesh data.
      const Sphere s = {{mWorldMtx.m[12], mWorldMtx.m[13], mWorldMtx.m[14]}, d->sphere[3]};
      const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
      if (seen == 1 || seen == 2) mCulled = 0;
    }
  }
  if (mpContainer && mpContainer->IsMovable()) Place(mpContainer->GetWorldMtx());
  // A frame time of 0 or less does no frame step (it would never end).
  // A frame time far below the update's (a value of the data) steps at most kMaxFrameSteps
  // frames in one update and lets the rest of the time go.
  const float frameTime = F(kAtFrameTime);
  if (frameTime > 0.0f) {
    for (int steps = 0; mFrameTimer >= frameTime; ++steps) {
      if (steps == kMaxFrameSteps) {
        mFrameTimer = std::isfinite(mFrameTimer) ? std::fmod(mFrameTimer, frameTime) : 0.0f;
        break;
      }
      mFrameTimer -= frameTime;
      if (++mFrame < mNumFrames) continue;
      if (W(kAtLoop)) {
        mFrame = 0;
      } else {
        mRunning = 0;
        break;
      }
    }
  }
  mFrameTimer += dt;
}

int MeshAnimComponent::Queue(u32 flags) {
  if (mCulled || !mRunning) return 0;
  const V_t at = {mWorldMtx.m[12], mWorldMtx.m[13], mWorldMtx.m[14]};
  // The queue is given this component as a bare pointer, so the component must still exist when
  // the callback runs.
  RenderObj_AddCB(kBin, flags, [](void* c) { RenderCB(static_cast<MeshAnimComponent*>(c)); }, this, &at);
  return 2;
}

int MeshAnimComponent::Render(int n) {
  if (n == 0) {
    // Mode 0 skips the cull result and returns 1 even if RenderInternal finds nothing to draw.
    RenderInternal();
    return 1;
  }
  return Queue(0);
}

int MeshAnimComponent::RenderFinishingMove() { return Queue(2); }

void MeshAnimComponent::RenderCB(MeshAnimComponent* c) { c->RenderInternal(); }

void MeshAnimComponent::RenderInternal() {
  // Checked again because a queued callback runs later: a Stop in between clears mRunning, and
  // then nothing is drawn.
  if (!mRunning || mFrame >= mNumFrames || !mpFrames[mFrame]) return;
  // Fog is switched back on afterwards only if it was on before, so the caller's state survives.
  const bool fog = glIsEnabled(kGLFog) != 0;
  if (fog) glDisable(kGLFog);
  glPushMultMatrixf(mWorldMtx.m);
  Mesh3d_Render(mpFrames[mFrame]);
  glPopMatrix();
  if (fog) glEnable(kGLFog);
}

void* MeshAnimComponent::PersistenceSave(void* p) {
  // One big-endian word holds the running state. The frame and timer are not stored, so a load
  // that starts the animation begins at frame 0.
  be_store<u32>(p, mRunning ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* MeshAnimComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    Start();
  else
    Stop();
  return static_cast<u8*>(p) + 4;
}

void MeshAnimComponent::PersistenceReset() {
  // A start from here also waits for the next Update before anything is drawn.
  if (W(kAtStartOnReset))
    Start();
  else
    Stop();
}

MeshAnimComponentFactory::MeshAnimComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void MeshAnimComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MeshAnimComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MeshAnimComponent::kType, (int)MeshAnimComponent::kParamBytes,
                                  aMeshAnimComponentStructDesc, MeshAnimComponent::kNumParams);
}

Component* MeshAnimComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out, instead of throwing.
  return new (std::nothrow) MeshAnimComponent(name, container, params);
}
