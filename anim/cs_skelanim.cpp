/*
 * Turns animation tracks into bone poses, combines poses and builds matrices from the result.
 * BoneArray_Animate samples an animation into a pose; blend, mask and add work bone by bone on two
 * poses, and BoneArray_MakeMtx runs down the hierarchy to give the matrices of bones and markers.
 * Poses hold each bone relative to its parent, so combining has to be finished before matrices are
 * made. Sampling keeps its place in the tracks in a cursor array that the caller supplies.
 */
#include "anim/cs_skelanim.h"

#include <cstring>

#include "anim/animmtx.h"
#include "core/qornheap.h"

// A bone's type is its index here, so inserting or reordering names changes the numbers of the
// types behind it. Index 0 doubles as the answer for numbers out of range.
const char* const apzSkelBoneNames[kSkelBoneTypes] = {
    "unknown",        "head",          "neck",          "neck1",         "neck2",         "neck3",
    "neck4",          "ponytail1",     "ponytail11",    "ponytail12",    "ponytail13",    "ponytail14",
    "ponytail2",      "ponytail21",    "ponytail22",    "ponytail23",    "ponytail24",    "hair0",
    "hair01",         "hair02",        "hair03",        "hair04",        "hair05",        "hair11",
    "hair12",         "hair13",        "hair2",         "hair21",        "hair22",        "hair23",
    "root",           "pelvis",        "spine",         "spine1",        "spine2",        "spine3",
    "spine4",         "l clavicle",    "l upperarm",    "l forearm",     "l hand",        "l finger0",
    "l finger01",     "l finger02",    "l finger1",     "l finger11",    "l finger12",    "l finger2",
    "l finger21",     "l finger22",    "l finger3",     "l finger31",    "l finger32",    "l finger4",
    "l finger41",     "l finger42",    "r clavicle",    "r upperarm",    "r forearm",     "r hand",
    "r finger0",      "r finger01",    "r finger02",    "r finger1",     "r finger11",    "r finger12",
    "r finger2",      "r finger21",    "r finger22",    "r finger3",     "r finger31",    "r finger32",
    "r finger4",      "r finger41",    "r finger42",    "l thigh",       "l calf",        "l foot",
    "l toe0",         "l toe01",       "l toe02",       "l toe1",        "l toe11",       "l toe12",
    "l toe2",         "l toe21",       "l toe22",       "l toe3",        "l toe31",       "l toe32",
    "l toe4",         "l toe41",       "l toe42",       "r thigh",       "r calf",        "r foot",
    "r toe0",         "r toe01",       "r toe02",       "r toe1",        "r toe11",       "r toe12",
    "r toe2",         "r toe21",       "r toe22",       "r toe3",        "r toe31",       "r toe32",
    "r toe4",         "r toe41",       "r toe42",       "tail",          "tail1",         "tail2",
    "tail3",          "tail4",         "l tail",        "l tail1",       "l tail2",       "l tail3",
    "l tail4",        "r tail",        "r tail1",       "r tail2",       "r tail3",       "r tail4",
    "l jacket1",      "l jacket2",     "l jacket3",     "r jacket1",     "r jacket2",     "r jacket3",
    "c jacket1",      "c jacket2",     "hood",          "l dress1",      "l dress11",     "l dress12",
    "l dress13",      "l dress2",      "l dress21",     "l dress22",     "l dress23",     "l dress3",
    "l dress31",      "l dress32",     "l dress33",     "l dress4",      "l dress41",     "l dress42",
    "l dress43",      "r dress1",      "r dress11",     "r dress12",     "r dress13",     "r dress2",
    "r dress21",      "r dress22",     "r dress23",     "r dress3",      "r dress31",     "r dress32",
    "r dress33",      "r dress4",      "r dress41",     "r dress42",     "r dress43",     "l ear",
    "r ear",          "l eye",         "l eyeball",     "l eyetop",      "l eyebottom",   "l eyelidtop",
    "l eyelidbottom", "r eye",         "r eyeball",     "r eyetop",      "r eyebottom",   "r eyelidtop",
    "r eyelidbottom", "tongue",        "mouth",         "mouthtop1",     "mouthtop2",     "mouthtop3",
    "mouthtop4",      "mouthtop5",     "mouthbottom1",  "mouthbottom2",  "mouthbottom3",  "mouthbottom4",
    "mouthbottom5",   "cape",          "l cape0",       "l cape01",      "l cape02",      "l cape1",
    "l cape11",       "l cape12",      "r cape0",       "r cape01",      "r cape02",      "r cape1",
    "r cape11",       "r cape12",      "m cape0",       "m cape01",      "m cape02",      "r frontleg0",
    "r frontleg01",   "r frontleg02",  "r frontleg03",  "r frontleg04",  "r middleleg0",  "r middleleg01",
    "r middleleg02",  "r middleleg03", "r middleleg04", "r backleg0",    "r backleg01",   "r backleg02",
    "r backleg03",    "r backleg04",   "l frontleg0",   "l frontleg01",  "l frontleg02",  "l frontleg03",
    "l frontleg04",   "l middleleg0",  "l middleleg01", "l middleleg02", "l middleleg03", "l middleleg04",
    "l backleg0",     "l backleg01",   "l backleg02",   "l backleg03",   "l backleg04",
};

