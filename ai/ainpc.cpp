#include "ai/ainpc.h"

#include <algorithm>
#include <utility>
#include <numbers>

#include "ai/actionbase.h"

#include "ai/aicallrecord.h"
#include "ai/aivomanager.h"
#include "ai/maparea.h"
#include "ai/maproad.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/vehicle.h"
#include "resources/citymgr.h"

AiNpc* AiNpc::spAiNpc = nullptr;
void (*AiNpc::spDeadAiSave)(Mission* mission, u32 identity) = nullptr;
VM::VMObject* (*AiNpc::spMissionAgents)(Mission* mission) = nullptr;
void (*AiNpc::spClrAiTable)(Mission* mission, u32 identity) = nullptr;
void (*AiNpc::spReleaseCreator)(AiCreateComponent* creator, int dead) = nullptr;

void AiNpc::ReleaseAiCreateComponent() {
  if (mpCreator && spReleaseCreator) spReleaseCreator(mpCreator, (mFlags & kFlagDead) ? 1 : 0);
  mpCreator = nullptr;
}

AiNpc::AiNpc(char index) : AiSpatialReader(kKindAgent) {
  mVars.mPoolIndex = (u8)index;
  mVars.Init();
  mWorldDb.Init(&mVars);
  ResetState();
}

void AiNpc::ResetState() {
  mFlags = 0;
  mPrio = kPrioNone;
  mPopKind = kPopNone;
  mReevaluateInterval = kReevaluateMs;
  mVehicleState = kVehicleNormal;
  mLeftSeat = 0;
  mSeatToLeave = 0;
  mTargetAlpha = 1.0f;
  mOffScreenTime = 0.0f;
  mClock = (u32)mVars.mPoolIndex * kClockSpreadMs;
  mLastRayCast = mLastReevaluate = mLastSectorCheck = mLastPhysicsCheck = 0;
  mProbed = false;
  mProbeWait = 0;
}

static_assert(AiNpc::kTypeCrc == 0x095191E5 && AiNpc::kWorldDbEntryKey == 0x23A7E974);

void AiNpc::InitNomvexFields(VM::VMObject* table) {
  AiSpatialReader::InitNomvexFields(table);
  if (VM::VMObject* entries = VM::NewTable(nullptr)) {
    VM::VarType v;
    VM::SetObject(&v, entries);
    VM::SetTableVar(table, kWorldDbEntryKey, &v);
  }
}

int AiNpc::IsNomvexType(int typeCrc) {
  return (u32)typeCrc == kTypeCrc || AiSpatialReader::IsNomvexType(typeCrc);
}

void AiNpc::CreateNomvex(VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb) {
  NomvexActivate();
  for (auto [given, slot] : {std::pair{deleteCb, &mVars.mpDeleteCB}, std::pair{deathCb, &mVars.mpDeathCB}}) {
    if (!given) continue;
    if (*slot) VM::UnlockObject(*slot);
    VM::LockObject(given);
    *slot = given;
  }
  if (createCb) CallLaterWithTable(createCb);
}

void AiNpc::PersonUse(PersonSim* person, int startInvisible) {
  if (!person) return;
  person->Lock();
  mVars.mpPerson = person;
  person->SetName((int)mVars.mNameId);
  person->mpConstraintCB = PersonSimConstraintCB;
  person->mpAiNpc = this;
  person->ClrFlag(PSF_FORCERAYCAST);
  person->SetFlag(PSF_EXTERNALGROUND);
  mProbed = false;
  mProbeWait = (u8)(mVars.mPoolIndex % kFirstProbeFrames);
  mWorldDb.InitVisionMtx();
  if (!mVars.mpTurnOwner) {
    mVars.mTargetYaw = person->mAngle;
    mVars.mTurnRate = 2.0f * std::numbers::pi_v<f32>;
  }
  person->SetAlpha(1.0f);
  if (startInvisible) FadeIn();
  mFlags |= kFlagReevaluate;
}

void AiNpc::FadeIn() {
  PersonSim* p = mVars.mpPerson;
  if (!p) return;
  p->SetAlpha(0.0f);
  mTargetAlpha = 1.0f;
  mFlags |= kFlagFading;
}

