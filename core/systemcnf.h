// The boot configuration "system.cnf": title number, region, save identifier and
// video mode.
#pragma once
#include "core/types.h"

struct SystemCnf {
  int id;             // title number
  char idText[6];     // five digits
  char region[5];     // four lower-case letters
  char saveId[14];    // such as "BISLPS-99999"
  char videoMode[6];  // "ntsc" or "pal"
};

// The defaults: 99999, "99999", "slps", "BISLPS-99999", "ntsc".
void SystemCnf_Init(SystemCnf* cnf);
// Parses the file's text (length bytes, lower-cased in place). Settings the text
// does not give keep their values.
void SystemCnf_Parse(SystemCnf* cnf, char* text, u32 length);
