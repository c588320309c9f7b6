/*
 * Gathers console report text for tests to search while the object lives; the destructor clears
 * the sink rather than restoring an earlier one, so captures cannot nest.
 */
#include "tests/support/consolecapture.h"

#include "platform/os/os.h"

ConsoleCapture::ConsoleCapture(bool quiet) {
  OSSetReportSink(&ConsoleCapture::Sink, this);
  if (quiet) OSSetReportQuiet(true);
}

ConsoleCapture::~ConsoleCapture() {
  OSSetReportSink(nullptr, nullptr);
  OSSetReportQuiet(false);
}

void ConsoleCapture::Sink(const char* text, void* user) { static_cast<ConsoleCapture*>(user)->mText += text; }

// Matches do not overlap: "aaaa" holds "aa" twice.
int ConsoleCapture::Count(const std::string& s) const {
  int n = 0;
  for (size_t p = mText.find(s.c_str()); p != Buffer::npos; p = mText.find(s.c_str(), p + s.size())) ++n;
  return n;
}
