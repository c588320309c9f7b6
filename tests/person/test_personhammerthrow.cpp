// The hammer throw's hit on the persons a flying thrown person touches.
#include <gtest/gtest.h>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

class PersonHammerThrowTest : public PersonFixture {};

TEST_F(PersonHammerThrowTest, AHitDamagesOnlyPersonsThatMayBeDamaged) {
  struct Case {
    int canBeDamaged;
    int state;
    int fromBehind;
    float health;  // afterwards, from 1 with damage 0.25 at damage factor 2
    int move;      // the flinch asked for, 0 for none
  };
  const Case cases[] = {
      {1, PersonSim::kStateIdle, 0, 0.5f, PersonSim::kMoveHitMelee},
      {1, PersonSim::kStateRun, 1, 0.5f, PersonSim::kMoveHitMeleeBack},
      {0, PersonSim::kStateIdle, 1, 1.0f, 0},
      {1, PersonSim::kStateDead, 0, 1.0f, 0},
  };
  PersonSimDesc desc = *Desc("zoned");  // damage factor 2
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "may be damaged " << c.canBeDamaged << " state " << c.state);
    desc.hammerThrowCanBeDamaged = c.canBeDamaged;
    PersonSim* p = &mPersons[0];
    if (p->mActive) p->Destroy();
    const V_t at = {0, 0, 0};
    p->Create(&at, 0.0f, &desc, nullptr, (int)Str_Crc32("animtable_body"), 0, 0, nullptr, -1, 1, 0, 0, nullptr,
              nullptr, 0);
    p->mState = c.state;
    p->mHealth = 1.0f;
    p->mHitMove = 0;
    // The flag starts the other way round, so that the hit must set or clear it.
    if (c.fromBehind) {
      p->ClrFlag(PSF_HITFROMBEHIND);
    } else {
      p->SetFlag(PSF_HITFROMBEHIND);
    }
    p->HammerThrowHit(0.25f, c.fromBehind);
    EXPECT_NEAR(p->mHealth, c.health, 1e-5f);
    EXPECT_EQ(p->Is(PSF_PENDINGHIT), c.move != 0);
    EXPECT_EQ(p->mHitMove, c.move);
    if (c.move) {
      EXPECT_EQ(p->mLastDamageCause, PersonSim::kCauseHammerThrow);
      EXPECT_EQ(p->Is(PSF_HITFROMBEHIND), c.fromBehind != 0);
    }
    p->mState = PersonSim::kStateIdle;
  }
}

}  // namespace
