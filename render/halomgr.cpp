/*
 * Owns the halo groups, the disc mesh and the trail tables, and queues the drawing. Create
 * publishes the manager only when its tables exist, and the other entry points do nothing useful
 * without it. AddHalo files each record under its descriptor's CRC, making the group on first use.
 * Each frame Update samples the camera and culls, then Render writes the trail widths and queues
 * callbacks that walk the groups.
 */
#include "render/halomgr.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/hashfixed.h"
#include "core/memdelay.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/halodesc.h"
#include "render/halogroup.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"

HaloMgr* HaloMgr::mpMgr = nullptr;

namespace {

// The alignment is given as a power of two: 5 stands for 2^5 = 32 bytes.
constexpr Align_t k32Bytes = 5;  // 32-byte alignment

constexpr u32 kGroupBuckets = 21, kGroupNodes = 64;
constexpr f32 kTrailInterval = 0.01f;
constexpr f32 kTrailFollow = 0.35f;

// Returns a zeroed table, or null when memory runs out. The zeros matter: offsets read before the
// first trail sample give no displacement.
f32 (*NewTable())[4] {
  void* t = _Mem_AllocAlign(HaloMgr::kTrailSamples * 4 * sizeof(f32), k32Bytes);
  if (t) std::memset(t, 0, HaloMgr::kTrailSamples * 4 * sizeof(f32));
  return static_cast<f32(*)[4]>(t);
}

void DeleteGroup(HashFixed*, u32, void* value, void*) { delete static_cast<HaloGroup*>(value); }

// The pass is a template argument, so the lambda needs no capture and converts to the plain
// function pointer that HashFixed_Call takes. The manager travels as the user pointer.
template <void (HaloGroup::*Pass)(const HaloMgr*)>
void EachGroup(void* data) {
  HaloMgr* mgr = static_cast<HaloMgr*>(data);
  HashFixed_Call(
      mgr->mpGroups,
      [](HashFixed*, u32, void* value, void* user) {
        (static_cast<HaloGroup*>(value)->*Pass)(static_cast<const HaloMgr*>(user));
      },
      mgr);
}

void RenderCB_Halo(void* data) { EachGroup<&HaloGroup::Render_Halo>(data); }
void RenderCB_Reflect(void* data) { EachGroup<&HaloGroup::Render_Reflect>(data); }
void RenderCB_Trail(void* data) { EachGroup<&HaloGroup::Render_Trail>(data); }

}  // namespace

HaloMgr::HaloMgr()
    : mpDisc(nullptr),
      mpTrailWidth(nullptr),
      mpNearHistory(nullptr),
      mpNearOffsets(nullptr),
      mpFarHistory(nullptr),
      mpFarOffsets(nullptr),
      mSpare(0.0f),
      mpDescs(nullptr),
      mnDescs(0),
      mpGroups(nullptr),
      mSortRef{0.0f, 0.0f, 0.0f},
      mnTrailWrite(0),
      mbTrailEnabled(1),
      mTrailClock(0.0f),
      mLastSample(0.0f),
      mTrailInterval(kTrailInterval) {
  // The disc: a hexagonal fan around its centre, the last rim point repeating the first.
  mpDisc = static_cast<HaloDiscVtx*>(_Mem_AllocAlign(kDiscVerts * sizeof(HaloDiscVtx), k32Bytes));
  if (mpDisc) {
    // The centre has a zero position, so the per-vertex scale in the halo pass never moves it.
    mpDisc[0] = HaloDiscVtx{0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.5f};
    for (int k = 1; k < kDiscVerts; ++k) {
      // Seven rim points at 60-degree steps: k = 7 is 420 degrees, the same place as k = 1, which
      // closes the fan. For k = 1 the point is (0.5, 0.866), with u = 0.75 and v = 0.067, because
      // v runs downward.
      const f32 a = (f32)(k * 60) * 3.14159265f / 180.0f;
      const f32 c = std::cos(a), s = std::sin(a);
      mpDisc[k] = HaloDiscVtx{c, s, 0.0f, 0.5f + 0.5f * c, c, s, 0.0f, 0.5f - 0.5f * s};
    }
  }
  mpTrailWidth = NewTable();
  if (mpTrailWidth) {
    // Weights fall from 7/32 at j = 1 to 1/32 at j = 7. Entry 0 stays 0, so the trail starts from
    // nothing at the halo itself.
    for (int j = 1; j < kTrailSamples; ++j) mpTrailWidth[j][3] = (f32)(8 - j) / 32.0f;
  }
  mpNearHistory = NewTable();
  mpNearOffsets = NewTable();
  mpFarHistory = NewTable();
  mpFarOffsets = NewTable();

  const int type = (int)Str_Crc32("halodesc");
  const int count = DescMgr::CountByType(type);
  if (count > 0) {
    mpDescs = new HaloDesc*[count];
    mnDescs = DescMgr::FindAllByType(type, reinterpret_cast<void**>(mpDescs), count);
  }
  mpGroups = HashFixed_New(kGroupBuckets, kGroupNodes);
}

