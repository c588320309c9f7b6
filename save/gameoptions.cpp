#include "save/gameoptions.h"

#include <cstring>

#include "core/input.h"
#include "core/qornsys_wii.h"
#include "resources/db.h"
#include "sound/soundmgr.h"

namespace {

using Corvanth::Sound::SoundMgr;
using Corvanth::Sound::SoundMgrSingleton;

// Into 0.0-1.0; a value that is not a number becomes 0.
f32 Clamp01(f32 v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

void SetFlag(GameOptions* o, u32 bit, s32 on) {
  if (on)
    o->flags |= bit;
  else
    o->flags &= ~bit;
}

void SetVolume(be_f32& field, u32 group, f32 v) {
  v = Clamp01(v);
  field = v;
  SoundMgrSingleton::Instance()->SetGroupVolume(group, v);
}

}  // namespace

void GameOptions_Init(GameOptions* o) {
  std::memset(o, 0, sizeof *o);
  GameOptions_VibrationSet(o, 1, 0);
  o->aimDeadZone = kGameOptionsAimDeadZone;
  o->aimSpeed = 0.5f;
  o->aimAcc = 0.5f;
  o->reserved36 = 3;
  o->volumeSfx = 1.0f;
  o->volumeBgm = 0.6f;
  o->volumeVo = 1.0f;
  o->audioOutput = 1;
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

void GameOptions_ApplyChanges(GameOptions* dst, const GameOptions* src) {
  if (dst->subtitles != src->subtitles) dst->subtitles = src->subtitles;
  if (dst->flags != src->flags && ((dst->flags ^ src->flags) & kGameOptionVibration))
    GameOptions_VibrationSet(dst, s32(src->flags & kGameOptionVibration), 0);
  if (dst->screenAdjustX != src->screenAdjustX || dst->screenAdjustY != src->screenAdjustY)
    GameOptions_ScreenAdjustSet(dst, src->screenAdjustX, src->screenAdjustY);
  if (dst->volumeSfx != src->volumeSfx) GameOptions_VolumeSfxSet(dst, src->volumeSfx);
  if (dst->volumeBgm != src->volumeBgm) GameOptions_VolumeBgmSet(dst, src->volumeBgm);
  if (dst->volumeVo != src->volumeVo) GameOptions_VolumeVoSet(dst, src->volumeVo);
  if (dst->audioOutput != src->audioOutput) GameOptions_AudioOutputSet(dst, src->audioOutput);
  std::memmove(dst, src, sizeof *dst);
}
