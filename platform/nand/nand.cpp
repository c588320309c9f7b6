#include "platform/nand/nand.h"

#include <string>

namespace {
std::string gRoot = "flash";
}

void NANDSetRoot(const char* hostDir) { gRoot = hostDir ? hostDir : ""; }
const char* NANDGetRoot() { return gRoot.c_str(); }

s32 NANDInit() { return NAND_RESULT_OK; }
