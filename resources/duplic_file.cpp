/*
 * Reads the index of a sector-based file and, for each cell change, the block of tables that
 * FindData searches. The constructor queues the trailer read, and Update moves from trailer to
 * index to ready as the reads come in. OnCellChange then looks up a block in the index and either
 * takes it from a preload or waits for a read. Completion callbacks move a record from the
 * travelling list to the done slots or the overflow list; ProcessEntries empties both and matches
 * each buffer by its position tag against mExpected and the preloads.
 */
#include "resources/duplic_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/cdvd.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/iopstreamer.h"
#include "resources/streammgr.h"
#include "resources/vararraycd.h"

// The file handle of a deleted file, kept open until its last travelling read is back
// (the request thread still reads the file's disc place).
struct DuplLinger {
  // Closed by the read that brings the count below to zero, not by the file's destructor.
  CDVDFile* handle;
  u32 reads;
};

namespace {

// Disc positions count 16-byte units, so one sector is 2048 / 16 = 128 of them.
constexpr u32 kSectorUnits = kDuplSectorSize / 16;

IopStreamer* Streamer() { return StreamMgr::mpMgr ? StreamMgr::mpMgr->mpStreamer : nullptr; }

// Works in 64 bits so that a size near the top of the u32 range rounds up to 0x100000000 instead
// of wrapping to 0 and passing the bounds checks.
inline u64 Round16(u64 v) { return (v + 15) & ~(u64)15; }

// Frees the record with the buffer it still holds; code that passes a buffer on must clear the
// field first.
void FreeRecord(DuplReadRecord* r) {
  Mem_Free(r->buffer);
  delete r;
}

}  // namespace

// Checks ---------------------------------------------------------------------

const char* DuplDataFile_CheckTrailer(const void* trailer, u32 fileBytes, u32* indexBytes) {
  // Written out before the checks, because Update prints the length when they fail.
  const u32 i = be_load<u32>(trailer);
  *indexBytes = i;
  if (i < sizeof(HashCompact)) return "cell index shorter than its header";
  // The extra sector below is the trailer's. An index of 5000 bytes rounds to 5008 and takes 3
  // sectors, so the file needs at least 4 sectors, 8192 bytes.
  const u64 sectors = (Round16(i) + kDuplSectorSize - 1) / kDuplSectorSize;
  if ((sectors + 1) * kDuplSectorSize > fileBytes) return "cell index larger than the file";
  return nullptr;
}

const char* DuplDataFile_SetupCellIndex(u8* index, u32 indexBytes) {
  HashCompact* h = reinterpret_cast<HashCompact*>(index);
  if (const char* why = HashCompact_Check(h, indexBytes, sizeof(DuplCellElement))) return why;
  // Loading writes into the elements and the arrays: the header, the bucket table,
  // the elements and the arrays must follow one another without overlapping.
  if (h->bucketOffset != sizeof(HashCompact) || h->elementOffset != sizeof(HashCompact) + 4 * (u64)h->buckets)
    return "cell index tables out of place";
  u64 at = HashCompact_Sizeof(h);
  const u32 count = HashCompact_NumElements(h);
  // The first pass only measures: each origin takes 12 bytes, one word in each of three arrays. No
  // array field is written until all the arrays are known to fit.
  for (u32 i = 0; i < count; ++i) {
    const u32 n = static_cast<DuplCellElement*>(HashCompact_Element(h, i))->numOrigins;
    if (at + 12 * (u64)n > indexBytes) return "origin arrays run past the cell index";
    at += 12 * (u64)n;
  }
  at = HashCompact_Sizeof(h);
  // The second pass walks the same layout and sets the fields. With 3 origins at byte 200, origins
  // start at 200, offsets at 212, sizes at 224, and the next element's arrays at 236.
  for (u32 i = 0; i < count; ++i) {
    DuplCellElement* e = static_cast<DuplCellElement*>(HashCompact_Element(h, i));
    const u32 n = e->numOrigins;
    e->origins = reinterpret_cast<be_u32*>(index + at);
    e->offsets = reinterpret_cast<be_u32*>(index + at + 4 * (u64)n);
    e->sizes = reinterpret_cast<be_u32*>(index + at + 8 * (u64)n);
    at += 12 * (u64)n;
  }
  return nullptr;
}

