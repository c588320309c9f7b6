/*
 * Finds streamed records in the open stream files or the loaded data sets, queues their reads and
 * keeps one table of entries per type. A new entry comes in through StreamEntry; Update, called
 * regularly, takes in finished reads, advances the files, deletes deferred entries and sends the
 * next requests. Files are searched in order of priority, and one that is replaced while reads
 * still need it is retired and closed later. SetGameCell and StopCellReq bracket a cell change,
 * during which the streamer sorts its requests differently. LockCityMemory lends out pool memory,
 * and UnlockCityMemory has to be called until it returns 1 to read the displaced records back.
 */
#include "resources/streammgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/dynarray.h"
#include "core/hashfixed.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/db.h"
#include "resources/duplic_file.h"
#include "resources/iopstreamer.h"
#include "resources/stream_mem_alloc.h"
#include "resources/vagstream.h"
#include "resources/vararraycd.h"

StreamMgr* StreamMgr::mpMgr = nullptr;

namespace {

// Both sets of hooks live outside the manager, so they can be set before Create and outlast
// Destroy. Each hook may be null and is tested before use.
StreamMgrRenderCalls gRenderCalls = {};
StreamMgrScriptCalls gScriptCalls = {};

// The duplicated-data file's table for each entry type; -1 where it has none.
constexpr int kDuplTable[kStreamNumTypes] = {1, 5, 4, 3, 0, -1, 2, -1};

// The loaded data sets' record of that name and type, or null.
void* DatasetRecord(u32 crc, u32 type) {
  // Mesh data, cells, AI map blocks and skeletal animations have no lookup here, so they can come
  // only from stream files.
  switch (type) {
    case kStreamRomInstance:
      return DB_GetInstance(crc);
    case kStreamMesh3d:
      return DB_GetMesh3d(crc);
    case kStreamTexture:
      return DB_GetTex(crc);
    case kStreamIcs:
      return DB_GetICS(crc);
    default:
      return nullptr;
  }
}

StreamDataEntry* DelayedAt(DynArray* a, int i) { return *static_cast<StreamDataEntry**>(DynArray_Element(a, i)); }

// Every registered entry, collected first so the caller may release them.
DynArray* CollectEntries(StreamMgr* m, bool cityOnly) {
  // The caller owns the returned array and has to delete it; null means it could not be made. The
  // entries in it are only pointed to and gain no reference.
  DynArray* out = DynArray_New(sizeof(StreamDataEntry*));
  if (!out) return nullptr;
  struct Ctx {
    DynArray* out;
    bool cityOnly;
  } ctx = {out, cityOnly};
  for (HashFixed* t : m->mpTables) {
    if (!t) continue;
    HashFixed_Call(
        t,
        [](HashFixed*, u32, void* value, void* user) {
          Ctx* c = static_cast<Ctx*>(user);
          StreamDataEntry* e = static_cast<StreamDataEntry*>(value);
          if (!c->cityOnly || e->Is(StreamDataEntry::kCityData)) DynArray_Add(c->out, &e);
        },
        &ctx);
  }
  return out;
}

}  // namespace

void StreamMgr_SetRenderCalls(const StreamMgrRenderCalls* calls) {
  gRenderCalls = calls ? *calls : StreamMgrRenderCalls{};
}
void StreamMgr_SetScriptCalls(const StreamMgrScriptCalls* calls) {
  gScriptCalls = calls ? *calls : StreamMgrScriptCalls{};
}

// Files ----------------------------------------------------------------------

