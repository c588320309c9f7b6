/*
 * Runs the HOME menu over the game through the HBM library. WiiHomeMenuInit queues the resource
 * files, HBMLoadFileCB collects them in mData and creates the library when the last one arrives,
 * and WiiHomeMenuUpdate, meant to be called once a frame, then reacts to the HOME button. A press
 * opens the menu, or starts a fading banner icon while the menu is disabled; the two never run
 * together. Everything hangs on the single object in mpMgr, and the static entry points do nothing
 * or return 0 without it.
 */
#include "core/wii_hbm.h"

#include <cstdint>
#include <new>

#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "platform/gx/gx.h"
#include "platform/gx/mtx.h"
#include "platform/os/os.h"
#include "platform/os/osreset.h"
#include "platform/os/ostime.h"
#include "platform/sc/sc.h"
#include "platform/tpl/tpl.h"
#include "render/gl.h"
#include "resources/db.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"

HBMmgr* HBMmgr::mpMgr = nullptr;

namespace {

constexpr int kChannels = 4;
constexpr f32 kMenuHalfW = 304.0f, kMenuHalfH = 228.0f;

// Resource file ids.
enum : u32 { kFileLayout = 1, kFileSound = 2, kFileSpeaker = 3, kFileConfig = 4, kFileIcon = 5, kFileMessages = 6 };

// Indexed by the system's language code, 0 to 6; WiiHomeMenuInit checks the range.
const char* const kLayoutNames[] = {
    "data/hbm/homeBtn.arc",     "data/hbm/homeBtn_ENG.arc", "data/hbm/homeBtn_GER.arc", "data/hbm/homeBtn_FRA.arc",
    "data/hbm/homeBtn_SPA.arc", "data/hbm/homeBtn_ITA.arc", "data/hbm/homeBtn_NED.arc",
};
// Indexed by file id. Id 0 is not used, and the layout's name depends on the language, so FileName
// takes that one from mLayoutName.
const char* const kOtherNames[] = {nullptr,
                                   nullptr,
                                   "data/hbm/HomeButtonSe.brsar",
                                   "data/hbm/SpeakerSe.arc",
                                   "data/hbm/config.txt",
                                   "data/hbm/homeBtnIcon.tpl",
                                   "data/hbm/home.csv"};

const char* FileName(const HBMmgr* m, u32 id) { return id == kFileLayout ? m->mLayoutName : kOtherNames[id]; }

// Carries a file id through the callback's user pointer; HBMLoadFileCB converts it back.
void* Id(u32 id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

Corvanth::Sound::SoundMgr* Sounds() {
  using Corvanth::Sound::SoundMgrSingleton;
  // IsCreated is asked first because Instance would create the sound manager; callers skip the
  // sound step on null.
  return SoundMgrSingleton::IsCreated() ? SoundMgrSingleton::Instance() : nullptr;
}

// The pointer reading of channels 0 and 1 belongs to the overlay while it shows that
// player's cursor.
bool OverlayOwnsPointer(int ch) { return ch < 2 && Overlay::GetCursorEnable(ch); }

void LoadMenuProjection() {
  Mtx44 ortho;
  // The origin is the centre of the screen with y up: x runs from -304 to 304 and y from -228 to
  // 228.
  C_MTXOrtho(ortho, kMenuHalfH, -kMenuHalfH, -kMenuHalfW, kMenuHalfW, 0.0f, 500.0f);
  GXSetProjection(ortho, GX_PROJ_ORTHOGRAPHIC);
}

}  // namespace

// A failed allocation leaves mpMgr null, and a second call keeps the object that exists.
void HBMmgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) HBMmgr;
}

void HBMmgr::Destroy() {
  HBMmgr* m = mpMgr;
  if (!m) return;
  // The library goes first, since it works in the buffers freed below.
  if (m->mLibCreated) HBMDelete();
  if (m->mData.mem) Mem_Free(m->mData.mem);
  if (m->mSoundWork) Mem_Free(m->mSoundWork);
  if (m->mSoundArchive) Mem_Free(m->mSoundArchive);
  delete m;
  mpMgr = nullptr;
}

