// The character viewer (so far only its descriptor registration).
#pragma once

// Registers the character-viewer descriptor type (none yet).
void CharUnitTest_Register();
