/*
 * Runs the rain around the player through a single manager, built from a "rain" descriptor that
 * sets its buffer sizes and emission rate. Each update writes new drops into a ring buffer by a
 * cyclic clock and moves a fade level up or down; rendering queues a callback that works out the
 * rain's centre. Enabled and raining are separate states: a manager that is not enabled stands
 * still, while turning the rain off lets it fade before raining ends. Scripts drive the same
 * functions through the global "rainmgr", and a restart or change of descriptor frees the manager
 * and creates another.
 */
#include "render/rainmgr.h"

#include <cmath>
#include <cstring>

#include "core/memdelay.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "resources/citymgr.h"
#include "resources/descmgr.h"
#include "script/dscriptmgr.h"

// Null while there is no rain manager. The static functions test it and then do nothing.
RainMgr* RainMgr::mpMgr = nullptr;
// Optional hook: while it is null, or when it returns null, the player counts as standing still.
V_t* (*RainMgr_pPlayerVel)(int player) = nullptr;
NomvexClassTable RainMgr_pClassTable;
V_t RainMgr_vCentre = {0.0f, 0.0f, 0.0f};

namespace {

constexpr Align_t k32Bytes = 5;  // 32-byte alignment


// ---- The descriptor ---------------------------------------------------------------------------

constexpr DescriptorEntry Group(const char* tag) {
  DescriptorEntry e{};
  e.kind = kDescGroup;
  e.name = tag;
  return e;
}

constexpr DescriptorEntry Float(u32 offset, const char* name, f32 value, f32 lo, f32 hi) {
  DescriptorEntry e{};
  e.kind = kDescFloat;
  e.offset = offset;
  e.name = name;
  e.defaultFloat = value;
  e.minimum = lo;
  e.maximum = hi;
  return e;
}

// Limits are floats even for integer fields. The default goes into defaultWord, so Float is handed
// 0 for its own.
constexpr DescriptorEntry Int(u32 offset, const char* name, u32 value, f32 lo, f32 hi) {
  DescriptorEntry e = Float(offset, name, 0.0f, lo, hi);
  e.kind = kDescInt;
  e.defaultWord = value;
  e.step = 1.0f;
  return e;
}

constexpr DescriptorEntry Vector(u32 offset, const char* name, f32 x, f32 y, f32 z) {
  DescriptorEntry e = Float(offset, name, 0.0f, 0.0f, 1.0f);
  e.kind = kDescVector;
  e.defaultVector[0] = x;
  e.defaultVector[1] = y;
  e.defaultVector[2] = z;
  return e;
}

// The first number is a byte offset into RainDesc and must match that struct. Names such as
// "width", "max" and "dir" repeat under different group tags.
const DescriptorEntry kRainFields[] = {
    Group("drops"),
    Float(0x00, "width", 0.025f, 0.01f, 1.0f),
    Float(0x04, "height", 1.0f, 0.01f, 1.0f),
    Int(0x4C, "max", 600, 50.0f, 1000.0f),
    Float(0x2C, "maxpersec", 250.0f, 10.0f, 500.0f),
    Float(0x08, "startheight", 15.0f, -500.0f, 500.0f),
    Float(0x0C, "alphafactor", 1.0f, 0.0f, 10.0f),
    Group("splashes"),
    Float(0x10, "width", 0.125f, 0.01f, 1.0f),
    Float(0x14, "height", 0.09f, 0.01f, 1.0f),
    Float(0x18, "planeheight", 0.0f, -500.0f, 500.0f),
    Int(0x48, "max", 40, 0.0f, 100.0f),
    Float(0x1C, "life", 0.04f, 0.0f, 2.0f),
    Group("falldir"),
    Vector(0x20, "dir", 0.05f, 1.0f, 0.0f),
    Float(0x3C, "speed", -15.0f, -50.0f, 50.0f),
    Group("falldir_rand"),
    Vector(0x30, "dir", 0.09f, 0.0f, 0.09f),
    Group("area"),
    Float(0x40, "innerradius", 3.0f, 0.0f, 10.0f),
    Float(0x44, "outerradius", 9.0f, 0.0f, 30.0f),
};
static_assert(sizeof kRainFields / sizeof kRainFields[0] == 21);

// The drop and splash counts and the emission rate are brought into the descriptor's ranges:
// they size the buffers and divide the cycle.
s32 ClampInt(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Random values of the emitter ---------------------------------------------------------------

// -1 to 1 in steps of 0.02.
f32 RandUnit() { return (f32)(QornRand_Rand() % 101) * 0.02f - 1.0f; }

// The fallback covers a zero vector, which random components can produce, and avoids a division by
// zero.
V_t Normalised(V_t v, V_t fallback) {
  const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len <= 0.0f) return fallback;
  return V_t{v.x / len, v.y / len, v.z / len};
}

const V_t* PlayerVel() { return RainMgr_pPlayerVel ? RainMgr_pPlayerVel(0) : nullptr; }

f32 PlayerSpeed() {
  const V_t* v = PlayerVel();
  return v ? std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z) : 0.0f;
}

