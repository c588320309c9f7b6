// The person's frame step at 60 Hz over the test disc's persons: the request rules of the
// state table, damage zones and death, shock waves, pending hits, stuns and knock-backs,
// freezing, the level of detail and the smoothed facing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "components/gameplay/explosioncomponent.h"
#include "components/gameplay/shockwavecomponent.h"
#include "core/bigendian.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "platform/physkit/hkshape.h"
#include "player/playermgr.h"
#include "player/plunger.h"
#include "render/varnis.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

// A person whose states record what the machine does to them.
struct TestPerson : PersonSim {
  std::vector<int> log;  // +n entered n, -n-1 left n
  int requestFirst = -1, requestSecond = -1;
  void EnterRec() { log.push_back(mState); }
  void ExitRec() { log.push_back(-mState - 1); }
  void StateRequest() {
    if (requestFirst >= 0) mRequestedState = requestFirst;
    if (requestSecond >= 0) mRequestedState = requestSecond;
  }
};

template <class F>
void (PersonSim::*Fn(F f))() {
  return static_cast<void (PersonSim::*)()>(f);
}

class PersonUpdateTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    for (int s = 0; s < PersonSim::kNumStates; ++s) {
      PersonSim::maFuncTable[s].enter = Fn(&TestPerson::EnterRec);
      if (s != 0) PersonSim::maFuncTable[s].exit = Fn(&TestPerson::ExitRec);
      PersonSim::maFuncTable[s].state = Fn(&TestPerson::StateRequest);
    }
  }
  // Every test person is a TestPerson: the rows of the table call its members.
  TestPerson* MakeTest(const char* desc, V_t at = V_t{0, 0, 0}) {
    Args a;
    a.pos = at;
    return MakeTest(desc, a);
  }
  TestPerson* MakeTest(const char* desc, const Args& a) {
    auto* p = new TestPerson;
    mTestPersons.push_back(p);
    Create(p, desc, a);
    p->log.clear();
    return p;
  }
  void TearDown() override {
    for (TestPerson* p : mTestPersons) {
      if (p->mActive) p->Destroy();
      delete p;
    }
    mWaves.clear();
    PersonFixture::TearDown();
  }
  static void Frames(PersonSim* p, int n) {
    for (int i = 0; i < n; ++i) {
      HavokPhysics::Update(kStep);
      p->Update(kStep);
    }
  }
  // A wave running from an object 3 away along -x, its front at 10 of a span of 100 (height
  // 10 x cos(0.47)), hurting 0.6 a second.
  ShockwaveComponent* RunningWave() {
    const Mtx_t at = At(-3, 0, 0);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, (int)containertest::Name("quiet"), 0,
                                                                   (int)containertest::Name("waver"), 0, nullptr);
    EXPECT_NE(c, nullptr);
    mWaves.push_back(std::make_unique<ShockwaveComponent>(0, c, nullptr));
    ShockwaveComponent* w = mWaves.back().get();
    be_store<f32>(w->mParams + ShockwaveComponent::kAtHeight, 10.0f);
    be_store<f32>(w->mParams + ShockwaveComponent::kAtExponent, 1.0f);
    be_store<f32>(w->mParams + ShockwaveComponent::kAtDamage, 0.6f);
    w->mActive = 1;
    w->mRadius = 10.0f;
    w->mSpan = 100.0f;
    return w;
  }
  std::vector<TestPerson*> mTestPersons;
  std::vector<std::unique_ptr<ShockwaveComponent>> mWaves;
};

TEST_F(PersonUpdateTest, RequestsApplyAfterTheStateStepAndTheLaterWins) {
  TestPerson* p = MakeTest("walker");
  ASSERT_EQ(p->mState, 0);
  // A state requesting itself: no Exit, no Enter.
  p->requestFirst = 0;
  Frames(p, 2);
  EXPECT_TRUE(p->log.empty());
  // Two requests in one step: the later one wins.
  p->requestFirst = 5;
  p->requestSecond = 3;
  Frames(p, 1);
  EXPECT_EQ(p->mState, 3);
  EXPECT_EQ(p->mPrevState, 0);
  EXPECT_EQ(p->log, (std::vector<int>{3}));  // idle has no Exit
  // A request made outside the state step does not count.
  p->requestFirst = p->requestSecond = -1;
  p->mRequestedState = 7;
  Frames(p, 1);
  EXPECT_EQ(p->mState, 3);
}

