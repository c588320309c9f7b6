/*
 * Keeps a camera point on a rail near a moving target. Each closest-point query finds the time on
 * the path curve nearest to the given point and makes it the target, and Update moves the current
 * time towards it at the rate parameter. The query answers with where the point has got to, not
 * with the nearest spot, except the first time, when it lands there directly. Switching on, by
 * message, loaded state or reset, starts the follow over. Init must run before the queries, as it
 * looks up the curve.
 */
#include "components/presentation/railcameracomponent.h"

#include <new>

#include "components/gameplay/pathcomponent.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"

namespace {

ComponentStructDescEntry aRailCameraComponentStructDesc[RailCameraComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, RailCameraComponent::kActive, 0, nullptr, 0},
    {0x8541406C, kParamInt, RailCameraComponent::kOnMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, RailCameraComponent::kOffMsg, 0, nullptr, 0},
    {0x20349034, kParamFloat, 12, 0, nullptr, 0},
    {0x8619D141, kParamFloat, 16, 0, nullptr, 0},
    {0x5C6BB259, kParamFloat, RailCameraComponent::kRate, 0, nullptr, 0},
    {0x69230A24, kParamFloat, RailCameraComponent::kLength, 0, nullptr, 0},
};

RailCameraComponentFactory gRailCameraComponentFactory;

}  // namespace

RailCameraComponent::RailCameraComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void RailCameraComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aRailCameraComponentStructDesc);
}

void RailCameraComponent::Restart() {
  mCursor = 0;
  ResetTimes();
}

void RailCameraComponent::Init() {
  Restart();
  mpTrack = PathComponent_Curve(mpContainer, "RailCameraComponent::Init");
  // A rate of 0 holds the camera point where it first lands on the rail; one below 0, or no
  // number, would carry it away from its target for ever: it is refused and 0 taken.
  const f32 rate = be_load<f32>(mParams + kRate);
  // A NaN fails this test and the one for 0 below, so it is refused along with the negative rates.
  if (rate > 0.0f) return;
  // Said once for the objects of an archetype.
  const bool say = NameCensus::FirstReport(this, 0x5C6BB259, __builtin_bit_cast(u32, rate));
  if (rate == 0.0f) {
    if (say)
      OSReport(
          "RailCameraComponent::Init - %s: follow rate 0: the camera point stays where it first lands on the "
          "rail\n",
          Where());
    return;
  }
  if (say)
    OSReport(
        "RailCameraComponent::Init - %s: follow rate %g (rail ticks a second) is below 0 or no number: 0 taken, "
        "the camera point stays where it first lands on the rail\n",
        Where(), (double)rate);
  // Update reads the rate from mParams every frame, so the 0 has to be written into this
  // component's own copy of the block.
  be_store<f32>(mParams + kRate, 0.0f);
}

void RailCameraComponent::Update(float dt) {
  Component::Update(dt);
  const float step = be_load<f32>(mParams + kRate) * dt;
  if (mCurrentTime < mTargetTime) {
    mCurrentTime += step;
    if (mCurrentTime > mTargetTime) mCurrentTime = mTargetTime;
  } else if (mCurrentTime > mTargetTime) {
    mCurrentTime -= step;
    if (mCurrentTime < mTargetTime) mCurrentTime = mTargetTime;
  }
}

void RailCameraComponent::Message(int msg) {
  // Message 0 is dropped first, since an on or off parameter left at 0 would otherwise match it.
  if (!msg) return;
  if ((u32)msg == be_load<u32>(mParams + kOnMsg)) {
    Restart();
    mActive = 1;
  } else if ((u32)msg == be_load<u32>(mParams + kOffMsg)) {
    mActive = 0;
  }
}

void* RailCameraComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p)) {
    Restart();
    mActive = 1;
  } else {
    mActive = 0;
  }
  return static_cast<u8*>(p) + kPersistBytes;
}

// Only the on state is stored, not the place on the rail, which is why a load that switches the
// camera on restarts the follow. Load and save must advance p by the same amount.
void* RailCameraComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mActive);
  return static_cast<u8*>(p) + kPersistBytes;
}

void RailCameraComponent::PersistenceReset() {
  if (be_load<u32>(mParams + kActive)) {
    Restart();
    mActive = 1;
  } else {
    mActive = 0;
  }
}

float RailCameraComponent::GetLength() const { return be_load<f32>(mParams + kLength); }

float RailCameraComponent::GetDuration() const {
  return PathComponent_StopTime(mpTrack) - PathComponent_StartTime(mpTrack);
}

int RailCameraComponent::FindClosestPoint(const V_t* point, float* time, float* distance) {
  return PathComponent_FindClosest(mpContainer, mpTrack, point, time, distance);
}

int RailCameraComponent::CalcPosition(float* time, unsigned short* cursor, V_t* out) {
  if (!mpTrack || !time || !out) return 0;
  PathComponent_Calc(mpContainer, mpTrack, time, cursor, out);
  return 1;
}

// A current time of -1 marks a point not yet on the rail, so the first target is taken whole
// instead of being approached at the follow rate.
void RailCameraComponent::Target(const V_t* point) {
  float t = 0.0f;
  FindClosestPoint(point, &t, nullptr);
  mTargetTime = t;
  if (mCurrentTime == -1.0f) mCurrentTime = mTargetTime;
}

void RailCameraComponent::GetClosestPosition(V_t* out, const V_t* point) {
  if (!mpTrack) return;
  Target(point);
  // CalcPosition takes the time by pointer, so it gets a copy and mCurrentTime stays as it was.
  float t = mCurrentTime;
  CalcPosition(&t, &mCursor, out);
}

float RailCameraComponent::GetClosestTime(const V_t* point) {
  if (!mpTrack) return 0.0f;
  Target(point);
  const float duration = GetDuration();
  // A time of 30 in a duration of 120 gives 0.25; a duration of 0 gives 0 instead of a division by
  // zero.
  return duration != 0.0f ? mCurrentTime / duration : 0.0f;
}

void RailCameraComponent::GetPositionAtTime(V_t* out, float fraction) {
  if (!mpTrack) return;
  if (mCurrentTime == -1.0f) mCurrentTime = mTargetTime = fraction;
  float t = fraction * GetDuration();
  CalcPosition(&t, &mCursor, out);
}

RailCameraComponentFactory::RailCameraComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RailCameraComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RailCameraComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RailCameraComponent::kType, (int)RailCameraComponent::kParamBytes,
                                  aRailCameraComponentStructDesc, RailCameraComponent::kNumParams);
}

// Gives null when memory runs out instead of throwing, so the caller has to test the result.
Component* RailCameraComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) RailCameraComponent(name, container, params);
}
