// Interact components: the trigger marked usable and the defaults of Init, activations that
// last while renewed every frame (one message and sound per activation, a wrong mode
// refused), switching by messages and over a save, the animation position in the world,
// the facing test and the script method.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/gameplay/interactcomponent.h"
#include "physics/triggercomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

constexpr int kUse = InteractComponent::kModeUse;  // 562391268
constexpr int kC = InteractComponent::kModeC;

// Keys that are not the CRCs of their names appear by key: 0x1EA3B16C "facing",
// 0x2ABA58DD "inanimdonemessage", 0xEA03C27B "loopanimdonemessage", 0x136B2A8E
// "outanimdonemessage".
const char* kInteractArchetypes = R"(<archetypes>
  <archetype name="lever" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="use" type="interact">
      <bool name="isactive" value="true"/>
      <int name="interactmode" value="562391268"/>
      <crc32 name="startmessage" value="wake"/>
      <crc32 name="stopmessage" value="sleep"/>
      <crc32 name="activatemessage" value="act"/>
      <crc32 name="deactivatemessage" value="deact"/>
      <crc32 name="notemessage" value="note"/>
      <crc32 name="0x2ABA58DD" value="in"/>
      <crc32 name="0xEA03C27B" value="loop"/>
      <crc32 name="0x136B2A8E" value="out"/>
      <crc32 name="sound" value="clunk"/>
      <int name="anim" value="7"/>
    </component>
  </archetype>
  <archetype name="switch" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="use" type="interact">
      <int name="interactmode" value="151447854"/>
      <int name="animloops" value="3"/>
      <crc32 name="activatetext" value="pull"/>
      <crc32 name="deactivatemessage" value="deact"/>
      <crc32 name="sound" value="clunk"/>
      <int name="0x1EA3B16C" value="1"/>
    </component>
  </archetype>
  <archetype name="loose" eventscript="thingevent" persistent="false">
    <component name="use" type="interact"/>
  </archetype>
</archetypes>)";

class InteractTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kInteractArchetypes);
    for (const char* n : {"wake", "sleep", "act", "deact", "note", "in", "loop", "out", "clunk", "pull"}) Name(n);
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) c->Release();
    ComponentContainerMgr::Update(kStep);
    InteractComponent::DestroyNomvexClass();
    GameplayTest::TearDown();
  }
  ComponentContainer* Make(const char* archetype, const Mtx_t& m) {
    const std::string name = std::string(archetype) + std::to_string(mMade.size());
    ComponentContainer* c = Object(archetype, name.c_str(), m);
    mMade.push_back(c);
    return c;
  }
  ComponentContainer* Make(const char* archetype) { return Make(archetype, At((float)mMade.size() * 10.0f, 0, 0)); }
  static InteractComponent* Of(ComponentContainer* c) {
    return static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::kType));
  }
  static std::string Heard(ComponentContainer* c) { return containertest::Heard(c); }
  // "lastinteracter" of the class on the object's table (or on a number).
  static VM::VarType LastInteracter(InteractComponent* ic, bool onObject = true) {
    constexpr int kResult = 40;
    const VM::VarType* fn = VM::GetTableVar(ic->GetNomvexClass(), Str_Crc32("lastinteracter"));
    EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION);
    if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_USERDATA, 0);
    if (onObject)
      VM::SetObject(&VM::mpStack[0], ic->GetNomvexTable());
    else
      VM::SetNumber(&VM::mpStack[0], 3.0f);
    VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    DScriptMgr::Call(VM::GetObject(fn), 1, kResult);
    return VM::mpStack[kResult];
  }

  std::vector<ComponentContainer*> mMade;
};