TEST_F(PersonUpdateTest, ZoneDamageIsScaledTwiceAndDeathComesInTheSameUpdate) {
  TestPerson* p = MakeTest("zoned");  // "damagefactor" 2
  p->mDamageZoneRate = 0.05f;
  p->mDamageZoneInterval = 0.55f;
  Frames(p, 1);
  EXPECT_NEAR(p->mHealth, 1.0f - 0.05f * 2 * 2, 1e-5f);
  EXPECT_EQ(p->mLastDamageCause, PersonSim::kCauseDamage);
  Frames(p, 31);
  EXPECT_NEAR(p->mHealth, 0.8f, 1e-5f);
  Frames(p, 3);
  EXPECT_NEAR(p->mHealth, 0.6f, 1e-5f);
  EXPECT_EQ(p->mHitMove, PersonSim::kMoveHitLaser);

  TestPerson* q = MakeTest("zoned", V_t{4, 0, 0});
  q->mLastDamageCause = 0;
  q->mDamageZoneRate = 1.0f;
  q->mDamageZoneInterval = 1.0f;
  Frames(q, 1);
  EXPECT_EQ(q->mHealth, 0.0f);
  EXPECT_EQ(q->mDeathCause, PersonSim::kCauseDamage);
  EXPECT_EQ(q->mState, PersonSim::kStateDead);

  // PSF_NODIE: health pinned at 0, no death.
  TestPerson* r = MakeTest("zoned", V_t{-4, 0, 0});
  r->SetFlag(PSF_NODIE);
  r->mHealth = -0.5f;
  Frames(r, 3);
  EXPECT_EQ(r->mHealth, 0.0f);
  EXPECT_EQ(r->mDeathCause, PersonSim::kCauseNone);
  EXPECT_EQ(r->mState, 0);
}

TEST_F(PersonUpdateTest, AnInvulnerablePersonInAZoneLosesNothingButRumblesAndReacts) {
  TestPerson* p = MakeTest("zoned");
  RumbleInput input;
  p->mpPlayerInput = &input.input;
  p->SetFlag(PSF_INVULNERABLE);
  p->mDamageZoneRate = 0.5f;
  p->mDamageZoneInterval = 1.0f;
  Frames(p, 1);
  EXPECT_EQ(p->mHealth, 1.0f);
  EXPECT_TRUE(input.Rumbled());
  EXPECT_EQ(p->mState, PersonSim::kStateHit);
  EXPECT_EQ(p->mHitMove, PersonSim::kMoveHitLaser);
  EXPECT_FALSE(p->Is(PSF_PENDINGHIT));
}

TEST_F(PersonUpdateTest, AShockWaveNotifiesOncePerEntryAndDamagesEveryFrame) {
  TestPerson* p = MakeTest("walker");
  ShockwaveComponent& wave = *RunningWave();
  p->maShockwaves[0] = {&wave, 0};
  p->mNumShockwaves = 1;
  Frames(p, 5);
  EXPECT_NEAR(p->mHealth, 1.0f - 5 * kStep * 0.6f, 1e-5f);
  EXPECT_EQ(p->mShockwaveNotifications, 1);
  EXPECT_EQ(p->mLastDamageCause, 0xEC789588u);
  // Outside the region: no damage.
  wave.mRadius = 2.0f;
  const float health = p->mHealth;
  Frames(p, 2);
  EXPECT_EQ(p->mHealth, health);

  // The list through the listener's callbacks: five entries at most, the sixth dropped.
  TriggerComponent trigger(0, nullptr, nullptr);
  trigger.mActiveMask = kTriggerShockWave | kTriggerEnemies;
  p->mNumShockwaves = 0;
  for (int i = 0; i < 6; ++i) PersonSim::DamageCBEnter(&trigger, p);
  EXPECT_EQ(p->mNumShockwaves, 5);
  PersonSim::DamageCBExit(&trigger, p);
  EXPECT_EQ(p->mNumShockwaves, 4);
  // A shock wave for another group is not followed.
  trigger.mActiveMask = kTriggerShockWave | kTriggerPlayer;
  PersonSim::DamageCBEnter(&trigger, p);
  EXPECT_EQ(p->mNumShockwaves, 4);
  p->mNumShockwaves = 0;
}

