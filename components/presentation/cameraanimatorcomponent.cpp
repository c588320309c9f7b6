/*
 * Turns messages and resets into calls on the sibling camera component and reports the end of a
 * play. Init looks the camera up, so before it, or without a camera, Play and Stop move nothing.
 * Play clears mDone; Update then polls the camera and, once it is finished, sets mDone and sends
 * the message. The camera keeps the animation time itself, so only mDone is saved here.
 */
#include "components/presentation/cameraanimatorcomponent.h"

#include <new>

#include "components/presentation/cameracomponent.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

using CA = CameraAnimatorComponent;

// The three flag rows share the word at kAtMode, each with its own bit.
ComponentStructDescEntry aCameraAnimatorComponentStructDesc[CA::kNumParams] = {
    {0x8DDAF3EE, kParamInt, CA::kAtPlayAtReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, CA::kAtPlayMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, CA::kAtStopMsg, 0, nullptr, 0},
    {0x8C1D1043, kParamInt, CA::kAtFinishedMsg, 0, nullptr, 0},
    {0xA050A7DC, kParamFlag, CA::kAtMode, CA::kModePlay, nullptr, 0},
    {0x6E023A40, kParamFlag, CA::kAtMode, CA::kModePlayTo, nullptr, 0},
    {0xC4081B46, kParamFlag, CA::kAtMode, CA::kModeKept, nullptr, 0},
    {0x6F949845, kParamFloat, CA::kAtValue, 0, nullptr, 0},
    {0xD14D703E, kParamInt, CA::kAtJumpFirst, 0, nullptr, 0},
    {0x84A5DA07, kParamFloat, CA::kAtStartFraction, 0, nullptr, 0},
};

CameraAnimatorComponentFactory gCameraAnimatorComponentFactory;

CameraAnimatorComponent::CameraAnimatorComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 CameraAnimatorComponent::Param(u32 at) const { return be_load<u32>(mParams + at); }
f32 CameraAnimatorComponent::ParamF(u32 at) const { return be_load<f32>(mParams + at); }

void CameraAnimatorComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aCameraAnimatorComponentStructDesc);
}

void CameraAnimatorComponent::Init() {
  Component_CheckSends(this, "CameraAnimatorComponent", mParams);
  mpCamera = mpContainer ? static_cast<CameraComponent*>(mpContainer->GetComponentByType(CameraComponent::kType))
                         : nullptr;
}

void CameraAnimatorComponent::Play() {
  mDone = 0;
  CameraComponent* cam = mpCamera;
  if (!cam) return;
  // The jump comes first so that the play starts from there: start 0.25 with mode 0x2 and value
  // 0.75 plays from a quarter to three quarters.
  if (Param(kAtJumpFirst)) cam->AnimSet(ParamF(kAtStartFraction));
  const u32 mode = Param(kAtMode);
  const f32 value = ParamF(kAtValue);
  // The lowest bit wins, so mode 0x3 plays to the end. With neither bit set, as for 0x4 or 0, the
  // camera only jumps to the value.
  if (mode & kModePlay)
    cam->AnimPlay(value);
  else if (mode & kModePlayTo)
    cam->AnimPlayTo(value);
  else
    cam->AnimSet(value);
}

void CameraAnimatorComponent::Stop() {
  if (mpCamera) mpCamera->AnimStop();
}

void CameraAnimatorComponent::Message(int msg) {
  // Message parameters left at 0 mean none; without this test a 0 message would match them.
  if (msg == 0) return;
  if ((u32)msg == Param(kAtPlayMsg))
    Play();
  else if ((u32)msg == Param(kAtStopMsg))
    Stop();
}

void CameraAnimatorComponent::Update(float dt) {
  Component::Update(dt);
  const u32 finished = Param(kAtFinishedMsg);
  if (!mpCamera || mDone || !finished || !mpCamera->AnimIsDone()) return;
  // Set before the send, so that a Play started by this very message keeps its cleared flag.
  mDone = 1;
  // Last: the message may end the object.
  if (mpContainer) mpContainer->SendMsg((int)finished, 0);
}

void* CameraAnimatorComponent::PersistenceSave(void* p) {
  be_store<s32>(p, mDone);
  return static_cast<u8*>(p) + 4;
}

void* CameraAnimatorComponent::PersistenceLoad(void* p) {
  mDone = be_load<s32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

// Stop leaves mDone as it is, so a fresh animator, which starts at 1, sends nothing until its
// first Play.
void CameraAnimatorComponent::PersistenceReset() {
  if (Param(kAtPlayAtReset))
    Play();
  else
    Stop();
}

CameraAnimatorComponentFactory::CameraAnimatorComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void CameraAnimatorComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(CA::kType, this);
  ArchetypeMgr::RegisterComponent(CA::kType, (int)CA::kParamBytes, aCameraAnimatorComponentStructDesc, CA::kNumParams);
}

Component* CameraAnimatorComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) CameraAnimatorComponent(name, container, params);
}
