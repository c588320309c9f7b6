#include "platform/os/oscache.h"

void DCFlushRange(void*, u32) {}