TEST_F(PersonUpdateTest, PendingHitsStunsAndKnockBacks) {
  TestPerson* p = MakeTest("walker");
  p->SetFlag(PSF_PENDINGSTUN | PSF_PENDINGKNOCKBACK);
  Frames(p, 1);
  EXPECT_EQ(p->mState, 28);
  EXPECT_EQ(p->log, (std::vector<int>{32, -33, 28}));
  EXPECT_FALSE(p->Is(PSF_PENDINGSTUN | PSF_PENDINGKNOCKBACK));

  // Swinging: the hit stays an upper-body matter and the state is kept.
  p->ChangeStateNow(PersonSim::kStateSwing);
  p->SetFlag(PSF_PENDINGHIT);
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateSwing);
  EXPECT_FALSE(p->Is(PSF_PENDINGHIT));
  // Elsewhere the person enters "being hit".
  p->ChangeStateNow(2);
  p->SetFlag(PSF_PENDINGHIT);
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateHit);
}

TEST_F(PersonUpdateTest, AFrozenPersonDoesNothingAndPosesOnceWhenAsked) {
  Args a;
  a.body = Body();
  TestPerson* p = MakeTest("walker", a);
  p->Loaded();
  p->SetFlag(PSF_FROZEN);
  const V_t at = p->mPos;
  p->mDamageZoneRate = 1.0f;
  p->mDamageZoneInterval = 1.0f;
  p->SetFlag(PSF_POSEFROZEN);
  p->Update(kStep);
  EXPECT_FALSE(p->Is(PSF_POSEFROZEN));
  EXPECT_EQ(p->mHealth, 1.0f);
  p->Update(kStep);
  EXPECT_EQ(p->mHealth, 1.0f);
  EXPECT_EQ(p->mPos.y, at.y);
  EXPECT_EQ(p->mState, 0);
}

TEST_F(PersonUpdateTest, LevelOfDetailByCameraDistance) {
  TestPerson* p = MakeTest("walker");
  struct Case {
    float distance;
    int state;
    int lod;
  };
  for (const Case& c : {Case{16, 0, 0}, Case{29, 0, 1}, Case{44, 0, 2}, Case{46, 0, 3}, Case{31, 14, 2},
                        Case{29, 14, 1}, Case{46, 13, 3}}) {
    Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
    Varnis_CamToWorldMtx.m[12] = c.distance;
    p->mState = c.state;
    EXPECT_EQ(p->CalcLod(), c.lod) << c.distance << " in " << c.state;
  }
  p->mState = 13;
  p->mDeadSubState = 2;
  Varnis_CamToWorldMtx.m[12] = 46;
  EXPECT_EQ(p->CalcLod(), 2);
  p->mState = 0;
  Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
}

