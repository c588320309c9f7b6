// Rag dolls (so far only the registration of their descriptor type).
#pragma once

// Registers "ragdoll" (not registered yet).
void RagdollDesc_Register();