const char* DuplDataFile_CheckBlock(u32 offset, u32 size, u32 fileBytes) {
  if (offset % 16 != 0) return "table block not at a multiple of 16";
  // The rounded size is what gets read, so that is the size that has to fit in the file.
  const u64 rounded = Round16(size);
  if (rounded < kDuplNumTables * sizeof(HashCompact)) return "table block too small for its six tables";
  if (offset + rounded > fileBytes) return "table block past the end of the file";
  return nullptr;
}

// The tables lie back to back, so each one's start is known only once the table before it has been
// checked and measured.
const char* DuplDataFile_SetupTables(u8* block, u32 size, u32 fileBytes, HashCompact** tables) {
  HashCompact* found[kDuplNumTables];
  u64 at = 0;
  for (u32 k = 0; k < kDuplNumTables; ++k) {
    // Keeps size - at from wrapping to a huge length in the call below.
    if (at > size) return "tables run past the block";
    HashCompact* h = reinterpret_cast<HashCompact*>(block + at);
    if (const char* why = HashCompact_Check(h, (u32)(size - at), sizeof(DuplTableElement))) return why;
    for (u32 i = 0; i < HashCompact_NumElements(h); ++i) {
      const DuplTableElement* e = static_cast<const DuplTableElement*>(HashCompact_Element(h, i));
      const u32 offset = e->offset;
      // FindData divides the offset by 16, so a remainder would be lost and the position would be
      // wrong.
      if (offset % 16 != 0) return "record copy not at a multiple of 16";
      if ((u64)offset + Round16(e->size) > fileBytes) return "record copy past the end of the file";
    }
    found[k] = h;
    at += HashCompact_Sizeof(h);
  }
  // Copied only after all six tables pass. The first entry equals the block's own address, which
  // FreeTables relies on.
  std::memcpy(tables, found, sizeof found);
  return nullptr;
}

// File -----------------------------------------------------------------------

CDuplDataFile::CDuplDataFile(const char* name)
    : mState(kNotOpen),
      mpDone(),
      mpOverflow(nullptr),
      mpOverflowLast(nullptr),
      mPendingReads(0),
      mFileStart(0),
      mFileLength(0),
      mExpected(kNoPosition),
      mExpectedSize(0),
      mExpectedFailed(0),
      mIndexBytes(0),
      mpCellIndex(nullptr),
      mpTables(),
      mPreloads(),
      mNumPreloads(0),
      mTrailerWord(0),
      mCurrentCell(0),
      mpHandle(nullptr),
      mFileNumber(0),
      mName(),
      mpWiiFile(nullptr),
      mpTravelling(nullptr) {
  if (!(mpHandle = StreamFile_Open("CDuplDataFile", name, mName))) return;
  mpWiiFile = CDVD_GetFileP(mpHandle);
  // Rounds up to whole sectors: 5000 bytes give 3 sectors, or 384 units.
  const u64 sectors = ((u64)CDVD_Length(mpHandle) + kDuplSectorSize - 1) / kDuplSectorSize;
  mFileLength = (u32)(sectors * kSectorUnits);
  mState = kReady;  // answers nothing unless the cell index arrives
  if (sectors == 0) {
    OSReport("CDuplDataFile: %s is empty; it answers nothing\n", mName);
    return;
  }
  // The start of the last sector; with 384 units that is unit 256, byte 4096.
  mExpected = mFileStart + mFileLength - kSectorUnits;
  // If the read cannot be queued the state stays kReady without an index, and OnCellChange then
  // selects no cell.
  if (QueueRead(mExpected, mExpected, 16, 0, 0)) mState = kReadingTrailer;
}

