// Reads any text as XML rows and asks every typed reader for values of each row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/xmlparse.h"
#include "platform/os/os.h"

namespace {

const XMLKeyword kTable[] = {
    {0, "descriptors"}, {1, "/descriptors"},        {2, "weapon"}, {3, "/weapon"}, {4, "light"},
    {5, "item"},        {XML_KEYWORD_END, nullptr},
};
const XMLKeyword kAny[] = {{XML_KEYWORD_ANY, nullptr}, {XML_KEYWORD_END, nullptr}};

XML gXml;

// The reader's buffers sit side by side, so a missing terminator would not show as an
// overflow: check each one ends inside its own bytes.
void CheckTerminated(const char* buffer) {
  if (strnlen(buffer, XML_BUFFER_SIZE) >= (size_t)XML_BUFFER_SIZE) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSSetReportQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the options; the rest is the text, with no terminator behind it.
  if (size < 1) return 0;
  const uint8_t options = data[0];
  XML* xml = &gXml;
  XML_Init(xml, 1.0f, reinterpret_cast<const char*>(data + 1), (int)(size - 1));
  if (options & 1) xml->flags |= XML_FLAG_LOWERCASE;
  const XMLKeyword* table = (options & 2) ? kAny : (options & 4) ? nullptr : kTable;

  for (int rows = 0; rows < 100000 && XML_GetRow(xml, table); ++rows) {
    for (const char* b : {xml->row, xml->tag, xml->attributes, xml->data}) CheckTerminated(b);
    int b, i, i4[4];
    f32 f[4];
    s16 s[3];
    char small[5], big[XML_BUFFER_SIZE];
    XML_Tag1b(xml, "name", &b);
    XML_Tag1i(xml, "id", &i);
    XML_Tag4i(xml, xml->tag, i4);
    XML_Tag1f(xml, "a", f);
    XML_Tag2f(xml, "b", f);
    XML_Tag3f(xml, "color", f);
    XML_Tag4f(xml, xml->tag, f);
    XML_Tag3s(xml, "s", s);
    XML_Tag1z(xml, "name", small, (options & 8) != 0);
    XML_Tag1z(xml, xml->tag, big, true);
    char name[16], value[16];
    for (const char* p = xml->attributes; (p = xml_GetValue(p, name, sizeof name, value, sizeof value));) {
    }
    if ((options & 16) && xml->rowId == 2) XML_SkipSection(xml);
  }
  return 0;
}
