// Placeholder of the storage manager: the return-to-menu hook, the descriptor type and
// the banner.
#include "save/mcmgr_wii.h"

#include <cstring>

#include "core/qornheap.h"
#include "platform/nand/nand.h"
#include "platform/os/os.h"
#include "platform/tpl/tpl.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/stringmgr.h"
#include "save/savegame_include.h"

void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;

void McMgr_Wii::QuitToMenu() {
  if (mpfReturnToMenu) mpfReturnToMenu();
}

namespace {

DescriptorEntry Entry(u32 kind, u32 offset, const char* name, u32 defaultWord = 0) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  e.defaultWord = defaultWord;
  return e;
}

const DescriptorEntry* DescTable() {
  static DescriptorEntry table[10];
  static bool made = false;
  if (!made) {
    table[0] = Entry(kDescGroup, 0, "text");
    table[1] = Entry(kDescCrc, offsetof(McMgrWiiDesc, title), "title");
    table[2] = Entry(kDescCrc, offsetof(McMgrWiiDesc, comments), "comments");
    table[3] = Entry(kDescGroup, 0, "files");
    table[4] = Entry(kDescCrc, offsetof(McMgrWiiDesc, bannerTpl), "banner_tpl");
    table[5] = Entry(kDescCrc, offsetof(McMgrWiiDesc, iconTpl), "icon_tpl");
    table[6] = Entry(kDescGroup, 0, "misc");
    table[7] = Entry(kDescInt, offsetof(McMgrWiiDesc, iconCount), "icon_count", 1);
    table[7].minimum = 1.0f, table[7].maximum = 8.0f, table[7].step = 1.0f;
    table[8] = Entry(kDescCrc, offsetof(McMgrWiiDesc, iconSpeed), "icon_speed", kMcMgrWiiDefaultIconSpeed);
    table[9] = Entry(kDescCrc, offsetof(McMgrWiiDesc, flags), "flags", kMcMgrWiiDefaultFlags);
    made = true;
  }
  return table;
}

// The text of a string id as UTF-16 in a zeroed field of 32 units, at most 31 of them
// text so the field always ends with a terminator.
void BannerText(u32 id, u16* field) {
  static u16 text[kStringLineMax];
  std::memset(field, 0, kNANDBannerTextUnits * sizeof(u16));
  text[0] = 0;
  const int n = DB_GetStringUnicode(id, text);
  const int keep = n < (int)kNANDBannerTextUnits - 1 ? n : (int)kNANDBannerTextUnits - 1;
  for (int i = 0; i < keep; ++i) field[i] = text[i];
}

// Copies `size` bytes of texture `id` of a palette to out; a line and nothing copied
// when the palette lacks it or it is smaller.
void CopyTexture(const TPLPalette* palette, u32 id, u8* out, u32 size, const char* what) {
  const TPLDescriptor t = TPLGet(palette, id);
  if (!t.data || t.size < size) {
    OSReport("McMgr_Wii::SetupBannerData - %s texture %u missing or smaller than %u bytes\n", what, id, size);
    return;
  }
  std::memcpy(out, t.data, size);
}

}  // namespace

void McMgr_WiiDesc_Register() {
  DescMgr::RegisterType(kMcMgrWiiDescType, "mcmgr_wii", nullptr, nullptr, sizeof(McMgrWiiDesc), DescTable(), 10,
                        nullptr);
}

void McMgr_Wii::SetupBannerData(void* buf) {
  u8* banner = static_cast<u8*>(buf);
  // Every byte the steps below leave alone is 0, so equal banners give equal files.
  std::memset(banner, 0, kBannerFileSize);
  u16 title[kNANDBannerTextUnits], comment[kNANDBannerTextUnits];
  BannerText(mpDesc ? mpDesc->title.get() : 0, title);
  BannerText(mpDesc ? mpDesc->comments.get() : 0, comment);
  NANDInitBanner(banner, 0, title, comment);

  const TPLPalette* bannerPalette = TPLBind(mpBannerTexture, mBannerTextureSize);
  if (bannerPalette) CopyTexture(bannerPalette, 0, banner + kBannerImageOffset, kBannerImageSize, "banner");

  // The icon count comes from data: more than 8 would write past the banner.
  s32 count = mpDesc ? mpDesc->iconCount.get() : 0;
  if (count < 0 || count > (s32)kBannerMaxIcons) {
    OSReport("McMgr_Wii::SetupBannerData - icon count %d out of 0 to %u\n", count, kBannerMaxIcons);
    count = count < 0 ? 0 : (s32)kBannerMaxIcons;
  }
  const TPLPalette* iconPalette = TPLBind(mpIconTexture, mIconTextureSize);
  const u32 speedValue = mpDesc ? mpDesc->iconSpeed.get() : 0;
  u32 speed = be_load<u16>(banner + kBannerSpeedOffset);
  for (s32 i = 0; i < count; ++i) {
    if (iconPalette)
      CopyTexture(iconPalette, u32(i), banner + kBannerIconOffset + kBannerIconSize * i, kBannerIconSize, "icon");
    // The speed value is ORed in unmasked: one above 3 sets bits of the following icons.
    speed &= ~(3u << (2 * i));
    speed |= speedValue << (2 * i);
  }
  if (count < (s32)kBannerMaxIcons) speed &= ~(3u << (2 * count));  // the end of the animation
  be_store<u16>(banner + kBannerSpeedOffset, u16(speed));

  Mem_Free(mpBannerTexture);
  Mem_Free(mpIconTexture);
  mpBannerTexture = mpIconTexture = nullptr;
  mBannerTextureSize = mIconTextureSize = 0;
}
