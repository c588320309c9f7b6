// The checks of the "world" records of data/scripts/universe.ddf against what the rest of the
// disc holds: their missions and captions once the static data has arrived, the start marker
// once a world's level is loaded. Each record that names what is not there gets one line
// naming the file and the record.
#include <cstdio>

#include "core/gameroot_descs.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "game/mission.h"
#include "game/unittestgame.h"
#include "platform/os/os.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/streamdataentry.h"
#include "resources/streammgr.h"
#include "resources/stringmgr.h"

namespace {

constexpr const char* kUniverseFile = "data/scripts/universe.ddf";

const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

}  // namespace

const char* UTGame::RecordName(const void* data, const char* type) {
  struct Find {
    const void* data;
    s32 type;
    u32 name;
  } find = {data, (s32)Str_Crc32(type), 0};
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void* user) {
        Find* f = static_cast<Find*>(user);
        if (r->data == f->data && r->typeId == f->type) f->name = r->nameCrc;
      },
      &find);
  return NameText(find.name);
}

const char* UTGame::WorldName(const WorldDesc* world) { return RecordName(world, "world"); }

void UTGame::CheckWorlds() {
  // A world whose mission has no "mission" record is not offered: starting it would load no
  // level. A world without a mission (0) starts at its start marker.
  int kept = 0;
  for (int i = 0; i < mnWorlds; ++i) {
    const WorldDesc* w = mapWorlds[i];
    const u32 mission = w->mission;
    if (mission && !DescMgr::FindID(mission, (int)kMissionDescType)) {
      OSReport("UTGame: %s: world '%s': its mission %s has no \"mission\" record, the world is not offered\n",
               kUniverseFile, WorldName(w), NameText(mission));
      continue;
    }
    mapWorlds[kept++] = w;
  }
  for (int i = kept; i < mnWorlds; ++i) mapWorlds[i] = nullptr;
  mnWorlds = kept;
  // Captions are looked up in the string table of the language, when one has arrived.
  const bool strings = DB_pDB && DB_pDB->mpStrings && DB_pDB->mpStrings->NumStrings() > 0;
  for (int i = 0; i < mnWorlds && strings; ++i) {
    const WorldDesc* w = mapWorlds[i];
    const char* text = DB_GetString(w->caption);
    if (!text || !*text)
      OSReport("UTGame: %s: world '%s': its caption %s is no text of the string table, the world's name is shown as "
               "its key\n",
               kUniverseFile, WorldName(w), NameText(w->caption));
  }
}

void UTGame::CheckWorldStartMarker() {
  const WorldDesc* w = SelectedWorld();
  if (!w || w == mpStartMarkerChecked) return;
  mpStartMarkerChecked = w;
  const u32 marker = w->startMarker;
  if (!marker || StreamMgr::Holds(marker, kStreamRomInstance)) return;
  OSReport("UTGame: %s: world '%s': its start marker %s is on no disc file of its level, %s\n", kUniverseFile,
           WorldName(w), NameText(marker),
           mMissionMode ? "the mission's checkpoint places the hero" : "the hero starts where the level's grid begins");
}

const char* UTGame::NoMissionReason() const {
  static char why[256];
  const WorldDesc* w = SelectedWorld();
  if (!w)
    std::snprintf(why, sizeof why, "no mission to load: %s offers no world (no \"world\" record is left)",
                  kUniverseFile);
  else if (!w->mission)
    std::snprintf(why, sizeof why, "no mission to load: %s: world '%s' names no mission", kUniverseFile, WorldName(w));
  else
    std::snprintf(why, sizeof why, "no mission to load (%s: world '%s', mission %s)", kUniverseFile, WorldName(w),
                  NameText(w->mission));
  return why;
}
