// The file data base: the one place through which whole files are read.
//
// A caller queues a file under a group number with an optional completion callback.
// The loader job reads the queued files one at a time into the data base's own heap,
// one state step a frame, and then hands the bytes to the callback, or to the
// handler registered for the file's extension, or (for a data-set blob) turns them
// into a Dataset that stays loaded under its group until the group is flushed.
// Group 10000 holds what lives for the whole run: flushing every group (group 0)
// never touches it.
#pragma once
#include "core/node.h"
#include "core/types.h"

struct CDVDFile;
struct Dataset;
struct Database;
struct DBFileQEntry;
struct Fontset;
struct Heap;
struct Job;
struct Queue;

// Called with the file's bytes (or, for a data set, the Dataset) when it has been
// read. The callback owns a raw buffer it is given and frees it with Mem_Free.
typedef void (*DBFileCallback)(Database* db, void* data, unsigned int size, void* user);
// A file-kind handler. ext is the extension record, which begins with the name. The
// handler owns the entry's buffer and frees it with Mem_Free.
typedef void (*DBExtensionHandler)(const DBFileQEntry* entry, const char* ext, void* user);
// Called with each data set after it is built (fix-up) and before it is deleted (fix-down).
typedef void (*DBDatasetFn)(Dataset* dataset, void* user);
// Visits one record of a data-set section; a zero result ends the walk of that data set.
typedef int (*DBRecordFn)(void* data, u32 key, u32 info, void* user);

constexpr int kDBPersistentGroup = 10000;  // survives a flush of every group
constexpr int kDBQueueSize = 32;
constexpr int kDBMaxExtensions = 10;
constexpr u32 kDBNameSize = 64;           // queued names: at most 63 characters
constexpr u32 kDBEntryNameSize = 128;     // loaded entries: at most 127 characters
constexpr u32 kDBExtensionNameSize = 10;  // at most 9 characters
constexpr u32 kDBFileHeapSize = 0x800000;
constexpr u32 kDBBufferGranule = 8192;  // file buffers are whole multiples of this

// Loader states, one step a frame.
enum : s32 {
  DB_STATE_RESET = 0,
  DB_STATE_WAIT = 1,
  DB_STATE_OPEN = 2,
  DB_STATE_READ = 3,
  DB_STATE_FINISH = 4,
};

// One queued file, or the file being processed.
struct DBFileQEntry {
  s32 group;
  CDVDFile* file;  // null when not open
  u32 length;      // 0 when the file does not exist
  u32 bytesRead;
  void* buffer;
  DBFileCallback callback;
  void* user;
  Heap* heap;  // where the buffer comes from
  u32 startTick;
  u32 endTick;
  char name[kDBNameSize];  // lower-cased
};

enum DBEntryKind : s32 {
  DB_ENTRY_DATASET = 0,
  DB_ENTRY_FONTSET = 1,
};

// One loaded item.
struct DatabaseEntry {
  Node_t node;
  s32 group;
  u16 refCount;
  s32 kind;
  char name[kDBEntryNameSize];
  u32 nameCrc;
  void* data;  // Dataset* or Fontset*
};

struct DBExtension {
  char name[kDBExtensionNameSize];  // first, so the record reads as its name
  DBExtensionHandler handler;
  void* user;
};

struct Database {
  s32 state;
  Job* job;  // the loader; its user data is this record
  Heap* fileHeap;
  u32 pending;       // files queued and not yet finished
  u32 pendingBytes;  // their lengths
  Queue* queue;
  DBFileQEntry current;
  List_t loaded;  // DatabaseEntry, in load order
  DBDatasetFn fixup;
  DBDatasetFn fixdown;
  u32 numExtensions;
  DBExtension extensions[kDBMaxExtensions];
};

// Makes the data base, its file heap, its queue and its loader job (a child of the
// job that runs when it is called). Null when any of them cannot be made.
Database* Database_New(DBDatasetFn fixup, DBDatasetFn fixdown);
// Deletes the loader job, whose clean function frees the data base.
void Database_Delete(Database* db);
// Queues a file under the given disc name (see DB_QFile for the name rules).
void Database_QFile(Database* db, int group, const char* name, DBFileCallback callback, void* user);
u32 Database_Pending(const Database* db);
void Database_Flush(Database* db, int group);
// The record of the first loaded data set (in load order) whose section holds the key.
void* Database_Find(Database* db, int section, u32 crc);
// Up to max records with the key from every loaded data set, in load order.
int Database_FindAll(Database* db, int section, u32 crc, int max, void** out);
// The first loaded font set whose name CRC equals crc.
Fontset* Database_FindFont(Database* db, u32 crc);
void Database_AddFontset(Database* db, int group, Fontset* set);
// Appends to the extension table; an 11th extension is refused with a console line.
void Database_RegisterExtension(Database* db, const char* ext, DBExtensionHandler handler, void* user);
// Runs fn over section `type` of every loaded data set, in load order.
void Database_Callback(Database* db, int type, DBRecordFn fn, void* user);
// The loader job's update and clean functions.
void Database_Run(Job* job, void* db);
void Database_Clean(Job* job, void* db);

// A loaded item of the given kind, from the current heap; null when out of memory.
DatabaseEntry* DatabaseEntry_New(int group, int kind, void* data, const char* name);
// Fills an entry for the queue and looks the file's length up.
void DBFileQEntry_Init(DBFileQEntry* entry, int group, const char* name, DBFileCallback callback, void* user,
                       Heap* heap);
// Completion of a streamed whole-file read (main thread).
void DBFileQEntry_StreamCallback(void* file);
// The read of the disc file (a CDVDFile slot) was given up: the slot is marked failed
// and its file closed; the loader then skips the file.
void DBFileQEntry_StreamFailedCallback(void* file);

// Font sets live in the renderer: it installs the function that deletes one.
typedef void (*DBFontsetDeleteFn)(Fontset* set);
extern DBFontsetDeleteFn DB_pFontsetDelete;
