/*
 * Follows a position through the world grid, keeps the surrounding cells requested and draws what
 * the current cell's views list. A running Update picks the current cell; when it changes, the new
 * cell and its neighbours are queued for adding and the old ones for removal, shared cells are
 * cancelled out, and the rest goes to the cell iterator list. Drawing and visiting walk the
 * current cell's views, so they do nothing until the start cell's record is there. Shutdown is
 * spread over several updates, and a facade object gives the outside access to the manager.
 */
#include "resources/citymgr.h"

#include <cmath>

#include "core/dynarray.h"
#include "core/hashfixed.h"
#include "core/qornqueue.h"
#include "platform/os/os.h"
#include "resources/citygrid.h"
#include "resources/rominstancestr.h"
#include "resources/streammgr.h"

namespace {
CityMgrPub* gFacade = nullptr;
const CityMgrObjectCalls* gObjectCalls = nullptr;
const CityMgrRenderCalls* gRenderCalls = nullptr;

void FlushContainers() {
  if (gObjectCalls && gObjectCalls->flush) gObjectCalls->flush();
}
}  // namespace

void CityMgrPub_SetObjectCalls(const CityMgrObjectCalls* calls) { gObjectCalls = calls; }
void CityMgrPub_SetRenderCalls(const CityMgrRenderCalls* calls) { gRenderCalls = calls; }

CityMgrPub* CityMgrPub_GetCityMgr() { return gFacade; }

// A point is inside when it lies behind each plane or at most the tolerance in front of it. For
// the plane {1, 0, 0, 10} a point with x = 12 is 2 in front. The record must be resolved, since
// the planes are read through their address; a cell without planes contains every point.
int CityGridCell_Contains(const CityGridCell* cell, const V_t* p) {
  const be_f32* planes = cell->planes;
  for (u32 i = 0; i < cell->numPlanes; ++i) {
    const be_f32* n = planes + 4 * i;
    if ((float)n[0] * p->x + (float)n[1] * p->y + (float)n[2] * p->z - (float)n[3] > kCityCellTolerance) return 0;
  }
  return 1;
}

// The instance leaves the dynamic table even when it has no object. Otherwise the object is
// unlocked first, the row's pointer is cleared, and last the entry reference taken in
// CityGridInstance_MakeObject is given back.
void CityGridInstance_DestroyInstanceA(CityGridInstance* inst, HashFixed* dynamicObjects) {
  if (dynamicObjects) HashFixed_RemoveSpecific(dynamicObjects, inst->crc, inst);
  ComponentContainer* object = inst->object;
  if (!object) return;
  if (gObjectCalls && gObjectCalls->unlockNoDelete) gObjectCalls->unlockNoDelete(object);
  inst->object = nullptr;
  if (StreamDataEntry* e = StreamMgr::FindEntry(inst->crc, kStreamRomInstance)) e->Delete(0);
}

// ---- The grid manager ----

u8 CityMgr::mRenderStamp = 0;

CityMgr::CityMgr(GridDefinition* grid)
    : mpGrid(grid),
      mCurrent{},
      mpCurrentCell(nullptr),
      mReleased{},
      mpReleasedCell(nullptr),
      mPrevCellId(0),
      mPos{0, 0, 0},
      mDir{1, 0, 0},
      mPrevPos{0, 0, 0},
      mPrevDir{1, 0, 0},
      mViewOrder{0, 1, 2, 3, 4, 5, 6, 7},
      mpAddQueue(Queue_New(kQueueSize, sizeof(CityCellRef))),
      mpRemoveQueue(Queue_New(kQueueSize, sizeof(CityCellRef))),
      mpCells(new CellIteratorList(grid)),
      mCellKnown(0),
      mState(kStarting),
      mpPermanent(DynArray_New(sizeof(RomInstanceStr*))),
      mpDynamicObjects(HashFixed_New(30, 100)) {
  if (grid) StreamMgr::InitCityMemory(grid);
  DynArray_Grow(mpPermanent, 128);
}

