/*
 * Takes a sound archive from a request to a playable state and gives everything back in a single
 * place. Load only marks the bank; WiiUpdate then either opens a disc archive within one call or
 * queues a read of the whole file, whose completion callback does the rest. Each object or buffer
 * is stored in its member as soon as it is obtained, so a failing step can call Fail and let Free
 * release what exists so far. A small record stands between a read and its bank, so that the bank
 * can go first.
 */
#include "sound/soundbank.h"

#include <cstdio>

#include "core/cdvd.h"
#include "core/file.h"
#include "platform/dvd/dvd.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/iopstreamer.h"
#include "resources/streammgr.h"
#include "sound/soundemitter.h"
#include "sound/soundinfo.h"
#include "sound/soundmgr.h"

namespace Corvanth {
namespace Sound {

// A memory bank's file read while it is under way. When the bank is freed before the
// read lands, the record takes the file and the buffer over and frees them then.
struct BankRead {
  // While this is set the bank owns the file and the buffer, and the two fields below stay null.
  SoundBank* bank;
  WiiFile* file;
  void* buffer;
};

namespace {

// Rounds up to a multiple of 32: 33 gives 64, and 64 stays 64.
u32 Round32(u32 n) { return (n + 31) & ~31u; }

// Library memory: 32-byte aligned blocks of the second memory bank.
void* Alloc32(u32 size) { return size ? _Mem2_AllocAlign(size, 5) : nullptr; }

void FreeBlock(void*& p) {
  if (p) Mem_Free(p);
  p = nullptr;
}

SoundMgr* Mgr() { return SoundMgrSingleton::Instance(); }

IopStreamer* Streamer() { return StreamMgr::mpMgr ? StreamMgr::mpMgr->mpStreamer : nullptr; }

const char* LanguageSuffix(s32 language) {
  switch (language) {
    case 1:
      return "_de";
    case 2:
      return "_sp";
    case 3:
      return "_fr";
    case 4:
      return "_it";
    case 5:
      return "_du";
    case 10:
      return "_jp";
    default:
      return "";
  }
}

// Whether the disc holds the file (named as File_Open takes names: any case, either slash).
bool OnDisc(const char* path) {
  char name[SoundBank::kFileNameSize];
  size_t i = 0;
  for (; path[i] && i + 1 < sizeof name; ++i) {
    const char c = path[i];
    name[i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c == '\\' ? '/' : c;
  }
  name[i] = 0;
  return DVDConvertPathToEntrynum(name) >= 0;
}

// The bank a landed read belongs to, or null when it was freed meanwhile (the read's
// file and buffer are then given back). The record is deleted either way.
SoundBank* Landed(BankRead* read) {
  SoundBank* bank = read->bank;
  if (!bank) {
    File_Close(read->file);
    if (read->buffer) Mem_Free(read->buffer);
  }
  delete read;
  return bank;
}

}  // namespace

SoundBank::SoundBank(Crc32 name, bool streamed, bool alwaysLoaded, const char* file)
    : mFileName(),
      mpFile(nullptr),
      mpArchive(nullptr),
      mpPlayer(nullptr),
      mpSoundHeap(nullptr),
      mFileSize(0),
      mHeaderSize(0),
      mPlayerMemSize(0),
      mStrmBufferSize(0),
      mpHeaderBuffer(nullptr),
      mpFileBuffer(nullptr),
      mpPlayerMem(nullptr),
      mpStrmBuffer(nullptr),
      mName(name),
      mState(kIdle),
      mStreamed(streamed),
      mAlwaysLoaded(alwaysLoaded),
      mpRead(nullptr) {
  if (!file) file = "";
  const char* suffix = name == Crc32("voice") ? LanguageSuffix(Sound_Language()) : "";
  const int n = std::snprintf(mFileName, sizeof mFileName, "%s%s.brsar", file, suffix);
  // snprintf returns the length it needed, so 64 or more means the name was cut. The emptied name
  // is what later makes StartRead and OpenStreamed refuse the bank.
  if (n < 0 || n >= (int)sizeof mFileName) {
    OSReport("SoundBank %08x: the file name %.48s... is over %u characters with \"%s.brsar\": refused\n", mName.Value(),
             file, kFileNameSize - 1, suffix);
    mFileName[0] = 0;
    return;
  }
  CDVDFile* slot = CDVD_Open(mFileName, 0);
  if (!slot) {
    if (OnDisc(mFileName))
      OSReport("SoundBank %s: the file could not be opened (no room for its handle, or all file slots in use)\n",
               mFileName);
    else
      OSReport("SoundBank %s: the file is not on the disc\n", mFileName);
    return;
  }
  // The file is opened just to measure it. The rounded size serves as both buffer size and read
  // length; it stays 0 when opening fails, and StartRead then refuses.
  mFileSize = Round32(CDVD_Length(slot));
  CDVD_Close(slot);
}

SoundBank::~SoundBank() { Free(); }

void SoundBank::Load() {
  if (mState == kIdle) mState = kRequested;
}

void SoundBank::Fail(const char* what) {
  OSReport("SoundBank %s (%08x): %s; the bank stays unloaded\n", mFileName[0] ? mFileName : "-", mName.Value(), what);
  Free();
}

void SoundBank::Free() {
  mState = kIdle;
  if (mpRead) {
    IopStreamer* streamer = Streamer();
    // A withdrawn read leaves the file and buffer with the bank, which releases them further down.
    // Otherwise both pass to the record, and clearing the bank's pointers keeps them from being
    // released twice.
    if (streamer && streamer->RemoveRequest(LoadArchiveCB, mpRead)) {
      delete mpRead;  // withdrawn while queued: nothing will land
    } else {
      // Under way: the read lands in the buffer, which its record frees then.
      mpRead->bank = nullptr;
      mpRead->file = mpFile;
      mpRead->buffer = mpFileBuffer;
      mpFile = nullptr;
      mpFileBuffer = nullptr;
    }
    mpRead = nullptr;
  }
  SoundMgr* mgr = Mgr();
  // The player first: once it is shut down neither the mixer nor the library's loader
  // reads the archive, the samples or the buffers given back below.
  if (mpPlayer) {
    mgr->ReleaseArchivePlayer(mpPlayer);
    mpPlayer->Shutdown();
    mpPlayer = nullptr;
  }
  if (mpArchive) {
    // WiiUpdate picks the archive type by this same flag, so the casts match what was stored.
    if (mStreamed) {
      auto* archive = static_cast<nw4r::snd::DvdSoundArchive*>(mpArchive);
      archive->Close();
      mgr->ReleaseDVDSoundArchive(archive);
    } else {
      auto* archive = static_cast<nw4r::snd::MemorySoundArchive*>(mpArchive);
      archive->Shutdown();
      mgr->ReleaseSoundArchive(archive);
    }
    mpArchive = nullptr;
  }
  if (mpSoundHeap) {
    mpSoundHeap->Clear();
    mgr->ReleaseSoundHeap(mpSoundHeap);
    mpSoundHeap = nullptr;
  }
  if (mpFile) {
    File_Close(mpFile);
    mpFile = nullptr;
  }
  FreeBlock(mpFileBuffer);
  FreeBlock(mpHeaderBuffer);
  FreeBlock(mpPlayerMem);
  FreeBlock(mpStrmBuffer);
  // mFileSize is kept: only the constructor measures it, and a later Load needs it.
  mHeaderSize = mPlayerMemSize = mStrmBufferSize = 0;
}

void SoundBank::WiiUpdate() {
  switch (mState) {
    case kReady:
      mpPlayer->Update();
      break;
    case kRequested:
      if (mStreamed)
        OpenStreamed();
      else
        StartRead();
      break;
    // A loading bank is left alone here; the read's callback moves it on.
    default:
      break;
  }
}

void SoundBank::StartRead() {
  IopStreamer* streamer = Streamer();
  if (!mFileName[0]) return Fail("has no file name");
  if (mFileSize == 0) return Fail("has no file on the disc");
  // A full queue counts as a failure, not a wait: the bank goes idle and needs another Load.
  if (!streamer || streamer->NumRequests() >= kIopMaxRequests) return Fail("cannot queue its read");
  mpFile = File_Open(mFileName, 0);
  if (!mpFile) return Fail("cannot open its file");
  mpFileBuffer = Alloc32(mFileSize);
  if (!mpFileBuffer) return Fail("has no memory for its file");
  {
    HeapScope scope(Mgr()->GetHeap());
    mpRead = new BankRead{this, nullptr, nullptr};
  }
  streamer->AddRequest(mpFile, 0, 0, mFileSize, mpFileBuffer, LoadArchiveCB, mpRead, 0, LoadArchiveFailedCB);
  // The callbacks run from the stream manager's update, so they cannot set a state that this line
  // would overwrite.
  mState = kLoading;
}

// On false, Fail has already freed the bank, so the callers just return.
bool SoundBank::SetUpPlayer() {
  mPlayerMemSize = Round32(mpPlayer->GetRequiredMemSize(mpArchive));
  mStrmBufferSize = Round32(mpPlayer->GetRequiredStrmBufferSize(mpArchive));
  mpPlayerMem = Alloc32(mPlayerMemSize);
  mpStrmBuffer = Alloc32(mStrmBufferSize);
  // Alloc32 gives null for a size of 0, so null is an error only when memory was needed.
  if ((mPlayerMemSize && !mpPlayerMem) || (mStrmBufferSize && !mpStrmBuffer)) {
    Fail("has no memory for its player");
    return false;
  }
  if (!mpPlayer->Setup(mpArchive, mpPlayerMem, mPlayerMemSize, mpStrmBuffer, mStrmBufferSize)) {
    Fail("cannot set its player up");
    return false;
  }
  return true;
}

void SoundBank::OpenStreamed() {
  SoundMgr* mgr = Mgr();
  if (!mFileName[0]) return Fail("has no file name");
  mpPlayer = mgr->RequestArchivePlayer();
  if (!mpPlayer) return Fail("finds no free archive player");
  nw4r::snd::DvdSoundArchive* archive = mgr->RequestDVDSoundArchive();
  if (!archive) return Fail("finds no free disc archive");
  mpArchive = archive;
  if (!archive->Open(mFileName)) return Fail("cannot open its archive");
  mHeaderSize = Round32(archive->GetHeaderSize());
  mpHeaderBuffer = Alloc32(mHeaderSize);
  // The header must be in memory before SetUpPlayer, which asks the player for sizes based on this
  // archive.
  if (!mpHeaderBuffer || !archive->LoadHeader(mpHeaderBuffer, mHeaderSize))
    return Fail("cannot read its archive's header");
  if (!SetUpPlayer()) return;
  archive->SetExternalFileRoot("data/");
  mState = kReady;
}

void SoundBank::SetUpMemory() {
  SoundMgr* mgr = Mgr();
  // The whole file is now in mpFileBuffer, so the handle can go. The buffer must stay until Free,
  // because the archive is set up over it.
  File_Close(mpFile);
  mpFile = nullptr;
  mpPlayer = mgr->RequestArchivePlayer();
  if (!mpPlayer) return Fail("finds no free archive player");
  nw4r::snd::MemorySoundArchive* archive = mgr->RequestSoundArchive();
  if (!archive) return Fail("finds no free memory archive");
  mpArchive = archive;
  if (!archive->Setup(mpFileBuffer, mFileSize)) return Fail("holds no valid archive");
  if (!SetUpPlayer()) return;
  mpSoundHeap = mgr->RequestSoundHeap();
  if (!mpSoundHeap) return Fail("finds no free sound heap");
  // Loading needs both the player set up and the heap, and the bank is ready only after it
  // succeeds.
  if (!mpPlayer->LoadGroup(0, mpSoundHeap, 0)) return Fail("cannot load its group 0");
  mState = kReady;
}

bool SoundBank::PrepareSound(SoundEmitter* emitter) {
  if (mState != kReady || !mpPlayer || !emitter->GetInfo()) return false;
  return mpPlayer->detail_PrepareSound(&emitter->Handle(), emitter->GetInfo()->GetSoundNumber(), nullptr, nullptr,
                                       nullptr) == 0;
}

void LoadArchiveCB(void* read) {
  SoundBank* bank = Landed(static_cast<BankRead*>(read));
  if (!bank) return;
  // Landed has deleted the record. The pointer must be cleared before the set-up, because a
  // failure there runs Free, which would otherwise use the deleted record.
  bank->mpRead = nullptr;
  bank->SetUpMemory();
}

void LoadArchiveFailedCB(void* read) {
  SoundBank* bank = Landed(static_cast<BankRead*>(read));
  if (!bank) return;
  bank->mpRead = nullptr;
  // Fail also closes the file and frees the buffer, both still held by the bank.
  bank->Fail("could not read its file");
}

}  // namespace Sound
}  // namespace Corvanth
