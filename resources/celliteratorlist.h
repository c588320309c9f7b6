// The active cell list of the world grid: the cells it holds (the current cell and its
// neighbours), with a cell iterator each that tracks which of the cell's objects exist
// and how far the cell's data has been requested.
#pragma once
#include "core/types.h"
#include "resources/cellstr.h"

struct CityGridInstance;
struct GridDefinition;
struct DynArray;
struct HashFixed;
struct Queue;

// A cell reference: the id and whether the cell is physical (its objects and data live).
struct CityCellRef {
  u32 cellId;
  u8 physical;
  u8 pad[3];
};

void CityCellRef_Init(CityCellRef* ref, unsigned id, int physical);
unsigned CityCellRef_GetCellID(const CityCellRef* ref);
int CityCellRef_Cmp(const CityCellRef* a, const CityCellRef* b);
int CityCellRef_IsPhysical(const CityCellRef* ref);

// The instances of one view (or the extra objects) this cell has not counted yet, and
// those it has.
struct CityGridCellViewList {
  u32 numPending;
  CityGridInstance** pending;
  u32 numCreated;
  CityGridInstance** created;
};

struct CityGridCellIterator {
  GridDefinition* grid;
  CellStr* cell;
  u32 numViews;
  CityGridCellViewList views[kCellMaxViews];
  u16 requestsDone;
  u16 releaseDone;
  CityGridCellViewList extras;
  u32 progress[kCellNumLists];
};

CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cell);
void CityGridCellIterator_Init(CityGridCellIterator* it);
void CityGridCellIterator_Delete(CityGridCellIterator* it);
void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it);
unsigned CityGridCellIterator_CellID(const CityGridCellIterator* it);
CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it);
CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it);
int CityGridCellIterator_isPhysical(const CityGridCellIterator* it);
int CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it);
int CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it);
int CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it);
unsigned CityGridCellIterator_ViewPending(const CityGridCellIterator* it, unsigned view);
// The number of objects started, or -1 while the view is not finished.
int CityGridCellIterator_CreateView(CityGridCellIterator* it, unsigned view, int budget);
int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, int budget);
// The budget left, or -1 while not finished.
int CityGridCellIterator_DestroyView(CityGridCellIterator* it, unsigned view, int budget);
int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, int budget);
int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, int budget);
// The cell became physical: instances that already live are counted for it.
void CityGridCellIterator_SetPhysical(CityGridCellIterator* it, GridDefinition* grid, CellStr* cell);
void CityGridCellIterator_LoadDiffData(CityGridCellIterator* it);
void CityGridCellIterator_LoadAllData(CityGridCellIterator* it);
// The number of deletions deferred.
int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it);
void CityGridCellIterator_FreeAllData(CityGridCellIterator* it);
// Physical before not physical, then the lower cell id first.
int CompareGridCellIterator_LoadPriority(const void* a, const void* b);

class CellIteratorList {
 public:
  static constexpr u32 kMaxRequested = 50;
  static constexpr u32 kMaxActive = 50;
  static constexpr u32 kMaxHeld = 70;
  static constexpr u32 kQueueSize = 10;

  explicit CellIteratorList(GridDefinition* grid);
  ~CellIteratorList();
  CellIteratorList(const CellIteratorList&) = delete;
  CellIteratorList& operator=(const CellIteratorList&) = delete;

  void Add(CityCellRef* ref);
  void Remove(CityCellRef* ref);
  void UpdateRef(CityCellRef* ref);
  void UpdateCellLoadList(int recount);
  void SetViewOrder(unsigned n, unsigned* order);
  void Update(unsigned unused, CityCellRef* current, int cellKnown);
  // 1 when the stream manager must be told of the new cell at once.
  int OnCellChanged(int index, unsigned fromCellId);
  void OnPlayerSpawn();
  void DeleteCellData();

  int isIdle();
  CityGridCell* GetActiveCell(unsigned i, unsigned* id);
  unsigned NumOfActive() const { return mNumActive; }
  int IsPlayerOutdoor();
  void SetBadStreamingCB(void (*cb)(int on, void* user), void* user) {
    mpBadStreamingCB = cb;
    mpBadStreamingUser = user;
  }
  void SetIsPlayerInWorldCB(int (*cb)(void* user), void* user) {
    mpInWorldCB = cb;
    mpInWorldUser = user;
  }

  static int m_gnNotCreatedCells;

  GridDefinition* mpGrid;
  u32 mCellCursor;
  u32 mViewCursor;
  u32 mNumRequested;
  CellStr* mRequested[kMaxRequested];
  u32 mNumRequestedPhysical;
  u32 mNumActive;
  CityGridCellIterator* mActive[kMaxActive];
  u32 mNumActivePhysical;
  DynArray* mpInactive;
  HashFixed* mpTable;
  u32 mNumViewOrder;
  u32 mViewOrder[kCellMaxViews];
  u32 mObjectsToCreate;
  u32 mPreloadIssued;
  u32 mReleasedOldCells;
  u32 mLoadAllIssued;
  u32 mFirstCreationDone;
  Queue* mpCellChanges;
  void (*mpBadStreamingCB)(int on, void* user);
  void* mpBadStreamingUser;
  u32 mBadStreamingReported;
  int (*mpInWorldCB)(void* user);
  void* mpInWorldUser;

 private:
  void RecountPhysical();
  void SortActive();
  void ReportBadStreaming(int on);
  int FindActive(unsigned id) const;
  void CutQueueToHead();
};
