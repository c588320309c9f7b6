/*
 * Cuts a text into rows and each row into tag, attributes and data, from which the typed readers
 * fetch values by name. XML_GetRow copies one row from the cursor into the row buffer, counting
 * newlines, and TakeApart then splits that copy, matches the tag and updates the depth. Lookups
 * give spans that point into the attribute and data buffers, so a value must be read before the
 * next row overwrites them. XML_Init comes first, and the text must outlive the reader because it
 * is not copied.
 */
#include "core/xmlparse.h"

#include <locale.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/qornstring.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"

namespace {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsQuote(char c) { return c == '"' || c == '\''; }

// Tests the bound before each character, so a marker cut off by the end of the text does not match
// and nothing past end is read.
inline bool StartsWith(const char* p, const char* end, const char* s) {
  for (; *s; ++s, ++p)
    if (p >= end || *p != *s) return false;
  return true;
}

const char* SkipSpace(XML* xml, const char* p, const char* end) {
  while (p < end && IsSpace(*p)) {
    if (*p == '\n') xml->line++;
    ++p;
  }
  return p;
}

// The caller has checked p < end, since *p is read at once. A lone "/" is no tag stop: in a=b/c
// the slash is copied, while "/>" ends the copy.
bool AtStop(const char* p, const char* end, int mode) {
  const char c = *p;
  switch (mode) {
    case XML_COPY_LINE:
      return c == '\r' || c == '\n';
    case XML_COPY_TAG:
      return c == '>' || ((c == '<' || c == '/') && p + 1 < end && p[1] == (c == '<' ? '/' : '>'));
    default:
      return c == ' ' || c == '\t';
  }
}

// Appends to a bounded buffer, always keeping room for the terminator (and for
// `reserve` more bytes).
struct Writer {
  char* d;
  char* end;
  bool fits;
  bool Put(char c, ptrdiff_t reserve = 0) {
    // With 4096 bytes, 4095 characters fit and the last byte is left for the zero; a reserve of 1
    // already refuses the 4095th, so that a closing quote still finds room.
    if (end - d > 1 + reserve) {
      *d++ = c;
      return true;
    }
    fits = false;
    return false;
  }
  void Terminate() {
    if (d < end) *d = 0;
  }
};

// A span of one of the reader's buffers.
struct Span {
  const char* p;
  // The text runs on behind the span without a terminator, so spans are compared and copied by
  // length.
  size_t n;
};

// One name=value pair of text; returns the position behind it, or null.
const char* NextPair(const char* text, Span* name, Span* value) {
  *name = Span{"", 0};
  *value = Span{"", 0};
  if (!text) return nullptr;
  const char* p = text;
  while (*p && IsSpace(*p)) ++p;
  if (!*p) return nullptr;
  const char* n = p;
  while (*p && *p != '=' && !IsSpace(*p)) ++p;
  // A last word with nothing behind it is no pair, so the walk ends here with both spans still
  // empty.
  if (!*p) return nullptr;
  *name = Span{n, (size_t)(p - n)};
  // Skip "=", blanks and one opening quote; a second quote gives an empty value.
  char quote = 0;
  // Blanks and "=" directly behind the opening quote are skipped too: a=" 5" gives 5. Without an
  // "=" the next word becomes the value, so "a b" reads as a with the value b.
  while (*p) {
    if (*p == '=' || IsSpace(*p)) {
      ++p;
    } else if (IsQuote(*p) && !quote) {
      quote = *p++;
    } else {
      break;
    }
  }
  const char* v = p;
  if (quote) {
    while (*p && *p != quote) ++p;
  } else {
    while (*p && !IsSpace(*p)) ++p;
  }
  *value = Span{v, (size_t)(p - v)};
  // Steps over the closing quote, which would otherwise begin the next name.
  if (quote && *p == quote) ++p;
  return p;
}

bool SpanEquals(Span s, const char* name) {
  const size_t n = std::strlen(name);
  return s.n == n && Str_NCaseEqual(s.p, name, n);
}

bool FindPair(const char* text, const char* name, Span* out) {
  Span n, v;
  for (const char* p = text; (p = NextPair(p, &n, &v)) != nullptr;) {
    if (SpanEquals(n, name)) {
      *out = v;
      return true;
    }
  }
  return false;
}

// An attribute that bears the tag's own name hides the element's data. When the tag matches, empty
// data still counts as found, so an element without text gives an empty value.
bool FindValue(const XML* xml, const char* name, Span* out) {
  if (!name) return false;
  if (FindPair(xml->attributes, name, out)) return true;
  if (Str_CaseEqual(name, xml->tag)) {
    *out = Span{xml->data, std::strlen(xml->data)};
    return true;
  }
  return FindPair(xml->data, name, out);
}

// Copies a span into a bounded buffer; false when it had to be cut.
bool CopySpan(Span s, char* out, u32 outSize) {
  // Guards the subtraction below: outSize is unsigned, and 0 - 1 would wrap to a huge length.
  if (!out || outSize == 0) return s.n == 0;
  const size_t n = s.n < outSize - 1 ? s.n : outSize - 1;
  std::memcpy(out, s.p, n);
  out[n] = 0;
  return n == s.n;
}

// slash serves only as a flag for a closing row. Rows are tried in order, so an XML_KEYWORD_ANY
// row hides those behind it and also takes closing tags. The table must end in XML_KEYWORD_END,
// its only bound.
u32 MatchKeyword(const XMLKeyword* table, const char* slash, const char* tag) {
  if (!table) return XML_KEYWORD_NONE;
  for (const XMLKeyword* k = table; k->id != XML_KEYWORD_END; ++k) {
    if (k->id == XML_KEYWORD_ANY) return XML_KEYWORD_ANY;
    if (!k->name) continue;
    const char* name = k->name;
    // A closing row matches the keyword "/name".
    if (slash) {
      if (*name != '/') continue;
      ++name;
    }
    if (Str_CaseEqual(name, tag)) return k->id;
  }
  return XML_KEYWORD_NONE;
}

// Copies a name up to white space, ">" or "/" into the tag buffer.
const char* CopyName(XML* xml, const char* p, const char* end) {
  Writer w{xml->tag, xml->tag + XML_BUFFER_SIZE, true};
  while (p < end && !IsSpace(*p) && *p != '>' && *p != '/') w.Put(*p++);
  w.Terminate();
  return p;
}

// Takes the row apart into the tag, attribute and data buffers and counts its tags.
void TakeApart(XML* xml, const XMLKeyword* table) {
  xml->tag[0] = xml->attributes[0] = xml->data[0] = 0;
  // Counted per row: a plain opening tag gives opened 1 and closed 0, a self-closing one 1 and 1,
  // a closing tag 0 and 1.
  xml->opened = xml->closed = 0;
  xml->declaration = 0;
  xml->rowId = XML_KEYWORD_NONE;
  const char* p = xml->row;
  const char* const end = p + std::strlen(p);
  while (p < end) {
    if (p[0] == '<' && (p[1] == '?' || p[1] == '!')) {
      xml->declaration = 1;
      p += 2;
    } else if (p[0] == '<' && p[1] != '/') {
      xml->opened++;
      p = CopyName(xml, p + 1, end);
      char* d = xml->attributes;
      // The row holds no newlines any more, so these copies leave the line count alone.
      XML_CopyToIdentifier(xml, &p, &d, XML_COPY_TAG, 1, end, xml->attributes + XML_BUFFER_SIZE);
      while (p < end && (IsSpace(*p) || *p == '>')) ++p;
      d = xml->data;
      XML_CopyToIdentifier(xml, &p, &d, XML_COPY_TAG, 1, end, xml->data + XML_BUFFER_SIZE);
      xml->rowId = MatchKeyword(table, nullptr, xml->tag);
    } else if ((p[0] == '<' && p[1] == '/') || (p[0] == '/' && p[1] == '>')) {
      xml->closed++;
      const bool closingTag = p[0] == '<';
      p += 2;
      // Only a row that opened nothing takes the closing tag's name; a bare "/>" counts as closed
      // but matches no keyword.
      if (closingTag && xml->opened == 0) {
        while (p < end && IsSpace(*p)) ++p;
        p = CopyName(xml, p, end);
        xml->rowId = MatchKeyword(table, "/", xml->tag);
      }
    } else {
      ++p;
    }
  }
  xml->depth += xml->opened - xml->closed;
}

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c;
}

