/*
 * Turns the tracks stored in a rom instance into a playable state and plays them against a time
 * controller. AnimStateRom_InitRomInstance checks the entries that CollectTrack found and merges
 * their key times into one interval; AnimCtrl2 then copies the track pointers. While playing,
 * Update moves the time, evaluates the tracks into position, rotation and scale, and rebuilds the
 * matrix from those, with passed notes coming back through NoteTrackCB. Tracks are read in place,
 * so the rom instance's data must outlive both state and controller.
 */
#include "anim/animctrl2.h"

#include "core/vector3.h"
#include "objects/componentcontainer.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"
#include "sound/soundemitter.h"
#include "sound/soundinfo.h"
#include "sound/soundmgr.h"

namespace {

constexpr u32 kTrackTags[kAnimStateRomTracks] = {kRomEntryTrack0, kRomEntryTrack1, kRomEntryTrack2, kRomEntryData};

// The first entry of each track tag, with its payload size.
struct TrackEntries {
  AnimTrack* track[kAnimStateRomTracks] = {};
  u32 bytes[kAnimStateRomTracks] = {};
};

void CollectTrack(RomEntry* entry, void* user) {
  auto* found = static_cast<TrackEntries*>(user);
  for (int i = 0; i < kAnimStateRomTracks; ++i) {
    if (entry->tag != kTrackTags[i] || found->track[i]) continue;
    found->track[i] = reinterpret_cast<AnimTrack*>(entry + 1);
    // The length counts 4-byte words including the entry's two header words: a length of 12 leaves
    // 40 bytes of payload.
    found->bytes[i] = 4 * ((u32)entry->length - 2);
  }
}

// A wrap mode of the track's flags (before the first key, after the last) equal to 1.
bool Wraps(const AnimTrack* t) { return (t->flags & 0x3) == 1 || ((t->flags >> 2) & 0x3) == 1; }

}  // namespace

int AnimStateRom_InitRomInstance(const RomInstance* ri, AnimStateRom* state) {
  state->header = ri ? (u32)ri->name : 0;
  // Inverted limits, so that the first usable track replaces both. With no usable track they stay
  // as they are, start after end, so look at the returned count before using the interval.
  state->start = 1000000.0f;
  state->end = -1000000.0f;
  state->looping = 0;
  state->numTracks = 0;
  for (AnimTrack*& t : state->tracks) t = nullptr;
  if (!ri) return 0;
  TrackEntries found;
  RomInstance_ForEachEntry(ri, CollectTrack, &found);
  for (int i = 0; i < kAnimStateRomTracks; ++i) {
    AnimTrack* t = found.track[i];
    if (!t) continue;
    if (const char* why = AnimTrack_Check(t, found.bytes[i])) {
      OSReport("AnimStateRom - rom instance %08x: track %u is bad (%s), left out\n", state->header, kTrackTags[i], why);
      continue;
    }
    if (t->keyType == 7) {
      OSReport("AnimStateRom - rom instance %08x: track %u has key type 7, which nothing evaluates; left out\n",
               state->header, kTrackTags[i]);
      continue;
    }
    const u32 keys = AnimTrack_NumKeys(t);
    // An empty track has no first or last key, and keys - 1 would wrap around.
    if (keys == 0) continue;
    const float first = AnimTrack_KeyTime(t, 0), last = AnimTrack_KeyTime(t, keys - 1);
    if (first < state->start) state->start = first;
    if (last > state->end) state->end = last;
    if (Wraps(t)) state->looping = 1;
    // Tracks are packed without gaps: if the second tag is missing, the third tag's track lands at
    // index 1. An index therefore doesn't tell the role; RoleOf does.
    state->tracks[state->numTracks++] = t;
  }
  return state->numTracks;
}

// ---- The controller ---------------------------------------------------------------------------

