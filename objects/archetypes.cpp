/*
 * Turns text rows and compiled big-endian data into archetypes, which are named sets of
 * zero-filled parameter blocks, and keeps them in a hash table for lookup by the CRC of their
 * name. Component types have to be registered before a file is read, because a block's size and
 * the place of each field come from the type's table. Both readers build an archetype apart from
 * the table and hand it to Insert, which takes it over and settles a name given again. Lists and
 * tables live in a store shared by the whole manager: blocks point into it, and compiled data may
 * refer to an entry by its position. Each file's checksum is noted together with the count of
 * inserts, so that reading the same file twice running costs nothing.
 */
#include "objects/archetypes.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/qorncrc32.h"
#include "core/qornhash.h"
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "core/xmlparse.h"
#include "objects/componentbounds.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "resources/db_fix.h"

// Set by Create only once both hash tables exist, so code that finds it non-null can use the
// tables without testing them.
ArchetypeMgr* ArchetypeMgr::mpMgr = nullptr;

namespace {

// Row keywords of the text form; the ids are the rows' indices.
enum AtRow : u32 {
  kRowRenaming = 0,
  kRowRename = 1,
  kRowRenamingEnd = 2,
  kRowArchetypes = 3,
  kRowArchetype = 4,
  kRowComponent = 5,
  kRowFloat = 6,
  kRowBool = 7,
  kRowCrc32 = 8,
  kRowInt = 9,
  kRowColor = 10,
  kRowList = 11,
  kRowItem = 12,
  kRowListEnd = 13,
  kRowMultilist = 14,
  kRowMlList = 15,
  kRowMlItem = 16,
  kRowMlListEnd = 17,
  kRowMultilistEnd = 18,
  kRowMarkPos = 19,
  kRowMarkMtx = 20,
  kRowBoundBox = 21,
  kRowVector = 22,
  kRowString32 = 23,
  kRowTexture = 24,
  kRowComponentEnd = 25,
  kRowArchetypeEnd = 26,
  kRowArchetypesEnd = 27,
};

// Closing tags are keywords of their own, spelled with the slash, so that Read gets a row at the
// end of an element. The null entry ends the table.
const XMLKeyword kAtKeywords[] = {
    {kRowRenaming, "renaming"},
    {kRowRename, "rename"},
    {kRowRenamingEnd, "/renaming"},
    {kRowArchetypes, "archetypes"},
    {kRowArchetype, "archetype"},
    {kRowComponent, "component"},
    {kRowFloat, "float"},
    {kRowBool, "bool"},
    {kRowCrc32, "crc32"},
    {kRowInt, "int"},
    {kRowColor, "color"},
    {kRowList, "list"},
    {kRowItem, "item"},
    {kRowListEnd, "/list"},
    {kRowMultilist, "multilist"},
    {kRowMlList, "mllist"},
    {kRowMlItem, "mlitem"},
    {kRowMlListEnd, "/mllist"},
    {kRowMultilistEnd, "/multilist"},
    {kRowMarkPos, "markpos"},
    {kRowMarkMtx, "markmtx"},
    {kRowBoundBox, "boundbox"},
    {kRowVector, "vector"},
    {kRowString32, "string32"},
    {kRowTexture, "texture"},
    {kRowComponentEnd, "/component"},
    {kRowArchetypeEnd, "/archetype"},
    {kRowArchetypesEnd, "/archetypes"},
    {XML_KEYWORD_END, nullptr},
};

// Column types of a table.
constexpr u32 kColumnFloat = 0xC9A55E95u;  // "float"
constexpr u32 kColumnCrc = 0xAFABD35Eu;    // "crc32"
// Cells a text table may declare.
constexpr u64 kMaxTableCells = 0x4000;
// Rename steps Find follows.
constexpr int kMaxRenameSteps = kArchetypeMaxRenames;

// Fields whose word is the guest address of a block in the list store. kParamConverted is left out
// although its rows look like a list: its field holds the converter's result, which is compared as
// plain bytes.
bool IsListCode(u32 type) { return type == kParamList || type == kParamTable; }

// The row's keyword picks the form, not the type of the field. Rows without a form of their own,
// such as float or vector, come out as the bool form.
ComponentWordText WordForm(u32 row) {
  switch (row) {
    case kRowInt:
      return kWordTextInt;
    case kRowCrc32:
    case kRowTexture:
      return kWordTextCrc;
    case kRowColor:
      return kWordTextColor;
    default:
      return kWordTextBool;
  }
}

// The rows that name a field of the open component. The openers of lists and tables belong here
// because they carry the parameter's name; their items and closing rows do not, as Read sends
// those to handlers of their own.
bool IsParameterRow(u32 row) {
  switch (row) {
    case kRowFloat:
    case kRowBool:
    case kRowCrc32:
    case kRowInt:
    case kRowColor:
    case kRowList:
    case kRowMultilist:
    case kRowMarkPos:
    case kRowMarkMtx:
    case kRowBoundBox:
    case kRowVector:
    case kRowString32:
    case kRowTexture:
      return true;
    default:
      return false;
  }
}

// A name the file writes as text, kept for console lines (a name written as its key, "0x"
// and eight hex digits, gives no text).
void NoteName(u32 crc, const char* text) {
  if (text && text[0] && crc == Str_Crc32(text))
    Corvanth::ReverseCrc32Mgr::Instance()->Add(Corvanth::Crc32::FromValue(crc), text);
}

const char* NameText(u32 crc) { return Component_NameText(crc); }

// The row opened its element and closed it again ("<list name='x'/>").
bool ClosesItself(const XML& xml) { return xml.opened > 0 && xml.closed >= xml.opened; }

}  // namespace

int Archetype_IsPersistent(Archetype* a) { return a ? a->persistent : 0; }
int Archetype_IsGlobalSave(Archetype* a) { return a ? a->globalSave : 0; }

// ---------------------------------------------------------------------------
// The manager

void ArchetypeMgr::Create() {
  // A second call keeps the manager there is, with all it has read.
  if (mpMgr) return;
  // Kept in the manager so that types, archetypes and blocks are later allocated under a HeapScope
  // of this heap, whichever heap is current while a file is being read.
  Heap* heap = Mem_pCore1Heap;
  void* self = _Mem_Alloc(sizeof(ArchetypeMgr));
  if (!self) {
    OSReport("ArchetypeMgr: no room for the manager\n");
    return;
  }
  ArchetypeMgr* m = new (self) ArchetypeMgr;
  m->mHeap = heap;
  m->mTypes = HashTab_New(kArchetypeBuckets);
  m->mArchetypes = HashTab_New(kArchetypeBuckets);
  if (!m->mTypes || !m->mArchetypes) {
    OSReport("ArchetypeMgr: no room for the tables\n");
    if (m->mTypes) HashTab_Delete(m->mTypes);
    if (m->mArchetypes) HashTab_Delete(m->mArchetypes);
    m->~ArchetypeMgr();
    Mem_Free(m);
    return;
  }
  // From here on the static functions work, so this comes after the last step that can fail and
  // before the loaders can be called.
  mpMgr = m;
  DBFix_Loaders.parseArchetypes = &ParseFile;
  // The wrapper drops LoadFile's result, so a caller that goes through this hook learns of a
  // refused file from the console lines alone.
  DBFix_Loaders.loadArchetypes = [](const char* data, int length) { LoadFile(data, length); };
}

