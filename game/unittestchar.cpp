#include "game/unittestchar.h"

void CharUnitTest_Register() {}
