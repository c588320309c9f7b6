// Persons on a floor putting away and taking out the objects in their hands, using an
// interaction object and playing user animations in their in, loop and out phases, and
// riding on containers and matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "components/gameplay/usecomponents.h"
#include "components/presentation/trailcomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Rom;

constexpr float kHalfPi = 1.5707963f;
constexpr int kMarkerToolHand = 0x61, kMarkerWeaponHand = 0x62;

// body_hit and body_walk last 0.5 s, body_idle and body_run 1 s.
const char kUseTables[] = R"(<descriptors>
  <animtable name="animtable_use">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="weapon_sheathe" anim="body_hit"/>
    <set move="weapon_unsheathe" anim="body_walk"/>
  </animtable>
  <animtable name="animtable_plain">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
  </animtable>
  <personhair name="use_hair">
    <hair hairchardesc="personbody" hairanimdesc="animtable_use"/>
    <animationxref characteranim="body_hit" hairanim="body_walk"/>
  </personhair>
</descriptors>)";

class PersonUseAnimTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kUseTables, (int)sizeof kUseTables - 1, 5);
    DescMgr::Fixup();
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
  }
  // A person of the walker descriptor (its hands hold "fx_weapon" and "fx_tool") on the
  // floor with that body and table, its animations streamed in.
  PersonSim* Person(const char* table = "animtable_use", const CharacterDesc* body = Body()) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    const V_t at = {0, 0, 0};
    p->Create(&at, 0.0f, Desc("walker"), body, (int)Str_Crc32(table), 0, 0, nullptr, -1, 1, 0, 0, nullptr, nullptr, 0);
    p->Loaded();
    Frames(p, 2);
    return p;
  }
  // Frames until the person is back in idle; false when it is not after two seconds.
  static bool UntilIdle(PersonSim* p) {
    for (int i = 0; i < 120 && p->mState != PersonSim::kStateIdle; ++i) Frames(p, 1);
    return p->mState == PersonSim::kStateIdle;
  }
  // The container sits at the body's marker as drawn (model space times mDrawMtx).
  static void ExpectAtMarker(PersonSim* p, ComponentContainer* c, int marker) {
    ASSERT_NE(c, nullptr);
    const Mtx_t* m = p->GetMarkerMtx(marker);
    ASSERT_NE(m, nullptr);
    V_t expected;
    const V_t local = {m->m[12], m->m[13], m->m[14]};
    Mtx_MulV(&p->mDrawMtx, &local, &expected);
    const Mtx_t* placed = c->GetLocalMtx();
    EXPECT_NEAR(placed->m[12], expected.x, 1e-4f);
    EXPECT_NEAR(placed->m[13], expected.y, 1e-4f);
    EXPECT_NEAR(placed->m[14], expected.z, 1e-4f);
  }

  static bool Gone(const std::string& name) {
    for (const std::string& l : containertest::Log())
      if (l == name + ".A.gone") return true;
    return false;
  }

  int mNext = 0;
};

// ---- Sheathe and unsheathe --------------------------------------------------------------------

