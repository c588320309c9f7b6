// The subtitle manager: texts split at their markers into timed lines, the lines advanced
// by the world's time, the current one drawn when subtitles are on, and the script class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/rendermgr.h"
#include "resources/db.h"
#include "resources/stringmgr.h"
#include "tests/ui/drawtestutil.h"
#include "ui/subtitlemgr.h"

namespace {

class SubtitleTest : public DrawElementTest {
 protected:
  void SetUp() override {
    DrawElementTest::SetUp();
    DB_New(nullptr, nullptr);
    ASSERT_NE(RenderMgr_New(), nullptr);
    SubtitleMgr::Create();
    ASSERT_NE(SubtitleMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    SubtitleMgr::Destroy();
    SubtitleMgr::DestroyNomvexClass();
    RenderMgr_pSingleton = nullptr;
    DB_Delete();
    DrawElementTest::TearDown();
  }
  // Enters the text under the key and starts it.
  static void Start(const std::string& key, const std::string& text) {
    const std::string file = key + "\n" + text + "\n";
    DB_pDB->mpStrings->ParseStrings2Mem(file.data(), (u32)file.size());
    SubtitleMgr::Start((int)CrcLower(key.c_str()));
  }
  // The text shown now; "-" when none.
  static std::string Shown() {
    const SubtitleMgr* m = SubtitleMgr::mpMgr;
    return m->mCurrentLine < 0 ? "-" : m->maLines[m->mCurrentLine].text;
  }
  // What is shown before the first step of the given seconds and after each, joined by '|'.
  static std::string Steps(float seconds, int steps) {
    std::string out = Shown();
    for (int i = 0; i < steps; ++i) {
      SubtitleMgr::Update(seconds);
      out += "|" + Shown();
    }
    return out;
  }
};

TEST_F(SubtitleTest, MarkersSplitTheTextIntoLinesThatEachLastTheirOwnTime) {
  struct Case {
    const char* text;
    float step;
    int steps;
    std::string shown;
  } cases[] = {
      // a for 2 s, b for 15 s, then nothing.
      {"a{2}b", 1.0f, 19,
       [] {
         std::string s = "a|a|a";
         for (int i = 0; i < 16; ++i) s += "|b";
         return s + "|-";
       }()},
      // One empty line of 3 s.
      {"{3}", 1.0f, 4, "||||-"},
      // a for 2 s, then b and c in one line, ending 5 s after a began.
      {"a{2}b[5]c", 1.0f, 7, "a|a|a|bc|bc|bc|bc|-"},
      // An absolute end read up to ']', the text going on in the same line; a later '{'
      // marker in the line replaces its time.
      {"one[1.5]two{1}three", 0.5f, 6, "onetwo|onetwo|onetwo|three|three|three|three"},
  };
  for (const Case& c : cases) {
    Start("SUB_CASE", c.text);
    EXPECT_EQ(Steps(c.step, c.steps), c.shown) << c.text;
  }
  // The lines' times as made.
  Start("SUB_CASE", "a{2}b[5]c");
  ASSERT_EQ(SubtitleMgr::mpMgr->mnLines, 2);
  EXPECT_EQ(SubtitleMgr::mpMgr->maLines[0].time, 2.0f);
  EXPECT_EQ(SubtitleMgr::mpMgr->maLines[1].time, 3.0f);

  // A line of time 0 or less (an absolute end before the lines before it) stays until Stop.
  Start("SUB_CASE", "a{2}b[1]");
  EXPECT_EQ(SubtitleMgr::mpMgr->maLines[1].time, -1.0f);
  Steps(1.0f, 3);
  EXPECT_EQ(Steps(100.0f, 3), "b|b|b|b");
  SubtitleMgr::Stop();
  EXPECT_EQ(Shown(), "-");

  // A text that makes no line leaves what was shown until the next update.
  Start("SUB_CASE", "kept{5}");
  SubtitleMgr::Start((int)CrcLower("SUB_NONE"));
  EXPECT_EQ(Shown(), "kept");
  SubtitleMgr::Update(0.1f);
  EXPECT_EQ(Shown(), "-");
  // The index kept beyond the lines of the latest start: the display ends.
  Start("SUB_CASE", "x{1}y{1}z");
  Steps(1.5f, 2);
  EXPECT_EQ(Shown(), "z");
  SubtitleMgr::Start((int)CrcLower("SUB_NONE"));
  EXPECT_EQ(SubtitleMgr::mpMgr->mCurrentLine, 2);
  SubtitleMgr::Update(0.1f);
  EXPECT_EQ(Shown(), "-");
}

TEST_F(SubtitleTest, TooManyMarkersAndALineTooLongAreCutWithAConsoleLine) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += "w" + std::to_string(i) + "{1}";
  Start("SUB_MANY", many);
  EXPECT_EQ(SubtitleMgr::mpMgr->mnLines, SubtitleMgr::kMaxLines);
  EXPECT_STREQ(SubtitleMgr::mpMgr->maLines[15].text, "w15");
  EXPECT_TRUE(mCapture->Contains("has more than 16 lines"));
  const std::string longLine(600, 'x');
  Start("SUB_LONG", longLine + "{4}end");
  ASSERT_EQ(SubtitleMgr::mpMgr->mnLines, 2);
  EXPECT_EQ(std::strlen(SubtitleMgr::mpMgr->maLines[0].text), 511u);
  EXPECT_EQ(SubtitleMgr::mpMgr->maLines[0].time, 4.0f);
  EXPECT_STREQ(SubtitleMgr::mpMgr->maLines[1].text, "end");
  EXPECT_TRUE(mCapture->Contains("longer than 511 characters"));
  Steps(1.0f, 40);
  EXPECT_EQ(Shown(), "-");
}

TEST_F(SubtitleTest, TheLineIsDrawnOnlyWhileSubtitlesAreOnAndTheLinesAdvanceEitherWay) {
  EXPECT_EQ(SubtitleMgr::mpMgr->mWideLayout, 0);
  Start("SUB_DRAW", "abcd{1}ef");
  Rewind();
  SubtitleMgr::Render(0);
  RenderMgr_Render();
  EXPECT_EQ(Glyphs(), 0);
  SubtitleMgr::Update(0.5f);
  SubtitleMgr::Render(1);
  RenderMgr_Render();
  EXPECT_GT(Glyphs(), 0);
  SubtitleMgr::Update(0.6f);
  EXPECT_EQ(Shown(), "ef");
  SubtitleMgr::Stop();
  Rewind();
  SubtitleMgr::Render(1);
  RenderMgr_Render();
  EXPECT_EQ(Glyphs(), 0);
}

TEST_F(SubtitleTest, TheScriptClassStartsATextAndReportsMisuse) {
  const std::string file = "SUB_SCRIPT\nhello{2}world\n";
  DB_pDB->mpStrings->ParseStrings2Mem(file.data(), (u32)file.size());
  Run("subtitlemgr:start('SUB_SCRIPT')");
  EXPECT_EQ(Shown(), "hello");
  Run("subtitlemgr:start(3)");
  EXPECT_TRUE(mCapture->Contains("Error: Syntax is subtitlemgr:start('text_id')"));
  SubtitleMgr::Destroy();
  Run("subtitlemgr:start('SUB_SCRIPT')");
  EXPECT_TRUE(mCapture->Contains("Error, subtitlemgr doesn't exist"));
}

}  // namespace
