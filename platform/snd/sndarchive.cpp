// Sound library stand-in: memory and disc sound archives.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os/os.h"
#include "platform/snd/sndinternal.h"

namespace nw4r {
namespace snd {

using namespace snd_format;

namespace {

const SndArcHeader& Header(const u8* info) { return *reinterpret_cast<const SndArcHeader*>(info); }

}  // namespace

void SoundArchive::SetExternalFileRoot(const char* root) { std::snprintf(mRoot, sizeof mRoot, "%s", root ? root : ""); }

// The old block is dropped before the check, so a failed call leaves the archive empty rather than
// on its previous data. The block is kept by pointer, not copied, so the caller's memory must
// outlive its use here.
bool SoundArchive::SetInfo(const u8* info, u32 size, u32 fileSize, const char* what) {
  mInfo = nullptr;
  const char* why = "";
  if (!CheckArchive(info, size, fileSize, &why)) {
    OSReport("snd: sound archive \"%s\": %s; it holds no sound\n", what, why);
    return false;
  }
  mInfo = info;
  return true;
}

u32 SoundArchive::GetSoundCount() const { return mInfo ? (u32)Header(mInfo).soundCount : 0; }

u32 SoundArchive::GetStreamedCount() const {
  u32 n = 0;
  for (u32 i = 0; i < GetSoundCount(); ++i) n += (GetSound(i)->flags & kSoundStreamed) ? 1 : 0;
  return n;
}

const SndArcSound* SoundArchive::GetSound(u32 index) const {
  if (index >= GetSoundCount()) return nullptr;
  return reinterpret_cast<const SndArcSound*>(mInfo + Header(mInfo).soundsOffset) + index;
}

// Linear scan in table order; if two entries share a number, the first wins. `index` may be null
// and is left untouched when nothing matches.
const SndArcSound* SoundArchive::FindSound(u32 number, u32* index) const {
  for (u32 i = 0; i < GetSoundCount(); ++i) {
    const SndArcSound* s = GetSound(i);
    if (s->number == number) {
      if (index) *index = i;
      return s;
    }
  }
  return nullptr;
}

u32 SoundArchive::GetGroupCount() const { return mInfo ? (u32)Header(mInfo).groupCount : 0; }

// Past the end it returns ~0u, which GetSound in turn answers with null, so the two can be
// chained.
u32 SoundArchive::GetGroupSound(u32 i) const {
  return i < GetGroupCount() ? be_load<u32>(mInfo + Header(mInfo).groupOffset + i * 4) : ~0u;
}

// Only for a streamed entry of this archive: there `data` is an offset into the information block,
// while for a memory sound it is an offset into the samples.
const char* SoundArchive::GetStreamPath(const SndArcSound& s) const {
  return reinterpret_cast<const char*>(mInfo + s.data);  // checked to be terminated inside the block
}

bool MemorySoundArchive::Setup(const void* buffer, u32 size) {
  Shutdown();
  // The whole archive is in the buffer, so `size` serves both as the block's limit and as the file
  // size.
  if (!SetInfo(static_cast<const u8*>(buffer), size, size, "memory")) return false;
  mBuffer = static_cast<const u8*>(buffer);
  return true;
}

void MemorySoundArchive::Shutdown() {
  ClearInfo();
  mBuffer = nullptr;
}

const u8* MemorySoundArchive::GetSoundData(const SndArcSound& s) const {
  if (!mBuffer || (s.flags & kSoundStreamed)) return nullptr;
  // Samples follow the information block directly: with infoSize 256 and data 64, the sound begins
  // at byte 320.
  return mBuffer + Header(mInfo).infoSize + s.data;
}

bool DvdSoundArchive::Open(const char* path) {
  Close();
  std::snprintf(mPath, sizeof mPath, "%s", path ? path : "");
  const s32 entry = DVDConvertPathToEntrynum(mPath);
  if (entry < 0 || !DVDFastOpen(entry, &mFile)) {
    OSReport("snd: sound archive \"%s\" not found\n", mPath);
    return false;
  }
  mOpen = true;
  // Only the first 32 bytes are read here, enough to learn how large a buffer LoadHeader needs.
  alignas(32) u8 head[32];
  detail::DiscWait wait;
  if (mFile.length < sizeof(SndArcHeader) || !detail::ReadAndWait(&mFile, head, 32, 0, &wait)) {
    OSReport("snd: sound archive \"%s\" cannot be read\n", mPath);
    // mOpen is already true, so Close also closes the file on this failure path.
    Close();
    return false;
  }
  const char* why = "";
  if (!CheckArchiveHeader(Header(head), mFile.length, &why)) {
    OSReport("snd: sound archive \"%s\": %s\n", mPath, why);
    Close();
    return false;
  }
  mHeaderSize = Header(head).infoSize;
  return true;
}

// Can be repeated: mOpen guards the DVDClose. The buffer given to LoadHeader stays the caller's to
// free.
void DvdSoundArchive::Close() {
  ClearInfo();
  if (mOpen) DVDClose(&mFile);
  mOpen = false;
  mHeaderSize = 0;
}

bool DvdSoundArchive::LoadHeader(void* buffer, u32 size) {
  // The read length is rounded up to 32 bytes, so a block of 100 bytes needs a buffer of 128.
  const u32 rounded = (mHeaderSize + 31) & ~31u;
  if (!mOpen || !buffer || size < rounded) return false;
  detail::DiscWait wait;
  if (!detail::ReadAndWait(&mFile, buffer, rounded, 0, &wait)) {
    OSReport("snd: sound archive \"%s\" cannot be read\n", mPath);
    return false;
  }
  // The exact block size is passed, not the rounded one, so no table may reach into the padding.
  // The file length bounds the samples, which stay on the disc.
  return SetInfo(static_cast<const u8*>(buffer), mHeaderSize, mFile.length, mPath);
}

}  // namespace snd
}  // namespace nw4r
