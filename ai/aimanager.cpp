#include "ai/aimanager.h"

void AiDesc_Register() {}