TEST_F(PersonUpdateTest, ASmoothTurnOfTheSplineHeldModeGoesTheShortWay) {
  // The spline-held proxy mode, copied from a disc person.
  std::vector<u8> bytes(sizeof(PersonSimDesc));
  std::memcpy(bytes.data(), Desc("walker"), sizeof(PersonSimDesc));
  auto* desc = reinterpret_cast<PersonSimDesc*>(bytes.data());
  desc->movementmodeMode = PersonSim::kModeSplineProxy;
  desc->speedTurnSpeed = 5.0f * kDeg * 60.0f;  // 5 degrees a frame
  auto* p = new TestPerson;
  mTestPersons.push_back(p);
  const V_t at = {0, 0, 0};
  p->Create(&at, 170.0f * kDeg, desc, nullptr, 0, 0, 0, nullptr, -1, 1, 0, 0, nullptr, nullptr, 0);
  p->SetFlag(PSF_SMOOTHTURN);
  p->mAngle = -170.0f * kDeg;
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    p->Update(kStep);
    seen.push_back(p->mTargetAngle / kDeg);
  }
  EXPECT_NEAR(seen[0], 175.0f, 0.01f);
  EXPECT_NEAR(seen[1], 180.0f, 0.01f);
  EXPECT_NEAR(seen[2], -175.0f, 0.01f);
  EXPECT_NEAR(seen[3], -170.0f, 0.01f);
  EXPECT_NEAR(seen[4], -170.0f, 0.01f);
  p->Destroy();
}

TEST_F(PersonUpdateTest, LeanEasesTowardTheSteer) {
  TestPerson* p = MakeTest("walker");
  p->mSteer = 1.0f;
  Frames(p, 1);
  EXPECT_NEAR(p->mLean, kStep * 5.0f, 1e-6f);  // PSF_SMOOTHTURN is set at creation
  p->ClrFlag(PSF_SMOOTHTURN);
  const float lean = p->mLean;
  Frames(p, 1);
  EXPECT_NEAR(p->mLean, lean - 5.0f * lean * kStep, 1e-6f);
}

}  // namespace

namespace {

class PersonExplosionTest : public PersonFixture {
 protected:
  // The blast's container at a place, gone off, its trigger marked as an explosion for
  // everyone.
  TriggerComponent* Blast(V_t at) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)Str_Crc32("blast"), 1, 0, 0, nullptr);
    EXPECT_NE(c, nullptr);
    mBlasts.push_back(c);
    static_cast<ExplosionComponent*>(c->GetComponentByType(ExplosionComponent::kType))->SetOff();
    auto* t = static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::kType));
    t->mActiveMask = kTriggerExplosion | 0xF8000000u;
    return t;
  }
  void TearDown() override {
    for (ComponentContainer* c : mBlasts) c->Release();
    PersonFixture::TearDown();
  }
  static void Wall(float x) { AddFixedBox({x, 0, 0}, {0.2f, 10, 5}); }
  std::vector<ComponentContainer*> mBlasts;
};

TEST_F(PersonExplosionTest, AnExposedPersonIsHurtByTheShareOfTheBlast) {
  Args a;
  a.zoneBody = 0;
  PersonSim* p = Make(0, "zoned", a);  // hurt by explosions, "damagefactor" 2
  RumbleInput input;
  p->mpPlayerInput = &input.input;
  PersonSim::DamageCBEnter(Blast({3, 0.5f, 0}), p);
  // Full damage 1 up to 1 unit, none from the trigger's 10 on, linear in the squared distance.
  const float damage = 1.0f - (9.25f - 1.0f) / (100.0f - 1.0f);
  EXPECT_NEAR(p->mHealth, 1.0f - damage * 2.0f, 1e-5f);
  EXPECT_EQ(p->mLastDamageCause, PersonSim::kCauseDamage);
  EXPECT_TRUE(input.Rumbled());
  EXPECT_FLOAT_EQ(input.record.rumbleTime, 0.4f);
  EXPECT_NEAR(input.record.rumbleValue, damage, 1e-5f);
  // The person faces the blast: a hit from the front.
  EXPECT_TRUE(p->Is(PSF_PENDINGHIT));
  EXPECT_EQ(p->mHitMove, PersonSim::kMoveHitMelee);
  // From behind.
  p->ClrFlag(PSF_PENDINGHIT);
  PersonSim::DamageCBEnter(Blast({-3, 0.5f, 0}), p);
  EXPECT_EQ(p->mHitMove, PersonSim::kMoveHitMeleeBack);

  // A person that explosions do not hurt.
  PersonSim* q = Make(1, "walker", Args{{0, 0, 20}, 0, nullptr, nullptr, -1, 0});
  PersonSim::DamageCBEnter(Blast({0, 0.5f, 22}), q);
  EXPECT_EQ(q->mHealth, 1.0f);
}

