// A comparable copy of every loaded archetype: flags, scripts, container kind and, per
// component, its parameter block with the list fields taken out and the lists' contents
// in their place (lists that blocks share are numbered in the order they are met, so
// sharing compares too).
#pragma once
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/bigendian.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/components.h"

struct ArchetypeSnapshot {
  struct Comp {
    u32 name, type;
    std::vector<u8> block;     // list fields zeroed
    std::vector<int> listIds;  // per list field: -1 for none, else the list's number
    bool operator==(const Comp&) const = default;
  };
  struct Arch {
    u32 name;
    u8 deprecated, persistent, globalSave;
    const void* factory;
    u32 updateScript, eventScript;
    std::vector<Comp> comps;
    bool operator==(const Arch&) const = default;
  };
  std::vector<Arch> archetypes;        // by name
  std::vector<std::vector<u8>> lists;  // contents by number
  bool operator==(const ArchetypeSnapshot&) const = default;

  static u32 ItemBytes(const ComponentListHeader* l, const ComponentStructDescEntry& f) {
    for (int i = 0; i < ArchetypeMgr::NumLists(); ++i)
      if (ArchetypeMgr::GetList(i)->list == l) return ArchetypeMgr::GetList(i)->itemBytes;
    return f.type == kParamList ? 4 : f.size;
  }

  static ArchetypeSnapshot Take() {
    std::vector<const Archetype*> all;
    ArchetypeMgr::ForEachArchetype(
        [](const Archetype* a, void* user) { static_cast<std::vector<const Archetype*>*>(user)->push_back(a); }, &all);
    std::sort(all.begin(), all.end(), [](const Archetype* a, const Archetype* b) { return a->name < b->name; });
    ArchetypeSnapshot s;
    std::map<const ComponentListHeader*, int> ids;
    for (const Archetype* a : all) {
      Arch x{a->name, a->deprecated, a->persistent, a->globalSave, a->factory, a->updateScript, a->eventScript, {}};
      for (int i = 0; i < a->numComponents; ++i) {
        const ArchetypeComponent& c = a->components[i];
        const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(c.type);
        Comp y{c.name, c.type, {}, {}};
        if (t) {
          y.block.assign(c.params, c.params + t->size);
          for (int k = 0; k < t->count; ++k) {
            const ComponentStructDescEntry& f = t->table[k];
            if (f.type != kParamList && f.type != kParamTable) continue;
            const ComponentListHeader* l = fromGuest<ComponentListHeader>(be_load<u32>(c.params + f.offset));
            std::memset(y.block.data() + f.offset, 0, 4);
            if (!l) {
              y.listIds.push_back(-1);
              continue;
            }
            auto it = ids.find(l);
            if (it == ids.end()) {
              it = ids.emplace(l, (int)s.lists.size()).first;
              const u8* b = reinterpret_cast<const u8*>(l);
              s.lists.emplace_back(b, b + 4 + (size_t)(u32)l->count * ItemBytes(l, f));
            }
            y.listIds.push_back(it->second);
          }
        }
        x.comps.push_back(y);
      }
      s.archetypes.push_back(x);
    }
    return s;
  }
};
