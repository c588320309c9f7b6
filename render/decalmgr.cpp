#include "render/decalmgr.h"

// Until the decal manager lands there is no manager and decals are dropped.
DecalMgr* DecalMgr::mpMgr = nullptr;
void DecalMgr::Create() {}
void DecalMgr::Destroy() {}
void DecalMgr::AddDecal(const V_t*, const V_t*, const V_t*, float, int, int, float, float, float) {}