AnimCtrl2::TrackRole AnimCtrl2::RoleOf(u32 keyType) {
  switch (keyType) {
    case kKeyLinV:
    case kKeyBezV:
    case kKeyStpV:
      return kRolePosition;
    case kKeyLinQ:
    case kKeyLinQV:
    case kKeyTcbQ:
    case kKeyLinQ16:
    case kKeyLinQ8:
    case kKeyLinQ14:
      return kRoleRotation;
    case kKeyLinV2:
    case kKeyBezV2:
      return kRoleScale;
    case kKeyNote:
      return kRoleNotes;
    default:
      return kRoleNone;
  }
}

AnimCtrl2::AnimCtrl2(const AnimStateRom* state, const V_t* position, const Q_t* rotation)
    : mDirty(0),
      mNumTracks(0),
      mPos(position ? *position : V_t{0, 0, 0}),
      mScale{1, 1, 1},
      mRot(rotation ? *rotation : Q_t{0, 0, 0, 1}),
      mNoteFlags(0),
      mSpeed(1.0f),
      mpEmitter(nullptr),
      mEmitterStarted(0),
      mpOwner(nullptr) {
  for (int i = 0; i < kAnimStateRomTracks; ++i) {
    mapTracks[i] = nullptr;
    maCursors[i] = 0;
  }
  if (state) {
    mNumTracks = state->numTracks < kAnimStateRomTracks ? state->numTracks : kAnimStateRomTracks;
    for (int i = 0; i < mNumTracks; ++i) mapTracks[i] = state->tracks[i];
  }
  TimeCtrl_Init(&mTime, state ? state->start : 0.0f, state ? state->end : 0.0f);
  mTime.loops = state && state->looping ? 0 : 1;
  // Needed before the first Update, which rebuilds the matrix only when mDirty is set, and it
  // starts at 0.
  Mtx_QV(&mMtx, &mRot, &mPos);
  Update(0.0f);
}

AnimCtrl2::~AnimCtrl2() { ReleaseEmitter(); }

void AnimCtrl2::ReleaseEmitter() {
  Corvanth::Sound::SoundEmitter* e = mpEmitter;
  mpEmitter = nullptr;
  if (!e) return;
  e->Stop();
  e->Release();
}

void AnimCtrl2::Update(float dt) {
  mNoteFlags = 0;
  if (mTime.flags & kTimeCtrlStopped) {
    ReleaseEmitter();
  } else {
    const float before = mTime.time;
    TimeCtrl_Update(&mTime, dt * mSpeed);
    // Playing forwards, a time that falls, say from 4700 to 20, has wrapped; playing backwards,
    // one that rises.
    const bool backwards = (mTime.flags & kTimeCtrlBackwards) != 0;
    // The interval wrapped: a new pass over the notes.
    if (backwards ? mTime.time > before : mTime.time < before) mEmitterStarted = 0;
    if (mTime.flags & kTimeCtrlStopped) {
      ReleaseEmitter();
      // Forces one last evaluation at the final time, so the pose rests on the end and not on the
      // previous update's time. Notes are left out of that evaluation.
      mDirty = 1;
    }
  }
  const bool stopped = (mTime.flags & kTimeCtrlStopped) != 0;
  bool scaled = false;
  if (!stopped || mDirty) {
    float t = mTime.start + mTime.time;
    for (int i = 0; i < mNumTracks; ++i) {
      const AnimTrack* track = mapTracks[i];
      // Seven floats because kKeyLinQV writes a rotation and a position; only its first four are
      // used here.
      float out[7];
      switch (RoleOf(track->keyType)) {
        case kRolePosition:
          // Seeded with the present value, so whatever the evaluation leaves unwritten keeps it.
          out[0] = mPos.x, out[1] = mPos.y, out[2] = mPos.z;
          AnimTrack_Interp(track, &maCursors[i], &t, out);
          mPos = V_t{out[0], out[1], out[2]};
          mDirty = 1;
          break;
        case kRoleRotation:
          out[0] = mRot.x, out[1] = mRot.y, out[2] = mRot.z, out[3] = mRot.w;
          AnimTrack_Interp(track, &maCursors[i], &t, out);
          mRot = Q_t{out[0], out[1], out[2], out[3]};
          mDirty = 1;
          break;
        case kRoleScale:
          out[0] = mScale.x, out[1] = mScale.y, out[2] = mScale.z;
          AnimTrack_Interp(track, &maCursors[i], &t, out);
          mScale = V_t{out[0], out[1], out[2]};
          scaled = true;
          mDirty = 1;
          break;
        case kRoleNotes:
          if (!stopped)
            Notetrack_Interp(track, t, mTime.start + mTime.prevTime, mTime.length, &mNoteFlags, NoteTrackCB, this,
                             (mTime.flags & kTimeCtrlBackwards) ? 1 : 0);
          break;
        default:
          break;
      }
    }
  }
  if (mDirty) {
    Mtx_QV(&mMtx, &mRot, &mPos);
    // The matrix was just made from rotation and position alone, so the scale is applied once per
    // rebuild and doesn't build up.
    if (scaled) {
      mMtx.m[0] *= mScale.x;
      mMtx.m[5] *= mScale.y;
      mMtx.m[10] *= mScale.z;
      mMtx.m[15] = 1.0f;
    }
    mDirty = 0;
  }
  if (mpEmitter) mpEmitter->SetPosition(Corvanth::Math::Vector3(mPos));
}

