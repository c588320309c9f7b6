// What the AI grid holds of an agent, a player or an obstacle (so far what the persons
// call: the recomputation of the walls around the reader when its person lands).
#pragma once

class AiSpatialReader {
 public:
  virtual ~AiSpatialReader() = default;
  // Recomputes the walls of the map-area sector around the reader; until the AI map is
  // built it only counts the calls and keeps the sector.
  void UpdateMapAreaEdges(int sector);

  int mEdgeUpdates = 0;
  int mEdgeSector = -1;
};
