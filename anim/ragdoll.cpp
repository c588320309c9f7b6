#include "anim/ragdoll.h"

void RagdollDesc_Register() {}
