#include "ai/ainpc.h"

#include "ai/maparea.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"

void AiNpc::PersonUse(PersonSim* person, int startInvisible) {
  if (!person) return;
  person->Lock();
  mpPerson = person;
  person->SetName((int)mId);
  person->mpConstraintCB = PersonSimConstraintCB;
  person->mpAiNpc = this;
  person->ClrFlag(PSF_FORCERAYCAST);
  person->SetFlag(PSF_EXTERNALGROUND);
  person->SetAlpha(startInvisible ? 0.0f : 1.0f);
  mFlags |= kFlagReevaluate;
}

const V_t* AiNpc::GetPosition() const { return mpPerson ? &mpPerson->mPos : nullptr; }
const V_t* AiNpc::GetVelocity() const { return mpPerson ? &mpPerson->mVel : nullptr; }
f32 AiNpc::GetRadius() const { return mpPerson ? mpPerson->GetBallRadius() : 0.0f; }

float AiNpc::PersonSimConstraintCB(PersonSim*, const V_t*) { return 1.0f; }

void AiNpc::Update(int, float dt) {
  if (mFlags & kFlagDeathNoted) mDeathTimer += dt;
  PersonSim* p = mpPerson;
  if (!p || p->mState != PersonSim::kStateDead || !p->Is(PSF_DEATHNOTE)) return;
  mFlags |= kFlagDeathNoted;
  mDeathTimer = 0.0f;
  p->ClrFlag(PSF_DEATHNOTE);
}

void AiNpc::CheckMapSector(const V_t* pos) {
  if (!MapArea_SectorTest(pos, &mMapSector)) MapArea_GetGndPlane(&mGndPlane, mMapSector);
  UpdateMapAreaEdges((int)mMapSector);
}

void AiNpc::AddMission(Mission* mission) { mpMission = mission; }

void AiNpc::Remove() {
  if (PersonSim* p = mpPerson) {
    mpPerson = nullptr;
    p->mpAiNpc = nullptr;
    p->mpConstraintCB = nullptr;
    PersonSimMgr::ReleasePersonSim(p);
  }
  mId = 0;
  mFlags = 0;
  mDeathTimer = 0.0f;
  mpMission = nullptr;
  mInUse = 0;
}
