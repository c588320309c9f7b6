// The "person" script class driven by compiled scripts on a person of the test disc: the
// method table, killing and the two death questions, callbacks, health, angles, animations,
// the knock-back request, wrong argument types against their error lines, and the objects
// a person holds, wears and carries (weapon, dress, hint, attached objects).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "anim/character.h"
#include "components/gameplay/zonecomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "script/dscriptmgr.h"
#include "tests/person/personfixture.h"
#include "tests/person/testvehicle.h"

namespace {

using namespace persontest;
using containertest::Log;
using containertest::Rom;

constexpr u32 kRightHand = 0x00F362A5;  // the name of marker 0x62
constexpr u32 kPowerUp = 0x1628DAAE;

const char kScriptTable[] = R"(<descriptors>
  <animtable name="animtable_script">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="deathtemptation" anim="body_alert"/>
  </animtable>
  <personhair name="style_b">
    <hair hairchardesc="personbody" hairanimdesc="animtable_script"/>
    <animationxref characteranim="run" hairanim="body_walk"/>
  </personhair>
</descriptors>)";

class PersonScriptTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kScriptTable, (int)sizeof kScriptTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("walker");
    mDesc.healthAdjustment = 0.05f;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
    mP = &mPersons[0];
    mP->Create(&kOrigin, 0.0f, &mDesc, Body(), (int)Str_Crc32("animtable_script"), 0, 0, nullptr, -1, 1, 1, 0, nullptr,
               nullptr, 0);
    mP->Loaded();
    VM::VarType v;
    VM::SetObject(&v, mP->GetNomvexTable());
    VM::SetVar(Str_Crc32("p"), &v);
    VM::SetUserdata(&v, kRightHand);
    VM::SetVar(Str_Crc32("righthand"), &v);
    VM::SetUserdata(&v, kPowerUp);
    VM::SetVar(Str_Crc32("pu"), &v);
  }
  // Runs one statement as a script function.
  void Run(const std::string& body) {
    const std::string text = "function t() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "persontest.ds"), 1) << body;
    DScriptMgr::Call(Str_Crc32("t"), 0, -1);
  }
  static const VM::VarType* Var(const char* name) { return VM::GetVar(Str_Crc32(name)); }
  static float Number(const char* name) { return Var(name) ? VM::GetNumber(Var(name)) : -999.0f; }
  bool Said(std::string line) const {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return mConsole->Contains(line);
  }
  // The pending creations served (one moved into a served one's place waits a call).
  static void Serve() {
    for (int i = 0; i < 3; ++i) ComponentContainerMgr::UpdateInternalForCreateContainer();
  }
  void Forget() {
    VM::ForgetRepeatedErrors();
    mConsole->Clear();
  }

  static constexpr V_t kOrigin = {0, 0, 0};
  PersonSimDesc mDesc;
  PersonSim* mP = nullptr;
};

TEST_F(PersonScriptTest, TheClassHoldsItsMethodsUnderExactKeysAndTheirOwnNames) {
  VM::VMObject* table = mP->GetNomvexClass();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(mP->GetNomvexTable()->parent, table);
  EXPECT_EQ(mP->GetNomvexClass(), table);  // made once
  int count = 0;
  VM::TableCall(
      table, [](int, VM::VarType* v, void* n) { *static_cast<int*>(n) += v->type == VM::TYPE_FUNCTION; }, &count);
  EXPECT_EQ(count, 57);  // the person's 56 and the game's own "playaddanim"
  const char* keys[] = {"name", "kill", "setgrappletargethitcb", "sethealthchangedcallback", "KnockBack",
                        "setallowturninganims", "playaddanim"};
  for (const char* key : keys) {
    VM::VarType* v = VM::GetTableVar(table, CrcExact(key));
    ASSERT_NE(v, nullptr) << key;
    std::string global = "person_";
    for (const char* k = key; *k; ++k) global += (char)std::tolower((unsigned char)*k);
    EXPECT_EQ(VM::GetFunction(v)->func->name, Str_Crc32(global.c_str())) << key;
  }
  EXPECT_EQ(VM::GetTableVar(table, CrcExact("knockback")), nullptr);
  PersonSim::DestroyNomvexClass();
  EXPECT_FALSE(PersonSim_pClassTable.IsMade());
}

