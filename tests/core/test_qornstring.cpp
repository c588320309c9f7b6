/*
 * Checks the conversion between name lists or enumeration values and bit masks in both directions,
 * along with the case-insensitive text helpers. Bit i stands for entry i of the table passed in,
 * so most tests share kElements, where fire is 1, ice 2 and water 4.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/qornstring.h"

namespace {

const char* kElements[] = {"fire", "ice", "water"};

TEST(BitField, NamesInATextGiveTheirBits) {
  const std::string longWord(300, 'f');
  const struct {
    std::string text;
    int mask;
  } cases[] = {
      {"Fire|ice, WATER", 7}, {"fire|lava", 1},        {"", 0},    {" \t water ", 4},
      {"ice,,||ice", 2},      {"fire " + longWord, 1}, {"fir", 0}, {"firefire", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBitField(c.text.c_str(), kElements, 3), c.mask) << c.text;

  // Only the first 32 names have bits.
  const char* many[34];
  // Index 31 is the last name with a bit, 0x80000000; "beyond" at 32 and 33 must neither add a bit
  // nor wrap round to bit 0.
  for (int i = 0; i < 34; ++i) many[i] = i == 31 ? "last" : i >= 32 ? "beyond" : "x";
  EXPECT_EQ((unsigned)ParseBitField("last beyond", many, 34), 0x80000000u);
}

TEST(BitField, EnumerationValuesGiveTheIndexOfTheirFirstOccurrence) {
  const int table[] = {10, 20, 30, 10};
  const int values[] = {30, 10, 99};
  // 30 is at index 2 and 10 first at index 0, giving 4 + 1 = 5; 99 is not in the table and adds
  // nothing.
  EXPECT_EQ(ParseBitField(values, 3, table, 4), 5);
  int big[40];
  for (int i = 0; i < 40; ++i) big[i] = i;
  const int late[] = {31, 35};
  EXPECT_EQ((unsigned)ParseBitField(late, 2, big, 40), 0x80000000u);
}

TEST(BitField, MaskToText) {
  const char* abc[] = {"a", "b", "c"};
  char out[16];
  BitField2String(5, out, abc, 3);
  EXPECT_STREQ(out, "a|c");
  BitField2String(0, out, abc, 3);
  EXPECT_STREQ(out, "");
  BitField2String(8, out, abc, 3);  // bits past the names are not written
  EXPECT_STREQ(out, "");
  char small[4];
  BitField2String(7, small, abc, 3);  // cut to the buffer
  EXPECT_STREQ(small, "a|b");
  char back[32];
  BitField2String(ParseBitField("water|FIRE", kElements, 3), back, kElements, 3);
  EXPECT_STREQ(back, "fire|water");
}

TEST(CaseFolding, OnlyAsciiLettersFold) {
  EXPECT_TRUE(Str_CaseEqual("Font", "fONT"));
  EXPECT_FALSE(Str_CaseEqual("font", "fonts"));
  // These bytes are an upper and lower case pair in Latin-1, yet they must compare as different.
  EXPECT_FALSE(Str_CaseEqual("\xC4", "\xE4"));
  char text[] = "MiXeD \xC4 [Z]";
  Str_ToLower(text);
  EXPECT_STREQ(text, "mixed \xC4 [z]");
}

}  // namespace