TEST_F(PersonUseAnimTest, SheatheThenUnsheatheRestoresTheSameObjectsAtTheHands) {
  Rom weapon("fx_weapon", "quiet", {0, 0, 0}), tool("fx_tool", "quiet", {0, 0, 0});
  ASSERT_NE(weapon.Make(), nullptr);
  ASSERT_NE(tool.Make(), nullptr);
  PersonSim* p = Person();
  ASSERT_NE(p->mpWeaponContainer, nullptr);
  ASSERT_NE(p->mpToolContainer, nullptr);
  TrailComponent trail;
  trail.Init();
  p->mpWeaponTrail = &trail;
  const int held = CountContainers();

  // Interrupted before its end, the sheathe keeps the objects in the hands.
  p->ChangeStateNow(PersonSim::kStateSheatheWeapon);
  Frames(p, 3);
  ASSERT_EQ(p->mState, PersonSim::kStateSheatheWeapon);
  EXPECT_EQ(p->mSheatheSubState, 102);
  p->ChangeStateNow(PersonSim::kStateIdle);
  EXPECT_NE(p->mpWeaponContainer, nullptr);
  EXPECT_NE(p->mpToolContainer, nullptr);
  EXPECT_EQ(CountContainers(), held);
  Frames(p, 2);  // idle's own animation asked for (the body does not take a move twice running)

  // Played to its end: both objects go, their names stay, the weapon's trail with them.
  p->ChangeStateNow(PersonSim::kStateSheatheWeapon);
  Frames(p, 10);
  EXPECT_NE(p->mpWeaponContainer, nullptr);  // still playing (0.5 s)
  ASSERT_TRUE(UntilIdle(p));
  EXPECT_EQ(p->mpWeaponContainer, nullptr);
  EXPECT_EQ(p->mpToolContainer, nullptr);
  EXPECT_EQ(p->mpWeaponTrail, nullptr);
  EXPECT_EQ(p->mWeaponId, Str_Crc32("fx_weapon"));
  EXPECT_EQ(p->mToolId, Str_Crc32("fx_tool"));
  EXPECT_EQ(CountContainers(), held - 2);

  // The unsheathe makes them again at its start, at the hand markers.
  p->ChangeStateNow(PersonSim::kStateUnsheatheWeapon);
  Frames(p, 1);
  ASSERT_NE(p->mpWeaponContainer, nullptr);
  ASSERT_NE(p->mpToolContainer, nullptr);
  EXPECT_EQ(p->mpWeaponContainer->GetName(), Str_Crc32("fx_weapon"));
  EXPECT_EQ(p->mpToolContainer->GetName(), Str_Crc32("fx_tool"));
  EXPECT_EQ(CountContainers(), held);
  ASSERT_TRUE(UntilIdle(p));
  ExpectAtMarker(p, p->mpWeaponContainer, kMarkerWeaponHand);
  ExpectAtMarker(p, p->mpToolContainer, kMarkerToolHand);

  // Unsheathing while they are held replaces them with fresh objects of the same names.
  Frames(p, 2);
  ComponentContainer* old = p->mpWeaponContainer;
  old->Lock();  // kept alive to tell it apart
  p->ChangeStateNow(PersonSim::kStateUnsheatheWeapon);
  Frames(p, 1);
  ASSERT_NE(p->mpWeaponContainer, nullptr);
  EXPECT_NE(p->mpWeaponContainer, old);
  EXPECT_EQ(p->mpWeaponContainer->GetName(), Str_Crc32("fx_weapon"));
  old->Release();
  EXPECT_EQ(CountContainers(), held);
  ASSERT_TRUE(UntilIdle(p));
}