TEST_F(PersonScriptTest, KillByArgumentsAndTheTwoDeathQuestions) {
  struct Case {
    const char* call;
    bool dies;
  };
  const Case cases[] = {{"p:kill()", true}, {"p:kill(5)", false}, {"p:kill('x', 'y')", true}};
  for (const Case& c : cases) {
    mP->Destroy();
    mP->Create(&kOrigin, 0.0f, &mDesc, Body(), (int)Str_Crc32("animtable_script"), 0, 0, nullptr, -1, 1, 1, 0,
               nullptr, nullptr, 0);
    mP->Loaded();
    Frames(mP, 2);
    Run(c.call);
    EXPECT_EQ(mP->mHealth, c.dies ? 0.0f : 1.0f) << c.call;
    // The default cause: 0 as the last cause, the default death recorded.
    EXPECT_EQ(mP->mLastDamageCause, c.dies ? 0u : PersonSim::kCauseDamage) << c.call;
    EXPECT_EQ(mP->mDeathCause, c.dies ? PersonSim::kCauseDamage : PersonSim::kCauseNone) << c.call;
    Frames(mP, 1);
    Run("dead = p:isdead()");
    EXPECT_EQ(mP->mState == PersonSim::kStateDead, c.dies) << c.call;
    EXPECT_EQ(Var("dead")->payload, c.dies ? 1u : 0u) << c.call;
    EXPECT_EQ(mP->IsDead(), 0);  // the death has only begun
  }
  // A name of no death is recorded as the last cause, and the person is not killed by it.
  mP->Destroy();
  mP->Create(&kOrigin, 0.0f, &mDesc, Body(), (int)Str_Crc32("animtable_script"), 0, 0, nullptr, -1, 1, 1, 0, nullptr,
             nullptr, 0);
  Run("p:kill('x')");
  EXPECT_EQ(mP->mLastDamageCause, Str_Crc32("x"));
  // The death animation (1 s) plays out before IsDead answers.
  Run("p:kill()");
  Frames(mP, 2);
  ASSERT_EQ(mP->mState, PersonSim::kStateDead);
  EXPECT_EQ(mP->IsDead(), 0);
  Frames(mP, 90);
  EXPECT_EQ(mP->IsDead(), 1);
}