int StreamFileEntry::FindElement(StreamDataEntry* e) {
  unsigned position = 0, size = 0;
  WiiFile* file = nullptr;
  // The duplicated-data file serves several entry types, translated by kDuplTable: a mesh (type 1)
  // is looked up in table 5. AI map blocks and skeletal animations have -1 there and are not
  // searched for.
  if (type == kStreamDuplicatedFile) {
    if (!dupl->IsReady() || e->mType >= kStreamNumTypes || kDuplTable[e->mType] < 0) return 0;
    if (!dupl->FindData((u32)kDuplTable[e->mType], e->mCrc, &position, &size)) return 0;
    file = dupl->GetWiiFile();
  } else {
    if (e->mType != type || !varArray->Find(e->mCrc, &position, &size)) return 0;
    file = varArray->GetWiiFile();
  }
  // Written only after a hit, so a failed search leaves the entry as it was for the next file.
  e->mPosition = position;
  e->mSize = size;
  e->mpFile = file;
  return 1;
}

// Manager --------------------------------------------------------------------

const char* StreamMgr::FileName(const WiiFile* file) {
  StreamMgr* m = mpMgr;
  // Looks through the active slots only; a retired file gets the placeholder name.
  for (u32 i = 0; m && file && i < m->mNumFiles; ++i) {
    const StreamFileEntry* f = m->mpFiles[i];
    if (f->varArray && f->varArray->GetWiiFile() == file) return f->varArray->GetName();
    if (f->dupl && f->dupl->GetWiiFile() == file) return f->dupl->GetName();
  }
  return "(no stream file)";
}

StreamMgr::StreamMgr(unsigned blockHeapKB, unsigned poolMaxKB, DataTypeInfo* table)
    : mShowInfo(0),
      mpTables(),
      mMaxEntries(),
      mpDelayed(nullptr),
      mNumFiles(0),
      mpFiles(),
      mNumRetired(0),
      mpRetired(),
      mFilesActive(0),
      mCityRequestsIssued(0),
      mCellRequestMode(0),
      mCellChangePending(0),
      mpReload(nullptr),
      mNumReload(0),
      mpStreamer(nullptr),
      mpMemory(nullptr),
      mpErrorCB(nullptr),
      mpErrorUser(nullptr),
      mErrorReported(0) {
  for (u32 t = 0; t < kStreamNumTypes; ++t) {
    // Without a type table each maximum is 0, and StreamEntry then refuses all entries as if the
    // tables were full.
    mMaxEntries[t] = table ? table[t].maxEntries : 0;
    // The first size is a third of the maximum but at least 1: 3000 entries give 1000, and 2
    // entries give 1 instead of 0.
    mpTables[t] = HashFixed_New(std::max<u32>(mMaxEntries[t] / 3, 1), mMaxEntries[t]);
  }
  mpDelayed = DynArray_New(sizeof(StreamDataEntry*));
  if (mpDelayed) DynArray_Grow(mpDelayed, kDelayedDeleteSize);
  mpStreamer = new IopStreamer();
  mpMemory = new StreamMgrMemory(blockHeapKB, poolMaxKB, table);
  StreamDataEntry::CreateCBMemPool();
}

StreamMgr::~StreamMgr() {
  for (HashFixed*& t : mpTables) {
    HashFixed_Delete(t);
    t = nullptr;
  }
  DynArray_Delete(mpDelayed);
  // No read may travel into a file once it is closed.
  mpStreamer->Quiesce();
  while (mNumFiles) RemoveFileSlot(mNumFiles - 1);
  // Files still named by the reload list were retired by the loop above instead of closed; passing
  // true closes them regardless.
  CloseRetiredFiles(true);
  // The reload list and the streamer are both asked by FileInUse while files are closed, so they
  // must not go before this point.
  Mem_Free(mpReload);
  delete mpStreamer;
  delete mpMemory;
  StreamDataEntry::DestroyCBMemPool();
}

void StreamMgr::Create(unsigned blockHeapKB, unsigned poolMaxKB, DataTypeInfo* table) {
  // A second call keeps the existing manager and ignores its arguments.
  if (mpMgr) return;
  mpMgr = new StreamMgr(blockHeapKB, poolMaxKB, table);
  // The hooks run after mpMgr is set, so they can already use the manager.
  if (gRenderCalls.texAnimCreate) gRenderCalls.texAnimCreate();
  if (gRenderCalls.extLightCreate) gRenderCalls.extLightCreate();
}

