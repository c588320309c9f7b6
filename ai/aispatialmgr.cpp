#include "ai/aispatialmgr.h"

#include <new>

#include "ai/aicallrecord.h"
#include "ai/ainpc.h"
#include "platform/os/os.h"

namespace {
// The pool, made with the manager: agents are script objects, so they live in the heaps.
AiNpc* gAgents[AiSpatialMgr::kMaxAgents] = {};
}  // namespace

AiSpatialMgr::Request AiSpatialMgr::saRequests[AiSpatialMgr::kMaxRequests] = {};
int AiSpatialMgr::snRequests = 0;
int AiSpatialMgr::snInitCamera = 0;
int AiSpatialMgr::snEnemiesNear = 0;

int AiSpatialMgr::IsPositionClearOfEnemies(const V_t*, float, u32) { return snEnemiesNear ? 0 : 1; }

AiNpc* AiSpatialMgr::AiAlloc(int identity, unsigned int) {
  for (AiNpc* a : gAgents) {
    if (!a || a->mInUse) continue;
    a->mInUse = 1;
    a->mVars.mNameId = (u32)identity;
    return a;
  }
  return nullptr;
}

int AiSpatialMgr::AiCreateRequestNormal(AiNpc* agent, u32 classDesc, u32 person, u32 character, u32 animTable, u32,
                                        u32, int, VM::VMObject*, VM::VMObject*, VM::VMObject*, VM::VMObject*,
                                        unsigned int priority, int kind, int flags, int, int marker) {
  if (!agent) return 0;
  if (snRequests >= kMaxRequests) {
    OSReport("AiSpatialMgr::AiCreateRequestNormal - no request left for agent %08x\n", agent->mVars.mNameId);
    return 0;
  }
  saRequests[snRequests++] = {agent, classDesc, person, character, animTable, marker, priority, kind, flags};
  return 1;
}

void AiSpatialMgr::AiCreateRequestPurgeMission(Mission* mission) {
  for (int i = 0; i < snRequests; ++i)
    if (saRequests[i].agent && saRequests[i].agent->mpMission == mission) saRequests[i].agent->RemMission();
}

void AiSpatialMgr::ForgetMission(Mission* mission) {
  for (AiNpc* a : gAgents)
    if (a && a->mpMission == mission) a->mpMission = nullptr;
}

void AiSpatialMgr::InitCamera() { ++snInitCamera; }

void AiSpatialMgr::Create() {
  AiCallRecord::Note("AiSpatialMgr::Create");
  for (int i = 0; i < kMaxAgents; ++i) {
    if (gAgents[i]) continue;
    gAgents[i] = new (std::nothrow) AiNpc((char)i);
    if (!gAgents[i]) OSReport("AiSpatialMgr::Create - no room for agent %d\n", i);
  }
}

void AiSpatialMgr::Destroy() {
  AiCallRecord::Note("AiSpatialMgr::Destroy");
  Flush();
  for (AiNpc*& a : gAgents) {
    delete a;
    a = nullptr;
  }
}

void AiSpatialMgr::Render() { AiCallRecord::Note("AiSpatialMgr::Render"); }

void AiSpatialMgr::Flush() {
  for (AiNpc* a : gAgents)
    if (a && a->mInUse) a->Remove();
  snRequests = 0;
}

void AiSpatialMgr::Update(float dt) {
  // The agents' clocks count whole milliseconds.
  const u32 ms = (u32)(dt * 1000.0f + 0.5f);
  for (AiNpc* a : gAgents) {
    if (!a) continue;
    a->mClock += ms;
    if (a->mInUse) a->Update((a->mFlags & AiNpc::kFlagFading) ? 10000 : 0, dt);
  }
}

AiNpc* AiSpatialMgr::GetAgent(int i) { return i >= 0 && i < kMaxAgents ? gAgents[i] : nullptr; }
