/*
 * Keeps requested grid cells streamed in and their objects created, a limited number per frame.
 * Add requests a cell's record; Update turns an arrived record into an iterator in mActive,
 * releases objects of cells no longer wanted, requests the data of cell changes queued by
 * OnCellChanged, and then creates objects. An iterator moves grid instances between a pending and
 * a created array; use counts sit on the instances, so cells can share one object. Remove parks an
 * active cell in mpInactive until Update has emptied it, and mpTable holds the cells of all three
 * states.
 */
#include "resources/celliteratorlist.h"

#include <cstring>

#include "core/dynarray.h"
#include "core/hashfixed.h"
#include "core/qornheap.h"
#include "core/qornqueue.h"
#include "platform/os/os.h"
#include "resources/citygrid.h"
#include "resources/icsstr.h"
#include "resources/mesh3dstr.h"
#include "resources/meshdata_str.h"
#include "resources/rominstancestr.h"
#include "resources/streammgr.h"
#include "resources/texromstr.h"

// Counts cell changes that came while objects of an earlier one were still to be created; Update
// clears it once creation finishes. Static, so all lists share the count.
int CellIteratorList::m_gnNotCreatedCells = 0;

void CityCellRef_Init(CityCellRef* ref, unsigned id, int physical) {
  ref->cellId = id;
  ref->physical = physical ? 1 : 0;
  ref->pad[0] = ref->pad[1] = ref->pad[2] = 0;
}
unsigned CityCellRef_GetCellID(const CityCellRef* ref) { return ref->cellId; }
// Gives 1 for equal ids, not the 0 of a strcmp-style compare, and ignores the physical flag.
int CityCellRef_Cmp(const CityCellRef* a, const CityCellRef* b) { return a->cellId == b->cellId; }
int CityCellRef_IsPhysical(const CityCellRef* ref) { return ref->physical; }

