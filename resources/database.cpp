/*
 * Loads whole files one after another through a small state machine and keeps the resulting data
 * sets and font sets in a list that is searched by CRC. Database_QFile puts requests into the
 * queue; each call of Database_Run then moves the one file in db->current a single step, from wait
 * to open, read and finish. The stream callbacks change only the disc file slot, which the read
 * step polls, so file contents are handled inside the loader job alone. Skipped and failed files
 * pass through the finish step too, which keeps the pending counts right. Teardown goes through
 * the job as well: Database_Delete deletes it and Database_Clean frees the record.
 */
#include "resources/database.h"

#include <cstring>

#include "core/bigendian.h"
#include "core/cdvd.h"
#include "core/file.h"
#include "core/heapsizes.h"
#include "core/job.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornqueue.h"
#include "platform/os/os.h"
#include "platform/os/ostime.h"
#include "platform/os/reportfile.h"
#include "resources/dataset.h"
#include "resources/iopstreamer.h"
#include "resources/streammgr.h"

DBFontsetDeleteFn DB_pFontsetDelete = nullptr;

namespace {

constexpr const char* kFileHeapName = "DB File Heap";
constexpr Align_t kBufferAlign = 7;  // 128 bytes

// Copies at most size - 1 characters and terminates.
void CopyName(char* out, u32 size, const char* in, bool lower) {
  // With size 10 at most nine characters are copied, and a null input gives an empty string. Only
  // A to Z are lowered.
  u32 i = 0;
  for (; in && in[i] && i + 1 < size; ++i) {
    char c = in[i];
    if (lower && c >= 'A' && c <= 'Z') c = (char)(c + 0x20);
    out[i] = c;
  }
  out[i] = 0;
}

void ResetEntry(Database* db, DBFileQEntry* e) {
  std::memset(e, 0, sizeof *e);
  e->heap = db->fileHeap;
}

// The cast holds because the node is the first member of DatabaseEntry.
DatabaseEntry* EntryOf(Node_t* n) { return reinterpret_cast<DatabaseEntry*>(n); }

// The fix-down needs the records still in memory, so it runs before the data set is deleted.
void FreeEntry(Database* db, DatabaseEntry* e) {
  Node_Remove(&e->node);
  if (e->kind == DB_ENTRY_DATASET) {
    Dataset* ds = static_cast<Dataset*>(e->data);
    if (db->fixdown) db->fixdown(ds, nullptr);
    Dataset_Delete(ds);
  } else if (e->kind == DB_ENTRY_FONTSET) {
    if (DB_pFontsetDelete) DB_pFontsetDelete(static_cast<Fontset*>(e->data));
  }
  Mem_Free(e);
}

// Frees every loaded entry outside the persistent group, or every entry.
void FreeEntries(Database* db, bool persistentToo) {
  // The node without a successor ends the list and is not an entry, so an empty list does nothing.
  // The successor is fetched first because FreeEntry releases the node.
  for (Node_t* n = db->loaded.head; n->next;) {
    Node_t* next = n->next;
    if (persistentToo || EntryOf(n)->group != kDBPersistentGroup) FreeEntry(db, EntryOf(n));
    n = next;
  }
}

// Case counts in the comparison. Data-set entries take their name from the lower-cased queue
// entry, so both sides have the same form.
DatabaseEntry* FindLoaded(Database* db, int group, const char* name) {
  for (Node_t* n = db->loaded.head; n->next; n = n->next) {
    DatabaseEntry* e = EntryOf(n);
    if (e->group == group && std::strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

// The first extension of the table that occurs anywhere in the name.
const DBExtension* FindExtension(const Database* db, const char* name) {
  // When several extensions fit, the one registered first wins.
  for (u32 i = 0; i < db->numExtensions; ++i)
    if (std::strstr(name, db->extensions[i].name)) return &db->extensions[i];
  return nullptr;
}

void DropBuffer(DBFileQEntry* e) {
  Mem_Free(e->buffer);
  e->buffer = nullptr;
}

// The callback goes too, so this must come after Dispatch. Length and bytesRead stay, because
// StepFinish still subtracts them from the pending bytes.
void CloseCurrent(DBFileQEntry* e) {
  if (e->file) CDVD_Close(e->file);
  e->file = nullptr;
  e->callback = nullptr;
  e->user = nullptr;
}

bool HoldsOnlyCarrier(Dataset* ds) {
  u32 nonEmpty = 0;
  for (VarArray* section : ds->sections)
    if (section && VarArray_NumElements(section) > 0) ++nonEmpty;
  return nonEmpty == 1 && ds->sections[kSectionCallbackOnly] != nullptr;
}

// Builds a data set over the buffer, which it then owns.
void LoadDataset(Database* db, DBFileQEntry* e) {
  Dataset* ds = Dataset_New();
  if (!ds) {
    OSReport("Database: no memory for the data set %s\n", e->name);
    DropBuffer(e);
    return;
  }
  // A refused blob has not changed hands: deleting the data set leaves the buffer alone, and it is
  // freed separately, once.
  if (!Dataset_NewROM(ds, e->buffer, e->length)) {
    // Refused with its own console line; the file is skipped.
    Dataset_Delete(ds);
    DropBuffer(e);
    return;
  }
  // The container owns the blob from here on. Clearing the pointer keeps the entry from freeing it
  // a second time.
  e->buffer = nullptr;
  // The fix-up comes before the callback, so the callback sees records whose references are
  // already resolved.
  if (db->fixup) db->fixup(ds, nullptr);
  if (e->callback) e->callback(db, ds, e->length, e->user);
  // Such a data set lives only until its callback returns. It never joins the loaded list, so the
  // callback must not keep pointers into it.
  if (HoldsOnlyCarrier(ds)) {
    Dataset_Delete(ds);
    return;
  }
  DatabaseEntry* entry = DatabaseEntry_New(e->group, DB_ENTRY_DATASET, ds, e->name);
  if (!entry) {
    OSReport("Database: no memory to keep the data set %s\n", e->name);
    // The fix-up has already run, so it is undone before the records go.
    if (db->fixdown) db->fixdown(ds, nullptr);
    Dataset_Delete(ds);
    return;
  }
  List_AddTail(&db->loaded, &entry->node);
}

void Dispatch(Database* db, DBFileQEntry* e) {
  ReportFileScope file(e->name);  // the loaders' lines about its content name it
  // A registered extension is tried before the content is looked at, so it takes even a file that
  // begins with the data-set magic. Within the match, the request's own callback outranks the
  // handler.
  if (const DBExtension* ext = FindExtension(db, e->name)) {
    if (e->callback)
      e->callback(db, e->buffer, e->length, e->user);
    else if (ext->handler)
      ext->handler(e, ext->name, ext->user);
    else
      DropBuffer(e);
  } else if (e->length >= 4 && Data_isDataset(e->buffer)) {
    // At least four bytes are present here, as many as the magic test loads. The request's
    // callback is called inside, with the Dataset instead of the raw bytes.
    LoadDataset(db, e);
  } else if (e->callback) {
    e->callback(db, e->buffer, e->length, e->user);
  } else {
    DropBuffer(e);  // nobody takes these bytes
  }
  // By now the bytes have been freed or have a new owner, so the entry lets go of them.
  e->buffer = nullptr;
}

void StepWait(Database* db) {
  DBFileQEntry* e = &db->current;
  // With an empty queue the state stays at wait and the next call looks again.
  if (!Queue_Get(db->queue, e)) return;
  // The same name under the same group is not read twice: the entry gains a reference, and each
  // flush of that group takes one away. Going on to finish still counts the request as done.
  if (DatabaseEntry* loaded = FindLoaded(db, e->group, e->name)) {
    ++loaded->refCount;
    db->state = DB_STATE_FINISH;
    return;
  }
  db->state = DB_STATE_OPEN;
}

// Once the stream manager exists, whole files share the drive with streaming: the
// request list reads the file from its start into the buffer, and the completion
// marks the disc file done during the stream manager's update. False when the read
// is not queued (no stream manager, or its request list is full).
bool StreamRead(DBFileQEntry* e, WiiFile* wf) {
  if (!StreamMgr::mpMgr) return false;
  IopStreamer* streamer = StreamMgr::mpMgr->mpStreamer;
  if (streamer->NumRequests() >= kIopMaxRequests) return false;
  // The callbacks get the disc file slot as their argument, not the queue entry.
  streamer->AddRequest(wf, 0, 0, e->length, e->buffer, DBFileQEntry_StreamCallback, e->file, 0,
                       DBFileQEntry_StreamFailedCallback);
  return true;
}

void StepOpen(Database* db) {
  DBFileQEntry* e = &db->current;
  e->file = CDVD_Open(e->name, 0);
  e->startTick = OSGetTick();
  e->bytesRead = 0;
  if (!e->file) {
    OSReport("Database: %s is not on the disc; skipped\n", e->name);
    // With length and bytesRead both 0, the finish step subtracts nothing for this file.
    e->length = 0;
    db->state = DB_STATE_FINISH;
    return;
  }
  e->length = CDVD_Length(e->file);
  if (e->length == 0) {
    OSReport("Database: %s is empty; skipped\n", e->name);
    CloseCurrent(e);
    db->state = DB_STATE_FINISH;
    return;
  }
  // Rounds up to a multiple of 8192: 10000 + 8191 is 18191, and masking gives 16384. A length
  // close to 4 GB wraps to a small number, which the next line detects and treats like a failed
  // allocation.
  const u32 rounded = (e->length + kDBBufferGranule - 1) & ~(kDBBufferGranule - 1);
  e->buffer = rounded >= e->length ? Heap_AllocAlign(e->heap, rounded, kBufferAlign) : nullptr;
  if (!e->buffer) {
    // The heap has said so; the file is skipped like a missing one.
    CloseCurrent(e);
    db->state = DB_STATE_FINISH;
    return;
  }
  WiiFile* wf = CDVD_GetFileP(e->file);
  // Once queued, the open file belongs to the request, and one of the two stream callbacks closes
  // it. A full request list also leads to the blocking read below.
  if (StreamRead(e, wf)) {
    db->state = DB_STATE_READ;
    return;
  }
  // Before the stream manager exists the file is read here and now.
  if (File_Read(wf, static_cast<char*>(e->buffer), e->length) != e->length) {
    OSReport("Database: reading %s failed\n", e->name);
    DropBuffer(e);
    CloseCurrent(e);
    db->state = DB_STATE_FINISH;
    return;
  }
  // Leaves the slot as the stream callback would, with the position at the end, the file closed
  // and the state done, so StepRead handles both kinds of read alike.
  e->file->position = e->length;
  File_Close(wf);
  e->file->file = nullptr;
  e->file->state = CDVD_STATE_DONE;
  db->state = DB_STATE_READ;
}

void StepRead(Database* db) {
  DBFileQEntry* e = &db->current;
  // Copied on every call, so bytesRead shows progress while the read runs.
  e->bytesRead = CDVD_Pos(e->file);
  if (CDVD_isFailed(e->file)) {
    OSReport("Database: reading %s failed\n", e->name);
    DropBuffer(e);
    CloseCurrent(e);
    db->state = DB_STATE_FINISH;
    return;
  }
  // Still reading: the state is unchanged and the next call polls again.
  if (!CDVD_isDone(e->file)) return;
  e->endTick = OSGetTick();
  // Has to run before CloseCurrent, which clears the callback that Dispatch uses.
  Dispatch(db, e);
  CloseCurrent(e);
  db->state = DB_STATE_FINISH;
}

void StepFinish(Database* db) {
  DBFileQEntry* e = &db->current;
  if (db->pending > 0) --db->pending;
  // A skipped file counts as done too, so the figure never drifts.
  const u32 done = e->bytesRead > e->length ? e->bytesRead : e->length;
  // A flush of every group sets the figure to 0 while a file may still be in work, so the
  // subtraction stops at 0 instead of wrapping. A 10000-byte file whose read failed at byte 4000
  // still takes off 10000.
  db->pendingBytes = db->pendingBytes > done ? db->pendingBytes - done : 0;
  e->bytesRead = 0;
  db->state = DB_STATE_WAIT;
}

}  // namespace

Database* Database_New(DBDatasetFn fixup, DBDatasetFn fixdown) {
  Database* db = static_cast<Database*>(_Mem_Alloc(sizeof(Database)));
  if (!db) return nullptr;
  std::memset(db, 0, sizeof *db);
  List_Init(&db->loaded);
  db->fixup = fixup;
  db->fixdown = fixdown;
  db->fileHeap = Heap_NewInMem2(HeapSize_Get(kFileHeapName), kFileHeapName, kBufferAlign);
  db->queue = Queue_New(kDBQueueSize, sizeof(DBFileQEntry));
  db->job = Job__New(Database_Run, 0);
  if (!db->fileHeap || !db->queue || !db->job) {
    OSReport("Database_New: out of memory\n");
    Queue_Delete(db->queue);
    Heap_Delete(db->fileHeap);
    Job_Delete(db->job);
    Mem_Free(db);
    return nullptr;
  }
  // The clean function is installed only once everything exists. On the failure path above the job
  // goes without it, and the record is freed there directly.
  db->job->userData = db;
  db->job->clean = Database_Clean;
  // The first run only clears the current entry and moves to wait, so the queue is first looked at
  // on the second.
  db->state = DB_STATE_RESET;
  ResetEntry(db, &db->current);
  return db;
}

void Database_Delete(Database* db) {
  if (db) Job_Delete(db->job);
}

void Database_Clean(Job*, void* user) {
  Database* db = static_cast<Database*>(user);
  if (!db) return;
  bool keepFileHeap = false;
  // Read is the one state that keeps an open file and a buffer from one call to the next.
  if (db->state == DB_STATE_READ) {
    if (!CDVD_isDone(db->current.file) && !CDVD_isFailed(db->current.file) && StreamMgr::mpMgr) {
      // The request list still reads into the buffer and will hand the disc file to
      // DBFileQEntry_StreamCallback: both stay as they are, and so does their heap.
      OSReport("Database: %s is still being read; its buffer and file heap are left in place\n", db->current.name);
      keepFileHeap = true;
    } else {
      DropBuffer(&db->current);
      CloseCurrent(&db->current);
    }
  }
  // The persistent group goes too: its blobs live in the file heap, which goes now.
  FreeEntries(db, true);
  Queue_Flush(db->queue);
  Queue_Delete(db->queue);
  if (!keepFileHeap) Heap_Delete(db->fileHeap);
  Mem_Free(db);
}

void DBFileQEntry_Init(DBFileQEntry* entry, int group, const char* name, DBFileCallback callback, void* user,
                       Heap* heap) {
  std::memset(entry, 0, sizeof *entry);
  entry->group = group;
  entry->callback = callback;
  entry->user = user;
  entry->heap = heap;
  CopyName(entry->name, kDBNameSize, name, true);
  // Opened only to learn the length for the pending bytes; StepOpen asks for it again. The name is
  // used here as given, while the stored copy is lower-cased.
  if (WiiFile* f = File_Open(name, 0)) {
    entry->length = File_Length(f);
    File_Close(f);
  }
}

void Database_QFile(Database* db, int group, const char* name, DBFileCallback callback, void* user) {
  if (!db || !name) return;
  // A name of 63 characters passes and one of 64 is refused, because a shortened name would stand
  // for another file.
  if (std::strlen(name) >= kDBNameSize) {
    OSReport("DB_QFile: name longer than %u characters: %s\n", kDBNameSize - 1, name);
    return;
  }
  DBFileQEntry entry;
  DBFileQEntry_Init(&entry, group, name, callback, user, db->fileHeap);
  if (!Queue_Put(db->queue, &entry)) {
    OSReport("DB_QFile: queue full (%d files), %s not queued\n", kDBQueueSize, name);
    return;
  }
  // Counted only after the queue has taken the entry, so a refused file never shows as pending.
  ++db->pending;
  db->pendingBytes += entry.length;
}

u32 Database_Pending(const Database* db) { return db ? db->pending : 0; }

void Database_Run(Job*, void* user) {
  Database* db = static_cast<Database*>(user);
  switch (db->state) {
    case DB_STATE_WAIT:
      StepWait(db);
      break;
    case DB_STATE_OPEN:
      StepOpen(db);
      break;
    case DB_STATE_READ:
      StepRead(db);
      break;
    case DB_STATE_FINISH:
      StepFinish(db);
      break;
    default:
      // Reset, like a value outside the four states above, starts over with a cleared entry.
      ResetEntry(db, &db->current);
      db->state = DB_STATE_WAIT;
      break;
  }
}

void DBFileQEntry_StreamCallback(void* arg) {
  CDVDFile* slot = static_cast<CDVDFile*>(arg);
  if (!slot) return;
  // The whole file arrives in one piece.
  const u64 end = (u64)slot->position + slot->length;
  slot->position = end < slot->length ? (u32)end : slot->length;
  File_Close(slot->file);
  slot->file = nullptr;
  if (slot->position == slot->length) slot->state = CDVD_STATE_DONE;
}

void DBFileQEntry_StreamFailedCallback(void* arg) {
  CDVDFile* slot = static_cast<CDVDFile*>(arg);
  if (!slot) return;
  // The buffer is left alone here; StepRead frees it when it next sees the failed state.
  File_Close(slot->file);
  slot->file = nullptr;
  slot->state = CDVD_STATE_FAILED;
}

void Database_Flush(Database* db, int group) {
  if (!db) return;
  // A named group loses one reference per entry, and an entry goes when none is left: one with two
  // references survives the first flush. Naming the persistent group here does reach its entries.
  if (group != 0) {
    for (Node_t* n = db->loaded.head; n->next;) {
      Node_t* next = n->next;
      DatabaseEntry* e = EntryOf(n);
      if (e->group == group && --e->refCount == 0) FreeEntry(db, e);
      n = next;
    }
    return;
  }
  FreeEntries(db, false);
  // Taken before the queue is emptied. With three pending and two queued, one remains: the file in
  // work, which is not stopped.
  const u32 queued = (u32)db->queue->count;
  Queue_Flush(db->queue);
  db->pending = db->pending > queued ? db->pending - queued : 0;
  db->pendingBytes = 0;
}

DatabaseEntry* DatabaseEntry_New(int group, int kind, void* data, const char* name) {
  DatabaseEntry* e = static_cast<DatabaseEntry*>(_Mem_Alloc(sizeof(DatabaseEntry)));
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->group = group;
  e->refCount = 1;
  e->kind = kind;
  CopyName(e->name, kDBEntryNameSize, name, false);
  // Computed from the stored name, after any shortening to 127 characters.
  e->nameCrc = Str_Crc32(e->name);
  e->data = data;
  return e;
}

void* Database_Find(Database* db, int section, u32 crc) {
  if (!db) return nullptr;
  for (Node_t* n = db->loaded.head; n->next; n = n->next) {
    DatabaseEntry* e = EntryOf(n);
    // Font-set entries hold another type behind the same pointer, so they must be skipped before
    // the cast.
    if (e->kind != DB_ENTRY_DATASET) continue;
    if (void* r = Dataset_Find(static_cast<Dataset*>(e->data), section, crc)) return r;
  }
  return nullptr;
}

int Database_FindAll(Database* db, int section, u32 crc, int max, void** out) {
  if (!db) return 0;
  int found = 0;
  for (Node_t* n = db->loaded.head; n->next && found < max; n = n->next) {
    DatabaseEntry* e = EntryOf(n);
    if (e->kind != DB_ENTRY_DATASET) continue;
    // Each data set gets only the room that is left: with max 8 and three found, the next may
    // write five, starting at out + 3.
    found += Dataset_FindAll(static_cast<Dataset*>(e->data), section, crc, max - found, out + found);
  }
  return found;
}

Fontset* Database_FindFont(Database* db, u32 crc) {
  if (!db) return nullptr;
  for (Node_t* n = db->loaded.head; n->next; n = n->next) {
    DatabaseEntry* e = EntryOf(n);
    if (e->kind != DB_ENTRY_FONTSET || !e->data) continue;
    // A font set begins with the CRC of its name. Font sets are built at run time from
    // their descriptors (none is read from the disc as it is), so the word is host order.
    u32 name;
    std::memcpy(&name, e->data, sizeof name);
    if (name == crc) return static_cast<Fontset*>(e->data);
  }
  return nullptr;
}

void Database_AddFontset(Database* db, int group, Fontset* set) {
  if (!db) return;
  // Font sets all share this entry name, so Database_FindFont compares the CRC inside the set
  // instead of nameCrc.
  DatabaseEntry* e = DatabaseEntry_New(group, DB_ENTRY_FONTSET, set, "db_fontset");
  if (!e) {
    OSReport("Database_AddFontset: out of memory\n");
    return;
  }
  List_AddTail(&db->loaded, &e->node);
}

void Database_RegisterExtension(Database* db, const char* ext, DBExtensionHandler handler, void* user) {
  if (!db || !ext) return;
  if (db->numExtensions >= (u32)kDBMaxExtensions) {
    OSReport("DB_RegisterExtension: table full (%d), %s refused\n", kDBMaxExtensions, ext);
    return;
  }
  DBExtension& x = db->extensions[db->numExtensions++];
  // A longer extension is cut to nine characters, and FindExtension then searches file names for
  // the cut text.
  CopyName(x.name, kDBExtensionNameSize, ext, false);
  x.handler = handler;
  x.user = user;
}

void Database_Callback(Database* db, int type, DBRecordFn fn, void* user) {
  // The type indexes the sections array below, so it is checked against both ends first.
  if (!db || !fn || type < 0 || type >= kDatasetSections) return;
  for (Node_t* n = db->loaded.head; n->next; n = n->next) {
    DatabaseEntry* e = EntryOf(n);
    if (e->kind != DB_ENTRY_DATASET) continue;
    if (VarArray* section = static_cast<Dataset*>(e->data)->sections[type]) VarArray_Call(section, fn, user);
  }
}
