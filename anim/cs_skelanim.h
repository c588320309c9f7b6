// Skeletons, poses, limbs, bone types and markers, and skeletal animations.
//
// A skeleton (BoneArray, data-set section 12) is both a character's bind pose and the
// working pose that animations write: per bone a local rotation, position and scale,
// a parent and a bone type; marker frames hang on bones after the allocated bones.
// Clones keep the stored big-endian layout, so one code path serves both.
//
// Skeletal animations: a named set of tracks, up to three per animated bone, plus an
// optional note track; stored big-endian (data-set section 13 or a stream record).
// Each track field holds, as stored, a reference to the track (an element index into
// the data set's track section, or a byte offset from the record in a stream file;
// 0xFFFFFFFF for none) and, once resolved, the track's address.
//
// Records are checked once before use (the data-set loader and the stream reader run
// the checks below); the pose operations rely on what the checks hold.
#pragma once
#include "anim/animtrack.h"
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"

// Skeletons ------------------------------------------------------------------

constexpr u32 kSkelBoneTypes = 239;
constexpr u8 kSkelBoneNoParent = 255;

struct SkelBone {
  be_Q rot;
  be_V pos;
  be_V scale;
  u8 parent;  // 255: none; parents come before their children
  u8 unused41;
  be_u16 type;  // index into apzSkelBoneNames
};
static_assert(sizeof(SkelBone) == 44);
static_assert(offsetof(SkelBone, pos) == 16 && offsetof(SkelBone, scale) == 28);
static_assert(offsetof(SkelBone, parent) == 40 && offsetof(SkelBone, type) == 42);

struct SkelMarker {
  be_Q rot;  // relative to its bone
  be_V pos;
  u8 bone;
  u8 id;
  u8 unused30[2];
};
static_assert(sizeof(SkelMarker) == 32);
static_assert(offsetof(SkelMarker, bone) == 28 && offsetof(SkelMarker, id) == 29);

struct BoneArray {
  be_u16 numAllocBones;  // room for bones; the markers start after this many
  be_u16 numBones;       // bones in use
  u8 numAllocMarkers;
  u8 numMarkers;
  u8 unused6[2];
  be_u32 boneTypesHash;  // equal hashes: the same bone types in the same order
  // numAllocBones SkelBones, then numAllocMarkers SkelMarkers
};
static_assert(sizeof(BoneArray) == 12);
static_assert(offsetof(BoneArray, numBones) == 2 && offsetof(BoneArray, numAllocMarkers) == 4);
static_assert(offsetof(BoneArray, boneTypesHash) == 8);

inline u32 BoneArray_NumBones(const BoneArray* b) { return b->numBones; }
inline u32 BoneArray_NumMarkers(const BoneArray* b) { return b->numMarkers; }
inline u32 BoneArray_BoneTypesHash(const BoneArray* b) { return b->boneTypesHash; }
inline SkelBone* BoneArray_Bone(const BoneArray* b, u32 i) {
  return const_cast<SkelBone*>(reinterpret_cast<const SkelBone*>(b + 1)) + i;
}
inline SkelMarker* BoneArray_Marker(const BoneArray* b, u32 i) {
  return reinterpret_cast<SkelMarker*>(BoneArray_Bone(b, b->numAllocBones)) + i;
}
inline u32 BoneArray_Sizeof(const BoneArray* b) {
  return (u32)sizeof(BoneArray) + (u32)b->numAllocBones * (u32)sizeof(SkelBone) +
         (u32)b->numAllocMarkers * (u32)sizeof(SkelMarker);
}

