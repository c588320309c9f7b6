/*
 * Turns script source into a big-endian image by compiling it and walking the resulting functions
 * in order, writing a few words and then the code of each. Both entry points meet in the name CRC,
 * which the writer stores instead of the name.
 */
#include "tools/scriptimage.h"

#include <cstring>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "script/intermediate.h"

u32 ScriptImage_NameCrc(const char* name) {
  // "crc_" and exactly eight hexadecimal digits: the digits are the CRC.
  if (std::strncmp(name, "crc_", 4) == 0 && std::strlen(name) == 12) {
    // Eight digits of four bits each fill the 32-bit value, so "crc_0000002A" gives 0x2A.
    u32 crc = 0;
    const char* p = name + 4;
    for (; *p; ++p) {
      const char c = *p;
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) break;
      crc = crc << 4 | (u32)digit;
    }
    // A character that is no digit stops the loop before the terminator, so "crc_0000002G" is
    // hashed as plain text.
    if (!*p) return crc;
  }
  return Str_Crc32(name);
}

bool ScriptImage_Compile(const char* source, int size, std::vector<u8>* image) {
  // The callback appends, so earlier contents have to go first.
  image->clear();
  return Script_CompileCode(
             source, size,
             [](const IntermediateCode& code, void* user) {
               std::vector<u8>& out = *static_cast<std::vector<u8>*>(user);
               auto put = [&out](u32 w) {
                 const size_t at = out.size();
                 out.resize(at + 4);
                 be_store<u32>(&out[at], w);
               };
               put(DScriptMgr::kImageMagic);
               put((u32)code.GetNumFunctions());
               for (int i = 0; i < code.GetNumFunctions(); ++i) {
                 const IntermediateFunction* f = code.GetFunction(i);
                 put(ScriptImage_NameCrc(f->GetName()));
                 put((u32)f->GetNumParams());
                 put((u32)f->GetNumWords());
                 for (int w = 0; w < f->GetNumWords(); ++w) put((u32)f->GetCode()[w]);
               }
               return 1;
             },
             image) != 0;
}
