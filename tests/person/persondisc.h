// The test disc's persons as the person tests and the persons benchmark load them: the
// archetypes every person carries, the person and body descriptors, the animation tables
// and the animation data set, with the surface-properties factory and the animation
// cache. The includer defines Z_TEST_DISC (the disc folder) and has made the object
// model, the data base and the heaps.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "anim/animtable.h"
#include "anim/characterdesc.h"
#include "anim/skelanimcache.h"
#include "core/node.h"
#include "objects/archetypes.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsimdesc.h"
#include "resources/database.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "tests/resources/blobs.h"

namespace persontest {

inline std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Null when all is loaded, else the file that is missing or refused.
inline const char* LoadPersonDisc() {
  SurfacePropertiesComponentFactory::Instance().Create();
  const std::string at = DiscFile("/data/objects/person.at");
  if (at.empty()) return "/data/objects/person.at";
  ArchetypeMgr::ParseFile(at.data(), (int)at.size());
  DescMgr::Create(kDescMgrHeapSize);
  AnimTableDesc_Register();
  CharacterDesc_Register();
  PersonSimDesc_Register();
  for (const char* f : {"/data/chars/charbody.ddf", "/data/chars/personlife.ddf"}) {
    const std::string ddf = DiscFile(f);
    if (ddf.empty()) return f;
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 5);
  }
  DescMgr::Fixup();
  AnimTableMgr::Create();
  const std::string wii = DiscFile("/data/anims/chartest.wii");
  Dataset* ds = wii.empty() ? nullptr : LoadDataset(vaps::ByteVec(wii.begin(), wii.end()));
  if (!ds) return "/data/anims/chartest.wii";
  Dataset_Fixup(ds, nullptr);
  DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, "chartest");
  if (!entry) return "/data/anims/chartest.wii";
  List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
  SkelAnimCache::Create();
  return nullptr;
}

}  // namespace persontest
