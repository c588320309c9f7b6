/*
 * Keeps textured squares laid on surfaces, plus strips that run down from them, and draws both
 * from one shared manager. AddDecal forwards to Place, which finds the group for the texture and
 * writes a ring slot, so new squares replace the oldest once a group is full. Update lengthens the
 * strips, and Render queues a callback that draws strips first and squares second. Create must
 * succeed before anything is stored; without a manager the other static calls do nothing.
 */
#include "render/decalmgr.h"

#include <algorithm>
#include <new>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texture.h"

DecalMgr* DecalMgr::mpMgr = nullptr;

namespace {

using namespace Corvanth::Math;

constexpr u32 kBin = 9;
constexpr f32 kLift = 0.015f;  // off the surface, against depth fighting
constexpr u32 kTriangleStrip = 0x98, kQuads = 0x80, kFloat = 6, kShort = 2;
constexpr Align_t kAlign32 = 5;

// Strip texture coordinates from c0 to c7.
constexpr f32 kDripUV[8][2] = {{1, 0}, {0, 0}, {1, 0.333f}, {0, 0.333f}, {1, 0.667f}, {0, 0.667f}, {1, 1}, {0, 1}};

V_t Unit(V_t v) {
  V_Norm(&v);
  return v;
}

}  // namespace

// Also runs on a manager whose Build failed halfway, so each pointer must be either null or a live
// allocation.
DecalMgr::~DecalMgr() {
  for (u32 g = 0; g < kGroups; ++g) {
    Mem_Free(mpDecals[g]);
    Mem_Free(mpVerts[g]);
  }
  Mem_Free(mpIndices);
  Mem_Free(mpTexCoords);
}

// Returns at the first failed allocation and leaves what it already got to the destructor, which
// Create then calls.
bool DecalMgr::Build() {
  for (u32 g = 0; g < kGroups; ++g) {
    mGroups[g] = Group{kCapacity, 0, 0, 0};
    mpDecals[g] = static_cast<Decal*>(_Mem_AllocAlign(kCapacity * sizeof(Decal), kAlign32));
    mpVerts[g] = static_cast<V_t*>(_Mem_AllocAlign(kCapacity * 4 * sizeof(V_t), kAlign32));
    if (!mpDecals[g] || !mpVerts[g]) return false;
  }
  mNumDrips = mNextDrip = 0;
  mpIndices = static_cast<u16*>(_Mem_AllocAlign(kCapacity * 4 * sizeof(u16), kAlign32));
  mpTexCoords = static_cast<f32*>(_Mem_AllocAlign(kCapacity * 8 * sizeof(f32), kAlign32));
  if (!mpIndices || !mpTexCoords) return false;
  static const f32 kUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  // Indices simply count up and all squares use the same four texture corners, so one index array
  // and one coordinate array serve every group. The highest index, capacity times 4 minus 1, must
  // fit in 16 bits.
  for (u32 k = 0; k < kCapacity * 4; ++k) mpIndices[k] = (u16)k;
  for (u32 k = 0; k < kCapacity; ++k) std::copy(kUV, kUV + 8, mpTexCoords + 8 * k);
  return true;
}

void DecalMgr::Create() {
  if (mpMgr) return;
  void* memory = _Mem_AllocAlign(sizeof(DecalMgr), kAlign32);
  if (!memory) {
    OSReport("DecalMgr::Create - out of memory; no decals\n");
    return;
  }
  DecalMgr* mgr = new (memory) DecalMgr;
  // Has to come before Build: after a failure the destructor passes all these pointers to
  // Mem_Free.
  for (u32 g = 0; g < kGroups; ++g) mgr->mpDecals[g] = nullptr, mgr->mpVerts[g] = nullptr;
  mgr->mpIndices = nullptr;
  mgr->mpTexCoords = nullptr;
  if (!mgr->Build()) {
    OSReport("DecalMgr::Create - out of memory; no decals\n");
    mgr->~DecalMgr();
    Mem_Free(memory);
    return;
  }
  // Published only when complete, so the static calls never meet a half-built manager.
  mpMgr = mgr;
}

void DecalMgr::Destroy() {
  DecalMgr* mgr = mpMgr;
  if (!mgr) return;
  mpMgr = nullptr;
  // The object was placed in heap memory by hand, so its destructor is called explicitly before
  // the block is freed.
  mgr->~DecalMgr();
  Mem_Free(mgr);
}

