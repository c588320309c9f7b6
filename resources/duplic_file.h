// The duplicated-data stream file: for every pair of neighbouring world-grid cells a
// block of six small tables locating copies of the records a cell needs, laid out so
// that entering a cell reads mostly sequential disc data. The file is taken as
// 2,048-byte sectors: a trailer in the last one gives the length of the cell index,
// which fills the sectors before it. All reads go through the request list; their
// completion only records the read, and the next update does the work.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"
#include "resources/vararray.h"

struct CDVDFile;
struct WiiFile;
class CDuplDataFile;
struct DuplLinger;

constexpr u32 kDuplSectorSize = 2048;
constexpr u32 kDuplTableCRC = 0xCE11DA7A;  // the request CRC of a cell's table block
constexpr u32 kDuplNumTables = 6;

// Table kinds of a block: 0 cells, 1 rom instances, 2 collision shapes, 3 textures,
// 4 mesh data, 5 meshes.
typedef u32 DataType_t;

// An element of the cell index (at least 20 bytes); the three array fields are
// written when the index is loaded.
struct DuplCellElement {
  be_u32 cellId;
  be_u16 unused4;
  be_u16 numOrigins;
  be_ptr<be_u32> origins;  // origin cell ids (0: the level start)
  be_ptr<be_u32> offsets;  // table-block offsets, bytes from the file start
  be_ptr<be_u32> sizes;    // table-block sizes in bytes
};
static_assert(sizeof(DuplCellElement) == 20);
static_assert(offsetof(DuplCellElement, numOrigins) == 6);
static_assert(offsetof(DuplCellElement, origins) == 8);
static_assert(offsetof(DuplCellElement, offsets) == 12);
static_assert(offsetof(DuplCellElement, sizes) == 16);

// An element of a block's tables.
struct DuplTableElement {
  be_u32 crc;
  be_u32 offset;  // of the record copy, bytes from the file start
  be_u32 size;    // bytes
};
static_assert(sizeof(DuplTableElement) == 12);

// One read of the file (from the current heap).
struct DuplReadRecord {
  u8* buffer;  // 64-byte aligned, from the current heap; null once the read failed
  u32 position;
  CDuplDataFile* file;  // null once the file is gone
  DuplLinger* linger;   // what a gone file left behind for its travelling reads
  DuplReadRecord* prev;
  DuplReadRecord* next;
};

class CDuplDataFile {
 public:
  static constexpr u32 kNameSize = 128;
  static constexpr u32 kReadSlots = 32;
  static constexpr u32 kPreloadSlots = 16;
  static constexpr u32 kNoPosition = 0xFFFFFFFF;  // no read tag has it

  enum : u32 {
    kNotOpen = 0,
    kReadingTrailer = 1,
    kReadingIndex = 2,
    kReady = 3,
    kReadingTables = 4,
  };

  struct Preload {
    u32 cellId;
    u32 originId;
    u32 position;  // of the block, 16-byte units
    u8* buffer;    // null until read
    u32 size;      // of the block, rounded up to 16
  };

  // Opens "<name>.wii" and queues the trailer read; the state stays 0 when the file
  // cannot be opened (or the name is longer than 123 characters).
  explicit CDuplDataFile(const char* name);
  ~CDuplDataFile();
  CDuplDataFile(const CDuplDataFile&) = delete;
  CDuplDataFile& operator=(const CDuplDataFile&) = delete;

  // Advances the reads once a frame; 1 when the file can answer.
  int Update();
  // Selects the tables of a cell entered from another (0: the level start); 1 when
  // they are being read.
  int OnCellChange(unsigned cellId, unsigned fromCellId);
  // Starts reading the blocks for entering each listed cell from fromCellId.
  void OnPreloadCellHash(unsigned fromCellId, u32* cellIds, unsigned count);
  // A current cell is set and its tables are present.
  int IsReady() const;
  // The copy's position (file number in the top 4 bits) and size rounded up to 16.
  int FindData(DataType_t kind, unsigned crc, unsigned* position, unsigned* size);
  u32 GetFileSector() const { return 0; }
  // Takes the completed reads: the buffer of the last one tagged with the expected
  // position, or null; preloads get theirs, others are freed. A failed read of the
  // expected position is noted (TakeFailure); a failed preload leaves its slot.
  u8* ProcessEntries();

