/*
 * Runs a name-entry grid from the pad. Update blinks the cursor, then either moves the selection
 * or, in a frame without a direction, types, confirms or deletes; Render draws from the same state
 * and changes nothing. The grid is one string cut into rows of mColumnCount, so its last row can
 * be partial, and Move uses HasCell to keep the selection on a real character.
 */
#include "ui/textentry.h"

#include <cstring>

#include "core/input.h"
#include "render/gltextmgr.h"

const char TextEntry::kCharacters[] =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "0123456789"
    ".!@#$%^&*()-_=+[]{};:"
    "\x19";
static_assert(sizeof(TextEntry::kCharacters) - 1 == 84, "the grid holds 84 characters");

namespace {

constexpr f32 kDim = 0.2f;
constexpr u32 kAlignLeft = 1;
constexpr u32 kAlignCentre = 0;

}  // namespace

// Members are initialised in declaration order, and mRowCount and mFullRows need mCharCount before
// them. 84 characters in 11 columns make 7 full rows and a partial one of 7, so mRowCount is 8.
TextEntry::TextEntry(const char* initialName, Input* input)
    : mpInput(input),
      mBlinkTimer(0.0f),
      mCursorShown(1),
      mRow(0),
      mColumn(0),
      mSelection(0),
      mCharCount((s32)std::strlen(kCharacters)),
      mColumnCount(kColumns),
      mRowCount(mCharCount / kColumns + (mCharCount % kColumns ? 1 : 0)),
      mFullRows(mCharCount / kColumns),
      macName{} {
  // macName is zeroed and one byte longer than kMaxName, so a cut name is still terminated.
  if (initialName) std::strncpy(macName, initialName, kMaxName);
}

TextEntry::~TextEntry() {}

bool TextEntry::HasCell(int row, int column) const {
  return row >= 0 && column >= 0 && column < mColumnCount && row * mColumnCount + column < mCharCount;
}

void TextEntry::Move(u32 directions) {
  if (directions & kInputUp) {
    if (--mRow < 0) {
      // Round to the last row, the partial one, or the row above it where that has no
      // character in this column.
      mRow = mRowCount - 1;
      if (!HasCell(mRow, mColumn)) --mRow;
    }
  } else if (directions & kInputDown) {
    if (!HasCell(++mRow, mColumn)) mRow = 0;
  } else if (directions & kInputLeft) {
    if (--mColumn < 0) {
      mColumn = mColumnCount - 1;
      // The partial row has 84 % 11 = 7 characters, so going left from its first column lands on
      // column 6.
      if (!HasCell(mRow, mColumn)) mColumn = mCharCount % mColumnCount - 1;
    }
  } else {
    if (++mColumn >= mColumnCount || !HasCell(mRow, mColumn)) mColumn = 0;
  }
  mSelection = mRow * mColumnCount + mColumn;
}

int TextEntry::Update(float dt) {
  mBlinkTimer -= dt;
  if (mBlinkTimer <= 0.0f) {
    mBlinkTimer = kBlinkTime;
    mCursorShown = !mCursorShown;
  }
  if (!mpInput) return 0;

  const u32 directions = mpInput->repeat & (kInputUp | kInputDown | kInputLeft | kInputRight);
  if (directions) {
    Move(directions);
    return 0;
  }
  const size_t length = std::strlen(macName);
  if (mpInput->pressed & kInputA) {
    // The last cell is the confirm glyph, which is not typed; on an empty name it does nothing.
    if (mSelection == mCharCount - 1) return length > 0 ? 1 : 0;
    if (length < (size_t)kMaxName) {
      macName[length] = kCharacters[mSelection];
      macName[length + 1] = '\0';
    }
  } else if ((mpInput->repeat & kInputB) && length > 0) {
    macName[length - 1] = '\0';
  }
  return 0;
}

void TextEntry::Render(float x, float y) const {
  glTextMgr::print(x, y, 1.0f, 1.0f, 1.0f, 1.0f, kAlignLeft, "%s%s", macName, mCursorShown ? "." : " ");
  for (int i = 0; i < mCharCount; ++i) {
    const int row = i / mColumnCount, column = i % mColumnCount;
    const f32 shade = i == mSelection ? 1.0f : kDim;
    // The grid contains '%', so the character goes in as an argument and not as the format.
    glTextMgr::print(x + kCell * (f32)column, y - 2.0f * kCell - kCell * (f32)row, shade, shade, shade, 1.0f,
                     kAlignCentre, "%c", kCharacters[i]);
  }
  // With 7 full rows this is 12 cells below y, three below the partial row.
  f32 line = y - 2.0f * kCell - kCell * (f32)mFullRows - 2.0f * kCell - kCell;
  static const char* const kHelp[] = {"\x19-confirm name", "\x02-delete letter", "\x04-nothing"};
  for (const char* help : kHelp) {
    glTextMgr::print(x, line, 1.0f, 1.0f, 1.0f, 1.0f, kAlignLeft, "%s", help);
    line -= kCell;
  }
}
