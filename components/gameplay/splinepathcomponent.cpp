/*
 * Answers where a point lies on a curve that belongs to an object, and which joined spline or
 * ledge it should go to next. Init takes the curve from the container's ROM instance, and mpPath
 * stays null if there is none or its keys cannot be searched. Queries bring the point into the
 * object's space, search the track for a time, and turn that time back into a world position with
 * WorldAt. Links are object names looked up at each query, so FindNearestSpline and TestLedgeGrab
 * can move from one spline to another. The on flag, set by parameter, message or saved state,
 * decides which splines take part in those two.
 */
#include "components/gameplay/splinepathcomponent.h"

#include <cmath>
#include <initializer_list>

#include "anim/animtrack.h"
#include "core/bigendian.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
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

// A point counts for a spline when the spline is not more than this above it.
constexpr float kAboveTolerance = 0.15f;
// Nothing is better than this.
constexpr float kFar = 1.0e8f;
// The neighbouring keys searched around the caller's cursor.
constexpr int kWindow = 2;
// The probe holds a ledge start within this squared distance across.
constexpr float kStartReachSq = 1.0f;
constexpr u32 kLineStrip = 0xB0;
constexpr int kStripPoints = 16;

const Mtx_t& IdentityMtx() {
  static const Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

// A vector of no length gives zero instead of a division by zero; Tangent tests for that.
V_t Unit(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : Vec(0, 0, 0);
}

// The items of a list parameter (a guest address; 0 or no items: none).
const ComponentListHeader* List(u32 address) {
  if (!address) return nullptr;
  const auto* list = fromGuest<const ComponentListHeader>(address);
  // An empty list counts as none, which lets FindNearestSpline fall back to the links of the other
  // end.
  return (u32)list->count ? list : nullptr;
}

// The closest point of the track to the local point: 1 when found, as the search tells;
// the time and squared distance it measured (kFar when it measured nothing).
int Closest(const AnimTrack* path, const V_t& local, unsigned short* cursor, int window, float* time,
            float* distance) {
  *time = 0.0f;
  *distance = kFar;
  // The outputs are preset above, so a caller can tell a search that measured nothing by a
  // distance still at kFar.
  return AnimTrack_FindClosest(path, &local, cursor, window, time, distance);
}

}  // namespace

SplinePathComponent::SplinePathComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 SplinePathComponent::Param(u32 at) const { return be_load<u32>(mParams + at); }

// Without a container the path's own coordinates serve as world coordinates.
const Mtx_t& SplinePathComponent::WorldMtx() const {
  return mpContainer ? *mpContainer->GetWorldMtx() : IdentityMtx();
}

// The track's keys are in the object's space. Moving the one point there spares transforming the
// curve, and distances from the search are in that space too.
V_t SplinePathComponent::ToLocal(const V_t& p) const {
  Mtx_t inverse;
  Mtx_FastInverse(&inverse, &WorldMtx());
  V_t q;
  Mtx_MulV(&inverse, &p, &q);
  return q;
}

void SplinePathComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aSplinePathComponentStructDesc);
}

void SplinePathComponent::Init() {
  // Replaces the whole flag word, unlike PersistenceReset, which changes the on bit alone.
  mFlags = Param(kAtOnAtReset) ? kFlagOn : 0;
  const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr;
  mpPath = ri ? static_cast<const AnimTrack*>(static_cast<void*>(ri->path)) : nullptr;
  // The searches measure curves of positions: a track of other keys is no path.
  if (mpPath && !AnimKeyType_FindClosest(mpPath->keyType)) {
    OSReport("SplinePathComponent - %s: path keys of type %u are no positions, no path\n", Where(),
             (unsigned)mpPath->keyType);
    // A null path is a state the queries below handle, so a track of unsuitable keys is treated as
    // no track.
    mpPath = nullptr;
  }
}

void SplinePathComponent::Update(float dt) {
  Component::Update(dt);
  if (mFlags & kFlagDebug) RenderObj_AddCB(kDebugBin, 0, RenderCB, this, nullptr);
}

void SplinePathComponent::Message(int msg) {
  // An unset message parameter is zero and would otherwise match message 0.
  if (msg == 0) return;
  if ((u32)msg == Param(kAtOnMsg)) mFlags |= kFlagOn;
  // Not an else: when both parameters name the same message, the spline ends up off.
  if ((u32)msg == Param(kAtOffMsg)) mFlags &= (u16)~kFlagOn;
}