// ---- Script methods ----------------------------------------------------------------------------

const char kNoManager[] = "Error: RainMgr doesn't exist!";

// Raises a script error when there is no manager and still returns null, so callers test the
// result.
RainMgr* Manager() {
  if (!RainMgr::mpMgr) VM::Error("%s", kNoManager);
  return RainMgr::mpMgr;
}

// A missing argument reads as nil from a shared constant, so callers can test the type without
// checking the count.
const VM::VarType* Arg(int nargs, int i) {
  static const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);
  return i < nargs ? &VM::mpStack[i] : &kNil;
}

// Replaces the manager with one made from the descriptor id. The class table stays: the method
// running now belongs to it.
void Replace(u32 id);

void DEnable(int, int result) {
  if (Manager()) RainMgr::Enable();
  VM::ReturnNil(result);
}

void DDisable(int, int result) {
  if (Manager()) RainMgr::Disable();
  VM::ReturnNil(result);
}

void DRestart(int, int result) {
  // The id is passed by value, because Replace deletes m before the new manager is created.
  if (RainMgr* m = Manager()) Replace(m->mDescId);
  VM::ReturnNil(result);
}

void DChange(int nargs, int result) {
  if (RainMgr* m = Manager()) {
    const VM::VarType* desc = Arg(nargs, 1);
    // Anything but userdata leaves the current manager running unchanged.
    if (desc->type == VM::TYPE_USERDATA) {
      m->mDescId = desc->payload;
      Replace(m->mDescId);
    }
  }
  VM::ReturnNil(result);
}

void DTurnOn(int, int result) {
  if (RainMgr* m = Manager()) m->TurnOn();
  VM::ReturnNil(result);
}

void DTurnOff(int, int result) {
  if (RainMgr* m = Manager()) m->TurnOff();
  VM::ReturnNil(result);
}

void DIsRainCell(int, int result) {
  CityMgrPub* grid = CityMgrPub_GetCityMgr();
  VM::ReturnBool(result, grid && grid->IsPlayerOutdoor() ? 1 : 0);
}

// Answers false without a manager instead of raising the script error.
void DIsRaining(int, int result) { VM::ReturnBool(result, RainMgr::mpMgr && RainMgr::mpMgr->IsRaining() ? 1 : 0); }

void DSetFog(int nargs, int result) {
  // Six counts slot 0 plus start, end and three colour components. Any other count, or an argument
  // that is not a number, selects fog set 0 instead.
  bool numbers = nargs == 6;
  for (int i = 1; numbers && i < 6; ++i) numbers = Arg(nargs, i)->type == VM::TYPE_NUMBER;
  if (numbers) {
    const f32 start = VM::GetNumber(Arg(nargs, 1)), end = VM::GetNumber(Arg(nargs, 2));
    const V_t color{VM::GetNumber(Arg(nargs, 3)), VM::GetNumber(Arg(nargs, 4)), VM::GetNumber(Arg(nargs, 5))};
    // Set 1 is filled before it is chosen.
    RenderMgr_SetFog(1, start, end, &color);
    RenderMgr_ChooseFogSet(1, 1);
  } else {
    RenderMgr_ChooseFogSet(0, 1);
  }
  VM::ReturnNil(result);
}