const V_t* AiNpc::GetPosition() const {
  if (mVars.mpVehicle) return reinterpret_cast<const V_t*>(&mVars.mpVehicle->GetMatrix()->m[12]);
  return mVars.mpPerson ? &mVars.mpPerson->mPos : nullptr;
}
const V_t* AiNpc::GetVelocity() const { return mVars.mpPerson ? &mVars.mpPerson->mVel : nullptr; }
f32 AiNpc::GetRadius() const { return mVars.mpPerson ? mVars.mpPerson->GetBallRadius() : 0.0f; }

float AiNpc::PersonSimConstraintCB(PersonSim* person, const V_t* dest) {
  const AiNpc* agent = person ? static_cast<const AiNpc*>(person->mpAiNpc) : nullptr;
  if (!agent || !dest || agent->mVars.mAreaSector == -1) return 1.0f;
  const u32 sector = (u32)agent->mVars.mAreaSector;
  if (MapArea_Clear2Position(sector, dest)) return 1.0f;
  const V_t* at = agent->GetPosition();
  return at ? MapArea_PositionOnSectorSide(sector, at, dest) : 1.0f;
}

void AiNpc::SetPrio(unsigned char prio) {
  mPrio = prio;
  static constexpr u32 kInterval[] = {0, 2000, 1000, 500, 500};
  if (prio >= 1 && prio <= 4) mReevaluateInterval = kInterval[prio];
}

bool AiNpc::CanBePhysical() const {
  if (mFlags & (kFlagPhysicsOn | kFlagPhysicsOff)) return false;
  return !(mVars.mpPerson && mVars.mpPerson->mState == PersonSim::kStateVehicle);
}

bool AiNpc::ReadyToCheckPhysical() {
  if (mClock < mLastPhysicsCheck + kPhysicsCheckMs) return false;
  mLastPhysicsCheck = mClock;
  return true;
}

void AiNpc::CreateClass(const AiClassDesc* cls) {
  if (!cls) return;
  mVars.mpClass = cls;
  if (PersonSim* p = mVars.mpPerson) p->Set(PSF_ALLOWTURNINGANIMS, cls->useTurnAnimations != 0);
  mGoalMgr.Init(this, cls->function, cls->init);
  mWorldDb.CreateListener(&mVars.mHome, cls->range, cls->friendsFaction | cls->friendsObjects,
                          cls->enemiesFaction | cls->enemiesObjects, cls->neutralFaction | cls->neutralObjects);
}

void AiNpc::Freeze() {
  if (PersonSim* p = mVars.mpPerson) {
    const V_t still = {0, 0, 0};
    p->SetMoveDirection(&still);
    if (!(mFlags & kFlagCutscene)) p->Freeze();
  }
  mWorldDb.ListenerRemove();
}

void AiNpc::UnFreeze() {
  if (PersonSim* p = mVars.mpPerson) p->Unfreeze();
  mWorldDb.ListenerAdd();
}

void AiNpc::EnterCutsceneMode(const V_t* pos, float angle, int beam) {
  if (PersonSim* p = mVars.mpPerson) {
    if (beam) p->Beam(pos, angle, 1);
    p->SetNeverCull(1);
  }
  mFlags |= kFlagCutscene;
}

void AiNpc::ExitCutsceneMode(const V_t* pos, float angle, int beam) {
  if (PersonSim* p = mVars.mpPerson) {
    if (beam) p->Beam(pos, angle, 1);
    p->SetNeverCull(0);
    CheckMapSector(&p->mPos);
    mVars.mHome = p->mPos;
    mVars.mHomeAngle = p->mAngle;
  }
  mFlags = (mFlags | kFlagReevaluate) & ~kFlagCutscene;
}

void AiNpc::VehicleUse(Vehicle* vehicle, int fetchSim, int owned) {
  if (!vehicle) return;
  if (fetchSim) mFlags |= kFlagFetchSim;
  vehicle->Lock();
  mVars.mpVehicle = vehicle;
  if (owned) mFlags |= kFlagOwnsVehicle;
  mFlags |= kFlagInVehicle | kFlagReevaluate;
}

// In a vehicle the ground is the vehicle's: its up axis (flat when it tilts past y 0.5)
// through its position.
void AiNpc::VehicleGround() {
  Vehicle* v = mVars.mpVehicle;
  if (!v) return;
  const Mtx_t& m = *v->GetMatrix();
  V_t n = {m.m[4], m.m[5], m.m[6]};
  if (n.y < 0.5f) n = {0.0f, 1.0f, 0.0f};
  mVars.mGndPlane.normal = n;
  mVars.mGndPlane.d = n.x * m.m[12] + n.y * m.m[13] + n.z * m.m[14];
}

