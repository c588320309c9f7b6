#include "resources/stringmgr.h"

#include <cstring>

#include "core/bigendian.h"
#include "core/hashfixed.h"
#include "core/heapsizes.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"

namespace {

constexpr const char* kHeapName = "StringMgr Heap";

struct ButtonToken {
  const char* token;
  u8 code;
};

// Codes 0x01 and 0x02 name both the shape buttons and the confirm / cancel roles.
constexpr ButtonToken kButtonTokens[] = {
    {"TXT_BUT_CROSS", 0x01},  {"TXT_BUT_SQUARE", 0x02},    {"TXT_BUT_TRIANGLE", 0x03}, {"TXT_BUT_CONFIRM", 0x01},
    {"TXT_BUT_CANCEL", 0x02}, {"TXT_BUT_CIRCLE", 0x04},    {"TXT_BUT_LEFT", 0x10},     {"TXT_BUT_UP_LEFT", 0x11},
    {"TXT_BUT_UP", 0x12},     {"TXT_BUT_UP_RIGHT", 0x13},  {"TXT_BUT_RIGHT", 0x14},    {"TXT_BUT_DOWN_RIGHT", 0x15},
    {"TXT_BUT_DOWN", 0x16},   {"TXT_BUT_DOWN_LEFT", 0x17}, {"TXT_BUT_OFF", 0x18},      {"TXT_BUT_ON", 0x19},
    {"TXT_BUT_L1", 0x1A},     {"TXT_BUT_L2", 0x1B},        {"TXT_BUT_R1", 0x1C},       {"TXT_BUT_R2", 0x1D},
};

constexpr char kTokenPrefix[] = "TXT_";
constexpr u32 kTokenPrefixLen = sizeof(kTokenPrefix) - 1;
constexpr char kTitleToken[] = "TXT_TITLENAME";

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool IsTokenChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Appends to a bounded output, dropping what does not fit.
struct Out {
  char* p;
  u32 len;
  void Put(const char* s, u32 n) {
    const u32 room = kStringLineMax - 1 - len;
    if (n > room) n = room;
    std::memcpy(p + len, s, n);
    len += n;
  }
  void Put(char c) { Put(&c, 1); }
};

// Splits a buffer into lines: any run of CR and LF ends a line, so empty lines never
// come out. Blanks at the start of a line are skipped.
struct LineReader {
  const char* p;
  const char* end;
  // The next line as [begin, begin + length); false at the end of the buffer.
  bool Next(const char** begin, u32* length) {
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    if (p >= end) return false;
    const char* s = p;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    const char* e = p;
    while (s < e && (*s == ' ' || *s == '\t')) ++s;
    *begin = s;
    *length = (u32)(e - s);
    return true;
  }
};

}  // namespace

StringMgr::StringMgr(unsigned sizeKB, unsigned maxStrings)
    : mHeapSize(sizeKB * 1024u), mHeap(nullptr), mCapacity(maxStrings), mTable(nullptr), mEmpty{0} {
  // The heap holds the table's nodes as well as the texts: it scales like every heap
  // of native records (the size table says so).
  const u32 scale = HeapSize_Get(kHeapName) / 0x20000u;
  mHeap = Heap_NewInMem2(mHeapSize * scale, kHeapName, 3);
  if (!mHeap) {
    OSReport("StringMgr: cannot make the %u KB heap\n", sizeKB);
    return;
  }
  HeapScope scope(mHeap);
  mTable = HashFixed_New(maxStrings / 5 ? maxStrings / 5 : 1, maxStrings);
  if (!mTable) OSReport("StringMgr: cannot make the table of %u strings\n", maxStrings);
}

StringMgr::~StringMgr() {
  // Table and texts live in the heap and go with it.
  Heap_Delete(mHeap);
  mHeap = nullptr;
  mTable = nullptr;
}

u32 StringMgr::NumStrings() const { return mTable ? HashFixed_NumEntries(mTable) : 0; }

const char* StringMgr::GetString(unsigned id) const {
  if (mTable) {
    if (const char* s = static_cast<const char*>(HashFixed_Find(mTable, id))) return s;
  }
  return mEmpty;
}

void StringMgr::AddString(u32 id, const char* text, u32 length) {
  if (!mTable) return;
  HeapScope scope(mHeap);
  char* copy = static_cast<char*>(_Mem_Alloc(length + 1));
  if (!copy) {
    OSReport("StringMgr: no room for string 0x%08X (%u bytes)\n", id, length + 1);
    return;
  }
  std::memcpy(copy, text, length);
  copy[length] = 0;
  if (char* old = static_cast<char*>(HashFixed_Find(mTable, id))) {
    Mem_Free(old);
    HashFixed_Insert(mTable, id, copy);  // the same node takes the new text
    return;
  }
  if (HashFixed_NumEntries(mTable) >= mCapacity) {
    OSReport("StringMgr: table full (%u strings), string 0x%08X dropped\n", mCapacity, id);
    Mem_Free(copy);
    return;
  }
  HashFixed_Insert(mTable, id, copy);
}

