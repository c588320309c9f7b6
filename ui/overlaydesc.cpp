/*
 * Describes four kinds of tuning record to the descriptor registry as tables of name, byte offset,
 * default and range, and registers each type with its record size. The small constexpr builders
 * fill one table entry each, and the offsets tie the entries to the big-endian structs in the
 * header. Two of the types also register a fix-up that turns 0..255 values into 0..1. Both fix-ups
 * go through ScaleOnce, which shares a small table of records already scaled, so that repeated
 * fix-up passes leave them alone. Effect types are written as names and stored as ids, with a
 * converter for each direction.
 */
#include "ui/overlaydesc.h"

#include <cstdio>
#include <cstring>

#include "resources/descmgr.h"
#include "ui/overlay.h"

namespace {

// A heading rather than a field: its offset of 0 refers to no member. Names such as "x" and
// "texture" recur under different headings, so an entry must stay below its own.
constexpr DescriptorEntry Group(const char* tag) { return DescEntry(kDescGroup, 0, tag); }

// Throughout these tables the step is 1/500 of the range: 0..100 gives 0.2 and -1..1 gives 0.004.
// Keep that ratio when changing a range.
constexpr DescriptorEntry Float(u32 offset, const char* name, f32 value, f32 minimum, f32 maximum, f32 step) {
  DescriptorEntry e = DescEntry(kDescFloat, offset, name);
  e.defaultFloat = value;
  e.minimum = minimum;
  e.maximum = maximum;
  e.step = step;
  return e;
}

// A fraction of the screen, 0..1.
constexpr DescriptorEntry Fraction(u32 offset, const char* name, f32 value = 0.0f) {
  return Float(offset, name, value, 0.0f, 1.0f, 0.002f);
}

constexpr DescriptorEntry Name(u32 offset, const char* name) { return DescEntry(kDescCrc, offset, name); }

// One default and one range serve all three components.
constexpr DescriptorEntry Vector(u32 offset, const char* name, f32 value, f32 minimum, f32 maximum, f32 step) {
  DescriptorEntry e = DescEntry(kDescVector, offset, name);
  e.defaultVector[0] = e.defaultVector[1] = e.defaultVector[2] = value;
  e.minimum = minimum;
  e.maximum = maximum;
  e.step = step;
  return e;
}

// Sets no minimum or default, so those stay as DescEntry leaves them.
constexpr DescriptorEntry Int(u32 offset, const char* name, f32 maximum) {
  DescriptorEntry e = DescEntry(kDescInt, offset, name);
  e.maximum = maximum;
  e.step = 1.0f;
  return e;
}

// Adapts EffectNameToID to the unsigned result the entry's converter needs. An unknown name's -1
// becomes 0xFFFFFFFF, the same 32 bits as -1 in the signed type field.
unsigned EffectTypeOf(const char* text) { return (unsigned)EffectNameToID(text); }

// The position fixes the id: "mono" is 1 and "strobe" is 7. Reordering changes the meaning of ids
// already stored, and a name added here needs kNumEffectTypes raised with it.
const char* const kEffectNames[kNumEffectTypes] = {"mono", "blur", "contrast", "depth_blur", "gel", "bloom", "strobe"};

// offsetof accepts array elements too, so cursorTexture[1][0] gives 216 + 8 = 224. The macros are
// undefined again after the tables because their names are so short.
#define O(field) (u32) offsetof(OverlayDesc, field)
#define E(field) (u32) offsetof(EffectDesc, field)
#define G(field) (u32) offsetof(GammaRampDesc, field)
#define K(field) (u32) offsetof(VirtualKeyboardDesc, field)

}  // namespace

