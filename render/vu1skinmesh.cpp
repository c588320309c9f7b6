#include "render/vu1skinmesh.h"

#include <cstring>

#include "render/mesh3d.h"

namespace {
SkinMesh_XformFn gXform = nullptr;
}

void SkinMesh_SetXform(SkinMesh_XformFn fn) { gXform = fn; }

SkinMesh::SkinMesh() {
  for (auto& bank : mBank)
    for (Mtx_t& m : bank) Corvanth::Math::Identity(&m);
}

SkinMesh::~SkinMesh() = default;

void SkinMesh::SetBoneMatrix(unsigned int boneCount, const Mtx_t* boneMatrices, Skin4* skin, float* positions) {
  const u32 n = boneCount < kSkinMeshMaxBones ? boneCount : kSkinMeshMaxBones;
  mSkin = skin;
  mPositions = positions;
  mBoneCount = n;
  if (boneMatrices && n) std::memcpy(mBank[mBankIndex], boneMatrices, n * sizeof(Mtx_t));
  if (mMesh && mSkin && gXform)
    gXform(mSkin, n, mBank[mBankIndex], reinterpret_cast<V_t*>(mPositions), Mesh3d_Nrm(mMesh));
  mPrevBank = mBankIndex;
  mBankIndex ^= 1;
}

// Until the mesh renderer lands only the mesh is remembered; nothing is drawn.
void SkinMesh::Render(Mesh3d* mesh, float, unsigned int) { mMesh = mesh; }
