// The name-entry field: moving through the character grid (wrapping round the partial last
// row), typing, deleting, confirming, the blinking cursor and what it draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/input.h"
#include "core/qornheap.h"
#include "render/gltextmgr.h"
#include "ui/textentry.h"

namespace {

class TextEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mem_InitMainHeaps();
    glTextMgr::Create();
  }
  void TearDown() override { glTextMgr::Destroy(); }

  // One update with buttons newly pressed (and so in the repeat word), or only repeating.
  int Press(TextEntry& e, u32 pressed, u32 repeat = 0, float dt = 1.0f / 60.0f) {
    mIn.pressed = pressed;
    mIn.repeat = pressed | repeat;
    const int answer = e.Update(dt);
    mIn.pressed = mIn.repeat = 0;
    return answer;
  }
  // Selects the character at (row, column) with direction keys from wherever it stands.
  void Select(TextEntry& e, int row, int column) {
    while (e.mRow != row) Press(e, kInputDown);
    while (e.mColumn != column) Press(e, kInputRight);
  }
  // Types the characters of text by selecting each and pressing A.
  void Type(TextEntry& e, const char* text) {
    for (const char* c = text; *c; ++c) {
      const int i = (int)(std::strchr(TextEntry::kCharacters, *c) - TextEntry::kCharacters);
      Select(e, i / TextEntry::kColumns, i % TextEntry::kColumns);
      Press(e, kInputA);
    }
  }

  Input mIn{};
};

