// Light halos: the glow around lamps, its reflection streak on the ground and its trail along
// the camera's recent motion, drawn in three additive passes.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct HaloDesc;
struct HashFixed;
struct RomHalo;
class HaloGroup;

// One vertex of the halo disc: position and texture u, normal and texture v.
struct HaloDiscVtx {
  f32 x, y, z, u;
  f32 nx, ny, nz, v;
};
static_assert(sizeof(HaloDiscVtx) == 32);

class HaloMgr {
 public:
  static constexpr int kDiscVerts = 8;
  static constexpr int kTrailSamples = 8;
  static constexpr u32 kHaloBin = 12, kReflectBin = 4, kTrailBin = 12;

  // Builds the manager and its tables once (a second call does nothing). The descriptors are
  // those "halodesc" records loaded now.
  static void Create();
  static void Destroy();

  // Adds an instance of the record to its descriptor's group (made on the first use). 0 when
  // nothing was added: no manager, no descriptor of that name, or the group full.
  static int AddHalo(RomHalo* romHalo, Mtx_t* mtx, f32* heightPtr);
  // Removes the record's instance (the group's last takes its place). Returns 1.
  static int RemoveHalo(RomHalo* romHalo);
  // Samples the trail, then culls every group.
  static void Update(f32 dt);
  // The next trail sample refills the history: the trail starts collapsed.
  static void ResetHaloTrailHistory();
  // Writes the trail widths and queues the halo, reflection and (trail on) trail passes.
  static void Render();
  static void SetTrailEnabled(int on);
  static int IsTrailEnabled();

  // The group of a descriptor name CRC, or null.
  static HaloGroup* FindGroup(u32 descCrc);

  static HaloMgr* mpMgr;

  HaloDiscVtx* mpDisc;      // kDiscVerts entries
  f32 (*mpTrailWidth)[4];   // kTrailSamples {x, y, z, weight}
  f32 (*mpNearHistory)[4];  // kTrailSamples each
  f32 (*mpNearOffsets)[4];
  f32 (*mpFarHistory)[4];
  f32 (*mpFarOffsets)[4];
  f32 mSpare;
  HaloDesc** mpDescs;
  s32 mnDescs;
  HashFixed* mpGroups;  // HaloGroup* by descriptor name CRC
  V_t mSortRef;
  s32 mnTrailWrite;
  s32 mbTrailEnabled;
  f32 mTrailClock;
  f32 mLastSample;
  f32 mTrailInterval;

 private:
  HaloMgr();
  ~HaloMgr();
};
