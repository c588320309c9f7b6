// Object locks, so far the release of every lock at the end of a level.
#pragma once

// Releases every object lock.
void ObjectLockComponent_ForceUnlockAll();
// How often that was asked (until the gameplay components are built).
extern int ObjectLockComponent_nForceUnlocks;
