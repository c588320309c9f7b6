#include "ui/formatcheck.h"

#include <cstring>

namespace {

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsConversion(char c, FormatArgKind kind) {
  if (kind == kFormatFloatArgs) return c == 'f' || c == 'e' || c == 'g';
  return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'c';
}

// The length of the conversion at p ('%' first) when it is one of the kind, else 0.
int ConversionLength(const char* p, FormatArgKind kind) {
  int n = 1;
  while (IsFlag(p[n])) ++n;
  int digits = 0;
  while (IsDigit(p[n])) ++n, ++digits;
  if (digits > 3) return 0;
  if (p[n] == '.') {
    ++n;
    digits = 0;
    while (IsDigit(p[n])) ++n, ++digits;
    if (digits > 3) return 0;
  }
  return IsConversion(p[n], kind) ? n + 1 : 0;
}

}  // namespace

int FormatCheck_Copy(char* out, int outSize, const char* format, FormatArgKind kind, int maxArgs) {
  if (!out || outSize <= 0) return 0;
  int len = 0, kept = 0;
  // Appends a piece whole, or reports that it does not fit.
  auto put = [&](const char* piece, int n) {
    if (len + n >= outSize) return false;
    std::memcpy(out + len, piece, (size_t)n);
    len += n;
    return true;
  };
  const char* p = format ? format : "";
  while (*p) {
    if (*p != '%') {
      if (!put(p, 1)) break;
      ++p;
      continue;
    }
    if (p[1] == '%') {
      if (!put(p, 2)) break;
      p += 2;
      continue;
    }
    const int n = kept < maxArgs ? ConversionLength(p, kind) : 0;
    if (n > 0) {
      if (!put(p, n)) break;
      ++kept;
      p += n;
      continue;
    }
    // Drawn as it stands: the '%' doubled, what follows read as plain characters.
    if (!put("%%", 2)) break;
    ++p;
  }
  out[len] = '\0';
  return kept;
}