void FillClass(VM::VMObject* table) {
  DScriptMgr::AddClassFunction(table, "enable", "rainmgr_enable", 1, DEnable, nullptr);
  DScriptMgr::AddClassFunction(table, "disable", "rainmgr_disable", 1, DDisable, nullptr);
  DScriptMgr::AddClassFunction(table, "restart", "rainmgr_restart", 1, DRestart, nullptr);
  DScriptMgr::AddClassFunction(table, "change", "rainmgr_change", 2, DChange, nullptr);
  DScriptMgr::AddClassFunction(table, "turnon", "rainmgr_turnon", 1, DTurnOn, nullptr);
  DScriptMgr::AddClassFunction(table, "turnoff", "rainmgr_turnoff", 1, DTurnOff, nullptr);
  DScriptMgr::AddClassFunction(table, "israincell", "rainmgr_israincell", 1, DIsRainCell, nullptr);
  DScriptMgr::AddClassFunction(table, "israining", "rainmgr_israining", 1, DIsRaining, nullptr);
  DScriptMgr::AddClassFunction(table, "setfog", "rainmgr_setfog", -1, DSetFog, nullptr);
}

// The script global "rainmgr": a table whose parent is the class table.
void MakeScriptObject() {
  VM::VMObject* cls = RainMgr_pClassTable.Get(FillClass);
  if (!cls) return;
  VM::VMObject* obj = VM::NewTable(cls);
  if (!obj) return;
  VM::VarType value;
  VM::SetObject(&value, obj);
  VM::SetVar(Str_Crc32("rainmgr"), &value);
}

// Leaves mpMgr pointing at the freed manager, so both callers clear it straight afterwards.
void Free(RainMgr* m) {
  MemDelay_Free(m->mpDrops);
  MemDelay_Free(m->mpSplashes);
  delete m;
}

// The new manager starts neither enabled nor raining, whatever the old one was doing. If creation
// fails, there is no manager afterwards.
void Replace(u32 id) {
  if (RainMgr::mpMgr) Free(RainMgr::mpMgr);
  // Must be null before Create, which returns at once while a manager exists.
  RainMgr::mpMgr = nullptr;
  RainMgr::Create(id);
}

}  // namespace

void RainDesc_Register() {
  DescMgr::RegisterType((int)kRainDescType, "rain", nullptr, nullptr, (int)sizeof(RainDesc), kRainFields,
                        (int)(sizeof kRainFields / sizeof kRainFields[0]), nullptr);
}

void RainMgr::Create(u32 id) {
  if (mpMgr) return;
  // An id of 0 or one that is not found falls back to the descriptor named "default".
  const RainDesc* desc = id ? static_cast<const RainDesc*>(DescMgr::FindID(id, (int)kRainDescType)) : nullptr;
  if (!desc) desc = static_cast<const RainDesc*>(DescMgr::FindName("default", (int)kRainDescType));
  if (!desc) {
    OSReport("RainMgr::Create - no rain descriptor 0x%08X and no \"default\", no rain\n", id);
    return;
  }
  RainMgr* m = new RainMgr();
  // Fields not set below start at zero: not enabled, not raining, no fade under way.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  // The copy keeps the descriptor's raw values. Code that needs the limited counts and rate must
  // use mnMaxDrops, mnMaxSplashes and mPerSec.
  m->mDesc = *desc;
  m->mnMaxDrops = ClampInt(desc->maxDrops, 1, 1000);
  m->mnMaxSplashes = ClampInt(desc->maxSplashes, 0, 100);
  const f32 perSec = desc->maxPerSec;
  // NaN fails both comparisons and ends up as 10, so the division for the cycle time stays valid.
  m->mPerSec = perSec >= 10.0f && perSec <= 500.0f ? perSec : perSec > 500.0f ? 500.0f : 10.0f;
  m->mpDrops = static_cast<RainDrop*>(_Mem_AllocAlign((u32)m->mnMaxDrops * sizeof(RainDrop), k32Bytes));
  // With no splashes one 16-byte slot is still allocated, so a null pointer can only mean that
  // memory ran out.
  m->mpSplashes = static_cast<u8*>(_Mem_AllocAlign((u32)(m->mnMaxSplashes ? m->mnMaxSplashes : 1) * 16u, k32Bytes));
  if (!m->mpDrops || !m->mpSplashes) {
    OSReport("RainMgr::Create - out of memory, no rain\n");
    Mem_Free(m->mpDrops);
    Mem_Free(m->mpSplashes);
    delete m;
    return;
  }
  std::memset(m->mpDrops, 0, (u32)m->mnMaxDrops * sizeof(RainDrop));
  std::memset(m->mpSplashes, 0, (u32)(m->mnMaxSplashes ? m->mnMaxSplashes : 1) * 16u);
  // The id asked for is kept, even when "default" was used, so a restart repeats the same lookup.
  m->mDescId = id;
  m->mbFirstCycle = 1;
  m->mLevel = kFullLevel;
  // The time to fill each drop slot once: 600 drops at 250 per second take 2.4 seconds.
  m->mCycleTime = (f32)m->mnMaxDrops / m->mPerSec;
  mpMgr = m;
  if (VM::IsCreated()) MakeScriptObject();
}

