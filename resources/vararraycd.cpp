/*
 * Turns a record's key into a disc position and size without holding the record data. The
 * constructor opens the file and queues a read of its header; the read callbacks only set
 * mReadComplete, and Update acts on it: it takes the index length from the header, reads the
 * index, checks it and lays a VarArray over it. Find and Call answer from that array. A failed
 * read or check still ends in kReady, but with no array, so waiting for the file ends and lookups
 * find nothing.
 */
#include "resources/vararraycd.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/bigendian.h"
#include "core/cdvd.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/duplic_file.h"
#include "resources/iopstreamer.h"
#include "resources/streammgr.h"

namespace {

constexpr u32 kReadFailed = 2;                             // read-complete flag of a read the disc gave up
constexpr u32 kMaxNameLength = VarArrayCd::kNameSize - 5;  // room for ".wii" and the terminator
static_assert(VarArrayCd::kNameSize == CDuplDataFile::kNameSize);

// A read that outlives its file: the buffer it lands in and the file handle stay
// until it comes back (the request thread still reads the file's disc place).
struct LingeringRead {
  CDVDFile* handle;
  u8* buffer;
};

// By now the destructor has given up the buffer and the handle, so they are released here and
// nowhere else.
void LingeringReadCB(void* arg) {
  LingeringRead* l = static_cast<LingeringRead*>(arg);
  Mem_Free(l->buffer);
  CDVD_Close(l->handle);
  delete l;
}

IopStreamer* Streamer() { return StreamMgr::mpMgr ? StreamMgr::mpMgr->mpStreamer : nullptr; }

}  // namespace

CDVDFile* StreamFile_Open(const char* owner, const char* name, char* fileName) {
  if (!name) name = "";
  if (std::strlen(name) > kMaxNameLength) {
    OSReport("%s: stream file name longer than %u characters: %.64s...\n", owner, kMaxNameLength, name);
    return nullptr;
  }
  std::snprintf(fileName, VarArrayCd::kNameSize, "%s.wii", name);
  if (!Streamer()) return nullptr;
  CDVDFile* file = CDVD_Open(fileName, 0);
  if (!file) OSReport("%s: %s is not on the disc; the level's records in it stay missing\n", owner, fileName);
  return file;
}

const char* VarArrayCd_CheckLead(const void* header, u32 fileBytes, u32* lead) {
  const u32 l = static_cast<const VarArrayHeader*>(header)->leadBytes;
  *lead = l;
  if (l < VarArrayCd::kHeaderSize) return "header and index shorter than the header";
  if (l > fileBytes) return "header and index run past the end of the file";
  return nullptr;
}

const char* VarArrayCd_CheckIndex(const VarArray* va, u32 fileBytes) {
  const u64 start = va->dataOffset;
  // Positions count 16-byte units, so a remainder would be lost in VarArrayCd_Locate. The pinned
  // offset 0xFFFFFFFF fails here too, as it leaves 15.
  if (start % 16 != 0) return "data area not at a multiple of 16";
  const HashCompact* h = static_cast<const HashCompact*>(va->index);
  // Covers the whole index, not only the header's count, because a key lookup can reach elements
  // past that count.
  for (u32 i = 0; i < HashCompact_NumElements(h); ++i) {
    const VarArrayElement* e = static_cast<const VarArrayElement*>(HashCompact_Element(h, i));
    const u32 offset = e->offset, size = e->size;
    if (offset % 16 != 0) return "record not at a multiple of 16";
    if (start + offset + size > fileBytes) return "record past the end of the file";
  }
  return nullptr;
}

// For file 2 with its data area at byte 208, a 100-byte record at offset 64 gives position 2 << 28
// | (13 + 4) = 0x20000011 and size 128. The file number must stay below 16 to fit the top 4 bits.
// A miss sets size to 0 and leaves position untouched.
int VarArrayCd_Locate(const VarArray* va, u32 fileNumber, u32 crc, unsigned* position, unsigned* size) {
  const VarArrayElement* e =
      static_cast<const VarArrayElement*>(HashCompact_Find(static_cast<const HashCompact*>(va->index), crc));
  if (!e) {
    *size = 0;
    return 0;
  }
  *position = fileNumber << 28 | (va->dataOffset / 16 + (u32)e->offset / 16);
  *size = ((u32)e->size + 127) & ~127u;
  return 1;
}

VarArrayCd::VarArrayCd(const char* name)
    : mState(kNotOpen),
      mWait(0),
      mReadComplete(0),
      mpIndex(nullptr),
      mpHeader(nullptr),
      mpArray(nullptr),
      mPosition(0),
      mReadSize(0),
      mConversionId(0),
      mName(),
      mpHandle(nullptr),
      mFileNumber(0),
      mpWiiFile(nullptr) {
  if (!(mpHandle = StreamFile_Open("VarArrayCd", name, mName))) return;
  mpWiiFile = CDVD_GetFileP(mpHandle);
  mReadSize = kHeaderSize;
  mpHeader = static_cast<u8*>(_Mem_AllocAlign(kHeaderSize, 7));
  if (!mpHeader) {
    OSReport("VarArrayCd: no memory for the header of %s\n", mName);
    CDVD_Close(mpHandle);
    mpHandle = nullptr;
    mpWiiFile = nullptr;
    return;
  }
  Queue(mpHeader);
  mState = kReadingHeader;
}