TEST_F(PersonScriptTest, CallbacksHealthAnglesAnimationsAndTheKnockBack) {
  Run("calls = 0");
  const char* text = "function hc(h) calls = calls + 1 end function f() end";
  ASSERT_EQ(DScriptMgr::LoadScript(text, (int)std::strlen(text), "cb.ds"), 1);

  // Only the grapple callbacks refuse nil; each callback is locked while held.
  Run("p:setgrappletargethitcb(f)");
  VM::VMObject* f = mP->mpGrappleTargetHitCB;
  ASSERT_NE(f, nullptr);
  const int locks = f->locks;
  Forget();
  Run("p:setgrappletargethitcb(nil)");
  EXPECT_TRUE(Said("Error, syntax is person:setgrappletargethitcallback(function)\n")) << mConsole->Text();
  EXPECT_EQ(mP->mpGrappleTargetHitCB, f);
  Run("p:setdeathcallback(f)");
  EXPECT_EQ(f->locks, locks + 1);
  Run("p:setdeathcallback(nil)");
  EXPECT_EQ(mP->mpDeathCB, nullptr);
  EXPECT_EQ(f->locks, locks);

  // "sethealth" and "addhealth" write the health as given: no adjustment, no callback.
  Run("p:sethealthchangedcallback(hc)");
  ASSERT_NE(mP->mpHealthChangedCB, nullptr);
  struct Health {
    const char* call;
    float health;
  };
  const Health health[] = {{"p:sethealth(0.4)", 0.4f}, {"p:addhealth(0.9)", 1.0f}, {"p:addhealth(-0.25)", 0.75f},
                           {"p:addhealth(-2)", 0.0f},  {"p:sethealth(1.5)", 1.5f}};
  for (const Health& h : health) {
    Run(h.call);
    EXPECT_FLOAT_EQ(mP->mHealth, h.health) << h.call;
  }
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(Number("calls"), 0.0f);
  Run("p:sethealthchangedcallback(nil)");
  EXPECT_EQ(mP->mpHealthChangedCB, nullptr);

  // Degrees from angle(), radians in position().
  mP->mAngle = 0.5f;
  mP->mPos = {1, 2, 3};
  Run("a = p:angle() local pos = p:position() pa = pos.angle px = pos.x pz = pos.z");
  EXPECT_NEAR(Number("a"), 28.6479f, 1e-3f);
  EXPECT_FLOAT_EQ(Number("pa"), 0.5f);
  EXPECT_FLOAT_EQ(Number("px"), 1.0f);
  EXPECT_FLOAT_EQ(Number("pz"), 3.0f);

  // "playanim" by state: nothing in the dead state, the user animation from 15 up.
  struct Anim {
    int state;
    bool plays;
  };
  for (const Anim& a : {Anim{PersonSim::kStateDead, false}, Anim{15, true}, Anim{PersonSim::kStateAir, false},
                        Anim{PersonSim::kStateMelee, true}, Anim{PersonSim::kStateIdle, true}}) {
    mP->mState = a.state;
    Run("p:playanim('a', 3.7)");
    EXPECT_EQ(mP->mState, a.plays ? (int)PersonSim::kStateUserAnim : a.state) << a.state;
    if (a.plays) {
      EXPECT_EQ(mP->mUserAnimLoop, Str_Crc32("a"));
      EXPECT_EQ(mP->mUserAnimLoopCount, 3);
    }
  }

  // The knock-back: only "KnockBack", and only in its six states; straight backwards.
  Forget();
  mP->mState = PersonSim::kStateIdle;
  Run("p:knockback()");
  EXPECT_FALSE(mP->Is(PSF_PENDINGKNOCKBACK));
  EXPECT_FALSE(mConsole->Text().empty());
  mP->mAngle = 0.0f;
  mP->CalcPlayerMtx();
  for (int state = 0; state < PersonSim::kNumStates; ++state) {
    mP->mState = state;
    mP->ClrFlag(PSF_PENDINGKNOCKBACK);
    Run("p:KnockBack()");
    const bool taken = state == 0 || state == 2 || state == 4 || state == 29 || state == 30 || state == 40;
    EXPECT_EQ(mP->Is(PSF_PENDINGKNOCKBACK), taken) << state;
  }
  EXPECT_NEAR(mP->mKnockBackDir.x, -1.0f, 1e-5f);  // facing +x at angle 0
}