CDuplDataFile::~CDuplDataFile() {
  FreeTables();
  Mem_Free(mpCellIndex);
  // Completed records that no update has taken still belong to the file, in the slots as well as
  // in the overflow list.
  for (DuplReadRecord*& r : mpDone) {
    if (r) FreeRecord(r);
    r = nullptr;
  }
  while (DuplReadRecord* r = mpOverflow) {
    mpOverflow = r->next;
    FreeRecord(r);
  }
  for (u32 i = 0; i < mNumPreloads; ++i) Mem_Free(mPreloads[i].buffer);
  if (mpTravelling) {
    // The reads still on their way are freed when they come; the file stays open
    // until the last of them.
    DuplLinger* linger = new DuplLinger{mpHandle, 0};
    // A null file tells DuplDataFile_StreamCB to free the record without touching this object. The
    // count must cover every travelling read, since the last one closes the handle.
    for (DuplReadRecord* r = mpTravelling; r; r = r->next) {
      r->file = nullptr;
      r->linger = linger;
      if (linger) ++linger->reads;
    }
    if (linger) mpHandle = nullptr;
  }
  CDVD_Close(mpHandle);
}

// The tag, not the position, is what ProcessEntries compares; the two differ only for the index
// read.
bool CDuplDataFile::QueueRead(u32 position, u32 tag, u32 size, u32 crc, int priority) {
  DuplReadRecord* r = new (std::nothrow) DuplReadRecord{nullptr, tag, this, nullptr, nullptr, mpTravelling};
  if (r) r->buffer = static_cast<u8*>(_Mem_AllocAlign(size ? size : 16, 6));
  if (!r || !r->buffer) {
    OSReport("CDuplDataFile: no memory to read %u bytes of %s\n", size, mName);
    delete r;
    return false;
  }
  // Linked and counted before the request is handed over, so the completion finds the record in
  // the list however soon it comes. The list is doubly linked because reads may finish in another
  // order than they were queued.
  if (mpTravelling) mpTravelling->prev = r;
  mpTravelling = r;
  ++mPendingReads;
  Streamer()->AddRequest(mpWiiFile, crc, position, size, r->buffer, DuplDataFile_StreamCB, r, priority,
                         DuplDataFile_ReadFailedCB);
  return true;
}

void DuplDataFile_StreamCB(void* arg) {
  DuplReadRecord* r = static_cast<DuplReadRecord*>(arg);
  CDuplDataFile* f = r->file;
  // The file was deleted while this read travelled: drop the data, and let the last such read
  // close the handle.
  if (!f) {
    DuplLinger* l = r->linger;
    FreeRecord(r);
    if (l && --l->reads == 0) {
      CDVD_Close(l->handle);
      delete l;
    }
    return;
  }
  if (r->prev)
    r->prev->next = r->next;
  else
    f->mpTravelling = r->next;
  if (r->next) r->next->prev = r->prev;
  // The next link is used again by the overflow list, whose newest record must end in null.
  r->prev = r->next = nullptr;
  for (DuplReadRecord*& slot : f->mpDone) {
    if (!slot) {
      slot = r;
      return;
    }
  }
  // Every slot is taken: the read waits behind them, so none is lost.
  if (f->mpOverflowLast)
    f->mpOverflowLast->next = r;
  else
    f->mpOverflow = r;
  f->mpOverflowLast = r;
}

// A missing buffer is the mark of failure. The record still goes through the normal completion, so
// it is unlinked, counted and freed like the others.
void DuplDataFile_ReadFailedCB(void* arg) {
  DuplReadRecord* r = static_cast<DuplReadRecord*>(arg);
  Mem_Free(r->buffer);
  r->buffer = nullptr;
  DuplDataFile_StreamCB(r);
}

