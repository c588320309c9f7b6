// Texture units (texture stages) of the GL layer.
#pragma once
#include "core/types.h"

struct MatrixStack;
struct TextureObject_t;

// Combine modes of a texture unit.
enum TevMode_e : u32 {
  TEV_MODULATE = 0,
  TEV_DECAL = 1,
  TEV_BLEND = 2,
  TEV_REPLACE = 3,
  TEV_PASSCLR = 4,
  TEV_YUV = 16,
  TEV_SHADOW_CAPTURE = 17,
  TEV_SHADOW_PROJECT = 18,
};

// Swap-table sets.
constexpr u32 kSwapNone = 0, kSwapPalette = 1, kSwapDefault = 2, kSwapShadow = 3;

struct TextureStage_t {
  TextureObject_t* texture;  // the texture object the unit draws with
  MatrixStack* mtxStack;     // the unit's texture matrix stack
  u32 combineMode;           // TevMode_e
  u32 swapSet;               // swap tables loaded last: 0 none, 1 palette, 2 default, 3 shadow
  s8 tevStages;              // TEV stages and texture coordinates of the unit's last flush
  s8 texCoords;
  u8 flags;  // 2: 2D texturing on; 8 and 16: roles in shadow-map rendering

  // Sets the unit up as at start-up: default texture, combine mode 0, its texture-coordinate generator.
  void Init(u32 unit);
};

constexpr u8 kStageTexturing = 2, kStageShadowCapture = 8, kStageShadowProject = 16;

// Programs the unit's combine mode from TEV stage `first` on and sets the unit's counts.
void TevMode_Flush(u32 unit, u32 first, u32 mode);
