// The descriptor registry: the game's tuning records (a weapon, a camera, a mission,
// an AI class ...), typed, named and of fixed size, read from ".ddf" files and looked
// up by name CRC and type.
//
// Each type is registered once at start-up with its record size and a table of
// field descriptions (DescriptorEntry) giving, for every field, its kind, its place
// in the record, the XML attribute it is read from and its default. A text ".ddf"
// file is parsed with that table (or with the type's own parser); the compiled form
// (first word 0x1BADBABE) is copied record by record. Record data is kept in the
// stored layout: every multi-byte field is big-endian, so a parsed record holds the
// same bytes as a compiled file does, and callers read their records through the
// big-endian field types.
//
// Every record, type, keyword table and the record table itself live in the
// registry's own heap, "DescMgr Heap". Records are found through a 97-bucket table by
// name CRC; at most 1,000 descriptors are loaded at a time and at most 64 types can
// be registered.
#pragma once
#include "core/compiledform.h"
#include "core/types.h"
#include "core/xmlparse.h"

struct DynArray;
struct HashNode;
struct HashTab;
struct Heap;
class MemPool;

// The kind of one field description.
enum DescFieldKind : u32 {
  kDescGroup = 0,           // a group of fields read from one child element (not a field)
  kDescFloat = 1,           // f32
  kDescInt = 2,             // s32
  kDescAngle = 3,           // f32: degrees in the text, radians in the record
  kDescCosAngle = 4,        // f32: the cosine of an angle given in degrees
  kDescCosHalfAngle = 5,    // f32: the cosine of half an angle given in degrees
  kDescVector = 6,          // three f32
  kDescBool = 7,            // s32, 0 or 1
  kDescFloatNoDefault = 8,  // f32, no default written
  kDescCrc = 9,             // u32: CRC-32 of the lower-cased text
  kDescLodCrc = 10,         // `length` u32: CRCs of the name and of its "_lodN" forms
  kDescString = 11,         // `length` characters, terminator included
  kDescColour = 12,         // four f32 r, g, b, a from four integers 0 to 255
  kDescEnum = 13,           // s32: index of the text in `names`
  kDescBitField = 14,       // s32: mask of the words of the text found in `names`
  kDescConverted = 15,      // u32: `convert` of the lower-cased text
};

// One field description of a type's table.
struct DescriptorEntry {
  u32 kind;                                      // DescFieldKind
  u32 offset;                                    // byte offset in the record (in the element, for fields of a list)
  const char* name;                              // the XML attribute; for a group, the XML tag of its element
  const char* select;                            // groups: the attribute whose value picks the element, or null
  const char** names;                            // enumeration, bit field or selectable group names
  s32 count;                                     // number of names, or a list group's capacity in elements
  u32 countOffset;                               // list groups: byte offset in the record of the s32 element counter
  u32 length;                                    // list stride in bytes; string capacity; number of LOD CRCs
  unsigned (*convert)(const char* text);         // kind 15
  void (*reverseConvert)(int value, char* out);  // kind 15, the text of a value (not used here)
  f32 defaultFloat;                              // kinds 1, 3, 4, 5 (degrees for 4 and 5, radians for 3)
  u32 defaultWord;                               // kinds 2, 7, 9, 13, 14, 15; kind 12 as 0xAARRGGBB
  f32 defaultVector[3];                          // kind 6
  f32 minimum, maximum, step;                    // the value's range (read for types whose ranges are kept)
};

// A field description of that kind, place and attribute; every other member is zero.
constexpr DescriptorEntry DescEntry(u32 kind, u32 offset, const char* name) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  return e;
}

// The common field descriptions: a plain group's tag, and a field of a kind with its
// default (a float, a word of the integer, boolean and name kinds, a vector).
constexpr DescriptorEntry DescGroupEntry(const char* tag) { return DescEntry(kDescGroup, 0, tag); }
constexpr DescriptorEntry DescFloatEntry(u32 offset, const char* name, f32 value) {
  DescriptorEntry e = DescEntry(kDescFloat, offset, name);
  e.defaultFloat = value;
  return e;
}
constexpr DescriptorEntry DescWordEntry(u32 kind, u32 offset, const char* name, u32 value) {
  DescriptorEntry e = DescEntry(kind, offset, name);
  e.defaultWord = value;
  return e;
}
constexpr DescriptorEntry DescVectorEntry(u32 offset, const char* name, f32 x, f32 y, f32 z) {
  DescriptorEntry e = DescEntry(kDescVector, offset, name);
  e.defaultVector[0] = x;
  e.defaultVector[1] = y;
  e.defaultVector[2] = z;
  return e;
}

// An angle written in degrees: radians in the record (the default given in radians), or
// the cosine (the default given in degrees).
constexpr DescriptorEntry DescAngleEntry(u32 offset, const char* name, f32 radians) {
  DescriptorEntry e = DescEntry(kDescAngle, offset, name);
  e.defaultFloat = radians;
  return e;
}
constexpr DescriptorEntry DescCosAngleEntry(u32 offset, const char* name, f32 degrees) {
  DescriptorEntry e = DescEntry(kDescCosAngle, offset, name);
  e.defaultFloat = degrees;
  return e;
}

// The entry with the range and editing step an editor offers for its value.
constexpr DescriptorEntry DescRanged(DescriptorEntry e, f32 minimum, f32 maximum, f32 step) {
  e.minimum = minimum;
  e.maximum = maximum;
  e.step = step;
  return e;
}

// A list group: up to `capacity` elements of `stride` bytes from `offset`, read from the
// child elements of that tag, their number counted in the s32 at `countOffset`; the
// entries that follow give the fields of one element.
constexpr DescriptorEntry DescListEntry(const char* tag, u32 offset, u32 stride, s32 capacity, u32 countOffset) {
  DescriptorEntry e = DescEntry(kDescGroup, offset, tag);
  e.count = capacity;
  e.countOffset = countOffset;
  e.length = stride;
  return e;
}