// Entries need not follow the struct's order, since each carries its own offset: texture_wii comes
// before texture_ps2 here but after it in OverlayDesc. The count must match kOverlayDescEntries; a
// shorter list would compile and leave zeroed entries at the end. Colour and alpha defaults are in
// 0..255, as they are before the fix-up.
const DescriptorEntry aOverlayDescriptor[kOverlayDescEntries] = {
    Group("fading"),
    Float(O(fadeInRate), "inrate", 2.0f, 0.0f, 100.0f, 0.2f),
    Float(O(fadeOutRate), "outrate", -2.0f, -100.0f, 0.0f, 0.2f),
    Float(O(fadeFullTime), "fulltime", 0.5f, 0.0f, 100.0f, 0.2f),
    Group("interacttext"),
    Fraction(O(interactX), "x"),
    Fraction(O(interactY), "y"),
    Float(O(interactSize), "size", 1.0f, 0.0f, 10.0f, 0.02f),
    Group("subtitles"),
    Fraction(O(subtitleY), "y", 0.24f),
    Fraction(O(subtitleSpacing), "spacing", 0.04f),
    Fraction(O(subtitleScale), "scale", 1.0f),
    Group("health"),
    Fraction(O(healthX), "x"),
    Fraction(O(healthY), "y"),
    Fraction(O(healthWidth), "width"),
    Fraction(O(healthHeight), "height"),
    Name(O(healthTexture), "texture"),
    Float(O(healthChangeRate), "changerate", 1.0f, 0.0f, 10.0f, 0.02f),
    Group("healthframe"),
    Fraction(O(frameX), "x"),
    Fraction(O(frameY), "y"),
    Fraction(O(frameWidth), "width"),
    Fraction(O(frameHeight), "height"),
    Float(O(frameSpringX), "springx", 1.5f, 0.0f, 10.0f, 0.02f),
    Float(O(frameSpringY), "springy", 1.4f, 0.0f, 10.0f, 0.02f),
    Float(O(frameSpringMass), "springmass", 0.025f, 0.0f, 0.1f, 0.0002f),
    Name(O(frameTexture), "texture"),
    Group("loadicon"),
    Fraction(O(loadIconX), "x"),
    Fraction(O(loadIconY), "y"),
    Fraction(O(loadIconWidth), "width"),
    Fraction(O(loadIconHeight), "height"),
    Name(O(loadIconTexture), "texture"),
    Group("continueprompt"),
    Fraction(O(promptX), "x"),
    Fraction(O(promptY), "y"),
    Fraction(O(promptWidth), "width"),
    Fraction(O(promptHeight), "height"),
    Name(O(promptTextureWii), "texture_wii"),
    Name(O(promptTexturePs2), "texture_ps2"),
    Name(O(promptText), "text"),
    Name(O(promptFont), "font"),
    Vector(O(promptColour), "color", 255.0f, 0.0f, 255.0f, 0.51f),
    Float(O(promptAlpha), "alpha", 255.0f, 0.0f, 255.0f, 0.51f),
    Float(O(promptStayTime), "staytime", 0.0f, 0.0f, 100.0f, 0.2f),
    Float(O(promptFadeTime), "fadetime", 0.0f, 0.0f, 100.0f, 0.2f),
    Group("menufunctions"),
    Name(O(pauseMenuRootFunc), "pausemenurootfunc"),
    Name(O(mainMenuRootFunc), "mainmenurootfunc"),
    Group("worldmap"),
    Name(O(mapPreloadFunc), "mappreloadfunc"),
    Name(O(mapEnterFunc), "mapenterfunc"),
    Name(O(mapExitFunc), "mapexitfunc"),
    Group("customization"),
    Name(O(customizePreload), "custumizepreload"),
    Name(O(customizeStartup), "custumizestartup"),
    Name(O(customizeUpdate), "custumizeupdate"),
    Name(O(customizeExit), "custumizeexit"),
    Group("hud"),
    Name(O(hudFunc), "func"),
    DescEntry(kDescBool, O(hudUseToggle), "usetoggle"),
    Float(O(hudDisplayTime), "displaytime", 2.0f, 0.0f, 1000.0f, 2.0f),
    Group("cursor"),
    Name(O(cursorTexture[0][0]), "p1tex1"),
    Name(O(cursorTexture[0][1]), "p1tex2"),
    Name(O(cursorTexture[1][0]), "p2tex1"),
    Name(O(cursorTexture[1][1]), "p2tex2"),
    Fraction(O(cursorSize), "size", 0.05f),
    Float(O(cursorXOffset), "xoffset", 0.0f, -50.0f, 50.0f, 0.2f),
    Float(O(cursorYOffset), "yoffset", 0.0f, -50.0f, 50.0f, 0.2f),
};

// The colours are already 0..1 here, unlike the overlay prompt's, so this type needs no scaling.
// strengthdelta is given no range or step of its own.
const DescriptorEntry aEffectDescriptor[kEffectDescEntries] = {
    Group("type"),
    [] {
      // Built in a lambda because a converted entry needs two function pointers on top of what
      // DescEntry sets: one from text to id, one from id back to text.
      DescriptorEntry e = DescEntry(kDescConverted, E(type), "type");
      e.convert = &EffectTypeOf;
      e.reverseConvert = &EffectIDToName;
      return e;
    }(),
    Int(E(technique), "technique", 5.0f),
    Group("strength"),
    Float(E(strength), "strength", 0.0f, 0.0f, 20.0f, 0.04f),
    Float(E(strengthDest), "strengthdest", 0.0f, 0.0f, 20.0f, 0.04f),
    DescEntry(kDescFloat, E(strengthDelta), "strengthdelta"),
    Group("color"),
    Fraction(E(colour[0]), "r"),
    Fraction(E(colour[1]), "g"),
    Fraction(E(colour[2]), "b"),
    Group("fadecolor"),
    Fraction(E(fadeColour[0]), "r"),
    Fraction(E(fadeColour[1]), "g"),
    Fraction(E(fadeColour[2]), "b"),
};

