// Skeletons and skeletal animations from any bytes: an 80-byte header gives the
// skeleton's size, the animation's size, two times, a weight and a translation entry
// per bone; the skeleton and the animation (in its stream form, tracks by offset)
// follow, each copied into a console-memory block of its size (tracks are addressed by
// guest address). What passes the checks is animated
// into a clone of the skeleton, blended, masked, added and turned into matrices.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/cs_skelanim.h"
#include "core/qornheap.h"
#include "platform/os/os.h"

namespace {

struct Control {
  u16 skelSize;
  u16 animSize;
  float times[2];
  float weight;
  s8 translation[64];  // per bone, repeated past 64 bones
};
constexpr size_t kControl = 80;
static_assert(sizeof(Control) <= kControl);

u8* Copy(const uint8_t* data, size_t size) {
  u8* p = static_cast<u8*>(_Mem_Alloc(size ? (u32)size : 1));
  if (size) std::memcpy(p, data, size);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSSetReportQuiet(true);
  Mem_InitMainHeaps();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Control c = {};
  std::memcpy(&c, data, size < sizeof c ? size : sizeof c);
  const size_t rest = size > kControl ? size - kControl : 0;
  const size_t skelSize = c.skelSize < rest ? c.skelSize : rest;
  const size_t animSize = rest - skelSize < c.animSize ? rest - skelSize : c.animSize;
  u8* skelBytes = Copy(data + kControl, skelSize);
  u8* animBytes = Copy(data + kControl + skelSize, animSize);

  Limbs_Check(skelBytes, (u32)skelSize);
  SkelAnim* anim = nullptr;
  if (!SkelAnim_CheckStream(animBytes, (u32)animSize)) {
    anim = reinterpret_cast<SkelAnim*>(animBytes);
    SkelAnim_ResolveOffsets(anim);
    SkelAnim_UpdateInterval(anim);
  }

  if (!BoneArray_Check(skelBytes, (u32)skelSize)) {
    const BoneArray* skel = reinterpret_cast<const BoneArray*>(skelBytes);
    BoneArray* pose = BoneArray_Clone(skel);
    BoneArray* other = BoneArray_Clone(skel);
    if (pose && other) {
      const u32 n = BoneArray_NumBones(skel);
      std::vector<short> translation(n);
      std::vector<unsigned short> cursors(3 * (size_t)n);
      std::vector<float> weights(n);
      for (u32 i = 0; i < n; ++i) {
        translation[i] = c.translation[i % 64];
        weights[i] = (i % 3 == 0) ? 0.0f : (i % 3 == 1) ? 1.0f : c.weight;
      }
      if (anim) {
        BoneArray_Animate(pose, anim, translation.data(), c.times[0], cursors.data());
        BoneArray_AnimateFast(pose, anim, translation.data(), c.times[1], cursors.data());
      }
      BoneArray_Blend(other, skel, pose, c.weight);
      BoneArray_Mask(other, skel, pose, weights.data());
      BoneArray_Add(other, other, pose);
      BoneArray_CopyBones(pose, other);
      std::vector<Mtx_t> bones(n ? n : 1), markers(BoneArray_NumMarkers(skel) + 1u);
      BoneArray_MakeMtx(pose, c.weight, bones.data(), markers.data());
      BoneArray_MakeInvMtx(pose, 0.0f, bones.data());
    }
    BoneArray_Delete(pose);
    BoneArray_Delete(other);
  }
  Mem_Free(skelBytes);
  Mem_Free(animBytes);
  return 0;
}
