// The "halodesc" descriptor: its text form.
#include "render/halodesc.h"

#include <cstring>

#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "core/xmlparse.h"

namespace {

enum : u32 { kRowOpen = 0, kRowSettings = 1, kRowClose = 2 };
const XMLKeyword kRows[] = {
    {kRowOpen, "halodesc"}, {kRowSettings, "settings"}, {kRowClose, "/halodesc"}, {XML_KEYWORD_END, nullptr}};

// The CRC of a texture attribute's text; 0 when the attribute is absent.
u32 TextureCrc(XML* xml, const char* name) {
  // An absent attribute and an empty one both end as 0, the value on which HaloGroup skips its
  // reflection and trail passes.
  char text[XML_BUFFER_SIZE] = "";
  if (!XML_Tag1z(xml, name, text, true) || !text[0]) return 0;
  return Str_Crc32(text);
}

// Goes through a native float because the field is stored big-endian. The local starts from the
// field, so an absent attribute leaves the field as it was.
void ReadFloat(XML* xml, const char* name, be_f32* field) {
  f32 v = *field;
  if (XML_Tag1f(xml, name, &v)) *field = v;
}

// A second settings row overwrites all three texture CRCs, with 0 where it names none, while
// floats and colour it omits keep the earlier row's values.
void ReadSettings(XML* xml, HaloDesc* d) {
  d->texture = TextureCrc(xml, "texture");
  d->reflectionTexture = TextureCrc(xml, "reflectiontexture");
  d->trailTexture = TextureCrc(xml, "trailtexture");
  ReadFloat(xml, "view_angle", &d->viewAngle);
  ReadFloat(xml, "light_angle", &d->lightAngle);
  ReadFloat(xml, "fade_max", &d->fadeMax);
  ReadFloat(xml, "fade_min", &d->fadeMin);
  ReadFloat(xml, "fade_size", &d->fadeSize);
  ReadFloat(xml, "z_offset", &d->zOffset);
  ReadFloat(xml, "radius", &d->radius);
  // Four integers are read and the fourth is ignored; a component of 51 is stored as 0.2.
  int rgb[4] = {0, 0, 0, 0};
  if (XML_Tag4i(xml, "color", rgb)) {
    for (int i = 0; i < 3; ++i) d->color[i] = (f32)rgb[i] / 255.0f;
  }
}

}  // namespace

int HaloDesc_ParseXML(XML* xml, void* record) {
  HaloDesc* d = static_cast<HaloDesc*>(record);
  std::memset(d, 0, sizeof *d);
  char name[XML_BUFFER_SIZE] = "";
  XML_Tag1z(xml, "name", name, true);
  Corvanth::ReverseCrc32Mgr::Instance()->Add(name);
  const u32 crc = Str_Crc32(name);
  d->name = crc;
  // A descriptor written as one empty element has no rows.
  if (xml->opened <= xml->closed) return (int)crc;
  while (XML_GetRow(xml, kRows)) {
    const u32 id = xml->rowId;
    if (id == kRowClose) break;
    if (id == kRowSettings) {
      ReadSettings(xml, d);
      // The attributes are read first, then an element still open is skipped, so that its contents
      // are not taken for rows of the descriptor.
      if (xml->opened > xml->closed) XML_SkipSection(xml);
    } else if (xml->opened > xml->closed) {
      XML_SkipSection(xml);
    }
  }
  return (int)crc;
}

void HaloDesc_FlipEndian(void*) {}
