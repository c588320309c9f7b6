// The "soundsettings" descriptor record as the sound manager reads it: the volume
// groups and the duckers (big-endian, as loaded).
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

namespace Corvanth {
namespace Sound {

struct SoundSettingsGroup {
  be_u32 name;  // name CRC
  char category[32];
  char ps2group[32];  // carried, not used
};
static_assert(sizeof(SoundSettingsGroup) == 68);

struct SoundSettingsDucker {
  char source[64];  // group names
  char dest[64];
  be_f32 factor;
  be_f32 attack;
  be_f32 release;
};
static_assert(sizeof(SoundSettingsDucker) == 140);

struct SoundSettingsDesc {
  char file[64];        // carried, not used
  be_u32 soundBankMem;  // carried, not used
  be_u32 groupCount;
  SoundSettingsGroup groups[10];
  be_u32 duckerCount;
  SoundSettingsDucker duckers[10];
};
static_assert(offsetof(SoundSettingsDesc, soundBankMem) == 0x40);
static_assert(offsetof(SoundSettingsDesc, groupCount) == 0x44);
static_assert(offsetof(SoundSettingsDesc, groups) == 0x48);
static_assert(offsetof(SoundSettingsDesc, duckerCount) == 0x2F0);
static_assert(offsetof(SoundSettingsDesc, duckers) == 0x2F4);
static_assert(sizeof(SoundSettingsDesc) == 0x86C);

// The tag (and type) of the settings record.
constexpr const char* kSoundSettingsTag = "soundsettings";

}  // namespace Sound
}  // namespace Corvanth
