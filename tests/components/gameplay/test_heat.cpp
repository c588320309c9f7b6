// Heat sources: the heat bit on the object's trigger (also in the broadphase's copy), the
// heat of a fresh start, saved heat, the script setter and an object without a trigger;
// the lock-on component's block and its saved word.
#include <gtest/gtest.h>

#include <vector>

#include "components/gameplay/heatcomponent.h"
#include "core/bigendian.h"
#include "physics/triggercomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

// A source whose trigger is inserted before the heat marks it, one marked before the
// trigger is inserted, one without a trigger, and a lock-on carrier.
const char* kHeatArchetypes = R"(<archetypes>
  <archetype name="stove" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="1"/>
      <list name="0xCEE85D67"><item value="enemies"/></list>
    </component>
    <component name="heat" type="heat"><float name="heat" value="2.5"/></component>
  </archetype>
  <archetype name="ember" persistent="false">
    <component name="heat" type="heat"><float name="heat" value="0.5"/></component>
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="1"/>
      <list name="0xCEE85D67"><item value="enemies"/></list>
    </component>
  </archetype>
  <archetype name="coal" persistent="false">
    <component name="heat" type="heat"><float name="heat" value="3"/></component>
  </archetype>
  <archetype name="beacon" persistent="false">
    <component name="lockon" type="lockon">
      <vector name="0x462CE4F5" value="1 2 3"/>
      <bool name="isactive" value="true"/>
      <crc32 name="start" value="go"/>
      <crc32 name="stop" value="halt"/>
      <float name="prioritydist" value="7.5"/>
    </component>
  </archetype>
</archetypes>)";

// Parses the archetypes again for each test. The helpers fetch a component by its type and call
// the script setter through the VM stack, the way a script call would reach it.
class HeatTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kHeatArchetypes);
  }
  // A null container or a missing component gives nullptr, so callers assert on the result before
  // using it. The cast relies on T::kType belonging to T.
  template <class T>
  static T* Of(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
  }
  // Looks up "set" in the component's class and calls it with the component's table in slot 0 and
  // the value in slot 1. If the function is missing, the expectation has already failed and the
  // nil returned only avoids calling through a bad pointer.
  static VM::VarType SetHeat(HeatComponent* h, const VM::VarType& value) {
    constexpr int kResult = 40;
    const VM::VarType* fn = VM::GetTableVar(h->GetNomvexClass(), Str_Crc32("set"));
    EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION);
    if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_NIL, 0);
    VM::SetObject(&VM::mpStack[0], h->GetNomvexTable());
    VM::mpStack[1] = value;
    // Preset to a non-nil value, so a nil read back afterwards proves that the call wrote the
    // result slot.
    VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    DScriptMgr::Call(VM::GetObject(fn), 2, kResult);
    return VM::mpStack[kResult];
  }
};

TEST_F(HeatTest, TheHeatMarksTheTriggerAndKeepsItsHeatAcrossScriptsAndSaves) {
  struct Case {
    const char* archetype;
    float heat;
    float x;
  };
  for (const Case& k : {Case{"stove", 2.5f, 1.0f}, Case{"ember", 0.5f, 10.0f}}) {
    SCOPED_TRACE(k.archetype);
    ComponentContainer* c = Object(k.archetype, "src", At(k.x, 0, 0));
    auto* h = Of<HeatComponent>(c);
    auto* t = Of<TriggerComponent>(c);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->mpHandle, nullptr);  // in the broadphase
    EXPECT_EQ(t->mActiveMask & HeatComponent::kTriggerBit, HeatComponent::kTriggerBit);
    EXPECT_EQ(t->mPendingMask & HeatComponent::kTriggerBit, HeatComponent::kTriggerBit);
    EXPECT_EQ(h->currentheat, k.heat);

    // A listener for heat sources of the enemies finds it.
    int found = 0;
    const V_t at = {k.x, 0, 0};
    // The callback counts into found through the user pointer, so found has to outlive the
    // listener.
    TriggerListener* l = TriggerListener::Create(
        &at, 1.0f, [](TriggerComponent*, void* n) { ++*static_cast<int*>(n); }, nullptr, &found, nullptr, nullptr, 0);
    ASSERT_NE(l, nullptr);
    // The mask is set and applied before Add, so that Add itself reports the trigger; no frame
    // runs before the count is checked.
    l->maMasks[0].pending = 0x08000004;
    l->ApplyMasks();
    l->Add();
    EXPECT_EQ(found, 1);
    l->Destroy();

    // A script sets it, a save keeps it, a fresh start forgets it.
    VM::VarType v;
    VM::SetNumber(&v, 7.0f);
    EXPECT_EQ(SetHeat(h, v).type, VM::TYPE_NIL);
    EXPECT_EQ(h->currentheat, 7.0f);
    u8 block[4];
    // Asserted because block holds just four bytes and a larger save would write past it.
    ASSERT_EQ(h->PersistenceSize(), 4);
    EXPECT_EQ(h->PersistenceSave(block), block + 4);
    EXPECT_EQ(be_load<f32>(block), 7.0f);
    // Resetting between save and load puts the archetype's heat back, so the 7 read after the load
    // can only come from the block.
    h->PersistenceReset();
    EXPECT_EQ(h->currentheat, k.heat);
    EXPECT_EQ(h->PersistenceLoad(block), block + 4);
    EXPECT_EQ(h->currentheat, 7.0f);
    c->Release();
    // Runs before the next case creates its own object, which is also named "src".
    ComponentContainerMgr::Update(kStep);
  }
}

