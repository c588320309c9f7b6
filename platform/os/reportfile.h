// The file a loader is reading, for the loader's console lines: whoever hands a file's
// bytes to a loader names the file for as long as the loader runs, and a line about bad
// content names it through ReportFile_Name().
#pragma once

class ReportFileScope {
 public:
  explicit ReportFileScope(const char* name);  // scopes nest; null names nothing
  ~ReportFileScope();
  ReportFileScope(const ReportFileScope&) = delete;
  ReportFileScope& operator=(const ReportFileScope&) = delete;

 private:
  const char* mPrevious;
};

// The innermost named file on this thread, or "(unnamed data)" outside every scope.
const char* ReportFile_Name();
// Whether a scope names a file on this thread.
bool ReportFile_HasName();
