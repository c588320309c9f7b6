// The text manager: lines of screen text queued during the frame and drawn in its text pass.
#pragma once
#include "core/types.h"

struct Fontset;

class glTextMgr {
 public:
  static void Create();
  static void Destroy();
  // Puts a font set into a free slot (null or one already in a slot: nothing).
  static void AddFont(Fontset* set);
  // Selects the slot holding the set.
  static void SetFont(Fontset* set);
  // Queues one line of formatted text for this frame's text pass.
  static void print(f32 x, f32 y, f32 r, f32 g, f32 b, f32 a, u32 align, const char* format, ...);
  // The text pass (a render callback).
  static void Render(void* data);
};
