// The AI manager (so far what the game flow asks of it: the life of the level's managers,
// their frame and their drawing; its agents are AiSpatialMgr's) and the registration of
// its descriptor types.
#pragma once
#include "ai/mapcellmgr.h"

// Registers "aiclass" and "aistoplight" (none registered yet).
void AiDesc_Register();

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

// The AI debug views' registration with the debug menu.
void AiDbgVisual_Register();
