// The rocking rhythm meter of the overlay: so far a picture that keeps its rectangle,
// layer, lamp textures and placement, rhythm, rates, threshold and progress and draws
// nothing.
#pragma once
#include "ui/plainelement.h"

class RockingRhythmElement : public PlainElement<RockingRhythmElement> {
 public:
  static constexpr const char* kClassName = "rockingrhythmelement";
  static constexpr int kTypeCrc = (int)0xB5CD9AF7;
  // Positions and sizes in pixels; rhythm in radians per second.
  RockingRhythmElement(const Corvanth::Crc32* name, int lampOff, int lampOn, float x, float y, float width,
                       float height, float lampX, float lampY, float lampWidth, float lampHeight, float rhythm,
                       float growthRate, float decayRate, float threshold, float progress, int layer)
      : PlainElement(name, x, y, height, width, layer),
        maLampTexture{(u32)lampOff, (u32)lampOn},
        maLamp{lampX, lampY, lampWidth, lampHeight},
        mRhythm(rhythm),
        mGrowthRate(growthRate),
        mDecayRate(decayRate),
        mThreshold(threshold),
        mProgress(progress) {}
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || PlainElement::IsNomvexType(typeCrc); }

  u32 maLampTexture[2];  // off, on
  f32 maLamp[4];         // offset x, offset y, width, height
  f32 mRhythm;
  f32 mGrowthRate;
  f32 mDecayRate;
  f32 mThreshold;
  f32 mProgress;
};
