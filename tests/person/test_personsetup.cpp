// The person's set-up and placement in a physics world stepped at 60 Hz: the matrices,
// the teleport with what rides on the person, the bones a new body brings, the markers
// of a body's levels of detail, the name of the zone body and the small settings and
// queries.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/aivomanager.h"
#include "tests/ai/volookup.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/zonecomponent.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

using PersonSetupTest = PersonFixture;

const CharacterDesc* BodyNamed(const char* name) {
  return static_cast<const CharacterDesc*>(DescMgr::FindName(name, (int)kCharacterDescType));
}

V_t Translation(const Mtx_t& m) { return {m.m[12], m.m[13], m.m[14]}; }

void ExpectNear(const V_t& a, const V_t& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST_F(PersonSetupTest, MatricesByYawAndLean) {
  PersonSim* p = Make(0, "walker");
  const float c = std::sqrt(0.75f);
  struct Case {
    float angle, lean;
    float mtx[3][3];   // side, up and forward rows of mMtx
    float draw[3][3];  // and of mDrawMtx
  } cases[] = {
      {0.0f, 0.0f, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {1.5707963f, 0.0f, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {0.0f, 0.5f, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{0.5f, 0, -c}, {0, 1, 0}, {c, 0, 0.5f}}},
  };
  for (const Case& k : cases) {
    p->mPos = {1, 2, 3};
    p->mAngle = k.angle;
    p->mLean = k.lean;
    p->CalcPlayerMtx();
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p->mMtx.m[4 * r + i], k.mtx[r][i], 1e-6f) << k.angle << " " << k.lean << " row " << r;
        EXPECT_NEAR(p->mDrawMtx.m[4 * r + i], k.draw[r][i], 1e-6f) << k.angle << " " << k.lean << " row " << r;
      }
    ExpectNear(Translation(p->mMtx), {1, 2, 3}, "position");
    ExpectNear(Translation(p->mDrawMtx), {1, 1.99f, 3}, "drawn 0.01 below the feet");
    EXPECT_EQ(p->mDrawAngle, k.angle);
  }
}

TEST_F(PersonSetupTest, BeamMovesThePersonAndWhatRidesOnIt) {
  Args a;
  a.body = BodyNamed("personbody");
  PersonSim* p = Make(0, "walker", a);
  ASSERT_NE(p->mpZoneBody, nullptr);
  p->mLean = 0.3f;
  const V_t to = {5, 1, -2};
  EXPECT_EQ(p->Beam(&to, 1.0f, 0), 1);
  ExpectNear(p->mPos, to, "feet");
  EXPECT_EQ(p->mAngle, 1.0f);
  EXPECT_EQ(p->mDrawAngle, 1.0f);
  EXPECT_EQ(p->mGroundHeight, 1.0f);
  const hkVector4 zone = p->mpZoneBody->getPosition();
  ExpectNear({zone.x, zone.y, zone.z}, {5, 1.4f, -2}, "zone body, raised by the proxy radius");
  ExpectNear(Translation(*p->mpBodyContainer->GetLocalMtx()), to, "body container");
  ExpectNear(Translation(*p->mpContainer->GetWorldMtx()), {5, 1 + 0.4f + 0.5f, -2}, "own container");
  // The glow at marker 0x23, placed by the drawing matrix.
  const Mtx_t* marker = p->GetMarkerMtx(0x23);
  ASSERT_TRUE(marker && p->maEffectContainers[0]);
  V_t expected;
  const V_t local = Translation(*marker);
  Mtx_MulV(&p->mDrawMtx, &local, &expected);
  ExpectNear(Translation(*p->maEffectContainers[0]->GetWorldMtx()), expected, "marker effect");
  EXPECT_EQ(p->mpRightHandMarkerMtx, p->GetMarkerMtx(0x62));

  // A dead person stays where it is.
  p->ChangeStateNow(PersonSim::kStateDead);
  const V_t away = {50, 0, 50};
  EXPECT_EQ(p->Beam(&away, 2.0f, 1), 0);
  ExpectNear(p->mPos, to, "dead feet");
  EXPECT_EQ(p->mAngle, 1.0f);
  EXPECT_EQ(p->mState, PersonSim::kStateDead);
  const hkVector4 still = p->mpZoneBody->getPosition();
  EXPECT_EQ(still.x, zone.x);
}

