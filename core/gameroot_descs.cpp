// Game_RegisterDesc: every descriptor type of the game, in a fixed order.
#include "core/gameroot_descs.h"

#include "ai/aimanager.h"
#include "anim/animtable.h"
#include "anim/characterdesc.h"
#include "anim/ragdoll.h"
#include "core/gameroot.h"
#include "core/input.h"
#include "core/qorncrc32.h"
#include "game/mission.h"
#include "game/scrollcredits.h"
#include "game/unittestchar.h"
#include "person/personsimdesc.h"
#include "player/playermgr.h"
#include "player/vehicledesc.h"
#include "render/halodesc.h"
#include "render/mffontdesc.h"
#include "render/rainmgr.h"
#include "resources/descmgr.h"
#include "save/mcmgr_wii.h"
#include "sound/sounddesc.h"
#include "ui/mapoverlay.h"
#include "ui/overlay.h"
#include "ui/pictureviewer.h"

namespace {

// Opens a group: the entries after it, up to the next group entry, are its fields. It still takes
// a place in the table and counts in the length given to RegisterType.
DescriptorEntry Group(const char* tag) {
  DescriptorEntry e{};
  e.kind = kDescGroup;
  e.name = tag;
  return e;
}

// The common part of Float, Crc and Text, which each add the one member their kind needs. Used
// alone, as for the kDescBool fields, it sets no default.
DescriptorEntry Field(u32 kind, u32 offset, const char* name) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  return e;
}

DescriptorEntry Float(u32 offset, const char* name, f32 value) {
  DescriptorEntry e = Field(kDescFloat, offset, name);
  e.defaultFloat = value;
  return e;
}

// Takes a finished entry by value and returns the copy with limits, so it can wrap another
// builder's result. It only records the limits.
DescriptorEntry Ranged(DescriptorEntry e, f32 minimum, f32 maximum) {
  e.minimum = minimum;
  e.maximum = maximum;
  return e;
}

// The field holds a 32-bit name hash, not text. The default is 0 unless one is passed, as the
// PlayerDesc fields do.
DescriptorEntry Crc(u32 offset, const char* name, u32 value = 0) {
  DescriptorEntry e = Field(kDescCrc, offset, name);
  e.defaultWord = value;
  return e;
}

// size is the byte size of the char array in the record; the tables pass kWorldPathSize, the
// constant that also sizes path and file.
DescriptorEntry Text(u32 offset, const char* name, u32 size) {
  DescriptorEntry e = Field(kDescString, offset, name);
  e.length = size;
  return e;
}

// The play radius (default 0) and sensitivity (default 1) of one remote parameter pair.
DescriptorEntry PlayRadius(u32 offset) { return Float(offset, "play_radius", 0.0f); }
// Relies on the pair being two 4-byte floats side by side, the radius first: for a pair at offset
// 8 the sensitivity is at 12.
DescriptorEntry Sensitivity(u32 offset) { return Float(offset + 4, "sensitivity", 1.0f); }

}  // namespace

// Four groups of one group entry and two fields make 12. The field names repeat, so only the group
// tells the pairs apart.
const DescriptorEntry aWiiInputDescriptor[12] = {
    Group("accel"),    PlayRadius(offsetof(WiiInputDesc, accel)),    Sensitivity(offsetof(WiiInputDesc, accel)),
    Group("cursor"),   PlayRadius(offsetof(WiiInputDesc, cursor)),   Sensitivity(offsetof(WiiInputDesc, cursor)),
    Group("horizon"),  PlayRadius(offsetof(WiiInputDesc, horizon)),  Sensitivity(offsetof(WiiInputDesc, horizon)),
    Group("distance"), PlayRadius(offsetof(WiiInputDesc, distance)), Sensitivity(offsetof(WiiInputDesc, distance)),
};

// Two group entries and eight fields, one for each 4-byte member of WorldDesc. The order need not
// follow the record, because each entry carries its offset: selectable, at 28, comes before
// missionThumb, at 20.
const DescriptorEntry aWorldDescriptor[10] = {
    Group("settings"),
    Crc(offsetof(WorldDesc, caption), "caption"),
    Ranged(Float(offsetof(WorldDesc, sequence), "sequence", 1000.0f), 0.0f, 1000.0f),
    Crc(offsetof(WorldDesc, mission), "mission"),
    Crc(offsetof(WorldDesc, startMarker), "startmarker"),
    Field(kDescBool, offsetof(WorldDesc, isNewGameStartWorld), "isnewgamestartworld"),
    Group("levelselect"),
    Field(kDescBool, offsetof(WorldDesc, selectable), "selectable"),
    Crc(offsetof(WorldDesc, missionThumb), "missionthumb"),
    Crc(offsetof(WorldDesc, missionImage), "missionimage"),
};

