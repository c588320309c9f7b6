// Component parameter tables and property records.
//
// Every component class has a parameter block: a fixed-size record of tuning values
// filled from data in two layers. An archetype gives each of its components a default
// block; a placed object of level data (a rom instance) may override single values
// through a chain of property records. Both layers go through one table per class, an
// array of ComponentStructDescEntry naming each field by the CRC-32 of its parameter
// name with its type code and offset.
//
// Parameter blocks are byte images in the stored layout: every multi-byte field is
// big-endian, and list fields (codes 6 and 9) hold the 32-bit guest address of a
// ComponentListHeader. A compiled archetype file carries blocks byte for byte, and a
// component reads its block through the big-endian field types.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

class ComponentContainer;

struct RomInstance;
struct XML;

// The type codes of parameter fields (the same numbers in the tables, in the property
// records and in the archetype text reader).
enum ComponentParamType : u32 {
  kParamWord = 0,           // a 32-bit word (text: a float)
  kParamFloat = 1,          // f32
  kParamInt = 2,            // integer, CRC, boolean or packed colour word
  kParamVector = 3,         // three f32
  kParamWord4 = 4,          // a 32-bit word (text: a float)
  kParamString = 5,         // zero-terminated text
  kParamList = 6,           // guest address of a list of CRC words
  kParamMarker = 7,         // position x, y, z then quaternion x, y, z, w
  kParamBox = 8,            // box minimum x, y, z then maximum x, y, z
  kParamTable = 9,          // guest address of a table (rows of one word per column)
  kParamFlag = 10,          // the entry's mask bits of a 32-bit word
  kParamAngle = 11,         // f32 radians (degrees in the data)
  kParamCosAngle = 12,      // f32 cosine of an angle in degrees
  kParamCosHalfAngle = 13,  // f32 cosine of half an angle in degrees
  kParamColour = 14,        // three f32 in 0 to 1
  kParamColourAlpha = 15,   // four f32 in 0 to 1
  kParamConverted = 16,     // a word the entry's converter makes of a list
  // Codes above 16 copy one word, as code 0 does.
};

// The value of a list field: a count, then the items (CRC words for a plain list; for a
// table `count` rows of one word per column, rows one after another).
struct ComponentListHeader {
  be_u32 count;
  be_u32* Items() { return reinterpret_cast<be_u32*>(this + 1); }
  const be_u32* Items() const { return reinterpret_cast<const be_u32*>(this + 1); }
};
static_assert(sizeof(ComponentListHeader) == 4);

// The list a list field's value (a guest address) points to, with its item count, when the
// count word and `count` items of 4 bytes lie in console memory; else null with a count of 0
// (also for address 0 and for more than 0x10000 items).
const ComponentListHeader* Component_List(u32 address, s32* count);

// One field of a component class's parameter table (static tables, one per class).
struct ComponentStructDescEntry {
  u32 name;                                           // CRC-32 of the lower-case parameter name
  u32 type;                                           // ComponentParamType
  u32 offset;                                         // byte offset in the parameter block
  u32 mask;                                           // code 10: the flag bits; else 0
  int (*converter)(const ComponentListHeader* list);  // code 16; else null
  u32 size;  // lists: bytes of one item (a table row); code 5: the text's capacity; else 0
};

// A property record of a rom instance's component area (stored, big-endian, 4-byte
// aligned). Kind 0 begins a component (data word 0 is its type CRC); any other kind
// sets a parameter of the component begun last.
struct ComponentHeader {
  be_u32 name;  // kind 0: the component's name; otherwise the parameter's name
  u8 kind;
  u8 flags;     // bit 7: the last record of the chain
  be_u16 size;  // distance in bytes to the next record
};
static_assert(sizeof(ComponentHeader) == 8);
static_assert(offsetof(ComponentHeader, kind) == 4 && offsetof(ComponentHeader, size) == 6);

constexpr u8 kComponentHeaderLast = 0x80;

// The data of a record (the header's address + 8).
void* ComponentHeader_Data(const ComponentHeader* h);
// The next record: null after the last one, and null (with a console line) for a
// distance that cannot lead to a further record (below 8 bytes or not a multiple of 4).
const ComponentHeader* ComponentHeader_Next(const ComponentHeader* h);
// Bytes of data a record carries (its distance less the header).
u32 ComponentHeader_DataBytes(const ComponentHeader* h);