// A driven vehicle moving on its own simulation: its sector every 167 ms of clock, and the
// sector's ground handed to the car.
void AiNpc::DriverGround() {
  Vehicle* v = mVars.mpVehicle;
  PersonSim* p = mVars.mpPerson;
  if (!v || !v->IsSimActive() || v->GetOccupant(v->GetDriverSeat()) != p) return;
  const f32 speed = mVars.mpCarSim ? mVars.mpCarSim->GetSpeed() : Corvanth::Math::Length(*v->GetVelocity());
  if (!(speed > 0.0f) || mClock < mLastSectorCheck + kSectorCheckMs) return;
  mLastSectorCheck = mClock;
  const V_t at = v->GetPosition();
  u32 sector = (u32)mVars.mAreaSector;
  if (!MapArea_SectorTest(&at, &sector)) {
    mVars.mAreaSector = (s32)sector;
    MapArea_GetGndPlane(&mVars.mGndPlane, sector);
  }
  if (Car* car = dynamic_cast<Car*>(v)) car->SetGroundPlane(&mVars.mGndPlane);
}

// The vehicle unlocked, its simulation given back, an owned one returned to the pool, and
// forgotten.
void AiNpc::LetVehicleGo() {
  Vehicle* v = mVars.mpVehicle;
  if (!v) return;
  v->Unlock();
  if (mVars.mpCarSim) {
    v->ReleaseSim();
    mVars.mpCarSim = nullptr;
  }
  if (mFlags & kFlagOwnsVehicle) {
    mFlags &= ~kFlagOwnsVehicle;
    VehicleMgr::ReleaseVehicle(v);
  }
  mVars.mpVehicle = nullptr;
}

void AiNpc::LevelGroundAtHome() { mVars.mGndPlane = {{0.0f, 1.0f, 0.0f}, mVars.mHome.y}; }

// Out of the vehicle: home where the person stands, the leave callback once with the
// seat, the ground under home, and the vehicle let go.
void AiNpc::LeftVehicle() {
  PersonSim* p = mVars.mpPerson;
  mVars.mHome = {p->mPos.x, p->mPos.y + 0.1f, p->mPos.z};
  mVars.mHomeAngle = p->mAngle;
  if (VM::VMObject* cb = mVars.mpLeaveVehicleCB) {
    VM::VMObject* table = VM::IsCreated() ? GetNomvexTable() : nullptr;
    const int base = VM::mnSafeStackIndex;
    if (table && VM::mvBase + base + 2 <= VM::kStackSize) {
      VM::SetObject(&VM::mpStack[base], table);
      VM::SetNumber(&VM::mpStack[base + 1], (float)mLeftSeat);
      VM::Call(cb, base, 2, -1);
    }
    VM::UnlockObject(cb);
    mVars.mpLeaveVehicleCB = nullptr;
  }
  const V_t at = {mVars.mHome.x, mVars.mHome.y + 0.5f, mVars.mHome.z};
  const u32 sector = MapArea_SectorFind(&at, nullptr, nullptr, 0);
  mVars.mAreaSector = (s32)sector;
  if (sector == kAiMapNone || !MapArea_GetGndPlane(&mVars.mGndPlane, sector)) LevelGroundAtHome();
  ConnectToRoadMap(&at);
  LetVehicleGo();
  mVars.mFlags &= (u16)~kAiVarBusy;
  mFlags = (mFlags | kFlagReevaluate) & ~kFlagInVehicle;
  mVehicleState = kVehicleNormal;
}

void AiNpc::VehicleLeave(char seat) {
  mSeatToLeave = (s8)seat;
  mVehicleState = kVehicleLeaving;
}