// Each default is the middle of its range, including gamma, where 0.1..1.9 centres on 1.
const DescriptorEntry aGammaRampDescriptor[kGammaRampDescEntries] = {
    Group("params"),
    Float(G(contrast), "contrast", 0.0f, -1.0f, 1.0f, 0.004f),
    Float(G(brightness), "brightness", 0.0f, -1.0f, 1.0f, 0.004f),
    Float(G(gamma), "gamma", 1.0f, 0.1f, 1.9f, 0.0036f),
    Float(G(red), "red", 0.0f, -1.0f, 1.0f, 0.004f),
    Float(G(green), "green", 0.0f, -1.0f, 1.0f, 0.004f),
    Float(G(blue), "blue", 0.0f, -1.0f, 1.0f, 0.004f),
};

// The background's range of -1..2 lets it start outside the screen or be larger than it, which the
// 0..1 fractions used for the other positions do not allow.
const DescriptorEntry aVirtualKeyboardElementDescriptor[kVirtualKeyboardDescEntries] = {
    Group("settings"),
    Fraction(K(x), "x"),
    Fraction(K(y), "y"),
    Fraction(K(keySize), "keysize"),
    Fraction(K(lineGap), "linegap"),
    Fraction(K(keyGap), "keygap"),
    Name(K(keyTexture), "keytexture"),
    Float(K(keyAlpha), "keyalpha", 255.0f, 0.0f, 255.0f, 0.51f),
    Float(K(keySelectedAlpha), "keyselectedalpha", 255.0f, 0.0f, 255.0f, 0.51f),
    Float(K(textScale), "textscale", 1.0f, 0.0f, 10.0f, 0.02f),
    Group("specialkeys"),
    Fraction(K(spaceWidth), "spacewidth"),
    Fraction(K(specialX), "specialx"),
    Fraction(K(specialWidth), "specialwidth"),
    Name(K(spaceKeyTexture), "spacekeytexture"),
    Name(K(specialKeyTexture), "specialkeytexture"),
    Group("input"),
    Fraction(K(inputX), "x"),
    Fraction(K(inputY), "y"),
    Fraction(K(inputWidth), "width"),
    Fraction(K(inputHeight), "height"),
    Name(K(inputTexture), "texture"),
    Group("background"),
    Float(K(backgroundX), "x", 0.0f, -1.0f, 2.0f, 0.006f),
    Float(K(backgroundY), "y", 0.0f, -1.0f, 2.0f, 0.006f),
    Float(K(backgroundWidth), "width", 0.0f, -1.0f, 2.0f, 0.006f),
    Float(K(backgroundHeight), "height", 0.0f, -1.0f, 2.0f, 0.006f),
    Group("prompttext"),
    Fraction(K(promptX), "x"),
    Fraction(K(promptY), "y"),
    Float(K(promptScale), "textscale", 1.0f, 0.0f, 10.0f, 0.02f),
};

#undef O
#undef E
#undef G
#undef K

namespace {

// Records whose 0..255 values are scaled already, with the scaled bytes: a record the
// registry made anew at the same address holds other bytes (0..255 values differ from
// their scaled ones unless all are 0, which scaling keeps).
// A new record takes the slot used least lately: the slot of a record handled in the same
// fix-up is never taken (a record at the address of an old one took over its slot).
struct ScaledRecord {
  // Used only as an address to compare; it is never dereferenced.
  const void* record;
  // Room for four 4-byte floats, which is where ScaleOnce's limit on count comes from. A larger
  // count would run past this array in both the compare and the copy.
  u8 bytes[16];
  u32 used;  // when last matched or written
};
// Must stay above the number of live records that use ScaleOnce: one that lost its slot would no
// longer be recognised and would be divided again.
constexpr int kScaledSlots = 32;
ScaledRecord gScaled[kScaledSlots];
// Incremented before each use, so real stamps start at 1 and the zeroed, unused slots count as the
// oldest.
u32 gScaledUse = 0;

}  // namespace