namespace {

struct MarkerId {
  u32 crc;
  int id;
};

// Marker names exist only as their CRCs.
const MarkerId kMarkerIds[] = {
    {0x13CD95FD, 33},  {0xE9C2A89E, 34},  {0x8372886C, 35},  {0xD3AE71BC, 36},  {0x29A14CDF, 37},  {0x43116C2D, 38},
    {0x895E4245, 39},  {0x73517F26, 40},  {0x19E15FD4, 41},  {0xDB5C44C2, 65},  {0x215379A1, 66},  {0xFAFC5FC6, 97},
    {0x00F362A5, 98},  {0x8EBD12CB, 129}, {0x1E020F5A, 130}, {0xE40D3239, 131}, {0x92C6C5DF, 132}, {0x68C9F8BC, 133},
    {0x19A9767E, 134}, {0xB6611DB0, 135}, {0x4C6E20D3, 136}, {0x363BD6D8, 137},
};
static_assert(sizeof(kMarkerIds) / sizeof(kMarkerIds[0]) == 22);

void Store(be_Q& to, const Q_t& q) {
  to.x = q.x;
  to.y = q.y;
  to.z = q.z;
  to.w = q.w;
}
void Store(be_V& to, const V_t& v) {
  to.x = v.x;
  to.y = v.y;
  to.z = v.z;
}
V_t Lerp(const V_t& a, const V_t& b, float w) {
  return V_t{a.x + w * (b.x - a.x), a.y + w * (b.y - a.y), a.z + w * (b.z - a.z)};
}

// The bones a loop over `pose` may touch in `other` as well.
u32 Within(u32 n, const BoneArray* other) {
  const u32 room = other->numAllocBones;
  return n < room ? n : room;
}

// Samples one track into the first `count` values of `values`; a track that gives
// nothing leaves them as they are.
void Sample(const AnimTrack* t, unsigned short* cursor, float time, float* values, u32 count) {
  float out[8];
  std::memcpy(out, values, count * sizeof(float));
  AnimTrack_Interp(t, cursor, &time, out);
  std::memcpy(values, out, count * sizeof(float));
}

// Interpolates one bone and writes to b as well: q and -q are the same rotation, so b's quaternion
// is switched to the sign nearer to a's to make the slerp take the short way, and it stays
// switched. Results are worked out before out is written, so out may be a or b.
void BlendBone(SkelBone* out, const SkelBone* a, SkelBone* b, float w) {
  const Q_t qa = a->rot.get();
  Q_t qb = b->rot.get();
  Q_MakeClosest(&qb, &qa);
  Store(b->rot, qb);
  Q_t q;
  Q_Slerp(&q, &qa, &qb, w);
  const V_t pos = Lerp(a->pos.get(), b->pos.get(), w);
  const V_t scale = Lerp(a->scale.get(), b->scale.get(), w);
  Store(out->rot, q);
  Store(out->pos, pos);
  Store(out->scale, scale);
}

// The parent index is not copied, so out keeps its own place in the hierarchy.
void CopyBone(SkelBone* out, const SkelBone* from) {
  if (out == from) return;
  out->rot = from->rot;
  out->pos = from->pos;
  out->scale = from->scale;
}

}  // namespace