// Reads up to n numbers as "%f %f ..." would, in the C locale; returns how many.
int ScanFloats(const char* s, f32* out, int n) {
  int got = 0;
  for (; got < n; ++got) {
    char* e;
    const f32 v = strtof_l(s, &e, CLocale());
    // Stops at the first text that is no number: "1 2 x" fills two outputs, and "1,2" only one
    // because the comma is not skipped.
    if (e == s) break;
    out[got] = v;
    s = e;
  }
  return got;
}

// Reads up to n integers as "%d %d ..." would, clamped to [lo, hi].
template <class T>
int ScanInts(const char* s, T* out, int n, long lo, long hi) {
  int got = 0;
  for (; got < n; ++got) {
    char* e;
    long v = strtol_l(s, &e, 10, CLocale());
    if (e == s) break;
    // Clamped before the cast, so 70000 read into an s16 gives 32767 instead of wrapping.
    out[got] = (T)(v < lo ? lo : v > hi ? hi : v);
    s = e;
  }
  return got;
}

// Fetches the value of name as text into a reader-sized buffer.
bool ValueText(XML* xml, const char* name, char (&buf)[XML_BUFFER_SIZE]) {
  Span v;
  if (!FindValue(xml, name, &v)) return false;
  // The span lies in a reader buffer of the same size, so it fits and the result needs no check.
  CopySpan(v, buf, sizeof buf);
  return true;
}