// The region and the layout name are set before any file is queued, because HBMLoadFileCB reads
// the name. A language code of 7 or more falls back to entry 1.
void HBMmgr::WiiHomeMenuInit(int messages) {
  HBMmgr* m = mpMgr;
  if (!m) return;
  const u8 language = SCGetLanguage();
  if (language < 7) {
    m->mData.region = language;
    m->mLayoutName = kLayoutNames[language];
  } else {
    m->mData.region = 1;
    m->mLayoutName = kLayoutNames[1];
  }
  m->mData.messageFlag = messages ? 3 : 0;
  DB_QFile(kFileGroup, m->mLayoutName, HBMLoadFileCB, Id(kFileLayout));
  for (u32 id = kFileSound; id <= kFileMessages; ++id) DB_QFile(kFileGroup, kOtherNames[id], HBMLoadFileCB, Id(id));
}

// Takes ownership of data: it is either kept for the menu or freed here. Files may arrive in any
// order, as each is placed by its id.
void HBMmgr::HBMLoadFileCB(Database*, void* data, unsigned int size, void* fileId) {
  HBMmgr* m = mpMgr;
  const u32 id = static_cast<u32>(reinterpret_cast<uintptr_t>(fileId));
  if (!m || id < 1 || id > kFiles || (m->mFilesHeld & 1u << (id - 1))) {
    // Nobody to keep it, or a file the menu already holds (the library may be reading it).
    if (data) Mem_Free(data);
    return;
  }
  switch (id) {
    case kFileLayout:
      m->mData.layoutBuf = data;
      m->mData.layoutSize = size;
      m->mData.layoutName = FileName(m, id);
      break;
    case kFileSound:
      m->mSoundArchive = data;
      break;
    case kFileSpeaker:
      m->mData.spkSeBuf = data;
      m->mData.spkSeSize = size;
      m->mData.spkSeName = FileName(m, id);
      break;
    case kFileConfig:
      m->mData.configBuf = data;
      m->mData.configSize = size;
      m->mData.configName = FileName(m, id);
      break;
    case kFileIcon:
      m->mIconData = data;
      TPLBind(data, size);  // a bad palette says so here; the menu itself does not draw it
      m->mData.iconSize = size;
      break;
    case kFileMessages:
      m->mData.msgBuf = data;
      m->mData.msgSize = size;
      m->mData.msgName = FileName(m, id);
      break;
  }
  // Each id has one bit, so the icon, id 5, sets 0x10. Repeated files were turned away above, so
  // mFilesLoaded counts different files and only the last one goes on to create the library.
  m->mFilesHeld |= 1u << (id - 1);
  if (++m->mFilesLoaded != kFiles) return;

  HBMDataInfo& d = m->mData;
  d.mem = _Mem2_AllocAlign(kWorkSize, 5);
  // Without the work buffer mLibCreated is not set, so a HOME press never reaches Open.
  if (!d.mem) {
    OSReport("HBMmgr: no room in MEM2 for the HOME menu's work buffer (%u bytes); the menu stays closed\n", kWorkSize);
    return;
  }
  d.soundCallback = nullptr;
  d.backFlag = 0;
  d.cursor = 0;
  d.memSize = kWorkSize;
  d.frameDelta = 1.0f;
  d.adjustX = 1.0f;
  d.adjustY = 1.0f;
  d.reserved = 0;
  HBMCreate(&d);
  m->mLibCreated = 1;
}

int HBMmgr::IsHomeMenuStart() { return mpMgr ? mpMgr->mMenuOpen : 0; }
int HBMmgr::IsStartUpReady() { return mpMgr ? mpMgr->mStartUpReady : 0; }

void HBMmgr::SetHomeMenuEnable(int enable) {
  if (mpMgr) mpMgr->mMenuDisabled = !enable;
}

// The icon name is only stored here; UpdateBanner loads it once a banner starts.
void HBMmgr::SetHomeMenuReady(int ready, u32 iconName) {
  if (!mpMgr) return;
  mpMgr->mStartUpReady = (u8)ready;
  mpMgr->mBannerIcon = iconName;
}

void HBMmgr::ReportMissingFiles() {
  if (DB_Pending()) return;  // still on their way
  for (u32 id = 1; id <= kFiles; ++id) {
    const u32 bit = 1u << (id - 1);
    // mFilesReported limits the message to one per file, however often HOME is pressed.
    if ((mFilesHeld | mFilesReported) & bit) continue;
    mFilesReported |= bit;
    const char* name = FileName(this, id);
    OSReport("HBMmgr: the HOME menu cannot open: \"%s\" has not arrived\n", name ? name : "(not queued)");
  }
}

