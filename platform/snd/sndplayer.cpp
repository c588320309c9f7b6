// Sound library stand-in: archive players, their sounds and the handles on them.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/os/os.h"
#include "platform/snd/sndinternal.h"

namespace nw4r {
namespace snd {

using namespace snd_format;
using detail::SoundSlot;
using detail::StreamSlot;

namespace {

// The 64-bit parameter keeps a product of count and size from wrapping before it is rounded up to
// a multiple of 32: 33 becomes 64, 64 stays 64.
u32 Align32(u64 n) { return (u32)((n + 31) & ~(u64)31); }
u8* Align32(void* p) { return reinterpret_cast<u8*>(((uintptr_t)p + 31) & ~(uintptr_t)31); }

u32 SlotsBytes() { return Align32(sizeof(SoundSlot) * SoundArchivePlayer::kMaxSounds); }

u32 StreamsFor(const SoundArchive* a) {
  const u32 n = a ? a->GetStreamedCount() : 0;
  return n < SoundArchivePlayer::kMaxStreams ? n : SoundArchivePlayer::kMaxStreams;
}

}  // namespace

SoundArchivePlayer::SoundArchivePlayer() { mPlayer.mOwner = this; }

// The 32 bytes in front cover what Setup loses when it moves an unaligned block up to the next
// multiple of 32, at most 31 bytes. After them come the slots and one pointer for each sound of
// the archive.
u32 SoundArchivePlayer::GetRequiredMemSize(const SoundArchive* archive) {
  if (!archive || !archive->IsAvailable()) return 0;
  return 32 + SlotsBytes() + Align32((u64)archive->GetSoundCount() * sizeof(const u8*));
}

// An archive without streamed sounds needs 0 bytes, and Setup then accepts a null stream buffer.
u32 SoundArchivePlayer::GetRequiredStrmBufferSize(const SoundArchive* archive) {
  const u32 n = StreamsFor(archive);
  return n == 0 ? 0 : 32 + n * detail::StreamSlotBytes();
}

// An earlier setup is shut down before the arguments are checked, so a failed call leaves the
// player without an archive. Both blocks stay the caller's and must outlive the setup, because the
// slots, the loaded table and the streams live inside them.
bool SoundArchivePlayer::Setup(const SoundArchive* archive, void* memory, u32 memSize, void* strmBuffer, u32 strmSize) {
  Shutdown();
  if (!archive || !archive->IsAvailable() || !memory || memSize < GetRequiredMemSize(archive)) return false;
  const u32 streams = StreamsFor(archive);
  if (streams > 0 && (!strmBuffer || strmSize < GetRequiredStrmBufferSize(archive))) return false;
  u8* p = Align32(memory);
  mSlots = reinterpret_cast<SoundSlot*>(p);
  for (u32 i = 0; i < kMaxSounds; ++i) new (&mSlots[i]) SoundSlot();
  p += SlotsBytes();
  mLoaded = reinterpret_cast<const u8**>(p);
  for (u32 i = 0; i < archive->GetSoundCount(); ++i) mLoaded[i] = nullptr;
  u8* q = streams ? Align32(strmBuffer) : nullptr;
  const u32 head = Align32(sizeof(StreamSlot));
  // Each stream takes one StreamSlotBytes stride: the slot rounded up to 32 bytes, then the ring,
  // then the staging memory. The ring is sized at 4 bytes a frame, enough for 16-bit stereo, so a
  // mono stream fits as well.
  for (u32 i = 0; i < streams; ++i, q += detail::StreamSlotBytes()) {
    StreamSlot* s = new (q) StreamSlot();
    s->ring.data = q + head;
    s->ring.capacity = kStreamRingFrames;
    s->staging = q + head + kStreamRingFrames * 4;
    mStreams[i] = s;
  }
  mStreamCount = streams;
  mHeap = nullptr;
  mArchive = archive;
  return true;
}

// Sounds are released before any stream slot is destroyed, since ReleaseSound takes the stream
// back from the loader thread. The objects were made with placement new, so their destructors are
// called by hand and no memory is freed.
void SoundArchivePlayer::Shutdown() {
  if (!mArchive) return;
  for (u32 i = 0; i < kMaxSounds; ++i)
    if (mSlots[i].state != detail::kSlotFree) ReleaseSound(&mSlots[i]);
  for (u32 i = 0; i < mStreamCount; ++i) {
    mStreams[i]->~StreamSlot();
    mStreams[i] = nullptr;
  }
  for (u32 i = 0; i < kMaxSounds; ++i) mSlots[i].~SoundSlot();
  mStreamCount = 0;
  mSlots = nullptr;
  mLoaded = nullptr;
  mHeap = nullptr;
  mArchive = nullptr;
}

bool SoundArchivePlayer::LoadGroup(int group, SoundHeap* heap, u32) {
  if (!mArchive || group != 0 || !heap || !heap->IsValid()) return false;
  if (mHeap && mHeap != heap) return false;  // one heap per player
  const u32 mark = heap->GetUsed();
  for (u32 i = 0; i < mArchive->GetGroupCount(); ++i) {
    const u32 index = mArchive->GetGroupSound(i);
    const SndArcSound& s = *mArchive->GetSound(index);
    // Streamed sounds have no samples to copy. An index that already has a pointer, such as one
    // the group lists twice, takes no second copy.
    if ((s.flags & kSoundStreamed) || mLoaded[index]) continue;
    const u8* from = mArchive->GetSoundData(s);
    const u32 bytes = s.frames * s.channels * 2;  // checked against the archive's size
    void* to = from ? heap->Alloc(bytes) : nullptr;
    if (!to) {  // does not fit (or the samples are not in memory): keep nothing of this load
      // The rollback gives up only what this call allocated, but the table is cleared as a whole,
      // so after a failure no memory sound can be prepared until a load succeeds.
      heap->Rollback(mark);
      for (u32 k = 0; k < mArchive->GetSoundCount(); ++k) mLoaded[k] = nullptr;
      mHeap = nullptr;
      return false;
    }
    std::memcpy(to, from, bytes);
    mLoaded[index] = static_cast<const u8*>(to);
  }
  mHeap = heap;
  mHeapGeneration = heap->Generation();
  return true;
}

SoundPlayer& SoundArchivePlayer::GetSoundPlayer(int) { return mPlayer; }

SoundSlot* SoundArchivePlayer::FreeSlot() {
  for (u32 i = 0; i < kMaxSounds; ++i)
    if (mSlots[i].state == detail::kSlotFree) return &mSlots[i];
  return nullptr;
}

StreamSlot* SoundArchivePlayer::FreeStream() {
  for (u32 i = 0; i < mStreamCount; ++i)
    if (!mStreams[i]->inUse) return mStreams[i];
  return nullptr;
}

// Opens the file, resets the ring, acquires the voice and only then passes the stream to the
// loader. The slot and stream are marked as taken only after success, so a failure has at most the
// open file to undo.
int SoundArchivePlayer::PrepareStream(const SndArcSound& s, SoundSlot* slot) {
  StreamSlot* st = FreeStream();
  if (!st) return kPrepareNoSound;
  std::snprintf(st->path, sizeof st->path, "%s%s", mArchive->GetExternalFileRoot(), mArchive->GetStreamPath(s));
  const s32 entry = DVDConvertPathToEntrynum(st->path);
  if (entry < 0 || !DVDFastOpen(entry, &st->file)) {
    OSReport("snd: stream \"%s\" not found\n", st->path);
    return kPrepareCannotOpen;
  }
  st->sound = s;
  st->ring.channels = s.channels;
  // Loader_Add leaves these counters alone. Without the reset, a reused stream would go on from
  // the previous sound's written count.
  st->ring.written.store(0, std::memory_order_relaxed);
  st->ring.consumed.store(0, std::memory_order_relaxed);
  // A looping sound gets the largest 64-bit total, so the loader keeps wanting data as long as the
  // ring has room. Any other sound ends after its own frame count.
  st->ring.total.store((s.flags & kSoundLoop) ? ~(u64)0 : (u64)s.frames, std::memory_order_relaxed);
  AXVoiceSource src;
  src.ring = &st->ring;
  src.channels = s.channels;
  src.rate = s.rate;
  slot->voice = AXVoiceAcquire(src, s.volume);
  if (slot->voice < 0) {
    DVDClose(&st->file);
    return kPrepareNoVoice;
  }
  st->inUse = true;
  slot->stream = st;
  // From here the loader thread may read the file, the sound entry and the ring, so all of them
  // must be set before this call.
  detail::Loader_Add(st);
  return kPrepareOk;
}

// The handle lets go of its old sound first, which plays on without it, so after any failure the
// handle is empty.
int SoundArchivePlayer::detail_PrepareSound(SoundHandle* handle, u32 soundId, const void*, const void*, const void*) {
  if (!handle) return kPrepareNoSound;
  handle->DetachSound();
  if (!mArchive) return kPrepareNoArchive;
  u32 index = 0;
  const SndArcSound* s = mArchive->FindSound(soundId, &index);
  if (!s) return kPrepareUnknownSound;
  // FreeSlot reserves nothing. The state stays kSlotFree until the end of this method, so the
  // early returns below need no cleanup of the slot.
  SoundSlot* slot = FreeSlot();
  if (!slot) return kPrepareNoSound;
  slot->voice = -1;
  slot->stream = nullptr;
  if (s->flags & kSoundStreamed) {
    const int r = PrepareStream(*s, slot);
    if (r != kPrepareOk) return r;
  } else {
    // The heap raises its generation whenever a rollback frees something. A mismatch means the
    // pointers in mLoaded may refer to memory that has been given up.
    const bool loaded = mHeap && mHeap->Generation() == mHeapGeneration && mLoaded[index];
    if (!loaded) return kPrepareNotLoaded;
    AXVoiceSource src;
    src.pcm = mLoaded[index];
    src.channels = s->channels;
    src.rate = s->rate;
    src.frames = s->frames;
    src.loop = (s->flags & kSoundLoop) != 0;
    src.loopStart = s->loopStart;
    slot->voice = AXVoiceAcquire(src, s->volume);
    if (slot->voice < 0) return kPrepareNoVoice;
  }
  slot->player = this;
  slot->state = detail::kSlotPrepared;
  slot->paused = false;
  slot->initialVolume = s->volume;
  slot->volume = 1.0f;
  slot->handle = handle;
  handle->mSound = slot;
  return kPrepareOk;
}

// Does nothing for a null or free slot. It also empties the attached handle, so callers must not
// use the sound through either one afterwards.
void SoundArchivePlayer::ReleaseSound(SoundSlot* slot) {
  if (!slot || slot->state == detail::kSlotFree) return;
  AXVoiceFree(slot->voice);  // the mixer lets go first, then the loader
  if (StreamSlot* st = slot->stream) {
    // This cancels a read in progress and waits for the loader's current step to end. Closing the
    // file or reusing the stream earlier would pull them from under that thread.
    detail::Loader_Remove(st);
    DVDClose(&st->file);
    st->inUse = false;
  }
  if (slot->handle) slot->handle->mSound = nullptr;
  slot->handle = nullptr;
  slot->stream = nullptr;
  slot->voice = -1;
  slot->state = detail::kSlotFree;
}

// Starts prepared sounds and frees the slots of ended ones, including sounds whose handle was
// detached. A prepared sound that is paused stays prepared until the pause is lifted or
// StartPrepared is called.
void SoundArchivePlayer::Update() {
  if (!mArchive) return;
  for (u32 i = 0; i < kMaxSounds; ++i) {
    SoundSlot& s = mSlots[i];
    if (s.state == detail::kSlotPrepared && !s.paused) {
      AXVoiceStart(s.voice);
      s.state = detail::kSlotPlaying;
    } else if (s.state == detail::kSlotPlaying && AXVoiceEnded(s.voice)) {
      ReleaseSound(&s);
    }
  }
}

u32 SoundArchivePlayer::SoundsInUse() const {
  u32 n = 0;
  if (mSlots)
    for (u32 i = 0; i < kMaxSounds; ++i) n += mSlots[i].state != detail::kSlotFree ? 1 : 0;
  return n;
}

// Prepared sounds are released at once even when a fade is asked for. A fading sound keeps its
// slot until its voice reports the end and Update or its handle releases it.
void SoundPlayer::StopAllSound(int fadeFrames) {
  SoundArchivePlayer* p = mOwner;
  if (!p || !p->mSlots) return;
  for (u32 i = 0; i < SoundArchivePlayer::kMaxSounds; ++i) {
    SoundSlot& s = p->mSlots[i];
    if (s.state == detail::kSlotPrepared || (s.state == detail::kSlotPlaying && fadeFrames <= 0))
      p->ReleaseSound(&s);
    else if (s.state == detail::kSlotPlaying)
      AXVoiceFadeOut(s.voice, (u32)fadeFrames);
  }
}

u32 SoundPlayer::GetPlayingSoundCount() const { return mOwner ? mOwner->SoundsInUse() : 0; }

// Releasing an ended sound sets mSound to null through the slot's handle pointer, so the return
// value below is then null. The other handle methods rely on this to ignore ended sounds.
SoundSlot* SoundHandle::Live() {
  if (mSound && mSound->state == detail::kSlotPlaying && AXVoiceEnded(mSound->voice))
    mSound->player->ReleaseSound(mSound);  // empties this handle
  return mSound;
}

// Gives the same answer as Live without releasing the slot, which a const method cannot do.
bool SoundHandle::IsAttachedSound() const {
  return mSound && !(mSound->state == detail::kSlotPlaying && AXVoiceEnded(mSound->voice));
}

void SoundHandle::DetachSound() {
  if (!mSound) return;
  mSound->handle = nullptr;
  mSound = nullptr;
}

// Unlike Update, this also starts a paused sound. The pause is handed to the voice before the
// start, so that it is already in force when the voice begins.
void SoundHandle::StartPrepared() {
  SoundSlot* s = Live();
  if (!s || s->state != detail::kSlotPrepared) return;
  AXVoiceSetPause(s->voice, s->paused);
  AXVoiceStart(s->voice);
  s->state = detail::kSlotPlaying;
}

void SoundHandle::Stop(int fadeFrames) {
  SoundSlot* s = Live();
  if (!s) return;
  if (s->state == detail::kSlotPrepared || fadeFrames <= 0)
    s->player->ReleaseSound(s);
  else
    AXVoiceFadeOut(s->voice, (u32)fadeFrames);
}

void SoundHandle::Pause(bool pause, int) {
  SoundSlot* s = Live();
  if (!s) return;
  // For a prepared sound the flag alone is kept; Update and StartPrepared look at it when the
  // sound is due to start.
  s->paused = pause;
  if (s->state == detail::kSlotPlaying) AXVoiceSetPause(s->voice, pause);
}

void SoundHandle::SetVolume(float volume, int) {
  SoundSlot* s = Live();
  if (!s) return;
  s->volume = volume;
  // The handle's volume scales the archive's: an initial 0.5 with a volume of 0.8 gives the voice
  // 0.4.
  AXVoiceSetVolume(s->voice, s->initialVolume * volume);
}

}  // namespace snd
}  // namespace nw4r
