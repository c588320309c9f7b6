// Whether a rail airplane flies its rail nose first, watched over every frame a session test
// plays (sessionwatch.h runs it): an airplane in flight on its rail (the rail's flight started,
// the airplane's rail-flight simulation handed a plane matrix and not ended by its rider
// getting out) faces the way its rail goes on: its nose (the forward row of the airplane's
// matrix) within 10 degrees of the rail's way on (from the rail's last point to its newest; the
// rail turns a degree or two in a frame, and the airplane may take its matrix a frame late).
// Nothing is allocated in a frame that notes nothing new.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/qornmath.h"
#include "objects/component.h"
#include "player/carcomponent.h"
#include "player/railairplanecomponent.h"
#include "player/vehicle.h"

class RailFlightWatch {
 public:
  static constexpr float kAskew = 10.0f;  // degrees between the nose and the rail's way on

  // One frame, after it ran; `frame` names it in the findings.
  void Observe(int frame) {
    using namespace Corvanth::Math;
    for (int d = 0; d < kComponentDepths; ++d)
      for (Component* c = gRailAirplaneCompFact.First(d); c; c = c->mpNext) {
        const auto* rail = static_cast<const RailAirplaneComponent*>(c);
        Vehicle* plane = rail->IsFlying() && rail->mpAirplane ? rail->mpAirplane->mpVehicle : nullptr;
        const RailAirplaneSim* sim = plane ? plane->GetRailAirplaneSim() : nullptr;
        if (!sim || !sim->mFlown || LengthSq(rail->mBackDir) == 0.0f) continue;
        const Mtx_t& m = *plane->GetMatrix();
        const V_t nose = {m.m[8], m.m[9], m.m[10]};
        const float length = Length(nose);
        const float cosine = length > 0.0f ? -Dot(nose, rail->mBackDir) / (length * Length(rail->mBackDir)) : -1.0f;
        const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
        ++mFlown;
        if (angle > mMost.value) mMost = {angle, frame};
        if (angle <= kAskew) continue;
        if (!mAskew.count++) mAskew.first = frame;
        mAskew.last = frame;
        if (angle > mAskew.worst) {
          mAskew.worst = angle;
          mAskew.worstFrame = frame;
          mAskew.at = plane->GetPosition();
          mAskew.railTime = rail->mRailTime;
        }
      }
  }

  // The frames flown on a rail and the most the nose turned from the rail's way on.
  std::string Figures() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "frames of a rail airplane flown %d, its nose off its rail's way at most %.1f degrees (frame %d)",
                  mFlown, mMost.value, mMost.frame);
    return line;
  }

  // A line for the finding ("" when none).
  std::string Report() const {
    if (!mAskew.count) return "";
    char line[400];
    std::snprintf(
        line, sizeof line,
        "a rail airplane in flight facing more than 10 degrees off its rail's way on: %d frames from frame %d "
        "to %d; worst %.1f degrees at frame %d, at %.2f %.2f %.2f, its rail's time %.0f\n",
        mAskew.count, mAskew.first, mAskew.last, mAskew.worst, mAskew.worstFrame, mAskew.at.x, mAskew.at.y, mAskew.at.z,
        mAskew.railTime);
    return line;
  }

 private:
  struct Most {
    float value = 0.0f;
    int frame = -1;
  };
  struct Finding {
    int count = 0, first = -1, last = -1, worstFrame = -1;
    float worst = -1.0f, railTime = 0.0f;
    V_t at{};
  };
  int mFlown = 0;
  Most mMost;
  Finding mAskew;
};
