#include "ai/aispatialreader.h"

void AiSpatialReader::UpdateMapAreaEdges(int sector) {
  ++mEdgeUpdates;
  mEdgeSector = sector;
}
