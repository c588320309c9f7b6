/*
 * Fills component parameter blocks, kept big-endian for the guest, from either a chain of binary
 * records or XML rows. In both cases a table entry gives a field's place and type, and a refused
 * value leaves its field as it was; the binary path reports the refusal, the text path returns
 * false. Raw chains go through ComponentHeader_CheckChain first, so that ComponentHeader_Next
 * stays inside their area. Component_CheckTable has to pass before Component_InitStruct, which is
 * not told the block's size. Component_CheckBounds then compares a filled block with an earlier
 * copy and takes back changes outside a parameter's bounds. Reports name the owner last given to
 * Component_SetRecordOwner.
 */
#include "objects/components.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "core/guest.h"
#include "core/reversecrc32mgr.h"
#include "objects/componentbounds.h"
#include "objects/component.h"
#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"

namespace {

// Bytes a field of this code takes in the block.
u32 FieldBytes(const ComponentStructDescEntry& e) {
  // This is the size in the block, which can differ from the size in a record: a colour is one
  // packed word in a record but three or four floats here. Lists take 4 bytes because only a guest
  // address is stored, and flags take the 4 of the word they share.
  switch (e.type) {
    case kParamVector:
    case kParamColour:
      return 12;
    case kParamMarker:
      return 28;
    case kParamBox:
      return 24;
    case kParamColourAlpha:
      return 16;
    case kParamString:
      return e.size;
    default:
      return 4;
  }
}

void StoreFloats(u8* dst, const f32* v, int n) {
  for (int k = 0; k < n; ++k) be_store<f32>(dst + 4 * k, v[k]);
}

// Reads the word back and changes just the mask's bits, since several flags can share one word.
// The word must therefore hold a defined value before the first flag is written.
void SetFlag(u8* dst, u32 mask, bool on) {
  const u32 w = be_load<u32>(dst);
  be_store<u32>(dst, on ? (w | mask) : (w & ~mask));
}

// The colour components of a word, first component in the lowest byte.
void StoreColourWord(u8* dst, u32 w, int n) {
  // With n = 3 the word 0x00FF8040 gives 64, 128 and 255, each divided by kParamColourScale; the
  // top byte is used only when n is 4.
  for (int k = 0; k < n; ++k) be_store<f32>(dst + 4 * k, (f32)((w >> (8 * k)) & 0xFF) / kParamColourScale);
}

// The whole decimal numbers (a sign allowed, each within 32 bits) of a row's value, up to
// max of them apart by white space: how many were read (0 for a row without a value), or
// -1 when the text holds anything else ("1e30", "nan", "12abc", a number too many).
int WholeNumbers(XML* xml, s32* out, int max) {
  char text[XML_BUFFER_SIZE];
  if (!XML_Tag1z(xml, "value", text, false)) return 0;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const char* p = text;
  int n = 0;
  for (;;) {
    while (space(*p)) ++p;
    if (!*p) return n;
    if (n == max) return -1;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return -1;
    s64 v = 0;
    // The limit is tested at each digit, so a long row of digits cannot overflow the s64. It lets
    // 2147483648 through because the sign is applied later: -2147483648 fits in an s32, while the
    // positive number is turned away by the test after the sign.
    for (; *p >= '0' && *p <= '9'; ++p)
      if ((v = v * 10 + (*p - '0')) > 0x80000000LL) return -1;
    // A number must end at white space or at the end of the text, which is what refuses "12abc".
    if (*p && !space(*p)) return -1;
    v = negative ? -v : v;
    if (v > 0x7FFFFFFF) return -1;
    out[n++] = (s32)v;
  }
}

// Bytes of record data a fixed-size code takes (0: the size varies, a text or a list).
u32 RecordBytes(const ComponentStructDescEntry& e) {
  switch (e.type) {
    case kParamVector:
      return 12;
    case kParamMarker:
      return 28;
    case kParamBox:
      return 24;
    case kParamString:
    case kParamList:
    case kParamTable:
    case kParamConverted:
      return 0;
    default:
      return 4;
  }
}

// How many floats of the record a code reads as floats of a parameter (0: none).
u32 RecordFloats(const ComponentStructDescEntry& e) {
  // Four times this count never exceeds RecordBytes for the same type, so a record that passed the
  // length test can be read float by float.
  switch (e.type) {
    case kParamFloat:
    case kParamAngle:
    case kParamCosAngle:
    case kParamCosHalfAngle:
      return 1;
    case kParamVector:
      return 3;
    case kParamMarker:
      return 7;
    case kParamBox:
      return 6;
    default:
      return 0;
  }
}

// Why the record cannot be applied to the entry, or null.
const char* RecordFault(const ComponentStructDescEntry& e, const u8* data, u32 bytes) {
  // The length is tested before any data is read. Texts and lists want 0 bytes here, so their
  // lengths are left to WriteRecordValue.
  const u32 want = RecordBytes(e);
  if (bytes < want) return "carries too few bytes for its parameter";
  for (u32 k = 0; k < RecordFloats(e); ++k)
    if (!ComponentBound_HeldFloat(be_load<f32>(data + 4 * k)))
      return "is no float a parameter holds (not finite, or a whole number or name key)";
  if (e.type == kParamFlag && be_load<u32>(data) > 1) return "is a flag's word other than 0 or 1";
  return nullptr;
}

// Context for the reports only; it has no effect on which values are accepted. The pointer is
// kept, not a copy, so the container must outlive its use here or be replaced by another call of
// Component_SetRecordOwner.
const ComponentContainer* sRecordOwner = nullptr;
u32 sRecordComponent = 0;

const char* NameText(u32 crc) { return Component_NameText(crc); }

void ReportWord(u32 record, u32 word, const char* fault) {
  if (sRecordOwner)
    OSReport("Component_InitStruct: %s, component '%s': record '%s' (%08x) %s, not applied\n",
             ComponentContainer_Where(sRecordOwner), NameText(sRecordComponent), NameText(record), word, fault);
  else
    OSReport("Component_InitStruct: a parameter block: record '%s' (%08x) %s, not applied\n", NameText(record), word,
             fault);
}

void ReportRecord(const ComponentHeader* h, const u8* data, u32 bytes, const char* fault) {
  // The report shows the first data word, or 0 when the record is too short to hold one.
  ReportWord(h->name, bytes >= 4 ? be_load<u32>(data) : 0, fault);
}

// The numbers of a tag's text, `n` of them apart by white space (fewer leave the rest 0), each
// a float a parameter holds: false when the text holds anything else ("fast", "nan", "inf",
// "1e999", "1e-45", a number too many). A tag that is not there reads as zeros.
bool FiniteNumbers(XML* xml, const char* tag, f32* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = 0.0f;
  char text[XML_BUFFER_SIZE];
  if (!XML_Tag1z(xml, tag, text, false)) return true;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  // The loop runs one turn more than there are numbers, so that a surplus word is noticed: with n
  // = 3, "1 2 3 4" fails on the fourth turn, while "1 2" ends on the third and leaves the last
  // number 0.
  for (int k = 0; k <= n; ++k) {
    std::string word;
    if (!(in >> word)) return true;
    if (k == n) return false;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // The range is tested on the double, before the cast, because converting a double beyond the
    // range of f32 is undefined. A non-empty rest at end refuses text such as "1.5x".
    if (*end || !std::isfinite(v) || std::fabs(v) > 3.4e38 || !ComponentBound_HeldFloat((f32)v)) return false;
    out[k] = (f32)v;
  }
  return true;
}

// Whether a list header with `count` items of `itemBytes` each fits in `bytes`.
bool ListFits(const u8* data, u32 bytes, u32 itemBytes) {
  if (bytes < 4) return false;
  const u64 count = be_load<u32>(data);
  // The product is taken in 64 bits, so a huge count cannot wrap round to a small one. With 12
  // bytes of data and 4-byte items, 8 bytes follow the count and at most two items fit.
  return count * itemBytes <= bytes - 4;
}

// Writes the value of one record. False when the record's data is too short for it.
bool WriteRecordValue(u8* dst, const u8* data, u32 bytes, const ComponentStructDescEntry& e) {
  switch (e.type) {
    case kParamVector:
    case kParamMarker:
    case kParamBox: {
      const u32 n = FieldBytes(e);
      if (bytes < n) return false;
      // Record and block hold these floats in the same byte order and layout, so they are copied
      // without conversion.
      std::memcpy(dst, data, n);
      return true;
    }
    case kParamString: {
      // The text with its terminator, cut to the field and to the record.
      const u32 room = e.size;
      if (room == 0) return true;
      // One byte of the field is kept for the terminator, and the record's text need not have its
      // own. A field of 8 bytes given 12 bytes of unbroken text keeps 7 characters and a zero.
      const u32 n = (u32)strnlen(reinterpret_cast<const char*>(data), bytes < room - 1 ? bytes : room - 1);
      std::memcpy(dst, data, n);
      dst[n] = 0;
      return true;
    }
    case kParamList:
    case kParamTable:
      // The field points at the record's own data; the list lives as long as the rom instance.
      if (!ListFits(data, bytes, e.type == kParamList ? 4 : e.size)) return false;
      be_store<u32>(dst, toGuest(data));
      return true;
    case kParamConverted:
      // The converter gets only the list header, not the byte count, so the length has to be
      // proved before the call.
      if (!ListFits(data, bytes, 4) || !e.converter) return false;
      be_store<s32>(dst, e.converter(reinterpret_cast<const ComponentListHeader*>(data)));
      return true;
    default:
      break;
  }
  if (bytes < 4) return false;
  const u32 w = be_load<u32>(data);
  switch (e.type) {
    case kParamFlag:
      SetFlag(dst, e.mask, w != 0);
      break;
    case kParamAngle:
      be_store<f32>(dst, be_load<f32>(data) * kParamDegToRad);
      break;
    case kParamCosAngle:
      be_store<f32>(dst, std::cos(be_load<f32>(data) * kParamDegToRad));
      break;
    case kParamCosHalfAngle:
      // The record holds the full angle in degrees: 120 is halved to 60 and stored as a cosine of
      // about 0.5.
      be_store<f32>(dst, std::cos(be_load<f32>(data) * kParamDegToRad * 0.5f));
      break;
    case kParamColour:
      StoreColourWord(dst, w, 3);
      break;
    case kParamColourAlpha:
      StoreColourWord(dst, w, 4);
      break;
    default:  // codes 0, 1, 2, 4 and above 16: the word as it is
      be_store<u32>(dst, w);
      break;
  }
  return true;
}

}  // namespace

