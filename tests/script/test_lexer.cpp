/*
 * Runs source text through the script scanner and compares what comes out with fixed tables. Most
 * tests hand a whole text to Lex and look at the returned tokens: their number, their text value
 * and the line they were found on. The end-of-input test drives MyLexer directly, since it has to
 * ask again after the last token. The running line count, mylineno, lives outside the token list,
 * so it is read right after the Lex call it belongs to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/qorncrc32.h"
#include "frontend.h"

using frontend::Lex;
using frontend::Token;

namespace {

// Used for failure messages only. The value follows a colon when there is one, so ID "x" and
// ASSIGN come out as "291:x 280 ".
std::string Show(const std::vector<Token>& tokens) {
  std::string s;
  for (const Token& t : tokens) s += std::to_string(t.token) + (t.value.empty() ? "" : ":" + t.value) + " ";
  return s;
}

// USERDATA tokens carry their value as decimal text, so an expected checksum has to be turned into
// the same form.
std::string U(u32 v) { return std::to_string(v); }

}  // namespace

// Single-character operators use their own character code, which stays below the named tokens
// starting at 258. Two spellings may share a number: "0x1" and "'n'" are both 294.
TEST(Lexer, TokenNumbersOfKeywordsAndOperators) {
  // The parser's tables and compiled tools rely on these numbers.
  const struct {
    const char* text;
    int token;
  } cases[] = {
      {"if", 259},       {"then", 260},  {"else", 261},  {"elseif", 262},  {"while", 263},  {"do", 264},
      {"repeat", 265},   {"until", 266}, {"for", 267},   {"foreach", 268}, {"in", 269},     {"return", 270},
      {"function", 271}, {"end", 272},   {"const", 273}, {"local", 274},   {"switch", 275}, {"case", 276},
      {"nil", 277},      {"true", 278},  {"false", 279}, {"=", 280},       {"or", 281},     {"and", 282},
      {"<", 283},        {">", 284},     {"<=", 285},    {">=", 286},      {"==", 287},     {"~=", 288},
      {"..", 289},       {"not", 290},   {"x", 291},     {"\"s\"", 292},   {"1", 293},      {"0x1", 294},
      {"'n'", 294},      {";", 258},     {"+", '+'},     {"-", '-'},       {"*", '*'},      {"/", '/'},
      {",", ','},        {".", '.'},     {":", ':'},     {"(", '('},       {")", ')'},      {"{", '{'},
      {"}", '}'},        {"[", '['},     {"]", ']'},
  };
  for (const auto& c : cases) {
    const auto tokens = Lex(c.text);
    // Stops here on an empty result, because the next line reads tokens[0].
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].token, c.token) << c.text;
  }
}

// The longest match decides first, so "iff" is a name and "<==" splits into "<=" and "=". On equal
// length the keyword beats the name, as with "if". A minus directly before a digit belongs to the
// number: "5-3" is two numbers with no operator between them, while "--1" is a comment.
TEST(Lexer, LongestMatchThenFirstRule) {
  const u32 crcAbc = CrcLower("abc");
  const struct {
    const char* text;
    std::vector<Token> expected;
  } cases[] = {
      {"x = a-1", {{ID, "x"}, {ASSIGN, ""}, {ID, "a"}, {NUMBER, "-1"}}},
      {"x = a - 1", {{ID, "x"}, {ASSIGN, ""}, {ID, "a"}, {'-', ""}, {NUMBER, "1"}}},
      {"5-3", {{NUMBER, "5"}, {NUMBER, "-3"}}},
      {"--1", {}},
      {"- -1", {{'-', ""}, {NUMBER, "-1"}}},
      {"1.5e3", {{NUMBER, "1.5"}, {ID, "e3"}}},
      {"1.", {{NUMBER, "1"}, {'.', ""}}},
      {".5", {{NUMBER, "0.5"}}},
      {"-.25", {{NUMBER, "-0.25"}}},
      {"1.2.3", {{NUMBER, "1.2"}, {NUMBER, "0.3"}}},
      {"0x1F", {{USERDATA, "31"}}},
      {"0xaBc", {{USERDATA, "2748"}}},
      {"0X1F", {{NUMBER, "0"}, {ID, "X1F"}}},
      {"0x", {{NUMBER, "0"}, {ID, "x"}}},
      {"-0x1F", {{NUMBER, "-0"}, {ID, "x1F"}}},
      {"0xFFFFFFFF", {{USERDATA, "4294967295"}}},
      {"0x123456789", {{USERDATA, "4294967295"}}},  // too wide: saturates
      {"!=", {{ERROR_TOKEN, ""}, {ASSIGN, ""}}},
      {"~", {{ERROR_TOKEN, ""}}},
      {"a;b", {{ID, "a"}, {ERROR_TOKEN, ""}, {ID, "b"}}},
      {"elseif", {{ELSEIF, ""}}},
      {"else if", {{ELSE, ""}, {IF, ""}}},
      {"iff If IF _x1", {{ID, "iff"}, {ID, "If"}, {ID, "IF"}, {ID, "_x1"}}},
      {"<==", {{LTE, ""}, {ASSIGN, ""}}},
      {"...", {{CONCAT, ""}, {'.', ""}}},
      {"/*x*/", {{'/', ""}, {'*', ""}, {ID, "x"}, {'*', ""}, {'/', ""}}},
      {"a // b\nc", {{ID, "a"}, {ID, "c"}}},
      {"\"a\\nb\"", {{STRING, "a\\nb"}}},  // no escapes
      {"\"two\nlines\"", {{STRING, "two\nlines"}}},
      {"\"abc", {{ERROR_TOKEN, ""}, {ID, "abc"}}},
      {"'abc", {{ERROR_TOKEN, ""}, {ID, "abc"}}},
      {"''", {{USERDATA, "0"}}},
      {"'Abc' 'abc' 'ABC'", {{USERDATA, U(crcAbc)}, {USERDATA, U(crcAbc)}, {USERDATA, U(crcAbc)}}},
      {"\x80 \xff\tz", {{ERROR_TOKEN, ""}, {ERROR_TOKEN, ""}, {ID, "z"}}},
      {"\"\xe9t\xe9\"", {{STRING, "\xe9t\xe9"}}},
      {"\v", {{ERROR_TOKEN, ""}}},
      {" \t\f\r", {}},
  };
  // The expected tokens give only number and value; lines are checked in LineCounting.
  for (const auto& c : cases) EXPECT_EQ(Lex(c.text), c.expected) << c.text << " gave " << Show(Lex(c.text));
}

