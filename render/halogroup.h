// A group of light halos sharing one "halodesc" descriptor, drawn with one texture binding a pass.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct HaloDesc;
struct RomHalo;
class HaloMgr;

// One placed halo: the level record (read in place), its world matrix (null: the record is in
// world space) and the height of the plane its reflection lies on (null: y = 0).
struct HaloInstance {
  RomHalo* halo;
  Mtx_t* mtx;
  f32* height;
  s16 outside;         // outside the view: no halo and no trail
  s16 reflectOutside;  // the reflection is outside the view
};

// What the three passes share of one instance under the current camera.
struct HaloView {
  V_t p;  // the record position in the world
  V_t n;  // the light direction in the world
  f32 L;  // distance to the eye
  f32 V;  // view factor
  f32 S;  // size
  f32 A;  // alpha of the halo and trail passes (record alpha x distance factor x view factor)
};

constexpr int kHaloGroupMax = 192;

class HaloGroup {
 public:
  explicit HaloGroup(HaloDesc* desc);
  ~HaloGroup();
  HaloGroup(const HaloGroup&) = delete;
  HaloGroup& operator=(const HaloGroup&) = delete;

  // Sets the outside-view flags of every instance against the screen frustum.
  void Cull();
  // The passes: fog off around the drawing when it was on. The reflection pass draws only with
  // a reflection texture, the trail pass only with a trail texture.
  void Render_Halo(const HaloMgr* mgr);
  void Render_Reflect(const HaloMgr* mgr);
  void Render_Trail(const HaloMgr* mgr);

  // The shared values of an instance under the current camera.
  void Measure(const HaloInstance* inst, HaloView* out) const;

  HaloInstance* mpInstances[kHaloGroupMax];
  s32 mnCount;
  HaloDesc* mpDesc;

 private:
  // The values of an instance the halo and trail passes draw (false: skipped), with its
  // position pulled toward the eye.
  bool Place(const HaloInstance* inst, const V_t& eye, f32 zOffset, HaloView* hv, V_t* p) const;
  void RenderW32_Halo(const HaloMgr* mgr);
  void RenderW32_Reflect(const HaloMgr* mgr);
  void RenderW32_Trail(const HaloMgr* mgr);
};
