// The script manager. For now only the entry point the data base's ".ds" handler
// hands script files to; it reports the file and keeps nothing.
#pragma once

class DScriptMgr {
 public:
  // Loads a script file (compiled image or source text); 1 on success, else 0.
  static int LoadScript(const char* data, int size, const char* name);
};
