// Objects that persons use, ride and fight over: interactions, struggles, zip lines,
// swing ropes (components/gameplay/swingropecomponent.h) and grapple targets
// (components/gameplay/grappletargetcomponent.h).
// Declared for the person's states; the behaviour of those still declared here comes
// with the gameplay components, and until then they accept nothing.
#pragma once
#include "anim/animtrack.h"
#include "components/gameplay/grappletargetcomponent.h"
#include "components/gameplay/swingropecomponent.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"

class InteractComponent : public Component {
 public:
  // Accepted when the mode is the object's own (none until it has one).
  int Activate(int mode, PersonSim*) { return mInteractMode && mode == mInteractMode ? 1 : 0; }
  void GetAnimPos(V_t* position, V_t* facing) {
    *position = mAnimPos;
    *facing = mAnimDir;
  }
  // The person's reports: each phase's end and the loop's notes. They do nothing yet; the
  // object keeps how often it was told each.
  enum Message { kInAnimationDone, kNote, kLoopAnimationDone, kOutAnimationDone, kNumMessages };
  void SendInAnimationDoneMessage() { ++maMessages[kInAnimationDone]; }
  void SendNoteMessage() { ++maMessages[kNote]; }
  void SendLoopAnimationDoneMessage() { ++maMessages[kLoopAnimationDone]; }
  void SendOutAnimationDoneMessage() { ++maMessages[kOutAnimationDone]; }

  // The person's in, loop and out animations (0 none; no loop animation: the object is
  // used by activation alone) and how often the loop plays.
  u32 mInAnim = 0;
  u32 mAnim = 0;
  u32 mOutAnim = 0;
  int mAnimLoops = 1;
  int mInteractMode = 0;
  V_t mAnimPos = {0, 0, 0};
  V_t mAnimDir = {0, 0, 1};
  int maMessages[kNumMessages] = {};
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
  // What the person struggling with it takes from it: the damage of a lost struggle and
  // per second of struggling, the rates, the intro, loop, won and lost animations (0
  // none), where it pulls the person to and the way the person faces it.
  float mDamage = 0.0f;
  float mDamagePerSec = 0.0f;
  float mDecay = 0.0f;
  float mGrowth = 0.0f;
  u32 maAnims[4] = {};
  V_t mPosition = {0, 0, 0};
  V_t mForward = {0, 0, 1};
  int mCanLose = 1;    // clear: the progress stays at 0 instead of losing
  int mNoCancel = 0;   // set: the person cannot give up
};

// A zip line: a track of positions in its container's frame (in the world without a
// container), the ride speed in track ticks a second, the unit direction from the
// track's last key to its first, and the persons riding it. Until the component comes
// with the gameplay components, the track, speed and direction are given by the fields.
class ZipLineComponent : public Component {
 public:
  // The world position of the track at the time.
  void GetPosVec(V_t* out, float time, unsigned short) {
    float value[7] = {};
    if (mpTrack) AnimTrack_Interp(mpTrack, &mCursor, &time, value);
    const V_t local = {value[0], value[1], value[2]};
    if (mpContainer)
      Mtx_MulV(mpContainer->GetWorldMtx(), &local, out);
    else
      *out = local;
  }
  // The time of the track's last key (0 without keys).
  float GetStop() const {
    const u32 keys = mpTrack ? AnimTrack_NumKeys(mpTrack) : 0;
    return keys ? AnimTrack_KeyTime(mpTrack, keys - 1) : 0.0f;
  }
  // Links the person in front of the riders and stores the line in it.
  void AddPerson(PersonSim* person) {
    if (!person || person->mpZipLine == this) return;
    if (person->mpZipLine) person->mpZipLine->RemovePerson(person);
    person->mpZipLine = this;
    person->mpNextZipLineRider = mpRiders;
    mpRiders = person;
  }
  // Unlinks the person and clears its line and next rider.
  void RemovePerson(PersonSim* person) {
    for (PersonSim** link = &mpRiders; *link; link = &(*link)->mpNextZipLineRider) {
      if (*link != person) continue;
      *link = person->mpNextZipLineRider;
      break;
    }
    if (person && person->mpZipLine == this) {
      person->mpZipLine = nullptr;
      person->mpNextZipLineRider = nullptr;
    }
  }

  const AnimTrack* mpTrack = nullptr;
  u16 mCursor = 0;
  float mSpeed = 0.0f;
  V_t mDirection = {0, 0, 0};
  PersonSim* mpRiders = nullptr;
};