// Clears the note as it reads it, so one failure is reported once.
bool CDuplDataFile::TakeFailure() {
  const bool failed = mExpectedFailed != 0;
  mExpectedFailed = 0;
  return failed;
}

// The caller owns the returned buffer. Slots are emptied before the overflow list, so records are
// not strictly taken in order of arrival.
u8* CDuplDataFile::ProcessEntries() {
  u8* answer = nullptr;
  for (;;) {
    DuplReadRecord* r = nullptr;
    for (DuplReadRecord*& slot : mpDone) {
      if (slot) {
        r = slot;
        slot = nullptr;
        break;
      }
    }
    if (!r && (r = mpOverflow)) {
      mpOverflow = r->next;
      if (!mpOverflow) mpOverflowLast = nullptr;
    }
    if (!r) break;
    u8* buffer = r->buffer;
    // Cleared so that FreeRecord below does not free a buffer that now belongs to the caller or to
    // a preload.
    r->buffer = nullptr;
    if (!buffer) {
      // The disc gave the read up.
      if (r->position == mExpected) {
        mExpectedFailed = 1;
      } else {
        // Removal moves the last preload into the gap, so the index stays put to examine the one
        // moved in.
        for (u32 i = 0; i < mNumPreloads;) {
          // The slot goes, so that a cell change reads the block itself.
          if (mPreloads[i].position == r->position && !mPreloads[i].buffer)
            mPreloads[i] = mPreloads[--mNumPreloads];
          else
            ++i;
        }
      }
    } else if (r->position == mExpected) {
      Mem_Free(answer);  // a later read of the same block takes its place
      answer = buffer;
    } else {
      // Goes to the first matching slot still empty; clearing the local pointer ends the loop and
      // keeps a single owner. A buffer that no slot wants, such as one from a replaced preload
      // list, is freed after it.
      for (u32 i = 0; i < mNumPreloads && buffer; ++i) {
        if (mPreloads[i].position == r->position && !mPreloads[i].buffer) {
          mPreloads[i].buffer = buffer;
          buffer = nullptr;
        }
      }
      Mem_Free(buffer);
    }
    FreeRecord(r);
    // Counts reads until they are taken here, not merely until they complete, so kReady knows when
    // there is something to drain.
    --mPendingReads;
  }
  return answer;
}

int CDuplDataFile::Update() {
  switch (mState) {
    case kReadingTrailer: {
      u8* trailer = ProcessEntries();
      if (!trailer) return ReadFailed("trailer") ? 1 : 0;
      mTrailerWord = be_load<u32>(trailer + 4);
      const char* why = DuplDataFile_CheckTrailer(trailer, mFileLength * 16, &mIndexBytes);
      Mem_Free(trailer);
      // Set ahead of the checks, so every early return below leaves the file ready but without an
      // index.
      mState = kReady;
      if (why) {
        OSReport("CDuplDataFile: %s: %s (%u bytes); it answers nothing\n", mName, why, mIndexBytes);
        return 1;
      }
      const u32 n = (u32)Round16(mIndexBytes);
      // Steps back from the file's end over the trailer and the index. In a file of 1280 units an
      // index of 3 sectors starts at 1280 - 384 - 128 = 768. Sharing the trailer's tag means
      // mExpected needs no change.
      const u32 sectors = (n + kDuplSectorSize - 1) / kDuplSectorSize;
      // The index read carries the trailer's tag.
      if (!QueueRead(mFileStart + mFileLength - kSectorUnits * sectors - kSectorUnits, mExpected, n, 0, 0)) return 1;
      mState = kReadingIndex;
      return 0;
    }
    case kReadingIndex: {
      u8* index = ProcessEntries();
      if (!index) return ReadFailed("cell index") ? 1 : 0;
      if (const char* why = DuplDataFile_SetupCellIndex(index, mIndexBytes)) {
        OSReport("CDuplDataFile: %s: %s; it answers nothing\n", mName, why);
        Mem_Free(index);
      } else {
        // The index stays in the read buffer, which the destructor frees.
        mpCellIndex = reinterpret_cast<HashCompact*>(index);
      }
      mState = kReady;
      return 1;
    }
    case kReady:
      // No block is awaited here, but completed preloads must still reach their slots; a returned
      // buffer is of no use and is freed.
      if (mPendingReads) Mem_Free(ProcessEntries());
      mExpectedFailed = 0;
      return 1;
    case kReadingTables: {
      u8* block = ProcessEntries();
      // The failure counts only when no block came.
      if (!block && TakeFailure()) {
        OSReport("CDuplDataFile: %s: reading the tables of cell %08x failed; the cell answers nothing\n", mName,
                 mCurrentCell);
        mCurrentCell = 0;
        StopWaiting();
        return 1;
      }
      if (!block) return 0;
      mState = kReady;
      // Keeps a second read of the same block from being taken for an answer later.
      mExpected = kNoPosition;
      SetTables(block, mExpectedSize);
      return 1;
    }
    default:
      return 1;  // not open: removed by the stream manager before its first update
  }
}