TEST_F(TextEntryTest, TheGridHoldsEightyFourCharactersEndingInTheConfirmGlyph) {
  TextEntry e("", &mIn);
  EXPECT_EQ(e.mCharCount, 84);
  EXPECT_EQ(e.mColumnCount, 11);
  EXPECT_EQ(e.mRowCount, 8);
  EXPECT_EQ(e.mFullRows, 7);
  EXPECT_EQ(std::string(TextEntry::kCharacters, 26), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(std::string(TextEntry::kCharacters + 62, 21), ".!@#$%^&*()-_=+[]{};:");
  EXPECT_EQ(TextEntry::kCharacters[83], 0x19);
  // The initial name: cut to 11 characters; none gives an empty one.
  EXPECT_STREQ(TextEntry("Bartholomew the Third", &mIn).macName, "Bartholomew");
  EXPECT_STREQ(TextEntry(nullptr, &mIn).macName, "");
  EXPECT_STREQ(TextEntry("Roar", &mIn).macName, "Roar");
}

TEST_F(TextEntryTest, DirectionKeysMoveTheSelectionAndWrapRoundThePartialRow) {
  struct Case {
    int row, column;
    u32 keys;
    int wantRow, wantColumn;
  };
  const Case cases[] = {
      {7, 6, kInputRight, 7, 0},  // past the confirm glyph
      {3, 10, kInputRight, 3, 0},
      {3, 4, kInputRight, 3, 5},
      {6, 8, kInputDown, 0, 8},  // no character below
      {6, 3, kInputDown, 7, 3},
      {7, 3, kInputDown, 0, 3},
      {0, 8, kInputUp, 6, 8},  // row 7 has no column 8
      {0, 3, kInputUp, 7, 3},
      {0, 6, kInputUp, 7, 6},
      {4, 4, kInputUp, 3, 4},
      {7, 0, kInputLeft, 7, 6},  // to the confirm glyph
      {2, 0, kInputLeft, 2, 10},
      {2, 5, kInputLeft, 2, 4},
      // Only the first key of UP, DOWN, LEFT, RIGHT acts.
      {3, 3, kInputUp | kInputLeft, 2, 3},
      {3, 3, kInputDown | kInputRight | kInputUp, 2, 3},
      {3, 3, kInputDown | kInputRight, 4, 3},
      {3, 3, kInputLeft | kInputRight, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column << " keys " << std::hex << c.keys);
    TextEntry e("", &mIn);
    Select(e, c.row, c.column);
    ASSERT_EQ(e.mSelection, c.row * 11 + c.column);
    Press(e, 0, c.keys);  // an auto-repeat step
    EXPECT_EQ(e.mRow, c.wantRow);
    EXPECT_EQ(e.mColumn, c.wantColumn);
    EXPECT_EQ(e.mSelection, c.wantRow * 11 + c.wantColumn);
    EXPECT_LT(e.mSelection, 84);
  }
  // Held directions outside the repeat word do nothing.
  TextEntry e("", &mIn);
  mIn.held = kInputRight;
  e.Update(1.0f / 60.0f);
  EXPECT_EQ(e.mSelection, 0);
}

TEST_F(TextEntryTest, ATypesOnThePressBDeletesPerRepeatStepAndTheGlyphConfirms) {
  TextEntry e("", &mIn);
  // Confirming an empty name does nothing.
  Select(e, 7, 6);
  EXPECT_EQ(Press(e, kInputA), 0);
  EXPECT_STREQ(e.macName, "");

  Type(e, "Zb9%");
  EXPECT_STREQ(e.macName, "Zb9%");
  // A held through auto-repeat steps types nothing more.
  EXPECT_EQ(Press(e, 0, kInputA), 0);
  EXPECT_EQ(Press(e, 0, kInputA), 0);
  EXPECT_STREQ(e.macName, "Zb9%");
  // A with a direction: only the move.
  Press(e, kInputA | kInputLeft);
  EXPECT_STREQ(e.macName, "Zb9%");

  // Holding B deletes one character per repeat step.
  Press(e, kInputB);
  EXPECT_STREQ(e.macName, "Zb9");
  Press(e, 0, kInputB);
  EXPECT_STREQ(e.macName, "Zb");
  mIn.held = kInputB;  // held between steps: nothing
  e.Update(1.0f / 60.0f);
  mIn.held = 0;
  EXPECT_STREQ(e.macName, "Zb");
  // A and B together: A types.
  Select(e, 0, 0);
  Press(e, kInputA, kInputB);
  EXPECT_STREQ(e.macName, "Zba");

  // The twelfth character is ignored.
  Type(e, "cdefghijklm");
  EXPECT_STREQ(e.macName, "Zbacdefghij");
  // B on an empty name does nothing.
  TextEntry empty("", &mIn);
  Press(empty, kInputB);
  EXPECT_STREQ(empty.macName, "");

  // The glyph confirms a name, without typing itself.
  Select(e, 7, 6);
  EXPECT_EQ(Press(e, kInputA), 1);
  EXPECT_STREQ(e.macName, "Zbacdefghij");
  EXPECT_EQ(Press(e, 0, kInputA), 0);  // only on the press

  // Without an input record nothing is typed or confirmed.
  TextEntry none("Roar", nullptr);
  EXPECT_EQ(none.Update(1.0f / 60.0f), 0);
  EXPECT_STREQ(none.macName, "Roar");
}

TEST_F(TextEntryTest, TheCursorBlinksAndTheFieldDrawsTheNameTheGridAndTheHelp) {
  TextEntry e("50%d%s", &mIn);
  EXPECT_EQ(e.mCursorShown, 1);
  // The timer starts run out: the first update toggles, then every half second.
  e.Update(0.125f);
  EXPECT_EQ(e.mCursorShown, 0);
  for (int i = 0; i < 3; ++i) e.Update(0.125f);
  EXPECT_EQ(e.mCursorShown, 0);
  e.Update(0.125f);  // the timer reaches 0
  EXPECT_EQ(e.mCursorShown, 1);

  Select(e, 2, 3);  // 'D'
  e.mCursorShown = 1;
  e.Render(100.0f, 400.0f);
  ASSERT_EQ(glTextMgr::ActiveCount(), 1 + 84 + 3);
  // The name as it stands (never a format) with the cursor.
  const glTextBase* name = glTextMgr::ActiveItem(0);
  EXPECT_STREQ(name->mText, "50%d%s.");
  EXPECT_EQ(name->mAlign, 1u);
  EXPECT_FLOAT_EQ(name->mMtx[12], 100.0f);
  EXPECT_FLOAT_EQ(name->mMtx[13], 400.0f);
  // Every character in its cell, the selected one white, the others grey.
  for (int i = 0; i < 84; ++i) {
    const glTextBase* c = glTextMgr::ActiveItem(1 + i);
    SCOPED_TRACE(i);
    EXPECT_EQ(c->mText[0], TextEntry::kCharacters[i]);
    EXPECT_EQ(c->mText[1], '\0');
    EXPECT_EQ(c->mAlign, 0u);
    EXPECT_NEAR(c->mMtx[12], 100.0f + 19.2f * (i % 11), 1e-3f);
    EXPECT_NEAR(c->mMtx[13], 400.0f - 38.4f - 19.2f * (i / 11), 1e-3f);
    EXPECT_FLOAT_EQ(c->mColour[0], i == 2 * 11 + 3 ? 1.0f : 0.2f);
    EXPECT_FLOAT_EQ(c->mColour[3], 1.0f);
  }
  const char* help[] = {"\x19-confirm name", "\x02-delete letter", "\x04-nothing"};
  for (int k = 0; k < 3; ++k) {
    const glTextBase* line = glTextMgr::ActiveItem(85 + k);
    EXPECT_STREQ(line->mText, help[k]);
    EXPECT_NEAR(line->mMtx[13], 400.0f - 38.4f - 19.2f * 7 - 38.4f - 19.2f - 19.2f * k, 1e-3f);
    EXPECT_EQ(line->mAlign, 1u);
  }
  // Hidden, a blank takes the cursor's place.
  glTextMgr::Destroy();
  glTextMgr::Create();
  e.mCursorShown = 0;
  e.Render(0.0f, 0.0f);
  EXPECT_STREQ(glTextMgr::ActiveItem(0)->mText, "50%d%s ");
}

}  // namespace