// The person's ground: the vehicle's, or on foot the sector every 167 ms of clock and the
// height of the ground under the person (neither in the air), with the plane's slope: probed
// when due (GroundProbeDue), and between probes followed along the plane's slope from where it
// was probed. Where the probe meets nothing (the world of its cell not in), or where the grid
// has not the world in meets it more than kGroundDrop under the ground it had, the height it
// had. In the air, the plane's height under the person. (The planes of the maps lie over the
// ground they stand for, a road's 0.1 over its points: a person given them stood that much and
// more above the ground it walked on.)
void AiNpc::Ground() {
  PersonSim* p = mVars.mpPerson;
  const bool airborne = p->mState == PersonSim::kStateAir || p->mState == PersonSim::kStateJump;
  if (mFlags & kFlagInVehicle) {
    mProbed = false;
    mProbeWait = 0;
    VehicleGround();
  } else if (!airborne) {
    if (!(mFlags & kFlagPhysicsOff) && mClock >= mLastSectorCheck + kSectorCheckMs) {
      mLastSectorCheck = mClock;
      CheckMapSector(&p->mPos);
    }
    const bool waiting = mProbeWait > 0;
    if (waiting) {  // until its first probe the body keeps the ground it has
      --mProbeWait;
      mProbedAt = p->mPos;
      mProbedHeight = p->mGroundHeight;
    }
    if (waiting || !GroundProbeDue(p->mPos)) {
      p->SetGroundNormal(&mVars.mGndPlane.normal, ProbedHeightAt(p->mPos));
      return;
    }
    mLastRayCast = mClock;
    // The probe's height; the plane's slope, which the walk follows (the probe's normal, on an
    // edge between two of the ground's faces, leans over).
    const f32 had = p->mGroundHeight;
    bool found = p->DoRayCast(1) != nullptr;
    // Nor, where the grid does not have the world in, is what the probe meets far under the
    // ground it had: the paving of a cell not in is missing, the probe met what lies under it,
    // and the walker sank into the paving as that came in.
    if (found && p->mGroundHeight < had - kGroundDrop) {
      const CityMgrPub* grid = CityMgrPub_GetCityMgr();
      if (grid && !grid->HasWorldAt(&p->mPos)) found = false;
    }
    mProbed = found;
    mProbedAt = p->mPos;
    mProbedHeight = found ? p->mGroundHeight : had;
    p->SetGroundNormal(&mVars.mGndPlane.normal, mProbedHeight);
    // Made or placed over the ground (a pedestrian's place is its sidewalk point raised twice
    // by 0.1, and where the world was not in yet there was nothing to put it on), or come to
    // lower ground as it walks (off a kerb).
    if (found && (p->mState == PersonSim::kStateIdle || p->mState == PersonSim::kStateRun)) p->SettleOnGround();
    return;
  }
  mProbed = false;
  mProbeWait = 0;
  const Plane& g = mVars.mGndPlane;
  // A vertical plane has no height: it is taken as if level.
  const f32 ny = g.normal.y != 0.0f ? g.normal.y : 1.0f;
  const f32 h = (g.d - g.normal.x * p->mPos.x - g.normal.z * p->mPos.z) / ny + kGroundLift;
  p->SetGroundNormal(&g.normal, h);
}

// A person standing is probed every kRayCastMs; one walking every kGroundStep it goes (a
// person steps down a kerb within a step of leaving it), and the frame it is on its feet again
// (a new body within kFirstProbeFrames).
bool AiNpc::GroundProbeDue(const V_t& at) const {
  if (!mProbed || mClock >= mLastRayCast + kRayCastMs) return true;
  const V_t d = {at.x - mProbedAt.x, at.y - mProbedAt.y, at.z - mProbedAt.z};
  return d.x * d.x + d.y * d.y + d.z * d.z >= kGroundStep * kGroundStep;
}

// The height the last probe found, carried along the plane's slope to the point.
f32 AiNpc::ProbedHeightAt(const V_t& at) const {
  const V_t& n = mVars.mGndPlane.normal;
  const f32 ny = n.y != 0.0f ? n.y : 1.0f;
  return mProbedHeight - (n.x * (at.x - mProbedAt.x) + n.z * (at.z - mProbedAt.z)) / ny;
}

// The body is dead: fade out on its request; the first frame it counts as dead the agent
// stops perceiving, records a mission agent's death, calls its death callback later and
// drops its goals.
void AiNpc::Die() {
  PersonSim* p = mVars.mpPerson;
  if (p->Is(PSF_DEATHNOTE)) {
    mFlags |= kFlagFading;
    mTargetAlpha = 0.0f;
    p->ClrFlag(PSF_DEATHNOTE);
  }
  if (!p->IsDead() || (mFlags & kFlagDead)) return;
  mFlags |= kFlagDead;
  mWorldDb.ListenerRemove();
  if (p->GetAlpha() > 0.0f) {
    mFlags |= kFlagFading;
    mTargetAlpha = 0.0f;
  }
  if (mPopKind == kPopOwned && mpMission && spDeadAiSave) spDeadAiSave(mpMission, mVars.mNameId);
  if (mVars.mpDeathCB) CallLaterWithTable(mVars.mpDeathCB);
  mGoalMgr.Reset();
}