TEST_F(InteractTest, InitMarksTheTriggerAndFillsTheDefaults) {
  struct Case {
    const char* archetype;
    u32 text;
    int loops;
    int on;
    bool marked;
  };
  const Case cases[] = {
      {"lever", InteractComponent::kDefaultActivateText, 1, 1, true},
      {"switch", CrcLower("pull"), 3, 0, true},
      {"loose", InteractComponent::kDefaultActivateText, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archetype);
    mConsole->Clear();
    VM::ForgetRepeatedErrors();
    ComponentContainer* o = Make(c.archetype);
    InteractComponent* ic = Of(o);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->ActivateText(), c.text);
    EXPECT_EQ(ic->AnimLoops(), c.loops);
    EXPECT_EQ(ic->mOn, c.on);
    EXPECT_EQ(ic->mpLastInteracter, nullptr);
    auto* t = static_cast<TriggerComponent*>(o->GetComponentByType(TriggerComponent::kType));
    if (c.marked) {
      ASSERT_NE(t, nullptr);
      EXPECT_NE(t->mActiveMask & InteractComponent::kInteractBit, 0u);
    } else {
      // No trigger: nothing finds the object, and a mode is missing.
      EXPECT_TRUE(mConsole->Contains("***InteractComponent::Init - No interact mode defined!***"));
      EXPECT_EQ(ic->Activate(kUse, nullptr), 0);
    }
  }
}

TEST_F(InteractTest, AnActivationLastsWhileRenewedAndSendsOnceEachWay) {
  ComponentContainer* o = Make("lever");
  InteractComponent* ic = Of(o);
  PersonSim* someone = reinterpret_cast<PersonSim*>(o);  // only compared, never used
  Heard(o);

  // The wrong mode changes nothing, not even the last interacter.
  ic->mpLastInteracter = someone;
  EXPECT_EQ(ic->Activate(kC, nullptr), 0);
  EXPECT_EQ(ic->mpLastInteracter, someone);
  EXPECT_EQ(ic->mActive, 0);

  // Two activations in a frame: one message (and sound); renewed frames send nothing.
  EXPECT_EQ(ic->Activate(kUse, nullptr), 1);
  EXPECT_EQ(ic->Activate(kUse, someone), 1);
  EXPECT_EQ(ic->mpLastInteracter, someone);
  EXPECT_EQ(Heard(o), "act");
  Frame();
  for (int i = 0; i < 3; ++i) {
    ic->Activate(kUse, nullptr);
    Frame();
  }
  EXPECT_EQ(ic->mActive, 1);
  EXPECT_EQ(Heard(o), "");
  EXPECT_EQ(ic->mpLastInteracter, nullptr);  // an automatic activation names no one
  // The first frame without a call ends it in that frame's component update.
  Frame();
  EXPECT_EQ(ic->mActive, 0);
  EXPECT_EQ(Heard(o), "deact");
  Frame();
  EXPECT_EQ(Heard(o), "");

  // The stop message ends an activation silently and switches off; the start message
  // switches on again. Deactivate ends one with its message.
  ic->Activate(kUse, nullptr);
  o->SendMsg((int)CrcLower("sleep"), 0);
  EXPECT_EQ(ic->mOn, 0);
  EXPECT_EQ(ic->mActive, 0);
  Frame();
  EXPECT_EQ(Heard(o), "act sleep");
  o->SendMsg((int)CrcLower("wake"), 0);
  EXPECT_EQ(ic->mOn, 1);
  ic->Activate(kUse, nullptr);
  ic->Deactivate();
  ic->Deactivate();
  EXPECT_EQ(Heard(o), "wake act deact");

  // The person's reports, each as its message.
  ic->SendInAnimationDoneMessage();
  ic->SendNoteMessage();
  ic->SendLoopAnimationDoneMessage();
  ic->SendOutAnimationDoneMessage();
  EXPECT_EQ(Heard(o), "in note loop out");

  // Without an activate message there is neither a message nor a sound.
  ComponentContainer* s = Make("switch");
  Heard(s);
  EXPECT_EQ(Of(s)->Activate(kC, nullptr), 1);
  Frame();
  EXPECT_EQ(Heard(s), "");
  Frame();
  EXPECT_EQ(Heard(s), "deact");
}