namespace {

constexpr int kUnlimited = 0x7FFFFFFF;

// Stream type of each load and release list kind.
constexpr u32 kListStreamType[kCellNumLists] = {kStreamCell,   kStreamRomInstance, kStreamIcs,
                                                kStreamMesh3d, kStreamMesh3dData,  kStreamTexture};
// The order the load lists are requested in: cells, rom instances, collision shapes,
// textures, mesh data, meshes.
constexpr u32 kLoadOrder[kCellNumLists] = {kCellListCells,    kCellListRomInstances, kCellListCollision,
                                           kCellListTextures, kCellListMeshData,     kCellListMeshes};

// Asks for one item by creating its stream entry; the default case serves the texture list. The
// entry is not kept here: the Free functions look it up again by crc and stream type.
void RequestItem(u32 kind, u32 crc) {
  switch (kind) {
    case kCellListCells:
      CellStr::Create(crc, 0, 1);
      break;
    case kCellListRomInstances:
      RomInstanceStr::Create(crc, 1, 1);
      break;
    case kCellListCollision:
      IcsStr::Create(crc, 1, 1);
      break;
    case kCellListMeshes:
      Mesh3dStr::Create(crc, 1, 1);
      break;
    case kCellListMeshData:
      Mesh3dDataStr::Create(crc, 1, 1);
      break;
    default:
      TexRomStr::Create(crc, 1, 1);
      break;
  }
}

// The grid definition's row of a listed index; null (with a console line) past the table.
CityGridInstance* Instance(GridDefinition* grid, u32 cellId, u32 index) {
  if (!grid || index >= grid->numInstances) {
    OSReport("CellIteratorList: cell %08x lists instance %u, which the grid does not have\n", cellId, index);
    return nullptr;
  }
  return static_cast<CityGridInstance*>(grid->instances) + index;
}

// Fills the two arrays of one view from its index list: live instances of a physical
// cell are counted at once, the others wait.
bool FillList(CityGridCellViewList* l, GridDefinition* grid, u32 cellId, const be_u16* indices, u32 n, bool physical) {
  std::memset(l, 0, sizeof(*l));
  if (n == 0) return true;
  // Both arrays get room for all n rows, so a row can move from one to the other without a check
  // for space.
  l->pending = static_cast<CityGridInstance**>(_Mem_Alloc(n * sizeof(CityGridInstance*)));
  l->created = static_cast<CityGridInstance**>(_Mem_Alloc(n * sizeof(CityGridInstance*)));
  if (!l->pending || !l->created) return false;
  for (u32 i = 0; i < n; ++i) {
    CityGridInstance* inst = Instance(grid, cellId, indices[i]);
    if (!inst) continue;
    if (physical && inst->useCount > 0) {
      inst->useCount = (u16)(inst->useCount + 1);
      l->created[l->numCreated++] = inst;
    } else {
      l->pending[l->numPending++] = inst;
    }
  }
  return true;
}

void FreeList(CityGridCellViewList* l) {
  Mem_Free(l->pending);
  Mem_Free(l->created);
  std::memset(l, 0, sizeof(*l));
}

// Moves pending rows whose object is alive into created, taking a use of each. The rest are packed
// to the front in their old order; kept never passes i, so no unread row is overwritten.
void AdoptLive(CityGridCellViewList* l) {
  u32 kept = 0;
  for (u32 i = 0; i < l->numPending; ++i) {
    CityGridInstance* inst = l->pending[i];
    if (inst->useCount > 0) {
      inst->useCount = (u16)(inst->useCount + 1);
      l->created[l->numCreated++] = inst;
    } else {
      l->pending[kept++] = inst;
    }
  }
  l->numPending = kept;
}

// Takes rows from the end of pending. Only a row with no use yet costs budget, and -1 means that
// work is left, whatever was started. With three unused rows and a budget of 2, the first call
// starts two and returns -1; the next starts the last and returns 1.
int CreateList(CityGridCellViewList* l, int budget) {
  int started = 0;
  while (l->numPending > 0) {
    CityGridInstance* inst = l->pending[l->numPending - 1];
    if (inst->useCount == 0) {
      if (started == budget) break;
      ++started;
      inst->useCount = 1;
      CityGridInstance_MakeObject(inst);
    } else {
      inst->useCount = (u16)(inst->useCount + 1);
    }
    --l->numPending;
    l->created[l->numCreated++] = inst;
  }
  return l->numPending > 0 ? -1 : started;
}

// Gives back created rows from the end, charging budget only where this is the last use. With use
// counts 1, 2, 1 and a budget of 2, all three go and 0 comes back, which means finished; -1 means
// rows remain for another call.
int DestroyList(CityGridCellViewList* l, GridDefinition* grid, u32 cellId, const be_u16* indices, u32 n, int budget) {
  if (l->numCreated == 0) return budget;
  while (l->numCreated > 0) {
    CityGridInstance* inst = l->created[l->numCreated - 1];
    if (inst->useCount == 1) {
      if (budget == 0) return -1;
      --budget;
    }
    CityGridInstance_ReleaseInstanceA(inst);
    --l->numCreated;
  }
  // Rebuilt from the record only after the last row is gone: during a partial release the rows
  // given back are in neither array. n must be the count FillList sized pending for.
  l->numPending = 0;
  for (u32 i = 0; i < n; ++i)
    if (CityGridInstance* inst = Instance(grid, cellId, indices[i])) l->pending[l->numPending++] = inst;
  return budget;
}

const be_u16* ViewIndices(const CityGridCell* c, u32 v, u32* n) {
  const CityGridCellView* view = c ? CityGridCell_View(c, v) : nullptr;
  *n = view ? (u32)view->count : 0;
  return view ? view->instances : nullptr;
}

}  // namespace

// ---- Cell iterators ----

CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cell) {
  CityGridCellIterator* it = static_cast<CityGridCellIterator*>(_Mem_Alloc(sizeof(CityGridCellIterator)));
  if (!it) return nullptr;
  std::memset(it, 0, sizeof(*it));
  it->grid = grid;
  it->cell = cell;
  // The record must have arrived: c is used without a test, and Update checks CityGridCell before
  // calling.
  const CityGridCell* c = cell->CityGridCell();
  const bool physical = cell->IsPhysical() != 0;
  const u32 id = cell->GetCrc();
  it->numViews = c->numViews < kCellMaxViews ? c->numViews : kCellMaxViews;
  bool ok = true;
  for (u32 v = 0; v < it->numViews && ok; ++v) {
    u32 n;
    const be_u16* idx = ViewIndices(c, v, &n);
    ok = FillList(&it->views[v], grid, id, idx, n, physical);
  }
  if (ok) ok = FillList(&it->extras, grid, id, c->extras, c->numExtras, physical);
  if (!ok) {
    CityGridCellIterator_Delete(it);
    return nullptr;
  }
  return it;
}

void CityGridCellIterator_Init(CityGridCellIterator* it) { std::memset(it, 0, sizeof(*it)); }

// Frees the arrays without lowering use counts; CityGridCellIterator_DestroyCell has to run first
// for the uses held by created rows to be given back.
void CityGridCellIterator_Delete(CityGridCellIterator* it) {
  if (!it) return;
  for (CityGridCellViewList& l : it->views) FreeList(&l);
  FreeList(&it->extras);
  Mem_Free(it);
}

