// The whole walking route: a best-first search over the sectors of every loaded walking map,
// from a start sector and position to a goal sector and position, that goes on until it
// reaches the goal or has seen every sector it can reach. A walking-route request (MRAPath)
// sees a few dozen portals and answers a long route with its first piece, the one that looks
// best from where it stands; on a map of long walls such pieces lead into pockets and back. A
// move whose route comes in pieces asks for the whole route instead, and walks it piece by
// piece.
//
// The search keeps one record per sector of the loaded walking maps, on the heap (sized at
// Setup, kept for the next search); it sits in the map cells' request queue like the other
// requests and settles kSectorsPerStep sectors for each step of the budget the manager gives
// it. A sector is entered at the middle of the portal it was reached through (the start
// sector at the start position); the cost is the horizontal walk through those middles, the
// estimate the straight line on to the goal position.
#pragma once
#include "ai/mapcellmgr.h"
#include "ai/mrapath.h"
#include "core/qornmath.h"
#include "core/types.h"

class MRAWholePath : public MapReqBase {
 public:
  static constexpr int kSectorsPerStep = 32;

  // A request on the heap (null when there is no memory for it).
  static MRAWholePath* Create();
  // Leaves the queue and frees the request and its records (nothing for null).
  static void Destroy(MRAWholePath* request);

  // A new search; false (nothing to run, with a console line) when the records of the loaded
  // walking maps' sectors find no memory. An id of none fails the search at its first step.
  bool Setup(u32 startSector, u32 goalSector, const V_t* startPos, const V_t* goalPos);
  using MapReqBase::Setup;
  // Settles up to budget x kSectorsPerStep sectors. Loaded walking maps that changed since
  // the last call start the search over.
  void Update(int budget) override;
  void Render() override {}
  // The search ended with a route.
  bool Found() const { return (mStatus & kStatusDone) && !(mStatus & kStatusFailed); }
  u32 StartSector() const { return mStart; }

  // The piece of the route found that starts in the sector, in the walking-route request's
  // form (entry 0 the piece's far end, the last entry the sector itself, each entry's slot
  // leading to the entry below it, 0xFFFF in the goal's entry): at most `capacity` entries;
  // *reachesGoal when the piece ends in the goal sector. The index of the last entry, or -1
  // when the sector is not on the route or a portal of the piece has closed since.
  int Piece(u32 sector, MRAPath::AStarPath* out, int capacity, bool* reachesGoal) const;

  u32 mSettled = 0;      // sectors settled by the search so far
  u32 mLastSettled = 0;  // of them in the last Update
  u32 mRouteLength = 0;  // sectors on the route found (start and goal included)

 private:
  MRAWholePath() = default;
  ~MRAWholePath() override;

  // One sector's record: the cost to its entry point and on to the goal, the sector it was
  // entered from (a record index, none for the start) and the slot of that sector's
  // neighbour list it was entered through, its place in the open heap.
  struct Record {
    f32 g;
    f32 f;
    u32 parent;
    u32 heapAt;
    u8 slot;
    u8 state;
  };
  enum : u8 { kUnseen = 0, kOpen = 1, kClosed = 2 };
  // A loaded walking map: its cell part, its map (read only while searching: a block may go
  // between searches), its sector count and the index of its first sector's record.
  struct Block {
    u32 cell;
    const MapAreaData* area;
    u32 count;
    u32 first;
    bool operator==(const Block& o) const {
      return cell == o.cell && area == o.area && count == o.count && first == o.first;
    }
  };

  // The loaded walking maps as they are now; their sectors in all.
  int TakeBlocks(Block* blocks, u32* sectors) const;
  // Records for the blocks taken; false without memory.
  bool Begin();
  // The record index of a sector id, none when its walking map is not among the blocks.
  u32 IndexOf(u32 id) const;
  u32 IdOf(u32 index) const;
  const MapAreaData* AreaOf(u32 index) const;
  // The point where the search entered the record's sector.
  V_t EntryOf(u32 index) const;
  void Open(u32 index, f32 g, f32 f, u32 parent, u8 slot);
  void Up(u32 at);
  void Down(u32 at);
  u32 PopBest();
  void Settle(u32 index);
  void WriteRoute(u32 goal);
  void End(u8 status) { mStatus |= status; }

  Block maBlocks[MapCellMgr::kMaxBlocks] = {};
  int mNumBlocks = 0;
  u32 mNumRecords = 0;
  u32 mCapacity = 0;
  Record* mpRecords = nullptr;
  // The open heap of record indices while searching; the route's record indices, start
  // first, once found.
  u32* mpHeap = nullptr;
  u32 mHeapCount = 0;
  u32 mGoalIndex = 0xFFFFFFFF;
  u32 mStart = kAiMapNone;
  u32 mGoal = kAiMapNone;
  V_t mStartPos = {0, 0, 0};
  V_t mGoalPos = {0, 0, 0};
  u8 mRunning = 0;  // between Setup and the end of the search
};
