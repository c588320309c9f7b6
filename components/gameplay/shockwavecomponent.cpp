#include "components/gameplay/shockwavecomponent.h"

namespace {

int InSphere(const V_t& centre, float radius, const V_t* pos) {
  const V_t d = Corvanth::Math::Sub(*pos, centre);
  return Corvanth::Math::Dot(d, d) <= radius * radius ? 1 : 0;
}

}  // namespace

int ShockwaveComponent::InDamageRegion(const V_t* pos) const { return InSphere(mCentre, mRadius, pos); }