void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it) {
  it->requestsDone = 0;
  it->releaseDone = 0;
  std::memset(it->progress, 0, sizeof(it->progress));
}

unsigned CityGridCellIterator_CellID(const CityGridCellIterator* it) { return it->cell ? it->cell->GetCrc() : 0; }
CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it) {
  return it->cell ? it->cell->CityGridCell() : nullptr;
}
CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it) { return it->cell; }
int CityGridCellIterator_isPhysical(const CityGridCellIterator* it) {
  return it->cell ? (int)it->cell->IsPhysical() : 0;
}
int CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it) { return it->requestsDone; }
int CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it) { return it->releaseDone; }
int CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it) {
  const CityGridCell* c = CityGridCellIterator_Cell(it);
  return c && !(c->flags & kCellNoDiffData);
}

unsigned CityGridCellIterator_ViewPending(const CityGridCellIterator* it, unsigned view) {
  if (!it->cell || it->numViews == 0 || view >= kCellMaxViews) return 0;
  return it->views[view].numPending;
}

int CityGridCellIterator_CreateView(CityGridCellIterator* it, unsigned view, int budget) {
  if (!it->cell) return 0;
  // Reads as unfinished, so Update keeps its cursors and asks again on a later frame.
  if (StreamMgr::IsBlockCellRequests()) return -1;
  if (view >= it->numViews) return 0;  // a cell of fewer views: the missing ones are empty
  return CreateList(&it->views[view], budget);
}

int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, int budget) {
  if (!it->cell) return 0;
  if (StreamMgr::IsBlockCellRequests()) return -1;
  return CreateList(&it->extras, budget);
}

int CityGridCellIterator_DestroyView(CityGridCellIterator* it, unsigned view, int budget) {
  if (view >= it->numViews) return budget;
  u32 n;
  const be_u16* idx = ViewIndices(CityGridCellIterator_Cell(it), view, &n);
  return DestroyList(&it->views[view], it->grid, CityGridCellIterator_CellID(it), idx, n, budget);
}

int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, int budget) {
  const CityGridCell* c = CityGridCellIterator_Cell(it);
  return DestroyList(&it->extras, it->grid, CityGridCellIterator_CellID(it), c ? (const be_u16*)c->extras : nullptr,
                     c ? (u32)c->numExtras : 0, budget);
}

// Passes what is left of the budget from list to list. After -1 it can be called again: lists
// already emptied hand the budget straight back.
int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, int budget) {
  for (u32 v = 0; v < it->numViews; ++v) {
    budget = CityGridCellIterator_DestroyView(it, v, budget);
    if (budget < 0) return -1;
  }
  return CityGridCellIterator_DestroyExtraObjects(it, budget);
}

void CityGridCellIterator_SetPhysical(CityGridCellIterator* it, GridDefinition*, CellStr*) {
  for (u32 v = 0; v < it->numViews; ++v) AdoptLive(&it->views[v]);
  AdoptLive(&it->extras);
}

namespace {
// Requests list items from the progress up to `to(kind)`; false when the stream
// manager refused a request (the progress keeps its place).
template <class To>
bool LoadLists(CityGridCellIterator* it, To to) {
  // Progress is kept per kind, so a refused request resumes at the same item: with end 5 and a
  // refusal at item 2, the next call starts from item 2, and kinds already finished are passed
  // over.
  const CityGridCell* c = CityGridCellIterator_Cell(it);
  if (!c) return true;
  for (u32 kind : kLoadOrder) {
    const u32 end = to(c->loadRanges[kind]);
    const be_u32* list = c->loadLists[kind];
    while (it->progress[kind] < end) {
      if (!StreamMgr::IsAddCityRequest()) return false;
      RequestItem(kind, list[it->progress[kind]]);
      ++it->progress[kind];
    }
  }
  return true;
}
}  // namespace

void CityGridCellIterator_LoadDiffData(CityGridCellIterator* it) {
  if (LoadLists(it, [](const CityGridCellLoadRange& r) { return (u32)r.diffCount; })) it->requestsDone = 1;
}

void CityGridCellIterator_LoadAllData(CityGridCellIterator* it) {
  const CityGridCell* c = CityGridCellIterator_Cell(it);
  if (!c) return;
  // No progress in the cell list is taken as a fresh start, and each list then begins after its
  // diff part: with diffCount 4 and end 10, items 4 to 9 are requested.
  if (it->progress[kCellListCells] == 0)
    for (u32 k = 0; k < kCellNumLists; ++k) it->progress[k] = c->loadRanges[k].diffCount;
  if (LoadLists(it, [](const CityGridCellLoadRange& r) { return (u32)r.end; })) it->requestsDone = 1;
}

