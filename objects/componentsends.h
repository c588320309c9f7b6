// The parameters by which components send messages and those by which they listen, one table
// for the game and the level writer: a message is sent to be heard, and what hears it is a
// parameter that listens (a listener's "startmessage", a relay's "startmessage"), the engine's
// own code or a script that compares the message it is handed with it. The game says so of a sent message nothing hears (objects/namecensus.h), and the
// level writer refuses one in a level's objects.
//
// A parameter is a word (the message), a list of messages, or a column of a table's rows.
#pragma once
#include <cstddef>

#include "core/types.h"

struct ComponentSend {
  const char* type;  // the component type's name ("interact"; "0x" and eight hex digits: known by its key)
  const char* name;  // the parameter's name (likewise)
  int column;        // the column of a table's rows that holds the message; -1 for a word or a list
};

extern const ComponentSend kComponentSends[];
extern const size_t kComponentSendCount;

// The send parameter of a component type, by the keys of both; null when the parameter
// sends nothing.
const ComponentSend* ComponentSend_Find(u32 type, u32 name);
// Whether a component type sends by any parameter.
bool ComponentSend_TypeSends(u32 type);
// The keys of a send parameter's type and name.
u32 ComponentSend_TypeKey(const ComponentSend& s);
u32 ComponentSend_NameKey(const ComponentSend& s);

// The names of the parameters by which components listen: a component compares a message it
// is handed with the parameter's word (or the items of its list) and acts on it ("startmessage",
// "stopmessage" ...). A parameter of one of these names listens unless its type sends by it
// (an interact's "activatemessage" sends, an AI map control's listens).
extern const char* const kComponentListens[];
extern const size_t kComponentListenCount;
// Whether a component type's parameter listens for the messages it names, by the keys of both.
bool ComponentSend_Listens(u32 type, u32 name);

// Messages that the engine's components hear by their own code rather than by a parameter
// ("start", "stop", the rendering messages ...): a sent one is heard wherever it goes.
bool ComponentSend_HeardByCode(u32 message);