TEST_F(InteractTest, TheOnFlagIsSavedAsOneWord) {
  ComponentContainer* o = Make("lever");
  InteractComponent* ic = Of(o);
  ASSERT_EQ(ic->PersistenceSize(), 4);
  u8 saved[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(ic->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  // Loading 0 switches off as the stop message does; any other word switches on.
  ic->Activate(kUse, nullptr);
  const u8 zero[4] = {0, 0, 0, 0}, other[4] = {0, 0, 1, 0};
  EXPECT_EQ(ic->PersistenceLoad(const_cast<u8*>(zero)), zero + 4);
  EXPECT_EQ(ic->mOn, 0);
  EXPECT_EQ(ic->mActive, 0);
  ic->PersistenceLoad(const_cast<u8*>(other));
  EXPECT_EQ(ic->mOn, 1);
  // A reset takes "isactive".
  InteractComponent* sw = Of(Make("switch"));
  sw->mOn = 1;
  sw->PersistenceReset();
  EXPECT_EQ(sw->mOn, 0);
  ic->mOn = 0;
  ic->PersistenceReset();
  EXPECT_EQ(ic->mOn, 1);
}

TEST_F(InteractTest, TheAnimationPositionAndFacingFollowTheObject) {
  // The object at (5, 0, 1) turned a quarter about y: local +z becomes world -x... or +x,
  // whichever the matrix says; the test reads the object's own rows.
  Mtx_t m;
  Mtx_EulerY(&m, 3.14159265f / 2.0f);
  m.m[12] = 5.0f, m.m[13] = 0.0f, m.m[14] = 1.0f;
  ComponentContainer* o = Make("switch", m);
  InteractComponent* ic = Of(o);
  o->UpdateCompMtx();
  // Stands 1 in front (local z) and 0.5 up, turned half a turn about y.
  ic->SetParamF(InteractComponent::kAtAnimPos + 4, 0.5f);
  ic->SetParamF(InteractComponent::kAtAnimPos + 8, 1.0f);
  ic->SetParamF(InteractComponent::kAtAnimPos + 16, 1.0f);  // quaternion (0, 1, 0, 0)
  V_t pos, dir;
  ic->GetAnimPos(&pos, &dir);
  const Mtx_t* w = o->GetWorldMtx();
  const V_t fwd = {w->m[8], w->m[9], w->m[10]};
  EXPECT_NEAR(pos.x, 5.0f + fwd.x, 1e-5f);
  EXPECT_NEAR(pos.y, 0.5f, 1e-5f);
  EXPECT_NEAR(pos.z, 1.0f + fwd.z, 1e-5f);
  EXPECT_NEAR(dir.x, -fwd.x, 1e-5f);
  EXPECT_NEAR(dir.z, -fwd.z, 1e-5f);
  EXPECT_NEAR(std::fabs(fwd.x) + std::fabs(fwd.z), 1.0f, 1e-5f);

  // A facing object accepts positions on the side its direction points to (and on the
  // plane); without facing every position is valid.
  const V_t ahead = {5.0f + 2.0f * dir.x, 0, 1.0f + 2.0f * dir.z};
  const V_t behind = {5.0f - 2.0f * dir.x, 0, 1.0f - 2.0f * dir.z};
  const V_t beside = {5.0f + 2.0f * dir.z, 0, 1.0f - 2.0f * dir.x};
  EXPECT_EQ(ic->IsValid(&ahead), 1);
  EXPECT_EQ(ic->IsValid(&behind), 0);
  EXPECT_EQ(ic->IsValid(&beside), 1);
  ic->SetParam(InteractComponent::kAtFacing, 0);
  EXPECT_EQ(ic->IsValid(&behind), 1);
}

TEST_F(InteractTest, LastInteracterIsNilForAnAutomaticUseAndReportsWithoutAnObject) {
  InteractComponent* ic = Of(Make("lever"));
  ic->Activate(kUse, nullptr);
  EXPECT_EQ(LastInteracter(ic).type, VM::TYPE_NIL);
  mConsole->Clear();
  VM::ForgetRepeatedErrors();
  EXPECT_EQ(LastInteracter(ic, false).type, VM::TYPE_NIL);
  EXPECT_TRUE(mConsole->Contains(
      "*** InteractComponent::DGetLastInteracter - Error, could not find Nomvex Object ***"));
}

}  // namespace