int AiNpc::Update(int level, float dt) {
  PersonSim* p = mVars.mpPerson;
  if (!p) return 0;
  mVars.mUpdateLevel = level;
  mVars.mFrameTime = dt;
  mOffScreenTime = p->Is(PSF_CULLED) ? mOffScreenTime + dt : 0.0f;
  if (!(mFlags & kFlagForceRayCast))
    Ground();
  else
    mProbed = false;  // the person finds its own ground meanwhile

  if (mFlags & kFlagFading) {
    f32 alpha = p->GetAlpha();
    // A rate of 0 or less would never arrive: the target is taken at once.
    const f32 rate = mVars.mpClass ? (f32)mVars.mpClass->fadeTime : 1.0f;
    if (alpha == mTargetAlpha) {
      mFlags &= ~kFlagFading;
    } else if (rate <= 0.0f) {
      alpha = mTargetAlpha;
    } else if (alpha < mTargetAlpha) {
      alpha = std::min(alpha + rate * dt, mTargetAlpha);
    } else {
      alpha = std::max(alpha - rate * dt, mTargetAlpha);
    }
    p->SetAlpha(alpha);
  }

  if (mVars.mpVehicle) DriverGround();

  if (p->mState == PersonSim::kStateDead) {
    Die();
    return 0;
  }

  if (mVehicleState == kVehicleNormal) {
    if ((mFlags & kFlagFetchSim) && mVars.mpVehicle) {
      mVars.mpCarSim = mVars.mpVehicle->AcquireSim();
      if (mVars.mpCarSim) mFlags &= ~kFlagFetchSim;
    }
    mWorldDb.Update();
    const bool due = (mFlags & kFlagReevaluate) || mClock >= mLastReevaluate + mReevaluateInterval;
    if (due && !(mVars.mFlags & (kAiVarBusy | kAiVarHoldGoals))) {
      mLastReevaluate = mClock;
      if (mGoalMgr.mState != AiGoalMgr::kStateInit) {
        if (mFlags & kFlagReevaluate) mGoalMgr.mCurrent.Reset();
        mGoalMgr.mState = AiGoalMgr::kStateEvaluate;
      }
      mFlags &= ~kFlagReevaluate;
    }
    spAiNpc = this;
    mGoalMgr.Update();
    spAiNpc = nullptr;
    if (mVars.mFlags & kAiVarSmoothTurn)
      p->SetAngle(ActionUtilsInterpAngle(p->mAngle, mVars.mTargetYaw, dt * mVars.mTurnRate), 0);
    else
      p->SetAngle(mVars.mTargetYaw, 1);
  } else if (mVehicleState == kVehicleLeaving) {
    if (p->LeaveVehicle(mSeatToLeave)) {
      mLeftSeat = (s8)p->mVehicleSeat;
      const V_t still = {0, 0, 0};
      p->SetMoveDirection(&still);
      mVehicleState = kVehicleLeft;
    }
  } else if (mVehicleState == kVehicleLeft && p->mState != PersonSim::kStateVehicle) {
    LeftVehicle();
  }
  return 0;
}

void AiNpc::CheckMapSector(const V_t* pos) {
  unsigned int sector = (unsigned int)mVars.mAreaSector;
  if (!MapArea_SectorTest(pos, &sector)) MapArea_GetGndPlane(&mVars.mGndPlane, sector);
  mVars.mAreaSector = (s32)sector;
  UpdateMapAreaEdges(mVars.mAreaSector);
}

void AiNpc::AddMission(Mission* mission) {
  mpMission = mission;
  VM::VMObject* agents = mission && spMissionAgents ? spMissionAgents(mission) : nullptr;
  VM::VMObject* table = agents ? GetNomvexTable() : nullptr;
  if (!table) return;
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::SetTableVar(agents, mVars.mNameId, &v);
}

void AiNpc::RemMission() {
  if (mpMission && spClrAiTable) spClrAiTable(mpMission, mVars.mNameId);
  mpMission = nullptr;
}

