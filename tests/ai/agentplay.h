// Puts a taken agent in play as the creation requests will once they build bodies: into the
// pool's active (or frozen, or fading) list. The next update places it in the grid.
#pragma once
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"

namespace aitest {

enum class AgentList { kActive, kFrozen, kFading };

inline void PutInPlay(AiNpc* agent, AgentList list = AgentList::kActive) {
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  if (!m || !agent) return;
  switch (list) {
    case AgentList::kActive: m->mapActive[m->mActiveCount++] = agent; break;
    case AgentList::kFrozen: m->mapFrozen[m->mFrozenCount++] = agent; break;
    case AgentList::kFading: m->mapFading[m->mFadingCount++] = agent; break;
  }
}

}  // namespace aitest
