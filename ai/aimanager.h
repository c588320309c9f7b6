// The AI manager (so far what the game flow asks of it: the life of the level's managers,
// their frame and their drawing; its agents are AiSpatialMgr's) and the registration of
// its descriptor types.
#pragma once
#include "ai/aiclassdesc.h"

class AiManager {
 public:
  static void Create();
  static void Destroy();
  // Lets every agent go (their persons go back to the person manager).
  static void Flush();
  static void Update(float dt);
  static void Render();
  static AiManager* mpMgr;  // null while no level runs
};

// The traffic lights of a level.
class AiStopLightMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static int sCreated;
};

// The AI map cells of a level.
class MapCellMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  // The cell the level starts in (0: none).
  static void SetStartCellID(unsigned cellId);
  // Back to no loaded cell.
  static void Reset();
  // Re-applies the switch states stored in the mission's persistence to the loaded
  // cells' portals and road sections; until the cells are built it only counts.
  static void PersistenceUpdate();
  static int sCreated;
  static unsigned sStartCell;
  static int sPersistenceUpdates;
};

// The AI debug views' registration with the debug menu.
void AiDbgVisual_Register();
