#include "player/seekerfume.h"

SeekerFume* SeekerFumeMgr::spFirst = nullptr;
int SeekerFumeMgr::sCreated = 0;

SeekerFume::SeekerFume(const Mtx_t* start, const V_t* direction, const SeekerFumeDesc* desc, PersonSim* owner)
    : mMtx(*start), mDirection(*direction), mpDesc(desc), mpOwner(owner) {
  mpNext = SeekerFumeMgr::spFirst;
  SeekerFumeMgr::spFirst = this;
}

int SeekerFume::HitPerson(PersonSim* person, int) {
  if (person == mpOwner || person == mpTouching) return 1;
  mpTouching = person;
  return 0;
}

void SeekerFumeMgr::Create() { sCreated = 1; }

void SeekerFumeMgr::Destroy() {
  Flush();
  sCreated = 0;
}

void SeekerFumeMgr::Update(float) {}

void SeekerFumeMgr::Flush() {
  while (SeekerFume* f = spFirst) {
    spFirst = f->mpNext;
    delete f;
  }
}

int SeekerFumeMgr::Count() {
  int n = 0;
  for (SeekerFume* f = spFirst; f; f = f->mpNext) ++n;
  return n;
}
