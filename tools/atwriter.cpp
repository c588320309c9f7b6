/*
 * Turns the archetypes held by ArchetypeMgr into big-endian words and raw records at the end of
 * out. The usable ones are gathered first, because their count goes ahead of the blocks. Each
 * block is a fixed record, then its components, each with its raw parameters followed by the lists
 * they refer to. A map from list address to store position lasts for the whole call, so a list
 * shared between archetypes goes out once.
 */
#include "tools/atwriter.h"

#include <cstring>
#include <map>

#include "core/bigendian.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"

namespace {

void Put32(std::vector<u8>& out, u32 v) {
  const size_t at = out.size();
  out.resize(at + 4);
  be_store<u32>(out.data() + at, v);
}

void PutBytes(std::vector<u8>& out, const void* p, size_t n) {
  const u8* b = static_cast<const u8*>(p);
  out.insert(out.end(), b, b + n);
}

// The bytes of one item of a list: from the store, else from the field's table entry.
u32 ItemBytes(const ComponentListHeader* list, const ComponentStructDescEntry& f) {
  for (int i = 0; i < ArchetypeMgr::NumLists(); ++i)
    if (ArchetypeMgr::GetList(i)->list == list) return ArchetypeMgr::GetList(i)->itemBytes;
  return f.type == kParamList ? 4 : f.size;
}

// AtWriter_Write uses the type's size and field table without a null check, so an archetype must
// pass here before it is written.
bool Writable(const Archetype* a) {
  for (int i = 0; i < a->numComponents; ++i) {
    if (!ArchetypeMgr::GetComponentType(a->components[i].type)) {
      OSReport("atwriter: archetype %08x has the unknown component type %08x, left out\n", a->name,
               a->components[i].type);
      return false;
    }
  }
  return true;
}

}  // namespace

int AtWriter_Write(std::vector<u8>& out, int firstListPosition) {
  if (out.empty()) Put32(out, kArchetypeMagic);
  std::vector<const Archetype*> all;
  ArchetypeMgr::ForEachArchetype(
      [](const Archetype* a, void* user) {
        if (Writable(a)) static_cast<std::vector<const Archetype*>*>(user)->push_back(a);
      },
      &all);

  Put32(out, (u32)all.size());
  std::map<const ComponentListHeader*, s32> written;
  // Only inline lists take a position. With firstListPosition 5 the first two get 5 and 6, and a
  // later block sharing the first writes just 5.
  s32 nextPosition = firstListPosition;
  for (const Archetype* a : all) {
    ArchetypeFileRecord rec;
    // The record goes out byte for byte, so unset bytes must be zero.
    std::memset(&rec, 0, sizeof rec);
    rec.name = a->name;
    rec.deprecated = a->deprecated;
    rec.persistent = a->persistent;
    rec.globalSave = a->globalSave;
    rec.numComponents = a->numComponents;
    rec.factory = (u32)ComponentContainerMgr::FindFactoryName(a->factory);
    rec.updateScript = a->updateScript;
    rec.eventScript = a->eventScript;
    PutBytes(out, &rec, sizeof rec);
    for (int i = 0; i < a->numComponents; ++i) {
      const ArchetypeComponent& c = a->components[i];
      const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(c.type);
      Put32(out, c.name);
      Put32(out, c.type);
      Put32(out, 0);
      Put32(out, (u32)t->size);
      PutBytes(out, c.params, (size_t)t->size);
      // List entries carry no field name: they follow the order of the type's table, and a null
      // list still writes its word to keep that order.
      for (int k = 0; k < t->count; ++k) {
        const ComponentStructDescEntry& f = t->table[k];
        if (f.type != kParamList && f.type != kParamTable) continue;
        const ComponentListHeader* list = fromGuest<ComponentListHeader>(be_load<u32>(c.params + f.offset));
        if (!list) {
          Put32(out, (u32)kArchetypeListNone);
          continue;
        }
        if (auto it = written.find(list); it != written.end()) {
          Put32(out, (u32)it->second);
          continue;
        }
        const u32 count = list->count;
        const u32 itemBytes = ItemBytes(list, f);
        Put32(out, (u32)kArchetypeListInline);
        Put32(out, count);
        Put32(out, itemBytes);
        // The list's first 4 bytes go along with its items: 3 items of 4 bytes make 16 bytes.
        PutBytes(out, list, 4 + (size_t)count * itemBytes);
        written[list] = nextPosition++;
      }
    }
  }
  return (int)all.size();
}