void* SplinePathComponent::PersistenceLoad(void* p) {
  // The saved word is 32 bits wide but only its low 16 bits are kept; every flag comes back, not
  // just the on bit.
  mFlags = (u16)be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

void* SplinePathComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mFlags);
  return static_cast<u8*>(p) + 4;
}

void SplinePathComponent::PersistenceReset() {
  if (Param(kAtOnAtReset))
    mFlags |= kFlagOn;
  else
    mFlags &= (u16)~kFlagOn;
}

// ---- Geometry ----------------------------------------------------------------------------------

float SplinePathComponent::GetStart() const {
  // A path without keys starts and stops at 0, so its span is 0 and FindNearestSpline must not
  // divide by it.
  return mpPath && AnimTrack_NumKeys(mpPath) ? AnimTrack_KeyTime(mpPath, 0) : 0.0f;
}

float SplinePathComponent::GetStop() const {
  const u32 n = mpPath ? AnimTrack_NumKeys(mpPath) : 0;
  return n ? AnimTrack_KeyTime(mpPath, n - 1) : 0.0f;
}

// The cursor is passed by value, so the caller's search position does not move. Returns false and
// leaves out alone when there is no path.
bool SplinePathComponent::WorldAt(float t, V_t* out, unsigned short cursor) {
  if (!mpPath) return false;
  float v[3] = {0.0f, 0.0f, 0.0f};
  float time = t;
  AnimTrack_Interp(mpPath, &cursor, &time, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(&WorldMtx(), &local, out);
  return true;
}

void SplinePathComponent::GetPosVec(float t, V_t* out, unsigned short cursor) {
  // Without a path: the object's place.
  if (!WorldAt(t, out, cursor)) *out = MtxRow(WorldMtx(), 3);
}

// Gives a direction of unit length. With no path, or where the derivative vanishes, it is (0, 0,
// 1), so callers need not handle a zero vector.
V_t SplinePathComponent::Tangent(float t, unsigned short& cursor) {
  if (!mpPath) return Vec(0, 0, 1);
  float d[3] = {0.0f, 0.0f, 0.0f};
  AnimTrack_InterpD(mpPath, &cursor, t, d);
  const V_t u = Unit(Vec(d[0], d[1], d[2]));
  return LengthSq(u) > 0.0f ? u : Vec(0, 0, 1);
}

V_t SplinePathComponent::Tangent(float t) {
  unsigned short cursor = 0;
  return Tangent(t, cursor);
}

void SplinePathComponent::GetSplineTangent(V_t* out, float t, unsigned short& cursor) { *out = Tangent(t, cursor); }

// Moves p onto the spline and returns the time there. The cursor is output only: the search starts
// from 0 whatever it held. Without a path, p and the cursor stay as they were and the result is 0.
float SplinePathComponent::GetSplinePosition(V_t* p, unsigned short& cursor) {
  if (!mpPath) return 0.0f;
  unsigned short c = 0;
  float t, d;
  Closest(mpPath, ToLocal(*p), &c, 0, &t, &d);
  // A point past an end goes to that end; only a search that measured nothing gives the
  // start.
  if (!(d < kFar)) {
    c = 0;
    t = GetStart();
  }
  cursor = c;
  WorldAt(t, p, c);
  return t;
}

// The value is a squared distance, so compare it with a squared radius. It is kFar when the search
// measured nothing, and kNoDistance without a path.
float SplinePathComponent::GetDistanceToSpline(const V_t& p) {
  if (!mpPath) return kNoDistance;
  unsigned short c = 0;
  float t, d;
  Closest(mpPath, ToLocal(p), &c, 0, &t, &d);
  return d;
}

SplinePathComponent* SplinePathComponent::Joined(u32 name) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name);
  // An object without a spline is passed over as a dead one is.
  return c ? static_cast<SplinePathComponent*>(c->GetComponentByType(kType)) : nullptr;
}