// Notes the row's line and the name when its tag gives an attribute twice.
void NoteRepeatedAttribute(XML* xml) {
  Span n, v;
  for (const char* a = xml->attributes; (a = NextPair(a, &n, &v)) != nullptr;) {
    Span later, value;
    for (const char* b = a; (b = NextPair(b, &later, &value)) != nullptr;)
      if (later.n == n.n && Str_NCaseEqual(later.p, n.p, n.n)) {
        xml->repeatLine = xml->rowLine;
        CopySpan(n, xml->repeatName, sizeof xml->repeatName);
        return;
      }
  }
}

}  // namespace

int XML_Init(XML* xml, f32 version, const char* text, int length) {
  // Clears the flags as well, so XML_FLAG_LOWERCASE has to be set after this call.
  std::memset(xml, 0, sizeof *xml);
  xml->version = version;
  xml->text = text;
  xml->cursor = text;
  xml->length = (text && length > 0) ? (u32)strnlen(text, (size_t)length) : 0;
  xml->rowId = XML_KEYWORD_NONE;
  return 1;
}

const char* XML_SkipComment(XML* xml, const char* p) {
  const char* const end = xml->text + xml->length;
  // Passing the opening first keeps its own dashes from being taken for part of the closing mark.
  if (StartsWith(p, end, "<!--")) p += 4;
  while (p < end) {
    if (StartsWith(p, end, "-->")) return p + 3;
    if (*p == '\n') xml->line++;
    ++p;
  }
  return end;
}

int XML_CopyToIdentifier(XML* xml, const char** src, char** dst, int mode, int keepQuotes, const char* srcEnd,
                         char* dstEnd) {
  const char* s = SkipSpace(xml, *src, srcEnd);
  Writer w{*dst, dstEnd, true};
  while (s < srcEnd && *s && !AtStop(s, srcEnd, mode)) {
    const char c = *s++;
    if (IsQuote(c)) {
      // A kept opening quote keeps room for its closing quote, so a cut copy stays balanced.
      const bool kept = keepQuotes && w.Put(c, 1);
      // No stop string is looked for inside quotes, so x="a>b" is copied whole; an unclosed quote
      // runs on to srcEnd or a zero byte.
      while (s < srcEnd && *s && *s != c) {
        const char q = *s++;
        if (q == '\n')
          xml->line++;
        else if (q != '\r')
          w.Put(q, kept ? 1 : 0);
      }
      if (s < srcEnd && *s == c) {
        if (kept) w.Put(c);
        ++s;
      }
    } else if (c == '\n') {
      xml->line++;
      w.Put(' ');
    } else if (c != '\r') {
      w.Put(c);
    }
  }
  w.Terminate();
  *src = s;
  *dst = w.d;
  return w.fits ? 1 : 0;
}

