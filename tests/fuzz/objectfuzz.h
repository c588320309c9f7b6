// Shared by the fuzz targets that make game objects: the heaps, a silent console and the
// script manager; then the archetype, component and object managers with archetypes read
// from text.
#pragma once
#include <cstring>

#include "core/qornheap.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "platform/os/os.h"
#include "script/dscriptmgr.h"

namespace objectfuzz {

// Once per process, first.
inline void Init() {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  DScriptMgr::Create();
}

// Once per process, after the managers the components reach: the object managers and the
// archetypes of the text.
inline void Objects(const char* archetypes) {
  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  ComponentContainerMgr::Create();
  ArchetypeMgr::ParseFile(archetypes, (int)std::strlen(archetypes));
}

}  // namespace objectfuzz
