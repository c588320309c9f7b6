#include "ui/textentry.h"

#include <cstring>

TextEntry::TextEntry(const char* initialName, Input* input) : mpInput(input) {
  if (initialName) std::strncpy(macName, initialName, kMaxName);
}

int TextEntry::Update(float) { return 0; }

void TextEntry::Render(float, float) const {}