constexpr u32 kDescMgrHeapSize = 0x80000;  // the size the game creates the registry with
constexpr int kDescMaxTypes = 64;
constexpr u32 kDescBuckets = 97;
constexpr int kDescMaxRecords = 1000;
// Keyword ids of the registry's table (types take the ids 0 to 63) and of a type's
// closing tag in its own table.
constexpr u32 kDescKeywordRoot = 64;     // "descriptors"
constexpr u32 kDescKeywordRootEnd = 65;  // "/descriptors"
constexpr u32 kDescKeywordClose = 999;   // "/" + type name
// A compiled record: a 20-byte header (name CRC, type id, group, owned flag, zero,
// data pointer) and the data size, all big-endian, then the data.
constexpr u32 kDescCompiledMagic = kCompiledFormMagic;
constexpr u32 kDescCompiledHeader = 20;
constexpr u32 kDescCompiledRecordHead = kDescCompiledHeader + 4;

class DescMgr {
 public:
  typedef int (*ParseFn)(XML* xml, void* record);
  typedef void (*RecordFn)(void* record);

  struct DescType {
    s32 id;            // the CRC-32 of the tag name, by convention
    u32 size;          // record bytes
    const char* name;  // the XML tag
    ParseFn parse;     // own parser (returns the name CRC), or null
    RecordFn fixup;    // or null
    s32 entryCount;
    const DescriptorEntry* entries;
    s32 keywordCount;      // group entries + 2
    XMLKeyword* keywords;  // (j, group tag) ..., (999, closing tag), end; null without groups
    RecordFn flip;         // byte-order swap of a record (records are kept stored-order: never called)
    char* closeTag;        // the text of the closing keyword
    bool keepInRange;      // records read are brought into the table's ranges (KeepInRange)
  };

  struct DescRecord {
    u32 nameCrc;
    s32 typeId;
    s32 group;  // data base group (text files) or as stored (compiled files)
    s16 owned;  // the data is freed with the record
    s16 zero;
    void* data;
  };

  // Makes the registry once (a second call does nothing). heapSize is the console
  // size of its heap.
  static void Create(unsigned heapSize);
  // Frees every descriptor, type and table, the heap, and the singleton.
  static void Destroy();

  // Appends a type. At most 64 types; a table whose fields do not fit the record is
  // refused with a console line.
  static void RegisterType(int id, const char* name, ParseFn parse, RecordFn fixup, int size,
                           const DescriptorEntry* entries, int count, RecordFn flip);

  // Parses a text ".ddf" file; its descriptors join the given group.
  static void AddXML(const char* text, int length, int group);
  // Loads a compiled ".ddf" file. Every size is checked against the bytes given: a bad
  // file gets a console line and 0, and the records before the fault stay loaded.
  static int LoadFile(const char* data, int size);

  // The data of the descriptor named crc when its type is `type` (any type for -1);
  // null for crc 0, an unknown name or another type.
  static void* FindID(u32 crc, int type);
  // FindID of the CRC of name, which must be given in lower case.
  static void* FindName(const char* name, int type);
  // A reference field that a fix-up resolves in place: the data of the descriptor
  // named ref (the CRC as read), else the loaded descriptor of that type at the guest
  // address ref (a field resolved by an earlier run); null when neither.
  static void* FindRef(u32 ref, int type);
  // Writes up to max data pointers of the descriptors of that type, in table order
  // (bucket by bucket, newest first); returns how many.
  static int FindAllByType(int type, void** out, int max);
  static int CountByType(int type);
  // Runs every type's fix-up function over every loaded descriptor of that type.
  static void Fixup();
  // From now on every record of the type read from a file, text or compiled, is brought
  // into the ranges of its table: a number beyond the range of its entry is clamped to it,
  // one that is not a number takes the entry's default (without a range: a number that is
  // not finite), an enumeration outside its names takes its default and a list count
  // outside the list's capacity is clamped. One console line names the file, the record
  // and the first values changed.
  static void KeepInRange(int type);
  // Removes every descriptor of the group.
  static void Flush(int group);
  static void Dump();

  // Writes the defaults of count entries into record + offset.
  static void SetDefaults(void* record, const DescriptorEntry* entries, int count, int offset);
  // Fills record from the rows of one descriptor element with the type's table; the
  // reader stands on the descriptor's opening row.
  static void ParseXMLDescriptor(XML* xml, void* record, DescType* type, const char* name);

  // The registered type of that id, or null.
  static DescType* GetType(int id);
  // Calls fn for every loaded record in table order, hidden ones included.
  static void ForEachRecord(void (*fn)(const DescRecord* record, void* user), void* user);
  static Heap* GetHeap() { return mpMgr ? mpMgr->mHeap : nullptr; }

  static DescMgr* mpMgr;

 private:
  DescMgr() = default;
  bool Insert(u32 crc, s32 typeId, s32 group, s16 owned, void* data);
  void FreeRecord(DescRecord* record);
  void RemoveNode(HashNode* node);
  // Parses one descriptor and inserts it; its name CRC, or 0 when it was not kept.
  u32 ParseDescriptor(XML* xml, int typeIndex, int group);
  DescType* TypeAt(int index) const;
  int NumTypes() const;

  u32 mHeapSize = 0;
  Heap* mHeap = nullptr;
  DynArray* mTypes = nullptr;
  XMLKeyword* mKeywords = nullptr;  // kDescMaxTypes + 3 slots
  HashTab* mRecords = nullptr;
  MemPool* mPool = nullptr;
};