// The unused bytes at 272, between music at 268 and skyDome at 276, have no entry.
const DescriptorEntry aTitleScreenWorldDescriptor[8] = {
    Group("settings"),
    Text(offsetof(TitleScreenWorldDesc, path), "path", kWorldPathSize),
    Text(offsetof(TitleScreenWorldDesc, file), "file", kWorldPathSize),
    Crc(offsetof(TitleScreenWorldDesc, startMarker), "startmarker"),
    Crc(offsetof(TitleScreenWorldDesc, camera), "camera"),
    Crc(offsetof(TitleScreenWorldDesc, playerDesc), "PlayerDesc", kDefaultPlayerDesc),
    Crc(offsetof(TitleScreenWorldDesc, music), "music"),
    Crc(offsetof(TitleScreenWorldDesc, skyDome), "skydome"),
};

// The title table's fields plus endmission, which fills offset 272, so skyDome stays at 276 in
// both records.
const DescriptorEntry aCreditsScreenWorldDescriptor[9] = {
    Group("settings"),
    Text(offsetof(CreditsScreenWorldDesc, path), "path", kWorldPathSize),
    Text(offsetof(CreditsScreenWorldDesc, file), "file", kWorldPathSize),
    Crc(offsetof(CreditsScreenWorldDesc, startMarker), "startmarker"),
    Crc(offsetof(CreditsScreenWorldDesc, camera), "camera"),
    Crc(offsetof(CreditsScreenWorldDesc, playerDesc), "PlayerDesc", kDefaultPlayerDesc),
    Crc(offsetof(CreditsScreenWorldDesc, music), "music"),
    Crc(offsetof(CreditsScreenWorldDesc, endMission), "endmission"),
    Crc(offsetof(CreditsScreenWorldDesc, skyDome), "skydome"),
};

void Game_RegisterDesc() {
  // Comes first, since the registrations below need the manager.
  DescMgr::Create(kDescMgrHeapSize);
  PlayerInputDesc_Register();

  // The table pointer carries no length, so the 12 must change together with the array.
  DescMgr::RegisterType((int)Str_Crc32("wiiinput"), "WiiInput", nullptr, nullptr, sizeof(WiiInputDesc),
                        aWiiInputDescriptor, 12, nullptr);
  DescMgr::RegisterType((int)Str_Crc32("world"), "world", nullptr, nullptr, sizeof(WorldDesc), aWorldDescriptor, 10,
                        nullptr);
  // A sequence past 0 to 1000 (or no number) would sort the worlds by its bits.
  DescMgr::KeepInRange((int)Str_Crc32("world"));
  DescMgr::RegisterType((int)Str_Crc32("titlescreenworld"), "titlescreenworld", nullptr, nullptr,
                        sizeof(TitleScreenWorldDesc), aTitleScreenWorldDescriptor, 8, nullptr);
  DescMgr::RegisterType((int)Str_Crc32("creditsscreenworld"), "creditsscreenworld", nullptr, nullptr,
                        sizeof(CreditsScreenWorldDesc), aCreditsScreenWorldDescriptor, 9, nullptr);

  McMgr_WiiDesc_Register();
  CharacterDesc_Register();
  AnimTableDesc_Register();
  PersonSimDesc_Register();
  WeaponDesc_Register();
  SeekerFumeDesc_Register();
  PlayerDesc_Register();
  PlayerMgrDesc_Register();
  WorldMapDesc_Register();
  BaseCamDesc_Register();
  RailCamDesc_Register();
  FixedCamDesc_Register();
  CamFPSDesc_Register();
  Camera3rdPersonDesc_Register();
  MissionDesc_Register();
  AiDesc_Register();
  CarDesc_Register();
  CarSimDesc_Register();
  AirplaneDesc_Register();
  AirplaneSimDesc_Register();
  RainDesc_Register();
  EffectDesc_Register();
  OverlayDesc_Register();
  PictureViewerDesc_Register();
  VirtualKeyboardElementDesc_Register();
  CharUnitTest_Register();
  ScrollCreditsDesc_Register();

  // This type and "font" work the other way round from the four table types: no field table and a
  // count of 0, but functions of their own for reading the XML and turning the byte order.
  DescMgr::RegisterType((int)Str_Crc32("halodesc"), "halodesc", HaloDesc_ParseXML, nullptr, kHaloDescSize, nullptr, 0,
                        HaloDesc_FlipEndian);
  DescMgr::RegisterType((int)Str_Crc32("font"), "font", MFFontDesc_ParseXML, nullptr, kMFFontDescSize, nullptr, 0,
                        MFFontDesc_FlipEndian);

  RagdollDesc_Register();
  TorvoObjectMgrDesc_Register();
  Corvanth::Sound::SoundDesc_Register();
}
