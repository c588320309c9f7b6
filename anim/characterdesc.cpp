/*
 * Fills character records from XML and answers lookups of named palette sections. Registration
 * hands the registry a reader and a fix-up for characters; the palette type is described by a
 * field table instead. The reader clears the record while naming its detail levels and only then
 * adds attributes and rows. References to damage characters are stored as CRCs at first and become
 * descriptors in the fix-up, so that has to run before they are followed.
 */
#include "anim/characterdesc.h"

#include <cstdio>
#include <cstring>

#include "core/guest.h"
#include "core/qorncrc32.h"
#include "platform/os/os.h"
#include "resources/texrom.h"

const XMLKeyword aCharKeywords[] = {
    {kCharKeyCharacter, "character"},     {kCharKeySkin, "skin"},     {kCharKeySkeleton, "skeleton"},
    {kCharKeyDamage, "damage"},           {kCharKeyBlood, "blood"},   {kCharKeyRagdoll, "ragdoll"},
    {kCharKeyCharacterEnd, "/character"}, {XML_KEYWORD_END, nullptr},
};

namespace {

DescriptorEntry Field(u32 kind, u32 offset, const char* name, u32 defaultWord = 0, f32 minimum = 0, f32 maximum = 0) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  e.defaultWord = defaultWord;
  e.minimum = minimum;
  e.maximum = maximum;
  e.step = kind == kDescInt ? 1.0f : 0.0f;
  return e;
}

// Describes an array inside the record: where its element count is stored, the most elements it
// may have (8) and the distance from one to the next (12 bytes, three 4-byte fields).
DescriptorEntry SectionList() {
  DescriptorEntry e = Field(kDescGroup, offsetof(CharacterPaletteDesc, sections), "palsection");
  e.count = kCharMaxPaletteSections;
  e.countOffset = offsetof(CharacterPaletteDesc, numSections);
  e.length = sizeof(CharacterPaletteSection);
  return e;
}

}  // namespace

// Offsets in the three entries after the group are counted from the start of a section, not of the
// record.
const DescriptorEntry aPaletteSectionsDescriptor[kCharPaletteEntries] = {
    SectionList(),
    Field(kDescCrc, offsetof(CharacterPaletteSection, name), "name"),
    Field(kDescInt, offsetof(CharacterPaletteSection, first), "first", 0, 0, 255),
    Field(kDescInt, offsetof(CharacterPaletteSection, num), "num", 256, 1, 256),
};

namespace {

// The CRC of the text formed with "%s_lod%d", taken without a buffer so that no name
// is too long for it.
u32 LodCrc(const char* name, unsigned int level) {
  // Sixteen bytes are enough for any level: "_lod" takes 4, a 32-bit number at most 10 digits and
  // the terminator 1, so 15.
  char suffix[16];
  const int n = std::snprintf(suffix, sizeof suffix, "_lod%u", level);
  // The name's CRC seeds the second call, so the suffix continues the same checksum as if both
  // were one string. A null or empty name starts from 0 and gives the CRC of the suffix alone, not
  // 0.
  const u32 crc = name && *name ? qorncrc32(0, name, (u32)std::strlen(name)) : 0;
  return qorncrc32(crc, suffix, (u32)n);
}

}  // namespace

void CharacterDesc_Register() {
  DescMgr::RegisterType((int)kCharacterDescType, "character", CharacterDesc_XML, CharacterDesc_Fixup,
                        sizeof(CharacterDesc), nullptr, 0, nullptr);
  DescMgr::RegisterType((int)kCharacterPaletteType, "characterpalette", nullptr, nullptr, sizeof(CharacterPaletteDesc),
                        aPaletteSectionsDescriptor, kCharPaletteEntries, nullptr);
}

void CharacterDesc_SetMesh(CharacterDesc* desc, unsigned int level, const char* mesh, const char* limbs) {
  if (!desc || level >= (unsigned)kCharMaxLods) return;
  desc->mesh[level] = LodCrc(mesh, level);
  desc->limbs[level] = limbs && *limbs ? LodCrc(limbs, level) : 0;
}

void CharacterDesc_Init(CharacterDesc* desc, const char* mesh, const char* limbs, const char* skeleton, int uselod) {
  if (!desc) return;
  // Skins, damage entries and the name must be set after this call, as it wipes them.
  std::memset(desc, 0, sizeof *desc);
  desc->uselod = uselod ? 1 : 0;
  for (unsigned l = 0; l < (unsigned)kCharMaxLods; ++l) {
    if (uselod || l == 0) {
      CharacterDesc_SetMesh(desc, l, mesh, limbs);
      desc->skeleton[l] = LodCrc(skeleton, l);
    }
  }
  desc->scale = 1.0f;
}

void CharacterDesc_AddSkin(CharacterDesc* desc, int textureCrc, int group, int billboardCrc) {
  if (!desc) return;
  const u32 n = desc->numSkins;
  if (n >= (u32)kCharMaxSkins) {
    OSReport("CharacterDesc_AddSkin - %.32s has %d skins already, skin %08x ignored\n", desc->name, kCharMaxSkins,
             (u32)textureCrc);
    return;
  }
  desc->skinTexture[n] = (u32)textureCrc;
  desc->skinGroup[n] = (u32)group;
  desc->skinBillboard[n] = (u32)billboardCrc;
  desc->numSkins = n + 1;
}