void StreamMgr::Destroy() {
  // mpMgr keeps pointing at the manager while its destructor runs and is null by the time the
  // hooks are called. The hooks run even if there was no manager.
  delete mpMgr;
  mpMgr = nullptr;
  if (gRenderCalls.texAnimDestroy) gRenderCalls.texAnimDestroy();
  if (gRenderCalls.extLightDestroy) gRenderCalls.extLightDestroy();
}

// Undoes what SetGameCell switched on. It is reached from StopCellReq when no city request was
// issued, else from Update once the streamer is idle.
void StreamMgr::EndCellRequestMode() {
  mCellRequestMode = 0;
  mCityRequestsIssued = 0;
  mpStreamer->SetCellMode(0);  // the list re-sorts before its next batch
  VAGStreamMaster::SetStreamerBusy(0);
}

void StreamMgr::Update(float) {
  StreamMgr* m = mpMgr;
  if (!m) return;
  m->mpStreamer->ReceiveRequests();

  // The callback hears of a change, not of each frame: codes 0, 5, 5, 0 on successive updates give
  // one call with 5 and then one with 0.
  if (m->mpErrorCB) {
    const int code = m->mpStreamer->IsDVDError();
    if (code != 0) {
      if (!m->mErrorReported) {
        m->mErrorReported = 1;
        m->mpErrorCB(code, m->mpErrorUser);
      }
    } else if (m->mErrorReported) {
      // Reads work again: the game flow leaves its disc-error screen on code 0.
      m->mErrorReported = 0;
      m->mpErrorCB(0, m->mpErrorUser);
    }
  }

  // The first update only sets the flag; files advance and deferred entries are deleted from the
  // second one on.
  if (!m->mFilesActive) {
    m->mFilesActive = 1;
  } else {
    for (u32 i = 0; i < m->mNumFiles; ++i) {
      StreamFileEntry* f = m->mpFiles[i];
      if (f->type == kStreamDuplicatedFile) {
        // Once ready, the file stays marked ready; only blocking goes back and forth while it
        // works on a cell change.
        if (f->dupl->Update()) {
          f->ready = 1;
          f->blocking = 0;
        } else {
          f->blocking = 1;
        }
      } else if (f->varArray->Update()) {
        f->ready = 1;
      }
    }
    FlushDelayedDelete();
  }
  // Comes after ReceiveRequests, so a file whose last read has just finished can be closed in the
  // same update.
  m->CloseRetiredFiles(false);

  m->mpStreamer->SendRequests();

  // A cell change still pending keeps the mode on even when nothing is queued, since its requests
  // may yet come.
  if (m->mCellRequestMode && !m->mCellChangePending && m->mpStreamer->isIdle(1)) m->EndCellRequestMode();
}

static WiiFile* FileOf(const StreamFileEntry* f) {
  if (f->dupl) return f->dupl->GetWiiFile();
  return f->varArray ? f->varArray->GetWiiFile() : nullptr;
}

bool StreamMgr::FileInUse(const StreamFileEntry* f) const {
  const WiiFile* file = FileOf(f);
  if (!file) return false;
  if (mpStreamer->UsesFile(file)) return true;
  // Records displaced by a memory lock will be read again from their file, so it has to stay open
  // although no request names it yet.
  for (u32 i = 0; i < mNumReload; ++i)
    if (mpReload[i] && mpReload[i]->mpFile == file) return true;
  return false;
}

