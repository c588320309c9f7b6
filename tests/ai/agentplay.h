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

// A disc reader of the test's own.
struct Obstacle : AiSpatialReader {
  Obstacle(V_t at, float radius, int kind = kKindObstacle) : AiSpatialReader(kind), mAt(at), mRadius(radius) {}
  const V_t* GetPosition() const override { return &mAt; }
  const V_t* GetVelocity() const override { return nullptr; }
  f32 GetRadius() const override { return mRadius; }
  V_t mAt;
  f32 mRadius;
};

// One registered with the pool (and so in its grid) while it lives.
struct Registered {
  explicit Registered(V_t at, float radius = 0.5f, int kind = AiSpatialReader::kKindObstacle)
      : reader(at, radius, kind) {
    AiSpatialMgr::ReaderAdd(&reader);
  }
  ~Registered() { AiSpatialMgr::ReaderRemove(&reader); }
  Obstacle reader;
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
  // A script-owned agent of the priority with a body at the spot, in the list (null when
  // the pool or the persons run out).
  static AiNpc* AgentAt(int id, V_t at, u8 prio = AiNpc::kPrioManual, AgentList list = AgentList::kActive,
                        u8 kind = AiNpc::kPopOwned) {
    AiNpc* a = AiSpatialMgr::AiAlloc(id, 4);
    PersonSim* p = a ? Body(at) : nullptr;
    if (!p) return nullptr;
    a->PersonUse(p, 0);
    p->Unlock();  // the agent's use holds it
    p->mPos = at;
    a->mPrio = prio;
    a->mPopKind = kind;
    PutInPlay(a, list);
    return a;
  }
  // A test person from the person manager, locked by the getter, standing at the spot.
  static PersonSim* Body(V_t at = {0, 0, 0}) {
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
    return PersonSimMgr::GetPersonSim(&at, 0.0f, params);
  }
};

}  // namespace aitest
