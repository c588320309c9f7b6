// The XML row reader: reads the engine's XML-like text data files (descriptors,
// archetypes and a few game files) one row at a time.
//
// A row is one opening tag with its attributes and the text that follows it up to
// the next "<", or one closing tag. Each row's tag is matched against the caller's
// keyword table, and the row is taken apart into a tag, an attribute and a data
// buffer from which the typed readers fetch named values. The reader is not a
// validating parser: it accepts the simple form the data files use, and it never
// reads outside the text or writes outside its buffers (an over-long row is cut
// with a console line).
#pragma once
#include <cstddef>

#include "core/types.h"

constexpr u32 XML_KEYWORD_END = 0x8000DEAD;   // ends a keyword table
constexpr u32 XML_KEYWORD_NONE = 0x8001DEAD;  // row id when no keyword matched
constexpr u32 XML_KEYWORD_ANY = 0x8002DEAD;   // matches any tag

constexpr u32 XML_FLAG_LOWERCASE = 1u;  // lower-case each row before taking it apart
constexpr int XML_BUFFER_SIZE = 4096;
constexpr int XML_MAX_DEPTH = 1000;  // deeper nesting gets one console line (the reader goes on)

// Stop strings of XML_CopyToIdentifier.
enum XMLCopyMode {
  XML_COPY_WORD = 0,  // space or tab
  XML_COPY_LINE = 1,  // carriage return or newline
  XML_COPY_TAG = 2,   // "</", "/>" or ">"
};

struct XMLKeyword {
  u32 id;
  const char* name;
};

// The reader state; callers keep it on their stack.
struct XML {
  u32 flags;           // XML_FLAG_LOWERCASE
  f32 version;         // given to XML_Init, not used by the reader
  const char* text;    // start of the text
  const char* cursor;  // where the next row starts
  u32 length;          // bytes of text (up to the first zero byte)
  u32 rowId;           // id of the keyword the current row matched, XML_KEYWORD_NONE when none
  u32 line;            // newlines passed so far
  u32 rowLine;         // the line the current row begins on, from 1
  char row[XML_BUFFER_SIZE];
  int opened;                        // opening tags in the current row
  int closed;                        // closing tags in the current row
  int depth;                         // running sum of opened - closed
  int declaration;                   // the row began with "<?" or "<!"
  int endOfText;                     // the cursor reached the end of the text
  int deepReported;                  // the line about nesting past XML_MAX_DEPTH was printed
  char tag[XML_BUFFER_SIZE];         // tag name (a closing row: the name after "</")
  char attributes[XML_BUFFER_SIZE];  // the tag's text after its name
  char data[XML_BUFFER_SIZE];        // the element's text after the tag
  // The first row since repeatLine was last cleared (0) whose tag gives an attribute twice:
  // its line and the attribute's name. The reader takes the first value of such a name.
  u32 repeatLine;
  char repeatName[64];
};

// Starts reading length bytes of text (less when a zero byte comes first). Returns 1.
int XML_Init(XML* xml, f32 version, const char* text, int length);

// Reads the next row and matches its tag against table (may be null). Returns 1 when
// a row was read, 0 when the text held no further row (endOfText is then set; it is
// also set together with the last row).
int XML_GetRow(XML* xml, const XMLKeyword* table);

// Called on an opening row: reads rows until the one that closes that element.
void XML_SkipSection(XML* xml);

// The position behind the next "-->" after p (or the end of the text), counting newlines.
const char* XML_SkipComment(XML* xml, const char* p);

// Skips white space at *src, then copies from *src to *dst until the source reaches
// one of the mode's stop strings, srcEnd or a zero byte. Quoted parts are copied
// whole (their quotes only with keepQuotes). Line breaks are never copied (outside
// quotes they leave a blank so words stay apart) and are counted. The copy never
// writes at or beyond dstEnd: what does not fit is passed over. Both pointers are
// left where they stopped and the copy is terminated. Returns 1 when everything
// fitted, 0 when the copy was cut.
int XML_CopyToIdentifier(XML* xml, const char** src, char** dst, int mode, int keepQuotes, const char* srcEnd,
                         char* dstEnd);

// Looks name up (ignoring case) in the attribute pairs, then the whole data when name
// is the tag, then the data's pairs; copies the first match (cut to outSize - 1
// characters) into out. Returns 1 when found.
int xml_TagData(XML* xml, const char* name, char* out, u32 outSize);

// Reads one name=value pair of text into the outputs (each cut to its size). Returns
// the position behind it, or null when text holds no further pair.
const char* xml_GetValue(const char* text, char* nameOut, u32 nameSize, char* valueOut, u32 valueSize);

// Typed readers: set the outputs to their defaults, then parse the value of name.
// Each returns 1 when the value was found and 0 otherwise. Numbers are read in the
// C locale whatever the host's locale is.
int XML_Tag1b(XML* xml, const char* name, int* out);  // "yes", "on", "true" or "1" give 1
int XML_Tag1z(XML* xml, const char* name, char* out, u32 outSize, bool lower);
int XML_Tag1i(XML* xml, const char* name, int* out);
int XML_Tag4i(XML* xml, const char* name, int* out);  // out[0] defaults to 0, the others keep theirs
int XML_Tag1f(XML* xml, const char* name, f32* out);
int XML_Tag2f(XML* xml, const char* name, f32* out);
int XML_Tag3f(XML* xml, const char* name, f32* out);
int XML_Tag4f(XML* xml, const char* name, f32* out);
int XML_Tag3s(XML* xml, const char* name, s16* out);

// The text form for a character array: the buffer's size bounds the copy.
template <size_t N>
inline int XML_Tag1z(XML* xml, const char* name, char (&out)[N], bool lower) {
  return XML_Tag1z(xml, name, out, (u32)N, lower);
}
