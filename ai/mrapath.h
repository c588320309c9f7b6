// The walking-route request: an incremental A* over the portals of the walking map, from a
// start sector and position to a goal sector and position. It lives in one page of the map
// cells' request pool, sits in their request queue and advances a few steps each frame; the
// owner polls it, then walks the chain of sectors it wrote into the owner's array.
#pragma once
#include "ai/mapcellmgr.h"
#include "ai/mapreqlists.h"
#include "core/qornmath.h"
#include "core/types.h"

class MRAPath : public MapReqBase, public MapReqSearch {
 public:
  // One route entry: a sector and the neighbour slot through which the route leaves it
  // (0xFFFF in the goal entry). Entry 0 is the goal end; the last written entry is the start.
  struct AStarPath {
    u32 sector;
    u32 slot;
  };
  static_assert(sizeof(AStarPath) == 8);

  // One portal crossing of the search.
  struct Node {
    u32 sector;        // the sector left through the portal
    u32 parent;        // the sector before it, 0xFFFFFFFF for the start sector's crossings
    u16 depth;         // 1 for the start sector's portals
    u16 slot;          // in the sector's neighbour list
    u16 portal;        // in the sector's cell's portal table
    u16 fraction;      // where the crossing lies from p0 to p1, x 65,535
    f32 g;             // walked so far (horizontal)
    f32 h;             // straight on to the goal (horizontal)
    f32 f;
  };


  // A request in a free page of the request pool (status 0), or null when all are in use.
  static MRAPath* Create();
  // Leaves the queue and gives the page back (nothing for null).
  static void Destroy(MRAPath* request);

  // A new search into the owner's array of `capacity` entries: state 0, or 6 when an id is
  // none, or 8 when both ids are the same.
  void Setup(AStarPath* path, u8 capacity, u32 startSector, u32 goalSector, const V_t* startPos, const V_t* goalPos);
  using MapReqBase::GetResult;
  using MapReqBase::Setup;
  // -1 goes to *out first; true when a result is ready and the search did not fail: the
  // result bit is then cleared and the last written index (-1: start and goal are one
  // sector) goes to *out.
  bool GetResult(char* out);
  // Runs up to `budget` steps; a finished search waits for the next Setup.
  void Update(int budget) override;
  void Render() override {}

  // Where the straight walk a -> b crosses the portal (horizontally): the lengths before and
  // after the crossing, and the crossing's place along the portal x 65,535. A walk that
  // misses the portal crosses at the end nearer to both points.
  static u16 CalculateCost(const V_t* a, const V_t* b, const MapAreaPortalNew* portal, f32* costA, f32* costB);

  Node mOpen[kOpenMax];
  Node mClosed[kClosedMax];
  AStarPath* mpPath = nullptr;
  u8 mCapacity = 0;
  s8 mLast = -1;
  u8 mState = kStateFailed;
  u8 mOpenCount = 0;
  u8 mClosedCount = 0;
  u8 mComplete = 0;  // 1: the chain reaches the goal sector; 0: only its first part
  u32 mStart = kAiMapNone;
  u32 mGoal = kAiMapNone;
  u32 mExpand = 0;  // the neighbour slot the next expansion step examines
  Node mCurrent = {};
  Node mNew = {};
  V_t mStartPos = {0, 0, 0};
  V_t mGoalPos = {0, 0, 0};
  u8 mFinished = 1;  // the search ended: nothing runs before the next Setup
  // The search's failure proves nothing about the way: a node was dropped from the full open
  // list, or the chain written lost its way back through the closed list.
  u8 mInconclusive = 0;

 private:
  MRAPath() = default;
  ~MRAPath() override = default;
  void Step();
  void Seed();
  void TakeBest();
  void Test();
  void Expand();
  void Insert();
  void Close();
  void Write();
  void Finish(u8 status) {
    mStatus |= status;
    mFinished = 1;
  }
  // Nodes are the same crossing when they leave through the same portal of the same cell.
  static bool Same(const Node& a, const Node& b) {
    return a.portal == b.portal && (a.sector & kAiMapCellMask) == (b.sector & kAiMapCellMask);
  }
  bool Put(u32 sector, u32 slot);
};
static_assert(sizeof(MRAPath) <= MapCellMgr::kRequestPageSize, "a walking-route request must fit a request page");
