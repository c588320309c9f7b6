// Archetypes: the templates of game objects.
//
// An archetype lists up to 16 components, each with a name, a type and a default
// parameter block, plus object-wide settings (persistent, global save, the container
// kind, the update and event scripts). Archetypes are read from ".at" files, as XML
// rows under the root "archetypes" or in the compiled form (first word 0x1BADBABE),
// and found by the CRC-32 of their full name: an archetype with a parent inherits the
// parent's settings and components, and its full name is the parent's name, "|" and
// its own ("root|surfaces|default"). Rename rows map old archetype names to new ones.
//
// ArchetypeMgr also keeps the registration of every component type (its parameter
// block size and field table) and the list store: the list blocks that archetype
// parameter blocks point to, shared by all archetypes and freed with the manager.
// Everything it keeps comes from the heap that is current when it is created.
//
// Compiled form, all words big-endian: the magic word, then blocks to the end of the
// file, each a count of archetypes followed by, per archetype, its 88-byte record
// (name, deprecated, persistent, global save, padding, entry count, 16 ignored words,
// container-kind name CRC, update-script CRC, event-script CRC) and per entry the
// 12-byte entry (name, type, an ignored word), the block size, the block's bytes and,
// for each list field (codes 6 and 9) of the type's table in table order, a list
// reference: -1 and an inline list (item count, bytes per item, then the list header
// with its items), -2 for no list, or the position of a list already in the store.
//
// Main thread only.
#pragma once
#include "core/compiledform.h"
#include "core/bigendian.h"
#include "core/types.h"

struct ComponentListHeader;
struct ComponentStructDescEntry;
struct HashTab;
struct Heap;
class ComponentContainerFactory;

constexpr u32 kArchetypeMagic = kCompiledFormMagic;
constexpr int kArchetypeMaxComponents = 16;
constexpr u32 kArchetypeBuckets = 251;
constexpr int kArchetypeMaxLists = 256;
constexpr int kArchetypeMaxRenames = 32;
constexpr int kArchetypeMaxFiles = 63;  // files named for console lines; later ones are not
constexpr int kArchetypeFileNameSize = 64;
constexpr int kArchetypeListItems = 20;  // items of a text list
// List references of the compiled form that are not store positions.
constexpr s32 kArchetypeListInline = -1;
constexpr s32 kArchetypeListNone = -2;

// One component of an archetype.
struct ArchetypeComponent {
  u32 name;    // CRC-32 of the component's name in its container
  u32 type;    // component type CRC
  u8* params;  // the default parameter block (the type's registered size), owned
};

struct Archetype {
  u32 name;  // CRC-32 of the full name
  u8 deprecated;
  u8 persistent;
  u8 globalSave;
  u8 file;            // the file it was read from, for console lines (ArchetypeMgr::FileOf)
  s32 numComponents;  // 0 to 16
  u32 line;           // the line of its opening element in a text file (0: a compiled file)
  u32 reading;        // the reading of a file it came from (ArchetypeMgr counts them)
  ArchetypeComponent components[kArchetypeMaxComponents];
  ComponentContainerFactory* factory;  // the container kind, null for the general kind
  u32 updateScript;                    // script function CRC, 0 for none
  u32 eventScript;                     // script function CRC, 0 for none
};

// The record of the compiled form.
struct ArchetypeFileRecord {
  be_u32 name;
  u8 deprecated;
  u8 persistent;
  u8 globalSave;
  u8 pad;
  be_s32 numComponents;
  be_u32 components[kArchetypeMaxComponents];  // ignored
  be_u32 factory;                              // container-kind name CRC, 0 for none
  be_u32 updateScript;
  be_u32 eventScript;
};
static_assert(sizeof(ArchetypeFileRecord) == 88);
static_assert(offsetof(ArchetypeFileRecord, numComponents) == 8 && offsetof(ArchetypeFileRecord, factory) == 76 &&
              offsetof(ArchetypeFileRecord, eventScript) == 84);

// One entry of the compiled form, followed by the block size and the block.
struct ArchetypeFileEntry {
  be_u32 name;
  be_u32 type;
  be_u32 params;  // ignored
};
static_assert(sizeof(ArchetypeFileEntry) == 12);

int Archetype_IsPersistent(Archetype* a);
int Archetype_IsGlobalSave(Archetype* a);

class ArchetypeMgr {
 public:
  // The registration of a component type.
  struct ComponentType {
    s32 size;  // parameter block bytes
    ComponentStructDescEntry* table;
    s32 count;
  };
  // A block of the list store with the bytes of one of its items (a table: one row).
  struct StoredList {
    ComponentListHeader* list;
    u32 itemBytes;
  };
  struct Rename {
    u32 from;
    u32 to;
  };