BoneArray* BoneArray_Clone(const BoneArray* bones) {
  const u32 size = BoneArray_Sizeof(bones);
  BoneArray* b = static_cast<BoneArray*>(_Mem_AllocAlign(size, 4));
  if (!b) return nullptr;
  std::memcpy(b, bones, size);
  return b;
}

void BoneArray_Delete(BoneArray* bones) {
  if (bones) Mem_Free(bones);
}

void SkelBone_TypeToString2(int type, char* out) {
  const char* name = (type >= 0 && (u32)type < kSkelBoneTypes) ? apzSkelBoneNames[type] : apzSkelBoneNames[0];
  std::strcpy(out, name);
}

// The match is exact, including case. -1 means null or unlisted, which differs from 0, the type of
// the name "unknown".
int SkelBone_StringToType(const char* name) {
  if (!name) return -1;
  for (u32 i = 0; i < kSkelBoneTypes; ++i)
    if (std::strcmp(apzSkelBoneNames[i], name) == 0) return (int)i;
  return -1;
}

int SkelMarker_GetSkelMarker(int crc) {
  for (const MarkerId& m : kMarkerIds)
    if (m.crc == (u32)crc) return m.id;
  return 0;
}

// translation gives, for each bone of the pose, the index of its tracks in the animation; a
// negative or too large index leaves the bone untouched. Each bone owns three cursors, for
// rotation, position and scale, so bone 5 uses 15, 16 and 17 and the array needs three entries per
// bone of the pose.
void BoneArray_Animate(BoneArray* pose, const SkelAnim* anim, const short* translation, float time,
                       unsigned short* cursors) {
  const u32 n = BoneArray_NumBones(pose), animated = SkelAnim_NumAnims(anim);
  for (u32 i = 0; i < n; ++i) {
    const int k = translation[i];
    if (k < 0 || (u32)k >= animated) continue;
    SkelBone* bone = BoneArray_Bone(pose, i);
    if (const AnimTrack* t = SkelAnim_RotAnim(anim, (u32)k)) {
      Q_t q = bone->rot.get();
      Sample(t, &cursors[3 * i], time, &q.x, 4);
      Store(bone->rot, q);
    }
    if (const AnimTrack* t = SkelAnim_PosAnim(anim, (u32)k)) {
      V_t p = bone->pos.get();
      Sample(t, &cursors[3 * i + 1], time, &p.x, 3);
      Store(bone->pos, p);
    }
    // Without a scale track the bone returns to 1, while rotation and position keep what the pose
    // held. A scale left by an earlier animation would otherwise stay on.
    V_t s{1.0f, 1.0f, 1.0f};
    if (const AnimTrack* t = SkelAnim_ScaleAnim(anim, (u32)k)) {
      s = bone->scale.get();
      Sample(t, &cursors[3 * i + 2], time, &s.x, 3);
    }
    Store(bone->scale, s);
  }
}

void BoneArray_AnimateFast(BoneArray* pose, const SkelAnim* anim, const short* translation, float time,
                           unsigned short* cursors) {
  BoneArray_Animate(pose, anim, translation, time, cursors);
}

void BoneArray_Blend(BoneArray* out, const BoneArray* a, BoneArray* b, float w) {
  const u32 n = Within(Within(BoneArray_NumBones(a), b), out);
  for (u32 i = 0; i < n; ++i) BlendBone(BoneArray_Bone(out, i), BoneArray_Bone(a, i), BoneArray_Bone(b, i), w);
}