void AnimCtrl2::Play(float loops) { TimeCtrl_Cmd(&mTime, kTimeCtrlPlay, loops); }

void AnimCtrl2::PlayTo(float fraction) { TimeCtrl_Cmd(&mTime, kTimeCtrlPlayTo, fraction); }

void AnimCtrl2::Set(float fraction) {
  TimeCtrl_Cmd(&mTime, kTimeCtrlJump, fraction);
  // Without this a stopped controller would skip its tracks and keep the old pose after the jump.
  mDirty = 1;
}

void AnimCtrl2::Stop() {
  TimeCtrl_Cmd(&mTime, kTimeCtrlStop, 1.0f);
  ReleaseEmitter();
}

const AnimTrack* AnimCtrl2::GetTrackPosition() const {
  for (int i = 0; i < mNumTracks; ++i)
    if (RoleOf(mapTracks[i]->keyType) == kRolePosition) return mapTracks[i];
  return nullptr;
}

// Runs inside Update's track loop, before the matrix is rebuilt: mMtx is still that of the last
// rebuild, while mPos is already new if the position track was evaluated before the notes.
void AnimCtrl2::NoteTrackCB(KeyNote* note, void* controller) {
  using namespace Corvanth::Sound;
  AnimCtrl2* c = static_cast<AnimCtrl2*>(controller);
  // The script call of flag 0x200 was queued by the note track already.
  if (const u32 archetype = note->archetypeCrc) {
    // A one-shot object at the animated place.
    if (ComponentContainer* o = ComponentContainerMgr::CreateContainer(&c->mMtx, (int)archetype, 0, 0, 0, nullptr))
      o->Release();
  }
  if (c->mpOwner) c->mpOwner->SendMsg((int)(u32)note->messageCrc, 0);
  const u32 sound = note->soundCrc;
  // Without a sound manager no sound is known.
  if (!sound || !SoundMgrSingleton::IsCreated()) return;
  SoundMgr* mgr = SoundMgrSingleton::Instance();
  const SoundInfo* info = mgr->GetSoundInfo(Corvanth::Crc32::FromValue(sound));
  if (!info) return;
  const Corvanth::Math::Vector3 at(c->mPos);
  if (!info->IsStreamed()) {
    mgr->Play(Corvanth::Crc32::FromValue(sound), at);
    return;
  }
  // A streamed sound plays across loops until a second streamed note of the same pass,
  // a stop or the end.
  if (!c->mpEmitter) {
    c->mpEmitter = mgr->CreateEmitter(Corvanth::Crc32::FromValue(sound), at);
    if (!c->mpEmitter) return;
    c->mpEmitter->Start();
    // In a looping animation with one streamed note, pass one starts the sound and sets this flag;
    // the wrap clears it, so in pass two the note finds an emitter with the flag at 0 and leaves
    // it playing. Two notes in one pass act as start and stop.
    c->mEmitterStarted = 1;
  } else if (c->mEmitterStarted) {
    c->ReleaseEmitter();
  }
}
