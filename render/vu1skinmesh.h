// The skinned mesh of a character body: keeps the pose's bone matrices, has the skin
// applied on the processor to the character's position buffer and to normals of its
// own, and draws the mesh from them.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct Mesh3d;
struct Skin4;

// The skinning routine, installed by the animation layer when it makes its first skin.
typedef void (*SkinMesh_XformFn)(Skin4* skin, unsigned int boneCount, const Mtx_t* boneMatrices, V_t* positions,
                                 V_t* normals);
void SkinMesh_SetXform(SkinMesh_XformFn fn);

constexpr u32 kSkinMeshMaxBones = 64;

class SkinMesh {
 public:
  SkinMesh();
  virtual ~SkinMesh();

  // Keeps at most 64 bone matrices and, once a mesh has been drawn through this
  // object, skins it: positions to `positions`, normals to this object's own buffer
  // (the mesh data's normals are shared by every body that uses them). Then the banks
  // flip.
  void SetBoneMatrix(unsigned int boneCount, const Mtx_t* boneMatrices, Skin4* skin, float* positions);
  // Remembers the mesh (the next SetBoneMatrix skins it) and draws it with the given
  // opacity, shininess 0 on both faces.
  void Render(Mesh3d* mesh, float alpha, unsigned int flags);

  u32 BoneCount() const { return mBoneCount; }
  const Mtx_t* Bones() const { return mBank[mPrevBank]; }
  // The skinned normals (null before the first skinning of a mesh with normals).
  const V_t* Normals() const { return mNormals; }

 private:
  // A normal buffer for the mesh's vertices, filled with its own normals when new.
  void FitNormals();

  Mtx_t mBank[2][kSkinMeshMaxBones];
  Skin4* mSkin = nullptr;
  Mesh3d* mMesh = nullptr;
  float* mPositions = nullptr;
  V_t* mNormals = nullptr;
  u32 mNormalCount = 0;
  u32 mBoneCount = 0;
  u32 mBankIndex = 0;
  u32 mPrevBank = 1;
};