void RainMgr::Destroy() {
  if (mpMgr) Free(mpMgr);
  mpMgr = nullptr;
  // Released only here; Replace keeps it because a script method of that class may be running.
  RainMgr_pClassTable.Destroy();
}

void RainMgr::Enable() {
  RainMgr* m = mpMgr;
  if (!m) return;
  m->mbEnabled = 1;
  m->mbDisableAfterFadeOut = 0;
  // Rain that TurnOffAndDisable stopped at high speed resumes by itself if the player has not
  // slowed down since. It fades in from the level reached.
  if (m->mbTurnedOffAtSpeed) {
    m->mbRaining = 1;
    if (m->mFadeRate <= 0.0f) m->mFadeRate = kFadeRate;
    m->mbTurnedOffAtSpeed = 0;
  }
}

void RainMgr::Disable() {
  // Takes effect at once, without a fade: the clock and level freeze and nothing more is queued
  // for drawing.
  if (mpMgr) mpMgr->mbEnabled = 0;
}

// Does not enable the manager. A fade-out under way is reversed from its current level.
void RainMgr::TurnOn() {
  mbRaining = 1;
  mbDisableAfterFadeOut = 0;
  if (mFadeRate <= 0.0f) mFadeRate = kFadeRate;
}

void RainMgr::TurnOff() {
  // Only starts the fade. mbRaining stays set until UpdateInternal brings the level to 0, so the
  // rain is still drawn meanwhile.
  if (mFadeRate >= 0.0f) mFadeRate = -kFadeRate;
  RenderMgr_ChooseFogSet(0, 1);
}

void RainMgr::TurnOffAndDisable() {
  RainMgr* m = mpMgr;
  if (!m || !m->mbEnabled) return;
  // Remembered for Enable; Update clears it once the speed falls below kFastSpeed.
  if (PlayerSpeed() > kFastSpeed) m->mbTurnedOffAtSpeed = 1;
  m->TurnOff();
  // The manager stays enabled for now, since the fade only advances in an enabled one.
  m->mbDisableAfterFadeOut = 1;
}

void RainMgr::Update(f32 dt) {
  RainMgr* m = mpMgr;
  if (!m) return;
  // Done even when not enabled, because the flag matters most between a disable and the next
  // Enable.
  if (PlayerSpeed() < kFastSpeed) m->mbTurnedOffAtSpeed = 0;
  if (m->mbEnabled) m->UpdateInternal(dt);
}

void RainMgr::EmitDrop(RainDrop* drop) {
  const f32 x = RandUnit(), z = RandUnit();
  const V_t dir = Normalised(V_t{x, 0.0f, z}, V_t{1.0f, 0.0f, 0.0f});
  const f32 inner = mDesc.innerRadius, outer = mDesc.outerRadius;
  // Spreads the distance evenly between the radii: with 3 and 9, a draw of 5000 gives 3 + 6 * 0.5
  // = 6.
  const f32 radius = inner + (outer - inner) * (f32)(QornRand_Rand() % 10001) * 0.0001f;
  drop->offset = V_t{dir.x * radius, (f32)mDesc.startHeight, dir.z * radius};
  drop->age = 0;
  const f32 rx = RandUnit(), ry = RandUnit(), rz = RandUnit();
  // Each axis varies by its own random share: 0.05 with a share of 0.09 gives -0.04 to 0.14. The
  // result is only a direction; the descriptor's speed is not applied here.
  const V_t fall{mDesc.fallDir[0] + mDesc.fallDirRand[0] * rx, mDesc.fallDir[1] + mDesc.fallDirRand[1] * ry,
                 mDesc.fallDir[2] + mDesc.fallDirRand[2] * rz};
  drop->fall = Normalised(fall, V_t{0.0f, 1.0f, 0.0f});
  drop->spare = 0;
}

