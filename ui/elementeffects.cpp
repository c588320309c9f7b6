/*
 * Holds the shared defaults of the effects and their rectangle corner helper.
 */
#include "ui/elementeffects.h"

// mFinished starts at 1, so an effect that runs over time must clear it in its constructor.
ElementEffects::ElementEffects(int priority, int blocking)
    : mPriority((s8)priority), mRemove(0), mBlocking((s8)blocking), mFinished(1) {}

ElementEffects::~ElementEffects() {}

u32 ElementEffects::GetName() { return 0; }

void ElementEffects::UpdatePosition() {}

void ElementEffects_RectCorner(float x, float y, float width, float height, int corner, float* outX, float* outY) {
  *outX = (corner & 1) ? x + width : x;
  *outY = (corner & 2) ? y + height : y;
}