void* ComponentHeader_Data(const ComponentHeader* h) {
  return const_cast<u8*>(reinterpret_cast<const u8*>(h) + sizeof(ComponentHeader));
}

u32 ComponentHeader_DataBytes(const ComponentHeader* h) {
  const u32 size = h->size;
  return size > sizeof(ComponentHeader) ? size - (u32)sizeof(ComponentHeader) : 0;
}

const ComponentHeader* ComponentHeader_Next(const ComponentHeader* h) {
  if (!h || (h->flags & kComponentHeaderLast)) return nullptr;
  const u32 size = h->size;
  // A distance shorter than the header would stop the walk from advancing, or make records
  // overlap, and an odd one would misalign the next header. Either ends the chain as if this
  // record were the last.
  if (size < sizeof(ComponentHeader) || (size & 3) != 0) {
    OSReport("ComponentHeader: record %08x has a distance of %u bytes, chain ended\n", (u32)h->name, size);
    return nullptr;
  }
  return reinterpret_cast<const ComponentHeader*>(reinterpret_cast<const u8*>(h) + size);
}

// Walks the chain once and repairs it in place, so the memory must be writable. Afterwards each
// record that can be reached lies inside the area, and so does the data its size claims. Returns
// null only when there is no area or it cannot hold one header.
const ComponentHeader* ComponentHeader_CheckChain(void* first, u32 bytes) {
  if (!first || bytes < sizeof(ComponentHeader)) return nullptr;
  u8* base = static_cast<u8*>(first);
  u32 at = 0;
  for (;;) {
    ComponentHeader* h = reinterpret_cast<ComponentHeader*>(base + at);
    const u32 left = bytes - at;
    // The size field has 16 bits, so a repaired size is capped at 0xFFFC, the largest multiple of
    // 4 it can hold.
    const u32 cap = left > 0xFFFCu ? 0xFFFCu : left;
    const u32 size = h->size;
    if (h->flags & kComponentHeaderLast) {
      // The last record's size is not used to find another one, but it still sets the length of
      // its data. With 20 bytes left and a size of 24, the size becomes 20.
      if (size < sizeof(ComponentHeader) || size > left) h->size = (u16)cap;
      return reinterpret_cast<const ComponentHeader*>(base);
    }
    // Another record must follow here, so its whole header has to fit behind this one. That also
    // keeps the subtraction for the bytes left from going below zero on the next turn.
    if (size < sizeof(ComponentHeader) || (size & 3) != 0 || (u64)size + sizeof(ComponentHeader) > left) {
      OSReport("ComponentHeader: record %08x at %u has a distance of %u bytes in a %u byte area, chain ended there\n",
               (u32)h->name, at, size, bytes);
      h->flags = (u8)(h->flags | kComponentHeaderLast);
      if (size < sizeof(ComponentHeader) || size > left) h->size = (u16)cap;
      return reinterpret_cast<const ComponentHeader*>(base);
    }
    at += size;
  }
}

