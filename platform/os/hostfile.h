// Host files that survive a crash: a file is written whole to a temporary file in the
// same folder, which is synced and then renamed over the final name, and the folder is
// synced after the rename. A failure at any step, or a run killed on the way, leaves the
// previous file (or none) under the final name; a failure also removes the temporary
// file. Screenshots use it now; save games and the flash stand-in write through it too.
#pragma once
#include <cstddef>

#include "core/types.h"

// The steps of a replacement after the temporary file is written and synced.
enum class HostFileStep { Rename, SyncFolder };

struct HostFileReplaceOptions {
  // A folder that cannot be synced fails the replacement (the new file is in place by then).
  bool strictFolderSync = false;
  // Asked before each step; false stops the replacement there and leaves what a power cut
  // would (the temporary file is not removed). Tests use it to cut inside a commit.
  bool (*proceed)(HostFileStep step, void* user) = nullptr;
  void* user = nullptr;
};

// Writes size bytes as the file at path (replacing it); false with a console line when
// any step fails (no line when options->proceed stopped it). Only a regular file or a
// symbolic link (the link itself, not what it leads to) is replaced: anything else under the
// name is left as it is, with a console line and false.
bool HostFile_Replace(const char* path, const void* data, size_t size, const HostFileReplaceOptions* options = nullptr);

// Makes an empty file under path and returns it open for writing, for a file written as it
// grows (a recording): it is made beside the name and renamed over it at once, so that only a
// regular file or a symbolic link (the link itself, never what it leads to) is replaced. -1
// when it cannot be made: with *refused set when something else is under the name (a named
// pipe, a device, a folder: left as it is), else with errno set.
int HostFile_CreateOver(const char* path, bool* refused);

// Reads n bytes at pos of an open file whatever the interruptions; false when the host fails
// or the file ends first.
bool HostFile_ReadAt(int fd, void* out, u64 n, u64 pos);

// Syncs a folder, so that names made, renamed or removed in it survive a power cut. A file
// system that cannot sync folders counts as done.
bool HostFile_SyncFolder(const char* folder);

// Test control: the next writes fail once this many bytes of a file are written, as a
// full disk would (negative: writes do not fail).
void HostFileTest_FailWritesAfter(s64 bytes);
