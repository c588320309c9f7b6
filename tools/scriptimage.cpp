#include "tools/scriptimage.h"

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "script/intermediate.h"

bool ScriptImage_Compile(const char* source, int size, std::vector<u8>* image) {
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
                 put(Str_Crc32(f->GetName()));
                 put((u32)f->GetNumParams());
                 put((u32)f->GetNumWords());
                 for (int w = 0; w < f->GetNumWords(); ++w) put((u32)f->GetCode()[w]);
               }
               return 1;
             },
             image) != 0;
}
