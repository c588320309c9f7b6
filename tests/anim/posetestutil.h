// Poses for the animation tests: a skeleton of given bone types in system memory,
// each bone the child of the one before, with identity rotations and unit scales.
#pragma once
#include <cmath>
#include <vector>

#include "anim/cs_skelanim.h"

struct TestPose {
  std::vector<u8> bytes;
  TestPose(std::vector<int> types, u32 hash) {
    bytes.assign(sizeof(BoneArray) + types.size() * sizeof(SkelBone), 0);
    BoneArray* b = get();
    b->numAllocBones = (u16)types.size();
    b->numBones = (u16)types.size();
    b->boneTypesHash = hash;
    for (u32 i = 0; i < types.size(); ++i) {
      SkelBone* bone = BoneArray_Bone(b, i);
      bone->parent = i == 0 ? kSkelBoneNoParent : (u8)(i - 1);
      bone->type = (u16)types[i];
      bone->rot.w = 1;
      bone->scale.x = bone->scale.y = bone->scale.z = 1;
    }
  }
  BoneArray* get() { return reinterpret_cast<BoneArray*>(bytes.data()); }
  // The angle about y of bone i's rotation.
  float Yaw(u32 i) {
    const Q_t q = BoneArray_Bone(get(), i)->rot.get();
    return 2.0f * std::atan2(q.y, q.w);
  }
};
