/*
 * Gathers the hashed names that archetypes, level records and scripts use, and prints a console
 * line for a sent message that nothing hears. One static census holds it all: level values are
 * pushed in by Add and AddRecord as objects are made, while the archetype and script sets are
 * pulled in by Gathered when a question finds their marks out of date. Component_CheckSends walks
 * the send parameters of a component's block, passes each message to Component_CheckMessage, and
 * that asks Heard and then FirstReport before printing. Forget starts the cycle again for a new
 * level.
 */
#include "objects/namecensus.h"

#include <unordered_map>
#include <unordered_set>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "core/sysalloc.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/componentsends.h"
#include "platform/os/os.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

namespace {

// Folds the high bits onto the low ones, so that the 64-bit keys of the reported set use both
// halves. A 32-bit name changes only in its lowest three bits.
struct Hash {
  size_t operator()(u64 v) const { return (size_t)(v ^ (v >> 29)); }
};

// A name's first key, and whether more keys than that one hold it.
struct Keys {
  // The key of the first Count; later keys never replace it, they only set the flag below.
  u32 key;
  bool several;
};

template <class K, class V>
using Map = std::unordered_map<K, V, Hash, std::equal_to<K>, SystemAllocator<std::pair<const K, V>>>;
template <class K>
using Set = std::unordered_set<K, Hash, std::equal_to<K>, SystemAllocator<K>>;

// The census lives in system memory: the heaps may be made anew while it lives on.
struct Census {
  Map<u32, Keys> archetypes;  // the names of the loaded archetypes' parameters
  Set<u32> archetypesHear;    // ... of those that listen
  Set<u32> scripts;           // the constant texts of the loaded scripts
  Set<u32> scriptsHear;       // ... that their functions test the message they are handed against
  Map<u32, Keys> level;       // the level's values handed in so far
  Set<u32> levelHears;        // ... of the parameters that listen
  Set<u64> reported;
  // All ones differs from any ordinary count, so the first question gathers both parts. Forget
  // writes the same value.
  u64 archetypeMark = ~0ull, scriptMark = ~0ull;
};

// Built on the first call, so a caller does not depend on the order in which static objects are
// constructed.
Census& TheCensus() {
  static Census census;
  return census;
}

// Two fields are enough to tell "only this key" from "another key too". A name counted under A,
// then A again, keeps several false; a third count under B sets it. Name 0 never gets an entry.
void Count(Map<u32, Keys>& map, u32 name, u32 key) {
  if (!name) return;
  auto found = map.find(name);
  if (found == map.end())
    map.emplace(name, Keys{key, false});
  else if (found->second.key != key)
    found->second.several = true;
}

// With several set, at least two keys hold the name, so one of them differs from whichever key
// asks. Held by A alone, the answer is false for A and true for B.
bool ElsewhereIn(const Map<u32, Keys>& map, u32 name, u32 key) {
  auto found = map.find(name);
  return found != map.end() && (found->second.several || found->second.key != key);
}

// The words and list items of every parameter of an archetype's components.
void CountArchetype(const Archetype* a, void* user) {
  Census& census = *static_cast<Census*>(user);
  auto& map = census.archetypes;
  auto count = [&census, &map](u32 name, u32 type, u32 key) {
    Count(map, name, key);
    // Listening depends on the component type and the key together: the same key can listen in one
    // type and not in another.
    if (name && ComponentSend_Listens(type, key)) census.archetypesHear.insert(name);
  };
  const int n = a->numComponents < kArchetypeMaxComponents ? a->numComponents : kArchetypeMaxComponents;
  for (int i = 0; i < n; ++i) {
    const ArchetypeComponent& c = a->components[i];
    const ArchetypeMgr::ComponentType* type = ArchetypeMgr::GetComponentType(c.type);
    // Without a registered layout there is no telling where the names lie in the block, so such a
    // component adds nothing.
    if (!type || !type->table || !c.params) continue;
    for (int j = 0; j < type->count; ++j) {
      const ComponentStructDescEntry& e = type->table[j];
      // The whole word must lie within the block. With a size of 44, offset 40 passes (44 > 44 is
      // false) and 41 is skipped.
      if (e.offset + 4 > (u32)type->size) continue;
      const u32 word = be_load<u32>(c.params + e.offset);
      // A word is counted whatever it means, so plain numbers stand in the map beside name hashes.
      // Floats, markers and table rows are not counted.
      if (e.type == kParamInt) {
        count(word, c.type, e.name);
      } else if (e.type == kParamList) {
        s32 items = 0;
        const ComponentListHeader* list = Component_List(word, &items);
        for (s32 k = 0; list && k < items; ++k) count(list->Items()[k], c.type, e.name);
      }
    }
  }
}

// Packs two counts into one comparable value: 3 archetypes and 5 lists give 0x0000000300000005. A
// difference in either makes Gathered start over.
u64 ArchetypeMark() {
  u64 count = 0;
  ArchetypeMgr::ForEachArchetype([](const Archetype*, void* user) { ++*static_cast<u64*>(user); }, &count);
  return count << 32 | (u32)ArchetypeMgr::NumLists();
}

// The script functions of the globals.
template <class Fn>
void ForEachScriptFunction(Fn fn) {
  // Before the VM exists there are no functions to visit, and the script sets simply stay empty.
  if (!VM::IsCreated()) return;
  // The callback captures nothing, so fn travels through the user pointer. It points at this
  // call's own parameter and is valid only while VarCall runs.
  VM::VarCall(
      [](int, VM::VarType* value, void* user) {
        if (VM::VMObject* f = VM::GetFunction(value))
          if (!f->func->native) (*static_cast<Fn*>(user))(f);
      },
      &fn);
}

// Each part has its own mark, so loading a script does not gather the archetypes again. The
// level's values are left alone: they were handed in once and could not be gathered from here.
Census& Gathered() {
  Census& c = TheCensus();
  const u64 archetypes = ArchetypeMark();
  if (archetypes != c.archetypeMark) {
    c.archetypeMark = archetypes;
    c.archetypes.clear();
    c.archetypesHear.clear();
    ArchetypeMgr::ForEachArchetype(CountArchetype, &c);
  }
  const u64 scripts = DScriptMgr::mvScriptChanges;
  if (scripts != c.scriptMark) {
    c.scriptMark = scripts;
    // Cleared rather than added to, so that the names of an unloaded script go away.
    c.scripts.clear();
    c.scriptsHear.clear();
    ForEachScriptFunction([&c](VM::VMObject* f) {
      auto add = [](u32 name, void* user) { static_cast<Set<u32>*>(user)->insert(name); };
      VM::ForEachName(f, add, &c.scripts);
      VM::ForEachMessageTest(f, add, &c.scriptsHear);
    });
  }
  return c;
}

const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

}  // namespace

