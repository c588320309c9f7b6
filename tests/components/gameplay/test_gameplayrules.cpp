// The rules of the gameplay components that persons rely on: the push box's interaction
// frame and motion types, and the attack listener's hits.
#include <gtest/gtest.h>

#include <cmath>

#include "components/gameplay/listenercomponents.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/pushboxcomponent.h"
#include "components/gameplay/scriptclasses.h"
#include "components/gameplay/splinepathcomponent.h"
#include "components/gameplay/usecomponents.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkshape.h"
#include "platform/physkit/hkworld.h"
#include "tests/physics/componentholder.h"

namespace {

TEST(PushBox, TheNearestSidesFrameFacesTheBox) {
  PushBoxComponent box;  // no container: the box stands at the origin
  box.maInteractPoints[0] = {0, 0.5f, -1};
  const V_t near = {0.2f, 0, -3};
  const Mtx_t* f = box.GetNearestInteract(&near);
  EXPECT_EQ(box.mSide, 0);
  // From (0, 0.5, -1) to the box: (0, -0.5, 1) / |...|; z its horizontal part.
  const float l = std::sqrt(1.25f);
  EXPECT_NEAR(f->m[8], 0.0f, 1e-6f);
  EXPECT_NEAR(f->m[9], 0.0f, 1e-6f);
  EXPECT_NEAR(f->m[10], 1.0f / l, 1e-6f);
  EXPECT_EQ(f->m[5], 1.0f);
  // x: the unit cross product of up and that vector.
  EXPECT_NEAR(f->m[0], 1.0f, 1e-6f);
  EXPECT_NEAR(f->m[2], 0.0f, 1e-6f);
  EXPECT_EQ(f->m[13], 0.5f);
  EXPECT_EQ(f->m[14], -1.0f);
  // While pushed the side is kept.
  box.SetPushing(1);
  const V_t other = {3, 0, 0};
  box.GetNearestInteract(&other);
  EXPECT_EQ(box.mSide, 0);
  box.SetPushing(0);
  box.GetNearestInteract(&other);
  EXPECT_EQ(box.mSide, 1);
}

TEST(PushBox, PushingMakesTheBodyKeyframed) {
  HavokPhysics::Create();
  hkSphereShape* shape = new hkSphereShape(0.5f);
  const V_t at = {0, 0, 0};
  hkRigidBody* body =
      HavokPhysics::CreateRigidBody(shape, &at, nullptr, 0, hkMotion::MOTION_DYNAMIC, 1, 0, 0, 0, 0, nullptr, nullptr);
  shape->removeReference();
  ASSERT_NE(body, nullptr);
  PushBoxComponent box;
  box.mpBody = body;
  box.SetPushing(1);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_KEYFRAMED);
  EXPECT_EQ((int)hkMotion::MOTION_KEYFRAMED, 6);
  EXPECT_EQ(box.mPushing, 1);
  box.SetPushing(0);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_DYNAMIC);
  EXPECT_EQ((int)hkMotion::MOTION_DYNAMIC, 1);
  EXPECT_EQ(box.mPushing, 0);
  body->removeReference();
  HavokPhysics::Destroy();
}

TEST(AttackListener, HitsOnlyWhenEnabledAndTheKindsMatch) {
  physicstest::Holder holder;
  AttackListenerComponent l;
  holder.Add(&l);
  physicstest::Listen(l, 0x01 | 0x08);  // melee, air stomp
  l.Hit(0x02);
  EXPECT_EQ(holder.log.Count(physicstest::kHitMsg), 0);
  l.Hit(0x08 | 0x04);
  EXPECT_EQ(holder.log.Count(physicstest::kHitMsg), 1);
  l.mActive = 0;
  l.Hit(0x01);
  EXPECT_EQ(holder.log.Count(physicstest::kHitMsg), 1);
  StruggleComponent s;
  s.mNeedsPowerUp = 1;
  EXPECT_EQ(s.StartStruggleEvent(0), 0);
  EXPECT_EQ(s.StartStruggleEvent(1), 1);
}

}  // namespace