int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it) {
  int deferred = 0;
  if (const CityGridCell* c = CityGridCellIterator_Cell(it)) {
    for (u32 k = 0; k < kCellNumLists; ++k) {
      const be_u32* list = c->releaseLists[k];
      for (u32 i = 0; i < c->releaseCounts[k]; ++i)
        if (StreamDataEntry* e = StreamMgr::FindEntry(list[i], kListStreamType[k])) deferred += e->Delete(1);
    }
  }
  // Set even when deletions were deferred: Update stops for the frame on a result above zero, and
  // its next pass goes on to loading without releasing twice.
  it->releaseDone = 1;
  return deferred;
}

void CityGridCellIterator_FreeAllData(CityGridCellIterator* it) {
  const CityGridCell* c = CityGridCellIterator_Cell(it);
  // The lists are released only where the cell list reaches past its diff part; the loops then
  // start at 0, so both parts are covered. Entries no longer registered are skipped.
  if (c && c->loadRanges[kCellListCells].end > c->loadRanges[kCellListCells].diffCount) {
    for (u32 k = 0; k < kCellNumLists; ++k) {
      const be_u32* list = c->loadLists[k];
      for (u32 i = 0; i < c->loadRanges[k].end; ++i)
        if (StreamDataEntry* e = StreamMgr::FindEntry(list[i], kListStreamType[k])) e->Delete(1);
    }
  }
  StreamMgr::DeletePrestreamedData(0);
  it->requestsDone = 0;
  it->releaseDone = 0;
}

// In qsort form, over pointers to iterator pointers: physical cells first, then rising id. Ids are
// compared, not subtracted, since an unsigned difference could wrap into the wrong sign.
int CompareGridCellIterator_LoadPriority(const void* a, const void* b) {
  const CityGridCellIterator* x = *static_cast<CityGridCellIterator* const*>(a);
  const CityGridCellIterator* y = *static_cast<CityGridCellIterator* const*>(b);
  const int px = CityGridCellIterator_isPhysical(x), py = CityGridCellIterator_isPhysical(y);
  if (px != py) return px ? -1 : 1;
  const unsigned ix = CityGridCellIterator_CellID(x), iy = CityGridCellIterator_CellID(y);
  return ix < iy ? -1 : ix > iy ? 1 : 0;
}

// ---- The active cell list ----

CellIteratorList::CellIteratorList(GridDefinition* grid)
    : mpGrid(grid),
      mCellCursor(0),
      mViewCursor(0),
      mNumRequested(0),
      mRequested{},
      mNumRequestedPhysical(0),
      mNumActive(0),
      mActive{},
      mNumActivePhysical(0),
      mpInactive(DynArray_New(sizeof(CityGridCellIterator*))),
      mpTable(HashFixed_New(30, kMaxHeld)),
      mNumViewOrder(0),
      mViewOrder{},
      mObjectsToCreate(0),
      mPreloadIssued(0),
      mReleasedOldCells(0),
      mLoadAllIssued(1),
      mFirstCreationDone(1),
      mpCellChanges(Queue_New(kQueueSize, sizeof(CityGridCellIterator*))),
      mpBadStreamingCB(nullptr),
      mpBadStreamingUser(nullptr),
      mBadStreamingReported(0),
      mpInWorldCB(nullptr),
      mpInWorldUser(nullptr) {}

CellIteratorList::~CellIteratorList() {
  // Comes first because it walks mpTable and mpInactive, which are deleted below.
  DeleteCellData();
  Queue_Delete(mpCellChanges);
  HashFixed_Delete(mpTable);
  DynArray_Delete(mpInactive);
}

void CellIteratorList::RecountPhysical() {
  u32 n = 0;
  for (u32 i = 0; i < mNumActive; ++i) n += CityGridCellIterator_isPhysical(mActive[i]) ? 1 : 0;
  mNumActivePhysical = n;
  if (mCellCursor >= mNumActivePhysical) mCellCursor = 0;
}

// Slot 0 is left alone, as Update keeps the current cell there. Behind it physical cells come
// first, so [C, p9, n2, p3] becomes [C, p3, p9, n2], where p is physical, n is not, and the
// numbers are ids. The release and creation steps rely on physical cells filling the first
// mNumActivePhysical slots.
void CellIteratorList::SortActive() {
  if (mNumActive <= 2) return;
  // Insertion sort of entries 1 onwards: the list is short and nearly sorted.
  for (u32 i = 2; i < mNumActive; ++i) {
    CityGridCellIterator* it = mActive[i];
    u32 j = i;
    while (j > 1 && CompareGridCellIterator_LoadPriority(&it, &mActive[j - 1]) < 0) {
      mActive[j] = mActive[j - 1];
      --j;
    }
    mActive[j] = it;
  }
}

