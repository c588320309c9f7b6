// Skeletal animations: a named set of tracks, up to three per animated bone, plus an
// optional note track; stored big-endian (data-set section 13 or a stream record).
// Each track field holds, as stored, a reference to the track (an element index into
// the data set's track section, or a byte offset from the record in a stream file;
// 0xFFFFFFFF for none) and, once resolved, the track's address.
#pragma once
#include "anim/animtrack.h"
#include "core/bigendian.h"
#include "core/types.h"

constexpr u32 kSkelAnimMaxBones = 64;
constexpr u32 kSkelAnimNoTrack = 0xFFFFFFFF;

struct SkelAnimBoneTracks {
  be_u32 pos;
  be_u32 rot;
  be_u32 scale;
};
static_assert(sizeof(SkelAnimBoneTracks) == 12);

struct SkelAnim {
  char name[64];
  be_f32 startTime;  // ticks
  be_f32 endTime;
  be_u32 numAnims;  // animated bones, at most 64
  u8 unused76[4];
  be_u32 notetrack;
  be_u32 boneTypesHash;
  be_u16 boneTypes[kSkelAnimMaxBones];
  // numAnims SkelAnimBoneTracks follow
};
static_assert(sizeof(SkelAnim) == 216);
static_assert(offsetof(SkelAnim, startTime) == 64);
static_assert(offsetof(SkelAnim, numAnims) == 72);
static_assert(offsetof(SkelAnim, notetrack) == 80);
static_assert(offsetof(SkelAnim, boneTypesHash) == 84);
static_assert(offsetof(SkelAnim, boneTypes) == 88);

inline SkelAnimBoneTracks* SkelAnim_Bone(const SkelAnim* a, u32 i) {
  return const_cast<SkelAnimBoneTracks*>(reinterpret_cast<const SkelAnimBoneTracks*>(a + 1)) + i;
}

inline u32 SkelAnim_NumAnims(const SkelAnim* a) { return a->numAnims; }

// The stored references.
inline u32 SkelAnim_NotetrackOffset(const SkelAnim* a) { return a->notetrack; }
inline u32 SkelAnim_PosAnimOffset(const SkelAnim* a, u32 i) { return SkelAnim_Bone(a, i)->pos; }
inline u32 SkelAnim_RotAnimOffset(const SkelAnim* a, u32 i) { return SkelAnim_Bone(a, i)->rot; }
inline u32 SkelAnim_ScaleAnimOffset(const SkelAnim* a, u32 i) { return SkelAnim_Bone(a, i)->scale; }

// The resolved tracks.
inline AnimTrack* SkelAnim_Notetrack(const SkelAnim* a) { return fromGuest<AnimTrack>(a->notetrack); }
inline AnimTrack* SkelAnim_PosAnim(const SkelAnim* a, u32 i) { return fromGuest<AnimTrack>(SkelAnim_Bone(a, i)->pos); }
inline AnimTrack* SkelAnim_RotAnim(const SkelAnim* a, u32 i) { return fromGuest<AnimTrack>(SkelAnim_Bone(a, i)->rot); }
inline AnimTrack* SkelAnim_ScaleAnim(const SkelAnim* a, u32 i) {
  return fromGuest<AnimTrack>(SkelAnim_Bone(a, i)->scale);
}

inline void SkelAnim_SetNotetrack(SkelAnim* a, const AnimTrack* t) { a->notetrack = toGuest(t); }
inline void SkelAnim_SetPosAnim(SkelAnim* a, u32 i, const AnimTrack* t) { SkelAnim_Bone(a, i)->pos = toGuest(t); }
inline void SkelAnim_SetRotAnim(SkelAnim* a, u32 i, const AnimTrack* t) { SkelAnim_Bone(a, i)->rot = toGuest(t); }
inline void SkelAnim_SetScaleAnim(SkelAnim* a, u32 i, const AnimTrack* t) { SkelAnim_Bone(a, i)->scale = toGuest(t); }

// Start = the earliest first key and end = the latest last key over every position,
// rotation and scale track; without tracks 1e7 and -1e7.
inline void SkelAnim_UpdateInterval(SkelAnim* a) {
  f32 start = 1e7f, end = -1e7f;
  const u32 n = SkelAnim_NumAnims(a);
  for (u32 i = 0; i < n; ++i) {
    const AnimTrack* tracks[3] = {SkelAnim_PosAnim(a, i), SkelAnim_RotAnim(a, i), SkelAnim_ScaleAnim(a, i)};
    for (const AnimTrack* t : tracks) {
      if (!t || t->numKeys == 0) continue;
      const f32 first = AnimTrack_KeyTime(t, 0), last = AnimTrack_KeyTime(t, (u32)t->numKeys - 1);
      if (first < start) start = first;
      if (last > end) end = last;
    }
  }
  a->startTime = start;
  a->endTime = end;
}