const ComponentListHeader* Component_List(u32 address, s32* count) {
  *count = 0;
  if (!address || !Guest_IsValidRange(address, 4)) return nullptr;
  const auto* list = fromGuest<const ComponentListHeader>(address);
  const u32 n = list->count;
  // The cap on the count comes first, so 4 + 4 * n cannot overflow. On failure the caller gets
  // null and a count of 0.
  if (n > 0x10000 || !Guest_IsValidRange(address, 4 + 4 * n)) return nullptr;
  *count = (s32)n;
  return list;
}

const ComponentHeader* RomInstance_ComponentChain(const RomInstance* ri) {
  if (!ri) return nullptr;
  void* payload = RomInstance_Components(ri);
  if (!payload) return nullptr;
  // The entry's two header words lie right before its payload.
  const RomEntry* entry = reinterpret_cast<const RomEntry*>(static_cast<u8*>(payload) - sizeof(RomEntry));
  const u32 words = entry->length;
  if (words <= 2) return nullptr;
  // The entry's length is in words and includes its two header words: a length of 10 leaves 8
  // words, a 32-byte area.
  return ComponentHeader_CheckChain(payload, (words - 2) * 4);
}

const ComponentStructDescEntry* Component_FindEntry(const ComponentStructDescEntry* table, int count, u32 name) {
  // The first entry with the name wins, so a later duplicate in the table is never found. A null
  // table finds nothing.
  for (int i = 0; table && i < count; ++i)
    if (table[i].name == name) return &table[i];
  return nullptr;
}