namespace {

// The end of the text: a text cut short leaves elements open, which is said once.
void ReachEnd(XML* xml) {
  if (xml->endOfText) return;
  xml->endOfText = 1;
  if (xml->depth > 0)
    OSReport("XML: %s: the text ends at line %u inside %d open elements (cut short?)\n", ReportFile_Name(),
             xml->line + 1, xml->depth);
}

}  // namespace

int XML_GetRow(XML* xml, const XMLKeyword* table) {
  const char* const end = xml->text + xml->length;
  const char* p = xml->cursor;
  xml->row[0] = 0;
  // Returning here leaves tag, opened, closed and rowId as the previous row set them.
  if (!p || p >= end) {
    ReachEnd(xml);
    return 0;
  }
  Writer w{xml->row, xml->row + XML_BUFFER_SIZE, true};
  p = SkipSpace(xml, p, end);
  const u32 firstLine = xml->line + 1;
  xml->rowLine = firstLine;
  bool stray = false;
  while (p < end) {
    if (StartsWith(p, end, "<!--")) {
      p = SkipSpace(xml, XML_SkipComment(xml, p), end);
      xml->rowLine = xml->line + 1;
    } else if (*p == '<' && !(p + 1 < end && p[1] == '/')) {
      // The tag leaves room for its closing characters, so a cut row keeps its shape.
      char* d = w.d;
      if (!XML_CopyToIdentifier(xml, &p, &d, XML_COPY_TAG, 1, end, w.end - 3)) w.fits = false;
      w.d = d;
      while (p < end && (*p == '/' || *p == '>' || *p == '?')) w.Put(*p++);
      p = SkipSpace(xml, p, end);
      // The element's data up to the next tag; line breaks leave blanks.
      while (p < end && *p != '<') {
        const char c = *p++;
        if (c == '\n') {
          xml->line++;
          w.Put(' ');
        } else if (c != '\r') {
          w.Put(c);
        }
      }
      break;
    } else if (*p == '<') {  // "</"
      w.Put('<');
      w.Put('/');
      p += 2;
      char* d = w.d;
      if (!XML_CopyToIdentifier(xml, &p, &d, XML_COPY_TAG, 1, end, w.end - 1)) w.fits = false;
      w.d = d;
      if (p < end && *p == '>') w.Put(*p++);
      break;
    } else if (StartsWith(p, end, "/>") || StartsWith(p, end, "?>")) {
      w.Put(p[0]);
      w.Put(p[1]);
      p += 2;
      break;
    } else {
      // Text outside any tag: passed over up to the next tag.
      if (!stray) OSReport("XML: %s: text outside a tag at line %u skipped\n", ReportFile_Name(), xml->line + 1);
      stray = true;
      while (p < end && *p != '<') {
        if (*p == '\n') xml->line++;
        ++p;
      }
    }
  }
  w.Terminate();
  p = SkipSpace(xml, p, end);
  xml->cursor = p;
  if (!w.fits)
    OSReport("XML: %s: row at line %u is longer than %d bytes and was cut\n", ReportFile_Name(), firstLine,
             XML_BUFFER_SIZE - 1);
  // Runs before TakeApart, so the tag, attributes and data all come out in lower case, values
  // included.
  if (xml->flags & XML_FLAG_LOWERCASE) Str_ToLower(xml->row);
  TakeApart(xml, table);
  if (!xml->repeatLine) NoteRepeatedAttribute(xml);
  if (xml->depth > XML_MAX_DEPTH && !xml->deepReported) {
    xml->deepReported = 1;
    OSReport("XML: %s: elements nested deeper than %d at line %u\n", ReportFile_Name(), XML_MAX_DEPTH, firstLine);
  }
  // Comes after TakeApart because ReachEnd reads the depth: the last closing row must be counted
  // before open elements are reported.
  if (p >= end) ReachEnd(xml);
  // When only comments or stray text remained, the row is empty and the call gives 0.
  return xml->row[0] != 0;
}

