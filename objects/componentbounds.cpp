/*
 * Decides whether a parameter's 32-bit word may be stored, from one table of bounds. A lookup by
 * component type and name key finds the row, and the row's kind picks the test. The tests return
 * null for a word that fits and otherwise a phrase to put after the parameter's name in a console
 * line. A parameter without a row passes, so a missing row means no check here.
 */
#include "objects/componentbounds.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/qorncrc32.h"

// Ties the two written-out keys to their names at compile time: a mode whose text changes without
// its key stops the build.
static_assert(CrcLower(kComponentModeNames[0]) == kComponentModeKeys[0] &&
              CrcLower(kComponentModeNames[1]) == kComponentModeKeys[1]);

const ComponentBound kComponentBounds[] = {
    {"trigger", "isactive", ComponentBound::kFlag, 0, 1},
    {"trigger", "startmessage", ComponentBound::kWord, 0, 0},
    {"trigger", "stopmessage", ComponentBound::kWord, 0, 0},
    {"trigger", "range", ComponentBound::kFloat, 0.0f, 1000.0f},
    {"trigger", "entermessage", ComponentBound::kWord, 0, 0},
    {"trigger", "exitmessage", ComponentBound::kWord, 0, 0},
    {"interact", "isauto", ComponentBound::kFlag, 0, 1},
    {"interact", "inanim", ComponentBound::kWord, 0, 0},
    {"interact", "anim", ComponentBound::kWord, 0, 0},
    {"interact", "outanim", ComponentBound::kWord, 0, 0},
    {"interact", "animloops", ComponentBound::kCount, 0, 1000},
    {"interact", "isactive", ComponentBound::kFlag, 0, 1},
    {"interact", "0x1ea3b16c", ComponentBound::kFlag, 0, 1},  // facing: accepted from in front only
    {"interact", "startmessage", ComponentBound::kWord, 0, 0},
    {"interact", "stopmessage", ComponentBound::kWord, 0, 0},
    {"interact", "activatemessage", ComponentBound::kWord, 0, 0},
    {"interact", "deactivatemessage", ComponentBound::kWord, 0, 0},
    {"interact", "notemessage", ComponentBound::kWord, 0, 0},
    {"interact", "sound", ComponentBound::kWord, 0, 0},
    {"interact", "activatetext", ComponentBound::kWord, 0, 0},
    {"interact", "interactmode", ComponentBound::kMode, 0, 0},
};
const size_t kComponentBoundCount = sizeof kComponentBounds / sizeof kComponentBounds[0];

// Zero needs its own test because it lies below the 1e-10 limit. NaN and the infinities fail
// isfinite.
bool ComponentBound_HeldFloat(f32 v) {
  return v == 0.0f || (std::isfinite(v) && std::fabs(v) >= 1e-10f && std::fabs(v) <= 1e10f);
}

const ComponentBound* ComponentBound_Find(u32 type, u32 name) {
  // The keys of the bounds' component types and parameters, worked out once.
  static const auto keys = ComponentTable_Keys(kComponentBounds);
  // The key arrays run parallel to the table, so index i in one is row i in the other.
  for (size_t i = 0; i < kComponentBoundCount; ++i)
    if (keys.type[i] == type && keys.name[i] == name) return &kComponentBounds[i];
  return nullptr;
}

const char* ComponentBound_Fault(const ComponentBound& b, u32 word) {
  static char text[96];
  switch (b.kind) {
    case ComponentBound::kFloat: {
      f32 v;
      std::memcpy(&v, &word, 4);
      if (!ComponentBound_HeldFloat(v)) return "is no float a parameter holds (not finite, or a whole number or name key)";
      // Both ends belong to the range: 1000 passes for the trigger's range, while 1000.5 gives
      // "lies outside 0 to 1000".
      if (v >= b.lo && v <= b.hi) return nullptr;
      std::snprintf(text, sizeof text, "lies outside %g to %g", (double)b.lo, (double)b.hi);
      return text;
    }
    case ComponentBound::kWord:
      return nullptr;
    case ComponentBound::kFlag:
      return word > 1 ? "is a flag's word other than 0 or 1" : nullptr;
    case ComponentBound::kCount:
      // Reading the word as signed refuses 0xFFFFFFFF as -1. With hi at 1000, 1000 passes and 1001
      // does not.
      if ((s32)word >= 0 && (f32)(s32)word <= b.hi) return nullptr;
      std::snprintf(text, sizeof text, "is a count outside 0 to %g", (double)b.hi);
      return text;
    case ComponentBound::kMode:
      return word == kComponentModeKeys[0] || word == kComponentModeKeys[1]
                 ? nullptr
                 : "is an interact mode other than the hero's \"normal\" (Z) or \"magic\" (C)";
  }
  return nullptr;
}

const char* ComponentBound_Fault(u32 type, u32 name, u32 word) {
  const ComponentBound* b = ComponentBound_Find(type, name);
  return b ? ComponentBound_Fault(*b, word) : nullptr;
}

const char* ComponentBound_Name(u32 key) {
  for (const ComponentBound& b : kComponentBounds) {
    if (Str_Crc32(b.type) == key) return b.type;
    if (Str_Crc32(b.name) == key) return b.name;  // not a name given by its key ("0x...")
  }
  return nullptr;
}