CityMgr::~CityMgr() {
  delete mpCells;
  Queue_Delete(mpAddQueue);
  Queue_Delete(mpRemoveQueue);
  DynArray_Delete(mpPermanent);
  HashFixed_Delete(mpDynamicObjects);
}

// Sorts the four side views from the one most in line with the direction to the one opposite. For
// x = 0.5, z = -0.8 the row is 0 + 2 + 1 = 3, giving 3, 0, 2, 1: view 3 faces -z, view 0 +x, and
// view 1, facing +z, comes last.
void CityMgr::ViewOrder(const V_t* dir, u32* order) {
  static const u32 kOrders[8][4] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {0, 3, 1, 2}, {3, 0, 2, 1},
                                    {2, 1, 3, 0}, {1, 2, 0, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}};
  const float x = dir->x, z = dir->z;
  const u32 row = (x > 0.0f ? 0 : 4) + (z > 0.0f ? 0 : 2) + (std::fabs(x) > std::fabs(z) ? 0 : 1);
  for (u32 i = 0; i < 4; ++i) order[i] = kOrders[row][i];
}

void CityMgr::RunQueues() {
  CityCellRef ref;
  // While cell requests are blocked the additions stay queued for a later update, but the active
  // cells are still updated and removals still go through.
  if (!StreamMgr::IsBlockCellRequests())
    while (Queue_Get(mpAddQueue, &ref)) mpCells->Add(&ref);
  mpCells->Update(15, &mCurrent, (int)mCellKnown);
  while (Queue_Get(mpRemoveQueue, &ref)) mpCells->Remove(&ref);
}

void CityMgr::Update(float, const V_t* pos, const V_t* dir) {
  mPrevPos = mPos;
  mPrevDir = mDir;
  mPos = *pos;
  mDir = *dir;

  // Permanent objects wait here until their entry is ready; then the instance gets one use, which
  // makes the object. The index stays put after a removal because another entry may have taken
  // that place.
  for (int i = 0; i < DynArray_NumElements(mpPermanent);) {
    RomInstanceStr* e = *static_cast<RomInstanceStr**>(DynArray_Element(mpPermanent, i));
    if (!e->isReady()) {
      ++i;
      continue;
    }
    DynArray_Remove(mpPermanent, i);
    if (CityGridInstance* inst = mpGrid ? GridDefinition_FindInstanceIndex(mpGrid, e->GetCrc()) : nullptr)
      CityGridInstance_CreateInstanceA(inst);
  }

  ViewOrder(&mDir, mViewOrder);
  // Handed over before RunQueues so that this update's cell work already uses the new direction.
  mpCells->SetViewOrder(4, mViewOrder);

  switch (mState) {
    case kStarting:
      mState = kStarting2;
      break;
    case kStarting2:
      mState = kRunning;
      break;
    case kRunning:
      // A renderer that reports a finish move holds the current cell, even if the position leaves
      // it.
      if (!(gRenderCalls && gRenderCalls->isFinishMove && gRenderCalls->isFinishMove())) ValidateCell(pos);
      if (mpCurrentCell) ReadReleaseSetup();
      RunQueues();
      break;
    case kShuttingDown:
      // The queues keep running so that outstanding work can drain. Cell data is deleted once the
      // cell list is idle and no permanent object is waiting; containers are flushed before the
      // delayed deletions, and the next state repeats that last flush until nothing is left.
      RunQueues();
      if (mpCells->isIdle() && DynArray_NumElements(mpPermanent) == 0) {
        mpCells->DeleteCellData();
        FlushContainers();
        StreamMgr::FlushDelayedDelete();
        if (gObjectCalls && gObjectCalls->checkCityContainersAreDead) gObjectCalls->checkCityContainersAreDead();
        mState = kWaitingDeletes;
      }
      break;
    case kWaitingDeletes:
      if (StreamMgr::FlushDelayedDelete() == 0) mState = kDead;
      break;
    default:
      break;
  }
}

