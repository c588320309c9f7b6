/*
 * Feeds in-memory XML texts to the row reader and checks what it leaves behind. Most tests build a
 * Reader, pull one row per Row() call, and then look at the XML struct's state (tag, rowId,
 * opened, closed, depth, endOfText). The XML_Tag readers take their values from the row last read,
 * so they must run before the next Row(). Console output is captured where a message is part of
 * the expected behaviour.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/xmlparse.h"
#include "platform/os/reportfile.h"
#include "tests/support/consolecapture.h"

namespace {

// Opening and closing rows are looked up separately, so a closing tag needs its own id. There is
// none for "/light", so </light> gives XML_KEYWORD_NONE with kTable.
enum { kWeapon = 10, kWeaponEnd = 11, kLight = 12, kRoot = 13, kRootEnd = 14 };

// No length is passed along with a table, so the XML_KEYWORD_END entry must stay last. "Weapon" is
// capitalised while the texts mostly say "weapon", so those lookups rely on matching that ignores
// case.
const XMLKeyword kTable[] = {
    {kRoot, "root"},         {kRootEnd, "/root"}, {kWeapon, "Weapon"},
    {kWeaponEnd, "/weapon"}, {kLight, "light"},   {XML_KEYWORD_END, nullptr},
};

// A reader over its own copy of the text, with no terminator behind it, so that any
// read past the given length shows under AddressSanitizer.
class Reader {
 public:
  // The flags are set after XML_Init, so nothing it does to the struct can undo them, and before
  // the first row is read. An empty text passes length 0, and data() may then be null.
  explicit Reader(const std::string& text, u32 flags = 0) : mBytes(text.begin(), text.end()), mXml(new XML) {
    XML_Init(mXml.get(), 1.0f, mBytes.data(), (int)mBytes.size());
    mXml->flags = flags;
  }
  XML* operator->() { return mXml.get(); }
  XML* get() { return mXml.get(); }
  // Gives 1 for each row and 0 once no row is left. A null table is allowed and leaves rowId at
  // XML_KEYWORD_NONE.
  int Row(const XMLKeyword* table = kTable) { return XML_GetRow(mXml.get(), table); }

 private:
  // XML_Init gets a pointer into this vector, so its contents must not be resized or replaced
  // while rows are being read.
  std::vector<char> mBytes;
  std::unique_ptr<XML> mXml;
};

// One element gives two rows: depth goes to 1 on the opening row and back to 0 on the closing one.
TEST(XmlRows, OpeningRowWithAttributesAndItsClosingRow) {
  Reader r("<weapon name=\"blaster gun\" damage='5'>\n</weapon>\n");
  ASSERT_EQ(r.Row(), 1);
  EXPECT_STREQ(r->tag, "weapon");
  EXPECT_EQ(r->rowId, (u32)kWeapon);  // keywords match ignoring case
  EXPECT_EQ(r->opened, 1);
  EXPECT_EQ(r->closed, 0);
  EXPECT_EQ(r->depth, 1);
  // Starts at a value the text does not hold, so a reader that reports success without writing
  // would be caught.
  int damage = -1;
  EXPECT_EQ(XML_Tag1i(r.get(), "DAMAGE", &damage), 1);
  EXPECT_EQ(damage, 5);
  char name[32];
  EXPECT_EQ(XML_Tag1z(r.get(), "name", name, false), 1);
  EXPECT_STREQ(name, "blaster gun");
  EXPECT_EQ(r->endOfText, 0);

  ASSERT_EQ(r.Row(), 1);
  EXPECT_STREQ(r->tag, "weapon");
  EXPECT_EQ(r->rowId, (u32)kWeaponEnd);  // a closing row matches "/weapon"
  EXPECT_EQ(r->opened, 0);
  EXPECT_EQ(r->closed, 1);
  EXPECT_EQ(r->depth, 0);
  EXPECT_EQ(r->line, 2u);
  // Set together with the last row, although a newline still follows it. A caller that stops on
  // endOfText must therefore handle the current row first; only the next call returns 0.
  EXPECT_EQ(r->endOfText, 1);
  EXPECT_EQ(r.Row(), 0);
}

// A self-closing element is a single row with both opened and closed set, and its net effect on
// depth is zero: <root> gives 1, <light/> leaves 1, </root> gives 0. Code waiting for a separate
// closing row would run past it.
TEST(XmlRows, SelfClosingRowOpensAndClosesOnce) {
  Reader r("<root><light color=\"1 0.5 0\" range='2.5' /></root>");
  ASSERT_EQ(r.Row(), 1);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_STREQ(r->tag, "light");
  EXPECT_EQ(r->rowId, (u32)kLight);
  EXPECT_EQ(r->opened, 1);
  EXPECT_EQ(r->closed, 1);
  EXPECT_EQ(r->depth, 1);
  f32 c[3] = {9, 9, 9};
  EXPECT_EQ(XML_Tag3f(r.get(), "color", c), 1);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);
  f32 range = 0;
  EXPECT_EQ(XML_Tag1f(r.get(), "range", &range), 1);
  EXPECT_FLOAT_EQ(range, 2.5f);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->rowId, (u32)kRootEnd);
  EXPECT_EQ(r->depth, 0);
}

// The declaration comes back as a row of its own that neither opens nor closes anything, while
// comments give no row. The text therefore yields four rows: declaration, <root>, </root> and
// <weapon/>.
TEST(XmlRows, DeclarationsCommentsAndStrayTextArePassedOver) {
  ConsoleCapture cap;
  Reader r(
      "<?xml version=\"1.0\"?>\n"
      "<!-- first\n comment -->\n"
      "<root>\n"
      "  <!-- second -->\n"
      "</root> stray words\n"
      "<weapon/>");
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->declaration, 1);
  EXPECT_EQ(r->opened, 0);
  EXPECT_EQ(r->closed, 0);
  EXPECT_EQ(r->rowId, XML_KEYWORD_NONE);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->rowId, (u32)kRoot);
  EXPECT_EQ(r->declaration, 0);
  EXPECT_EQ(r->line, 4u);  // the comment's own newline counts
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->rowId, (u32)kRootEnd);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->rowId, (u32)kWeapon);
  EXPECT_EQ(r->line, 6u);
  // Stray words are reported on the console and not returned as a row, so the row after </root> is
  // already <weapon/>.
  EXPECT_TRUE(cap.Contains("text outside a tag at line 6"));
  EXPECT_EQ(r->endOfText, 1);
}

TEST(XmlRows, KeywordTables) {
  // Entries are tried from the top. <light/> meets its own entry and gets 7, but <weapon/> reaches
  // XML_KEYWORD_ANY first, so the 8 behind it is not used. A catch-all entry belongs after the
  // specific ones.
  const XMLKeyword any[] = {{7, "light"}, {XML_KEYWORD_ANY, nullptr}, {8, "weapon"}, {XML_KEYWORD_END, nullptr}};
  // Both names are equal when case is ignored, so <Light/> takes the earlier id, 1.
  const XMLKeyword firstWins[] = {{1, "LIGHT"}, {2, "light"}, {XML_KEYWORD_END, nullptr}};
  struct Case {
    const XMLKeyword* table;
    const char* text;
    u32 id;
  } cases[] = {
      {any, "<light/>", 7},
      {any, "<weapon/>", XML_KEYWORD_ANY},
      {any, "</weapon>", XML_KEYWORD_ANY},
      {firstWins, "<Light/>", 1},
      {firstWins, "</light>", XML_KEYWORD_NONE},  // "light" does not match a closing row
      {kTable, "<ROOT>", kRoot},
      {kTable, "</ROOT >", kRootEnd},
      {kTable, "<unknown/>", XML_KEYWORD_NONE},
      {nullptr, "<root/>", XML_KEYWORD_NONE},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    ASSERT_EQ(r.Row(c.table), 1) << c.text;
    EXPECT_EQ(r->rowId, c.id) << c.text;
  }
}

// The flag folds attribute values as well as names: 'BIG Gun' becomes "big gun". A value whose
// case matters cannot be recovered in this mode.
TEST(XmlRows, LowerCaseFlagFoldsTheWholeRow) {
  Reader r("<Weapon Name='BIG Gun'>", XML_FLAG_LOWERCASE);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_STREQ(r->tag, "weapon");
  char name[16];
  XML_Tag1z(r.get(), "name", name, false);
  EXPECT_STREQ(name, "big gun");
}

// The skipped section holds another <weapon> pair and a nested <root>, so stopping at the first
// matching name would be too early. The inner </weapon> leaves depth 2; the one that ends the
// section leaves depth 1.
TEST(XmlRows, SkipSectionStopsOnTheClosingRow) {
  Reader r(
      "<root>\n"
      "  <weapon kind='a'>\n"
      "    <light/><root><light></light></root>\n"
      "    <weapon></weapon>\n"
      "  </weapon>\n"
      "  <light id='after'/>\n"
      "</root>\n");
  ASSERT_EQ(r.Row(), 1);
  ASSERT_EQ(r.Row(), 1);
  ASSERT_EQ(r->rowId, (u32)kWeapon);
  XML_SkipSection(r.get());
  EXPECT_STREQ(r->tag, "weapon");
  EXPECT_EQ(r->closed, 1);
  EXPECT_EQ(r->depth, 1);
  ASSERT_EQ(r.Row(), 1);
  char id[8];
  EXPECT_EQ(XML_Tag1z(r.get(), "id", id, false), 1);
  EXPECT_STREQ(id, "after");

  // On a self-closing row or a closing row nothing is read; an unclosed section ends with the text.
  Reader flat("<light/><weapon/>");
  flat.Row();
  XML_SkipSection(flat.get());
  EXPECT_STREQ(flat->tag, "light");
  Reader open("<root><weapon><light/>");
  open.Row();
  // Only <root> has been read here and nothing closes it, so the skip runs through <weapon> and
  // <light/> and must stop because the text is used up.
  XML_SkipSection(open.get());
  EXPECT_EQ(open->endOfText, 1);
}

// Text behind a tag belongs to the opening row and is searched for name=value pairs just as
// attributes are.
TEST(XmlValues, ElementTextAndNameValuePairs) {
  Reader r(
      "<move>speed=4 scale=2</move>\n"
      "<count>42</count>\n"
      "<span>first=1\r\n  second=\"two words\"</span>");
  ASSERT_EQ(r.Row(), 1);
  f32 scale = 0;
  EXPECT_EQ(XML_Tag1f(r.get(), "scale", &scale), 1);
  EXPECT_FLOAT_EQ(scale, 2.0f);
  // Steps over </move>, so that the next call lands on <count>.
  r.Row();
  ASSERT_EQ(r.Row(), 1);
  int count = 0;
  EXPECT_EQ(XML_Tag1i(r.get(), "count", &count), 1);  // the tag's own name gives the whole text
  EXPECT_EQ(count, 42);
  r.Row();
  ASSERT_EQ(r.Row(), 1);
  int first = 0;
  char second[16];
  EXPECT_EQ(XML_Tag1i(r.get(), "first", &first), 1);  // a line break keeps the pairs apart
  EXPECT_EQ(first, 1);
  EXPECT_EQ(XML_Tag1z(r.get(), "second", second, false), 1);
  EXPECT_STREQ(second, "two words");
}

// A line break separates attributes as a blank does: the first one ends the tag name "light", and
// the "\r\n" parts color from range.
TEST(XmlValues, AttributesSpreadOverLines) {
  Reader r("<light\ncolor='1 2 3'\r\n range=\"4\"/>");
  ASSERT_EQ(r.Row(), 1);
  EXPECT_STREQ(r->tag, "light");
  f32 c[3];
  f32 range;
  EXPECT_EQ(XML_Tag3f(r.get(), "color", c), 1);
  EXPECT_FLOAT_EQ(c[2], 3.0f);
  EXPECT_EQ(XML_Tag1f(r.get(), "range", &range), 1);
  EXPECT_FLOAT_EQ(range, 4.0f);
  EXPECT_EQ(r->line, 2u);
}

// The return value only says whether the attribute exists; the truth value goes to the output. The
// whole word must match, so "truely" is found but false, and so is an empty value.
TEST(XmlValues, BooleanReader) {
  struct Case {
    const char* value;
    int result;
  } cases[] = {{"TRUE", 1}, {"yes", 1}, {"On", 1}, {"1", 1}, {"no", 0}, {"0", 0}, {"truely", 0}, {"", 0}};
  for (const Case& c : cases) {
    Reader r(std::string("<light on='") + c.value + "'/>");
    r.Row();
    int v = -1;
    EXPECT_EQ(XML_Tag1b(r.get(), "on", &v), 1) << c.value;
    EXPECT_EQ(v, c.result) << c.value;
  }
  Reader r("<light/>");
  r.Row();
  // A missing attribute still writes the output: -1 becomes 0 while the call returns 0.
  int v = -1;
  EXPECT_EQ(XML_Tag1b(r.get(), "on", &v), 0);
  EXPECT_EQ(v, 0);
}

// Finding the attribute is enough for a return of 1, even with too few numbers in it. The float
// readers zero the outputs they have no number for, whereas the int readers leave those after the
// first untouched.
TEST(XmlValues, NumberReadersKeepDefaultsForMissingNumbers) {
  Reader r("<light two='1.5 -2' ints='7 8' shorts='1 -70000 40000' big='99999999999' bad='x'/>");
  r.Row();
  XML* x = r.get();
  f32 f4[4] = {5, 5, 5, 5};
  EXPECT_EQ(XML_Tag4f(x, "two", f4), 1);
  EXPECT_FLOAT_EQ(f4[0], 1.5f);
  EXPECT_FLOAT_EQ(f4[1], -2.0f);
  EXPECT_FLOAT_EQ(f4[2], 0.0f);
  EXPECT_FLOAT_EQ(f4[3], 0.0f);
  f32 f2[2] = {5, 5};
  EXPECT_EQ(XML_Tag2f(x, "missing", f2), 0);
  EXPECT_FLOAT_EQ(f2[0], 0.0f);
  EXPECT_FLOAT_EQ(f2[1], 0.0f);

  int i4[4] = {5, 5, 5, 5};
  EXPECT_EQ(XML_Tag4i(x, "ints", i4), 1);
  EXPECT_EQ(i4[0], 7);
  EXPECT_EQ(i4[1], 8);
  EXPECT_EQ(i4[2], 5);  // only the first output has a default
  EXPECT_EQ(i4[3], 5);
  int i4b[4] = {5, 5, 5, 5};
  EXPECT_EQ(XML_Tag4i(x, "missing", i4b), 0);
  EXPECT_EQ(i4b[0], 0);
  EXPECT_EQ(i4b[1], 5);

  s16 s[3] = {9, 9, 9};
  EXPECT_EQ(XML_Tag3s(x, "shorts", s), 1);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], -32768);  // out of range values are clamped
  EXPECT_EQ(s[2], 32767);
  // 99999999999 does not fit an int and stops at the largest one. 'x' is no number, yet the call
  // returns 1 and gives 0, so the return value cannot be used to detect a malformed number.
  int big = 0, bad = 5;
  EXPECT_EQ(XML_Tag1i(x, "big", &big), 1);
  EXPECT_EQ(big, 2147483647);
  EXPECT_EQ(XML_Tag1i(x, "bad", &bad), 1);
  EXPECT_EQ(bad, 0);
}

// xml_GetValue takes one pair off the front of a text and returns a pointer just behind it, past
// any closing quote, so calls can be chained until it returns null.
TEST(XmlValues, GetValuePairs) {
  struct Case {
    const char* text;
    bool found;
    const char* name;
    const char* value;
    // Compared only when non-null; for the failing cases the found field already covers the
    // result.
    const char* rest;
  } cases[] = {
      {"a=\"x y\" b=2", true, "a", "x y", " b=2"},
      {"  b = 'q' ", true, "b", "q", " "},
      {"c=\"\" d=1", true, "c", "", " d=1"},
      {"plain=5 next", true, "plain", "5", " next"},
      {"lonely", false, "", "", nullptr},
      {"   ", false, "", "", nullptr},
      {"", false, "", "", nullptr},
      {"open='unterminated", true, "open", "unterminated", ""},
  };
  for (const Case& c : cases) {
    // The "?" shows that both outputs are emptied when no pair is found, not left as they were.
    char name[16] = "?", value[16] = "?";
    const char* rest = xml_GetValue(c.text, name, sizeof name, value, sizeof value);
    EXPECT_EQ(rest != nullptr, c.found) << c.text;
    EXPECT_STREQ(name, c.name) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
    if (rest && c.rest) {
      EXPECT_STREQ(rest, c.rest) << c.text;
    }
  }
  // Four bytes hold three characters and the terminator, so "longname" and "longvalue" both become
  // "lon". The result is still non-null, so a caller can go on to the next pair.
  char name[4], value[4];
  EXPECT_NE(xml_GetValue("longname=longvalue", name, sizeof name, value, sizeof value), nullptr);
  EXPECT_STREQ(name, "lon");
  EXPECT_STREQ(value, "lon");
}

TEST(XmlBounds, OverLongRowsAreCutAndTheReaderStaysInStep) {
  ConsoleCapture cap;
  ReportFileScope file("data/scripts/long.ddf");  // the lines name the file
  const std::string longValue(6000, 'v');
  // Longer than a whole row may be, like longValue, so one row overflows inside an attribute and
  // another in its element text.
  const std::string longData(9000, 'd');
  Reader r("<root>\n<light name='" + longValue + "' after='1'/>\n<weapon>" + longData +
           "</weapon>\n<light id='ok'/></root>");
  ASSERT_EQ(r.Row(), 1);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_STREQ(r->tag, "light");
  EXPECT_EQ(r->opened, 1);
  EXPECT_EQ(r->closed, 1);  // the cut row keeps its "/>"
  EXPECT_LT(std::string(r->row).size(), (size_t)XML_BUFFER_SIZE);
  EXPECT_TRUE(cap.Contains("XML: data/scripts/long.ddf: row at line 2 is longer than 4095 bytes and was cut"));
  char small[8];
  EXPECT_EQ(XML_Tag1z(r.get(), "name", small, false), 1);
  EXPECT_STREQ(small, "vvvvvvv");
  EXPECT_TRUE(cap.Contains("XML: data/scripts/long.ddf: value of name in <light> cut to 7 characters"));

  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->rowId, (u32)kWeapon);
  // With the 4095 bytes a row may hold and 8 taken by "<weapon>", 4087 of the 9000 characters
  // remain.
  EXPECT_EQ(std::string(r->data).size(), (size_t)XML_BUFFER_SIZE - 1 - std::string("<weapon>").size());
  // The cut-off remainder is dropped, not returned as a row of its own, so </weapon> comes next.
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->rowId, (u32)kWeaponEnd);
  ASSERT_EQ(r.Row(), 1);
  char id[4];
  EXPECT_EQ(XML_Tag1z(r.get(), "id", id, false), 1);
  EXPECT_STREQ(id, "ok");
  EXPECT_EQ(r->line, 3u);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->depth, 0);
}

TEST(XmlBounds, TextEndsAtItsLengthOrItsFirstZeroByte) {
  std::string padded("<light a='1'/>");
  // The zero bytes are part of the std::string and count in the length given to XML_Init. The
  // <weapon/> behind them is therefore within the length, and only the first zero byte keeps it
  // from being read.
  padded.append(20, '\0');
  padded += "<weapon/>";
  Reader r(padded);
  ASSERT_EQ(r.Row(), 1);
  EXPECT_EQ(r->endOfText, 1);
  EXPECT_EQ(r.Row(), 0);

  // Texts cut in the middle of a tag, a quote or a comment.
  for (const char* text : {"<light a='1", "<light a=\"", "</weap", "<!-- open", "<", "<a", "/", "?>"}) {
    Reader t(text);
    // Four calls are more than these fragments need, and the limit turns a reader that never
    // advances into a failed check instead of a hang.
    for (int i = 0; i < 4 && t.Row(); ++i) {
    }
    EXPECT_EQ(t->endOfText, 1) << text;
  }
  Reader none("", 0);
  EXPECT_EQ(none.Row(), 0);
  EXPECT_EQ(none->endOfText, 1);
}

// A descriptor text cut in half, or nested 200,000 deep: one line each naming the file, and
// the reader still reaches the end. A whole text says nothing.
TEST(XmlBounds, ACutOrAbsurdlyDeepTextIsSaidOnceNamingTheFile) {
  ReportFileScope file("data/scripts/cut.ddf");
  const std::string whole = "<?xml version=\"1.0\"?>\n<descriptors>\n<light name='a'>\n<on/>\n</light>\n</descriptors>\n";
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  struct Case {
    std::string text;
    const char* line;
  } cases[] = {{whole, nullptr},
               {whole.substr(0, whole.size() / 2), "XML: data/scripts/cut.ddf: the text ends at line 3 inside 2 open"},
               {deep, "XML: data/scripts/cut.ddf: elements nested deeper than 1000 at line 1"}};
  for (const Case& c : cases) {
    ConsoleCapture cap;
    Reader r(c.text);
    int rows = 0;
    while (r.Row()) ++rows;
    EXPECT_EQ(r->endOfText, 1);
    if (c.line) {
      EXPECT_EQ(cap.Count(c.line), 1) << cap.Text();
      // The second count matches on the file name alone, so a different message naming the file
      // would fail too. In the deep text, every level past 1000 is too deep, yet only one line may
      // appear.
      EXPECT_EQ(cap.Count("data/scripts/cut.ddf"), 1) << cap.Text();
    } else {
      EXPECT_EQ(cap.Text(), "");
    }
  }
}

// Numbers are read with "." as the decimal mark even when the host locale uses ",".
TEST(XmlValues, NumbersIgnoreTheHostLocale) {
  const std::string dir = testing::TempDir() + "xml_locale";
  // Builds the locale in the temporary directory, so the test does not depend on what the host has
  // installed; LOCPATH then makes the C library look there.
  const std::string cmd = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no de_DE locale can be made here";
  setenv("LOCPATH", dir.c_str(), 1);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    // The environment belongs to the whole process, so it is put back before the skip leaves the
    // test.
    unsetenv("LOCPATH");
    GTEST_SKIP() << "de_DE locale not usable";
  }
  float check = 0;
  // Reading 1.0 here proves that the comma locale is really active. Without that, the checks on v
  // would pass even for a reader that follows the locale.
  std::sscanf("1.5", "%f", &check);  // the host's own reading stops at the "."
  Reader r("<light a='1.5 2.25'/>");
  r.Row();
  f32 v[2];
  XML_Tag2f(r.get(), "a", v);
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  EXPECT_FLOAT_EQ(check, 1.0f);
  EXPECT_FLOAT_EQ(v[0], 1.5f);
  EXPECT_FLOAT_EQ(v[1], 2.25f);
}

}  // namespace