void CellIteratorList::UpdateCellLoadList(int recount) {
  if (recount) RecountPhysical();
  SortActive();
}

void CellIteratorList::ReportBadStreaming(int on) {
  mBadStreamingReported = on ? 1 : 0;
  if (mpBadStreamingCB) mpBadStreamingCB(on, mpBadStreamingUser);
}

int CellIteratorList::FindActive(unsigned id) const {
  for (u32 i = 0; i < mNumActive; ++i)
    if (CityGridCellIterator_CellID(mActive[i]) == id) return (int)i;
  return -1;
}

// A cell already in mpTable is not created twice: an inactive one returns to mActive with the
// objects it still has, and others only have their physical flag brought up to date. The table
// spans requested, active and inactive cells, so kMaxHeld limits their total.
void CellIteratorList::Add(CityCellRef* ref) {
  const unsigned id = ref->cellId;
  if (CellStr* cell = static_cast<CellStr*>(HashFixed_Find(mpTable, id))) {
    const int n = DynArray_NumElements(mpInactive);
    for (int i = 0; i < n; ++i) {
      CityGridCellIterator* it = *static_cast<CityGridCellIterator**>(DynArray_Element(mpInactive, i));
      if (it->cell != cell) continue;
      if (mNumActive >= kMaxActive) {
        OSReport("CellIteratorList: no room for cell %08x among %u active cells\n", id, mNumActive);
        return;
      }
      DynArray_Remove(mpInactive, i);
      mActive[mNumActive++] = it;
      // Counted and placed again, so that its objects are not released as those of a
      // cell that is not physical.
      UpdateCellLoadList(1);
      return;
    }
    if (cell->IsPhysical() != ref->physical) {
      cell->SetPhysical(ref->physical);
      UpdateRef(ref);
    }
    UpdateCellLoadList(1);
    return;
  }
  if (mNumRequested >= kMaxRequested || HashFixed_NumEntries(mpTable) >= kMaxHeld) {
    OSReport("CellIteratorList: cell %08x refused, %u cells requested and %u held\n", id, mNumRequested,
             HashFixed_NumEntries(mpTable));
    return;
  }
  CellStr* cell = CellStr::Create(id, ref->physical, 0);
  if (!cell) {
    OSReport("CellIteratorList: cell %08x is found nowhere, skipped\n", id);
    return;
  }
  // The reference from Create belongs to the table entry; whoever removes the entry also calls
  // Delete(0).
  HashFixed_Insert(mpTable, id, cell);
  mRequested[mNumRequested++] = cell;
  if (ref->physical) ++mNumRequestedPhysical;
}

void CellIteratorList::Remove(CityCellRef* ref) {
  CellStr* cell = static_cast<CellStr*>(HashFixed_Find(mpTable, ref->cellId));
  if (!cell) return;
  for (u32 i = 0; i < mNumRequested; ++i) {
    if (mRequested[i] != cell) continue;
    if (cell->IsPhysical() && mNumRequestedPhysical > 0) --mNumRequestedPhysical;
    mRequested[i] = mRequested[--mNumRequested];
    HashFixed_Remove(mpTable, ref->cellId);
    cell->Delete(0);
    return;
  }
  for (u32 i = 0; i < mNumActive; ++i) {
    if (mActive[i]->cell != cell) continue;
    CityGridCellIterator* it = mActive[i];
    // Stays in mpTable with its objects; Update releases them within its budget and only then
    // drops the cell.
    DynArray_Add(mpInactive, &it);
    mActive[i] = mActive[--mNumActive];
    if (mCellCursor >= mNumActive) mCellCursor = mNumActive ? mNumActive - 1 : 0;
    UpdateCellLoadList(1);
    return;
  }
}

void CellIteratorList::UpdateRef(CityCellRef* ref) {
  CellStr* cell = static_cast<CellStr*>(HashFixed_Find(mpTable, ref->cellId));
  if (!cell) return;
  // Read before SetPhysical, so that the count of requested physical cells moves only on a real
  // change.
  const u32 was = cell->IsPhysical();
  cell->SetPhysical(ref->physical);
  for (u32 i = 0; i < mNumRequested; ++i) {
    if (mRequested[i] != cell) continue;
    if (ref->physical && !was) ++mNumRequestedPhysical;
    if (!ref->physical && was && mNumRequestedPhysical > 0) --mNumRequestedPhysical;
    return;
  }
  if (!ref->physical) return;
  const int a = FindActive(ref->cellId);
  if (a >= 0) CityGridCellIterator_SetPhysical(mActive[a], mpGrid, cell);
}

