// Seeker-fume emitters at 60 Hz over the fume manager: three fumes at the interval with one
// reference each, the one finished message once all are dead, dead fumes leaving the list,
// the kill message with and without live fumes, a manager flush with fumes listed, the fume
// description, the saved word and an emitter deleted while its fumes fly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "components/gameplay/seekerfumeemittercomponent.h"
#include "core/bigendian.h"
#include "tests/components/gameplay/guns/gunfixture.h"

namespace {

using namespace guntest;

// The disc's emitter with a probe that hears its messages.
const char kHeard[] = R"(<archetypes>
  <archetype name="heard" parent="fume_emitter" persistent="false"><component name="A" type="probe"/></archetype>
</archetypes>)";

class FumeEmitterTest : public GunTest {
 protected:
  void SetUp() override {
    GunTest::SetUp();
    if (HasFatalFailure()) return;
    ArchetypeMgr::ParseFile(kHeard, (int)std::strlen(kHeard));
    Name("fume_emitter|heard");
  }
  // An emitter at the origin facing +x.
  SeekerFumeEmitterComponent* Emitter(const char* name) {
    const Mtx_t m = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1}};
    // Deleted when its lock is given back.
    mpObject = ComponentContainerMgr::CreateContainer(&m, (int)Name("fume_emitter|heard"), 1, (int)Name(name), 0,
                                                      nullptr);
    auto* e = Of<SeekerFumeEmitterComponent>(mpObject);
    EXPECT_NE(e, nullptr);
    return e;
  }
  static std::vector<SeekerFume*> Listed(const SeekerFumeEmitterComponent* e) {
    std::vector<SeekerFume*> out;
    for (int i = 0; i < e->NumListed(); ++i) out.push_back(e->Listed(i));
    return out;
  }
  ComponentContainer* mpObject = nullptr;
};

TEST_F(FumeEmitterTest, ThreeFumesAtTheIntervalThenOneFinishedMessageWhenAllAreDead) {
  SeekerFumeEmitterComponent* e = Emitter("emitter1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->IsDead(), 1);
  // Not started: dead, but no finished message for a run that never was.
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(Heard("emitter1", "fumes_done"), 0);

  mpObject->SendMsg((int)Name("fumes_go"), 0);
  std::vector<int> launchedAt;
  for (int f = 1; f <= 150; ++f) {
    const int before = e->mLaunched;
    Frame();
    if (e->mLaunched != before) launchedAt.push_back(f);
  }
  ASSERT_EQ(launchedAt.size(), 3u);
  EXPECT_EQ(launchedAt[0], 1);  // at once
  EXPECT_NEAR(launchedAt[1], 31, 1);
  EXPECT_NEAR(launchedAt[2], 61, 2);
  EXPECT_EQ(e->mLive, 3);
  EXPECT_EQ(e->IsDead(), 0);
  std::vector<SeekerFume*> fumes = Listed(e);
  ASSERT_EQ(fumes.size(), 3u);
  for (SeekerFume* f : fumes) {
    EXPECT_EQ(f->GetRefCount(), 1);
    EXPECT_EQ(f->mpDesc, e->mpDesc);
  }
  // Spread 0.1 sideways at most: each launched near the forward axis (+x).
  EXPECT_GT(fumes[0]->mMtx.m[8], 0.98f);
  EXPECT_EQ(Heard("emitter1", "fumes_done"), 0);

  // Two die: they leave the list with their reference, the third keeps the emitter alive.
  fumes[0]->mFlags |= SeekerFume::kDead;
  fumes[2]->mFlags |= SeekerFume::kDead;
  Frame();
  EXPECT_EQ(Listed(e), std::vector<SeekerFume*>{fumes[1]});
  EXPECT_EQ(e->mLive, 1);
  EXPECT_EQ(SeekerFumeMgr::Count(), 1);  // the manager deleted the two nobody holds
  for (int f = 0; f < 3; ++f) Frame();
  EXPECT_EQ(Heard("emitter1", "fumes_done"), 0);

  fumes[1]->mFlags |= SeekerFume::kDead;
  for (int f = 0; f < 10; ++f) Frame();
  EXPECT_EQ(e->mLive, 0);
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);
  EXPECT_EQ(e->IsDead(), 1);
  EXPECT_EQ(Heard("emitter1", "fumes_done"), 1);
  EXPECT_EQ(e->mEmitting, 0);

  // Started again: another run, another message.
  Log().clear();
  mpObject->SendMsg((int)Name("fumes_go"), 0);
  for (int f = 0; f < 70; ++f) Frame();
  EXPECT_EQ(e->mLaunched, 3);
  for (SeekerFume* f : Listed(e)) f->mFlags |= SeekerFume::kDead;
  for (int f = 0; f < 3; ++f) Frame();
  EXPECT_EQ(Heard("emitter1", "fumes_done"), 1);
}

