/*
 * Runs the background music as a state machine held in static fields and moved on by Update.
 * PlayMusic only records a request: the queued name, its loop flag and the fade speed. Update then
 * carries the fade, swaps the emitters, brings back a looping track, and in silence counts down to
 * the next play-list pick, which goes through PlayMusic again. The script functions at the end
 * lead to PlayMusic, to Flush or to a look at the current emitter.
 */
#include "sound/musicmgr.h"

#include <algorithm>

#include "core/crc32.h"
#include "core/qornrand.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using Corvanth::Crc32;
using Corvanth::Sound::SoundEmitter;
using Corvanth::Sound::SoundMgrSingleton;

u32 MusicMgr::smCurrentMusic = 0;
u32 MusicMgr::smMainMusic = 0;
u32 MusicMgr::smMusicOnQueue = 0;
u32 MusicMgr::smQueueMusicWillLoop = 0;
SoundEmitter* MusicMgr::smMusicID = nullptr;
SoundEmitter* MusicMgr::smXFadeID = nullptr;
float MusicMgr::smFadeValue = 0.0f;
float MusicMgr::smFadeTime = 1.0f;
u32 MusicMgr::smXfade = 1;
float MusicMgr::smAbortXfade = 0.0f;
u32 MusicMgr::m_initialPlay = 0;
u32 MusicMgr::smaPlaylist[kMaxPlaylistEntries] = {};
int MusicMgr::smnPlaylistEntries = 0;
float MusicMgr::smvTimeBetweenEntries = 0.0f;
float MusicMgr::smvMinTimeBetweenEntries = 0.0f;
float MusicMgr::smvMaxTimeBetweenEntries = 0.0f;
bool MusicMgr::smCreated = false;
NomvexClassTable MusicMgr_pClassTable;

namespace {

// The default change of track: a quarter of a second.
constexpr float kDefaultSpeed = 4.0f;
// A fade of no time still takes a frame.
constexpr float kInstantSpeed = 1000000000.0f;
// Seconds of the fade-out of Flush and of a new play list, and of a first track's fade-in.
constexpr float kFlushFadeSeconds = 1.0f;
constexpr float kInitialFadeSeconds = 4.0f;
// Progress the abort of a cross-fade starts from.
constexpr float kAbortStart = 0.01f;

const VM::VarType kNilArg = VM::MakeValue(VM::TYPE_NIL, 0);
// Script parameters start at index 1, so playmusic with only a name arrives with nargs 2. A
// missing argument reads as nil and fails the callers' type checks.
const VM::VarType* Arg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNilArg; }

// The play-list entries in use (the count is written by the ambient music zones too).
int PlaylistCount() { return std::clamp(MusicMgr::smnPlaylistEntries, 0, MusicMgr::kMaxPlaylistEntries); }

bool InPlaylist(u32 track) {
  const int n = PlaylistCount();
  for (int i = 0; i < n; ++i)
    if (MusicMgr::smaPlaylist[i] == track) return true;
  return false;
}

void FillClass(VM::VMObject* table) {
  DScriptMgr::AddClassFunction(table, "playmusic", "musicmgr_playmusic", -1, &MusicMgr::DPlayMusic, nullptr);
  DScriptMgr::AddClassFunction(table, "stopmusic", "musicmgr_stopmusic", 1, &MusicMgr::DStopMusic, nullptr);
  DScriptMgr::AddClassFunction(table, "isplaying", "musicmgr_isplaying", 2, &MusicMgr::DIsPlaying, nullptr);
}

}  // namespace

// Clears the emitter pointers without releasing them, so a repeated Create needs a Destroy before
// it, or the emitters still held would be lost.
void MusicMgr::Create() {
  smCurrentMusic = smMainMusic = smMusicOnQueue = 0;
  smQueueMusicWillLoop = 0;
  smMusicID = smXFadeID = nullptr;
  smFadeValue = 0.0f;
  smFadeTime = 1.0f;
  smXfade = 1;
  smAbortXfade = 0.0f;
  m_initialPlay = 0;
  std::fill(std::begin(smaPlaylist), std::end(smaPlaylist), 0u);
  smnPlaylistEntries = 0;
  smvTimeBetweenEntries = smvMinTimeBetweenEntries = smvMaxTimeBetweenEntries = 0.0f;
  smCreated = true;
}

void MusicMgr::Destroy() {
  ReleaseEmitter(smMusicID, 0.0f);
  ReleaseEmitter(smXFadeID, 0.0f);
  smCreated = false;
}

SoundEmitter* MusicMgr::StartTrack(u32 track) {
  SoundEmitter* e = SoundMgrSingleton::Instance()->CreateEmitter(Crc32::FromValue(track));
  if (e) e->Start();
  return e;
}

void MusicMgr::ReleaseEmitter(SoundEmitter*& emitter, float seconds) {
  if (!emitter) return;
  if (seconds > 0.0f)
    emitter->StopWithFade(seconds);
  else
    emitter->Stop();
  emitter->Release();
  emitter = nullptr;
}

