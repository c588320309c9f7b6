/*
 * Builds tree objects from level records and holds them by pointer in a packed table inside one
 * global manager, which owns them. The constructor works out a bounding sphere once. The record
 * itself stays referenced, and AddTree reads its kind again on later insertions, so it must
 * outlive the tree. AddTree, RemoveTree and Update do nothing until Create has run.
 */
#include "render/treemgr.h"

#include <algorithm>
#include <new>

#include "core/qorndbg.h"

TreeMgr* TreeMgr::mpMgr = nullptr;

TreeBase::TreeBase(const Mtx_t* mtx, const RomTreeParticles* particles)
    : mMtx(*mtx), mpParticles(particles), mFlags(kVisible) {
  // Each particle is a flat box of z = s0 / 16 around (s2 / 16, s1 / 16), with half
  // extents s3 and s7 in 4096ths; the sphere is the one round the box over all of them.
  V_t lo = {100000.0f, 100000.0f, 100000.0f}, hi = {-100000.0f, -100000.0f, -100000.0f};
  const RomTreeParticle* p = particles->Particles();
  for (u32 i = 0, n = particles->numParticles; i < n; ++i) {
    const float x = p[i].s[2] / 16.0f, dx = p[i].s[3] / 4096.0f;
    const float y = p[i].s[1] / 16.0f, dy = p[i].s[7] / 4096.0f;
    const float z = p[i].s[0] / 16.0f;
    // With s2 = 160 and s3 = 2048 the centre is 10 and the half extent 0.5, so x spans 9.5 to
    // 10.5.
    for (float sx : {x - dx, x + dx}) lo.x = std::min(lo.x, sx), hi.x = std::max(hi.x, sx);
    for (float sy : {y - dy, y + dy}) lo.y = std::min(lo.y, sy), hi.y = std::max(hi.y, sy);
    lo.z = std::min(lo.z, z), hi.z = std::max(hi.z, z);
  }
  mCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  const V_t d = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  // Half the box's diagonal: a box of 6 by 8 by 0 gives radius 5.
  mRadius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void TreeBase::SetVisible(bool on) { mFlags = on ? mFlags | kVisible : mFlags & ~kVisible; }

void TreeMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) TreeMgr;
}

void TreeMgr::Destroy() {
  if (!mpMgr) return;
  for (u32 i = 0; i < mpMgr->mNumTrees; ++i) delete mpMgr->mTrees[i];
  delete mpMgr;
  mpMgr = nullptr;
}

TreeBase* TreeMgr::AddTree(const Mtx_t* mtx, const RomTreeParticles* particles) {
  if (!mpMgr || !mtx || !particles) return nullptr;
  TreeMgr* m = mpMgr;
  if (m->mNumTrees >= kMaxTrees) {
    DbgPrintf("TreeMgr: too many trees (%u), tree refused\n", kMaxTrees);
    return nullptr;
  }
  TreeBase* tree = new TreeBase(mtx, particles);
  const u32 kind = particles->texName;
  u32 at = m->mNumTrees;
  for (u32 i = 0; i < m->mNumTrees; ++i) {
    if (m->mTrees[i]->mpParticles->texName == kind) {
      at = i;
      break;
    }
  }
  // Copies from the back because the ranges overlap. With kinds A, B, B a new B goes to index 1
  // and both old ones move up.
  std::copy_backward(m->mTrees + at, m->mTrees + m->mNumTrees, m->mTrees + m->mNumTrees + 1);
  m->mTrees[at] = tree;
  ++m->mNumTrees;
  return tree;
}

void TreeMgr::RemoveTree(TreeBase* tree) {
  if (!mpMgr || !tree) return;
  TreeMgr* m = mpMgr;
  TreeBase** end = m->mTrees + m->mNumTrees;
  TreeBase** it = std::find(m->mTrees, end, tree);
  if (it == end) return;
  delete tree;
  std::copy(it + 1, end, it);
  // After the shift the last slot still repeats its neighbour's pointer, or the deleted tree's, so
  // it is cleared.
  m->mTrees[--m->mNumTrees] = nullptr;
}

void TreeMgr::Update(float dt) {
  if (mpMgr) mpMgr->mClock += dt;
}

void TreeMgr::Render() {}
