#include "ai/aiworlddb.h"

#include "ai/aicallrecord.h"

void AiWorldDb::MemPoolCreate() { AiCallRecord::Note("AiWorldDb::MemPoolCreate"); }
void AiWorldDb::MemPoolDestroy() { AiCallRecord::Note("AiWorldDb::MemPoolDestroy"); }
