// Host files that survive a crash: a file is written whole to a temporary file in the
// same folder, which is synced and then renamed over the final name, and the folder is
// synced after the rename. A failure at any step, or a run killed on the way, leaves the
// previous file (or none) under the final name; a failure also removes the temporary
// file. Screenshots use it now; save games and the flash stand-in write through it too.
#pragma once
#include <cstddef>

#include "core/types.h"

// Writes size bytes as the file at path (replacing it); false with a console line when
// any step fails.
bool HostFile_Replace(const char* path, const void* data, size_t size);

// Test control: the next writes fail once this many bytes of a file are written, as a
// full disk would (negative: writes do not fail).
void HostFileTest_FailWritesAfter(s64 bytes);