// The cursor indexes this order, so a changed order starts the current cell's views again; views
// already created have nothing pending and cost nothing.
void CellIteratorList::SetViewOrder(unsigned n, unsigned* order) {
  if (n > kCellMaxViews) n = kCellMaxViews;
  bool changed = n != mNumViewOrder;
  for (unsigned i = 0; i < n; ++i) {
    changed |= mViewOrder[i] != order[i];
    mViewOrder[i] = order[i];
  }
  mNumViewOrder = n;
  if (changed) mViewCursor = 0;
}

void CellIteratorList::CutQueueToHead() {
  while (mpCellChanges->count > 1) Queue_DeleteEntry(mpCellChanges, mpCellChanges->count - 1);
}

// Queues the cell at index for data loading and drops waiting changes that the move has overtaken.
// Returns 1 when nothing was waiting or the whole queue was flushed, else 0, also for an index out
// of range.
int CellIteratorList::OnCellChanged(int index, unsigned fromCellId) {
  if (index < 0 || (u32)index >= mNumActive) return 0;
  CityGridCellIterator* it = mActive[index];
  if (mObjectsToCreate) ++m_gnNotCreatedCells;
  mPreloadIssued = 0;
  mObjectsToCreate = 1;
  mReleasedOldCells = 0;
  int r = 1;
  CityGridCellIterator_PrepareToLoad(it);
  const unsigned id = CityGridCellIterator_CellID(it);
  CityGridCellIterator* head = nullptr;
  if (Queue_Peek(mpCellChanges, &head)) {
    r = 0;
    // Back in the cell being loaded: nothing is queued again, and PrepareToLoad above has already
    // sent its lists back to the start.
    if (head == it) {
      CutQueueToHead();
      m_gnNotCreatedCells = 0;
      return r;
    }
    if (id == fromCellId) {
      Queue_Flush(mpCellChanges);
      m_gnNotCreatedCells = 0;
      r = 1;
    } else if (mpCellChanges->count > 2) {
      // With A, B, C waiting and the new cell D a physical neighbour of A, the queue becomes A, D.
      const CityGridCell* h = CityGridCellIterator_Cell(head);
      for (u32 i = 0; h && i < h->numPhysicalNeighbours; ++i) {
        if (h->neighbours[i] != id) continue;
        CutQueueToHead();
        m_gnNotCreatedCells = 0;
        break;
      }
    }
  } else if (m_gnNotCreatedCells > 0 && id == fromCellId) {
    --m_gnNotCreatedCells;
  }
  // The queue is measured before this change is added, so by its length the report comes with the
  // third waiting change.
  if ((mpCellChanges->count >= 2 || m_gnNotCreatedCells >= 2) && !mBadStreamingReported) ReportBadStreaming(1);
  if (!Queue_Put(mpCellChanges, &it))
    OSReport("CellIteratorList: cell %08x not queued, %u cell changes already wait\n", id, kQueueSize);
  return r;
}

