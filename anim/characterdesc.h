// The "character" descriptor: what a body is made of (mesh, limbs and skeleton with
// their level-of-detail variants, skins, skeleton offset, collision, damage variants,
// gender, rag doll and default anim table), and the "characterpalette" descriptor of
// named palette sections of character textures.
//
// Records are kept in the registry's stored layout (big-endian), the same bytes as a
// compiled ".ddf" file holds; the damage characters hold guest addresses once the
// registry's fix-up ran.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/types.h"
#include "core/xmlparse.h"
#include "resources/descmgr.h"

constexpr int kCharMaxLods = 4;
constexpr int kCharMaxSkins = 21;
constexpr int kCharMaxDamage = 2;
constexpr int kCharMaxPaletteSections = 8;

struct CharacterDesc {
  char name[32];
  be_u32 uselod;  // levels of detail 1 to 3 in use
  be_u32 mesh[kCharMaxLods];
  be_u32 limbs[kCharMaxLods];  // 0 = none
  be_u32 skeleton[kCharMaxLods];
  be_f32 scale;  // 1.0
  be_u32 numSkins;
  be_u32 skinTexture[kCharMaxSkins];
  be_u32 skinGroup[kCharMaxSkins];  // the character's texture slot (0 to 4) the skin fills
  be_u32 skinBillboard[kCharMaxSkins];
  be_f32 skeletonOffset;  // lifts bone 1 and below along bone 1's z axis
  be_u32 collision;       // "charactercollision" descriptor, 0 = none
  be_u32 numDamage;
  be_u32 gender;                                 // 0 = none
  be_ptr<CharacterDesc> damage[kCharMaxDamage];  // the CRC as read; the descriptor once fixed up
  be_u32 ragdoll;                                // "ragdoll" descriptor, 0 = none
  be_u32 defaultAnimTable;                       // "animtable" descriptor, 0 = none
};
static_assert(sizeof(CharacterDesc) == 376);
static_assert(offsetof(CharacterDesc, uselod) == 32);
static_assert(offsetof(CharacterDesc, limbs) == 52);
static_assert(offsetof(CharacterDesc, skeleton) == 68);
static_assert(offsetof(CharacterDesc, scale) == 84);
static_assert(offsetof(CharacterDesc, skinTexture) == 92);
static_assert(offsetof(CharacterDesc, skinGroup) == 176);
static_assert(offsetof(CharacterDesc, skinBillboard) == 260);
static_assert(offsetof(CharacterDesc, skeletonOffset) == 344);
static_assert(offsetof(CharacterDesc, damage) == 360);
static_assert(offsetof(CharacterDesc, defaultAnimTable) == 372);

struct CharacterPaletteSection {
  be_u32 name;  // CRC of the section name
  be_s32 first;
  be_s32 num;
};
struct CharacterPaletteDesc {
  be_s32 numSections;
  CharacterPaletteSection sections[kCharMaxPaletteSections];
};
static_assert(sizeof(CharacterPaletteDesc) == 100);

constexpr u32 kCharacterDescType = CrcExact("character");
constexpr u32 kCharacterPaletteType = CrcExact("characterpalette");

// The reader's keywords.
enum CharKeyword : u32 {
  kCharKeyCharacter,
  kCharKeySkin,
  kCharKeySkeleton,
  kCharKeyDamage,
  kCharKeyBlood,
  kCharKeyRagdoll,
  kCharKeyCharacterEnd,
};
extern const XMLKeyword aCharKeywords[];
constexpr int kCharPaletteEntries = 4;
extern const DescriptorEntry aPaletteSectionsDescriptor[kCharPaletteEntries];

// Registers "character" and "characterpalette".
void CharacterDesc_Register();

// Names levels 0 to 3 ("%s_lod%d" of each name; levels 1 to 3 only with uselod, else
// 0; no limbs for an empty limbs name) and sets the defaults.
void CharacterDesc_Init(CharacterDesc* desc, const char* mesh, const char* limbs, const char* skeleton, int uselod);
// Sets one level's mesh and limbs CRCs from the names (limbs 0 for a null or empty name).
void CharacterDesc_SetMesh(CharacterDesc* desc, unsigned int level, const char* mesh, const char* limbs);
// Appends a skin; past 21 skins the skin is ignored with a console line.
void CharacterDesc_AddSkin(CharacterDesc* desc, int textureCrc, int group, int billboardCrc);

// The reader of a "character" element; returns the descriptor id, the CRC of its name.
int CharacterDesc_XML(XML* xml, void* record);
// Resolves the damage characters; running it again gives the same record.
void CharacterDesc_Fixup(void* record);

// Looks the section up in the "characterpalette" descriptor "defaultpalettesection":
// 1 with its first entry and count, else 0 with both 0.
int GetPaletteSection(u32 section, int* first, int* count);