TEST_F(PersonUseAnimTest, RefusedAnimationsMissingMarkersAndMissingInstances) {
  Rom weapon("fx_weapon", "quiet", {0, 0, 0}), tool("fx_tool", "quiet", {0, 0, 0});
  ASSERT_NE(weapon.Make(), nullptr);
  ASSERT_NE(tool.Make(), nullptr);
  // A table without the two moves: either state ends in idle at once, nothing changed.
  PersonSim* p = Person("animtable_plain");
  ComponentContainer* w = p->mpWeaponContainer;
  ComponentContainer* t = p->mpToolContainer;
  ASSERT_NE(w, nullptr);
  const int held = CountContainers();
  for (int state : {(int)PersonSim::kStateSheatheWeapon, (int)PersonSim::kStateUnsheatheWeapon}) {
    p->ChangeStateNow(state);
    Frames(p, 1);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle) << state;
    EXPECT_EQ(p->mpWeaponContainer, w) << state;
    EXPECT_EQ(p->mpToolContainer, t) << state;
    EXPECT_EQ(CountContainers(), held) << state;
  }

  // A body whose skeleton has no hand markers: the objects are made at the person's place.
  auto* markerless = static_cast<const CharacterDesc*>(DescMgr::FindName("body", (int)kCharacterDescType));
  ASSERT_NE(markerless, nullptr);
  PersonSim* q = Person("animtable_use", markerless);
  EXPECT_EQ(q->mpWeaponContainer, nullptr);  // the creation places nothing without a marker
  q->mPos = {2, 0, 1};
  q->CalcPlayerMtx();
  q->ChangeStateNow(PersonSim::kStateUnsheatheWeapon);
  PersonFixture::StateStep(q);
  ASSERT_NE(q->mpWeaponContainer, nullptr);
  ASSERT_NE(q->mpToolContainer, nullptr);
  EXPECT_FLOAT_EQ(q->mpWeaponContainer->GetLocalMtx()->m[12], q->mMtx.m[12]);
  EXPECT_FLOAT_EQ(q->mpToolContainer->GetLocalMtx()->m[14], q->mMtx.m[14]);

  // A name that no rom instance has leaves the hand empty and stays for the next time.
  q->ChangeStateNow(PersonSim::kStateIdle);
  Frames(q, 2);
  PersonSim::ReleaseContainer(q->mpWeaponContainer);
  q->HoldWeapon(nullptr);
  q->mWeaponId = Str_Crc32("nowhere");
  q->ChangeStateNow(PersonSim::kStateUnsheatheWeapon);
  PersonFixture::StateStep(q);
  EXPECT_EQ(q->mpWeaponContainer, nullptr);
  EXPECT_EQ(q->mWeaponId, Str_Crc32("nowhere"));
  EXPECT_NE(q->mpToolContainer, nullptr);
}

// ---- Interaction ------------------------------------------------------------------------------

// An interact component on a "plain" object named `object`, whose event script logs the
// phase messages: "in", "note", "loop" and "out".
struct Lever {
  Lever(ComponentContainer* c, u32 in, u32 anim, u32 out, int loops)
      : object(c), component(0, c, nullptr) {
    using IC = InteractComponent;
    component.SetParam(IC::kAtInteractMode, 1);
    component.SetParam(IC::kAtInAnim, in);
    component.SetParam(IC::kAtAnim, anim);
    component.SetParam(IC::kAtOutAnim, out);
    component.SetParam(IC::kAtAnimLoops, (u32)loops);
    component.SetParam(IC::kAtInAnimDoneMsg, containertest::Name("in"));
    component.SetParam(IC::kAtNoteMsg, containertest::Name("note"));
    component.SetParam(IC::kAtLoopAnimDoneMsg, containertest::Name("loop"));
    component.SetParam(IC::kAtOutAnimDoneMsg, containertest::Name("out"));
    component.SetParamF(IC::kAtAnimPos + 24, 1.0f);  // the identity rotation: facing +z
  }
  int Heard(const char* msg) const {
    const std::string line = containertest::Text(object->GetName()) + ".event " + msg;
    int n = 0;
    for (const std::string& l : containertest::Log()) n += l == line;
    return n;
  }
  ComponentContainer* object;
  InteractComponent component;
};

