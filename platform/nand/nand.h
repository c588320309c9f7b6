// Flash-memory stand-in: the console's internal flash is a host folder.
#pragma once
#include "core/types.h"

constexpr s32 NAND_RESULT_OK = 0;

// The host folder that holds the flash memory (the launcher's flash setting).
void NANDSetRoot(const char* hostDir);
const char* NANDGetRoot();

s32 NANDInit();