void ArchetypeMgr::Destroy() {
  ArchetypeMgr* m = mpMgr;
  if (!m) return;
  // Another parser may have been put into this hook since Create; it is left in place.
  if (DBFix_Loaders.parseArchetypes == &ParseFile) DBFix_Loaders.parseArchetypes = nullptr;
  DBFix_Loaders.loadArchetypes = nullptr;
  mpMgr = nullptr;
  HashChain::ForEach(m->mArchetypes->buckets, m->mArchetypes->numBuckets,
                     [m](HashNode* n) { m->FreeArchetype(static_cast<Archetype*>(n->value)); });
  HashTab_Delete(m->mArchetypes);
  HashChain::ForEach(m->mTypes->buckets, m->mTypes->numBuckets, [](HashNode* n) { Mem_Free(n->value); });
  HashTab_Delete(m->mTypes);
  // The store owns the lists. One list can be pointed at by several parameter blocks, as a child
  // copies its parent's pointers, so FreeArchetype does not follow them and each list is freed
  // once, here.
  for (int i = 0; i < m->mNumLists; ++i) Mem_Free(m->mLists[i].list);
  m->~ArchetypeMgr();
  Mem_Free(m);
}

// Adds a component type, or gives a known one a new table. The table is kept by pointer and not
// copied, so it has to outlive the manager. A negative size counts as 0, and a null table as one
// without entries.
void ArchetypeMgr::RegisterComponent(int type, int size, ComponentStructDescEntry* table, int count) {
  ArchetypeMgr* m = mpMgr;
  if (!m) {
    OSReport("ArchetypeMgr::RegisterComponent: no archetype manager, type %08x not registered\n", (u32)type);
    return;
  }
  if (size < 0) size = 0;
  if (!table) count = 0;
  // The readers write at the table's offsets into blocks of exactly this size, so a table that
  // fails the check must not get into mTypes.
  if (const char* why = Component_CheckTable((u32)size, table, count)) {
    OSReport("ArchetypeMgr::RegisterComponent: type %08x refused: %s\n", (u32)type, why);
    return;
  }
  if (ComponentType* old = static_cast<ComponentType*>(HashTab_Find(m->mTypes, (u32)type))) {
    // Archetypes may already hold blocks of the old size, and inheriting copies t->size bytes out
    // of them; a larger size would read past their end. A new table for the same size is fine and
    // is taken over in place, so pointers from GetComponentType stay good.
    if (old->size != size) {
      OSReport("ArchetypeMgr::RegisterComponent: type %08x is registered with %d bytes, %d refused\n", (u32)type,
               old->size, size);
      return;
    }
    old->table = table;
    old->count = count;
    return;
  }
  HeapScope scope(m->mHeap);
  ComponentType* t = static_cast<ComponentType*>(_Mem_Alloc(sizeof(ComponentType)));
  if (!t) {
    OSReport("ArchetypeMgr::RegisterComponent: no room for type %08x\n", (u32)type);
    return;
  }
  *t = ComponentType{size, table, count};
  // HashTab_Insert's outcome is read from the entry count. That works because the lookup above
  // showed the type is not in the table yet, so a count that stays the same means the insert
  // failed and t still belongs to this function.
  const u32 before = m->mTypes->numEntries;
  HashTab_Insert(m->mTypes, (u32)type, t);
  if (m->mTypes->numEntries == before) {
    OSReport("ArchetypeMgr::RegisterComponent: no room for type %08x\n", (u32)type);
    Mem_Free(t);
  }
}

const ArchetypeMgr::ComponentType* ArchetypeMgr::GetComponentType(u32 type) {
  return mpMgr ? static_cast<const ComponentType*>(HashTab_Find(mpMgr->mTypes, type)) : nullptr;
}

// Looks the name up and, when no archetype has it, follows the renames one by one. With A renamed
// to B, B to C, and only C loaded, steps 0 and 1 each follow a rename and step 2 finds C. An
// archetype that exists under the name asked for wins over a rename of that name.
Archetype* ArchetypeMgr::Find(int name) {
  ArchetypeMgr* m = mpMgr;
  if (!m) return nullptr;
  u32 crc = (u32)name;
  for (int step = 0;; ++step) {
    if (Archetype* a = static_cast<Archetype*>(HashTab_Find(m->mArchetypes, crc))) return a;
    // The first rename with this name counts; a later one for the same name has no effect.
    int k = 0;
    while (k < m->mNumRenames && m->mRenames[k].from != crc) ++k;
    if (k == m->mNumRenames) return nullptr;
    // A chain that does not loop uses each kept rename at most once, so after this many steps one
    // more would have to repeat.
    if (step == kMaxRenameSteps) {
      OSReport("ArchetypeMgr::Find: renames of %08x go round in a loop, not found\n", (u32)name);
      return nullptr;
    }
    crc = m->mRenames[k].to;
  }
}

int ArchetypeMgr::NumLists() { return mpMgr ? mpMgr->mNumLists : 0; }

// A position is the order in which the list was stored, counted from 0 over all files read so far.
// Compiled data uses these positions as references, so a negative or too large one has to be
// expected and gives null.
const ArchetypeMgr::StoredList* ArchetypeMgr::GetList(int position) {
  if (!mpMgr || position < 0 || position >= mpMgr->mNumLists) return nullptr;
  return &mpMgr->mLists[position];
}

void ArchetypeMgr::ForEachArchetype(void (*fn)(const Archetype* a, void* user), void* user) {
  if (!mpMgr || !fn) return;
  HashChain::ForEach(mpMgr->mArchetypes->buckets, mpMgr->mArchetypes->numBuckets,
                     [&](HashNode* n) { fn(static_cast<const Archetype*>(n->value), user); });
}

void ArchetypeMgr::ForEachComponentType(void (*fn)(u32 type, const ComponentType* t, void* user), void* user) {
  if (!mpMgr || !fn) return;
  // A ComponentType does not hold its own id, so the callback gets it from the node's key.
  HashChain::ForEach(mpMgr->mTypes->buckets, mpMgr->mTypes->numBuckets,
                     [&](HashNode* n) { fn(n->key, static_cast<const ComponentType*>(n->value), user); });
}

// The new archetype is in no table yet. Whoever holds it must pass it to Insert or to
// FreeArchetype, or it is lost.
Archetype* ArchetypeMgr::NewArchetype() {
  HeapScope scope(mHeap);
  Archetype* a = static_cast<Archetype*>(_Mem_Alloc(sizeof(Archetype)));
  if (!a) return nullptr;
  std::memset(a, 0, sizeof *a);
  // The other flags start at 0 but this one at 1, so a text archetype persists unless its parent
  // or its own attribute says otherwise. A compiled record overwrites it.
  a->persistent = 1;
  // The file being read, numbered from 1 in the manager's list of names (0: not kept).
  a->file = (u8)(FileSlot(ReportFile_Name(), true) + 1);
  // Lets Insert tell a name given twice within one reading from one given again by a later
  // reading.
  a->reading = mReadings;
  return a;
}

