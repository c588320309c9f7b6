#include "components/gameplay/splinepathcomponent.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "anim/animtrack.h"
#include "core/bigendian.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"

using namespace Corvanth::Math;

namespace {

ComponentStructDescEntry aSplinePathComponentStructDesc[SplinePathComponent::kNumParams] = {
    {SplinePathComponent::kKeyOnAtReset, kParamInt, SplinePathComponent::kAtOnAtReset, 0, nullptr, 0},
    {SplinePathComponent::kKeyOnMsg, kParamInt, SplinePathComponent::kAtOnMsg, 0, nullptr, 0},
    {SplinePathComponent::kKeyOffMsg, kParamInt, SplinePathComponent::kAtOffMsg, 0, nullptr, 0},
    {SplinePathComponent::kKeyStartLinks, kParamList, SplinePathComponent::kAtStartLinks, 0, nullptr, 4},
    {SplinePathComponent::kKeyEndLinks, kParamList, SplinePathComponent::kAtEndLinks, 0, nullptr, 4},
    {SplinePathComponent::kKeyStartLedge, kParamInt, SplinePathComponent::kAtStartLedge, 0, nullptr, 0},
    {SplinePathComponent::kKeyEndLedge, kParamInt, SplinePathComponent::kAtEndLedge, 0, nullptr, 0},
};

SplinePathComponentFactory gSplinePathCompFact;

// Below this a point counts as on the ground of a path (the path is not above it).
constexpr float kAboveTolerance = 0.15f;
// The probe holds a ledge start within this squared distance across.
constexpr float kStartReachSq = 1.0f;

const Mtx_t& IdentityMtx() {
  static const Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

// Where a key of the type holds its position (bytes from the key's start), and the
// bytes the key needs; false for a type whose value is no position.
bool PositionAt(u32 type, u32* offset, u32* bytes) {
  switch (type) {
    case kKeyLinV:
    case kKeyLinV2:
    case kKeyStpV:
      *offset = offsetof(KeyLinV, value), *bytes = sizeof(KeyLinV);
      return true;
    case kKeyBezV:
      *offset = offsetof(KeyBezV, value), *bytes = sizeof(KeyBezV);
      return true;
    case kKeySplV:
      *offset = offsetof(KeySplV, value), *bytes = offsetof(KeySplV, normal);
      return true;
    case kKeyCatV:
      *offset = offsetof(KeyCatV, value), *bytes = sizeof(KeyCatV);
      return true;
    default:
      return false;
  }
}

struct PathEntry {
  const AnimTrack* track = nullptr;
  u32 bytes = 0;
};

void FindPath(RomEntry* entry, void* user) {
  auto* found = static_cast<PathEntry*>(user);
  if (entry->tag != kRomEntryPath || found->track) return;
  found->track = reinterpret_cast<const AnimTrack*>(entry + 1);
  found->bytes = 4 * ((u32)entry->length - 2);
}

V_t Flat(const V_t& v) {
  const V_t f = Vec(v.x, 0.0f, v.z);
  const float l = Length(f);
  return l > 0.0f ? Scale(f, 1.0f / l) : Vec(0, 0, 0);
}

}  // namespace

SplinePathComponent::SplinePathComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 SplinePathComponent::Param(u32 at) const { return be_load<u32>(mParams + at); }

void SplinePathComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aSplinePathComponentStructDesc);
}

void SplinePathComponent::Init() {
  mOn = Param(kAtOnAtReset) != 0;
  mNumPoints = 0;
  const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr;
  if (!ri) return;
  PathEntry found;
  RomInstance_ForEachEntry(ri, FindPath, &found);
  if (!found.track) return;
  const u32 name = (u32)ri->name;
  if (const char* why = AnimTrack_Check(found.track, found.bytes)) {
    OSReport("SplinePathComponent - rom instance %08x: path is bad (%s), no path\n", name, why);
    return;
  }
  u32 offset = 0, keyBytes = 0;
  if (!PositionAt(found.track->keyType, &offset, &keyBytes) || 4u * found.track->keyWords < keyBytes) {
    OSReport("SplinePathComponent - rom instance %08x: path keys of type %u are no positions, no path\n", name,
             (unsigned)found.track->keyType);
    return;
  }
  u32 keys = AnimTrack_NumKeys(found.track);
  if (keys > (u32)kMaxPoints) {
    OSReport("SplinePathComponent - rom instance %08x: path of %u keys, the first %d taken\n", name, keys, kMaxPoints);
    keys = (u32)kMaxPoints;
  }
  for (u32 i = 0; i < keys; ++i) {
    maTimes[i] = AnimTrack_KeyTime(found.track, i);
    maPoints[i] = reinterpret_cast<const be_V*>(AnimTrack_Key(found.track, i) + offset)->get();
  }
  mNumPoints = (int)keys;
}

void SplinePathComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == Param(kAtOnMsg)) mOn = 1;
  if ((u32)msg == Param(kAtOffMsg)) mOn = 0;
}

// ---- Geometry ----------------------------------------------------------------------------------

V_t SplinePathComponent::WorldPoint(int i) const {
  const Mtx_t& m = mpContainer ? *mpContainer->GetWorldMtx() : IdentityMtx();
  V_t out;
  Mtx_MulV(&m, &maPoints[i], &out);
  return out;
}

V_t SplinePathComponent::SegmentDir(int i) const {
  if (mNumPoints < 2) return Vec(0, 0, 1);
  if (i < 0) i = 0;
  if (i > mNumPoints - 2) i = mNumPoints - 2;
  const V_t d = Sub(WorldPoint(i + 1), WorldPoint(i));
  const float l = Length(d);
  return l > 0.0f ? Scale(d, 1.0f / l) : Vec(0, 0, 1);
}

float SplinePathComponent::Closest(const V_t& p, int* segment, float* parameter, V_t* at) const {
  if (mNumPoints <= 0) return kNoDistance;
  *segment = 0;
  *parameter = maTimes[0];
  *at = WorldPoint(0);
  float best = LengthSq(Sub(p, *at));
  V_t a = *at;
  for (int i = 0; i + 1 < mNumPoints; ++i) {
    const V_t b = WorldPoint(i + 1), ab = Sub(b, a);
    const float len2 = LengthSq(ab);
    float u = len2 > 0.0f ? Dot(Sub(p, a), ab) / len2 : 0.0f;
    u = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
    const V_t q = Add(a, Scale(ab, u));
    const float d2 = LengthSq(Sub(p, q));
    if (d2 < best) {
      best = d2;
      *segment = i;
      *parameter = maTimes[i] + u * (maTimes[i + 1] - maTimes[i]);
      *at = q;
    }
    a = b;
  }
  return best;
}

float SplinePathComponent::GetSplinePosition(V_t* position, unsigned short& cursor) {
  int segment;
  float t;
  V_t at;
  if (Closest(*position, &segment, &t, &at) >= kNoDistance) return 0.0f;
  *position = at;
  cursor = (unsigned short)segment;
  return t;
}

void SplinePathComponent::GetSplineTangent(V_t* tangent, float parameter, unsigned short& cursor) {
  int segment = 0;
  while (segment + 2 < mNumPoints && parameter >= maTimes[segment + 1]) ++segment;
  cursor = (unsigned short)segment;
  *tangent = SegmentDir(segment);
}

void SplinePathComponent::GetPosVec(float parameter, V_t* out) {
  if (mNumPoints <= 0) {
    *out = Vec(0, 0, 0);
    return;
  }
  int segment = 0;
  while (segment + 2 < mNumPoints && parameter >= maTimes[segment + 1]) ++segment;
  if (mNumPoints == 1 || parameter <= maTimes[0]) {
    *out = WorldPoint(0);
    return;
  }
  const float span = maTimes[segment + 1] - maTimes[segment];
  float u = span > 0.0f ? (parameter - maTimes[segment]) / span : 1.0f;
  u = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
  const V_t a = WorldPoint(segment), b = WorldPoint(segment + 1);
  *out = Add(a, Scale(Sub(b, a), u));
}

float SplinePathComponent::GetDistanceToSpline(const V_t& point) {
  int segment;
  float t;
  V_t at;
  const float d2 = Closest(point, &segment, &t, &at);
  return d2 >= kNoDistance ? kNoDistance : std::sqrt(d2);
}