TEST_F(PersonScriptTest, WrongArgumentTypesReportTheirSyntax) {
  Rom sword("sword", "quiet", {0, 0, 0});
  ASSERT_NE(sword.Make(), nullptr);
  TestVehicle car;
  car.mName = Str_Crc32("car");
  struct Case {
    const char* call;
    const char* error;
    int state = PersonSim::kStateIdle;
  };
  const Case cases[] = {
      {"p:sethealth('x')",
       "Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n"},
      {"p:addhealth(true)",
       "Error: Syntax is person:addhealth(float); the value should be in the range of 0.0 to 1.0 ***\n"},
      {"p:usealternatesounds(1)", "Error: Syntax is person:usealternatesounds(true/false) ***\n"},
      {"p:dontrender('yes')", "Error: Syntax is person:dontrender(true/false) ***\n"},
      {"p:playanim(5)", "Error: Syntax is person:playanim('anim_name',nloops=[0-x],isShowWeapons=false) ***\n"},
      {"p:isvehicle(5)", "Error: Syntax is person:isvehicle('vehicle_name') ***\n", PersonSim::kStateVehicle},
      {"p:setmeleehitcallback(5)", "Error, syntax is person:setmeleehitcallback(function)\n"},
      {"p:setchargerunhitcallback('f')", "Error, syntax is person:setchargerunhitcallback(function)\n"},
      {"p:setmagichitcallback(true)", "Error, syntax is person:setmagichitcallback(function)\n"},
      {"p:setshockwavehitcallback(1)", "Error, syntax is person:setshockwavehitcallback(function)\n"},
      {"p:setfumeshitcallback(1)", "Error, syntax is person:setfumeshitcallback(function)\n"},
      {"p:setdeathcallback(1)", "Error, syntax is person:setdeathcallback(function)\n"},
      {"p:setairstomphitcallback(1)", "Error, syntax is person:setairstomphitcallback(function)\n"},
      {"p:setgrapplerange('far')", "Error, syntax is person:setgrapplerange(range)\n"},
      {"p:setgrappletargetreachedcb(nil)", "Error, syntax is person:setgrappletargetreachedcallback(function)\n"},
      {"p:setnodie(1)", "Error, syntax is person:setnodie(true/false)\n"},
      {"p:inzone(5)", "Error, syntax is person:inzone('zone_name')\n"},
      {"p:jumptodest(5, 'path', 2)", "Error: Syntax is person:jumptodest(dest, splineid, height)\n"},
      {"p:jumptodest({x = 1, y = 0, z = 0}, 'path', 'high')",
       "Error: Syntax is person:jumptodest(dest, splineid, height)\n"},
      {"p:setcurrentspline(3)", "Error: Syntax is person:setcurrentspline(splineid)\n"},
      {"p:sethealthchangedcallback(2)", "Error, syntax is person:sethealthchangedcallback(function)\n"},
      {"p:settexturecolor('a', 'b', 3, 0)", "Error: Syntax is person:settexturecolor(dst, src, blendrange, ishair) \n"},
  };
  for (const Case& c : cases) {
    Forget();
    mP->mState = c.state;
    mP->mpVehicle = c.state == PersonSim::kStateVehicle ? &car : nullptr;
    const u64 flags = mP->mFlags;
    const float health = mP->mHealth, range = mP->mGrappleRange;
    const V_t pos = mP->mPos;
    Run(c.call);
    EXPECT_TRUE(Said(c.error)) << c.call << "\n" << mConsole->Text();
    EXPECT_EQ(mP->mFlags, flags) << c.call;
    EXPECT_EQ(mP->mHealth, health) << c.call;
    EXPECT_EQ(mP->mGrappleRange, range) << c.call;
    EXPECT_EQ(mP->mState, c.state) << c.call;
    EXPECT_EQ(mP->mPos.x, pos.x) << c.call;
    for (VM::VMObject* cb : {mP->mpMeleeHitCB, mP->mpChargeRunHitCB, mP->mpMagicHitCB, mP->mpShockwaveHitCB,
                             mP->mpFumesHitCB, mP->mpDeathCB, mP->mpAirStompHitCB, mP->mpGrappleTargetReachedCB,
                             mP->mpHealthChangedCB})
      EXPECT_EQ(cb, nullptr) << c.call;
  }
  // In the vehicle: the name question, and the table (none given here).
  mP->mState = PersonSim::kStateVehicle;
  mP->mpVehicle = &car;
  Run("yes = p:isvehicle('car') no = p:isvehicle('bus') v = p:vehicle()");
  EXPECT_EQ(Var("yes")->payload, 1u);
  EXPECT_EQ(Var("no")->payload, 0u);
  EXPECT_EQ(Var("v")->type, VM::TYPE_NIL);
  mP->mState = PersonSim::kStateIdle;
  mP->mpVehicle = nullptr;
  Run("out = p:isvehicle('car')");
  EXPECT_EQ(Var("out")->payload, 0u);

  // "setweapon" reports either of its errors and still makes the weapon at the right hand.
  struct Weapon {
    const char* call;
    const char* error;
    float offset;
  };
  const Weapon weapons[] = {
      {"p:setweapon('sword', 0.25)", nullptr, 0.25f},
      {"p:setweapon('sword', 'x')", "Error: Syntax is person:setweapon(weapon_name, offset) ***\n", 0.25f},
      {"p:setweapon('sword', 1, 2)", "Error: Expected 1 or 2 parameters! ***\n", 0.25f},
      {"p:setweapon('sword')", nullptr, 0.0f},
  };
  const int before = CountContainers();
  for (const Weapon& w : weapons) {
    Forget();
    Run(w.call);
    if (w.error) {
      EXPECT_TRUE(Said(w.error)) << w.call << "\n" << mConsole->Text();
    }
    ASSERT_NE(mP->mpWeaponContainer, nullptr) << w.call;
    EXPECT_EQ(mP->mWeaponId, Str_Crc32("sword"));
    EXPECT_FLOAT_EQ(mP->mWeaponOffset, w.offset) << w.call;
    EXPECT_EQ(CountContainers(), before + 1) << w.call;  // the old one let go of
  }
  V_t hand;
  ASSERT_TRUE(mP->MarkerPosition(0x62, &hand));
  EXPECT_NEAR(mP->mpWeaponContainer->GetLocalMtx()->m[12], hand.x, 1e-4f);
  EXPECT_NEAR(mP->mpWeaponContainer->GetLocalMtx()->m[13], hand.y, 0.011f);  // made on mMtx, drawn 0.01 lower
  Run("p:setweapon(5)");  // no name: the weapon is only let go of
  EXPECT_EQ(mP->mpWeaponContainer, nullptr);
  EXPECT_EQ(CountContainers(), before);
}