// Gives the index of the file's record, adding one if asked to, or -1 when there is none and none
// can be added. Names are compared over the characters a record can hold, so a long name still
// matches its own shortened copy.
int ArchetypeMgr::FileSlot(const char* file, bool add) {
  for (s32 i = 0; i < mNumFiles; ++i)
    if (std::strncmp(mFiles[i].name, file, kArchetypeFileNameSize - 1) == 0) return i;
  if (!add || mNumFiles >= kArchetypeMaxFiles) return -1;
  mFiles[mNumFiles] = FileRecord{};
  std::snprintf(mFiles[mNumFiles].name, kArchetypeFileNameSize, "%s", file);
  return mNumFiles++;
}

// Whether reading this data again would change nothing. The CRC is stored before the first return
// because the callers pass it on to NoteRead when the answer is false.
bool ArchetypeMgr::ReadBefore(const void* data, u32 length, u32* crc) {
  *crc = qorncrc32(0, data, length);
  if (!ReportFile_HasName()) return false;
  const char* file = ReportFile_Name();
  const int slot = FileSlot(file, false);
  if (slot < 0) return false;
  const FileRecord& f = mFiles[slot];
  // The insert count catches archetypes that came from elsewhere in the meantime. If file A leaves
  // the count at 3 and file B then raises it to 5, A's record still says 3, so A is read again and
  // its archetypes replace any that B gave under the same names.
  return f.read && f.crc == *crc && f.bytes == length && f.inserts == mInserts;
}

// Has to run after the file's archetypes are inserted: the count noted here must include them, or
// the next ReadBefore would see a difference and read the file again.
void ArchetypeMgr::NoteRead(u32 length, u32 crc) {
  if (!ReportFile_HasName()) return;
  const char* file = ReportFile_Name();
  const int slot = FileSlot(file, true);
  if (slot < 0) return;
  FileRecord& f = mFiles[slot];
  f.read = true;
  f.crc = crc;
  f.bytes = length;
  f.inserts = mInserts;
}

// The stored number is the record's index plus one, so 0 means the file was not kept and the
// general wording is used.
const char* ArchetypeMgr::FileOf(const Archetype* a) {
  const ArchetypeMgr* m = mpMgr;
  return m && a && a->file >= 1 && a->file <= m->mNumFiles ? m->mFiles[a->file - 1].name : "an archetype file";
}

const char* ArchetypeMgr::Where(const Archetype* a, char* out, u32 size) {
  if (!out || size == 0) return "";
  if (!a) {
    std::snprintf(out, size, "no archetype");
    return out;
  }
  const char* name = Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(a->name));
  if (a->line)
    std::snprintf(out, size, "archetype '%s' (%s line %u)", name, FileOf(a), a->line);
  else
    std::snprintf(out, size, "archetype '%s' (%s)", name, FileOf(a));
  return out;
}

// Frees the parameter blocks and the record. Lists that the blocks point to stay, as they belong
// to the store and other archetypes may share them.
void ArchetypeMgr::FreeArchetype(Archetype* a) {
  if (!a) return;
  for (int i = 0; i < a->numComponents; ++i) Mem_Free(a->components[i].params);
  Mem_Free(a);
}

// The block is zeroed, so a parameter that no row gives reads as 0. A size of 0 still gets 4
// bytes, which leaves null to mean that there was no room.
u8* ArchetypeMgr::NewBlock(u32 size) {
  HeapScope scope(mHeap);
  u8* b = static_cast<u8*>(_Mem_Alloc(size ? size : 4));
  if (b) std::memset(b, 0, size ? size : 4);
  return b;
}

// On success the store owns the list until Destroy; on false it stays with the caller, who must
// free it. Entries are not removed or moved in between, since that would shift the positions that
// compiled files refer to.
bool ArchetypeMgr::StoreList(ComponentListHeader* list, u32 itemBytes) {
  if (mNumLists >= kArchetypeMaxLists) {
    OSReport("ArchetypeMgr: %s: the list store holds %d lists already, list dropped\n", ReportFile_Name(),
             kArchetypeMaxLists);
    return false;
  }
  mLists[mNumLists++] = StoredList{list, itemBytes};
  return true;
}

namespace {

// Whether two parameter blocks of a type hold the same values: lists and tables by their
// items (each reading of a file makes blocks of its own), the rest by their bytes.
bool SameBlock(u32 type, const u8* x, const u8* y) {
  // Without the type there is no size to compare by, so the blocks count as equal and no
  // difference is reported.
  const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(type);
  if (!t) return true;
  if (x == y) return true;
  if (!x || !y) return false;
  // The bytes outside the list fields.
  for (s32 at = 0; at < t->size; ++at) {
    // A list field at offset 8 covers bytes 8 to 11. These are passed over because they hold an
    // address, which differs between two readings even when the items are the same.
    bool inList = false;
    for (int i = 0; i < t->count && !inList; ++i)
      inList = IsListCode(t->table[i].type) && (u32)at >= t->table[i].offset && (u32)at < t->table[i].offset + 4;
    if (!inList && x[at] != y[at]) return false;
  }
  for (int i = 0; i < t->count; ++i) {
    const ComponentStructDescEntry& f = t->table[i];
    if (!IsListCode(f.type) || f.offset + 4 > (u32)t->size) continue;
    const u32 gx = be_load<u32>(x + f.offset), gy = be_load<u32>(y + f.offset);
    // The same address, as when both inherited one list, or no list on either side; there is
    // nothing to compare.
    if (gx == gy) continue;
    if (!gx || !gy) return false;
    const ComponentListHeader* lx = fromGuest<ComponentListHeader>(gx);
    const ComponentListHeader* ly = fromGuest<ComponentListHeader>(gy);
    // A table entry that gives no item size stands for items of one 4-byte word.
    const u32 itemBytes = f.size ? f.size : 4;
    if ((u32)lx->count != (u32)ly->count ||
        std::memcmp(lx->Items(), ly->Items(), (size_t)(u32)lx->count * itemBytes) != 0)
      return false;
  }
  return true;
}

// Whether an archetype read again gives what it gave before.
bool SameRows(const Archetype* x, const Archetype* y) {
  // The name is not compared because Insert looked the old archetype up by it. File and line are
  // left out on purpose: they may differ without the content being different. Components have to
  // match in order too.
  if (x->deprecated != y->deprecated || x->persistent != y->persistent || x->globalSave != y->globalSave ||
      x->factory != y->factory || x->updateScript != y->updateScript || x->eventScript != y->eventScript ||
      x->numComponents != y->numComponents)
    return false;
  for (int i = 0; i < x->numComponents && i < kArchetypeMaxComponents; ++i) {
    const ArchetypeComponent& cx = x->components[i];
    const ArchetypeComponent& cy = y->components[i];
    if (cx.name != cy.name || cx.type != cy.type || !SameBlock(cx.type, cx.params, cy.params)) return false;
  }
  return true;
}

}  // namespace

