// Puts a taken agent in play as the creation requests will once they build bodies: into the
// pool's active (or frozen, or fading) list. The next update places it in the grid. And the
// fixture of the agents' tests: the person tests' world with the person manager and the AI.
#pragma once
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aispatialreader.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "tests/person/personfixture.h"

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

// An obstacle (radius 0.5) standing on a spot while it lives.
struct Blocker : AiSpatialReader {
  explicit Blocker(V_t at) : AiSpatialReader(kKindObstacle), mAt(at) { AiSpatialMgr::ReaderAdd(this); }
  ~Blocker() override { AiSpatialMgr::ReaderRemove(this); }
  const V_t* GetPosition() const override { return &mAt; }
  const V_t* GetVelocity() const override { return nullptr; }
  f32 GetRadius() const override { return 0.5f; }
  V_t mAt;
};

class AgentFixture : public persontest::PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    PersonSimMgr::Create();
    AiManager::Create();
  }
  void TearDown() override {
    AiManager::Flush();
    AiManager::Destroy();
    PersonSimMgr::Destroy();
    PersonFixture::TearDown();
  }
  static AiSpatialMgr* Mgr() { return AiSpatialMgr::spAiSpatialMgr; }
  // Frames of the pool at 1/60 s.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) AiSpatialMgr::Update(persontest::kStep);
  }
  // Which of the pool's lists holds the agent.
  static bool In(AiNpc* const* list, int count, const AiNpc* a) {
    for (int i = 0; i < count; ++i)
      if (list[i] == a) return true;
    return false;
  }
  static bool Active(const AiNpc* a) { return In(Mgr()->mapActive, Mgr()->mActiveCount, a); }
  static bool Frozen(const AiNpc* a) { return In(Mgr()->mapFrozen, Mgr()->mFrozenCount, a); }
  static bool Fading(const AiNpc* a) { return In(Mgr()->mapFading, Mgr()->mFadingCount, a); }
  static bool Free(const AiNpc* a) { return In(Mgr()->mapFree, Mgr()->mFreeCount, a); }
  // A test person from the person manager, locked by the getter, standing at the spot.
  static PersonSim* Body(V_t at = {0, 0, 0}) {
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
    return PersonSimMgr::GetPersonSim(&at, 0.0f, params);
  }
};

}  // namespace aitest
