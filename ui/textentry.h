// The name-entry field of the debug pause menu (so far its face: the typed name starts as
// the given one and nothing is typed yet).
#pragma once

struct Input;

class TextEntry {
 public:
  static constexpr int kMaxName = 11;
  TextEntry(const char* initialName, Input* input);
  // 1 when a non-empty name was confirmed this frame, else 0.
  int Update(float dt);
  // Draws the field at (x, y) in the caller's 2D projection.
  void Render(float x, float y) const;

  Input* mpInput;
  char macName[kMaxName + 1] = {};
};