void StreamMgr::CloseFile(StreamFileEntry* f, bool now) {
  // An unused file, or one closed with now set, is deleted at once. A file in use moves to the
  // retired list, where Update looks at it again.
  if (!now && FileInUse(f)) {
    if (mNumRetired < (u32)kMaxFiles) {
      mpRetired[mNumRetired++] = f;
      return;
    }
    // Every retired place is taken: wait for the reads under way rather than close the
    // file under them.
    mpStreamer->Quiesce();
    streamSetRequestLoader(IopStreamer::RequestListLoaderCB, mpStreamer);
  }
  delete f->varArray;
  delete f->dupl;
  delete f;
}

void StreamMgr::CloseRetiredFiles(bool all) {
  // Runs backwards because the last entry fills the gap: with three retired files, closing number
  // 0 moves number 2 there, which has already been looked at.
  for (u32 i = mNumRetired; i-- > 0;) {
    if (!all && FileInUse(mpRetired[i])) continue;
    CloseFile(mpRetired[i], true);
    mpRetired[i] = mpRetired[--mNumRetired];
    mpRetired[mNumRetired] = nullptr;
  }
}

void StreamMgr::RemoveFileSlot(u32 index) {
  StreamFileEntry* f = mpFiles[index];
  // Reads of its records that still travel (or wait) go on from the file as it was.
  CloseFile(f, false);
  // The last file fills the gap, which breaks the priority order, hence the sort afterwards.
  mpFiles[index] = mpFiles[--mNumFiles];
  mpFiles[mNumFiles] = nullptr;
  SortFiles();
}

// StreamEntry takes the first file that holds a record, so a lower priority number wins. Slot 0
// matters beyond that: SetGameCell, IsBlockCellRequests and PreloadDuplicatedDataHash look only
// there, so the duplicated-data file needs the lowest number to hear of cell changes.
void StreamMgr::SortFiles() {
  std::stable_sort(mpFiles, mpFiles + mNumFiles,
                   [](const StreamFileEntry* a, const StreamFileEntry* b) { return a->priority < b->priority; });
}

void StreamMgr::AddStreamFile(unsigned type, const char* name, int priority) {
  StreamMgr* m = mpMgr;
  if (!m) return;
  if (type >= kStreamNumTypes && type != kStreamDuplicatedFile) {
    OSReport("StreamMgr::AddStreamFile - %s: no stream file type %u\n", name ? name : "", type);
    return;
  }
  for (u32 i = 0; i < m->mNumFiles; ++i) {
    // Type and priority together name a slot: adding a file with the same pair replaces the old
    // one, while another priority puts it beside the old one.
    if (m->mpFiles[i]->type == type && m->mpFiles[i]->priority == priority) {
      m->RemoveFileSlot(i);
      break;
    }
  }
  if (m->mNumFiles >= (u32)kMaxFiles) {
    OSReport("StreamMgr::AddStreamFile - %s: all %d stream file slots are in use\n", name ? name : "", kMaxFiles);
    return;
  }
  StreamFileEntry* f = new (std::nothrow) StreamFileEntry{type, 0, 0, priority, nullptr, nullptr};
  if (!f) return;
  u32 state;
  if (type == kStreamDuplicatedFile) {
    f->dupl = new (std::nothrow) CDuplDataFile(name);
    f->blocking = 1;
    state = f->dupl ? f->dupl->GetState() : 0;
  } else {
    f->varArray = new (std::nothrow) VarArrayCd(name);
    state = f->varArray ? f->varArray->GetState() : 0;
  }
  m->mpFiles[m->mNumFiles++] = f;
  // A file that could not be created or reports state 0 is put into a slot first and then leaves
  // by the usual route, which also copes with an entry that holds no file object.
  if (state == 0) m->RemoveFileSlot(m->mNumFiles - 1);
  m->SortFiles();
  // Numbers are given last, because they follow the sorted slots.
  SortStreamFiles();
}

