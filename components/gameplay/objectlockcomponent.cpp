#include "components/gameplay/objectlockcomponent.h"

int ObjectLockComponent_nForceUnlocks = 0;

void ObjectLockComponent_ForceUnlockAll() { ++ObjectLockComponent_nForceUnlocks; }
