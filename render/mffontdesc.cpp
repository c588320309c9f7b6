// The "font" descriptor.
#include "render/mffontdesc.h"

#include <cstring>

#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "platform/os/os.h"
#include "render/fontset.h"
#include "render/gltextmgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/texrom.h"

namespace {

// XML_GetRow reports which of these matched through rowId. The null entry ends the table.
constexpr u32 kRowChar = 1, kRowEnd = 2;
const XMLKeyword kFontRows[] = {{kRowChar, "char"}, {kRowEnd, "/font"}, {XML_KEYWORD_END, nullptr}};

// A texel value from data as an integer, kept in range first.
int Texel(f32 v) {
  // The test is negated so that NaN fails it too and becomes 0. The limits keep the cast defined
  // and leave room for the multiplication by 1024 in Step.
  if (!(v > -65536.0f)) return v != v ? 0 : -65536;
  if (v > 65536.0f) return 65536;
  return (int)v;
}

// Integer division drops the remainder, so the result lies on a 1/1024 step: texel 10 of 256 gives
// 40 / 1024. The size must not be 0.
f32 Step(int texel, int size) { return (f32)(texel * 1024 / size) / 1024.0f; }

}  // namespace

// Fills the record with texel cells. MFFontDesc_Fixup must run before they serve as texture
// coordinates. Returns the CRC of the font's name.
int MFFontDesc_ParseXML(XML* xml, void* record) {
  MFFontDesc* d = static_cast<MFFontDesc*>(record);
  char texture[XML_BUFFER_SIZE];
  XML_Tag1z(xml, "name", d->name, true);
  XML_Tag1z(xml, "tex_ps2", texture, true);
  d->textureName = Str_Crc32(texture);
  // A zero address marks the record as not fixed up, which both fix-up functions test.
  d->texture.setAddr(0);
  std::memset(d->zero, 0, sizeof d->zero);
  std::memset(d->cells, 0, sizeof d->cells);
  // A font element that closes itself has no rows.
  if (xml->closed == 0) {
    while (XML_GetRow(xml, kFontRows)) {
      if (xml->rowId == kRowEnd) break;
      if (xml->rowId != kRowChar) continue;
      int id = -1;
      f32 st[4] = {0, 0, 0, 0};
      const bool hasId = XML_Tag1i(xml, "id", &id) != 0;
      XML_Tag4f(xml, "st", st);
      // The id indexes the 256 cells, so a missing or outside one is skipped. A repeated id
      // overwrites the earlier cell.
      if (!hasId || id < 0 || id > 255) {
        OSReport("font %s: char id %d is not a character code, skipped\n", d->name, id);
        continue;
      }
      MFFontCell& c = d->cells[id];
      // The "st" attribute holds both horizontal values first, then both vertical ones, hence the
      // crossed indices.
      c.u0 = st[0];
      c.v0 = st[2];
      c.u1 = st[1];
      c.v1 = st[3];
    }
  }
  return (int)Str_Crc32(d->name);
}

void MFFontDesc_FlipEndian(void*) {}

void MFFontDesc_Fixup(void* record) {
  MFFontDesc* d = static_cast<MFFontDesc*>(record);
  if (d->texture.addr() != 0) return;
  MFFontDesc_FixupTexture(d, static_cast<TexRom*>(DB_GetTex(d->textureName)));
}

void MFFontDesc_FixupTexture(MFFontDesc* d, TexRom* tex) {
  // A second pass would take texture coordinates for texels and ruin the cells.
  if (d->texture.addr() != 0) return;
  const int w = tex ? (int)(u16)tex->width : 0, h = tex ? (int)(u16)tex->height : 0;
  if (w == 0 || h == 0) {
    OSReport("font %s: texture 0x%08X not found, the font draws nothing\n", d->name, (unsigned)(u32)d->textureName);
    std::memset(d->cells, 0, sizeof d->cells);
    return;
  }
  for (MFFontCell& c : d->cells) {
    // The far edge is inclusive, so one texel is added: 10 to 19 in a texture 256 wide becomes
    // 40/1024 to 80/1024.
    const int s0 = Texel(c.u0), t0 = Texel(c.v0), s1 = Texel(c.u1 + 1.0f), t1 = Texel(c.v1 + 1.0f);
    c.u0 = Step(s0, w);
    c.v0 = Step(t0, h);
    c.u1 = Step(s1, w);
    c.v1 = Step(t1, h);
  }
  // Set last, since a non-zero address says the cells are converted.
  d->texture = tex;
}

namespace {

// Without a descriptor no font set is made, but the data base is still asked for a font of that
// name.
void AddTextFont(const char* name, int group) {
  if (const MFFontDesc* d = static_cast<const MFFontDesc*>(DescMgr::FindName(name, (int)Str_Crc32("font")))) {
    TexRom* texture = static_cast<TexRom*>(DB_GetTex(d->textureName));
    if (Fontset* set =
            Fontset_New2(d->name, texture, (int)(u32)d->textureName, reinterpret_cast<const MyBitmapST*>(d->cells)))
      DB_AddFontset(group, set);
  }
  glTextMgr::AddFont(DB_GetFont(name));
}

}  // namespace

void MFFontDesc_InitTextFonts(int group) {
  constexpr int kMaxFonts = 16;
  void* fonts[kMaxFonts];
  const int n = DescMgr::FindAllByType((int)Str_Crc32("font"), fonts, kMaxFonts);
  // Fixed up first, so that the font sets below are made from texture coordinates, not texels.
  for (int i = 0; i < n; ++i) MFFontDesc_Fixup(fonts[i]);
  AddTextFont("font_ingame", group);
  glTextMgr::SetFont(DB_GetFont("font_ingame"));
  AddTextFont("font_header", group);
}
