/*
 * Runs the lives of the agents from a fixed pool. AiAlloc takes an agent off the free stack, a
 * queued creation request gives it a body and puts it in the active or frozen list, and FullRemove
 * returns it to the stack; a dead agent passes through the fading list first. A hash grid of
 * 8-unit cells holds players, agents and other readers for the queries and for the distances that
 * decide who thinks, freezes or goes. Update drives this once a frame around a centre that runs
 * ahead of the camera. Lists and requests are unordered arrays where the last entry fills a gap,
 * so an index does not survive a removal.
 */
#include "ai/aispatialmgr.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "ai/aicallrecord.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialreader.h"
#include "core/hashfixed.h"
#include "core/qornheap.h"
#include "core/qorncrc32.h"
#include "person/personsim.h"
#include "objects/componentcontainer.h"
#include "person/personsimmgr.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "resources/rominstancestr.h"
#include "platform/os/os.h"
#include "render/rendermgr.h"
#include "render/varnis.h"

AiSpatialMgr* AiSpatialMgr::spAiSpatialMgr = nullptr;
HashFixed* AiSpatialMgr::mpHashGrid = nullptr;
// Locked in the script machine from Create to Destroy.
VM::VMObject* AiSpatialMgr::spClassTable = nullptr;
// May stay null, which counts as no cut-scene playing.
int (*AiSpatialMgr::spCutScenePlaying)() = nullptr;
// The requests fill the array from 0 to snRequests - 1 without gaps. They are static, so they do
// not live in the manager.
AiSpatialMgr::Request AiSpatialMgr::saRequests[AiSpatialMgr::kMaxRequests] = {};
int AiSpatialMgr::snRequests = 0;

// Limits in cells, indexed by the Threshold values, so the order has to match them.
// CameraLookAhead builds maThresholds anew from this table, which keeps its shift from adding up
// over the frames. The largest, 20 plus a shift of 5, fits an s8 easily.
const s8 AiSpatialMgr::kBaseThresholds[kNumThresholds] = {12, 4, 6, 2, 8, 4, 12, 16, 20, 6, 10, 14, 0, 2, 5, 10, 15};

namespace {

using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;

constexpr Align_t kAgentBlockAlign = 4;
constexpr int kRenderBin = 9;
constexpr float kLookAheadFullSpeed = 20.0f;  // units/s along the view for the full shift
constexpr float kLookAheadDistance = 40.0f;
constexpr int kMaxLookAhead = 5;
constexpr float kMinSpeed = 0.1f;
constexpr int kMaxQueryCells = 64;  // the widest window of cells a query walks each way

AiSpatialMgr* Mgr() { return AiSpatialMgr::spAiSpatialMgr; }

// Closer than reach (the two radii together).
bool Overlaps(const V_t* at, const V_t* pos, float reach) {
  // Compares squares and so needs no root. Two spheres that just touch do not overlap: at reach 2
  // and distance 2, 4 < 4 is false.
  const V_t d = {at->x - pos->x, at->y - pos->y, at->z - pos->z};
  return LengthSq(d) < reach * reach;
}

bool CutScenePlaying() { return AiSpatialMgr::spCutScenePlaying && AiSpatialMgr::spCutScenePlaying(); }


// Takes the agent at index i out of a list; the last one takes its place.
void ListRemoveAt(AiNpc** list, u8* count, int i) {
  // Needs a count above 0. The order of the list changes, which is why loops that remove while
  // they walk go from the end: the entry moved into the gap has been visited already.
  list[i] = list[*count - 1];
  list[--*count] = nullptr;
}

bool ListRemove(AiNpc** list, u8* count, const AiNpc* agent) {
  for (int i = 0; i < *count; ++i)
    if (list[i] == agent) {
      ListRemoveAt(list, count, i);
      return true;
    }
  return false;
}

void ListAdd(AiNpc** list, u8* count, AiNpc* agent) {
  // A list has room for the whole pool, so it can be full only if an agent was entered twice; the
  // agent is then not added.
  if (*count < AiSpatialMgr::kMaxAgents) list[(*count)++] = agent;
}

bool OffScreen(const AiNpc* agent) {
  const PersonSim* p = agent->mVars.mpPerson;
  // An agent without a body counts as off screen, so it can be reclaimed in the first pass.
  return !p || p->Is(PSF_CULLED);
}

bool InCutScene(const AiNpc* agent) {
  // Either of the two flags is enough to keep an agent frozen while a cut-scene plays.
  return CutScenePlaying() && (agent->mFlags & (AiNpc::kFlagCutscene | AiNpc::kFlagNoCutscene));
}

void SetPrioGlobal(const char* name, float value) {
  VM::VarType v;
  VM::SetNumber(&v, value);
  VM::SetVar(Str_Crc32(name), &v);
}

}  // namespace

// ---- Cells and the grid ---------------------------------------------------------------------

s16 AiSpatialMgr::Cell(float v) {
  const float c = v * 0.125f;
  // A position far outside the world (or not a number) keeps to the outermost cells.
  if (!(c > -32767.0f)) return c == c ? (s16)-32768 : (s16)0;
  if (!(c < 32767.0f)) return (s16)32767;
  // The cast cuts toward zero, so negative positions need one more step down: 20 gives 2, and -5
  // gives 0 and then -1. Without the step, cell 0 would reach from -8 to 8, twice as wide as the
  // others. The limits above leave room for it: the lowest result is -32767, which still fits.
  int i = (int)c;
  if (v < 0.0f) i -= 1;
  return (s16)i;
}

void AiSpatialMgr::GridInsert(AiSpatialReader* reader, s16 cx, s16 cz) {
  if (!mpHashGrid) return;
  // Does not look whether the reader is in the grid already, so a caller moving one takes it out
  // first. The cell is noted in the reader because removal needs the key it was filed under, not
  // that of its present position.
  HashFixed_Insert(mpHashGrid, CellKey(cx, cz), reader);
  reader->mFlags |= AiSpatialReader::kFlagInGrid;
  reader->mCellX = cx;
  reader->mCellZ = cz;
}

void AiSpatialMgr::GridRemove(AiSpatialReader* reader) {
  if (!mpHashGrid || !(reader->mFlags & AiSpatialReader::kFlagInGrid)) return;
  // Several readers share a cell's key, so the entry is found by key and reader together.
  if (HashFixed_RemoveSpecific(mpHashGrid, CellKey(reader->mCellX, reader->mCellZ), reader))
    reader->mFlags &= (u8)~AiSpatialReader::kFlagInGrid;
}

void AiSpatialMgr::UpdateCell(AiSpatialReader* reader) {
  const V_t* at = reader->GetPosition();
  if (!at) return;
  const s16 cx = Cell(at->x), cz = Cell(at->z);
  // The usual case: a reader that stayed within its cell costs no grid work.
  if (cx == reader->mCellX && cz == reader->mCellZ && (reader->mFlags & AiSpatialReader::kFlagInGrid)) return;
  // Has to come before the insertion, which overwrites the cell this removal looks up.
  GridRemove(reader);
  GridInsert(reader, cx, cz);
}

void AiSpatialMgr::CellDeltas(const AiSpatialReader* reader, u16* dx, u16* dz) const {
  const V_t* at = reader->GetPosition();
  // The present position counts if there is one, otherwise the cell the reader was last filed
  // under.
  const int cx = at ? Cell(at->x) : reader->mCellX;
  const int cz = at ? Cell(at->z) : reader->mCellZ;
  if (!at && !(reader->mFlags & AiSpatialReader::kFlagInGrid)) {
    *dx = *dz = 0;  // nowhere to measure from: as if at the centre
    return;
  }
  *dx = (u16)std::abs(cx - Cell(mLodCentre.x));
  *dz = (u16)std::abs(cz - Cell(mLodCentre.z));
}

