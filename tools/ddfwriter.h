// Writes loaded descriptors in the compiled ".ddf" form: the magic word, then for
// each record its 20-byte header, its data size and its data, all as the registry
// holds them (big-endian).
#pragma once
#include <vector>

#include "core/types.h"

// Appends a compiled file of the loaded descriptors of the group (of every group for
// -1) to out; out gets the magic word first when it is empty. Records are written
// oldest first, so loading the file rebuilds the same table. A record whose type is
// not registered has no known size and is left out with a console line. Returns the
// number of records written.
int DdfWriter_Write(std::vector<u8>& out, int group);