const char* Component_CheckTable(u32 size, const ComponentStructDescEntry* table, int count) {
  if (count < 0 || (count > 0 && !table)) return "entry count without entries";
  for (int i = 0; i < count; ++i) {
    const ComponentStructDescEntry& e = table[i];
    if (e.type == kParamString && e.size == 0) return "a text field has no capacity";
    if (e.type == kParamConverted && !e.converter) return "a converted field has no converter";
    // The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap and
    // pass as inside the block.
    if ((u64)e.offset + FieldBytes(e) > size) return "a field lies outside the parameter block";
  }
  return nullptr;
}

// Here before is a copy of the same block from before the change, with the same layout. Only a
// field's first word is compared and put back, and unchanged fields are skipped, so a value that
// was already there is not reported. Offsets are trusted to fit the block.
void Component_CheckBounds(u32 type, const ComponentStructDescEntry* table, int count, u8* block, const u8* before) {
  for (int i = 0; i < count; ++i) {
    const ComponentStructDescEntry& e = table[i];
    const u32 word = be_load<u32>(block + e.offset);
    if (word == be_load<u32>(before + e.offset)) continue;
    if (const char* fault = ComponentBound_Fault(type, e.name, word)) {
      ReportWord(e.name, word, fault);
      std::memcpy(block + e.offset, before + e.offset, 4);
    }
  }
}