// Takes the archetype over in every case: it goes into the table, or its contents move into the
// record already there, or it is freed. The caller must not touch the pointer afterwards.
void ArchetypeMgr::Insert(Archetype* a) {
  // Raised for a replacement as well, because that too can change what an earlier file left
  // behind; ReadBefore compares against this count.
  ++mInserts;
  if (Archetype* old = static_cast<Archetype*>(HashTab_Find(mArchetypes, a->name))) {
    // Given again with other rows, the later one is taken: said when one file gives it twice or
    // two named files give it (a file read anew may change its archetypes).
    const bool twice = old->reading == a->reading || (old->file && a->file && old->file != a->file);
    // The comparison reads the old parameter blocks, so it has to come before they are freed
    // below.
    if (twice && !SameRows(old, a)) {
      char where[192], before[96];
      if (old->line)
        std::snprintf(before, sizeof before, "%s line %u", FileOf(old), old->line);
      else
        std::snprintf(before, sizeof before, "%s", FileOf(old));
      OSReport("ArchetypeMgr: %s is given again with other rows than in %s: the later one is taken\n",
               Where(a, where, sizeof where), before);
    }
    // Containers built from the old archetype keep pointing at its record.
    for (int i = 0; i < old->numComponents; ++i) Mem_Free(old->components[i].params);
    *old = *a;
    // The blocks now belong to the old record, so just the shell is freed; FreeArchetype here
    // would free the blocks that were just handed over.
    Mem_Free(a);
    return;
  }
  HeapScope scope(mHeap);
  const u32 before = mArchetypes->numEntries;
  HashTab_Insert(mArchetypes, a->name, a);
  if (mArchetypes->numEntries == before) {
    OSReport("ArchetypeMgr: %s: no room in the archetype table, %08x dropped\n", ReportFile_Name(), a->name);
    FreeArchetype(a);
  }
}

// ---------------------------------------------------------------------------
// Text files

class ArchetypeTextReader {
 public:
  explicit ArchetypeTextReader(ArchetypeMgr* mgr) : m(mgr) {}
  // Goes through the rows with the open archetype, component and list or table as its state. A row
  // whose surroundings are not open is dropped by its handler: a parameter needs an open
  // component, an item an open list. That is how the rows under a refused component or list are
  // passed over without special treatment.
  void Read(const char* text, int length);

 private:
  void Rename();
  void OpenArchetype();
  void CloseArchetype();
  void OpenComponent();
  void CloseComponent();
  void Parameter(u32 row);
  void OpenList(const ComponentStructDescEntry* e);
  void Item();
  void CloseList();
  void OpenTable(const ComponentStructDescEntry* e);
  void TableColumn();
  void TableItem();
  void CloseTable();
  void Finish();
  // The file and the line of the row being read, for console lines.
  const char* Where() {
    std::snprintf(where, sizeof where, "%s line %u", ReportFile_Name(), xml.rowLine);
    return where;
  }

  ArchetypeMgr* m;
  XML xml;
  char where[160];
  // Scratch text shared by the handlers. OpenList and OpenTable print the name that Parameter read
  // just before calling them, so it must not be overwritten in between.
  char name[XML_BUFFER_SIZE];
  char other[XML_BUFFER_SIZE];

  // Owned by the reader from OpenArchetype until it is handed to Insert or, when the file ends too
  // early, freed by Finish.
  Archetype* arch = nullptr;
  ArchetypeComponent* comp = nullptr;  // an entry of arch, or &spare
  // The registered type of comp, set and cleared together with it; its table and size say where
  // comp's parameters go.
  const ArchetypeMgr::ComponentType* reg = nullptr;
  ArchetypeComponent spare = {};  // a component beyond the 16 kept

  // What the open archetype's own rows gave, for a row given twice: the line of each entry's
  // component row (0: none yet, an inherited one), and its parameters with their lines.
  u32 componentLine[kArchetypeMaxComponents] = {};
  struct Given {
    const ArchetypeComponent* entry;
    u32 param;
    u32 line;
  };
  static constexpr int kMaxGiven = 256;
  Given given[kMaxGiven];
  int numGiven = 0;
  // Says a parameter row given twice for the open component.
  void NoteGiven(u32 param);

  // The open list.
  ComponentListHeader* list = nullptr;
  const ComponentStructDescEntry* listField = nullptr;
  bool listFullReported = false;

  // The open table.
  struct Multilist {
    int column;
    int row;
    u32 columnType;
    ComponentListHeader* block;
    int numLists;
    int numItems;
    const ComponentStructDescEntry* field;
    bool excessReported;
  } table = {};
};

void ArchetypeTextReader::Read(const char* text, int length) {
  XML_Init(&xml, 1.0f, text, length);
  xml.flags = XML_FLAG_LOWERCASE;
  while (XML_GetRow(&xml, kAtKeywords)) {
    const u32 row = xml.rowId;
    switch (row) {
      case kRowRenaming:
      case kRowRenamingEnd:
      case kRowArchetypes:
        break;
      case kRowRename:
        Rename();
        break;
      case kRowArchetype:
        OpenArchetype();
        break;
      case kRowArchetypeEnd:
        CloseArchetype();
        break;
      case kRowComponent:
        OpenComponent();
        break;
      case kRowComponentEnd:
        CloseComponent();
        break;
      case kRowItem:
        Item();
        break;
      case kRowListEnd:
        CloseList();
        break;
      case kRowMlList:
        TableColumn();
        break;
      case kRowMlItem:
        TableItem();
        break;
      case kRowMlListEnd:
        // The column moves on at the closing row however many items came. A column with fewer
        // items than declared leaves the rest of its cells at 0 and does not shift the next
        // column.
        if (table.block) ++table.column;
        break;
      case kRowMultilistEnd:
        CloseTable();
        break;
      default:
        if (IsParameterRow(row))
          Parameter(row);
        else
          XML_SkipSection(&xml);
        break;
    }
  }
  Finish();
}

// Keeps the CRCs of both names. The rename works from this row on, for parents looked up further
// down in this file as well as for later files.
void ArchetypeTextReader::Rename() {
  XML_Tag1z(&xml, "from", name, true);
  XML_Tag1z(&xml, "to", other, true);
  if (m->mNumRenames >= kArchetypeMaxRenames) {
    OSReport("ArchetypeMgr: %s: %d renames are kept already, %s to %s dropped\n", Where(), kArchetypeMaxRenames, name,
             other);
    return;
  }
  m->mRenames[m->mNumRenames++] = {Str_NameCrc(name), Str_NameCrc(other)};
}