// Does not sort: it gives each file its present slot as its number, so it has to run after the
// order has changed.
void StreamMgr::SortStreamFiles() {
  StreamMgr* m = mpMgr;
  if (!m) return;
  for (u32 i = 0; i < m->mNumFiles; ++i) {
    StreamFileEntry* f = m->mpFiles[i];
    if (f->dupl) f->dupl->SetFileNumber(i);
    if (f->varArray) f->varArray->SetFileNumber(i);
  }
}

// Entries --------------------------------------------------------------------

StreamDataEntry* StreamMgr::FindEntry(unsigned crc, unsigned type) {
  if (!mpMgr || type >= kStreamNumTypes || !mpMgr->mpTables[type]) return nullptr;
  return static_cast<StreamDataEntry*>(HashFixed_Find(mpMgr->mpTables[type], crc));
}

// Searches in the order of StreamEntry, but creates no entry and queues no read. Files that are
// not ready are skipped, so the answer can turn from 0 to 1 later.
int StreamMgr::Holds(unsigned crc, unsigned type) {
  if (!mpMgr || type >= kStreamNumTypes) return 0;
  if (FindEntry(crc, type)) return 1;
  for (u32 i = 0; i < mpMgr->mNumFiles; ++i) {
    StreamFileEntry* f = mpMgr->mpFiles[i];
    unsigned position = 0, size = 0;
    if (!f->ready) continue;
    if (f->type == kStreamDuplicatedFile) {
      if (f->dupl->IsReady() && kDuplTable[type] >= 0 && f->dupl->FindData((u32)kDuplTable[type], crc, &position, &size))
        return 1;
    } else if (f->type == type && f->varArray->Find(crc, &position, &size)) {
      return 1;
    }
  }
  return DatasetRecord(crc, type) != nullptr;
}

// Called from the entry's constructor. The entry leaves either registered, with a queued read or a
// data set's record, or marked missing and unregistered, which lets Keep delete it without anyone
// else knowing it.
void StreamMgr::StreamEntry(StreamDataEntry* e) {
  StreamMgr* m = mpMgr;
  const u32 type = e->mType;
  HashFixed* table = (m && type < kStreamNumTypes) ? m->mpTables[type] : nullptr;
  if (!table) {
    e->SetFlags(StreamDataEntry::kMissing);
    return;
  }
  if (HashFixed_NumEntries(table) >= m->mMaxEntries[type]) {
    // An entry that cannot be registered could not be shared, and its destructor
    // would have nothing of its own to unregister: refuse it.
    OSReport("StreamMgr: the table of type %u is full (%u entries), %08x is refused\n", type, m->mMaxEntries[type],
             e->mCrc);
    e->SetFlags(StreamDataEntry::kMissing);
    return;
  }

  for (u32 i = 0; i < m->mNumFiles; ++i) {
    StreamFileEntry* f = m->mpFiles[i];
    if (!f->ready || !f->FindElement(e)) continue;
    // When memory runs out the search ends here: neither a later file nor the data sets are tried.
    void* mem = m->mpMemory->Alloc(e->mSize, e->Is(StreamDataEntry::kCityData));
    if (!mem) {
      OSReport("StreamMgr: no memory for %u bytes of %08x (type %u)\n", e->mSize, e->mCrc, type);
      e->SetFlags(StreamDataEntry::kMissing);
      return;
    }
    e->mpData = mem;
    // The read goes straight into the record's final memory, so the entry and that memory must
    // stay until one of the two callbacks has run or the request is taken back.
    m->mpStreamer->AddRequest(e->mpFile, e->mCrc, e->mPosition, e->mSize, mem, StreamDataEntry_StreamCB, e,
                              e->mPriority == 1, StreamDataEntry_StreamFailedCB);
    HashFixed_Insert(table, e->mCrc, e);
    return;
  }

  void* record = DatasetRecord(e->mCrc, type);
  if (!record) {
    e->SetFlags(StreamDataEntry::kMissing);
    return;
  }
  // The record stays the property of its data set and is already in memory, so nothing is queued;
  // the flag keeps the destructor from freeing it.
  e->mpData = record;
  e->SetFlags(StreamDataEntry::kFromDataset);
  HashFixed_Insert(table, e->mCrc, e);
}