void CityMgr::ValidateCell(const V_t* pos) {
  // After a start or a respawn the first active cell is taken as current without a position test,
  // as soon as its record is available. Until then every update ends here.
  if (!mpCurrentCell) {
    unsigned id = 0;
    if (CityGridCell* c = mpCells->GetActiveCell(0, &id)) {
      CityCellRef_Init(&mCurrent, id, 1);
      mpCurrentCell = c;
      mCellKnown = 1;
    }
    return;
  }
  // The current cell is tested first, so a position on a border that two cells both contain does
  // not make the choice flip between them.
  if (CityGridCell_Contains(mpCurrentCell, pos)) return;
  const u32 n = mpCells->NumOfActive();
  int found = -1;
  unsigned foundId = 0;
  for (u32 i = 0; i < n && found < 0; ++i) {
    unsigned id = 0;
    CityGridCell* c = mpCells->GetActiveCell(i, &id);
    if (id != mCurrent.cellId && c && CityGridCell_Contains(c, pos)) found = (int)i, foundId = id;
  }
  // Outside all active cells the last current cell stays in force.
  if (found < 0) return;

  const CityGridCell* cur = mpCurrentCell;
  const be_u32* curN = cur->neighbours;
  bool physicalNeighbour = false;
  for (u32 i = 0; i < cur->numPhysicalNeighbours; ++i) physicalNeighbour |= curN[i] == foundId;
  int target = found;
  unsigned targetId = foundId;
  if (!physicalNeighbour) {
    // A jump over a cell: step into a physical neighbour that both share.
    const CityGridCell* f = mpCells->GetActiveCell((u32)found, nullptr);
    const be_u32* fN = f->neighbours;
    // With current cell A having physical neighbours B and C, and the position found in D which
    // also lists C as physical, the step goes to C. A later update can then go on from C to D. If
    // several cells are shared the last match counts; without one, or if it is not active, the
    // found cell is entered directly.
    unsigned shared = 0;
    for (u32 i = 0; i < cur->numPhysicalNeighbours; ++i)
      for (u32 j = 0; j < f->numPhysicalNeighbours; ++j)
        if (curN[i] == fN[j]) shared = curN[i];
    if (shared) {
      for (u32 i = 0; i < n; ++i) {
        unsigned id = 0;
        mpCells->GetActiveCell(i, &id);
        if (id == shared) target = (int)i, targetId = id;
      }
    }
  }
  CityCellRef_Init(&mCurrent, targetId, 1);
  mpCurrentCell = mpCells->GetActiveCell((u32)target, nullptr);
  if (mpCells->OnCellChanged(target, mPrevCellId)) StreamMgr::SetGameCell(targetId, mReleased.cellId);
}

void CityMgr::QueueCell(Queue* q, unsigned id, int physical, unsigned ofCell) {
  CityCellRef ref;
  CityCellRef_Init(&ref, id, physical);
  // A full queue loses the cell with a message instead of stopping the update.
  if (!Queue_Put(q, &ref))
    OSReport("CityMgr: cell %08x has more neighbours than fit, cell %08x is dropped\n", ofCell, id);
}

// The cell itself goes first, then its neighbours, so a cell with 5 neighbours queues 6
// references. If 3 of them are physical, the first three get the flag 1 and the last two get 0.
void CityMgr::QueueNeighbours(Queue* q, const CityGridCell* cell, unsigned id, int physical) {
  QueueCell(q, id, physical, id);
  const be_u32* n = cell->neighbours;
  for (u32 i = 0; i < cell->numNeighbours; ++i) QueueCell(q, n[i], i < cell->numPhysicalNeighbours, id);
}