u32 AiSpatialMgr::CollectCells(int cx, int cz, int n, AiSpatialReader** out, u32 max) {
  if (!mpHashGrid) return 0;
  // The window is 2n + 1 cells wide each way: n = 1 looks into 9 cells, the limit of 64 into
  // 16641.
  if (n > kMaxQueryCells) n = kMaxQueryCells;
  u32 found = 0;
  for (int x = -n; x <= n; ++x)
    for (int z = -n; z <= n; ++z) {
      // A full buffer ends the search early, so a caller sees at most max readers, and the nearest
      // are not preferred.
      if (found >= max) return found;
      found += HashFixed_FindAll(mpHashGrid, CellKey(cx + x, cz + z), reinterpret_cast<void**>(out + found),
                                 max - found);
    }
  return found;
}

bool AiSpatialMgr::IsPlayer(const AiSpatialReader* reader) { return reader->mKind == AiSpatialReader::kKindPlayer; }

void AiSpatialMgr::DeltaPos2Cam(const V_t* pos, short* dx, short* dz) {
  AiSpatialMgr* m = Mgr();
  // Without a manager or a position the deltas are 0, as if at the centre. Otherwise they are
  // counted from the look-ahead centre, not from the camera itself.
  if (!m || !pos) {
    *dx = *dz = 0;
    return;
  }
  *dx = (short)std::abs(Cell(pos->x) - Cell(m->mLodCentre.x));
  *dz = (short)std::abs(Cell(pos->z) - Cell(m->mLodCentre.z));
}

// ---- Life -----------------------------------------------------------------------------------

AiSpatialMgr* AiSpatialMgr::Create() {
  // Calling it again is harmless: Update, Render, ReaderAdd and IsPositionClear rely on this to
  // get or make the manager.
  if (spAiSpatialMgr) return spAiSpatialMgr;
  AiCallRecord::Note("AiSpatialMgr::Create");
  AiSpatialMgr* m = new (std::nothrow) AiSpatialMgr;
  // The three allocations form a chain in which a failed one makes the next null, so the single
  // test of the grid catches each failure. What was obtained before it is given back there.
  void* block = m ? _Mem_AllocAlign(sizeof(AiNpc) * kMaxAgents, kAgentBlockAlign) : nullptr;
  HashFixed* grid = block ? HashFixed_New(kGridBuckets, kGridNodes) : nullptr;
  if (!grid) {
    OSReport("AiSpatialMgr::Create - no room for the agent pool, the level runs without agents\n");
    if (block) Mem_Free(block);
    delete m;
    return nullptr;
  }
  // Needed because readers in the same cell are stored under the same key.
  HashFixed_DuplicatesEnable(grid);
  mpHashGrid = grid;
  m->mpAgentBlock = static_cast<AiNpc*>(block);
  // The agents are built in place in raw memory, so Destroy has to run their destructors by hand.
  // The free stack is filled upward, so the agent with the highest index is handed out first.
  for (int i = 0; i < kMaxAgents; ++i) m->mapFree[m->mFreeCount++] = new (&m->mpAgentBlock[i]) AiNpc((char)i);
  for (int t = 0; t < kNumThresholds; ++t) m->maThresholds[t] = kBaseThresholds[t];
  if (!spClassTable && VM::IsCreated()) {
    SetPrioGlobal("prio_manual", 4.0f);
    SetPrioGlobal("prio_critical", 3.0f);
    SetPrioGlobal("prio_normal", 2.0f);
    SetPrioGlobal("prio_low", 1.0f);
    if ((spClassTable = VM::NewTable(nullptr)) != nullptr) {
      // Holds the table for as long as spClassTable points at it.
      VM::LockObject(spClassTable);
      VM::VarType v;
      VM::SetObject(&v, spClassTable);
      VM::SetVar(kClassTableKey, &v);
    }
  }
  spAiSpatialMgr = m;
  return m;
}

void AiSpatialMgr::Destroy() {
  AiCallRecord::Note("AiSpatialMgr::Destroy");
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  // Brings the agents back to the free stack, and the loop below destroys what it finds there.
  // Without the flush, agents in play would lose their memory without a destructor.
  m->FlushInt();
  for (int i = 0; i < m->mFreeCount; ++i) m->mapFree[i]->~AiNpc();
  Mem_Free(m->mpAgentBlock);
  HashFixed_Delete(mpHashGrid);
  mpHashGrid = nullptr;
  if (spClassTable && VM::IsCreated()) VM::UnlockObject(spClassTable);
  spClassTable = nullptr;
  spAiSpatialMgr = nullptr;
  delete m;
}

void AiSpatialMgr::Flush() {
  if (spAiSpatialMgr) spAiSpatialMgr->FlushInt();
}

void AiSpatialMgr::FlushInt() {
  for (AiNpc** list : {mapActive, mapFrozen, mapFading}) {
    // FullRemove takes the agent out of the list it stands in, and that is what lets this loop
    // end.
    u8* count = list == mapActive ? &mActiveCount : list == mapFrozen ? &mFrozenCount : &mFadingCount;
    while (*count) FullRemove(list[*count - 1]);
  }
  // From the end, so that a removal has no later request to move into the gap. The 1 sends the
  // agents back to the pool.
  for (int i = snRequests - 1; i >= 0; --i) AiCreateRequestRemove((unsigned)i, 1);
  snRequests = 0;
  mRequestCount = 0;
  for (AiNpc*& a : mapRemoval) a = nullptr;
  mRemovalCount = 0;
  // An agent taken from the pool but never queued nor put in play would be lost for good.
  for (int i = 0; i < kMaxAgents; ++i) {
    // By now listed and queued agents have been reset, so one still marked in use was handed out
    // by AiAlloc and went no further.
    AiNpc* a = &mpAgentBlock[i];
    if (!a->mInUse) continue;
    a->Remove();
    ListAdd(mapFree, &mFreeCount, a);
  }
  HashFixed_Flush(mpHashGrid);
  // Whoever was in the grid is out of it now: they go back in at the next update.
  for (int i = 0; i < mReaderCount; ++i) mapReaders[i]->mFlags &= (u8)~AiSpatialReader::kFlagInGrid;
  // UpdateInt files the players in a loop of their own, so their bit is cleared separately too.
  // With the bit left set, UpdateCell would take a player standing still for filed.
  for (int n = 0; n < PlayerMgr::kMaxPlayers; ++n)
    if (Player* p = PlayerMgr::GetPlayer(n)) p->mFlags &= (u8)~AiSpatialReader::kFlagInGrid;
  mFrame = 0;
}

// Full removal: out of the grid and the removal list, the crowd's count lowered, the agent
// reset and pushed on the free stack, and out of its list.
void AiSpatialMgr::FullRemove(AiNpc* agent) {
  // Has to come before Remove resets the agent, while its flag and noted cell still tell where it
  // is filed.
  GridRemove(agent);
  ListRemove(mapRemoval, &mRemovalCount, agent);
  // The kind is read while the agent still has it. Owned agents are not in the crowd's counts.
  if (agent->mPopKind >= AiNpc::kPopPedestrian && agent->mPopKind <= AiNpc::kPopCar)
    AiPopulousMgr::LowerCount(agent->mPopKind);
  agent->Remove();
  ListAdd(mapFree, &mFreeCount, agent);
  // An agent stands in one of the three lists at most, so the search stops at the first hit.
  if (!ListRemove(mapActive, &mActiveCount, agent) && !ListRemove(mapFrozen, &mFrozenCount, agent))
    ListRemove(mapFading, &mFadingCount, agent);
}

void AiSpatialMgr::Render() {
  AiCallRecord::Note("AiSpatialMgr::Render");
  // Nothing is drawn here: the render bin calls RenderCB later with the manager's pointer.
  if (Create()) RenderObj_AddCB(kRenderBin, 1, RenderCB, spAiSpatialMgr, nullptr);
}