TEST_F(FumeEmitterTest, TheKillMessageEndsLiveFumesAndOtherwiseLeavesEmittingAlone) {
  SeekerFumeEmitterComponent* e = Emitter("emitter2");
  ASSERT_NE(e, nullptr);
  // No live fume: emitting stays as it was, either way.
  mpObject->SendMsg((int)Name("fumes_go"), 0);
  mpObject->SendMsg((int)Name("fumes_kill"), 0);
  EXPECT_EQ(e->mEmitting, 1);
  mpObject->SendMsg((int)Name("fumes_stop"), 0);
  mpObject->SendMsg((int)Name("fumes_kill"), 0);
  EXPECT_EQ(e->mEmitting, 0);

  mpObject->SendMsg((int)Name("fumes_go"), 0);
  for (int f = 0; f < 40; ++f) Frame();
  std::vector<SeekerFume*> fumes = Listed(e);
  ASSERT_EQ(fumes.size(), 2u);
  mpObject->SendMsg((int)Name("fumes_kill"), 0);
  EXPECT_EQ(e->mEmitting, 0);
  EXPECT_EQ(e->NumListed(), 0);
  EXPECT_EQ(e->mLive, 0);
  for (SeekerFume* f : fumes) {
    EXPECT_TRUE(f->IsDead());
    EXPECT_EQ(f->GetRefCount(), 0);
    EXPECT_EQ(f->mpDesc, nullptr);
  }
  Frame();
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);
  // Stopped by the kill: no finished message.
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(Heard("emitter2", "fumes_done"), 0);
}

TEST_F(FumeEmitterTest, AManagerFlushMakesTheEmitterForgetItsFumes) {
  SeekerFumeEmitterComponent* e = Emitter("emitter3");
  ASSERT_NE(e, nullptr);
  mpObject->SendMsg((int)Name("fumes_go"), 0);
  for (int f = 0; f < 40; ++f) Frame();
  ASSERT_EQ(e->NumListed(), 2);
  // The flush deletes the fumes the emitter still lists; its next update must not read them.
  SeekerFumeMgr::Flush();
  Frame();
  EXPECT_EQ(e->NumListed(), 0);
  EXPECT_EQ(e->mLive, 0);
  // It goes on with its run: the third fume.
  for (int f = 0; f < 30; ++f) Frame();
  EXPECT_EQ(e->mLaunched, 3);
  EXPECT_EQ(e->NumListed(), 1);
  // The kill after another flush touches nothing deleted either.
  SeekerFumeMgr::Flush();
  mpObject->SendMsg((int)Name("fumes_kill"), 0);
  EXPECT_EQ(e->NumListed(), 0);
  // A fresh start (a mission restart flushes first) forgets them too.
  mpObject->SendMsg((int)Name("fumes_go"), 0);
  Frame();
  ASSERT_EQ(e->NumListed(), 1);
  SeekerFumeMgr::Flush();
  e->PersistenceReset();
  EXPECT_EQ(e->NumListed(), 0);
  EXPECT_EQ(e->mEmitting, 0);  // "isactive" is not set
  // Destroyed and made again: the emitter's fumes are gone with the old manager.
  mpObject->SendMsg((int)Name("fumes_go"), 0);
  Frame();
  SeekerFumeMgr::Destroy();
  SeekerFumeMgr::Create();
  Frame();
  EXPECT_EQ(e->NumListed(), 0);
}

TEST_F(FumeEmitterTest, TheFumeDescriptionSavedWordAndDeletionWhileFumesFly) {
  SeekerFumeEmitterComponent* e = Emitter("emitter4");
  ASSERT_NE(e, nullptr);
  const SeekerFumeDesc* d = e->mpDesc;
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->speed, 4.0f);
  EXPECT_FLOAT_EQ(d->lockonrange, 12.0f);
  EXPECT_FLOAT_EQ(d->lifetime, 3.0f);
  EXPECT_FLOAT_EQ(d->wobble[2], 0.3f);
  EXPECT_FLOAT_EQ(d->wobbletime, 0.8f);
  EXPECT_FLOAT_EQ(d->rayradius, 0.2f);
  EXPECT_FLOAT_EQ(d->damage, 0.2f);
  EXPECT_FLOAT_EQ(d->damagetime, 0.5f);
  EXPECT_EQ((s32)d->isexplodeoncontact, 0);  // the emitter's own (unset) value
  EXPECT_EQ((u32)d->rayid, 0u);
  // The fields it has no parameter for: the "seekerfume" defaults.
  EXPECT_EQ((s32)d->isfadeonlimit, 1);
  EXPECT_NEAR(d->lockangle, std::cos(30.0f * 0.017453292f), 1e-6f);
  EXPECT_FLOAT_EQ(d->traceaccuracy, 2.0f);

  u8 word[4];
  mpObject->SendMsg((int)Name("fumes_go"), 0);
  EXPECT_EQ(e->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 1u);
  mpObject->SendMsg((int)Name("fumes_stop"), 0);
  EXPECT_EQ(e->PersistenceLoad(word), word + 4);
  EXPECT_EQ(e->mEmitting, 1);
  be_store<u32>(e->mParams + SeekerFumeEmitterComponent::kAtEmitAtReset, 1);
  e->mLaunched = 2;
  e->PersistenceReset();
  EXPECT_EQ(e->mEmitting, 1);
  EXPECT_EQ(e->mLaunched, 0);

  // Deleted while two fumes fly: they end, and nothing reads its description afterwards.
  for (int f = 0; f < 40; ++f) Frame();
  std::vector<SeekerFume*> fumes = Listed(e);
  ASSERT_EQ(fumes.size(), 2u);
  mpObject->Release();
  ComponentContainerMgr::Update(kStep);
  for (SeekerFume* f : fumes) {
    EXPECT_TRUE(f->IsDead());
    EXPECT_EQ(f->mpDesc, nullptr);
  }
  for (int f = 0; f < 3; ++f) Frame();
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);
}

}  // namespace