bool NameCensus::ScriptNames(u32 name) { return name && Gathered().scripts.count(name) != 0; }

// The key matters for the two maps only; a name in a loaded script counts for every asker.
bool NameCensus::NamedElsewhere(u32 name, u32 key) {
  if (!name) return false;
  const Census& c = Gathered();
  return ElsewhereIn(c.archetypes, name, key) || ElsewhereIn(c.level, name, key) || c.scripts.count(name) != 0;
}

bool NameCensus::Heard(u32 message) {
  if (!message) return false;
  // Asked first because it needs no gathering.
  if (ComponentSend_HeardByCode(message)) return true;
  const Census& c = Gathered();
  return c.archetypesHear.count(message) != 0 || c.levelHears.count(message) != 0 ||
         c.scriptsHear.count(message) != 0;
}

// Goes to TheCensus directly, since storing a value needs no fresh gathering. A value added here
// counts for NamedElsewhere but never makes a message heard; that takes AddRecord with a listening
// parameter.
void NameCensus::Add(u32 name, u32 key) { Count(TheCensus().level, name, key); }

void NameCensus::AddRecord(u32 name, u32 type, u32 key) {
  if (!name) return;
  Census& c = TheCensus();
  Count(c.level, name, key);
  if (ComponentSend_Listens(type, key)) c.levelHears.insert(name);
}

