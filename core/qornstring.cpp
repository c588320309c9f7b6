/*
 * Compares text without regard to case and converts between flag names and bit masks. The
 * comparisons and the name parser share one letter-folding helper. BitField2String joins names
 * with a separator that ParseBitField accepts, so uncut output parses back to the same bits if the
 * names are distinct and contain no separators.
 */
#include "core/qornstring.h"

#include <cstring>

bool Str_CaseEqual(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Str_LowerChar(*a) != Str_LowerChar(*b)) return false;
    // The characters already matched, so a terminator in a is one in b too.
    if (!*a) return true;
  }
}

bool Str_NCaseEqual(const char* a, const char* b, size_t n) {
  // A terminator does not end this loop; all n bytes count.
  for (size_t i = 0; i < n; ++i)
    if (Str_LowerChar(a[i]) != Str_LowerChar(b[i])) return false;
  return true;
}

void Str_ToLower(char* text) {
  for (; *text; ++text) *text = Str_LowerChar(*text);
}

namespace {
inline bool IsSeparator(char c) { return c == '|' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

int ParseBitField(const char* text, const char** names, int count) {
  u32 mask = 0;
  if (!text || !names) return 0;
  const char* p = text;
  while (*p) {
    while (*p && IsSeparator(*p)) ++p;
    const char* word = p;
    while (*p && !IsSeparator(*p)) ++p;
    const size_t n = (size_t)(p - word);
    // Trailing separators leave an empty word at the end of the text.
    if (n == 0) continue;
    // Words are compared in place, so a word of any length is safe.
    for (int i = 0; i < count && i < 32; ++i) {
      const char* name = names[i];
      if (name && std::strlen(name) == n && Str_NCaseEqual(word, name, n)) mask |= 1u << i;
    }
  }
  return (int)mask;
}

int ParseBitField(const int* values, int n, const int* table, int count) {
  u32 mask = 0;
  for (int v = 0; v < n; ++v) {
    for (int i = 0; i < count; ++i) {
      if (table[i] != values[v]) continue;
      if (i < 32) mask |= 1u << i;
      // Stops at the first match even when its index is too high to set a bit.
      break;
    }
  }
  return (int)mask;
}

void BitField2String(int mask, char* out, u32 outSize, const char** names, int count) {
  if (!out || outSize == 0) return;
  char* d = out;
  // Keeps the final byte free for the terminator.
  char* const last = out + outSize - 1;
  bool first = true;
  for (int i = 0; i < count && i < 32; ++i) {
    if (!(((u32)mask >> i) & 1u) || !names[i]) continue;
    if (!first && d < last) *d++ = '|';
    first = false;
    for (const char* s = names[i]; *s && d < last; ++s) *d++ = *s;
  }
  *d = 0;
}