void DecalMgr::AddDecal(const V_t* pos, const V_t* normal, const V_t* up, float size, u32 texture, u32 dripTexture,
                        float dripSize, float dripSpeed, float dripLimit) {
  if (!mpMgr || !pos || !normal) return;
  mpMgr->Place(*pos, *normal, up, size, texture, dripTexture, dripSize, dripSpeed, dripLimit);
}

void DecalMgr::Place(const V_t& pos, const V_t& n, const V_t* up, float size, u32 texture, u32 dripTexture,
                     float dripSize, float dripSpeed, float dripLimit) {
  // A zero normal has no plane to lie in.
  if (!(LengthSq(n) > 0.0f)) return;
  Group* group = nullptr;
  u32 gi = 0;
  for (; gi < kGroups; ++gi) {
    // Texture 0 marks an unclaimed group. Groups are claimed from the front and are not released
    // by Flush, so the search meets a group already holding this texture before a free one.
    if (mGroups[gi].texture == 0 || mGroups[gi].texture == texture) {
      group = &mGroups[gi];
      break;
    }
  }
  if (!group) return;  // eight other textures hold every group
  group->texture = texture;

  // The square's axes: with `up` when it is not along the normal.
  V_t right{0, 0, 0};
  if (up) right = Cross(n, *up);
  // The limit is scaled by both lengths, so only the angle counts: a sine of about 1e-6 or less is
  // treated as parallel. The negated compare also catches a zero up vector.
  if (!up || !(LengthSq(right) > 1e-12f * LengthSq(n) * LengthSq(*up))) {
    // Picks an axis at right angles to the normal that cannot be zero. A floor normal (0, 1, 0)
    // gives right = (0, 0, -1) and then upv = (-1, 0, 0).
    const f32 ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    right = (ax > ay && ax > az) ? V_t{-n.z, 0, n.x} : V_t{0, n.z, -n.y};
  }
  right = Unit(right);
  const V_t upv = Unit(Cross(n, right));

  // The lift is 0.015 units for a unit normal and grows with a longer one, since n is not
  // normalised here.
  const V_t p = Add(pos, Scale(n, kLift));
  Decal& d = mpDecals[gi][group->next];
  // p is the centre of the square, so the corner lies half a size back along both axes.
  d.corner = Sub(Sub(p, Scale(right, 0.5f * size)), Scale(upv, 0.5f * size));
  d.texture = texture;
  d.edge1 = Scale(right, size);
  d.spare1 = 0;
  d.edge2 = Scale(upv, size);
  d.spare2 = 0;

  if (dripTexture != 0) {
    const V_t down{0, -1, 0};
    V_t a, b;
    bool drip = true;
    // A drip needs a square axis within about 18 degrees of the vertical, in either direction. A
    // level floor has none, so it gets the decal without a drip.
    if (std::fabs(Dot(upv, down)) > 0.95f) {
      a = upv;
      b = right;
    } else if (std::fabs(Dot(right, down)) > 0.95f) {
      a = right;
      b = upv;
    } else {
      drip = false;
    }
    if (drip) {
      // The fixed end above the sliding rows, so the strip grows downward.
      if (a.y < 0.0f) a = Scale(a, -1.0f);
      Drip& r = mDrips[mNextDrip];
      const f32 w = dripSize;
      r.texture = dripTexture;
      r.speed = dripSpeed;
      r.limit = std::min(dripLimit, 1.0f);
      // Odd points lie under the decal's centre line and even ones dripSize to the side; the four
      // rows sit at 0, 1/3, 2/3 and the full dripSize along a.
      r.c[1] = p;
      r.c[0] = Add(p, Scale(b, w));
      r.c[2] = Add(r.c[0], Scale(a, 0.333f * w));
      r.c[3] = Add(r.c[1], Scale(a, 0.333f * w));
      r.c[4] = Add(r.c[0], Scale(a, 0.667f * w));
      r.c[5] = Add(r.c[1], Scale(a, 0.667f * w));
      r.c[6] = Add(r.c[0], Scale(a, w));
      r.c[7] = Add(r.c[1], Scale(a, w));
      // The count stops at the pool size while the next index wraps, so a new drip then replaces
      // the oldest.
      mNumDrips = std::min(mNumDrips + 1, kDrips);
      mNextDrip = (mNextDrip + 1) % kDrips;
    }
  }

  // The corners go round the square in the same order as the texture corners set in Build;
  // changing one order alone would twist the image.
  V_t* q = mpVerts[gi] + 4 * group->next;
  q[0] = d.corner;
  q[1] = Add(d.corner, d.edge1);
  q[2] = Add(Add(d.corner, d.edge1), d.edge2);
  q[3] = Add(d.corner, d.edge2);

  group->next = (group->next + 1) % group->capacity;
  group->count = std::min(group->count + 1, group->capacity);
}

