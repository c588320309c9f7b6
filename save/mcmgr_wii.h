// The storage manager of the console's flash memory (what is built so far): the
// return-to-menu hook, the "mcmgr_wii" descriptor type and the banner.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/types.h"

// The "mcmgr_wii" descriptor: the banner's texts and icons. The storage manager uses
// the record named "mcmgr_wii".
struct McMgrWiiDesc {
  be_u32 title;      // string id of the banner title
  be_u32 comments;   // string id of the banner comment
  be_u32 bannerTpl;  // name CRC; the texture paths are fixed, nothing reads it
  be_u32 iconTpl;    // name CRC; nothing reads it
  be_s32 iconCount;  // icon images, 1 to 8
  be_u32 iconSpeed;  // speed bits of every icon
  be_u32 flags;      // nothing reads it (the banner flag is always 0)
};
static_assert(sizeof(McMgrWiiDesc) == 28);
static_assert(offsetof(McMgrWiiDesc, iconCount) == 16 && offsetof(McMgrWiiDesc, iconSpeed) == 20);
static_assert(offsetof(McMgrWiiDesc, flags) == 24);

constexpr s32 kMcMgrWiiDescType = (s32)CrcExact("mcmgr_wii");
constexpr u32 kMcMgrWiiDefaultIconSpeed = 0x4B0B990F;
constexpr u32 kMcMgrWiiDefaultFlags = 0x97C7FC66;

// Registers the descriptor type "mcmgr_wii" (28-byte records, ten entries).
void McMgr_WiiDesc_Register();

struct TPLPalette;

class McMgr_Wii {
 public:
  // Set by the entry point; called to leave to the system menu.
  static void (*mpfReturnToMenu)();
  // Leaves to the system menu through mpfReturnToMenu, when it is set.
  static void QuitToMenu();

  // Builds the 61,600-byte banner in buf from the descriptor's texts and icon settings
  // and the two loaded texture palettes, then frees both palettes. Missing parts (no
  // descriptor, a bad palette, too few textures) leave their bytes 0.
  void SetupBannerData(void* buf);

  const McMgrWiiDesc* mpDesc = nullptr;  // the "mcmgr_wii" record
  // "data/icons/wii_banner.tpl" and "data/icons/wii_icons.tpl" as loaded, with their sizes.
  void* mpBannerTexture = nullptr;
  u32 mBannerTextureSize = 0;
  void* mpIconTexture = nullptr;
  u32 mIconTextureSize = 0;
};
