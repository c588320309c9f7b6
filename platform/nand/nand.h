// Flash-memory stand-in: the console's internal flash is a host folder.
#pragma once
#include "core/types.h"

constexpr s32 NAND_RESULT_OK = 0;

// The host folder that holds the flash memory (the launcher's flash setting).
void NANDSetRoot(const char* hostDir);
const char* NANDGetRoot();

s32 NANDInit();

// The banner header that NANDInitBanner writes: bytes 0-3 our tag, 4-7 the flag, the
// title and the comment as up to 32 big-endian UTF-16 units each; every other byte of
// the 160 is 0.
constexpr u32 kNANDBannerTag = 0x5A424E52;  // "ZBNR"
constexpr u32 kNANDBannerHeaderSize = 160;
constexpr u32 kNANDBannerTitleOffset = 32;
constexpr u32 kNANDBannerCommentOffset = 96;
constexpr u32 kNANDBannerTextUnits = 32;

// Starts a banner: writes its 160-byte header. Title and comment are host-order UTF-16
// texts, read up to their terminator or 32 units (null: empty).
void NANDInitBanner(void* banner, u32 flag, const u16* title, const u16* comment);