TEST_F(PersonUseAnimTest, InteractionLoopsAsOftenAsTheObjectSaysAndReportsEachPhase) {
  struct Case {
    int loops;
    u32 in, out;
    int loopsPlayed;
  };
  const u32 hit = Str_Crc32("body_hit"), walk = Str_Crc32("body_walk");
  const Case cases[] = {{1, hit, walk, 1}, {3, hit, walk, 3}, {0, 0, 0, 1}, {3, 0, walk, 3}};
  ComponentContainer* object = ContainerTest::Make("plain", "lever");
  for (const Case& c : cases) {
    containertest::Log().clear();
    PersonSim* p = Person();
    Lever lever(object, c.in, hit, c.out, c.loops);
    if (c.loops == 0) lever.component.Init();  // no loop count in the data: played once
    ASSERT_EQ(p->UseInteractComponent(&lever.component, 1), 1);
    ASSERT_EQ(p->mState, PersonSim::kStateInteract);
    int loopStarts = 0, frames = 0;
    for (; frames < 400 && p->mState == PersonSim::kStateInteract; ++frames) {
      const int before = p->mInteractSubState;
      Frames(p, 1);
      if (before != 102 && p->mInteractSubState == 102) ++loopStarts;
      if (before == 101 && p->mInteractSubState == 100) ++loopStarts;  // a whole loop in one frame
    }
    EXPECT_EQ(p->mState, PersonSim::kStateIdle) << c.loops;
    EXPECT_EQ(loopStarts, c.loopsPlayed) << c.loops;
    EXPECT_EQ(lever.Heard("in"), c.in ? 1 : 0) << c.loops;
    EXPECT_EQ(lever.Heard("loop"), 1) << c.loops;
    EXPECT_EQ(lever.Heard("out"), c.out ? 1 : 0) << c.loops;
    // Each 0.5 s animation once, plus the frames of the requests.
    const int played = (c.in ? 1 : 0) + c.loopsPlayed + (c.out ? 1 : 0);
    EXPECT_GE(frames, played * 30) << c.loops;
    EXPECT_LE(frames, played * 34 + 4) << c.loops;
  }
}

TEST_F(PersonUseAnimTest, InteractionPullsTurnsPassesNotesOnAndSurvivesARefusingBody) {
  PersonSim* p = Person();
  ComponentContainer* object = ContainerTest::Make("plain", "lever");
  containertest::Log().clear();
  Lever lever(object, 0, Str_Crc32("body_hit"), Str_Crc32("body_walk"), 1);
  // Stands at (1, 0, 2) of the object at the origin, facing +z (angle pi/2).
  lever.component.SetParamF(InteractComponent::kAtAnimPos, 1.0f);
  lever.component.SetParamF(InteractComponent::kAtAnimPos + 8, 2.0f);
  ASSERT_EQ(p->UseInteractComponent(&lever.component, 1), 1);
  EXPECT_NEAR(p->mInteractAngle, kHalfPi, 1e-6f);

  // Pulled at gain 5 towards the animation position and turned at 5 per second, in every
  // phase (the out-animation too).
  for (int sub : {100, 102, 202}) {
    p->mInteractSubState = sub;
    p->mInteractTimer = 1.0f;
    p->mPos = {0, 0, 0};
    p->mAngle = 0.0f;
    StateStep(p, 0.1f);
    const V_t* v = p->mpLocoMotion->GetVelocity();
    EXPECT_NEAR(v->x, 5.0f, 1e-5f) << sub;
    EXPECT_NEAR(v->z, 10.0f, 1e-5f) << sub;
    EXPECT_NEAR(p->mAngle, 5.0f * kHalfPi * 0.1f, 1e-5f) << sub;
  }
  // The turn goes the short way round.
  p->mInteractSubState = 102;
  p->mAngle = -3.0f;
  p->mInteractAngle = 3.0f;
  StateStep(p, 0.1f);
  EXPECT_LT(p->mAngle, -3.0f);

  // A loop note passes on; other notes do not.
  p->mInteractTimer = 1.0f;
  for (int notes : {0x01000000, 0x00000003, 0x08000000}) {
    p->mpCharacter->GetMasker()->mNotesA = notes;
    StateStep(p);
  }
  EXPECT_EQ(lever.Heard("note"), 2);
  p->mpCharacter->GetMasker()->mNotesA = 0;

  // A body that takes no request: each phase counts as played at once, so the object
  // still hears of every phase and the person ends in idle.
  p->ChangeStateNow(PersonSim::kStateIdle);
  containertest::Log().clear();
  const u32 hit = Str_Crc32("body_hit");
  Lever door(object, hit, hit, hit, 2);
  ASSERT_EQ(p->UseInteractComponent(&door.component, 1), 1);
  p->mpCharacter->ReleaseAllAnimsAndLockPose();
  int frames = 0;
  for (; frames < 20 && p->mState == PersonSim::kStateInteract; ++frames) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_LE(frames, 12);
  EXPECT_EQ(door.Heard("in"), 1);
  EXPECT_EQ(door.Heard("loop"), 1);
  EXPECT_EQ(door.Heard("out"), 1);
}