void AiNpc::ConnectToAreaMap(const V_t* pos) {
  const u32 sector = pos ? MapArea_SectorFind(pos, nullptr, nullptr, 1) : kAiMapNone;
  mVars.mAreaSector = (s32)sector;
  if (sector == kAiMapNone || !MapArea_GetGndPlane(&mVars.mGndPlane, sector)) LevelGroundAtHome();
}

void AiNpc::ConnectToPosition(const V_t*) {
  mVars.mAreaSector = -1;
  LevelGroundAtHome();
}

void AiNpc::ConnectToRoadMap(const V_t* pos) {
  MapRoadData* road = nullptr;
  u8 segment = 0;
  const MapRoadSection* found = pos ? MapRoad_FindClosestSection(pos, &road, &segment, 5.0f, nullptr) : nullptr;
  mVars.mSidewalk = 0.0f;
  mVars.mLane = 0;
  if (!found) {
    mVars.mRoadSection = -1;
    // An agent standing in a sector keeps that sector's ground.
    if (mVars.mAreaSector == -1) LevelGroundAtHome();
    return;
  }
  const u32 section = found->id;
  V_t facing = {0, 0, 0};
  if ((mFlags & kFlagInVehicle) && mVars.mpVehicle) {
    const Mtx_t& m = *mVars.mpVehicle->GetMatrix();
    facing = {m.m[8], m.m[9], m.m[10]};
  } else if (const PersonSim* p = mVars.mpPerson) {
    facing = {p->mMtx.m[8], p->mMtx.m[9], p->mMtx.m[10]};
  }
  V_t along = {0, 0, 0};
  MapRoad_GetForward(&along, section, segment, 0);
  ConnectToRoadMap(section, segment, 0.0f, Corvanth::Math::Dot(facing, along) > 0.0f ? 0 : 1, 0);
}

void AiNpc::ConnectToRoadMap(unsigned int section, unsigned int segment, float fraction, int direction, int lane) {
  mVars.mRoadSection = (s32)section;
  mVars.mSegment = (u8)segment;
  mVars.mSidewalk = fraction;
  mVars.mDirection = (u8)direction;
  mVars.mLane = (s8)lane;
  MapRoad_GetGndPlane(&mVars.mGndPlane, section, segment);
}

// Every entry the scripts hold in the agent's "worlddbentry" table is let go; values that
// name no entry are left alone.
void AiNpc::ReleaseWorldDbEntries() {
  if (!VM::IsCreated()) return;
  VM::VMObject* table = mpNomvexTable;
  const VM::VarType* held = table ? VM::GetTableVar(table, kWorldDbEntryKey) : nullptr;
  VM::VMObject* entries = held ? VM::GetTable(held) : nullptr;
  if (!entries) return;
  VM::TableCall(
      entries,
      [](int, VM::VarType* value, void*) {
        if (value->type != VM::TYPE_USERDATA) return;
        if (AiWorldDbEntry* e = AiWorldDbEntry::FromUserData(value->payload)) e->UnLock();
      },
      nullptr);
}

void AiNpc::Remove() {
  if (mVars.mpDeleteCB) CallLaterWithTable(mVars.mpDeleteCB);
  for (VM::VMObject** cb : {&mVars.mpDeleteCB, &mVars.mpDeathCB, &mVars.mpLeaveVehicleCB, &mVars.mpVoLookup}) {
    if (*cb) VM::UnlockObject(*cb);
    *cb = nullptr;
  }
  RemMission();
  ReleaseWorldDbEntries();
  ClrNomvexTable();
  mGoalMgr.Reset();
  mWorldDb.Clear();
  mWorldDb.Init(&mVars);
  if (const V_t* at = GetPosition()) AiVoManager::Remove(at);
  ReleaseAiCreateComponent();
  if (PersonSim* p = mVars.mpPerson) {
    mVars.mpPerson = nullptr;
    p->mpAiNpc = nullptr;
    p->mpConstraintCB = nullptr;
    PersonSimMgr::ReleasePersonSim(p);
  }
  // A vehicle the pool gave this agent (a crowd car's) goes back to the pool once nothing
  // holds it any more: nothing else would ever free its slot.
  Vehicle* owned = (mFlags & kFlagOwnsVehicle) ? mVars.mpVehicle : nullptr;
  LetVehicleGo();
  if (owned && owned->mRefCount <= 0) VehicleMgr::DeleteVehicle(owned);
  mVars.Clear();
  ResetState();
  mInUse = 0;
}

