// The overlay's tuning records: "overlay" (fades, interact text, subtitles, health meter,
// loading icon, press-to-continue prompt, menu, world-map, customization and HUD functions,
// cursors), "effect" (one full-screen frame-buffer effect) and "gammaramp". Records stay in
// the registry's stored (big-endian) layout and are read, and changed at run time, through
// these views.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

struct DescriptorEntry;

constexpr u32 kOverlayDescType = 0xB9FF3CBE;  // also the id of the one "overlay" record
constexpr u32 kEffectDescType = 0xB66091F2;
constexpr u32 kGammaRampDescType = 0x30669A6C;  // CRC-32 of "gammaramp"
constexpr u32 kVirtualKeyboardDescType = 0xFD8A0B6E;  // also the id of the record the keyboard uses
constexpr int kOverlayDescEntries = 71;
constexpr int kEffectDescEntries = 15;
constexpr int kGammaRampDescEntries = 7;
constexpr int kVirtualKeyboardDescEntries = 31;
constexpr int kNumEffectTypes = 7;

struct OverlayDesc {
  be_f32 fadeInRate, fadeOutRate, fadeFullTime;
  be_f32 interactX, interactY, interactSize;
  be_f32 subtitleY, subtitleSpacing, subtitleScale;
  be_f32 healthX, healthY, healthWidth, healthHeight;
  be_u32 healthTexture;
  be_f32 frameX, frameY, frameWidth, frameHeight;
  be_u32 frameTexture;
  be_f32 frameSpringX, frameSpringY, frameSpringMass;
  be_f32 healthChangeRate;
  be_f32 loadIconX, loadIconY, loadIconWidth, loadIconHeight;
  be_u32 loadIconTexture;
  be_f32 promptX, promptY, promptWidth, promptHeight;
  be_u32 promptTexturePs2, promptTextureWii;
  be_u32 promptText;  // string id
  be_u32 promptFont;
  be_f32 promptColour[3];  // 0..255 as read, 0..1 after the fix-up
  be_f32 promptAlpha;      // the same
  be_f32 promptStayTime, promptFadeTime;
  be_u32 pauseMenuRootFunc, mainMenuRootFunc;
  be_u32 mapPreloadFunc, mapEnterFunc, mapExitFunc;
  be_u32 customizePreload, customizeStartup, customizeUpdate, customizeExit;
  be_u32 hudFunc;
  be_s32 hudUseToggle;
  be_f32 hudDisplayTime;
  be_u32 cursorTexture[2][2];  // per player: normal, highlighted
  be_f32 cursorSize, cursorXOffset, cursorYOffset;
};
static_assert(offsetof(OverlayDesc, healthTexture) == 52 && offsetof(OverlayDesc, frameTexture) == 72 &&
              offsetof(OverlayDesc, frameSpringMass) == 84 && offsetof(OverlayDesc, healthChangeRate) == 88 &&
              offsetof(OverlayDesc, promptTexturePs2) == 128 && offsetof(OverlayDesc, promptColour) == 144 &&
              offsetof(OverlayDesc, promptAlpha) == 156 && offsetof(OverlayDesc, pauseMenuRootFunc) == 168 &&
              offsetof(OverlayDesc, customizePreload) == 188 && offsetof(OverlayDesc, hudUseToggle) == 208 &&
              offsetof(OverlayDesc, cursorTexture) == 216 && offsetof(OverlayDesc, cursorSize) == 232 &&
              sizeof(OverlayDesc) == 244);

struct EffectDesc {
  be_s32 type;  // 1..7 (EffectNameToID), -1 for a name that is none of them
  be_s32 technique;
  be_f32 strength;
  be_f32 strengthDelta;  // change per second
  be_f32 strengthDest;   // target
  be_f32 colour[3];
  be_f32 fadeColour[3];
};
static_assert(offsetof(EffectDesc, strengthDelta) == 12 && offsetof(EffectDesc, strengthDest) == 16 &&
              offsetof(EffectDesc, colour) == 20 && offsetof(EffectDesc, fadeColour) == 32 && sizeof(EffectDesc) == 44);

struct GammaRampDesc {
  be_f32 contrast, brightness, gamma, red, green, blue;
};
static_assert(sizeof(GammaRampDesc) == 24);

// The on-screen keyboard's layout: fractions of the 640 x 480 screen, y upward. The
// background's "width" is the element's height and its "height" its width, as stored.
struct VirtualKeyboardDesc {
  be_f32 x, y;  // the first key row's left and bottom edge
  be_f32 keySize, lineGap, keyGap;
  be_u32 keyTexture;
  be_f32 keyAlpha, keySelectedAlpha;  // 0..255 as read, 0..1 after the fix-up
  be_f32 textScale;
  be_f32 spaceWidth;
  be_u32 spaceKeyTexture;
  be_f32 specialX, specialWidth;
  be_u32 specialKeyTexture;
  be_f32 inputX, inputY, inputWidth, inputHeight;
  be_u32 inputTexture;
  be_f32 backgroundX, backgroundY, backgroundWidth, backgroundHeight;
  be_f32 promptScale, promptX, promptY;
};
static_assert(offsetof(VirtualKeyboardDesc, spaceKeyTexture) == 40 && offsetof(VirtualKeyboardDesc, specialX) == 44 &&
              offsetof(VirtualKeyboardDesc, inputTexture) == 72 && offsetof(VirtualKeyboardDesc, promptScale) == 92 &&
              sizeof(VirtualKeyboardDesc) == 104);

extern const DescriptorEntry aOverlayDescriptor[kOverlayDescEntries];
extern const DescriptorEntry aEffectDescriptor[kEffectDescEntries];
extern const DescriptorEntry aGammaRampDescriptor[kGammaRampDescEntries];
extern const DescriptorEntry aVirtualKeyboardElementDescriptor[kVirtualKeyboardDescEntries];

// Divides count (at most 4) big-endian floats from first by 255, unless this record's are
// scaled already: the registry runs every fix-up again whenever it is asked to, so a
// 0..255 value must be divided once per loaded record.
void ScaleOnce(const void* record, be_f32* first, int count);
// Scales the prompt's colour and alpha from 0..255 to 0..1, once per loaded record (the
// registry runs every fix-up again whenever it is asked to).
void OverlayDesc_Fixup(void* record);
// Scales the key alphas from 0..255 to 0..1, once per loaded record.
void VirtualKeyboardElementDesc_Fixup(void* record);
// 1 + the index of the effect name ("mono", "blur", "contrast", "depth_blur", "gel",
// "bloom", "strobe"), or -1.
int EffectNameToID(const char* name);
// The name of effect 1..7; an empty text for any other id.
void EffectIDToName(int id, char* buffer);
