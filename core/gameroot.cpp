// Placeholder of the game root job: the job exists and runs every frame, doing nothing.
#include "core/gameroot.h"

void Game_New(Job*, void*) {}