void ArchetypeTextReader::OpenArchetype() {
  // An archetype row inside an open archetype starts nothing; the open one stays current.
  if (arch) return;
  Archetype* a = m->NewArchetype();
  if (!a) {
    OSReport("ArchetypeMgr: %s: no room for an archetype, skipped\n", Where());
    XML_SkipSection(&xml);
    return;
  }
  a->line = xml.rowLine;
  XML_Tag1z(&xml, "name", name, true);
  XML_Tag1z(&xml, "parent", other, true);
  if (other[0]) {
    // The parent must already be in the table, from an earlier file or from further up in this
    // one. If it is not found, the child still gets the joined name but starts out without
    // inherited components.
    if (Archetype* p = ArchetypeMgr::Find((int)Str_Crc32(other))) {
      // Flags and scripts come from the parent and may be overridden by the attributes below; the
      // factory is not copied. All of this is a copy made now, so a later change to the parent
      // does not reach the child.
      a->deprecated = p->deprecated;
      a->persistent = p->persistent;
      a->globalSave = p->globalSave;
      a->updateScript = p->updateScript;
      a->eventScript = p->eventScript;
      for (int i = 0; i < p->numComponents && a->numComponents < kArchetypeMaxComponents; ++i) {
        const ArchetypeComponent& src = p->components[i];
        const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(src.type);
        // The child gets a block of its own, so that its rows can change an inherited parameter
        // without changing the parent.
        u8* block = t ? m->NewBlock((u32)t->size) : nullptr;
        if (!block) {
          OSReport("ArchetypeMgr: %s: component %08x of parent %s not inherited\n", Where(), src.name, other);
          continue;
        }
        std::memcpy(block, src.params, (size_t)t->size);  // list pointers are shared with the parent
        a->components[a->numComponents++] = ArchetypeComponent{src.name, src.type, block};
      }
    }
    // The full name is the parent's, "|" and the own name.
    const u32 parent = qorncrc32(0, other, (u32)std::strlen(other));
    // Each call continues from the CRC before it, so parent "lamp" and name "red" give the CRC of
    // "lamp|red" without building that text. The parent's name is taken as the row writes it: when
    // a rename led to the parent, the child is still filed under the old parent name.
    a->name = qorncrc32(qorncrc32(parent, "|", 1), name, (u32)std::strlen(name));
  } else {
    a->name = Str_NameCrc(name);
  }
  Corvanth::ReverseCrc32Mgr::Instance()->Add(Corvanth::Crc32::FromValue(a->name), name);  // for console lines
  int v;
  // A flag is written only if the row has the attribute, which leaves the inherited or default
  // value in place otherwise.
  if (XML_Tag1b(&xml, "deprecated", &v)) a->deprecated = (u8)v;
  if (XML_Tag1b(&xml, "persistent", &v)) a->persistent = (u8)v;
  if (XML_Tag1b(&xml, "globalsave", &v)) a->globalSave = (u8)v;
  if (XML_Tag1z(&xml, "factory", other, true))
    a->factory = other[0] ? ComponentContainerMgr::FindFactory((int)Str_Crc32(other)) : nullptr;
  if (XML_Tag1z(&xml, "updatescript", other, true)) a->updateScript = Str_Crc32(other);
  if (XML_Tag1z(&xml, "eventscript", other, true)) a->eventScript = Str_Crc32(other);
  arch = a;
  numGiven = 0;
  for (u32& line : componentLine) line = 0;
  // An element that closes itself gets no closing row, so what that row would do is done at once.
  // The other openers do the same.
  if (ClosesItself(xml)) CloseArchetype();
}

void ArchetypeTextReader::CloseArchetype() {
  if (!arch) return;
  // Must come before Insert: comp points into arch, an open list still has to be written into its
  // block, and Insert may free the record.
  CloseComponent();
  m->Insert(arch);
  arch = nullptr;
}

void ArchetypeTextReader::OpenComponent() {
  if (!arch || comp) return;
  XML_Tag1z(&xml, "name", name, true);
  XML_Tag1z(&xml, "type", other, true);
  const u32 nameCrc = Str_Crc32(name);
  const u32 typeCrc = Str_Crc32(other);
  NoteName(nameCrc, name);
  NoteName(typeCrc, other);
  const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(typeCrc);
  // comp stays null on this path, so Parameter drops the rows that follow until a component is
  // opened.
  if (!t) {
    OSReport(
        "ArchetypeMgr: %s: archetype '%s', component '%s': type '%s' is no component type, the component and its "
        "rows are ignored\n",
        Where(), NameText(arch->name), name, other);
    return;
  }
  for (int i = 0; i < arch->numComponents; ++i) {
    ArchetypeComponent& c = arch->components[i];
    if (c.name != nameCrc) continue;
    // The block was laid out for the first type, so rows of another type would land on the wrong
    // fields.
    if (c.type != typeCrc) {
      OSReport("ArchetypeMgr: %s: component %s of type %s has the name of a component of type %s, ignored\n", Where(),
               name, other, NameText(c.type));
      return;
    }
    // An inherited component is the archetype's to change; one the archetype gave already is
    // given twice, and its rows go on changing the one component.
    if (componentLine[i])
      OSReport(
          "ArchetypeMgr: %s: archetype '%s', component '%s' is given twice (first at line %u): the rows of both "
          "go to the one component\n",
          Where(), NameText(arch->name), name, componentLine[i]);
    else
      componentLine[i] = xml.rowLine;
    comp = &c;
    reg = t;
    if (ClosesItself(xml)) CloseComponent();
    return;
  }
  u8* block = m->NewBlock((u32)t->size);
  if (!block) {
    OSReport("ArchetypeMgr: %s: no room for the parameters of component %s, ignored\n", Where(), name);
    return;
  }
  if (arch->numComponents < kArchetypeMaxComponents) {
    componentLine[arch->numComponents] = xml.rowLine;
    comp = &arch->components[arch->numComponents++];
  } else {
    OSReport("ArchetypeMgr: %s: an archetype holds %d components already, %s not kept\n", Where(),
             kArchetypeMaxComponents, name);
    // The rows of the extra component are still read and checked as usual, but into a block that
    // CloseComponent frees. Lists it opens go into the store and stay there.
    comp = &spare;
  }
  *comp = ArchetypeComponent{nameCrc, typeCrc, block};
  reg = t;
  if (ClosesItself(xml)) CloseComponent();
}

void ArchetypeTextReader::CloseComponent() {
  if (!comp) return;
  // A list or table left open ends with its component.
  if (list) CloseList();
  if (table.block) CloseTable();
  // The block may go only after the two calls above, since both write their result through
  // comp->params.
  if (comp == &spare) {
    Mem_Free(spare.params);
    spare = {};
  }
  comp = nullptr;
  reg = nullptr;
}

