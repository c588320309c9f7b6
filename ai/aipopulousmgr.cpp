#include "ai/aipopulousmgr.h"

#include "ai/aicallrecord.h"

void AiPopulousMgr::Create() { AiCallRecord::Note("AiPopulousMgr::Create"); }
void AiPopulousMgr::Destroy() { AiCallRecord::Note("AiPopulousMgr::Destroy"); }
void AiPopulousMgr::Update(float) { AiCallRecord::Note("AiPopulousMgr::Update"); }
