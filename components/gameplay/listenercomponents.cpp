#include "components/gameplay/listenercomponents.h"

#include "objects/componentcontainer.h"

void AttackListenerComponent::Hit(int kinds) {
  if (!mEnabled || !(kinds & mAttackMask)) return;
  ++mHits;
  if (mpContainer && mHitMsg) mpContainer->SendMsg(mHitMsg, 0);
}