// ---- User animation -------------------------------------------------------------------------

TEST_F(PersonUseAnimTest, UserAnimationLoopsUntilCancelledOrMovedThenPlaysItsOut) {
  const u32 hit = Str_Crc32("body_hit"), walk = Str_Crc32("body_walk"), run = Str_Crc32("body_run");
  struct Case {
    const char* how;
    bool cancel;
    V_t move;
  };
  const Case cases[] = {{"cancel", true, {0, 0, 0}}, {"move", false, {0.6f, 0, 0}}};
  for (const Case& c : cases) {
    PersonSim* p = Person();
    ASSERT_EQ(p->PlayUserAnim((int)hit, (int)walk, (int)run, 0, 0, 0, 5.0f), 1);
    EXPECT_EQ(p->mUserAnimSubState, 0);
    // The in-animation, then the loop over and over (0.5 s each): still looping after 3 s.
    Frames(p, 180);
    ASSERT_EQ(p->mState, PersonSim::kStateUserAnim) << c.how;
    EXPECT_GE(p->mUserAnimSubState, 100) << c.how;
    EXPECT_LT(p->mUserAnimSubState, 200) << c.how;
    // A small move does not end it.
    for (int i = 0; i < 40; ++i) {
      p->mMoveVel = {0.4f, 0, 0.2f};
      Frames(p, 1);
    }
    ASSERT_EQ(p->mState, PersonSim::kStateUserAnim) << c.how;
    ASSERT_LT(p->mUserAnimSubState, 200) << c.how;
    for (int i = 0; i < 40 && p->mUserAnimSubState < 200; ++i) {
      if (c.cancel) {
        EXPECT_EQ(p->CancelUserAnim(), 1);
      }
      p->mMoveVel = c.move;
      Frames(p, 1);
    }
    EXPECT_GE(p->mUserAnimSubState, 201) << c.how;
    p->mMoveVel = {0, 0, 0};
    int frames = 0;
    for (; frames < 120 && p->mState == PersonSim::kStateUserAnim; ++frames) Frames(p, 1);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle) << c.how;
    EXPECT_GE(frames, 55) << c.how;  // the 1 s out-animation played
  }

  // A count of 2 plays the loop twice, then ends (no out-animation).
  PersonSim* p = Person();
  ASSERT_EQ(p->PlayUserAnim((int)hit, 0, 0, 2, 0, 0, 5.0f), 1);
  EXPECT_EQ(p->mUserAnimSubState, 100);
  int frames = 0;
  for (; frames < 120 && p->mState == PersonSim::kStateUserAnim; ++frames) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_GE(frames, 60);
  EXPECT_LE(frames, 68);
}

