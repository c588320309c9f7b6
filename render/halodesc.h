// The "halodesc" descriptor of light halos.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

struct XML;

// The stored record: big-endian, read in place.
struct HaloDesc {
  be_u32 name;               // CRC-32 of the record's name
  be_u32 texture;            // halo texture name CRC
  be_u32 reflectionTexture;  // 0: no reflection pass
  be_u32 trailTexture;       // 0: no trail pass
  be_f32 viewAngle;
  be_f32 lightAngle;
  be_f32 fadeMax;
  be_f32 fadeMin;
  be_f32 fadeSize;
  be_f32 zOffset;  // pull toward the eye
  be_f32 color[3];
  be_f32 radius;
};
static_assert(sizeof(HaloDesc) == 56);
static_assert(offsetof(HaloDesc, viewAngle) == 0x10 && offsetof(HaloDesc, color) == 0x28 &&
              offsetof(HaloDesc, radius) == 0x34);

constexpr int kHaloDescSize = 56;

// The hooks of the descriptor type "halodesc": the record's key is the CRC of its name.
// The text form: a "settings" row carries the attributes, "/halodesc" ends the record and
// any other element is skipped. A "color" of three integers 0 to 255 is stored divided by
// 255.
int HaloDesc_ParseXML(XML* xml, void* record);
// Records stay in their stored byte order: nothing to do.
void HaloDesc_FlipEndian(void* record);
