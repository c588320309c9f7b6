#include "platform/os/oscache.h"

void DCFlushRange(void*, u32) {}
void DCStoreRangeNoSync(const void*, u32) {}
void DCInvalidateRange(void*, u32) {}
void PPCSync() {}
