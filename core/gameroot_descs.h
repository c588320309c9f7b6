// The descriptor records of the engine's own types that the game root registers: the
// worlds of the game flow. Stored layout, big-endian.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

struct DescriptorEntry;

// "world": one world of the world selection.
struct WorldDesc {
  be_u32 caption;   // name hash
  be_f32 sequence;  // order in the selection (default 1000)
  be_u32 mission;   // the first mission
  be_u32 startMarker;
  be_s32 isNewGameStartWorld;
  be_u32 missionThumb;  // group "levelselect": thumbnail texture for menus
  be_u32 missionImage;  // picture texture for menus
  be_s32 selectable;    // offered by the selectable-world script functions
};
static_assert(sizeof(WorldDesc) == 32 && offsetof(WorldDesc, missionThumb) == 20 &&
              offsetof(WorldDesc, missionImage) == 24 && offsetof(WorldDesc, selectable) == 28);

constexpr int kWorldPathSize = 128;

// "titlescreenworld": the level behind the title menu. The record is 280 bytes laid out as
// the credits world's, without its end mission (those four bytes stay zero).
struct TitleScreenWorldDesc {
  char path[kWorldPathSize];
  char file[kWorldPathSize];
  be_u32 startMarker;
  be_u32 camera;
  be_u32 playerDesc;  // default 0x98197A65
  be_u32 music;
  u8 unused[4];  // where the credits world keeps its end mission
  be_u32 skyDome;
};
static_assert(sizeof(TitleScreenWorldDesc) == 280 && offsetof(TitleScreenWorldDesc, startMarker) == 256 &&
              offsetof(TitleScreenWorldDesc, skyDome) == 276);

// "creditsscreenworld": the level behind the credits.
struct CreditsScreenWorldDesc {
  char path[kWorldPathSize];
  char file[kWorldPathSize];
  be_u32 startMarker;
  be_u32 camera;
  be_u32 playerDesc;  // default 0x98197A65
  be_u32 music;
  be_u32 endMission;
  be_u32 skyDome;
};
static_assert(sizeof(CreditsScreenWorldDesc) == 280);

constexpr u32 kDefaultPlayerDesc = 0x98197A65;

// The field tables (with their group entries) of the four engine types.
extern const DescriptorEntry aWiiInputDescriptor[12];
extern const DescriptorEntry aWorldDescriptor[10];
extern const DescriptorEntry aTitleScreenWorldDescriptor[8];
extern const DescriptorEntry aCreditsScreenWorldDescriptor[9];
