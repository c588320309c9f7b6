// The persons the hero touched lately: a walker the hero shoulders aside may be pushed a little
// onto the road, which is the hero's doing, not the walker's walk. A person touches the hero
// when their rounds (their proxies' radii) come within kTouch of each other across the ground,
// within a figure's height up or down; it counts as pushed by the hero from that touch until
// kAfter seconds after the last one, time a walker has to walk back onto its sidewalk.
#pragma once

#include <cmath>
#include <map>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "player/playermgr.h"

class HeroPushes {
 public:
  static constexpr float kTouch = 0.15f;
  static constexpr float kAfter = 2.0f;
  static constexpr float kFigureHeight = 1.8f;

  // A frame of dt seconds: the persons touching the hero now.
  void Observe(float dt) {
    mClock += dt;
    const PersonSim* hero = PlayerMgr::GetPersonSim(0);
    if (!hero || !hero->mpDesc || !PersonSimMgr::mpMgr) return;
    for (const auto& pool : PersonSimMgr::mpMgr->maPools)
      for (int i = 0; pool.mpSlots && i < pool.mCapacity; ++i) {
        const PersonSim* p = pool.mpSlots[i].mInUse ? pool.mpSlots[i].mpPerson : nullptr;
        if (!p || p == hero || !p->mpDesc) continue;
        const float reach = hero->mpDesc->objectProxyradius + p->mpDesc->objectProxyradius + kTouch;
        if (std::hypot(p->mPos.x - hero->mPos.x, p->mPos.z - hero->mPos.z) < reach &&
            std::fabs(p->mPos.y - hero->mPos.y) < kFigureHeight)
          mTouched[p] = mClock;
      }
  }

  // Whether the person is the hero's to answer for now: touched within the last kAfter s.
  bool Lately(const PersonSim* p) const {
    const auto it = mTouched.find(p);
    return it != mTouched.end() && mClock - it->second <= kAfter;
  }

 private:
  float mClock = 0.0f;
  std::map<const PersonSim*, float> mTouched;  // (a pool's slot may be reused: a later touch renews it)
};
