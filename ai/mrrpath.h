// The road-route request: an incremental best-first search over the sections of the road
// map, from a start section and position to a goal section and position, along sections and
// through intersections. Like the walking-route request it lives in one page of the map
// cells' request pool, sits in their request queue and advances a few steps each frame; the
// owner polls it, then drives the chain of sections it wrote into the owner's array.
//
// Nodes keep no walked cost (g stays 0): they are ordered by the estimate to the goal alone.
#pragma once
#include "ai/mapcellmgr.h"
#include "ai/mapreqlists.h"
#include "core/qornmath.h"
#include "core/types.h"

class MRRPath : public MapReqBase, public MapReqSearch {
 public:
  // One route entry: a section and the direction it is travelled in (0 from its start toward
  // its end), and 1 when it was entered from an intersection. Entry 0 is the goal end; the
  // last written entry is the start section.
  struct AStarPath {
    u32 section;
    u8 direction;
    u8 viaIntersection;
    u8 reserved[2];
  };
  static_assert(sizeof(AStarPath) == 8);

  // One section travelled in one direction.
  struct Node {
    u32 section;
    u32 parent;        // the section before it, 0xFFFFFFFF for the seeds
    u8 depth;          // 1 for the seeds
    s8 direction;      // 0: leaves by its end link; 1: by its start link
    s8 parentDirection;  // -1 for the seeds
    u8 viaIntersection;  // entered through an intersection
    f32 g;
    f32 h;
    f32 f;
  };
  static_assert(sizeof(Node) == 24);

  static constexpr int kExits = 5;

  // A request in a free page of the request pool (status 0), or null when all are in use.
  static MRRPath* Create();
  // Leaves the queue and gives the page back (nothing for null).
  static void Destroy(MRRPath* request);

  // A new search into the owner's array of `capacity` entries: state 0, or 6 when an id is
  // none, or 8 when both ids are the same.
  void Setup(AStarPath* path, u8 capacity, u32 startSection, u32 goalSection, const V_t* startPos, const V_t* goalPos);
  using MapReqBase::GetResult;
  using MapReqBase::Setup;
  // -1 goes to *out first; true when a result is ready and the search did not fail: the
  // result bit is then cleared and the last written index (-1: an empty route) goes to *out.
  bool GetResult(char* out);
  // Runs up to `budget` steps; a finished search waits for the next Setup.
  void Update(int budget) override;
  void Render() override {}

  Node mOpen[kOpenMax];
  Node mClosed[kClosedMax];
  AStarPath* mpPath = nullptr;
  u8 mCapacity = 0;
  s8 mLast = -1;
  u8 mState = kStateFailed;
  u8 mOpenCount = 0;
  u8 mClosedCount = 0;
  u8 mComplete = 0;  // 1: the chain reaches the goal section; 0: only its first part
  u8 mStage = 0;     // 0 while the current node's link is expanded, 1 when it is finished
  u8 mExit = 0;      // the next intersection exit to examine
  u32 mStart = kAiMapNone;
  u32 mGoal = kAiMapNone;
  Node mCurrent = {};
  Node mNew = {};
  V_t mStartPos = {0, 0, 0};
  V_t mGoalPos = {0, 0, 0};
  u8 mFinished = 1;  // the search ended: nothing runs before the next Setup

 private:
  MRRPath() = default;
  ~MRRPath() override = default;
  void Step();
  void Seed();
  void TakeBest();
  void Test();
  void Expand();
  void Insert();
  void Close();
  void Write();
  void Fail();
  static bool Same(const Node& a, const Node& b) { return a.section == b.section && a.direction == b.direction; }
  bool Put(const Node& n);
};
static_assert(sizeof(MRRPath) <= MapCellMgr::kRequestPageSize, "a road-route request must fit a request page");
