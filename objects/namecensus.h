// The names that the game's data and scripts use, for telling a name a level author
// misspelt from one that something else names: a message that a component sends and
// nothing that listens names is heard by nobody. (What a component listens for is not judged
// so: a script of another mission than the one loaded may be the one that sends it.)
//
// A sent message is heard when a parameter that listens (objects/componentsends.h) of a
// loaded archetype's component or of a level record names it, a loaded script's function tests
// the message it is handed against it (msg == 'x'), or the engine's components hear it by their
// own code.
//
// A name counts as named elsewhere when, besides the parameter asking, one of these holds
// it: a parameter of another key of a component of any loaded archetype (a sender's key and
// a listener's differ: "sendmessage" and "startmessage"), a level value handed to Add under
// another key (the notes and property records of the objects made so far), or a loaded
// script, as a constant name or text. The archetypes' and the scripts' part is gathered on
// first use and again whenever the archetypes change or a script is loaded or unloaded.
//
// A level's own values reach the census as its objects are made, so a name that only the
// level records name, at both ends, is judged against the objects made before.
//
// Main thread only.
#pragma once
#include "core/types.h"

class Component;

namespace NameCensus {

// The key that the messages of level notes are counted under (CRC-32 of "note").
constexpr u32 kNoteKey = 0xCFBDFA14;

// Something other than a parameter of this key names it (see above). 0 names nothing.
bool NamedElsewhere(u32 name, u32 key);
// A loaded script holds the text of this name as a constant string.
bool ScriptNames(u32 name);
// Something hears the message, if it is sent (see above). 0 is heard by nothing.
bool Heard(u32 message);
// A level value of an object being made: name under key.
void Add(u32 name, u32 key);
// A level record's value of an object being made: name under key, of a component of the type.
void AddRecord(u32 name, u32 type, u32 key);
// The level's values and the lines said go (a new level); the archetypes' and scripts'
// part is gathered anew at the next question.
void Forget();
// True the first time it is asked for this key since the last Forget, false after: lines
// about a record that every object of an archetype shares are said once.
bool FirstReport(u64 key);
// The same for a value of a component's record: once for all the objects of its archetype.
bool FirstReport(const Component* c, u32 key, u32 value);

}  // namespace NameCensus

// When the message a component sends (a parameter, not 0) is heard by nothing, says so once
// for its archetype's component and the value: "<who> - <object>: component 'c': <param>
// 'message' is heard by nothing: ...". The message stays as it is. True when something hears
// the message (or it is 0).
bool Component_CheckMessage(const Component* c, const char* who, const char* param, u32 key, u32 message);
// Component_CheckMessage for every message the component's block (its type's registered
// layout) sends by the parameters of objects/componentsends.h: a word, each item of a list,
// the message column of each row of a table. Called by the component's Init.
void Component_CheckSends(const Component* c, const char* who, const u8* params);
