// The credits scroller: its pace, its end, the fade band, the line codes and their limits,
// and the record read from a descriptor file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "game/scrollcredits.h"
#include "resources/descmgr.h"
#include "tests/script/scriptmgrtestutil.h"
#include "tests/support/consolecapture.h"

namespace {

class Credits : public ScriptMgrTest {
 protected:
  void SetUp() override {
    ScriptMgrTest::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    ScrollCreditsDesc_Register();
  }
  void TearDown() override {
    ScrollCredits::Destroy();
    DescMgr::Destroy();
    ScriptMgrTest::TearDown();
  }
  static void AddRecord(const std::string& body) {
    const std::string xml = "<descriptors><scrollcredits name=\"scrollcredits\">" + body +
                            "</scrollcredits></descriptors>";
    DescMgr::AddXML(xml.c_str(), (int)xml.size(), 7);
  }
  static void Load(const std::string& text) { ScrollCredits::LoadCredits(text.data(), (unsigned)text.size()); }
  // The slot that holds the text, or null.
  static const ScrollCredits::Line* Find(const char* text) {
    for (const ScrollCredits::Line& l : ScrollCredits::mpSC->maLines)
      if (std::strcmp(l.text, text) == 0) return &l;
    return nullptr;
  }
  ConsoleCapture mCapture;
};

TEST_F(Credits, TheRecordSetsThePaceColoursAndFontsAndTheTextScrollsAtItsRate) {
  AddRecord(
      "<settings textcolor=\"255 0 51\" bgcolor=\"0 255 0\" bgalpha=\"0.5\" scrollrate=\"0.2\""
      " filename=\"data/credits.cre\"/>"
      "<fonts normal=\"font_a\" headersizex=\"2\"/>");
  ScrollCredits::Create();
  ScrollCredits& sc = *ScrollCredits::mpSC;
  EXPECT_NEAR(sc.mStepTime, 1.0f / 96.0f, 1e-7f);
  EXPECT_FLOAT_EQ(sc.mTextColor[0], 1.0f);
  EXPECT_FLOAT_EQ(sc.mTextColor[2], 0.2f);
  EXPECT_FLOAT_EQ(sc.mBgColor[1], 1.0f);
  EXPECT_FLOAT_EQ(sc.mBgAlpha, 0.5f);
  EXPECT_EQ(sc.mNormalFont, Str_Crc32("font_a"));
  EXPECT_FLOAT_EQ(sc.mHeaderSize[0], 2.0f);
  EXPECT_FLOAT_EQ(sc.mHeaderSize[1], 1.0f);
  // The stored record keeps its 0-255 colours: a second scroller reads the same.
  const ScrollCreditsDesc* desc =
      static_cast<const ScrollCreditsDesc*>(DescMgr::FindName("scrollcredits", (int)kScrollCreditsDescType));
  ASSERT_NE(desc, nullptr);
  EXPECT_FLOAT_EQ(desc->textColor[0], 255.0f);
  ScrollCredits::Destroy();
  ScrollCredits::Create();
  EXPECT_FLOAT_EQ(ScrollCredits::mpSC->mTextColor[0], 1.0f);

  // The slots start at 480 and go down 19.2 apart; nothing moves before the text is there.
  ScrollCredits& s = *ScrollCredits::mpSC;
  for (int i = 0; i < ScrollCredits::kLines; ++i) EXPECT_NEAR(s.maLines[i].y, 480.0f - 19.2f * i, 1e-3f);
  ScrollCredits::Update(nullptr, 1.0f);
  EXPECT_FLOAT_EQ(s.maLines[1].y, 460.8f);

  // 96 pixels a second; a new line every 0.2 s.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line" + std::to_string(i) + "\n";
  Load(text);
  // The first line enters at the first step, then one every 0.2 s (19.2 steps).
  for (int f = 0; f < 10; ++f) ScrollCredits::Update(nullptr, 0.05f);  // 0.5 s
  ASSERT_NE(Find("line2"), nullptr);
  EXPECT_EQ(Find("line3"), nullptr);
  const float y0 = Find("line0")->y;
  for (int f = 0; f < 5; ++f) ScrollCredits::Update(nullptr, 0.025f);  // 0.625 s: 12 more steps
  EXPECT_NEAR(Find("line0")->y - y0, 12.0f, 1e-3f);
  EXPECT_NE(Find("line3"), nullptr);
  EXPECT_NEAR(Find("line0")->y - Find("line1")->y, 19.2f, 1e-3f);
  EXPECT_EQ(s.mEndCount, 0);
  // A long frame hands the lines over in order.
  ScrollCredits::Update(nullptr, 1.0f);
  EXPECT_NE(Find("line7"), nullptr);
  EXPECT_NEAR(Find("line6")->y - Find("line7")->y, 19.2f, 1e-3f);
}

TEST_F(Credits, AThreeLineTextIsDoneAfterTwentyEightBlankLinesAndTheBandHidesTheEdges) {
  ScrollCredits::Create();  // no record: the defaults, with a console line
  EXPECT_TRUE(mCapture.Contains("no \"scrollcredits\" record"));
  ScrollCredits& s = *ScrollCredits::mpSC;
  Load("one\ntwo\nthree\n");
  int frames = 0;
  int blanksWhenDone = -1;
  for (; frames < 2000 && !ScrollCredits::IsDone(); ++frames) {
    ScrollCredits::Update(nullptr, 0.01f);
    if (s.mEndCount == 26) {
      EXPECT_NE(Find("three"), nullptr);  // still on the screen
    }
  }
  blanksWhenDone = s.mEndCount;
  EXPECT_EQ(blanksWhenDone, 28);
  EXPECT_EQ(Find("three"), nullptr);
  // The first line enters at the first step, the 31st 30 x 0.2 s later.
  EXPECT_NEAR(frames * 0.01f, 30 * 0.2f, 0.05f);

  // The fade band of the defaults: invisible at and below 24 and at and above 456.
  const struct {
    float y, alpha;
  } cases[] = {{0, 0}, {24, 0}, {25, 1.0f / 72}, {60, 0.5f}, {96, 1}, {240, 1}, {384, 1}, {420, 0.5f}, {456, 0}, {470, 0}};
  for (const auto& c : cases) EXPECT_NEAR(s.Opacity(c.y), c.alpha, 1e-4f) << c.y;
}

TEST_F(Credits, LineCodesAlignmentHeadersBackslashesAndOverlongLines) {
  const std::string longLine(300, 'x');
  const struct {
    std::string line;
    const char* text;
    u32 flags;
  } cases[] = {
      {"\\l\\hWord", "Word", ScrollCredits::kLeft | ScrollCredits::kHeader},
      {"a\\\\b", "a\\b", 0},
      {"\\xWord", "Word", 0},
      {"Wo\\rrd", "Word", ScrollCredits::kRight},
      {"", "", 0},
      {"ends\\", "ends", 0},
      {"\\", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = c.line + "\nnext\n";
    const char* read = text.data();
    ScrollCredits::Line line;
    std::memset(&line, 0x55, sizeof line);
    ScrollCredits::DecodeLine(&read, text.data() + text.size(), &line);
    EXPECT_STREQ(line.text, c.text);
    EXPECT_EQ(line.flags, c.flags);
    EXPECT_EQ(read, text.data() + c.line.size() + 1);
  }
  // A 300-character line is cut at 255 and the next line is intact; a text without a final
  // line feed ends with its last line.
  const std::string text = longLine + "\nafter";
  const char* read = text.data();
  const char* end = text.data() + text.size();
  ScrollCredits::Line line;
  ScrollCredits::DecodeLine(&read, end, &line);
  EXPECT_EQ(std::strlen(line.text), 255u);
  ScrollCredits::DecodeLine(&read, end, &line);
  EXPECT_STREQ(line.text, "after");
  EXPECT_EQ(read, end);
}

// The disc's credits give a label and its value lines of their own: no line is both left- and
// right-aligned, which would draw the two texts joined as one.
TEST_F(Credits, NoLineOfTheDiscsCreditsJoinsTwoColumns) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/credits.cre", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  const char* read = text.data();
  const char* end = text.data() + text.size();
  int lines = 0;
  while (read < end) {
    ScrollCredits::Line line;
    ScrollCredits::DecodeLine(&read, end, &line);
    ++lines;
    EXPECT_NE(line.flags & (ScrollCredits::kLeft | ScrollCredits::kRight), ScrollCredits::kLeft | ScrollCredits::kRight)
        << "line " << lines << ": " << line.text;
  }
  EXPECT_GT(lines, 5);
}

TEST_F(Credits, AScrollRateOfZeroStandsStillWithAConsoleLine) {
  AddRecord("<settings scrollrate=\"0\" filename=\"data/credits.cre\"/>");
  ScrollCredits::Create();
  EXPECT_TRUE(mCapture.Contains("\"scrollrate\" 0 is not above 0"));
  Load("one\n");
  ScrollCredits::Update(nullptr, 10.0f);
  EXPECT_FLOAT_EQ(ScrollCredits::mpSC->maLines[0].y, 480.0f);
  EXPECT_FALSE(ScrollCredits::IsDone());
}

}  // namespace