// Null when the skeleton's bytes hold what the pose operations read (bones and
// markers inside the record, bone count within the room, parents before their
// children, known bone types, marker bones among the bones), else the reason.
inline const char* BoneArray_Check(const void* record, u32 size) {
  if (size < sizeof(BoneArray)) return "skeleton cut short";
  const BoneArray* b = static_cast<const BoneArray*>(record);
  if (BoneArray_Sizeof(b) > size) return "bones or markers outside the record";
  if (b->numBones > b->numAllocBones) return "more bones than room for them";
  if (b->numMarkers > b->numAllocMarkers) return "more markers than room for them";
  const u32 n = b->numBones;
  for (u32 i = 0; i < n; ++i) {
    const SkelBone* bone = BoneArray_Bone(b, i);
    if (bone->parent != kSkelBoneNoParent && bone->parent >= i) return "a bone's parent does not come before it";
    if (bone->type >= kSkelBoneTypes) return "unknown bone type";
  }
  for (u32 j = 0; j < b->numMarkers; ++j)
    if (BoneArray_Marker(b, j)->bone >= n) return "a marker's bone is not among the bones";
  return nullptr;
}

// A new pose with the same counts, hash, bones and markers (16-byte aligned, from the
// current heap); null when the heap is full. BoneArray_Delete frees it.
BoneArray* BoneArray_Clone(const BoneArray* bones);
void BoneArray_Delete(BoneArray* bones);

// Limbs: rigid meshes carried by bones (data-set section 17). Our tools write the
// limb's mesh as the mesh's name CRC (0: none), looked up when the limb is drawn.
struct Limb {
  be_f32 mtx[16];  // the limb's frame relative to its bone
  be_u32 meshCrc;
  be_u32 bone;
  u8 unused72[8];
};
static_assert(sizeof(Limb) == 80);
static_assert(offsetof(Limb, meshCrc) == 64 && offsetof(Limb, bone) == 68);

struct Limbs {
  u8 unused0[2];
  be_u16 numLimbs;
  u8 unused4[12];
  // numLimbs Limbs
};
static_assert(sizeof(Limbs) == 16);

inline u32 Limbs_NumLimbs(const Limbs* l) { return l->numLimbs; }
inline Limb* Limbs_Limb(const Limbs* l, u32 i) { return const_cast<Limb*>(reinterpret_cast<const Limb*>(l + 1)) + i; }
inline const char* Limbs_Check(const void* record, u32 size) {
  if (size < sizeof(Limbs)) return "limbs cut short";
  const u32 n = static_cast<const Limbs*>(record)->numLimbs;
  if (sizeof(Limbs) + (u64)n * sizeof(Limb) > size) return "limbs outside the record";
  return nullptr;
}

// Bone types and markers -------------------------------------------------------

extern const char* const apzSkelBoneNames[kSkelBoneTypes];
// The name of a bone type (no range check).
inline const char* SkelBone_TypeToString(int type) { return apzSkelBoneNames[type]; }
// Copies the name into out (at least 16 bytes); a type out of range gives "unknown".
void SkelBone_TypeToString2(int type, char* out);
// The type whose name equals the text exactly (case matters); -1 when none.
int SkelBone_StringToType(const char* name);
// The marker id of a marker-name CRC; 0 when unknown.
int SkelMarker_GetSkelMarker(int crc);

// Skeletal animations ------------------------------------------------------------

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
inline const char* SkelAnim_Name(const SkelAnim* a) { return a->name; }
inline f32 SkelAnim_StartTime(const SkelAnim* a) { return a->startTime; }
inline f32 SkelAnim_Duration(const SkelAnim* a) { return (f32)a->endTime - (f32)a->startTime; }
inline u32 SkelAnim_BoneTypesHash(const SkelAnim* a) { return a->boneTypesHash; }
inline u32 SkelAnim_BoneType(const SkelAnim* a, u32 i) { return a->boneTypes[i]; }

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

