#include "objects/archetypes.h"

#include "platform/os/os.h"

void ArchetypeMgr::ParseFile(const char*, int length) {
  OSReport("ArchetypeMgr::ParseFile: %d bytes (no archetype manager yet)\n", length);
}

void ArchetypeMgr::LoadFile(const char*, int length) {
  OSReport("ArchetypeMgr::LoadFile: %d bytes (no archetype manager yet)\n", length);
}