TEST_F(PersonExplosionTest, AWallBetweenCoversThePerson) {
  Wall(1.5f);
  Args a;
  a.zoneBody = 0;
  PersonSim* p = Make(0, "zoned", a);
  PersonSim::DamageCBEnter(Blast({3, 0.5f, 0}), p);
  EXPECT_EQ(p->mHealth, 1.0f);
  EXPECT_FALSE(p->Is(PSF_PENDINGHIT));
}

}  // namespace

namespace {

// What the script callbacks were called with.
struct Calls {
  static std::vector<float>& Health() {
    static std::vector<float> v;
    return v;
  }
  static std::vector<const VM::VMObject*>& Tables() {
    static std::vector<const VM::VMObject*> v;
    return v;
  }
};

class PersonCallbackTest : public PersonUpdateTest {
 protected:
  static VM::VMObject* Function(const char* name, VM::Native native) {
    VM::VMObject* f = DScriptMgr::AddFunction(name, 1, native, nullptr);
    EXPECT_NE(f, nullptr);
    VM::LockObject(f);  // the person holds a lock on each callback
    return f;
  }
};

TEST_F(PersonCallbackTest, HealthChangesAndShockWaveEntriesCallTheScriptLater) {
  Calls::Health().clear();
  Calls::Tables().clear();
  TestPerson* p = MakeTest("zoned");
  p->mpHealthChangedCB = Function("healthchanged", [](int, int result) {
    Calls::Health().push_back(VM::GetNumber(&VM::mpStack[0]));
    VM::ReturnNil(result);
  });
  p->mpShockwaveHitCB = Function("shockwavehit", [](int, int result) {
    Calls::Tables().push_back(VM::GetTable(&VM::mpStack[0]));
    VM::ReturnNil(result);
  });
  p->mDamageZoneRate = 0.05f;
  p->mDamageZoneInterval = 10.0f;
  Frames(p, 1);
  EXPECT_TRUE(Calls::Health().empty());  // later, not at once
  DScriptMgr::ExecuteDelayedCalls();
  ASSERT_EQ(Calls::Health().size(), 1u);
  EXPECT_NEAR(Calls::Health()[0], 0.8f, 1e-5f);

  ShockwaveComponent& wave = *RunningWave();
  p->maShockwaves[0] = {&wave, 0};
  p->mNumShockwaves = 1;
  Frames(p, 3);
  DScriptMgr::ExecuteDelayedCalls();
  ASSERT_EQ(Calls::Tables().size(), 1u);
  EXPECT_EQ(Calls::Tables()[0], p->GetNomvexTable());
  EXPECT_EQ(Calls::Health().size(), 4u);
  p->mNumShockwaves = 0;
}

}  // namespace

namespace {

TEST_F(PersonUpdateTest, TheHitSubStateRunsOutAndPlungersFollowTheHands) {
  TestPerson* p = MakeTest("walker");
  Plunger left(0, 0), right(0, 0);
  p->SetPlungers(&left, &right);
  p->mSubState = PSS_HIT;
  p->mSubStateAnimPending = 1;
  p->mSubStateTimer = 0.04f;
  Frames(p, 5);
  EXPECT_EQ(p->mSubState, PSS_HIT);  // nothing while the animation has not started
  p->mSubStateAnimPending = 0;
  Frames(p, 2);
  EXPECT_EQ(p->mSubState, PSS_HIT);
  Frames(p, 1);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  // Without a body the plungers are held at the draw matrix, the hooks at the hands.
  for (const Plunger* plunger : {&left, &right}) {
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(plunger->mHandMtx.m[k], p->mDrawMtx.m[k]) << k;
      EXPECT_EQ(plunger->mCurMtx.m[k], p->mDrawMtx.m[k]) << k;
    }
  }
}

}  // namespace