// Null when a stream record of that size holds its bone tracks and every track it
// refers to by offset (-1: none) lies inside it, after the track references, else the
// reason.
inline const char* SkelAnim_CheckStream(const void* record, u32 size) {
  if (size < sizeof(SkelAnim)) return "skeletal animation cut short";
  const SkelAnim* a = static_cast<const SkelAnim*>(record);
  const u32 n = SkelAnim_NumAnims(a);
  if (n > kSkelAnimMaxBones) return "too many animated bones";
  if (sizeof(SkelAnim) + (u64)n * sizeof(SkelAnimBoneTracks) > size) return "bone tracks outside the record";
  const u32 tracksFrom = (u32)sizeof(SkelAnim) + n * (u32)sizeof(SkelAnimBoneTracks);
  auto track = [&](u32 offset) -> const char* {
    if (offset == kSkelAnimNoTrack) return nullptr;
    if (offset >= size) return "track outside the record";
    // Resolving rewrites the references: a track over them would change under it.
    if (offset < tracksFrom) return "track over the record's header";
    return AnimTrack_Check(static_cast<const u8*>(record) + offset, size - offset);
  };
  const char* why = track(SkelAnim_NotetrackOffset(a));
  for (u32 i = 0; i < n && !why; ++i) {
    why = track(SkelAnim_PosAnimOffset(a, i));
    if (!why) why = track(SkelAnim_RotAnimOffset(a, i));
    if (!why) why = track(SkelAnim_ScaleAnimOffset(a, i));
  }
  return why;
}

// Points a checked stream record's track references (byte offsets from the record,
// -1: none) at the tracks; the start and end times stay as stored.
inline void SkelAnim_ResolveOffsets(SkelAnim* a) {
  const u8* base = reinterpret_cast<const u8*>(a);
  auto track = [base](u32 offset) {
    return offset == kSkelAnimNoTrack ? nullptr : reinterpret_cast<const AnimTrack*>(base + offset);
  };
  SkelAnim_SetNotetrack(a, track(SkelAnim_NotetrackOffset(a)));
  for (u32 i = 0, n = SkelAnim_NumAnims(a); i < n; ++i) {
    SkelAnim_SetPosAnim(a, i, track(SkelAnim_PosAnimOffset(a, i)));
    SkelAnim_SetRotAnim(a, i, track(SkelAnim_RotAnimOffset(a, i)));
    SkelAnim_SetScaleAnim(a, i, track(SkelAnim_ScaleAnimOffset(a, i)));
  }
}

// Pose operations -----------------------------------------------------------------
// All take poses of the same skeleton; each loop runs over the bone count of the
// pose named, cut to the room of the other poses.

// Samples the animation at a time in ticks into the pose: bone i takes animated bone
// translation[i] (negative, or not an animated bone of the animation: the bone keeps
// its values). A rotation track sets the rotation, a position track the position; a
// scale track sets the scale, its absence makes it (1, 1, 1). cursors holds the key
// cursors of the caller, three per pose bone.
void BoneArray_Animate(BoneArray* pose, const SkelAnim* anim, const short* translation, float time,
                       unsigned short* cursors);
void BoneArray_AnimateFast(BoneArray* pose, const SkelAnim* anim, const short* translation, float time,
                           unsigned short* cursors);
// out = a blended towards b by w (b's rotations are flipped to a's hemisphere, in b).
void BoneArray_Blend(BoneArray* out, const BoneArray* a, BoneArray* b, float w);
// Per bone with weights[i]: exactly 0 takes a's, exactly 1 b's, else the blend.
void BoneArray_Mask(BoneArray* out, const BoneArray* a, BoneArray* b, const float* weights);
// out rotation = a rotation x b rotation; out's positions and scales are not written.
void BoneArray_Add(BoneArray* out, const BoneArray* a, const BoneArray* b);
// Copies src's bones into dst.
void BoneArray_CopyBones(BoneArray* dst, const BoneArray* src);
// The bone matrices (one per bone) and, when given, the marker matrices (one per
// marker); bone 1 and everything below it is lifted by offset along bone 1's z axis.
void BoneArray_MakeMtx(const BoneArray* pose, float offset, Mtx_t* bones, Mtx_t* markers);
// The inverses of the bone matrices without offset (the float is not used).
void BoneArray_MakeInvMtx(const BoneArray* pose, float unused, Mtx_t* out);
