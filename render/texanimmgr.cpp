#include "render/texanimmgr.h"

// Placeholder until texture animation: the manager only exists.
bool TexAnimMgr::mbCreated = false;

void TexAnimMgr::Create() { mbCreated = true; }
void TexAnimMgr::Destroy() { mbCreated = false; }
