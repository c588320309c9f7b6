// The AI manager (so far only the registration of its descriptor types).
#pragma once

// Registers "aiclass" and "aistoplight" (none registered yet).
void AiDesc_Register();
