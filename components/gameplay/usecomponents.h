// Objects that persons use, ride and fight over: interactions
// (components/gameplay/interactcomponent.h), struggles, zip lines, swing ropes
// (components/gameplay/swingropecomponent.h) and grapple targets
// (components/gameplay/grappletargetcomponent.h).
// Declared for the person's states; the behaviour of those still declared here comes
// with the gameplay components, and until then they accept nothing.
#pragma once
#include "anim/animtrack.h"
#include "components/gameplay/grappletargetcomponent.h"
#include "components/gameplay/interactcomponent.h"
#include "components/gameplay/swingropecomponent.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"

enum StruggleStatus { kStruggleEnded = 0, kStruggleIntro, kStruggling, kStruggleWon, kStruggleLost };

class StruggleComponent : public Component {
 public:
  static constexpr int kType = 0x37FBDD34;  // "struggle"
  int GetType() override { return kType; }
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
  // What the hero reads: on, started without a button, the prompt to start and the one
  // shown while struggling.
  u8 mEnabled = 1;
  int mAutomatic = 0;
  u32 mPromptKey = 0;
  u32 mSecondPromptKey = 0;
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

