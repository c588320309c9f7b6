// A per-type stream file: a record array whose header and index are read once, in
// two asynchronous reads through the request list, after which every record is read
// on its own by position and size. The data area is never in memory: positions are
// computed as offsets, in 16-byte units.
#pragma once
#include "core/types.h"
#include "resources/vararray.h"

struct CDVDFile;
struct WiiFile;

class VarArrayCd {
 public:
  static constexpr u32 kNameSize = 128;
  static constexpr u32 kHeaderSize = 32;
  static constexpr u16 kWaitUpdates = 3;  // idle updates after each read

  enum : u16 {
    kNotOpen = 0,
    kReadingHeader = 1,
    kHeaderWait = 2,
    kReadingIndex = 3,
    kIndexWait = 4,
    kReady = 5,
  };

  // Opens "<name>.wii" and queues the header read; the state stays 0 when the file
  // cannot be opened (or the name is longer than 123 characters).
  explicit VarArrayCd(const char* name);
  ~VarArrayCd();
  VarArrayCd(const VarArrayCd&) = delete;
  VarArrayCd& operator=(const VarArrayCd&) = delete;

  // Advances the reads once a frame; 1 when the file can answer.
  int Update();
  // The record's disc position (file number in the top 4 bits, 16-byte units below)
  // and its size rounded up to 128; 0 (size 0) when the index does not hold it.
  int Find(unsigned crc, unsigned* position, unsigned* size);
  void Call(VarArrayCallFn fn, void* user);
  u32 GetFileSector() const { return 0; }

  u32 GetState() const { return mState; }
  void SetFileNumber(u32 n) { mFileNumber = n; }
  WiiFile* GetWiiFile() const { return mpWiiFile; }
  const char* GetName() const { return mName; }
  // Whether the index is in memory (a ready file with a bad index answers nothing).
  bool HasIndex() const { return mpArray != nullptr; }

  friend void VarArrayCd_StreamCB(void* file);
  friend void VarArrayCd_ReadFailedCB(void* file);

 private:
  void Queue(u8* buffer);

  u16 mState;
  u16 mWait;
  u32 mReadComplete;  // 1 set by VarArrayCd_StreamCB, 2 by VarArrayCd_ReadFailedCB
  u8* mpIndex;        // the first L bytes of the file
  u8* mpHeader;       // 32 bytes, freed once used
  VarArray* mpArray;  // over the index, owning it
  u32 mPosition;      // 0 while reading; then the data area's start, 16-byte units
  u32 mReadSize;      // 32, then L
  u32 mConversionId;
  char mName[kNameSize];
  CDVDFile* mpHandle;
  u32 mFileNumber;
  WiiFile* mpWiiFile;
};

// Records the completion of the file's read (request list callback).
void VarArrayCd_StreamCB(void* file);
// Records that the disc gave the file's read up: the file then answers nothing.
void VarArrayCd_ReadFailedCB(void* file);

// Opens the stream file "<name>.wii" for a file object of `owner`'s class, writing
// that name into fileName (128 characters); null when it cannot be opened, when
// there is no stream manager to read it, or (with a console line) when the name is
// longer than 123 characters.
CDVDFile* StreamFile_Open(const char* owner, const char* name, char* fileName);

// Checks of what a per-type file reads, against the file's length in bytes. Each
// returns null when sound, else what is wrong.
// L, the header's word at 28: at least the header, at most the file.
const char* VarArrayCd_CheckLead(const void* header, u32 fileBytes, u32* lead);
// The index laid over the first L bytes: a data area starting at a multiple of 16
// and every record at a multiple of 16 from it, inside the file.
const char* VarArrayCd_CheckIndex(const VarArray* va, u32 fileBytes);
// Looks a record up in a checked index: 1 with its position (file number << 28 |
// data-area position + offset / 16) and its size rounded up to 128.
int VarArrayCd_Locate(const VarArray* va, u32 fileNumber, u32 crc, unsigned* position, unsigned* size);
