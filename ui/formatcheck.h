// The check of printf formats that come from data. Element texts and counter formats come
// from the string tables and from script strings (a saved profile name among them) and are
// handed to the text manager as formats; a stray %s, %n or one conversion too many would
// read arguments that were never passed.
//
// A checked copy keeps "%%" and the conversions the caller can serve, and doubles the '%'
// of every other one, so that it is drawn as the characters it is.
#pragma once

enum FormatArgKind {
  // Integer arguments: d, i, u, x, X and c, with flags, width and precision.
  kFormatIntArgs = 0,
  // Floating-point arguments: f, e and g, with flags, width and precision.
  kFormatFloatArgs = 1,
};

// Copies format into out (outSize bytes; 2 x the format's length + 1 keeps every
// character): the first maxArgs conversions of the kind stay conversions, "%%" stays, and
// any other '%' (another conversion, a length modifier, '*', a width or precision of more
// than three digits, a lone '%' at the end) is doubled. A copy that would not fit is cut
// before the piece that does not, never inside one. Returns the number of conversions kept.
int FormatCheck_Copy(char* out, int outSize, const char* format, FormatArgKind kind, int maxArgs);
