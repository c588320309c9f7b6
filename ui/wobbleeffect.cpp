/*
 * Moves four points in straight lines at constant speed, each leg starting at the previous target.
 * Update advances the clocks and picks new targets, while GetVert only interpolates. The element's
 * corners are read when a target is picked, so UpdatePosition restarts every point after the
 * element moves.
 */
#include "ui/wobbleeffect.h"

#include <cmath>

#include "core/qornrand.h"
#include "ui/overlayelement.h"

namespace {

// The element corner each point follows, and the point of each corner.
constexpr int kPointCorner[4] = {0, 2, 3, 1};
// Inverse of kPointCorner, so both must change together: point 1 follows corner 2, and corner 2
// reads point 1.
constexpr int kCornerPoint[4] = {0, 3, 1, 2};

}  // namespace

WobbleEffect::WobbleEffect(OverlayElement* element, float amplitude, float speed)
    : ElementEffects(kPriority, 1), mpElement(element), mAmplitude(amplitude), mSpeed(speed), maPoints{} {
  mFinished = 0;
  UpdatePosition();
}

WobbleEffect::~WobbleEffect() {}

u32 WobbleEffect::GetName() { return kName; }

void WobbleEffect::NewTarget(int point) {
  WobblePoint& p = maPoints[point];
  const OverlayElement* e = mpElement;
  float cx, cy;
  ElementEffects_RectCorner(e->mX, e->mY, e->mWidth, e->mHeight, kPointCorner[point], &cx, &cy);
  p.fromX = p.toX;
  p.fromY = p.toY;
  // The random factor spans -50 to 50, keeping each offset within the amplitude: amplitude 4 and
  // factor 25 give 2.
  p.toX = cx + mAmplitude * 0.02f * (float)(QornRand_Rand() % 101 - 50);
  p.toY = cy + mAmplitude * 0.02f * (float)(QornRand_Rand() % 101 - 50);
  const float dx = p.toX - p.fromX;
  const float dy = p.toY - p.fromY;
  p.duration = std::sqrt(dx * dx + dy * dy) / mSpeed;
  p.elapsed = 0.0f;
}

void WobbleEffect::Update(float dt) {
  for (int i = 0; i < 4; ++i) {
    WobblePoint& p = maPoints[i];
    p.elapsed += dt;
    if (p.elapsed >= p.duration) NewTarget(i);
  }
}

void WobbleEffect::UpdatePosition() {
  for (int i = 0; i < 4; ++i) {
    NewTarget(i);
    // Marks the leg as expired, so the Update below picks again and the first random spot becomes
    // the start instead of the old target.
    maPoints[i].elapsed = 1.0f;
    maPoints[i].duration = 0.0f;
  }
  Update(0.0f);
}

void WobbleEffect::GetVert(int corner, float* x, float* y) {
  const WobblePoint& p = maPoints[kCornerPoint[corner & 3]];
  // A move without length or time stands at its start.
  const float f = p.duration > 0.0f ? p.elapsed / p.duration : 0.0f;
  if (!std::isfinite(f)) {
    *x = p.fromX;
    *y = p.fromY;
    return;
  }
  *x = p.fromX + (p.toX - p.fromX) * f;
  *y = p.fromY + (p.toY - p.fromY) * f;
}