// The archetype and script sets need no clearing here: with the marks reset, Gathered clears them
// before it fills them.
void NameCensus::Forget() {
  Census& c = TheCensus();
  c.level.clear();
  c.levelHears.clear();
  c.reported.clear();
  c.archetypeMark = c.scriptMark = ~0ull;
}

bool NameCensus::FirstReport(u64 key) { return TheCensus().reported.insert(key).second; }

// Packs archetype and component name into one word and key and value into another, then mixes the
// two. The odd multiplier keeps different first words different and spreads them, so that the XOR
// does not simply overlay the two pairs. Objects without an archetype share the archetype value 0.
bool NameCensus::FirstReport(const Component* c, u32 key, u32 value) {
  const ComponentContainer* owner = c ? c->mpContainer : nullptr;
  const Archetype* archetype = owner ? owner->GetArchetype() : nullptr;
  // One line for every object of an archetype that shares the record.
  return FirstReport(((u64)(archetype ? archetype->name : 0) << 32 | (c ? c->mName : 0)) * 0x9E3779B97F4A7C15ull ^
                     ((u64)key << 32 | value));
}

// The result is false on every unheard call, also when the line was already printed. FirstReport
// is asked last, so only unheard messages enter the reported set.
bool Component_CheckMessage(const Component* c, const char* who, const char* param, u32 key, u32 message) {
  if (!message || NameCensus::Heard(message)) return true;
  if (NameCensus::FirstReport(c, key, message))
    OSReport(
        "%s - %s: component '%s': %s '%s' is heard by nothing: no component listens for it and no loaded script "
        "tests for it\n",
        who, c ? c->Where() : "no object", NameText(c ? c->mName : 0), param, NameText(message));
  return false;
}

// Starts from the table of known senders and keeps the rows of this component's type, so
// parameters that send nothing are never judged.
void Component_CheckSends(const Component* c, const char* who, const u8* params) {
  if (!c || !params) return;
  const u32 type = (u32) const_cast<Component*>(c)->GetType();
  const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(type);
  if (!t || !t->table) return;
  for (size_t i = 0; i < kComponentSendCount; ++i) {
    const ComponentSend& s = kComponentSends[i];
    if (ComponentSend_TypeKey(s) != type) continue;
    const u32 key = ComponentSend_NameKey(s);
    const ComponentStructDescEntry* e = Component_FindEntry(t->table, t->count, key);
    // A sender whose key is not in the registered layout, or whose word would reach past the
    // block, is passed over.
    if (!e || e->offset + 4 > (u32)t->size) continue;
    // Its name as a file wrote it, else as the table gives it.
    const char* param = Corvanth::ReverseCrc32Mgr::Instance()->Find(Corvanth::Crc32::FromValue(key));
    if (!param) param = s.name;
    const u32 word = be_load<u32>(params + e->offset);
    if (e->type == kParamInt) {
      Component_CheckMessage(c, who, param, key, word);
      continue;
    }
    if (e->type != kParamList && e->type != kParamTable) continue;
    s32 items = 0;
    const ComponentListHeader* list = Component_List(word, &items);
    // A table's rows are e->size bytes; a list's items one word each.
    const u32 stride = e->type == kParamTable ? e->size / 4 : 1;
    // Rows of 12 bytes give a stride of 3; column 1 then reads words 1, 4, 7 and so on. A negative
    // column means the first word. A column outside the row is skipped, which also covers a row
    // size under 4, where the stride is 0.
    const u32 column = s.column < 0 ? 0 : (u32)s.column;
    if (!list || column >= stride) continue;
    for (s32 k = 0; k < items; ++k) Component_CheckMessage(c, who, param, key, list->Items()[k * stride + column]);
  }
}
