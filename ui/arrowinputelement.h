// The arrow input element of the overlay: a timed prompt to press one direction on the pad.
// Its fill (the arrow texture) grows from one edge of the backdrop (the element's name) as
// the time runs; the first direction pressed, or the time running out, is reported once to
// the script's completion function: the progress (0..1) for the asked direction, -1 for
// another one or for no press in time. After answering it keeps drawing its last progress
// until a script removes it.
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

class ArrowInputElement : public OverlayElement {
 public:
  static constexpr const char* kScaleClass = "ArrowInputElement";
  static constexpr const char* kClassName = "arrowinputelement";
  enum Direction { kUp = 0, kRight = 1, kDown = 2, kLeft = 3, kNoDirection = -1 };
  // The pressed-button bits, in the order they are tested.
  static constexpr u32 kButtonBits[4] = {0x40000000, 0x20000000, 0x10000000, 0x80000000};
  static constexpr f32 kMinTimeLimit = 0.1f, kMaxTimeLimit = 60.0f;  // seconds

  // Position and size in pixels, size given as height then width. A direction name outside
  // the four is reported and gives a prompt that accepts no press (any press, or the time
  // running out, answers -1) and draws no fill. The completion function is held until it
  // has been called or the element goes.
  ArrowInputElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer,
                    const Corvanth::Crc32* arrow, int directionCrc, float timeLimit, VM::VMObject* completion);
  ~ArrowInputElement() override;

  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  // The backdrop, then the fill over the part the progress has covered.
  void RenderElement() override;
  // Runs the effects; with an input record and not yet answered, counts the time and looks
  // for a press. The call to the completion function is the last thing it does (the script
  // may remove the element).
  void Update(Input* input, float dt, int menuActive) override;

  // The direction of a direction CRC, kNoDirection for others.
  static int DirectionOf(int directionCrc);
  // The fill's corners (bottom-left, bottom-right, top-left, top-right) for the element's
  // corners c after the effects, the direction and the progress p; false for no direction.
  static bool FillCorners(int direction, f32 p, const f32 (*c)[2], f32 (*out)[2]);

  u32 mArrowTexture;
  VM::VMObject* mpCompletion;  // locked while held
  f32 mProgress;               // elapsed / time limit: the fill and the scale methods' value
  f32 mTimeLimit;              // seconds
  f32 mElapsed;                // seconds counted while waiting
  s32 mDirection;
  s32 mAnswered;
};
