// The listeners that persons notify: collisions with a person and attacks. Their messages
// and lists come with the gameplay components.
#pragma once
#include "components/gameplay/collisionlistenercomponent.h"
#include "core/qornmath.h"
#include "objects/component.h"

class AttackListenerComponent : public Component {
 public:
  static constexpr int kType = 0x186AB9B8;

  int GetType() override { return kType; }
  // Sends the hit message to the own container when enabled and the kinds share a bit
  // with the attack mask (0x01 melee, 0x02 spin, 0x04 magic, 0x08 air stomp, 0x10 charge
  // run).
  void Hit(int kinds);

  int mEnabled = 1;
  int mAttackMask = 0;
  int mHitMsg = 0;
  int mHits = 0;
};
