#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/reportfile.h"
#include "resources/stringmgr.h"
#include "tests/support/consolecapture.h"

namespace {

struct Strings : testing::Test {
  void SetUp() override { mgr = new StringMgr(128, 2000); }
  void TearDown() override { delete mgr; }
  void Parse(const std::string& file) { mgr->ParseStrings2Mem(file.data(), (unsigned)file.size()); }
  std::string Get(const char* key) { return mgr->GetString(CrcLower(key)); }
  std::string Expand(const std::string& in) {
    std::vector<char> out(kStringLineMax);
    mgr->ParseString(out.data(), in.c_str());
    return out.data();
  }
  StringMgr* mgr = nullptr;
};

// Builds a compiled file from (id, text) pairs; each text is stored with its zero.
std::vector<u8> Compiled(const std::vector<std::pair<u32, std::string>>& strings) {
  std::vector<u8> out(4);
  be_store<u32>(out.data(), kCompiledTextMagic);
  for (const auto& [id, text] : strings) {
    const size_t at = out.size();
    out.resize(at + 8 + text.size() + 1);
    be_store<u32>(&out[at], id);
    be_store<u32>(&out[at + 4], (u32)text.size() + 1);
    std::memcpy(&out[at + 8], text.c_str(), text.size() + 1);
  }
  return out;
}

}  // namespace

TEST_F(Strings, TextFileLinesPairKeysWithTexts) {
  Parse(
      "# the menu strings\r\n"
      "  MENU_Start\r\n"
      "Start the game\r\n"
      "\r\n\r\n\n"
      "\tMENU_QUIT\n"
      "\n\n\n"
      "#Quit (a text may begin with a hash)\n"
      "one\n"
      "1\n"
      "dangling_key");
  // Stored under the CRC of the lower-cased key; blanks before the key are skipped.
  EXPECT_STREQ(mgr->GetString(Str_Crc32("menu_start")), "Start the game");
  EXPECT_EQ(Get("MENU_QUIT"), "#Quit (a text may begin with a hash)");
  // A one-character text is kept whole.
  EXPECT_EQ(Get("one"), "1");
  // A key without its text adds nothing.
  EXPECT_EQ(mgr->NumStrings(), 3u);
}

TEST_F(Strings, LaterDefinitionsReplaceEarlierOnes) {
  Parse("KEY\nfirst\nKEY\nsecond\n");
  EXPECT_EQ(Get("key"), "second");
  // A second file (another language) replaces the keys it holds and keeps the rest.
  Parse("OTHER\nzwei\nkey\ndritte\n");
  EXPECT_EQ(Get("key"), "dritte");
  EXPECT_EQ(Get("other"), "zwei");
  EXPECT_EQ(mgr->NumStrings(), 2u);
}

TEST_F(Strings, AbsentIdGivesTheEmptyText) {
  const char* s = mgr->GetString(0x12345678);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
}

TEST_F(Strings, ButtonTokensBecomeControlBytes) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"TXT_BUT_UP_RIGHT", "\x13"},
      {"TXT_BUT_UP", "\x12"},
      {"TXT_BUT_UP_LEFT", "\x11"},
      {"TXT_BUT_DOWN_LEFT TXT_BUT_DOWN_RIGHT TXT_BUT_DOWN", "\x17 \x15 \x16"},
      {"Press TXT_BUT_CONFIRM to jump", "Press \x01 to jump"},
      {"TXT_BUT_CROSSTXT_BUT_CANCEL", std::string("\x01\x02")},
      {"TXT_BUT_L1/TXT_BUT_R2/TXT_BUT_ON/TXT_BUT_OFF", "\x1A/\x1D/\x19/\x18"},
      // Words of TXT_ and capitals that are no token stay as written.
      {"a TXT_FOO b", "a TXT_FOO b"},
      {"TXT_FOO_2.TXT_BUT_CIRCLE", "TXT_FOO_2.\x04"},
      {"TXT_", "TXT_"},
      // The title stays as written while it is not loaded.
      {"Welcome to TXT_TITLENAME!", "Welcome to TXT_TITLENAME!"},
      // The rest behind the last token is kept, even a single character.
      {"TXT_BUT_UP!", "\x12!"},
      {"x", "x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
}

TEST_F(Strings, TitleTokenTakesTheLoadedTitle) {
  Parse("TXT_TITLENAME\nZendrabo\nWELCOME\nWelcome to TXT_TITLENAME, TXT_BUT_CONFIRM\n");
  EXPECT_EQ(Get("welcome"), "Welcome to Zendrabo, \x01");
  EXPECT_EQ(mgr->GetString(0x7AD41059), std::string("Zendrabo"));
}

TEST_F(Strings, LongLinesAreCutNeverOverflow) {
  ConsoleCapture console;
  const std::string longKey(200, 'K');
  const std::string longText(6000, 'x');
  Parse(longKey + "\n" + longText + "\n");
  // The key is cut to 127 characters, the text to 4,095.
  const std::string key(127, 'k');
  EXPECT_EQ(mgr->GetString(Str_Crc32(key.c_str())), std::string(kStringLineMax - 1, 'x'));
  EXPECT_TRUE(console.Contains("cut"));

  // An expansion that grows past the limit is cut as well.
  Parse("TXT_TITLENAME\n" + std::string(3000, 't') + "\nBIG\nTXT_TITLENAME TXT_TITLENAME\n");
  EXPECT_EQ(Get("big").size(), kStringLineMax - 1);
}

