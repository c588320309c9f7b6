// Small text helpers: ASCII case folding and flag-name parsing for text data.
// Case folding only touches the letters A to Z, whatever the host's locale is.
#pragma once
#include <cstddef>

#include "core/types.h"

inline char Str_LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c; }
// True when the texts are equal ignoring the case of ASCII letters.
bool Str_CaseEqual(const char* a, const char* b);
// The same over n bytes (a and b hold at least n bytes).
bool Str_NCaseEqual(const char* a, const char* b, size_t n);
// Lower-cases the ASCII letters of a text in place.
void Str_ToLower(char* text);

// The bit mask of the names in a text of words separated by "|", "," or blanks,
// compared ignoring case: a word equal to names[i] sets bit i (i below 32).
// Unknown words are ignored.
int ParseBitField(const char* text, const char** names, int count);
// The bit mask of enumeration values: the index of each value's first occurrence in
// table sets that bit (indices of 32 and above set nothing).
int ParseBitField(const int* values, int n, const int* table, int count);
// Writes the names of the set bits 0 to count - 1, in bit order, joined by "|"
// (an empty text for no bits), cut to outSize - 1 characters.
void BitField2String(int mask, char* out, u32 outSize, const char** names, int count);
template <size_t N>
inline void BitField2String(int mask, char (&out)[N], const char** names, int count) {
  BitField2String(mask, out, (u32)N, names, count);
}
