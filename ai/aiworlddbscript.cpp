#include "ai/aiworlddbscript.h"

#include "ai/aicallrecord.h"

void AiWorldDbScript::SetupScriptFunctions() { AiCallRecord::Note("AiWorldDbScript::SetupScriptFunctions"); }
void AiWorldDbEntryScript::SetupScriptFunctions() {
  AiCallRecord::Note("AiWorldDbEntryScript::SetupScriptFunctions");
}
