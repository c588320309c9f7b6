// The game's root job (its first update, so far).
#pragma once
#include "core/job.h"

// The game job's first update: builds the engine services of the whole run.
void Game_New(Job* job, void* userData);