void AiSpatialMgr::RenderCB(void* data) {
  AiSpatialMgr* m = static_cast<AiSpatialMgr*>(data);
  if (!m) return;
  // Frozen agents are not drawn; fading ones are, while their alpha goes down.
  for (int i = 0; i < m->mActiveCount; ++i) m->mapActive[i]->Render();
  for (int i = 0; i < m->mFadingCount; ++i) m->mapFading[i]->Render();
}

void AiSpatialMgr::InitCamera() {
  AiSpatialMgr* m = Mgr();
  if (!m) return;
  // The three points start equal, so the next CameraLookAhead sees no step between the old place
  // and the new one and takes no speed from it.
  m->mCamEye = m->mPrevCamEye = m->mLodCentre = Varnis_CamEye;
  m->mForwardSpeed = m->mSideSpeed = 0.0f;
}

// ---- Readers --------------------------------------------------------------------------------

void AiSpatialMgr::ReaderAdd(AiSpatialReader* reader) {
  // Uses Create, so a reader may register before the first update has made the manager.
  AiSpatialMgr* m = Create();
  if (!m || !reader) return;
  if (m->mReaderCount >= kMaxReaders) {
    OSReport("AiSpatialMgr::ReaderAdd - Error, all %d reader slots are taken, the reader is not added\n",
             kMaxReaders);
    return;
  }
  m->mapReaders[m->mReaderCount++] = reader;
  const V_t* at = reader->GetPosition();
  // A reader without a position is filed in the origin's cell. UpdateInt moves it later if it
  // carries kFlagMoving.
  const V_t origin = {0, 0, 0};
  if (!at) at = &origin;
  GridInsert(reader, Cell(at->x), Cell(at->z));
}

void AiSpatialMgr::ReaderRemove(AiSpatialReader* reader) {
  AiSpatialMgr* m = Mgr();
  if (!m || !reader) return;
  for (int i = 0; i < m->mReaderCount; ++i) {
    if (m->mapReaders[i] != reader) continue;
    // The last reader takes the slot, so the order of mapReaders means nothing.
    m->mapReaders[i] = m->mapReaders[m->mReaderCount - 1];
    m->mapReaders[--m->mReaderCount] = nullptr;
    GridRemove(reader);
    return;
  }
}

void AiSpatialMgr::RemoveReaderFromCell(AiSpatialReader* reader) {
  // The reader stays registered: the next UpdateInt finds it outside the grid and files it again.
  if (reader) GridRemove(reader);
}

// ---- Agents ---------------------------------------------------------------------------------

AiNpc* AiSpatialMgr::AiAlloc(int id, unsigned int maxPriority) {
  AiSpatialMgr* m = Mgr();
  if (!m) return nullptr;
  // An empty pool may be refilled at the cost of one agent with a priority of at most maxPriority.
  // If none could be reclaimed, the caller gets null.
  if (m->mFreeCount == 0) TryToReclaimAi(1, maxPriority);
  if (m->mFreeCount == 0) return nullptr;
  AiNpc* a = m->mapFree[--m->mFreeCount];
  m->mapFree[m->mFreeCount] = nullptr;
  // From here until its request is made, the agent stands in none of the lists, and this mark is
  // how FlushInt finds it.
  a->mInUse = 1;
  a->mVars.mNameId = (u32)id;
  if (PersonSim* p = a->mVars.mpPerson) p->SetName(id);
  return a;
}

int AiSpatialMgr::TryToReclaimAi(int count, unsigned int maxPriority) {
  AiSpatialMgr* m = Mgr();
  if (!m || count <= 0) return 0;
  if (maxPriority > AiNpc::kPrioManual) maxPriority = AiNpc::kPrioManual;
  int freed = 0;
  // The first pass spares what is on screen: it takes frozen agents, then fading and active ones
  // off screen, from the lowest priority up. The second takes visible ones too. With count 1 and
  // maxPriority 2, a frozen agent of priority 2 therefore goes before a visible one of priority 1.
  // Frozen agents need no second pass, as the first does not spare them.
  for (int pass = 0; pass < 2; ++pass)
    for (unsigned p = 1; p <= maxPriority; ++p) {
      if (pass == 0)
        for (int i = m->mFrozenCount - 1; i >= 0; --i) {
          AiNpc* a = m->mapFrozen[i];
          if (a->mPrio != p) continue;
          m->FullRemove(a);
          if (++freed >= count) return freed;
        }
      for (int i = m->mFadingCount - 1; i >= 0; --i) {
        AiNpc* a = m->mapFading[i];
        if (a->mPrio != p || (pass == 0 && !OffScreen(a))) continue;
        m->FullRemove(a);
        if (++freed >= count) return freed;
      }
      for (int i = m->mActiveCount - 1; i >= 0; --i) {
        AiNpc* a = m->mapActive[i];
        if (a->mPrio != p || (pass == 0 && !OffScreen(a))) continue;
        AiRemove(a);
        if (++freed >= count) return freed;
      }
    }
  return freed;
}

int AiSpatialMgr::AiRemove(AiNpc* agent) {
  AiSpatialMgr* m = Mgr();
  if (!m || !agent) return 1;
  // In play first, then among the requests. An agent found in neither is left as it is, and the
  // result is 1 in every case.
  for (AiNpc** list : {m->mapActive, m->mapFrozen, m->mapFading}) {
    const u8 count = list == m->mapActive ? m->mActiveCount : list == m->mapFrozen ? m->mFrozenCount : m->mFadingCount;
    for (int i = 0; i < count; ++i)
      if (list[i] == agent) {
        m->FullRemove(agent);
        return 1;
      }
  }
  for (int i = 0; i < snRequests; ++i)
    if (saRequests[i].agent == agent) {
      // Dropping the request with 1 also returns its agent to the pool.
      AiCreateRequestRemove((unsigned)i, 1);
      break;
    }
  return 1;
}

int AiSpatialMgr::AiRemove(unsigned char kind) {
  AiSpatialMgr* m = Mgr();
  if (!m) return 0;
  int removed = 0;
  for (AiNpc** list : {m->mapActive, m->mapFrozen, m->mapFading}) {
    u8* count = list == m->mapActive ? &m->mActiveCount : list == m->mapFrozen ? &m->mFrozenCount : &m->mFadingCount;
    for (int i = *count - 1; i >= 0; --i) {
      // Walking down keeps the index valid as FullRemove fills gaps from the end. Requests of this
      // kind still in the queue are not touched.
      if (i >= *count || list[i]->mPopKind != kind) continue;
      m->FullRemove(list[i]);
      ++removed;
    }
  }
  return removed;
}

void AiSpatialMgr::AiRemoveRequest(AiNpc* agent) {
  AiSpatialMgr* m = Mgr();
  if (!m || !agent) return;
  // An agent is entered once. UpdateInt carries the removal out after the agent has been off
  // screen for longer than kRemovalOffScreenTime.
  for (int i = 0; i < m->mRemovalCount; ++i)
    if (m->mapRemoval[i] == agent) return;
  ListAdd(m->mapRemoval, &m->mRemovalCount, agent);
}

AiNpc* AiSpatialMgr::FindAi(int id) {
  AiSpatialMgr* m = Mgr();
  if (!m) return nullptr;
  // Looks among the active and then the frozen agents. Dead ones that are fading and agents still
  // waiting in a request are not found.
  for (int i = 0; i < m->mActiveCount; ++i)
    if (m->mapActive[i]->mVars.mNameId == (u32)id) return m->mapActive[i];
  for (int i = 0; i < m->mFrozenCount; ++i)
    if (m->mapFrozen[i]->mVars.mNameId == (u32)id) return m->mapFrozen[i];
  return nullptr;
}

AiNpc* AiSpatialMgr::GetAgent(int i) {
  AiSpatialMgr* m = Mgr();
  // The index is the place in the pool, and the agent there may be a free one.
  return m && i >= 0 && i < kMaxAgents ? &m->mpAgentBlock[i] : nullptr;
}