// The limit counts the characters between the quotes, not the quotes. One character more turns the
// whole text into a single ERROR_TOKEN rather than a cut-off token plus a remainder, hence the
// size check of 1.
TEST(Lexer, TextsOfAtMost255Characters) {
  const std::string id255(255, 'a'), text255(255, 'x');
  const struct {
    std::string text;
    int token;
  } cases[] = {
      {id255, ID},
      {id255 + "a", ERROR_TOKEN},
      {"\"" + text255 + "\"", STRING},
      {"\"" + text255 + "x\"", ERROR_TOKEN},
      {"'" + text255 + "'", USERDATA},
      {"'" + text255 + "x'", ERROR_TOKEN},
  };
  for (const auto& c : cases) {
    const auto tokens = Lex(c.text);
    ASSERT_EQ(tokens.size(), 1u) << c.text.size();
    EXPECT_EQ(tokens[0].token, c.token) << c.text.size();
  }
  EXPECT_EQ(Lex(id255)[0].value, id255);
  EXPECT_EQ(Lex("\"" + text255 + "\"")[0].value, text255);
  // The longest allowed quoted name is still hashed in full, and without regard to case.
  EXPECT_EQ(Lex("'" + std::string(255, 'Q') + "'")[0].value, U(CrcLower(std::string(255, 'q'))));
}

TEST(Lexer, LineCounting) {
  const struct {
    const char* text;
    std::vector<int> lines;  // mylineno after each token
    int finalLine;           // mylineno at the end of input
  } cases[] = {
      {"a\nb\r\nc", {1, 2, 3}, 3}, {"a -- comment\nb", {1, 2}, 2},  {"a\n-- last line, no newline", {1}, 3},
      {"a\n// last", {1}, 3},      {"\"x\ny\" b\nc", {1, 1, 2}, 2},  // a string spanning lines does not count them
      {"'x\ny' b", {1, 1}, 1},
  };
  for (const auto& c : cases) {
    const auto tokens = Lex(c.text);
    std::vector<int> lines;
    for (const Token& t : tokens) lines.push_back(t.line);
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_EQ(mylineno, c.finalLine) << c.text;
  }
}

// yylex returns 0 at the end and must keep doing so however often it is called, also after a
// comment cut off by the end and for a null text of length 0.
TEST(Lexer, EndOfInputStaysEndOfInput) {
  MyLexer lexer("a", 1);
  EXPECT_EQ(lexer.yylex(), ID);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lexer.yylex(), 0);

  MyLexer comment("--", 2);
  EXPECT_EQ(comment.yylex(), 0);
  EXPECT_EQ(comment.yylex(), 0);

  MyLexer empty(nullptr, 0);
  EXPECT_EQ(empty.yylex(), 0);
}

TEST(Lexer, LongInputIsReadInPieces) {
  // Far more than the scanner's buffer, with a token longer than it.
  std::string text;
  // Each round adds 19 characters, 95000 in all, and three tokens: the name, "=" and the number.
  for (int i = 0; i < 5000; ++i) text += "abc = 12.5 -- note\n";
  const std::string longString = "\"" + std::string(40000, 'y') + "\"";
  text += longString + " z";
  const auto tokens = Lex(text);
  ASSERT_EQ(tokens.size(), 5000u * 3 + 2);
  // Index 3 * 4999 = 14997 is the first token of the last repeated line. The long string follows
  // at 15000, and the "z" at 15001 shows that scanning picks up correctly behind it.
  EXPECT_EQ(tokens[3 * 4999].value, "abc");
  EXPECT_EQ(tokens[3 * 4999].line, 5000);
  EXPECT_EQ(tokens[15000].token, ERROR_TOKEN);  // the string is over-long
  EXPECT_EQ(tokens[15001].value, "z");
}
