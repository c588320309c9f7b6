#include "ai/aiscriptactions.h"

#include "ai/aicallrecord.h"

void AiScriptActions::SetupScriptFunctions() { AiCallRecord::Note("AiScriptActions::SetupScriptFunctions"); }