// Works in two passes. The first takes this spline near the cursor and the links of the nearer
// end, and picks by height under p. If none qualifies, the second picks the joined spline closest
// to p, then falls back to this one if it is on. On entry t and cursor are hints; when a spline is
// returned they belong to that spline, not to this one.
SplinePathComponent* SplinePathComponent::FindNearestSpline(const V_t* p, unsigned short& cursor, float& t,
                                                            V_t* outPos) {
  float best = kFar, bestT = 0.0f;
  SplinePathComponent* found = nullptr;
  unsigned short bestCursor = 0;
  V_t bestPos = {0, 0, 0};
  // A candidate counts when the spline is not more than the tolerance above p; the lowest wins.
  auto consider = [&](SplinePathComponent* s, float time, unsigned short c) {
    V_t at;
    s->WorldAt(time, &at, c);
    const float h = p->y - at.y;
    // With p at height 2, a spline at 2.1 gives h = -0.1 and still counts, while one at 2.2 does
    // not. The smallest h wins, so 2.1 beats a spline at 1.5. On a tie the earlier candidate
    // stays, and this spline is considered first.
    if (h < -kAboveTolerance || !(h < best)) return;
    best = h, found = s, bestT = time, bestCursor = c, bestPos = at;
  };

  float tt = t;
  bool hit = false;
  // An off spline is no candidate itself, yet its links are still followed below.
  if (IsOn() && mpPath) {
    unsigned short c = cursor;
    float time, d;
    if (Closest(mpPath, ToLocal(*p), &c, kWindow, &time, &d)) {
      hit = true;
      tt = time;
      consider(this, time, c);
    }
  }
  const float start = GetStart(), span = GetStop() - start;
  // The share of the path covered: from 0 to 4, time 1 gives 0.25 and selects the start links,
  // time 3 gives 0.75 and selects the end links.
  const float f = span > 0.0f ? (tt - start) / span : 0.0f;
  const ComponentListHeader* startList = List(Param(kAtStartLinks));
  const ComponentListHeader* endList = List(Param(kAtEndLinks));
  const ComponentListHeader* list;
  if (f < 0.5f) {
    if (!hit && mpPath) {
      // No hit near the cursor: the time snaps to the nearer end, to be used if this spline is the
      // last resort.
      tt = start;
      // This position survives only when the search ends with null; the other exits overwrite it.
      if (outPos) WorldAt(tt, outPos);
    }
    // The other end's links stand in when this end has none.
    list = startList ? startList : endList;
  } else {
    if (!hit && mpPath) {
      tt = GetStop();
      if (outPos) WorldAt(tt, outPos);
    }
    list = endList ? endList : startList;
  }
  const u32 n = list ? (u32)list->count : 0;
  for (u32 i = 0; i < n; ++i) {
    SplinePathComponent* s = Joined(list->Items()[i]);
    if (!s || !s->IsOn() || !s->mpPath) continue;
    unsigned short c = 0;
    float time, d;
    if (Closest(s->mpPath, s->ToLocal(*p), &c, 0, &time, &d)) consider(s, time, c);
  }
  if (found) {
    cursor = bestCursor;
    t = bestT;
    if (outPos) *outPos = bestPos;
    return found;
  }

  // No spline below p: the joined spline nearest to it, else this one.
  float nearest = kFar;
  for (u32 i = 0; i < n; ++i) {
    SplinePathComponent* s = Joined(list->Items()[i]);
    if (!s || !s->IsOn() || !s->mpPath) continue;
    unsigned short c = 0;
    float time, d;
    Closest(s->mpPath, s->ToLocal(*p), &c, 0, &time, &d);
    // The search's return value is ignored here. One that measured nothing leaves d at kFar, which
    // is not below nearest, so it drops out by itself.
    if (!(d < nearest)) continue;
    nearest = d, found = s, tt = time;
  }
  if (!found && IsOn()) found = this;
  // The old cursor may belong to another track, so it starts again from 0.
  cursor = 0;
  if (!found) return nullptr;
  // A spline without a path leaves the point where it was, at time 0.
  if (!found->mpPath) {
    t = 0.0f;
    if (outPos) *outPos = *p;
    return found;
  }
  t = tt;
  if (outPos) found->WorldAt(tt, outPos);
  return found;
}

// ---- Ledges ------------------------------------------------------------------------------------