void ArchetypeTextReader::Parameter(u32 row) {
  if (!comp) return;
  XML_Tag1z(&xml, "name", name, true);
  // Parameters known only by their CRC are written "0x" and eight hex digits.
  const u32 param = Str_NameCrc(name);
  NoteName(param, name);
  const ComponentStructDescEntry* e = Component_FindEntry(reg->table, reg->count, param);
  // An unknown parameter is passed over without a console line. If it was a list or table, none is
  // opened, so its items are dropped as well.
  if (!e) return;
  NoteGiven(param);
  // The registered type of the field decides how the row is read, whatever keyword the row used.
  switch (e->type) {
    case kParamList:
    case kParamConverted:
      OpenList(e);
      return;
    case kParamTable:
      OpenTable(e);
      return;
    default:
      break;
  }
  // The word a bound judges, as it was before the row (the parent's value, or 0).
  u8* field = comp->params + e->offset;
  // Has to be loaded before the read, which writes straight into the block. If an inherited 5 is
  // overwritten by a value the bound refuses, the 5 is put back below.
  const u32 before = be_load<u32>(field);
  if (!Component_ReadTextValue(&xml, WordForm(row), comp->params, (u32)reg->size, *e)) {
    XML_Tag1z(&xml, "value", other, false);
    const bool whole = e->type == kParamInt || e->type == kParamColour || e->type == kParamColourAlpha;
    OSReport("ArchetypeMgr: %s: archetype '%s', component '%s', parameter %s: \"%.40s\" is not made of %s, not taken\n",
             Where(), NameText(arch->name), NameText(comp->name), name, other,
             whole ? "whole numbers" : "finite numbers a parameter holds (0, or 1e-10 to 1e10 in size)");
    return;
  }
  const u32 word = be_load<u32>(field);
  if (const char* fault = ComponentBound_Fault(comp->type, param, word)) {
    XML_Tag1z(&xml, "value", other, false);
    OSReport("ArchetypeMgr: %s: archetype '%s', component '%s', parameter %s: \"%.40s\" (%08x) %s, not taken\n",
             Where(), NameText(arch->name), NameText(comp->name), name, other, word, fault);
    be_store<u32>(field, before);
  }
}

void ArchetypeTextReader::NoteGiven(u32 param) {
  // The spare entry serves one extra component after another, so the same parameter in two of them
  // would look like a repetition.
  if (comp == &spare) return;
  for (int i = 0; i < numGiven; ++i) {
    if (given[i].entry != comp || given[i].param != param) continue;
    OSReport(
        "ArchetypeMgr: %s: archetype '%s', component '%s', parameter %s is given twice (first at line %u): the "
        "last one is taken\n",
        Where(), NameText(arch->name), NameText(comp->name), name, given[i].line);
    return;
  }
  // Once the array is full, further parameters are still taken; just a repetition of them goes
  // unreported.
  if (numGiven < kMaxGiven) given[numGiven++] = Given{comp, param, xml.rowLine};
}

void ArchetypeTextReader::OpenList(const ComponentStructDescEntry* e) {
  // One list or table is open at a time. An opener inside another is passed over, and the items
  // that follow go to the one already open.
  if (list || table.block) return;
  // Room for the full number of items is taken at once, so the list can grow without moving and
  // the pointer in the store stays good.
  const u32 bytes = sizeof(ComponentListHeader) + 4 * kArchetypeListItems;
  ComponentListHeader* l = reinterpret_cast<ComponentListHeader*>(m->NewBlock(bytes));
  if (!l) {
    OSReport("ArchetypeMgr: %s: no room for list %s, ignored\n", Where(), name);
    return;
  }
  // A converted list only lives until its end row, so it takes no place in the store.
  if (e->type == kParamList && !m->StoreList(l, 4)) {
    Mem_Free(l);
    return;
  }
  list = l;
  listField = e;
  listFullReported = false;
  if (ClosesItself(xml)) CloseList();
}

void ArchetypeTextReader::Item() {
  if (!list) return;
  const u32 n = list->count;
  if (n >= (u32)kArchetypeListItems) {
    if (!listFullReported)
      OSReport("ArchetypeMgr: %s: a list holds %d items at most, further items dropped\n", Where(),
               kArchetypeListItems);
    // Keeps the line above to one per list, however many items follow.
    listFullReported = true;
    return;
  }
  XML_Tag1z(&xml, "value", other, true);
  list->Items()[n] = Str_Crc32(other);
  NoteName(list->Items()[n], other);
  list->count = n + 1;
}

void ArchetypeTextReader::CloseList() {
  if (!list) return;
  u8* field = comp->params + listField->offset;
  if (listField->type == kParamConverted) {
    // The converter boils the list down to one word, and that word is all the field keeps, so the
    // list can be freed right away.
    be_store<s32>(field, listField->converter(list));
    Mem_Free(list);
  } else {
    // The new address replaces an inherited one: a child that gives a list gets exactly its own
    // items and adds nothing to the parent's. The parent's list stays untouched in the store.
    be_store<u32>(field, toGuest(list));
  }
  list = nullptr;
  listField = nullptr;
}

void ArchetypeTextReader::OpenTable(const ComponentStructDescEntry* e) {
  if (list || table.block) return;
  int numLists = 0, numItems = 0;
  XML_Tag1i(&xml, "numlists", &numLists);
  XML_Tag1i(&xml, "numitems", &numItems);
  // The product is taken in 64 bits because in 32 bits 65536 lists of 65536 items would wrap to 0
  // and pass. 128 by 128 makes exactly 0x4000 cells and is still accepted.
  if (numLists < 0 || numItems < 0 || (u64)numLists * (u64)numItems > kMaxTableCells) {
    OSReport("ArchetypeMgr: %s: table %s of %d lists of %d items refused\n", Where(), name, numLists, numItems);
    return;
  }
  const u32 cells = (u32)numLists * (u32)numItems;
  // One 4-byte count followed by the cells: 3 lists of 5 items make 15 cells and 64 bytes.
  ComponentListHeader* b = reinterpret_cast<ComponentListHeader*>(m->NewBlock(4 + 4 * cells));
  if (!b) {
    OSReport("ArchetypeMgr: %s: no room for table %s, ignored\n", Where(), name);
    return;
  }
  // One item of a table, as the store sees it, is a row with a cell from each list. With 3 lists
  // that is 12 bytes, and the count set below is the number of rows, not of cells.
  if (!m->StoreList(b, 4 * (u32)numLists)) {
    Mem_Free(b);
    return;
  }
  b->count = (u32)numItems;
  table = Multilist{0, 0, 0, b, numLists, numItems, e, false};
  if (ClosesItself(xml)) CloseTable();
}

void ArchetypeTextReader::TableColumn() {
  if (!table.block) return;
  XML_Tag1z(&xml, "type", other, true);
  // Holds for all items up to the next column; TableItem reads them by it.
  table.columnType = Str_Crc32(other);
  table.row = 0;
  if (ClosesItself(xml)) ++table.column;
}