// Without a trigger Init only reports to the console; the heat from the data is still there to
// read.
TEST_F(HeatTest, BadScriptArgumentsAndAMissingTriggerLeaveTheHeatReadable) {
  ComponentContainer* c = Object("coal", "coal1", At(0, 0, 0));
  auto* h = Of<HeatComponent>(c);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(mConsole->Contains("has no trigger"));
  EXPECT_EQ(h->currentheat, 3.0f);
  EXPECT_TRUE(h->IsNomvexType(HeatComponent::kType));

  VM::VarType v;
  // A string instead of a number prints the syntax line and leaves the heat at 3. The call returns
  // nil just as a successful one does, so the result doesn't tell a script that it failed.
  VM::SetObject(&v, VM::NewString("x"));
  EXPECT_EQ(SetHeat(h, v).type, VM::TYPE_NIL);
  EXPECT_TRUE(mConsole->Contains("Error, syntax is heat:set(1.0)"));
  EXPECT_EQ(h->currentheat, 3.0f);
  c->Release();
  ComponentContainerMgr::Update(kStep);
  // Comes last, after the object whose component uses the class has been released and updated.
  HeatComponent::DestroyNomvexClass();
}

TEST_F(HeatTest, LockonKeepsItsBlockAndSavesOneZeroWord) {
  ComponentContainer* c = Object("beacon", "b1", At(0, 0, 0));
  auto* l = Of<LockonComponent>(c);
  ASSERT_NE(l, nullptr);
  const u8* p = l->mParams;
  // The vector's floats lie four bytes apart, so +4 is the y of "1 2 3".
  EXPECT_EQ(be_load<f32>(p + LockonComponent::kAtOffset + 4), 2.0f);
  // The bool takes a whole big-endian word in the block, not a single byte.
  EXPECT_EQ(be_load<u32>(p + LockonComponent::kAtIsActive), 1u);
  EXPECT_EQ(be_load<u32>(p + LockonComponent::kAtStart), Name("go"));
  EXPECT_EQ(be_load<u32>(p + LockonComponent::kAtStop), Name("halt"));
  EXPECT_EQ(be_load<f32>(p + LockonComponent::kAtPriorityDist), 7.5f);
  // The fill is non-zero so that the zero word must have been written by the save, and the byte
  // after it shows that the save stopped at four.
  std::vector<u8> block(8, 0xAA);
  EXPECT_EQ(l->PersistenceSave(block.data()), block.data() + 4);
  EXPECT_EQ(be_load<u32>(block.data()), 0u);
  EXPECT_EQ(block[4], 0xAA);
  // Loads from the half still filled with 0xAA: a word other than the saved zero is accepted too,
  // and the pointer moves on by four.
  EXPECT_EQ(l->PersistenceLoad(block.data() + 4), block.data() + 8);
  c->Release();
  ComponentContainerMgr::Update(kStep);
}

}  // namespace