TEST_F(PersonScriptTest, FlagsPowerUpsFreezingAndPoses) {
  struct Flag {
    const char* call;
    u64 flag;
    bool on;
  };
  const Flag flags[] = {
      {"p:setnodie(true)", PSF_NODIE, true},          {"p:setnodie(false)", PSF_NODIE, false},
      {"p:usealternatesounds(true)", PSF_ALTSOUNDS, true}, {"p:dontrender(true)", PSF_DONTRENDER, true},
      {"p:dontrender(false)", PSF_DONTRENDER, false}, {"p:setinvulnerable(1)", PSF_INVULNERABLE, true},
      {"p:setinvulnerable(0)", PSF_INVULNERABLE, false},  // the number 0 has no bits set
      {"p:setinvulnerable('x')", PSF_INVULNERABLE, true}, {"p:setallowturninganims(true)", PSF_ALLOWTURNINGANIMS, true},
      {"p:setallowturninganims(nil)", PSF_ALLOWTURNINGANIMS, false},
  };
  for (const Flag& f : flags) {
    Run(f.call);
    EXPECT_EQ(mP->Is(f.flag), f.on) << f.call;
  }
  struct PowerUp {
    const char* call;
    u32 bits;
  };
  const PowerUp powerUps[] = {{"p:enablepowerup('other')", 0}, {"p:enablepowerup(pu)", 1},
                              {"p:enablepowerup(pu, false)", 0}, {"p:enablepowerup(pu, true)", 1},
                              {"p:enablepowerup(pu, false, 1)", 1}, {"p:enablepowerup()", 1}};
  for (const PowerUp& u : powerUps) {
    Run(u.call);
    EXPECT_EQ(mP->mPowerUps, u.bits) << u.call;
  }

  // "freezepose": frozen by script in the user animation, the body holding the phase.
  Run("p:freezepose('body_walk', 0.5)");
  EXPECT_TRUE(mP->Is(PSF_FROZEN | PSF_SCRIPTFROZEN));
  EXPECT_TRUE(mP->Is(PSF_POSEFROZEN));
  EXPECT_EQ(mP->mState, PersonSim::kStateUserAnim);
  EXPECT_EQ(mP->mUserAnimLoop, Str_Crc32("body_walk"));
  EXPECT_FLOAT_EQ(mP->mFreezePosePhase, 0.5f);
  EXPECT_EQ(mP->mpCharacter->mbHoldPose, 1);
  EXPECT_FLOAT_EQ(mP->mpCharacter->mfHoldTime, 0.5f);
  Frames(mP, 2);
  EXPECT_EQ(mP->mUserAnimSubState, 102);  // the animation started: the rest of it from the phase
  EXPECT_NEAR(mP->mUserAnimTimer, 0.25f, 0.02f);
  mP->Unfreeze();
  EXPECT_TRUE(mP->Is(PSF_FROZEN));  // held by the script
  Run("p:freeze(false)");
  EXPECT_FALSE(mP->Is(PSF_FROZEN | PSF_SCRIPTFROZEN));
  Run("p:freeze(true)");
  EXPECT_TRUE(mP->Is(PSF_FROZEN | PSF_SCRIPTFROZEN));
  Run("p:freeze(false)");

  // The dead person keeps its state under a pose.
  mP->mState = PersonSim::kStateDead;
  Run("p:freezepose('body_walk', 0.2)");
  EXPECT_EQ(mP->mState, PersonSim::kStateDead);
  Run("p:freeze(false)");
  mP->mState = PersonSim::kStateIdle;

  // The hair style: a new hair body from the hair descriptor's body; a name of no hair
  // descriptor changes nothing. A pose holds the paired hair animation at the same phase.
  const Character* hair = mP->mpHairCharacter;
  ASSERT_NE(hair, nullptr);  // the walker's own
  const void* style = DescMgr::FindName("style_b", (int)kPersonSimHairDescType);
  ASSERT_NE(style, nullptr);
  ASSERT_NE(mP->mpHairDesc, style);
  Run("p:sethairstyle('nosuchhair')");
  EXPECT_EQ(mP->mpHairCharacter, hair);
  Run("p:sethairstyle('style_b')");
  EXPECT_EQ(mP->mpHairDesc, style);
  ASSERT_NE(mP->mpHairCharacter, nullptr);
  EXPECT_EQ(mP->mpHairCharacter->GetDesc(), Body());
  EXPECT_EQ(mP->mpHairCharacter->GetTextureSet(), -1);
  Run("p:freezepose('run', 0.3)");
  EXPECT_EQ(mP->mpHairCharacter->mbHoldPose, 1);
  EXPECT_FLOAT_EQ(mP->mpHairCharacter->mfHoldTime, 0.3f);
  Run("p:freeze(false)");

  // Zones, the anim table, the grapple range.
  ComponentContainer* pool = containertest::ContainerTest::Make("quiet", "pool");
  ASSERT_NE(pool, nullptr);
  ZoneComponent zone(0, pool, nullptr, nullptr);
  mP->mpZoneList->AddZoneComponent(&zone);
  Run("inpool = p:inzone('pool') indesert = p:inzone('desert') p:setgrapplerange(7) p:changeanimtable('animtable_x')");
  mP->mpZoneList->RemoveZoneComponent(&zone);
  pool->Release();
  EXPECT_EQ(Var("inpool")->payload, 1u);
  EXPECT_EQ(Var("indesert")->payload, 0u);
  EXPECT_FLOAT_EQ(mP->mGrappleRange, 7.0f);
  EXPECT_EQ((u32)mP->mAnimTable, Str_Crc32("animtable_x"));
}