void CellIteratorList::Update(unsigned, CityCellRef* current, int cellKnown) {
  // 1. Cells whose record arrived become active.
  bool arrived = false;
  // A cell that activates is replaced by the last request and the scan starts over, so none is
  // passed by. Breaking out leaves the cell in mRequested for a later frame.
  for (u32 i = 0; i < mNumRequested;) {
    CellStr* cell = mRequested[i];
    if (!cell->CityGridCell()) {
      ++i;
      continue;
    }
    if (mNumActive >= kMaxActive) {
      OSReport("CellIteratorList: no room for cell %08x among %u active cells\n", cell->GetCrc(), mNumActive);
      break;
    }
    CityGridCellIterator* it = CityGridCellIterator_New(mpGrid, cell);
    if (!it) break;  // out of memory: tried again next frame
    mActive[mNumActive++] = it;
    mRequested[i] = mRequested[--mNumRequested];
    if (cell->IsPhysical() && mNumRequestedPhysical > 0) --mNumRequestedPhysical;
    arrived = true;
    i = 0;
  }
  if (arrived) {
    mViewCursor = 0;
    mObjectsToCreate = 1;
    UpdateCellLoadList(1);
  }

  // 2. The current cell first.
  const int cur = current ? FindActive(current->cellId) : -1;
  // 0 means already first, -1 not active. The displaced cell is sorted back in, and creation
  // restarts with the current cell.
  if (cur > 0) {
    CityGridCellIterator* t = mActive[0];
    mActive[0] = mActive[cur];
    mActive[cur] = t;
    mCellCursor = 0;
    SortActive();
  }

  // 3. Objects missing while the player is not in the world.
  if (m_gnNotCreatedCells > 0 && mpInWorldCB && !mpInWorldCB(mpInWorldUser) && !mBadStreamingReported)
    ReportBadStreaming(1);

  // 4.
  if (mNumActive == 0 || mNumRequestedPhysical > 0 || StreamMgr::IsBlockCellRequests()) return;
  CityGridCellIterator* current0 = mActive[0];
  const CityGridCell* cc = CityGridCellIterator_Cell(current0);

  // 5. Releasing, data requests and the preload.
  if (!mPreloadIssued) {
    if (!mReleasedOldCells) {
      // The budget is 50 when the current cell has diff data to load or several changes wait;
      // otherwise it is releasePerFrame capped at 20: 8 stays 8, 40 becomes 20.
      int budget = 50;
      if (!CityGridCellIterator_IsDiffLoadData(current0) && mpCellChanges->count <= 1)
        budget = cc && cc->releasePerFrame < 20 ? cc->releasePerFrame : 20;
      for (u32 i = mNumActivePhysical; i < mNumActive; ++i) {
        budget = CityGridCellIterator_DestroyCell(mActive[i], budget);
        // Returning keeps mReleasedOldCells at 0, so the next frame goes on here and no data is
        // requested before the old objects are gone.
        if (budget < 0) return;
      }
      bool anyGone = false;
      // Backwards, so that removing an element leaves the indices still to visit unchanged. Each
      // inactive cell has its own budget of 50.
      for (int i = DynArray_NumElements(mpInactive) - 1; i >= 0; --i) {
        CityGridCellIterator* it = *static_cast<CityGridCellIterator**>(DynArray_Element(mpInactive, i));
        if (CityGridCellIterator_DestroyCell(it, 50) < 0) return;
        CellStr* cell = it->cell;
        DynArray_Remove(mpInactive, i);
        CityGridCellIterator_Delete(it);
        HashFixed_Remove(mpTable, cell->GetCrc());
        cell->Delete(0);
        anyGone = true;
      }
      if (anyGone) UpdateCellLoadList(1);
      mReleasedOldCells = 1;
    }
    StreamMgr* sm = StreamMgr::mpMgr;
    if (sm && sm->mCellChangePending) {
      // The first load after a spawn takes the LoadAllData part of the physical active cells;
      // later cell changes go through the queue.
      if (!mLoadAllIssued) {
        sm->mCityRequestsIssued = 1;
        bool all = true;
        for (u32 i = 0; i < mNumActive && all; ++i) {
          if (!CityGridCellIterator_isPhysical(mActive[i])) continue;
          CityGridCellIterator_LoadAllData(mActive[i]);
          all = CityGridCellIterator_IsRequestsDone(mActive[i]) != 0;
        }
        if (all && cellKnown) {
          StreamMgr::StopCellReq();
          mLoadAllIssued = 1;
        }
      } else {
        CityGridCellIterator* head = nullptr;
        while (Queue_Peek(mpCellChanges, &head)) {
          // Several queued changes can finish in one frame; a refused request leaves the head in
          // place to resume.
          if (!CityGridCellIterator_IsFreeDiffData(head) && CityGridCellIterator_FreeDiffData(head) > 0) break;
          if (CityGridCellIterator_IsDiffLoadData(head)) {
            sm->mCityRequestsIssued = 1;
            CityGridCellIterator_LoadDiffData(head);
            if (!CityGridCellIterator_IsRequestsDone(head)) break;
          }
          const unsigned kept = CityGridCellIterator_CellID(head);
          CityGridCellIterator_PrepareToLoad(head);
          Queue_Get(mpCellChanges, &head);
          if (!Queue_Peek(mpCellChanges, &head)) {
            StreamMgr::StopCellReq();
            break;
          }
          StreamMgr::SetGameCell(CityGridCellIterator_CellID(head), kept);
        }
      }
    }
    if (sm && !sm->mCellRequestMode && cellKnown && cc) {
      mPreloadIssued = 1;
      u32 ids[256];  // the record's ids are big-endian
      const be_u32* neighbours = cc->neighbours;
      for (u32 i = 0; i < cc->numPhysicalNeighbours; ++i) ids[i] = neighbours[i];
      StreamMgr::PreloadDuplicatedDataHash(CityGridCellIterator_CellID(current0), ids, cc->numPhysicalNeighbours);
    }
  }

  // 6. Object creation.
  if (!mObjectsToCreate || (StreamMgr::mpMgr && StreamMgr::mpMgr->mCellRequestMode) || mpCellChanges->count != 0)
    return;
  // New objects per frame: createPerFrame capped at 15, or 50 while creation lags or the first set
  // after a spawn is unfinished.
  int budget = cc && cc->createPerFrame < 15 ? cc->createPerFrame : 15;
  if (m_gnNotCreatedCells > 1 || !mFirstCreationDone) budget = 50;
  while (mNumActivePhysical > 0) {
    CityGridCellIterator* it = mActive[mCellCursor];
    const int made =
        mViewCursor < mNumViewOrder ? CityGridCellIterator_CreateView(it, mViewOrder[mViewCursor], budget) : 0;
    if (made < 0) return;
    budget -= made;
    if (++mViewCursor < mNumViewOrder) continue;
    // Parks on the last view while the extras are made: after an early return, that view has
    // nothing pending and passes at once to the extras. With three views the cursor goes from 3 to
    // 2.
    mViewCursor = mNumViewOrder ? mNumViewOrder - 1 : 0;
    const int extra = CityGridCellIterator_CreateExtraObjects(it, budget);
    if (extra < 0) return;
    budget -= extra;
    mViewCursor = 0;
    if (++mCellCursor < mNumActivePhysical) continue;
    mCellCursor = 0;
    break;
  }
  mObjectsToCreate = 0;
  mFirstCreationDone = 1;
  if (mBadStreamingReported) ReportBadStreaming(0);
  m_gnNotCreatedCells = 0;
}