void MusicMgr::PlayMusic(int track, int loop, float speed) {
  const u32 name = (u32)track;
  if (name == smCurrentMusic || name == smMusicOnQueue || name == smMainMusic) return;
  if (loop) {
    m_initialPlay = 1;
    // The running one-shot ends first; this track follows it.
    if (smMainMusic) {
      smMainMusic = name;
      return;
    }
  } else if (smMainMusic) {
    // The one-shot returns to the looping track when it ends.
    smCurrentMusic = smMainMusic;
    smMainMusic = 0;
  }
  smMusicOnQueue = name;
  smQueueMusicWillLoop = loop ? 1 : 0;
  smFadeTime = speed == -1.0f ? kDefaultSpeed : speed;
  // A running cross-fade is abandoned: both tracks fade down together.
  if (smXFadeID) smAbortXfade = kAbortStart;
}

void MusicMgr::Flush() {
  ReleaseEmitter(smMusicID, kFlushFadeSeconds);
  ReleaseEmitter(smXFadeID, kFlushFadeSeconds);
  smCurrentMusic = smMainMusic = smMusicOnQueue = 0;
  smFadeValue = 0.0f;
  smQueueMusicWillLoop = 0;
  smnPlaylistEntries = 0;
}

void MusicMgr::Update(float dt) {
  if (smMusicOnQueue) {
    // If no emitter can be made, this is tried again each frame while the old track fades out
    // alone, and the direct start below takes over at the end.
    if (smXfade && smMusicID && !smXFadeID) smXFadeID = StartTrack(smMusicOnQueue);

    // Zero means no abort, which is why one starts from a small positive value. During an abort
    // smFadeValue stands still: at 0.3 the volumes are 0.7 and 0.3 less the abort, so both are
    // silent once it passes 0.7, and it then jumps to 1 to finish.
    if (smAbortXfade == 0.0f) {
      smFadeValue += dt * smFadeTime;
    } else {
      smAbortXfade += dt * smFadeTime;
      if (smAbortXfade > smFadeValue && smAbortXfade > 1.0f - smFadeValue) smAbortXfade = 1.0f;
    }

    if (smFadeValue >= 1.0f || smAbortXfade >= 1.0f) {
      // Clearing smMusicID sends this same call into the completion branch below. An aborted
      // cross-fade drops its rising emitter too, as that one plays the track requested earlier.
      ReleaseEmitter(smMusicID, 0.0f);
      if (smAbortXfade > 0.0f) {
        smAbortXfade = 0.0f;
        smFadeValue = 1.0f;
        ReleaseEmitter(smXFadeID, 0.0f);
      }
    }

    if (smMusicID) {
      smMusicID->SetVolume(std::max(1.0f - smFadeValue - smAbortXfade, 0.0f));
      if (smXFadeID) smXFadeID->SetVolume(std::max(smFadeValue - smAbortXfade, 0.0f));
    } else {
      // The change is complete.
      smFadeValue = 0.0f;
      // For a looping track A followed by one-shot B, main becomes A and current B. The old
      // current must be read before the next line overwrites it.
      smMainMusic = smQueueMusicWillLoop ? 0 : smCurrentMusic;
      smCurrentMusic = smMusicOnQueue;
      smMusicOnQueue = 0;
      if (smXFadeID) {
        // The cross-faded track goes on at the volume it has reached.
        smMusicID = smXFadeID;
        smXFadeID = nullptr;
      } else if ((smMusicID = StartTrack(smCurrentMusic)) != nullptr) {
        if (m_initialPlay) {
          smMusicID->SetVolume(0.0f);
          smMusicID->FadeTo(1.0f, kInitialFadeSeconds);
          m_initialPlay = 0;
        } else {
          smMusicID->SetVolume(1.0f);
        }
      }
    }
  }

  // A looping track that ended starts again in the next frame.
  if (smMusicID && !smMusicID->IsPlaying() && smQueueMusicWillLoop && !smMusicOnQueue) {
    smMusicOnQueue = smCurrentMusic;
    ReleaseEmitter(smMusicID, 0.0f);
  }

  // A one-shot over a looping track ended: back to the looping track from its start.
  if (smMainMusic && (!smMusicID || !smMusicID->IsPlaying())) {
    ReleaseEmitter(smMusicID, 0.0f);
    smMusicID = StartTrack(smMainMusic);
    smCurrentMusic = smMainMusic;
    smMainMusic = 0;
  }

  if (smMusicID && smMusicID->IsPlaying()) return;

  const int n = PlaylistCount();
  if (n == 0) return;
  smvTimeBetweenEntries -= dt;
  if (smvTimeBetweenEntries > 0.0f) return;

  // Another track than the current one when the list holds one.
  bool other = false;
  // Duplicates are allowed, so a list of A and A with A current would keep the draw below going
  // for ever without this test.
  for (int i = 0; i < n && !other; ++i) other = smaPlaylist[i] != smCurrentMusic;
  u32 track;
  do {
    track = smaPlaylist[QornRand_Rand() % n];
  } while (track == smCurrentMusic && n >= 2 && other);

  // PlayMusic ignores the current track, so playing it again needs a direct start.
  if (track != smCurrentMusic) {
    PlayMusic((int)track, (int)smQueueMusicWillLoop, -1.0f);
  } else {
    ReleaseEmitter(smMusicID, 0.0f);
    smMusicID = StartTrack(smCurrentMusic);
  }
  // The draw gives a fraction from 0 to 1 in steps of 0.0001: with limits of 10 and 30 seconds,
  // 2500 gives 10 + 0.25 * 20 = 15 seconds. The gap is spent once the picked track has ended.
  smvTimeBetweenEntries = smvMinTimeBetweenEntries + (float)(QornRand_Rand() % 10001) * 0.0001f *
                                                         (smvMaxTimeBetweenEntries - smvMinTimeBetweenEntries);
}