void ArchetypeTextReader::TableItem() {
  if (!table.block) return;
  if (table.column >= table.numLists || table.row >= table.numItems) {
    if (!table.excessReported)
      OSReport("ArchetypeMgr: %s: a table of %d lists of %d items has more cells, they are dropped\n", Where(),
               table.numLists, table.numItems);
    table.excessReported = true;
    return;
  }
  // The text gives the table column by column, but the cells of one row lie side by side in
  // memory. With 3 lists, row 2 of column 1 is cell 2 * 3 + 1 = 7.
  be_u32* cell = table.block->Items() + (table.row * table.numLists + table.column);
  if (table.columnType == kColumnFloat) {
    f32 v;
    XML_Tag1f(&xml, "value", &v);
    be_store<f32>(cell, v);
  } else if (table.columnType == kColumnCrc) {
    XML_Tag1z(&xml, "value", other, true);
    *cell = Str_Crc32(other);
    NoteName(*cell, other);
  }
  // Also moves on for a column type that is neither of the two above. Such cells keep their 0, and
  // the count of rows stays right.
  ++table.row;
}

void ArchetypeTextReader::CloseTable() {
  if (!table.block) return;
  be_store<u32>(comp->params + table.field->offset, toGuest(table.block));
  // Clears the block pointer too, which is the mark that no table is open.
  table = {};
}

void ArchetypeTextReader::Finish() {
  if (!arch) return;
  OSReport("ArchetypeMgr: %s: the file ends inside archetype '%s', which is dropped\n", Where(), NameText(arch->name));
  // Lets go of what the open component holds outside the archetype, a converted list or the spare
  // block, before the archetype itself is freed.
  CloseComponent();
  m->FreeArchetype(arch);
  arch = nullptr;
}

void ArchetypeMgr::ParseFile(const char* text, int length) {
  ArchetypeMgr* m = mpMgr;
  if (!m) {
    OSReport("ArchetypeMgr::ParseFile: no archetype manager, %d bytes dropped\n", length);
    return;
  }
  // Empty input is passed over without a console line and without being noted.
  if (!text || length <= 0) return;
  // The same file again, with nothing read since: its archetypes stand as it left them
  // (read again, its lists would take more room in the store and its lines would repeat).
  u32 crc;
  if (m->ReadBefore(text, (u32)length, &crc)) return;
  // Raised before the first archetype is made, because NewArchetype copies the number into each
  // one.
  ++m->mReadings;
  ArchetypeTextReader r(m);
  r.Read(text, length);
  // Text reading has no result that says it failed: faulty rows are dropped one by one, so the
  // file counts as read either way.
  m->NoteRead((u32)length, crc);
}

// ---------------------------------------------------------------------------
// Compiled files

class ArchetypeFileReader {
 public:
  ArchetypeFileReader(ArchetypeMgr* mgr, const u8* data, u32 size) : m(mgr), p(data), total(size) {}
  int Read();

 private:
  // The next n bytes, or null (with a console line) when the file ends before them.
  const u8* Take(u32 n, const char* what);
  bool ReadArchetype();
  bool ReadEntry(Archetype* a, int index);
  bool ReadListField(u8* field);

  ArchetypeMgr* m;
  const u8* p;
  u32 total;
  // Starts behind the magic word, which LoadFile has checked along with a total of at least 4.
  // From then on at stays at or below total, and Take relies on that.
  u32 at = 4;
  bool dropReported = false;
};

const u8* ArchetypeFileReader::Take(u32 n, const char* what) {
  // n may come straight from the file, so it is compared with what is left and not added to at.
  // With at = 20 and n = 0xFFFFFFF0 the sum would wrap to 4 and seem to fit.
  if (n > total - at) {
    OSReport("ArchetypeMgr::LoadFile: %s: %s at %u needs %u bytes, %u left; rest of the file refused\n",
             ReportFile_Name(), what, at, n, total - at);
    return nullptr;
  }
  const u8* q = p + at;
  at += n;
  return q;
}

// Turns one reference from the file into the field's address. The field still holds bytes copied
// from the file, which must not stay there as an address, so each path that returns true
// overwrites it. False means that the position in the file is lost or memory has run out, and
// reading ends.
bool ArchetypeFileReader::ReadListField(u8* field) {
  const u8* w = Take(4, "a list reference");
  if (!w) return false;
  const s32 ref = be_load<s32>(w);
  if (ref == kArchetypeListNone) {
    be_store<u32>(field, 0);
    return true;
  }
  if (ref != kArchetypeListInline) {
    // The position counts the whole store, lists of earlier files included, so what a reference
    // finds depends on what was read before this file.
    const ArchetypeMgr::StoredList* s = ArchetypeMgr::GetList(ref);
    if (!s)
      OSReport("ArchetypeMgr::LoadFile: %s: list reference %d is not in the store, no list\n", ReportFile_Name(), ref);
    be_store<u32>(field, s ? toGuest(s->list) : 0);
    return true;
  }
  const u8* head = Take(8, "an inline list");
  if (!head) return false;
  const u32 count = be_load<u32>(head);
  const u32 itemBytes = be_load<u32>(head + 4);
  // The 8 byte head is followed by the list as it lies in memory: its own 4-byte count and then
  // the items, so 3 items of 4 bytes take 16. The sum is made in 64 bits so that large numbers
  // cannot wrap; once it is checked against the rest of the file, it fits in 32.
  const u64 bytes = (u64)count * itemBytes + 4;
  if (bytes > total - at) {
    OSReport(
        "ArchetypeMgr::LoadFile: %s: an inline list of %u items of %u bytes at %u passes the end; rest of the file "
        "refused\n",
        ReportFile_Name(), count, itemBytes, at);
    return false;
  }
  const u8* src = Take((u32)bytes, "an inline list");
  ComponentListHeader* list = reinterpret_cast<ComponentListHeader*>(m->NewBlock((u32)bytes));
  if (!list) {
    OSReport("ArchetypeMgr::LoadFile: %s: no room for a list of %u bytes; rest of the file dropped\n",
             ReportFile_Name(), (u32)bytes);
    return false;
  }
  std::memcpy(list, src, (size_t)bytes);
  // The copy was sized by the count in the head. A larger count inside the list would send its
  // users past the end of the block, so the head's number is kept.
  if (list->count != count) {
    OSReport("ArchetypeMgr::LoadFile: %s: a list says %u items where %u are stored, %u kept\n", ReportFile_Name(),
             (u32)list->count, count, count);
    list->count = count;
  }
  // A full store costs this one list and not the file: its bytes have been consumed, so reading
  // can go on behind them.
  if (!m->StoreList(list, itemBytes)) {
    Mem_Free(list);
    be_store<u32>(field, 0);
    return true;
  }
  be_store<u32>(field, toGuest(list));
  return true;
}

