#include "ai/aispatialreader.h"

AiSpatialReader::AiSpatialReader(int kind) : mKind((u8)kind) {}

f32 AiSpatialReader::GetAngle() { return 0.0f; }

const AiHullPoint* AiSpatialReader::GetHullPoints() { return nullptr; }

int AiSpatialReader::GetNumOfHullPoints() { return 0; }

void AiSpatialReader::UpdateMapAreaEdges(int sector) {
  ++mEdgeUpdates;
  mEdgeSector = sector;
}