void CityMgr::ReadReleaseSetup() {
  // Nothing is queued while the current record is the one last set up, so this can be called in
  // every running update.
  if (mpCurrentCell == mpReleasedCell) return;
  if (mpReleasedCell) QueueNeighbours(mpRemoveQueue, mpReleasedCell, mReleased.cellId, mReleased.physical);
  QueueNeighbours(mpAddQueue, mpCurrentCell, mCurrent.cellId, mCurrent.physical);
  // The old id has to be saved before mReleased takes over the new cell.
  mPrevCellId = mReleased.cellId;
  mReleased = mCurrent;
  mpReleasedCell = mpCurrentCell;

  // Cells in both queues stay loaded and leave both. Going from A with neighbours B and C to B
  // with neighbours A and D queues the removals A, B, C and the additions B, A, D; what remains is
  // to remove C and add D. The index does not advance after a match, since the next entry moves
  // into its place.
  for (int a = 0; a < mpAddQueue->count;) {
    CityCellRef* add = static_cast<CityCellRef*>(Queue_PeekEntry(mpAddQueue, a));
    int match = -1;
    for (int r = 0; r < mpRemoveQueue->count && match < 0; ++r)
      if (CityCellRef_Cmp(add, static_cast<CityCellRef*>(Queue_PeekEntry(mpRemoveQueue, r)))) match = r;
    if (match < 0) {
      ++a;
      continue;
    }
    const CityCellRef* rem = static_cast<CityCellRef*>(Queue_PeekEntry(mpRemoveQueue, match));
    // A cell that stays may still change between physical and not. Both pointers lead into the
    // queues, so they are used before the entries are deleted.
    if (rem->physical != add->physical) mpCells->UpdateRef(add);
    Queue_DeleteEntry(mpRemoveQueue, match);
    Queue_DeleteEntry(mpAddQueue, a);
  }
  mpCells->UpdateCellLoadList(1);
}

// Restarts the grid at a given cell. The old cells are let go and deferred deletions flushed
// before the new state is set up.
void CityMgr::SetStartCellID(unsigned cellId) {
  if (mpCells) {
    mpCells->OnPlayerSpawn();
    FlushContainers();
    StreamMgr::FlushDelayedDelete();
  }
  CityCellRef_Init(&mCurrent, cellId, 1);
  CityCellRef_Init(&mReleased, 0, 0);
  mPrevCellId = 0;
  // Pending work of the old place is thrown away and just the start cell is queued. Its neighbours
  // follow once ValidateCell has its record and ReadReleaseSetup can read them.
  Queue_Flush(mpAddQueue);
  Queue_Flush(mpRemoveQueue);
  Queue_Put(mpAddQueue, &mCurrent);
  mpCurrentCell = nullptr;
  // With no released cell the next ReadReleaseSetup queues no removals.
  mpReleasedCell = nullptr;
  mCellKnown = 0;
  StreamMgr::SetGameCell(cellId, 0);
}

void CityMgr::RenderInstance(CityGridInstance* inst, u32* drawn) {
  ComponentContainer* object = inst->object;
  if (!object || inst->renderStamp == mRenderStamp) return;
  // Stamped before the call, so an instance listed in several views is tried once per frame
  // whatever the result. Just the results 1 and 2 count as drawn.
  inst->renderStamp = mRenderStamp;
  const int r = gObjectCalls && gObjectCalls->render ? gObjectCalls->render(object) : 0;
  if (r == 1 || r == 2) ++*drawn;
}