void RainMgr::UpdateInternal(f32 dt) {
  // Negative and NaN steps count as 0, so the clock never runs backwards.
  if (!(dt > 0.0f)) dt = 0.0f;
  const f32 c = mClock, T = mCycleTime, rate = mPerSec;
  // Render waits for this, as until one cycle has passed some slots have never held a drop.
  if (c + dt >= T) mbFirstCycle = 0;

  // The drops of this step; more than a whole buffer only rewrites it.
  s64 first = (s64)(c * rate) + 1, last = (s64)((c + dt) * rate);
  // With 600 slots, a 10 second step from clock 0 at 250 per second covers drops 1 to 2500 and is
  // cut to 1901 to 2500.
  if (last - first + 1 > mnMaxDrops) first = last - mnMaxDrops + 1;
  // Drop numbers continue from step to step: clock 1 with a step of 0.5 at 250 per second emits
  // 251 to 375, and the next step begins at 376. The modulo wraps them, so number 600 of 600 lands
  // in slot 0.
  for (s64 i = first; i <= last; ++i) EmitDrop(&mpDrops[i % mnMaxDrops]);

  mLevel += dt * mFadeRate;
  if (mFadeRate > 0.0f && mLevel >= kFullLevel) {
    // Snapping to the limit and clearing the rate ends the fade, so the level cannot overshoot.
    mLevel = kFullLevel;
    mFadeRate = 0.0f;
  } else if (mFadeRate < 0.0f && mLevel <= 0.0f) {
    mLevel = 0.0f;
    mFadeRate = 0.0f;
    mbRaining = 0;
    // A plain TurnOff leaves the manager enabled after the fade; TurnOffAndDisable does not.
    mbEnabled = mbDisableAfterFadeOut ? 0 : 1;
  }

  mClock = c + dt;
  if (mClock >= T) mClock -= T;
  // Handles steps longer than a cycle: with 2.4 seconds, a clock of 10 becomes 7.6 above and 0.4
  // here.
  if (mClock >= T) mClock = std::fmod(mClock, T);
}

void RainMgr::Render() {
  RainMgr* m = mpMgr;
  if (!m || !m->mbEnabled || !m->mbRaining || m->mbFirstCycle) return;
  RenderObj_AddCB(kBin, 0, RainMgr_RenderCB, m, nullptr);
}

void RainMgr_RenderCB(void* data) {
  const RainMgr* m = static_cast<const RainMgr*>(data);
  // Fog is put back as it was found, while the other states end at fixed values.
  const u8 fog = glIsEnabled(kGLFog);
  if (fog) glDisable(kGLFog);
  glDisable(kGLCullFace);
  glDepthMask(0);
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, kRainTexture);

  // The emitter sits ahead of the focus, led by half the player's velocity.
  V_t centre{0.0f, 0.0f, 0.0f};
  // Without a city manager the centre starts from the origin, and only the velocity lead moves it.
  if (CityMgrPub* grid = CityMgrPub_GetCityMgr()) {
    const V_t* pos = grid->GetCityPos();
    const V_t* fwd = grid->GetCityFwd();
    const f32 outer = m->mDesc.outerRadius;
    if (pos) centre = *pos;
    if (fwd) centre = V_t{centre.x + fwd->x * outer, centre.y + fwd->y * outer, centre.z + fwd->z * outer};
  }
  if (const V_t* vel = PlayerVel()) {
    centre = V_t{centre.x + 0.5f * vel->x, centre.y + 0.5f * vel->y, centre.z + 0.5f * vel->z};
  }
  RainMgr_vCentre = centre;

  glDisable(kGLAlphaTest);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDepthMask(1);
  if (fog) glEnable(kGLFog);
}