void StreamMgr::Remove(unsigned crc, unsigned type, StreamDataEntry* entry) {
  if (!mpMgr || type >= kStreamNumTypes || !mpMgr->mpTables[type]) return;
  HashFixed_RemoveSpecific(mpMgr->mpTables[type], crc, entry);
}

void StreamMgr::DelayDelete(StreamDataEntry* e) {
  // An entry that finds no room stays alive with mOnDelayList at 0, so a later Destroy can try
  // again.
  if (!mpMgr || !mpMgr->mpDelayed || !DynArray_Add(mpMgr->mpDelayed, &e)) {
    OSReport("StreamMgr::DelayDelete - no room to defer %08x, it is kept\n", e->mCrc);
    return;
  }
  e->mOnDelayList = 1;
}

int StreamMgr::FlushDelayedDelete() {
  if (!mpMgr || !mpMgr->mpDelayed) return 0;
  DynArray* a = mpMgr->mpDelayed;
  // Runs backwards so that removing an element does not make the loop skip another.
  for (int i = DynArray_NumElements(a) - 1; i >= 0; --i) {
    StreamDataEntry* e = DelayedAt(a, i);
    // A waiting entry is still registered, so Share can have given it a new user or city hold in
    // the meantime; it then leaves the list alive.
    if (e->mRefCount != 0 || e->Is(StreamDataEntry::kCityData)) {
      DynArray_Remove(a, i);  // alive again
      e->mOnDelayList = 0;
    } else if (e->Is(StreamDataEntry::kLoaded)) {
      DynArray_Remove(a, i);
      e->mOnDelayList = 0;
      delete e;
    }
  }
  return DynArray_NumElements(a);
}

void StreamMgr::DeletePrestreamedData(int) {
  if (!mpMgr) return;
  DynArray* held = CollectEntries(mpMgr, true);
  if (!held) return;
  // Drops only the city hold: entries with references live on, and the others go through Destroy.
  // Working from the collected array keeps the tables from changing under a walk.
  for (int i = 0; i < DynArray_NumElements(held); ++i) DelayedAt(held, i)->Delete(1);
  DynArray_Delete(held);
}

int StreamMgr::isIdle() { return mpMgr ? mpMgr->mpStreamer->isIdle(0) : 1; }

int StreamMgr::isReady() {
  // Without a manager, or with no files at all, there is nothing to wait for, so the answer is 1.
  if (!mpMgr) return 1;
  for (u32 i = 0; i < mpMgr->mNumFiles; ++i)
    if (!mpMgr->mpFiles[i]->ready) return 0;
  return 1;
}

int StreamMgr::GetNumEntries(int type) {
  if (!mpMgr) return 0;
  if (type == -1) {
    int n = 0;
    for (HashFixed* t : mpMgr->mpTables)
      if (t) n += (int)HashFixed_NumEntries(t);
    return n;
  }
  if (type < 0 || type >= (int)kStreamNumTypes || !mpMgr->mpTables[type]) return 0;
  return (int)HashFixed_NumEntries(mpMgr->mpTables[type]);
}

void StreamMgr::SetDVDErrorCB(DVDErrorCB cb, void* user) {
  if (!mpMgr) return;
  mpMgr->mpErrorCB = cb;
  mpMgr->mpErrorUser = user;
}

// Cell request mode ------------------------------------------------------------