HaloMgr::~HaloMgr() {
  MemDelay_Free(mpDisc);
  MemDelay_Free(mpTrailWidth);
  Mem_Free(mpNearHistory);
  Mem_Free(mpNearOffsets);
  Mem_Free(mpFarHistory);
  Mem_Free(mpFarOffsets);
  delete[] mpDescs;
  if (mpGroups) {
    // The groups are deleted while the table can still be walked to reach them.
    HashFixed_Call(mpGroups, DeleteGroup, nullptr);
    HashFixed_Delete(mpGroups);
  }
}

void HaloMgr::Create() {
  if (mpMgr) return;
  HaloMgr* m = new (std::nothrow) HaloMgr();
  // One check here for every table lets the other methods use them without testing. A partly built
  // manager is deleted and mpMgr stays null.
  if (!m->mpDisc || !m->mpTrailWidth || !m->mpNearHistory || !m->mpNearOffsets || !m->mpFarHistory ||
      !m->mpFarOffsets || !m->mpGroups) {
    OSReport("HaloMgr::Create - out of memory, no halos\n");
    delete m;
    return;
  }
  mpMgr = m;
}

void HaloMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

HaloGroup* HaloMgr::FindGroup(u32 descCrc) {
  if (!mpMgr) return nullptr;
  return static_cast<HaloGroup*>(HashFixed_Find(mpMgr->mpGroups, descCrc));
}

int HaloMgr::AddHalo(RomHalo* romHalo, Mtx_t* mtx, f32* heightPtr) {
  HaloMgr* m = mpMgr;
  if (!m || !romHalo) return 0;
  const u32 crc = romHalo->desc;
  HaloGroup* group = FindGroup(crc);
  if (!group) {
    HaloDesc* desc = nullptr;
    for (int i = 0; i < m->mnDescs && !desc; ++i) {
      if ((u32)m->mpDescs[i]->name == crc) desc = m->mpDescs[i];
    }
    if (!desc) return 0;
    group = new HaloGroup(desc);
    HashFixed_Insert(m->mpGroups, crc, group);
    // Looking the group up again is how a full table is noticed. Without this the new group would
    // be unreachable and each further call would make another.
    if (HashFixed_Find(m->mpGroups, crc) != group) {
      OSReport("HaloMgr::AddHalo - no room for another halo descriptor (0x%08X)\n", crc);
      delete group;
      return 0;
    }
  }
  if (group->mnCount >= kHaloGroupMax) {
    OSReport("HaloMgr::AddHalo - %d halos of descriptor 0x%08X already, halo not added\n", kHaloGroupMax, crc);
    return 0;
  }
  // The matrix and height are kept as pointers and read again on each cull and draw, so a moving
  // object needs no call here, but both must outlive the instance. The flags start at 0, which
  // counts as visible until the next Cull.
  group->mpInstances[group->mnCount++] = new HaloInstance{romHalo, mtx, heightPtr, 0, 0};
  return 1;
}

int HaloMgr::RemoveHalo(RomHalo* romHalo) {
  HaloGroup* group = romHalo ? FindGroup(romHalo->desc) : nullptr;
  if (!group) return 1;
  for (int i = 0; i < group->mnCount; ++i) {
    if (group->mpInstances[i]->halo != romHalo) continue;
    delete group->mpInstances[i];
    // Order in the group has no meaning, so the last instance fills the gap: removing index 0 of 3
    // moves index 2 there and leaves a count of 2. If the removed one is the last, it is copied
    // onto itself and then cleared.
    group->mpInstances[i] = group->mpInstances[--group->mnCount];
    group->mpInstances[group->mnCount] = nullptr;
    break;
  }
  return 1;
}

