// The values the parameters of the trigger and interact components may take, one table for
// the game and the level writer: the game refuses a level's property record or an archetype's
// row past a bound with a console line naming it (the parameter keeps what it held), and the
// level writer refuses a "set" past it with the description's line, so what one takes the
// other takes.
//
// Every float of a parameter, bounded here or not, is also one a parameter holds: 0, or finite
// and between 1e-10 and 1e10 in size (a whole number's or a name key's bits read as a float are
// mostly subnormal, tiny or huge).
#pragma once
#include <cstddef>

#include "core/qorncrc32.h"
#include "core/types.h"

struct ComponentBound {
  enum Kind {
    kFloat,  // a float from lo to hi
    kWord,   // any word: a name's key (a message, an animation, a sound, a text)
    kFlag,   // 0 or 1
    kCount,  // a whole number from 0 to hi
    kMode,   // one of the hero's interact modes: "normal" (the use button) or "magic" (C)
  };
  const char* type;  // the component type's name ("trigger")
  const char* name;  // the parameter's name ("0x" and eight hex digits: known by its key only)
  Kind kind;
  float lo, hi;
};

extern const ComponentBound kComponentBounds[];
extern const size_t kComponentBoundCount;

// The names of the hero's two interact modes and their keys.
constexpr const char* kComponentModeNames[2] = {"normal", "magic"};
constexpr u32 kComponentModeKeys[2] = {0x218568E4u, 0x0906E92Eu};

// A float a parameter holds (see above).
bool ComponentBound_HeldFloat(f32 v);
// The bound of a parameter of a component type, by the name keys of both; null when the
// parameter has none.
const ComponentBound* ComponentBound_Find(u32 type, u32 name);
// Why the word cannot be the value of the bounded parameter, or null. The text is the
// game's ("lies outside 0 to 1000") and lives until the next call.
const char* ComponentBound_Fault(const ComponentBound& b, u32 word);
// The same for a parameter by its keys: null for a parameter without a bound.
const char* ComponentBound_Fault(u32 type, u32 name, u32 word);
// The text of a component type's or parameter's name key that the table gives, or null.
const char* ComponentBound_Name(u32 key);

// The keys of a table's rows, by their component type's name and their parameter's name
// ("type" and "name", each text or "0x" and eight hex digits), for a table's lookups to work
// out once.
template <size_t N>
struct ComponentTableKeys {
  u32 type[N], name[N];
};
template <class Row, size_t N>
ComponentTableKeys<N> ComponentTable_Keys(const Row (&rows)[N]) {
  ComponentTableKeys<N> k{};
  for (size_t i = 0; i < N; ++i) {
    k.type[i] = Str_NameCrc(rows[i].type);
    k.name[i] = Str_NameCrc(rows[i].name);
  }
  return k;
}
