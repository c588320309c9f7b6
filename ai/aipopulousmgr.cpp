#include "ai/aipopulousmgr.h"

#include <new>

#include "ai/aicallrecord.h"

AiPopulousMgr* AiPopulousMgr::spAiPopulousMgr = nullptr;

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
