// A body for the rag-doll tests and benchmarks: a skeleton of the eleven pieces' bone
// types (and a hand), standing in bind space with y up and the left side at +x, with its
// bone-type table, a working pose and the pose's model-space bone matrices.
#pragma once
#include <cmath>
#include <vector>

#include "anim/cs_skelanim.h"

namespace ragdolltest {

// Bones of the test skeleton.
enum : u32 {
  kPelvis,
  kSpine,
  kHead,
  kUpperArmL,
  kForeArmL,
  kHandL,
  kUpperArmR,
  kForeArmR,
  kThighL,
  kCalfL,
  kThighR,
  kCalfR
};

struct BoneDef {
  int type;
  int parent;
  V_t pos;  // relative to the parent
};

inline const std::vector<BoneDef> kBones = {
    {31, -1, {0, 1.0f, 0}},          {33, kPelvis, {0, 0.2f, 0}},       {1, kSpine, {0, 0.4f, 0}},
    {38, kSpine, {0.2f, 0.25f, 0}},  {39, kUpperArmL, {0.25f, 0, 0}},   {40, kForeArmL, {0.3f, 0, 0}},
    {57, kSpine, {-0.2f, 0.25f, 0}}, {58, kUpperArmR, {-0.25f, 0, 0}},  {75, kPelvis, {0.1f, -0.05f, 0}},
    {76, kThighL, {0, -0.35f, 0}},   {93, kPelvis, {-0.1f, -0.05f, 0}}, {94, kThighR, {0, -0.35f, 0}},
};

// A skeleton (the bind pose) with its bone-type table, a working pose and its matrices.
struct Body {
  std::vector<u8> bind, pose;
  short types[kSkelBoneTypes];
  std::vector<Mtx_t> mtx;

  explicit Body(const std::vector<BoneDef>& bones = kBones) {
    bind.assign(sizeof(BoneArray) + bones.size() * sizeof(SkelBone), 0);
    BoneArray* b = reinterpret_cast<BoneArray*>(bind.data());
    b->numAllocBones = (u16)bones.size();
    b->numBones = (u16)bones.size();
    for (short& t : types) t = -1;
    for (u32 i = 0; i < bones.size(); ++i) {
      SkelBone* bone = BoneArray_Bone(b, i);
      bone->parent = bones[i].parent < 0 ? kSkelBoneNoParent : (u8)bones[i].parent;
      bone->type = (u16)bones[i].type;
      bone->rot.w = 1;
      bone->pos.x = bones[i].pos.x, bone->pos.y = bones[i].pos.y, bone->pos.z = bones[i].pos.z;
      bone->scale.x = bone->scale.y = bone->scale.z = 1;
      types[bones[i].type] = (short)i;
    }
    pose = bind;
    mtx.resize(bones.size());
    Pose();
  }
  BoneArray* Bind() { return reinterpret_cast<BoneArray*>(bind.data()); }
  BoneArray* Working() { return reinterpret_cast<BoneArray*>(pose.data()); }
  SkelBone* Bone(u32 i) { return BoneArray_Bone(Working(), i); }
  // Turns a bone of the working pose about x.
  void Bend(u32 bone, float angle) {
    SkelBone* b = Bone(bone);
    b->rot.x = std::sin(angle / 2), b->rot.y = 0, b->rot.z = 0, b->rot.w = std::cos(angle / 2);
    Pose();
  }
  void Pose() { BoneArray_MakeMtx(Working(), 0.0f, mtx.data(), nullptr); }
};

}  // namespace ragdolltest