void XML_SkipSection(XML* xml) {
  // An opening row starts at 1, a nested self-closing row adds 0 and the matching closing row
  // brings d to 0, leaving that row as the current one. A self-closing start reads nothing.
  int d = xml->opened - xml->closed;
  while (d > 0 && !xml->endOfText) {
    // A failed read may leave the old counts in place, so d must not be updated from them.
    if (!XML_GetRow(xml, nullptr)) break;
    d += xml->opened - xml->closed;
  }
}

int xml_TagData(XML* xml, const char* name, char* out, u32 outSize) {
  if (out && outSize) out[0] = 0;
  Span v;
  if (!FindValue(xml, name, &v)) return 0;
  CopySpan(v, out, outSize);
  return 1;
}

const char* xml_GetValue(const char* text, char* nameOut, u32 nameSize, char* valueOut, u32 valueSize) {
  Span n, v;
  const char* next = NextPair(text, &n, &v);
  CopySpan(n, nameOut, nameSize);
  CopySpan(v, valueOut, valueSize);
  return next;
}

// A value that is none of the four words gives 0 but still returns 1, so the result tells a
// missing name from a "no".
int XML_Tag1b(XML* xml, const char* name, int* out) {
  *out = 0;
  char buf[XML_BUFFER_SIZE];
  if (!ValueText(xml, name, buf)) return 0;
  *out =
      (Str_CaseEqual(buf, "yes") || Str_CaseEqual(buf, "on") || Str_CaseEqual(buf, "true") || Str_CaseEqual(buf, "1"))
          ? 1
          : 0;
  return 1;
}

int XML_Tag1z(XML* xml, const char* name, char* out, u32 outSize, bool lower) {
  if (out && outSize) out[0] = 0;
  Span v;
  if (!FindValue(xml, name, &v)) return 0;
  if (!CopySpan(v, out, outSize))
    OSReport("XML: %s: value of %s in <%s> cut to %u characters\n", ReportFile_Name(), name, xml->tag,
             outSize ? outSize - 1 : 0);
  if (lower && out && outSize) Str_ToLower(out);
  return 1;
}

// Text that is no number leaves 0 and still returns 1.
int XML_Tag1i(XML* xml, const char* name, int* out) {
  *out = 0;
  char buf[XML_BUFFER_SIZE];
  if (!ValueText(xml, name, buf)) return 0;
  ScanInts(buf, out, 1, INT_MIN, INT_MAX);
  return 1;
}

// "5 6" writes out[0] and out[1] and leaves out[2] and out[3] as the caller set them.
int XML_Tag4i(XML* xml, const char* name, int* out) {
  out[0] = 0;
  char buf[XML_BUFFER_SIZE];
  if (!ValueText(xml, name, buf)) return 0;
  ScanInts(buf, out, 4, INT_MIN, INT_MAX);
  return 1;
}

namespace {
// Clears all n outputs first, so a value with fewer numbers leaves zeros: "1 2" read as three
// gives 1, 2, 0.
int TagNf(XML* xml, const char* name, f32* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = 0.0f;
  char buf[XML_BUFFER_SIZE];
  if (!ValueText(xml, name, buf)) return 0;
  ScanFloats(buf, out, n);
  return 1;
}
}  // namespace

int XML_Tag1f(XML* xml, const char* name, f32* out) { return TagNf(xml, name, out, 1); }
int XML_Tag2f(XML* xml, const char* name, f32* out) { return TagNf(xml, name, out, 2); }
int XML_Tag3f(XML* xml, const char* name, f32* out) { return TagNf(xml, name, out, 3); }
int XML_Tag4f(XML* xml, const char* name, f32* out) { return TagNf(xml, name, out, 4); }

int XML_Tag3s(XML* xml, const char* name, s16* out) {
  out[0] = out[1] = out[2] = 0;
  char buf[XML_BUFFER_SIZE];
  if (!ValueText(xml, name, buf)) return 0;
  ScanInts(buf, out, 3, SHRT_MIN, SHRT_MAX);
  return 1;
}