// On a fault, word tells which float of the field is wrong, counted from 0: 3 in a marker is the
// first float of its quaternion. It is 0 when the bounds refuse the value, as they look at the
// first word only.
const char* Component_StoredFault(u32 type, const ComponentStructDescEntry& e, const u8* field, u32* word) {
  // An angle is kept converted (radians, a cosine): of a float a parameter holds, a finite one.
  const bool converted = e.type == kParamAngle || e.type == kParamCosAngle || e.type == kParamCosHalfAngle;
  for (u32 k = 0; k < RecordFloats(e); ++k) {
    *word = k;
    const f32 v = be_load<f32>(field + 4 * k);
    if (converted ? !std::isfinite(v) : !ComponentBound_HeldFloat(v))
      return "is no float a parameter holds (not finite, or a whole number or name key)";
  }
  *word = 0;
  return ComponentBound_Fault(type, e.name, be_load<u32>(field));
}

const char* Component_NameText(u32 crc) {
  if (const char* name = ComponentBound_Name(crc)) return name;
  return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc));
}

void Component_SetRecordOwner(const ComponentContainer* owner, u32 component) {
  sRecordOwner = owner;
  sRecordComponent = component;
}

void Component_InitStruct(void* block, const ComponentHeader* first, unsigned int count,
                          ComponentStructDescEntry* table) {
  u8* base = static_cast<u8*>(block);
  // A record of kind 0 ends the chain as well and is not applied. Records are applied in order, so
  // of two with the same name the later valid one stays.
  for (const ComponentHeader* h = first; h && h->kind != 0; h = ComponentHeader_Next(h)) {
    const u8* data = static_cast<const u8*>(ComponentHeader_Data(h));
    const u32 bytes = ComponentHeader_DataBytes(h);
    const ComponentStructDescEntry* e = Component_FindEntry(table, (int)count, h->name);
    if (!e) {
      ReportRecord(h, data, bytes, "names no parameter of the component");
      continue;
    }
    // Without a block the chain is still walked, but only unknown names are reported.
    if (!base) continue;
    const char* fault = RecordFault(*e, data, bytes);
    if (!fault && !WriteRecordValue(base + e->offset, data, bytes, *e)) fault = "carries too few bytes for its list";
    if (fault) ReportRecord(h, data, bytes, fault);
  }
}

