// A per-type stream file: a record array whose index is kept in memory while its
// records are read one by one at their disc positions. Placeholder until the stream
// files: the header and the index are read at construction, synchronously.
#pragma once
#include "core/types.h"
#include "resources/vararray.h"

struct CDVDFile;
struct WiiFile;

class VarArrayCd {
 public:
  static constexpr u32 kNameSize = 128;

  explicit VarArrayCd(const char* name);
  ~VarArrayCd();
  VarArrayCd(const VarArrayCd&) = delete;
  VarArrayCd& operator=(const VarArrayCd&) = delete;

  // 1 once the index is in memory.
  int Update();
  // The record's disc position (file number in the top 4 bits, 16-byte units below)
  // and its size rounded up to 128; 0 (size 0) when the index does not hold it.
  int Find(unsigned crc, unsigned* position, unsigned* size);
  void Call(VarArrayCallFn fn, void* user);
  u32 GetFileSector() const { return 0; }

  u32 GetState() const { return mState; }
  void SetFileNumber(u32 n) { mFileNumber = n; }
  WiiFile* GetWiiFile() const { return mpWiiFile; }

 private:
  u16 mState;  // 0 not open, 5 ready
  u8* mpIndex;
  VarArray* mpArray;
  u32 mPosition;  // start of the data area, 16-byte units
  char mName[kNameSize];
  CDVDFile* mpHandle;
  u32 mFileNumber;
  WiiFile* mpWiiFile;
};