void HaloMgr::Update(f32 dt) {
  HaloMgr* m = mpMgr;
  if (!m) return;
  if (m->mbTrailEnabled) {
    m->mTrailClock += dt;
    // At most one sample is taken per call, however large dt is.
    if (m->mTrailClock > m->mLastSample + m->mTrailInterval) {
      const V_t oneBehind{0.0f, 0.0f, 1.0f}, farBehind{0.0f, 0.0f, 500.0f};
      V_t a, b;
      Mtx_MulV(&Varnis_CamToWorldMtx, &oneBehind, &a);
      Mtx_MulV(&Varnis_CamToWorldMtx, &farBehind, &b);
      const f32 an[4] = {a.x, a.y, a.z, 0.0f}, bn[4] = {b.x, b.y, b.z, 0.0f};
      // A last sample time of 0 marks a fresh or reset history. Filling the slots with the current
      // points makes all offsets 0; slot 0 is left out because the write below fills it.
      if (m->mLastSample == 0.0f) {
        for (int k = 1; k < kTrailSamples; ++k) {
          std::memcpy(m->mpNearHistory[k], an, sizeof an);
          std::memcpy(m->mpFarHistory[k], bn, sizeof bn);
        }
      }
      m->mLastSample = m->mTrailClock;
      std::memcpy(m->mpNearHistory[m->mnTrailWrite], an, sizeof an);
      std::memcpy(m->mpFarHistory[m->mnTrailWrite], bn, sizeof bn);
      m->mnTrailWrite = (m->mnTrailWrite + 1) % kTrailSamples;
      for (int k = 0; k < kTrailSamples; ++k) {
        // After the advance, mnTrailWrite is the oldest slot. If it is 3, k = 0 reads slot 3 into
        // entry 7 and k = 7 reads slot 2, the sample just taken, into entry 0, whose offset is
        // therefore 0.
        const int j = kTrailSamples - 1 - k, s = (m->mnTrailWrite + k) % kTrailSamples;
        for (int c = 0; c < 3; ++c) {
          m->mpNearOffsets[j][c] = (m->mpNearHistory[s][c] - an[c]) * kTrailFollow;
          m->mpFarOffsets[j][c] = (m->mpFarHistory[s][c] - bn[c]) * kTrailFollow;
        }
      }
    }
  }
  // Culling runs even with the trail off, since the halo and reflection passes depend on the
  // flags.
  HashFixed_Call(
      m->mpGroups, [](HashFixed*, u32, void* value, void*) { static_cast<HaloGroup*>(value)->Cull(); }, nullptr);
}

void HaloMgr::ResetHaloTrailHistory() {
  if (!mpMgr) return;
  mpMgr->mnTrailWrite = 0;
  mpMgr->mTrailClock = 0.0f;
  mpMgr->mLastSample = 0.0f;
}

void HaloMgr::Render() {
  HaloMgr* m = mpMgr;
  if (!m) return;
  const V_t down{0.0f, -1.0f, 0.0f};
  V_t u;
  Mtx_MulV3(&Varnis_WorldToCamMtx, &down, &u);
  for (int j = 0; j < kTrailSamples; ++j) {
    // Only the first three columns are rewritten; the weight in the fourth comes from the
    // constructor and must stay intact for the next frame.
    const f32 w = m->mpTrailWidth[j][3];
    m->mpTrailWidth[j][0] = u.x * w;
    m->mpTrailWidth[j][1] = u.y * w;
    m->mpTrailWidth[j][2] = u.z * w;
  }
  // The callbacks receive the manager itself, so it must not be destroyed between queueing and
  // drawing.
  RenderObj_AddCB(kHaloBin, 0, RenderCB_Halo, m, &m->mSortRef);
  RenderObj_AddCB(kReflectBin, 0, RenderCB_Reflect, m, &m->mSortRef);
  if (m->mbTrailEnabled) RenderObj_AddCB(kTrailBin, 0, RenderCB_Trail, m, &m->mSortRef);
}

void HaloMgr::SetTrailEnabled(int on) {
  if (mpMgr) mpMgr->mbTrailEnabled = on ? 1 : 0;
}

int HaloMgr::IsTrailEnabled() { return mpMgr ? mpMgr->mbTrailEnabled : 0; }