bool CDuplDataFile::ReadFailed(const char* what) {
  if (!TakeFailure()) return false;
  OSReport("CDuplDataFile: reading the %s of %s failed; it answers nothing\n", what, mName);
  mState = kReady;
  return true;
}

// All six tables point into one allocation, so they are cleared together.
void CDuplDataFile::FreeTables() {
  Mem_Free(mpTables[0]);  // the block
  for (HashCompact*& t : mpTables) t = nullptr;
}

// Takes over the block, which is either kept through mpTables[0] or freed here. Earlier tables
// must already be gone, as OnCellChange sees to, or their block would be lost.
void CDuplDataFile::SetTables(u8* block, u32 size) {
  if (const char* why = DuplDataFile_SetupTables(block, size, mFileLength * 16, mpTables)) {
    OSReport("CDuplDataFile: %s: the tables of cell %08x: %s; the cell answers nothing\n", mName, mCurrentCell, why);
    Mem_Free(block);
    mCurrentCell = 0;
  }
}

void CDuplDataFile::StopWaiting() {
  // A wait for the trailer or the index goes on undisturbed.
  if (mState != kReadingTables) return;
  mState = kReady;
  mExpected = kNoPosition;
}

// Cell 0 is refused, but origin 0 is searched for like the others. The slot is written only on a
// match and indexes the offsets and sizes arrays too.
DuplCellElement* CDuplDataFile::FindOrigin(u32 cellId, u32 fromCellId, u32* slot) const {
  if (!mpCellIndex || cellId == 0) return nullptr;
  DuplCellElement* e = static_cast<DuplCellElement*>(HashCompact_Find(mpCellIndex, cellId));
  if (!e) return nullptr;
  const be_u32* origins = e->origins.get();
  for (u32 i = 0; i < e->numOrigins; ++i) {
    if (origins[i] == fromCellId) {
      *slot = i;
      return e;
    }
  }
  return nullptr;
}

bool CDuplDataFile::BlockPlace(DuplCellElement* e, u32 slot, u32* position, u32* size) {
  const u32 offset = e->offsets.get()[slot];
  be_u32& stored = e->sizes.get()[slot];
  if (const char* why = DuplDataFile_CheckBlock(offset, stored, mFileLength * 16)) {
    OSReport("CDuplDataFile: %s: cell %08x from %08x: %s (%u bytes at %u)\n", mName, (u32)e->cellId,
             (u32)e->origins.get()[slot], why, (u32)stored, offset);
    return false;
  }
  // The check has bounded the rounded size by the file length, so it fits in 32 bits. Writing it
  // back is harmless when repeated: 100 becomes 112, and 112 stays 112.
  const u32 rounded = (u32)Round16(stored);
  stored = rounded;
  *position = mFileStart + offset / 16;
  *size = rounded;
  return true;
}

