/*
 * Each handler receives a loaded file, passes its bytes to the descriptor registry or to a loader
 * from DBFix_Loaders, then frees the buffer. Loaders are looked up on arrival, so they must be
 * installed before their files come in.
 */
#include "resources/db_fix.h"

#include "core/bigendian.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"
#include "resources/stringmgr.h"

DBFixLoaders DBFix_Loaders = {};

namespace {

const char* Bytes(const DBFileQEntry* e) { return static_cast<const char*>(e->buffer); }

bool IsCompiled(const DBFileQEntry* e) {
  return e->buffer && e->length >= 4 && be_load<u32>(e->buffer) == kCompiledTextMagic;
}

void NoLoader(const DBFileQEntry* e, const char* what) {
  OSReport("Database: no %s loader, %s dropped\n", what, e->name);
}

}  // namespace

// The entry's group goes along with text only, because compiled records each carry their own.
void Dataset_ExtensionCB_ddf(const DBFileQEntry* e, const char*, void*) {
  if (IsCompiled(e))
    DescMgr::LoadFile(Bytes(e), (int)e->length);
  else
    DescMgr::AddXML(Bytes(e), (int)e->length, e->group);
  // Both paths build the registry's own records, so the buffer can go.
  Mem_Free(e->buffer);
}

void Dataset_ExtensionCB_ds(const DBFileQEntry* e, const char*, void*) {
  if (DBFix_Loaders.loadScript)
    DBFix_Loaders.loadScript(Bytes(e), (int)e->length, e->name);
  else
    NoLoader(e, "script");
  Mem_Free(e->buffer);
}

void Dataset_ExtensionCB_at(const DBFileQEntry* e, const char*, void*) {
  const bool compiled = IsCompiled(e);
  // Each form needs its own loader; having one installed does not cover the other.
  auto load = compiled ? DBFix_Loaders.loadArchetypes : DBFix_Loaders.parseArchetypes;
  if (load)
    load(Bytes(e), (int)e->length);
  else
    NoLoader(e, "archetype");
  Mem_Free(e->buffer);
}

void Dataset_ExtensionCB_cre(const DBFileQEntry* e, const char*, void*) {
  if (DBFix_Loaders.loadCredits)
    DBFix_Loaders.loadCredits(Bytes(e), e->length);
  else
    NoLoader(e, "credits");
  Mem_Free(e->buffer);
}
