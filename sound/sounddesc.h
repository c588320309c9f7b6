// The sound descriptors: the "soundsettings" record (volume groups and duckers, read
// by the sound manager's Init), the "sfxbanks" and "sounds" descriptors (read by their
// own parsers straight into the sound manager's bank and definition registries) and the
// "soundbank" record (cue lists nothing reads). Records are big-endian, as loaded.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"
#include "core/xmlparse.h"

struct DescriptorEntry;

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

struct SoundBankCue {
  be_u32 name;  // name CRC
  char file[32];
};
static_assert(sizeof(SoundBankCue) == 36);

struct SoundBankDesc {
  be_u32 cueCount;
  SoundBankCue cues[100];
};
static_assert(offsetof(SoundBankDesc, cues) == 4);
static_assert(sizeof(SoundBankDesc) == 0xE14);

// The field tables of "soundsettings" (14 entries) and "soundbank" (3 entries), and the
// row keywords of the two own parsers.
extern const DescriptorEntry aSettingsDescriptor[14];
extern const DescriptorEntry aSoundBankDescriptor[3];
extern const XMLKeyword aBankKeywords[4];
extern const XMLKeyword aSoundKeywords[6];

// Registers the four sound descriptor types with the descriptor registry.
void SoundDesc_Register();
// "sfxbanks": every "sfxbank" row becomes a bank of the sound manager. Returns the
// descriptor's name CRC.
int SfxBankDesc_ParseXML(XML* xml, void* record);
// "sounds": every "sound" row becomes a definition of the sound manager, in the group
// of the last "group" row. Returns the descriptor's name CRC.
int SoundDesc_ParseXML(XML* xml, void* record);
// The byte-order callback of the two parsed types, whose one-byte records hold nothing.
void DummyFunc(void* record);

}  // namespace Sound
}  // namespace Corvanth
