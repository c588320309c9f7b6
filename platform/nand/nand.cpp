#include "platform/nand/nand.h"

#include <cstring>
#include <string>

#include "core/bigendian.h"

namespace {
std::string gRoot = "flash";
}

void NANDSetRoot(const char* hostDir) { gRoot = hostDir ? hostDir : ""; }
const char* NANDGetRoot() { return gRoot.c_str(); }

s32 NANDInit() { return NAND_RESULT_OK; }

namespace {
void PutText(u8* out, const u16* text) {
  if (!text) return;
  for (u32 i = 0; i < kNANDBannerTextUnits && text[i]; ++i) be_store<u16>(out + 2 * i, text[i]);
}
}  // namespace

void NANDInitBanner(void* banner, u32 flag, const u16* title, const u16* comment) {
  u8* b = static_cast<u8*>(banner);
  std::memset(b, 0, kNANDBannerHeaderSize);
  be_store<u32>(b, kNANDBannerTag);
  be_store<u32>(b + 4, flag);
  PutText(b + kNANDBannerTitleOffset, title);
  PutText(b + kNANDBannerCommentOffset, comment);
}