// ---- Levels of detail -----------------------------------------------------------------------

char AiSpatialMgr::EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char kind, char offScreen,
                                  float t) {
  // The result is a verdict: 3 stays active, 2 freezes, 1 goes unless the crowd can move it onto a
  // dummy, 0 goes. Without a manager nothing is judged and the agent stays.
  AiSpatialMgr* m = Mgr();
  if (!m) return 3;
  // Either axis is enough, so the area is a square of cells around the centre, and a cell exactly
  // at the limit is still inside.
  const auto beyond = [dx, dz](int limit) { return dx > limit || dz > limit; };
  const auto th = [m](AiSpatialMgr::Threshold k) { return (int)m->maThresholds[k]; };
  int farLimit = kFarCells;
  char r = 3;
  switch ((u8)kind) {
    case AiNpc::kPopPedestrian:
      // Two limits: one for an agent that has been off screen for over a second, and one that
      // holds on screen as well. Cars work the same way with 3 seconds.
      r = (offScreen && t > 1.0f && beyond(th(kPedOffScreenLimit))) || beyond(th(kPedLimit)) ? 1 : 3;
      break;
    case AiNpc::kPopFare:
      // A fare gets 0 instead of 1, so UpdateInt does not try to beam it onto a dummy.
      r = (offScreen && t > 10.0f && beyond(th(kFareOffScreenLimit))) || beyond(th(kFareLimit)) ? 0 : 3;
      break;
    case AiNpc::kPopCar:
      r = (offScreen && t > 3.0f && beyond(th(kCarOffScreenLimit))) || beyond(th(kCarLimit)) ? 1 : 3;
      break;
    case AiNpc::kPopOwned: {
      int freeze = 0, removal = 0;
      switch ((u8)priority) {
        case AiNpc::kPrioLow: freeze = th(kLowFreeze), removal = th(kLowRemove); break;
        case AiNpc::kPrioNormal: freeze = th(kNormalFreeze), removal = th(kNormalRemove); break;
        case AiNpc::kPrioCritical: freeze = th(kCriticalFreeze), removal = th(kCriticalRemove); break;
        // One limit for freezing, removal and the far test, so distance alone takes a manual agent
        // straight from 3 to 0 without freezing it.
        case AiNpc::kPrioManual: freeze = removal = farLimit = kManualLimit; break;
        default: break;
      }
      // Removal is tested first because it is the wider limit. With a freeze limit of 10 and a
      // removal limit of 14, a delta of 12 gives 2 and one of 15 gives 0. A priority outside the
      // four cases leaves both at 0, so such an agent lasts only in the centre's own cell.
      r = beyond(removal) ? 0 : beyond(freeze) ? 2 : 3;
      break;
    }
    default: break;
  }
  // The outer limit overrules whatever the kind decided, and for other kinds it is the only one.
  return beyond(farLimit) ? 0 : r;
}

char AiSpatialMgr::EvalCellDeltas2LOD(unsigned short dx, unsigned short dz) {
  AiSpatialMgr* m = Mgr();
  if (!m) return 0;
  // Both axes have to be inside. The rings are tested from the inside out, so the first that fits
  // is the finest level.
  const auto within = [dx, dz](int limit) { return dx <= limit && dz <= limit; };
  if (within(m->maThresholds[kLod0])) return 0;
  if (within(m->maThresholds[kLod1])) return 1;
  if (within(m->maThresholds[kLod2])) return 2;
  if (within(m->maThresholds[kLod3])) return 3;
  return -1;
}

// ---- The frame ------------------------------------------------------------------------------

void AiSpatialMgr::Update(float dt) {
  // A paused game changes nothing, and CameraLookAhead, which divides by dt, is not reached with
  // 0.
  if (dt == 0.0f) return;
  AiSpatialMgr* m = Create();
  if (!m) return;
  m->mFrameTime = dt;
  m->UpdateInt();
}

void AiSpatialMgr::CameraLookAhead(float dt) {
  const V_t eye = Varnis_CamEye;
  const V_t a = {mCamEye.x - eye.x, 0.0f, mCamEye.z - eye.z};
  const V_t b = {mPrevCamEye.x - mCamEye.x, 0.0f, mPrevCamEye.z - mCamEye.z};
  // Takes the shorter of the last two camera steps, so a cut does not pass for speed: after a jump
  // of 50 units the earlier step of 0.2 is used, and a frame later the new step is the short one
  // again. The small margin favours the latest step when they are about equal.
  V_t step = LengthSq(b) < LengthSq(a) - 0.001f ? b : a;
  // V_Norm makes the step a unit vector and returns its old length: 0.5 units in 0.05 s are 10
  // units a second.
  const float camSpeed = V_Norm(&step) / dt;

  // The direction the world is seen to move in: the camera's own step in a cut-scene, the
  // first player's horizontal velocity otherwise.
  V_t dir = step;
  float speed = camSpeed;
  if (!CutScenePlaying()) {
    const Player* p = PlayerMgr::GetPlayer(0);
    const V_t* vel = p ? p->GetVel() : nullptr;
    dir = vel ? V_t{vel->x, 0.0f, vel->z} : V_t{0.0f, 0.0f, 0.0f};
    speed = V_Norm(&dir);
  }

  // The camera looks against its third axis, hence the change of sign below. The height is left
  // out to get a level direction.
  const V_t back = MtxRow(Varnis_CamToWorldMtx, 2);
  V_t view = {back.x, 0.0f, back.z};
  // Looking straight up or down leaves almost no level part, and normalising that would blow up
  // noise.
  if (LengthSq(view) > 0.00001f) V_Norm(&view);
  view = {-view.x, 0.0f, -view.z};
  const float along = view.x * dir.x + view.z * dir.z;
  // Both vectors have length 1, so along is a cosine, and times the speed it is the part of the
  // velocity along the view. Moving against the view counts as 0.
  mForwardSpeed = (along > 0.0f ? along : 0.0f) * speed;
  const V_t right = MtxRow(Varnis_CamToWorldMtx, 0);
  mSideSpeed = std::fabs(right.x * step.x + right.y * step.y + right.z * step.z) * camSpeed;
  // A velocity that makes no number (a vehicle's data beyond any float) counts as standing.
  if (!std::isfinite(mForwardSpeed)) mForwardSpeed = 0.0f;
  if (!std::isfinite(mSideSpeed)) mSideSpeed = 0.0f;

  V_t predicted = eye;
  int shift = 0;
  if (speed > kMinSpeed) {
    // At 20 units a second, 60 degrees off the view, the forward speed is 10 and f is 0.5: the
    // centre aims 20 units ahead and the limits grow by (int)2.5 = 2 cells.
    float f = mForwardSpeed / kLookAheadFullSpeed;
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;  // within the whole shift, so within the cast's range
    predicted = {eye.x + view.x * kLookAheadDistance * f, eye.y, eye.z + view.z * kLookAheadDistance * f};
    shift = (int)(kMaxLookAhead * f);
  } else {
    mForwardSpeed = mSideSpeed = 0.0f;
  }
  // The share of the gap the centre closes this frame: at speed 3 or less and dt 0.05 it is 0.15.
  // The floor of 3 lets the centre come back when the player stops, and the cap keeps it from
  // overshooting. A speed that is not a number fails the comparison and counts as 3.
  float k = dt * (speed > 3.0f ? speed : 3.0f);
  if (k > 1.0f) k = 1.0f;
  mLodCentre = {mLodCentre.x + (predicted.x - mLodCentre.x) * k, mLodCentre.y + (predicted.y - mLodCentre.y) * k,
                mLodCentre.z + (predicted.z - mLodCentre.z) * k};
  // Widens the limits ahead of a fast player, except kFareOffScreenLimit, which keeps the value
  // Create gave it, and kLookAhead, which holds the shift itself.
  for (int t = 0; t < kNumThresholds; ++t)
    if (t != kFareOffScreenLimit && t != kLookAhead) maThresholds[t] = (s8)(kBaseThresholds[t] + shift);
  maThresholds[kLookAhead] = (s8)shift;
  // The older eye has to be saved before mCamEye takes the new one, or both steps of the next
  // frame would start from the same point.
  mPrevCamEye = mCamEye;
  mCamEye = eye;
}

