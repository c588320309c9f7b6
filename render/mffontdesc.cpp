// Placeholder of the font descriptor: a record keeps its name and texture name; its glyph
// rows are skipped and the fix-up leaves it alone.
#include "render/mffontdesc.h"

#include <cstring>

#include "core/qorncrc32.h"
#include "core/xmlparse.h"

int MFFontDesc_ParseXML(XML* xml, void* record) {
  MFFontDesc* d = static_cast<MFFontDesc*>(record);
  std::memset(d, 0, sizeof *d);
  char texture[XML_BUFFER_SIZE] = "";
  XML_Tag1z(xml, "name", d->name, true);
  XML_Tag1z(xml, "tex_ps2", texture, true);
  d->textureName = Str_Crc32(texture);
  XML_SkipSection(xml);
  return (int)Str_Crc32(d->name);
}

void MFFontDesc_FlipEndian(void*) {}

void MFFontDesc_Fixup(void*) {}