TEST_F(PersonSetupTest, BeamResettingToIdleEntersIdleAgainAndRestartsItsAnimation) {
  Args a;
  a.body = BodyNamed("personbody");
  PersonSim* p = Make(0, "zoned", a);
  Character* body = p->mpCharacter;
  ASSERT_NE(body, nullptr);
  p->Loaded();
  ASSERT_TRUE(body->IsLoaded());
  ASSERT_EQ(p->mState, PersonSim::kStateIdle);
  // Entering idle counts here as one lock more. There is no floor: the in-air test is
  // held off so that the person stays idle.
  PersonSim::maFuncTable[PersonSim::kStateIdle].enter = &PersonSim::Lock;
  p->SetFlag(PSF_STUCKINAIR);
  body->PlayAnim(Str_Crc32("body_run"), 0, nullptr, 0.0f, nullptr, nullptr, 0.0f, 1, nullptr, nullptr);
  for (int i = 0; i < 10; ++i) p->Update(kStep);
  const int locks = p->mRefCount;
  const V_t at = {1, 0, 1};
  ASSERT_EQ(p->Beam(&at, 0.0f, 1), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mRefCount, locks + 1);
  EXPECT_EQ(body->GetRequest(body->GetLast()).anim, Str_Crc32("body_idle"));
  for (int i = 0; i < 10; ++i) p->Update(kStep);
  const float played = body->GetAnimTime();
  ASSERT_GT(played, 0.0f);
  // Already idle with the idle animation: it starts over.
  ASSERT_EQ(p->Beam(&at, 0.0f, 1), 1);
  EXPECT_EQ(p->mRefCount, locks + 2);
  EXPECT_LT(body->GetAnimTime(), played);
}

TEST_F(PersonSetupTest, ANewBodyBringsItsOwnBonesAndLevelThreeAnswersFromLevelTwo) {
  Args a;
  a.body = BodyNamed("lodperson");
  ASSERT_NE(a.body, nullptr);
  PersonSim* p = Make(0, "zoned", a);
  EXPECT_EQ(p->mPelvisBone, 1);
  EXPECT_EQ(p->mSpine1Bone, 2);
  // Marker 0x29 only on level 2's skeleton.
  EXPECT_EQ(p->GetMarkerMtx(0x29), nullptr);
  ASSERT_NE(p->GetMarkerMtx(0x23), nullptr);
  p->mpCharacter->SetLod(Character::kBillboardLevel);
  p->mpCharacter->Update(&p->mDrawMtx, 0.0f, 0.0f, 0);
  ASSERT_EQ(p->mpCharacter->GetLod(), Character::kBillboardLevel);
  const Character::Level& two = p->mpCharacter->GetLevel(2);
  ASSERT_NE(two.markerMtx, nullptr);
  EXPECT_EQ(p->GetMarkerMtx(0x29), &two.markerMtx[1]);
  EXPECT_EQ(p->GetMarkerMtx(0x23), &two.markerMtx[0]);
  // A body without "spine1" after one with it.
  p->SetCharacter(BodyNamed("personbody"), 0);
  EXPECT_EQ(p->mSpine1Bone, -1);
  EXPECT_EQ(p->mPelvisBone, 1);
  p->SetCharacter(nullptr, 0);
  EXPECT_EQ(p->mPelvisBone, -1);
  EXPECT_EQ(p->GetMarkerMtx(0x23), nullptr);
}

TEST_F(PersonSetupTest, TheDodgeRollEffectSitsAtMarker29OrAtTheFeet) {
  containertest::Rom rom("stunfx", "fx_glow", {0, 0, 0});
  ASSERT_NE(rom.Make(), nullptr);
  Make(2, "walker")->PlayDodgeRollEffect();  // no effect named: nothing
  EXPECT_EQ(mPersons[2].mpAttackEffect, nullptr);
  struct Case {
    const char* body;
    int lod;
    bool marker;
  } cases[] = {{"personbody", 0, false}, {"lodperson", Character::kBillboardLevel, true}};
  int slot = 0;
  for (const Case& k : cases) {
    Args a;
    a.body = BodyNamed(k.body);
    a.pos = {1, 2, 3};
    a.angle = 0.5f;
    PersonSim* p = Make(slot++, "dodger", a);
    p->mpCharacter->SetLod(k.lod);
    p->mpCharacter->Update(&p->mDrawMtx, 0.0f, 0.0f, 0);
    const Mtx_t* marker = p->GetMarkerMtx(0x29);
    ASSERT_EQ(marker != nullptr, k.marker) << k.body;
    p->PlayDodgeRollEffect();
    ASSERT_NE(p->mpAttackEffect, nullptr) << k.body;
    const int containers = CountContainers();
    p->PlayDodgeRollEffect();  // a second one takes the first one's place
    ASSERT_NE(p->mpAttackEffect, nullptr);
    EXPECT_EQ(CountContainers(), containers);
    V_t at = p->mPos;
    if (marker) {
      const V_t local = Translation(*marker);
      Mtx_MulV(&p->mMtx, &local, &at);
    }
    const V_t forward = {p->mDrawMtx.m[8], p->mDrawMtx.m[9], p->mDrawMtx.m[10]};
    const V_t expected = {at.x + 0.25f * forward.x, at.y + 0.25f * forward.y + 0.5f, at.z + 0.25f * forward.z};
    const Mtx_t* placed = p->mpAttackEffect->GetLocalMtx();
    ExpectNear(Translation(*placed), expected, k.body);
    EXPECT_EQ(placed->m[0], 1.0f);
    EXPECT_EQ(placed->m[10], 1.0f);
  }
  // The effects go before their rom instance does.
  for (int i = 0; i < slot; ++i) mPersons[i].Destroy();
}

