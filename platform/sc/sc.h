// System-configuration stand-in: the console settings the game reads.
#pragma once
#include "core/types.h"

// Console language codes.
enum : u8 {
  SC_LANG_JAPANESE = 0,
  SC_LANG_ENGLISH = 1,
  SC_LANG_GERMAN = 2,
  SC_LANG_FRENCH = 3,
  SC_LANG_SPANISH = 4,
  SC_LANG_ITALIAN = 5,
  SC_LANG_DUTCH = 6,
};

u8 SCGetLanguage();
// The console language (the launcher's language setting); English until set.
void SCSetLanguage(u8 language);