// Recognises a scaled record by address and content together. A value of 255 becomes 1.0 and its
// bytes are saved; the next pass finds the same bytes and returns. If a new record with 255 is
// loaded at that address, the bytes differ and it is scaled again.
void ScaleOnce(const void* record, be_f32* first, int count) {
  // Points into the live record, so the same pointer yields the old bytes before the division and
  // the scaled ones after it.
  u8* bytes = reinterpret_cast<u8*>(first);
  const size_t n = (size_t)count * sizeof(be_f32);
  int slot = -1;
  for (int i = 0; i < kScaledSlots; ++i) {
    if (gScaled[i].record != record) continue;
    // Compares the stored big-endian bytes exactly, with no float tolerance.
    if (std::memcmp(gScaled[i].bytes, bytes, n) == 0) {
      gScaled[i].used = ++gScaledUse;
      return;
    }
    // Same address but other contents: keep this slot, so that an address never occupies two.
    slot = i;
  }
  for (int i = 0; i < count; ++i) first[i] = first[i] * (1.0f / 255.0f);
  if (slot < 0) {
    // Finds the smallest stamp. The strict comparison keeps the first of equals, so an empty table
    // fills from slot 0 upward.
    slot = 0;
    for (int i = 1; i < kScaledSlots; ++i)
      if (gScaled[i].used < gScaled[slot].used) slot = i;
  }
  gScaled[slot].record = record;
  // Has to follow the division, as it is the scaled bytes that a later pass must match.
  std::memcpy(gScaled[slot].bytes, bytes, n);
  gScaled[slot].used = ++gScaledUse;
}

void OverlayDesc_Fixup(void* record) {
  OverlayDesc* d = static_cast<OverlayDesc*>(record);
  // ScaleOnce walks four consecutive floats from promptColour, so alpha must directly follow the
  // three components (144 + 12 = 156).
  static_assert(offsetof(OverlayDesc, promptAlpha) == offsetof(OverlayDesc, promptColour) + 12);
  ScaleOnce(record, d->promptColour, 4);  // the colour and the alpha that follows
}

void VirtualKeyboardElementDesc_Fixup(void* record) {
  VirtualKeyboardDesc* d = static_cast<VirtualKeyboardDesc*>(record);
  // The two alphas are scaled as one run of two floats, at offsets 24 and 28.
  static_assert(offsetof(VirtualKeyboardDesc, keySelectedAlpha) == offsetof(VirtualKeyboardDesc, keyAlpha) + 4);
  ScaleOnce(record, &d->keyAlpha, 2);
}

// Matching is exact and case-sensitive: "depth_blur" is at index 3 and gives 4. A null name skips
// the loop and gives -1.
int EffectNameToID(const char* name) {
  for (int i = 0; name && i < kNumEffectTypes; ++i)
    if (std::strcmp(name, kEffectNames[i]) == 0) return i + 1;
  return -1;
}

// The caller's buffer must hold at least 11 bytes, for "depth_blur" and its terminator; no length
// is checked. The range test keeps ids such as -1 from indexing outside the name table.
void EffectIDToName(int id, char* buffer) {
  if (!buffer) return;
  std::strcpy(buffer, id >= 1 && id <= kNumEffectTypes ? kEffectNames[id - 1] : "");
}

// The struct size, table and entry count go together, so a new field means updating the struct,
// the table and the count constant.
void OverlayDesc_Register() {
  DescMgr::RegisterType((int)kOverlayDescType, "overlay", nullptr, &OverlayDesc_Fixup, (int)sizeof(OverlayDesc),
                        aOverlayDescriptor, kOverlayDescEntries, nullptr);
}

void EffectDesc_Register() {
  // Neither type here passes a fix-up, so their values are used in the units in which they are
  // stored.
  DescMgr::RegisterType((int)kEffectDescType, "effect", nullptr, nullptr, (int)sizeof(EffectDesc), aEffectDescriptor,
                        kEffectDescEntries, nullptr);
  DescMgr::RegisterType((int)kGammaRampDescType, "gammaramp", nullptr, nullptr, (int)sizeof(GammaRampDesc),
                        aGammaRampDescriptor, kGammaRampDescEntries, nullptr);
}

// The fix-up passed here is what brings the key alphas to 0..1; without it they would stay in
// 0..255.
void VirtualKeyboardElementDesc_Register() {
  DescMgr::RegisterType((int)kVirtualKeyboardDescType, "virtualkeyboardelement", nullptr,
                        &VirtualKeyboardElementDesc_Fixup, (int)sizeof(VirtualKeyboardDesc),
                        aVirtualKeyboardElementDescriptor, kVirtualKeyboardDescEntries, nullptr);
}
