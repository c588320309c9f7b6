// The level builder's checks of a description read whole: its cells, instances and pieces, the
// components its instances set and add against their archetypes, and the messages they send
// against what hears them.
#include "tools/levelbuilder.h"

#include <algorithm>
#include <cmath>

#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/componentsends.h"

namespace vaps {
namespace levelbuild {

// Statement calls this for each "instance" line and once for the prototype of an "each", before
// the instance is kept. Every entry is first compared with the earlier ones of the same instance,
// then with the archetype's components. With mArchetypes null only the first half runs, and arch
// stays null. Otherwise an unknown archetype fails here, and CheckMessages counts on that when it
// looks the archetype up with at().
bool Builder::CheckComponents(int line, const std::string& who, const Instance& inst) {
  const LevelArchetypes::Archetype* arch = nullptr;
  if (mArchetypes) {
    auto it = mArchetypes->archetypes.find(mArchetypes->Find(NameKey(inst.archetype)));
    if (it != mArchetypes->archetypes.end()) arch = &it->second;
    // The game makes no object of an archetype it has not read.
    if (!arch)
      return Fail(line, who + ": archetype " + inst.archetype +
                            " is in none of the archetype files, so the game makes no object of it");
  }
  for (size_t i = 0; i < inst.properties.size(); ++i) {
    const InstanceProperty& p = inst.properties[i];
    const std::string what = p.adds ? "add " + p.component + " " + p.type
                                    : "set " + p.component + " " + p.type + " " + p.param;
    // Only earlier entries are compared, so each pair is seen once and the error names the later
    // of the two. A "set" and an "add" of one component may stand together as long as their types
    // agree.
    for (size_t k = 0; k < i; ++k) {
      const InstanceProperty& q = inst.properties[k];
      if (q.component != p.component) continue;
      if (q.type != p.type)
        return Fail(line, what + ": component " + p.component + " is of type " + q.type +
                              " in the instance's earlier \"set\" or \"add\"");
      if (p.adds && q.adds) return Fail(line, what + ": the instance adds component " + p.component + " twice");
      // Parameters are matched by the crc of their names, the same key CheckMessages looks them up
      // by, so two spellings with one crc count as one parameter.
      if (!p.adds && !q.adds && Str_NameCrc(q.param.c_str()) == Str_NameCrc(p.param.c_str()))
        return Fail(line, what + ": the instance gives component " + p.component + "'s " + p.param +
                              " twice (the game takes the last)");
    }
    if (!mArchetypes) continue;
    const std::string where = "archetype " + arch->name + " (" + arch->file + " line " + std::to_string(arch->line) + ")";
    const LevelArchetypes::Component* same = nullptr;  // of the name
    const LevelArchetypes::Component* kin = nullptr;   // the first of the type
    for (const LevelArchetypes::Component& c : arch->components) {
      // The first component of the name decides whether the entry fits; the first of the type only
      // serves the wording of the error below.
      if (!same && c.name == NameKey(p.component)) same = &c;
      if (!kin && c.type == NameKey(p.type)) kin = &c;
    }
    if (same && p.adds) return Fail(line, what + ": " + where + " has a component " + p.component + " already");
    if (same && same->type != NameKey(p.type))
      return Fail(line, what + ": component " + p.component + " of " + where + " is of type " + same->typeText +
                            ", not " + p.type);
    // A "set" on a component the archetype has, or an "add" of a new name, is settled here. What
    // goes on is a "set" whose component the archetype lacks.
    if (same || p.adds) continue;
    bool added = false;
    // Such a "set" is accepted only if an "add" of the same component stands before it in the
    // instance; one that comes later does not count.
    for (size_t k = 0; k < i; ++k) added = added || (inst.properties[k].adds && inst.properties[k].component == p.component);
    if (added) continue;
    if (kin)
      return Fail(line, what + ": " + where + " has no component " + p.component + " (its " + p.type + " is named " +
                            kin->nameText + "): the record would add a second " + p.type + " (\"add " + p.component +
                            " " + p.type + "\" adds one)");
    return Fail(line, what + ": " + where + " has no component " + p.component + " and no " + p.type +
                          ": the record would add one (\"add " + p.component + " " + p.type + "\" adds it)");
  }
  return true;
}

// Runs at the end of Check, because a message may be heard through a "set" of an instance
// described further down. It gathers what the level listens for, then checks the notes and the
// component messages of every described line against that. Without the archetype files or the
// scripts the list of hearers would be incomplete, so nothing is checked then.
bool Builder::CheckMessages() {
  if (!mArchetypes || !mArchetypes->scriptsRead) return true;
  // What the level's "set"s of parameters that listen name.
  std::set<uint32_t> levelHears;
  for (const Instance& inst : mInstances)
    for (const InstanceProperty& p : inst.properties)
      if (!p.adds && ComponentSend_Listens(NameKey(p.type), Str_NameCrc(p.param.c_str()))) levelHears.insert(p.word);
  // A word of 0 means no message and passes. Otherwise one hearer in any of the four places is
  // enough.
  auto heard = [&](uint32_t message) {
    return !message || ComponentSend_HeardByCode(message) || mArchetypes->hears.count(message) ||
           levelHears.count(message) || mArchetypes->scriptHears.count(message);
  };
  std::set<int> checked;  // the lines checked: the instances of an "each" are alike
  for (const Instance& inst : mInstances) {
    if (!checked.insert(inst.line).second) continue;
    // at() would throw on a missing archetype; CheckComponents has refused such an instance while
    // it was read.
    const LevelArchetypes::Archetype& arch = mArchetypes->archetypes.at(mArchetypes->Find(NameKey(inst.archetype)));
    // The instance's components: its archetype's, then those it adds.
    struct Part {
      uint32_t name, type;
      std::string nameText, typeText;
      const LevelArchetypes::Component* rows;  // null for an added one
    };
    std::vector<Part> parts;
    for (const LevelArchetypes::Component& c : arch.components)
      parts.push_back({c.name, c.type, c.nameText, c.typeText, &c});
    for (const InstanceProperty& p : inst.properties)
      if (p.adds) parts.push_back({NameKey(p.component), NameKey(p.type), p.component, p.type, nullptr});
    // The notes of its animator.
    for (const InstanceNote& n : inst.notes)
      if (!n.message.empty() && !heard(NameKey(n.message)))
        return Fail(inst.line, "instance " + inst.name + ": its note at " + Seconds(n.time) + " s sends '" + n.message +
                                   "', which nothing hears: no parameter that listens (of the archetype files or the " +
                                   "level's \"set\"s), no script's test of its message and none of the game's own " +
                                   "code names it");
    for (const Part& part : parts) {
      for (size_t k = 0; k < kComponentSendCount; ++k) {
        const ComponentSend& send = kComponentSends[k];
        // One component type can have several rows in the table of sends, so the loop goes on
        // after a match.
        if (ComponentSend_TypeKey(send) != part.type) continue;
        const uint32_t key = ComponentSend_NameKey(send);
        auto fail = [&](const std::string& text, const std::string& from) {
          return Fail(inst.line, "instance " + inst.name + ": component " + part.nameText + " (" + part.typeText +
                                     ") sends " + send.name + " '" + text + "' (" + from +
                                     "), which nothing hears: no parameter that listens " +
                                     "(of the archetype files or the level's \"set\"s), no script's test of its " +
                                     "message and none of the game's own code names it");
        };
        // The instance's own "set" takes the place of the archetype's value: once one is found,
        // the archetype's names for that parameter are not looked at, whether or not they are
        // heard.
        const InstanceProperty* set = nullptr;
        for (const InstanceProperty& p : inst.properties)
          if (!p.adds && NameKey(p.component) == part.name && Str_NameCrc(p.param.c_str()) == key) set = &p;
        if (set) {
          if (!heard(set->word)) return fail(set->value, "its \"set\"");
          continue;
        }
        // An added component has no archetype rows behind it, so without a "set" there is no name
        // to check.
        if (!part.rows) continue;
        auto names = part.rows->names.find(key);
        if (names == part.rows->names.end()) continue;
        // The same parameter key can hold names in several columns; only those in the column this
        // send reads are messages.
        for (const LevelArchetypes::Name& n : names->second)
          if (n.column == send.column && !heard(n.word))
            return fail(n.text, "archetype " + arch.name + ", " + arch.file + " line " + std::to_string(arch.line));
      }
    }
  }
  return true;
}

// Parse calls this once, after the last line, since these rules look across statements that may
// come in any order. The steps fill in the meshes, each cell's instance list and the start
// markers' map blocks, and stop at the first failure.
bool Builder::Check() {
  // A mesh that follows an external light names an instance whose light is a group.
  for (const auto& mesh : mMeshes) {
    const std::string& light = mesh.second.extLight;
    if (light.empty()) continue;
    // The name alone is not enough: the instance must carry a light with the "group" word.
    const auto group = std::find_if(mInstances.begin(), mInstances.end(), [&](const Instance& inst) {
      return inst.name == light && inst.light.present && inst.light.group;
    });
    if (group == mInstances.end())
      return Fail(mesh.second.line, "mesh " + mesh.first + " follows light " + light + ", which no instance's light group is");
  }
  if (!BuildMeshes()) return false;
  for (Cell& c : mCells) {
    if (c.neighbours.size() > kLevelMaxNeighbours)
      return Fail(c.neighboursLine, "cell " + c.name + " has " + std::to_string(c.neighbours.size()) +
                                        " neighbours, at most 40");
    // The physical neighbours are a count, not a list of their own, so it cannot exceed the list's
    // length.
    if (c.physical > c.neighbours.size())
      return Fail(c.neighboursLine, "cell " + c.name + " has more physical neighbours than neighbours");
    std::set<std::string> seen;
    for (const std::string& n : c.neighbours) {
      if (!FindCell(n)) return Fail(c.neighboursLine, "cell " + c.name + ": no neighbour cell " + n);
      // insert() reports a name already seen, which catches the duplicates.
      if (n == c.name || !seen.insert(n).second)
        return Fail(c.neighboursLine, "cell " + c.name + " lists " + n + " twice or itself");
    }
  }
  if (mInstances.size() > 0xFFFF) return Fail(mInstances.back().line, "more than 65535 instances");
  for (size_t i = 0; i < mInstances.size(); ++i) {
    const Instance& inst = mInstances[i];
    if (!inst.parent.empty()) continue;  // it stands in its maker's frame
    Cell* home = nullptr;
    for (Cell& c : mCells) {
      bool inside = true;
      // The box holds its low faces but not its high ones, so an instance on a shared face belongs
      // to one cell. With grid cells 10 wide, x = 10 lies in cell_1_0 and not in cell_0_0. Where
      // cells overlap, the one described first wins.
      for (int k = 0; k < 3; ++k) inside = inside && inst.pos[k] >= c.lo[k] && inst.pos[k] < c.hi[k];
      if (inside) {
        home = &c;
        break;
      }
    }
    if (!home) return Fail(inst.line, "instance " + inst.name + " lies in no cell");
    home->instances.push_back(i);
    mInstances[i].cell = home->name;
  }
  if (mHasAiMap) {
    std::string why;
    if (!aimap::Parse(mAiMapText, &mAiMap, &why) || !aimap::Check(mAiMap, &why)) return Fail(0, "AI map: " + why);
    // A start marker names the AI map block whose box holds it.
    for (Instance& inst : mInstances) {
      if (!inst.start) continue;
      for (const aimap::Cell& c : mAiMap.cells) {
        bool inside = true;
        // The box holds its three low values, then its three high ones, and is half open like a
        // cell. A marker in no block is no error; its mapBlock is left as it was.
        for (int k = 0; k < 3; ++k) inside = inside && inst.pos[k] >= c.box[k] && inst.pos[k] < c.box[k + 3];
        if (inside) {
          inst.mapBlock = aimap::BlockKey(c.name);
          break;
        }
      }
    }
  }
  return CheckMessages();
}

}  // namespace levelbuild
}  // namespace vaps
