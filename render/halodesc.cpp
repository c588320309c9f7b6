// Placeholder of the halo descriptor: a record is kept by its name, its fields zero.
#include "render/halodesc.h"

#include "core/qorncrc32.h"
#include "core/xmlparse.h"

int HaloDesc_ParseXML(XML* xml, void*) {
  char name[XML_BUFFER_SIZE] = "";
  XML_Tag1z(xml, "name", name, true);
  XML_SkipSection(xml);
  return (int)Str_Crc32(name);
}

void HaloDesc_FlipEndian(void*) {}