// Needs the library already created, which WiiHomeMenuUpdate checks through mLibCreated.
void HBMmgr::Open() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (!OverlayOwnsPointer(ch)) System_TurnWiiPointerOn(Sys_Inputs[ch]);
  // The game's picture has to be copied before the menu draws over it; DrawFrozenFrame shows this
  // copy for as long as the menu is open.
  glEffectCopyFrameBufferEXT();
  mStillInFrame = 1;
  System_StopRumbling();
  // Replaces the instance left from loading or from the previous opening, so that each opening
  // starts from a new one built from the same mData.
  HBMDelete();
  HBMCreate(&mData);
  HBMInit();
  HBMSetAdjustFlag(1);
  if (Corvanth::Sound::SoundMgr* sounds = Sounds()) sounds->PauseAllSounds();
  LoadMenuProjection();
  mMenuOpen = 1;
  // This memory is held only while the menu is open: Close frees it and clears the pointer. If it
  // cannot be had, the menu still opens.
  if (!mSoundWork) mSoundWork = _Mem2_AllocAlign(kSoundWorkSize, 5);
  if (mSoundWork)
    HBMCreateMemorySound(mSoundArchive, mSoundWork, kSoundWorkSize);
  else
    OSReport("HBMmgr: no room in MEM2 for the HOME menu's sound (%u bytes); the menu is silent\n", kSoundWorkSize);
}

