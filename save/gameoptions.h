// The options record: what the player sets per profile (subtitles, language, controller
// and aim settings, look inversion, vibration, screen adjustment, volumes and audio
// output). It is stored byte for byte in every game file, so its layout is fixed:
// big-endian fields packed in order. Setters act at once; GameOptions_ApplyChanges
// brings one copy to another, applying only what differs.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

struct GameOptions {
  be_s32 subtitles;      // nonzero: shown
  be_s32 language;       // TextLanguage_t
  be_s32 layout;         // controller layout
  be_u32 flags;          // kGameOption* bits
  be_f32 aimDeadZone;    // 0.0 to 1.0
  be_f32 aimSpeed;       // 0.0 to 1.0
  be_f32 aimAcc;         // 0.0 to 1.0
  be_s32 screenAdjustX;  // screen adjustment, horizontal
  be_s32 screenAdjustY;  // screen adjustment, vertical
  be_s32 reserved36;     // kept, saved and restored; nothing reads it
  be_f32 volumeSfx;      // 0.0 to 1.0
  be_f32 volumeBgm;      // 0.0 to 1.0
  be_f32 volumeVo;       // 0.0 to 1.0
  be_s32 audioOutput;    // 0 mono, 1 stereo, 2 surround
  be_s32 reserved56;
  be_s32 reserved60;
  be_s32 reserved64;
};
static_assert(sizeof(GameOptions) == 68);
static_assert(offsetof(GameOptions, language) == 4 && offsetof(GameOptions, layout) == 8);
static_assert(offsetof(GameOptions, flags) == 12 && offsetof(GameOptions, aimDeadZone) == 16);
static_assert(offsetof(GameOptions, aimSpeed) == 20 && offsetof(GameOptions, aimAcc) == 24);
static_assert(offsetof(GameOptions, screenAdjustX) == 28 && offsetof(GameOptions, screenAdjustY) == 32);
static_assert(offsetof(GameOptions, reserved36) == 36 && offsetof(GameOptions, volumeSfx) == 40);
static_assert(offsetof(GameOptions, volumeBgm) == 44 && offsetof(GameOptions, volumeVo) == 48);
static_assert(offsetof(GameOptions, audioOutput) == 52 && offsetof(GameOptions, reserved56) == 56);
static_assert(offsetof(GameOptions, reserved60) == 60 && offsetof(GameOptions, reserved64) == 64);

// Flag bits.
constexpr u32 kGameOptionVibration = 0x1;
constexpr u32 kGameOptionPitchInverted = 0x2;
constexpr u32 kGameOptionYawInverted = 0x4;
constexpr u32 kGameOptionSprayToggle = 0x8;

// The sound groups the three volumes set.
constexpr u32 kGameOptionsGroupSfx = 1;
constexpr u32 kGameOptionsGroupBgm = 2;
constexpr u32 kGameOptionsGroupVo = 4;

// Writes the defaults; vibration goes through GameOptions_VibrationSet, so the four
// controllers may rumble.
void GameOptions_Init(GameOptions* o);
int GameOptions_Sizeof();

// Stores the language and sets the string tables' language.
void GameOptions_LanguageSet(GameOptions* o, s32 lang);
s32 GameOptions_Language(const GameOptions* o);

s32 GameOptions_ScreenAdjustX(const GameOptions* o);
s32 GameOptions_ScreenAdjustY(const GameOptions* o);
void GameOptions_ScreenAdjustSet(GameOptions* o, s32 x, s32 y);

s32 GameOptions_isSubtitlesDisplayed(const GameOptions* o);
void GameOptions_DisplaySubtitlesSet(GameOptions* o, s32 on);

// The flag getters return the masked bit (0 or the bit's value).
u32 GameOptions_isYawInverted(const GameOptions* o);
void GameOptions_YawInvertedSet(GameOptions* o, s32 on);
u32 GameOptions_isPitchInverted(const GameOptions* o);
void GameOptions_PitchInvertedSet(GameOptions* o, s32 on);
u32 GameOptions_isSprayToggle(const GameOptions* o);
void GameOptions_SprayToggleSet(GameOptions* o, s32 on);
u32 GameOptions_isVibrationOn(const GameOptions* o);
// Sets or clears the vibration flag and the rumble-enable bit of the four controller
// inputs; with feedback, turning it on gives every controller a short buzz.
void GameOptions_VibrationSet(GameOptions* o, s32 on, s32 feedback);

s32 GameOptions_ControllerLayout(const GameOptions* o);
void GameOptions_ControllerLayoutSet(GameOptions* o, s32 layout);

// The stick dead-zone option of fresh options.
constexpr f32 kGameOptionsAimDeadZone = 0.65f;
// The aim setters clamp to 0.0-1.0 and store; nothing else is applied.
f32 GameOptions_AimDeadZone(const GameOptions* o);
void GameOptions_AimDeadZoneSet(GameOptions* o, f32 v);
f32 GameOptions_AimSpeed(const GameOptions* o);
void GameOptions_AimSpeedSet(GameOptions* o, f32 v);
f32 GameOptions_AimAcc(const GameOptions* o);
void GameOptions_AimAccSet(GameOptions* o, f32 v);

// The volume setters clamp to 0.0-1.0, store and set the group volume (effects 1,
// music 2, voice 4) of the sound manager.
f32 GameOptions_VolumeSfx(const GameOptions* o);
void GameOptions_VolumeSfxSet(GameOptions* o, f32 v);
f32 GameOptions_VolumeBgm(const GameOptions* o);
void GameOptions_VolumeBgmSet(GameOptions* o, f32 v);
f32 GameOptions_VolumeVo(const GameOptions* o);
void GameOptions_VolumeVoSet(GameOptions* o, f32 v);

// Stores the mode; 0, 1 and 2 are applied to the sound manager, others only stored.
s32 GameOptions_AudioOutput(const GameOptions* o);
void GameOptions_AudioOutputSet(GameOptions* o, s32 mode);

// Brings dst to src: subtitles, vibration (no buzz), screen adjustment, volumes and
// audio output are applied where they differ, then all 68 bytes are copied.
void GameOptions_ApplyChanges(GameOptions* dst, const GameOptions* src);

// The range the options offer for the screen adjustment, either way.
constexpr s32 kGameOptionsScreenAdjustMaxX = 80, kGameOptionsScreenAdjustMaxY = 40;

// Brings every value of options read from a save into its range, applying nothing: a
// number beyond its range is clamped to it, one that is not a number and a language or
// audio output that does not exist take the default. The controller layout, the flags and
// the reserved words are kept as they are (nothing reads a layout's value). Returns how many
// values changed and names them in `what` (at most `size` bytes).
int GameOptions_KeepInRange(GameOptions* o, char* what, u32 size);