  u32 GetState() const { return mState; }
  u32 GetCurrentCell() const { return mCurrentCell; }
  u32 GetPendingReads() const { return mPendingReads; }
  u32 GetNumPreloads() const { return mNumPreloads; }
  const Preload& GetPreload(u32 i) const { return mPreloads[i]; }
  u32 GetTrailerWord() const { return mTrailerWord; }
  const HashCompact* GetCellIndex() const { return mpCellIndex; }
  void SetFileNumber(u32 n) { mFileNumber = n; }
  WiiFile* GetWiiFile() const { return mpWiiFile; }
  const char* GetName() const { return mName; }

  friend void DuplDataFile_StreamCB(void* record);
  friend void DuplDataFile_ReadFailedCB(void* record);

 private:
  // Queues a read tagged with `tag`; false (with a console line) without memory.
  bool QueueRead(u32 position, u32 tag, u32 size, u32 crc, int priority);
  void FreeTables();
  void SetTables(u8* block, u32 size);
  // Whether the read the file waits for failed (the note is cleared).
  bool TakeFailure();
  // A failed trailer or index read: a console line, and the file answers nothing.
  bool ReadFailed(const char* what);
  // Leaves state 4 without a block to wait for (the block still travelling is freed
  // when it comes).
  void StopWaiting();
  // The element of the cell and the place of the origin in its arrays, when both exist.
  DuplCellElement* FindOrigin(u32 cellId, u32 fromCellId, u32* slot) const;
  // Checks the block and rounds its size up to 16 (written back); its position.
  bool BlockPlace(DuplCellElement* e, u32 slot, u32* position, u32* size);

  u32 mState;
  DuplReadRecord* mpDone[kReadSlots];
  DuplReadRecord* mpOverflow;      // completed reads beyond the slots, oldest first
  DuplReadRecord* mpOverflowLast;  // the newest of them
  u32 mPendingReads;
  u32 mFileStart;       // 16-byte units
  u32 mFileLength;      // 16-byte units, whole sectors
  u32 mExpected;        // the position of the read the file waits for, 16-byte units
  u32 mExpectedSize;    // its size in bytes
  u32 mExpectedFailed;  // the disc gave that read up
  u32 mIndexBytes;      // I, from the trailer
  HashCompact* mpCellIndex;
  HashCompact* mpTables[kDuplNumTables];  // the first owns the block
  Preload mPreloads[kPreloadSlots];
  u32 mNumPreloads;
  u32 mTrailerWord;
  u32 mCurrentCell;
  CDVDFile* mpHandle;
  u32 mFileNumber;
  char mName[kNameSize];
  WiiFile* mpWiiFile;
  DuplReadRecord* mpTravelling;  // reads queued and not yet completed
};

// Records a completed read of the file (request list callback).
void DuplDataFile_StreamCB(void* record);
// Records a read the disc gave up: it is taken like a completed one, without a buffer.
void DuplDataFile_ReadFailedCB(void* record);

// Checks of what the duplicated-data file reads; each returns null when sound, else
// what is wrong. `fileBytes` is the file's length rounded up to whole sectors.
// The trailer's first word I: the cell index and the trailer fit in the file.
const char* DuplDataFile_CheckTrailer(const void* trailer, u32 fileBytes, u32* indexBytes);
// Lays the cell index over its I bytes (the buffer may be longer) and points every
// element's three array fields at its arrays behind the index (header, buckets,
// elements and arrays in that order, so writing them changes nothing else).
const char* DuplDataFile_SetupCellIndex(u8* index, u32 indexBytes);
// A table block's place from the cell index: at a multiple of 16, room for six
// table headers, inside the file (its size rounded up to 16).
const char* DuplDataFile_CheckBlock(u32 offset, u32 size, u32 fileBytes);
// Lays the six tables over a block of `size` bytes; every copy lies at a multiple of
// 16 inside the file. On failure no table is set.
const char* DuplDataFile_SetupTables(u8* block, u32 size, u32 fileBytes, HashCompact** tables);
