// The rag doll: a character's body handed to the physics world. Until the bodies and
// joints are built this keeps the pose it was handed and the character's place, so a
// character can be switched over and asked for its position.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct BoneArray;
struct RagdollDesc_t;
class hkCollisionListener;

class RagDoll {
 public:
  RagDoll(RagdollDesc_t* desc, const Mtx_t* world, BoneArray* skeleton, const Mtx_t* boneMtx,
          const short* boneTypeToBone, int strongDamping, int finishLayer, hkCollisionListener* listener);
  ~RagDoll() = default;
  RagDoll(const RagDoll&) = delete;
  RagDoll& operator=(const RagDoll&) = delete;

  void Update(float dt);
  // Writes the pose and the model-space bone matrices (one per bone of the pose).
  void MapToBoneMtx(const Mtx_t* world, BoneArray* pose, Mtx_t* boneMtx, const short* boneTypeToBone, float offset);
  void SetBoneVels(const Mtx_t* world, const V_t* velocity, const Mtx_t* boneMtx, const short* boneTypeToBone,
                   float dt);
  // Where the body is (the pelvis).
  void GetPos(V_t* out) const;

 private:
  static constexpr u32 kMaxBones = 64;

  RagdollDesc_t* mpDesc;
  V_t mPos;
  V_t mVel = {0, 0, 0};
  u32 mNumBones = 0;
  Mtx_t mBones[kMaxBones];  // the pose handed over, model space
};

// Registers the "ragdoll" descriptor type (not registered yet).
void RagdollDesc_Register();