int CharacterDesc_XML(XML* xml, void* record) {
  CharacterDesc* desc = static_cast<CharacterDesc*>(record);
  char name[XML_BUFFER_SIZE], mesh[XML_BUFFER_SIZE], limbs[XML_BUFFER_SIZE], skeleton[XML_BUFFER_SIZE];
  char text[XML_BUFFER_SIZE];
  int uselod = 0;
  XML_Tag1z(xml, "name", name, true);
  XML_Tag1z(xml, "mesh", mesh, true);
  XML_Tag1z(xml, "limbs", limbs, true);
  XML_Tag1z(xml, "skeleton", skeleton, true);
  XML_Tag1b(xml, "uselod", &uselod);
  CharacterDesc_Init(desc, mesh, limbs, skeleton, uselod);
  // At most 31 characters are copied, which leaves the last byte as the terminator.
  std::memcpy(desc->name, name, strnlen(name, sizeof desc->name - 1));  // Init zeroed the rest

  XML_Tag1z(xml, "gender", text, true);
  desc->gender = text[0] == '0' ? 0 : Str_Crc32(text);
  desc->defaultAnimTable = 0;
  // A missing attribute leaves 0, whereas a text starting with '0' selects "animtable_player";
  // gender above turns such a text into 0.
  if (XML_Tag1z(xml, "defaultanimtable", text, true))
    desc->defaultAnimTable = text[0] == '0' ? CrcExact("animtable_player") : Str_Crc32(text);
  XML_Tag1z(xml, "collision", text, true);
  desc->collision = Str_Crc32(text);

  // Taken from the name as read, so a name cut to 31 characters in the record still gets the id of
  // its longer text.
  const u32 id = Str_Crc32(name);
  // A character written as one empty element has no rows.
  if (xml->opened <= xml->closed) return (int)id;
  while (XML_GetRow(xml, aCharKeywords)) {
    const u32 row = xml->rowId;
    if (row == kCharKeyCharacterEnd) break;
    if (xml->opened <= xml->closed && row == XML_KEYWORD_NONE) continue;  // a child's closing tag
    switch (row) {
      case kCharKeySkin: {
        char billboard[XML_BUFFER_SIZE];
        int group = 0;
        XML_Tag1z(xml, "name", text, true);
        XML_Tag1i(xml, "group", &group);
        XML_Tag1z(xml, "billboard", billboard, true);
        CharacterDesc_AddSkin(desc, (int)Str_Crc32(text), group, (int)Str_Crc32(billboard));
        break;
      }
      case kCharKeySkeleton: {
        f32 offset = 0;
        XML_Tag1f(xml, "offset", &offset);
        desc->skeletonOffset = offset;
        break;
      }
      case kCharKeyDamage: {
        const u32 n = desc->numDamage;
        // Leaves the switch, not the loop: a third damage row is dropped and reading goes on with
        // the next row.
        if (n >= (u32)kCharMaxDamage) break;
        XML_Tag1z(xml, "character", text, true);
        desc->damage[n].setAddr(Str_Crc32(text));
        desc->numDamage = n + 1;
        break;
      }
      case kCharKeyBlood: {
        // Read and not used.
        char location[XML_BUFFER_SIZE];
        f32 uv[2] = {0, 0};
        XML_Tag1z(xml, "location", location, true);
        XML_Tag2f(xml, "uv", uv);
        break;
      }
      case kCharKeyRagdoll:
        XML_Tag1z(xml, "name", text, true);
        desc->ragdoll = Str_Crc32(text);
        break;
      default:
        break;
    }
    // Rows of a known keyword end where they are read; any other section is skipped.
    if (xml->opened > xml->closed && (row == XML_KEYWORD_NONE || row == kCharKeyCharacter)) XML_SkipSection(xml);
  }
  return (int)id;
}

void CharacterDesc_Fixup(void* record) {
  CharacterDesc* desc = static_cast<CharacterDesc*>(record);
  // Clamping to the array size keeps a stored count above 2 from running the loop into the fields
  // behind it.
  const u32 n = desc->numDamage < (u32)kCharMaxDamage ? (u32)desc->numDamage : (u32)kCharMaxDamage;
  for (u32 i = 0; i < n; ++i) {
    const u32 v = desc->damage[i].addr();
    if (!v) continue;
    desc->damage[i] = static_cast<CharacterDesc*>(DescMgr::FindRef(v, (int)kCharacterDescType));
  }
}

int GetPaletteSection(u32 section, int* first, int* count) {
  // Both outputs are cleared first so that each return of 0 leaves them at 0; either pointer may
  // be null.
  if (first) *first = 0;
  if (count) *count = 0;
  const CharacterPaletteDesc* pal =
      static_cast<const CharacterPaletteDesc*>(DescMgr::FindName("defaultpalettesection", (int)kCharacterPaletteType));
  if (!pal) return 0;
  const s32 n = pal->numSections;
  for (s32 i = 0; i < n && i < kCharMaxPaletteSections; ++i) {
    // The first entry with the name decides: a duplicate further on is not tried, even when this
    // one is out of range.
    if ((u32)pal->sections[i].name != section) continue;
    // A section lies inside the palette's 256 entries; one that runs past the end (the
    // default count is 256) ends with the palette.
    const s32 from = pal->sections[i].first, num = pal->sections[i].num;
    if (from < 0 || from >= (s32)kTexRomPaletteEntries || num < 1) {
      OSReport(
          "CharacterPalette: section %08x of \"defaultpalettesection\" (first %d, num %d) is outside the %u "
          "palette entries; not used\n",
          section, (int)from, (int)num, kTexRomPaletteEntries);
      return 0;
    }
    if (first) *first = from;
    // With first 240 and num 256, 16 entries remain and count becomes 16. Comparing with the
    // remainder avoids the sum of first and num, which could overflow for a huge num.
    if (count) *count = num < (s32)kTexRomPaletteEntries - from ? num : (s32)kTexRomPaletteEntries - from;
    return 1;
  }
  return 0;
}
