// The check of formats from data: what stays a conversion, what is drawn as it stands, and
// the cut of a copy that does not fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/formatcheck.h"

namespace {

struct Case {
  const char* format;
  FormatArgKind kind;
  int args;
  const char* copy;
  int kept;
};

TEST(FormatCheck, KeepsWhatTheArgumentsServeAndDoublesTheRest) {
  const Case cases[] = {
      {"plain", kFormatIntArgs, 0, "plain", 0},
      {"%d and %d", kFormatIntArgs, 2, "%d and %d", 2},
      {"%d and %d", kFormatIntArgs, 1, "%d and %%d", 1},  // one too many
      {"%s%n%d", kFormatIntArgs, 1, "%%s%%n%d", 1},
      {"%p %ld %*d", kFormatIntArgs, 4, "%%p %%ld %%*d", 0},  // pointers, lengths, '*'
      {"%-+ #05.3x %X %u %i %c", kFormatIntArgs, 5, "%-+ #05.3x %X %u %i %c", 5},
      {"100%% %f", kFormatIntArgs, 1, "100%% %%f", 0},  // "%%" stays; a float is no integer
      {"%1234d %12.1234d", kFormatIntArgs, 2, "%%1234d %%12.1234d", 0},
      {"50%", kFormatIntArgs, 1, "50%%", 0},
      {"%03.0f", kFormatFloatArgs, 1, "%03.0f", 1},
      {"%e %g", kFormatFloatArgs, 1, "%e %%g", 1},
      {"%d %4.f", kFormatFloatArgs, 1, "%%d %4.f", 1},
      {"%Lf %lf", kFormatFloatArgs, 1, "%%Lf %%lf", 0},
      {"", kFormatFloatArgs, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char out[64];
    EXPECT_EQ(FormatCheck_Copy(out, sizeof out, c.format, c.kind, c.args), c.kept);
    EXPECT_STREQ(out, c.copy);
  }
}

TEST(FormatCheck, ACheckedCopyPrintsItsBadConversionsAsTheyStand) {
  char format[64], text[64];
  FormatCheck_Copy(format, sizeof format, "%s%n%d%d", kFormatIntArgs, 1);
  std::snprintf(text, sizeof text, format, 5u);
  EXPECT_STREQ(text, "%s%n5%d");
}

TEST(FormatCheck, ACopyThatDoesNotFitIsCutBeforeAPiece) {
  char out[5];
  EXPECT_EQ(FormatCheck_Copy(out, sizeof out, "ab%5dc", kFormatIntArgs, 1), 0);
  EXPECT_STREQ(out, "ab");  // "%5d" does not fit whole
  EXPECT_EQ(FormatCheck_Copy(out, sizeof out, "abcd%s", kFormatIntArgs, 1), 0);
  EXPECT_STREQ(out, "abcd");  // nor does the doubled '%'
  EXPECT_EQ(FormatCheck_Copy(out, sizeof out, nullptr, kFormatIntArgs, 1), 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