int SplinePathComponent::Joined(SplinePathComponent** out, int max) const {
  int n = 0;
  for (u32 at : {kAtStartLinks, kAtEndLinks}) {
    const u32 list = Param(at);
    if (!list) continue;
    const auto* header = fromGuest<const ComponentListHeader>(list);
    const u32 count = header->count;
    for (u32 i = 0; i < count && n < max; ++i) {
      ComponentContainer* c = ComponentContainerMgr::FindContainer((int)(u32)header->Items()[i]);
      auto* s = c ? static_cast<SplinePathComponent*>(c->GetComponentByType(kType)) : nullptr;
      if (s && s != this && s->mOn) out[n++] = s;
    }
  }
  return n;
}

SplinePathComponent* SplinePathComponent::FindNearestSpline(const V_t* point, unsigned short& cursor,
                                                            float* parameter, V_t* nearest) {
  SplinePathComponent* candidates[kMaxPoints + 1];
  int n = 0;
  if (mOn) candidates[n++] = this;
  n += Joined(candidates + n, kMaxPoints);
  SplinePathComponent* best = nullptr;
  bool bestBelow = false;
  float bestD2 = kNoDistance;
  int bestSegment = 0;
  float bestT = 0.0f;
  V_t bestAt = *point;
  for (int i = 0; i < n; ++i) {
    int segment;
    float t;
    V_t at;
    const float d2 = candidates[i]->Closest(*point, &segment, &t, &at);
    if (d2 >= kNoDistance) continue;
    // Ground under the point (or just above it) comes before a path overhead.
    const bool below = point->y - at.y >= -kAboveTolerance;
    if (best && (bestBelow && !below)) continue;
    if (best && bestBelow == below && !(d2 < bestD2)) continue;
    best = candidates[i];
    bestBelow = below;
    bestD2 = d2, bestSegment = segment, bestT = t, bestAt = at;
  }
  if (!best) {
    // Nothing with points: this path, and the point stays where it is.
    *nearest = *point;
    return this;
  }
  cursor = (unsigned short)bestSegment;
  *parameter = bestT;
  *nearest = bestAt;
  return best;
}

// ---- Ledges ------------------------------------------------------------------------------------

V_t SplinePathComponent::LedgeDir(bool start) const {
  if (mNumPoints < 2) return Vec(0, 0, 1);
  const V_t d = start ? Scale(SegmentDir(0), -1.0f) : SegmentDir(mNumPoints - 2);
  const V_t f = Flat(d);
  return LengthSq(f) > 0.0f ? f : Vec(0, 0, 1);
}

SplinePathComponent* SplinePathComponent::TestLedgeGrab(const V_t& probe, V_t& pos, V_t& dir, float radius, int) {
  SplinePathComponent* candidates[kMaxPoints + 1];
  int n = 0;
  if (mOn) candidates[n++] = this;
  n += Joined(candidates + n, kMaxPoints);
  const float r2 = radius * radius;
  for (int i = 0; i < n; ++i) {
    SplinePathComponent* s = candidates[i];
    if (s->mNumPoints <= 0) continue;
    for (bool start : {true, false}) {
      if (!s->Param(start ? kAtStartLedge : kAtEndLedge)) continue;
      const V_t end = s->WorldPoint(start ? 0 : s->mNumPoints - 1);
      if (LengthSq(Sub(probe, end)) > r2) continue;
      pos = end;
      dir = s->LedgeDir(start);
      return s;
    }
  }
  return nullptr;
}

void SplinePathComponent::GetLedgePosition(const V_t& probe, V_t& pos, V_t& dir, float) {
  if (mNumPoints <= 0) {
    pos = probe;
    dir = Vec(0, 0, 1);
    return;
  }
  if (Param(kAtStartLedge)) {
    pos = WorldPoint(0);
    const float dx = probe.x - pos.x, dz = probe.z - pos.z;
    if (dx * dx + dz * dz <= kStartReachSq) {
      dir = LedgeDir(true);
      return;
    }
  }
  pos = WorldPoint(mNumPoints - 1);
  dir = LedgeDir(false);
}

// ---- Factory -----------------------------------------------------------------------------------

SplinePathComponentFactory::SplinePathComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void SplinePathComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SplinePathComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SplinePathComponent::kType, (int)SplinePathComponent::kParamBytes,
                                  aSplinePathComponentStructDesc, SplinePathComponent::kNumParams);
}

Component* SplinePathComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new SplinePathComponent(name, container, params);
}