int StreamMgr::SetGameCell(unsigned cellId, unsigned fromCellId) {
  StreamMgr* m = mpMgr;
  if (!m) return 0;
  // Only the first file is asked, so a duplicated-data file in a later slot does not take part in
  // the cell change.
  StreamFileEntry* f = m->mNumFiles ? m->mpFiles[0] : nullptr;
  if (f && f->type == kStreamDuplicatedFile) {
    // Blocking is set at once rather than at the next Update, so IsBlockCellRequests already tells
    // the caller to hold back.
    if (f->dupl->OnCellChange(cellId, fromCellId)) f->blocking = 1;
    m->mpStreamer->SetHasCellData(f->dupl->GetCurrentCell() != 0);
  } else {
    m->mpStreamer->SetHasCellData(0);
  }
  m->mCellRequestMode = 1;
  // Keeps Update from ending the mode during an idle moment before the cell's requests are queued;
  // StopCellReq clears it.
  m->mCellChangePending = 1;
  m->mpStreamer->SetCellMode(1);  // the list re-sorts before its next batch
  VAGStreamMaster::SetStreamerBusy(1);
  return 1;
}

void StreamMgr::StopCellReq() {
  StreamMgr* m = mpMgr;
  if (!m) return;
  m->mCellChangePending = 0;
  // With city requests issued, the mode stays on until Update finds the streamer idle.
  if (!m->mCityRequestsIssued) m->EndCellRequestMode();
}

int StreamMgr::IsBlockCellRequests() { return (mpMgr && mpMgr->mNumFiles) ? (int)mpMgr->mpFiles[0]->blocking : 0; }

void StreamMgr::PreloadDuplicatedDataHash(unsigned cellId, u32* neighbourIds, unsigned count) {
  StreamFileEntry* f = (mpMgr && mpMgr->mNumFiles) ? mpMgr->mpFiles[0] : nullptr;
  if (f && f->type == kStreamDuplicatedFile) f->dupl->OnPreloadCellHash(cellId, neighbourIds, count);
}

int StreamMgr::IsAddCityRequest() {
  static const u32 limit = kCityRequestLimit;
  if (!mpMgr) return 0;
  const IopStreamer* s = mpMgr->mpStreamer;
  if (s->NumRequests() >= limit) return 0;
  // The limit on high-priority bytes counts only while there is cell data; otherwise the number of
  // requests alone decides.
  if (s->HasCellData() && s->HighPriorityBytes() > kCityHighBytesLimit) return 0;
  return 1;
}

void StreamMgr::Call(unsigned type, CallFn fn, void* user) {
  if (!mpMgr || type == kStreamDuplicatedFile) return;
  // Visits all files of the type, not just the first one that would win in StreamEntry.
  for (u32 i = 0; i < mpMgr->mNumFiles; ++i) {
    StreamFileEntry* f = mpMgr->mpFiles[i];
    if (f->type == type && f->varArray) f->varArray->Call(fn, user);
  }
}

// Grid memory ------------------------------------------------------------------

void StreamMgr::InitCityMemory(GridDefinition* grid) {
  // Existing pools are destroyed first, so records living in them must be gone before this call. A
  // null grid leaves no pools.
  if (mpMgr) mpMgr->mpMemory->InitMemPools(grid);
}

void StreamMgr::ReleaseCityMemory() {
  // Frees the whole region, whatever still lies in it, so city records must be released
  // beforehand.
  if (mpMgr) mpMgr->mpMemory->DestroyPools();
}

