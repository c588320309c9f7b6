#include "render/extlightmgr.h"

// Placeholder until the external-light manager: the manager only exists.
bool ExtLightMgr::mbCreated = false;

void ExtLightMgr::Create() { mbCreated = true; }
void ExtLightMgr::Destroy() { mbCreated = false; }
