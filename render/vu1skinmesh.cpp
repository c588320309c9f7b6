/*
 * Stores a pose's bone matrices, runs the installed skinning routine and draws the result.
 * SetBoneMatrix works on the mesh remembered by the last Render, so a new mesh is first drawn
 * before its normals are skinned. Positions belong to the caller; the normal buffer is owned here.
 */
#include "render/vu1skinmesh.h"

#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/mesh3d.h"

namespace {
SkinMesh_XformFn gXform = nullptr;
}

void SkinMesh_SetXform(SkinMesh_XformFn fn) { gXform = fn; }

SkinMesh::SkinMesh() {
  for (auto& bank : mBank)
    for (Mtx_t& m : bank) Corvanth::Math::Identity(&m);
}

SkinMesh::~SkinMesh() {
  if (mNormals) Mem_Free(mNormals);
}

void SkinMesh::FitNormals() {
  const V_t* bind = Mesh3d_Nrm(mMesh);
  const u32 n = bind ? Mesh3d_NumElements(mMesh) : 0;
  // Keeps a buffer that already fits. Render sets the count to ~0u on a mesh change, which forces
  // a refill even when both meshes have equally many vertices.
  if (n == mNormalCount && (mNormals || !n)) return;
  if (mNormals) Mem_Free(mNormals);
  mNormals = nullptr;
  mNormalCount = 0;
  if (!n) return;
  mNormals = static_cast<V_t*>(_Mem_AllocAlign(n * sizeof(V_t), 5));
  if (!mNormals) {
    OSReport("SkinMesh: no room for %u skinned normals; the mesh keeps its own\n", n);
    return;
  }
  std::memcpy(mNormals, bind, n * sizeof(V_t));
  mNormalCount = n;
}

void SkinMesh::SetBoneMatrix(unsigned int boneCount, const Mtx_t* boneMatrices, Skin4* skin, float* positions) {
  const u32 n = boneCount < kSkinMeshMaxBones ? boneCount : kSkinMeshMaxBones;
  mSkin = skin;
  mPositions = positions;
  mBoneCount = n;
  // Without matrices the bank keeps its earlier contents, at first identities.
  if (boneMatrices && n) std::memcpy(mBank[mBankIndex], boneMatrices, n * sizeof(Mtx_t));
  if (mMesh && mSkin && gXform) {
    FitNormals();
    gXform(mSkin, n, mBank[mBankIndex], reinterpret_cast<V_t*>(mPositions), mNormals);
  }
  // Bones() now returns this pose while the next one is written to the other bank.
  mPrevBank = mBankIndex;
  mBankIndex ^= 1;
}

void SkinMesh::Render(Mesh3d* mesh, float alpha, unsigned int flags) {
  if (mesh != mMesh) {
    // Another mesh: its normals are skinned anew from the next pose on.
    mMesh = mesh;
    mNormalCount = ~0u;
  }
  f32 back = 0.0f, front = 0.0f;
  glGetMaterialfv(2, 0x102, &back);
  glGetMaterialfv(1, 0x102, &front);
  glMaterialf(3, 0x102, 0.0f);
  // After a mesh change the counts differ, so null is passed instead of the old mesh's normals.
  const bool skinned = mNormals && mNormalCount == Mesh3d_NumElements(mesh);
  Mesh3d_RenderAlpha_v(mesh, reinterpret_cast<const V_t*>(mPositions), skinned ? mNormals : nullptr, alpha, flags);
  glMaterialf(2, 0x102, back);
  glMaterialf(1, 0x102, front);
}