void AiSpatialMgr::UpdateInt() {
  const float dt = mFrameTime;
  // 1. The centre runs ahead of the camera.
  if (!RenderMgr_IsFinishMove()) CameraLookAhead(dt);

  // 2. The agents' clocks.
  const u32 ms = (u32)(dt * 1000.0f) + 1;
  // The 1 added to the milliseconds keeps the clocks running on very short frames: a dt of 0.0005
  // gives 0 + 1. Free agents tick along with the others.
  for (int i = 0; i < kMaxAgents; ++i) mpAgentBlock[i].mClock += ms;

  // 3. Players and moving readers follow their positions in the grid.
  for (int n = 0; n < PlayerMgr::kMaxPlayers; ++n)
    if (Player* p = PlayerMgr::GetPlayer(n)) UpdateCell(p);
  for (int i = 0; i < mReaderCount; ++i) {
    AiSpatialReader* r = mapReaders[i];
    // Readers that stand still are left alone once filed. Those outside the grid, after a flush
    // for example, get back in here.
    if ((r->mFlags & AiSpatialReader::kFlagMoving) || !(r->mFlags & AiSpatialReader::kFlagInGrid)) UpdateCell(r);
  }

  // 4. Active agents: level of detail, death, hand-back, physics, freezing, removal.
  for (int i = mActiveCount - 1; i >= 0; --i) {
    // Beaming or removing may shorten the list by more than the entry at hand, so the index is
    // checked again.
    if (i >= mActiveCount) continue;
    AiNpc* a = mapActive[i];
    UpdateCell(a);
    u16 dx, dz;
    CellDeltas(a, &dx, &dz);
    a->mLod = EvalCellDeltas2LOD(dx, dz);
    // Tested before the distance: a dead agent goes to the fading list even if it is far enough
    // away to be removed.
    if (a->mFlags & AiNpc::kFlagDead) {
      ListRemoveAt(mapActive, &mActiveCount, i);
      ListAdd(mapFading, &mFadingCount, a);
      continue;
    }
    char r = EvalCellDeltas(dx, dz, (char)a->mPrio, (char)a->mPopKind, OffScreen(a) ? 1 : 0, a->mOffScreenTime);
    // A successful beam has moved the agent, so its cell, distance and level are worked out again
    // before it counts as active. When no dummy was found the verdict stays 1 and the last branch
    // removes the agent.
    if (r == 1 && AiPopulousMgr::BeamAi2AiDummy(a)) {
      UpdateCell(a);
      CellDeltas(a, &dx, &dz);
      a->mLod = EvalCellDeltas2LOD(dx, dz);
      r = 3;
    }
    // A cut-scene turns staying into freezing but does not save an agent that is too far away.
    if (r == 3 && InCutScene(a)) r = 2;
    if (r == 3) {
      PersonSim* p = a->mVars.mpPerson;
      // A body becomes physical in the nearest ring, and there only on a clear spot, so that it
      // does not start out inside another one. From ring 1 outward it goes back.
      if (p && a->CanBePhysical() && a->ReadyToCheckPhysical()) {
        const bool physical = p->Is(PSF_WANTPHYSICAL);
        if (!physical && a->mLod == 0) {
          if (IsPositionClear(a->GetPosition(), kPhysicalClearRadius, 0, 0)) p->SetPhysical(1);
        } else if (physical && a->mLod >= 1) {
          p->SetPhysical(0);
        }
      }
    } else if (r == 2) {
      a->Freeze();
      ListRemoveAt(mapActive, &mActiveCount, i);
      ListAdd(mapFrozen, &mFrozenCount, a);
    } else {
      // Reached with 0, and with a 1 that could not be beamed.
      FullRemove(a);
    }
  }

  // 5. Frozen agents wake, stay or go.
  for (int i = mFrozenCount - 1; i >= 0; --i) {
    if (i >= mFrozenCount) continue;
    AiNpc* a = mapFrozen[i];
    u16 dx, dz;
    CellDeltas(a, &dx, &dz);
    const char r = EvalCellDeltas(dx, dz, (char)a->mPrio, (char)a->mPopKind, OffScreen(a) ? 1 : 0, a->mOffScreenTime);
    // While the cut-scene plays the agent neither wakes nor goes, whatever its distance.
    if (InCutScene(a)) continue;
    // Verdicts 1 and 2 leave the agent frozen: unlike an active one, a frozen crowd agent is not
    // beamed.
    if (r == 3) {
      // Frozen agents are not refiled each frame, so the grid is put right before the agent takes
      // part again.
      UpdateCell(a);
      a->UnFreeze();
      ListRemoveAt(mapFrozen, &mFrozenCount, i);
      ListAdd(mapActive, &mActiveCount, a);
    } else if (r == 0) {
      FullRemove(a);
    }
  }

  // 6. Avoidance.
  CalculateFlockAdjustVel();

  // 7. The active agents think; one fallen out of the world goes.
  for (int i = mActiveCount - 1; i >= 0; --i) {
    // An agent's Update can run script code that removes other agents, so the list may have
    // shrunk.
    if (i >= mActiveCount) continue;
    AiNpc* a = mapActive[i];
    const V_t* at = a->GetPosition();
    if (at && at->y < kFallLimit)
      FullRemove(a);
    else
      a->Update(0, dt);
  }

  // 8. The fading agents fade; a vanished one goes.
  for (int i = mFadingCount - 1; i >= 0; --i) {
    if (i >= mFadingCount) continue;
    AiNpc* a = mapFading[i];
    const PersonSim* p = a->mVars.mpPerson;
    // An agent without a body has nothing left to fade and goes at once.
    if (!p || p->GetAlpha() <= 0.0f)
      FullRemove(a);
    else
      a->Update(10000, dt);
  }

  // 9. Odd frames: one removal request, once its agent has been off screen long enough.
  if (mFrame & 1) {
    for (int i = 0; i < mRemovalCount; ++i) {
      AiNpc* a = mapRemoval[i];
      if (!OffScreen(a) || a->mOffScreenTime <= kRemovalOffScreenTime) continue;
      // Taken out here because AiRemove does nothing for an agent that is neither in play nor
      // queued, and its entry would then stay in the list.
      ListRemoveAt(mapRemoval, &mRemovalCount, i);
      AiRemove(a);
      break;
    }
  }

  // 10. Even frames: one creation request.
  if (!(mFrame & 1) && snRequests > 0) AiCreateRequestProcess();

  // 11.
  ++mFrame;
}

// ---- Queries --------------------------------------------------------------------------------

int AiSpatialMgr::IsPositionClear(const V_t* pos, float radius, int ignorePlayers, unsigned int ignoreFlags) {
  if (!Create() || !pos) return 1;
  AiSpatialReader* found[kQueryMax];
  // Nine cells reach at least 8 units from the point each way, so the answer is complete as long
  // as the two radii together stay within 8.
  const u32 n = CollectCells(Cell(pos->x), Cell(pos->z), 1, found, kQueryMax);
  for (u32 i = 0; i < n; ++i) {
    AiSpatialReader* r = found[i];
    if (ignorePlayers && IsPlayer(r)) continue;
    // Any shared bit is enough to skip a reader. MakeOnFoot uses this to look past non-physical
    // ones.
    if (r->mFlags & ignoreFlags) continue;
    const V_t* at = r->GetPosition();
    // Compares addresses, not places: a caller that passes a reader's own position pointer does
    // not find that reader in its way, whereas a copy of the position would.
    if (!at || at == pos) continue;
    if (Overlaps(at, pos, radius + r->GetRadius())) return 0;
  }
  return 1;
}