TEST_F(PersonSetupTest, OnlyAZoneBodyCarriesTheNameAndSeesZones) {
  Args a;
  a.zoneBody = 0;
  PersonSim* plain = Make(0, "walker", a);
  PersonSim* zoned = Make(1, "walker");
  const int name = (int)Str_Crc32("bob");
  for (PersonSim* p : {plain, zoned}) p->SetName(name);
  EXPECT_EQ(plain->mName, (u32)name);
  EXPECT_EQ(plain->mpZoneBody, nullptr);
  EXPECT_EQ(plain->IsInZone((int)Str_Crc32("water")), 0);
  ASSERT_NE(zoned->mpZoneBody, nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectName(zoned->mpZoneBody), name);
  // The zones find the person's list on its zone body.
  EXPECT_EQ(HavokPhysics::GetObjectProperty(zoned->mpZoneBody, ZoneList::kPropZoneList), zoned->mpZoneList);
  EXPECT_EQ(zoned->IsInZone((int)Str_Crc32("water")), 0);
}

TEST_F(PersonSetupTest, VoiceDrawingLooksAndQueries) {
  PersonSim* bare = Make(0, "walker");
  Args a;
  a.body = BodyNamed("personbody");
  a.pos = {2, 0, 3};
  PersonSim* p = Make(1, "walker", a);
  // Without a body: the feet and full opacity.
  V_t head, centre;
  bare->GetHeadPosition(&head);
  ExpectNear(head, bare->mPos, "bare head");
  EXPECT_EQ(bare->GetAlpha(), 1.0f);
  EXPECT_EQ(bare->IntersectSegmentCapsules(&head, &head, nullptr, nullptr, nullptr), 0);
  // With one: the capsules' centres by the drawing matrix.
  p->Loaded();
  p->Update(kStep);
  p->GetHeadPosition(&head);
  p->GetBodyPosition(&centre);
  V_t local, expected;
  p->mpCharacter->GetCapsulePosition(&local, 2);
  Mtx_MulV(&p->mDrawMtx, &local, &expected);
  ExpectNear(head, expected, "head");
  EXPECT_GT(head.y, centre.y);
  p->SetAlpha(0.25f);
  EXPECT_EQ(p->GetAlpha(), 0.25f);
  EXPECT_EQ(p->mpHairCharacter->GetAlpha(), 0.25f);
  EXPECT_FLOAT_EQ(p->GetBallRadius(), 0.4f);
  EXPECT_NE(p->GetSurfaceProperties(), nullptr);
  EXPECT_EQ(p->GetRigidBody(), p->mpLocoMotion->GetRigidBody());
  // Voice lines go to the voice manager unless switched off.
  // (the line's sound is not on this disc: the speaker gets a slot keyed by its position
  // and no emitter).
  p->mpVoTable = aitest::MakeVoLookup();
  aitest::VoAnswer() = Str_Crc32("vo_not_on_disc");
  p->PlayVO((int)Str_Crc32("hello"));
  ASSERT_EQ(aitest::VoAsked().size(), 1u);
  EXPECT_EQ(aitest::VoAsked()[0].line, Str_Crc32("hello"));
  EXPECT_EQ(AiVoManager::spInstance->maSlots[0].key, &p->mPos);
  EXPECT_EQ(AiVoManager::spInstance->maSlots[0].free, 0);
  p->SetDontPlayVO(1);
  p->PlayVO((int)Str_Crc32("hello"));
  EXPECT_EQ(aitest::VoAsked().size(), 1u);
  p->StopVO();
  EXPECT_FALSE(AiVoManager::IsVoPlaying(&p->mPos));
  for (int on : {1, 0}) {
    p->SetNeverCull(on);
    p->SetDontRender(on);
    EXPECT_EQ(p->Is(PSF_NEVERCULL), on == 1);
    EXPECT_EQ(p->Is(PSF_DONTRENDER), on == 1);
  }
}

}  // namespace
