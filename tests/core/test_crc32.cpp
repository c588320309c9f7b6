/*
 * Checks the hash functions against fixed values and each other, then the manager that turns a
 * hash back into text. The manager is one shared instance, so names added by a test stay for later
 * ones, and lookups of unknown hashes must use values nobody has added.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/crc32.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"

using Corvanth::Crc32;

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Str_Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Str_Crc32("abc"), 0x352441C2u);
  EXPECT_EQ(CrcExact("abc"), 0x352441C2u);
}

TEST(Crc32, CaseFoldingOnlyInTheFoldingForms) {
  EXPECT_EQ(Crc32("Font").Value(), Str_Crc32("font"));
  EXPECT_EQ(Crc32("FONT").Value(), Str_Crc32("font"));
  EXPECT_EQ(Crc32("font").Value(), Str_Crc32("font"));
  EXPECT_NE(Str_Crc32("Font"), Str_Crc32("font"));
  EXPECT_EQ(Crc32("Font", 4, false).Value(), Str_Crc32("Font"));
  EXPECT_EQ(CrcLower("Font"), Str_Crc32("font"));
  // Bytes from 0x80 up are hashed unchanged.
  const char high[] = {'\xC4', 'A', 0};
  // Just the 'A' folds; changing 0xC4 as a Latin-1 letter would give another hash.
  const char highLower[] = {'\xC4', 'a', 0};
  EXPECT_EQ(Crc32(high).Value(), Str_Crc32(highLower));
}

TEST(Crc32, EmptyAndNullGiveZero) {
  EXPECT_EQ(Str_Crc32(""), 0u);
  EXPECT_EQ(Str_Crc32(nullptr), 0u);
  EXPECT_EQ(Crc32("").Value(), 0u);
  EXPECT_EQ(Crc32(nullptr).Value(), 0u);
  EXPECT_EQ(Crc32("abc", 0, true).Value(), 0u);
  EXPECT_EQ(Crc32(nullptr, 3, true).Value(), 0u);
  EXPECT_EQ(CrcExact(""), 0u);
}

TEST(Crc32, ContinuedOverASplitText) {
  const u32 ab = qorncrc32(0, "ab", 2);
  EXPECT_EQ(qorncrc32(ab, "c", 1), Str_Crc32("abc"));
  // Zero length hands back the running value, whereas null text in the next check drops it and
  // gives 0.
  EXPECT_EQ(qorncrc32(ab, "c", 0), ab);
  EXPECT_EQ(qorncrc32(ab, nullptr, 3), 0u);
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // The text has 43 characters, so the cuts run 0, 7, ... 42: from an empty first part to a last
  // part of one character.
  for (size_t cut = 0; cut <= text.size(); cut += 7) {
    u32 c = qorncrc32(0, text.data(), (u32)cut);
    c = qorncrc32(c, text.data() + cut, (u32)(text.size() - cut));
    EXPECT_EQ(c, Str_Crc32(text.c_str())) << "cut at " << cut;
  }
}

TEST(ReverseCrc32Mgr, SeventeenthCallReusesTheFirstBuffer) {
  auto* mgr = Corvanth::ReverseCrc32Mgr::Instance();
  const char* first = mgr->Get(Crc32::FromValue(0x1234));
  EXPECT_STREQ(first, "0x00001234(reverse lookup n/a)");
  const char* last = nullptr;
  // With the call above this makes 16 results, one per buffer; the next Get wraps round to the
  // first.
  for (int i = 1; i < 16; ++i) last = mgr->Get(Crc32::FromValue(i));
  EXPECT_STREQ(first, "0x00001234(reverse lookup n/a)");  // intact for 15 calls
  EXPECT_NE(last, first);
  EXPECT_EQ(mgr->Get(Crc32::FromValue(0xABCDEF01)), first);
  EXPECT_STREQ(first, "0xabcdef01(reverse lookup n/a)");
}

TEST(ReverseCrc32Mgr, AddedNamesAnswerTheirHash) {
  auto* mgr = Corvanth::ReverseCrc32Mgr::Instance();
  mgr->Add("Reverse_Test_Name");
  // Add hashes the name case-folded but keeps its spelling, so a lower-case query returns the
  // capitals.
  EXPECT_STREQ(mgr->Get(Crc32("reverse_test_name")), "Reverse_Test_Name");
  mgr->Add(Crc32::FromValue(Str_Crc32("ExactCase")), "ExactCase");
  mgr->Add(Crc32::FromValue(Str_Crc32("ExactCase")), "Other");  // the first name stays
  EXPECT_STREQ(mgr->Find(Crc32::FromValue(Str_Crc32("ExactCase"))), "ExactCase");
  // Find gives null for an unknown hash, where Get would format a fallback text.
  EXPECT_EQ(mgr->Find(Crc32::FromValue(0x5EED0001)), nullptr);
}