// Only counters are reset: buffers stay allocated and each group keeps its texture, so a flush
// does not make room for new textures.
void DecalMgr::Flush() {
  if (!mpMgr) return;
  for (Group& g : mpMgr->mGroups) g.count = g.next = 0;
  mpMgr->mNumDrips = mpMgr->mNextDrip = 0;
}

void DecalMgr::Update(float dt) {
  if (!mpMgr) return;
  for (u32 i = 0; i < mpMgr->mNumDrips; ++i) {
    Drip& r = mpMgr->mDrips[i];
    // Height from the lower end to the fixed upper end. A level-based strip 0.25 high with speed
    // 0.5 and limit 1 grows for 1.5 seconds; the last step may pass the limit slightly, and a
    // strip already at its limit never moves.
    if (r.c[7].y - r.c[0].y < r.limit) {
      const f32 step = r.speed * dt;
      // Only the two lower rows slide, so the stretch happens between the second and third rows
      // and the ends of the texture keep their shape.
      for (int k = 0; k < 4; ++k) r.c[k].y -= step;
    }
  }
}

void DecalMgr::Render() {
  // The callback receives the manager's raw pointer and does not consult mpMgr again, so the
  // manager must still exist when it runs.
  if (mpMgr) RenderObj_AddCB(kBin, 1, RenderCB, mpMgr, nullptr);
}

void DecalMgr::DrawDrips() const {
  glColor4f(1, 1, 1, 1);
  glEnable(kGLBlend);
  // The side a strip faces depends on which square axis became its width, so culling could hide
  // it.
  glDisable(kGLCullFace);
  // Strips and squares are still depth tested but write no depth, so overlapping ones do not block
  // each other.
  glDepthMask(0);
  glEnable(kGLTexture2D);
  for (u32 i = 0; i < mNumDrips; ++i) {
    const Drip& r = mDrips[i];
    glBindTexture(kGLTexture2D, r.texture);
    glBegin(kTriangleStrip);
    for (int k = 0; k < 8; ++k) {
      glTexCoord2f(kDripUV[k][0], kDripUV[k][1]);
      glVertex3f(r.c[k].x, r.c[k].y, r.c[k].z);
    }
    glEnd();
  }
  glDepthMask(1);
  glDisable(kGLTexture2D);
  glEnable(kGLCullFace);
  glDisable(kGLBlend);
}

void DecalMgr::DrawGroups() const {
  glColor4f(1, 1, 1, 1);
  glEnable(kGLBlend);
  glDepthMask(0);
  glEnable(kGLTexture2D);
  glEnableClientState(kGLTexCoordArray);
  for (u32 g = 0; g < kGroups; ++g) {
    if (mGroups[g].count == 0) continue;
    glBindTexture(kGLTexture2D, mGroups[g].texture);
    glTexCoordPointer(2, kFloat, 0, mpTexCoords);
    glVertexPointer(3, kFloat, 0, mpVerts[g]);
    // Slots fill from 0 upward, so the first count squares are the valid ones both before and
    // after the ring wraps.
    glDrawElements(kQuads, mGroups[g].count * 4, kShort, mpIndices);
  }
  glDisableClientState(kGLTexCoordArray);
  glDepthMask(1);
  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
}

void DecalMgr::RenderCB(void* mgr) {
  const DecalMgr* m = static_cast<const DecalMgr*>(mgr);
  if (!m) return;
  // The squares are drawn with the culling that the strips switch back on at their end; DrawGroups
  // does not set it itself.
  m->DrawDrips();
  m->DrawGroups();
}