TEST_F(PersonScriptTest, DressHintAndAttachedObjectsComeWhenCreated) {
  Rom ring("ring", "quiet", {0, 0, 0});
  Rom gadget("gadget", "quiet", {0, 0, 0});
  ASSERT_NE(ring.Make(), nullptr);
  ASSERT_NE(gadget.Make(), nullptr);
  containertest::Name("start");
  containertest::Name("stop");
  const int base = CountContainers();

  // Asked for twice before it comes: one earring. The callback starts it.
  Run("p:setearrings('ring') p:setearrings('ring') p:setarmband('ring')");
  EXPECT_EQ(mP->mpEarring, nullptr);
  Log().clear();
  Serve();
  ASSERT_NE(mP->mpEarring, nullptr);
  ASSERT_NE(mP->mpArmBand, nullptr);
  EXPECT_EQ(CountContainers(), base + 2);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "ring.A.msg start"), 2);
  Log().clear();
  Run("p:removeearrings()");
  EXPECT_EQ(mP->mpEarring, nullptr);
  EXPECT_EQ(Log().front(), "ring.A.msg stop");
  EXPECT_EQ(CountContainers(), base + 1);

  // The hint: pending until it comes, then started and kept; cancelled on the way.
  Run("p:sethintcomponent('ring', 2)");
  EXPECT_TRUE(mP->Is(PSF_HINTPENDING));
  EXPECT_FLOAT_EQ(mP->mHintHeight, 2.0f);
  Serve();
  ASSERT_NE(mP->mpHintContainer, nullptr);
  EXPECT_FALSE(mP->Is(PSF_HINTPENDING));
  Run("p:sethintcomponent('ring', 1) p:cancelhintcomponent()");
  Serve();
  EXPECT_EQ(mP->mpHintContainer, nullptr);
  EXPECT_FALSE(mP->Is(PSF_HINTPENDING));
  EXPECT_EQ(CountContainers(), base + 1);

  // Attached objects: one on its way at a time; one carried. A request beyond is refused
  // with a line; one that comes to a full record is let go of with a line.
  Forget();
  Run("p:attachobject(righthand, 'gadget') p:attachobject(righthand, 'gadget')");
  EXPECT_EQ(mP->mNumAttachRequests, 1);
  EXPECT_TRUE(mConsole->Contains("refused")) << mConsole->Text();
  Serve();
  ASSERT_EQ(mP->mNumAttachedObjects, 1);
  EXPECT_EQ(mP->mNumAttachRequests, 0);
  EXPECT_EQ(mP->maAttachedObjects[0].marker, 0x62);
  EXPECT_EQ(mP->maAttachedObjects[0].archetype, Str_Crc32("gadget"));
  Run("p:attachobject(righthand, 'gadget', 1)");
  Serve();
  EXPECT_EQ(mP->mNumAttachedObjects, 1);
  EXPECT_TRUE(mConsole->Contains("no room for another attached object")) << mConsole->Text();
  EXPECT_EQ(CountContainers(), base + 2);
  Run("p:attachobject(righthand)");  // one argument: nothing
  EXPECT_EQ(mP->mNumAttachRequests, 0);
  // Carried at its marker, hidden with the person.
  Frames(mP, 1);
  V_t hand;
  ASSERT_TRUE(mP->MarkerPosition(0x62, &hand));
  EXPECT_NEAR(mP->maAttachedObjects[0].container->GetLocalMtx()->m[13], hand.y, 1e-4f);
  Run("p:dontrender(true)");
  EXPECT_FALSE(mP->maAttachedObjects[0].container->GetFlags() & ComponentContainer::kRenderingEnabled);
  Run("p:dontrender(false)");
  // Detached by marker and archetype: another archetype stays, the right one goes.
  Run("p:detachobject(righthand, 'other')");
  EXPECT_EQ(mP->mNumAttachedObjects, 1);
  Run("p:detachobject(righthand, 'gadget')");
  EXPECT_EQ(mP->mNumAttachedObjects, 0);
  EXPECT_EQ(CountContainers(), base + 1);

  // The person's end cancels what is on its way and lets go of what it carries.
  Run("p:attachobject(righthand, 'gadget') p:setheadgear('ring')");
  mP->Destroy();
  Serve();
  EXPECT_EQ(mP->mNumAttachedObjects, 0);
  EXPECT_EQ(mP->mpHeadGear, nullptr);
  EXPECT_EQ(CountContainers(), mBaseContainers);  // its own containers gone too
}

}  // namespace