void* StreamMgr::LockCityMemory(unsigned bytes, int prepare, unsigned unitSize) {
  StreamMgr* m = mpMgr;
  if (!m) return nullptr;
  if (m->mpReload) {
    // The last lock's records are still being read back into this memory.
    OSReport("StreamMgr::LockCityMemory - the last unlock has not finished\n");
    return nullptr;
  }
  void* low = m->mpMemory->LockPoolMemory(bytes);
  if (!low) return nullptr;

  // Counts blocks in use over all pools, not just the locked ones, which makes it an upper bound
  // for the reload list. At 0 no list is made, and UnlockCityMemory finishes in one call.
  const u32 n = m->mpMemory->GetNumEntriesInPools();
  if (n != 0) {
    m->mpReload = static_cast<StreamDataEntry**>(_Mem_Alloc(n * sizeof(StreamDataEntry*)));
    m->mNumReload = 0;
    if (m->mpReload) {
      std::memset(m->mpReload, 0, n * sizeof(StreamDataEntry*));
      // All entries are collected, not only those with the city hold, because an entry that lost
      // its hold but still has references keeps its pool block.
      DynArray* all = CollectEntries(m, false);
      for (int i = 0; all && i < DynArray_NumElements(all); ++i) {
        StreamDataEntry* e = DelayedAt(all, i);
        if (!m->mpMemory->IsInLockedMemory(e->mpData, e->mSize)) continue;
        if (m->mNumReload >= n) {
          OSReport("StreamMgr::LockCityMemory - %08x lies in the locked memory outside the pools\n", e->mCrc);
          continue;
        }
        // The entry lets go of its record while the data is still intact; nothing is placed over
        // it before PrepLockedForStraming below.
        e->OnFlushData();
        m->mpReload[m->mNumReload++] = e;
      }
      DynArray_Delete(all);
    } else {
      OSReport("StreamMgr::LockCityMemory - no room for the reload list of %u entries\n", n);
    }
  }
  if (prepare) m->mpMemory->PrepLockedForStraming(bytes, unitSize);
  return low;
}

int StreamMgr::UnlockCityMemory() {
  StreamMgr* m = mpMgr;
  if (!m) return 1;
  // Repeated on each call until the read-back is done; after the first one it finds no lock and
  // does nothing.
  m->mpMemory->UnlockPoolMemory();
  if (!m->mpReload) return 1;
  IopStreamer* s = m->mpStreamer;
  if (m->mNumReload) {
    if (!s->isIdle(0)) return 0;
    // The list was filled table by table from type 0 up and is emptied from its end, so higher
    // types return first. With types 1, 1, 3 the first call requests the 3 and returns 0; once
    // that has arrived, another call requests both 1s, and a later one returns 1.
    const u8 type = m->mpReload[m->mNumReload - 1]->mType;
    while (m->mNumReload) {
      StreamDataEntry* e = m->mpReload[m->mNumReload - 1];
      if (e->mType != type) return 0;  // one type per call
      // Leaves places in the queue for other requests; the next call carries on where this one
      // stopped.
      if (kIopMaxRequests - s->NumRequests() < kUnlockFreePlaces) return 0;
      // Reads the record back to its old address, so pointers to the block itself stay valid. The
      // completion calls Resolve(1) for whatever has to be set up again.
      s->AddRequest(e->mpFile, e->mCrc, e->mPosition, e->mSize, e->mpData, StreamDataEntry_ReloadedCB, e, 0);
      // From here on the queued request, no longer the list, keeps the file from being closed.
      m->mpReload[--m->mNumReload] = nullptr;
    }
  }
  // The list is freed only after the last read has landed, because LockCityMemory takes a set
  // mpReload as the sign that the memory is still being filled.
  if (!s->isIdle(0)) return 0;
  Mem_Free(m->mpReload);
  m->mpReload = nullptr;
  return 1;
}

// Script ---------------------------------------------------------------------

void StreamMgr::RegisterNomvexFunctions() {
  // Needs the script hooks to be set beforehand; otherwise only the console line appears and the
  // command does not exist.
  if (gScriptCalls.addFunction)
    gScriptCalls.addFunction("citymgr_streaming", DRederStreamingInfo);
  else
    OSReport("StreamMgr::RegisterNomvexFunctions - no script manager\n");
}

void StreamMgr::DRederStreamingInfo(int, int resultSlot) {
  // Each call flips the display flag, 0 to 1 and back. A result slot of -1 means that no return
  // value is wanted.
  if (mpMgr) mpMgr->mShowInfo ^= 1;
  if (resultSlot != -1 && gScriptCalls.returnNil) gScriptCalls.returnNil(resultSlot);
}
