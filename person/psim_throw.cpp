// The throw: the person plays its throw, makes its throw object in the hand on the
// release note and, the frame after, launches it on a ballistic arc that reaches the
// target at the asked horizontal speed.
#include <cmath>

#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "anim/notetrack.h"
#include "components/gameplay/physicalcomponents.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkworld.h"
#include "resources/rominstancestr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMoveThrow = 199;
constexpr u32 kThrownObjectProperty = 0x007269B7;
constexpr float kGravity = 9.8f;
constexpr float kHalfPi = 1.5707964f;

}  // namespace

int PersonSim::DoThrow(const V_t* target, float speed) {
  switch (mState) {
    case kStateUserAnim:
      ChangeStateNow(kStateIdle);
      break;
    case kStateIdle:
    case kStateRun:
      break;
    default:
      return 0;
  }
  mThrowSpeed = speed;
  mThrowTarget = *target;
  // Too steep above the thrower's up axis: refused.
  V_t d = Sub(*target, mPos);
  const float l = Length(d);
  d = l > 0.0f ? Scale(d, 1.0f / l) : Vec(0, 0, 0);
  const V_t up = Vec(mMtx.m[4], mMtx.m[5], mMtx.m[6]);
  if (180.0f * Dot(d, up) / kHalfPi > (float)mpDesc->throwThrowanglelimit) return 0;
  ChangeStateNow(kStateThrow);
  return 1;
}

void PersonSim::EnterThrow() {
  mpThrownObject = nullptr;
  mThrowSubState = 0;
  mThrowTime = 0.0f;
}

void PersonSim::StateThrow() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  switch (mThrowSubState) {
    case 1:
      mThrowSubState = 2;
      break;
    case 2: {
      if (!mThrowObjectId) mRequestedState = kStateIdle;  // nothing to throw
      const u32 note = (u32)Notetrack_GetNoteFlag((int)(u32)mpDesc->throwNote);
      const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMainAnim() : 0u;
      if (mThrowObjectId && note && (notes & note)) {
        // In the hand; a body without the marker makes it at the person.
        Mtx_t at = mDrawMtx;
        if (const Mtx_t* marker = GetMarkerMtx(SkelMarker_GetSkelMarker((int)(u32)mpDesc->throwMarker)))
          Anim_MtxMul(&at, marker, &mDrawMtx);
        if (RomInstanceStr* rom = RomInstanceStr::Create((u32)mThrowObjectId, 0, 0)) {
          // Kept when let go: the thrown object lives on by itself.
          mpThrownObject = ComponentContainerMgr::CreateContainer(&at, rom, 0, 0, nullptr);
          rom->Delete(0);
        }
        if (mpThrownObject) {
          mpThrownObject->SetLocalMtx(&at);
          mpThrownObject->SetFlags(ComponentContainer::kMovable);
        }
        mThrowSubState = 3;
      }
      mThrowTime -= mDt;
      if (mThrowTime <= 0.0f) mRequestedState = kStateIdle;
      break;
    }
    case 3:
      LaunchThrownObject();
      mThrowTime -= mDt;
      mThrowSubState = 4;
      break;
    case 4:
      mThrowTime -= mDt;
      if (mThrowTime <= 0.0f) {
        ReleaseContainer(mpThrownObject);
        mRequestedState = kStateIdle;
      }
      break;
    default:
      mMove = kMoveThrow;
      PlayAnim(kMoveThrow, 0.0f, ThrowAnimCB, this);  // refused: asked again next frame
      break;
  }
}

// The launch impulse: horizontal speed towards the target, and the upward speed that
// brings the object to the target's height when it gets there.
void PersonSim::LaunchThrownObject() {
  if (!mpThrownObject) return;
  auto* physical =
      static_cast<PhysicalDynamicComponent*>(mpThrownObject->GetComponentByType(PhysicalDynamicComponent::kType));
  hkRigidBody* body = physical ? physical->GetRigidBody() : nullptr;
  if (!body) return;
  HavokPhysics::SetObjectProperty(body, kThrownObjectProperty, mpThrownObject);
  const Mtx_t* m = mpThrownObject->GetLocalMtx();
  const V_t from = Vec(m->m[12], m->m[13], m->m[14]);
  const V_t d = Sub(mThrowTarget, from);
  const float h = std::sqrt(d.x * d.x + d.z * d.z);
  // Straight above or below the hand there is no arc to fly: the object is let go as it is.
  if (h <= 0.0f || mThrowSpeed <= 0.0f) return;
  const float t = h / mThrowSpeed;
  const V_t flat = Vec(d.x, 0.0f, d.z);
  V_t v;
  V_SetLength(&v, &flat, mThrowSpeed);
  v.y = d.y / t + 0.5f * kGravity * t;
  const float mass = body->getMotion()->getMass();
  body->activate();
  body->getMotion()->applyPointImpulse(hkVector4{v.x * mass, v.y * mass, v.z * mass, 0.0f},
                                       hkVector4{from.x, from.y, from.z, 0.0f});
}

void PersonSim::ExitThrow() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  ReleaseContainer(mpThrownObject);
}

void PersonSim::ThrowAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mThrowSubState;
  p->mThrowTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