// The copy of the last game frame over the whole menu area, as one textured, unlit quad.
void HBMmgr::DrawFrozenFrame() {
  const GXRenderModeObj* rm = __gl.frameBuffer.renderMode;
  void* image = __gl.effect.copyBuffer[0];
  // Read and cleared before the early return, so the flag counts for the opening frame only.
  const bool stillInFrame = mStillInFrame != 0;
  mStillInFrame = 0;
  if (!rm || !image) return;
  LoadMenuProjection();
  Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumIndStages(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevOp(0, GX_TEV_REPLACE);
  // The copy was written to memory without passing through the texture cache, which may still hold
  // older texels for that address.
  GXInvalidateTexAll();
  GXTexObj tex;
  GXInitTexObj(&tex, image, rm->fbWidth, rm->efbHeight, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&tex, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  GXLoadTexObj(&tex, GX_TEXMAP0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 0);
  GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
  // No depth test and no depth write, so the quad covers the frame and cannot hide the menu drawn
  // after it.
  GXSetZMode(0, GX_CMP_ALWAYS, 0);
  GXSetCullMode(GX_CULL_NONE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
  // In the frame the menu opens, the frame buffer still holds the picture just copied: over a
  // viewport of the whole frame the quad maps each texel onto the pixel it came from and would
  // only put the same colours back, so it is not drawn (a whole-screen textured quad saved in
  // the frame that already makes the copy).
  f32 viewport[6];
  GXGetViewportv(viewport);
  // The return comes after the state set-up, so HBMDraw follows the same GX state whether or not
  // the quad is drawn.
  if (stillInFrame && viewport[0] == 0.0f && viewport[1] == 0.0f && viewport[2] == (f32)rm->fbWidth &&
      viewport[3] == (f32)rm->efbHeight)
    return;
  // The view looks down the negative z axis, so -1 lies within the projection's depth of 0 to 500.
  // The corners run clockwise from the upper left, where texel row 0 belongs.
  constexpr f32 z = -1.0f;
  GXBegin(GX_PRIM_QUADS, 0, 4);
  GXPosition3f32(-kMenuHalfW, kMenuHalfH, z);
  GXTexCoord2f32(0.0f, 0.0f);
  GXPosition3f32(kMenuHalfW, kMenuHalfH, z);
  GXTexCoord2f32(1.0f, 0.0f);
  GXPosition3f32(kMenuHalfW, -kMenuHalfH, z);
  GXTexCoord2f32(1.0f, 1.0f);
  GXPosition3f32(-kMenuHalfW, -kMenuHalfH, z);
  GXTexCoord2f32(0.0f, 1.0f);
  GXEnd();
}

// The menu has closed: the game gets its pointers, sounds and GL state back. Returns the
// choice's answer to the run loop.
int HBMmgr::Close() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (!OverlayOwnsPointer(ch)) System_TurnWiiPointerOff(Sys_Inputs[ch]);
  mMenuOpen = 0;
  if (Corvanth::Sound::SoundMgr* sounds = Sounds()) sounds->ResumeAllSounds();
  wiigl_HomeMenu_Reset();
  // The library lets go of its sound before the memory under it is freed. The library itself stays
  // created until the next Open or Destroy.
  HBMDeleteSound();
  if (mSoundWork) Mem_Free(mSoundWork);
  mSoundWork = nullptr;
  switch (HBMGetSelectBtnNum()) {
    case HBM_SELECT_HOMEBTN:
      OSReturnToMenu();
      return 0;
    case HBM_SELECT_BTN2:
      return 1;
    default:
      return 0;
  }
}

// Moves the banner on by one frame: phase 0 waits for the icon, 1 fades it in, 2 holds it and 3
// fades it out. Each limit counts from the start of its own phase, as next restarts the clock.
void HBMmgr::UpdateBanner() {
  Overlay* overlay = Overlay::mpOverlay;
  // The unsigned 32-bit difference stays right when the tick counter wraps: from 0xFFFFFF00 to
  // 0x100 it gives 0x200 ticks. The division turns ticks into milliseconds.
  const s64 t = (s64)(u32)(OSGetTick() - mBannerStart) / (OS_TIMER_CLOCK / 1000);
  auto next = [this](u8 phase) {
    mBannerPhase = phase;
    mBannerStart = OSGetTick();
  };
  switch (mBannerPhase) {
    case 0:
      if (overlay && Overlay::LoadHBMBanIcon(mBannerIcon)) {
        next(1);
      } else if (!overlay || t >= kBannerLoadLimitMs) {
        // Nothing to show it, or an icon that does not come: the banner is given up, so
        // that HOME works again.
        if (overlay) Overlay::FreeHBMBanIcon();
        mBannerActive = 0;
      }
      break;
    case 1:
      if (overlay) overlay->mHBMBanIconAlpha = t < kBannerFadeMs ? (f32)t / (f32)kBannerFadeMs : 1.0f;
      if (t >= kBannerFadeMs) next(2);
      break;
    case 2:
      if (overlay) overlay->mHBMBanIconAlpha = 1.0f;
      if (t >= kBannerHoldMs) next(3);
      break;
    default:
      // Alpha falls in a straight line, so a quarter of the way through the fade it is 0.75.
      if (overlay) overlay->mHBMBanIconAlpha = t < kBannerFadeMs ? 1.0f - (f32)t / (f32)kBannerFadeMs : 0.0f;
      if (t >= kBannerFadeMs) {
        if (overlay) {
          overlay->mHBMBanIconAlpha = 0.0f;
          Overlay::FreeHBMBanIcon();
        }
        mBannerActive = 0;
        mBannerPhase = 0;
      }
      break;
  }
}

int HBMmgr::WiiHomeMenuUpdate() {
  HBMmgr* m = mpMgr;
  if (!m) return 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    const Input* in = Sys_Inputs[ch];
    const bool connected = in && in->connected == 1;
    // Refreshed on every call, before HBMCalc reads it; null marks a channel without a controller.
    m->mControllers.wiiCon[ch].kpad = connected ? Wii_ControllerStatus[ch] : nullptr;
    // Open and the banner start set these flags at once, so a HOME press on a later channel in the
    // same frame is ignored.
    if (m->mMenuOpen || m->mBannerActive || !connected || !(in->pressed & kInputHome)) continue;
    if (m->mMenuDisabled) {
      m->mBannerActive = 1;
      m->mBannerPhase = 0;
      m->mBannerStart = OSGetTick();
    } else if (!m->mLibCreated) {
      // Until every resource file has arrived there is no menu to open.
      m->ReportMissingFiles();
    } else {
      m->Open();
    }
  }

  int reset = 0;
  // Tested after the loop, so a menu opened in this call is also drawn in it.
  if (m->mMenuOpen) {
    m->DrawFrozenFrame();
    // A negative result means the menu goes on. Otherwise it is drawn one last time before Close,
    // whose answer of 1, given only for HBM_SELECT_BTN2, is passed to the caller.
    const s32 result = HBMCalc(&m->mControllers);
    HBMDraw();
    HBMUpdateSound();
    if (result >= 0) reset = m->Close();
  }
  if (m->mBannerActive) m->UpdateBanner();
  return reset;
}
