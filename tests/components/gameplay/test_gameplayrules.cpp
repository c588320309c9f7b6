// The rules of the gameplay components that persons rely on: the attack listener's hits.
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

// Hits are observed as kHitMsg entries in the holder's log. The count is cumulative, so a refused
// hit shows as an unchanged number.
TEST(AttackListener, HitsOnlyWhenEnabledAndTheKindsMatch) {
  physicstest::Holder holder;
  AttackListenerComponent l;
  holder.Add(&l);
  physicstest::Listen(l, 0x01 | 0x08);  // melee, air stomp
  l.Hit(0x02);
  EXPECT_EQ(holder.log.Count(physicstest::kHitMsg), 0);
  // One shared bit is enough: 0x0C & 0x09 leaves 0x08, while 0x02 & 0x09 above leaves nothing.
  l.Hit(0x08 | 0x04);
  EXPECT_EQ(holder.log.Count(physicstest::kHitMsg), 1);
  l.mActive = 0;
  // This kind is in the mask, so only the cleared mActive can refuse it.
  l.Hit(0x01);
  EXPECT_EQ(holder.log.Count(physicstest::kHitMsg), 1);
  StruggleComponent s;
  // With the parameter set, the argument alone decides between 0 and 1.
  s.SetParam(StruggleComponent::kAtForcedOnly, 1);
  EXPECT_EQ(s.StartStruggleEvent(0), 0);
  EXPECT_EQ(s.StartStruggleEvent(1), 1);
}

}  // namespace