void StringMgr::ParseString(char* out, const char* in) {
  Out o{out, 0};
  const char* p = in;
  for (;;) {
    const char* t = std::strstr(p, kTokenPrefix);
    if (!t) break;
    o.Put(p, (u32)(t - p));
    const ButtonToken* best = nullptr;
    u32 bestLen = 0;
    for (const ButtonToken& b : kButtonTokens) {
      const u32 n = (u32)std::strlen(b.token);
      if (n > bestLen && StartsWith(t, b.token)) {
        best = &b;
        bestLen = n;
      }
    }
    if (best) {
      o.Put((char)best->code);
      p = t + bestLen;
    } else if (StartsWith(t, kTitleToken)) {
      const char* title = static_cast<const char*>(mTable ? HashFixed_Find(mTable, kTitleNameId) : nullptr);
      if (title)
        o.Put(title, (u32)std::strlen(title));
      else
        o.Put(kTitleToken, sizeof(kTitleToken) - 1);
      p = t + sizeof(kTitleToken) - 1;
    } else {
      const char* e = t + kTokenPrefixLen;
      while (IsTokenChar(*e)) ++e;
      o.Put(t, (u32)(e - t));
      p = e;
    }
  }
  // The rest after the last token is kept whole, even a single character.
  o.Put(p, (u32)std::strlen(p));
  out[o.len] = 0;
}

void StringMgr::ParseStrings2Mem(const void* text, unsigned size) {
  const char* data = static_cast<const char*>(text);
  if (!data || size == 0) {
    OSReport("StringMgr: %s holds no strings\n", ReportFile_Name());
    return;
  }
  const u8 first = (u8)data[0];
  if (first == 0x80 || first == 0x81) {
    OSReport("StringMgr: %s begins with the byte 0x%02X of no string table; not read\n", ReportFile_Name(), first);
    return;
  }

  // Zero bytes after the text (a buffer's padding) are no entry.
  while (size > 0 && data[size - 1] == 0) --size;
  char line[kStringLineMax];
  char expanded[kStringLineMax];
  LineReader reader{data, data + size};
  const char* s;
  u32 n;
  u32 id = 0;
  bool haveKey = false;
  // A line's text is kept whatever bytes it holds (authors may write the control codes of the
  // button glyphs themselves); a zero byte ends the text stored.
  while (reader.Next(&s, &n)) {
    if (n >= kStringLineMax) {
      OSReport("StringMgr: %s: line of %u characters cut to %u\n", ReportFile_Name(), n, kStringLineMax - 1);
      n = kStringLineMax - 1;
    }
    if (!haveKey) {
      if (n == 0 || s[0] == '#') continue;  // comment
      haveKey = true;
      char key[kStringKeyMax + 1];
      const u32 k = n < kStringKeyMax ? n : kStringKeyMax;
      for (u32 i = 0; i < k; ++i) {
        const char c = s[i];
        key[i] = (c >= 'A' && c <= 'Z') ? (char)(c + 0x20) : c;
      }
      key[k] = 0;
      id = Str_Crc32(key);
      continue;
    }
    haveKey = false;
    std::memcpy(line, s, n);
    line[n] = 0;
    ParseString(expanded, line);
    AddString(id, expanded, (u32)std::strlen(expanded));
  }
  if (haveKey) OSReport("StringMgr: %s ends with a key that has no text\n", ReportFile_Name());
}

void StringMgr::LoadStrings2Mem(const void* data, unsigned size) {
  const u8* p = static_cast<const u8*>(data);
  if (!p || size < 4 || be_load<u32>(p) != kCompiledTextMagic) {
    OSReport("StringMgr: %s is not a compiled string file\n", ReportFile_Name());
    return;
  }
  u32 pos = 4;
  while (pos < size) {
    if (size - pos < 8) {
      OSReport("StringMgr: %s: compiled string file cut short at byte %u\n", ReportFile_Name(), pos);
      return;
    }
    const u32 id = be_load<u32>(p + pos);
    const u32 length = be_load<u32>(p + pos + 4);
    pos += 8;
    if (length == 0 || length > size - pos) {
      OSReport("StringMgr: %s: bad length %u of string 0x%08X at byte %u\n", ReportFile_Name(), length, id, pos - 4);
      return;
    }
    const char* text = reinterpret_cast<const char*>(p + pos);
    u32 n = 0;
    while (n < length && text[n]) ++n;
    AddString(id, text, n);
    pos += length;
  }
}

int ucChar_Length(const char* text) { return text ? (int)std::strlen(text) : 0; }
