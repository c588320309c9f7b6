// How deep the bodies of the vehicles in the pool reach into each other, for the session
// replays: a car's body box against an airplane's, across the ground where their heights meet.
#pragma once

#include <algorithm>
#include <cmath>

#include "player/vehicle.h"

namespace vehiclebodies {

// The least overlap of two boxes (centre and half extents in the frames of m and n) along
// the four axes across the ground of their frames; negative when they are apart.
inline float Overlap(const Mtx_t& m, const V_t& mc, const V_t& mh, const Mtx_t& n, const V_t& nc, const V_t& nh) {
  V_t a, b;
  Mtx_MulV(&m, &mc, &a);
  Mtx_MulV(&n, &nc, &b);
  if (a.y - mh.y > b.y + nh.y || b.y - nh.y > a.y + mh.y) return -1.0f;
  const float axes[4][2] = {{m.m[0], m.m[2]}, {m.m[8], m.m[10]}, {n.m[0], n.m[2]}, {n.m[8], n.m[10]}};
  float least = 1e9f;
  for (const auto& u : axes) {
    const float l = std::hypot(u[0], u[1]);
    if (l < 1e-4f) continue;
    const float ux = u[0] / l, uz = u[1] / l;
    auto reach = [ux, uz](const Mtx_t& f, const V_t& h) {
      return h.x * std::fabs(f.m[0] * ux + f.m[2] * uz) + h.z * std::fabs(f.m[8] * ux + f.m[10] * uz);
    };
    least = std::min(least, reach(m, mh) + reach(n, nh) - std::fabs((b.x - a.x) * ux + (b.z - a.z) * uz));
  }
  return least;
}

}  // namespace vehiclebodies

// The deepest a car's body in the pool reaches into an airplane's in the pool (0 when none does).
inline float CarsIntoAirplanes() {
  VehicleMgr* mgr = VehicleMgr::mpMgr;
  if (!mgr) return 0.0f;
  float worst = 0.0f;
  for (int pk = 2; pk < 4; ++pk)
    for (int p = 0; p < mgr->maCapacity[pk]; ++p) {
      const VehicleMgr::Slot& ps = mgr->maSlots[pk][p];
      const auto* plane = dynamic_cast<const Airplane*>(ps.vehicle);
      V_t pc, ph;
      if (!ps.inUse || !plane || !plane->mLook.GetBox(&pc, &ph)) continue;
      for (int ck = 0; ck < 2; ++ck)
        for (int c = 0; c < mgr->maCapacity[ck]; ++c) {
          const VehicleMgr::Slot& cs = mgr->maSlots[ck][c];
          const auto* car = dynamic_cast<const Car*>(cs.vehicle);
          V_t cc, ch;
          if (!cs.inUse || !car || !car->mLook.GetBox(&cc, &ch)) continue;
          worst = std::max(worst, vehiclebodies::Overlap(*plane->GetMatrix(), pc, ph, *car->GetMatrix(), cc, ch));
        }
    }
  return worst;
}
