// Collects the console lines printed while it lives. The collected text lives in
// system memory, so capturing never touches the heap a test made current.
#pragma once
#include <cstdlib>
#include <string>

template <class T>
struct SystemAllocator {
  typedef T value_type;
  SystemAllocator() = default;
  template <class U>
  SystemAllocator(const SystemAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(std::malloc(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U>
  bool operator==(const SystemAllocator<U>&) const { return true; }
};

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
