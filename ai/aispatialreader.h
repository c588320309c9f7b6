// What the AI grid holds: a player, an agent or an avoidance obstacle, seen by the agents
// as a position, a velocity, a radius, optionally a hull, and the walls of its walking-map
// sector that it is close to.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

// One point of a reader's hull, around its position.
struct AiHullPoint {
  f32 distance;
  f32 angle;  // relative to the reader's angle
};

class AiSpatialReader : public NomvexObject {
 public:
  enum Kind : u8 { kKindPlayer = 0, kKindAgent = 1, kKindObstacle = 2 };
  enum Flag : u8 {
    kFlagMoving = 0x2,       // the grid cell follows the position at every update
    kFlagInGrid = 0x4,       // placed in the grid
    kFlagSelected = 0x10,    // chosen as an obstacle in the current avoidance pass
    kFlagNonPhysical = 0x20  // an agent the creation's free-spot test does not count
  };
  static constexpr int kMaxEdges = 3;

  explicit AiSpatialReader(int kind);
  ~AiSpatialReader() override = default;

  // Where the reader is and how it moves; null when it has no body to say.
  virtual const V_t* GetPosition() const = 0;
  virtual f32 GetAngle();
  virtual const V_t* GetVelocity() const = 0;
  virtual f32 GetRadius() const = 0;
  // The hull around the position (none: the reader is a disc of its radius).
  virtual const AiHullPoint* GetHullPoints();
  virtual int GetNumOfHullPoints();

  // Recomputes the walls of the walking-map sector (an id) that the reader is close to: the
  // inward normals of the sector's closed sides within half a unit of its disc (of its hull
  // points), a side counting as open where an open portal on it leaves that much room on
  // either side of the reader. 1 when done; 0 for sector -1, a sector whose cell is not
  // loaded, or a reader outside its sector (the count is then what was found so far).
  int UpdateMapAreaEdges(int sector);

  s16 mCellX = -1;
  s16 mCellZ = -1;
  u8 mKind;
  u8 mFlags = kFlagMoving;
  s8 mLod = -1;
  u8 mEdgeCount = 0;
  V_t mEdges[kMaxEdges] = {};  // inward normals of the sector's closed sides nearby
};
