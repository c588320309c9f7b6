#include "resources/descmgr.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/bigendian.h"
#include "core/dynarray.h"
#include "core/guest.h"
#include "core/heapsizes.h"
#include "core/mempool.h"
#include "core/qorncrc32.h"
#include "core/qornhash.h"
#include "core/qornheap.h"
#include "core/qornstring.h"
#include "core/reversecrc32mgr.h"
#include "core/sysalloc.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"

DescMgr* DescMgr::mpMgr = nullptr;

namespace {

constexpr const char* kHeapName = "DescMgr Heap";
constexpr Align_t kRecordAlign = 4;  // 16 bytes
constexpr f32 kDegToRad = 0.017453292f;
// Slots of the registry's keyword table: one per type, the root, its end and the end mark.
constexpr int kKeywordSlots = kDescMaxTypes + 3;

// Bytes a field of this kind takes in the record.
u32 FieldSize(const DescriptorEntry& e) {
  switch (e.kind) {
    case kDescGroup:
      return 0;
    case kDescVector:
      return 12;
    case kDescLodCrc:
      return 4 * e.length;
    case kDescString:
      return e.length;
    case kDescColour:
      return 16;
    default:
      return e.kind <= kDescConverted ? 4 : 0;
  }
}

// Number of entries after the group entry at index g up to the next group entry.
int GroupSpan(const DescriptorEntry* entries, int count, int g) {
  int n = 0;
  while (g + 1 + n < count && entries[g + 1 + n].kind != kDescGroup) ++n;
  return n;
}

bool Fits(u64 offset, u64 bytes, u64 limit) { return offset + bytes <= limit; }

// Why a type's table would write outside its record, or null when every field fits.
const char* CheckTable(u32 size, const DescriptorEntry* entries, int count) {
  if (count < 0 || (count > 0 && !entries)) return "entry count without entries";
  for (int i = 0; i < count; ++i) {
    const DescriptorEntry& e = entries[i];
    if (e.kind != kDescGroup) {
      if (!Fits(e.offset, FieldSize(e), size)) return "a field lies outside the record";
      continue;
    }
    if (e.length == 0 && !e.select) continue;  // a plain group: its fields are placed in the record
    if (e.length == 0) return "a selectable group has no stride";
    if (e.count < 0) return "a group has a negative count";
    if (e.select && e.count > 0 && !e.names) return "a selectable group has no names";
    if (!Fits(e.offset, (u64)e.length * (u64)e.count, size)) return "a group's elements lie outside the record";
    if (!e.select && !Fits(e.countOffset, 4, size)) return "a list's counter lies outside the record";
    const int span = GroupSpan(entries, count, i);
    for (int k = 1; k <= span; ++k)
      if (!Fits(entries[i + k].offset, FieldSize(entries[i + k]), e.length))
        return "a field lies outside its group element";
    i += span;
  }
  return nullptr;
}

// The value of an attribute as text, lower-cased when asked; false when it is missing.
bool AttributeText(XML* xml, const char* name, char (&buf)[XML_BUFFER_SIZE], bool lower) {
  if (!name || !xml_TagData(xml, name, buf, sizeof buf)) return false;
  if (lower) Str_ToLower(buf);
  return true;
}

void StoreColour(u8* dst, const int (&c)[4]) {
  for (int k = 0; k < 4; ++k) {
    const int v = c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k];
    be_store<f32>(dst + 4 * k, (f32)v / 255.0f);
  }
}

void WriteDefault(u8* dst, const DescriptorEntry& e) {
  switch (e.kind) {
    case kDescFloat:
    case kDescAngle:
      be_store<f32>(dst, e.defaultFloat);
      break;
    case kDescCosAngle:
      be_store<f32>(dst, std::cos(e.defaultFloat * kDegToRad));
      break;
    case kDescCosHalfAngle:
      be_store<f32>(dst, std::cos(0.5f * e.defaultFloat * kDegToRad));
      break;
    case kDescInt:
    case kDescBool:
    case kDescCrc:
    case kDescEnum:
    case kDescBitField:
    case kDescConverted:
      be_store<u32>(dst, e.defaultWord);
      break;
    case kDescVector:
      for (int k = 0; k < 3; ++k) be_store<f32>(dst + 4 * k, e.defaultVector[k]);
      break;
    case kDescString:
      std::memset(dst, 0, e.length);
      break;
    case kDescColour: {
      const u32 w = e.defaultWord;
      const int c[4] = {(int)((w >> 16) & 0xFF), (int)((w >> 8) & 0xFF), (int)(w & 0xFF), (int)(w >> 24)};
      StoreColour(dst, c);
      break;
    }
    default:  // kinds 8 and 10 have no default
      break;
  }
}

