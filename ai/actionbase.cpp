#include "ai/actionbase.h"

#include "ai/aicallrecord.h"

#include <algorithm>
#include <cmath>
#include <numbers>

f32 ActionUtilsInterpAngle(f32 current, f32 target, f32 step) {
  constexpr f32 kPi = std::numbers::pi_v<f32>;
  const auto wrap = [](f32 a) { return a > kPi ? a - 2.0f * kPi : a < -kPi ? a + 2.0f * kPi : a; };
  target = wrap(target);
  current = wrap(current);
  f32 diff = target - current;
  if (std::fabs(diff) > kPi) diff = (std::fabs(diff) - 2.0f * kPi) * (diff >= 0.0f ? 1.0f : -1.0f);
  return current + std::min(step, 1.0f) * diff;
}

void ActionMemPool::Initialize() { AiCallRecord::Note("ActionMemPool::Initialize"); }
void ActionMemPool::Destroy() { AiCallRecord::Note("ActionMemPool::Destroy"); }
