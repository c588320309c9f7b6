// The descriptor registry. For now only the entry points the file data base hands
// ".ddf" files to; they report the file and keep nothing.
#pragma once

class DescMgr {
 public:
  // Parses a text ".ddf" file of the given group.
  static void AddXML(const char* text, int length, int group);
  // Loads a compiled ".ddf" file.
  static void LoadFile(const char* data, int size);
};
