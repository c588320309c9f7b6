// The on-screen keyboard: navigation over the grid, typing, the name filter, the prompt's
// completion and the script class; sounds are recorded by name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/qornheap.h"
#include "resources/descmgr.h"
#include "tests/ui/drawtestutil.h"
#include "ui/overlaydesc.h"
#include "ui/virtualkeyboardelement.h"

namespace {

std::vector<u32> gSounds;
void Record(u32 name) { gSounds.push_back(name); }

class KeyboardTest : public DrawElementTest {
 protected:
  void SetUp() override {
    DrawElementTest::SetUp();
    gSounds.clear();
    VirtualKeyboardElement::spPlaySound = &Record;
    mInput = Input{};
  }
  void TearDown() override {
    DrawElementTest::TearDown();
    VirtualKeyboardElement::spPlaySound = mSaved;
  }
  VirtualKeyboardElement* Make(int filter) {
    VirtualKeyboardElement* k = Enter(new VirtualKeyboardElement(1, 0x11, 0x22, 1, 1, 1, filter));
    const VM::VarType v = Obj(k->GetNomvexTable());
    VM::SetVar(Str_Crc32("k"), &v);
    return k;
  }
  // One frame with the buttons newly pressed.
  void Press(VirtualKeyboardElement* k, u32 buttons) {
    mInput.pressed = buttons;
    k->Update(&mInput, kFrame, 0);
    mInput.pressed = 0;
  }
  static std::string Sounds() {
    std::string out;
    for (u32 s : gSounds) {
      out += out.empty() ? "" : " ";
      out += s == Str_Crc32("ui_cursor") ? "cursor" : s == Str_Crc32("ui_select") ? "select"
             : s == Str_Crc32("ui_cancel") ? "cancel" : "?";
    }
    gSounds.clear();
    return out;
  }
  static std::string At(const VirtualKeyboardElement* k) {
    return std::to_string(k->mCurrent[0]) + "," + std::to_string(k->mCurrent[1]);
  }
  // The filter file's text as loaded, handed to the keyboard awaiting it.
  static void Load(VirtualKeyboardElement* k, const std::string& text) {
    void* data = _Mem_Alloc((u32)text.size());
    std::memcpy(data, text.data(), text.size());
    VirtualKeyboardElement::GetInputCB(nullptr, data, (u32)text.size(), reinterpret_cast<void*>((uintptr_t)k->mTicket));
  }
  Input mInput;
  void (*mSaved)(u32) = VirtualKeyboardElement::spPlaySound;
};

TEST_F(KeyboardTest, TheHighlightMovesOverTheGridAndEveryDirectionSounds) {
  VirtualKeyboardElement* k = Make(0);
  EXPECT_EQ(Overlay::mpOverlay->mPauseEnabled, 0);
  k->PromptInput(10, nullptr, 0, 0, 0);
  EXPECT_EQ(At(k), "2,10");  // Done
  struct Case {
    int row, column;
    u32 button;
    const char* after;
  } cases[] = {
      {0, 3, kInputUp, "0,3"},      // row 0: stays
      {0, 0, kInputLeft, "0,0"},    // column 0: stays
      {3, 9, kInputRight, "3,9"},   // Cancel: stays
      {3, 1, kInputDown, "3,10"},   // x to Space
      {2, 7, kInputDown, "3,6"},    // k to m
      {1, 9, kInputDown, "2,8"},    // p to l
      {2, 10, kInputDown, "3,9"},   // Done to Cancel
      {3, 9, kInputUp, "2,10"},     // Cancel to Done
      {1, 10, kInputDown, "2,10"},  // Caps to Done
      {3, 6, kInputRight, "3,9"},   // m to Cancel
      {3, 9, kInputLeft, "3,6"},    // Cancel to m
      {2, 8, kInputRight, "2,10"},  // l to Done
      {1, 0, kInputUp, "0,0"},
  };
  for (const Case& c : cases) {
    k->mCurrent[0] = c.row;
    k->mCurrent[1] = c.column;
    Press(k, c.button);
    EXPECT_EQ(At(k), c.after) << c.row << "," << c.column << " " << std::hex << c.button;
    EXPECT_EQ(Sounds(), "cursor");
  }
  // Up from Space returns to where the highlight came from.
  k->mCurrent[0] = 3;
  k->mCurrent[1] = 1;
  Press(k, kInputDown);
  Press(k, kInputUp);
  EXPECT_EQ(At(k), "3,1");
  // With Cancel disabled: Down from Done and B do nothing, Right from m reaches Space.
  Run("k:enablecancel(false)");
  k->mCurrent[0] = 2;
  k->mCurrent[1] = 10;
  Press(k, kInputDown);
  EXPECT_EQ(At(k), "2,10");
  k->mCurrent[0] = 3;
  k->mCurrent[1] = 6;
  Press(k, kInputRight);
  EXPECT_EQ(At(k), "3,10");
  Sounds();
  Press(k, kInputB);
  EXPECT_EQ(Sounds(), "");
  EXPECT_EQ(k->mOn, 1);
  // The stick is asked to act as the cross at every frame of a prompt.
  EXPECT_EQ(mInput.flags & (kInputStickToCrossX | kInputStickToCrossY), kInputStickToCrossX | kInputStickToCrossY);
  Overlay::RemoveElement(k);
  EXPECT_EQ(Overlay::mpOverlay->mPauseEnabled, 1);
}

TEST_F(KeyboardTest, TypingCapsSpaceAndBackspaceAndTheCompletionRunsOncePerPrompt) {
  VirtualKeyboardElement* k = Make(0);
  const std::string fin = "function fin(name) done = done + 1 got = name end";
  ASSERT_EQ(DScriptMgr::LoadScript(fin.data(), (int)fin.size(), "fin.ds"), 1);
  Run("done = 0 got = 'unset' k:promptinput(4, fin, 0, false)");
  EXPECT_EQ(k->mOn, 1);
  EXPECT_EQ(k->mVisible, 1);  // no filter: shown at once
  EXPECT_EQ(Eval("k:getinput()").type, VM::TYPE_NIL);
  EXPECT_EQ(Eval("k:ison()").payload, 1u);
  auto key = [&](int row, int column) {
    k->mCurrent[0] = row;
    k->mCurrent[1] = column;
    Press(k, kInputA);
  };
  key(2, 10);  // Done on an empty name: the sound only
  EXPECT_EQ(Sounds(), "select");
  EXPECT_EQ(k->mOn, 1);
  key(1, 10);  // Caps
  key(1, 0);   // q typed as Q, shift off
  key(1, 10);
  key(0, 0);  // digits stay as they are; shift off
  EXPECT_STREQ(k->mText, "Q1");
  EXPECT_EQ(k->mShift, 0);
  key(3, 10);  // Space
  key(2, 0);
  EXPECT_STREQ(k->mText, "Q1 a");
  Sounds();
  key(2, 1);  // at the maximum: nothing, no sound
  EXPECT_STREQ(k->mText, "Q1 a");
  EXPECT_EQ(Sounds(), "");
  key(0, 10);  // Backspace
  Press(k, kInputZ);
  EXPECT_STREQ(k->mText, "Q1");
  Press(k, kInputC);
  EXPECT_EQ(k->mShift, 1);
  EXPECT_EQ(Sounds(), "select select select");
  // "getinput" gives a copy: the name typed on afterwards leaves it.
  Run("copy = k:getinput()");
  key(1, 1);
  EXPECT_STREQ(k->mText, "Q1W");
  ASSERT_EQ(Global("copy")->type, VM::TYPE_STRING);
  EXPECT_STREQ(VM::GetString(Global("copy")), "Q1");
  key(2, 10);
  EXPECT_EQ(k->mOn, 0);
  EXPECT_EQ(EvalNumber("done"), 1.0f);
  ASSERT_EQ(Global("got")->type, VM::TYPE_STRING);
  EXPECT_STREQ(VM::GetString(Global("got")), "Q1W");
  key(2, 10);  // the prompt is over: no second call
  EXPECT_EQ(EvalNumber("done"), 1.0f);
  // Cancelled with B: nil, once.
  Run("k:promptinput(4, fin, 0, false, true)");
  EXPECT_EQ(Overlay::mpOverlay->mActivePlayer, 1);
  EXPECT_EQ(k->mText[0], 0);
  Sounds();
  Press(k, kInputB);
  EXPECT_EQ(Sounds(), "cancel");
  Press(k, kInputB);
  EXPECT_EQ(EvalNumber("done"), 2.0f);
  EXPECT_EQ(Eval("got").type, VM::TYPE_NIL);
  // A length above the buffer is bounded.
  Run("k:promptinput(500, fin, 0, false)");
  EXPECT_EQ(k->mMaxLength, 63u);
  // The methods test their object.
  Run("x = k.ison({})");
  EXPECT_TRUE(mCapture->Contains("VirtualKeyboardElement::DIsOn - Error, could not find Nomvex Object"));
}

TEST_F(KeyboardTest, TheFilterRejectsForbiddenSequencesAndShowsTheKeyboardOnlyOnceRead) {
  VirtualKeyboardElement* k = Make(1);
  k->PromptInput(10, nullptr, 0, 0, 0);
  EXPECT_EQ(k->mVisible, 0);
  EXPECT_NE(k->mTicket, 0u);
  Load(k, "words we forbid\n:number 2\n:entries\n(\r\n\r\nabc\nx y\nlater\n)\n");
  EXPECT_EQ(k->mVisible, 1);
  EXPECT_EQ(k->mnFilterEntries, 2u);
  struct Case {
    const char* name;
    int rejected;
  } cases[] = {
      {"   ", 1}, {"", 1}, {"zABCz", 1}, {"abx y", 1}, {"ab c", 0}, {"later", 0}, {"fine", 0},
  };
  for (const Case& c : cases) {
    std::strcpy(k->mText, c.name);
    EXPECT_EQ(k->SequenceFilter(), c.rejected) << '"' << c.name << '"';
  }
  // A rejected name cannot be confirmed.
  std::strcpy(k->mText, "   ");
  k->mCurrent[0] = 2;
  k->mCurrent[1] = 10;
  Press(k, kInputA);
  EXPECT_EQ(k->mOn, 1);
  EXPECT_EQ(k->mRejected, 1);
  // Without the filter the same name completes.
  k->mFilter = 0;
  Press(k, kInputA);
  EXPECT_EQ(k->mOn, 0);
  k->mFilter = 1;
  // After the prompt the next update lets the table go.
  Press(k, 0);
  EXPECT_EQ(k->mpFilter, nullptr);

  // A file that is not a filter file forbids nothing; a count above the entries counts
  // only those.
  EXPECT_FALSE(k->BuildFilterTable("abc\ndef\n", 8));
  EXPECT_TRUE(mCapture->Contains("lacks \":number\""));
  EXPECT_EQ(k->mnFilterEntries, 0u);
  const char* more = ":number 9 :entries (\nab\ncd\n)";
  EXPECT_TRUE(k->BuildFilterTable(more, (u32)std::strlen(more)));
  EXPECT_EQ(k->mnFilterEntries, 2u);

  // The test disc's files are filter files.
  for (const char* file : {"filt_us.txt", "filt_de.txt"}) {
    std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(k->BuildFilterTable(text.str().data(), (u32)text.str().size())) << file;
    EXPECT_GT(k->mnFilterEntries, 0u) << file;
  }

  // A keyboard gone before its file arrives: the file is only freed.
  k->PromptInput(10, nullptr, 0, 0, 0);
  const u32 ticket = k->mTicket;
  Overlay::RemoveElement(k);
  void* data = _Mem_Alloc(16);
  std::memcpy(data, ":number 1 (a)   ", 16);
  VirtualKeyboardElement::GetInputCB(nullptr, data, 16, reinterpret_cast<void*>((uintptr_t)ticket));
}

// A filter file that cannot be read, is not a filter file or gives a count that is not a
// decimal number is refused with a line naming the file: nothing is forbidden, the keyboard
// shows.
TEST_F(KeyboardTest, ABadFilterFileIsRefusedWithALineNamingIt) {
  VirtualKeyboardElement* k = Make(1);
  struct Case {
    const char* text;  // null: the file could not be read
    const char* line;
  } cases[] = {
      {nullptr, "filter file data/scripts/filt_us.txt could not be read"},
      {"abc\ndef\n", "filter file data/scripts/filt_us.txt lacks \":number\""},
      {":number -6\n:entries\n(\nabc\n)\n", "data/scripts/filt_us.txt gives the count \"-6\", not a decimal"},
      {":number +2 :entries (\nabc\n)", "gives the count \"+2\""},
      {":number six :entries (\nabc\n)", "gives the count \"six\""},
      {":number 2x :entries (\nabc\n)", "gives the count \"2x\""},
      {":number 1e3 :entries (\nabc\n)", "gives the count \"1e3\""},
      {":number :entries (\nabc\n)", "gives the count \"\", not a decimal"},
  };
  for (const Case& c : cases) {
    mCapture->Clear();
    k->mVisible = 0;
    k->PromptInput(10, nullptr, 0, 0, 0);
    ASSERT_EQ(k->mVisible, 0);
    if (c.text)
      Load(k, c.text);
    else
      VirtualKeyboardElement::GetInputCB(nullptr, nullptr, 0, reinterpret_cast<void*>((uintptr_t)k->mTicket));
    EXPECT_TRUE(mCapture->Contains(c.line)) << (c.text ? c.text : "(unread)") << ": " << mCapture->Text();
    EXPECT_EQ(mCapture->Count("VirtualKeyboardElement"), 1) << mCapture->Text();
    EXPECT_EQ(k->mVisible, 1);
    EXPECT_EQ(k->mpFilter, nullptr);
    EXPECT_EQ(k->mnFilterEntries, 0u);
    std::strcpy(k->mText, "abc");
    EXPECT_EQ(k->SequenceFilter(), 0);
  }
  // A decimal count ended by the marker or a line break is taken.
  for (const char* text : {":number 1:entries (\nabc\n)", ":number\t1\r\n:entries (\nabc\n)"}) {
    mCapture->Clear();
    k->PromptInput(10, nullptr, 0, 0, 0);
    Load(k, text);
    EXPECT_EQ(k->mnFilterEntries, 1u) << text;
    EXPECT_FALSE(mCapture->Contains("VirtualKeyboardElement")) << mCapture->Text();
  }
}

TEST_F(KeyboardTest, TheDescriptorPlacesTheKeyboardAndItsAlphasAreScaledOnce) {
  VirtualKeyboardDesc d{};
  d.keyAlpha = 51.0f;
  d.keySelectedAlpha = 255.0f;
  VirtualKeyboardElementDesc_Fixup(&d);
  VirtualKeyboardElementDesc_Fixup(&d);  // the registry reruns every fix-up
  EXPECT_FLOAT_EQ(d.keyAlpha, 0.2f);
  EXPECT_FLOAT_EQ(d.keySelectedAlpha, 1.0f);
  // Stored sizes: the background's width is the element's height, its height the width.
  d.backgroundX = 0.25f;
  d.backgroundY = 0.5f;
  d.backgroundWidth = 0.5f;
  d.backgroundHeight = 0.75f;
  d.x = 0.1f;
  d.y = 0.8f;
  d.keySize = 0.05f;
  d.keyGap = 0.01f;
  d.specialX = 0.8f;
  d.specialWidth = 0.1f;
  d.spaceWidth = 0.3f;
  d.inputWidth = 0.5f;
  d.inputHeight = 0.1f;
  d.textScale = 1.0f;
  VirtualKeyboardElement* k = Make(0);
  k->mpDesc = &d;  // as found by its id
  k->mX = 640.0f * d.backgroundX;
  k->PromptInput(10, nullptr, 0, 0, 0);
  // The pointer over "w" (row 1, second key) picks it while drawing.
  mInput.pointerValid = 1;
  const f32 wx = 64.0f + 38.4f + 16.0f, wy = 384.0f - 38.4f + 16.0f;  // inside the key
  mInput.pointerX = wx / 320.0f - 1.0f;
  mInput.pointerY = 1.0f - wy / 240.0f;
  Press(k, 0);
  Draw(k);
  EXPECT_EQ(At(k), "1,1");
  EXPECT_EQ(k->mRemembered[0], 2);
  EXPECT_EQ(k->mRemembered[1], 10);
  EXPECT_FLOAT_EQ(k->maHighlight[1 * 11 + 1], 0.3f);
  // Finished, nothing is drawn.
  Rewind();
  k->mOn = 0;
  Draw(k);
  EXPECT_EQ(Glyphs(), 0);
}

}  // namespace
