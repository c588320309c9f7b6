// Placeholder of the game state: only the saving flag the run loop waits on.
#include "save/gamestate.h"

GameState* GameState::mpGameState = nullptr;

int GameState::isSaving() { return mpGameState ? mpGameState->mbWriting : 0; }