VarArrayCd::~VarArrayCd() {
  // Only the two reading states can have a read under way, and mReadComplete tells whether it has
  // come back.
  if ((mState == kReadingHeader || mState == kReadingIndex) && !mReadComplete && Streamer()) {
    // The read still travels: its buffer and the file stay until it comes back.
    LingeringRead* l = new (std::nothrow) LingeringRead{mpHandle, mState == kReadingHeader ? mpHeader : mpIndex};
    if (l && Streamer()->RetargetCallbacks(VarArrayCd_StreamCB, this, LingeringReadCB, l) > 0) {
      // The LingeringRead owns the handle and the buffer now; clearing the members keeps the
      // releases below from taking them away under the read.
      mpHandle = nullptr;
      (mState == kReadingHeader ? mpHeader : mpIndex) = nullptr;
    } else {
      delete l;
    }
  }
  Mem_Free(mpHeader);
  if (mpArray)
    VarArray_Delete(mpArray);  // frees the index
  else
    Mem_Free(mpIndex);
  CDVD_Close(mpHandle);
}

// mPosition is 0 for both reads, so the index read starts at the header again; VarArray_NewROM
// needs the header in front of the index.
void VarArrayCd::Queue(u8* buffer) {
  Streamer()->AddRequest(mpWiiFile, 0, mPosition, mReadSize, buffer, VarArrayCd_StreamCB, this, 0,
                         VarArrayCd_ReadFailedCB);
}

void VarArrayCd_StreamCB(void* file) { static_cast<VarArrayCd*>(file)->mReadComplete = 1; }

void VarArrayCd_ReadFailedCB(void* file) { static_cast<VarArrayCd*>(file)->mReadComplete = kReadFailed; }

int VarArrayCd::Update() {
  switch (mState) {
    case kReadingHeader:
    case kReadingIndex:
      if (mReadComplete == kReadFailed) {
        OSReport("VarArrayCd: reading the %s of %s failed; it answers nothing\n",
                 mState == kReadingHeader ? "header" : "index", mName);
        Mem_Free(mpHeader);
        Mem_Free(mpIndex);
        // Cleared so that the destructor does not free them a second time.
        mpHeader = mpIndex = nullptr;
        mState = kReady;
      } else if (mReadComplete) {
        mWait = kWaitUpdates;
        // Relies on the numbering of the states: each reading state is followed by its own wait
        // state (1 to 2, 3 to 4).
        ++mState;
      }
      break;
    case kHeaderWait:
      // mWait starts at 3, so the next two updates leave here and the third goes on.
      if (--mWait != 0) break;
      // Reset before the next read is queued; otherwise kReadingIndex would take the old flag for
      // its own completion.
      mReadComplete = 0;
      {
        u32 lead = 0;
        const char* why = VarArrayCd_CheckLead(mpHeader, CDVD_Length(mpHandle), &lead);
        Mem_Free(mpHeader);
        mpHeader = nullptr;
        if (why) {
          OSReport("VarArrayCd: %s: %s (%u bytes); it answers nothing\n", mName, why, lead);
          mState = kReady;
          break;
        }
        mpIndex = static_cast<u8*>(_Mem_AllocAlign(lead, 7));
        if (!mpIndex) {
          OSReport("VarArrayCd: no memory for the %u-byte index of %s; it answers nothing\n", lead, mName);
          mState = kReady;
          break;
        }
        mReadSize = lead;
        Queue(mpIndex);
        mState = kReadingIndex;
      }
      break;
    case kIndexWait:
      if (--mWait != 0) break;
      mReadComplete = 0;
      mConversionId = VarArray_ConvertionID(mpIndex);
      // On success the array owns mpIndex, and VarArray_Delete frees both. On failure the buffer
      // still belongs to this object and is freed below.
      mpArray = VarArray_NewROM(mpIndex, mReadSize, 1);
      if (!mpArray) {
        OSReport("VarArrayCd: %s: bad index; it answers nothing\n", mName);
        Mem_Free(mpIndex);
      } else if (const char* why = VarArrayCd_CheckIndex(mpArray, CDVD_Length(mpHandle))) {
        OSReport("VarArrayCd: %s: %s; it answers nothing\n", mName, why);
        VarArray_Delete(mpArray);
        mpArray = nullptr;
      } else {
        mPosition += mpArray->dataOffset / 16;
      }
      if (!mpArray) mpIndex = nullptr;
      mState = kReady;
      break;
    default:
      break;
  }
  // A file that failed to open (state 0) is removed by the stream manager before
  // its first update.
  return (mState == kReady || mState == kNotOpen) ? 1 : 0;
}

int VarArrayCd::Find(unsigned crc, unsigned* position, unsigned* size) {
  if (mState != kReady || !mpArray) {
    *size = 0;
    return 0;
  }
  return VarArrayCd_Locate(mpArray, mFileNumber, crc, position, size);
}

void VarArrayCd::Call(VarArrayCallFn fn, void* user) {
  if (!mpArray) return;
  // The records lie in the data area, which is not in memory: no address is given.
  const HashCompact* h = static_cast<const HashCompact*>(mpArray->index);
  // Visits the first count elements in stored order until fn returns 0.
  for (s32 i = 0; i < mpArray->count; ++i) {
    const VarArrayElement* e = static_cast<const VarArrayElement*>(HashCompact_Element(h, (u32)i));
    if (!fn(nullptr, e->key, e->size, user)) break;
  }
}
