// Writer of big-endian animation tracks of every key type, for tests, data sets and
// the test disc. Keys are given as their time in ticks and their values in the order
// of the type's key layout:
//
//   KeyLinF   value                     KeyLinV, KeyLinV2, KeyStpV   x y z
//   KeyLinQ   x y z w                   KeyLinQV   x y z w  px py pz
//   KeyBezF   in out value              KeyBezV, KeyBezV2   in(3) out(3) value(3)
//   KeyTcbQ   five values, x y z w      KeySplV   value(3) in(3) out(3) [normal(3)]
//   KeyNote   rumbleA rumbleB timeScale flags sound archetype script message
//             (the last five are 32-bit words)
//   KeyLinQ16, KeyLinQ8, KeyLinQ14   x y z w in [-1, 1], quantised (KeyLinQ14's time
//             is rounded to a step of 160 ticks, at most 255 steps)
//   KeyCatV   value(3) previous(3) next(3)
//   types 6 and 7: no values
//
// The text form, one statement a line ('#' starts a comment):
//   track KeyLinV         the key type, by name or number (first statement)
//   flags 0x05           the flags byte (default 0)
//   channel 1            the header's fourth byte: what a camera's track drives (default 0)
//   keywords 4           the key size in words (default: the type's own)
//   count 3              the evaluated key count (default: the keys given)
//   key 0 1 2 3          a key: its time, then its values
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vapswriter.h"

namespace vaps {

struct TrackKey {
  float time;
  std::vector<double> values;
};

struct TrackDesc {
  uint32_t type = 0;
  uint8_t flags = 0;
  int keyWords = -1;  // -1: the type's own size
  int count = -1;     // -1: every key given
  std::vector<TrackKey> keys;
  uint8_t channel = 0;  // the header's fourth byte
};

// The number of values a key of the type takes (kKeySplV: 9, or 12 with normals); -1 for
// a type past the table.
int TrackValueCount(uint32_t type, bool normals = false);
// The type's own key size in words; -1 for a type past the table.
int TrackKeyWords(uint32_t type, bool normals = false);
// The key type of a name ("kKeyLinV") or a number; false when neither.
bool TrackTypeOf(const std::string& word, uint32_t* type);

// The track's bytes; false with a message when a key has the wrong number of values or
// a value does not fit its field.
bool BuildTrack(const TrackDesc& desc, ByteVec* out, std::string* error);
// The same from the text form; the message names the line.
bool BuildTrackFromText(const std::string& text, ByteVec* out, std::string* error);

}  // namespace vaps