int AiSpatialMgr::IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned int bits) {
  if (!Create() || !pos) return 1;
  AiSpatialReader* found[kEnemyQueryMax];
  // The number of cells grows with the radius. The limit is applied before the cast, so a huge
  // radius stays within the range of an int, and a radius of 0 or less looks at the point's own
  // cell.
  const int cells = radius > 0.0f ? (int)std::fmin(radius * 0.125f, (float)kMaxQueryCells) : 0;
  const u32 n = CollectCells(Cell(pos->x), Cell(pos->z), cells, found, kEnemyQueryMax);
  for (u32 i = 0; i < n; ++i) {
    // The kind has to be tested before the cast below, since the grid also holds readers that are
    // no agents.
    if (found[i]->mKind != AiSpatialReader::kKindAgent) continue;
    const AiNpc* a = static_cast<const AiNpc*>(found[i]);
    if (a->mFlags & AiNpc::kFlagDead) continue;
    const AiClassDesc* cls = a->mVars.mpClass;
    // An agent counts when its class's enemy bits share at least one with bits: 0x6 against 0x4
    // counts, 0x2 against 0x4 does not.
    if (!cls || !(cls->enemiesFaction.get() & bits)) continue;
    const V_t* at = a->GetPosition();
    if (!at || at == pos) continue;
    if (Overlaps(at, pos, radius + a->GetRadius())) return 0;
  }
  return 1;
}

int AiSpatialMgr::IsLaneClear(const V_t* pos, float radius, int lane) { return LaneClear(pos, radius, lane, false); }

int AiSpatialMgr::IsLaneClearForACar(const V_t* pos, float radius, int lane) {
  return LaneClear(pos, radius, lane, true);
}

int AiSpatialMgr::LaneClear(const V_t* pos, float radius, int lane, bool forCar) {
  // With no manager or no position there is nothing to test against, and the lane counts as clear.
  if (!Mgr() || !pos) return 1;
  AiSpatialReader* found[kQueryMax];
  const u32 n = CollectCells(Cell(pos->x), Cell(pos->z), 1, found, kQueryMax);
  for (u32 i = 0; i < n; ++i) {
    AiSpatialReader* r = found[i];
    const V_t* at = r->GetPosition();
    if (!at || at == pos) continue;
    if (r->mKind == AiSpatialReader::kKindAgent) {
      const AiNpc* a = static_cast<const AiNpc*>(r);
      const AiNpcVariables& v = a->mVars;
      // A car's body would stand over an agent on foot near the point, whatever its lane.
      if (forCar && v.mpPerson && !(a->mFlags & AiNpc::kFlagInVehicle) &&
          Overlaps(at, pos, kCarBodyClearRadius + a->GetRadius()))
        return 0;
      // An agent in another lane is not in the way. One changing lanes still counts in the lane it
      // comes from, and a crashed one counts in every lane. Readers that are no agents are tested
      // regardless of lane.
      if (!(v.mFlags & kAiVarCrashed) && v.mLane != lane && v.mPrevLane != lane) continue;
    }
    if (Overlaps(at, pos, radius + r->GetRadius())) return 0;
  }
  return 1;
}

unsigned int AiSpatialMgr::GetCellsAlongLine(const V_t* from, const V_t* to, AiSpatialReader** out, unsigned int max,
                                             float width) {
  if (!Mgr() || !mpHashGrid || !from || !to || !out || max == 0) return 0;
  const int x0 = Cell(from->x), z0 = Cell(from->z), x1 = Cell(to->x), z1 = Cell(to->z);
  int sideX = 0, sideZ = 0;
  if (width > 0.0f) {
    // The band widens across the main direction: a line running mostly along x takes extra cells
    // in z. An exact diagonal gets no extra cells.
    const float wx = std::fabs(to->x - from->x), wz = std::fabs(to->z - from->z);
    if (wx > wz)
      sideZ = 1;
    else if (wz > wx)
      sideX = 1;
  }
  // The width counts cells on each side of the line, rounded up: 1.2 gives 2, a band of five.
  const int sides = sideX || sideZ ? (int)std::fmin(std::ceil(width), (float)kMaxQueryCells) : 0;
  u32 found = 0;
  const auto take = [&](int cx, int cz) {
    if (found < max)
      found += HashFixed_FindAll(mpHashGrid, CellKey(cx, cz), reinterpret_cast<void**>(out + found), max - found);
  };
  // Bresenham along the major cell axis.
  const int dx = std::abs(x1 - x0), dz = std::abs(z1 - z0);
  const int sx = x0 < x1 ? 1 : -1, sz = z0 < z1 ? 1 : -1;
  // The sign of the error decides which axis steps next. From cell (0,0) to (3,1) it starts at 2
  // and the cells taken are (0,0), (1,0), (2,1) and (3,1).
  int err = dx - dz;
  int x = x0, z = z0;
  for (;;) {
    take(x, z);
    for (int k = 0; k < sides && found < max; ++k) {
      take(x + (k + 1) * sideX, z + (k + 1) * sideZ);
      take(x - (k + 1) * sideX, z - (k + 1) * sideZ);
    }
    // Tested after taking the cell, so the end cell is included, and a line within one cell still
    // takes that cell.
    if (found >= max || (x == x1 && z == z1)) break;
    const int e2 = 2 * err;
    if (e2 > -dz) {
      err -= dz;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      z += sz;
    }
  }
  return found;
}

// ---- Creation requests ----------------------------------------------------------------------

namespace {

AiSpatialMgr::Request Common(AiNpc* agent, const AiSpatialMgr::CreateArgs& a, s8 type) {
  // What is not filled in below stays 0. MarkerReady relies on this: a null stream means that the
  // marker has not been asked for yet.
  AiSpatialMgr::Request r = {};
  r.agent = agent;
  r.createCb = a.createCb;
  r.deathCb = a.deathCb;
  r.deleteCb = a.deleteCb;
  r.voLookup = a.voLookup;
  r.cls = a.cls;
  r.person = (s32)a.person;
  r.character = (s32)a.character;
  r.animTable = (s32)a.animTable;
  r.fumesEmitter = (s32)a.fumesEmitter;
  r.fumesCannon = (s32)a.fumesCannon;
  r.texIndex = (s8)a.texIndex;
  r.kind = (u8)a.kind;
  r.priority = (u8)a.priority;
  r.flags = (u16)a.flags;
  r.visionMode = (s8)a.visionMode;
  r.type = type;
  return r;
}

// The five script objects a request holds.
template <class Fn>
void ForEachHeld(AiSpatialMgr::Request& r, Fn fn) {
  // Used both for locking in Queue and for unlocking in AiCreateRequestRemove, which keeps the two
  // in step. Empty slots are skipped.
  for (VM::VMObject** o : {&r.createCb, &r.deathCb, &r.leaveCb, &r.deleteCb, &r.voLookup})
    if (*o) fn(o);
}

// Gives the agent the script object in the slot, with its own lock (the old one let go).
void Hold(VM::VMObject** slot, VM::VMObject* given) {
  // The new object is locked before the old one is let go, so giving the same object again does
  // not leave it unlocked in between. A null empties the slot.
  if (given) VM::LockObject(given);
  if (*slot) VM::UnlockObject(*slot);
  *slot = given;
}

}  // namespace

