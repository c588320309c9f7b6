// A small name-entry field driven by the pad: a grid of characters through which the
// direction keys move a selection, A types the selected character or, on the confirm
// glyph, confirms; B deletes the last character. The typed name is shown with a blinking
// cursor. The debug pause menu's name-entry page uses it.
//
// Main thread only.
#pragma once
#include "core/types.h"

struct Input;

class TextEntry {
 public:
  static constexpr int kMaxName = 11;
  static constexpr int kColumns = 11;
  // The characters of the grid, row by row: the last is the font's confirm glyph.
  static const char kCharacters[];
  static constexpr char kConfirmGlyph = 0x19;
  static constexpr f32 kBlinkTime = 0.5f;
  static constexpr f32 kCell = 19.2f;  // grid pitch and line step

  // An initial name longer than kMaxName characters is cut; null gives an empty name.
  TextEntry(const char* initialName, Input* input);
  ~TextEntry();
  // 1 when a non-empty name was confirmed this frame, else 0. Without an input record only
  // the cursor blinks.
  int Update(float dt);
  // Draws the name, the grid and the help lines at (x, y) in the caller's 2D projection
  // (queued for the frame's text pass).
  void Render(float x, float y) const;

  // Whether the grid has a character at (row, column).
  bool HasCell(int row, int column) const;

  Input* mpInput;
  f32 mBlinkTimer;
  s32 mCursorShown;
  s32 mRow;
  s32 mColumn;
  s32 mSelection;  // row x columns + column
  s32 mCharCount;
  s32 mColumnCount;
  s32 mRowCount;   // full rows, plus the partial one
  s32 mFullRows;
  char macName[kMaxName + 1];

 private:
  void Move(u32 directions);
};