void MusicMgr::AddToPlaylist(int track) {
  if (smnPlaylistEntries < 0) smnPlaylistEntries = 0;
  if (smnPlaylistEntries >= kMaxPlaylistEntries) return;
  smaPlaylist[smnPlaylistEntries++] = (u32)track;
}

// The entries must be in place before this call, since they decide whether the current track goes
// on; unlike Flush, it keeps them.
void MusicMgr::StartNewPlaylist(int loop) {
  if (InPlaylist(smCurrentMusic)) return;
  ReleaseEmitter(smMusicID, kFlushFadeSeconds);
  ReleaseEmitter(smXFadeID, kFlushFadeSeconds);
  smCurrentMusic = smMainMusic = smMusicOnQueue = 0;
  smFadeValue = 0.0f;
  smQueueMusicWillLoop = loop ? 1 : 0;
}

// ---- The script class ------------------------------------------------------------------------

void MusicMgr::RegisterNomvexInterface() {
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = MusicMgr_pClassTable.Get(FillClass);
  if (!cls) return;
  VM::VMObject* obj = VM::NewTable(cls);
  if (!obj) return;
  VM::VarType value;
  VM::SetObject(&value, obj);
  VM::SetVar(Str_Crc32("musicmgr"), &value);
}

void MusicMgr::DestroyNomvexClass() { MusicMgr_pClassTable.Destroy(); }

// An optional parameter of the wrong type leaves its default: looping, 4 seconds, no cross-fade.
// The cross-fade choice is static, so it also applies to changes the play list makes later.
void MusicMgr::DPlayMusic(int nargs, int result) {
  smXfade = 0;
  float seconds = kInitialFadeSeconds;
  int loop = 1;
  u32 name = 0;
  if (nargs < 2 || nargs > 5) {
    VM::Error("musicmgr:playmusic needs at least the name of the music stream as a parameter");
  } else {
    if (nargs >= 5) {
      const VM::VarType* v = Arg(nargs, 4);
      if (v->type == VM::TYPE_BOOLEAN)
        smXfade = v->payload ? 1 : 0;
      else
        VM::Error("musicmgr:playmusic parameter 4 must be a boolean (true or false)");
    }
    if (nargs >= 4) {
      const VM::VarType* v = Arg(nargs, 3);
      if (v->type == VM::TYPE_NUMBER)
        seconds = VM::BitsFloat(v->payload);
      else
        VM::Error("musicmgr:playmusic parameter 3 music be a number");
    }
    if (nargs >= 3) {
      const VM::VarType* v = Arg(nargs, 2);
      // The script says whether the track is a one-shot, the reverse of the loop flag PlayMusic
      // takes.
      if (v->type == VM::TYPE_BOOLEAN)
        loop = v->payload ? 0 : 1;
      else
        VM::Error("musicmgr:playmusic parameter 2 music be boolean (true or false) [IsOneShot?]");
    }
    const VM::VarType* v = Arg(nargs, 1);
    if (v->type == VM::TYPE_USERDATA)
      name = v->payload;
    else
      VM::Error("musicmgr:playmusic: First parameter must be crc32 name of the music stream");
  }
  // A fade of no time (or of negative time, which would never end) changes at once.
  const float speed = seconds > 0.0f ? 1.0f / seconds : kInstantSpeed;
  // A fade of 2 seconds gives a speed of 0.5. The speed is never negative here, so it cannot be
  // mistaken for the -1 that selects the default.
  PlayMusic((int)name, loop, speed);
  VM::ReturnNil(result);
}

void MusicMgr::DStopMusic(int, int result) {
  Flush();
  VM::ReturnNil(result);
}

void MusicMgr::DIsPlaying(int nargs, int result) {
  const VM::VarType* v = Arg(nargs, 1);
  if (v->type != VM::TYPE_USERDATA) VM::Error("musicmgr:isplaying() - Param 1 must be a crc32");
  VM::ReturnBool(result, smMusicID && smMusicID->IsPlaying() && smCurrentMusic == v->payload ? 1 : 0);
}
