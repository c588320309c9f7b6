#include "ai/aipopulousmgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "ai/aiavoidcomponent.h"
#include "ai/aicallrecord.h"
#include "ai/aiclassdesc.h"
#include "ai/aicreatecomponent.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "components/gameplay/zonecomponent.h"
#include "core/qorncrc32.h"
#include "core/qornrand.h"
#include "core/reversecrc32mgr.h"
#include "person/personsim.h"
#include "platform/os/os.h"
#include "player/vehicle.h"
#include "render/varnis.h"
#include "resources/descmgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

AiPopulousMgr* AiPopulousMgr::spAiPopulousMgr = nullptr;

// The ids are constants in the class, so a name and a number that no longer match stop the build.
static_assert(AiPopulousMgr::kIdFare == CrcExact("popfare") && AiPopulousMgr::kIdPed == CrcExact("popped") &&
              AiPopulousMgr::kIdCar == CrcExact("popcar") && AiPopulousMgr::kTableName == CrcExact("aipopulousmgr"));

namespace {

// Section flags.
constexpr u8 kClosedToTraffic = 0x02, kPlusWalkClosed = 0x04, kMinusWalkClosed = 0x08;
constexpr f32 kRandomAcross = -1.0f;  // a random point across the sidewalk

// The pedestrian-set and car-set zones set the targets and the fare rate.
const ZoneCrowdCalls kZoneCrowdCalls = {
    AiPopulousMgr::SetTargetPeds,
    AiPopulousMgr::SetTargetFares,
    AiPopulousMgr::SetTargetCars,
    [](float rate) {
      // A rate can arrive with no manager present, so the pointer is tested here, as SetTarget()
      // does for the counts.
      if (AiPopulousMgr* m = AiPopulousMgr::spAiPopulousMgr) m->mFareRate = rate;
    },
};
// The comma expression is there for its side effect: initialising this constant at start-up hands
// the table's address to the zone code. The table has static storage, so the pointer stays valid
// while the program runs.
[[maybe_unused]] const bool kCrowdCallsHanded = (ZoneComponent_pCrowdCalls = &kZoneCrowdCalls, true);

NomvexClassTable gClassTable;

// Unsigned, so that a remainder taken from it can't be negative and can serve as an index.
u32 Rand() { return (u32)QornRand_Rand(); }
// (rand() mod 10001) x 0.0001.
f32 Fraction() { return (f32)(Rand() % 10001) * 0.0001f; }

V_t Add(V_t a, V_t b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Sub(V_t a, V_t b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V_t Scale(V_t a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 Dot(V_t a, V_t b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 Length(V_t a) { return std::sqrt(Dot(a, a)); }
V_t Cross(V_t a, V_t b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by its length.
V_t Unit(V_t a) {
  const f32 l = Length(a);
  return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

// A 0..n - 1 whole part of a float that may be negative, huge or NaN (no float to unsigned
// conversion of a negative value).
int Square(f32 v, int n) {
  // Values off the grid stay recognisable: with n at 10, 3.7 gives 3, -0.2 gives -1 and 12 gives
  // 10. NaN fails the first comparison and gives 0. The caller clamps its loops to the grid.
  if (!(v >= 0.0f)) return v < 0.0f ? -1 : 0;
  return v >= (f32)n ? n : (int)v;
}

// The section of a road id and its road map (null when its block is not loaded).
const MapRoadSection* Section(u32 id, MapRoadData** road) {
  *road = nullptr;
  // One bit tells intersection ids from section ids, so a caller holding either sort gets null for
  // an intersection.
  if (id == kAiMapNone || (id & kRoadIntersectionBit)) return nullptr;
  return MapRoad_FindSection(id, road);
}

V_t Pt(const MapRoadData* r, u32 first, u32 i) { return MapRoad_Point(r, first, i); }
// Lane point i of a section: centre + side x 2.0 x lane.
V_t LanePoint(const MapRoadData* r, const MapRoadSection* s, u32 i, int lane) {
  // Lane -4 lies 8 side vectors toward the minus side; lane 0 is the centre line itself.
  return Add(Pt(r, s->centre, i), Scale(Pt(r, s->side, i), 2.0f * (f32)lane));
}
V_t Forward(u32 road, u32 segment, int direction) {
  // Starts at zero so that a call which writes nothing still leaves a defined value.
  V_t f = {0, 0, 0};
  MapRoad_GetForward(&f, road, segment, direction);
  return f;
}
V_t SideWalkPos(u32 road, u32 point, int side) {
  V_t p = {0, 0, 0};
  MapRoad_GetRandomSideWalkPos(&p, road, point, side, kRandomAcross);
  return p;
}

// A car's lane and direction on a section: one of the lanes driven one way or the other,
// at random; false when the section has none.
bool ChooseLane(const MapRoadSection* s, u8* direction, s8* lane) {
  // laneKinds holds five 3-bit slots from the low end up, and bit 15 marks a narrow section. Kind
  // 1 runs in direction 0, kind 2 in direction 1, and other kinds are skipped. For example 0x2001
  // has kind 1 in slot 0 and kind 2 in slot 4, which offers lane -4 in direction 0 and lane 4 in
  // direction 1.
  static constexpr int kLanes[5] = {-4, -2, 0, 2, 4};
  const u32 kinds = (u16)s->laneKinds;
  const bool narrow = (kinds & 0x8000) != 0;
  u8 dirs[5];
  s8 lanes[5];
  int n = 0;
  for (int slot = 0; slot < 5; ++slot) {
    const u32 kind = (kinds >> (3 * slot)) & 7;
    if (kind != 1 && kind != 2) continue;
    int l = kLanes[slot];
    // Narrow sections draw the lanes one step toward the centre: -4 becomes -3 and 2 becomes 1,
    // while the centre lane stays.
    if (narrow && l != 0) l += l > 0 ? -1 : 1;
    dirs[n] = kind == 1 ? 0 : 1;
    lanes[n++] = (s8)l;
  }
  if (n == 0) return false;
  const int pick = (int)(Rand() % (u32)n);
  *direction = dirs[pick];
  *lane = lanes[pick];
  return true;
}

// The sidewalk side a pedestrian takes on a section: -2 or +2 where both are open (at
// random), the open one otherwise, 0 when both are closed.
s8 OpenSide(const MapRoadSection* s) {
  const bool plus = !(s->flags & kPlusWalkClosed), minus = !(s->flags & kMinusWalkClosed);
  if (plus && minus) return Fraction() < 0.5f ? 2 : -2;
  // 0 can't be mistaken for a side, and AiDummyUpdate() drops an exit that yields it.
  return plus ? 2 : minus ? -2 : 0;
}

// The placement matrix of a car: right = up x forward, up = forward x right, forward, place.
Mtx_t CarMatrix(const AiPopulousMgr::AiDummy* d) {
  // Forward (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0). Up is derived from right rather than
  // taken as (0, 1, 0), so the axes stay at right angles on a slope.
  const V_t right = Unit(Cross(V_t{0, 1, 0}, d->forward));
  const V_t up = Unit(Cross(d->forward, right));
  Mtx_t m;
  const V_t rows[4] = {right, up, d->forward, d->position};
  for (int r = 0; r < 4; ++r) {
    m.m[4 * r + 0] = rows[r].x;
    m.m[4 * r + 1] = rows[r].y;
    m.m[4 * r + 2] = rows[r].z;
    // The last column is 0 for the three axes and 1 for the place, so translation applies to
    // points only.
    m.m[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  return m;
}

VM::VMObject* GlobalObject(u32 name) {
  const VM::VarType* v = VM::GetVar(name);
  return v ? VM::GetObject(v) : nullptr;
}

const VM::VarType* Arg1(int nargs) {
  // Stands in for a missing argument, so callers can read the result without a null test.
  static const VM::VarType kNil = {};
  return nargs > 1 ? &VM::mpStack[1] : &kNil;
}

int ArgCount(int nargs) {
  const VM::VarType* v = Arg1(nargs);
  // A value that isn't a number counts as 0, which switches the kind off in SetTarget().
  return v->type == VM::TYPE_NUMBER ? AiPopulous_Count(VM::GetNumber(v)) : 0;
}

// Sets or clears a kind's two bits (switched off and stopped) from a truth argument.
void Spawn(int nargs, u8 bits) {
  AiPopulousMgr* m = AiPopulousMgr::spAiPopulousMgr;
  if (!m) return;
  // True clears both bits, but leaves the target alone: a kind with target 0 still gets no agents,
  // because its count is never below 0.
  if (VM::Truth(Arg1(nargs)))
    m->mFlags &= (u8)~bits;
  else
    m->mFlags |= bits;
}

void FillClass(VM::VMObject* table) {
  struct Method {
    const char* name;
    int nargs;
    VM::Native native;
  };
  static const Method kMethods[] = {
      {"setaiclass", 2, AiPopulousMgr::DSetAiClass},        {"numberofpeds", 2, AiPopulousMgr::DNumberOfPeds},
      {"numberoffares", 2, AiPopulousMgr::DNumberOfFares},  {"numberofcars", 2, AiPopulousMgr::DNumberOfCars},
      {"spawnpeds", 2, AiPopulousMgr::DSpawnPedestrians},   {"spawnfares", 2, AiPopulousMgr::DSpawnFares},
      {"spawncars", 2, AiPopulousMgr::DSpawnTraffic},       {"clrpeds", 1, AiPopulousMgr::DClearPedestrians},
      {"clrcars", 1, AiPopulousMgr::DClearTraffic},
  };
  for (const Method& m : kMethods) {
    char global[48];
    // Each method is also set as a global under its full name, such as aipopulousmgr_numberofpeds,
    // beside its entry in the class table.
    std::snprintf(global, sizeof global, "aipopulousmgr_%s", m.name);
    if (VM::VMObject* fn = DScriptMgr::AddClassFunction(table, m.name, global, m.nargs, m.native, nullptr)) {
      VM::VarType v;
      VM::SetObject(&v, fn);
      VM::SetVar(Str_Crc32(global), &v);
    }
  }
}

}  // namespace

int AiPopulous_Count(float v) {
  // NaN is the one value unequal to itself. It and values beyond the range of int are caught
  // first, since converting them is undefined in C++. 3.9 gives 3, and 1e10 gives the largest int,
  // which SetTarget() then cuts to its maximum.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return (int)v;
}

// ---- Life -------------------------------------------------------------------------------------

AiPopulousMgr::AiPopulousMgr() {
  mpDummies = new (std::nothrow) AiDummy[kNumDummies]();
  // All dummies start on the free list. If the allocation failed the loop doesn't run, and
  // Create() discards the manager.
  for (int i = 0; mpDummies && i < kNumDummies; ++i) mapFree[mFreeCount++] = &mpDummies[i];
  mpCarClass = static_cast<const AiClassDesc*>(DescMgr::FindID(kCarClass, -1));
  mpFareClass = static_cast<const AiClassDesc*>(DescMgr::FindID(kFareClass, -1));
  mpPedClass = static_cast<const AiClassDesc*>(DescMgr::FindID(kPedClass, -1));
  Corvanth::ReverseCrc32Mgr* names = Corvanth::ReverseCrc32Mgr::Instance();
  names->Add("popfare");
  names->Add("popped");
  names->Add("popcar");
  // The script table needs a running VM and is built once; the test keeps a table that is already
  // made from being filled again.
  if (!gClassTable.IsMade() && VM::IsCreated()) {
    if (VM::VMObject* table = gClassTable.Get(FillClass)) {
      VM::VarType v;
      VM::SetObject(&v, table);
      VM::SetVar(kTableName, &v);
      names->Add("aipopulousmgr");
    }
  }
}

AiPopulousMgr::~AiPopulousMgr() { delete[] mpDummies; }

AiPopulousMgr* AiPopulousMgr::Create() {
  AiCallRecord::Note("AiPopulousMgr::Create");
  // The AI's components come with the AI.
  AiCreateComponentFactoryForceLink();
  AiAvoidComponentFactoryForceLink();
  if (!spAiPopulousMgr) {
    AiPopulousMgr* m = new (std::nothrow) AiPopulousMgr;
    // The constructor can't report a failed allocation, so its result is tested here. With the
    // pointer left null, a later call tries again.
    if (m && !m->mpDummies) {
      delete m;
      m = nullptr;
    }
    if (!m) OSReport("AiPopulousMgr::Create - no memory for the crowd\n");
    spAiPopulousMgr = m;
  }
  return spAiPopulousMgr;
}

void AiPopulousMgr::Destroy() {
  AiCallRecord::Note("AiPopulousMgr::Destroy");
  if (!spAiPopulousMgr) return;
  gClassTable.Destroy();
  delete spAiPopulousMgr;
  spAiPopulousMgr = nullptr;
}

void AiPopulousMgr::Update(float dt) {
  AiCallRecord::Note("AiPopulousMgr::Update");
  AiPopulousMgr* m = spAiPopulousMgr;
  if (!m) return;
  // The time is kept for the step length in AiDummyUpdate(). A time of zero ends here, so such a
  // frame spawns, frees and promotes nothing.
  m->mFrameTime = dt;
  if (dt == 0.0f) return;
  m->UpdateInt();
}

// ---- Counts and targets ---------------------------------------------------------------------

void AiPopulousMgr::LowerCount(int kind) {
  AiPopulousMgr* m = spAiPopulousMgr;
  if (!m) return;
  u8* count = kind == kKindPedestrian ? &m->mPedestrians
              : kind == kKindFare     ? &m->mFares
              : kind == kKindCar      ? &m->mCars
                                      : nullptr;
  // Without the test for 0 the unsigned byte would wrap to 255, and the kind would look full to
  // AiDummyTransform2Ai().
  if (count && *count > 0) --*count;
}

void AiPopulousMgr::SetBudgets() {
  // Budgets limit dummies, not agents, and scale with the targets: 10 pedestrians and 5 fares make
  // 15 of 30, a budget of 50. At 30 or more the budget is 100.
  mPedBudget = (u8)(100.0f * std::min(1.0f, (f32)(mTargetPeds + mTargetFares) / 30.0f));
  mCarBudget = (u8)(100.0f * std::min(1.0f, (f32)mTargetCars / 30.0f));
}

namespace {
// Stores min(n, 30) (0 for n below 1) and switches the kind off or on.
void SetTarget(int n, u8 AiPopulousMgr::*target, u8 offBit) {
  AiPopulousMgr* m = AiPopulousMgr::spAiPopulousMgr;
  if (!m) return;
  // Clamped before the cast, so that a large script value can't wrap in the byte.
  m->*target = (u8)(n < 1 ? 0 : std::min(n, AiPopulousMgr::kMaxTarget));
  if (n < 1)
    m->mFlags |= offBit;
  else
    m->mFlags &= (u8)~offBit;
}
}  // namespace

void AiPopulousMgr::SetTargetPeds(int n) {
  // The target has to be stored first, as SetBudgets() computes from the stored values. Only the
  // off bit changes here; a stop set through Spawn() stays in force.
  SetTarget(n, &AiPopulousMgr::mTargetPeds, kPedsOff);
  if (spAiPopulousMgr) spAiPopulousMgr->SetBudgets();
}

void AiPopulousMgr::SetTargetFares(int n) {
  // Fares start out as pedestrian dummies, so this target counts toward the pedestrian budget.
  SetTarget(n, &AiPopulousMgr::mTargetFares, kFaresOff);
  if (spAiPopulousMgr) spAiPopulousMgr->SetBudgets();
}

void AiPopulousMgr::SetTargetCars(int n) {
  SetTarget(n, &AiPopulousMgr::mTargetCars, kCarsOff);
  if (spAiPopulousMgr) spAiPopulousMgr->SetBudgets();
}

// ---- Script -----------------------------------------------------------------------------------

void AiPopulousMgr::DSetAiClass(int nargs, int result) {
  if (AiPopulousMgr* m = spAiPopulousMgr) {
    const VM::VarType* v = Arg1(nargs);
    // The payload is the id of a class description. Any other type of argument clears the class,
    // and pedestrians created from then on are requested with a null one.
    const u32 name = v->type == VM::TYPE_USERDATA ? v->payload : 0;
    m->mpPedClass = name ? static_cast<const AiClassDesc*>(DescMgr::FindID(name, -1)) : nullptr;
  }
  VM::ReturnNil(result);
}

void AiPopulousMgr::DNumberOfPeds(int nargs, int result) {
  SetTargetPeds(ArgCount(nargs));
  VM::ReturnNil(result);
}

void AiPopulousMgr::DNumberOfFares(int nargs, int result) {
  SetTargetFares(ArgCount(nargs));
  VM::ReturnNil(result);
}

void AiPopulousMgr::DNumberOfCars(int nargs, int result) {
  SetTargetCars(ArgCount(nargs));
  VM::ReturnNil(result);
}

void AiPopulousMgr::DSpawnPedestrians(int nargs, int result) {
  Spawn(nargs, kPedsBlocked);
  VM::ReturnNil(result);
}

void AiPopulousMgr::DSpawnFares(int nargs, int result) {
  Spawn(nargs, kFaresBlocked);
  VM::ReturnNil(result);
}

void AiPopulousMgr::DSpawnTraffic(int nargs, int result) {
  Spawn(nargs, kCarsBlocked);
  VM::ReturnNil(result);
}

void AiPopulousMgr::DClearPedestrians(int, int result) {
  // Fares are a kind of their own, so clearing the people on foot takes two calls.
  AiSpatialMgr::AiRemove((unsigned char)kKindPedestrian);
  AiSpatialMgr::AiRemove((unsigned char)kKindFare);
  VM::ReturnNil(result);
}

void AiPopulousMgr::DClearTraffic(int, int result) {
  AiSpatialMgr::AiRemove((unsigned char)kKindCar);
  VM::ReturnNil(result);
}

// ---- Dummies ----------------------------------------------------------------------------------

AiPopulousMgr::AiDummy* AiPopulousMgr::TakeDummy(u8 kind) {
  // Needs mFreeCount above 0, which the spawn loop tests before each call. The dummy is wiped to
  // its defaults, so nothing of its last use remains, and it joins the end of the active list.
  AiDummy* d = mapFree[--mFreeCount];
  mapFree[mFreeCount] = nullptr;
  *d = AiDummy{};
  d->kind = kind;
  d->state = kStateMoving;
  mapActive[mActiveCount++] = d;
  (kind == kKindCar ? mCarDummies : mPedDummies)++;
  return d;
}

void AiPopulousMgr::FreeDummy(int index) {
  AiDummy* d = mapActive[index];
  if (d->kind == kKindCar) {
    if (mCarDummies) --mCarDummies;
  } else if (mPedDummies) {
    --mPedDummies;
  }
  d->kind = kKindNone;
  // The last active entry fills the gap, so order isn't kept: freeing index 0 of A B C leaves C B.
  // A loop that frees and continues must run from the end down, where the entry moved in has
  // already had its turn.
  mapActive[index] = mapActive[mActiveCount - 1];
  mapActive[--mActiveCount] = nullptr;
  mapFree[mFreeCount++] = d;
}

void AiPopulousMgr::UpdateInt() {
  if (mFreeCount > 0) AiDummySpawn();
  const AiSpatialMgr* spatial = AiSpatialMgr::spAiSpatialMgr;
  const V_t eye = Varnis_CamEye;
  bool promoted = false;
  for (int i = mActiveCount - 1; i >= 0; --i) {
    AiDummy* d = mapActive[i];
    // Height is left out, so a camera high above the road doesn't free the dummies below it.
    const V_t away = {d->position.x - eye.x, 0.0f, d->position.z - eye.z};
    if (Length(away) > kFreeDistance) {
      FreeDummy(i);
      continue;
    }
    // At most one promotion a frame, and only while an agent is free. With a forward speed below
    // 0.5 the dummy must not be heading away from the camera: away (0, 0, 1) with forward (0, 0,
    // -1) gives -1 and passes, while forward (0, 0, 1) gives 1 and fails. The transform comes last
    // because it creates the agent.
    if (!promoted && spatial && spatial->mFreeCount > 0 &&
        (spatial->mForwardSpeed >= 0.5f || Dot(Unit(away), d->forward) <= 0.0f) && AiDummyCheck(d) &&
        AiDummyTransform2Ai(i)) {
      promoted = true;
      // The agent takes over from here, so the dummy must not go on moving beside it.
      FreeDummy(i);
      continue;
    }
    if (!AiDummyUpdate(i)) FreeDummy(i);
  }
}

// Puts a car dummy between lane points j and j + 1. Its lane and direction must be set before the
// call, since the points, heading and target follow from them.
bool AiPopulousMgr::PlaceCar(AiDummy* d, u32 road, u32 j) {
  MapRoadData* r = nullptr;
  const MapRoadSection* s = Section(road, &r);
  if (!s) return false;
  const V_t a = LanePoint(r, s, j, d->lane), b = LanePoint(r, s, j + 1, d->lane);
  const V_t ab = Sub(b, a);
  const f32 len = Length(ab);
  const V_t dir = Unit(ab);
  // Cars start at multiples of 10 along the lane: a length of 35 gives a remainder of 0, 1 or 2,
  // raised to at least 1, hence 10 or 20. The threshold keeps the divisor above 0. A shorter
  // segment uses its middle, so 8 gives 4.
  const f32 t = len > 11.0f ? 10.0f * (f32)std::max(1u, Rand() % (u32)(len / 10.0f)) : 0.5f * len;
  d->position = Add(a, Scale(dir, t));
  d->road = road;
  d->segment = (u8)j;
  d->forward = Forward(road, j, d->direction);
  d->target = d->direction == 0 ? b : a;
  return true;
}

// Picks random segments from the grid squares around the camera and puts dummies on them until
// kMaxSpawns is used up or a single free dummy is left. Without a road map for the camera's block
// it does nothing.
void AiPopulousMgr::AiDummySpawn() {
  const AiMapHeader* block = MapCellMgr::GetCell(&Varnis_CamEye);
  const MapRoadData* road = block ? MapCellMgr::GetCellRoad((u32)block->cellId) : nullptr;
  if (!road) return;
  const f32 width = (f32)block->box[3] - (f32)block->box[0], depth = (f32)block->box[5] - (f32)block->box[2];
  // Rounding up gives a partly filled square at the edge its own column: a width of 2.5 squares
  // makes 3.
  const int nx = (int)std::min(65535.0, std::ceil(std::ceil((double)width) / kRoadGridSquare));
  const int nz = (int)std::min(65535.0, std::ceil(std::ceil((double)depth) / kRoadGridSquare));
  const int cx = Square((Varnis_CamEye.x - (f32)block->box[0]) / kRoadGridSquare, nx);
  const int cz = Square((Varnis_CamEye.z - (f32)block->box[2]) / kRoadGridSquare, nz);
  // Sized for the whole square of cells within reach, so the loops below can't overrun it.
  MapRoadBucket* buckets[(2 * kSpawnReach + 1) * (2 * kSpawnReach + 1)];
  u32 numBuckets = 0;
  // The clamps keep the walk on the grid even when the camera's square came out as -1 or nx. Empty
  // buckets are left out, so the remainder by count below can't divide by zero.
  for (int z = std::max(0, cz - kSpawnReach); z <= std::min(nz - 1, cz + kSpawnReach); ++z)
    for (int x = std::max(0, cx - kSpawnReach); x <= std::min(nx - 1, cx + kSpawnReach); ++x)
      if (MapRoadBucket* b = MapRoad_GridBucket(road, (u32)(z * nx + x)); b && (u16)b->count)
        buckets[numBuckets++] = b;
  if (!numBuckets) return;

  const u32 cell = (u32)block->cellId;
  int spawned = 0;
  while (spawned < kMaxSpawns && mFreeCount > 1) {
    const MapRoadBucket* b = buckets[Rand() % numBuckets];
    u32 index = 0, numSegments = 0;
    const u8* segments = MapRoad_BucketEntry(b, Rand() % (u32)(u16)b->count, &index, &numSegments);
    const MapRoadSection* s = MapRoad_Section(road, index);
    if (!s || !numSegments) {
      // A useless pick costs five, so that a run of them ends the loop instead of holding it for
      // ever.
      spawned += 5;
      continue;
    }
    // Segment numbers are stored as big-endian 16-bit values, two bytes apart.
    const u32 j = be_load<u16>(segments + 2 * (Rand() % numSegments));
    const u32 id = cell | index;
    const f32 span = Length(Sub(Pt(road, s->centre, j + 1), Pt(road, s->centre, j)));
    // One try for each full 10 of length and one more: a span of 35 gives 4 tries, each of which
    // may add a car and a pedestrian.
    int tries = (int)(span / 10.0f) + 1;
    bool anything = false;
    for (; tries > 0 && mFreeCount > 1; --tries) {
      u8 direction = 0;
      s8 lane = 0;
      // ChooseLane() comes last because it draws a random number and fills in both results; false
      // means that the section has no lane to drive on.
      if (mCarDummies < mCarBudget && !(s->flags & kClosedToTraffic) && ChooseLane(s, &direction, &lane)) {
        AiDummy* d = TakeDummy(kKindCar);
        d->direction = direction;
        d->lane = lane;
        PlaceCar(d, id, j);
        ++spawned;
        anything = true;
      }
      // The car above may have taken a dummy, so the free count is tested again. Leaving out
      // sections with both sidewalks closed lets the choice of side below rely on one being open.
      if (mFreeCount > 1 && mPedDummies < mPedBudget &&
          (s->flags & (kPlusWalkClosed | kMinusWalkClosed)) != (kPlusWalkClosed | kMinusWalkClosed)) {
        AiDummy* d = TakeDummy(kKindPedestrian);
        ++spawned;
        anything = true;
        d->direction = Fraction() < 0.5f ? 1 : 0;
        d->lane = (s->flags & kPlusWalkClosed) ? -2 : (s->flags & kMinusWalkClosed) ? 2 : Fraction() < 0.5f ? 2 : -2;
        // The line runs from the outer edge at j to the inner edge at j + 1, each end shifted by
        // one side vector, so dummies at different distances also stand at different places across
        // the sidewalk.
        const V_t side0 = Pt(road, s->side, j), side1 = Pt(road, s->side, j + 1);
        V_t a, bEnd;
        if (d->lane == -2) {
          a = Add(Pt(road, s->outerMinus, j), side0);
          bEnd = Sub(Pt(road, s->innerMinus, j + 1), side1);
        } else {
          a = Sub(Pt(road, s->outerPlus, j), side0);
          bEnd = Add(Pt(road, s->innerPlus, j + 1), side1);
        }
        const V_t ab = Sub(bEnd, a);
        const f32 len = Length(ab);
        // Places are 2 apart: a length of 9 gives 0, 2, 4 or 6. Below 2 the divisor would be 0, so
        // a short segment uses its middle.
        const f32 t = len > 2.0f ? 2.0f * (f32)(Rand() % (u32)(len * 0.5f)) : 0.5f * len;
        d->position = Add(a, Scale(Unit(ab), t));
        d->road = id;
        d->segment = (u8)j;
        d->forward = Forward(id, j, d->direction);
        d->target = SideWalkPos(id, d->direction == 0 ? j + 1 : j, d->lane);
      }
    }
    if (!anything) spawned += 5;
  }
}

// Decides whether an agent may appear at the dummy's place now. Once the distance test passes,
// inView and level record how the place lies to the view; promotion and beaming read them right
// after this call.
int AiPopulousMgr::AiDummyCheck(AiDummy* d) {
  const AiSpatialMgr* s = AiSpatialMgr::spAiSpatialMgr;
  if (!s) return 0;
  int nearCells, far, outOfView, inner;
  f32 viewMargin, bandMargin, laneRadius;
  if (d->kind == kKindPedestrian) {
    nearCells = 1;
    far = s->Limit(AiSpatialMgr::kPedLimit);
    outOfView = s->Limit(AiSpatialMgr::kPedOffScreenLimit);
    inner = far - 2;
    viewMargin = 2.0f, bandMargin = 10.0f, laneRadius = 0.6f;
  } else if (d->kind == kKindCar) {
    nearCells = 2;
    far = s->Limit(AiSpatialMgr::kCarLimit);
    outOfView = s->Limit(AiSpatialMgr::kCarOffScreenLimit);
    inner = far - 4;
    viewMargin = 5.0f, bandMargin = 15.0f, laneRadius = 10.0f;
  } else {
    return 0;
  }
  short dx = 0, dz = 0;
  AiSpatialMgr::DeltaPos2Cam(&d->position, &dx, &dz);
  const V_t p = {d->position.x, d->position.y + 1.0f, d->position.z};
  const f32 e = s->mSideSpeed;
  int band = 0;
  // A positive side is outside a plane, and the first plane that leaves the dummy beyond the
  // margin decides. At a side speed of 0, a pedestrian 5 outside gets band 1 and one 12 outside
  // gets band 2; band 0 is in view. A higher speed widens both margins.
  for (const FrustumPlane& fp : Varnis_ScreenFrustum.planes) {
    const f32 side = Dot(fp.plane.normal, p) - fp.plane.d;
    if (side > viewMargin + e) {
      band = side < bandMargin + e ? 1 : 2;
      break;
    }
  }
  const int m = std::max(dx, dz);
  const bool isNear = dx < nearCells && dz < nearCells;
  bool pass;
  if (band == 0) {
    // In view only the outer ring of cells passes, so that agents don't appear close to the
    // camera. For a pedestrian with far at 8, the larger delta has to be 6 or 7.
    pass = !(dx < inner && dz < inner) && m < far;
  } else {
    // Out of view nearer places pass as well, except the cells right by the camera: one delta must
    // reach 1 for a pedestrian and 2 for a car.
    pass = !isNear && m < (band == 1 ? far : outOfView);
  }
  if (!pass) return 0;
  d->inView = band == 0;
  d->level = (u8)band;
  if (d->kind == kKindCar) return AiSpatialMgr::IsLaneClearForACar(&d->position, laneRadius, d->lane);
  return AiSpatialMgr::IsLaneClear(&d->position, laneRadius, d->lane);
}

// Creates an agent in the dummy's place if the kind isn't blocked, its count is below the target
// and an agent can be had. On 1 the caller frees the dummy; on 0 the dummy is unchanged and goes
// on moving.
int AiPopulousMgr::AiDummyTransform2Ai(int index) {
  AiDummy* d = mapActive[index];
  if (d->kind == kKindCar) {
    if ((mFlags & kCarsBlocked) || mCars >= mTargetCars) return 0;
    AiNpc* agent = AiSpatialMgr::AiAlloc((int)kIdCar, 1);
    if (!agent) return 0;
    const Mtx_t m = CarMatrix(d);
    const AiSpatialMgr::CreateArgs args = {mpCarClass, 0, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr, nullptr,
                                           1, kKindCar, d->inView ? 16 : 12, 1};
    AiSpatialMgr::AiCreateRequestInVehicle(agent, args, &m, 0, 0, nullptr, 1, d->lane);
    // Section, segment, direction and lane are handed over, so the car carries on where the dummy
    // was.
    agent->ConnectToRoadMap(d->road, d->segment, 0.0f, d->direction, d->lane);
    ++mCars;
    return 1;
  }
  if (d->kind != kKindPedestrian) return 0;
  const f32 heading = std::atan2(d->forward.z, d->forward.x);
  // Each pedestrian dummy that gets this far adds the rate. At 0.25 the fourth reaches 1.0 and is
  // tried as a fare if it is in view; otherwise it goes on as an ordinary pedestrian and the sum
  // is kept.
  mFareTimer += mFareRate;
  if (mFareTimer >= 1.0f && d->level == 0) {
    // Reset before the tests below, so a refused fare has to wait for the sum to build up again.
    mFareTimer = 0.0f;
    if ((mFlags & kFaresBlocked) || mFares >= mTargetFares) return 0;
    AiNpc* agent = AiSpatialMgr::AiAlloc((int)kIdFare, 1);
    if (!agent) return 0;
    V_t dir = {0, 0, 0}, point = d->position;
    V_t place = d->position;
    if (MapRoad_GetSideWalkLine(&dir, &point, d->road, d->segment, d->lane)) {
      // Projects the dummy onto the sidewalk line. With point at the origin, dir (4, 0, 0) and the
      // dummy at (1, 0, 3), the factor is 4 / 16 and the place (1, 0, 0). A zero direction falls
      // back to the point.
      const f32 lenSq = Dot(dir, dir);
      place = lenSq > 0.0f ? Add(point, Scale(dir, Dot(Sub(d->position, point), dir) / lenSq)) : point;
    }
    place.y += 0.1f;
    // Looked up for each fare, so a script can set or replace the callbacks while the game runs.
    VM::VMObject* g1 = GlobalObject(kFareCreateCb);
    VM::VMObject* g2 = GlobalObject(kFareDeathCb);
    const AiSpatialMgr::CreateArgs args = {mpFareClass, 0, 0, 0, 0, 0, -1, g1, g2, g2, nullptr,
                                           1, kKindFare, d->inView ? 16 : 0, 1};
    AiSpatialMgr::AiCreateRequestNormal(agent, args, &place, heading);
    // The third argument falls between 0.25 and 0.75, so that agents on one segment differ.
    agent->ConnectToRoadMap(d->road, d->segment, 0.25f + 0.5f * Fraction(), d->direction, d->lane);
    ++mFares;
    return 1;
  }
  if ((mFlags & kPedsBlocked) || mPedestrians >= mTargetPeds) return 0;
  AiNpc* agent = AiSpatialMgr::AiAlloc((int)kIdPed, 1);
  if (!agent) return 0;
  // The dummy itself is raised, as its position is passed on by address. No path below returns 0,
  // so the dummy isn't used again.
  d->position.y += 0.1f;
  const AiSpatialMgr::CreateArgs args = {mpPedClass, 0, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr, nullptr,
                                         1, kKindPedestrian, d->inView ? 16 : 8, 1};
  AiSpatialMgr::AiCreateRequestNormal(agent, args, &d->position, heading);
  agent->ConnectToRoadMap(d->road, d->segment, 0.25f + 0.5f * Fraction(), d->direction, d->lane);
  ++mPedestrians;
  return 1;
}

// Advances the dummy through three states: moving toward its target, reached, where the next point
// is set, and choose, where the next section is picked. A result of 0 tells UpdateInt() to free
// it.
int AiPopulousMgr::AiDummyUpdate(int index) {
  AiDummy* d = mapActive[index];
  MapRoadData* road = nullptr;
  const MapRoadSection* s = Section(d->road, &road);
  if (!s) return 1;  // its block is not there: the dummy waits
  const u32 n = s->numPoints;
  switch (d->state) {
    case kStateChoose: {
      const u32 start = (u32)s->startLink, end = (u32)s->endLink;
      // Direction 0 leaves by the end link; direction 1, or an end without a link, uses the start
      // link.
      const u32 next = d->direction == 0 && end != kAiMapNone ? end : start;
      if (next == kAiMapNone || !MapCellMgr::GetCellRoad(next)) return 0;
      if (!(next & kRoadIntersectionBit)) {
        MapRoadData* nr = nullptr;
        const MapRoadSection* ns = Section(next, &nr);
        if (!ns) return 0;
        // A pedestrian keeps its side, so only that side's flag counts. If the section is closed
        // to the dummy, its road doesn't change.
        const bool takes = d->kind == kKindCar ? !(ns->flags & kClosedToTraffic)
                           : d->lane == -2     ? !(ns->flags & kMinusWalkClosed)
                                               : !(ns->flags & kPlusWalkClosed);
        if (takes) d->road = next, s = ns, road = nr;
      } else {
        const MapRoadIntersection* in = MapRoad_FindIntersection(next);
        if (!in) return 0;
        u32 candidates[5];
        s8 sides[5];
        int count = 0;
        for (u32 k = 0; k < 5; ++k) {
          const u32 exit = (u32)in->exits[k];
          if (exit == kAiMapNone) continue;
          // One exit whose road map isn't loaded ends the dummy, whatever the other exits offer.
          if (!MapCellMgr::GetCellRoad(exit)) return 0;
          MapRoadData* er = nullptr;
          const MapRoadSection* es = Section(exit, &er);
          if (!es) continue;
          if (d->kind == kKindCar) {
            if (es->flags & kClosedToTraffic) continue;
            sides[count] = d->lane;
          } else {
            // A pedestrian may change sides at an intersection, so a side is drawn for each exit
            // and stored at the same index as the exit.
            const s8 side = OpenSide(es);
            if (!side) continue;
            sides[count] = side;
          }
          candidates[count++] = exit;
        }
        if (!count) return 0;  // no way on for this kind: the dummy goes
        const int pick = (int)(Rand() % (u32)count);
        d->road = candidates[pick];
        if (d->kind != kKindCar) d->lane = sides[pick];
        s = Section(d->road, &road);
        if (!s) return 0;
      }
      if (d->kind == kKindCar) {
        u8 direction = 0;
        s8 lane = 0;
        // The lane picked on the new section sets the car's direction too, which may differ from
        // the one it came with.
        if (!ChooseLane(s, &direction, &lane)) return 0;
        d->direction = direction;
        d->lane = lane;
      }
      const u32 last = s->numPoints;
      // With 6 points, direction 0 goes from point 0 to 1 on segment 0, and direction 1 from point
      // 5 to 4 on segment 4. Both need at least two points.
      const u32 from = d->direction == 0 ? 0 : last - 1, to = d->direction == 0 ? 1 : last - 2;
      d->segment = (u8)(d->direction == 0 ? 0 : last - 2);
      if (d->kind == kKindCar) {
        d->position = LanePoint(road, s, from, d->lane);
        d->forward = Forward(d->road, to, d->direction);
        d->target = LanePoint(road, s, to, d->lane);
      } else {
        d->position = SideWalkPos(d->road, from, d->lane);
        d->forward = Forward(d->road, from, d->direction);
        d->target = SideWalkPos(d->road, to, d->lane);
      }
      d->state = kStateMoving;
      break;
    }
    case kStateMoving: {
      V_t dir = Sub(d->target, d->position);
      // Within 0.003 of the target it is reached: the step toward it is no longer a whole
      // one there, so a dummy that came that close short of it would creep up on it for
      // ever without passing it (steps of 5 a second often land there: a segment 9 long is
      // 108 steps of 1/60 s).
      const bool there = Dot(dir, dir) <= 0.00001f;
      if (!there) {
        dir = Unit(dir);
        const V_t moved = Add(d->position, Scale(dir, kDummySpeed * mFrameTime));
        const V_t left = Sub(d->target, moved);
        const V_t f = d->direction == 0 ? Forward(d->road, d->segment + 1u, 0) : Forward(d->road, d->segment, 1);
        // The target counts as passed when less than 1 is left and the rest points against the
        // road's heading: a step of 0.08 toward a target 0.05 ahead overshoots by 0.03. That step
        // isn't stored, and the dummy heads for its next target from where it stood.
        if (!(Length(left) < 1.0f && Dot(left, f) <= 0.0f)) {
          d->position = moved;
          break;
        }
      }
      d->state = kStateReached;
      [[fallthrough]];
    }
    case kStateReached: {
      u32 point;
      if (d->direction == 0) {
        // n points make n - 1 segments. With 6 points, segment 4 is the last, since 4 + 2 >= 6,
        // and the next update chooses a section; from segment 3 the dummy goes on to 4 with point
        // 5 as its target.
        if (d->segment + 2u >= n) {
          d->state = kStateChoose;
          break;
        }
        ++d->segment;
        point = d->segment + 1u;
      } else {
        if (d->segment == 0) {
          d->state = kStateChoose;
          break;
        }
        --d->segment;
        // Going down, the target is the segment's lower point, which has the segment's own number.
        point = d->segment;
      }
      d->state = kStateMoving;
      d->forward = Forward(d->road, d->segment, d->direction);
      // Cars keep to their lane line, while a pedestrian gets a new random point across the
      // sidewalk each time and so doesn't walk in a straight file.
      d->target = d->kind == kKindCar ? LanePoint(road, s, point, d->lane) : SideWalkPos(d->road, point, d->lane);
      break;
    }
    default:
      break;
  }
  return 1;
}

// ---- Beaming ----------------------------------------------------------------------------------

int AiPopulousMgr::BeamAi2AiDummy(AiNpc* agent) {
  AiPopulousMgr* m = spAiPopulousMgr;
  return m && agent ? m->BeamAi2AiDummyInt(agent) : 0;
}

// Moves an existing agent to a dummy's place and uses the dummy up. No agent is created, so the
// counts stay as they are. A result of 0 means that the agent was left where it was.
int AiPopulousMgr::BeamAi2AiDummyInt(AiNpc* agent) {
  for (int i = mActiveCount - 1; i >= 0; --i) {
    AiDummy* d = mapActive[i];
    if (!(mFlags & kPedsBlocked) && agent->mPopKind == kKindPedestrian && d->kind == kKindPedestrian) {
      if (!AiDummyCheck(d)) continue;
      PersonSim* person = agent->mVars.mpPerson;
      V_t at = d->position;
      at.y += 0.1f;
      if (person && (person->mFlags & 0x2000)) at.y += 0.025f;
      const f32 heading = std::atan2(d->forward.z, d->forward.x);
      // Home moves with the agent, so that it doesn't keep pointing to the old place.
      agent->mVars.mHome = at;
      agent->mVars.mHomeAngle = heading;
      if (person) {
        const V_t still = {0, 0, 0};
        person->SetMoveDirection(&still);
        person->Beam(&at, heading, 1);
        // Fading in matters only where the camera can see the agent appear.
        if (d->inView) agent->FadeIn();
      }
      agent->mOffScreenTime = 0.0f;
      agent->mFlags |= AiNpc::kFlagReevaluate;
      agent->ConnectToRoadMap(d->road, d->segment, 0.25f + 0.5f * Fraction(), d->direction, d->lane);
      // Another dummy may sit at index i after this, so the loop ends here.
      FreeDummy(i);
      return 1;
    }
    if ((mFlags & kCarsBlocked) || agent->mPopKind != kKindCar || d->kind != kKindCar) return 0;
    if (!AiDummyCheck(d)) continue;
    const Mtx_t m = CarMatrix(d);
    agent->mOffScreenTime = 0.0f;
    agent->mFlags |= AiNpc::kFlagReevaluate;
    agent->ConnectToRoadMap(d->road, d->segment, 0.0f, d->direction, d->lane);
    // An agent without a vehicle is still joined to the road and still uses up the dummy.
    if (Vehicle* vehicle = agent->mVars.mpVehicle) {
      vehicle->Reset();
      vehicle->Place(&m, 0);
    }
    FreeDummy(i);
    return 1;
  }
  return 0;
}
