#include "ai/aipopulousmgr.h"

#include <new>

#include "ai/aicallrecord.h"
#include "components/gameplay/zonecomponent.h"

AiPopulousMgr* AiPopulousMgr::spAiPopulousMgr = nullptr;

namespace {

u8 Target(int n) { return (u8)(n < 0 ? 0 : n > AiPopulousMgr::kMaxTarget ? AiPopulousMgr::kMaxTarget : n); }

// The pedestrian-set and car-set zones set the targets and the fare rate.
const ZoneCrowdCalls kZoneCrowdCalls = {
    AiPopulousMgr::SetTargetPeds,
    AiPopulousMgr::SetTargetFares,
    AiPopulousMgr::SetTargetCars,
    [](float rate) {
      if (AiPopulousMgr* m = AiPopulousMgr::spAiPopulousMgr) m->mFareRate = rate;
    },
};
[[maybe_unused]] const bool kCrowdCallsHanded = (ZoneComponent_pCrowdCalls = &kZoneCrowdCalls, true);

}  // namespace

void AiPopulousMgr::Create() {
  AiCallRecord::Note("AiPopulousMgr::Create");
  if (!spAiPopulousMgr) spAiPopulousMgr = new (std::nothrow) AiPopulousMgr;
}

void AiPopulousMgr::Destroy() {
  AiCallRecord::Note("AiPopulousMgr::Destroy");
  delete spAiPopulousMgr;
  spAiPopulousMgr = nullptr;
}

void AiPopulousMgr::Update(float) { AiCallRecord::Note("AiPopulousMgr::Update"); }

int AiPopulousMgr::BeamAi2AiDummy(AiNpc*) { return 0; }

void AiPopulousMgr::LowerCount(int kind) {
  AiPopulousMgr* m = spAiPopulousMgr;
  if (!m) return;
  u8* count = kind == 1 ? &m->mPedestrians : kind == 2 ? &m->mFares : kind == 3 ? &m->mCars : nullptr;
  if (count && *count > 0) --*count;
}

void AiPopulousMgr::SetTargetPeds(int n) {
  if (AiPopulousMgr* m = spAiPopulousMgr) m->mTargetPeds = Target(n);
}

void AiPopulousMgr::SetTargetFares(int n) {
  if (AiPopulousMgr* m = spAiPopulousMgr) m->mTargetFares = Target(n);
}

void AiPopulousMgr::SetTargetCars(int n) {
  if (AiPopulousMgr* m = spAiPopulousMgr) m->mTargetCars = Target(n);
}
