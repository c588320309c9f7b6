#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/systemcnf.h"
#include "tests/support/consolecapture.h"

namespace {

// Parses text from a buffer of exactly its length, so that the sanitizer catches
// any access past the file's bytes.
SystemCnf Parse(const std::string& text) {
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  char* buf = (char*)std::malloc(text.size() ? text.size() : 1);
  std::memcpy(buf, text.data(), text.size());
  SystemCnf_Parse(&cnf, buf, (u32)text.size());
  std::free(buf);
  return cnf;
}

}  // namespace

TEST(SystemCnf, DefaultsAndTheBootPathForms) {
  struct Case {
    const char* text;
    int id;
    const char* idText;
    const char* region;
    const char* saveId;
    const char* videoMode;
    const char* message;  // a console line the parse must print, or null
  };
  const Case cases[] = {
      {"", 99999, "99999", "slps", "BISLPS-99999", "ntsc",
       "system.cnf: no boot path (cdrom0:\\); the save identifier stays BISLPS-99999\n"},
      {"BOOT2 = cdrom0:\\SLES_123.45;1\nVER = 1.00\nVMODE = PAL\n", 12345, "12345", "sles", "BESLES-12345", "pal",
       nullptr},
      {"BOOT2 = cdrom0:\\SLUS_204.87;1\nvmode\t=\tNTSC\n", 20487, "20487", "slus", "BASLUS-20487", "ntsc", nullptr},
      {"BOOT2 = cdrom0:\\SLPM_000.07;1\n", 7, "00007", "slpm", "BISLPM-00007", "ntsc", nullptr},
      {"BOOT2 = cdrom0:\\SLPS_250.01;1\nVMODE=PALETTE\n", 25001, "25001", "slps", "BISLPS-25001", "pal", nullptr},
      // An unknown region is taken over, but the save identifier keeps its value.
      {"BOOT2 = cdrom0:\\SCES_500.51;1\n", 50051, "50051", "sces", "BISLPS-99999", "ntsc",
       "*** SYSTEM.CNF CONTAINS UNKNOWN COUNTRY CODE ***\n"},
      // Cut short: inside the boot path, and at the video mode's value.
      {"BOOT2 = cdrom0:\\SLES_12", 99999, "99999", "slps", "BISLPS-99999", "ntsc",
       "*** SYSTEM.CNF BOOT PATH IS CUT SHORT ***\n"},
      {"BOOT2 = cdrom0:\\SLES_123.4", 99999, "99999", "slps", "BISLPS-99999", "ntsc",
       "*** SYSTEM.CNF BOOT PATH IS CUT SHORT ***\n"},
      {"BOOT2 = cdrom0:\\SLPM_000.07;1\nVMODE = PA", 7, "00007", "slpm", "BISLPM-00007", "ntsc",
       "system.cnf: video mode \"pa\" is neither pal nor ntsc; ntsc is used\n"},
      {"BOOT2 = cdrom0:\\SLPM_000.07;1\nVMODE", 7, "00007", "slpm", "BISLPM-00007", "ntsc",
       "system.cnf: video mode \"\" is neither pal nor ntsc; ntsc is used\n"},
      {"BOOT2 = cdrom0:\\SLPM_000.07;1\nVMODE = PAL", 7, "00007", "slpm", "BISLPM-00007", "pal", nullptr},
      // No boot path: the defaults stay, with a line.
      {"VMODE = PAL", 99999, "99999", "slps", "BISLPS-99999", "pal",
       "system.cnf: no boot path (cdrom0:\\); the save identifier stays BISLPS-99999\n"},
  };
  for (const Case& c : cases) {
    ConsoleCapture console;
    const SystemCnf cnf = Parse(c.text);
    EXPECT_EQ(cnf.id, c.id) << c.text;
    EXPECT_STREQ(cnf.idText, c.idText) << c.text;
    EXPECT_STREQ(cnf.region, c.region) << c.text;
    EXPECT_STREQ(cnf.saveId, c.saveId) << c.text;
    EXPECT_STREQ(cnf.videoMode, c.videoMode) << c.text;
    if (c.message)
      EXPECT_EQ(console.Text(), c.message) << c.text;
    else
      EXPECT_EQ(console.Text(), "") << c.text;
  }
}

TEST(SystemCnf, LowerCasesTheTextInPlaceAndKeepsEarlierSettings) {
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  char first[] = "BOOT2 = cdrom0:\\SLUS_111.22;1\nVMODE = PAL\n";
  SystemCnf_Parse(&cnf, first, (u32)std::strlen(first));
  EXPECT_STREQ(first, "boot2 = cdrom0:\\slus_111.22;1\nvmode = pal\n");
  // A second text without a boot path or a video mode changes nothing.
  char second[] = "VER = 1.00\n";
  SystemCnf_Parse(&cnf, second, (u32)std::strlen(second));
  EXPECT_STREQ(cnf.saveId, "BASLUS-11122");
  EXPECT_STREQ(cnf.videoMode, "pal");
  // An unknown region keeps the save identifier of the earlier text.
  ConsoleCapture console;
  char third[] = "BOOT2 = cdrom0:\\ABCD_333.44;1\n";
  SystemCnf_Parse(&cnf, third, (u32)std::strlen(third));
  EXPECT_STREQ(cnf.region, "abcd");
  EXPECT_EQ(cnf.id, 33344);
  EXPECT_STREQ(cnf.saveId, "BASLUS-11122");
  EXPECT_TRUE(console.Contains("UNKNOWN COUNTRY CODE"));
}
