// The string table: every text the player reads, looked up by its string id (the
// CRC-32 of its lower-cased key) in the table of the current language.
//
// A language file comes either as text (alternating key and text lines, button
// tokens such as TXT_BUT_CONFIRM replaced by one control byte each) or in its
// compiled form (first word 0x1BADBABE, then id, length and text records, already
// expanded). All texts and the table itself live in the table's own heap.
#pragma once
#include "core/compiledform.h"
#include "core/qorncrc32.h"
#include "core/types.h"

struct Heap;
struct HashFixed;

// First word of every compiled text file (big-endian on disc).
constexpr u32 kCompiledTextMagic = kCompiledFormMagic;

// Lines of a string file, and texts after expansion, are shorter than this; longer
// ones are cut.
constexpr u32 kStringLineMax = 4096;
// Keys are cut to this many characters.
constexpr u32 kStringKeyMax = 127;

// The id of the title text that "TXT_TITLENAME" expands to.
constexpr u32 kTitleNameId = CrcLower("TXT_TITLENAME");
static_assert(kTitleNameId == 0x7AD41059u);

class StringMgr {
 public:
  // A table of maxStrings entries in a heap of sizeKB kilobytes.
  StringMgr(unsigned sizeKB, unsigned maxStrings);
  ~StringMgr();
  StringMgr(const StringMgr&) = delete;
  StringMgr& operator=(const StringMgr&) = delete;

  // The text stored under id; the empty text when there is none (never null).
  const char* GetString(unsigned id) const;
  // Adds the strings of a text-form file.
  void ParseStrings2Mem(const void* text, unsigned size);
  // Adds the strings of a compiled file.
  void LoadStrings2Mem(const void* data, unsigned size);
  // Writes the token-expanded form of in to out, which holds kStringLineMax bytes;
  // the result is cut to kStringLineMax - 1 characters.
  void ParseString(char* out, const char* in);

  Heap* GetHeap() const { return mHeap; }
  u32 NumStrings() const;

 private:
  // Copies text into the heap under id, replacing an earlier text of the same id.
  void AddString(u32 id, const char* text, u32 length);

  u32 mHeapSize;  // bytes, as the console counts them
  Heap* mHeap;
  u32 mCapacity;
  HashFixed* mTable;
  char mEmpty[1];
};

// The length of a text in bytes.
int ucChar_Length(const char* text);