// Makes the chain of records in `bytes` bytes at `first` safe to walk, in place: the
// first record whose distance would leave the area (or is below 8 bytes, or not a
// multiple of 4) becomes the last one, and the last record's distance is set to the
// bytes left when it claims more, so every record's data lies inside the area. Prints a
// console line for each record it had to end. Repeating it changes nothing. Returns
// first, or null when not even one record header fits.
const ComponentHeader* ComponentHeader_CheckChain(void* first, u32 bytes);

// The component property records of a rom instance, checked as above against its entry
// area, or null when it has none.
const ComponentHeader* RomInstance_ComponentChain(const RomInstance* ri);

// Applies property records to a parameter block: from `first` up to the next kind-0
// record (or the end of the chain), each record whose name is in the table (the first
// entry of that name) writes its value at the entry's offset by the entry's code.
void Component_InitStruct(void* block, const ComponentHeader* first, unsigned int count,
                          ComponentStructDescEntry* table);
// A record that Component_InitStruct cannot apply gets one console line and leaves the field as
// it was: a parameter name the table lacks, data shorter than the field's code takes,
// a flag word other than 0 or 1, and a float field's word that is no float of a parameter (not
// finite, a subnormal as a whole number's bits make, or beyond 1e-10 to 1e10 in size). The line
// names the owner set here (the container building its components and the component's name),
// else "a parameter block"; the container sets it around each component's LoadParams.
void Component_SetRecordOwner(const ComponentContainer* owner, u32 component);
// After Component_InitStruct over `block`, whose words were `before`: each word of a parameter
// of the component type that has a bound (objects/componentbounds.h) and that the records
// changed to one its bound refuses gets the line of a record that cannot be applied (naming
// the owner set above) and is put back.
void Component_CheckBounds(u32 type, const ComponentStructDescEntry* table, int count, u8* block, const u8* before);

// Why a field of a parameter block as an archetype stores it cannot stand, or null: a float of
// a float field (codes 1, 3, 7, 8) that no parameter holds, an angle (codes 11 to 13, kept
// converted) that is not finite, or a word its bound refuses. *word gets the index of the word
// at fault within the field.
const char* Component_StoredFault(u32 type, const ComponentStructDescEntry& e, const u8* field, u32* word);

// The text of a name key for a console line: the name the table of parameter bounds or a
// text read so far gives, else the key.
const char* Component_NameText(u32 crc);

// Why a parameter table would write outside a block of `size` bytes (or a code-16
// entry has no converter), or null when it is sound.
const char* Component_CheckTable(u32 size, const ComponentStructDescEntry* table, int count);

// The first entry of the table with that name, or null.
const ComponentStructDescEntry* Component_FindEntry(const ComponentStructDescEntry* table, int count, u32 name);

// How the "value" text of a code-2 field is read (the archetype row keyword decides).
enum ComponentWordText {
  kWordTextBool,   // a boolean, 1 or 0
  kWordTextInt,    // an integer
  kWordTextCrc,    // the CRC-32 of the (lower-cased) text
  kWordTextColor,  // four integers a, b, c, d packed as a + b << 8 + c << 16 + d << 24
};

// Writes the value of an archetype parameter row into the field, for every code but the
// list codes 6, 9 and 16 (the archetype reader builds those row by row). Code 5 text is
// cut to the field's capacity and to the block. False, with the field as it was, for an
// integer or colour row whose text is not whole decimal numbers within 32 bits (one for an
// integer, up to four for a colour), and for a float row whose text is not finite numbers
// (as many as the code takes, fewer leaving the rest 0); the reader says so, naming the row.
bool Component_ReadTextValue(XML* xml, ComponentWordText wordForm, u8* block, u32 blockSize,
                             const ComponentStructDescEntry& e);

// Byte-to-colour divisor and degree-to-radian factor of the conversions.
constexpr f32 kParamColourScale = 255.0f;
constexpr f32 kParamDegToRad = 0.017453292f;