void AiSpatialMgr::Queue(const Request& r) {
  AiSpatialMgr* m = Mgr();
  if (!m || !r.agent) return;
  // Every request holds its own agent, so the queue cannot run over; a caller that queues
  // an agent twice is refused rather than writing past the records.
  if (snRequests >= kMaxRequests) {
    OSReport("AiSpatialMgr - Error, no creation request left for agent %08x, it goes back to the pool\n",
             r.agent->mVars.mNameId);
    // The check keeps an agent that is already free from being pushed on the free stack a second
    // time.
    if (r.agent->mInUse) {
      r.agent->Remove();
      ListAdd(m->mapFree, &m->mFreeCount, r.agent);
    }
    return;
  }
  Request& slot = saRequests[snRequests];
  slot = r;
  // The request has its own locks on the script objects, so the caller may let go of them while it
  // waits.
  ForEachHeld(slot, [](VM::VMObject** o) { VM::LockObject(*o); });
  m->mRequestCount = (u8)++snRequests;
  // After sorting, the slot may hold another request, so it must not be used past this point.
  std::qsort(saRequests, (size_t)snRequests, sizeof(Request), AiCreateRequestSort);
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* agent, const CreateArgs& args, int marker) {
  Request r = Common(agent, args, kRequestMarker);
  r.marker = marker;
  Queue(r);
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* agent, const CreateArgs& args, const V_t* position, float angle) {
  Request r = Common(agent, args, kRequestPosition);
  // A null position leaves the zeros from Common, which is the origin.
  if (position) r.position = *position;
  r.angle = angle;
  Queue(r);
}

void AiSpatialMgr::AiCreateRequestInVehicle(AiNpc* agent, const CreateArgs& args, const Mtx_t* matrix, int vehicleDesc,
                                            int seat, VM::VMObject* leaveCallback, int laneGiven, int lane) {
  Request r = Common(agent, args, kRequestVehicleMatrix);
  if (matrix) r.matrix = *matrix;
  r.vehicleDesc = vehicleDesc;
  r.seat = (u8)seat;
  r.leaveCb = leaveCallback;
  // The vehicle kind goes with every request, lane or not.
  r.vehicleKind = r.priority >= AiNpc::kPrioNormal ? 1 : 0;
  // With a lane, MakeInVehicle tests that lane alone; without one, or with kNoLane, it wants the
  // whole spot clear.
  if (laneGiven) {
    r.lane = (s8)lane;
    r.laneCheck = lane != kNoLane ? 1 : 0;
  }
  Queue(r);
}

void AiSpatialMgr::AiCreateRequestAdd2Vehicle(AiNpc* agent, const CreateArgs& args, Vehicle* vehicle, int seat,
                                              VM::VMObject* leaveCallback) {
  Request r = Common(agent, args, kRequestIntoVehicle);
  // Kept as a bare pointer: the vehicle has to exist until the request is processed.
  r.vehicle = vehicle;
  r.vehicleSeat = seat;
  r.leaveCb = leaveCallback;
  Queue(r);
}

int AiSpatialMgr::AiCreateRequestSort(const void* a, const void* b) {
  // Puts priority 0 in front and treats the others as equal. The queue is processed from its end,
  // so priority 0 is tried last. qsort does not promise to keep the order within either group.
  const u8 pa = static_cast<const Request*>(a)->priority, pb = static_cast<const Request*>(b)->priority;
  if (pa < 1 && pb >= 1) return -1;
  if (pb >= 1) return 0;
  return pa >= 1 ? 1 : 0;
}

void AiSpatialMgr::AiCreateRequestRemove(unsigned int i, int returnAgent) {
  if (i >= (unsigned)snRequests) return;
  Request& r = saRequests[i];
  AiSpatialMgr* m = Mgr();
  if (returnAgent && r.agent) {
    // A queued crowd agent is already part of the crowd's count, so a dropped request has to lower
    // it.
    if (r.kind >= AiNpc::kPopPedestrian && r.kind <= AiNpc::kPopCar) AiPopulousMgr::LowerCount(r.kind);
    if (m && r.agent->mInUse) {
      r.agent->Remove();
      ListAdd(m->mapFree, &m->mFreeCount, r.agent);
    }
  }
  // A marker still loading is let go, so the stream does not keep it for nobody.
  if (r.markerStream) r.markerStream->Delete(0);
  if (VM::IsCreated()) ForEachHeld(r, [](VM::VMObject** o) { VM::UnlockObject(*o); });
  // The last request moves into the gap and the queue is sorted again. Afterwards index i and
  // references into the array stand for other requests.
  --snRequests;
  if (m) m->mRequestCount = (u8)snRequests;
  saRequests[i] = saRequests[snRequests];
  saRequests[snRequests] = {};
  std::qsort(saRequests, (size_t)snRequests, sizeof(Request), AiCreateRequestSort);
}

void AiSpatialMgr::AiCreateRequestPurgeMission(Mission* mission) {
  // Covers agents still waiting in the queue, for which RemMission does the parting; ForgetMission
  // goes over the whole pool.
  for (int i = 0; i < snRequests; ++i)
    if (saRequests[i].agent && saRequests[i].agent->mpMission == mission) saRequests[i].agent->RemMission();
}

bool AiSpatialMgr::MarkerReady(Request& r, Mtx_t* out) {
  // The first call starts loading the marker. Until its data is there the answer is false, and the
  // stream waits in the request for a later try.
  if (!r.markerStream) r.markerStream = RomInstanceStr::Create((u32)r.marker, 0, 0);
  const RomInstance* ri = r.markerStream ? r.markerStream->RomInstance() : nullptr;
  if (!ri) return false;
  const Q_t q = {ri->rot[0], ri->rot[1], ri->rot[2], ri->rot[3]};
  const V_t p = {ri->pos[0], ri->pos[1], ri->pos[2]};
  Mtx_QV(out, &q, &p);
  r.markerStream->Delete(0);
  // Cleared so that AiCreateRequestRemove does not delete the stream a second time.
  r.markerStream = nullptr;
  return true;
}

void AiSpatialMgr::TakeRequest(AiNpc* agent, const Request& r, PersonSim* person) {
  // The agent takes its use before the manager's lock goes, so the body is held throughout.
  agent->PersonUse(person, r.flags & kCreateInvisible);
  // The agent's use is the one lock on its body (AiNpc::Remove gives it back): the lock the
  // person manager handed the person out with goes.
  person->Unlock();
  agent->CreateClass(r.cls);
  // The voice table named in the request wins over the one the body brings along.
  Hold(&agent->mVars.mpVoLookup, r.voLookup ? r.voLookup : person->mpVoTable);
  if (r.flags & kCreateNoCutscene) agent->mFlags |= AiNpc::kFlagNoCutscene;
  agent->mOffScreenTime = 0.0f;
  agent->mPopKind = r.kind;
  agent->SetPrio(r.priority);
  agent->mWorldDb.SetVisionMode(r.visionMode);
}

void AiSpatialMgr::PutInPlay(AiNpc* agent, char r) {
  const V_t* at = agent->GetPosition();
  const V_t origin = {0, 0, 0};
  if (!at) at = &origin;
  GridInsert(agent, Cell(at->x), Cell(at->z));
  if (r == 3) {
    // The level is set at once, so the agent does not run with an old one until the next update.
    u16 dx, dz;
    CellDeltas(agent, &dx, &dz);
    agent->mLod = EvalCellDeltas2LOD(dx, dz);
    ListAdd(mapActive, &mActiveCount, agent);
  } else {
    // Reach 2: the agent is made but starts out frozen, and UpdateInt wakes it when the centre
    // comes closer.
    agent->Freeze();
    ListAdd(mapFrozen, &mFrozenCount, agent);
  }
}

namespace {

// How far the position is from the level-of-detail centre for a request of its kind.
char Reach(const V_t* at, const AiSpatialMgr::Request& r) {
  short dx, dz;
  AiSpatialMgr::DeltaPos2Cam(at, &dx, &dz);
  // Passed as on screen with no time off screen, so the tighter off-screen limits do not apply to
  // an agent about to be made.
  return AiSpatialMgr::EvalCellDeltas((u16)dx, (u16)dz, (char)r.priority, (char)r.kind, 0, 0.0f);
}

PersonSimCreateParams ParamsOf(const AiSpatialMgr::Request& r) {
  PersonSimCreateParams params;
  params.Init(r.priority >= AiNpc::kPrioNormal ? 1 : 0, r.person, r.character, r.animTable, r.texIndex, r.fumesEmitter,
              r.fumesCannon, (r.flags & AiSpatialMgr::kCreateNoZoneBody) ? 0 : 1, r.voLookup, r.agent);
  return params;
}

}  // namespace

