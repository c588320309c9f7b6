// The picture viewer's tuning record "pictureviewer": a gallery of pictures, each with its
// place on the screen (fractions) and the conditions that unlock it. The record stays in
// the registry's stored (big-endian) layout; its background colour is read as 0..255 and
// holds 0..1 once fixed up.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

struct DescriptorEntry;

constexpr u32 kPictureViewerDescType = 0x09BEC787;  // CRC-32 of "pictureviewer"
constexpr int kPictureViewerDescEntries = 16;
constexpr int kPictureViewerMaxPictures = 32;

struct PictureViewerPicture {
  be_u32 texture;
  be_u32 name;
  be_f32 x, y, width, height;
  be_u32 unlockWorld;
  be_s32 unlockNumNotes, unlockNumSheet, unlockNumKids;
};
static_assert(sizeof(PictureViewerPicture) == 40);

struct PictureViewerDesc {
  be_f32 bgColour[3];
  be_f32 textX, textY;
  be_u32 lockedTexture;
  PictureViewerPicture pictures[kPictureViewerMaxPictures];
  be_s32 pictureCount;
};
static_assert(offsetof(PictureViewerDesc, lockedTexture) == 20 && offsetof(PictureViewerDesc, pictures) == 24 &&
              offsetof(PictureViewerDesc, pictureCount) == 1304 && sizeof(PictureViewerDesc) == 1308);

extern const DescriptorEntry aPictureViewerDescriptor[kPictureViewerDescEntries];

// Scales the background colour from 0..255 to 0..1, once per loaded record.
void PictureViewerDesc_Fixup(void* record);
// Registers "pictureviewer" with its fix-up.
void PictureViewerDesc_Register();