TEST_F(PersonUseAnimTest, UserAnimationInTheAirAndThePairedHairAnimation) {
  // Started in the air, it asks for the air state in its first update.
  PersonSim* p = Person();
  ASSERT_EQ(p->PlayUserAnim((int)Str_Crc32("body_hit"), 0, 0, 1, 0, 0, 5.0f), 1);
  p->mPos = {0, 5, 0};
  p->mpLocoMotion->SetPosition(&p->mPos);
  for (int i = 0; i < 30 && p->mState == PersonSim::kStateUserAnim; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateAir);

  // The hair body plays the animation its descriptor pairs with the body's, and keeps its
  // own when there is none.
  PersonSim* q = Person();
  ASSERT_NE(q->mpHairCharacter, nullptr);
  q->mpHairDesc = static_cast<const PersonSimHairDesc*>(DescMgr::FindName("use_hair", -1));
  ASSERT_NE(q->mpHairDesc, nullptr);
  EXPECT_EQ(q->HairAnimFor(Str_Crc32("body_hit")), Str_Crc32("body_walk"));
  EXPECT_EQ(q->HairAnimFor(Str_Crc32("body_run")), PersonSim::kNoHairAnim);
  Character* hair = q->mpHairCharacter;
  ASSERT_EQ(q->PlayAnimByCrc(Str_Crc32("body_hit"), 2.0f, nullptr), 1);
  EXPECT_EQ(hair->GetRequest(hair->GetLast()).anim, Str_Crc32("body_walk"));
  EXPECT_EQ(hair->GetRequest(hair->GetLast()).blendRate, 2.0f);
  ASSERT_EQ(q->PlayAnimByCrc(Str_Crc32("body_run"), 2.0f, nullptr), 1);
  EXPECT_EQ(hair->GetRequest(hair->GetLast()).anim, Str_Crc32("body_walk"));
  EXPECT_EQ(q->mpCharacter->GetRequest(q->mpCharacter->GetLast()).anim, Str_Crc32("body_run"));
}

// ---- Riding ----------------------------------------------------------------------------------

TEST_F(PersonUseAnimTest, ARiderFollowsAMovingTurningContainerOutOfThePhysicsUntilDetached) {
  PersonSim* p = Person();
  ASSERT_TRUE(p->Is(PSF_PHYSICAL));
  ComponentContainer* lift = ContainerTest::Make("quiet", "lift", 1, ContainerTest::At(3, 1, 0));
  const V_t offset = {0, 0.5f, 1};
  p->DoAttach(lift, 1, 1, &offset);
  EXPECT_TRUE(p->Is(PSF_ATTACHED));
  EXPECT_FALSE(p->Is(PSF_PHYSICAL));
  EXPECT_FALSE(p->Is(PSF_WANTPHYSICAL));
  EXPECT_EQ(p->mpAttachMtx, lift->GetWorldMtx());
  // A second attachment without an offset has none (the earlier one does not survive).
  p->DoAttach(lift, 1, 1, nullptr);
  EXPECT_EQ(p->mAttachOffset.x, 0.0f);
  EXPECT_EQ(p->mAttachOffset.y, 0.0f);
  EXPECT_EQ(p->mAttachOffset.z, 0.0f);
  p->DoAttach(lift, 1, 1, &offset);
  lift->Release();  // the rider keeps it alive

  // The lift turns by 0.2 and moves 0.1 along x each frame. The rider is put on it before
  // its state step, whose velocity then moves it for the rest of the frame.
  for (int i = 1; i <= 5; ++i) {
    const float yaw = 0.2f * (float)i, c = std::cos(yaw), sn = std::sin(yaw);
    Mtx_t m = ContainerTest::At(3 + 0.1f * (float)i, 1, 0);
    m.m[0] = sn, m.m[2] = -c, m.m[8] = c, m.m[10] = sn;
    lift->SetLocalMtx(&m);
    lift->Update(0.0f);
    lift->UpdateCompMtx();
    Frames(p, 1);
    const V_t* v = p->mpLocoMotion->GetVelocity();
    EXPECT_NEAR(p->mPos.x - v->x * kStep, 3 + 0.1f * (float)i + c, 1e-4f) << i;
    EXPECT_NEAR(p->mPos.y - v->y * kStep, 1.5f, 1e-4f) << i;
    EXPECT_NEAR(p->mPos.z - v->z * kStep, sn, 1e-4f) << i;
    EXPECT_NEAR(p->mAttachAngle, yaw, 1e-5f) << i;
    EXPECT_NEAR(p->mRequestedAngle, yaw, 1e-5f) << i;
  }
  EXPECT_NEAR(p->mAttachPrevPos.x, 3.5f + std::cos(1.0f), 1e-4f);
  EXPECT_FALSE(p->Is(PSF_PHYSICAL));

  // Turned the other way, without rotate the rider keeps its own facing.
  p->DoAttach(lift, 0, 0, nullptr);
  p->mAngle = p->mRequestedAngle = 0.3f;
  Frames(p, 1);
  EXPECT_NEAR(p->mRequestedAngle, 0.3f, 1e-5f);
  EXPECT_NEAR(p->mAttachAngle, 1.0f, 1e-5f);

  EXPECT_EQ(lift->GetLockCount(), 1);  // the rider's alone
  containertest::Log().clear();
  p->DoDetach();
  EXPECT_FALSE(p->Is(PSF_ATTACHED | PSF_ATTACHMOVE | PSF_ATTACHROTATE));
  EXPECT_TRUE(p->Is(PSF_PHYSICAL));
  EXPECT_EQ(p->mpAttachMtx, nullptr);
  EXPECT_TRUE(Gone("lift"));  // let go of, the lift goes

  // A bare matrix, and a rider destroyed while riding.
  Mtx_t hold = ContainerTest::At(0, 2, 0);
  p->DoAttach(&hold, 0, 0, nullptr);
  EXPECT_NEAR(p->mAttachPrevPos.y, 2.0f, 1e-6f);
  Frames(p, 1);
  EXPECT_NEAR(p->mPos.y - p->mpLocoMotion->GetVelocity()->y * kStep, 2.0f, 1e-5f);
  ComponentContainer* crate = ContainerTest::Make("quiet", "crate", 1, ContainerTest::At(0, 0, 0));
  p->DoAttach(crate, 0, 0, nullptr);
  crate->Release();
  EXPECT_FALSE(Gone("crate"));
  p->Destroy();
  EXPECT_TRUE(Gone("crate"));
}