// The request is dropped, its agent back in the pool.
bool AiSpatialMgr::Drop(int i) {
  // Returns false so that the makers can drop and leave in one statement. Their false thus means
  // either dropped or still waiting.
  AiCreateRequestRemove((unsigned)i, 1);
  return false;
}

bool AiSpatialMgr::Made(int i, char reach) {
  const Request& r = saRequests[i];
  // The order matters: the script objects are passed on while the request still holds them, and
  // the request goes last, with 0 because its agent stays in play.
  PutInPlay(r.agent, reach);
  r.agent->CreateNomvex(r.createCb, r.deathCb, r.deleteCb);
  AiCreateRequestRemove((unsigned)i, 0);
  return true;
}

bool AiSpatialMgr::MakeOnFoot(int i) {
  Request& r = saRequests[i];
  AiNpc* agent = r.agent;
  V_t at = r.position;
  float angle = r.angle;
  if (r.type == kRequestMarker) {
    Mtx_t m;
    // Not loaded yet: the request stays queued and is tried again.
    if (!MarkerReady(r, &m)) return false;
    at = {m.m[12], m.m[13], m.m[14]};
    // The heading comes from the x and z parts of the matrix's third axis.
    angle = std::atan2(m.m[10], m.m[8]);
  }
  // Waits in the queue as well until the emitter's container can be found.
  if (r.fumesEmitter && !ComponentContainerMgr::FindContainer(r.fumesEmitter)) return false;
  const char reach = Reach(&at, r);
  // Too far by now: the request is dropped. A reach of 2 goes on and ends in a frozen agent.
  if (reach <= 1) return Drop(i);
  // A blocked spot makes an owned agent wait in the queue, while a crowd agent is dropped. Agents
  // without physics skip the test.
  if (!(r.flags & kCreatePhysicsOff) && !IsPositionClear(&at, kSpotClearRadius, 0, AiSpatialReader::kFlagNonPhysical))
    return r.kind == AiNpc::kPopOwned ? false : Drop(i);
  const PersonSimCreateParams params = ParamsOf(r);
  PersonSim* person;
  if (r.flags & kCreatePhysicsOff) {
    agent->mFlags |= AiNpc::kFlagPhysicsOff;
    // The agent has an mFlags of its own that hides the reader's, so the base class is named. This
    // bit is the one grid queries look at.
    agent->AiSpatialReader::mFlags |= AiSpatialReader::kFlagNonPhysical;
    person = PersonSimMgr::GetPersonSimNonPhysical(&at, angle, params);
  } else {
    if (r.flags & kCreatePhysicsOn) agent->mFlags |= AiNpc::kFlagPhysicsOn;
    // A physical body starts slightly above the spot; the home position below includes this lift.
    at.y += kCreateLift;
    person = PersonSimMgr::GetPersonSim(&at, angle, params);
  }
  if (!person) return Drop(i);
  // Home first, so the perception sphere the class makes starts where the agent stands.
  agent->mVars.mHome = at;
  agent->mVars.mHomeAngle = angle;
  TakeRequest(agent, r, person);
  if (r.flags & kCreateNoMap) {
    // Takes the place of the maps. Without this flag the area map and the road map are chosen
    // separately, and both may be connected.
    agent->ConnectToPosition(&at);
  } else {
    if (r.flags & kCreateAreaMap) agent->ConnectToAreaMap(&at);
    if (r.flags & kCreateRoadMap) agent->ConnectToRoadMap(&at);
  }
  return Made(i, reach);
}

bool AiSpatialMgr::SeatAgent(int i, Vehicle* vehicle, int seat, int owned) {
  const Request& r = saRequests[i];
  AiNpc* agent = r.agent;
  // owned is 1 for a vehicle made for this agent and 0 for one that was there before. A false
  // result makes both callers drop the request.
  agent->VehicleUse(vehicle, r.flags & kCreateFetchSim, owned);
  if (r.leaveCb) Hold(&agent->mVars.mpLeaveVehicleCB, r.leaveCb);
  PersonSim* person = PersonSimMgr::GetPersonSimInVehicle(vehicle, seat, ParamsOf(r));
  if (!person) return false;
  TakeRequest(agent, r, person);
  return true;
}

bool AiSpatialMgr::MakeInVehicle(int i) {
  Request& r = saRequests[i];
  Mtx_t m = r.matrix;
  u8 vehicleKind = r.vehicleKind;
  if (r.type == kRequestVehicleMarker) {
    if (!MarkerReady(r, &m)) return false;
    // The vehicle kind is worked out here from the priority, by the same rule
    // AiCreateRequestInVehicle uses.
    vehicleKind = r.priority >= AiNpc::kPrioNormal ? 1 : 0;
  }
  const V_t at = {m.m[12], m.m[13], m.m[14]};
  const char reach = Reach(&at, r);
  if (reach <= 1) return Drop(i);
  const int clear = r.laneCheck ? IsLaneClearForACar(&at, kVehicleClearRadius, r.lane)
                                : IsPositionClear(&at, kVehicleClearRadius, 0, 0);
  // As on foot, an owned agent waits for the spot to clear and a crowd car is dropped.
  if (!clear) return r.kind == AiNpc::kPopOwned ? false : Drop(i);
  Vehicle* vehicle = VehicleMgr::GetVehicle(&m, vehicleKind, r.vehicleDesc);
  if (!vehicle || !SeatAgent(i, vehicle, r.seat, 1)) return Drop(i);
  return Made(i, reach);
}

bool AiSpatialMgr::MakeIntoVehicle(int i) {
  const Request& r = saRequests[i];
  // Distance and clearance are not tested, as the vehicle already stands there. The vehicle has to
  // be under AI control when the request is processed, otherwise the request is dropped.
  if (!r.vehicle || !r.vehicle->mAiControl || !SeatAgent(i, r.vehicle, r.vehicleSeat, 0)) return Drop(i);
  // The fixed 3 makes the agent active at once, whatever its distance.
  return Made(i, 3);
}

void AiSpatialMgr::AiCreateRequestProcess() {
  AiSpatialMgr* m = Mgr();
  if (!m) return;
  // From the end, where the priorities of 1 and above stand. Dropped requests shorten the queue on
  // the way, hence the check of the index.
  for (int i = snRequests - 1; i >= 0; --i) {
    if (i >= snRequests) continue;
    Request& r = saRequests[i];
    // Starts from a clean bit at each try, so one left from an earlier use of the agent does not
    // carry over. MakeOnFoot sets it again for agents without physics.
    if (r.agent) r.agent->AiSpatialReader::mFlags &= (u8)~AiSpatialReader::kFlagNonPhysical;
    bool made = false;
    switch (r.type) {
      case kRequestMarker:
      case kRequestPosition: made = m->MakeOnFoot(i); break;
      case kRequestVehicleMarker:
      case kRequestVehicleMatrix: made = m->MakeInVehicle(i); break;
      case kRequestIntoVehicle: made = m->MakeIntoVehicle(i); break;
      default: break;
    }
    // At most one agent is made per call, which spreads the cost over the frames. A request that
    // waits or is dropped does not use up the turn.
    if (made) return;
  }
}

void AiSpatialMgr::ForgetMission(Mission* mission) {
  AiSpatialMgr* m = Mgr();
  if (!m) return;
  // Goes over the whole pool, free agents included, and just clears the pointer without calling
  // RemMission.
  for (int i = 0; i < kMaxAgents; ++i)
    if (m->mpAgentBlock[i].mpMission == mission) m->mpAgentBlock[i].mpMission = nullptr;
}