// Visits the instances of the first four views in the current order, one from each view in turn,
// so that a limit set by the visitor is shared among the views. The visitor ends the whole walk by
// returning false.
template <class F>
void CityMgr::WalkViews(F visit) const {
  if (!mpCurrentCell) return;
  struct Cursor {
    const CityGridCellView* view;
    u32 next;
    bool done;
  } cursors[4];
  for (u32 c = 0; c < 4; ++c) {
    const CityGridCellView* v = CityGridCell_View(mpCurrentCell, mViewOrder[c]);
    cursors[c] = {v, 0, !v || v->count == 0};  // a cell of fewer views: the missing ones are empty
  }
  CityGridInstance* rows = mpGrid ? static_cast<CityGridInstance*>(mpGrid->instances) : nullptr;
  const u32 numRows = mpGrid ? (u32)mpGrid->numInstances : 0;
  // The walk ends when the two foremost views are done, even if the others have entries left. With
  // counts 3, 1, 5, 0 it visits all of the first two views but just 2 of the 5 in the third.
  for (u32 turn = 0; !(cursors[0].done && cursors[1].done); turn = (turn + 1) & 3) {
    Cursor& c = cursors[turn];
    if (c.done) continue;
    const u32 index = c.view->instances[c.next];
    // An index past the instance table is skipped, and the cursor still moves on.
    if (index < numRows && !visit(&rows[index])) return;
    if (++c.next >= c.view->count) c.done = true;
  }
}

void CityMgr::RenderCell() {
  // A new stamp makes all instances drawn in the last frame eligible again, so it must change
  // before the walk.
  mRenderStamp = (u8)(mRenderStamp + 1);
  ++mFramesRendered;
  u32 drawn = 0;
  WalkViews([&](CityGridInstance* inst) {
    RenderInstance(inst, &drawn);
    // Instances without an object or not drawn do not use up the limit.
    return drawn < kMaxRendered;
  });
  if (!mpCurrentCell) return;
  struct Dynamic {
    CityMgr* mgr;
    u32 drawn;
  } dynamic{this, 0};
  // Dynamic objects come after the views and are not held to the limit; those already handled in
  // the walk are skipped by their stamp.
  HashFixed_Call(
      mpDynamicObjects,
      [](HashFixed*, u32, void* value, void* user) {
        Dynamic* d = static_cast<Dynamic*>(user);
        d->mgr->RenderInstance(static_cast<CityGridInstance*>(value), &d->drawn);
      },
      &dynamic);
}

// Uses no stamp and no limit, so an object listed in two views, or in a view and the dynamic
// table, is visited more than once.
void CityMgr::ForEachObjectInView(void (*visit)(ComponentContainer* object, void* user), void* user) const {
  if (!mpCurrentCell) return;
  WalkViews([&](CityGridInstance* inst) {
    if (ComponentContainer* object = inst->object) visit(object, user);
    return true;
  });
  struct Visit {
    void (*visit)(ComponentContainer*, void*);
    void* user;
  } call{visit, user};
  HashFixed_Call(
      mpDynamicObjects,
      [](HashFixed*, u32, void* value, void* u) {
        const Visit* v = static_cast<const Visit*>(u);
        if (ComponentContainer* object = static_cast<CityGridInstance*>(value)->object) v->visit(object, v->user);
      },
      &call);
}

// True for a point in the current cell or in an active cell that is one of its physical
// neighbours. Other active cells do not count even if they contain the point, and cells without a
// record are passed over.
int CityMgr::HasWorldAt(const V_t* p) const {
  const CityGridCell* cur = mpCurrentCell;
  if (!cur) return 0;
  if (CityGridCell_Contains(cur, p)) return 1;
  const be_u32* neighbours = cur->neighbours;
  for (u32 i = 0; i < mpCells->NumOfActive(); ++i) {
    unsigned id = 0;
    const CityGridCell* c = mpCells->GetActiveCell(i, &id);
    if (!c || id == mCurrent.cellId || !CityGridCell_Contains(c, p)) continue;
    for (u32 k = 0; k < cur->numPhysicalNeighbours; ++k)
      if (neighbours[k] == id) return 1;
  }
  return 0;
}

// ---- The facade ----

CityMgrPub::CityMgrPub(GridDefinition* grid) : mpMgr(new CityMgr(grid)) { gFacade = this; }

CityMgrPub::~CityMgrPub() {
  delete mpMgr;
  if (gFacade == this) gFacade = nullptr;
}