void CellIteratorList::DeleteCellData() {
  for (u32 i = 0; i < mNumActive; ++i) {
    // Both steps read the cell's record through the iterator, so the cells themselves are deleted
    // only in the table pass below. The unlimited budget lets the release run to its end in one
    // call.
    CityGridCellIterator_FreeAllData(mActive[i]);
    CityGridCellIterator_DestroyCell(mActive[i], kUnlimited);
    CityGridCellIterator_Delete(mActive[i]);
  }
  mNumActive = 0;
  for (int i = 0; i < DynArray_NumElements(mpInactive); ++i) {
    CityGridCellIterator* it = *static_cast<CityGridCellIterator**>(DynArray_Element(mpInactive, i));
    CityGridCellIterator_DestroyCell(it, kUnlimited);
    CityGridCellIterator_Delete(it);
  }
  DynArray_Empty(mpInactive);
  // The table holds requested, active and inactive cells once each, so one pass gives back each
  // cell.
  HashFixed_Call(
      mpTable, [](HashFixed*, u32, void* value, void*) { static_cast<CellStr*>(value)->Delete(0); }, nullptr);
  HashFixed_Flush(mpTable);
  mNumRequested = 0;
  mNumRequestedPhysical = 0;
  if (mBadStreamingReported) ReportBadStreaming(0);
  mCellCursor = mViewCursor = 0;
  mNumActivePhysical = 0;
  mNumViewOrder = 0;
  mObjectsToCreate = mPreloadIssued = mReleasedOldCells = 0;
  mLoadAllIssued = mFirstCreationDone = 1;
}

void CellIteratorList::OnPlayerSpawn() {
  // The queue holds iterator pointers that DeleteCellData frees and does not remove from it.
  Queue_Flush(mpCellChanges);
  DeleteCellData();
  // DeleteCellData leaves both flags set; clearing them makes Update load the full lists and
  // create with the larger budget.
  mLoadAllIssued = 0;
  mFirstCreationDone = 0;
}

int CellIteratorList::isIdle() {
  if (mNumRequested > 0) return 0;
  for (u32 i = 0; i < mNumActive; ++i) {
    if (!CityGridCellIterator_isPhysical(mActive[i])) continue;
    // Pending extras are not asked for here; mObjectsToCreate stays set until Update has made them
    // too.
    for (u32 v = 0; v < mNumViewOrder; ++v)
      if (CityGridCellIterator_ViewPending(mActive[i], mViewOrder[v])) return 0;
  }
  if (!StreamMgr::isIdle()) return 0;
  return mObjectsToCreate == 0;
}

// Index 0 is the current cell once Update has placed it; *id is untouched when i is out of range.
CityGridCell* CellIteratorList::GetActiveCell(unsigned i, unsigned* id) {
  if (i >= mNumActive) return nullptr;
  if (id) *id = CityGridCellIterator_CellID(mActive[i]);
  return CityGridCellIterator_Cell(mActive[i]);
}

int CellIteratorList::IsPlayerOutdoor() {
  if (mCellCursor >= mNumActive) return 0;
  const CityGridCell* c = CityGridCellIterator_Cell(mActive[mCellCursor]);
  return c && (c->flags & kCellOutdoor) ? 1 : 0;
}
