#include "ai/actionbase.h"

#include "ai/aicallrecord.h"

void ActionMemPool::Initialize() { AiCallRecord::Note("ActionMemPool::Initialize"); }
void ActionMemPool::Destroy() { AiCallRecord::Note("ActionMemPool::Destroy"); }
