// The AI manager: the entry point of the whole AI. It holds no state of its own; while it
// exists the AI runs. It makes and ends the AI's managers and pools with a level, runs
// them once a frame and draws them. Its agents are AiSpatialMgr's.
#pragma once
#include "ai/aiclassdesc.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"

class AiManager {
 public:
  // Makes the manager and, in order, the agent pool, the crowd, the voice lines, the
  // perception pool, the three sets of AI script functions and the action pool; a
  // second call does nothing. Returns the manager.
  static AiManager* Create();
  // Ends them (voice lines, crowd, agent pool, action pool, perception pool, the agents'
  // script class) and frees the manager; nothing without one.
  static void Destroy();
  // Lets every agent go (their persons go back to the person manager) and every
  // request, then the voice lines; nothing without a manager.
  static void Flush();
  // The agents, the voice lines, the crowd, in that order; nothing without a manager.
  static void Update(float dt);
  static void Render();
  static AiManager* spAiManager;  // null while no level runs
};


// The AI debug views' registration with the debug menu.
void AiDbgVisual_Register();