// Starts the shutdown but deletes nothing itself. Update must keep being called until isDead
// returns 1.
void CityMgrPub::Destroy() { mpMgr->mState = CityMgr::kShuttingDown; }
int CityMgrPub::isDead() const { return mpMgr->mState == CityMgr::kDead; }
void CityMgrPub::Update(float dt, const V_t* pos, const V_t* dir) { mpMgr->Update(dt, pos, dir); }
const V_t* CityMgrPub::GetCityPos() const { return &mpMgr->mPos; }
const V_t* CityMgrPub::GetCityFwd() const { return &mpMgr->mDir; }
void CityMgrPub::RenderCell() { mpMgr->RenderCell(); }
int CityMgrPub::HasWorldAt(const V_t* p) const { return mpMgr->HasWorldAt(p); }
void CityMgrPub::ForEachObjectInView(void (*visit)(ComponentContainer*, void*), void* user) const {
  mpMgr->ForEachObjectInView(visit, user);
}
u32 CityMgrPub::FramesRendered() const { return mpMgr->mFramesRendered; }
int CityMgrPub::isIdle() { return mpMgr->mpCells->isIdle() && DynArray_NumElements(mpMgr->mpPermanent) == 0; }
int CityMgrPub::IsCityLoaded() { return mpMgr->mpCells->mObjectsToCreate == 0; }
int CityMgrPub::IsPlayerOutdoor() { return mpMgr->mpCells->IsPlayerOutdoor(); }
void CityMgrPub::SetStartCellID(unsigned cellId) { mpMgr->SetStartCellID(cellId); }
void CityMgrPub::SetBadStreamingCB(void (*cb)(int, void*), void* user) { mpMgr->mpCells->SetBadStreamingCB(cb, user); }
void CityMgrPub::SetIsPlayerInWorldCB(int (*cb)(void*), void* user) { mpMgr->mpCells->SetIsPlayerInWorldCB(cb, user); }

// Each entry found is held by a reference and waits in the permanent list; Update makes its object
// later. CRCs without an entry are skipped.
void CityMgrPub::AddPermanentObjects(unsigned n, unsigned* crcs) {
  for (unsigned i = 0; i < n; ++i)
    if (RomInstanceStr* e = RomInstanceStr::Create(crcs[i], 0, 0)) DynArray_Add(mpMgr->mpPermanent, &e);
}

void CityMgrPub::RemovePermanentObjects(unsigned n, unsigned* crcs) {
  for (unsigned i = 0; i < n; ++i) {
    if (StreamDataEntry* e = StreamMgr::FindEntry(crcs[i], kStreamRomInstance)) e->Delete(0);
    CityGridInstance* inst = mpMgr->mpGrid ? GridDefinition_FindInstanceIndex(mpMgr->mpGrid, crcs[i]) : nullptr;
    // The count is left alone at 0, as for an object that was requested but never became ready.
    if (inst && inst->useCount != 0) CityGridInstance_ReleaseInstanceA(inst);
  }
  FlushContainers();
}

void CityMgrPub::LockObject(CityGridInstance* inst) { CityGridInstance_CreateInstanceA(inst); }
void CityMgrPub::UnlockObject(CityGridInstance* inst) { CityGridInstance_ReleaseInstanceA(inst); }

void CityMgrPub::SetObjectDynamicState(CityGridInstance* inst, int dynamic) {
  HashFixed* t = mpMgr->mpDynamicObjects;
  if (dynamic) {
    // The table is searched first so that setting the state twice does not enter the instance
    // twice.
    if (!HashFixed_Find(t, inst->crc)) HashFixed_Insert(t, inst->crc, inst);
  } else {
    HashFixed_RemoveSpecific(t, inst->crc, inst);
  }
}

void CityMgrPub::DestroyCityInstance(CityGridInstance* inst) {
  CityGridInstance_DestroyInstanceA(inst, mpMgr->mpDynamicObjects);
}