bool SplinePathComponent::LedgeEnd(const V_t& p, float radius, V_t& outPos, V_t& outDir) {
  if (!mpPath) return false;
  // Squared once so that the tests need no square root. The start is tried before the end and wins
  // when both are in reach; on false, outPos and outDir are untouched.
  const float r2 = radius * radius;
  V_t at;
  if (Param(kAtStartLedge) && WorldAt(GetStart(), &at) && LengthSq(Sub(p, at)) <= r2) {
    outPos = at;
    // The tangent at the start points along the path, so it is turned round to point off it, as
    // the end's tangent already does.
    outDir = Scale(Tangent(GetStart()), -1.0f);
    return true;
  }
  if (Param(kAtEndLedge) && WorldAt(GetStop(), &at) && LengthSq(Sub(p, at)) <= r2) {
    outPos = at;
    outDir = Tangent(GetStop());
    return true;
  }
  return false;
}

SplinePathComponent* SplinePathComponent::TestLedgeGrab(const V_t& p, V_t& outPos, V_t& outDir, float radius,
                                                        int skipOwn) {
  if (!skipOwn && IsOn() && mpPath) {
    // A copy, because GetSplinePosition overwrites the point it is given.
    V_t q = p;
    unsigned short c = 0;
    GetSplinePosition(&q, c);
    // A point level with this spline ends the whole test, joined ledges included: p at 1.0 with
    // the spline at 1.1 gives null, while at 1.3 the test goes on.
    if (std::fabs(p.y - q.y) < kAboveTolerance) return nullptr;
    if (LedgeEnd(p, radius, outPos, outDir)) return this;
  }
  for (u32 at : {kAtStartLinks, kAtEndLinks}) {
    const ComponentListHeader* list = List(Param(at));
    const u32 n = list ? (u32)list->count : 0;
    for (u32 i = 0; i < n; ++i) {
      SplinePathComponent* s = Joined(list->Items()[i]);
      // No path check is needed, since LedgeEnd returns false without one.
      if (s && s->IsOn() && s->LedgeEnd(p, radius, outPos, outDir)) return s;
    }
  }
  return nullptr;
}

void SplinePathComponent::GetLedgePosition(const V_t& p, V_t& outPos, V_t& outDir, float) {
  if (!mpPath) {
    outPos = p;
    outDir = Vec(0, 0, 1);
    return;
  }
  if (Param(kAtStartLedge)) {
    WorldAt(GetStart(), &outPos);
    const float dx = p.x - outPos.x, dz = p.z - outPos.z;
    // Height is left out: 0.6 and 0.7 across give 0.85, within reach however high p is. Anything
    // further goes to the end of the path, whether or not that end is marked as a ledge.
    if (dx * dx + dz * dz <= kStartReachSq) {
      outDir = Scale(Tangent(GetStart()), -1.0f);
      return;
    }
  }
  WorldAt(GetStop(), &outPos);
  outDir = Tangent(GetStop());
}

// ---- Debug drawing -----------------------------------------------------------------------------

void SplinePathComponent::PrintConnections(u32 address) {
  const ComponentListHeader* list = List(address);
  const u32 n = list ? (u32)list->count : 0;
  for (u32 i = 0; i < n; ++i) {
    SplinePathComponent* s = Joined(list->Items()[i]);
    if (!s || !s->mpPath) continue;
    // Splines that are off are drawn too, in another colour, so that a broken connection can be
    // seen.
    if (s->IsOn())
      glColor4f(0.75f, 0.3f, 0.75f, 1.0f);
    else
      glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    // Sixteen points span fifteen steps, so the last lands on the stop time: from 0 to 3 the step
    // is 0.2.
    const float start = s->GetStart(), step = (s->GetStop() - start) / (float)(kStripPoints - 1);
    glBegin(kLineStrip);
    for (int k = 0; k < kStripPoints; ++k) {
      V_t at;
      s->WorldAt(start + step * (float)k, &at);
      glVertex3f(at.x, at.y, at.z);
    }
    glEnd();
  }
}

// ---- Factory -----------------------------------------------------------------------------------

SplinePathComponentFactory::SplinePathComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void SplinePathComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SplinePathComponent::kType, this);
  // Registers the same table that LoadParams reads, so the layout known to the archetypes matches
  // mParams.
  ArchetypeMgr::RegisterComponent(SplinePathComponent::kType, (int)SplinePathComponent::kParamBytes,
                                  aSplinePathComponentStructDesc, SplinePathComponent::kNumParams);
}

Component* SplinePathComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new SplinePathComponent(name, container, params);
}