void BoneArray_Mask(BoneArray* out, const BoneArray* a, BoneArray* b, const float* weights) {
  const u32 n = Within(Within(BoneArray_NumBones(a), b), out);
  for (u32 i = 0; i < n; ++i) {
    // Exact 0 and 1 copy the bone, skipping the slerp and leaving b's rotation as it was; 0.999
    // still blends.
    const float w = weights[i];
    if (w == 0.0f)
      CopyBone(BoneArray_Bone(out, i), BoneArray_Bone(a, i));
    else if (w == 1.0f)
      CopyBone(BoneArray_Bone(out, i), BoneArray_Bone(b, i));
    else
      BlendBone(BoneArray_Bone(out, i), BoneArray_Bone(a, i), BoneArray_Bone(b, i), w);
  }
}

// Applies b as a rotation on top of a, so an identity in b changes nothing. Just rotations are
// written: when out is not a, its positions and scales stay what they were and have to come from
// elsewhere.
void BoneArray_Add(BoneArray* out, const BoneArray* a, const BoneArray* b) {
  const u32 n = Within(Within(BoneArray_NumBones(a), b), out);
  for (u32 i = 0; i < n; ++i) {
    const Q_t qa = BoneArray_Bone(a, i)->rot.get(), qb = BoneArray_Bone(b, i)->rot.get();
    Q_t q;
    Q_MulQ(&q, &qa, &qb);
    Store(BoneArray_Bone(out, i)->rot, q);
  }
}

// Whole bones are moved here, parent indices included, unlike CopyBone; markers stay untouched.
// memmove permits dst and src to be the same array.
void BoneArray_CopyBones(BoneArray* dst, const BoneArray* src) {
  const u32 n = Within(BoneArray_NumBones(src), dst);
  std::memmove(BoneArray_Bone(dst, 0), BoneArray_Bone(src, 0), n * sizeof(SkelBone));
}

// Each bone's local matrix is multiplied by its parent's finished one in a single pass, so a
// parent must have a lower index than its children. bones needs an entry per bone, and a null
// markers skips the second half.
void BoneArray_MakeMtx(const BoneArray* pose, float offset, Mtx_t* bones, Mtx_t* markers) {
  const u32 n = BoneArray_NumBones(pose);
  for (u32 i = 0; i < n; ++i) {
    const SkelBone* bone = BoneArray_Bone(pose, i);
    const Q_t q = bone->rot.get();
    const V_t p = bone->pos.get(), s = bone->scale.get();
    Mtx_t local;
    Mtx_QV(&local, &q, &p);
    const float scale[3] = {s.x, s.y, s.z};
    // Scales the three axis rows and not the translation in row 3. Children multiply by this
    // matrix, so they inherit the scale.
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 4; ++c) local.m[4 * row + c] *= scale[row];
    if (bone->parent != kSkelBoneNoParent)
      Anim_MtxMul(&bones[i], &local, &bones[bone->parent]);
    else
      bones[i] = local;
    // The lift has to happen before later bones are reached, because its children take it over
    // from bones[1]. Row 2 (m[8] to m[10]) is the z axis with scale included: a length of 2 and an
    // offset of 0.1 move the bone by 0.2.
    if (i == 1) {
      Mtx_t& m = bones[1];
      for (int c = 0; c < 3; ++c) m.m[12 + c] += m.m[8 + c] * offset;
    }
  }
  if (!markers) return;
  // Markers come last, as each needs the finished matrix of its bone. They have no scale of their
  // own but take the bone's.
  for (u32 j = 0, count = BoneArray_NumMarkers(pose); j < count; ++j) {
    const SkelMarker* marker = BoneArray_Marker(pose, j);
    const Q_t q = marker->rot.get();
    const V_t p = marker->pos.get();
    Mtx_t local;
    Mtx_QV(&local, &q, &p);
    Anim_MtxMul(&markers[j], &local, &bones[marker->bone]);
  }
}

// The offset passed in is ignored and 0 used: a lift included here would cancel against the same
// lift in the pose matrices when both are multiplied.
void BoneArray_MakeInvMtx(const BoneArray* pose, float, Mtx_t* out) {
  BoneArray_MakeMtx(pose, 0.0f, out, nullptr);
  // Inversion waits until the whole set is built; inverting a parent sooner would hand its
  // children the wrong matrix.
  for (u32 i = 0, n = BoneArray_NumBones(pose); i < n; ++i) Mtx_Inverse(&out[i], &out[i]);
}