bool Component_ReadTextValue(XML* xml, ComponentWordText wordForm, u8* block, u32 blockSize,
                             const ComponentStructDescEntry& e) {
  // A field that does not fit counts as handled: nothing is written and the row is not called bad.
  if ((u64)e.offset + FieldBytes(e) > blockSize) return true;
  u8* dst = block + e.offset;
  switch (e.type) {
    case kParamInt:
      switch (wordForm) {
        case kWordTextInt: {
          s32 v = 0;
          // A row without a value leaves v at 0 and stores that; only malformed text is refused.
          if (WholeNumbers(xml, &v, 1) < 0) return false;
          be_store<s32>(dst, v);
          break;
        }
        case kWordTextCrc: {
          char text[XML_BUFFER_SIZE];
          XML_Tag1z(xml, "value", text, true);
          be_store<u32>(dst, Str_Crc32(text));
          Corvanth::ReverseCrc32Mgr::Instance()->Add(text);  // a name console lines may give
          break;
        }
        case kWordTextColor: {
          s32 c[4] = {0, 0, 0, 0};
          if (WholeNumbers(xml, c, 4) < 0) return false;
          // Packed with the first number in the lowest byte: "10 20 30 40" becomes 0x281E140A.
          // Numbers left out count as 0.
          be_store<u32>(dst, (u32)c[0] + ((u32)c[1] << 8) + ((u32)c[2] << 16) + ((u32)c[3] << 24));
          break;
        }
        default: {
          int v;
          XML_Tag1b(xml, "value", &v);
          be_store<s32>(dst, v);
          break;
        }
      }
      return true;
    case kParamVector: {
      f32 v[3];
      if (!FiniteNumbers(xml, "value", v, 3)) return false;
      StoreFloats(dst, v, 3);
      return true;
    }
    case kParamString: {
      if (e.size == 0) return true;
      char text[XML_BUFFER_SIZE];
      XML_Tag1z(xml, "value", text, true);
      const size_t n = strnlen(text, e.size - 1);
      std::memcpy(dst, text, n);
      dst[n] = 0;
      return true;
    }
    case kParamMarker: {
      f32 pos[3], quat[4];
      // Both tags are read before anything is stored, so a bad quat does not leave a new position
      // beside an old rotation.
      if (!FiniteNumbers(xml, "pos", pos, 3) || !FiniteNumbers(xml, "quat", quat, 4)) return false;
      StoreFloats(dst, pos, 3);
      StoreFloats(dst + 12, quat, 4);
      return true;
    }
    case kParamBox: {
      f32 mn[3], mx[3];
      if (!FiniteNumbers(xml, "min", mn, 3) || !FiniteNumbers(xml, "max", mx, 3)) return false;
      StoreFloats(dst, mn, 3);
      StoreFloats(dst + 12, mx, 3);
      return true;
    }
    case kParamFlag: {
      int v;
      XML_Tag1b(xml, "value", &v);
      SetFlag(dst, e.mask, v != 0);
      return true;
    }
    case kParamAngle:
    case kParamCosAngle:
    case kParamCosHalfAngle: {
      f32 v;
      if (!FiniteNumbers(xml, "value", &v, 1)) return false;
      // The text is in degrees, and the block gets the same converted form as from a record. A
      // missing value reads as 0 degrees, which stores 1 for either cosine type.
      if (e.type == kParamAngle) v = v * kParamDegToRad;
      if (e.type == kParamCosAngle) v = std::cos(v * kParamDegToRad);
      if (e.type == kParamCosHalfAngle) v = std::cos(v * kParamDegToRad * 0.5f);
      be_store<f32>(dst, v);
      return true;
    }
    case kParamColour:
    case kParamColourAlpha: {
      s32 c[4] = {0, 0, 0, 0};
      // Up to four numbers are accepted for both types; a colour without alpha drops the fourth.
      if (WholeNumbers(xml, c, 4) < 0) return false;
      const int n = e.type == kParamColour ? 3 : 4;
      for (int k = 0; k < n; ++k) be_store<f32>(dst + 4 * k, (f32)c[k] / kParamColourScale);
      return true;
    }
    case kParamList:
    case kParamTable:
    case kParamConverted:
      return true;  // built row by row by the archetype reader
    default: {      // codes 0, 1, 4 and above 16: a float
      f32 v;
      if (!FiniteNumbers(xml, "value", &v, 1)) return false;
      be_store<f32>(dst, v);
      return true;
    }
  }
}
