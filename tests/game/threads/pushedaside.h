// The persons pushed aside lately, by the hero or by a car: a walker the hero shoulders aside,
// or one stepping out of a moving car's way (a person in its way steps out sideways, as far as
// the ground lets it, which at a kerb may be onto the road), may come a little onto the road,
// which is the hero's or the car's doing, not the walker's walk. A person touches the hero when
// their rounds (their proxies' radii) come within kTouch of each other across the ground,
// within a figure's height up or down; it counts as pushed from that touch, or from the last
// frame it was stepping out of a car's way, until kAfter seconds after, time a walker has to
// walk back onto its sidewalk.
#pragma once

#include <cmath>
#include <map>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "player/playermgr.h"

class PushedAside {
 public:
  static constexpr float kTouch = 0.15f;
  static constexpr float kAfter = 2.0f;
  static constexpr float kFigureHeight = 1.8f;

  // A frame of dt seconds: the persons touching the hero or stepping out of a car's way now.
  void Observe(float dt) {
    mClock += dt;
    if (!PersonSimMgr::mpMgr) return;
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (hero && !hero->mpDesc) hero = nullptr;
    for (const auto& pool : PersonSimMgr::mpMgr->maPools)
      for (int i = 0; pool.mpSlots && i < pool.mCapacity; ++i) {
        const PersonSim* p = pool.mpSlots[i].mInUse ? pool.mpSlots[i].mpPerson : nullptr;
        if (!p || p == hero || !p->mpDesc) continue;
        if (p->mState == PersonSim::kStateBumped && p->mBumpedAside) mPushed[p] = mClock;
        if (!hero) continue;
        const float reach = hero->mpDesc->objectProxyradius + p->mpDesc->objectProxyradius + kTouch;
        if (std::hypot(p->mPos.x - hero->mPos.x, p->mPos.z - hero->mPos.z) < reach &&
            std::fabs(p->mPos.y - hero->mPos.y) < kFigureHeight)
          mPushed[p] = mClock;
      }
  }

  // Whether the person is the hero's or a car's to answer for now: pushed within the last kAfter s.
  bool Lately(const PersonSim* p) const {
    const auto it = mPushed.find(p);
    return it != mPushed.end() && mClock - it->second <= kAfter;
  }

 private:
  float mClock = 0.0f;
  std::map<const PersonSim*, float> mPushed;  // (a pool's slot may be reused: a later push renews it)
};
