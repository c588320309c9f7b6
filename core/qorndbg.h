// The debug print.
#pragma once
#include "platform/os/os.h"

// Prints like printf, as a console line.
void DbgPrintf(const char* format, ...) OS_PRINTF_LIKE(1, 2);