// The old tables go first, so nothing is answered from the cell just left. A return of 0 covers
// both a cell without tables and a preload used at once; IsReady tells them apart.
int CDuplDataFile::OnCellChange(unsigned cellId, unsigned fromCellId) {
  FreeTables();
  mCurrentCell = 0;
  // No index yet (or none to be had): no cell.
  if (!mpCellIndex || cellId == 0 || !HashCompact_Find(mpCellIndex, cellId)) {
    StopWaiting();
    return 0;
  }
  for (u32 i = 0; i < mNumPreloads; ++i) {
    if (mPreloads[i].cellId != cellId || mPreloads[i].originId != fromCellId) continue;
    // Copied because the next line overwrites the slot with the last preload.
    const Preload p = mPreloads[i];
    mPreloads[i] = mPreloads[--mNumPreloads];
    mCurrentCell = cellId;
    if (p.buffer) {
      StopWaiting();
      SetTables(p.buffer, p.size);
      return 0;
    }
    // The preload is still travelling. With its slot gone and its position expected, the read
    // arrives as the awaited block and no second one is queued.
    mExpected = p.position;  // that same read
    mExpectedSize = p.size;
    mExpectedFailed = 0;
    mState = kReadingTables;
    return 1;
  }
  u32 slot = 0, position = 0, size = 0;
  DuplCellElement* e = FindOrigin(cellId, fromCellId, &slot);
  // The tests run in order: no read is queued unless the origin was found and its block passed the
  // check.
  if (!e || !BlockPlace(e, slot, &position, &size) || !QueueRead(position, position, size, kDuplTableCRC, 1)) {
    StopWaiting();
    return 0;
  }
  mCurrentCell = cellId;
  mExpected = position;
  mExpectedSize = size;
  mExpectedFailed = 0;
  mState = kReadingTables;  // in state 4 the earlier block is freed when it comes
  return 1;
}

void CDuplDataFile::OnPreloadCellHash(unsigned fromCellId, u32* cellIds, unsigned count) {
  if (fromCellId == 0 || !mpCellIndex) return;
  // The new list replaces the old one. Old reads still travelling are not cancelled; they are
  // freed on arrival unless a new slot has the same position.
  for (u32 i = 0; i < mNumPreloads; ++i) Mem_Free(mPreloads[i].buffer);
  mNumPreloads = 0;
  for (unsigned c = 0; c < count && mNumPreloads < kPreloadSlots; ++c) {
    u32 slot = 0, position = 0, size = 0;
    DuplCellElement* e = FindOrigin(cellIds[c], fromCellId, &slot);
    // A cell without a usable block is skipped, while a lack of memory ends the loop.
    if (!e || !BlockPlace(e, slot, &position, &size)) continue;
    if (!QueueRead(position, position, size, kDuplTableCRC, 1)) break;
    mPreloads[mNumPreloads++] = Preload{cellIds[c], fromCellId, position, nullptr, size};
  }
}

// Both are needed, since the cell is already set while its tables are being read.
int CDuplDataFile::IsReady() const { return mCurrentCell != 0 && mpTables[0] != nullptr; }

// On a miss the size is 0 and the position is left alone. For file number 2 and a copy at byte
// 4096 the position is 0x20000100; a size of 100 is returned as 112.
int CDuplDataFile::FindData(DataType_t kind, unsigned crc, unsigned* position, unsigned* size) {
  *size = 0;
  if (kind >= kDuplNumTables || !mpTables[kind]) return 0;
  const DuplTableElement* e = static_cast<const DuplTableElement*>(HashCompact_Find(mpTables[kind], crc));
  if (!e) return 0;
  *position = mFileNumber << 28 | (mFileStart + (u32)e->offset / 16);
  *size = (u32)Round16(e->size);
  return 1;
}