bool IsFloatKind(u32 kind) {
  return kind == kDescFloat || kind == kDescFloatNoDefault || kind == kDescAngle || kind == kDescCosAngle ||
         kind == kDescCosHalfAngle || kind == kDescVector;
}

// Whether the text is numbers apart by white space ("nan" and "inf" among them: the ranges
// deal with those), read as the C locale writes them whatever the host's locale.
bool StartsANumber(const char* text) {
  const char* s = text;
  const char* const last = text + std::strlen(text);
  bool any = false;
  for (;;) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    if (!*s) return any;
    if (*s == '+') ++s;
    double v;
    const std::from_chars_result r = std::from_chars(s, last, v);
    if (r.ptr == s || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) return false;
    s = r.ptr;
    any = true;
  }
}

// Reads one field from the current row; a missing attribute leaves the field as it is.
void ReadField(XML* xml, u8* dst, const DescriptorEntry& e) {
  char text[XML_BUFFER_SIZE];
  switch (e.kind) {
    case kDescFloat:
    case kDescFloatNoDefault:
    case kDescAngle:
    case kDescCosAngle:
    case kDescCosHalfAngle: {
      f32 v;
      if (!XML_Tag1f(xml, e.name, &v)) return;
      if (e.kind == kDescAngle) v = v * kDegToRad;
      if (e.kind == kDescCosAngle) v = std::cos(v * kDegToRad);
      if (e.kind == kDescCosHalfAngle) v = std::cos(0.5f * v * kDegToRad);
      be_store<f32>(dst, v);
      return;
    }
    case kDescInt: {
      int v;
      if (XML_Tag1i(xml, e.name, &v)) be_store<s32>(dst, v);
      return;
    }
    case kDescBool: {
      int v;
      if (XML_Tag1b(xml, e.name, &v)) be_store<s32>(dst, v);
      return;
    }
    case kDescVector: {
      f32 v[3];
      if (!XML_Tag3f(xml, e.name, v)) return;
      for (int k = 0; k < 3; ++k) be_store<f32>(dst + 4 * k, v[k]);
      return;
    }
    case kDescCrc:
      if (!AttributeText(xml, e.name, text, true)) return;
      be_store<u32>(dst, Str_Crc32(text));
      // The name (a script function, a texture, a sound) for the lines that give its key.
      Corvanth::ReverseCrc32Mgr::Instance()->Add(Corvanth::Crc32::FromValue(Str_Crc32(text)), text);
      return;
    case kDescLodCrc: {
      if (!AttributeText(xml, e.name, text, true)) return;
      for (u32 k = 0; k < e.length; ++k) {
        char lod[XML_BUFFER_SIZE + 16];
        if (k == 0)
          std::snprintf(lod, sizeof lod, "%s", text);
        else
          std::snprintf(lod, sizeof lod, "%s_lod%u", text, k);
        be_store<u32>(dst + 4 * k, Str_Crc32(lod));
      }
      return;
    }
    case kDescString: {
      if (e.length == 0 || !AttributeText(xml, e.name, text, false)) return;
      const size_t n = strnlen(text, e.length - 1);
      std::memset(dst, 0, e.length);
      std::memcpy(dst, text, n);
      return;
    }
    case kDescColour: {
      // Values the text leaves out keep the field's current value.
      int c[4];
      for (int k = 0; k < 4; ++k) {
        const f32 f = be_load<f32>(dst + 4 * k);
        c[k] = f >= 0.0f && f <= 1.0f ? (int)(f * 255.0f + 0.5f) : 0;
      }
      if (XML_Tag4i(xml, e.name, c)) StoreColour(dst, c);
      return;
    }
    case kDescEnum:
      if (!AttributeText(xml, e.name, text, true) || !e.names) return;
      for (int k = 0; k < e.count; ++k) {
        if (e.names[k] && Str_CaseEqual(text, e.names[k])) {
          be_store<s32>(dst, k);
          return;
        }
      }
      return;
    case kDescBitField:
      if (AttributeText(xml, e.name, text, true)) be_store<s32>(dst, ParseBitField(text, e.names, e.count));
      return;
    case kDescConverted:
      if (e.convert && AttributeText(xml, e.name, text, true)) be_store<u32>(dst, e.convert(text));
      return;
    default:
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and types

void DescMgr::Create(unsigned heapSize) {
  if (mpMgr) return;
  // The heap holds native records (types, table nodes, the pool) besides the
  // descriptors, so it scales like the other native heaps.
  const u32 scale = HeapSize_Get(kHeapName) / kDescMgrHeapSize;
  Heap* heap = Heap_NewInMem2(heapSize * scale, kHeapName, 3);
  if (!heap) {
    OSReport("DescMgr: cannot make the %u byte heap\n", heapSize);
    return;
  }
  Heap_DisableTracking(heap);
  DescMgr* m = nullptr;
  {
    HeapScope scope(heap);
    if (void* self = _Mem_Alloc(sizeof(DescMgr))) {
      m = new (self) DescMgr;
      m->mHeapSize = heapSize;
      m->mHeap = heap;
      m->mTypes = DynArray_New(sizeof(DescType));
      m->mKeywords = static_cast<XMLKeyword*>(_Mem_Alloc(kKeywordSlots * sizeof(XMLKeyword)));
      m->mRecords = HashTab_New(kDescBuckets);
      if (void* pool = _Mem_Alloc(sizeof(MemPool))) m->mPool = new (pool) MemPool(kDescMaxRecords, sizeof(DescRecord));
    }
  }
  if (!m || !m->mTypes || !m->mKeywords || !m->mRecords || !m->mPool || m->mPool->NumBlocks() != kDescMaxRecords) {
    OSReport("DescMgr: cannot make the registry's tables\n");
    Heap_Delete(heap);  // everything made so far lives in it
    return;
  }
  m->mRecords->flags = kHashDuplicates;  // an older record of another group stays behind a newer one
  m->mKeywords[0] = {kDescKeywordRoot, "descriptors"};
  m->mKeywords[1] = {kDescKeywordRootEnd, "/descriptors"};
  m->mKeywords[2] = {XML_KEYWORD_END, nullptr};
  mpMgr = m;
}

void DescMgr::Destroy() {
  DescMgr* m = mpMgr;
  if (!m) return;
  mpMgr = nullptr;
  HashChain::ForEach(m->mRecords->buckets, m->mRecords->numBuckets,
                     [m](HashNode* n) { m->FreeRecord(static_cast<DescRecord*>(n->value)); });
  HashTab_Delete(m->mRecords);
  m->mPool->~MemPool();
  Mem_Free(m->mPool);
  for (int i = 0; i < m->NumTypes(); ++i) Mem_Free(m->TypeAt(i)->keywords);
  DynArray_Delete(m->mTypes);
  Mem_Free(m->mKeywords);
  Heap* heap = m->mHeap;
  m->~DescMgr();
  Mem_Free(m);
  Heap_Delete(heap);
}

int DescMgr::NumTypes() const { return DynArray_NumElements(mTypes); }

DescMgr::DescType* DescMgr::TypeAt(int index) const { return static_cast<DescType*>(DynArray_Element(mTypes, index)); }

DescMgr::DescType* DescMgr::GetType(int id) {
  if (!mpMgr) return nullptr;
  for (int i = 0; i < mpMgr->NumTypes(); ++i)
    if (mpMgr->TypeAt(i)->id == id) return mpMgr->TypeAt(i);
  return nullptr;
}

void DescMgr::RegisterType(int id, const char* name, ParseFn parse, RecordFn fixup, int size,
                           const DescriptorEntry* entries, int count, RecordFn flip) {
  DescMgr* m = mpMgr;
  if (!m || !name) return;
  if (m->NumTypes() >= kDescMaxTypes) {
    OSReport("DescMgr: type %s refused, %d types are registered already\n", name, kDescMaxTypes);
    return;
  }
  if (size < 0) size = 0;
  if (!entries) count = 0;
  if (const char* why = CheckTable((u32)size, entries, count)) {
    OSReport("DescMgr: type %s refused: %s\n", name, why);
    return;
  }
  Corvanth::ReverseCrc32Mgr::Instance()->Add(name);

  HeapScope scope(m->mHeap);
  DescType t = {};
  t.id = id;
  t.size = (u32)size;
  t.name = name;
  t.parse = parse;
  t.fixup = fixup;
  t.entryCount = count;
  t.entries = count > 0 ? entries : nullptr;
  t.flip = flip;
  int groups = 0;
  for (int i = 0; i < count; ++i)
    if (entries[i].kind == kDescGroup) ++groups;
  if (groups > 0) {
    const size_t nameBytes = std::strlen(name) + 2;
    void* block = _Mem_Alloc((u32)((groups + 2) * sizeof(XMLKeyword) + nameBytes));
    if (!block) {
      OSReport("DescMgr: type %s refused, no room for its keywords\n", name);
      return;
    }
    t.keywords = static_cast<XMLKeyword*>(block);
    t.closeTag = reinterpret_cast<char*>(t.keywords + groups + 2);
    t.closeTag[0] = 0;
    t.keywordCount = groups + 2;
    int j = 0;
    for (int i = 0; i < count; ++i)
      if (entries[i].kind == kDescGroup) t.keywords[j] = {(u32)j, entries[i].name}, ++j;
    t.keywords[groups] = {kDescKeywordClose, nullptr};
    t.keywords[groups + 1] = {XML_KEYWORD_END, nullptr};
  }
  const int n = m->NumTypes();
  if (!DynArray_Add(m->mTypes, &t)) {
    OSReport("DescMgr: type %s refused, no room in the type array\n", name);
    Mem_Free(t.keywords);
    return;
  }
  m->mKeywords[n] = {(u32)n, name};
  m->mKeywords[n + 1] = {kDescKeywordRoot, "descriptors"};
  m->mKeywords[n + 2] = {kDescKeywordRootEnd, "/descriptors"};
  m->mKeywords[n + 3] = {XML_KEYWORD_END, nullptr};
}

// ---------------------------------------------------------------------------
// The record table

void DescMgr::RemoveNode(HashNode* node) {
  if (HashChain::Unlink(mRecords->buckets, mRecords->numBuckets, node->key, true, node->value)) {
    Mem_Free(node);
    --mRecords->numEntries;
  }
}

void DescMgr::FreeRecord(DescRecord* r) {
  // Data the registry copied is its own whatever flag a compiled file carried.
  if (r->owned || Heap_Of(r->data) == mHeap) Mem_Free(r->data);
  mPool->DeletePage(r);
}

bool DescMgr::Insert(u32 crc, s32 typeId, s32 group, s16 owned, void* data) {
  // The registry's heap is current.
  DescRecord* r = static_cast<DescRecord*>(mPool->AllocDataPage());
  if (!r) {
    OSReport("DescMgr: %d descriptors are loaded already, %08x dropped\n", kDescMaxRecords, crc);
    Mem_Free(data);
    return false;
  }
  *r = DescRecord{crc, typeId, group, owned, 0, data};
  // A descriptor of the same name and group replaces the older one. One of another
  // group stays behind the newer one and is found again when the newer one is flushed.
  HashNode** bucket = HashChain::Bucket(mRecords->buckets, mRecords->numBuckets, crc);
  for (HashNode* n = *bucket; n;) {
    HashNode* next = n->next;
    DescRecord* old = static_cast<DescRecord*>(n->value);
    if (n->key == crc && old->group == group) {
      RemoveNode(n);
      FreeRecord(old);
    }
    n = next;
  }
  const u32 before = mRecords->numEntries;
  HashTab_Insert(mRecords, crc, r);
  if (mRecords->numEntries == before) {
    OSReport("DescMgr: no room in the table, %08x dropped\n", crc);
    FreeRecord(r);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Text files

void DescMgr::SetDefaults(void* record, const DescriptorEntry* entries, int count, int offset) {
  u8* base = static_cast<u8*>(record);
  for (int i = 0; i < count; ++i) {
    const DescriptorEntry& e = entries[i];
    if (e.kind != kDescGroup) {
      WriteDefault(base + offset + e.offset, e);
      continue;
    }
    if (e.length == 0) continue;  // a plain group: its fields follow as ordinary entries
    const int span = GroupSpan(entries, count, i);
    for (int j = 0; j < e.count; ++j) SetDefaults(record, entries + i + 1, span, offset + e.offset + j * e.length);
    if (!e.select) be_store<s32>(base + offset + e.countOffset, 0);
    i += span;
  }
}

// ---------------------------------------------------------------------------
// Ranges

namespace {

// What keeping a record in its ranges changed: how many values, and the first few named.
struct RangeChanges {
  int count = 0;
  char text[256] = {};
  void Add(const char* group, const char* name, double was, double now) {
    if (count++ >= 4) return;
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "%s%s %s %g to %g", used ? ", " : "", group ? group : "",
                  name ? name : "", was, now);
  }
};

// A float of an entry in its range (given when its minimum is below its maximum); one that is
// not a number takes the default, and without a range only a number that is not finite does.
void KeepFloat(u8* p, f32 lo, f32 hi, f32 byDefault, const char* group, const char* name, RangeChanges* c) {
  const f32 v = be_load<f32>(p);
  f32 w = v;
  if (std::isnan(v))
    w = byDefault;
  else if (lo < hi)
    w = v < lo ? lo : v > hi ? hi : v;
  else if (!std::isfinite(v))
    w = byDefault;
  if (w == v) return;
  be_store<f32>(p, w);
  c->Add(group, name, v, w);
}

void KeepField(u8* p, const DescriptorEntry& e, const char* group, RangeChanges* c) {
  switch (e.kind) {
    case kDescFloat:
    case kDescAngle:
      KeepFloat(p, e.minimum, e.maximum, e.defaultFloat, group, e.name, c);
      return;
    case kDescFloatNoDefault:
      KeepFloat(p, e.minimum, e.maximum, 0.0f, group, e.name, c);
      return;
    case kDescCosAngle:
    case kDescCosHalfAngle: {
      const f32 degrees = e.kind == kDescCosAngle ? e.defaultFloat : 0.5f * e.defaultFloat;
      KeepFloat(p, -1.0f, 1.0f, std::cos(degrees * kDegToRad), group, e.name, c);
      return;
    }
    case kDescVector:
      for (int k = 0; k < 3; ++k) KeepFloat(p + 4 * k, e.minimum, e.maximum, e.defaultVector[k], group, e.name, c);
      return;
    case kDescInt: {
      const s32 v = be_load<s32>(p);
      if (!(e.minimum < e.maximum) || (v >= e.minimum && v <= e.maximum)) return;
      const s32 w = v < e.minimum ? (s32)e.minimum : (s32)e.maximum;
      be_store<s32>(p, w);
      c->Add(group, e.name, v, w);
      return;
    }
    case kDescEnum: {
      const s32 v = be_load<s32>(p);
      if ((v >= 0 && v < e.count) || v == (s32)e.defaultWord) return;
      be_store<s32>(p, (s32)e.defaultWord);
      c->Add(group, e.name, v, (s32)e.defaultWord);
      return;
    }
    default:
      return;
  }
}

// The fields of a record (or of one element of a list) from `entries` on.
void KeepFields(u8* base, const DescriptorEntry* entries, int count, const char* group, RangeChanges* c) {
  for (int i = 0; i < count; ++i) {
    const DescriptorEntry& e = entries[i];
    if (e.kind != kDescGroup) {
      KeepField(base + e.offset, e, group, c);
      continue;
    }
    group = e.name;
    if (e.length == 0) continue;  // a plain group: its fields follow as ordinary entries
    const int span = GroupSpan(entries, count, i);
    s32 n = e.count;
    if (!e.select) {
      const s32 was = be_load<s32>(base + e.countOffset);
      n = was < 0 ? 0 : was > e.count ? e.count : was;
      if (n != was) {
        be_store<s32>(base + e.countOffset, n);
        c->Add(group, "count", was, n);
      }
    }
    for (s32 j = 0; j < n; ++j) KeepFields(base + e.offset + e.length * (u32)j, entries + i + 1, span, group, c);
    i += span;
  }
}

// Brings a record of a type whose ranges are kept into them, with one line when anything changed.
void KeepRecordInRange(void* record, const DescMgr::DescType& type, const char* name) {
  if (!type.keepInRange || !record || !type.entries) return;
  RangeChanges c;
  KeepFields(static_cast<u8*>(record), type.entries, type.entryCount, nullptr, &c);
  if (c.count)
    OSReport("DescMgr: %s: %s '%s': %d values out of range were taken into range (%s%s)\n", ReportFile_Name(),
             type.name, name, c.count, c.text, c.count > 4 ? ", ..." : "");
}

}  // namespace

void DescMgr::KeepInRange(int type) {
  if (DescType* t = GetType(type)) t->keepInRange = true;
}

void DescMgr::ParseXMLDescriptor(XML* xml, void* record, DescType* type, const char* name) {
  SetDefaults(record, type->entries, type->entryCount, 0);
  // A descriptor written as one empty element has no groups to read.
  if (xml->opened <= xml->closed) return;
  if (!type->keywords) {
    XML_SkipSection(xml);
    return;
  }
  std::snprintf(type->closeTag, std::strlen(type->name) + 2, "/%s", type->name);
  type->keywords[type->keywordCount - 2].name = type->closeTag;

  u8* base = static_cast<u8*>(record);
  const DescriptorEntry* entries = type->entries;
  const int count = type->entryCount;
  char text[XML_BUFFER_SIZE];
  while (XML_GetRow(xml, type->keywords)) {
    const u32 id = xml->rowId;
    if (id == kDescKeywordClose) break;
    // The group entry whose ordinal among the groups is the row id.
    int g = -1;
    for (int i = 0, ordinal = 0; i < count && g < 0; ++i)
      if (entries[i].kind == kDescGroup && (u32)ordinal++ == id) g = i;
    if (g < 0) {
      XML_SkipSection(xml);
      continue;
    }
    const DescriptorEntry& group = entries[g];
    u32 element = 0;
    if (group.select) {
      if (!AttributeText(xml, group.select, text, true)) continue;
      int k = 0;
      while (k < group.count && !(group.names[k] && std::strcmp(text, group.names[k]) == 0)) ++k;
      if (k >= group.count) continue;
      element = group.offset + group.length * (u32)k;
    } else if (group.length != 0) {
      const s32 n = be_load<s32>(base + group.countOffset);
      if (n < 0 || n >= group.count) {
        OSReport("DescMgr: %s: %s '%s': a list holds %d '%s' rows, one more is not read\n", ReportFile_Name(),
                 type->name, name ? name : "", group.count, group.name);
        continue;
      }
      element = group.offset + group.length * (u32)n;
      be_store<s32>(base + group.countOffset, n + 1);
    }
    const int span = GroupSpan(entries, count, g);
    for (int k = 1; k <= span; ++k) {
      const DescriptorEntry& e = entries[g + k];
      // A type whose ranges are kept takes no float from a text that holds no number ("abc",
      // "fast"): the field keeps what it held, and the line names the record.
      if (type->keepInRange && IsFloatKind(e.kind) && XML_Tag1z(xml, e.name, text, false) && !StartsANumber(text)) {
        OSReport("DescMgr: %s: %s '%s': %s %s \"%.40s\" is not a number, not taken\n", ReportFile_Name(), type->name,
                 name ? name : "", group.name, e.name, text);
        continue;
      }
      ReadField(xml, base + element + e.offset, e);
    }
  }
}

namespace {

// The records a file gave so far, to name one that a later record of the same name and group
// replaces (a copy of a record left unrenamed, most likely).
class FileRecords {
 public:
  void Add(u32 crc, s32 typeId, s32 group) {
    if (!crc) return;
    for (const Seen& r : mSeen)
      if (r.crc == crc && r.group == group) {
        const DescMgr::DescType* before = DescMgr::GetType(r.typeId);
        const DescMgr::DescType* now = DescMgr::GetType(typeId);
        OSReport("DescMgr: %s: a second record named '%s' (a %s after a %s): it replaces the first\n",
                 ReportFile_Name(), Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)),
                 now ? now->name : "record", before ? before->name : "record");
        return;
      }
    mSeen.push_back({crc, typeId, group});
  }

 private:
  struct Seen {
    u32 crc;
    s32 typeId, group;
  };
  std::vector<Seen, SystemAllocator<Seen>> mSeen;  // not on the registry's heap
};

}  // namespace

namespace {

// The text of a record's name key, or "" when it is not known.
const char* Known(u32 crc) {
  const char* text = crc ? Corvanth::ReverseCrc32Mgr::Instance()->Find(Corvanth::Crc32::FromValue(crc)) : nullptr;
  return text ? text : "";
}

}  // namespace

u32 DescMgr::ParseDescriptor(XML* xml, int typeIndex, int group) {
  // A copy: an own parser may register types, which moves the type array.
  DescType type = *TypeAt(typeIndex);
  void* data = _Mem_AllocAlign(type.size ? type.size : 1, kRecordAlign);
  if (!data) {
    OSReport("DescMgr: no room for a %s descriptor, skipped\n", type.name);
    XML_SkipSection(xml);
    return 0;
  }
  std::memset(data, 0, type.size);
  u32 crc = 0;
  // An attribute given twice in one of the record's elements, its own row (read before) or
  // one of its parts'.
  u32 repeatLine = xml->repeatLine == xml->rowLine ? xml->repeatLine : 0;
  char repeatName[sizeof xml->repeatName];
  std::memcpy(repeatName, xml->repeatName, sizeof repeatName);
  xml->repeatLine = 0;
  if (type.parse) {
    Mem_SetHeap(nullptr);  // what the parser allocates goes to the caller's heap
    crc = (u32)type.parse(xml, data);
    Mem_SetHeap(mHeap);
  } else if (type.entries) {
    char name[XML_BUFFER_SIZE];
    XML_Tag1z(xml, "name", name, true);
    crc = Str_NameCrc(name);
    Mem_SetHeap(nullptr);
    Corvanth::ReverseCrc32Mgr::Instance()->Add(name);
    ParseXMLDescriptor(xml, data, TypeAt(typeIndex), name);
    KeepRecordInRange(data, *TypeAt(typeIndex), name);
    Mem_SetHeap(mHeap);
  } else {
    XML_SkipSection(xml);
  }
  if (!repeatLine && xml->repeatLine) {
    repeatLine = xml->repeatLine;
    std::memcpy(repeatName, xml->repeatName, sizeof repeatName);
  }
  xml->repeatLine = 0;
  // Which of the two values the writer meant is not known: the record is not taken.
  if (repeatLine) {
    OSReport("DescMgr: %s line %u: %s '%s': an element gives '%s' twice, the record is not taken\n",
             ReportFile_Name(), repeatLine, type.name,
             Known(crc), repeatName);
    Mem_Free(data);
    return 0;
  }
  return Insert(crc, type.id, group, 1, data) ? crc : 0;
}

void DescMgr::AddXML(const char* text, int length, int group) {
  DescMgr* m = mpMgr;
  if (!m) {
    OSReport("DescMgr::AddXML: no registry, %d bytes dropped\n", length);
    return;
  }
  HeapScope scope(m->mHeap);
  XML xml;
  XML_Init(&xml, 1.0f, text, length);
  FileRecords records;
  while ((xml.repeatLine = 0, XML_GetRow(&xml, m->mKeywords))) {
    const u32 id = xml.rowId;
    if (id == kDescKeywordRoot || id == kDescKeywordRootEnd) continue;
    if (id < (u32)m->NumTypes()) {
      const s32 typeId = m->TypeAt((int)id)->id;
      records.Add(m->ParseDescriptor(&xml, (int)id, group), typeId, group);
    } else {
      XML_SkipSection(&xml);
    }
  }
}

// ---------------------------------------------------------------------------
// Compiled files

int DescMgr::LoadFile(const char* data, int size) {
  DescMgr* m = mpMgr;
  if (!m) {
    OSReport("DescMgr::LoadFile: no registry, %d bytes dropped\n", size);
    return 0;
  }
  const u8* p = reinterpret_cast<const u8*>(data);
  const u32 total = size > 0 ? (u32)size : 0;
  if (!p || total < 4 || be_load<u32>(p) != kDescCompiledMagic) {
    OSReport("DescMgr::LoadFile: %s: not a compiled descriptor file (%d bytes)\n", ReportFile_Name(), size);
    return 0;
  }
  HeapScope scope(m->mHeap);
  FileRecords records;
  for (u32 at = 4; at < total;) {
    if (total - at < kDescCompiledRecordHead) {
      OSReport("DescMgr::LoadFile: %s: record header at %u cut short, rest of the file refused\n", ReportFile_Name(),
               at);
      return 0;
    }
    const u8* h = p + at;
    const u32 crc = be_load<u32>(h);
    const s32 typeId = be_load<s32>(h + 4);
    const s32 group = be_load<s32>(h + 8);
    const s16 owned = be_load<s16>(h + 12);
    const u32 bytes = be_load<u32>(h + 20);
    if (bytes > total - at - kDescCompiledRecordHead) {
      OSReport("DescMgr::LoadFile: %s: descriptor %08x at %u holds %u bytes past the end, rest of the file refused\n",
               ReportFile_Name(), crc, at, bytes);
      return 0;
    }
    if (const DescType* t = GetType(typeId); t && bytes < t->size) {
      OSReport("DescMgr::LoadFile: %s: %s descriptor %08x has %u bytes, %u needed, rest of the file refused\n",
               ReportFile_Name(), t->name, crc, bytes, t->size);
      return 0;
    }
    void* copy = _Mem_AllocAlign(bytes ? bytes : 1, kRecordAlign);
    if (!copy) {
      OSReport("DescMgr::LoadFile: %s: no room for descriptor %08x, rest of the file dropped\n", ReportFile_Name(),
               crc);
      return 0;
    }
    std::memcpy(copy, h + kDescCompiledRecordHead, bytes);
    if (const DescType* t = GetType(typeId); t && t->keepInRange) {
      Mem_SetHeap(nullptr);
      KeepRecordInRange(copy, *t, Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)));
      Mem_SetHeap(m->mHeap);
    }
    if (!m->Insert(crc, typeId, group, owned, copy)) return 0;
    records.Add(crc, typeId, group);
    at += kDescCompiledRecordHead + bytes;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Look-ups

void* DescMgr::FindID(u32 crc, int type) {
  if (!mpMgr || crc == 0) return nullptr;
  const DescRecord* r = static_cast<const DescRecord*>(HashTab_Find(mpMgr->mRecords, crc));
  if (!r || (type != -1 && r->typeId != type)) return nullptr;
  return r->data;
}

void* DescMgr::FindName(const char* name, int type) { return FindID(Str_Crc32(name), type); }

void* DescMgr::FindRef(u32 ref, int type) {
  if (void* found = FindID(ref, type)) return found;
  if (!mpMgr || ref == 0) return nullptr;
  // Compared only, never read: the record the address named may have been flushed.
  void* loaded[kDescMaxRecords];
  const int n = FindAllByType(type, loaded, kDescMaxRecords);
  for (int i = 0; i < n; ++i)
    if (toGuest(loaded[i]) == ref) return loaded[i];
  return nullptr;
}

namespace {
// The record a look-up of its name gives (an older one of another group is hidden).
bool Visible(const HashTab* t, const HashNode* n) { return HashChain::Find(t->buckets, t->numBuckets, n->key) == n; }
}  // namespace

int DescMgr::FindAllByType(int type, void** out, int max) {
  if (!mpMgr || !out || max <= 0) return 0;
  const HashTab* t = mpMgr->mRecords;
  int found = 0;
  HashChain::ForEach(t->buckets, t->numBuckets, [&](HashNode* n) {
    const DescRecord* r = static_cast<const DescRecord*>(n->value);
    if (found < max && r->typeId == type && Visible(t, n)) out[found++] = r->data;
  });
  return found;
}

int DescMgr::CountByType(int type) {
  if (!mpMgr) return 0;
  const HashTab* t = mpMgr->mRecords;
  int found = 0;
  HashChain::ForEach(t->buckets, t->numBuckets, [&](HashNode* n) {
    if (static_cast<const DescRecord*>(n->value)->typeId == type && Visible(t, n)) ++found;
  });
  return found;
}

void DescMgr::Fixup() {
  DescMgr* m = mpMgr;
  if (!m) return;
  for (int i = 0; i < m->NumTypes(); ++i) {
    const DescType t = *m->TypeAt(i);
    if (!t.fixup) continue;
    // Hidden records too: they are found again once the records in front go.
    HashChain::ForEach(m->mRecords->buckets, m->mRecords->numBuckets, [&](HashNode* n) {
      const DescRecord* r = static_cast<const DescRecord*>(n->value);
      if (r->typeId == t.id) t.fixup(r->data);
    });
  }
}

void DescMgr::Flush(int group) {
  DescMgr* m = mpMgr;
  if (!m) return;
  HashChain::ForEach(m->mRecords->buckets, m->mRecords->numBuckets, [&](HashNode* n) {
    DescRecord* r = static_cast<DescRecord*>(n->value);
    if (r->group != group) return;
    m->RemoveNode(n);
    m->FreeRecord(r);
  });
}

void DescMgr::Dump() {
  if (!mpMgr) return;
  int n = 0;
  HashChain::ForEach(mpMgr->mRecords->buckets, mpMgr->mRecords->numBuckets, [&](HashNode*) { ++n; });
  (void)n;
}

void DescMgr::ForEachRecord(void (*fn)(const DescRecord* record, void* user), void* user) {
  if (!mpMgr || !fn) return;
  HashChain::ForEach(mpMgr->mRecords->buckets, mpMgr->mRecords->numBuckets,
                     [&](HashNode* n) { fn(static_cast<const DescRecord*>(n->value), user); });
}