  // Makes the manager once (a second call does nothing) and installs its readers as the
  // data base's ".at" loaders.
  static void Create();
  // Frees every archetype, registration and list block, and the manager.
  static void Destroy();

  // Registers a component type; a second registration of a type replaces the table when
  // the block size is the same. A table that would write outside the block, or a new
  // size for a type already registered, is refused with a console line.
  static void RegisterComponent(int type, int size, ComponentStructDescEntry* table, int count);
  // Reads a text ".at" file. A row that gives a parameter a value its bound refuses
  // (objects/componentbounds.h) or a float no parameter holds is not taken, with a line.
  // The same file (by the name it is read under) with the same bytes, read again when no
  // archetype was read since, is not read again: its archetypes stand as it left them.
  static void ParseFile(const char* text, int length);
  // Reads a compiled ".at" file. Every count and size is checked against the bytes
  // given: a bad file gets a console line and 0; archetypes read before the fault stay.
  // A word of a parameter block that a text row could not give becomes 0, with a line.
  // The same file again is passed over as by ParseFile.
  static int LoadFile(const char* data, int length);
  // The archetype of that name, following renames (at most 32 steps); null when none.
  static Archetype* Find(int name);

  // The registration of a component type, or null.
  static const ComponentType* GetComponentType(u32 type);
  // The list store, in store order.
  static int NumLists();
  static const StoredList* GetList(int position);
  // Calls fn for every archetype in table order.
  static void ForEachArchetype(void (*fn)(const Archetype* a, void* user), void* user);
  // Calls fn for every registered component type (its CRC and registration) in table order.
  static void ForEachComponentType(void (*fn)(u32 type, const ComponentType* t, void* user), void* user);
  // The file an archetype was read from, for console lines ("an archetype file" when not known).
  static const char* FileOf(const Archetype* a);
  // Where an archetype was written, for console lines: "archetype 'name' (file line n)", the
  // line left out for a compiled file. Written into out (at most size bytes); returns out.
  static const char* Where(const Archetype* a, char* out, u32 size);

  static ArchetypeMgr* mpMgr;

 private:
  friend class ArchetypeTextReader;
  friend class ArchetypeFileReader;
  ArchetypeMgr() = default;

  // A new archetype with no components and the defaults of a text row; null when the
  // heap is full.
  Archetype* NewArchetype();
  // Frees an archetype's parameter blocks and the record.
  void FreeArchetype(Archetype* a);
  // Puts a finished archetype into the table. An archetype of the same name that is
  // already there keeps its record (containers may point at it) and takes over the new
  // one's contents; the new record is freed. One given again with other rows, by the same
  // reading of a file or by another named file, is named with a console line (a file read
  // anew may change its archetypes).
  void Insert(Archetype* a);
  // Appends a list block to the store; false (with a console line) when it is full.
  bool StoreList(ComponentListHeader* list, u32 itemBytes);
  // A zeroed block of `size` bytes from the manager's heap; null when the heap is full.
  u8* NewBlock(u32 size);
  // The slot of a file's name (added when asked and there is room), or -1.
  int FileSlot(const char* file, bool add);
  // Whether the file being read (ReportFile_Name) was read before with these bytes and no
  // archetype was read since; *crc gets the bytes' CRC for NoteRead.
  bool ReadBefore(const void* data, u32 length, u32* crc);
  // Notes that the file being read was read whole with these bytes.
  void NoteRead(u32 length, u32 crc);

  // A file archetypes were read from: its name for console lines and its last reading.
  struct FileRecord {
    char name[kArchetypeFileNameSize];
    bool read;    // read whole
    u32 crc;      // of its bytes
    u32 bytes;
    u32 inserts;  // the manager's insert count after it
  };

  Heap* mHeap = nullptr;
  HashTab* mTypes = nullptr;       // type CRC to ComponentType
  HashTab* mArchetypes = nullptr;  // name CRC to Archetype
  s32 mNumLists = 0;
  StoredList mLists[kArchetypeMaxLists] = {};
  s32 mNumRenames = 0;
  Rename mRenames[kArchetypeMaxRenames] = {};
  s32 mNumFiles = 0;
  FileRecord mFiles[kArchetypeMaxFiles] = {};
  u32 mInserts = 0;   // archetypes put into the table so far
  u32 mReadings = 0;  // files read so far
};
