// Push boxes, so far what persons ask of them: a box with four interaction points (in
// its container's frame), pushed by a person. The box's own movement, terrain following
// and sounds come with the gameplay components.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class PersonSim;
class hkRigidBody;

class PushBoxComponent : public Component {
 public:
  static constexpr int kType = (int)0x9DE347FC;  // "pushbox"
  int GetType() override { return kType; }
  // The interaction frame of one side: unless the box is being pushed, first the side
  // whose interaction point is nearest to pos. Its z axis is the horizontal part of the
  // unit vector from the point to the box's position, y is up, x the unit cross product of
  // up and that vector, the position row the point.
  const Mtx_t* GetNearestInteract(const V_t* pos);
  // Records the wanted push and derives the box's push direction from it.
  void SetPushDirection(const V_t* pos, const V_t* push);
  // The push force: the push direction times the push strength.
  void ApplyPushForce();
  // On: the body becomes keyframed (motion type 6) and the box is marked as pushed; off:
  // dynamic again (motion type 1) and the mark cleared.
  void SetPushing(int on);
  void StopPushing();
  void SetInUse(PersonSim* person) { mpUser = person; }
  void SendEnterMessage();
  void SendExitMessage();

  V_t maInteractPoints[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
  int mSide = 0;
  int mPushing = 0;
  int mPushable = 1;
  int mStopped = 0;
  V_t mWantedPush = {0, 0, 0};
  V_t mPushDirection = {0, 0, 0};
  V_t mPushForce = {0, 0, 0};
  float mPushStrength = 1.0f;
  int mEnterMsg = 0;
  int mExitMsg = 0;
  hkRigidBody* mpBody = nullptr;
  PersonSim* mpUser = nullptr;  // the person using it (in use)
  Mtx_t mInteract;
  u32 mPromptKey = 0;  // shown while the hero is near, and while pushing
  u32 mSecondPromptKey = 0;
};
