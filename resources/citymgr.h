// The world grid: finds the cell that holds the viewer, keeps the current cell and its
// neighbours in the active cell list, creates and releases their objects through it,
// and draws the objects of the current cell in the order the viewer faces them.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "resources/celliteratorlist.h"

class ComponentContainer;
class RomInstanceStr;
struct CityGridInstance;
struct DynArray;
struct GridDefinition;
struct HashFixed;
struct Queue;

// The object model lies above this library: how the grid gives up its own lock on an
// object without deleting it, draws an object (1 or 2: drawn), deletes unused containers
// and names the grid-instance containers still alive.
struct CityMgrObjectCalls {
  void (*unlockNoDelete)(ComponentContainer* object);
  int (*render)(ComponentContainer* object);
  void (*flush)();
  void (*checkCityContainersAreDead)();
};
void CityMgrPub_SetObjectCalls(const CityMgrObjectCalls* calls);

// The renderer lies above this library too: whether the render manager is in its
// finishing-move mode (the viewer's cell is then left as it is).
struct CityMgrRenderCalls {
  int (*isFinishMove)();
};
void CityMgrPub_SetRenderCalls(const CityMgrRenderCalls* calls);

// A point is inside the cell when it lies on the inner side of every plane, or at most
// this far outside.
constexpr float kCityCellTolerance = 0.1f;
int CityGridCell_Contains(const CityGridCell* cell, const V_t* p);

// The dynamic-object table's instance leaves it; the grid's lock on the object is given
// up (without deleting it) and the rom instance entry's reference dropped.
void CityGridInstance_DestroyInstanceA(CityGridInstance* inst, HashFixed* dynamicObjects);

class CityMgr {
 public:
  static constexpr int kQueueSize = 41;
  static constexpr u32 kMaxRendered = 300;
  enum : u32 { kStarting = 0, kStarting2 = 1, kRunning = 2, kShuttingDown = 3, kWaitingDeletes = 4, kDead = 5 };

  explicit CityMgr(GridDefinition* grid);
  ~CityMgr();
  CityMgr(const CityMgr&) = delete;
  CityMgr& operator=(const CityMgr&) = delete;

  void Update(float dt, const V_t* pos, const V_t* dir);
  void ValidateCell(const V_t* pos);
  void ReadReleaseSetup();
  void SetStartCellID(unsigned cellId);
  void RenderCell();
  // Whether the grid has the world in at a point: the current cell or one of its physical
  // neighbours holds it (their bodies are in; what a ground probe meets elsewhere is not the
  // level's ground). Where the level is drawn is another question: a long piece listed in the
  // current cell's views is drawn over its whole length.
  int HasWorldAt(const V_t* p) const;
  // Calls visit for each object RenderCell draws this frame as far as the views go (the limit
  // of objects drawn, which only the drawing counts, aside): those of the current cell's views
  // in the order of its walk (one in several views for each), then the dynamic objects.
  // Nothing without a current cell.
  void ForEachObjectInView(void (*visit)(ComponentContainer* object, void* user), void* user) const;
  // The four views in the order the direction faces them.
  static void ViewOrder(const V_t* dir, u32* order);

  static u8 mRenderStamp;

  GridDefinition* mpGrid;
  CityCellRef mCurrent;
  CityGridCell* mpCurrentCell;
  CityCellRef mReleased;
  CityGridCell* mpReleasedCell;
  u32 mPrevCellId;
  V_t mPos, mDir, mPrevPos, mPrevDir;
  u32 mViewOrder[kCellMaxViews];
  Queue* mpAddQueue;
  Queue* mpRemoveQueue;
  CellIteratorList* mpCells;
  u32 mCellKnown;
  u32 mState;
  DynArray* mpPermanent;
  HashFixed* mpDynamicObjects;
  u32 mFramesRendered = 0;  // RenderCell's calls: what is in view is the same between two

 private:
  // Calls visit (returning whether to go on) for each instance of the current cell's views, the
  // four cursors taking turns until the first two views are done.
  template <class F>
  void WalkViews(F visit) const;
  void QueueCell(Queue* q, unsigned id, int physical, unsigned ofCell);
  void QueueNeighbours(Queue* q, const CityGridCell* cell, unsigned id, int physical);
  void RunQueues();
  void RenderInstance(CityGridInstance* inst, u32* drawn);
};

class CityMgrPub {
 public:
  // Makes the grid manager and becomes the one facade.
  explicit CityMgrPub(GridDefinition* grid);
  ~CityMgrPub();
  CityMgrPub(const CityMgrPub&) = delete;
  CityMgrPub& operator=(const CityMgrPub&) = delete;

  void Destroy();
  int isDead() const;
  void Update(float dt, const V_t* pos, const V_t* dir);
  const V_t* GetCityPos() const;
  const V_t* GetCityFwd() const;
  void RenderCell();
  int HasWorldAt(const V_t* p) const;
  void ForEachObjectInView(void (*visit)(ComponentContainer* object, void* user), void* user) const;
  u32 FramesRendered() const;
  int isIdle();
  int IsCityLoaded();
  int IsPlayerOutdoor();
  void SetStartCellID(unsigned cellId);
  void SetBadStreamingCB(void (*cb)(int on, void* user), void* user);
  void SetIsPlayerInWorldCB(int (*cb)(void* user), void* user);
  void AddPermanentObjects(unsigned n, unsigned* crcs);
  void RemovePermanentObjects(unsigned n, unsigned* crcs);

  // One more / one less use of the instance (the use count never drops below 0); the
  // first use makes the object.
  void LockObject(CityGridInstance* inst);
  void UnlockObject(CityGridInstance* inst);
  // A dynamic instance is kept in the dynamic-object table under its CRC; a static one is not.
  void SetObjectDynamicState(CityGridInstance* inst, int dynamic);
  // The instance's object is no longer used: out of the dynamic-object table, the grid's
  // lock on the object given up (without deleting it) and the object forgotten.
  void DestroyCityInstance(CityGridInstance* inst);

  CityMgr* mpMgr;
};

// The facade, or null while there is no world grid.
CityMgrPub* CityMgrPub_GetCityMgr();
