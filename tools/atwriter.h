// Writes loaded archetypes in the compiled ".at" form (see objects/archetypes.h): the
// magic word, one block of every archetype the manager holds with its parameter blocks,
// and its lists. A list that several blocks share is written inline once and referred
// to by its store position afterwards.
#pragma once
#include <vector>

#include "core/types.h"

// Appends a compiled file of every loaded archetype to out (out gets the magic word
// first when it is empty). firstListPosition is the number of lists the loading manager
// will already hold, so that references to lists written earlier in the file point at
// them. An archetype with a component of a type that is not registered cannot be written
// and is left out with a console line. Returns the number of archetypes written.
int AtWriter_Write(std::vector<u8>& out, int firstListPosition = 0);
