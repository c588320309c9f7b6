// Collects the console lines printed while it lives.
#pragma once
#include <string>
#include <vector>

class ConsoleCapture {
 public:
  explicit ConsoleCapture(bool quiet = true);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Everything printed so far, as one text.
  const std::string& Text() const { return mText; }
  bool Contains(const std::string& s) const { return mText.find(s) != std::string::npos; }
  // Number of times s occurs.
  int Count(const std::string& s) const;
  void Clear() { mText.clear(); }

 private:
  static void Sink(const char* text, void* user);
  std::string mText;
};
