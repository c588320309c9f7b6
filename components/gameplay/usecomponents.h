// Objects that persons use, ride and fight over: interactions, struggles, zip lines,
// swing ropes, grapple targets and lasers. Declared for the person's states; their
// behaviour comes with the gameplay components, and until then they accept nothing.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class PersonSim;

class InteractComponent : public Component {
 public:
  // Accepted when the mode is the object's own (none until it has one).
  int Activate(int mode, PersonSim*) { return mInteractMode && mode == mInteractMode ? 1 : 0; }
  void GetAnimPos(V_t* position, V_t* facing) {
    *position = mAnimPos;
    *facing = mAnimDir;
  }
  void SendInAnimationDoneMessage() {}
  void SendNoteMessage() {}
  void SendLoopAnimationDoneMessage() {}
  void SendOutAnimationDoneMessage() {}

  // The person's in, loop and out animations (0 none; no loop animation: the object is
  // used by activation alone) and how often the loop plays.
  u32 mInAnim = 0;
  u32 mAnim = 0;
  u32 mOutAnim = 0;
  int mAnimLoops = 1;
  int mInteractMode = 0;
  V_t mAnimPos = {0, 0, 0};
  V_t mAnimDir = {0, 0, 1};
};

enum StruggleStatus { kStruggleEnded = 0, kStruggleIntro, kStruggling, kStruggleWon, kStruggleLost };

class StruggleComponent : public Component {
 public:
  int StartStruggleEvent(int hasPowerUp) { return mNeedsPowerUp && !hasPowerUp ? 0 : 1; }
  float GetStruggleStartPos() const { return mStartPos; }
  void SetStatus(StruggleStatus status) { mStatus = status; }
  void SetAnimPos(float pos) { mAnimPos = pos; }

  int mNeedsPowerUp = 0;
  float mStartPos = 0.5f;
  StruggleStatus mStatus = kStruggleEnded;
  float mAnimPos = 0.0f;
};

class ZipLineComponent : public Component {
 public:
  void GetPosVec(V_t* out, float, unsigned short) { *out = {0, 0, 0}; }
  float GetStop() const { return 0.0f; }
  void AddPerson(PersonSim*) {}
  void RemovePerson(PersonSim*) {}
};

class SwingRopeComponent : public Component {
 public:
  int StartSwinging(PersonSim*, const V_t*, const V_t*) { return 0; }
  void EndSwinging() {}
  void AutoCeaseSwing() {}
  void CeaseSwing(float) {}
  void SetSwingVel(const V_t*, float) {}
  int SetClimbVel(float) { return 0; }
  float GetSwingingPosition() const { return 0.5f; }
  void GetSwingDir(V_t* out) const { *out = {0, 0, 1}; }
  void GetSwingVel(V_t* out) const { *out = {0, 0, 0}; }
  int mSwinging = 0;
};

class GrappleTargetComponent : public Component {
 public:
  const Mtx_t* GetGrappleMtx() const { return nullptr; }
  int mHoldsOn = 0;
  float mHoldTime = 0.0f;
};

class LaserComponent : public Component {};