TEST_F(PersonUseAnimTest, AttachedObjectsGoByMarkerAndArchetype) {
  PersonSim* p = Person();
  const u32 rightHand = 0x00F362A5;  // the marker name of the right hand
  const u32 gadget = Str_Crc32("gadget");
  struct Case {
    u32 marker;
    u32 archetype;
    bool removed;
  };
  const Case cases[] = {
      {rightHand, 0, true},       // every object at the marker
      {rightHand, 77, false},     // another archetype
      {rightHand, gadget, true},  // its own archetype
      {0x1234, 0, false},         // unknown marker names stand for marker 0
  };
  for (const Case& c : cases) {
    ComponentContainer* o = ContainerTest::Make("quiet", "gadget");
    p->maAttachedObjects[0] = {o, gadget, kMarkerWeaponHand};
    p->mNumAttachedObjects = 1;
    p->RemoveAttachedObject((int)c.marker, (int)c.archetype);
    EXPECT_EQ(p->mNumAttachedObjects, c.removed ? 0 : 1) << std::hex << c.marker << " " << c.archetype;
    if (!c.removed) {
      p->maAttachedObjects[0] = {};
      p->mNumAttachedObjects = 0;
      o->Release();
    }
  }
  // An object recorded at marker 0 goes with an unknown marker name.
  ComponentContainer* o = ContainerTest::Make("quiet", "gadget");
  p->maAttachedObjects[0] = {o, gadget, 0};
  p->mNumAttachedObjects = 1;
  p->RemoveAttachedObject(0x1234, 0);
  EXPECT_EQ(p->mNumAttachedObjects, 0);

  // The hint object is started when made.
  containertest::Log().clear();
  containertest::Name("start");
  ComponentContainer* hint = ContainerTest::Make("quiet", "hint");
  p->SetFlag(PSF_HINTPENDING);
  PersonSim::HintCreationCB(p, hint);
  EXPECT_EQ(p->mpHintContainer, hint);
  EXPECT_FALSE(p->Is(PSF_HINTPENDING));
  bool started = false;
  for (const std::string& l : containertest::Log()) started |= l == "hint.A.msg start";
  EXPECT_TRUE(started);
}

}  // namespace