// Reads one component: the entry, the size of its block, the block, and then the data of its list
// fields. Index is the component's place in the file's record, which may lie beyond what an
// archetype can hold.
bool ArchetypeFileReader::ReadEntry(Archetype* a, int index) {
  const u8* e = Take(sizeof(ArchetypeFileEntry) + 4, "a component entry");
  if (!e) return false;
  const ArchetypeFileEntry* entry = reinterpret_cast<const ArchetypeFileEntry*>(e);
  const u32 type = entry->type;
  const u32 size = be_load<u32>(e + sizeof(ArchetypeFileEntry));
  // Takes the size the file gives and not the registered one, so that the position stays right
  // when the two differ.
  const u8* bytes = Take(size, "a parameter block");
  if (!bytes) return false;
  const ArchetypeMgr::ComponentType* t = ArchetypeMgr::GetComponentType(type);
  if (!t) {
    // Its list references depend on the type's table, so nothing after it can be read.
    OSReport(
        "ArchetypeMgr::LoadFile: %s: archetype '%s', component '%s': type '%s' is not registered; rest of the "
        "file refused\n",
        ReportFile_Name(), NameText(a->name), NameText(entry->name), NameText(type));
    return false;
  }
  u8* block = m->NewBlock((u32)t->size);
  if (!block) {
    OSReport("ArchetypeMgr::LoadFile: %s: no room for a parameter block; rest of the file dropped\n",
             ReportFile_Name());
    return false;
  }
  if (size != (u32)t->size)
    OSReport(
        "ArchetypeMgr::LoadFile: %s: archetype '%s', component '%s': type '%s' has a %u byte block in the file, "
        "%d registered\n",
        ReportFile_Name(), NameText(a->name), NameText(entry->name), NameText(type), size, t->size);
  // A block of 24 bytes for a type of 32 leaves bytes 24 to 31 at 0; one of 40 bytes is cut after
  // 32.
  std::memcpy(block, bytes, size < (u32)t->size ? size : (u32)t->size);
  // The values a text row could not give are not taken from a compiled block either; a word
  // of 0 is one no row gave.
  for (int i = 0; i < t->count; ++i) {
    const ComponentStructDescEntry& f = t->table[i];
    u32 word = 0;
    if (IsListCode(f.type) || f.type == kParamConverted || f.type == kParamString) continue;
    // Each turn asks for a faulty word of the field, sets it to 0 and asks again until no fault is
    // left. Word 2 of a field at offset 16 lies at byte 16 + 4 * 2 = 24.
    while (const char* fault = Component_StoredFault(type, f, block + f.offset, &word)) {
      u8* bad = block + f.offset + 4 * word;
      // A 0 that is still called a fault ends the loop; writing 0 over it again would go on
      // forever.
      if (be_load<u32>(bad) == 0) break;
      OSReport("ArchetypeMgr::LoadFile: %s: archetype '%s', component '%s', parameter '%s': %08x %s, 0 taken\n",
               ReportFile_Name(), NameText(a->name), NameText(entry->name), NameText(f.name), be_load<u32>(bad), fault);
      be_store<u32>(bad, 0);
    }
  }
  // The list data follows the block in the order of the type's table, so the fields must be
  // visited in that order for each to get its own list.
  for (int i = 0; i < t->count; ++i) {
    const ComponentStructDescEntry& f = t->table[i];
    if (!IsListCode(f.type)) continue;
    if (!ReadListField(block + f.offset)) {
      // Lists stored before the failure stay in the store, which frees them in Destroy; the block
      // is all that has to be undone here.
      Mem_Free(block);
      return false;
    }
  }
  // Tested only after the lists are read, because the data of a dropped component has to be
  // consumed as well, or the next entry would start in the wrong place.
  if (index >= kArchetypeMaxComponents) {
    if (!dropReported)
      OSReport("ArchetypeMgr::LoadFile: %s: archetype '%s' has more than %d components, the rest dropped\n",
               ReportFile_Name(), NameText(a->name), kArchetypeMaxComponents);
    dropReported = true;
    Mem_Free(block);
    return true;
  }
  a->components[a->numComponents++] = ArchetypeComponent{(u32)entry->name, type, block};
  return true;
}

bool ArchetypeFileReader::ReadArchetype() {
  const u8* r = Take(sizeof(ArchetypeFileRecord), "an archetype record");
  if (!r) return false;
  const ArchetypeFileRecord* rec = reinterpret_cast<const ArchetypeFileRecord*>(r);
  const s32 n = rec->numComponents;
  // The count is signed in the record. A negative one would skip the loop below and leave its
  // entries to be read as archetypes.
  if (n < 0) {
    OSReport("ArchetypeMgr::LoadFile: %s: archetype '%s' has %d components; rest of the file refused\n",
             ReportFile_Name(), NameText(rec->name), n);
    return false;
  }
  Archetype* a = m->NewArchetype();
  if (!a) {
    OSReport("ArchetypeMgr::LoadFile: %s: no room for an archetype; rest of the file dropped\n", ReportFile_Name());
    return false;
  }
  // Filled in before the entries are read, since their console lines name the archetype.
  a->name = rec->name;
  a->deprecated = rec->deprecated;
  a->persistent = rec->persistent;
  a->globalSave = rec->globalSave;
  const u32 kind = rec->factory;
  a->factory = kind ? ComponentContainerMgr::FindFactory((int)kind) : nullptr;
  a->updateScript = rec->updateScript;
  a->eventScript = rec->eventScript;
  // Starts again for each archetype, so each one that has too many components is named once.
  dropReported = false;
  for (s32 i = 0; i < n; ++i) {
    // A half-read archetype is not inserted. Those finished before it stay in the table although
    // the rest of the file is given up.
    if (!ReadEntry(a, i)) {
      m->FreeArchetype(a);
      return false;
    }
  }
  m->Insert(a);
  return true;
}

// The data is a row of groups, each a count followed by that many archetypes, until the bytes run
// out exactly at the end of a group. A count of 0 is an empty group.
int ArchetypeFileReader::Read() {
  while (at < total) {
    const u8* c = Take(4, "an archetype count");
    if (!c) return 0;
    const u32 count = be_load<u32>(c);
    for (u32 i = 0; i < count; ++i)
      if (!ReadArchetype()) return 0;
  }
  return 1;
}

// Gives 1 when the whole file was read or still stands from before, and 0 otherwise.
int ArchetypeMgr::LoadFile(const char* data, int length) {
  ArchetypeMgr* m = mpMgr;
  if (!m) {
    OSReport("ArchetypeMgr::LoadFile: no archetype manager, %d bytes dropped\n", length);
    return 0;
  }
  const u8* p = reinterpret_cast<const u8*>(data);
  const u32 total = length > 0 ? (u32)length : 0;
  // The length is tested before the magic word is loaded, so fewer than 4 bytes are not read past
  // their end.
  if (!p || total < 4 || be_load<u32>(p) != kArchetypeMagic) {
    OSReport("ArchetypeMgr::LoadFile: %s: not a compiled archetype file (%d bytes)\n", ReportFile_Name(), length);
    return 0;
  }
  u32 crc;
  if (m->ReadBefore(p, total, &crc)) return 1;
  ++m->mReadings;
  ArchetypeFileReader r(m, p, total);
  const int ok = r.Read();
  // A file that was given up part way is not noted, so the next call tries it again in full.
  if (ok) m->NoteRead(total, crc);
  return ok;
}
