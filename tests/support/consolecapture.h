// Collects the console lines printed while it lives. The collected text lives in
// system memory, so capturing never touches the heap a test made current.
#pragma once
#include <string>

#include "core/sysalloc.h"

class ConsoleCapture {
 public:
  explicit ConsoleCapture(bool quiet = true);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Everything printed so far, as one text.
  std::string Text() const { return std::string(mText.data(), mText.size()); }
  bool Contains(const char* s) const { return mText.find(s) != Buffer::npos; }
  bool Contains(const std::string& s) const { return Contains(s.c_str()); }
  // Number of times s occurs.
  int Count(const std::string& s) const;
  void Clear() { mText.clear(); }

 private:
  typedef std::basic_string<char, std::char_traits<char>, SystemAllocator<char>> Buffer;
  static void Sink(const char* text, void* user);
  Buffer mText;
};
