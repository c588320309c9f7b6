#include "anim/ragdoll.h"

#include <cstring>

#include "anim/cs_skelanim.h"

RagDoll::RagDoll(RagdollDesc_t* desc, const Mtx_t* world, BoneArray* skeleton, const Mtx_t* boneMtx, const short*, int,
                 int, hkCollisionListener*)
    : mpDesc(desc), mPos{world->m[12], world->m[13], world->m[14]} {
  mNumBones = skeleton ? BoneArray_NumBones(skeleton) : 0;
  if (mNumBones > kMaxBones) mNumBones = kMaxBones;
  if (boneMtx && mNumBones) std::memcpy(mBones, boneMtx, mNumBones * sizeof(Mtx_t));
}

void RagDoll::Update(float dt) {
  mPos.x += mVel.x * dt;
  mPos.y += mVel.y * dt;
  mPos.z += mVel.z * dt;
}

void RagDoll::MapToBoneMtx(const Mtx_t*, BoneArray* pose, Mtx_t* boneMtx, const short*, float) {
  if (!pose || !boneMtx) return;
  u32 n = BoneArray_NumBones(pose);
  if (n > mNumBones) n = mNumBones;
  if (n) std::memcpy(boneMtx, mBones, n * sizeof(Mtx_t));
}

void RagDoll::SetBoneVels(const Mtx_t*, const V_t* velocity, const Mtx_t*, const short*, float) {
  if (velocity) mVel = *velocity;
}

void RagDoll::GetPos(V_t* out) const { *out = mPos; }

void RagdollDesc_Register() {}