TEST_F(Strings, FilesStartingWithALeadByteAreNotRead) {
  Parse("\x80KEY\ntext\n");
  Parse("\x81KEY\ntext\n");
  EXPECT_EQ(mgr->NumStrings(), 0u);
}

// A text line is kept whatever bytes it holds: control bytes (the button glyphs' own codes
// written by hand), DEL, tabs and letters of the code page; a zero byte ends the stored text.
// Keys are read the same way. Nothing is said about any of them.
TEST_F(Strings, TextLinesAreKeptWhateverBytesTheyHold) {
  ConsoleCapture console;
  ReportFileScope file("data/scripts/wiistrus.txt");
  Parse(std::string("GOOD\nfine\nBAD\x01KEY\ntext\nALSO\nbad\x02text\nDEL\nx\x7Fy\nTAB\na\tb\x80\xFF\n") +
        std::string("ZERO\nab") + std::string(1, '\0') + "cd\nLAST\nkept\n" + std::string(5, '\0'));
  EXPECT_EQ(Get("good"), "fine");
  EXPECT_EQ(mgr->GetString(Str_Crc32("bad\x01key")), std::string("text"));
  EXPECT_EQ(Get("also"), "bad\x02text");
  EXPECT_EQ(Get("del"), "x\x7Fy");
  EXPECT_EQ(Get("tab"), "a\tb\x80\xFF");
  EXPECT_EQ(Get("zero"), "ab");
  EXPECT_EQ(Get("last"), "kept");
  EXPECT_EQ(mgr->NumStrings(), 7u);
  EXPECT_EQ(console.Count("data/scripts/wiistrus.txt"), 0) << console.Text();
}

TEST_F(Strings, CompiledFileIsStoredAsIs) {
  const auto file = Compiled({{0x11, "TXT_BUT_UP stays"}, {0x22, "a"}, {0x11, "replaced"}});
  mgr->LoadStrings2Mem(file.data(), (unsigned)file.size());
  EXPECT_STREQ(mgr->GetString(0x11), "replaced");
  EXPECT_STREQ(mgr->GetString(0x22), "a");
  EXPECT_EQ(mgr->NumStrings(), 2u);

  const auto raw = Compiled({{0x33, "TXT_BUT_UP"}});
  mgr->LoadStrings2Mem(raw.data(), (unsigned)raw.size());
  EXPECT_STREQ(mgr->GetString(0x33), "TXT_BUT_UP");  // no expansion
}

TEST_F(Strings, BadCompiledFilesKeepWhatCameBeforeTheFault) {
  struct Case {
    const char* what;
    std::vector<u8> file;
    const char* message;
  };
  auto truncated = Compiled({{0x1, "good"}, {0x2, "lost"}});
  truncated.resize(truncated.size() - 2);
  auto badLength = Compiled({{0x1, "good"}, {0x2, "lost"}});
  be_store<u32>(&badLength[4 + 8 + 5 + 4], 0xFFFFFFF0u);
  auto shortHeader = Compiled({{0x1, "good"}});
  shortHeader.insert(shortHeader.end(), {0, 0, 0, 2, 0});
  auto noZero = Compiled({{0x1, "good"}});
  noZero.back() = 'd';  // the text runs to the end without its zero
  std::vector<u8> wrongMagic = {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const Case cases[] = {
      {"truncated text", truncated, "bad length"},
      {"length beyond the file", badLength, "bad length"},
      {"record header cut short", shortHeader, "cut short"},
      {"wrong magic", wrongMagic, "not a compiled string file"},
  };
  for (const Case& c : cases) {
    ConsoleCapture console;
    StringMgr m(128, 2000);
    m.LoadStrings2Mem(c.file.data(), (unsigned)c.file.size());
    EXPECT_TRUE(console.Contains(c.message)) << c.what;
    EXPECT_EQ(m.NumStrings(), c.file == wrongMagic ? 0u : 1u) << c.what;
    if (c.file != wrongMagic) {
      EXPECT_STREQ(m.GetString(0x1), "good") << c.what;
    }
    EXPECT_STREQ(m.GetString(0x2), "") << c.what;
  }
  StringMgr m(128, 2000);
  m.LoadStrings2Mem(noZero.data(), (unsigned)noZero.size());
  EXPECT_STREQ(m.GetString(0x1), "goodd");
}

TEST(StringTable, CapacityIsEnforced) {
  ConsoleCapture console;
  StringMgr m(128, 10);
  std::string file;
  for (int i = 0; i < 12; ++i) file += "k" + std::to_string(i) + "\nt\n";
  m.ParseStrings2Mem(file.data(), (unsigned)file.size());
  EXPECT_EQ(m.NumStrings(), 10u);
  EXPECT_TRUE(console.Contains("table full"));
  // A key already present is still replaced when the table is full.
  m.ParseStrings2Mem("k0\nnew\n", 7);
  EXPECT_STREQ(m.GetString(Str_Crc32("k0")), "new");
}

TEST(StringTable, LengthInBytes) {
  EXPECT_EQ(ucChar_Length("abc"), 3);
  EXPECT_EQ(ucChar_Length("\x82\xA0x"), 3);
  EXPECT_EQ(ucChar_Length(""), 0);
}
