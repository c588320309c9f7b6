// The archetype manager. For now only the entry points the data base's ".at" handler
// hands archetype files to; they report the file and keep nothing.
#pragma once

class ArchetypeMgr {
 public:
  // Reads a text archetype file.
  static void ParseFile(const char* text, int length);
  // Reads a compiled archetype file.
  static void LoadFile(const char* data, int length);
};
