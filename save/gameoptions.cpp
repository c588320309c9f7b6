/*
 * Works on one options record at a time: getters read a field, and setters store a value and,
 * where the option acts outside the record, pass it on at once to the string tables, the
 * controllers or the sound manager. Float setters clamp first, while whole-number setters store
 * what they are given. Two functions treat the record as a whole: GameOptions_KeepInRange repairs
 * it in place and touches nothing outside it, and GameOptions_ApplyChanges replays differences
 * through the setters before it copies the bytes. The volume and output setters need the sound
 * manager singleton.
 */
#include "save/gameoptions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/input.h"
#include "core/qornsys_wii.h"
#include "resources/db.h"
#include "sound/soundmgr.h"

namespace {

using Corvanth::Sound::SoundMgr;
using Corvanth::Sound::SoundMgrSingleton;

// The defaults of fresh options.
constexpr f32 kAimDefault = 0.5f;
constexpr f32 kSfxDefault = 1.0f, kBgmDefault = 0.6f, kVoDefault = 1.0f;

// Into 0.0-1.0; a value that is not a number becomes 0.
f32 Clamp01(f32 v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Any nonzero `on` sets the bit, so a masked flag such as 0x4 works as well as 1; the other bits
// stay as they are.
void SetFlag(GameOptions* o, u32 bit, s32 on) {
  if (on)
    o->flags |= bit;
  else
    o->flags &= ~bit;
}

// The record and the sound group get the same clamped number: 1.5 is stored and applied as 1.0.
void SetVolume(be_f32& field, u32 group, f32 v) {
  v = Clamp01(v);
  field = v;
  SoundMgrSingleton::Instance()->SetGroupVolume(group, v);
}

}  // namespace

void GameOptions_Init(GameOptions* o) {
  // Zeroing comes first: subtitles, language, layout and screen adjustment take their defaults
  // from it, and GameOptions_VibrationSet then changes one bit of flags known to be 0.
  std::memset(o, 0, sizeof *o);
  GameOptions_VibrationSet(o, 1, 0);
  o->aimDeadZone = kGameOptionsAimDeadZone;
  o->aimSpeed = kAimDefault;
  o->aimAcc = kAimDefault;
  o->reserved36 = 3;
  // Plain stores from here on: fresh volumes and output do not reach the sound manager until a
  // setter runs, which GameState::Create does through AudioDefaultsRestore.
  o->volumeSfx = kSfxDefault;
  o->volumeBgm = kBgmDefault;
  o->volumeVo = kVoDefault;
  o->audioOutput = SoundMgr::kOutputStereo;
  o->reserved56 = 1;
  o->reserved60 = 0;
  o->reserved64 = 3;
}

int GameOptions_Sizeof() { return (int)sizeof(GameOptions); }

void GameOptions_LanguageSet(GameOptions* o, s32 lang) {
  o->language = lang;
  DB_SetLanguage((TextLanguage_t)lang);
}
s32 GameOptions_Language(const GameOptions* o) { return o->language; }

s32 GameOptions_ScreenAdjustX(const GameOptions* o) { return o->screenAdjustX; }
s32 GameOptions_ScreenAdjustY(const GameOptions* o) { return o->screenAdjustY; }
void GameOptions_ScreenAdjustSet(GameOptions* o, s32 x, s32 y) {
  o->screenAdjustX = x;
  o->screenAdjustY = y;
}

s32 GameOptions_isSubtitlesDisplayed(const GameOptions* o) { return o->subtitles; }
void GameOptions_DisplaySubtitlesSet(GameOptions* o, s32 on) { o->subtitles = on; }

u32 GameOptions_isYawInverted(const GameOptions* o) { return o->flags & kGameOptionYawInverted; }
void GameOptions_YawInvertedSet(GameOptions* o, s32 on) { SetFlag(o, kGameOptionYawInverted, on); }
u32 GameOptions_isPitchInverted(const GameOptions* o) { return o->flags & kGameOptionPitchInverted; }
void GameOptions_PitchInvertedSet(GameOptions* o, s32 on) { SetFlag(o, kGameOptionPitchInverted, on); }
u32 GameOptions_isSprayToggle(const GameOptions* o) { return o->flags & kGameOptionSprayToggle; }
void GameOptions_SprayToggleSet(GameOptions* o, s32 on) { SetFlag(o, kGameOptionSprayToggle, on); }
u32 GameOptions_isVibrationOn(const GameOptions* o) { return o->flags & kGameOptionVibration; }

void GameOptions_VibrationSet(GameOptions* o, s32 on, s32 feedback) {
  SetFlag(o, kGameOptionVibration, on);
  // The motor bits belong to the controllers, which all records share, so they follow whichever
  // record was set last, a committed copy included.
  for (Input* in : Sys_Inputs) {
    if (!in) continue;
    if (on) {
      in->flags |= kInputHasMotor;
      if (feedback) Input_Rumble(in, 0.15f, 1.0f);
    } else {
      in->flags &= ~kInputHasMotor;
    }
  }
}

s32 GameOptions_ControllerLayout(const GameOptions* o) { return o->layout; }
void GameOptions_ControllerLayoutSet(GameOptions* o, s32 layout) { o->layout = layout; }

f32 GameOptions_AimDeadZone(const GameOptions* o) { return o->aimDeadZone; }
void GameOptions_AimDeadZoneSet(GameOptions* o, f32 v) { o->aimDeadZone = Clamp01(v); }
f32 GameOptions_AimSpeed(const GameOptions* o) { return o->aimSpeed; }
void GameOptions_AimSpeedSet(GameOptions* o, f32 v) { o->aimSpeed = Clamp01(v); }
f32 GameOptions_AimAcc(const GameOptions* o) { return o->aimAcc; }
void GameOptions_AimAccSet(GameOptions* o, f32 v) { o->aimAcc = Clamp01(v); }

f32 GameOptions_VolumeSfx(const GameOptions* o) { return o->volumeSfx; }
void GameOptions_VolumeSfxSet(GameOptions* o, f32 v) { SetVolume(o->volumeSfx, kGameOptionsGroupSfx, v); }
f32 GameOptions_VolumeBgm(const GameOptions* o) { return o->volumeBgm; }
void GameOptions_VolumeBgmSet(GameOptions* o, f32 v) { SetVolume(o->volumeBgm, kGameOptionsGroupBgm, v); }
f32 GameOptions_VolumeVo(const GameOptions* o) { return o->volumeVo; }
void GameOptions_VolumeVoSet(GameOptions* o, f32 v) { SetVolume(o->volumeVo, kGameOptionsGroupVo, v); }

s32 GameOptions_AudioOutput(const GameOptions* o) { return o->audioOutput; }
void GameOptions_AudioOutputSet(GameOptions* o, s32 mode) {
  o->audioOutput = mode;
  if (mode >= SoundMgr::kOutputMono && mode <= SoundMgr::kOutputSurround)
    SoundMgrSingleton::Instance()->SetOutputMode((SoundMgr::OutputMode)mode);
}

namespace {

// Collects the changes of GameOptions_KeepInRange: their count and their names.
struct Changes {
  // Must hold a terminated string before the first Add, which looks for its end.
  char* what;
  // Whole size of `what`, terminator included.
  u32 size;
  int count = 0;
  void Add(const char* text) {
    const size_t used = std::strlen(what);
    // Writes only when at least one character fits before the terminator, and snprintf cuts off
    // what does not. The count goes on regardless, so it can exceed the names listed.
    if (used + 1 < size) std::snprintf(what + used, size - used, "%s%s", count ? ", " : "", text);
    ++count;
  }
};

void KeepFraction(be_f32& field, f32 byDefault, const char* name, Changes* c) {
  const f32 v = field;
  // NaN fails both comparisons and goes on to the default; 1.5 becomes 1, and -0.2 becomes 0.
  if (v >= 0.0f && v <= 1.0f) return;
  field = std::isnan(v) ? byDefault : Clamp01(v);
  char text[64];
  std::snprintf(text, sizeof text, "%s %g to %g", name, (double)v, (double)(f32)field);
  c->Add(text);
}

// `outside` is the caller's choice and need not be the nearer bound: a language beyond the range
// becomes English, not the last language.
void KeepWord(be_s32& field, s32 lo, s32 hi, s32 outside, const char* name, Changes* c) {
  const s32 v = field;
  if (v >= lo && v <= hi) return;
  field = outside;
  char text[64];
  std::snprintf(text, sizeof text, "%s %d to %d", name, (int)v, (int)outside);
  c->Add(text);
}

}  // namespace

int GameOptions_KeepInRange(GameOptions* o, char* what, u32 size) {
  // Stands in when the caller wants no names: with size 1, Add finds no room and only counts.
  char none[1];
  Changes c{what && size ? what : none, what && size ? size : 1};
  c.what[0] = 0;
  KeepWord(o->language, TEXT_LANGUAGE_ENGLISH, TEXT_LANGUAGE_JAPANESE, TEXT_LANGUAGE_ENGLISH, "language", &c);
  KeepFraction(o->aimDeadZone, kGameOptionsAimDeadZone, "aim dead zone", &c);
  KeepFraction(o->aimSpeed, kAimDefault, "aim speed", &c);
  KeepFraction(o->aimAcc, kAimDefault, "aim acceleration", &c);
  // The sign picks the nearer bound: x of -200 becomes -80, and 200 becomes 80.
  const s32 x = o->screenAdjustX, y = o->screenAdjustY;
  KeepWord(o->screenAdjustX, -kGameOptionsScreenAdjustMaxX, kGameOptionsScreenAdjustMaxX,
           x < 0 ? -kGameOptionsScreenAdjustMaxX : kGameOptionsScreenAdjustMaxX, "screen adjustment x", &c);
  KeepWord(o->screenAdjustY, -kGameOptionsScreenAdjustMaxY, kGameOptionsScreenAdjustMaxY,
           y < 0 ? -kGameOptionsScreenAdjustMaxY : kGameOptionsScreenAdjustMaxY, "screen adjustment y", &c);
  KeepFraction(o->volumeSfx, kSfxDefault, "effects volume", &c);
  KeepFraction(o->volumeBgm, kBgmDefault, "music volume", &c);
  KeepFraction(o->volumeVo, kVoDefault, "voice volume", &c);
  KeepWord(o->audioOutput, SoundMgr::kOutputMono, SoundMgr::kOutputSurround, SoundMgr::kOutputStereo,
           "audio output", &c);
  return c.count;
}

void GameOptions_ApplyChanges(GameOptions* dst, const GameOptions* src) {
  if (dst->subtitles != src->subtitles) dst->subtitles = src->subtitles;
  // The XOR keeps the bits that differ: 0x3 against 0x2 gives 0x1, so vibration is set again.
  // Differences in the other flags need no action and wait for the copy below.
  if (dst->flags != src->flags && ((dst->flags ^ src->flags) & kGameOptionVibration))
    GameOptions_VibrationSet(dst, s32(src->flags & kGameOptionVibration), 0);
  if (dst->screenAdjustX != src->screenAdjustX || dst->screenAdjustY != src->screenAdjustY)
    GameOptions_ScreenAdjustSet(dst, src->screenAdjustX, src->screenAdjustY);
  if (dst->volumeSfx != src->volumeSfx) GameOptions_VolumeSfxSet(dst, src->volumeSfx);
  if (dst->volumeBgm != src->volumeBgm) GameOptions_VolumeBgmSet(dst, src->volumeBgm);
  if (dst->volumeVo != src->volumeVo) GameOptions_VolumeVoSet(dst, src->volumeVo);
  if (dst->audioOutput != src->audioOutput) GameOptions_AudioOutputSet(dst, src->audioOutput);
  // Carries over what no setter above handled: language, layout, aim values, the other flags and
  // the reserved words. The string tables are not told of a changed language here. It runs last,
  // since the comparisons need the old values.
  std::memmove(dst, src, sizeof *dst);
}
