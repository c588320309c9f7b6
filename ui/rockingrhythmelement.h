// The rocking rhythm meter of the overlay: a target swings left and right in a set rhythm,
// the element's picture (its name is the texture) tilts with it, and a lamp lights on the
// side the target has reached. The player follows the swing with the Nunchuk stick; the
// progress grows while the stick matches the swing and decays all the time. Scripts make it
// with the overlay's "addrhythmmeter", poll "getprogress" and tune the rhythm and the rates.
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

class RockingRhythmElement : public OverlayElement {
 public:
  static constexpr const char* kClassName = "rockingrhythmelement";
  static constexpr int kTypeCrc = (int)0xB5CD9AF7;

  // Positions and sizes in pixels; the lamp offset places the right lamp's bottom-left
  // corner from the element's position (the left lamp is its mirror image); rhythm in
  // radians per second; phase and target start at 0.
  RockingRhythmElement(const Corvanth::Crc32* name, int lampOff, int lampOn, float x, float y, float width,
                       float height, float lampX, float lampY, float lampWidth, float lampHeight, float rhythm,
                       float growthRate, float decayRate, float threshold, float progress, int layer);
  ~RockingRhythmElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  // The picture standing on its bottom centre, leaning with the target (up to 45 degrees,
  // to the right for a positive target), then the right and the left lamp.
  void RenderElement() override;
  // Runs the effects; with an input record, advances the swing and the progress.
  void Update(Input* input, float dt, int menuActive) override;

  // The picture's tilt in radians (negative leans right).
  f32 Tilt() const;
  // Whether the right (side 1) or the left (side 0) lamp is lit.
  bool LampLit(int side) const;

  // ---- Script methods ----
  static void DSetRhythm(int nargs, int result);
  static void DGetProgress(int nargs, int result);
  static void DSetDecayRate(int nargs, int result);
  static void DSetGrowthRate(int nargs, int result);

  u32 mLampOff;        // texture of a lamp on a side the target is away from
  u32 mLampOn;         // texture of the lamp on the side the target has reached
  f32 maLampSize[2];   // width, height
  f32 maLampOffset[2];  // x, y
  f32 mRhythm;         // radians of phase per second
  f32 mPhase;          // 0..2 pi
  f32 mGrowthRate;     // progress per second while the stick matches
  f32 mDecayRate;      // progress lost per second, always
  f32 mThreshold;      // cosine level beyond which the target moves; also the lamps' level
  f32 mProgress;       // 0..1
  f32 mTarget;         // -1..1
};
